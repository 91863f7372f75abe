/*
 * Builds the engine's built-in sRGB display profile. The D50 colorant matrix is derived from the
 * sRGB chromaticities through a Bradford adaptation, and one transfer curve is sampled for all
 * three channels. These go into a matrix/TRC tag set with a fixed header. The ICC library loads
 * the set and serialises its tags, and WriteProfileImage lays them out. The finished bytes are
 * then loaded back as a check. The local 3x3 helpers work on row-major double[3][3] matrices,
 * separate from the library's float helpers.
 */
#include "SrgbProfile.h"

#include <cmath>

#include "Profile.h"
#include "ProfileImageWriter.h"

namespace ktrv::colourengine {

namespace {

using Matrix = double[3][3];

constexpr double kPrimaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr double kWhiteD65[2] = {0.3127, 0.3290};
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};
constexpr double kBradford[3][3] = {
    {0.8951, 0.2664, -0.1614},
    {-0.7502, 1.7135, 0.0367},
    {0.0389, -0.0685, 1.0296},
};
constexpr int kCurvePoints = 1024;

constexpr uint32_t Signature(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

void XyzOfChromaticity(const double xy[2], double xyz[3]) {
  // Converts chromaticity to XYZ with Y = 1: X = x / y and Z = (1 - x - y) / y. For D65 (0.3127,
  // 0.3290) this gives about (0.9505, 1, 1.0891).
  xyz[0] = xy[0] / xy[1];
  xyz[1] = 1.0;
  xyz[2] = (1.0 - xy[0] - xy[1]) / xy[1];
}

void Multiply(const Matrix a, const Matrix b, Matrix out) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  }
}

void Apply(const Matrix m, const double v[3], double out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
}

void Invert(const Matrix m, Matrix out) {
  // Uses cofactor expansion along the first row. Each entry below is a transposed cofactor divided
  // by this determinant.
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Cofactor of (c, r), transposed.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  }
}

}  // namespace

// Piecewise sRGB decoding. Below the threshold the curve is linear, e.g. 0.04 -> 0.04 / 12.92 ≈
// 0.0031. Above it, e.g. 0.5 -> (0.555 / 1.055)^2.4 ≈ 0.214.
double SrgbToLinear(double value) { return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); }

void SrgbColorantsD50(double colorants[3][3]) {
  // RGB -> XYZ relative to D65: the primaries' XYZ scaled so that RGB 1, 1, 1
  // gives the white.
  Matrix primaries;
  for (int c = 0; c < 3; ++c) {
    double xyz[3];
    XyzOfChromaticity(kPrimaries[c], xyz);
    // Each primary's XYZ becomes a column, so the matrix times (R, G, B) adds up the primaries.
    for (int r = 0; r < 3; ++r) primaries[r][c] = xyz[r];
  }
  double white[3], scale[3];
  XyzOfChromaticity(kWhiteD65, white);
  Matrix inverse;
  Invert(primaries, inverse);
  // Solves primaries x scale = white, so that after each column is scaled, RGB (1, 1, 1) lands
  // exactly on the D65 white.
  Apply(inverse, white, scale);
  Matrix rgbToXyz;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) rgbToXyz[r][c] = primaries[r][c] * scale[c];
  }
  // Bradford: cone responses of the two whites, their ratio, and back.
  double coneSource[3], coneDestination[3];
  Apply(kBradford, white, coneSource);
  Apply(kBradford, kD50, coneDestination);
  Matrix ratio = {};
  // Builds a diagonal gain with one entry per cone: the destination response over the source
  // response, which carries D65 onto D50.
  for (int i = 0; i < 3; ++i) ratio[i][i] = coneDestination[i] / coneSource[i];
  Matrix bradfordInverse, step, adaptation, adapted;
  Invert(kBradford, bradfordInverse);
  Multiply(ratio, kBradford, step);
  Multiply(bradfordInverse, step, adaptation);
  // The adaptation is B^-1 x gain x B. It is applied after rgbToXyz, so the result takes RGB
  // straight to D50 XYZ.
  Multiply(adaptation, rgbToXyz, adapted);
  for (int primary = 0; primary < 3; ++primary) {
    // Transposes the result so that colorants[primary] is that primary's adapted XYZ column, one
    // triple per colorant tag.
    for (int r = 0; r < 3; ++r) colorants[primary][r] = adapted[r][primary];
  }
}

bool BuildSrgbProfileImage(std::vector<uint8_t>& image) {
  MatrixProfileTagSet tags;
  if (tags.description.SetDescription("sRGB IEC 61966-2-1, built in", "", "", 0, 0) != 0) return false;
  if (tags.copyright.SetText("No copyright. Generated from the published IEC 61966-2-1 values.") != 0) return false;

  double colorants[3][3];
  SrgbColorantsD50(colorants);
  ICC_ttpXYZ* colorantTags[3] = {&tags.redColorant, &tags.greenColorant, &tags.blueColorant};
  for (int c = 0; c < 3; ++c) {
    const float xyz[3] = {float(colorants[c][0]), float(colorants[c][1]), float(colorants[c][2])};
    if (colorantTags[c]->SetValues(1, xyz) != 0) return false;
  }
  double white[3];
  XyzOfChromaticity(kWhiteD65, white);
  const float mediaWhite[3] = {float(white[0]), float(white[1]), float(white[2])};
  // The media white tag holds D65 itself, not its adapted D50 value.
  if (tags.mediaWhite.SetValues(1, mediaWhite) != 0) return false;

  ICC_UINT16Vector curve;
  if (curve.Resize(kCurvePoints) != 0) return false;
  for (int i = 0; i < kCurvePoints; ++i) {
    // Entry i samples i / 1023 and scales the linear value to 0..65535. Entry 0 gives 0 and entry
    // 1023 gives 65535.
    curve.SetAt(i, int32_t(std::lround(SrgbToLinear(double(i) / (kCurvePoints - 1)) * 65535.0)));
  }
  for (ICC_supCurve* trc : {&tags.redTrc, &tags.greenTrc, &tags.blueTrc}) {
    if (trc->SetCurveData(curve) != 0) return false;
  }

  ICC_ProfileHeader record;
  InitProfileHeader(&record);
  record.version[0] = 2;
  // Major version 2 in the first byte, and 0x10 in the second byte as minor 1, bug-fix 0.
  record.version[1] = 0x10;
  record.deviceClass = Signature("mntr");
  record.colorSpace = Signature("RGB ");
  record.pcs = Signature("XYZ ");
  const uint16_t date[6] = {2000, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) record.dateTime[i] = date[i];
  record.renderingIntent = 0;

  ICC_Profile profile;
  // The active handler is needed because its Write is what serialises the tags into the builder.
  if (profile.LoadMatrixProfile(tags, record) != 0 || profile.GetActiveHandler() == nullptr) return false;
  TagTableBuilder builder;
  if (profile.GetActiveHandler()->Write(builder) != 0) return false;
  if (!WriteProfileImage(record, builder, image)) return false;

  // What the engine will load must load.
  ICC_Profile check;
  // Reloads the finished bytes and compares the profile kind. A layout the loader rejects, or
  // reads as another kind of profile, fails the build here.
  return check.LoadFromMemory(image.data(), image.size()) == 0 && check.GetKind() == profile.GetKind();
}

}  // namespace ktrv::colourengine
