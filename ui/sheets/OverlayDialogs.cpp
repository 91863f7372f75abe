/*
 * Runs the two modal dialogs that set a job's form overlays: the overlay dialog, which moves
 * defined overlays into and out of the job's overlay id slots, flips the overlay switch and prints
 * a test page, and the definition dialog it opens to add, change and delete definitions. Both
 * dialogs share one file-level state, g_overlay. The overlay dialog's WM_INITDIALOG resets it, and
 * the overlay dialog sets its current definition before opening the definition dialog, so that
 * dialog starts on that row. List rows carry each definition's id in their item data, so every
 * action reads ids back from the selection rather than from row positions. The definition dialog
 * keeps its changes in the sheet's list until OK, when SaveOverlayDefinitions stores them all at
 * once. The job's slots are packed from the front and ended by the first 0.
 */
#include "OverlayDialogs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Boundary.h"
#include "ControlMessages.h"
#include "DialogSupport.h"
#include "HelpAndAbout.h"
#include "IniSectionStore.h"
#include "ModelTable.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SheetPages.h"
#include "TextRoutines.h"
#include "platform/CommCtrl.h"
#include "platform/WinGdi.h"

namespace {

enum : int {
  kSwitch = 1310, kJobList = 1312, kAddToJob = 1313, kRemoveFromJob = 1314, kDefinedList = 1321,
  kDefine = 1322, kTestPrint = 1323, kModelSwitch = 20, kRestoreAll = 21, kHelp = 50,
  kDefinitionList = 1411, kAdd = 1412, kDelete = 1413, kModify = 1414, kName = 1421, kForms = 1423,
  kChoice = 1425, kPages = 1427,
};
constexpr UINT kStrTitle = 2010, kStrDefinitionTitle = 8609, kStrChoices = 8400, kStrNameColumn = 8507,
               kStrPagesColumn = 8508, kStrCaption = 3801, kStrTooMany = 8713, kStrFull = 8714,
               kStrDeleteUsed = 8715, kStrChooseOne = 8716, kStrPrinted = 8903, kStrPrintedCaption = 8904,
               kStrApplyEdits = 4313;
constexpr DWORD kOverlayHelp = 5171, kDefinitionHelp = 5225;
// The page choice index for custom pages: the last of the five choice strings, and the only choice
// whose Pages text is kept.
constexpr int kCustomPagesChoice = 4;

// Control-to-string pairs for LoadControlTexts, ended by the {-1, 0} entry.
const ControlText kOverlayTexts[] = {
    {1310, 8500}, {1311, 8501}, {1313, 8502}, {1314, 8503}, {1320, 8504}, {1322, 8505}, {1323, 8506},
    {140, 9601},  {142, 9602},  {143, 9603},  {20, 2207},   {1, 2210},    {2, 2211},    {50, 2209}, {-1, 0}};
const ControlText kDefinitionTexts[] = {
    {1410, 8600}, {1412, 8601}, {1413, 8602}, {1414, 8608}, {1420, 8603}, {1422, 8604}, {1424, 8605},
    {1426, 8606}, {1428, 8610}, {140, 9601},  {142, 9602},  {143, 9603},  {1, 8607},    {50, 2209}, {-1, 0}};
// Control-to-help-topic pairs for WM_HELP and WM_CONTEXTMENU, ended by {0, 0}; a label and the
// control beside it share a topic, as 1320 and 1321 do.
const ControlHelp kOverlayHelpTable[] = {
    {1310, 5220}, {1311, 5221}, {1312, 5221}, {1313, 5222}, {1314, 5223}, {1320, 5224}, {1321, 5224},
    {1322, 5248}, {1323, 5226}, {20, 5027},   {50, 5047},   {1, 5011},    {2, 5012},    {0, 0}};
const ControlHelp kDefinitionHelpTable[] = {
    {1410, 5224}, {1411, 5224}, {1412, 5241}, {1413, 5243}, {1414, 5242}, {1420, 5244}, {1421, 5244},
    {1422, 5245}, {1423, 5245}, {1424, 5246}, {1425, 5246}, {1426, 5247}, {1427, 5247}, {1428, 5247},
    {50, 5047},   {1, 5011},    {0, 0}};

// The dialogs' working state (one sheet at a time on the dialog thread):
// the overlay switch as the overlay dialog found it, and the definition
// being shown or edited.
struct OverlayDialogState {
  SheetContext* context = nullptr;
  // The switch (SavedSettingMark) as WM_INITDIALOG found it, put back by Cancel.
  std::int16_t openedSwitch = 0;
  // Set by the overlay dialog before it opens the definition dialog: empty for Define, the
  // double-clicked row's definition otherwise; an Id of 0 opens with no row selected.
  OverlayDefinition current{};
  bool edited = false;   // the definition dialog's fields differ from the selected row
  // Set while the code itself writes the fields, so the EN_CHANGE this raises is not taken for a
  // user edit and does not switch the page choice.
  bool filling = false;  // fields being set by the dialog itself
  // Lets a close whose save failed put the job's overlays back, undoing slot removals made by
  // Delete.
  std::uint32_t definitionSlots[kJobOverlaySlots] = {};  // the job's overlays as the definition dialog opened
};
// One instance shared by both dialogs; the definition dialog, run modally from the overlay dialog,
// reads the context and current definition the overlay dialog left in it.
OverlayDialogState g_overlay;

// Loads into a zeroed 512-character buffer, so with no context, or a string that does not load,
// the result is empty.
std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR text[512] = {};
  if (c) LoadResourceString(c->StringModule, id, text, 512);
  return text;
}

