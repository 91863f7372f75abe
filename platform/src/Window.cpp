// The window layer: classes, the window table, messages, window data,
// position, focus and capture, painting, DCs and the interface library's
// drawing helpers.
#include "CallFailure.h"
#include "Window.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "EngineRegion.h"
#include "PlatformState.h"
#include "platform/Control.h"
#include "platform/UiHost.h"
#include "platform/WinBase.h"
#include "platform/WinDialog.h"
#include "platform/WinString.h"

namespace platform::ui {

namespace {

struct Table {
  std::mutex lock;
  std::map<ULONG_PTR, std::unique_ptr<Window>> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  ULONG_PTR nextHandle = 0x00020000;
  ATOM nextAtom = 0xC000;
  HWND focus = nullptr;
  HWND capture = nullptr;
  HWND active = nullptr;
  std::deque<MSG> posted;
  bool predefinedDone = false;
};

Table& TheTable() {
  static auto* table = new Table;  // lives for the process
  return *table;
}

ULONG_PTR Key(HWND window) { return reinterpret_cast<ULONG_PTR>(window); }

bool SameName(const std::u16string& a, LPCWSTR b) {
  if (IS_INTRESOURCE(b)) return false;
  return EqualsNoCase(a, View(b));
}

// With the lock held.
std::shared_ptr<WindowClass> FindClass(Table& t, LPCWSTR name, HINSTANCE instance) {
  if (!name) return nullptr;
  auto matches = [&](const std::shared_ptr<WindowClass>& c) {
    return IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)) : SameName(c->name, name);
  };
  for (auto& c : t.classes)
    if (!c->predefined && !(c->style & CS_GLOBALCLASS) && c->instance == instance && matches(c)) return c;
  for (auto& c : t.classes)
    if (!c->predefined && (c->style & CS_GLOBALCLASS) && matches(c)) return c;
  for (auto& c : t.classes)
    if (c->predefined && matches(c)) return c;
  return nullptr;
}

bool IsTopLevel(const Window& w) { return !(w.style & WS_CHILD) || !w.parent; }

DWORD g_sysColors[31] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};

// Sends to a window's procedure without the lock; 0 for no window.
LRESULT Call(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->proc;
  }
  return proc ? proc(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

// Adds `area` (client coordinates of `window`) to the update regions of the
// window and, unless it clips its children, of the visible children under it.
// `allChildren` reaches the children of a WS_CLIPCHILDREN window too, as a
// window shown or uncovered needs (RDW_ALLCHILDREN).
void Invalidate(HWND window, const Region& area, bool erase, bool allChildren = false) {
  std::vector<std::pair<HWND, Region>> children;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) return;
    RECT c = ClientRectOf(window);
    Region part = area.Intersect(Region(c));
    w->update = w->update.Union(part);
    w->erase = w->erase || erase;
    // A window that clips its children still paints under its transparent
    // ones (group boxes), which then draw again over it.
    const bool clips = (w->style & WS_CLIPCHILDREN) && !allChildren;
    for (HWND child : w->children) {
      Window* cw = Find(child);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      if (clips && !(cw->exStyle & WS_EX_TRANSPARENT)) continue;
      RECT nc = FrameOf(*cw);
      Region inChild = part.Offset(-(cw->rect.left + nc.left), -(cw->rect.top + nc.top));
      children.push_back({child, inChild});
    }
  }
  for (auto& [child, r] : children)
    if (!r.IsEmpty()) Invalidate(child, r, erase, allChildren);
}

// Paints a shown window whose update region is not empty, then its
// children (bottom of the z-order first, transparent ones after their
// siblings). A hidden window and everything in it paint nothing.
void PaintTree(HWND window) {
  bool pending = false;
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w || !(w->style & WS_VISIBLE)) return;
    pending = !w->update.IsEmpty();
    std::vector<HWND> transparent;
    for (HWND child : w->children) {
      Window* cw = Find(child);
      (cw && (cw->exStyle & WS_EX_TRANSPARENT) ? transparent : children).push_back(child);
    }
    // Painted from the back: the transparent ones go to the front of the list.
    children.insert(children.begin(), transparent.begin(), transparent.end());
  }
  if (pending) {
    Call(window, WM_PAINT, 0, 0);
    std::lock_guard<std::mutex> g(TableLock());
    if (Window* w = Find(window)) {
      w->update = Region();  // a procedure that never called BeginPaint
      w->erase = false;
    }
  }
  for (auto it = children.rbegin(); it != children.rend(); ++it) PaintTree(*it);
}

std::vector<HWND> TopLevels() {
  std::lock_guard<std::mutex> g(TableLock());
  std::vector<HWND> out;
  for (auto& [key, w] : TheTable().windows)
    if (IsTopLevel(*w)) out.push_back(reinterpret_cast<HWND>(key));
  return out;
}

// A top-level window draws on at most this many pixels each way (four
// screens); what lies beyond is clipped, as the off-screen part of a window is.
constexpr LONG kMaxSurfaceSide = 4096;

void MakeSurface(Window& w) {
  auto old = w.surface;
  const int width = static_cast<int>(std::clamp<LONG>(w.rect.right - w.rect.left, 0, kMaxSurfaceSide));
  const int height = static_cast<int>(std::clamp<LONG>(w.rect.bottom - w.rect.top, 0, kMaxSurfaceSide));
  if (old && old->width == width && old->height == height) return;
  w.surface = gdi::Surface::Make(width, height, 24);
  w.surface->display = true;
  // A new surface starts in the face colour, so unpainted parts look like the platform's.
  const std::uint32_t face = gdi::RgbToPixel(g_sysColors[COLOR_BTNFACE]);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) w.surface->Set(x, y, old && x < old->width && y < old->height ? old->Get(x, y) : face);
}

}  // namespace

std::mutex& TableLock() { return TheTable().lock; }

Window* Find(HWND window) {
  auto& windows = TheTable().windows;
  auto it = windows.find(Key(window));
  return it == windows.end() ? nullptr : it->second.get();
}

bool Snapshot(HWND window, Window& out) {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) return false;
  out.cls = w->cls;
  out.proc = w->proc;
  out.text = w->text;
  out.style = w->style;
  out.exStyle = w->exStyle;
  out.id = w->id;
  out.helpId = w->helpId;
  out.rect = w->rect;
  out.parent = w->parent;
  out.owner = w->owner;
  out.children = w->children;
  out.instance = w->instance;
  out.isDialog = w->isDialog;
  out.dialogFont = w->dialogFont;
  out.baseX = w->baseX;
  out.baseY = w->baseY;
  out.templateId = w->templateId;
  return true;
}

RECT NonClient(DWORD style, DWORD exStyle, bool topLevel) {
  LONG edge = 0;
  if ((style & WS_THICKFRAME)) edge += 4;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) edge += 3;
  else if (style & WS_BORDER) edge += 1;
  if (exStyle & WS_EX_CLIENTEDGE) edge += 2;
  if (exStyle & WS_EX_STATICEDGE) edge += 1;
  LONG top = edge;
  if (topLevel && (style & WS_CAPTION) == WS_CAPTION) top += GetSystemMetrics(SM_CYCAPTION);
  RECT r{edge, top, edge, edge};
  if (style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return r;
}

