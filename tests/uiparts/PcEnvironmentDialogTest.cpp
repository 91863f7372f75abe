// The PC-environment dialog over a sheet context: the status for the
// chosen kind of documents against the model's thresholds, and Cancel.
#include <gtest/gtest.h>

#include <string>

#include "ModelTable.h"
#include "PcEnvironmentDialog.h"
#include "ResourceLoader.h"
#include "SetupSheetSupport.h"

namespace {

class PcEnvironmentDialog : public setupsheet::SheetContextTest {
 protected:
  void TearDown() override {
    platform::SetDiskFreeBytes(-1);
    platform::SetMemoryFigures(-1, -1);
    SheetContextTest::TearDown();
  }
  std::u16string Text(UINT id) {
    WCHAR text[1200] = {};
    LoadResourceString(m_context->StringModule, id, text, 1200);
    return text;
  }
  static std::u16string Status(HWND dialog) {
    WCHAR text[1200] = {};
    GetDlgItemTextW(dialog, 1731, text, 1200);
    return text;
  }
  INT_PTR Run() {
    return ResourceDialogBoxParam(m_context->DialogModule, 1700, m_parent, PcEnvironmentDlgProc,
                                  reinterpret_cast<LPARAM>(m_context));
  }
};

TEST_F(PcEnvironmentDialog, StatusForTheChosenKindOfDocuments) {
  PrivateDevmode& p = Private();
  p.EnvDocContents = 0;
  p.UDFreeHdd_General32 = 50;
  p.UDFreeMem_General32 = 64;
  p.UDFreeHdd_DTP32 = 200;
  p.UDFreeMem_DTP32 = 2048;  // 1024 + 1024 is enough
  platform::SetDiskFreeBytes(100ll << 20);
  platform::SetMemoryFigures(1024ll << 20, 1024ll << 20);
  std::u16string general, dtp, bothLow;
  platform::SetDialogScript([&](HWND dialog) {
    general = Status(dialog);
    EXPECT_EQ(GetDlgItemInt(dialog, 1712, nullptr, FALSE), 100u);
    EXPECT_EQ(GetDlgItemInt(dialog, 1715, nullptr, FALSE), 1024u);
    platform::Click(GetDlgItem(dialog, 1722));
    dtp = Status(dialog);
    platform::SetMemoryFigures(1000ll << 20, 1000ll << 20);
    p.UDFreeMem_DTP32 = 2001;
    platform::Click(GetDlgItem(dialog, 1722));
    bothLow = Status(dialog);
    platform::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(general, Text(10200));
  EXPECT_EQ(dtp, Text(10201) + u"\r\n" + Text(10204));
  EXPECT_EQ(bothLow, Text(10201) + u"\r\n" + Text(10202) + u"\r\n" + Text(10204));
  EXPECT_EQ(p.EnvDocContents, 1);
}

TEST_F(PcEnvironmentDialog, CancelPutsBothChoicesBack) {
  PrivateDevmode& p = Private();
  p.EnvDocContents = 0;
  p.EnvWarningDisplay = 1;
  platform::SetDialogScript([&](HWND dialog) {
    platform::Click(GetDlgItem(dialog, 1722));
    platform::Click(GetDlgItem(dialog, 1723));
    EXPECT_EQ(p.EnvDocContents, 1);
    EXPECT_EQ(p.EnvWarningDisplay, 0);
    platform::Click(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(p.EnvDocContents, 0);
  EXPECT_EQ(p.EnvWarningDisplay, 1);
}

// All Defaults (21) puts the document settings back to the model's and
// leaves the two choices of this dialog as they are.
TEST_F(PcEnvironmentDialog, AllDefaultsRestoresTheDocumentSettings) {
  const DefaultSettings* defaults = FindDefaultSettings(kModel);
  ASSERT_NE(defaults, nullptr);
  Edited().Public.dmCopies = static_cast<short>(defaults->UDCopies + 4);
  Private().UDTonerSave = defaults->UDTonerSave ? 0 : 1;
  Private().EnvDocContents = 1;
  bool shown = false;
  platform::SetDialogScript([&](HWND dialog) {
    HWND button = GetDlgItem(dialog, 21);
    shown = button && IsWindowVisible(button) && IsWindowEnabled(button);
    platform::Click(button);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1722), 1u);
    platform::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(shown);
  EXPECT_EQ(Edited().Public.dmCopies, defaults->UDCopies);
  EXPECT_EQ(Private().UDTonerSave, defaults->UDTonerSave);
  EXPECT_EQ(Private().EnvDocContents, 1);
}

}  // namespace
