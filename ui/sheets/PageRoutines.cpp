/*
 * Builds what the sheet's pages and dialogs show from the SheetContext's current DEVMODE, its
 * private part and the printer info copy: control texts from the string module, combo lists, the
 * paper and settings summaries, and the LPVM_* messages that drive the layout preview. The
 * anonymous helpers resolve paper rows, names, sizes, the fit scale and label string ids, and the
 * public summaries and FeedLayoutPreview share them. FeedLayoutPreview also writes the poster
 * direction flag back into the private DEVMODE. The two edit filters expect the edit's
 * notifications in order: EN_SETFOCUS and EN_CHANGE store the last accepted text in the caller's
 * buffer, and EN_UPDATE puts that buffer back when a keystroke is refused.
 */
#include "PageRoutines.h"

#include <algorithm>
#include <cstring>

#include "ControlMessages.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "TextRoutines.h"
#include "UserPaperTable.h"
#include "platform/WinUser.h"

namespace {

// The buffer size in WCHARs for every string loaded here, terminator included.
constexpr int kControlTextChars = 256;

// A non-positive count from the loader gives an empty string; otherwise the count returned sets
// the copy's length.
std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR buffer[kControlTextChars];
  const int n = LoadResourceString(c->StringModule, id, buffer, kControlTextChars);
  return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n)) : std::u16string();
}

// These paper ids take their size from the DEVMODE's own width and length rather than from the
// printer's paper list.
bool IsCustomPaper(int id) { return id == 256 || id == 263 || id == 264; }

// A list paper's size in 0.1 mm from its 1/300-inch size (x 254 / 300).
POINT ListPaperSize(const PrinterInfo* info, int index) {
  const AllPaperTable& table = GetAllPaperTable();
  // Both the list position and the table row it names are checked, and either one out of range
  // gives {0, 0}. Example: a row width of 2550 becomes 2550 * 254 / 300 = 2159 with integer
  // division.
  if (index < 0 || index >= info->PaperCount) return {0, 0};
  const int row = info->PaperList[index];
  if (row < 0 || row >= kAllPaperRows) return {0, 0};
  const AllPaperRecord& r = table.Rows[row];
  return {r.Width * 254 / 300, r.Length * 254 / 300};
}

// The paper's own size as the preview takes it (not turned).
POINT PaperSize(const SheetContext* c) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const int id = dm.dmPaperSize;
  // A paper the printer's list does not hold (index below 0) falls back to the DEVMODE's width and
  // length, just as custom and user papers do.
  if (IsCustomPaper(id) || IsUserPaperId(id)) return {dm.dmPaperWidth, dm.dmPaperLength};
  const int index = FindPaperIndex(&c->PrinterInfoCopy, id);
  if (index < 0) return {dm.dmPaperWidth, dm.dmPaperLength};
  return ListPaperSize(&c->PrinterInfoCopy, index);
}

// The paper list row a summary shows: a paper outside the list counts as
// the first row, a user paper as the custom-size row (256) for its word.
int SummaryRow(const PrinterInfo* info, int paperId) {
  // FindPaperIndex gives -2 for a user paper, which falls back to the custom-size row or to row 0
  // when there is none; any other negative result gives row 0.
  const int index = FindPaperIndex(info, paperId);
  if (index >= 0) return index;
  if (index == -2) {
    const int custom = FindPaperIndex(info, 256);
    return custom >= 0 ? custom : 0;
  }
  return 0;
}

std::u16string UserPaperName(const SheetContext* c, int paperId) {
  UserPaperEntry row{};
  // A result of -1 means the table has no row for this id, so the name is empty.
  if (QueryUserPaperTable(&c->PrinterInfoCopy, kUpqRow, &row, sizeof row, paperId) == -1) return {};
  // Ends the string at the field's 40th unit whatever the table held, so the copy stops inside the
  // field.
  row.name[39] = 0;
  return std::u16string(row.name);
}

std::u16string UserPaperText(const SheetContext* c, int paperId) {
  WCHAR text[kUserPaperTextUnits] = {};
  if (QueryUserPaperTable(&c->PrinterInfoCopy, kUpqListText, text, sizeof text, paperId) == -1) return {};
  // Forces the terminator at the buffer's last unit, for the same reason as the name above.
  text[kUserPaperTextUnits - 1] = 0;
  return std::u16string(text);
}

