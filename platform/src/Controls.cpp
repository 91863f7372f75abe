// The predefined controls, first part: registration, buttons, statics,
// edits, scroll bars, up-down controls and trackbars. They keep their state
// in a ControlState of their window, notify their parent the platform's way
// and draw themselves plainly.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "CallFailure.h"
#include "Controls.h"
#include "platform/CommCtrl.h"
#include "platform/UiHost.h"
#include "platform/WinBase.h"
#include "platform/WinString.h"

namespace platform::ui {

void RegisterPredefinedClasses() {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), beam = LoadCursorW(nullptr, IDC_IBEAM);
  AddPredefinedClass(u"Button", ButtonProc, 0, nullptr, arrow);
  AddPredefinedClass(u"Static", StaticProc, 0, nullptr, arrow);
  AddPredefinedClass(u"Edit", EditProc, 0, nullptr, beam);
  AddPredefinedClass(u"ListBox", ListBoxProc, 0, nullptr, arrow);
  AddPredefinedClass(u"ComboBox", ComboBoxProc, 0, nullptr, arrow);
  AddPredefinedClass(u"ScrollBar", ScrollBarProc, 0, nullptr, arrow);
  AddPredefinedClass(u"#32770", DefDlgProcW, DLGWINDOWEXTRA, nullptr, arrow);
  AddPredefinedClass(WC_LISTVIEWW, ListViewProc, 0, nullptr, arrow);
  AddPredefinedClass(WC_HEADERW, HeaderProc, 0, nullptr, arrow);
  AddPredefinedClass(UPDOWN_CLASSW, UpDownProc, 0, nullptr, arrow);
  AddPredefinedClass(TRACKBAR_CLASSW, TrackBarProc, 0, nullptr, arrow);
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

std::u16string TextOf(HWND window) {
  std::lock_guard<std::mutex> g(TableLock());
  Window* w = Find(window);
  return w ? w->text : std::u16string();
}

void SetTextQuietly(HWND window, const std::u16string& text) {
  std::lock_guard<std::mutex> g(TableLock());
  if (Window* w = Find(window)) w->text = text;
}

LRESULT NotifyCode(HWND control, UINT code, NMHDR* header) {
  HWND parent = GetParent(control);
  const UINT_PTR id = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  header->hwndFrom = control;
  header->idFrom = id;
  header->code = code;
  return parent ? SendMessageW(parent, WM_NOTIFY, id, reinterpret_cast<LPARAM>(header)) : 0;
}

void Repaint(HWND window) { InvalidateRect(window, nullptr, TRUE); }

bool HandleFont(FontHolder& holder, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_SETFONT) {
    holder.font = reinterpret_cast<HFONT>(wParam);
    if (LOWORD(lParam)) Repaint(window);
    result = 0;
    return true;
  }
  if (message == WM_GETFONT) {
    result = reinterpret_cast<LRESULT>(holder.font);
    return true;
  }
  return false;
}

// ---- Buttons ----------------------------------------------------------------------------------

