#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/CommCtrl.h"
#include "platform/CommDlg.h"
#include "platform/Control.h"
#include "platform/UiHost.h"
#include "platform/WinBase.h"
#include "platform/WinDialog.h"
#include "platform/WinShell.h"
#include "platform/WinString.h"

namespace {

// A dialog template built in memory (items: class ordinal or name, text, id, style).
class Template {
 public:
  Template(DWORD style, short cx, short cy) {
    Dword(style | DS_SETFONT).Dword(0).Word(0).Short(0).Short(0).Short(cx).Short(cy);
    Word(0).Word(0).Text(u"Test").Word(8).Text(u"MS Shell Dlg");
  }
  Template& Item(WORD ordinal, const char16_t* text, WORD id, DWORD style, short x, short y, short cx, short cy) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE).Dword(0).Short(x).Short(y).Short(cx).Short(cy).Word(id);
    Word(0xFFFF).Word(ordinal).Text(text).Word(0);
    return Count();
  }
  Template& Named(const char16_t* cls, const char16_t* text, WORD id, DWORD style, short x, short y, short cx, short cy) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE).Dword(0).Short(x).Short(y).Short(cx).Short(cy).Word(id);
    Text(cls).Text(text).Word(0);
    return Count();
  }
  LPCDLGTEMPLATEW Get() {
    m_block = GlobalAlloc(GMEM_FIXED, m_bytes.size());
    std::copy(m_bytes.begin(), m_bytes.end(), static_cast<BYTE*>(m_block));
    return static_cast<LPCDLGTEMPLATEW>(m_block);
  }
  ~Template() {
    if (m_block) GlobalFree(m_block);
  }

 private:
  Template& Word(WORD w) {
    m_bytes.push_back(static_cast<BYTE>(w));
    m_bytes.push_back(static_cast<BYTE>(w >> 8));
    return *this;
  }
  Template& Short(short s) { return Word(static_cast<WORD>(s)); }
  Template& Dword(DWORD d) { return Word(static_cast<WORD>(d)).Word(static_cast<WORD>(d >> 16)); }
  Template& Text(std::u16string_view t) {
    for (char16_t c : t) Word(c);
    return Word(0);
  }
  void Align() {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
  }
  Template& Count() {
    ++m_bytes[8];
    return *this;
  }
  std::vector<BYTE> m_bytes;
  HGLOBAL m_block = nullptr;
};

constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kListBox = 0x83, kScrollBar = 0x84, kCombo = 0x85;

struct Seen {
  std::vector<std::pair<UINT, WORD>> commands;  // (id, code)
  std::vector<std::string> events;
  std::vector<UINT> scrolls;
  DWORD selAtUpdate = 0;
  std::vector<HWND> cursorOver;  // wParam of the dialog's WM_SETCURSOR
  int buttonDowns = 0;           // WM_LBUTTONDOWN the dialog itself received
};
Seen g_seen;

INT_PTR RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
      g_seen.commands.push_back({LOWORD(wParam), HIWORD(wParam)});
      if (HIWORD(wParam) == EN_UPDATE) {
        DWORD start = 0, end = 0;
        SendMessageW(reinterpret_cast<HWND>(lParam), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        g_seen.selAtUpdate = end;
      }
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
      g_seen.scrolls.push_back(LOWORD(wParam));
      return TRUE;
    case WM_SETCURSOR: g_seen.cursorOver.push_back(reinterpret_cast<HWND>(wParam)); return FALSE;
    case WM_LBUTTONDOWN: ++g_seen.buttonDowns; return FALSE;
    default: return FALSE;
  }
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    platform::TakeDialogLog();
    platform::TakeMessageBoxCalls();
    platform::TakeShellCalls();
  }
  void TearDown() override {
    platform::SetDialogScript({});
    platform::ClearTemplateScripts();
    platform::ClearKeys();
    EXPECT_EQ(platform::WindowCount(), 0);
  }
};

TEST_F(Windows, EditReportsUpdateBeforeChangeWithTheCaretAfterTheTypedCharacter) {
  Template t(WS_POPUP, 100, 40);
  t.Item(kEdit, u"12", 101, WS_TABSTOP | ES_AUTOHSCROLL, 5, 5, 50, 12).Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON, 60, 5, 30, 14);
  platform::SetDialogScript([](HWND dialog) {
    HWND edit = GetDlgItem(dialog, 101);
    SendMessageW(edit, EM_LIMITTEXT, 3, 0);
    SendMessageW(edit, EM_SETSEL, 2, 2);
    g_seen.commands.clear();
    platform::TypeChar(edit, u'3');
    EXPECT_EQ(g_seen.commands, (std::vector<std::pair<UINT, WORD>>{{101, EN_UPDATE}, {101, EN_CHANGE}}));
    EXPECT_EQ(g_seen.selAtUpdate, 3u);
    // The limit: a fourth character is refused with EN_MAXTEXT.
    g_seen.commands.clear();
    platform::TypeChar(edit, u'4');
    EXPECT_EQ(g_seen.commands, (std::vector<std::pair<UINT, WORD>>{{101, EN_MAXTEXT}}));
    WCHAR text[8];
    GetWindowTextW(edit, text, 8);
    EXPECT_EQ(std::u16string(text), u"123");
    // Putting text back (a filter's way) moves the caret to the start and reports it.
    g_seen.commands.clear();
    SetWindowTextW(edit, u"12");
    EXPECT_EQ(g_seen.commands, (std::vector<std::pair<UINT, WORD>>{{101, EN_UPDATE}, {101, EN_CHANGE}}));
    DWORD start = 9, end = 9;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    // Focus notifications.
    g_seen.commands.clear();
    SetFocus(GetDlgItem(dialog, IDOK));
    SetFocus(edit);
    EXPECT_EQ(g_seen.commands, (std::vector<std::pair<UINT, WORD>>{{101, EN_KILLFOCUS}, {101, EN_SETFOCUS}}));
    platform::PressKey(VK_RETURN);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, RecordingProc, 0), IDOK);
}

