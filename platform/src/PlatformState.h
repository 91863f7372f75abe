// Process-wide state of the platform stand-in (internal).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/WinTypes.h"

namespace platform {

struct ProcessState {
  std::mutex lock;  // guards the fields below
  std::string sandboxRoot;
  bool sandboxFromEnv = false;
  std::u16string userName;
  std::u16string currentDirectory = u"C:\\";
  DWORD major = 10, minor = 0, build = 19045, platformId = 2;
  UINT ansiCodePage = 1252;
};

ProcessState& State();

// Hooks that ShutdownProcess runs, registered by each area.
void ResetPathCache();
void ResetProfileCache();
void ResetRegistry();
void UnloadAllModules();
void ResetSpoolerJobs();
// A writer's temporary file beside the file it replaces:
// "<path>.<pid>-<serial>.tmp", renamed over `path` when the file is whole.
std::u16string WriterTemporaryName(std::u16string_view path, DWORD serial);
// Removes the temporary files ("<path>.<pid>-<anything>.tmp") of writers
// whose process is gone; those of live processes (this one included) stay.
// `path`'s file name may hold wildcards ("...\\PRINTERS\\*.SPL").
void RemoveDeadWritersFiles(std::u16string_view path);
// Drops the window classes an unloading module registered.
void ForgetModuleClasses(HINSTANCE module);

}  // namespace platform
