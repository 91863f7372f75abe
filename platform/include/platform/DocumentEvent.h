// The document events of a printer interface DLL (DrvDocumentEvent) and the
// spooler's job-attribute query (DrvQueryJobAttributes), written from their
// public documentation: the event codes, what travels in pvIn and pvOut,
// and the records.
//
// GDI calls DrvDocumentEvent around every printer DC on the thread that
// makes the GDI call: PRE events before GDI does its part, POST events
// after. pvIn and pvOut per event:
//   CREATEDCPRE   pvIn DOCEVENT_CREATEDCPRE*; pvOut DEVMODEW** that receives
//                 the DEVMODE GDI creates the DC with (hdc is null)
//   CREATEDCPOST  pvIn DEVMODEW** holding what CREATEDCPRE gave (hdc null
//                 when the DC could not be created)
//   RESETDCPRE    pvIn DEVMODEW** holding the application's DEVMODE; pvOut
//                 DEVMODEW** that receives the DEVMODE the DC is reset to
//   RESETDCPOST   pvIn DEVMODEW** holding what RESETDCPRE gave
//   STARTDOCPRE   pvIn DOCINFOW** holding the application's DOCINFOW
//   STARTDOCPOST  pvIn DWORD* holding the spooler's job id
//   ESCAPE        pvIn DOCEVENT_ESCAPE*
// The others carry nothing.
#pragma once

#include "platform/DevMode.h"
#include "platform/WinTypes.h"

#define DOCUMENTEVENT_FIRST 1
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
#define DOCUMENTEVENT_STARTDOCPRE 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ENDDOCPRE 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_QUERYFILTER 14

// Results: FAILURE makes the GDI call fail.
#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_FAILURE (-1)

struct DOCEVENT_CREATEDCPRE {
  PWSTR pszDriver;
  PWSTR pszDevice;
  PDEVMODEW pdm;
  BOOL bIC;
};

struct DOCEVENT_ESCAPE {
  int iEscape;
  int cjInput;
  PVOID pvInData;
};

typedef int (*PFN_DrvDocumentEvent)(HANDLE printer, HDC dc, int event, ULONG inBytes, PVOID in, ULONG outBytes,
                                    PVOID out);

// DrvQueryJobAttributes levels 1 to 3: what the driver does itself of
// N-up and copies, so that the spooler does not do it again.
struct ATTRIBUTE_INFO_1 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
};
struct ATTRIBUTE_INFO_2 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
  DWORD dwColorOptimization;
};
struct ATTRIBUTE_INFO_3 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
  DWORD dwColorOptimization;
  short dmPrintQuality;
  short dmYResolution;
};
static_assert(sizeof(ATTRIBUTE_INFO_1) == 28 && sizeof(ATTRIBUTE_INFO_2) == 32 && sizeof(ATTRIBUTE_INFO_3) == 36);

typedef BOOL (*PFN_DrvQueryJobAttributes)(HANDLE printer, PDEVMODEW devmode, DWORD level, LPBYTE info);
