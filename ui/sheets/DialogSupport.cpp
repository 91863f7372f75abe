/*
 * Helpers shared by the sheet's modal dialogs. They find the page that opened a dialog so it can
 * be marked changed, recognise trackbars and fill a list or combo box with TrueType faces. They
 * also set up report-view columns once, and save and restore the watermark state for Cancel.
 * WatermarkSnapshot::Take has to run before the dialog edits the list or the DEVMODE; PutBack then
 * rebuilds the list from the saved record bytes.
 */
#include "DialogSupport.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ResourceLoader.h"
#include "SheetPages.h"
#include "platform/CommCtrl.h"
#include "platform/WinGdi.h"

namespace {

// `window` when it is a page of the sheet of `context`, else the shown page
// of that sheet among its children; null when neither.
HWND SheetPageAt(HWND window, const SheetContext* context) {
  // A window whose page context is `context` is taken as the page itself.
  if (PageContext(window) == context) return window;
  // Only visible children count, so among the sheet's pages the one on show is chosen.
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (IsWindowVisible(child) && PageContext(child) == context) return child;
  return nullptr;
}

}  // namespace

bool IsTrackBar(HWND control) {
  WCHAR name[32] = {};
  GetClassNameW(control, name, 32);
  // The class name is read into 32 characters and compared exactly, case included.
  return std::u16string(name) == TRACKBAR_CLASSW;
}

// A modal dialog opened from a page is owned by the page's top-level window
// (the sheet), and one opened from another dialog by that dialog: the page
// is found among the children of the first owner that holds it.
void MarkOwnerPageChanged(HWND dialog, const SheetContext* context) {
  if (!dialog || !context) return;
  // This walks up the parent chain; the first ancestor that is, or holds, a page of this sheet
  // ends the search. When none does, nothing is sent.
  for (HWND owner = GetParent(dialog); owner; owner = GetParent(owner)) {
    if (HWND page = SheetPageAt(owner, context)) {
      // PSM_CHANGED goes to the page's parent, the sheet, naming the page.
      SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
      return;
    }
  }
}

void AddTrueTypeFaces(HWND dialog, int control) {
  struct Target {
    HWND list;
    UINT find, add;
  } target{GetDlgItem(dialog, control), LB_FINDSTRINGEXACT, LB_ADDSTRING};
  WCHAR cls[16] = {};
  GetClassNameW(target.list, cls, 16);
  // Only a ComboBox switches to the CB_ messages; any other class gets the list box messages.
  if (lstrcmpiW(cls, u"ComboBox") == 0) target.find = CB_FINDSTRINGEXACT, target.add = CB_ADDSTRING;
  HDC dc = GetDC(dialog);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(
      dc, &lf,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
        const auto& t = *reinterpret_cast<const Target*>(param);
        const auto face = reinterpret_cast<LPARAM>(font->lfFaceName);
        // The search starts at index -1, meaning the whole list. A negative result means the face
        // is absent, so a face reported once per character set is added only once.
        if ((type & TRUETYPE_FONTTYPE) && font->lfFaceName[0] != u'@' &&
            SendMessageW(t.list, t.find, static_cast<WPARAM>(-1), face) < 0)
          SendMessageW(t.list, t.add, 0, face);
        // Returning nonzero keeps the enumeration going.
        return 1;
      },
      reinterpret_cast<LPARAM>(&target), 0);
  ReleaseDC(dialog, dc);
}

void SetListColumns(HWND list, HMODULE strings, std::span<const UINT> titles,
                    const std::function<int(int column, int listWidth)>& width) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  // A header that already has columns ends the call, so repeated calls never add columns twice.
  if (!list || (header && SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) > 0)) return;
  RECT r{};
  GetClientRect(list, &r);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    WCHAR title[256] = {};
    LoadResourceString(strings, titles[i], title, 256);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    // For example, a callback returning listWidth / 2 makes each column 200 pixels wide on a
    // 400-pixel client area.
    col.cx = width(static_cast<int>(i), r.right - r.left);
    col.pszText = title;
    col.iSubItem = static_cast<int>(i);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col));
  }
}

void WatermarkSnapshot::Take(const SheetContext* c) {
  m_watermarks.clear();
  m_step = c->ShippedWatermarkStep;
  m_block = WatermarkBlock::Of(c->CurrentDevmode->Private);
  HandleList* list = c->WatermarkList;
  // When the list is missing, its elements hold no bytes past the links, or the walk cannot start,
  // only the step and the block are kept.
  if (!list || list->elementSize <= sizeof(HandleListLinks) || !HandleListBeginWalk(list)) return;
  // Each saved record leaves out the list's link header, which the list makes again on PutBack.
  const std::size_t bytes = list->elementSize - sizeof(HandleListLinks);
  while (const auto* element = static_cast<const unsigned char*>(HandleListNext(list))) {
    const unsigned char* record = element + sizeof(HandleListLinks);
    m_watermarks.emplace_back(record, record + bytes);
  }
}

bool WatermarkSnapshot::PutBack(SheetContext* c) const {
  c->ShippedWatermarkStep = m_step;
  m_block.PutBack(&c->CurrentDevmode->Private);
  HandleList* list = c->WatermarkList;
  // Without a list, PutBack succeeds only when nothing was saved.
  if (!list) return m_watermarks.empty();
  // The current elements are freed first; if that fails, the list is left as it was.
  if (!HandleListFreeAll(list)) return false;
  for (const auto& record : m_watermarks) {
    HGLOBAL h = HandleListAdd(list);
    auto* element = h ? static_cast<unsigned char*>(GlobalLock(h)) : nullptr;
    if (!element) return false;
    std::memcpy(element + sizeof(HandleListLinks), record.data(),
                std::min<std::size_t>(record.size(), list->elementSize - sizeof(HandleListLinks)));
    GlobalUnlock(h);
  }
  return true;
}
