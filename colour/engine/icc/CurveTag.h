// Tone curves: 'curv' (a sampled table or one gamma) and 'para' (parametric
// functions 0-4), evaluated forward and inverted on one channel of a pixel
// buffer at a time, and the holder that reads whichever a tag carries.
//
// NOTE: powers of negative values are undefined (NaN) for non-integer
// exponents; such bases, and NaN, are taken as 0 before the power.
#pragma once

#include <cstdint>

#include "SampleVector.h"
#include "TagType.h"

class ICC_ttpCurveBase : public ICC_ttpBase {
 public:
  // In place on `count` values, each `stride` floats after the previous one.
  // 0 ok; 1 for an unsupported function type (values untouched).
  virtual int Evaluate(float* values, int count, int stride) = 0;
  virtual int EvaluateInverse(float* values, int count, int stride) = 0;
};

class ICC_ttpCurve : public ICC_ttpCurveBase {
 public:
  static constexpr uint32_t kMaxEntries = 20000;

  ICC_ttpCurve() = default;
  ~ICC_ttpCurve() override;

  uint32_t Read(const ICC_SourceSpan& source) override;
  int WriteFile(const char* path) override;
  uint8_t* Serialize(uint32_t* size) override;
  int Evaluate(float* values, int count, int stride) override;
  int EvaluateInverse(float* values, int count, int stride) override;

  // Entries from the vector ('curv', gamma = entry / 256 for one entry).
  // 0 ok; 1 out of memory (count and gamma 0).
  int SetFromVector(const ICC_UINT16Vector& vector);
  // 0 ok; 1 out of memory (other: count 0, gamma 0, no signature).
  int CopyTo(ICC_ttpCurve& other) const;

  uint32_t GetEntryCount() const { return m_count; }
  const uint16_t* GetEntries() const { return m_entries; }
  float GetGamma() const { return m_gamma; }

  // The inverse by the plain nearest-entry scan, whatever the table's shape.
  // EvaluateInverse gives identical results faster on monotone tables.
  void EvaluateInverseByScan(float* values, int count, int stride) const;

 private:
  enum class Shape : uint8_t { kOther, kRising, kFalling };
  int SetEntries(const uint16_t* entries, uint32_t count, bool bigEndian);
  void Clear();
  float InverseOne(float y, bool search) const;

  uint32_t m_count = 0;
  uint16_t* m_entries = nullptr;
  float m_gamma = 0.0f;
  Shape m_innerShape = Shape::kOther;  // of entries 1..n-2, for the inverse search
};

class ICC_ttpParaCurve : public ICC_ttpCurveBase {
 public:
  static constexpr uint16_t kEmptyType = 255;

  ICC_ttpParaCurve() = default;
  ~ICC_ttpParaCurve() override;

  uint32_t Read(const ICC_SourceSpan& source) override;
  // Creates the file empty: 'para' curves are not written.
  int WriteFile(const char* path) override;
  // Not supported: null.
  uint8_t* Serialize(uint32_t* size) override;
  int Evaluate(float* values, int count, int stride) override;
  int EvaluateInverse(float* values, int count, int stride) override;
  int CopyTo(ICC_ttpParaCurve& other) const;

  uint16_t GetFunctionType() const { return m_functionType; }
  int32_t GetParameterCount() const { return m_parameterCount; }
  // Parameters in the order g, a, b, c, d, e, f.
  const float* GetParameters() const { return m_parameters; }

 private:
  uint16_t m_functionType = kEmptyType;
  int32_t m_parameterCount = 0;
  float m_parameters[7] = {};
};

class ICC_supCurve : public ICC_HeapObject {
 public:
  ICC_supCurve() = default;
  virtual ~ICC_supCurve();
  ICC_supCurve(const ICC_supCurve&) = delete;
  ICC_supCurve& operator=(const ICC_supCurve&) = delete;

  // Reads a 'curv' or 'para' tag, replacing what was held -> bytes consumed,
  // 0 for another type or a tag that fails to read (the holder is then empty).
  uint32_t Read(const ICC_SourceSpan& source);
  // Holds a new 'curv' from the vector: 0 ok; 1 failure (empty holder).
  int SetCurveData(const ICC_UINT16Vector& vector);
  // Empties `other`, then gives it a copy of this curve. 0 ok (also for an
  // empty holder); 1 failure (other left empty).
  int CopyTo(ICC_supCurve& other) const;
  // The held curve's operation; 1 when the holder is empty.
  int Evaluate(float* values, int count, int stride);
  int EvaluateInverse(float* values, int count, int stride);

  // The held curve's type signature, 0 when empty.
  uint32_t GetHeldTypeSignature() const;
  ICC_ttpCurveBase* GetActiveCurve() const { return m_active; }
  ICC_ttpCurve* GetCurve() const { return m_curve; }
  ICC_ttpParaCurve* GetParaCurve() const { return m_paraCurve; }
  void Clear();

 private:
  ICC_ttpCurveBase* m_active = nullptr;
  ICC_ttpCurve* m_curve = nullptr;
  ICC_ttpParaCurve* m_paraCurve = nullptr;
};
