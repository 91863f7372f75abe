#include "Halftone.h"

namespace ktrv::colour {

bool HalftoneScreenUsable(const HalftoneScreen& screen, int bitsPerPixel) {
  if (screen.width <= 0 || screen.height <= 0 || !screen.thresholds || screen.stride < screen.width) return false;
  if (bitsPerPixel != 2) return true;
  if (!screen.levels || screen.levelCount <= 0) return false;
  for (int32_t y = 0; y < screen.height; ++y) {
    const uint8_t* row = screen.thresholds + static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.stride);
    for (int32_t x = 0; x < screen.width; ++x)
      if (row[x] >= screen.levelCount) return false;
  }
  return true;
}

bool ScreenRun1Bit(const ScreenRun& run, const uint8_t* values, std::size_t count, uint8_t* row, int64_t x) {
  const HalftoneScreen& s = *run.screen;
  const uint8_t* thresholds = s.thresholds + static_cast<std::size_t>(run.cellY) * static_cast<std::size_t>(s.stride);
  const bool plainThreshold = run.mode == HALFTONE_MODE_THRESHOLD;
  int32_t cx = run.cellX;
  bool ink = false;
  std::size_t i = 0;
  while (i < count) {
    uint8_t* byte = row + (x >> 3);
    uint8_t bits = 0, mask = 0;
    for (int bit = static_cast<int>(x & 7); bit < 8 && i < count; ++bit, ++i, ++x) {
      unsigned v = values[i], t = thresholds[cx];
      bool on = plainThreshold ? v > t : (t != 0 && v + t >= 256);
      uint8_t b = static_cast<uint8_t>(0x80u >> bit);
      mask |= b;
      if (on) bits |= b;
      if (++cx == s.width) cx = 0;
    }
    *byte = static_cast<uint8_t>((*byte & ~mask) | bits);
    ink |= bits != 0;
  }
  return ink;
}

bool ScreenRun2Bit(const ScreenRun& run, const uint8_t* values, std::size_t count, uint8_t* row, int64_t x) {
  const HalftoneScreen& s = *run.screen;
  const uint8_t* ordinals = s.thresholds + static_cast<std::size_t>(run.cellY) * static_cast<std::size_t>(s.stride);
  const std::size_t levelCount = static_cast<std::size_t>(s.levelCount);
  int32_t cx = run.cellX;
  bool ink = false;
  std::size_t i = 0;
  while (i < count) {
    uint8_t* byte = row + (x >> 2);
    uint8_t bits = 0, mask = 0;
    for (int slot = static_cast<int>(x & 3); slot < 4 && i < count; ++slot, ++i, ++x) {
      unsigned level = s.levels[values[i] * levelCount + ordinals[cx]] & 3u;
      int shift = 6 - 2 * slot;
      mask |= static_cast<uint8_t>(3u << shift);
      bits |= static_cast<uint8_t>(level << shift);
      if (++cx == s.width) cx = 0;
    }
    *byte = static_cast<uint8_t>((*byte & ~mask) | bits);
    ink |= bits != 0;
  }
  return ink;
}

}  // namespace ktrv::colour
