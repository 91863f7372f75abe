#include "RestoreDefaults.h"

#include "FontSubstitutions.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "DefaultDevmode.h"
#include "DevmodeRules.h"
#include "ModelDataReaders.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "SheetServices.h"
#include "UserPaperTable.h"
#include "platform/CommCtrl.h"
#include "platform/WinProfile.h"

namespace {

WatermarkEntrySelector g_watermarkSelector = nullptr;


bool PaperGroupApplies(const DefaultSettings* d, int source) {
  return source == kRestoreModel || d->UDDriverSetting_Pinfof != 0;
}

// The paper id at PaperOrder: an index below 277, a user paper id otherwise.
int PaperIdOfOrder(const PrinterInfo* info, int order) {
  if (order >= 277) return order;
  const int id = GetPaperIdAt(info, order);
  return id != 0 ? id : GetDefaultPaperId(info);
}

int SourceIdOfOrders(const PrinterInfo* info) {
  if (info->SourceOrder == -1) return GetPaperTypeIdAt(info, 256 + info->PaperTypeOrder);
  return GetSourceIdAt(info, info->SourceOrder);
}

void SetPaperSizeFields(DEVMODEW* dm) {
  if (dm->dmPaperSize == 256) dm->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  else dm->dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);
}

}  // namespace

void MarkPageChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

int ParseDigits16(LPCWSTR text, int16_t* value) {
  uint16_t v = 0;
  int used = 0;
  if (text)
    for (; text[used] >= u'0' && text[used] <= u'9'; ++used) v = static_cast<uint16_t>(v * 10 + (text[used] - u'0'));
  if (value) *value = static_cast<int16_t>(v);
  return used;
}

void SetWatermarkEntrySelector(WatermarkEntrySelector selector) { g_watermarkSelector = selector; }

RestorePair RestoreSourcePair(const SheetContext* c, int source) {
  const char16_t* model = c->CurrentPrivate->ModelName;
  if (source == kRestorePreset) {
    const ModelRecord* record = FindModelRecord(model);
    if (!record) return {nullptr, nullptr};
    return {&record->PresetInfo, &record->PresetDefaults};
  }
  const DefaultSettings* d = FindDefaultSettings(model);
  return {d ? &c->PrinterInfoCopy : nullptr, d};
}

void NupGridFor(int multipage, bool landscapeShaped, int32_t* pages, int32_t* columns, int32_t* rows) {
  static const int kGrid[][3] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3}, {8, 2, 4}, {9, 3, 3}, {16, 4, 4}};
  const int* g = kGrid[multipage >= 1 && multipage <= 6 ? multipage : 0];
  *pages = g[0];
  *columns = landscapeShaped ? g[2] : g[1];
  *rows = landscapeShaped ? g[1] : g[2];
}

int PosterTilesFor(int enlarge) { return enlarge == 1 ? 4 : enlarge == 2 ? 9 : enlarge == 3 ? -1 : 2; }

int RestoredOutputPaper(const RestorePair& pair, int source) {
  return source == kRestoreModel ? GetDefaultPaperId(pair.info) : pair.defaults->DefaultPaperId;
}

int16_t ImageThinOutFor(int thinOut) { return static_cast<int16_t>(thinOut >= 33 && thinOut <= 100 ? thinOut : 100); }

int16_t ScalePresetCodeFor(const DefaultSettings& d) {
  if (!d.UDScaleField) return d.UDExpand;
  const auto& presets = devmoderules::kScalePresets;
  return static_cast<int16_t>(std::find(std::begin(presets), std::end(presets), d.UDdmScale) - std::begin(presets));
}

BlackFinishWords BlackFinishFor(int blackFinish) {
  return {static_cast<uint16_t>(blackFinish == 2 ? 4 : blackFinish == 1 ? 2 : 1),
          static_cast<int16_t>(blackFinish != 2), static_cast<int16_t>(blackFinish == 2 ? 3 : blackFinish == 1 ? 0 : 1)};
}

