// Process identity: OS version, code page, last error, time, fault injection.
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "CallFailure.h"
#include "Handles.h"
#include "PlatformState.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinString.h"

namespace platform {

namespace {

ProcessState* MakeState() {
  auto* s = new ProcessState;
  if (const char* v = std::getenv("KTRV_WINVER")) {
    unsigned a = 0, b = 0, c = 0;
    int n = std::sscanf(v, "%u.%u.%u", &a, &b, &c);
    if (n >= 2) {
      s->major = a;
      s->minor = b;
      s->build = n == 3 ? c : 0;
    }
  }
  if (const char* v = std::getenv("KTRV_ACP")) s->ansiCodePage = static_cast<UINT>(std::atoi(v));
  if (const char* v = std::getenv("KTRV_USER"); v && *v)
    s->userName = Utf8ToUtf16(v);
  else
    s->userName = u"User";
  if (const char* v = std::getenv("KTRV_SANDBOX"); v && *v) {
    s->sandboxRoot = v;
    s->sandboxFromEnv = true;
  }
  return s;
}

struct Fault {
  DWORD error;
  int skip;
  int count;
};
std::mutex g_faultLock;
std::map<std::string, Fault, std::less<>> g_faults;
std::map<std::string, unsigned long long, std::less<>> g_faultPoints;
std::atomic<void (*)(std::string_view)> g_faultObserver{nullptr};

}  // namespace

ProcessState& State() {
  static ProcessState* s = MakeState();  // lives for the process
  return *s;
}

void SetVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId) {
  auto& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.major = major;
  s.minor = minor;
  s.build = build;
  s.platformId = platformId;
}

void SetAnsiCodePage(UINT codePage) { State().ansiCodePage = codePage; }

void SetUserName(std::u16string_view name) {
  auto& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.userName = name;
}

std::u16string UserName() {
  auto& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.userName;
}

void SetUserProfileFolder(std::u16string_view folder) {
  auto& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.profileFolder = folder;
}

std::u16string UserProfileFolder() {
  auto& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.profileFolder.empty() ? u"C:\\Users\\" + s.userName : s.profileFolder;
}

void InjectFault(std::string_view api, DWORD error, int skip, int count) {
  std::lock_guard<std::mutex> g(g_faultLock);
  g_faults[std::string(api)] = Fault{error, skip, count};
}

void ClearFaults() {
  std::lock_guard<std::mutex> g(g_faultLock);
  g_faults.clear();
}

void SetFaultPointObserver(void (*observer)(std::string_view api)) { g_faultObserver.store(observer); }

DWORD TakeFault(std::string_view api) {
  if (auto observer = g_faultObserver.load(std::memory_order_relaxed)) observer(api);
  std::lock_guard<std::mutex> g(g_faultLock);
  if (auto it = g_faultPoints.find(api); it != g_faultPoints.end())
    ++it->second;
  else
    g_faultPoints.emplace(std::string(api), 1);
  if (g_faults.empty()) return 0;
  auto it = g_faults.find(api);
  if (it == g_faults.end()) return 0;
  Fault& f = it->second;
  if (f.skip > 0) {
    --f.skip;
    return 0;
  }
  DWORD e = f.error;
  if (f.count > 0 && --f.count == 0) g_faults.erase(it);
  return e;
}

unsigned long long FaultPointCount(std::string_view api) {
  std::lock_guard<std::mutex> g(g_faultLock);
  auto it = g_faultPoints.find(api);
  return it == g_faultPoints.end() ? 0 : it->second;
}

void ShutdownProcess() {
  ResetSpoolerJobs();
  UnloadAllModules();
  ResetProfileCache();
  ResetRegistry();
  ResetPathCache();
  ClearFaults();
}

}  // namespace platform

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

