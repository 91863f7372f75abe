// The Job Options page (template 200): quality, toner saving, job type with
// its secure-print settings, copies and collation, orientation and the two
// turns, output bin and the A3 finishing word, scaling, blank-page skipping,
// VuzedIvori, the TrueType choice, and the buttons of the watermark list,
// Advanced, font substitution and the job-information watermark module.
// Copies and scale are stored when the page is left, after their range
// check; everything else is stored as it is chosen.
//
// Choosing a proof or secure job without a PIN opens the secure-print
// dialog once: Cancel there restores the previous type, and a later proof
// or secure choice is then taken without asking until Normal is chosen
// again (the PIN is asked for at print time, or the job is refused there).
#include "JobOptionsPage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "AdvancedDialog.h"
#include "Boundary.h"
#include "CapabilityFile.h"
#include "ControlMessages.h"
#include "DefaultDevmode.h"
#include "FontSubstitutionDialog.h"
#include "HelpAndAbout.h"
#include "JobInfoModuleContract.h"
#include "OverlayDialogs.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SecurePrintDialog.h"
#include "SettingConflicts.h"
#include "SheetPages.h"
#include "Startup.h"
#include "TextRoutines.h"
#include "WatermarkListDialog.h"
#include "platform/CommCtrl.h"
#include "platform/WinFile.h"
#include "platform/WinGdi.h"
#include "platform/WinShell.h"
#include "platform/WinSpool.h"

namespace {

// Control ids of template 200. Each radio group uses consecutive ids, because CheckRadioButton
// ranges, the quality arithmetic in RadioQuality and the toner and TrueType ranges all depend on
// that order.
enum : int {
  kIdRestore = 20,
  kIdLogo = 60,
  kIdLink = 70,
  kIdQualityPicture = 211,
  kIdQuality3First = 212,  // 212-214: -4, -3, -2
  kIdQuality4First = 215,  // 215-218: -4 .. -1
  kIdQuality2First = 236,  // 236, 237: -3, -2
  kIdTonerSave = 219,
  kIdNormal = 221,
  kIdProof = 222,
  kIdSecure = 223,
  kIdSecureKeep = 224,
  kIdSecureSettings = 225,
  kIdCopies = 227,
  kIdCopiesSpin = 228,
  kIdCollate = 229,
  kIdPortrait = 231,
  kIdLandscape = 232,
  kIdLandscapeTurn = 233,
  kIdPortraitTurn = 234,
  kIdOrientationPicture = 235,
  kIdBinOwnLabel = 239,  // the template's own label of the list (240 is the finishing group)
  kIdBinLabel = 240,
  kIdBinLabel2 = 241,
  kIdOutputBin = 242,
  kIdFinishingLabel = 243,
  kIdFinishing = 245,
  kIdScaleLabel = 251,
  kIdScale = 252,
  kIdScaleSpin = 253,
  kIdNoScaling = 254,
  kIdScaleNote = 255,
  kIdWatermarks = 260,
  kIdOverlays = 261,
  kIdAdvanced = 262,
  kIdJobInfoWatermark = 264,
  kIdSkipBlank = 265,
  kIdVuzedIvori = 382,
  kIdFontSubstitution = 441,
  kIdTonerRadio0 = 2571,  // 2571-2573: p250 = 0, 1, 2
  kIdTrueType0 = 2689,
  kIdTrueType1 = 2690,
};
// Bits of PrivateDevmode::DeviceOption. The finisher bit gates the finishing list and the extra
// bins; the disk bit gates the proof and secure job types.
constexpr DWORD kDeviceOptionFinisher = 0x1, kDeviceOptionDisk = 0x2;
// LeavePage checks copies and scale against these bounds, and Spin wraps around at them.
constexpr int kMinCopies = 1, kMaxCopies = 999, kMinScale = 25, kMaxScale = 400;
// Bin values put into the output-bin list: two without a finisher, three with one.
constexpr int kBinsWithoutFinisher[] = {0, 1}, kBinsWithFinisher[] = {0, 17, 18};

// Pairs of control id and string id, ended by {-1, 0}, given to HandleCommonPageMessage. The
// quality radios of the two-, three- and four-choice groups reuse the same strings.
const ControlText kJobTexts[] = {
    {210, 2400},  {212, 10800}, {213, 10801}, {214, 10802}, {215, 10800}, {216, 10801}, {217, 10802}, {218, 10803},
    {236, 10801}, {237, 10802}, {382, 6550},  {219, 2409},  {2570, 2409}, {2571, 2410}, {2572, 2411}, {2573, 2412},
    {220, 7500},  {221, 7501},  {222, 7503},  {223, 7504},  {224, 7505},  {225, 7703},  {226, 2316},  {229, 7704},
    {230, 2302},  {231, 2303},  {232, 2304},  {233, 7707},  {234, 2305},  {240, 5310},  {241, 5312},  {243, 5311},
    {250, 2515},  {251, 2515},  {254, 2518},  {255, 2519},  {2688, 4200}, {2689, 4201}, {2690, 4202}, {260, 11000},
    {261, 11001}, {262, 11002}, {441, 11004}, {264, 11006}, {265, 11007}, {266, 2427},  {267, 2425},  {268, 2426},
    {20, 2207},   {-1, 0}};

// Pairs of control id and help id, ended by {0, 0}, given to HandlePageContextHelp.
const ControlHelp kJobHelp[] = {
    {210, 5160},  {211, 5160},  {212, 5160},  {213, 5160},  {214, 5160},  {215, 5160},  {216, 5160},  {217, 5160},
    {218, 5160},  {236, 5160},  {237, 5160},  {382, 5178},  {219, 5161},  {2570, 5161}, {2571, 5161}, {2572, 5161},
    {2573, 5161}, {220, 5165},  {221, 5163},  {222, 5163},  {223, 5163},  {224, 5163},  {225, 5164},  {226, 5165},
    {227, 5165},  {228, 5165},  {229, 5166},  {230, 5162},  {231, 5162},  {232, 5162},  {233, 5162},  {234, 5162},
    {235, 5162},  {240, 5167},  {241, 5167},  {242, 5167},  {243, 5168},  {245, 5168},  {250, 5169},  {251, 5169},
    {252, 5169},  {253, 5169},  {254, 5169},  {255, 5169},  {2688, 5128}, {2689, 5128}, {2690, 5128}, {260, 5174},
    {261, 5175},  {262, 5176},  {441, 5314},  {265, 5177},  {266, 5179},  {267, 5161},  {268, 5161},  {70, 5075},
    {60, 5010},   {20, 5027},   {0, 0}};

// Process-wide page state (one sheet per process shows this page).
struct PageState {
  // Set through HandleLinkMessage and deleted, then nulled, on a permitted PSN_KILLACTIVE, on
  // PSN_APPLY or on PSN_RESET.
  HFONT linkFont = nullptr;
  // True between EN_SETFOCUS and EN_KILLFOCUS of the scale field. An EN_UPDATE caused by Refresh
  // or a spin therefore marks nothing.
  bool scaleFocus = false;
  bool promptOpen = false;     // the secure-print dialog opened by a job-type choice is up
  bool promptRefused = false;  // that dialog was cancelled; no more asking until Normal
};
PageState g_page;

LRESULT Item(HWND page, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(page, id, message, wParam, lParam);
}
// Showing also enables, whatever MayEdit says; the last loop in Refresh switches those controls
// off again when editing is not allowed.
void Show(HWND page, int id, bool shown) {
  ShowWindow(GetDlgItem(page, id), shown ? SW_SHOW : SW_HIDE);
  EnableWindow(GetDlgItem(page, id), shown);
}
void Enable(HWND page, int id, bool enabled) { EnableWindow(GetDlgItem(page, id), enabled); }

// A missing string yields an empty text, and longer strings are cut to 255 characters.
std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR buffer[256] = {};
  LoadStringW(c->StringModule, id, buffer, 256);
  return buffer;
}

