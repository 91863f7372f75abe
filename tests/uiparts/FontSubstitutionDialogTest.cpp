// The font substitution dialog driven headless: the two DEVMODE fields, the
// table edits, the warnings, the installed printer fonts saved at once, OK
// and Cancel, and saves beside another sheet's or that fail (OK, Add
// printer fonts, and Apply where the template serves as a page).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "FontSubstitutionDialog.h"
#include "IniSectionStore.h"
#include "ResourceLoader.h"
#include "platform/PropertySheetHost.h"
#include "platform/WinDialog.h"

namespace {

class FontSubstitutionDialog : public uiparts::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    m_defaults = {};
    std::u16string(u"DejaVu Serif").copy(m_defaults.TrueTypeFace, 63);
    const char16_t* names[] = {u"Courier", u"DejaVu Sans", u"Mincho"};
    for (int i = 0; i < 3; ++i) {
      m_entries[i] = {};
      m_entries[i].Name = names[i];
      m_entries[i].Flags = kResidentFontSubstitutable;
    }
    m_entries[0].Substitution = &m_defaults;  // "DejaVu Serif" -> Courier by default
    m_entries[1].Flags |= kResidentFontProportional;
    m_entries[2].Kind = kResidentFontKindDoubleByte;
    m_table = {3, m_entries};
    m_context = std::make_unique<SheetContext>();
    SheetContext* c = m_context.get();
    c->DialogModule = m_dialogs;
    m_texts = LoadLibraryW(DriverFile(u"KTRVSLOC.DLL").c_str());
    ASSERT_NE(m_texts, nullptr);
    c->StringModule = m_texts;
    c->MayEdit = 1;
    c->CurrentDevmode = &c->EditedDevmode;
    c->CurrentPrivate = &c->EditedDevmode.Private;
    c->EditedDevmode.Public.dmTTOption = 4;
    c->CurrentPrivate->FontSubstitutionOn = 1;
    c->FontSubstitutionList = &c->FontSubstitutionListHeader;
    c->ResidentFonts = &m_table;
    c->PrinterInfoCopy.Capabilities = kCapJapan | kCapFontSubstitution;
    KTRV_WRITE_INI(SettingsIniPath, "[TrueType Substitutions]\nDejaVu Sans Mono=0\n");
    ASSERT_EQ(LoadFontSubstitutions(c), 0);
  }
  void TearDown() override {
    platform::ClearTemplateScripts();
    FreeFontSubstitutions(m_context.get());
    if (m_texts) FreeLibrary(m_texts);
    ControlsTest::TearDown();
  }
  INT_PTR Run(std::function<void(HWND)> script) {
    platform::SetTemplateScript(kFontSubstitutionTemplate, std::move(script));
    return RunFontSubstitutionDialog(m_parent, m_context.get());
  }
  static void Pick(HWND d, int list, const char16_t* text) {
    HWND l = GetDlgItem(d, list);
    const LRESULT at = SendMessageW(l, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    ASSERT_GE(at, 0) << std::string(text, text + 5);
    ASSERT_TRUE(platform::ChooseItem(l, static_cast<int>(at)));
  }
  std::vector<IniLine> Section() {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    return ReadIniSection(u"TrueType Substitutions", SettingsIniPath);
  }

  // Item 0 of the printer fonts: no substitution.
  std::u16string NoSubstitution() const {
    WCHAR text[128] = {};
    LoadResourceString(m_texts, 3600, text, 128);
    return text;
  }

  HMODULE m_texts = nullptr;
  FontSubstitutionEntry m_defaults{};
  ResidentFontEntry m_entries[3]{};
  ResidentFontTable m_table{};
  std::unique_ptr<SheetContext> m_context;
};

TEST_F(FontSubstitutionDialog, OkSavesTheEditedTable) {
  EXPECT_EQ(Run([&](HWND d) {
              Pick(d, 1622, u"DejaVu Sans");
              Pick(d, 1624, u"DejaVu Sans");
              Pick(d, 1622, u"DejaVu Serif");  // its default row: none keeps the row with -1
              Pick(d, 1624, NoSubstitution().c_str());
              Pick(d, 1622, u"DejaVu Sans Mono");
              Pick(d, 1624, NoSubstitution().c_str());  // an ordinary row goes
              platform::Click(GetDlgItem(d, 1612));
              platform::Click(GetDlgItem(d, IDOK));
            }),
            IDOK);
  std::vector<std::u16string> lines;
  for (const IniLine& l : Section()) lines.push_back(l.key + u"=" + l.value);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"DejaVu Serif=-1", u"DejaVu Sans=1"}));
  EXPECT_EQ(m_context->EditedDevmode.Public.dmTTOption, 2);
}

