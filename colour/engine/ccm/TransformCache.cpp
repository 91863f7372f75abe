#include "TransformCache.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "CcmTransform.h"
#include "EngineErrors.h"
#include "EngineState.h"
#include "TransformBlock.h"
#include "TransformStageEvaluation.h"
#include "Crc32.h"
#include "platform/WinFile.h"

namespace ktrv::colourengine {

namespace {

constexpr uint32_t kLeadBytes = kCacheHeaderBytes + 4;  // the header and the block's size word
// No transform the engine makes comes near this; a bigger size word is damage.
constexpr uint64_t kMaxCachedBlockBytes = uint64_t(64) << 20;
constexpr uint32_t kVersionOffset = kCacheParamsBytes + kCacheAdjustBytes;
constexpr uint32_t kPrecomputeOffset = kVersionOffset + kCacheVersionBytes;
static_assert(kPrecomputeOffset + 4 == kCacheHeaderBytes);
static_assert(sizeof(CcmTransformParams) == kCacheParamsBytes && sizeof(ToneAdjust) == kCacheAdjustBytes);
static_assert(sizeof(kCacheVersion) <= kCacheVersionBytes);

constexpr uint32_t kRgb = 0x52474220, kLab = 0x4C616220;
static_assert(kCacheChecksumOffset == kVersionOffset + sizeof(kCacheVersion) &&
              kCacheChecksumOffset + 4 == kPrecomputeOffset);

uint32_t StoredChecksum(const uint8_t* lead) {
  uint32_t stored;
  std::memcpy(&stored, lead + kCacheChecksumOffset, 4);
  return stored;
}

// Whether the 316 leading bytes of a file of `fileSize` bytes hit the
// request whose header is `expected`; the block's size in *totalSize.
bool LeadHits(const uint8_t* lead, uint64_t fileSize, const CacheFileHeader& expected, uint32_t* totalSize) {
  std::memcpy(totalSize, lead + kCacheHeaderBytes, 4);
  if (*totalSize > kMaxCachedBlockBytes || fileSize != uint64_t(*totalSize) + kCacheHeaderBytes) return false;
  if (std::memcmp(lead, expected.bytes, kVersionOffset) != 0) return false;
  // The version text up to its NUL; what follows the NUL is not compared.
  const uint8_t* version = lead + kVersionOffset;
  const void* end = std::memchr(version, 0, kCacheVersionBytes);
  if (end == nullptr || size_t(static_cast<const uint8_t*>(end) - version) != sizeof(kCacheVersion) - 1 ||
      std::memcmp(version, kCacheVersion, sizeof(kCacheVersion) - 1) != 0) {
    return false;
  }
  return std::memcmp(lead + kPrecomputeOffset, expected.bytes + kPrecomputeOffset, 4) == 0;
}

// Makes a hit block ready: re-based for its address, consumer area zero.
void SettleBlock(void* block) {
  RebaseTransformBlock(block);
  std::memset(static_cast<uint8_t*>(block) + TRANSFORM_CONSUMER_AREA_OFFSET, 0, TRANSFORM_CONSUMER_AREA_BYTES);
}

// A new handle holding `bytes` of `image`, or null.
HGLOBAL CopyIntoHandle(const void* image, uint32_t bytes) {
  HGLOBAL handle = GlobalAlloc(GMEM_FIXED, bytes);
  void* block = handle != nullptr ? GlobalLock(handle) : nullptr;
  if (block == nullptr) {
    if (handle != nullptr) GlobalFree(handle);
    return nullptr;
  }
  std::memcpy(block, image, bytes);
  GlobalUnlock(handle);
  return handle;
}

// Reads the file at `path` when it hits the request; null on a miss, and
// then `*failed` tells a call that failed (no memory, a read error) from a
// file that is not there or does not hit.
HGLOBAL ReadCacheFile(const WCHAR* path, const CcmTransformParams& params, const CacheFileHeader& expected,
                      int32_t precompute, bool* failed) {
  *failed = false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A cache that is not there or not a file (a folder, a FIFO) is built
    // again in its place; one that could not be opened for want of memory
    // stays as it is.
    const DWORD error = GetLastError();
    *failed = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
    return nullptr;
  }
  HGLOBAL handle = nullptr;
  LARGE_INTEGER size{};
  uint8_t lead[kLeadBytes];
  DWORD got = 0;
  uint32_t totalSize = 0;
  const bool leadRead = GetFileSizeEx(file, &size) && ReadFile(file, lead, kLeadBytes, &got, nullptr);
  *failed = !leadRead;
  bool positioned = false;
  if (leadRead && size.QuadPart >= 0 && got == kLeadBytes &&
      LeadHits(lead, uint64_t(size.QuadPart), expected, &totalSize)) {
    positioned = SetFilePointer(file, LONG(kCacheHeaderBytes), nullptr, FILE_BEGIN) == kCacheHeaderBytes;
    *failed = !positioned;
  }
  if (positioned) {
    handle = GlobalAlloc(GMEM_FIXED, totalSize);
    void* block = handle != nullptr ? GlobalLock(handle) : nullptr;
    const bool read = block != nullptr && ReadFile(file, block, totalSize, &got, nullptr);
    *failed = !read;
    bool ok = read && got == totalSize && CacheBlockChecksum(block, totalSize) == StoredChecksum(lead) &&
              CachedBlockFitsRequest(block, totalSize, params, precompute);
    if (ok) SettleBlock(block);
    if (block != nullptr) GlobalUnlock(handle);
    if (!ok && handle != nullptr) {
      GlobalFree(handle);
      handle = nullptr;
    }
  }
  CloseHandle(file);
  return handle;
}

bool WriteAll(HANDLE file, const void* data, uint32_t bytes) {
  DWORD written = 0;
  return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

bool WriterRunning(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

// The temporary files of writers that died before renaming theirs
// ("<cache>.<pid>-<serial>.tmp" beside it) go at the next write; those of a
// process that still runs (this one included) stay.
void RemoveDeadWritersFiles(const WCHAR* path, size_t length) {
  static constexpr char16_t kPattern[] = u".*.tmp";
  constexpr size_t kPatternLength = sizeof kPattern / sizeof kPattern[0] - 1;
  size_t slash = length;
  while (slash > 0 && path[slash - 1] != u'\\') --slash;
  if (slash == 0 || length + kPatternLength >= kEnginePathChars) return;
  WCHAR pattern[kEnginePathChars];
  std::memcpy(pattern, path, length * sizeof(WCHAR));
  std::memcpy(pattern + length, kPattern, (kPatternLength + 1) * sizeof(WCHAR));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return;
  const DWORD self = GetCurrentProcessId();
  const size_t nameStart = length - slash;  // the cache's own name, then ".<pid>-"
  do {
    const WCHAR* name = data.cFileName;
    size_t at = nameStart + 1, digits = 0;
    uint64_t pid = 0;
    for (; name[at] >= u'0' && name[at] <= u'9' && digits < 10; ++at, ++digits) pid = pid * 10 + (name[at] - u'0');
    if (digits == 0 || name[at] != u'-' || pid > 0xFFFFFFFFu) continue;
    if (DWORD(pid) == self || WriterRunning(DWORD(pid))) continue;
    WCHAR victim[kEnginePathChars];
    size_t nameLength = 0;
    while (name[nameLength] != 0) ++nameLength;
    if (slash + nameLength >= kEnginePathChars) continue;
    std::memcpy(victim, path, slash * sizeof(WCHAR));
    std::memcpy(victim + slash, name, (nameLength + 1) * sizeof(WCHAR));
    DeleteFileW(victim);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// Replaces the file at `path` with the header and the block: written to a
// new file beside it and renamed over it. Failures leave the old file (a
// miss anyway) and are not reported, as the transform itself is good.
void WriteCacheFile(const WCHAR* path, const CacheFileHeader& header, HGLOBAL transform) {
  static std::atomic<unsigned> s_serial{0};
  WCHAR temporary[kEnginePathChars];
  char suffix[40];
  const int suffixLength =
      std::snprintf(suffix, sizeof suffix, ".%lu-%x.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                    s_serial.fetch_add(1));
  size_t length = 0;
  while (path[length] != 0) ++length;
  if (suffixLength <= 0 || length + size_t(suffixLength) >= kEnginePathChars) return;
  RemoveDeadWritersFiles(path, length);
  std::memcpy(temporary, path, length * sizeof(WCHAR));
  for (int i = 0; i <= suffixLength; ++i) temporary[length + size_t(i)] = WCHAR(suffix[i]);

  void* block = GlobalLock(transform);
  if (block == nullptr) return;
  const uint32_t totalSize = LoadBlockU32(block, 0);
  CacheFileHeader stamped = header;
  StampCacheChecksum(&stamped, block, totalSize);
  HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE;
  ok = ok && WriteAll(file, stamped.bytes, kCacheHeaderBytes) && WriteAll(file, block, totalSize);
  ok = ok && FlushFileBuffers(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  GlobalUnlock(transform);
  if (file == INVALID_HANDLE_VALUE) return;
  if (!ok || !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) DeleteFileW(temporary);
}

}  // namespace

void MakeCacheFileHeader(const CcmTransformParams& params, const ToneAdjust* adjust, int32_t precompute,
                         CacheFileHeader* header) {
  std::memset(header->bytes, 0, sizeof header->bytes);
  std::memcpy(header->bytes, &params, kCacheParamsBytes);
  if (adjust != nullptr) std::memcpy(header->bytes + kCacheParamsBytes, adjust, kCacheAdjustBytes);
  std::memcpy(header->bytes + kVersionOffset, kCacheVersion, sizeof kCacheVersion);
  std::memcpy(header->bytes + kPrecomputeOffset, &precompute, 4);
}

uint32_t CacheBlockChecksum(const void* block, uint32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  uint32_t crc = 0xFFFFFFFFu;
  if (size <= TRANSFORM_CONSUMER_AREA_OFFSET) return ~Crc32(crc, bytes, size);
  crc = Crc32(crc, bytes, TRANSFORM_CONSUMER_AREA_OFFSET);
  const uint32_t area = std::min<uint32_t>(TRANSFORM_CONSUMER_AREA_BYTES, size - TRANSFORM_CONSUMER_AREA_OFFSET);
  static const uint8_t zeros[TRANSFORM_CONSUMER_AREA_BYTES] = {};
  crc = Crc32(crc, zeros, area);
  const uint32_t after = TRANSFORM_CONSUMER_AREA_OFFSET + area;
  return ~Crc32(crc, bytes + after, size - after);
}

void StampCacheChecksum(CacheFileHeader* header, const void* block, uint32_t size) {
  const uint32_t crc = CacheBlockChecksum(block, size);
  std::memcpy(header->bytes + kCacheChecksumOffset, &crc, 4);
}

bool CachedBlockFitsRequest(const void* block, uint64_t size, const CcmTransformParams& params, int32_t precompute) {
  transform::TransformView view;
  // MakeTransformView checks the whole layout and the vertex offsets; it
  // needs a writable block only to hand out writable cache pointers.
  if (!transform::MakeTransformView(const_cast<void*>(block), size, &view)) return false;
  if (LoadBlockU32(block, 0) != size) return false;
  const uint32_t cache = precompute != 0 ? 60 : 0;
  if (params.enable == 0) {
    return view.stageCount == 1 && view.stages[0].lut == nullptr && view.stages[0].cornerCacheBytes == 0;
  }
  if (view.stageCount != 2) return false;
  const transform::StageView& first = view.stages[0];
  const transform::StageView& last = view.stages[1];
  const uint32_t inks = params.inkSet == 3 ? 3 : 4;
  return first.lut != nullptr && first.bytesPerEntry == 2 && first.inputs == 3 && first.outputs == 3 &&
         first.grid == 17 && first.inputSpace == kRgb && first.outputSpace == kLab &&
         first.cornerCacheBytes == cache && last.lut != nullptr && last.bytesPerEntry == 1 && last.inputs == 3 &&
         last.outputs == inks && last.grid == 17 && last.inputSpace == kLab && last.cornerCacheBytes == cache;
}

HGLOBAL TransformFromCacheImage(const void* image, uint64_t size, const CcmTransformParams& params,
                                const ToneAdjust* adjust, int32_t precompute) {
  if (image == nullptr || size < kLeadBytes) return nullptr;
  CacheFileHeader expected;
  MakeCacheFileHeader(params, adjust, precompute, &expected);
  uint32_t totalSize = 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(image);
  if (!LeadHits(bytes, size, expected, &totalSize)) return nullptr;
  if (CacheBlockChecksum(bytes + kCacheHeaderBytes, totalSize) != StoredChecksum(bytes)) return nullptr;
  HGLOBAL handle = CopyIntoHandle(bytes + kCacheHeaderBytes, totalSize);
  if (handle == nullptr) return nullptr;
  void* block = GlobalLock(handle);
  const bool ok = CachedBlockFitsRequest(block, totalSize, params, precompute);
  if (ok) SettleBlock(block);
  GlobalUnlock(handle);
  if (!ok) {
    GlobalFree(handle);
    return nullptr;
  }
  return handle;
}

HGLOBAL BuildCachedCcmTransform(CcmTransformParams* params, const ToneAdjust* adjust, int precompute,
                                const char* cachePath) {
  if (params == nullptr) {
    SignalEngineError(EngineError::kInvalidArgument, "no transform request");
    return nullptr;
  }
  // The request as it is now: the build below turns the caller's parameter
  // block to native order.
  CacheFileHeader header;
  MakeCacheFileHeader(*params, adjust, precompute, &header);
  WCHAR path[kEnginePathChars];
  const bool havePath = cachePath != nullptr && WidePathOf(cachePath, path);
  if (cachePath != nullptr && !havePath) SignalEngineError(EngineError::kInvalidArgument, "cache file name");
  bool readFailed = false;
  if (havePath) {
    HGLOBAL hit = ReadCacheFile(path, *params, header, precompute, &readFailed);
    if (hit != nullptr) return hit;
  }
  HGLOBAL built = BuildCcmTransform(params, adjust, precompute);
  // A file that could not be read is no miss: the job goes on with the
  // transform built, and the file stays as it is.
  if (built != nullptr && havePath && !readFailed) WriteCacheFile(path, header, built);
  return built;
}

}  // namespace ktrv::colourengine
