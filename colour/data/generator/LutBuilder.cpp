// Inversion by damped Newton steps (Levenberg-Marquardt) in CIELAB over the
// virtual CMY cube, whose image under separation and model is exactly the
// printer's gamut. Out-of-gamut nodes are aimed at the boundary first, at
// constant hue: the cube's surface, sampled into triangles, tells inside from
// outside (does the line from a grey focal point to the node cross it?) and
// gives the nearest boundary point in the node's hue plane. Everything is
// deterministic: fixed sample grids, fixed iteration limits, no threads.
#include "LutBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace ktrv::colourdata::model {

namespace {

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Distance2(const Vec& a, const Vec& b) {
  Vec d = Sub(a, b);
  return Dot(d, d);
}

Lab ColourLab(const InkModel& model, const SeparationRule& rule, const Cmy& colour) {
  return model.ForwardLab(Separate(rule, colour));
}

double HueRadians(double a, double b) {
  double h = std::atan2(b, a);
  return h < 0 ? h + 2 * std::numbers::pi : h;
}

// The gamut boundary as triangles over the six faces of the virtual cube.
class GamutSurface {
 public:
  GamutSurface(const InkModel& model, const SeparationRule& rule, const Lab& focal);
  // `target` itself when the line from the focal point to it stays inside
  // the gamut; otherwise the boundary point of the target's hue plane that is
  // nearest to it (on the neutral axis: where the axis leaves the gamut).
  Lab Clip(const Lab& target, bool& clipped) const;

 private:
  static constexpr int kFaceSteps = 32;
  static constexpr int kHueBuckets = 720;

  struct Triangle {
    Vec origin, edge1, edge2;
    double lowL, highL, highChroma;  // bounds of any cut through the triangle
  };

  void Add(const Lab& p0, const Lab& p1, const Lab& p2);
  // Parameter t of the crossing of origin + t d with the triangle, or -1.
  static double Crossing(const Vec& origin, const Vec& d, const Triangle& tri);
  // Nearest point to (chroma, l) on the cut of the triangle with the half
  // plane of hue (cosHue, sinHue); false when the triangle misses it.
  static bool NearestOnCut(const Triangle& tri, double cosHue, double sinHue, double chroma, double l,
                           double& bestChroma, double& bestL, double& bestDistance);
  static int Bucket(double hue) {
    int b = static_cast<int>(hue / (2 * std::numbers::pi) * kHueBuckets);
    return ((b % kHueBuckets) + kHueBuckets) % kHueBuckets;
  }

