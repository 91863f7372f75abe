// Headless modal dialogs: the template parser, the window table and the
// message calls a dialog procedure uses.
//
// A template is parsed completely, byte by byte and against the extent of
// the memory that holds it, before any window exists; the records then own
// copies of everything, so the template may go away while the dialog runs.
// Dialog procedures and scripts are always called without the table lock,
// so they may call back into any of these functions.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ModuleRecord.h"
#include "platform/WinBase.h"
#include "platform/WinDialog.h"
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

// ---- Window table ----------------------------------------------------------------------

struct Window {
  std::u16string className;
  std::u16string text;
  DWORD id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  DWORD helpId = 0;
  RECTL rect{};  // dialog units, relative to the parent's client area
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  WORD titleResource = 0;  // the title's resource ordinal, when it has one
  std::vector<BYTE> creationData;

  bool isDialog = false;
  DLGPROC proc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  bool ended = false;
  INT_PTR result = 0;
};

struct WindowTable {
  std::mutex lock;
  std::map<ULONG_PTR, std::unique_ptr<Window>> windows;
  ULONG_PTR nextHandle = 0x00020000;  // apart from kernel handles and module records
  DialogScript script;
};

WindowTable& Table() {
  static auto* table = new WindowTable;  // lives for the process
  return *table;
}

ULONG_PTR Key(HWND window) { return reinterpret_cast<ULONG_PTR>(window); }

// The record of a window, with the table lock held by the caller.
Window* Find(WindowTable& t, HWND window) {
  auto it = t.windows.find(Key(window));
  return it == t.windows.end() ? nullptr : it->second.get();
}

HWND Add(WindowTable& t, std::unique_ptr<Window> w) {
  t.nextHandle += 4;
  t.windows.emplace(t.nextHandle, std::move(w));
  return reinterpret_cast<HWND>(t.nextHandle);
}

HWND ChildById(WindowTable& t, HWND dialog, DWORD id) {
  Window* d = Find(t, dialog);
  if (!d) return nullptr;
  for (HWND child : d->children) {
    Window* c = Find(t, child);
    if (c && c->id == id) return child;
  }
  return nullptr;
}

HWND CreateDialogWindows(const DialogTemplate& tmpl, HINSTANCE instance, HWND owner, DLGPROC proc) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  auto dialog = std::make_unique<Window>();
  dialog->className = ClassName(tmpl.windowClass, u"#32770");
  dialog->text = tmpl.title;
  dialog->style = tmpl.style;
  dialog->exStyle = tmpl.exStyle;
  dialog->helpId = tmpl.helpId;
  dialog->rect = RECTL{tmpl.x, tmpl.y, tmpl.x + tmpl.cx, tmpl.y + tmpl.cy};
  dialog->owner = owner;
  dialog->instance = instance;
  dialog->isDialog = true;
  dialog->proc = proc;
  Window* d = dialog.get();
  HWND handle = Add(t, std::move(dialog));
  for (const ItemTemplate& item : tmpl.items) {
    auto c = std::make_unique<Window>();
    c->className = ClassName(item.windowClass, u"");
    if (item.title.isOrdinal)
      c->titleResource = item.title.ordinal;
    else
      c->text = item.title.name;
    c->id = item.id;
    c->style = item.style;
    c->exStyle = item.exStyle;
    c->helpId = item.helpId;
    c->rect = RECTL{item.x, item.y, item.x + item.cx, item.y + item.cy};
    c->parent = handle;
    c->instance = instance;
    c->creationData = item.creationData;
    d->children.push_back(Add(t, std::move(c)));
  }
  return handle;
}

void DestroyDialogWindows(HWND dialog) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Window* d = Find(t, dialog);
  if (!d) return;
  for (HWND child : d->children) t.windows.erase(Key(child));
  t.windows.erase(Key(dialog));
}

// Parses a template whose extent is known: within a module's resource
// (parsed under the loader lock, which keeps that memory), or at the start
// of a heap block.
bool ReadTemplate(LPCDLGTEMPLATEW dialogTemplate, DialogTemplate& out) {
  const auto* base = reinterpret_cast<const BYTE*>(dialogTemplate);
  {
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    if (std::size_t n = ResourceBytesFrom(base)) return ParseTemplate(base, n, out);
  }
  HGLOBAL block = GlobalHandle(base);
  return block && ParseTemplate(base, GlobalSize(block), out);
}

LRESULT DefaultMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowTable& t = Table();
  std::unique_lock<std::mutex> g(t.lock);
  Window* w = Find(t, window);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT:
      w->text = std::u16string(View(reinterpret_cast<LPCWSTR>(lParam)));
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam == 0) return 0;
      return static_cast<LRESULT>(CopyText(out, wParam, w->text));
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE: {
      if (!w->isDialog) return 0;
      HWND cancel = ChildById(t, window, IDCANCEL);
      g.unlock();
      SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case BM_CLICK: {
      if (!EqualsNoCase(w->className, u"Button") || (w->style & WS_DISABLED) || !w->parent) return 0;
      HWND parent = w->parent;
      const DWORD id = w->id;
      g.unlock();
      SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(window));
      return 0;
    }
    default:
      return 0;
  }
}

