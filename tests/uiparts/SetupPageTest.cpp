// The Setup page on the three sample models: what it shows, hides and
// enables per model class, its lists, the layout grid on a landscape-shaped
// paper, a change that clashes (accepted and refused through the conflict
// dialog), restoring the page's defaults, saved sets from the page, help
// and the link recorded rather than run, the About dialog, and the pictures
// of this page and the Job Options page realising their palettes.
#include "SetupPage.h"

#include "CapabilityFile.h"
#include "DeviceOptionsPage.h"
#include "HelpAndAbout.h"
#include "JobOptionsPage.h"
#include "PaperFeedDialog.h"
#include "SavedSettingSets.h"
#include "SettingConflicts.h"
#include "SetupSheetSupport.h"
#include "UserPaperDialog.h"
#include "platform/UiHost.h"
#include "platform/WinFile.h"
#include "platform/WinProfile.h"
#include "platform/WinShell.h"

namespace {

using setupsheet::ListRows;
using setupsheet::Narrow;

class SetupPageTest : public setupsheet::SheetContextTest {
 protected:
  HWND Open() { return ShownPage(100, SetupDlgProc); }
  static std::vector<std::string> Items(HWND page, int id) {
    std::vector<std::string> items;
    const int count = static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      WCHAR text[256] = {};
      SendDlgItemMessageW(page, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.push_back(Narrow(text));
    }
    return items;
  }
  static bool Shown(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != 0; }
  static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != 0; }
  static int Position(HWND page, int id, LPARAM data) {
    const int count = static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
      if (SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) return i;
    return -1;
  }
};

