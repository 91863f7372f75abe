#include "ModelCache.h"

#include <array>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>

#include "Crc32.h"
#include "DebugLine.h"
#include "ModelRecordCheck.h"

namespace {

uint32_t LoadLe32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t LoadLe16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

using ktrv::Crc32;

constexpr DWORD kChecksumFileSize = 8;
static_assert(kModelCacheChecksumOffset ==
              offsetof(ModelDataCache, Record) + offsetof(ModelRecord, Versions) + offsetof(DataFileVersions, Reserved));
#if !KTRV_GRAPHICS_DLL
void StoreLe32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void StoreLe16(BYTE* p, uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
#endif

bool IsFileNameChar(char16_t c) {
  return c >= 0x20 && std::u16string_view(u"\\/:*?\"<>|").find(c) == std::u16string_view::npos;
}

#if !KTRV_GRAPHICS_DLL
// A block for an image about to be written; freed by the destructor.
class ImageBlock {
 public:
  explicit ImageBlock(std::size_t size) : m_bytes(static_cast<BYTE*>(GlobalAlloc(GPTR, size))) {}
  ~ImageBlock() {
    if (m_bytes) GlobalFree(m_bytes);
  }
  ImageBlock(const ImageBlock&) = delete;
  ImageBlock& operator=(const ImageBlock&) = delete;
  BYTE* get() const { return m_bytes; }

 private:
  BYTE* m_bytes;
};
#endif

}  // namespace

bool GetCachePath(LPWSTR out, DWORD cch, LPCWSTR dataFileName) {
  if (cch > 0) out[0] = 0;
  std::u16string_view name = platform::View(dataFileName);
  // Only the file name counts: a value naming another folder must not move
  // the cache out of the driver's own folder.
  std::size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  name = name.substr(0, name.find(u'.'));
  if (name.empty()) return false;
  for (char16_t c : name)
    if (!IsFileNameChar(c)) return false;
  WCHAR folder[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return false;
  std::u16string path = std::u16string(folder) + u"\\Pelmark\\Drv\\KTRV\\" + std::u16string(name) + u".cah";
  if (path.size() >= cch) return false;
  platform::CopyText(out, cch, path);
  return true;
}

CacheStatus ReadCacheFile(LPCWSTR path, DWORD expectedSize, CacheFile* out) {
  *out = CacheFile{};
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return CacheStatus::kMissing;
    // The cause alone (access denied) would not say which file it was.
    ktrv::DebugLine line;
#if KTRV_GRAPHICS_DLL
    line << u"KTRV_UM";
#else
    line << u"KTRV_UI";
#endif
    line << u": the model-data cache file " << path
         << " cannot be opened (error " << static_cast<unsigned long>(error) << ")";
    line.Output();
    SetLastError(error);
    return CacheStatus::kFailed;
  }
  // The file size is checked as well as the size word: a longer file is no
  // more trustworthy than a shorter one.
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart != static_cast<LONGLONG>(expectedSize) || expectedSize < 4) {
    CloseHandle(file);
    return CacheStatus::kWrongSize;
  }
  HGLOBAL block = GlobalAlloc(GHND, expectedSize);
  BYTE* bytes = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
  if (!bytes) {
    const DWORD error = GetLastError();
    if (block) GlobalFree(block);
    CloseHandle(file);
    SetLastError(error ? error : ERROR_NOT_ENOUGH_MEMORY);
    return CacheStatus::kFailed;
  }
  DWORD read = 0;
  const BOOL readOk = ReadFile(file, bytes, expectedSize, &read, nullptr);
  if (!readOk || read != expectedSize || LoadLe32(bytes) != expectedSize) {
    // A read that failed (a disk error) is that failure, not a short file.
    const DWORD error = readOk ? 0 : GetLastError();
    GlobalUnlock(block);
    GlobalFree(block);
    CloseHandle(file);
    if (!readOk) {
      SetLastError(error);
      return CacheStatus::kFailed;
    }
    return CacheStatus::kWrongSize;
  }
  out->file = file;
  out->block = block;
  out->bytes = bytes;
  return CacheStatus::kValid;
}

void CloseCacheFile(CacheFile* cache) {
  if (cache->block) {
    GlobalUnlock(cache->block);
    GlobalFree(cache->block);
  }
  if (cache->file != INVALID_HANDLE_VALUE) CloseHandle(cache->file);
  *cache = CacheFile{};
}

