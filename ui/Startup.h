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
// The interface DLL's activation context (from its manifest), under which
// window classes are registered and companion modules loaded;
// INVALID_HANDLE_VALUE when none was made.
HANDLE DriverActivationContext();

// Runs a scope with the interface DLL's activation context active.
class ActivationScope {
 public:
  ActivationScope();
  ~ActivationScope();
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;

 private:
  ULONG_PTR m_cookie = 0;
  bool m_active = false;
};
