/*
 * Numeric helpers of the ICC library. They cover XYZ/Lab conversion against a given white, the ICC
 * 8- and 16-bit Lab and XYZ code scalings, big-endian and s15Fixed16 byte access, colour-space
 * channel counts, 3x3 matrix arithmetic and inversion, and the sample grids fed through profile
 * conversions. Pixels are laid out four floats apart, with the fourth value either cleared or left
 * as is, and counts are in pixels. The grids are allocated on the CMS heap, capped at 2^26 nodes,
 * and returned to the caller.
 */
#include "ColorConversion.h"

#include <cmath>
#include <cstring>

#include "IccSignature.h"

namespace {

constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};
constexpr double kLabExponent = 0.333333;  // the decimal, as the encodings expect
constexpr float kXyzMax16 = 1.999969f;
constexpr float kXyzMax8 = 1.992188f;
// Products are capped at this many grid nodes (64 Mi nodes of 16 bytes).
constexpr uint64_t kMaxGridNodes = uint64_t(1) << 26;

double LabF(float t) {
  // Cube root above the threshold 0.008856, linear below it. The two pieces meet there at about
  // 0.2069 (7.787 x 0.008856 + 16 / 116).
  if (t > 0.008856f) return std::pow(double(t), kLabExponent);
  return 7.787 * double(t) + 16.0 / 116.0;
}

float LabG(float t) {
  // 0.2068927 is LabF's value at its threshold, so LabG inverts LabF on both pieces.
  if (t > 0.2068927f) return t * t * t;
  return (t - 16.0f / 116.0f) / 7.787f;
}

uint16_t EncodeLab16L(float l) {
  // Written as !(l > 0) so that NaN is also encoded as 0.
  if (!(l > 0.0f)) return 0;
  if (l >= 100.0f) return 65535;
  const float scaled = l * 655.35f;  // single precision, as pinned by the encoding
  return uint16_t(scaled + 0.5f);
}

uint16_t EncodeLab16Ab(float v) {
  if (!(v > -128.0f)) return 0;
  if (v >= 127.99609375f) return 65535;
  // For example, a = 0 gives 128 x 256 = 32768. Values from 127.99609375 (65535 / 256 - 128)
  // upward saturate to 65535.
  return uint16_t((v + 128.0f) * 256.0f + 0.5f);
}

uint8_t EncodeLab8L(float l) {
  if (!(l > 0.0f)) return 0;
  if (l >= 100.0f) return 255;
  const float scaled = l * 2.55f;  // 2.55f: 50 x 2.55f is exactly 127.5
  return uint8_t(scaled + 0.5f);
}

uint8_t EncodeLab8Ab(float v) {
  if (!(v > -128.0f)) return 0;
  if (v >= 127.0f) return 255;
  // For example, a = 0 gives 128.5, which truncates to 128. Values of 127 and above saturate to
  // 255.
  return uint8_t(v + 128.0f + 0.5f);
}

uint64_t PowerOf(int base, int exponent) {
  uint64_t result = 1;
  // Called for grid^channels. For example, 33^4 = 1,185,921 nodes, whereas 255^4 = 4,228,250,625
  // exceeds the cap and AllocateNodes refuses it.
  for (int i = 0; i < exponent; ++i) result *= uint64_t(base);
  return result;
}

float* AllocateNodes(uint64_t nodes) {
  if (nodes == 0 || nodes > kMaxGridNodes) return nullptr;
  // Four floats per node; the cap limits a grid to 2^26 x 16 bytes = 1 GiB.
  return static_cast<float*>(CMS_HeapAllocate(size_t(nodes) * 4 * sizeof(float)));
}

// Shared walk of MakeUnitSampleGrid and MakeCode16SampleGrid.
template <class Coordinate>
float* MakeGrid(int channels, int grid, int* count, Coordinate coordinate) {
  if (count != nullptr) *count = 0;
  if (channels != 3 && channels != 4) return nullptr;
  const uint64_t nodes = PowerOf(grid, channels);
  float* buffer = AllocateNodes(nodes);
  if (buffer == nullptr) return nullptr;
  for (uint64_t i = 0; i < nodes; ++i) {
    float* pixel = buffer + i * 4;
    pixel[3] = 0.0f;
    uint64_t rest = i;
    // Node i is read as a base-grid number whose last digit belongs to the last channel, so the
    // first channel varies slowest. For example, grid 17 and i = 18 give digits (0, 0, 1, 1) for
    // four channels.
    for (int c = channels - 1; c >= 0; --c) {
      pixel[c] = coordinate(int(rest % uint64_t(grid)));
      rest /= uint64_t(grid);
    }
  }
  if (count != nullptr) *count = int(nodes);
  return buffer;
}

}  // namespace