// A change by hand: the saved-set list shows its changed entry; the sheet
// learns of it.
void MarkChanged(HWND page, SheetContext* c) {
  SelectHandChangedEntry(page, c);
  MarkPageChanged(page);
}
// Orientation-like changes mark the set only while it follows a preset.
void MarkTracked(HWND page, SheetContext* c) {
  if (IsPresetTracked(c)) SelectHandChangedEntry(page, c);
  MarkPageChanged(page);
}

// ---- Quality ------------------------------------------------------------------------

int OfferedQualities(const PrinterInfo* info) {
  int count = 0;
  for (int16_t q : info->QualityType) count += q != -1;
  return count;
}

// The quality index in force: dmPrintQuality when negative; for a
// resolution, p716 when set, else the index of that resolution.
int QualityInForce(const SheetContext* c) {
  // Worked cases: dmPrintQuality -3 gives -3. A value of 600 with UDUiQuality -2 gives -2. A value
  // of 600 with UDUiQuality 0 gives the index FindResolutionIndex finds for 600. Values from 0 to
  // 299 are returned as they are.
  const int quality = c->CurrentDevmode->Public.dmPrintQuality;
  if (quality < 0) return quality;
  if (quality >= 300) return c->CurrentPrivate->UDUiQuality < 0 ? c->CurrentPrivate->UDUiQuality
                                                                 : FindResolutionIndex(&c->PrinterInfoCopy, quality);
  return quality;
}

// The radio that stands for `index` in the group the model's list uses.
int QualityRadio(const SheetContext* c, int index) {
  // With two qualities, -3 picks the first radio and anything else the second. With three, a
  // devmode at 300 dpi is shown as -2. Any other count uses the four-radio group, where for
  // example -1 gives 218.
  switch (OfferedQualities(&c->PrinterInfoCopy)) {
    case 2: return index == -3 ? kIdQuality2First : kIdQuality2First + 1;
    case 3:
      if (c->CurrentDevmode->Public.dmPrintQuality == 300) index = -2;
      return index == -4 ? kIdQuality3First : index == -2 ? kIdQuality3First + 2 : kIdQuality3First + 1;
    default:
      return index == -4 ? kIdQuality4First : index == -2 ? kIdQuality4First + 2
                         : index == -1 ? kIdQuality4First + 3 : kIdQuality4First + 1;
  }
}

// The index a radio stands for; 0 for any other control.
int RadioQuality(int id) {
  // The inverse of QualityRadio: 212 gives -4, 218 gives -1 and 237 gives -2. The 0 for other ids
  // is what OnCommand uses to tell quality radios from other controls.
  if (id >= kIdQuality3First && id <= kIdQuality3First + 2) return id - kIdQuality3First - 4;
  if (id >= kIdQuality4First && id <= kIdQuality4First + 3) return id - kIdQuality4First - 4;
  if (id == kIdQuality2First || id == kIdQuality2First + 1) return id - kIdQuality2First - 3;
  return 0;
}

void ShowQualityPicture(HWND page, const SheetContext* c, int index) {
  const int16_t recolour[7] = {};
  Item(page, kIdQualityPicture, MBM_SETCHECK, 1);
  Item(page, kIdQualityPicture, MBM_SETRECOLOR, 0, reinterpret_cast<LPARAM>(recolour));
  // -4 picks bitmap 23, -3 picks 22, -2 picks 21, and any other index picks 20.
  const int bitmap = index == -4 ? 23 : index == -3 ? 22 : index == -2 ? 21 : 20;
  Item(page, kIdQualityPicture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), bitmap);
}

void ShowQuality(HWND page, const SheetContext* c) {
  const int count = OfferedQualities(&c->PrinterInfoCopy);
  for (int id = kIdQuality2First; id <= kIdQuality2First + 1; ++id) Show(page, id, count == 2);
  for (int id = kIdQuality3First; id <= kIdQuality3First + 2; ++id) Show(page, id, count == 3);
  // Only the group matching the offered count is shown; every count other than 2 or 3 uses the
  // group of four.
  for (int id = kIdQuality4First; id <= kIdQuality4First + 3; ++id) Show(page, id, count != 2 && count != 3);
  const int index = QualityInForce(c);
  const int radio = QualityRadio(c, index);
  const int first = count == 2 ? kIdQuality2First : count == 3 ? kIdQuality3First : kIdQuality4First;
  const int last = count == 2 ? first + 1 : count == 3 ? first + 2 : first + 3;
  CheckRadioButton(page, first, last, radio);
  // The picture follows the radio actually checked, not the raw index; with three qualities at 300
  // dpi it shows -2's picture.
  ShowQualityPicture(page, c, RadioQuality(radio));
}

