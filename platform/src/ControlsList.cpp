// The predefined controls, second part: list boxes, combo boxes, list
// views and their headers.
#include <algorithm>

#include "Controls.h"
#include "platform/WinBase.h"
#include "platform/WinString.h"

namespace platform::ui {

namespace {

// One entry of a list box or combo box. When the list holds no strings, text stays empty and data
// holds the value given at insert. The selected flag matters only in multi-select list boxes;
// single-select lists track their selection through ItemList::cur.
struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
  bool selected = false;
};

// The item list of list and combo boxes.
struct ItemList : FontHolder {
  // Items in display order; an item's index is its position in this vector.
  std::vector<Item> items;
  // Index of the current item, or -1 for none. Insert and the delete messages shift it so it keeps
  // naming the same item.
  int cur = -1;
  // First item painted at the top of the list box; set by LB_SETTOPINDEX and reset to 0 by the
  // reset-content messages.
  int top = 0;
  // Height in pixels of every row. Painting and list box hit testing multiply or divide by it; the
  // set-height messages keep it at least 1.
  int itemHeight = 16;
  // When false, an item's lParam is stored as data and no text is kept, so the get-text messages
  // hand back the data value instead.
  bool hasStrings = true;
  // When true, and only together with hasStrings, Insert ignores the requested index and places
  // the item in case-insensitive order.
  bool sorted = false;

  // Returns the index the item landed at, or -1 when a non-negative index lies past the end. In
  // sorted mode the scan uses <= 0, so an item equal to existing ones goes after them: with items
  // "a", "b", "c", inserting "B" lands at index 2.
  int Insert(int index, const std::u16string& text, ULONG_PTR data) {
    // In string mode lParam was the string pointer, so data starts at 0; in no-strings mode the
    // text is dropped and lParam becomes the data.
    Item item{hasStrings ? text : std::u16string(), hasStrings ? 0 : data, false};
    if (sorted && hasStrings) {
      index = 0;
      while (index < static_cast<int>(items.size()) && CompareNoCase(items[static_cast<std::size_t>(index)].text, text) <= 0) ++index;
    } else if (index < 0 || index > static_cast<int>(items.size())) {
      // Any negative index means append; only a too-large non-negative index is refused.
      if (index >= 0) return -1;
      index = static_cast<int>(items.size());
    }
    items.insert(items.begin() + index, item);
    // Items at or after the insertion point move down one, so a current item there moves with
    // them. A cur of -1 is never shifted, because index is never negative here.
    if (cur >= index) ++cur;
    return index;
  }
  // True only for 0 <= index < size.
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(items.size()); }
  // Circular search that starts just after `after` and wraps, visiting each item once and ending
  // at `after` itself. With n = 3 and after = 1 the order is 2, 0, 1; with after = -1 it is 0, 1,
  // 2. An empty list returns -1 without looping.
  int Find(int after, const std::u16string& text, bool exact) const {
    const int n = static_cast<int>(items.size());
    for (int k = 1; k <= n; ++k) {
      const int i = (after + k + n) % n;
      const std::u16string& t = items[static_cast<std::size_t>(i)].text;
      // Exact mode compares whole texts case-insensitively; otherwise the item text must start
      // with the search text, so an empty search text matches the first item visited.
      if (exact ? EqualsNoCase(t, text) : (t.size() >= text.size() && EqualsNoCase(std::u16string_view(t).substr(0, text.size()), text)))
        return i;
    }
    return -1;
  }
  // Negative, zero or positive, like lstrcmpiW, whose ordering the sorted insert follows.
  static int CompareNoCase(const std::u16string& a, const std::u16string& b) {
    return lstrcmpiW(a.c_str(), b.c_str());
  }
  // The common item messages; false when the message is not one of them.
  bool Handle(bool combo, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // The list box and combo box messages share one code path, and only the error value differs
    // between them.
    const LRESULT err = combo ? CB_ERR : LB_ERR;
    switch (message) {
      case CB_ADDSTRING:
      case LB_ADDSTRING:
      case CB_INSERTSTRING:
      case LB_INSERTSTRING: {
        // The add messages always append, or sort when the list is sorted; the insert messages use
        // the position in wParam.
        const bool add = message == CB_ADDSTRING || message == LB_ADDSTRING;
        // In no-strings mode lParam is not a string and is not read as one.
        std::u16string text = hasStrings && lParam ? std::u16string(View(reinterpret_cast<LPCWSTR>(lParam))) : std::u16string();
        // The insert messages never sort: sorted is cleared for the call and restored afterwards,
        // so a sorted list still accepts an item at an exact position. Because wParam is cast to
        // int, -1 appends.
        bool keepSorted = sorted;
        if (!add) sorted = false;
        result = Insert(add ? -1 : static_cast<int>(wParam), text, static_cast<ULONG_PTR>(lParam));
        sorted = keepSorted;
        // Insert's -1 for a position past the end becomes CB_ERR or LB_ERR.
        if (result < 0) result = err;
        return true;
      }
      case CB_DELETESTRING:
      case LB_DELETESTRING: {
        const int i = static_cast<int>(wParam);
        if (!Valid(i)) {
          result = err;
          return true;
        }
        // The reply is the number of items left. If the current item is deleted, nothing stays
        // current; if the deleted item came before it, cur moves up one.
        items.erase(items.begin() + i);
        if (cur == i) cur = -1;
        else if (cur > i) --cur;
        result = static_cast<LRESULT>(items.size());
        return true;
      }
      case CB_RESETCONTENT:
      case LB_RESETCONTENT:
        // Clears the items, the current index and the scroll position together; the item height
        // and flags stay.
        items.clear();
        cur = -1;
        top = 0;
        result = 0;
        return true;
      case CB_GETCOUNT:
      case LB_GETCOUNT: result = static_cast<LRESULT>(items.size()); return true;
      // The caller's buffer gets the text plus a terminator but passes no size, so it must be at
      // least the length from the text-length message plus one.
      case CB_GETLBTEXT:
      case LB_GETTEXT: {
        const int i = static_cast<int>(wParam);
        if (!Valid(i) || !lParam) {
          result = err;
          return true;
        }
        const Item& item = items[static_cast<std::size_t>(i)];
        // In no-strings mode the buffer receives the item's data value, and the reply is its size
        // in bytes.
        if (!hasStrings) {
          *reinterpret_cast<ULONG_PTR*>(lParam) = item.data;
          result = sizeof(ULONG_PTR);
          return true;
        }
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        std::copy(item.text.begin(), item.text.end(), out);
        out[item.text.size()] = 0;
        // The length does not count the terminator.
        result = static_cast<LRESULT>(item.text.size());
        return true;
      }
      case CB_GETLBTEXTLEN:
      case LB_GETTEXTLEN: {
        const int i = static_cast<int>(wParam);
        // Same length rule as the get-text reply: characters without the terminator, or
        // sizeof(ULONG_PTR) in no-strings mode.
        result = Valid(i) ? static_cast<LRESULT>(hasStrings ? items[static_cast<std::size_t>(i)].text.size() : sizeof(ULONG_PTR)) : err;
        return true;
      }
      case CB_GETITEMDATA:
      case LB_GETITEMDATA: {
        const int i = static_cast<int>(wParam);
        result = Valid(i) ? static_cast<LRESULT>(items[static_cast<std::size_t>(i)].data) : err;
        return true;
      }
      case CB_SETITEMDATA:
      case LB_SETITEMDATA: {
        const int i = static_cast<int>(wParam);
        if (!Valid(i)) {
          result = err;
          return true;
        }
        // In no-strings mode this also changes what the get-text messages return, since data is
        // the item's only value there.
        items[static_cast<std::size_t>(i)].data = static_cast<ULONG_PTR>(lParam);
        result = 0;
        return true;
      }
      case CB_FINDSTRING:
      case LB_FINDSTRING:
      case CB_FINDSTRINGEXACT:
      case LB_FINDSTRINGEXACT: {
        // Prefix search unless the exact variant was sent.
        const bool exact = message == CB_FINDSTRINGEXACT || message == LB_FINDSTRINGEXACT;
        if (items.empty() || !lParam) {
          result = err;
          return true;
        }
        // wParam is the index to search after; -1 searches from the first item.
        const int found = Find(static_cast<int>(wParam), std::u16string(View(reinterpret_cast<LPCWSTR>(lParam))), exact);
        result = found < 0 ? err : found;
        return true;
      }
      case CB_SETITEMHEIGHT:
      case LB_SETITEMHEIGHT:
        // Only the low word of lParam counts and the index in wParam is ignored, so all rows share
        // one height. The minimum of 1 keeps the hit-test division from dividing by zero.
        itemHeight = std::max(1, static_cast<int>(LOWORD(lParam)));
        result = 0;
        return true;
      case CB_GETITEMHEIGHT:
      case LB_GETITEMHEIGHT: result = itemHeight; return true;
      // Any other message is left to the caller's own switch.
      default: return false;
    }
  }
};

