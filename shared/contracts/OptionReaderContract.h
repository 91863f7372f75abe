// Contract owner: the option readers QXNETEXT, QXUSBEXT (companions/optionreaders); bound by KTRV_UI.
// The option readers the Device Options page and the installed-option query
// ask: the network reader QXNETEXT.DLL (system folder) and the USB reader
// QXUSBEXT.DLL (the interface DLL's folder). Printer names are 8-bit texts
// (the ANSI code page). Both leave their answer in an option INI: section =
// printer name, key "Installed" = bit mask (0x01, 0x02, 0x04, 0x08 trays 2
// to 5, 0x10 tray option, 0x20 duplex unit, 0x40 finisher, 0x80 hard disk),
// the other keys option names with comma-separated descriptions.
#pragma once

#include "platform/WinTypes.h"

// Network reader. Nonzero: the printer's port is one the reader serves.
typedef int (*PFN_IsValidPort)(const char* printer);
// Nonzero: the printer's options can be read.
typedef int (*PFN_GetNetextCapability)(const char* printer);
// 1: options read into the option INI (no user interface).
typedef int (*PFN_ReadPrinterOptionFlag32)(const char* printer, int, int, int, DWORD flags);
// 1: options read; the reader may show its own user interface.
typedef int (*PFN_ReadPrinterOption32)(const char* printer, HWND owner, int, int);
// The option INI's path into `path` (`size` bytes); nonzero on success.
typedef int (*PFN_GetDataFileName)(const char* printer, char* path, int size);

// USB reader. Nonzero: success. The second call fills the option INI
// "QXUSBEXT.DAT" in the user's roaming application-data folder.
typedef int (*PFN_ReadPrinterOptionUSB)(const char* printer);
typedef int (*PFN_ReadPrinterOptionUSB2)(const char* printer);

inline constexpr DWORD kReadOptionFlags = 0xA00000;
