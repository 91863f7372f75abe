// Property-sheet pages (CreatePropertySheetPageW) and the headless host of
// the common property-sheet UI.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "CallFailure.h"
#include "Window.h"
#include "platform/PropertySheetHost.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"
#include "platform/WinString.h"

namespace {

// A page as CreatePropertySheetPageW keeps it: a copy of the caller's record.
struct Page {
  // The caller's record copied byte for byte and padded with zeros up to sizeof(PROPSHEETPAGEW),
  // so Info() can read every field of the full structure even from a smaller record.
  std::vector<BYTE> bytes;  // dwSize bytes
  // Set once PSPCB_RELEASE has been sent, so DestroyPropertySheetPage sends it at most once per
  // page.
  bool released = false;
  PROPSHEETPAGEW* Info() { return reinterpret_cast<PROPSHEETPAGEW*>(bytes.data()); }
};

// Guards g_pages and g_nextPage; FindPage holds it only for the lookup itself.
std::mutex g_pagesLock;
// Maps a handle value to its page record; the map owns each Page, and erasing the entry frees it.
std::map<ULONG_PTR, std::unique_ptr<Page>> g_pages;
// Each new page handle is 4 above the last, so the first one handed out is 0x00080004.
ULONG_PTR g_nextPage = 0x00080000;

// Maps a page handle back to its record, or null for a handle that was never made or was already
// destroyed.
Page* FindPage(HPROPSHEETPAGE page) {
  std::lock_guard<std::mutex> g(g_pagesLock);
  auto it = g_pages.find(reinterpret_cast<ULONG_PTR>(page));
  return it == g_pages.end() ? nullptr : it->second.get();
}

// A function-local static, so the map exists before any PropertySheetHost constructor uses it,
// whatever the order of static initialization.
std::map<ULONG_PTR, platform::PropertySheetHost*>& Hosts() {
  static std::map<ULONG_PTR, platform::PropertySheetHost*> hosts;
  return hosts;
}
std::mutex g_hostsLock;
ULONG_PTR g_nextHost = 0x00090000;

// The pfnComPropSheet callback given to the entry. It maps hComPropSheet to its host under
// g_hostsLock and calls the host after the lock is released; an unknown handle gives -1.
LONG_PTR ComPropSheetCallback(HANDLE comPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  platform::PropertySheetHost* host = nullptr;
  {
    std::lock_guard<std::mutex> g(g_hostsLock);
    auto it = Hosts().find(reinterpret_cast<ULONG_PTR>(comPropSheet));
    if (it != Hosts().end()) host = it->second;
  }
  return host ? host->ComPropSheet(function, lParam1, lParam2) : -1;
}

// Open stores the host in GWLP_USERDATA right after creating the window, and Close clears it
// before destroying the window; outside that span every message goes to DefWindowProcW.
platform::PropertySheetHost* HostOfSheet(HWND sheet) {
  return reinterpret_cast<platform::PropertySheetHost*>(GetWindowLongPtrW(sheet, GWLP_USERDATA));
}

LRESULT SheetProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam) {
  if (platform::PropertySheetHost* host = HostOfSheet(sheet)) {
    LRESULT r = host->SheetMessage(message, wParam, lParam);
    // -12345 is SheetMessage's answer for a message it leaves alone; any other value, 0 and -1
    // included, is the message's result.
    if (r != -12345) return r;
  }
  return DefWindowProcW(sheet, message, wParam, lParam);
}

const char16_t kSheetClass[] = u"KtrvPropertySheet";

// call_once registers the class on the first Open only; later sheets reuse it.
void RegisterSheetClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SheetProc;
    wc.lpszClassName = kSheetClass;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
    wc.style = CS_GLOBALCLASS;
    RegisterClassW(&wc);
  });
}

std::string Number(long long v) { return std::to_string(v); }

}  // namespace

