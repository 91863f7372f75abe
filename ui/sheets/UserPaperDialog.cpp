#include "UserPaperDialog.h"

#include "Boundary.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "IniSectionStore.h"
#include "PageRoutines.h"
#include "PaperDialogs.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "SettingsIni.h"
#include "TextRoutines.h"
#include "platform/WinDialog.h"
#include "platform/WinProfile.h"

namespace {

enum : int {
  kList = 2010,
  kName = 2012,
  kWidth = 2014,
  kLength = 2016,
  kRangeFirst = 2020,
  kMillimetres = 2031,
  kInches = 2032,
  kEnvelopeGroup = 2040,
  kNotEnvelope = 2041,
  kEnvelope = 2042,
  kAdd = 2050,
  kModify = 2051,
  kDelete = 2052,
};

const ControlText kTexts[] = {{2050, 2913}, {2011, 2916}, {2052, 2914}, {2051, 2915}, {2013, 2900},
                             {2015, 2901}, {2031, 2902}, {2032, 2903}, {2030, 2904}, {2741, 2909},
                             {2041, 2910}, {2042, 2911}, {2040, 2912}, {1, 2210},   {2, 2211},
                             {-1, 0}};

UserPaperEdits g_edits;

// The entry as last loaded or stored (the snapshot), the sizes as last
// shown and the unit they are shown in: a text is read only in the unit it
// was typed in, and an untouched size keeps its exact value across unit
// changes.
struct DialogState {
  SheetContext* context = nullptr;
  CustomSizeLimits limits{};
  UserPaperEntry entry{};
  int width = 0, length = 0;  // 0.1 mm
  int unit = 0;
  bool nameChanged = false;
  bool sizeChanged[2] = {};
  bool boxShowing = false;
  bool filling = false;
};
DialogState g_dialog;

std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR text[256] = {};
  LoadResourceString(c->StringModule, id, text, 256);
  return text;
}

std::u16string Decimal(int n) {
  WCHAR text[16] = {};
  FormatDecimal(n, text);
  return text;
}

std::u16string ListText(const UserPaperEntry& row) {
  std::u16string name(row.name, std::find(row.name, row.name + 40, u'\0'));
  return name + u" " + SizeText(row.width, row.unit) + u" x " + SizeText(row.length, row.unit) +
         (row.unit ? u"in" : u"mm");
}

// The entry of an id: the dialog's own edit first, else the table's row.
bool LoadEntry(int id, UserPaperEntry* out) {
  if (FindUserPaperEdit(out, id) == 0) return true;
  return QueryUserPaperTable(&g_dialog.context->PrinterInfoCopy, kUpqRow | kUpqAllPapers, out, sizeof *out, id) != -1;
}

void Warn(HWND dialog, UINT id) {
  g_dialog.boxShowing = true;
  MessageBoxW(dialog, Text(g_dialog.context, id).c_str(), nullptr, MB_OK | MB_ICONWARNING);
  g_dialog.boxShowing = false;
}

void ClearChangeMarks() {
  g_dialog.nameChanged = false;
  g_dialog.sizeChanged[0] = g_dialog.sizeChanged[1] = false;
}

void ShowRange(HWND dialog, int unit) {
  const CustomSizeLimits& l = g_dialog.limits;
  const int values[] = {l.maxLength, l.minLength, l.maxWidth, l.minWidth};
  for (int i = 0; i < 4; ++i) SetDlgItemTextW(dialog, kRangeFirst + i, SizeText(values[i], unit).c_str());
}

void ShowSizes(HWND dialog) {
  g_dialog.filling = true;
  SetDlgItemTextW(dialog, kWidth, SizeText(g_dialog.width, g_dialog.unit).c_str());
  SetDlgItemTextW(dialog, kLength, SizeText(g_dialog.length, g_dialog.unit).c_str());
  g_dialog.filling = false;
}

void ShowEntry(HWND dialog, const UserPaperEntry& e) {
  g_dialog.width = e.width;
  g_dialog.length = e.length;
  g_dialog.unit = e.unit ? 1 : 0;
  g_dialog.filling = true;
  SetDlgItemTextW(dialog, kName, std::u16string(e.name, std::find(e.name, e.name + 40, u'\0')).c_str());
  g_dialog.filling = false;
  ShowSizes(dialog);
  CheckRadioButton(dialog, kMillimetres, kInches, g_dialog.unit ? kInches : kMillimetres);
  CheckRadioButton(dialog, kNotEnvelope, kEnvelope, e.envelope ? kEnvelope : kNotEnvelope);
  ShowRange(dialog, g_dialog.unit);
  ClearChangeMarks();
}