void ChooseQuality(HWND page, SheetContext* c, int index) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  c->PendingChangeKind = kChangeQuality;
  c->PendingChangeValue = static_cast<WORD>(GetResolutionModeFlags(info, index, 0, index));
  c->CurrentPrivate->UDUiQuality = static_cast<int16_t>(index);
  // When the model's default quality is negative, the devmode holds the index itself; otherwise it
  // holds that index's dpi, and UDUiQuality keeps the index so QualityInForce can find it again.
  c->CurrentDevmode->Public.dmPrintQuality =
      static_cast<short>(GetDefaultPrintQuality(info) < 0 ? index : GetResolutionDpi(info, index));
  ShowQualityPicture(page, c, index);
  MarkChanged(page, c);
}

// p226 follows p246: doubled while the print mode is 1 at 1200 dpi.
void DeriveHbrMode(SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // For example, UDfHbrMode 3 gives 6 in print mode 1 at 1200 dpi, and stays 3 at 600 dpi or in
  // any other print mode.
  const bool doubled =
      p.UDPrintMode == 1 && GetResolutionDpi(&c->PrinterInfoCopy, c->CurrentDevmode->Public.dmPrintQuality) == 1200;
  p.HbrMode = static_cast<int16_t>(doubled ? p.UDfHbrMode * 2 : p.UDfHbrMode);
}

// ---- Job type -----------------------------------------------------------------------

void ShowJobType(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // Without the disk option the stored job type itself is forced to Normal, not just the radios.
  if (!(p.DeviceOption & kDeviceOptionDisk)) p.UDwJobType = 0;
  const int radio = p.UDwJobType == 1   ? kIdProof
                    : p.UDwJobType == 2 ? ((p.SecureJobFlags & kSecureJobPermanent) ? kIdSecureKeep : kIdSecure)
                                        : kIdNormal;
  // The range 221–224 covers all four job-type radios.
  CheckRadioButton(page, kIdNormal, kIdSecureKeep, radio);
  const bool disk = (p.DeviceOption & kDeviceOptionDisk) && c->MayEdit;
  for (int id = kIdNormal; id <= kIdSecureKeep; ++id) Enable(page, id, disk);
  Enable(page, kIdSecureSettings, p.UDwJobType != 0 && c->MayEdit);
  // A proof job hides and disables the collate box; other types show it and enable it only while
  // editing is allowed.
  ShowWindow(GetDlgItem(page, kIdCollate), p.UDwJobType == 1 ? SW_HIDE : SW_SHOW);
  Enable(page, kIdCollate, p.UDwJobType != 1 && c->MayEdit);
}

void ChooseJobType(HWND page, SheetContext* c, int id) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // The previous type and flags are restored if the prompt is cancelled.
  const std::int16_t oldType = p.UDwJobType;
  const std::uint32_t oldFlags = p.SecureJobFlags;
  p.UDwJobType = id == kIdNormal ? 0 : id == kIdProof ? 1 : 2;
  if (id == kIdSecureKeep) p.SecureJobFlags |= kSecureJobPermanent;
  else p.SecureJobFlags &= ~kSecureJobPermanent;
  // Only Normal clears the refusal, so after one Cancel the next proof or secure choice is stored
  // without a prompt.
  if (id == kIdNormal) g_page.promptRefused = false;
  // The prompt appears only while the secure-job flags carry kSecureJobNewRecord; promptOpen keeps
  // a second prompt from opening while one is up.
  if (id != kIdNormal && (p.SecureJobFlags & kSecureJobNewRecord) && !g_page.promptOpen && !g_page.promptRefused) {
    g_page.promptOpen = true;
    const INT_PTR answer = RunSecurePrintDialog(page, c, kSecurePrintTemplate);
    g_page.promptOpen = false;
    if (answer != IDOK) {
      p.UDwJobType = oldType;
      p.SecureJobFlags = oldFlags;
      g_page.promptRefused = true;
      SetFocus(GetDlgItem(page, kIdNormal));
    }
  }
  // The radios show the type stored: Normal after a refused prompt, or the
  // type the settings came with, which a checked Normal would belie.
  ShowJobType(page, c);
  MarkPageChanged(page);
}

// The toner-saving box and radios show one value, whichever the user set it with.
void ShowTonerSaving(HWND page, const PrivateDevmode& p) {
  // The box is checked for any nonzero value. The radios are set only for 0 to 2, so other values
  // leave the radios as they were.
  CheckDlgButton(page, kIdTonerSave, p.UDTonerSave != 0 ? BST_CHECKED : BST_UNCHECKED);
  if (p.UDTonerSave >= 0 && p.UDTonerSave <= 2)
    CheckRadioButton(page, kIdTonerRadio0, kIdTonerRadio0 + 2, kIdTonerRadio0 + p.UDTonerSave);
}

// ---- Orientation --------------------------------------------------------------------

void ShowOrientationPicture(HWND page, const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  // Portrait picks 133 when turned, else 130. Landscape picks 131 when LandscapeDirection is 1,
  // else 132.
  const int bitmap = c->CurrentDevmode->Public.dmOrientation == DMORIENT_PORTRAIT ? (p.PortraitTurned ? 133 : 130)
                                                                                : (p.LandscapeDirection == 1 ? 131 : 132);
  Item(page, kIdOrientationPicture, MBM_SETCHECK, 1);
  Item(page, kIdOrientationPicture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), bitmap);
}

// The kind word of the paper printed on: the fit-to paper while fitting,
// custom and user papers by their class flag.
int PrintedPaperKind(const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  const bool fit = p.FitToPageFlags & 0x1;
  const int paper = fit ? p.OutputPaperId : c->CurrentDevmode->Public.dmPaperSize;
  const bool classFlag = fit ? (p.FitToPageFlags & 0x10) != 0 : p.UDfUserDefPaper != 0;
  const int index = FindModelPaperIndex(&c->PrinterInfoCopy, paper);
  // Papers 256, 263 and 264, and any paper missing from the model's list, give 7 with the class
  // flag and 1 without it.
  if (paper == 256 || paper == 263 || paper == 264 || index < 0) return classFlag ? 7 : 1;
  return GetPaperKindFlags(&c->PrinterInfoCopy, index);
}

void ToggleLandscapeTurn(SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  p.LandscapeDirection = static_cast<int16_t>(p.LandscapeDirection ? 0 : 1);
  // Paper kind bit 0x2 puts the direction in bits 4–7 of JobOptionFlag, otherwise in bits 0–3. For
  // example, 0x21 with kind 0x2 and direction 1 becomes (0x21 & ~0xF0) | 0x10 = 0x11.
  const int shift = (PrintedPaperKind(c) & 0x2) ? 4 : 0;
  p.JobOptionFlag = static_cast<int16_t>((p.JobOptionFlag & ~(0xF << shift)) | ((p.LandscapeDirection & 0xF) << shift));
}

