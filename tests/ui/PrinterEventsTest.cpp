// Printer and driver events through the spooler stand-in: printers set up
// when they are added, the calibration loader service for shared printers,
// upgrades, driver removal and the installer's option file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr const char16_t* kA3Printer = u"Sample A3 Printer";
constexpr const char16_t* kMonoPrinter = u"Sample Mono Printer";
constexpr const char16_t* kA3Model = u"ZEV STRATAFAX C3620";
constexpr const char16_t* kMonoModel = u"ZEV STRATAFAX M2605";
constexpr const char16_t* kServiceKey = u"SYSTEM\\CurrentControlSet\\Services\\KTRVLDCS";
constexpr const char16_t* kDcsKey = u"Software\\Pelmark\\ZEV KTRV DCS Loader";
constexpr const char16_t* kDriversKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\";

struct Value {
  DWORD type = 0;
  std::vector<BYTE> data;
  bool operator==(const Value&) const = default;
};

class PrinterEvents : public ktrvtest::InstalledDriverTest {
 protected:
  void TearDown() override {
    if (m_ui) FreeLibrary(m_ui);
    InstalledDriverTest::TearDown();
  }

  template <class Fn>
  Fn Export(const char* name) {
    if (!m_ui) m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    EXPECT_NE(m_ui, nullptr);
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_ui, name)));
  }
  BOOL PrinterEvent(const char16_t* printer, int event) {
    std::u16string name = printer;
    return Export<PFN_DrvPrinterEvent>("DrvPrinterEvent")(name.data(), event, 0, 0);
  }

  static HANDLE Open(const char16_t* printer) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(printer, &h, &defaults));
    return h;
  }
  // Every printer data value of the printer.
  static std::map<std::u16string, Value> PrinterData(const char16_t* printer) {
    std::map<std::u16string, Value> out;
    HKEY key = nullptr;
    const std::u16string path =
        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + std::u16string(printer) + u"\\PrinterDriverData";
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
      WCHAR name[256];
      DWORD chars = 256, type = 0, bytes = 4096;
      std::vector<BYTE> data(bytes);
      if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS) break;
      data.resize(bytes);
      out[std::u16string(name, chars)] = {type, data};
    }
    RegCloseKey(key);
    return out;
  }
  static std::u16string Text(const Value& v) {
    std::u16string t(v.data.size() / 2, u'\0');
    std::memcpy(t.data(), v.data.data(), t.size() * 2);
    return t.substr(0, t.find(u'\0'));
  }
  static DWORD Number(const Value& v) {
    DWORD n = 0;
    if (v.data.size() == sizeof n) std::memcpy(&n, v.data.data(), sizeof n);
    return n;
  }
  static bool KeyExists(const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  static std::u16string RegText(const char16_t* path, const char16_t* name) {
    WCHAR buf[512] = {};
    DWORD type = 0, bytes = sizeof buf - 2;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &bytes);
    RegCloseKey(key);
    return buf;
  }
  static DWORD RegNumber(const char16_t* path, const char16_t* name) {
    DWORD v = 0, type = 0, bytes = sizeof v;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0xDEAD;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &bytes) != ERROR_SUCCESS) v = 0xDEAD;
    RegCloseKey(key);
    return v;
  }
  static std::vector<std::u16string> RegValueNames(const char16_t* path) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[256];
      DWORD chars = 256;
      if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, chars);
    }
    RegCloseKey(key);
    return names;
  }
  static void SetAttributes(const char16_t* printer, DWORD attributes) {
    HANDLE h = Open(printer);
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
    auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    p2->Attributes = attributes;
    ASSERT_TRUE(SetPrinterW(h, 2, buf.data(), 0));
    ClosePrinter(h);
  }
  static void DeletePrinterNamed(const char16_t* printer) {
    HANDLE h = Open(printer);
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
  }
  static BOOL DeleteDriver(const char16_t* driver) {
    std::u16string d = driver;
    return DeletePrinterDriverW(nullptr, nullptr, d.data());
  }
  static bool ReAddDriver(const char16_t* driver) {
    // The driver's own record again: the spooler treats it as an upgrade.
    const std::u16string key = std::u16string(kDriversKey) + driver;
    std::u16string name = driver, env = u"Windows x64";
    std::u16string path = RegText(key.c_str(), u"Driver"), data = RegText(key.c_str(), u"Data File"),
                   config = RegText(key.c_str(), u"Configuration File");
    DRIVER_INFO_2W info{3, name.data(), env.data(), path.data(), data.data(), config.data()};
    return AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }

  HMODULE m_ui = nullptr;
};

