// The machine's settings INI shared by sheets in several processes: eight
// sheets opened on the same lists, each adding one entry through its dialog
// at once, keep all eight (their new ids and keys chosen where they are
// written); what another sheet changed or deleted meanwhile stays so; and
// a dialog whose entry cannot be stored (a full disk, the settings INI's
// lock file unusable) says so and changes no byte; a key repeated in
// another case is read as the profile calls read it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CustomColours.h"
#include "IniSectionStore.h"
#include "JobOptionsPage.h"
#include "OverlayDefinitions.h"
#include "OverlayDialogs.h"
#include "ResourceLoader.h"
#include "SavedSettingSets.h"
#include "SettingsIni.h"
#include "SetupSheetSupport.h"
#include "UserPaperDialog.h"
#include "WatermarkList.h"
#include "WatermarkListDialog.h"
#include "platform/Control.h"
#include "platform/UiHost.h"
#include "platform/WinProfile.h"

namespace {

using setupsheet::Narrow;

class SharedSettingsIni : public setupsheet::SheetContextTest {
 protected:
  void SetUp() override {
    SheetContextTest::SetUp();
    m_version = DriverOsVersion;
    DriverOsVersion.dwMajorVersion = 10;  // saved sets in the user's data folder
    (void)platform::TakeMessageBoxCalls();
  }
  void TearDown() override {
    DriverOsVersion = m_version;
    SheetContextTest::TearDown();
  }

  // One entry of a kind added the way a user adds it, by sheet `n`.
  struct Kind {
    const char* what;
    std::function<bool(int n)> add;
    std::function<std::vector<std::string>()> stored;  // the entries' names the file holds
  };
  std::vector<Kind> Kinds() {
    HWND jobOptions = ShownPage(200, JobOptionDlgProc);
    HWND setup = ShownPage(100, SetupDlgProc);
    std::u16string sets;
    EXPECT_TRUE(GetSettingSetSection(m_context, &sets, nullptr));
    return {
        {"a user paper",
         [this](int n) {
           platform::SetTemplateScript(kUserPaperTemplate, [n](HWND d) {
             platform::Click(GetDlgItem(d, 2031));
             const std::u16string fields[][2] = {{u"2012", platform::FormatW(u"Paper%d", n)},
                                                 {u"2014", platform::FormatW(u"%d.0", 150 + n)},
                                                 {u"2016", u"300.0"}};
             for (const auto& [id, text] : fields) {
               HWND edit = GetDlgItem(d, std::stoi(Narrow(id)));
               SetWindowTextW(edit, u"");
               platform::TypeText(edit, text);
             }
             platform::Click(GetDlgItem(d, 2050));
             platform::Click(GetDlgItem(d, IDOK));
           });
           return RunUserPaperDialog(m_parent, m_context);
         },
         [] { return Values(u"UserDefPaper", u"Paper", 0, u',', u"PaperEntry"); }},
        // All eight of the same text, so of the same first key.
        {"a watermark",
         [this, jobOptions](int) {
           platform::SetTemplateScript(1000, [](HWND d) {
             SetDlgItemTextW(d, 1011, u"SAME");
             platform::Click(GetDlgItem(d, IDOK));
           });
           platform::SetTemplateScript(kWatermarkListTemplate, [](HWND d) {
             platform::Click(GetDlgItem(d, 913));
             platform::Click(GetDlgItem(d, IDOK));
           });
           platform::Click(GetDlgItem(jobOptions, 260));
           return std::u16string(Private().WatermarkText) == u"SAME";
         },
         [] { return Values(u"Watermark", u"W", 10); }},
        // Each takes the lowest id free in the list its sheet loaded: the same.
        {"an overlay definition",
         [this](int n) {
           platform::SetTemplateScript(kOverlayDefinitionTemplate, [n](HWND d) {
             platform::TypeText(GetDlgItem(d, 1421), platform::FormatW(u"Form%d", n));
             platform::TypeText(GetDlgItem(d, 1423), u"1");
             platform::Click(GetDlgItem(d, 1412));
             platform::Click(GetDlgItem(d, IDOK));
           });
           platform::SetTemplateScript(kOverlayTemplate, [](HWND d) {
             platform::Click(GetDlgItem(d, 1322));
             platform::Click(GetDlgItem(d, IDOK));
           });
           return RunOverlayDialog(m_parent, m_context) == IDOK;
         },
         [] { return Values(u"Defined Overlay", u"", 0, u'!'); }},
        {"a saved setting set",
         [this, setup](int n) {
           platform::SetTemplateScript(kSettingSetNameTemplate, [n](HWND d) {
             platform::TypeText(GetDlgItem(d, 2111), platform::FormatW(u"Set%d", n));
             platform::Click(GetDlgItem(d, IDOK));
           });
           platform::Click(GetDlgItem(setup, kSettingSetSave));
           return std::u16string(Private().SavedSettingName) == platform::FormatW(u"Set%d", n);
         },
         [sets] {
           std::vector<std::string> names;
           for (const IniLine& l : ReadIniSection(sets.c_str(), SettingsIniPath))
             if (l.key.rfind(u"FILE", 0) == 0 && l.key != u"FILE1" && l.key != u"FILE2") names.push_back(Narrow(l.value));
           return names;
         }},
    };
  }

