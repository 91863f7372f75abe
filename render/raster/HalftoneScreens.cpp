#include "HalftoneScreens.h"

#include <cstddef>
#include <cstring>

#include "platform/Win32.h"

namespace {

constexpr std::size_t kLevelRows = 256;

int32_t FloorMod(int64_t n, int32_t size) {
  int64_t r = n % size;
  return static_cast<int32_t>(r < 0 ? r + size : r);
}

bool PlaneUsed(const HalftoneScreen& s) { return s.width > 0 && s.height > 0 && s.thresholds; }

void FreePlane(HalftoneScreen* plane) {
  if (plane->thresholds) GlobalFree(plane->thresholds);
  if (plane->levels) GlobalFree(plane->levels);
  *plane = HalftoneScreen{};
}

// Fills d's matrix from s's, turned. With sw x sh the source size and W x H
// the page, destination cell (x, y) takes source
//   0: (x, y)
//   1: ((W - y) mod sw, x mod sh)
//   2: ((sw - 1 - W mod sw - x) mod sw, (sh - 1 - H mod sh - y) mod sh)
//   3: ((sw - 1 - W mod sw - y) mod sw, (sh - 1 - H mod sh - x) mod sh)
// NOTE: 3 exchanges rows and columns without a turn (a mirror across the
// anti-diagonal), so there a plane's dots lie at the mirrored angle.
void FillTurned(const HalftoneScreen& s, HalftoneScreen* d, int rotation, int32_t pageWidth, int32_t pageHeight) {
  const int32_t sw = s.width, sh = s.height;
  const int32_t wm = FloorMod(pageWidth, sw), hm = FloorMod(pageHeight, sh);
  for (int32_t y = 0; y < d->height; ++y) {
    uint8_t* row = d->thresholds + static_cast<std::size_t>(y) * static_cast<std::size_t>(d->stride);
    for (int32_t x = 0; x < d->width; ++x) {
      int32_t col = x, line = y;
      switch (rotation) {
        case kScreenTurnQuarter:
          col = FloorMod(int64_t{wm} - y, sw);
          line = FloorMod(x, sh);
          break;
        case kScreenTurnHalf:
          col = FloorMod(int64_t{sw} - 1 - wm - x, sw);
          line = FloorMod(int64_t{sh} - 1 - hm - y, sh);
          break;
        case kScreenTurnBoth:
          col = FloorMod(int64_t{sw} - 1 - wm - y, sw);
          line = FloorMod(int64_t{sh} - 1 - hm - x, sh);
          break;
        default:
          break;
      }
      row[x] = s.thresholds[static_cast<std::size_t>(line) * static_cast<std::size_t>(s.stride) +
                            static_cast<std::size_t>(col)];
    }
  }
}

// The stored value of every threshold 0..255 under one plane's curve.
void RemapTable(const uint8_t* curve, bool marker, int32_t mode, uint8_t out[256]) {
  for (int t = 0; t < 256; ++t) {
    int k = t;
    if (!marker) {
      k = 0;
      while (k < 256 && curve[k] < t) ++k;
    }
    if (k == 0) k = 1;
    out[t] = static_cast<uint8_t>(mode == HALFTONE_MODE_THRESHOLD ? k - 1 : (256 - k) & 0xFF);
  }
}

enum class Depth { kOneBit, kTwoBit };

// One plane of either builder. Returns false when the plane was to be used
// but could not be built (left all zero).
bool BuildPlane(const HalftoneScreen& s, HalftoneScreen* d, int32_t mode, const uint8_t* curve, bool marker,
                Depth depth, int rotation, int32_t pageWidth, int32_t pageHeight) {
  *d = HalftoneScreen{};
  if (!PlaneUsed(s)) return true;
  const bool hasLevels = s.levelCount > 0 && s.levels;
  if (depth == Depth::kTwoBit && !hasLevels) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }

  const bool across = rotation == kScreenTurnQuarter || rotation == kScreenTurnBoth;
  HalftoneScreen plane{};
  plane.width = across ? s.height : s.width;
  plane.height = across ? s.width : s.height;
  plane.stride = plane.width;
  // Kept within the (possibly exchanged) size, as the record promises.
  plane.phaseX = FloorMod(s.phaseX, plane.width);
  plane.phaseY = FloorMod(s.phaseY, plane.height);
  plane.reserved = s.reserved;
  plane.levelBits = s.levelBits;
  plane.levelCount = hasLevels ? s.levelCount : 0;

