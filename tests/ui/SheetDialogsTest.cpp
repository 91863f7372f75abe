// The font substitution and watermark edit dialogs inside the document
// sheet: their restore buttons and saved sets against the DEVMODE and the
// lists kept in the settings INI (what a restore changes and what it
// keeps), Cancel after restores leaving both byte for byte; an edit in a
// dialog telling the sheet; the overlay dialogs against settings stored
// outside the sheet; and the help calls of the pages and dialogs carrying
// the help file the sheet resolved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DocumentSheetFixture.h"
#include "InstalledDriverTest.h"
#include "ListViewText.h"
#include "platform/ComPropSheet.h"
#include "platform/Control.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"
#include "platform/WinProfile.h"
#include "platform/WinShell.h"
#include "platform/WinString.h"
#include "platform/WinSync.h"

namespace {

using namespace ktrvtest::sheet;

constexpr int kSetupPage = 0, kJobOptionsPage = 1, kColourPage = 2;
constexpr int kFontButton = 441, kWatermarkButton = 260, kFinishingButton = 122, kOverlayButton = 261;
constexpr WORD kFontTemplate = 1600, kWatermarkListTemplate = 901, kWatermarkEditTemplate = 1000,
               kFinishingTemplate = 700, kOverlayTemplate = 1300, kOverlayDefinitionTemplate = 1400;
// The sample model's font table lives here (a model without the Japan bit).
constexpr const char16_t* kFontSection = u"TrueType Substitutions QX";

class SheetDialogs : public DocumentSheetTest {
 protected:
  void TearDown() override {
    platform::ClearTemplateScripts();
    DocumentSheetTest::TearDown();
  }
  static void Click(HWND window, int id) {
    HWND c = GetDlgItem(window, id);
    ASSERT_NE(c, nullptr) << id;
    ASSERT_TRUE(IsWindowEnabled(c)) << id;
    platform::Click(c);
  }
  // The sheet opened over `in`, `actions` played on page `pageIndex`, ended
  // with OK: the caller's DEVMODE.
  std::vector<BYTE> PlayOver(std::vector<BYTE> in, int pageIndex, const std::function<void(HWND)>& actions) {
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER, Dm(in), Dm(out));
    platform::PropertySheetHost host(m_entry);
    EXPECT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    EXPECT_TRUE(host.SelectPage(pageIndex));
    actions(host.Page(pageIndex));
    EXPECT_TRUE(host.Ok());
    return out;
  }
  // The font dialog opened from the Job Options page with `script`.
  std::vector<BYTE> PlayFontDialog(const std::vector<BYTE>& in, std::function<void(HWND)> script) {
    platform::SetTemplateScript(kFontTemplate, std::move(script));
    return PlayOver(in, kJobOptionsPage, [](HWND page) { Click(page, kFontButton); });
  }
  // The watermark list opened from the Job Options page: `list` runs in it.
  std::vector<BYTE> PlayWatermarkList(const std::vector<BYTE>& in, std::function<void(HWND)> list) {
    platform::SetTemplateScript(kWatermarkListTemplate, std::move(list));
    return PlayOver(in, kJobOptionsPage, [](HWND page) { Click(page, kWatermarkButton); });
  }
  // The first sheet writes what it keeps of the printer and the saved-set
  // list's section: done once before a test compares the file.
  void FirstSheet() { Play(0, [](HWND) {}, false); }
  // The settings as they open with copies 5 and the TrueType choice and
  // the table switch turned from their defaults.
  std::vector<BYTE> Changed(const std::vector<BYTE>& opened) {
    std::vector<BYTE> in = opened;
    Dm(in)->dmCopies = 5;
    Dm(in)->dmTTOption = static_cast<short>(Dm(in)->dmTTOption == 2 ? 4 : 2);
    Dm(in)->dmFields |= DM_TTOPTION;
    const int16_t table = At<int16_t>(in, kP + 596) ? 0 : 1;
    std::memcpy(in.data() + kP + 596, &table, 2);
    return in;
  }
  // The DEVMODE's watermark block: p252..p583 and p1500.
  static std::vector<BYTE> WatermarkBlock(const std::vector<BYTE>& dm) {
    std::vector<BYTE> block(dm.begin() + kP + 252, dm.begin() + kP + 584);
    block.insert(block.end(), dm.begin() + kP + 1500, dm.begin() + kP + 1502);
    return block;
  }
  // The text of a [Watermark] value (its eleventh field).
  static std::u16string TextOf(std::u16string value) {
    for (int field = 0; field < 10; ++field) value = value.substr(value.find(u',') + 1);
    return value.substr(0, value.find(u','));
  }
  // The texts of [Watermark] in file order.
  static std::vector<std::u16string> StoredTexts() {
    std::vector<std::u16string> texts;
    for (const auto& line : Section(u"Watermark")) texts.push_back(TextOf(line.substr(line.find(u'=') + 1)));
    return texts;
  }
  static constexpr const char16_t* kShippedConfidential = u"72,45,12632256,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0";
  static constexpr const char16_t* kShippedDraft = u"60,0,8421504,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0";
  static void ExpectSameBytes(const std::vector<BYTE>& out, const std::vector<BYTE>& want) {
    ASSERT_EQ(out.size(), want.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], want[i]) << "byte " << i;
  }
};

