// The service control manager: a service table in the sandbox registry.
// Nothing is ever run; a service is only marked running.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CallFailure.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinReg.h"
#include "platform/WinString.h"
#include "platform/WinSvc.h"

namespace {

using platform::View;

constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";

struct ScHandle {
  bool manager = false;
  std::u16string service;  // the service's name as stored
};

std::mutex g_lock;
std::map<ULONG_PTR, ScHandle> g_handles;
ULONG_PTR g_next = 0x5D000000;  // apart from kernel-object and printer handles; never reused

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
SC_HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

SC_HANDLE NewHandle(ScHandle h) {
  std::lock_guard<std::mutex> g(g_lock);
  ULONG_PTR v = g_next;
  g_next += 8;
  g_handles.emplace(v, std::move(h));
  return reinterpret_cast<SC_HANDLE>(v);
}

bool Find(SC_HANDLE h, bool manager, ScHandle& out) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(h));
  if (it == g_handles.end() || it->second.manager != manager) return false;
  out = it->second;
  return true;
}

bool UsableName(LPCWSTR name) {
  std::u16string_view v = View(name);
  return !v.empty() && v.size() <= 256 && v.find_first_of(u"\\/") == std::u16string_view::npos;
}

std::u16string KeyPath(std::u16string_view name) { return std::u16string(kServicesKey) + u"\\" + std::u16string(name); }

LSTATUS SetText(HKEY key, LPCWSTR name, std::u16string_view text) {
  std::u16string t(text);
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                        static_cast<DWORD>((t.size() + 1) * sizeof(WCHAR)));
}
LSTATUS SetNumber(HKEY key, LPCWSTR name, DWORD v) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}
// A number value; 0 when absent. A value that cannot be read fails the call
// in progress with its cause.
DWORD GetNumber(HKEY key, LPCWSTR name) {
  DWORD v = 0, type = 0, size = sizeof v;
  const LSTATUS s = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND && s != ERROR_MORE_DATA) platform::FailWith(static_cast<DWORD>(s));
  return s == ERROR_SUCCESS && type == REG_DWORD && size == sizeof v ? v : 0;
}

// Opens a service's key; a key that is not there is a service that does not
// exist, one that cannot be opened fails with its cause.
bool OpenKeyOf(std::u16string_view service, REGSAM access, HKEY& key) {
  const LSTATUS s = RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(service).c_str(), 0, access, &key);
  if (s == ERROR_FILE_NOT_FOUND) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  return s == ERROR_SUCCESS || Fail(static_cast<DWORD>(s));
}

// Opens the key of the service behind a handle; fails with the platform's
// error when the handle is not a service's or the service is gone.
bool OpenServiceKey(SC_HANDLE h, HKEY& key) {
  ScHandle s;
  if (!Find(h, false, s)) return Fail(ERROR_INVALID_HANDLE);
  return OpenKeyOf(s.service, KEY_ALL_ACCESS, key);
}

