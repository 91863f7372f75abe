// The 'XYZ ' tag type (colorants, white points) and the media white with
// the scaling between relative and absolute colorimetry.
#pragma once

#include <cstdint>

#include "TagType.h"

class ICC_ttpXYZ : public ICC_ttpBase {
 public:
  static constexpr uint32_t kMaxCount = 20000;

  ICC_ttpXYZ() = default;
  ~ICC_ttpXYZ() override;

  // -> 8 + 12 x count, or 0 unless the window is exactly 8 + 12 x count
  // bytes with count <= 20000 (or memory runs out).
  uint32_t Read(const ICC_SourceSpan& source) override;
  // Creates the file only (XYZ tags are not written to files on their own).
  int WriteFile(const char* path) override;
  // 8 + 12 x count bytes; null for an empty object (no type signature).
  uint8_t* Serialize(uint32_t* size) override;

  // Copies `count` triples and sets the type signature. 0 ok; 1 out of
  // memory (count then 0) or a count above 20000.
  int SetValues(uint32_t count, const float* triples);
  // The triple at index; beyond the count the D50 white in s15Fixed16
  // precision (63190 / 65536, 1.0, 54061 / 65536).
  void GetValue(uint32_t index, float xyz[3]) const;
  uint32_t GetCount() const { return m_count; }
  int CopyTo(ICC_ttpXYZ& other) const;

 protected:
  uint32_t m_count = 0;
  float* m_values = nullptr;  // m_count triples
};

// 'wtpt': the media white M (the first triple) against the reference white
// R (the connection space's white, D50 after construction).
class ICC_ttpXYZMediaWhite : public ICC_ttpXYZ {
 public:
  ICC_ttpXYZMediaWhite();

  void SetReferenceWhite(const float white[3]);
  const float* GetReferenceWhite() const { return m_referenceWhite; }

  // Relative -> absolute colorimetry: each of X, Y, Z times M / R.
  // 1 (pixels unchanged) without a triple or with a zero component of R.
  int ToAbsolute(float* pixels, int count) const;
  // Absolute -> relative: times R / M; 1 without a triple or a zero in M.
  int ToRelative(float* pixels, int count) const;
  // Each component above R - 0.0001 becomes R's; 1 as for ToAbsolute.
  int ClipToReferenceWhite(float* pixels, int count) const;

 private:
  // Each of X, Y, Z times numerator / denominator; 1 (pixels unchanged)
  // without a media white triple or with a zero in the denominator.
  int Scale(const float* numerator, const float* denominator, float* pixels, int count) const;

  float m_referenceWhite[3];
};

// The same clipping against D50 for a profile without a media white.
void ClipToD50(float* pixels, int count);
