// The Colour page (template 301): colour mode, colour matching (fixed, a
// built-in profile, the application's colour management, a user setting of
// the colour-information file), darkness and contrast for colour and for
// monochrome, halftone, dither and screen, black finish, over-print and
// colour density; the saved setting sets (141-143), the restore buttons (20
// colour defaults, 21 all defaults), the logo and the support link. The
// command records the matching needs are built at commit
// (ColorMatchingCommands.h). Colour density, alone or by a restore, is
// switched on only past the colour-feature conflict check.
#include <algorithm>
#include <string>

#include "Boundary.h"
#include "CapabilityFile.h"
#include "ControlMessages.h"
#include "DialogSupport.h"
#include "HelpAndAbout.h"
#include "IndexFile.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SettingConflicts.h"
#include "SheetPages.h"
#include "platform/CommCtrl.h"
#include "platform/WinFile.h"
#include "platform/WinGdi.h"
#include "platform/WinReg.h"
#include "platform/WinShell.h"

namespace {

// Control identifiers of template 301. Command relies on kAuto..kPresentation,
// kHalftone0..kHalftone2 and kFinish1..kFinish4 each being a run of consecutive numbers, and the
// CheckRadioButton calls in Refresh use the same runs.
enum : int {
  kAuto = 311, kMatching = 312, kMono = 313, kVivid = 314, kPresentation = 315, kCalibrated = 316,
  kDensity = 327, kPicture = 320, kHalftone0 = 331, kHalftone2 = 333, kWayFixed = 341, kWayProfile = 342,
  kWayIcm = 344, kWayUser = 345, kProfiles = 346, kUserSettings = 347, kColourDarkEdit = 352,
  kColourDarkSlider = 353, kColourContrastEdit = 357, kColourContrastSlider = 358, kFinish1 = 371,
  kFinish4 = 373, kFinishPicture = 374, kSwatch = 380, kOverPrint = 1224, kMonoDarkEdit = 2609,
  kMonoDarkSlider = 2610, kMonoContrastEdit = 2613, kMonoContrastSlider = 2614, kDitherPattern = 2594,
  kDitherDiffusion = 2595, kScreenCoarse = 2598, kScreenFine = 2599, kScreenDefault = 2600, kSharpen = 2629,
  kCmykBlack = 2698, kBlackOnly = 2699, kRestoreColour = 20, kRestoreAll = 21, kHelp = 50,
  // The monochrome group's copies of the dither and screen radios: set from
  // the DEVMODE like the originals, their clicks change nothing.
  kMonoDitherPattern = 2624, kMonoDitherDiffusion = 2625, kMonoScreenDefault = 2626, kMonoScreenCoarse = 2627,
  kMonoScreenFine = 2628,
};
// Capability bit of PrinterInfoCopy.Capabilities: without it the density box is hidden and
// disabled, and the sample picture ignores UDColorDensity.
constexpr uint32_t kCapColourDensity = 0x20000000;
// Upper bound on each SettingNum count read from the colour-information file.
constexpr int kMaxUserSettings = 100;

// Pairs of control id and string id, handed to HandleCommonPageMessage; the {-1, 0} pair ends the
// table.
const ControlText kColourTexts[] = {
    {310, 5800},  {311, 5904},  {312, 5900},  {313, 5901},  {314, 5902},  {315, 5903},  {327, 7002},
    {316, 7000},  {1224, 7300}, {330, 6000},  {331, 6101},  {332, 6102},  {333, 6100},  {340, 6300},
    {341, 6400},  {342, 6401},  {343, 6402},  {344, 6403},  {345, 6404},  {350, 6200},  {351, 6600},
    {356, 6601},  {2606, 7200}, {2607, 7201}, {2611, 7202}, {370, 8003},  {371, 8007},  {372, 8004},
    {373, 8005},  {2593, 2500}, {2594, 2501}, {2595, 2502}, {2597, 2503}, {2598, 2504}, {2599, 2505},
    {2600, 2506}, {2629, 2510}, {380, 7001},  {20, 2207},   {21, 2208},   {50, 2209},   {-1, 0}};

// The controls' popup help.
const ControlHelp kColourHelp[] = {
    {310, 5280},  {311, 5280},  {312, 5280},  {313, 5280},  {314, 5280},  {327, 5280},  {1224, 5264},
    {320, 5281},  {340, 5284},  {341, 5284},  {342, 5284},  {343, 5284},  {344, 5284},  {345, 5284},
    {346, 5284},  {347, 5284},  {350, 5286},  {351, 5286},  {352, 5286},  {353, 5286},  {354, 5286},
    {355, 5286},  {356, 5287},  {357, 5287},  {358, 5287},  {361, 5287},  {362, 5287},  {2606, 5286},
    {2607, 5286}, {2609, 5286}, {2610, 5286}, {2611, 5288}, {2613, 5288}, {2614, 5288}, {359, 5288},
    {360, 5288},  {370, 5285},  {371, 5285},  {372, 5285},  {373, 5285},  {374, 5285},  {2698, 5285},
    {2699, 5285}, {2593, 5121}, {2594, 5121}, {2595, 5121}, {2597, 5122}, {2598, 5122}, {2599, 5122},
    {2600, 5122}, {2629, 5125}, {380, 5282},  {20, 5027},   {21, 5027},   {50, 5027},   {60, 5010},
    {70, 5075},   {0, 0}};
// Help context used by both PSN_HELP and the Help button.
constexpr DWORD kPageHelpContext = 5283;

// ShowModeGroups shows this group only in monochrome, and the next two only in colour matching
// (ColorFlag set and ColorModeCode 0); a shown control is enabled and a hidden one disabled.
const int kMonoGroup[] = {2606, 2607, 2609, 2610, 2611, 2613, 2614, 2621, 2624, 2625, 2626, 2627, 2628, 359, 360};
const int kMatchingGroup[] = {340, 341, 342, 343, 344, 345, 346, 347, 350, 351, 352, 353, 356,
                              357, 358, 361, 362, 2615, 2618, 370, 371, 372, 373, 374};
const int kHalftoneGroup[] = {330, 331, 332, 333};
// The darkness slider's icons: 2610 and 353 take turns in one place.
const int kDarknessIcons[] = {354, 355};

// The sliders' icons and their pictures in the dialog module.
const struct {
  int control;
  int bitmap;
} kSliderIcons[] = {{354, 15}, {355, 16}, {2616, 15}, {2617, 16}, {359, 17}, {360, 18}, {361, 24}, {362, 25}};

// Page state shared while the page lives.
struct ColourPageState {
  // Entries of [Color] listed in box 347. The gamma entries follow them, each with item data
  // colourCount plus its index.
  int colourCount = 0;
  int gammaCount = 0;
  // True when box 347 lists at least one entry; way 3 is offered only then.
  bool userSettings = false;
  // Set while the page writes an edit itself, so the EN_CHANGE that follows is not taken as
  // typing.
  bool filling = false;
  // Buffers for NumericEditFilter, one for each of the four darkness and contrast edits, indexed
  // 0..3 in the order Command uses.
  WCHAR saved[4][kNumericSavedChars] = {};
  // Font of the support link, freed whenever the page is left, applied or reset.
  HFONT linkFont = nullptr;
};
// One instance for the whole process: every open copy of the page shares these counts and flags.
ColourPageState g_page;

void Show(HWND page, const int* ids, std::size_t n, bool on) {
  // A hidden control is also disabled, so it cannot take input.
  for (std::size_t i = 0; i < n; ++i) {
    HWND item = GetDlgItem(page, ids[i]);
    ShowWindow(item, on ? SW_SHOW : SW_HIDE);
    EnableWindow(item, on);
  }
}
template <std::size_t N>
void Show(HWND page, const int (&ids)[N], bool on) {
  Show(page, ids, N, on);
}

// A change by hand: the saved-set list shows its changed entry; the sheet
// learns of it.
void Changed(HWND page, SheetContext* c) {
  SelectHandChangedEntry(page, c);
  MarkPageChanged(page);
}

// -50..50 from a stored darkness or contrast (value + 128); outside 78..178 it is 0.
int MonoValue(std::int16_t stored) { return stored >= 78 && stored <= 178 ? stored - 128 : 0; }

// Uses the low byte of DitherLevel. A stored 0xFD, 0xFE or 0xFF is used as it is; any other value
// follows the resolution, giving 0xFD above 300 dpi and 0xFE at 300 dpi or less. Example:
// DitherLevel 0 at 600 dpi yields 0xFD, which Refresh shows as the Default radio.
int EffectiveScreen(const SheetContext* c) {
  const int high = static_cast<std::uint8_t>(c->CurrentPrivate->DitherLevel);
  if (high == 0xFD || high == 0xFE || high == 0xFF) return high;
  return GetResolutionDpi(&c->PrinterInfoCopy, c->CurrentDevmode->Public.dmPrintQuality) > 300 ? 0xFD : 0xFE;
}

// Picks a bitmap id and a record of three darkness offsets, three contrasts and a zero for the
// sample picture. Monochrome uses bitmap 210 with the -50..50 mono values. Matching uses the
// colour darkness, lowered by 5 under way 2 (so 10 becomes 5). Vivid uses bitmap 221. Presentation
// keeps 200 with zeros. Any other code, such as auto's 3, offsets by 20 only when density is on
// for a density model.
void Recolour(HWND page, const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  int bitmap = 200, offset = 0, contrast = 0;
  if (!p.ColorFlag) {
    bitmap = 210, offset = MonoValue(p.UDDarkness), contrast = MonoValue(p.UDContrast);
  } else if (p.ColorModeCode == 0) {
    offset = p.UDColorDarkness - (p.UDcoloradjust == 2 ? 5 : 0), contrast = p.UDColorContrast;
  } else if (p.ColorModeCode == 1) {
    bitmap = 221;
  } else if (p.ColorModeCode != 2) {
    offset = (c->PrinterInfoCopy.Capabilities & kCapColourDensity) && p.UDColorDensity ? 20 : 0;
  }
  const std::int16_t record[7] = {static_cast<std::int16_t>(offset),   static_cast<std::int16_t>(offset),
                                  static_cast<std::int16_t>(offset),   static_cast<std::int16_t>(contrast),
                                  static_cast<std::int16_t>(contrast), static_cast<std::int16_t>(contrast), 0};
  HWND picture = GetDlgItem(page, kPicture);
  SendMessageW(picture, MBM_SETCHECK, 1, 0);
  SendMessageW(picture, MBM_SETRECOLOR, 0, reinterpret_cast<LPARAM>(record));
  SendMessageW(picture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), bitmap);
}

