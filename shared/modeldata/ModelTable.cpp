#include "ModelTable.h"

#include <cstring>
#include <memory>
#include <optional>

#include "DataFileCheck.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "ModelCache.h"
#include "ModelDataReaders.h"
#include "ModelRecordCheck.h"
#include "UserDataImport.h"

namespace {

ModelTableHeader g_header;
// Pointers to the records, each a fixed block of its own; only this array
// moves when the table grows.
ModelRecord** g_records = nullptr;
int g_capacity = 0;
CommonData g_common;

#if !KTRV_GRAPHICS_DLL
// The version of InitDataFile3 whose shipped user data this process found
// all in the settings INI; under DriverLock.
bool g_userDataDone = false;
uint16_t g_userDataVersion = 0;
#endif

// Images are built here, under DriverLock, and copied into place whole.
CommonData g_commonScratch;
ModelRecord g_recordScratch;

constexpr const char16_t* kCommonSection = u"Common";

struct DataFilePath {
  WCHAR path[MAX_PATH];
  bool present;
};

#if !KTRV_GRAPHICS_DLL
// Whether something other than a file stands at `path` (a folder, a FIFO).
bool NoFileAt(LPCWSTR path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}
#endif

// A data file named in the index file; `error` (when given and still 0)
// takes the error of an index-file read that failed.
DataFilePath IndexFilePath(LPCWSTR section, LPCWSTR key, DWORD* error = nullptr) {
  DataFilePath f{};
  SetLastError(ERROR_SUCCESS);
  f.present = ReadDatFileValue(section, key, f.path, MAX_PATH, TRUE) > 0;
  if (!f.present) {
    f.path[0] = 0;
    WCHAR index[MAX_PATH];
    if (error && !*error && GetIndexFilePath(index, MAX_PATH)) *error = ProfileReadError(index);
  }
  return f;
}

// [VERSION] Ver of a data file, 0 for a file or key missing; `error` (when
// given and still 0) takes the error of a read that failed.
uint16_t FileVersion(const DataFilePath& f, DWORD* error = nullptr) {
  if (!f.present) return 0;
  const auto version = static_cast<uint16_t>(GetPrivateProfileIntW(u"VERSION", u"Ver", 0, f.path));
  if (error && !*error) *error = ProfileReadError(f.path);
  return version;
}

bool CacheName(LPCWSTR section, LPCWSTR key, LPWSTR out) {
  WCHAR value[MAX_PATH];
  return ReadDatFileValue(section, key, value, MAX_PATH, FALSE) > 0 && GetCachePath(out, MAX_PATH, value);
}

#if !KTRV_GRAPHICS_DLL
bool SameVersions(const DataFileVersions& a, const DataFileVersions& b) {
  return a.InitDataFile2Ver == b.InitDataFile2Ver && a.InitDataFile3Ver == b.InitDataFile3Ver &&
         a.DefaultFileVer == b.DefaultFileVer && a.CustomFileVer == b.CustomFileVer;
}
#endif

// A new zero-filled record, or null with the table unchanged.
ModelRecord* AppendRecord() {
  if (g_header.RecordCount == INT16_MAX) return nullptr;
  if (g_header.RecordCount == g_capacity) {
    int capacity = g_capacity ? g_capacity * 2 : 4;
    auto** grown = static_cast<ModelRecord**>(GlobalAlloc(GPTR, sizeof(ModelRecord*) * static_cast<SIZE_T>(capacity)));
    if (!grown) return nullptr;
    if (g_records) {
      std::memcpy(grown, g_records, sizeof(ModelRecord*) * static_cast<std::size_t>(g_header.RecordCount));
      GlobalFree(g_records);
    }
    g_records = grown;
    g_capacity = capacity;
  }
  auto* record = static_cast<ModelRecord*>(GlobalAlloc(GPTR, sizeof(ModelRecord)));
  if (!record) return nullptr;
  g_records[g_header.RecordCount++] = record;
  return record;
}

// The built-in rules that hold for every model, whatever its files or its
// cache say; applied before a record is put in the table, so that no reader
// of the table needs to write them into a shared record.
void ApplyModelRules(ModelRecord* record) {
  // Papers only of the common paper table in memory.
  KeepTablePapers(&record->Info, g_common.Papers);
  // A monochrome model never defaults to a colour mode.
  if (record->Info.Capabilities & kCapMonochrome) record->Defaults.UDcolormode = 2;
#if !KTRV_GRAPHICS_DLL
  // The paper list of the user's country, which GetPrinterInfo would
  // otherwise install into the shared record at its first call.
  InstallCountryPaperList(&record->Info);
#endif
}

}  // namespace

