/*
 * Implements chromatic adaptation, monitor RGB decoding and the scaled IPT working space. One
 * process-wide pair of cone matrices feeds every von Kries adaptation and every cone white. Cone
 * whites are stored, so SetConeMatrices has to run before any white is set; a white set earlier
 * keeps the cone response of the old matrices. An RGB definition loads its gammas, responses and
 * primaries matrix from the merged parameters and decodes RGB to XYZ at its own white. The working
 * space adapts that XYZ to the D65 reference, converts it to IPT and, once a grey line is set,
 * shifts a and b so that the line lies on a = b = 0.
 */
#include "ColourSpaces.h"

#include <cmath>
#include <cstring>

#include "ColourMaths.h"

namespace ktrv::colourengine {

namespace {

// Stands in for either cone matrix when SetConeMatrices is given a null pointer.
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Starts as identity, so adaptation before any SetConeMatrices call only rescales X, Y and Z by
// the ratio of the whites.
float g_coneMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
float g_coneMatrixInverse[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

constexpr float kSnap = 0.0001f;

// For example, 0.00005 and -0.00009 become 0, while -0.0002 stays as it is.
float Snap(float v) { return std::fabs(v) < kSnap ? 0.0f : v; }

}  // namespace

void SetConeMatrices(const float coneMatrix[9], const float coneMatrixInverse[9]) {
  // Each pointer is checked on its own: a null inverse with a real forward matrix gives identity
  // for the inverse only.
  std::memcpy(g_coneMatrix, coneMatrix != nullptr ? coneMatrix : kIdentity, sizeof g_coneMatrix);
  std::memcpy(g_coneMatrixInverse, coneMatrixInverse != nullptr ? coneMatrixInverse : kIdentity,
              sizeof g_coneMatrixInverse);
}

const float* ConeMatrix() { return g_coneMatrix; }
const float* ConeMatrixInverse() { return g_coneMatrixInverse; }

void CMS_CCM_AdaptIll::ScaleToWhite(float colour[3], const CMS_CCM_AdaptIll& target) const {
  for (int i = 0; i < 3; ++i) {
    // A zero own white cannot be scaled from; set-up refuses such whites.
    if (WhiteXyz[i] != 0.0f) colour[i] = float(double(colour[i]) * target.WhiteXyz[i] / WhiteXyz[i]);
  }
}

void CMS_CCM_AdaptIll::AdaptToWhite(float colour[3], const CMS_CCM_AdaptIll& target) const {
  // The cone response is kept in double and rounded to float only once, after the inverse matrix.
  // A zero own cone component leaves that component unscaled. For example, own cone white (2, 1,
  // 1) and target (1, 1, 1) halve L only.
  double lms[3];
  MultiplyMatrixVector(g_coneMatrix, colour, lms);
  for (int i = 0; i < 3; ++i) {
    if (ConeWhite[i] != 0.0f) lms[i] = lms[i] * target.ConeWhite[i] / ConeWhite[i];
  }
  double xyz[3];
  MultiplyMatrixVector(g_coneMatrixInverse, lms, xyz);
  for (int i = 0; i < 3; ++i) colour[i] = float(xyz[i]);
}

void CMS_CCM_AdaptIll::UpdateConeWhite() {
  // Call this again after WhiteXyz changes, or adaptation keeps using the old cone white.
  double lms[3];
  MultiplyMatrixVector(g_coneMatrix, WhiteXyz, lms);
  for (int i = 0; i < 3; ++i) ConeWhite[i] = float(lms[i]);
}

bool CMS_CCM_AdaptIll::HasUsableWhite() const {
  for (int i = 0; i < 3; ++i) {
    // A white whose cone response was never computed still has ConeWhite 0 and is refused here.
    if (!std::isfinite(WhiteXyz[i]) || !std::isfinite(ConeWhite[i]) || ConeWhite[i] == 0.0f) return false;
  }
  return WhiteXyz[1] > 0.0f;
}

CMS_CCM_AdaptParam::CMS_CCM_AdaptParam() {
  // Only the XYZ is set; the reference's cone white stays 0 until UpdateConeWhite runs.
  std::memcpy(Reference.WhiteXyz, kReferenceWhite, sizeof kReferenceWhite);
}

void CMS_CCM_AdaptParam::UpdateConeWhite() {
  CMS_CCM_AdaptIll::UpdateConeWhite();
  Reference.UpdateConeWhite();
}

int CMS_CCM_AdaptParam::SetWhiteFromXy(float x, float y) {
  // A y of 0 (or below) is no white; keeping a zero white would make every
  // adaptation divide by zero.
  if (!std::isfinite(x) || !std::isfinite(y) || !(y > 0.0f)) return 1;
  // Written to a temporary first, so a failed conversion leaves WhiteXyz unchanged.
  float white[3];
  if (XyYToXyz(1.0f, x, y, white) != 0) return 1;
  std::memcpy(WhiteXyz, white, sizeof white);
  UpdateConeWhite();
  return 0;
}

int CMS_CCM_RGBGammaDefParam::LoadFromParams(const CMS_CCM_CCMParam& params) {
  const CcmParamBlock& block = params.Block();
  // For example, an adjustment of 50 gives a factor of 1.1, and -50 gives 1 / 1.1, about 0.909.
  const float factor = params.AdjustmentToFactor(block.gammaAdjust);
  float gamma[3], scale[3], white[3], black[3];
  for (int i = 0; i < 3; ++i) {
    gamma[i] = block.gammaScale[i][0] * factor;
    scale[i] = block.gammaScale[i][1];
    // The responses at 0 and 1 normalise the decode; with a gain of 1 they are 0 and 1.
    white[i] = GammaWithGain(1.0f, gamma[i], scale[i]);
    black[i] = GammaWithGain(0.0f, gamma[i], scale[i]);
    // A gamma of 0 or below gives no range between black and white.
    if (!std::isfinite(white[i]) || !std::isfinite(black[i]) || white[i] == black[i]) return 1;
  }

  // White shift toward the primaries, from the unshifted white.
  const float wx = block.whiteXy[0], wy = block.whiteXy[1];
  // For example, a weight of 1 on red at (0.64, 0.33) and 0 on the others, with white (0.3127,
  // 0.329), gives (0.41089, 0.3293).
  double sx = wx, sy = wy;
  for (int i = 0; i < 3; ++i) {
    sx += 0.3 * block.whiteShiftWeight[i] * (block.primaryXy[i][0] - wx);
    sy += 0.3 * block.whiteShiftWeight[i] * (block.primaryXy[i][1] - wy);
  }
  float matrix[9], inverse[9];
  const float(&p)[3][2] = block.primaryXy;
  // Both matrices are formed before any member is written, so a failure leaves the definition as
  // it was.
  if (RgbToXyzMatrix(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], float(sx), float(sy), matrix) != 0 ||
      XyzToRgbMatrix(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], float(sx), float(sy), inverse) != 0) {
    return 1;
  }

