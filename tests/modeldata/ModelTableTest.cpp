// The model table and its caches, on the sample package installed in a
// fresh sandbox per test.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "IndexFile.h"
#include "ModelCache.h"
#include "ModelDataReaders.h"
#include "ModelDataTestSupport.h"
#include "TrayWord.h"
#include "UserDataImport.h"
#include "UserPaperTable.h"
#include "platform/Control.h"

namespace {

class ModelTable : public InstalledModelData {
 protected:
  const ModelRecord& Load(LPCWSTR model = kModel, BOOL force = FALSE) {
    EXPECT_EQ(LoadModelData(model, nullptr, force), 0);
    const ModelRecord* record = FindModelRecord(model);
    EXPECT_NE(record, nullptr);
    static const ModelRecord kEmpty{};
    return record ? *record : kEmpty;
  }
  // The record image as a fresh process would load it.
  std::string LoadFresh(LPCWSTR model = kModel) {
    FreeModelTable();
    const ModelRecord& r = Load(model);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
  }
  void SetDataValue(LPCWSTR file, LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, DriverFile(file).c_str()));
  }
  std::u16string Settings(LPCWSTR section, LPCWSTR key) {
    WCHAR buf[512];
    DWORD n = GetPrivateProfileStringW(section, key, u"", buf, 512, SettingsIniPath);
    return std::u16string(buf, n);
  }
  static std::u16string ModelCachePath() { return CacheFile(u"KTRVC26D"); }
  static std::u16string CommonCachePath() { return CacheFile(u"KTRVDITH"); }
  // A common cache image with its right checksum file, so that the content
  // checks behind it are what refuses it.
  void WriteCommonCache(const std::string& image) {
    WriteWinFile(CommonCachePath(), image);
    const uint32_t sum[2] = {8, image.size() == kCommonDataCacheSize
                                    ? CommonCacheChecksum(reinterpret_cast<const BYTE*>(image.data()))
                                    : 0u};
    WriteWinFile(CommonCachePath() + u".sum", std::string(reinterpret_cast<const char*>(sum), 8));
  }
};

TEST_F(ModelTable, BuildsTheSampleModel) {
  const ModelRecord& r = Load();
  EXPECT_EQ(r.Loaded, 1u);
  EXPECT_EQ(r.Versions.InitDataFile2Ver, 1);
  EXPECT_EQ(r.Versions.InitDataFile3Ver, 1);
  EXPECT_EQ(r.Versions.DefaultFileVer, 3);
  EXPECT_EQ(r.Versions.CustomFileVer, 1);
  EXPECT_EQ(std::u16string(r.Info.ModelName), kModel);
  EXPECT_EQ(std::u16string(r.Defaults.ModelName), kModel);
  EXPECT_EQ(r.Info.Capabilities & (kCapDuplex | kCapJapan | kCapA3Printer), kCapDuplex);
  EXPECT_EQ(r.Info.wPPM, 28);  // the custom file's value
  EXPECT_EQ(r.Info.wModelID, 40);
  // The user is in the United States: the inch list, Letter first.
  EXPECT_EQ(r.Info.PaperCount, 14);
  EXPECT_EQ(GetAllPaperTable().Rows[r.Info.PaperList[r.Info.PaperOrder]].PaperId, 1);
  EXPECT_EQ(r.Defaults.DefaultPaperId, 1);
  EXPECT_EQ(r.Defaults.DefaultPaperWidth, 2159);
  EXPECT_EQ(r.Defaults.UDfCollate, 1);
  EXPECT_EQ(std::u16string(r.Defaults.UDszFont), u"Arial Black");
  EXPECT_EQ(r.Defaults.UDwJobType, 0);
  EXPECT_EQ(r.Defaults.UDSpoolEMF, 0);
  EXPECT_EQ(r.Defaults.UDdwRegistColor, 0xFFu);
  EXPECT_EQ(r.Defaults.CoverSourceId, 4);
  EXPECT_EQ(r.FontSubstitutionCount, 32);
  EXPECT_EQ(r.FontSubstitutions[3].Number, -1);
  EXPECT_EQ(r.PaperTrayWords[1] & kTrayDuplex, kTrayDuplex);  // A5 duplex from the custom file
  EXPECT_EQ(r.MediaTypeCount, 21);
  EXPECT_EQ(r.SizeLimits[kSizeSetFreePortrait].maxLength, 3556);
  EXPECT_EQ(GetAllPaperTable().RowCount, 23);

  EXPECT_EQ(ReadWinFile(ModelCachePath()).size(), 18348u);
  EXPECT_EQ(ReadWinFile(CommonCachePath()).size(), 34896u);
  // The common user papers and watermarks reached the settings INI.
  EXPECT_EQ(Settings(u"UserDefPaper", u"PaperEntry"), u"500,501,");
  EXPECT_EQ(Settings(u"UserDefPaper", u"UpdateNo"), u"1");
  EXPECT_EQ(Settings(u"Watermark", u"W0000880").substr(0, 7), u"72,45,1");
  EXPECT_FALSE(Settings(u"Watermark", u"W0000716").empty());
}

TEST_F(ModelTable, RoundTripThroughTheCacheIsByteIdentical) {
  const LPCWSTR models[] = {kModel, kA3Model, kMonoModel};
  std::vector<std::string> built;
  for (LPCWSTR model : models) built.push_back(LoadFresh(model));
  // A change without a new version is not seen: the records come from the caches.
  for (LPCWSTR file : {u"KTRVC26C.INI", u"KTRVC36C.INI", u"KTRVM26C.INI"})
    SetDataValue(file, u"PRINTERINFO", u"wPPM", u"99");
  for (std::size_t i = 0; i < std::size(models); ++i) {
    SCOPED_TRACE(platform::Utf16ToUtf8(models[i]));
    EXPECT_EQ(LoadFresh(models[i]), built[i]);
    EXPECT_NE(FindModelRecord(models[i])->Info.wPPM, 99);

    ModelRecord fromFile;
    WCHAR base[MAX_PATH], path[MAX_PATH];
    ASSERT_GT(ReadDatFileValue(models[i], u"DefaultFile", base, MAX_PATH, FALSE), 0u);
    ASSERT_TRUE(GetCachePath(path, MAX_PATH, base));
    ASSERT_EQ(ReadModelDataCache(path, &fromFile), CacheStatus::kValid);
    EXPECT_EQ(std::memcmp(&fromFile, built[i].data(), sizeof fromFile), 0);
  }
}

