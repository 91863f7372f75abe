#include "Boundary.h"
#include "WatermarkEditDialog.h"

#include <algorithm>
#include <string>

#include "CustomColours.h"
#include "DialogSupport.h"
#include "HelpAndAbout.h"
#include "IniSectionStore.h"
#include "ModelTable.h"
#include "PageRoutines.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SheetPages.h"
#include "WatermarkList.h"
#include "WatermarkPreview.h"
#include "platform/CommCtrl.h"
#include "platform/CommDlg.h"
#include "platform/WinGdi.h"

namespace {

enum : int {
  kText = 1011, kSizeEdit = 1013, kSizeSlider = 1014, kSizeSpin = 2717,
  kAngleEdit = 1016, kAngleSlider = 1017, kAngleSpin = 2718,
  kFont = 1018, kColour = 1019, kFrameGroup = 1020, kFrameNone = 1021, kFrameDouble = 1024,
  kPlacement = 1031, kXEdit = 1034, kXSpin = 1035, kYEdit = 1037, kYSpin = 1038,
  kXSlider = 2721, kYSlider = 2722, kCentred = 2719, kOffset = 2720,
  kItemsGroup = 1040, kItemFirst = 1041, kItemLast = 1044, kPreview = 912, kRestoreWatermark = 20,
  kRestoreAll = 21, kHelp = 50,
};
constexpr DWORD kHelpContext = 5207;

// 2705 names the face list itself; the label beside it (2729) keeps the
// template's own text.
const ControlText kTexts[] = {{2716, 2704}, {1012, 2707}, {1015, 2708}, {kFont, 2705}, {kColour, 2709},
                              {kFrameGroup, 10401}, {1021, 10402}, {1022, 10403}, {1023, 10404}, {1024, 10405},
                              {1030, 2711}, {1032, 2710}, {1033, 2714}, {1036, 2715}, {kCentred, 2712},
                              {kItemsGroup, 11600}, {1041, 11601}, {1042, 11602}, {1043, 11603}, {1044, 11604},
                              {2728, 10400}, {20, 2207}, {21, 2208}, {kHelp, 2209}, {IDOK, 2210}, {IDCANCEL, 2211},
                              {-1, 0}};

const ControlHelp kHelpTable[] = {
    {2716, 5200}, {1011, 5200}, {1012, 5201}, {1013, 5201}, {1014, 5201}, {2717, 5201}, {1015, 5202},
    {1016, 5202}, {1017, 5202}, {2718, 5202}, {1018, 5203}, {1019, 5204}, {1020, 5205}, {1021, 5205},
    {1022, 5205}, {1023, 5205}, {1024, 5205}, {1030, 5206}, {1031, 5206}, {1032, 5206}, {1033, 5206},
    {1036, 5206}, {1034, 5206}, {2721, 5206}, {1035, 5206}, {1037, 5206}, {2722, 5206}, {1038, 5206},
    {1040, 5208}, {1041, 5208}, {1042, 5208}, {1043, 5208}, {1044, 5208}, {912, 5181},  {20, 5027},
    {50, 5047},   {IDOK, 5011}, {IDCANCEL, 5012}, {0, 0}};

struct Spin {
  int spin, edit, minimum, maximum;
};
const Spin kSpins[] = {{kSizeSpin, kSizeEdit, 1, 600}, {kAngleSpin, kAngleEdit, -180, 180},
                       {kXSpin, kXEdit, -1000, 1000}, {kYSpin, kYEdit, -1000, 1000}};

// One dialog at a time (the sheets run on one thread).
struct EditState {
  SheetContext* context = nullptr;
  WatermarkEditRequest* request = nullptr;
  WatermarkEntry work{};
  bool filling = false;
  bool changed = false;
  bool restored = false;
  WCHAR saved[4][kNumericSavedChars] = {};  // the number edits' last accepted texts, as kSpins
  WCHAR savedText[kWatermarkTextChars] = {};  // the text edit's last accepted text
  WatermarkSnapshot opened;  // the watermark list, its restore and the DEVMODE's block, for Cancel
};
EditState g_edit;

constexpr WORD kScreenFontType = 0x2000;  // the chooser's screen font type

// a x b / c rounded to the nearest, as the platform's MulDiv.
int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

HWND Item(HWND w, int id) { return GetDlgItem(w, id); }

bool ReadInt(HWND w, int id, int* value) {
  WCHAR text[16] = {};
  GetDlgItemTextW(w, id, text, 16);
  std::size_t i = 0;
  bool negative = text[0] == u'-';
  if (negative) ++i;
  if (!text[i]) return false;
  long v = 0;
  for (; text[i]; ++i) {
    if (text[i] < u'0' || text[i] > u'9' || v > 100000) return false;
    v = v * 10 + (text[i] - u'0');
  }
  *value = static_cast<int>(negative ? -v : v);
  return true;
}

void SetInt(HWND w, int id, int value) { SetDlgItemInt(w, id, static_cast<UINT>(value), TRUE); }

// A slider: a trackbar or a plain scroll bar.
void SetSlider(HWND w, int id, int value) {
  HWND slider = Item(w, id);
  if (slider && IsTrackBar(slider)) SendMessageW(slider, TBM_SETPOS, TRUE, value);
  else if (slider) SetScrollPos(slider, SB_CTL, value, TRUE);
}

void SetSliderRange(HWND w, int id, int minimum, int maximum) {
  HWND slider = Item(w, id);
  if (slider && IsTrackBar(slider)) SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(minimum, maximum));
  else if (slider) SetScrollRange(slider, SB_CTL, minimum, maximum, FALSE);
}

