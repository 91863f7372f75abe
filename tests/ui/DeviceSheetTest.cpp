// The installed interface DLL's device property sheet: its page, Apply and
// Cancel read back from the printer's installed options, the loader service
// of a shared printer at every close (on NT 4 after the printer change, on
// the wait thread), the network reader's options read from the page (the
// reader the index file names, kept bound), and the PC-environment dialog
// opened from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "ListViewText.h"
#include "platform/ComPropSheet.h"
#include "platform/CommCtrl.h"
#include "platform/Control.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"
#include "platform/WinProfile.h"
#include "platform/WinString.h"
#include "platform/WinSync.h"

namespace {

constexpr const char16_t* kServiceKey = u"SYSTEM\\CurrentControlSet\\Services\\KTRVLDCS";

class DeviceSheet : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(m_ui, nullptr);
    m_entry = reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(m_ui, "DrvDevicePropertySheets")));
    ASSERT_NE(m_entry, nullptr);
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &m_printer, &access));
    m_header = DEVICEPROPERTYHEADER{sizeof(DEVICEPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(kPrinter)};
  }
  void TearDown() override {
    platform::SetVersion(10, 0, 19045);
    platform::SetDialogScript(nullptr);
    platform::SetDiskFreeBytes(-1);
    platform::SetMemoryFigures(-1, -1);
    ClosePrinter(m_printer);
    if (m_ui) FreeLibrary(m_ui);
    InstalledDriverTest::TearDown();
  }
  DWORD Data(const char16_t* name) {
    DWORD type = 0, v = 0xDEAD, needed = 0;
    GetPrinterDataW(m_printer, name, &type, reinterpret_cast<LPBYTE>(&v), sizeof v, &needed);
    return v;
  }
  void SetPrinter2(const char16_t* port, DWORD attributes) {
    DWORD needed = 0;
    GetPrinterW(m_printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(m_printer, 2, buf.data(), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    std::u16string p = port ? port : info->pPortName;
    info->pPortName = p.data();
    info->Attributes = attributes;
    ASSERT_TRUE(SetPrinterW(m_printer, 2, buf.data(), 0));
  }
  static DWORD RegNumber(const char16_t* key, const char16_t* name) {
    HKEY k = nullptr;
    DWORD v = 0, type = 0, bytes = sizeof v;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0xDEAD;
    RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &bytes);
    RegCloseKey(k);
    return v;
  }
  static void StopService() {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_ALL_ACCESS, &key), 0);
    const DWORD stopped = SERVICE_STOPPED;
    RegSetValueExW(key, u"CurrentState", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stopped), sizeof stopped);
    RegCloseKey(key);
  }

  HMODULE m_ui = nullptr;
  PFNPROPSHEETUI m_entry = nullptr;
  HANDLE m_printer = nullptr;
  DEVICEPROPERTYHEADER m_header{};
};

TEST_F(DeviceSheet, ApplyWritesTheInstalledOptionsAndCancelDoesNot) {
  {
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
    EXPECT_TRUE(host.Cancel());
  }
  const DWORD before = Data(u"DeviceOption");
  {
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
    ASSERT_EQ(host.PageCount(), 1);
    EXPECT_EQ(std::u16string(host.PageInfo(0)->pszTitle), u"Device Options");
    EXPECT_EQ(host.Header().IconID, 64082u);
    platform::Click(GetDlgItem(host.Page(0), 415));
    EXPECT_TRUE(host.Changed());
    EXPECT_TRUE(host.Cancel());
    EXPECT_EQ(host.Result(), CPSUI_CANCEL);
  }
  EXPECT_EQ(Data(u"DeviceOption"), before);

  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
  platform::Click(GetDlgItem(host.Page(0), 415));  // hard disk
  platform::Click(GetDlgItem(host.Page(0), 417));  // finisher
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(host.Result(), CPSUI_OK);
  EXPECT_EQ(Data(u"DeviceOption"), before ^ 0x3u);
  EXPECT_EQ(RegNumber((u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + std::u16string(kPrinter)).c_str(),
                      u"PublishAction"),
            static_cast<DWORD>(DSPRINT_UPDATE));
  // The sheet opens again with what was applied.
  platform::PropertySheetHost again(m_entry);
  ASSERT_TRUE(again.Open(reinterpret_cast<LPARAM>(&m_header)));
  EXPECT_EQ(IsDlgButtonChecked(again.Page(0), 415) == BST_CHECKED, (before ^ 0x3u) & 0x2u ? true : false);
  EXPECT_TRUE(again.Cancel());
}