// Another sheet, in another process, changes one row and deletes another
// while this dialog is open; this dialog's OK stores its own edit and
// leaves both as the other sheet left them.
TEST_F(FontSubstitutionDialog, OkKeepsWhatAnotherSheetChangedMeanwhile) {
  KTRV_WRITE_INI(SettingsIniPath, "[TrueType Substitutions]\nDejaVu Sans Mono=0\nKept=1\nGone=2\n");
  FreeFontSubstitutions(m_context.get());
  ASSERT_EQ(LoadFontSubstitutions(m_context.get()), 0);
  EXPECT_EQ(Run([&](HWND d) {
              const int done = ktrvtest::InProcessesAtOnce(1, [](int) {
                return WritePrivateProfileStringW(u"TrueType Substitutions", u"DejaVu Sans Mono", u"2",
                                                  SettingsIniPath) &&
                       WritePrivateProfileStringW(u"TrueType Substitutions", u"Gone", nullptr, SettingsIniPath);
              });
              EXPECT_EQ(done, 1);
              Pick(d, 1622, u"DejaVu Sans");
              Pick(d, 1624, u"DejaVu Sans");
              platform::Click(GetDlgItem(d, IDOK));
            }),
            IDOK);
  std::vector<std::u16string> lines;
  for (const IniLine& l : Section()) lines.push_back(l.key + u"=" + l.value);
  // The model's default for "DejaVu Serif" goes in as the face had no key.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"DejaVu Sans Mono=2", u"Kept=1", u"DejaVu Serif=0",
                                                u"DejaVu Sans=1"}));
}

// With the settings INI's lock not to be had (another user's process made
// it so that this one may not open it) or the disk full, OK and Add printer
// fonts each say that the table was not stored, and no byte of the INI
// changes; OK leaves the dialog open.
TEST_F(FontSubstitutionDialog, AStoreThatFailsIsSaidAndChangesNoByte) {
  WCHAR text[256] = {};
  LoadResourceString(m_texts, 3806, text, 256);
  const std::u16string notStored = text;
  ASSERT_FALSE(notStored.empty());
  // A lock that cannot be had is said naming its file.
  const std::u16string lockNotHad = uiparts::LockNotHadMessage(m_texts);
  const struct {
    const char* what;
    std::vector<const char*> calls;
    DWORD error;
  } failures[] = {
      {"no lock", {"CreateMutexW"}, ERROR_ACCESS_DENIED},
      {"a full disk", {"WritePrivateProfileSectionW", "WritePrivateProfileStringW"}, ERROR_DISK_FULL},
  };
  for (const auto& failure : failures)
    for (const int button : {IDOK, 2740}) {
      SCOPED_TRACE(std::string(failure.what) + (button == IDOK ? ", OK" : ", Add printer fonts"));
      const std::string before = ReadWinFile(SettingsIniPath);
      (void)platform::TakeMessageBoxCalls();
      bool open = false;
      Run([&](HWND d) {
        Pick(d, 1622, u"DejaVu Serif");
        Pick(d, 1624, u"Mincho");
        for (const char* call : failure.calls) platform::InjectFault(call, failure.error, 0, -1);
        platform::Click(GetDlgItem(d, button));
        platform::ClearFaults();
        open = IsWindow(d) && IsWindowVisible(d);
        platform::Click(GetDlgItem(d, IDCANCEL));
      });
      EXPECT_TRUE(open);
      const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
      const std::u16string& says = failure.error == ERROR_DISK_FULL ? notStored : lockNotHad;
      EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == says; }))
          << "no message said it";
      EXPECT_EQ(ReadWinFile(SettingsIniPath), before);
    }
}