namespace {

struct ButtonState : ControlState, FontHolder {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  HANDLE image = nullptr;
};

DWORD ButtonType(HWND b) { return StyleOf(b) & BS_TYPEMASK; }

void ButtonClicked(HWND button) {
  auto s = StateOf<ButtonState>(button);
  switch (ButtonType(button)) {
    case BS_AUTOCHECKBOX: s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
    case BS_AUTO3STATE: s->check = (s->check + 1) % 3; break;
    case BS_AUTORADIOBUTTON: {
      // Every other automatic radio button of the group is cleared.
      HWND dialog = GetParent(button);
      HWND other = GetNextDlgGroupItem(dialog, button, FALSE);
      for (int guard = 0; other && other != button && guard < 1000; ++guard) {
        if (ButtonType(other) == BS_AUTORADIOBUTTON) SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
        other = GetNextDlgGroupItem(dialog, other, FALSE);
      }
      s->check = BST_CHECKED;
      break;
    }
    default: break;
  }
  Repaint(button);
  NotifyParent(button, BN_CLICKED);
}

void PaintButton(HWND button, HDC dc) {
  auto s = StateOf<ButtonState>(button);
  RECT r;
  GetClientRect(button, &r);
  const DWORD style = StyleOf(button), type = style & BS_TYPEMASK;
  const bool disabled = (style & WS_DISABLED) != 0;
  HGDIOBJ oldFont = SelectObject(dc, ControlFont(button));
  const std::u16string text = TextOf(button);
  if (type == BS_OWNERDRAW) {
    DRAWITEMSTRUCT di{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(button)), 0, ODA_DRAWENTIRE,
                      static_cast<UINT>((s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) | (disabled ? ODS_DISABLED : 0)),
                      button, dc, r, 0};
    SendMessageW(GetParent(button), WM_DRAWITEM, static_cast<WPARAM>(di.CtlID), reinterpret_cast<LPARAM>(&di));
  } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_USERBUTTON) {
    HBRUSH brush = ControlColor(button, dc, WM_CTLCOLORBTN);
    (void)brush;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    RECT edge = r;
    if (type == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &edge, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&edge, -1, -1);
    }
    DrawEdge(dc, &edge, s->pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    if (s->image && (style & BS_BITMAP)) {
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, s->image);
      BITMAP bm{};
      GetObjectW(s->image, sizeof(bm), &bm);
      BitBlt(dc, (r.right - bm.bmWidth) / 2, (r.bottom - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
    } else {
      RECT t = r;
      if (s->pushed) OffsetRect(&t, 1, 1);
      DrawPlainText(dc, text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    }
    if (s->focused) {
      RECT f = r;
      InflateRect(&f, -4, -4);
      DrawFocusRect(dc, &f);
    }
  } else {
    HBRUSH brush = ControlColor(button, dc, WM_CTLCOLORSTATIC);
    const COLORREF ink = disabled ? GetSysColor(COLOR_GRAYTEXT) : GetTextColor(dc);
    if (type == BS_GROUPBOX) {
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      RECT frame{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
      DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      if (!text.empty()) {
        RECT label{r.left + 6, r.top, r.left + 10 + size.cx, r.top + tm.tmHeight};
        if (brush) FillRect(dc, &label, brush);
        label.left += 2;
        DrawPlainText(dc, text, label, DT_SINGLELINE | DT_LEFT, ink);
      }
    } else {
      if (brush) FillRect(dc, &r, brush);
      const int box = 13;
      RECT b{r.left, (r.top + r.bottom - box) / 2, r.left + box, (r.top + r.bottom - box) / 2 + box};
      const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
      HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
      if (radio) {
        Ellipse(dc, b.left, b.top, b.right, b.bottom);
        if (s->check) {
          SelectObject(dc, GetStockObject(BLACK_BRUSH));
          Ellipse(dc, b.left + 4, b.top + 4, b.right - 4, b.bottom - 4);
        }
      } else {
        Rectangle(dc, b.left, b.top, b.right, b.bottom);
        if (s->check == BST_CHECKED) {
          POINT tick[] = {{b.left + 3, b.top + 6}, {b.left + 5, b.top + 9}, {b.left + 10, b.top + 3}};
          HPEN pen = CreatePen(PS_SOLID, 2, 0);
          SelectObject(dc, pen);
          Polyline(dc, tick, 3);
          SelectObject(dc, GetStockObject(BLACK_PEN));
          DeleteObject(pen);
        } else if (s->check == BST_INDETERMINATE) {
          RECT inner{b.left + 3, b.top + 3, b.right - 3, b.bottom - 3};
          FillRect(dc, &inner, GetSysColorBrush(COLOR_GRAYTEXT));
        }
      }
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      RECT label{b.right + 4, r.top, r.right, r.bottom};
      DrawPlainText(dc, text, label, DT_SINGLELINE | DT_VCENTER, ink);
      if (s->focused) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        RECT f{label.left - 1, (r.top + r.bottom - size.cy) / 2 - 1, label.left + size.cx + 1, (r.top + r.bottom + size.cy) / 2 + 1};
        DrawFocusRect(dc, &f);
      }
    }
  }
  SelectObject(dc, oldFont);
}

}  // namespace

