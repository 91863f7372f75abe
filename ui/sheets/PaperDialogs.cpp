/*
 * Runs two modal dialogs. The custom paper size dialog edits a FreeSizeRequest's width, length,
 * unit and feed direction in place. The custom N-up grid dialog writes columns, rows, pages per
 * sheet and order into the context's private DEVMODE. The size dialog keeps a per-window
 * FreeSizeState, created at WM_INITDIALOG and freed at WM_NCDESTROY; it holds the sizes in 0.1 mm
 * and converts them only to show or read the edits. Edits are read back only when they are marked
 * changed, at a unit switch and at OK. Both exported procedures pass their bodies to
 * ktrv::AtBoundary together with the value 0.
 */
#include "PaperDialogs.h"

#include "Boundary.h"

#include <algorithm>

#include "DialogState.h"
#include "PageRoutines.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "TextRoutines.h"
#include "platform/CommCtrl.h"
#include "platform/WinDialog.h"

namespace {

enum : int {
  kWidthEdit = 1911,
  kLengthEdit = 1913,
  kRangeFirst = 1920,  // maximum length, minimum length, maximum width, minimum width
  kMillimetres = 1931,
  kInches = 1932,
  kFeedFirst = 1941,
  kFeedSecond = 1942,
  kModelDefault = 1950,
};

// One table for both templates: 1940-1942 (the feed direction) are only on 1901.
const ControlText kFreeSizeTexts[] = {{1910, 2900}, {1912, 2901}, {1931, 2902}, {1932, 2903}, {1930, 2904},
                                      {1950, 2909}, {1941, 2910}, {1942, 2911}, {1940, 2912}, {1, 2210},
                                      {2, 2211},    {-1, 0}};

// The buffer is zeroed first, so a missing string gives empty text.
std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR text[256] = {};
  LoadResourceString(c->StringModule, id, text, 256);
  return text;
}

// The dialog's working state, kept with it (DialogState.h).
struct FreeSizeState {
  FreeSizeRequest* request = nullptr;
  CustomSizeLimits limits{};
  int width = 0, length = 0;  // 0.1 mm, as last shown
  // 0 shows millimetres with one decimal; 1 shows inches in hundredths.
  int unit = 0;
  // Index 0 is width and 1 is length. They are set by the user's EN_CHANGE and cleared whenever
  // the edits are refilled.
  bool changed[2] = {};
  // Set while a warning box is open, so unit clicks that arrive meanwhile are ignored.
  bool boxShowing = false;
  // Set while ShowSizes writes the edits, so those writes do not mark the values changed.
  bool filling = false;
};
FreeSizeState& S(HWND window) { return *DialogStateOf<FreeSizeState>(window); }

void Warn(HWND window, UINT id, int focus) {
  FreeSizeState& s = S(window);
  s.boxShowing = true;
  MessageBoxW(window, Text(s.request->context, id).c_str(), nullptr, MB_OK | MB_ICONWARNING);
  s.boxShowing = false;
  SetFocus(GetDlgItem(window, focus));
}

void ShowSizes(HWND window) {
  FreeSizeState& s = S(window);
  s.filling = true;
  SetDlgItemTextW(window, kWidthEdit, SizeText(s.width, s.unit).c_str());
  SetDlgItemTextW(window, kLengthEdit, SizeText(s.length, s.unit).c_str());
  s.filling = false;
  // After refilling, the edits match width and length, so nothing needs reading back.
  s.changed[0] = s.changed[1] = false;
}

void ShowRange(HWND window) {
  FreeSizeState& s = S(window);
  const CustomSizeLimits& l = s.limits;
  const int values[] = {l.maxLength, l.minLength, l.maxWidth, l.minWidth};
  for (int i = 0; i < 4; ++i) {
    // The range is shown in the current unit. Limits in 0.1 mm are converted to hundredths of an
    // inch for inches.
    const int v = s.unit ? TenthsMmToHundredthsInch(values[i]) : values[i];
    WCHAR text[16] = {};
    FormatFixedPoint(text, v, s.unit ? 2 : 1);
    SetDlgItemTextW(window, kRangeFirst + i, text);
  }
}

