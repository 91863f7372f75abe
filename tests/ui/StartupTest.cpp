/*
 * Checks the UI DLL's start-up: once loaded it stays loaded for the process. Visual styles bind
 * only when the full UxTheme.dll is installed. Process shutdown frees everything attach allocated.
 * Each test loads through LoadUi and uses platform::ShutdownProcess to get a fresh attach.
 */
#include <gtest/gtest.h>

#include "InstalledDriverTest.h"
#include "platform/Control.h"

namespace {

class Startup : public ktrvtest::InstalledDriverTest {
 protected:
  // Each call adds a load reference, so tests that must reattach call platform::ShutdownProcess
  // rather than FreeLibrary.
  HMODULE LoadUi() { return LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str()); }
};

TEST_F(Startup, StaysLoadedForTheProcess) {
  HMODULE ui = LoadUi();
  ASSERT_NE(ui, nullptr);
  EXPECT_TRUE(FreeLibrary(ui));
  // Start-up took a reference of its own: the DLL is still there.
  EXPECT_EQ(GetModuleHandleW(u"KTRV_UI.DLL"), ui);
  EXPECT_NE(GetProcAddress(ui, "DllMain"), nullptr);
}

TEST_F(Startup, BindsVisualStylesOnlyWhenAllSixArePresent) {
  struct Case {
    const char16_t* uxtheme;  // file installed as UxTheme.dll, or null for none
    bool bound;
  } cases[] = {{u"UxTheme.dll", true}, {u"UxThemePartial.dll", false}, {nullptr, false}};
  std::string full = ReadWinFile(u"C:\\Windows\\System32\\UxTheme.dll");
  std::string partial = ReadWinFile(u"C:\\Windows\\System32\\UxThemePartial.dll");
  ASSERT_FALSE(full.empty());
  ASSERT_FALSE(partial.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uxtheme ? platform::Utf16ToUtf8(c.uxtheme) : "none");
    // Deleting first lets the null case run with no UxTheme.dll; the other cases write back one of
    // the copies read before the loop.
    DeleteFileW(u"C:\\Windows\\System32\\UxTheme.dll");
    if (c.uxtheme)
      WriteWinFile(u"C:\\Windows\\System32\\UxTheme.dll", std::u16string_view(c.uxtheme) == u"UxTheme.dll" ? full : partial);
    ASSERT_NE(LoadUi(), nullptr);
    // The full file gives true for both checks; the partial file or none gives false for both.
    EXPECT_EQ(GetModuleHandleW(u"UxTheme.dll") != nullptr, c.bound);
    EXPECT_EQ(GetModuleHandleW(u"user32.dll") != nullptr, c.bound);
    platform::ShutdownProcess();
  }
}

TEST_F(Startup, DetachFreesWhatAttachAllocated) {
  // One user-defined paper entry gives attach something to allocate, so the growth check below is
  // meaningful.
  WriteSettingsIni("[UserDefPaper]\r\nnumDefine=1\r\nPaperEntry=277,\r\nPaper277=A5W,1480,2100,1,0\r\n");
  std::size_t before = platform::HeapLiveBlocks();
  ASSERT_NE(LoadUi(), nullptr);
  EXPECT_GT(platform::HeapLiveBlocks(), before);
  platform::ShutdownProcess();  // process exit detaches the pinned DLL
  EXPECT_EQ(platform::HeapLiveBlocks(), before);
  EXPECT_EQ(GetModuleHandleW(u"KTRV_UI.DLL"), nullptr);
}

TEST_F(Startup, ReloadStartsAfresh) {
  ASSERT_NE(LoadUi(), nullptr);
  platform::ShutdownProcess();
  // The baseline is taken after one full cycle, so a second load and shutdown must return to
  // exactly it.
  std::size_t before = platform::HeapLiveBlocks();
  HMODULE ui = LoadUi();
  ASSERT_NE(ui, nullptr);
  platform::ShutdownProcess();
  EXPECT_EQ(platform::HeapLiveBlocks(), before);
}

}  // namespace
