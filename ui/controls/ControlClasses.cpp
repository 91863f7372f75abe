/*
 * Registers the four preview control classes and supplies what the controls share. Each class name
 * comes from the string module when it provides one, else the built-in name. A failed registration
 * undoes only the classes this call created. Each window keeps a movable global state block whose
 * handle sits in extra slot 0; it is allocated and freed here and locked per message by
 * LockedState. Visual-style calls and mouse-leave tracking go through entry points bound elsewhere
 * and do nothing when those are absent.
 */
#include "ControlClasses.h"

#include <iterator>

#include "ResourceLoader.h"
#include "Startup.h"

namespace {

// nameId is the string number of the class name. faceBackground gives the class the button-face
// system brush; otherwise there is no background brush.
struct ControlClass {
  UINT nameId;
  const char16_t* builtInName;
  WNDPROC proc;
  bool faceBackground;
};

const ControlClass kControlClasses[] = {
    {5, u"ZEVBITMAP_CTL", MemBmpWndProc, false},
    {3, u"ZEVPAGE_REGION_CTL", RgnSelectWndProc, false},
    {2, u"ZEVPAGE_WATERMARK_CTL", WatermarkProc, true},
    {4, u"ZEVLAYOUTPREVIEW_CTL", LayoutPreviewProc, true},
};

constexpr int kClassNameChars = 128;

// The buffer is cleared first. A missing module or a load result of zero or less falls back to the
// built-in name, which lstrcpynW truncates to the buffer.
void ClassName(const ControlClass& c, HMODULE stringModule, WCHAR (&name)[kClassNameChars]) {
  name[0] = 0;
  if (!stringModule || LoadResourceString(stringModule, c.nameId, name, kClassNameChars) <= 0)
    lstrcpynW(name, c.builtInName, kClassNameChars);
}

// A bound entry point as its own type.
template <class F>
F Bound(FARPROC p) {
  // Converting through void* moves the pointer to the caller's function type.
  return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

}  // namespace

BOOL RegisterControlClasses(HINSTANCE instance, HMODULE stringModule) {
  ActivationScope scope;
  // Only classes marked here are removed on failure.
  bool registered[std::size(kControlClasses)] = {};
  for (std::size_t i = 0; i < std::size(kControlClasses); ++i) {
    const ControlClass& c = kControlClasses[i];
    WCHAR name[kClassNameChars];
    ClassName(c, stringModule, name);
    WNDCLASSW existing;
    // A class found already registered is skipped and left unmarked, so a rollback never touches
    // it.
    if (GetClassInfoW(instance, name, &existing)) continue;
    WNDCLASSW wc{};
    wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = c.proc;
    // The 8 extra bytes hold the state handle, read and written at index 0.
    wc.cbWndExtra = 8;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // COLOR_BTNFACE + 1 is the system-colour form that RegisterClassW accepts as a brush.
    wc.hbrBackground = c.faceBackground ? reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1)) : nullptr;
    wc.lpszClassName = name;
    if (RegisterClassW(&wc)) {
      registered[i] = true;
      continue;
    }
    // Take back what this call registered, in reverse order; classes found
    // registered may be in use by another sheet's windows and stay.
    const DWORD error = GetLastError();
    // The loop visits i - 1 down to 0; class i itself was never registered. The name buffer is
    // reused for each unregistration.
    for (std::size_t j = i; j-- > 0;) {
      if (!registered[j]) continue;
      ClassName(kControlClasses[j], stringModule, name);
      UnregisterClassW(name, instance);
    }
    // UnregisterClassW may overwrite the error, so the registration error is put back for the
    // caller.
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

bool AllocateControlState(HWND window, SIZE_T bytes) {
  // Zero-fill makes every state field start as zero or null.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!block) return false;
  SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(block));
  return true;
}

void FreeControlState(HWND window) {
  if (HGLOBAL block = ControlStateHandle(window)) {
    // The slot is cleared before the block is freed, so a later lookup finds null and LockedState
    // reports no state.
    SetWindowLongPtrW(window, 0, 0);
    GlobalFree(block);
  }
}

HGLOBAL ControlStateHandle(HWND window) { return reinterpret_cast<HGLOBAL>(GetWindowLongPtrW(window, 0)); }

HTHEME OpenControlTheme(HWND window, LPCWSTR classList) {
  if (!ThemesAvailable || !ThemeApi.OpenThemeData) return nullptr;
  return Bound<PFN_OpenThemeData>(ThemeApi.OpenThemeData)(window, classList);
}

void CloseControlTheme(HTHEME theme) {
  if (theme && ThemeApi.CloseThemeData) Bound<PFN_CloseThemeData>(ThemeApi.CloseThemeData)(theme);
}

HRESULT DrawControlThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip) {
  if (!theme || !ThemeApi.DrawThemeBackground) return E_FAIL;
  return Bound<PFN_DrawThemeBackground>(ThemeApi.DrawThemeBackground)(theme, dc, part, state, rect, clip);
}

bool TrackMouseLeave(HWND window) {
  if (!TrackMouseEventProc) return false;
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
  return Bound<PFN_TrackMouseEvent>(TrackMouseEventProc)(&track) != FALSE;
}

LRESULT RealizeControlPalette(HWND window, HPALETTE palette) {
  if (!palette) return 0;
  HDC dc = GetDC(window);
  if (!dc) return 0;
  // FALSE selects the palette as a foreground palette. The old palette goes back before the DC is
  // released.
  HPALETTE old = SelectPalette(dc, palette, FALSE);
  const UINT changed = RealizePalette(dc);
  SelectPalette(dc, old, FALSE);
  ReleaseDC(window, dc);
  if (changed) InvalidateRect(window, nullptr, TRUE);
  return static_cast<LRESULT>(changed);
}
