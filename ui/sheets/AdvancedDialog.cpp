/*
 * Runs a modal dialog of advanced private DEVMODE settings for one SheetContext, which it keeps in
 * the dialog's DWLP_USER slot. Init copies the settings into working words in the context, each
 * check box flips one bit of those words through kBoxes, and Refresh repaints every control from
 * them. Only OK's Commit writes the working words back into the private DEVMODE. The thinning and
 * toner-saving sliders, and the defaults' thinning, write the DEVMODE at once, so Cancel does not
 * undo them. TakeWorkingCopies rereads the DEVMODE each time the dialog opens, so words left by a
 * cancelled dialog are never reused.
 */
#include "AdvancedDialog.h"

#include <cstdlib>
#include <string>

#include "Boundary.h"
#include "DefaultDevmode.h"
#include "DialogSupport.h"
#include "HelpAndAbout.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SheetPages.h"
#include "platform/CommCtrl.h"

namespace {

enum : int {
  kIdDefaults = 20,
  kIdHelp = 50,
  kIdThinSlider = 1211,
  kIdDriverExpand = 1221,
  kIdMultiColour = 1222,
  kIdMatte = 1223,
  kIdOverPrint = 1224,
  kIdAdjustLine = 1225,
  kIdSpoolEmf = 1226,
  kIdAppCollate = 1227,
  kIdMaintenance = 1228,
  kIdGraphicsBlack = 1231,
  kIdLineMode = 1234,
  kIdColourBit = 1235,
  kIdDensityOn = 1236,
  kIdDensitySlider = 1237,
  kIdTonerSlider = 2575,  // handled where a template carries it; this package's 1201 does not
  kIdThinNumber = 2703,
  kIdHiddenNumber = 2791,
  kIdSecretSwitch = 2794,
  kIdHidden2795 = 2795,
  kIdTiff = 2796,
};

// A slider position indexes these arrays: thinning position 2 stores 66 and density position 3
// stores 4. Each slider's range is its array's length minus one, as Refresh and Slide set it.
constexpr int kDensitySteps[] = {1, 2, 3, 4, 5};
constexpr int kThinSteps[] = {33, 50, 66, 100};
constexpr int kTonerSteps[] = {0, 1, 2};

const ControlText kTexts[] = {{1210, 8200}, {1212, 8202}, {1213, 8201}, {1220, 9400}, {1221, 9402}, {1222, 9404},
                              {1223, 9405}, {1224, 7300}, {1225, 9411}, {1226, 9403}, {1227, 9412}, {1228, 9413},
                              {1231, 9417}, {1234, 9416}, {1235, 2600}, {1236, 2413}, {1238, 2415}, {1239, 2416},
                              {20, 2207},   {50, 2209},   {IDOK, 2210}, {IDCANCEL, 2211}, {-1, 0}};
// Sliders 1211 and 1237 have a help entry here but no entry in kTexts.
const ControlHelp kHelp[] = {{1210, 5260}, {1211, 5260}, {1212, 5260}, {1213, 5260}, {1220, 5262}, {1221, 5261},
                             {1222, 5262}, {1223, 5263}, {1224, 5264}, {1225, 5265}, {1226, 5267}, {1227, 5266},
                             {1228, 5268}, {1231, 5272}, {1234, 5132}, {1235, 5131}, {1236, 5159}, {1237, 5159},
                             {1238, 5159}, {1239, 5159}, {20, 5027},   {50, 5047},   {IDOK, 5011}, {IDCANCEL, 5012},
                             {0, 0}};

// Check boxes over a bit of a working word.
enum Word : int { kDetail, kBlack, kOver, kHbr, kColour };
// When inverted is set, the box shows checked while its bit is clear; only the EMF spooling box
// uses this.
struct BitBox {
  int id;
  Word word;
  std::uint16_t bit;
  bool inverted;
};
// OnCommand toggles an entry's bit with XOR and Refresh reads the same bit back, so boxes may
// share a word but each needs a bit of its own.
constexpr BitBox kBoxes[] = {
    {kIdDriverExpand, kDetail, kDetailDriverExpand, false}, {kIdMultiColour, kBlack, 0x100, false},
    {kIdMatte, kBlack, 0x20, false},                         {kIdOverPrint, kOver, 0x1, false},
    {kIdAdjustLine, kDetail, kDetailAdjustLine, false},      {kIdSpoolEmf, kDetail, kDetailSpoolEmf, true},
    {kIdAppCollate, kDetail, kDetailApplicationCollate, false}, {kIdMaintenance, kDetail, kDetailMaintenanceCycle, false},
    {kIdGraphicsBlack, kBlack, 0x200, false},                {kIdLineMode, kHbr, 0x1, false},
    {kIdColourBit, kColour, 0x1, false},                     {kIdSecretSwitch, kDetail, kDetailAdvancedSwitch2, false},
    {kIdTiff, kDetail, kDetailTiff, false},
};

// The working copies live in the context: detail, black finish, over-print,
// the hidden number; line mode - 1, colour bit, density magnitude; density on.
std::int16_t& WorkWord(SheetContext* c, Word w) {
  // Every Word other than the four named cases, which here is kColour, falls to AdvancedWork2[1].
  switch (w) {
    case kDetail: return c->AdvancedWork1[0];
    case kBlack: return c->AdvancedWork1[1];
    case kOver: return c->AdvancedWork1[2];
    case kHbr: return c->AdvancedWork2[0];
    default: return c->AdvancedWork2[1];
  }
}
std::int16_t& HiddenNumber(SheetContext* c) { return c->AdvancedWork1[3]; }
std::int16_t& DensityMagnitude(SheetContext* c) { return c->AdvancedWork2[2]; }
std::int32_t& DensityOn(SheetContext* c) { return c->AdvancedWork3; }

// Handles a trackbar or a scroll bar under the same id: it sets the range 0..last, then the
// position. A missing control is left alone.
void SetSlider(HWND w, int id, int last, int position) {
  HWND slider = GetDlgItem(w, id);
  if (!slider) return;
  if (IsTrackBar(slider)) {
    SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, last));
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
  } else {
    SetScrollRange(slider, SB_CTL, 0, last, FALSE);
    SetScrollPos(slider, SB_CTL, position, TRUE);
  }
}