TEST_F(SheetDialogs, FontDialogRestoresAndSavedSetsSetTheirFields) {
  const std::vector<BYTE> opened = Opened();
  const std::vector<BYTE> in = Changed(opened);
  const struct {
    const char* name;
    std::function<void(HWND)> act;
    short copies;
    bool tableRestored;  // the user's row gone, the model's defaults in its place
  } cases[] = {
      {"restore font defaults", [](HWND d) { Click(d, 20); }, 5, true},
      {"restore all defaults", [](HWND d) { Click(d, 21); }, 1, true},
      {"the defaults entry", [](HWND d) { ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 141), 0)); }, 1, true},
      {"a change by hand", [](HWND d) { Click(d, 1612); }, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WritePrivateProfileStringW(kFontSection, nullptr, nullptr, kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileStringW(kFontSection, u"Verdana", u"-1", kSettingsIni));
    const std::vector<BYTE> out = PlayFontDialog(in, [&](HWND d) {
      c.act(d);
      Click(d, IDOK);
    });
    EXPECT_EQ(Dm(const_cast<std::vector<BYTE>&>(out))->dmCopies, c.copies);
    if (c.tableRestored) {
      EXPECT_EQ(At<short>(out, 98), At<short>(opened, 98));  // dmTTOption as the model has it
      EXPECT_EQ(At<int16_t>(out, kP + 596), At<int16_t>(opened, kP + 596));
    }
    const std::vector<std::u16string> table = Section(kFontSection);
    bool user = false;
    for (const auto& line : table) user = user || line == u"Verdana=-1";
    EXPECT_EQ(user, !c.tableRestored);
    EXPECT_FALSE(table.empty());
  }
}

// Both restores count as a change by hand, even on the model's defaults:
// the saved-set list shows the entry of changed settings.
TEST_F(SheetDialogs, FontDialogRestoresChooseTheChangedSettingsEntry) {
  for (int restore : {20, 21}) {
    SCOPED_TRACE(restore);
    std::u16string shown;
    PlayFontDialog(Opened(), [&](HWND d) {
      HWND sets = GetDlgItem(d, 141);
      ASSERT_EQ(SendMessageW(sets, CB_GETCURSEL, 0, 0), 0);
      Click(d, restore);
      WCHAR text[64] = {};
      SendMessageW(sets, CB_GETLBTEXT, static_cast<WPARAM>(SendMessageW(sets, CB_GETCURSEL, 0, 0)),
                   reinterpret_cast<LPARAM>(text));
      shown = text;
      Click(d, IDCANCEL);
    });
    EXPECT_EQ(platform::Utf16ToUtf8(shown), "Changed settings");
  }
}

// Cancel after both restores and a saved set: the TrueType choice and the
// table switch go back to what the sheet had and the INI table is
// untouched; what All Defaults restored in the other groups stays, and the
// Job Options page shows it (it writes no old copies back over it).
TEST_F(SheetDialogs, FontDialogCancelPutsBackTheTrueTypeFieldsAndTheTable) {
  const std::vector<BYTE> in = Changed(Opened());
  ASSERT_TRUE(WritePrivateProfileStringW(kFontSection, u"Verdana", u"-1", kSettingsIni));
  const std::vector<BYTE> plain = PlayOver(in, kJobOptionsPage, [](HWND) {});
  const std::vector<std::u16string> table = Section(kFontSection);
  std::vector<BYTE> out = PlayFontDialog(in, [](HWND d) {
    Click(d, 1612);
    Click(d, 20);
    Click(d, 21);
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 141), 0));
    Click(d, IDCANCEL);
  });
  ASSERT_NE(At<short>(plain, 98), At<short>(Opened(), 98));  // dmTTOption
  ASSERT_NE(At<int16_t>(plain, kP + 596), At<int16_t>(Opened(), kP + 596));
  EXPECT_EQ(At<short>(out, 98), At<short>(plain, 98));
  EXPECT_EQ(At<int16_t>(out, kP + 596), At<int16_t>(plain, kP + 596));
  EXPECT_EQ(Dm(out)->dmCopies, 1);
  EXPECT_EQ(Section(kFontSection), table);
}

