/*
 * Fits each colourant's seven measured patch densities to a smooth 16-point density response and
 * inverts it into a 256-entry tone curve. DensityFit::SetModel copies one variant's bases, targets
 * and weights. Run then corrects the measurements through the CONVERT tables, fills in the 16
 * points, adds a penalty toward the targets and solves one weighted least-squares fit for the
 * light half and one for the dark. DCS_Gamma::SetUp loads nominal and fitted responses and target
 * gradations, and Build maps each gradation density to the nearest response level. Splines and
 * tables recompute lazily through dirty flags.
 */
#include "CalibrationFit.h"

#include <cmath>
#include <cstring>

namespace ktrv::colourengine {

namespace {

// Scales a level 0..255 to a spline x in 0..1; level 255 gives exactly 1.
constexpr float kLevel = 1.0f / 255.0f;

// 1 at the measured points, 0.5 between them.
constexpr double kPointWeight[kResponsePoints] = {1, 0.5, 0.5, 1, 0.5, 1, 0.5, 1, 0.5, 1, 0.5, 0.5, 1, 0.5, 0.5, 1};
// Row 0 weights the light points fully and fades the dark ones to 0.01; row 1 mirrors it. Each fit
// sees the whole range but writes only its own half.
constexpr double kRangeWeight[2][kResponsePoints] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 0.98, 0.85, 0.5, 0.2, 0.1, 0.05, 0.03, 0.01},
    {0.01, 0.03, 0.05, 0.1, 0.2, 0.5, 0.85, 0.98, 1, 1, 1, 1, 1, 1, 1, 1},
};
// Divisors of the slopes in step 6 of Run; all are positive, so they never change which slope
// products are negative.
constexpr double kSlopeStep[kResponsePoints - 1] = {5, 5, 5, 5, 10, 10, 10, 10, 10, 5, 5, 5, 5, 5, 5};

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// trunc(clamp(v, 0, 255)) for any double, NaN giving 0.
int TableIndex(double v) {
  // Written as !(v > 0.0) so that NaN also takes this branch.
  if (!(v > 0.0)) return 0;
  return v >= 255.0 ? 255 : int(v);
}

// A table float as a whole number in lo..hi (NaN gives lo).
int WholeNumber(float v, int lo, int hi) {
  if (!(v > float(lo))) return lo;
  return v >= float(hi) ? hi : int(v);
}

// Decides how many basis functions a fit uses, since an all-zero function would only add a zero
// row to the normal equations.
bool AllZero(const double* values) {
  for (int m = 0; m < kResponsePoints; ++m) {
    if (values[m] != 0.0) return false;
  }
  return true;
}

}  // namespace

// ---- Spline ----------------------------------------------------------------

void DcsSpline::SetCount(int points) {
  // Clamped so the fixed arrays are never indexed past kMaxPoints.
  m_count = points < 0 ? 0 : (points > kMaxPoints ? kMaxPoints : points);
  m_dirty = true;
}

void DcsSpline::SetX(int i, float x) {
  if (i < 0 || i >= m_count) return;
  m_x[i] = x;
  m_dirty = true;
}

void DcsSpline::SetY(int i, float y) {
  if (i < 0 || i >= m_count) return;
  m_y[i] = y;
  m_dirty = true;
}

