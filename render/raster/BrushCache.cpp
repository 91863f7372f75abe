/*
 * Keeps realised solid-brush records in a fixed array of 128 entries reached through an order
 * array of pointers, so recency changes by moving pointers, never entries. order[0..count-1] are
 * the entries in use, most recent first; the rest are free and hold no tiles. FindBrushCacheEntry
 * copies a matching entry back into a record, and InsertBrushCacheEntry stores a record, evicting
 * order[127] when full. Both bring the entry to the front with MoveToFront.
 */
#include "BrushCache.h"

#include <cstring>

#include "RealizeBrush.h"
#include "platform/Win32.h"

namespace {

// Leaves the entry free with its pointers nulled, so calling it a second time releases nothing
// twice.
void FreeEntryTiles(BrushCacheEntry& entry) {
  for (int t = 0; t < kBrushTilesPerEntry; ++t) {
    if (entry.tiles[t]) GlobalFree(entry.tiles[t]);
    entry.tiles[t] = nullptr;
    entry.tileSizes[t] = 0;
    entry.planeValues[t] = 0;
  }
  entry.colorKey = kBrushCacheFreeKey;
  entry.inkFlags = 0;
}

bool SizesMatch(const BrushCacheEntry& entry, const uint32_t sizes[kBrushTilesPerEntry]) {
  for (int t = 0; t < kBrushTilesPerEntry; ++t)
    if (entry.tileSizes[t] != sizes[t]) return false;
  return true;
}

// Moves order[index] to the front, keeping the others in their order.
void MoveToFront(BrushCache* cache, int index) {
  BrushCacheEntry* entry = cache->order[index];
  // Example: order [A,B,C,D] with index 2 becomes [C,A,B,D]; entries after index keep their
  // places.
  for (int i = index; i > 0; --i) cache->order[i] = cache->order[i - 1];
  cache->order[0] = entry;
}

}  // namespace

BrushCache* CreateBrushCache() {
  auto* cache = static_cast<BrushCache*>(GlobalAlloc(GPTR, sizeof(BrushCache)));
  // GPTR zero-fills the block, so EmptyBrushCache finds only null tiles and just marks keys free
  // and sets order to the identity.
  if (cache) EmptyBrushCache(cache);
  return cache;
}

BrushCache* ClearBrushCache(BrushCache* cache) {
  if (!cache) return nullptr;
  // Only the first count entries of order can hold tiles; the free ones after them were already
  // released.
  for (int i = 0; i < cache->count && i < kBrushCacheEntries; ++i) FreeEntryTiles(*cache->order[i]);
  cache->count = 0;
  return cache;
}

void EmptyBrushCache(BrushCache* cache) {
  if (!cache) return;
  for (int i = 0; i < kBrushCacheEntries; ++i) {
    FreeEntryTiles(cache->entries[i]);
    cache->order[i] = &cache->entries[i];
  }
  cache->count = cache->hits = cache->misses = cache->lookups = 0;
}

void FreeBrushCache(BrushCache* cache) {
  if (!cache) return;
  EmptyBrushCache(cache);
  GlobalFree(cache);
}

int FindBrushCacheEntry(uint32_t key, BrushCache* cache, RealizedBrush* record,
                        const uint32_t sizes[kBrushTilesPerEntry]) {
  if (!cache || !record || !sizes) return 0;
  ++cache->lookups;
  // The search runs over the entries in use, most recent first, so among entries sharing a key the
  // newest wins. Sizes must match as well, so a record made under other screens never takes tiles
  // of a different length.
  for (int i = 0; i < cache->count; ++i) {
    BrushCacheEntry& entry = *cache->order[i];
    if (entry.colorKey != key || !SizesMatch(entry, sizes)) continue;
    for (int t = 0; t < kBrushTilesPerEntry; ++t)
      if (entry.tiles[t] && entry.tileSizes[t]) std::memcpy(RealizedTile(record, t), entry.tiles[t], entry.tileSizes[t]);
    std::memcpy(record->planeValues, entry.planeValues, sizeof record->planeValues);
    record->inkFlags = entry.inkFlags;
    ++cache->hits;
    MoveToFront(cache, i);
    return 1;
  }
  ++cache->misses;
  return 0;
}

int InsertBrushCacheEntry(uint32_t key, BrushCache* cache, const RealizedBrush* record,
                          const uint32_t sizes[kBrushTilesPerEntry]) {
  if (!cache || !record || !sizes) return -1;
  int result = 0;
  int index = 0;
  if (cache->count < kBrushCacheEntries) {
    // Below capacity, order[count] is a free entry, because free entries sit after the used ones;
    // MoveToFront then makes it the newest.
    index = cache->count++;
    BrushCacheEntry& entry = *cache->order[index];
    FreeEntryTiles(entry);
    for (int t = 0; t < kBrushTilesPerEntry; ++t) {
      entry.tileSizes[t] = sizes[t];
      if (sizes[t]) entry.tiles[t] = static_cast<uint8_t*>(GlobalAlloc(GPTR, sizes[t]));
    }
  } else {
    // Full: order[127] is the least recently used entry and is overwritten.
    index = kBrushCacheEntries - 1;
    result = 1;
    BrushCacheEntry& entry = *cache->order[index];
    // The screens fix the sizes while the cache holds entries; should they
    // differ all the same, the blocks are made anew rather than overrun.
    if (!SizesMatch(entry, sizes)) {
      FreeEntryTiles(entry);
      for (int t = 0; t < kBrushTilesPerEntry; ++t) {
        entry.tileSizes[t] = sizes[t];
        if (sizes[t]) entry.tiles[t] = static_cast<uint8_t*>(GlobalAlloc(GPTR, sizes[t]));
      }
    }
  }
  MoveToFront(cache, index);
  BrushCacheEntry& entry = *cache->order[0];
  // No search for an entry already holding this key is made, so inserting a key again leaves the
  // older copy further back, where Find no longer reaches it first.
  entry.colorKey = key;
  std::memcpy(entry.planeValues, record->planeValues, sizeof entry.planeValues);
  auto* base = reinterpret_cast<const BYTE*>(record);
  for (int t = 0; t < kBrushTilesPerEntry; ++t)
    if (entry.tiles[t] && entry.tileSizes[t]) std::memcpy(entry.tiles[t], base + record->planeOffsets[t], entry.tileSizes[t]);
  entry.inkFlags = record->inkFlags;
  return result;
}
