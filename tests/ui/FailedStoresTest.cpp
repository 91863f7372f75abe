// A store that fails, at every OK and Apply of the sheets that stores
// something, over a user's data: a full disk for one write (the first, or
// the second, whose put-back must then leave the first undone), a read of
// the settings file that fails, the settings file's lock not opened or not
// locked, the file of the supplied watermarks unreadable when a restore is
// shown or when it is stored. The dialog or the sheet stays open and says
// the true cause once; cancelled, every file of the sandbox holds every
// byte it held. Beside the sweep: an overlay whose definition was never
// stored reaches no job, a restore stored by the list is not stored again
// by the sheet, a saved set that chooses no watermark needs nothing of the
// supplied file, and the texts of the causes say them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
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
#include "platform/WinString.h"
#include "platform/WinSync.h"

namespace {

using namespace ktrvtest::sheet;

constexpr int kSetupPage = 0, kJobOptionsPage = 1, kColourPage = 2;
constexpr WORD kWatermarkList = 901, kWatermarkEdit = 1000, kFontDialog = 1600, kOverlays = 1300,
               kOverlayDefinitions = 1400, kPaperFeed = 600, kUserPapers = 2000, kSetName = 2100;
constexpr const char16_t* kSettingsLock = u"Global\\KTRVSettingsIni";

enum class Fault { kFirstWrite, kSecondWrite, kRead, kLockNotOpened, kLockNotTaken, kSuppliedWhenShown, kSuppliedAtOk, kSetFile };

const char* NameOf(Fault f) {
  switch (f) {
    case Fault::kFirstWrite: return "a full disk for the first write";
    case Fault::kSecondWrite: return "a full disk for the second write";
    case Fault::kRead: return "a read of the settings file that fails";
    case Fault::kLockNotOpened: return "the lock's file not opened";
    case Fault::kLockNotTaken: return "the lock's file opened but not locked";
    case Fault::kSuppliedWhenShown: return "the supplied watermarks unreadable when the restore is shown";
    case Fault::kSuppliedAtOk: return "the supplied watermarks unreadable at the OK";
    case Fault::kSetFile: return "the saved set's file not written";
  }
  return "";
}

void Click(HWND window, int id) {
  HWND c = GetDlgItem(window, id);
  ASSERT_NE(c, nullptr) << id;
  ASSERT_TRUE(IsWindowEnabled(c)) << id;
  platform::Click(c);
}

// The dialog's Cancel, or its close box where it has none.
void Close(HWND window) {
  if (GetDlgItem(window, IDCANCEL)) Click(window, IDCANCEL);
  else SendMessageW(window, WM_CLOSE, 0, 0);
}

void Type(HWND window, int id, const char16_t* text) {
  SetDlgItemTextW(window, id, u"");
  platform::TypeText(GetDlgItem(window, id), text);
}

void Flush() { WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr); }

std::vector<std::u16string> SectionLines(const char16_t* name, const char16_t* file) {
  Flush();
  std::vector<WCHAR> buffer(32768);
  const DWORD n = GetPrivateProfileSectionW(name, buffer.data(), static_cast<DWORD>(buffer.size()), file);
  std::vector<std::u16string> lines;
  for (const WCHAR* line = buffer.data(); line < buffer.data() + n && *line; line += lines.back().size() + 1)
    lines.emplace_back(line);
  return lines;
}

bool Holds(const std::vector<std::u16string>& lines, std::u16string_view part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& l) { return l.find(part) != l.npos; });
}

// The supplied watermarks' file (beside the driver): a folder in its place,
// and back.
void SuppliedUnreadable(const std::u16string& shipped, bool unreadable) {
  const std::u16string aside = shipped + u".OFF";
  if (unreadable) {
    ASSERT_TRUE(MoveFileExW(shipped.c_str(), aside.c_str(), 0) && CreateDirectoryW(shipped.c_str(), nullptr));
  } else {
    ASSERT_TRUE(RemoveDirectoryW(shipped.c_str()) && MoveFileExW(aside.c_str(), shipped.c_str(), 0));
  }
}