void DcsSpline::Solve() {
  // Natural ends: zero second derivative at both.
  const int n = m_count;
  if (n < 1) return;
  m_y2[0] = m_work[0] = 0.0f;
  // Forward sweep of the tridiagonal system: m_y2 holds the eliminated factor and m_work the
  // reduced right-hand side. With two points this loop is skipped, both second derivatives stay 0,
  // and the spline is a straight line.
  for (int i = 1; i < n - 1; ++i) {
    const float span = m_x[i + 1] - m_x[i - 1];
    const float left = m_x[i] - m_x[i - 1];
    const float right = m_x[i + 1] - m_x[i];
    if (span == 0.0f || left == 0.0f || right == 0.0f) {
      m_y2[i] = m_work[i] = 0.0f;  // a point on top of its neighbour bends nothing
      continue;
    }
    const float sig = left / span;
    const float p = sig * m_y2[i - 1] + 2.0f;
    m_y2[i] = (sig - 1.0f) / p;
    float u = (m_y[i + 1] - m_y[i]) / right - (m_y[i] - m_y[i - 1]) / left;
    m_work[i] = (6.0f * u / span - sig * m_work[i - 1]) / p;
  }
  m_y2[n - 1] = 0.0f;
  // Back substitution from the last point, whose 0 is the natural-end condition.
  for (int k = n - 2; k >= 0; --k) m_y2[k] = m_y2[k] * m_y2[k + 1] + m_work[k];
  m_dirty = false;
}