ICC_ColorConversion::ICC_ColorConversion() { std::memcpy(m_pcsWhite, kD50, sizeof m_pcsWhite); }

ICC_ColorConversion::~ICC_ColorConversion() = default;

int ICC_ColorConversion::ConvertPCS(float* pixels, int count, uint32_t from, uint32_t to,
                                    const float white[3]) {
  // Converting to the same space does nothing. Only the XYZ/Lab pairs are handled; any other pair
  // returns 1 and leaves the pixels as they are.
  if (from == to) return 0;
  if (from == kIccSigXYZ && to == kIccSigLab) {
    XyzToLabPixels(pixels, count, white);
    return 0;
  }
  if (from == kIccSigLab && to == kIccSigXYZ) {
    LabToXyzPixels(pixels, count, white);
    return 0;
  }
  return 1;
}

void XyzToLabPixels(float* pixels, int count, const float white[3]) {
  for (int i = 0; i < count; ++i, pixels += 4) {
    const float xr = pixels[0] / white[0];
    const float yr = pixels[1] / white[1];
    const float zr = pixels[2] / white[2];
    const double fx = LabF(xr);
    const double fy = LabF(yr);
    const double fz = LabF(zr);
    float l = float(116.0 * fy - 16.0);
    // L is clamped to 0..100, but a and b keep whatever range the ratios give.
    if (l < 0.0f) l = 0.0f;
    if (l > 100.0f) l = 100.0f;
    pixels[0] = l;
    pixels[1] = float(500.0 * (fx - fy));
    pixels[2] = float(200.0 * (fy - fz));
  }
}

void LabToXyzPixels(float* pixels, int count, const float white[3]) {
  for (int i = 0; i < count; ++i, pixels += 4) {
    float l = pixels[0];
    if (l < 0.0f) l = 0.0f;
    if (l > 100.0f) l = 100.0f;
    float fy;
    float yr;
    // 7.9995365 is about 116 x 0.2068927 - 16, the L at LabF's threshold. Below it, Y comes from
    // the linear segment as L / 903.29.
    if (l > 7.9995365f) {
      fy = (l + 16.0f) / 116.0f;
      yr = fy * fy * fy;
    } else {
      yr = l / 903.29f;
      fy = 7.787f * yr + 16.0f / 116.0f;
    }
    const float fx = fy + pixels[1] / 500.0f;
    const float fz = fy - pixels[2] / 200.0f;
    pixels[0] = white[0] * LabG(fx);
    pixels[1] = white[1] * yr;
    pixels[2] = white[2] * LabG(fz);
  }
}

void EncodeLab16Pixels(const float* pixels, uint16_t* out, int count) {
  for (int i = 0; i < count; ++i, pixels += 4, out += 4) {
    out[0] = EncodeLab16L(pixels[0]);
    out[1] = EncodeLab16Ab(pixels[1]);
    out[2] = EncodeLab16Ab(pixels[2]);
    out[3] = 0;
  }
}

void ScaleLabToLab16Range(float* pixels, int count) {
  for (int i = 0; i < count; ++i, pixels += 4) {
    const float l = pixels[0];
    // Uses the same scale as the 16-bit Lab encoding but without rounding, and keeps floats.
    // ScaleLab16RangeToLab reverses it within range, e.g. L 100 -> 65535 -> 100.
    pixels[0] = !(l > 0.0f) ? 0.0f : (l >= 100.0f ? 65535.0f : l * 655.35f);
    for (int c = 1; c < 3; ++c) {
      const float v = pixels[c];
      pixels[c] = !(v > -128.0f) ? 0.0f : (v >= 127.99609375f ? 65535.0f : (v + 128.0f) * 256.0f);
    }
    pixels[3] = 0.0f;
  }
}

