/*
 * Runs the modal Paper Feed Options dialog. The dialog procedure keeps the SheetContext in
 * DWLP_USER and makes a byte copy of the whole DEVMODE in per-window dialog state. It then fills
 * every control from the private DEVMODE through RefreshPaperFeedDialog. Each WM_COMMAND goes to
 * OnCommand, which edits the private DEVMODE, often only when a conflict check returns 1, and then
 * refreshes all controls again. OK writes the chosen output paper's size and the cover tray and
 * media; Cancel copies the saved DEVMODE back whole.
 */
#include "PaperFeedDialog.h"

#include "Boundary.h"

#include <cstring>
#include <string>

#include "AllPaperRecord.h"
#include "DialogState.h"
#include "HelpAndAbout.h"
#include "PageRoutines.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "SheetText.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SettingConflicts.h"
#include "SetupPage.h"
#include "UserPaperDialog.h"
#include "UserPaperTable.h"
#include "platform/WinDialog.h"

namespace {

// The toggle cases in OnCommand flip DEVMODE fields directly and do not read the button state, so
// every check box must be set again from those fields afterwards.
enum : int {
  kFit = 611,
  kOutputLabel = 612,
  kOutput = 613,
  kCover = 621,
  kCoverTray = 623,
  kCoverMedia = 625,
  kAutoTray = 631,
  kSizeCheck = 632,
  kMptSizeCheck = 635,
  kLongEdge = 642,
  kManualFeed = 641,
  kIntraySize = 643,
  kUserPapers = 650,
  kPaperClassText = 2525,  // paper or envelope
  kRestore = 20,
  kHelp = 50,
};

// Each row pairs a control id with a string resource id; the table is handed to LoadControlTexts
// at WM_INITDIALOG.
const ControlText kFeedTexts[] = {{610, 4800}, {611, 4801}, {612, 5307}, {620, 4400}, {621, 4213}, {622, 2317},
                                  {624, 2306}, {630, 9701}, {631, 4002}, {632, 7808}, {634, 2307}, {635, 4803},
                                  {633, 9703}, {643, 10902}, {640, 10900}, {642, 2313}, {641, 10901}, {650, 10003},
                                  {2, 2211},   {1, 2210},   {50, 2209},  {20, 2207},  {-1, 0}};

// Each row pairs a control id with a help context id, used for WM_HELP and WM_CONTEXTMENU.
const ControlHelp kFeedHelp[] = {{610, 5040}, {611, 5040}, {612, 5040}, {613, 5040}, {620, 5048}, {621, 5048},
                                 {622, 5021}, {623, 5021}, {624, 5022}, {625, 5022}, {630, 5042}, {631, 5042},
                                 {632, 5043}, {635, 5043}, {643, 5049}, {640, 5045}, {641, 5045}, {642, 5044},
                                 {650, 5046}, {20, 5027},  {50, 5047},  {1, 5011},   {2, 5012},   {0, 0}};

// The dialog's own state (DialogState.h): the DEVMODE as it found it, for
// its Cancel.
struct PaperFeedDialogState {
  // A raw byte copy of the whole DriverDevmode, taken at WM_INITDIALOG before any control is
  // filled; Cancel copies it back over CurrentDevmode with memcpy.
  DriverDevmode opened;
};

// The buffer starts zeroed, so a failed load gives an empty string, and texts longer than 255
// characters are cut.
std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR text[256] = {};
  LoadResourceString(c->StringModule, id, text, 256);
  return text;
}

std::u16string PaperName(const SheetContext* c, int id) { return PaperNameOf(c, id, true); }