float DcsSpline::Evaluate(float x) {
  if (m_count == 0) return 0.0f;
  // Solving happens here, once per batch of point changes, rather than in each setter.
  if (m_dirty) Solve();
  if (x <= m_x[0]) return m_y[0];
  if (x >= m_x[m_count - 1]) return m_y[m_count - 1];
  // Binary search for m_x[lo] <= x < m_x[hi], which needs the x values in increasing order.
  int lo = 0, hi = m_count - 1;
  while (hi - lo > 1) {
    const int mid = (hi + lo) / 2;
    if (m_x[mid] > x) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const float h = m_x[hi] - m_x[lo];
  if (h == 0.0f) return 0.0f;
  const float a = (m_x[hi] - x) / h;
  const float b = (x - m_x[lo]) / h;
  return a * m_y[lo] + b * m_y[hi] + ((a * a * a - a) * m_y2[lo] + (b * b * b - b) * m_y2[hi]) * (h * h) / 6.0f;
}

void MakeMonotone(float table[256]) {
  // The ends stay unchanged and bound the middle. When table[255] is below table[0], the running
  // maximum starts at table[0], which is also hi, so every middle entry becomes table[0].
  const float lo = table[0] < table[255] ? table[0] : table[255];
  const float hi = table[0] < table[255] ? table[255] : table[0];
  for (int j = 1; j < 255; ++j) {
    float v = table[j] > table[j - 1] ? table[j] : table[j - 1];
    table[j] = v < lo ? lo : (v > hi ? hi : v);
  }
}

void MonotoneTable(DcsSpline& spline, float table[256]) {
  for (int j = 0; j < 256; ++j) table[j] = spline.Evaluate(float(j) * kLevel);
  MakeMonotone(table);
}

// ---- Response, gradation, adjustment ---------------------------------------------

DensityResponseCurve::DensityResponseCurve() {
  for (int i = 0; i < kResponsePoints; ++i) {
    // Knots at the 16 response levels; the default y runs linearly from 0.1 to 1.5 until SetY
    // replaces it.
    m_spline.SetX(i, float(kResponseLevels[i]) * kLevel);
    m_spline.SetY(i, 0.1f + 1.4f * float(i) / 15.0f);
  }
}

void DensityResponseCurve::SetY(int i, float y) {
  m_spline.SetY(i, y);
  // Marks the cached 256-entry table stale as well as the spline.
  m_dirty = true;
}

const float* DensityResponseCurve::Table() {
  if (m_dirty) {
    MonotoneTable(m_spline, m_table);
    m_dirty = false;
  }
  return m_table;
}

TargetGradation::TargetGradation() {
  for (int i = 0; i < kResponsePoints; ++i) {
    // Evenly spaced knots at levels 0, 17, ..., 255; i = 15 lands exactly on x = 1.
    m_spline.SetX(i, float(17 * i) * kLevel);
    m_spline.SetY(i, 0.1f + 1.4f * float(i) / 15.0f);
  }
}

void TargetGradation::SetFromTable(const TargetDensityColourant& table, const DensityResponseCurve& response) {
  // The bytes are hundredths of density: 150 gives 1.5.
  for (int i = 0; i < kResponsePoints; ++i) m_spline.SetY(i, float(table.density[i]) * 0.01f);
  m_shape = table.shapeMode;
  m_lower = table.lowerLevel;
  m_upper = table.upperLevel < table.lowerLevel ? table.lowerLevel : table.upperLevel;
  m_clamp = table.clampFlag;
  // Start and end come from the response, so its SetY calls must come first, as SetUp orders them.
  m_start = response.FirstY();
  m_end = response.LastY();
  m_dirty = true;
}

void TargetGradation::SetY(int i, float y) {
  m_spline.SetY(i, y);
  m_dirty = true;
}

const float* TargetGradation::Table() {
  if (!m_dirty) return m_table;
  for (int j = 0; j < 256; ++j) m_table[j] = m_spline.Evaluate(float(j) * kLevel);
  const float first = FirstY(), last = LastY();
  // Shape 0 rescales the table linearly from the gradation's first..last y onto the response's
  // start..end: first 0.1, last 1.5, start 0.08, end 1.4 take 0.8 to 0.5 * 1.32 + 0.08 = 0.74.
  if (m_shape == 0) {
    // A flat or falling gradation is left as sampled instead of being divided by a tiny span.
    if (last - first >= 0.0001f) {
      for (float& v : m_table) v = (v - first) / (last - first) * (m_end - m_start) + m_start;
    }
  } else {
    // Through the table between the lower and upper levels, pinned to the
    // printer's own densities at the ends.
    int upper = m_upper;
    // When the gradation ends above the printer's end density, sampling stops at level 204 and the
    // spline toward the pinned end replaces the rest.
    if (last > m_end && upper > 204) upper = 204;
    // Lower never exceeds upper, so the sampling loop below runs at least once.
    const int lower = m_lower < upper ? m_lower : upper;
    DcsSpline auxiliary(0);
    int n = 0;
    float x[DcsSpline::kMaxPoints], y[DcsSpline::kMaxPoints];
    // With lower 51 and upper 204, the knots are x = 0, then 51/255 through 204/255, then 1, which
    // is 156 knots in all.
    if (lower != 0) x[n] = 0.0f, y[n++] = m_start;
    // The n < kMaxPoints bound caps the knots at the spline's 256, reached when lower is 0 and
    // upper is 255.
    for (int k = lower; k <= upper && n < DcsSpline::kMaxPoints; ++k) x[n] = float(k) * kLevel, y[n++] = m_table[k];
    if (upper != 255 && n < DcsSpline::kMaxPoints) x[n] = 1.0f, y[n++] = m_end;
    auxiliary.SetCount(n);
    for (int i = 0; i < n; ++i) auxiliary.SetX(i, x[i]), auxiliary.SetY(i, y[i]);
    for (int j = 0; j < 256; ++j) m_table[j] = auxiliary.Evaluate(float(j) * kLevel);
  }
  MakeMonotone(m_table);
  m_dirty = false;
  return m_table;
}

GradationAdjust::GradationAdjust() {
  // Five knots at levels 0, 51, 128, 204 and 255, all zero until Set runs.
  for (int i = 0; i < 5; ++i) m_spline.SetX(i, float(kAdjustLevels[i]) * kLevel), m_spline.SetY(i, 0.0f);
}

void GradationAdjust::Set(const int32_t steps[3], float minimum, float maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
  for (int i = 0; i < 3; ++i) {
    m_steps[i] = ClampInt(steps[i], -3, 3);
    const double level = kAdjustLevels[i + 1] / 255.0;
    // Each inner knot is (level/255)^(2/3) * 0.025 * maximum * step; level 128, maximum 1.5 and
    // step 2 give about 0.632 * 0.075 = 0.047.
    m_spline.SetY(i + 1, float(std::pow(level, 2.0 / 3.0) * 0.025 * double(maximum) * m_steps[i]));
  }
  // The end knots stay 0, so the adjustment vanishes at levels 0 and 255.
  m_spline.SetY(0, 0.0f);
  m_spline.SetY(4, 0.0f);
}

// ---- Density fit -----------------------------------------------------------

int SolveNormalEquations(const double matrix[9], const double rhs[3], int n, double out[3]) {
  // Each pass tries the leading n x n system; a singular pivot retries with one basis fewer, and
  // reaching n = 0 yields all zeros.
  for (; n > 0; --n) {
    double a[3][4] = {};
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < n; ++k) a[i][k] = matrix[3 * i + k];
      a[i][3] = rhs[i];
    }
    // A pivot that elimination has brought to nothing, next to the
    // diagonal it started from, is a zero pivot.
    double scale = 0.0;
    // The threshold comes from the diagonal as it stood before elimination.
    for (int i = 0; i < n; ++i) scale = std::fmax(scale, std::fabs(a[i][i]));
    bool singular = false;
    for (int p = 0; p < n && !singular; ++p) {
      const double pivot = a[p][p];
      // A non-finite pivot also counts as singular. If basis 2 is a multiple of basis 1, the third
      // pivot falls to rounding noise and the 2 x 2 system is solved instead.
      if (!std::isfinite(pivot) || std::fabs(pivot) <= scale * 1e-12) {
        singular = true;
        break;
      }
      // Row p is normalised and then cleared from every other row, so after the last pivot column
      // 3 holds the solution directly.
      for (int k = 0; k < 4; ++k) a[p][k] /= pivot;
      for (int i = 0; i < n; ++i) {
        if (i == p) continue;
        const double factor = a[i][p];
        for (int k = 0; k < 4; ++k) a[i][k] -= factor * a[p][k];
      }
    }
    if (singular) continue;  // one basis fewer
    for (int i = 0; i < 3; ++i) out[i] = i < n ? a[i][3] : 0.0;
    return n;
  }
  out[0] = out[1] = out[2] = 0.0;
  return 0;
}

