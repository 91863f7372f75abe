#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SandboxTest.h"
#include "fixtures/FixtureIds.h"
#include "fixtures/FixtureModules.h"
#include "platform/WinBase.h"
#include "platform/WinDialog.h"
#include "platform/WinModule.h"
#include "platform/UiHost.h"
#include "platform/WinString.h"

namespace {

// Writes a template byte by byte, as the documentation lays it out.
class TemplateWriter {
 public:
  TemplateWriter& Byte(BYTE b) {
    m_bytes.push_back(b);
    return *this;
  }
  TemplateWriter& Word(WORD w) { return Byte(static_cast<BYTE>(w)).Byte(static_cast<BYTE>(w >> 8)); }
  TemplateWriter& Dword(DWORD d) { return Word(static_cast<WORD>(d)).Word(static_cast<WORD>(d >> 16)); }
  TemplateWriter& Rect(SHORT x, SHORT y, SHORT cx, SHORT cy) {
    return Word(static_cast<WORD>(x)).Word(static_cast<WORD>(y)).Word(static_cast<WORD>(cx)).Word(static_cast<WORD>(cy));
  }
  TemplateWriter& Text(std::u16string_view text) {
    for (char16_t c : text) Word(c);
    return Word(0);
  }
  TemplateWriter& Ordinal(WORD id) { return Word(0xFFFF).Word(id); }
  TemplateWriter& Align4() {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
    return *this;
  }
  std::vector<BYTE> Bytes() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

constexpr int kEdit = 1001;
constexpr int kLabel = 1000;
constexpr int kPreview = 1002;
constexpr DWORD kWideId = 0x12345;

// A standard template with a font, four controls (ordinal and named
// classes, an ordinal title, creation data) and OK.
std::vector<BYTE> StandardTemplate() {
  TemplateWriter w;
  w.Dword(WS_POPUP | WS_CAPTION | DS_SETFONT).Dword(0).Word(4).Rect(1, 2, 100, 50);
  w.Word(0).Word(0).Text(u"Standard").Word(8).Text(u"MS Shell Dlg");
  w.Align4().Dword(WS_CHILD | WS_VISIBLE).Dword(0).Rect(5, 5, 40, 10).Word(kLabel);
  w.Ordinal(0x0082).Text(u"Label").Word(0);
  // Creation data: the size word counts itself.
  w.Align4().Dword(WS_CHILD | WS_TABSTOP).Dword(0).Rect(5, 20, 40, 12).Word(kEdit);
  w.Ordinal(0x0081).Text(u"Initial").Word(6).Byte(0xAA).Byte(0xBB).Byte(0xCC).Byte(0xDD);
  w.Align4().Dword(WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON).Dword(0).Rect(50, 30, 40, 14).Word(IDOK);
  w.Ordinal(0x0080).Text(u"OK").Word(0);
  w.Align4().Dword(WS_CHILD).Dword(0).Rect(50, 5, 40, 14).Word(kPreview);
  w.Text(u"KtrvPreview").Ordinal(101).Word(0);
  return w.Bytes();
}

// An extended template: a menu ordinal, a named class, a full font, a
// 32-bit control id and creation data counted without its size word.
std::vector<BYTE> ExtendedTemplate() {
  TemplateWriter w;
  w.Word(1).Word(0xFFFF).Dword(77).Dword(0).Dword(WS_POPUP | DS_SETFONT).Word(2).Rect(0, 0, 80, 40);
  w.Ordinal(5).Text(u"KtrvDialog").Text(u"Extended").Word(9).Word(700).Byte(1).Byte(0).Text(u"Tahoma");
  w.Align4().Dword(11).Dword(0).Dword(WS_CHILD | WS_TABSTOP).Rect(1, 1, 20, 10).Dword(kWideId);
  w.Ordinal(0x0080).Text(u"Go").Word(3).Byte(1).Byte(2).Byte(3);
  w.Align4().Dword(12).Dword(0).Dword(WS_CHILD | WS_TABSTOP).Rect(30, 1, 20, 10).Dword(IDCANCEL);
  w.Ordinal(0x0080).Text(u"Cancel").Word(0);
  return w.Bytes();
}

// A global block of exactly these bytes (the runner's extent for it).
class Block {
 public:
  explicit Block(const std::vector<BYTE>& bytes) : m_handle(GlobalAlloc(GMEM_FIXED, bytes.size())) {
    if (!bytes.empty()) std::memcpy(m_handle, bytes.data(), bytes.size());
  }
  ~Block() { GlobalFree(m_handle); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  LPCDLGTEMPLATEW Template() const { return static_cast<LPCDLGTEMPLATEW>(m_handle); }

 private:
  HGLOBAL m_handle;
};

// What the dialog procedure saw, and how it answers.
struct Procedure {
  std::vector<UINT> messages;
  WPARAM initFocus = 0;
  LPARAM initParam = 0;
  std::vector<WORD> commands;
  bool endOnCommand = true;
};
Procedure g_proc;

INT_PTR TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Commands are recorded when they are clicks (the edit control's
  // notifications come here too).
  if (message != WM_COMMAND || HIWORD(wParam) == BN_CLICKED) g_proc.messages.push_back(message);
  switch (message) {
    case WM_INITDIALOG:
      g_proc.initFocus = wParam;
      g_proc.initParam = lParam;
      return TRUE;
    case WM_COMMAND:
      // Clicks only: the edit control's notifications come here too.
      if (HIWORD(wParam) != BN_CLICKED) return TRUE;
      g_proc.commands.push_back(LOWORD(wParam));
      if (g_proc.endOnCommand) EndDialog(dialog, 100 + LOWORD(wParam));
      return TRUE;
    case WM_USER:
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 99);
      return TRUE;
    default:
      return FALSE;
  }
}

std::u16string TextOf(HWND window) {
  WCHAR text[64];
  GetWindowTextW(window, text, 64);
  return text;
}

std::u16string ClassOf(HWND window) {
  WCHAR name[64] = u"";
  GetClassNameW(window, name, 64);
  return name;
}

// The messages of interest among all a dialog procedure sees.
std::vector<UINT> Lifecycle(const std::vector<UINT>& all) {
  std::vector<UINT> out;
  for (UINT m : all)
    if (m == WM_INITDIALOG || m == WM_COMMAND || m == WM_DESTROY) out.push_back(m);
  return out;
}

class Dialogs : public ktrvtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    g_proc = Procedure{};
    // The classes the templates name: a control class and a dialog class.
    static bool registered = [] {
      WNDCLASSW control{};
      control.lpfnWndProc = DefWindowProcW;
      control.style = CS_GLOBALCLASS;
      control.lpszClassName = u"KtrvPreview";
      WNDCLASSW dialog{};
      dialog.lpfnWndProc = DefDlgProcW;
      dialog.cbWndExtra = DLGWINDOWEXTRA;
      dialog.style = CS_GLOBALCLASS;
      dialog.lpszClassName = u"KtrvDialog";
      return RegisterClassW(&control) != 0 && RegisterClassW(&dialog) != 0;
    }();
    EXPECT_TRUE(registered);
  }
  void TearDown() override {
    platform::SetDialogScript({});
    EXPECT_EQ(platform::WindowCount(), 0);
    SandboxTest::TearDown();
  }
};