int RestorePaperDefaults(SheetContext* c, int source) {
  const RestorePair pair = RestoreSourcePair(c, source);
  if (!pair.defaults) return 0;
  const PrinterInfo* info = pair.info;
  const DefaultSettings& d = *pair.defaults;
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;

  // The user papers as the settings INI holds them now (under the driver lock),
  // an empty list or a missing section included: keeping the old table there
  // would offer again papers another sheet deleted, under ids a new paper may
  // have taken since (a document would then print at that paper's size).
  ReloadUserPaperTable();

  if (PaperGroupApplies(&d, source)) {
    const int paper = PaperIdOfOrder(info, info->PaperOrder);
    dm.dmPaperSize = static_cast<short>(paper);
    if (paper == 256 || paper == 263 || paper == 264) {
      dm.dmPaperWidth = p.CustomPaperWidth = d.DefaultPaperWidth;
      dm.dmPaperLength = p.CustomPaperLength = d.DefaultPaperLength;
    } else if (paper >= 277) {
      UserPaperEntry row{};
      if (QueryUserPaperTable(&c->PrinterInfoCopy, kUpqRow, &row, sizeof row, paper) != -1) {
        dm.dmPaperWidth = row.width;
        dm.dmPaperLength = row.length;
      }
      p.CustomPaperWidth = d.DefaultPaperWidth;
      p.CustomPaperLength = d.DefaultPaperLength;
    } else {
      POINT size{};
      GetPaperSize(&c->PrinterInfoCopy, FindModelPaperIndex(&c->PrinterInfoCopy, paper), &size);
      dm.dmPaperWidth = static_cast<short>(size.x);
      dm.dmPaperLength = static_cast<short>(size.y);
      p.CustomPaperWidth = static_cast<int16_t>(source == kRestoreModel ? size.x : d.DefaultPaperWidth);
      p.CustomPaperLength = static_cast<int16_t>(source == kRestoreModel ? size.y : d.DefaultPaperLength);
    }
    p.UDDispType = d.UDDispType;
    dm.dmDefaultSource = static_cast<short>(SourceIdOfOrders(info));
    p.MediaTypeId = static_cast<uint8_t>(GetMediaTypeIdAt(info, info->MediatypeOrder));
  }
  p.UDfUserDefPaper = d.UDfUserDefPaper;
  p.UDfPaperKind = d.UDfPaperKind;
  p.UDDriverSetting_Pinfof = d.UDDriverSetting_Pinfof;
  p.PaperOption = 0;
  p.Reserved0x2C4 = 0;
  SetPaperSizeFields(&dm);

  const bool duplexUnit = (p.DeviceOption & kDeviceOptionDuplexUnit) != 0;
  p.UDdwFinishingMode = d.UDdwFinishingMode == 1 && !duplexUnit ? 0 : d.UDdwFinishingMode;
  // By the paper's own size, as the merge and the sheets take it: the
  // custom size restored beside a user paper is not that paper's size.
  NupGridFor(d.UDmultipage, devmoderules::IsLandscapeShapedPaper(dm), &p.PagesPerSheet, &p.NupColumns, &p.NupRows);
  const int port = d.UDmultiPort >= 0 && d.UDmultiPort <= 3 ? d.UDmultiPort : 0;
  const int land = d.UDmultiLand >= 0 && d.UDmultiLand <= 3 ? d.UDmultiLand : 0;
  p.NupOrder = (1u << port) | (0x10000u << land);
  p.UDdwPageBorder = d.UDdwPageBorder;
  p.UDmultipage = d.UDmultipage;
  p.Reserved0x01C = 0;
  p.UDdwSignature = d.UDdwSignature;
  p.BookletFlags = (d.UDRightToLeft ? kBookletRightToLeft : 0) | (d.UD2UP ? kBookletTwoUp : 0);
  std::memset(p.Reserved0x028, 0, sizeof p.Reserved0x028);

  p.PosterTiles = PosterTilesFor(d.UDEnlarge);
  p.UDCstmX = d.UDCstmX;
  p.UDCstmY = d.UDCstmY;
  p.PosterFlags = (d.UDRegistMarks ? kPosterRegistrationMarks : 0) | (d.UDOverlap ? kPosterOverlap : 0) |
                  (d.UDDirectionPort ? kPosterPortraitDirection : 0) | (d.UDDirectionAuto ? kPosterAutoDirection : 0);
  p.UDdwRegistColor = d.UDdwRegistColor;
  p.UDOverlapWidth = d.UDOverlapWidth;
  p.UDEnlarge = d.UDEnlarge;
  p.Reserved0x060 = 0;

  if (c->PrinterInfoCopy.Capabilities & kCapDuplex) p.NupOrderCode = 0, p.PageBorderCopy = 1;
  dm.dmDuplex = duplexUnit ? d.UDdmDuplex : 1;

  p.BindingOption = 0;
  p.UDBandArea_Nup = d.UDBandArea_Nup;
  p.UDBandArea_BookLet = d.UDBandArea_BookLet;
  p.UDBandWidth_Nup = d.UDBandWidth_Nup;
  p.UDBandWidth_BookLet = d.UDBandWidth_BookLet;
  const bool booklet = p.UDdwFinishingMode == 1;
  p.BindingArea = static_cast<uint16_t>(booklet ? d.UDBandArea_BookLet : d.UDBandArea_Nup);
  p.BindingWidth = booklet ? d.UDBandWidth_BookLet : d.UDBandWidth_Nup;

  if (p.UDMonoStupDlg) {
    if (d.UDcolormode == 2 || (c->PrinterInfoCopy.Capabilities & kCapMonochrome)) {
      p.ColorFlag = 0, dm.dmColor = DMCOLOR_MONOCHROME, p.ColorModeCode = 0;
    } else if (p.ColorFlag == 0) {
      p.ColorFlag = 1, dm.dmColor = DMCOLOR_COLOR, p.ColorModeCode = d.UDcolormode == 1 ? 0 : 3;
    }
  }
  p.UDPreview = d.UDPreview;
  return 1;
}

