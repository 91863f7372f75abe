// The 8-bit module and resource calls against their UTF-16 forms, with a
// folder name outside ASCII so that the code page matters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/FixtureIds.h"
#include "fixtures/FixtureModules.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"
#include "platform/WinString.h"

namespace {

using ktrvtest::FixtureModule;
using ktrvtest::InstallFile;

// The same path three ways: UTF-16, code page 1252 bytes where the 'é' is one byte, and UTF-8
// bytes where it is two.
constexpr const char16_t* kWidePath = u"C:\\Drivers\\Caf\u00e9\\KTRVTEST_RES.DLL";
constexpr const char* kAnsiPath1252 = "C:\\Drivers\\Caf\xe9\\KTRVTEST_RES.DLL";
constexpr const char* kAnsiPathUtf8 = "C:\\Drivers\\Caf\xc3\xa9\\KTRVTEST_RES.DLL";

class AnsiModules : public ktrvtest::ModuleTest {
 protected:
  void SetUp() override {
    // The current code page is saved before forcing 1252, so TearDown can put it back.
    ModuleTest::SetUp();
    m_codePage = GetACP();
    platform::SetAnsiCodePage(1252);
    InstallFile(FixtureModule("KTRVTEST_RES.DLL"), kWidePath);
  }
  void TearDown() override {
    // Undone in reverse order of SetUp: code page first, then the base fixture.
    platform::SetAnsiCodePage(m_codePage);
    ModuleTest::TearDown();
  }

 private:
  UINT m_codePage = 1252;
};

TEST_F(AnsiModules, LoadLibraryTakesTheAnsiCodePage) {
  HMODULE wide = LoadLibraryW(kWidePath);
  ASSERT_NE(wide, nullptr);
  // The narrow call resolves to the same module and returns its handle again, raising its load
  // count; hence three FreeLibrary calls for three loads.
  EXPECT_EQ(LoadLibraryA(kAnsiPath1252), wide);
  platform::SetAnsiCodePage(CP_UTF8);
  // After the switch to UTF-8, the UTF-8 bytes name the same file.
  EXPECT_EQ(LoadLibraryA(kAnsiPathUtf8), wide);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(FreeLibrary(wide));
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("C:\\Drivers\\MISSING.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(AnsiModules, ModuleFileNameIsCutByBytesOnWholeCharacters) {
  HMODULE module = LoadLibraryW(kWidePath);
  ASSERT_NE(module, nullptr);
  struct Case {
    UINT codePage;
    const char* path;
  } cases[] = {{1252, kAnsiPath1252}, {CP_UTF8, kAnsiPathUtf8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    platform::SetAnsiCodePage(c.codePage);
    // Bytes in the current code page: the UTF-8 path is one longer than the 1252 path.
    const DWORD length = static_cast<DWORD>(std::strlen(c.path));
    char out[MAX_PATH];
    // When the name fits, the count excludes the terminator.
    EXPECT_EQ(GetModuleFileNameA(module, out, MAX_PATH), length);
    EXPECT_STREQ(out, c.path);
    // One byte short: the terminator takes the last place.
    std::memset(out, 'x', sizeof out);
    SetLastError(0);
    // A buffer of exactly the name's length returns that length with ERROR_INSUFFICIENT_BUFFER,
    // holding length - 1 bytes plus the terminator.
    EXPECT_EQ(GetModuleFileNameA(module, out, length), length);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(out), std::string(c.path, length - 1));
  }
  // "C:\Drivers\Caf" is 14 bytes; in UTF-8 the 'é' takes two, so a buffer of
  // 16 has room for 15 bytes but gets only the 14 before the character.
  char out[16];
  std::memset(out, 'x', sizeof out);
  // Truncation returns the full buffer size, 16, even though only 14 bytes plus the terminator
  // were written.
  EXPECT_EQ(GetModuleFileNameA(module, out, sizeof out), 16u);
  EXPECT_STREQ(out, "C:\\Drivers\\Caf");
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(0);
  // The one load has been freed, so the handle is now refused.
  EXPECT_EQ(GetModuleFileNameA(module, out, sizeof out), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(AnsiModules, FindResourceMatchesTheWideForm) {
  // Loaded as a data file, which is enough for resource lookups.
  HMODULE module = LoadLibraryExW(kWidePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  struct Case {
    LPCSTR name;
    LPCSTR type;
    LPCWSTR wideName;
    LPCWSTR wideType;
  } cases[] = {
      {MAKEINTRESOURCEA(IDR_CHOICE_B), MAKEINTRESOURCEA(10), MAKEINTRESOURCEW(IDR_CHOICE_B), RT_RCDATA},
      {"Sample", "KtrvData", u"Sample", u"KtrvData"},
      {"#5", "KTRVDATA", u"#5", u"KTRVDATA"},
      {MAKEINTRESOURCEA(IDR_BLOB), MAKEINTRESOURCEA(RT_FIXTURE_BLOB), MAKEINTRESOURCEW(IDR_BLOB),
       MAKEINTRESOURCEW(RT_FIXTURE_BLOB)},
  };
  for (const Case& c : cases) {
    HRSRC wide = FindResourceW(module, c.wideName, c.wideType);
    ASSERT_NE(wide, nullptr);
    // The narrow lookup must give the identical HRSRC as the wide one, not just some match.
    EXPECT_EQ(FindResourceA(module, c.name, c.type), wide);
  }
  SetLastError(0);
  EXPECT_EQ(FindResourceA(module, "Missing", "KtrvData"), nullptr);
  // An unknown name with a known type reports the name as not found.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
