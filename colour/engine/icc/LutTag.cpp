/*
 * Reads, builds, copies, serializes and runs the ICC LUT tags in place on pixels of four floats
 * each. ICC_ttpLut8_16 handles 'mft1'/'mft2': an optional matrix for XYZ input, then encoding to
 * table units, input curves, the CLUT, output curves and decoding. ICC_ttpLutAtoB_BtoA handles
 * 'mAB '/'mBA ': values are first brought into 0 .. 1, then the A, M and B curve sets, the CLUT
 * and the matrix with offsets are applied in the order the direction sets. Both share the matrix
 * step and the white mapping of ICC_ttpLutBase. ICC_supLut owns at most one tag and forwards calls
 * through m_active.
 */
#include "LutTag.h"

#include <cmath>
#include <cstring>

#include "ColorConversion.h"
#include "IccSignature.h"
#include "ProfileSource.h"

namespace {

// Type signatures that Read and the holder dispatch on.
constexpr uint32_t kMft1 = IccSignature("mft1");
constexpr uint32_t kMft2 = IccSignature("mft2");
constexpr uint32_t kMAB = IccSignature("mAB ");
constexpr uint32_t kMBA = IccSignature("mBA ");

// The two 16-bit Lab encodings: version 2 maps L 0..100 onto 0..65280 and a/b onto 256 per unit
// around 32768; version 4 maps L onto 0..65535 and a/b onto 257 per unit around 32896.
enum class LabForm { kVersion2, kVersion4 };

bool IsPcs(uint32_t space) { return space == kIccSigLab || space == kIccSigXYZ; }

// x clamped to 0 .. 1 (NaN to 0) times the maximum.
float EncodeDevice(float x, float top) {
  if (!(x > 0.0f)) return 0.0f;
  if (x >= 1.0f) return top;
  return x * top;
}

// NaN and values at or below 0 give 0. For L 50: 8-bit gives 127.5, version 4 gives 32767.5 and
// version 2 gives 32640. The version-2 cap 100.390625 is where L × 652.8 reaches 65535.
float EncodeLabL(float l, int precision, LabForm form) {
  if (!(l > 0.0f)) return 0.0f;
  if (precision == kIccPrecision8) return l >= 100.0f ? 255.0f : l * 2.55f;
  if (form == LabForm::kVersion4) return l >= 100.0f ? 65535.0f : l * 655.35f;
  return l >= 100.390625f ? 65535.0f : l * 652.8f;
}

// Values at or below -128, and NaN, give 0. For a = 0: 8-bit gives 128, version 4 gives 32896 (128
// × 257) and version 2 gives 32768. The version-2 cap 127.99609375 maps to exactly 65535.
float EncodeLabAb(float v, int precision, LabForm form) {
  if (!(v > -128.0f)) return 0.0f;
  if (precision == kIccPrecision8) return v >= 127.0f ? 255.0f : v + 128.0f;
  if (form == LabForm::kVersion4) return v >= 127.0f ? 65535.0f : (v + 128.0f) * 257.0f;
  return v >= 127.99609375f ? 65535.0f : (v + 128.0f) * 256.0f;
}

// Values of `space` into table units of the precision (1: 0..255, 2: 0..65535).
void EncodeInput(uint32_t space, float* pixels, int count, int precision, LabForm form) {
  // XYZ goes to EncodeXyzCodes and returns before the loop. Device spaces clamp all four
  // components, whatever the channel count, so unused components end up in 0..top as well.
  const float top = precision == kIccPrecision8 ? 255.0f : 65535.0f;
  if (space == kIccSigXYZ) {
    EncodeXyzCodes(pixels, count, precision);
    return;
  }
  for (int i = 0; i < count; ++i, pixels += 4) {
    if (space == kIccSigLab) {
      pixels[0] = EncodeLabL(pixels[0], precision, form);
      pixels[1] = EncodeLabAb(pixels[1], precision, form);
      pixels[2] = EncodeLabAb(pixels[2], precision, form);
    } else {
      for (int c = 0; c < 4; ++c) pixels[c] = EncodeDevice(pixels[c], top);
    }
  }
}

// Table units of the precision into values of `space`.
void DecodeOutput(uint32_t space, float* pixels, int count, int precision, LabForm form) {
  // Inverse of EncodeInput, chosen by the output space. RGB/CMY and Gray zero their unused
  // components, and any other space divides all four. With version 4, an a code of 32896 decodes
  // to 0. Results are not clamped.
  const float top = precision == kIccPrecision8 ? 255.0f : 65535.0f;
  if (space == kIccSigXYZ) {
    DecodeXyzCodes(pixels, count, precision);
    return;
  }
  for (int i = 0; i < count; ++i, pixels += 4) {
    if (space == kIccSigCMY || space == kIccSigRGB) {
      for (int c = 0; c < 3; ++c) pixels[c] /= top;
      pixels[3] = 0.0f;
    } else if (space == kIccSigGray) {
      pixels[0] /= top;
      pixels[1] = pixels[2] = pixels[3] = 0.0f;
    } else if (space == kIccSigLab) {
      if (precision == kIccPrecision8) {
        pixels[0] = pixels[0] * 100.0f / 255.0f;
        pixels[1] -= 128.0f;
        pixels[2] -= 128.0f;
      } else if (form == LabForm::kVersion4) {
        pixels[0] = pixels[0] * 100.0f / 65535.0f;
        pixels[1] = (pixels[1] - 32896.0f) / 257.0f;
        pixels[2] = (pixels[2] - 32896.0f) / 257.0f;
      } else {
        pixels[0] = pixels[0] * 100.0f / 65280.0f;
        pixels[1] = (pixels[1] - 32768.0f) / 256.0f;
        pixels[2] = (pixels[2] - 32768.0f) / 256.0f;
      }
      pixels[3] = 0.0f;
    } else {
      for (int c = 0; c < 4; ++c) pixels[c] /= top;
    }
  }
}

// Only the first `channels` components of each pixel are scaled, so the fourth slot keeps its
// value when channels is 3.
void ScaleChannels(float* pixels, int count, int channels, float factor) {
  for (int i = 0; i < count; ++i, pixels += 4) {
    for (int c = 0; c < channels; ++c) pixels[c] *= factor;
  }
}

// Lab is white within ±1 of L 100, a 0 and b 0. Any other space is tested as XYZ, within ±0.001 of
// the D50 white 0.9642, 1.0, 0.8249.
bool InWhiteWindow(uint32_t space, const float* p) {
  if (space == kIccSigLab) {
    return p[0] > 99.0f && p[0] < 101.0f && p[1] > -1.0f && p[1] < 1.0f && p[2] > -1.0f && p[2] < 1.0f;
  }
  return p[0] > 0.9632f && p[0] < 0.9652f && p[1] > 0.999f && p[1] < 1.001f && p[2] > 0.8239f && p[2] < 0.8259f;
}

// Pads a byte count to the next multiple of four: 13 becomes 16 and 16 stays 16.
uint64_t RoundUpToFour(uint64_t n) { return (n + 3) & ~uint64_t(3); }

}  // namespace