TEST_F(Dialogs, StandardTemplateBuildsTheDialogAndItsControls) {
  Block block(StandardTemplate());
  HWND seen = nullptr;
  platform::SetDialogScript([&](HWND dialog) {
    seen = dialog;
    EXPECT_EQ(ClassOf(dialog), u"#32770");
    EXPECT_EQ(TextOf(dialog), u"Standard");
    // Shown while it runs, as a modal dialog is.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), DWORD(WS_POPUP | WS_CAPTION | DS_SETFONT | WS_VISIBLE));
    struct Control {
      int id;
      const char16_t* className;
      const char16_t* text;
    } controls[] = {
        {kLabel, u"Static", u"Label"}, {kEdit, u"Edit", u"Initial"}, {IDOK, u"Button", u"OK"},
        {kPreview, u"KtrvPreview", u""},  // an ordinal title is a resource, not text
    };
    for (const Control& c : controls) {
      SCOPED_TRACE(c.id);
      HWND item = GetDlgItem(dialog, c.id);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(ClassOf(item), c.className);
      EXPECT_EQ(TextOf(item), c.text);
      EXPECT_EQ(GetDlgCtrlID(item), c.id);
      EXPECT_EQ(GetParent(item), dialog);
    }
    // Creation data did not shift the items after it.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(GetDlgItem(dialog, IDOK), GWL_STYLE)),
              DWORD(WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON));
    EXPECT_EQ(reinterpret_cast<HWND>(g_proc.initFocus), GetDlgItem(dialog, kEdit));  // first tab stop
    SetLastError(0);
    EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    EXPECT_EQ(platform::WindowCount(), 5);
    EXPECT_TRUE(EndDialog(dialog, 77));
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), nullptr, TestDialogProc, 0x1234), 77);
  EXPECT_EQ(g_proc.initParam, 0x1234);
  // The font comes first (DS_SETFONT), then WM_INITDIALOG; the window goes with WM_DESTROY.
  ASSERT_FALSE(g_proc.messages.empty());
  EXPECT_EQ(g_proc.messages.front(), static_cast<UINT>(WM_SETFONT));
  EXPECT_EQ(Lifecycle(g_proc.messages), (std::vector<UINT>{WM_INITDIALOG, WM_DESTROY}));
  EXPECT_TRUE(g_proc.commands.empty());
  // The windows are gone.
  EXPECT_FALSE(IsWindow(seen));
  SetLastError(0);
  EXPECT_EQ(SendMessageW(seen, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(EndDialog(seen, 1));
}

TEST_F(Dialogs, ExtendedTemplate) {
  Block block(ExtendedTemplate());
  platform::SetDialogScript([&](HWND dialog) {
    EXPECT_EQ(ClassOf(dialog), u"KtrvDialog");
    EXPECT_EQ(TextOf(dialog), u"Extended");
    HWND go = GetDlgItem(dialog, static_cast<int>(kWideId));
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(TextOf(go), u"Go");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDCANCEL)), u"Cancel");
    SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), nullptr, TestDialogProc, 0), 100 + IDCANCEL);
  EXPECT_EQ(g_proc.commands, std::vector<WORD>{IDCANCEL});
}

