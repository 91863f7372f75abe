// Boundary mapping with knees, the gamut mapping the conversion model
// installs. A chromatic colour moves from the monitor gamut into the printer
// gamut in four steps: its hue turns segment by segment so that chosen
// source primaries land on chosen printer hues; lightness and chroma are
// reshaped by piecewise-linear curves; its image on the source boundary
// (seen from a focal point on the neutral axis), as a fraction of the
// boundary's length, is carried to the printer boundary by a two-stage power
// curve whose knees sit at the two boundaries' cusps; and it is blended
// between the focal point and that boundary point. Achromatic colours are
// mapped in lightness only. Every tuning value comes from the conversion
// parameters, per hue segment R, Y, G, C, B, M, interpolated at the hue.
#pragma once

#include "ColourDataTables.h"
#include "GamutMapping.h"

namespace ktrv::colourengine {

// Tuning of one hue segment (or, interpolated, of one colour).
struct BmmSegment {
  float SourceKneeShift, DestKneeShift;    // -1..1
  float SourceExp1, SourceExp2;            // -1..1 (as stored); exponents once interpolated
  float DestExp1, DestExp2;
  float FocalL;                            // 0..100
  float FocalWeight;
  float ChromaKnee1, ChromaKnee2, ChromaValue1, ChromaValue2;  // 0..1
  float BlendExpC, BlendExpL;              // 0..1 (x 8 once interpolated)
};

// The grey curve: six records from white (0) to black (5).
class CMS_CCM_GmtMapGryParam : public CMS_CCM_GamutGryDef {
 public:
  // Reads the grey curve and its thresholds and places it between the
  // destination's white and black, its offsets limited to what the
  // destination leaf holds at each lightness (the leaf is rebuilt).
  void LoadGreyCurve(const CcmParamBlock& block, const CMS_CCM_GamutDef& dest, CMS_CCM_HueGamut& destLeaf);

  float Fraction[6] = {};
  float OffsetA[6] = {};
  float OffsetB[6] = {};
  float BlackThreshold = 0;
  float WhiteThreshold = 0;
};

inline constexpr int kSegmentPrinterHue = 8;  // the target is the printer primary's hue
inline constexpr int kSegmentNoShift = 4;
inline constexpr float kHueShiftMarker = 8.0f;

class CMS_CCM_GmtMapHueParam {
 public:
  void LoadHueSegments(const CcmParamBlock& block, const CMS_CCM_GamutBorderDef& source,
                       const CMS_CCM_GamutBorderDef& dest);

  float HueShift[6] = {};  // units of pi, or kHueShiftMarker
  int SegmentFlag[6] = {};
  float HueExponent[6] = {1, 1, 1, 1, 1, 1};
  float SourceHue[7] = {};
  float SourceWidth[6] = {};
  float TargetHue[7] = {};
  float TargetWidth[6] = {};
};

class CMS_CCM_GmtMapBmmSegParam {
 public:
  void LoadSegmentCurves(const CcmParamBlock& block, const CMS_CCM_GamutBorderDef& source);

  BmmSegment Segment[6] = {};
  float LKnee1 = 0, LKnee2 = 0, LValue1 = 0, LValue2 = 0;
  float FocalLMin = 0, FocalLMax = 100;
};

class CMS_CCM_GmtMapBmmParam : public CMS_CCM_GmtMapGryParam,
                               public CMS_CCM_GmtMapHueParam,
                               public CMS_CCM_GmtMapBmmSegParam {
 public:
  // The process-wide parameters, made on the first request (null when they
  // cannot be made); destroying them clears the instance, so the next
  // request makes new ones.
  static CMS_CCM_GmtMapBmmParam* Instance();
  static void DestroyInstance();
  // The instance if there is one (never makes one).
  static CMS_CCM_GmtMapBmmParam* Existing();
  ~CMS_CCM_GmtMapBmmParam() override;
};

class CMS_CCM_GamutMapping_Bmm : public CMS_CCM_GamutMapping_Hue {
 public:
  void SetParam(CMS_CCM_GmtMapBmmParam* param) { Param = param; }
  // After the gamuts are built: grey curve, grey reference, hue segments and
  // segment curves. 0 ok; 1 without parameters or gamuts.
  int SetupBmm(const CcmParamBlock& block, int greyFlag);

  // The chromatic mapping: a special-colour code 10..15 or 0.
  int MapInLeaf(float colour[3]) override;
  // Lightness only: -1 at the destination black, 1 at its white, else 2.
  virtual int MapAchromatic(float colour[3]);

  // The segment holding `hue`, its tuning interpolated at the position
  // there, and the rotated hue. Returns a special-colour code or 0.
  int RotateHue(float hue, float* rotated);
  // Polyline through (0, 0), (k1, y1), (k2, y2), (1, 1).
  static float Curve3(float x, float k1, float k2, float y1, float y2);
  float LCurve(float lightness) const;
  float LCurveInverse(float lightness) const;
  float ChromaCurve(float chroma, float maxChroma) const;
  float ArcCurve(float fraction) const;
  // The linear map of L from the source's black..white to the destination's, minus L.
  float LMapOffset(float lightness) const;

  CMS_CCM_GmtMapBmmParam* Param = nullptr;

  // Working values of the last colour.
  BmmSegment Current = {};
  float LKnee1 = 0, LKnee2 = 0, LValue1 = 0, LValue2 = 0;  // the effective lightness curve
  float SourceCusp = 0, DestCusp = 0;                      // cusp fractions fs, fd
  float SourceKnee = 0, DestKnee = 0;                      // ks, kd
  float SourceLength = 0, DestLength = 0;
  float FocalL = 0, DestFocalL = 0;
  float Cs = 0, Ls = 0;
  float Cx = 0, Lx = 0, CrossingFraction = 0;
  float MappedFraction = 0;
  float Cd = 0, Ld = 0;
  float W = 0;
  double Low = 0.0, Mid = 0.5, High = 1.0;

 private:
  void Interpolate(int segment, float position);
  // The knee of a cusp fraction for a knee shift.
  static float Knee(float cusp, float shift);
};

}  // namespace ktrv::colourengine