// Base.

ICC_ttpLutBase::ICC_ttpLutBase() {
  // Every matrix and offset entry holds -1 until Read or Create stores real values.
  for (float& m : m_matrix) m = -1.0f;
  for (float& o : m_offsets) o = -1.0f;
}

ICC_ttpLutBase::~ICC_ttpLutBase() = default;

int ICC_ttpLutBase::WriteFile(const char*) { return 0; }

// Applies a row-major 3×3 matrix to the first three components and leaves the fourth unchanged.
// The offsets are added only when withOffsets is set; 'mft' reads set them to zero anyway.
void ICC_ttpLutBase::ApplyMatrixStep(float* pixels, int count, bool withOffsets) const {
  const float* m = m_matrix;
  const float o0 = withOffsets ? m_offsets[0] : 0.0f;
  const float o1 = withOffsets ? m_offsets[1] : 0.0f;
  const float o2 = withOffsets ? m_offsets[2] : 0.0f;
  for (int i = 0; i < count; ++i, pixels += 4) {
    const float x = pixels[0], y = pixels[1], z = pixels[2];
    pixels[0] = m[0] * x + m[1] * y + m[2] * z + o0;
    pixels[1] = m[3] * x + m[4] * y + m[5] * z + o1;
    pixels[2] = m[6] * x + m[7] * y + m[8] * z + o2;
  }
}