class FailedStores : public DocumentSheetTest {
 protected:
  void TearDown() override {
    platform::ClearTemplateScripts();
    platform::ClearFaults();
    DocumentSheetTest::TearDown();
  }
  std::u16string Shipped() const { return DriverFile(u"KTRVUSER.INI"); }
  // The user's data: watermarks (a shipped one edited, one of the user's
  // own, the other shipped one deleted, DRAFT COPY imported before the
  // record had it), a user paper, an overlay definition and one deleted, a
  // font substitution, a saved set.
  void UsersData() {
    Play(kSetupPage, [](HWND) {}, false);
    ASSERT_TRUE(WritePrivateProfileSectionW(u"Watermark",
                                            u"W0000716=100,0,8421504,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0\0"
                                            u"W0000297=10,0,0,0,0,400,0,0,Arial,,MINE,,,3,0,0\0",
                                            kSettingsIni));
    // DRAFT COPY off the record: a restore writes the record too.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Imported User Data", u"Watermark", u"880,", kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileSectionW(
        u"UserDefPaper", u"numDefine=1\0UpdateNo=7\0PaperEntry=277,\0Paper277=Mine,1500,2500,0,0\0", kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Defined Overlay", u"1", u"Letterhead!1!0!", kSettingsIni));
    // One deleted before. NOTE: a record made afresh and taken back leaves
    // the blank line that stood before it: whole, but not byte for byte.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Retired Overlays", u"Ids", u"8,", kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileStringW(u"TrueType Substitutions QX", u"Verdana", u"-1", kSettingsIni));
    Flush();
    platform::SetTemplateScript(kSetName, [](HWND d) {
      Type(d, 2111, u"Preset");
      Click(d, IDOK);
    });
    Play(kSetupPage, [](HWND page) { Click(page, 142); });
    platform::ClearTemplateScripts();
    Flush();
  }
  // Every file of the sandbox with its bytes, but the platform's own lock
  // files.
  std::map<std::string, std::string> Files() {
    Flush();
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Root())) {
      const std::string path = e.path().string().substr(Root().size());
      if (!e.is_regular_file() || path.find("/.platform/") != std::string::npos) continue;
      files[path] = ktrvtest::ReadHostFile(e.path().string());
    }
    return files;
  }
  static std::string Differences(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::string changed;
    for (const auto& [path, bytes] : after) {
      auto it = before.find(path);
      if (it == before.end()) changed += " " + path + " (new)";
      else if (it->second != bytes) changed += " " + path;
    }
    for (const auto& entry : before)
      if (!after.count(entry.first)) changed += " " + entry.first + " (gone)";
    return changed;
  }
  // The fault, armed right before the OK; the supplied file unreadable
  // when the restore is shown is the path's to arm.
  void Arm(Fault f) {
    switch (f) {
      case Fault::kFirstWrite: platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, 0, 1); break;
      case Fault::kSecondWrite: platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, 1, 1); break;
      case Fault::kRead: platform::InjectFault("GetPrivateProfileSectionW", ERROR_ACCESS_DENIED, 0, -1); break;
      case Fault::kLockNotOpened: platform::InjectFault("CreateMutexW", ERROR_ACCESS_DENIED, 0, -1); break;
      case Fault::kLockNotTaken: platform::InjectFault("WaitForSingleObject", ERROR_ACCESS_DENIED, 0, -1); break;
      case Fault::kSetFile: platform::InjectFault("WriteFile", ERROR_DISK_FULL, 0, -1); break;
      case Fault::kSuppliedAtOk:
        if (!m_suppliedOff) SuppliedUnreadable(Shipped(), m_suppliedOff = true);
        break;
      case Fault::kSuppliedWhenShown: break;
    }
  }
  void Disarm() {
    platform::ClearFaults();
    if (m_suppliedOff) SuppliedUnreadable(Shipped(), m_suppliedOff = false);
  }
  // What the user is told: the text of the cause, "%s" standing for the
  // file it names.
  std::u16string Says(Fault f) const {
    const std::u16string lockFile = platform::NamedMutexFile(kSettingsLock);
    switch (f) {
      case Fault::kFirstWrite:
      case Fault::kSecondWrite: return DriverText(3806);
      case Fault::kRead: return DriverText(3811);
      case Fault::kLockNotOpened: return platform::FormatW(DriverText(3807).c_str(), lockFile.c_str());
      case Fault::kLockNotTaken: return platform::FormatW(DriverText(3813).c_str(), lockFile.c_str());
      case Fault::kSuppliedWhenShown:
      case Fault::kSuppliedAtOk: return platform::FormatW(DriverText(3810).c_str(), Shipped().c_str());
      case Fault::kSetFile: return DriverText(3814);
    }
    return {};
  }
  // Whether a box's text is `says` (a "%s" left in it stands for a file's
  // name, in the user data folder).
  static bool Said(const std::u16string& text, const std::u16string& says) {
    const std::size_t at = says.find(u"%s");
    if (at == std::u16string::npos) return text == says;
    const std::u16string head = says.substr(0, at), tail = says.substr(at + 2);
    return text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
  // The boxes shown, each said as `says` and as many as `count`.
  void ExpectSaid(const std::vector<platform::MessageBoxCall>& boxes, Fault f, std::size_t count = 1) {
    const std::u16string says = Says(f);
    ASSERT_FALSE(says.empty());
    EXPECT_EQ(boxes.size(), count);
    for (const auto& box : boxes)
      EXPECT_TRUE(Said(box.text, says)) << platform::Utf16ToUtf8(box.text) << "\n  not "
                                        << platform::Utf16ToUtf8(says);
  }

  bool m_suppliedOff = false;
};

