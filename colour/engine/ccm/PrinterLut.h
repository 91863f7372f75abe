// The printer lookup table and the print profiles: CIELAB (relative to the
// printer's paper white) to ink bytes by interpolating the colour data's
// 24 x 24 x 24 grid of C, M, Y, K nodes over non-uniform L, a and b axes,
// and the fixed inks of special colours.
//
// Only three-input tables are evaluated. A variant that reads nodes as
// doubles is not kept: the colour data holds byte nodes only.
//
//   CMS_CCM_LUT               n inputs, m outputs of byte nodes
//   '- CMS_CCM_LUT_OPT        with axis positions: cell search
//      '- CMS_CCM_LUT_OPT_ItpDBL   weighted sums in double precision
//         |- CMS_CCM_LUT_3D_OPT_Cube   trilinear (8 vertices; the one used)
//         '- CMS_CCM_LUT_3D_OPT_Tetra  tetrahedral (4 vertices)
#pragma once

#include <cstdint>

#include "ColourDataTables.h"
#include "ColourSpaces.h"
#include "EngineObjects.h"
#include "SpecialColour.h"

namespace ktrv::colourengine {

class CMS_CCM_LUT : public ICC_HeapObject {
 public:
  CMS_CCM_LUT() = default;
  virtual ~CMS_CCM_LUT();
  CMS_CCM_LUT(const CMS_CCM_LUT&) = delete;
  CMS_CCM_LUT& operator=(const CMS_CCM_LUT&) = delete;

  // Frees any previous state and allocates for `maxInputs` inputs with
  // `sizes[i]` points each and `maxOutputs` outputs. 0 ok; 1 when a count is
  // out of range or memory is short (the table is then empty).
  virtual int AllocateLut(int maxInputs, int maxOutputs, const uint32_t* sizes);
  virtual void FreeLut();
  // Binds node bytes (not owned). True (failure) when the table is empty, or
  // inputs, outputs or a size exceed what was allocated.
  bool BindData(const uint8_t* data, int inputs, int outputs, const uint32_t* sizes);
  // The node at `indices` (one per input), or `base` moved by `steps`.
  const uint8_t* NodeAddress(const uint32_t* indices) const;
  const uint8_t* NodeOffset(const uint8_t* base, const int32_t* steps) const;

  int Inputs() const { return m_inputs; }
  int Outputs() const { return m_outputs; }
  int32_t Stride(int input) const { return m_strides[input]; }
  int32_t BoundEntries() const { return m_boundEntries; }
  int32_t TotalEntries() const { return m_totalEntries; }

 protected:
  virtual int AllocateInputArrays() { return 0; }
  virtual void FreeInputArrays() {}

  uint8_t m_maxInputs = 0;
  uint8_t m_maxOutputs = 0;
  int32_t m_totalEntries = -1;
  uint32_t* m_sizes = nullptr;  // maxInputs + 1: points per input, then the output count
  const uint8_t* m_data = nullptr;
  uint8_t m_inputs = 0;
  uint8_t m_outputs = 0;
  int32_t* m_boundSizes = nullptr;  // maxInputs + 1
  int32_t* m_strides = nullptr;     // maxInputs + 1: entries between neighbours; 1 for outputs
  int32_t m_boundEntries = -1;
  uint32_t* m_cells = nullptr;
  double* m_fractions = nullptr;
  double* m_complements = nullptr;
};

class CMS_CCM_LUT_OPT : public CMS_CCM_LUT {
 public:
  ~CMS_CCM_LUT_OPT() override;
  // Copies the bound number of points of `input` from `values`. True
  // (failure) when the axes are missing or the input is not bound.
  bool SetAxis(const float* values, int input);
  const float* Axis(int input) const { return m_axes != nullptr ? m_axes[input] : nullptr; }
  // Cell and fraction of every input (below the first axis value the
  // fraction is negative: the first cell extrapolates; above the last it is
  // 1). NaN counts as the first axis value.
  virtual void FindCells(const float* values);
  uint32_t Cell(int input) const { return m_cells[input]; }
  double Fraction(int input) const { return m_fractions[input]; }

 protected:
  int AllocateInputArrays() override;
  void FreeInputArrays() override;

