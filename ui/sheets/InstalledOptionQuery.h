// Where the installed options are learned from outside the sheets: the
// option readers' answer (QueryInstalledOptions) and the installer's duplex
// default (ApplyDuplexPrintingDefault, also used by printer set-up).
#pragma once

#include "platform/Win32.h"

// Makes long-edge duplex the printer's global default (value 2) and the
// model's duplex default in its record and cache, and stores the DEVMODE as
// the printer's global default. 0 on success, 1 when the printer has no
// DEVMODE to start from, 2 when storing it fails.
int ApplyDuplexPrintingDefault(HANDLE printer, LPCWSTR modelName, int value);

// Asks the option reader that serves the printer's port (USB ports: the
// USB reader beside the interface DLL; others: the network reader of the
// system folder) and stores its answer as the printer's installed options
// (printer data and the settings INI). Then applies the installer's duplex
// default, once per printer. A missing reader or a failed read leaves the
// options as they were. `flags` is not used.
void QueryInstalledOptions(HANDLE printer, LPCWSTR modelName, int flags);

// The installed-option words of an "Installed" bit mask of an option reader.
struct OptionReaderAnswer {
  WORD SourceOption;  // tray count - 1
  WORD DeviceOption;
};
OptionReaderAnswer DecodeInstalledOptions(DWORD installed);
// Tray count of the mask: 1 without 0x01; 2 with 0x01 only; 3 with 0x01 and
// 0x02; with 0x01, 0x02 and 0x04, 5 when 0x08 is set, else 4.
int TrayCountFromInstalled(DWORD installed);

// Applies the installer's duplex default ("DrvInst_DuplexPrinting" = 2 in
// ZEVOPT.DAT of the Windows folder) once per printer.
void ApplyInstallerDuplexDefault(HANDLE printer, LPCWSTR printerName, LPCWSTR modelName);