void Send(HWND w, UINT message, LPARAM value) { SendDlgItemMessageW(w, kPreview, message, 1, value); }

// The entry's font for the preview; the first family the dialog's DC
// enumerates for the face fills the fields the entry does not keep.
void FeedFont(HWND w, const WatermarkEntry& e) {
  LOGFONTW lf{};
  HDC dc = GetDC(w);
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  std::copy(std::begin(e.Face), std::end(e.Face), wanted.lfFaceName);
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) {
        *reinterpret_cast<LOGFONTW*>(param) = *font;
        return 0;
      },
      reinterpret_cast<LPARAM>(&lf), 0);
  lf.lfHeight = -MulDivRound(e.Size, GetDeviceCaps(dc, LOGPIXELSY), 72);
  lf.lfWidth = 0;
  ReleaseDC(w, dc);
  std::copy(std::begin(e.Face), std::end(e.Face), lf.lfFaceName);
  lf.lfWeight = e.Weight;
  lf.lfItalic = e.Italic;
  lf.lfCharSet = e.Charset;
  Send(w, WPVM_SETFONT, reinterpret_cast<LPARAM>(&lf));
}

void FeedTextOf(HWND w, const SheetContext* c, const WatermarkEntry& e) {
  const std::u16string text = e.JobInfoFlags ? JobInfoPreviewText(c->StringModule, e) : e.Text;
  Send(w, WPVM_SETTEXT, reinterpret_cast<LPARAM>(text.c_str()));
}

void FeedText(HWND w, const WatermarkEntry& e) { FeedTextOf(w, g_edit.context, e); }

// The page in points as oriented, its printable margins and the model's.
void FeedPaper(HWND w, const SheetContext* c) {
  const DEVMODEW& pub = c->CurrentDevmode->Public;
  const PrinterInfo* info = &c->PrinterInfoCopy;
  int width = 0, length = 0;
  const int paper = pub.dmPaperSize;
  const int index = FindPaperIndex(info, paper);
  const int row = index >= 0 && index < info->PaperCount ? info->PaperList[index] : -1;
  if (paper == 256 || paper == 263 || paper == 264 || row < 0 || row >= kAllPaperRows) {
    width = pub.dmPaperWidth * 72 / 254;
    length = pub.dmPaperLength * 72 / 254;
  } else {
    // The table's own size, in 1/300 inch.
    const AllPaperRecord& r = GetAllPaperTable().Rows[row];
    width = r.Width * 72 / 300;
    length = r.Length * 72 / 300;
  }
  if (pub.dmOrientation == 2) std::swap(width, length);
  Send(w, WPVM_SETPAPERSIZE, MAKELPARAM(width, length));
  POINT area{};
  GetPaperPrintableArea(info, index, pub.dmOrientation, &area);
  Send(w, WPVM_SETPRINTABLEMARGINS, MAKELPARAM(area.x * 72 / 300, area.y * 72 / 300));
  const DefaultSettings* d = FindDefaultSettings(info->ModelName);
  const int mx = d ? d->UDWM_XOffset : 118, my = d ? d->UDWM_YOffset : 118;
  Send(w, WPVM_SETMODELMARGINS, MAKELPARAM(mx * 72 / 300, my * 72 / 300));
}