// A caption id of 0, or one whose string is empty, passes a null title, so the system's default
// title shows; returns the button pressed, such as IDYES.
int Box(HWND w, UINT text, UINT caption, UINT type) {
  const SheetContext* c = g_overlay.context;
  const std::u16string t = Text(c, text), title = caption ? Text(c, caption) : std::u16string();
  return MessageBoxW(w, t.c_str(), title.empty() ? nullptr : title.c_str(), type);
}

template <std::size_t N>
void CopyText(WCHAR (&target)[N], const WCHAR* text) {
  // The whole target is zeroed first and at most N-1 characters copied, so the result is always
  // terminated and a null text leaves it empty; N = 4 with "abcdef" gives "abc".
  std::fill(std::begin(target), std::end(target), u'\0');
  for (std::size_t i = 0; i + 1 < N && text && text[i]; ++i) target[i] = text[i];
}

// ---- Lists --------------------------------------------------------------------------------

HWND List(HWND w, int id) { return GetDlgItem(w, id); }

void SetColumns(HWND w, const SheetContext* c, int id) {
  static constexpr UINT kTitles[] = {kStrNameColumn, kStrPagesColumn};
  SetListColumns(List(w, id), c->StringModule, kTitles, [](int column, int width) {
    // Splits the width between the name and pages columns: width 400 gives first = (2400 - 24) /
    // 10 = 237 and the pages column 400 - 237 - 4 = 159, leaving 4 spare.
    const int first = (width * 6 - 24) / 10;
    return column == 0 ? first : width - first - 4;
  });
}

void InsertRow(HWND list, int row, const OverlayDefinition& d, const SheetContext* c) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(d.Name);
  // The id rides in the row's item data; RowId reads it back, so a selection maps to its
  // definition whatever the row order.
  item.lParam = static_cast<LPARAM>(d.Id);
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  // Custom pages show the pages text; any other choice shows one of the first four choice strings,
  // the choice clamped to 0..3 so an out-of-range value still finds a string.
  const std::u16string pages = d.PageChoice == kCustomPagesChoice
                                   ? std::u16string(d.Pages)
                                   : Text(c, kStrChoices + static_cast<UINT>(std::clamp(d.PageChoice, 0, 3)));
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = const_cast<LPWSTR>(pages.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
}

// Mode 1: every definition; mode 0: the job's overlays in slot order (an
// id without a definition is not shown).
void FillList(HWND w, SheetContext* c, int id, int mode) {
  HWND list = List(w, id);
  if (!list) return;
  // Cleared first, so each refill shows the list's state at that moment.
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  OverlayDefinition d{};
  if (mode == 1) {
    for (int i = 0; GetOverlayDefinitionAt(c, i, &d); ++i) InsertRow(list, row++, d, c);
    return;
  }
  // The first 0 ends the job's overlays; an id with no visible definition is skipped, so there can
  // be fewer rows than filled slots.
  for (std::uint32_t slot : c->CurrentPrivate->OverlayIds) {
    if (slot == 0) break;
    if (FindOverlayDefinition(c, slot, &d)) InsertRow(list, row++, d, c);
  }
}

// 0 when the row cannot be read; no listed definition has id 0 (keys of value 0 are left unread,
// and new ids are single bits), so 0 means none.
std::uint32_t RowId(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return static_cast<std::uint32_t>(item.lParam);
}

std::vector<std::uint32_t> SelectedIds(HWND w, int id) {
  HWND list = List(w, id);
  std::vector<std::uint32_t> ids;
  // LVM_GETNEXTITEM from -1 finds the first selected row, then each one after the last found, and
  // gives -1 past the last; the ids come out in row order.
  for (int row = -1; (row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                          LVNI_SELECTED))) >= 0;)
    ids.push_back(RowId(list, row));
  return ids;
}

// Selects, focuses and scrolls to the row of `overlay` while clearing every other row; with 0 no
// row matches, so every selection is cleared.
void SelectRowOf(HWND w, int id, std::uint32_t overlay) {
  HWND list = List(w, id);
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = RowId(list, row) == overlay ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    if (state.state) SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  }
}

// The rows of `overlays` lose their selection; the others keep theirs.
void DeselectRowsOf(HWND w, int id, const std::vector<std::uint32_t>& overlays) {
  HWND list = List(w, id);
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    if (std::find(overlays.begin(), overlays.end(), RowId(list, row)) == overlays.end()) continue;
    LVITEMW state{};
    // Only the selected bit is in the mask, with state 0, so the focus stays where it was.
    state.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  }
}

// ---- The overlay dialog -------------------------------------------------------------------

