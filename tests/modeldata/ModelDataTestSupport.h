// Shared pieces of the model-data tests: the dither tables' documented
// pattern, and a sandbox with the sample package installed and the settings
// model pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "DitherTable.h"
#include "DriverModule.h"
#include "InstalledDriverTest.h"
#include "ModelTable.h"
#include "SettingsIni.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace ditherpattern {

// Byte k of dither table `id` in the sample module: the id, 0xD7, then
// (3k + 41 id) mod 256.
inline uint8_t Byte(int id, int k) {
  if (k == 0) return static_cast<uint8_t>(id);
  if (k == 1) return 0xD7;
  return static_cast<uint8_t>((3 * k + 41 * id) & 0xFF);
}

// The first byte of `table` that is not the pattern of table `id`, or -1.
inline int Mismatch(const DitherTable& table, int id) {
  for (int k = 0; k < static_cast<int>(kDitherTableBytes); ++k)
    if (table.Bytes[k] != Byte(id, k)) return k;
  return -1;
}

}  // namespace ditherpattern

inline std::string ReadFileBytes(const std::string& linuxPath) {
  std::ifstream in(linuxPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes an INI file and drops the profile cache, so that a rewrite within
// the file system's timestamp granularity is never mistaken for the old file.
#define KTRV_WRITE_INI(path, text)                                 \
  do {                                                             \
    WriteWinFile(path, text);                                      \
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr); \
  } while (0)

// The sample package installed, the settings model reading it the way the
// interface DLL does, and the cache folder present.
class InstalledModelData : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    // The model data are built here from the data files alone, not taken
    // from what the printers' set-up built and wrote.
    RemoveModelCaches();
    DeleteFileW(kSettingsIni);
    // The paper lists of the sample models depend on the user's country.
    platform::SetUserDefaultLCID(0x0409);
    InitializeCriticalSection(&DriverLock);
    m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(m_ui, nullptr);
    SetDriverModule(m_ui);
    ASSERT_TRUE(BuildSettingsIniPath());
    SHCreateDirectoryExW(nullptr, kCacheFolder, nullptr);
  }
  void TearDown() override {
    FreeModelTable();
    SetDriverModule(nullptr);
    DeleteCriticalSection(&DriverLock);
    InstalledDriverTest::TearDown();
  }
  static std::u16string CacheFile(std::u16string_view base) {
    return std::u16string(kCacheFolder) + u"\\" + std::u16string(base) + u".cah";
  }
  static constexpr const char16_t* kCacheFolder = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV";
  static constexpr const char16_t* kA3Model = u"ZEV STRATAFAX C3620";
  static constexpr const char16_t* kMonoModel = u"ZEV STRATAFAX M2605";
  HMODULE m_ui = nullptr;
};