// A null record, or a dwSize below PROPSHEETPAGEW_V1_SIZE or above 0x10000, fails with
// ERROR_INVALID_PARAMETER and no handle.
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) try {
  if (!page || page->dwSize < PROPSHEETPAGEW_V1_SIZE || page->dwSize > 0x10000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_unique<Page>();
  // The buffer is max(dwSize, sizeof(PROPSHEETPAGEW)) bytes: a larger record keeps its extra
  // trailing bytes, and a smaller one reads as zeros past its end.
  p->bytes.assign(std::max<std::size_t>(page->dwSize, sizeof(PROPSHEETPAGEW)), 0);
  std::memcpy(p->bytes.data(), page, page->dwSize);
  PROPSHEETPAGEW* info = p->Info();
  if (page->dwSize < sizeof(PROPSHEETPAGEW)) std::memset(reinterpret_cast<BYTE*>(info) + page->dwSize, 0, sizeof(PROPSHEETPAGEW) - page->dwSize);
  HPROPSHEETPAGE handle;
  {
    std::lock_guard<std::mutex> g(g_pagesLock);
    // The handle is chosen and its record stored in one locked step, so no thread can see the
    // handle before FindPage can find it.
    g_nextPage += 4;
    handle = reinterpret_cast<HPROPSHEETPAGE>(g_nextPage);
    g_pages.emplace(g_nextPage, std::move(p));
  }
  // PSPCB_ADDREF receives the stored copy, not the caller's record, and runs after the lock is
  // released.
  if ((info->dwFlags & PSP_USECALLBACK) && info->pfnCallback) info->pfnCallback(nullptr, PSPCB_ADDREF, info);
  return handle;
} catch (...) {
  return platform::FailedCall(HPROPSHEETPAGE{});
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) try {
  Page* p = FindPage(page);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  PROPSHEETPAGEW* info = p->Info();
  // The callback runs before the record is erased, so the PROPSHEETPAGEW it receives is still
  // valid during the call.
  if (!p->released && (info->dwFlags & PSP_USECALLBACK) && info->pfnCallback) {
    p->released = true;
    info->pfnCallback(nullptr, PSPCB_RELEASE, info);
  }
  std::lock_guard<std::mutex> g(g_pagesLock);
  g_pages.erase(reinterpret_cast<ULONG_PTR>(page));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace platform {

// Each host takes a fresh hComPropSheet value and registers itself under it, so
// ComPropSheetCallback can route the entry's calls back to this object.
PropertySheetHost::PropertySheetHost(PFNPROPSHEETUI entry) : m_entry(entry) {
  std::lock_guard<std::mutex> g(g_hostsLock);
  g_nextHost += 4;
  m_info.hComPropSheet = reinterpret_cast<HANDLE>(g_nextHost);
  Hosts()[g_nextHost] = this;
}

PropertySheetHost::~PropertySheetHost() {
  // A host destroyed while open is closed as by neither button (DESTROY with lParam 0) before it
  // leaves the host table.
  if (m_inited) Close(false);
  std::lock_guard<std::mutex> g(g_hostsLock);
  Hosts().erase(reinterpret_cast<ULONG_PTR>(m_info.hComPropSheet));
}

LONG PropertySheetHost::Query(LPARAM header) {
  m_log.push_back("QUERY");
  return m_entry ? m_entry(nullptr, header) : -1;
}

// Fails when there is no entry or the sheet is already open. Otherwise the order is INIT,
// GET_INFO_HEADER, then the window and the first page.
bool PropertySheetHost::Open(LPARAM lParamInit) {
  if (!m_entry || m_inited) return false;
  m_info.cbSize = sizeof(PROPSHEETUI_INFO);
  m_info.Version = PROPSHEETUI_INFO_VERSION;
  m_info.Flags = PSUIINFO_UNICODE;
  m_info.pfnComPropSheet = ComPropSheetCallback;
  m_info.lParamInit = lParamInit;
  m_info.UserData = 0;
  m_info.Result = 0;
  m_info.Reason = PROPSHEETUI_REASON_INIT;
  // During this call the entry adds its pages through pfnComPropSheet, which reaches ComPropSheet
  // and grows m_pages.
  const LONG init = m_entry(&m_info, lParamInit);
  m_log.push_back("INIT " + Number(init));
  // An INIT answer of 0 or below is failure; m_inited stays false, so no DESTROY is sent.
  if (init < 1) {
    // The entry released what it made; the pages it added go too.
    for (PageEntry& p : m_pages) DestroyPropertySheetPage(p.handle);
    m_pages.clear();
    return false;
  }
  m_inited = true;
  // The header is reset, so fields the entry leaves unset read as zero: no title, no parent, Flags
  // 0 (Apply button drawn).
  m_header = PROPSHEETUI_INFO_HEADER{};
  m_header.cbSize = sizeof(PROPSHEETUI_INFO_HEADER);
  m_info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  const LONG header = m_entry(&m_info, reinterpret_cast<LPARAM>(&m_header));
  m_log.push_back("GET_INFO_HEADER " + Number(header));
  m_title = m_header.pTitle ? std::u16string(View(m_header.pTitle)) : std::u16string();
  // With no pages the sheet is closed at once, sending DESTROY with lParam 0, and Open fails.
  if (m_pages.empty()) {
    Close(false);
    return false;
  }
  // The sheet: a frame as large as the largest page, plus its buttons' row.
  RegisterSheetClass();
  // 400 by 300 is only a starting size; CreatePage grows the sheet to fit each page it makes.
  m_sheet = CreateWindowExW(WS_EX_CONTROLPARENT, kSheetClass, m_title.c_str(),
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0,
                            400, 300, m_header.hWndParent, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(m_sheet, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(m_sheet, SW_SHOW);
  // m_start is clamped into range, so 5 with three pages selects page 2. If that page cannot be
  // made, page 0 is tried, and if it fails too the sheet is closed.
  if (!SelectPage(std::clamp(m_start, 0, PageCount() - 1)) && !SelectPage(0)) {
    Close(false);
    return false;
  }
  return true;
}

// Null for an index out of range or for a page whose dialog has not been made yet.
HWND PropertySheetHost::Page(int index) const {
  return index >= 0 && index < PageCount() ? m_pages[static_cast<std::size_t>(index)].window : nullptr;
}

// Goes through the page table, so it gives null once the page's handle has been destroyed.
const PROPSHEETPAGEW* PropertySheetHost::PageInfo(int index) const {
  if (index < 0 || index >= PageCount()) return nullptr;
  ::Page* p = FindPage(m_pages[static_cast<std::size_t>(index)].handle);
  return p ? p->Info() : nullptr;
}

// Pages are made on first selection and kept after that; the caller has already checked the index.
bool PropertySheetHost::CreatePage(int index) {
  PageEntry& entry = m_pages[static_cast<std::size_t>(index)];
  if (entry.window) return true;
  ::Page* p = FindPage(entry.handle);
  if (!p) return false;
  PROPSHEETPAGEW* info = p->Info();
  // A PSPCB_CREATE answer of 0 refuses the page: no dialog is made and the selection fails.
  if ((info->dwFlags & PSP_USECALLBACK) && info->pfnCallback && !info->pfnCallback(nullptr, PSPCB_CREATE, info)) {
    m_log.push_back("PSPCB_CREATE refused " + Number(index));
    return false;
  }
  LPCDLGTEMPLATEW dialogTemplate = nullptr;
  if (info->dwFlags & PSP_DLGINDIRECT) {
    dialogTemplate = info->pResource;
  } else if (HRSRC found = FindResourceW(info->hInstance, info->pszTemplate, RT_DIALOG)) {
    dialogTemplate = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(info->hInstance, found)));
  }
  if (!dialogTemplate) {
    m_log.push_back("CREATE failed " + Number(index));
    return false;
  }
  // A page is a child dialog of the sheet, below its top edge, whatever its template says.
  HWND page = CreateDialogIndirectParamW(info->hInstance, dialogTemplate, m_sheet, info->pfnDlgProc,
                                         reinterpret_cast<LPARAM>(info));
  if (!page) {
    m_log.push_back("CREATE failed " + Number(index));
    return false;
  }
  m_log.push_back("CREATE " + Number(index));
  entry.window = page;
  LONG_PTR style = GetWindowLongPtrW(page, GWL_STYLE);
  // Popup, caption, frame and visibility are stripped and WS_CHILD set, so the page sits hidden
  // inside the sheet until SelectPage shows it.
  SetWindowLongPtrW(page, GWL_STYLE, (style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE | WS_BORDER | WS_DLGFRAME)) | WS_CHILD);
  SetParent(page, m_sheet);
  // The sheet grows to hold every page created so far.
  RECT pr, sr;
  GetWindowRect(page, &pr);
  GetClientRect(m_sheet, &sr);
  // Adds 14 for a 7-pixel margin on each side, and 30 for the tabs above plus 40 for the buttons
  // below. Example: a 300x200 page in a 400x300 client gives max(400,314) and max(300,270), so no
  // resize.
  const LONG width = std::max<LONG>(sr.right, pr.right - pr.left + 14);
  const LONG height = std::max<LONG>(sr.bottom, pr.bottom - pr.top + 30 + 40);
  if (width != sr.right || height != sr.bottom) {
    RECT frame{0, 0, width, height};
    // Turns the wanted client size into a window size with the sheet's own style, then resizes
    // without moving.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(m_sheet, GWL_STYLE)), FALSE, WS_EX_CONTROLPARENT);
    SetWindowPos(m_sheet, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  // Every page sits at (7, 30), inside the left margin and below the tab row that WM_PAINT draws.
  SetWindowPos(page, nullptr, 7, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
  return true;
}

// Returns what the page's dialog answered to WM_NOTIFY; an index without a window gives 0 and
// sends nothing.
LRESULT PropertySheetHost::Notify(int index, UINT code, LPARAM lParam) {
  HWND page = Page(index);
  if (!page) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = m_sheet;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  // An unset result means "no error, allow".
  SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
  const char* name = code == PSN_SETACTIVE ? "PSN_SETACTIVE" : code == PSN_KILLACTIVE ? "PSN_KILLACTIVE"
                     : code == PSN_APPLY ? "PSN_APPLY" : code == PSN_RESET ? "PSN_RESET"
                     : code == PSN_QUERYCANCEL ? "PSN_QUERYCANCEL" : code == PSN_HELP ? "PSN_HELP" : "PSN";
  m_log.push_back(std::string(name) + " " + Number(index));
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Sends KILLACTIVE to the current page, where a nonzero answer keeps it. Then the new page is
// made, hears SETACTIVE and is shown before the old one is hidden.
bool PropertySheetHost::SelectPage(int index) {
  if (!m_sheet || index < 0 || index >= PageCount()) return false;
  // Reselecting the current page succeeds without any notice.
  if (index == m_current) return true;
  if (m_current >= 0 && Notify(m_current, PSN_KILLACTIVE, 0)) return false;
  if (!CreatePage(index)) return false;
  Notify(index, PSN_SETACTIVE, 0);
  // Read before m_current changes. With no page shown yet (m_current -1), Page gives null and
  // nothing is hidden.
  HWND old = Page(m_current);
  HWND page = Page(index);
  m_current = index;
  // Shown as the platform's SetWindowPos shows it: WM_CHILDACTIVATE.
  SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  m_log.push_back("WM_CHILDACTIVATE " + Number(index));
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  if (old) ShowWindow(old, SW_HIDE);
  return true;
}

// Apply passes FALSE and OK passes TRUE. The current page must pass KILLACTIVE, then each created
// page hears PSN_APPLY in index order; pages never shown hear nothing.
bool PropertySheetHost::ApplyAll(bool ok) {
  if (!m_sheet) return false;
  if (m_current >= 0 && Notify(m_current, PSN_KILLACTIVE, 0)) return false;
  for (int i = 0; i < PageCount(); ++i) {
    if (!Page(i)) continue;
    const LRESULT r = Notify(i, PSN_APPLY, ok ? TRUE : FALSE);
    // PSNRET_INVALID stops the pass and selects the refusing page, while
    // PSNRET_INVALID_NOCHANGEPAGE stops it where it is. In both cases m_changed stays set.
    if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
      if (r == PSNRET_INVALID) SelectPage(i);
      return false;
    }
  }
  m_changed = false;
  return true;
}

bool PropertySheetHost::Apply() { return ApplyAll(false); }

// Closes only when every created page accepted the apply, and then passes lParam 1 to DESTROY.
bool PropertySheetHost::Ok() {
  if (!ApplyAll(true)) return false;
  Close(true);
  return true;
}

bool PropertySheetHost::Cancel() {
  if (!m_sheet) return false;
  // A nonzero PSN_QUERYCANCEL answer keeps the sheet open. Otherwise every created page hears
  // PSN_RESET before the close.
  if (m_current >= 0 && Notify(m_current, PSN_QUERYCANCEL, 0)) return false;
  for (int i = 0; i < PageCount(); ++i)
    if (Page(i)) Notify(i, PSN_RESET, FALSE);
  Close(true);
  return true;
}

void PropertySheetHost::Help() {
  if (m_current >= 0) Notify(m_current, PSN_HELP, 0);
}

// Does nothing unless INIT succeeded, so a second Close, or the destructor after OK, sends no
// second DESTROY.
void PropertySheetHost::Close(bool button) {
  if (!m_inited) return;
  // 1. The sheet window goes with the page dialogs in it (WM_DESTROY to each).
  if (m_sheet) {
    m_log.push_back("DESTROY WINDOWS");
    // The host pointer is cleared first, so messages sent while the window goes down reach
    // DefWindowProcW, not this host.
    SetWindowLongPtrW(m_sheet, GWLP_USERDATA, 0);
    DestroyWindow(m_sheet);
    m_sheet = nullptr;
  }
  // 2. Every page is released (PSPCB_RELEASE), in the order they were added,
  //    before the entry hears DESTROY: a release callback never reads a
  //    context that DESTROY has freed.
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    ::Page* p = FindPage(m_pages[i].handle);
    // Logged only for pages with a callback; DestroyPropertySheetPage sends the release and frees
    // the record.
    if (p && (p->Info()->dwFlags & PSP_USECALLBACK)) m_log.push_back("PSPCB_RELEASE " + Number(static_cast<long long>(i)));
    DestroyPropertySheetPage(m_pages[i].handle);
    // m_pages keeps its length; each entry becomes an empty PageEntry with no handle and no
    // window.
    m_pages[i] = PageEntry{};
  }
  // 3. DESTROY, lParam nonzero when OK or Cancel closed the sheet.
  m_info.Reason = PROPSHEETUI_REASON_DESTROY;
  const LONG r = m_entry(&m_info, button ? 1 : 0);
  m_log.push_back("DESTROY " + Number(button ? 1 : 0) + " -> " + Number(r));
  m_inited = false;
  m_current = -1;
}

// Gives the entry a SETRESULT_INFO carrying `result` under PROPSHEETUI_REASON_SET_RESULT and
// returns its answer; Reason stays at SET_RESULT afterwards.
LONG PropertySheetHost::DeliverSetResult(LRESULT result) {
  SETRESULT_INFO info{sizeof(SETRESULT_INFO), 0, m_info.hComPropSheet, result};
  m_info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  const LONG r = m_entry(&m_info, reinterpret_cast<LPARAM>(&info));
  m_log.push_back("SET_RESULT " + Number(result) + " -> " + Number(r));
  return r;
}

// Serves the entry's pfnComPropSheet calls; unsupported functions are logged and return 0.
LONG_PTR PropertySheetHost::ComPropSheet(UINT function, LPARAM lParam1, LPARAM lParam2) {
  switch (function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
      auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
      // Only a handle that FindPage knows is taken. m_pages then holds it, and Close destroys it.
      if (!page || !FindPage(page)) {
        m_log.push_back("ADD_HPROPSHEETPAGE refused");
        return 0;
      }
      m_pages.push_back({page, nullptr});
      m_log.push_back("ADD_HPROPSHEETPAGE " + Number(PageCount() - 1));
      // 0x7000 plus the new count, so the first page gets 0x7001 and the third 0x7003.
      // CPSFUNC_SET_HSTARTPAGE subtracts 0x7001 to get back the index (0x7003 gives 2).
      return static_cast<LONG_PTR>(0x7000 + PageCount());  // the sheet's handle of the page
    }
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      // The record is copied into a new page; a record that CreatePropertySheetPageW rejects adds
      // nothing and returns 0.
      HPROPSHEETPAGE page = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1));
      if (!page) return 0;
      m_pages.push_back({page, nullptr});
      m_log.push_back("ADD_PROPSHEETPAGEW " + Number(PageCount() - 1));
      return static_cast<LONG_PTR>(0x7000 + PageCount());
    }
    case CPSFUNC_SET_RESULT:
      // The result is kept both in m_result and in the Result field the entry reads from its info
      // record.
      m_result = static_cast<LONG_PTR>(lParam2);
      m_info.Result = static_cast<ULONG_PTR>(lParam2);
      m_log.push_back("CPSFUNC_SET_RESULT " + Number(static_cast<long long>(lParam2)));
      return 1;
    case CPSFUNC_GET_PAGECOUNT: return PageCount();
    case CPSFUNC_SET_HSTARTPAGE: {
      const LONG_PTR index = static_cast<LONG_PTR>(lParam1) - 0x7001;
      // A value outside the handles given out returns 0 and leaves the start page as it was.
      if (index < 0 || index >= PageCount()) return 0;
      m_start = static_cast<int>(index);
      return 1;
    }
    default:
      m_log.push_back("CPSFUNC " + Number(function) + " not supported");
      return 0;
  }
}