TEST_F(SetupPageTest, RulesPerSampleModel) {
  struct Model {
    const char16_t* printer;
    const char16_t* model;
    bool duplexShown, bookletListed;
  } models[] = {
      {kPrinter, kModel, true, true},
      {u"Sample A3 Printer", u"ZEV STRATAFAX C3620", true, true},
      {u"Sample Mono Printer", u"ZEV STRATAFAX M2605", false, false},
  };
  for (const Model& m : models) {
    if (m.printer != kPrinter) Reopen(m.printer, m.model);
    HWND page = Open();
    const std::string name = Narrow(m.model);
    EXPECT_EQ(Shown(page, kIdSetupDuplex), m.duplexShown) << name;
    EXPECT_EQ(Shown(page, 130), m.duplexShown) << name;
    const std::vector<std::string> layouts = Items(page, kIdSetupLayout);
    EXPECT_EQ(std::find(layouts.begin(), layouts.end(), "Booklet") != layouts.end(), m.bookletListed) << name;
    // Without a duplex unit the N-up entries sit one position higher.
    EXPECT_EQ(Position(page, kIdSetupLayout, 3), m.bookletListed ? 3 : 2) << name;
    // The monochrome box only where the model data offers it.
    EXPECT_EQ(Shown(page, kIdSetupMonochrome), Private().UDMonoStupDlg != 0) << name;
    // No optional trays installed: none of 259..262.
    Private().SourceOption = 0;
    FillSourceList(page, m_context, 0, kIdSetupSource);
    const int count = static_cast<int>(SendDlgItemMessageW(page, kIdSetupSource, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      const int id = SourceIdOfItem(m_context, SendDlgItemMessageW(page, kIdSetupSource, CB_GETITEMDATA, i, 0));
      EXPECT_FALSE(id >= 259 && id <= 262) << name << " lists source " << id;
    }
    // The saved-set list is there with its two built-in entries.
    EXPECT_EQ(Items(page, kSettingSetList).size(), 2u) << name;
    EXPECT_FALSE(Enabled(page, kSettingSetDelete)) << name;
    // With the finisher installed only papers with an output-bin bit.
    m_context->PrinterInfoCopy.wFinisherType |= kFinisherInstalled;
    FillPaperList(page, m_context, kIdSetupPaper);
    const PrinterInfo* info = &m_context->PrinterInfoCopy;
    const int papers = static_cast<int>(SendDlgItemMessageW(page, kIdSetupPaper, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < papers; ++i) {
      const int id = static_cast<int>(SendDlgItemMessageW(page, kIdSetupPaper, CB_GETITEMDATA, i, 0));
      if (id >= 276) continue;
      EXPECT_TRUE(GetPaperSourceTypeWord(info, FindModelPaperIndex(info, id)) & 0xE0000) << name << " paper " << id;
    }
    m_context->PrinterInfoCopy.wFinisherType &= ~kFinisherInstalled;
    Private().UDMonoStupDlg = Private().UDMonoStupDlg ? 0 : 1;
    SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
    EXPECT_EQ(Shown(page, kIdSetupMonochrome), Private().UDMonoStupDlg != 0) << name;
  }
}

// The media types to show come from the [MediaTypeCustom] section of the
// KTRV.INI in the Windows folder, both names taken from the interface DLL.
TEST_F(SetupPageTest, MediaTypesToShowFromTheWindowsFoldersIni) {
  WCHAR folder[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(folder, MAX_PATH), 0u);
  const std::u16string ini = std::u16string(folder) + u"\\KTRV.INI";
  ASSERT_TRUE(WritePrivateProfileStringW(u"MediaTypeCustom", u"ShowSpecial1", u"1", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"MediaTypeCustom", u"ShowSpecial2", u"2", ini.c_str()));
  BuildVisibleMediaList(m_context);
  DeleteFileW(ini.c_str());
  EXPECT_EQ(m_context->MediaTypeFlags, kShowSpecial1 | kShowSpecial2);
  BuildVisibleMediaList(m_context);
  EXPECT_EQ(m_context->MediaTypeFlags, 0);
}

// A change is checked on the paper that prints: the output paper while
// fitting to a page, else the page's paper. A new page paper while fitting,
// a new output paper while not, and a user paper checked again after Paper
// Feed OK while fitting raise no conflict over a paper that does not print;
// the other way round they do.
TEST_F(SetupPageTest, ConflictsAreCheckedOnThePaperThatPrints) {
  const PrinterInfo* info = &m_context->PrinterInfoCopy;
  const int plain = GetDefaultPaperId(info);
  ASSERT_NE(GetPaperSourceTypeWord(info, GetDefaultPaperIndex(info)) & 0x100, 0u);
  int unduplexed = 0;  // a list paper that cannot be duplexed, offered as output size too
  for (int i = 0; i < info->PaperCount && !unduplexed; ++i) {
    const uint32_t word = GetPaperSourceTypeWord(info, i);
    if (GetPaperIdAt(info, i) < 256 && !(word & 0x100) && !(word & 0x200)) unduplexed = GetPaperIdAt(info, i);
  }
  ASSERT_NE(unduplexed, 0);
  enum Handler { kPagePaper, kOutputPaper, kUserPaperAfterFeed };
  const struct {
    const char* name;
    Handler handler;
    bool fit, conflict;
  } cases[] = {
      {"page paper while fitting", kPagePaper, true, false},
      {"page paper", kPagePaper, false, true},
      {"output paper while fitting", kOutputPaper, true, true},
      {"output paper while not fitting", kOutputPaper, false, false},
      {"user paper after Paper Feed OK while fitting", kUserPaperAfterFeed, true, false},
      {"user paper after Paper Feed OK", kUserPaperAfterFeed, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DEVMODEW& dm = Edited().Public;
    PrivateDevmode& p = Private();
    dm.dmDefaultSource = 7;
    p.MediaTypeId = 0;
    p.FitToPageFlags = c.fit ? kFitToPage : 0;
    p.OutputPaperId = plain;
    dm.dmPaperSize = static_cast<short>(c.handler == kUserPaperAfterFeed ? 300 : plain);
    // The booklet takes no custom or user paper; duplex no paper without 0x100.
    p.UDdwFinishingMode = c.handler == kUserPaperAfterFeed ? 1 : 0;
    dm.dmDuplex = 2;
    HWND page = Open();
    int conflicts = 0;
    platform::SetTemplateScript(kConflictDialogTemplate, [&](HWND d) {
      ++conflicts;
      platform::Click(GetDlgItem(d, IDCANCEL));
    });
    switch (c.handler) {
      case kPagePaper:
        ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, kIdSetupPaper), Position(page, kIdSetupPaper, unduplexed)));
        EXPECT_EQ(dm.dmPaperSize, c.conflict ? plain : unduplexed);
        break;
      case kOutputPaper:
      case kUserPaperAfterFeed:
        platform::SetTemplateScript(kPaperFeedTemplate, [&](HWND d) {
          if (c.handler == kOutputPaper) {
            ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 613), Position(d, 613, unduplexed)));
          }
          platform::Click(GetDlgItem(d, IDOK));
        });
        platform::Click(GetDlgItem(page, kIdSetupPaperFeed));
        if (c.handler == kOutputPaper) EXPECT_EQ(p.OutputPaperId, c.conflict ? plain : unduplexed);
        else EXPECT_EQ(dm.dmPaperSize, c.conflict ? plain : 300);
        break;
    }
    EXPECT_EQ(conflicts, c.conflict ? 1 : 0);
    platform::ClearTemplateScripts();
  }
}