// Reads the changed edits in the unit shown; false after a refusal.
bool TakeChangedTexts(HWND window) {
  FreeSizeState& s = S(window);
  const CustomSizeLimits& l = s.limits;
  const int ids[] = {kWidthEdit, kLengthEdit};
  const int mins[] = {l.minWidth, l.minLength}, maxs[] = {l.maxWidth, l.maxLength};
  const UINT errors[] = {1905, 1906};
  int* values[] = {&s.width, &s.length};
  for (int i = 0; i < 2; ++i) {
    if (!s.changed[i]) continue;
    WCHAR text[8] = {};
    // Up to 6 characters are read.
    GetDlgItemTextW(window, ids[i], text, 7);
    const SizeReading r = ReadSizeText(text, s.unit, mins[i], maxs[i]);
    // The first out-of-range value warns and stops. Width is checked before length, so a refused
    // width leaves length unread.
    if (!r.inRange) {
      Warn(window, errors[i], ids[i]);
      return false;
    }
    *values[i] = r.tenthsMm;
  }
  return true;
}

void SwitchUnit(HWND window, int unit) {
  FreeSizeState& s = S(window);
  // A click during a warning, or on the unit already in force, does nothing.
  if (s.boxShowing || s.unit == unit) return;
  if (!TakeChangedTexts(window)) {
    // After a refusal the radio goes back to the unit still in force.
    CheckRadioButton(window, kMillimetres, kInches, s.unit ? kInches : kMillimetres);
    return;
  }
  // The texts were read in the old unit before this change; they are then shown again in the new
  // one.
  s.unit = unit;
  CheckRadioButton(window, kMillimetres, kInches, unit ? kInches : kMillimetres);
  ShowSizes(window);
  ShowRange(window);
}

void InitFreeSize(HWND window, FreeSizeRequest* request) {
  FreeSizeState& s = S(window);
  s.request = request;
  SheetContext* c = request->context;
  s.limits = GetCustomSizeLimits(&c->PrinterInfoCopy);
  s.width = request->width;
  s.length = request->length;
  s.unit = request->unit ? 1 : 0;
  SetWindowTextW(window, Text(c, 2202).c_str());
  if (c->DialogFont) SetDialogFont(window, c->DialogFont);
  LoadControlTexts(window, kFreeSizeTexts, c->StringModule);
  CheckRadioButton(window, kMillimetres, kInches, s.unit ? kInches : kMillimetres);
  SendDlgItemMessageW(window, kWidthEdit, EM_LIMITTEXT, 5, 0);
  SendDlgItemMessageW(window, kLengthEdit, EM_LIMITTEXT, 6, 0);
  ShowSizes(window);
  ShowRange(window);
  if (GetDlgItem(window, kFeedFirst))
    CheckRadioButton(window, kFeedFirst, kFeedSecond, request->feedDirection ? kFeedSecond : kFeedFirst);
  SetFocus(GetDlgItem(window, kWidthEdit));
}

void FreeSizeOk(HWND window) {
  FreeSizeState& s = S(window);
  if (!TakeChangedTexts(window)) return;
  const CustomSizeLimits& l = s.limits;
  const bool wide = s.request->context->PrinterInfoCopy.Capabilities & kCapWideUserDefinePaper;
  // The values are now taken, so a warning below does not read the edits again.
  s.changed[0] = s.changed[1] = false;
  if (s.width < l.minWidth || s.width > l.maxWidth) return Warn(window, 1905, kWidthEdit);
  if (s.length < l.minLength || s.length > l.maxLength) return Warn(window, 1906, kLengthEdit);
  // Without the wide capability the length may not be below the width. Example: 2970 wide by 2100
  // long is refused with 1904.
  if (!wide && s.length < s.width) return Warn(window, 1904, kWidthEdit);
  FreeSizeRequest* r = s.request;
  // Written back as 16-bit values.
  r->width = static_cast<int16_t>(s.width);
  r->length = static_cast<int16_t>(s.length);
  r->unit = static_cast<int16_t>(s.unit);
  if (GetDlgItem(window, kFeedFirst)) r->feedDirection = IsDlgButtonChecked(window, kFeedSecond) == BST_CHECKED;
  EndDialog(window, 1);
}

}  // namespace

