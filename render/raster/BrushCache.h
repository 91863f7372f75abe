// The per-PDEV cache of solid colours already realised for colour jobs: 128
// entries, most recently used first, so that a colour is translated and
// halftoned once while it stays among the 128 most recent.
//
// Every tile of an entry has the size the screens of the job gave it when it
// was made. The screens change at the first-page switch and at a reset;
// whoever changes them empties the cache (ClearBrushCache), and a lookup or
// reuse whose sizes do not match the record's never copies across sizes.
#pragma once

#include <cstdint>

struct RealizedBrush;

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
  BrushCacheEntry* order[kBrushCacheEntries];   // most recently used first; free entries after the used ones
  BrushCacheEntry entries[kBrushCacheEntries];  // allocation order
};

// A new empty cache in a zero-filled global block, or null.
BrushCache* CreateBrushCache();
// Frees the tiles of the entries in use, marks them free and sets the count
// to 0; the counters stay. Returns the cache (null is fine).
BrushCache* ClearBrushCache(BrushCache* cache);
// Frees every entry's tiles, marks all entries free and zeroes the counters.
void EmptyBrushCache(BrushCache* cache);
// Empties the cache and frees its block (null is fine).
void FreeBrushCache(BrushCache* cache);

// Counts a lookup. On the first entry in use with `key` whose tile sizes
// are `sizes` (the record's): copies each of its tiles into the record at
// the record's plane offsets (a tile that could not be allocated is
// skipped), the eight plane values and the ink flags, moves the entry to
// the front, counts a hit and returns 1. Otherwise counts a miss and
// returns 0.
int FindBrushCacheEntry(uint32_t key, BrushCache* cache, RealizedBrush* record,
                        const uint32_t sizes[kBrushTilesPerEntry]);
// Stores the record's tiles, plane values and ink flags under `key` at the
// front. Below 128 entries a free entry is taken (with a zero-filled tile
// block of each nonzero size; a block that cannot be allocated stays null)
// and 0 is returned; at 128 the least recently used entry is reused and 1
// is returned (its tile blocks kept when their sizes match, else made
// anew). -1 without a cache or record.
int InsertBrushCacheEntry(uint32_t key, BrushCache* cache, const RealizedBrush* record,
                          const uint32_t sizes[kBrushTilesPerEntry]);
