// The Setup page (template 100).
#include "SetupPage.h"

#include "Boundary.h"

#include <string>

#include "AllPaperRecord.h"
#include "CapabilityFile.h"
#include "ControlMessages.h"
#include "DevmodeRules.h"
#include "HelpAndAbout.h"
#include "ModelTable.h"
#include "PaperDialogs.h"
#include "PaperFeedDialog.h"
#include "FinishingDialog.h"
#include "PaperSourcePictures.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SavedSettingSets.h"
#include "SettingConflicts.h"
#include "UserPaperTable.h"
#include "platform/WinProfile.h"
#include "platform/WinShell.h"
#include "platform/WinSpool.h"

namespace {

// Pairs of control id and string resource id, ended by the {-1, 0} entry; the table goes to
// HandleCommonPageMessage with every message the page gets.
const ControlText kSetupTexts[] = {{110, 2300}, {111, 2319}, {113, 2317}, {115, 2306}, {117, 9700}, {120, 5300},
                                   {122, 5315}, {130, 4222}, {140, 9601}, {142, 9602}, {143, 9603}, {144, 9607},
                                   {160, 6551}, {161, 6556}, {442, 7700}, {20, 2207},  {-1, 0}};

// Pairs of control id and help context id, ended by {0, 0}; HandlePageContextHelp uses it for
// WM_HELP and WM_CONTEXTMENU, so a new control needs a row here to get help.
const ControlHelp kSetupHelp[] = {
    {110, 5020}, {111, 5020}, {112, 5020}, {113, 5021}, {114, 5021}, {150, 5021}, {115, 5022}, {116, 5022},
    {117, 5030}, {120, 5032}, {121, 5032}, {122, 5031}, {130, 5025}, {131, 5025}, {132, 5025}, {140, 5026},
    {141, 5026}, {142, 5026}, {143, 5026}, {144, 5026}, {160, 5033}, {161, 5034}, {30, 5028},  {31, 5028},
    {33, 5028},  {442, 5311}, {60, 5010},  {70, 5075},  {20, 5027},  {0, 0}};

// Layout entry i (0..8) shows string 4600 + i; the entry number is also the item data
// FillLayoutList stores.
constexpr UINT kLayoutTexts = 4600;
// List position i shows string 4700 + i for dmDuplex i + 1, so dmDuplex 3 reads string 4702.
constexpr UINT kDuplexTexts = 4700;
// Example: dmDuplex 2 shows bitmap 121; dmDuplex must stay 1..3 for the ids 120..122 to be
// reached.
constexpr int kDuplexBitmapBase = 119;  // + dmDuplex

// The link text's font, shared by the pages of the process.
HFONT g_linkFont = nullptr;

// Returns the control's LRESULT unchanged, so CB_ERR and other negative results reach the caller.
LRESULT Item(HWND window, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(window, id, message, wParam, lParam);
}

// The data is attached only when the add gave a non-negative position; a negative result means the
// string was not added and is returned as it is.
int AddItem(HWND window, int id, const std::u16string& text, LPARAM data) {
  const LRESULT at = Item(window, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (at >= 0) Item(window, id, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
  return static_cast<int>(at);
}

// The buffer starts zeroed, so a string that cannot be loaded gives an empty text; at most 255
// units plus the terminator fit.
std::u16string String(const SheetContext* c, UINT id) {
  WCHAR text[256] = {};
  LoadResourceString(c->StringModule, id, text, 256);
  return text;
}

// Returns -1 when no item is selected, otherwise the item data stored by AddItem.
LPARAM SelectedData(HWND window, int id) {
  const LRESULT at = Item(window, id, CB_GETCURSEL);
  return at < 0 ? -1 : static_cast<LPARAM>(Item(window, id, CB_GETITEMDATA, static_cast<WPARAM>(at)));
}

// Selects the first item whose data matches and returns its position; on no match the selection is
// left as it was and -1 is returned.
int SelectByData(HWND window, int id, LPARAM data) {
  const int count = static_cast<int>(Item(window, id, CB_GETCOUNT));
  for (int i = 0; i < count; ++i)
    if (Item(window, id, CB_GETITEMDATA, static_cast<WPARAM>(i)) == data) {
      Item(window, id, CB_SETCURSEL, static_cast<WPARAM>(i));
      return i;
    }
  return -1;
}

// The size comes from the default paper index and the id from the default paper id; the explicit
// size flags are cleared because only paper 256 keeps them (see SetPaperFields).
void DefaultPaperInto(SheetContext* c) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  const int id = GetDefaultPaperId(&c->PrinterInfoCopy);
  POINT size{};
  GetPaperSize(&c->PrinterInfoCopy, GetDefaultPaperIndex(&c->PrinterInfoCopy), &size);
  dm.dmPaperSize = static_cast<short>(id);
  dm.dmPaperWidth = static_cast<short>(size.x);
  dm.dmPaperLength = static_cast<short>(size.y);
  dm.dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);
}

// Only paper 256 carries DM_PAPERLENGTH and DM_PAPERWIDTH; every other paper id clears both.
void SetPaperFields(DEVMODEW* dm) {
  if (dm->dmPaperSize == 256) dm->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  else dm->dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);
}

// The grid of N-up entry E (3..8).
void SetNupGrid(SheetContext* c, int entry) {
  PrivateDevmode& p = *c->CurrentPrivate;
  int32_t pages = 1, columns = 1, rows = 1;
  // Entries 3..8 reach NupGridFor as 1..6, e.g. entry 5 as 3; the grid also depends on the paper's
  // shape, so it is redone after a paper change.
  NupGridFor(entry - 2, IsLandscapeShapedPaper(c->CurrentDevmode), &pages, &columns, &rows);
  p.PagesPerSheet = pages, p.NupColumns = columns, p.NupRows = rows;
}

