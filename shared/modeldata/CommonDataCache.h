// The cache of the data common to all models (<InitDataFile1 base>.cah):
// the 64 paper rows and the 18 dither tables, 34,896 bytes. The paper-table
// row count is not stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AllPaperRecord.h"
#include "DitherTable.h"

struct CommonDataCache {
  uint32_t TotalSize;        // 34,896
  uint16_t InitDataFile2Ver;  // [VERSION] Ver of the paper list file
  uint16_t InitDataFile3Ver;  // [VERSION] Ver of the user-paper and watermark file
  AllPaperRecord Papers[kAllPaperRows];
  DitherTable Dither[kDitherTableCount];  // in kCommonCacheDitherOrder
};
static_assert(sizeof(CommonDataCache) == 34896);
static_assert(offsetof(CommonDataCache, InitDataFile2Ver) == 4);
static_assert(offsetof(CommonDataCache, InitDataFile3Ver) == 6);
static_assert(offsetof(CommonDataCache, Papers) == 8);
static_assert(offsetof(CommonDataCache, Dither) == 11784);
inline constexpr uint32_t kCommonDataCacheSize = sizeof(CommonDataCache);

// Resource id of the dither table in each slot of the cache.
inline constexpr int kCommonCacheDitherOrder[kDitherTableCount] = {1, 2,  3,  4,  7,  5,  8,  6,  9,
                                                                   10, 11, 12, 13, 16, 14, 17, 15, 18};