LRESULT ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<ButtonState>(button);
  LRESULT result = 0;
  if (!s) return 0;
  if (HandleFont(*s, button, message, wParam, lParam, result)) return result;
  const DWORD type = ButtonType(button);
  switch (message) {
    case BM_GETCHECK: return s->check;
    case BM_SETCHECK:
      if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX && type != BS_OWNERDRAW) {
        s->check = static_cast<UINT>(wParam) & 3;
        Repaint(button);
      }
      return 0;
    case BM_GETSTATE: return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      s->pushed = wParam != 0;
      Repaint(button);
      return 0;
    case BM_SETSTYLE: {
      LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
      SetWindowLongPtrW(button, GWL_STYLE, (style & ~0xFFFF) | (wParam & 0xFFFF));
      if (LOWORD(lParam)) Repaint(button);
      return 0;
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    case BM_SETIMAGE: {
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(lParam);
      Repaint(button);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_CLICK:
      if (!IsWindowEnabled(button) || type == BS_GROUPBOX) return 0;
      SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessageW(button, WM_LBUTTONUP, 0, 0);
      return 0;
    case WM_GETDLGCODE:
      switch (type) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case WM_CREATE:
      // As on the platform, a group box is transparent: a parent that clips
      // its children still paints the box's inside.
      if (type == BS_GROUPBOX)
        SetWindowLongPtrW(button, GWL_EXSTYLE, GetWindowLongPtrW(button, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
      return 0;
    case WM_NCHITTEST: return type == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      if (GetFocus() != button) SetFocus(button);
      s->pushed = true;
      SetCapture(button);
      Repaint(button);
      return 0;
    case WM_LBUTTONUP: {
      const bool wasPushed = s->pushed;
      s->pushed = false;
      if (GetCapture() == button) ReleaseCapture();
      RECT r;
      GetClientRect(button, &r);
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (wasPushed && PtInRect(&r, p)) ButtonClicked(button);
      Repaint(button);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        s->pushed = true;
        Repaint(button);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && s->pushed) {
        s->pushed = false;
        ButtonClicked(button);
      }
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      Repaint(button);
      if (StyleOf(button) & BS_NOTIFY) NotifyParent(button, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      s->pushed = false;
      Repaint(button);
      if (StyleOf(button) & BS_NOTIFY) NotifyParent(button, BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(button, message, wParam, lParam);
      Repaint(button);
      return r;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(button, &ps);
      if (dc) PaintButton(button, dc);
      EndPaint(button, &ps);
      return 0;
    }
    default: return DefWindowProcW(button, message, wParam, lParam);
  }
}

// ---- Statics ------------------------------------------------------------------------------------

namespace {

struct StaticState : ControlState, FontHolder {
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
};

}  // namespace

// Left, centred and right texts wrap between words; "left, no word wrap" and
// simple ones do not; a vertically centred text is one line.
UINT StaticTextFormat(DWORD style) {
  const DWORD type = style & SS_TYPEMASK;
  UINT format = 0;
  if (type == SS_CENTER) format |= DT_CENTER;
  if (type == SS_RIGHT) format |= DT_RIGHT;
  if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) format |= DT_WORDBREAK;
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_VCENTER | DT_SINGLELINE;
  if (type == SS_SIMPLE) format |= DT_SINGLELINE;
  return format;
}

namespace {

void PaintStatic(HWND control, HDC dc) {
  auto s = StateOf<StaticState>(control);
  RECT r;
  GetClientRect(control, &r);
  const DWORD style = StyleOf(control), type = style & SS_TYPEMASK;
  HGDIOBJ oldFont = SelectObject(dc, ControlFont(control));
  HBRUSH brush = ControlColor(control, dc, WM_CTLCOLORSTATIC);
  switch (type) {
    case SS_BLACKRECT: FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME)); break;
    case SS_GRAYRECT: FillRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); break;
    case SS_WHITERECT: FillRect(dc, &r, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); break;
    case SS_BLACKFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME)); break;
    case SS_GRAYFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); break;
    case SS_WHITEFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); break;
    case SS_ETCHEDHORZ: DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP); break;
    case SS_ETCHEDVERT: DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT); break;
    case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); break;
    case SS_OWNERDRAW: {
      DRAWITEMSTRUCT di{ODT_STATIC, static_cast<UINT>(GetDlgCtrlID(control)), 0, ODA_DRAWENTIRE, 0, control, dc, r, 0};
      SendMessageW(GetParent(control), WM_DRAWITEM, static_cast<WPARAM>(di.CtlID), reinterpret_cast<LPARAM>(&di));
      break;
    }
    case SS_BITMAP:
    case SS_ICON: {
      if (brush) FillRect(dc, &r, brush);
      if (s->image && s->imageType == IMAGE_BITMAP) {
        BITMAP bm{};
        if (GetObjectW(s->image, sizeof(bm), &bm)) {
          HDC memory = CreateCompatibleDC(dc);
          HGDIOBJ old = SelectObject(memory, s->image);
          int x = 0, y = 0;
          if (style & SS_CENTERIMAGE) x = (r.right - bm.bmWidth) / 2, y = (r.bottom - bm.bmHeight) / 2;
          BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
          SelectObject(memory, old);
          DeleteDC(memory);
        }
      } else if (s->image) {
        // An icon: a plain placeholder of the icon size.
        RECT icon{0, 0, std::min<LONG>(r.right, 32), std::min<LONG>(r.bottom, 32)};
        DrawEdge(dc, &icon, EDGE_RAISED, BF_RECT | BF_MIDDLE);
      }
      break;
    }
    default: {
      if (brush) FillRect(dc, &r, brush);
      UINT format = StaticTextFormat(style);
      if (style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      const int mode = SetBkMode(dc, TRANSPARENT);
      std::u16string text = TextOf(control);
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
      SetBkMode(dc, mode);
      break;
    }
  }
  if (style & SS_SUNKEN) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  SelectObject(dc, oldFont);
}

}  // namespace