void ShowSourcePicture(HWND page, SheetContext* c) {
  const uint16_t options = c->CurrentPrivate->SourceOption;
  const int source = c->CurrentDevmode->Public.dmDefaultSource;
  // The picture code is SourceOption plus 8 when the tray-4 slot option bit is clear and the
  // source is 4 or 257; e.g. options 3, slot bit clear, source 257 give code 11.
  const int code = options + (!(options & kSourceOptionTray4Slot) && (source == 4 || source == 257) ? 8 : 0);
  SetPaperSourcePicture(page, code, c);
  const LRESULT at = Item(page, kIdSetupSource, CB_GETCURSEL);
  // The picture's highlight follows the source list's position; with nothing selected it shows
  // position 0.
  Item(page, kIdSetupSourcePicture, RSM_SETSELECTION, static_cast<WPARAM>(at < 0 ? 0 : at), 0);
}

void RefreshPreview(HWND page, SheetContext* c, int parts = kSummaryResolution | kSummaryColour) {
  FeedLayoutPreview(page, c);
  UpdatePaperSummary(page, c);
  UpdateSettingsSummary(page, c, parts);
}

UINT CoverTrayLabel(const SheetContext* c, int tray) {
  if (tray == 1) return (c->PrinterInfoCopy.Capabilities & kCapDuplex) ? 206 : 2103;
  if (tray == 4 || tray == 257 || tray == 258) return 2108;
  if (tray == 259) return 2104;
  if (tray == 260) return 2107;
  if (tray == 261) return 2110;
  if (tray == 262) return 2111;
  if (tray >= 512 && tray <= 519) return static_cast<UINT>(9800 + tray - 512);
  return 2112;
}

// SetMark always moves the setting-set list to the hand-changed entry; ConditionalMark does so
// only while IsPresetTracked holds.
void SetMark(HWND page, SheetContext* c) { SelectHandChangedEntry(page, c); }
void ConditionalMark(HWND page, SheetContext* c) {
  if (IsPresetTracked(c)) SelectHandChangedEntry(page, c);
}

// Item data is dmDuplex (i + 1). Any bit of 0x1110000 (the b values of FillFinishingList) drops
// dmDuplex 3; a bit of 0x2220000 (the a values) without one of 0x1110000 drops dmDuplex 2. A
// dmDuplex whose item was dropped leaves no selection.
void FillDuplexList(HWND page, const SheetContext* c) {
  const uint32_t finishing = c->CurrentPrivate->FinishingFlags;
  Item(page, kIdSetupDuplex, CB_RESETCONTENT);
  for (int i = 0; i < 3; ++i) {
    if (i == 2 && (finishing & 0x1110000)) continue;
    if (i == 1 && (finishing & 0x2220000) && !(finishing & 0x1110000)) continue;
    const int at = AddItem(page, kIdSetupDuplex, String(c, kDuplexTexts + static_cast<UINT>(i)), i + 1);
    if (i + 1 == c->CurrentDevmode->Public.dmDuplex) Item(page, kIdSetupDuplex, CB_SETCURSEL, static_cast<WPARAM>(at));
  }
  // The bitmap follows dmDuplex even when its list item was dropped.
  Item(page, kIdSetupDuplexPicture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule),
       kDuplexBitmapBase + c->CurrentDevmode->Public.dmDuplex);
}

// The link is shown only when both TabLinkName and TabURL read non-empty; the logo is always
// shown, enabled and checked, with bitmap 331 when GetNewLogoCapability returns 1, else 330.
void ShowLink(HWND page, SheetContext* c) {
  WCHAR name[256] = {}, url[522] = {};
  ReadCapabilityValue(c->PrinterHandle, c->CurrentPrivate->ModelName, u"TabLinkName", name, 256);
  ReadCapabilityValue(c->PrinterHandle, c->CurrentPrivate->ModelName, u"TabURL", url, 522);
  HWND link = GetDlgItem(page, kIdSetupLink);
  if (name[0] && url[0]) {
    SetWindowTextW(link, name);
    ShowWindow(link, SW_SHOW);
  } else {
    ShowWindow(link, SW_HIDE);
  }
  HWND logo = GetDlgItem(page, kIdSetupLogo);
  ShowWindow(logo, SW_SHOW);
  EnableWindow(logo, TRUE);
  SendMessageW(logo, MBM_SETCHECK, 1, 0);
  const int bitmap = GetNewLogoCapability(c->PrinterHandle, c->CurrentPrivate->ModelName) == 1 ? 331 : 330;
  SendMessageW(logo, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule), bitmap);
}

void OpenLink(HWND page, SheetContext* c) { OpenSupportUrl(page, c->PrinterHandle, c->CurrentPrivate->ModelName); }

// ---- Handlers ----------------------------------------------------------------------
// A handler refills this page's lists through RefreshSetupPage; the output
// size (613), finishing (245) and binding (730) lists a change would also
// refill are on the dialogs and pages that carry them, which fill them
// whenever they open.

void OnRestore(HWND page, SheetContext* c) {
  // The model's default source: when SourceOrder is -1 it is taken from the paper type list at 256
  // + PaperTypeOrder, the same 256-based numbering FillSourceList gives paper type items.
  const PrinterInfo* info = &c->PrinterInfoCopy;
  const PrivateDevmode& p = *c->CurrentPrivate;
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const int paper = GetDefaultPaperId(info);
  const int source = info->SourceOrder == -1 ? GetPaperTypeIdAt(info, 256 + info->PaperTypeOrder)
                                             : GetSourceIdAt(info, info->SourceOrder);
  // The pending change must be set before the check; the value is cut to a WORD.
  c->PendingChangeKind = kChangePaper;
  c->PendingChangeValue = static_cast<WORD>(paper);
  // The check runs over the model's default paper index and source with media 0, while duplex,
  // output bin, layout, options, feed flags and finishing keep their current values; restore
  // happens only when it returns 1.
  if (CheckSettingConflicts(page, c, GetDefaultPaperIndex(info), source, 0, dm.dmDuplex, p.UDOutputBin,
                            p.UDdwFinishingMode, p.DeviceOption, p.FeedFlags, p.FinishingFlags) != 1)
    return;
  RestorePaperDefaults(c, kRestoreModel);
  // p is a reference, so SavedSettingIndex is read after the restore and refresh have run.
  RefreshSetupPage(page, c, 0);
  if (p.SavedSettingIndex != 0) SetMark(page, c);
  MarkPageChanged(page);
}

