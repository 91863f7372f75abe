#include "WatermarkListDialog.h"

#include <string>

#include "Boundary.h"
#include "DialogSupport.h"
#include "HelpAndAbout.h"
#include "IniSectionStore.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SheetPages.h"
#include "WatermarkEditDialog.h"
#include "WatermarkList.h"

namespace {

enum : int {
  kIdDefaults = 20,
  kIdAllDefaults = 21,
  kIdHelp = 50,
  kIdSets = 141,
  kIdList = 911,
  kIdNew = 913,
  kIdDelete = 914,
  kIdEdit = 915,
  kIdSwitch = 916,
  kIdText = 1011,  // the edit dialog's text edit, where a template carries it here too
  kIdUnsaved = 2715,
};

// Off without permission to change, on every activation: this template's
// controls and those of the edit dialog's that a template may carry too.
const int kEditControls[] = {911,  912,  913,  914,  915,  916,  2719, 1013, 1016, 1019, 1034, 1037, 1011,
                             1018, 2715, 1014, 1017, 2721, 2722, 20,   21,   1012, 1015, 1033, 1036, 141,
                             142,  143};

const ControlText kTexts[] = {{910, 10406}, {1010, 2700}, {913, 2701},  {914, 2718},  {915, 2719},      {916, 2716},
                              {2715, 2702}, {140, 9601},  {142, 9602},  {143, 9603},  {20, 2207},       {21, 2208},
                              {50, 2209},   {IDOK, 2210}, {IDCANCEL, 2211}, {-1, 0}};
const ControlHelp kHelp[] = {{910, 5180}, {1010, 5180}, {911, 5180}, {912, 5181},  {913, 5182},      {914, 5183},
                             {915, 5184}, {916, 5185},  {20, 5027},  {50, 5047},   {IDOK, 5011},     {IDCANCEL, 5012},
                             {0, 0}};

// One list dialog at a time.
struct ListState {
  SheetContext* context = nullptr;
  bool modulePresent = false;
  bool listChanged = false;
  bool refreshing = false;
  WatermarkEntry work{};
  WCHAR openingKey[kWatermarkDevmodeKeyChars] = {};
  bool openingChosen = false;
  bool openingSwitch = false;
  WatermarkBlock openingBlock;  // the DEVMODE's block once the dialog showed it
  BYTE openingStep = kShippedWatermarksAsStored;
};
ListState g_list;

std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR buffer[512] = {};
  LoadStringW(c->StringModule, id, buffer, 512);
  return buffer;
}

LRESULT List(HWND w, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(w, kIdList, message, wParam, lParam);
}

std::u16string ItemText(const SheetContext* c, const WatermarkEntry& e) {
  return e.Key[0] ? std::u16string(e.Text) : Text(c, 1702);
}

// The list index of the DEVMODE's watermark: its key while one is chosen.
int ChosenIndex(SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  if (!(p.WatermarkFlags & kWatermarkPrint)) return 0;
  const int count = WatermarkCount(c);
  WatermarkEntry e{};
  for (int i = 1; i < count; ++i)
    if (GetWatermarkAt(c, i, &e) && std::u16string(e.Key) == std::u16string(p.WatermarkName)) return i;
  return 0;
}

void SetUnsaved(HWND w, bool shown) { EnableWindow(GetDlgItem(w, kIdUnsaved), shown); }

// The entry at `index` becomes the working entry, the preview's and the
// DEVMODE's.
void Choose(HWND w, SheetContext* c, int index) {
  if (!GetWatermarkAt(c, index, &g_list.work)) {
    index = 0;
    g_list.work = MakeDefaultWatermark(c);
  }
  FeedWatermarkPreview(w, c, g_list.work);
  ApplyWatermarkToDevmode(g_list.work, index, c->CurrentPrivate);
  const bool edit = index != 0 && c->MayEdit;
  const bool fixedJobInfo = index == 1 && (g_list.work.JobInfoFlags & kJobInfoWatermark) && !g_list.modulePresent;
  EnableWindow(GetDlgItem(w, kIdDelete), edit && !fixedJobInfo);
  EnableWindow(GetDlgItem(w, kIdEdit), edit);
  EnableWindow(GetDlgItem(w, kIdSwitch), edit);
}

