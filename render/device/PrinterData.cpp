#include "PrinterData.h"

#include <cstring>
#include <mutex>

namespace {

// One per process, as GDI loads the DLL once per process. Every PDEV's
// enabling sets it while other PDEVs may be binding their modules: a lock
// of its own, under which nothing else is called.
std::mutex g_driverPathLock;
WCHAR g_driverPath[MAX_PATH];

constexpr DWORD kDefaultDivision = 0x80000;

DWORD ReadDword(HANDLE printer, LPCWSTR name, DWORD fallback) {
  DWORD type = 0, value = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(&value), sizeof value, &needed) != ERROR_SUCCESS ||
      needed != sizeof value)
    return fallback;
  return value;
}

// A string into `out` of `capacity` characters (terminator included); a
// missing, unreadable or too long value leaves it empty. Returns the bytes
// the value took, 0 when empty.
// `failure` receives the code of a read that failed for another reason than
// a missing value (a disk or memory error), else keeps what it held.
DWORD ReadString(HANDLE printer, LPCWSTR name, WCHAR* out, DWORD capacity, DWORD* failure = nullptr) {
  std::memset(out, 0, capacity * sizeof(WCHAR));
  auto note = [failure](DWORD code) {
    if (failure && *failure == 0 && code != ERROR_SUCCESS && code != ERROR_MORE_DATA && code != ERROR_FILE_NOT_FOUND)
      *failure = code;
  };
  DWORD type = 0, needed = 0;
  const DWORD probe = GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  note(probe);
  if (probe != ERROR_MORE_DATA || needed == 0 || needed > capacity * sizeof(WCHAR)) return 0;
  DWORD got = 0;
  const DWORD read = GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(out), capacity * sizeof(WCHAR), &got);
  note(read);
  if (read != ERROR_SUCCESS || got > capacity * sizeof(WCHAR)) {
    std::memset(out, 0, capacity * sizeof(WCHAR));
    return 0;
  }
  // A value without its terminator in the field is too long for it.
  out[capacity - 1] = 0;
  return got;
}

}  // namespace

void ReadPrinterDataSettings(PDEV* pdev) {
  HANDLE printer = pdev->printerHandle;
  DWORD division = ReadDword(printer, u"Division", kDefaultDivision);
  if (division < 0x10000 || division > 0x100000) division = kDefaultDivision;
  pdev->division = division;
  pdev->defaultFontBytes = ReadString(printer, u"DefaultFont", pdev->defaultFont, 33);
  pdev->compress = ReadDword(printer, u"DrvComp", 1);
  pdev->printerDataError = 0;
  ReadString(printer, u"ColorModule3", pdev->colorModuleName, 64, &pdev->printerDataError);
  ReadString(printer, u"VuzedIvori3", pdev->vuzedIvoriModuleName, 32);
  ReadString(printer, u"CompressModule3", pdev->compressModuleName, 32, &pdev->printerDataError);
}

DWORD ReadOverlayFileSetting(HANDLE printer, WCHAR (&path)[MAX_PATH + 1]) {
  std::memset(path, 0, sizeof path);
  DWORD type = 0, needed = 0;
  const DWORD probe = GetPrinterDataW(printer, kOverlayFileValue, &type, nullptr, 0, &needed);
  if (probe == ERROR_FILE_NOT_FOUND || (probe == ERROR_SUCCESS && needed == 0)) return 0;
  if (probe != ERROR_MORE_DATA && probe != ERROR_SUCCESS) return probe;
  if (type != REG_SZ || needed > sizeof path) return ERROR_INVALID_DATA;
  DWORD got = 0;
  const DWORD read = GetPrinterDataW(printer, kOverlayFileValue, &type, reinterpret_cast<LPBYTE>(path), sizeof path, &got);
  if (read != ERROR_SUCCESS || got > sizeof path || type != REG_SZ) {
    std::memset(path, 0, sizeof path);
    return read != ERROR_SUCCESS ? read : ERROR_INVALID_DATA;
  }
  // A value that fills the field without its terminator is too long.
  if (got == sizeof path && path[MAX_PATH] != 0) {
    std::memset(path, 0, sizeof path);
    return ERROR_INVALID_DATA;
  }
  return 0;
}

bool SetDriverPath(LPCWSTR path) {
  if (!path) return false;
  int length = lstrlenW(path);
  if (length >= MAX_PATH) return false;
  std::lock_guard<std::mutex> guard(g_driverPathLock);
  std::memcpy(g_driverPath, path, (static_cast<std::size_t>(length) + 1) * sizeof(WCHAR));
  return true;
}

void CopyDriverPath(WCHAR (&out)[MAX_PATH]) {
  std::lock_guard<std::mutex> guard(g_driverPathLock);
  std::memcpy(out, g_driverPath, sizeof g_driverPath);
}
