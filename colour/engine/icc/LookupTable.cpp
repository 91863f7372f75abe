#include "LookupTable.h"

#include <cstring>

#include "IccSignature.h"
#include "ProfileSource.h"

namespace {

constexpr uint64_t kVariableGridHeader = 20;

}  // namespace

// CLUT.

ICC_subLookupTable::ICC_subLookupTable() = default;

ICC_subLookupTable::~ICC_subLookupTable() = default;

void ICC_subLookupTable::Invalidate() {
  m_nLinearKernel = nullptr;
  m_simplexKernel = nullptr;
  m_layout = ICC_ClutLayout();
}

void ICC_subLookupTable::SelectPrecision(int precision) {
  if (m_active != nullptr) m_active->Resize(0);
  if (precision == kIccPrecision8) {
    m_maxValue = 255;
    m_active = &m_samples8;
  } else {
    m_maxValue = 65535;
    m_active = &m_samples16;
  }
}

int64_t ICC_subLookupTable::NodeCount() const {
  int64_t nodes = 1;
  for (int i = 0; i < m_inputs; ++i) {
    nodes *= m_gridPoints[i];
    if (nodes > kMaxSamples) return kMaxSamples + 1;  // no overflow on the way
  }
  return nodes;
}

void ICC_subLookupTable::Clear() {
  Invalidate();
  if (m_active != nullptr) m_active->Resize(0);
  m_active = nullptr;
  m_inputs = 0;
  m_outputs = 0;
  m_maxValue = 0;
  std::memset(m_gridPoints, 0, sizeof m_gridPoints);
}

int ICC_subLookupTable::Create(int precision, int inputs, int outputs, int gridPoints) {
  Invalidate();
  if (inputs < 1 || inputs > 4 || outputs < 1 || outputs > 4 || gridPoints < 1 || gridPoints > 255) return 1;
  SelectPrecision(precision == kIccPrecision8 ? kIccPrecision8 : kIccPrecision16);
  m_inputs = uint8_t(inputs);
  m_outputs = uint8_t(outputs);
  std::memset(m_gridPoints, 0, sizeof m_gridPoints);
  for (int i = 0; i < inputs; ++i) m_gridPoints[i] = uint8_t(gridPoints);
  const int64_t samples = NodeCount() * outputs;
  if (samples > kMaxSamples || m_active->Resize(int32_t(samples)) != 0) return 1;
  for (int32_t i = 0; i < int32_t(samples); ++i) m_active->SetAt(i, 0);
  Setup();
  return 0;
}

uint32_t ICC_subLookupTable::ReadUniformGrid(const ICC_SourceSpan& source, int inputs, int outputs,
                                             int gridPoints, int precision) {
  Invalidate();
  if (precision != kIccPrecision8 && precision != kIccPrecision16) return 0;
  SelectPrecision(precision);
  if (inputs < 0 || inputs > 4 || outputs < 0 || outputs > 4) return 0;
  m_inputs = uint8_t(inputs);
  m_outputs = uint8_t(outputs);
  // Without grid points a table has no samples to interpolate.
  if (gridPoints > 255 || (inputs > 0 && gridPoints < 1)) return 0;
  std::memset(m_gridPoints, 0, sizeof m_gridPoints);
  for (int i = 0; i < inputs; ++i) m_gridPoints[i] = uint8_t(gridPoints);
  const int64_t samples = NodeCount() * outputs;
  const uint64_t bytes = uint64_t(samples) * uint64_t(precision);
  if (samples > kMaxSamples || !source.Contains(0, bytes)) return 0;
  if (m_active->Resize(int32_t(samples)) != 0) return 0;
  if (bytes > 0 && m_active->Read(source, uint32_t(bytes)) != bytes) return 0;
  m_active->SwapBytes();
  Setup();
  return uint32_t(bytes);
}

