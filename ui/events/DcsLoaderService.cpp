/*
 * Installs and removes a Windows service for a printer driver, taking the service name, display
 * name and registry key from the driver's index-file components, with built-in defaults. Install
 * opens or creates the service, records the driver as a DWORD value under an HKLM key, and starts
 * the service when it is not running. Remove deletes that value, then deletes the key and the
 * service only when no value is left and no recorded driver serves a shared printer. Both
 * functions derive their names from the same driver, so they address the same service and key.
 */
#include "DcsLoaderService.h"

#include <string>
#include <vector>

#include "IndexFile.h"
#include "ModelTable.h"

namespace {

constexpr char16_t kDefaultServiceName[] = u"ZEV KTRV DCS Loader";
constexpr char16_t kDefaultExeFile[] = u"KTRVLDCS.EXE";
constexpr char16_t kDefaultRegistryKey[] = u"Software\\Pelmark\\ZEV KTRV DCS Loader";
constexpr DWORD kNameChars = 65;  // 64 characters and the terminator
constexpr DWORD kKeyChars = 513;

// An index-file component of the driver, or its default.
std::u16string Component(int id, LPCWSTR driver, const char16_t* fallback, DWORD chars) {
  // A zero return from GetComponentFileName selects the fallback; otherwise the text up to the
  // first terminator in the `chars`-long buffer is taken.
  std::vector<WCHAR> value(chars);
  if (GetComponentFileName(id, driver, value.data(), chars) == 0) return fallback;
  return value.data();
}

// The program's command line. Quoted, so that a folder with blanks can
// never make the service manager run a program from a path prefix.
std::u16string ServiceCommandLine(LPCWSTR driver) {
  WCHAR folder[MAX_PATH] = {};
  // An empty command line means the driver module folder is unknown, and Install then skips
  // CreateServiceW and returns 0.
  if (!GetDriverModuleDirectory(folder, MAX_PATH)) return {};
  return u"\"" + std::u16string(folder) + Component(kCompDcsExeFile, driver, kDefaultExeFile, kNameChars) + u"\"";
}

}  // namespace

int InstallDcsLoaderService(const PRINTER_INFO_2W* printer, int) {
  if (!printer || !printer->pDriverName) return 0;
  LPCWSTR driver = printer->pDriverName;
  const std::u16string service = Component(kCompDcsService, driver, kDefaultServiceName, kNameChars);
  const std::u16string display = Component(kCompDcsDisplay, driver, kDefaultServiceName, kNameChars);
  const std::u16string keyPath = Component(kCompRegKeyDcs, driver, kDefaultRegistryKey, kKeyChars);

  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return 0;
  // An existing service is reused unchanged; only a missing one is created, as an auto-start,
  // own-process service.
  SC_HANDLE handle = OpenServiceW(manager, service.c_str(), SERVICE_ALL_ACCESS);
  if (!handle) {
    const std::u16string command = ServiceCommandLine(driver);
    if (!command.empty())
      handle = CreateServiceW(manager, service.c_str(), display.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    if (!handle) {
      CloseServiceHandle(manager);
      return 0;
    }
  }
  HKEY key = nullptr;
  // The value name is the driver name and its data is 1. If the key cannot be created, Install
  // still returns 1.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) == ERROR_SUCCESS) {
    const DWORD one = 1;
    RegSetValueExW(key, driver, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
  }
  SERVICE_STATUS status{};
  // A failed query counts as not running. The start type and display name are written again before
  // the start, and neither result is checked.
  if (!QueryServiceStatus(handle, &status) || status.dwCurrentState != SERVICE_RUNNING) {
    ChangeServiceConfigW(handle, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, display.c_str());
    StartServiceW(handle, 0, nullptr);
  }
  CloseServiceHandle(handle);
  CloseServiceHandle(manager);
  return 1;
}

bool IsDcsDriverShared(HKEY key) {
  DWORD needed = 0, count = 0;
  // The first call only sizes the buffer. Success with no buffer, any other error, or zero bytes
  // all mean there is no printer to match.
  if (EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
    return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, buffer.data(), needed, &needed,
                     &count) ||
      count == 0)
    return false;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  // This loop ends only by returning: ERROR_NO_MORE_ITEMS gives false once every value has been
  // checked. For example, with values "A" and "B" and a shared printer on driver "b", index 0
  // misses and index 1 returns true.
  for (DWORD index = 0;; ++index) {
    WCHAR name[kNameChars] = {};
    // The length is reset on each pass because RegEnumValueW overwrites it with the length of the
    // name.
    DWORD chars = kNameChars;
    const LSTATUS s = RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_MORE_DATA) continue;  // longer than a driver name can be
    if (s != ERROR_SUCCESS) return false;
    for (DWORD i = 0; i < count; ++i)
      if ((printers[i].Attributes & PRINTER_ATTRIBUTE_SHARED) && CompareNoCaseAscii(printers[i].pDriverName, name) == 0)
        return true;
  }
}

int RemoveDcsLoaderService(LPCWSTR driver) {
  if (!driver) return 0;
  const std::u16string service = Component(kCompDcsService, driver, kDefaultServiceName, kNameChars);
  const std::u16string keyPath = Component(kCompRegKeyDcs, driver, kDefaultRegistryKey, kKeyChars);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return 0;
  SC_HANDLE handle = OpenServiceW(manager, service.c_str(), SERVICE_ALL_ACCESS);
  if (!handle) {
    CloseServiceHandle(manager);
    return 0;
  }
  int result = 1;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    // This driver's value is deleted first, so the sharing and emptiness checks see only the
    // drivers that remain.
    RegDeleteValueW(key, driver);
    const bool shared = IsDcsDriverShared(key);
    WCHAR name[kNameChars];
    DWORD chars = kNameChars;
    const LSTATUS first = RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
    // Any first value, even one whose name is too long, means the key still records a driver.
    const bool empty = first != ERROR_SUCCESS && first != ERROR_MORE_DATA;
    RegCloseKey(key);
    // When the key cannot be opened, the result stays 1 and the service is kept.
    if (!shared && empty) {
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath.c_str());
      result = DeleteService(handle) ? 1 : 0;
    }
  }
  CloseServiceHandle(handle);
  CloseServiceHandle(manager);
  return result;
}