  std::vector<Triangle> m_triangles;
  std::vector<std::vector<int>> m_buckets;  // triangles whose hue range meets the bucket
  std::vector<int> m_aroundAxis;            // triangles around the neutral axis (every hue)
  Lab m_focal;
};

GamutSurface::GamutSurface(const InkModel& model, const SeparationRule& rule, const Lab& focal)
    : m_buckets(kHueBuckets), m_focal(focal) {
  std::vector<Lab> grid((kFaceSteps + 1) * (kFaceSteps + 1));
  for (int face = 0; face < 6; ++face) {
    int fixed = face / 2, u = (fixed + 1) % 3, v = (fixed + 2) % 3;
    for (int i = 0; i <= kFaceSteps; ++i) {
      for (int j = 0; j <= kFaceSteps; ++j) {
        Cmy colour{};
        colour[fixed] = face % 2;
        colour[u] = static_cast<double>(i) / kFaceSteps;
        colour[v] = static_cast<double>(j) / kFaceSteps;
        grid[i * (kFaceSteps + 1) + j] = ColourLab(model, rule, colour);
      }
    }
    for (int i = 0; i < kFaceSteps; ++i) {
      for (int j = 0; j < kFaceSteps; ++j) {
        const Lab& p00 = grid[i * (kFaceSteps + 1) + j];
        const Lab& p01 = grid[i * (kFaceSteps + 1) + j + 1];
        const Lab& p10 = grid[(i + 1) * (kFaceSteps + 1) + j];
        const Lab& p11 = grid[(i + 1) * (kFaceSteps + 1) + j + 1];
        Add(p00, p10, p11);
        Add(p00, p11, p01);
      }
    }
  }
}

void GamutSurface::Add(const Lab& p0, const Lab& p1, const Lab& p2) {
  int index = static_cast<int>(m_triangles.size());
  m_triangles.push_back({p0, Sub(p1, p0), Sub(p2, p0), std::min({p0[0], p1[0], p2[0]}), std::max({p0[0], p1[0], p2[0]}),
                         std::max({std::hypot(p0[1], p0[2]), std::hypot(p1[1], p1[2]), std::hypot(p2[1], p2[2])})});
  const Lab* p[3] = {&p0, &p1, &p2};
  // A triangle whose (a, b) projection holds the axis meets every hue plane.
  double side[3];
  for (int i = 0; i < 3; ++i) {
    const Lab& s = *p[i];
    const Lab& e = *p[(i + 1) % 3];
    side[i] = s[1] * e[2] - s[2] * e[1];  // sign of the origin against edge i
  }
  const double eps = 1e-9;
  bool allPositive = side[0] >= -eps && side[1] >= -eps && side[2] >= -eps;
  bool allNegative = side[0] <= eps && side[1] <= eps && side[2] <= eps;
  if (allPositive || allNegative) {
    m_aroundAxis.push_back(index);
    return;
  }
  double h0 = HueRadians(p0[1], p0[2]);
  double lo = 0, hi = 0;
  for (int i = 1; i < 3; ++i) {
    double d = HueRadians((*p[i])[1], (*p[i])[2]) - h0;
    if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
    if (d < -std::numbers::pi) d += 2 * std::numbers::pi;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  if (hi - lo >= std::numbers::pi) {
    m_aroundAxis.push_back(index);
    return;
  }
  // One bucket of margin on each side covers hues on a bucket edge.
  int first = static_cast<int>(std::floor((h0 + lo) / (2 * std::numbers::pi) * kHueBuckets)) - 1;
  int last = static_cast<int>(std::floor((h0 + hi) / (2 * std::numbers::pi) * kHueBuckets)) + 1;
  for (int b = first; b <= last; ++b) m_buckets[((b % kHueBuckets) + kHueBuckets) % kHueBuckets].push_back(index);
}

double GamutSurface::Crossing(const Vec& origin, const Vec& d, const Triangle& tri) {
  const double eps = 1e-9;
  Vec h = Cross(d, tri.edge2);
  double det = Dot(tri.edge1, h);
  if (std::fabs(det) < 1e-12) return -1;
  double inv = 1.0 / det;
  Vec s = Sub(origin, tri.origin);
  double u = inv * Dot(s, h);
  if (u < -eps || u > 1 + eps) return -1;
  Vec q = Cross(s, tri.edge1);
  double v = inv * Dot(d, q);
  if (v < -eps || u + v > 1 + eps) return -1;
  return inv * Dot(tri.edge2, q);
}

bool GamutSurface::NearestOnCut(const Triangle& tri, double cosHue, double sinHue, double chroma, double l,
                                double& bestChroma, double& bestL, double& bestDistance) {
  double belowL = std::max({0.0, tri.lowL - l, l - tri.highL});
  double beyondChroma = std::max(0.0, chroma - tri.highChroma);
  if (belowL * belowL + beyondChroma * beyondChroma >= bestDistance) return false;
  const Vec p[3] = {tri.origin,
                    {tri.origin[0] + tri.edge1[0], tri.origin[1] + tri.edge1[1], tri.origin[2] + tri.edge1[2]},
                    {tri.origin[0] + tri.edge2[0], tri.origin[1] + tri.edge2[1], tri.origin[2] + tri.edge2[2]}};
  double side[3], c[3];
  for (int i = 0; i < 3; ++i) {
    side[i] = -p[i][1] * sinHue + p[i][2] * cosHue;  // distance from the hue plane
    c[i] = p[i][1] * cosHue + p[i][2] * sinHue;      // chroma along the hue direction
  }
  // The cut is the segment between the crossings of the edges whose ends lie
  // on different sides (a vertex on the plane counts as the positive side).
  double cutC[2], cutL[2];
  int found = 0;
  for (int i = 0; i < 3 && found < 2; ++i) {
    int j = (i + 1) % 3;
    if ((side[i] >= 0) == (side[j] >= 0)) continue;
    double t = side[i] / (side[i] - side[j]);
    cutC[found] = c[i] + t * (c[j] - c[i]);
    cutL[found] = p[i][0] + t * (p[j][0] - p[i][0]);
    ++found;
  }
  if (found < 2) return false;
  // Keep the part in the target's half plane (chroma >= 0).
  if (cutC[0] < 0 && cutC[1] < 0) return false;
  for (int k = 0; k < 2; ++k) {
    int o = 1 - k;
    if (cutC[k] < 0) {
      double t = cutC[k] / (cutC[k] - cutC[o]);
      cutL[k] += t * (cutL[o] - cutL[k]);
      cutC[k] = 0;
    }
  }
  double dc = cutC[1] - cutC[0], dl = cutL[1] - cutL[0];
  double length2 = dc * dc + dl * dl;
  double t = length2 > 0 ? std::clamp(((chroma - cutC[0]) * dc + (l - cutL[0]) * dl) / length2, 0.0, 1.0) : 0.0;
  double nc = cutC[0] + t * dc, nl = cutL[0] + t * dl;
  double distance = (nc - chroma) * (nc - chroma) + (nl - l) * (nl - l);
  if (distance >= bestDistance) return false;
  bestChroma = nc;
  bestL = nl;
  bestDistance = distance;
  return true;
}

Lab GamutSurface::Clip(const Lab& target, bool& clipped) const {
  clipped = false;
  Vec d = Sub(target, m_focal);
  if (Dot(d, d) < 1e-18) return target;
  double chroma = std::hypot(target[1], target[2]);
  const std::vector<int>* hueBucket = chroma > 1e-6 ? &m_buckets[Bucket(HueRadians(target[1], target[2]))] : nullptr;
  double best = std::numeric_limits<double>::infinity();
  auto test = [&](int index) {
    double t = Crossing(m_focal, d, m_triangles[index]);
    if (t > 1e-9 && t < best) best = t;
  };
  for (int index : m_aroundAxis) test(index);
  if (hueBucket)
    for (int index : *hueBucket) test(index);
  if (!(best < 1.0)) return target;
  clipped = true;
  Lab onLine = {m_focal[0] + best * d[0], m_focal[1] + best * d[1], m_focal[2] + best * d[2]};
  if (!hueBucket) return onLine;
  // The nearest boundary point keeps clipped nodes next to the colours they
  // stand for, which keeps interpolation near the boundary close to the model.
  double cosHue = target[1] / chroma, sinHue = target[2] / chroma;
  double bestChroma = std::hypot(onLine[1], onLine[2]), bestL = onLine[0];
  double bestDistance = (bestChroma - chroma) * (bestChroma - chroma) + (bestL - target[0]) * (bestL - target[0]);
  for (int index : m_aroundAxis)
    NearestOnCut(m_triangles[index], cosHue, sinHue, chroma, target[0], bestChroma, bestL, bestDistance);
  for (int index : *hueBucket)
    NearestOnCut(m_triangles[index], cosHue, sinHue, chroma, target[0], bestChroma, bestL, bestDistance);
  return {bestL, bestChroma * cosHue, bestChroma * sinHue};
}

// Solves the 3 x 3 system m x = rhs by Gaussian elimination with partial
// pivoting; false when it is singular.
bool Solve3(double m[3][3], double rhs[3], double x[3]) {
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    if (std::fabs(m[pivot][col]) < 1e-300) return false;
    if (pivot != col) {
      for (int c = 0; c < 3; ++c) std::swap(m[pivot][c], m[col][c]);
      std::swap(rhs[pivot], rhs[col]);
    }
    for (int r = col + 1; r < 3; ++r) {
      double f = m[r][col] / m[col][col];
      for (int c = col; c < 3; ++c) m[r][c] -= f * m[col][c];
      rhs[r] -= f * rhs[col];
    }
  }
  for (int r = 2; r >= 0; --r) {
    double s = rhs[r];
    for (int c = r + 1; c < 3; ++c) s -= m[r][c] * x[c];
    x[r] = s / m[r][r];
  }
  return true;
}

// Starting points for the inversion: the model on a coarse grid of the cube.
class StartGrid {
 public:
  StartGrid(const InkModel& model, const SeparationRule& rule) {
    for (int i = 0; i < kSteps; ++i)
      for (int j = 0; j < kSteps; ++j)
        for (int k = 0; k < kSteps; ++k) {
          Cmy colour = {Level(i), Level(j), Level(k)};
          m_points.push_back({colour, ColourLab(model, rule, colour)});
        }
  }
  // The grid colour whose CIELAB value is nearest (the first one on ties).
  Cmy Nearest(const Lab& lab) const {
    const Point* best = &m_points[0];
    double bestDistance = Distance2(best->lab, lab);
    for (const Point& p : m_points) {
      double distance = Distance2(p.lab, lab);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = &p;
      }
    }
    return best->colour;
  }

