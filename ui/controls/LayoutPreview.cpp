// The layout preview control: state, messages, the hidden test menu, the
// frame painter and the conventions its three painters share.
#include "LayoutPreview.h"
#include "Boundary.h"

#include <algorithm>
#include <iterator>

#include "ControlClasses.h"
#include "ControlMessages.h"

namespace {

// Colour of the page-order path's pen and brush; under R2_MASKPEN it is ANDed into what lies
// below.
constexpr COLORREF kOrderMarkColour = 0x808040;

struct TestMenuItem {
  UINT id;
  const char16_t* text;  // null: a separator
};

// The hidden menu (Ctrl+Shift+click); the texts belong to the control.
const TestMenuItem kTestMenu[] = {
    {60, u"1-UP"},          {61, u"2-UP"},           {62, u"4-UP"},           {63, u"6-UP"},
    {64, u"9-UP"},          {65, u"16-UP"},          {0, nullptr},            {66, u"1x2"},
    {67, u"4x2"},           {68, u"2x4"},            {69, u"3x4"},            {70, u"4x3"},
    {71, u"5x5"},           {0, nullptr},            {10, u"N-UP DEFAULT"},   {11, u"N-UP LRLR"},
    {12, u"N-UP LLRR"},     {13, u"N-UP RLRL"},      {14, u"N-UP RRLL"},      {0, nullptr},
    {20, u"Border"},        {0, nullptr},            {30, u"Duplex None"},    {31, u"Duplex Vert."},
    {32, u"Duplex Hori."},  {0, nullptr},            {40, u"Bainding none"},  {41, u"Bainding Left"},
    {42, u"Bainding Top"},  {43, u"Bainding Right"}, {44, u"Bainding Bottom"},
};

// N-up words for menu ids 60..71 in id order, coded as the state's nup field: id 66 is index 6,
// 0x0102, one across and two down, as its text 1x2 says.
const std::uint16_t kTestMenuNup[] = {1, 2, 4, 6, 9, 16, 0x0102, 0x0402, 0x0204, 0x0304, 0x0403, 0x0505};

// lParam holds client coordinates, so the point goes through ClientToScreen. Without TPM_RETURNCMD
// the chosen item arrives as a WM_COMMAND to the window, and the menu is destroyed when
// TrackPopupMenu returns.
void ShowTestMenu(HWND window, LPARAM lParam) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (const TestMenuItem& item : kTestMenu)
    AppendMenuW(menu, item.text ? MF_STRING : MF_SEPARATOR, item.id, item.text);
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(window, &at);
  TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, window, nullptr);
  DestroyMenu(menu);
}

// The offset from a range's first id is the value: id 13 sets order 3 and id 42 sets binding 2. Id
// 20 toggles the border, and other ids, separators' 0 included, change nothing.
void ApplyTestMenuItem(LayoutPreviewState& s, UINT id) {
  if (id >= 60 && id <= 71) s.nup = kTestMenuNup[id - 60];
  else if (id >= 10 && id <= 14) s.order = static_cast<std::int16_t>(id - 10);
  else if (id == 20) s.border = !s.border;
  else if (id >= 30 && id <= 32) s.duplex = static_cast<std::int16_t>(id - 30);
  else if (id >= 40 && id <= 44) s.binding = static_cast<std::int16_t>(id - 40);
}

// The 16-bit halves are read as signed, so 0xFFFF becomes -1.
std::int16_t Low(WPARAM v) { return static_cast<std::int16_t>(LOWORD(v)); }
std::int16_t High(LPARAM v) { return static_cast<std::int16_t>(HIWORD(v)); }

