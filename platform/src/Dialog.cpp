// The dialog manager: the template parser, dialog creation, the default
// dialog procedure, dialog items and the scripted modal runner.
//
// A template is parsed completely, byte by byte and against the extent of
// the memory that holds it, before any window exists; the windows then own
// copies of everything, so the template may go away while the dialog runs.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CallFailure.h"
#include "ModuleRecord.h"
#include "ResourceMisses.h"
#include "Window.h"
#include "platform/WinBase.h"
#include "platform/WinDialog.h"
#include "platform/WinModule.h"
#include "platform/WinString.h"

namespace platform {

namespace {

// ---- Template ------------------------------------------------------------------------

constexpr WORD kOrdinalMark = 0xFFFF;
constexpr WORD kExtendedVersion = 1;

// A menu or class field: none, an ordinal, or a name.
struct NameOrOrdinal {
  bool isOrdinal = false;
  WORD ordinal = 0;
  std::u16string name;
};

struct ItemTemplate {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;  // 16 bits in standard templates, 32 in extended ones
  NameOrOrdinal windowClass;
  NameOrOrdinal title;  // an ordinal names a resource (an icon of a static control)
  std::vector<BYTE> creationData;
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  SHORT x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal windowClass;
  std::u16string title;
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charSet = 0;
  std::u16string typeface;
  std::vector<ItemTemplate> items;
};

// Little-endian reads that never pass the end; alignment counts from the
// template's first byte.
class TemplateReader {
 public:
  TemplateReader(const BYTE* base, std::size_t size) : m_base(base), m_size(size) {}

  bool Byte(BYTE& out) {
    if (m_size - m_pos < 1) return false;
    out = m_base[m_pos++];
    return true;
  }
  bool Word(WORD& out) {
    if (m_size - m_pos < 2) return false;
    out = static_cast<WORD>(m_base[m_pos] | (m_base[m_pos + 1] << 8));
    m_pos += 2;
    return true;
  }
  bool Short(SHORT& out) {
    WORD w;
    if (!Word(w)) return false;
    out = static_cast<SHORT>(w);
    return true;
  }
  bool Dword(DWORD& out) {
    WORD low, high;
    if (!Word(low) || !Word(high)) return false;
    out = static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
    return true;
  }
  bool Align(std::size_t to) {
    const std::size_t aligned = (m_pos + to - 1) / to * to;
    if (aligned > m_size) return false;
    m_pos = aligned;
    return true;
  }
  bool Bytes(std::size_t count, std::vector<BYTE>& out) {
    if (m_size - m_pos < count) return false;
    out.assign(m_base + m_pos, m_base + m_pos + count);
    m_pos += count;
    return true;
  }
  // A terminated UTF-16 text; `first` is its first unit when already read.
  bool Text(std::u16string& out, WORD first) {
    out.clear();
    for (WORD c = first; c != 0;) {
      out.push_back(static_cast<char16_t>(c));
      if (!Word(c)) return false;
    }
    return true;
  }
  bool Text(std::u16string& out) {
    WORD first;
    return Word(first) && Text(out, first);
  }
  // 0x0000: nothing; 0xFFFF and a WORD: an ordinal; else a terminated name.
  bool Field(NameOrOrdinal& out) {
    out = NameOrOrdinal{};
    WORD first;
    if (!Word(first)) return false;
    if (first == kOrdinalMark) {
      out.isOrdinal = true;
      return Word(out.ordinal);
    }
    return Text(out.name, first);
  }

