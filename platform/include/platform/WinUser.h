// The parts of the user-interface library the system stand-in "user32.dll"
// provides, written from the public documentation. Driver code binds
// TrackMouseEvent at run time (LoadLibrary + GetProcAddress).
#pragma once

#include "platform/WinTypes.h"

#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_NONCLIENT 0x00000010
#define TME_QUERY 0x40000000
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF

struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
typedef TRACKMOUSEEVENT* LPTRACKMOUSEEVENT;
static_assert(sizeof(TRACKMOUSEEVENT) == 24);

// Edge kinds and sides of DrawEdge, also taken by DrawThemeEdge.
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_ADJUST 0x2000

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif

extern "C" {
// Headless: no pointer moves, so no WM_MOUSEHOVER or WM_MOUSELEAVE is ever
// posted. The stand-in remembers the last request so that TME_QUERY answers
// it, and TME_CANCEL clears the flags given. FALSE with
// ERROR_INVALID_PARAMETER for a missing record or a wrong cbSize, and with
// ERROR_INVALID_WINDOW_HANDLE for a null window.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
}
