// Process-wide state of a driver module that the settings model relies on:
// the module's own handle (its file name locates the driver index file and
// its string table holds INI names), the process-wide lock and the OS
// version recorded at start-up.
#pragma once

#include <string>

#include "platform/Win32.h"

// The process-wide critical section of the interface DLL (in the graphics
// DLL: its own lock). Initialised by the module's DllMain.
extern CRITICAL_SECTION DriverLock;

// Sets the module and takes from it, once, what the driver needs of it
// while DriverLock may be held: its full file name and its own INI names
// (SettingsIni.h). The loader's lock is held while DllMain takes
// DriverLock, so nothing done under DriverLock may call the loader; call
// this outside DriverLock (at process attach, before any lock).
void SetDriverModule(HMODULE module);
HMODULE DriverModule();
// The module's full file name as SetDriverModule found it; empty when there
// is no module or its name could not be had.
LPCWSTR DriverModulePath();
// A string kept by SetDriverModule: true with its text (empty when the
// module has none under that id); false for an id that is not kept.
bool KeptDriverString(UINT id, std::u16string* text);

// The OS version recorded at start-up (GetVersionExW).
extern OSVERSIONINFOW DriverOsVersion;

// Holds DriverLock for the lifetime of the object.
class DriverLockGuard {
 public:
  DriverLockGuard() { EnterCriticalSection(&DriverLock); }
  ~DriverLockGuard() { LeaveCriticalSection(&DriverLock); }
  DriverLockGuard(const DriverLockGuard&) = delete;
  DriverLockGuard& operator=(const DriverLockGuard&) = delete;
};
