// Saved setting sets on the sample colour model: the INI section and list a
// first sheet creates, save / apply / delete / save again, the name dialog's
// refusals, a set without the paper group, the fifteenth save, and files
// that are missing, short, damaged or of another model.
#include "SavedSettingSets.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DeviceOptionsPage.h"
#include "DriverModule.h"
#include "FinishingDialog.h"
#include "IndexFile.h"
#include "ModelTable.h"
#include "PcEnvironmentDialog.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SettingsIni.h"
#include "SetupSheetSupport.h"
#include "platform/Control.h"
#include "platform/UiHost.h"
#include "platform/WinFile.h"
#include "platform/WinProfile.h"

namespace {

using setupsheet::Narrow;

class SavedSets : public setupsheet::SheetContextTest {
 protected:
  void SetUp() override {
    SheetContextTest::SetUp();
    m_version = DriverOsVersion;
    DriverOsVersion.dwMajorVersion = 10;
    m_setup = ShownPage(100, SetupDlgProc);
    ASSERT_TRUE(GetSettingSetSection(m_context, &m_section, &m_base));
  }
  void TearDown() override {
    DriverOsVersion = m_version;
    SheetContextTest::TearDown();
  }
  std::u16string Ini(const char16_t* key) {
    WCHAR value[256] = {};
    GetPrivateProfileStringW(m_section.c_str(), key, u"<none>", value, 256, SettingsIniPath);
    return value;
  }
  std::u16string SetFile(int n) {
    WCHAR folder[MAX_PATH] = {};
    GetUserDataFolder(folder);
    const std::string digits = std::to_string(n);
    return std::u16string(folder) + u"\\" + m_base + u".B" + std::u16string(digits.begin(), digits.end());
  }
  static long FileBytes(const std::u16string& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return -1;
    const DWORD size = GetFileSize(f, nullptr);
    CloseHandle(f);
    return static_cast<long>(size);
  }
  static std::vector<unsigned char> ReadAll(const std::u16string& path) {
    std::vector<unsigned char> bytes(8192);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD read = 0;
    if (f != INVALID_HANDLE_VALUE) ReadFile(f, bytes.data(), 8192, &read, nullptr), CloseHandle(f);
    bytes.resize(read);
    return bytes;
  }
  static void WriteAll(const std::u16string& path, const std::vector<unsigned char>& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }
  // Saves the current settings under `name` through the page's Save and
  // the name dialog.
  void Save(const char16_t* name, bool paperGroup) {
    platform::SetTemplateScript(kSettingSetNameTemplate, [name, paperGroup](HWND dialog) {
      platform::TypeText(GetDlgItem(dialog, 2111), name);
      if ((IsDlgButtonChecked(dialog, 2112) == BST_CHECKED) != paperGroup) platform::Click(GetDlgItem(dialog, 2112));
      platform::Click(GetDlgItem(dialog, IDOK));
    });
    platform::Click(GetDlgItem(m_setup, kSettingSetSave));
  }
  int Choose(int index) {
    SendDlgItemMessageW(m_setup, kSettingSetList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return ApplySavedSettingSet(m_setup, m_context);
  }
  // The text of warning 10305 (a set that could not be read whole).
  std::u16string NotReadText() {
    WCHAR text[256] = {};
    LoadResourceString(m_context->StringModule, 10305, text, 256);
    return text;
  }
  int ListCount() { return static_cast<int>(SendDlgItemMessageW(m_setup, kSettingSetList, CB_GETCOUNT, 0, 0)); }

  HWND m_setup = nullptr;
  std::u16string m_section, m_base;
  OSVERSIONINFOW m_version{};
};

TEST_F(SavedSets, SaveApplyDeleteAndSaveAgain) {
  EXPECT_EQ(Narrow(m_base), "KTRVC26D");
  EXPECT_NE(Narrow(m_section).find(", KTRVC26D, Driver Setting File"), std::string::npos) << Narrow(m_section);
  FillSettingSetList(m_setup, m_context);
  EXPECT_EQ(Narrow(Ini(u"numDefine")), "2");
  EXPECT_EQ(Narrow(Ini(u"Entry")), "1,2,");
  EXPECT_EQ(Narrow(Ini(u"FILE1")), "Default settings");
  EXPECT_EQ(Narrow(Ini(u"FILE2")), "Changed settings");
  EXPECT_EQ(ListCount(), 2);
  EXPECT_EQ(Private().SavedSettingCount(), 2);
  // Fresh defaults are the model's defaults.
  EXPECT_EQ(SettingsDifferFromPreset(m_context), 0);

  Edited().Public.dmCopies = 5;
  Private().UDTonerSave = 1;
  Private().UDmultipage = 2, Private().PagesPerSheet = 4, Private().NupColumns = 2, Private().NupRows = 2;
  EXPECT_EQ(SettingsDifferFromPreset(m_context), 1);
  Save(u"Draft", true);
  EXPECT_EQ(Narrow(Ini(u"FILE3")), "Draft");
  EXPECT_EQ(Narrow(Ini(u"Entry")), "1,2,3,");
  EXPECT_EQ(Narrow(Ini(u"numDefine")), "3");
  EXPECT_EQ(Narrow(GetSettingSetFilePath(m_context)), Narrow(SetFile(3)));
  EXPECT_EQ(FileBytes(SetFile(3)), kSettingSetFileBytes);
  EXPECT_EQ(FileBytes(SetFile(3) + u".tmp"), -1);
  EXPECT_EQ(Private().SavedSettingIndex, 2);
  EXPECT_EQ(Private().SavedSettingCount(), 3);
  EXPECT_EQ(ListCount(), 3);
  EXPECT_EQ(SettingsDifferFromPreset(m_context), 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(m_setup, kSettingSetDelete)));