void OnPaper(HWND page, SheetContext* c) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  // Item data is the paper id, including user paper ids.
  const LPARAM chosen = SelectedData(page, kIdSetupPaper);
  if (chosen < 0) return;
  const int id = static_cast<int>(chosen);
  // The first check runs with only the id; for free sizes the size dialog follows and a second
  // check covers the size entered.
  if (CheckPendingChange(page, c, kChangePaper, id) == 1) {
    // Papers 256, 263 and 264 ask for a size; template 1901 is used only for paper 256 when the
    // model also has paper 264.
    if (id == 256 || id == 263 || id == 264) {
      FreeSizeRequest request{p.CustomPaperWidth, p.CustomPaperLength, p.UDfPaperKind, p.UDDispType, c};
      const bool withFeed = id == 256 && FindModelPaperIndex(&c->PrinterInfoCopy, 264) >= 0;
      const INT_PTR answer = ResourceDialogBoxParam(c->DialogModule, withFeed ? 1901 : 1900, page, DialogDm_FreeSize,
                                                    reinterpret_cast<LPARAM>(&request));
      if (answer == 1) {
        // The old custom and public size values are kept so that a clash refused on the second
        // check can put every field back.
        const int16_t saved[5] = {p.CustomPaperWidth, p.CustomPaperLength, p.UDfPaperKind, p.UDDispType,
                                  p.UDfUserDefPaper};
        const short savedPublic[3] = {dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength};
        p.CustomPaperWidth = request.width;
        p.CustomPaperLength = request.length;
        p.UDfPaperKind = request.feedDirection;
        p.UDfUserDefPaper = request.feedDirection;
        p.UDDispType = request.unit;
        dm.dmPaperSize = static_cast<short>(id);
        dm.dmPaperWidth = p.CustomPaperWidth;
        dm.dmPaperLength = p.CustomPaperLength;
        // The second check sees the new width and length in the DEVMODE; anything but 1 restores
        // all eight saved fields.
        if (CheckPendingChange(page, c, kChangePaper, id) != 1) {
          p.CustomPaperWidth = saved[0], p.CustomPaperLength = saved[1], p.UDfPaperKind = saved[2],
          p.UDDispType = saved[3], p.UDfUserDefPaper = saved[4];
          dm.dmPaperSize = savedPublic[0], dm.dmPaperWidth = savedPublic[1], dm.dmPaperLength = savedPublic[2];
        }
      }
      // Cancel of the size dialog keeps the paper chosen before.
    } else if (FindPaperIndex(&c->PrinterInfoCopy, id) == -2) {
      dm.dmPaperSize = static_cast<short>(id);
      UserPaperEntry row{};
      if (QueryUserPaperTable(&c->PrinterInfoCopy, kUpqRow, &row, sizeof row, id) != -1) {
        p.UDfUserDefPaper = row.envelope;
        p.UDDispType = row.unit;
        dm.dmPaperWidth = row.width;
        dm.dmPaperLength = row.length;
      }
    } else {
      POINT size{};
      // A model paper: its size comes from the model table and UDfUserDefPaper is cleared.
      GetPaperSize(&c->PrinterInfoCopy, FindModelPaperIndex(&c->PrinterInfoCopy, id), &size);
      dm.dmPaperSize = static_cast<short>(id);
      dm.dmPaperWidth = static_cast<short>(size.x);
      dm.dmPaperLength = static_cast<short>(size.y);
      p.UDfUserDefPaper = 0;
    }
    // Only 2-, 6- and 8-up grids are redone, using UDmultipage + 2 as the layout entry, since
    // their grid depends on the paper's shape.
    if (p.PagesPerSheet == 2 || p.PagesPerSheet == 6 || p.PagesPerSheet == 8) SetNupGrid(c, p.UDmultipage + 2);
    FixBindingEdgeForDuplex(c, IsLandscapeShapedPaper(c->CurrentDevmode));
    RefreshSetupPage(page, c, 0);
    SelectSourceItem(page, kIdSetupSource, c, dm.dmDefaultSource);
    FillMediaList(page, c, 0, kIdSetupMedia);
    ConditionalMark(page, c);
  }
  // Refilled even when the change was refused, so the list reselects the paper still stored;
  // FillPaperList may also replace a paper the model cannot use.
  FillPaperList(page, c, kIdSetupPaper);
  SetPaperFields(&dm);
  MarkPageChanged(page);
  RefreshPreview(page, c);
}

// A choice in the list (114) is checked even when it names the source
// already chosen; one on the picture (150) only when it changes the source.
void OnSource(HWND page, SheetContext* c, int position, bool fromList) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  const int before = dm.dmDefaultSource;
  // The item data is an index into the source table, turned into a source id by SourceIdOfItem; a
  // negative result means no such item.
  const LRESULT data = Item(page, kIdSetupSource, CB_GETITEMDATA, static_cast<WPARAM>(position));
  if (data < 0) return;
  const int source = SourceIdOfItem(c, data);
  if (fromList || source != before) {
    if (CheckPendingChange(page, c, kChangeSource, source) == 1) {
      dm.dmDefaultSource = static_cast<short>(source);
      RefreshSetupPage(page, c, 0);
      ConditionalMark(page, c);
    } else {
      // On a refused change the list is moved back to the source stored before.
      SelectSourceItem(page, kIdSetupSource, c, before);
    }
  }
  ShowSourcePicture(page, c);
  // The page is marked changed and the preview refilled only when the stored source really
  // changed.
  if (dm.dmDefaultSource != before) {
    MarkPageChanged(page);
    FeedLayoutPreview(page, c);
  }
}

