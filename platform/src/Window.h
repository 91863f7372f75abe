// The window layer's internals: classes, the window table and what the
// dialog manager and the predefined controls share.
//
// One process-wide table guarded by one lock; window procedures are always
// called without it, so they may call back into anything. A window's
// rectangle is kept in its parent's client coordinates (screen coordinates
// for a top-level window); every top-level window paints into a 24-bpp
// surface of its own size, and its descendants paint into the same surface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Gdi.h"
#include "platform/WinUser.h"

namespace platform::ui {

using engine::Region;

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  bool predefined = false;
  int windows = 0;
};

// Class-specific state of a predefined control.
struct ControlState {
  virtual ~ControlState() = default;
};

// The token that stands for a thread's default input method context.
inline HIMC DefaultInputContext() { return reinterpret_cast<HIMC>(static_cast<std::uintptr_t>(0x1A0C0)); }

struct Window {
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT_PTR id = 0;
  DWORD helpId = 0;
  RECT rect{};
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;  // top of the z-order first
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  bool created = false;
  bool destroying = false;
  // Dialogs.
  bool isDialog = false;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  HFONT dialogFont = nullptr;
  bool ownsFont = false;
  int baseX = 8, baseY = 16;
  WORD templateId = 0;
  // The input method context associated with the window: the thread's
  // default one until ImmAssociateContext changes it (null: detached).
  HIMC inputContext = DefaultInputContext();
  // Painting.
  Region update;  // client coordinates
  bool erase = false;
  std::shared_ptr<gdi::Surface> surface;  // top-level windows
  std::shared_ptr<ControlState> control;
};

std::mutex& TableLock();
// With TableLock() held.
Window* Find(HWND window);
// A copy of what a caller may read without the lock; false for no window.
bool Snapshot(HWND window, Window& out);

// Non-client border widths of a style: left, top, right, bottom.
RECT NonClient(DWORD style, DWORD exStyle, bool topLevel);
// The non-client edges of a window as its class draws them.
RECT FrameOf(const Window& w);
// The client rectangle of a window in its own coordinates (0, 0 at the
// client origin); empty for no window.
RECT ClientRectOf(HWND window);
// Where a window's client origin lies on its top-level surface, the
// surface, and the visible part of the client area on it.
bool SurfacePlace(HWND window, bool wholeWindow, std::shared_ptr<gdi::Surface>& surface, POINT& origin,
                  Region& visible);

// WM_COMMAND to the parent with the control's id and a notification code.
void NotifyParent(HWND control, WORD code);
// The font a control was given with WM_SETFONT (the system font otherwise).
HFONT ControlFont(HWND control);
// The class background brush of a window.
HBRUSH ClassBrush(HWND window);
// A brush for a system colour index plus 1, or the brush itself.
HBRUSH RealBrush(HBRUSH brush);

// Predefined classes and their procedures (Controls*.cpp, Dialog.cpp).
void RegisterPredefinedClasses();
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT HeaderProc(HWND, UINT, WPARAM, LPARAM);
LRESULT UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TrackBarProc(HWND, UINT, WPARAM, LPARAM);

// The control state of a window, made on first use.
template <class T>
std::shared_ptr<T> StateOf(HWND window) {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_shared<T>();
  return std::dynamic_pointer_cast<T>(w->control);
}

// Plain drawing used by the predefined controls.
void DrawPlainText(HDC dc, const std::u16string& text, RECT rect, UINT format, COLORREF color);
void Draw3dRect(HDC dc, RECT rect, COLORREF topLeft, COLORREF bottomRight);
// The brush WM_CTLCOLOR* of the parent gives for a control (it may set the
// DC's colours).
HBRUSH ControlColor(HWND control, HDC dc, UINT message);

BOOL TrackMouse(LPTRACKMOUSEEVENT track);
// Runs posted messages and, with `paint`, pending paints.
void Pump(bool paint);
// The innermost running modal loop is about to retrieve a message: it ends
// when its dialog has been ended (Dialog.cpp). Called before and after each
// input UiHost.h delivers and before each posted message.
void ModalLoopTurn();
void AddPredefinedClass(const char16_t* name, WNDPROC proc, int extra, HBRUSH background, HCURSOR cursor);

}  // namespace platform::ui
