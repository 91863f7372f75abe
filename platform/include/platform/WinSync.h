// Events, threads and waiting; the memory and disk figures a driver shows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/WinFile.h"
#include "platform/WinTypes.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

// An event object (closed with CloseHandle); manual-reset events stay
// signalled until ResetEvent, auto-reset ones release one wait.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A mutex object, owned by one thread at a time (a thread that owns it may
// wait for it again: each wait needs its release). A named one is shared by
// every process of the sandbox; a second CreateMutexW of the name in a
// process gives another handle to the same mutex with ERROR_ALREADY_EXISTS.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

namespace platform {
// The file behind a named mutex (the host's path of the sandbox's
// ".platform/mutex/<name>"), which a message names when the mutex cannot be
// had: CreateMutexW fails, or a wait cannot be satisfied, when that file
// cannot be opened or made. Empty for a name CreateMutexW refuses or
// without a sandbox (the mutex is then the process's own).
std::u16string NamedMutexFile(LPCWSTR name);
}  // namespace platform

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
// Runs `start` on a new thread; the handle is signalled when it ends.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId);
// An event, a mutex, a thread or a printer change notification: WAIT_OBJECT_0,
// WAIT_TIMEOUT, or WAIT_FAILED (ERROR_INVALID_HANDLE) for anything else.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
typedef MEMORYSTATUS* LPMEMORYSTATUS;
static_assert(sizeof(MEMORYSTATUS) == KTRV_BY_WIDTH(56, 32));
void GlobalMemoryStatus(LPMEMORYSTATUS status);

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
typedef ULARGE_INTEGER* PULARGE_INTEGER;
static_assert(sizeof(ULARGE_INTEGER) == 8);

// The free space of the volume that holds `root` (the current drive when
// null). GetDiskFreeSpaceExW is served by the kernel32.dll stand-in, bound
// by name.
BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters);
typedef BOOL (*PFN_GetDiskFreeSpaceExW)(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                                        PULARGE_INTEGER totalFree);

namespace platform {

// The figures reported from now on (tests); a negative value goes back to
// the host's own figure.
void SetMemoryFigures(std::int64_t availablePhysical, std::int64_t availablePageFile);
void SetDiskFreeBytes(std::int64_t bytes);
// Free bytes of the volume of a Windows path (the host's figure or the set
// one); false when the path cannot be mapped or measured.
bool DiskFreeBytes(LPCWSTR path, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree);

}  // namespace platform