// The printer data the set-up writes, per model.
TEST_F(PrinterEvents, AddingAPrinterSetsItUp) {
  struct Case {
    const char16_t* printer;
    DWORD freeMem;
    DWORD directRaster;
    bool vuzedIvori;
  } cases[] = {{kPrinter, 3696, 0, true}, {kA3Printer, 11408, 0, false}, {kMonoPrinter, 3316, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.printer));
    auto data = PrinterData(c.printer);
    EXPECT_EQ(Number(data[u"PrinterData"]), 1u);
    EXPECT_EQ(Number(data[u"FreeMem"]), c.freeMem);
    EXPECT_EQ(Number(data[u"DirectRaster"]), c.directRaster);
    EXPECT_EQ(Text(data[u"DefaultFont"]), u"Courier");
    EXPECT_EQ(Text(data[u"ColorModule2"]), u"KTRVCMSK.DLL");  // not in the index file: the default
    EXPECT_EQ(Text(data[u"ColorModule3"]), u"KTRVCMSU.DLL");
    EXPECT_EQ(Text(data[u"CompressModule2"]), u"KTRVSQMK.DLL");
    EXPECT_EQ(Text(data[u"CompressModule3"]), u"KTRVSQMU.DLL");
    EXPECT_EQ(data.count(u"VuzedIvori2"), c.vuzedIvori ? 1u : 0u);
    if (c.vuzedIvori) {
      EXPECT_EQ(Text(data[u"VuzedIvori2"]), u"KTRVCSCK.DLL");
      EXPECT_EQ(Text(data[u"VuzedIvori3"]), u"KTRVCSCU.DLL");
    }
  }
  // The model's default font substitutions reached the settings INI.
  EXPECT_EQ(GetPrivateProfileIntW(u"TrueType Substitutions QX", u"Arial", -2, kSettingsIni), 0u);
  // Nothing is shared: no loader service.
  EXPECT_FALSE(KeyExists(kServiceKey));
}

TEST_F(PrinterEvents, ASecondInitialisationChangesNothing) {
  HANDLE h = Open(kPrinter);
  std::u16string changed = u"OTHER.DLL";
  ASSERT_EQ(SetPrinterDataW(h, u"ColorModule3", REG_SZ, reinterpret_cast<LPBYTE>(changed.data()), 20), 0u);
  ClosePrinter(h);
  const auto before = PrinterData(kPrinter);
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE));
  EXPECT_EQ(PrinterData(kPrinter), before);
  EXPECT_EQ(Text(PrinterData(kPrinter)[u"ColorModule3"]), u"OTHER.DLL");

  // Without the marker the values are written again.
  h = Open(kPrinter);
  ASSERT_EQ(DeletePrinterDataW(h, u"PrinterData"), 0u);
  ASSERT_EQ(DeletePrinterDataW(h, u"CompressModule3"), 0u);
  ClosePrinter(h);
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE));
  auto after = PrinterData(kPrinter);
  EXPECT_EQ(Number(after[u"PrinterData"]), 1u);
  EXPECT_EQ(Text(after[u"CompressModule3"]), u"KTRVSQMU.DLL");
  EXPECT_EQ(Text(after[u"ColorModule3"]), u"KTRVCMSU.DLL");
}

TEST_F(PrinterEvents, AFailedWriteLeavesThePrinterToBeSetUpAgain) {
  HANDLE h = Open(kA3Printer);
  for (const char16_t* v : {u"PrinterData", u"FreeMem", u"CompressModule3"}) DeletePrinterDataW(h, v);
  ClosePrinter(h);
  platform::InjectFault("SetPrinterDataW", ERROR_ACCESS_DENIED, 2);
  EXPECT_TRUE(PrinterEvent(kA3Printer, PRINTER_EVENT_INITIALIZE));
  platform::ClearFaults();
  EXPECT_EQ(PrinterData(kA3Printer).count(u"PrinterData"), 0u);
  EXPECT_TRUE(PrinterEvent(kA3Printer, PRINTER_EVENT_INITIALIZE));
  auto data = PrinterData(kA3Printer);
  EXPECT_EQ(Number(data[u"PrinterData"]), 1u);
  EXPECT_EQ(Text(data[u"CompressModule3"]), u"KTRVSQMU.DLL");
}