void ShowThinNumber(HWND w, const SheetContext* c) {
  SetDlgItemInt(w, kIdThinNumber, static_cast<UINT>(c->CurrentPrivate->UDImageThinOut), TRUE);
}

void Refresh(HWND w, SheetContext* c) {
  // A thinning value outside kThinSteps shows at position 2, and a density magnitude outside
  // kDensitySteps shows at position 3; only the slider moves, and the stored value is unchanged.
  SetSlider(w, kIdThinSlider, 3, SliderPosition(kThinSteps, 4, c->CurrentPrivate->UDImageThinOut, 2));
  ShowThinNumber(w, c);
  for (const BitBox& b : kBoxes) {
    const bool set = (WorkWord(c, b.word) & b.bit) != 0;
    CheckDlgButton(w, b.id, set != b.inverted ? BST_CHECKED : BST_UNCHECKED);
  }
  CheckDlgButton(w, kIdDensityOn, DensityOn(c) ? BST_CHECKED : BST_UNCHECKED);
  SetSlider(w, kIdDensitySlider, 4, SliderPosition(kDensitySteps, 5, DensityMagnitude(c), 3));
  // The density slider and controls 1238 and 1239 follow the on box, so toggling that box must
  // call Refresh, as OnCommand does.
  for (int id : {static_cast<int>(kIdDensitySlider), 1238, 1239}) EnableWindow(GetDlgItem(w, id), DensityOn(c) != 0);
}

