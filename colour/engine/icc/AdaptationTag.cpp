/*
 * Implements the 'sf32' array tag: reading, serialising, setting and copying its values as floats
 * on the CMS heap. Also implements the chromatic adaptation subtype, which turns its nine values
 * into four matrices, and a double-precision Bradford helper. Setup must succeed on a nine-value
 * tag before ToPCS and FromPCS do anything useful; until then every matrix is identity and both
 * whites are D50. Setup gives A = B^-1 and D = C^-1, so FromPCS (D, then A) exactly undoes ToPCS
 * (B, then C).
 */
#include "AdaptationTag.h"

#include <cstring>

#include "ColorConversion.h"
#include "ProfileSource.h"

namespace {

constexpr uint32_t kSf32Signature = 0x73663332;  // 'sf32'
constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void ApplyDouble(const double m[9], const double v[3], double out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

}  // namespace

// 'sf32'.

ICC_ttpS15Fixed16Array::~ICC_ttpS15Fixed16Array() { CMS_HeapFree(m_values); }

uint32_t ICC_ttpS15Fixed16Array::Read(const ICC_SourceSpan& source) {
  uint32_t reserved = 0;
  const uint64_t size = source.GetSize();
  if (PeekBigEndian32(source) != kSf32Signature || !source.ReadU32(4, &reserved)) return 0;
  // For a size below 8, size - 8 wraps to a huge count, which the kMaxCount check rejects. A
  // 44-byte tag holds nine values.
  const uint64_t count = (size - 8) / 4;
  if (size % 4 != 0 || count > uint64_t(kMaxCount)) return 0;
  float* values = nullptr;
  if (!ReadS15Fixed16Values(source, 8, count, &values)) return 0;
  // The old values are freed only after the new ones have been read, so a failed read leaves the
  // tag unchanged.
  CMS_HeapFree(m_values);
  m_values = values;
  m_count = int32_t(count);
  m_typeSignature = kSf32Signature;
  m_reserved = reserved;
  m_tagSize = uint32_t(size);
  return m_tagSize;
}

int ICC_ttpS15Fixed16Array::WriteFile(const char* path) { return WriteBytesToFile(path, nullptr, 0); }

uint8_t* ICC_ttpS15Fixed16Array::Serialize(uint32_t* size) {
  if (size != nullptr) *size = 0;
  // Refuses a tag that was never set (type signature 0) or whose recorded size disagrees with its
  // count. For example, nine values need 44 bytes.
  if (m_typeSignature == 0 || m_tagSize != 8 + 4 * uint32_t(m_count)) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(CMS_HeapAllocateZeroed(m_tagSize));
  if (out == nullptr) return nullptr;
  WriteTypeHeader(out);
  // Values start after the 8-byte type header, which holds the signature and the reserved word.
  for (int32_t i = 0; i < m_count; ++i) WriteS15Fixed16(m_values[i], out + 8 + 4 * i);
  if (size != nullptr) *size = m_tagSize;
  return out;
}

int ICC_ttpS15Fixed16Array::SetValues(int32_t count, const float* values) {
  CMS_HeapFree(m_values);
  m_values = nullptr;
  m_count = 0;
  m_typeSignature = 0;
  m_tagSize = 0;
  // Everything is cleared before validation, so any refusal leaves an empty tag with type
  // signature 0, which Serialize rejects.
  if (count < 0 || count > kMaxCount || (count > 0 && values == nullptr)) return 1;
  if (count > 0) {
    m_values = static_cast<float*>(CMS_HeapAllocate(size_t(count) * sizeof(float)));
    if (m_values == nullptr) return 1;
    std::memcpy(m_values, values, size_t(count) * sizeof(float));
  }
  m_count = count;
  m_typeSignature = kSf32Signature;
  m_reserved = 0;
  m_tagSize = 8 + 4 * uint32_t(count);
  return 0;
}

int ICC_ttpS15Fixed16Array::CopyTo(ICC_ttpS15Fixed16Array& other) const {
  if (&other == this) return 0;
  // SetValues copies into other's own buffer and resets its reserved word. The signature, reserved
  // word and size are then copied over, so a read tag keeps its reserved word.
  if (other.SetValues(m_count, m_values) != 0) return 1;
  other.m_typeSignature = m_typeSignature;
  other.m_reserved = m_reserved;
  other.m_tagSize = m_tagSize;
  return 0;
}

// 'chad'.

ICC_ttpS15Fixed16Chromatic::ICC_ttpS15Fixed16Chromatic() {
  std::memcpy(m_firstWhite, kD50, sizeof m_firstWhite);
  std::memcpy(m_sourceWhite, kD50, sizeof m_sourceWhite);
  // With these defaults, ToPCS and FromPCS leave pixels unchanged until Setup succeeds.
  for (float* m : m_matrices) std::memcpy(m, kIdentity, sizeof kIdentity);
}

int ICC_ttpS15Fixed16Chromatic::Setup(const float white[3]) {
  // Only a 3x3 matrix can be prepared. Any other count fails before a member is touched.
  if (m_count != 9) return 1;
  double l[9];
  double inverse[9];
  for (int i = 0; i < 9; ++i) l[i] = m_values[i];  // row by row
  // A singular stored matrix fails here, before any member changes.
  if (InvertMatrix3x3Double(l, inverse) != 0) return 1;
  float a[9], b[9], c[9], d[9];
  for (int i = 0; i < 9; ++i) {
    a[i] = float(l[i]);
    b[i] = float(inverse[i]);
  }
  float source[4] = {white[0], white[1], white[2], 0.0f};
  // B x white gives the source white. For example, an identity tag returns the white itself, and
  // the Bradford step then becomes identity too.
  ApplyMatrix3x3(b, source, 1);
  // C adapts the source white to the connection-space white, and D is its inverse. Whites and
  // matrices are stored only after this succeeds.
  if (BradfordAdaptation(source, white, c, d) != 0) return 1;
  std::memcpy(m_sourceWhite, source, sizeof m_sourceWhite);
  std::memcpy(m_matrices[0], a, sizeof a);
  std::memcpy(m_matrices[1], b, sizeof b);
  std::memcpy(m_matrices[2], c, sizeof c);
  std::memcpy(m_matrices[3], d, sizeof d);
  return 0;
}

void ICC_ttpS15Fixed16Chromatic::ToPCS(float* pixels, int count) const {
  ApplyMatrix3x3(m_matrices[1], pixels, count);
  ApplyMatrix3x3(m_matrices[2], pixels, count);
}

void ICC_ttpS15Fixed16Chromatic::FromPCS(float* pixels, int count) const {
  ApplyMatrix3x3(m_matrices[3], pixels, count);
  ApplyMatrix3x3(m_matrices[0], pixels, count);
}

int ICC_ttpS15Fixed16Chromatic::CopyTo(ICC_ttpS15Fixed16Chromatic& other) const {
  if (&other == this) return 0;
  // The base copy brings over the values, signature and size; the whites and all four matrices
  // follow.
  if (ICC_ttpS15Fixed16Array::CopyTo(other) != 0) return 1;
  std::memcpy(other.m_firstWhite, m_firstWhite, sizeof m_firstWhite);
  std::memcpy(other.m_sourceWhite, m_sourceWhite, sizeof m_sourceWhite);
  std::memcpy(other.m_matrices, m_matrices, sizeof m_matrices);
  return 0;
}

int BradfordAdaptation(const float source[3], const float destination[3], float matrix[9], float inverse[9]) {
  static constexpr double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                                          0.0367, 0.0389, -0.0685, 1.0296};
  double bradfordInverse[9];
  if (InvertMatrix3x3Double(kBradford, bradfordInverse) != 0) return 1;
  const double s[3] = {source[0], source[1], source[2]};
  const double t[3] = {destination[0], destination[1], destination[2]};
  double coneSource[3], coneDestination[3];
  ApplyDouble(kBradford, s, coneSource);
  ApplyDouble(kBradford, t, coneDestination);
  // gain[4 * i] addresses the diagonal positions 0, 4 and 8 of the row-major matrix.
  double gain[9] = {};
  for (int i = 0; i < 3; ++i) {
    // A zero cone response would divide by zero. The function fails before writing either output.
    if (coneSource[i] == 0.0) return 1;
    gain[4 * i] = coneDestination[i] / coneSource[i];
  }
  double result[9], resultInverse[9];
  MultiplyMatrix3x3(gain, kBradford, result);
  // MultiplyMatrix3x3 works through a temporary, so result can be both input and output. This
  // yields B^-1 x gain x B.
  MultiplyMatrix3x3(bradfordInverse, result, result);
  if (InvertMatrix3x3Double(result, resultInverse) != 0) return 1;
  for (int i = 0; i < 9; ++i) {
    matrix[i] = float(result[i]);
    inverse[i] = float(resultInverse[i]);
  }
  return 0;
}