TEST_F(ModelTable, CustomVersionChangeRebuildsTheModelOnly) {
  Load();
  ASSERT_TRUE(DeleteFileW(CommonCachePath().c_str()));
  SetDataValue(u"KTRVC26C.INI", u"PRINTERINFO", u"wPPM", u"31");
  SetDataValue(u"KTRVC26C.INI", u"VERSION", u"Ver", u"2");
  const ModelRecord& r = Load();
  EXPECT_EQ(r.Info.wPPM, 31);
  EXPECT_EQ(r.Versions.CustomFileVer, 2);
  EXPECT_FALSE(WinFileExists(CommonCachePath()));  // the common data were not rebuilt
  ModelRecord cached;
  ASSERT_EQ(ReadModelDataCache(ModelCachePath().c_str(), &cached), CacheStatus::kValid);
  EXPECT_EQ(cached.Info.wPPM, 31);
}

// A cache whose read fails (a disk error) reports that error, not a short
// or damaged file; so does a common cache whose checksum file cannot be
// read for want of access or memory.
TEST_F(ModelTable, AFailedCacheReadKeepsItsCause) {
  Load();
  ModelRecord cached;
  platform::InjectFault("ReadFile", ERROR_DISK_FULL);
  EXPECT_EQ(ReadModelDataCache(ModelCachePath().c_str(), &cached), CacheStatus::kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(ReadModelDataCache(ModelCachePath().c_str(), &cached), CacheStatus::kValid);

  struct SumFailure {
    const char* what;
    std::function<void()> fail;  // fails a step of the checksum file's read
    DWORD error;
  } sumFailures[] = {
      {"no access", [] { platform::InjectFault("CreateFileW", ERROR_ACCESS_DENIED, 1); }, ERROR_ACCESS_DENIED},
      {"no memory", [] { platform::HeapFailNthAllocation(2); }, ERROR_NOT_ENOUGH_MEMORY},
  };
  CommonData common;
  for (const SumFailure& f : sumFailures) {
    SCOPED_TRACE(f.what);
    f.fail();
    EXPECT_EQ(ReadCommonDataCache(CommonCachePath().c_str(), &common), CacheStatus::kFailed);
    EXPECT_EQ(GetLastError(), f.error);
    platform::ClearFaults();
    platform::HeapFailNthAllocation(0);
    EXPECT_EQ(ReadCommonDataCache(CommonCachePath().c_str(), &common), CacheStatus::kValid);
  }
}

TEST_F(ModelTable, CommonVersionChangeRebuildsEverything) {
  const ModelRecord& r = Load();
  ASSERT_EQ(Settings(u"UserDefPaper", u"UpdateNo"), u"1");
  SetDataValue(u"KTRVUSER.INI", u"VERSION", u"Ver", u"7");
  SetDataValue(u"KTRVC26D.INI", u"PaperSourceType", u"1", u"TRAY.1_________ + STK.U_ + FIN.__ + EJS_______");
  Load();
  EXPECT_EQ(r.Versions.InitDataFile3Ver, 7);
  // The common user papers, which the settings INI has already, were not
  // imported again...
  EXPECT_EQ(Settings(u"UserDefPaper", u"UpdateNo"), u"1");
  // ...and the record, whose tray words follow the common paper list, rebuilt.
  EXPECT_EQ(r.PaperTrayWords[0], 0x10001u);
  CommonData common;
  ASSERT_EQ(ReadCommonDataCache(CommonCachePath().c_str(), &common), CacheStatus::kValid);
  EXPECT_EQ(common.InitDataFile3Ver, 7);
  ModelRecord cached;
  ASSERT_EQ(ReadModelDataCache(ModelCachePath().c_str(), &cached), CacheStatus::kValid);
  EXPECT_EQ(cached.Versions.InitDataFile3Ver, 7);
  // Loading again changes nothing more.
  Load();
  EXPECT_EQ(Settings(u"UserDefPaper", u"UpdateNo"), u"1");
}

// What the user made outlives every rebuild: on a settings INI holding a
// shipped paper edited and one deleted, a paper of the user's under the id
// a later shipped paper has, a shipped watermark edited, one deleted and
// replaced by the user's own under its key, a watermark of the user's,
// overlays, a saved set and other settings, each trigger of a rebuild (a
// cache missing, damaged, a folder or a FIFO; a new version of each data
// file; another model's first use; a forced reload; a rebuild that fails)
// leaves the file byte for byte as it was, and a rebuild that fails caches
// nothing. A shipped paper and watermark the user never had then arrive
// once, under free ids where the user holds theirs.
TEST_F(ModelTable, ARebuildKeepsWhatTheUserMade) {
  Load();
  ASSERT_EQ(Settings(u"UserDefPaper", u"PaperEntry"), u"500,501,");
  const auto set = [](LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, SettingsIniPath));
  };
  // As the settings pages write them.
  set(u"UserDefPaper", u"Paper500", u"Mine,1000,1200,0,0");
  set(u"UserDefPaper", u"Paper501", u"");
  set(u"UserDefPaper", u"Paper502", u"Mine too,1100,1300,0,0");
  set(u"UserDefPaper", u"PaperEntry", u"500,502,");
  set(u"UserDefPaper", u"numDefine", u"2");
  set(u"UserDefPaper", u"UpdateNo", u"2");
  set(u"Watermark", u"W0000716", u"80,0,8421504,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0");
  set(u"Watermark", u"W0000880", u"100,0,255,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0");
  set(u"Watermark", u"W0000131", u"10,0,0,0,0,400,0,0,Arial,,AB,,,3,0,0");
  set(u"Defined Overlay", u"1", u"Letterhead!1,2!0!");
  set(u"Defined Overlay", u"2", u"Invoice!3!4!1-2");
  set(u"User, KTRVC26D, Driver Setting File", u"FILE3", u"Draft");
  set(u"User, KTRVC26D, Driver Setting File", u"Entry", u"1,2,3,");
  set(u"User, KTRVC26D, Driver Setting File", u"numDefine", u"3");
  set(u"TrueType Substitutions QX", u"Arial", u"3");
  set(u"Custom Colors", u"Color0", u"1,2,3");
  const std::string before = ReadWinFile(kSettingsIni);
  const std::string cache = platform::MapPath(CommonCachePath());
  const std::string modelCache = platform::MapPath(ModelCachePath());
  const std::string paperList = platform::MapPath(DriverFile(u"KTRVPAPR.INI"));
  const auto flipBit = [this](const std::u16string& file) {
    std::string image = ReadWinFile(file);
    ASSERT_GT(image.size(), 100u);
    image[100] ^= 0x10;
    WriteWinFile(file, image);
  };
  // The string reads of a load the caches serve: a fault past them lies in
  // the rebuild's own reads.
  FreeModelTable();
  const unsigned long long reads = platform::FaultPointCount("GetPrivateProfileStringW");
  Load();
  const int servedReads = static_cast<int>(platform::FaultPointCount("GetPrivateProfileStringW") - reads);
  const auto raiseVersion = [&](LPCWSTR file) {
    const UINT v = GetPrivateProfileIntW(u"VERSION", u"Ver", 0, DriverFile(file).c_str());
    SetDataValue(file, u"VERSION", u"Ver", platform::FormatW(u"%u", v + 1).c_str());
  };

  struct Trigger {
    const char* what;
    std::function<void()> apply;
    const std::string* uncached = nullptr;  // the load fails, and this cache is not written
    std::function<void()> undo = nullptr;
  } const triggers[] = {
      {"the common cache removed", [&] { std::filesystem::remove(cache); }},
      {"its checksum file removed", [&] { std::filesystem::remove(cache + ".sum"); }},
      {"one bit of the common cache flipped", [&] { flipBit(CommonCachePath()); }},
      {"a folder for the common cache",
       [&] {
         std::filesystem::remove(cache);
         std::filesystem::create_directory(cache);
       },
       nullptr, [&] { std::filesystem::remove_all(cache); }},
      {"a FIFO for the common cache",
       [&] {
         std::filesystem::remove_all(cache);
         ASSERT_EQ(::mkfifo(cache.c_str(), 0644), 0);
       },
       nullptr, [&] { std::filesystem::remove_all(cache); }},
      {"the model cache removed", [&] { std::filesystem::remove(modelCache); }},
      {"one bit of the model cache flipped", [&] { flipBit(ModelCachePath()); }},
      {"a folder for the model cache",
       [&] {
         std::filesystem::remove(modelCache);
         std::filesystem::create_directory(modelCache);
       },
       nullptr, [&] { std::filesystem::remove_all(modelCache); }},
      {"a FIFO for the model cache",
       [&] {
         std::filesystem::remove_all(modelCache);
         ASSERT_EQ(::mkfifo(modelCache.c_str(), 0644), 0);
       },
       nullptr, [&] { std::filesystem::remove_all(modelCache); }},
      {"a new version of the paper list", [&] { raiseVersion(u"KTRVPAPR.INI"); }},
      {"a new version of the shipped user data", [&] { raiseVersion(u"KTRVUSER.INI"); }},
      {"a new version of the model's shipped file", [&] { raiseVersion(u"KTRVC26D.INI"); }},
      {"a new version of the model's site file", [&] { raiseVersion(u"KTRVC26C.INI"); }},
      {"another model's first use", [&] { Load(kA3Model); }},
      {"a forced reload", [&] { Load(kModel, TRUE); }},
      {"a rebuild that fails: the paper list a folder",
       [&] {
         std::filesystem::remove(cache);
         std::filesystem::rename(paperList, paperList + ".kept");
         std::filesystem::create_directory(paperList);
       },
       &cache,
       [&] {
         std::filesystem::remove(paperList);
         std::filesystem::rename(paperList + ".kept", paperList);
       }},
      {"a rebuild that fails: a read of the model's file",
       [&] {
         std::filesystem::remove(modelCache);
         platform::InjectFault("GetPrivateProfileStringW", ERROR_NOT_ENOUGH_MEMORY, servedReads + 20);
       },
       &modelCache, [] { platform::ClearFaults(); }},
  };
  int kept = 0;
  for (const Trigger& trigger : triggers) {
    SCOPED_TRACE(trigger.what);
    FreeModelTable();
    trigger.apply();
    if (trigger.uncached) {
      SetLastError(ERROR_SUCCESS);
      EXPECT_EQ(LoadModelData(kModel, nullptr, FALSE), 0);
      EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_EQ(FindModelRecord(kModel), nullptr);
      EXPECT_FALSE(std::filesystem::exists(*trigger.uncached)) << "a failed rebuild cached";
    } else {
      Load();
    }
    if (trigger.undo) trigger.undo();
    const bool same = ReadWinFile(kSettingsIni) == before;
    EXPECT_TRUE(same) << ReadWinFile(kSettingsIni);
    kept += same;
  }
  EXPECT_EQ(kept, static_cast<int>(std::size(triggers)));

  // A paper and a watermark shipped later arrive once, each under a free
  // id or key: the user holds paper 502 and watermark W0000131.
  SetDataValue(u"KTRVUSER.INI", u"UserDefPaper", u"numDefine", u"3");
  SetDataValue(u"KTRVUSER.INI", u"UserDefPaper", u"PaperEntry", u"500,501,502,");
  SetDataValue(u"KTRVUSER.INI", u"UserDefPaper", u"Paper502", u"Postcard,1000,1480,0,0");
  SetDataValue(u"KTRVUSER.INI", u"WatermarkList", u"numDefine", u"3");
  SetDataValue(u"KTRVUSER.INI", u"WatermarkList", u"WatermarkEntry", u"880,716,131");
  SetDataValue(u"KTRVUSER.INI", u"WatermarkList", u"WMK131", u"50,0,0,0,0,400,0,0,Arial,,AB,,,3,0,0");
  raiseVersion(u"KTRVUSER.INI");
  FreeModelTable();
  Load();
  EXPECT_EQ(Settings(u"UserDefPaper", u"PaperEntry"), u"503,500,502,");
  EXPECT_EQ(Settings(u"UserDefPaper", u"numDefine"), u"3");
  EXPECT_EQ(Settings(u"UserDefPaper", u"UpdateNo"), u"3");
  EXPECT_EQ(Settings(u"UserDefPaper", u"Paper503"), u"Postcard,1000,1480,0,0");
  EXPECT_EQ(Settings(u"UserDefPaper", u"Paper502"), u"Mine too,1100,1300,0,0");
  EXPECT_EQ(Settings(u"Watermark", u"W0000132"), u"50,0,0,0,0,400,0,0,Arial,,AB,,,3,0,0");
  EXPECT_EQ(Settings(u"Watermark", u"W0000131"), u"10,0,0,0,0,400,0,0,Arial,,AB,,,3,0,0");
  const std::string arrived = ReadWinFile(kSettingsIni);
  std::filesystem::remove(cache);
  raiseVersion(u"KTRVUSER.INI");
  FreeModelTable();
  Load();
  EXPECT_EQ(ReadWinFile(kSettingsIni), arrived) << "imported twice";
}

