/*
 * Runs the Finishing dialog of the printer's document sheet and its Poster Custom sub-dialog. Both
 * take the SheetContext from WM_INITDIALOG's lParam, keep it in DWLP_USER and edit the context's
 * current PrivateDevmode directly as controls change; most changes end by marking the saved-set
 * list as hand-changed, refreshing the layout preview and marking the page changed. The Finishing
 * dialog also keeps per-window edit-text state (FinishingDialogState) and snapshots of the private
 * settings taken at WM_INITDIALOG. OK validates the margin and overlap texts before closing, and
 * Cancel copies the snapshots back. The poster dialog keeps its Cancel values in file-level
 * globals instead.
 */
#include "FinishingDialog.h"

#include "Boundary.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "DialogState.h"
#include "HelpAndAbout.h"
#include "PageRoutines.h"
#include "PaperDialogs.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SetupPage.h"
#include "TextRoutines.h"
#include "WatermarkList.h"
#include "platform/CommCtrl.h"
#include "platform/CommDlg.h"
#include "platform/WinDialog.h"
#include "platform/WinGdi.h"
#include "platform/WinSpool.h"

namespace {

// Control ids this code names; other controls are addressed by their literal ids.
enum : int {
  kPages = 721,
  kBorder = 723,
  kPortraitOrder = 727,
  kLandscapeOrder = 728,
  kBinding = 730,
  kSignature = 742,
  kTwoUp = 744,
  kRightToLeft = 745,
  kBookletBinding = 746,
  kMargin = 750,
  kMarginSpin = 751,
  kMarginUnit = 752,
  kPosterTiles = 761,
  kPosterCustom = 762,
  kMarks = 763,
  kMarkColour = 764,
  kOverlap = 765,
  kOverlapWidth = 766,
  kOverlapSpin = 767,
  kOverlapUnit = 768,
  kBookletFlag1 = 2746,
  kBookletFlag10 = 2747,
  kRestoreAll = 21,
  kHelp = 50,
};

// Pairs of control id and string id for LoadControlTexts, ended by {-1, 0}; 729 and 746 share a
// string, and WM_INITDIALOG blanks one of them according to the mode.
const ControlText kFinishingTexts[] = {
    {710, 5316},  {120, 5300},  {2742, 5300}, {720, 5301},  {722, 2312},  {724, 5500},  {725, 5501},  {726, 5502},
    {2744, 5302}, {741, 5303},  {745, 5304},  {2747, 5305}, {2746, 5306}, {744, 5314},  {760, 10500}, {762, 10505},
    {763, 10506}, {764, 10507}, {765, 10508}, {250, 5308},  {729, 5309},  {746, 5309},  {251, 2515},  {240, 5310},
    {243, 5311},  {241, 5312},  {130, 4222},  {2748, 5313}, {140, 9601},  {142, 9602},  {143, 9603},  {21, 2208},
    {20, 2207},   {50, 2209},   {2, 2211},    {1, 2210},    {-1, 0}};

// Pairs of control id and help context for HandleContextHelp, ended by {0, 0}.
const ControlHelp kFinishingHelp[] = {
    {120, 5024},  {2742, 5024}, {121, 5024},  {710, 5080},  {720, 5080},  {721, 5080},  {722, 5080},  {723, 5080},
    {724, 5080},  {725, 5080},  {726, 5080},  {727, 5080},  {728, 5080},  {741, 5100},  {742, 5100},  {743, 5100},
    {744, 5100},  {745, 5100},  {746, 5100},  {2744, 5100}, {2745, 5100}, {760, 5120},  {761, 5120},  {762, 5120},
    {763, 5120},  {764, 5120},  {765, 5120},  {767, 5120},  {768, 5120},  {729, 5081},  {730, 5081},  {750, 5081},
    {751, 5081},  {752, 5081},  {250, 5169},  {251, 5169},  {252, 5169},  {253, 5169},  {240, 5167},  {241, 5167},
    {242, 5167},  {243, 5168},  {245, 5168},  {130, 5025},  {131, 5025},  {132, 5025},  {30, 5028},   {20, 5027},
    {50, 5047},   {140, 5026},  {141, 5026},  {142, 5026},  {143, 5026},  {1, 5011},    {2, 5012},    {0, 0}};

// The poster dialog's values as it found them.
uint32_t g_posterFlags = 0;
// Written at each poster dialog's WM_INITDIALOG and read back by its Cancel; being process-wide,
// they hold only the most recently opened poster dialog's values.
int32_t g_posterX = 0, g_posterY = 0;
// The colour chooser's sixteen custom colours, kept for the process.
COLORREF g_customColours[16] = {};

// The Finishing dialog's own state (DialogState.h): the margin (750) and
// overlap (766) texts as last taken (a text left or changed is stored only
// when it differs from it) and as the dialog last wrote them from the
// settings, and whether it is writing them. Its Cancel snapshots live in
// the sheet's context.
struct FinishingDialogState {
  // `taken` is what TakeEdit compares against to decide whether the text changed; `shown` is what
  // FinishingOk compares against to keep the stored value unparsed.
  struct EditTexts {
    std::u16string taken, shown;
  } texts[2];
  // Set only while ShowValue writes an edit, so the EN_CHANGE it raises is not taken as a typed
  // value.
  bool filling = false;
};

// Dereferences without a check: the procedure calls Spin and OnCommand, the paths that use it,
// only after DialogStateOf returns state.
FinishingDialogState& State(HWND w) { return *DialogStateOf<FinishingDialogState>(w); }
// Id 750 selects the margin slot; every other id, in practice 766, selects the overlap slot.
FinishingDialogState::EditTexts& Texts(HWND w, int id) { return State(w).texts[id == 750 ? 0 : 1]; }
std::u16string& TakenText(HWND w, int id) { return Texts(w, id).taken; }
std::u16string& ShownText(HWND w, int id) { return Texts(w, id).shown; }

// p670..p680, the bindings and margins the Cancel puts back.
static_assert(offsetof(PrivateDevmode, UDBandWidth_BookLet) + sizeof(int16_t) - offsetof(PrivateDevmode, BindingArea) ==
              sizeof(SheetContext::BindingSnapshot));

// Copies the leading block of the private settings and, separately, the range from BindingArea
// through UDBandWidth_BookLet, which the static_assert above fixes to the binding snapshot's exact
// size.
void TakeSnapshots(SheetContext* c) {
  std::memcpy(c->PrivateSnapshot, c->CurrentPrivate, sizeof c->PrivateSnapshot);
  std::memcpy(c->BindingSnapshot, &c->CurrentPrivate->BindingArea, sizeof c->BindingSnapshot);
}

// The inverse of TakeSnapshots, writing both saved ranges back into the current private settings.
void PutBackSnapshots(SheetContext* c) {
  std::memcpy(c->CurrentPrivate, c->PrivateSnapshot, sizeof c->PrivateSnapshot);
  std::memcpy(&c->CurrentPrivate->BindingArea, c->BindingSnapshot, sizeof c->BindingSnapshot);
}

// The buffer starts zeroed, so a string that loads nothing comes back empty; text longer than 255
// characters is cut.
std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR text[256] = {};
  LoadResourceString(c->StringModule, id, text, 256);
  return text;
}

