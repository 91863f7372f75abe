// Printer set-up: what a printer needs before the rest of the driver can
// serve it (the shared folder, font substitutions, file rights, the printer
// data that names the companion modules for the graphics DLL, the print
// processor on NT 4) and the installed options the installer left in its
// option file.
#pragma once

#include <cstdint>

#include "platform/Win32.h"

// InitializePrinter's results.
enum : int {
  kInitNoContext = -1,     // the temporary sheet context could not be allocated
  kInitLeftAsIs = 0,       // the printer data exist already, or the model cannot be loaded
  kInitWritten = 1,        // the printer data were written
  kInitWrittenNoFonts = 2, // written, but the model's font substitutions could not be set up
};

// Sets the printer up; the printer data are written once per printer.
int InitializePrinter(HANDLE printer);

// The installed-option words from the installer's "Installed" bit mask.
std::uint16_t DeviceOptionFromInstalled(DWORD installed);
std::uint16_t SourceOptionFromInstalled(DWORD installed);
// Reads the installer's option file (ZEVOPT.DAT in the Windows folder) for
// the printer: the option words go to the printer data and the settings
// INI when "Installed" is not 0, and "DrvInst_DuplexPrinting" = 2 makes
// long-edge duplex the printer's default (once per printer).
void ApplyInstallerOptions(HANDLE printer);

// Gives Everyone read and write access to a file; FALSE leaves it unchanged.
BOOL GrantEveryoneAccess(LPCWSTR path);

// The NT 4 print processor: copied into the print-processor folder and
// registered, or replaced at the next restart when ours is newer; the
// printer is set to use it. Local printers only.
void InstallNt4PrintProcessor(HANDLE printer);
// Sets a local printer's print processor to the index file's
// PrintProcessor_V3 when it is installed (systems after NT 4).
void SetPrintProcessorV3(const PRINTER_INFO_2W* printer);