// Only Lab/XYZ input going to RGB, CMY or CMYK is mapped. In that case a pixel inside the white
// window becomes 1,1,1 for RGB or 0,0,0 for CMY/CMYK, with the fourth component 0. Every other
// pair of spaces converts plainly.
void ICC_ttpLutBase::ConvertWithWhiteMapping(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace) {
  const bool rgb = outputSpace == kIccSigRGB;
  if (!IsPcs(inputSpace) || !(rgb || outputSpace == kIccSigCMY || outputSpace == kIccSigCMYK)) {
    Convert(inputSpace, pixels, count, outputSpace);
    return;
  }
  const float white = rgb ? 1.0f : 0.0f;
  // Runs of pixels outside the window are converted together: each pixel's
  // result depends on that pixel alone.
  int runStart = 0;
  // The loop runs to i == count so the last run gets flushed. With count 3 and only pixel 1 white:
  // i = 1 converts pixel 0, i = 3 converts pixel 2.
  for (int i = 0; i <= count; ++i) {
    float* p = pixels + 4 * size_t(i);
    if (i < count && !InWhiteWindow(inputSpace, p)) continue;
    if (i > runStart) Convert(inputSpace, pixels + 4 * size_t(runStart), i - runStart, outputSpace);
    runStart = i + 1;
    if (i < count) {
      p[0] = p[1] = p[2] = white;
      p[3] = 0.0f;
    }
  }
}

// 'mft1' / 'mft2'.

ICC_ttpLut8_16::~ICC_ttpLut8_16() = default;

// A zero type signature is the empty state that Serialize, CopyTo and Convert test for. The curve
// tables and the matrix are not reset here.
void ICC_ttpLut8_16::Clear() {
  m_typeSignature = 0;
  m_tagSize = 0;
  m_inputs = m_outputs = 0;
  m_precision = 0;
  m_clut.Clear();
}

// Reads 48 header bytes: reserved 4..7, counts at 8..10 and a 3×3 s15Fixed16 matrix at 12..47.
// 'mft2' adds per-channel curve entry counts at 48 and 50, making a 52-byte header. Each table is
// read right after the previous one, and a 0 from any read stops the chain.
uint32_t ICC_ttpLut8_16::Read(const ICC_SourceSpan& source) {
  Clear();
  const uint32_t type = PeekBigEndian32(source);
  uint8_t head[48];
  if ((type != kMft1 && type != kMft2) || !source.Read(0, head, sizeof head)) return 0;
  const int inputs = head[8], outputs = head[9], grid = head[10];
  if (inputs > 4 || outputs > 4 || grid > kMaxGridPoints) return 0;
  const int precision = type == kMft2 ? kIccPrecision16 : kIccPrecision8;
  // 'mft1' always has 256 entries per curve.
  uint16_t n = 256, q = 256;
  if (precision == kIccPrecision16 && (!source.ReadU16(48, &n) || !source.ReadU16(50, &q))) return 0;
  if (n > kMaxCurveEntries || q > kMaxCurveEntries) return 0;
  const uint32_t header = precision == kIccPrecision16 ? 52 : 48;
  const uint32_t a = m_inputCurves.Read(source.From(header), n, precision, inputs);
  const uint32_t b = a != 0 ? m_clut.ReadUniformGrid(source.From(uint64_t(header) + a), inputs, outputs, grid, precision) : 0;
  const uint32_t c =
      b != 0 ? m_outputCurves.Read(source.From(uint64_t(header) + a + b), q, precision, outputs) : 0;
  if (c == 0) return 0;
  // The matrix and the fields are stored only after all three tables have been read. Example:
  // 'mft1' with 3 inputs, 3 outputs and 17 grid points gives 48 + 768 + 14739 + 768 = 16323 bytes.
  for (int i = 0; i < 9; ++i) m_matrix[i] = ReadS15Fixed16(head + 12 + 4 * i);
  for (float& o : m_offsets) o = 0.0f;
  m_inputs = uint8_t(inputs);
  m_outputs = uint8_t(outputs);
  m_precision = precision;
  m_typeSignature = type;
  m_reserved = ReadBigEndian32(head + 4);
  m_tagSize = header + a + b + c;  // each table lies inside the window
  return m_tagSize;
}