  float** m_axes = nullptr;  // maxInputs + 1 arrays (the last is never used)
};

class CMS_CCM_LUT_OPT_Itp : public CMS_CCM_LUT_OPT {};

class CMS_CCM_LUT_OPT_ItpDBL : public CMS_CCM_LUT_OPT_Itp {
 public:
  explicit CMS_CCM_LUT_OPT_ItpDBL(int vertexCount) : m_vertexCount(vertexCount) {}
  // Sums clamped to 0..255 and rounded half up (NaN gives 0).
  virtual void EvaluateBytes(const float* values, uint8_t* out);
  // Sums clamped to 0..255, not rounded (NaN gives 0).
  virtual void EvaluateFloats(const float* values, float* out);
  int VertexCount() const { return m_vertexCount; }

 protected:
  // Vertices and weights of the cell FindCells found.
  virtual void CornerWeights() = 0;
  double Sum(int output) const;

  int m_vertexCount;
  const uint8_t* m_vertices[8] = {};
  double m_weights[8] = {};
};

class CMS_CCM_LUT_3D_OPT_Cube : public CMS_CCM_LUT_OPT_ItpDBL {
 public:
  CMS_CCM_LUT_3D_OPT_Cube() : CMS_CCM_LUT_OPT_ItpDBL(8) {}

 protected:
  void CornerWeights() override;
};

class CMS_CCM_LUT_3D_OPT_Tetra : public CMS_CCM_LUT_OPT_ItpDBL {
 public:
  CMS_CCM_LUT_3D_OPT_Tetra() : CMS_CCM_LUT_OPT_ItpDBL(4) {}

 protected:
  void CornerWeights() override;
};

class CMS_CCM_PrintProf : public CMS_CCM_AdaptParam {
 public:
  // Binds the printer table: special colours, the printer white of the
  // miscellaneous table, the node data and the axes. 0 ok; 1 when the table
  // cannot be bound (no table, no shared lookup table, an unusable white).
  virtual int BindTable(const CcmParamBlock& params, const CcmLutTable& lut, const OtherTable& misc) = 0;
  // Overwrites inks by the special-colour code (CMY: three inks; CMYK: four).
  virtual void ApplySpecialColour(float* inks, int code, int greyFlag) const = 0;

  // CIELAB of `xyz` relative to the profile's white.
  void XyzToLab(const float xyz[3], float lab[3]) const;
  // Four floats 0..255 from the shared table.
  void LabToInks(const float lab[3], float inks[4]) const;

  const uint8_t* SpecialWhite = nullptr;
  const uint8_t* SpecialBlack = nullptr;
  CMS_CCM_LUT_OPT_ItpDBL* Lut = nullptr;

 protected:
  // The steps both profiles share; the axes are set by each.
  int BindCommon(const CcmLutTable& lut, const OtherTable& misc);
};

class CMS_CCM_PrintProfCMY : public CMS_CCM_PrintProf {
 public:
  // Uniform axes from each stored axis's first and last value.
  int BindTable(const CcmParamBlock& params, const CcmLutTable& lut, const OtherTable& misc) override;
  void ApplySpecialColour(float* inks, int code, int greyFlag) const override;
};

class CMS_CCM_PrintProfCMYK : public CMS_CCM_PrintProf {
 public:
  // The stored axes as they are.
  int BindTable(const CcmParamBlock& params, const CcmLutTable& lut, const OtherTable& misc) override;
  void ApplySpecialColour(float* inks, int code, int greyFlag) const override;
};

// Owns the one lookup table both print profiles share.
class CMS_CCM_PrintProfMg : public ICC_HeapObject {
 public:
  // A cube (trilinear) table for `interpolation` 1, a tetrahedral one
  // otherwise, allocated for 3 inputs of 24 points and 4 outputs.
  explicit CMS_CCM_PrintProfMg(int interpolation = 1);
  ~CMS_CCM_PrintProfMg();
  CMS_CCM_PrintProfMg(const CMS_CCM_PrintProfMg&) = delete;
  CMS_CCM_PrintProfMg& operator=(const CMS_CCM_PrintProfMg&) = delete;

  // False when the table could not be made.
  bool IsReady() const { return m_lut != nullptr; }
  // The CMY profile for ink set 3, the CMYK one otherwise.
  CMS_CCM_PrintProf& ForInkSet(int inkSet) { return inkSet == 3 ? static_cast<CMS_CCM_PrintProf&>(Cmy) : Cmyk; }

  CMS_CCM_PrintProfCMY Cmy;
  CMS_CCM_PrintProfCMYK Cmyk;

 private:
  CMS_CCM_LUT_OPT_ItpDBL* m_lut = nullptr;
};

}  // namespace ktrv::colourengine
