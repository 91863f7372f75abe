// The Job Options page (template 200). This form edits the copies (with
// the numeric filter and the spin arrows, stored when the page is left),
// the orientation and the job type with its secure-print settings, and
// opens the font substitution dialog; the page's other settings and dialogs
// come with its full build.
//
// A proof or secure job always has a PIN: choosing one without a PIN opens
// the secure-print dialog, Cancel there restores the previous type (a later
// choice asks again), and the page cannot be left while the job type needs
// a PIN that was never entered.
#include "FontSubstitutionDialog.h"
#include "SecurePrintDialog.h"
#include "SheetPages.h"
#include "Boundary.h"

namespace {

enum : int {
  kIdCopies = 227,
  kIdCopiesSpin = 228,
  kIdPortrait = 231,
  kIdLandscape = 232,
  kIdNormal = 221,
  kIdProof = 222,
  kIdSecure = 223,
  kIdSecureKeep = 224,
  kIdSecureSettings = 225,
  kIdFontSubstitution = 441,
  kIdCollate = 229,
};
constexpr DWORD kDeviceOptionDisk = 0x2;
constexpr int kMinCopies = 1, kMaxCopies = 999;

const ControlText kJobTexts[] = {{226, 2316}, {229, 7704}, {230, 2302}, {231, 2303}, {232, 2304},
                                 {220, 7500}, {221, 7501}, {222, 7503}, {223, 7504}, {224, 7505},
                                 {225, 7703}, {441, 11004}, {20, 2207},  {-1, 0}};

void ShowJobType(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  if (!(p.DeviceOption & kDeviceOptionDisk)) p.UDwJobType = 0;
  const int radio = p.UDwJobType == 1   ? kIdProof
                    : p.UDwJobType == 2 ? ((p.SecureJobFlags & kSecureJobPermanent) ? kIdSecureKeep : kIdSecure)
                                        : kIdNormal;
  CheckRadioButton(page, kIdNormal, kIdSecureKeep, radio);
  const bool disk = (p.DeviceOption & kDeviceOptionDisk) && c->MayEdit;
  for (int id = kIdNormal; id <= kIdSecureKeep; ++id) EnableWindow(GetDlgItem(page, id), disk);
  EnableWindow(GetDlgItem(page, kIdSecureSettings), p.UDwJobType != 0 && c->MayEdit);
  ShowWindow(GetDlgItem(page, kIdCollate), p.UDwJobType == 1 ? SW_HIDE : SW_SHOW);
  EnableWindow(GetDlgItem(page, kIdCollate), p.UDwJobType != 1 && c->MayEdit);
}

void ChooseJobType(HWND page, SheetContext* c, int id) {
  PrivateDevmode& p = *c->CurrentPrivate;
  const std::int16_t oldType = p.UDwJobType;
  const std::uint32_t oldFlags = p.SecureJobFlags;
  p.UDwJobType = id == kIdNormal ? 0 : id == kIdProof ? 1 : 2;
  if (id == kIdSecureKeep) p.SecureJobFlags |= kSecureJobPermanent;
  else p.SecureJobFlags &= ~kSecureJobPermanent;
  if (id != kIdNormal && (p.SecureJobFlags & kSecureJobNewRecord) &&
      RunSecurePrintDialog(page, c, kSecurePrintTemplate) != IDOK) {
    p.UDwJobType = oldType;
    p.SecureJobFlags = oldFlags;
    SetFocus(GetDlgItem(page, kIdNormal));
  }
  ShowJobType(page, c);
  SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

// The text the copies filter keeps while the page lives.
WCHAR g_savedCopies[kNumericSavedChars];

void Refresh(HWND page, const SheetContext* c) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  SendDlgItemMessageW(page, kIdCopies, EM_LIMITTEXT, 3, 0);
  SetDlgItemInt(page, kIdCopies, static_cast<UINT>(dm.dmCopies), FALSE);
  CheckRadioButton(page, kIdPortrait, kIdLandscape, dm.dmOrientation == DMORIENT_PORTRAIT ? kIdPortrait : kIdLandscape);
  if (!c->MayEdit)
    for (int id : {kIdCopies, kIdCopiesSpin, kIdPortrait, kIdLandscape, kIdFontSubstitution})
      EnableWindow(GetDlgItem(page, id), FALSE);
  ShowJobType(page, const_cast<SheetContext*>(c));
  EnableWindow(GetDlgItem(page, kIdFontSubstitution), c->MayEdit && c->ResidentFonts != nullptr);
}

// The copies must be 1..999 before the page may be left; then they are stored.
bool StoreCopies(HWND page, SheetContext* c) {
  if (!SecureJobHasPin(*c->CurrentPrivate) && !(c->CurrentPrivate->SecureJobFlags & kSecureJobAskEveryJob)) {
    // A proof or secure job that nobody gave a PIN: it cannot be printed.
    if (RunSecurePrintDialog(page, c, kSecurePrintTemplate) != IDOK) {
      SetFocus(GetDlgItem(page, kIdSecureSettings));
      return false;
    }
  }
  BOOL ok = FALSE;
  const UINT copies = GetDlgItemInt(page, kIdCopies, &ok, FALSE);
  if (!ok || copies < kMinCopies || copies > kMaxCopies) {
    MessageBeep(MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(page, kIdCopies));
    return false;
  }
  c->CurrentDevmode->Public.dmCopies = static_cast<short>(copies);
  return true;
}

}  // namespace

