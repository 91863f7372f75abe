// Spooler queries about the printer's driver and the platform version.
#pragma once

#include "platform/Win32.h"

// GetVersion's value, except that a version 3 system whose minor version is
// 10..94 and that has SPOOL32.EXE in its system directory reports 3.95.
DWORD IsWindows9xSpooler();

// GetPrinterDriverW data of `level` in a new fixed global block that the
// caller frees with GlobalFree; null on failure.
LPBYTE GetPrinterDriverLevel(HANDLE printer, DWORD level);

// The driver's help file (DRIVER_INFO_3 pHelpFile) copied into a
// process-wide buffer, or an empty text.
LPCWSTR GetDriverHelpFile(HANDLE printer);
