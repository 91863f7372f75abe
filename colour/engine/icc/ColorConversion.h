// Shared ground of the ICC library: the D50 connection-space white and the
// XYZ <-> Lab conversions, the integer encodings of Lab and XYZ, byte order
// and fixed-point numbers, 3x3 matrices and sample grids.
//
// Pixel buffers hold four floats per pixel; counts are pixel counts.
// NOTE: precision is part of the contract. Products the tables below call
// single precision are formed in float (50 x 655.35f is 32767.498), the
// XYZ -> Lab exponent is the decimal 0.333333 (not 1/3, not cbrt), and this
// library is built with -ffp-contract=off and without fast-math.
#pragma once

#include <cstdint>

#include "EngineObjects.h"

class ICC_ColorConversion : public ICC_HeapObject {
 public:
  ICC_ColorConversion();
  virtual ~ICC_ColorConversion();
  virtual uint32_t GetId() = 0;

  // from == to: nothing to do, 0. 'XYZ '->'Lab ' and 'Lab '->'XYZ ' convert
  // in place against `white` (an XYZ triple) and give 0. Any other pair gives
  // 1 with the pixels untouched.
  static int ConvertPCS(float* pixels, int count, uint32_t from, uint32_t to, const float white[3]);

  const float* GetPcsWhite() const { return m_pcsWhite; }

 protected:
  float m_pcsWhite[3];
};

// CIE XYZ <-> CIELAB in place; the fourth value is left as it is. A count of
// 0 or less does nothing.
void XyzToLabPixels(float* pixels, int count, const float white[3]);
void LabToXyzPixels(float* pixels, int count, const float white[3]);

// The "hybrid" 16-bit Lab encoding of engine transform stages: L x 655.35,
// a and b x 256. NaN counts as below the lower limit.
void EncodeLab16Pixels(const float* pixels, uint16_t* out, int count);
void ScaleLabToLab16Range(float* pixels, int count);
void ScaleLab16RangeToLab(float* pixels, int count);
// 8-bit Lab: L x 2.55f (single precision: Lab (50, 0, 0) encodes as 128).
void EncodeLab8Pixels(const float* pixels, uint8_t* out, int count);
void DecodeLab8Pixels(const uint8_t* bytes, float* pixels, int count);
// XYZ codes as floats: u1Fixed15 for precision 2, x 128 for precision 1.
void DecodeXyzCodes(float* pixels, int count, int precision);
void EncodeXyzCodes(float* pixels, int count, int precision);

// Byte order and fixed point.
void SwapBytes16(uint16_t* value);
void SwapBytes32(uint32_t* value);
uint32_t ReadBigEndian32(const void* bytes);  // 0 for null
uint16_t ReadBigEndian16(const void* bytes);  // 0 for null
void WriteBigEndian32(uint32_t value, uint8_t* bytes);
void WriteBigEndian16(uint16_t value, uint8_t* bytes);
float ReadS15Fixed16(const uint8_t* bytes);
// Stores ceil(value x 65536) big-endian, saturated to the s15Fixed16 range
// (-32768 .. 32767.99998); NaN is stored as 0.
void WriteS15Fixed16(float value, uint8_t* bytes);
float ReadU8Fixed8(const uint8_t* bytes);
// 1 for 'GRAY', 2 for '2CLR', 3 for the three-channel spaces, 4 for 'CMYK'
// and '4CLR', 0 for anything else.
int GetColorSpaceChannels(uint32_t signature);
// Integer part of value + 0.5 (meant for values >= 0).
float RoundToInt(float value);
// The pointer moved by `stride` floats when stride is positive, else unchanged.
float* AdvanceByStride(float* pointer, int stride);

// 3x3 matrices, row by row.
void ApplyMatrix3x3(const float matrix[9], float* pixels, int count);
void MultiplyMatrix3x3(const double a[9], const double b[9], double result[9]);
// 0 ok; 1 when the determinant is exactly 0 (the inverse is then the identity).
int InvertMatrix3x3(const float matrix[9], float inverse[9]);
int InvertMatrix3x3Double(const double matrix[9], double inverse[9]);

// Sample grids, allocated with CMS_HeapAllocate (release with
// CMS_ProfileMemoryManager::Free or free()). Node i is i written in base
// `grid`, channel 0 the most significant digit.
// Null unless channels is 3 or 4 and grid is 2..255, or when out of memory.
float* MakeUnitSampleGrid(int channels, int grid, int* count);
// Grid 17 (step 4096) or 33 (step 2048), coordinates capped at 65535.
float* MakeCode16SampleGrid(int channels, int grid, int* count);
// 4,913 nodes of the connection space 'XYZ ' or 'Lab ' at precision 1 or 2,
// in the node order of engine PCS sampling (inner cube first, then faces,
// edges and the top corner).
inline constexpr int kPcsSampleGridNodes = 4913;
float* MakePcsSampleGrid(uint32_t pcs, int precision);
