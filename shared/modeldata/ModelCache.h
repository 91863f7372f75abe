// The model-data cache files: the common cache (paper table and dither
// tables) and one cache per model (its ModelRecord), kept under the common
// application-data folder in "\Pelmark\Drv\KTRV\<base>.cah".
//
// Both driver DLLs read them through ReadCommonDataCache and
// ReadModelDataCache; only the interface DLL writes them. A cache is taken
// only when the file's size and its leading size word are both exactly the
// record's size; the content is then range-checked (ModelRecordCheck.h).
// Writers put the whole image into a temporary file and rename it over the
// cache, so a reader never sees a half-written file.
//
// Each image also carries a CRC-32, so that damage the range checks cannot
// see (a run of zeroed bytes, an opaque dither table) makes the cache be
// rebuilt: the model cache in its record's reserved version words (file
// offset 16, zero in memory), the common cache, which has no spare bytes, in
// a file of its own beside it ("<cache>.sum": u32 size 8, u32 CRC-32).
// NOTE: a reader between the writer's two renames of the common cache sees
// a mismatch and takes the cache as damaged, as with any damage.

#pragma once

#include <cstddef>
#include <cstdint>

#include "AllPaperRecord.h"
#include "CommonDataCache.h"
#include "DitherTable.h"
#include "ModelDataCache.h"
#include "platform/Win32.h"

// The data common to all models, as kept in memory.
struct CommonData {
  uint16_t InitDataFile2Ver;
  uint16_t InitDataFile3Ver;
  AllPaperTable Papers;
  DitherTable Dither[kDitherTableCount];  // by resource id - 1
};

enum class CacheStatus {
  kValid,       // sizes right and content in range
  kMissing,     // no such file, or no cache path
  kWrongSize,   // file size or leading size word differs, or a short read
  kBadContent,  // sizes right, but counts or texts out of range (the output holds the checked copy)
  kDamaged,     // sizes right, but the checksum differs (the output is not filled)
  kFailed,      // the file could not be opened, or no memory
};

// The cache file name of a data file named in the index file (for instance
// "KTRVC26D.INI" gives "...\Pelmark\Drv\KTRV\KTRVC26D.cah"): the name's last
// path component cut at its first '.'. False (and an empty `out`) for an
// empty base, a base holding characters a file name cannot hold, or a path
// longer than `cch` - 1.
bool GetCachePath(LPWSTR out, DWORD cch, LPCWSTR dataFileName);

// An open cache file and its contents in a movable block.
struct CacheFile {
  HANDLE file = INVALID_HANDLE_VALUE;
  HGLOBAL block = nullptr;
  const BYTE* bytes = nullptr;
};
// Opens `path` for reading (others may read it, and replace it by a rename)
// and reads it into a new zero-filled movable block. kValid only when the
// file is exactly `expectedSize` bytes long, all of them were read and its
// leading u32 equals `expectedSize`; otherwise nothing stays open.
CacheStatus ReadCacheFile(LPCWSTR path, DWORD expectedSize, CacheFile* out);
void CloseCacheFile(CacheFile* cache);

// The one reading and checking routine of each cache. The output is filled
// for kValid and kBadContent (then range-checked); the dither-table slots of
// a model record are zeroed; the paper table's row count is the number of
// rows up to the last one with a paper id.
CacheStatus ReadModelDataCache(LPCWSTR path, ModelRecord* out);
CacheStatus ReadCommonDataCache(LPCWSTR path, CommonData* out);

// The checksum of a model cache image (kModelDataCacheSize bytes) or a
// common cache image (kCommonDataCacheSize bytes), its own four bytes in a
// model image counted as zeros.
inline constexpr std::size_t kModelCacheChecksumOffset = 16;
uint32_t ModelCacheChecksum(const BYTE* image);
uint32_t CommonCacheChecksum(const BYTE* image);
// "<cache>.sum" for a cache path; false when it does not fit `cch`.
bool GetCacheChecksumPath(LPWSTR out, DWORD cch, LPCWSTR cachePath);

#if !KTRV_GRAPHICS_DLL
// Writes the checksum file of a common cache image beside `path`.
bool WriteCommonCacheChecksum(LPCWSTR path, const BYTE* image);
// Writes `size` bytes to `path` through a temporary file in the same folder
// and a rename. False (and no file left behind) when any step fails.
bool WriteCacheImage(LPCWSTR path, const void* bytes, DWORD size);
bool WriteCommonDataCache(LPCWSTR path, const CommonData& data);
// Refuses a record that is not loaded, so that an empty record never lands
// on disk where the graphics DLL would take it.
bool WriteModelDataCache(LPCWSTR path, const ModelRecord& record);
#endif
