// Gamut boundary descriptors in the working space (scaled IPT): a grey axis
// of six samples and eleven lightness rings of 1, 6, 12, 18, 24, 30, 24, 18,
// 12, 6 and 1 vertices (ring 0 the white point, ring 10 the black point,
// ring 5 through the six primaries and secondaries). The source boundary is
// sampled from the RGB cube; the printer boundary comes from the XYZ samples
// stored in the printer lookup table, which follow the same ring order.
//
// NOTE: the two grey axes run in opposite directions: the source's from
// black to white, the printer's from white to black (as the table stores
// them). Code that walks the printer grey axis relies on that order.
#pragma once

#include "ColourDataTables.h"
#include "ColourSpaces.h"
#include "EngineObjects.h"

namespace ktrv::colourengine {

class CMS_CCM_PrintProf;

// A grey sample or ring vertex.
struct GamutVertex {
  float L, a, b;
  float dL, da, db;   // step to the next vertex of the ring
  float hue;          // units of pi, -1 without chroma
  float edgeLength;   // length of (da, db); middle ring only
  float chroma;       // length of (a, b); middle ring only
};

class CMS_CCM_GamutGryDef : public ICC_HeapObject {
 public:
  CMS_CCM_GamutGryDef();
  virtual ~CMS_CCM_GamutGryDef();
  CMS_CCM_GamutGryDef(const CMS_CCM_GamutGryDef&) = delete;
  CMS_CCM_GamutGryDef& operator=(const CMS_CCM_GamutGryDef&) = delete;
  // Replaces the grey records by `count` zeroed ones. 0 ok; 1 when memory is
  // short (no records then).
  virtual int ResizeGrey(int count);

  GamutVertex* GreySamples = nullptr;
  int GreyCount = 0;
};

inline constexpr int kGamutRings = 11;
inline constexpr int kGamutRingSizes[kGamutRings] = {1, 6, 12, 18, 24, 30, 24, 18, 12, 6, 1};
inline constexpr int kGamutTotalPoints = 152;
inline constexpr int kGamutMiddleRing = 5;
inline constexpr int kGamutRingSamples = kGamutTotalPoints - 2;

class CMS_CCM_GamutBorderDef {
 public:
  CMS_CCM_GamutBorderDef();
  virtual ~CMS_CCM_GamutBorderDef() = default;
  CMS_CCM_GamutBorderDef(const CMS_CCM_GamutBorderDef&) = delete;
  CMS_CCM_GamutBorderDef& operator=(const CMS_CCM_GamutBorderDef&) = delete;

  virtual const float* WhitePoint() const { return White; }
  virtual const float* BlackPoint() const { return Black; }
  // The middle-ring point at `hue` into out (L, a, b); the index of the ring
  // edge used, or -1 for a hue outside 0..2 (out untouched).
  virtual int HuePoint(float hue, float out[3]) const;
  // The hue of middle-ring vertex corner x ring step + offset (corner 0..5:
  // R, Y, G, C, B, M); -1 for a vertex outside the ring.
  virtual float CornerHue(int corner, int offset) const;

  int RingSteps[kGamutRings];
  GamutVertex* Rings[kGamutRings];  // ring size + 1 records, the last repeating the first
  float White[3] = {};
  float Black[3] = {};
  float LRange = 0;
  int RingCount = kGamutRings;
  int RingSizes[kGamutRings];
  int TotalPoints = kGamutTotalPoints;
  int MiddleRing = kGamutMiddleRing;

 private:
  GamutVertex m_ringRecords[kGamutTotalPoints + kGamutRings] = {};
};

class CMS_CCM_GamutDef : public CMS_CCM_GamutGryDef, public CMS_CCM_GamutBorderDef {
 public:
  CMS_CCM_GamutMappingColSpace* ColSpace = nullptr;
  float WhiteSample[3] = {};
  float BlackSample[3] = {};
  float Samples[kGamutTotalPoints][3] = {};

 protected:
  // Rings 0 and 10 from White and Black, rings 1 to 9 from Samples.
  void BuildRings();
};

class CMS_CCM_RGBGamutDef : public CMS_CCM_GamutDef {
 public:
  void BindRgb(const CMS_CCM_RGBGammaDefParam* rgbDef, CMS_CCM_GamutMappingColSpace* colSpace);
  // Samples the RGB cube (linear values) and sets the source working space's
  // grey line. 0 ok; 1 when not bound or without grey records.
  int BuildRgb();
  // A linear RGB colour in the working space.
  void Convert(const float rgb[3], bool neutralise, float out[3]) const;

  const CMS_CCM_RGBGammaDefParam* RgbDef = nullptr;
};

class CMS_CCM_PrintGamutDef : public CMS_CCM_GamutDef {
 public:
  void BindPrint(const CMS_CCM_PrintProf* printProf, const CMS_CCM_ViewAdaptParam* view,
                 CMS_CCM_GamutMappingColSpace* colSpace);
  // Reads the printer gamut from the table's samples and sets the printer
  // working space's grey line. 0 ok; 1 when not bound, without a table or
  // grey records.
  int BuildPrint(const CcmLutTable* lutTable);
  // A printer sample (XYZ relative to the paper) in the working space.
  void Convert(const float xyz[3], bool neutralise, float out[3]) const;

  const float (*TableSamples)[3] = nullptr;
  const CMS_CCM_ViewAdaptParam* View = nullptr;
  const CMS_CCM_PrintProf* PrintProf = nullptr;
};

// The crossing of the line through p1 and p2 with the line through q1 and
// q2, in a plane. Parallel lines (and degenerate ones) give (0, 0), except
// that nothing is written when the first line is horizontal and the second
// is a single point. Returns 0 when out was written.
int LineIntersection(const float p1[2], const float p2[2], const float q1[2], const float q2[2], float out[2]);

// The RGB values of the ring samples in the order the source gamut takes
// them (150 triples, linear 0..1): the printer table's samples follow it.
void GamutRingPattern(float out[kGamutRingSamples][3]);

}  // namespace ktrv::colourengine