 private:
  static constexpr int kSteps = 9;
  static double Level(int i) { return static_cast<double>(i) / (kSteps - 1); }
  struct Point {
    Cmy colour;
    Lab lab;
  };
  std::vector<Point> m_points;
};

std::vector<std::array<double, 3>> RingPatternRgb() {
  std::vector<std::array<double, 3>> out;
  // Light rings: m = 4/5 .. 0, six runs of 5 - 5m points from red round to magenta.
  for (int mi = 4; mi >= 0; --mi) {
    double m = mi / 5.0;
    int count = 5 - mi;
    for (int s = 0; s < count; ++s) out.push_back({1.0, (mi + s) / 5.0, m});
    for (int s = 0; s < count; ++s) out.push_back({(5 - s) / 5.0, 1.0, m});
    for (int s = 0; s < count; ++s) out.push_back({m, 1.0, (mi + s) / 5.0});
    for (int s = 0; s < count; ++s) out.push_back({m, (5 - s) / 5.0, 1.0});
    for (int s = 0; s < count; ++s) out.push_back({(mi + s) / 5.0, m, 1.0});
    for (int s = 0; s < count; ++s) out.push_back({1.0, m, (5 - s) / 5.0});
  }
  // Dark rings: levels 0, 2, 5, 15, 80, 255 (/ 255), n = 4 .. 1 points per run.
  static constexpr double kLevels[6] = {0, 2, 5, 15, 80, 255};
  for (int n = 4; n >= 1; --n) {
    double c = kLevels[n] / 255.0;
    for (int k = 0; k < n; ++k) out.push_back({c, kLevels[k] / 255.0, 0.0});
    for (int k = n; k >= 1; --k) out.push_back({kLevels[k] / 255.0, c, 0.0});
    for (int k = 0; k < n; ++k) out.push_back({0.0, c, kLevels[k] / 255.0});
    for (int k = n; k >= 1; --k) out.push_back({0.0, kLevels[k] / 255.0, c});
    for (int k = 0; k < n; ++k) out.push_back({kLevels[k] / 255.0, 0.0, c});
    for (int k = n; k >= 1; --k) out.push_back({c, 0.0, kLevels[k] / 255.0});
  }
  return out;
}