// A store one of the sheet's dialogs makes at its OK, from a page: `open`
// opens the dialogs on the way (setting their scripts) and runs `inDialog`
// in the dialog whose OK stores; `change` is what the user does there
// before it (given the fault, for one armed when the restore is shown).
struct DialogPath {
  const char* what;
  int page;
  std::function<void(HWND page, const std::function<void(HWND)>& inDialog)> open;
  std::function<void(HWND dialog, Fault f)> change;
  std::vector<Fault> faults;
  bool closingSaves = false;  // its close saves as its OK does (the definitions have no Cancel)
};

// A dialog opened from a page's button.
std::function<void(HWND, const std::function<void(HWND)>&)> Button(int id, WORD dialog) {
  return [=](HWND page, const std::function<void(HWND)>& inDialog) {
    platform::SetTemplateScript(dialog, inDialog);
    Click(page, id);
  };
}

// A new watermark made in the list; with the list's restore first (the
// supplied file unreadable then, for the fault that asks it).
std::function<void(HWND, Fault)> NewWatermark(bool restore, const std::u16string& shipped) {
  return [=](HWND d, Fault f) {
    if (restore) {
      if (f == Fault::kSuppliedWhenShown) SuppliedUnreadable(shipped, true);
      Click(d, 20);
      if (f == Fault::kSuppliedWhenShown) SuppliedUnreadable(shipped, false);
    }
    platform::SetTemplateScript(kWatermarkEdit, [](HWND e) {
      SetDlgItemTextW(e, 1011, u"NEW ONE");
      Click(e, IDOK);
    });
    Click(d, 913);
  };
}

constexpr Fault kSettingsFaults[] = {Fault::kFirstWrite, Fault::kRead, Fault::kLockNotOpened, Fault::kLockNotTaken};

