// The index arithmetic that turns a table request into a directory slot, and
// the shipped directory: which table serves which request. Every argument is
// public (it comes from an exported getter), so each is mapped into its range
// or refused before it indexes anything.
#pragma once

namespace ktrv::colourdata {

inline constexpr int kCombinations = 192;  // 3 x (16 x 3 + 4 x 3 + 3) + 2 + 1
inline constexpr int kResolutionCodes = 4;

// n = 3 x (16 m + 4 r + t) + k with m = mode for 1..3 (else 0), t = type for
// 1..3 (else 0), k = 0 for kind 0, 2 for kind 2, 1 for any other kind; -1 when
// the resolution code r is outside 0..3.
constexpr int CombinationNumber(int mode, int resolutionCode, int kind, int type) {
  if (resolutionCode < 0 || resolutionCode >= kResolutionCodes) return -1;
  int m = mode >= 1 && mode <= 3 ? mode : 0;
  int t = type >= 1 && type <= 3 ? type : 0;
  int k = kind == 0 ? 0 : kind == 2 ? 2 : 1;
  return 3 * (16 * m + 4 * resolutionCode + t) + k;
}

// Slot of a lookup-table set: 4 n + 1 for a non-zero variant flag; slots
// 4 n + 2 and 4 n + 3 are never selected. -1 for a refused request.
constexpr int LutSlot(int mode, int resolutionCode, int kind, int variantFlag, int type) {
  int n = CombinationNumber(mode, resolutionCode, kind, type);
  return n < 0 ? -1 : 4 * n + (variantFlag != 0 ? 1 : 0);
}

struct Combination {
  int resolutionCode;
  int type;
  int kind;
};

constexpr Combination DecodeCombination(int n) {
  int q = n / 3;
  return {(q / 4) % 4, q % 4, n % 3};
}

// The shipped directory (the same for every mode, both lookup-table sets and
// all calibration kinds): (r 1, t 0, k 1) -> 1, (1, 2, 1) -> 2, (0, 0, 1) -> 0;
// every other combination gets lookup-table pair 0 and calibration table 3.
constexpr int ShippedLutPair(const Combination& c) {
  if (c.resolutionCode == 1 && c.type == 0 && c.kind == 1) return 1;
  if (c.resolutionCode == 1 && c.type == 2 && c.kind == 1) return 2;
  return 0;
}

constexpr int ShippedCalibrationTable(const Combination& c) {
  if (c.resolutionCode == 1 && c.type == 0 && c.kind == 1) return 1;
  if (c.resolutionCode == 1 && c.type == 2 && c.kind == 1) return 2;
  if (c.resolutionCode == 0 && c.type == 0 && c.kind == 1) return 0;
  return 3;
}

static_assert(CombinationNumber(3, 3, 2, 3) == kCombinations - 1);
static_assert(CombinationNumber(5, 1, 7, -2) == CombinationNumber(0, 1, 1, 0));
static_assert(DecodeCombination(CombinationNumber(2, 1, 2, 3)).resolutionCode == 1);
static_assert(DecodeCombination(CombinationNumber(2, 1, 2, 3)).type == 3);
static_assert(DecodeCombination(CombinationNumber(2, 1, 2, 3)).kind == 2);

}  // namespace ktrv::colourdata