// An entry added in the list and not yet saved survives a restore in the
// edit dialog that is cancelled, and so does the DEVMODE's watermark block;
// what All Defaults restored in the other groups stays.
TEST_F(SheetDialogs, WatermarkEditCancelAfterRestoresLeavesListAndBlock) {
  const std::vector<BYTE> in = Changed(Opened());
  const std::vector<std::u16string> before = Section(u"Watermark");
  auto putBack = [&] {
    std::u16string lines;
    for (const auto& line : before) lines += line + u'\0';
    lines += u'\0';
    ASSERT_TRUE(WritePrivateProfileSectionW(u"Watermark", lines.c_str(), kSettingsIni));
  };
  auto addDraft = [](HWND list) {
    platform::SetTemplateScript(kWatermarkEditTemplate, [](HWND d) {
      SetDlgItemTextW(d, 1011, u"DRAFT");
      Click(d, IDOK);
    });
    Click(list, 913);
  };
  const std::vector<BYTE> plain = PlayWatermarkList(in, [&](HWND list) {
    addDraft(list);
    Click(list, IDOK);
  });
  const std::vector<std::u16string> saved = Section(u"Watermark");
  for (const auto& restore : {std::vector<int>{20}, std::vector<int>{21}, std::vector<int>{20, 21}}) {
    SCOPED_TRACE(restore.size() == 2 ? "both" : restore[0] == 20 ? "watermark defaults" : "all defaults");
    putBack();
    std::vector<BYTE> out = PlayWatermarkList(in, [&](HWND list) {
      addDraft(list);
      platform::SetTemplateScript(kWatermarkEditTemplate, [&](HWND d) {
        for (int id : restore) Click(d, id);
        Click(d, IDCANCEL);
      });
      Click(list, 915);  // the new entry is selected
      Click(list, IDOK);
    });
    ExpectSameBytes(WatermarkBlock(out), WatermarkBlock(plain));
    EXPECT_EQ(Dm(out)->dmCopies, restore.back() == 21 ? 1 : 5);
    EXPECT_EQ(Section(u"Watermark"), saved);
  }
}

// OK after a restore in the edit dialog. The entry being edited is shown,
// and kept, as the restore leaves it: the user's edit of a shipped
// watermark goes back to the shipped row, not to the model's default
// fields over it. A new entry starts again from the model's default
// watermark, its text too (OK waits for a text), and takes the text typed
// after. All Defaults restores the other groups too.
TEST_F(SheetDialogs, WatermarkEditRestoreThenOk) {
  const std::vector<BYTE> in = Changed(Opened());
  for (int restore : {20, 21})
    for (bool edit : {true, false}) {
      SCOPED_TRACE(std::string(edit ? "Edit of DRAFT COPY, " : "New, ") + (restore == 20 ? "Restore" : "All Defaults"));
      UsersWatermarks();
      WCHAR size[16] = {}, text[64] = {};
      bool okEnabled = false;
      const std::vector<BYTE> out = PlayWatermarkList(in, [&](HWND list) {
        platform::SetTemplateScript(kWatermarkEditTemplate, [&](HWND d) {
          if (!edit) SetDlgItemTextW(d, 1011, u"DRAFT");
          SetDlgItemTextW(d, 1013, u"300");
          Click(d, restore);
          GetDlgItemTextW(d, 1013, size, 16);
          GetDlgItemTextW(d, 1011, text, 64);
          okEnabled = IsWindowEnabled(GetDlgItem(d, IDOK));
          if (!edit) SetDlgItemTextW(d, 1011, u"DRAFT");
          Click(d, IDOK);
        });
        if (edit) {
          ChooseListed(list, u"DRAFT COPY");
          Click(list, 915);
        } else {
          Click(list, 913);
        }
        Click(list, IDOK);
      });
      EXPECT_EQ(std::u16string(size), edit ? u"60" : u"72");  // the shipped row; UDwFontSize of the sample model
      EXPECT_EQ(std::u16string(text), edit ? u"DRAFT COPY" : u"");
      EXPECT_EQ(okEnabled, edit);
      EXPECT_EQ(At<uint16_t>(out, kP + 550), edit ? 60 : 72);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + kP + 294)),
                edit ? u"DRAFT COPY" : u"DRAFT");
      EXPECT_EQ(At<uint16_t>(out, kP + 252) & 0x1, 0x1);
      EXPECT_EQ(Dm(const_cast<std::vector<BYTE>&>(out))->dmCopies, restore == 21 ? 1 : 5);
      const std::vector<std::u16string> lines = Section(u"Watermark");
      EXPECT_NE(std::find(lines.begin(), lines.end(), std::u16string(u"W0000716=") + kShippedDraft), lines.end());
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [](const std::u16string& l) { return l.find(u",DRAFT,") != std::u16string::npos; }),
                edit ? 0 : 1);
    }
}

