// The shared page routines on a real sheet context of the sample colour
// printer: the layout preview's feed, the summaries, control texts and list
// fillers, and the edit filters driven by typing.
#include <gtest/gtest.h>

#include <cstring>

#include "ControlMessages.h"
#include "ControlsTestSupport.h"
#include "PageRoutines.h"
#include "PrinterQueries.h"
#include "SetupSheetSupport.h"
#include "SheetPages.h"
#include "platform/ComPropSheet.h"

namespace {

using uiparts::Commands;

// The messages the layout preview received.
std::vector<MSG>& Received() {
  // A function-local static so that RecordingPreview, a plain window procedure with no fixture to
  // reach, can append to it. It outlives each test, which is why SetUp clears it.
  static std::vector<MSG> received;
  return received;
}
// The preview's own window procedure, saved by SetupPage when it subclasses the control.
// RecordingPreview forwards every message to it, so the preview still handles what it records.
WNDPROC g_previewProc = nullptr;
LRESULT RecordingPreview(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only messages whose value lies from LPVM_SETPAPERSIZE to LPVM_SETSTATEFLAG are kept.
  // Everything else reaches the control unrecorded, so the counts below see the feed alone.
  if (message >= LPVM_SETPAPERSIZE && message <= LPVM_SETSTATEFLAG) Received().push_back({window, message, wParam, lParam});
  return CallWindowProcW(g_previewProc, window, message, wParam, lParam);
}

class PageRoutines : public setupsheet::SheetContextTest {
 protected:
  void SetUp() override {
    SheetContextTest::SetUp();
    Received().clear();
  }
  HWND SetupPage() {
    HWND page = Page(100, SetupDlgProc);
    HWND preview = GetDlgItem(page, kIdLayoutPreview);
    // SetWindowLongPtrW returns the procedure it replaces. Keeping it in g_previewProc is what
    // lets RecordingPreview pass each message on.
    g_previewProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(preview, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingPreview)));
    return page;
  }
  LPARAM Sent(UINT message, bool wParamSide = false) {
    // The walk goes from the newest message back, so after several feeds on one page the value
    // read is the last feed's. A message that was never sent records a failure and yields -1.
    for (auto it = Received().rbegin(); it != Received().rend(); ++it)
      if (it->message == message) return wParamSide ? static_cast<LPARAM>(it->wParam) : it->lParam;
    ADD_FAILURE() << "message " << std::hex << message << " not sent";
    return -1;
  }
};

TEST_F(PageRoutines, FeedSendsEverySettingThenRedraws) {
  HWND page = SetupPage();
  // Cleared again after the page is built, so the 23 counted below come from this one feed.
  Received().clear();
  FeedLayoutPreview(page, m_context);
  // The settings come first, then LPVM_SETSTATEFLAG and finally LPVM_REDRAW with wParam 1, as
  // entries 21 and 22 of 23.
  ASSERT_EQ(Received().size(), 23u);
  EXPECT_EQ(Received()[21].message, static_cast<UINT>(LPVM_SETSTATEFLAG));
  EXPECT_EQ(Received()[22].message, static_cast<UINT>(LPVM_REDRAW));
  EXPECT_EQ(Received()[22].wParam, 1u);
  const CustomSizeLimits limits = GetCustomSizeLimits(&m_context->PrinterInfoCopy);
  EXPECT_EQ(Sent(LPVM_SETMAXPAPERSIZE), MAKELPARAM(limits.maxWidth, limits.maxLength));
  // A4 from its 1/300-inch size in the sample data: 2,480 x 3,507 x 254 / 300.
  EXPECT_EQ(Edited().Public.dmPaperSize, DMPAPER_A4);
  // 2,480 x 254 / 300 is 2,099.73 and 3,507 x 254 / 300 is 2,969.26. The expected 2,099 shows the
  // conversion truncates rather than rounds.
  EXPECT_EQ(Sent(LPVM_SETPAPERSIZE), MAKELPARAM(2099, 2969));
  EXPECT_EQ(Sent(LPVM_SETNUP), MAKELPARAM(0x0101, 1));
  // The resource module travels in wParam, hence the wParamSide read.
  EXPECT_EQ(Sent(LPVM_SETRESOURCEMODULE, true), reinterpret_cast<LPARAM>(m_context->DialogModule));

  // Landscape: sizes turned, the grid columns first, 2 up always order 2.
  Edited().Public.dmOrientation = DMORIENT_LANDSCAPE;
  Private().PagesPerSheet = 2, Private().NupColumns = 1, Private().NupRows = 2;
  Private().NupOrder = 0x40000;
  FeedLayoutPreview(page, m_context);
  // In landscape the same limits go out with width and length swapped, as the paper size does
  // below.
  EXPECT_EQ(Sent(LPVM_SETMAXPAPERSIZE), MAKELPARAM(limits.maxLength, limits.maxWidth));
  EXPECT_EQ(Sent(LPVM_SETPAPERSIZE), MAKELPARAM(2969, 2099));
  EXPECT_EQ(Sent(LPVM_SETNUP), MAKELPARAM(0x0102, 2));
  // Poster tiles: 2 x 2 for setting 4.
  Private().PosterTiles = 4;
  FeedLayoutPreview(page, m_context);
  // A poster setting of 4 is sent as a 2 by 2 grid.
  EXPECT_EQ(Sent(LPVM_SETPOSTER), MAKELPARAM(2, 2));
  // What the page's controls own goes with them.
  DestroyWindow(page);
  m_pages.clear();
  // Returning to the fixture's starting GDI object count shows that nothing the preview's controls
  // created outlives the destroyed page.
  EXPECT_EQ(platform::GdiObjectCount(), m_gdiObjects);
}

