// Printer DCs of the platform's CreateDCW played by GDI hosts: while served,
// each CreateDCW of a printer gets a host of its own (with the options
// given), which the DC's DeleteDC ends.
#pragma once

#include "GdiHost.h"

namespace ktrvhost {

// Serves CreateDCW until StopServingPrinterDcs (a second call replaces the
// options for later DCs).
void ServePrinterDcs(HostOptions options = {});
void StopServingPrinterDcs();

// Why the last CreateDCW of this thread that failed could not make its DC
// (the host's LastError()); empty after one that succeeded.
const std::string& LastPrinterDcError();

}  // namespace ktrvhost
