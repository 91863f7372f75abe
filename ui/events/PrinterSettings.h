// A printer's settings as the interface DLL's entry points see them: the
// printer's level-2 information with the model data of its driver loaded,
// and the printer's default DEVMODE with a caller's DEVMODE merged in and
// the printer's installed options read in. The document events make each
// DC's DEVMODE this way and the PrintTicket provider binds a printer the
// same way, so that a ticket and a job of one printer and user see the same
// settings.
#pragma once

#include <cstddef>

#include "DriverDevmode.h"
#include "PrinterInfo.h"
#include "platform/Win32.h"

// The printer's level-2 information, with the model data of its driver
// loaded first (as every document event does); null when the information
// cannot be read. The caller frees the block with GlobalFree.
PRINTER_INFO_2W* ReadPrinterAndModel(HANDLE printer);

// The model of the printer's driver (the model is identified by the
// driver's installed name), null when its data are not loaded.
PrinterInfo* PrinterModel(const PRINTER_INFO_2W* info);

// The printer's settings for `devmode` (null: none; at most `bytes` of it
// are read): the printer's default DEVMODE into `defaults` (when given)
// and, into `merged`, that default with `devmode` merged in and the
// installed options read in. All of it runs under DriverLock, so that a
// model reload or the merge of another printer of the model is never seen
// half done. False, with both records zero-filled, when the printer has no
// name or no default can be built (its model is not loaded).
bool MergePrinterSettings(HANDLE printer, const PRINTER_INFO_2W* info, const DEVMODEW* devmode, std::size_t bytes,
                          DriverDevmode* merged, DriverDevmode* defaults = nullptr);

// The record a DC is handed, settled from MergePrinterSettings' two: the
// default with `merged` merged in again (after the user paper table is
// reloaded) and the installed options read in once more, so that every
// setting agrees with the printer's installation (a duplex setting without
// the duplex unit goes). Under DriverLock. `out` may be `merged` itself.
void SettlePrinterSettings(HANDLE printer, const PRINTER_INFO_2W* info, const DriverDevmode& defaults,
                           const DriverDevmode& merged, DriverDevmode* out);

// Both steps: the DEVMODE the printer's document events hand GDI for a DC
// created with `devmode` (null: none; at most `bytes` of it are read).
// False, with `out` zero-filled, as MergePrinterSettings.
bool PrinterSettingsFor(HANDLE printer, const PRINTER_INFO_2W* info, const DEVMODEW* devmode, std::size_t bytes,
                        DriverDevmode* out);
