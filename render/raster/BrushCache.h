// The per-PDEV cache of solid colours already realised for colour jobs: 128
// entries, most recently used first. Only its life cycle lives here (made
// empty with the PDEV, emptied at a reset, freed with the PDEV); entries are
// filled by the brush realisation.
#pragma once

#include <cstdint>

inline constexpr int kBrushCacheEntries = 128;
inline constexpr int kBrushTilesPerEntry = 8;  // C, M, Y, K of two tile sets
inline constexpr uint32_t kBrushCacheFreeKey = 0xFFFFFFFFu;

struct BrushCacheEntry {
  uint32_t colorKey;                         // kBrushCacheFreeKey while free
  uint8_t* tiles[kBrushTilesPerEntry];       // each a global block owned by the entry, or null
  uint8_t planeValues[kBrushTilesPerEntry];  // output level per plane
  uint32_t tileSizes[kBrushTilesPerEntry];
  uint32_t inkFlags;
};

struct BrushCache {
  int32_t count;  // entries in use, 0..128
  int32_t hits;
  int32_t misses;
  int32_t lookups;
  BrushCacheEntry* order[kBrushCacheEntries];   // most recently used first
  BrushCacheEntry entries[kBrushCacheEntries];  // allocation order
};

// A new empty cache in a zero-filled global block, or null.
BrushCache* CreateBrushCache();
// Frees every entry's tiles and marks all entries free.
void EmptyBrushCache(BrushCache* cache);
// Empties the cache and frees its block (null is fine).
void FreeBrushCache(BrushCache* cache);
