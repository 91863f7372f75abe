// Stand-in for the system's "UxTheme.dll": headless visual-style functions.
// Backgrounds are drawn plainly with the GDI client; handles are checked and rectangles come out as a themed
// system would give them. Built twice: the test-only "UxThemePartial.dll"
// does not export DrawThemeEdge.
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "../src/CallFailure.h"
#include "platform/UxTheme.h"
#include "platform/WinBase.h"
#include "platform/WinGdi.h"
#include "platform/WinString.h"

#define KTRV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Border of every themed part in this stand-in.
constexpr LONG kPartBorder = 2;

struct Theme {
  std::u16string classList;
};

std::mutex g_lock;
std::set<const Theme*> g_themes;

bool IsOpen(HTHEME theme) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_themes.count(static_cast<const Theme*>(theme)) != 0;
}

// Moves each chosen side inwards, never past the opposite side.
RECT Inset(const RECT& r, LONG left, LONG top, LONG right, LONG bottom) {
  RECT out = r;
  out.left = std::min(r.left + left, r.right);
  out.right = std::max(r.right - right, out.left);
  out.top = std::min(r.top + top, r.bottom);
  out.bottom = std::max(r.bottom - bottom, out.top);
  return out;
}

}  // namespace

KTRV_EXPORT HTHEME OpenThemeData(HWND, LPCWSTR classList) try {
  if (!classList || !*classList) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto theme = std::make_unique<Theme>(Theme{classList});
  std::lock_guard<std::mutex> g(g_lock);
  g_themes.insert(theme.get());
  return theme.release();
} catch (...) {
  return platform::FailedCall(HTHEME{});
}

KTRV_EXPORT HRESULT CloseThemeData(HTHEME theme) try {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_themes.find(static_cast<const Theme*>(theme));
  if (it == g_themes.end()) return E_HANDLE;
  delete *it;
  g_themes.erase(it);
  return S_OK;
} catch (...) {
  return platform::FailedCall(E_OUTOFMEMORY);
}

KTRV_EXPORT HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int partId, int stateId, LPCRECT rect,
                                        LPCRECT clipRect) try {
  if (!IsOpen(theme)) return E_HANDLE;
  if (!rect) return E_POINTER;
  // Drawn plainly: a tab body in the window colour, a pressed part sunken,
  // any other part as a raised button face.
  std::u16string classes;
  {
    std::lock_guard<std::mutex> g(g_lock);
    classes = static_cast<const Theme*>(theme)->classList;
  }
  const bool tabBody = platform::EqualsNoCase(classes.substr(0, 3), u"TAB") && partId == 10;
  const int saved = SaveDC(dc);
  if (clipRect) IntersectClipRect(dc, clipRect->left, clipRect->top, clipRect->right, clipRect->bottom);
  RECT r = *rect;
  if (tabBody) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  } else {
    DrawEdge(dc, &r, stateId == 3 ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
  RestoreDC(dc, saved);
  return S_OK;
} catch (...) {
  return platform::FailedCall(E_OUTOFMEMORY);
}

KTRV_EXPORT HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC, int, int, LPCRECT boundingRect,
                                                  LPRECT contentRect) try {
  if (!IsOpen(theme)) return E_HANDLE;
  if (!boundingRect || !contentRect) return E_POINTER;
  *contentRect = Inset(*boundingRect, kPartBorder, kPartBorder, kPartBorder, kPartBorder);
  return S_OK;
} catch (...) {
  return platform::FailedCall(E_OUTOFMEMORY);
}

KTRV_EXPORT HRESULT DrawThemeText(HTHEME theme, HDC, int, int, LPCWSTR text, int, DWORD, DWORD, LPCRECT rect) try {
  if (!IsOpen(theme)) return E_HANDLE;
  return text && rect ? S_OK : E_POINTER;
} catch (...) {
  return platform::FailedCall(E_OUTOFMEMORY);
}

KTRV_EXPORT HRESULT DrawThemeEdge(HTHEME theme, HDC, int, int, LPCRECT destRect, UINT edge, UINT flags,
                                  LPRECT contentRect) try {
  if (!IsOpen(theme)) return E_HANDLE;
  if (!destRect) return E_POINTER;
  if (contentRect && (flags & BF_ADJUST)) {
    const LONG width = ((edge & BDR_OUTER) ? 1 : 0) + ((edge & BDR_INNER) ? 1 : 0);
    *contentRect = Inset(*destRect, (flags & BF_LEFT) ? width : 0, (flags & BF_TOP) ? width : 0,
                         (flags & BF_RIGHT) ? width : 0, (flags & BF_BOTTOM) ? width : 0);
  }
  return S_OK;
} catch (...) {
  return platform::FailedCall(E_OUTOFMEMORY);
}
