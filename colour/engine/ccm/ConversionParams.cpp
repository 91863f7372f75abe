#include "ConversionParams.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace ktrv::colourengine {

namespace {

// Merge parts: bytes [first, end) of a block.
struct Part {
  size_t first, end;
};
constexpr Part kParts[3] = {{8, 64}, {64, 192}, {192, 228}};

// Which parts come from the caller (bit 0 A, bit 1 B, bit 2 C), per mode.
constexpr unsigned kCallerParts[8] = {0, 1, 2, 4, 3, 5, 6, 7};

// The floats the model reads: merge mode, section A, viewing white and the
// white-shift weights.
constexpr size_t kReadFloatOffsets[] = {4,  8,  12, 16, 20, 24,  28,  32,  36,  40,  44,
                                        48, 52, 56, 60, 192, 196, 216, 220, 224};

float LoadFloat(const CcmParamBlock& block, size_t offset) {
  float v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&block) + offset, sizeof v);
  return v;
}

// Rules of the byte adjustments.
enum class ByteRule { kSigned100, kHueShift, kUnsigned200, kUnsigned255 };
struct ByteRange {
  size_t first, last;  // inclusive
  ByteRule rule;
};
constexpr ByteRange kByteRanges[] = {
    {68, 71, ByteRule::kSigned100},     // gamma adjustment and three unused
    {72, 79, ByteRule::kHueShift},      // hue shifts (101: the printer primary's hue)
    {80, 87, ByteRule::kSigned100},     // hue exponents
    {88, 123, ByteRule::kSigned100},    // knee shifts and arc exponents
    {124, 129, ByteRule::kUnsigned200}, // focal lightness
    {130, 135, ByteRule::kUnsigned255}, // focal weight
    {136, 139, ByteRule::kUnsigned200}, // lightness curve
    {140, 163, ByteRule::kUnsigned200}, // chroma curves
    {164, 175, ByteRule::kUnsigned200}, // blend exponents
    {176, 177, ByteRule::kUnsigned255}, // chroma thresholds
    {180, 183, ByteRule::kUnsigned200}, // grey curve fractions
    {184, 191, ByteRule::kSigned100},   // grey curve offsets
};

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

void AdjustByte(unsigned char& merged, unsigned char lut, ByteRule rule) {
  const int adjustment = static_cast<signed char>(lut);
  switch (rule) {
    case ByteRule::kHueShift:
      if (static_cast<signed char>(merged) == 101) return;
      [[fallthrough]];
    case ByteRule::kSigned100:
      merged = static_cast<unsigned char>(Clamp(static_cast<signed char>(merged) + adjustment, -100, 100));
      return;
    case ByteRule::kUnsigned200:
      merged = static_cast<unsigned char>(Clamp(merged + adjustment, 0, 200));
      return;
    case ByteRule::kUnsigned255:
      merged = static_cast<unsigned char>(Clamp(merged + adjustment, 0, 255));
      return;
  }
}

// Moves (x, y) back onto the circle of radius 0.2 around (rx, ry) when it lies
// farther out. In double precision, so that no float can overflow the square.
void LimitPoint(float& x, float& y, double rx, double ry) {
  const double dx = double(x) - rx, dy = double(y) - ry;
  const double d2 = dx * dx + dy * dy;
  if (d2 > 0.04) {
    const double d = std::sqrt(d2);
    x = float(rx + dx * 0.2 / d);
    y = float(ry + dy * 0.2 / d);
  }
}

}  // namespace

bool IsUsableParamBlock(const CcmParamBlock& block) {
  if (block.marker != CCM_PARAM_MARKER) return false;
  for (size_t offset : kReadFloatOffsets) {
    if (!std::isfinite(LoadFloat(block, offset))) return false;
  }
  return true;
}