// Returns the item data of the current selection, or -1 when nothing is selected (CB_GETCURSEL
// then returns the negative CB_ERR).
LPARAM Selected(HWND window, int id) {
  const LRESULT at = SendDlgItemMessageW(window, id, CB_GETCURSEL, 0, 0);
  return at < 0 ? -1 : static_cast<LPARAM>(SendDlgItemMessageW(window, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

// Hiding always goes with disabling, so a hidden control cannot take focus or input.
void Show(HWND window, int id, bool shown) {
  ShowWindow(GetDlgItem(window, id), shown ? SW_SHOW : SW_HIDE);
  EnableWindow(GetDlgItem(window, id), shown);
}

// Refilling the list can also reset OutputPaperId; a returned index of -1 clears the selection.
void ShowOutputSizeControls(HWND window, SheetContext* c) {
  const int at = FillOutputSizeList(window, c);
  SendDlgItemMessageW(window, kOutput, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  Show(window, kOutputLabel, true);
  Show(window, kOutput, true);
}

// Ids 622 through 625, which include the cover tray and cover media lists, follow the cover page
// flag together.
void ShowCoverPageControls(HWND window, const SheetContext* c) {
  const bool on = c->CurrentPrivate->UDCoverPrint != 0;
  for (int id = 622; id <= 625; ++id) Show(window, id, on);
}

// The list's item data is an index into VisibleMedia, mapped here to a media type id; no
// selection, or an index outside VisibleMediaCount, keeps the stored value.
int CoverMediaOf(HWND window, const SheetContext* c) {
  const LPARAM position = Selected(window, kCoverMedia);
  if (position < 0 || position >= c->VisibleMediaCount) return c->CurrentPrivate->UDCoverPrintThick;
  return GetMediaTypeIdAt(&c->PrinterInfoCopy, c->VisibleMedia[position]);
}

// No selection keeps the stored CoverSourceId; otherwise the item data is turned into a source id.
int CoverTrayOf(HWND window, const SheetContext* c) {
  const LPARAM item = Selected(window, kCoverTray);
  return item < 0 ? c->CurrentPrivate->CoverSourceId : SourceIdOfItem(c, item);
}

// Handles one WM_COMMAND. Cases that may change settings break to a full refresh at the end; OK,
// Cancel, Help, filtered notifications and unknown ids return without one.
void OnCommand(HWND window, SheetContext* c, int id, int code) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  const bool selected = code == CBN_SELCHANGE;
  const bool a3 = c->PrinterInfoCopy.Capabilities & kCapA3Printer;
  switch (id) {
    case IDCANCEL:
      // Everything the dialog touched, byte for byte: the three snapshots
      // alone would keep what an accepted conflict changed outside them
      // (output bin, finishing, layout, colour density).
      if (const PaperFeedDialogState* state = DialogStateOf<PaperFeedDialogState>(window))
        std::memcpy(c->CurrentDevmode, &state->opened, sizeof state->opened);
      EndDialog(window, IDCANCEL);
      return;
    // Ids 256, 263 and 264 take the custom width and length, other ids below 276 take the model's
    // paper table, and higher ids take their user paper table row. The size stays 0 x 0 when that
    // row is not found.
    case IDOK: {
      const LPARAM paper = Selected(window, kOutput);
      // paper > 0 skips both an empty selection (-1) and item data 0; OutputPaperId then keeps its
      // value.
      if (paper > 0) {
        p.OutputPaperId = static_cast<int32_t>(paper);
        POINT size{};
        if (paper == 256 || paper == 263 || paper == 264) {
          size = {p.CustomPaperWidth, p.CustomPaperLength};
        } else if (paper < 276) {
          GetPaperSize(&c->PrinterInfoCopy, FindModelPaperIndex(&c->PrinterInfoCopy, static_cast<int>(paper)), &size);
        } else {
          UserPaperEntry row{};
          if (QueryUserPaperTable(&c->PrinterInfoCopy, kUpqRow, &row, sizeof row, static_cast<int>(paper)) != -1)
            size = {row.width, row.length};
        }
        p.OutputPaperWidth = static_cast<int16_t>(size.x);
        p.OutputPaperLength = static_cast<int16_t>(size.y);
      }
      // Bit 0x10 is recomputed at every OK from whether the output paper counts as an envelope.
      if (IsEnvelopePaper(&c->PrinterInfoCopy, p.OutputPaperId, p.UDfPaperKind)) p.FitToPageFlags |= 0x10;
      else p.FitToPageFlags &= ~0x10u;
      // Both values are read from the lists' current selections, falling back to the stored values
      // when a list has nothing selected.
      p.CoverSourceId = static_cast<int16_t>(CoverTrayOf(window, c));
      p.UDCoverPrintThick = static_cast<int16_t>(CoverMediaOf(window, c));
      EndDialog(window, IDOK);
      return;
    }
    case kRestore: RestorePaperFeedDefaults(c, kRestoreModel); break;
    case kHelp: ShowHelpContext(window, c, 5023); return;
    case kFit: {
      if (code != BN_CLICKED) return;
      // The flag is flipped first so the conflict check sees the new state. The pending paper is
      // the output paper when fitting is now on, else dmPaperSize. Any result other than 1 makes
      // the second XOR undo the flip.
      p.FitToPageFlags ^= kFitToPage;
      const int printed = (p.FitToPageFlags & kFitToPage) ? p.OutputPaperId : dm.dmPaperSize;
      c->PendingChangeKind = kChangePaper;
      c->PendingChangeValue = static_cast<WORD>(printed);
      if (CheckSettingConflicts(window, c, PaperRowForCheck(c, dm.dmPaperSize, p.OutputPaperId), dm.dmDefaultSource,
                                p.MediaTypeId, dm.dmDuplex, p.UDOutputBin, p.UDdwFinishingMode, p.DeviceOption,
                                p.FeedFlags, p.FinishingFlags) != 1)
        p.FitToPageFlags ^= kFitToPage;
      break;
    }
    case kOutput: {
      // Only CBN_SELCHANGE counts. The id is stored only when CheckOutputPaperChange returns 1;
      // the refresh then reselects whichever id is stored, so a refusal shows the old paper again.
      if (!selected) return;
      const LPARAM paper = Selected(window, kOutput);
      if (paper > 0 && CheckOutputPaperChange(window, c, static_cast<int>(paper)) == 1)
        p.OutputPaperId = static_cast<int32_t>(paper);
      break;
    }
    case kCover: {
      if (code != BN_CLICKED) return;
      // On A3-capable models the flipped flag must pass the cover conflict check, which is given
      // the long-edge bit 0x2. Elsewhere it is set at once. Once on, the flag must also pass
      // CheckPendingChange, or it is turned off again.
      const int16_t next = p.UDCoverPrint ? 0 : 1;
      if (a3) {
        c->PendingChangeKind = kChangeCoverPage;
        c->PendingChangeValue = static_cast<WORD>(next);
        if (CheckCoverPageConflict(window, c, next, p.FeedFlags & 0x2) == 1) p.UDCoverPrint = next;
      } else {
        p.UDCoverPrint = next;
      }
      if (p.UDCoverPrint &&
          CheckPendingChange(window, c, kChangeCoverPage, 1) != 1)  // the cover feed itself
        p.UDCoverPrint = 0;
      break;
    }
    case kCoverTray: {
      if (!selected) return;
      // The tray and the media each change only when CheckPendingChange for their kind returns 1.
      const int tray = CoverTrayOf(window, c);
      if (CheckPendingChange(window, c, kChangeCoverTray, tray) == 1) p.CoverSourceId = static_cast<int16_t>(tray);
      break;
    }
    case kCoverMedia: {
      if (!selected) return;
      const int media = CoverMediaOf(window, c);
      if (CheckPendingChange(window, c, kChangeCoverMedia, media) == 1) p.UDCoverPrintThick = static_cast<int16_t>(media);
      break;
    }
    // These toggles have no notification filter and no conflict check: each WM_COMMAND with their
    // id flips the value.
    case kAutoTray: p.AutoTraySwitch = p.AutoTraySwitch ? 0 : 1; break;
    case kSizeCheck: p.FeedFlags ^= 0x1; break;
    case kMptSizeCheck: p.FeedFlags ^= 0x8; break;
    case kIntraySize: p.FeedFlags ^= 0x4; break;
    case kManualFeed: p.UDMPFisManual = p.UDMPFisManual ? 0 : 1; break;
    case kUserPapers:
      // Only a true result from the user paper dialog updates the texts. The class text uses
      // string 2101 when UDfUserDefPaper is set and 2100 otherwise.
      if (RunUserPaperDialog(window, c)) {
        if (dm.dmPaperSize >= 276)  // still a user paper: its class
          SetDlgItemTextW(window, kPaperClassText, Text(c, p.UDfUserDefPaper ? 2101 : 2100).c_str());
        // Template 600 has no preview (30) and no summary (31): these two
        // find no window here.
        FeedLayoutPreview(window, c);
        UpdatePaperSummary(window, c);
        // Only when a preset is tracked does the setting list move to its hand-changed entry.
        if (IsPresetTracked(c)) SelectHandChangedEntry(window, c);
      }
      break;
    case kLongEdge: {
      if (code != BN_CLICKED) return;
      // flipped is FeedFlags with bit 0x2 toggled. The bit changes only if both the pending-change
      // check and the cover conflict check return 1. The pending value records the bit as it was
      // before the flip.
      const int flipped = p.FeedFlags ^ 0x2;
      if (CheckPendingChange(window, c, kChangeLongEdge, flipped) == 1) {
        c->PendingChangeKind = kChangeLongEdgeCover;
        c->PendingChangeValue = static_cast<WORD>((p.FeedFlags & 0x2) ? 1 : 0);
        if (CheckCoverPageConflict(window, c, p.UDCoverPrint, flipped & 0x2) == 1) p.FeedFlags ^= 0x2;
      }
      break;
    }
    default: return;
  }
  // Every control is set from the private DEVMODE again, so a refused change shows its old state.
  RefreshPaperFeedDialog(window, c);
}

}  // namespace

// Returns the index to select in the output paper list, or -1. A finisher-equipped model's table
// paper that has none of bits 0xE0000, or an id that is not in the table and is below 276, is
// first replaced by the model default and its size.
int FillOutputSizeList(HWND window, SheetContext* c) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  PrivateDevmode& p = *c->CurrentPrivate;
  const bool finisher = info->wFinisherType & kFinisherInstalled;
  const int index = FindModelPaperIndex(info, p.OutputPaperId);
  if (index >= 0 ? (finisher && !(GetPaperSourceTypeWord(info, index) & 0xE0000)) : p.OutputPaperId < 276) {
    p.OutputPaperId = GetDefaultPaperId(info);
    POINT size{};
    GetPaperSize(info, GetDefaultPaperIndex(info), &size);
    p.OutputPaperWidth = static_cast<int16_t>(size.x);
    p.OutputPaperLength = static_cast<int16_t>(size.y);
  }
  // Each item reads as document paper, then " -> ", then output paper, and carries the output
  // paper id as item data.
  const std::u16string prefix = PaperName(c, c->CurrentDevmode->Public.dmPaperSize) + u" -> ";
  SendDlgItemMessageW(window, kOutput, CB_RESETCONTENT, 0, 0);
  int select = -1, fallback = -1;
  for (int i = 0; i < info->PaperCount; ++i) {
    const int id = GetPaperIdAt(info, i);
    const uint32_t word = GetPaperSourceTypeWord(info, i);
    // Skipped: id 264, papers with bit 0x200 in their source-type word, and custom-size papers.
    // With a finisher, papers with none of bits 0xE0000 are skipped as well.
    if (id == 264 || (word & 0x200) || (GetPaperKindFlags(info, i) & kPaperKindCustomSize)) continue;
    if (finisher && !(word & 0xE0000)) continue;
    const std::u16string text = prefix + PaperName(c, id);
    const LRESULT at = SendDlgItemMessageW(window, kOutput, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendDlgItemMessageW(window, kOutput, CB_SETITEMDATA, static_cast<WPARAM>(at), id);
    // select follows the stored output paper and fallback the model default; each keeps the last
    // matching item.
    if (id == p.OutputPaperId) select = static_cast<int>(at);
    if (id == GetDefaultPaperId(info)) fallback = static_cast<int>(at);
  }
  // An unlisted stored id becomes the default id, but the width and length are not touched here.
  // If the default is unlisted too, -1 is returned.
  if (select < 0) {
    p.OutputPaperId = GetDefaultPaperId(info);
    select = fallback;
  }
  return select;
}

// Sets every control from the private DEVMODE. It runs at WM_INITDIALOG and after each handled
// command. The long-edge box is shown, and can be checked, only on A3-capable models.
void RefreshPaperFeedDialog(HWND window, SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  CheckDlgButton(window, kFit, (p.FitToPageFlags & kFitToPage) ? BST_CHECKED : BST_UNCHECKED);
  ShowOutputSizeControls(window, c);
  CheckDlgButton(window, kCover, p.UDCoverPrint ? BST_CHECKED : BST_UNCHECKED);
  ShowCoverPageControls(window, c);
  FillSourceList(window, c, 1, kCoverTray);
  FillMediaList(window, c, 1, kCoverMedia);
  CheckDlgButton(window, kAutoTray, p.AutoTraySwitch ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window, kSizeCheck, (p.FeedFlags & 0x1) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window, kMptSizeCheck, (p.FeedFlags & 0x8) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window, kIntraySize, (p.FeedFlags & 0x4) ? BST_CHECKED : BST_UNCHECKED);
  const bool a3 = c->PrinterInfoCopy.Capabilities & kCapA3Printer;
  Show(window, kLongEdge, a3);
  CheckDlgButton(window, kLongEdge, a3 && (p.FeedFlags & 0x2) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window, kManualFeed, p.UDMPFisManual ? BST_CHECKED : BST_UNCHECKED);
}

// The context from lParam is stored before anything else so later messages can read it from
// DWLP_USER. The DEVMODE copy is taken before BuildVisibleMediaList and the first refresh, so
// Cancel also undoes what FillOutputSizeList resets.
static INT_PTR PaperFeedDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      c = reinterpret_cast<SheetContext*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      if (!c) return TRUE;
      SetWindowTextW(window, Text(c, 9701).c_str());
      if (c->DialogFont) SetDialogFont(window, c->DialogFont);
      LoadControlTexts(window, kFeedTexts, c->StringModule);
      PaperFeedDialogState* state = CreateDialogState<PaperFeedDialogState>(window);
      if (!state) {
        EndDialog(window, IDCANCEL);  // nothing changed yet
        return TRUE;
      }
      std::memcpy(&state->opened, c->CurrentDevmode, sizeof state->opened);
      BuildVisibleMediaList(c);
      RefreshPaperFeedDialog(window, c);
      return TRUE;
    }
    case WM_COMMAND:
      // Commands need both the context and the state, so none run if initialisation stopped early.
      if (c && DialogStateOf<PaperFeedDialogState>(window)) OnCommand(window, c, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    // The state is freed at WM_NCDESTROY; returning FALSE leaves the message to default
    // processing.
    case WM_NCDESTROY: FreeDialogState<PaperFeedDialogState>(window); return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      if (c) HandleContextHelp(message, wParam, lParam, kFeedHelp, c);
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR PaperFeedDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return PaperFeedDlgProcBody(window, message, wParam, lParam); });
}