 private:
  const BYTE* m_base;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

bool ParseItem(TemplateReader& r, bool extended, ItemTemplate& item) {
  if (!r.Align(4)) return false;
  if (extended) {
    if (!r.Dword(item.helpId) || !r.Dword(item.exStyle) || !r.Dword(item.style)) return false;
  } else {
    if (!r.Dword(item.style) || !r.Dword(item.exStyle)) return false;
  }
  if (!r.Short(item.x) || !r.Short(item.y) || !r.Short(item.cx) || !r.Short(item.cy)) return false;
  if (extended) {
    if (!r.Dword(item.id)) return false;
  } else {
    WORD id;
    if (!r.Word(id)) return false;
    item.id = id;
  }
  if (!r.Field(item.windowClass) || !r.Field(item.title)) return false;
  // A control needs a class: an empty one cannot be created.
  if (!item.windowClass.isOrdinal && item.windowClass.name.empty()) return false;
  WORD dataSize;
  if (!r.Word(dataSize)) return false;
  if (extended) return r.Bytes(dataSize, item.creationData);
  // Standard templates count the size word itself.
  if (dataSize == 0) return true;
  if (dataSize < 2) return false;
  return r.Bytes(dataSize - 2u, item.creationData);
}

bool ParseTemplate(const BYTE* base, std::size_t size, DialogTemplate& out) {
  TemplateReader r(base, size);
  WORD first, second;
  if (!r.Word(first) || !r.Word(second)) return false;
  out.extended = first == kExtendedVersion && second == kOrdinalMark;
  WORD count;
  if (out.extended) {
    if (!r.Dword(out.helpId) || !r.Dword(out.exStyle) || !r.Dword(out.style)) return false;
  } else {
    out.style = static_cast<DWORD>(first) | (static_cast<DWORD>(second) << 16);
    if (!r.Dword(out.exStyle)) return false;
  }
  if (!r.Word(count)) return false;
  if (!r.Short(out.x) || !r.Short(out.y) || !r.Short(out.cx) || !r.Short(out.cy)) return false;
  if (!r.Field(out.menu) || !r.Field(out.windowClass) || !r.Text(out.title)) return false;
  if (out.style & DS_SETFONT) {
    if (!r.Word(out.pointSize)) return false;
    if (out.extended && (!r.Word(out.weight) || !r.Byte(out.italic) || !r.Byte(out.charSet))) return false;
    if (!r.Text(out.typeface)) return false;
  }
  // Items are added as they parse, so a count the data cannot hold costs
  // nothing before it fails.
  for (WORD i = 0; i < count; ++i) {
    ItemTemplate item;
    if (!ParseItem(r, out.extended, item)) return false;
    out.items.push_back(std::move(item));
  }
  return true;
}

std::u16string ClassName(const NameOrOrdinal& field, const char16_t* fallback) {
  if (!field.isOrdinal) return field.name.empty() ? std::u16string(fallback) : field.name;
  switch (field.ordinal) {
    case 0x0080:
      return u"Button";
    case 0x0081:
      return u"Edit";
    case 0x0082:
      return u"Static";
    case 0x0083:
      return u"ListBox";
    case 0x0084:
      return u"ScrollBar";
    case 0x0085:
      return u"ComboBox";
    default:
      return u"#" + Utf8ToUtf16(std::to_string(field.ordinal));
  }
}

// ---- Scripts ---------------------------------------------------------------------------

struct Scripts {
  std::mutex lock;
  DialogScript all;
  std::map<WORD, DialogScript> byTemplate;
  std::vector<std::string> log;
};

Scripts& TheScripts() {
  static auto* s = new Scripts;
  return *s;
}

// ---- Modal loops ------------------------------------------------------------------------
//
// A modal dialog's loop, as the platform documents it: EndDialog only sets
// a flag; the loop looks at it before it retrieves the next message, and
// once it is set the loop ends, the owner is enabled again and the dialog
// destroyed, and DialogBox returns the value. Here the script plays the
// user, so the loop "retrieves a message" whenever the script's next input
// is delivered (UiHost.h) or posted messages are pumped: an ended dialog is
// gone before the input that follows its end, and a test that looks at it
// then finds no window.
struct ModalLoop {
  HWND dialog = nullptr;
  HWND owner = nullptr;        // enabled again when the loop ends
  bool enableOwner = false;
  bool done = false;
  INT_PTR result = 0;
};

// The loops running on each thread, innermost last: only the innermost one
// retrieves messages.
thread_local std::vector<ModalLoop*> t_loops;

// Modal dialogs whose loop has ended (handles are never reused), so that a
// script can still ask whether its dialog took its OK.
std::mutex g_finishedLock;
std::vector<HWND> g_finished;

bool Ended(HWND dialog, INT_PTR& result);

// Ends the loop when its dialog has been ended: the owner enabled, the
// dialog destroyed, the result kept. True when the loop has ended.
bool FinishIfEnded(ModalLoop& loop) {
  if (loop.done) return true;
  INT_PTR result = 0;
  if (!Ended(loop.dialog, result)) return false;
  loop.result = result;
  loop.done = true;
  if (loop.enableOwner) EnableWindow(loop.owner, TRUE);
  DestroyWindow(loop.dialog);
  std::lock_guard<std::mutex> g(g_finishedLock);
  if (g_finished.size() >= 4096) g_finished.erase(g_finished.begin(), g_finished.begin() + 2048);
  g_finished.push_back(loop.dialog);
  return true;
}

class LoopEntry {
 public:
  explicit LoopEntry(ModalLoop* loop) { t_loops.push_back(loop); }
  ~LoopEntry() { t_loops.pop_back(); }
  LoopEntry(const LoopEntry&) = delete;
  LoopEntry& operator=(const LoopEntry&) = delete;
};

// Parses a template whose extent is known: within a module's resource
// (parsed under the loader lock, which keeps that memory), or at the start
// of a heap block. `templateId` receives the RT_DIALOG id of a resource.
bool ReadTemplate(LPCDLGTEMPLATEW dialogTemplate, DialogTemplate& out, WORD& templateId) {
  const auto* base = reinterpret_cast<const BYTE*>(dialogTemplate);
  templateId = 0;
  {
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    if (std::size_t n = ResourceBytesFrom(base)) {
      templateId = ResourceIdAt(base, 5);
      return ParseTemplate(base, n, out);
    }
  }
  HGLOBAL block = GlobalHandle(base);
  return block && ParseTemplate(base, GlobalSize(block), out);
}

int Scale(int value, int base, int divisor) {
  return static_cast<int>((static_cast<long long>(value) * base + (value >= 0 ? divisor / 2 : -(divisor / 2))) / divisor);
}

// Builds the dialog and its controls and sends WM_INITDIALOG; null when a
// control cannot be created (without DS_NOFAILCREATE).
HWND BuildDialog(const DialogTemplate& t, WORD templateId, HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param) {
  // The font and the base units (fixed, so that layouts are the same on every run).
  HFONT font = nullptr;
  int baseX = 8, baseY = 16;
  if (t.style & DS_SETFONT) {
    LOGFONTW lf{};
    lf.lfHeight = -Scale(t.pointSize, 96, 72);
    lf.lfWeight = t.weight ? t.weight : FW_NORMAL;
    lf.lfItalic = t.italic;
    lf.lfCharSet = t.charSet;
    CopyText(lf.lfFaceName, LF_FACESIZE, t.typeface);
    font = CreateFontIndirectW(&lf);
    baseX = 6;
    baseY = 13;
  }
  const bool child = (t.style & WS_CHILD) != 0;
  RECT client{0, 0, Scale(t.cx, baseX, 4), Scale(t.cy, baseY, 8)};
  RECT frame = client;
  AdjustWindowRectEx(&frame, t.style, FALSE, t.exStyle);
  POINT at{Scale(t.x, baseX, 4), Scale(t.y, baseY, 8)};
  if (!child) {
    if (t.style & DS_CENTER) {
      at = {(GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2,
            (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2};
    } else if (parent && !(t.style & DS_ABSALIGN)) {
      ClientToScreen(parent, &at);
    }
  }
  std::u16string className = ClassName(t.windowClass, u"#32770");
  HWND dialog = CreateWindowExW(t.exStyle, className.c_str(), t.title.c_str(), t.style & ~WS_VISIBLE, at.x, at.y,
                                frame.right - frame.left, frame.bottom - frame.top, parent, nullptr, instance, nullptr);
  if (!dialog) {
    if (font) DeleteObject(font);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> g(ui::TableLock());
    ui::Window* w = ui::Find(dialog);
    w->isDialog = true;
    w->dialogFont = font;
    w->ownsFont = font != nullptr;
    w->baseX = baseX;
    w->baseY = baseY;
    w->templateId = templateId;
    w->helpId = t.helpId;
    if (w->extra.size() < DLGWINDOWEXTRA) w->extra.resize(DLGWINDOWEXTRA, 0);
  }
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (font) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  HWND firstTabStop = nullptr;
  for (const ItemTemplate& item : t.items) {
    std::u16string cls = ClassName(item.windowClass, u"");
    const std::vector<BYTE>& data = item.creationData;
    HWND control = CreateWindowExW(
        item.exStyle | WS_EX_NOPARENTNOTIFY, cls.c_str(), item.title.isOrdinal ? u"" : item.title.name.c_str(),
        item.style | WS_CHILD, Scale(item.x, baseX, 4), Scale(item.y, baseY, 8), Scale(item.cx, baseX, 4),
        Scale(item.cy, baseY, 8), dialog, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance,
        data.empty() ? nullptr : const_cast<BYTE*>(data.data()));
    if (!control) {
      if (t.style & DS_NOFAILCREATE) continue;
      DestroyWindow(dialog);
      return nullptr;
    }
    {
      std::lock_guard<std::mutex> g(ui::TableLock());
      if (ui::Window* w = ui::Find(control)) w->helpId = item.helpId;
    }
    if (item.title.isOrdinal && item.title.ordinal)
      SendMessageW(control, STM_SETIMAGE, (item.style & SS_TYPEMASK) == SS_BITMAP ? IMAGE_BITMAP : IMAGE_ICON,
                   reinterpret_cast<LPARAM>((item.style & SS_TYPEMASK) == SS_BITMAP
                                                ? static_cast<HANDLE>(LoadBitmapW(instance, MAKEINTRESOURCEW(item.title.ordinal)))
                                                : static_cast<HANDLE>(LoadIconW(instance, MAKEINTRESOURCEW(item.title.ordinal)))));
    if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (!firstTabStop && (item.style & WS_TABSTOP) && !(item.style & WS_DISABLED)) firstTabStop = control;
  }
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), param) && firstTabStop &&
      IsWindow(firstTabStop))
    SetFocus(firstTabStop);
  return dialog;
}

bool Ended(HWND dialog, INT_PTR& result) {
  std::lock_guard<std::mutex> g(ui::TableLock());
  ui::Window* d = ui::Find(dialog);
  if (!d || !d->ended) return false;
  result = d->result;
  return true;
}

// Messages whose result is the dialog procedure's own value.
bool ReturnsDirectly(UINT message) {
  return message == WM_INITDIALOG || (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ||
         message == 0x0039 /* WM_COMPAREITEM */ || message == 0x002E /* WM_VKEYTOITEM */ ||
         message == 0x002F /* WM_CHARTOITEM */ || message == 0x0037 /* WM_QUERYDRAGICON */;
}

HWND DefaultButton(HWND dialog, UINT& id) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
      id = static_cast<UINT>(GetDlgCtrlID(c));
      return c;
    }
  }
  return nullptr;
}

}  // namespace

