#include "Installer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/Control.h"
#include "platform/Win32.h"

namespace ktrvtools {

namespace fs = std::filesystem;

std::string BuildDirectory() {
  // A copy of a build tree (bin/ beside driver/) installs the files of the copy.
  std::error_code ec;
  const fs::path root = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
  if (!ec && !root.empty() && fs::is_regular_file(root / "driver" / "SETUP.INI", ec)) return root.string();
  return KTRV_BUILD_DIR;
}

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

// The bytes of a file; false when it cannot be read.
bool ReadBytes(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Puts each file of the folder in place as a file in use is replaced on the
// platform: the new bytes go to a file of their own beside the old one,
// which is then renamed over it. A process that has the old file loaded (a
// job printing while the driver is installed again) keeps it whole; a file
// whose bytes are already there is left as it is.
bool CopyInto(const std::string& fromDir, const std::u16string& winDir, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(fromDir, ec)) {
    error = "missing build folder " + fromDir;
    return false;
  }
  for (auto& entry : fs::directory_iterator(fromDir)) {
    if (!entry.is_regular_file()) continue;
    std::u16string target = winDir + u"\\" + platform::Utf8ToUtf16(entry.path().filename().string());
    const fs::path linux = platform::MapPath(target);
    std::string bytes, there;
    if (!ReadBytes(entry.path(), bytes)) {
      error = "cannot read " + entry.path().string();
      return false;
    }
    if (fs::file_size(linux, ec) == bytes.size() && !ec && ReadBytes(linux, there) && there == bytes) continue;
    const fs::path temp = linux.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) {
        fs::remove(temp, ec);
        error = "cannot copy " + entry.path().string() + " to " + temp.string();
        return false;
      }
    }
    fs::permissions(temp, fs::status(entry.path(), ec).permissions(), ec);
    fs::rename(temp, linux, ec);
    if (ec) {
      error = "cannot copy " + entry.path().string() + ": " + ec.message();
      fs::remove(temp, ec);
      return false;
    }
  }
  return true;
}

std::string DriverStage(const InstallOptions& options) {
  return options.driverStage.empty() ? BuildDirectory() + "/driver" : options.driverStage;
}