void UpdateButtons(HWND w, const SheetContext* c) {
  // Every button needs edit permission; Remove also needs a selected job row, and Add and Test
  // print a selected defined row.
  const bool edit = c->MayEdit != 0;
  EnableWindow(GetDlgItem(w, kRemoveFromJob), edit && SendDlgItemMessageW(w, kJobList, LVM_GETSELECTEDCOUNT, 0, 0) > 0);
  const bool defined = SendDlgItemMessageW(w, kDefinedList, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
  EnableWindow(GetDlgItem(w, kAddToJob), edit && defined);
  EnableWindow(GetDlgItem(w, kTestPrint), edit && defined);
}

// Rebuilds all that the dialog shows from the sheet: columns, button bitmaps, both lists, buttons
// and the switch box; withSavedSets also refills the saved settings sets list.
void Refresh(HWND w, SheetContext* c, bool withSavedSets) {
  if (withSavedSets) FillSettingSetList(w, c);
  SetColumns(w, c, kJobList);
  SetColumns(w, c, kDefinedList);
  SendDlgItemMessageW(w, kAddToJob, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), 290);
  SendDlgItemMessageW(w, kRemoveFromJob, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), 291);
  FillList(w, c, kJobList, 0);
  FillList(w, c, kDefinedList, 1);
  UpdateButtons(w, c);
  // Checked only when the switch is 1; any other value shows unchecked.
  CheckDlgButton(w, kSwitch, c->CurrentPrivate->SavedSettingMark == 1 ? BST_CHECKED : BST_UNCHECKED);
  // Run by every refresh, so also at WM_INITDIALOG: opened as a modal
  // dialog it is never sent WM_CHILDACTIVATE.
  if (!c->MayEdit)
    for (int id : {1310, 1311, 1312, 1313, 1314, 1320, 1321, 1322, 1323, 20, 141, 142, 143})
      EnableWindow(GetDlgItem(w, id), FALSE);
}

void Changed(HWND w, SheetContext* c) { MarkOwnerPageChanged(w, c); }

INT_PTR RunDefinitionDialog(HWND owner, SheetContext* c) {
  return ResourceDialogBoxParam(c->DialogModule, kOverlayDefinitionTemplate, owner, OverlayDefinitionDlgProc,
                                reinterpret_cast<LPARAM>(c));
}

// Both lists are refilled afterwards, because the definition dialog can rename, add and delete
// definitions and, through Delete or a failed close, change the job's slots.
void OpenDefinitions(HWND w, SheetContext* c) {
  RunDefinitionDialog(w, c);
  FillList(w, c, kJobList, 0);
  FillList(w, c, kDefinedList, 1);
  UpdateButtons(w, c);
}

void OnOverlayCommand(HWND w, SheetContext* c, int id, int code) {
  // The job's private settings, changed in place by the branches below.
  PrivateDevmode& p = *c->CurrentPrivate;
  switch (id) {
    case IDOK: EndDialog(w, IDOK); return;
    case IDCANCEL:
      // The switch alone: the job's slots, restores and sets applied here
      // stay as the dialog showed them.
      p.SavedSettingMark = g_overlay.openedSwitch;
      EndDialog(w, IDCANCEL);
      return;
    case kSwitch:
      if (code != BN_CLICKED) return;
      // Toggles between 1 and 0; any value other than 1 counts as off and becomes 1.
      p.SavedSettingMark = p.SavedSettingMark == 1 ? 0 : 1;
      CheckDlgButton(w, kSwitch, p.SavedSettingMark == 1 ? BST_CHECKED : BST_UNCHECKED);
      Changed(w, c);
      return;
    case kAddToJob: {
      const std::vector<std::uint32_t> ids = SelectedIds(w, kDefinedList);
      if (ids.empty()) return;
      // The selected ids the job does not hold yet, taken before the add; AddJobOverlays itself
      // skips those it already holds.
      std::vector<std::uint32_t> added;
      for (std::uint32_t id : ids)
        if (!JobHasOverlay(p, id)) added.push_back(id);
      // All or nothing: when the job's filled slots plus the selected count exceed the slots,
      // nothing is added and only the warning shows.
      if (!AddJobOverlays(p, ids.data(), static_cast<int>(ids.size()))) {
        Box(w, kStrTooMany, kStrCaption, MB_OK | MB_ICONWARNING);
        return;
      }
      // The rows just added lose their selection; selected rows the job already held stay
      // selected.
      DeselectRowsOf(w, kDefinedList, added);
      FillList(w, c, kJobList, 0);
      UpdateButtons(w, c);
      Changed(w, c);
      return;
    }
    case kRemoveFromJob: {
      // Each selected job row's id leaves the slots; the list is then rebuilt from the compacted
      // slots.
      for (std::uint32_t overlay : SelectedIds(w, kJobList)) RemoveJobOverlay(p, overlay);
      FillList(w, c, kJobList, 0);
      UpdateButtons(w, c);
      Changed(w, c);
      return;
    }
    case kDefine:
      // An empty definition opens the dialog with blank fields and no row selected.
      g_overlay.current = OverlayDefinition{};
      OpenDefinitions(w, c);
      return;
    case kTestPrint: {
      const std::vector<std::uint32_t> ids = SelectedIds(w, kDefinedList);
      // Exactly one selected row is needed, because the test prints that overlay alone.
      if (ids.size() != 1) {
        Box(w, kStrChooseOne, kStrCaption, MB_OK | MB_ICONWARNING);
        return;
      }
      // A page that could not be printed shows nothing.
      if (PrintOverlayTest(c, ids[0])) Box(w, kStrPrinted, kStrPrintedCaption, MB_OK | MB_ICONINFORMATION);
      return;
    }
    case kModelSwitch:
      // Takes the model's default switch value when the model has default settings; the whole
      // dialog, saved sets included, is refreshed either way.
      if (const DefaultSettings* d = FindDefaultSettings(p.ModelName))
        p.SavedSettingMark = static_cast<std::int16_t>(d->TrailingValue);
      Refresh(w, c, true);
      Changed(w, c);
      return;
    case kRestoreAll:
      RestoreAllDefaults(c);
      Refresh(w, c, true);
      Changed(w, c);
      return;
    case kSettingSetList:
      // Refreshed without refilling the saved sets list, which holds the selection just made;
      // nothing changes when the set is not applied.
      if (code == CBN_SELCHANGE && ApplySavedSettingSet(w, c)) Refresh(w, c, false);
      return;
    case kSettingSetSave: SaveSettingSet(w, c); return;
    case kSettingSetDelete: DeleteSettingSet(w, c); return;
    case kHelp: ShowHelpContext(w, c, kOverlayHelp); return;
    default: return;
  }
}

