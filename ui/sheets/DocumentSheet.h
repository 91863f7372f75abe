// The document property sheet's entry point, DrvDocumentPropertySheets.
// Called without property-sheet information it answers the DEVMODE size or
// merges a caller's DEVMODE into the printer's settings without any user
// interface (what DocumentPropertiesW asks for an application). The sheet
// itself (its pages and dialogs) is not built yet: a call with property-
// sheet information fails with ERROR_CALL_NOT_IMPLEMENTED.
#pragma once

#include "DriverDevmode.h"
#include "platform/DocumentProperties.h"
#include "platform/Win32.h"

// The caller's DEVMODE over a printer default: its public part (its own
// dmSize and dmDriverExtra words included) as far as the smaller public
// size reaches, and its private part only when the public part is 220
// bytes and the private part reaches the model name (664 bytes), at most
// 1,644 bytes of it. `sourceBytes` bounds what is read of the source.
void CopyCallerDevmode(DriverDevmode* target, const DEVMODEW* source, std::size_t sourceBytes);

// The merge without user interface: the printer's default (stamped with the
// model data in use), the printer's stored DEVMODE when it carries that
// stamp, then with DM_IN_BUFFER the caller's DEVMODE with the installed
// options, written to pdmOut with DM_OUT_BUFFER or DM_UPDATE in the
// caller's layout. Returns 1, or the header's cbOut when it has no pdmOut;
// -1 when the printer's default cannot be built or the output not written.
LONG MergeDevmodeNoUi(DOCUMENTPROPERTYHEADER* header, const PRINTER_INFO_2W* printer, const DataFileVersions& stamp);