// The template as the page of a sheet: the page hands the dialog
// procedure its context at WM_INITDIALOG, as the procedure takes it.
SheetContext* g_pageContext = nullptr;
HMODULE g_pageDialogs = nullptr;
INT_PTR FontPage(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) lParam = reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam;
  return FontDlgProc(w, message, wParam, lParam);
}
LONG FontSheet(PROPSHEETUI_INFO* info, LPARAM) {
  if (info && info->Reason == PROPSHEETUI_REASON_INIT) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = g_pageDialogs;
    page.pszTemplate = MAKEINTRESOURCEW(kFontSubstitutionTemplate);
    page.pfnDlgProc = FontPage;
    page.lParam = reinterpret_cast<LPARAM>(g_pageContext);
    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                          reinterpret_cast<LPARAM>(CreatePropertySheetPageW(&page)), 0);
  }
  return 1;
}

// Where the template serves as a page, the sheet's Apply stores the table:
// on a full disk that is said, the Apply is refused (the sheet stays open)
// and no byte of the INI changes.
TEST_F(FontSubstitutionDialog, AnApplyThatCannotStoreIsSaid) {
  WCHAR text[256] = {};
  LoadResourceString(m_texts, 3806, text, 256);
  const std::u16string notStored = text;
  ASSERT_FALSE(notStored.empty());
  g_pageContext = m_context.get();
  g_pageDialogs = m_dialogs;
  const std::string before = ReadWinFile(SettingsIniPath);
  platform::PropertySheetHost host(FontSheet);
  ASSERT_TRUE(host.Open(0));
  Pick(host.Page(0), 1622, u"DejaVu Serif");
  Pick(host.Page(0), 1624, u"Mincho");
  (void)platform::TakeMessageBoxCalls();
  for (const char* call : {"WritePrivateProfileSectionW", "WritePrivateProfileStringW"})
    platform::InjectFault(call, ERROR_DISK_FULL, 0, -1);
  EXPECT_FALSE(host.Apply());
  platform::ClearFaults();
  EXPECT_TRUE(host.IsOpen());
  const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
  EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == notStored; }))
      << "no message said it";
  EXPECT_EQ(ReadWinFile(SettingsIniPath), before);
  EXPECT_TRUE(host.Cancel());
}

TEST_F(FontSubstitutionDialog, CancelRestoresTheTableAndBothFields) {
  const std::vector<IniLine> before = Section();
  EXPECT_EQ(Run([&](HWND d) {
              platform::Click(GetDlgItem(d, 1612));
              Pick(d, 1622, u"DejaVu Sans");
              Pick(d, 1624, u"DejaVu Sans");
              Pick(d, 1622, u"DejaVu Serif");
              Pick(d, 1624, u"Mincho");
              platform::Click(GetDlgItem(d, 1613));  // the lists follow the check
              EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1624)));
              platform::Click(GetDlgItem(d, IDCANCEL));
            }),
            IDCANCEL);
  const auto after = Section();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0].key, u"DejaVu Sans Mono");
  EXPECT_EQ(m_context->EditedDevmode.Public.dmTTOption, 4);
  EXPECT_EQ(m_context->CurrentPrivate->FontSubstitutionOn, 1);
  std::int32_t font;
  EXPECT_FALSE(FindFontSubstitution(m_context.get(), u"DejaVu Sans", &font));
  ASSERT_TRUE(FindFontSubstitution(m_context.get(), u"DejaVu Serif", &font));
  EXPECT_EQ(font, 0);
}