// Per-window state of a list box: the common control state, a font and the shared item list.
struct ListBoxState : ControlState, ItemList {
  // Set on focus changes and followed by a repaint.
  bool focused = false;
};

// With either multi-select style, each item carries its own selected flag, and cur only marks the
// last one touched.
bool MultiSelect(HWND list) { return (StyleOf(list) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Paints rows from list.top down until a row would start at or below area.bottom, so a partly
// visible last row is still drawn. Owner-draw styles send WM_DRAWITEM to the parent per row;
// otherwise the code draws a highlight and the text. Combo boxes never show a selection highlight
// here.
void PaintItems(HWND control, HDC dc, ItemList& list, RECT area, bool combo, UINT ctlType) {
  const DWORD style = StyleOf(control);
  // List boxes and combo boxes use different owner-draw style bits.
  const bool ownerDraw = combo ? (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0
                               : (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  for (int i = list.top; i < static_cast<int>(list.items.size()); ++i) {
    // Rows are laid out from top: with top = 2 and itemHeight = 16, item 4 starts 32 pixels below
    // area.top.
    const LONG y = area.top + (i - list.top) * list.itemHeight;
    if (y >= area.bottom) break;
    RECT r{area.left, y, area.right, y + list.itemHeight};
    const Item& item = list.items[static_cast<std::size_t>(i)];
    // Multi-select lists use the item's flag; single-select lists highlight only the current item.
    const bool selected = combo ? false : (MultiSelect(control) ? item.selected : i == list.cur);
    if (ownerDraw) {
      // Brace order follows DRAWITEMSTRUCT: control type, id, item index, action, state, control,
      // DC, item rectangle, item data.
      DRAWITEMSTRUCT di{ctlType, static_cast<UINT>(GetDlgCtrlID(control)), static_cast<UINT>(i), ODA_DRAWENTIRE,
                        static_cast<UINT>(selected ? ODS_SELECTED : 0), control, dc, r, item.data};
      SendMessageW(GetParent(control), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
      // The owner draws the whole row, so no highlight or text is drawn here.
      continue;
    }
    // Unselected rows keep the background the caller already filled.
    if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    RECT t = r;
    // Text is inset 2 pixels from the left edge.
    t.left += 2;
    DrawPlainText(dc, item.text, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
                  GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  }
}

}  // namespace

// Messages pass through in order: font messages, then the shared item messages, then the list
// box's own switch. A window without state answers 0 to everything.
LRESULT ListBoxProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<ListBoxState>(list);
  LRESULT result = 0;
  if (!s) return 0;
  if (HandleFont(*s, list, message, wParam, lParam, result)) return result;
  if (s->Handle(false, message, wParam, lParam, result)) {
    // Every item message handled by ItemList repaints, except these two queries.
    if (message != LB_GETTEXT && message != LB_GETCOUNT) Repaint(list);
    return result;
  }
  const DWORD style = StyleOf(list);
  switch (message) {
    case WM_CREATE:
      // Sorting and string storage are fixed from the style at creation. Strings are kept unless
      // the list is owner-draw without LBS_HASSTRINGS.
      s->sorted = (style & LBS_SORT) != 0;
      s->hasStrings = !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
      return 0;
    case LB_SETCURSEL: {
      // Single-select only. An invalid index, including -1, clears the selection and returns
      // LB_ERR.
      if (MultiSelect(list)) return LB_ERR;
      const int i = static_cast<int>(wParam);
      s->cur = s->Valid(i) ? i : -1;
      Repaint(list);
      return s->cur < 0 ? LB_ERR : s->cur;
    }
    case LB_GETCURSEL: return s->cur < 0 ? LB_ERR : s->cur;
    // wParam is the new flag and lParam the index, where -1 means all items. Only a single-item
    // change moves cur.
    case LB_SETSEL: {
      if (!MultiSelect(list)) return LB_ERR;
      // Casting through LONG makes an lParam of -1 compare equal to -1 where LPARAM is wider than
      // int.
      const int i = static_cast<int>(static_cast<LONG>(lParam));
      if (i == -1) {
        for (Item& item : s->items) item.selected = wParam != 0;
      } else if (s->Valid(i)) {
        s->items[static_cast<std::size_t>(i)].selected = wParam != 0;
        s->cur = i;
      } else {
        return LB_ERR;
      }
      Repaint(list);
      return 0;
    }
    case LB_GETSEL: {
      const int i = static_cast<int>(wParam);
      if (!s->Valid(i)) return LB_ERR;
      // Multi-select lists report the item's flag; single-select lists report whether the item is
      // current.
      return MultiSelect(list) ? s->items[static_cast<std::size_t>(i)].selected : i == s->cur;
    }
    case LB_GETSELCOUNT: {
      if (!MultiSelect(list)) return LB_ERR;
      return std::count_if(s->items.begin(), s->items.end(), [](const Item& i) { return i.selected; });
    }
    // wParam is the capacity of the caller's int buffer. Selected indices are written in ascending
    // order until it is full, and the reply is how many were written.
    case LB_GETSELITEMS: {
      if (!MultiSelect(list) || !lParam) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      int n = 0;
      for (int i = 0; i < static_cast<int>(s->items.size()) && n < static_cast<int>(wParam); ++i)
        if (s->items[static_cast<std::size_t>(i)].selected) out[n++] = i;
      return n;
    }
    // Prefix search after wParam. It moves cur even in multi-select lists and leaves the selected
    // flags alone.
    case LB_SELECTSTRING: {
      if (s->items.empty() || !lParam) return LB_ERR;
      const int found = s->Find(static_cast<int>(wParam), std::u16string(View(reinterpret_cast<LPCWSTR>(lParam))), false);
      if (found < 0) return LB_ERR;
      s->cur = found;
      Repaint(list);
      return found;
    }
    // Only an existing index becomes the top row.
    case LB_SETTOPINDEX:
      if (!s->Valid(static_cast<int>(wParam))) return LB_ERR;
      s->top = static_cast<int>(wParam);
      Repaint(list);
      return 0;
    case LB_GETTOPINDEX: return s->top;
    // Asks the dialog manager to pass arrow keys and characters to the list.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Row under the cursor: with top = 3, itemHeight = 16 and y = 40, the row is 3 + 2 = 5. A
      // click below the last item gives an invalid index and is ignored.
      const int i = s->top + GET_Y_LPARAM(lParam) / std::max(1, s->itemHeight);
      // Ctrl makes the click additive, and the double-click message also sends the double-click
      // notification.
      if (s->Valid(i)) ChooseListItem(list, i, (wParam & MK_CONTROL) != 0, message == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_KEYDOWN: {
      // Only Up and Down move the selection; other keys are swallowed.
      if (s->items.empty() || (wParam != VK_UP && wParam != VK_DOWN)) return 0;
      // From no selection, either key lands on item 0. At either end the index stays put, but
      // ChooseListItem still runs, so LBN_SELCHANGE is sent again for the same item.
      const int next = std::clamp(s->cur + (wParam == VK_UP ? -1 : 1), 0, static_cast<int>(s->items.size()) - 1);
      ChooseListItem(list, next, false, false);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s->focused = message == WM_SETFOCUS;
      Repaint(list);
      // Focus notifications reach the parent only with LBS_NOTIFY.
      if (style & LBS_NOTIFY) NotifyParent(list, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
      return 0;
    // Erasing is suppressed because WM_PAINT fills the background itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(list, &ps);
      if (dc) {
        RECT r;
        GetClientRect(list, &r);
        HGDIOBJ old = SelectObject(dc, ControlFont(list));
        // The background brush comes from the parent through WM_CTLCOLORLISTBOX; without a brush
        // the background is not filled.
        HBRUSH brush = ControlColor(list, dc, WM_CTLCOLORLISTBOX);
        if (brush) FillRect(dc, &r, brush);
        PaintItems(list, dc, *s, r, false, ODT_LISTBOX);
        SelectObject(dc, old);
      }
      // EndPaint runs even when BeginPaint gave no DC.
      EndPaint(list, &ps);
      return 0;
    }
    default: return DefWindowProcW(list, message, wParam, lParam);
  }
}

// ---- Combo boxes -------------------------------------------------------------------------------------

namespace {
// Per-window state of a combo box. The item list is shared with list boxes, and the text shown in
// the field is the window text.
struct ComboState : ControlState, ItemList {
  // Only a flag that CB_SHOWDROPDOWN changes and CB_GETDROPPEDSTATE reports.
  bool dropped = false;
  bool focused = false;
  // Stored by CB_LIMITTEXT.
  UINT limit = 0;
  // Height of the selection field. The window and its painted area are limited to this plus 6 for
  // the sunken frame.
  int fieldHeight = 16;
};

// Selects an item, or none when the index is invalid, and mirrors its text into the window text.
// SetTextQuietly avoids WM_SETTEXT, so the WM_SETTEXT case below, which itself selects by
// searching, is not re-entered.
void ComboSelect(HWND combo, ComboState& s, int index) {
  s.cur = s.Valid(index) ? index : -1;
  // No-strings combos and a cleared selection show empty text.
  SetTextQuietly(combo, s.cur >= 0 && s.hasStrings ? s.items[static_cast<std::size_t>(s.cur)].text : std::u16string());
  Repaint(combo);
}
}  // namespace

// Same order as the list box: font, then shared item messages, then the combo's own switch. Unlike
// the list box, the shared item messages do not repaint here.
LRESULT ComboBoxProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<ComboState>(combo);
  LRESULT result = 0;
  if (!s) return 0;
  if (HandleFont(*s, combo, message, wParam, lParam, result)) return result;
  if (s->Handle(true, message, wParam, lParam, result)) {
    if (message == CB_RESETCONTENT) SetTextQuietly(combo, u"");
    // The low two bits of the style hold the combo kind. In a drop-down list the field can only
    // show an item, so deleting the current item clears the text; editable kinds keep the text.
    if (message == CB_DELETESTRING && s->cur < 0 && (StyleOf(combo) & 3) == CBS_DROPDOWNLIST) SetTextQuietly(combo, u"");
    return result;
  }
  const DWORD style = StyleOf(combo);
  switch (message) {
    case WM_CREATE: {
      s->sorted = (style & CBS_SORT) != 0;
      const bool ownerDraw = (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
      // Strings are kept unless the combo is owner-draw without CBS_HASSTRINGS.
      s->hasStrings = !ownerDraw || (style & CBS_HASSTRINGS);
      if (ownerDraw) {
        // The owner tells the heights of the selection field and of the items.
        const UINT id = static_cast<UINT>(GetDlgCtrlID(combo));
        // Item id -1 asks for the selection field's height and id 0 for the items' height. Both
        // start at 16, which stays if the parent leaves them unchanged.
        MEASUREITEMSTRUCT field{ODT_COMBOBOX, id, static_cast<UINT>(-1), 0, 16, 0};
        SendMessageW(GetParent(combo), WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&field));
        MEASUREITEMSTRUCT item{ODT_COMBOBOX, id, 0, 0, 16, 0};
        SendMessageW(GetParent(combo), WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&item));
        s->fieldHeight = static_cast<int>(field.itemHeight);
        s->itemHeight = static_cast<int>(item.itemHeight);
      }
      // A drop-down box is as tall as its selection field: the height it
      // was made with is the one of the list dropped down.
      if ((style & 3) != CBS_SIMPLE) {
        // For WM_CREATE, lParam is the CREATESTRUCTW the window was created with.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // Shrinks only a window taller than the field: with fieldHeight 16, a 150-pixel-tall combo
        // becomes 22 pixels tall, keeping its width and position.
        if (create && create->cy > s->fieldHeight + 6)
          SetWindowPos(combo, nullptr, 0, 0, create->cx, s->fieldHeight + 6,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
      }
      return 0;
    }
    // An invalid index, including -1, clears the selection and the text and returns CB_ERR.
    case CB_SETCURSEL:
      ComboSelect(combo, *s, static_cast<int>(wParam));
      return s->cur < 0 ? CB_ERR : s->cur;
    case CB_GETCURSEL: return s->cur < 0 ? CB_ERR : s->cur;
    // Prefix search after wParam, then the same selection and text update as CB_SETCURSEL.
    case CB_SELECTSTRING: {
      if (s->items.empty() || !lParam) return CB_ERR;
      const int found = s->Find(static_cast<int>(wParam), std::u16string(View(reinterpret_cast<LPCWSTR>(lParam))), false);
      if (found < 0) return CB_ERR;
      ComboSelect(combo, *s, found);
      return found;
    }
    // The drop and close-up notifications go out only when the state actually changes; the reply
    // is always TRUE.
    case CB_SHOWDROPDOWN:
      if ((wParam != 0) != s->dropped) {
        s->dropped = wParam != 0;
        NotifyParent(combo, s->dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE: return s->dropped;
    case CB_LIMITTEXT: s->limit = static_cast<UINT>(wParam); return TRUE;
    // The requested width is echoed back but not stored.
    case CB_SETDROPPEDWIDTH: return static_cast<LRESULT>(wParam);
    // The edit selection is not tracked: queries return 0 and changes are accepted without effect.
    case CB_GETEDITSEL: return 0;
    case CB_SETEDITSEL: return TRUE;
    // In a drop-down list, only the exact text of an item, compared case-insensitively, is
    // accepted, and it selects that item; other text returns CB_ERR and changes nothing. Other
    // kinds take any text and leave cur alone.
    case WM_SETTEXT: {
      std::u16string text = lParam ? std::u16string(View(reinterpret_cast<LPCWSTR>(lParam))) : std::u16string();
      if ((style & 3) == CBS_DROPDOWNLIST) {
        // -1 makes the search start at item 0.
        const int found = s->items.empty() ? -1 : s->Find(-1, text, true);
        if (found < 0) return CB_ERR;
        ComboSelect(combo, *s, found);
        return TRUE;
      }
      SetTextQuietly(combo, text);
      Repaint(combo);
      return TRUE;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: {
      if (s->items.empty() || (wParam != VK_UP && wParam != VK_DOWN)) return 0;
      const int next = std::clamp(s->cur + (wParam == VK_UP ? -1 : 1), 0, static_cast<int>(s->items.size()) - 1);
      // Unlike the list box, nothing happens at the ends, and CBN_SELCHANGE is sent only when the
      // selection moved.
      if (next != s->cur) {
        ComboSelect(combo, *s, next);
        NotifyParent(combo, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      // A click only takes focus; it does not drop the list down.
      if (GetFocus() != combo) SetFocus(combo);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s->focused = message == WM_SETFOCUS;
      Repaint(combo);
      // Focus notifications are sent whatever the style.
      NotifyParent(combo, message == WM_SETFOCUS ? CBN_SETFOCUS : CBN_KILLFOCUS);
      return 0;
    case WM_ENABLE: Repaint(combo); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(combo, &ps);
      if (dc) {
        RECT r;
        GetClientRect(combo, &r);
        // Only the field area is painted: a 150-pixel-tall simple combo with fieldHeight 16 paints
        // its top 22 pixels.
        r.bottom = std::min<LONG>(r.bottom, s->fieldHeight + 6);
        HGDIOBJ old = SelectObject(dc, ControlFont(combo));
        // The parent's edit-color brush fills the field's interior; the frame around it uses the
        // button face color.
        HBRUSH brush = ControlColor(combo, dc, WM_CTLCOLOREDIT);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        RECT field = r;
        // BF_ADJUST shrinks field to the inside of the sunken edge, so the button and text sit
        // within it.
        DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        // The arrow button is 17 pixels wide, or the whole field when that is narrower.
        const LONG arrow = std::min<LONG>(17, field.right - field.left);
        RECT button{field.right - arrow, field.top, field.right, field.bottom};
        field.right -= arrow;
        if (brush) FillRect(dc, &field, brush);
        DrawEdge(dc, &button, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        // A downward-pointing triangle about the button's center: 7 pixels wide and 4 tall.
        POINT tri[] = {{(button.left + button.right) / 2 - 3, (button.top + button.bottom) / 2 - 1},
                       {(button.left + button.right) / 2 + 4, (button.top + button.bottom) / 2 - 1},
                       {(button.left + button.right) / 2, (button.top + button.bottom) / 2 + 3}};
        // A black brush with a null pen gives a filled triangle without an outline; both are
        // restored after.
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        Polygon(dc, tri, 3);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
          // Focus is shown to the owner as focused and selected; the disabled state is read from
          // the window style.
          const UINT state = ODS_COMBOBOXEDIT | (s->focused ? ODS_FOCUS | ODS_SELECTED : 0) | ((style & WS_DISABLED) ? ODS_DISABLED : 0);
          // With no selection, cur of -1 becomes the all-ones item id and the item data is 0.
          DRAWITEMSTRUCT di{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(combo)), static_cast<UINT>(s->cur), ODA_DRAWENTIRE, state,
                            combo, dc, field, s->cur >= 0 ? s->items[static_cast<std::size_t>(s->cur)].data : 0};
          SendMessageW(GetParent(combo), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
        } else {
          RECT t = field;
          t.left += 2;
          // Draws the window text, which in editable kinds need not match any item; it is grayed
          // when disabled.
          DrawPlainText(dc, TextOf(combo), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
                        GetSysColor((style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
        }
        SelectObject(dc, old);
      }
      EndPaint(combo, &ps);
      return 0;
    }
    default: return DefWindowProcW(combo, message, wParam, lParam);
  }
}

// ---- Headers -----------------------------------------------------------------------------------------------

namespace {
// One header column: width in pixels and format flags, stored as given.
struct Column {
  std::u16string text;
  int width = 0;
  int fmt = 0;
};
// Per-window state of a header control: the columns in display order and a font.
struct HeaderState : ControlState, FontHolder {
  std::vector<Column> items;
};
}  // namespace

LRESULT HeaderProc(HWND header, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<HeaderState>(header);
  LRESULT result = 0;
  if (!s) return 0;
  if (HandleFont(*s, header, message, wParam, lParam, result)) return result;
  // The column count taken here is what every range check in the switch uses.
  const int n = static_cast<int>(s->items.size());
  switch (message) {
    case HDM_GETITEMCOUNT: return n;
    // The position is clamped into [0, n], so -1 inserts at the front and anything past the end
    // appends; the reply is the position used. Only the masked fields are taken, and the others
    // stay empty or 0.
    case HDM_INSERTITEMW: {
      auto* item = reinterpret_cast<const HDITEMW*>(lParam);
      if (!item) return -1;
      const int at = std::clamp(static_cast<int>(wParam), 0, n);
      Column c;
      if (item->mask & HDI_WIDTH) c.width = item->cxy;
      if ((item->mask & HDI_TEXT) && item->pszText) c.text = std::u16string(View(item->pszText));
      if (item->mask & HDI_FORMAT) c.fmt = item->fmt;
      s->items.insert(s->items.begin() + at, c);
      Repaint(header);
      return at;
    }
    // Out of range gives FALSE and leaves the columns unchanged.
    case HDM_DELETEITEM: {
      const int i = static_cast<int>(wParam);
      if (i < 0 || i >= n) return FALSE;
      s->items.erase(s->items.begin() + i);
      Repaint(header);
      return TRUE;
    }
    // Both messages share the range check. Setting copies the masked fields in and repaints;
    // getting fills only the masked fields of the caller's struct.
    case HDM_GETITEMW:
    case HDM_SETITEMW: {
      const int i = static_cast<int>(wParam);
      auto* item = reinterpret_cast<HDITEMW*>(lParam);
      if (i < 0 || i >= n || !item) return FALSE;
      Column& c = s->items[static_cast<std::size_t>(i)];
      if (message == HDM_SETITEMW) {
        if (item->mask & HDI_WIDTH) c.width = item->cxy;
        // Text is replaced only when a string is given, so a null pszText keeps the old text.
        if ((item->mask & HDI_TEXT) && item->pszText) c.text = std::u16string(View(item->pszText));
        if (item->mask & HDI_FORMAT) c.fmt = item->fmt;
        Repaint(header);
      } else {
        if (item->mask & HDI_WIDTH) item->cxy = c.width;
        // Text is copied only into a real buffer with room, bounded by cchTextMax.
        if ((item->mask & HDI_TEXT) && item->pszText && item->cchTextMax > 0)
          CopyText(item->pszText, static_cast<std::size_t>(item->cchTextMax), c.text);
        if (item->mask & HDI_FORMAT) item->fmt = c.fmt;
      }
      return TRUE;
    }
    // The left edge is the sum of the earlier widths, and the rectangle spans the full client
    // height: with widths 50 and 80, column 1 gives {50, 0, 130, bottom}.
    case HDM_GETITEMRECT: {
      const int i = static_cast<int>(wParam);
      auto* out = reinterpret_cast<RECT*>(lParam);
      if (i < 0 || i >= n || !out) return FALSE;
      RECT client;
      GetClientRect(header, &client);
      LONG x = 0;
      for (int k = 0; k < i; ++k) x += s->items[static_cast<std::size_t>(k)].width;
      *out = {x, 0, x + s->items[static_cast<std::size_t>(i)].width, client.bottom};
      return TRUE;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(header, &ps);
      if (dc) {
        RECT client;
        GetClientRect(header, &client);
        // The whole client area gets the button face color, so space right of the last column is
        // filled too.
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        HGDIOBJ old = SelectObject(dc, ControlFont(header));
        LONG x = 0;
        for (const Column& c : s->items) {
          // Each column is boxed with a raised edge from the running x; text is inset 4 pixels
          // left and 2 right and drawn left-aligned whatever fmt holds.
          RECT r{x, 0, x + c.width, client.bottom};
          DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
          RECT t{r.left + 4, r.top, r.right - 2, r.bottom};
          DrawPlainText(dc, c.text, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, GetSysColor(COLOR_BTNTEXT));
          x += c.width;
        }
        SelectObject(dc, old);
      }
      EndPaint(header, &ps);
      return 0;
    }
    default: return DefWindowProcW(header, message, wParam, lParam);
  }
}

// ---- List views ------------------------------------------------------------------------------------------------

namespace {

// One list view item: texts indexed by subitem, grown on demand by Cell; the caller's param; and
// LVIS state bits.
struct Row {
  std::vector<std::u16string> texts;
  LPARAM param = 0;
  UINT state = 0;
};

// Per-window state of a list view. Columns live only in the header child; rows, state bits and
// layout sizes live here.
struct ListViewState : ControlState, FontHolder {
  // The header child created in WM_CREATE; column messages are forwarded to it.
  HWND header = nullptr;
  std::vector<Row> rows;
  // Extended style bits, only stored and reported back.
  DWORD exStyle = 0;
  // Selection mark, set by clicks and by LVM_SETSELECTIONMARK.
  int mark = -1;
  // Fixed row and header heights in pixels that the layout, hit-test and rectangle messages use.
  int rowHeight = 17;
  int headerHeight = 20;
};

// Number of columns as the header reports it; 0 when there is no header.
int Columns(const ListViewState& s) {
  return s.header ? static_cast<int>(SendMessageW(s.header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

// Changes an item's state, with LVN_ITEMCHANGING (nonzero refuses) and LVN_ITEMCHANGED.
void SetRowState(HWND view, ListViewState& s, int i, UINT state, UINT mask) {
  // Index i must be a valid row; every caller checks it first.
  Row& row = s.rows[static_cast<std::size_t>(i)];
  // Bits inside mask come from state and the rest are kept: a selected and focused row, with mask
  // LVIS_FOCUSED and state 0, becomes selected only.
  const UINT next = (row.state & ~mask) | (state & mask);
  // An unchanged state sends no notifications.
  if (next == row.state) return;
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.uNewState = next;
  nm.uOldState = row.state;
  nm.uChanged = LVIF_STATE;
  nm.lParam = row.param;
  // A nonzero reply from the parent refuses the change, so the state stays as it was and no
  // LVN_ITEMCHANGED is sent.
  if (NotifyCode(view, LVN_ITEMCHANGING, &nm.hdr)) return;
  s.rows[static_cast<std::size_t>(i)].state = next;
  nm = NMLISTVIEW{};
  nm.iItem = i;
  nm.uNewState = next;
  nm.uOldState = next ^ ((next ^ row.state) & mask);
  nm.uChanged = LVIF_STATE;
  nm.lParam = s.rows[static_cast<std::size_t>(i)].param;
  // The reply to LVN_ITEMCHANGED is ignored.
  NotifyCode(view, LVN_ITEMCHANGED, &nm.hdr);
}

// Returns the text of a subitem, growing the row with empty strings first, so even reading a cell
// can lengthen texts. sub must not be negative.
std::u16string& Cell(Row& row, int sub) {
  if (static_cast<int>(row.texts.size()) <= sub) row.texts.resize(static_cast<std::size_t>(sub) + 1);
  return row.texts[static_cast<std::size_t>(sub)];
}

}  // namespace

// Font messages come first and are forwarded to the header; everything else goes through one
// switch over the row vector and the header's columns.
LRESULT ListViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<ListViewState>(view);
  LRESULT result = 0;
  if (!s) return 0;
  if (HandleFont(*s, view, message, wParam, lParam, result)) {
    // The header gets the same font as the list.
    if (message == WM_SETFONT && s->header) SendMessageW(s->header, WM_SETFONT, wParam, lParam);
    return result;
  }
  // count is taken before the message runs, and valid uses it.
  const int count = static_cast<int>(s->rows.size());
  auto valid = [&](int i) { return i >= 0 && i < count; };
  switch (message) {
    case WM_CREATE: {
      RECT r;
      GetClientRect(view, &r);
      const DWORD style = StyleOf(view);
      const bool report = (style & LVS_TYPEMASK) == LVS_REPORT;
      // The header is created in every view so column messages always have a target, but it is
      // visible only in report view without LVS_NOCOLUMNHEADER. Returning -1 fails creation when
      // the header could not be made.
      s->header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | ((report && !(style & LVS_NOCOLUMNHEADER)) ? WS_VISIBLE : 0),
                                  0, 0, r.right, s->headerHeight, view, nullptr, nullptr, nullptr);
      return s->header ? 0 : -1;
    }
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(s->header);
    // The column becomes a header item with width defaulting to 50 and format to LVCFMT_LEFT; the
    // reply is the position the header chose.
    case LVM_INSERTCOLUMNW: {
      auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!c) return -1;
      HDITEMW h{};
      h.mask = HDI_WIDTH | HDI_FORMAT | ((c->mask & LVCF_TEXT) ? HDI_TEXT : 0);
      h.cxy = (c->mask & LVCF_WIDTH) ? c->cx : 50;
      h.fmt = (c->mask & LVCF_FMT) ? c->fmt : LVCFMT_LEFT;
      h.pszText = c->pszText;
      LRESULT at = SendMessageW(s->header, HDM_INSERTITEMW, wParam, reinterpret_cast<LPARAM>(&h));
      Repaint(view);
      return at;
    }
    case LVM_GETCOLUMNW:
    case LVM_SETCOLUMNW: {
      auto* c = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!c) return FALSE;
      HDITEMW h{};
      // The masks are translated, and all values are loaded from the caller's struct. For a get,
      // unmasked fields therefore come back unchanged, and text is written straight into the
      // caller's buffer through the shared pszText.
      h.mask = ((c->mask & LVCF_WIDTH) ? HDI_WIDTH : 0) | ((c->mask & LVCF_TEXT) ? HDI_TEXT : 0) | ((c->mask & LVCF_FMT) ? HDI_FORMAT : 0);
      h.cxy = c->cx;
      h.fmt = c->fmt;
      h.pszText = c->pszText;
      h.cchTextMax = c->cchTextMax;
      LRESULT ok = SendMessageW(s->header, message == LVM_GETCOLUMNW ? HDM_GETITEMW : HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&h));
      if (message == LVM_GETCOLUMNW) c->cx = h.cxy, c->fmt = h.fmt;
      Repaint(view);
      return ok;
    }
    case LVM_DELETECOLUMN: return SendMessageW(s->header, HDM_DELETEITEM, wParam, 0);
    // 0 when the column does not exist.
    case LVM_GETCOLUMNWIDTH: {
      HDITEMW h{};
      h.mask = HDI_WIDTH;
      return SendMessageW(s->header, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&h)) ? h.cxy : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
      HDITEMW h{};
      h.mask = HDI_WIDTH;
      // The low word of lParam is read as a signed 16-bit width.
      h.cxy = static_cast<SHORT>(LOWORD(lParam));
      return SendMessageW(s->header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&h));
    }
    case LVM_GETITEMCOUNT: return count;
    // Accepted without effect; rows exist only once inserted.
    case LVM_SETITEMCOUNT: return TRUE;
    // Only subitem 0 can be inserted. The position is clamped, so -1 inserts at the front and a
    // large index appends.
    case LVM_INSERTITEMW: {
      auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      if (!item || item->iSubItem != 0) return -1;
      const int at = std::clamp(item->iItem, 0, count);
      Row row;
      if ((item->mask & LVIF_TEXT) && item->pszText) Cell(row, 0) = std::u16string(View(item->pszText));
      if (item->mask & LVIF_PARAM) row.param = item->lParam;
      // The initial state is masked by stateMask and set without change notifications.
      if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
      s->rows.insert(s->rows.begin() + at, row);
      NMLISTVIEW nm{};
      nm.iItem = at;
      // LVN_INSERTITEM carries the position used.
      NotifyCode(view, LVN_INSERTITEM, &nm.hdr);
      Repaint(view);
      return at;
    }
    case LVM_SETITEMW:
    case LVM_GETITEMW: {
      auto* item = reinterpret_cast<LVITEMW*>(lParam);
      if (!item || !valid(item->iItem)) return FALSE;
      Row& row = s->rows[static_cast<std::size_t>(item->iItem)];
      if (message == LVM_SETITEMW) {
        // Any non-negative subitem can be set; Cell grows the row to reach it.
        if ((item->mask & LVIF_TEXT) && item->pszText) Cell(row, item->iSubItem) = std::u16string(View(item->pszText));
        if (item->mask & LVIF_PARAM) row.param = item->lParam;
        // State changes go through SetRowState, so the parent is notified and can refuse them.
        if (item->mask & LVIF_STATE) SetRowState(view, *s, item->iItem, item->state, item->stateMask);
        Repaint(view);
      } else {
        if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0)
          CopyText(item->pszText, static_cast<std::size_t>(item->cchTextMax), Cell(row, item->iSubItem));
        if (item->mask & LVIF_PARAM) item->lParam = row.param;
        if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
      }
      return TRUE;
    }
    // The row index comes from wParam and the column from iSubItem; a null pszText empties the
    // cell.
    case LVM_SETITEMTEXTW: {
      auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      if (!item || !valid(static_cast<int>(wParam))) return FALSE;
      Cell(s->rows[wParam], item->iSubItem) = item->pszText ? std::u16string(View(item->pszText)) : std::u16string();
      Repaint(view);
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      auto* item = reinterpret_cast<LVITEMW*>(lParam);
      // Bad input returns 0; otherwise the reply is whatever CopyText returns.
      if (!item || !valid(static_cast<int>(wParam)) || !item->pszText || item->cchTextMax <= 0) return 0;
      return static_cast<LRESULT>(CopyText(item->pszText, static_cast<std::size_t>(item->cchTextMax), Cell(s->rows[wParam], item->iSubItem)));
    }
    case LVM_DELETEITEM: {
      const int i = static_cast<int>(wParam);
      if (!valid(i)) return FALSE;
      NMLISTVIEW nm{};
      nm.iItem = i;
      nm.lParam = s->rows[static_cast<std::size_t>(i)].param;
      // The notification goes out before the erase, so it can carry the row's param.
      NotifyCode(view, LVN_DELETEITEM, &nm.hdr);
      s->rows.erase(s->rows.begin() + i);
      Repaint(view);
      return TRUE;
    }
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW nm{};
      nm.iItem = -1;
      // One notification with iItem -1 covers all rows; its reply is ignored and no per-row
      // notifications follow.
      NotifyCode(view, LVN_DELETEALLITEMS, &nm.hdr);
      s->rows.clear();
      Repaint(view);
      return TRUE;
    }
    case LVM_SETITEMSTATE: {
      auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      if (!item) return FALSE;
      const int i = static_cast<int>(wParam);
      // -1 applies the change to each row in turn, and each row gets its own notifications and can
      // be refused on its own.
      if (i == -1) {
        for (int k = 0; k < count; ++k) SetRowState(view, *s, k, item->state, item->stateMask);
      } else if (valid(i)) {
        SetRowState(view, *s, i, item->state, item->stateMask);
      } else {
        return FALSE;
      }
      Repaint(view);
      return TRUE;
    }
    case LVM_GETITEMSTATE: {
      const int i = static_cast<int>(wParam);
      // lParam is the mask of state bits to report.
      return valid(i) ? (s->rows[static_cast<std::size_t>(i)].state & static_cast<UINT>(lParam)) : 0;
    }
    case LVM_GETNEXTITEM: {
      // Only the selected and focused flags are honoured. With neither flag, the very next row is
      // returned.
      const UINT want = LOWORD(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
      // The search runs forward from wParam + 1, so -1 starts at row 0, and it does not wrap; -1
      // means none found.
      for (int i = static_cast<int>(wParam) + 1; i < count; ++i) {
        const UINT st = s->rows[static_cast<std::size_t>(i)].state;
        if (((want & LVNI_SELECTED) && !(st & LVIS_SELECTED)) || ((want & LVNI_FOCUSED) && !(st & LVIS_FOCUSED))) continue;
        return i;
      }
      return -1;
    }
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(s->rows.begin(), s->rows.end(), [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = s->exStyle;
      // A mask of 0 means all bits, so lParam then replaces the whole set; the reply is the
      // previous set.
      const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
      s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->exStyle;
    case LVM_GETSELECTIONMARK: return s->mark;
    case LVM_SETSELECTIONMARK: { const int old = s->mark; s->mark = static_cast<int>(lParam); return old; }
    // Nothing scrolls, so every row counts as visible and the top index is always 0.
    case LVM_ENSUREVISIBLE: return TRUE;
    case LVM_GETTOPINDEX: return 0;
    case LVM_GETCOUNTPERPAGE: {
      RECT r;
      GetClientRect(view, &r);
      // Rows that fit below the header, at least 1: a 200-pixel-tall client holds (200 - 20) / 17
      // = 10.
      return std::max<LONG>(1, (r.bottom - s->headerHeight) / s->rowHeight);
    }
    case LVM_GETITEMRECT: {
      auto* out = reinterpret_cast<RECT*>(lParam);
      if (!out || !valid(static_cast<int>(wParam))) return FALSE;
      RECT r;
      GetClientRect(view, &r);
      // Row 2 spans y = 20 + 2 * 17 = 54 to 71, across the full client width.
      const LONG y = s->headerHeight + static_cast<LONG>(wParam) * s->rowHeight;
      *out = {0, y, r.right, y + s->rowHeight};
      return TRUE;
    }
    case LVM_FINDITEMW: {
      auto* find = reinterpret_cast<const LVFINDINFOW*>(lParam);
      if (!find) return -1;
      // Searches forward after wParam to the end without wrapping. LVFI_PARAM is tested before
      // LVFI_STRING on each row, and the string test is a case-insensitive match on column 0.
      for (int i = static_cast<int>(static_cast<int>(wParam)) + 1; i < count; ++i) {
        Row& row = s->rows[static_cast<std::size_t>(i)];
        if ((find->flags & LVFI_PARAM) && row.param == find->lParam) return i;
        if ((find->flags & LVFI_STRING) && find->psz && EqualsNoCase(Cell(row, 0), View(find->psz))) return i;
      }
      return -1;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Row under the cursor: y = 60 gives (60 - 20) / 17 = 2.
      const int i = (GET_Y_LPARAM(lParam) - s->headerHeight) / s->rowHeight;
      // Without the header check, a click at y = 10 would truncate to row 0.
      if (GET_Y_LPARAM(lParam) >= s->headerHeight && valid(i))
        ChooseListItem(view, i, (wParam & MK_CONTROL) != 0, message == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(view, &ps);
      if (dc) {
        RECT r;
        GetClientRect(view, &r);
        HGDIOBJ old = SelectObject(dc, ControlFont(view));
        FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
        std::vector<int> widths;
        const int columns = Columns(*s);
        // Widths are read through this control's own LVM_GETCOLUMNWIDTH, which asks the header.
        for (int c = 0; c < columns; ++c) widths.push_back(static_cast<int>(SendMessageW(view, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0)));
        // Rows start below the header only while it is visible.
        LONG y = IsWindowVisible(s->header) ? s->headerHeight : 0;
        for (Row& row : s->rows) {
          if (y >= r.bottom) break;
          const bool selected = (row.state & LVIS_SELECTED) != 0;
          RECT line{0, y, r.right, y + s->rowHeight};
          if (selected) FillRect(dc, &line, GetSysColorBrush(COLOR_HIGHLIGHT));
          LONG x = 0;
          // With no columns, one cell spans the full width and shows column 0.
          for (int c = 0; c < std::max(columns, 1); ++c) {
            const LONG w = columns ? widths[static_cast<std::size_t>(c)] : r.right;
            // Cell text is inset 4 pixels left and 2 right within its column.
            RECT cell{x + 4, y, x + w - 2, y + s->rowHeight};
            DrawPlainText(dc, Cell(row, c), cell, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
                          GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            x += w;
          }
          y += s->rowHeight;
        }
        SelectObject(dc, old);
      }
      EndPaint(view, &ps);
      return 0;
    }
    default: return DefWindowProcW(view, message, wParam, lParam);
  }
}

// The shared selection path for clicks and list box keys, chosen by window class. A disabled
// control does nothing and returns false. Focus is taken first, so focus notifications precede the
// selection ones.
bool ChooseListItem(HWND control, int index, bool additive, bool doubleClick) {
  if (!IsWindowEnabled(control)) return false;
  if (GetFocus() != control) SetFocus(control);
  // The class name is read into a 32-character buffer, enough for the names compared below.
  WCHAR name[32] = {};
  GetClassNameW(control, name, 32);
  const std::u16string cls(name);
  if (EqualsNoCase(cls, u"ListBox")) {
    auto s = StateOf<ListBoxState>(control);
    if (!s->Valid(index)) return false;
    if (MultiSelect(control)) {
      // Without Ctrl, an extended-select list clears every other selection first. A
      // LBS_MULTIPLESEL list toggles the clicked item; an extended one sets it.
      if (!additive && (StyleOf(control) & LBS_EXTENDEDSEL))
        for (Item& i : s->items) i.selected = false;
      Item& item = s->items[static_cast<std::size_t>(index)];
      item.selected = (StyleOf(control) & LBS_MULTIPLESEL) ? !item.selected : true;
    }
    // The clicked item becomes current in every selection mode.
    s->cur = index;
    Repaint(control);
    // LBN_SELCHANGE is sent even when the same item is chosen again, and LBN_DBLCLK follows it on
    // a double click.
    if (StyleOf(control) & LBS_NOTIFY) {
      NotifyParent(control, LBN_SELCHANGE);
      if (doubleClick) NotifyParent(control, LBN_DBLCLK);
    }
    return true;
  }
  if (EqualsNoCase(cls, u"ComboBox")) {
    auto s = StateOf<ComboState>(control);
    if (!s->Valid(index)) return false;
    ComboSelect(control, *s, index);
    // Unlike the keyboard path in ComboBoxProc, CBN_SELCHANGE is sent even when the item was
    // already current.
    NotifyParent(control, CBN_SELCHANGE);
    return true;
  }
  if (EqualsNoCase(cls, WC_LISTVIEWW)) {
    auto s = StateOf<ListViewState>(control);
    if (index < 0 || index >= static_cast<int>(s->rows.size())) return false;
    const bool single = (StyleOf(control) & LVS_SINGLESEL) != 0;
    // A plain click, or any click in a single-select view, clears selection and focus on every
    // other row, then selects and focuses the clicked row. Each change runs through SetRowState,
    // so the parent can refuse any one of them.
    if (!additive || single) {
      for (int k = 0; k < static_cast<int>(s->rows.size()); ++k)
        if (k != index) SetRowState(control, *s, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
      SetRowState(control, *s, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else {
      const UINT st = s->rows[static_cast<std::size_t>(index)].state;
      // Ctrl-click toggles selection: a selected row keeps only focus, and an unselected row
      // becomes selected and focused. Other rows are left as they are.
      SetRowState(control, *s, index, (st & LVIS_SELECTED) ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    s->mark = index;
    Repaint(control);
    NMITEMACTIVATE nm{};
    nm.iItem = index;
    // The Ctrl key flag of NMITEMACTIVATE is written as a number.
    nm.uKeyFlags = additive ? 0x0001 /* LVKF_CONTROL */ : 0;
    // NM_CLICK follows the state changes; on a double click NM_DBLCLK comes next in a fresh struct
    // carrying only the row index.
    NotifyCode(control, NM_CLICK, &nm.hdr);
    if (doubleClick) {
      nm = NMITEMACTIVATE{};
      nm.iItem = index;
      NotifyCode(control, NM_DBLCLK, &nm.hdr);
    }
    return true;
  }
  // Any other class is not a list control and gets false.
  return false;
}

}  // namespace platform::ui