void TakeWorkingCopies(SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  WorkWord(c, kDetail) = static_cast<std::int16_t>(p.DetailFlags);
  WorkWord(c, kBlack) = static_cast<std::int16_t>(p.BlackFinishFlags);
  WorkWord(c, kOver) = p.UDfOverPrint;
  HiddenNumber(c) = p.AdvancedNumber;
  // Line mode is held one below UDfHbrMode so its box reads bit 0x1: a mode of 2 becomes 1 and
  // checks the box, and Commit adds the 1 back.
  WorkWord(c, kHbr) = static_cast<std::int16_t>(p.UDfHbrMode - 1);
  WorkWord(c, kColour) = static_cast<std::int16_t>(p.ColorOptionFlags & 0x1);
  // Density splits into a size and a sign: -3 becomes magnitude 3 with the box off, and a stored 0
  // reads as on.
  DensityMagnitude(c) = static_cast<std::int16_t>(std::abs(p.UDPrDensity));
  DensityOn(c) = p.UDPrDensity >= 0;
}

// Defaults: the model's values into the working copies; only the thinning
// reaches the DEVMODE.
void TakeDefaults(HWND w, SheetContext* c) {
  // RestoreAdvancedDefaults works on c->CurrentPrivate, so the pointer is aimed at a scratch copy
  // for the call. It is put back before the result is checked, so a failed restore leaves
  // everything as it was.
  PrivateDevmode scratch = *c->CurrentPrivate;
  PrivateDevmode* edited = c->CurrentPrivate;
  c->CurrentPrivate = &scratch;
  const int restored = RestoreAdvancedDefaults(c, kRestoreModel);
  c->CurrentPrivate = edited;
  if (!restored) return;
  edited->UDImageThinOut = scratch.UDImageThinOut;
  WorkWord(c, kDetail) = static_cast<std::int16_t>(scratch.DetailFlags);
  WorkWord(c, kBlack) = static_cast<std::int16_t>(scratch.BlackFinishFlags);
  // Over-print becomes exactly 1 or 0 so the box's 0x1 bit reads it; line mode 0 commits as
  // UDfHbrMode 1.
  WorkWord(c, kOver) = scratch.UDfOverPrint ? 1 : 0;
  WorkWord(c, kHbr) = 0;
  WorkWord(c, kColour) = static_cast<std::int16_t>(scratch.ColorOptionFlags & 0x1);
  DensityMagnitude(c) = static_cast<std::int16_t>(std::abs(scratch.UDPrDensity));
  DensityOn(c) = scratch.UDPrDensity >= 0;
  HiddenNumber(c) = 2;
  Refresh(w, c);
}

void Commit(HWND w, SheetContext* c) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  // Order matters: UDfHbrMode must be written before HbrMode is derived from it, and
  // BlackFinishFlags before DeriveBlackFinishFields runs.
  p.BlackFinishFlags = static_cast<std::uint16_t>(WorkWord(c, kBlack));
  p.DetailFlags = static_cast<std::uint16_t>(WorkWord(c, kDetail));
  p.UDfOverPrint = WorkWord(c, kOver);
  // Only bit 0x1 of ColorOptionFlags is replaced; the other bits keep their DEVMODE values.
  p.ColorOptionFlags = static_cast<std::uint16_t>((p.ColorOptionFlags & ~0x1u) | (WorkWord(c, kColour) & 0x1));
  p.UDfHbrMode = static_cast<std::int16_t>((WorkWord(c, kHbr) & 0x1) + 1);
  p.UDPrDensity = static_cast<std::int16_t>(DensityOn(c) ? DensityMagnitude(c) : -DensityMagnitude(c));
  // HbrMode doubles in print mode 1 at 1200 dpi: a line-mode working value of 1 gives UDfHbrMode 2
  // and HbrMode 4.
  const bool doubled = p.UDPrintMode == 1 && GetResolutionDpi(&c->PrinterInfoCopy, dm.dmPrintQuality) == 1200;
  p.HbrMode = static_cast<std::int16_t>(doubled ? p.UDfHbrMode * 2 : p.UDfHbrMode);
  BOOL ok = FALSE;
  // The hidden number is read from the control only when the control exists and its text parses;
  // otherwise the working copy set by Init or the defaults is stored.
  const UINT number = GetDlgItemInt(w, kIdHiddenNumber, &ok, TRUE);
  if (ok && GetDlgItem(w, kIdHiddenNumber)) HiddenNumber(c) = static_cast<std::int16_t>(number);
  p.AdvancedNumber = HiddenNumber(c);
  DeriveBlackFinishFields(&p);
  // SetCollate gets the address of a local copy of CollateFlag, not of the field itself.
  const std::int16_t collate = p.CollateFlag;
  SetCollate(&dm, &p, &collate);
}