int RestorePaperFeedDefaults(SheetContext* c, int source) {
  const RestorePair pair = RestoreSourcePair(c, source);
  if (!pair.defaults) return 0;
  const DefaultSettings& d = *pair.defaults;
  if (!PaperGroupApplies(&d, source)) return 1;
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  const PrinterInfo* info = &c->PrinterInfoCopy;
  p.OutputPaperId = RestoredOutputPaper(pair, source);
  p.FitToPageFlags = d.UDfitpage != 0 ? kFitToPage : 0;
  p.UDCoverPrint = d.UDCoverPrint;
  p.CoverSourceId = d.CoverSourceId;
  p.UDCoverPrintThick = d.UDCoverPrintThick;
  POINT size{};
  if (GetPaperSize(info, FindModelPaperIndex(info, p.OutputPaperId), &size)) {
    p.OutputPaperWidth = static_cast<int16_t>(size.x);
    p.OutputPaperLength = static_cast<int16_t>(size.y);
  }
  uint16_t feed = 0;
  if ((info->Capabilities & kCapA3Printer) && d.UDLongEdge) feed |= 0x2;
  if (d.UDsizechk) feed |= 0x1;
  if (d.UDMPTsizechk) feed |= 0x8;
  if (d.UDIntraySize) feed |= 0x4;
  p.FeedFlags = static_cast<uint16_t>((p.FeedFlags & ~0xFu) | feed);
  SetPaperSizeFields(&dm);
  p.AutoTraySwitch = d.UDautotray != 0;
  p.UDMPFisManual = d.UDMPFisManual;
  p.CoverOption = d.CoverOption;
  p.CoverOptionExtra = d.CoverOptionExtra;
  return 1;
}

