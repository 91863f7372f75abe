#include "ParameterTables.h"

#include <algorithm>
#include <cstring>

namespace ktrv::colourdata::model {

namespace {

// Black byte levels for inputs 90..255.
constexpr BYTE kBlackRise[166] = {
    1,   1,   1,   1,   2,   2,   2,   2,   3,   3,   3,   4,   4,   5,   5,   6,   6,   6,   7,   7,   8,
    8,   9,   9,   10,  11,  11,  12,  12,  13,  14,  14,  15,  15,  16,  17,  17,  18,  19,  20,  20,  21,
    22,  22,  23,  24,  25,  26,  26,  27,  28,  29,  30,  30,  31,  32,  33,  34,  35,  36,  37,  37,  38,
    39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,
    60,  61,  63,  64,  65,  66,  67,  68,  69,  70,  72,  73,  74,  75,  76,  77,  79,  80,  81,  82,  83,
    85,  86,  87,  88,  90,  91,  92,  94,  95,  96,  97,  99,  100, 101, 103, 104, 105, 107, 108, 109, 111,
    112, 113, 115, 116, 118, 119, 120, 122, 123, 125, 126, 127, 129, 130, 132, 133, 135, 136, 138, 139, 141,
    142, 144, 145, 147, 148, 150, 151, 153, 154, 156, 157, 159, 161, 162, 164, 165, 167, 168, 170};

constexpr int kBlackRiseStart = 90;
static_assert(kBlackRiseStart + sizeof(kBlackRise) == 256);

// Limit curves of the black tables (255 = one toner): 250 %, and for the
// second four-toner table a value above any clamp (no limit).
constexpr WORD kLimitCurveValue[4] = {638, 638, 638, 2000};

// Inverse of a 3 x 3 matrix in double precision.
void Invert3(const float in[3][3], float out[3][3]) {
  double m[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = in[r][c];
  double cof[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    }
  }
  double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = static_cast<float>(cof[c][r] / det);
}

}  // namespace

std::array<WORD, 256> DefaultBlackCurve() {
  std::array<WORD, 256> curve{};
  for (int i = kBlackRiseStart; i < 256; ++i) curve[i] = kBlackRise[i - kBlackRiseStart];
  return curve;
}

void BuildOtherTable(OtherTable& out) {
  std::memset(&out, 0, sizeof out);
  out.printerWhite[0] = 0.96422f;
  out.printerWhite[1] = 1.0f;
  out.printerWhite[2] = 0.82521f;
  std::memcpy(out.coneMatrix, kConeMatrix, sizeof kConeMatrix);
  Invert3(kConeMatrix, out.coneMatrixInverse);
  std::memcpy(out.inkLimit, kInkLimitMatrix, sizeof kInkLimitMatrix);
}

void BuildCcmParamTable(int set, CcmParamTable& out) {
  std::memset(&out, 0, sizeof out);
  CcmParamBlock& b = out.block;
  // Section A: the source is sRGB-like, as given for both sets.
  b.mergeMode = 0.0f;
  for (auto& channel : b.gammaScale) {
    channel[0] = 2.2f;
    channel[1] = 1.0f;
  }
  const float primaries[3][2] = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}};
  std::memcpy(b.primaryXy, primaries, sizeof primaries);
  b.whiteXy[0] = 0.3127f;
  b.whiteXy[1] = 0.329f;

  // Section B: neutral gamut mapping. Zero shifts and exponents (exponent 1,
  // knees at the cusps), focal point at L 50 weighted by one half, identity
  // lightness and chroma curves (knees on their values), no blending, an even
  // grey curve without offsets. The second set takes the printer's own
  // primaries and secondaries as hue targets (101).
  b.marker = CCM_PARAM_MARKER;
  std::fill(std::begin(b.hueShift), std::end(b.hueShift), static_cast<signed char>(set == 0 ? 0 : 101));
  std::fill(std::begin(b.focalL), std::end(b.focalL), BYTE{100});
  std::fill(std::begin(b.focalWeight), std::end(b.focalWeight), BYTE{100});
  const BYTE lightness[4] = {50, 150, 50, 150};
  std::memcpy(b.lightnessCurve, lightness, sizeof lightness);
  std::fill(std::begin(b.chromaKnee1), std::end(b.chromaKnee1), BYTE{100});
  std::fill(std::begin(b.chromaValue1), std::end(b.chromaValue1), BYTE{100});
  std::fill(std::begin(b.chromaKnee2), std::end(b.chromaKnee2), BYTE{160});
  std::fill(std::begin(b.chromaValue2), std::end(b.chromaValue2), BYTE{160});
  const BYTE greyFractions[4] = {40, 80, 120, 160};  // grey records 4, 3, 2, 1
  std::memcpy(b.greyFraction, greyFractions, sizeof greyFractions);

  // Section C: viewed under D50, no white shift.
  b.viewingWhiteXy[0] = kViewingWhiteXy[0];
  b.viewingWhiteXy[1] = kViewingWhiteXy[1];
}

void BuildBlackTable(int index, BlackTable& out) {
  std::memset(&out, 0, sizeof out);
  std::array<WORD, 256> curve = DefaultBlackCurve();
  for (int i = 0; i < 256; ++i) {
    out.blackCurve[i] = static_cast<WORD>(curve[i] * 257);
    out.inkLimitCurve[i] = kLimitCurveValue[index & 3];
  }
  out.flags = kBlackTableFlags[index & 3];
}

}  // namespace ktrv::colourdata::model