uint32_t ModelCacheChecksum(const BYTE* image) {
  static const BYTE zeros[4] = {};
  uint32_t crc = Crc32(0xFFFFFFFFu, image, kModelCacheChecksumOffset);
  crc = Crc32(crc, zeros, 4);
  return ~Crc32(crc, image + kModelCacheChecksumOffset + 4, kModelDataCacheSize - kModelCacheChecksumOffset - 4);
}

uint32_t CommonCacheChecksum(const BYTE* image) { return ~Crc32(0xFFFFFFFFu, image, kCommonDataCacheSize); }

bool GetCacheChecksumPath(LPWSTR out, DWORD cch, LPCWSTR cachePath) {
  // Built in place: nothing here may allocate (a reader holds its cache's
  // memory while it asks).
  static constexpr char16_t kSuffix[] = u".sum";
  std::size_t n = 0;
  while (cachePath[n]) ++n;
  if (n + std::size(kSuffix) > cch) return false;
  std::memcpy(out, cachePath, n * sizeof(WCHAR));
  std::memcpy(out + n, kSuffix, sizeof kSuffix);
  return true;
}

CacheStatus ReadModelDataCache(LPCWSTR path, ModelRecord* out) {
  CacheFile cache;
  CacheStatus status = ReadCacheFile(path, kModelDataCacheSize, &cache);
  if (status != CacheStatus::kValid) return status;
  if (ModelCacheChecksum(cache.bytes) != LoadLe32(cache.bytes + kModelCacheChecksumOffset)) {
    CloseCacheFile(&cache);
    return CacheStatus::kDamaged;
  }
  std::memcpy(out, cache.bytes + offsetof(ModelDataCache, Record), sizeof(ModelRecord));
  CloseCacheFile(&cache);
  std::memset(out->Versions.Reserved, 0, sizeof out->Versions.Reserved);  // the file's checksum
  return SanitizeModelRecord(out) ? CacheStatus::kValid : CacheStatus::kBadContent;
}

CacheStatus ReadCommonDataCache(LPCWSTR path, CommonData* out) {
  CacheFile cache;
  CacheStatus status = ReadCacheFile(path, kCommonDataCacheSize, &cache);
  if (status != CacheStatus::kValid) return status;
  WCHAR sumPath[MAX_PATH];
  CacheFile sum;
  const CacheStatus sumStatus = GetCacheChecksumPath(sumPath, MAX_PATH, path)
                                    ? ReadCacheFile(sumPath, kChecksumFileSize, &sum)
                                    : CacheStatus::kMissing;
  const bool sound = sumStatus == CacheStatus::kValid && LoadLe32(sum.bytes + 4) == CommonCacheChecksum(cache.bytes);
  CloseCacheFile(&sum);
  if (!sound) {
    // A checksum that could not be read for want of memory or access is that
    // failure, not damage.
    const DWORD error = GetLastError();
    CloseCacheFile(&cache);
    SetLastError(error);
    return sumStatus == CacheStatus::kFailed ? CacheStatus::kFailed : CacheStatus::kDamaged;
  }
  const BYTE* b = cache.bytes;
  out->InitDataFile2Ver = LoadLe16(b + offsetof(CommonDataCache, InitDataFile2Ver));
  out->InitDataFile3Ver = LoadLe16(b + offsetof(CommonDataCache, InitDataFile3Ver));
  std::memcpy(out->Papers.Rows, b + offsetof(CommonDataCache, Papers), sizeof out->Papers.Rows);
  for (int slot = 0; slot < kDitherTableCount; ++slot)
    std::memcpy(&out->Dither[kCommonCacheDitherOrder[slot] - 1],
                b + offsetof(CommonDataCache, Dither) + sizeof(DitherTable) * static_cast<std::size_t>(slot),
                sizeof(DitherTable));
  CloseCacheFile(&cache);
  // The row count is not stored: the rows in use end with the last paper id.
  int rows = kAllPaperRows;
  while (rows > 0 && out->Papers.Rows[rows - 1].PaperId == 0) --rows;
  out->Papers.RowCount = rows;
  // Every row in use names a paper: a model's list may point at any of them.
  for (int i = 0; i < rows; ++i)
    if (out->Papers.Rows[i].PaperId <= 0) return CacheStatus::kBadContent;
  return SanitizeAllPaperRows(out->Papers.Rows, kAllPaperRows) ? CacheStatus::kValid : CacheStatus::kBadContent;
}