  // The defaults, then the set again; the Setup page offers Delete for a
  // stored set alone.
  HWND list = GetDlgItem(m_setup, kSettingSetList);
  ASSERT_TRUE(platform::ChooseItem(list, 0));
  EXPECT_EQ(Edited().Public.dmCopies, 1);
  EXPECT_EQ(SettingsDifferFromPreset(m_context), 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(m_setup, kSettingSetDelete)));
  EXPECT_EQ(Choose(2), 1);
  EXPECT_EQ(Edited().Public.dmCopies, 5);
  EXPECT_EQ(Private().UDTonerSave, 1);
  EXPECT_EQ(Private().PagesPerSheet, 4);
  EXPECT_EQ(Narrow(Private().SavedSettingName), "Draft");
  EXPECT_EQ(SettingsDifferFromPreset(m_context), 0);
  // A sheet opened later reads the same set back from its file.
  ModelRecord* record = FindModelRecord(kModel);
  record->PresetDefaults.UDCopies = 77;
  EXPECT_EQ(ReadSettingSetFile(m_context, record), kSettingSetReadOk);
  EXPECT_EQ(record->PresetDefaults.UDCopies, 5);

  // Delete: the number leaves Entry, its key and file stay; entry 1 is
  // selected.
  platform::QueueMessageBoxAnswer(IDYES);
  SendDlgItemMessageW(m_setup, kSettingSetList, CB_SETCURSEL, 2, 0);
  DeleteSettingSet(m_setup, m_context);
  EXPECT_EQ(Narrow(Ini(u"FILE3")), "Draft");
  EXPECT_EQ(Narrow(Ini(u"Entry")), "1,2,");
  EXPECT_EQ(Narrow(Ini(u"numDefine")), "2");
  EXPECT_EQ(FileBytes(SetFile(3)), kSettingSetFileBytes);
  EXPECT_EQ(Private().SavedSettingIndex, 1);
  EXPECT_EQ(Private().SavedSettingCount(), 2);  // the DEVMODE's count follows the list
  EXPECT_EQ(ListCount(), 2);
  EXPECT_EQ(SettingSetNameExists(m_context, u"Draft"), 0);

  // The next set takes number 3 again, and its file.
  const std::vector<unsigned char> draft = ReadAll(SetFile(3));
  Save(u"Second", false);
  EXPECT_EQ(Narrow(Ini(u"FILE3")), "Second");
  EXPECT_EQ(Narrow(Ini(u"Entry")), "1,2,3,");
  EXPECT_EQ(FileBytes(SetFile(3)), kSettingSetFileBytes);
  EXPECT_NE(ReadAll(SetFile(3)), draft);
}