  // The values of a section's keys that begin with `prefix`, each cut at
  // the first `end` (or the text field of a watermark: field `field`).
  static std::vector<std::string> Values(LPCWSTR section, std::u16string_view prefix, int field,
                                         char16_t end = u',', std::u16string_view except = u"") {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    std::vector<std::string> values;
    for (const IniLine& l : ReadIniSection(section, SettingsIniPath)) {
      if (l.key.rfind(prefix, 0) != 0 || l.value.empty() || l.key == except) continue;
      std::u16string_view v = l.value;
      for (int f = 0; f < field && v.find(u',') != std::u16string_view::npos; ++f) v.remove_prefix(v.find(u',') + 1);
      values.push_back(Narrow(std::u16string(v.substr(0, v.find(end)))));
    }
    return values;
  }

  OSVERSIONINFOW m_version{};
};

// Eight sheets, opened on the same lists, each add one entry at once: the
// settings INI keeps all eight of each kind (the figure: 8 of 8 for user
// papers, watermarks of one text, overlay definitions and saved sets).
TEST_F(SharedSettingsIni, EightSheetsAtOnceKeepEveryEntry) {
  constexpr int kSheets = 8;
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    const std::size_t before = kind.stored().size();
    EXPECT_EQ(ktrvtest::InProcessesAtOnce(kSheets, kind.add), kSheets) << "a sheet failed to add its entry";
    const std::vector<std::string> stored = kind.stored();
    EXPECT_EQ(stored.size(), before + kSheets) << ReadWinFile(SettingsIniPath);
    if (std::string(kind.what) != "a watermark") {
      const std::set<std::string> distinct(stored.begin(), stored.end());
      EXPECT_EQ(distinct.size(), stored.size()) << "an entry stored twice";
    }
  }
  // The user papers' list, count and ids agree: every listed id is a paper
  // of its own.
  WCHAR entry[1024] = {};
  GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", entry, 1024, SettingsIniPath);
  std::set<std::u16string> ids;
  for (std::u16string_view list(entry); !list.empty();) {
    ids.insert(std::u16string(list.substr(0, list.find(u','))));
    list.remove_prefix(std::min(list.size(), list.find(u',') + 1));
  }
  EXPECT_EQ(static_cast<UINT>(ids.size()), GetPrivateProfileIntW(u"UserDefPaper", u"numDefine", 0, SettingsIniPath));
  EXPECT_EQ(ids.size(), Values(u"UserDefPaper", u"Paper", 0, u',', u"PaperEntry").size());
}