// A window far larger than any screen (a dialog template's size comes from
// a resource file) is made; it draws on a bounded surface, the rest clipped.
TEST_F(Windows, HugeWindowDrawsOnABoundedSurface) {
  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 60000, 50000, nullptr, nullptr, nullptr,
                             nullptr);
  ASSERT_NE(top, nullptr);
  HDC dc = GetDC(top);
  EXPECT_EQ(GetPixel(dc, 4000, 4000), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetPixel(dc, 30000, 20), CLR_INVALID);
  EXPECT_EQ(SetPixel(dc, 30000, 20, RGB(1, 2, 3)), CLR_INVALID);
  ReleaseDC(top, dc);
  DestroyWindow(top);
}

TEST_F(Windows, AbsentControlsAreHarmless) {
  Template t(WS_POPUP, 60, 30);
  t.Item(kButton, u"OK", IDOK, BS_PUSHBUTTON, 5, 5, 30, 14);
  platform::SetDialogScript([](HWND dialog) {
    SetLastError(0);
    EXPECT_EQ(GetDlgItem(dialog, 245), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    EXPECT_EQ(SendDlgItemMessageW(dialog, 613, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessageW(dialog, 730, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x")), 0);
    EXPECT_FALSE(SetDlgItemTextW(dialog, 812, u"text"));
    EXPECT_FALSE(CheckDlgButton(dialog, 813, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 813), 0u);
    WCHAR text[4] = u"abc";
    EXPECT_EQ(GetDlgItemTextW(dialog, 2525, text, 4), 0u);
    EXPECT_EQ(text[0], 0);
    EXPECT_FALSE(EnableWindow(GetDlgItem(dialog, 2525), TRUE));
    EXPECT_FALSE(ShowWindow(GetDlgItem(dialog, 2525), SW_HIDE));
    EndDialog(dialog, 5);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, RecordingProc, 0), 5);
}

// Each window starts with the default input method context; associating
// hands back the one it had, and a null context detaches the window alone.
TEST_F(Windows, InputMethodContextsAreKeptPerWindow) {
  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
  HWND a = CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 20, 10, top, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 10, 20, 10, top, nullptr, nullptr, nullptr);
  const HIMC initial = ImmGetContext(a);
  EXPECT_NE(initial, nullptr);
  EXPECT_TRUE(ImmReleaseContext(a, initial));
  EXPECT_EQ(ImmAssociateContext(a, nullptr), initial);
  EXPECT_EQ(ImmGetContext(a), nullptr);
  EXPECT_EQ(ImmGetContext(b), initial);
  EXPECT_EQ(ImmAssociateContext(a, initial), nullptr);
  EXPECT_EQ(ImmGetContext(a), initial);
  DestroyWindow(top);
  EXPECT_EQ(ImmAssociateContext(a, nullptr), nullptr);
  EXPECT_EQ(ImmGetContext(a), nullptr);
  EXPECT_FALSE(ImmReleaseContext(a, nullptr));
}

TEST_F(Windows, StandardControlsAnswerTheirMessages) {
  Template t(WS_POPUP, 200, 160);
  t.Item(kButton, u"Check", 110, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 5, 60, 10)
      .Item(kButton, u"One", 111, BS_AUTORADIOBUTTON | WS_GROUP, 5, 20, 60, 10)
      .Item(kButton, u"Two", 112, BS_AUTORADIOBUTTON, 5, 32, 60, 10)
      .Item(kCombo, u"", 113, CBS_DROPDOWNLIST | WS_VSCROLL | WS_GROUP, 80, 5, 80, 60)
      .Item(kListBox, u"", 114, LBS_NOTIFY, 80, 30, 80, 40)
      .Item(kScrollBar, u"", 115, SBS_VERT, 170, 5, 10, 30)
      .Named(UPDOWN_CLASSW, u"", 116, 0, 170, 40, 10, 14)
      .Named(TRACKBAR_CLASSW, u"", 117, 0, 5, 80, 100, 20)
      .Named(WC_LISTVIEWW, u"", 118, LVS_REPORT | WS_BORDER, 5, 105, 150, 50)
      .Item(kStatic, u"Label", 119, SS_LEFT, 5, 45, 60, 10);
  platform::SetDialogScript([](HWND dialog) {
    // Check box and radio buttons.
    HWND check = GetDlgItem(dialog, 110);
    platform::Click(check);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 110), static_cast<UINT>(BST_CHECKED));
    platform::Click(GetDlgItem(dialog, 111));
    platform::Click(GetDlgItem(dialog, 112));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 111), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 112), static_cast<UINT>(BST_CHECKED));
    // Combo box with item data; the user's choice notifies, CB_SETCURSEL does not.
    HWND combo = GetDlgItem(dialog, 113);
    for (const char16_t* s : {u"A4", u"Letter", u"A3"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(combo, CB_SETITEMDATA, 2, 0x1234);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 0x1234);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 5, 0), CB_ERR);
    g_seen.commands.clear();
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    EXPECT_TRUE(g_seen.commands.empty());
    EXPECT_TRUE(platform::ChooseItem(combo, 2));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(g_seen.commands.back(), (std::pair<UINT, WORD>{113, CBN_SELCHANGE}));
    WCHAR text[16];
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text)), 2);
    EXPECT_EQ(std::u16string(text), u"A4");
    // List box.
    HWND list = GetDlgItem(dialog, 114);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"first"));
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"second"));
    EXPECT_TRUE(platform::DoubleClickItem(list, 1));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(g_seen.commands.back(), (std::pair<UINT, WORD>{114, LBN_DBLCLK}));
    // Scroll bar and up-down: the parent hears the codes.
    g_seen.scrolls.clear();
    platform::ClickSpin(GetDlgItem(dialog, 115), true);
    HWND spin = GetDlgItem(dialog, 116);
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(0, -1));
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(-1, 0));
    platform::ClickSpin(spin, true);
    EXPECT_EQ(g_seen.scrolls, (std::vector<UINT>{SB_LINEUP, SB_ENDSCROLL, SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(static_cast<short>(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0))), 0);
    // A scroll bar with the focus: each key's code, the end when it is released.
    g_seen.scrolls.clear();
    SetFocus(GetDlgItem(dialog, 115));
    for (UINT key : {VK_PRIOR, VK_NEXT, VK_UP, VK_END}) platform::PressKey(key);
    EXPECT_EQ(g_seen.scrolls, (std::vector<UINT>{SB_PAGEUP, SB_ENDSCROLL, SB_PAGEDOWN, SB_ENDSCROLL, SB_LINEUP,
                                                 SB_ENDSCROLL, SB_BOTTOM, SB_ENDSCROLL}));
    // Trackbar.
    HWND track = GetDlgItem(dialog, 117);
    SendMessageW(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageW(track, TBM_SETPAGESIZE, 0, 10);
    platform::MoveTrackBar(track, TB_PAGEDOWN);
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 10);
    // List view with columns: the header counts them.
    HWND view = GetDlgItem(dialog, 118);
    HWND header = reinterpret_cast<HWND>(SendMessageW(view, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 0);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 60;
    column.pszText = const_cast<LPWSTR>(u"Setting");
    SendMessageW(view, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.pszText = const_cast<LPWSTR>(u"Value");
    SendMessageW(view, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"Paper");
    EXPECT_EQ(SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
    item.iSubItem = 1;
    item.pszText = const_cast<LPWSTR>(u"A4");
    SendMessageW(view, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
    WCHAR cell[16] = {};
    item.pszText = cell;
    item.cchTextMax = 16;
    EXPECT_EQ(SendMessageW(view, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item)), 2);
    EXPECT_EQ(std::u16string(cell), u"A4");
    EXPECT_TRUE(platform::ChooseItem(view, 0));
    EXPECT_EQ(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    // The class names the procedures tell controls apart by.
    WCHAR cls[32];
    GetClassNameW(spin, cls, 32);
    EXPECT_EQ(std::u16string(cls), u"msctls_updown32");
    GetClassNameW(GetDlgItem(dialog, 115), cls, 32);
    EXPECT_EQ(std::u16string(cls), u"ScrollBar");
    // A picture of the whole dialog, for a person to look at.
    if (const char* dir = std::getenv("KTRV_TEST_PICTURES")) platform::WriteWindowPng(dialog, std::string(dir) + "/controls.png");
    EndDialog(dialog, IDOK);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, RecordingProc, 0), IDOK);
  EXPECT_EQ(platform::GdiObjectCount(), 0u);
}

// A press of the mouse on an up-down steps it as the platform's arrows do:
// the upper half is the up arrow (towards the upper end of the range), the
// lower half, from the exact middle on, the down arrow; with UDS_HORZ the
// right half, from the middle on, is the up arrow. The parent hears the new
// position; a disabled up-down hears nothing.
TEST_F(Windows, AnUpDownStepsByTheHalfTheMouseIsPressedIn) {
  enum At { kStart, kMiddle, kEnd };  // where along the arrows' axis
  const struct {
    const char* what;
    DWORD style;
    At at;
    bool disabled;
    int position;  // after one press from 5 in the range 0..10
  } cases[] = {
      {"upper half", 0, kStart, false, 6},
      {"exact middle", 0, kMiddle, false, 4},
      {"lower half", 0, kEnd, false, 4},
      {"right half, horizontal", UDS_HORZ, kEnd, false, 6},
      {"exact middle, horizontal", UDS_HORZ, kMiddle, false, 6},
      {"left half, horizontal", UDS_HORZ, kStart, false, 4},
      {"disabled", 0, kStart, true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Template t(WS_POPUP, 100, 60);
    t.Named(UPDOWN_CLASSW, u"", 116, c.style, 10, 10, 20, 20);
    platform::SetDialogScript([&c](HWND dialog) {
      HWND spin = GetDlgItem(dialog, 116);
      SendMessageW(spin, UDM_SETRANGE32, 0, 10);
      SendMessageW(spin, UDM_SETPOS32, 0, 5);
      EnableWindow(spin, !c.disabled);
      RECT r;
      GetClientRect(spin, &r);
      g_seen.scrolls.clear();
      const auto along = [&c](LONG size) { return c.at == kStart ? 1 : c.at == kMiddle ? size / 2 : size - 2; };
      const bool horizontal = (c.style & UDS_HORZ) != 0;
      const int x = horizontal ? along(r.right) : 1, y = horizontal ? 1 : along(r.bottom);
      platform::MouseDown(spin, x, y);
      platform::MouseUp(spin, x, y);
      EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), c.position);
      const std::vector<UINT> heard = c.disabled ? std::vector<UINT>() : std::vector<UINT>({SB_THUMBPOSITION, SB_ENDSCROLL});
      EXPECT_EQ(g_seen.scrolls, heard);
      EndDialog(dialog, IDOK);
    });
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, RecordingProc, 0), IDOK);
  }
}