// A paper's name: the user paper's, else the list row's display name with
// the custom size.
std::u16string PaperName(const SheetContext* c, int paperId, bool fullUserText) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  // A user paper standing alone shows its full list text; on either side of the fit arrow it shows
  // only its name.
  if (FindPaperIndex(info, paperId) == -2) return fullUserText ? UserPaperText(c, paperId) : UserPaperName(c, paperId);
  const PrivateDevmode& p = *c->CurrentPrivate;
  WCHAR name[128] = {};
  // The display name is taken through the summary row. The custom width, length and display type
  // are passed so the custom-size row can name its size.
  GetPaperDisplayName(info, SummaryRow(info, paperId), name, sizeof name, p.CustomPaperWidth, p.CustomPaperLength,
                      p.UDDispType);
  return name;
}

bool Fitting(const SheetContext* c) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  const int row = SummaryRow(info, c->CurrentDevmode->Public.dmPaperSize);
  // The fit-to-page flag, or bit 0x200 of the summary row's source type word. FeedLayoutPreview
  // repeats this test inline.
  return (c->CurrentPrivate->FitToPageFlags & kFitToPage) || (GetPaperSourceTypeWord(info, row) & 0x200);
}

// The scale of the page on the output paper in percent; -1 when the page
// has no size (an application's DEVMODE without one would divide by zero).
int FitScale(const SheetContext* c) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const PrivateDevmode& p = *c->CurrentPrivate;
  // Read as unsigned 16-bit values. A zero in the DEVMODE is then filled in from the printer's
  // entry for the paper id.
  unsigned width = static_cast<std::uint16_t>(dm.dmPaperWidth), length = static_cast<std::uint16_t>(dm.dmPaperLength);
  if (width == 0 || length == 0) {
    POINT size{};
    if (GetPaperSize(&c->PrinterInfoCopy, FindPaperIndex(&c->PrinterInfoCopy, dm.dmPaperSize), &size))
      width = static_cast<unsigned>(size.x), length = static_cast<unsigned>(size.y);
  }
  if (width == 0 || length == 0) return -1;
  const unsigned ow = static_cast<std::uint16_t>(p.OutputPaperWidth), ol = static_cast<std::uint16_t>(p.OutputPaperLength);
  // Output paper 69 compares its length with the page width. Other papers compare width with
  // width. Example (not 69): page 2100 x 2970 and output 2970 x 4200 give min(297000 / 2100,
  // 420000 / 2970) = min(141, 141) = 141.
  if (p.OutputPaperId == 69) return static_cast<int>(std::min(ol * 100 / width, ow * 100 / length));
  return static_cast<int>(std::min(ow * 100 / width, ol * 100 / length));
}

UINT SourceLabel(const SheetContext* c, int source) {
  // The built-in paper-type table ends at 520 (9808): no model lists 521-525.
  if (source >= 512 && source <= 525) return static_cast<UINT>(9800 + source - 512);
  // Source 1 has its own label only on a duplex-capable printer. Otherwise it shares 2103 with
  // every value not listed.
  switch (source) {
    case 1: return (c->PrinterInfoCopy.Capabilities & kCapDuplex) ? 206 : 2103;
    case 4:
    case 258: return 2105;
    case 7: return 2112;
    case 257: return 2108;
    case 259: return 2104;
    case 260: return 2107;
    case 261: return 2110;
    case 262: return 2111;
    default: return 2103;
  }
}

UINT ResolutionLabel(const SheetContext* c) {
  const PrinterInfo* info = &c->PrinterInfoCopy;
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const PrivateDevmode& p = *c->CurrentPrivate;
  // At 300 dpi, 8006 needs both the fast-600 capability and mode bit 0x20. At 600 or 1200 dpi the
  // first of bits 0x40, 0x20, 0x2 and 0x1 that is set picks the label, in that order. Anything
  // else gives 2404.
  const int dpi = GetResolutionDpi(info, dm.dmPrintQuality);
  const int flags = GetResolutionModeFlags(info, dm.dmPrintQuality, p.BlackFinishCode, p.UDUiQuality);
  if (dpi == 300) return (info->Capabilities & kCapFast600) && (flags & 0x20) ? 8006 : 2402;
  if (dpi == 600 || dpi == 1200) {
    if (flags & 0x40) return 8300;
    if (flags & 0x20) return 8001;
    if (flags & 0x2) return 8302;
    if (flags & 0x1) return 8002;
  }
  return 2404;
}