// A combo box's scroll-bar styles are its list's: the box itself has none.
RECT FrameOf(const Window& w) {
  DWORD style = w.style;
  if (w.cls && w.cls->predefined && w.cls->name == u"ComboBox") style &= ~(WS_VSCROLL | WS_HSCROLL);
  return NonClient(style, w.exStyle, IsTopLevel(w));
}

RECT ClientRectOf(HWND window) {
  Window* w = Find(window);
  if (!w) return {0, 0, 0, 0};
  RECT nc = FrameOf(*w);
  return {0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - nc.left - nc.right),
          std::max<LONG>(0, w->rect.bottom - w->rect.top - nc.top - nc.bottom)};
}

bool SurfacePlace(HWND window, bool wholeWindow, std::shared_ptr<gdi::Surface>& surface, POINT& origin,
                  Region& visible) {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) return false;
  // Walk up to the top level, collecting the client rectangles.
  std::vector<Window*> chain;
  for (Window* p = w; p; p = IsTopLevel(*p) ? nullptr : Find(p->parent)) chain.push_back(p);
  Window* top = chain.back();
  if (!top->surface) return false;
  surface = top->surface;
  bool shown = true;
  for (Window* p : chain) shown = shown && (p->style & WS_VISIBLE);
  // The client origin of each window on the surface, from the top down.
  POINT clientOrigin{0, 0};
  Region clip(surface->Bounds());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Window* p = *it;
    RECT nc = FrameOf(*p);
    POINT windowOrigin = p == top ? POINT{0, 0} : POINT{clientOrigin.x + p->rect.left, clientOrigin.y + p->rect.top};
    const LONG width = p->rect.right - p->rect.left, height = p->rect.bottom - p->rect.top;
    if (p == w && wholeWindow) {
      clip = clip.Intersect(Region(RECTL{windowOrigin.x, windowOrigin.y, windowOrigin.x + width, windowOrigin.y + height}));
      clientOrigin = windowOrigin;
      break;
    }
    clientOrigin = {windowOrigin.x + nc.left, windowOrigin.y + nc.top};
    clip = clip.Intersect(Region(RECTL{clientOrigin.x, clientOrigin.y, clientOrigin.x + width - nc.left - nc.right,
                                       clientOrigin.y + height - nc.top - nc.bottom}));
    if (p != w && p != top) {
      // nothing more: the parent's client rectangle already cut the clip
    }
  }
  origin = clientOrigin;
  // A window that clips its children never paints over the visible ones.
  if (!wholeWindow && (w->style & WS_CLIPCHILDREN)) {
    for (HWND child : w->children) {
      Window* c = Find(child);
      if (!c || !(c->style & WS_VISIBLE) || (c->exStyle & WS_EX_TRANSPARENT)) continue;
      clip = clip.Subtract(Region(RECTL{origin.x + c->rect.left, origin.y + c->rect.top, origin.x + c->rect.right,
                                        origin.y + c->rect.bottom}));
    }
  }
  visible = shown ? clip : Region();
  return true;
}

void NotifyParent(HWND control, WORD code) {
  HWND parent = nullptr;
  UINT_PTR id = 0;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(control);
    if (!w || !(w->style & WS_CHILD)) return;
    parent = w->parent;
    id = w->id;
  }
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

HFONT ControlFont(HWND control) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

HBRUSH ClassBrush(HWND window) {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  return w && w->cls ? w->cls->background : nullptr;
}

HBRUSH RealBrush(HBRUSH brush) {
  const auto value = reinterpret_cast<ULONG_PTR>(brush);
  if (value >= 1 && value <= 31) return GetSysColorBrush(static_cast<int>(value - 1));
  return brush;
}

void DrawPlainText(HDC dc, const std::u16string& text, RECT rect, UINT format, COLORREF color) {
  COLORREF old = SetTextColor(dc, color);
  int mode = SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  SetBkMode(dc, mode);
  SetTextColor(dc, old);
}

void Draw3dRect(HDC dc, RECT r, COLORREF topLeft, COLORREF bottomRight) {
  HPEN a = CreatePen(PS_SOLID, 1, topLeft), b = CreatePen(PS_SOLID, 1, bottomRight);
  HGDIOBJ old = SelectObject(dc, a);
  MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  LineTo(dc, r.left, r.top);
  LineTo(dc, r.right - 1, r.top);
  SelectObject(dc, b);
  LineTo(dc, r.right - 1, r.bottom - 1);
  LineTo(dc, r.left - 1, r.bottom - 1);
  SelectObject(dc, old);
  DeleteObject(a);
  DeleteObject(b);
}

HBRUSH ControlColor(HWND control, HDC dc, UINT message) {
  HWND parent = GetParent(control);
  HBRUSH brush = nullptr;
  if (parent) brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  if (!brush) brush = reinterpret_cast<HBRUSH>(DefWindowProcW(control, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  return RealBrush(brush);
}

void Pump(bool paint) {
  for (int round = 0; round < 10000; ++round) {
    ModalLoopTurn();
    MSG msg{};
    {
      std::lock_guard<std::mutex> g(TableLock());
      Table& t = TheTable();
      if (t.posted.empty()) break;
      msg = t.posted.front();
      t.posted.pop_front();
    }
    DispatchMessageW(&msg);
  }
  if (paint)
    for (HWND top : TopLevels()) PaintTree(top);
}

}  // namespace platform::ui

using namespace platform::ui;
using platform::ui::Region;

namespace {

// The table, with the predefined classes registered; never call it with the lock held.
Table& T() {
  static std::once_flag once;
  std::call_once(once, RegisterPredefinedClasses);
  return platform::ui::TheTable();
}
// The table, for code that holds the lock.
Table& Tab() { return platform::ui::TheTable(); }

}  // namespace

// ---- Classes --------------------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* wc) try {
  Table& t = T();
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0 ||
      wc->cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (DWORD fault = platform::TakeFault("RegisterClassW")) {
    SetLastError(fault);
    return 0;
  }
  std::lock_guard<std::mutex> g(t.lock);
  for (auto& c : t.classes) {
    if (c->predefined || IS_INTRESOURCE(wc->lpszClassName) || !SameName(c->name, wc->lpszClassName)) continue;
    if (c->instance == wc->hInstance || ((c->style & CS_GLOBALCLASS) && (wc->style & CS_GLOBALCLASS))) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_shared<WindowClass>();
  c->name = IS_INTRESOURCE(wc->lpszClassName) ? u"" : std::u16string(platform::View(wc->lpszClassName));
  c->atom = t.nextAtom++;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->classExtra = wc->cbClsExtra;
  c->windowExtra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  t.classes.push_back(c);
  return c->atom;
} catch (...) {
  return platform::FailedCall(ATOM{});
}

namespace platform::ui {
// Registers a predefined class (called once, from RegisterPredefinedClasses).
void AddPredefinedClass(const char16_t* name, WNDPROC proc, int extra, HBRUSH background, HCURSOR cursor) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto c = std::make_shared<WindowClass>();
  c->name = name;
  c->atom = t.nextAtom++;
  c->style = CS_GLOBALCLASS | CS_DBLCLKS;
  c->proc = proc;
  c->windowExtra = extra;
  c->background = background;
  c->cursor = cursor;
  c->predefined = true;
  t.classes.push_back(c);
}
}  // namespace platform::ui

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* out) try {
  Table& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  auto c = FindClass(t, className, instance);
  if (!c || (!c->predefined && !(c->style & CS_GLOBALCLASS) && c->instance != instance)) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (out) {
    *out = WNDCLASSW{c->style, c->proc, c->classExtra, c->windowExtra, c->instance, c->icon, c->cursor,
                     c->background, nullptr, className};
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) try {
  Table& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  for (auto it = t.classes.begin(); it != t.classes.end(); ++it) {
    auto& c = *it;
    if (c->predefined || c->instance != instance) continue;
    const bool match = IS_INTRESOURCE(className) ? c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className))
                                                 : SameName(c->name, className);
    if (!match) continue;
    if (c->windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    t.classes.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

int GetClassNameW(HWND window, LPWSTR out, int cch) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!out || cch <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(platform::CopyText(out, static_cast<std::size_t>(cch), w->cls->name));
} catch (...) {
  return platform::FailedCall(int{});
}

ULONG_PTR GetClassLongPtrW(HWND window, int index) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) return 0;
  switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(w->cls->background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    case GCL_STYLE: return w->cls->style;
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(w->cls->proc);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
} catch (...) {
  return platform::FailedCall(ULONG_PTR{});
}

