// Rules shared by the DEVMODE builder and the merge.
#pragma once

#include <cstdint>
#include <iterator>

#include "DriverDevmode.h"

namespace devmoderules {

// dmPaperSize values of the custom-size kinds.
inline bool IsCustomPaper(int id) { return id == 256 || id == 263 || id == 264; }

// Whether the N-up grid of 2, 6 and 8 pages per sheet runs across (columns
// and rows swapped): paper 69, or a custom or user paper (256, 276 and up)
// wider than long. The paper's own size decides, dmPaperWidth and
// dmPaperLength, which the merge, the sheets and the restores share: the
// custom width and length (CustomPaperWidth, CustomPaperLength) are not a
// user paper's size, and are turned upright on models without
// WideUserDefinePaper, so a grid taken from them is not the one the paper
// prints.
inline bool IsLandscapeShapedPaper(const DEVMODEW& dm) {
  if (dm.dmPaperSize == 69) return true;
  return (dm.dmPaperSize == 256 || dm.dmPaperSize >= 276) && dm.dmPaperWidth > dm.dmPaperLength;
}

// UDExpand 0..5 select these scales; 6 is any other scale.
inline constexpr int kScalePresets[] = {100, 141, 115, 86, 81, 70};
inline constexpr int kScalePresetOther = 6;

inline bool Within(int v, int low, int high) { return v >= low && v <= high; }

// Dither choice 0..3 (else 1); dither level 0..5 or -3..-1 (else -3);
// darkness and contrast 0..255 (else neutral 128).
inline void RepairImageBytes(PrivateDevmode* p) {
  if (p->UDDizaling > 3) p->UDDizaling = 1;
  auto level = static_cast<uint8_t>(p->DitherLevel);
  if (!(level <= 5 || level >= 0xFD)) p->DitherLevel = -3;
  if (!Within(p->UDDarkness, 0, 255)) p->UDDarkness = 128;
  if (!Within(p->UDContrast, 0, 255)) p->UDContrast = 128;
}

// Low byte 0..3 (else 1), high byte 0 or 1 (else 0).
inline void RepairFeedOption(PrivateDevmode* p) {
  unsigned low = p->FeedOption & 0xFF, high = p->FeedOption >> 8;
  if (low > 3) low = 1;
  if (high != 1) high = 0;
  p->FeedOption = static_cast<uint16_t>(high << 8 | low);
}

}  // namespace devmoderules