TEST_F(PageRoutines, FeedFinishingByTheSheet) {
  HWND page = SetupPage();
  struct Case {
    short orientation;
    int columns, rows;
    short turned, direction;
    uint32_t finishing;
    int staple, punch;
  } cases[] = {
      {1, 1, 1, 0, 0, 0x1, 1, 0},           {1, 1, 1, 1, 0, 0x1, 3, 0},
      {2, 1, 1, 0, 1, 0x1, 2, 0},           {2, 1, 1, 0, 0, 0x1, 4, 0},
      {1, 1, 1, 0, 0, 0x10000, 0, 1},       {1, 1, 1, 0, 0, 0x20000, 0, 2},
      {1, 1, 1, 1, 0, 0x100000, 0, 16 * 3}, {2, 1, 1, 0, 0, 0x2000000, 0, 256 * 1},
  };
  // One page serves every case. Sent reads the newest message, so each check sees its own case's
  // feed.
  for (const Case& c : cases) {
    Edited().Public.dmOrientation = c.orientation;
    Private().NupColumns = c.columns, Private().NupRows = c.rows;
    Private().PortraitTurned = c.turned, Private().LandscapeDirection = c.direction;
    Private().FinishingFlags = c.finishing;
    FeedLayoutPreview(page, m_context);
    // The same staple flag 0x1 yields 1, 3, 2 or 4 depending on orientation, turn and landscape
    // direction. The value follows the sheet as it lies, not the flag alone.
    EXPECT_EQ(Sent(LPVM_SETFINISHING), c.staple) << std::hex << c.finishing;
    EXPECT_EQ(Sent(LPVM_SETFINISHING, true), c.punch) << std::hex << c.finishing << " " << c.orientation;
  }
}

// Page 200 has no layout preview. The calls pass if they return without touching a missing
// control.
TEST_F(PageRoutines, FeedOnAPageWithoutThePreviewIsHarmless) {
  HWND page = Page(200, JobOptionDlgProc);
  ASSERT_EQ(GetDlgItem(page, kIdLayoutPreview), nullptr);
  FeedLayoutPreview(page, m_context);
  UpdatePaperSummary(page, m_context);
  UpdateSettingsSummary(page, m_context, kSummaryAll);
}