// Packs low and high as 16-bit words. Each value is cut to a WORD, so one outside 0..65535 wraps.
LPARAM Pair(int low, int high) { return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(low), static_cast<WORD>(high))); }

}  // namespace

void LoadControlTexts(HWND window, const ControlText* table, HMODULE textModule) {
  if (!table) return;
  // Runs until the row whose control is -1. A control that the template lacks is skipped, so one
  // table can serve several templates.
  for (const ControlText* row = table; row->control != -1; ++row) {
    HWND control = GetDlgItem(window, row->control);
    if (!control) continue;
    // A string the module lacks leaves the control empty: the template's
    // own text is not a stand-in for it.
    WCHAR text[kControlTextChars] = {};
    if (LoadResourceString(textModule, static_cast<UINT>(row->stringId), text, kControlTextChars) <= 0) text[0] = 0;
    SetWindowTextW(control, text);
  }
}

void SetDialogFont(HWND window, HFONT font) {
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // EnumChildWindows reaches the descendants at every depth, so controls inside group windows get
  // the font too.
  EnumChildWindows(
      window,
      [](HWND child, LPARAM f) -> BOOL {
        SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(f), FALSE);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(font));
}

int FillIndexedList(HWND window, const SheetContext* context, int comboId, int count, UINT firstStringId,
                    int current) {
  SendDlgItemMessageW(window, comboId, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i) {
    const std::u16string text = Text(context, firstStringId + static_cast<UINT>(i));
    // The item data keeps the string's offset i, even if the combo places the string at another
    // position.
    const LRESULT at = SendDlgItemMessageW(window, comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (at >= 0) SendDlgItemMessageW(window, comboId, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
  }
  // The position is only returned. The caller selects it.
  return current >= 0 && current < count ? current : 0;
}

void FillValueList(HWND window, int comboId, UINT firstStringId, UINT lastStringId, const int* values, int current,
                   HMODULE textModule) {
  SendDlgItemMessageW(window, comboId, CB_RESETCONTENT, 0, 0);
  // Starting from current itself means a value that is not found selects position current. Where
  // values repeat, the last match wins.
  int select = current;
  for (UINT id = firstStringId; id <= lastStringId; ++id) {
    WCHAR text[kControlTextChars] = {};
    // A missing string still adds an empty entry, so positions stay in line with values.
    LoadResourceString(textModule, id, text, kControlTextChars);
    const LRESULT at = SendDlgItemMessageW(window, comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // values must hold lastStringId - firstStringId + 1 entries, one for each string.
    const int value = values[id - firstStringId];
    if (at >= 0) SendDlgItemMessageW(window, comboId, CB_SETITEMDATA, static_cast<WPARAM>(at), value);
    if (value == current) select = static_cast<int>(id - firstStringId);
  }
  SendDlgItemMessageW(window, comboId, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

int IsSheetPortrait(const SheetContext* c) {
  const int orientation = c->CurrentDevmode->Public.dmOrientation;
  const bool same = c->CurrentPrivate->NupRows == c->CurrentPrivate->NupColumns;
  // Example: portrait with a 2 x 2 grid gives 1. Portrait with 1 row and 2 columns gives 0,
  // because that sheet lies across.
  return (orientation == DMORIENT_PORTRAIT && same) || (orientation == DMORIENT_LANDSCAPE && !same) ? 1 : 0;
}

// Every page and dialog that shows the layout calls this; those whose template
// has no preview (30) or poster direction radios (812, 813) send to no window.
void FeedLayoutPreview(HWND window, SheetContext* c) {
  // When the window has no control 30, preview is null and every send below goes to no window. The
  // poster direction flag is still brought into line.
  HWND preview = GetDlgItem(window, kIdLayoutPreview);
  auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) { SendMessageW(preview, message, wParam, lParam); };
  DriverDevmode* dm = c->CurrentDevmode;
  PrivateDevmode& p = *c->CurrentPrivate;
  const PrinterInfo* info = &c->PrinterInfoCopy;
  const bool landscape = dm->Public.dmOrientation == DMORIENT_LANDSCAPE;
  const bool portraitSheet = IsSheetPortrait(c) != 0;

  // 1-4. Layout, scale reference, orientation and paper.
  send(LPVM_SETLAYOUTMODE, static_cast<WPARAM>(p.UDdwFinishingMode), 0);
  const CustomSizeLimits limits = GetCustomSizeLimits(info);
  // The limits and the paper size are swapped in landscape, so the preview's scale reference turns
  // with the page.
  send(LPVM_SETMAXPAPERSIZE, 0,
       landscape ? Pair(limits.maxLength, limits.maxWidth) : Pair(limits.maxWidth, limits.maxLength));
  send(LPVM_SETORIENTATION, 0, dm->Public.dmOrientation);
  const POINT paper = PaperSize(c);
  send(LPVM_SETPAPERSIZE, 0, landscape ? Pair(paper.y, paper.x) : Pair(paper.x, paper.y));

  // 5, 6. Border and N-up grid with its order.
  send(LPVM_SETBORDERFLAG, 0, 1);
  int grid, order = 0;
  if (!landscape) {
    // Rows go in the high byte and columns in the low byte, and landscape swaps them. The order is
    // the position (1..4) of the lowest set bit in the orientation's nibble, or 0 when none is
    // set.
    grid = (p.NupRows << 8) | p.NupColumns;
    const uint32_t bits = p.NupOrder & 0xF;
    order = bits & 0x1 ? 1 : bits & 0x2 ? 2 : bits & 0x4 ? 3 : bits & 0x8 ? 4 : 0;
  } else {
    grid = (p.NupColumns << 8) | p.NupRows;
    const uint32_t bits = p.NupOrder & 0xF0000;
    order = bits & 0x10000 ? 1 : bits & 0x20000 ? 2 : bits & 0x40000 ? 3 : bits & 0x80000 ? 4 : 0;
    // Two pages per landscape sheet always use order 2, whatever bits are set.
    if (p.PagesPerSheet == 2) order = 2;
  }
  send(LPVM_SETNUP, 0, Pair(grid, order));

  // 7, 8. The sheet printed on and the paper's kind.
  const int row = SummaryRow(info, dm->Public.dmPaperSize);
  const bool fitting = (p.FitToPageFlags & kFitToPage) || (GetPaperSourceTypeWord(info, row) & 0x200);
  POINT output = paper;
  if (fitting) {
    output = {p.OutputPaperWidth, p.OutputPaperLength};
    // The output paper is turned to lie the same way as the page. Example: page 2100 x 2970 with
    // output 4200 x 2970 becomes 2970 x 4200.
    if ((output.x <= output.y) != (paper.x <= paper.y)) std::swap(output.x, output.y);
  }
  send(LPVM_SETOUTPUTSIZE, 0, landscape ? Pair(output.y, output.x) : Pair(output.x, output.y));
  // The kind follows the output paper when fitting and the page's paper otherwise. The listed ids
  // have fixed kinds; any other id is 4 only when IsEnvelopePaper says so.
  const int kindPaper = fitting ? p.OutputPaperId : dm->Public.dmPaperSize;
  int kind = 0;
  switch (kindPaper) {
    case 20: case 27: case 28: case 37: kind = 1; break;
    case 43: kind = 2; break;
    case 82: kind = 3; break;
    case 73: case 74: case 91: case 259: case 264: case 271: case 272: case 273: case 274: kind = 4; break;
    default: kind = IsEnvelopePaper(info, kindPaper, p.UDfPaperKind) ? 4 : 0; break;
  }
  send(LPVM_SETPAPERKIND, static_cast<WPARAM>(kind), 0);

  // 9, 10. Duplex and binding.
  send(LPVM_SETDUPLEX, dm->Public.dmDuplex == DMDUP_HORIZONTAL ? 2 : dm->Public.dmDuplex == DMDUP_VERTICAL ? 1 : 0, 0);
  const bool booklet = p.UDdwFinishingMode == 1;
  int binding = 0;
  if (booklet) {
    binding = (p.UDBandArea_BookLet & 0x10) ? 1 : 0;
  } else {
    const int edge = p.UDBandArea_Nup & 0x1F;
    // Edges 17..20 index the tables with edge - 17, and the table is chosen by the sheet's
    // direction and turn. Example: edge 18 on a portrait sheet with PortraitTurned set gives
    // portraitTurned[1] = 4. Other edges give no binding.
    if (edge >= 17 && edge <= 20) {
      static const int portrait[4] = {1, 2, 3, 4}, portraitTurned[4] = {3, 4, 1, 2};
      static const int landscapeSheet[4] = {4, 1, 2, 3}, landscapeTurned[4] = {2, 3, 4, 1};
      const int e = edge - 17;
      binding = portraitSheet ? (p.PortraitTurned ? portraitTurned[e] : portrait[e])
                              : (p.LandscapeDirection == 1 ? landscapeTurned[e] : landscapeSheet[e]);
    }
  }
  send(LPVM_SETBINDING, static_cast<WPARAM>(binding), booklet ? p.UDBandWidth_BookLet : p.UDBandWidth_Nup);

  // 11. Staple and punch.
  int staple = 0, punch = 0;
  const uint32_t finishing = p.FinishingFlags;
  if (finishing != 0) {
    // The staple corner depends on the sheet: portrait gives 1, or 3 when turned; landscape gives
    // 4, or 2 when LandscapeDirection is 1.
    if (finishing & 0x1) staple = portraitSheet ? (p.PortraitTurned ? 3 : 1) : (p.LandscapeDirection == 1 ? 2 : 4);
    if (finishing >= 0x10000) {
      // Punch bits start at bit 16. The base is 1, 16 or 256 from the first non-zero nibble at
      // bits 16, 20 and 24. t comes from the low two bits of any nibble, is rotated by the sheet's
      // direction and wraps above 4. Example: 0x10000 on a landscape sheet with direction not 1
      // gives base 1 and t = 1 + 3 = 4, so punch 4.
      const int base = (finishing & 0xF0000) ? 1 : (finishing & 0xF00000) ? 16 : (finishing & 0xF000000) ? 256 : 0;
      int t = (finishing & 0x1110000) ? 1 : (finishing & 0x2220000) ? 2 : 0;
      t += portraitSheet ? (p.PortraitTurned ? 2 : 0) : (p.LandscapeDirection == 1 ? 1 : 3);
      if (t > 4) t -= 4;
      punch = base * t;
    }
  }
  send(LPVM_SETFINISHING, static_cast<WPARAM>(punch), staple);

  // 12-14. Booklet and poster options.
  send(LPVM_SETBOOKLETOPTION1, (p.BookletFlags & kBookletRightToLeft) ? 1 : 0, 0);
  send(LPVM_SETBOOKLETOPTION2, (p.BookletFlags & kBookletTwoUp) ? 1 : 0, 0);
  int across, down;
  // -1 takes the custom counts, and 4 and 9 are square. Any other count gives two tiles along the
  // page's long side.
  switch (p.PosterTiles) {
    case -1: across = p.UDCstmX, down = p.UDCstmY; break;
    case 4: across = down = 2; break;
    case 9: across = down = 3; break;
    default: across = landscape ? 2 : 1, down = landscape ? 1 : 2; break;
  }
  // The tile count goes as a 16-bit word, so -1 arrives as 0xFFFF.
  send(LPVM_SETPOSTER, static_cast<WPARAM>(static_cast<WORD>(p.PosterTiles)), Pair(across, down));
  send(LPVM_SETPOSTEROPTION1, (p.PosterFlags & kPosterRegistrationMarks) ? 1 : 0, 0);
  send(LPVM_SETPOSTEROPTION2, (p.PosterFlags & kPosterOverlap) ? 1 : 0, 0);
  send(LPVM_SETPOSTERVALUE, static_cast<WPARAM>(p.UDOverlapWidth), 0);

  // 15. The poster's tile direction; the poster dialog's radios follow it.
  const int direction = ChoosePosterDirection(dm, info);
  // The chosen direction wins, and 1 means portrait. The flag is brought into line, and so is the
  // radio (813 or 812) when the window has it. This is the only write to the DEVMODE here.
  if ((p.PosterFlags & kPosterPortraitDirection) && direction != 1) {
    CheckDlgButton(window, kIdPosterDirectionLandscape, BST_CHECKED);
    p.PosterFlags &= ~kPosterPortraitDirection;
  } else if (!(p.PosterFlags & kPosterPortraitDirection) && direction == 1) {
    CheckDlgButton(window, kIdPosterDirectionPortrait, BST_CHECKED);
    p.PosterFlags |= kPosterPortraitDirection;
  }
  send(LPVM_SETPOSTERDIRECTION, static_cast<WPARAM>(direction), 0);

  // 16. Pictures, stack, repaint.
  send(LPVM_SETRESOURCEMODULE, reinterpret_cast<WPARAM>(c->DialogModule), 0);
  send(LPVM_SETCOLORPICTURES, static_cast<WPARAM>(p.ColorFlag), 0);
  send(LPVM_SETSHEETSTACK, 0, p.UDdwSignature);
  send(LPVM_SETSTATEFLAG, 1, 0);
  send(LPVM_REDRAW, 1, 0);
}

std::u16string PaperSummaryText(const SheetContext* c, bool withScale) {
  const int paperId = c->CurrentDevmode->Public.dmPaperSize;
  // Without fitting, only the paper's full text is shown.
  if (!Fitting(c)) return PaperName(c, paperId, true);
  std::u16string text = PaperName(c, paperId, false) + u" -> " + PaperName(c, c->CurrentPrivate->OutputPaperId, false);
  if (withScale) {
    const int scale = FitScale(c);
    // FitScale's -1 (a page with no size) leaves the percentage out.
    if (scale >= 0) {
      WCHAR percent[16];
      wsprintfW(percent, u"%d%%", scale);
      text += u" ( " + std::u16string(percent) + u" ) ";
    }
  }
  return text;
}

std::u16string SettingsSummaryText(const SheetContext* c, int parts) {
  std::u16string text;
  const PrivateDevmode& p = *c->CurrentPrivate;
  if (parts & kSummaryPaper) {
    // Each line is a label string, then the value, then CR LF.
    text += Text(c, 9100) + PaperSummaryText(c, false) + u"\r\n";
    text += Text(c, 9101) + Text(c, SourceLabel(c, c->CurrentDevmode->Public.dmDefaultSource)) + u"\r\n";
    const int media = FindMediaTypeIndex(&c->PrinterInfoCopy, p.MediaTypeId);
    // A media type that is missing from the table, or a name id of 0, leaves the value empty.
    const int nameId = media >= 0 ? GetMediaTypeValue(&c->PrinterInfoCopy, media) : 0;
    text += Text(c, 9102) + (nameId > 0 ? Text(c, static_cast<UINT>(nameId)) : std::u16string()) + u"\r\n";
  }
  if (parts & kSummaryColour) {
    // Colour off gives 5901 whatever the mode. Modes 0, 1 and 2 give 5900, 5902 and 5903, and any
    // other mode gives 5904.
    UINT id = 5904;
    if (p.ColorFlag == 0) id = 5901;
    else if (p.ColorModeCode == 0) id = 5900;
    else if (p.ColorModeCode == 1) id = 5902;
    else if (p.ColorModeCode == 2) id = 5903;
    text += Text(c, 9103) + Text(c, id) + u"\r\n";
  }
  if (parts & kSummaryResolution) text += Text(c, 9104) + Text(c, ResolutionLabel(c)) + u"\r\n";
  // The cut at 768 characters can fall in the middle of a line.
  if (text.size() > kSettingsSummaryChars) text.resize(kSettingsSummaryChars);
  return text;
}

// The summaries go to 31 and 32 of the window; a template without them (the
// Job Options page, the font substitution and Paper Feed Options dialogs)
// simply shows none.
void UpdatePaperSummary(HWND window, const SheetContext* c) {
  SetDlgItemTextW(window, kIdPaperSummary, PaperSummaryText(c, true).c_str());
}

void UpdateSettingsSummary(HWND window, const SheetContext* c, int parts) {
  SetDlgItemTextW(window, kIdSettingsSummary, SettingsSummaryText(c, parts).c_str());
}

namespace {

// Puts the kept text back with the caret one place before where it was.
void Refuse(HWND edit, LPCWSTR saved, DWORD caret) {
  // MessageBeep with -1 plays the simple beep.
  MessageBeep(static_cast<UINT>(-1));
  SetWindowTextW(edit, saved);
  // A caret at 0 stays at 0.
  const DWORD at = caret > 0 ? caret - 1 : 0;
  SendMessageW(edit, EM_SETSEL, at, at);
}

DWORD Caret(HWND edit) {
  DWORD start = 0, end = 0;
  // With no selection, the end of the selection is the caret just after the typed character.
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return end;
}

bool IsSign(WCHAR c) { return c == u'-' || c == u'+'; }

}  // namespace

void NumericEditFilter(HWND window, UINT notification, int editId, int defaultValue, int minimum, int maximum,
                       LPWSTR saved, int, BOOL isSigned) {
  HWND edit = GetDlgItem(window, editId);
  if (!edit || !saved) return;
  // Text longer than 63 characters is cut to fit the buffer.
  WCHAR text[kNumericSavedChars];
  GetWindowTextW(edit, text, kNumericSavedChars);
  switch (notification) {
    case EN_SETFOCUS:
    // EN_UPDATE comes before EN_CHANGE, so the saved text is always the one from before the
    // keystroke being checked.
    case EN_CHANGE: lstrcpynW(saved, text, kNumericSavedChars); return;
    case EN_KILLFOCUS:
      // Empty only on leaving: while typing, an empty field is allowed.
      if (text[0] == 0) SetDlgItemInt(window, editId, static_cast<UINT>(defaultValue), isSigned);
      return;
    case EN_UPDATE: {
      const DWORD caret = Caret(edit);
      const int length = lstrlenW(text);
      // Only the character just before the caret is checked, so a paste is judged by its last
      // character alone.
      if (caret > 0 && caret <= static_cast<DWORD>(length)) {
        const WCHAR c = text[caret - 1];
        bool accepted = false;
        // A 0 is refused when it is the first of several characters. A sign is accepted only in
        // the first place, and only when no sign follows it.
        if (c >= u'1' && c <= u'9') accepted = true;
        else if (c == u'0') accepted = !(caret == 1 && length > 1);
        else if (isSigned && IsSign(c)) accepted = caret == 1 && !IsSign(text[1]);
        if (!accepted) {
          Refuse(edit, saved, caret);
          return;
        }
      }
      // An empty field or a lone sign is still being typed.
      if (text[0] == 0 || (text[1] == 0 && IsSign(text[0]))) return;
      // The bound is applied while typing. Example: with a minimum of 10, a first digit of 5 is
      // rewritten to 10 at once.
      const LONG value = ParseDecimal(text);
      if (value < minimum || value > maximum)
        SetDlgItemInt(window, editId, static_cast<UINT>(value < minimum ? minimum : maximum), isSigned);
      return;
    }
    default: return;
  }
}

void TextEditFilter(HWND window, UINT notification, int editId, LPCWSTR defaultText, WCHAR lowest, WCHAR highest,
                    int maxLength, int, LPWSTR saved, int savedSize, int mode) {
  HWND edit = GetDlgItem(window, editId);
  if (!edit || !saved || savedSize <= 0) return;
  // The buffer is sized from the length plus a terminator, then cut to the count actually copied.
  std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
  switch (notification) {
    case EN_SETFOCUS:
    case EN_CHANGE: lstrcpynW(saved, text.c_str(), savedSize); return;
    case EN_KILLFOCUS:
      if (text.empty() && defaultText) SetWindowTextW(edit, defaultText);
      return;
    case EN_UPDATE: {
      const DWORD caret = Caret(edit);
      // A text that is too long is refused wherever the caret is. Otherwise only the character
      // before the caret is checked against the range and the mode bits.
      bool refused = static_cast<int>(text.size()) > maxLength;
      if (!refused && caret > 0 && caret <= text.size()) {
        const WCHAR c = text[caret - 1];
        refused = c < lowest || c > highest || ((mode & kTextNoQuote) && c == u'"') || ((mode & kTextNoComma) && c == u',');
      }
      if (refused) Refuse(edit, saved, caret);
      return;
    }
    default: return;
  }
}
