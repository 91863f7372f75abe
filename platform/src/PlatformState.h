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
  std::u16string profileFolder;  // empty: C:\Users\<user>
  std::u16string currentDirectory = u"C:\\";
  DWORD major = 10, minor = 0, build = 19045, platformId = 2;
  UINT ansiCodePage = 1252;
};

ProcessState& State();

// A stretch of stand-in work that reads the registry or INI files value by
// value, such as a spooler call reading a printer's values through one key:
// while one is open on a thread, the registry and profile readers look at
// their file for a change once, at its first read in the scope, instead of
// at every value. Outside a scope every call looks. Scopes nest (the
// outermost counts) and end in reverse order of opening.
class FileCheckScope {
 public:
  FileCheckScope();
  ~FileCheckScope();
  FileCheckScope(const FileCheckScope&) = delete;
  FileCheckScope& operator=(const FileCheckScope&) = delete;
};

// The number of the scope open on this thread (unique in the process), or 0.
unsigned long long CurrentFileCheckScope();

// A folder's change count at a moment (FileWatch.cpp): taken before a file
// of the folder is compared with what a reader cached, it tells later that
// nothing in the folder changed since, without looking at the file.
struct FolderTicket {
  int watch = -1;  // -1: not watched; never unchanged
  unsigned long long count = 0, all = 0;
};
FolderTicket WatchFolderOf(const std::string& path);
bool FolderUnchanged(const FolderTicket& ticket);

// Hooks that ShutdownProcess runs, registered by each area.
void ResetPathCache();
void ResetProfileCache();
void ResetRegistry();
void UnloadAllModules();
void ResetSpoolerJobs();
// A writer's temporary file beside the file it replaces:
// "<path>.<pid>-<serial>.tmp", renamed over `path` when the file is whole.
std::u16string WriterTemporaryName(std::u16string_view path, DWORD serial);
// Removes the temporary files ("<path>.<pid>-<serial>.tmp") of writers
// whose process is gone; those of live processes (this one included) stay.
// `path`'s file name may hold wildcards ("...\\PRINTERS\\*.SPL").
void RemoveDeadWritersFiles(std::u16string_view path);
// The same beside a file of the host (a path in the sandbox, as the
// registry's and the INI files' own writers name them); with `bareId` also
// "<path>.<pid>.tmp". Nothing in it can fail: what cannot be removed stays.
void RemoveDeadWritersHostFiles(const std::string& path, bool bareId = false);
// Drops the window classes an unloading module registered.
void ForgetModuleClasses(HINSTANCE module);

}  // namespace platform
