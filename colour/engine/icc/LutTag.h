// LUT tag types: the version 2 'mft1'/'mft2' tables (matrix, input curves,
// CLUT, output curves; read, written, created and filled node by node) and
// the version 4 'mAB '/'mBA ' pipelines (curve sets, matrix with offsets,
// CLUT; read and converted only), and the holder of either.
//
// Conversions work in place on four-f32 pixels. Connection-space values are
// brought into table units with the encoding of the tag's version: Lab v2
// (L x 652.8, a/b x 256) for 'mft1'/'mft2', Lab v4 (L x 655.35, a/b x 257)
// for 'mAB '/'mBA ', and XYZ as u1Fixed15 in both (in 'mAB '/'mBA ' the
// code over 65535, so 0 .. 1 + 32767/32768 maps onto 0 .. 1, as ICC.1
// defines). Device values are clamped to 0 .. 1 before any table.
#pragma once

#include <cstdint>

#include "CurveTag.h"
#include "IccSignature.h"
#include "LookupTable.h"
#include "TagType.h"

class ICC_ttpLutBase : public ICC_ttpBase {
 public:
  ICC_ttpLutBase();
  ~ICC_ttpLutBase() override;

  // Does nothing: LUT tags are not written to files on their own. 0.
  int WriteFile(const char* path) override;
  virtual void Convert(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace) = 0;
  // Maps the connection-space white straight to the device white, when
  // inputSpace is 'Lab ' or 'XYZ ' and outputSpace 'CMY ', 'CMYK' or 'RGB ':
  // pixels inside the white window become (0,0,0,0), or (1,1,1,0) for RGB;
  // every other pixel is converted.
  virtual void ConvertWithWhiteMapping(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace);

  int GetInputCount() const { return m_inputs; }
  int GetOutputCount() const { return m_outputs; }
  // 1 ('mft1'), 2 ('mft2'), 0 ('mAB '/'mBA ').
  int GetPrecision() const { return m_precision; }
  // Grid points of input 0 of the CLUT, 0 without one.
  int GetGridPoints() const { return m_clut.GetGridPoints(0); }
  bool HasMatrix() const { return m_matrix[0] != -1.0f; }
  const float* GetMatrix() const { return m_matrix; }         // 3 x 3, row by row
  const float* GetMatrixOffsets() const { return m_offsets; }  // one per row
  const ICC_subLookupTable& GetClut() const { return m_clut; }

 protected:
  // out_r = m_r0 X + m_r1 Y + m_r2 Z + offset_r on components 0..2.
  void ApplyMatrixStep(float* pixels, int count, bool withOffsets) const;

  uint8_t m_inputs = 0;
  uint8_t m_outputs = 0;
  float m_matrix[9];
  float m_offsets[3];
  ICC_subLookupTable m_clut;
  int32_t m_precision = 0;
};

class ICC_ttpLut8_16 : public ICC_ttpLutBase {
 public:
  static constexpr uint32_t kMaxCurveEntries = 20000;
  static constexpr int kMaxGridPoints = 200;

  ICC_ttpLut8_16() = default;
  ~ICC_ttpLut8_16() override;

  // -> the tag's bytes, or 0 (wrong signature, a count above its limit, a
  // table not wholly inside the window, no memory).
  uint32_t Read(const ICC_SourceSpan& source) override;
  // The tag's bytes; null when empty or out of memory.
  uint8_t* Serialize(uint32_t* size) override;
  void Convert(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace) override;

  // 'mft1' for type 1, else 'mft2': identity matrix and curves (256-entry
  // ramps for 8 bits, 2-entry ramps for 16 bits) and a CLUT of zeros.
  // 0 ok, 1 failure.
  int Create(int type, int inputs, int outputs, int gridPoints);
  // 0 ok, 1 failure (other then holds nothing usable).
  int CopyTo(ICC_ttpLut8_16& other) const;
  int SetGridNode(const int32_t* nodes, const int32_t* values) { return m_clut.SetGridNode(nodes, values); }
  int GetGridNode(const int32_t* nodes, int32_t* values) const { return m_clut.GetGridNode(nodes, values); }

  const ICC_subOneDimTable& GetInputCurves() const { return m_inputCurves; }
  const ICC_subOneDimTable& GetOutputCurves() const { return m_outputCurves; }

 private:
  void Clear();
  uint32_t HeaderBytes() const { return m_precision == kIccPrecision8 ? 48 : 52; }