int RestoreJobOptionDefaults(SheetContext* c, int source) {
  const RestorePair pair = RestoreSourcePair(c, source);
  if (!pair.defaults) return 0;
  const DefaultSettings& d = *pair.defaults;
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  const PrinterInfo* info = &c->PrinterInfoCopy;
  dm.dmPrintQuality = d.UDPrintQuality;
  p.UDUiQuality = d.UDUiQuality;
  p.ImageOption = 2;
  p.UDTonerSave = d.UDTonerSave;
  p.UDVuzedIvori = d.UDVuzedIvori;
  p.UDTrueBk_TonerSave = d.UDTrueBk_TonerSave;
  p.UDwJobType = d.UDwJobType;
  dm.dmCopies = d.UDCopies;
  SetCollate(&dm, &p, &d.UDfCollate);
  if (PaperGroupApplies(&d, source)) {
    dm.dmOrientation = d.UDOrientation;
    p.LandscapeDirection = !d.UDLandDirect;
    p.PortraitTurned = d.UDPortDirect != 0;
    p.FinishingFlags = d.FinishingValue;
    p.UDOutputBin = d.UDOutputBin;
  }
  p.JobOptionFlag = 1;
  p.UDExpand = ScalePresetCodeFor(d);
  dm.dmScale = d.UDdmScale;
  p.UDbIgnoreAPScale = d.UDbIgnoreAPScale;
  if (d.UDScaleField) dm.dmFields |= DM_SCALE;
  else dm.dmFields &= ~static_cast<DWORD>(DM_SCALE);
  if (p.UDbIgnoreAPScale) p.ScaleFieldOff = d.UDScaleField ? 0 : 1;
  p.UDBlankPaper_Skip = d.UDBlankPaper_Skip;
  if (info->Capabilities & kCapResidentFont) {
    p.UDPrintMode = d.UDPrintMode;
    p.PrintModeCode = p.UDPrintMode == 1;
  } else {
    p.UDPrintMode = 1, p.PrintModeCode = 1;
  }
  const int memory = p.AvailableMemory;
  const int memoryClass = memory > 20480 && memory <= 36864   ? 3
                          : memory > 12288 && memory <= 20480 ? 2
                          : memory > 4096 && memory <= 12288  ? 1
                                                              : 0;
  p.AvailableMemory = ComputeAvailableMemory(info, memoryClass, GetResolutionDpi(info, dm.dmPrintQuality));
  p.JobOptionValue = 0;
  p.HbrMode = p.UDfHbrMode;
  return 1;
}

int RestoreColorDefaults(SheetContext* c, int source) {
  const RestorePair pair = RestoreSourcePair(c, source);
  if (!pair.defaults) return 0;
  const DefaultSettings& d = *pair.defaults;
  DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  const uint32_t caps = c->PrinterInfoCopy.Capabilities;
  const bool mono = d.UDcolormode == 2 || (caps & kCapMonochrome);
  // The model default keeps the dither level in its high byte.
  p.UDDizaling = static_cast<uint8_t>(d.UDDizaling & 0xFF);
  p.DitherLevel = static_cast<int8_t>((d.UDDizaling >> 8) & 0xFF);
  p.UDDarkness = d.UDDarkness;
  p.UDContrast = d.UDContrast;
  p.UDColorDarkness = d.UDColorDarkness;
  p.UDColorContrast = d.UDColorContrast;
  p.PageTurnFlags = 0;
  if (p.PrintModeCode == 0) p.UDPrintMode = 0;
  p.ColorOptionFlags = static_cast<uint16_t>((p.ColorOptionFlags & ~0x2u) | (d.UDfColor & 0x2));
  p.UDhalftone = d.UDhalftone;
  const BlackFinishWords black = BlackFinishFor(d.UDBlackFinish);
  p.BlackFinishCode = black.code;
  if (d.UDcolormode == 1) p.StandardColorMode = 0, p.ColorAdjustMode = 1;
  else p.StandardColorMode = 1, p.ColorAdjustMode = 0;
  p.UDcoloradjust = d.UDcoloradjust;
  p.UDcoloradjustOpt = d.UDcoloradjustOpt;
  p.ColorSettingSource = 0, p.ColorSettingId = 0;
  p.ColorModeCode = d.UDcolormode == 1 || mono ? 0 : 3;
  p.ColorPageFlag = 1;
  p.UDfOverPrint = d.UDfOverPrint;
  p.UDColorDensity = d.UDColorDensity;
  p.BlackFinishFlags = static_cast<uint16_t>(p.BlackFinishFlags & ~0xFu);
  if (caps & kCapMKK) p.BlackFinishFlags |= black.flags;
  else p.BlackFinishMode = black.mode;
  if (mono) p.ColorFlag = 0, dm.dmColor = DMCOLOR_MONOCHROME;
  else p.ColorFlag = 1, dm.dmColor = DMCOLOR_COLOR;
  DeriveBlackFinishFields(&p);
  p.FeedOption = 1;
  p.ColorOption = 0;
  p.UDColorProcessMode = d.UDColorProcessMode;
  return 1;
}