// The size is zeroed first so that every failure reports 0 bytes. The returned buffer is newly
// allocated for the caller.
uint8_t* ICC_ttpLut8_16::Serialize(uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (m_typeSignature == 0 || m_inputs == 0 || m_outputs == 0) return nullptr;
  const uint64_t in = uint64_t(m_inputCurves.GetEntryCount()) * uint64_t(m_precision);
  const uint64_t clut = uint64_t(m_clut.GetEntryCount()) * uint64_t(m_precision);
  const uint64_t out = uint64_t(m_outputCurves.GetEntryCount()) * uint64_t(m_precision);
  // The sizes are recomputed from the tables' entry counts times bytes per sample.
  const uint64_t total = HeaderBytes() + in + clut + out;
  // Parts that do not add up to the tag size would write a tag that lies.
  if (total != m_tagSize) return nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(CMS_HeapAllocateZeroed(size_t(total)));
  if (bytes == nullptr) return nullptr;
  WriteTypeHeader(bytes);
  bytes[8] = m_inputs;
  bytes[9] = m_outputs;
  // The grid has the same points on every input, so input 0 gives the count. Byte 11 stays zero
  // from the zeroed allocation.
  bytes[10] = uint8_t(m_clut.GetGridPoints(0));
  for (int i = 0; i < 9; ++i) WriteS15Fixed16(m_matrix[i], bytes + 12 + 4 * i);
  if (m_precision == kIccPrecision16) {
    // The per-channel count is the curve set's total entries divided by its channel count.
    WriteBigEndian16(uint16_t(m_inputCurves.GetEntryCount() / m_inputs), bytes + 48);
    WriteBigEndian16(uint16_t(m_outputCurves.GetEntryCount() / m_outputs), bytes + 50);
  }
  // Tables follow the header in the same order Read expects.
  uint8_t* p = bytes + HeaderBytes();
  p += m_inputCurves.CopyOut(p);
  p += m_clut.CopyOut(p);
  m_outputCurves.CopyOut(p);
  if (size != nullptr) *size = uint32_t(total);
  return bytes;
}

// Type 1 selects 'mft1'; any other value selects 'mft2'.
int ICC_ttpLut8_16::Create(int type, int inputs, int outputs, int gridPoints) {
  Clear();
  const int precision = type == 1 ? kIccPrecision8 : kIccPrecision16;
  // Indices 0, 4 and 8 form the diagonal, giving an identity matrix.
  for (int i = 0; i < 9; ++i) m_matrix[i] = (i % 4 == 0) ? 1.0f : 0.0f;
  for (float& o : m_offsets) o = 0.0f;
  // On failure m_typeSignature stays 0, so the object counts as empty even if some tables were
  // built.
  if (m_inputCurves.CreateIdentity(precision, inputs, 2) != 0 ||
      m_outputCurves.CreateIdentity(precision, outputs, 2) != 0 ||
      m_clut.Create(precision, inputs, outputs, gridPoints) != 0)
    return 1;
  m_inputs = uint8_t(inputs);
  m_outputs = uint8_t(outputs);
  m_precision = precision;
  m_typeSignature = precision == kIccPrecision8 ? kMft1 : kMft2;
  m_reserved = 0;
  // Example: 'mft2' with 3 inputs, 3 outputs and 2 grid points holds 6 + 6 + 24 samples, so 72
  // bytes plus the header.
  const int64_t samples =
      int64_t(m_inputCurves.GetEntryCount()) + m_outputCurves.GetEntryCount() + m_clut.GetEntryCount();
  m_tagSize = uint32_t(samples * precision) + HeaderBytes();
  return 0;
}

// A self-copy returns 0 and changes nothing. Otherwise `other` is cleared first, so an empty
// source or a failed table copy leaves it empty and returns 1.
int ICC_ttpLut8_16::CopyTo(ICC_ttpLut8_16& other) const {
  if (&other == this) return 0;
  other.Clear();
  if (m_typeSignature == 0 || m_clut.CopyTo(other.m_clut) != 0 || m_inputCurves.CopyTo(other.m_inputCurves) != 0 ||
      m_outputCurves.CopyTo(other.m_outputCurves) != 0)
    return 1;
  other.m_inputs = m_inputs;
  other.m_outputs = m_outputs;
  other.m_precision = m_precision;
  other.m_typeSignature = m_typeSignature;
  other.m_reserved = m_reserved;
  other.m_tagSize = m_tagSize;
  std::memcpy(other.m_matrix, m_matrix, sizeof m_matrix);
  std::memcpy(other.m_offsets, m_offsets, sizeof m_offsets);
  return 0;
}

