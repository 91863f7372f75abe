#include "GamutMapping.h"

#include <cmath>

#include "ColourMaths.h"

namespace ktrv::colourengine {

namespace {

constexpr float kTolerance = 0.0001f;
constexpr float kMinimumThreshold = 0.001f;

}  // namespace

void CMS_CCM_GamutMapping::BindGamuts(const CMS_CCM_GamutDef* source, const CMS_CCM_GamutDef* dest) {
  Source = source;
  Dest = dest;
}

CMS_CCM_GamutMapping_Hue::CMS_CCM_GamutMapping_Hue() { SetGreyReference(nullptr, nullptr, nullptr); }

void CMS_CCM_GamutMapping_Hue::BindGamuts(const CMS_CCM_GamutDef* source, const CMS_CCM_GamutDef* dest) {
  CMS_CCM_GamutMapping::BindGamuts(source, dest);
  SourceLeaf.Attach(source);
  DestLeaf.Attach(dest);
}

void CMS_CCM_GamutMapping_Hue::SetGreyReference(const CMS_CCM_GamutGryDef* grey, const float* blackThreshold,
                                                const float* whiteThreshold) {
  GreyReference = grey;
  BlackThreshold = blackThreshold != nullptr ? *blackThreshold : DefaultBlackThreshold;
  WhiteThreshold = whiteThreshold != nullptr ? *whiteThreshold : DefaultWhiteThreshold;
}

float CMS_CCM_GamutMapping_Hue::ChromaThreshold(const float colour[3]) const {
  float threshold;
  if (colour[0] < kTolerance) {
    threshold = BlackThreshold;
  } else if (colour[0] > 100.0f - kTolerance) {
    threshold = WhiteThreshold;
  } else {
    threshold = BlackThreshold + (WhiteThreshold - BlackThreshold) * colour[0] / 100.0f;
  }
  return threshold < kMinimumThreshold ? kMinimumThreshold : threshold;
}

int CMS_CCM_GamutMapping_Hue::Map(float colour[3], int align) {
  Threshold = ChromaThreshold(colour);
  LeafBuilt = false;
  Code = MapInLeaf(colour);
  if (align == 1) {
    // A colour without chroma has no hue and leaves the leaf as it was; its
    // alignment does not read the leaf.
    if (!LeafBuilt && (colour[1] != 0.0f || colour[2] != 0.0f)) DestLeaf.BuildLeaf(Hue(colour[1], colour[2]));
    AlignGrey(colour);
  }
  return Code;
}

bool CMS_CCM_GamutMapping_Hue::GreyOffset(float lightness, float offset[2]) const {
  offset[0] = offset[1] = 0.0f;
  if (GreyReference == nullptr || GreyReference->GreyCount < 2) return false;
  const GamutVertex* r = GreyReference->GreySamples;
  const int n = GreyReference->GreyCount - 1;
  if (lightness > r[0].L || lightness < r[n].L) return false;
  double greyA = r[n].a, greyB = r[n].b;
  for (int i = 0; i < n; ++i) {
    if (!(r[i].L >= lightness && lightness >= r[i + 1].L)) continue;
    const double span = double(r[i].L) - r[i + 1].L;
    const double c = std::fabs(span) <= kTolerance ? 1.0 : (double(lightness) - r[i + 1].L) / span;
    greyA = (1.0 - c) * r[i + 1].a + c * r[i].a;
    greyB = (1.0 - c) * r[i + 1].b + c * r[i].b;
    break;
  }
  const double span = double(r[0].L) - r[n].L;
  const double h = std::fabs(span) <= kTolerance ? 1.0 : (double(lightness) - r[n].L) / span;
  const double lineA = (1.0 - h) * r[n].a + h * r[0].a;
  const double lineB = (1.0 - h) * r[n].b + h * r[0].b;
  offset[0] = float(greyA - lineA);
  offset[1] = float(greyB - lineB);
  return true;
}

void CMS_CCM_GamutMapping_Hue::AlignGrey(float colour[3]) const {
  float offset[2];
  if (!GreyOffset(colour[0], offset)) return;
  float d = 0.0f;
  if (colour[1] != 0.0f || colour[2] != 0.0f) {
    d = DestLeaf.RelativeChroma(colour);
    if (d < 0.0f) return;  // lightness outside the leaf
    if (d > 1.0f) d = 1.0f;
  }
  colour[1] += (1.0f - d) * offset[0];
  colour[2] += (1.0f - d) * offset[1];
}

int CMS_CCM_GamutMapping_ClippingConstHue::MapInLeaf(float colour[3]) {
  if (!DestLeaf.MapToLeaf(colour, false)) LeafBuilt = true;
  return 0;
}

int CMS_CCM_GamutMapping_LLScale::Map(float colour[3], int) { return ScaleLightness(&colour[0]); }

int CMS_CCM_GamutMapping_LLScale::ScaleLightness(float* lightness) const {
  if (SourceBlackL == nullptr || DestBlackL == nullptr) return 0;
  *lightness = (*lightness - *SourceBlackL) * Ratio + *DestBlackL;
  return 0;
}

void CMS_CCM_GamutMapping_LLScale::SetUpScale() {
  if (Source == nullptr || Dest == nullptr) return;
  SourceBlackL = &Source->Black[0];
  DestBlackL = &Dest->Black[0];
  const float sourceRange = Source->White[0] - Source->Black[0];
  Ratio = sourceRange != 0.0f ? (Dest->White[0] - Dest->Black[0]) / sourceRange : 1.0f;
}

}  // namespace ktrv::colourengine