int RestoreAdvancedDefaults(SheetContext* c, int source) {
  const RestorePair pair = RestoreSourcePair(c, source);
  if (!pair.defaults) return 0;
  const DefaultSettings& d = *pair.defaults;
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  PrivateDevmode& p = *c->CurrentPrivate;
  const PrinterInfo* info = &c->PrinterInfoCopy;
  p.UDImageThinOut = ImageThinOutFor(d.UDImageThinOut);
  p.DetailFlags = 0;
  p.BlackFinishFlags = static_cast<uint16_t>(p.BlackFinishFlags & 0xFu);
  p.UDfOverPrint = 0;
  p.UDfHbrMode = d.UDfHbrMode;
  p.HbrMode = static_cast<int16_t>(p.UDPrintMode == 1 && GetResolutionDpi(info, dm.dmPrintQuality) == 1200
                                       ? p.UDfHbrMode * 2
                                       : p.UDfHbrMode);
  if (d.UDfDriverExpand) p.DetailFlags |= kDetailDriverExpand;
  if (d.UDAdjLine) p.DetailFlags |= kDetailAdjustLine;
  if (d.UDSpoolEMF) p.DetailFlags |= kDetailSpoolEmf;
  if (d.UDAP_Collate) p.DetailFlags |= kDetailApplicationCollate;
  if (d.UDMaintenanceCycle) p.DetailFlags |= kDetailMaintenanceCycle;
  if (d.UDTIFF) p.DetailFlags |= kDetailTiff;
  if (d.UDRop_MultiColor) p.BlackFinishFlags |= 0x100;
  if (d.UDAlMatte && (info->Capabilities & kCapMKK)) p.BlackFinishFlags |= 0x20;
  if (d.UDGraphicsBlackCMYK) p.BlackFinishFlags |= 0x200;
  if (d.UDfOverPrint) p.UDfOverPrint = 1;
  p.ColorOptionFlags = static_cast<uint16_t>((p.ColorOptionFlags & ~0x1u) | (d.UDfColor & 0x1));
  p.UDPrDensity = d.UDPrDensity;
  DeriveBlackFinishFields(&p);
  return 1;
}

