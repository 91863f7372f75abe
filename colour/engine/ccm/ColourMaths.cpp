#include "ColourMaths.h"

#include <algorithm>
#include <cmath>

#include "ColorConversion.h"

namespace ktrv::colourengine {

namespace {

double LabF(double t) { return t > kLabEpsilon ? std::cbrt(t) : kLabSlope * t + kLabOffset; }

double LabFInverse(double f) {
  const double cube = f * f * f;
  return cube > kLabEpsilon ? cube : (f - kLabOffset) / kLabSlope;
}

// sign(c) |c|^e
double SignedPower(double c, double e) { return c < 0 ? -std::pow(-c, e) : std::pow(c, e); }

struct IptInverses {
  double lmsToXyz[9];
  double iptToLms[9];
  IptInverses() {
    InvertMatrix3x3Double(kXyzToLms, lmsToXyz);
    InvertMatrix3x3Double(kLmsToIpt, iptToLms);
  }
};

const IptInverses& Inverses() {
  static const IptInverses inverses;
  return inverses;
}

// The RGB -> XYZ matrix in double precision; false when it cannot be formed.
bool RgbMatrixDouble(const float xy[8], double out[9]) {
  for (int i = 0; i < 8; ++i) {
    if (!std::isfinite(xy[i])) return false;
  }
  // Columns (x, y, z) of red, green, blue.
  double p[9];
  for (int c = 0; c < 3; ++c) {
    const double x = xy[2 * c], y = xy[2 * c + 1];
    p[c] = x;
    p[3 + c] = y;
    p[6 + c] = 1.0 - x - y;
  }
  // A white at or below y = 0 is no colour (a white shift can push it there).
  const double xw = xy[6], yw = xy[7];
  if (!(yw > 0.0)) return false;
  const double white[3] = {xw / yw, 1.0, (1.0 - xw - yw) / yw};
  const double det = p[0] * (p[4] * p[8] - p[5] * p[7]) - p[1] * (p[3] * p[8] - p[5] * p[6]) +
                     p[2] * (p[3] * p[7] - p[4] * p[6]);
  // Collinear primaries rarely give an exact 0 in floats; a determinant this
  // small has no usable inverse either.
  if (!(std::fabs(det) > 1e-6)) return false;
  double inverse[9];
  InvertMatrix3x3Double(p, inverse);
  double s[3];
  MultiplyMatrixVector(inverse, white, s);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[3 * r + c] = p[3 * r + c] * s[c];
  }
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(out[i])) return false;
  }
  return true;
}

uint8_t CurveByte(double value) {
  // Truncation of the already rounded value, kept inside a byte.
  if (!(value > 0.0)) return 0;
  if (value >= 255.0) return 255;
  return static_cast<uint8_t>(value);
}

}  // namespace

const double kXyzToLms[9] = {0.382226, 0.7075, -0.065, -0.228, 1.15, 0.0612, 0.0, 0.0, 0.9184};
const double kLmsToIpt[9] = {0.4, 0.4, 0.2, 4.455, -4.851, 0.396, 0.8056, 0.3572, -1.1628};

const double* IptToLmsMatrix() { return Inverses().iptToLms; }
const double* LmsToXyzMatrix() { return Inverses().lmsToXyz; }

void XyzToLab(const float xyz[3], const float white[3], float lab[3]) {
  const double x = double(xyz[0]) / white[0], y = double(xyz[1]) / white[1], z = double(xyz[2]) / white[2];
  const double fy = LabF(y);
  const double l = y > kLabEpsilon ? 116.0 * std::cbrt(y) - 16.0 : kLabKappa * y;
  const double a = 500.0 * (LabF(x) - fy);
  const double b = 200.0 * (fy - LabF(z));
  lab[0] = float(l);
  lab[1] = float(a);
  lab[2] = float(b);
}