std::string Trimmed(const std::string& text) {
  const std::size_t from = text.find_first_not_of(" \t\r");
  if (from == std::string::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t\r") - from + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// Each "key=value" line of an INI file of this machine, with its section
// (the key upper case, both trimmed); false when the file cannot be read.
template <typename Take>
bool ReadIniLines(const std::string& path, Take take) {
  std::ifstream in(path);
  if (!in) return false;
  std::string section, line;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = Trimmed(line.substr(1, line.find(']') - 1));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    take(section, Upper(Trimmed(line.substr(0, equals))), Trimmed(line.substr(equals + 1)));
  }
  return true;
}

// The files the package's SETUP.INI lists for its drivers (DriverPath,
// ConfigFile, DataFile, DependentFiles), read from the build's driver folder
// before anything is installed, each with the driver that lists it; false
// when the list cannot be read. The help file is left out: the package has
// none (help is only recorded, never opened).
bool ListedDriverFiles(const std::string& setupIni, std::vector<std::pair<std::string, std::string>>& files) {
  return ReadIniLines(setupIni, [&](const std::string& section, const std::string& key, const std::string& value) {
    if (key != "DRIVERPATH" && key != "CONFIGFILE" && key != "DATAFILE" && key != "DEPENDENTFILES") return;
    for (std::size_t at = 0; at <= value.size();) {
      std::size_t comma = value.find(',', at);
      if (comma == std::string::npos) comma = value.size();
      const std::string name = Trimmed(value.substr(at, comma - at));
      if (!name.empty()) files.emplace_back(name, section);
      at = comma + 1;
    }
  });
}

// Every file the package lists is in the driver folder of the build, found
// without regard to case as the platform finds files. A package with one
// missing would install drivers whose jobs fail for want of it.
bool CheckPackageComplete(const std::string& driverStage, std::string& error) {
  const std::string build = "(build it first: cmake --build " + fs::path(driverStage).parent_path().string() +
                            " --target ktrv-setup); nothing was installed";
  std::vector<std::pair<std::string, std::string>> listed;
  if (!ListedDriverFiles(driverStage + "/SETUP.INI", listed)) {
    error = "cannot read the package's list " + driverStage + "/SETUP.INI " + build;
    return false;
  }
  std::set<std::string> present;
  std::error_code ec;
  for (fs::directory_iterator it(driverStage, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) present.insert(Upper(it->path().filename().string()));
  for (const auto& [file, driver] : listed) {
    if (present.count(Upper(file))) continue;
    error = "the package lists " + file + " for driver '" + driver + "', but " + driverStage + " has no such file " +
            build;
    return false;
  }
  return true;
}

// The folders, optionally the system-DLL stand-ins, the driver files and
// the drivers of this width.
bool InstallDrivers(const InstallOptions& options, bool systemFiles, std::string& error) {
  std::string systemStage = options.systemStage.empty() ? BuildDirectory() + "/system" : options.systemStage;
  std::string driverStage = DriverStage(options);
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

// Held while a sandbox is installed into: installers on one sandbox run one
// after the other, as the platform's setup programs do.
class InstallLock {
 public:
  explicit InstallLock(const std::string& sandboxRoot) {
    // What stands where the sandbox's folder, or a folder above it, belongs
    // is named: the lock file inside could not be made either.
    if (const std::string problem = SandboxFolderProblem(sandboxRoot); !problem.empty()) {
      m_error = "cannot install into " + sandboxRoot + ": " + problem;
      return;
    }
    std::error_code ec;
    fs::create_directories(sandboxRoot, ec);
    platform::SetSandboxRoot(sandboxRoot);
    m_mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (m_mutex) {
      const DWORD wait = WaitForSingleObject(m_mutex, INFINITE);
      m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
      // A wait that cannot be satisfied could not open or lock the file.
      if (!m_held && wait != WAIT_FAILED) SetLastError(ERROR_ACCESS_DENIED);
    }
    // The lock is named by its file: that file or its folder is what keeps
    // the installer out.
    if (!m_held) {
      const std::string cause = SpoolerCause();
      m_error = "cannot install into " + sandboxRoot + ": the installers' lock file " +
                platform::Utf16ToUtf8(platform::NamedMutexFile(kMutexName)) + " cannot be opened or made" + cause;
    }
  }
  ~InstallLock() {
    if (!m_mutex) return;
    if (m_held) ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  // Empty when the lock is held.
  const std::string& Error() const { return m_error; }

 private:
  static constexpr const char16_t* kMutexName = u"Global\\KTRVSetup";
  HANDLE m_mutex = nullptr;
  bool m_held = false;
  std::string m_error;
};

}  // namespace

std::string SandboxFolderProblem(const std::string& sandboxRoot) {
  for (fs::path part = sandboxRoot; !part.empty(); part = part.parent_path()) {
    std::error_code ec;
    const fs::file_status status = fs::status(part, ec);
    if (!fs::exists(status)) {
      if (part == part.parent_path()) break;
      continue;
    }
    if (fs::is_directory(status)) break;
    const std::string what = fs::is_regular_file(status) ? "a file" : "no folder (a FIFO, device or socket)";
    return part == fs::path(sandboxRoot) ? "it is " + what + ", not the sandbox's folder"
                                         : part.string() + " is " + what + ", not a folder";
  }
  return {};
}

std::vector<std::u16string> PackagePrinters(const InstallOptions& options) {
  // [Printers] numbers them from 1, as the installer reads them.
  std::vector<std::pair<long, std::string>> numbered;
  ReadIniLines(DriverStage(options) + "/SETUP.INI",
               [&](const std::string& section, const std::string& key, const std::string& value) {
                 if (Upper(section) != "PRINTERS" || key.empty() || value.empty()) return;
                 char* end = nullptr;
                 const long n = std::strtol(key.c_str(), &end, 10);
                 if (*end == 0 && n > 0) numbered.emplace_back(n, value);
               });
  std::vector<std::u16string> printers;
  for (long n = 1;; ++n) {
    auto it = std::find_if(numbered.begin(), numbered.end(), [n](const auto& entry) { return entry.first == n; });
    if (it == numbered.end()) break;
    printers.push_back(platform::Utf8ToUtf16(it->second));
  }
  return printers;
}

bool InstallDriverFiles(const InstallOptions& options, std::string& error) {
  InstallLock lock(options.sandboxRoot);
  if (!lock.Error().empty()) {
    error = lock.Error();
    return false;
  }
  return InstallDrivers(options, false, error);
}

bool InstallSampleDriver(const InstallOptions& options, std::string& error) {
  if (!CheckPackageComplete(DriverStage(options), error)) return false;
  InstallLock lock(options.sandboxRoot);
  if (!lock.Error().empty()) {
    error = lock.Error();
    return false;
  }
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