void OnMedia(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // Item data is a position in VisibleMedia, checked against VisibleMediaCount before it is used.
  const LPARAM position = SelectedData(page, kIdSetupMedia);
  if (position < 0 || position >= c->VisibleMediaCount) return;
  const int media = GetMediaTypeIdAt(&c->PrinterInfoCopy, c->VisibleMedia[position]);
  if (CheckPendingChange(page, c, kChangeMedia, media) == 1) {
    p.MediaTypeId = static_cast<uint8_t>(media);
    RefreshSetupPage(page, c, 0);
    ConditionalMark(page, c);
  } else {
    // On refusal the list is refilled, which reselects the stored media.
    FillMediaList(page, c, 0, kIdSetupMedia);
  }
  MarkPageChanged(page);
}

void OnLayout(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  const LPARAM chosen = SelectedData(page, kIdSetupLayout);
  if (chosen < 0) return;
  const int entry = static_cast<int>(chosen);
  // Entries 1 (booklet) and 2 (poster) must pass the spooling check and then a conflict check;
  // entry 0 and the N-up entries 3..8 are stored at once.
  if (entry == 1 || entry == 2) {
    // Short-circuit: when CheckSpoolingForLayout has shown its message the conflict check is not
    // run; poster checks kind 11, booklet kind 6.
    const bool accepted = !CheckSpoolingForLayout(page, c) &&
                          CheckPendingChange(page, c, entry == 2 ? kChangePoster : kChangeBooklet, entry) == 1;
    if (accepted) {
      p.UDdwFinishingMode = entry;
      SetMark(page, c);
    }
    // The booklet summary is redrawn even when the choice was refused.
    if (entry == 1) UpdateSettingsSummary(page, c, kSummaryAll);
  } else {
    // Entry 0 stores 1-up with UDmultipage and UDdwFinishingMode 0; entries 3..8 then store
    // UDmultipage entry - 2, e.g. entry 5 gives 3, and a grid from SetNupGrid.
    p.PagesPerSheet = p.NupColumns = p.NupRows = 1;
    p.UDmultipage = entry;
    SetMark(page, c);
    p.UDdwFinishingMode = entry;
    if (entry >= 3) {
      p.UDdwFinishingMode = 0;
      p.UDmultipage = entry - 2;
      SetNupGrid(c, entry);
    }
  }
  UpdateDuplexControls(page, c);
  const bool booklet = p.UDdwFinishingMode == 1;
  // Binding area and width are taken from the booklet set when the stored layout is booklet, else
  // from the N-up set, so a refused booklet keeps the N-up values.
  p.BindingArea = static_cast<uint16_t>(booklet ? p.UDBandArea_BookLet : p.UDBandArea_Nup);
  p.BindingWidth = booklet ? p.UDBandWidth_BookLet : p.UDBandWidth_Nup;
  // A refused booklet or poster is undone on screen here, as FillLayoutList reselects from the
  // stored layout.
  RefreshSetupPage(page, c, 0);
  FeedLayoutPreview(page, c);
  MarkPageChanged(page);
}

void OnDuplex(HWND page, SheetContext* c) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  const LPARAM chosen = SelectedData(page, kIdSetupDuplex);
  if (chosen < 0) return;
  // Item data is dmDuplex 1..3.
  if (CheckPendingChange(page, c, kChangeDuplex, static_cast<int>(chosen)) == 1) {
    dm.dmDuplex = static_cast<short>(chosen);
    Item(page, kIdSetupDuplexPicture, MBM_SETBITMAP, reinterpret_cast<WPARAM>(c->DialogModule),
         kDuplexBitmapBase + dm.dmDuplex);
    // A new duplex mode may need the binding edge moved to the matching long or short edge.
    FixBindingEdgeForDuplex(c, IsLandscapeShapedPaper(c->CurrentDevmode));
    SetMark(page, c);
    RefreshSetupPage(page, c, 0);
    FeedLayoutPreview(page, c);
  } else {
    // On refusal the list goes back to the stored duplex mode.
    SelectByData(page, kIdSetupDuplex, dm.dmDuplex);
    UpdateSettingsSummary(page, c, kSummaryAll);
    FeedLayoutPreview(page, c);
  }
  MarkPageChanged(page);
}

// Cancel too: the user papers the dialog committed are the machine's, and
// the page's list shows them at once.
void OnPaperFeed(HWND page, SheetContext* c) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  ResourceDialogBoxParam(c->DialogModule, kPaperFeedTemplate, page, PaperFeedDlgProc, reinterpret_cast<LPARAM>(c));
  // Papers 276 and up that are not model papers are user papers; if the dialog changed the stored
  // one and it now clashes, the model's default paper is put in its place.
  if (dm.dmPaperSize >= 276 && CheckPendingChange(page, c, kChangePaper, dm.dmPaperSize) != 1) DefaultPaperInto(c);
  RefreshSetupPage(page, c, 0);
  ConditionalMark(page, c);
  MarkPageChanged(page);
}

void OnFinishing(HWND page, SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  if (ResourceDialogBoxParam(c->DialogModule, kFinishingTemplate, page, FinishingDlgProc,
                             reinterpret_cast<LPARAM>(c)) != 1) {
    // Its Cancel keeps what a restore or a saved set changed beyond the
    // layout and the bindings (a paper, a source): the page shows it.
    RefreshSetupPage(page, c, 0);
    return;
  }
  if (p.UDdwFinishingMode == 0) {
    const bool duplexUnit = p.DeviceOption & kDeviceOptionDuplexUnit;
    // Position of the stored N-up entry in the layout list: UDmultipage + 2 when the booklet entry
    // is listed (duplex unit), + 1 when it is not; e.g. UDmultipage 2 without the unit selects
    // position 3, which holds entry 4.
    const int position = p.UDmultipage == 0 ? 0 : p.UDmultipage + (duplexUnit ? 2 : 1);
    Item(page, kIdSetupLayout, CB_SETCURSEL, static_cast<WPARAM>(position));
  }
  FeedLayoutPreview(page, c);
  SetMark(page, c);
  MarkPageChanged(page);
}

