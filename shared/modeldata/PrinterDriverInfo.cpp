/*
 * Asks the spooler about a printer's driver and adjusts the reported platform version.
 * GetPrinterDriverLevel sizes the data with a first call and fills a fixed global block with a
 * second. GetDriverHelpFile copies the help path from that block into one static buffer, which
 * each call overwrites.
 */
#include "PrinterDriverInfo.h"

#include <string>

#include "DriverModule.h"

DWORD IsWindows9xSpooler() {
  DWORD v = GetVersion();
  DWORD major = LOBYTE(LOWORD(v)), minor = HIBYTE(LOWORD(v));
  if (major == 3 && minor >= 10 && minor <= 94) {
    WCHAR sys[MAX_PATH];
    UINT n = GetSystemDirectoryW(sys, MAX_PATH);
    // Leaves room within MAX_PATH for the 12 characters of \SPOOL32.EXE and the terminator.
    if (n > 0 && n < MAX_PATH - 13) {
      std::u16string spool = std::u16string(sys, n) + u"\\SPOOL32.EXE";
      // Keeps the high word as GetVersion gave it and puts major 3, minor 95 into the low word.
      if (GetFileAttributesW(spool.c_str()) != INVALID_FILE_ATTRIBUTES) return (v & 0xFFFF0000u) | 3u | (95u << 8);
    }
  }
  return v;
}

LPBYTE GetPrinterDriverLevel(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  if (GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed == 0)
    return nullptr;
  auto* block = static_cast<LPBYTE>(GlobalAlloc(GMEM_FIXED, needed));
  if (!block) return nullptr;
  if (!GetPrinterDriverW(printer, nullptr, level, block, needed, &needed)) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

LPCWSTR GetDriverHelpFile(HANDLE printer) {
  static WCHAR helpFile[MAX_PATH];
  helpFile[0] = 0;
  if (LPBYTE info = GetPrinterDriverLevel(printer, 3)) {
    auto* di = reinterpret_cast<DRIVER_INFO_3W*>(info);
    if (di->pHelpFile) platform::CopyText(helpFile, MAX_PATH, di->pHelpFile);
    GlobalFree(info);
  }
  return helpFile;
}