  ICC_subOneDimTable m_inputCurves;
  ICC_subOneDimTable m_outputCurves;
};

class ICC_ttpLutAtoB_BtoA : public ICC_ttpLutBase {
 public:
  static constexpr int kCurveSlots = 16;

  ICC_ttpLutAtoB_BtoA() = default;
  ~ICC_ttpLutAtoB_BtoA() override;

  // -> 32 + the curve bytes (each rounded up to four) + 48 for a matrix +
  // the CLUT's bytes, or 0 for a wrong signature, counts above 4, a matrix
  // or CLUT not wholly inside the window, or a CLUT that cannot be read. A
  // curve that cannot be read stays empty and counts 0 bytes.
  uint32_t Read(const ICC_SourceSpan& source) override;
  // Not written: null.
  uint8_t* Serialize(uint32_t* size) override;
  void Convert(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace) override;

  bool IsAToB() const { return m_pipeline == Pipeline::kAToB; }
  // Curve set 'A', 'M' or 'B'; null for another letter or index.
  const ICC_supCurve* GetCurve(char set, int index) const;

 private:
  enum class Pipeline : uint8_t { kNone, kAToB, kBToA };
  void Clear();
  ICC_supCurve* CurveSet(char set);
  // Reads `count` consecutive curves at `offset` -> bytes counted.
  uint64_t ReadCurveSet(const ICC_SourceSpan& source, uint32_t offset, int count, ICC_supCurve* curves);
  void ApplyCurves(ICC_supCurve* curves, int count, float* pixels, int pixelCount);
  void ApplyClut(uint32_t inputSpace, float* pixels, int count);

  Pipeline m_pipeline = Pipeline::kNone;
  ICC_supCurve m_aCurves[kCurveSlots];
  ICC_supCurve m_mCurves[kCurveSlots];
  ICC_supCurve m_bCurves[kCurveSlots];
};

class ICC_supLut : public ICC_HeapObject {
 public:
  ICC_supLut() = default;
  virtual ~ICC_supLut();
  ICC_supLut(const ICC_supLut&) = delete;
  ICC_supLut& operator=(const ICC_supLut&) = delete;

  // Reads an 'mft1'/'mft2'/'mAB '/'mBA ' tag, replacing what was held ->
  // the tag's result; 0 for another type or a failed read (then empty).
  uint32_t Read(const ICC_SourceSpan& source);
  // Forward to the held tag: 0; 1 (pixels untouched) when empty.
  int Convert(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace);
  int ConvertWithWhiteMapping(uint32_t inputSpace, float* pixels, int count, uint32_t outputSpace);
  // The held tag's bytes; null when empty or for 'mAB '/'mBA '.
  uint8_t* Serialize(uint32_t* size) const;
  // Type signature of the held tag, 0 when empty.
  uint32_t GetHeldTypeSignature() const;
  int GetInputCount() const;   // 0 when empty
  int GetOutputCount() const;  // 0 when empty
  int GetPrecision() const;    // 0 when empty
  int GetGridPoints() const;   // 0 when empty
  // Holds a new ICC_ttpLut8_16 from ICC_ttpLut8_16::Create: 0 ok; 1 failure
  // (then empty).
  int CreateLut(int type, int inputs, int outputs, int gridPoints);
  // One node of the held 'mft1'/'mft2' CLUT: 0 ok, 1 when there is none or
  // the node is outside the grid.
  int SetGridNode(const int32_t* nodes, const int32_t* values);
  int GetGridNode(const int32_t* nodes, int32_t* values) const;
  // Empties `other`, then copies a held 'mft1'/'mft2' tag into it. 0 ok (an
  // empty holder gives an empty copy). 1 when the copy fails and for a held
  // 'mAB '/'mBA ' tag, which is not copied: other is then empty.
  int CopyTo(ICC_supLut& other) const;
  void Clear();

  ICC_ttpLutBase* GetActiveTag() const { return m_active; }
  ICC_ttpLut8_16* GetLut8_16() const { return m_lut8_16; }
  ICC_ttpLutAtoB_BtoA* GetLutAtoB() const { return m_lutAtoB; }

 private:
  ICC_ttpLutBase* m_active = nullptr;
  ICC_ttpLut8_16* m_lut8_16 = nullptr;
  ICC_ttpLutAtoB_BtoA* m_lutAtoB = nullptr;
};
