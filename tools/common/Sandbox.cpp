/*
 * Sets up the options that choose a command's sandbox and printer, and checks a sandbox before a
 * command works in it. AddSandboxOptions fills in the default path before parsing, so a --sandbox
 * given later replaces it. EnterSandbox then either installs, or checks in turn the folder, the
 * readability of the registry hive, that the hive exists, and that a printer is listed.
 * InstalledPrinters reads the spooler's printer key, and UnknownPrinter and PrinterOpenFailure
 * build their messages from that listing.
 */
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
  // An environment value counts only when it is set and not empty. The default is worked out
  // before the option is declared so that the help text can show it.
  if (const char* env = std::getenv("KTRV_SANDBOX"); env && *env)
    sandbox.path = env;
  else
    sandbox.path = ktrvtools::BuildDirectory() + "/sandbox";
  command.Value("--sandbox", "DIR",
                "the sandbox of the platform stand-in to work in\n(default: KTRV_SANDBOX, else " + sandbox.path + ")",
                [&sandbox](const std::string& v, std::string& error) {
                  // An empty --sandbox is refused; it does not fall back to the default.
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
  // With --install, the installer's result is the whole answer, and none of the checks below run.
  if (sandbox.install) {
    ktrvtools::InstallOptions options;
    options.sandboxRoot = sandbox.path;
    return ktrvtools::InstallSampleDriver(options, error);
  }
  const std::string rerun = " (run scripts/run or ktrv-setup first)";
  std::error_code ec;
  // The error_code overloads report a failed look-up through `ec` and a false result instead of
  // throwing.
  if (!std::filesystem::is_directory(sandbox.path, ec)) {
    // Something else standing there is named: making a sandbox would not
    // mend that.
    const auto status = std::filesystem::status(sandbox.path, ec);
    if (std::filesystem::exists(status))
      error = "no sandbox at " + sandbox.path + ": it is " +
              (std::filesystem::is_regular_file(status) ? "a file" : "no folder (a FIFO, device or socket)") +
              ", not the sandbox's folder";
    else
      error = "no sandbox at " + sandbox.path + rerun;
    return false;
  }
  // The root has to be set first, because RegistryHivePath and InstalledPrinters both work inside
  // the sandbox.
  platform::SetSandboxRoot(sandbox.path);
  const std::string hive = platform::RegistryHivePath();
  // A registry that cannot be read is not a missing sandbox.
  DWORD listed = ERROR_SUCCESS;
  // A missing printers key (ERROR_FILE_NOT_FOUND) is not a failure of InstalledPrinters, so that
  // case falls through to the hive and printer checks below.
  const bool none = InstalledPrinters(&listed).empty();
  if (listed == ERROR_BADDB) {
    error = "the registry hive " + hive + " is damaged (ERROR_BADDB): it " + platform::RegistryHiveProblem() +
            "; it is kept as it is: move it away, then install the sandbox again (scripts/run or ktrv-setup)";
    return false;
  }
  if (listed != ERROR_SUCCESS) {
    error = "the registry hive " + hive + " cannot be read" + ktrvtools::WithCause(listed);
    return false;
  }
  // This runs only after the listing gave no error, so a damaged or unreadable hive is reported as
  // such, not as a missing one.
  if (!std::filesystem::exists(hive, ec)) {
    error = "no sandbox at " + sandbox.path + ": it has no registry hive " + hive + rerun;
    return false;
  }
  if (none) {
    error = "no printer is installed in the sandbox at " + sandbox.path + rerun;
    return false;
  }
  return true;
}

void AddPrinterOption(Command& command, std::u16string& printer) {
  // The default is assigned here, before parsing, so it stays unless the option is given.
  printer = kDefaultPrinter;
  command.Value("--printer", "NAME", "the printer (default: " + platform::Utf16ToUtf8(kDefaultPrinter) + ")",
                [&printer](const std::string& v, std::string& error) {
                  // On empty input the callback still stores the empty name, but it returns false
                  // with the error.
                  if (v.empty()) error = "needs a printer name";
                  printer = platform::Utf8ToUtf16(v);
                  return !v.empty();
                });
}

std::vector<std::u16string> InstalledPrinters(DWORD* failure) {
  std::vector<std::u16string> printers;
  if (failure) *failure = ERROR_SUCCESS;
  HKEY key = nullptr;
  // `status` carries on from here: a failed open is judged at the end, and ERROR_FILE_NOT_FOUND
  // counts as "no printers", not as a failure.
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &key);
  if (status == ERROR_SUCCESS) {
    ktrv::ScopeExit close([key] { RegCloseKey(key); });
    WCHAR name[MAX_PATH];
    // The loop ends on the first status that is not success. ERROR_NO_MORE_ITEMS is the normal
    // end; any other code keeps the names read so far and is reported.
    for (DWORD i = 0;; ++i) {
      // `chars` is reset on each pass because RegEnumKeyExW overwrites it with the name's length,
      // which emplace_back then uses.
      DWORD chars = MAX_PATH;
      if ((status = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr)) != ERROR_SUCCESS) break;
      printers.emplace_back(name, chars);
    }
  }
  if (failure && status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_NO_MORE_ITEMS)
    *failure = static_cast<DWORD>(status);
  return printers;
}

std::string UnknownPrinter(const std::u16string& name) {
  DWORD failure = ERROR_SUCCESS;
  std::vector<std::string> names;
  // Names are gathered first, but a listing failure replaces the list in the message with its
  // cause.
  for (const std::u16string& p : InstalledPrinters(&failure)) names.push_back(platform::Utf16ToUtf8(p));
  if (failure != ERROR_SUCCESS)
    return "unknown printer " + platform::Utf16ToUtf8(name) + "; the installed printers cannot be listed" +
           ktrvtools::WithCause(failure);
  return "unknown printer " + platform::Utf16ToUtf8(name) + "; installed: " + (names.empty() ? "none" : JoinList(names));
}

std::string PrinterOpenFailure(const std::u16string& name, DWORD code) {
  // Only ERROR_INVALID_PRINTER_NAME is worded as an unknown printer; every other code is given as
  // a cause of the failed open.
  return code == ERROR_INVALID_PRINTER_NAME ? UnknownPrinter(name)
                                            : "cannot open " + platform::Utf16ToUtf8(name) + Because(code);
}

}  // namespace ktrvcli