// WM_HSCROLL of the three sliders: the step is stored when the thumb is
// released (density into its working copy, toner saving and thinning into
// the DEVMODE at once).
void Slide(HWND w, SheetContext* c, HWND slider, int code, int thumb) {
  const int id = GetDlgCtrlID(slider);
  // Any id other than the density and toner sliders gets thinning's range of 0..3; the dialog
  // procedure lets only the three sliders through.
  const int last = id == kIdDensitySlider ? 4 : id == kIdTonerSlider ? 2 : 3;
  const bool track = IsTrackBar(slider);
  int position = track ? static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)) : GetScrollPos(slider, SB_CTL);
  switch (code) {
    case SB_THUMBTRACK: position = thumb; break;
    case SB_LINELEFT:
    case SB_PAGELEFT:
      // Line and page steps move only a scroll bar here, and they also select the hand-changed
      // entry; a trackbar's position is used as read back.
      if (!track) --position, SelectHandChangedEntry(w, c);
      break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT:
      if (!track) ++position, SelectHandChangedEntry(w, c);
      break;
    case SB_LEFT: position = 0; break;
    case SB_RIGHT: position = last; break;
    default: break;
  }
  // The position is clamped before it indexes the step arrays: a scroll bar at 3 that gets
  // SB_LINERIGHT reaches 4 and is held at 3.
  position = position < 0 ? 0 : position > last ? last : position;
  // Values are stored only when the thumb is released, and the owner page is marked changed only
  // when the stored value differs.
  if (code == SB_ENDSCROLL) {
    PrivateDevmode& p = *c->CurrentPrivate;
    std::int16_t* field = id == kIdDensitySlider ? &DensityMagnitude(c)
                          : id == kIdTonerSlider ? &p.UDTonerSave
                                                 : &p.UDImageThinOut;
    const int value = id == kIdDensitySlider ? kDensitySteps[position]
                      : id == kIdTonerSlider ? kTonerSteps[position]
                                             : kThinSteps[position];
    if (*field != value) {
      *field = static_cast<std::int16_t>(value);
      MarkOwnerPageChanged(w, c);
    }
    if (track) SendMessageW(slider, TBM_SETPOS, TRUE, position);
  } else if (!track) {
    SetScrollPos(slider, SB_CTL, position, TRUE);
  }
  // The number always shows the DEVMODE's thinning, so during a drag it shows the last released
  // value.
  ShowThinNumber(w, c);
}