TEST_F(Dialogs, TemplateFromAModuleResource) {
  ktrvtest::InstallFile(ktrvtest::FixtureModule("KTRVTEST_RES.DLL"), u"C:\\Drivers\\KTRVTEST_RES.DLL");
  HMODULE module = LoadLibraryExW(u"C:\\Drivers\\KTRVTEST_RES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDD_SAMPLE), RT_DIALOG);
  ASSERT_NE(found, nullptr);
  auto* dialogTemplate = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(module, found)));
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x5000);
  platform::SetDialogScript([&](HWND dialog) {
    EXPECT_EQ(TextOf(dialog), u"Sample");
    EXPECT_EQ(ClassOf(GetDlgItem(dialog, 1000)), u"Static");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1000)), u"Text");
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), instance);
    SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(instance, dialogTemplate, nullptr, TestDialogProc, 0), 100 + IDOK);
  FreeLibrary(module);
}

TEST_F(Dialogs, AResourceTemplateRunsTheScriptRegisteredForItsId) {
  ktrvtest::InstallFile(ktrvtest::FixtureModule("KTRVTEST_RES.DLL"), u"C:\\Drivers\\KTRVTEST_RES.DLL");
  HMODULE module = LoadLibraryExW(u"C:\\Drivers\\KTRVTEST_RES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  bool general = false;
  platform::SetDialogScript([&](HWND) { general = true; });
  platform::SetTemplateScript(IDD_SAMPLE, [](HWND dialog) { EndDialog(dialog, 31); });
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_SAMPLE), nullptr, TestDialogProc, 0), 31);
  EXPECT_FALSE(general);
  platform::ClearTemplateScripts();
  // The same template without its script: the process-wide one runs.
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_SAMPLE), nullptr, TestDialogProc, 0), 100 + IDCANCEL);
  EXPECT_TRUE(general);
  platform::SetDialogScript({});
  // And with no script at all it is cancelled and logged by its id.
  platform::TakeDialogLog();
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_SAMPLE), nullptr, TestDialogProc, 0), 100 + IDCANCEL);
  auto log = platform::TakeDialogLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "dialog " + std::to_string(IDD_SAMPLE) + ": no script, cancelled");
  FreeLibrary(module);
}