// A colour counts as reached when the model comes this close (CIELAB).
constexpr double kReachTolerance = 0.1;

BYTE InkByte(double amount) { return static_cast<BYTE>(std::lround(std::clamp(amount, 0.0, 1.0) * 255.0)); }

}  // namespace

std::array<float, CCMLUT_GRID> LutAxis(int axis, bool uniform) {
  std::array<float, CCMLUT_GRID> out;
  for (int j = 0; j < CCMLUT_GRID; ++j) {
    double value;
    if (axis == 0) {
      double x = static_cast<double>(j) / (CCMLUT_GRID - 1);
      value = uniform ? 100.0 * x : 100.0 * std::pow(x, 1.3);
    } else if (uniform) {
      value = -110.0 + 10.0 * j;
    } else if (j <= 11) {
      value = -110.0 * std::pow((11 - j) / 11.0, 1.5) + 0.0;
    } else {
      value = 120.0 * std::pow((j - 11) / 12.0, 1.5);
    }
    out[j] = static_cast<float>(value);
  }
  return out;
}

Cmy GamutSampleColour(int index) {
  if (index < CCMLUT_GREY_SAMPLES) {
    double g = index / 5.0;
    return {g, g, g};
  }
  static const std::vector<std::array<double, 3>> kRings = RingPatternRgb();
  const auto& rgb = kRings[std::clamp(index - CCMLUT_GREY_SAMPLES, 0, CCMLUT_RING_SAMPLES - 1)];
  return {1.0 - rgb[0], 1.0 - rgb[1], 1.0 - rgb[2]};
}