void ScaleLab16RangeToLab(float* pixels, int count) {
  for (int i = 0; i < count; ++i, pixels += 4) {
    pixels[0] = pixels[0] * 100.0f / 65535.0f;
    pixels[1] = pixels[1] / 256.0f - 128.0f;
    pixels[2] = pixels[2] / 256.0f - 128.0f;
    pixels[3] = 0.0f;
  }
}

void EncodeLab8Pixels(const float* pixels, uint8_t* out, int count) {
  for (int i = 0; i < count; ++i, pixels += 4, out += 4) {
    out[0] = EncodeLab8L(pixels[0]);
    out[1] = EncodeLab8Ab(pixels[1]);
    out[2] = EncodeLab8Ab(pixels[2]);
    out[3] = 0;
  }
}

void DecodeLab8Pixels(const uint8_t* bytes, float* pixels, int count) {
  for (int i = 0; i < count; ++i, pixels += 4, bytes += 4) {
    // 8-bit Lab decoding: L code 255 gives 100, and a or b code 128 gives 0.
    pixels[0] = float(bytes[0]) * 100.0f / 255.0f;
    pixels[1] = float(bytes[1]) - 128.0f;
    pixels[2] = float(bytes[2]) - 128.0f;
    pixels[3] = 0.0f;
  }
}

void DecodeXyzCodes(float* pixels, int count, int precision) {
  const bool wide = precision == kIccPrecision16;
  for (int i = 0; i < count; ++i, pixels += 4) {
    for (int c = 0; c < 3; ++c) {
      const float v = pixels[c];
      if (wide) {
        // 16-bit XYZ codes treat 32768 as 1.0, and 65535 or more clamps to 1.999969 (65535 /
        // 32768). 8-bit codes treat 128 as 1.0, and 255 gives 1.992188 (255 / 128).
        pixels[c] = v >= 65535.0f ? kXyzMax16 : (v <= 0.0f ? 0.0f : v / 32768.0f);
      } else {
        pixels[c] = v >= 255.0f ? kXyzMax8 : (v <= 0.0f ? 0.0f : v / 128.0f);
      }
    }
    pixels[3] = 0.0f;
  }
}

// The reverse of DecodeXyzCodes with the same limits. The fourth value of each pixel is left
// untouched.
void EncodeXyzCodes(float* pixels, int count, int precision) {
  const bool wide = precision == kIccPrecision16;
  for (int i = 0; i < count; ++i, pixels += 4) {
    for (int c = 0; c < 3; ++c) {
      const float v = pixels[c];
      if (wide) {
        pixels[c] = v >= kXyzMax16 ? 65535.0f : (v <= 0.0f ? 0.0f : v * 32768.0f);
      } else {
        pixels[c] = v >= kXyzMax8 ? 255.0f : (v <= 0.0f ? 0.0f : v * 128.0f);
      }
    }
  }
}

void SwapBytes16(uint16_t* value) { *value = uint16_t((*value >> 8) | (*value << 8)); }