// What another sheet changed while this one was open stays changed when
// this one saves its list: an entry it left as it loaded it is written as
// the section holds it now.
TEST_F(SharedSettingsIni, AnEntryAnotherSheetChangedMeanwhileKeepsTheChange) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Defined Overlay", u"1", u"Letterhead!1!0!", SettingsIniPath));
  ASSERT_EQ(LoadOverlayDefinitions(m_context), 0);
  ASSERT_EQ(LoadWatermarkList(m_context), 0);
  const std::u16string draft = u"99,0,8421504,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0";
  ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000716", draft.c_str(), SettingsIniPath));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Defined Overlay", u"1", u"Letterhead!1,2!2!", SettingsIniPath));
  std::vector<Kind> kinds = Kinds();
  ASSERT_TRUE(kinds[1].add(0));
  ASSERT_TRUE(kinds[2].add(0));
  WCHAR value[256] = {};
  GetPrivateProfileStringW(u"Watermark", u"W0000716", u"", value, 256, SettingsIniPath);
  EXPECT_EQ(std::u16string(value), draft);
  GetPrivateProfileStringW(u"Defined Overlay", u"1", u"", value, 256, SettingsIniPath);
  EXPECT_EQ(std::u16string(value), u"Letterhead!1,2!2!");
  EXPECT_EQ(Values(u"Watermark", u"W", 10).size(), 3u);
  EXPECT_EQ(Values(u"Defined Overlay", u"", 0, u'!').size(), 2u);
}

// What another sheet deleted while this one was open stays deleted when
// this one adds an entry and saves its list, and leaves this sheet's list.
TEST_F(SharedSettingsIni, AnEntryAnotherSheetDeletedMeanwhileStaysDeleted) {
  const std::u16string draft = u"99,0,8421504,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0";
  ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000716", draft.c_str(), SettingsIniPath));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Defined Overlay", u"1", u"Letterhead!1!0!", SettingsIniPath));
  ASSERT_EQ(LoadOverlayDefinitions(m_context), 0);
  ASSERT_EQ(LoadWatermarkList(m_context), 0);
  std::vector<Kind> kinds = Kinds();
  // The other sheet, in a process of its own, opened on the same lists.
  ASSERT_EQ(ktrvtest::InProcessesAtOnce(1,
                                        [this](int) {
                                          return RemoveWatermark(m_context, u"W0000716") &&
                                                 SaveWatermarkList(m_context) == 0 &&
                                                 RemoveOverlayDefinition(m_context, 1) &&
                                                 SaveOverlayDefinitions(m_context) == 0;
                                        }),
            1);
  const auto sorted = [](std::vector<std::string> v) { return std::sort(v.begin(), v.end()), v; };
  std::vector<std::string> watermarks = Values(u"Watermark", u"W", 10);
  std::vector<std::string> overlays = Values(u"Defined Overlay", u"", 0, u'!');
  ASSERT_EQ(std::count(watermarks.begin(), watermarks.end(), "DRAFT COPY"), 0);
  ASSERT_EQ(std::count(overlays.begin(), overlays.end(), "Letterhead"), 0);
  ASSERT_TRUE(kinds[1].add(0));
  ASSERT_TRUE(kinds[2].add(0));
  watermarks.push_back("SAME");
  overlays.push_back("Form0");
  EXPECT_EQ(sorted(Values(u"Watermark", u"W", 10)), sorted(watermarks));
  EXPECT_EQ(sorted(Values(u"Defined Overlay", u"", 0, u'!')), sorted(overlays));
  EXPECT_FALSE(FindOverlayDefinition(m_context, 1, nullptr));
  WatermarkEntry e{};
  for (int i = 0; GetWatermarkAt(m_context, i, &e); ++i) EXPECT_NE(std::u16string(e.Key), u"W0000716");
}

// A custom colour's key repeated in another case is read by its first line,
// as the profile calls read it: a save of another slot, which merges the
// section keeping that line, changes no slot's colour.
TEST_F(SharedSettingsIni, ACustomColourKeyRepeatedInAnotherCaseKeepsItsFirstLine) {
  KTRV_WRITE_INI(SettingsIniPath, "[Custom Colors]\ncolor3=1,2,3\nCOLOR3=9,9,9\n");
  const CustomColourTable loaded = LoadCustomColours();
  WCHAR value[32] = {};
  GetPrivateProfileStringW(u"Custom Colors", u"Color3", u"", value, 32, SettingsIniPath);
  ASSERT_EQ(std::u16string(value), u"1,2,3");
  EXPECT_EQ(loaded[3], RGB(1, 2, 3));
  CustomColourTable mine = loaded;
  mine[5] = RGB(10, 20, 30);
  ASSERT_TRUE(SaveCustomColours(mine, loaded));
  EXPECT_EQ(LoadCustomColours(), mine);
}