void DensityFit::SetModel(const DatarfCTable& table, const int32_t variants[kColourants]) {
  for (int c = 0; c < kColourants; ++c) {
    // Out-of-range variants such as -1 or DATARF_C_VARIANTS itself fall back to variant 0.
    const int v = variants[c] >= 0 && variants[c] < DATARF_C_VARIANTS ? variants[c] : 0;
    for (int bank = 0; bank < 2; ++bank) std::memcpy(basis[c][bank], table.basis[bank][c][v], sizeof basis[c][bank]);
    const DatarfCRecord& record = table.record[c];
    const double first = record.weight[0];
    for (int m = 0; m < kResponsePoints; ++m) {
      target[c][m] = record.target[m];
      // Weights are scaled so that the first becomes 1: 4, 2, 1 become 1, 0.5, 0.25. A zero first
      // weight leaves them as they are.
      weight[c][m] = first != 0.0 ? record.weight[m] / first : record.weight[m];
    }
    penaltyGain[c] = record.penaltyGain;
    penaltyThreshold[c] = record.penaltyThreshold;
  }
}

void DensityFit::Run(const float measured[kColourants][kMeasuredPatches]) {
  for (int c = 0; c < kColourants; ++c) {
    double d[kMeasuredPatches];
    for (int i = 0; i < kMeasuredPatches; ++i) d[i] = measured[c][i];

    // 1. The correction of the measured densities.
    if (convert != nullptr) {
      // t1 is indexed by a patch's position within the measured range, t2 by its density in
      // hundredths; both are indexed by patch number first.
      const BYTE(*t1)[256] = convert->set[0][c];
      const BYTE(*t2)[256] = convert->set[1][c];
      const ConvertColourant& p = convert->colourant[c];
      // When range is 0 or negative, every position lookup uses entry 0.
      const double base = d[0], range = d[6] - d[0];
      const auto position = [&](double v) { return range > 0.0 ? TableIndex((v - base) * 255.0 / range + 0.5) : 0; };
      // Density 1.23 becomes index 123; anything from 2.55 up caps at 255.
      const auto index = [&](double v) { return TableIndex(v * 100.0 + 0.5); };
      const int first = WholeNumber(p.firstPatch, 1, 5);
      // The ratio patches are limited to 1..5, with last never below first, so the lightest and
      // darkest patches never enter the ratio.
      const int last = WholeNumber(p.lastPatch, 1, 5) < first ? first : WholeNumber(p.lastPatch, 1, 5);
      double sum = 0.0;
      for (int k = first; k <= last; ++k) {
        const double v = t1[k][position(d[k])] * range / 255.0;
        const double w = t2[k][index(d[k])] * 0.01 - base;
        // Divides t2's density above base by t1's scaled density; if either is near zero, the
        // ratio counts as 1.
        sum += v > 0.0001 && w > 0.0001 ? w / v : 1.0;
      }
      // The mean ratio's distance from 1 is scaled by gain and kept within 1 ± clamp: mean 1.04
      // with gain 0.5 gives 1.02, and clamp 0.01 then gives 1.01.
      double s = (sum / (last - first + 1) - 1.0) * double(p.gain) + 1.0;
      const double clampBy = double(p.clamp);
      if (s < 1.0 - clampBy) s = 1.0 - clampBy;
      if (s > 1.0 + clampBy) s = 1.0 + clampBy;
      double out[kMeasuredPatches];
      for (int i = 0; i < kMeasuredPatches; ++i) {
        const double w = convert->blendWeight[c][i];
        // Each patch blends t2's absolute density with t1's density scaled by s and set back above
        // base, weighted by blendWeight.
        out[i] = t2[i][index(d[i])] * 0.01 * w + (1.0 - w) * (t1[i][position(d[i])] * s * range / 255.0 + base);
      }
      std::memcpy(d, out, sizeof d);
    }
    std::memcpy(corrected[c], d, sizeof d);

    // 2. The 16 response points.
    double* y = interpolated[c];
    // Two-point gaps between measured points get thirds, and one-point gaps get midpoints.
    for (int i = 0; i < kMeasuredPatches; ++i) y[kMeasuredPoints[i]] = d[i];
    y[1] = d[0] + (d[1] - d[0]) / 3.0;
    y[2] = d[0] + 2.0 * (d[1] - d[0]) / 3.0;
    y[4] = (d[1] + d[2]) / 2.0;
    y[6] = (d[2] + d[3]) / 2.0;
    y[8] = (d[3] + d[4]) / 2.0;
    y[10] = d[4] + (d[5] - d[4]) / 3.0;
    y[11] = d[4] + 2.0 * (d[5] - d[4]) / 3.0;
    y[13] = d[5] + (d[6] - d[5]) / 3.0;
    y[14] = d[5] + 2.0 * (d[6] - d[5]) / 3.0;

    // 3. The penalty pulling the fit to the targets when the measurements
    // stray from them. A zero target has no relative deviation.
    double deviation = 0.0;
    for (int point : kMeasuredPoints) {
      if (target[c][point] == 0.0) continue;
      // Only the seven measured points count, and the largest relative deviation wins.
      const double dev = std::fabs((y[point] - target[c][point]) / target[c][point]);
      if (dev > deviation) deviation = dev;
    }
    double pen = 0.0;
    if (deviation >= penaltyThreshold[c]) {
      const double over = deviation - penaltyThreshold[c];
      // Quadratic above the threshold: threshold 0.1, deviation 0.3 and gain 50 give 50 * 0.04 =
      // 2; the result is capped at 10.
      pen = penaltyGain[c] * over * over;
      if (!(pen <= 10.0)) pen = pen > 10.0 ? 10.0 : 0.0;  // NaN counts as none
    }
    penalty[c] = pen;

    // 4. Two weighted least-squares fits, light and dark.
    for (int j = 0; j < 2; ++j) {
      const double(*b)[kResponsePoints] = basis[c][j];
      double matrix[9] = {}, rhs[3] = {};
      for (int i = 0; i < 3; ++i) {
        for (int m = 0; m < kResponsePoints; ++m) {
          const double w = kRangeWeight[j][m];
          // These are the normal equations for minimising range weight times (point weight * (fit
          // - y)^2 + pen * model weight * (fit - target)^2), so a larger pen pulls the fit toward
          // the targets.
          for (int k = 0; k < 3; ++k) matrix[3 * i + k] += w * (kPointWeight[m] + pen * weight[c][m]) * b[i][m] * b[k][m];
          rhs[i] += w * (kPointWeight[m] * y[m] + pen * weight[c][m] * target[c][m]) * b[i][m];
        }
      }
      // A zero b[1] leaves one basis whatever b[2] holds; otherwise a zero b[2] leaves two.
      const int n = AllZero(b[1]) ? 1 : (AllZero(b[2]) ? 2 : 3);
      basesUsed[c][j] = SolveNormalEquations(matrix, rhs, n, coefficients[c][j]);
      const double* a = coefficients[c][j];
      // The light fit fills points 0..7 and the dark fit points 8..15.
      for (int m = j == 0 ? 0 : 8; m < (j == 0 ? 8 : 16); ++m) {
        double a1 = a[1];
        const double lead = b[0][m] * a[0];
        const double side = a[1] * b[1][m];
        // Keeps the second term within 100 times the first, with a1's sign: lead 0.01, b[1][m] 0.5
        // and side 3 give a1 = 2, so side becomes 1. A zero lead forces a1 to 0.
        if (side != 0.0 && (lead == 0.0 || std::fabs(side / lead) > 100.0)) {
          a1 = b[1][m] != 0.0 ? std::copysign(std::fabs(100.0 * lead / b[1][m]), a[1]) : 0.0;
        }
        fitted[c][m] = a[0] * b[0][m] + a1 * b[1][m] + a[2] * b[2][m];
      }
    }

    // 5. A floor at the first point.
    double* f = fitted[c];
    // A NaN or negative first point becomes 0, and every later point is raised to at least f[0].
    if (!(f[0] > 0.0)) f[0] = 0.0;
    for (int m = 1; m < kResponsePoints; ++m) {
      if (!(f[m] >= f[0])) f[m] = f[0];
    }

    // 6. Where the slope changes sign, a point takes its nearer neighbour.
    double slope[kResponsePoints - 1];
    for (int k = 0; k < kResponsePoints - 1; ++k) slope[k] = (f[k + 1] - f[k]) / kSlopeStep[k];
    for (int m = 1; m < kResponsePoints - 1; ++m) {
      // The slopes were computed before this loop, so a point moved here does not change the test
      // for its neighbours.
      if (slope[m - 1] * slope[m] < 0.0) {
        // A peak or dip takes the value of the neighbour it differs from least; on a tie it takes
        // f[m + 1].
        f[m] = std::fabs(f[m] - f[m + 1]) > std::fabs(f[m] - f[m - 1]) ? f[m - 1] : f[m + 1];
      }
    }
  }
}