void SwapBytes32(uint32_t* value) {
  const uint32_t v = *value;
  *value = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint32_t ReadBigEndian32(const void* bytes) {
  // A null pointer reads as 0.
  if (bytes == nullptr) return 0;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

uint16_t ReadBigEndian16(const void* bytes) {
  if (bytes == nullptr) return 0;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  return uint16_t((b[0] << 8) | b[1]);
}

void WriteBigEndian32(uint32_t value, uint8_t* bytes) {
  bytes[0] = uint8_t(value >> 24);
  bytes[1] = uint8_t(value >> 16);
  bytes[2] = uint8_t(value >> 8);
  bytes[3] = uint8_t(value);
}

void WriteBigEndian16(uint16_t value, uint8_t* bytes) {
  bytes[0] = uint8_t(value >> 8);
  bytes[1] = uint8_t(value);
}

float ReadS15Fixed16(const uint8_t* bytes) {
  // The bytes are read as a signed int32 over 65536. For example, 0x00010000 gives 1.0 and
  // 0xFFFF0000 gives -1.0.
  return float(int32_t(ReadBigEndian32(bytes))) / 65536.0f;
}

void WriteS15Fixed16(float value, uint8_t* bytes) {
  // Rounds up rather than to nearest: 0.9642f x 65536 ≈ 63189.8 is stored as 63190.
  double scaled = std::ceil(double(value) * 65536.0);
  // Out of range saturates, so a written tag never keeps stale bytes.
  if (std::isnan(scaled)) scaled = 0.0;
  if (scaled < -2147483648.0) scaled = -2147483648.0;
  if (scaled > 2147483647.0) scaled = 2147483647.0;
  WriteBigEndian32(uint32_t(int32_t(scaled)), bytes);
}

// The unsigned 8.8 value over 256, e.g. 0x0100 gives 1.0 and 0x0180 gives 1.5.
float ReadU8Fixed8(const uint8_t* bytes) { return float(ReadBigEndian16(bytes)) / 256.0f; }

int GetColorSpaceChannels(uint32_t signature) {
  struct Entry {
    uint32_t signature;
    int channels;
  };
  static constexpr Entry kSpaces[] = {
      {IccSignature("GRAY"), 1}, {IccSignature("2CLR"), 2}, {IccSignature("XYZ "), 3},
      {IccSignature("Lab "), 3}, {IccSignature("Luv "), 3}, {IccSignature("YCbr"), 3},
      {IccSignature("Yxy "), 3}, {IccSignature("RGB "), 3}, {IccSignature("HSV "), 3},
      {IccSignature("HLS "), 3}, {IccSignature("CMY "), 3}, {IccSignature("3CLR"), 3},
      {IccSignature("CMYK"), 4}, {IccSignature("4CLR"), 4},
  };
  for (const Entry& e : kSpaces) {
    if (e.signature == signature) return e.channels;
  }
  // Returns 0 for any signature not in the table.
  return 0;
}

// Adds one half and truncates, e.g. 2.5 -> 3 and 2.4 -> 2.
float RoundToInt(float value) { return std::trunc(value + 0.5f); }

// A stride of 0 or below keeps the pointer on the same value.
float* AdvanceByStride(float* pointer, int stride) { return stride > 0 ? pointer + stride : pointer; }

// m is row-major; each pixel's first three values are replaced by m x (c0, c1, c2).
void ApplyMatrix3x3(const float m[9], float* pixels, int count) {
  for (int i = 0; i < count; ++i, pixels += 4) {
    const float c0 = pixels[0];
    const float c1 = pixels[1];
    const float c2 = pixels[2];
    pixels[0] = m[0] * c0 + m[1] * c1 + m[2] * c2;
    pixels[1] = m[3] * c0 + m[4] * c1 + m[5] * c2;
    pixels[2] = m[6] * c0 + m[7] * c1 + m[8] * c2;
    pixels[3] = 0.0f;
  }
}

void MultiplyMatrix3x3(const double a[9], const double b[9], double result[9]) {
  // Works through a temporary so that result may be the same array as a or b.
  double r[9];
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      r[row * 3 + col] = a[row * 3] * b[col] + a[row * 3 + 1] * b[3 + col] + a[row * 3 + 2] * b[6 + col];
    }
  }
  std::memcpy(result, r, sizeof r);
}