// ---- Windows -----------------------------------------------------------------------------------

namespace {
BOOL IsChildLocked(HWND parent, HWND window);
}  // namespace

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) try {
  Table& t = T();
  HWND handle = nullptr;
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (parent && !Find(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if ((style & WS_CHILD) && !parent) {
      SetLastError(ERROR_NOT_CHILD_WINDOW);
      return nullptr;
    }
    auto cls = FindClass(t, className, instance);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    auto w = std::make_unique<Window>();
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->extra.assign(static_cast<std::size_t>(cls->windowExtra), 0);
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (width == CW_USEDEFAULT) width = 300, height = 200;
    w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    if (style & WS_CHILD) {
      w->parent = parent;
      w->id = reinterpret_cast<UINT_PTR>(menu);
    } else {
      w->owner = parent;
    }
    ++cls->windows;
    t.nextHandle += 4;
    handle = reinterpret_cast<HWND>(t.nextHandle);
    if (w->parent) Find(parent)->children.push_back(handle);
    if (IsTopLevel(*w)) MakeSurface(*w);
    t.windows.emplace(t.nextHandle, std::move(w));
  }
  CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName, className, exStyle};
  if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(handle);
    return nullptr;
  }
  SendMessageW(handle, WM_NCCALCSIZE, FALSE, 0);
  if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (Window* w = Find(handle)) w->created = true;
    else return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOWNA);
  return handle;
} catch (...) {
  return platform::FailedCall(HWND{});
}

BOOL DestroyWindow(HWND window) try {
  std::vector<HWND> children, owned;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->destroying) return TRUE;
    w->destroying = true;
    children = w->children;
    for (auto& [key, other] : Tab().windows)
      if (other->owner == window) owned.push_back(reinterpret_cast<HWND>(key));
  }
  for (HWND o : owned) DestroyWindow(o);
  // Hidden first, so nothing paints into a window on its way out.
  {
    std::lock_guard<std::mutex> g(TableLock());
    if (Window* w = Find(window)) {
      Table& t = Tab();
      if (t.focus == window || IsChildLocked(window, t.focus)) t.focus = nullptr;
      if (t.capture == window || IsChildLocked(window, t.capture)) t.capture = nullptr;
      if (t.active == window) t.active = nullptr;
      (void)w;
    }
  }
  SendMessageW(window, WM_DESTROY, 0, 0);
  for (HWND child : children) DestroyWindow(child);
  SendMessageW(window, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::mutex> g(TableLock());
  Table& t = Tab();
  Window* w = Find(window);
  if (!w) return TRUE;
  if (w->parent)
    if (Window* p = Find(w->parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), window), p->children.end());
  --w->cls->windows;
  if (w->ownsFont) DeleteObject(w->dialogFont);
  t.posted.erase(std::remove_if(t.posted.begin(), t.posted.end(), [&](const MSG& m) { return m.hwnd == window; }),
                 t.posted.end());
  t.windows.erase(Key(window));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL IsWindow(HWND window) try {
  std::lock_guard<std::mutex> g(TableLock());
  return Find(window) != nullptr;
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace {
// With the lock held.
BOOL IsChildLocked(HWND parent, HWND window) {
  Window* w = Find(window);
  while (w && (w->style & WS_CHILD) && w->parent) {
    if (w->parent == parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}
}  // namespace

BOOL IsChild(HWND parent, HWND window) try {
  std::lock_guard<std::mutex> g(TableLock());
  return IsChildLocked(parent, window);
} catch (...) {
  return platform::FailedCall(FALSE);
}

HWND GetParent(HWND window) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A popup's parent is its owner, as the platform answers.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
} catch (...) {
  return platform::FailedCall(HWND{});
}

HWND SetParent(HWND window, HWND parent) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  Window* p = Find(parent);
  if (!w || (parent && !p)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND old = w->parent;
  if (old)
    if (Window* o = Find(old)) o->children.erase(std::remove(o->children.begin(), o->children.end(), window), o->children.end());
  w->parent = parent;
  if (p) p->children.push_back(window);
  return old;
} catch (...) {
  return platform::FailedCall(HWND{});
}

HWND GetWindow(HWND window, UINT relation) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  Window* p = w->parent ? Find(w->parent) : nullptr;
  if (!p) return nullptr;
  const auto& siblings = p->children;
  auto it = std::find(siblings.begin(), siblings.end(), window);
  switch (relation) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return it + 1 < siblings.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it > siblings.begin() ? *(it - 1) : nullptr;
    default: return nullptr;
  }
} catch (...) {
  return platform::FailedCall(HWND{});
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x00010010)); }

HWND GetActiveWindow() try {
  std::lock_guard<std::mutex> g(TableLock());
  return Tab().active;
} catch (...) {
  return platform::FailedCall(HWND{});
}

HWND SetActiveWindow(HWND window) try {
  std::lock_guard<std::mutex> g(TableLock());
  HWND old = Tab().active;
  if (Find(window)) Tab().active = window;
  return old;
} catch (...) {
  return platform::FailedCall(HWND{});
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) try {
  if (!proc) return FALSE;
  std::vector<HWND> all;
  {
    std::lock_guard<std::mutex> g(TableLock());
    std::vector<HWND> stack{parent};
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      Window* w = Find(h);
      if (!w) continue;
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
      if (h != parent) all.push_back(h);
    }
    // Depth-first order, each child before its descendants.
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, param)) break;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

HWND ChildWindowFromPoint(HWND parent, POINT point) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* p = Find(parent);
  if (!p) return nullptr;
  RECT c = ClientRectOf(parent);
  if (point.x < c.left || point.y < c.top || point.x >= c.right || point.y >= c.bottom) return nullptr;
  for (HWND child : p->children) {
    Window* w = Find(child);
    if (w && point.x >= w->rect.left && point.x < w->rect.right && point.y >= w->rect.top && point.y < w->rect.bottom)
      return child;
  }
  return parent;
} catch (...) {
  return platform::FailedCall(HWND{});
}

