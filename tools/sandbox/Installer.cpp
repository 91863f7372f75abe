#include "Installer.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Control.h"
#include "platform/Win32.h"

namespace ktrvtools {

namespace fs = std::filesystem;

std::string BuildDirectory() { return KTRV_BUILD_DIR; }

namespace {

// ": <cause> (<name>)" of the spooler call that failed last; with a damaged
// registry hive, what is wrong with it.
std::string SpoolerCause() {
  const DWORD code = GetLastError();
  std::string cause = ": " + platform::ErrorText(code) + " (" + platform::ErrorName(code) + ")";
  if (code == ERROR_BADDB) cause += ": " + platform::RegistryHivePath() + " " + platform::RegistryHiveProblem();
  return cause;
}

std::u16string Profile(const std::u16string& ini, const char16_t* section, const char16_t* key) {
  WCHAR buf[2048];
  DWORD n = GetPrivateProfileStringW(section, key, u"", buf, 2048, ini.c_str());
  return std::u16string(buf, n);
}

// Values 1, 2, ... of a numbered list section.
std::vector<std::u16string> NumberedList(const std::u16string& ini, const char16_t* section) {
  std::vector<std::u16string> out;
  for (int i = 1;; ++i) {
    std::u16string v = Profile(ini, section, platform::FormatW(u"%d", i).c_str());
    if (v.empty()) break;
    out.push_back(v);
  }
  return out;
}

bool CopyInto(const std::string& fromDir, const std::u16string& winDir, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(fromDir, ec)) {
    error = "missing build folder " + fromDir;
    return false;
  }
  for (auto& entry : fs::directory_iterator(fromDir)) {
    if (!entry.is_regular_file()) continue;
    std::u16string target = winDir + u"\\" + platform::Utf8ToUtf16(entry.path().filename().string());
    std::string linux = platform::MapPath(target);
    fs::copy_file(entry.path(), linux, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot copy " + entry.path().string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// The folders, optionally the system-DLL stand-ins, the driver files and
// the drivers of this width.
bool InstallDrivers(const InstallOptions& options, bool systemFiles, std::string& error) {
  std::string systemStage = options.systemStage.empty() ? BuildDirectory() + "/system" : options.systemStage;
  std::string driverStage = options.driverStage.empty() ? BuildDirectory() + "/driver" : options.driverStage;
  std::error_code ec;
  fs::create_directories(options.sandboxRoot, ec);
  platform::SetSandboxRoot(options.sandboxRoot);

  std::u16string user = platform::UserName();
  // The machine-wide driver folder (settings INI, model-data caches) is made
  // by printer set-up, as it is when a printer is installed.
  for (std::u16string dir : {std::u16string(kDriverFolder), std::u16string(u"C:\\ProgramData\\Pelmark\\Drv\\KTRV"),
                             u"C:\\Users\\" + user + u"\\AppData\\Local\\Temp",
                             u"C:\\Users\\" + user + u"\\AppData\\Roaming", u"C:\\Users\\" + user + u"\\Documents"}) {
    int r = SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
    if (r != ERROR_SUCCESS && r != ERROR_ALREADY_EXISTS) {
      error = "cannot create " + platform::Utf16ToUtf8(dir);
      return false;
    }
  }
  if (systemFiles && !CopyInto(systemStage, u"C:\\Windows\\System32", error)) return false;
  if (!CopyInto(driverStage, kDriverFolder, error)) return false;
  std::u16string setup = std::u16string(kDriverFolder) + u"\\SETUP.INI";
  for (const auto& name : NumberedList(setup, u"Drivers")) {
    std::u16string driverPath = Profile(setup, name.c_str(), u"DriverPath");
    std::u16string configFile = Profile(setup, name.c_str(), u"ConfigFile");
    std::u16string dataFile = Profile(setup, name.c_str(), u"DataFile");
    std::u16string helpFile = Profile(setup, name.c_str(), u"HelpFile");
    std::u16string dataType = Profile(setup, name.c_str(), u"DefaultDataType");
    std::u16string dependent = Profile(setup, name.c_str(), u"DependentFiles");
    for (auto& c : dependent)
      if (c == u',') c = 0;
    dependent.push_back(0);
    dependent.push_back(0);
    std::u16string driverName = name, env = kDriverEnvironment;
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driverName.data();
    info.pEnvironment = env.data();
    info.pDriverPath = driverPath.data();
    info.pDataFile = dataFile.data();
    info.pConfigFile = configFile.data();
    info.pHelpFile = helpFile.data();
    info.pDependentFiles = dependent.data();
    info.pDefaultDataType = dataType.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) {
      error = "AddPrinterDriverW failed for " + platform::Utf16ToUtf8(name) + SpoolerCause();
      return false;
    }
  }
  return true;
}

}  // namespace

bool InstallDriverFiles(const InstallOptions& options, std::string& error) {
  return InstallDrivers(options, false, error);
}

bool InstallSampleDriver(const InstallOptions& options, std::string& error) {
  if (!InstallDrivers(options, true, error)) return false;
  std::u16string setup = std::u16string(kDriverFolder) + u"\\SETUP.INI";
  for (const auto& name : NumberedList(setup, u"Printers")) {
    std::u16string printerName = name;
    std::u16string driver = Profile(setup, name.c_str(), u"Driver");
    std::u16string port = Profile(setup, name.c_str(), u"Port");
    std::u16string processor = Profile(setup, name.c_str(), u"PrintProcessor");
    std::u16string dataType = u"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = printerName.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = dataType.data();
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!printer) {
      if (GetLastError() == ERROR_PRINTER_ALREADY_EXISTS) continue;
      error = "AddPrinterW failed for " + platform::Utf16ToUtf8(name) + SpoolerCause();
      return false;
    }
    ClosePrinter(printer);
  }
  // The spooler set each new printer up through the driver's printer event,
  // as it does in its own process; that process ends here, so the caller
  // starts without the driver's modules loaded.
  platform::ShutdownProcess();
  return true;
}

}  // namespace ktrvtools