// No paper: empty fields in millimetres.
void ClearFields(HWND dialog) {
  g_dialog.entry = UserPaperEntry{};
  ShowEntry(dialog, g_dialog.entry);
  g_dialog.filling = true;
  SetDlgItemTextW(dialog, kWidth, u"");
  SetDlgItemTextW(dialog, kLength, u"");
  g_dialog.filling = false;
}

int FocusOfRefusal(int result) { return result == 1 ? kName : result == 3 ? kLength : kWidth; }

// Radio 2031 or 2032 was clicked: the sizes are checked in the unit they
// were typed in, and only then shown in the other one; a refusal keeps the
// old unit.
void SwitchUnit(HWND dialog, int unit) {
  const int old = g_dialog.unit;
  CheckRadioButton(dialog, kMillimetres, kInches, old ? kInches : kMillimetres);
  if (g_dialog.boxShowing || unit == old) return;
  const bool haveText =
      GetWindowTextLengthW(GetDlgItem(dialog, kWidth)) > 0 || GetWindowTextLengthW(GetDlgItem(dialog, kLength)) > 0;
  if (haveText) {
    UserPaperEntry probe = g_dialog.entry;
    const int result = ValidateUserPaper(dialog, &probe, 0x406, g_dialog.context);
    if (result != 0) {
      SetFocus(GetDlgItem(dialog, FocusOfRefusal(result)));
      return;
    }
    if (g_dialog.sizeChanged[0]) g_dialog.width = probe.width;
    if (g_dialog.sizeChanged[1]) g_dialog.length = probe.length;
  }
  g_dialog.unit = unit;
  CheckRadioButton(dialog, kMillimetres, kInches, unit ? kInches : kMillimetres);
  if (haveText) ShowSizes(dialog);
  g_dialog.sizeChanged[0] = g_dialog.sizeChanged[1] = false;
  ShowRange(dialog, unit);
}

void Buttons(HWND dialog, bool add, bool modify, bool remove) {
  EnableWindow(GetDlgItem(dialog, kAdd), add);
  EnableWindow(GetDlgItem(dialog, kModify), modify);
  EnableWindow(GetDlgItem(dialog, kDelete), remove);
}

void SelectItem(HWND dialog, int at) {
  SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
  const int id = static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  UserPaperEntry e{};
  if (LoadEntry(id, &e)) {
    g_dialog.entry = e;
    ShowEntry(dialog, e);
  }
  Buttons(dialog, false, false, true);
}

void Init(HWND dialog, SheetContext* c) {
  g_dialog = DialogState{};
  g_dialog.context = c;
  g_dialog.limits = GetCustomSizeLimits(&c->PrinterInfoCopy);
  SetWindowTextW(dialog, Text(c, 2204).c_str());
  if (c->DialogFont) SetDialogFont(dialog, c->DialogFont);
  const bool envelopes = FindModelPaperIndex(&c->PrinterInfoCopy, 264) >= 0;
  for (int id : {kEnvelopeGroup, kNotEnvelope, kEnvelope}) ShowWindow(GetDlgItem(dialog, id), envelopes ? SW_SHOW : SW_HIDE);
  LoadControlTexts(dialog, kTexts, c->StringModule);
  std::int16_t count = 0;
  int id = QueryUserPaperTable(&c->PrinterInfoCopy, kUpqCount | kUpqAllPapers, &count, sizeof count, 0);
  for (int n = 0; n < kMaxListedUserPapers && id > 0 && n < count; ++n) {
    UserPaperEntry row{};
    const LONG next = QueryUserPaperTable(&c->PrinterInfoCopy, kUpqRow | kUpqAllPapers, &row, sizeof row, id);
    if (next == -1) break;
    if (g_dialog.limits.Contains(row.width, row.length)) {
      const LRESULT at = SendDlgItemMessageW(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ListText(row).c_str()));
      SendDlgItemMessageW(dialog, kList, LB_SETITEMDATA, static_cast<WPARAM>(at), id);
    }
    id = static_cast<int>(next & 0x7FFF);
  }
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, 12, 0);
  SendDlgItemMessageW(dialog, kWidth, EM_LIMITTEXT, 7, 0);
  SendDlgItemMessageW(dialog, kLength, EM_LIMITTEXT, 7, 0);
  if (SendDlgItemMessageW(dialog, kList, LB_GETCOUNT, 0, 0) > 0) {
    SelectItem(dialog, 0);
  } else {
    ClearFields(dialog);
  }
  Buttons(dialog, false, false, SendDlgItemMessageW(dialog, kList, LB_GETCOUNT, 0, 0) > 0);
  SetFocus(GetDlgItem(dialog, kName));
}