// A read that fails anywhere in a rebuild (a fixed spread of the string and
// number reads of building the common data and the record) is that
// failure: the load fails or goes on to build, but no cache is written
// from what it read, no table cut short is kept, and the next load builds
// exactly what a clean one does.
TEST_F(ModelTable, AReadThatFailsInARebuildCachesNothing) {
  Load();
  const std::string settings = ReadWinFile(kSettingsIni);
  const char* const apis[] = {"GetPrivateProfileStringW", "GetPrivateProfileIntW"};
  unsigned long long counts[2] = {};
  const auto rebuild = [&] {
    FreeModelTable();
    RemoveModelCaches();
    for (int a = 0; a < 2; ++a) counts[a] = platform::FaultPointCount(apis[a]);
    Load();
    for (int a = 0; a < 2; ++a) counts[a] = platform::FaultPointCount(apis[a]) - counts[a];
  };
  rebuild();
  const std::string common = ReadWinFile(CommonCachePath()), model = ReadWinFile(ModelCachePath());
  const ModelRecord clean = *FindModelRecord(kModel);
  constexpr unsigned long long kSpread = 16;
  for (int a = 0; a < 2; ++a) {
    ASSERT_GT(counts[a], kSpread) << apis[a];
    for (unsigned long long k = 0; k < kSpread; ++k) {
      const unsigned long long point = k * (counts[a] - 1) / (kSpread - 1);
      SCOPED_TRACE(std::string(apis[a]) + " " + std::to_string(point) + " of " + std::to_string(counts[a]));
      FreeModelTable();
      RemoveModelCaches();
      platform::InjectFault(apis[a], ERROR_NOT_ENOUGH_MEMORY, static_cast<int>(point));
      LoadModelData(kModel, nullptr, FALSE);
      platform::ClearFaults();
      if (WinFileExists(CommonCachePath())) {
        EXPECT_EQ(ReadWinFile(CommonCachePath()), common);
      }
      if (WinFileExists(ModelCachePath())) {
        EXPECT_EQ(ReadWinFile(ModelCachePath()), model);
      }
      if (const ModelRecord* record = FindModelRecord(kModel)) {
        EXPECT_EQ(std::memcmp(record, &clean, sizeof clean), 0) << "a record of what a failed read gave";
      }
      EXPECT_EQ(ReadWinFile(kSettingsIni), settings);
      FreeModelTable();
      Load();
      EXPECT_EQ(ReadWinFile(CommonCachePath()), common);
      EXPECT_EQ(ReadWinFile(ModelCachePath()), model);
    }
  }
}