// Every dialog whose OK stores, with every fault its store can meet: the
// dialog stays open (it is still a window, shown, after the click), says
// the cause once (the definitions, whose close saves too, once more when
// closed on the fault), and once it and the sheet are cancelled every file
// of the sandbox is as it was.
TEST_F(FailedStores, ADialogWhoseStoreFailsStaysOpenAndKeepsEveryFile) {
  UsersData();
  const std::vector<Fault> settings(std::begin(kSettingsFaults), std::end(kSettingsFaults));
  std::vector<Fault> restore = settings;
  restore.insert(restore.end(), {Fault::kSecondWrite, Fault::kSuppliedAtOk, Fault::kSuppliedWhenShown});
  std::vector<Fault> set = settings;
  set.push_back(Fault::kSetFile);
  const DialogPath paths[] = {
      {"the watermark list's OK", kJobOptionsPage, Button(260, kWatermarkList), NewWatermark(false, Shipped()),
       settings},
      {"the watermark list's OK after its restore", kJobOptionsPage, Button(260, kWatermarkList),
       NewWatermark(true, Shipped()), restore},
      {"the font dialog's OK", kJobOptionsPage, Button(441, kFontDialog), [](HWND d, Fault) { Click(d, 20); },
       settings},
      {"the overlay definitions' OK", kJobOptionsPage,
       [](HWND page, const std::function<void(HWND)>& inDialog) {
         platform::SetTemplateScript(kOverlayDefinitions, inDialog);
         platform::SetTemplateScript(kOverlays, [](HWND d) {
           Click(d, 1322);
           Click(d, IDCANCEL);
         });
         Click(page, 261);
       },
       [](HWND d, Fault) {
         Type(d, 1421, u"Invoice");
         Type(d, 1423, u"2");
         Click(d, 1412);
       },
       settings, true},
      {"the user papers' OK", kSetupPage,
       [](HWND page, const std::function<void(HWND)>& inDialog) {
         platform::SetTemplateScript(kUserPapers, inDialog);
         platform::SetTemplateScript(kPaperFeed, [](HWND d) {
           Click(d, 650);
           Click(d, IDCANCEL);
         });
         Click(page, 117);
       },
       [](HWND d, Fault) {
         Click(d, 2031);
         Type(d, 2012, u"Fresh");
         Type(d, 2014, u"160.0");
         Type(d, 2016, u"300.0");
         Click(d, 2050);
       },
       settings},
      {"the saved set's Save", kSetupPage, Button(142, kSetName), [](HWND d, Fault) { Type(d, 2111, u"Another"); },
       set},
  };
  for (const DialogPath& path : paths)
    for (Fault fault : path.faults) {
      SCOPED_TRACE(std::string(path.what) + ", " + NameOf(fault));
      const auto before = Files();
      (void)platform::TakeMessageBoxCalls();
      bool open = false;
      std::vector<platform::MessageBoxCall> boxes;
      {
        std::vector<BYTE> out(kBytes, 0);
        DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
        platform::PropertySheetHost host(m_entry);
        ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
        ASSERT_TRUE(host.SelectPage(path.page));
        path.open(host.Page(path.page), [&](HWND d) {
          path.change(d, fault);
          (void)platform::TakeMessageBoxCalls();
          Arm(fault);
          Click(d, IDOK);
          open = IsWindow(d) && IsWindowVisible(d);
          // The definitions' close saves too: the disk still full then.
          if (path.closingSaves && fault == Fault::kFirstWrite) Arm(fault);
          if (!path.closingSaves) Disarm();
          if (open) Close(d);
          Disarm();
          boxes = platform::TakeMessageBoxCalls();
        });
        platform::ClearTemplateScripts();
        EXPECT_TRUE(host.Cancel());
      }
      EXPECT_TRUE(open) << "the dialog did not stay open";
      ExpectSaid(boxes, fault, path.closingSaves ? 2 : 1);
      EXPECT_EQ(Differences(before, Files()), "");
    }
}

// The sheet's OK and Apply that store a restore of the watermarks (All
// Defaults of the Colour page): refused, the sheet stays open on its page
// and says the cause once; cancelled, every file is as it was.
TEST_F(FailedStores, ASheetWhoseStoreFailsStaysOpenAndKeepsEveryFile) {
  UsersData();
  std::vector<Fault> faults(std::begin(kSettingsFaults), std::end(kSettingsFaults));
  faults.insert(faults.end(), {Fault::kSecondWrite, Fault::kSuppliedAtOk, Fault::kSuppliedWhenShown});
  for (bool ok : {true, false})
    for (Fault fault : faults) {
      SCOPED_TRACE(std::string(ok ? "the sheet's OK, " : "the sheet's Apply, ") + NameOf(fault));
      const auto before = Files();
      std::vector<BYTE> out(kBytes, 0);
      DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
      platform::PropertySheetHost host(m_entry);
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      // Every page made: each hears PSN_APPLY.
      ASSERT_TRUE(host.SelectPage(kJobOptionsPage) && host.SelectPage(kColourPage));
      if (fault == Fault::kSuppliedWhenShown) SuppliedUnreadable(Shipped(), true);
      Click(host.Page(kColourPage), 21);
      if (fault == Fault::kSuppliedWhenShown) SuppliedUnreadable(Shipped(), false);
      (void)platform::TakeMessageBoxCalls();
      Arm(fault);
      EXPECT_FALSE(ok ? host.Ok() : host.Apply());
      Disarm();
      EXPECT_TRUE(host.IsOpen());
      EXPECT_EQ(host.CurrentPage(), kColourPage);
      ExpectSaid(platform::TakeMessageBoxCalls(), fault);
      EXPECT_TRUE(host.Cancel());
      EXPECT_EQ(host.Result(), CPSUI_CANCEL);
      EXPECT_EQ(Differences(before, Files()), "");
    }
}

