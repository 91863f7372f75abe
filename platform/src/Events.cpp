// Events, threads and waits; the memory and disk figures.
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "CallFailure.h"
#include "Waitable.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinSync.h"

namespace platform {
int WaitForMutex(HANDLE object, DWORD milliseconds);  // Mutex.cpp
}

namespace {

std::atomic<std::int64_t> g_availablePhysical{-1}, g_availablePageFile{-1}, g_diskFree{-1};

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) try {
  auto event = std::make_shared<platform::Waitable>();
  event->manualReset = manualReset != FALSE;
  event->signalled = initialState != FALSE;
  return platform::RegisterObject(event);
} catch (...) {
  return platform::FailedCall(HANDLE{});
}

BOOL SetEvent(HANDLE event) try {
  auto e = platform::LookupAs<platform::Waitable>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Signal();
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL ResetEvent(HANDLE event) try {
  auto e = platform::LookupAs<platform::Waitable>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Reset();
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    LPDWORD threadId) try {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (DWORD e = platform::TakeFault("CreateThread")) {
    SetLastError(e);
    return nullptr;
  }
  // The thread keeps its own reference: closing the handle early is allowed.
  auto done = std::make_shared<platform::Waitable>();
  HANDLE handle = platform::RegisterObject(done);
  std::thread([done, start, parameter] {
    start(parameter);
    done->Signal();
  }).detach();
  if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(handle));
  return handle;
} catch (...) {
  return platform::FailedCall(HANDLE{});
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) try {
  // A wait the system cannot do (a lock file that opened but cannot be
  // locked): WAIT_FAILED with the cause, as the platform fails it.
  if (DWORD e = platform::TakeFault("WaitForSingleObject")) {
    SetLastError(e);
    return WAIT_FAILED;
  }
  if (int owned = platform::WaitForMutex(object, milliseconds); owned >= 0) return owned ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  auto w = platform::LookupAs<platform::Waitable>(object);
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return w->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
} catch (...) {
  return platform::FailedCall(DWORD(0xFFFFFFFF));
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) try {
  if (!status) return;
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t total = page * static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES));
  const std::uint64_t available = page * static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES));
  *status = MEMORYSTATUS{};
  status->dwLength = sizeof *status;
  status->dwTotalPhys = total;
  status->dwAvailPhys = g_availablePhysical >= 0 ? static_cast<SIZE_T>(g_availablePhysical.load()) : available;
  status->dwTotalPageFile = total;
  status->dwAvailPageFile = g_availablePageFile >= 0 ? static_cast<SIZE_T>(g_availablePageFile.load()) : available;
  status->dwTotalVirtual = total;
  status->dwAvailVirtual = available;
  status->dwMemoryLoad = total ? static_cast<DWORD>(100 - available * 100 / total) : 0;
} catch (...) {
  platform::FailedCall();
}

namespace platform {

void SetMemoryFigures(std::int64_t availablePhysical, std::int64_t availablePageFile) {
  g_availablePhysical = availablePhysical;
  g_availablePageFile = availablePageFile;
}

void SetDiskFreeBytes(std::int64_t bytes) { g_diskFree = bytes; }

bool DiskFreeBytes(LPCWSTR path, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree) {
  WCHAR current[MAX_PATH] = {};
  if (!path || !*path) {
    if (!GetCurrentDirectoryW(MAX_PATH, current)) return false;
    path = current;
  }
  std::string host;
  if (!MapPath(path, host)) return false;
  // The volume of the nearest folder that exists.
  struct statvfs v {};
  while (statvfs(host.c_str(), &v) != 0) {
    const std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    host.resize(slash);
  }
  const ULONGLONG block = v.f_frsize ? v.f_frsize : v.f_bsize;
  ULONGLONG available = block * v.f_bavail;
  if (g_diskFree >= 0) available = static_cast<ULONGLONG>(g_diskFree.load());
  if (freeToCaller) *freeToCaller = available;
  if (totalFree) *totalFree = available;
  if (total) *total = block * v.f_blocks;
  return true;
}

}  // namespace platform

BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters) try {
  ULONGLONG available = 0, total = 0;
  if (!platform::DiskFreeBytes(root, &available, &total, nullptr)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // 4 KiB clusters of 512-byte sectors; the counts are 32-bit, as on the
  // platform (which caps them the same way).
  constexpr ULONGLONG kCluster = 4096;
  const auto clusters = [](ULONGLONG bytes) {
    const ULONGLONG n = bytes / kCluster;
    return static_cast<DWORD>(n > 0xFFFFFFFFull ? 0xFFFFFFFFull : n);
  };
  if (sectorsPerCluster) *sectorsPerCluster = 8;
  if (bytesPerSector) *bytesPerSector = 512;
  if (freeClusters) *freeClusters = clusters(available);
  if (totalClusters) *totalClusters = clusters(total);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