// An import that could not be written whole (a full disk) is finished by
// the next load, even one the caches serve and in the same process, with
// its table kept: nothing marked it done.
TEST_F(ModelTable, AnImportStoppedPartWayIsFinishedByTheNextLoad) {
  // The second whole-section write of the load is the papers' record.
  platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, 1);
  Load();
  platform::ClearFaults();
  EXPECT_EQ(Settings(u"UserDefPaper", u"PaperEntry"), u"500,501,");
  EXPECT_EQ(Settings(kImportedSection, kImportedPapersKey), u"");
  ModelRecord cached;
  ASSERT_EQ(ReadModelDataCache(ModelCachePath().c_str(), &cached), CacheStatus::kValid);
  Load();
  EXPECT_EQ(Settings(u"UserDefPaper", u"PaperEntry"), u"500,501,");
  EXPECT_EQ(Settings(u"UserDefPaper", u"numDefine"), u"2");
  EXPECT_EQ(Settings(kImportedSection, kImportedPapersKey), u"500,501,");
  EXPECT_EQ(Settings(kImportedSection, kImportedWatermarksKey), u"880,716,");
}

// A call that fails while the data are read (no memory, no access, a disk
// error) is that failure, never a missing or stale cache nor version 0: no
// record, its cause in the last error, and not a byte of any file changed.
// Once the call succeeds again the caches serve as before.
TEST_F(ModelTable, AFailedCallIsNoStaleCache) {
  Load();
  ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", u"Paper500", u"Mine,1000,1200,0,0", SettingsIniPath));
  const std::u16string files[] = {kSettingsIni, CommonCachePath(), CommonCachePath() + u".sum", ModelCachePath()};
  std::vector<std::string> before;
  for (const std::u16string& f : files) before.push_back(ReadWinFile(f));

  struct Failure {
    const char* what;
    const char* api;  // null: the nth heap allocation
    int skip;
    DWORD error;
  } const failures[] = {
      {"opening the common cache", "CreateFileW", 0, ERROR_NOT_ENOUGH_MEMORY},
      {"opening its checksum file", "CreateFileW", 1, ERROR_ACCESS_DENIED},
      {"opening the model cache", "CreateFileW", 2, ERROR_SHARING_VIOLATION},
      {"reading the common cache", "ReadFile", 0, ERROR_READ_FAULT},
      {"reading the model cache", "ReadFile", 2, ERROR_READ_FAULT},
      {"reading the first [VERSION] Ver", "GetPrivateProfileIntW", 0, ERROR_NOT_ENOUGH_MEMORY},
      {"reading the last [VERSION] Ver", "GetPrivateProfileIntW", 3, ERROR_NOT_ENOUGH_MEMORY},
      {"reading the index file", "GetPrivateProfileStringW", 0, ERROR_NOT_ENOUGH_MEMORY},
      {"the common cache's memory", nullptr, 1, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    FreeModelTable();
    if (f.api) platform::InjectFault(f.api, f.error, f.skip);
    else platform::HeapFailNthAllocation(f.skip);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadModelData(kModel, nullptr, FALSE), 0);
    const DWORD error = GetLastError();
    platform::ClearFaults();
    platform::HeapFailNthAllocation(0);
    EXPECT_EQ(FindModelRecord(kModel), nullptr);
    EXPECT_EQ(error, f.error);
    for (std::size_t i = 0; i < std::size(files); ++i)
      EXPECT_EQ(ReadWinFile(files[i]), before[i]) << platform::Utf16ToUtf8(files[i]);
  }
  FreeModelTable();
  Load();
  for (std::size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(ReadWinFile(files[i]), before[i]);
}

// A load the caches serve does not ask whether the system is Japanese (that
// reads USER.EXE's version resource); a load that builds the record does.
TEST_F(ModelTable, OnlyABuildReadsUserExe) {
  ktrvtest::InstallUserExe(false);
  Load();
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, platform::MapPath(u"C:\\Windows\\System32\\USER.EXE").c_str(), IN_OPEN), 0);
  const auto opened = [watch] {
    char events[4096];
    return ::read(watch, events, sizeof events) > 0;
  };
  FreeModelTable();
  Load();
  EXPECT_FALSE(opened()) << "a load from the caches read USER.EXE";
  FreeModelTable();
  ASSERT_TRUE(DeleteFileW(ModelCachePath().c_str()));
  Load();
  EXPECT_TRUE(opened()) << "a record was built without asking";
  ::close(watch);
}

// A common cache whose paper rows in use have a hole (a row without a paper
// id) is refused and rebuilt: a model's default paper may be that row.
TEST_F(ModelTable, CommonCacheWithAPaperRowWithoutIdIsRebuilt) {
  Load();
  std::string image = ReadWinFile(CommonCachePath());
  const std::size_t row5 = offsetof(CommonDataCache, Papers) + 5 * sizeof(AllPaperRecord);
  for (int16_t id : {0, -3}) {
    SCOPED_TRACE(id);
    std::memcpy(image.data() + row5, &id, sizeof id);
    WriteCommonCache(image);
    CommonData common;
    EXPECT_EQ(ReadCommonDataCache(CommonCachePath().c_str(), &common), CacheStatus::kBadContent);
    FreeModelTable();
    Load();
    ASSERT_EQ(ReadCommonDataCache(CommonCachePath().c_str(), &common), CacheStatus::kValid);
    EXPECT_GT(common.Papers.Rows[5].PaperId, 0);
  }
}

// A model cache image that passes every check, with wPPM 99 to tell it
// from a rebuilt record.
class ModelCacheFile : public ModelTable {
 protected:
  void SetUp() override {
    ModelTable::SetUp();
    Load();
    m_good = ReadWinFile(ModelCachePath());
    ASSERT_EQ(m_good.size(), 18348u);
    Patch<uint16_t>(m_good, offsetof(ModelDataCache, Record.Info.wPPM), 99);
  }
  // Changes the image and keeps its checksum right, so that the content
  // checks behind it are what refuses it.
  template <typename T>
  static void Patch(std::string& image, std::size_t offset, T value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
    if (image.size() != kModelDataCacheSize) return;
    const uint32_t crc = ModelCacheChecksum(reinterpret_cast<const BYTE*>(image.data()));
    std::memcpy(image.data() + kModelCacheChecksumOffset, &crc, 4);
  }
  // Loads the model in a fresh table from `image`.
  const ModelRecord& LoadFrom(const std::string& image, BOOL force = FALSE) {
    FreeModelTable();
    WriteWinFile(ModelCachePath(), image);
    return Load(kModel, force);
  }
  static constexpr std::size_t kInfo = offsetof(ModelDataCache, Record.Info);
  std::string m_good;
};

TEST_F(ModelCacheFile, AValidCacheIsTaken) {
  EXPECT_EQ(LoadFrom(m_good).Info.wPPM, 99);
  EXPECT_EQ(ReadWinFile(ModelCachePath()), m_good);
}

TEST_F(ModelCacheFile, StaleOrDamagedCachesAreRebuilt) {
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"one byte short", [](std::string& s) { s.pop_back(); }},
      {"one byte too long", [](std::string& s) { s.push_back(0); }},
      {"size word of the record alone", [](std::string& s) { Patch<uint32_t>(s, 0, 18344); }},
      {"bytes zeroed where no range check looks, checksum left",
       [](std::string& s) { std::memset(s.data() + 6000, 0, 12000); }},
      {"checksum alone changed", [](std::string& s) { s[kModelCacheChecksumOffset] ^= 1; }},
      // The preset defaults' last value: no range check reads it.
      {"a byte of the tail changed, checksum left", [](std::string& s) { s[s.size() - 4] ^= 1; }},
      {"empty", [](std::string& s) { s.clear(); }},
      {"older default file",
       [](std::string& s) { Patch<uint16_t>(s, offsetof(ModelDataCache, Record.Versions.DefaultFileVer), 2); }},
      {"other common data",
       [](std::string& s) { Patch<uint16_t>(s, offsetof(ModelDataCache, Record.Versions.InitDataFile2Ver), 9); }},
      {"paper count past 64", [](std::string& s) { Patch<int16_t>(s, kInfo + offsetof(PrinterInfo, PaperCount), 65); }},
      {"negative source count",
       [](std::string& s) { Patch<int16_t>(s, kInfo + offsetof(PrinterInfo, SourceCount), -1); }},
      {"paper row past the table",
       [](std::string& s) { Patch<int32_t>(s, kInfo + offsetof(PrinterInfo, PaperList), 64); }},
      {"source row past the table",
       [](std::string& s) { Patch<int32_t>(s, kInfo + offsetof(PrinterInfo, SourceList) + 4, 32); }},
      {"paper type past the table",
       [](std::string& s) { Patch<int32_t>(s, kInfo + offsetof(PrinterInfo, PaperTypeList), 9); }},
      {"media row past the media",
       [](std::string& s) { Patch<int32_t>(s, kInfo + offsetof(PrinterInfo, MediaTypeList), 21); }},
      {"source order past the list",
       [](std::string& s) { Patch<int32_t>(s, kInfo + offsetof(PrinterInfo, SourceOrder), 8); }},
      {"paper order negative",
       [](std::string& s) { Patch<int32_t>(s, kInfo + offsetof(PrinterInfo, PaperOrder), -1); }},
      {"quality row past the table",
       [](std::string& s) { Patch<int16_t>(s, kInfo + offsetof(PrinterInfo, QualityType), 8); }},
      {"media count past 32",
       [](std::string& s) { Patch<int16_t>(s, offsetof(ModelDataCache, Record.MediaTypeCount), 33); }},
      {"free-size set holding no size",
       [](std::string& s) {
         Patch<int16_t>(s,
                        offsetof(ModelDataCache, Record.SizeLimits) + kSizeSetFreePortrait * sizeof(CustomSizeLimits) +
                            offsetof(CustomSizeLimits, minWidth),
                        3000);
       }},
      {"font substitution count",
       [](std::string& s) { Patch<int16_t>(s, offsetof(ModelDataCache, Record.FontSubstitutionCount), 33); }},
      {"unterminated model name",
       [](std::string& s) { Patch<char16_t>(s, kInfo + offsetof(PrinterInfo, ModelName) + 128, u'X'); }},
      {"preset list past its table",
       [](std::string& s) {
         Patch<int16_t>(s, offsetof(ModelDataCache, Record.PresetInfo.PaperCount), 1);
         Patch<int32_t>(s, offsetof(ModelDataCache, Record.PresetInfo.PaperList), 100);
       }},
      {"another model's defaults",
       [](std::string& s) { Patch<char16_t>(s, offsetof(ModelDataCache, Record.Defaults.ModelName), u'Q'); }},
      {"another model's printer information",
       [](std::string& s) { Patch<char16_t>(s, kInfo + offsetof(PrinterInfo, ModelName), u'Q'); }},
  };
  const std::string rebuilt = ReadWinFile(ModelCachePath());
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string image = m_good;
    d.apply(image);
    const ModelRecord& r = LoadFrom(image);
    EXPECT_EQ(r.Info.wPPM, 28);
    EXPECT_EQ(ReadWinFile(ModelCachePath()), rebuilt);
  }
}

TEST_F(ModelCacheFile, ForceSkipsOnlyTheDefaultsNameCheck) {
  std::string image = m_good;
  Patch<char16_t>(image, offsetof(ModelDataCache, Record.Defaults.ModelName), u'Q');
  EXPECT_EQ(LoadFrom(image, TRUE).Info.wPPM, 99);
  // A record whose defaults name another model is reloaded (and rebuilt, as
  // its cache names another model).
  EXPECT_EQ(Load().Info.wPPM, 28);

  image = m_good;
  Patch<char16_t>(image, kInfo + offsetof(PrinterInfo, ModelName), u'Q');
  EXPECT_EQ(LoadFrom(image, TRUE).Info.wPPM, 28);
}

TEST_F(ModelCacheFile, DitherSlotsAreNeverTakenFromACache) {
  std::string image = m_good;
  std::memset(image.data() + kInfo + offsetof(PrinterInfo, MeshDitherSlots), 0x77, 16);
  Patch<uint8_t>(image, 0, image[0]);  // the checksum made right
  const ModelRecord& r = LoadFrom(image);
  EXPECT_EQ(r.Info.wPPM, 99);  // no reason to reject the cache
  for (uint8_t b : r.Info.MeshDitherSlots[0]) EXPECT_EQ(b, 0);
}

TEST_F(ModelTable, NameDifferingInCaseOnlyIsNotReloaded) {
  Load();
  ModelRecord* r = FindModelRecord(kModel);
  platform::CopyText(r->Defaults.ModelName, 128, u"zev stratafax c2610");
  r->Info.wPPM = 55;
  EXPECT_EQ(&Load(u"Zev Stratafax C2610"), r);
  EXPECT_EQ(r->Info.wPPM, 55);
  // Another name in the defaults makes the record reload.
  platform::CopyText(r->Defaults.ModelName, 128, u"ZEV STRATAFAX C2610 (old)");
  Load();
  EXPECT_EQ(r->Info.wPPM, 28);
  EXPECT_EQ(std::u16string(r->Defaults.ModelName), kModel);
}

TEST_F(ModelCacheFile, CommonCacheDamage) {
  FreeModelTable();
  std::string good = ReadWinFile(CommonCachePath());
  ASSERT_EQ(good.size(), 34896u);
  // Row 0 of the paper table with another width, to tell the cache from a rebuild.
  const std::size_t width0 = offsetof(CommonDataCache, Papers) + offsetof(AllPaperRecord, Width);
  Patch<int16_t>(good, width0, 1);
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
    bool taken;
  };
  const Damage damages[] = {
      {"none", [](std::string&) {}, true},
      {"one byte short", [](std::string& s) { s.pop_back(); }, false},
      {"one byte too long", [](std::string& s) { s += "x"; }, false},
      {"size word", [](std::string& s) { Patch<uint32_t>(s, 0, 34895); }, false},
      {"paper list version", [](std::string& s) { Patch<uint16_t>(s, 4, 2); }, false},
      {"user data version", [](std::string& s) { Patch<uint16_t>(s, 6, 0); }, false},
      {"byte count past 8",
       [](std::string& s) {
         Patch<int16_t>(s, offsetof(CommonDataCache, Papers) + offsetof(AllPaperRecord, PortraitByteCount), 9);
       },
       false},
      {"unterminated paper name",
       [](std::string& s) {
         Patch<char16_t>(s, offsetof(CommonDataCache, Papers) + offsetof(AllPaperRecord, Name) + 126, u'X');
       },
       false},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string image = good;
    d.apply(image);
    FreeModelTable();
    WriteCommonCache(image);
    Load();
    EXPECT_EQ(GetAllPaperTable().Rows[0].Width, d.taken ? 1 : 2480);
    EXPECT_EQ(ReadWinFile(CommonCachePath()).size(), 34896u);
  }
  // Damage no range check sees (a dither table zeroed), or a checksum file
  // missing or cut: the cache is rebuilt, and its new checksum file fits it.
  std::string zeroed = good;
  std::memset(zeroed.data() + offsetof(CommonDataCache, Dither) + 3 * sizeof(DitherTable), 0, sizeof(DitherTable));
  const std::u16string sum = CommonCachePath() + u".sum";
  const std::function<void()> damages2[] = {
      [&] {
        WriteCommonCache(good);
        WriteWinFile(CommonCachePath(), zeroed);
      },
      [&] {
        WriteCommonCache(good);
        ASSERT_TRUE(DeleteFileW(sum.c_str()));
      },
      [&] {
        WriteCommonCache(good);
        WriteWinFile(sum, ReadWinFile(sum).substr(0, 7));
      },
  };
  for (std::size_t i = 0; i < std::size(damages2); ++i) {
    SCOPED_TRACE(i);
    FreeModelTable();
    damages2[i]();
    CommonData common;
    EXPECT_EQ(ReadCommonDataCache(CommonCachePath().c_str(), &common), CacheStatus::kDamaged);
    Load();
    EXPECT_EQ(GetAllPaperTable().Rows[0].Width, 2480);
    ASSERT_EQ(ReadCommonDataCache(CommonCachePath().c_str(), &common), CacheStatus::kValid);
  }
}

