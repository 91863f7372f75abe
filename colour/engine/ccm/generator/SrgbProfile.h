// The colour engine's built-in sRGB profile, made from the published
// IEC 61966-2-1 values by the engine's own ICC library: an ICC v2.1
// matrix/TRC display profile.
//
// - Primaries (0.64, 0.33), (0.30, 0.60), (0.15, 0.06) and the D65 white
//   (0.3127, 0.3290) give the RGB -> XYZ matrix (white Y = 1); the Bradford
//   transform from D65 to the connection-space D50 (0.9642, 1.0, 0.8249)
//   turns it into the three colorant tags.
// - The transfer function V / 12.92 up to 0.04045, ((V + 0.055) / 1.055)^2.4
//   above, sampled at 1,024 points into each 'curv'.
// - 'wtpt' is the display's own white, D65 (the v2 convention); no 'chad'.
// - The header's date is fixed, so that the build makes the same bytes every
//   time.
// All arithmetic in double; the library stores s15Fixed16 and 16-bit curves.
#pragma once

#include <cstdint>
#include <vector>

namespace ktrv::colourengine {

// The XYZ (D50) of the red, green and blue primaries, before storing.
void SrgbColorantsD50(double colorants[3][3]);
// The sRGB transfer function (encoded value 0..1 -> linear 0..1).
double SrgbToLinear(double value);

// The whole profile image; false when the library refuses a step.
bool BuildSrgbProfileImage(std::vector<uint8_t>& image);

}  // namespace ktrv::colourengine
