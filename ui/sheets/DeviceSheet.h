// The printer's own property sheet: one page, Device Options, over a
// context built around the printer's default and its installed options.
// The installed options are written when the sheet was applied; a shared
// printer is given the calibration loader service whenever the sheet
// closes (on NT 4 once the spooler has seen the printer change, on a
// short-lived thread).
#pragma once

#include "SheetContext.h"
#include "platform/ComPropSheet.h"
#include "platform/Win32.h"


KTRV_EXPORT LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO sheetInfo, LPARAM lParam);

// The page's callback; always 1.
UINT DeviceSheetPageCallback(HWND window, UINT message, PROPSHEETPAGEW* page);

// The NT 4 step after the sheet closed: `record` points to a
// DeviceSheetWaitRecord. It copies the printer's name and signals the event
// (the record may be gone from then on), waits at most one second for a
// change of the printer and gives a shared printer the loader service. 0.
struct DeviceSheetWaitRecord {
  SheetContext* Context;
  HANDLE Event;
};
DWORD PrinterChangeWaitThread(LPVOID record);

// Control 642, the long-edge feed check box: shown and enabled only for an
// A3 model feeding from the manual feed (4) or the first driver-defined
// source (257) with Letter, A4 or B5 paper (the fit-to-page paper when
// fitting); checked by FeedFlags bit 0x2.
void UpdateLongEdgeFeedControl(HWND page, const SheetContext* context);
// Whether control 642 applies to these settings.
bool LongEdgeFeedApplies(const SheetContext* context);