int LabToXyz(const float lab[3], const float white[3], float xyz[3]) {
  const double l = lab[0], a = lab[1], b = lab[2];
  const double t = std::pow((l + 16.0) / 116.0, 3.0);
  double y, fy;
  if (t > kLabEpsilon) {
    y = t;
    fy = std::cbrt(t);
  } else {
    y = l / kLabKappa;
    fy = kLabSlope * y + kLabOffset;
  }
  const double x = LabFInverse(a / 500.0 + fy);
  const double z = LabFInverse(fy - b / 200.0);
  xyz[0] = float(x * white[0]);
  xyz[1] = float(y * white[1]);
  xyz[2] = float(z * white[2]);
  return 0;
}

float GammaWithGain(float value, float gamma, float gain) {
  const double base = double(value) * gain;
  return float(std::pow(base > 0.0 ? base : 0.0, double(gamma)));
}

float Hue(float a, float b) {
  if (a == 0.0f) return b > 0.0f ? 0.5f : b < 0.0f ? 1.5f : -1.0f;
  if (b == 0.0f) return a > 0.0f ? 0.0f : 1.0f;
  double h = std::atan2(double(b), double(a)) / kHuePi;
  if (h < 0.0) h += 2.0;
  float hue = float(h);
  // A tiny negative b rounds up to 2 in floats; hues stay below 2.
  if (hue >= 2.0f) hue = 0.0f;
  return hue;
}

void HueToAb(float hue, float chroma, float* a, float* b) {
  // A hue of 2 (or more) is the same direction as 0.
  if (hue >= 2.0f || hue < 0.0f) hue = float(hue - 2.0 * std::floor(hue / 2.0));
  if (hue == 0.0f) {
    *a = chroma;
    *b = 0.0f;
  } else if (hue == 0.5f) {
    *a = 0.0f;
    *b = chroma;
  } else if (hue == 1.0f) {
    *a = -chroma;
    *b = 0.0f;
  } else if (hue == 1.5f) {
    *a = 0.0f;
    *b = -chroma;
  } else {
    const double d = std::tan(M_PI * hue);
    const double big = std::sqrt(double(chroma) * chroma / (d * d + 1.0));
    const double other = big * d;
    const bool firstOrLast = (hue > 0.0f && hue < 0.5f) || (hue > 1.5f && hue < 2.0f);
    *a = float(firstOrLast ? big : -big);
    *b = float(firstOrLast ? other : -other);
  }
}

float Chroma(float a, float b) { return float(std::sqrt(double(a) * a + double(b) * b)); }

int XyYToXyz(float bigY, float x, float y, float xyz[3]) {
  if (y == 0.0f) return -1;
  xyz[0] = float(double(x) / y * bigY);
  xyz[1] = bigY;
  xyz[2] = float((1.0 - x - y) / y * bigY);
  return 0;
}

void ScaleByWhites(float xyz[3], const float source[3], const float destination[3]) {
  for (int i = 0; i < 3; ++i) xyz[i] = float(double(xyz[i]) * destination[i] / source[i]);
}

void ScaleByWhites(double xyz[3], const double source[3], const double destination[3]) {
  for (int i = 0; i < 3; ++i) xyz[i] = xyz[i] * destination[i] / source[i];
}

void MultiplyMatrixVector(const float m[9], const float in[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * in[0] + m[3 * r + 1] * in[1] + m[3 * r + 2] * in[2];
}

void MultiplyMatrixVector(const float m[9], const float in[3], double out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = double(m[3 * r]) * in[0] + double(m[3 * r + 1]) * in[1] + double(m[3 * r + 2]) * in[2];
  }
}

void MultiplyMatrixVector(const float m[9], const double in[3], double out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * in[0] + m[3 * r + 1] * in[1] + m[3 * r + 2] * in[2];
}

void MultiplyMatrixVector(const double m[9], const double in[3], double out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * in[0] + m[3 * r + 1] * in[1] + m[3 * r + 2] * in[2];
}

void XyzToIpt(const float xyz[3], float ipt[3]) {
  const double in[3] = {xyz[0], xyz[1], xyz[2]};
  double lms[3], out[3];
  MultiplyMatrixVector(kXyzToLms, in, lms);
  for (double& c : lms) c = SignedPower(c, kIptExponent);
  MultiplyMatrixVector(kLmsToIpt, lms, out);
  for (int i = 0; i < 3; ++i) ipt[i] = float(out[i] * kIptScale);
}