void ApplyWayRules(HWND page, const SheetContext* c) {
  const int way = c->CurrentPrivate->UDcoloradjust;
  // The profile box is enabled only under way 1 and only when editing is allowed; the user list is
  // enabled only under way 3 and only when it has entries.
  EnableWindow(GetDlgItem(page, kProfiles), way == 1 && c->MayEdit);
  EnableWindow(GetDlgItem(page, kUserSettings), way == 3 && g_page.userSettings && c->MayEdit);
  // Without user settings, the way-3 radio and its list are hidden and disabled, overriding the
  // matching group's Show.
  if (!g_page.userSettings)
    for (int id : {static_cast<int>(kWayUser), static_cast<int>(kUserSettings)}) {
      ShowWindow(GetDlgItem(page, id), SW_HIDE);
      EnableWindow(GetDlgItem(page, id), FALSE);
    }
}

void ShowModeGroups(HWND page, const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  // Matching requires colour, so monochrome and matching never both hold.
  const bool mono = !p.ColorFlag, matching = p.ColorFlag && p.ColorModeCode == 0;
  Show(page, kMonoGroup, mono);
  Show(page, kMatchingGroup, matching);
  Show(page, kHalftoneGroup, matching);
  Show(page, kDarknessIcons, mono || matching);
  ShowWindow(GetDlgItem(page, kSwatch), mono ? SW_HIDE : SW_SHOW);
  EnableWindow(GetDlgItem(page, kSwatch), !mono);
  // Density is enabled only in the auto colour mode (code 3) on a density model; whether it is
  // visible at all is decided in Refresh.
  EnableWindow(GetDlgItem(page, kDensity), p.ColorFlag && p.ColorModeCode == 3 &&
                                               (c->PrinterInfoCopy.Capabilities & kCapColourDensity));
  // Called only in matching: ApplyWayRules enables the profile box under way 1, which would
  // re-enable a control that the hidden matching group has just disabled.
  if (matching) ApplyWayRules(page, c);
  Recolour(page, c);
}