// Stores one LPVM value; false for a message that is not one of them.
bool StoreValue(LayoutPreviewState& s, UINT message, WPARAM wParam, LPARAM lParam) {
  // This only stores the value; the page sends LPVM_REDRAW to see the result. LPVM_SETPAPERSIZE
  // with low word 2100 and high word 2970 stores width 2100 and length 2970.
  switch (message) {
    case LPVM_SETPAPERSIZE: s.paperWidth = Low(lParam), s.paperLength = High(lParam); break;
    case LPVM_SETORIENTATION: s.orientation = Low(lParam); break;
    case LPVM_SETBORDERFLAG: s.border = LOWORD(lParam); break;
    case LPVM_SETMAXPAPERSIZE: s.maxWidth = Low(lParam), s.maxLength = High(lParam); break;
    // nup is read unsigned so a coded across-and-down word keeps its high byte; order is the
    // signed high half.
    case LPVM_SETNUP: s.nup = LOWORD(lParam), s.order = High(lParam); break;
    case LPVM_SETPAPERKIND: s.paperKind = Low(wParam); break;
    case LPVM_SETDUPLEX: s.duplex = Low(wParam); break;
    case LPVM_SETBINDING: s.binding = Low(wParam), s.bindingMargin = Low(lParam); break;
    case LPVM_SETOUTPUTSIZE: s.outputWidth = Low(lParam), s.outputLength = High(lParam); break;
    case LPVM_SETLAYOUTMODE: s.layoutMode = Low(wParam); break;
    case LPVM_SETFINISHING: s.punch = Low(wParam), s.staple = Low(lParam); break;
    case LPVM_SETPOSTER:
      s.posterSetting = Low(wParam), s.posterAcross = Low(lParam), s.posterDown = High(lParam);
      break;
    // These poster options and the sheet stack keep the whole parameter cut to 32 bits, not a
    // 16-bit half.
    case LPVM_SETPOSTEROPTION1: s.posterMarks = static_cast<std::int32_t>(wParam); break;
    case LPVM_SETPOSTEROPTION2: s.posterOverlap = static_cast<std::int32_t>(wParam); break;
    case LPVM_SETPOSTERVALUE: s.posterOverlapWidth = Low(wParam); break;
    case LPVM_SETPOSTERDIRECTION: s.posterDirection = Low(wParam); break;
    case LPVM_SETBOOKLETOPTION1: s.bookletOption1 = Low(wParam); break;
    case LPVM_SETBOOKLETOPTION2: s.bookletOption2 = Low(wParam); break;
    case LPVM_SETRESOURCEMODULE: s.resourceModule = reinterpret_cast<HMODULE>(wParam); break;
    case LPVM_SETCOLORPICTURES: s.colourPictures = LOWORD(wParam); break;
    case LPVM_SETSHEETSTACK: s.bookletStack = static_cast<std::int32_t>(lParam); break;
    case LPVM_SETSTATEFLAG: s.stateFlag = LOWORD(wParam); break;
    default: return false;
  }
  return true;
}

bool IsPreviewMessage(UINT message) {
  return (message >= LPVM_SETPAPERSIZE && message <= LPVM_SETFINISHING) || message == LPVM_SETPOSTER ||
         (message >= LPVM_SETPOSTEROPTION1 && message <= LPVM_SETSTATEFLAG);
}

}  // namespace

static LRESULT LayoutPreviewProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      if (!AllocateControlState(window, sizeof(LayoutPreviewState))) {
        SendMessageW(window, WM_CLOSE, 0, 0);
        return 1;
      }
      return 0;
    case WM_DESTROY:
      FreeControlState(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc) PaintLayoutPreview(window, dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // Both Ctrl and Shift must be held; any other left click does nothing.
      if ((wParam & (MK_CONTROL | MK_SHIFT)) == (MK_CONTROL | MK_SHIFT)) ShowTestMenu(window, lParam);
      return 0;
    // Every WM_COMMAND is taken as a menu pick, and ids that ApplyTestMenuItem does not know still
    // repaint.
    case WM_COMMAND: {
      LockedState<LayoutPreviewState> s(window);
      if (!s) return 0;
      ApplyTestMenuItem(*s, LOWORD(wParam));
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case LPVM_REDRAW:
      // A zero wParam, or a window without a state block, leaves the picture as it is.
      if (wParam && ControlStateHandle(window)) InvalidateRect(window, nullptr, TRUE);
      return 0;
    default:
      // StoreValue's result is ignored, so an accepted message with no case there is still
      // answered with 0.
      if (IsPreviewMessage(message)) {
        LockedState<LayoutPreviewState> s(window);
        if (s) StoreValue(*s, message, wParam, lParam);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT LayoutPreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<LRESULT>(0), [&] { return LayoutPreviewProcBody(window, message, wParam, lParam); });
}

void PaintLayoutPreview(HWND window, HDC dc) {
  LockedState<LayoutPreviewState> s(window);
  if (!s) return;
  // The braces follow PreviewPens' field order (black, highlight, shadow, face), and the pens live
  // only for this paint.
  const PreviewPens pens{CreatePen(PS_SOLID, 1, 0), CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)),
                         CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)),
                         CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE))};
  RECT client;
  GetClientRect(window, &client);
  // Moved in by one so lines at client.right and client.bottom land on the last column and row
  // inside the client area.
  --client.right;
  --client.bottom;
  // The pen returned is the DC's own; selecting it again after the painter takes all four pens out
  // of the DC before they are deleted.
  HGDIOBJ oldPen = DrawPreviewEdge(dc, client, pens.shadow, pens.highlight);

  RECT rect = client;
  // A layoutMode other than 0, 1 or 2 leaves only the edge.
  switch (s->layoutMode) {
    case 0: PaintNupLayout(window, dc, *s, &rect, pens); break;
    case 1: PaintBookletLayout(window, dc, *s, &rect, pens); break;
    case 2: PaintPosterLayout(window, dc, *s, &rect, pens); break;
    default: break;
  }
  SelectObject(dc, oldPen);
  DeleteObject(pens.black);
  DeleteObject(pens.highlight);
  DeleteObject(pens.shadow);
  DeleteObject(pens.face);
}