void IptToXyz(const float ipt[3], float xyz[3]) {
  const double in[3] = {ipt[0] / kIptScale, ipt[1] / kIptScale, ipt[2] / kIptScale};
  double lms[3], out[3];
  MultiplyMatrixVector(IptToLmsMatrix(), in, lms);
  for (double& c : lms) c = SignedPower(c, 1.0 / kIptExponent);
  MultiplyMatrixVector(LmsToXyzMatrix(), lms, out);
  for (int i = 0; i < 3; ++i) xyz[i] = float(out[i]);
}

int RgbToXyzMatrix(float xr, float yr, float xg, float yg, float xb, float yb, float xw, float yw, float out[9]) {
  const float xy[8] = {xr, yr, xg, yg, xb, yb, xw, yw};
  double m[9];
  if (!RgbMatrixDouble(xy, m)) return -1;
  for (int i = 0; i < 9; ++i) out[i] = float(m[i]);
  return 0;
}

int XyzToRgbMatrix(float xr, float yr, float xg, float yg, float xb, float yb, float xw, float yw, float out[9]) {
  const float xy[8] = {xr, yr, xg, yg, xb, yb, xw, yw};
  double m[9], inverse[9];
  if (!RgbMatrixDouble(xy, m) || InvertMatrix3x3Double(m, inverse) != 0) return -1;
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(inverse[i])) return -1;
  }
  for (int i = 0; i < 9; ++i) out[i] = float(inverse[i]);
  return 0;
}

void BrightnessCurve(int32_t adjustment, uint8_t out[256]) {
  if (adjustment == 0) {
    for (int i = 0; i < 256; ++i) out[i] = uint8_t(i);
    return;
  }
  const double x = std::clamp(adjustment, -100, 100) / 100.0;
  for (int i = 0; i < 256; ++i) {
    out[i] = CurveByte(x < 0 ? std::trunc(i * (1.0 + x) + 0.5) : std::trunc(i * (1.0 - x) + 255.0 * x + 0.5));
  }
}

void ContrastCurve(int32_t adjustment, uint8_t out[256]) {
  if (adjustment <= -100) {
    for (int i = 0; i < 256; ++i) out[i] = 127;
    return;
  }
  if (adjustment >= 100) {
    for (int i = 0; i < 256; ++i) out[i] = i < 127 ? 0 : 255;
    return;
  }
  // Piecewise linear through (0, 0), p1, (127.5, 127.5), p2 and (255, 255).
  const double s = 0.6375 * adjustment;
  const double p1x = 63.75 + s, p1y = 63.75 - s;
  const double p2x = 191.25 - s, p2y = 191.25 + s;
  const double m1 = (p1y - 127.5) / (p1x - 127.5);
  const double m2 = (p2y - 127.5) / (p2x - 127.5);
  const double m3 = (p2y - 255.0) / (p2x - 255.0);
  auto first = [&](int i) { return CurveByte(std::trunc(p1y / p1x * i + 0.5)); };
  auto second = [&](int i) { return CurveByte(std::trunc((i - 127.5) * m1 + 0.5 + 127.5)); };
  auto third = [&](int i) { return CurveByte(std::trunc((i - 127.5) * m2 + 0.5 + 127.5)); };
  auto fourth = [&](int i) { return CurveByte(std::trunc((i - 255.0) * m3 + 0.5 + 255.0)); };
  const int b1 = int(std::trunc(p1x + 0.5));
  const int b2 = int(std::trunc(p2x + 0.5));
  for (int i = 0; i < b1; ++i) out[i] = first(i);
  for (int i = b1 + 1; i <= 126; ++i) out[i] = second(i);
  out[127] = 127;
  for (int i = 128; i < b2; ++i) out[i] = third(i);
  for (int i = b2 + 1; i <= 254; ++i) out[i] = fourth(i);
  out[0] = 0;
  out[255] = 255;
  out[b1] = b1 <= p1x ? first(b1) : second(b1);
  out[b2] = b2 <= p2x ? third(b2) : fourth(b2);
}

}  // namespace ktrv::colourengine