HWND WindowFromPoint(POINT screenPoint) try {
  for (HWND top : TopLevels()) {
    POINT p = screenPoint;
    if (!IsWindowVisible(top) || !ScreenToClient(top, &p)) continue;
    RECT c;
    GetClientRect(top, &c);
    if (!PtInRect(&c, p)) continue;
    HWND w = top;
    for (;;) {
      // The first shown child under the point: hidden ones are passed over.
      HWND child = nullptr;
      {
        std::lock_guard<std::mutex> g(TableLock());
        Window* pw = Find(w);
        if (!pw) break;
        for (HWND h : pw->children) {
          Window* cw = Find(h);
          if (cw && (cw->style & WS_VISIBLE) && p.x >= cw->rect.left && p.x < cw->rect.right &&
              p.y >= cw->rect.top && p.y < cw->rect.bottom) {
            child = h;
            break;
          }
        }
      }
      if (!child) break;
      MapWindowPoints(w, child, &p, 1);
      w = child;
    }
    return w;
  }
  return nullptr;
} catch (...) {
  return platform::FailedCall(HWND{});
}

// ---- Messages -------------------------------------------------------------------------------------

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
  return Call(window, message, wParam, lParam);
} catch (...) {
  return platform::FailedCall(LRESULT{});
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
  std::lock_guard<std::mutex> g(TableLock());
  if (window && !Find(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  Tab().posted.push_back(m);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove) try {
  std::lock_guard<std::mutex> g(TableLock());
  auto& q = Tab().posted;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (window && it->hwnd != window) continue;
    if ((first || last) && (it->message < first || it->message > last)) continue;
    if (msg) *msg = *it;
    if (remove & PM_REMOVE) q.erase(it);
    return TRUE;
  }
  return FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

LRESULT DispatchMessageW(const MSG* msg) try {
  if (!msg || !msg->hwnd) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, 0);
    return 0;
  }
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
} catch (...) {
  return platform::FailedCall(LRESULT{});
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
  return proc ? proc(window, message, wParam, lParam) : 0;
} catch (...) {
  return platform::FailedCall(LRESULT{});
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        std::lock_guard<std::mutex> g(TableLock());
        if (Window* w = Find(window)) w->text = std::u16string(platform::View(cs->lpszName));
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      std::lock_guard<std::mutex> g(TableLock());
      Window* w = Find(window);
      if (!w) return FALSE;
      w->text = lParam ? std::u16string(platform::View(reinterpret_cast<LPCWSTR>(lParam))) : std::u16string();
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam == 0) return 0;
      std::lock_guard<std::mutex> g(TableLock());
      Window* w = Find(window);
      if (!w) return 0;
      return static_cast<LRESULT>(platform::CopyText(out, wParam, w->text));
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> g(TableLock());
      Window* w = Find(window);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (BeginPaint(window, &ps)) EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = RealBrush(ClassBrush(window));
      if (!brush) return 0;
      RECT r;
      GetClientRect(window, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      return 1;
    }
    case WM_NCPAINT: {
      Window w;
      if (!Snapshot(window, w)) return 0;
      RECT nc = FrameOf(w);
      if (nc.left == 0 && nc.top == 0) return 0;
      HDC dc = GetWindowDC(window);
      RECT r{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
      if (w.exStyle & WS_EX_CLIENTEDGE) {
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      } else if (w.style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) {
        HBRUSH frame = GetSysColorBrush((w.style & WS_CHILD) ? COLOR_WINDOWFRAME : COLOR_ACTIVEBORDER);
        FrameRect(dc, &r, frame);
      }
      if (!(w.style & WS_CHILD) && (w.style & WS_CAPTION) == WS_CAPTION) {
        RECT caption{nc.left, nc.left, r.right - nc.right, nc.top};
        FillRect(dc, &caption, GetSysColorBrush(COLOR_ACTIVECAPTION));
        caption.left += 4;
        DrawPlainText(dc, w.text, caption, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, GetSysColor(COLOR_CAPTIONTEXT));
      }
      ReleaseDC(window, dc);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SETCURSOR: {
      HWND parent = nullptr;
      HCURSOR cursor = nullptr;
      {
        std::lock_guard<std::mutex> g(TableLock());
        Window* w = Find(window);
        if (!w) return FALSE;
        parent = (w->style & WS_CHILD) ? w->parent : nullptr;
        cursor = w->cls->cursor;
      }
      if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(lParam) == HTCLIENT && cursor) {
        SetCursor(cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: {
      HWND parent = nullptr;
      {
        std::lock_guard<std::mutex> g(TableLock());
        Window* w = Find(window);
        if (w && (w->style & WS_CHILD)) parent = w->parent;
      }
      if (parent) SendMessageW(parent, message, message == WM_HELP ? wParam : wParam, lParam);
      return message == WM_HELP ? TRUE : 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      const bool white = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(white ? COLOR_WINDOW : COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(white ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_SHOWWINDOW:
    case WM_CREATE:
    case WM_NCCALCSIZE:
    default:
      return 0;
  }
} catch (...) {
  return platform::FailedCall(LRESULT{});
}

// ---- Window data ------------------------------------------------------------------------------------

namespace {

bool ExtraSlot(Window& w, int index, std::size_t bytes, BYTE*& out) {
  if (index < 0 || static_cast<std::size_t>(index) + bytes > w.extra.size()) return false;
  out = w.extra.data() + index;
  return true;
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) try {
  LONG_PTR previous = 0;
  bool styleChanged = false;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    switch (index) {
      case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return previous;
      case GWLP_ID:
        previous = static_cast<LONG_PTR>(w->id);
        w->id = static_cast<UINT_PTR>(value);
        return previous;
      case GWL_STYLE:
        previous = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(value);
        styleChanged = true;
        break;
      case GWL_EXSTYLE:
        previous = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return previous;
      case GWLP_USERDATA:
        previous = w->userData;
        w->userData = value;
        return previous;
      default: {
        BYTE* slot;
        if (!ExtraSlot(*w, index, sizeof(LONG_PTR), slot)) {
          SetLastError(ERROR_INVALID_INDEX);
          return 0;
        }
        std::memcpy(&previous, slot, sizeof(previous));
        std::memcpy(slot, &value, sizeof(value));
        return previous;
      }
    }
  }
  if (styleChanged) SendMessageW(window, WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), 0);
  return previous;
} catch (...) {
  return platform::FailedCall(LONG_PTR{});
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: {
      BYTE* slot;
      if (!ExtraSlot(*w, index, sizeof(LONG_PTR), slot)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
      }
      LONG_PTR v;
      std::memcpy(&v, slot, sizeof(v));
      return v;
    }
  }
} catch (...) {
  return platform::FailedCall(LONG_PTR{});
}

LONG SetWindowLongW(HWND window, int index, LONG value) try {
  if (index < 0) return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  BYTE* slot;
  if (!w || !ExtraSlot(*w, index, sizeof(LONG), slot)) {
    SetLastError(w ? ERROR_INVALID_INDEX : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG previous;
  std::memcpy(&previous, slot, sizeof(previous));
  std::memcpy(slot, &value, sizeof(value));
  return previous;
} catch (...) {
  return platform::FailedCall(LONG{});
}

LONG GetWindowLongW(HWND window, int index) try {
  if (index < 0) return static_cast<LONG>(GetWindowLongPtrW(window, index));
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  BYTE* slot;
  if (!w || !ExtraSlot(*w, index, sizeof(LONG), slot)) {
    SetLastError(w ? ERROR_INVALID_INDEX : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG v;
  std::memcpy(&v, slot, sizeof(v));
  return v;
} catch (...) {
  return platform::FailedCall(LONG{});
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) try {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

int GetWindowTextW(HWND window, LPWSTR out, int cch) try {
  if (!out || cch <= 0) return 0;
  out[0] = 0;
  return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(cch), reinterpret_cast<LPARAM>(out)));
} catch (...) {
  return platform::FailedCall(int{});
}

int GetWindowTextLengthW(HWND window) { return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)); }

int GetDlgCtrlID(HWND window) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(w->id);
} catch (...) {
  return platform::FailedCall(int{});
}

// ---- Position and visibility ----------------------------------------------------------------------

BOOL GetClientRect(HWND window, LPRECT out) try {
  std::lock_guard<std::mutex> g(TableLock());
  if (!Find(window) || !out) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *out = ClientRectOf(window);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetWindowRect(HWND window, LPRECT out) try {
  Window w;
  if (!out || !Snapshot(window, w)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  POINT p{w.rect.left, w.rect.top};
  if ((w.style & WS_CHILD) && w.parent) ClientToScreen(w.parent, &p);
  *out = {p.x, p.y, p.x + (w.rect.right - w.rect.left), p.y + (w.rect.bottom - w.rect.top)};
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) try {
  bool show = false, hide = false, sized = false;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (!(flags & SWP_NOMOVE)) {
      const LONG cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
      w->rect = {x, y, x + cx, y + cy};
    }
    if (!(flags & SWP_NOSIZE)) {
      w->rect.right = w->rect.left + std::max(width, 0);
      w->rect.bottom = w->rect.top + std::max(height, 0);
      sized = true;
      if (IsTopLevel(*w)) MakeSurface(*w);
    }
    if (!(flags & SWP_NOZORDER) && w->parent) {
      if (Window* p = Find(w->parent)) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), window), c.end());
        if (insertAfter == HWND_BOTTOM) {
          c.push_back(window);
        } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
          c.insert(c.begin(), window);
        } else {
          auto it = std::find(c.begin(), c.end(), insertAfter);
          c.insert(it == c.end() ? c.end() : it + 1, window);
        }
      }
    }
    if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    show = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
    hide = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
  }
  if (sized) SendMessageW(window, WM_SIZE, 0, MAKELPARAM(width, height));
  if (show) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (hide) ShowWindow(window, SW_HIDE);
  if (!(flags & SWP_NOREDRAW)) {
    // A window that changed size draws its frame again at the new size.
    if (sized && !show && IsWindowVisible(window)) SendMessageW(window, WM_NCPAINT, 1, 0);
    InvalidateRect(window, nullptr, TRUE);
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) try {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace {
void ClearShownArea(HWND window);
}  // namespace

BOOL ShowWindow(HWND window, int command) try {
  bool wasVisible = false, child = false;
  HWND parent = nullptr;
  RECT rect{};
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = (w->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE)
      w->style &= ~WS_VISIBLE;
    else
      w->style |= WS_VISIBLE;
    child = (w->style & WS_CHILD) && w->parent;
    parent = w->parent;
    rect = w->rect;
  }
  const bool nowVisible = command != SW_HIDE;
  if (wasVisible == nowVisible) return wasVisible;
  SendMessageW(window, WM_SHOWWINDOW, nowVisible, 0);
  // What is shown, or uncovered below a hidden child, is painted again
  // whole, children included.
  if (nowVisible) {
    ClearShownArea(window);
    SendMessageW(window, WM_NCPAINT, 1, 0);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  } else if (child) {
    RedrawWindow(parent, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  if (nowVisible && !child && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) SetActiveWindow(window);
  return wasVisible;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL IsWindowVisible(HWND window) try {
  std::lock_guard<std::mutex> g(TableLock());
  for (Window* w = Find(window); w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return Find(window) != nullptr;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EnableWindow(HWND window, BOOL enable) try {
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  if (wasDisabled == !enable) return wasDisabled;
  if (!enable && (GetFocus() == window)) SetFocus(nullptr);
  SendMessageW(window, WM_ENABLE, enable, 0);
  InvalidateRect(window, nullptr, TRUE);
  return wasDisabled;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL IsWindowEnabled(HWND window) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  return w && !(w->style & WS_DISABLED);
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace {
// The screen position of a window's client origin.
bool ClientOrigin(HWND window, POINT& out) {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) return false;
  POINT p{0, 0};
  while (w) {
    RECT nc = FrameOf(*w);
    p.x += w->rect.left + nc.left;
    p.y += w->rect.top + nc.top;
    w = IsTopLevel(*w) ? nullptr : Find(w->parent);
  }
  out = p;
  return true;
}
}  // namespace

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) try {
  POINT a{0, 0}, b{0, 0};
  if ((from && !ClientOrigin(from, a)) || (to && !ClientOrigin(to, b))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(static_cast<SHORT>(dx), static_cast<SHORT>(dy));
} catch (...) {
  return platform::FailedCall(int{});
}

BOOL ClientToScreen(HWND window, POINT* point) try {
  POINT o;
  if (!point || !ClientOrigin(window, o)) return FALSE;
  point->x += o.x;
  point->y += o.y;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL ScreenToClient(HWND window, POINT* point) try {
  POINT o;
  if (!point || !ClientOrigin(window, o)) return FALSE;
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) try {
  if (!rect) return FALSE;
  RECT nc = NonClient(style, exStyle, !(style & WS_CHILD));
  rect->left -= nc.left;
  rect->top -= nc.top;
  rect->right += nc.right;
  rect->bottom += nc.bottom;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Focus, capture, keyboard -------------------------------------------------------------------

HWND SetFocus(HWND window) try {
  HWND old;
  {
    std::lock_guard<std::mutex> g(TableLock());
    if (window && !Find(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = Tab().focus;
    if (old == window) return old;
    Tab().focus = window;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window && GetFocus() == window) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
} catch (...) {
  return platform::FailedCall(HWND{});
}

HWND GetFocus() try {
  std::lock_guard<std::mutex> g(TableLock());
  return Tab().focus;
} catch (...) {
  return platform::FailedCall(HWND{});
}

HWND SetCapture(HWND window) try {
  HWND old;
  {
    std::lock_guard<std::mutex> g(TableLock());
    if (!Find(window)) return nullptr;
    old = Tab().capture;
    Tab().capture = window;
  }
  if (old && old != window) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  return old;
} catch (...) {
  return platform::FailedCall(HWND{});
}

BOOL ReleaseCapture() try {
  HWND old;
  {
    std::lock_guard<std::mutex> g(TableLock());
    old = Tab().capture;
    Tab().capture = nullptr;
  }
  if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

HWND GetCapture() try {
  std::lock_guard<std::mutex> g(TableLock());
  return Tab().capture;
} catch (...) {
  return platform::FailedCall(HWND{});
}

// ---- Painting ---------------------------------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) try {
  if (!window) return TRUE;  // the whole screen: nothing to paint headless
  RECT area;
  {
    std::lock_guard<std::mutex> g(TableLock());
    if (!Find(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    area = rect ? *rect : ClientRectOf(window);
  }
  Invalidate(window, Region(RECTL{std::min(area.left, area.right), std::min(area.top, area.bottom),
                                  std::max(area.left, area.right), std::max(area.top, area.bottom)}),
             erase != FALSE);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase) try {
  if (!region) return InvalidateRect(window, nullptr, erase);
  Region r;
  {
    std::lock_guard<std::recursive_mutex> g(platform::gdi::Lock());
    auto* o = platform::gdi::FindAs<platform::gdi::RegionObject>(region, platform::gdi::Kind::Region);
    if (!o) return FALSE;
    r = o->region;
  }
  if (!IsWindow(window)) return FALSE;
  Invalidate(window, r, erase != FALSE);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL ValidateRect(HWND window, const RECT* rect) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) return FALSE;
  if (rect)
    w->update = w->update.Subtract(Region(*rect));
  else
    w->update = Region();
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetUpdateRect(HWND window, LPRECT out, BOOL) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) return FALSE;
  if (out) *out = w->update.Bounds();
  return !w->update.IsEmpty();
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL UpdateWindow(HWND window) try {
  bool pending;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    pending = !w->update.IsEmpty();
  }
  pending = pending && IsWindowVisible(window);
  if (pending) {
    SendMessageW(window, WM_PAINT, 0, 0);
    std::lock_guard<std::mutex> g(TableLock());
    if (Window* w = Find(window)) w->update = Region(), w->erase = false;
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) try {
  if (!IsWindow(window)) return FALSE;
  if (flags & RDW_INVALIDATE) {
    const bool erase = (flags & RDW_ERASE) != 0;
    if (flags & RDW_ALLCHILDREN) {
      Region area;
      if (region) {
        std::lock_guard<std::recursive_mutex> g(platform::gdi::Lock());
        auto* o = platform::gdi::FindAs<platform::gdi::RegionObject>(region, platform::gdi::Kind::Region);
        if (!o) return FALSE;
        area = o->region;
      } else {
        std::lock_guard<std::mutex> g(TableLock());
        const RECT a = rect ? *rect : ClientRectOf(window);
        area = Region(RECTL{std::min(a.left, a.right), std::min(a.top, a.bottom), std::max(a.left, a.right),
                            std::max(a.top, a.bottom)});
      }
      Invalidate(window, area, erase, true);
    } else if (region) {
      InvalidateRgn(window, region, erase);
    } else {
      InvalidateRect(window, rect, erase);
    }
  }
  if (flags & RDW_VALIDATE) ValidateRect(window, rect);
  if (flags & RDW_UPDATENOW) {
    if (flags & RDW_ALLCHILDREN)
      PaintTree(window);
    else
      UpdateWindow(window);
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) try {
  if (!paint) return nullptr;
  std::shared_ptr<platform::gdi::Surface> surface;
  POINT origin;
  Region visible;
  Region update;
  bool erase;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    update = w->update;
    erase = w->erase;
    w->update = Region();
    w->erase = false;
  }
  if (!SurfacePlace(window, false, surface, origin, visible)) return nullptr;
  HDC dc = platform::gdi::CreateSurfaceDc(surface, origin, visible.Intersect(update.Offset(origin.x, origin.y)), window);
  *paint = PAINTSTRUCT{};
  paint->hdc = dc;
  paint->rcPaint = update.Bounds();
  paint->fErase = FALSE;
  if (erase) paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
} catch (...) {
  return platform::FailedCall(HDC{});
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) try {
  if (paint && paint->hdc) platform::gdi::DeleteSurfaceDc(paint->hdc);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace {
HDC WindowDc(HWND window, bool whole) {
  if (!window) {
    // The screen: a DC that shows nothing.
    static auto screen = platform::gdi::Surface::Make(1, 1, 24);
    return platform::gdi::CreateSurfaceDc(screen, {0, 0}, Region(), nullptr);
  }
  std::shared_ptr<platform::gdi::Surface> surface;
  POINT origin;
  Region visible;
  if (!SurfacePlace(window, whole, surface, origin, visible)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return platform::gdi::CreateSurfaceDc(surface, origin, visible, window);
}
}  // namespace

HDC GetDC(HWND window) try {
  return WindowDc(window, false);
} catch (...) {
  return platform::FailedCall(HDC{});
}
HDC GetWindowDC(HWND window) try {
  return WindowDc(window, true);
} catch (...) {
  return platform::FailedCall(HDC{});
}

int ReleaseDC(HWND, HDC dc) try {
  if (!dc) return 0;
  platform::gdi::DeleteSurfaceDc(dc);
  return 1;
} catch (...) {
  return platform::FailedCall(int{});
}

HWND WindowFromDC(HDC dc) try {
  std::lock_guard<std::recursive_mutex> g(platform::gdi::Lock());
  platform::gdi::DcObject* d = platform::gdi::FindDc(dc);
  return d ? d->window : nullptr;
} catch (...) {
  return platform::FailedCall(HWND{});
}

// ---- Drawing helpers -------------------------------------------------------------------------------------

namespace {
int FillRectNoRecord(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  brush = RealBrush(brush);
  std::lock_guard<std::recursive_mutex> g(platform::gdi::Lock());
  auto* d = platform::gdi::FindDc(dc);
  auto* b = platform::gdi::FindAs<platform::gdi::BrushObject>(brush, platform::gdi::Kind::Brush);
  if (!d || !b) return 0;
  POINT a = platform::gdi::ToSurface(*d, rect->left, rect->top), e = platform::gdi::ToSurface(*d, rect->right, rect->bottom);
  if (e.x <= a.x || e.y <= a.y) return 1;
  platform::gdi::PaintWithBrush(*d, Region(RECTL{a.x, a.y, e.x, e.y}), *b, R2_COPYPEN);
  return 1;
}
}  // namespace

namespace {
// A window that appears starts on a face-coloured area, as a new top-level
// surface does: what a hidden window left there is no part of it, and the
// window paints itself whole over it.
void ClearShownArea(HWND window) {
  std::shared_ptr<platform::gdi::Surface> surface;
  POINT origin;
  Region visible;
  if (!SurfacePlace(window, true, surface, origin, visible) || visible.IsEmpty()) return;
  // Siblings above it in the z-order keep what they show.
  HWND parent = nullptr;
  std::vector<RECT> above;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    Window* p = w && !IsTopLevel(*w) ? Find(w->parent) : nullptr;
    if (p) {
      parent = w->parent;
      for (HWND sibling : p->children) {
        if (sibling == window) break;
        Window* s = Find(sibling);
        if (s && (s->style & WS_VISIBLE)) above.push_back(s->rect);
      }
    }
  }
  if (!above.empty()) {
    std::shared_ptr<platform::gdi::Surface> parentSurface;
    POINT parentOrigin;
    Region parentVisible;
    if (SurfacePlace(parent, false, parentSurface, parentOrigin, parentVisible))
      for (const RECT& r : above)
        visible = visible.Subtract(Region(RECTL{parentOrigin.x + r.left, parentOrigin.y + r.top,
                                                parentOrigin.x + r.right, parentOrigin.y + r.bottom}));
    if (visible.IsEmpty()) return;
  }
  HDC dc = platform::gdi::CreateSurfaceDc(surface, origin, visible, window);
  if (!dc) return;
  const RECTL bounds = visible.Bounds();
  RECT all{bounds.left - origin.x, bounds.top - origin.y, bounds.right - origin.x, bounds.bottom - origin.y};
  FillRectNoRecord(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  platform::gdi::DeleteSurfaceDc(dc);
}
}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) try {
  if (rect) platform::gdi::Record("FillRect %d %d %d %d", int(rect->left), int(rect->top), int(rect->right), int(rect->bottom));
  return FillRectNoRecord(dc, rect, brush);
} catch (...) {
  return platform::FailedCall(int{});
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) try {
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
  platform::gdi::Record("FrameRect %d %d %d %d", int(rect->left), int(rect->top), int(rect->right), int(rect->bottom));
  RECT sides[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                   {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                   {rect->left, rect->top, rect->left + 1, rect->bottom},
                   {rect->right - 1, rect->top, rect->right, rect->bottom}};
  for (const RECT& r : sides) FillRectNoRecord(dc, &r, brush);
  return 1;
} catch (...) {
  return platform::FailedCall(int{});
}

BOOL InvertRect(HDC dc, const RECT* rect) try {
  if (!rect) return FALSE;
  return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) try {
  if (!rect) return FALSE;
  platform::gdi::Record("DrawFocusRect %d %d %d %d", int(rect->left), int(rect->top), int(rect->right), int(rect->bottom));
  std::lock_guard<std::recursive_mutex> g(platform::gdi::Lock());
  auto* d = platform::gdi::FindDc(dc);
  if (!d || !d->target) return FALSE;
  POINT a = platform::gdi::ToSurface(*d, rect->left, rect->top), e = platform::gdi::ToSurface(*d, rect->right, rect->bottom);
  if (e.x <= a.x || e.y <= a.y) return TRUE;
  std::vector<platform::engine::Span> spans;
  for (LONG x = a.x; x < e.x; ++x) {
    if (((x - a.x) & 1) == 0) spans.push_back({a.y, x, x + 1});
    if (((x - a.x + (e.y - 1 - a.y)) & 1) == 0) spans.push_back({e.y - 1, x, x + 1});
  }
  for (LONG y = a.y + 1; y < e.y - 1; ++y) {
    if (((y - a.y) & 1) == 0) spans.push_back({y, a.x, a.x + 1});
    if (((y - a.y + (e.x - 1 - a.x)) & 1) == 0) spans.push_back({y, e.x - 1, e.x});
  }
  platform::gdi::PaintWithColor(*d, platform::engine::RegionAccess::FromSpans(std::move(spans)), 0, R2_NOT);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) try {
  if (!rect) return FALSE;
  RECT r = *rect;
  auto line = [&](COLORREF c, int x0, int y0, int x1, int y1) {
    RECT s{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &s, b);
    DeleteObject(b);
  };
  auto border = [&](COLORREF tl, COLORREF br) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (flags & BF_TOP) line(tl, r.left, r.top, r.right - 1, r.top);
    if (flags & BF_LEFT) line(tl, r.left, r.top, r.left, r.bottom - 1);
    if (flags & BF_BOTTOM) line(br, r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
    if (flags & BF_RIGHT) line(br, r.right - 1, r.top, r.right - 1, r.bottom - 1);
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  };
  if (edge & BDR_RAISEDOUTER) border(GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
  else if (edge & BDR_SUNKENOUTER) border(GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
  if (edge & BDR_RAISEDINNER) border(GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
  else if (edge & BDR_SUNKENINNER) border(GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
  if (flags & BF_MIDDLE) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace {

// The width of a line as DrawTextW draws it ('&' prefixes left out).
LONG LineWidth(HDC dc, std::u16string_view line, UINT format) {
  std::u16string shown;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!(format & DT_NOPREFIX) && line[i] == u'&' && i + 1 < line.size()) ++i;
    shown.push_back(line[i]);
  }
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
  return size.cx;
}

// DT_WORDBREAK: each line broken at the last space before the word that
// would pass the right edge; the spaces at a break are dropped. A word wider
// than the rectangle is broken where it leaves the rectangle, except when
// measuring (DT_CALCRECT), where it widens the rectangle instead.
std::vector<std::u16string_view> WrapLines(HDC dc, const std::vector<std::u16string_view>& lines, LONG width,
                                           UINT format) {
  std::vector<std::u16string_view> out;
  for (std::u16string_view line : lines) {
    for (;;) {
      if (line.empty() || LineWidth(dc, line, format) <= width) {
        out.push_back(line);
        break;
      }
      // The longest start of whole words that fits.
      std::size_t cut = 0;
      for (std::size_t i = 1; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != u' ') continue;
        std::size_t end = i;
        while (end > 0 && line[end - 1] == u' ') --end;
        if (end == 0) continue;
        if (LineWidth(dc, line.substr(0, end), format) > width) break;
        cut = i;
      }
      std::size_t next = cut;
      if (cut == 0) {
        // One word too wide: the whole word (measuring), else what fits of it.
        std::size_t end = line.find(u' ');
        if (end == std::u16string_view::npos) end = line.size();
        cut = end;
        if (!(format & DT_CALCRECT)) {
          cut = 1;
          while (cut < end && LineWidth(dc, line.substr(0, cut + 1), format) <= width) ++cut;
        }
        next = cut;
      }
      std::size_t end = cut;
      while (end > 0 && line[end - 1] == u' ') --end;
      out.push_back(line.substr(0, end));
      while (next < line.size() && line[next] == u' ') ++next;
      line = line.substr(next);
      if (line.empty()) break;
    }
  }
  return out;
}

}  // namespace

int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) try {
  if (!text || !rect) return 0;
  if (!(format & DT_SINGLELINE)) {
    // Several lines: each drawn (or measured) below the one before; a
    // CR LF, CR or LF ends a line.
    const std::u16string_view all = count < 0 ? platform::View(text) : std::u16string_view(text, static_cast<std::size_t>(count));
    std::vector<std::u16string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] != u'\r' && all[i] != u'\n') continue;
      lines.push_back(all.substr(start, i - start));
      if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
      start = i + 1;
    }
    if (start < all.size()) lines.push_back(all.substr(start));
    if (format & DT_WORDBREAK) lines = WrapLines(dc, lines, rect->right - rect->left, format);
    if (lines.size() > 1 || ((format & DT_WORDBREAK) && lines.size() == 1 && lines[0].size() != all.size())) {
      const UINT lineFormat = (format & ~static_cast<UINT>(DT_VCENTER | DT_BOTTOM)) | DT_SINGLELINE;
      LONG y = rect->top, right = rect->left;
      for (std::u16string_view line : lines) {
        RECT r{rect->left, y, rect->right, rect->bottom};
        const int height = DrawTextW(dc, line.data(), static_cast<int>(line.size()), &r, lineFormat);
        if (format & DT_CALCRECT) right = std::max(right, r.right);
        y += height;
      }
      if (format & DT_CALCRECT) rect->right = right, rect->bottom = y;
      return y - rect->top;
    }
  }
  std::u16string shown;
  std::size_t underline = std::u16string::npos;
  const std::u16string_view all = count < 0 ? platform::View(text) : std::u16string_view(text, static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!(format & DT_NOPREFIX) && all[i] == u'&' && i + 1 < all.size()) {
      ++i;
      if (all[i] != u'&') underline = shown.size();
    }
    if (all[i] == u'\r' || all[i] == u'\n') {
      if (format & DT_SINGLELINE) shown.push_back(u' ');
      continue;
    }
    shown.push_back(all[i]);
  }
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
  if (format & DT_CALCRECT) {
    rect->right = rect->left + size.cx;
    rect->bottom = rect->top + size.cy;
    return size.cy;
  }
  LONG x = rect->left, y = rect->top;
  if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - size.cx) / 2;
  else if (format & DT_RIGHT) x = rect->right - size.cx;
  if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - size.cy) / 2;
  else if (format & DT_BOTTOM) y = rect->bottom - size.cy;
  UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  ExtTextOutW(dc, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, rect, shown.c_str(), static_cast<UINT>(shown.size()), nullptr);
  if (underline != std::u16string::npos) {
    SIZE before{0, 0}, one{0, 0};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(underline), &before);
    GetTextExtentPoint32W(dc, shown.c_str() + underline, 1, &one);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    RECT u{x + before.cx, y + tm.tmAscent + 1, x + before.cx + one.cx, y + tm.tmAscent + 2};
    HBRUSH b = CreateSolidBrush(GetTextColor(dc));
    FillRect(dc, &u, b);
    DeleteObject(b);
  }
  SetTextAlign(dc, oldAlign);
  return size.cy;
} catch (...) {
  return platform::FailedCall(int{});
}

DWORD GetSysColor(int index) { return index >= 0 && index < 31 ? g_sysColors[index] : 0; }

HBRUSH GetSysColorBrush(int index) try {
  if (index < 0 || index >= 31) return nullptr;
  static HBRUSH brushes[31] = {};
  static DWORD made[31] = {};
  std::lock_guard<std::recursive_mutex> g(platform::gdi::Lock());
  if (!brushes[index] || made[index] != g_sysColors[index]) {
    auto b = std::make_shared<platform::gdi::BrushObject>();
    b->color = g_sysColors[index];
    b->stock = true;
    brushes[index] = static_cast<HBRUSH>(platform::gdi::AddObject(b));
    made[index] = g_sysColors[index];
  }
  return brushes[index];
} catch (...) {
  return platform::FailedCall(HBRUSH{});
}

int GetSystemMetrics(int index) try {
  switch (index) {
    case SM_CXSCREEN: return 1024;
    case SM_CYSCREEN: return 768;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
} catch (...) {
  return platform::FailedCall(int{});
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID data, UINT) try {
  if (action == SPI_GETICONTITLELOGFONT && data) {
    LOGFONTW* lf = static_cast<LOGFONTW*>(data);
    *lf = LOGFONTW{};
    lf->lfHeight = -12;
    lf->lfWeight = FW_NORMAL;
    lf->lfCharSet = DEFAULT_CHARSET;
    platform::CopyText(lf->lfFaceName, LF_FACESIZE, std::u16string_view(u"Segoe UI"));
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Rectangles ---------------------------------------------------------------------------------------------

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) try {
  if (!r) return FALSE;
  *r = {left, top, right, bottom};
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT out, const RECT* in) try {
  if (!out || !in) return FALSE;
  *out = *in;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL InflateRect(LPRECT r, int dx, int dy) try {
  if (!r) return FALSE;
  r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL OffsetRect(LPRECT r, int dx, int dy) try {
  if (!r) return FALSE;
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) try {
  if (!out || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(out);
    return FALSE;
  }
  *out = r;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) try {
  if (!out || !a || !b) return FALSE;
  if (IsRectEmpty(a)) return CopyRect(out, b) && !IsRectEmpty(b);
  if (IsRectEmpty(b)) return CopyRect(out, a);
  *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL PtInRect(const RECT* r, POINT p) { return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom; }
BOOL EqualRect(const RECT* a, const RECT* b) try {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
} catch (...) {
  return platform::FailedCall(FALSE);
}

HIMC ImmAssociateContext(HWND window, HIMC context) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  if (!w) return nullptr;
  const HIMC previous = w->inputContext;
  w->inputContext = context;
  return previous;
} catch (...) {
  return platform::FailedCall(HIMC{});
}

HIMC ImmGetContext(HWND window) try {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  return w ? w->inputContext : nullptr;
} catch (...) {
  return platform::FailedCall(HIMC{});
}

BOOL ImmReleaseContext(HWND window, HIMC) {
  std::lock_guard<std::mutex> g(TableLock());
  return Find(window) != nullptr;
}

// ---- Control of the layer ----------------------------------------------------------------------------------

namespace platform {

void PumpMessages() { ui::Pump(true); }

void PaintAll(HWND window) {
  if (window) {
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return;
  }
  ui::Pump(true);
}

void SetSysColor(int index, DWORD color) {
  if (index >= 0 && index < 31) g_sysColors[index] = color & 0xFFFFFF;
}

bool WriteWindowPng(HWND window, const std::string& path) {
  HWND top = window;
  {
    std::lock_guard<std::mutex> g(TableLock());
    Window* w = Find(window);
    if (!w) return false;
    while (w && !IsTopLevel(*w)) {
      top = w->parent;
      w = Find(top);
    }
  }
  RedrawWindow(top, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  HDC dc = GetWindowDC(window);
  if (!dc) return false;
  // A DC whose surface is the window's own part of the top-level picture.
  RECT r;
  GetWindowRect(window, &r);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, r.right - r.left, r.bottom - r.top);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, r.right - r.left, r.bottom - r.top, dc, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  bool ok = WriteBitmapPng(bitmap, path);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, dc);
  return ok;
}

int WindowCount() {
  std::lock_guard<std::mutex> g(TableLock());
  return static_cast<int>(ui::TheTable().windows.size());
}

std::vector<MSG> PostedMessages() {
  std::lock_guard<std::mutex> g(TableLock());
  return std::vector<MSG>(ui::TheTable().posted.begin(), ui::TheTable().posted.end());
}

}  // namespace platform

namespace platform {

// The classes a module registered go when the module is unloaded: their
// procedures would no longer exist (a module loaded again at another
// address would otherwise find its old class and its dead procedure).
void ForgetModuleClasses(HINSTANCE module) {
  Table& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  std::erase_if(t.classes, [&](const auto& c) { return !c->predefined && c->instance == module && c->windows == 0; });
}

}  // namespace platform