// The mouse goes where the system's hit test sends it: a static without
// SS_NOTIFY and a group box answer HTTRANSPARENT, so the window below them
// takes the input (the dialog, or a control inside the box), and the cursor
// is asked for there; a static with SS_NOTIFY takes it and tells its parent.
TEST_F(Windows, TransparentControlsPassTheMouseToTheWindowBelow) {
  Template t(WS_POPUP, 200, 100);
  t.Item(kStatic, u"Plain", 120, SS_LEFT, 5, 5, 60, 10)
      .Item(kStatic, u"Link", 121, SS_LEFT | SS_NOTIFY, 5, 20, 60, 10)
      .Item(kButton, u"Group", 122, BS_GROUPBOX, 80, 5, 110, 60)
      .Item(kButton, u"Inside", 123, BS_PUSHBUTTON, 90, 20, 60, 14);
  platform::SetDialogScript([](HWND dialog) {
    HWND plain = GetDlgItem(dialog, 120), link = GetDlgItem(dialog, 121), group = GetDlgItem(dialog, 122);
    g_seen = Seen{};
    platform::Click(plain);
    EXPECT_TRUE(g_seen.commands.empty());
    EXPECT_EQ(g_seen.buttonDowns, 1);
    EXPECT_EQ(g_seen.cursorOver, std::vector<HWND>{dialog});
    g_seen = Seen{};
    platform::Click(link);
    EXPECT_EQ(g_seen.commands, (std::vector<std::pair<UINT, WORD>>{{121, STN_CLICKED}}));
    EXPECT_EQ(g_seen.buttonDowns, 0);
    EXPECT_EQ(g_seen.cursorOver, std::vector<HWND>{link});
    // Aimed at the group box where the button lies inside it: the button.
    RECT box, button;
    GetWindowRect(group, &box);
    GetWindowRect(GetDlgItem(dialog, 123), &button);
    g_seen = Seen{};
    const int x = button.left + 3 - box.left, y = button.top + 3 - box.top;
    platform::MouseDown(group, x, y);
    platform::MouseUp(group, x, y);
    EXPECT_EQ(g_seen.commands, (std::vector<std::pair<UINT, WORD>>{{123, BN_CLICKED}}));
    // Aimed at the box's empty part: the dialog.
    g_seen = Seen{};
    platform::MouseDown(group, 3, box.bottom - box.top - 3);
    EXPECT_EQ(g_seen.buttonDowns, 1);
    EndDialog(dialog, IDOK);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, RecordingProc, 0), IDOK);
}