int CompareNoCaseAscii(LPCWSTR a, LPCWSTR b) {
  auto fold = [](WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<int>(c) - 32 : static_cast<int>(c); };
  if (!a) a = u"";
  if (!b) b = u"";
  for (;; ++a, ++b) {
    if (!*a || !*b) return *a == *b ? 0 : -1;
    if (fold(*a) != fold(*b)) return fold(*a) - fold(*b);
  }
}

ModelRecord* FindModelRecord(LPCWSTR modelName) {
  if (!modelName || !*modelName) return nullptr;
  DriverLockGuard lock;
  for (int i = 0; i < g_header.RecordCount; ++i)
    if (CompareNoCaseAscii(g_records[i]->Info.ModelName, modelName) == 0) return g_records[i];
  return nullptr;
}

DefaultSettings* FindDefaultSettings(LPCWSTR modelName) {
  if (!modelName || !*modelName) return nullptr;
  DriverLockGuard lock;
  for (int i = 0; i < g_header.RecordCount; ++i)
    if (CompareNoCaseAscii(g_records[i]->Defaults.ModelName, modelName) == 0) return &g_records[i]->Defaults;
  return nullptr;
}

int ModelRecordCount() {
  DriverLockGuard lock;
  return g_header.RecordCount;
}

void InvalidateModelTable() {
  DriverLockGuard lock;
  g_header.CommonLoaded = 0;
  for (int i = 0; i < g_header.RecordCount; ++i) g_records[i]->Loaded = 0;
}

void FreeModelTable() {
  DriverLockGuard lock;
  for (int i = 0; i < g_header.RecordCount; ++i) GlobalFree(g_records[i]);
  if (g_records) GlobalFree(g_records);
  g_records = nullptr;
  g_capacity = 0;
  g_header = ModelTableHeader{};
  g_common = CommonData{};
#if !KTRV_GRAPHICS_DLL
  g_userDataDone = false;
#endif
}

const AllPaperTable& GetAllPaperTable() { return g_common.Papers; }

const DitherTable* GetDitherTable(int resourceId) {
  return resourceId >= 1 && resourceId <= kDitherTableCount ? &g_common.Dither[resourceId - 1] : nullptr;
}

const DitherTable* SelectDitherTable(bool line, int number) {
  return GetDitherTable(DitherResourceIdFor(line, number));
}

DataFileVersions ReadCurrentVersions(LPCWSTR modelName, DWORD* error) {
  DWORD failed = 0;
  DataFileVersions v{};
  v.InitDataFile2Ver = FileVersion(IndexFilePath(kCommonSection, u"InitDataFile2", &failed), &failed);
  v.InitDataFile3Ver = FileVersion(IndexFilePath(kCommonSection, u"InitDataFile3", &failed), &failed);
  v.DefaultFileVer = FileVersion(IndexFilePath(modelName, u"DefaultFile", &failed), &failed);
  v.CustomFileVer = FileVersion(IndexFilePath(modelName, u"CustomFile", &failed), &failed);
  if (error) *error = failed;
  return v;
}

#if KTRV_GRAPHICS_DLL

namespace {

DWORD g_loadError = 0;  // under DriverLock

// Keeps the first reason a needed cache was not taken.
void NoteLoadError(DWORD error) {
  if (!g_loadError) g_loadError = error ? error : ERROR_INVALID_DATA;
}

// The error a cache read leaves for its status (the reader's own for a file
// that cannot be opened or no memory).
DWORD CacheError(CacheStatus status) {
  switch (status) {
    case CacheStatus::kValid: return 0;
    case CacheStatus::kMissing: return ERROR_FILE_NOT_FOUND;
    case CacheStatus::kFailed: return GetLastError();
    default: return ERROR_INVALID_DATA;
  }
}

}  // namespace