Cmy InvertColour(const InkModel& model, const SeparationRule& rule, const Lab& target, Cmy start) {
  auto residual = [&](const Cmy& colour) { return Sub(ColourLab(model, rule, colour), target); };
  Cmy v = start;
  Vec r = residual(v);
  double error = Dot(r, r);
  double lambda = 1e-3;
  // A CIELAB distance of 1e-4 is far below what a byte of toner resolves.
  for (int iteration = 0; iteration < 60 && error > 1e-8; ++iteration) {
    double jac[3][3];  // d residual[row] / d colour[col]
    for (int col = 0; col < 3; ++col) {
      double h = v[col] + 1e-6 <= 1.0 ? 1e-6 : -1e-6;
      Cmy probe = v;
      probe[col] += h;
      Vec rp = residual(probe);
      for (int row = 0; row < 3; ++row) jac[row][col] = (rp[row] - r[row]) / h;
    }
    double normal[3][3], gradient[3];
    for (int i = 0; i < 3; ++i) {
      gradient[i] = 0;
      for (int row = 0; row < 3; ++row) gradient[i] += jac[row][i] * r[row];
      for (int j = 0; j < 3; ++j) {
        normal[i][j] = 0;
        for (int row = 0; row < 3; ++row) normal[i][j] += jac[row][i] * jac[row][j];
      }
    }
    bool improved = false;
    for (int attempt = 0; attempt < 16; ++attempt) {
      double m[3][3], rhs[3], step[3];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = normal[i][j];
        m[i][i] += lambda * normal[i][i] + 1e-12;
        rhs[i] = -gradient[i];
      }
      if (Solve3(m, rhs, step)) {
        Cmy next = {std::clamp(v[0] + step[0], 0.0, 1.0), std::clamp(v[1] + step[1], 0.0, 1.0),
                    std::clamp(v[2] + step[2], 0.0, 1.0)};
        Vec rn = residual(next);
        double nextError = Dot(rn, rn);
        if (nextError < error) {
          // On the boundary the aim may lie just outside: stop once the steps no longer matter.
          bool stalled =
              error - nextError < 1e-6 * error ||
              std::max({std::fabs(next[0] - v[0]), std::fabs(next[1] - v[1]), std::fabs(next[2] - v[2])}) < 1e-7;
          v = next;
          r = rn;
          error = nextError;
          lambda = std::max(lambda * 0.25, 1e-9);
          if (stalled) return v;
          improved = true;
          break;
        }
      }
      lambda *= 8;
    }
    if (!improved) break;
  }
  return v;
}

namespace {

// The colour of the farthest point from the focal point toward `aim` that the
// printer reaches (bisection; the focal point itself is reached).
Cmy ReachableOnLine(const InkModel& model, const SeparationRule& rule, const StartGrid& starts, const Lab& focal,
                    const Lab& aim) {
  Cmy best = InvertColour(model, rule, focal, starts.Nearest(focal));
  double inside = 0.0, outside = 1.0;
  for (int step = 0; step < 20; ++step) {
    double t = 0.5 * (inside + outside);
    Lab point = {focal[0] + t * (aim[0] - focal[0]), focal[1] + t * (aim[1] - focal[1]),
                 focal[2] + t * (aim[2] - focal[2])};
    Cmy colour = InvertColour(model, rule, point, starts.Nearest(point));
    if (Distance2(ColourLab(model, rule, colour), point) <= kReachTolerance * kReachTolerance) {
      inside = t;
      best = colour;
    } else {
      outside = t;
    }
  }
  return best;
}

}  // namespace