TEST_F(PageRoutines, Summaries) {
  EXPECT_EQ(PaperSummaryText(m_context, true), u"A4");
  // Fitting A4 to A5: the smaller of 1,480 x 100 / 2,100 and 2,100 x 100 / 2,970.
  Private().FitToPageFlags = kFitToPage;
  Private().OutputPaperId = DMPAPER_A5, Private().OutputPaperWidth = 1480, Private().OutputPaperLength = 2100;
  // 1,480 x 100 / 2,100 is 70.47 and 2,100 x 100 / 2,970 is 70.70. The smaller one, truncated,
  // gives 70%.
  EXPECT_EQ(PaperSummaryText(m_context, true), u"A4 -> A5 ( 70% ) ");
  // A DEVMODE without a paper size takes the paper's own size.
  Edited().Public.dmPaperWidth = 0;
  // With dmPaperWidth zeroed the ratio is unchanged, so A4's size comes from the paper's own
  // dimensions.
  EXPECT_EQ(PaperSummaryText(m_context, true), u"A4 -> A5 ( 70% ) ");
  Private().FitToPageFlags = 0;

  const std::u16string all = SettingsSummaryText(m_context, kSummaryAll);
  // rfind with position 0 tests only for a match at the start, a starts-with check.
  EXPECT_EQ(all.rfind(u"Paper: A4\r\nSource: ", 0), 0u) << platform::Utf16ToUtf8(all);
  EXPECT_NE(all.find(u"\r\nColour: "), std::u16string::npos);
  EXPECT_NE(all.find(u"\r\nQuality: "), std::u16string::npos);
  const std::u16string noPaper = SettingsSummaryText(m_context, kSummaryColour | kSummaryResolution);
  // Without the paper flag the summary begins at its colour line.
  EXPECT_EQ(noPaper.rfind(u"Colour: ", 0), 0u);
  Private().ColorFlag = 0;
  EXPECT_EQ(SettingsSummaryText(m_context, kSummaryColour), u"Colour: Monochrome\r\n");
}

TEST_F(PageRoutines, SheetIsPortraitByOrientationAndGrid) {
  struct Case {
    short orientation;
    int columns, rows, portrait;
  } cases[] = {{1, 1, 1, 1}, {1, 2, 2, 1}, {1, 1, 2, 0}, {2, 1, 1, 0}, {2, 2, 1, 1}, {2, 3, 3, 0}};
  // Equal columns and rows keep the orientation. A 1 by 2 grid turns a portrait page into a
  // landscape sheet, and 2 by 1 turns landscape into portrait.
  for (const Case& c : cases) {
    Edited().Public.dmOrientation = c.orientation;
    Private().NupColumns = c.columns, Private().NupRows = c.rows;
    EXPECT_EQ(IsSheetPortrait(m_context), c.portrait) << c.orientation << " " << c.columns << "x" << c.rows;
  }
}