void Init(HWND w, SheetContext* c) {
  if (c->DialogFont) SetDialogFont(w, c->DialogFont);
  LoadControlTexts(w, kTexts, c->StringModule);
  WCHAR title[256] = {};
  if (LoadStringW(c->StringModule, 2005, title, 256) > 0) SetWindowTextW(w, title);
  // The working copies must be taken before Refresh, which reads only them and the DEVMODE's
  // thinning.
  TakeWorkingCopies(c);
  const bool matte = c->PrinterInfoCopy.Capabilities & kCapMKK;
  ShowWindow(GetDlgItem(w, kIdMatte), matte ? SW_SHOW : SW_HIDE);
  EnableWindow(GetDlgItem(w, kIdMatte), matte);
  // The secret switch appears only when Ctrl, Alt and Shift are all held down (the 0x8000 bit of
  // GetKeyState) as the dialog opens.
  const bool secret = (GetKeyState(VK_CONTROL) & 0x8000) && (GetKeyState(VK_MENU) & 0x8000) &&
                      (GetKeyState(VK_SHIFT) & 0x8000);
  ShowWindow(GetDlgItem(w, kIdSecretSwitch), secret ? SW_SHOW : SW_HIDE);
  EnableWindow(GetDlgItem(w, kIdSecretSwitch), secret);
  for (int id = 2789; id <= 2793; ++id) ShowWindow(GetDlgItem(w, id), SW_HIDE);
  ShowWindow(GetDlgItem(w, kIdHidden2795), SW_HIDE);
  EnableWindow(GetDlgItem(w, kIdHidden2795), FALSE);
  Refresh(w, c);
}

bool OnCommand(HWND w, SheetContext* c, int id) {
  // Box ids are tested before the switch, so an id listed in kBoxes never reaches the cases below.
  for (const BitBox& b : kBoxes) {
    if (b.id != id) continue;
    WorkWord(c, b.word) = static_cast<std::int16_t>(WorkWord(c, b.word) ^ b.bit);
    const bool set = (WorkWord(c, b.word) & b.bit) != 0;
    CheckDlgButton(w, id, set != b.inverted ? BST_CHECKED : BST_UNCHECKED);
    return true;
  }
  switch (id) {
    case kIdDensityOn:
      DensityOn(c) = DensityOn(c) ? 0 : 1;
      Refresh(w, c);
      return true;
    case kIdDefaults: TakeDefaults(w, c); return true;
    case kIdHelp: ShowHelpContext(w, c, 5172); return true;
    case IDOK:
      Commit(w, c);
      EndDialog(w, IDOK);
      return true;
    // Cancel ends without Commit; the working words stay in the context until the next Init
    // overwrites them.
    case IDCANCEL: EndDialog(w, IDCANCEL); return true;
    default: return false;
  }
}

}  // namespace

// Returns the index of the first step equal to value, or fallback; count must not exceed the
// array's length.
int SliderPosition(const int* steps, int count, int value, int fallback) {
  for (int i = 0; i < count; ++i)
    if (steps[i] == value) return i;
  return fallback;
}

static INT_PTR AdvancedDlgProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The context is the dialog's: another sheet's Advanced dialog may be
    // open at the same time.
    SetWindowLongPtrW(w, DWLP_USER, lParam);
    if (lParam) Init(w, reinterpret_cast<SheetContext*>(lParam));
    return TRUE;
  }
  // Until WM_INITDIALOG stores the context, c reads null and every message returns FALSE for
  // default handling.
  auto* c = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(w, DWLP_USER));
  if (!c) return FALSE;
  switch (message) {
    case WM_COMMAND: return OnCommand(w, c, LOWORD(wParam)) ? TRUE : FALSE;
    case WM_HSCROLL: {
      // lParam is null for the window's own scroll bar, which yields 0 and is refused; the thumb
      // position is the signed HIWORD.
      const int from = lParam ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : 0;
      if (from != kIdDensitySlider && from != kIdTonerSlider && from != kIdThinSlider) return FALSE;
      Slide(w, c, reinterpret_cast<HWND>(lParam), LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: HandleContextHelp(message, wParam, lParam, kHelp, c); return TRUE;
    default: return FALSE;
  }
}

INT_PTR AdvancedDlgProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return AdvancedDlgProcBody(w, message, wParam, lParam); });
}

// Returns -1 when there is no context; otherwise the context is passed as the init parameter that
// WM_INITDIALOG stores.
INT_PTR RunAdvancedDialog(HWND owner, SheetContext* context) {
  if (!context) return -1;
  return ResourceDialogBoxParam(context->DialogModule, kAdvancedTemplate, owner, AdvancedDlgProc,
                                reinterpret_cast<LPARAM>(context));
}
