// GDI client calls on printer device contexts, as an interface DLL makes them
// on the DC of a job it sets up (private escapes, ResetDC, AbortDoc) and as
// an application prints a document (CreateDC, StartDoc, pages, EndDoc;
// DeleteDC is WinGdi.h's).
//
// The stand-in has no GDI of its own for printer DCs: the program that plays
// GDI for a DC (the GDI host, tools/host) registers it (PrinterDcHost.h) and
// answers these calls; an unregistered DC fails with ERROR_INVALID_HANDLE.
#pragma once

#include "platform/DevMode.h"
#include "platform/WinTypes.h"

struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};
static_assert(sizeof(DOCINFOW) == KTRV_BY_WIDTH(40, 20));

#define SP_ERROR (-1)

// A DC for the printer `device` (the driver name is not used; no port),
// made by the program that plays GDI (PrinterDcHost.h); null with the last
// error set when it cannot be made.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* devmode);
// The job id (above 0), else SP_ERROR.
int StartDocW(HDC dc, const DOCINFOW* info);
// Above 0 when done, else SP_ERROR.
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);

// The escape's answer: above 0 done, 0 not supported, below 0 an error (a
// size without its buffer, an unknown DC).
int ExtEscape(HDC dc, int escape, int inBytes, LPCSTR in, int outBytes, LPSTR out);
// The DC again when the reset succeeded, else null.
HDC ResetDCW(HDC dc, const DEVMODEW* devmode);
// Above 0 when the document was aborted, else SP_ERROR.
int AbortDoc(HDC dc);