void OnCommand(HWND page, SheetContext* c, int id, int code, LPARAM lParam) {
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  // List controls act only on CBN_SELCHANGE; other notifications are ignored.
  const bool selected = code == CBN_SELCHANGE;
  switch (id) {
    case kIdSetupRestore: OnRestore(page, c); return;
    case kIdSetupLogo: OpenLink(page, c); return;
    case kIdSetupLink:
      // The link opens only while enabled; ShowLink enables it only when it has both a name and a
      // URL... it shows it, and the logo always opens the link.
      if (IsWindowEnabled(GetDlgItem(page, kIdSetupLink))) OpenLink(page, c);
      return;
    case kIdSetupPaper:
      if (selected) OnPaper(page, c);
      return;
    case kIdSetupSource:
      if (selected) {
        const LRESULT at = Item(page, kIdSetupSource, CB_GETCURSEL);
        if (at >= 0) OnSource(page, c, static_cast<int>(at), true);
      }
      return;
    case kIdSetupSourcePicture: {
      // The picture sends the chosen position in LOWORD(lParam); positions past the source list's
      // count are ignored, and focus returns to the source list in every case.
      const int position = LOWORD(lParam);
      if (position < Item(page, kIdSetupSource, CB_GETCOUNT)) {
        Item(page, kIdSetupSource, CB_SETCURSEL, static_cast<WPARAM>(position));
        OnSource(page, c, position, false);
      }
      SetFocus(GetDlgItem(page, kIdSetupSource));
      return;
    }
    case kIdSetupMedia:
      if (selected) OnMedia(page, c);
      return;
    case kIdSetupPaperFeed: OnPaperFeed(page, c); return;
    case kIdSetupLayout:
      if (selected) OnLayout(page, c);
      return;
    case kIdSetupFinishing: OnFinishing(page, c); return;
    case kIdSetupDuplex:
      if (selected) OnDuplex(page, c);
      return;
    case kSettingSetList:
      // A set applied from the list refreshes with skipSettingSet 1, so the list and its selection
      // are not rebuilt over the choice just made.
      if (selected && ApplySavedSettingSet(page, c)) RefreshSetupPage(page, c, 1);
      UpdateSettingSetDeleteButton(page, c);
      return;
    case kSettingSetSave:
      SaveSettingSet(page, c);
      UpdateSettingSetDeleteButton(page, c);
      return;
    case kSettingSetDelete:
      DeleteSettingSet(page, c);
      UpdateSettingSetDeleteButton(page, c);
      SetFocus(GetDlgItem(page, kSettingSetSave));
      // After a delete the Save button becomes the default push button and takes the focus.
      SendMessageW(page, DM_SETDEFID, kSettingSetSave, 0);
      return;
    case kIdSetupMonochrome:
      if (code != BN_CLICKED) return;
      // Monochrome clears ColorModeCode; colour takes JobColorModeCode back.
      if (p.ColorFlag) {
        dm.dmColor = DMCOLOR_MONOCHROME, p.ColorFlag = 0, p.ColorModeCode = 0;
      } else {
        dm.dmColor = DMCOLOR_COLOR, p.ColorFlag = 1, p.ColorModeCode = p.JobColorModeCode;
      }
      RefreshSetupPage(page, c, 0);
      SetMark(page, c);
      MarkPageChanged(page);
      return;
    case kIdSetupPreviewOption:
      if (code != BN_CLICKED) return;
      // Any preview value other than 1 becomes 1.
      p.UDPreview = p.UDPreview == 1 ? 0 : 1;
      RefreshSetupPage(page, c, 0);
      SetMark(page, c);
      MarkPageChanged(page);
      return;
    case kIdSetupAbout:
      ResourceDialogBoxParam(c->DialogModule, kAboutTemplate, page, AboutDlgProc, reinterpret_cast<LPARAM>(c));
      return;
    default: return;
  }
}

}  // namespace

// ---- Shared fillers -----------------------------------------------------------------

bool IsLandscapeShapedPaper(const DriverDevmode* dm) { return devmoderules::IsLandscapeShapedPaper(dm->Public); }

// The item data is an index into the source table; paper type items use 256 + index.
int SourceIdOfItem(const SheetContext* c, LPARAM item) {
  return GetSourceIdAt(&c->PrinterInfoCopy, static_cast<int>(item));
}

int FillPaperList(HWND window, SheetContext* c, int listId) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  DEVMODEW& dm = c->CurrentDevmode->Public;
  const PrivateDevmode& p = *c->CurrentPrivate;
  const bool finisher = info->wFinisherType & kFinisherInstalled;
  // A paper the model cannot use now becomes its default paper.
  const int current = FindModelPaperIndex(info, dm.dmPaperSize);
  // The stored paper is replaced by the model default when it is a model paper lacking the 0xE0000
  // bits while a finisher is installed, or when it is not a model paper and its id is below 276.
  if (current >= 0 ? (finisher && !(GetPaperSourceTypeWord(info, current) & 0xE0000)) : dm.dmPaperSize < 276)
    DefaultPaperInto(c);
  Item(window, listId, CB_RESETCONTENT);
  int select = -1;
  for (int i = 0; i < info->PaperCount; ++i) {
    const int id = GetPaperIdAt(info, i);
    // Paper 264 is never listed, and with a finisher installed only papers whose source type word
    // has a 0xE0000 bit are.
    if (id == 264 || (finisher && !(GetPaperSourceTypeWord(info, i) & 0xE0000))) continue;
    WCHAR name[128] = {};
    GetPaperDisplayName(info, i, name, sizeof name, p.CustomPaperWidth, p.CustomPaperLength, p.UDDispType);
    std::u16string text = name;
    // Papers that take a size from the user get "..." after their name.
    if (GetPaperKindFlags(info, i) & kPaperKindCustomSize) text += u"...";
    const int at = AddItem(window, listId, text, id);
    if (id == dm.dmPaperSize) select = at;
  }
  int rows = 0;
  // The user paper table is walked as a chain: the first id is the low word of the count query,
  // each text query returns the next id (bit 0x8000 hides the row it reads, 0x7FFF keeps the id),
  // and 0, 0xFFFF or -1 ends the walk.
  for (int id = QueryUserPaperTable(info, kUpqFilteredCount, &rows, sizeof(std::int16_t), 0) & 0xFFFF;
       id != 0 && id != 0xFFFF;) {
    WCHAR text[kUserPaperTextUnits] = {};
    const LONG next = QueryUserPaperTable(info, kUpqListText, text, sizeof text, id);
    if (!(next & 0x8000)) {
      const int at = AddItem(window, listId, text, id);
      if (id == dm.dmPaperSize) select = at;
    }
    id = next == -1 ? 0 : static_cast<int>(next & 0x7FFF);
  }
  // -1 clears the selection when the stored paper is not listed.
  Item(window, listId, CB_SETCURSEL, static_cast<WPARAM>(select));
  return select;
}