// A definition the definitions dialog could not store (its OK and its close
// with the disk full after the record of deleted ids) leaves nothing of the dialog in the sheet: the overlay
// dialog lists it nowhere, so it can be chosen for no job, and the
// definition deleted there is the job's again; the sheet's OK hands out the
// job's overlays as they were.
TEST_F(FailedStores, AnOverlayWhoseDefinitionIsNotStoredReachesNoJob) {
  UsersData();
  std::vector<BYTE> in = Opened();
  const std::uint32_t letterhead = 1;
  std::memcpy(in.data() + kP + 816, &letterhead, 4);
  const std::string ini = ReadWinFile(kSettingsIni);
  std::vector<std::u16string> defined, chosen;
  platform::SetTemplateScript(kOverlayDefinitions, [](HWND d) {
    Type(d, 1421, u"Invoice");
    Type(d, 1423, u"2");
    Click(d, 1412);
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 1411), 0));  // Letterhead, in the job
    platform::QueueMessageBoxAnswer(IDYES);
    Click(d, 1413);
    // The record of deleted ids written, the definitions not: the record
    // goes back. So again at the close.
    platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, 1, 1);
    Click(d, IDOK);
    EXPECT_TRUE(IsWindow(d) && IsWindowVisible(d));
    platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, 1, 1);
    Close(d);
    platform::ClearFaults();
  });
  platform::SetTemplateScript(kOverlays, [&](HWND d) {
    Click(d, 1322);
    defined = ktrvtest::ListRowTexts(GetDlgItem(d, 1321), 1);
    chosen = ktrvtest::ListRowTexts(GetDlgItem(d, 1312), 1);
    Click(d, IDOK);
  });
  std::vector<BYTE> out(kBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER, Dm(in), Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  ASSERT_TRUE(host.SelectPage(kJobOptionsPage));
  Click(host.Page(kJobOptionsPage), 261);
  platform::ClearTemplateScripts();
  EXPECT_TRUE(host.Ok());
  EXPECT_EQ(defined, std::vector<std::u16string>{u"Letterhead"});
  EXPECT_EQ(chosen, std::vector<std::u16string>{u"Letterhead"});
  for (int slot = 0; slot < 4; ++slot)
    EXPECT_EQ(At<std::uint32_t>(out, kP + 816 + 4 * slot), slot == 0 ? letterhead : 0u) << slot;
  EXPECT_EQ(ReadWinFile(kSettingsIni), ini) << "KTRV.INI changed";
}

// A definition for which no id is left when its OK stores it (another
// sheet took the last free one meanwhile) is refused for that cause, not
// for a file that could not be written, and the dialog stays open.
TEST_F(FailedStores, ADefinitionWithNoIdLeftAtItsOkSaysSo) {
  UsersData();
  // Ids 2 to 1 << 30 beside Letterhead's 1: one bit left.
  std::u16string section;
  for (int j = 1; j < 31; ++j) {
    const std::string line = std::to_string(1u << j) + "=Form" + std::to_string(j) + "!1!0!";
    section += std::u16string(line.begin(), line.end()) + u'\0';
  }
  section += u"1=Letterhead!1!0!";
  section += u'\0';
  ASSERT_TRUE(WritePrivateProfileSectionW(u"Defined Overlay", section.c_str(), kSettingsIni));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Retired Overlays", nullptr, nullptr, kSettingsIni));
  Flush();
  std::vector<platform::MessageBoxCall> boxes;
  bool open = false;
  platform::SetTemplateScript(kOverlayDefinitions, [&](HWND d) {
    Type(d, 1421, u"Invoice");
    Type(d, 1423, u"2");
    Click(d, 1412);  // takes the last bit
    ASSERT_TRUE(WritePrivateProfileStringW(u"Defined Overlay", u"2147483648", u"Theirs!3!0!", kSettingsIni));
    Flush();
    (void)platform::TakeMessageBoxCalls();
    Click(d, IDOK);
    open = IsWindow(d) && IsWindowVisible(d);
    boxes = platform::TakeMessageBoxCalls();
    if (open) Close(d);
  });
  platform::SetTemplateScript(kOverlays, [](HWND d) {
    Click(d, 1322);
    Click(d, IDOK);
  });
  Play(kJobOptionsPage, [](HWND page) { Click(page, 261); }, false);
  EXPECT_TRUE(open);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, DriverText(3809));
}