// Shadow on the left and top, highlight on the right and bottom, drawn as one run from the
// bottom-left corner.
HGDIOBJ DrawPreviewEdge(HDC dc, const RECT& client, HPEN shadow, HPEN highlight) {
  HGDIOBJ oldPen = SelectObject(dc, shadow);
  MoveToEx(dc, 0, client.bottom, nullptr);
  LineTo(dc, 0, 0);
  LineTo(dc, client.right, 0);
  SelectObject(dc, highlight);
  LineTo(dc, client.right, client.bottom);
  LineTo(dc, 0, client.bottom);
  SelectObject(dc, oldPen);
  return oldPen;
}

// One point draws only the dot and the head, since Polyline needs two. The tip sits 5 pixels past
// the last point and the 10-pixel base 5 behind it: Right at (50, 20) gives (55, 20), (45, 15),
// (45, 25).
void DrawOrderPath(HDC dc, const POINT* points, int count, ArrowDirection arrow) {
  if (count < 1) return;
  HPEN pen = CreatePen(PS_SOLID, 3, kOrderMarkColour);
  HBRUSH brush = CreateSolidBrush(kOrderMarkColour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  const int oldRop = SetROP2(dc, R2_MASKPEN);
  if (count > 1) Polyline(dc, points, count);
  const POINT first = points[0];
  Ellipse(dc, first.x - 5, first.y - 5, first.x + 5, first.y + 5);
  const POINT p = points[count - 1];
  POINT head[3];
  switch (arrow) {
    case ArrowDirection::Up: head[0] = {p.x, p.y - 5}, head[1] = {p.x - 5, p.y + 5}, head[2] = {p.x + 5, p.y + 5}; break;
    case ArrowDirection::Down: head[0] = {p.x, p.y + 5}, head[1] = {p.x - 5, p.y - 5}, head[2] = {p.x + 5, p.y - 5}; break;
    case ArrowDirection::Left: head[0] = {p.x - 5, p.y}, head[1] = {p.x + 5, p.y - 5}, head[2] = {p.x + 5, p.y + 5}; break;
    case ArrowDirection::Right: head[0] = {p.x + 5, p.y}, head[1] = {p.x - 5, p.y - 5}, head[2] = {p.x - 5, p.y + 5}; break;
  }
  // The null pen leaves the head as brush fill, without a 3-pixel outline.
  SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, head, 3);
  SetROP2(dc, oldRop);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// No module, or no bitmap with that id, draws nothing. The bitmap is loaded on each call and freed
// even when no memory DC can be made.
void DrawPagePicture(HDC dc, HMODULE module, int id, int x, int y, int width, int height, DWORD rop) {
  if (!module) return;
  HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id));
  if (!bitmap) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  HDC memory = CreateCompatibleDC(dc);
  if (memory) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // COLORONCOLOR drops the rows and columns a shrink removes instead of blending them.
    const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, x, y, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, rop);
    SetStretchBltMode(dc, oldMode);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  DeleteObject(bitmap);
}

// The id is 340 for the first page and 360 for others, plus 10 when colourPictures is zero and 1
// for landscape. A first page in colour and landscape gives 341; a later page without colour in
// portrait gives 370. Any orientation but 2, an unset 0 too, counts as portrait.
int PagePictureId(const LayoutPreviewState& s, bool firstPage) {
  const int landscape = s.orientation == 2 ? 1 : 0;
  const int set = s.colourPictures ? 0 : 10;
  return (firstPage ? 340 : 360) + set + landscape;
}