int LoadModelData(LPCWSTR modelName) {
  if (!modelName || !*modelName || lstrlenW(modelName) >= kPrinterInfoModelNameChars) return 0;
  DriverLockGuard lock;
  g_loadError = 0;
  ModelRecord* record = FindModelRecord(modelName);
  DataFileVersions current = ReadCurrentVersions(modelName);

  bool commonStale = !g_header.CommonLoaded || !record ||
                     record->Versions.InitDataFile2Ver != current.InitDataFile2Ver ||
                     record->Versions.InitDataFile3Ver != current.InitDataFile3Ver;
  WCHAR path[MAX_PATH];
  bool commonTaken = false;
  if (commonStale) {
    const CacheStatus status = CacheName(kCommonSection, u"InitDataFile1", path)
                                   ? ReadCommonDataCache(path, &g_commonScratch)
                                   : CacheStatus::kBadContent;
    if (status == CacheStatus::kValid) {
      g_common = g_commonScratch;
      g_header.InitDataFile2Ver = g_common.InitDataFile2Ver;
      g_header.InitDataFile3Ver = g_common.InitDataFile3Ver;
      g_header.CommonLoaded = 1;
      commonTaken = true;
    } else {
      NoteLoadError(CacheError(status));
    }
  }

  // A record made against other common data is stale as one of other model
  // files is: its paper lists and tray words follow the common paper table,
  // and the model's rules are applied against the table now in memory.
  bool recordStale = !record || !record->Loaded || commonTaken ||
                     record->Versions.InitDataFile2Ver != current.InitDataFile2Ver ||
                     record->Versions.InitDataFile3Ver != current.InitDataFile3Ver ||
                     record->Versions.DefaultFileVer != current.DefaultFileVer ||
                     record->Versions.CustomFileVer != current.CustomFileVer;
  if (!recordStale) return 0;
  // A cache of another model (or a damaged one) is not taken: a record made
  // from it would never be found by this name, and every later call would
  // add another.
  ModelRecord& image = g_recordScratch;
  const CacheStatus status =
      CacheName(modelName, u"DefaultFile", path) ? ReadModelDataCache(path, &image) : CacheStatus::kBadContent;
  if (status != CacheStatus::kValid || CompareNoCaseAscii(image.Info.ModelName, modelName) != 0) {
    NoteLoadError(CacheError(status));
    return 0;
  }
  image.Loaded = 1;
  ApplyModelRules(&image);
  if (!record && !(record = AppendRecord())) {
    NoteLoadError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::memcpy(record, &image, sizeof image);
  return 0;
}

DWORD ModelDataLoadError() {
  DriverLockGuard lock;
  return g_loadError;
}

#else

namespace {

// Whether a cache that was not taken may be rebuilt: one missing, cut short,
// damaged or out of range, or no file in its place or its checksum file's (a
// folder, a FIFO). A read that failed for a cause of its own (no memory, no
// access, a disk error) is that failure and not a stale cache: nothing is
// rebuilt or written, and `error` says why.
bool CacheRebuildable(CacheStatus status, LPCWSTR path, DWORD* error) {
  if (status != CacheStatus::kFailed) return true;
  const DWORD cause = GetLastError();
  if (cause == ERROR_ACCESS_DENIED) {
    WCHAR sum[MAX_PATH];
    if (NoFileAt(path) || (GetCacheChecksumPath(sum, MAX_PATH, path) && NoFileAt(sum))) return true;
  }
  *error = cause ? cause : ERROR_NOT_ENOUGH_MEMORY;
  return false;
}

}  // namespace

bool WriteCommonCache() {
  WCHAR path[MAX_PATH];
  DriverLockGuard lock;
  return CacheName(kCommonSection, u"InitDataFile1", path) && WriteCommonDataCache(path, g_common);
}

bool WriteModelCache(LPCWSTR modelName, const ModelRecord& record) {
  WCHAR path[MAX_PATH];
  DriverLockGuard lock;
  return CacheName(modelName, u"DefaultFile", path) && WriteModelDataCache(path, record);
}

void ReadDitherModule(DitherModuleTables* out) {
  std::memset(out, 0, sizeof *out);
  DWORD indexError = 0;
  DataFilePath ditherModule = IndexFilePath(kCommonSection, u"InitDataFile1", &indexError);
  out->error = indexError;
  if (!ditherModule.present) return;
  // One load serves all 18 tables.
  HMODULE module = LoadLibraryExW(ditherModule.path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    // A module missing or no file lacks its tables, which keep their
    // contents; one that could not be loaded is that failure.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_MOD_NOT_FOUND &&
        !(error == ERROR_ACCESS_DENIED && NoFileAt(ditherModule.path)))
      out->error = error ? error : ERROR_NOT_ENOUGH_MEMORY;
    return;
  }
  for (int id = 1; id <= kDitherTableCount; ++id)
    out->loaded[id - 1] = LoadDitherTable(&out->tables[id - 1], id, module);
  FreeLibrary(module);
}