int FillSourceList(HWND window, const SheetContext* c, int which, int listId) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  const PrivateDevmode& p = *c->CurrentPrivate;
  const uint16_t options = p.SourceOption;
  const int installed = options & kSourceOptionTrays;
  // which 0 is the main source, 1 the cover source, any other value CoverOptionExtra.
  const int current = which == 0 ? c->CurrentDevmode->Public.dmDefaultSource : which == 1 ? p.CoverSourceId
                                                                                          : p.CoverOptionExtra;
  Item(window, listId, CB_RESETCONTENT);
  int select = -1;
  auto add = [&](int index) {
    WCHAR name[64] = {};
    GetSourceName(info, index, name, sizeof name);
    const int at = AddItem(window, listId, name, index);
    if (GetSourceIdAt(info, index) == current) select = at;
  };
  const int automatic = FindSourceIndex(info, 7);
  // Automatic (id 7) heads the list, and only for the main source.
  if (which == 0 && automatic >= 0) add(automatic);
  for (int i = 0; i < info->SourceCount; ++i) {
    const int id = GetSourceIdAt(info, i);
    if (id == 7 || (id == 258 && !(options & kSourceOptionTray4Slot))) continue;
    // Trays 259..262 need at least id - 258 installed trays; e.g. 2 installed list 259 and 260
    // only.
    if (id >= 259 && id <= 262 && installed < id - 258) continue;
    add(i);
  }
  // Paper type entries are added as 256 + i and need no installed option.
  for (int i = 0; i < info->PaperTypeCount; ++i) add(256 + i);
  Item(window, listId, CB_SETCURSEL, static_cast<WPARAM>(select));
  return select;
}

int SelectSourceItem(HWND window, int listId, const SheetContext* c, int sourceId) {
  const int count = static_cast<int>(Item(window, listId, CB_GETCOUNT));
  // The search runs from the end, so when two items share a source id the last one is selected; -1
  // leaves the selection as it was.
  for (int i = count - 1; i >= 0; --i)
    if (SourceIdOfItem(c, Item(window, listId, CB_GETITEMDATA, static_cast<WPARAM>(i))) == sourceId) {
      Item(window, listId, CB_SETCURSEL, static_cast<WPARAM>(i));
      return i;
    }
  return -1;
}

void BuildVisibleMediaList(SheetContext* c) {
  WCHAR ini[64] = {}, section[64] = {};
  LoadResourceString(c->DriverModule, 2102, ini, 64);
  LoadResourceString(c->DriverModule, 2058, section, 64);
  // A bare name: the profile API looks in the Windows folder.
  c->MediaTypeFlags = 0;
  // The flags are read only when both the file name and the section name loaded non-empty;
  // otherwise all three media stay hidden.
  if (ini[0] && section[0]) {
    if (GetPrivateProfileIntW(section, u"ShowCustomMediaType", 0, ini)) c->MediaTypeFlags |= kShowCustomMediaType;
    if (GetPrivateProfileIntW(section, u"ShowSpecial1", 0, ini)) c->MediaTypeFlags |= kShowSpecial1;
    if (GetPrivateProfileIntW(section, u"ShowSpecial2", 0, ini)) c->MediaTypeFlags |= kShowSpecial2;
  }
  const PrinterInfo* info = &c->PrinterInfoCopy;
  c->VisibleMedia = c->VisibleMediaStorage;
  c->VisibleMediaCount = 0;
  c->DefaultMediaPosition = 0;
  for (int i = 0; i < info->MediaTypeCount && c->VisibleMediaCount < kVisibleMediaSlots; ++i) {
    // Set before the filter: if the default media is hidden, this position names the next shown
    // media, or the end when none follows.
    if (i == info->MediatypeOrder) c->DefaultMediaPosition = c->VisibleMediaCount;
    const int id = GetMediaTypeIdAt(info, i);
    // Media ids 21, 6 and 8 are listed only when their profile flag is set.
    if ((id == 21 && !(c->MediaTypeFlags & kShowCustomMediaType)) || (id == 6 && !(c->MediaTypeFlags & kShowSpecial1)) ||
        (id == 8 && !(c->MediaTypeFlags & kShowSpecial2)))
      continue;
    c->VisibleMediaStorage[c->VisibleMediaCount++] = i;
  }
}

int FillMediaList(HWND window, const SheetContext* c, int which, int listId) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  // which 0 shows the main media, any other value the cover media (UDCoverPrintThick).
  const int current = which == 0 ? c->CurrentPrivate->MediaTypeId : c->CurrentPrivate->UDCoverPrintThick;
  Item(window, listId, CB_RESETCONTENT);
  // A stored media that is not shown falls back to the default media's position; an empty list
  // gets no selection.
  int select = c->DefaultMediaPosition;
  for (int i = 0; i < c->VisibleMediaCount; ++i) {
    AddItem(window, listId, String(c, static_cast<UINT>(GetMediaTypeValue(info, c->VisibleMedia[i]))), i);
    if (GetMediaTypeIdAt(info, c->VisibleMedia[i]) == current) select = i;
  }
  if (c->VisibleMediaCount == 0) select = -1;
  Item(window, listId, CB_SETCURSEL, static_cast<WPARAM>(select));
  return select;
}

