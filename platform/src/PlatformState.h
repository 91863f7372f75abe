// Process-wide state of the platform stand-in (internal).
#pragma once

#include <mutex>
#include <string>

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
// Drops the window classes an unloading module registered.
void ForgetModuleClasses(HINSTANCE module);

}  // namespace platform
