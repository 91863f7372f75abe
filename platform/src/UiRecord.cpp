// What the headless interface answers and records in place of a user and
// of other programs: simulated input, the message box and the common
// dialogs with their answer queues, menus, beeps, key states, timers,
// cursors, icons and bitmaps from resources, and the calls that would run
// programs or show help.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "CallFailure.h"
#include "platform/Control.h"
#include "Controls.h"
#include "Gdi.h"
#include "ResourceMisses.h"
#include "platform/CommDlg.h"
#include "platform/UiHost.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"
#include "platform/WinShell.h"
#include "platform/WinString.h"

namespace platform::ui {

namespace {

struct Menu {
  std::vector<MenuItem> items;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  TIMERPROC proc;
};

struct Record {
  std::mutex lock;
  std::deque<int> messageBoxAnswers;
  std::vector<MessageBoxCall> messageBoxes;
  std::deque<std::optional<COLORREF>> colorAnswers;
  std::vector<ChooseColorCall> colorCalls;
  std::vector<std::pair<int, COLORREF>> customColours;  // for the next chooser
  std::deque<std::optional<ChooseFontAnswer>> fontAnswers;
  std::vector<ChooseFontCall> fontCalls;
  std::vector<ShellCall> shell;
  int beeps = 0;
  std::map<int, bool> keys;
  std::map<ULONG_PTR, Menu> menus;
  ULONG_PTR nextMenu = 0x00050000;
  MenuChooser chooser;
  std::vector<MenuItem> lastMenu;
  std::vector<Timer> timers;
  HCURSOR cursor = nullptr;
  TRACKMOUSEEVENT tracking{sizeof(TRACKMOUSEEVENT), 0, nullptr, HOVER_DEFAULT};
  HWND hover = nullptr;
};

Record& R() {
  static auto* r = new Record;
  return *r;
}

WPARAM MouseKeys(WPARAM buttons) {
  return buttons | (GetKeyState(VK_CONTROL) < 0 ? MK_CONTROL : 0) | (GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0);
}

bool ShownAt(HWND window, POINT screen) {
  RECT r;
  return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) && GetWindowRect(window, &r) && PtInRect(&r, screen);
}

// The deepest shown descendant of `window` under the screen point, or the
// window itself.
HWND ShownChildAt(HWND window, POINT screen) {
  for (HWND child = GetWindow(window, GW_CHILD); child;) {
    if (ShownAt(child, screen)) {
      window = child;
      child = GetWindow(child, GW_CHILD);
    } else {
      child = GetWindow(child, GW_HWNDNEXT);
    }
  }
  return window;
}

// The window the system hit-tests the point to: one that answers
// WM_NCHITTEST with HTTRANSPARENT (a group box, a static without
// SS_NOTIFY) passes the mouse to the window below it, a sibling lower in
// the z-order under the point, else its parent.
HWND HitWindow(HWND window, POINT screen) {
  while (window) {
    if (SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) != HTTRANSPARENT) return window;
    if (!(GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) return nullptr;
    HWND below = nullptr;
    for (HWND s = GetWindow(window, GW_HWNDNEXT); s && !below; s = GetWindow(s, GW_HWNDNEXT))
      if (ShownAt(s, screen)) below = ShownChildAt(s, screen);
    window = below ? below : GetParent(window);
  }
  return nullptr;
}

// The window that receives mouse input aimed at `window`, and the point in its coordinates.
HWND MouseTarget(HWND window, POINT& p) {
  HWND capture = GetCapture();
  if (capture && capture != window) {
    MapWindowPoints(window, capture, &p, 1);
    return capture;
  }
  // A hidden window, or one in a hidden window, is never hit.
  if (!IsWindowEnabled(window) || !IsWindowVisible(window)) return nullptr;
  if (capture) return window;
  POINT screen = p;
  ClientToScreen(window, &screen);
  HWND hit = HitWindow(window, screen);
  if (!hit || !IsWindowEnabled(hit)) return nullptr;
  MapWindowPoints(window, hit, &p, 1);
  return hit;
}

}  // namespace