SizeReading ReadSizeText(LPCWSTR text, int unit, int minimum, int maximum) {
  LONG value = 0;
  // A text that fails to parse, or a value above 0x7FFF, reads as 0 and then fails any positive
  // minimum.
  if (ParseFixedPoint(text, unit ? 2 : 1, &value) != 0 || value > 0x7FFF) value = 0;
  if (!unit) return {static_cast<int>(value), value >= minimum && value <= maximum};
  const int v = static_cast<int>(value);
  // In inches the bounds are compared in hundredths of an inch. The millimetre result is clamped
  // into the range, so an accepted reading is always within the 0.1 mm limits.
  const bool inRange = v >= TenthsMmToHundredthsInch(minimum) && v <= TenthsMmToHundredthsInch(maximum);
  const int mm = HundredthsInchToTenthsMm(v);
  return {inRange ? std::clamp(mm, minimum, maximum) : mm, inRange};
}

std::u16string SizeText(int tenthsMm, int unit) {
  WCHAR text[16] = {};
  FormatFixedPoint(text, unit ? TenthsMmToHundredthsInch(tenthsMm) : tenthsMm, unit ? 2 : 1);
  return text;
}

static INT_PTR DialogDm_FreeSizeBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* request = reinterpret_cast<FreeSizeRequest*>(lParam);
      // A missing request, context or state ends the dialog with 2 straight away.
      if (!request || !request->context || !CreateDialogState<FreeSizeState>(window)) {
        EndDialog(window, 2);
        return TRUE;
      }
      InitFreeSize(window, request);
      // FALSE keeps the focus that InitFreeSize put on the width edit.
      return FALSE;
    }
    case WM_COMMAND: {
      if (!DialogStateOf<FreeSizeState>(window) || !S(window).request) return FALSE;
      FreeSizeState& s = S(window);
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kWidthEdit:
        case kLengthEdit:
          // Sizes are numbers: any notification of either edit turns the
          // input method off for both.
          for (int edit : {kWidthEdit, kLengthEdit}) ImmAssociateContext(GetDlgItem(window, edit), nullptr);
          // The index comes from the id: 0 for width, 1 for length.
          if (code == EN_CHANGE && !s.filling) s.changed[id == kLengthEdit] = true;
          return TRUE;
        case kMillimetres: SwitchUnit(window, 0); return TRUE;
        case kInches: SwitchUnit(window, 1); return TRUE;
        case kFeedFirst:
        case kFeedSecond: return TRUE;
        case kModelDefault: {
          const PrinterInfo* info = &s.request->context->PrinterInfoCopy;
          POINT size{};
          // The entry at PaperOrder, when it is a valid list position that has a size, replaces
          // both values without any range check.
          if (info->PaperOrder >= 0 && info->PaperOrder < info->PaperCount &&
              GetPaperSize(info, info->PaperOrder, &size)) {
            s.width = size.x;
            s.length = size.y;
            ShowSizes(window);
          }
          return TRUE;
        }
        case IDOK: FreeSizeOk(window); return TRUE;
        case IDCANCEL:
          EndDialog(window, 2);
          return TRUE;
        default: return FALSE;
      }
    }
    // Frees the state after the last message. Earlier handlers check that the state exists first.
    case WM_NCDESTROY: FreeDialogState<FreeSizeState>(window); return FALSE;
    default: return FALSE;
  }
}

// ---- Custom N-up grid -------------------------------------------------------------

namespace {

enum : int { kColumnsEdit = 2778, kColumnsSpin = 2779, kRowsEdit = 2781, kRowsSpin = 2782, kPortraitOrder = 2785,
             kLandscapeOrder = 2787 };

// Gives the highest set bit (0..3) of a nibble, or 0 when none is set.
int HighestBit(uint32_t nibble) {
  for (int i = 3; i >= 0; --i)
    if (nibble & (1u << i)) return i;
  return 0;
}

int EditNumber(HWND window, int id) {
  WCHAR text[8] = {};
  GetDlgItemTextW(window, id, text, 8);
  DWORD v = 0;
  // Anything that is not digits, or is above 99, reads as 0.
  return ParseDigits(text, &v) > 0 && v <= 99 ? static_cast<int>(v) : 0;
}

void SetEditNumber(HWND window, int id, int v) {
  WCHAR text[16] = {};
  FormatDecimal(v, text);
  SetDlgItemTextW(window, id, text);
}

}  // namespace