DialogScript SetDialogScript(DialogScript script) {
  Scripts& s = TheScripts();
  std::lock_guard<std::mutex> g(s.lock);
  std::swap(s.all, script);
  return script;
}

DialogScript SetTemplateScript(WORD templateId, DialogScript script) {
  Scripts& s = TheScripts();
  std::lock_guard<std::mutex> g(s.lock);
  DialogScript old = s.byTemplate[templateId];
  if (script)
    s.byTemplate[templateId] = std::move(script);
  else
    s.byTemplate.erase(templateId);
  return old;
}

void ClearTemplateScripts() {
  Scripts& s = TheScripts();
  std::lock_guard<std::mutex> g(s.lock);
  s.byTemplate.clear();
}

bool DialogEnded(HWND dialog) {
  INT_PTR result = 0;
  if (Ended(dialog, result)) return true;
  std::lock_guard<std::mutex> g(g_finishedLock);
  return std::find(g_finished.begin(), g_finished.end(), dialog) != g_finished.end();
}

namespace ui {
void ModalLoopTurn() {
  if (!t_loops.empty()) FinishIfEnded(*t_loops.back());
}
}  // namespace ui

std::vector<std::string> TakeDialogLog() {
  Scripts& s = TheScripts();
  std::lock_guard<std::mutex> g(s.lock);
  std::vector<std::string> out;
  out.swap(s.log);
  return out;
}

}  // namespace platform