DWORD GetVersion() try {
  auto& s = platform::State();
  std::lock_guard<std::mutex> g(s.lock);
  DWORD v = (s.major & 0xFF) | ((s.minor & 0xFF) << 8) | ((s.build & 0x7FFF) << 16);
  if (s.platformId != VER_PLATFORM_WIN32_NT) v |= 0x80000000u;
  return v;
} catch (...) {
  return platform::FailedCall(DWORD{});
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) try {
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto& s = platform::State();
  std::lock_guard<std::mutex> g(s.lock);
  info->dwMajorVersion = s.major;
  info->dwMinorVersion = s.minor;
  info->dwBuildNumber = s.build;
  info->dwPlatformId = s.platformId;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    ex->wProductType = 1;
    ex->wReserved = 0;
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
namespace {
thread_local DWORD t_threadId = 0;  // 0: not asked yet on this thread
}  // namespace

// The kernel's id, asked once per thread: critical sections ask for it on
// every entry. A forked child's thread asks again.
DWORD GetCurrentThreadId() {
  if (t_threadId == 0) {
    static const int forkHook = pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });
    (void)forkHook;
    t_threadId = static_cast<DWORD>(syscall(SYS_gettid));
  }
  return t_threadId;
}

namespace {

struct ProcessObject : platform::KernelObject {
  pid_t pid;
  explicit ProcessObject(pid_t id) : pid(id) {}
};

// Whether a process with that id runs (one of another user counts too).
bool ProcessRuns(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) try {
  const auto pid = static_cast<pid_t>(processId);
  if (processId > 0x7FFFFFFF || !ProcessRuns(pid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return platform::RegisterObject(std::make_shared<ProcessObject>(pid));
} catch (...) {
  return platform::FailedCall(HANDLE{});
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) try {
  auto object = platform::LookupAs<ProcessObject>(process);
  if (!object || !exitCode) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = ProcessRuns(object->pid) ? STILL_ACTIVE : 0;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

DWORD GetTickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
void FillTime(SYSTEMTIME* t, bool local) {
  if (!t) return;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  if (local)
    localtime_r(&ts.tv_sec, &tm);
  else
    gmtime_r(&ts.tv_sec, &tm);
  t->wYear = static_cast<WORD>(tm.tm_year + 1900);
  t->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  t->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  t->wDay = static_cast<WORD>(tm.tm_mday);
  t->wHour = static_cast<WORD>(tm.tm_hour);
  t->wMinute = static_cast<WORD>(tm.tm_min);
  t->wSecond = static_cast<WORD>(tm.tm_sec);
  t->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}
}  // namespace

void GetLocalTime(SYSTEMTIME* time) { FillTime(time, true); }
void GetSystemTime(SYSTEMTIME* time) { FillTime(time, false); }

BOOL GetVersionExA(LPOSVERSIONINFOA info) try {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  OSVERSIONINFOW wide{};
  wide.dwOSVersionInfoSize = sizeof wide;
  GetVersionExW(&wide);
  info->dwMajorVersion = wide.dwMajorVersion;
  info->dwMinorVersion = wide.dwMinorVersion;
  info->dwBuildNumber = wide.dwBuildNumber;
  info->dwPlatformId = wide.dwPlatformId;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- The user and access tokens -------------------------------------------------------

namespace {

// Writes `text` with its terminator into a buffer of *size characters.
BOOL CopyOut(const std::u16string& text, LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto needed = static_cast<DWORD>(text.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), needed * sizeof(WCHAR));
  *size = needed;
  return TRUE;
}

struct AccessToken : platform::KernelObject {};

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

}  // namespace

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) try {
  if (const DWORD fault = platform::TakeFault("GetUserNameW")) {
    SetLastError(fault);
    return FALSE;
  }
  return CopyOut(platform::UserName(), buffer, size);
} catch (...) {
  return platform::FailedCall(FALSE);
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }
HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) try {
  if (!token || process != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (const DWORD fault = platform::TakeFault("OpenProcessToken")) {
    *token = nullptr;
    SetLastError(fault);
    return FALSE;
  }
  *token = platform::RegisterObject(std::make_shared<AccessToken>());
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL OpenThreadToken(HANDLE thread, DWORD, BOOL, PHANDLE token) try {
  if (token) *token = nullptr;
  SetLastError(thread == kCurrentThread ? ERROR_NO_TOKEN : ERROR_INVALID_HANDLE);
  return FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetUserProfileDirectoryW(HANDLE token, LPWSTR directory, LPDWORD size) try {
  if (!platform::LookupAs<AccessToken>(token)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CopyOut(platform::UserProfileFolder(), directory, size);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetProfilesDirectoryW(LPWSTR directory, LPDWORD size) try {
  return CopyOut(u"C:\\Users", directory, size);
} catch (...) {
  return platform::FailedCall(FALSE);
}