// The source chosen again in its list is checked as a new one: settings
// that clash with it are shown (the paper cannot be printed on both
// sides), and accepting puts them right.
TEST_F(SetupPageTest, TheSourceChosenAgainIsChecked) {
  const PrinterInfo* info = &m_context->PrinterInfoCopy;
  int unduplexed = 0;
  for (int i = 0; i < info->PaperCount && !unduplexed; ++i)
    if (GetPaperIdAt(info, i) < 256 && !(GetPaperSourceTypeWord(info, i) & 0x100)) unduplexed = GetPaperIdAt(info, i);
  ASSERT_NE(unduplexed, 0);
  Edited().Public.dmPaperSize = static_cast<short>(unduplexed);
  Edited().Public.dmDuplex = 2;
  HWND page = Open();
  int conflicts = 0;
  platform::SetTemplateScript(kConflictDialogTemplate, [&](HWND d) {
    ++conflicts;
    platform::Click(GetDlgItem(d, IDOK));
  });
  HWND sources = GetDlgItem(page, kIdSetupSource);
  ASSERT_TRUE(platform::ChooseItem(sources, static_cast<int>(SendMessageW(sources, CB_GETCURSEL, 0, 0))));
  EXPECT_EQ(conflicts, 1);
  EXPECT_EQ(Edited().Public.dmDuplex, 1);
}

