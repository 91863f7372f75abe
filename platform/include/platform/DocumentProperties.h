// Document properties: the spooler's DocumentPropertiesW and the printer
// interface DLL's DrvDocumentPropertySheets behind it, written from their
// public documentation. An application gets a printer's DEVMODE this way:
// its size (mode 0), the driver's settings as they stand (DM_OUT_BUFFER),
// or its own DEVMODE merged into them (DM_IN_BUFFER | DM_OUT_BUFFER).
#pragma once

#include "platform/DevMode.h"
#include "platform/WinDialog.h"
#include "platform/WinTypes.h"

// Mode bits of DocumentPropertiesW, carried unchanged in the header's fMode.
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_OUT_DEFAULT DM_UPDATE
#define DM_OUT_BUFFER DM_COPY
#define DM_IN_PROMPT DM_PROMPT
#define DM_IN_BUFFER DM_MODIFY
#define DM_NOPERMISSION 0x20

// What DrvDocumentPropertySheets gets as its lParam when it is called
// without property-sheet information.
struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  PDEVMODEW pdmIn;
  PDEVMODEW pdmOut;
  DWORD cbOut;  // the size of pdmOut's buffer; the driver sets the size it needs
  DWORD fMode;
};
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == KTRV_BY_WIDTH(48, 28));

// The common property sheet UI's record; only passed through here.
struct PROPSHEETUI_INFO;
typedef PROPSHEETUI_INFO* PPROPSHEETUI_INFO;
typedef LONG (*PFN_DrvDocumentPropertySheets)(PPROPSHEETUI_INFO info, LPARAM lParam);

// Loads the printer's interface DLL (its driver's configuration file) and
// calls its DrvDocumentPropertySheets without property-sheet information.
// `printer` may be null: the printer is then opened by `deviceName`. Mode 0
// answers the size of the driver's DEVMODE; otherwise IDOK (1), with the
// output written when the mode asks for it (its buffer must hold the size
// mode 0 answers). Without an input, an output starts from the user's own
// default for the printer (SetPrinterW level 9) when there is one, in the
// driver's layout (one in another layout is converted by the driver's
// DrvConvertDevMode first); one that cannot be read fails the call with the
// cause. A negative answer is a failure with the last error set:
// ERROR_INVALID_PRINTER_NAME (an unknown printer), ERROR_MOD_NOT_FOUND (no
// interface DLL), ERROR_PROC_NOT_FOUND (it has no such entry point),
// ERROR_CALL_NOT_IMPLEMENTED (DM_IN_PROMPT: the stand-in shows no sheets),
// or what the driver set.
LONG DocumentPropertiesW(HWND window, HANDLE printer, LPWSTR deviceName, PDEVMODEW output, PDEVMODEW input,
                         DWORD mode);