// Closes a key on every way out of a call.
struct KeyCloser {
  HKEY& key;
  ~KeyCloser() {
    if (key) RegCloseKey(key);
  }
};

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD) try {
  if (DWORD e = platform::TakeFault("OpenSCManagerW")) return FailHandle(e);
  if ((machine && *machine) || (database && *database && !platform::EqualsNoCase(View(database), u"ServicesActive")))
    return FailHandle(ERROR_INVALID_NAME);
  return NewHandle({true, {}});
} catch (...) {
  return platform::FailedCall(SC_HANDLE{});
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD) try {
  if (DWORD e = platform::TakeFault("OpenServiceW")) return FailHandle(e);
  ScHandle m;
  if (!Find(manager, true, m)) return FailHandle(ERROR_INVALID_HANDLE);
  if (!UsableName(name)) return FailHandle(ERROR_INVALID_NAME);
  HKEY key = nullptr;
  if (!OpenKeyOf(View(name), KEY_READ, key)) return nullptr;
  RegCloseKey(key);
  return NewHandle({false, std::u16string(View(name))});
} catch (...) {
  return platform::FailedCall(SC_HANDLE{});
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR, LPDWORD, LPCWSTR,
                         LPCWSTR serviceStartName, LPCWSTR) try {
  if (DWORD e = platform::TakeFault("CreateServiceW")) return FailHandle(e);
  ScHandle m;
  if (!Find(manager, true, m)) return FailHandle(ERROR_INVALID_HANDLE);
  if (!UsableName(name) || !binaryPath || !*binaryPath) return FailHandle(ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (LSTATUS s = RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath(View(name)).c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition))
    return FailHandle(static_cast<DWORD>(s));
  if (disposition != REG_CREATED_NEW_KEY) {
    RegCloseKey(key);
    return FailHandle(ERROR_SERVICE_EXISTS);
  }
  LSTATUS s = SetText(key, u"DisplayName", displayName && *displayName ? View(displayName) : View(name));
  if (!s) s = SetText(key, u"ImagePath", View(binaryPath));
  if (!s) s = SetNumber(key, u"Type", serviceType);
  if (!s) s = SetNumber(key, u"Start", startType);
  if (!s) s = SetNumber(key, u"ErrorControl", errorControl);
  if (!s) s = SetText(key, u"ObjectName", serviceStartName && *serviceStartName ? View(serviceStartName) : u"LocalSystem");
  if (!s) s = SetNumber(key, u"CurrentState", SERVICE_STOPPED);
  if (!s) s = SetNumber(key, u"StartCount", 0);
  RegCloseKey(key);
  if (s) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, KeyPath(View(name)).c_str());
    return FailHandle(static_cast<DWORD>(s));
  }
  return NewHandle({false, std::u16string(View(name))});
} catch (...) {
  return platform::FailedCall(SC_HANDLE{});
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) try {
  if (DWORD e = platform::TakeFault("QueryServiceStatus")) return Fail(e);
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  if (!OpenServiceKey(service, key)) return FALSE;
  KeyCloser close{key};
  std::memset(status, 0, sizeof *status);
  status->dwServiceType = GetNumber(key, u"Type");
  status->dwCurrentState = GetNumber(key, u"CurrentState");
  if (!status->dwCurrentState) status->dwCurrentState = SERVICE_STOPPED;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPath, LPCWSTR, LPDWORD, LPCWSTR, LPCWSTR serviceStartName, LPCWSTR,
                          LPCWSTR displayName) try {
  if (DWORD e = platform::TakeFault("ChangeServiceConfigW")) return Fail(e);
  HKEY key = nullptr;
  if (!OpenServiceKey(service, key)) return FALSE;
  LSTATUS s = ERROR_SUCCESS;
  if (serviceType != SERVICE_NO_CHANGE) s = SetNumber(key, u"Type", serviceType);
  if (!s && startType != SERVICE_NO_CHANGE) s = SetNumber(key, u"Start", startType);
  if (!s && errorControl != SERVICE_NO_CHANGE) s = SetNumber(key, u"ErrorControl", errorControl);
  if (!s && binaryPath) s = SetText(key, u"ImagePath", View(binaryPath));
  if (!s && serviceStartName) s = SetText(key, u"ObjectName", View(serviceStartName));
  if (!s && displayName) s = SetText(key, u"DisplayName", View(displayName));
  RegCloseKey(key);
  return s ? Fail(static_cast<DWORD>(s)) : TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL StartServiceW(SC_HANDLE service, DWORD, LPCWSTR*) try {
  if (DWORD e = platform::TakeFault("StartServiceW")) return Fail(e);
  HKEY key = nullptr;
  if (!OpenServiceKey(service, key)) return FALSE;
  KeyCloser close{key};
  DWORD error = ERROR_SUCCESS;
  if (GetNumber(key, u"Start") == SERVICE_DISABLED)
    error = ERROR_SERVICE_DISABLED;
  else if (GetNumber(key, u"CurrentState") == SERVICE_RUNNING)
    error = ERROR_SERVICE_ALREADY_RUNNING;
  else if (LSTATUS s = SetNumber(key, u"CurrentState", SERVICE_RUNNING))
    error = static_cast<DWORD>(s);
  else
    SetNumber(key, u"StartCount", GetNumber(key, u"StartCount") + 1);
  return error ? Fail(error) : TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL DeleteService(SC_HANDLE service) try {
  if (DWORD e = platform::TakeFault("DeleteService")) return Fail(e);
  ScHandle s;
  if (!Find(service, false, s)) return Fail(ERROR_INVALID_HANDLE);
  LSTATUS r = RegDeleteKeyW(HKEY_LOCAL_MACHINE, KeyPath(s.service).c_str());
  if (r == ERROR_FILE_NOT_FOUND) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  return r ? Fail(static_cast<DWORD>(r)) : TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL CloseServiceHandle(SC_HANDLE handle) try {
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_handles.erase(reinterpret_cast<ULONG_PTR>(handle))) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