// Paper Feed Options ended with Cancel still commits what its user paper
// dialog said OK to: the page's paper list shows the new paper at once.
TEST_F(SetupPageTest, AUserPaperAddedUnderACancelledPaperFeedIsListedAtOnce) {
  HWND page = Open();
  platform::SetTemplateScript(kUserPaperTemplate, [](HWND d) {
    platform::Click(GetDlgItem(d, 2031));
    for (const auto& [id, text] : {std::pair{2012, u"Fresh"}, {2014, u"150.0"}, {2016, u"250.0"}}) {
      SetDlgItemTextW(d, id, u"");
      platform::TypeText(GetDlgItem(d, id), text);
    }
    platform::Click(GetDlgItem(d, 2050));
    platform::Click(GetDlgItem(d, IDOK));
  });
  platform::SetTemplateScript(kPaperFeedTemplate, [](HWND d) {
    platform::Click(GetDlgItem(d, 650));
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  platform::Click(GetDlgItem(page, kIdSetupPaperFeed));
  const std::vector<std::string> papers = Items(page, kIdSetupPaper);
  EXPECT_NE(std::find(papers.begin(), papers.end(), "Fresh 150.0 x 250.0mm"), papers.end()) << testing::PrintToString(papers);
}

// A custom size the dialog gives that the second check refuses puts back
// all it set: the size, its unit, the feed direction and the envelope class.
TEST_F(SetupPageTest, ARefusedCustomSizeRestoresWhatTheSizeDialogSet) {
  // A model whose first tray takes custom sizes from 105.0 mm wide: the
  // custom paper accepted as it is (one-sided), and 95.0 mm wide refused (the
  // size dialog's own limits take it).
  Reopen(u"Sample Mono Printer", u"ZEV STRATAFAX M2605");
  DEVMODEW& dm = Edited().Public;
  PrivateDevmode& p = Private();
  dm.dmDuplex = 1;
  dm.dmDefaultSource = 1;
  p.UDOutputBin = 1;  // face up, as custom sizes leave this model
  HWND page = Open();
  p.CustomPaperWidth = 2100, p.CustomPaperLength = 2970, p.UDfPaperKind = 0, p.UDDispType = 0;
  p.UDfUserDefPaper = 1;
  const std::vector<unsigned char> bytes = Bytes();
  int conflicts = 0;
  platform::SetTemplateScript(kConflictDialogTemplate, [&](HWND d) {
    ++conflicts;
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  int sized = 0;
  for (WORD size : {1900, 1901})
    platform::SetTemplateScript(size, [&sized](HWND d) {
      ++sized;
      platform::Click(GetDlgItem(d, 1931));
      SetDlgItemTextW(d, 1911, u"");
      platform::TypeText(GetDlgItem(d, 1911), u"95.0");
      platform::Click(GetDlgItem(d, IDOK));
    });
  ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, kIdSetupPaper), Position(page, kIdSetupPaper, 256)));
  EXPECT_EQ(sized, 1);
  EXPECT_EQ(conflicts, 1);  // the check of the new size
  EXPECT_EQ(dm.dmPaperSize, reinterpret_cast<const DEVMODEW*>(bytes.data())->dmPaperSize);
  EXPECT_EQ(p.UDfUserDefPaper, 1);
  // Apart from the marks of a change, nothing moved.
  const PrivateDevmode& before = reinterpret_cast<const DriverDevmode*>(bytes.data())->Private;
  EXPECT_EQ(p.CustomPaperWidth, before.CustomPaperWidth);
  EXPECT_EQ(p.UDfPaperKind, before.UDfPaperKind);
  EXPECT_EQ(p.UDDispType, before.UDDispType);
}

int g_cursorAsked = 0;
WNDPROC g_parentProc = nullptr;
LRESULT CountingCursorQueries(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETCURSOR) ++g_cursorAsked;
  return CallWindowProcW(g_parentProc, window, message, wParam, lParam);
}

// Over the logo the page shows the hand while the model's capability
// section has a link address; without one the cursor is left to the
// windows as usual (the page's parent is asked).
TEST_F(SetupPageTest, TheLogoShowsTheHandOnlyWithALink) {
  HWND page = Open();
  HWND logo = GetDlgItem(page, kIdSetupLogo);
  g_parentProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(m_parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingCursorQueries)));
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  g_cursorAsked = 0;
  SetCursor(nullptr);
  SendMessageW(page, WM_SETCURSOR, reinterpret_cast<WPARAM>(logo), HTCLIENT);
  EXPECT_EQ(GetCursor(), hand);
  EXPECT_EQ(g_cursorAsked, 0);
  const PrivateDevmode kept = Private();
  lstrcpynW(Private().ModelName, u"NO SUCH MODEL", 32);
  SetCursor(nullptr);
  SendMessageW(page, WM_SETCURSOR, reinterpret_cast<WPARAM>(logo), HTCLIENT);
  EXPECT_NE(GetCursor(), hand);
  EXPECT_EQ(g_cursorAsked, 1);
  Private() = kept;
  SetWindowLongPtrW(m_parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_parentProc));
}