// Only XYZ input goes through the matrix, without offsets and before encoding. Lab always uses the
// version-2 encoding for these tags.
void ICC_ttpLut8_16::Convert(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace) {
  if (m_typeSignature == 0 || count <= 0) return;
  if (inputSpace == kIccSigXYZ) ApplyMatrixStep(pixels, count, false);
  EncodeInput(inputSpace, pixels, count, m_precision, LabForm::kVersion2);
  m_inputCurves.Evaluate(pixels, count);
  m_clut.Evaluate(inputSpace, pixels, count);
  m_outputCurves.Evaluate(pixels, count);
  DecodeOutput(outputSpace, pixels, count, m_precision, LabForm::kVersion2);
}

// 'mAB ' / 'mBA '.

ICC_ttpLutAtoB_BtoA::~ICC_ttpLutAtoB_BtoA() = default;

// The matrix and offsets go back to the -1 fill of the constructor.
void ICC_ttpLutAtoB_BtoA::Clear() {
  m_pipeline = Pipeline::kNone;
  m_typeSignature = 0;
  m_tagSize = 0;
  m_inputs = m_outputs = 0;
  for (float& m : m_matrix) m = -1.0f;
  for (float& o : m_offsets) o = -1.0f;
  for (int i = 0; i < kCurveSlots; ++i) {
    m_aCurves[i].Clear();
    m_mCurves[i].Clear();
    m_bCurves[i].Clear();
  }
  m_clut.Clear();
}

ICC_supCurve* ICC_ttpLutAtoB_BtoA::CurveSet(char set) {
  switch (set) {
    case 'A':
      return m_aCurves;
    case 'M':
      return m_mCurves;
    case 'B':
      return m_bCurves;
    default:
      return nullptr;
  }
}

// Returns a slot inside the object's own curve arrays. An unknown letter or an index outside
// 0..kCurveSlots-1 gives null.
const ICC_supCurve* ICC_ttpLutAtoB_BtoA::GetCurve(char set, int index) const {
  if (index < 0 || index >= kCurveSlots) return nullptr;
  ICC_supCurve* curves = const_cast<ICC_ttpLutAtoB_BtoA*>(this)->CurveSet(set);
  return curves != nullptr ? &curves[index] : nullptr;
}

// A zero offset means the element is absent and adds no bytes. Each curve is padded to four bytes,
// and the next one starts after the padding: curves of 14 and 12 bytes count 16 + 12 = 28.
uint64_t ICC_ttpLutAtoB_BtoA::ReadCurveSet(const ICC_SourceSpan& source, uint32_t offset, int count,
                                           ICC_supCurve* curves) {
  if (offset == 0) return 0;
  uint64_t at = offset;
  uint64_t counted = 0;
  for (int i = 0; i < count; ++i) {
    const uint64_t bytes = RoundUpToFour(curves[i].Read(source.From(at)));
    at += bytes;
    counted += bytes;
  }
  return counted;
}