int RestoreWatermarkDefaults(SheetContext* c, int source) {
  const RestorePair pair = RestoreSourcePair(c, source);
  if (!pair.defaults) return 0;
  const DefaultSettings& d = *pair.defaults;
  PrivateDevmode& p = *c->CurrentPrivate;
  std::memset(p.WatermarkName, 0, sizeof p.WatermarkName);
  p.WatermarkFlags = static_cast<uint16_t>(p.WatermarkFlags & ~0x3u);
  p.WatermarkFlags = d.WatermarkFlags;
  // The source's name area may come from a file: copied bounded, terminated.
  CopyWideBounded(p.WatermarkName, d.WatermarkName, sizeof p.WatermarkName / sizeof p.WatermarkName[0]);
  const bool chosen = (p.WatermarkFlags & kWatermarkPrint) && p.WatermarkName[0] != 0;
  // Asking for the model's defaults is asking for the shipped watermarks
  // back (the import brings each only once). A preset is no such request:
  // applying one resets no watermark the user edited, and brings in those
  // not yet imported only for the watermark it chooses, which may be one
  // of them; a preset that chooses none needs nothing of the shipped file
  // (the model data's load imports them anyway). Either is stored when the
  // user confirms it: a Cancel would otherwise leave the settings INI changed.
  const bool asked = (source == kRestoreModel || chosen) &&
                     RequestShippedWatermarks(c, source == kRestoreModel ? kShippedWatermarksRestore
                                                                          : kShippedWatermarksImport);
  if (chosen) {
    if (LoadWatermarkList(c) == 0 && g_watermarkSelector) g_watermarkSelector(c, p.WatermarkName);
  } else if (asked) {
    // The list is loaded again also when the step asked for changed,
    // whatever page or dialog asked: it shows the section as the step will
    // leave it before any confirmation stores it, never a list the store
    // then differs from. What the list holds unstored stays: a restore that
    // chooses no watermark would otherwise drop a watermark just added in
    // the open list dialog, whose OK then stores without it.
    ReloadWatermarkListKeepingChanges(c);
  }
  return 1;
}

int RestoreFontSubstitutionDefaults(SheetContext* c, int source) {
  const RestorePair pair = RestoreSourcePair(c, source);
  if (!pair.defaults) return 0;
  const DefaultSettings& d = *pair.defaults;
  c->CurrentDevmode->Public.dmTTOption = static_cast<short>(d.UDOUTorBIT ? 2 : 4);
  // A saved set keeps its switch in its own printer record.
  c->CurrentPrivate->FontSubstitutionOn = (pair.info->Capabilities & kCapFontSubstitution) != 0;
  HandleList* list = &c->FontSubstitutionListHeader;
  if (c->FontSubstitutionList != list) {
    HandleListFreeAll(list);
    HandleListInit(list, sizeof(FontSubstitutionRow));
    c->FontSubstitutionList = list;
  }
  // The rows the user had go at the next save; the model's defaults take
  // their place.
  if (HandleListBeginWalk(list)) {
    while (auto* r = static_cast<FontSubstitutionRow*>(HandleListNext(list))) r->Removed = 1;
  }
  const ResidentFontTable* fonts = c->ResidentFonts;
  if (!fonts) return 1;
  for (uint32_t i = 0; i < fonts->RowCount; ++i) {
    const ResidentFontEntry& row = fonts->Rows[i];
    if (!(row.Flags & kResidentFontSubstitutable) || !row.Name || row.Name[0] == 0) continue;
    SetFontSubstitution(c, row.Name, static_cast<int32_t>(i));
  }
  return 1;
}

int RestoreAllDefaults(SheetContext* c) {
  const DefaultSettings* d = FindDefaultSettings(c->CurrentPrivate->ModelName);
  if (!d) return 0;
  RestorePaperDefaults(c, kRestoreModel);
  RestorePaperFeedDefaults(c, kRestoreModel);
  RestoreJobOptionDefaults(c, kRestoreModel);
  RestoreColorDefaults(c, kRestoreModel);
  RestoreAdvancedDefaults(c, kRestoreModel);
  RestoreWatermarkDefaults(c, kRestoreModel);
  if (c->PrinterInfoCopy.Capabilities & kCapResidentFont) RestoreFontSubstitutionDefaults(c, kRestoreModel);
  c->CurrentPrivate->SavedSettingMark = static_cast<int16_t>(d->TrailingValue);
  return 1;
}