// A restore the list's OK stored is stored once: the sheet's OK after it
// does not store it again over what another sheet did meanwhile (the
// restored CONFIDENTIAL deleted there stays deleted).
TEST_F(FailedStores, ARestoreTheListStoredIsNotStoredAgainByTheSheet) {
  UsersData();
  std::vector<BYTE> out(kBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  ASSERT_TRUE(host.SelectPage(kJobOptionsPage));
  platform::SetTemplateScript(kWatermarkList, [](HWND d) {
    Click(d, 20);
    Click(d, IDOK);
  });
  Click(host.Page(kJobOptionsPage), 260);
  platform::ClearTemplateScripts();
  ASSERT_TRUE(Holds(SectionLines(u"Watermark", kSettingsIni), u"CONFIDENTIAL")) << "not restored";
  ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W0000880", nullptr, kSettingsIni));
  Flush();
  EXPECT_TRUE(host.Ok());
  EXPECT_FALSE(Holds(SectionLines(u"Watermark", kSettingsIni), u"CONFIDENTIAL")) << "restored a second time";
}

// With the supplied watermarks' file unreadable, a saved set that chooses
// no watermark asks nothing of it: a watermark added after it is stored,
// and the sheet's OK stores the settings; nothing is said.
TEST_F(FailedStores, ASavedSetWithoutAWatermarkNeedsNothingOfTheSuppliedFile) {
  UsersData();
  SuppliedUnreadable(Shipped(), true);
  (void)platform::TakeMessageBoxCalls();
  std::vector<BYTE> out(kBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  ASSERT_TRUE(platform::ChooseItem(GetDlgItem(host.Page(kSetupPage), 141), 2));  // Preset
  ASSERT_TRUE(host.SelectPage(kJobOptionsPage));
  bool ended = false;
  platform::SetTemplateScript(kWatermarkList, [&](HWND d) {
    platform::SetTemplateScript(kWatermarkEdit, [](HWND e) {
      SetDlgItemTextW(e, 1011, u"PLUS");
      Click(e, IDOK);
    });
    Click(d, 913);
    Click(d, IDOK);
    ended = !IsWindow(d);
  });
  Click(host.Page(kJobOptionsPage), 260);
  platform::ClearTemplateScripts();
  EXPECT_TRUE(ended) << "the list's OK was refused";
  EXPECT_TRUE(host.Ok());
  SuppliedUnreadable(Shipped(), false);
  EXPECT_TRUE(platform::TakeMessageBoxCalls().empty());
  EXPECT_TRUE(Holds(SectionLines(u"Watermark", kSettingsIni), u"PLUS"));
}

// A put-back that fails is said: the disk full from the second write on,
// the list's OK after its restore writes [Watermark], cannot write the
// record of imported watermarks and cannot put the section back. The
// dialog stays open and says that the settings file keeps the store; the
// section, which every reader takes first, holds it whole, and the list
// shows it so.
TEST_F(FailedStores, AFailedPutBackIsSaid) {
  UsersData();
  (void)platform::TakeMessageBoxCalls();
  std::vector<std::u16string> listed;
  platform::SetTemplateScript(kWatermarkList, [&](HWND d) {
    NewWatermark(true, Shipped())(d, Fault::kFirstWrite);
    (void)platform::TakeMessageBoxCalls();
    platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, 1, -1);
    Click(d, IDOK);
    platform::ClearFaults();
    EXPECT_TRUE(IsWindow(d) && IsWindowVisible(d));
    const auto boxes = platform::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, platform::FormatW(DriverText(3816).c_str(), kSettingsIni));
    Click(d, IDCANCEL);
  });
  Play(kJobOptionsPage, [](HWND page) { Click(page, 260); }, false);
  const auto lines = SectionLines(u"Watermark", kSettingsIni);
  EXPECT_TRUE(Holds(lines, u"CONFIDENTIAL") && Holds(lines, u"NEW ONE"));
}

