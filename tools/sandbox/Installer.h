// Installs the built sample driver into a sandbox: the standard Windows
// folders, the system-DLL stand-ins, the driver files, and the drivers and
// printers listed in the package's SETUP.INI.
#pragma once

#include <string>

namespace ktrvtools {

constexpr const char16_t* kDriverFolder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";

struct InstallOptions {
  std::string sandboxRoot;   // made the platform's sandbox root
  std::string driverStage;   // built modules and package data (default: the build's driver folder)
  std::string systemStage;   // system-DLL stand-ins (default: the build's system folder)
};

// Returns false with a message when a step fails.
bool InstallSampleDriver(const InstallOptions& options, std::string& error);

// The build tree this tool was built in.
std::string BuildDirectory();

}  // namespace ktrvtools