int FillLayoutList(HWND window, const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  const bool duplexUnit = p.DeviceOption & kDeviceOptionDuplexUnit;
  Item(window, kIdSetupLayout, CB_RESETCONTENT);
  // The stored entry: booklet or poster when UDdwFinishingMode is set, else UDmultipage + 2
  // (UDmultipage 3 gives entry 5), else 0.
  const int current = p.UDdwFinishingMode != 0 ? p.UDdwFinishingMode : p.UDmultipage ? p.UDmultipage + 2 : 0;
  int select = -1;
  for (int i = 0; i <= 8; ++i) {
    // Booklet is offered only with the duplex unit installed.
    if (i == 1 && !duplexUnit) continue;
    const int at = AddItem(window, kIdSetupLayout, String(c, kLayoutTexts + static_cast<UINT>(i)), i);
    if (i == current) select = at;
  }
  Item(window, kIdSetupLayout, CB_SETCURSEL, static_cast<WPARAM>(select));
  return select;
}

int FillFinishingList(HWND window, const SheetContext* c, int listId) {
  const uint16_t finisher = c->PrinterInfoCopy.wFinisherType;
  uint32_t a = 0x20000, b = 0x10000;
  // Finisher bit 0x4 uses the high pair, 0x2 the middle pair, neither the low pair; e.g. 0x2 gives
  // the values 0, 1, 0x100001, 0x100000, 0x200000.
  if (finisher & 0x4) a = 0x2000000, b = 0x1000000;
  else if (finisher & 0x2) a = 0x200000, b = 0x100000;
  const uint32_t values[] = {0, 1, b | 1, b, a};
  Item(window, listId, CB_RESETCONTENT);
  int select = -1;
  for (int i = 0; i < 5; ++i) {
    const int at = AddItem(window, listId, String(c, 5400 + static_cast<UINT>(i)), static_cast<LPARAM>(values[i]));
    // A stored FinishingFlags that matches none of the five values leaves no selection.
    if (values[i] == c->CurrentPrivate->FinishingFlags) select = at;
  }
  Item(window, listId, CB_SETCURSEL, static_cast<WPARAM>(select));
  return select;
}

int FillBindingList(HWND window, const SheetContext* c, int listId) {
  // Four rows of six label offsets, chosen by r = 0, 6, 12 or 18 from orientation, grid and turn;
  // the item data stays the edge number i.
  static const int kLabels[24] = {0, 1, 2, 3, 4, 5, 0, 2, 3, 4, 1, 5, 0, 4, 1, 2, 3, 5, 0, 3, 4, 1, 2, 5};
  const PrivateDevmode& p = *c->CurrentPrivate;
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const bool portrait = dm.dmOrientation != DMORIENT_LANDSCAPE;
  // Example: portrait with 1 row and 2 columns is turned; with LandscapeDirection 1, r is 6, and
  // edge 2 reads kLabels[8] = 3, string 5103.
  const bool turned = portrait ? p.NupRows != p.NupColumns : p.NupRows == p.NupColumns;
  const int r = turned ? (p.LandscapeDirection == 1 ? 6 : 12) : (p.PortraitTurned ? 18 : 0);
  const bool booklet = p.UDdwFinishingMode == 1;
  Item(window, listId, CB_RESETCONTENT);
  int select = -1;
  // Bit 0x10 of BindingArea marks a set edge whose number is the low nibble, so areas 17..20 are
  // edges 1..4; a booklet with the bit set is edge 5, no bit gives 0.
  const int current = booklet && (p.BindingArea & 0x10) ? 5 : (p.BindingArea & 0x10) ? (p.BindingArea & 0xF) : 0;
  for (int i = 0; i <= 5; ++i) {
    // Long-edge duplex (2) drops edges 2 and 4, short-edge (3) drops 1 and 3; a booklet lists only
    // 0 and 5, any other layout drops 5.
    if (dm.dmDuplex == 3 && (i == 1 || i == 3)) continue;
    if (dm.dmDuplex == 2 && (i == 2 || i == 4)) continue;
    if (booklet ? (i >= 1 && i <= 4) : i == 5) continue;
    if ((p.FinishingFlags & 0x1110000) && (i >= 2 && i <= 4)) continue;
    if ((p.FinishingFlags & 0x2220000) && !(p.FinishingFlags & 0x1110000) && (i == 1 || i == 3 || i == 4)) continue;
    const int at = AddItem(window, listId, String(c, 5100 + static_cast<UINT>(kLabels[r + i])), i);
    if (i == current) select = at;
  }
  Item(window, listId, CB_SETCURSEL, static_cast<WPARAM>(select));
  return select;
}

void UpdateDuplexControls(HWND page, const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  // Shown when the model has duplex and the layout is neither booklet nor poster; enabled only
  // with the duplex unit and while editing is allowed.
  const bool shown = (c->PrinterInfoCopy.Capabilities & kCapDuplex) && p.UDdwFinishingMode != 1 &&
                     p.UDdwFinishingMode != 2;
  const bool enabled = (p.DeviceOption & kDeviceOptionDuplexUnit) != 0 && c->MayEdit;
  for (int id : {130, static_cast<int>(kIdSetupDuplex), static_cast<int>(kIdSetupDuplexPicture)}) {
    ShowWindow(GetDlgItem(page, id), shown ? SW_SHOW : SW_HIDE);
    EnableWindow(GetDlgItem(page, id), enabled);
  }
}

