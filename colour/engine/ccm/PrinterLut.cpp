/*
 * Evaluates the printer colour table. CMS_CCM_LUT owns the shape arrays and points at an external
 * byte table of nodes. CMS_CCM_LUT_OPT adds one float axis per input to place each input value in
 * a cell, and the Cube and Tetra classes weight that cell's corners for trilinear or tetrahedral
 * interpolation. Calls must run in the order AllocateLut, BindData, SetAxis per input, then
 * EvaluateBytes or EvaluateFloats. CMS_CCM_PrintProfMg creates one table that its CMY and CMYK
 * print profiles share; their BindTable attaches the engine's nodes and axes, LabToInks evaluates
 * them, and ApplySpecialColour overrides inks for the special-colour codes.
 */
#include "PrinterLut.h"

#include <cmath>
#include <cstring>
#include <new>

#include "ColourMaths.h"

namespace ktrv::colourengine {

namespace {

constexpr int kMaxLutInputs = 8;
constexpr int kMaxLutOutputs = 16;
// Each axis must have between 2 and 65535 points.
constexpr uint32_t kMaxLutPoints = 65535;

template <class T>
T* AllocateArray(int count) {
  // The memory is zeroed, so axis pointers that were never filled read as null when
  // FreeInputArrays runs.
  return static_cast<T*>(CMS_HeapAllocateZeroed(sizeof(T) * size_t(count)));
}

// Limits an ink to 0..255; NaN fails the comparison and gives 0.
float ClampInk(double s) {
  if (!(s > 0.0)) return 0.0f;  // also NaN
  return s >= 255.0 ? 255.0f : float(s);
}

}  // namespace

// ---- CMS_CCM_LUT ------------------------------------------------------------------

CMS_CCM_LUT::~CMS_CCM_LUT() { FreeLut(); }

int CMS_CCM_LUT::AllocateLut(int maxInputs, int maxOutputs, const uint32_t* sizes) {
  FreeLut();
  if (maxInputs < 1 || maxInputs > kMaxLutInputs || maxOutputs < 1 || maxOutputs > kMaxLutOutputs ||
      sizes == nullptr) {
    return 1;
  }
  // The entry count is the output count times the size of each axis, checked after each factor so
  // it never passes INT32_MAX. For example, 17 × 17 × 17 with 4 outputs gives 19,652.
  uint64_t entries = uint64_t(maxOutputs);
  for (int i = 0; i < maxInputs; ++i) {
    if (sizes[i] < 2 || sizes[i] > kMaxLutPoints) return 1;
    entries *= sizes[i];
    if (entries > INT32_MAX) return 1;
  }
  m_maxInputs = uint8_t(maxInputs);
  m_maxOutputs = uint8_t(maxOutputs);
  // The shape arrays have one slot more than there are inputs. The last slot holds the output
  // count in m_sizes, and the output dimension's size and stride in the other two.
  m_sizes = AllocateArray<uint32_t>(maxInputs + 1);
  m_boundSizes = AllocateArray<int32_t>(maxInputs + 1);
  m_strides = AllocateArray<int32_t>(maxInputs + 1);
  m_cells = AllocateArray<uint32_t>(maxInputs);
  m_fractions = AllocateArray<double>(maxInputs);
  m_complements = AllocateArray<double>(maxInputs);
  if (m_sizes != nullptr) {
    std::memcpy(m_sizes, sizes, sizeof(uint32_t) * size_t(maxInputs));
    m_sizes[maxInputs] = uint32_t(maxOutputs);
  }
  if (m_sizes == nullptr || m_boundSizes == nullptr || m_strides == nullptr || m_cells == nullptr ||
      m_fractions == nullptr || m_complements == nullptr || AllocateInputArrays() != 0) {
    FreeLut();
    return 1;
  }
  // This is set only on success. BindData takes a negative value to mean nothing is allocated.
  m_totalEntries = int32_t(entries);
  return 0;
}

void CMS_CCM_LUT::FreeLut() {
  // Axes are freed first, while m_maxInputs still tells how many there are.
  FreeInputArrays();
  CMS_HeapFree(m_sizes);
  CMS_HeapFree(m_boundSizes);
  CMS_HeapFree(m_strides);
  CMS_HeapFree(m_cells);
  CMS_HeapFree(m_fractions);
  CMS_HeapFree(m_complements);
  m_sizes = nullptr;
  m_boundSizes = m_strides = nullptr;
  m_cells = nullptr;
  m_fractions = m_complements = nullptr;
  m_maxInputs = m_maxOutputs = 0;
  m_inputs = m_outputs = 0;
  m_data = nullptr;
  m_totalEntries = m_boundEntries = -1;
}

// Only the pointer is kept, so the table must outlive the binding and hold at least the bound
// entry count in bytes. A refusal returns true and leaves the earlier binding in place.
bool CMS_CCM_LUT::BindData(const uint8_t* data, int inputs, int outputs, const uint32_t* sizes) {
  if (m_totalEntries < 0 || data == nullptr || sizes == nullptr || inputs < 1 || inputs > m_maxInputs ||
      outputs < 1 || outputs > m_maxOutputs) {
    return true;
  }
  for (int i = 0; i < inputs; ++i) {
    // A single point has no cell to interpolate in.
    if (sizes[i] < 2 || sizes[i] > m_sizes[i]) return true;
  }
  m_data = data;
  m_inputs = uint8_t(inputs);
  m_outputs = uint8_t(outputs);
  m_boundSizes[inputs] = outputs;
  m_strides[inputs] = 1;
  // Strides run from the output dimension outward. With sizes 17, 17, 17 and 4 outputs they are
  // 1156, 68, 4 and 1, and the bound entry count is 19,652.
  for (int i = inputs - 1; i >= 0; --i) {
    m_boundSizes[i] = int32_t(sizes[i]);
    m_strides[i] = m_boundSizes[i + 1] * m_strides[i + 1];
  }
  m_boundEntries = m_strides[0] * m_boundSizes[0];
  return false;
}

const uint8_t* CMS_CCM_LUT::NodeAddress(const uint32_t* indices) const {
  int64_t offset = 0;
  // Each node holds one byte per output, so strides count bytes.
  for (int i = 0; i < m_inputs; ++i) offset += int64_t(indices[i]) * m_strides[i];
  return m_data + offset;
}

const uint8_t* CMS_CCM_LUT::NodeOffset(const uint8_t* base, const int32_t* steps) const {
  int64_t offset = 0;
  for (int i = 0; i < m_inputs; ++i) offset += int64_t(steps[i]) * m_strides[i];
  // A null base means the offset is taken from the start of the table.
  return (base != nullptr ? base : m_data) + offset;
}

// ---- CMS_CCM_LUT_OPT --------------------------------------------------------------

// The base destructor can no longer reach the axes.
CMS_CCM_LUT_OPT::~CMS_CCM_LUT_OPT() { FreeInputArrays(); }

int CMS_CCM_LUT_OPT::AllocateInputArrays() {
  m_axes = AllocateArray<float*>(m_maxInputs + 1);
  if (m_axes == nullptr) return 1;
  // One array per input, and one more the output count long that nothing uses.
  for (int i = 0; i <= m_maxInputs; ++i) {
    // Axis i gets m_sizes[i] floats. The extra last axis gets the output count, because m_sizes
    // ends with it.
    m_axes[i] = AllocateArray<float>(int(m_sizes[i]));
    // Axes already made stay allocated; AllocateLut's FreeLut releases them, and the zeroed slots
    // after them are null.
    if (m_axes[i] == nullptr) return 1;
  }
  return 0;
}

void CMS_CCM_LUT_OPT::FreeInputArrays() {
  if (m_axes == nullptr) return;
  for (int i = 0; i <= m_maxInputs; ++i) CMS_HeapFree(m_axes[i]);
  CMS_HeapFree(m_axes);
  m_axes = nullptr;
}

bool CMS_CCM_LUT_OPT::SetAxis(const float* values, int input) {
  if (m_axes == nullptr || values == nullptr || input < 0 || input >= m_inputs) return true;
  // The copy uses the bound size, so BindData must come first. FindCells expects each axis to
  // rise.
  std::memcpy(m_axes[input], values, sizeof(float) * size_t(m_boundSizes[input]));
  return false;
}

// Places each input on its axis. For an axis 0, 16, 32, 48, …, the value 40 gives cell 2 with
// fraction 0.5. Below the first node the fraction goes negative and extrapolates along cell 0. At
// or above the last node minus 0.00001 it is held at 1.
void CMS_CCM_LUT_OPT::FindCells(const float* values) {
  for (int i = 0; i < m_inputs; ++i) {
    const float* p = m_axes[i];
    const int n = m_boundSizes[i];
    // A NaN input is placed at the first node.
    const float v = std::isnan(values[i]) ? p[0] : values[i];
    int cell;
    if (v < p[1]) {
      cell = 0;
    } else if (v >= p[n - 2]) {
      cell = n - 2;
    } else {
      // Halving search. A value exactly on node 1 ends in cell 1 with
      // fraction 0 (not cell 0 with fraction 1): the same point.
      int lo = 1, hi = n - 2;
      // Each step keeps v above p[lo], or at it when lo is 1, and at most p[hi].
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (v > p[mid]) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      cell = lo;
    }
    const double a = p[cell];
    const double d = double(p[cell + 1]) - a;
    double fraction;
    if (v > p[cell + 1] - 0.00001f) {
      fraction = 1.0;
    } else if (d > 0.0) {
      fraction = (v - a) / d;
    } else {
      fraction = 0.0;  // two nodes at one position: no slope to extrapolate on
    }
    m_cells[i] = uint32_t(cell);
    m_fractions[i] = fraction;
    m_complements[i] = 1.0 - fraction;
  }
}

// ---- Interpolation ----------------------------------------------------------------

double CMS_CCM_LUT_OPT_ItpDBL::Sum(int output) const {
  double s = 0.0;
  // The weighted sum of one output byte over the corners that CornerWeights chose.
  for (int v = 0; v < m_vertexCount; ++v) s += m_weights[v] * m_vertices[v][output];
  return s;
}

void CMS_CCM_LUT_OPT_ItpDBL::EvaluateBytes(const float* values, uint8_t* out) {
  // Only three-input tables are evaluated; anything else gives all zeros.
  if (m_inputs != 3 || m_data == nullptr) {
    std::memset(out, 0, m_outputs);
    return;
  }
  FindCells(values);
  CornerWeights();
  for (int o = 0; o < m_outputs; ++o) {
    const double s = Sum(o);
    if (!(s > 0.0)) {
      out[o] = 0;
    } else if (s >= 255.0) {
      out[o] = 255;
    } else {
      // Rounds half up. A NaN sum takes the first branch and gives 0.
      out[o] = uint8_t(s + 0.5);
    }
  }
}

void CMS_CCM_LUT_OPT_ItpDBL::EvaluateFloats(const float* values, float* out) {
  if (m_inputs != 3 || m_data == nullptr) {
    for (int o = 0; o < m_outputs; ++o) out[o] = 0.0f;
    return;
  }
  FindCells(values);
  CornerWeights();
  // The float form is clamped like the byte form but not rounded.
  for (int o = 0; o < m_outputs; ++o) out[o] = ClampInk(Sum(o));
}

// Trilinear interpolation: eight corners, each weighted by the product of the fraction or its
// complement on each axis, so the weights add up to 1.
void CMS_CCM_LUT_3D_OPT_Cube::CornerWeights() {
  const uint8_t* base = NodeAddress(m_cells);
  const double f0 = m_fractions[0], f1 = m_fractions[1], f2 = m_fractions[2];
  const double g0 = m_complements[0], g1 = m_complements[1], g2 = m_complements[2];
  const int32_t s0 = m_strides[0], s1 = m_strides[1], s2 = m_strides[2];
  m_vertices[0] = base;
  m_weights[0] = g0 * g1 * g2;
  m_vertices[1] = base + s2;
  m_weights[1] = g0 * g1 * f2;
  m_vertices[2] = base + s1 + s2;
  m_weights[2] = g0 * f1 * f2;
  m_vertices[3] = base + s1;
  m_weights[3] = g0 * f1 * g2;
  m_vertices[4] = base + s0;
  m_weights[4] = f0 * g1 * g2;
  m_vertices[5] = base + s0 + s2;
  m_weights[5] = f0 * g1 * f2;
  m_vertices[6] = base + s0 + s1 + s2;
  m_weights[6] = f0 * f1 * f2;
  m_vertices[7] = base + s0 + s1;
  m_weights[7] = f0 * f1 * g2;
}

// Tetrahedral interpolation: from the cell's base corner, one stride is added per input in order
// of falling fraction, with weights 1 − fa, fa − fb, fb − fc and fc. For example, fractions 0.2,
// 0.7 and 0.5 for inputs 0, 1 and 2 give the order 1, 2, 0 and the weights 0.3, 0.2, 0.3 and 0.2.
void CMS_CCM_LUT_3D_OPT_Tetra::CornerWeights() {
  // Inputs by falling fraction; of equal fractions the higher input first.
  int order[3] = {2, 1, 0};
  for (int i = 1; i < 3; ++i) {
    for (int j = i; j > 0 && m_fractions[order[j]] > m_fractions[order[j - 1]]; --j) {
      const int t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  }
  const uint8_t* vertex = NodeAddress(m_cells);
  m_vertices[0] = vertex;
  double previous = 1.0;
  for (int k = 0; k < 3; ++k) {
    const double f = m_fractions[order[k]];
    m_weights[k] = previous - f;
    vertex += m_strides[order[k]];
    m_vertices[k + 1] = vertex;
    previous = f;
  }
  m_weights[3] = previous;
}

// ---- Print profiles ---------------------------------------------------------------

void CMS_CCM_PrintProf::XyzToLab(const float xyz[3], float lab[3]) const {
  // Lab relative to the print profile's own white.
  ktrv::colourengine::XyzToLab(xyz, WhiteXyz, lab);
}

// The Lab values go straight in as table inputs, so the axes must be in Lab units. Four inks are
// written.
void CMS_CCM_PrintProf::LabToInks(const float lab[3], float inks[4]) const {
  if (Lut == nullptr) {
    for (int i = 0; i < 4; ++i) inks[i] = 0.0f;
    return;
  }
  Lut->EvaluateFloats(lab, inks);
}

int CMS_CCM_PrintProf::BindCommon(const CcmLutTable& lut, const OtherTable& misc) {
  // Lut is null when CMS_CCM_PrintProfMg could not allocate its table.
  if (Lut == nullptr) return 1;
  std::memcpy(WhiteXyz, misc.printerWhite, sizeof WhiteXyz);
  UpdateConeWhite();
  // The white is checked before binding, so a profile with an unusable white never binds the
  // table.
  if (!HasUsableWhite()) return 1;
  SpecialWhite = lut.specialWhite;
  SpecialBlack = lut.specialBlack;
  static constexpr uint32_t kSizes[3] = {CCMLUT_GRID, CCMLUT_GRID, CCMLUT_GRID};
  return Lut->BindData(&lut.nodes[0][0][0][0], 3, 4, kSizes) ? 1 : 0;
}

int CMS_CCM_PrintProfCMY::BindTable(const CcmParamBlock&, const CcmLutTable& lut, const OtherTable& misc) {
  if (BindCommon(lut, misc) != 0) return 1;
  for (int axis = 0; axis < 3; ++axis) {
    // The ends of the stored axis arrays; the colour data repeats them in
    // its axis-end floats.
    const double first = lut.axis[axis][0], last = lut.axis[axis][CCMLUT_GRID - 1];
    float values[CCMLUT_GRID];
    // Nodes are spread evenly between the stored ends: node j is first + j × (last − first) /
    // (CCMLUT_GRID − 1).
    for (int j = 0; j < CCMLUT_GRID; ++j) values[j] = float(first + j * (last - first) / (CCMLUT_GRID - 1));
    if (Lut->SetAxis(values, axis)) return 1;
  }
  return 0;
}

int CMS_CCM_PrintProfCMYK::BindTable(const CcmParamBlock&, const CcmLutTable& lut, const OtherTable& misc) {
  if (BindCommon(lut, misc) != 0) return 1;
  for (int axis = 0; axis < 3; ++axis) {
    // CMYK uses the stored axis values as they are, whatever their spacing.
    if (Lut->SetAxis(lut.axis[axis], axis)) return 1;
  }
  return 0;
}

namespace {

// Inks of the primary and secondary codes 10..15: red, yellow, green, cyan,
// blue, magenta.
constexpr float kPrimaryInks[6][3] = {{0, 255, 255}, {0, 0, 255}, {255, 0, 255},
                                      {255, 0, 0},   {255, 255, 0}, {0, 255, 0}};

// The three-ink rule; false for a code that leaves the inks as they are.
bool ApplyThreeInkRule(float* inks, int code, int greyFlag) {
  // Codes 20, 22 and 24 leave the inks unchanged. A code that no case and no primary entry covers
  // sets all three inks to zero.
  switch (code) {
    case kSpecialNone:
    case 20:
    case 22:
    case 24:
      return false;
    case kSpecialWhite:
      inks[0] = inks[1] = inks[2] = 0;
      return true;
    case kSpecialBlack:
      inks[0] = inks[1] = inks[2] = 255;
      return true;
    case kSpecialGrey:
      // Without the grey flag the inks stay and false is returned, so the CMYK caller keeps its
      // fourth ink.
      if (greyFlag != 1) return false;
      // For example, inks 30, 60 and 90 all become 60.
      inks[0] = inks[1] = inks[2] = (inks[0] + inks[1] + inks[2]) / 3.0f;
      return true;
    case kSpecialYellowKeep:
      inks[0] = inks[1] = 0;
      return true;
    case kSpecialCyanKeep:
      inks[1] = inks[2] = 0;
      return true;
    case kSpecialMagentaKeep:
      inks[0] = inks[2] = 0;
      return true;
    default:
      if (code >= kSpecialRed && code <= kSpecialRed + 5) {
        // Codes kSpecialRed to kSpecialRed + 5 index the six rows of kPrimaryInks in turn.
        std::memcpy(inks, kPrimaryInks[code - kSpecialRed], 3 * sizeof(float));
      } else {
        inks[0] = inks[1] = inks[2] = 0;
      }
      return true;
  }
}

}  // namespace

void CMS_CCM_PrintProfCMY::ApplySpecialColour(float* inks, int code, int greyFlag) const {
  ApplyThreeInkRule(inks, code, greyFlag);
}

// White and black use the stored four-ink values when they exist; otherwise they fall through to
// the three-ink rule. Grey with the flag clears the first three inks and keeps the fourth. Any
// change made by the three-ink rule also zeroes the fourth ink, so black without stored values
// gives 255, 255, 255, 0.
void CMS_CCM_PrintProfCMYK::ApplySpecialColour(float* inks, int code, int greyFlag) const {
  switch (code) {
    case kSpecialWhite:
    case kSpecialBlack: {
      const uint8_t* stored = code == kSpecialWhite ? SpecialWhite : SpecialBlack;
      if (stored == nullptr) break;
      for (int i = 0; i < 4; ++i) inks[i] = float(stored[i]);
      return;
    }
    case kSpecialGrey:
      if (greyFlag == 1) inks[0] = inks[1] = inks[2] = 0;
      return;
    default:
      break;
  }
  if (ApplyThreeInkRule(inks, code, greyFlag)) inks[3] = 0;
}

// Interpolation 1 gives the cube form and any other value the tetrahedral form. This object owns
// the table and deletes it in its destructor, so the Lut pointers of Cmy and Cmyk are valid only
// while it lives.
CMS_CCM_PrintProfMg::CMS_CCM_PrintProfMg(int interpolation) {
  if (interpolation == 1) {
    m_lut = new (std::nothrow) CMS_CCM_LUT_3D_OPT_Cube();
  } else {
    m_lut = new (std::nothrow) CMS_CCM_LUT_3D_OPT_Tetra();
  }
  static constexpr uint32_t kSizes[3] = {CCMLUT_GRID, CCMLUT_GRID, CCMLUT_GRID};
  // When allocation fails the table is deleted, so both profiles see a null Lut; LabToInks then
  // gives zeros and BindCommon fails.
  if (m_lut != nullptr && m_lut->AllocateLut(3, 4, kSizes) != 0) {
    delete m_lut;
    m_lut = nullptr;
  }
  Cmy.Lut = m_lut;
  Cmyk.Lut = m_lut;
}

CMS_CCM_PrintProfMg::~CMS_CCM_PrintProfMg() { delete m_lut; }

}  // namespace ktrv::colourengine