TEST_F(Windows, NestedDialogsRunTheirTemplateScriptOrAreCancelledAndLogged) {
  Template inner(WS_POPUP, 60, 30);
  inner.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON, 5, 5, 30, 14).Item(kButton, u"Cancel", IDCANCEL, 0, 5, 20, 30, 14);
  Template outer(WS_POPUP, 80, 40);
  outer.Item(kButton, u"OK", IDOK, BS_DEFPUSHBUTTON, 5, 5, 30, 14);
  LPCDLGTEMPLATEW innerTemplate = inner.Get();
  std::vector<INT_PTR> innerResults;
  // The outer dialog's script opens a nested dialog for which no script is
  // registered: it is cancelled, and the log says so.
  platform::SetDialogScript([&](HWND dialog) {
    platform::DialogScript saved = platform::SetDialogScript({});
    innerResults.push_back(DialogBoxIndirectParamW(nullptr, innerTemplate, dialog, RecordingProc, 0));
    platform::SetDialogScript(saved);
    EndDialog(dialog, IDOK);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, outer.Get(), nullptr, RecordingProc, 0), IDOK);
  EXPECT_EQ(innerResults, std::vector<INT_PTR>{IDCANCEL});
  auto log = platform::TakeDialogLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("no script, cancelled"), std::string::npos);
}

TEST_F(Windows, MessageBoxesAndColourChooserAnswerFromTheirQueuesAndProgramsAreOnlyRecorded) {
  EXPECT_EQ(MessageBoxW(nullptr, u"Default", nullptr, MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
  platform::QueueMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"Title", MB_YESNO), IDYES);
  auto calls = platform::TakeMessageBoxCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, u"Sure?");
  EXPECT_EQ(calls[0].caption, u"Error");  // the platform's title of a box without one
  EXPECT_EQ(calls[1].caption, u"Title");

  COLORREF custom[16] = {};
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof(cc);
  cc.rgbResult = RGB(1, 2, 3);
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  EXPECT_FALSE(ChooseColorW(&cc));
  platform::QueueChooseColorAnswer(RGB(10, 20, 30));
  EXPECT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
  auto colors = platform::TakeChooseColorCalls();
  ASSERT_EQ(colors.size(), 2u);
  EXPECT_EQ(colors[0].initial, RGB(1, 2, 3));

  EXPECT_GT(reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", u"https://example.invalid/", nullptr, nullptr, 1)), 32u);
  HtmlHelpW(nullptr, u"C:\\Help\\KTRV.CHM", HH_HELP_CONTEXT, 5029);
  PROCESS_INFORMATION pi;
  EXPECT_TRUE(CreateProcessW(u"C:\\Program Files\\Swatch\\SWATCH.EXE", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, nullptr, &pi));
  EXPECT_EQ(pi.hProcess, nullptr);
  auto shell = platform::TakeShellCalls();
  ASSERT_EQ(shell.size(), 3u);
  EXPECT_EQ(shell[0].function, "ShellExecuteW");
  EXPECT_EQ(shell[1].data, 5029u);
  EXPECT_EQ(shell[2].file, u"C:\\Program Files\\Swatch\\SWATCH.EXE");
}

LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) g_seen.events.push_back("NCCREATE");
  if (message == WM_CREATE) g_seen.events.push_back("CREATE");
  if (message == WM_PAINT) g_seen.events.push_back("PAINT");
  if (message == WM_DESTROY) g_seen.events.push_back("DESTROY");
  if (message == WM_NCDESTROY) g_seen.events.push_back("NCDESTROY");
  if (message == WM_SETFOCUS) g_seen.events.push_back("SETFOCUS");
  if (message == WM_KILLFOCUS) g_seen.events.push_back("KILLFOCUS");
  if (message == WM_CAPTURECHANGED) g_seen.events.push_back("CAPTURECHANGED");
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(Windows, ClassesWindowsFocusCaptureAndPainting) {
  HINSTANCE self = reinterpret_cast<HINSTANCE>(0x7100);
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = CountingProc;
  wc.cbWndExtra = 8;
  wc.hInstance = self;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = u"KtrvTestClass";
  ASSERT_NE(RegisterClassW(&wc), 0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  WNDCLASSW info{};
  EXPECT_TRUE(GetClassInfoW(self, u"ktrvtestclass", &info));
  EXPECT_EQ(info.cbWndExtra, 8);

  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"KtrvTestClass", u"", WS_CHILD | WS_VISIBLE, 10, 10, 40, 30, top, nullptr, self, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(g_seen.events, (std::vector<std::string>{"NCCREATE", "CREATE"}));
  // Extra bytes: 8 of them, nothing past.
  EXPECT_EQ(SetWindowLongPtrW(child, 0, 0x55AA), 0);
  EXPECT_EQ(GetWindowLongPtrW(child, 0), 0x55AA);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(child, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  // Unregistering fails while a window of the class exists.
  EXPECT_FALSE(UnregisterClassW(u"KtrvTestClass", self));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));

  g_seen.events.clear();
  SetFocus(child);
  SetFocus(top);
  SetCapture(child);
  SetCapture(top);
  ReleaseCapture();
  EXPECT_EQ(g_seen.events, (std::vector<std::string>{"SETFOCUS", "KILLFOCUS", "CAPTURECHANGED"}));

  // Painting happens when asked; the class brush erases the background.
  g_seen.events.clear();
  InvalidateRect(child, nullptr, TRUE);
  platform::PumpMessages();
  EXPECT_EQ(g_seen.events, (std::vector<std::string>{"PAINT"}));
  HDC dc = GetDC(top);
  EXPECT_EQ(GetPixel(dc, 20, 20), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(top, dc);

  g_seen.events.clear();
  DestroyWindow(top);
  EXPECT_EQ(g_seen.events, (std::vector<std::string>{"DESTROY", "NCDESTROY"}));
  EXPECT_TRUE(UnregisterClassW(u"KtrvTestClass", self));
  EXPECT_FALSE(UnregisterClassW(u"KtrvTestClass", self));
}

TEST_F(Windows, RegisterClassFaultInjectionFailsTheChosenCall) {
  HINSTANCE self = reinterpret_cast<HINSTANCE>(0x7200);
  platform::InjectFault("RegisterClassW", ERROR_NOT_ENOUGH_MEMORY, 2, 1);
  const char16_t* names[] = {u"KtrvFirst", u"KtrvSecond", u"KtrvThird"};
  std::vector<ATOM> atoms;
  for (const char16_t* n : names) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = self;
    wc.lpszClassName = n;
    atoms.push_back(RegisterClassW(&wc));
  }
  EXPECT_NE(atoms[0], 0);
  EXPECT_NE(atoms[1], 0);
  EXPECT_EQ(atoms[2], 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  platform::ClearFaults();
  EXPECT_TRUE(UnregisterClassW(u"KtrvFirst", self));
  EXPECT_TRUE(UnregisterClassW(u"KtrvSecond", self));
  EXPECT_FALSE(UnregisterClassW(u"KtrvThird", self));
}

}  // namespace

namespace {

struct MenuOwner {
  static std::vector<UINT> commands;
  static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    if (message == WM_HELP) {
      auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      commands.push_back(static_cast<UINT>(info->dwContextId));
      return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
};
std::vector<UINT> MenuOwner::commands;

TEST_F(Windows, PopupMenusAreChosenByTheChooserAndHelpReachesTheParent) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MenuOwner::Proc;
  wc.lpszClassName = u"KtrvMenuOwner";
  wc.style = CS_GLOBALCLASS;
  RegisterClassW(&wc);
  MenuOwner::commands.clear();
  HWND owner = CreateWindowExW(0, u"KtrvMenuOwner", u"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 60, u"1-UP");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 20, u"Border");
  // Without a chooser nothing is chosen.
  EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTBUTTON, 0, 0, 0, owner, nullptr));
  EXPECT_TRUE(MenuOwner::commands.empty());
  platform::SetMenuChooser([](const std::vector<platform::MenuItem>& items) { return items.back().id; });
  EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTBUTTON, 0, 0, 0, owner, nullptr));
  EXPECT_EQ(MenuOwner::commands, std::vector<UINT>{20});
  EXPECT_EQ(platform::LastPopupMenu().front().text, u"1-UP");
  platform::SetMenuChooser({});
  DestroyMenu(menu);
  // F1 on a child: DefWindowProcW passes WM_HELP up with the control's help id.
  MenuOwner::commands.clear();
  HWND child = CreateWindowExW(0, u"Button", u"x", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, owner,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(7)), nullptr, nullptr);
  platform::PressHelp(child);
  EXPECT_EQ(MenuOwner::commands, std::vector<UINT>{0});
  DestroyWindow(owner);
  EXPECT_TRUE(UnregisterClassW(u"KtrvMenuOwner", nullptr));
}

}  // namespace