uint32_t ICC_subLookupTable::ReadVariableGrid(const ICC_SourceSpan& source, int inputs, int outputs) {
  Invalidate();
  uint8_t header[kVariableGridHeader];
  if (!source.Read(0, header, sizeof header)) return 0;
  std::memcpy(m_gridPoints, header, 16);
  const int precision = header[16];
  if (precision != kIccPrecision8 && precision != kIccPrecision16) return 0;
  SelectPrecision(precision);
  if (inputs < 0 || inputs > 4 || outputs < 0 || outputs > 4) return 0;
  m_inputs = uint8_t(inputs);
  m_outputs = uint8_t(outputs);
  for (int i = 0; i < 16; ++i) {
    if (i >= inputs) {
      m_gridPoints[i] = 0;
    } else if (m_gridPoints[i] < 1 || m_gridPoints[i] > kMaxGridPointsVariable) {
      return 0;
    }
  }
  const int64_t samples = NodeCount() * outputs;
  const uint64_t bytes = uint64_t(samples) * uint64_t(precision);
  if (samples > kMaxSamples || !source.Contains(kVariableGridHeader, bytes)) return 0;
  if (m_active->Resize(int32_t(samples)) != 0) return 0;
  if (bytes > 0 && m_active->Read(source.From(kVariableGridHeader), uint32_t(bytes)) != bytes) return 0;
  m_active->SwapBytes();
  Setup();
  return uint32_t(kVariableGridHeader + bytes);
}

int ICC_subLookupTable::CopyTo(ICC_subLookupTable& other) const {
  if (&other == this) return 0;
  if (m_active == nullptr) return 1;
  other.Invalidate();
  int copied = 1;
  if (m_active->GetElementSize() == 1) {
    copied = m_samples8.CopyTo(other.m_samples8);
    other.m_active = copied == 0 ? static_cast<ICC_supUINTVector*>(&other.m_samples8) : nullptr;
  } else if (m_active->GetElementSize() == 2) {
    copied = m_samples16.CopyTo(other.m_samples16);
    other.m_active = copied == 0 ? static_cast<ICC_supUINTVector*>(&other.m_samples16) : nullptr;
  }
  if (copied != 0) return 1;
  other.m_inputs = m_inputs;
  other.m_outputs = m_outputs;
  other.m_maxValue = m_maxValue;
  other.m_cornerCount = m_cornerCount;
  std::memcpy(other.m_gridPoints, m_gridPoints, sizeof m_gridPoints);
  std::memcpy(other.m_strides, m_strides, sizeof m_strides);
  std::memcpy(other.m_cornerOffsets, m_cornerOffsets, sizeof m_cornerOffsets);
  std::memcpy(other.m_scales, m_scales, sizeof m_scales);
  std::memcpy(other.m_cornerBits, m_cornerBits, sizeof m_cornerBits);
  other.Setup();
  return 0;
}

int ICC_subLookupTable::SetGridNode(const int32_t* nodes, const int32_t* values) {
  if (m_active == nullptr || nodes == nullptr || values == nullptr) return 1;
  int64_t base = 0;
  for (int i = 0; i < m_inputs; ++i) base += int64_t(nodes[i]) * m_strides[i];
  if (base < 0 || (base + 1) * m_outputs > m_active->GetSize()) return 1;
  for (int o = 0; o < m_outputs; ++o) m_active->SetAt(int32_t(base * m_outputs + o), values[o]);
  return 0;
}

int ICC_subLookupTable::GetGridNode(const int32_t* nodes, int32_t* values) const {
  if (m_active == nullptr || nodes == nullptr || values == nullptr) return 1;
  int64_t base = 0;
  for (int i = 0; i < m_inputs; ++i) base += int64_t(nodes[i]) * m_strides[i];
  if (base < 0 || (base + 1) * m_outputs > m_active->GetSize()) return 1;
  for (int o = 0; o < m_outputs; ++o) values[o] = m_active->GetAt(int32_t(base * m_outputs + o));
  return 0;
}

int ICC_subLookupTable::GetGridPoints(int input) const {
  return (input >= 0 && input < 16) ? m_gridPoints[input] : 0;
}

int32_t ICC_subLookupTable::GetNodeStride(int input) const {
  return (input >= 0 && input < 16) ? m_strides[input] : 0;
}

int ICC_subLookupTable::GetPrecision() const {
  if (m_active == nullptr) return 0;
  return m_active->GetElementSize();
}

int32_t ICC_subLookupTable::GetEntryCount() const { return m_active != nullptr ? m_active->GetSize() : 0; }

uint32_t ICC_subLookupTable::CopyOut(uint8_t* buffer) const {
  return m_active != nullptr ? m_active->CopyOut(buffer) : 0;
}