// An OK whose installed options cannot be stored (the hive of the printer
// data or the settings file full, the settings file's lock not to be had)
// says why, as every settings dialog does, keeps the sheet open and stores
// none of them; its Cancel then ends the sheet cancelled.
TEST_F(DeviceSheet, AnOkThatCannotStoreTheOptionsSaysSoAndStaysOpen) {
  const std::u16string notStored = DriverText(3806), lockNotHad = LockNotHadText(),
                       printerData = DriverText(3815);
  const std::u16string section = std::u16string(kPrinter) + u", Device Option";
  const auto ini = [&] {
    WCHAR value[64] = {};
    GetPrivateProfileSectionW(section.c_str(), value, 64, kSettingsIni);
    return std::u16string(value, 64);
  };
  const struct {
    const char* what;
    const char* call;
    DWORD error;
    const std::u16string& says;
  } cases[] = {
      {"the hive full", "SetPrinterDataW", ERROR_DISK_FULL, printerData},
      {"the settings file full", "WritePrivateProfileSectionW", ERROR_DISK_FULL, notStored},
      {"no lock", "CreateMutexW", ERROR_ACCESS_DENIED, lockNotHad},
  };
  {
    platform::PropertySheetHost first(m_entry);  // stores the options the printer lacks
    ASSERT_TRUE(first.Open(reinterpret_cast<LPARAM>(&m_header)));
    EXPECT_TRUE(first.Cancel());
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DWORD device = Data(u"DeviceOption"), source = Data(u"SourceOption");
    const std::u16string options = ini();
    (void)platform::TakeMessageBoxCalls();
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
    platform::Click(GetDlgItem(host.Page(0), 415));  // hard disk
    platform::InjectFault(c.call, c.error, 0, -1);
    EXPECT_FALSE(host.Ok());
    platform::ClearFaults();
    const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.says);
    EXPECT_TRUE(host.IsOpen());
    EXPECT_TRUE(host.Cancel());
    EXPECT_EQ(host.Result(), CPSUI_CANCEL);
    EXPECT_EQ(Data(u"DeviceOption"), device);
    EXPECT_EQ(Data(u"SourceOption"), source);
    EXPECT_TRUE(ini() == options) << "the INI's options changed";
  }
}

TEST_F(DeviceSheet, WithoutPermissionNothingCanBeChanged) {
  m_header.Flags = DPS_NOPERMISSION;
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
  for (int id : {412, 414, 415, 417, 432, 440})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(host.Page(0), id))) << id;
  EXPECT_TRUE(host.Cancel());
  // A missing header is refused.
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.Reason = PROPSHEETUI_REASON_INIT;
  EXPECT_EQ(m_entry(&info, 0), -1);
  EXPECT_EQ(m_entry(nullptr, 0), -1);
}