void Fill(HWND w, SheetContext* c) {
  List(w, LB_RESETCONTENT);
  const int count = WatermarkCount(c);
  WatermarkEntry e{};
  for (int i = 0; i < count; ++i)
    if (GetWatermarkAt(c, i, &e)) List(w, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ItemText(c, e).c_str()));
}

void Refresh(HWND w, SheetContext* c, bool withSets) {
  g_list.refreshing = true;
  if (withSets && GetDlgItem(w, kIdSets)) FillSettingSetList(w, c);
  Fill(w, c);
  const int index = ChosenIndex(c);
  List(w, LB_SETCURSEL, static_cast<WPARAM>(index));
  Choose(w, c, index);
  CheckDlgButton(w, kIdSwitch, (c->CurrentPrivate->WatermarkFlags & kWatermarkSwitch2) ? BST_CHECKED : BST_UNCHECKED);
  g_list.refreshing = false;
}

void Reload(SheetContext* c) {
  FreeWatermarkList(c);
  LoadWatermarkList(c, g_list.modulePresent);
}

int Selected(HWND w) {
  const LRESULT at = List(w, LB_GETCURSEL);
  return at < 0 ? 0 : static_cast<int>(at);
}

// The list index of the entry with `key`; 0 when it has none.
int IndexOfKey(SheetContext* c, const WCHAR* key) {
  const int count = WatermarkCount(c);
  WatermarkEntry e{};
  for (int i = 1; i < count; ++i)
    if (GetWatermarkAt(c, i, &e) && key[0] && std::u16string(e.Key) == key) return i;
  return 0;
}

// After a restore in the edit dialog: the list as the INI holds it and the
// switch as the restore left it.
void ShowRestoredList(HWND w, SheetContext* c) {
  Fill(w, c);
  CheckDlgButton(w, kIdSwitch, (c->CurrentPrivate->WatermarkFlags & kWatermarkSwitch2) ? BST_CHECKED : BST_UNCHECKED);
}