  std::memcpy(Gamma, gamma, sizeof gamma);
  std::memcpy(Scale, scale, sizeof scale);
  std::memcpy(WhiteResponse, white, sizeof white);
  std::memcpy(BlackResponse, black, sizeof black);
  std::memcpy(RgbMatrix, matrix, sizeof matrix);
  std::memcpy(RgbMatrixInverse, inverse, sizeof inverse);
  const float ones[3] = {1, 1, 1};
  // The white is the sum of the matrix columns: the shifted white at Y = 1.
  MultiplyMatrixVector(RgbMatrix, ones, WhiteXyz);
  UpdateConeWhite();
  return 0;
}

void CMS_CCM_RGBGammaDefParam::RgbToXyz(const float rgb[3], float xyz[3]) const {
  float linear[3];
  for (int i = 0; i < 3; ++i) {
    const float e = GammaWithGain(rgb[i], Gamma[i], Scale[i]);
    // Maps an encoded 0 to 0 and an encoded 1 to 1 for any gamma and gain.
    linear[i] = (e - BlackResponse[i]) / (WhiteResponse[i] - BlackResponse[i]);
  }
  MultiplyMatrixVector(RgbMatrix, linear, xyz);
}

void CMS_CCM_RGBGammaDefParam::ExportMatrix(float out[9], float gamma[3], float scale[3], float white[3],
                                            const CMS_CCM_AdaptIll* target) const {
  for (int primary = 0; primary < 3; ++primary) {
    // Column `primary` of the row-major matrix becomes row `primary` of out.
    float xyz[3] = {RgbMatrix[primary], RgbMatrix[3 + primary], RgbMatrix[6 + primary]};
    if (target != nullptr) AdaptToWhite(xyz, *target);
    std::memcpy(out + 3 * primary, xyz, sizeof xyz);
  }
  std::memcpy(gamma, Gamma, sizeof Gamma);
  std::memcpy(scale, Scale, sizeof Scale);
  std::memcpy(white, WhiteXyz, sizeof WhiteXyz);
}