namespace {

int CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto* faces = reinterpret_cast<std::vector<std::u16string>*>(param);
  if (type == TRUETYPE_FONTTYPE) faces->push_back(font->lfFaceName);
  return 1;
}

TEST_F(Windows, FontsAreEnumeratedAndTheFontChooserAnswersFromItsQueue) {
  HDC screen = GetDC(nullptr);
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  std::vector<std::u16string> faces;
  EnumFontFamiliesExW(screen, &wanted, CollectFace, reinterpret_cast<LPARAM>(&faces), 0);
  ReleaseDC(nullptr, screen);
  ASSERT_FALSE(faces.empty());
  EXPECT_EQ(faces.front(), u"DejaVu Sans");

  LOGFONTW font{};
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof(cf);
  cf.lpLogFont = &font;
  cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE | CF_TTONLY;
  cf.nSizeMin = 1;
  cf.nSizeMax = 600;
  EXPECT_FALSE(ChooseFontW(&cf));
  platform::ChooseFontAnswer answer{};
  std::u16string(u"DejaVu Serif").copy(answer.font.lfFaceName, 12);
  answer.pointSize = 7200;  // 720 points: more than the dialog allows
  answer.color = RGB(1, 2, 3);
  platform::QueueChooseFontAnswer(answer);
  EXPECT_TRUE(ChooseFontW(&cf));
  EXPECT_EQ(cf.iPointSize, 6000);
  EXPECT_EQ(std::u16string(font.lfFaceName), u"DejaVu Serif");
  EXPECT_EQ(cf.rgbColors, RGB(1, 2, 3));
  EXPECT_EQ(platform::TakeChooseFontCallCount(), 2);
}

}  // namespace