void FixBindingEdgeForDuplex(SheetContext* c, bool landscapeShaped) {
  PrivateDevmode& p = *c->CurrentPrivate;
  const int duplex = c->CurrentDevmode->Public.dmDuplex;
  // Only duplex 2 or 3 with a binding area of 17..20 is adjusted.
  if (duplex != 2 && duplex != 3) return;
  const int edge = p.BindingArea;
  if (edge < 17 || edge > 20) return;
  // Edges 17 and 19 are long edges of a portrait-shaped paper.
  const bool longEdge = (edge == 17 || edge == 19) != landscapeShaped;
  const bool wantLong = duplex == 2;
  if (longEdge == wantLong) return;
  // Example: duplex 2 and area 18 on portrait paper is a short edge while a long one is wanted, so
  // 17 is stored; the N-up binding area is written too.
  const int replacement = (edge == 18 || edge == 20) ? 17 : 18;
  p.BindingArea = static_cast<uint16_t>(replacement);
  p.UDBandArea_Nup = static_cast<int16_t>(replacement);
}

int CheckSpoolingForLayout(HWND page, const SheetContext* c) {
  LPBYTE level2 = GetPrinterLevel(c->PrinterHandle, 2);
  if (!level2) return 0;
  const DWORD attributes = reinterpret_cast<PRINTER_INFO_2W*>(level2)->Attributes;
  GlobalFree(level2);
  // Bits 0x2 and 0x1000 are PRINTER_ATTRIBUTE_DIRECT and PRINTER_ATTRIBUTE_RAW_ONLY; with either
  // set the message is shown and 1 is returned, while no printer data gives 0.
  if (!(attributes & (0x2 | 0x1000))) return 0;
  MessageBoxW(page, String(c, 4117).c_str(), String(c, 3801).c_str(), MB_OK | MB_ICONEXCLAMATION);
  return 1;
}

void RefreshSetupPage(HWND page, SheetContext* c, int skipSettingSet) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // skipSettingSet nonzero keeps the setting-set list and its selection as they are.
  if (!skipSettingSet) {
    FillSettingSetList(page, c);
    if (p.SavedSettingIndex > 1) ReadSettingSetFile(c, FindModelRecord(p.ModelName));
    // Settings that no longer match their set move the list to entry 1, the hand-changed entry.
    if (SettingsDifferFromPreset(c)) p.SavedSettingIndex = 1;
    Item(page, kSettingSetList, CB_SETCURSEL, static_cast<WPARAM>(p.SavedSettingIndex));
    TakeSettingSetName(page, c);
  }
  UpdateSettingSetDeleteButton(page, c);
  // The paper list runs first, as it may replace the stored paper that the later lists and
  // summaries read.
  FillPaperList(page, c, kIdSetupPaper);
  FillSourceList(page, c, 0, kIdSetupSource);
  ShowSourcePicture(page, c);
  // The visible media list is rebuilt before FillMediaList, whose item data are positions in it.
  BuildVisibleMediaList(c);
  FillMediaList(page, c, 0, kIdSetupMedia);
  FillLayoutList(page, c);
  UpdateDuplexControls(page, c);
  FillDuplexList(page, c);
  HWND mono = GetDlgItem(page, kIdSetupMonochrome);
  ShowWindow(mono, p.UDMonoStupDlg ? SW_SHOW : SW_HIDE);
  EnableWindow(mono, p.UDMonoStupDlg != 0 && c->MayEdit);
  CheckDlgButton(page, kIdSetupMonochrome, p.ColorFlag == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kIdSetupPreviewOption, p.UDPreview == 1 ? BST_CHECKED : BST_UNCHECKED);
  ShowLink(page, c);
  FeedLayoutPreview(page, c);
  UpdatePaperSummary(page, c);
  std::u16string cover;
  // The cover text is empty unless cover printing is on.
  if (p.UDCoverPrint) cover = String(c, 4400) + u" : " + String(c, CoverTrayLabel(c, p.CoverSourceId));
  SetDlgItemTextW(page, kIdSetupCoverText, cover.c_str());
  UpdateSettingsSummary(page, c, kSummaryResolution | kSummaryColour);
  // 21 (All Defaults) is on the pages that carry it, not on this one: it is
  // passed over here.
  if (!c->MayEdit)
    for (int id : {111, 112, 113, 114, 115, 116, 117, 121, 122, 131, 132, 141, 142, 143, 160, 161, 70, 150, 30, 31, 60,
                   20, 21})
      EnableWindow(GetDlgItem(page, id), FALSE);
}

static INT_PTR SetupDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    SheetContext* c = PageContext(window);
    // Help is answered only when the page has a context.
    if (header && c && header->code == PSN_HELP) {
      ShowHelpContext(window, c, 5029);
      return TRUE;
    }
    // The shared link font is freed on reset, apply or leaving the page, and the notification
    // still goes on to the common handler.
    if (header && (header->code == PSN_RESET || header->code == PSN_APPLY || header->code == PSN_KILLACTIVE) &&
        g_linkFont) {
      DeleteObject(g_linkFont);
      g_linkFont = nullptr;
    }
  }
  INT_PTR result = 0;
  // Common handling runs before the context lookup, so messages sent before the context exists are
  // still served.
  if (HandleCommonPageMessage(window, message, wParam, lParam, kSetupTexts, &result)) return result;
  SheetContext* c = PageContext(window);
  if (!c) return FALSE;
  if (HandleLinkMessage(window, c, message, wParam, lParam, &g_linkFont, &result)) return result;
  switch (message) {
    // Each activation rebuilds every list from the stored DEVMODE.
    case WM_CHILDACTIVATE: RefreshSetupPage(window, c, 0); return FALSE;
    case WM_COMMAND: OnCommand(window, c, LOWORD(wParam), HIWORD(wParam), lParam); return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU: HandlePageContextHelp(window, message, wParam, lParam, kSetupHelp, c); return TRUE;
    // The paper-source picture realises its palette whenever the page is
    // drawn; the page's pending painting is done first.
    case WM_NCPAINT:
      UpdateWindow(window);
      [[fallthrough]];
    case WM_QUERYNEWPALETTE:
      Item(window, kIdSetupSourcePicture, WM_QUERYNEWPALETTE);
      return TRUE;
    default: return FALSE;
  }
}

INT_PTR SetupDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The body runs as a lambda inside ktrv::AtBoundary, with 0 given as its first argument.
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return SetupDlgProcBody(window, message, wParam, lParam); });
}