namespace ui = platform::ui;

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) try {
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  platform::DialogTemplate parsed;
  WORD templateId = 0;
  if (!dialogTemplate || !platform::ReadTemplate(dialogTemplate, parsed, templateId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND dialog = platform::BuildDialog(parsed, templateId, instance, parent, proc, param);
  if (dialog && (parsed.style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOW);
  return dialog;
} catch (...) {
  return platform::FailedCall(HWND{});
}

namespace {
LPCDLGTEMPLATEW LockTemplate(HINSTANCE instance, LPCWSTR name) {
  HRSRC found = FindResourceW(instance, name, RT_DIALOG);
  return found ? static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(instance, found))) : nullptr;
}
}  // namespace

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) try {
  LPCDLGTEMPLATEW t = LockTemplate(instance, templateName);
  return t ? CreateDialogIndirectParamW(instance, t, parent, proc, param) : nullptr;
} catch (...) {
  return platform::FailedCall(HWND{});
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) try {
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  platform::DialogTemplate parsed;
  WORD templateId = 0;
  if (!dialogTemplate || !platform::ReadTemplate(dialogTemplate, parsed, templateId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The owner is disabled while the dialog runs; a child window owns through its top level.
  HWND ownerTop = owner;
  while (ownerTop && (GetWindowLongPtrW(ownerTop, GWL_STYLE) & WS_CHILD)) ownerTop = GetParent(ownerTop);
  const bool ownerWasEnabled = ownerTop && IsWindowEnabled(ownerTop);
  if (ownerWasEnabled) EnableWindow(ownerTop, FALSE);
  parsed.style &= ~WS_CHILD;
  HWND dialog = platform::BuildDialog(parsed, templateId, instance, ownerTop, proc, param);
  if (!dialog) {
    if (ownerWasEnabled) EnableWindow(ownerTop, TRUE);
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  {
    std::lock_guard<std::mutex> g(ui::TableLock());
    if (ui::Window* w = ui::Find(dialog)) w->modal = true;
  }
  platform::ModalLoop loop;
  loop.dialog = dialog;
  loop.owner = ownerTop;
  loop.enableOwner = ownerWasEnabled;
  {
    platform::LoopEntry running(&loop);
    // Ended while it was made (at WM_INITDIALOG): destroyed before it is shown.
    if (!platform::FinishIfEnded(loop)) {
      ShowWindow(dialog, SW_SHOW);
      ui::Pump(false);
    }
    if (!loop.done) {
      platform::DialogScript script;
      {
        platform::Scripts& s = platform::TheScripts();
        std::lock_guard<std::mutex> g(s.lock);
        auto it = templateId ? s.byTemplate.find(templateId) : s.byTemplate.end();
        script = it != s.byTemplate.end() ? it->second : s.all;
        if (!script)
          s.log.push_back("dialog " + (templateId ? std::to_string(templateId) : std::string("(in memory)")) +
                          ": no script, cancelled");
      }
      if (script) script(dialog);
      ui::Pump(false);
    }
    if (!platform::FinishIfEnded(loop)) {
      INT_PTR result = 0;
      if (IsWindow(dialog)) {
        // Nobody ended it: dismissed as the Escape key does.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(platform::OwnDlgItem(dialog, IDCANCEL)));
        result = IDCANCEL;
      }
      if (!platform::FinishIfEnded(loop)) {
        loop.result = result;
        loop.done = true;
        if (ownerWasEnabled) EnableWindow(ownerTop, TRUE);
        DestroyWindow(dialog);
      }
    }
  }
  return loop.result;
} catch (...) {
  return platform::FailedCall(INT_PTR(-1));
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) try {
  LPCDLGTEMPLATEW t = LockTemplate(instance, templateName);
  if (!t) return -1;
  return DialogBoxIndirectParamW(instance, t, owner, proc, param);
} catch (...) {
  return platform::FailedCall(INT_PTR(-1));
}

BOOL EndDialog(HWND dialog, INT_PTR result) try {
  bool modal;
  {
    std::lock_guard<std::mutex> g(ui::TableLock());
    ui::Window* d = ui::Find(dialog);
    if (!d || !d->isDialog) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    d->ended = true;
    d->result = result;
    modal = d->modal;
  }
  if (!modal) ShowWindow(dialog, SW_HIDE);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) try {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
  if (proc) {
    INT_PTR handled = proc(dialog, message, wParam, lParam);
    if (platform::ReturnsDirectly(message)) {
      if (handled || message == WM_INITDIALOG) return handled;
    } else if (handled) {
      return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
    }
  }
  switch (message) {
    case WM_CLOSE:
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(platform::OwnDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(dialog, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_SETFONT: {
      std::lock_guard<std::mutex> g(ui::TableLock());
      if (ui::Window* w = ui::Find(dialog)) {
        if (w->ownsFont && w->dialogFont != reinterpret_cast<HFONT>(wParam)) {
          // The dialog keeps the font it made until it goes.
        } else {
          w->dialogFont = reinterpret_cast<HFONT>(wParam);
        }
      }
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::mutex> g(ui::TableLock());
      ui::Window* w = ui::Find(dialog);
      return w ? reinterpret_cast<LRESULT>(w->dialogFont) : 0;
    }
    case DM_GETDEFID: {
      UINT id = 0;
      if (platform::DefaultButton(dialog, id)) return MAKELRESULT(id, DC_HASDEFID);
      return 0;
    }
    case DM_SETDEFID: {
      UINT old = 0;
      if (HWND previous = platform::DefaultButton(dialog, old)) SendMessageW(previous, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (HWND button = GetDlgItem(dialog, static_cast<int>(wParam))) SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
      if (target) {
        SetFocus(target);
        if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
      }
      return 0;
    }
    default:
      return DefWindowProcW(dialog, message, wParam, lParam);
  }
} catch (...) {
  return platform::FailedCall(LRESULT{});
}

HWND GetDlgItem(HWND dialog, int id) try {
  std::lock_guard<std::mutex> g(ui::TableLock());
  ui::Window* d = ui::Find(dialog);
  if (!d) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    platform::NoteControlMiss(false, 0, static_cast<unsigned>(id));
    return nullptr;
  }
  for (HWND child : d->children) {
    ui::Window* c = ui::Find(child);
    if (c && static_cast<int>(c->id) == id) return child;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  platform::NoteControlMiss(true, d->templateId, static_cast<unsigned>(id));
  return nullptr;
} catch (...) {
  return platform::FailedCall(HWND{});
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) try {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, message, wParam, lParam) : 0;
} catch (...) {
  return platform::FailedCall(LRESULT{});
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) try {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR out, int cch) try {
  if (out && cch > 0) out[0] = 0;
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextW(item, out, cch)) : 0;
} catch (...) {
  return platform::FailedCall(UINT{});
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) try {
  std::string digits = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  std::u16string text(digits.begin(), digits.end());
  return SetDlgItemTextW(dialog, id, text.c_str());
} catch (...) {
  return platform::FailedCall(FALSE);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) try {
  if (translated) *translated = FALSE;
  WCHAR text[64] = {};
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemTextW(dialog, id, text, 64);
  std::size_t i = 0;
  while (text[i] == u' ') ++i;
  bool negative = false;
  if (isSigned && text[i] == u'-') negative = true, ++i;
  if (text[i] < u'0' || text[i] > u'9') return 0;
  unsigned long long v = 0;
  for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = v * 10 + static_cast<unsigned>(text[i] - u'0');
    if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  while (text[i] == u' ') ++i;
  if (text[i] != 0) return 0;
  if (isSigned && !negative && v > 0x7FFFFFFF) return 0;
  if (translated) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
} catch (...) {
  return platform::FailedCall(UINT{});
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) try {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, check, 0);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

UINT IsDlgButtonChecked(HWND dialog, int id) try {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
} catch (...) {
  return platform::FailedCall(UINT{});
}

// As the platform does it: BM_SETCHECK goes to each id of the range in
// turn, checked for `check` and cleared for the others, so each id that no
// control answers is a lookup that found nothing, and fails the call (the
// others are still set).
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) try {
  DWORD error = ERROR_SUCCESS;
  for (long long id = first; id <= last; ++id) {
    HWND item = GetDlgItem(dialog, static_cast<int>(id));
    if (!item) {
      error = GetLastError();
      continue;
    }
    SendMessageW(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace {
bool Tabbable(HWND c) {
  const LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
  return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}
}  // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) try {
  std::vector<HWND> items;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) items.push_back(c);
  if (items.empty()) return nullptr;
  auto it = std::find(items.begin(), items.end(), control);
  const std::size_t n = items.size();
  std::size_t start = it == items.end() ? (previous ? 0 : n - 1) : static_cast<std::size_t>(it - items.begin());
  for (std::size_t k = 1; k <= n; ++k) {
    std::size_t i = previous ? (start + n - k) % n : (start + k) % n;
    if (Tabbable(items[i])) return items[i];
  }
  return control;
} catch (...) {
  return platform::FailedCall(HWND{});
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) try {
  std::vector<HWND> items;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) items.push_back(c);
  auto it = std::find(items.begin(), items.end(), control);
  if (it == items.end()) return nullptr;
  // The group: from the WS_GROUP item at or before the control to the item before the next WS_GROUP.
  std::size_t i = static_cast<std::size_t>(it - items.begin());
  std::size_t first = i;
  while (first > 0 && !(GetWindowLongPtrW(items[first], GWL_STYLE) & WS_GROUP)) --first;
  std::size_t last = i;
  while (last + 1 < items.size() && !(GetWindowLongPtrW(items[last + 1], GWL_STYLE) & WS_GROUP)) ++last;
  const std::size_t n = last - first + 1;
  for (std::size_t k = 1; k <= n; ++k) {
    std::size_t j = first + (previous ? (i - first + n - k) % n : (i - first + k) % n);
    const LONG_PTR style = GetWindowLongPtrW(items[j], GWL_STYLE);
    if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) return items[j];
  }
  return control;
} catch (...) {
  return platform::FailedCall(HWND{});
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) try {
  ui::Window w;
  if (!rect || !ui::Snapshot(dialog, w) || !w.isDialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  rect->left = platform::Scale(rect->left, w.baseX, 4);
  rect->right = platform::Scale(rect->right, w.baseX, 4);
  rect->top = platform::Scale(rect->top, w.baseY, 8);
  rect->bottom = platform::Scale(rect->bottom, w.baseY, 8);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }
