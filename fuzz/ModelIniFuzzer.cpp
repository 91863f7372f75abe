// libFuzzer target: the model data files. The input replaces one of the
// package's INI files (a model's default or custom file, the common paper
// list or the common user-paper and watermark import file); the model is
// then built from the files (no cache: every cache is removed first) and
// used the way the interface DLL uses it (ModelExercise.h), or, when a model
// file is no INI file, must not be loaded at all. Checked: no
// memory fault, the default DEVMODE keeps every field rule, and the cache
// written from the record reads back valid and unchanged (so the range
// checks of a cache reader accept what the INI readers built).
//
// Input: byte 0 chooses the file (low two bits) and the model (the next
// bits); the rest is the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DataFileCheck.h"
#include "FuzzSandbox.h"
#include "IndexFile.h"
#include "ModelCache.h"
#include "ModelExercise.h"
#include "ModelTable.h"
#include "SettingsIni.h"
#include "UserPaperTable.h"

namespace {

using fuzzsandbox::kModels;

constexpr const char16_t* kModelFiles[3][2] = {
    {u"KTRVC26D.INI", u"KTRVC26C.INI"},
    {u"KTRVC36D.INI", u"KTRVC36C.INI"},
    {u"KTRVM26D.INI", u"KTRVM26C.INI"},
};
constexpr const char16_t* kCommonFiles[2] = {u"KTRVPAPR.INI", u"KTRVUSER.INI"};

struct Saved {
  std::string path;
  std::vector<unsigned char> bytes;
};
std::vector<Saved> g_files;  // every file an input may replace, as shipped
Saved g_settings;            // the settings INI as set up

void Remember(Saved& s, const std::string& path) {
  s.path = path;
  s.bytes = fuzzsandbox::ReadWholeFile(path);
}

void SetUp() {
  fuzzsandbox::SetUpDriverSandbox("model-ini", KTRV_PACKAGE_DATA_DIR);
  for (auto& pair : kModelFiles)
    for (const char16_t* name : pair) Remember(g_files.emplace_back(), fuzzsandbox::DriverFilePath(name));
  for (const char16_t* name : kCommonFiles) Remember(g_files.emplace_back(), fuzzsandbox::DriverFilePath(name));
  Remember(g_settings, platform::MapPath(SettingsIniPath));
}

void RemoveCaches() {
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(platform::MapPath(u"C:\\ProgramData\\Pelmark\\Drv\\KTRV"), ec))
    std::filesystem::remove(entry.path(), ec);
}

// The record as its cache holds it: dither slots are never kept.
void CheckCacheRoundTrip(int model) {
  const ModelRecord* record = FindModelRecord(kModels[model].model);
  if (!record) return;  // no memory for the table
  WCHAR base[MAX_PATH];
  if (!ReadDatFileValue(kModels[model].model, u"DefaultFile", base, MAX_PATH, FALSE)) return;
  WCHAR path[MAX_PATH];
  if (!GetCachePath(path, MAX_PATH, base)) return;
  static ModelRecord back;
  if (ReadModelDataCache(path, &back) != CacheStatus::kValid)
    fuzzsandbox::Fail("model-ini", "the cache written from a built record does not read back valid");
  if (std::memcmp(&back, record, sizeof back) != 0)
    fuzzsandbox::Fail("model-ini", "the cache written from a built record reads back changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool ready = (SetUp(), true);
  (void)ready;
  if (size < 1) return 0;
  const int which = data[0] & 3;
  const int model = (data[0] >> 2) % 3;
  // The model's two files, or a common file (after every model's pair).
  const std::size_t index = which < 2 ? static_cast<std::size_t>(model * 2 + which)
                                      : std::size(kModelFiles) * 2 + static_cast<std::size_t>(which - 2);
  const Saved& file = g_files[index];
  fuzzsandbox::WriteWholeFile(file.path, data + 1, size - 1);
  fuzzsandbox::ForgetParsedIniFiles();
  RemoveCaches();

  LoadModelData(kModels[model].model, nullptr, TRUE);
  // A model file that is no INI file fails the model's load: no record.
  DataFileProblem problem;
  if (CheckModelFiles(kModels[model].model, &problem)) {
    CheckCacheRoundTrip(model);
    modelexercise::Defaults("model-ini", model, data[size - 1]);
  } else if (FindModelRecord(kModels[model].model)) {
    fuzzsandbox::Fail("model-ini", "a model whose files cannot serve was loaded");
  }

  // Back to the shipped files and settings for the next input.
  fuzzsandbox::WriteWholeFile(file.path, file.bytes.data(), file.bytes.size());
  fuzzsandbox::WriteWholeFile(g_settings.path, g_settings.bytes.data(), g_settings.bytes.size());
  fuzzsandbox::ForgetParsedIniFiles();
  ReloadUserPaperTable();
  return 0;
}