// The list's Cancel chooses the watermark chosen at opening again when
// another was chosen since, or when the one chosen was changed here (an
// edit, cancelled with the list); otherwise the watermark block stays as
// the dialog showed it, even when another sheet changed that watermark
// meanwhile.
TEST_F(SheetDialogs, WatermarkListCancelChoosesTheOpeningOneAgainWhenChanged) {
  const char16_t* draftCopy = u"60,0,8421504,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0";
  std::vector<BYTE> in = Opened();
  const uint16_t flags = At<uint16_t>(in, kP + 252) | 0x1;
  std::memcpy(in.data() + kP + 252, &flags, 2);
  std::memcpy(in.data() + kP + 254, u"W0000716", 18);
  const struct {
    const char* what;
    std::function<void(HWND)> act;
  } cases[] = {
      {"another chosen",
       [](HWND d) {
         HWND list = GetDlgItem(d, 911);
         const LRESULT at = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(u"CONFIDENTIAL"));
         ASSERT_GT(at, 0);
         ASSERT_TRUE(platform::ChooseItem(list, static_cast<int>(at)));
       }},
      {"the chosen one edited",
       [](HWND d) {
         platform::SetTemplateScript(kWatermarkEditTemplate, [](HWND e) {
           SetDlgItemTextW(e, 1013, u"300");
           Click(e, IDOK);
         });
         Click(d, 915);
       }},
      {"another sheet changed it meanwhile",
       [](HWND) {
         ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000716",
                                                u"99,0,8421504,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0", kSettingsIni));
       }},
      {"nothing done", [](HWND) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000716", draftCopy, kSettingsIni));
    int16_t shown = 0;
    const std::vector<BYTE> out = PlayWatermarkList(in, [&](HWND d) {
      shown = static_cast<int16_t>(SendDlgItemMessageW(d, 911, LB_GETCURSEL, 0, 0));
      c.act(d);
      Click(d, IDCANCEL);
    });
    EXPECT_GT(shown, 0);
    EXPECT_EQ(At<uint16_t>(out, kP + 252) & 0x1, 0x1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + kP + 254)), u"W0000716");
    EXPECT_EQ(At<int16_t>(out, kP + 550), 60);
  }
}

// A shipped watermark the user edited, which a restore of the watermarks
// resets: KTRV.INI is rewritten only when the user confirms the restore
// (the list dialog's OK, the sheet's OK or Apply), from the file as it is
// then (a watermark another sheet stored meanwhile stays); a Cancel of the
// list dialog that made it, or of the sheet, leaves every byte as it was.
// The Finishing dialog's Cancel puts back only its layout and bindings: the
// rest of an All Defaults made there stays, and the sheet's OK stores it.
TEST_F(SheetDialogs, AWatermarkRestoreIsStoredOnlyWhenConfirmed) {
  const std::u16string shipped = u"W0000880=72,45,12632256,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0";
  const std::u16string another = u"10,0,0,0,0,400,0,0,Arial,,MINE,,,3,0,0";
  const auto anotherSheet = [&] {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000297", another.c_str(), kSettingsIni));
  };
  const auto restoreInList = [&](int button, int end) {
    return [=](HWND page) {
      platform::SetTemplateScript(kWatermarkListTemplate, [=](HWND d) {
        Click(d, button);
        if (end == IDOK) anotherSheet();
        Click(d, end);
      });
      Click(page, kWatermarkButton);
    };
  };
  const auto defaultsEntry = [](HWND page) {
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 1));
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 0));
  };
  const struct {
    const char* what;
    int page;
    std::function<void(HWND)> actions;
    bool sheetOk, stored;
  } cases[] = {
      {"Default settings in list 141, the sheet's Cancel", kSetupPage, defaultsEntry, false, false},
      {"Default settings in list 141, the sheet's OK", kSetupPage,
       [&](HWND page) {
         defaultsEntry(page);
         anotherSheet();
       },
       true, true},
      // The restore asked for covers the import a saved set asks for.
      {"Default settings, then a saved set, in list 141, the sheet's OK", kSetupPage,
       [&](HWND page) {
         defaultsEntry(page);
         ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 2));
         anotherSheet();
       },
       true, true},
      {"All Defaults of the Colour page, the sheet's Cancel", kColourPage, [](HWND page) { Click(page, 21); }, false,
       false},
      {"All Defaults of the Finishing dialog, its Cancel, the sheet's OK", kSetupPage,
       [&](HWND page) {
         platform::SetTemplateScript(kFinishingTemplate, [](HWND d) {
           Click(d, 21);
           Click(d, IDCANCEL);
         });
         Click(page, kFinishingButton);
         anotherSheet();
       },
       true, true},
      {"Restore of the list, its Cancel, the sheet's OK", kJobOptionsPage, restoreInList(20, IDCANCEL), true, false},
      {"All Defaults of the list, its Cancel, the sheet's OK", kJobOptionsPage, restoreInList(21, IDCANCEL), true,
       false},
      {"Restore of the list, its OK, the sheet's Cancel", kJobOptionsPage, restoreInList(20, IDOK), false, true},
      {"Restore of the edit dialog, its Cancel, the list's OK, the sheet's OK", kJobOptionsPage,
       [](HWND page) {
         platform::SetTemplateScript(kWatermarkEditTemplate, [](HWND d) {
           Click(d, 20);
           Click(d, IDCANCEL);
         });
         platform::SetTemplateScript(kWatermarkListTemplate, [](HWND d) {
           Click(d, 913);
           Click(d, IDOK);
         });
         Click(page, kWatermarkButton);
       },
       true, false},
  };
  FirstSheet();
  // A saved set (entry 2 of list 141).
  platform::SetTemplateScript(2100, [](HWND d) {
    SetDlgItemTextW(d, 2111, u"Preset");
    Click(d, IDOK);
  });
  Play(kSetupPage, [](HWND page) { Click(page, 142); });
  platform::ClearTemplateScripts();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000880",
                                           u"100,0,255,0,0,700,0,0,Arial,,CONFIDENTIAL,,,3,0,0", kSettingsIni));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    const std::string before = ReadWinFile(kSettingsIni);
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    ASSERT_TRUE(host.SelectPage(c.page));
    c.actions(host.Page(c.page));
    EXPECT_TRUE(c.sheetOk ? host.Ok() : host.Cancel());
    platform::ClearTemplateScripts();
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    if (c.stored) {
      const std::vector<std::u16string> lines = Section(u"Watermark");
      EXPECT_NE(std::find(lines.begin(), lines.end(), shipped), lines.end()) << "not restored";
      EXPECT_NE(std::find(lines.begin(), lines.end(), u"W0000297=" + another), lines.end()) << "another's lost";
      ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000297", nullptr, kSettingsIni));
    } else {
      EXPECT_TRUE(ReadWinFile(kSettingsIni) == before) << "KTRV.INI changed";
    }
  }
}

