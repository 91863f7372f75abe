// The sandbox a command works in, and the printers installed there.
#pragma once

#include <string>
#include <vector>

#include "Cli.h"

namespace ktrvcli {

// The sandbox a command works in: --sandbox DIR, else the environment's
// KTRV_SANDBOX, else the build's own (where scripts/run installs).
struct Sandbox {
  std::string path;
  bool install = false;  // --install: the sample driver installed first
};
void AddSandboxOptions(Command& command, Sandbox& sandbox, bool offerInstall);
// Makes it the platform's root; installs when asked, else checks that a
// driver system is installed there: "no sandbox at PATH (run scripts/run or
// ktrv-setup first)", or one that names what is wrong there (a file in the
// folder's place, no registry hive, a damaged or unreadable one, no
// printer). False with `error` set.
bool EnterSandbox(const Sandbox& sandbox, std::string& error);

// --printer NAME; `printer` keeps its default (the sample colour printer)
// unless the option is given.
inline constexpr const char16_t* kDefaultPrinter = u"Sample Colour Printer";
void AddPrinterOption(Command& command, std::u16string& printer);

// The printers the spooler keeps, as it lists them; with `failure`, the
// registry's error when they cannot be listed (else ERROR_SUCCESS).
std::vector<std::u16string> InstalledPrinters(DWORD* failure = nullptr);
// "unknown printer NAME; installed: A, B".
std::string UnknownPrinter(const std::u16string& name);
// Why OpenPrinterW refused NAME with `code`: an unknown printer as above, or
// "cannot open NAME (<cause>)" (a damaged registry, no memory).
std::string PrinterOpenFailure(const std::u16string& name, DWORD code);

}  // namespace ktrvcli
