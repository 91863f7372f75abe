// The Finishing dialog's Cancel puts back the layout and the bindings as
// the dialog found them, and nothing else: a saved set deleted from the
// dialog's list stays deleted in the settings the sheet hands back, and
// what a restore changed elsewhere stays and shows on the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentSheetFixture.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/WinDialog.h"

namespace {

using namespace ktrvtest::sheet;

constexpr int kSetupPage = 0, kFinishingButton = 122, kSaveSet = 142, kDeleteSet = 143, kSetList = 141,
              kRestoreAll = 21, kPaperList = 112, kLayoutList = 121;
constexpr WORD kFinishingTemplate = 700, kSetNameTemplate = 2100;
constexpr std::size_t kMultipage = 24, kSetIndex = 896, kSetName = 898;


const DEVMODEW& Public(const std::vector<BYTE>& dm) { return *reinterpret_cast<const DEVMODEW*>(dm.data()); }

std::u16string SetNameOf(const std::vector<BYTE>& dm) {
  return std::u16string(reinterpret_cast<const char16_t*>(dm.data() + kP + kSetName), 32).c_str();
}

class FinishingCancel : public DocumentSheetTest {
 protected:
  void TearDown() override {
    platform::ClearTemplateScripts();
    (void)platform::TakeMessageBoxCalls();
    DocumentSheetTest::TearDown();
  }
  // The sheet opened over `in`, `actions` played on the Setup page, OK.
  std::vector<BYTE> PlayOver(std::vector<BYTE> in, const std::function<void(HWND)>& actions) {
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER, Dm(in), Dm(out));
    platform::PropertySheetHost host(m_entry);
    EXPECT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    EXPECT_TRUE(host.SelectPage(kSetupPage));
    actions(host.Page(kSetupPage));
    EXPECT_TRUE(host.Ok());
    return out;
  }
};

// A sheet over settings with Legal paper, 4 pages per sheet and a saved
// set of their own: the Finishing dialog deletes the set, restores all
// defaults, changes the layout and is cancelled. The layout comes back;
// the default paper stays, and the page shows it; the set stays deleted.
TEST_F(FinishingCancel, PutsBackTheLayoutAndKeepsWhatItsSetsAndRestoresDidElsewhere) {
  platform::SetTemplateScript(kSetNameTemplate, [](HWND d) {
    SetDlgItemTextW(d, 2111, u"MySet");
    platform::Click(GetDlgItem(d, IDOK));
  });
  const std::vector<BYTE> opened = Opened();
  const std::vector<BYTE> saved = PlayOver(opened, [](HWND page) {
    ChooseByData(page, kPaperList, DMPAPER_LEGAL);
    ChooseByData(page, kLayoutList, 4);  // 4 pages per sheet
    platform::Click(GetDlgItem(page, kSaveSet));
  });
  ASSERT_EQ(SetNameOf(saved), u"MySet");
  ASSERT_EQ(At<int32_t>(saved, kP + kMultipage), 2);
  ASSERT_NE(Public(opened).dmPaperSize, DMPAPER_LEGAL);
  const int16_t setIndex = At<int16_t>(saved, kP + kSetIndex);
  ASSERT_GE(setIndex, 2);
  int listed = -1;
  platform::SetTemplateScript(kFinishingTemplate, [&](HWND d) {
    platform::QueueMessageBoxAnswer(IDYES);
    platform::Click(GetDlgItem(d, kDeleteSet));
    listed = static_cast<int>(SendDlgItemMessageW(d, kSetList, CB_GETCOUNT, 0, 0));
    platform::Click(GetDlgItem(d, kRestoreAll));
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 721), 3));
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  LPARAM shownPaper = -1;
  const std::vector<BYTE> after = PlayOver(saved, [&](HWND page) {
    platform::Click(GetDlgItem(page, kFinishingButton));
    HWND papers = GetDlgItem(page, kPaperList);
    shownPaper = SendMessageW(papers, CB_GETITEMDATA, static_cast<WPARAM>(SendMessageW(papers, CB_GETCURSEL, 0, 0)), 0);
  });
  EXPECT_EQ(listed, setIndex) << "the set left the dialog's list";
  EXPECT_NE(SetNameOf(after), u"MySet");
  EXPECT_NE(At<int16_t>(after, kP + kSetIndex), setIndex);
  EXPECT_EQ(At<int32_t>(after, kP + kMultipage), 2);
  const short paper = Public(after).dmPaperSize;
  EXPECT_EQ(paper, Public(opened).dmPaperSize);
  EXPECT_EQ(shownPaper, paper);
}

}  // namespace