void ICC_subLookupTable::Setup() {
  Invalidate();
  const int n = m_inputs;
  const int m = m_outputs;
  if (n > 4) return;
  m_cornerCount = 1 << n;
  std::memset(m_cornerBits, 0, sizeof m_cornerBits);
  std::memset(m_strides, 0, sizeof m_strides);
  std::memset(m_cornerOffsets, 0, sizeof m_cornerOffsets);
  std::memset(m_scales, 0, sizeof m_scales);
  for (int j = 0; j < m_cornerCount; ++j)
    for (int i = 0; i < n; ++i) m_cornerBits[j][i] = uint8_t((j >> i) & 1);
  int64_t stride = 1;
  for (int i = n - 1; i >= 0; --i) {
    m_strides[i] = int32_t(stride);
    stride *= m_gridPoints[i] > 0 ? m_gridPoints[i] : 1;
    if (stride > kMaxSamples) return;
  }
  for (int j = 0; j < m_cornerCount; ++j) {
    int64_t offset = 0;
    for (int i = 0; i < n; ++i) {
      // On a one-point axis the upper node is node 0 itself.
      if (m_cornerBits[j][i] != 0 && m_gridPoints[i] > 1) offset += m_strides[i];
    }
    m_cornerOffsets[j] = int32_t(offset * m);
  }
  for (int i = 0; i < n; ++i) m_scales[i] = float(m_gridPoints[i] - 1) / float(m_maxValue);

  // Kernels only for a table whose samples cover every node.
  if (m_active == nullptr || n < 1 || m < 1 || m > 4 || NodeCount() * m != m_active->GetSize()) return;
  const int bits = m_active->GetElementSize() == 1 ? 8 : 16;
  m_layout.samples = bits == 8 ? static_cast<const void*>(m_samples8.GetData())
                               : static_cast<const void*>(m_samples16.GetData());
  if (m_layout.samples == nullptr) return;
  m_layout.sampleCount = m_active->GetSize();
  m_layout.inputs = n;
  m_layout.outputs = m;
  m_layout.sampleBits = bits;
  for (int i = 0; i < n; ++i) {
    m_layout.grid[i] = m_gridPoints[i];
    m_layout.strides[i] = m_strides[i];
    m_layout.scales[i] = m_scales[i];
  }
  for (int j = 0; j < 16; ++j) m_layout.cornerOffsets[j] = m_cornerOffsets[j];
  m_nLinearKernel = ICC_SelectClutRun(ICC_InterpolationKind::kNLinear, n, m, bits);
  m_simplexKernel = ICC_SelectClutRun(ICC_InterpolationKind::kSimplex, n, m, bits);
}

namespace {

bool IsNLinearSpace(uint32_t inputSpace) { return inputSpace == kIccSigLab || inputSpace == kIccSigLuv; }

}  // namespace

void ICC_subLookupTable::Evaluate(uint32_t inputSpace, float* pixels, int count) const {
  const ICC_ClutRun run = IsNLinearSpace(inputSpace) ? m_nLinearKernel : m_simplexKernel;
  if (run != nullptr && count > 0) run(m_layout, pixels, count);
}

void ICC_subLookupTable::EvaluateReference(uint32_t inputSpace, float* pixels, int count) const {
  if (m_simplexKernel == nullptr || count <= 0) return;
  ICC_ReferenceClutRun(IsNLinearSpace(inputSpace) ? ICC_InterpolationKind::kNLinear : ICC_InterpolationKind::kSimplex,
                       m_layout, pixels, count);
}

// One-dimensional curves.

ICC_subOneDimTable::~ICC_subOneDimTable() = default;

void ICC_subOneDimTable::Invalidate() {
  m_evaluator = nullptr;
  m_entriesPerChannel = 0;
  m_lastIndex = 0;
}

void ICC_subOneDimTable::Finish(int channels) {
  m_channels = uint8_t(channels);
  m_entriesPerChannel = m_active->GetSize() / channels;
  m_lastIndex = m_entriesPerChannel - 1;
  m_evaluator = m_active->GetElementSize() == 1 ? &Evaluate8 : &Evaluate16;
}