// ---- Output bin and finishing -------------------------------------------------------

struct FinishingWords {
  uint32_t e, f;
};
FinishingWords FinishingFor(const PrinterInfo* info) {
  // Bit 0x4 is tested before 0x2, so a type with both bits gets the 0x1000000 pair.
  if (info->wFinisherType & 0x4) return {0x1000000, 0x2000000};
  if (info->wFinisherType & 0x2) return {0x100000, 0x200000};
  return {0x10000, 0x20000};
}
// Left-type words carry one of the `e` bits (0x10000, 0x100000, 0x1000000), including `e | 1`;
// top-type words carry an `f` bit. Words 0 and 1 are neither.
bool IsLeftType(uint32_t word) { return word & 0x1110000; }
bool IsTopType(uint32_t word) { return word & 0x2220000; }
bool IsA3Model(const SheetContext* c) { return c->PrinterInfoCopy.Capabilities & kCapA3Printer; }

void FillOutputBins(HWND page, const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  const bool finisher = p.DeviceOption & kDeviceOptionFinisher;
  Item(page, kIdOutputBin, CB_RESETCONTENT);
  const int* bins = finisher ? kBinsWithFinisher : kBinsWithoutFinisher;
  const int count = finisher ? 3 : 2;
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    const int bin = bins[i];
    // Bins 0, 1 and 17 take strings 4500, 4501 and 4502; any other bin takes 4503.
    const int string = 4500 + (bin == 0 ? 0 : bin == 1 ? 1 : bin == 17 ? 2 : 3);
    const LRESULT at = Item(page, kIdOutputBin, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(c, string).c_str()));
    Item(page, kIdOutputBin, CB_SETITEMDATA, static_cast<WPARAM>(at), bin);
    // A stored bin not in the list selects the first entry on screen only; UDOutputBin is not
    // changed.
    if (bin == p.UDOutputBin) selected = i;
  }
  Item(page, kIdOutputBin, CB_SETCURSEL, static_cast<WPARAM>(selected));
}

void FillFinishing(HWND page, const SheetContext* c) {
  const FinishingWords w = FinishingFor(&c->PrinterInfoCopy);
  // The five entries are matched in order to strings 5400 to 5404. A stored word that matches none
  // of them selects the first entry.
  const uint32_t words[5] = {0, 1, w.e | 1, w.e, w.f};
  Item(page, kIdFinishing, CB_RESETCONTENT);
  int selected = 0;
  for (int i = 0; i < 5; ++i) {
    const LRESULT at = Item(page, kIdFinishing, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(c, 5400 + i).c_str()));
    Item(page, kIdFinishing, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(words[i]));
    if (words[i] == c->CurrentPrivate->FinishingFlags) selected = i;
  }
  Item(page, kIdFinishing, CB_SETCURSEL, static_cast<WPARAM>(selected));
}

void ShowBinAndFinishing(HWND page, const SheetContext* c) {
  const bool a3 = IsA3Model(c);
  // The bin controls are shown only for A3 models, and the finishing controls need the finisher
  // option too. Both lists are filled even while hidden.
  for (int id : {kIdBinOwnLabel, kIdBinLabel, kIdBinLabel2, kIdOutputBin}) Show(page, id, a3);
  const bool finishing = a3 && (c->CurrentPrivate->DeviceOption & kDeviceOptionFinisher);
  for (int id : {kIdFinishingLabel, kIdFinishing}) Show(page, id, finishing);
  FillOutputBins(page, c);
  FillFinishing(page, c);
}

LPARAM SelectedData(HWND page, int id) {
  const LRESULT at = Item(page, id, CB_GETCURSEL);
  // Without a selection this returns -1, which both choosers treat as nothing chosen.
  return at < 0 ? -1 : Item(page, id, CB_GETITEMDATA, static_cast<WPARAM>(at));
}

void ChooseOutputBin(HWND page, SheetContext* c) {
  const LPARAM bin = SelectedData(page, kIdOutputBin);
  if (bin < 0) return;
  PrivateDevmode& p = *c->CurrentPrivate;
  // Only a result of 1 from CheckPendingChange stores the bin and refills the finishing list.
  if (CheckPendingChange(page, c, kChangeOutputBin, static_cast<int>(bin)) == 1) {
    p.UDOutputBin = static_cast<int16_t>(bin);
    SelectHandChangedEntry(page, c);
    FillFinishing(page, c);
  }
  FillOutputBins(page, c);  // the stored bin, also after a correction
  FeedLayoutPreview(page, c);
  UpdateSettingsSummary(page, c, kSummaryAll);
  MarkPageChanged(page);
}

void ChooseFinishing(HWND page, SheetContext* c) {
  const LRESULT index = Item(page, kIdFinishing, CB_GETCURSEL);
  const LPARAM chosen = SelectedData(page, kIdFinishing);
  if (index < 0 || chosen < 0) return;
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  const auto word = static_cast<uint32_t>(chosen);
  c->PendingChangeKind = kChangeFinishing;
  // The pending value is the list position, while the conflict check below gets the finishing word
  // itself.
  c->PendingChangeValue = static_cast<WORD>(index);
  if (CheckSettingConflicts(page, c, PaperRowForCheck(c, dm.dmPaperSize, p.OutputPaperId), dm.dmDefaultSource,
                            p.MediaTypeId, dm.dmDuplex, p.UDOutputBin, p.UDdwFinishingMode, p.DeviceOption,
                            p.FeedFlags, word) == 1) {
    p.FinishingFlags = word;
    SelectHandChangedEntry(page, c);
    // A left-binding word moves binding areas 18–20 to 17, in both fields, and turns short-edge
    // duplex into long-edge. A top-binding word moves 17, 19 and 20 to 18 and turns long-edge into
    // short-edge.
    if (IsLeftType(word)) {
      if (p.BindingArea >= 18 && p.BindingArea <= 20) p.BindingArea = p.UDBandArea_Nup = 17;
      if (dm.dmDuplex == DMDUP_HORIZONTAL) dm.dmDuplex = DMDUP_VERTICAL;
    } else if (IsTopType(word)) {
      if (p.BindingArea == 17 || p.BindingArea == 19 || p.BindingArea == 20) p.BindingArea = p.UDBandArea_Nup = 18;
      if (dm.dmDuplex == DMDUP_VERTICAL) dm.dmDuplex = DMDUP_HORIZONTAL;
    }
    FillOutputBins(page, c);
  }
  // The finishing list is refilled whether or not the word was accepted, so a refused choice shows
  // the stored word again.
  FillFinishing(page, c);
  FeedLayoutPreview(page, c);
  UpdateSettingsSummary(page, c, kSummaryAll);
  MarkPageChanged(page);
}