void OnOverlayNotify(HWND w, SheetContext* c, const NMHDR* n) {
  switch (n->code) {
    case PSN_HELP: ShowHelpContext(w, c, kOverlayHelp); return;
    case PSN_APPLY:
      // A page that ApplySheetPage refuses stays active, because PSNRET_INVALID_NOCHANGEPAGE as
      // the message result keeps the sheet on it.
      if (!ApplySheetPage(c, w)) SetWindowLongPtrW(w, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
      return;
    case PSN_RESET: ResetSheetPage(c); return;
    default: break;
  }
  // Beyond the sheet notifications above, only the two list views matter here.
  if (n->idFrom != kJobList && n->idFrom != kDefinedList) return;
  if (n->code == NM_CLICK || n->code == LVN_ITEMCHANGED) UpdateButtons(w, c);
  if (n->code == NM_DBLCLK && n->idFrom == kDefinedList) {
    const std::vector<std::uint32_t> ids = SelectedIds(w, kDefinedList);
    // The first selected row is the definition the definition dialog opens on; a row whose
    // definition cannot be found opens nothing.
    if (ids.empty() || !FindOverlayDefinition(c, ids.front(), &g_overlay.current)) return;
    OpenDefinitions(w, c);
  }
}

// ---- The definition dialog ----------------------------------------------------------------

std::uint32_t SelectedDefinition(HWND w) {
  const std::vector<std::uint32_t> ids = SelectedIds(w, kDefinitionList);
  // 0 with no selection; with several rows selected, the first in row order.
  return ids.empty() ? 0 : ids.front();
}

void UpdateDefinitionButtons(HWND w) {
  const bool selected = SelectedDefinition(w) != 0;
  EnableWindow(GetDlgItem(w, kDelete), selected);
  // Modify needs both a selected row and fields changed since they were last shown.
  EnableWindow(GetDlgItem(w, kModify), selected && g_overlay.edited);
}

void ShowFields(HWND w, const OverlayDefinition& d) {
  // Without filling set, the EN_CHANGE raised by each SetDlgItemTextW would mark the fields edited
  // and rewrite the page choice.
  g_overlay.filling = true;
  SetDlgItemTextW(w, kName, d.Name);
  SetDlgItemTextW(w, kForms, d.Forms);
  SetDlgItemTextW(w, kPages, d.Pages);
  // Clamped to the five combo entries, 0..4.
  SendDlgItemMessageW(w, kChoice, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(d.PageChoice, 0, 4)), 0);
  g_overlay.filling = false;
  // The fields now match a definition, or are blank, so no edit is pending.
  g_overlay.edited = false;
}

