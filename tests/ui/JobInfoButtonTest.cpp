// The Job Options page's job-information button: shown only while the
// capability file's watermark module is beside the driver; a click hands
// the module the page and the printer name and changes nothing of the job;
// a module without the entry, a file that is no module and a module that
// answers failure are all taken quietly. Its context menu opens the
// module's own help file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DocumentSheetFixture.h"
#include "JobInfoStandIn.h"
#include "platform/ComPropSheet.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/WinReg.h"
#include "platform/WinShell.h"
#include "platform/WinUser.h"

namespace {

using namespace ktrvtest::sheet;

constexpr int kJobInfoButton = 264;
constexpr const char16_t* kKey = kJobInfoStandInKey;

std::string BuiltModule(const char* name) {
  std::ifstream in(std::string(KTRV_JOBINFO_MODULE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class JobInfoButton : public DocumentSheetTest {
 protected:
  // Opens the sheet on the Job Options page; whether 264 shows, and the
  // caller's DEVMODE after `click` times a click and OK.
  std::vector<BYTE> Play(int clicks, bool* shown, std::u16string* page = nullptr) {
    return DocumentSheetTest::Play(1, [&](HWND p) {
      *shown = IsWindowVisible(GetDlgItem(p, kJobInfoButton)) != FALSE;
      if (page) {
        char text[32];
        std::snprintf(text, sizeof text, "%#zx", reinterpret_cast<std::size_t>(p));
        *page = std::u16string(text, text + std::strlen(text));
      }
      for (int i = 0; i < clicks; ++i) platform::Click(GetDlgItem(p, kJobInfoButton));
    });
  }
  static std::vector<std::u16string> Calls() { return JobInfoStandInCalls(); }
  // What the module's last load recorded: whether an activation context was
  // active (-1 when no load recorded anything).
  static int LoadedUnderContext() {
    HKEY key = nullptr;
    DWORD value = 0, bytes = sizeof value, type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    const bool read = RegQueryValueExW(key, u"LoadedUnderContext", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                       &bytes) == ERROR_SUCCESS && type == REG_DWORD;
    RegCloseKey(key);
    return read ? static_cast<int>(value) : -1;
  }
};

TEST_F(JobInfoButton, HiddenWithoutTheModule) {
  ASSERT_FALSE(WinFileExists(DriverFile(u"KTRVJWMK.DLL")));
  bool shown = true;
  Play(0, &shown);
  EXPECT_FALSE(shown);
}

TEST_F(JobInfoButton, ClickHandsTheModuleThePageAndPrinterAndChangesNothing) {
  WriteWinFile(DriverFile(u"KTRVJWMK.DLL"), BuiltModule("KTRVJWMK.DLL"));
  bool shown = false;
  const std::vector<BYTE> untouched = Play(0, &shown);
  std::u16string page;
  const std::vector<BYTE> clicked = Play(2, &shown, &page);
  EXPECT_TRUE(shown);
  const std::u16string call = u"JobInfoWMK_SettingW " + page + u" Sample Colour Printer";
  EXPECT_EQ(Calls(), (std::vector<std::u16string>{call, call}));
  EXPECT_EQ(clicked, untouched);
  // Loaded under the interface DLL's activation context, as its companions are.
  EXPECT_EQ(LoadedUnderContext(), 1);
}

// A right click on the button opens the contents of the module's own help
// file beside it through WinHelp; the other controls keep their popups.
TEST_F(JobInfoButton, ContextMenuOpensTheModulesHelpFile) {
  WriteWinFile(DriverFile(u"KTRVJWMK.DLL"), BuiltModule("KTRVJWMK.DLL"));
  (void)platform::TakeShellCalls();
  DocumentSheetTest::Play(1, [](HWND page) {
    for (int id : {kJobInfoButton, 229}) {
      RECT r{};
      GetClientRect(GetDlgItem(page, id), &r);
      platform::RightClick(GetDlgItem(page, id), r.right / 2, r.bottom / 2);
    }
  });
  std::vector<platform::ShellCall> winHelp, popups;
  for (const platform::ShellCall& call : platform::TakeShellCalls())
    (call.function == "WinHelpW" ? winHelp : popups).push_back(call);
  ASSERT_EQ(winHelp.size(), 1u);
  EXPECT_EQ(winHelp[0].file, DriverFile(u"QXJOBWMK.HLP"));
  EXPECT_EQ(winHelp[0].command, static_cast<UINT>(HELP_CONTENTS));
  EXPECT_EQ(winHelp[0].data, 0u);
  ASSERT_EQ(popups.size(), 1u);  // the collate box's, none for the button
  EXPECT_EQ(popups[0].function, "HtmlHelpW");
  EXPECT_EQ(popups[0].data, 5166u);
}

TEST_F(JobInfoButton, FaultyModulesAreTakenQuietly) {
  struct Case {
    const char* what;
    std::string bytes;
    DWORD settingResult;  // scripted answer of the module
    std::size_t calls;    // of its entry, per click
  };
  const Case cases[] = {
      {"a module without the entry", BuiltModule("KTRVJINF.DLL"), TRUE, 0},
      {"a file that is no module", "MZ this is not a module\n", TRUE, 0},
      {"an empty file", "", TRUE, 0},
      {"a module answering failure", BuiltModule("KTRVJWMK.DLL"), FALSE, 1},
      {"a module answering garbage", BuiltModule("KTRVJWMK.DLL"), 0xDEADBEEF, 1},
  };
  bool shown = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWinFile(DriverFile(u"KTRVJWMK.DLL"), c.bytes);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"SettingResult", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.settingResult),
                   sizeof c.settingResult);
    RegDeleteValueW(key, u"Calls");
    RegCloseKey(key);
    const std::vector<BYTE> untouched = Play(0, &shown);
    EXPECT_TRUE(shown);  // the file is there, whatever it holds
    EXPECT_EQ(Play(1, &shown), untouched);
    EXPECT_EQ(Calls().size(), c.calls);
  }
}

}  // namespace