bool Ended(HWND dialog, INT_PTR& result) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Window* d = Find(t, dialog);
  if (!d || !d->ended) return false;
  result = d->result;
  return true;
}

}  // namespace

DialogScript SetDialogScript(DialogScript script) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  std::swap(t.script, script);
  return script;
}

int WindowCount() {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  return static_cast<int>(t.windows.size());
}

}  // namespace platform

using platform::Table;
using platform::Window;
using platform::WindowTable;

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) {
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  platform::DialogTemplate parsed;
  if (!dialogTemplate || !platform::ReadTemplate(dialogTemplate, parsed)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  HWND dialog = platform::CreateDialogWindows(parsed, instance, owner, proc);

  HWND firstTabStop = nullptr;
  platform::DialogScript script;
  {
    WindowTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    for (HWND child : platform::Find(t, dialog)->children) {
      if (platform::Find(t, child)->style & WS_TABSTOP) {
        firstTabStop = child;
        break;
      }
    }
    script = t.script;
  }
  if (proc) SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), param);

  INT_PTR result = 0;
  if (!platform::Ended(dialog, result) && script) script(dialog);
  if (!platform::Ended(dialog, result)) {
    // Nobody ended it: dismissed as the Escape key does.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    if (!platform::Ended(dialog, result)) result = IDCANCEL;
  }
  SendMessageW(dialog, WM_DESTROY, 0, 0);
  platform::DestroyDialogWindows(dialog);
  return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Window* d = platform::Find(t, dialog);
  if (!d || !d->isDialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  d->ended = true;
  d->result = result;
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = nullptr;
  {
    WindowTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    Window* w = platform::Find(t, window);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->isDialog) proc = w->proc;
  }
  if (proc) {
    INT_PTR handled = proc(window, message, wParam, lParam);
    if (message == WM_INITDIALOG) return handled;
    if (handled) {
      WindowTable& t = Table();
      std::lock_guard<std::mutex> g(t.lock);
      Window* w = platform::Find(t, window);
      return w ? w->msgResult : 0;
    }
  }
  return platform::DefaultMessage(window, message, wParam, lParam);
}

BOOL IsWindow(HWND window) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  return platform::Find(t, window) != nullptr;
}

HWND GetParent(HWND window) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Window* w = platform::Find(t, window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A dialog's parent is its owner, as the platform answers for popups.
  return w->parent ? w->parent : w->owner;
}

HWND GetDlgItem(HWND dialog, int id) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  if (!platform::Find(t, dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND item = platform::ChildById(t, dialog, static_cast<DWORD>(id));
  if (!item) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return item;
}

int GetDlgCtrlID(HWND window) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Window* w = platform::Find(t, window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(w->id);
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR out, int cch) {
  if (!out || cch <= 0) return 0;
  out[0] = 0;
  return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(cch), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLengthW(HWND window) { return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR out, int cch) {
  if (out && cch > 0) out[0] = 0;
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextW(item, out, cch)) : 0;
}

int GetClassNameW(HWND window, LPWSTR out, int cch) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Window* w = platform::Find(t, window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!out || cch <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(platform::CopyText(out, static_cast<std::size_t>(cch), w->className));
}

namespace {

// The slot of a window long, or null for an index the window lacks.
// `writable` is cleared for the slots kept read-only here.
LONG_PTR* LongSlot(Window& w, int index, LONG_PTR& scratch, bool& writable) {
  writable = true;
  switch (index) {
    case GWLP_USERDATA:
      return &w.userData;
    case GWLP_HINSTANCE:
      writable = false;
      scratch = reinterpret_cast<LONG_PTR>(w.instance);
      return &scratch;
    case GWLP_HWNDPARENT:
      writable = false;
      scratch = reinterpret_cast<LONG_PTR>(w.parent ? w.parent : w.owner);
      return &scratch;
    default:
      break;
  }
  if (!w.isDialog) return nullptr;
  switch (index) {
    case DWLP_MSGRESULT:
      return &w.msgResult;
    case DWLP_USER:
      return &w.user;
    default:
      return nullptr;
  }
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Window* w = platform::Find(t, window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_ID:
      previous = static_cast<LONG_PTR>(w->id);
      w->id = static_cast<DWORD>(value);
      return previous;
    case GWL_STYLE:
      previous = static_cast<LONG_PTR>(static_cast<LONG>(w->style));
      w->style = static_cast<DWORD>(value);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
      w->exStyle = static_cast<DWORD>(value);
      return previous;
    case DWLP_DLGPROC:
      if (!w->isDialog) break;
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<DLGPROC>(value);
      return previous;
    default:
      break;
  }
  LONG_PTR scratch = 0;
  bool writable = false;
  LONG_PTR* slot = LongSlot(*w, index, scratch, writable);
  if (!slot || !writable) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  previous = *slot;
  *slot = value;
  return previous;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  WindowTable& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  Window* w = platform::Find(t, window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_ID:
      return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case DWLP_DLGPROC:
      if (w->isDialog) return reinterpret_cast<LONG_PTR>(w->proc);
      break;
    default:
      break;
  }
  LONG_PTR scratch = 0;
  bool writable = false;
  LONG_PTR* slot = LongSlot(*w, index, scratch, writable);
  if (!slot) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return *slot;
}
