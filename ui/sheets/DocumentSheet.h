// The document property sheet's entry point, DrvDocumentPropertySheets.
// Called without property-sheet information it answers the DEVMODE size or
// merges a caller's DEVMODE into the printer's settings without any user
// interface; called by the common property sheet UI it builds the sheet
// context, adds the Setup, Job Options and Colour pages (and the support
// page when the model has one) and commits the edited settings.
#pragma once

#include "SheetContext.h"
#include "platform/ComPropSheet.h"

KTRV_EXPORT LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO sheetInfo, LPARAM lParam);

// The merge without user interface: the printer's default (stamped with the
// model data in use), the printer's stored DEVMODE when it carries that
// stamp, then with DM_IN_BUFFER the caller's DEVMODE with the installed
// options, written to pdmOut with DM_OUT_BUFFER or DM_UPDATE in the
// caller's layout, in at most `outputRoom` bytes. Returns 1, or the
// header's cbOut when it has no pdmOut; -1 when the printer's default
// cannot be built or the output not written.
LONG MergeDevmodeNoUi(DOCUMENTPROPERTYHEADER* header, const PRINTER_INFO_2W* printer, const DataFileVersions& stamp,
                      DWORD outputRoom);
