#include "BrushCache.h"

#include "platform/Win32.h"

BrushCache* CreateBrushCache() {
  auto* cache = static_cast<BrushCache*>(GlobalAlloc(GPTR, sizeof(BrushCache)));
  if (cache) EmptyBrushCache(cache);
  return cache;
}

void EmptyBrushCache(BrushCache* cache) {
  if (!cache) return;
  for (int i = 0; i < kBrushCacheEntries; ++i) {
    BrushCacheEntry& entry = cache->entries[i];
    for (int t = 0; t < kBrushTilesPerEntry; ++t) {
      if (entry.tiles[t]) GlobalFree(entry.tiles[t]);
      entry.tiles[t] = nullptr;
      entry.tileSizes[t] = 0;
      entry.planeValues[t] = 0;
    }
    entry.colorKey = kBrushCacheFreeKey;
    entry.inkFlags = 0;
    cache->order[i] = &entry;
  }
  cache->count = cache->hits = cache->misses = cache->lookups = 0;
}

void FreeBrushCache(BrushCache* cache) {
  if (!cache) return;
  EmptyBrushCache(cache);
  GlobalFree(cache);
}
