// The 's15Fixed16' array type 'sf32' and its use as the chromatic
// adaptation tag 'chad', with the Bradford transform that re-adapts
// connection-space values.
//
// The nine 'chad' values are read row by row, as ICC.1 lists them: the
// matrix then takes source-white XYZ to connection-space XYZ, so B x W
// (B its inverse, W the connection-space white) is the source white.
#pragma once

#include <cstdint>

#include "TagType.h"

class ICC_ttpS15Fixed16Array : public ICC_ttpBase {
 public:
  static constexpr int32_t kMaxCount = 20000;

  ICC_ttpS15Fixed16Array() = default;
  ~ICC_ttpS15Fixed16Array() override;

  // -> the window's size, or 0 for a wrong signature, a size below 8 or not
  // a multiple of 4, more than 20000 values, or no memory.
  uint32_t Read(const ICC_SourceSpan& source) override;
  // Creates the file only.
  int WriteFile(const char* path) override;
  // Null unless the tag size is 8 + 4 x count.
  uint8_t* Serialize(uint32_t* size) override;

  // Copies the values and sets the type signature 'sf32'. 0 ok; 1 out of
  // memory or a count outside 0..20000 (the array is then empty).
  int SetValues(int32_t count, const float* values);
  int CopyTo(ICC_ttpS15Fixed16Array& other) const;
  int32_t GetCount() const { return m_count; }
  const float* GetValues() const { return m_values; }

 protected:
  float* m_values = nullptr;
  int32_t m_count = 0;
};

class ICC_ttpS15Fixed16Chromatic : public ICC_ttpS15Fixed16Array {
 public:
  ICC_ttpS15Fixed16Chromatic();

  // Prepares the matrices for the connection-space white W. 0 ok; 1 when
  // the tag does not hold exactly nine values or a matrix is singular.
  int Setup(const float white[3]);
  // After a conversion into the connection space: B, then C (XYZ pixels).
  void ToPCS(float* pixels, int count) const;
  // Before a conversion out of it: D, then A.
  void FromPCS(float* pixels, int count) const;
  // Values, whites and matrices. 0 ok, 1 out of memory.
  int CopyTo(ICC_ttpS15Fixed16Chromatic& other) const;

  const float* GetSourceWhite() const { return m_sourceWhite; }
  // 0 = A (the stored matrix), 1 = B, 2 = C, 3 = D; row by row.
  const float* GetMatrix(int which) const { return m_matrices[which & 3]; }

 private:
  float m_firstWhite[3];
  float m_sourceWhite[3];
  float m_matrices[4][9];
};

// The Bradford transform from source white S to destination white T, in
// double precision, and its inverse, as f32 matrices (row by row). 0 ok;
// 1 when a white gives a zero cone response or a matrix is singular.
int BradfordAdaptation(const float source[3], const float destination[3], float matrix[9], float inverse[9]);
