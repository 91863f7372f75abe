// Memory, synchronisation, errors, version and time of the platform stand-in.
#pragma once

#include "platform/WinTypes.h"

// ---- Last error ----------------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- Global and local heap ------------------------------------------------
// One handle heap serves both families. Fixed blocks are addressed by their
// pointer; movable blocks by a handle that is not a pointer and must be locked.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DDESHARE 0x2000
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GMEM_INVALID_HANDLE 0x8000
#define GMEM_LOCKCOUNT 0x00FF
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
UINT GlobalFlags(HGLOBAL mem);
HGLOBAL GlobalHandle(LPCVOID pointer);
// Returns null on success, the handle when it was not a live block.
HGLOBAL GlobalFree(HGLOBAL mem);
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags);
LPVOID LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
SIZE_T LocalSize(HLOCAL mem);
HLOCAL LocalFree(HLOCAL mem);

// ---- Critical sections and interlocked counters ---------------------------
// Same size as the platform's record on x64 (40 bytes); the stand-in keeps its
// recursive mutex behind DebugInfo.
struct CRITICAL_SECTION {
  void* DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
static_assert(sizeof(CRITICAL_SECTION) == KTRV_BY_WIDTH(40, 24));

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);

// ---- Version ----------------------------------------------------------------
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284);

// Low byte major, next byte minor, high word build; bit 31 set for the
// non-NT platform.
DWORD GetVersion();
BOOL GetVersionExW(LPOSVERSIONINFOW info);

// ---- Processes, threads and time ----------------------------------------------
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define STILL_ACTIVE 259
// A handle (closed with CloseHandle) on a running process of the machine;
// null with ERROR_INVALID_PARAMETER when no process has that id.
HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
// STILL_ACTIVE while the process runs, else 0 (its exit code is not kept).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
void Sleep(DWORD milliseconds);
DWORD GetTickCount();
// A text for the debugger; the stand-in keeps it for the process's tools
// (platform::TakeDebugOutput). Never fails; the last error stays as it was.
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);

// ---- Version in the 8-bit form ------------------------------------------------
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;
static_assert(sizeof(OSVERSIONINFOA) == 148);
BOOL GetVersionExA(LPOSVERSIONINFOA info);

// ---- The user and access tokens -----------------------------------------------
// The interactive user's name (platform::UserName). *size counts characters
// with the terminator, in and out; a short buffer fails with
// ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);

#define TOKEN_QUERY 0x0008
#define ERROR_NO_TOKEN 1008L
// Pseudo handles of the calling process and thread.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
// The process has one access token, the user's; threads never impersonate,
// so OpenThreadToken fails with ERROR_NO_TOKEN. Tokens are closed with
// CloseHandle. OpenProcessToken and GetUserNameW take injected faults
// (platform::InjectFault), so that a test can run without a token or a name.
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);
// The token's user profile folder ("C:\Users\<user>" unless a test sets
// another, platform::SetUserProfileFolder); *size in characters with the
// terminator, in and out.
BOOL GetUserProfileDirectoryW(HANDLE token, LPWSTR directory, LPDWORD size);
// The folder that holds the users' profiles ("C:\Users"); *size as above.
BOOL GetProfilesDirectoryW(LPWSTR directory, LPDWORD size);
