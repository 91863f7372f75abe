// The per-model cache file (<DefaultFile base>.cah): a size word and the
// ModelRecord image, 18,348 bytes. Both driver DLLs read it; only the
// interface DLL writes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ModelRecord.h"

struct ModelDataCache {
  uint32_t TotalSize;  // 18,348
  ModelRecord Record;
};
static_assert(sizeof(ModelDataCache) == 18348);
static_assert(offsetof(ModelDataCache, Record) == 4);
inline constexpr uint32_t kModelDataCacheSize = sizeof(ModelDataCache);