TEST_F(SetupPageTest, SixUpOnALandscapeCustomPaper) {
  HWND page = Open();
  Edited().Public.dmPaperSize = 256;
  Edited().Public.dmPaperWidth = 2800;
  Edited().Public.dmPaperLength = 2000;
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, kIdSetupLayout), Position(page, kIdSetupLayout, 5)));
  EXPECT_EQ(Private().PagesPerSheet, 6);
  EXPECT_EQ(Private().NupColumns, 3);
  EXPECT_EQ(Private().NupRows, 2);
  EXPECT_EQ(Private().UDmultipage, 3);
  EXPECT_EQ(Private().SavedSettingIndex, 1);  // changed by hand
}

TEST_F(SetupPageTest, ClashingPaperThroughTheConflictDialog) {
  HWND page = Open();
  const PrinterInfo* info = &m_context->PrinterInfoCopy;
  int paper = 0;
  for (int i = 0; i < info->PaperCount && !paper; ++i)
    if (!(GetPaperSourceTypeWord(info, i) & 0x100) && GetPaperIdAt(info, i) < 256) paper = GetPaperIdAt(info, i);
  ASSERT_NE(paper, 0);
  ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, kIdSetupDuplex), Position(page, kIdSetupDuplex, 2)));
  ASSERT_EQ(Edited().Public.dmDuplex, 2);
  const short before = Edited().Public.dmPaperSize;
  // Refused: the page puts its list back, the DEVMODE stays.
  std::vector<std::u16string> rows;
  platform::SetTemplateScript(kConflictDialogTemplate, [&rows](HWND dialog) {
    rows = ListRows(GetDlgItem(dialog, kConflictListId));
    platform::Click(GetDlgItem(dialog, IDCANCEL));
  });
  const std::vector<unsigned char> bytes = Bytes();
  ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, kIdSetupPaper), Position(page, kIdSetupPaper, paper)));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Narrow(rows[0]), "2-sided printing | Long edge | None");
  EXPECT_EQ(Bytes(), bytes);
  EXPECT_EQ(SendDlgItemMessageW(page, kIdSetupPaper, CB_GETITEMDATA,
                                SendDlgItemMessageW(page, kIdSetupPaper, CB_GETCURSEL, 0, 0), 0),
            before);
  // Accepted: the paper is stored and duplex goes off.
  platform::SetTemplateScript(kConflictDialogTemplate, [](HWND dialog) { platform::Click(GetDlgItem(dialog, IDOK)); });
  ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, kIdSetupPaper), Position(page, kIdSetupPaper, paper)));
  EXPECT_EQ(Edited().Public.dmPaperSize, paper);
  EXPECT_EQ(Edited().Public.dmDuplex, 1);
  // Restore Defaults on the page puts the default paper back.
  platform::Click(GetDlgItem(page, kIdSetupRestore));
  EXPECT_EQ(Edited().Public.dmPaperSize, GetDefaultPaperId(info));
}

