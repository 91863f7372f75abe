// Installs the built sample driver into a sandbox: the standard Windows
// folders, the system-DLL stand-ins, the driver files, and the drivers and
// printers listed in the package's SETUP.INI.
#pragma once

#include <string>
#include <vector>

namespace ktrvtools {

// The driver folder and environment of this process's width: the 32-bit x86
// build installs the x86 drivers beside the 64-bit ones.
#if defined(__i386__)
constexpr const char16_t* kDriverFolder = u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3";
constexpr const char16_t* kDriverEnvironment = u"Windows NT x86";
#else
constexpr const char16_t* kDriverFolder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
constexpr const char16_t* kDriverEnvironment = u"Windows x64";
#endif

struct InstallOptions {
  std::string sandboxRoot;   // made the platform's sandbox root
  std::string driverStage;   // built modules and package data (default: the build's driver folder)
  std::string systemStage;   // system-DLL stand-ins (default: the build's system folder)
};

// Returns false with a message when a step fails. Refuses, before it touches
// the sandbox, a driver folder that lacks a file the package lists.
bool InstallSampleDriver(const InstallOptions& options, std::string& error);
// The driver files and drivers of this process's width only (no system
// DLLs, no printers): what the 32-bit x86 print command adds to a sandbox
// the 64-bit installer set up.
bool InstallDriverFiles(const InstallOptions& options, std::string& error);

// Why no sandbox can be installed at `sandboxRoot`: "it is a file, not the
// sandbox's folder", or "<folder above> is a file, not a folder" (making a
// sandbox there would not mend either); empty when one can.
std::string SandboxFolderProblem(const std::string& sandboxRoot);
// The printers the package's SETUP.INI installs, by name, read from the
// build's driver folder before anything is installed; empty when it cannot
// be read.
std::vector<std::u16string> PackagePrinters(const InstallOptions& options);

// The build tree this tool was built in, or the copy of it the running
// program is in (bin/ beside driver/).
std::string BuildDirectory();

}  // namespace ktrvtools