// ---- Curve builder ---------------------------------------------------------

void DCS_Gamma::SetUp(const TargetDensityTable& target, const GradatDensityTable& nominal,
                      const double fitted[kColourants][kResponsePoints]) {
  m_target = target;
  for (int c = 0; c < kColourants; ++c) {
    for (int i = 0; i < kResponsePoints; ++i) {
      // Set 0 is the nominal response from hundredths of density; set 1 is the fitted response.
      m_response[0][c].SetY(i, float(nominal.density[c][i]) * 0.01f);
      m_response[1][c].SetY(i, float(fitted[c][i]));
    }
    // The gradations read their start and end densities from the responses just set.
    for (int set = 0; set < 2; ++set) m_gradation[set][c].SetFromTable(target.colourant[c], m_response[set][c]);
    for (int i = 0; i < 3; ++i) m_steps[c][i] = 0;
  }
  // Every SetUp restores these defaults: measured set, no top flag, zero steps and a stale cache.
  m_set = 1;
  m_top = false;
  m_setUp = true;
  m_valid = false;
}

void DCS_Gamma::SelectSet(int curveSet) {
  m_set = curveSet == 0 ? 0 : 1;
  m_valid = false;
}

void DCS_Gamma::SetTopFlag(bool top) {
  m_top = top;
  m_valid = false;
}

