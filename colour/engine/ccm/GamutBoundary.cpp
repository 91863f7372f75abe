#include "GamutBoundary.h"

#include <cmath>
#include <initializer_list>
#include <cstring>

#include "ColourMaths.h"
#include "PrinterLut.h"

namespace ktrv::colourengine {

namespace {

constexpr float kFlat = 0.0001f;

float Flat(float v) { return std::fabs(v) < kFlat ? 0.0f : v; }

void SetPoint(GamutVertex& v, const float p[3]) {
  v.L = p[0];
  v.a = p[1];
  v.b = p[2];
  v.hue = Hue(p[1], p[2]);
}

}  // namespace

// ---- Grey and border parts --------------------------------------------------------

CMS_CCM_GamutGryDef::CMS_CCM_GamutGryDef() { ResizeGrey(6); }

CMS_CCM_GamutGryDef::~CMS_CCM_GamutGryDef() { CMS_HeapFree(GreySamples); }

int CMS_CCM_GamutGryDef::ResizeGrey(int count) {
  CMS_HeapFree(GreySamples);
  GreySamples = nullptr;
  GreyCount = 0;
  if (count <= 0) return count == 0 ? 0 : 1;
  GreySamples = static_cast<GamutVertex*>(CMS_HeapAllocateZeroed(sizeof(GamutVertex) * size_t(count)));
  if (GreySamples == nullptr) return 1;
  GreyCount = count;
  return 0;
}

CMS_CCM_GamutBorderDef::CMS_CCM_GamutBorderDef() {
  int next = 0;
  for (int r = 0; r < kGamutRings; ++r) {
    RingSizes[r] = kGamutRingSizes[r];
    RingSteps[r] = kGamutRingSizes[r] / 6;
    Rings[r] = &m_ringRecords[next];
    next += kGamutRingSizes[r] + 1;
  }
}

int CMS_CCM_GamutBorderDef::HuePoint(float hue, float out[3]) const {
  if (!(hue >= 0.0f && hue <= 2.0f)) return -1;
  const GamutVertex* ring = Rings[MiddleRing];
  const int size = RingSizes[MiddleRing];
  for (int i = 0; i < size; ++i) {
    // Each edge holds the hues from its start up to, not including, its end:
    // a hue exactly on a vertex belongs to the edge that starts there.
    const float start = ring[i].hue, end = ring[i + 1].hue;
    const bool contains =
        end > start ? (start <= hue && hue < end) : ((start <= hue && hue <= 2.0f) || (hue >= 0.0f && hue < end));
    if (!contains) continue;
    float direction[2];
    HueToAb(hue, 20.0f, &direction[0], &direction[1]);
    const float p1[2] = {ring[i].a, ring[i].b};
    const float p2[2] = {ring[i + 1].a, ring[i + 1].b};
    const float origin[2] = {0.0f, 0.0f};
    float crossing[2] = {0.0f, 0.0f};
    LineIntersection(p1, p2, origin, direction, crossing);
    out[1] = crossing[0];
    out[2] = crossing[1];
    const float along = Chroma(crossing[0] - ring[i].a, crossing[1] - ring[i].b);
    // An edge without length has its lightness at its start.
    out[0] = ring[i].edgeLength > 0.0f ? ring[i].L + along / ring[i].edgeLength * ring[i].dL : ring[i].L;
    return i;
  }
  return -1;
}

float CMS_CCM_GamutBorderDef::CornerHue(int corner, int offset) const {
  const long index = long(corner) * RingSteps[MiddleRing] + offset;
  if (index < 0 || index > RingSizes[MiddleRing]) return -1.0f;
  return Rings[MiddleRing][index].hue;
}

// ---- Ring building ----------------------------------------------------------------

void CMS_CCM_GamutDef::BuildRings() {
  const int last = RingCount - 1;
  for (int r : {0, last}) {
    const float* point = r == 0 ? White : Black;
    GamutVertex v{};
    SetPoint(v, point);
    Rings[r][0] = v;
    Rings[r][1] = v;
  }
  int sample = 0;
  for (int r = 1; r < last; ++r) {
    GamutVertex* ring = Rings[r];
    const int size = RingSizes[r];
    for (int v = 0; v < size; ++v) {
      ring[v] = GamutVertex{};
      SetPoint(ring[v], Samples[sample++]);
    }
    ring[size] = ring[0];
    for (int v = 0; v < size; ++v) {
      ring[v].dL = ring[v + 1].L - ring[v].L;
      ring[v].da = ring[v + 1].a - ring[v].a;
      ring[v].db = ring[v + 1].b - ring[v].b;
      if (r == MiddleRing) {
        ring[v].edgeLength = Chroma(ring[v].da, ring[v].db);
        ring[v].chroma = Chroma(ring[v].a, ring[v].b);
      }
    }
    ring[size] = ring[0];
  }
}

// ---- Source gamut -----------------------------------------------------------------

void CMS_CCM_RGBGamutDef::BindRgb(const CMS_CCM_RGBGammaDefParam* rgbDef, CMS_CCM_GamutMappingColSpace* colSpace) {
  RgbDef = rgbDef;
  ColSpace = colSpace;
}

void CMS_CCM_RGBGamutDef::Convert(const float rgb[3], bool neutralise, float out[3]) const {
  MultiplyMatrixVector(RgbDef->RgbMatrix, rgb, out);
  RgbDef->AdaptToWhite(out, *ColSpace);
  ColSpace->FromXyz(out, neutralise);
}

void GamutRingPattern(float out[kGamutRingSamples][3]) {
  int n = 0;
  auto put = [&](double r, double g, double b) {
    out[n][0] = float(r);
    out[n][1] = float(g);
    out[n][2] = float(b);
    ++n;
  };
  // Light rings: m = 4/5 .. 0, six runs of 5 - 5m points from red round to magenta.
  for (int mi = 4; mi >= 0; --mi) {
    const double m = mi / 5.0;
    const int count = 5 - mi;
    for (int s = 0; s < count; ++s) put(1.0, (mi + s) / 5.0, m);
    for (int s = 0; s < count; ++s) put((5 - s) / 5.0, 1.0, m);
    for (int s = 0; s < count; ++s) put(m, 1.0, (mi + s) / 5.0);
    for (int s = 0; s < count; ++s) put(m, (5 - s) / 5.0, 1.0);
    for (int s = 0; s < count; ++s) put((mi + s) / 5.0, m, 1.0);
    for (int s = 0; s < count; ++s) put(1.0, m, (5 - s) / 5.0);
  }
  // Dark rings: n points per run on the levels 0, 2, 5, 15, 80, 255.
  static constexpr double kLevels[6] = {0, 2, 5, 15, 80, 255};
  for (int count = 4; count >= 1; --count) {
    const double c = kLevels[count] / 255.0;
    for (int k = 0; k < count; ++k) put(c, kLevels[k] / 255.0, 0.0);
    for (int k = count; k >= 1; --k) put(kLevels[k] / 255.0, c, 0.0);
    for (int k = 0; k < count; ++k) put(0.0, c, kLevels[k] / 255.0);
    for (int k = count; k >= 1; --k) put(0.0, kLevels[k] / 255.0, c);
    for (int k = 0; k < count; ++k) put(kLevels[k] / 255.0, 0.0, c);
    for (int k = count; k >= 1; --k) put(c, 0.0, kLevels[k] / 255.0);
  }
}

int CMS_CCM_RGBGamutDef::BuildRgb() {
  if (RgbDef == nullptr || ColSpace == nullptr || GreyCount < 2) return 1;
  const float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
  Convert(white, false, WhiteSample);
  Convert(black, false, BlackSample);
  LRange = (WhiteSample[0] - BlackSample[0]) / 100.0f;
  ColSpace->SetGreyLine(WhiteSample, BlackSample, White, Black);
  ColSpace->SetActive(true);
  // Black first, white last.
  for (int i = 0; i < GreyCount; ++i) {
    const float v = float(i) / float(GreyCount - 1);
    const float grey[3] = {v, v, v};
    float point[3];
    Convert(grey, true, point);
    GreySamples[i] = GamutVertex{};
    SetPoint(GreySamples[i], point);
  }
  float pattern[kGamutRingSamples][3];
  GamutRingPattern(pattern);
  for (int i = 0; i < kGamutRingSamples; ++i) Convert(pattern[i], true, Samples[i]);
  BuildRings();
  return 0;
}

// ---- Printer gamut ----------------------------------------------------------------

void CMS_CCM_PrintGamutDef::BindPrint(const CMS_CCM_PrintProf* printProf, const CMS_CCM_ViewAdaptParam* view,
                                      CMS_CCM_GamutMappingColSpace* colSpace) {
  PrintProf = printProf;
  View = view;
  ColSpace = colSpace;
}

void CMS_CCM_PrintGamutDef::Convert(const float xyz[3], bool neutralise, float out[3]) const {
  std::memcpy(out, xyz, 3 * sizeof(float));
  PrintProf->ScaleToWhite(out, *View);
  View->AdaptToWhite(out, *ColSpace);
  ColSpace->FromXyz(out, neutralise);
}

int CMS_CCM_PrintGamutDef::BuildPrint(const CcmLutTable* lutTable) {
  if (lutTable == nullptr || PrintProf == nullptr || View == nullptr || ColSpace == nullptr ||
      GreyCount != CCMLUT_GREY_SAMPLES) {
    return 1;
  }
  TableSamples = lutTable->gamutSamples;
  Convert(TableSamples[0], false, WhiteSample);
  Convert(TableSamples[CCMLUT_GREY_SAMPLES - 1], false, BlackSample);
  ColSpace->SetGreyLine(WhiteSample, BlackSample, White, Black);
  ColSpace->SetActive(true);
  // White first, black last, as the table holds them.
  for (int i = 0; i < GreyCount; ++i) {
    float point[3];
    Convert(TableSamples[i], true, point);
    GreySamples[i] = GamutVertex{};
    SetPoint(GreySamples[i], point);
  }
  LRange = (White[0] - Black[0]) / 100.0f;
  for (int i = 0; i < kGamutRingSamples; ++i) Convert(TableSamples[CCMLUT_GREY_SAMPLES + i], true, Samples[i]);
  BuildRings();
  return 0;
}

// ---- Line crossing ----------------------------------------------------------------

int LineIntersection(const float p1[2], const float p2[2], const float q1[2], const float q2[2], float out[2]) {
  const double x1 = p1[0], y1 = p1[1], x3 = q1[0], y3 = q1[1];
  const double dy1 = Flat(p1[1] - p2[1]), dx1 = Flat(p1[0] - p2[0]);
  const double dy2 = Flat(q1[1] - q2[1]), dx2 = Flat(q1[0] - q2[0]);
  // The second line's slope and intercept, where it has them.
  const double slope2 = dx2 != 0.0 ? dy2 / dx2 : 0.0;
  const double intercept2 = y3 - slope2 * x3;
  double x = 0.0, y = 0.0;
  if (dy1 != 0.0 && dx1 != 0.0) {
    const double slope1 = dy1 / dx1;
    const double intercept1 = y1 - slope1 * x1;
    if (dy2 != 0.0) {
      if (dx2 == 0.0) {
        x = x3;
        y = intercept1 + slope1 * x3;
      } else if (slope1 != slope2) {
        x = (intercept2 - intercept1) / (slope1 - slope2);
        y = slope1 * x + intercept1;
      }  // parallel: (0, 0)
    } else if (dx2 != 0.0) {
      x = (y3 - intercept1) / slope1;
      y = y3;
    }
  } else if (dy1 != 0.0) {  // first line vertical
    if (dx2 != 0.0) {
      x = x1;
      y = dy2 != 0.0 ? intercept2 + slope2 * x1 : y3;
    }
  } else if (dx1 != 0.0) {  // first line horizontal
    if (dy2 != 0.0) {
      x = dx2 != 0.0 ? (y1 - intercept2) / slope2 : x3;
      y = y1;
    } else if (dx2 == 0.0) {
      return 1;  // the second line is a single point
    }
  }
  out[0] = float(x);
  out[1] = float(y);
  return 0;
}

}  // namespace ktrv::colourengine