TEST_F(PrinterEvents, SharingAPrinterInstallsTheLoaderService) {
  // Attributes that do not change raise no event.
  SetAttributes(kPrinter, PRINTER_ATTRIBUTE_LOCAL);
  EXPECT_FALSE(KeyExists(kServiceKey));

  SetAttributes(kPrinter, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
  ASSERT_TRUE(KeyExists(kServiceKey));
  EXPECT_EQ(RegText(kServiceKey, u"DisplayName"), u"KTRV Calibration Loader");
  // Quoted: the driver folder holds blanks on a real system.
  EXPECT_EQ(RegText(kServiceKey, u"ImagePath"), u"\"" + DriverFile(u"KTRVLDCS.EXE") + u"\"");
  EXPECT_EQ(RegNumber(kServiceKey, u"Type"), static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(RegNumber(kServiceKey, u"Start"), static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(RegNumber(kServiceKey, u"ErrorControl"), static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(RegNumber(kServiceKey, u"CurrentState"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(RegNumber(kServiceKey, u"StartCount"), 1u);
  EXPECT_EQ(RegValueNames(kDcsKey), std::vector<std::u16string>{kModel});
  EXPECT_EQ(RegNumber(kDcsKey, kModel), 1u);

  // A running service is left alone; a stopped one is set up and started again.
  SetAttributes(kA3Printer, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
  EXPECT_EQ(RegNumber(kServiceKey, u"StartCount"), 1u);
  EXPECT_EQ(RegValueNames(kDcsKey), (std::vector<std::u16string>{kModel, kA3Model}));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_ALL_ACCESS, &key), 0);
  const DWORD stopped = SERVICE_STOPPED;
  RegSetValueExW(key, u"CurrentState", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stopped), sizeof stopped);
  RegCloseKey(key);
  SetAttributes(kA3Printer, PRINTER_ATTRIBUTE_LOCAL);
  EXPECT_EQ(RegNumber(kServiceKey, u"StartCount"), 1u);  // no longer shared: nothing to do
  SetAttributes(kA3Printer, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
  EXPECT_EQ(RegNumber(kServiceKey, u"CurrentState"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(RegNumber(kServiceKey, u"StartCount"), 2u);
}

TEST_F(PrinterEvents, ASharedPrinterAddedGetsTheServiceAtOnce) {
  std::u16string name = u"Shared Colour", driver = kModel, port = u"FILE:", processor = u"WinPrint";
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  pi.pPrintProcessor = processor.data();
  pi.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED;
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  ASSERT_NE(added, nullptr);
  ClosePrinter(added);
  EXPECT_EQ(RegNumber(kServiceKey, u"CurrentState"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Number(PrinterData(u"Shared Colour")[u"PrinterData"]), 1u);
}

TEST_F(PrinterEvents, TheServiceGoesWithTheLastSharedDriver) {
  SetAttributes(kPrinter, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
  SetAttributes(kA3Printer, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
  ASSERT_TRUE(KeyExists(kServiceKey));

  // A driver in use cannot go.
  EXPECT_FALSE(DeleteDriver(kModel));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));

  DeletePrinterNamed(kPrinter);
  ASSERT_TRUE(DeleteDriver(kModel));
  EXPECT_TRUE(KeyExists(kServiceKey));  // the A3 printer is still shared
  EXPECT_EQ(RegValueNames(kDcsKey), std::vector<std::u16string>{kA3Model});

  // A driver that never installed the service changes nothing.
  DeletePrinterNamed(kMonoPrinter);
  ASSERT_TRUE(DeleteDriver(kMonoModel));
  EXPECT_TRUE(KeyExists(kServiceKey));

  DeletePrinterNamed(kA3Printer);
  ASSERT_TRUE(DeleteDriver(kA3Model));
  EXPECT_FALSE(KeyExists(kServiceKey));
  EXPECT_FALSE(KeyExists(kDcsKey));
}

TEST_F(PrinterEvents, UpgradeRebuildsTheModelDataAndKeepsThePrinterData) {
  const std::u16string cache = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRVC26D.cah";
  ASSERT_TRUE(WinFileExists(cache));
  const std::string good = ReadWinFile(cache);
  WriteWinFile(cache, "stale");
  const auto before = PrinterData(kPrinter);
  ASSERT_TRUE(ReAddDriver(kModel));
  EXPECT_EQ(ReadWinFile(cache), good);
  EXPECT_EQ(PrinterData(kPrinter), before);
  // The other printers' caches were left alone.
  EXPECT_TRUE(WinFileExists(u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRVC36D.cah"));

  auto upgrade = Export<PFN_DrvUpgradePrinter>("DrvUpgradePrinter");
  std::u16string printer = kPrinter, folder = DriverFile(u"");
  DRIVER_UPGRADE_INFO_1W info{printer.data(), folder.data()};
  EXPECT_FALSE(upgrade(2, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  std::u16string missing = u"No Such Printer";
  DRIVER_UPGRADE_INFO_1W bad{missing.data(), folder.data()};
  EXPECT_FALSE(upgrade(1, reinterpret_cast<LPBYTE>(&bad)));
  EXPECT_TRUE(upgrade(1, reinterpret_cast<LPBYTE>(&info)));
}

TEST_F(PrinterEvents, InstallerOptionsBecomeTheInstalledOptions) {
  struct Case {
    DWORD installed;
    DWORD deviceOption;
    DWORD sourceOption;
  } cases[] = {{0xE7, 0xB, 3}, {0x80, 0x2, 0}, {0x0F, 0, 4}, {0x03, 0, 2}, {0x0B, 0, 2}, {0x60, 0x9, 0}, {0x01, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed);
    WriteWinFile(u"C:\\Windows\\ZEVOPT.DAT",
                 "[Sample Colour Printer]\r\nInstalled=" + std::to_string(c.installed) + "\r\n");
    EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE));
    auto data = PrinterData(kPrinter);
    EXPECT_EQ(Number(data[u"DeviceOption"]), c.deviceOption);
    EXPECT_EQ(Number(data[u"SourceOption"]), c.sourceOption);
    const std::u16string section = std::u16string(kPrinter) + u", Device Option";
    EXPECT_EQ(GetPrivateProfileIntW(section.c_str(), u"DeviceOption", -1, kSettingsIni), c.deviceOption);
    EXPECT_EQ(GetPrivateProfileIntW(section.c_str(), u"SourceOption", -1, kSettingsIni), c.sourceOption);
  }
  // "Installed" 0 leaves the words as they are.
  WriteWinFile(u"C:\\Windows\\ZEVOPT.DAT", "[Sample Colour Printer]\r\nInstalled=0\r\n");
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE));
  EXPECT_EQ(Number(PrinterData(kPrinter)[u"SourceOption"]), 1u);
}

TEST_F(PrinterEvents, TheInstallersDuplexDefaultIsAppliedOnce) {
  WriteWinFile(u"C:\\Windows\\ZEVOPT.DAT", "[Sample Colour Printer]\r\nDrvInst_DuplexPrinting=2\r\n");
  auto duplex = [&] {
    HANDLE h = Open(kPrinter);
    DWORD needed = 0;
    GetPrinterW(h, 8, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(GetPrinterW(h, 8, buf.data(), needed, &needed));
    auto* dm = reinterpret_cast<PRINTER_INFO_8W*>(buf.data())->pDevMode;
    const short value = dm ? dm->dmDuplex : -1;
    ClosePrinter(h);
    return value;
  };
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE));
  EXPECT_EQ(duplex(), DMDUP_VERTICAL);

  // The administrator's later choice stands.
  HANDLE h = Open(kPrinter);
  DWORD needed = 0;
  GetPrinterW(h, 8, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterW(h, 8, buf.data(), needed, &needed));
  reinterpret_cast<PRINTER_INFO_8W*>(buf.data())->pDevMode->dmDuplex = DMDUP_SIMPLEX;
  ASSERT_TRUE(SetPrinterW(h, 8, buf.data(), 0));
  ClosePrinter(h);
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE));
  EXPECT_EQ(duplex(), DMDUP_SIMPLEX);
}

TEST_F(PrinterEvents, SettingsAndColourFilesBecomeReadableAndWritableByEveryone) {
  WriteSettingsIni("[Dummy]\r\nx=1\r\n");
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE));
  EXPECT_EQ(GetPrivateProfileIntW(u"Dummy", u"x", 0, kSettingsIni), 0u);  // the section is gone
  for (const std::u16string& file : {std::u16string(kSettingsIni), DriverFile(u"KTRVCOL.CCM")}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(file));
    auto entries = platform::FileAccessEntries(file);
    auto everyone = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.sid == "S-1-1-0"; });
    ASSERT_NE(everyone, entries.end());
    EXPECT_TRUE(everyone->allowed);
    EXPECT_EQ(everyone->mask, static_cast<ACCESS_MASK>(GENERIC_READ | GENERIC_WRITE));
    // The rest of the DACL is kept.
    EXPECT_EQ(entries.size(), 4u);
  }
}

