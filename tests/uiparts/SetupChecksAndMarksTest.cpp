// When the Setup page and its dialogs check a change and mark the saved-set
// entry changed: a click on the paper-source picture is checked only when
// it changes the source; user papers stored from the Paper Feed dialog mark
// the entry changed at once; a margin typed beyond its cap over a margin
// already at the cap changes nothing and marks nothing.
#include <cstring>

#include "ControlClasses.h"
#include "FinishingDialog.h"
#include "PaperFeedDialog.h"
#include "RegionSelect.h"
#include "SettingConflicts.h"
#include "SetupPage.h"
#include "SetupSheetSupport.h"
#include "platform/UiHost.h"
#include "platform/WinDialog.h"

namespace {

class SetupChecksAndMarks : public setupsheet::SheetContextTest {
 protected:
  INT_PTR Run(WORD templateId, DLGPROC proc, std::function<void(HWND)> script) {
    platform::SetTemplateScript(templateId, std::move(script));
    return ResourceDialogBoxParam(m_context->DialogModule, templateId, m_parent, proc,
                                  reinterpret_cast<LPARAM>(m_context));
  }
  // The entry "Changed settings" chosen, as the saved-set list names it.
  bool MarkedChanged() const { return m_context->CurrentPrivate->SavedSettingIndex == 1; }
};

// The picture's click on the tray already chosen names no new source: no
// check runs (no conflict shown for a paper that cannot be printed on both
// sides with duplex on, no saved-set entry marked changed); the list's
// choice of it is checked (SetupPageTest, TheSourceChosenAgainIsChecked).
TEST_F(SetupChecksAndMarks, APictureClickOnTheChosenSourceIsNotChecked) {
  const PrinterInfo* info = &m_context->PrinterInfoCopy;
  int unduplexed = 0;
  for (int i = 0; i < info->PaperCount && !unduplexed; ++i)
    if (GetPaperIdAt(info, i) < 256 && !(GetPaperSourceTypeWord(info, i) & 0x100)) unduplexed = GetPaperIdAt(info, i);
  ASSERT_NE(unduplexed, 0);
  Edited().Public.dmPaperSize = static_cast<short>(unduplexed);
  Edited().Public.dmDuplex = 2;
  HWND page = ShownPage(100, SetupDlgProc);
  int conflicts = 0;
  platform::SetTemplateScript(kConflictDialogTemplate, [&](HWND d) {
    ++conflicts;
    platform::Click(GetDlgItem(d, IDOK));
  });
  // The first tray the picture draws (the automatic source has no region)
  // made the chosen source.
  HWND picture = GetDlgItem(page, kIdSetupSourcePicture);
  POINT at{-1, -1};
  int position = -1;
  {
    LockedState<RegionSelectState> s(picture);
    ASSERT_TRUE(s);
    for (int i = 0; i < s->count && position < 0; ++i) {
      RECT box{};
      GetRgnBox(s->regions[i], &box);
      const POINT middle{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
      if (box.right > box.left && PtInRegion(s->regions[i], middle.x, middle.y)) at = middle, position = i;
    }
  }
  ASSERT_GE(position, 0);
  const LRESULT item = SendDlgItemMessageW(page, kIdSetupSource, CB_GETITEMDATA, static_cast<WPARAM>(position), 0);
  Edited().Public.dmDefaultSource = static_cast<short>(SourceIdOfItem(m_context, item));
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  {
    LockedState<RegionSelectState> s(picture);
    ASSERT_EQ(s->selected, position + 1);
  }
  ASSERT_GE(at.x, 0);
  const short source = Edited().Public.dmDefaultSource;
  Private().SavedSettingIndex = 0;  // "Default settings": an accepted check would mark it changed
  platform::MouseDown(picture, at.x, at.y);
  platform::MouseUp(picture, at.x, at.y);
  EXPECT_EQ(conflicts, 0);
  EXPECT_FALSE(MarkedChanged());
  EXPECT_EQ(Edited().Public.dmDefaultSource, source);
  EXPECT_EQ(Edited().Public.dmDuplex, 2);
}

// A user paper stored from the Paper Feed dialog marks the settings changed
// while the dialog is still open, where no saved-set list is shown.
TEST_F(SetupChecksAndMarks, UserPapersStoredFromPaperFeedMarkTheSettingsChanged) {
  Private().SavedSettingIndex = 0;  // "Default settings": followed
  platform::SetTemplateScript(2000, [](HWND d) {
    platform::Click(GetDlgItem(d, 2031));
    SetDlgItemTextW(d, 2012, u"Marked");
    SetDlgItemTextW(d, 2014, u"150.0");
    SetDlgItemTextW(d, 2016, u"250.0");
    platform::Click(GetDlgItem(d, 2050));
    platform::Click(GetDlgItem(d, IDOK));
  });
  bool marked = false;
  EXPECT_EQ(Run(600, PaperFeedDlgProc,
                [&](HWND d) {
                  platform::Click(GetDlgItem(d, 650));
                  marked = MarkedChanged();
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            IDOK);
  EXPECT_TRUE(marked);
}

// 35.0 mm typed over a margin of 30.0 mm is stored as 30.0 mm: nothing
// changed, and the saved-set entry stays; a value below the cap is a change.
TEST_F(SetupChecksAndMarks, AMarginTypedBeyondItsCapMarksNothing) {
  Private().UDdwFinishingMode = 0;
  Private().UDBandArea_Nup = 0x11;  // bound on edge 1: the margin is offered
  Private().UDBandWidth_Nup = 300;
  Private().SavedSettingIndex = 0;
  bool markedBeyond = true, markedBelow = false;
  int16_t stored = 0;
  EXPECT_EQ(Run(700, FinishingDlgProc,
                [&](HWND d) {
                  SetDlgItemTextW(d, 750, u"35.0");
                  markedBeyond = MarkedChanged();
                  stored = Private().UDBandWidth_Nup;
                  SetDlgItemTextW(d, 750, u"20.0");
                  markedBelow = MarkedChanged();
                  platform::Click(GetDlgItem(d, IDCANCEL));
                }),
            IDCANCEL);
  EXPECT_FALSE(markedBeyond);
  EXPECT_EQ(stored, 300);
  EXPECT_TRUE(markedBelow);
}

}  // namespace