TEST_F(SavedSets, SetWithoutThePaperGroupKeepsThePaper) {
  FillSettingSetList(m_setup, m_context);
  Edited().Public.dmCopies = 3;
  Save(u"No paper", false);
  ASSERT_EQ(Private().SavedSettingIndex, 2);
  const int other = GetPaperIdAt(&m_context->PrinterInfoCopy, 2);
  Edited().Public.dmPaperSize = static_cast<short>(other);
  Edited().Public.dmCopies = 1;
  EXPECT_EQ(Choose(0), 1);
  EXPECT_EQ(Choose(2), 1);
  EXPECT_EQ(Edited().Public.dmCopies, 3);
  // Entry 0 put the default paper back; the set leaves the paper alone.
  EXPECT_EQ(Edited().Public.dmPaperSize, GetDefaultPaperId(&m_context->PrinterInfoCopy));
  Edited().Public.dmPaperSize = static_cast<short>(other);
  EXPECT_EQ(Choose(0), 1);
  Edited().Public.dmPaperSize = static_cast<short>(other);
  EXPECT_EQ(Choose(2), 1);
  EXPECT_EQ(Edited().Public.dmPaperSize, other);
  EXPECT_EQ(IsPresetTracked(m_context), 0);
}

// Chosen in the list, a set takes from its file what the file has: a
// missing or short file gives the model's defaults, a damaged one or one of
// another model the records before the damage and the model's own for the
// rest (never what an earlier set left in the preset copies). The choice
// stays; a file not read whole is said.
TEST_F(SavedSets, ASetAppliesWhatItsFileHolds) {
  FillSettingSetList(m_setup, m_context);
  const int paper = GetPaperIdAt(&m_context->PrinterInfoCopy, 2);
  Edited().Public.dmPaperSize = static_cast<short>(paper);
  Edited().Public.dmCopies = 4;
  Save(u"Good", true);
  const std::vector<unsigned char> good = ReadAll(SetFile(3));
  ASSERT_EQ(good.size(), static_cast<std::size_t>(kSettingSetFileBytes));
  ModelRecord* record = FindModelRecord(kModel);
  const int savedOrder = record->PresetInfo.PaperOrder;
  ASSERT_NE(savedOrder, record->Info.PaperOrder);
  ASSERT_NE(record->Defaults.UDCopies, 4);
  HWND list = GetDlgItem(m_setup, kSettingSetList);

  struct Case {
    const char* name;
    std::function<void(std::vector<unsigned char>&)> damage;  // null: no file
    bool info, defaults;  // taken from the file (both: read whole, nothing said)
  } cases[] = {
      {"whole", [](std::vector<unsigned char>&) {}, true, true},
      {"longer", [](std::vector<unsigned char>& b) { b.push_back(0); }, true, true},
      {"another record count", [](std::vector<unsigned char>& b) { b[0] = 3; }, true, true},
      {"short", [](std::vector<unsigned char>& b) { b.resize(4000); }, false, false},
      {"missing", nullptr, false, false},
      {"second record's type", [](std::vector<unsigned char>& b) { b[2118] = 1; }, true, false},
      {"first record's length", [](std::vector<unsigned char>& b) { b[4] = 0; }, false, false},
      {"another model", [](std::vector<unsigned char>& b) { b[6 + 2 + 2 * 14] = 'X'; }, false, false},
      {"another model's defaults", [](std::vector<unsigned char>& b) { b[2122 + 2 * 14] = 'X'; }, true, false},
      {"unterminated name", [](std::vector<unsigned char>& b) {
         for (int i = 0; i < 128; ++i) b[2122 + 2 * i] = 'Z', b[2123 + 2 * i] = 0;
       }, true, false},
  };
  const std::u16string notRead = NotReadText();
  ASSERT_FALSE(notRead.empty());
  (void)platform::TakeMessageBoxCalls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.damage) {
      std::vector<unsigned char> bytes = good;
      c.damage(bytes);
      WriteAll(SetFile(3), bytes);
    } else {
      DeleteFileW(SetFile(3).c_str());
    }
    ASSERT_TRUE(platform::ChooseItem(list, 0));
    record->PresetDefaults.UDCopies = 77;  // what an earlier set left
    ASSERT_TRUE(platform::ChooseItem(list, 2));
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Private().SavedSettingIndex, 2);
    EXPECT_EQ(record->PresetInfo.PaperOrder, c.info ? savedOrder : record->Info.PaperOrder);
    EXPECT_EQ(record->PresetDefaults.UDCopies, c.defaults ? 4 : record->Defaults.UDCopies);
    EXPECT_EQ(Edited().Public.dmCopies, c.defaults ? 4 : record->Defaults.UDCopies);
    EXPECT_EQ(Edited().Public.dmPaperSize, c.info ? paper : GetDefaultPaperId(&m_context->PrinterInfoCopy));
    const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
    if (c.info && c.defaults) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, notRead);
      EXPECT_EQ(Narrow(boxes[0].caption), "Printer driver");
      EXPECT_EQ(boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONWARNING));  // the icon bits
    }
  }
  // No name: nothing to read.
  Private().SavedSettingName[0] = 0;
  EXPECT_EQ(ReadSettingSetFile(m_context, record), kSettingSetNotRead);
}