TEST_F(Dialogs, EveryTruncationIsRefused) {
  for (const auto& full : {StandardTemplate(), ExtendedTemplate()}) {
    for (std::size_t n = 0; n < full.size(); ++n) {
      SCOPED_TRACE(n);
      Block block(std::vector<BYTE>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
      g_proc = Procedure{};
      SetLastError(0);
      EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), nullptr, TestDialogProc, 0), -1);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      EXPECT_TRUE(g_proc.messages.empty());
      EXPECT_EQ(platform::WindowCount(), 0);
    }
    Block whole(full);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, whole.Template(), nullptr, TestDialogProc, 0), 100 + IDCANCEL);
  }
}

TEST_F(Dialogs, MalformedTemplatesAreRefused) {
  auto header = [](WORD count) {
    TemplateWriter w;
    w.Dword(WS_POPUP).Dword(0).Word(count).Rect(0, 0, 10, 10).Word(0).Word(0).Text(u"T");
    return w;
  };
  struct Case {
    const char* title;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"count far beyond the items", [&] {
         auto w = header(0xFFFF);
         w.Align4().Dword(WS_CHILD).Dword(0).Rect(0, 0, 1, 1).Word(1).Ordinal(0x80).Text(u"A").Word(0);
         return w.Bytes();
       }()},
      {"creation data size 1", [&] {
         auto w = header(1);
         w.Align4().Dword(WS_CHILD).Dword(0).Rect(0, 0, 1, 1).Word(1).Ordinal(0x80).Text(u"A").Word(1);
         return w.Bytes();
       }()},
      {"creation data past the end", [&] {
         auto w = header(1);
         w.Align4().Dword(WS_CHILD).Dword(0).Rect(0, 0, 1, 1).Word(1).Ordinal(0x80).Text(u"A").Word(40).Word(0);
         return w.Bytes();
       }()},
      {"control without class", [&] {
         auto w = header(1);
         w.Align4().Dword(WS_CHILD).Dword(0).Rect(0, 0, 1, 1).Word(1).Word(0).Text(u"A").Word(0);
         return w.Bytes();
       }()},
      {"unterminated title", [] {
         TemplateWriter w;
         w.Dword(WS_POPUP).Dword(0).Word(0).Rect(0, 0, 10, 10).Word(0).Word(0).Word(u'T').Word(u'U');
         return w.Bytes();
       }()},
      {"font name missing", [] {
         TemplateWriter w;
         w.Dword(WS_POPUP | DS_SETFONT).Dword(0).Word(0).Rect(0, 0, 10, 10).Word(0).Word(0).Text(u"T").Word(8);
         return w.Bytes();
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Block block(c.bytes);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), nullptr, TestDialogProc, 0), -1);
    EXPECT_TRUE(g_proc.messages.empty());
  }
  // Memory whose extent the stand-in cannot know, and no template at all.
  std::vector<BYTE> plain = StandardTemplate();
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(plain.data()), nullptr,
                                    TestDialogProc, 0),
            -1);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, TestDialogProc, 0), -1);
  EXPECT_TRUE(g_proc.messages.empty());
}

TEST_F(Dialogs, OwnerMustBeAWindow) {
  Block block(StandardTemplate());
  SetLastError(0);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), reinterpret_cast<HWND>(0x1234), TestDialogProc, 0),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(g_proc.messages.empty());

  // A dialog owned by a running dialog; the script sees both in turn.
  Block inner(ExtendedTemplate());
  std::vector<HWND> dialogs;
  INT_PTR innerResult = 0;
  platform::SetDialogScript([&](HWND dialog) {
    dialogs.push_back(dialog);
    if (dialogs.size() == 1) {
      innerResult = DialogBoxIndirectParamW(nullptr, inner.Template(), dialog, nullptr, 0);
      EndDialog(dialog, 1);
    } else {
      EXPECT_EQ(GetParent(dialog), dialogs[0]);
      EXPECT_EQ(platform::WindowCount(), 5 + 3);
      EndDialog(dialog, 2);
    }
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), nullptr, TestDialogProc, 0), 1);
  EXPECT_EQ(innerResult, 2);
  EXPECT_EQ(dialogs.size(), 2u);
}