int MergeParams(CcmParamBlock& merged, const CcmParamBlock* defaults, const CcmParamBlock* caller) {
  if (defaults == nullptr) return 1;
  int mode = 0;
  if (caller != nullptr && IsUsableParamBlock(*caller)) {
    merged.mergeMode = caller->mergeMode;
    // Truncated toward zero; anything outside 1..7 takes every part from the
    // defaults (a whole-number 1 stored as an integer is a tiny float: 0).
    const float m = merged.mergeMode;
    mode = m > -1.0f && m < 8.0f ? int(m) : 0;
  }
  const unsigned fromCaller = kCallerParts[mode];
  unsigned char* out = reinterpret_cast<unsigned char*>(&merged);
  for (int p = 0; p < 3; ++p) {
    const CcmParamBlock* source = (fromCaller & (1u << p)) != 0 ? caller : defaults;
    std::memcpy(out + kParts[p].first, reinterpret_cast<const unsigned char*>(source) + kParts[p].first,
                kParts[p].end - kParts[p].first);
  }
  return 0;
}

int AdjustParams(CcmParamBlock& merged, const CcmParamBlock* lutBlock) {
  // A lookup table whose floats are not all finite adjusts nothing either.
  if (lutBlock == nullptr || !IsUsableParamBlock(*lutBlock)) return -1;
  if (merged.marker != CCM_PARAM_MARKER) return 1;
  const CcmParamBlock& t = *lutBlock;
  for (int c = 0; c < 3; ++c) {
    const float gamma = merged.gammaScale[c][0] + t.gammaScale[c][0];
    merged.gammaScale[c][0] = gamma < 0.33333334f ? 0.33333334f : gamma > 3.0f ? 3.0f : gamma;
    merged.gammaScale[c][1] = 1.0f;
  }
  for (int i = 0; i < 3; ++i) {
    merged.primaryXy[i][0] += t.primaryXy[i][0];
    merged.primaryXy[i][1] += t.primaryXy[i][1];
  }
  merged.whiteXy[0] += t.whiteXy[0];
  merged.whiteXy[1] += t.whiteXy[1];
  static constexpr double kPrimaryReference[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  for (int i = 0; i < 3; ++i) {
    LimitPoint(merged.primaryXy[i][0], merged.primaryXy[i][1], kPrimaryReference[i][0], kPrimaryReference[i][1]);
  }
  LimitPoint(merged.whiteXy[0], merged.whiteXy[1], 0.3127, 0.329);

  unsigned char* m = reinterpret_cast<unsigned char*>(&merged);
  const unsigned char* lut = reinterpret_cast<const unsigned char*>(&t);
  for (const ByteRange& range : kByteRanges) {
    for (size_t i = range.first; i <= range.last; ++i) AdjustByte(m[i], lut[i], range.rule);
  }

  merged.viewingWhiteXy[0] += t.viewingWhiteXy[0];
  merged.viewingWhiteXy[1] += t.viewingWhiteXy[1];
  LimitPoint(merged.viewingWhiteXy[0], merged.viewingWhiteXy[1], 0.3457, 0.3585);
  return 0;
}

float CMS_CCM_CCMParam::AdjustmentToFactor(int adjustment) const {
  if (adjustment <= -100) return 0.83333f;
  if (adjustment >= 100) return 1.2f;
  if (adjustment < 0) return float(1.0 / (1.0 - 0.002 * adjustment));
  return float(1.0 + 0.002 * adjustment);
}

int CMS_CCM_CCMParam::FactorToAdjustment(float factor) const {
  if (std::isnan(factor)) return 0;
  if (factor <= 0.83333f) return -100;
  if (factor >= 1.2f) return 100;
  if (factor < 1.0f) return -int(std::trunc((1.0 / factor - 1.0) * 500.0 + 0.5));
  return int(std::trunc((double(factor) - 1.0) * 500.0 + 0.5));
}

bool BuildParams(CMS_CCM_CCMParam& params, const CcmParamBlock* defaults, const CcmParamBlock* lutBlock,
                 const CcmParamBlock* caller) {
  if (lutBlock == nullptr) return true;
  MergeParams(params.Block(), defaults, caller);
  if (AdjustParams(params.Block(), lutBlock) == 1) return true;
  // Without defaults the merge leaves the block as it was; a block without
  // the marker has nothing the model can use.
  return params.Block().marker != CCM_PARAM_MARKER;
}

}  // namespace ktrv::colourengine
