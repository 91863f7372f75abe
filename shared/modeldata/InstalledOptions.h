// Installed options: the hardware a printer has (finisher, hard disk, duplex
// unit, job spool, optional trays) and two PC-environment switches. They are
// kept per printer outside the DEVMODE, so that every user's DEVMODE sees the
// same installation: as REG_DWORD printer data, and on systems of major
// version 6 and up the two option words also in the settings INI section
// "<printer name>, Device Option", which takes precedence when read.
//
// NOTE: the settings INI is writable by every user, so on those systems any
// user can change the installation that every other user's DEVMODE reports.
#pragma once

#include <cstdint>

#include "DefaultSettings.h"
#include "DriverDevmode.h"
#include "platform/Win32.h"

// The four words as the driver stores them.
struct InstalledOptionWords {
  uint16_t DeviceOption;  // kDeviceOption*
  uint16_t SourceOption;  // kSourceOption*
  int16_t EnvDocContents;
  int16_t EnvWarningDisplay;
};

// The words a default DEVMODE of the model carries: DeviceOption from
// UDHdd, UDJobSpool, UDFinisher and UDDuplex, SourceOption from
// UDSouceOption, EnvDocContents 0 and EnvWarningDisplay from UDEnvWarningDlg.
InstalledOptionWords ModelInstalledOptions(const DefaultSettings& defaults);

// Fills DeviceOption (masked with kDeviceOptionLegal), SourceOption,
// EnvDocContents and EnvWarningDisplay of `devmode` from the INI section (the
// option words, version 6 and up) and the printer data.
//
// A value the printer does not have yet (ERROR_FILE_NOT_FOUND) takes the
// model default of the printer's driver, which is then stored for it, so
// that a printer without stored options gets its model's. Only such absent
// values are ever written, and only from the model defaults: never from
// `devmode`, which may hold an application's settings.
// Any other read failure (access denied, a value too large) stops reading:
// the fields not read yet keep their values and nothing is written.
// Nothing is written either when the printer's model is not loaded. The INI
// is not consulted when the printer's name cannot be read.
void ReadInstalledOptions(HANDLE printer, DriverDevmode* devmode);
// The same for a caller that has just read the printer's name (null: it is
// read from the printer), sparing the spooler a second query.
void ReadInstalledOptions(HANDLE printer, LPCWSTR printerName, DriverDevmode* devmode);

// Stores the four words of `devmode` as printer data and, on version 6 and
// up, DeviceOption and SourceOption in the printer's INI section (as decimal
// texts). The INI part is left out when the printer's name cannot be read,
// as a section without the name would be shared by every such printer.
// All of it or none: the two INI keys go in one rewrite of the section
// under the settings INI lock, and a store that fails puts back the
// printer data written before it (nothing is written when a value cannot
// be read first). Returns ERROR_SUCCESS, or the error of the store that
// failed (for the INI its last error, ERROR_WRITE_FAULT when it left
// none). The cause is noted for the report (NoteStoreFault: the printer's
// data, or the INI's read, write or lock), and so is a put-back that failed
// (NotePutBackFailed): every value is tried, and the INI, which readers
// take first for the two option words, still holds the old ones.
DWORD WriteInstalledOptions(HANDLE printer, const DriverDevmode* devmode);