LRESULT Item(HWND w, int id, UINT m, WPARAM wp = 0, LPARAM lp = 0) { return SendDlgItemMessageW(w, id, m, wp, lp); }

void Show(HWND w, int id, bool shown) { ShowWindow(GetDlgItem(w, id), shown ? SW_SHOW : SW_HIDE); }
void Enable(HWND w, int id, bool on) { EnableWindow(GetDlgItem(w, id), on); }

// Refills a combo box with `count` consecutive strings starting at id `first`, each tagged with
// its index as item data; for example Fill(kPages, 5200, 7, ...) adds strings 5200 to 5206 with
// data 0 to 6.
void Fill(HWND w, int id, UINT first, int count, int select) {
  Item(w, id, CB_RESETCONTENT);
  for (int i = 0; i < count; ++i) {
    WCHAR text[128] = {};
    LoadResourceString(reinterpret_cast<SheetContext*>(GetWindowLongPtrW(w, DWLP_USER))->StringModule,
                       first + static_cast<UINT>(i), text, 128);
    Item(w, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    Item(w, id, CB_SETITEMDATA, static_cast<WPARAM>(i), i);
  }
  Item(w, id, CB_SETCURSEL, static_cast<WPARAM>(select));
}

// Returns CB_ERR, that is -1, when the list has no selection.
int Selection(HWND w, int id) { return static_cast<int>(Item(w, id, CB_GETCURSEL)); }

// A MeasureSystem of 1 shows values in inches; any other value shows them in millimetres.
bool Inches(const SheetContext* c) { return c->MeasureSystem == 1; }

// Inches convert to hundredths with rounding: 300 (30 mm) gives (300000 + 1270) / 2540 = 118,
// shown as "1.18". Both texts are set to what was written, so neither TakeEdit nor FinishingOk
// sees it as changed.
void ShowValue(HWND w, int id, int tenthsMm, bool inches) {
  WCHAR text[16] = {};
  FormatFixedPoint(text, inches ? (tenthsMm * 1000 + 1270) / 2540 : tenthsMm, inches ? 2 : 1);
  State(w).filling = true;
  SetDlgItemTextW(w, id, text);
  State(w).filling = false;
  Texts(w, id) = {text, text};
}

// The common ending of a settings change: hand-changed mark, preview, then page-changed mark.
void Tail(HWND w, SheetContext* c) {
  SelectHandChangedEntry(w, c);
  FeedLayoutPreview(w, c);
  MarkPageChanged(w);
}

// NupOrder holds the portrait order code in its low four bits and the landscape code in bits 16 to
// 19; each list entry carries its code as item data, and DrawPageOrderItem draws that code.
void RefreshOrderLists(HWND w, const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  Item(w, kPortraitOrder, CB_RESETCONTENT);
  Item(w, kLandscapeOrder, CB_RESETCONTENT);
  auto add = [&](int list, UINT text, int value) {
    const LRESULT at = Item(w, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(c, text).c_str()));
    Item(w, list, CB_SETITEMDATA, static_cast<WPARAM>(at), value);
  };
  // With two pages per sheet the portrait list offers codes 1 and 4 and the landscape list only
  // code 2; any code with a low two bits set selects the first portrait entry.
  if (p.PagesPerSheet == 2) {
    add(kPortraitOrder, 5600, 1), add(kPortraitOrder, 5601, 4);
    add(kLandscapeOrder, 5700, 2);
    Item(w, kPortraitOrder, CB_SETCURSEL, (p.NupOrder & 0x3) ? 0 : 1);
    Item(w, kLandscapeOrder, CB_SETCURSEL, 0);
  } else {
    // Otherwise both lists offer codes 1, 2, 4 and 8, and the entry whose code matches is selected
    // (the first when none does); for example NupOrder 0x00040008 selects portrait entry 3 and
    // landscape entry 2.
    static const int kValues[] = {1, 2, 4, 8};
    int portrait = 0, landscape = 0;
    for (int i = 0; i < 4; ++i) {
      add(kPortraitOrder, 5600 + static_cast<UINT>(i), kValues[i]);
      add(kLandscapeOrder, 5700 + static_cast<UINT>(i), kValues[i]);
      if ((p.NupOrder & 0xF) == static_cast<uint32_t>(kValues[i])) portrait = i;
      if (((p.NupOrder >> 16) & 0xF) == static_cast<uint32_t>(kValues[i])) landscape = i;
    }
    Item(w, kPortraitOrder, CB_SETCURSEL, static_cast<WPARAM>(portrait));
    Item(w, kLandscapeOrder, CB_SETCURSEL, static_cast<WPARAM>(landscape));
  }
  const bool several = Item(w, kLandscapeOrder, CB_GETCOUNT) > 1;
  // All of 724 to 728 are shown and enabled first; 726 and the landscape list are then disabled
  // when that list has a single entry.
  for (int id = 724; id <= 728; ++id) Show(w, id, true), Enable(w, id, true);
  Enable(w, 726, several);
  Enable(w, kLandscapeOrder, several);
}