TEST_F(SetupPageTest, HelpLinkAndAboutAreRecordedNotRun) {
  HWND page = Open();
  (void)platform::TakeShellCalls();
  platform::PressHelp(GetDlgItem(page, kIdSetupPaper));
  platform::Click(GetDlgItem(page, kIdSetupLogo));
  const auto calls = platform::TakeShellCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "HtmlHelpW");
  EXPECT_EQ(calls[0].command, static_cast<UINT>(HH_HELP_CONTEXT));
  EXPECT_EQ(calls[0].data, 5020u);
  EXPECT_NE(Narrow(calls[0].file).find(">popup"), std::string::npos);
  EXPECT_EQ(calls[1].function, "ShellExecuteW");
  EXPECT_EQ(Narrow(calls[1].file), "https://support.example.com/stratafax/c2610");
  // A control without a help row shows nothing.
  platform::PressHelp(GetDlgItem(page, 32));
  ShowContextHelp(GetDlgItem(page, 32), nullptr, m_context);
  EXPECT_TRUE(platform::TakeShellCalls().empty());
  // Without a help file no help call goes out, popup or topic.
  const std::u16string file = m_context->HelpFile;
  EXPECT_EQ(Narrow(calls[0].file), Narrow(file) + ">popup");
  m_context->HelpFile[0] = 0;
  platform::PressHelp(GetDlgItem(page, kIdSetupPaper));
  NMHDR help{page, 0, PSN_HELP};
  SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help));
  ShowHelpContext(page, m_context, 5029);
  ShowHelpContext(page, nullptr, 5029);
  EXPECT_TRUE(platform::TakeShellCalls().empty());
  lstrcpynW(m_context->HelpFile, file.c_str(), MAX_PATH);
  // About: the model's name, the data file versions, the newer logo.
  std::u16string model, versions;
  platform::SetTemplateScript(kAboutTemplate, [&](HWND dialog) {
    WCHAR text[256] = {};
    GetDlgItemTextW(dialog, 1811, text, 256);
    model = text;
    GetDlgItemTextW(dialog, 1814, text, 256);
    versions = text;
    // Its frame drawn, the logo realises its palette; the frame is the default's.
    const setupsheet::PaletteQueries queries(GetDlgItem(dialog, 1810));
    EXPECT_EQ(SendMessageW(dialog, WM_NCPAINT, 1, 0), 0);
    EXPECT_EQ(queries.Count(), 1);
    SendMessageW(dialog, WM_QUERYNEWPALETTE, 0, 0);
    EXPECT_EQ(queries.Count(), 2);
    platform::Click(GetDlgItem(dialog, IDOK));
  });
  platform::Click(GetDlgItem(page, kIdSetupAbout));
  EXPECT_EQ(Narrow(model), "Model: ZEV STRATAFAX C2610");
  EXPECT_NE(Narrow(versions).find(" - "), std::string::npos);
}

// Whenever a page's frame is drawn its picture realises its palette (the
// paper-source picture here, the quality picture on the Job Options page,
// the printer picture on the Device Options page); the Setup page first
// paints what is pending.
TEST_F(SetupPageTest, FramePaintingReachesThePagesPicture) {
  const struct {
    const char* page;
    WORD templateId;
    DLGPROC proc;
    int picture;
    bool paintsPending;
  } pages[] = {{"Setup", 100, SetupDlgProc, 150, true},
               {"Job Options", 200, JobOptionDlgProc, 211, false},
               {"Device Options", 400, DeviceOptionDlgProc, 420, false}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    HWND page = ShownPage(p.templateId, p.proc);
    HWND picture = GetDlgItem(page, p.picture);
    ASSERT_NE(picture, nullptr);
    {
      const setupsheet::PaletteQueries queries(picture);
      InvalidateRect(page, nullptr, TRUE);
      SendMessageW(page, WM_NCPAINT, 1, 0);
      EXPECT_EQ(queries.Count(), 1);
      EXPECT_EQ(GetUpdateRect(page, nullptr, FALSE) == 0, p.paintsPending);
      SendMessageW(page, WM_QUERYNEWPALETTE, 0, 0);
      EXPECT_EQ(queries.Count(), 2);
    }
    ShowWindow(page, SW_HIDE);
  }
}

// The link opens the capability file's address as it stands, whatever it
// names.
TEST_F(SetupPageTest, LinkOpensTheModelsAddress) {
  WCHAR cap[MAX_PATH] = {};
  ASSERT_EQ(FindCapabilityFile(m_printer, cap), 1);
  ASSERT_TRUE(WritePrivateProfileStringW(u"C2610", u"TabURL", u"file:///C:/ProgramData/Pelmark/support.htm", cap));
  HWND page = Open();
  (void)platform::TakeShellCalls();
  platform::Click(GetDlgItem(page, kIdSetupLogo));
  const auto calls = platform::TakeShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, u"file:///C:/ProgramData/Pelmark/support.htm");
}

}  // namespace