void CMS_CCM_GamutMappingColSpace::SetGreyLine(const float white[3], const float black[3], float outWhite[3],
                                               float outBlack[3]) {
  std::memcpy(GreyWhite, white, sizeof GreyWhite);
  std::memcpy(NeutralWhite, white, sizeof NeutralWhite);
  std::memcpy(GreyBlack, black, sizeof GreyBlack);
  std::memcpy(NeutralBlack, black, sizeof NeutralBlack);
  const bool wasActive = Active;
  // Neutralise does nothing while inactive, so it is switched on for the two ends.
  Active = true;
  Neutralise(NeutralWhite);
  Neutralise(NeutralBlack);
  Active = wasActive;
  if (outWhite != nullptr && outBlack != nullptr) {
    std::memcpy(outWhite, NeutralWhite, sizeof NeutralWhite);
    std::memcpy(outBlack, NeutralBlack, sizeof NeutralBlack);
  }
  Active = true;
}

void CMS_CCM_GamutMappingColSpace::GreyOffsetAt(float lightness, float* a, float* b) const {
  // For example, a black at L 0 with (1, 2) and a white at L 100 with (3, 4) give (2, 3) at L 50.
  // Lightness outside the line extrapolates.
  const double range = double(GreyWhite[0]) - GreyBlack[0];
  // A grey line without length (white and black alike) offsets by its black.
  const double f = range != 0.0 ? (double(lightness) - GreyBlack[0]) / range : 0.0;
  *a = float(GreyBlack[1] + f * (double(GreyWhite[1]) - GreyBlack[1]));
  *b = float(GreyBlack[2] + f * (double(GreyWhite[2]) - GreyBlack[2]));
}

void CMS_CCM_GamutMappingColSpace::Neutralise(float point[3]) const {
  if (!Active) return;
  float a, b;
  // After this, each end of the grey line lands on a = b = 0 at its own L.
  GreyOffsetAt(point[0], &a, &b);
  point[1] = Snap(point[1] - a);
  point[2] = Snap(point[2] - b);
}

void CMS_CCM_GamutMappingColSpace::Unneutralise(float point[3]) const {
  if (!Active) return;
  float a, b;
  // Mirrors Neutralise, apart from snapping small results to 0.
  GreyOffsetAt(point[0], &a, &b);
  point[1] = Snap(point[1] + a);
  point[2] = Snap(point[2] + b);
}

void CMS_CCM_GamutMappingColSpace::Tidy(float point[3], bool neutralise) const {
  if (point[0] > 99.9999f) point[0] = 100.0f;
  if (point[0] < 0.0001f) point[0] = 0.0f;
  point[1] = Snap(point[1]);
  point[2] = Snap(point[2]);
  if (neutralise) Neutralise(point);
}

void CMS_CCM_GamutMappingColSpace::FromXyz(float colour[3], bool neutralise) const {
  // Works on a copy because XyzToIpt writes into colour; the colour is first adapted from this
  // space's white to the D65 reference.
  float adapted[3] = {colour[0], colour[1], colour[2]};
  AdaptToWhite(adapted, Reference);
  XyzToIpt(adapted, colour);
  Tidy(colour, neutralise);
}

void CMS_CCM_GamutMappingColSpace::ToXyz(float colour[3], bool unneutralise) const {
  // Restores the grey line's offset before Tidy clamps the values. Reference then adapts back from
  // D65 to this space's white.
  if (unneutralise) Unneutralise(colour);
  Tidy(colour, false);
  float xyz[3];
  IptToXyz(colour, xyz);
  Reference.AdaptToWhite(xyz, *this);
  for (int i = 0; i < 3; ++i) colour[i] = xyz[i] < 0.0f ? 0.0f : xyz[i];
}

}  // namespace ktrv::colourengine
