// The dither tables common to all models: 18 opaque 1,284-byte blocks,
// resource type 263 with ids 1..18 in the dither-table module (InitDataFile1).
// The settings model only loads, caches and copies them.
#pragma once

#include <cstdint>

inline constexpr int kDitherTableCount = 18;
inline constexpr unsigned kDitherTableBytes = 1284;
inline constexpr unsigned kDitherResourceType = 263;

struct DitherTable {
  uint8_t Bytes[kDitherTableBytes];
};
static_assert(sizeof(DitherTable) == 1284 && alignof(DitherTable) == 1);

// Mesh numbers 1..9 select the table of that resource id, any other mesh
// number table 6; line numbers 10..18 select that table, any other table 15.
inline int DitherResourceIdFor(bool line, int number) {
  if (line) return number >= 10 && number <= 18 ? number : 15;
  return number >= 1 && number <= 9 ? number : 6;
}