TEST_F(DeviceSheet, ASharedPrinterHasTheLoaderServiceAfterEveryClose) {
  SetPrinter2(nullptr, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
  ASSERT_EQ(RegNumber(kServiceKey, u"CurrentState"), static_cast<DWORD>(SERVICE_RUNNING));
  const DWORD starts = RegNumber(kServiceKey, u"StartCount");
  StopService();
  {
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
    EXPECT_TRUE(host.Cancel());  // not applied: still done
  }
  EXPECT_EQ(RegNumber(kServiceKey, u"CurrentState"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(RegNumber(kServiceKey, u"StartCount"), starts + 1);

  // NT 4: on the wait thread, once the spooler has seen the printer change
  // (or a second later); the sheet returns when the thread is done, so the
  // module can be unloaded at once.
  StopService();
  platform::SetVersion(4, 0, 1381);
  {
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
    EXPECT_TRUE(host.Cancel());
  }
  PRINTER_INFO_7W publish{nullptr, DSPRINT_UPDATE};
  ASSERT_TRUE(SetPrinterW(m_printer, 7, reinterpret_cast<LPBYTE>(&publish), 0));
  for (int i = 0; i < 500 && RegNumber(kServiceKey, u"StartCount") != starts + 2; ++i) Sleep(10);
  EXPECT_EQ(RegNumber(kServiceKey, u"StartCount"), starts + 2);
  EXPECT_EQ(RegNumber(kServiceKey, u"CurrentState"), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(DeviceSheet, TheNetworkReadersOptionsAreReadFromThePage) {
  SetPrinter2(u"IP_10.0.0.7", PRINTER_ATTRIBUTE_LOCAL);
  WriteWinFile(u"C:\\Windows\\OPTREADER.INI",
               "[Sample Colour Printer]\r\nInstalled=255\r\nTray 2=Standard feeder,500 sheets\r\nZEVUser=x\r\n"
               "Memory=512 MB\r\nEmpty=\r\nAfter=never shown\r\n");
  {
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
    HWND page = host.Page(0);
    EXPECT_NE(GetModuleHandleW(u"QXNETEXT.DLL"), nullptr);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, 432)));
    platform::Click(GetDlgItem(page, 432));
    HWND list = GetDlgItem(page, 431);
    ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(ktrvtest::ListItemText(list, 0, 0), u"Tray 2");
    EXPECT_EQ(ktrvtest::ListItemText(list, 0, 1), u"Standard feeder");
    EXPECT_EQ(ktrvtest::ListItemText(list, 1, 0), u"");
    EXPECT_EQ(ktrvtest::ListItemText(list, 1, 1), u"500 sheets");
    EXPECT_EQ(ktrvtest::ListItemText(list, 2, 0), u"Memory");
    // 0xFF: five trays and the tray option, duplex unit, finisher, hard disk.
    EXPECT_EQ(GetDlgItemInt(page, 412, nullptr, FALSE), 5u);
    SetFocus(GetDlgItem(page, 412));
    EXPECT_EQ(ImmGetContext(GetDlgItem(page, 412)), nullptr);  // the tray count takes no input method
    for (int id : {2750, 414, 415, 417}) EXPECT_EQ(IsDlgButtonChecked(page, id), static_cast<UINT>(BST_CHECKED)) << id;
    ASSERT_TRUE(host.Ok());
  }
  EXPECT_EQ(Data(u"DeviceOption") & 0xBu, 0xBu);
  EXPECT_EQ(Data(u"SourceOption"), 0x104u);
}

// The reader the index file names is taken from the system folder as
// named, a subfolder included, and stays bound for the process once the
// sheet is closed; every activation binds it again.
TEST_F(DeviceSheet, TheIndexFilesNetworkReaderIsBoundForTheProcess) {
  SetPrinter2(u"IP_10.0.0.7", PRINTER_ATTRIBUTE_LOCAL);
  WriteWinFile(u"C:\\Windows\\OPTREADER.INI", "[Sample Colour Printer]\r\nInstalled=1\r\n");
  WCHAR system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::u16string folder = std::u16string(system) + u"\\Readers";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((std::u16string(system) + u"\\QXNETEXT.DLL").c_str(), (folder + u"\\NETREAD.DLL").c_str(),
                        TRUE));
  ASSERT_TRUE(WritePrivateProfileStringW(u"General", u"NetworkExtensionFile", u"Readers\\NETREAD.DLL",
                                         DriverFile(u"KTRV.DAT").c_str()));
  for (int sheet = 0; sheet < 2; ++sheet) {
    SCOPED_TRACE(sheet);
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
    HWND page = host.Page(0);
    SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
    EXPECT_NE(GetModuleHandleW((folder + u"\\NETREAD.DLL").c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"QXNETEXT.DLL"), nullptr);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 432)));
    ASSERT_TRUE(host.Ok());
    EXPECT_NE(GetModuleHandleW((folder + u"\\NETREAD.DLL").c_str()), nullptr);
  }
}

// The PC-environment choices reach the printer when the sheet is applied,
// unless the dialog was cancelled.
TEST_F(DeviceSheet, PcEnvironmentChoicesAreAppliedWithTheSheet) {
  const auto run = [&](int button) {
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
    int shown = 0;
    platform::SetDialogScript([&](HWND dialog) {
      ++shown;
      platform::Click(GetDlgItem(dialog, 1722));
      platform::Click(GetDlgItem(dialog, 1723));
      platform::Click(GetDlgItem(dialog, button));
    });
    SendMessageW(host.Page(0), WM_COMMAND, MAKEWPARAM(440, BN_CLICKED), 0);
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(host.Ok());
  };
  run(IDCANCEL);
  const DWORD contents = Data(u"EnvDocContents"), warning = Data(u"EnvWarningDisplay");
  EXPECT_EQ(contents, 0u);
  run(IDOK);
  EXPECT_EQ(Data(u"EnvDocContents"), 1u);
  EXPECT_EQ(Data(u"EnvWarningDisplay"), warning ? 0u : 1u);
}

// The page's User Papers button (650) carries its text and help only: a
// click opens no dialog and changes no paper.
TEST_F(DeviceSheet, TheUserPapersButtonOpensNothing) {
  const auto entry = [&] {
    WCHAR value[512] = {};
    GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", value, 512, kSettingsIni);
    return std::u16string(value);
  };
  const std::u16string before = entry();
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&m_header)));
  int shown = 0;
  platform::SetTemplateScript(2000, [&](HWND dialog) {
    ++shown;
    platform::Click(GetDlgItem(dialog, IDCANCEL));
  });
  HWND users = GetDlgItem(host.Page(0), 650);
  ASSERT_TRUE(IsWindowVisible(users) && IsWindowEnabled(users));
  platform::Click(users);
  platform::ClearTemplateScripts();
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(host.Cancel());
  EXPECT_EQ(entry(), before);
}

}  // namespace
