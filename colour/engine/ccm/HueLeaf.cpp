/*
 * Builds and queries a hue leaf. BuildLeaf cuts each chosen ring of the attached gamut boundary
 * with the plane through white, black and the hue's point, and stores white, one crossing per ring
 * that has one, and black as records 1..m_pointCount. Every query then works on that polygon in
 * (C, L), so it reflects the last BuildLeaf call, or CurveLightness after it. Attach must come
 * first: without a gamut BuildLeaf leaves the polygon as it was. The crossing searches cover edges
 * 0..count − 2 only and never meet the closing edge on the neutral axis, while InsideTest and
 * NearestBoundaryPoint include it.
 */
#include "HueLeaf.h"

#include <cmath>
#include <cstdint>

#include "ColourMaths.h"

namespace ktrv::colourengine {

namespace {

// Shared near-zero limit: it marks a parallel edge and plane, snaps a crossing onto an edge end,
// and treats a chroma below it as neutral.
constexpr float kTolerance = 0.0001f;

// Euclidean length in the (C, L) plane, or of any two differences.
double Length(double dc, double dl) { return std::sqrt(dc * dc + dl * dl); }

}  // namespace

CMS_CCM_HueGamut::CMS_CCM_HueGamut() {
  // An identity list, so that m_ringList + 1 reads as rings 1, 2, … for the default leaf.
  for (int i = 0; i < kGamutRings; ++i) m_ringList[i] = i;
}

void CMS_CCM_HueGamut::Attach(const CMS_CCM_GamutBorderDef* gamut) {
  m_gamut = gamut;
  if (gamut != nullptr) SetMaxPoints(gamut->RingCount);
}

void CMS_CCM_HueGamut::SetMaxPoints(int points) {
  // The range is 3..11. Three records are the fewest that hold white, one crossing and black, and
  // 11 is the highest index of m_points because record 0 is never used. For example, a gamut with
  // 20 rings gives 11.
  m_maxPoints = points < 3 ? 3 : points > kMaxRecords - 1 ? kMaxRecords - 1 : points;
}

int CMS_CCM_HueGamut::EdgePlaneCrossing(const GamutVertex& start, float point[3]) const {
  const double A = m_plane[0], B = m_plane[1], C = m_plane[2], D = m_plane[3];
  const double l = A * start.dL + B * start.da + C * start.db;
  // l is the plane normal dotted with the edge direction; near zero the edge runs parallel to the
  // plane and h has no value.
  if (std::fabs(l) < kTolerance) return -100;
  const double h = -(A * start.L + B * start.a + C * start.b + D) / l;
  point[0] = float(start.L + h * start.dL);
  point[1] = float(start.a + h * start.da);
  point[2] = float(start.b + h * start.db);
  // The crossing point is written even when it lies off the edge; only the return value tells the
  // two cases apart.
  return h > -kTolerance && h < 1.0001 ? 0 : 1;
}

bool CMS_CCM_HueGamut::BuildLeaf(float hue, const int* ringList, int listLength) {
  if (m_gamut == nullptr) return true;
  float p[3];
  if (m_gamut->HuePoint(hue, p) < 0) return true;
  const float* w = m_gamut->WhitePoint();
  const float* k = m_gamut->BlackPoint();

  int points = m_maxPoints;
  if (ringList != nullptr) {
    if (listLength < 1) return true;
    // Records are white, the listed rings and black. With m_maxPoints 9, a three-ring list gives 5
    // records; a list of 7 or more keeps 9, so only its first 7 rings are cut.
    if (listLength < m_maxPoints - 2) points = listLength + 2;
  }
  if (points > m_gamut->RingCount) points = m_gamut->RingCount;
  const int* rings = ringList != nullptr ? ringList : m_ringList + 1;
  for (int i = 0; i < points - 2; ++i) {
    // Every ring index that will be read is checked first, so a bad list returns before the plane
    // or the polygon change.
    if (rings[i] < 0 || rings[i] >= m_gamut->RingCount) return true;
  }

  // The plane through white, black and the middle-ring point.
  bool planeSet = false;
  // This branch needs white and black apart in a or b. With A fixed at 1, B, C and D follow from a
  // 3×3 system whose determinant is det.
  if (w[1] != k[1] || w[2] != k[2]) {
    // L + B a + C b + D = 0 through the three points (Cramer's rule).
    const double det = double(w[1]) * (k[2] - p[2]) - double(w[2]) * (k[1] - p[1]) + (double(k[1]) * p[2] - double(k[2]) * p[1]);
    if (std::fabs(det) > 1e-12) {
      const double r[3] = {-w[0], -k[0], -p[0]};
      const double detB = r[0] * (k[2] - p[2]) - double(w[2]) * (r[1] - r[2]) + (r[1] * p[2] - double(k[2]) * r[2]);
      const double detC = double(w[1]) * (r[1] - r[2]) - r[0] * (k[1] - p[1]) + (double(k[1]) * r[2] - r[1] * p[1]);
      const double detD = double(w[1]) * (k[2] * r[2] - p[2] * r[1]) - double(w[2]) * (k[1] * r[2] - p[1] * r[1]) +
                          r[0] * (double(k[1]) * p[2] - double(k[2]) * p[1]);
      m_plane[0] = 1.0f;
      m_plane[1] = float(detB / det);
      m_plane[2] = float(detC / det);
      m_plane[3] = float(detD / det);
      planeSet = true;
    }
  }
  // Fallback: a plane with A = 0, which contains the L direction. It is a = p's a when p and black
  // share a; otherwise the line b = s a + t through white and p; otherwise b = p's b.
  if (!planeSet) {
    if (p[1] == k[1]) {
      m_plane[0] = 0, m_plane[1] = 1, m_plane[2] = 0, m_plane[3] = -p[1];
    } else if (p[2] != k[2]) {
      const double s = (double(p[2]) - w[2]) / (double(p[1]) - w[1]);
      const double t = p[2] - s * p[1];
      m_plane[0] = 0, m_plane[1] = float(-s), m_plane[2] = 1, m_plane[3] = float(-t);
    } else {
      m_plane[0] = 0, m_plane[1] = 0, m_plane[2] = 1, m_plane[3] = -p[2];
    }
  }

  // count is the last filled record. Crossings start at record 2 because record 1 is kept for
  // white.
  int count = 1;
  for (int i = 0; i < points - 2; ++i) {
    const GamutVertex* ring = m_gamut->Rings[rings[i]];
    const int size = m_gamut->RingSizes[rings[i]];
    auto difference = [&](int v) {
      // The hue difference is wrapped into [−1, 1] in units of pi. A ring hue of 1.9 against a
      // target of 0.1 gives 1.8, which wraps to −0.2.
      double d = double(ring[v].hue) - hue;
      while (d > 1.0) d -= 2.0;
      while (d < -1.0) d += 2.0;
      return d;
    };
    // Start where the ring's hue passes the target.
    int start = 0;
    for (int v = 0; v < size; ++v) {
      // The first vertex below the target whose successor is at or above it. When none is found
      // the scan starts at vertex 0.
      if (difference(v) < 0 && difference(v + 1) >= 0) {
        start = v;
        break;
      }
    }
    // The scan takes the first edge, wrapping round the ring, that meets the plane within its
    // length on the target's side. A ring with no such edge adds no record, so the leaf can hold
    // fewer points than requested.
    for (int n = 0; n < size; ++n) {
      const int edge = (start + n) % size;
      float crossing[3];
      if (EdgePlaneCrossing(ring[edge], crossing) != 0) continue;
      // On the target's side of the axis.
      if (double(crossing[1]) * p[1] + double(crossing[2]) * p[2] <= 0.0) continue;
      LeafPoint& record = m_points[++count];
      record = {crossing[0], crossing[1], crossing[2], Chroma(crossing[1], crossing[2])};
      break;
    }
  }
  // White and black are written after the loop because black's slot depends on how many crossings
  // were found. For example, three crossings fill records 2..4, black goes to 5 and m_pointCount
  // is 5.
  m_points[1] = {w[0], w[1], w[2], 0.0f};
  m_points[count + 1] = {k[0], k[1], k[2], 0.0f};
  m_pointCount = count + 1;
  return false;
}

// Each edge that spans the point's chroma adds the sign of a cross product. In the closed polygon
// these edges come in pairs whose signs agree when the point lies between them in L and cancel
// otherwise. Example with white (0, 100), a crossing (50, 50) and black (0, 0): at (20, 50) both
// spanning edges give +1, the sum is 2 and the point is inside; at (20, 95) they give −1 and +1,
// the sum is 0 and it is outside.
int CMS_CCM_HueGamut::InsideTest(float chroma, float lightness) const {
  int8_t sum = 0;
  int counted = 0;
  for (int e = 0; e < m_pointCount; ++e) {
    // Edges 0..count - 2, then the closing edge from black to white.
    const LeafPoint& p1 = m_points[e + 1];
    const LeafPoint& p2 = e + 2 <= m_pointCount ? m_points[e + 2] : m_points[1];
    if (p1.C == p2.C && p1.L == p2.L) continue;  // no length: not counted
    ++counted;
    int side;
    if ((p1.C >= chroma && p2.C >= chroma) || (p1.C <= chroma && p2.C <= chroma)) {
      // NOTE: an end at the point's chroma counts as on the boundary at any
      // lightness. The closing edge lies at C = 0, so every point on the
      // neutral axis, also above white, is on the boundary and never moved.
      side = (p1.C == chroma || p2.C == chroma) ? 100 : 0;
    } else {
      const double dC = double(chroma) - p1.C, dL = double(lightness) - p1.L;
      if (dC == 0.0 && dL == 0.0) {
        side = 100;
      } else {
        const double left = dC * (double(p2.L) - p1.L), right = dL * (double(p2.C) - p1.C);
        side = left > right ? 1 : left < right ? -1 : 0;
      }
    }
    if (side == 100) return 0;
    sum = int8_t(sum + side);
  }
  // At most two edges with length enclose no area, so no inside can be decided.
  if (counted <= 2) return -1;
  return sum == 0 ? 1 : 0;
}

// Projects the point onto every edge, the neutral-axis closing edge included. When the foot of the
// projection falls past an end, that end is used, and the nearest result over all edges wins.
// Inside, boundary and degenerate cases return InsideTest's code with the point unchanged.
int CMS_CCM_HueGamut::NearestBoundaryPoint(float* chroma, float* lightness) const {
  const int inside = InsideTest(*chroma, *lightness);
  if (inside != 1) return inside;
  const double pc = *chroma, pl = *lightness;
  double best = INFINITY, bestC = pc, bestL = pl;
  for (int e = 0; e < m_pointCount; ++e) {
    const LeafPoint& p1 = m_points[e + 1];
    const LeafPoint& p2 = e + 2 <= m_pointCount ? m_points[e + 2] : m_points[1];
    const double ec = double(p2.C) - p1.C, el = double(p2.L) - p1.L;
    if (ec == 0.0 && el == 0.0) continue;
    double c, l;
    // A non-positive dot product puts the foot before p1, so p1 is the closest point on this edge.
    if ((pc - p1.C) * ec + (pl - p1.L) * el <= 0.0) {
      c = p1.C, l = p1.L;
    } else if ((pc - p2.C) * ec + (pl - p2.L) * el >= 0.0) {
      c = p2.C, l = p2.L;
    } else {
      const double t = ((pc - p1.C) * ec + (pl - p1.L) * el) / (ec * ec + el * el);
      c = p1.C + t * ec, l = p1.L + t * el;
    }
    const double d = Length(pc - c, pl - l);
    if (d < best) {
      best = d;
      bestC = c;
      bestL = l;
    }
  }
  *chroma = float(bestC);
  *lightness = float(bestL);
  return 1;
}

// The line through from and to is unbounded: t is the position on the edge only, so a crossing
// beyond either given point still counts. A t within 0.0001 of an end is snapped to it so that
// adjoining edges give the same point. m = 0 means the line and the edge are parallel or the edge
// has no length.
bool CMS_CCM_HueGamut::CrossEdge(int edge, const float from[2], const float to[2], float out[2], float* along) const {
  const LeafPoint& p1 = m_points[edge + 1];
  const LeafPoint& p2 = m_points[edge + 2];
  const double ca = from[0], la = from[1], cb = to[0], lb = to[1];
  const double m = (double(p2.C) - p1.C) * (lb - la) - (double(p2.L) - p1.L) * (cb - ca);
  if (m == 0.0) return false;
  double t = ((ca - p1.C) * (lb - la) - (la - p1.L) * (cb - ca)) / m;
  if (!(t >= 0.0 && t < 1.0001)) return false;
  if (t < kTolerance) t = 0.0;
  if (t > 0.9999) t = 1.0;
  out[0] = float(p1.C + t * (double(p2.C) - p1.C));
  out[1] = float(p1.L + t * (double(p2.L) - p1.L));
  if (along != nullptr) *along = float(t);
  return true;
}

// The search starts at startEdge itself: callers pass 0 to search every edge
// and continue after a crossing with its edge + 1.
int CMS_CCM_HueGamut::CrossingForward(float out[2], const float from[2], const float to[2], int startEdge, int count,
                                      float* along) const {
  if (count > m_pointCount) count = m_pointCount;
  if (startEdge < 0 || startEdge > count - 2) return -1;
  // The last edge searched is count − 2. The closing edge, count − 1, on the neutral axis is never
  // tested.
  for (int e = startEdge; e <= count - 2; ++e) {
    if (CrossEdge(e, from, to, out, along)) return e;
  }
  return -1;
}

int CMS_CCM_HueGamut::CrossingBackward(float out[2], const float from[2], const float to[2], int startEdge, int count,
                                       float* along) const {
  if (count > m_pointCount) count = m_pointCount;
  if (startEdge < 0 || startEdge > count - 2) return -1;
  for (int e = startEdge; e >= 0; --e) {
    if (CrossEdge(e, from, to, out, along)) return e;
  }
  return -1;
}

// Finds the first edge whose L span holds the colour's lightness and interpolates the boundary's a
// and b there. For example, a boundary chroma of 40 at that lightness and a colour chroma of 20
// give 0.5. A flat edge, with an L difference of at most 0.0001, takes its second end.
float CMS_CCM_HueGamut::RelativeChroma(const float colour[3]) const {
  if (m_pointCount < 2) return -1.0f;
  const float lightness = colour[0];
  const LeafPoint& white = m_points[1];
  const LeafPoint& black = m_points[m_pointCount];
  if (lightness <= black.L || lightness > white.L) return -1.0f;
  // Black's a and b stand in when no edge spans the lightness.
  double ba = black.a, bb = black.b;
  for (int e = 0; e <= m_pointCount - 2; ++e) {
    const LeafPoint& p1 = m_points[e + 1];
    const LeafPoint& p2 = m_points[e + 2];
    const float low = p1.L < p2.L ? p1.L : p2.L, high = p1.L < p2.L ? p2.L : p1.L;
    if (lightness < low || lightness > high) continue;
    const double f = std::fabs(double(p1.L) - p2.L) <= kTolerance ? 1.0 : (double(p1.L) - lightness) / (double(p1.L) - p2.L);
    ba = (1.0 - f) * p1.a + f * p2.a;
    bb = (1.0 - f) * p1.b + f * p2.b;
    break;
  }
  const double boundary = ba * ba + bb * bb;
  // A boundary at zero a and b has no chroma to divide by, so the result is 1.
  if (std::fabs(boundary) <= 1e-7) return 1.0f;
  return float(std::sqrt((double(colour[1]) * colour[1] + double(colour[2]) * colour[2]) / boundary));
}

float CMS_CCM_HueGamut::ClipTowardFocus(float* chroma, float* lightness) const {
  if (m_pointCount < 2) return -1.0f;
  const float whiteL = m_points[1].L, blackL = m_points[m_pointCount].L;
  // A near-neutral point has no hue direction to move along, so only its L is held between black
  // and white.
  if (*chroma < kTolerance) {
    if (*lightness < blackL) *lightness = blackL;
    if (*lightness > whiteL) *lightness = whiteL;
    return -2.0f;
  }
  const float range = whiteL - blackL;
  const int middle = m_middlePoint + 1 <= m_pointCount ? m_middlePoint + 1 : m_pointCount;
  // The focal point lies on the neutral axis at the middle record's lightness, kept within 20% to
  // 80% of the white-to-black range. For example, white 100, black 0 and a middle L of 90 give 80.
  float focal = m_points[middle].L;
  if (focal < blackL + 0.2f * range) focal = blackL + 0.2f * range;
  if (focal > blackL + 0.8f * range) focal = blackL + 0.8f * range;
  const float from[2] = {*chroma, *lightness};
  const float to[2] = {0.0f, focal};
  float crossing[2];
  // CrossingForward gives the first crossing edge from edge 0; with no crossing the point stays
  // unchanged.
  if (CrossingForward(crossing, from, to, 0, m_pointCount) < 0) return -1.0f;
  if (crossing[0] > *chroma + kTolerance) return -1.0f;  // inside
  // For example, chroma 60 with the crossing at chroma 45 moves the point to the crossing and
  // returns 0.75.
  const float ratio = crossing[0] / *chroma;
  *chroma = crossing[0];
  *lightness = crossing[1];
  return ratio;
}

float CMS_CCM_HueGamut::ClipTowardFocusScaled(float* chroma, float colour[3]) const {
  const float ratio = ClipTowardFocus(chroma, &colour[0]);
  // a and b are scaled by the same ratio as chroma, so the hue is kept. The negative codes -1 and
  // -2 leave them as they are.
  if (ratio >= 0.0f) {
    colour[1] *= ratio;
    colour[2] *= ratio;
  }
  return ratio;
}

float CMS_CCM_HueGamut::MaxChromaAt(float chroma, float lightness) const {
  float current = chroma;
  const float from[2] = {chroma, lightness};
  // The second point is at C = −1, or one below chroma when chroma is at or below −1, so the two
  // points never coincide.
  const float to[2] = {chroma > -1.0f ? -1.0f : chroma - 1.0f, lightness};
  float crossing[2];
  // Because the search resumes after each crossing, every boundary crossing of the horizontal line
  // at this lightness is seen. The largest non-negative crossing chroma above the given chroma
  // wins.
  for (int start = 0;;) {
    const int edge = CrossingForward(crossing, from, to, start, m_pointCount);
    if (edge < 0) break;
    if (crossing[0] > current && crossing[0] >= 0.0f) current = crossing[0];
    start = edge + 1;
  }
  return current < 0.0f ? 0.0f : current;
}

void CMS_CCM_HueGamut::BoundaryLength(float* toCusp, float* total) const {
  *toCusp = 0.0f;
  *total = 0.0f;
  if (m_pointCount < 2) return;
  // The length runs from white down to black along the edges, leaving out the closing edge. cusp
  // is the running length at the first record with the strictly largest chroma, so a tie keeps the
  // earlier record.
  double sum = 0.0, cusp = 0.0;
  float largest = m_points[1].C;
  for (int r = 2; r <= m_pointCount; ++r) {
    sum += Length(double(m_points[r].C) - m_points[r - 1].C, double(m_points[r].L) - m_points[r - 1].L);
    if (m_points[r].C > largest) {
      largest = m_points[r].C;
      cusp = sum;
    }
  }
  *toCusp = float(cusp);
  *total = float(sum);
}

void CMS_CCM_HueGamut::PointAtLength(float length, float out[2]) const {
  if (m_pointCount < 2) {
    // With fewer than two records there is no edge, so the white record is returned.
    out[0] = m_points[1].C;
    out[1] = m_points[1].L;
    return;
  }
  // The edge that holds `length`: the first whose running sum, its own length
  // included, passes length - 0.001. Past the end the last edge extrapolates.
  double before = 0.0;
  int edge = m_pointCount - 2;
  double edgeStart = 0.0;
  for (int e = 0; e <= m_pointCount - 2; ++e) {
    const LeafPoint& p1 = m_points[e + 1];
    const LeafPoint& p2 = m_points[e + 2];
    const double len = Length(double(p2.C) - p1.C, double(p2.L) - p1.L);
    edgeStart = before;
    // For example, with edges of length 10 and 20 and a length of 25, edge 0 fails because 10 ≤
    // 24.999. Edge 1 holds the length with edgeStart 10, so f is 0.75. A negative length stays on
    // edge 0 with a negative f.
    if (before + len > double(length) - 0.001) {
      edge = e;
      break;
    }
    before += len;
  }
  const LeafPoint& p1 = m_points[edge + 1];
  const LeafPoint& p2 = m_points[edge + 2];
  const double len = Length(double(p2.C) - p1.C, double(p2.L) - p1.L);
  const double f = len > 0.0 ? (length - edgeStart) / len : 0.0;
  out[0] = float(p1.C + f * (double(p2.C) - p1.C));
  out[1] = float(p1.L + f * (double(p2.L) - p1.L));
}

bool CMS_CCM_HueGamut::MapToLeaf(float colour[3], bool clip) {
  const float hue = Hue(colour[1], colour[2]);
  // The leaf is rebuilt at the colour's own hue, which replaces whatever polygon was there before.
  if (BuildLeaf(hue)) return true;
  float chroma = Chroma(colour[1], colour[2]);
  if (clip) {
    ClipTowardFocusScaled(&chroma, colour);
  } else {
    NearestBoundaryPoint(&chroma, &colour[0]);
    // a and b are rebuilt from the hue and the chroma even when the point did not move.
    HueToAb(hue, chroma, &colour[1], &colour[2]);
  }
  return false;
}

int CMS_CCM_HueGamut::ProjectChroma(float* chroma, float colour[3]) const {
  // Only the chroma and colour[0] change; a and b in colour keep their old values.
  return NearestBoundaryPoint(chroma, &colour[0]);
}

void CMS_CCM_HueGamut::CurveLightness(float (*curve)(const void* context, float lightness), const void* context) {
  // Only L changes. The plane and each record's a, b and C stay, so RelativeChroma still
  // interpolates the old a and b.
  for (int r = 1; r <= m_pointCount; ++r) m_points[r].L = curve(context, m_points[r].L);
}

}  // namespace ktrv::colourengine
