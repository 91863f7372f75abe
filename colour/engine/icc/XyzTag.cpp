/*
 * Reads and writes the 'XYZ ' tag as a run of X, Y, Z triples held as floats. The media-white
 * subclass uses the first triple as M against a reference white R, which starts at D50. With them
 * it rescales or clips pixel buffers of four floats per pixel, changing only the first three. A
 * free function clips against D50 itself when no media white is available.
 */
#include "XyzTag.h"

#include <cstring>

#include "ColorConversion.h"
#include "ProfileSource.h"

namespace {

constexpr uint32_t kXyzSignature = 0x58595A20;  // 'XYZ '
constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};

// Pixels are four floats apart, and f sees each one in turn.
template <class Function>
void ForEachPixel(float* pixels, int count, Function f) {
  for (int i = 0; i < count; ++i, pixels += 4) f(pixels);
}

}  // namespace

ICC_ttpXYZ::~ICC_ttpXYZ() { CMS_HeapFree(m_values); }

uint32_t ICC_ttpXYZ::Read(const ICC_SourceSpan& source) {
  uint32_t reserved = 0;
  const uint64_t size = source.GetSize();
  if (PeekBigEndian32(source) != kXyzSignature || !source.ReadU32(4, &reserved)) return 0;
  // The count comes from the window size, and the exact-size test refuses any leftover bytes. A
  // 20-byte window gives one triple, while a 21-byte window also gives one but fails the test.
  const uint64_t count = (size - 8) / 12;
  if (size != 8 + 12 * count || count > kMaxCount) return 0;
  float* values = nullptr;
  if (!ReadS15Fixed16Values(source, 8, 3 * count, &values)) return 0;
  // The old values are replaced only after the new ones read in full, so a failed read keeps the
  // previous triples.
  CMS_HeapFree(m_values);
  m_values = values;
  m_count = uint32_t(count);
  m_typeSignature = kXyzSignature;
  m_reserved = reserved;
  m_tagSize = uint32_t(size);
  return m_tagSize;
}

int ICC_ttpXYZ::WriteFile(const char* path) { return WriteBytesToFile(path, nullptr, 0); }

uint8_t* ICC_ttpXYZ::Serialize(uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (m_typeSignature == 0) return nullptr;
  const uint32_t bytes = 8 + 12 * m_count;
  uint8_t* out = static_cast<uint8_t*>(CMS_HeapAllocateZeroed(bytes));
  if (out == nullptr) return nullptr;
  WriteTypeHeader(out);
  // Each of the 3 x count floats is written as a 4-byte s15Fixed16 after the 8-byte header.
  for (uint32_t i = 0; i < 3 * m_count; ++i) WriteS15Fixed16(m_values[i], out + 8 + 4 * i);
  if (size != nullptr) *size = bytes;
  return out;
}

int ICC_ttpXYZ::SetValues(uint32_t count, const float* triples) {
  // Everything is cleared first, so any failure leaves an empty object with no signature.
  CMS_HeapFree(m_values);
  m_values = nullptr;
  m_count = 0;
  m_typeSignature = 0;
  m_tagSize = 0;
  if (count > kMaxCount || (count > 0 && triples == nullptr)) return 1;
  if (count > 0) {
    m_values = static_cast<float*>(CMS_HeapAllocate(size_t(count) * 3 * sizeof(float)));
    if (m_values == nullptr) return 1;
    std::memcpy(m_values, triples, size_t(count) * 3 * sizeof(float));
  }
  m_count = count;
  m_typeSignature = kXyzSignature;
  m_reserved = 0;
  m_tagSize = 8 + 12 * count;
  return 0;
}

void ICC_ttpXYZ::GetValue(uint32_t index, float xyz[3]) const {
  if (index < m_count) {
    std::memcpy(xyz, m_values + 3 * size_t(index), 3 * sizeof(float));
    return;
  }
  xyz[0] = 63190.0f / 65536.0f;
  xyz[1] = 1.0f;
  xyz[2] = 54061.0f / 65536.0f;
}

int ICC_ttpXYZ::CopyTo(ICC_ttpXYZ& other) const {
  if (&other == this) return 0;
  // SetValues always sets the 'XYZ ' signature, so the source's signature and size are copied over
  // it afterwards. An empty source then stays empty in the copy.
  if (other.SetValues(m_count, m_values) != 0) return 1;
  other.m_typeSignature = m_typeSignature;
  other.m_reserved = m_reserved;
  other.m_tagSize = m_tagSize;
  return 0;
}

// Media white.

ICC_ttpXYZMediaWhite::ICC_ttpXYZMediaWhite() { std::memcpy(m_referenceWhite, kD50, sizeof m_referenceWhite); }

void ICC_ttpXYZMediaWhite::SetReferenceWhite(const float white[3]) {
  std::memcpy(m_referenceWhite, white, sizeof m_referenceWhite);
}

// Only the first triple of m_values matters here. With a numerator X of 0.48 and a denominator X
// of 0.96, each pixel's X is halved.
int ICC_ttpXYZMediaWhite::Scale(const float* numerator, const float* denominator, float* pixels, int count) const {
  if (m_count == 0 || denominator[0] == 0.0f || denominator[1] == 0.0f || denominator[2] == 0.0f) return 1;
  ForEachPixel(pixels, count, [numerator, denominator](float* p) {
    for (int c = 0; c < 3; ++c) p[c] = (numerator[c] / denominator[c]) * p[c];
  });
  return 0;
}

int ICC_ttpXYZMediaWhite::ToAbsolute(float* pixels, int count) const {
  return Scale(m_values, m_referenceWhite, pixels, count);
}

int ICC_ttpXYZMediaWhite::ToRelative(float* pixels, int count) const {
  return Scale(m_referenceWhite, m_values, pixels, count);
}

// The comparison uses 0.0001 of slack: with an R Y of 1.0, a Y of 0.99995 becomes exactly 1.0.
int ICC_ttpXYZMediaWhite::ClipToReferenceWhite(float* pixels, int count) const {
  const float* r = m_referenceWhite;
  if (m_count == 0 || r[0] == 0.0f || r[1] == 0.0f || r[2] == 0.0f) return 1;
  ForEachPixel(pixels, count, [r](float* p) {
    for (int c = 0; c < 3; ++c) {
      if (p[c] > r[c] - 0.0001f) p[c] = r[c];
    }
  });
  return 0;
}

void ClipToD50(float* pixels, int count) {
  // Each limit sits 0.0001 below its D50 component, and any value above it becomes that component
  // exactly. Unlike the member function, this has no failure case.
  static constexpr float kLimit[3] = {0.9641f, 0.9999f, 0.8248f};
  ForEachPixel(pixels, count, [](float* p) {
    for (int c = 0; c < 3; ++c) {
      if (p[c] > kLimit[c]) p[c] = kD50[c];
    }
  });
}