void DCS_Gamma::SetAdjustments(const int32_t steps[kColourants][3]) {
  bool changed = false;
  for (int c = 0; c < kColourants; ++c) {
    for (int i = 0; i < 3; ++i) {
      const int32_t s = ClampInt(steps[c][i], -3, 3);
      // Only a clamped step that differs counts as a change, so repeating the same steps rebuilds
      // nothing.
      changed = changed || s != m_steps[c][i];
      m_steps[c][i] = s;
    }
  }
  // Before SetUp, steps are stored but not applied.
  if (!changed || !m_setUp) return;
  ApplyAdjustments();
  m_valid = false;
}

void DCS_Gamma::ApplyAdjustments() {
  for (int set = 0; set < 2; ++set) {
    for (int c = 0; c < kColourants; ++c) {
      TargetGradation& g = m_gradation[set][c];
      // Each gradation is reloaded from the target table first, so new adjustments replace earlier
      // ones instead of adding to them.
      g.SetFromTable(m_target.colourant[c], m_response[set][c]);
      const float minimum = g.FirstY(), maximum = g.LastY();
      m_adjust[c].Set(m_steps[c], minimum, maximum);
      for (int i = 0; i < kResponsePoints; ++i) {
        // The adjustment is evaluated at the gradation's own knot x, and the sum is kept between
        // that gradation's first and last y.
        float v = g.Y(i) + m_adjust[c].Evaluate(g.X(i));
        const float lo = minimum < maximum ? minimum : maximum;
        const float hi = minimum < maximum ? maximum : minimum;
        g.SetY(i, v < lo ? lo : (v > hi ? hi : v));
      }
    }
  }
}