// Add printer fonts saves the table at once, with the edits made before
// it; Cancel then keeps that saved table and undoes only what came after.
TEST_F(FontSubstitutionDialog, AddPrinterFontsSavesAtOnceAndCancelKeepsIt) {
  std::vector<std::u16string> saved;
  auto lines = [&] {
    std::vector<std::u16string> out;
    for (const IniLine& l : Section()) out.push_back(l.key + u"=" + l.value);
    return out;
  };
  EXPECT_EQ(Run([&](HWND d) {
              Pick(d, 1622, u"DejaVu Serif");
              Pick(d, 1624, u"Mincho");  // before the button: saved with it
              platform::Click(GetDlgItem(d, 2740));  // adds "DejaVu Sans", installed as TrueType
              saved = lines();
              Pick(d, 1622, u"DejaVu Sans Mono");
              Pick(d, 1624, u"Mincho");  // after it: Cancel undoes this one
              platform::Click(GetDlgItem(d, IDCANCEL));
            }),
            IDCANCEL);
  const std::vector<std::u16string> table{u"DejaVu Sans Mono=0", u"DejaVu Serif=2", u"DejaVu Sans=1"};
  EXPECT_EQ(saved, table);
  EXPECT_EQ(lines(), table);
  std::int32_t font;
  ASSERT_TRUE(FindFontSubstitution(m_context.get(), u"DejaVu Sans", &font));
  EXPECT_EQ(font, 1);
  ASSERT_TRUE(FindFontSubstitution(m_context.get(), u"DejaVu Sans Mono", &font));
  EXPECT_EQ(font, 0);
  bool listed = false;
  for (const auto& box : platform::TakeMessageBoxCalls())
    if (box.caption == u"Font Substitutions") listed = box.text == u"DejaVu Sans";
  EXPECT_TRUE(listed);
  // Nothing to add: nothing is saved.
  KTRV_WRITE_INI(SettingsIniPath, "[TrueType Substitutions]\nDejaVu Sans Mono=0\n");
  Run([&](HWND d) {
    Pick(d, 1622, u"DejaVu Serif");
    Pick(d, 1624, u"Mincho");
    platform::Click(GetDlgItem(d, 2740));  // "DejaVu Sans" has its row already
    saved = lines();
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(saved, (std::vector<std::u16string>{u"DejaVu Sans Mono=0"}));
}

// The download choice shows as it was made when the dialog opens again:
// download (2) has one radio, named for what it stores; the second radio
// the dialog knows for it (2739) is not shown, and stores download too.
TEST_F(FontSubstitutionDialog, TheDownloadChoiceOpensAsItWasMade) {
  const struct {
    int radio;
    short option;
  } choices[] = {{1612, 2}, {1611, 4}, {1612, 2}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.radio);
    Run([&](HWND d) {
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 2739)));
      platform::Click(GetDlgItem(d, c.radio));
      platform::Click(GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(m_context->EditedDevmode.Public.dmTTOption, c.option);
    std::u16string label;
    bool agrees = false;
    Run([&](HWND d) {
      WCHAR text[64] = {};
      GetDlgItemTextW(d, c.radio, text, 64);
      label = text;
      agrees = IsDlgButtonChecked(d, c.radio) == BST_CHECKED && !IsDlgButtonChecked(d, 2739) &&
               !IsDlgButtonChecked(d, c.radio == 1611 ? 1612 : 1611);
      platform::Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_TRUE(agrees);
    EXPECT_EQ(label, c.radio == 1611 ? u"Download as outline" : u"Download as soft font");
  }
  // The hidden radio's value, where a template shows it.
  m_context->EditedDevmode.Public.dmTTOption = 4;
  Run([&](HWND d) {
    ShowWindow(GetDlgItem(d, 2739), SW_SHOW);
    platform::Click(GetDlgItem(d, 2739));
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(m_context->EditedDevmode.Public.dmTTOption, 2);
}

TEST_F(FontSubstitutionDialog, MismatchesWarnButTheChoiceStands) {
  Run([&](HWND d) {
    Pick(d, 1622, u"DejaVu Sans");
    Pick(d, 1624, u"Courier");  // a fixed-pitch printer font for a proportional face
    platform::Click(GetDlgItem(d, IDOK));
  });
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"pitch"), std::u16string::npos);
  std::int32_t font;
  ASSERT_TRUE(FindFontSubstitution(m_context.get(), u"DejaVu Sans", &font));
  EXPECT_EQ(font, 0);
}

TEST_F(FontSubstitutionDialog, TrueTypeHandlingOfTheJobPageLocksTheControls) {
  const struct {
    std::int16_t handling, useTable;
    bool radios, lists;
  } cases[] = {{0, 1, true, true}, {0, 0, true, false}, {1, 1, false, false}, {3, 1, false, false}};
  for (const auto& c : cases) {
    m_context->CurrentPrivate->PrintModeCode = c.handling;
    m_context->CurrentPrivate->FontSubstitutionOn = c.useTable;
    bool radios = false, lists = false;
    Run([&](HWND d) {
      radios = IsWindowEnabled(GetDlgItem(d, 1611));
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, 2739)), radios);
      lists = IsWindowEnabled(GetDlgItem(d, 1622));
      platform::Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(radios, c.radios) << c.handling;
    EXPECT_EQ(lists, c.lists) << c.handling;
  }
}

}  // namespace