TEST_F(PrinterEvents, CacheRefreshRunsAsTheSpoolerUpToXp) {
  HANDLE h = Open(kPrinter);
  ASSERT_EQ(DeletePrinterDataW(h, u"PrinterData"), 0u);
  ClosePrinter(h);
  // Later systems do nothing.
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_CACHE_REFRESH));
  EXPECT_EQ(PrinterData(kPrinter).count(u"PrinterData"), 0u);
  FreeLibrary(m_ui);
  m_ui = nullptr;
  platform::ShutdownProcess();
  platform::SetVersion(5, 1, 2600);
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_CACHE_REFRESH));
  EXPECT_EQ(Number(PrinterData(kPrinter)[u"PrinterData"]), 1u);
  EXPECT_FALSE(platform::ActingAsSpooler());

  // Without the spooler's router library the refresh fails.
  ASSERT_TRUE(DeleteFileW(u"C:\\Windows\\System32\\spoolss.dll"));
  EXPECT_FALSE(PrinterEvent(kPrinter, PRINTER_EVENT_CACHE_REFRESH));
  EXPECT_FALSE(platform::ActingAsSpooler());
}

TEST_F(PrinterEvents, Nt4GetsItsPrintProcessor) {
  const std::u16string processorFile = u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\KTRVPP2.dll";
  WriteWinFile(DriverFile(u"KTRVPP2.dll"), "processor v1");
  SHCreateDirectoryExW(nullptr, u"C:\\Windows\\System32\\spool\\prtprocs\\x64", nullptr);
  platform::ShutdownProcess();
  platform::SetVersion(4, 0, 1381);
  HANDLE h = Open(kPrinter);
  ASSERT_EQ(DeletePrinterDataW(h, u"PrinterData"), 0u);
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE));
  EXPECT_EQ(ReadWinFile(processorFile), "processor v1");
  DWORD needed = 0, count = 0;
  EnumPrintProcessorsW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> list(needed);
  ASSERT_TRUE(EnumPrintProcessorsW(nullptr, nullptr, 1, list.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTPROCESSOR_INFO_1W*>(list.data())[1].pName), u"KTRVPP2");
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> p2(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, p2.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(p2.data())->pPrintProcessor), u"KTRVPP2");

  // A newer file replaces the installed one at the next restart.
  struct timespec later[2] = {{0, UTIME_NOW}, {2000000000, 0}};
  WriteWinFile(DriverFile(u"KTRVPP2.dll"), "processor v2");
  ASSERT_EQ(utimensat(AT_FDCWD, platform::MapPath(DriverFile(u"KTRVPP2.dll")).c_str(), later, 0), 0);
  ASSERT_EQ(DeletePrinterDataW(h, u"PrinterData"), 0u);
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE));
  EXPECT_EQ(ReadWinFile(processorFile), "processor v1");
  EXPECT_EQ(ReadWinFile(u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\KTRVPP2.tmp"), "processor v2");
  WCHAR pending[512] = {};
  DWORD type = 0, bytes = sizeof pending - 4;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                          &key),
            0);
  ASSERT_EQ(RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(pending),
                             &bytes),
            0);
  RegCloseKey(key);
  EXPECT_EQ(std::u16string(pending), u"C:\\Windows\\System32\\spool\\prtprocs\\x64\\KTRVPP2.tmp");
  EXPECT_EQ(std::u16string(pending + std::u16string(pending).size() + 1), processorFile);
  ClosePrinter(h);
}

TEST_F(PrinterEvents, EveryJobMayPrint) {
  DEVQUERYPRINT_INFO info{sizeof info, 1, nullptr, nullptr, nullptr, 0, 0};
  EXPECT_TRUE(Export<PFN_DevQueryPrintEx>("DevQueryPrintEx")(&info));
  EXPECT_TRUE(PrinterEvent(kPrinter, PRINTER_EVENT_DELETE_CONNECTION));
  EXPECT_TRUE(PrinterEvent(u"No Such Printer", PRINTER_EVENT_INITIALIZE));
}

}  // namespace