TEST_F(Dialogs, AnUnendedDialogIsDismissedAsEscapeDoes) {
  Block block(StandardTemplate());
  // The procedure's own answer to IDCANCEL counts.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), nullptr, TestDialogProc, 0), 100 + IDCANCEL);
  EXPECT_EQ(Lifecycle(g_proc.messages), (std::vector<UINT>{WM_INITDIALOG, WM_COMMAND, WM_DESTROY}));
  // A procedure that ignores it, and no procedure at all.
  g_proc = Procedure{};
  g_proc.endOnCommand = false;
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), nullptr, TestDialogProc, 0), IDCANCEL);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), nullptr, nullptr, 0), IDCANCEL);
  // EndDialog during WM_INITDIALOG: the script never runs.
  bool scriptRan = false;
  platform::SetDialogScript([&](HWND) { scriptRan = true; });
  EXPECT_EQ(DialogBoxIndirectParamW(
                nullptr, block.Template(), nullptr,
                [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
                  if (message == WM_INITDIALOG) EndDialog(dialog, 9);
                  return FALSE;
                },
                0),
            9);
  EXPECT_FALSE(scriptRan);
}

TEST_F(Dialogs, MessagesAndWindowLongs) {
  Block block(StandardTemplate());
  platform::SetDialogScript([&](HWND dialog) {
    // Dialog extra bytes.
    EXPECT_EQ(SetWindowLongPtrW(dialog, DWLP_USER, 0x1111), 0);
    EXPECT_EQ(SetWindowLongPtrW(dialog, DWLP_USER, 0x2222), 0x1111);
    EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_USER), 0x2222);
    EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&TestDialogProc));
    // A handled message answers with DWLP_MSGRESULT; an unhandled one with the default.
    EXPECT_EQ(SendMessageW(dialog, WM_USER, 0, 0), 99);
    EXPECT_EQ(SendMessageW(dialog, WM_USER + 2, 0, 0), 0);  // WM_USER + 1 is DM_SETDEFID

    HWND edit = GetDlgItem(dialog, kEdit);
    EXPECT_TRUE(SetDlgItemTextW(dialog, kEdit, u"Changed text"));
    WCHAR text[5] = u"junk";
    EXPECT_EQ(GetDlgItemTextW(dialog, kEdit, text, 5), 4u);
    EXPECT_EQ(std::u16string(text), u"Chan");
    EXPECT_EQ(GetWindowTextLengthW(edit), 12);
    EXPECT_EQ(GetDlgItemTextW(dialog, 4242, text, 5), 0u);
    EXPECT_EQ(std::u16string(text), u"");
    // Controls keep GWLP_USERDATA but have no dialog bytes.
    SetWindowLongPtrW(edit, GWLP_USERDATA, 7);
    EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_USERDATA), 7);
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrW(edit, DWLP_USER, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(dialog));

    // Clicks reach only enabled buttons.
    SendMessageW(GetDlgItem(dialog, kLabel), BM_CLICK, 0, 0);
    SetWindowLongPtrW(GetDlgItem(dialog, IDOK), GWL_STYLE, WS_CHILD | WS_DISABLED);
    SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(g_proc.commands.empty());
    // WM_CLOSE becomes IDCANCEL, which ends the dialog.
    SendMessageW(dialog, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), nullptr, TestDialogProc, 0), 100 + IDCANCEL);
  EXPECT_EQ(g_proc.commands, std::vector<WORD>{IDCANCEL});
}