static INT_PTR JobOptionDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && lParam && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_KILLACTIVE) {
    SheetContext* c = PageContext(window);
    if (c && !StoreCopies(window, c)) SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
    return TRUE;
  }
  INT_PTR result = 0;
  if (HandleCommonPageMessage(window, message, wParam, lParam, kJobTexts, &result)) return result;
  SheetContext* c = PageContext(window);
  if (!c) return FALSE;
  switch (message) {
    case WM_CHILDACTIVATE: Refresh(window, c); return FALSE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == kIdCopies) {
        NumericEditFilter(window, code, kIdCopies, 1, kMinCopies, kMaxCopies, g_savedCopies, 0, FALSE);
        if (code == EN_UPDATE) SendMessageW(GetParent(window), PSM_CHANGED, reinterpret_cast<WPARAM>(window), 0);
      } else if (id >= kIdNormal && id <= kIdSecureKeep && code == BN_CLICKED) {
        ChooseJobType(window, c, id);
      } else if (id == kIdSecureSettings && code == BN_CLICKED) {
        if (RunSecurePrintDialog(window, c, kSecurePrintTemplate) == IDOK)
          SendMessageW(GetParent(window), PSM_CHANGED, reinterpret_cast<WPARAM>(window), 0);
        ShowJobType(window, c);
      } else if (id == kIdFontSubstitution && code == BN_CLICKED) {
        if (RunFontSubstitutionDialog(window, c) == IDOK)
          SendMessageW(GetParent(window), PSM_CHANGED, reinterpret_cast<WPARAM>(window), 0);
      } else if ((id == kIdPortrait || id == kIdLandscape) && code == BN_CLICKED) {
        c->CurrentDevmode->Public.dmOrientation = id == kIdPortrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
        SendMessageW(GetParent(window), PSM_CHANGED, reinterpret_cast<WPARAM>(window), 0);
      }
      return TRUE;
    }
    case WM_VSCROLL: {
      if (reinterpret_cast<HWND>(lParam) != GetDlgItem(window, kIdCopiesSpin)) return FALSE;
      const int code = LOWORD(wParam);
      if (code == SB_ENDSCROLL) return TRUE;
      BOOL ok = FALSE;
      int value = static_cast<int>(GetDlgItemInt(window, kIdCopies, &ok, FALSE));
      const bool up = code == SB_LINEUP || code == SB_PAGEUP || (code == SB_THUMBPOSITION && HIWORD(wParam) == 0);
      if (up) value = value < kMaxCopies ? value + 1 : kMinCopies;
      else value = value > kMinCopies ? value - 1 : kMaxCopies;
      SetDlgItemInt(window, kIdCopies, static_cast<UINT>(value), FALSE);
      return TRUE;
    }
    default: return FALSE;
  }
}

INT_PTR JobOptionDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return JobOptionDlgProcBody(window, message, wParam, lParam); });
}
