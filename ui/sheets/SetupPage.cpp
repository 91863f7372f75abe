// The Setup page (template 100). This first form shows the page's settings
// and pictures and edits the direct ones: paper, paper source (its list and
// the printer picture), layout, duplex, colour and the preview option. The
// conflict checks, the dialogs the page opens, saved setting sets and the
// restore button come with the page's full build.
#include <string>
#include "Boundary.h"

#include "AllPaperRecord.h"
#include "ControlMessages.h"
#include "PaperSourcePictures.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "SheetPages.h"
#include "UserPaperTable.h"

namespace {

enum : int {
  kIdRestore = 20,
  kIdLogo = 60,
  kIdPaper = 112,
  kIdSource = 114,
  kIdLayout = 121,
  kIdDuplex = 131,
  kIdDuplexPicture = 132,
  kIdSourcePicture = 150,
  kIdMonochrome = 160,
  kIdPreviewOption = 161,
};

const ControlText kSetupTexts[] = {{110, 2300}, {111, 2319}, {113, 2317}, {115, 2306}, {117, 9700}, {120, 5300},
                                   {122, 5315}, {130, 4222}, {140, 9601}, {142, 9602}, {143, 9603}, {144, 9607},
                                   {160, 6551}, {161, 6556}, {442, 7700}, {20, 2207},  {-1, 0}};

constexpr UINT kLayoutTexts = 4600;
constexpr UINT kDuplexTexts = 4700;
constexpr int kLogoBitmap = 330;
constexpr int kDuplexBitmapBase = 119;  // + dmDuplex

LRESULT Combo(HWND page, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(page, id, message, wParam, lParam);
}

int AddItem(HWND page, int id, const std::u16string& text, LPARAM data) {
  const LRESULT at = Combo(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (at >= 0) Combo(page, id, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
  return static_cast<int>(at);
}

std::u16string String(const SheetContext* c, UINT id) {
  WCHAR text[256] = {};
  LoadResourceString(c->StringModule, id, text, 256);
  return text;
}

LPARAM SelectedData(HWND page, int id) {
  const LRESULT at = Combo(page, id, CB_GETCURSEL);
  return at < 0 ? -1 : static_cast<LPARAM>(Combo(page, id, CB_GETITEMDATA, static_cast<WPARAM>(at)));
}

// Papers of the model (with the finisher, those it can deliver), then the
// user's papers that fit the model's limits; item data the paper id.
void FillPaperList(HWND page, const SheetContext* c) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  const PrivateDevmode& p = *c->CurrentPrivate;
  const bool finisher = info->wFinisherType & kFinisherInstalled;
  Combo(page, kIdPaper, CB_RESETCONTENT);
  int select = -1;
  for (int i = 0; i < info->PaperCount; ++i) {
    const int id = GetPaperIdAt(info, i);
    if (id == 264 || (finisher && !(GetPaperSourceTypeWord(info, i) & 0xE0000))) continue;
    WCHAR name[128] = {};
    GetPaperDisplayName(info, i, name, sizeof name, p.CustomPaperWidth, p.CustomPaperLength, p.UDDispType);
    std::u16string text = name;
    if (GetPaperKindFlags(info, i) & kPaperKindCustomSize) text += u"...";
    const int at = AddItem(page, kIdPaper, text, id);
    if (id == c->CurrentDevmode->Public.dmPaperSize) select = at;
  }
  int rows = 0;
  for (int id = QueryUserPaperTable(info, kUpqFilteredCount, &rows, sizeof(std::int16_t), 0) & 0xFFFF;
       id != 0 && id != 0xFFFF;) {
    WCHAR text[kUserPaperTextUnits] = {};
    const LONG next = QueryUserPaperTable(info, kUpqListText, text, sizeof text, id);
    if (!(next & 0x8000)) {
      const int at = AddItem(page, kIdPaper, text, id);
      if (id == c->CurrentDevmode->Public.dmPaperSize) select = at;
    }
    id = next == -1 ? 0 : static_cast<int>(next & 0x7FFF);
  }
  Combo(page, kIdPaper, CB_SETCURSEL, static_cast<WPARAM>(select < 0 ? 0 : select));
}

// The automatic source first, then the model's sources (optional trays only
// when installed), then the paper types; item data the list index (paper
// types 256 + index).
void FillSourceList(HWND page, const SheetContext* c) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  const uint16_t options = c->CurrentPrivate->SourceOption;
  const int installed = options & kSourceOptionTrays;
  Combo(page, kIdSource, CB_RESETCONTENT);
  const int automatic = FindSourceIndex(info, 7);
  auto add = [&](int index) {
    WCHAR name[64] = {};
    GetSourceName(info, index, name, sizeof name);
    const int at = AddItem(page, kIdSource, name, index);
    if (GetSourceIdAt(info, index) == c->CurrentDevmode->Public.dmDefaultSource)
      Combo(page, kIdSource, CB_SETCURSEL, static_cast<WPARAM>(at));
  };
  if (automatic >= 0) add(automatic);
  for (int i = 0; i < info->SourceCount; ++i) {
    const int id = GetSourceIdAt(info, i);
    if (id == 7 || (id == 258 && !(options & kSourceOptionTray4Slot))) continue;
    if (id >= 259 && id <= 262 && installed < id - 258) continue;
    add(i);
  }
  for (int i = 0; i < info->PaperTypeCount; ++i) add(256 + i);
}

int OptionCode(const SheetContext* c) {
  const uint16_t options = c->CurrentPrivate->SourceOption;
  const int source = c->CurrentDevmode->Public.dmDefaultSource;
  return options + (!(options & kSourceOptionTray4Slot) && (source == 4 || source == 257) ? 8 : 0);
}

void ShowSourcePicture(HWND page, SheetContext* c) {
  SetPaperSourcePicture(page, OptionCode(c), c);
  const LRESULT at = Combo(page, kIdSource, CB_GETCURSEL);
  SendDlgItemMessageW(page, kIdSourcePicture, RSM_SETSELECTION, static_cast<WPARAM>(at < 0 ? 0 : at), 0);
}

void FillLayoutList(HWND page, const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  const bool duplexUnit = p.DeviceOption & kDeviceOptionDuplexUnit;
  Combo(page, kIdLayout, CB_RESETCONTENT);
  const int current = p.UDdwFinishingMode != 0 ? p.UDdwFinishingMode : p.UDmultipage ? p.UDmultipage + 2 : 0;
  for (int i = 0; i <= 8; ++i) {
    if (i == 1 && !duplexUnit) continue;
    const int at = AddItem(page, kIdLayout, String(c, kLayoutTexts + static_cast<UINT>(i)), i);
    if (i == current) Combo(page, kIdLayout, CB_SETCURSEL, static_cast<WPARAM>(at));
  }
}

void FillDuplexList(HWND page, const SheetContext* c) {
  const uint32_t finishing = c->CurrentPrivate->FinishingFlags;
  Combo(page, kIdDuplex, CB_RESETCONTENT);
  for (int i = 0; i < 3; ++i) {
    if (i == 2 && (finishing & 0x1110000)) continue;
    if (i == 1 && (finishing & 0x2220000) && !(finishing & 0x1110000)) continue;
    const int at = AddItem(page, kIdDuplex, String(c, kDuplexTexts + static_cast<UINT>(i)), i + 1);
    if (i + 1 == c->CurrentDevmode->Public.dmDuplex) Combo(page, kIdDuplex, CB_SETCURSEL, static_cast<WPARAM>(at));
  }
  SendDlgItemMessageW(page, kIdDuplexPicture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule),
                      kDuplexBitmapBase + c->CurrentDevmode->Public.dmDuplex);
}

