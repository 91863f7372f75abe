// GDI client calls on printer device contexts, as an interface DLL makes them
// on the DC of a job it sets up (private escapes, ResetDC, AbortDoc).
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
static_assert(sizeof(DOCINFOW) == 40);

#define SP_ERROR (-1)

// The escape's answer: above 0 done, 0 not supported, below 0 an error (a
// size without its buffer, an unknown DC).
int ExtEscape(HDC dc, int escape, int inBytes, LPCSTR in, int outBytes, LPSTR out);
// The DC again when the reset succeeded, else null.
HDC ResetDCW(HDC dc, const DEVMODEW* devmode);
// Above 0 when the document was aborted, else SP_ERROR.
int AbortDoc(HDC dc);
