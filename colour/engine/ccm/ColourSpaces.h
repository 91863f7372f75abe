// Chromatic adaptation and the colour spaces of the conversion model. Every
// object carries a white point (XYZ and its cone response) and adapts
// colours to another object's white: by XYZ scaling, or by von Kries in the
// cone space of the process-wide cone matrices (Hunt-Pointer-Estevez in the
// shipped colour data). From CMS_CCM_AdaptParam on, each also embeds a
// reference adapter at D65 with Y = 100, the white of the working space.
//
//   CMS_CCM_AdaptIll
//   |- CMS_CCM_AdaptIllUCS                 (the reference adapter)
//   '- CMS_CCM_AdaptParam
//      |- CMS_CCM_ViewAdaptParam           (viewing illuminant)
//      |- CMS_CCM_RGBDefParam
//      |  '- CMS_CCM_RGBGammaDefParam      (monitor RGB)
//      |- CMS_CCM_GamutMappingColSpace     (scaled IPT working space)
//      '- CMS_CCM_PrintProf                (PrinterLut.h)
#pragma once

#include "ConversionParams.h"
#include "EngineObjects.h"

namespace ktrv::colourengine {

// D65 at Y = 100, the white of the reference adapters.
inline constexpr float kReferenceWhite[3] = {95.03164559f, 100.0f, 108.8809902f};

// The cone matrices all adaptation uses, rows L, M, S, copied from the
// colour data (so that nothing points into a module once it is freed).
// Until they are set, adaptation works on XYZ itself (identity matrices).
void SetConeMatrices(const float coneMatrix[9], const float coneMatrixInverse[9]);
const float* ConeMatrix();
const float* ConeMatrixInverse();

class CMS_CCM_AdaptIll : public ICC_HeapObject {
 public:
  virtual ~CMS_CCM_AdaptIll() = default;
  // Each X, Y, Z times target white / own white of that component.
  virtual void ScaleToWhite(float colour[3], const CMS_CCM_AdaptIll& target) const;
  // Von Kries: LMS = cone matrix x XYZ (double), each component times target
  // cone white / own cone white, back with the inverse matrix.
  virtual void AdaptToWhite(float colour[3], const CMS_CCM_AdaptIll& target) const;
  // ConeWhite = cone matrix x WhiteXyz.
  virtual void UpdateConeWhite();

  // Whether the white can be adapted from and to: finite, Y above 0 and a
  // cone response without a zero component.
  bool HasUsableWhite() const;

  float WhiteXyz[3] = {0, 0, 0};
  float ConeWhite[3] = {0, 0, 0};
};

class CMS_CCM_AdaptIllUCS : public CMS_CCM_AdaptIll {};

class CMS_CCM_AdaptParam : public CMS_CCM_AdaptIll {
 public:
  CMS_CCM_AdaptParam();
  void UpdateConeWhite() override;  // also the reference's
  // WhiteXyz = (x / y, 1, (1 - x - y) / y), then UpdateConeWhite. 0 ok; 1
  // when y is not above 0 or a value is not finite: the white is kept.
  int SetWhiteFromXy(float x, float y);

  CMS_CCM_AdaptIllUCS Reference;
};

class CMS_CCM_ViewAdaptParam : public CMS_CCM_AdaptParam {};

class CMS_CCM_RGBDefParam : public CMS_CCM_AdaptParam {
 public:
  // Column i is the XYZ of primary i (R, G, B) for a white with Y = 1.
  float RgbMatrix[9] = {};
  float RgbMatrixInverse[9] = {};
  float Gamma[3] = {1, 1, 1};
  float Scale[3] = {1, 1, 1};
  float WhiteResponse[3] = {1, 1, 1};
  float BlackResponse[3] = {0, 0, 0};
};

class CMS_CCM_RGBGammaDefParam : public CMS_CCM_RGBDefParam {
 public:
  // From the merged parameters: gammas times the gamma factor of byte 68,
  // responses, the white shifted by the three weights, the primaries matrix
  // and the white. 0 ok; 1 when the matrix cannot be formed or the responses
  // are unusable: the definition is then left as it was and the transform
  // must not be built (a zero matrix would make every colour NaN).
  int LoadFromParams(const CMS_CCM_CCMParam& params);
  // Encoded RGB, 0..1 each, to XYZ (white Y = 1).
  void RgbToXyz(const float rgb[3], float xyz[3]) const;
  // The primaries' XYZ as rows (R, G, B), adapted to `target`'s white when
  // one is given; the gamma and scale triples; the white.
  void ExportMatrix(float out[9], float gamma[3], float scale[3], float white[3],
                    const CMS_CCM_AdaptIll* target) const;
};

// The working space: scaled IPT (L = I, a = P, b = T) of the colour adapted
// to D65, with its neutral axis straightened between the space's black and
// white once a grey line is set.
class CMS_CCM_GamutMappingColSpace : public CMS_CCM_AdaptParam {
 public:
  // Stores the grey line, neutralises copies of both ends into outWhite and
  // outBlack (when both are given) and makes neutralising active.
  void SetGreyLine(const float white[3], const float black[3], float outWhite[3], float outBlack[3]);
  void SetActive(bool active) { Active = active; }
  // Subtracts the grey line's (a, b) at the point's L; results below 0.0001
  // in magnitude become 0. Nothing happens while no grey line is active.
  virtual void Neutralise(float point[3]) const;
  void Unneutralise(float point[3]) const;
  // L above 99.9999 becomes 100 and below 0.0001 becomes 0, a and b below
  // 0.0001 in magnitude 0; then, when asked, Neutralise.
  void Tidy(float point[3], bool neutralise) const;
  // XYZ (white Y = 1) to the working space, in place.
  void FromXyz(float colour[3], bool neutralise) const;
  // The inverse; negative X, Y or Z come out as 0.
  void ToXyz(float colour[3], bool unneutralise) const;

  float NeutralWhite[3] = {};
  float NeutralBlack[3] = {};
  float GreyWhite[3] = {};
  float GreyBlack[3] = {};
  bool Active = false;

 private:
  // The grey line's (a, b) at lightness L.
  void GreyOffsetAt(float lightness, float* a, float* b) const;
};

}  // namespace ktrv::colourengine