void DCS_Gamma::Build(uint8_t out[kColourants][256]) {
  if (!m_valid) {
    for (int c = 0; c < kColourants; ++c) {
      // The tables come from the selected set only, and each resamples only if its spline changed.
      const float* response = m_response[m_set][c].Table();
      TargetGradation& gradation = m_gradation[m_set][c];
      const float* target = gradation.Table();
      // The response entry nearest to a density; ties to the larger index.
      const auto nearest = [&](float density) {
        int best = 0;
        float bestDistance = std::fabs(response[0] - density);
        for (int k = 1; k < 256; ++k) {
          const float distance = std::fabs(response[k] - density);
          if (distance <= bestDistance) best = k, bestDistance = distance;
        }
        return best;
      };
      // Each output level gets the response level whose density is nearest the gradation's density
      // there, at 256 * 256 comparisons per colourant.
      for (int j = 0; j < 256; ++j) m_curves[c][j] = uint8_t(nearest(target[j]));
      if (gradation.ClampFlag()) {
        // With the clamp flag set, no entry exceeds the level nearest the gradation's last
        // density.
        const int limit = nearest(gradation.LastY());
        for (int j = 0; j < 256; ++j) {
          if (m_curves[c][j] > limit) m_curves[c][j] = uint8_t(limit);
        }
      }
      // Levels 0 and 1 always map to 0, and with the top flag level 255 maps to 255, overriding
      // the search.
      m_curves[c][0] = m_curves[c][1] = 0;
      if (m_top) m_curves[c][255] = 255;
    }
    // Later calls copy the cached curves until a setter clears m_valid.
    m_valid = true;
  }
  std::memcpy(out, m_curves, sizeof m_curves);
}

}  // namespace ktrv::colourengine