#if !KTRV_GRAPHICS_DLL
namespace {

// Whether the process of that id still runs; an answer the platform cannot
// give counts as running, so that nothing of a live writer is removed.
bool ProcessRunning(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

// The temporary files of writers that died during a rebuild of the cache
// ("<cache>.<pid>-<tid>.tmp" beside it, never renamed into place) are
// removed at the next rebuild. A file of a process that still runs (a
// writer at work, another thread of this process) stays.
void RemoveDeadWritersFiles(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string_view::npos) return;
  const std::u16string folder(path.substr(0, slash + 1));
  const std::u16string prefix = std::u16string(path.substr(slash + 1)) + u".";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((std::u16string(path) + u".*.tmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  const DWORD self = GetCurrentProcessId();
  do {
    const std::u16string_view name(data.cFileName);
    if (name.size() <= prefix.size()) continue;
    // The writer's process id follows the cache's own name.
    uint64_t pid = 0;
    std::size_t at = prefix.size(), digits = 0;
    for (; at < name.size() && name[at] >= u'0' && name[at] <= u'9' && digits < 10; ++at, ++digits)
      pid = pid * 10 + static_cast<uint64_t>(name[at] - u'0');
    if (digits == 0 || at >= name.size() || name[at] != u'-' || pid > 0xFFFFFFFFu) continue;
    const auto writer = static_cast<DWORD>(pid);
    if (writer == self || ProcessRunning(writer)) continue;
    DeleteFileW((folder + std::u16string(name)).c_str());
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

bool WriteCacheImage(LPCWSTR path, const void* bytes, DWORD size) {
  std::u16string temp(platform::View(path));
  if (temp.empty()) return false;
  RemoveDeadWritersFiles(temp);
  temp += platform::FormatW(u".%u-%u.tmp", GetCurrentProcessId(), GetCurrentThreadId());
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
  ok = CloseHandle(file) && ok;
  ok = ok && MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

bool WriteCommonDataCache(LPCWSTR path, const CommonData& data) {
  ImageBlock image(kCommonDataCacheSize);
  BYTE* b = image.get();
  if (!b) return false;
  StoreLe32(b, kCommonDataCacheSize);
  StoreLe16(b + offsetof(CommonDataCache, InitDataFile2Ver), data.InitDataFile2Ver);
  StoreLe16(b + offsetof(CommonDataCache, InitDataFile3Ver), data.InitDataFile3Ver);
  std::memcpy(b + offsetof(CommonDataCache, Papers), data.Papers.Rows, sizeof data.Papers.Rows);
  for (int slot = 0; slot < kDitherTableCount; ++slot)
    std::memcpy(b + offsetof(CommonDataCache, Dither) + sizeof(DitherTable) * static_cast<std::size_t>(slot),
                &data.Dither[kCommonCacheDitherOrder[slot] - 1], sizeof(DitherTable));
  return WriteCacheImage(path, b, kCommonDataCacheSize) && WriteCommonCacheChecksum(path, b);
}

bool WriteCommonCacheChecksum(LPCWSTR path, const BYTE* image) {
  WCHAR sumPath[MAX_PATH];
  if (!GetCacheChecksumPath(sumPath, MAX_PATH, path)) return false;
  BYTE sum[kChecksumFileSize];
  StoreLe32(sum, kChecksumFileSize);
  StoreLe32(sum + 4, CommonCacheChecksum(image));
  return WriteCacheImage(sumPath, sum, kChecksumFileSize);
}

bool WriteModelDataCache(LPCWSTR path, const ModelRecord& record) {
  if (record.Loaded != 1) return false;
  ImageBlock image(kModelDataCacheSize);
  BYTE* b = image.get();
  if (!b) return false;
  StoreLe32(b, kModelDataCacheSize);
  std::memcpy(b + offsetof(ModelDataCache, Record), &record, sizeof record);
  StoreLe32(b + kModelCacheChecksumOffset, ModelCacheChecksum(b));
  return WriteCacheImage(path, b, kModelDataCacheSize);
}
#endif