// ---- Scaling ------------------------------------------------------------------------

bool ScalingOff(const SheetContext* c) {
  // With UDbIgnoreAPScale set, ScaleFieldOff decides; otherwise scaling is off when DM_SCALE is
  // absent.
  return c->CurrentPrivate->UDbIgnoreAPScale ? c->CurrentPrivate->ScaleFieldOff != 0
                                             : !(c->CurrentDevmode->Public.dmFields & DM_SCALE);
}

void ShowScaling(HWND page, const SheetContext* c) {
  CheckDlgButton(page, kIdNoScaling, ScalingOff(c) ? BST_CHECKED : BST_UNCHECKED);
  Enable(page, kIdScale, !ScalingOff(c) && c->MayEdit);
  Enable(page, kIdScaleSpin, !ScalingOff(c) && c->MayEdit);
}

void ToggleScaling(HWND page, SheetContext* c) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  bool off;
  // In ignore mode the flag is toggled first and its new value decides. Otherwise a click while
  // DM_SCALE is set turns scaling off.
  if (p.UDbIgnoreAPScale) {
    p.ScaleFieldOff = static_cast<int16_t>(p.ScaleFieldOff ? 0 : 1);
    off = p.ScaleFieldOff != 0;
  } else {
    off = dm.dmFields & DM_SCALE;
  }
  if (off) {
    dm.dmFields &= ~static_cast<DWORD>(DM_SCALE);
    // Turning scaling off resets both the devmode and the field to 100, so LeavePage later stores
    // 100. DM_SCALE is cleared in ignore mode too.
    dm.dmScale = 100;
    SetDlgItemInt(page, kIdScale, 100, FALSE);
  } else {
    dm.dmFields |= DM_SCALE;
  }
  ShowScaling(page, c);
  MarkTracked(page, c);
}

// ---- Logo, link, job-information watermark module --------------------------------------

bool HasJobInfoModule(const SheetContext* c, LPWSTR path) {
  // The module must be named for the model (a length above 0) and its file must exist.
  return GetJobInfoWmkPath(c->PrinterHandle, c->CurrentPrivate->ModelName, path) > 0 &&
         GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// The job-information module's own help file, beside the module: its
// contents through WinHelp. Nothing without a module named for the model.
void OpenJobInfoModuleHelp(HWND page, const SheetContext* c) {
  WCHAR path[MAX_PATH] = {};
  if (GetJobInfoWmkPath(c->PrinterHandle, c->CurrentPrivate->ModelName, path) == 0) return;
  std::u16string file(path);
  const std::size_t separator = file.find_last_of(u"\\/");
  // Without a separator the whole path is erased, leaving only the help file's name.
  file.erase(separator == std::u16string::npos ? 0 : separator + 1);
  file += u"QXJOBWMK.HLP";
  WinHelpW(page, file.c_str(), HELP_CONTENTS, 0);
}

// The module's own settings dialog for this printer; nothing is marked.
void OpenJobInfoModule(HWND page, const SheetContext* c) {
  WCHAR path[MAX_PATH] = {};
  if (!HasJobInfoModule(c, path)) return;
  DWORD needed = 0;
  // A sizing call comes first; the level-1 info provides the printer name passed to the module.
  GetPrinterW(c->PrinterHandle, 1, nullptr, 0, &needed);
  if (needed == 0) return;
  std::basic_string<BYTE> info(needed, 0);
  if (!GetPrinterW(c->PrinterHandle, 1, info.data(), needed, &needed)) return;
  const auto* printer = reinterpret_cast<const PRINTER_INFO_1W*>(info.data());
  HMODULE module = nullptr;
  {
    ActivationScope scope;  // the module binds its own dependencies through our manifest
    module = LoadLibraryW(path);
  }
  if (!module) return;
  // A module without the export is loaded and freed without being called.
  if (auto proc = reinterpret_cast<JobInfoWMK_SettingWFn>(reinterpret_cast<void*>(GetProcAddress(module, "JobInfoWMK_SettingW"))))
    proc(page, printer->pName);
  FreeLibrary(module);
}

// ---- Refresh ------------------------------------------------------------------------

// Spin arrows tell up from down by the thumb: an up-down ranges -1..0 (up
// lands on 0), a scroll bar 0..1.
void SetSpinRange(HWND page, int id) {
  WCHAR name[32] = {};
  GetClassNameW(GetDlgItem(page, id), name, 32);
  // UDM_SETRANGE's low word is the maximum and its high word the minimum, giving -1..0. Spin reads
  // a thumb at 0 as up.
  if (std::u16string(name) == UPDOWN_CLASSW) Item(page, id, UDM_SETRANGE, 0, MAKELPARAM(0, -1));
  else SetScrollRange(GetDlgItem(page, id), SB_CTL, 0, 1, FALSE);
}

void Refresh(HWND page, SheetContext* c) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  CheckRadioButton(page, kIdPortrait, kIdLandscape, dm.dmOrientation == DMORIENT_PORTRAIT ? kIdPortrait : kIdLandscape);
  // The turn box is checked when LandscapeDirection is 0, and cleared for any other value.
  CheckDlgButton(page, kIdLandscapeTurn, p.LandscapeDirection == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kIdPortraitTurn, p.PortraitTurned == 1 ? BST_CHECKED : BST_UNCHECKED);
  ShowOrientationPicture(page, c);
  ShowQuality(page, c);
  CheckDlgButton(page, kIdVuzedIvori, p.UDVuzedIvori == 1 ? BST_CHECKED : BST_UNCHECKED);
  // The VuzedIvori box is shown only with a nonzero colour flag and a nonzero capability value.
  Show(page, kIdVuzedIvori,
       p.ColorFlag != 0 && GetVuzedIvoriCapability(c->PrinterHandle, c->CurrentPrivate->ModelName) != 0);
  ShowTonerSaving(page, p);
  // Bit 0 of PrintModeCode picks the TrueType radio. Font substitution stays enabled unless the
  // code is exactly 1.
  CheckRadioButton(page, kIdTrueType0, kIdTrueType1, (p.PrintModeCode & 1) ? kIdTrueType1 : kIdTrueType0);
  Enable(page, kIdFontSubstitution, p.PrintModeCode != 1 && c->MayEdit);
  ShowJobType(page, c);
  // Three characters allow up to 999 to be typed; the range itself is checked on leaving.
  Item(page, kIdCopies, EM_LIMITTEXT, 3);
  SetDlgItemInt(page, kIdCopies, static_cast<UINT>(dm.dmCopies), FALSE);
  SetSpinRange(page, kIdCopiesSpin);
  SetSpinRange(page, kIdScaleSpin);
  CheckDlgButton(page, kIdCollate, p.CollateFlag ? BST_CHECKED : BST_UNCHECKED);
  ShowBinAndFinishing(page, c);
  Item(page, kIdScale, EM_LIMITTEXT, 3);
  SetDlgItemInt(page, kIdScale, static_cast<UINT>(dm.dmScale), FALSE);
  ShowScaling(page, c);
  CheckDlgButton(page, kIdSkipBlank, p.UDBlankPaper_Skip ? BST_CHECKED : BST_UNCHECKED);
  WCHAR path[MAX_PATH] = {};
  Show(page, kIdJobInfoWatermark, HasJobInfoModule(c, path));
  ShowLinkAndLogo(page, c);
  FeedLayoutPreview(page, c);
  // Without permission every control goes off (21, the other pages' Restore
  // all, is not on this template: switching it off does nothing here).
  if (!c->MayEdit)
    for (int id : {211, 212, 213, 214, 215, 216, 217, 218, 236, 237, 382, 219, 2571, 2572, 2573, 221, 222, 223, 224,
                   225, 226, 227, 228, 229, 231, 232, 233, 234, 235, 241, 242, 243, 245, 251, 252, 253, 254, 255, 2689,
                   2690, 70, 260, 261, 262, 441, 265, 20, 21, 60, 266, 268})
      Enable(page, id, false);
}