BOOL TrackMouse(LPTRACKMOUSEEVENT track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  if (track->dwFlags & TME_QUERY) {
    *track = r.tracking;
    return TRUE;
  }
  if (!track->hwndTrack) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const DWORD kinds = track->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
  if (track->dwFlags & TME_CANCEL) {
    if (r.tracking.hwndTrack == track->hwndTrack) r.tracking.dwFlags &= ~kinds;
    return TRUE;
  }
  r.tracking.hwndTrack = track->hwndTrack;
  r.tracking.dwFlags = kinds;
  r.tracking.dwHoverTime = track->dwHoverTime;
  return TRUE;
}

}  // namespace platform::ui

using namespace platform::ui;
using platform::ChooseFontAnswer;
using platform::MenuItem;

// ---- Keyboard state, beeps, cursors ------------------------------------------------------------

SHORT GetKeyState(int key) try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.keys.find(key);
  return it != r.keys.end() && it->second ? static_cast<SHORT>(0x8000) : 0;
} catch (...) {
  return platform::FailedCall(SHORT{});
}

SHORT GetAsyncKeyState(int key) { return GetKeyState(key); }

BOOL MessageBeep(UINT) try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  ++r.beeps;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) try {
  if (!instance && IS_INTRESOURCE(name))
    return reinterpret_cast<HCURSOR>(static_cast<ULONG_PTR>(0x00060000 + reinterpret_cast<ULONG_PTR>(name)));
  // NOTE: a module's own cursors are not kept: every one is missing.
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  if (instance) platform::NoteResourceMiss("cursor", instance, name);
  return nullptr;
} catch (...) {
  return platform::FailedCall(HCURSOR{});
}

HCURSOR SetCursor(HCURSOR cursor) try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  std::swap(r.cursor, cursor);
  return cursor;
} catch (...) {
  return platform::FailedCall(HCURSOR{});
}

HCURSOR GetCursor() try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  return r.cursor;
} catch (...) {
  return platform::FailedCall(HCURSOR{});
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) try {
  if (!instance) {
    if (!IS_INTRESOURCE(name)) return nullptr;
    return reinterpret_cast<HICON>(static_cast<ULONG_PTR>(0x00070000 + reinterpret_cast<ULONG_PTR>(name)));
  }
  // An icon of a module: a token for its icon group, which must exist.
  HRSRC found = FindResourceW(instance, name, RT_GROUP_ICON);
  if (!found) return nullptr;
  return reinterpret_cast<HICON>(LoadResource(instance, found));
} catch (...) {
  return platform::FailedCall(HICON{});
}

BOOL DestroyIcon(HICON) { return TRUE; }

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) try {
  if (IS_INTRESOURCE(name)) platform::gdi::Record("LoadBitmap %u", unsigned(reinterpret_cast<ULONG_PTR>(name)));
  HRSRC found = FindResourceW(instance, name, RT_BITMAP);
  if (!found) return nullptr;
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, found)));
  const DWORD size = SizeofResource(instance, found);
  // A packed DIB: header, colour table, pixels; each part must lie inside the resource.
  if (!data || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof(h));
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biWidth > 16384 || h.biHeight > 16384 || h.biHeight < -16384 || h.biPlanes != 1)
    return nullptr;
  const WORD bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  std::size_t colors = bpp <= 8 ? (h.biClrUsed ? std::min<std::size_t>(h.biClrUsed, 1u << bpp) : (1u << bpp)) : 0;
  if (h.biCompression == BI_BITFIELDS) colors = 3;
  const std::size_t height = static_cast<std::size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  const std::size_t stride = ((static_cast<std::size_t>(h.biWidth) * bpp + 31) / 32) * 4;
  const std::size_t header = h.biSize + colors * 4;
  if (header > size || stride * height > size - header) return nullptr;
  // The info block with its colour table whole (entries a short table lacks are black).
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * 4 + 12, 0);
  std::memcpy(info.data(), data, sizeof(BITMAPINFOHEADER));
  std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), data + h.biSize, colors * 4);
  reinterpret_cast<BITMAPINFOHEADER*>(info.data())->biSize = sizeof(BITMAPINFOHEADER);
  HBITMAP bitmap = CreateBitmap(h.biWidth, static_cast<int>(height), 1, bpp == 1 ? 1 : 24, nullptr);
  if (!bitmap) return nullptr;
  SetDIBits(nullptr, bitmap, 0, static_cast<UINT>(height), data + header, reinterpret_cast<const BITMAPINFO*>(info.data()),
            DIB_RGB_COLORS);
  return bitmap;
} catch (...) {
  return platform::FailedCall(HBITMAP{});
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int, int, UINT) try {
  switch (type) {
    case IMAGE_BITMAP: return LoadBitmapW(instance, name);
    case IMAGE_ICON: return LoadIconW(instance, name);
    case IMAGE_CURSOR: return LoadCursorW(instance, name);
    default: return nullptr;
  }
} catch (...) {
  return platform::FailedCall(HANDLE{});
}

