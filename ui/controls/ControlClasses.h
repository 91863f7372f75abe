// The four window classes of the preview controls and what the controls
// share: their state block, visual styles, palettes and mouse tracking.
#pragma once

#include "platform/UxTheme.h"
#include "platform/Win32.h"
#include "platform/WinGdi.h"
#include "platform/WinUser.h"

// Registers, in this order, "ZEVBITMAP_CTL", "ZEVPAGE_REGION_CTL",
// "ZEVPAGE_WATERMARK_CTL" and "ZEVLAYOUTPREVIEW_CTL" (names from strings 5,
// 3, 2 and 4 of the text module when it has them) for `instance`; a class
// already registered for the instance is kept. Returns 1 when all four
// exist afterwards. When a registration fails, the classes this call
// registered are unregistered again (never one an earlier call left for
// windows that may still use it) and the result is 0.
BOOL RegisterControlClasses(HINSTANCE instance, HMODULE stringModule);

// The window procedures (exported, so that templates can name the classes).
KTRV_EXPORT LRESULT MemBmpWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
KTRV_EXPORT LRESULT RgnSelectWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
KTRV_EXPORT LRESULT WatermarkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
KTRV_EXPORT LRESULT LayoutPreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Each control keeps its state in one movable zero-filled global block whose
// handle is the window's extra value at index 0, locked for one message.
bool AllocateControlState(HWND window, SIZE_T bytes);
void FreeControlState(HWND window);
HGLOBAL ControlStateHandle(HWND window);

template <class State>
class LockedState {
 public:
  explicit LockedState(HWND window)
      : m_handle(ControlStateHandle(window)), m_state(m_handle ? static_cast<State*>(GlobalLock(m_handle)) : nullptr) {}
  ~LockedState() {
    if (m_state) GlobalUnlock(m_handle);
  }
  LockedState(const LockedState&) = delete;
  LockedState& operator=(const LockedState&) = delete;
  explicit operator bool() const { return m_state != nullptr; }
  State* operator->() const { return m_state; }
  State& operator*() const { return *m_state; }

 private:
  HGLOBAL m_handle;
  State* m_state;
};

// Visual styles through the entry points the start-up bound; all do nothing
// (null, E_FAIL) while ThemesAvailable is clear.
HTHEME OpenControlTheme(HWND window, LPCWSTR classList);
void CloseControlTheme(HTHEME theme);
HRESULT DrawControlThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip);
// TrackMouseEvent(TME_LEAVE) when it was bound; false without it.
bool TrackMouseLeave(HWND window);

// WM_QUERYNEWPALETTE of a control holding a palette: selected and realised
// in a window DC, then restored; a change repaints the whole control.
// Returns the number of entries changed (0 without a palette).
LRESULT RealizeControlPalette(HWND window, HPALETTE palette);