// The device sheet's OK stores the options and a restore the saved-set
// list asked for, all of it or none: the options' INI write failing after
// the watermarks were stored takes the watermarks back, and every file is
// as it was. A put-back of the printer's data that fails too is said. The
// options' INI section holds the two option words, nothing else.
TEST_F(FailedStores, TheDeviceSheetsOkStoresAllOfItOrNone) {
  UsersData();
  HMODULE ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
  ASSERT_NE(ui, nullptr);
  auto entry = reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDevicePropertySheets")));
  ASSERT_NE(entry, nullptr);
  DEVICEPROPERTYHEADER header{sizeof(DEVICEPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(kPrinter)};
  {
    platform::PropertySheetHost first(entry);  // stores the options the printer lacks
    ASSERT_TRUE(first.Open(reinterpret_cast<LPARAM>(&header)));
    EXPECT_TRUE(first.Cancel());
  }
  const struct {
    const char* what;
    std::function<void()> fault;
    std::u16string says;
  } cases[] = {
      // The watermarks' section and record, then the options' section.
      {"the options' INI write failing",
       [] { platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, 2, 1); }, DriverText(3806)},
      {"the options' INI write and the printer data's put-back failing",
       [] {
         platform::InjectFault("WritePrivateProfileSectionW", ERROR_DISK_FULL, 2, 1);
         platform::InjectFault("SetPrinterDataW", ERROR_DISK_FULL, 4, -1);
       },
       DriverText(3817)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Files();
    (void)platform::TakeMessageBoxCalls();
    platform::PropertySheetHost host(entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&header)));
    HWND page = host.Page(0);
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 1));
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 0));  // the defaults: the watermarks restored
    Click(page, 415);
    (void)platform::TakeMessageBoxCalls();
    c.fault();
    EXPECT_FALSE(host.Ok());
    platform::ClearFaults();
    EXPECT_TRUE(host.IsOpen());
    const auto boxes = platform::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.says);
    EXPECT_TRUE(host.Cancel());
    if (&c == &cases[0]) {
      EXPECT_EQ(Differences(before, Files()), "");
    }
  }
  platform::PropertySheetHost host(entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&header)));
  Click(host.Page(0), 415);
  EXPECT_TRUE(host.Ok());
  std::vector<std::u16string> keys;
  for (const auto& line : SectionLines((std::u16string(kPrinter) + u", Device Option").c_str(), kSettingsIni))
    keys.push_back(line.substr(0, line.find(u'=')));
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"DeviceOption", u"SourceOption"}));
  FreeLibrary(ui);
}

// Each cause has its own text, which says it: the tests compare the boxes
// with these texts, so a text that said another cause would pass them.
TEST_F(FailedStores, EachCauseHasATextThatSaysIt) {
  const struct {
    UINT id;
    const char* says;
    bool namesFile;
  } texts[] = {
      {3806, "settings file could not be written", false},
      {3807, "could not be opened or made", true},
      {3808, "no number is left for a new user paper", false},
      {3809, "every overlay number is in use", false},
      {3810, "supplied watermarks", true},
      {3811, "settings file could not be read", false},
      {3812, "could not be opened for writing", false},
      {3813, "could not be locked", true},
      {3814, "saved settings", true},
      {3815, "printer's data", false},
      {3816, "could not be taken back", true},
      {3817, "could not be taken back: the printer's data", false},
  };
  std::vector<std::u16string> seen;
  for (const auto& t : texts) {
    SCOPED_TRACE(t.id);
    const std::u16string text = DriverText(t.id);
    EXPECT_NE(platform::Utf16ToUtf8(text).find(t.says), std::string::npos) << platform::Utf16ToUtf8(text);
    EXPECT_EQ(text.find(u"%s") != std::u16string::npos, t.namesFile);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0);
    seen.push_back(text);
  }
}

}  // namespace