uint32_t ICC_subOneDimTable::Read(const ICC_SourceSpan& source, int entries, int precision, int channels) {
  Invalidate();
  if (precision == kIccPrecision8) {
    m_active = &m_samples8;
    if (entries != 256) return 0;  // the 8-bit evaluator reads 256 entries per curve
  } else if (precision == kIccPrecision16) {
    m_active = &m_samples16;
  } else {
    return 0;
  }
  if (channels < 1 || channels > 4 || entries < 1) return 0;
  const int64_t samples = int64_t(channels) * entries;
  const uint64_t bytes = uint64_t(samples) * uint64_t(precision);
  if (!source.Contains(0, bytes) || m_active->Resize(int32_t(samples)) != 0) return 0;
  if (m_active->Read(source, uint32_t(bytes)) != bytes) return 0;
  m_active->SwapBytes();
  Finish(channels);
  return uint32_t(bytes);
}

int ICC_subOneDimTable::CreateIdentity(int precision, int channels, int entries) {
  Invalidate();
  if (channels < 1 || channels > 4) return 1;
  if (precision == kIccPrecision8) {
    m_active = &m_samples8;
    entries = 256;
  } else {
    m_active = &m_samples16;
    if (entries < 2) entries = 2;
    if (entries > 65536) return 1;
  }
  const int32_t samples = int32_t(channels) * entries;
  if (m_active->Resize(samples) != 0) return 1;
  const int32_t top = precision == kIccPrecision8 ? 255 : 65535;
  for (int32_t i = 0; i < samples; ++i) {
    m_active->SetAt(i, int32_t(int64_t(top) * (i % entries) / (entries - 1)));
  }
  Finish(channels);
  return 0;
}

int ICC_subOneDimTable::CopyTo(ICC_subOneDimTable& other) const {
  if (&other == this) return 0;
  other.Invalidate();
  if (m_active == nullptr || m_channels == 0) return 1;
  int copied = 1;
  if (m_active->GetElementSize() == 1) {
    copied = m_samples8.CopyTo(other.m_samples8);
    other.m_active = &other.m_samples8;
  } else {
    copied = m_samples16.CopyTo(other.m_samples16);
    other.m_active = &other.m_samples16;
  }
  if (copied != 0) {
    other.m_active = nullptr;
    return 1;
  }
  other.Finish(m_channels);
  return 0;
}

void ICC_subOneDimTable::Evaluate(float* pixels, int count) const {
  if (m_evaluator != nullptr) m_evaluator(*this, pixels, count);
}

int32_t ICC_subOneDimTable::GetEntryCount() const { return m_active != nullptr ? m_active->GetSize() : 0; }

int ICC_subOneDimTable::GetPrecision() const { return m_active != nullptr ? m_active->GetElementSize() : 0; }

uint32_t ICC_subOneDimTable::CopyOut(uint8_t* buffer) const {
  return m_active != nullptr ? m_active->CopyOut(buffer) : 0;
}

void ICC_subOneDimTable::Evaluate8(const ICC_subOneDimTable& table, float* pixels, int count) {
  const uint8_t* entries = table.m_samples8.GetData();
  const int channels = table.m_channels;
  for (int p = 0; p < count; ++p, pixels += 4) {
    for (int c = 0; c < channels; ++c) {
      const uint8_t* curve = entries + c * 256;
      const float x = pixels[c];
      if (x >= 255.0f) {
        pixels[c] = curve[255];
      } else if (!(x > 0.0f)) {
        pixels[c] = curve[0];
      } else {
        const int i = int(x);
        const float f = x - float(i);
        pixels[c] = float(curve[i + 1]) * f + float(curve[i]) * (1.0f - f);
      }
    }
  }
}

void ICC_subOneDimTable::Evaluate16(const ICC_subOneDimTable& table, float* pixels, int count) {
  const uint16_t* entries = table.m_samples16.GetData();
  const int channels = table.m_channels;
  const int32_t perChannel = table.m_entriesPerChannel;
  const int32_t last = table.m_lastIndex;
  const float toPosition = float(perChannel - 1) / 65535.0f;
  for (int p = 0; p < count; ++p, pixels += 4) {
    for (int k = 0; k < 4; ++k) pixels[k] *= toPosition;
    for (int c = 0; c < channels; ++c) {
      const uint16_t* curve = entries + c * perChannel;
      const float x = pixels[c];
      if (x >= float(last)) {
        pixels[c] = curve[last];
      } else if (!(x > 0.0f)) {
        pixels[c] = curve[0];
      } else {
        const int i = int(x);
        pixels[c] = float(int(curve[i + 1]) - int(curve[i])) * (x - float(i)) + float(curve[i]);
      }
    }
  }
}