void AddOrModify(HWND dialog, bool add) {
  const int count = static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETCOUNT, 0, 0));
  if (add && count >= kMaxListedUserPapers) return Warn(dialog, 1916);
  // Add reads every field; Modify only those changed, so an untouched size
  // keeps its exact value whatever unit it is shown in.
  UserPaperEntry e = g_dialog.entry;
  e.width = static_cast<int16_t>(g_dialog.width);
  e.length = static_cast<int16_t>(g_dialog.length);
  if (add) e.id = 0;
  const int fields = add ? 0x7
                         : (g_dialog.nameChanged ? 0x1 : 0) | (g_dialog.sizeChanged[0] ? 0x2 : 0) |
                               (g_dialog.sizeChanged[1] ? 0x4 : 0);
  const int result = ValidateUserPaper(dialog, &e, fields, g_dialog.context);
  if (result != 0) {
    SetFocus(GetDlgItem(dialog, FocusOfRefusal(result)));
    return;
  }
  e.envelope = IsDlgButtonChecked(dialog, kEnvelope) == BST_CHECKED;
  int at = static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETCURSEL, 0, 0));
  if (add) {
    UpdateUserPaperEdits(2, &e);
    at = static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ListText(e).c_str())));
  } else {
    if (at < 0) return;
    e.id = static_cast<int16_t>(SendDlgItemMessageW(dialog, kList, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
    if (std::memcmp(&e, &g_dialog.entry, sizeof e) != 0) UpdateUserPaperEdits(1, &e);
    SendDlgItemMessageW(dialog, kList, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
    SendDlgItemMessageW(dialog, kList, LB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(ListText(e).c_str()));
  }
  SendDlgItemMessageW(dialog, kList, LB_SETITEMDATA, static_cast<WPARAM>(at), e.id);
  SendDlgItemMessageW(dialog, kList, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
  g_dialog.entry = e;
  g_dialog.width = e.width;
  g_dialog.length = e.length;
  ClearChangeMarks();
  Buttons(dialog, false, false, true);
  SetFocus(GetDlgItem(dialog, IDOK));
}

void Delete(HWND dialog) {
  SheetContext* c = g_dialog.context;
  const int at = static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETCURSEL, 0, 0));
  if (at < 0) return;
  const std::u16string question = Text(c, 3800);
  if (!question.empty() && MessageBoxW(dialog, question.c_str(), Text(c, 3801).c_str(), MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  const int id = static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  UserPaperEntry e{};
  e.id = static_cast<int16_t>(id);
  if (id < 0) {
    UpdateUserPaperEdits(3, &e);
  } else {
    UpdateUserPaperEdits(3, &e);  // a modification of it goes too
    g_edits.deleted.push_back(id);
  }
  SendDlgItemMessageW(dialog, kList, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
  const int left = static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETCOUNT, 0, 0));
  if (left > 0) {
    SelectItem(dialog, std::min(at, left - 1));
  } else {
    ClearFields(dialog);
    Buttons(dialog, false, false, false);
  }
}

}  // namespace

UserPaperEdits& CurrentUserPaperEdits() { return g_edits; }
void DropUserPaperEdits() { g_edits = UserPaperEdits{}; }

int UpdateUserPaperEdits(int operation, UserPaperEntry* entry) {
  auto& rows = g_edits.edited;
  auto same = std::find_if(rows.begin(), rows.end(), [&](const UserPaperEntry& r) { return r.id == entry->id; });
  switch (operation) {
    case 1:
      if (same != rows.end()) *same = *entry;
      else rows.push_back(*entry);
      return entry->id;
    case 2: {
      // A temporary id: the one's complement of the slot.
      entry->id = static_cast<int16_t>(~static_cast<int>(rows.size()));
      rows.push_back(*entry);
      return entry->id;
    }
    case 3:
      if (same != rows.end()) same->id = 0;  // a free slot
      return 0;
    default: return 0;
  }
}

int FindUserPaperEdit(UserPaperEntry* out, int id) {
  if (id == 0) return -1;
  for (const UserPaperEntry& r : g_edits.edited)
    if (r.id == id) {
      *out = r;
      return 0;
    }
  return -1;
}

int ValidateUserPaper(HWND dialog, UserPaperEntry* entry, int fields, const SheetContext* c) {
  const CustomSizeLimits limits = GetCustomSizeLimits(&c->PrinterInfoCopy);
  if (fields & 0x1) {
    WCHAR name[64] = {};
    GetDlgItemTextW(dialog, kName, name, 40);
    const std::u16string text = name;
    // Every character: the INI value is comma-separated.
    if (text.find(u',') != std::u16string::npos) return Warn(dialog, 1907), 1;
    bool taken = false;
    for (int i = 0; i < c->PrinterInfoCopy.PaperCount && !taken; ++i) {
      WCHAR paper[128] = {};
      GetPaperDisplayName(&c->PrinterInfoCopy, i, paper, sizeof paper, 0, 0, 0);
      const std::u16string shown = paper;
      taken = shown.substr(0, shown.find(u' ')) == text;
    }
    // The entry's own rows are left out: a Modify whose name was touched but
    // is its own would be refused as "already exists", a plainly wrong answer.
    for (const UserPaperEntry& r : g_edits.edited)
      if (!taken && r.id != 0 && r.id != entry->id) taken = std::u16string(r.name) == text;
    std::int16_t count = 0;
    int id = QueryUserPaperTable(&c->PrinterInfoCopy, kUpqCount | kUpqAllPapers, &count, sizeof count, 0);
    for (int n = 0; n < count && id > 0 && !taken; ++n) {
      UserPaperEntry row{};
      const LONG next = QueryUserPaperTable(&c->PrinterInfoCopy, kUpqRow | kUpqAllPapers, &row, sizeof row, id);
      if (next == -1) break;
      const bool deleted = std::find(g_edits.deleted.begin(), g_edits.deleted.end(), id) != g_edits.deleted.end();
      if (!deleted && id != entry->id) taken = std::u16string(row.name) == text;  // its own row: as above
      id = static_cast<int>(next & 0x7FFF);
    }
    if (taken) return Warn(dialog, 1908), 1;
    std::memset(entry->name, 0, sizeof entry->name);
    CopyWideBounded(entry->name, name, 40);
  }
  entry->unit = IsDlgButtonChecked(dialog, kInches) == BST_CHECKED;
  WCHAR text[8] = {};
  if (fields & 0x2) {
    GetDlgItemTextW(dialog, kWidth, text, 7);
    entry->width = static_cast<int16_t>(ReadSizeText(text, entry->unit, limits.minWidth, limits.maxWidth).tenthsMm);
  }
  if (fields & 0x4) {
    GetDlgItemTextW(dialog, kLength, text, 7);
    entry->length = static_cast<int16_t>(ReadSizeText(text, entry->unit, limits.minLength, limits.maxLength).tenthsMm);
  }
  if (entry->width < limits.minWidth || entry->width > limits.maxWidth) return Warn(dialog, 1905), 2;
  if (entry->length < limits.minLength || entry->length > limits.maxLength) return Warn(dialog, 1906), 3;
  if (!(fields & 0x400) && !(c->PrinterInfoCopy.Capabilities & kCapWideUserDefinePaper) && entry->length < entry->width)
    return Warn(dialog, 1904), 4;
  return 0;
}

namespace {

// The ids of a PaperEntry value.
std::vector<int> ParseIds(const std::u16string& text) {
  std::vector<int> ids;
  for (DWORD id : ParseIdList(text, kMaxUserPapers)) ids.push_back(static_cast<int>(std::min<DWORD>(id, 0x7FFFFFFF)));
  return ids;
}

bool Has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Whether an edited row of a table paper holds what the table's row holds
// (the envelope class by its flag): modified, then modified back.
bool SameAsTable(const UserPaperEntry& row) {
  UserPaperEntry table{};
  if (QueryUserPaperTable(CustomSizeLimits{}, kUpqRow | kUpqAllPapers, &table, sizeof table, row.id) == -1)
    return false;
  const auto name = [](const UserPaperEntry& e) {
    return std::u16string(e.name, std::find(e.name, e.name + 40, u'\0'));
  };
  return name(row) == name(table) && row.width == table.width && row.length == table.length &&
         (row.envelope != 0) == (table.envelope != 0) && (row.unit != 0) == (table.unit != 0);
}

// Whether the dialog changed a paper: one deleted, one added, one modified.
bool PapersChanged() {
  if (!g_edits.deleted.empty()) return true;
  return std::any_of(g_edits.edited.begin(), g_edits.edited.end(),
                     [](const UserPaperEntry& row) { return row.id < 0 || (row.id > 0 && !SameAsTable(row)); });
}

}  // namespace

// Whether the last commit stored nothing for want of an id for a new paper
// (the file itself was fine): what the user is told.
static bool g_noIdLeft = false;

bool CommitUserPaperEdits() {
  g_noIdLeft = false;
  if (g_edits.committed) return true;
  if (!g_edits.haveOrder || !SettingsIniPath[0]) return false;
  // An OK that changed nothing writes nothing: the commit's list would put
  // the papers the dialog did not show behind those it showed, an order the
  // user never chose, and raise UpdateNo for no change.
  if (!PapersChanged()) return true;
  const std::u16string section = LoadDriverString(kStrUserDefPaperSection, u"UserDefPaper");
  const std::u16string numDefine = LoadDriverString(kStrNumDefineKey, u"numDefine");
  const std::u16string paperEntry = LoadDriverString(kStrPaperEntryKey, u"PaperEntry");
  const std::u16string updateNo = LoadDriverString(kStrUpdateNoKey, u"UpdateNo");
  const LPCWSTR ini = SettingsIniPath;

  // The list as the file holds it now, its new ids and the new list chosen
  // and written in one rewrite under one hold of the lock. The commit
  // writes only what this dialog changed: a paper it did not show (beyond
  // its 32 rows, hidden by the model's limits, or added by another sheet, an
  // import or the installer since) stays listed, and one another sheet
  // deleted meanwhile stays deleted.
  std::vector<ProfileLine> lines;
  {
    SettingsIniLock held;
    if (!held.Held() || !ReadProfileSection(section.c_str(), ini, &lines)) return false;
    const ProfileLine* entryLine = FindProfileLine(lines, paperEntry);
    const std::vector<int> current = ParseIds(entryLine ? entryLine->value : u"");
    const ProfileLine* updateLine = FindProfileLine(lines, updateNo);
    DWORD update = 0;
    if (updateLine) ParseDigits(updateLine->value.c_str(), &update);

    std::vector<int> entries;
    int highest = kUserPaperFloorId;
    for (int i : current) highest = std::max(highest, i);
    for (int i : g_edits.order) highest = std::max(highest, i);
    // Free for a new paper: listed nowhere, not deleted in this commit (its
    // key is emptied below) and no paper stored under its key.
    const auto free = [&](int candidate) {
      if (Has(current, candidate) || Has(entries, candidate) || Has(g_edits.order, candidate) ||
          Has(g_edits.deleted, candidate))
        return false;
      const ProfileLine* line = FindProfileLine(lines, UserPaperKey(candidate));
      return !line || line->value.empty();
    };
    for (int listed : g_edits.order) {
      int real = listed;
      UserPaperEntry row{};
      const bool edited = FindUserPaperEdit(&row, listed) == 0;
      if (listed < 0) {
        // No id left: nothing is stored, and the caller says so.
        real = ChooseNewUserPaperId(highest, free, DeletedUserPaperIn(lines));
        if (!real) {
          g_noIdLeft = true;
          return false;
        }
        highest = std::max(highest, real);
      } else if (!Has(current, listed)) {
        continue;  // deleted by another sheet since this one was shown: an edit here does not bring it back
      }
      if (edited && (listed < 0 || !SameAsTable(row))) {
        std::u16string name(row.name, std::find(row.name, row.name + 40, u'\0'));
        name.erase(std::remove(name.begin(), name.end(), u','), name.end());
        SetProfileLine(lines, UserPaperKey(real), name + u"," + Decimal(row.width) + u"," + Decimal(row.length) + u"," +
                                                Decimal(row.envelope) + u"," + Decimal(row.unit));
      }
      if (!Has(entries, real)) entries.push_back(real);
    }
    // Every paper the dialog did not list, in the file's order.
    for (int i : current)
      if (!Has(entries, i) && !Has(g_edits.deleted, i)) entries.push_back(i);
    for (int d : g_edits.deleted)
      if (!Has(entries, d)) SetProfileLine(lines, UserPaperKey(d), u"");
    std::u16string list;
    for (int i : entries) list += Decimal(i) + u",";
    SetProfileLine(lines, paperEntry, list);
    SetProfileLine(lines, numDefine, Decimal(static_cast<int>(entries.size())));
    SetProfileLine(lines, updateNo, Decimal(static_cast<int>(update) + 1));
    if (!WriteProfileSection(section.c_str(), lines, ini)) return false;
  }
  g_edits.committed = true;
  ReloadUserPaperTable();
  return true;
}

bool RunUserPaperDialog(HWND owner, SheetContext* c) {
  // The list is the machine's, committed when its own dialog says OK.
  DropUserPaperEdits();
  const bool committed = ResourceDialogBoxParam(c->DialogModule, kUserPaperTemplate, owner, DialogDm_UdefPaper,
                                                reinterpret_cast<LPARAM>(c)) == 1 &&
                         CommitUserPaperEdits();
  DropUserPaperEdits();
  DEVMODEW& dm = c->CurrentDevmode->Public;
  if (!committed || dm.dmPaperSize < 276) return committed;
  // A page paper deleted here keeps its id and size in the edited settings.
  UserPaperEntry row{};
  if (QueryUserPaperTable(&c->PrinterInfoCopy, kUpqRow, &row, sizeof row, dm.dmPaperSize) != -1) {
    const bool landscape = dm.dmOrientation == DMORIENT_LANDSCAPE;
    dm.dmPaperWidth = landscape ? row.length : row.width;
    dm.dmPaperLength = landscape ? row.width : row.length;
    c->CurrentPrivate->UDfUserDefPaper = row.envelope;
  }
  return true;
}

static INT_PTR DialogDm_UdefPaperBody(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* c = reinterpret_cast<SheetContext*>(lParam);
      if (!c) return EndDialog(dialog, 2), TRUE;
      Init(dialog, c);
      return FALSE;
    }
    case WM_COMMAND: {
      if (!g_dialog.context) return FALSE;
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kList:
          if (code == LBN_SELCHANGE) SelectItem(dialog, static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETCURSEL, 0, 0)));
          return TRUE;
        case kName:
          if (code == EN_CHANGE && !g_dialog.filling) {
            const bool named = GetWindowTextLengthW(GetDlgItem(dialog, kName)) > 0;
            const bool listed = SendDlgItemMessageW(dialog, kList, LB_GETCOUNT, 0, 0) > 0;
            EnableWindow(GetDlgItem(dialog, kAdd), named);
            EnableWindow(GetDlgItem(dialog, kModify), named && listed);
            g_dialog.nameChanged = true;
          }
          return TRUE;
        case kWidth:
        case kLength:
          if (code == EN_CHANGE && !g_dialog.filling) {
            // Sizes are numbers: no input method for either size edit.
            for (int edit : {kWidth, kLength}) ImmAssociateContext(GetDlgItem(dialog, edit), nullptr);
            EnableWindow(GetDlgItem(dialog, kModify), TRUE);
            g_dialog.sizeChanged[id == kLength] = true;
          }
          return TRUE;
        case kMillimetres:
        case kInches:
          if (code == BN_CLICKED) SwitchUnit(dialog, id == kInches ? 1 : 0);
          return TRUE;
        case kAdd: AddOrModify(dialog, true); return TRUE;
        case kModify: AddOrModify(dialog, false); return TRUE;
        case kDelete: Delete(dialog); return TRUE;
        case IDOK: {
          g_edits.order.clear();
          const int count = static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETCOUNT, 0, 0));
          for (int i = 0; i < count; ++i)
            g_edits.order.push_back(static_cast<int>(SendDlgItemMessageW(dialog, kList, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
          g_edits.haveOrder = true;
          // Stored before the dialog ends: what cannot be stored (the file
          // not read or written, no id left for a new paper) is said, and
          // the dialog stays open with the list as the user made it.
          if (!CommitUserPaperEdits()) {
            ReportSettingsNotStored(dialog, g_dialog.context,
                                    g_noIdLeft ? StoreFault::kNoFreeUserPaperId : StoreFault::kNotWritten);
            return TRUE;
          }
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, 2); return TRUE;
        default: return FALSE;
      }
    }
    case WM_DESTROY: g_dialog = DialogState{}; return FALSE;
    default: return FALSE;
  }
}

INT_PTR DialogDm_UdefPaper(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return DialogDm_UdefPaperBody(window, message, wParam, lParam); });
}