TEST_F(PageRoutines, ControlTextsAndLists) {
  HWND page = SetupPage();
  WCHAR text[64];
  GetDlgItemTextW(page, 110, text, 64);
  EXPECT_EQ(std::u16string(text), u"Paper size:");
  // The table ends at the entry with id -1. Control 999 does not exist and string 999999 is
  // absent.
  const ControlText table[] = {{999, 2300}, {113, 999999}, {115, 2316}, {-1, 0}};
  LoadControlTexts(page, table, m_context->StringModule);  // absent control: passed over
  GetDlgItemTextW(page, 115, text, 64);
  EXPECT_EQ(std::u16string(text), u"Copies:");
  // An absent string leaves the control empty, not with the template's text.
  GetDlgItemTextW(page, 113, text, 64);
  EXPECT_EQ(std::u16string(text), u"");

  EXPECT_EQ(FillIndexedList(page, m_context, 121, 3, 4600, 2), 2);
  // Three items and a selection of 2 return 2. A selection of 7, past the count, returns 0, and
  // the list still holds three items, so refilling replaces rather than appends.
  EXPECT_EQ(FillIndexedList(page, m_context, 121, 3, 4600, 7), 0);
  EXPECT_EQ(SendDlgItemMessageW(page, 121, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendDlgItemMessageW(page, 121, CB_GETITEMDATA, 1, 0), 1);
  const int values[] = {1, 2, 3};
  FillValueList(page, 131, 4700, 4702, values, 3, m_context->StringModule);
  // Selection lands on index 2, and each item's data holds its value from the array, so item 0
  // carries 1.
  EXPECT_EQ(SendDlgItemMessageW(page, 131, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendDlgItemMessageW(page, 131, CB_GETITEMDATA, 0, 0), 1);
}

// A number field of 1..999 (default 1) kept by the filter, typed into.
TEST_F(PageRoutines, NumericFilterWhileTyping) {
  HWND copies = Create(u"Edit", WS_TABSTOP, 10, 10, 100, 20, 900);
  WCHAR saved[kNumericSavedChars] = {};
  uiparts::CommandHook() = [&](HWND window, WPARAM wParam, LPARAM) {
    if (LOWORD(wParam) == 900) NumericEditFilter(window, HIWORD(wParam), 900, 1, 1, 999, saved, 0, FALSE);
  };
  auto text = [&] {
    WCHAR t[16];
    GetWindowTextW(copies, t, 16);
    return std::u16string(t);
  };
  // Taking the count resets it, so each later check counts only the beeps since the previous one.
  platform::TakeBeepCount();
  SetWindowTextW(copies, u"");
  platform::TypeText(copies, u"0");  // a first zero is taken, and below the minimum is the minimum at once
  EXPECT_EQ(text(), u"1");
  EXPECT_EQ(platform::TakeBeepCount(), 0);
  SetWindowTextW(copies, u"12");
  SendMessageW(copies, EM_SETSEL, 0, 0);
  // The caret sits at 0, so this zero would lead "12". It is refused with one beep and the caret
  // stays put.
  platform::TypeChar(copies, u'0');  // a leading zero before other digits is not
  EXPECT_EQ(text(), u"12");
  EXPECT_EQ(platform::TakeBeepCount(), 1);
  DWORD start = 0, end = 0;
  SendMessageW(copies, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(end, 0u);
  SendMessageW(copies, EM_SETSEL, 2, 2);
  // A non-digit at the end is refused with a beep, leaving the text as it was.
  platform::TypeChar(copies, u'x');
  EXPECT_EQ(text(), u"12");
  EXPECT_EQ(platform::TakeBeepCount(), 1);
  // Typing "100" into an empty field: each value on its way is in range;
  // one past the maximum becomes the maximum.
  SetWindowTextW(copies, u"");
  platform::TypeText(copies, u"100");
  EXPECT_EQ(text(), u"100");
  // Appending 0 makes 1000, past the maximum, which the filter replaces with 999.
  platform::TypeText(copies, u"0");
  EXPECT_EQ(text(), u"999");
  // Emptied and left: the default.
  SetWindowTextW(copies, u"");
  // Moving focus to the parent is what makes the filter restore the default to the emptied field.
  SetFocus(m_parent);
  EXPECT_EQ(text(), u"1");
}

TEST_F(PageRoutines, TextFilterModes) {
  HWND edit = Create(u"Edit", WS_TABSTOP, 10, 10, 100, 20, 900);
  WCHAR saved[32] = {};
  int mode = kTextNoQuote;
  uiparts::CommandHook() = [&](HWND window, WPARAM wParam, LPARAM) {
    if (LOWORD(wParam) == 900)
      TextEditFilter(window, HIWORD(wParam), 900, u"Name", u' ', u'~', 8, 0, saved, 32, mode);
  };
  auto text = [&] {
    WCHAR t[32];
    GetWindowTextW(edit, t, 32);
    return std::u16string(t);
  };
  platform::TypeText(edit, u"a\"b,c");
  // Under kTextNoQuote the quote is dropped while the comma is kept.
  EXPECT_EQ(text(), u"ab,c");
  mode = kTextNoComma;
  // The mode is read on each keystroke, so after the switch the quote is accepted and the comma
  // refused.
  platform::TypeText(edit, u"\",");
  EXPECT_EQ(text(), u"ab,c\"");
  platform::TypeText(edit, u"defg");  // eight characters at most
  EXPECT_EQ(text(), u"ab,c\"def");
  platform::TypeChar(edit, u'\u00E9');  // above the highest character
  EXPECT_EQ(text(), u"ab,c\"def");
  SetWindowTextW(edit, u"");
  SetFocus(m_parent);
  // As with numbers, an emptied field that loses focus gets back its default text.
  EXPECT_EQ(text(), u"Name");
}

}  // namespace