// Finishing mode 1 shows the booklet group, 2 the poster group, and any other value the normal
// n-up group; the margin controls are hidden only for posters.
void ShowLayoutGroups(HWND w, const SheetContext* c) {
  const int layout = c->CurrentPrivate->UDdwFinishingMode;
  const bool booklet = layout == 1, poster = layout == 2, normal = !booklet && !poster;
  Show(w, 120, !poster);
  Show(w, 2742, poster);
  for (int id : {2743, 720, 721, 722, 723, 729, 730, 724, 725, 726, 727, 728}) Show(w, id, normal);
  for (int id : {740, 741, 742, 743, 744, 745, 746, 2744, 2745, 2746, 2747}) Show(w, id, booklet);
  for (int id : {760, 761, 762, 763, 764, 765, 766, 767, 768}) Show(w, id, poster);
  for (int id : {250, 251, 252, 253, 750, 751, 752}) Show(w, id, !poster);
  // In normal mode the border and order controls depend on UDmultipage: the order lists are
  // rebuilt only when it is nonzero, and the loop below hides 724 to 728 when it is zero.
  if (normal) {
    const bool nup = c->CurrentPrivate->UDmultipage != 0;
    Enable(w, 722, nup);
    Enable(w, kBorder, nup);
    if (nup) RefreshOrderLists(w, c);
    for (int id = 724; id <= 728; ++id) Show(w, id, nup);
  }
}

void EnableMarginControls(HWND w, bool on) {
  for (int id : {kMargin, kMarginSpin, kMarginUnit}) Enable(w, id, on);
}

// An up-down control gets an upper limit of 0 and a lower of -1 (LOWORD carries the upper), so
// after a click its position is 0 for the up arrow and -1 for the down, which is how Spin tells
// them apart; any other control is treated as a scroll bar with range 0 to 1.
void SetSpinRange(HWND w, int id) {
  WCHAR cls[32] = {};
  GetClassNameW(GetDlgItem(w, id), cls, 32);
  if (std::u16string(cls) == u"msctls_updown32") Item(w, id, UDM_SETRANGE, 0, MAKELPARAM(0, -1));
  else SetScrollRange(GetDlgItem(w, id), SB_CTL, 0, 1, FALSE);
}

// Range error: "label min -- max" in the unit in use.
void ShowNumberRangeError(const SheetContext* c, HWND w, UINT label, int maximum) {
  const bool inches = Inches(c);
  WCHAR low[16] = {}, high[16] = {};
  FormatFixedPoint(low, 0, inches ? 2 : 1);
  FormatFixedPoint(high, inches ? maximum * 100 / 254 : maximum, inches ? 2 : 1);
  std::u16string format = Text(c, 3804), labelText = Text(c, label);
  // The comma makes both steps conditional: with no format string the fallback is used and the
  // label is dropped.
  if (format.empty()) format = u"Number Error\n %s%s -- %s", labelText.clear();
  // Filled textually: the format comes from a replaceable module.
  const std::u16string values[] = {labelText, low, high};
  std::u16string message;
  int next = 0;
  // Replaces up to three "%s" with label, low and high in that order; later "%s" and every other
  // '%' are copied as they stand.
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's' && next < 3) {
      message += values[next++];
      ++i;
    } else {
      message += format[i];
    }
  }
  // The caption is string 3801, loaded the same way as the message.
  MessageBoxW(w, message.c_str(), Text(c, 3801).c_str(), MB_OK | MB_ICONWARNING);
}

