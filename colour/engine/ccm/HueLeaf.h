// The hue leaf of a gamut: the cut of a boundary descriptor with the plane
// through the neutral axis at one hue, kept as a polygon in (chroma C,
// lightness L). Record 1 is the white point, then one crossing per
// intermediate ring from light to dark, then the black point; edge e joins
// records e + 1 and e + 2, and the closing edge runs back up the neutral
// axis from black to white. Gamut mapping asks it the geometric questions:
// inside or not, where a line crosses the boundary, the boundary chroma at a
// lightness, the boundary's length and the point at a length along it.
#pragma once

#include "EngineObjects.h"
#include "GamutBoundary.h"

namespace ktrv::colourengine {

// A point of the leaf: L, a, b and its chroma C.
struct LeafPoint {
  float L, a, b, C;
};

class CMS_CCM_HueGamut : public ICC_HeapObject {
 public:
  static constexpr int kMaxRecords = 12;

  CMS_CCM_HueGamut();
  virtual ~CMS_CCM_HueGamut() = default;

  void Attach(const CMS_CCM_GamutBorderDef* gamut);
  const CMS_CCM_GamutBorderDef* Gamut() const { return m_gamut; }

  // Builds the polygon at `hue` (units of pi) from the rings in `ringList`
  // (the intermediate rings to cut; null: rings 1 up to the one before the
  // last). False on success; true when the gamut refuses the hue (also -1),
  // no gamut is attached or the list is unusable.
  bool BuildLeaf(float hue, const int* ringList = nullptr, int listLength = 0);

  // 1 outside, 0 inside or on the boundary, -1 with at most two usable edges.
  int InsideTest(float chroma, float lightness) const;
  // Moves an outside point to the nearest boundary point: 1 after moving,
  // else what InsideTest said.
  int NearestBoundaryPoint(float* chroma, float* lightness) const;
  // The first polygon edge from startEdge upward (forward) or downward to 0
  // (backward) that the line through `from` and `to` (C, L) crosses; its
  // index, or -1. `count` is the polygon's point count; a start edge outside
  // 0..count - 2 gives -1. `along`, when given, receives the crossing's
  // position on the edge (0..1).
  int CrossingForward(float out[2], const float from[2], const float to[2], int startEdge, int count,
                      float* along = nullptr) const;
  int CrossingBackward(float out[2], const float from[2], const float to[2], int startEdge, int count,
                       float* along = nullptr) const;
  // Chroma of the colour over the boundary chroma at its lightness; -1 at or
  // below the black point or above the white point.
  float RelativeChroma(const float colour[3]) const;
  // Moves an outside point along the line to the focal point. -2 for a
  // chroma below 0.0001 (only its L is limited), -1 when nothing moves, else
  // new chroma / old chroma. The scaled form also scales a and b.
  float ClipTowardFocus(float* chroma, float* lightness) const;
  float ClipTowardFocusScaled(float* chroma, float colour[3]) const;
  // The largest boundary chroma at lightness L, not below `chroma`; 0 when
  // that is negative.
  float MaxChromaAt(float chroma, float lightness) const;
  // Boundary length from white to black, and to the point of largest chroma.
  void BoundaryLength(float* toCusp, float* total) const;
  // The boundary point at `length` from the white point (C, L).
  void PointAtLength(float length, float out[2]) const;
  // Builds the leaf at the colour's hue, then clips (toward the focal point)
  // or moves to the nearest boundary point at the same hue. False on
  // success; true when the leaf cannot be built (the colour is unchanged).
  bool MapToLeaf(float colour[3], bool clip);
  // NearestBoundaryPoint of (chroma, colour L), written back to both.
  int ProjectChroma(float* chroma, float colour[3]) const;

  // The plane A L + B a + C b + D = 0 and the polygon (records 1..count).
  const float* Plane() const { return m_plane; }
  const LeafPoint& Record(int index) const { return m_points[index]; }
  int PointCount() const { return m_pointCount; }
  int MaxPoints() const { return m_maxPoints; }
  void SetMaxPoints(int points);
  int MiddlePoint() const { return m_middlePoint; }
  // Replaces each record's L by curve(L): the leaf as seen through a
  // lightness curve.
  void CurveLightness(float (*curve)(const void* context, float lightness), const void* context);

 private:
  // Crossing of the line with edge e (records e + 1, e + 2): false for none.
  bool CrossEdge(int edge, const float from[2], const float to[2], float out[2], float* along) const;
  // Crossing of a ring edge with the plane: -100 parallel, 0 within, 1 outside it.
  int EdgePlaneCrossing(const GamutVertex& start, float point[3]) const;

  int m_maxPoints = kGamutRings;
  int m_ringList[kGamutRings];
  float m_plane[4] = {};
  LeafPoint m_points[kMaxRecords] = {};
  int m_pointCount = 0;
  int m_middlePoint = kGamutMiddleRing;
  const CMS_CCM_GamutBorderDef* m_gamut = nullptr;
};

}  // namespace ktrv::colourengine