// At opening: the black-finish radios 371-373 on models with the
// capability, 2698/2699 on the others (the colour-matching group shows and
// hides 371-373 with it later).
void ShowBlackFinishRadios(HWND page, const SheetContext* c) {
  const bool finishRadios = (c->PrinterInfoCopy.Capabilities & kCapMKK) != 0;
  for (int id = kFinish1; id <= kFinish4; ++id) ShowWindow(GetDlgItem(page, id), finishRadios ? SW_SHOW : SW_HIDE);
  for (int id : {static_cast<int>(kCmykBlack), static_cast<int>(kBlackOnly)})
    ShowWindow(GetDlgItem(page, id), finishRadios ? SW_HIDE : SW_SHOW);
}

// A slider at `position` (0..100): a trackbar or a plain scroll bar.
void SetSliderPosition(HWND page, int id, int position) {
  HWND slider = GetDlgItem(page, id);
  if (!slider) return;
  // IsTrackBar chooses between the two slider kinds the page handles, a trackbar or a plain scroll
  // bar.
  if (IsTrackBar(slider)) SendMessageW(slider, TBM_SETPOS, TRUE, position);
  else SetScrollPos(slider, SB_CTL, position, TRUE);
}

void SetSliderPair(HWND page, int edit, int slider, int value) {
  // The range 0..100 stands for the values -50..50, so a value of -20 goes to position 30.
  HWND control = GetDlgItem(page, slider);
  if (control && IsTrackBar(control)) {
    SendMessageW(control, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    SendMessageW(control, TBM_SETPAGESIZE, 0, 10);
  } else if (control) {
    SetScrollRange(control, SB_CTL, 0, 100, FALSE);
  }
  SetSliderPosition(page, slider, value + 50);
  SendDlgItemMessageW(page, edit, EM_LIMITTEXT, 4, 0);
  // filling masks the EN_CHANGE that this write raises, so filling the page neither writes fields
  // back nor marks the page changed.
  g_page.filling = true;
  SetDlgItemInt(page, edit, static_cast<UINT>(value), TRUE);
  g_page.filling = false;
}

// The user settings of the colour-information file.
void ReloadUserSettings(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  WCHAR file[MAX_PATH] = {};
  GetCcmInfoFilePath(c->PrinterHandle, c->PrinterInfoCopy.ModelName, file);
  const int n = lstrlenW(file);
  // An empty path, or one ending in a backslash that names only a folder, means there are no user
  // settings.
  const bool named = n > 0 && file[n - 1] != u'\\';
  // A negative count lists no entry: kept, it would shift the gamma
  // entries' item data, and the list would show one setting while the job
  // took another.
  const auto count = [&](const char16_t* section) {
    return named ? std::clamp<int>(static_cast<int>(GetPrivateProfileIntW(section, u"SettingNum", 0, file)), 0,
                                   kMaxUserSettings)
                 : 0;
  };
  g_page.colourCount = count(u"Color");
  g_page.gammaCount = count(u"Gamma");
  HWND list = GetDlgItem(page, kUserSettings);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  // Neither section lists anything: the counts and the flag are reset, and way 3, if chosen, falls
  // back to way 0.
  if (g_page.colourCount <= 0 && g_page.gammaCount <= 0) {
    g_page.colourCount = g_page.gammaCount = 0;
    g_page.userSettings = false;
    if (p.UDcoloradjust == 3) p.UDcoloradjust = 0;
    return;
  }
  g_page.userSettings = true;
  WCHAR name[kColorSettingNameChars];
  int found = -1;
  // A missing name ends the list early, and the count is cut to the entries actually added,
  // keeping the item data in step with TakeUserSetting's ranges.
  for (int i = 0; i < g_page.colourCount; ++i) {
    if (!GetColorSettingName(c->PrinterHandle, c->PrinterInfoCopy.ModelName, i, name)) {
      g_page.colourCount = i;
      break;
    }
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The entry number travels as item data rather than as the list index, so the list's order
    // does not matter when TakeUserSetting decodes it.
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    // Only entries of the current source can match: colour ids when ColorSettingSource is not 1,
    // and gamma ids when it is 1.
    if (p.ColorSettingSource != 1 && ColorSettingIdList[i] == p.ColorSettingId) found = static_cast<int>(at);
  }
  for (int i = 0; i < g_page.gammaCount; ++i) {
    if (!GetGammaSettingName(c->PrinterHandle, c->PrinterInfoCopy.ModelName, i, name)) {
      g_page.gammaCount = i;
      break;
    }
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), g_page.colourCount + i);
    if (p.ColorSettingSource == 1 && GammaSettingIdList[i] == p.ColorSettingId) found = static_cast<int>(at);
  }
  if (found >= 0) {
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
  } else {
    // When the stored setting is not listed, the first entry is shown and taken: the first colour
    // entry if any exist, otherwise the first gamma entry.
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    p.ColorSettingSource = g_page.colourCount > 0 ? 0 : 1;
    p.ColorSettingId = g_page.colourCount > 0 ? ColorSettingIdList[0] : GammaSettingIdList[0];
    // Only the user-setting way falls back to way 0: a profile or the
    // application's colour management chosen would otherwise be dropped by
    // merely showing the page, and the job print with other colours.
    if (p.UDcoloradjust == 3) p.UDcoloradjust = 0;
  }
  // The swatch program watches this flag.
  WritePrivateProfileStringW(u"Config", u"Update", u"0", file);
}