// A negative itemID, sent for an empty list, draws nothing, not even the focus rectangle. Entry 0
// is drawn as the text of string 1100 and entries 1 to 5 as a line in the five pen styles; the min
// keeps any later entry on the last style.
void DrawBorderItem(const DRAWITEMSTRUCT* d, const SheetContext* c) {
  if (static_cast<int>(d->itemID) < 0) return;
  const bool selected = d->itemState & ODS_SELECTED;
  FillRect(d->hDC, &d->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (d->itemID == 0) {
    SetBkMode(d->hDC, TRANSPARENT);
    SetTextColor(d->hDC, GetSysColor((d->itemState & ODS_DISABLED) ? COLOR_GRAYTEXT
                                     : selected                     ? COLOR_HIGHLIGHTTEXT
                                                                    : COLOR_WINDOWTEXT));
    const std::u16string text = Text(c, 1100);
    TextOutW(d->hDC, d->rcItem.left + 4, d->rcItem.top + 2, text.c_str(), static_cast<int>(text.size()));
  } else {
    static const int kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
    HPEN pen = CreatePen(kStyles[std::min<UINT>(d->itemID, 5) - 1], 1,
                         GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(d->hDC, pen);
    const int y = (d->rcItem.top + d->rcItem.bottom) / 2;
    MoveToEx(d->hDC, d->rcItem.left + 4, y, nullptr);
    LineTo(d->hDC, d->rcItem.right - 4, y);
    SelectObject(d->hDC, old);
    DeleteObject(pen);
  }
  if (d->itemState & ODS_FOCUS) DrawFocusRect(d->hDC, &d->rcItem);
}

// Draws the reading path for an order code with an arrowhead at its end. With two pages per sheet
// the landscape list shows a vertical top-to-bottom line and portrait codes 4 and 8 run right to
// left. With four, codes 4 and 8 start at the right edge; codes 1 and 4 run along rows, while 2
// and 8 run down columns, so code 2 goes (left, top), (left, bottom), (right, top), (right,
// bottom).
void DrawPageOrderItem(const DRAWITEMSTRUCT* d, const SheetContext* c, bool landscapeList) {
  if (static_cast<int>(d->itemID) < 0) return;
  const bool selected = d->itemState & ODS_SELECTED;
  FillRect(d->hDC, &d->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const int code = static_cast<int>(d->itemData);
  const RECT& r = d->rcItem;
  const int left = r.left + 8, right = r.right - 8;
  const int h = r.bottom - r.top, top = r.top + h / 4, bottom = r.bottom - h / 4, mid = (top + bottom) / 2;
  POINT path[5];
  int n = 0;
  if (c->CurrentPrivate->PagesPerSheet == 2) {
    if (landscapeList) path[0] = {(left + right) / 2, top}, path[1] = {(left + right) / 2, bottom};
    else if (code == 4 || code == 8) path[0] = {right, mid}, path[1] = {left, mid};
    else path[0] = {left, mid}, path[1] = {right, mid};
    n = 2;
  } else {
    const bool mirrored = code == 4 || code == 8;
    const int a = mirrored ? right : left, b = mirrored ? left : right;
    if (code == 1 || code == 4) path[0] = {a, top}, path[1] = {b, top}, path[2] = {a, bottom}, path[3] = {b, bottom};
    else path[0] = {a, top}, path[1] = {a, bottom}, path[2] = {b, top}, path[3] = {b, bottom};
    n = 4;
  }
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  HGDIOBJ old = SelectObject(d->hDC, pen);
  Polyline(d->hDC, path, n);
  // The arrowhead at the end.
  const POINT end = path[n - 1], from = path[n - 2];
  // The head's points step 3 back along the last segment and 3 to either side of it; for a
  // rightward end, dx is -3 and dy is 0, giving (x-3, y+3), (x, y), (x-3, y-3).
  const int dx = end.x > from.x ? -3 : end.x < from.x ? 3 : 0, dy = end.y > from.y ? -3 : end.y < from.y ? 3 : 0;
  const POINT head[3] = {{end.x + dx + (dy ? 3 : 0), end.y + dy + (dx ? 3 : 0)}, end,
                         {end.x + dx - (dy ? 3 : 0), end.y + dy - (dx ? 3 : 0)}};
  Polyline(d->hDC, head, 3);
  SelectObject(d->hDC, old);
  DeleteObject(pen);
  if (d->itemState & ODS_FOCUS) DrawFocusRect(d->hDC, &d->rcItem);
}

// A margin or overlap edit typed, spun or left: the value kept in 0.1 mm,
// only when the text changed since it was last taken (focus alone marks
// nothing).
void TakeEdit(HWND w, SheetContext* c, int id) {
  PrivateDevmode& p = *c->CurrentPrivate;
  WCHAR text[16] = {};
  GetDlgItemTextW(w, id, text, 16);
  // The text is recorded as taken before it is parsed, so an unparseable text is skipped once and
  // not re-examined until it changes again.
  if (TakenText(w, id) == text) return;
  TakenText(w, id) = text;
  int value = 0;
  if (!ParseMarginText(text, Inches(c), InchConversion::kRounded, &value)) return;
  // Limits in 0.1 mm: 300 (30 mm) for the binding margin, 200 (20 mm) for the poster overlap.
  const int maximum = id == kMargin ? 300 : 200;
  // Compared after the cap: a value typed beyond it stores what is stored
  // already, and the saved-set list would then say "changed" of settings
  // that are not.
  value = std::clamp(value, 0, maximum);
  // The margin updates BindingWidth and the band width of the current mode, booklet or n-up, which
  // RefreshFinishingDialog reads back into BindingWidth.
  if (id == kMargin) {
    if (value != p.BindingWidth) SelectHandChangedEntry(w, c);
    p.BindingWidth = static_cast<int16_t>(value);
    (p.UDdwFinishingMode == 1 ? p.UDBandWidth_BookLet : p.UDBandWidth_Nup) = static_cast<int16_t>(value);
  } else {
    if (value != p.UDOverlapWidth) SelectHandChangedEntry(w, c);
    p.UDOverlapWidth = value;
  }
  MarkPageChanged(w);
  FeedLayoutPreview(w, c);
}

// Steps the paired edit by one unit of its display (0.1 mm or 0.01 inch) and wraps around the
// ends: in millimetres, up from "30.0" gives "0.0" and down from "0.0" gives "30.0". Unparseable
// text counts as 0, and codes other than the five handled, such as SB_ENDSCROLL, change nothing.
void Spin(HWND w, SheetContext* c, HWND from, int code, int position) {
  const int edit = from == GetDlgItem(w, kMarginSpin) ? kMargin : from == GetDlgItem(w, kOverlapSpin) ? kOverlapWidth : 0;
  if (!edit) return;
  const bool inches = Inches(c);
  const int maximumMm = edit == kMargin ? 300 : 200;
  const int maximum = inches ? TenthsMmToHundredthsInch(maximumMm) : maximumMm;
  WCHAR text[16] = {};
  GetDlgItemTextW(w, edit, text, 16);
  LONG v = 0;
  if (ParseFixedPoint(text, inches ? 2 : 1, &v) != 0) v = 0;
  if (code != SB_LINEUP && code != SB_PAGEUP && code != SB_LINEDOWN && code != SB_PAGEDOWN && code != SB_THUMBPOSITION)
    return;
  // The controls only report clicks: an up-down's position 0 is its up arrow.
  const bool up = code == SB_LINEUP || code == SB_PAGEUP || (code == SB_THUMBPOSITION && position == 0);
  if (up) v = v >= maximum ? 0 : v + 1;
  else v = v <= 0 ? maximum : v - 1;
  WCHAR out[16] = {};
  FormatFixedPoint(out, v, inches ? 2 : 1);
  SetDlgItemTextW(w, edit, out);  // its EN_CHANGE stores the value
  TakeEdit(w, c, edit);           // (a no-op then; an edit that reports no change still stores it)
}

// An unchanged text keeps the stored value; a changed one must parse with truncation to a value
// within 0 to the limit, and is rejected rather than clamped. For example, a stored 300 shows
// "1.18" in inches, which read back would give 118 * 254 / 100 = 299. Nothing is stored unless
// both values pass; the margin is reported first when both fail.
void FinishingOk(HWND w, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // A text as shown keeps the value it shows: in inches it is rounded to
  // 0.01 inch, and reading it back would move the value without a change.
  auto take = [&](int id, int shown, int maximum, int* value) {
    WCHAR text[16] = {};
    GetDlgItemTextW(w, id, text, 16);
    if (ShownText(w, id) == text) {
      *value = shown;
      return true;
    }
    return ParseMarginText(text, Inches(c), InchConversion::kTruncated, value) && *value >= 0 && *value <= maximum;
  };
  int margin = 0, overlap = 0;
  const bool marginOk =
      take(kMargin, p.UDdwFinishingMode == 1 ? p.UDBandWidth_BookLet : p.UDBandWidth_Nup, 300, &margin);
  // The overlap is checked in every mode; a hidden edit still holding the text ShowValue wrote
  // passes as unchanged.
  const bool overlapOk = take(kOverlapWidth, p.UDOverlapWidth, 200, &overlap);
  if (marginOk && overlapOk) {
    (p.UDdwFinishingMode == 1 ? p.UDBandWidth_BookLet : p.UDBandWidth_Nup) = static_cast<int16_t>(margin);
    p.UDOverlapWidth = overlap;
    EndDialog(w, IDOK);
    return;
  }
  if (!marginOk) {
    ShowNumberRangeError(c, w, 4302, 300);
    SetFocus(GetDlgItem(w, kMargin));
  } else {
    ShowNumberRangeError(c, w, 4316, 200);
    SetFocus(GetDlgItem(w, kOverlapWidth));
  }
}

// List commands act only on CBN_SELCHANGE; buttons toggle their flag on each command received.
void OnCommand(HWND w, SheetContext* c, int id, int code) {
  PrivateDevmode& p = *c->CurrentPrivate;
  const bool selected = code == CBN_SELCHANGE;
  switch (id) {
    case IDOK: FinishingOk(w, c); return;
    case IDCANCEL:
      // The first 200 private bytes and the bindings: what Restore All
      // Defaults, a saved set or its deletion changed elsewhere stays.
      PutBackSnapshots(c);
      EndDialog(w, IDCANCEL);
      return;
    // Rebuilds every control from the restored settings before marking the page changed.
    case kRestoreAll:
      RestoreAllDefaults(c);
      RefreshFinishingDialog(w, c);
      MarkPageChanged(w);
      return;
    case kHelp:
      // The help context follows the mode: booklet, poster, or normal.
      ShowHelpContext(w, c,
                      p.UDdwFinishingMode == 1 ? 5100 : p.UDdwFinishingMode == 2 ? 5120 : 5080);
      return;
    case kPages: {
      if (!selected) return;
      const int entry = Selection(w, kPages);
      // The list index itself is stored; the grid then sets pages per sheet, columns and rows, and
      // the order lists and binding list are rebuilt because both depend on them.
      p.UDmultipage = entry;
      // The shape by the paper's own size: for a user paper the custom
      // width and length (p216, p218) are not its size.
      NupGridFor(entry, IsLandscapeShapedPaper(c->CurrentDevmode), &p.PagesPerSheet, &p.NupColumns, &p.NupRows);
      ShowLayoutGroups(w, c);
      FillFinishingBindingList(w, c);
      Tail(w, c);
      return;
    }
    case kBorder:
      if (!selected) return;
      // Stores the list index; unlike most changes it does not refresh the preview.
      p.UDdwPageBorder = Selection(w, kBorder);
      SelectHandChangedEntry(w, c);
      MarkPageChanged(w);
      return;
    case kPortraitOrder:
    case kLandscapeOrder: {
      if (!selected) return;
      const int at = Selection(w, id);
      const uint32_t value = static_cast<uint32_t>(Item(w, id, CB_GETITEMDATA, static_cast<WPARAM>(at)));
      // Only the list's own four-bit field changes: a landscape code 4 on NupOrder 0x00010001
      // gives 0x00040001.
      if (id == kPortraitOrder) p.NupOrder = (p.NupOrder & ~0xFu) | (value & 0xF);
      else p.NupOrder = (p.NupOrder & ~0xF0000u) | ((value & 0xF) << 16);
      Tail(w, c);
      return;
    }
    case kBinding: {
      if (!selected) return;
      // The entry's item data, not its position: the list leaves edges out.
      const int g = static_cast<int>(Item(w, kBinding, CB_GETITEMDATA, static_cast<WPARAM>(Selection(w, kBinding))));
      // Bit 0x10 turns binding on and the low four bits keep the edge: entry 0 clears the bit and
      // keeps the edge, entry 5 sets it, and entries 1 to 4 set the bit with that edge, so entry 3
      // gives 0x13.
      if (g == 0) p.UDBandArea_Nup = static_cast<int16_t>(p.UDBandArea_Nup & ~0x10);
      else if (g == 5) p.UDBandArea_Nup = static_cast<int16_t>(p.UDBandArea_Nup | 0x10);
      else if (g >= 1 && g <= 4) p.UDBandArea_Nup = static_cast<int16_t>(g | 0x10);
      EnableMarginControls(w, (p.UDBandArea_Nup & 0x10) != 0);
      p.BindingArea = static_cast<uint16_t>(p.UDBandArea_Nup);
      Tail(w, c);
      return;
    }
    case kSignature: {
      if (!selected) return;
      const int at = Selection(w, kSignature);
      // The first signature entry is stored as -1 and the others as their index; the refills map
      // any negative value back to entry 0.
      p.UDdwSignature = at == 0 ? -1 : at;
      Tail(w, c);
      return;
    }
    case kTwoUp: {
      // The two-up flag selects which string range the signature list shows; the box is set from
      // the flag afterwards so control and setting agree.
      p.BookletFlags ^= kBookletTwoUp;
      Fill(w, kSignature, (p.BookletFlags & kBookletTwoUp) ? 4905 : 4900, 5, p.UDdwSignature < 0 ? 0 : p.UDdwSignature);
      CheckDlgButton(w, kTwoUp, (p.BookletFlags & kBookletTwoUp) ? BST_CHECKED : BST_UNCHECKED);
      Tail(w, c);
      return;
    }
    case kRightToLeft:
      p.BookletFlags ^= kBookletRightToLeft;
      Tail(w, c);
      return;
    case kBookletBinding: {
      const bool on = IsDlgButtonChecked(w, kBookletBinding) == BST_CHECKED;
      // 16 is bit 0x10 with no edge, which FillFinishingBindingList maps to its entry 5 for
      // booklets.
      p.UDBandArea_BookLet = on ? 16 : 0;
      EnableMarginControls(w, on);
      p.BindingArea = static_cast<uint16_t>(p.UDBandArea_BookLet);
      Tail(w, c);
      return;
    }
    case kMargin:
    case kOverlapWidth:
      // On focus the edit is detached from any input-method context and its text is recorded as
      // taken, so focus alone marks nothing; changes during ShowValue's writes are ignored.
      if (code == EN_SETFOCUS) {
        ImmAssociateContext(GetDlgItem(w, id), nullptr);
        WCHAR text[16] = {};
        GetDlgItemTextW(w, id, text, 16);
        TakenText(w, id) = text;
      }
      if ((code == EN_CHANGE || code == EN_KILLFOCUS) && !State(w).filling) TakeEdit(w, c, id);
      return;
    case kSettingSetList:
    case kSettingSetSave:
    case kSettingSetDelete: {
      bool refresh = false;
      // The handler sets `refresh` when the settings it applied need the controls rebuilt.
      HandleSettingSetCommand(w, c, id, code, &refresh);
      if (refresh) RefreshFinishingDialog(w, c);
      return;
    }
    case kPosterTiles: {
      if (!selected) return;
      const int entry = Selection(w, kPosterTiles);
      p.UDEnlarge = entry;
      p.PosterTiles = PosterTilesFor(entry);
      // Only the fourth tile entry enables the custom button.
      Enable(w, kPosterCustom, entry == 3);
      FeedLayoutPreview(w, c);
      SelectHandChangedEntry(w, c);
      MarkPageChanged(w);
      return;
    }
    case kPosterCustom:
      // The poster dialog restores its own values on Cancel, so only OK needs the preview and
      // marks.
      if (ResourceDialogBoxParam(c->DialogModule, kPosterCustomTemplate, w, PosterCustomDlgProc,
                                 reinterpret_cast<LPARAM>(c)) == IDOK) {
        FeedLayoutPreview(w, c);
        SelectHandChangedEntry(w, c);
        MarkPageChanged(w);
      }
      return;
    case kMarks:
    case kOverlap: {
      // Each button flips its own flag, then the controls that depend on either flag are
      // re-enabled to match.
      p.PosterFlags ^= id == kMarks ? kPosterRegistrationMarks : kPosterOverlap;
      Enable(w, kMarkColour, (p.PosterFlags & kPosterRegistrationMarks) != 0);
      for (int e : {kOverlapWidth, kOverlapSpin, kOverlapUnit}) Enable(w, e, (p.PosterFlags & kPosterOverlap) != 0);
      FeedLayoutPreview(w, c);
      SelectHandChangedEntry(w, c);
      MarkPageChanged(w);
      return;
    }
    case kMarkColour: {
      // The chooser starts at the stored colour, and its custom colours persist across every
      // opening in the process.
      CHOOSECOLORW choose{};
      choose.lStructSize = sizeof choose;
      choose.hwndOwner = w;
      choose.rgbResult = p.UDdwRegistColor;
      choose.lpCustColors = g_customColours;
      choose.Flags = CC_RGBINIT | CC_FULLOPEN;
      if (ChooseColorW(&choose)) {
        p.UDdwRegistColor = choose.rgbResult;
        SelectHandChangedEntry(w, c);
        MarkPageChanged(w);
      }
      return;
    }
    case kBookletFlag1:
    case kBookletFlag10:
      // These two buttons map to bits 0x1 and 0x10 of BookletFlags.
      p.BookletFlags ^= id == kBookletFlag1 ? 0x1u : 0x10u;
      SelectHandChangedEntry(w, c);
      MarkPageChanged(w);
      return;
    default: return;
  }
}

}  // namespace

// Parses in display units (one decimal for mm, two for inches) and rejects null, empty,
// unparseable text or values above 0x7FFF. Inches become 0.1 mm either through
// HundredthsInchToTenthsMm or by truncating c * 254 / 100, so "1.18" truncated gives 299.
bool ParseMarginText(LPCWSTR text, bool inches, InchConversion conversion, int* tenthsMm) {
  LONG v = 0;
  if (!text || text[0] == 0 || ParseFixedPoint(text, inches ? 2 : 1, &v) != 0 || v > 0x7FFF) return false;
  const int c = static_cast<int>(v);
  if (!inches) *tenthsMm = c;
  else *tenthsMm = conversion == InchConversion::kRounded ? HundredthsInchToTenthsMm(c) : c * 254 / 100;
  return true;
}

int FillFinishingBindingList(HWND w, const SheetContext* c) {
  // Four rows of six label offsets: row r (0, 6, 12 or 18) is chosen by whether the page grid is
  // turned against the orientation, and entry i is labelled with string 5100 + kLabels[r + i]
  // while its item data stays i. For example, portrait with equal rows and columns and
  // PortraitTurned clear uses row 0, so labels match i.
  static const int kLabels[24] = {0, 1, 2, 3, 4, 5, 0, 2, 3, 4, 1, 5, 0, 4, 1, 2, 3, 5, 0, 3, 4, 1, 2, 5};
  const PrivateDevmode& p = *c->CurrentPrivate;
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const bool portrait = dm.dmOrientation != DMORIENT_LANDSCAPE;
  const bool turned = portrait ? p.NupRows != p.NupColumns : p.NupRows == p.NupColumns;
  const int r = turned ? (p.LandscapeDirection == 1 ? 6 : 12) : (p.PortraitTurned ? 18 : 0);
  const bool booklet = p.UDdwFinishingMode == 1;
  const int paper = dm.dmPaperSize;
  const bool wideOwnPaper = (paper == 256 || paper >= 276) && p.CustomPaperLength < p.CustomPaperWidth;
  Item(w, kBinding, CB_RESETCONTENT);
  int select = 0;
  const int area = booklet ? p.UDBandArea_BookLet : p.UDBandArea_Nup;
  // The current entry: 5 for a bound booklet, the edge nibble for bound n-up, else 0.
  const int current = booklet && (area & 0x10) ? 5 : (area & 0x10) ? (area & 0xF) : 0;
  for (int i = 0; i <= 5; ++i) {
    // Duplex values 3 and 2 each drop one pair of edges; a user-sized paper wider than long swaps
    // which pair is dropped.
    if (dm.dmDuplex == 3 && (wideOwnPaper ? (i == 2 || i == 4) : (i == 1 || i == 3))) continue;
    if (dm.dmDuplex == 2 && (wideOwnPaper ? (i == 1 || i == 3) : (i == 2 || i == 4))) continue;
    // Booklets offer only entries 0 and 5, normal layouts never offer 5, and the finishing flag
    // bits remove further edges. No filter removes entry 0, so position 0 always means no binding.
    if (booklet ? (i >= 1 && i <= 4) : i == 5) continue;
    if ((p.FinishingFlags & 0x1110000) && (i >= 2 && i <= 4)) continue;
    if ((p.FinishingFlags & 0x2220000) && !(p.FinishingFlags & 0x1110000) && (i == 1 || i == 3 || i == 4)) continue;
    const LRESULT at = Item(w, kBinding, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(Text(c, 5100 + static_cast<UINT>(kLabels[r + i])).c_str()));
    Item(w, kBinding, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    if (i == current) select = static_cast<int>(at);
  }
  Item(w, kBinding, CB_SETCURSEL, static_cast<WPARAM>(select));
  // Returns the list position, which is 0 when the current entry was filtered out.
  return select;
}

void RefreshFinishingDialog(HWND w, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  FillSettingSetList(w, c);
  TakeSettingSetName(w, c);
  // The level 2 buffer is freed here; while a printer's attributes carry either bit, booklet mode
  // is turned back to normal.
  LPBYTE level2 = GetPrinterLevel(c->PrinterHandle, 2);
  if (level2) {
    if ((reinterpret_cast<PRINTER_INFO_2W*>(level2)->Attributes & (0x2 | 0x1000)) && p.UDdwFinishingMode == 1)
      p.UDdwFinishingMode = 0;
    GlobalFree(level2);
  }
  SetWindowTextW(w, Text(c, p.UDdwFinishingMode == 1 ? 4601 : p.UDdwFinishingMode == 2 ? 4602 : 4600).c_str());
  ShowLayoutGroups(w, c);
  const bool booklet = p.UDdwFinishingMode == 1;
  // BindingArea and BindingWidth are reloaded from the current mode's fields before the controls
  // are filled from them.
  p.BindingArea = static_cast<uint16_t>(booklet ? p.UDBandArea_BookLet : p.UDBandArea_Nup);
  const int binding = FillFinishingBindingList(w, c);
  CheckDlgButton(w, kBookletBinding, binding != 0 ? BST_CHECKED : BST_UNCHECKED);
  p.BindingWidth = booklet ? p.UDBandWidth_BookLet : p.UDBandWidth_Nup;
  ShowValue(w, kMargin, p.BindingWidth, Inches(c));
  SetDlgItemTextW(w, kMarginUnit, Inches(c) ? u"inch" : u"mm");
  Item(w, kMargin, EM_LIMITTEXT, 10);
  EnableMarginControls(w, binding != 0);
  // Both spins get the click-reporting range Spin relies on.
  SetSpinRange(w, kMarginSpin);
  SetSpinRange(w, kOverlapSpin);
  Fill(w, kPages, 5200, 7, p.UDmultipage);
  Fill(w, kBorder, 1100, 6, p.UDdwPageBorder);
  // The layout groups are applied again after the page and border lists have been refilled.
  ShowLayoutGroups(w, c);
  Fill(w, kSignature, (p.BookletFlags & kBookletTwoUp) ? 4905 : 4900, 5, p.UDdwSignature < 0 ? 0 : p.UDdwSignature);
  CheckDlgButton(w, kRightToLeft, (p.BookletFlags & kBookletRightToLeft) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(w, kBookletFlag1, (p.BookletFlags & 0x1) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(w, kBookletFlag10, (p.BookletFlags & 0x10) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(w, kTwoUp, (p.BookletFlags & kBookletTwoUp) ? BST_CHECKED : BST_UNCHECKED);
  Fill(w, kPosterTiles, 10501, 4, std::clamp(p.UDEnlarge, 0, 3));
  Enable(w, kPosterCustom, p.UDEnlarge == 3);
  CheckDlgButton(w, kMarks, (p.PosterFlags & kPosterRegistrationMarks) ? BST_CHECKED : BST_UNCHECKED);
  Enable(w, kMarkColour, (p.PosterFlags & kPosterRegistrationMarks) != 0);
  CheckDlgButton(w, kOverlap, (p.PosterFlags & kPosterOverlap) ? BST_CHECKED : BST_UNCHECKED);
  for (int e : {kOverlapWidth, kOverlapSpin, kOverlapUnit}) Enable(w, e, (p.PosterFlags & kPosterOverlap) != 0);
  ShowValue(w, kOverlapWidth, p.UDOverlapWidth, Inches(c));
  SetDlgItemTextW(w, kOverlapUnit, Inches(c) ? u"inch" : u"mm");
  FeedLayoutPreview(w, c);
  UpdatePaperSummary(w, c);
  UpdateSettingsSummary(w, c, kSummaryAll);
}

// The context is null until WM_INITDIALOG stores it; with a null context the dialog creates no
// state, and the later handlers skip their work.
static INT_PTR FinishingDlgProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(w, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      c = reinterpret_cast<SheetContext*>(lParam);
      SetWindowLongPtrW(w, DWLP_USER, lParam);
      if (!c) return TRUE;
      if (c->DialogFont) SetDialogFont(w, c->DialogFont);
      LoadControlTexts(w, kFinishingTexts, c->StringModule);
      // Blanks 729 in booklet mode and 746 otherwise.
      SetDlgItemTextW(w, c->CurrentPrivate->UDdwFinishingMode == 1 ? 729 : 746, u"");
      if (!CreateDialogState<FinishingDialogState>(w)) {
        // Snapshots are not yet taken, and no settings have changed, so there is nothing to put
        // back.
        EndDialog(w, IDCANCEL);  // nothing changed yet
        return FALSE;
      }
      // Taken before the refresh: Cancel gives back a booklet that the
      // refresh turned off for a direct printer as the dialog found it.
      TakeSnapshots(c);
      RefreshFinishingDialog(w, c);
      return FALSE;
    }
    case WM_NCDESTROY: FreeDialogState<FinishingDialogState>(w); return FALSE;
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!c || !d) return FALSE;
      // Only the border and order lists are owner-drawn; any other control falls through to FALSE.
      if (d->CtlID == static_cast<UINT>(kBorder)) DrawBorderItem(d, c);
      else if (d->CtlID == static_cast<UINT>(kPortraitOrder) || d->CtlID == static_cast<UINT>(kLandscapeOrder))
        DrawPageOrderItem(d, c, d->CtlID == static_cast<UINT>(kLandscapeOrder));
      else return FALSE;
      return TRUE;
    }
    case WM_VSCROLL:
      if (c && DialogStateOf<FinishingDialogState>(w))
        Spin(w, c, reinterpret_cast<HWND>(lParam), LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
      return TRUE;
    case WM_COMMAND:
      if (c && DialogStateOf<FinishingDialogState>(w)) OnCommand(w, c, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      if (c) HandleContextHelp(message, wParam, lParam, kFinishingHelp, c);
      return TRUE;
    default: return FALSE;
  }
}

// ---- Poster custom -------------------------------------------------------------------

namespace {

const ControlText kPosterTexts[] = {{810, 10601}, {811, 10607}, {812, 10602}, {813, 10603}, {820, 10604},
                                    {821, 10605}, {823, 10606}, {50, 2209},   {2, 2211},    {1, 2210},
                                    {-1, 0}};
const ControlHelp kPosterHelp[] = {{810, 5341}, {811, 5341}, {812, 5341}, {813, 5341}, {820, 5342},
                                   {821, 5342}, {822, 5342}, {823, 5342}, {824, 5342}, {30, 5028},
                                   {50, 5047},  {1, 5011},   {2, 5012},   {0, 0}};

// Automatic direction disables both direction radios; the custom column and row lists show four
// entries each, selected from UDCstmX and UDCstmY clamped to 1 to 4.
void RefreshPosterDialog(HWND w, SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  const bool automatic = p.PosterFlags & kPosterAutoDirection;
  CheckDlgButton(w, 811, automatic ? BST_CHECKED : BST_UNCHECKED);
  Enable(w, 812, !automatic);
  Enable(w, 813, !automatic);
  CheckRadioButton(w, 812, 813, (p.PosterFlags & kPosterPortraitDirection) ? 812 : 813);
  Fill(w, 822, 10700, 4, std::clamp(p.UDCstmX, 1, 4) - 1);
  Fill(w, 824, 10700, 4, std::clamp(p.UDCstmY, 1, 4) - 1);
  FeedLayoutPreview(w, c);
}

}  // namespace

// Edits the same private settings as the Finishing dialog: every handled command changes them at
// once and refreshes; Cancel restores the flags and custom sizes saved at WM_INITDIALOG. Unhandled
// command ids return FALSE.
static INT_PTR PosterCustomDlgProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(w, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      c = reinterpret_cast<SheetContext*>(lParam);
      SetWindowLongPtrW(w, DWLP_USER, lParam);
      if (!c) return TRUE;
      SetWindowTextW(w, Text(c, 10600).c_str());
      if (c->DialogFont) SetDialogFont(w, c->DialogFont);
      LoadControlTexts(w, kPosterTexts, c->StringModule);
      const PrivateDevmode& p = *c->CurrentPrivate;
      g_posterFlags = p.PosterFlags, g_posterX = p.UDCstmX, g_posterY = p.UDCstmY;
      RefreshPosterDialog(w, c);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!c) return FALSE;
      PrivateDevmode& p = *c->CurrentPrivate;
      const int id = LOWORD(wParam);
      const bool selected = HIWORD(wParam) == CBN_SELCHANGE;
      switch (id) {
        case IDOK: EndDialog(w, IDOK); return TRUE;
        case IDCANCEL:
          p.PosterFlags = g_posterFlags, p.UDCstmX = g_posterX, p.UDCstmY = g_posterY;
          EndDialog(w, IDCANCEL);
          return TRUE;
        case kHelp: ShowHelpContext(w, c, 5340); return TRUE;
        case 811: p.PosterFlags ^= kPosterAutoDirection; break;
        case 812: p.PosterFlags |= kPosterPortraitDirection; break;
        case 813: p.PosterFlags &= ~kPosterPortraitDirection; break;
        case 822:
          if (!selected) return TRUE;
          // The selection index plus one is stored, so the four entries map to sizes 1 to 4.
          p.UDCstmX = Selection(w, 822) + 1;
          break;
        case 824:
          if (!selected) return TRUE;
          p.UDCstmY = Selection(w, 824) + 1;
          break;
        default: return FALSE;
      }
      RefreshPosterDialog(w, c);
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      if (c) HandleContextHelp(message, wParam, lParam, kPosterHelp, c);
      return TRUE;
    default: return FALSE;
  }
}

// The body runs inside ktrv::AtBoundary, with 0, the value for an unhandled message, given as its
// fallback result.
INT_PTR FinishingDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return FinishingDlgProcBody(window, message, wParam, lParam); });
}

// The same wrapping as FinishingDlgProc, around the poster dialog's body.
INT_PTR PosterCustomDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return PosterCustomDlgProcBody(window, message, wParam, lParam); });
}