  const std::size_t cells = static_cast<std::size_t>(plane.width) * static_cast<std::size_t>(plane.height);
  plane.thresholds = static_cast<uint8_t*>(GlobalAlloc(GPTR, cells));
  if (!plane.thresholds) return false;
  if (hasLevels) {
    const std::size_t rowBytes = static_cast<std::size_t>(plane.levelCount);
    plane.levels = static_cast<uint8_t*>(GlobalAlloc(GPTR, rowBytes * kLevelRows));
    if (!plane.levels) {
      FreePlane(&plane);
      return false;
    }
    if (depth == Depth::kTwoBit && curve && !marker) {
      for (std::size_t i = 0; i < kLevelRows; ++i)
        std::memcpy(plane.levels + i * rowBytes, s.levels + static_cast<std::size_t>(curve[i]) * rowBytes, rowBytes);
    } else {
      std::memcpy(plane.levels, s.levels, rowBytes * kLevelRows);
    }
  }

  FillTurned(s, &plane, rotation, pageWidth, pageHeight);
  if (depth == Depth::kOneBit && (curve || marker)) {
    uint8_t map[256];
    RemapTable(curve, marker, mode, map);
    for (std::size_t i = 0; i < cells; ++i) plane.thresholds[i] = map[plane.thresholds[i]];
  }
  *d = plane;
  return true;
}

bool BuildSet(HalftoneScreenSet* destination, const HalftoneScreenSet& source, const uint8_t* curves, Depth depth,
              int rotation, int32_t pageWidth, int32_t pageHeight) {
  const bool marker = curves == kNoToneCurves;
  destination->mode = source.mode;
  std::memset(destination->reserved4, 0, sizeof destination->reserved4);
  DWORD firstError = ERROR_SUCCESS;
  for (int p = 0; p < 4; ++p) {
    const uint8_t* curve = curves && !marker ? curves + 256 * p : nullptr;
    if (!BuildPlane(source.planes[p], &destination->planes[p], source.mode, curve, marker, depth, rotation, pageWidth,
                    pageHeight) &&
        firstError == ERROR_SUCCESS)
      firstError = GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
  }
  // The cause of the first plane that could not be built.
  if (firstError != ERROR_SUCCESS) SetLastError(firstError);
  return firstError == ERROR_SUCCESS;
}

}  // namespace

bool BuildHalftoneScreens(HalftoneScreenSet* destination, const HalftoneScreenSet& source, const uint8_t* curves,
                          int rotation, int32_t pageWidth, int32_t pageHeight) {
  return BuildSet(destination, source, curves, Depth::kOneBit, rotation, pageWidth, pageHeight);
}

bool BuildTwoBitScreenSet(HalftoneScreenSet* destination, const HalftoneScreenSet& source, const uint8_t* curves,
                          int rotation, int32_t pageWidth, int32_t pageHeight) {
  return BuildSet(destination, source, curves, Depth::kTwoBit, rotation, pageWidth, pageHeight);
}

void FreeHalftoneScreenSet(HalftoneScreenSet* set) {
  for (HalftoneScreen& plane : set->planes) FreePlane(&plane);
  std::memset(set, 0, sizeof *set);
}

void SetHalftoneScreenPhase(HalftoneScreenSet* set, int32_t x, int32_t y) {
  for (HalftoneScreen& plane : set->planes) {
    if (plane.width <= 0 || plane.height <= 0) continue;
    plane.phaseX = FloorMod(x, plane.width);
    plane.phaseY = FloorMod(y, plane.height);
  }
}

bool HasScreenMatrices(const HalftoneScreenSet& set) {
  for (const HalftoneScreen& plane : set.planes)
    if (plane.thresholds) return true;
  return false;
}

bool HasAllScreenMatrices(const HalftoneScreenSet& set) {
  for (const HalftoneScreen& plane : set.planes)
    if (!plane.thresholds) return false;
  return true;
}