void RefreshPreview(HWND page, SheetContext* c) {
  FeedLayoutPreview(page, c);
  UpdatePaperSummary(page, c);
  UpdateSettingsSummary(page, c, kSummaryResolution | kSummaryColour);
}

void RefreshSetupPage(HWND page, SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  FillPaperList(page, c);
  FillSourceList(page, c);
  ShowSourcePicture(page, c);
  FillLayoutList(page, c);
  FillDuplexList(page, c);
  const bool duplexShown = (c->PrinterInfoCopy.Capabilities & kCapDuplex) && p.UDdwFinishingMode == 0;
  for (int id : {130, static_cast<int>(kIdDuplex), static_cast<int>(kIdDuplexPicture)}) {
    ShowWindow(GetDlgItem(page, id), duplexShown ? SW_SHOW : SW_HIDE);
    EnableWindow(GetDlgItem(page, id), (p.DeviceOption & kDeviceOptionDuplexUnit) != 0);
  }
  HWND mono = GetDlgItem(page, kIdMonochrome);
  ShowWindow(mono, p.UDMonoStupDlg ? SW_SHOW : SW_HIDE);
  EnableWindow(mono, p.UDMonoStupDlg != 0);
  CheckDlgButton(page, kIdMonochrome, p.ColorFlag == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kIdPreviewOption, p.UDPreview == 1 ? BST_CHECKED : BST_UNCHECKED);
  SendDlgItemMessageW(page, kIdLogo, MBM_SETCHECK, 1, 0);
  SendDlgItemMessageW(page, kIdLogo, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), kLogoBitmap);
  RefreshPreview(page, c);
  if (!c->MayEdit)
    for (int id : {111, 112, 113, 114, 115, 116, 117, 121, 122, 131, 132, 141, 142, 143, 160, 161, 70, 150, 30, 31, 60,
                   20, 21})
      EnableWindow(GetDlgItem(page, id), FALSE);
}