namespace {

// A step under the lock that needs what is read outside it (the dither
// tables, whether the system is Japanese) returns this.
constexpr DWORD kNeedsOutsideRead = ~DWORD{0};

// Dither tables (those `dither` has) and the paper table into the common
// data in memory, with the versions `current`. The error when the paper
// list cannot serve (no file in its place, unreadable) or a read of it
// failed: the data in memory then stay as they were. The common user
// papers are imported apart from the build (ImportSharedUserData), so that
// no rebuild has anything to do with the user's papers.
DWORD BuildCommonData(const DitherModuleTables& dither, const DataFileVersions& current) {
  DWORD error = 0;
  DataFilePath paperList = IndexFilePath(kCommonSection, u"InitDataFile2", &error);
  if (error) return error;
  if (paperList.present) {
    const DataFileFault fault = CheckDataFile(paperList.path, true, false, &error);
    if (fault == DataFileFault::kFolder || fault == DataFileFault::kNotAFile || fault == DataFileFault::kUnreadable)
      return error ? error : ERROR_INVALID_DATA;
  }
  CommonData& data = g_commonScratch;
  data = g_common;  // a table the module lacks keeps its contents
  for (int i = 0; i < kDitherTableCount; ++i)
    if (dither.loaded[i]) data.Dither[i] = dither.tables[i];
  TakeModelReadError();
  data.Papers.RowCount = ReadAllPaperTable(&data.Papers, paperList.present ? paperList.path : u"");
  if ((error = TakeModelReadError())) return error;
  data.InitDataFile2Ver = current.InitDataFile2Ver;
  data.InitDataFile3Ver = current.InitDataFile3Ver;
  g_common = data;
  return 0;
}

// The common data from their cache when it is valid and its versions equal
// `current`, else built (with the dither tables of `dither`, which are to be
// read first when null) and the cache rewritten. A build that fails leaves
// the data in memory, the table's versions and the cache as they were.
DWORD LoadCommonData(const DataFileVersions& current, const DitherModuleTables* dither) {
  WCHAR path[MAX_PATH];
  const bool cachePath = CacheName(kCommonSection, u"InitDataFile1", path);
  const CacheStatus status = cachePath ? ReadCommonDataCache(path, &g_commonScratch) : CacheStatus::kMissing;
  DWORD error = 0;
  if (status == CacheStatus::kValid && g_commonScratch.InitDataFile2Ver == current.InitDataFile2Ver &&
      g_commonScratch.InitDataFile3Ver == current.InitDataFile3Ver) {
    g_common = g_commonScratch;
  } else if (!CacheRebuildable(status, path, &error)) {
    return error;
  } else if (!dither) {
    return kNeedsOutsideRead;
  } else if (dither->error) {
    return dither->error;
  } else if ((error = BuildCommonData(*dither, current))) {
    return error;
  } else if (cachePath) {
    WriteCommonDataCache(path, g_common);
  }
  g_header.InitDataFile2Ver = current.InitDataFile2Ver;
  g_header.InitDataFile3Ver = current.InitDataFile3Ver;
  g_header.CommonLoaded = 1;
  return 0;
}

// A complete record from the model's data files into zero-filled `record`
// (its Loaded and version words are left to the caller). The error of a
// read that failed (an index-file value or a data file's): the record is
// then no record of the model's files and is neither kept nor cached.
DWORD BuildModelRecord(LPCWSTR modelName, ModelRecord* record, bool japaneseSystem) {
  DWORD error = 0;
  DataFilePath defaultFile = IndexFilePath(modelName, u"DefaultFile", &error);
  DataFilePath customFile = IndexFilePath(modelName, u"CustomFile", &error);
  if (error) return error;
  TakeModelReadError();
  ModelFiles files{defaultFile.path, customFile.path, japaneseSystem};
  ReadPrinterInfo(&record->Info, modelName, files);
  // The defaults read next take the default paper from the list.
  KeepTablePapers(&record->Info, g_common.Papers);

  DefaultSettings builtIn;
  BuiltInDefaultSettings(&builtIn);
  ReadDefaultSettings(record, modelName, files.defaultFile, builtIn, false, g_common.Papers);
  DefaultSettings firstPass = record->Defaults;
  ReadDefaultSettings(record, modelName, files.customFile, firstPass, true, g_common.Papers);

  ReadFontSubstitutions(record, files.defaultFile);
  ReadCustomSizeLimits(record, files);
  ReadPaperSourceTypes(record, files, g_common.Papers.RowCount);
  ReadMediaTypes(record, files);
  if ((error = TakeModelReadError())) return error;
  ApplyModelRules(record);
  SanitizeModelRecord(record);
  return 0;
}

// The record from its cache when the cache is valid, its four versions equal
// `current`, its PrinterInfo names the model and (unless forced) its
// DefaultSettings name equals the model name ignoring case; else built and
// the cache rewritten (`japaneseSystem` is to be asked first when unknown).
// A new record is added to the table only once its image is whole. The
// error when the model's files cannot serve (the record emptied) or a cache
// read failed.
DWORD LoadModelRecord(LPCWSTR modelName, ModelRecord** record, const DataFileVersions& current, BOOL force,
                      std::optional<bool> japaneseSystem) {
  ModelRecord& image = g_recordScratch;
  WCHAR path[MAX_PATH];
  const bool cachePath = CacheName(modelName, u"DefaultFile", path);
  const CacheStatus status = cachePath ? ReadModelDataCache(path, &image) : CacheStatus::kMissing;
  DWORD error = 0;
  if (status == CacheStatus::kValid && SameVersions(image.Versions, current) &&
      CompareNoCaseAscii(image.Info.ModelName, modelName) == 0 &&
      (force || lstrcmpiW(image.Defaults.ModelName, modelName) == 0)) {
    image.Loaded = 1;
    ApplyModelRules(&image);
  } else if (!CacheRebuildable(status, path, &error)) {
    return error;
  } else if (!japaneseSystem) {
    // Asked only now, when the record is to be built: a load the caches
    // serve does without it.
    return kNeedsOutsideRead;
  } else {
    DataFileProblem problem;
    if (!CheckModelFiles(modelName, &problem)) {
      // No record rather than one of built-in defaults: the model is not
      // found until its files serve again.
      if (*record) std::memset(*record, 0, sizeof **record);
      return problem.error ? problem.error : ERROR_INVALID_DATA;
    }
    std::memset(&image, 0, sizeof image);
    image.Versions = current;
    if (DWORD failed = BuildModelRecord(modelName, &image, *japaneseSystem)) return failed;
    image.Loaded = 1;
    if (cachePath) WriteModelDataCache(path, image);
  }
  if (!*record && !(*record = AppendRecord())) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(*record, &image, sizeof image);
  return 0;
}

// Under DriverLock.
bool CommonDataStale(const DataFileVersions& current) {
  return !g_header.CommonLoaded || g_header.InitDataFile2Ver != current.InitDataFile2Ver ||
         g_header.InitDataFile3Ver != current.InitDataFile3Ver;
}

// What the steps under the lock still need, read outside it.
struct LockedSteps {
  DWORD error = 0;  // kNeedsOutsideRead: `dither` or `japaneseSystem` is needed
  bool needDither = false;
  int changed = 0;
};

// The steps of LoadModelData that run under DriverLock. `commonDone` tells
// that an earlier pass of the same call loaded the common data.
LockedSteps LoadModelDataLocked(LPCWSTR modelName, DataFileVersions* stamp, BOOL force,
                                const DataFileVersions& current, const DitherModuleTables* dither,
                                std::optional<bool> japaneseSystem, bool* commonDone) {
  LockedSteps steps;
  ModelRecord* record = FindModelRecord(modelName);
  // A record found by its PrinterInfo name whose defaults carry another name
  // (more than a difference of case) is reloaded. A record built against
  // other common data is rebuilt too: its tray words and default paper come
  // from the common paper table.
  const bool reload = !record || lstrcmpiW(record->Defaults.ModelName, modelName) != 0 || !record->Loaded ||
                      record->Versions.DefaultFileVer != current.DefaultFileVer ||
                      record->Versions.CustomFileVer != current.CustomFileVer ||
                      record->Versions.InitDataFile2Ver != current.InitDataFile2Ver ||
                      record->Versions.InitDataFile3Ver != current.InitDataFile3Ver || force;

  if (CommonDataStale(current) || (force && !*commonDone)) {
    steps.error = LoadCommonData(current, dither);
    if (steps.error == kNeedsOutsideRead) steps.needDither = true;
    if (steps.error) return steps;
    *commonDone = true;
  }
  if (reload && (steps.error = LoadModelRecord(modelName, &record, current, force, japaneseSystem))) return steps;

  if (!stamp) return steps;
  const DataFileVersions& v = record->Versions;
  steps.changed = stamp->InitDataFile2Ver != v.InitDataFile2Ver || stamp->InitDataFile3Ver != v.InitDataFile3Ver ||
                  stamp->DefaultFileVer != v.DefaultFileVer || stamp->CustomFileVer != v.CustomFileVer;
  *stamp = DataFileVersions{v.InitDataFile2Ver, v.InitDataFile3Ver, v.DefaultFileVer, v.CustomFileVer, {0, 0}};
  return steps;
}

// Brings the shipped user papers and watermarks the settings INI lacks
// (UserDataImport.h), once per process and version of the file: a load
// whose import could not be made whole tries again, so it is finished by
// the next load of any process. Outside DriverLock: the settings INI lock
// is taken first. The last error stays the load's.
void ImportSharedUserData(uint16_t version) {
  {
    DriverLockGuard lock;
    if (g_userDataDone && g_userDataVersion == version) return;
  }
  const DWORD lastError = GetLastError();
  DWORD error = 0;
  DataFilePath userData = IndexFilePath(kCommonSection, u"InitDataFile3", &error);
  bool whole = !error;
  if (whole && userData.present && SharedUserDataPending(userData.path)) {
    SettingsIniLock held;
    whole = ImportUserDefPapers(userData.path, held);
    whole = ImportWatermarkList(userData.path, held) && whole;
  }
  SetLastError(lastError);
  if (!whole) return;
  DriverLockGuard lock;
  g_userDataDone = true;
  g_userDataVersion = version;
}

}  // namespace