// A page shown over another and the other hidden (as a property sheet
// switches pages): whatever the hidden page drew is painted over, children
// of a WS_CLIPCHILDREN page included. A drop-down combo box is as tall as
// its field and its WS_VSCROLL (its list's) takes no strip of its own.
TEST_F(Windows, ShownPageRepaintsItsChildrenAndDropDownCombosAreTheirFieldsHeight) {
  HINSTANCE self = reinterpret_cast<HINSTANCE>(0x7200);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = self;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = u"KtrvTestPage";
  ASSERT_NE(RegisterClassW(&wc), 0);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = u"KtrvTestBlackPage";
  ASSERT_NE(RegisterClassW(&wc), 0);

  const DWORD page = WS_CHILD | WS_CLIPCHILDREN;
  HWND top = CreateWindowExW(0, u"KtrvTestPage", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr,
                             nullptr, self, nullptr);
  HWND a = CreateWindowExW(0, u"KtrvTestPage", u"", page | WS_VISIBLE, 0, 0, 200, 200, top, nullptr, self, nullptr);
  HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, 10, 10, 120,
                               150, a, reinterpret_cast<HMENU>(1), nullptr, nullptr);
  HWND b = CreateWindowExW(0, u"KtrvTestBlackPage", u"", page, 0, 0, 200, 200, top, nullptr, self, nullptr);
  ASSERT_NE(combo, nullptr);
  RECT r{};
  GetWindowRect(combo, &r);
  EXPECT_EQ(r.right - r.left, 120);
  EXPECT_LT(r.bottom - r.top, 40);
  GetClientRect(combo, &r);
  EXPECT_EQ(r.right, 120);

  // B over A, then A back and B hidden.
  for (auto [show, hide] : {std::pair{b, a}, std::pair{a, b}}) {
    SetWindowPos(show, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ShowWindow(hide, SW_HIDE);
    RedrawWindow(top, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  HDC dc = GetDC(top);
  for (POINT p : {POINT{125, 20}, POINT{50, 100}, POINT{150, 150}})
    EXPECT_NE(GetPixel(dc, p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
  ReleaseDC(top, dc);
  DestroyWindow(top);
  EXPECT_TRUE(UnregisterClassW(u"KtrvTestPage", self));
  EXPECT_TRUE(UnregisterClassW(u"KtrvTestBlackPage", self));
}

namespace {

std::map<HWND, int> g_paints;
std::vector<HWND> g_pressed;

// Paints nothing (no class brush, no erase), as a control that draws over
// what lies under it; counts its paints and presses.
LRESULT PassiveProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) ++g_paints[window];
  if (message == WM_LBUTTONDOWN) g_pressed.push_back(window);
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Fills its client area red.
LRESULT InkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) g_pressed.push_back(window);
  if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT r;
  GetClientRect(window, &r);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  DeleteObject(red);
  EndPaint(window, &ps);
  return 0;
}

}  // namespace

// Two pages at one place, as a property sheet keeps them: the hidden one and
// its children paint nothing and take no mouse input, and the page shown in
// its place starts on a clean area, even where its own controls draw
// nothing.
TEST_F(Windows, HiddenWindowsNeitherPaintNorTakeTheMouseAndAShownOneStartsClean) {
  HINSTANCE self = reinterpret_cast<HINSTANCE>(0x7300);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = self;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = u"KtrvTestFace";
  ASSERT_NE(RegisterClassW(&wc), 0);
  wc.hbrBackground = nullptr;
  wc.lpfnWndProc = PassiveProc;
  wc.lpszClassName = u"KtrvTestCounting";
  ASSERT_NE(RegisterClassW(&wc), 0);
  wc.lpfnWndProc = InkProc;
  wc.lpszClassName = u"KtrvTestInk";
  ASSERT_NE(RegisterClassW(&wc), 0);
  g_paints.clear();
  g_pressed.clear();

  const DWORD page = WS_CHILD | WS_CLIPCHILDREN;
  HWND top = CreateWindowExW(0, u"KtrvTestFace", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr,
                             nullptr, self, nullptr);
  HWND a = CreateWindowExW(0, u"KtrvTestFace", u"", page | WS_VISIBLE, 0, 0, 200, 200, top, nullptr, self, nullptr);
  HWND ink = CreateWindowExW(0, u"KtrvTestInk", u"", WS_CHILD | WS_VISIBLE, 20, 20, 60, 60, a, nullptr, self, nullptr);
  HWND b = CreateWindowExW(0, u"KtrvTestFace", u"", page, 0, 0, 200, 200, top, nullptr, self, nullptr);
  HWND plain = CreateWindowExW(0, u"KtrvTestCounting", u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, b, nullptr, self,
                               nullptr);
  platform::PaintAll(top);
  HDC dc = GetDC(top);
  EXPECT_EQ(GetPixel(dc, 40, 40), RGB(255, 0, 0));
  EXPECT_EQ(g_paints[plain], 0);  // in a hidden page

  // B shown over A, A hidden: nothing of A's red stays under B's control.
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  ShowWindow(a, SW_HIDE);
  platform::PaintAll(top);
  EXPECT_EQ(GetPixel(dc, 40, 40), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(g_paints[plain], 1);

  // A window above B in the z-order keeps its pixels when B is shown again.
  HWND over = CreateWindowExW(0, u"KtrvTestInk", u"", WS_CHILD | WS_VISIBLE, 150, 150, 30, 30, top, nullptr, self, nullptr);
  SetWindowPos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  platform::PaintAll(top);
  ShowWindow(b, SW_HIDE);
  ShowWindow(b, SW_SHOW);
  EXPECT_EQ(GetPixel(dc, 160, 160), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 140, 140), GetSysColor(COLOR_BTNFACE));

  // A's control, invalidated while A is hidden, is painted by nobody.
  InvalidateRect(ink, nullptr, TRUE);
  UpdateWindow(ink);
  platform::PaintAll(top);
  EXPECT_EQ(GetPixel(dc, 40, 40), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(top, dc);

  // The mouse: aimed at A's control, nothing; at B's, B's control; a point
  // finds B's control under the hidden A (A is above B in the z-order again).
  platform::MouseDown(ink, 5, 5);
  platform::MouseUp(ink, 5, 5);
  EXPECT_TRUE(g_pressed.empty());
  platform::MouseDown(plain, 5, 5);
  platform::MouseUp(plain, 5, 5);
  EXPECT_EQ(g_pressed, std::vector<HWND>{plain});
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
  POINT p{40, 40};
  ClientToScreen(top, &p);
  EXPECT_EQ(WindowFromPoint(p), plain);

  DestroyWindow(top);
  for (const char16_t* name : {u"KtrvTestFace", u"KtrvTestCounting", u"KtrvTestInk"})
    EXPECT_TRUE(UnregisterClassW(name, self));
}

// A group box is transparent, as on the platform: a parent that clips its
// children still paints the box's inside (what was there before is gone),
// and the box draws its frame over it.
TEST_F(Windows, GroupBoxesAreTransparentToAParentThatClipsItsChildren) {
  HWND top = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr, nullptr,
                             nullptr, nullptr);
  HWND group = CreateWindowExW(0, u"Button", u"Group", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10, 150, 100, top,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(GetWindowLongPtrW(group, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  platform::PaintAll(top);
  // Something left inside the box, then the parent repainted.
  HDC whole = GetWindowDC(top);
  RECT stain{60, 60, 70, 70};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(whole, &stain, red);
  DeleteObject(red);
  ReleaseDC(top, whole);
  InvalidateRect(top, nullptr, TRUE);
  platform::PaintAll(top);
  HDC dc = GetDC(top);
  EXPECT_EQ(GetPixel(dc, 65, 65), GetSysColor(COLOR_BTNFACE));
  EXPECT_NE(GetPixel(dc, 10, 60), GetSysColor(COLOR_BTNFACE));  // the frame's left edge
  ReleaseDC(top, dc);
  DestroyWindow(top);
}

// DT_WORDBREAK breaks between words at the right edge; a word wider than
// the rectangle widens it when measured and is broken inside when drawn;
// DT_SINGLELINE keeps one line. Statics wrap unless they are "no word wrap",
// and MeasureControlText tells what a control's text needs.
TEST_F(Windows, TextWrapsBetweenWordsAndControlsTellWhetherTheirTextFits) {
  HWND top = CreateWindowExW(0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HDC dc = GetDC(top);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const auto width = [&](const char16_t* text) {
    SIZE s{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::u16string_view(text).size()), &s);
    return s;
  };
  const LONG lineHeight = width(u"alpha").cy, two = width(u"alpha beta").cx;
  const LONG three = std::max(two, width(u"gamma").cx) + 1, all = width(u"alpha beta gamma").cx;
  struct Case {
    const char16_t* text;
    LONG rectWidth;
    UINT format;
    LONG wantWidth, wantHeight;
  } cases[] = {
      {u"alpha beta gamma", two + 1, DT_WORDBREAK, std::max(two, width(u"gamma").cx), 2 * lineHeight},
      {u"alpha beta gamma", two + 1, DT_WORDBREAK | DT_SINGLELINE, width(u"alpha beta gamma").cx, lineHeight},
      {u"alpha beta gamma", two + 1, 0, width(u"alpha beta gamma").cx, lineHeight},
      {u"alpha\r\ngamma gamma gamma", width(u"gamma gamma").cx, DT_WORDBREAK, width(u"gamma gamma").cx,
       3 * lineHeight},
      {u"alphabetagamma", width(u"alpha").cx, DT_WORDBREAK, width(u"alphabetagamma").cx, lineHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::u16string_view(c.text).size()) + " " + std::to_string(c.format));
    RECT r{0, 0, c.rectWidth, 100};
    EXPECT_EQ(DrawTextW(dc, c.text, -1, &r, c.format | DT_CALCRECT), c.wantHeight);
    EXPECT_EQ(r.right, c.wantWidth);
    EXPECT_EQ(r.bottom, c.wantHeight);
  }
  // Drawn, a word too wide for the rectangle goes on over several lines.
  RECT narrow{0, 0, width(u"alpha").cx, 100};
  EXPECT_GT(DrawTextW(dc, u"alphabetagamma", -1, &narrow, DT_WORDBREAK), lineHeight);
  SelectObject(dc, old);
  ReleaseDC(top, dc);

  // Controls: a static wraps into its height or not; a no-wrap static and a
  // button need their text's width; an edit shows no text of its own here.
  const auto control = [&](const char16_t* cls, DWORD style, const char16_t* text, int w, int h) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, w, h, top, nullptr, nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return c;
  };
  EXPECT_FALSE(platform::MeasureControlText(control(u"Static", SS_LEFT, u"alpha beta gamma", three, lineHeight))->Fits());
  EXPECT_TRUE(platform::MeasureControlText(control(u"Static", SS_LEFT, u"alpha beta gamma", three, 2 * lineHeight))->Fits());
  EXPECT_FALSE(platform::MeasureControlText(control(u"Static", SS_LEFTNOWORDWRAP, u"alpha beta gamma", three, 3 * lineHeight))
                   ->Fits());

  EXPECT_FALSE(platform::MeasureControlText(control(u"Button", BS_PUSHBUTTON, u"alpha beta gamma", all, lineHeight + 6))->Fits());
  EXPECT_TRUE(platform::MeasureControlText(control(u"Button", BS_PUSHBUTTON, u"alpha beta gamma", all + 6, lineHeight + 6))->Fits());
  EXPECT_FALSE(platform::MeasureControlText(control(u"Button", BS_AUTOCHECKBOX, u"alpha beta gamma", all + 6, lineHeight))->Fits());
  EXPECT_TRUE(platform::MeasureControlText(control(u"Button", BS_AUTOCHECKBOX, u"alpha beta gamma", all + 18, lineHeight))->Fits());
  EXPECT_FALSE(platform::MeasureControlText(control(u"Edit", 0, u"alpha beta gamma", 10, 10)).has_value());

  // Lists: the widest item, whether chosen or not, in a list box's row (two
  // pixels in) or a drop-down list's field (inside its 2-pixel edges, left of
  // the 17-pixel arrow, two pixels in); owner-drawn items are the owner's.
  const auto list = [&](const char16_t* cls, DWORD style, int w) {
    HWND c = control(cls, style, u"", w, 60);
    const bool combo = std::u16string_view(cls) == u"ComboBox";
    for (const char16_t* item : {u"alpha", u"alpha beta gamma", u"beta"})
      SendMessageW(c, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(c, combo ? CB_SETCURSEL : LB_SETCURSEL, 0, 0);
    return c;
  };
  for (const auto& [cls, style, edges] : {std::tuple{u"ListBox", 0ul, 2L}, std::tuple{u"ComboBox", 3ul, 4L + 17 + 2}}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(cls));
    const std::optional<platform::ControlTextFit> fit = platform::MeasureControlText(list(cls, style, all + edges));
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->needed.cx, all);
    EXPECT_TRUE(fit->Fits());
    EXPECT_FALSE(platform::MeasureControlText(list(cls, style, all + edges - 1))->Fits());
  }
  EXPECT_FALSE(platform::MeasureControlText(list(u"ComboBox", 3 | CBS_OWNERDRAWFIXED, 10)).has_value());
  DestroyWindow(top);
}

// A window that grows draws its frame again at its new size.
TEST_F(Windows, AResizedWindowDrawsItsFrameAtItsNewSize) {
  HWND top = CreateWindowExW(0, u"#32770", u"Sheet", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr,
                             nullptr, nullptr);
  platform::PaintAll(top);
  HDC whole = GetWindowDC(top);
  const COLORREF caption = GetPixel(whole, 50, 5);
  ReleaseDC(top, whole);
  EXPECT_NE(caption, GetSysColor(COLOR_BTNFACE));
  SetWindowPos(top, nullptr, 0, 0, 200, 160, SWP_NOMOVE | SWP_NOZORDER);
  platform::PaintAll(top);
  whole = GetWindowDC(top);
  EXPECT_EQ(GetPixel(whole, 150, 5), caption);
  ReleaseDC(top, whole);
  DestroyWindow(top);
}