// ---- Leaving the page ---------------------------------------------------------------

// "Number Error": the field's name and its range, filled textually (the
// format comes from a replaceable module).
void ShowNumberError(HWND page, const SheetContext* c, UINT field, int minimum, int maximum) {
  // If string 3804 is missing, the built-in format is used and the label is cleared by the comma
  // expression. Copies 1..999 then read "Number Error\n 1 -- 999".
  std::u16string format = Text(c, 3804), label = Text(c, field);
  if (format.empty()) format = u"Number Error\n %s%s -- %s", label.clear();
  std::u16string low, high;
  for (char ch : std::to_string(minimum)) low += static_cast<char16_t>(ch);
  for (char ch : std::to_string(maximum)) high += static_cast<char16_t>(ch);
  const std::u16string* fill[] = {&label, &low, &high};
  std::u16string message;
  int next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Only %s and %d are filled, in the order label, minimum, maximum, and at most three of them.
    // Any later marker is copied as it stands.
    if (format[i] == u'%' && i + 1 < format.size() && (format[i + 1] == u's' || format[i + 1] == u'd') && next < 3) {
      message += *fill[next++];
      ++i;
    } else {
      message += format[i];
    }
  }
  const std::u16string caption = Text(c, 3801);  // without it the box has the platform's title
  MessageBoxW(page, message.c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK | MB_ICONWARNING);
}

bool ReadRange(HWND page, const SheetContext* c, int id, UINT field, int minimum, int maximum, int* value) {
  BOOL ok = FALSE;
  const UINT v = GetDlgItemInt(page, id, &ok, FALSE);
  // GetDlgItemInt fails on empty or non-digit text, and 0 falls below both minimums. Either way
  // the field is refused and gets the focus.
  if (ok && static_cast<int>(v) >= minimum && static_cast<int>(v) <= maximum) {
    *value = static_cast<int>(v);
    return true;
  }
  ShowNumberError(page, c, field, minimum, maximum);
  SetFocus(GetDlgItem(page, id));
  return false;
}

// Copies 1..999 and scale 25..400 before the page may be left; then both
// are stored.
bool LeavePage(HWND page, SheetContext* c) {
  int copies = 0, scale = 0;
  // Copies are checked first, and a failure stops before scale. Nothing is stored unless both
  // values pass.
  if (!ReadRange(page, c, kIdCopies, 4120, kMinCopies, kMaxCopies, &copies)) return false;
  if (!ReadRange(page, c, kIdScale, 3904, kMinScale, kMaxScale, &scale)) return false;
  c->CurrentDevmode->Public.dmCopies = static_cast<short>(copies);
  c->CurrentDevmode->Public.dmScale = static_cast<short>(scale);
  return true;
}

// ---- Commands -----------------------------------------------------------------------

// Runs a dialog of the page. Its OK may have restored every group or
// applied a saved set: the page shows the settings anew, or leaving it
// would write its old copies and scale back. Copies and scale typed and not
// yet stored stay as typed unless the dialog changed them.
template <class Dialog>
void RunSubDialog(HWND page, SheetContext* c, Dialog run) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const short copies = dm.dmCopies, scale = dm.dmScale;
  // The whole devmode is copied so that any change the dialog makes, anywhere, can be detected.
  const DriverDevmode before = *c->CurrentDevmode;
  WCHAR typedCopies[16] = {}, typedScale[16] = {};
  GetDlgItemTextW(page, kIdCopies, typedCopies, 16);
  GetDlgItemTextW(page, kIdScale, typedScale, 16);
  const bool ok = run() == IDOK;
  // A Cancel keeps what the dialog's restores and saved sets changed
  // outside its own fields: shown too, or they would reach the job unseen,
  // mixed with the old copies and scale the page writes back. The saved-set
  // entry a dialog selected is not shown here.
  DriverDevmode shown = *c->CurrentDevmode;
  // The saved-set index and name are taken from before the dialog, so a saved-set selection alone
  // does not count as a change.
  shown.Private.SavedSettingIndex = before.Private.SavedSettingIndex;
  std::copy(std::begin(before.Private.SavedSettingName), std::end(before.Private.SavedSettingName),
            shown.Private.SavedSettingName);
  // A Cancel that changed nothing else returns without refreshing, and the typed copies and scale
  // stay on the page.
  if (!ok && std::memcmp(&before, &shown, sizeof before) == 0) return;
  Refresh(page, c);
  // The typed text is put back only when the dialog left the stored value as it was; a value the
  // dialog changed is shown as Refresh wrote it.
  if (dm.dmCopies == copies) SetDlgItemTextW(page, kIdCopies, typedCopies);
  if (dm.dmScale == scale) SetDlgItemTextW(page, kIdScale, typedScale);
  if (ok) MarkChanged(page, c);
}

void OnRestore(HWND page, SheetContext* c) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const PrivateDevmode& p = *c->CurrentPrivate;
  // Restore is checked as a pending change to bin 0, with bin 0 and finishing word 0 as
  // candidates. Any result other than 1 abandons the restore.
  c->PendingChangeKind = kChangeOutputBin;
  c->PendingChangeValue = 0;
  if (CheckSettingConflicts(page, c, PaperRowForCheck(c, dm.dmPaperSize, p.OutputPaperId), dm.dmDefaultSource,
                            p.MediaTypeId, dm.dmDuplex, 0, p.UDdwFinishingMode, p.DeviceOption, p.FeedFlags, 0) != 1)
    return;
  const RestorePair model = RestoreSourcePair(c, kRestoreModel);
  // Nothing is restored when the model defaults cannot be had.
  if (!model.defaults) return;
  c->PendingChangeKind = kChangeVuzedIvori;
  // The colour check compares against the VuzedIvori value in the model defaults.
  if (CheckColorFeatureConflict(page, c, p.UDColorDensity, model.defaults->UDVuzedIvori) != 1) return;
  // The changed entry is selected only while a saved set is chosen (nonzero index).
  if (p.SavedSettingIndex != 0) SelectHandChangedEntry(page, c);
  RestoreJobOptionDefaults(c, kRestoreModel);
  Refresh(page, c);
  MarkPageChanged(page);
}

void OnCommand(HWND page, SheetContext* c, int id, int code) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  if (id == kIdCopies) {
    ImmAssociateContext(GetDlgItem(page, kIdCopies), nullptr);  // digits only: no input method
    if (code == EN_CHANGE || code == EN_UPDATE) {
      BOOL ok = FALSE;
      const UINT v = GetDlgItemInt(page, kIdCopies, &ok, FALSE);
      // Typing only selects the changed saved-set entry when the number differs, and marks the
      // page on EN_UPDATE. The devmode gets the value on leaving.
      if (ok && static_cast<int>(v) != dm.dmCopies) SelectHandChangedEntry(page, c);
      if (code == EN_UPDATE) MarkPageChanged(page);
    }
    return;
  }
  if (id == kIdScale) {
    if (code == EN_SETFOCUS) g_page.scaleFocus = true;
    if (code == EN_KILLFOCUS) g_page.scaleFocus = false;
    // Scale marks a change only while the field has the focus, so text set by code marks nothing.
    if (code == EN_UPDATE && g_page.scaleFocus) {
      BOOL ok = FALSE;
      const UINT v = GetDlgItemInt(page, kIdScale, &ok, FALSE);
      if (ok && static_cast<int>(v) != dm.dmScale) MarkChanged(page, c);
    }
    return;
  }
  if (id == kIdOutputBin || id == kIdFinishing) {
    if (code == CBN_SELCHANGE) id == kIdOutputBin ? ChooseOutputBin(page, c) : ChooseFinishing(page, c);
    return;
  }
  if (code != BN_CLICKED) return;
  // RadioQuality returns 0 for every non-quality control, so all other clicks go on to the switch.
  if (const int quality = RadioQuality(id)) return ChooseQuality(page, c, quality);
  switch (id) {
    case kIdTonerSave:
      // The box toggles between 0 and 1; any nonzero radio value, 2 included, becomes 0.
      p.UDTonerSave = static_cast<int16_t>(p.UDTonerSave ? 0 : 1);
      ShowTonerSaving(page, p);
      return MarkChanged(page, c);
    case kIdTonerRadio0:
    case kIdTonerRadio0 + 1:
    case kIdTonerRadio0 + 2: {
      const auto value = static_cast<int16_t>(id - kIdTonerRadio0);
      // Clicking the radio already in force marks the page but leaves the saved-set entry alone.
      if (value == p.UDTonerSave) return MarkPageChanged(page);
      p.UDTonerSave = value;
      ShowTonerSaving(page, p);
      return MarkChanged(page, c);
    }
    case kIdNormal:
    case kIdProof:
    case kIdSecure:
    case kIdSecureKeep: return ChooseJobType(page, c, id);
    case kIdSecureSettings:
      RunSubDialog(page, c, [&] { return RunSecurePrintDialog(page, c, kSecurePrintTemplate); });
      // The dialog may change the job type or its flags, so the radios are shown again after it.
      return ShowJobType(page, c);
    case kIdWatermarks: return RunSubDialog(page, c, [&] { return RunWatermarkListDialog(page, c); });
    case kIdAdvanced: return RunSubDialog(page, c, [&] { return RunAdvancedDialog(page, c); });
    case kIdOverlays: return RunSubDialog(page, c, [&] { return RunOverlayDialog(page, c); });
    case kIdFontSubstitution: return RunSubDialog(page, c, [&] { return RunFontSubstitutionDialog(page, c); });
    case kIdCollate: {
      const int16_t collate = p.CollateFlag ? 0 : 1;
      SetCollate(&dm, &p, &collate);
      return MarkChanged(page, c);
    }
    case kIdPortrait:
    case kIdLandscape: {
      const short orientation = id == kIdPortrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
      // Clicking the current orientation marks nothing.
      if (orientation == dm.dmOrientation) return;
      dm.dmOrientation = orientation;
      // N-up order codes above 1 follow the orientation: 2 for portrait, 3 for landscape.
      if (p.NupOrderCode > 1) p.NupOrderCode = static_cast<int16_t>(id == kIdPortrait ? 2 : 3);
      ShowOrientationPicture(page, c);
      return MarkTracked(page, c);
    }
    case kIdLandscapeTurn:
      ToggleLandscapeTurn(c);
      CheckDlgButton(page, kIdLandscapeTurn, p.LandscapeDirection == 0 ? BST_CHECKED : BST_UNCHECKED);
      ShowOrientationPicture(page, c);
      return MarkTracked(page, c);
    case kIdPortraitTurn:
      p.PortraitTurned = static_cast<int16_t>(p.PortraitTurned ? 0 : 1);
      CheckDlgButton(page, kIdPortraitTurn, p.PortraitTurned ? BST_CHECKED : BST_UNCHECKED);
      ShowOrientationPicture(page, c);
      return MarkTracked(page, c);
    case kIdNoScaling: return ToggleScaling(page, c);
    case kIdSkipBlank:
      p.UDBlankPaper_Skip = static_cast<int16_t>(p.UDBlankPaper_Skip ? 0 : 1);
      return MarkChanged(page, c);
    case kIdVuzedIvori: {
      const int16_t next = p.UDVuzedIvori == 1 ? 0 : 1;
      c->PendingChangeKind = kChangeVuzedIvori;
      c->PendingChangeValue = static_cast<WORD>(next);
      if (CheckColorFeatureConflict(page, c, p.UDColorDensity, next) == 1) p.UDVuzedIvori = next;
      CheckDlgButton(page, kIdVuzedIvori, p.UDVuzedIvori == 1 ? BST_CHECKED : BST_UNCHECKED);
      return MarkChanged(page, c);
    }
    case kIdTrueType0:
    case kIdTrueType1:
      p.PrintModeCode = static_cast<int16_t>(id == kIdTrueType1);
      // UDPrintMode is also 1 while PageTurnFlags is nonzero. HbrMode depends on it, so it is
      // derived again.
      p.UDPrintMode = static_cast<int16_t>(id == kIdTrueType1 || p.PageTurnFlags != 0);
      DeriveHbrMode(c);
      Enable(page, kIdFontSubstitution, p.PrintModeCode != 1 && c->MayEdit);
      return MarkChanged(page, c);
    case kIdJobInfoWatermark: return OpenJobInfoModule(page, c);
    case kIdRestore: return OnRestore(page, c);
    case kIdLink:
      // The link acts only while it is enabled; the logo always opens the support address.
      if (!IsWindowEnabled(GetDlgItem(page, kIdLink))) return;
      [[fallthrough]];
    case kIdLogo: OpenSupportUrl(page, c->PrinterHandle, c->CurrentPrivate->ModelName); return;
    default: return;
  }
}

