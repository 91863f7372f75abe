// The visual-style functions of the system stand-in "UxTheme.dll", declared
// from the public documentation. Driver code binds all six at run time
// (LoadLibrary + GetProcAddress) and uses them only when every one is found.
#pragma once

#include "platform/WinTypes.h"
#include "platform/WinUser.h"

typedef const RECT* LPCRECT;

#ifndef E_HANDLE
#define E_HANDLE ((HRESULT)0x80070006L)
#endif

extern "C" {
// Headless stand-ins: arguments are checked and the results are the ones a
// themed system gives; DrawThemeBackground draws plainly (a "Tab" body, part
// 10, in the window colour; other parts as a button face, sunken in state 3),
// the text and edge calls draw nothing.
// A new theme handle for any non-empty class list ("BUTTON", "BUTTON;EDIT");
// null for a missing or empty list.
HTHEME OpenThemeData(HWND hwnd, LPCWSTR classList);
// S_OK; E_HANDLE for a handle that is not open.
HRESULT CloseThemeData(HTHEME theme);
// S_OK; E_HANDLE for a theme not open, E_POINTER for a missing rectangle.
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int partId, int stateId, LPCRECT rect, LPCRECT clipRect);
// The bounding rectangle less the stand-in's fixed part border (2 units a
// side, never inverting the rectangle).
HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC dc, int partId, int stateId, LPCRECT boundingRect,
                                      LPRECT contentRect);
HRESULT DrawThemeText(HTHEME theme, HDC dc, int partId, int stateId, LPCWSTR text, int cchText, DWORD textFlags,
                      DWORD textFlags2, LPCRECT rect);
// With BF_ADJUST, contentRect receives the destination less the edge width
// (1 unit per outer and per inner border) on the sides given.
HRESULT DrawThemeEdge(HTHEME theme, HDC dc, int partId, int stateId, LPCRECT destRect, UINT edge, UINT flags,
                      LPRECT contentRect);
}

// Signatures for binding the functions by name.
typedef BOOL (*PFN_TrackMouseEvent)(LPTRACKMOUSEEVENT);
typedef HTHEME (*PFN_OpenThemeData)(HWND, LPCWSTR);
typedef HRESULT (*PFN_CloseThemeData)(HTHEME);
typedef HRESULT (*PFN_DrawThemeBackground)(HTHEME, HDC, int, int, LPCRECT, LPCRECT);
typedef HRESULT (*PFN_GetThemeBackgroundContentRect)(HTHEME, HDC, int, int, LPCRECT, LPRECT);
typedef HRESULT (*PFN_DrawThemeText)(HTHEME, HDC, int, int, LPCWSTR, int, DWORD, DWORD, LPCRECT);
typedef HRESULT (*PFN_DrawThemeEdge)(HTHEME, HDC, int, int, LPCRECT, UINT, UINT, LPRECT);
