// Gamut mapping: a colour of the working space from the source (monitor)
// gamut becomes the colour to print, inside the destination (printer) gamut,
// with a special-colour code the print profiles turn into fixed inks.
//
//   CMS_CCM_GamutMapping
//   |- CMS_CCM_GamutMapping_Hue            hue-leaf frame: threshold, grey alignment
//   |  |- CMS_CCM_GamutMapping_ClippingConstHue   nearest point at constant hue
//   |  '- CMS_CCM_GamutMapping_Bmm          boundary mapping with knees (BoundaryMapping.h)
//   '- CMS_CCM_GamutMapping_LLScale        lightness scaling (bound, never maps)
#pragma once

#include "EngineObjects.h"
#include "GamutBoundary.h"
#include "HueLeaf.h"
#include "SpecialColour.h"

namespace ktrv::colourengine {

class CMS_CCM_GamutMapping : public ICC_HeapObject {
 public:
  virtual ~CMS_CCM_GamutMapping() = default;
  // Maps the colour (L, a, b) in place; returns its special-colour code.
  virtual int Map(float colour[3], int align) = 0;
  virtual void BindGamuts(const CMS_CCM_GamutDef* source, const CMS_CCM_GamutDef* dest);

  const CMS_CCM_GamutDef* Source = nullptr;
  const CMS_CCM_GamutDef* Dest = nullptr;
};

class CMS_CCM_GamutMapping_Hue : public CMS_CCM_GamutMapping {
 public:
  CMS_CCM_GamutMapping_Hue();
  // Threshold, MapInLeaf, then (align 1) grey alignment in the destination leaf.
  int Map(float colour[3], int align) override;
  // Also attaches the source and destination leaves.
  void BindGamuts(const CMS_CCM_GamutDef* source, const CMS_CCM_GamutDef* dest) override;
  virtual int MapInLeaf(float colour[3]) = 0;

  // Records from white to black (not owned; null: none). Thresholds at L 0
  // and L 100, or the defaults when null.
  void SetGreyReference(const CMS_CCM_GamutGryDef* grey, const float* blackThreshold, const float* whiteThreshold);
  // Chroma below which the colour counts as achromatic, at its lightness;
  // never below 0.001.
  float ChromaThreshold(const float colour[3]) const;
  // The grey reference's deviation from the straight white-black line at
  // lightness L. False (offset 0, 0) outside the reference or without one.
  bool GreyOffset(float lightness, float offset[2]) const;
  // Moves near-neutral colours onto the grey reference, fading to nothing at
  // the destination boundary.
  void AlignGrey(float colour[3]) const;

  int Code = 0;
  CMS_CCM_HueGamut SourceLeaf;
  CMS_CCM_HueGamut DestLeaf;
  bool LeafBuilt = false;
  float Threshold = 0.001f;
  const CMS_CCM_GamutGryDef* GreyReference = nullptr;
  float BlackThreshold = 0.001f;
  float WhiteThreshold = 0.001f;
  float DefaultBlackThreshold = 0.001f;
  float DefaultWhiteThreshold = 0.001f;
};

class CMS_CCM_GamutMapping_ClippingConstHue : public CMS_CCM_GamutMapping_Hue {
 public:
  // The nearest point of the destination leaf at the colour's hue; code 0.
  int MapInLeaf(float colour[3]) override;
};

class CMS_CCM_GamutMapping_LLScale : public CMS_CCM_GamutMapping {
 public:
  int Map(float colour[3], int align) override;
  // L' = (L - SourceBlackL) x Ratio + DestBlackL. Returns 0.
  virtual int ScaleLightness(float* lightness) const;
  // Points at the two gamuts' black L and sets the ratio of their ranges.
  void SetUpScale();

  const float* SourceBlackL = nullptr;
  const float* DestBlackL = nullptr;
  float Ratio = 1.0f;
};

}  // namespace ktrv::colourengine