LRESULT PropertySheetHost::SheetMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case PSM_CHANGED:
      m_changed = true;
      m_log.push_back("PSM_CHANGED");
      return 0;
    case PSM_UNCHANGED: m_changed = false; return 0;
    case PSM_QUERYSIBLINGS: {
      LRESULT r = 0;
      // Created pages are asked in index order; the first nonzero answer ends the loop and is
      // returned.
      for (int i = 0; i < PageCount() && !r; ++i)
        if (Page(i)) r = SendMessageW(Page(i), PSM_QUERYSIBLINGS, wParam, 0);
      return r;
    }
    case PSM_GETCURRENTPAGEHWND: return reinterpret_cast<LRESULT>(Page(m_current));
    case WM_GETFONT: {
      // The sheet's font is its pages' font (that of the first page made).
      for (const PageEntry& p : m_pages)
        if (p.window) return SendMessageW(p.window, WM_GETFONT, 0, 0);
      return reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    // Answers 1 when the page was selected and 0 otherwise.
    case PSM_SETCURSEL: return SelectPage(static_cast<int>(wParam));
    case PSM_CANCELTOCLOSE:
    case PSM_RESTARTWINDOWS:
    case PSM_REBOOTSYSTEM: return 0;
    case WM_PAINT: {
      // The tabs and the buttons, drawn plainly around the pages.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(m_sheet, &ps);
      if (!dc) return 0;
      RECT client;
      GetClientRect(m_sheet, &client);
      HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      const int oldMode = SetBkMode(dc, TRANSPARENT);
      // Tabs run rightward from x=7, each 12 pixels wider than its title; the current tab starts
      // at y=4 instead of 7, so it stands 3 pixels higher.
      LONG x = 7;
      for (int i = 0; i < PageCount(); ++i) {
        std::u16string title;
        if (const PROPSHEETPAGEW* info = PageInfo(i); info && (info->dwFlags & PSP_USETITLE) && info->pszTitle) {
          // A title given as a resource id is loaded from hInstance into a 128-character buffer,
          // and a longer string is cut to fit.
          if (IS_INTRESOURCE(info->pszTitle)) {
            WCHAR text[128] = {};
            LoadStringW(info->hInstance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info->pszTitle)), text, 128);
            title = text;
          } else {
            title = std::u16string(View(info->pszTitle));
          }
        }
        SIZE size{};
        GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &size);
        RECT tab{x, i == m_current ? 4 : 7, x + size.cx + 12, 30};
        DrawEdge(dc, &tab, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        RECT label = tab;
        DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        x = tab.right;
      }
      // The Apply button is drawn unless the header carries PSUIHDRF_NOAPPLYNOW.
      const bool apply = !(m_header.Flags & PSUIHDRF_NOAPPLYNOW);
      const char16_t* buttons[] = {u"OK", u"Cancel", u"Apply"};
      LONG right = client.right - 7;
      // Buttons are laid out from the right edge leftward, 75 pixels wide in steps of 81: Apply,
      // Cancel, OK, or Cancel then OK without Apply.
      for (int b = apply ? 2 : 1; b >= 0; --b) {
        RECT r{right - 75, client.bottom - 30, right, client.bottom - 7};
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        DrawTextW(dc, buttons[b], -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        right -= 81;
      }
      SetBkMode(dc, oldMode);
      SelectObject(dc, oldFont);
      EndPaint(m_sheet, &ps);
      return 0;
    }
    default: return -12345;
  }
}

}  // namespace platform