// A restore that cannot be stored when the user confirms it (a full disk,
// the settings INI's lock not to be had) is said, and KTRV.INI keeps every
// byte: the list dialog stays open after its refused OK, and so does the
// sheet after its refused OK.
TEST_F(SheetDialogs, AWatermarkRestoreThatCannotBeStoredIsSaid) {
  FirstSheet();
  ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000880",
                                         u"100,0,255,0,0,700,0,0,Arial,,CONFIDENTIAL,,,3,0,0", kSettingsIni));
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  const std::u16string notStored = DriverText(3806), lockNotHad = LockNotHadText();
  // The file of the shipped watermarks, not to be read when the restore is
  // stored.
  const std::u16string shipped = DriverFile(u"KTRVUSER.INI"), aside = DriverFile(u"KTRVUSER.OFF");
  const std::u16string shippedUnread = platform::FormatW(DriverText(3810).c_str(), shipped.c_str());
  ASSERT_FALSE(notStored.empty());
  const auto inject = [](std::vector<const char*> calls, DWORD error) {
    return [=](bool on) {
      if (!on) return platform::ClearFaults();
      for (const char* call : calls) platform::InjectFault(call, error, 0, -1);
    };
  };
  const struct {
    const char* what;
    std::function<void(bool on)> fault;
    const std::u16string& says;
  } failures[] = {
      {"a full disk", inject({"WritePrivateProfileSectionW", "WritePrivateProfileStringW"}, ERROR_DISK_FULL),
       notStored},
      {"no lock", inject({"CreateMutexW"}, ERROR_ACCESS_DENIED), lockNotHad},
      {"a folder in the shipped file's place",
       [&](bool on) {
         if (on) {
           ASSERT_TRUE(MoveFileExW(shipped.c_str(), aside.c_str(), 0) && CreateDirectoryW(shipped.c_str(), nullptr));
         } else {
           ASSERT_TRUE(RemoveDirectoryW(shipped.c_str()) && MoveFileExW(aside.c_str(), shipped.c_str(), 0));
         }
       },
       shippedUnread},
  };
  const auto fail = [](const auto& failure) { failure.fault(true); };
  for (const auto& failure : failures)
    for (bool inList : {true, false}) {
      SCOPED_TRACE(std::string(failure.what) + (inList ? ", the list's OK" : ", the sheet's OK"));
      const std::string before = ReadWinFile(kSettingsIni);
      (void)platform::TakeMessageBoxCalls();
      bool open = false;
      std::vector<BYTE> out(kBytes, 0);
      DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
      platform::PropertySheetHost host(m_entry);
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      if (inList) {
        ASSERT_TRUE(host.SelectPage(kJobOptionsPage));
        platform::SetTemplateScript(kWatermarkListTemplate, [&](HWND d) {
          Click(d, 20);
          fail(failure);
          Click(d, IDOK);
          failure.fault(false);
          open = IsWindow(d) && IsWindowVisible(d);
          Click(d, IDCANCEL);
        });
        Click(host.Page(kJobOptionsPage), kWatermarkButton);
        EXPECT_TRUE(open);
        EXPECT_TRUE(host.Cancel());
      } else {
        // Every page created: each hears the OK's PSN_APPLY.
        ASSERT_TRUE(host.SelectPage(kColourPage) && host.SelectPage(kJobOptionsPage) && host.SelectPage(kSetupPage));
        ASSERT_TRUE(platform::ChooseItem(GetDlgItem(host.Page(kSetupPage), 141), 1));
        ASSERT_TRUE(platform::ChooseItem(GetDlgItem(host.Page(kSetupPage), 141), 0));
        fail(failure);
        EXPECT_FALSE(host.Ok());
        failure.fault(false);
        EXPECT_TRUE(host.IsOpen());
        EXPECT_TRUE(host.Cancel());
      }
      platform::ClearTemplateScripts();
      const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
      EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == failure.says; }), 1)
          << "not said once";
      WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
      EXPECT_TRUE(ReadWinFile(kSettingsIni) == before) << "KTRV.INI changed";
    }
}

