#include "HalftoneScreens.h"

#include <cstring>

#include "platform/Win32.h"

bool HasScreenMatrices(const HalftoneScreenSet& set) {
  for (const HalftoneScreen& plane : set.planes)
    if (plane.thresholds) return true;
  return false;
}

void FreeScreenSet(HalftoneScreenSet* set) {
  for (HalftoneScreen& plane : set->planes) {
    if (plane.thresholds) GlobalFree(plane.thresholds);
    if (plane.levels) GlobalFree(plane.levels);
  }
  std::memset(set, 0, sizeof *set);
}