// Offsets count from the tag's start. 'mAB ' has one B curve per output and one A curve per input;
// 'mBA ' swaps them. Only a failed matrix or CLUT read rejects the tag; failed curve reads only
// add fewer bytes.
uint32_t ICC_ttpLutAtoB_BtoA::Read(const ICC_SourceSpan& source) {
  Clear();
  const uint32_t type = PeekBigEndian32(source);
  uint8_t head[32];
  if ((type != kMAB && type != kMBA) || !source.Read(0, head, sizeof head)) return 0;
  const int inputs = head[8], outputs = head[9];
  if (inputs > 4 || outputs > 4) return 0;
  uint32_t offsets[5];  // B curves, matrix, M curves, CLUT, A curves
  for (int i = 0; i < 5; ++i) offsets[i] = ReadBigEndian32(head + 12 + 4 * i);
  const bool aToB = type == kMAB;
  const int bCount = aToB ? outputs : inputs;
  const int aCount = aToB ? inputs : outputs;
  uint64_t total = 32;
  total += ReadCurveSet(source, offsets[0], bCount, m_bCurves);
  if (offsets[1] != 0) {
    // Twelve s15Fixed16 values: the first nine form the matrix and the last three the offsets.
    float values[12];
    for (int i = 0; i < 12; ++i) {
      if (!ReadS15Fixed16FromFile(source, uint64_t(offsets[1]) + 4 * uint64_t(i), &values[i])) {
        Clear();
        return 0;
      }
    }
    std::memcpy(m_matrix, values, sizeof m_matrix);
    std::memcpy(m_offsets, values + 9, sizeof m_offsets);
    total += 48;
  }
  total += ReadCurveSet(source, offsets[2], bCount, m_mCurves);
  if (offsets[3] != 0) {
    const uint32_t bytes = m_clut.ReadVariableGrid(source.From(offsets[3]), inputs, outputs);
    if (bytes == 0) {
      Clear();
      return 0;
    }
    total += bytes;
  }
  total += ReadCurveSet(source, offsets[4], aCount, m_aCurves);
  m_inputs = uint8_t(inputs);
  m_outputs = uint8_t(outputs);
  // These tags carry no single sample precision, so 0 is stored.
  m_precision = 0;
  m_pipeline = aToB ? Pipeline::kAToB : Pipeline::kBToA;
  m_typeSignature = type;
  m_reserved = ReadBigEndian32(head + 4);
  // The size is the header plus the bytes of each element present, not the distance to the
  // furthest element, capped at UINT32_MAX.
  m_tagSize = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
  return m_tagSize;
}

uint8_t* ICC_ttpLutAtoB_BtoA::Serialize(uint32_t* size) {
  if (size != nullptr) *size = 0;
  return nullptr;
}

// An empty first slot skips the whole set. Curve c maps component c of each pixel, stepping four
// floats.
void ICC_ttpLutAtoB_BtoA::ApplyCurves(ICC_supCurve* curves, int count, float* pixels, int pixelCount) {
  if (curves[0].GetHeldTypeSignature() == 0) return;
  for (int c = 0; c < count; ++c) curves[c].Evaluate(pixels + c, pixelCount, 4);
}

// A CLUT with no inputs counts as absent. Values in 0..1 are scaled to sample units and back, so
// for a 16-bit table 0.5 is evaluated as 32767.5.
void ICC_ttpLutAtoB_BtoA::ApplyClut(uint32_t inputSpace, float* pixels, int count) {
  if (m_clut.GetInputCount() == 0) return;
  const float top = float(m_clut.GetMaxValue());
  ScaleChannels(pixels, count, m_inputs, top);
  m_clut.Evaluate(inputSpace, pixels, count);
  ScaleChannels(pixels, count, m_outputs, 1.0f / top);
}

void ICC_ttpLutAtoB_BtoA::Convert(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace) {
  if (m_pipeline == Pipeline::kNone || count <= 0) return;
  // Into 0 .. 1: connection-space values by their 16-bit encoding over
  // 65535, device values clamped.
  if (IsPcs(inputSpace)) {
    EncodeInput(inputSpace, pixels, count, kIccPrecision16, LabForm::kVersion4);
    ScaleChannels(pixels, count, m_inputs, 1.0f / 65535.0f);
  } else {
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < m_inputs; ++c) pixels[4 * i + c] = EncodeDevice(pixels[4 * i + c], 1.0f);
    }
  }
  // 'mAB ' runs A, CLUT, M, matrix, B. 'mBA ' runs the reverse order over its own channel counts.
  if (m_pipeline == Pipeline::kAToB) {
    ApplyCurves(m_aCurves, m_inputs, pixels, count);
    ApplyClut(inputSpace, pixels, count);
    ApplyCurves(m_mCurves, m_outputs, pixels, count);
    if (HasMatrix()) ApplyMatrixStep(pixels, count, true);
    ApplyCurves(m_bCurves, m_outputs, pixels, count);
  } else {
    ApplyCurves(m_bCurves, m_inputs, pixels, count);
    if (HasMatrix()) ApplyMatrixStep(pixels, count, true);
    ApplyCurves(m_mCurves, m_inputs, pixels, count);
    ApplyClut(inputSpace, pixels, count);
    ApplyCurves(m_aCurves, m_outputs, pixels, count);
  }
  // Device outputs are left in curve units without clamping. PCS outputs are decoded from
  // version-4 codes.
  if (IsPcs(outputSpace)) {
    ScaleChannels(pixels, count, m_outputs, 65535.0f);
    DecodeOutput(outputSpace, pixels, count, kIccPrecision16, LabForm::kVersion4);
  }
}