static INT_PTR DialogDm_POSCustomBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the context, so handlers check it first.
  auto* c = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      c = reinterpret_cast<SheetContext*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      if (!c) return TRUE;
      if (c->DialogFont) SetDialogFont(window, c->DialogFont);
      const PrivateDevmode& p = *c->CurrentPrivate;
      SetEditNumber(window, kColumnsEdit, p.NupColumns);
      SetEditNumber(window, kRowsEdit, p.NupRows);
      SendDlgItemMessageW(window, kColumnsEdit, EM_LIMITTEXT, 2, 0);
      SendDlgItemMessageW(window, kRowsEdit, EM_LIMITTEXT, 2, 0);
      // The tray spin's range: a click up leaves the position at 0, a click
      // down at -1, which is how a thumb position tells the direction.
      for (int spin : {kColumnsSpin, kRowsSpin}) SendDlgItemMessageW(window, spin, UDM_SETRANGE, 0, MAKELPARAM(0, -1));
      for (int list : {kPortraitOrder, kLandscapeOrder}) {
        SendDlgItemMessageW(window, list, CB_RESETCONTENT, 0, 0);
        for (UINT i = 0; i < 4; ++i) {
          WCHAR text[128] = {};
          LoadResourceString(c->StringModule, 7400 + i, text, 128);
          SendDlgItemMessageW(window, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
      }
      // The low nibble sets the portrait list and bits 16..19 the landscape list, each at the
      // position of its highest set bit.
      SendDlgItemMessageW(window, kPortraitOrder, CB_SETCURSEL, static_cast<WPARAM>(HighestBit(p.NupOrder & 0xF)), 0);
      SendDlgItemMessageW(window, kLandscapeOrder, CB_SETCURSEL,
                          static_cast<WPARAM>(HighestBit((p.NupOrder >> 16) & 0xF)), 0);
      return TRUE;
    }
    case WM_VSCROLL: {
      if (!c) return FALSE;
      const HWND from = reinterpret_cast<HWND>(lParam);
      const int edit = from == GetDlgItem(window, kColumnsSpin) ? kColumnsEdit
                       : from == GetDlgItem(window, kRowsSpin)  ? kRowsEdit
                                                                : 0;
      if (!edit) return FALSE;
      const int code = LOWORD(wParam);
      if (code > SB_THUMBPOSITION) return TRUE;  // SB_ENDSCROLL and the like change nothing
      const bool up = code == SB_LINEUP || code == SB_PAGEUP || (code == SB_THUMBPOSITION && HIWORD(wParam) == 0);
      int v = EditNumber(window, edit);
      // Wraps within 1..32: up from 32 gives 1, and down from 1 or 0 gives 32. Example: 5 up gives
      // 6.
      v = up ? (v >= 32 ? 1 : v + 1) : (v <= 1 ? 32 : v - 1);
      SetEditNumber(window, edit, v);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!c) return FALSE;
      PrivateDevmode& p = *c->CurrentPrivate;
      const int id = LOWORD(wParam);
      if (id == IDOK) {
        int columns = EditNumber(window, kColumnsEdit), rows = EditNumber(window, kRowsEdit);
        // Counts outside 1..32, including unreadable ones, become 1.
        if (columns < 1 || columns > 32) columns = 1;
        if (rows < 1 || rows > 32) rows = 1;
        // The grid is made square on its larger side, as the printer lays it out.
        rows = std::max(rows, columns);
        const int portrait = static_cast<int>(SendDlgItemMessageW(window, kPortraitOrder, CB_GETCURSEL, 0, 0));
        const int landscape = static_cast<int>(SendDlgItemMessageW(window, kLandscapeOrder, CB_GETCURSEL, 0, 0));
        p.NupColumns = columns;
        p.NupRows = rows;
        // Example: 3 columns by 2 rows become 3 by 3, which is 9 pages per sheet.
        p.PagesPerSheet = columns * rows;
        // One bit for each orientation. Portrait position 2 with landscape 0 gives 0x4 | 0x10000 =
        // 0x10004; a result of -1 from CB_GETCURSEL clamps to bit 0.
        p.NupOrder = (1u << std::clamp(portrait, 0, 3)) | (0x10000u << std::clamp(landscape, 0, 3));
        EndDialog(window, 1);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(window, 2);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

INT_PTR DialogDm_FreeSize(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return DialogDm_FreeSizeBody(window, message, wParam, lParam); });
}

INT_PTR DialogDm_POSCustom(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return DialogDm_POSCustomBody(window, message, wParam, lParam); });
}