void FeedPreview(HWND w, const WatermarkEntry& e) { FeedWatermarkPreview(w, g_edit.context, e); }

// Placement 7 takes no offsets: their edits, spins and sliders go off.
// Without permission to change they stay off whatever the placement.
void EnablePlacementControls(HWND w, bool tiled) {
  const bool offsets = !tiled && g_edit.context->MayEdit;
  for (int id = 1033; id <= 1038; ++id) EnableWindow(Item(w, id), offsets);
  for (int id : {kXSlider, kYSlider}) EnableWindow(Item(w, id), offsets);
  for (int id = kFrameNone; id <= kFrameDouble; ++id) EnableWindow(Item(w, id), !tiled);
}

void ShowEntry(HWND w, WatermarkEntry& e) {
  g_edit.filling = true;
  if (e.Size == 0 || e.Size > 600) e.Size = 72;
  if (e.Angle < -180 || e.Angle > 180) e.Angle = 45;
  if (e.XOffset < -1000 || e.XOffset > 1000) e.XOffset = 0;
  if (e.YOffset < -1000 || e.YOffset > 1000) e.YOffset = 0;
  if (e.Placement < 0 || e.Placement > 7) e.Placement = 3;
  if (e.JobInfoFlags || e.Placement == 7) e.FrameStyle = 0;
  // Offsets an entry of placement 7 carries from its row could not be
  // changed here, their controls being off, and would be stored again.
  if (e.Placement == 7) e.XOffset = e.YOffset = 0;
  SetInt(w, kSizeEdit, e.Size);
  SetInt(w, kAngleEdit, e.Angle);
  SetInt(w, kXEdit, e.XOffset);
  SetInt(w, kYEdit, e.YOffset);
  SetDlgItemTextW(w, kText, e.Text);
  SetSlider(w, kSizeSlider, e.Size);
  SetSlider(w, kAngleSlider, e.Angle);
  SetSlider(w, kXSlider, e.XOffset);
  SetSlider(w, kYSlider, e.YOffset);
  CheckRadioButton(w, kCentred, kOffset, e.XOffset || e.YOffset ? kOffset : kCentred);
  const LRESULT count = SendDlgItemMessageW(w, kPlacement, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    if (SendDlgItemMessageW(w, kPlacement, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == e.Placement)
      SendDlgItemMessageW(w, kPlacement, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  CheckRadioButton(w, kFrameNone, kFrameDouble, kFrameNone + std::clamp<int>(e.FrameStyle, 0, 3));
  const bool jobInfo = e.JobInfoFlags != 0;
  EnableWindow(Item(w, kText), !jobInfo && g_edit.context->MayEdit);
  for (int id = kItemsGroup; id <= kItemLast; ++id) ShowWindow(Item(w, id), jobInfo ? SW_SHOW : SW_HIDE);
  for (int id = kFrameGroup; id <= kFrameDouble; ++id) ShowWindow(Item(w, id), jobInfo ? SW_HIDE : SW_SHOW);
  for (int bit = 0; bit < 4; ++bit) CheckDlgButton(w, kItemFirst + bit, (e.JobInfoFlags >> bit) & 1);
  EnablePlacementControls(w, e.Placement == 7);
  const LRESULT face = SendDlgItemMessageW(w, kFont, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(e.Face));
  SendDlgItemMessageW(w, kFont, CB_SETCURSEL, static_cast<WPARAM>(face >= 0 ? face : 0), 0);
  g_edit.filling = false;
}

void MarkChanged(HWND w) {
  (void)w;
  if (!g_edit.changed && g_edit.work.Text[0]) g_edit.changed = true;
}

// The job-information items also tell the sheet at once, through the page
// the list dialog was opened from.
void MarkItemsChanged(HWND w) {
  MarkChanged(w);
  MarkOwnerPageChanged(w, g_edit.context);
}

void AddPlacements(HWND w) {
  const SheetContext* c = g_edit.context;
  const DefaultSettings* d = FindDefaultSettings(c->PrinterInfoCopy.ModelName);
  const bool tiling = d && d->UDJobInfo && !JobInfoWatermarkModulePresent(c);
  for (int i = 0; i < (tiling ? 8 : 7); ++i) {
    WCHAR text[64] = {};
    if (c->StringModule) LoadResourceString(c->StringModule, 10100 + i, text, 64);
    const LRESULT at = SendDlgItemMessageW(w, kPlacement, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendDlgItemMessageW(w, kPlacement, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
  }
}

void InitDialog(HWND w, WatermarkEditRequest& request) {
  g_edit = EditState{};
  g_edit.context = request.context;
  g_edit.request = &request;
  g_edit.work = *request.entry;
  g_edit.opened.Take(request.context);
  if (request.context->DialogFont) SetDialogFont(w, request.context->DialogFont);
  LoadControlTexts(w, kTexts, request.context->StringModule);
  WCHAR title[256] = {};
  if (request.context->StringModule && LoadResourceString(request.context->StringModule, 10400, title, 256) > 0)
    SetWindowTextW(w, title);
  // Without permission the restore buttons go off too: they would change
  // the sheet's settings and the machine's watermark list. 916 is the list
  // dialog's, off here where a template carries it.
  if (!request.context->MayEdit)
    for (int id : {916, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1034, 1037, 2721, 2722, 1033, 1036,
                   20, 21})
      EnableWindow(Item(w, id), FALSE);
  AddTrueTypeFaces(w, kFont);
  AddPlacements(w);
  SendDlgItemMessageW(w, kText, EM_LIMITTEXT, kWatermarkTextChars - 1, 0);
  SendDlgItemMessageW(w, kSizeEdit, EM_LIMITTEXT, 4, 0);
  for (int id : {kAngleEdit, kXEdit, kYEdit}) SendDlgItemMessageW(w, id, EM_LIMITTEXT, 5, 0);
  SetSliderRange(w, kSizeSlider, 1, 600);
  if (Item(w, kSizeSlider) && IsTrackBar(Item(w, kSizeSlider))) SendDlgItemMessageW(w, kSizeSlider, TBM_SETPAGESIZE, 0, 10);
  SetSliderRange(w, kAngleSlider, -180, 180);
  for (int id : {kXSlider, kYSlider}) SetSliderRange(w, id, -1000, 1000);
  // Spins tell up from down by the thumb: an up-down ranges -1..0 (up lands
  // on 0), a scroll bar 0..1.
  for (const Spin& s : kSpins) {
    HWND spin = Item(w, s.spin);
    WCHAR name[32] = {};
    GetClassNameW(spin, name, 32);
    if (std::u16string(name) == UPDOWN_CLASSW) SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(0, -1));
    else if (spin) SetScrollRange(spin, SB_CTL, 0, 1, FALSE);
  }
  ShowEntry(w, g_edit.work);
  FeedPreview(w, g_edit.work);
  EnableWindow(Item(w, IDOK), g_edit.work.Text[0] || g_edit.work.JobInfoFlags);
}

// A number edit changed: a valid value goes to the entry, its slider and
// the preview; anything else beeps.
void NumberChanged(HWND w, int id) {
  if (g_edit.filling) return;
  WatermarkEntry& e = g_edit.work;
  int v = 0;
  const bool ok = ReadInt(w, id, &v);
  switch (id) {
    case kSizeEdit:
      if (!ok || v <= 0) {
        if (!ok || v < 0) MessageBeep(MB_OK);
        if (ok) SetDlgItemTextW(w, id, u"");
        return;
      }
      v = std::min(v, 600);
      Send(w, WPVM_SETSIZE, v);
      if (v != e.Size) e.Size = static_cast<std::uint16_t>(v), SetSlider(w, kSizeSlider, v);
      FeedFont(w, e);
      break;
    case kAngleEdit:
      if (!ok || v < -180 || v > 180) return void(MessageBeep(MB_OK));
      Send(w, WPVM_SETANGLE, v < 0 ? v + 360 : v);
      if (v != e.Angle) e.Angle = static_cast<std::int16_t>(v), SetSlider(w, kAngleSlider, v);
      break;
    default:
      if (!ok || v < -1000 || v > 1000) return void(MessageBeep(MB_OK));
      (id == kXEdit ? e.XOffset : e.YOffset) = v;
      SetSlider(w, id == kXEdit ? kXSlider : kYSlider, v);
      Send(w, WPVM_SETOFFSET, MAKELPARAM(e.XOffset, e.YOffset));
      break;
  }
  MarkChanged(w);
}

void TextChanged(HWND w) {
  if (g_edit.filling) return;
  WCHAR text[kWatermarkTextChars] = {};
  GetDlgItemTextW(w, kText, text, kWatermarkTextChars);
  // A comma pasted within the text gets past the typing filter (it looks at
  // the character before the caret only) and cannot be stored in the row.
  if (std::u16string_view(text).find(u',') != std::u16string_view::npos) {
    MessageBeep(MB_OK);
    g_edit.filling = true;
    SetDlgItemTextW(w, kText, g_edit.work.Text);
    g_edit.filling = false;
    return;
  }
  const bool differs = lstrcmpW(text, g_edit.work.Text) != 0;
  std::copy(std::begin(text), std::end(text), g_edit.work.Text);
  FeedText(w, g_edit.work);
  EnableWindow(Item(w, IDOK), text[0] != 0);
  if (differs) MarkChanged(w);
}

void ChooseFace(HWND w) {
  WatermarkEntry& e = g_edit.work;
  LOGFONTW lf{};
  std::copy(std::begin(e.Face), std::end(e.Face), lf.lfFaceName);
  HDC dc = GetDC(w);
  lf.lfHeight = -MulDivRound(e.Size, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(w, dc);
  lf.lfWeight = e.Weight;
  lf.lfItalic = e.Italic;
  lf.lfCharSet = e.Charset;
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = w;
  cf.lpLogFont = &lf;
  cf.Flags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_TTONLY | CF_LIMITSIZE;
  cf.nFontType = kScreenFontType;
  cf.nSizeMin = 1;
  cf.nSizeMax = 600;
  if (!ChooseFontW(&cf)) {
    ShowEntry(w, e);
    return;
  }
  std::fill(std::begin(e.Face), std::end(e.Face), u'\0');
  std::copy(lf.lfFaceName, lf.lfFaceName + kWatermarkFaceChars - 1, e.Face);
  e.Size = static_cast<std::uint16_t>(std::clamp(cf.iPointSize / 10, 1, 600));
  e.Weight = lf.lfWeight;
  e.Italic = lf.lfItalic ? 1 : 0;
  e.Charset = lf.lfCharSet;
  ShowEntry(w, e);
  FeedFont(w, e);
  Send(w, WPVM_SETSIZE, e.Size);
  Send(w, WPVM_SETOFFSET, MAKELPARAM(e.XOffset, e.YOffset));
  if (e.JobInfoFlags) FeedText(w, e);
  MarkChanged(w);
}

void ChooseColour(HWND w) {
  CustomColourTable custom = LoadCustomColours();
  const CustomColourTable loaded = custom;
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = w;
  cc.rgbResult = g_edit.work.Colour;
  cc.lpCustColors = custom.data();
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (ChooseColorW(&cc)) {
    g_edit.work.Colour = cc.rgbResult & 0xFFFFFF;
    Send(w, WPVM_SETCOLOR, static_cast<LPARAM>(g_edit.work.Colour));
    MarkChanged(w);
  }
  // Only the slots this chooser changed; what could not be stored is said.
  if (!SaveCustomColours(custom, loaded)) ReportSettingsNotStored(w, g_edit.context);
}

// A slider moved: the thumb while tracking, else the slider's position
// (a scroll bar moves 1 for a line, 10 for a page); a new value goes to the
// entry and the paired edit, whose change handling feeds the preview.
void Slider(HWND w, HWND slider, int code, int thumb) {
  const int id = GetDlgCtrlID(slider);
  WatermarkEntry& e = g_edit.work;
  int minimum = -1000, maximum = 1000, edit = 0, current = 0;
  if (id == kSizeSlider) minimum = 1, maximum = 600, edit = kSizeEdit, current = e.Size;
  else if (id == kAngleSlider) minimum = -180, maximum = 180, edit = kAngleEdit, current = e.Angle;
  else if (id == kXSlider) edit = kXEdit, current = e.XOffset;
  else if (id == kYSlider) edit = kYEdit, current = e.YOffset;
  else return;
  const bool track = IsTrackBar(slider);
  int v = track ? static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)) : GetScrollPos(slider, SB_CTL);
  if (code == SB_THUMBTRACK) v = thumb;
  else if (!track && (code == SB_LINEUP || code == SB_LINEDOWN)) v += code == SB_LINEUP ? -1 : 1;
  else if (!track && (code == SB_PAGEUP || code == SB_PAGEDOWN)) v += code == SB_PAGEUP ? -10 : 10;
  v = std::clamp(v, minimum, maximum);
  if (v == current) return;
  if (id == kSizeSlider) e.Size = static_cast<std::uint16_t>(v);
  else if (id == kAngleSlider) e.Angle = static_cast<std::int16_t>(v);
  else (id == kXSlider ? e.XOffset : e.YOffset) = v;
  if (track ? code == SB_ENDSCROLL : code != SB_ENDSCROLL) SetSlider(w, id, v);
  SetInt(w, edit, v);
}

// One click on a spin: up (line up, page up, or the thumb at 0 as an
// up-down reports it) adds 1, the minimum after the maximum; any other step
// takes 1 away, the maximum below the minimum.
void SpinStep(HWND w, int id, int code, int thumb) {
  // The end of a click (SB_ENDSCROLL) is no step: an up-down ends every
  // click with it, so each click up would also take 1 away and each click
  // down take away 2.
  if (code == SB_ENDSCROLL) return;
  for (const Spin& s : kSpins) {
    if (s.spin != id) continue;
    int v = 0;
    if (!ReadInt(w, s.edit, &v)) v = s.minimum;
    const bool up = code == SB_LINEUP || code == SB_PAGEUP || (code == SB_THUMBPOSITION && thumb == 0);
    v = up ? (v >= s.maximum ? s.minimum : v + 1) : (v <= s.minimum ? s.maximum : v - 1);
    SetInt(w, s.edit, v);
    return;
  }
}

// Restore Defaults and All Defaults, as the list dialog does them: the
// DEVMODE's groups, the list as the restore leaves it, the working entry
// the model's default watermark, and then the selection applied: the entry
// being edited, as the restored list holds it.
void RestoreDefaults(HWND w, int id) {
  SheetContext* c = g_edit.context;
  if (!(id == kRestoreAll ? RestoreAllDefaults(c) : RestoreWatermarkDefaults(c, kRestoreModel))) return;
  FreeWatermarkList(c);
  LoadWatermarkList(c, JobInfoWatermarkModulePresent(c));
  WatermarkEntry e = MakeDefaultWatermark(c);
  // OK updates the entry being edited. Shown as the restore leaves it (a
  // shipped one as shipped), OK keeps what the restore brings back rather
  // than write the model's default fields over it; a new entry, or one the
  // restored list no longer holds, starts again from the default.
  if (g_edit.work.Key[0]) {
    WatermarkEntry listed{};
    for (int i = 1, count = WatermarkCount(c); i < count; ++i)
      if (GetWatermarkAt(c, i, &listed) && lstrcmpW(listed.Key, g_edit.work.Key) == 0) {
        e = listed;
        break;
      }
  }
  g_edit.work = e;
  g_edit.restored = true;
  ShowEntry(w, g_edit.work);
  FeedPreview(w, g_edit.work);
  EnableWindow(Item(w, IDOK), g_edit.work.Text[0] || g_edit.work.JobInfoFlags);
  MarkChanged(w);
}

bool Command(HWND w, int id, int code) {
  WatermarkEntry& e = g_edit.work;
  switch (id) {
    case kText:
      // Characters from 32 up, no comma (the list's rows are comma-separated).
      TextEditFilter(w, static_cast<UINT>(code), kText, nullptr, u' ', 0xFFFF, kWatermarkTextChars - 1, 0,
                     g_edit.savedText, kWatermarkTextChars, kTextNoComma);
      if (code == EN_CHANGE) TextChanged(w);
      return true;
    case kSizeEdit: case kAngleEdit: case kXEdit: case kYEdit: {
      // The size takes digits only: no input method for it.
      if (id == kSizeEdit) ImmAssociateContext(Item(w, kSizeEdit), nullptr);
      // Digits (and a sign but for the size) only; beyond the range the
      // bound; left empty the default.
      const int slot = id == kSizeEdit ? 0 : id == kAngleEdit ? 1 : id == kXEdit ? 2 : 3;
      const int fallback = id == kSizeEdit ? 72 : id == kAngleEdit ? 45 : 0;
      NumericEditFilter(w, static_cast<UINT>(code), id, fallback, kSpins[slot].minimum, kSpins[slot].maximum,
                        g_edit.saved[slot], 0, id != kSizeEdit);
      if (code == EN_CHANGE) NumberChanged(w, id);
      return true;
    }
    case kFont: if (code == CBN_SELCHANGE) ChooseFace(w); return true;
    case kColour: ChooseColour(w); return true;
    case kPlacement: {
      if (code != CBN_SELCHANGE) return true;
      const LRESULT at = SendDlgItemMessageW(w, kPlacement, CB_GETCURSEL, 0, 0);
      const int placement = static_cast<int>(SendDlgItemMessageW(w, kPlacement, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
      Send(w, WPVM_SETPLACEMENT, placement);
      e.Placement = static_cast<std::int16_t>(placement);
      SetInt(w, kXEdit, 0);
      SetInt(w, kYEdit, 0);
      CheckRadioButton(w, kCentred, kOffset, kCentred);
      if (placement == 7) {
        e.FrameStyle = 0;
        CheckRadioButton(w, kFrameNone, kFrameDouble, kFrameNone);
        Send(w, WPVM_SETFRAMESTYLE, 0);
      }
      EnablePlacementControls(w, placement == 7);
      MarkChanged(w);
      return true;
    }
    case kCentred:
      SetInt(w, kXEdit, 0);
      SetInt(w, kYEdit, 0);
      MarkChanged(w);
      return true;
    case kRestoreWatermark:
    case kRestoreAll:
      if (code == BN_CLICKED) RestoreDefaults(w, id);
      return true;
    case kHelp: ShowHelpContext(w, g_edit.context, kHelpContext); return true;
    case IDOK: {
      int v = 0;
      if (ReadInt(w, kSizeEdit, &v)) e.Size = static_cast<std::uint16_t>(v >= 600 ? 600 : v < 2 ? 1 : v);
      if (ReadInt(w, kAngleEdit, &v)) e.Angle = static_cast<std::int16_t>(std::clamp(v, -180, 180));
      if (ReadInt(w, kXEdit, &v)) e.XOffset = std::clamp(v, -1000, 1000);
      if (ReadInt(w, kYEdit, &v)) e.YOffset = std::clamp(v, -1000, 1000);
      e.Colour &= 0xFFFFFF;
      *g_edit.request->entry = e;
      g_edit.request->restored = g_edit.restored;
      EndDialog(w, IDOK);
      return true;
    }
    case IDCANCEL:
      // What a restore here did on the watermark side goes back: its reload
      // would lose the entries the list dialog added or edited and has not
      // yet stored, and the block would name a restored watermark the user
      // cancelled, which the job would print. The restored other groups
      // stay, as after any dialog's restore.
      g_edit.opened.PutBack(g_edit.context);
      EndDialog(w, IDCANCEL);
      return true;
    default: break;
  }
  if (id >= kFrameNone && id <= kFrameDouble) {
    e.FrameStyle = static_cast<std::int16_t>(id - kFrameNone);
    Send(w, WPVM_SETFRAMESTYLE, e.FrameStyle);
    return true;
  }
  if (id >= kItemFirst && id <= kItemLast) {
    const std::int16_t bit = static_cast<std::int16_t>(1 << (id - kItemFirst));
    const std::int16_t items = static_cast<std::int16_t>((e.JobInfoFlags & kJobInfoItems) ^ bit);
    if (items) e.JobInfoFlags = static_cast<std::int16_t>((e.JobInfoFlags & ~kJobInfoItems) | items);
    for (int b = 0; b < 4; ++b) CheckDlgButton(w, kItemFirst + b, (e.JobInfoFlags >> b) & 1);
    FeedText(w, e);
    MarkItemsChanged(w);
    return true;
  }
  return false;
}

// Where a sheet shows the template as a page: help, apply and reset as the
// other pages; leaving asks whether a text typed here is kept in the entry.
bool PageNotification(HWND w, const NMHDR& header) {
  SheetContext* c = g_edit.context;
  switch (header.code) {
    case PSN_HELP: ShowHelpContext(w, c, 5170); return true;
    case PSN_APPLY:
      if (!ApplySheetPage(c, w)) SetWindowLongPtrW(w, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
      return true;
    case PSN_RESET: ResetSheetPage(c); return true;
    case PSN_KILLACTIVE: {
      if (g_edit.work.Text[0]) {
        g_edit.changed = true;
        EnableWindow(Item(w, 2715), TRUE);  // the list dialog's mark, where the page carries it
        WCHAR text[512] = {}, caption[256] = {};
        LoadResourceString(c->StringModule, 4313, text, 512);
        LoadResourceString(c->StringModule, 3801, caption, 256);
        if (MessageBoxW(w, text, caption[0] ? caption : nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES)
          AddOrUpdateWatermark(c, &g_edit.work);
      }
      g_edit.changed = false;
      SetWindowLongPtrW(w, DWLP_MSGRESULT, FALSE);
      return true;
    }
    default: return false;
  }
}

}  // namespace

std::u16string JobInfoPreviewText(HMODULE textModule, const WatermarkEntry& e) {
  const UINT base = e.Charset >= 128 ? 1711 : 1707;
  std::u16string text;
  for (int bit = 0; bit < 4; ++bit) {
    if (!(e.JobInfoFlags & (1 << bit))) continue;
    WCHAR item[64] = {};
    if (textModule) LoadResourceString(textModule, base + bit, item, 64);
    if (!text.empty()) text += u' ';
    text += item;
  }
  return text;
}

static INT_PTR WatermarkEditDlgProcBody(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: InitDialog(w, *reinterpret_cast<WatermarkEditRequest*>(lParam)); return TRUE;
    case WM_COMMAND: return g_edit.context && Command(w, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY: return g_edit.context && lParam && PageNotification(w, *reinterpret_cast<const NMHDR*>(lParam));
    case WM_HELP:
    case WM_CONTEXTMENU: HandleContextHelp(message, wParam, lParam, kHelpTable, g_edit.context); return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      HWND from = reinterpret_cast<HWND>(lParam);
      if (!g_edit.context || !from) return FALSE;
      const int id = GetDlgCtrlID(from), code = LOWORD(wParam), thumb = static_cast<short>(HIWORD(wParam));
      if (id == kSizeSpin || id == kAngleSpin || id == kXSpin || id == kYSpin) SpinStep(w, id, code, thumb);
      else Slider(w, from, code, thumb);
      return TRUE;
    }
    case WM_DESTROY: g_edit = EditState{}; return FALSE;
    default: return FALSE;
  }
}

INT_PTR WatermarkEditDlgProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return WatermarkEditDlgProcBody(w, message, wParam, lParam); });
}

INT_PTR RunWatermarkEditDialog(HWND owner, SheetContext* context, WatermarkEntry* entry, bool* restored) {
  if (restored) *restored = false;
  if (!context || !entry) return -1;
  WatermarkEditRequest request{context, entry, false};
  const INT_PTR answer = ResourceDialogBoxParam(context->DialogModule, kWatermarkEditTemplate, owner,
                                                WatermarkEditDlgProc, reinterpret_cast<LPARAM>(&request));
  if (restored) *restored = answer == IDOK && request.restored;
  return answer;
}

void FeedWatermarkPreview(HWND dialog, const SheetContext* c, const WatermarkEntry& e) {
  FeedPaper(dialog, c);
  Send(dialog, WPVM_SETOFFSET, MAKELPARAM(e.XOffset, e.YOffset));
  Send(dialog, WPVM_SETSIZE, e.Size);
  FeedTextOf(dialog, c, e);
  Send(dialog, WPVM_SETCOLOR, static_cast<LPARAM>(e.Colour));
  Send(dialog, WPVM_SETPLACEMENT, e.Placement);
  Send(dialog, WPVM_SETFRAMESTYLE, e.FrameStyle);
  Send(dialog, WPVM_SETANGLE, e.Angle < 0 ? e.Angle + 360 : e.Angle);
  FeedFont(dialog, e);
}
