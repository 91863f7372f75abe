// Process-wide state of a driver module that the settings model relies on:
// the module's own handle (its file name locates the driver index file and
// its string table holds INI names), the process-wide lock and the OS
// version recorded at start-up.
#pragma once

#include "platform/Win32.h"

// The process-wide critical section of the interface DLL (in the graphics
// DLL: its own lock). Initialised by the module's DllMain.
extern CRITICAL_SECTION DriverLock;

void SetDriverModule(HMODULE module);
HMODULE DriverModule();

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