// The user setting of list 347's entry into p698/p700; true when they changed.
bool TakeUserSetting(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  const LRESULT at = SendDlgItemMessageW(page, kUserSettings, CB_GETCURSEL, 0, 0);
  // A negative result (CB_ERR) means nothing is selected, and the fields are left alone.
  if (at < 0) return false;
  const int data =
      static_cast<int>(SendDlgItemMessageW(page, kUserSettings, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  // Item data below colourCount is a colour index; otherwise colourCount is subtracted to give a
  // gamma index. With colourCount 3, data 4 is gamma entry 1.
  if (data < 0 || data >= g_page.colourCount + g_page.gammaCount) return false;
  const bool gamma = data >= g_page.colourCount;
  const std::int16_t kind = gamma ? 1 : 0;
  const std::int16_t settingId = gamma ? GammaSettingIdList[data - g_page.colourCount] : ColorSettingIdList[data];
  // A change is reported only when the source or the id differs, so choosing the same entry again
  // marks nothing.
  const bool changed = p.ColorSettingSource != kind || p.ColorSettingId != settingId;
  p.ColorSettingSource = kind;
  p.ColorSettingId = settingId;
  return changed;
}

bool CalibrationFilesPresent() {
  WCHAR folder[MAX_PATH] = {};
  // Both calibration files must exist in the system directory; the calibrated box is shown only
  // then.
  if (!GetSystemDirectoryW(folder, MAX_PATH)) return false;
  for (const char16_t* name : {u"\\CAUCPNT.DAT", u"\\CAUCPNV.DAT"})
    if (GetFileAttributesW((std::u16string(folder) + name).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return true;
}

void Refresh(HWND page, SheetContext* c, bool rebuildSettingSets) {
  // The saved-set list is rebuilt only on activation; restores and setting-set commands pass
  // false.
  if (rebuildSettingSets) FillSettingSetList(page, c);
  const PrivateDevmode& p = *c->CurrentPrivate;
  // A UDDizaling of 3 means diffusion and anything else means pattern; the monochrome copies
  // mirror the same choice.
  const bool diffusion = static_cast<std::uint8_t>(p.UDDizaling) == 3;
  CheckRadioButton(page, kDitherPattern, kDitherDiffusion, diffusion ? kDitherDiffusion : kDitherPattern);
  CheckRadioButton(page, kMonoDitherPattern, kMonoDitherDiffusion, diffusion ? kMonoDitherDiffusion : kMonoDitherPattern);
  const int screen = EffectiveScreen(c);
  // 0xFE checks coarse, 0xFF checks fine, and any other value checks the Default radio.
  CheckRadioButton(page, kScreenCoarse, kScreenDefault,
                   screen == 0xFE ? kScreenCoarse : screen == 0xFF ? kScreenFine : kScreenDefault);
  CheckRadioButton(page, kMonoScreenDefault, kMonoScreenFine,
                   screen == 0xFE ? kMonoScreenCoarse : screen == 0xFF ? kMonoScreenFine : kMonoScreenDefault);
  // Bit 0x2 of ColorOptionFlags is the sharpen box, the same bit that Command toggles.
  CheckDlgButton(page, kSharpen, (p.ColorOptionFlags & 0x2) ? 1 : 0);
  SetSliderPair(page, kMonoDarkEdit, kMonoDarkSlider, MonoValue(p.UDDarkness));
  SetSliderPair(page, kMonoContrastEdit, kMonoContrastSlider, MonoValue(p.UDContrast));
  // Colour values are stored as they are but clamped for display; the mono values pass through
  // MonoValue.
  SetSliderPair(page, kColourDarkEdit, kColourDarkSlider, std::clamp<int>(p.UDColorDarkness, -50, 50));
  SetSliderPair(page, kColourContrastEdit, kColourContrastSlider, std::clamp<int>(p.UDColorContrast, -50, 50));
  for (const auto& icon : kSliderIcons)
    SendDlgItemMessageW(page, icon.control, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), icon.bitmap);
  const bool calibrated = CalibrationFilesPresent();
  ShowWindow(GetDlgItem(page, kCalibrated), calibrated ? SW_SHOW : SW_HIDE);
  CheckDlgButton(page, kCalibrated, p.ColorPageFlag ? 1 : 0);
  HWND profiles = GetDlgItem(page, kProfiles);
  SendMessageW(profiles, CB_RESETCONTENT, 0, 0);
  // Five profile names are loaded from strings 6500..6504, each with its index as item data;
  // UDcoloradjustOpt, clamped to 0..4, selects one of them.
  for (int i = 0; i < 5; ++i) {
    WCHAR text[64] = {};
    if (c->StringModule) LoadResourceString(c->StringModule, 6500 + i, text, 64);
    const LRESULT at = SendMessageW(profiles, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(profiles, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
  }
  SendMessageW(profiles, CB_SETCURSEL, static_cast<WPARAM>(std::clamp<int>(p.UDcoloradjustOpt, 0, 4)), 0);
  // UDhalftone, clamped to 0..2, picks radio 331..333, the inverse of Command's id - kHalftone0.
  CheckRadioButton(page, kHalftone0, kHalftone2, kHalftone0 + std::clamp<int>(p.UDhalftone, 0, 2));
  static const int kWays[] = {kWayFixed, kWayProfile, kWayIcm, kWayUser};
  CheckRadioButton(page, kWayFixed, kWayUser, kWays[std::clamp<int>(p.UDcoloradjust, 0, 3)]);
  const int finish = p.BlackFinishFlags & 0xF;
  // Reads the low nibble of BlackFinishFlags: 2 selects 372, 4 selects 373, and any other value
  // selects 371. These match the bits 1, 2 and 4 that Command writes.
  CheckRadioButton(page, kFinish1, kFinish4, finish == 2 ? kFinish1 + 1 : finish == 4 ? kFinish4 : kFinish1);
  // A non-zero BlackFinishMode checks 2698; zero checks 2699.
  CheckRadioButton(page, kCmykBlack, kBlackOnly, p.BlackFinishMode ? kCmykBlack : kBlackOnly);
  // Without colour the mode is monochrome; codes 0, 1 and 2 are matching, vivid and presentation;
  // any other code is auto.
  const int mode = !p.ColorFlag ? kMono : p.ColorModeCode == 0 ? kMatching : p.ColorModeCode == 1 ? kVivid
                                                                  : p.ColorModeCode == 2 ? kPresentation : kAuto;
  CheckRadioButton(page, kAuto, kPresentation, mode);
  const bool densityModel = (c->PrinterInfoCopy.Capabilities & kCapColourDensity) != 0;
  ShowWindow(GetDlgItem(page, kDensity), densityModel ? SW_SHOW : SW_HIDE);
  CheckDlgButton(page, kDensity, p.UDColorDensity == 1 ? 1 : 0);
  CheckDlgButton(page, kOverPrint, p.UDfOverPrint & 3);
  ShowLinkAndLogo(page, c);
  FeedLayoutPreview(page, c);
  // ShowModeGroups runs after every check state is set, and it also redraws the sample.
  ShowModeGroups(page, c);
  // Monochrome models lose auto, matching and vivid, while monochrome and presentation stay
  // usable.
  if (c->PrinterInfoCopy.Capabilities & kCapMonochrome)
    for (int id : {static_cast<int>(kAuto), static_cast<int>(kMatching), static_cast<int>(kVivid)})
      EnableWindow(GetDlgItem(page, id), FALSE);
}

void Activate(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // Out-of-range values are reset to the middle before anything is shown: a stored 128 (0 on
  // screen) for mono, and 0 for colour.
  if (p.UDDarkness < 78 || p.UDDarkness > 178) p.UDDarkness = 128;
  if (p.UDContrast < 78 || p.UDContrast > 178) p.UDContrast = 128;
  if (p.UDColorDarkness < -50 || p.UDColorDarkness > 50) p.UDColorDarkness = 0;
  if (p.UDColorContrast < -50 || p.UDColorContrast > 50) p.UDColorContrast = 0;
  // User settings are loaded first, because ReloadUserSettings may change UDcoloradjust and the
  // setting id that Refresh then shows.
  ReloadUserSettings(page, c);
  Refresh(page, c, true);
  // When editing is not allowed, the disabling comes after Refresh, since ShowModeGroups
  // re-enables its groups.
  if (!c->MayEdit)
    for (int id : {311, 312, 313, 314, 315, 316, 320, 327, 331, 332, 333, 341, 342, 343, 344, 345, 346, 347, 351,
                   352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 371, 372, 373, 374, 380, 60, 70, 20, 21,
                   2594, 2595, 2598, 2599, 2600, 2629, 2607, 2609, 2610, 2611, 2613, 2614})
      EnableWindow(GetDlgItem(page, id), FALSE);
}

// A darkness or contrast value from a slider or an edit.
void ApplyValue(HWND page, SheetContext* c, int slider, int value, bool fromEdit) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // Mono fields store value + 128, so -20 is kept as 108; colour fields store the value itself.
  value = std::clamp(value, -50, 50);
  int edit = 0;
  std::int16_t* field = nullptr;
  std::int16_t stored = static_cast<std::int16_t>(value);
  switch (slider) {
    case kMonoDarkSlider: field = &p.UDDarkness, stored = static_cast<std::int16_t>(value + 128), edit = kMonoDarkEdit; break;
    case kMonoContrastSlider: field = &p.UDContrast, stored = static_cast<std::int16_t>(value + 128), edit = kMonoContrastEdit; break;
    case kColourDarkSlider: field = &p.UDColorDarkness, edit = kColourDarkEdit; break;
    case kColourContrastSlider: field = &p.UDColorContrast, edit = kColourContrastEdit; break;
    default: return;
  }
  // changed compares the stored forms, so dragging back to the same value marks nothing, although
  // the picture is redrawn anyway.
  const bool changed = *field != stored;
  *field = stored;
  // Only slider moves rewrite the edit. After an edit's own change the text is already there, and
  // filling keeps the rewrite from coming back through EN_CHANGE.
  if (!fromEdit) {
    g_page.filling = true;
    SetDlgItemInt(page, edit, static_cast<UINT>(value), TRUE);
    g_page.filling = false;
  }
  SetSliderPosition(page, slider, value + 50);
  Recolour(page, c);
  if (changed) Changed(page, c);
}

// The value a slider's WM_HSCROLL asks for: a trackbar's position; a
// scroll bar moves one step for a line, five for a page, or to the thumb.
int SliderValue(HWND slider, int code, int thumb) {
  // A trackbar moves itself and is read back. A scroll bar does not move itself, so the new
  // position is worked out from the scroll code.
  if (IsTrackBar(slider)) return static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)) - 50;
  int position = GetScrollPos(slider, SB_CTL);
  switch (code) {
    case SB_LINELEFT: position -= 1; break;
    case SB_LINERIGHT: position += 1; break;
    case SB_PAGELEFT: position -= 5; break;
    case SB_PAGERIGHT: position += 5; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: position = thumb; break;
    case SB_LEFT: position = 0; break;
    case SB_RIGHT: position = 100; break;
    default: break;
  }
  // The result is not clamped here: position 98 plus a page step gives 103, a value of 53, which
  // ApplyValue clamps to 50.
  return position - 50;
}

// Colour density and VuzedIvori exclude each other: the conflict dialog
// decides (OK there switches VuzedIvori off).
bool ColourDensityAllowed(HWND page, SheetContext* c, std::int16_t next) {
  // The pending change is recorded before CheckColorFeatureConflict runs, and only a result of 1
  // lets the new value through.
  c->PendingChangeKind = kChangeColourDensity;
  c->PendingChangeValue = static_cast<WORD>(next);
  return CheckColorFeatureConflict(page, c, next, c->CurrentPrivate->UDVuzedIvori) == 1;
}

// The swatch program: its folder from the registry, started without a
// command line.
void StartSwatchProgram(HWND page, SheetContext* c) {
  WCHAR key[MAX_PATH] = {};
  // The registry key is the model's SwatchRegPath capability value, otherwise the index file's
  // component entry, otherwise a fixed key.
  if (!ReadCapabilityValue(c->PrinterHandle, c->PrinterInfoCopy.ModelName, u"SwatchRegPath", key, MAX_PATH) &&
      !GetComponentFileName(kCompRegKeySwatch, c->PrinterInfoCopy.ModelName, key, MAX_PATH))
    lstrcpynW(key, u"Software\\Pelmark\\ZEV Color Swatch Utility\\", MAX_PATH);
  HKEY opened = nullptr;
  // One character short of the buffer: a value stored without its
  // terminator still ends within it.
  WCHAR folder[MAX_PATH] = {};
  DWORD bytes = sizeof folder - sizeof(WCHAR), type = 0;
  const bool found = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) == ERROR_SUCCESS &&
                     RegQueryValueExW(opened, u"Install", nullptr, &type, reinterpret_cast<LPBYTE>(folder), &bytes) ==
                         ERROR_SUCCESS;
  if (opened) RegCloseKey(opened);
  // If the key or its Install value is missing, warning text 4317 is shown and no program is
  // started.
  if (!found) {
    WCHAR text[256] = {};
    if (c->StringModule) LoadResourceString(c->StringModule, 4317, text, 256);
    MessageBoxW(page, text, nullptr, MB_OK | MB_ICONWARNING);
    return;
  }
  WCHAR file[MAX_PATH] = {};
  if (!GetComponentFileName(kCompSwatchFile, c->PrinterInfoCopy.ModelName, file, MAX_PATH))
    lstrcpynW(file, u"\\swatch.exe", MAX_PATH);
  // The program path is the Install folder plus the file name, which by default starts with a
  // backslash; a path too long for MAX_PATH starts nothing.
  const std::u16string program = std::u16string(folder) + file;
  if (program.size() >= MAX_PATH) return;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The program is started with no command line, and both handles are closed at once, so the page
  // neither waits for it nor tracks it.
  if (CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

// Restore colour defaults (20) after the colour-feature check of the
// model's colour density; restore all defaults (21) without it.
void RestoreDefaults(HWND page, SheetContext* c, int id) {
  // For colour defaults, the model defaults' density goes through the conflict check first; a
  // refusal returns before any field is restored.
  if (id == kRestoreColour) {
    const RestorePair model = RestoreSourcePair(c, kRestoreModel);
    if (!model.defaults) return;
    c->PendingChangeKind = kChangeColourDensity;
    c->PendingChangeValue = static_cast<WORD>(model.defaults->UDColorDensity);
    if (CheckColorFeatureConflict(page, c, model.defaults->UDColorDensity, c->CurrentPrivate->UDVuzedIvori) != 1)
      return;
    // A failed restore returns without refreshing or marking the page.
    if (!RestoreColorDefaults(c, kRestoreModel)) return;
  } else if (!RestoreAllDefaults(c)) {
    return;
  }
  // After a restore the controls are refilled without rebuilding the saved-set list.
  NoteDefaultsRestored(page, c);
  Refresh(page, c, false);
  MarkPageChanged(page);
}

void SetMode(HWND page, SheetContext* c, int id) {
  PrivateDevmode& p = *c->CurrentPrivate;
  DEVMODEW& pub = c->CurrentDevmode->Public;
  // Monochrome takes its own fields only: the derived black-finish words and
  // the saved-set choice stay as the colour mode left them.
  if (id == kMono) {
    c->PendingChangeKind = 8;
    c->ConflictWord1 = c->ConflictWord2 = 0;
    p.ColorFlag = 0;
    p.ColorModeCode = 0;
    pub.dmColor = DMCOLOR_MONOCHROME;
    ShowModeGroups(page, c);
    return;
  }
  // Every colour mode sets ColorFlag and dmColor, and the switch then sets the mode, standard and
  // job codes. Matching and auto also set ColorAdjustMode; vivid and presentation leave it as it
  // was.
  p.ColorFlag = 1;
  pub.dmColor = DMCOLOR_COLOR;
  switch (id) {
    case kVivid: p.ColorModeCode = 1, p.StandardColorMode = 0, p.JobColorModeCode = 1; break;
    case kPresentation: p.ColorModeCode = 2, p.StandardColorMode = 0, p.JobColorModeCode = 2; break;
    case kMatching: p.ColorModeCode = 0, p.StandardColorMode = 0, p.ColorAdjustMode = 1, p.JobColorModeCode = 0; break;
    default: p.ColorModeCode = 3, p.StandardColorMode = 1, p.ColorAdjustMode = 0, p.JobColorModeCode = 3; break;
  }
  // The black-finish fields follow from the new mode codes, so the derive comes after the switch.
  DeriveBlackFinishFields(&p);
  ShowModeGroups(page, c);
  Changed(page, c);
}

bool Command(HWND page, SheetContext* c, int id, int code) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // Returns true for commands handled here; false passes the command back to the dialog procedure.
  if (id >= kAuto && id <= kPresentation && code == BN_CLICKED) return SetMode(page, c, id), true;
  if (id >= kHalftone0 && id <= kHalftone2 && code == BN_CLICKED) {
    const std::int16_t value = static_cast<std::int16_t>(id - kHalftone0);
    const bool changed = p.UDhalftone != value;
    p.UDhalftone = value;
    // A halftone change clears BlackFinishCode so that DeriveBlackFinishFields works it out
    // afresh.
    p.BlackFinishCode = 0;
    DeriveBlackFinishFields(&p);
    if (changed) Changed(page, c);
    return true;
  }
  if (id >= kFinish1 && id <= kFinish4 && code == BN_CLICKED) {
    static const int kBits[] = {1, 2, 4};
    // Radios 371..373 write bits 1, 2 and 4 into the low nibble and keep the upper bits; the
    // finish picture shows 293 for 373 and 292 otherwise.
    p.BlackFinishFlags = static_cast<std::uint16_t>((p.BlackFinishFlags & ~0xF) | kBits[id - kFinish1]);
    DeriveBlackFinishFields(&p);
    SendDlgItemMessageW(page, kFinishPicture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule),
                        id == kFinish4 ? 293 : 292);
    Changed(page, c);
    return true;
  }
  switch (id) {
    case kWayFixed: case kWayProfile: case kWayIcm: case kWayUser: {
      if (code != BN_CLICKED) return true;
      const std::int16_t way = id == kWayFixed ? 0 : id == kWayProfile ? 1 : id == kWayIcm ? 2 : 3;
      bool changed = p.UDcoloradjust != way;
      p.UDcoloradjust = way;
      // TakeUserSetting comes first in the ||, so it runs even when the way has already changed;
      // the list's current entry becomes the setting.
      if (way == 3) changed = TakeUserSetting(page, c) || changed;
      ApplyWayRules(page, c);
      // The picture and the saved-set list follow only real changes.
      if (changed) Recolour(page, c), Changed(page, c);
      return true;
    }
    case kProfiles: case kUserSettings: {
      // Only selection changes count; other combobox notifications are swallowed.
      if (code != CBN_SELCHANGE) return true;
      const LRESULT at = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
      const int data = static_cast<int>(SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
      bool changed = false;
      if (id == kProfiles) {
        changed = p.UDcoloradjustOpt != data;
        p.UDcoloradjustOpt = static_cast<std::int16_t>(data);
      } else {
        changed = TakeUserSetting(page, c);
      }
      if (changed) MarkPageChanged(page);
      return true;
    }
    case kColourDarkEdit: case kColourContrastEdit: case kMonoDarkEdit: case kMonoContrastEdit: {
      // Numbers only: no input method for these edits.
      ImmAssociateContext(GetDlgItem(page, id), nullptr);
      // The slot picks this edit's buffer in g_page.saved.
      const int slot = id == kColourDarkEdit ? 0 : id == kColourContrastEdit ? 1 : id == kMonoDarkEdit ? 2 : 3;
      NumericEditFilter(page, static_cast<UINT>(code), id, 0, -50, 50, g_page.saved[slot], 0, TRUE);
      // Writes the page made itself are ignored. GetDlgItemInt fails on text such as "-" or an
      // empty edit, and then nothing changes.
      if (code == EN_CHANGE && !g_page.filling) {
        BOOL ok = FALSE;
        const int value = static_cast<int>(GetDlgItemInt(page, id, &ok, TRUE));
        const int slider = id == kColourDarkEdit ? kColourDarkSlider : id == kColourContrastEdit ? kColourContrastSlider
                           : id == kMonoDarkEdit ? kMonoDarkSlider : kMonoContrastSlider;
        if (ok) ApplyValue(page, c, slider, value, true);
      }
      return true;
    }
    case kCalibrated: p.ColorPageFlag = p.ColorPageFlag ? 0 : 1; Changed(page, c); return true;
    case kDensity: {
      // Toggles between 1 and 0; any other stored value counts as off and becomes 1.
      const std::int16_t next = p.UDColorDensity == 1 ? 0 : 1;
      if (ColourDensityAllowed(page, c, next)) p.UDColorDensity = next;
      // The box is set from the field, so it shows the kept value whether or not the conflict
      // check allowed the change.
      CheckDlgButton(page, kDensity, p.UDColorDensity == 1 ? 1 : 0);
      Recolour(page, c);
      Changed(page, c);
      return true;
    }
    // Only bit 0 flips; Refresh reads the low two bits.
    case kOverPrint: p.UDfOverPrint = static_cast<std::int16_t>(p.UDfOverPrint ^ 1); Changed(page, c); return true;
    case kDitherPattern: case kDitherDiffusion: {
      // Pattern stores 1 and diffusion stores 3, the values Refresh reads back.
      const std::uint8_t value = id == kDitherPattern ? 1 : 3;
      const bool changed = p.UDDizaling != value;
      p.UDDizaling = value;
      if (changed) Changed(page, c);
      return true;
    }
    case kScreenCoarse: case kScreenFine: case kScreenDefault: {
      const int value = id == kScreenCoarse ? 0xFE : id == kScreenFine ? 0xFF : 0xFD;
      // The click is compared with the effective screen, so clicking the radio already shown
      // writes nothing, even when that radio was derived from the resolution. Example: DitherLevel
      // 0 at 300 dpi shows coarse; clicking coarse leaves the field alone, while clicking Default
      // stores 0xFD.
      if (EffectiveScreen(c) == value) return true;
      p.DitherLevel = static_cast<decltype(p.DitherLevel)>(value);
      Changed(page, c);
      return true;
    }
    case kSharpen: p.ColorOptionFlags ^= 0x2; Changed(page, c); return true;
    case kSwatch: StartSwatchProgram(page, c); return true;
    case kRestoreColour: case kRestoreAll:
      if (code == BN_CLICKED) RestoreDefaults(page, c, id);
      return true;
    case kPageLogo: case kPageLink:
      // The logo always opens the support page; the link does so only while it is enabled.
      if (id == kPageLogo || IsWindowEnabled(GetDlgItem(page, kPageLink)))
        OpenSupportUrl(page, c->PrinterHandle, p.ModelName);
      return true;
    case kHelp: ShowHelpContext(page, c, kPageHelpContext); return true;
    default: {
      // Everything else goes to the saved-set handling, where false means not handled.
      bool refresh = false;
      if (!HandleSettingSetCommand(page, c, id, code, &refresh)) return false;
      if (refresh) Refresh(page, c, false);
      return true;
    }
  }
}

}  // namespace

static INT_PTR ImageDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // PSN_HELP is answered here, and the link font is freed whenever the page is left, applied or
  // reset, before any other handling.
  if (message == WM_NOTIFY && lParam) {
    const auto code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == PSN_HELP) {
      ShowHelpContext(window, PageContext(window), kPageHelpContext);
      return TRUE;
    }
    if (g_page.linkFont && (code == PSN_KILLACTIVE || code == PSN_APPLY || code == PSN_RESET)) {
      DeleteObject(g_page.linkFont);
      g_page.linkFont = nullptr;
    }
  }
  INT_PTR result = 0;
  // Common page handling comes first; after its WM_INITDIALOG, the black-finish radios are chosen
  // by capability.
  if (HandleCommonPageMessage(window, message, wParam, lParam, kColourTexts, &result)) {
    if (message == WM_INITDIALOG && PageContext(window)) ShowBlackFinishRadios(window, PageContext(window));
    return result;
  }
  SheetContext* c = PageContext(window);
  if (!c) return FALSE;
  // Link messages use the font slot shared in g_page.
  if (HandleLinkMessage(window, c, message, wParam, lParam, &g_page.linkFont, &result)) return result;
  switch (message) {
    // Each activation rereads the user settings and refills every control.
    case WM_CHILDACTIVATE: Activate(window, c); return FALSE;
    case WM_COMMAND: return Command(window, c, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_HSCROLL: {
      HWND slider = reinterpret_cast<HWND>(lParam);
      const int id = GetDlgCtrlID(slider);
      // Scroll messages from any other control are left to the default handling.
      if (id != kMonoDarkSlider && id != kMonoContrastSlider && id != kColourDarkSlider && id != kColourContrastSlider)
        return FALSE;
      // The thumb position is the signed high word of wParam.
      ApplyValue(window, c, id, SliderValue(slider, LOWORD(wParam), static_cast<short>(HIWORD(wParam))), false);
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: HandlePageContextHelp(window, message, wParam, lParam, kColourHelp, c); return TRUE;
    // Palette requests are answered with the sample picture's own reply.
    case WM_QUERYNEWPALETTE: return SendDlgItemMessageW(window, kPicture, WM_QUERYNEWPALETTE, 0, 0);
    case WM_NCPAINT:
      // The sample picture's palette, realised again before the frame is drawn.
      SendDlgItemMessageW(window, kPicture, WM_QUERYNEWPALETTE, 0, 0);
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR ImageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Each message runs the body inside ktrv::AtBoundary, which is passed 0 as an INT_PTR.
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return ImageDlgProcBody(window, message, wParam, lParam); });
}
