#include "Boundary.h"
#include "FontSubstitutionDialog.h"

#include <string>
#include <vector>

#include "ControlMessages.h"
#include "DialogSupport.h"
#include "HelpAndAbout.h"
#include "IniSectionStore.h"
#include "PageRoutines.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SheetPages.h"
#include "platform/WinGdi.h"

// Restore Defaults (20) puts the model's TrueType choice and default table
// back, All Defaults (21) every group; a saved set (141) applies its preset.
// Cancel puts back the TrueType choice and the table switch as the dialog
// found them and reloads the table from the INI; what a restore or a set
// changed in the other groups stays, as after the other dialogs. Add
// printer fonts (2740) saves the table at once, so Cancel keeps what it
// saved.
//
// Both download radios, 1612 and 2739, choose download (2); the dialog
// shows that choice on 1612, so a template shows only 1612 of the two (a
// choice made on a shown 2739 would come back as 1612).

namespace {

enum : int {
  kOutline = 1611, kDownload = 1612, kDownloadSoftFont = 2739, kUseTable = 1613, kPicture = 1614, kFaces = 1622,
  kFonts = 1624, kAddInstalled = 2740, kRestoreFonts = 20, kRestoreAll = 21, kHelp = 50,
};
constexpr DWORD kHelpContext = 5310;
constexpr int kTTOptionOutline = 4, kTTOptionDownload = 2;
constexpr UINT kStrNoSubstitution = 3600, kStrCaption = 3801, kStrDoubleByteWarning = 3700,
               kStrPitchWarning = 3701;

const ControlText kTexts[] = {{1610, 4215},  {kOutline, 4216}, {kDownload, 4217}, {kUseTable, 4218}, {1620, 4219},
                              {1621, 4220},  {1623, 4221},     {140, 9601},       {142, 9602},       {143, 9603},
                              {20, 2207},    {21, 2208},       {kHelp, 2209},     {IDOK, 2210},      {IDCANCEL, 2211},
                              {-1, 0}};
const ControlHelp kHelpTable[] = {{1610, 5330}, {1611, 5330}, {1612, 5330}, {2739, 5330}, {1614, 5330}, {1613, 5331},
                                  {1620, 5332}, {1621, 5332}, {1622, 5332}, {1623, 5332}, {1624, 5332}, {140, 5026},
                                  {141, 5026},  {142, 5026},  {143, 5026},  {20, 5027},   {50, 5047},   {IDOK, 5011},
                                  {IDCANCEL, 5012}, {0, 0}};

struct FontDialogState {
  SheetContext* context = nullptr;
  short openedTTOption = 0;  // dmTTOption and p596 as the dialog found them, for Cancel
  std::int16_t openedUseTable = 0;
  WCHAR face[kFontSubstitutionFaceChars] = {};
};
FontDialogState g_font;

std::u16string Text(HMODULE module, UINT id) {
  WCHAR text[256] = {};
  if (module) LoadResourceString(module, id, text, 256);
  return text;
}

struct FaceInfo {
  bool found = false;
  bool allDoubleByte = true;  // every family enumerated has a charset of 128 or more
  bool variablePitch = false;
  std::vector<std::u16string> fullNames;
};

FaceInfo Enumerate(HWND w, LPCWSTR face) {
  FaceInfo info;
  HDC dc = GetDC(w);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) lf.lfFaceName[i] = face[i];
  EnumFontFamiliesExW(
      dc, &lf,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
        auto& out = *reinterpret_cast<FaceInfo*>(param);
        if (!(type & TRUETYPE_FONTTYPE)) return 1;
        if (!out.found) out.variablePitch = (font->lfPitchAndFamily & 0x3) == VARIABLE_PITCH;
        out.found = true;
        if (font->lfCharSet < 128) out.allDoubleByte = false;
        out.fullNames.emplace_back(reinterpret_cast<const ENUMLOGFONTEXW*>(font)->elfFullName);
        return 1;
      },
      reinterpret_cast<LPARAM>(&info), 0);
  ReleaseDC(w, dc);
  return info;
}

const ResidentFontTable* Fonts() { return g_font.context->ResidentFonts; }