void OnNew(HWND w, SheetContext* c) {
  const int previous = Selected(w);
  // A full list refuses before the none entry is chosen: choosing it first
  // would take the watermark out of the DEVMODE while the list still shows
  // the entry selected.
  if (WatermarkCount(c) >= kMaxWatermarkListItems) {
    MessageBoxW(w, Text(c, 3905).c_str(), Text(c, 3801).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  Choose(w, c, 0);
  WatermarkEntry entry = g_list.work;
  bool restored = false;
  if (RunWatermarkEditDialog(w, c, &entry, &restored) != IDOK) {
    Choose(w, c, previous);
    return;
  }
  if (restored) ShowRestoredList(w, c);
  entry.Key[0] = 0;
  if (AddOrUpdateWatermark(c, &entry) != 1) {  // a row the INI cannot carry
    const int shown = restored ? ChosenIndex(c) : previous;
    List(w, LB_SETCURSEL, static_cast<WPARAM>(shown));
    Choose(w, c, shown);
    return;
  }
  Fill(w, c);
  const int index = WatermarkCount(c) - 1;
  List(w, LB_SETCURSEL, static_cast<WPARAM>(index));
  Choose(w, c, index);
  MarkOwnerPageChanged(w, c);
  g_list.listChanged = true;
  if (entry.Text[0]) SetUnsaved(w, false);
}

void OnDelete(HWND w, SheetContext* c) {
  const std::u16string question = Text(c, 3802);
  if (!question.empty() &&
      MessageBoxW(w, question.c_str(), Text(c, 3801).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  const int index = Selected(w);
  if (index == 0 || !RemoveWatermark(c, g_list.work.Key)) return;
  List(w, LB_DELETESTRING, static_cast<WPARAM>(index));
  List(w, LB_SETCURSEL, 0);
  Choose(w, c, 0);
  MarkOwnerPageChanged(w, c);
  SetFocus(GetDlgItem(w, kIdList));
  g_list.listChanged = false;
  SetUnsaved(w, false);
}

// Writes `entry` over the list entry at `index` (never the none entry) and
// chooses it again; its list text follows a change.
void UpdateSelected(HWND w, SheetContext* c, int index, WatermarkEntry* entry) {
  if (index == 0) return;
  if (AddOrUpdateWatermark(c, entry) == 1) {
    List(w, LB_DELETESTRING, static_cast<WPARAM>(index));
    List(w, LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(ItemText(c, *entry).c_str()));
    List(w, LB_SETCURSEL, static_cast<WPARAM>(index));
  }
  Choose(w, c, index);
  MarkOwnerPageChanged(w, c);
}

void OnEdit(HWND w, SheetContext* c) {
  const int index = Selected(w);
  if (index == 0) return;
  WatermarkEntry entry = g_list.work;
  bool restored = false;
  if (RunWatermarkEditDialog(w, c, &entry, &restored) != IDOK) return;
  if (restored) {
    // The list was reloaded: the entry is updated where it still is.
    AddOrUpdateWatermark(c, &entry);
    ShowRestoredList(w, c);
    const int at = IndexOfKey(c, entry.Key);
    const int shown = at ? at : ChosenIndex(c);
    List(w, LB_SETCURSEL, static_cast<WPARAM>(shown));
    Choose(w, c, shown);
    MarkOwnerPageChanged(w, c);
    g_list.listChanged = true;
    return;
  }
  UpdateSelected(w, c, index, &entry);
  g_list.listChanged = true;
}

void OnRestore(HWND w, SheetContext* c, bool all) {
  if (all) RestoreAllDefaults(c);
  else RestoreWatermarkDefaults(c, kRestoreModel);
  g_list.work = MakeDefaultWatermark(c);
  Reload(c);
  Refresh(w, c, false);
  MarkOwnerPageChanged(w, c);
}

// Cancel: no restore asked for here, the list as the INI holds it, the
// switch as it opened, and the watermark chosen at opening chosen again
// when another was chosen since (the none entry when that one is gone).
void OnCancel(SheetContext* c) {
  c->ShippedWatermarkStep = g_list.openingStep;
  Reload(c);
  PrivateDevmode& p = *c->CurrentPrivate;
  if (g_list.openingSwitch) p.WatermarkFlags |= kWatermarkSwitch2;
  else p.WatermarkFlags &= ~kWatermarkSwitch2;
  // The same one is chosen again too when its fields in the block changed
  // here (an edit or a restore of it, cancelled): the job would otherwise
  // print what the user cancelled.
  if (WatermarkBlock::Of(p) == g_list.openingBlock) return;
  int index = 0;
  if (g_list.openingChosen) {
    const int count = WatermarkCount(c);
    WatermarkEntry e{};
    for (int i = 1; i < count && index == 0; ++i)
      if (GetWatermarkAt(c, i, &e) && std::u16string(e.Key) == std::u16string(g_list.openingKey)) index = i;
  }
  WatermarkEntry e = MakeDefaultWatermark(c);
  if (index == 0 || !GetWatermarkAt(c, index, &e)) index = 0;
  ApplyWatermarkToDevmode(e, index, &p);
}

void DisableWithoutPermission(HWND w, const SheetContext* c) {
  if (!c->MayEdit)
    for (int id : kEditControls) EnableWindow(GetDlgItem(w, id), FALSE);
}

// Activation: the settings as they are now; nothing unsaved.
void OnActivate(HWND w, SheetContext* c) {
  Refresh(w, c, true);
  SetUnsaved(w, false);
  DisableWithoutPermission(w, c);
}

// Leaving: the switch as its check box shows it; a changed text in the text
// edit is kept in the chosen entry when the user says so.
void OnLeave(HWND w, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  if (IsDlgButtonChecked(w, kIdSwitch) == BST_CHECKED) p.WatermarkFlags |= kWatermarkSwitch2;
  else p.WatermarkFlags &= ~kWatermarkSwitch2;
  WCHAR text[kWatermarkTextChars] = {};
  GetDlgItemTextW(w, kIdText, text, kWatermarkTextChars);
  if (!text[0] || !g_list.listChanged || !IsWindowEnabled(GetDlgItem(w, kIdUnsaved))) return;
  if (MessageBoxW(w, Text(c, 4313).c_str(), Text(c, 3801).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  WatermarkEntry entry = g_list.work;
  CopyWideBounded(entry.Text, text, kWatermarkTextChars);
  UpdateSelected(w, c, Selected(w), &entry);
}

void Init(HWND w, SheetContext* c) {
  g_list = ListState{};
  g_list.context = c;
  g_list.modulePresent = JobInfoWatermarkModulePresent(c);
  if (c->DialogFont) SetDialogFont(w, c->DialogFont);
  LoadControlTexts(w, kTexts, c->StringModule);
  const std::u16string title = Text(c, 2006);
  if (!title.empty()) SetWindowTextW(w, title.c_str());
  g_list.openingStep = c->ShippedWatermarkStep;
  OnActivate(w, c);
  // For Cancel, as the refresh left them.
  const PrivateDevmode& p = *c->CurrentPrivate;
  g_list.openingChosen = p.WatermarkFlags & kWatermarkPrint;
  g_list.openingSwitch = p.WatermarkFlags & kWatermarkSwitch2;
  CopyWideBounded(g_list.openingKey, p.WatermarkName, kWatermarkDevmodeKeyChars);
  g_list.openingBlock = WatermarkBlock::Of(p);
}

bool OnCommand(HWND w, SheetContext* c, int id, int code) {
  switch (id) {
    case kIdList:
      if (code == LBN_SELCHANGE) {
        Choose(w, c, Selected(w));
        if (!g_list.refreshing) {
          SetUnsaved(w, false);
          g_list.listChanged = false;
          MarkOwnerPageChanged(w, c);
        }
      } else if (code == LBN_DBLCLK && Selected(w) != 0) {
        OnEdit(w, c);
      }
      return true;
    case kIdNew: OnNew(w, c); return true;
    case kIdDelete: OnDelete(w, c); return true;
    case kIdEdit: OnEdit(w, c); return true;
    case kIdSwitch:
      c->CurrentPrivate->WatermarkFlags ^= kWatermarkSwitch2;
      MarkOwnerPageChanged(w, c);
      return true;
    case kIdDefaults: OnRestore(w, c, false); return true;
    case kIdAllDefaults: OnRestore(w, c, true); return true;
    case kIdHelp: ShowHelpContext(w, c, 5170); return true;
    case IDOK:
      // What could not be stored is said, and the dialog stays open with it.
      if (const WatermarkStoreResult stored = SaveWatermarkList(c); stored != kWatermarksStored) {
        ReportWatermarksNotStored(w, c, stored);
        return true;
      }
      EndDialog(w, IDOK);
      return true;
    case IDCANCEL:
      OnCancel(c);
      EndDialog(w, IDCANCEL);
      return true;
    default: {
      bool refresh = false;
      if (!HandleSettingSetCommand(w, c, id, code, &refresh)) return false;
      if (refresh) Refresh(w, c, false);
      return true;
    }
  }
}

// A restored watermark: the list entry of that key fills the DEVMODE's block.
bool SelectWatermarkByKey(SheetContext* c, const char16_t* key) {
  const int count = WatermarkCount(c);
  WatermarkEntry e{};
  for (int i = 1; i < count; ++i) {
    if (GetWatermarkAt(c, i, &e) && std::u16string(e.Key) == key) {
      ApplyWatermarkToDevmode(e, i, c->CurrentPrivate);
      return true;
    }
  }
  return false;
}
const bool g_selectorInstalled = (SetWatermarkEntrySelector(SelectWatermarkByKey), true);

}  // namespace

static INT_PTR WatermarkDlgBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Init(w, reinterpret_cast<SheetContext*>(lParam));
    return TRUE;
  }
  SheetContext* c = g_list.context;
  if (!c) return FALSE;
  switch (message) {
    case WM_COMMAND: return OnCommand(w, c, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_USER:
      // Also the value of DM_GETDEFID: left to the dialog manager, which
      // answers with the default button.
      OnLeave(w, c);
      return FALSE;
    case WM_CHILDACTIVATE: OnActivate(w, c); return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU: HandleContextHelp(message, wParam, lParam, kHelp, c); return TRUE;
    case WM_DESTROY: g_list.context = nullptr; return FALSE;
    default: return FALSE;
  }
}

INT_PTR WatermarkDlg(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return WatermarkDlgBody(w, message, wParam, lParam); });
}

INT_PTR RunWatermarkListDialog(HWND owner, SheetContext* context) {
  if (!context) return -1;
  return ResourceDialogBoxParam(context->DialogModule, kWatermarkListTemplate, owner, WatermarkDlg,
                                reinterpret_cast<LPARAM>(context));
}
