// What the interface DLL's start-up binds at run time.
#pragma once

#include "platform/Win32.h"

// The visual-style functions, bound by name; all six or none.
struct ThemeEntryPoints {
  FARPROC OpenThemeData;
  FARPROC CloseThemeData;
  FARPROC DrawThemeBackground;
  FARPROC GetThemeBackgroundContentRect;
  FARPROC DrawThemeText;
  FARPROC DrawThemeEdge;
};

extern ThemeEntryPoints ThemeApi;
// Set when all six theme functions were found.
extern BOOL ThemesAvailable;
// TrackMouseEvent, only while ThemesAvailable is set.
extern FARPROC TrackMouseEventProc;