// Settings stored outside the sheet name the overlay chosen when they were
// saved. Once that definition is deleted and another defined, a sheet
// opened on them lists none as chosen: the new definition does not take
// the deleted one's id.
TEST_F(SheetDialogs, ADeletedOverlaysIdIsNotListedAsChosenByStoredSettings) {
  const auto define = [](HWND d, const char16_t* name, const char16_t* forms) {
    platform::TypeText(GetDlgItem(d, 1421), name);
    platform::TypeText(GetDlgItem(d, 1423), forms);
    Click(d, 1412);
  };
  const auto row = [](HWND list, const char* name) {
    const auto rows = ktrvtest::ListRowTexts(list, 2);
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (platform::Utf16ToUtf8(rows[i]).rfind(name, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  // Letterhead defined and chosen: the settings the application keeps.
  platform::SetTemplateScript(kOverlayDefinitionTemplate, [&](HWND d) {
    define(d, u"Letterhead", u"1");
    Click(d, IDOK);
  });
  platform::SetTemplateScript(kOverlayTemplate, [&](HWND d) {
    Click(d, 1322);
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 1321), row(GetDlgItem(d, 1321), "Letterhead")));
    Click(d, 1313);
    Click(d, IDOK);
  });
  const std::vector<BYTE> stored = PlayOver(Opened(), kJobOptionsPage, [](HWND page) { Click(page, kOverlayButton); });
  ASSERT_NE(At<uint32_t>(stored, kP + 816), 0u);
  // Another sheet deletes Letterhead and defines Invoice.
  platform::SetTemplateScript(kOverlayDefinitionTemplate, [&](HWND d) {
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 1411), row(GetDlgItem(d, 1411), "Letterhead")));
    Click(d, 1413);
    define(d, u"Invoice", u"2");
    Click(d, IDOK);
  });
  platform::SetTemplateScript(kOverlayTemplate, [](HWND d) {
    Click(d, 1322);
    Click(d, IDOK);
  });
  PlayOver(Opened(), kJobOptionsPage, [](HWND page) { Click(page, kOverlayButton); });
  std::vector<std::u16string> chosen = {u"not shown"};
  platform::SetTemplateScript(kOverlayTemplate, [&](HWND d) {
    chosen = ktrvtest::ListRowTexts(GetDlgItem(d, 1312), 2);
    Click(d, IDOK);
  });
  PlayOver(stored, kJobOptionsPage, [](HWND page) { Click(page, kOverlayButton); });
  EXPECT_TRUE(chosen.empty()) << platform::Utf16ToUtf8(chosen.empty() ? u"" : chosen[0]);
}

// Wherever a restore of the watermarks is asked, the watermark list shows
// [Watermark] as the restore will leave it (the deleted CONFIDENTIAL back)
// before anything stores it, and a Cancel of the list dialog that asked
// for it takes that back (the Finishing dialog's Cancel keeps a restore:
// it puts back only the layout and the bindings). The list's OK stores what
// the list showed, no more and no less.
TEST_F(SheetDialogs, EveryRestoreShowsTheWatermarkListAsItWillBeStored) {
  const auto inDialog = [](WORD dialog, int button, int end) {
    return [=](HWND page) {
      platform::SetTemplateScript(dialog, [=](HWND d) {
        Click(d, 21);
        Click(d, end);
      });
      Click(page, button);
    };
  };
  const struct {
    const char* where;
    int page;
    std::function<void(HWND)> restore;
    bool shown;
  } cases[] = {
      {"All Defaults of the Colour page", kColourPage, [](HWND page) { Click(page, 21); }, true},
      {"Default settings in list 141", kSetupPage,
       [](HWND page) {
         ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 1));
         ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 0));
       },
       true},
      {"All Defaults of the Finishing dialog, its OK", kSetupPage, inDialog(kFinishingTemplate, kFinishingButton, IDOK),
       true},
      {"All Defaults of the Finishing dialog, its Cancel", kSetupPage,
       inDialog(kFinishingTemplate, kFinishingButton, IDCANCEL), true},
      {"All Defaults of the font dialog, its OK", kJobOptionsPage, inDialog(kFontTemplate, kFontButton, IDOK), true},
      {"All Defaults of the overlay dialog, its OK", kJobOptionsPage, inDialog(kOverlayTemplate, kOverlayButton, IDOK),
       true},
  };
  FirstSheet();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    UsersWatermarks();
    std::vector<std::u16string> listed;
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    ASSERT_TRUE(host.SelectPage(c.page));
    c.restore(host.Page(c.page));
    ASSERT_TRUE(host.SelectPage(kJobOptionsPage));
    platform::SetTemplateScript(kWatermarkListTemplate, [&](HWND d) {
      listed = ListedTexts(d);
      Click(d, IDOK);
    });
    Click(host.Page(kJobOptionsPage), kWatermarkButton);
    EXPECT_TRUE(host.Cancel());
    platform::ClearTemplateScripts();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"CONFIDENTIAL"), c.shown ? 1 : 0);
    EXPECT_EQ(StoredTexts(), listed);
  }
}