// With the disk full, or the section's read failing, each dialog that
// stores an entry says that it could not, and the settings INI keeps every
// byte (the watermark list stays open after its refused OK, and is closed
// as Escape closes it).
TEST_F(SharedSettingsIni, AStoreThatFailsIsReportedByItsDialogAndChangesNothing) {
  const auto text = [&](UINT id) {
    WCHAR t[256] = {};
    LoadResourceString(m_context->StringModule, id, t, 256);
    return std::u16string(t);
  };
  const struct {
    const char* what;
    std::vector<const char*> calls;
    DWORD error;
    std::u16string says;  // the cause: the write, the read
  } failures[] = {
      {"a full disk", {"WritePrivateProfileSectionW", "WritePrivateProfileStringW"}, ERROR_DISK_FULL, text(3806)},
      {"a read of the section that fails", {"GetPrivateProfileSectionW"}, ERROR_NOT_ENOUGH_MEMORY, text(3811)},
  };
  std::vector<Kind> kinds = Kinds();
  int n = 0;
  for (const auto& failure : failures)
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(kind.what) + ", " + failure.what);
      const std::string before = ReadWinFile(SettingsIniPath);
      (void)platform::TakeMessageBoxCalls();
      for (const char* call : failure.calls) platform::InjectFault(call, failure.error, 0, -1);
      const bool added = kind.add(++n);
      platform::ClearFaults();
      // The overlay dialog's own OK stands; its definitions dialog said it.
      if (&kind != &kinds[2]) {
        EXPECT_FALSE(added) << "reported as added";
      }
      const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
      ASSERT_FALSE(failure.says.empty());
      EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == failure.says; }))
          << "no message said it" << (boxes.empty() ? "" : ": " + Narrow(boxes.back().text));
      EXPECT_EQ(ReadWinFile(SettingsIniPath), before);
    }
}

// When the settings INI's lock cannot be had (its lock file cannot be
// opened or made, for each cause), each dialog that stores an entry names
// that file, not the settings file, and the settings INI keeps every byte.
TEST_F(SharedSettingsIni, ALockThatCannotBeHadIsNamedByItsFile) {
  WCHAR text[256] = {};
  ASSERT_GT(LoadResourceString(m_context->StringModule, 3807, text, 256), 0);
  const std::u16string lockFile = platform::NamedMutexFile(u"Global\\KTRVSettingsIni");
  ASSERT_FALSE(lockFile.empty());
  const std::u16string named = platform::FormatW(text, lockFile.c_str());
  std::vector<Kind> kinds = Kinds();
  int n = 0;
  for (ktrvtest::LockFileFault fault : ktrvtest::kLockFileFaults)
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(kind.what) + ", " + ktrvtest::LockFileFaultName(fault));
      const std::string before = ReadWinFile(SettingsIniPath);
      (void)platform::TakeMessageBoxCalls();
      ktrvtest::ApplyLockFileFault(fault, platform::Utf16ToUtf8(lockFile));
      bool added = false;
      {
        ktrvtest::FileModesHold modes;
        added = kind.add(++n);
      }
      ktrvtest::UndoLockFileFault(fault, platform::Utf16ToUtf8(lockFile));
      if (&kind != &kinds[2]) {
        EXPECT_FALSE(added) << "reported as added";
      }
      const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
      EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == named; }))
          << "no message named " << Narrow(lockFile) << (boxes.empty() ? "" : ": " + Narrow(boxes.back().text));
      EXPECT_EQ(ReadWinFile(SettingsIniPath), before);
    }
  // A lock that failed where nobody reported it (a load's import) is
  // forgotten once one is had: a store that then fails for another cause
  // says that cause.
  ktrvtest::ApplyLockFileFault(ktrvtest::LockFileFault::kFolderForFile, platform::Utf16ToUtf8(lockFile));
  EXPECT_FALSE(SettingsIniLock().Held());
  ktrvtest::UndoLockFileFault(ktrvtest::LockFileFault::kFolderForFile, platform::Utf16ToUtf8(lockFile));
  platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, 0, -1);
  platform::InjectFault("WritePrivateProfileStringW", ERROR_DISK_FULL, 0, -1);
  EXPECT_FALSE(kinds[0].add(++n));
  platform::ClearFaults();
  LoadResourceString(m_context->StringModule, 3806, text, 256);
  const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, std::u16string(text));
}

}  // namespace