// ---- Message box and common dialogs --------------------------------------------------------------

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) try {
  Record& r = R();
  int answer;
  {
    std::lock_guard<std::mutex> g(r.lock);
    if (!r.messageBoxAnswers.empty()) {
      answer = r.messageBoxAnswers.front();
      r.messageBoxAnswers.pop_front();
    } else {
      switch (type & MB_TYPEMASK) {
        case MB_OK: answer = IDOK; break;
        case MB_ABORTRETRYIGNORE: answer = IDIGNORE; break;
        case MB_YESNO: answer = IDNO; break;
        default: answer = IDCANCEL; break;
      }
    }
    // Without a caption the box is titled "Error", as on the platform.
    r.messageBoxes.push_back({owner, text ? std::u16string(platform::View(text)) : std::u16string(),
                              caption ? std::u16string(platform::View(caption)) : std::u16string(u"Error"), type,
                              answer});
  }
  return answer;
} catch (...) {
  return platform::FailedCall(int{});
}

BOOL ChooseColorW(CHOOSECOLORW* choose) try {
  if (!choose || choose->lStructSize != sizeof(CHOOSECOLORW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  std::optional<COLORREF> answer;
  if (!r.colorAnswers.empty()) {
    answer = r.colorAnswers.front();
    r.colorAnswers.pop_front();
  }
  r.colorCalls.push_back({choose->hwndOwner, choose->Flags, (choose->Flags & CC_RGBINIT) ? choose->rgbResult : 0, answer.has_value()});
  for (const auto& [slot, colour] : r.customColours)
    if (choose->lpCustColors && slot >= 0 && slot < 16) choose->lpCustColors[slot] = colour & 0xFFFFFF;
  r.customColours.clear();
  if (!answer) return FALSE;
  choose->rgbResult = *answer & 0xFFFFFF;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL ChooseFontW(CHOOSEFONTW* choose) try {
  if (!choose || choose->lStructSize != sizeof(CHOOSEFONTW) || !choose->lpLogFont) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  r.fontCalls.push_back({choose->hwndOwner, choose->Flags, *choose->lpLogFont, false});
  if (r.fontAnswers.empty()) return FALSE;
  std::optional<ChooseFontAnswer> answer = r.fontAnswers.front();
  r.fontAnswers.pop_front();
  if (!answer) return FALSE;
  r.fontCalls.back().chosen = true;
  int size = answer->pointSize;
  if (choose->Flags & CF_LIMITSIZE) size = std::clamp(size, choose->nSizeMin * 10, choose->nSizeMax * 10);
  *choose->lpLogFont = answer->font;
  choose->lpLogFont->lfHeight = -((size * 96 + 360) / 720);
  choose->iPointSize = size;
  choose->rgbColors = answer->color;
  choose->nFontType = 0x2000;  // SCREEN_FONTTYPE
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Programs and help -----------------------------------------------------------------------------

namespace {
std::u16string Text(LPCWSTR s) { return s && !IS_INTRESOURCE(s) ? std::u16string(platform::View(s)) : std::u16string(); }
void RecordShell(platform::ShellCall call) {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  r.shell.push_back(std::move(call));
}
}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR, int) try {
  RecordShell({"ShellExecuteW", Text(operation), Text(file), Text(parameters), 0, 0});
  // An injected fault is the platform's "file not found" (2): 32 or less.
  if (platform::TakeFault("ShellExecuteW")) return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(2));
  return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(42));
} catch (...) {
  return platform::FailedCall(HINSTANCE{});
}

HWND HtmlHelpW(HWND, LPCWSTR file, UINT command, DWORD_PTR data) try {
  RecordShell({"HtmlHelpW", u"", Text(file), u"", command, data});
  return nullptr;
} catch (...) {
  return platform::FailedCall(HWND{});
}

BOOL WinHelpW(HWND, LPCWSTR file, UINT command, ULONG_PTR data) try {
  RecordShell({"WinHelpW", u"", Text(file), u"", command, data});
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, void*, void*, BOOL, DWORD, LPVOID, LPCWSTR, STARTUPINFOW*,
                    PROCESS_INFORMATION* info) try {
  RecordShell({"CreateProcessW", u"", Text(application), Text(commandLine), 0, 0});
  if (info) *info = PROCESS_INFORMATION{};
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Menus ------------------------------------------------------------------------------------------------

HMENU CreatePopupMenu() try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  r.nextMenu += 4;
  r.menus[r.nextMenu] = Menu{};
  return reinterpret_cast<HMENU>(r.nextMenu);
} catch (...) {
  return platform::FailedCall(HMENU{});
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.menus.find(reinterpret_cast<ULONG_PTR>(menu));
  if (it == r.menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  it->second.items.push_back({flags, id, (flags & MF_SEPARATOR) ? std::u16string() : Text(text)});
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL DestroyMenu(HMENU menu) try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  if (!r.menus.erase(reinterpret_cast<ULONG_PTR>(menu))) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

int GetMenuItemCount(HMENU menu) try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.menus.find(reinterpret_cast<ULONG_PTR>(menu));
  return it == r.menus.end() ? -1 : static_cast<int>(it->second.items.size());
} catch (...) {
  return platform::FailedCall(int{});
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int, int, int, HWND owner, const RECT*) try {
  platform::MenuChooser chooser;
  std::vector<MenuItem> items;
  {
    Record& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.menus.find(reinterpret_cast<ULONG_PTR>(menu));
    if (it == r.menus.end()) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
    items = it->second.items;
    r.lastMenu = items;
    chooser = r.chooser;
  }
  UINT_PTR chosen = chooser ? chooser(items) : 0;
  // Only an enabled item that exists can be chosen.
  auto found = std::find_if(items.begin(), items.end(), [&](const MenuItem& m) {
    return chosen && m.id == chosen && !(m.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
  });
  if (found == items.end()) chosen = 0;
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen && !(flags & TPM_NONOTIFY) && owner) SendMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Timers -----------------------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT, TIMERPROC proc) try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  if (!window) id = 0x100 + r.timers.size();
  for (Timer& t : r.timers)
    if (t.window == window && t.id == id) {
      t.proc = proc;
      return id ? id : 1;
    }
  r.timers.push_back({window, id, proc});
  return id ? id : 1;
} catch (...) {
  return platform::FailedCall(UINT_PTR{});
}

BOOL KillTimer(HWND window, UINT_PTR id) try {
  Record& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = std::find_if(r.timers.begin(), r.timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == r.timers.end()) return FALSE;
  r.timers.erase(it);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// ---- Control -----------------------------------------------------------------------------------------------

namespace platform {

void FireTimers() {
  std::vector<ui::Timer> timers;
  {
    ui::Record& r = ui::R();
    std::lock_guard<std::mutex> g(r.lock);
    timers = r.timers;
  }
  for (const ui::Timer& t : timers) {
    if (t.proc)
      t.proc(t.window, WM_TIMER, t.id, 0);
    else if (t.window && IsWindow(t.window))
      SendMessageW(t.window, WM_TIMER, t.id, 0);
  }
}

namespace {
// One input the user gives: the running modal loop retrieves it, and looks
// at its dialog's end before it and before the next one.
struct InputTurn {
  InputTurn() { ui::ModalLoopTurn(); }
  ~InputTurn() { ui::ModalLoopTurn(); }
  InputTurn(const InputTurn&) = delete;
  InputTurn& operator=(const InputTurn&) = delete;
};
}  // namespace

void MouseMove(HWND window, int x, int y) {
  InputTurn turn;
  POINT p{x, y};
  HWND target = ui::MouseTarget(window, p);
  // Leaving a window that asked to be told.
  HWND leave = nullptr;
  {
    ui::Record& r = ui::R();
    std::lock_guard<std::mutex> g(r.lock);
    if (r.tracking.hwndTrack && r.tracking.hwndTrack != window && (r.tracking.dwFlags & TME_LEAVE)) {
      leave = r.tracking.hwndTrack;
      r.tracking.dwFlags &= ~TME_LEAVE;
    }
  }
  if (leave && IsWindow(leave)) SendMessageW(leave, WM_MOUSELEAVE, 0, 0);
  if (!target) return;
  SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  SendMessageW(target, WM_MOUSEMOVE, ui::MouseKeys(0), MAKELPARAM(p.x, p.y));
}

void MouseDown(HWND window, int x, int y) {
  InputTurn turn;
  POINT p{x, y};
  if (HWND target = ui::MouseTarget(window, p)) SendMessageW(target, WM_LBUTTONDOWN, ui::MouseKeys(MK_LBUTTON), MAKELPARAM(p.x, p.y));
}

void MouseUp(HWND window, int x, int y) {
  InputTurn turn;
  POINT p{x, y};
  if (HWND target = ui::MouseTarget(window, p)) SendMessageW(target, WM_LBUTTONUP, ui::MouseKeys(0), MAKELPARAM(p.x, p.y));
}

void Click(HWND window) {
  RECT r;
  if (!GetClientRect(window, &r)) return;
  MouseMove(window, r.right / 2, r.bottom / 2);
  MouseDown(window, r.right / 2, r.bottom / 2);
  MouseUp(window, r.right / 2, r.bottom / 2);
}

void DoubleClick(HWND window, int x, int y) {
  InputTurn turn;
  MouseDown(window, x, y);
  MouseUp(window, x, y);
  POINT p{x, y};
  if (HWND target = ui::MouseTarget(window, p)) SendMessageW(target, WM_LBUTTONDBLCLK, ui::MouseKeys(MK_LBUTTON), MAKELPARAM(p.x, p.y));
  MouseUp(window, x, y);
}

void RightClick(HWND window, int x, int y) {
  InputTurn turn;
  POINT p{x, y};
  HWND target = ui::MouseTarget(window, p);
  if (!target) return;
  SendMessageW(target, WM_RBUTTONDOWN, ui::MouseKeys(MK_RBUTTON), MAKELPARAM(p.x, p.y));
  SendMessageW(target, WM_RBUTTONUP, ui::MouseKeys(0), MAKELPARAM(p.x, p.y));
  ClientToScreen(target, &p);
  SendMessageW(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(target), MAKELPARAM(p.x, p.y));
}

namespace {
// The nearest dialog above a window (or the window itself).
HWND DialogOf(HWND window) {
  for (HWND w = window; w; w = GetParent(w)) {
    ui::Window copy;
    if (!ui::Snapshot(w, copy)) return nullptr;
    if (copy.isDialog) return w;
    if (!(copy.style & WS_CHILD)) return nullptr;
  }
  return nullptr;
}
void SendKey(HWND focus, UINT key) {
  SendMessageW(focus, WM_KEYDOWN, key, 1);
  WCHAR c = 0;
  if (key == VK_SPACE) c = u' ';
  else if (key == VK_BACK) c = 8;
  else if (key == VK_RETURN) c = u'\r';
  else if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) c = static_cast<WCHAR>(key);
  if (c && IsWindow(focus)) SendMessageW(focus, WM_CHAR, c, 1);
  if (IsWindow(focus)) SendMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}
}  // namespace

void PressKey(UINT key) {
  InputTurn turn;
  HWND focus = GetFocus();
  HWND dialog = DialogOf(focus);
  const LRESULT code = focus ? SendMessageW(focus, WM_GETDLGCODE, key, 0) : 0;
  if (dialog && !(code & DLGC_WANTALLKEYS)) {
    HWND top = dialog;
    while (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD) {
      HWND up = DialogOf(GetParent(top));
      if (!up) break;
      top = up;
    }
    switch (key) {
      case VK_TAB:
        if (code & DLGC_WANTTAB) break;
        SendMessageW(dialog, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0, 0);
        return;
      case VK_RETURN: {
        LRESULT def = SendMessageW(top, DM_GETDEFID, 0, 0);
        const WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
        HWND button = OwnDlgItem(top, id);
        if (button && !IsWindowEnabled(button)) return;
        SendMessageW(top, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return;
      }
      case VK_ESCAPE:
        SendMessageW(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(OwnDlgItem(top, IDCANCEL)));
        return;
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN:
        if (code & DLGC_WANTARROWS) break;
        if (HWND next = GetNextDlgGroupItem(dialog, focus, key == VK_LEFT || key == VK_UP)) {
          SetFocus(next);
          if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
        }
        return;
      default: break;
    }
  }
  if (focus) SendKey(focus, key);
}

void TypeText(HWND control, std::u16string_view text) {
  InputTurn turn;
  if (GetFocus() != control) SetFocus(control);
  for (WCHAR c : text) {
    InputTurn key;
    SendMessageW(control, WM_CHAR, c, 1);
  }
}

void TypeChar(HWND control, WCHAR c) {
  InputTurn turn;
  SendMessageW(control, WM_CHAR, c, 1);
}

bool ChooseItem(HWND control, int index, bool additive) {
  InputTurn turn;
  return ui::ChooseListItem(control, index, additive, false);
}
bool DoubleClickItem(HWND control, int index) {
  InputTurn turn;
  return ui::ChooseListItem(control, index, false, true);
}

void ClickSpin(HWND control, bool up) {
  InputTurn turn;
  WCHAR name[32] = {};
  GetClassNameW(control, name, 32);
  if (EqualsNoCase(View(name), u"ScrollBar"))
    ui::ClickScrollBar(control, up ? SB_LINEUP : SB_LINEDOWN);
  else
    ui::ClickUpDown(control, up);
}

void MoveTrackBar(HWND track, int code, int position) {
  InputTurn turn;
  ui::MoveTrackBar(track, code, position);
}

void PressHelp(HWND control) {
  InputTurn turn;
  ui::Window w;
  if (!ui::Snapshot(control, w)) return;
  RECT r;
  GetClientRect(control, &r);
  POINT p{r.right / 2, r.bottom / 2};
  ClientToScreen(control, &p);
  HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, static_cast<int>(w.id), control, w.helpId, p};
  SendMessageW(control, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

void SetKeyDown(int key, bool down) {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  r.keys[key] = down;
}

void ClearKeys() {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  r.keys.clear();
}

void QueueMessageBoxAnswer(int answer) {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  r.messageBoxAnswers.push_back(answer);
}

std::vector<MessageBoxCall> TakeMessageBoxCalls() {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<MessageBoxCall> out;
  out.swap(r.messageBoxes);
  r.messageBoxAnswers.clear();
  return out;
}

void QueueChooseColorAnswer(std::optional<COLORREF> answer) {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  r.colorAnswers.push_back(answer);
}

void QueueChooseColorCustomColour(int slot, COLORREF colour) {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  r.customColours.emplace_back(slot, colour);
}

std::vector<ChooseColorCall> TakeChooseColorCalls() {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<ChooseColorCall> out;
  out.swap(r.colorCalls);
  r.colorAnswers.clear();
  r.customColours.clear();
  return out;
}

void QueueChooseFontAnswer(std::optional<ChooseFontAnswer> answer) {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  r.fontAnswers.push_back(answer);
}

int TakeChooseFontCallCount() {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  const int n = static_cast<int>(r.fontCalls.size());
  r.fontCalls.clear();
  r.fontAnswers.clear();
  return n;
}

std::vector<ChooseFontCall> TakeChooseFontCalls() {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<ChooseFontCall> out;
  out.swap(r.fontCalls);
  r.fontAnswers.clear();
  return out;
}

std::vector<ShellCall> TakeShellCalls() {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<ShellCall> out;
  out.swap(r.shell);
  return out;
}

int TakeBeepCount() {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  const int n = r.beeps;
  r.beeps = 0;
  return n;
}

void SetMenuChooser(MenuChooser chooser) {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  r.chooser = std::move(chooser);
}

std::vector<MenuItem> LastPopupMenu() {
  ui::Record& r = ui::R();
  std::lock_guard<std::mutex> g(r.lock);
  return r.lastMenu;
}

}  // namespace platform
