/*
 * Loads the boundary-mapping tuning from a CcmParamBlock and maps colours with it. SetupBmm must
 * run after the gamuts exist and SetParam has been called. It fills the shared
 * CMS_CCM_GmtMapBmmParam in a fixed order: grey curve, grey reference, hue segments, then segment
 * curves. For each colour, MapInLeaf calls RotateHue, which also interpolates the segment tuning
 * into Current. It then reshapes lightness and chroma, finds where the focal line meets the source
 * boundary, carries that boundary fraction to the destination with ArcCurve, and blends and clips
 * the result. Every intermediate value is kept in members, so one mapping object handles one
 * colour at a time.
 */
#include "BoundaryMapping.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "ColourMaths.h"

namespace ktrv::colourengine {

namespace {

// Used to snap curve results to 0 or 1, to detect pieces without length, and to decide whether a
// colour sits at both cusps.
constexpr float kTolerance = 0.0001f;

// The one parameter object shared through Instance and Existing. Its destructor resets this
// pointer.
CMS_CCM_GmtMapBmmParam* g_instance = nullptr;

float Limit(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

// A signed byte / 100 within -1..1.
float SignedHundredth(signed char v) { return Limit(v / 100.0f, -1.0f, 1.0f); }

// A byte / 200, 1 from 200 on.
float Fraction200(unsigned char v) { return v >= 200 ? 1.0f : v / 200.0f; }

// A stored exponent value e as the exponent: 1 / (1 - e) below 0, else 1 + e.
float Exponent(float e) { return e < 0.0f ? 1.0f / (1.0f - e) : 1.0f + e; }

// base^e with a negative base taken as 0 (bases only leave 0..1 by rounding).
double Power(double base, double e) { return std::pow(base > 0.0 ? base : 0.0, e); }

// Lets CurveLightness, which takes a plain function and a context pointer, call LCurve. The
// context must point to a CMS_CCM_GamutMapping_Bmm.
float LCurveOf(const void* mapping, float lightness) {
  return static_cast<const CMS_CCM_GamutMapping_Bmm*>(mapping)->LCurve(lightness);
}

// Boundary length of a leaf from the white point to position `along` on edge `edge`.
float LengthTo(const CMS_CCM_HueGamut& leaf, int edge, float along) {
  // Edge e runs from record e + 1 to record e + 2. The earlier edges count in full and the last
  // one counts by `along`: with edges of length 10 and 20, edge 1 and along 0.5 give 10 + 10 = 20.
  double sum = 0.0;
  for (int e = 0; e <= edge; ++e) {
    const LeafPoint& p1 = leaf.Record(e + 1);
    const LeafPoint& p2 = leaf.Record(e + 2);
    const double len = std::sqrt(double(p2.C - p1.C) * (p2.C - p1.C) + double(p2.L - p1.L) * (p2.L - p1.L));
    sum += e < edge ? len : along * len;
  }
  return float(sum);
}

}  // namespace

// ---- Parameters -------------------------------------------------------------------

void CMS_CCM_GmtMapGryParam::LoadGreyCurve(const CcmParamBlock& block, const CMS_CCM_GamutDef& dest,
                                          CMS_CCM_HueGamut& destLeaf) {
  // The block holds the thresholds in tenths.
  BlackThreshold = block.chromaThresholdBlack / 10.0f;
  WhiteThreshold = block.chromaThresholdWhite / 10.0f;
  // The thresholds are set even when the grey curve itself is not loaded.
  if (GreyCount != 6) return;
  // The ends are fixed: record 0 at white (fraction 1) and record 5 at black (fraction 0), both
  // neutral.
  Fraction[0] = 1, OffsetA[0] = 0, OffsetB[0] = 0;
  Fraction[5] = 0, OffsetA[5] = 0, OffsetB[5] = 0;
  // Records 4..1 come from fixed byte offsets of the block: fractions at 180..183, a offsets at
  // 184..187 and b offsets at 188..191.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&block);
  for (int i = 4; i >= 1; --i) {
    Fraction[i] = Fraction200(bytes[184 - i]);
    OffsetA[i] = Limit(static_cast<signed char>(bytes[188 - i]) / 10.0f, -10.0f, 10.0f);
    OffsetB[i] = Limit(static_cast<signed char>(bytes[192 - i]) / 10.0f, -10.0f, 10.0f);
    // A fraction of 1 or more takes the white record wholly, offsets included, and one of 0 or
    // less takes the black record.
    const int copy = Fraction[i] >= 1.0f ? 0 : Fraction[i] <= 0.0f ? 5 : i;
    Fraction[i] = Fraction[copy], OffsetA[i] = OffsetA[copy], OffsetB[i] = OffsetB[copy];
  }
  // Fractions never increase from white to black.
  for (int i = 4; i >= 0; --i) {
    // Running from black toward white, a record lighter than its darker neighbour takes that
    // neighbour's values. Example: fractions 1, .6, .7, .4, .2, 0 become 1, .7, .7, .4, .2, 0.
    if (Fraction[i + 1] > Fraction[i]) {
      Fraction[i] = Fraction[i + 1], OffsetA[i] = OffsetA[i + 1], OffsetB[i] = OffsetB[i + 1];
    }
  }
  const float whiteL = dest.White[0], blackL = dest.Black[0];
  for (int i = 0; i < 6; ++i) {
    GamutVertex& r = GreySamples[i];
    r = GamutVertex{};
    // Example: white L 95, black L 5 and fraction 0.5 give L 50.
    r.L = blackL + (whiteL - blackL) * Fraction[i];
    r.a = OffsetA[i];
    r.b = OffsetB[i];
    const float chroma = Chroma(r.a, r.b);
    // Neutral records keep hue and chroma 0 from the reset above.
    if (r.a == 0.0f && r.b == 0.0f) continue;
    r.hue = Hue(r.a, r.b);
    // The largest chroma the destination holds at this lightness and hue.
    float largest = 0.0f;
    // BuildLeaf returns non-zero on failure. The search is then skipped, largest stays 0, and the
    // offsets below scale to 0, which makes the record neutral.
    if (!destLeaf.BuildLeaf(r.hue)) {
      // A horizontal line at the record's lightness, from chroma 50 down to -10. Restarting after
      // each crossing edge collects every crossing, and the largest chroma among them is kept.
      const float from[2] = {50.0f, r.L}, to[2] = {-10.0f, r.L};
      float crossing[2];
      for (int start = 0;;) {
        const int edge = destLeaf.CrossingForward(crossing, from, to, start, destLeaf.PointCount());
        if (edge < 0) break;
        if (crossing[0] > largest) largest = crossing[0];
        start = edge + 1;
      }
    }
    if (largest < chroma) {
      // Scaling a and b together keeps the hue: chroma 8 with largest 4 halves both offsets.
      r.a = r.a * largest / chroma;
      r.b = r.b * largest / chroma;
    }
    r.chroma = Chroma(r.a, r.b);
  }
}

void CMS_CCM_GmtMapHueParam::LoadHueSegments(const CcmParamBlock& block, const CMS_CCM_GamutBorderDef& source,
                                             const CMS_CCM_GamutBorderDef& dest) {
  for (int i = 0; i < 6; ++i) {
    const int shift = block.hueShift[i];
    // Shifts are in units of pi, so a byte of 18 gives 0.1 (18 degrees). Bytes up to -100 or from
    // 102 clamp to plus or minus 100/180, and exactly 101 marks the printer's hue.
    HueShift[i] = shift <= -100 ? -0.55556f : shift >= 102 ? 0.55556f : shift == 101 ? kHueShiftMarker : shift / 180.0f;
    const int e = block.hueExponent[i];
    // Examples: -50 gives 1/1.5; 50 gives 1.5. The results stay within 0.5..2.
    HueExponent[i] = e <= -100 ? 0.5f : e >= 100 ? 2.0f : e < 0 ? 1.0f / (1.0f - e / 100.0f) : 1.0f + e / 100.0f;
    SourceHue[i] = source.CornerHue(i, 0);
  }
  // Unwrap so that the source hues do not decrease.
  for (int i = 0; i < 5; ++i) {
    // When the next hue lies below, whole turns are added to it: 1.9 then 0.1 gives k = 1, so the
    // second hue becomes 2.1. For 0.1 then 0.4, k is 0 and nothing changes.
    const float k = std::ceil((SourceHue[i] - SourceHue[i + 1]) / 2.0f);
    SourceHue[i + 1] += 2.0f * k;
  }
  for (int i = 0; i < 6; ++i) {
    if (HueShift[i] == kHueShiftMarker) {
      // The printer's hue is taken on the turn of the circle nearest to the
      // source hue (which is unwrapped above): a printer magenta just past
      // hue 0 would otherwise fall below blue and be pushed onto it.
      const float printer = dest.CornerHue(i, 0);
      // Example: a printer hue of 0.05 with a source hue of 1.95 gives round(0.95) = 1, so the
      // target is 2.05.
      TargetHue[i] = printer + 2.0f * std::round((SourceHue[i] - printer) / 2.0f);
      SegmentFlag[i] = kSegmentPrinterHue;
    } else {
      TargetHue[i] = SourceHue[i] + HueShift[i];
      SegmentFlag[i] = HueShift[i] == 0.0f ? kSegmentNoShift : 0;
    }
  }
  // The closing entries lie one full turn (2) past segment 0, so segment 5 ends where segment 0
  // starts.
  SourceHue[6] = SourceHue[0] + 2.0f;
  TargetHue[6] = TargetHue[0] + 2.0f;
  // Targets stay in order, at least 0.03 apart.
  static constexpr float kRoomLeft[6] = {0, 0.15f, 0.12f, 0.09f, 0.06f, 0.03f};
  for (int i = 1; i <= 5; ++i) {
    const float low = TargetHue[i - 1] + 0.03f, high = TargetHue[6] - kRoomLeft[i];
    float t = TargetHue[i];
    if (t < low) t = low;
    if (t > high) t = high;
    if (t != TargetHue[i]) {
      TargetHue[i] = t;
      // A moved target loses its flag, so RotateHue reports no special colour at it.
      SegmentFlag[i] = 0;
    }
  }
  for (float* list : {SourceHue, TargetHue}) {
    // Brings each hue into 0..2: 2.1 gives 0.1, -0.3 gives 1.7, and 2.0 gives 0.
    for (int i = 0; i < 6; ++i) list[i] += 2.0f * std::ceil(-list[i] / 2.0f);
    list[6] = list[0];
  }
  for (int i = 0; i < 6; ++i) {
    float s = SourceHue[i + 1] - SourceHue[i];
    // A segment that crosses hue 0 gets a turn added, so that every width is a forward distance.
    if (s < 0.0f) s += 2.0f;
    SourceWidth[i] = s;
    float t = TargetHue[i + 1] - TargetHue[i];
    if (t < 0.0f) t += 2.0f;
    if (t >= 2.0f) t -= 2.0f;
    TargetWidth[i] = t;
  }
}

void CMS_CCM_GmtMapBmmSegParam::LoadSegmentCurves(const CcmParamBlock& block, const CMS_CCM_GamutBorderDef& source) {
  for (int i = 0; i < 6; ++i) {
    BmmSegment& s = Segment[i];
    // Signed bytes in hundredths, limited to -1..1.
    s.SourceKneeShift = SignedHundredth(block.sourceKneeShift[i]);
    s.DestKneeShift = SignedHundredth(block.destKneeShift[i]);
    s.SourceExp1 = SignedHundredth(block.sourceExp1[i]);
    s.SourceExp2 = SignedHundredth(block.sourceExp2[i]);
    s.DestExp1 = SignedHundredth(block.destExp1[i]);
    s.DestExp2 = SignedHundredth(block.destExp2[i]);
    // Example: a byte of 100 gives L 50.
    s.FocalL = block.focalL[i] >= 200 ? 100.0f : block.focalL[i] * 0.5f;
    s.FocalWeight = block.focalWeight[i] / 200.0f;
    s.ChromaKnee1 = Fraction200(block.chromaKnee1[i]);
    s.ChromaKnee2 = Fraction200(block.chromaKnee2[i]);
    s.ChromaValue1 = Fraction200(block.chromaValue1[i]);
    s.ChromaValue2 = Fraction200(block.chromaValue2[i]);
    s.BlendExpC = Fraction200(block.blendExpC[i]);
    s.BlendExpL = Fraction200(block.blendExpL[i]);
  }
  LKnee1 = Fraction200(block.lightnessCurve[0]);
  LKnee2 = Fraction200(block.lightnessCurve[1]);
  LValue1 = Fraction200(block.lightnessCurve[2]);
  LValue2 = Fraction200(block.lightnessCurve[3]);
  const float blackL = source.Black[0], whiteL = source.White[0];
  // The focal point stays between 20% and 80% of the source's black-to-white range: with black 0
  // and white 100, that is 20..80.
  FocalLMin = blackL + 0.2f * (whiteL - blackL);
  FocalLMax = blackL + 0.8f * (whiteL - blackL);
}

CMS_CCM_GmtMapBmmParam* CMS_CCM_GmtMapBmmParam::Instance() {
  // Returns null when allocation fails; callers must check it.
  if (g_instance == nullptr) g_instance = new (std::nothrow) CMS_CCM_GmtMapBmmParam();
  return g_instance;
}

void CMS_CCM_GmtMapBmmParam::DestroyInstance() { delete g_instance; }

CMS_CCM_GmtMapBmmParam* CMS_CCM_GmtMapBmmParam::Existing() { return g_instance; }

CMS_CCM_GmtMapBmmParam::~CMS_CCM_GmtMapBmmParam() {
  // Only the shared instance resets the pointer, so deleting another object leaves the instance
  // alone.
  if (g_instance == this) g_instance = nullptr;
}

// ---- Mapping ----------------------------------------------------------------------

int CMS_CCM_GamutMapping_Bmm::SetupBmm(const CcmParamBlock& block, int greyFlag) {
  if (Param == nullptr || Source == nullptr || Dest == nullptr) return 1;
  // The grey curve goes first: it rebuilds DestLeaf and sets the thresholds the grey reference
  // uses.
  Param->LoadGreyCurve(block, *Dest, DestLeaf);
  if (greyFlag == 1) {
    SetGreyReference(Dest, &Param->BlackThreshold, &Param->WhiteThreshold);
  } else {
    SetGreyReference(Param, nullptr, nullptr);
  }
  // Both gamuts must already hold their corner hues.
  Param->LoadHueSegments(block, *Source, *Dest);
  Param->LoadSegmentCurves(block, *Source);
  return 0;
}

float CMS_CCM_GamutMapping_Bmm::Curve3(float x, float k1, float k2, float y1, float y2) {
  const float xs[4] = {0.0f, k1, k2, 1.0f};
  const float ys[4] = {0.0f, y1, y2, 1.0f};
  // Example: k1 .3, k2 .7, y1 .2, y2 .8 and x .5 choose piece 1, whose length is .4, giving .2 +
  // .2 x .6 / .4 = .5.
  const int piece = x <= k1 ? 0 : x <= k2 ? 1 : 2;
  const float length = xs[piece + 1] - xs[piece];
  float y;
  if (length < kTolerance) {
    // A piece without length: its two end values added, times x / 2.
    y = (ys[piece] + ys[piece + 1]) * x / 2.0f;
  } else {
    y = ys[piece] + (x - xs[piece]) * (ys[piece + 1] - ys[piece]) / length;
  }
  // Results within tolerance of 1 become exactly 1, and anything below tolerance, including
  // negatives, becomes 0.
  if (std::fabs(y - 1.0f) < kTolerance) return 1.0f;
  if (y < kTolerance) return 0.0f;
  return y;
}

float CMS_CCM_GamutMapping_Bmm::LCurve(float lightness) const {
  return 100.0f * Curve3(lightness / 100.0f, LKnee1, LKnee2, LValue1, LValue2);
}

float CMS_CCM_GamutMapping_Bmm::LCurveInverse(float lightness) const {
  // Swapping the knees and values inverts the polyline when it rises throughout.
  return 100.0f * Curve3(lightness / 100.0f, LValue1, LValue2, LKnee1, LKnee2);
}

float CMS_CCM_GamutMapping_Bmm::ChromaCurve(float chroma, float maxChroma) const {
  // A maximum that is zero, negative or NaN leaves the chroma unchanged.
  if (!(maxChroma > 0.0f)) return chroma;
  return maxChroma *
         Curve3(chroma / maxChroma, Current.ChromaKnee1, Current.ChromaKnee2, Current.ChromaValue1, Current.ChromaValue2);
}

float CMS_CCM_GamutMapping_Bmm::ArcCurve(float fraction) const {
  const double f = fraction, ks = SourceKnee, kd = DestKnee;
  double e;
  // The first stage takes the source knee ks to Mid, and the second takes Mid to the destination
  // knee kd. Example with exponents 1, ks .4, kd .6 and f .2: e = .25, so the result is .3.
  if (f < ks) {
    e = Mid * Power(f / ks, Current.SourceExp1);
  } else if (ks >= 1.0) {
    // A knee shift of -100 puts the knee at the black end: a crossing there
    // sits on the knee (0 / 0 otherwise).
    e = Mid;
  } else {
    e = Mid + Mid * (1.0 - Power(1.0 - (f - ks) / (1.0 - ks), Current.SourceExp2));
  }
  if (e < Mid) return float(kd * Power(e / Mid, Current.DestExp1));
  return float(kd + (1.0 - kd) * (1.0 - Power(1.0 - (e - Mid) / Mid, Current.DestExp2)));
}

float CMS_CCM_GamutMapping_Bmm::LMapOffset(float lightness) const {
  const double sourceBlack = Source->Black[0], sourceRange = double(Source->White[0]) - sourceBlack;
  const double destBlack = Dest->Black[0], destRange = double(Dest->White[0]) - destBlack;
  // Example: source 0..100, destination 10..90 and L 50 give 10 + 40 - 50 = 0.
  if (sourceRange == 0.0) return 0.0f;
  return float(destBlack + (lightness - sourceBlack) * destRange / sourceRange - lightness);
}

float CMS_CCM_GamutMapping_Bmm::Knee(float cusp, float shift) {
  // Examples: cusp .4 with shift .5 gives .2, and with shift -.5 gives .7. A shift of -1 gives 1
  // whatever the cusp.
  return shift >= 0.0f ? (1.0f - shift) * cusp : (1.0f + shift) * cusp - shift;
}

void CMS_CCM_GamutMapping_Bmm::Interpolate(int segment, float position) {
  const BmmSegment& a = Param->Segment[segment];
  // Segment 5 blends with segment 0.
  const BmmSegment& b = Param->Segment[(segment + 1) % 6];
  auto mix = [position](float u, float v) { return (1.0f - position) * u + position * v; };
  Current.SourceKneeShift = mix(a.SourceKneeShift, b.SourceKneeShift);
  Current.DestKneeShift = mix(a.DestKneeShift, b.DestKneeShift);
  // The exponents are blended in their stored -1..1 form and only then made exponents.
  Current.SourceExp1 = Exponent(mix(a.SourceExp1, b.SourceExp1));
  Current.SourceExp2 = Exponent(mix(a.SourceExp2, b.SourceExp2));
  Current.DestExp1 = Exponent(mix(a.DestExp1, b.DestExp1));
  Current.DestExp2 = Exponent(mix(a.DestExp2, b.DestExp2));
  Current.FocalL = mix(a.FocalL, b.FocalL);
  Current.FocalWeight = mix(a.FocalWeight, b.FocalWeight);
  Current.ChromaKnee1 = mix(a.ChromaKnee1, b.ChromaKnee1);
  Current.ChromaKnee2 = mix(a.ChromaKnee2, b.ChromaKnee2);
  Current.ChromaValue1 = mix(a.ChromaValue1, b.ChromaValue1);
  Current.ChromaValue2 = mix(a.ChromaValue2, b.ChromaValue2);
  // Raising the second knee and value keeps Curve3's pieces in order.
  if (Current.ChromaKnee2 < Current.ChromaKnee1) Current.ChromaKnee2 = Current.ChromaKnee1;
  if (Current.ChromaValue2 < Current.ChromaValue1) Current.ChromaValue2 = Current.ChromaValue1;
  // The blend exponents become 0..8.
  Current.BlendExpC = 8.0f * mix(a.BlendExpC, b.BlendExpC);
  Current.BlendExpL = 8.0f * mix(a.BlendExpL, b.BlendExpL);
}

int CMS_CCM_GamutMapping_Bmm::RotateHue(float hue, float* rotated) {
  const CMS_CCM_GmtMapHueParam& p = *Param;
  int segment = 0;
  // When no segment holds the hue, segment 0 is used.
  for (int i = 0; i < 6; ++i) {
    const float start = p.SourceHue[i], end = p.SourceHue[i + 1];
    const bool inside = end >= start ? (start <= hue && hue <= end) : (hue >= start || hue <= end);
    if (inside) {
      segment = i;
      break;
    }
  }
  double offset = double(hue) - p.SourceHue[segment];
  if (offset < 0.0) offset += 2.0;
  // A segment without width (two source corners at one hue) has no inside.
  const double b = p.SourceWidth[segment] > 0.0f ? offset / p.SourceWidth[segment] : 0.0;
  const double e = p.HueExponent[segment];
  // Even segments ease out and odd ones ease in: b .5 with exponent 2 gives .75 and .25
  // respectively.
  float x = float(segment % 2 == 1 ? Power(b, e) : 1.0 - Power(1.0 - b, e));
  Interpolate(segment, x);
  int code = 0;
  // Positions within about 0.2 degrees of a segment end snap onto it. A special code is reported
  // only when that end is a printer-hue corner.
  if (x < 0.00111f) {
    x = 0.0f;
    if (p.SegmentFlag[segment] == kSegmentPrinterHue) code = kSpecialRed + segment;
  } else if (x > 0.99889f) {
    x = 1.0f;
    const int next = (segment + 1) % 6;
    if (p.SegmentFlag[next] == kSegmentPrinterHue) code = kSpecialRed + next;
  }
  float h = p.TargetHue[segment] + x * p.TargetWidth[segment];
  if (h > 2.0f) h -= 2.0f;
  *rotated = h;
  return code;
}

int CMS_CCM_GamutMapping_Bmm::MapAchromatic(float colour[3]) {
  const float curved = LCurve(colour[0]);
  // The lightness curve is applied first, then the linear black-to-white map; a and b become 0.
  const float lightness = curved + LMapOffset(curved);
  colour[0] = lightness;
  colour[1] = colour[2] = 0.0f;
  if (std::fabs(lightness - Dest->Black[0]) <= kTolerance) return -1;
  if (std::fabs(lightness - Dest->White[0]) <= kTolerance) return 1;
  return 2;
}

int CMS_CCM_GamutMapping_Bmm::MapInLeaf(float colour[3]) {
  if (Param == nullptr || Source == nullptr || Dest == nullptr) return 0;
  float chroma = Chroma(colour[1], colour[2]);
  const float lightness = colour[0];
  const float hue = Hue(colour[1], colour[2]);
  LKnee1 = Param->LKnee1;
  // The effective lightness curve keeps its second knee and value no lower than the first.
  LKnee2 = Param->LKnee2 > Param->LKnee1 ? Param->LKnee2 : Param->LKnee1;
  LValue1 = Param->LValue1;
  LValue2 = Param->LValue2 > Param->LValue1 ? Param->LValue2 : Param->LValue1;
  // Colours whose leaves cannot be built (only in a broken gamut) are mapped
  // as greys rather than left outside.
  if (Threshold >= chroma || SourceLeaf.BuildLeaf(hue)) return MapAchromatic(colour);

  float rotated;
  // RotateHue must come before the curve calls because it fills Current.
  const int code = RotateHue(hue, &rotated);
  // Onto the source leaf, keeping the lightness.
  float projected[3] = {colour[0], colour[1], colour[2]};
  // The colour is re-expressed at the rotated hue, using the chroma projected onto the source
  // leaf.
  SourceLeaf.ProjectChroma(&chroma, projected);
  HueToAb(rotated, chroma, &colour[1], &colour[2]);

  const float maxChroma = SourceLeaf.MaxChromaAt(chroma, lightness);
  Cs = ChromaCurve(chroma, maxChroma);
  Ls = LCurve(lightness);

  // Source side: knee, focal point and where the focal line leaves the leaf.
  SourceLeaf.BoundaryLength(&SourceCusp, &SourceLength);
  // The cusp becomes a fraction of the boundary length, so ArcCurve can compare it with the
  // crossing.
  SourceCusp = SourceLength > 0.0f ? SourceCusp / SourceLength : 0.0f;
  SourceKnee = Knee(SourceCusp, Current.SourceKneeShift);
  const float w = Current.FocalWeight;
  // FocalWeight 0 puts the focal point at the colour's own curved lightness, and weight 1 at the
  // segment's curved focal L.
  FocalL = Limit((1.0f - w) * Ls + w * LCurve(Current.FocalL), Param->FocalLMin, Param->FocalLMax);
  // The crossing is searched on a copy with curved lightness, in the same space as Ls, so
  // SourceLeaf itself stays unchanged.
  CMS_CCM_HueGamut curved = SourceLeaf;
  curved.CurveLightness(LCurveOf, this);
  const float from[2] = {0.0f, FocalL};
  const float to[2] = {Cs > 0.0f ? Cs : 0.0001f, Ls};
  float crossing[2], along = 0.0f;
  const int count = curved.PointCount();
  const int edge = Ls < FocalL ? curved.CrossingForward(crossing, from, to, 0, count, &along)
                               : curved.CrossingBackward(crossing, from, to, count - 2, count, &along);
  if (edge >= 0) {
    Cx = crossing[0];
    Lx = crossing[1];
    // The edge and position found on the curved copy are measured on the uncurved leaf.
    CrossingFraction = SourceLength > 0.0f ? LengthTo(SourceLeaf, edge, along) / SourceLength : 0.0f;
    if (Cx != 0.0f) {
      // W places the colour between the focal axis and the boundary: Cs 20 with Cx 40 gives .5.
      W = Cs / Cx;
    } else {
      // The quotient's divisor, not Lx itself, must be non-zero.
      W = Lx != FocalL ? (Ls - FocalL) / (Lx - FocalL) : 0.0f;
    }
    W = Limit(W, 0.0f, 1.0f);
  } else {
    // No crossing (a leaf without outer edges): only the focal shift applies.
    Cx = Cs, Lx = Ls, CrossingFraction = SourceCusp, W = 0.0f;
  }

  // Destination side.
  if (DestLeaf.BuildLeaf(rotated)) return MapAchromatic(colour);
  // The focal lightness gets the same linear black-to-white map as the colour's lightness.
  DestFocalL = FocalL + LMapOffset(FocalL);
  DestLeaf.BoundaryLength(&DestCusp, &DestLength);
  DestCusp = DestLength > 0.0f ? DestCusp / DestLength : 0.0f;
  DestKnee = Knee(DestCusp, Current.DestKneeShift);
  // ArcCurve carries the crossing fraction to the destination, and the point at that distance
  // along the destination boundary is taken.
  MappedFraction = ArcCurve(CrossingFraction);
  float point[2];
  DestLeaf.PointAtLength(MappedFraction * DestLength, point);
  Cd = point[0];
  Ld = point[1];

  const float linearL = Ls + LMapOffset(Ls);
  // W 0 gives only the focal shift, and W 1 moves the colour with the boundary point.
  const float c1 = Cs + W * (Cd - Cx);
  const float l1 = Ls + (1.0f - W) * (DestFocalL - FocalL) + W * (Ld - Lx);
  float c = c1, l = l1;
  if (Current.BlendExpC != 0.0f) {
    // Example: W .5 with exponent 2 puts weight .25 on the mapped chroma and .75 on Cs.
    const float weight = float(std::pow(double(W), double(Current.BlendExpC)));
    c = (1.0f - weight) * Cs + weight * c1;
  }
  if (Current.BlendExpL != 0.0f) {
    const float weight = float(std::pow(double(W), double(Current.BlendExpL)));
    l = (1.0f - weight) * linearL + weight * l1;
  }
  if (c < 0.0f) c = 0.0f;
  DestLeaf.ClipTowardFocus(&c, &l);
  colour[0] = l;
  colour[1] = float(c * std::cos(double(rotated) * M_PI));
  colour[2] = float(c * std::sin(double(rotated) * M_PI));
  LeafBuilt = true;
  // A special code is returned only for a colour that sits at both cusps and on the boundary.
  const bool atCusps = std::fabs(SourceCusp - CrossingFraction) <= kTolerance &&
                       std::fabs(DestCusp - MappedFraction) <= kTolerance && W >= 0.9999f;
  return atCusps ? code : 0;
}

}  // namespace ktrv::colourengine
