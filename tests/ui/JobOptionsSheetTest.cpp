// The Job Options page and its dialogs inside the document sheet: Cancel
// of the sheet after changes on the page, in the Advanced dialog and in
// the watermark list leaves the caller's DEVMODE byte for byte; OK carries
// them, and a change on the page names the changed entry; copies out of
// range keep the sheet open however the focus moved;
// colour density and VuzedIvori pass the colour-feature conflict check both
// ways.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "DocumentSheetFixture.h"
#include "InstalledDriverTest.h"
#include "platform/ComPropSheet.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"

namespace {

using namespace ktrvtest::sheet;

class JobOptionsSheet : public DocumentSheetTest {
 protected:
  void TearDown() override {
    platform::ClearTemplateScripts();
    DocumentSheetTest::TearDown();
  }
  static void Changes(HWND page) {
    platform::Click(GetDlgItem(page, 215));
    platform::Click(GetDlgItem(page, 219));
    platform::Click(GetDlgItem(page, 232));
    platform::Click(GetDlgItem(page, 234));
    platform::Click(GetDlgItem(page, 254));
    platform::Click(GetDlgItem(page, 265));
    platform::Click(GetDlgItem(page, 2690));
    SetDlgItemTextW(page, 227, u"12");
    platform::SetTemplateScript(1201, [](HWND d) {
      platform::Click(GetDlgItem(d, 1222));
      platform::MoveTrackBar(GetDlgItem(d, 1211), TB_THUMBPOSITION, 0);
      platform::Click(GetDlgItem(d, IDOK));
    });
    platform::Click(GetDlgItem(page, 262));
    platform::SetTemplateScript(1000, [](HWND d) {
      SetDlgItemTextW(d, 1011, u"DRAFT");
      platform::Click(GetDlgItem(d, IDOK));
    });
    platform::SetTemplateScript(901, [](HWND d) {
      platform::Click(GetDlgItem(d, 913));
      platform::Click(GetDlgItem(d, IDOK));
    });
    platform::Click(GetDlgItem(page, 260));
  }
};

TEST_F(JobOptionsSheet, CancelLeavesTheCallersDevmodeByteForByte) {
  const std::vector<BYTE> opened = Opened();
  const std::vector<BYTE> out = Play(1, Changes, false);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], opened[i]) << "byte " << i;
}

TEST_F(JobOptionsSheet, OkCarriesThePagesAndDialogsSettings) {
  const std::vector<BYTE> opened = Opened();
  const std::vector<BYTE> out = Play(1, Changes, true);
  EXPECT_EQ(At<int16_t>(out, kP + 716), -4);
  EXPECT_EQ(At<int16_t>(out, kP + 250), At<int16_t>(opened, kP + 250) ? 0 : 1);
  EXPECT_EQ(At<int16_t>(out, 76), 2);  // dmOrientation
  EXPECT_EQ(At<int16_t>(out, 86), 12);  // dmCopies
  EXPECT_EQ(At<int16_t>(out, 84), 100);  // dmScale
  EXPECT_EQ(At<int16_t>(out, kP + 1498), At<int16_t>(opened, kP + 1498) ? 0 : 1);
  EXPECT_EQ(At<int16_t>(out, kP + 598), 1);
  EXPECT_EQ(At<int16_t>(out, kP + 840), 33);
  EXPECT_NE(At<uint16_t>(out, kP + 846) & 0x100, At<uint16_t>(opened, kP + 846) & 0x100);
  EXPECT_EQ(At<uint16_t>(out, kP + 252) & 0x1, 0x1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + kP + 294)), u"DRAFT");
}

// A change on the page, which has no saved-set list, chooses the entry of
// changed settings by its name too, not only by its number.
TEST_F(JobOptionsSheet, AChangeOnThePageNamesTheChangedEntry) {
  const std::vector<BYTE> out = Play(1, [](HWND page) { platform::Click(GetDlgItem(page, 215)); });
  EXPECT_EQ(At<int16_t>(out, kP + 896), 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + kP + 898)), u"Changed settings");
}

// Copies typed as 0 or left empty are not put right when the focus leaves
// the field: OK brings the number error, the sheet stays open with the
// field as typed, and a valid number then goes through.
TEST_F(JobOptionsSheet, CopiesLeftOutOfRangeKeepTheSheetOpen) {
  for (const char16_t* typed : {u"0", u""}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(typed));
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    ASSERT_TRUE(host.SelectPage(1));
    HWND page = host.Page(1), copies = GetDlgItem(page, 227);
    SetDlgItemTextW(page, 227, u"");
    platform::TypeText(copies, typed);
    platform::TypeText(GetDlgItem(page, 252), u"100");  // the focus leaves the copies for the scale
    ASSERT_NE(GetFocus(), copies);
    WCHAR shown[8] = {};
    GetDlgItemTextW(page, 227, shown, 8);
    EXPECT_EQ(std::u16string(shown), typed);
    (void)platform::TakeMessageBoxCalls();
    EXPECT_FALSE(host.Ok());
    const auto boxes = platform::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(platform::Utf16ToUtf8(boxes[0].text).find("1 -- 999"), std::string::npos)
        << platform::Utf16ToUtf8(boxes[0].text);
    EXPECT_EQ(GetFocus(), copies);
    SetDlgItemTextW(page, 227, u"");
    platform::TypeText(copies, u"3");
    EXPECT_TRUE(host.Ok());
    EXPECT_EQ(Dm(out)->dmCopies, 3);
  }
}

TEST_F(JobOptionsSheet, ColourDensityAndVuzedIvoriExcludeEachOther) {
  // The sample colour model offers both and has VuzedIvori on by default.
  const std::vector<BYTE> opened = Opened();
  ASSERT_EQ(At<int16_t>(opened, kP + 1496), 1);
  int asked = 0;
  // Refused: density stays off.
  platform::SetTemplateScript(2200, [&](HWND d) {
    ++asked;
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  std::vector<BYTE> out = Play(2, [](HWND p) {
    platform::Click(GetDlgItem(p, 311));
    platform::Click(GetDlgItem(p, 327));
  }, true);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(At<int16_t>(out, kP + 1494), 0);
  EXPECT_EQ(At<int16_t>(out, kP + 1496), 1);
  // Accepted: density on, VuzedIvori off.
  platform::SetTemplateScript(2200, [&](HWND d) {
    ++asked;
    platform::Click(GetDlgItem(d, IDOK));
  });
  out = Play(2, [](HWND p) {
    platform::Click(GetDlgItem(p, 311));
    platform::Click(GetDlgItem(p, 327));
  }, true);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(At<int16_t>(out, kP + 1494), 1);
  EXPECT_EQ(At<int16_t>(out, kP + 1496), 0);
}

}  // namespace
