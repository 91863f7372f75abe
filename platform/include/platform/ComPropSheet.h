// The common property-sheet UI contract of a printer interface DLL, written
// from the public documentation: the records and codes of
// DrvDocumentPropertySheets and DrvDevicePropertySheets and of the
// ComPropSheet callback they are given. platform/PropertySheetHost.h plays
// the common property-sheet UI's side.
#pragma once

#include "platform/CommCtrl.h"
#include "platform/DevMode.h"

// Values of PROPSHEETUI_INFO's Reason word, the step that the PFNPROPSHEETUI callback is called
// for.
#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4
#define PROPSHEETUI_REASON_BEFORE_INIT 5
#define PROPSHEETUI_INFO_VERSION 0x0100
#define PSUIINFO_UNICODE 0x0001

// Codes for the `function` argument of PFNCOMPROPSHEET; the meaning of lParam1 and lParam2 depends
// on this code.
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_ADD_PFNPROPSHEETUIW 5
#define CPSFUNC_DELETE_HCOMPROPSHEET 6
#define CPSFUNC_SET_HSTARTPAGE 7
#define CPSFUNC_GET_PAGECOUNT 8
#define CPSFUNC_SET_RESULT 9

#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3

#define PSUIHDRF_OBSOLETE 0x0001
#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
// When set, the header's union is read as hIcon; otherwise it is read as the resource IconID.
#define PSUIHDRF_USEHICON 0x0008
#define PSUIHDRF_DEFTITLE 0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

typedef LONG_PTR (*PFNCOMPROPSHEET)(HANDLE comPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);

struct PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;
};
typedef PROPSHEETUI_INFO* PPROPSHEETUI_INFO;
// With 8-byte pointers, the four WORDs take 8 bytes and the five pointer-sized fields take 40,
// giving 48. With 4-byte pointers it is 8 + 20 = 28. Reordering or adding fields breaks this.
static_assert(sizeof(PROPSHEETUI_INFO) == KTRV_BY_WIDTH(48, 28));

typedef LONG (*PFNPROPSHEETUI)(PPROPSHEETUI_INFO info, LPARAM lParam);

struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  union {
    HICON hIcon;
    ULONG_PTR IconID;
  };
};
typedef PROPSHEETUI_INFO_HEADER* PPROPSHEETUI_INFO_HEADER;
// With 8-byte pointers, the two WORDs are padded to 8 and four pointer-sized fields follow: 8 + 32
// = 40. With 4-byte pointers it is 4 + 16 = 20.
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == KTRV_BY_WIDTH(40, 20));

struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
};
typedef SETRESULT_INFO* PSETRESULT_INFO;
// With 8-byte pointers, 4 bytes of WORDs plus 4 padding plus two 8-byte fields make 24. With
// 4-byte pointers it is 4 + 8 = 12.
static_assert(sizeof(SETRESULT_INFO) == KTRV_BY_WIDTH(24, 12));

// The mode bits of a DOCUMENTPROPERTYHEADER.
#ifndef DM_UPDATE
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
// These names reuse the same bit values as the ones above them, so either spelling tests the same
// bit of fMode.
#define DM_OUT_BUFFER DM_COPY
#define DM_IN_PROMPT DM_PROMPT
#define DM_IN_BUFFER DM_MODIFY
#endif
#define DM_NOPERMISSION 0x0020

struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  DWORD cbOut;
  DWORD fMode;
};
typedef DOCUMENTPROPERTYHEADER* PDOCUMENTPROPERTYHEADER;
// With 8-byte pointers: 8 (WORDs plus padding) + 32 (four pointers) + 8 (two DWORDs) = 48. With
// 4-byte pointers it is 4 + 16 + 8 = 28.
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == KTRV_BY_WIDTH(48, 28));

#define DPS_NOPERMISSION 0x0001
struct DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};
typedef DEVICEPROPERTYHEADER* PDEVICEPROPERTYHEADER;
static_assert(sizeof(DEVICEPROPERTYHEADER) == KTRV_BY_WIDTH(24, 12));