// Holder.

ICC_supLut::~ICC_supLut() { Clear(); }

// At most one of the two tags exists at a time, and m_active points to it or is null.
void ICC_supLut::Clear() {
  delete m_lut8_16;
  delete m_lutAtoB;
  m_lut8_16 = nullptr;
  m_lutAtoB = nullptr;
  m_active = nullptr;
}

// An unrecognised signature leaves the holder empty and returns 0.
uint32_t ICC_supLut::Read(const ICC_SourceSpan& source) {
  Clear();
  const uint32_t type = PeekBigEndian32(source);
  uint32_t consumed = 0;
  if (type == kMft1 || type == kMft2) {
    m_lut8_16 = ReadNewTag<ICC_ttpLut8_16>(source, &consumed);
    m_active = m_lut8_16;
  } else if (type == kMAB || type == kMBA) {
    m_lutAtoB = ReadNewTag<ICC_ttpLutAtoB_BtoA>(source, &consumed);
    m_active = m_lutAtoB;
  }
  return consumed;
}

// Returns 1 only when no tag is held; otherwise returns 0 whatever the tag did to the pixels.
int ICC_supLut::Convert(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace) {
  if (m_active == nullptr) return 1;
  m_active->Convert(inputSpace, pixels, count, outputSpace);
  return 0;
}

int ICC_supLut::ConvertWithWhiteMapping(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace) {
  if (m_active == nullptr) return 1;
  m_active->ConvertWithWhiteMapping(inputSpace, pixels, count, outputSpace);
  return 0;
}

uint8_t* ICC_supLut::Serialize(uint32_t* size) const {
  if (m_active == nullptr) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  return m_active->Serialize(size);
}

// Each getter gives 0 when no tag is held.
uint32_t ICC_supLut::GetHeldTypeSignature() const { return m_active != nullptr ? m_active->GetTypeSignature() : 0; }
int ICC_supLut::GetInputCount() const { return m_active != nullptr ? m_active->GetInputCount() : 0; }
int ICC_supLut::GetOutputCount() const { return m_active != nullptr ? m_active->GetOutputCount() : 0; }
int ICC_supLut::GetPrecision() const { return m_active != nullptr ? m_active->GetPrecision() : 0; }
int ICC_supLut::GetGridPoints() const { return m_active != nullptr ? m_active->GetGridPoints() : 0; }

// Only 'mft1'/'mft2' tags can be created; any earlier tag is released even when creation fails.
int ICC_supLut::CreateLut(int type, int inputs, int outputs, int gridPoints) {
  Clear();
  ICC_ttpLut8_16* tag = new (std::nothrow) ICC_ttpLut8_16();
  if (tag == nullptr) return 1;
  if (tag->Create(type, inputs, outputs, gridPoints) != 0) {
    delete tag;
    return 1;
  }
  m_lut8_16 = tag;
  m_active = tag;
  return 0;
}

// Grid nodes are reachable only in an 'mft1'/'mft2' tag; a held pipeline or an empty holder
// returns 1.
int ICC_supLut::SetGridNode(const int32_t* nodes, const int32_t* values) {
  return m_lut8_16 != nullptr ? m_lut8_16->SetGridNode(nodes, values) : 1;
}

int ICC_supLut::GetGridNode(const int32_t* nodes, int32_t* values) const {
  return m_lut8_16 != nullptr ? m_lut8_16->GetGridNode(nodes, values) : 1;
}

// A self-copy changes nothing and fails only for a pipeline. An empty source clears `other` and
// returns 0.
int ICC_supLut::CopyTo(ICC_supLut& other) const {
  if (&other == this) return m_lutAtoB != nullptr ? 1 : 0;
  other.Clear();
  if (m_lutAtoB != nullptr) return 1;  // a pipeline is never copied in part
  if (m_lut8_16 == nullptr) return 0;
  ICC_ttpLut8_16* copy = new (std::nothrow) ICC_ttpLut8_16();
  if (copy == nullptr || m_lut8_16->CopyTo(*copy) != 0) {
    delete copy;
    return 1;
  }
  other.m_lut8_16 = copy;
  other.m_active = copy;
  return 0;
}