// CheckRadioButton sends BM_SETCHECK to each id of its range: the one to
// check is checked and every other control of the range cleared, whatever
// lies outside the range is left alone, and each id of the range that no
// control answers is a lookup that found nothing (the call fails, the rest
// still set), even in the middle of the range.
TEST_F(Dialogs, CheckRadioButtonLooksUpEachIdOfItsRange) {
  constexpr WORD kRadios[] = {2000, 2001, 2003, 2004};  // 2002 absent
  TemplateWriter w;
  w.Dword(WS_POPUP).Dword(0).Word(4).Rect(0, 0, 100, 60).Word(0).Word(0).Text(u"Radios");
  for (WORD id : kRadios) {
    w.Align4().Dword(WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON).Dword(0).Rect(5, 5, 60, 10).Word(id);
    w.Ordinal(0x0080).Text(u"Radio").Word(0);
  }
  Block block(w.Bytes());
  HWND dialog = CreateDialogIndirectParamW(nullptr, block.Template(), nullptr, TestDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  const auto checked = [dialog](int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; };
  CheckDlgButton(dialog, 2000, BST_CHECKED);
  CheckDlgButton(dialog, 2004, BST_CHECKED);
  platform::TakeResourceMisses();
  platform::RecordResourceMisses(true);

  SetLastError(0);
  EXPECT_FALSE(CheckRadioButton(dialog, 2000, 2003, 2001));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_FALSE(checked(2000));
  EXPECT_TRUE(checked(2001));
  EXPECT_FALSE(checked(2003));
  EXPECT_TRUE(checked(2004));
  std::vector<platform::ResourceMiss> misses = platform::TakeResourceMisses();
  EXPECT_EQ(misses.size(), 1u);
  for (const platform::ResourceMiss& miss : misses) {
    EXPECT_EQ(miss.kind, "control");
    EXPECT_EQ(miss.id, 2002u);
    EXPECT_FALSE(miss.deadHandle);
  }

  // A whole range answers; an id to check outside it clears the range.
  EXPECT_TRUE(CheckRadioButton(dialog, 2003, 2004, 2003));
  EXPECT_TRUE(checked(2003));
  EXPECT_FALSE(checked(2004));
  EXPECT_TRUE(CheckRadioButton(dialog, 2000, 2001, 0));
  EXPECT_FALSE(checked(2001));
  EXPECT_TRUE(checked(2003));
  EXPECT_TRUE(platform::TakeResourceMisses().empty());
  platform::RecordResourceMisses(false);
  DestroyWindow(dialog);
}

// The loop as the platform documents it: EndDialog sets a flag, and the
// loop ends before it retrieves the next message (the script's next
// input): the owner is enabled, the dialog destroyed, later input reaches
// nothing. A dialog whose procedure refused the click is still there,
// shown; one ended outside a message handler lasts until the next message.
TEST_F(Dialogs, AnEndedDialogIsGoneBeforeTheNextInput) {
  Block block(StandardTemplate());
  HWND owner = CreateWindowExW(0, u"KtrvPreview", u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  HWND seen = nullptr;
  platform::SetDialogScript([&](HWND dialog) {
    seen = dialog;
    HWND ok = GetDlgItem(dialog, IDOK);
    ShowWindow(ok, SW_SHOW);  // the template's button is hidden
    ShowWindow(GetDlgItem(dialog, kEdit), SW_SHOW);
    EXPECT_FALSE(IsWindowEnabled(owner));
    g_proc.endOnCommand = false;
    platform::Click(ok);
    EXPECT_EQ(g_proc.commands, std::vector<WORD>{IDOK});
    EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "refused, yet gone";
    EXPECT_FALSE(platform::DialogEnded(dialog));
    g_proc.endOnCommand = true;
    platform::Click(ok);
    EXPECT_FALSE(IsWindow(dialog)) << "ended, yet still there";
    EXPECT_TRUE(platform::DialogEnded(dialog));
    EXPECT_TRUE(IsWindowEnabled(owner));
    platform::Click(ok);
    platform::TypeText(GetDlgItem(dialog, kEdit), u"x");
    EXPECT_EQ(g_proc.commands, (std::vector<WORD>{IDOK, IDOK})) << "input reached an ended dialog";
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), owner, TestDialogProc, 0), 100 + IDOK);
  EXPECT_EQ(Lifecycle(g_proc.messages), (std::vector<UINT>{WM_INITDIALOG, WM_COMMAND, WM_COMMAND, WM_DESTROY}));
  EXPECT_TRUE(IsWindowEnabled(owner));

  // Ended by the script itself: there until the loop's next message.
  g_proc = Procedure{};
  platform::SetDialogScript([&](HWND dialog) {
    EXPECT_TRUE(EndDialog(dialog, 5));
    EXPECT_TRUE(IsWindow(dialog));
    platform::PumpMessages();
    EXPECT_FALSE(IsWindow(dialog));
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, block.Template(), owner, TestDialogProc, 0), 5);
  DestroyWindow(owner);
}

}  // namespace