// The list's OK stores the restore it shows and its own change in one
// rewrite of [Watermark] (the record of imported watermarks after it): a
// disk that takes a write and not the next leaves KTRV.INI as it was (the
// section put back), says so and keeps the dialog open, whose Cancel then
// leaves every byte. An OK that stores all of it says nothing.
TEST_F(SheetDialogs, AListOkStoresTheRestoreAndItsChangeTogetherOrNotAtAll) {
  FirstSheet();
  const std::u16string text = DriverText(3806);
  const auto run = [&](int writes) {
    UsersWatermarks();
    // DRAFT COPY not on the record: the restore writes the record too.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Imported User Data", u"Watermark", u"880,", kSettingsIni));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    (void)platform::TakeMessageBoxCalls();
    platform::SetTemplateScript(kWatermarkEditTemplate, [](HWND d) {
      SetDlgItemTextW(d, 1011, u"NEW ONE");
      Click(d, IDOK);
    });
    std::vector<platform::MessageBoxCall> boxes;
    PlayWatermarkList(Opened(), [&](HWND d) {
      Click(d, 20);
      Click(d, 913);
      if (writes >= 0) platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, writes, 1);
      Click(d, IDOK);
      platform::ClearFaults();
      boxes = platform::TakeMessageBoxCalls();
      // Refused, the dialog is still there to be cancelled.
      if (!boxes.empty()) Click(d, IDCANCEL);
    });
    platform::ClearTemplateScripts();
    EXPECT_LE(boxes.size(), 1u);
    for (const auto& box : boxes) EXPECT_EQ(box.text, std::u16string(text));
  };
  run(-1);
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  const std::string whole = ReadWinFile(kSettingsIni);
  ASSERT_EQ(StoredTexts(), (std::vector<std::u16string>{u"CONFIDENTIAL", u"DRAFT COPY", u"MINE", u"NEW ONE"}));
  UsersWatermarks();
  ASSERT_TRUE(WritePrivateProfileStringW(u"Imported User Data", u"Watermark", u"880,", kSettingsIni));
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  const std::string none = ReadWinFile(kSettingsIni);
  for (const auto& [writes, stored] : {std::pair{0, false}, std::pair{1, false}, std::pair{2, true}}) {
    SCOPED_TRACE("the disk full after " + std::to_string(writes) + " writes");
    run(writes);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(ReadWinFile(kSettingsIni) == (stored ? whole : none))
        << (stored ? "not all stored" : "KTRV.INI changed");
  }
}

// A restored watermark the user chose, whose key another sheet takes
// before this one stores the restore (while the list shows it, or between
// the Colour page's restore and the list): the restore stores it under a
// free key, the job's watermark follows it there, and the next sheet shows
// it chosen; the other sheet's watermark stays as it stored it.
TEST_F(SheetDialogs, AChosenRestoredWatermarkFollowsTheKeyItIsStoredUnder) {
  const std::u16string theirs = u"33,0,0,0,0,400,0,0,Arial,,THEIRS,,,3,0,0";
  const auto anotherSheet = [&] {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000880", theirs.c_str(), kSettingsIni));
  };
  const struct {
    const char* when;
    int page;
    std::function<void(HWND)> before;
    bool restoreInList;
  } cases[] = {
      {"while the list shows the restore", kJobOptionsPage, [](HWND) {}, true},
      {"between the Colour page's restore and the list", kColourPage,
       [&](HWND page) {
         Click(page, 21);
         anotherSheet();
       },
       false},
  };
  FirstSheet();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    UsersWatermarks();
    std::vector<BYTE> out(kBytes, 0);
    {
      DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
      platform::PropertySheetHost host(m_entry);
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      ASSERT_TRUE(host.SelectPage(c.page));
      c.before(host.Page(c.page));
      ASSERT_TRUE(host.SelectPage(kJobOptionsPage));
      platform::SetTemplateScript(kWatermarkListTemplate, [&](HWND d) {
        if (c.restoreInList) Click(d, 20);
        ChooseListed(d, u"CONFIDENTIAL");
        if (c.restoreInList) anotherSheet();
        Click(d, IDOK);
      });
      Click(host.Page(kJobOptionsPage), kWatermarkButton);
      EXPECT_TRUE(host.Ok());
      platform::ClearTemplateScripts();
    }
    std::u16string key;
    for (const auto& line : Section(u"Watermark"))
      if (line.substr(line.find(u'=') + 1) == kShippedConfidential) key = line.substr(0, line.find(u'='));
    EXPECT_EQ(key, u"W0000881");
    const std::vector<std::u16string> lines = Section(u"Watermark");
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"W0000880=" + theirs), lines.end()) << "theirs lost";
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + kP + 254)), key);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + kP + 294)), u"CONFIDENTIAL");
    EXPECT_EQ(At<uint16_t>(out, kP + 550), 72);
    std::u16string chosen;
    PlayWatermarkList(out, [&](HWND d) {
      WCHAR text[128] = {};
      SendDlgItemMessageW(d, 911, LB_GETTEXT, SendDlgItemMessageW(d, 911, LB_GETCURSEL, 0, 0),
                          reinterpret_cast<LPARAM>(text));
      chosen = text;
      Click(d, IDCANCEL);
    });
    EXPECT_EQ(chosen, u"CONFIDENTIAL");
  }
}