bool Offered(const ResidentFontEntry& e) { return (e.Flags & kResidentFontSubstitutable) != 0; }

// The printer-font list item of a resident font index (0: no substitution).
int ItemOfFont(std::int32_t font) {
  const ResidentFontTable* fonts = Fonts();
  if (!fonts || font < 0 || static_cast<std::uint32_t>(font) >= fonts->RowCount || !Offered(fonts->Rows[font]))
    return 0;
  int item = 1;
  for (std::int32_t i = 0; i < font; ++i) item += Offered(fonts->Rows[i]) ? 1 : 0;
  return item;
}

std::int32_t FontOfName(LPCWSTR name) {
  const ResidentFontTable* fonts = Fonts();
  for (std::uint32_t i = 0; fonts && i < fonts->RowCount; ++i)
    if (Offered(fonts->Rows[i]) && lstrcmpW(fonts->Rows[i].Name, name) == 0) return static_cast<std::int32_t>(i);
  return -1;
}

void ShowFaceRow(HWND w) {
  std::int32_t font = -1;
  const int item = FindFontSubstitution(g_font.context, g_font.face, &font) ? ItemOfFont(font) : 0;
  SendDlgItemMessageW(w, kFonts, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

void EnableControls(HWND w) {
  SheetContext* c = g_font.context;
  const std::int16_t handling = c->CurrentPrivate->PrintModeCode;
  const bool locked = handling == 1 || handling == 3 || !c->MayEdit;
  const bool useTable = c->CurrentPrivate->FontSubstitutionOn != 0;
  for (int id : {kOutline, kDownload, kDownloadSoftFont, kUseTable}) EnableWindow(GetDlgItem(w, id), !locked);
  for (int id = 1621; id <= 1624; ++id) EnableWindow(GetDlgItem(w, id), !locked && useTable);
  if (!(c->PrinterInfoCopy.Capabilities & kCapFontSubstitution))
    for (int id : {static_cast<int>(kUseTable), 1620, 1621, 1622, 1623, 1624}) {
      ShowWindow(GetDlgItem(w, id), SW_HIDE);
      EnableWindow(GetDlgItem(w, id), FALSE);
    }
}

bool OutlineChosen() { return g_font.context->CurrentDevmode->Public.dmTTOption == kTTOptionOutline; }

// The picture of the download choice; a click has set the radios itself.
void ShowPicture(HWND w) {
  const bool outline = OutlineChosen();
  SendDlgItemMessageW(w, kPicture, MBM_SETCHECK, 1, 0);
  SendDlgItemMessageW(w, kPicture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(g_font.context->DialogModule),
                      outline ? 113 : 114);
}

void Refresh(HWND w, bool rebuildSettingSets = false) {
  SheetContext* c = g_font.context;
  if (rebuildSettingSets) FillSettingSetList(w, c);
  CheckRadioButton(w, kOutline, kDownload, OutlineChosen() ? kOutline : kDownload);
  CheckDlgButton(w, kDownloadSoftFont, BST_UNCHECKED);
  ShowPicture(w);
  CheckDlgButton(w, kUseTable, c->CurrentPrivate->FontSubstitutionOn ? 1 : 0);
  SendDlgItemMessageW(w, kFaces, LB_RESETCONTENT, 0, 0);
  AddTrueTypeFaces(w, kFaces);
  SendDlgItemMessageW(w, kFonts, LB_RESETCONTENT, 0, 0);
  const std::u16string none = Text(c->StringModule, kStrNoSubstitution);
  SendDlgItemMessageW(w, kFonts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
  for (std::uint32_t i = 0; Fonts() && i < Fonts()->RowCount; ++i)
    if (Offered(Fonts()->Rows[i]))
      SendDlgItemMessageW(w, kFonts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Fonts()->Rows[i].Name));
  SendDlgItemMessageW(w, kFaces, LB_SETCURSEL, 0, 0);
  g_font.face[0] = 0;
  SendDlgItemMessageW(w, kFaces, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(g_font.face));
  ShowFaceRow(w);
  EnableControls(w);
  FeedLayoutPreview(w, c);
  UpdatePaperSummary(w, c);
}

void Warn(HWND w, UINT id) {
  const std::u16string text = Text(g_font.context->StringModule, id);
  const std::u16string caption = Text(g_font.context->StringModule, kStrCaption);
  MessageBoxW(w, text.c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK | MB_ICONWARNING);
}

void PrinterFontChosen(HWND w) {
  SheetContext* c = g_font.context;
  const LRESULT item = SendDlgItemMessageW(w, kFonts, LB_GETCURSEL, 0, 0);
  if (item < 0 || !g_font.face[0]) return;
  WCHAR name[256] = {};
  SendDlgItemMessageW(w, kFonts, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(name));
  const bool none = item == 0;
  const std::int32_t font = none ? -1 : FontOfName(name);
  if (!none && font >= 0) {
    const ResidentFontEntry& row = Fonts()->Rows[font];
    const FaceInfo face = Enumerate(w, g_font.face);
    if (face.found && face.allDoubleByte && row.Kind != kResidentFontKindDoubleByte)
      Warn(w, kStrDoubleByteWarning);
    if (face.found && face.variablePitch != ((row.Flags & kResidentFontProportional) != 0))
      Warn(w, kStrPitchWarning);
  }
  std::int32_t current = 0;
  if (FindFontSubstitution(c, g_font.face, &current)) {
    if (none && !IsDefaultSubstitutionFace(Fonts(), g_font.face)) RemoveFontSubstitution(c, g_font.face);
    else SetFontSubstitution(c, g_font.face, font);
  } else if (!none) {
    SetFontSubstitution(c, g_font.face, font);
  }
}

// Rows for offered printer fonts that are installed as TrueType fonts too.
void AddInstalledPrinterFonts(HWND w) {
  SheetContext* c = g_font.context;
  std::u16string added;
  for (std::uint32_t i = 0; Fonts() && i < Fonts()->RowCount; ++i) {
    const ResidentFontEntry& row = Fonts()->Rows[i];
    if (!Offered(row) || !row.Name) continue;
    const FaceInfo face = Enumerate(w, row.Name);
    bool fullName = false;
    for (const auto& n : face.fullNames) fullName = fullName || n == row.Name;
    std::int32_t existing;
    if (!face.found || !fullName || FindFontSubstitution(c, row.Name, &existing)) continue;
    if (!SetFontSubstitution(c, row.Name, static_cast<std::int32_t>(i))) continue;
    if (!added.empty()) added += u", ";
    added += row.Name;
  }
  if (added.empty()) return;
  // The table is saved as it stands, the rows just added and any edit made
  // before them; Cancel then reloads what was saved here. What could not be
  // stored is said (the rows stay in the list for OK to store).
  MessageBoxW(w, added.c_str(), u"Font Substitutions", MB_OK | MB_ICONINFORMATION);
  if (SaveFontSubstitutions(c) != 0) ReportSettingsNotStored(w, c);
  Refresh(w);
}

void Changed(HWND w) { MarkOwnerPageChanged(w, g_font.context); }

// A change by hand: the saved-set list shows its changed entry.
void ChangedByHand(HWND w) {
  SelectHandChangedEntry(w, g_font.context);
  Changed(w);
}

void RestoreDefaults(HWND w, int id) {
  SheetContext* c = g_font.context;
  if (!(id == kRestoreAll ? RestoreAllDefaults(c) : RestoreFontSubstitutionDefaults(c, kRestoreModel))) return;
  Refresh(w);
  ChangedByHand(w);
}

void Cancel(HWND w) {
  SheetContext* c = g_font.context;
  c->CurrentDevmode->Public.dmTTOption = g_font.openedTTOption;
  c->CurrentPrivate->FontSubstitutionOn = g_font.openedUseTable;
  FreeFontSubstitutions(c);
  LoadFontSubstitutions(c);
  EndDialog(w, IDCANCEL);
}

}  // namespace

static INT_PTR FontDlgProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      g_font = FontDialogState{};
      g_font.context = reinterpret_cast<SheetContext*>(lParam);
      SheetContext* c = g_font.context;
      if (c->DialogFont) SetDialogFont(w, c->DialogFont);
      LoadControlTexts(w, kTexts, c->StringModule);
      const std::u16string title = Text(c->StringModule, 2008);
      if (!title.empty()) SetWindowTextW(w, title.c_str());
      g_font.openedTTOption = c->CurrentDevmode->Public.dmTTOption;
      g_font.openedUseTable = c->CurrentPrivate->FontSubstitutionOn;
      Refresh(w, true);
      if (!c->MayEdit)
        for (int id : {20, 21, 141, 142, 143}) EnableWindow(GetDlgItem(w, id), FALSE);
      return TRUE;
    }
    case WM_COMMAND: {
      SheetContext* c = g_font.context;
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kOutline:
        case kDownload:
        case kDownloadSoftFont: {
          const short option = id == kOutline ? kTTOptionOutline : kTTOptionDownload;
          if (c->CurrentDevmode->Public.dmTTOption != option) {
            c->CurrentDevmode->Public.dmTTOption = option;
            ShowPicture(w);
            ChangedByHand(w);
          }
          return TRUE;
        }
        case kUseTable:
          c->CurrentPrivate->FontSubstitutionOn = c->CurrentPrivate->FontSubstitutionOn ? 0 : 1;
          EnableControls(w);
          ChangedByHand(w);
          return TRUE;
        case kFaces: {
          if (code != LBN_SELCHANGE) return TRUE;
          const LRESULT item = SendDlgItemMessageW(w, kFaces, LB_GETCURSEL, 0, 0);
          WCHAR face[LF_FACESIZE] = {};
          if (item >= 0) SendDlgItemMessageW(w, kFaces, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(face));
          for (int i = 0; i < kFontSubstitutionFaceChars; ++i) g_font.face[i] = i < kFontSubstitutionFaceChars - 1 ? face[i] : 0;
          ShowFaceRow(w);
          return TRUE;
        }
        case kFonts:
          if (code == LBN_SELCHANGE) PrinterFontChosen(w);
          return TRUE;
        case kAddInstalled: AddInstalledPrinterFonts(w); return TRUE;
        case kRestoreFonts:
        case kRestoreAll:
          if (code == BN_CLICKED) RestoreDefaults(w, id);
          return TRUE;
        case kHelp: ShowHelpContext(w, c, kHelpContext); return TRUE;
        case IDOK:
          // What could not be stored is said, and the dialog stays open with it.
          if (SaveFontSubstitutions(c) != 0) {
            ReportSettingsNotStored(w, c);
            return TRUE;
          }
          EndDialog(w, IDOK);
          return TRUE;
        case IDCANCEL: Cancel(w); return TRUE;
        default: {
          bool refresh = false;
          if (!HandleSettingSetCommand(w, c, id, code, &refresh)) return FALSE;
          if (refresh) Refresh(w);
          return TRUE;
        }
      }
    }
    case WM_NOTIFY: {
      // Where a sheet shows the template as a page.
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      SheetContext* c = g_font.context;
      if (!header || !c) return FALSE;
      if (header->code == PSN_APPLY) {
        // What could not be stored keeps the sheet open, nothing committed.
        if (SaveFontSubstitutions(c) != 0) {
          ReportSettingsNotStored(w, c);
          SetWindowLongPtrW(w, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
        } else if (!ApplySheetPage(c, w)) {
          SetWindowLongPtrW(w, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
        }
      } else if (header->code == PSN_RESET) {
        ResetSheetPage(c);
      } else if (header->code == PSN_HELP) {
        ShowHelpContext(w, c, kHelpContext);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: HandleContextHelp(message, wParam, lParam, kHelpTable, g_font.context); return TRUE;
    case WM_DESTROY: g_font = FontDialogState{}; return FALSE;
    default: return FALSE;
  }
}

INT_PTR FontDlgProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return FontDlgProcBody(w, message, wParam, lParam); });
}

INT_PTR RunFontSubstitutionDialog(HWND owner, SheetContext* context) {
  if (!context) return -1;
  return ResourceDialogBoxParam(context->DialogModule, kFontSubstitutionTemplate, owner, FontDlgProc,
                                reinterpret_cast<LPARAM>(context));
}
