// Control of the platform stand-in by tools and tests: the sandbox that
// holds the Windows file system, the reported OS version and code page,
// heap accounting and fault injection. Driver code never calls these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

// ---- Sandbox -------------------------------------------------------------------
// Windows paths ("C:\Windows\...") live under <root>/C/Windows/... . The root
// comes from the environment variable KTRV_SANDBOX unless set here.
void SetSandboxRoot(const std::string& linuxPath);
std::string SandboxRoot();
// Name of the interactive user (environment KTRV_USER, default "User").
void SetUserName(std::u16string_view name);
std::u16string UserName();
// The user's profile folder (GetUserProfileDirectoryW, and the shell's
// profile and application-data folders below it); empty sets the default
// "C:\Users\<user name>". The profiles folder is always "C:\Users".
void SetUserProfileFolder(std::u16string_view folder);
std::u16string UserProfileFolder();

// Turns a Windows path into a normalised absolute Windows path: drive letter
// upper case, backslashes, "." and ".." resolved (never above the root),
// relative paths taken from the current directory. Empty when unusable.
std::u16string NormalizeWinPath(std::u16string_view path);
// Maps a Windows path into the sandbox, resolving each existing component
// without regard to case; missing components keep their spelling.
// False when no sandbox root is set or the path is unusable.
bool MapPath(std::u16string_view winPath, std::string& linuxPath);
std::string MapPath(std::u16string_view winPath);
// The file that holds the sandbox's registry; empty without a sandbox.
std::string RegistryHivePath();
// Why the registry finds that file no whole hive since it last read it:
// "is empty", "does not begin with the line ...", "ends inside a line (cut
// short)" (every call fails with ERROR_BADDB), or "cannot be read at line
// <n>: "<the line>"" (the calls on the keys that line may have held do);
// empty while it is a whole hive or missing. The file is kept as it is: no
// change writes over it.
std::string RegistryHiveProblem();
// For the spooler, which knows the keys it makes: the hive, whole as a file,
// holds what no writer made (a key the spooler always makes is missing, a
// damaged line having renamed it). Until the file changes, no change writes
// over it and RegistryHiveProblem says `why`.
void NoteRegistryDamage(const std::string& why);

// ---- OS identity -------------------------------------------------------------
// Initial values from KTRV_WINVER ("major.minor[.build]", default 10.0.19045)
// and KTRV_ACP (default 1252).
void SetVersion(DWORD major, DWORD minor, DWORD build = 0, DWORD platformId = 2);
void SetAnsiCodePage(UINT codePage);

// ---- Heap accounting -------------------------------------------------------------
std::size_t HeapLiveBlocks();
// Count of frees, unlocks or locks given a handle that was not a live block.
std::size_t HeapBadHandleCount();
// The nth allocation from now (1 = the next) fails; 0 switches it off.
void HeapFailNthAllocation(long n);
// Allocations (and reallocations) asked of the heap since process start.
unsigned long long HeapAllocationCount();

// ---- C++ allocations of the modules ------------------------------------------------
// In builds with the allocation gate (platform/gate, test builds), every
// operator new inside a module comes here. Counted from process start; the
// nth allocation from now (1 = the next) fails (std::bad_alloc, or null for
// the nothrow forms); 0 switches it off.
void ModuleFailNthAllocation(long n);
unsigned long long ModuleAllocationCount();
// The gate's allocation: `alignment` 0 for the plain forms.
void* ModuleOperatorNew(std::size_t bytes, std::size_t alignment, bool nothrow);

// ---- Fault injection -----------------------------------------------------------------
// The named platform call (e.g. "GetPrinterDataW", "WritePrinter", "CreateFileW")
// fails with `error` after `skip` successful calls, `count` times (-1: always).
void InjectFault(std::string_view api, DWORD error, int skip = 0, int count = 1);
void ClearFaults();
// Used by the platform itself: the error to fail with, or 0.
DWORD TakeFault(std::string_view api);
// Calls of the named platform call since process start (of the calls that
// take part in fault injection), so that a test can fail each in turn.
unsigned long long FaultPointCount(std::string_view api);
// Besides the calls, one step of the stand-in's own takes part: "registry
// hive read" (the registry reads its hive file; an injected error fails the
// read). `observer` is told the name of each of them as it starts, on the
// thread that makes it, before anything else happens there (null: none), so
// that a test can fail the nth allocation inside a named call. It must not
// call the platform.
void SetFaultPointObserver(void (*observer)(std::string_view api));

// ---- Print jobs ------------------------------------------------------------------------
// The nth WritePrinter call from now (1 = the next) writes only the first
// `bytes` bytes (at most what it was given), reports that count and returns
// TRUE; 0 switches it off. ShutdownProcess switches it off too.
void SetShortWrite(int nthCall, DWORD bytes);
// A job's own printer data value on one printer handle, as GDI's handle of
// a device context carries what the job asks for: GetPrinterDataW through
// that handle answers it in place of the printer's stored value, which
// stays as it is; other handles see only the stored values, and the value
// goes with the handle at ClosePrinter. SetPrinterDataW still writes the
// stored value. ERROR_INVALID_HANDLE for a handle that is not open.
DWORD SetJobPrinterData(HANDLE printer, std::u16string_view valueName, DWORD type, const void* data, DWORD bytes);
// Windows path of the file that receives the job started last in this
// process (kept after the job ends); empty when none was started.
std::u16string LastJobFile();
// Where the bytes of the job whose file is `jobFile` are while it runs (its
// temporary file beside it); `jobFile` itself when no open job has it. For
// tests that read what a driver wrote before the job ends.
std::u16string JobBytesFile(std::u16string_view jobFile);
// Test control: AbortPrinter leaves the aborted job's file in place (for
// tests that read what a driver wrote before the abort). ShutdownProcess
// switches it off.
void KeepAbortedJobFiles(bool keep);
// Ids of the jobs SetJobW cancelled or deleted, oldest first (ShutdownProcess
// forgets them).
std::vector<DWORD> CancelledJobs();
// Declares `port` as a port of the port monitor `monitor` (EnumPortsW).
bool AddMonitorPort(std::u16string_view monitor, std::u16string_view port);

// ---- Debug output ----------------------------------------------------------------------
// The texts OutputDebugString was given since the last call (the latest 64
// at most), oldest first, without their line ends.
std::vector<std::string> TakeDebugOutput();

// ---- Error names ------------------------------------------------------------------------
// The symbolic name of a last-error code ("ERROR_DISK_FULL") and a short
// description ("disk full"); "error <n>" for codes without one.
std::string ErrorName(DWORD code);
std::string ErrorText(DWORD code);

// ---- Process state ----------------------------------------------------------------------
// Simulates process exit: detaches and unloads every module still loaded,
// then drops the INI cache, the registry image and per-process spooler state.
void ShutdownProcess();

}  // namespace platform