TEST_F(SavedSets, AFailedWriteKeepsTheOldFile) {
  FillSettingSetList(m_setup, m_context);
  Save(u"Kept", true);
  const std::vector<unsigned char> old = ReadAll(SetFile(3));
  ASSERT_EQ(old.size(), static_cast<std::size_t>(kSettingSetFileBytes));
  // The temporary file cannot be made: a folder stands in its place.
  ASSERT_TRUE(CreateDirectoryW((SetFile(3) + u".tmp").c_str(), nullptr));
  ModelRecord* record = FindModelRecord(kModel);
  Edited().Public.dmCopies = 9;
  CaptureSettingSet(m_context, record);
  EXPECT_FALSE(WriteSettingSetFile(m_context, record));
  EXPECT_EQ(ReadAll(SetFile(3)), old);
}

// A set whose file cannot be stored (a folder stands where its temporary
// file goes) is not listed: Save says so, naming that file, and the list,
// the settings INI and the DEVMODE's choice stay as they were.
TEST_F(SavedSets, ASetWhoseFileCannotBeStoredIsNotListed) {
  FillSettingSetList(m_setup, m_context);
  WCHAR format[256] = {};
  ASSERT_GT(LoadResourceString(m_context->StringModule, 3814, format, 256), 0);
  const std::u16string text = platform::FormatW(format, SetFile(3).c_str());
  const std::string ini = ReadWinFile(SettingsIniPath);
  const std::vector<unsigned char> before = Bytes();
  ASSERT_TRUE(CreateDirectoryW((SetFile(3) + u".tmp").c_str(), nullptr));
  (void)platform::TakeMessageBoxCalls();
  Save(u"Lost", true);
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(ReadWinFile(SettingsIniPath), ini);
  EXPECT_EQ(ListCount(), 2);
  EXPECT_EQ(Bytes(), before);
}

// The nth platform call from arming kills the process as it starts.
long g_killAt = 0, g_calls = 0;
void KillAtNthCall(std::string_view) {
  if (++g_calls == g_killAt) ::raise(SIGKILL);
}