LRESULT StaticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<StaticState>(control);
  LRESULT result = 0;
  if (!s) return 0;
  if (HandleFont(*s, control, message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_NCHITTEST: return (StyleOf(control) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONUP:
      if (StyleOf(control) & SS_NOTIFY) NotifyParent(control, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (StyleOf(control) & SS_NOTIFY) NotifyParent(control, STN_DBLCLK);
      return 0;
    case STM_SETIMAGE:
    case STM_SETICON: {
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : lParam);
      s->imageType = message == STM_SETICON ? IMAGE_ICON : static_cast<UINT>(wParam);
      Repaint(control);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON: return reinterpret_cast<LRESULT>(s->image);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETTEXT:
    case WM_ENABLE: {
      LRESULT r = DefWindowProcW(control, message, wParam, lParam);
      Repaint(control);
      return r;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(control, &ps);
      if (dc) PaintStatic(control, dc);
      EndPaint(control, &ps);
      return 0;
    }
    default: return DefWindowProcW(control, message, wParam, lParam);
  }
}

// ---- Edits -------------------------------------------------------------------------------------------

namespace {

struct EditState : ControlState, FontHolder {
  std::size_t start = 0;  // selection anchor
  std::size_t end = 0;    // caret
  std::size_t limit = 32767;
  bool modified = false;
  bool focused = false;
  WCHAR password = 0;
};

std::size_t Low(const EditState& s) { return std::min(s.start, s.end); }
std::size_t High(const EditState& s) { return std::max(s.start, s.end); }

void EditChanged(HWND edit) {
  Repaint(edit);
  NotifyParent(edit, EN_UPDATE);
  NotifyParent(edit, EN_CHANGE);
}

// Replaces the selection with `text`; the caret follows it.
void ReplaceSelection(HWND edit, EditState& s, const std::u16string& text) {
  std::u16string content = TextOf(edit);
  const std::size_t low = std::min(Low(s), content.size()), high = std::min(High(s), content.size());
  content.replace(low, high - low, text);
  SetTextQuietly(edit, content);
  s.start = s.end = low + text.size();
  s.modified = true;
}

void PaintEdit(HWND edit, HDC dc) {
  auto s = StateOf<EditState>(edit);
  RECT r;
  GetClientRect(edit, &r);
  const DWORD style = StyleOf(edit);
  HGDIOBJ oldFont = SelectObject(dc, ControlFont(edit));
  const bool grey = (style & (WS_DISABLED | ES_READONLY)) != 0;
  HBRUSH brush = ControlColor(edit, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  if (brush) FillRect(dc, &r, brush);
  std::u16string text = TextOf(edit);
  if (s->password) text.assign(text.size(), s->password);
  RECT t{r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
  if (style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  const int mode = SetBkMode(dc, TRANSPARENT);
  UINT format = (style & ES_MULTILINE) ? 0 : DT_SINGLELINE;
  if (style & ES_CENTER) format |= DT_CENTER;
  if (style & ES_RIGHT) format |= DT_RIGHT;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, format | DT_NOPREFIX);
  SetBkMode(dc, mode);
  if (s->focused) {
    SIZE before{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(std::min(s->end, text.size())), &before);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    RECT caret{t.left + before.cx, t.top, t.left + before.cx + 1, t.top + tm.tmHeight};
    InvertRect(dc, &caret);
  }
  SelectObject(dc, oldFont);
}

}  // namespace

LRESULT EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<EditState>(edit);
  LRESULT result = 0;
  if (!s) return 0;
  if (HandleFont(*s, edit, message, wParam, lParam, result)) return result;
  const DWORD style = StyleOf(edit);
  switch (message) {
    case WM_CREATE:
      if (style & ES_PASSWORD) s->password = u'*';
      return 0;
    case WM_SETTEXT: {
      DefWindowProcW(edit, message, wParam, lParam);
      s->start = s->end = 0;
      s->modified = false;
      Repaint(edit);
      // A single-line edit reports text set this way too.
      if (!(style & ES_MULTILINE)) {
        NotifyParent(edit, EN_UPDATE);
        NotifyParent(edit, EN_CHANGE);
      }
      return TRUE;
    }
    case EM_GETSEL: {
      const std::size_t low = Low(*s), high = High(*s);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(low);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(high);
      return low > 0xFFFF || high > 0xFFFF ? -1 : MAKELRESULT(low, high);
    }
    case EM_SETSEL: {
      const std::size_t length = TextOf(edit).size();
      const auto start = static_cast<LONG_PTR>(static_cast<int>(wParam));
      const auto end = static_cast<LONG_PTR>(static_cast<int>(lParam));
      if (start == -1) {
        s->start = s->end;  // no selection; the caret stays
      } else {
        s->start = std::min<std::size_t>(static_cast<std::size_t>(std::max<LONG_PTR>(start, 0)), length);
        s->end = end < 0 ? length : std::min<std::size_t>(static_cast<std::size_t>(end), length);
      }
      Repaint(edit);
      return 0;
    }
    case EM_REPLACESEL:
      ReplaceSelection(edit, *s, lParam ? std::u16string(View(reinterpret_cast<LPCWSTR>(lParam))) : std::u16string());
      EditChanged(edit);
      return 0;
    case EM_LIMITTEXT:
      s->limit = wParam ? wParam : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
    case EM_GETMODIFY: return s->modified;
    case EM_SETMODIFY: s->modified = wParam != 0; return 0;
    case EM_SETREADONLY:
      SetWindowLongPtrW(edit, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      Repaint(edit);
      return TRUE;
    case EM_SETPASSWORDCHAR: s->password = static_cast<WCHAR>(wParam); Repaint(edit); return 0;
    case EM_GETPASSWORDCHAR: return s->password;
    case EM_GETLINECOUNT: {
      std::u16string text = TextOf(edit);
      return (style & ES_MULTILINE) ? 1 + std::count(text.begin(), text.end(), u'\n') : 1;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | ((style & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
    case WM_CHAR: {
      const WCHAR c = static_cast<WCHAR>(wParam);
      if (style & ES_READONLY) {
        MessageBeep(0xFFFFFFFF);
        return 0;
      }
      if (c == VK_BACK) {
        if (Low(*s) == High(*s)) {
          if (s->end == 0) return 0;
          s->start = s->end - 1;
        }
        ReplaceSelection(edit, *s, u"");
        EditChanged(edit);
        return 0;
      }
      std::u16string insert(1, c);
      if (c == u'\r') {
        if (!(style & ES_MULTILINE)) return 0;
        insert = u"\r\n";
      } else if (c < 0x20) {
        return 0;
      }
      if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) {
        MessageBeep(0xFFFFFFFF);
        return 0;
      }
      if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') insert[0] = static_cast<WCHAR>(c - u'a' + u'A');
      if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') insert[0] = static_cast<WCHAR>(c - u'A' + u'a');
      const std::size_t length = TextOf(edit).size();
      if (length - (High(*s) - Low(*s)) + insert.size() > s->limit) {
        NotifyParent(edit, EN_MAXTEXT);
        return 0;
      }
      ReplaceSelection(edit, *s, insert);
      EditChanged(edit);
      return 0;
    }
    case WM_KEYDOWN: {
      const std::size_t length = TextOf(edit).size();
      switch (wParam) {
        case VK_LEFT: s->end = s->start = s->end > 0 ? s->end - 1 : 0; break;
        case VK_RIGHT: s->end = s->start = std::min(s->end + 1, length); break;
        case VK_HOME: s->end = s->start = 0; break;
        case VK_END: s->end = s->start = length; break;
        case VK_DELETE:
          if (style & ES_READONLY) return 0;
          if (Low(*s) == High(*s)) {
            if (s->end >= length) return 0;
            s->end = s->start + 1;
          }
          ReplaceSelection(edit, *s, u"");
          EditChanged(edit);
          return 0;
        default: return 0;
      }
      Repaint(edit);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (GetFocus() != edit) SetFocus(edit);
      s->start = s->end = TextOf(edit).size();
      Repaint(edit);
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      Repaint(edit);
      NotifyParent(edit, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      Repaint(edit);
      NotifyParent(edit, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE: Repaint(edit); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(edit, &ps);
      if (dc) PaintEdit(edit, dc);
      EndPaint(edit, &ps);
      return 0;
    }
    default: return DefWindowProcW(edit, message, wParam, lParam);
  }
}

// ---- Scroll bars -------------------------------------------------------------------------------------

namespace {

struct ScrollState : ControlState {
  int minimum = 0, maximum = 100, pos = 0;
  UINT page = 0;
  int Clamp(int p) const {
    const int top = page > 0 ? maximum - static_cast<int>(page) + 1 : maximum;
    return std::clamp(p, minimum, std::max(minimum, top));
  }
};

void PaintArrowBox(HDC dc, RECT r, bool up, bool vertical) {
  DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  const LONG cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  POINT p[3];
  if (vertical) {
    const LONG d = up ? -2 : 2;
    p[0] = {cx - 4, cy - d}, p[1] = {cx + 4, cy - d}, p[2] = {cx, cy + d};
  } else {
    const LONG d = up ? -2 : 2;
    p[0] = {cx - d, cy - 4}, p[1] = {cx - d, cy + 4}, p[2] = {cx + d, cy};
  }
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, p, 3);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

}  // namespace

LRESULT ScrollBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<ScrollState>(bar);
  if (!s) return 0;
  switch (message) {
    case SBM_SETPOS: {
      const int old = s->pos;
      s->pos = s->Clamp(static_cast<int>(wParam));
      if (lParam) Repaint(bar);
      return old;
    }
    case SBM_GETPOS: return s->pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      const int old = s->pos;
      s->minimum = static_cast<int>(wParam);
      s->maximum = static_cast<int>(lParam);
      s->pos = s->Clamp(s->pos);
      if (message == SBM_SETRANGEREDRAW) Repaint(bar);
      return old;
    }
    case SBM_GETRANGE:
      if (wParam) *reinterpret_cast<int*>(wParam) = s->minimum;
      if (lParam) *reinterpret_cast<int*>(lParam) = s->maximum;
      return 0;
    case SBM_SETSCROLLINFO: {
      auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
      if (!info) return s->pos;
      if (info->fMask & SIF_RANGE) s->minimum = info->nMin, s->maximum = info->nMax;
      if (info->fMask & SIF_PAGE) s->page = info->nPage;
      if (info->fMask & SIF_POS) s->pos = info->nPos;
      s->pos = s->Clamp(s->pos);
      if (wParam) Repaint(bar);
      return s->pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
      if (!info) return FALSE;
      if (info->fMask & SIF_RANGE) info->nMin = s->minimum, info->nMax = s->maximum;
      if (info->fMask & SIF_PAGE) info->nPage = s->page;
      if (info->fMask & SIF_POS) info->nPos = s->pos;
      if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->pos;
      return TRUE;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN:
    case WM_KEYUP: {
      // The keyboard interface: each key's code while it is down, the end
      // of the scroll when it is released.
      int code;
      switch (wParam) {
        case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return DefWindowProcW(bar, message, wParam, lParam);
      }
      if (message == WM_KEYUP) code = SB_ENDSCROLL;
      const UINT scroll = (StyleOf(bar) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
      SendMessageW(GetParent(bar), scroll, MAKEWPARAM(code, code == SB_ENDSCROLL ? 0 : static_cast<WORD>(s->pos)),
                   reinterpret_cast<LPARAM>(bar));
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(bar, &ps);
      if (dc) {
        RECT r;
        GetClientRect(bar, &r);
        const bool vertical = (StyleOf(bar) & SBS_VERT) != 0;
        FillRect(dc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
        const LONG box = vertical ? std::min<LONG>(r.right, r.bottom / 2) : std::min<LONG>(r.bottom, r.right / 2);
        RECT a = vertical ? RECT{0, 0, r.right, box} : RECT{0, 0, box, r.bottom};
        RECT b = vertical ? RECT{0, r.bottom - box, r.right, r.bottom} : RECT{r.right - box, 0, r.right, r.bottom};
        PaintArrowBox(dc, a, true, vertical);
        PaintArrowBox(dc, b, false, vertical);
        const int span = std::max(1, s->maximum - s->minimum);
        const LONG track = (vertical ? r.bottom : r.right) - 3 * box;
        if (track > 0) {
          const LONG at = box + static_cast<LONG>(static_cast<long long>(track) * (s->pos - s->minimum) / span);
          RECT thumb = vertical ? RECT{0, at, r.right, at + box} : RECT{at, 0, at + box, r.bottom};
          DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        }
      }
      EndPaint(bar, &ps);
      return 0;
    }
    default: return DefWindowProcW(bar, message, wParam, lParam);
  }
}

// ---- Up-down controls ----------------------------------------------------------------------------------

namespace {

struct UpDownState : ControlState {
  int lower = 100, upper = 0, pos = 0;
  HWND buddy = nullptr;
  int Clamp(int p) const { return std::clamp(p, std::min(lower, upper), std::max(lower, upper)); }
};

void SetBuddyText(HWND updown, const UpDownState& s) {
  if (!s.buddy || !(StyleOf(updown) & UDS_SETBUDDYINT)) return;
  std::string digits = std::to_string(s.pos);
  std::u16string text(digits.begin(), digits.end());
  SetWindowTextW(s.buddy, text.c_str());
}

}  // namespace

LRESULT UpDownProc(HWND updown, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<UpDownState>(updown);
  if (!s) return 0;
  switch (message) {
    case WM_CREATE:
      if (StyleOf(updown) & UDS_AUTOBUDDY) s->buddy = GetWindow(updown, GW_HWNDPREV);
      return 0;
    case UDM_SETRANGE:
      s->upper = static_cast<SHORT>(LOWORD(lParam));
      s->lower = static_cast<SHORT>(HIWORD(lParam));
      return 0;
    case UDM_GETRANGE: return MAKELRESULT(s->upper, s->lower);
    case UDM_SETRANGE32:
      s->lower = static_cast<int>(wParam);
      s->upper = static_cast<int>(lParam);
      return 0;
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int*>(wParam) = s->lower;
      if (lParam) *reinterpret_cast<int*>(lParam) = s->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int old = s->pos;
      s->pos = s->Clamp(message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(lParam)) : static_cast<int>(lParam));
      SetBuddyText(updown, *s);
      return old;
    }
    case UDM_GETPOS: return MAKELRESULT(s->pos, 0);
    case UDM_GETPOS32:
      if (lParam) *reinterpret_cast<BOOL*>(lParam) = FALSE;
      return s->pos;
    case UDM_SETBUDDY: {
      HWND old = s->buddy;
      s->buddy = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    // A press on an arrow steps it once (the platform repeats while the
    // button is held; a press here is never held): the upper half is the up
    // arrow and the lower half the down arrow, or with UDS_HORZ the right
    // half the up arrow (towards the upper end of the range) and the left
    // half the down arrow, as they are drawn.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      RECT r;
      GetClientRect(updown, &r);
      const int x = static_cast<SHORT>(LOWORD(lParam)), y = static_cast<SHORT>(HIWORD(lParam));
      const bool up = (StyleOf(updown) & UDS_HORZ) ? x >= r.right / 2 : y < r.bottom / 2;
      ClickUpDown(updown, up);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(updown, &ps);
      if (dc) {
        RECT r;
        GetClientRect(updown, &r);
        const bool horizontal = (StyleOf(updown) & UDS_HORZ) != 0;
        RECT a = horizontal ? RECT{0, 0, r.right / 2, r.bottom} : RECT{0, 0, r.right, r.bottom / 2};
        RECT b = horizontal ? RECT{r.right / 2, 0, r.right, r.bottom} : RECT{0, r.bottom / 2, r.right, r.bottom};
        PaintArrowBox(dc, a, true, !horizontal);
        PaintArrowBox(dc, b, false, !horizontal);
      }
      EndPaint(updown, &ps);
      return 0;
    }
    default: return DefWindowProcW(updown, message, wParam, lParam);
  }
}

// One click on an arrow: UDN_DELTAPOS (a nonzero answer cancels), the new
// position, then WM_VSCROLL (WM_HSCROLL with UDS_HORZ) SB_THUMBPOSITION and
// SB_ENDSCROLL to the parent.
void ClickUpDown(HWND updown, bool up) {
  auto s = StateOf<UpDownState>(updown);
  if (!s || !IsWindowEnabled(updown)) return;
  const int delta = (s->upper >= s->lower) == up ? 1 : -1;
  NMUPDOWN nm{};
  nm.iPos = s->pos;
  nm.iDelta = delta;
  if (NotifyCode(updown, UDN_DELTAPOS, &nm.hdr)) return;
  int next = s->pos + nm.iDelta;
  const int low = std::min(s->lower, s->upper), high = std::max(s->lower, s->upper);
  if (next < low || next > high) next = (StyleOf(updown) & UDS_WRAP) ? (next < low ? high : low) : s->Clamp(next);
  s->pos = next;
  SetBuddyText(updown, *s);
  const UINT scroll = (StyleOf(updown) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  HWND parent = GetParent(updown);
  SendMessageW(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s->pos)), reinterpret_cast<LPARAM>(updown));
  SendMessageW(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(s->pos)), reinterpret_cast<LPARAM>(updown));
}

// ---- Trackbars ------------------------------------------------------------------------------------------

namespace {
struct TrackState : ControlState {
  int minimum = 0, maximum = 100, pos = 0, page = 20, line = 1;
  int Clamp(int p) const { return std::clamp(p, minimum, std::max(minimum, maximum)); }
};
}  // namespace

LRESULT TrackBarProc(HWND track, UINT message, WPARAM wParam, LPARAM lParam) {
  auto s = StateOf<TrackState>(track);
  if (!s) return 0;
  switch (message) {
    case TBM_GETPOS: return s->pos;
    case TBM_GETRANGEMIN: return s->minimum;
    case TBM_GETRANGEMAX: return s->maximum;
    case TBM_SETPOS:
      s->pos = s->Clamp(static_cast<int>(lParam));
      if (wParam) Repaint(track);
      return 0;
    case TBM_SETRANGE:
      s->minimum = static_cast<SHORT>(LOWORD(lParam));
      s->maximum = static_cast<SHORT>(HIWORD(lParam));
      s->pos = s->Clamp(s->pos);
      if (wParam) Repaint(track);
      return 0;
    case TBM_SETRANGEMIN: s->minimum = static_cast<int>(lParam); s->pos = s->Clamp(s->pos); return 0;
    case TBM_SETRANGEMAX: s->maximum = static_cast<int>(lParam); s->pos = s->Clamp(s->pos); return 0;
    case TBM_SETPAGESIZE: { const int old = s->page; s->page = static_cast<int>(lParam); return old; }
    case TBM_GETPAGESIZE: return s->page;
    case TBM_SETLINESIZE: { const int old = s->line; s->line = static_cast<int>(lParam); return old; }
    case TBM_GETLINESIZE: return s->line;
    case TBM_SETTICFREQ: return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      int code = -1;
      switch (wParam) {
        case VK_LEFT: case VK_UP: code = TB_LINEUP; break;
        case VK_RIGHT: case VK_DOWN: code = TB_LINEDOWN; break;
        case VK_PRIOR: code = TB_PAGEUP; break;
        case VK_NEXT: code = TB_PAGEDOWN; break;
        case VK_HOME: code = TB_TOP; break;
        case VK_END: code = TB_BOTTOM; break;
        default: return 0;
      }
      MoveTrackBar(track, code, 0);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(track, &ps);
      if (dc) {
        RECT r;
        GetClientRect(track, &r);
        HBRUSH brush = ControlColor(track, dc, WM_CTLCOLORSTATIC);
        if (brush) FillRect(dc, &r, brush);
        const bool vertical = (StyleOf(track) & TBS_VERT) != 0;
        RECT channel = vertical ? RECT{r.right / 2 - 2, 4, r.right / 2 + 2, r.bottom - 4}
                                : RECT{4, r.bottom / 2 - 2, r.right - 4, r.bottom / 2 + 2};
        DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
        const int span = std::max(1, s->maximum - s->minimum);
        const LONG length = (vertical ? r.bottom : r.right) - 16;
        const LONG at = 8 + static_cast<LONG>(static_cast<long long>(std::max<LONG>(length, 0)) * (s->pos - s->minimum) / span);
        RECT thumb = vertical ? RECT{r.right / 2 - 8, at - 4, r.right / 2 + 8, at + 4} : RECT{at - 4, r.bottom / 2 - 8, at + 4, r.bottom / 2 + 8};
        DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
      }
      EndPaint(track, &ps);
      return 0;
    }
    default: return DefWindowProcW(track, message, wParam, lParam);
  }
}

void MoveTrackBar(HWND track, int code, int position) {
  auto s = StateOf<TrackState>(track);
  if (!s || !IsWindowEnabled(track)) return;
  switch (code) {
    case TB_LINEUP: s->pos = s->Clamp(s->pos - s->line); break;
    case TB_LINEDOWN: s->pos = s->Clamp(s->pos + s->line); break;
    case TB_PAGEUP: s->pos = s->Clamp(s->pos - s->page); break;
    case TB_PAGEDOWN: s->pos = s->Clamp(s->pos + s->page); break;
    case TB_TOP: s->pos = s->minimum; break;
    case TB_BOTTOM: s->pos = s->maximum; break;
    case TB_THUMBTRACK:
    case TB_THUMBPOSITION: s->pos = s->Clamp(position); break;
    default: return;
  }
  Repaint(track);
  const UINT scroll = (StyleOf(track) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  HWND parent = GetParent(track);
  const WORD high = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(s->pos) : 0;
  SendMessageW(parent, scroll, MAKEWPARAM(code, high), reinterpret_cast<LPARAM>(track));
  if (code != TB_THUMBTRACK) SendMessageW(parent, scroll, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(track));
}

void ClickScrollBar(HWND bar, int code) {
  if (!IsWindowEnabled(bar)) return;
  auto s = StateOf<ScrollState>(bar);
  if (!s) return;
  const UINT scroll = (StyleOf(bar) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  HWND parent = GetParent(bar);
  SendMessageW(parent, scroll, MAKEWPARAM(code, static_cast<WORD>(s->pos)), reinterpret_cast<LPARAM>(bar));
  SendMessageW(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(bar));
}

}  // namespace platform::ui

using namespace platform::ui;

int SetScrollPos(HWND window, int bar, int pos, BOOL redraw) try {
  return bar == SB_CTL ? static_cast<int>(SendMessageW(window, SBM_SETPOS, static_cast<WPARAM>(pos), redraw)) : 0;
} catch (...) {
  return platform::FailedCall(int{});
}
int GetScrollPos(HWND window, int bar) { return bar == SB_CTL ? static_cast<int>(SendMessageW(window, SBM_GETPOS, 0, 0)) : 0; }
BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw) try {
  if (bar != SB_CTL) return FALSE;
  SendMessageW(window, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minimum), maximum);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
BOOL GetScrollRange(HWND window, int bar, LPINT minimum, LPINT maximum) try {
  if (bar != SB_CTL) return FALSE;
  SendMessageW(window, SBM_GETRANGE, reinterpret_cast<WPARAM>(minimum), reinterpret_cast<LPARAM>(maximum));
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw) try {
  return bar == SB_CTL ? static_cast<int>(SendMessageW(window, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info))) : 0;
} catch (...) {
  return platform::FailedCall(int{});
}
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) try {
  return bar == SB_CTL ? static_cast<BOOL>(SendMessageW(window, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info))) : FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

void InitCommonControls() {}
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) { return init != nullptr; }

namespace platform {

namespace {

// The rows a text's glyphs ink when drawn from the top of a `width`-wide
// rectangle in `format`: a line's cell may reach lower than its glyphs do.
LONG InkedRows(HDC like, HFONT font, const std::u16string& text, LONG width, LONG layoutWidth, LONG height,
               UINT format) {
  if (width <= 0 || height <= 0) return 0;
  HDC memory = CreateCompatibleDC(like);
  HBITMAP canvas = CreateCompatibleBitmap(like, width, height);
  HGDIOBJ oldBitmap = SelectObject(memory, canvas);
  HGDIOBJ oldFont = SelectObject(memory, font);
  RECT all{0, 0, width, height};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(memory, 0);
  SetBkMode(memory, TRANSPARENT);
  RECT layout{0, 0, layoutWidth, height};
  DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &layout, format & ~static_cast<UINT>(DT_VCENTER | DT_BOTTOM));
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  std::vector<DWORD> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  LONG rows = 0;
  if (GetDIBits(memory, canvas, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS))
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x)
        if ((pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF) != 0xFFFFFF) rows = y + 1;
  DeleteObject(canvas);
  DeleteDC(memory);
  return rows;
}

// A control's DC with the control's font selected, its client rectangle
// and the font's metrics; the DC goes back when this goes.
struct FontDc {
  HWND control;
  HDC dc;
  HGDIOBJ oldFont = nullptr;
  RECT client{};
  TEXTMETRICW tm{};
  explicit FontDc(HWND c) : control(c), dc(GetDC(c)) {
    GetClientRect(c, &client);
    if (!dc) return;
    oldFont = SelectObject(dc, ControlFont(c));
    GetTextMetricsW(dc, &tm);
  }
  ~FontDc() {
    if (!dc) return;
    SelectObject(dc, oldFont);
    ReleaseDC(control, dc);
  }
  FontDc(const FontDc&) = delete;
  FontDc& operator=(const FontDc&) = delete;
};

// A list's or combo box's items, each as it shows when chosen: the widest
// against the selection field (inside its sunken edge, left of the arrow
// button, two pixels in) or a list box's rows (two pixels in). Owner-drawn
// lists draw their items themselves and are not measured.
std::optional<ControlTextFit> MeasureListItems(HWND control, const ui::Window& w) {
  const bool combo = w.cls->name == u"ComboBox";
  if (combo ? (w.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))
            : (w.style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)))
    return std::nullopt;
  const FontDc d(control);
  if (!d.dc) return std::nullopt;
  const LRESULT count = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  LONG widest = 0;
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length <= 0) continue;
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    RECT need{0, 0, 0, 0};
    DrawTextW(d.dc, text.c_str(), static_cast<int>(text.size()), &need, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    widest = std::max(widest, need.right - need.left);
  }
  ControlTextFit fit{{widest, count > 0 ? d.tm.tmHeight : 0}, {0, 0}};
  if (combo) {
    const LONG arrow = std::min<LONG>(17, d.client.right - 4);
    fit.room = {d.client.right - 4 - arrow - 2, d.client.bottom - 4};
  } else {
    fit.room = {d.client.right - 2, static_cast<LONG>(SendMessageW(control, LB_GETITEMHEIGHT, 0, 0))};
  }
  return fit;
}

}  // namespace