int LoadModelData(LPCWSTR modelName, DataFileVersions* stamp, BOOL force) {
  if (!modelName || !*modelName || lstrlenW(modelName) >= kPrinterInfoModelNameChars) return 0;
  // Two things are read outside the lock, and only when the steps find they
  // need them: the dither tables when the common data are to be built, and
  // whether the system is Japanese when a record is to be built (that loads
  // a module's version resource, and a module's DllMain takes this lock
  // while the loader holds its own). The lock is let go for the reading and
  // the steps start again; a load the caches serve reads neither.
  std::unique_ptr<DitherModuleTables> dither;
  std::optional<bool> japanese;
  bool commonDone = false;
  for (;;) {
    DWORD error = 0;
    const DataFileVersions current = ReadCurrentVersions(modelName, &error);
    // A version that could not be read is no version 0: the data on hand
    // stay as they are, nothing is rebuilt or written.
    if (error) {
      SetLastError(error);
      return 0;
    }
    LockedSteps steps;
    {
      DriverLockGuard lock;
      steps = LoadModelDataLocked(modelName, stamp, force, current, dither.get(), japanese, &commonDone);
    }
    if (steps.error != kNeedsOutsideRead) {
      if (steps.error) SetLastError(steps.error);
      else ImportSharedUserData(current.InitDataFile3Ver);
      return steps.changed;
    }
    if (steps.needDither) {
      dither = std::make_unique<DitherModuleTables>();
      ReadDitherModule(dither.get());
    } else {
      japanese = IsJapaneseSystem();
    }
  }
}

#endif