namespace {

template <class T>
int InvertByAdjugate(const T m[9], T inverse[9]) {
  const T c00 = m[4] * m[8] - m[5] * m[7];
  const T c01 = m[5] * m[6] - m[3] * m[8];
  const T c02 = m[3] * m[7] - m[4] * m[6];
  const T det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // Only a determinant of exactly zero counts as singular. The output is then set to identity and
  // 1 is returned.
  if (det == T(0)) {
    for (int i = 0; i < 9; ++i) inverse[i] = (i % 4 == 0) ? T(1) : T(0);
    return 1;
  }
  T r[9];
  // Each entry is a transposed cofactor over det. The first column reuses the cofactors already
  // computed for the determinant.
  r[0] = c00 / det;
  r[1] = (m[2] * m[7] - m[1] * m[8]) / det;
  r[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  r[3] = c01 / det;
  r[4] = (m[0] * m[8] - m[2] * m[6]) / det;
  r[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  r[6] = c02 / det;
  r[7] = (m[1] * m[6] - m[0] * m[7]) / det;
  r[8] = (m[0] * m[4] - m[1] * m[3]) / det;
  for (int i = 0; i < 9; ++i) inverse[i] = r[i];
  return 0;
}

}  // namespace

int InvertMatrix3x3(const float matrix[9], float inverse[9]) { return InvertByAdjugate(matrix, inverse); }

int InvertMatrix3x3Double(const double matrix[9], double inverse[9]) {
  return InvertByAdjugate(matrix, inverse);
}

float* MakeUnitSampleGrid(int channels, int grid, int* count) {
  // Grid sizes run from 2 to 255, so the divisor grid - 1 is at least 1.
  if (grid < 2 || grid > 255) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  const float top = float(grid - 1);
  // Each coordinate is digit / (grid - 1); grid 17 gives 0, 0.0625, …, 1.
  return MakeGrid(channels, grid, count, [top](int digit) { return float(digit) / top; });
}

float* MakeCode16SampleGrid(int channels, int grid, int* count) {
  int step;
  if (grid == 17) {
    // The last node would be 16 x 4096 = 65536 (or 32 x 2048 for grid 33), which is capped to
    // 65535.
    step = 4096;
  } else if (grid == 33) {
    step = 2048;
  } else {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  return MakeGrid(channels, grid, count, [step](int digit) {
    const int v = digit * step;
    return float(v > 65535 ? 65535 : v);
  });
}

float* MakePcsSampleGrid(uint32_t pcs, int precision) {
  if (precision != kIccPrecision8 && precision != kIccPrecision16) return nullptr;
  float axis[3][17];
  if (pcs == kIccSigXYZ) {
    // Each XYZ axis runs from 0 to the largest code value in 16 equal steps.
    const float m = precision == kIccPrecision8 ? kXyzMax8 : kXyzMax16;
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 16; ++k) axis[c][k] = float(k) * m / 16.0f;
      axis[c][16] = m;
    }
  } else if (pcs == kIccSigLab) {
    const float lMax = precision == kIccPrecision8 ? 100.0f : 100.390625f;
    const float abMax = precision == kIccPrecision8 ? 127.0f : 127.99609f;
    for (int k = 0; k < 16; ++k) {
      axis[0][k] = float(k) * lMax / 16.0f;
      axis[1][k] = -128.0f + float(k) * (abMax + 128.0f) / 16.0f;
    }
    axis[0][16] = lMax;
    axis[1][16] = abMax;
    // The b axis reuses the a axis values.
    for (int k = 0; k < 17; ++k) axis[2][k] = axis[1][k];
  } else {
    return nullptr;
  }
  // The loops below write 4096 + 3 x 256 + 3 x 16 + 1 = 4913 = 17^3 nodes, which this buffer must
  // hold.
  float* buffer = AllocateNodes(kPcsSampleGridNodes);
  if (buffer == nullptr) return nullptr;
  float* out = buffer;
  auto put = [&](int i0, int i1, int i2) {
    out[0] = axis[0][i0];
    out[1] = axis[1][i1];
    out[2] = axis[2][i2];
    out[3] = 0.0f;
    out += 4;
  };
  // Inner cube, then the three faces at index 16, the three edges, the corner.
  for (int i2 = 0; i2 < 16; ++i2)
    for (int i1 = 0; i1 < 16; ++i1)
      for (int i0 = 0; i0 < 16; ++i0) put(i0, i1, i2);
  for (int i2 = 0; i2 < 16; ++i2)
    for (int i1 = 0; i1 < 16; ++i1) put(16, i1, i2);
  for (int i2 = 0; i2 < 16; ++i2)
    for (int i0 = 0; i0 < 16; ++i0) put(i0, 16, i2);
  for (int i1 = 0; i1 < 16; ++i1)
    for (int i0 = 0; i0 < 16; ++i0) put(i0, i1, 16);
  for (int i2 = 0; i2 < 16; ++i2) put(16, 16, i2);
  for (int i1 = 0; i1 < 16; ++i1) put(16, i1, 16);
  for (int i0 = 0; i0 < 16; ++i0) put(i0, 16, 16);
  // The final node is the maximum of every axis.
  put(16, 16, 16);
  return buffer;
}
