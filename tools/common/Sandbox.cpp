#include "Sandbox.h"

#include <cstdlib>
#include <filesystem>

#include "Boundary.h"
#include "CommandFailure.h"
#include "Installer.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace ktrvcli {

namespace {

constexpr const char16_t* kPrintersKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

}  // namespace

void AddSandboxOptions(Command& command, Sandbox& sandbox, bool offerInstall) {
  if (const char* env = std::getenv("KTRV_SANDBOX"); env && *env)
    sandbox.path = env;
  else
    sandbox.path = ktrvtools::BuildDirectory() + "/sandbox";
  command.Value("--sandbox", "DIR",
                "the sandbox of the platform stand-in to work in\n(default: KTRV_SANDBOX, else " + sandbox.path + ")",
                [&sandbox](const std::string& v, std::string& error) {
                  if (v.empty()) {
                    error = "needs a folder";
                    return false;
                  }
                  sandbox.path = v;
                  return true;
                });
  if (offerInstall)
    command.Flag("--install", "install the sample driver into the sandbox first", [&sandbox] { sandbox.install = true; });
}

bool EnterSandbox(const Sandbox& sandbox, std::string& error) {
  if (sandbox.install) {
    ktrvtools::InstallOptions options;
    options.sandboxRoot = sandbox.path;
    return ktrvtools::InstallSampleDriver(options, error);
  }
  std::error_code ec;
  const bool exists = std::filesystem::is_directory(sandbox.path, ec);
  if (exists) {
    platform::SetSandboxRoot(sandbox.path);
    // A registry that cannot be read is not a missing sandbox.
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    if (status == ERROR_BADDB) {
      error = "the registry hive " + platform::RegistryHivePath() + " is damaged (ERROR_BADDB); install the sandbox "
              "again (scripts/run or ktrv-setup)";
      return false;
    }
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      error = "the registry of the sandbox at " + sandbox.path + " cannot be read" +
              ktrvtools::WithCause(static_cast<DWORD>(status));
      return false;
    }
  }
  if (!exists || InstalledPrinters().empty()) {
    error = "no sandbox at " + sandbox.path + " (run scripts/run or ktrv-setup first)";
    return false;
  }
  return true;
}

void AddPrinterOption(Command& command, std::u16string& printer) {
  printer = kDefaultPrinter;
  command.Value("--printer", "NAME", "the printer (default: " + platform::Utf16ToUtf8(kDefaultPrinter) + ")",
                [&printer](const std::string& v, std::string& error) {
                  if (v.empty()) error = "needs a printer name";
                  printer = platform::Utf8ToUtf16(v);
                  return !v.empty();
                });
}

std::vector<std::u16string> InstalledPrinters() {
  std::vector<std::u16string> printers;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return printers;
  ktrv::ScopeExit close([key] { RegCloseKey(key); });
  WCHAR name[MAX_PATH];
  for (DWORD i = 0;; ++i) {
    DWORD chars = MAX_PATH;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    printers.emplace_back(name, chars);
  }
  return printers;
}

std::string UnknownPrinter(const std::u16string& name) {
  std::vector<std::string> names;
  for (const std::u16string& p : InstalledPrinters()) names.push_back(platform::Utf16ToUtf8(p));
  return "unknown printer " + platform::Utf16ToUtf8(name) + "; installed: " + (names.empty() ? "none" : JoinList(names));
}

}  // namespace ktrvcli