void Changed(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

void SetPaper(SheetContext* c, int id) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  const int index = FindPaperIndex(&c->PrinterInfoCopy, id);
  if (index == -2) {
    UserPaperEntry row{};
    if (QueryUserPaperTable(&c->PrinterInfoCopy, kUpqRow, &row, sizeof row, id) != -1) {
      p.UDfUserDefPaper = row.envelope;
      p.UDDispType = row.unit;
      dm.dmPaperWidth = row.width;
      dm.dmPaperLength = row.length;
    }
    dm.dmPaperSize = static_cast<short>(id);
  } else if (id == 256 || id == 263 || id == 264) {
    dm.dmPaperSize = static_cast<short>(id);
    dm.dmPaperWidth = p.CustomPaperWidth;
    dm.dmPaperLength = p.CustomPaperLength;
  } else if (index >= 0) {
    POINT size{};
    GetPaperSize(&c->PrinterInfoCopy, index, &size);
    dm.dmPaperSize = static_cast<short>(id);
    dm.dmPaperWidth = static_cast<short>(size.x);
    dm.dmPaperLength = static_cast<short>(size.y);
    p.UDfUserDefPaper = 0;
  }
  if (dm.dmPaperSize == 256) dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  else dm.dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);
}

void SetLayout(SheetContext* c, int entry) {
  PrivateDevmode& p = *c->CurrentPrivate;
  static const int pages[] = {2, 4, 6, 8, 9, 16};
  static const int columns[] = {1, 2, 2, 2, 3, 4}, rows[] = {2, 2, 3, 4, 3, 4};
  if (entry == 1 || entry == 2) {
    p.UDdwFinishingMode = entry;
  } else {
    p.UDdwFinishingMode = 0;
    p.PagesPerSheet = p.NupColumns = p.NupRows = 1;
    p.UDmultipage = entry >= 3 ? entry - 2 : 0;
    if (entry >= 3 && entry <= 8) {
      const DEVMODEW& dm = c->CurrentDevmode->Public;
      const bool landscapeShaped =
          ((dm.dmPaperSize == 256 || dm.dmPaperSize >= 276) && dm.dmPaperWidth > dm.dmPaperLength) || dm.dmPaperSize == 69;
      p.PagesPerSheet = pages[entry - 3];
      p.NupColumns = landscapeShaped ? rows[entry - 3] : columns[entry - 3];
      p.NupRows = landscapeShaped ? columns[entry - 3] : rows[entry - 3];
    }
  }
  const bool booklet = p.UDdwFinishingMode == 1;
  p.BindingArea = booklet ? p.UDBandArea_BookLet : p.UDBandArea_Nup;
  p.BindingWidth = booklet ? p.UDBandWidth_BookLet : p.UDBandWidth_Nup;
}

void OnCommand(HWND page, SheetContext* c, int id, int code, LPARAM lParam) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  const bool selected = code == CBN_SELCHANGE;
  switch (id) {
    case kIdPaper:
      if (!selected) return;
      SetPaper(c, static_cast<int>(SelectedData(page, kIdPaper)));
      break;
    case kIdSource:
    case kIdSourcePicture: {
      if (id == kIdSource && !selected) return;
      if (id == kIdSourcePicture) Combo(page, kIdSource, CB_SETCURSEL, static_cast<WPARAM>(LOWORD(lParam)));
      const LPARAM index = SelectedData(page, kIdSource);
      if (index < 0) return;
      dm.dmDefaultSource = static_cast<short>(GetSourceIdAt(&c->PrinterInfoCopy, static_cast<int>(index)));
      ShowSourcePicture(page, c);
      break;
    }
    case kIdLayout:
      if (!selected) return;
      SetLayout(c, static_cast<int>(SelectedData(page, kIdLayout)));
      break;
    case kIdDuplex: {
      if (!selected) return;
      dm.dmDuplex = static_cast<short>(SelectedData(page, kIdDuplex));
      SendDlgItemMessageW(page, kIdDuplexPicture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule),
                          kDuplexBitmapBase + dm.dmDuplex);
      break;
    }
    case kIdMonochrome:
      if (code != BN_CLICKED) return;
      // The new state follows the DEVMODE, whatever the box shows.
      if (p.ColorFlag) {
        dm.dmColor = DMCOLOR_MONOCHROME, p.ColorFlag = 0, p.ColorModeCode = 0;
      } else {
        dm.dmColor = DMCOLOR_COLOR, p.ColorFlag = 1, p.ColorModeCode = p.JobColorModeCode;
      }
      CheckDlgButton(page, kIdMonochrome, p.ColorFlag == 0 ? BST_CHECKED : BST_UNCHECKED);
      break;
    case kIdPreviewOption:
      if (code != BN_CLICKED) return;
      p.UDPreview = p.UDPreview == 1 ? 0 : 1;
      CheckDlgButton(page, kIdPreviewOption, p.UDPreview == 1 ? BST_CHECKED : BST_UNCHECKED);
      break;
    default: return;
  }
  RefreshPreview(page, c);
  Changed(page);
}

}  // namespace

static INT_PTR SetupDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (HandleCommonPageMessage(window, message, wParam, lParam, kSetupTexts, &result)) return result;
  SheetContext* c = PageContext(window);
  if (!c) return FALSE;
  switch (message) {
    case WM_CHILDACTIVATE: RefreshSetupPage(window, c); return FALSE;
    case WM_COMMAND: OnCommand(window, c, LOWORD(wParam), HIWORD(wParam), lParam); return TRUE;
    default: return FALSE;
  }
}

INT_PTR SetupDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return SetupDlgProcBody(window, message, wParam, lParam); });
}