// Every help button and popup opens the model's help file in the user's
// language when one is installed beside the driver, else the driver's.
// A dialog over a page is owned by the sheet's window, not by the page: an
// edit in it still reaches the sheet as a change of the shown page; a
// dialog closed without an edit changes nothing.
TEST_F(SheetDialogs, AnEditInADialogMarksTheShownPageChanged) {
  const struct {
    const char* what;
    std::function<void(HWND)> script;
    bool changed;
  } cases[] = {
      {"use of the table switched, then Cancel", [](HWND d) {
         Click(d, 1613);
         Click(d, IDCANCEL);
       }, true},
      {"Cancel alone", [](HWND d) { Click(d, IDCANCEL); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    ASSERT_TRUE(host.SelectPage(kJobOptionsPage));
    auto marks = [&] { return std::count(host.Log().begin(), host.Log().end(), "PSM_CHANGED"); };
    const auto before = marks();  // the page's own refresh marks too
    platform::SetTemplateScript(kFontTemplate, c.script);
    Click(host.Page(kJobOptionsPage), kFontButton);
    EXPECT_EQ(marks() - before, c.changed ? 1 : 0);
    EXPECT_TRUE(host.Cancel());
  }
}

TEST_F(SheetDialogs, HelpOpensTheResolvedHelpFile) {
  const std::u16string driverHelp = DriverFile(u"KTRVLOC.CHM");
  const std::u16string localised = DriverFile(u"KTRVENU.CHM");
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "localised file installed" : "no localised file");
    if (installed) {
      ASSERT_TRUE(WritePrivateProfileStringW(u"Help", u"Topic", u"1", localised.c_str()));
    }
    const std::u16string file = installed ? localised : driverHelp;
    (void)platform::TakeShellCalls();
    platform::SetTemplateScript(kFontTemplate, [](HWND d) {
      Click(d, 50);
      platform::PressHelp(GetDlgItem(d, 1613));
      Click(d, IDCANCEL);
    });
    platform::SetTemplateScript(kWatermarkEditTemplate, [](HWND d) {
      Click(d, 50);
      platform::PressHelp(GetDlgItem(d, 1013));
      SendMessageW(d, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(GetDlgItem(d, 1019)), 0);
      Click(d, IDCANCEL);
    });
    platform::SetTemplateScript(kWatermarkListTemplate, [](HWND list) {
      Click(list, 913);
      Click(list, IDCANCEL);
    });
    std::vector<BYTE> in = Opened();
    PlayOver(in, kJobOptionsPage, [](HWND page) {
      Click(page, kFontButton);
      Click(page, kWatermarkButton);
    });
    PlayOver(in, kColourPage, [](HWND page) {
      Click(page, 50);
      NMHDR help{page, 0, PSN_HELP};
      SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&help));
      platform::PressHelp(GetDlgItem(page, 1224));
      SendMessageW(page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(GetDlgItem(page, 2629)), 0);
      SendMessageW(page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(GetDlgItem(page, 60)), 0);  // none on the logo
    });
    const struct {
      DWORD context;
      bool popup;
    } want[] = {{5310, false}, {5331, true}, {5207, false}, {5201, true}, {5204, true},
                {5283, false}, {5283, false}, {5264, true}, {5125, true}};
    const auto calls = platform::TakeShellCalls();
    ASSERT_EQ(calls.size(), std::size(want));
    for (std::size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(calls[i].function, "HtmlHelpW");
      EXPECT_EQ(calls[i].command, static_cast<UINT>(HH_HELP_CONTEXT));
      EXPECT_EQ(calls[i].data, want[i].context);
      EXPECT_EQ(calls[i].file, want[i].popup ? file + u">popup" : file);
    }
  }
}

}  // namespace