std::optional<ControlTextFit> MeasureControlText(HWND control) {
  ui::Window w;
  if (!ui::Snapshot(control, w) || !w.cls || !w.cls->predefined) return std::nullopt;
  if (w.cls->name == u"ComboBox" || w.cls->name == u"ListBox") return MeasureListItems(control, w);
  const bool button = w.cls->name == u"Button", label = w.cls->name == u"Static";
  if (!button && !label) return std::nullopt;
  const DWORD style = w.style, type = style & (button ? BS_TYPEMASK : SS_TYPEMASK);
  if (button && (type == BS_OWNERDRAW || (style & (BS_BITMAP | BS_ICON)))) return std::nullopt;
  if (label && !(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP))
    return std::nullopt;
  const FontDc d(control);
  if (!d.dc) return std::nullopt;
  const HDC dc = d.dc;
  const RECT& client = d.client;
  const std::u16string& text = w.text;
  ControlTextFit fit{{0, 0}, {client.right, client.bottom}};
  RECT need = client;
  if (label) {
    // As PaintStatic draws it: wrapped (or not) in the client rectangle.
    const UINT format = StaticTextFormat(style);
    if (!text.empty()) DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, format | DT_CALCRECT);
    else need.right = need.left, need.bottom = need.top;
    // The cells' height, down to the lowest row the last line's glyphs ink.
    const LONG cells = need.bottom - need.top;
    const LONG inked = cells > 0 ? InkedRows(dc, ControlFont(control), text, std::max(need.right - need.left, client.right),
                                             client.right, cells, format)
                                 : 0;
    fit.needed = {need.right - need.left, inked};
  } else {
    // One line, as PaintButton draws it ('&' marks the next character).
    if (!text.empty()) DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, DT_SINGLELINE | DT_CALCRECT);
    else need.right = need.left;
    fit.needed = {need.right - need.left, d.tm.tmHeight};
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_USERBUTTON) {
      // Inside the raised edge (and a default button's frame), a pixel apart from it.
      const LONG edge = type == BS_DEFPUSHBUTTON ? 4 : 3;
      fit.room = {client.right - 2 * edge, client.bottom - 2 * edge};
    } else if (type == BS_GROUPBOX) {
      // The title starts 8 pixels in; as much is kept clear before the right edge.
      fit.room = {client.right - 16, client.bottom};
    } else {
      // Beside the 13-pixel box and its 4-pixel gap; the focus frame one pixel wider.
      fit.room = {client.right - 17 - 1, client.bottom};
    }
  }
  return fit;
}

}  // namespace platform