// Up: one more, the minimum after the maximum; down: one less, the maximum
// below the minimum.
void Spin(HWND page, int edit, int code, int thumb, int minimum, int maximum) {
  // SB_ENDSCROLL is ignored so that one click changes the value only once. For example, copies 999
  // up gives 1, and scale 25 down gives 400.
  if (code == SB_ENDSCROLL) return;
  BOOL ok = FALSE;
  int value = static_cast<int>(GetDlgItemInt(page, edit, &ok, FALSE));
  // A thumb position of 0 is up, matching the ranges set by SetSpinRange.
  const bool up = code == SB_LINEUP || code == SB_PAGEUP || (code == SB_THUMBPOSITION && thumb == 0);
  if (up) value = value < maximum ? value + 1 : minimum;
  else value = value > minimum ? value - 1 : maximum;
  SetDlgItemInt(page, edit, static_cast<UINT>(value), FALSE);
}

}  // namespace

int GetVuzedIvoriCapability(HANDLE printer, LPCWSTR modelName) {
  WCHAR value[16] = {};
  // A missing capability value gives 0; otherwise the text is parsed as a decimal number.
  if (ReadCapabilityValue(printer, modelName, u"VuzedIvori", value, 16) == 0) return 0;
  return static_cast<int>(ParseDecimal(value));
}

static INT_PTR JobOptionDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && lParam) {
    const auto code = reinterpret_cast<const NMHDR*>(lParam)->code;
    SheetContext* c = PageContext(window);
    if (code == PSN_KILLACTIVE) {
      // A DWLP_MSGRESULT of TRUE keeps the sheet on this page. The link font is deleted only when
      // leaving is allowed, and a page without a context may always be left.
      const bool refused = c && !LeavePage(window, c);
      SetWindowLongPtrW(window, DWLP_MSGRESULT, refused);
      if (!refused && g_page.linkFont) DeleteObject(g_page.linkFont), g_page.linkFont = nullptr;
      return TRUE;
    }
    if (code == PSN_HELP && c) {
      ShowHelpContext(window, c, 5173);
      return TRUE;
    }
    if ((code == PSN_APPLY || code == PSN_RESET) && g_page.linkFont) {
      DeleteObject(g_page.linkFont);
      g_page.linkFont = nullptr;
    }
  }
  INT_PTR result = 0;
  // The common handler runs first; any message it handles never reaches the link or page handling.
  if (HandleCommonPageMessage(window, message, wParam, lParam, kJobTexts, &result)) return result;
  SheetContext* c = PageContext(window);
  if (!c) return FALSE;
  if (HandleLinkMessage(window, c, message, wParam, lParam, &g_page.linkFont, &result)) return result;
  switch (message) {
    // Every WM_CHILDACTIVATE shows the settings anew from the devmode.
    case WM_CHILDACTIVATE: Refresh(window, c); return FALSE;
    case WM_COMMAND: OnCommand(window, c, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_VSCROLL: {
      const HWND from = reinterpret_cast<HWND>(lParam);
      if (from == GetDlgItem(window, kIdCopiesSpin))
        Spin(window, kIdCopies, LOWORD(wParam), HIWORD(wParam), kMinCopies, kMaxCopies);
      else if (from == GetDlgItem(window, kIdScaleSpin))
        Spin(window, kIdScale, LOWORD(wParam), HIWORD(wParam), kMinScale, kMaxScale);
      else return FALSE;
      return TRUE;
    }
    case WM_CONTEXTMENU:
      // A context menu on the job-information button opens the module's help; any other control
      // falls through to the page's own help.
      if (wParam && reinterpret_cast<HWND>(wParam) == GetDlgItem(window, kIdJobInfoWatermark)) {
        OpenJobInfoModuleHelp(window, c);
        return TRUE;
      }
      [[fallthrough]];
    case WM_HELP: HandlePageContextHelp(window, message, wParam, lParam, kJobHelp, c); return TRUE;
    // The quality picture realises its palette whenever the page is drawn.
    case WM_NCPAINT:
    case WM_QUERYNEWPALETTE: Item(window, kIdQualityPicture, WM_QUERYNEWPALETTE); return TRUE;
    default: return FALSE;
  }
}

INT_PTR JobOptionDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return JobOptionDlgProcBody(window, message, wParam, lParam); });
}
