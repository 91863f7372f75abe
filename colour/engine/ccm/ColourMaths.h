// Colour maths shared by the conversion model and the transform builder:
// CIELAB with the engine's own constants, hue in units of pi, xyY, scaling
// by whites, 3 x 3 products, the scaled IPT space, the RGB <-> XYZ matrices
// of a set of chromaticities, and the brightness and contrast tone curves.
//
// Values are 32-bit floats unless a name says otherwise; powers and the IPT
// and matrix arithmetic are done in double precision.
#pragma once

#include <cstdint>

namespace ktrv::colourengine {

// CIELAB constants of the engine (not the exact CIE ratios).
inline constexpr double kLabEpsilon = 0.008856;
inline constexpr double kLabKappa = 903.29;
inline constexpr double kLabSlope = 7.787;
inline constexpr double kLabOffset = 0.13793103;

// Lab (may be the same array as xyz) of xyz relative to `white`.
void XyzToLab(const float xyz[3], const float white[3], float lab[3]);
// XYZ of a Lab colour relative to `white` (may be in place). Returns 0.
int LabToXyz(const float lab[3], const float white[3], float xyz[3]);

// (v x gain)^gamma; a negative base counts as 0.
float GammaWithGain(float value, float gamma, float gain);

// The engine's pi for hue angles.
inline constexpr double kHuePi = 3.1415929;
// Hue of (a, b) in units of pi, 0 <= h < 2; -1 for a = b = 0.
float Hue(float a, float b);
// (a, b) of chroma c at hue h (units of pi).
void HueToAb(float hue, float chroma, float* a, float* b);
float Chroma(float a, float b);

// XYZ of (Y, x, y). -1 (xyz untouched) when y is 0, else 0.
int XyYToXyz(float bigY, float x, float y, float xyz[3]);

// Each component times destination / source of the same component.
void ScaleByWhites(float xyz[3], const float source[3], const float destination[3]);
void ScaleByWhites(double xyz[3], const double source[3], const double destination[3]);

// Row-major 3 x 3 matrix times a vector (out may not alias in).
void MultiplyMatrixVector(const float m[9], const float in[3], float out[3]);
void MultiplyMatrixVector(const float m[9], const float in[3], double out[3]);
void MultiplyMatrixVector(const float m[9], const double in[3], double out[3]);
void MultiplyMatrixVector(const double m[9], const double in[3], double out[3]);

// The scaled IPT space: XYZ (white Y = 100) to IPT whose D65 white has I = 100.
inline constexpr double kIptScale = 13.804062195636826;
inline constexpr double kIptExponent = 0.43;
// The IPT matrices: M1 (XYZ to LMS, with the engine's own first row) and M2
// (L'M'S' to IPT); the inverses are computed to full precision.
extern const double kXyzToLms[9];
extern const double kLmsToIpt[9];
const double* IptToLmsMatrix();  // M2^-1
const double* LmsToXyzMatrix();  // M1^-1
void XyzToIpt(const float xyz[3], float ipt[3]);
void IptToXyz(const float ipt[3], float xyz[3]);

// The matrix whose columns are the XYZ of the red, green and blue primaries,
// scaled so that RGB (1, 1, 1) gives the white with Y = 1. 0 ok; -1 when the
// primaries are degenerate (no inverse), the white's y is not above 0, or a
// value is not finite (out untouched).
int RgbToXyzMatrix(float xr, float yr, float xg, float yg, float xb, float yb, float xw, float yw, float out[9]);
// Its inverse, with the same failures.
int XyzToRgbMatrix(float xr, float yr, float xg, float yg, float xb, float yb, float xw, float yw, float out[9]);

// The tone curves of a transform block's brightness and contrast tables.
void BrightnessCurve(int32_t adjustment, uint8_t out[256]);
void ContrastCurve(int32_t adjustment, uint8_t out[256]);

}  // namespace ktrv::colourengine
