// The set-up the benchmarks share: a sandbox of their own with the sample
// driver installed, the installed interface DLL, and the end of a run that
// cannot set up.
#pragma once

#include <string>

#include "platform/WinModule.h"

namespace benchsandbox {

// The three sample printers: 0 colour, 1 A3, 2 mono.
inline constexpr const char16_t* kSamplePrinters[] = {u"Sample Colour Printer", u"Sample A3 Printer",
                                                      u"Sample Mono Printer"};

// Prints what failed with the last error and ends the run.
[[noreturn]] void Fail(const char* what);

// A fresh sandbox root (a temporary folder named from `prefix`) with the
// sample driver installed, made the platform's root; the folder goes with
// the object. `error` is empty when the driver is installed.
struct InstalledSandbox {
  std::string root, error;
  explicit InstalledSandbox(const char* prefix);
  ~InstalledSandbox();
  InstalledSandbox(const InstalledSandbox&) = delete;
  InstalledSandbox& operator=(const InstalledSandbox&) = delete;
};

// The same for a set-up kept to the end of the process; the run ends (Fail)
// when the driver cannot be installed. At exit `release` (when given)
// closes what the benchmark keeps open, then the platform shuts down and
// the sandbox goes.
void InstallForProcess(const char* prefix, void (*release)() = nullptr);

// The installed interface DLL, loaded (the run ends when it cannot be).
HMODULE LoadInterfaceDll();

// An export of a loaded module as the function type the caller names.
template <class Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace benchsandbox
