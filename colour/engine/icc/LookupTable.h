// Sampled tables of the LUT tag types: the colour lookup table (CLUT) of
// one to four inputs and outputs, and the sets of one-dimensional curves
// around it in 'mft1'/'mft2' tags.
//
// Node strides are the products of the later inputs' grid points (the ICC
// CLUT order), so tables with unequal grid points ('mAB '/'mBA ') address
// the right samples. Table sizes are computed in 64 bits and checked against
// the source window and kMaxSamples before anything is allocated.
#pragma once

#include <cstdint>

#include "EngineObjects.h"
#include "InterpolationKernels.h"
#include "SampleVector.h"

class ICC_SourceSpan;

class ICC_subLookupTable : public ICC_HeapObject {
 public:
  // Largest table accepted (64 Mi samples, 128 MiB of 16-bit samples).
  static constexpr int64_t kMaxSamples = int64_t(1) << 26;
  static constexpr int kMaxGridPointsVariable = 200;

  ICC_subLookupTable();
  virtual ~ICC_subLookupTable();
  ICC_subLookupTable(const ICC_subLookupTable&) = delete;
  ICC_subLookupTable& operator=(const ICC_subLookupTable&) = delete;

  // A table of zeros; precision 1 selects 8-bit samples, anything else
  // 16-bit. 0 ok; 1 for counts outside 1..4, grid points outside 1..255,
  // a table above kMaxSamples, or no memory.
  int Create(int precision, int inputs, int outputs, int gridPoints);
  // The CLUT of an 'mft1'/'mft2' tag at the span's start -> bytes consumed;
  // 0 for a precision other than 1 or 2, counts above 4, no grid points,
  // samples beyond the span or kMaxSamples, or no memory.
  uint32_t ReadUniformGrid(const ICC_SourceSpan& source, int inputs, int outputs, int gridPoints, int precision);
  // The CLUT element of an 'mAB '/'mBA ' tag (16 grid bytes, precision,
  // padding, samples) -> 20 + sample bytes; 0 also for a grid byte outside
  // 1..200.
  uint32_t ReadVariableGrid(const ICC_SourceSpan& source, int inputs, int outputs);
  // Makes `other` an independent copy: 0 ok, 1 failure.
  int CopyTo(ICC_subLookupTable& other) const;
  // Releases the samples: no inputs, outputs or grid points are left.
  void Clear();
  // The m samples of one node (values clamped to the sample range by the
  // vector): 0 ok, 1 refused.
  int SetGridNode(const int32_t* nodes, const int32_t* values);
  int GetGridNode(const int32_t* nodes, int32_t* values) const;

  int GetInputCount() const { return m_inputs; }
  int GetOutputCount() const { return m_outputs; }
  // 0 for an input outside 0..15.
  int GetGridPoints(int input) const;
  int32_t GetNodeStride(int input) const;
  int32_t GetMaxValue() const { return m_maxValue; }
  // 1 (8-bit), 2 (16-bit), 0 without samples.
  int GetPrecision() const;
  int32_t GetEntryCount() const;
  // All samples in profile form (bytes, or big-endian words) -> bytes written.
  uint32_t CopyOut(uint8_t* buffer) const;

  // Derives strides, corner offsets, scales and kernels after every fill.
  void Setup();
  // In place on `count` pixels holding the inputs in sample units: 'Lab '
  // and 'Luv ' inputs interpolate n-linearly, every other space by simplex.
  // A table without usable samples leaves the pixels untouched.
  void Evaluate(uint32_t inputSpace, float* pixels, int count) const;
  // The kernel-independent yardstick of Evaluate (same results, bit for bit).
  void EvaluateReference(uint32_t inputSpace, float* pixels, int count) const;
  const ICC_ClutLayout& GetLayout() const { return m_layout; }

 private:
  void SelectPrecision(int precision);
  void Invalidate();
  int64_t NodeCount() const;

  uint8_t m_inputs = 0;
  uint8_t m_outputs = 0;
  uint8_t m_gridPoints[16] = {};
  int32_t m_strides[16] = {};
  int32_t m_maxValue = 0;
  int32_t m_cornerOffsets[16] = {};
  int32_t m_cornerCount = 0;
  float m_scales[16] = {};
  uint8_t m_cornerBits[16][4] = {};
  ICC_supUINTVector* m_active = nullptr;
  ICC_UINT8Vector m_samples8;
  ICC_UINT16Vector m_samples16;
  ICC_ClutRun m_nLinearKernel = nullptr;
  ICC_ClutRun m_simplexKernel = nullptr;
  ICC_ClutLayout m_layout;
};

class ICC_subOneDimTable : public ICC_HeapObject {
 public:
  ICC_subOneDimTable() = default;
  virtual ~ICC_subOneDimTable();
  ICC_subOneDimTable(const ICC_subOneDimTable&) = delete;
  ICC_subOneDimTable& operator=(const ICC_subOneDimTable&) = delete;

  // channels x entries samples of 1 or 2 bytes at the span's start -> bytes
  // consumed; 0 for a precision other than 1 or 2, channels outside 1..4,
  // no entries (8-bit tables: other than 256), samples beyond the span, or
  // no memory.
  uint32_t Read(const ICC_SourceSpan& source, int entries, int precision, int channels);
  // Identity curves: 256 entries for precision 1, else max(entries, 2).
  // 0 ok, 1 failure.
  int CreateIdentity(int precision, int channels, int entries);
  int CopyTo(ICC_subOneDimTable& other) const;
  // Components 0..channels-1 of each pixel through their curves, in sample units.
  void Evaluate(float* pixels, int count) const;

  int GetChannelCount() const { return m_channels; }
  int32_t GetEntriesPerChannel() const { return m_entriesPerChannel; }
  int32_t GetEntryCount() const;
  int GetPrecision() const;
  uint32_t CopyOut(uint8_t* buffer) const;

 private:
  using Evaluator = void (*)(const ICC_subOneDimTable& table, float* pixels, int count);
  static void Evaluate8(const ICC_subOneDimTable& table, float* pixels, int count);
  static void Evaluate16(const ICC_subOneDimTable& table, float* pixels, int count);
  void Invalidate();
  void Finish(int channels);

  uint8_t m_channels = 0;
  ICC_supUINTVector* m_active = nullptr;
  ICC_UINT8Vector m_samples8;
  ICC_UINT16Vector m_samples16;
  int32_t m_entriesPerChannel = 0;
  int32_t m_lastIndex = 0;
  Evaluator m_evaluator = nullptr;
};