// A sheet killed while it saves a set (a forked sheet that kills itself as
// the nth platform call of the save starts, for each call in turn): no set
// is ever listed without its whole file, and the next save removes a
// temporary file the killed one left.
TEST_F(SavedSets, ASaveKilledPartWayNeverListsASetWithoutItsFile) {
  FillSettingSetList(m_setup, m_context);
  const std::string ini = ReadWinFile(SettingsIniPath);  // the two built-in entries
  bool leftTemporary = false;
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    ASSERT_LT(k, 1000) << "the save never ran to its end";
    KTRV_WRITE_INI(SettingsIniPath, ini);
    for (int n = 3; n <= 4; ++n) DeleteFileW(SetFile(n).c_str()), DeleteFileW((SetFile(n) + u".tmp").c_str());
    Save(u"First", true);  // number 3 again: set 4 is the one to be cut short
    ASSERT_EQ(Narrow(Ini(u"Entry")), "1,2,3,");
    const pid_t child = ::fork();
    if (child == 0) {
      platform::SetTemplateScript(kSettingSetNameTemplate, [](HWND dialog) {
        platform::TypeText(GetDlgItem(dialog, 2111), u"Killed");
        platform::Click(GetDlgItem(dialog, IDOK));
      });
      g_killAt = k;
      platform::SetFaultPointObserver(&KillAtNthCall);
      platform::Click(GetDlgItem(m_setup, kSettingSetSave));
      ::_exit(Narrow(Ini(u"FILE4")) == "Killed" ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    const std::string entry = Narrow(Ini(u"Entry"));
    if (entry.find("4,") != std::string::npos) {
      EXPECT_EQ(FileBytes(SetFile(4)), kSettingSetFileBytes) << entry;
    }
    if (!killed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save that ran to its end stored nothing";
      break;
    }
    if (FileBytes(SetFile(4) + u".tmp") < 0) continue;
    // A save of another number after the killed one.
    leftTemporary = true;
    platform::QueueMessageBoxAnswer(IDYES);
    SendDlgItemMessageW(m_setup, kSettingSetList, CB_SETCURSEL, 2, 0);
    DeleteSettingSet(m_setup, m_context);
    Save(u"Next", true);
    EXPECT_EQ(Narrow(Ini(u"FILE3")), "Next");
    EXPECT_EQ(FileBytes(SetFile(4) + u".tmp"), -1) << "the killed save's temporary file stayed";
  }
  EXPECT_TRUE(leftTemporary) << "no save was cut short inside its file";
}

TEST_F(SavedSets, OlderSystemsKeepSetsInTheProfile) {
  DriverOsVersion.dwMajorVersion = 5;
  FillSettingSetList(m_setup, m_context);
  Save(u"Old", true);
  WCHAR profile[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile);
  // The index file names the data folder.
  WCHAR data[MAX_PATH] = {};
  ASSERT_GT(GetComponentFileName(kCompDataFolder, kModel, data, MAX_PATH), 0u);
  const std::u16string path = std::u16string(profile) + u"\\" + data + u"\\" + m_base + u".B3";
  EXPECT_EQ(Narrow(GetSettingSetFilePath(m_context)), Narrow(path));
  EXPECT_EQ(FileBytes(path), kSettingSetFileBytes);
}

// The list's section is the user's: named by the profile folder's path
// below the profiles folder (nothing for a profile elsewhere); by the user
// name without an access token; by the model alone when the user has no
// name either. The Setup page makes it when it is shown.
TEST_F(SavedSets, TheSectionIsNamedByTheUsersProfileOrName) {
  struct Case {
    const char16_t* profile;  // empty: the default C:\Users\<user>
    bool token, name;
    const char* section;
  } cases[] = {
      {u"", true, true, "jdoe, KTRVC26D, Driver Setting File"},
      {u"C:\\Users\\CORP\\jdoe", true, true, "CORP\\jdoe, KTRVC26D, Driver Setting File"},
      {u"c:\\users\\Jdoe.CORP", true, true, "Jdoe.CORP, KTRVC26D, Driver Setting File"},
      {u"D:\\Home\\john", true, true, ", KTRVC26D, Driver Setting File"},
      {u"C:\\Users\\CORP\\jdoe", false, true, "jdoe, KTRVC26D, Driver Setting File"},
      {u"C:\\Users\\CORP\\jdoe", false, false, "KTRVC26D, Driver Setting File"},
  };
  platform::SetUserName(u"jdoe");
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.profile) + (c.token ? " token" : " no token") + (c.name ? " name" : " no name"));
    platform::SetUserProfileFolder(c.profile);
    if (!c.token) platform::InjectFault("OpenProcessToken", ERROR_ACCESS_DENIED, 0, -1);
    if (!c.name) platform::InjectFault("GetUserNameW", ERROR_NOT_ENOUGH_MEMORY, 0, -1);
    std::u16string section;
    EXPECT_TRUE(GetSettingSetSection(m_context, &section, nullptr));
    ShownPage(100, SetupDlgProc);
    platform::ClearFaults();
    EXPECT_EQ(Narrow(section), c.section);
    const std::u16string wanted(c.section, c.section + std::strlen(c.section));
    WCHAR count[8] = {};
    GetPrivateProfileStringW(wanted.c_str(), u"numDefine", u"", count, 8, SettingsIniPath);
    EXPECT_EQ(Narrow(count), "2");
  }
  platform::SetUserProfileFolder(u"");
  platform::SetUserName(u"User");
}

// Before major version 6 the sets live in the profile's data folder, and
// without an access token in the system folder.
TEST_F(SavedSets, OlderSystemsWithoutATokenKeepSetsInTheSystemFolder) {
  DriverOsVersion.dwMajorVersion = 5;
  FillSettingSetList(m_setup, m_context);
  platform::InjectFault("OpenProcessToken", ERROR_ACCESS_DENIED, 0, -1);
  Save(u"Old", true);
  const std::u16string path = GetSettingSetFilePath(m_context);
  platform::ClearFaults();
  EXPECT_EQ(Narrow(path), "C:\\Windows\\System32\\" + Narrow(m_base) + ".B3");
  EXPECT_EQ(FileBytes(path), kSettingSetFileBytes);
}