OverlayDefinition ReadFields(HWND w) {
  OverlayDefinition d{};
  // Each read stops one short of its buffer size for the terminator; Id and the flags stay 0.
  GetDlgItemTextW(w, kName, d.Name, 64);
  GetDlgItemTextW(w, kForms, d.Forms, 32);
  GetDlgItemTextW(w, kPages, d.Pages, 256);
  const LRESULT choice = SendDlgItemMessageW(w, kChoice, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is chosen; that, and any value outside 0..4, reads as
  // choice 0.
  d.PageChoice = choice >= 0 && choice <= 4 ? static_cast<std::int32_t>(choice) : 0;
  return d;
}

// The fields checked and put in canonical form; false after the warning.
bool CheckedFields(HWND w, OverlayDefinition* d) {
  *d = ReadFields(w);
  const OverlayFieldError e = CheckOverlayFields(d);
  // A text id of 0 means every check passed and *d holds the canonical fields; otherwise the
  // warning shows and focus goes to the control the check names.
  if (e.text == 0) return true;
  Box(w, e.text, e.caption, MB_OK | MB_ICONWARNING);
  SetFocus(GetDlgItem(w, e.control));
  return false;
}

void RefillDefinitions(HWND w, std::uint32_t select) {
  FillList(w, g_overlay.context, kDefinitionList, 1);
  SelectRowOf(w, kDefinitionList, select);
  UpdateDefinitionButtons(w);
}

// The fields are checked before the list is touched, so a failed check changes nothing. The fields
// are then shown in canonical form (forms "3, 08" become "3,8") and the row stays selected.
// Returns false with no selection or after a failed check.
bool ModifySelected(HWND w) {
  OverlayDefinition d{};
  const std::uint32_t id = SelectedDefinition(w);
  if (!id || !CheckedFields(w, &d)) return false;
  UpdateOverlayDefinition(g_overlay.context, id, d);
  ShowFields(w, d);
  RefillDefinitions(w, id);
  return true;
}

void AddDefinition(HWND w) {
  OverlayDefinition d{};
  // The fields are checked before the 32-definition limit, so the full warning shows only for
  // fields that would otherwise be accepted.
  if (!CheckedFields(w, &d)) return;
  if (OverlayDefinitionCount(g_overlay.context) >= kMaxOverlayDefinitions) {
    Box(w, kStrFull, kStrCaption, MB_OK | MB_ICONWARNING);
    return;
  }
  // Cleared so that the GetLastError below reads only what AddOverlayDefinition set.
  SetLastError(ERROR_SUCCESS);
  const std::uint32_t id = AddOverlayDefinition(g_overlay.context, d);
  // Fewer than 32 listed, yet the file's keys hold every id (or no memory):
  // nothing was added, and the user is told why rather than left guessing.
  if (!id) {
    ReportSettingsNotStored(w, g_overlay.context,
                            GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? StoreFault::kNotWritten
                                                                      : StoreFault::kNoFreeOverlayId);
    return;
  }
  // The canonical fields are shown and the new row is selected.
  ShowFields(w, d);
  RefillDefinitions(w, id);
}

void DeleteDefinition(HWND w) {
  SheetContext* c = g_overlay.context;
  const std::uint32_t id = SelectedDefinition(w);
  if (!id) return;
  PrivateDevmode& p = *c->CurrentPrivate;
  // A definition the job uses is deleted only after Yes, and then leaves the job's slots too, so
  // no slot keeps its id; No leaves both untouched.
  if (JobHasOverlay(p, id)) {
    if (Box(w, kStrDeleteUsed, kStrCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    RemoveJobOverlay(p, id);
  }
  RemoveOverlayDefinition(c, id);
  // Blank fields and no selection, because RefillDefinitions with 0 matches no row.
  ShowFields(w, OverlayDefinition{});
  RefillDefinitions(w, 0);
}

void FieldEdited(HWND w, int id) {
  // Runs on each user change: it marks the fields edited and keeps pages and choice consistent,
  // and sets filling while it writes so its own SetDlgItemTextW does not come back here.
  if (g_overlay.filling) return;
  g_overlay.edited = true;
  g_overlay.filling = true;
  if (id == kPages) {
    const bool pages = GetWindowTextLengthW(GetDlgItem(w, kPages)) > 0;
    // Typing pages selects the custom choice, and emptying them selects choice 0; typing "2-4"
    // sets the combo to 4.
    SendDlgItemMessageW(w, kChoice, CB_SETCURSEL, pages ? kCustomPagesChoice : 0, 0);
  } else if (id == kChoice && SendDlgItemMessageW(w, kChoice, CB_GETCURSEL, 0, 0) != kCustomPagesChoice) {
    // Any choice other than custom clears the pages text, which CheckOverlayFields would drop in
    // any case.
    SetDlgItemTextW(w, kPages, u"");
  }
  g_overlay.filling = false;
  UpdateDefinitionButtons(w);
}

// OK, and the window's close (the dialog has no Cancel: closing saves as
// OK does).
void DefinitionOk(HWND w, bool closing) {
  // Pending edits on the selected row (Modify enabled) are offered first: Yes applies them and
  // keeps the dialog open if a check fails, and No saves the list without them.
  if (IsWindowEnabled(GetDlgItem(w, kModify)) &&
      Box(w, kStrApplyEdits, kStrCaption, MB_YESNO | MB_ICONQUESTION) == IDYES && !ModifySelected(w))
    return;
  SheetContext* c = g_overlay.context;
  // 0 when stored, 2 when no id was free for a new definition, 1 for any other failure.
  const int saved = SaveOverlayDefinitions(c);
  if (saved == 0) {
    EndDialog(w, IDOK);
    return;
  }
  ReportSettingsNotStored(w, c, saved == 2 ? StoreFault::kNoFreeOverlayId : StoreFault::kNotWritten);
  // What could not be stored keeps the dialog open, its list as the user
  // made it, for another OK.
  if (!closing) return;
  // Closed all the same: nothing the dialog did stays in the sheet, so no
  // id of a definition that is not stored reaches the job (a definition
  // made later in another sheet could take it): the list as the file
  // holds it, the job's overlays as the dialog found them.
  LoadOverlayDefinitions(c);
  std::copy(std::begin(g_overlay.definitionSlots), std::end(g_overlay.definitionSlots),
            c->CurrentPrivate->OverlayIds);
  EndDialog(w, IDCANCEL);
}

// Sets the dialog up from the sheet and g_overlay.current, once per opening.
void InitDefinitionDialog(HWND w, SheetContext* c) {
  if (c->DialogFont) SetDialogFont(w, c->DialogFont);
  LoadControlTexts(w, kDefinitionTexts, c->StringModule);
  const std::u16string title = Text(c, kStrDefinitionTitle);
  if (!title.empty()) SetWindowTextW(w, title.c_str());
  SetColumns(w, c, kDefinitionList);
  FillList(w, c, kDefinitionList, 1);
  // Each limit is its field's size less one for the terminator, matching the buffers ReadFields
  // uses.
  SendDlgItemMessageW(w, kName, EM_LIMITTEXT, 63, 0);
  SendDlgItemMessageW(w, kForms, EM_LIMITTEXT, 31, 0);
  SendDlgItemMessageW(w, kPages, EM_LIMITTEXT, 255, 0);
  // The five page choices in combo order, 0..3 and then custom (4), taken from consecutive string
  // ids starting at kStrChoices.
  for (UINT i = 0; i < 5; ++i) {
    const std::u16string choice = Text(c, kStrChoices + i);
    SendDlgItemMessageW(w, kChoice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.c_str()));
  }
  // Copied before any Delete can change the slots, so a failed close restores them.
  std::copy(std::begin(c->CurrentPrivate->OverlayIds), std::end(c->CurrentPrivate->OverlayIds),
            g_overlay.definitionSlots);
  const OverlayDefinition current = g_overlay.current;
  // An Id of 0 (Define) shows blank fields, and SelectRowOf with 0 clears every selection.
  ShowFields(w, current.Id ? current : OverlayDefinition{});
  SelectRowOf(w, kDefinitionList, current.Id);
  // Nothing is pending as the dialog opens, whatever the selection notifications did.
  g_overlay.edited = false;
  UpdateDefinitionButtons(w);
}

}  // namespace

// Gives the canonical form of a forms text: its numbers in order, comma-joined, without spaces or
// leading zeros, so "3, 08 12" gives "3,8,12". Returns 0, or the string id of the first failed
// check: 8704 for an empty text, 8705 for a character other than a digit, space or comma, 8706 for
// a number above 32767, 8707 for more than three numbers, and 8708 for no number at all, as with
// ",". When canonical is given, it is emptied first and needs room for 18 characters.
UINT CheckOverlayForms(LPCWSTR text, WCHAR* canonical) {
  if (canonical) canonical[0] = 0;
  if (!text || !text[0]) return 8704;
  std::vector<long> numbers;
  // -1 while no digits are pending; each non-digit ends the number being read.
  long value = -1;
  for (const WCHAR* ch = text;; ++ch) {
    if (*ch >= u'0' && *ch <= u'9') {
      // Capped at 100000 so a long run of digits cannot overflow, while the capped value still
      // fails the 32767 check.
      value = std::min<long>((value < 0 ? 0 : value) * 10 + (*ch - u'0'), 100000);
      continue;
    }
    if (value >= 0) numbers.push_back(value), value = -1;
    // The terminator also ends the last number, which is pushed just above.
    if (*ch == 0) break;
    if (*ch != u' ' && *ch != u',') return 8705;
  }
  // A number that is too large is reported before too many numbers: "1,2,3,99999" gives 8706, not
  // 8707.
  for (long n : numbers)
    if (n > 32767) return 8706;
  if (numbers.size() > 3) return 8707;
  if (numbers.empty()) return 8708;
  std::u16string joined;
  for (long n : numbers) {
    const std::string digits = std::to_string(n);
    joined += (joined.empty() ? u"" : u",") + std::u16string(digits.begin(), digits.end());
  }
  if (canonical) {
    std::copy(joined.begin(), joined.end(), canonical);
    canonical[joined.size()] = 0;
  }
  return 0;
}

OverlayFieldError CheckOverlayFields(OverlayDefinition* d) {
  // Each field is terminated at its last character before the checks, which run on name, forms and
  // pages in that order and stop at the first failure with its caption id, text id and control.
  d->Name[63] = d->Forms[31] = d->Pages[255] = 0;
  if (!d->Name[0]) return {8700, 8701, kName};
  // '!' is refused in names because the section's value uses it to separate name, forms, choice
  // and pages.
  if (std::u16string_view(d->Name).find(u'!') != std::u16string_view::npos) return {8700, 8702, kName};
  WCHAR forms[32] = {};
  if (const UINT text = CheckOverlayForms(d->Forms, forms)) return {8703, text, kForms};
  CopyText(d->Forms, forms);
  // Pages are normalized whatever the choice, so a bad range is reported before the choice is
  // considered.
  if (d->Pages[0]) {
    const int r = NormalizePageRanges(d->Pages, 256);
    if (r == kPageRangeNumberTooLarge) return {8709, 8711, kPages};
    if (r != 0) return {8709, 8710, kPages};
  }
  // Custom with no pages fails; any other choice drops the pages text.
  if (d->PageChoice == kCustomPagesChoice && !d->Pages[0]) return {8709, 8712, kPages};
  if (d->PageChoice != kCustomPagesChoice) d->Pages[0] = 0;
  return {0, 0, 0};
}

// Counts the filled slots up to the first 0; the slots after it are not read.
int JobOverlayCount(const PrivateDevmode& p) {
  int n = 0;
  while (n < kJobOverlaySlots && p.OverlayIds[n]) ++n;
  return n;
}

// Only the filled slots are searched, so id 0 is never found.
bool JobHasOverlay(const PrivateDevmode& p, std::uint32_t id) {
  for (int i = 0; i < JobOverlayCount(p); ++i)
    if (p.OverlayIds[i] == id) return true;
  return false;
}

// Appends in order after the filled slots, skipping 0 and ids already held, repeats within ids
// included; returns false with no change when the filled count plus count, taken before any
// skipping, exceeds the slots.
bool AddJobOverlays(PrivateDevmode& p, const std::uint32_t* ids, int count) {
  int n = JobOverlayCount(p);
  if (n + count > kJobOverlaySlots) return false;
  for (int i = 0; i < count; ++i)
    if (ids[i] && !JobHasOverlay(p, ids[i])) p.OverlayIds[n++] = ids[i];
  return true;
}

// Compacts the slots in order without any copy of id and zero-fills the rest, so first slots
// 5,8,2,0 with id 8 become 5,2,0,0.
void RemoveJobOverlay(PrivateDevmode& p, std::uint32_t id) {
  int to = 0;
  for (int from = 0; from < kJobOverlaySlots; ++from)
    if (p.OverlayIds[from] != id) p.OverlayIds[to++] = p.OverlayIds[from];
  while (to < kJobOverlaySlots) p.OverlayIds[to++] = 0;
}

// Prints one page with the job's settings changed to print `id` alone, then puts them back.
// Returns 1 when the document ended, or 0 with the failed step's error as the last error
// (ERROR_INVALID_PARAMETER for a missing context, devmode, private part, id or printer name).
int PrintOverlayTest(SheetContext* c, std::uint32_t id) {
  if (!c || !c->CurrentDevmode || !c->CurrentPrivate || !id || !c->PrinterName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  PrivateDevmode& p = *c->CurrentPrivate;
  // The job's overlay settings as they were, put back whatever happens.
  struct Kept {
    PrivateDevmode& p;
    const std::int16_t overlaySwitch;
    const std::uint16_t watermarkFlags;
    std::uint32_t slots[kJobOverlaySlots];
    explicit Kept(PrivateDevmode& devmode)
        : p(devmode), overlaySwitch(devmode.SavedSettingMark), watermarkFlags(devmode.WatermarkFlags) {
      std::memcpy(slots, p.OverlayIds, sizeof slots);
    }
    ~Kept() {
      p.SavedSettingMark = overlaySwitch;
      p.WatermarkFlags = watermarkFlags;
      std::memcpy(p.OverlayIds, slots, sizeof slots);
    }
  } kept(p);
  // The job now holds only `id`, with its watermark flags cleared.
  p.SavedSettingMark = 2;
  p.WatermarkFlags = 0;
  std::fill(std::begin(p.OverlayIds), std::end(p.OverlayIds), 0u);
  p.OverlayIds[0] = id;

  // The printer by its full name: the DEVMODE's device name holds only 31
  // characters of it.
  WCHAR driver[kModelNameChars + 1] = {};
  // Copied into a zeroed buffer one character longer, so the name is terminated even when it fills
  // kModelNameChars.
  std::copy(std::begin(p.ModelName), std::end(p.ModelName), driver);
  HDC dc = CreateDCW(driver, c->PrinterName, nullptr, &c->CurrentDevmode->Public);
  if (!dc) return 0;
  // Cleared so that a step failing without setting an error is not charged with an earlier one.
  SetLastError(ERROR_SUCCESS);
  DWORD error = 0;  // the failed step's
  // Records the error at the failing step, before AbortDoc can change the last error; a failure
  // that set no error records ERROR_NOT_SUPPORTED.
  const auto failed = [&] { error = GetLastError() ? GetLastError() : ERROR_NOT_SUPPORTED; };
  bool printed = false;
  static const char16_t kDocumentName[] = u"Overlay Test Print";
  const DOCINFOW doc{sizeof(DOCINFOW), kDocumentName, nullptr, nullptr, 0};
  // The count word, then the bytes that go to the printer as they are. The
  // input size is the whole buffer's 4, not 2: the graphics DLL refuses a
  // count beyond the size less 2, so with 2 every test print would fail.
  static const unsigned char kPassThrough[] = {2, 0, 0x1B, 0x1B};
  if (StartDocW(dc, &doc) <= 0) {
    failed();
  } else if (StartPage(dc) <= 0) {
    failed();
    AbortDoc(dc);
  } else if (ExtEscape(dc, PASSTHROUGH, static_cast<int>(sizeof kPassThrough), reinterpret_cast<LPCSTR>(kPassThrough),
                       0, nullptr) <= 0 ||
             EndPage(dc) <= 0) {
    failed();  // a page without its overlay bytes is not printed either
    AbortDoc(dc);
  } else if (EndDoc(dc) <= 0) {
    // Reported as not printed although the page ended: a job whose end the
    // spooler refused is not finished and may never print, and the box
    // would tell the user it was.
    failed();
  } else {
    printed = true;
  }
  // Reached on every path after CreateDCW succeeded, whichever step failed.
  DeleteDC(dc);
  // The Kept destructor runs after this and restores the job's settings without touching the last
  // error.
  SetLastError(printed ? ERROR_SUCCESS : error);
  return printed ? 1 : 0;
}

INT_PTR RunOverlayDialog(HWND owner, SheetContext* context) {
  // -1 with no context; otherwise whatever ResourceDialogBoxParam returns for the modal dialog.
  if (!context) return -1;
  return ResourceDialogBoxParam(context->DialogModule, kOverlayTemplate, owner, OverlayDlgProc,
                                reinterpret_cast<LPARAM>(context));
}

static INT_PTR OverlayDlgProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  // Taken from the shared state: it is null before WM_INITDIALOG and after WM_DESTROY, and then
  // each branch below does nothing.
  SheetContext* c = g_overlay.context;
  switch (message) {
    case WM_INITDIALOG: {
      // A fresh state for each opening, so no definition, edit flag or slots carry over from the
      // last one.
      g_overlay = OverlayDialogState{};
      g_overlay.context = c = reinterpret_cast<SheetContext*>(lParam);
      if (!c) return TRUE;
      // Taken before anything can change the switch, so that Cancel can restore it.
      g_overlay.openedSwitch = c->CurrentPrivate->SavedSettingMark;
      if (c->DialogFont) SetDialogFont(w, c->DialogFont);
      LoadControlTexts(w, kOverlayTexts, c->StringModule);
      const std::u16string title = Text(c, kStrTitle);
      if (!title.empty()) SetWindowTextW(w, title.c_str());
      Refresh(w, c, true);
      return TRUE;
    }
    // Refreshed on each activation so that changes made elsewhere in the sheet show; FALSE lets
    // default handling go on.
    case WM_CHILDACTIVATE:
      if (c) Refresh(w, c, true);
      return FALSE;
    case WM_COMMAND:
      if (!c) return FALSE;
      OnOverlayCommand(w, c, LOWORD(wParam), HIWORD(wParam));
      // TRUE for every command, handled or not.
      return TRUE;
    case WM_NOTIFY:
      if (c && lParam) OnOverlayNotify(w, c, reinterpret_cast<const NMHDR*>(lParam));
      return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      if (c) HandleContextHelp(message, wParam, lParam, kOverlayHelpTable, c);
      return TRUE;
    // Messages after this see no context and do nothing.
    case WM_DESTROY: g_overlay.context = nullptr; return FALSE;
    default: return FALSE;
  }
}

INT_PTR OverlayDlgProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return OverlayDlgProcBody(w, message, wParam, lParam); });
}

static INT_PTR OverlayDefinitionDlgProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* c = reinterpret_cast<SheetContext*>(lParam);
      if (!c) return TRUE;
      // The shared state is not reset here, unlike in the overlay dialog, because current, set by
      // the caller, picks the row and fields shown.
      g_overlay.context = c;
      InitDefinitionDialog(w, c);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!g_overlay.context) return FALSE;
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kAdd: AddDefinition(w); return TRUE;
        case kModify: ModifySelected(w); return TRUE;
        case kDelete: DeleteDefinition(w); return TRUE;
        case kName:
        case kForms:
        case kPages:
          // Only text changes count as edits; the edit controls' other notifications are ignored.
          if (code == EN_CHANGE) FieldEdited(w, id);
          return TRUE;
        case kChoice:
          if (code == CBN_SELCHANGE) FieldEdited(w, id);
          return TRUE;
        case kHelp: ShowHelpContext(w, g_overlay.context, kDefinitionHelp); return TRUE;
        case IDOK:
        case IDCANCEL:  // closing the window saves as OK does: the dialog has no cancel
          DefinitionOk(w, id == IDCANCEL);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NMHDR*>(lParam);
      // Notifications from other controls, and any that arrive while ShowFields or FieldEdited are
      // writing the fields, are dropped.
      if (!n || n->idFrom != kDefinitionList || g_overlay.filling) return TRUE;
      if (n->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        OverlayDefinition d{};
        // A row that becomes selected replaces the fields with its definition, including edits not
        // yet applied; a row that loses its selection changes only the buttons.
        if ((change->uNewState & LVIS_SELECTED) && FindOverlayDefinition(g_overlay.context, RowId(List(w, kDefinitionList), change->iItem), &d))
          ShowFields(w, d);
        UpdateDefinitionButtons(w);
      }
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      if (g_overlay.context)
        HandleContextHelp(message, wParam, lParam, kDefinitionHelpTable, g_overlay.context);
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR OverlayDefinitionDlgProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0),
                          [&] { return OverlayDefinitionDlgProcBody(w, message, wParam, lParam); });
}