void BuildCcmLut(const InkModel& model, const SeparationRule& rule, bool uniformAxes, CcmLutTable& out,
                 LutBuildStats* stats) {
  std::memset(&out, 0, sizeof out);
  // Neutral adjustments: the block only carries the marker, so the merged
  // parameters pass unchanged.
  out.params.marker = CCM_PARAM_MARKER;
  out.greyFlag = 0;

  std::array<float, CCMLUT_GRID> axes[3];
  for (int axis = 0; axis < 3; ++axis) {
    axes[axis] = LutAxis(axis, uniformAxes);
    std::copy(axes[axis].begin(), axes[axis].end(), out.axis[axis]);
    out.axisLower[axis] = axes[axis].front();
    out.axisUpper[axis] = axes[axis].back();
  }

  const Cmy black = {1.0, 1.0, 1.0};
  Inks blackInks = Separate(rule, black);
  for (int i = 0; i < 4; ++i) out.specialBlack[i] = InkByte(blackInks[i]);

  for (int i = 0; i < CCMLUT_GREY_SAMPLES + CCMLUT_RING_SAMPLES; ++i) {
    Xyz xyz = model.Forward(Separate(rule, GamutSampleColour(i)));
    for (int ch = 0; ch < 3; ++ch) out.gamutSamples[i][ch] = static_cast<float>(xyz[ch]);
  }

  // The focal point halfway down the printer's grey axis lies inside the gamut.
  Lab blackLab = ColourLab(model, rule, black);
  const Lab focal = {(100.0 + blackLab[0]) / 2.0, 0.0, 0.0};
  GamutSurface surface(model, rule, focal);
  StartGrid starts(model, rule);

  LutBuildStats local;
  for (int li = 0; li < CCMLUT_GRID; ++li) {
    for (int ai = 0; ai < CCMLUT_GRID; ++ai) {
      for (int bi = 0; bi < CCMLUT_GRID; ++bi) {
        Lab node = {axes[0][li], axes[1][ai], axes[2][bi]};
        bool clipped = false;
        Lab aim = surface.Clip(node, clipped);
        Cmy colour = InvertColour(model, rule, aim, starts.Nearest(aim));
        if (Distance2(ColourLab(model, rule, colour), aim) > kReachTolerance * kReachTolerance) {
          // The aim lies where the triangles bulge beyond the real boundary:
          // move it back toward the focal point until the printer reaches it.
          ++local.refinedNodes;
          clipped = true;
          colour = ReachableOnLine(model, rule, starts, focal, aim);
        }
        Inks inks = Separate(rule, colour);
        for (int ch = 0; ch < 4; ++ch) out.nodes[li][ai][bi][ch] = InkByte(inks[ch]);
        if (clipped) {
          ++local.clippedNodes;
        } else {
          local.worstInsideError = std::max(local.worstInsideError, std::sqrt(Distance2(model.ForwardLab(inks), node)));
        }
      }
    }
  }
  if (stats) *stats = local;
}

void MakeGreyOutputLut(const InkModel& model, CcmLutTable& out) {
  out.greyFlag = 1;
  for (int li = 0; li < CCMLUT_GRID; ++li) {
    // K alone darkens monotonically: bisect for the amount that prints L*.
    const double target = out.axis[0][li];
    double lo = 0.0, hi = 1.0;
    if (model.ForwardLab({0, 0, 0, 1.0})[0] >= target) {
      lo = 1.0;
    } else if (model.ForwardLab({0, 0, 0, 0.0})[0] <= target) {
      hi = 0.0;
    } else {
      for (int step = 0; step < 40; ++step) {
        const double mid = (lo + hi) / 2.0;
        (model.ForwardLab({0, 0, 0, mid})[0] > target ? lo : hi) = mid;
      }
    }
    const BYTE level = InkByte((lo + hi) / 2.0);
    for (int ai = 0; ai < CCMLUT_GRID; ++ai) {
      for (int bi = 0; bi < CCMLUT_GRID; ++bi) {
        BYTE* node = out.nodes[li][ai][bi];
        node[0] = node[1] = node[2] = level;
        node[3] = 0;
      }
    }
  }
  out.specialBlack[0] = out.specialBlack[1] = out.specialBlack[2] = 255;
  out.specialBlack[3] = 0;
}

}  // namespace ktrv::colourdata::model