TEST_F(ModelTable, CommonCacheHoldsTheDitherTablesInItsOwnOrder) {
  Load();
  std::string image = ReadWinFile(CommonCachePath());
  ASSERT_EQ(image.size(), 34896u);
  const int order[18] = {1, 2, 3, 4, 7, 5, 8, 6, 9, 10, 11, 12, 13, 16, 14, 17, 15, 18};
  for (int slot = 0; slot < 18; ++slot) {
    DitherTable t;
    std::memcpy(&t, image.data() + 11784 + 1284 * slot, sizeof t);
    EXPECT_EQ(ditherpattern::Mismatch(t, order[slot]), -1) << "slot " << slot;
  }
  for (int id = 1; id <= 18; ++id) EXPECT_EQ(ditherpattern::Mismatch(*GetDitherTable(id), id), -1) << id;
  // And back from the cache in a fresh table.
  LoadFresh();
  for (int id = 1; id <= 18; ++id) EXPECT_EQ(ditherpattern::Mismatch(*GetDitherTable(id), id), -1) << id;
  EXPECT_EQ(GetDitherTable(0), nullptr);
  EXPECT_EQ(GetDitherTable(19), nullptr);
  EXPECT_EQ(SelectDitherTable(false, 3), GetDitherTable(3));
  EXPECT_EQ(SelectDitherTable(false, 12), GetDitherTable(6));
  EXPECT_EQ(SelectDitherTable(true, 12), GetDitherTable(12));
  EXPECT_EQ(SelectDitherTable(true, 3), GetDitherTable(15));
  // The row count of a table taken from the cache ends at the last paper.
  EXPECT_EQ(GetAllPaperTable().RowCount, 23);
}

TEST_F(ModelTable, Stamp) {
  DataFileVersions stamp{};
  EXPECT_EQ(LoadModelData(kModel, &stamp, FALSE), 1);
  EXPECT_EQ(stamp.InitDataFile2Ver, 1);
  EXPECT_EQ(stamp.InitDataFile3Ver, 1);
  EXPECT_EQ(stamp.DefaultFileVer, 3);
  EXPECT_EQ(stamp.CustomFileVer, 1);
  stamp.Reserved[0] = 0x1234;
  stamp.Reserved[1] = 0x5678;
  EXPECT_EQ(LoadModelData(kModel, &stamp, FALSE), 0);
  EXPECT_EQ(stamp.Reserved[0], 0);
  EXPECT_EQ(stamp.Reserved[1], 0);
  stamp.CustomFileVer = 9;
  EXPECT_EQ(LoadModelData(kModel, &stamp, FALSE), 1);
  EXPECT_EQ(stamp.CustomFileVer, 1);
}

TEST_F(ModelTable, RecordsKeepTheirAddresses) {
  const ModelRecord* first = &Load();
  Load(kA3Model);
  Load(kMonoModel);
  for (int i = 0; i < 12; ++i) Load(platform::FormatW(u"Unlisted Model %d", i).c_str());
  EXPECT_EQ(ModelRecordCount(), 15);
  EXPECT_EQ(FindModelRecord(kModel), first);
  EXPECT_EQ(&Load(kModel, TRUE), first);
  InvalidateModelTable();
  EXPECT_EQ(first->Loaded, 0u);
  EXPECT_EQ(&Load(), first);
  EXPECT_EQ(first->Loaded, 1u);
  EXPECT_EQ(ModelRecordCount(), 15);
}

TEST_F(ModelTable, NamesThatGetNoRecord) {
  std::u16string tooLong(65, u'M');
  for (LPCWSTR name : {static_cast<LPCWSTR>(nullptr), u"", tooLong.c_str()}) {
    EXPECT_EQ(LoadModelData(name, nullptr, FALSE), 0);
    EXPECT_EQ(FindModelRecord(name), nullptr);
    EXPECT_EQ(FindDefaultSettings(name), nullptr);
  }
  EXPECT_EQ(ModelRecordCount(), 0);
  EXPECT_EQ(FindModelRecord(kModel), nullptr);
  std::u16string longest(64, u'M');
  Load(longest.c_str());
}

// Each heap allocation of a load from the caches failing in turn (the
// table's own blocks are the last two): the table stays as it was, with the
// cause in the last error, or the record is the one a clean load makes;
// either way no file changes.
TEST_F(ModelTable, AFailedAllocationLeavesTheTableAsItWas) {
  const std::string clean = LoadFresh();
  const std::u16string files[] = {kSettingsIni, CommonCachePath(), CommonCachePath() + u".sum", ModelCachePath()};
  std::vector<std::string> before;
  for (const std::u16string& f : files) before.push_back(ReadWinFile(f));
  FreeModelTable();
  const unsigned long long start = platform::HeapAllocationCount();
  LoadFresh();
  const long count = static_cast<long>(platform::HeapAllocationCount() - start);
  ASSERT_GE(count, 2);
  for (long nth = 1; nth <= count; ++nth) {
    SCOPED_TRACE(nth);
    FreeModelTable();
    platform::HeapFailNthAllocation(nth);
    EXPECT_EQ(LoadModelData(kModel, nullptr, FALSE), 0);
    const DWORD error = GetLastError();
    platform::HeapFailNthAllocation(0);
    if (const ModelRecord* r = FindModelRecord(kModel)) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r), sizeof *r), clean);
    } else {
      EXPECT_EQ(ModelRecordCount(), 0);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    for (std::size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(ReadWinFile(files[i]), before[i]);
  }
  Load();
  EXPECT_EQ(ModelRecordCount(), 1);
}

TEST_F(ModelTable, FreeModelTableReleasesEveryBlock) {
  std::size_t before = platform::HeapLiveBlocks();
  Load();
  Load(kA3Model);
  for (int i = 0; i < 6; ++i) Load(platform::FormatW(u"Unlisted Model %d", i).c_str());
  FreeModelTable();
  EXPECT_EQ(platform::HeapLiveBlocks(), before);
  EXPECT_EQ(FindModelRecord(kModel), nullptr);
}