TEST_F(SavedSets, NameDialogAndTheFifteenthSave) {
  FillSettingSetList(m_setup, m_context);
  Save(u"Draft", true);
  (void)platform::TakeMessageBoxCalls();
  // An existing name, then an empty one, then Cancel.
  platform::SetTemplateScript(kSettingSetNameTemplate, [](HWND dialog) {
    platform::TypeText(GetDlgItem(dialog, 2111), u"Draft");
    platform::Click(GetDlgItem(dialog, IDOK));
    SetDlgItemTextW(dialog, 2111, u"");
    platform::Click(GetDlgItem(dialog, IDOK));
    platform::Click(GetDlgItem(dialog, IDCANCEL));
  });
  const std::vector<unsigned char> before = Bytes();
  SaveSettingSet(m_setup, m_context);
  const auto calls = platform::TakeMessageBoxCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(Narrow(calls[0].text), "Settings with this name already exist.");
  EXPECT_EQ(Narrow(calls[1].text), "Enter a name.");
  EXPECT_EQ(Narrow(calls[0].caption), "Error");  // no caption of its own
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Narrow(Ini(u"numDefine")), "3");
  // Sixteen entries (another sheet saved the rest): refused before the dialog.
  WritePrivateProfileStringW(m_section.c_str(), u"numDefine", u"16", SettingsIniPath);
  platform::SetTemplateScript(kSettingSetNameTemplate, [](HWND) { ADD_FAILURE() << "dialog shown"; });
  SaveSettingSet(m_setup, m_context);
  const auto refused = platform::TakeMessageBoxCalls();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(Narrow(refused[0].text), "No more settings can be saved. Delete saved settings first.");
}

// The Finishing and PC-environment dialogs show the list with the DEVMODE's
// entry chosen and take that entry's name, whatever name the DEVMODE held;
// the Device Options and Setup pages take it too when they are shown.
TEST_F(SavedSets, FinishingAndPcEnvironmentNameTheEntryTheyShow) {
  FillSettingSetList(m_setup, m_context);
  Save(u"Draft", true);  // entry 2
  const struct {
    const char* name;
    WORD templateId;
    DLGPROC proc;
  } dialogs[] = {{"finishing", kFinishingTemplate, FinishingDlgProc}, {"PC environment", 1700, PcEnvironmentDlgProc}};
  const struct {
    int16_t index;
    const char* name;  // the DEVMODE's name after OK
  } cases[] = {{2, "Draft"}, {1, "Changed settings"}, {9, "Default settings"}};  // 9: no such entry, the first
  for (const auto& d : dialogs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(d.name) + " " + c.name);
      Private().SavedSettingIndex = c.index;
      std::memcpy(Private().SavedSettingName, u"Stale", sizeof u"Stale");
      platform::SetTemplateScript(d.templateId, [](HWND dialog) { platform::Click(GetDlgItem(dialog, IDOK)); });
      EXPECT_EQ(ResourceDialogBoxParam(m_context->DialogModule, d.templateId, m_parent, d.proc,
                                       reinterpret_cast<LPARAM>(m_context)),
                IDOK);
      EXPECT_EQ(Narrow(Private().SavedSettingName), c.name);
      EXPECT_EQ(Private().SavedSettingCount(), 3);
    }
  }
  // The Device Options page, refreshed at each activation, shows the entry
  // and takes its name, as the Setup page does.
  HWND device = Page(400, DeviceOptionDlgProc);
  for (HWND page : {device, m_setup}) {
    Private().SavedSettingIndex = 2;
    std::memcpy(Private().SavedSettingName, u"Stale", sizeof u"Stale");
    Private().SetSavedSettingCount(0);
    SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
    EXPECT_EQ(SendDlgItemMessageW(page, kSettingSetList, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Narrow(Private().SavedSettingName), "Draft") << (page == device ? "device options" : "setup");
    EXPECT_EQ(Private().SavedSettingCount(), 3);
  }
  // Its Delete stays offered on a built-in entry (only the Setup page takes
  // it away there), and deletes nothing.
  Private().SavedSettingIndex = 0;
  SendMessageW(device, WM_CHILDACTIVATE, 0, 0);
  ASSERT_EQ(SendDlgItemMessageW(device, kSettingSetList, CB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(device, kSettingSetDelete)));
  platform::QueueMessageBoxAnswer(IDYES);
  SendMessageW(device, WM_COMMAND, MAKEWPARAM(kSettingSetDelete, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(device, kSettingSetDelete)));
  EXPECT_EQ(Narrow(Ini(u"Entry")), "1,2,3,");
}

}  // namespace
