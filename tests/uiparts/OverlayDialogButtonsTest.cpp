// The overlay dialog's buttons against what they leave shown: the switch's
// model default and All Defaults show the saved-set list as the settings
// INI holds it now; adding to the job deselects only the definitions it
// added; a test print whose job the spooler would not end is no printed
// page.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IniSectionStore.h"
#include "OverlayDialogs.h"
#include "ResourceLoader.h"
#include "SavedSettingSets.h"
#include "SetupSheetSupport.h"
#include "platform/Control.h"
#include "platform/PrinterDcHost.h"
#include "platform/UiHost.h"
#include "platform/WinPrintDc.h"

namespace {

class OverlayDialogButtons : public setupsheet::SheetContextTest {
 protected:
  void SetUp() override {
    SheetContextTest::SetUp();
    KTRV_WRITE_INI(SettingsIniPath, "[Defined Overlay]\n1=Letterhead!1!0!\n2=Invoice!2,3!1!\n4=Form C!7!4!2-4\n");
    ASSERT_EQ(LoadOverlayDefinitions(m_context), 0);
    (void)platform::TakeMessageBoxCalls();
  }
  INT_PTR Run(std::function<void(HWND)> script) {
    platform::SetTemplateScript(kOverlayTemplate, std::move(script));
    return RunOverlayDialog(m_parent, m_context);
  }
  static std::vector<int> SelectedRows(HWND list) {
    std::vector<int> rows;
    for (int row = -1; (row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                            LVNI_SELECTED))) >= 0;)
      rows.push_back(row);
    return rows;
  }
  std::u16string Text(UINT id) const {
    WCHAR text[512] = {};
    LoadResourceString(m_context->StringModule, id, text, 512);
    return text;
  }
};

// Another sheet saves a set while the dialog is open: 20 and 21 show it in
// list 141, the set in force still chosen.
TEST_F(OverlayDialogButtons, RestoresShowTheSavedSetListAsStored) {
  std::u16string section;
  ASSERT_TRUE(GetSettingSetSection(m_context, &section, nullptr));
  for (const int button : {20, 21}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(WritePrivateProfileStringW(section.c_str(), u"FILE3", nullptr, SettingsIniPath));
    ASSERT_TRUE(WritePrivateProfileStringW(section.c_str(), u"Entry", u"1,2,", SettingsIniPath));
    ASSERT_TRUE(WritePrivateProfileStringW(section.c_str(), u"numDefine", u"2", SettingsIniPath));
    LRESULT before = -1, after = -1, chosen = -1;
    Run([&](HWND d) {
      HWND sets = GetDlgItem(d, 141);
      before = SendMessageW(sets, CB_GETCOUNT, 0, 0);
      WritePrivateProfileStringW(section.c_str(), u"FILE3", u"Another sheet's", SettingsIniPath);
      WritePrivateProfileStringW(section.c_str(), u"Entry", u"1,2,3,", SettingsIniPath);
      WritePrivateProfileStringW(section.c_str(), u"numDefine", u"3", SettingsIniPath);
      platform::Click(GetDlgItem(d, button));
      after = SendMessageW(sets, CB_GETCOUNT, 0, 0);
      chosen = SendMessageW(sets, CB_GETCURSEL, 0, 0);
      platform::Click(GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 3);
    EXPECT_EQ(chosen, Private().SavedSettingIndex);
  }
}

// Letterhead and Invoice chosen, Invoice already in the job: Letterhead
// goes into the job and loses its selection; Invoice keeps it, and with it
// the buttons that act on the definitions chosen.
TEST_F(OverlayDialogButtons, AddDeselectsOnlyTheDefinitionsItAdded) {
  const std::uint32_t invoice[] = {2};
  ASSERT_TRUE(AddJobOverlays(Private(), invoice, 1));
  std::vector<int> selected;
  bool addEnabled = false;
  Run([&](HWND d) {
    HWND defined = GetDlgItem(d, 1321);
    ASSERT_TRUE(platform::ChooseItem(defined, 0));        // Letterhead
    ASSERT_TRUE(platform::ChooseItem(defined, 1, true));  // Invoice
    platform::Click(GetDlgItem(d, 1313));
    selected = SelectedRows(defined);
    addEnabled = IsWindowEnabled(GetDlgItem(d, 1313));
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(std::vector<std::uint32_t>(Private().OverlayIds, Private().OverlayIds + 4),
            (std::vector<std::uint32_t>{2, 1, 0, 0}));
  EXPECT_EQ(selected, std::vector<int>{1});
  EXPECT_TRUE(addEnabled);
}

// A DC whose document takes the page and its bytes; its end succeeds or
// fails as told.
class EndingOwner : public platform::PrinterDcOwner {
 public:
  int ExtEscape(int, int inBytes, const void*, int, void*) override { return inBytes; }
  bool ResetDC(const DEVMODEW*) override { return true; }
  bool AbortDoc() override { return true; }
  bool StartDoc(std::u16string_view, std::u16string_view) override { return true; }
  DWORD JobId() const override { return 7; }
  bool StartPage() override { return true; }
  bool EndPage() override { return true; }
  bool EndDoc() override {
    if (!ends) SetLastError(ERROR_DISK_FULL);
    return ends;
  }
  bool DeleteDC() override {
    platform::UnregisterPrinterDc(dc);
    return true;
  }
  bool ends = true;
  HDC dc = nullptr;
};

// The page ended but the spooler refused the job's end: not printed, and
// the dialog says nothing; ended, it is printed and said.
TEST_F(OverlayDialogButtons, ATestPrintWhoseJobCannotEndIsNotPrinted) {
  EndingOwner owner;
  const platform::PrinterDcMaker before = platform::SetPrinterDcMaker(
      [&](std::u16string_view, const DEVMODEW*) { return owner.dc = platform::RegisterPrinterDc(&owner); });
  for (const bool ends : {true, false}) {
    SCOPED_TRACE(ends ? "its end taken" : "its end refused");
    owner.ends = ends;
    SetLastError(0);
    EXPECT_EQ(PrintOverlayTest(m_context, 2), ends ? 1 : 0);
    EXPECT_EQ(GetLastError(), ends ? static_cast<DWORD>(ERROR_SUCCESS) : static_cast<DWORD>(ERROR_DISK_FULL));
    (void)platform::TakeMessageBoxCalls();
    Run([](HWND d) {
      ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 1321), 1));
      platform::Click(GetDlgItem(d, 1323));
      platform::Click(GetDlgItem(d, IDOK));
    });
    const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), ends ? 1u : 0u);
    if (ends) {
      EXPECT_EQ(boxes[0].text, Text(8903));
    }
  }
  platform::SetPrinterDcMaker(before);
}

}  // namespace