TEST_F(ModelTable, FindIgnoresTheCaseOfLettersOnly) {
  const ModelRecord* r = &Load();
  EXPECT_EQ(FindModelRecord(u"zev stratafax c2610"), r);
  EXPECT_EQ(FindDefaultSettings(u"Zev Stratafax C2610"), &r->Defaults);
  EXPECT_EQ(FindModelRecord(u"ZEV STRATAFAX C261"), nullptr);

  const struct {
    const char16_t* a;
    const char16_t* b;
    int result;
  } cases[] = {
      {u"abc", u"ABC", 0},     {u"abc", u"abd", 'C' - 'D'}, {u"ab", u"abc", -1}, {u"abc", u"ab", -1},
      {u"\u00e9", u"\u00c9", 0xE9 - 0xC9}, {u"", u"", 0},  {u"b", u"A", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareNoCaseAscii(c.a, c.b), c.result) << platform::Utf16ToUtf8(c.a);
  EXPECT_EQ(CompareNoCaseAscii(nullptr, u""), 0);
}

TEST_F(ModelTable, MonochromeModelDefaultsToBlackAndWhite) {
  const ModelRecord& mono = Load(kMonoModel);
  EXPECT_EQ(mono.Info.Capabilities & (kCapMonochrome | kCapMKK), kCapMonochrome | kCapMKK);
  EXPECT_EQ(mono.Defaults.UDcolormode, 2);
  EXPECT_EQ(Load(kModel).Defaults.UDcolormode, 0);
}

TEST_F(ModelTable, SampleModelsCoverEveryCapabilityAndTrayBit) {
  ktrvtest::InstallUserExe(true);  // HeiseFont counts on a Japanese system only
  uint32_t caps = 0, trays = 0;
  for (LPCWSTR model : {kModel, kA3Model, kMonoModel}) {
    const ModelRecord& r = Load(model);
    caps |= r.Info.Capabilities;
    for (uint32_t w : r.PaperTrayWords) trays |= w;
    for (const MediaTypeEntry& m : r.MediaTypes) trays |= m.TrayWord;
  }
  EXPECT_EQ(caps, 0xFDB7FEFFu);  // all 28 capability bits
  EXPECT_EQ(trays, 0x5F0F03FFu);
}

TEST_F(ModelTable, WorksWithoutTheCacheFolder) {
  std::filesystem::remove_all(platform::MapPath(kCacheFolder));
  const ModelRecord& r = Load();
  EXPECT_EQ(r.Info.wPPM, 28);
  EXPECT_FALSE(WinFileExists(kCacheFolder));
}

TEST_F(ModelTable, AFailedCacheWriteLeavesNoFile) {
  platform::InjectFault("WriteFile", ERROR_DISK_FULL, 0, -1);
  const ModelRecord& r = Load();
  platform::ClearFaults();
  EXPECT_EQ(r.Info.wPPM, 28);
  // Only the settings INI, which the profile API writes.
  for (const auto& entry : std::filesystem::directory_iterator(platform::MapPath(kCacheFolder)))
    EXPECT_EQ(entry.path().extension(), ".INI") << entry.path();
}

// A writer killed while it rebuilt a cache leaves its temporary file beside
// the cache (the cache itself is never torn). The next rebuild removes the
// files of writers whose process is gone, and never one of a process that
// still runs: this process's own, or a writer at work elsewhere.
TEST_F(ModelTable, TemporaryFilesOfDeadWritersGoAtTheNextRebuild) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const auto temp = [](const std::u16string& cache, unsigned pid) {
    return cache + platform::FormatW(u".%u-%u.tmp", pid, pid + 1);
  };
  const std::u16string caches[] = {CommonCachePath(), ModelCachePath()};
  for (const std::u16string& cache : caches) {
    WriteWinFile(temp(cache, static_cast<unsigned>(dead)), "cut short");
    WriteWinFile(temp(cache, GetCurrentProcessId()), "this process");
    WriteWinFile(temp(cache, static_cast<unsigned>(::getppid())), "a writer at work");
  }
  WriteWinFile(CommonCachePath() + u".tmp", "no writer named");
  std::filesystem::remove(platform::MapPath(CommonCachePath()));
  std::filesystem::remove(platform::MapPath(ModelCachePath()));
  LoadFresh();
  for (const std::u16string& cache : caches) {
    SCOPED_TRACE(platform::Utf16ToUtf8(cache));
    EXPECT_FALSE(WinFileExists(temp(cache, static_cast<unsigned>(dead))));
    EXPECT_TRUE(WinFileExists(temp(cache, GetCurrentProcessId())));
    EXPECT_TRUE(WinFileExists(temp(cache, static_cast<unsigned>(::getppid()))));
    EXPECT_TRUE(WinFileExists(cache));
  }
  EXPECT_TRUE(WinFileExists(CommonCachePath() + u".tmp"));
}

TEST_F(ModelTable, ModelWithoutDataFiles) {
  const ModelRecord& r = Load(u"Unlisted Model");
  EXPECT_EQ(r.Versions.DefaultFileVer, 0);
  EXPECT_EQ(r.Versions.CustomFileVer, 0);
  EXPECT_EQ(r.Info.Capabilities, kDefaultCapabilities);
  EXPECT_EQ(r.Info.wPPM, 18);
  EXPECT_EQ(std::u16string(r.Defaults.UDszFont), u"Arial");
  EXPECT_EQ(r.MediaTypeCount, 21);
  EXPECT_FALSE(WriteModelCache(u"Unlisted Model", r));
}

TEST_F(ModelTable, WriteModelCacheRefusesARecordNotLoaded) {
  ModelRecord empty{};
  EXPECT_FALSE(WriteModelCache(kModel, empty));
  EXPECT_FALSE(WinFileExists(ModelCachePath()));
  EXPECT_TRUE(WriteModelCache(kModel, Load()));
}

class CachePath : public ktrvtest::SandboxTest {};

TEST_F(CachePath, NamesFromTheIndexFile) {
  const struct {
    const char16_t* value;
    const char16_t* base;  // null: no cache
  } cases[] = {
      {u"KTRVC26D.INI", u"KTRVC26D"},
      {u"KTRV.DITH.DLL", u"KTRV"},
      {u"NOEXT", u"NOEXT"},
      {u"models\\KTRVC26D.INI", u"KTRVC26D"},
      {u"..\\..\\Windows\\win.ini", u"win"},
      {u"a/b.ini", u"b"},
      {u"C:evil.ini", nullptr},
      {u"x*y.ini", nullptr},
      {u".INI", nullptr},
      {u"", nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? platform::Utf16ToUtf8(c.value) : "null");
    WCHAR out[MAX_PATH] = u"junk";
    bool ok = GetCachePath(out, MAX_PATH, c.value);
    EXPECT_EQ(ok, c.base != nullptr);
    EXPECT_EQ(std::u16string(out),
              c.base ? u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\" + std::u16string(c.base) + u".cah" : u"");
  }
  WCHAR small[20] = u"junk";
  EXPECT_FALSE(GetCachePath(small, 20, u"KTRVC26D.INI"));
  EXPECT_EQ(small[0], 0);
}

}  // namespace
