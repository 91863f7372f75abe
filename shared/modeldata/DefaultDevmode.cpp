// The default DEVMODE of a model, and the small record operations the merge
// and its callers share.
#include "DefaultDevmode.h"

#include <algorithm>
#include <cstring>

#include "DevmodeRules.h"
#include "DriverModule.h"
#include "ModelTable.h"
#include "PrinterDriverInfo.h"
#include "PrinterQueries.h"
#include "UserPaperTable.h"

using namespace devmoderules;

namespace {

// Cuts a longer name to capacity - 1 characters.
void CopyName(char16_t* out, std::size_t capacity, LPCWSTR name) {
  std::u16string_view text = platform::View(name);
  platform::CopyText(reinterpret_cast<LPWSTR>(out), capacity, text.substr(0, std::min(text.size(), capacity - 1)));
}

}  // namespace

// Fills the record in this order: zeroing, identity and version stamp, then each group copied from
// the model's DefaultSettings, then repairs of values that the defaults could leave out of range.
// Returns 0 with an all-zero record when the model has no record or no default paper.
int BuildDefaultDevmode(DriverDevmode* out, const PrinterInfo* info, LPCWSTR deviceName, LPCWSTR modelName) {
  // Every field not set below stays 0, and a failed build leaves a zeroed record.
  std::memset(out, 0, sizeof *out);
  ModelRecord* record = info ? FindModelRecord(info->ModelName) : nullptr;
  if (!record) return 0;
  // A model whose data name no paper (its list names none of the common
  // paper table) has no default either.
  const int defaultPaper = GetDefaultPaperId(info);
  if (defaultPaper == 0) return 0;
  const DefaultSettings& ds = record->Defaults;
  DEVMODEW& dm = out->Public;
  PrivateDevmode& p = out->Private;
  const uint32_t caps = info->Capabilities;
  const bool monochrome = (caps & kCapMonochrome) != 0;
  // A monochrome model never defaults to a colour mode. The rule is applied
  // here, before anything is derived from the colour mode, so that the
  // result does not depend on whether the shared record has had it yet.
  const int colorMode = monochrome ? 2 : ds.UDcolormode;
  const int defaultQuality = GetDefaultPrintQuality(info);

  // Identity.
  CopyName(p.ModelName, kModelNameChars, modelName);
  CopyName(dm.dmDeviceName, CCHDEVICENAME, deviceName);
  dm.dmSpecVersion = kDevmodeSpecVersion;
  dm.dmDriverVersion = kDevmodeDriverVersion;
  dm.dmSize = kDevmodePublicSize;
  dm.dmDriverExtra = kPrivateDevmodeSize;
  p.DataFileVersions = record->Versions;
  // The reserved words are cleared, so the stamp carries only the versions.
  p.DataFileVersions.Reserved[0] = p.DataFileVersions.Reserved[1] = 0;

  // Quality and paper.
  dm.dmPrintQuality = static_cast<short>(defaultQuality);
  dm.dmPaperSize = static_cast<short>(defaultPaper);

  // Cover and environment.
  p.UDCoverPrint = ds.UDCoverPrint;
  p.CoverSourceId = ds.CoverSourceId;
  p.UDCoverPrintThick = ds.UDCoverPrintThick;
  p.UDDriverSetting_Pinfof = ds.UDDriverSetting_Pinfof;
  p.CoverOption = ds.CoverOption;
  p.CoverOptionExtra = ds.CoverOptionExtra;
  p.UDMPFisManual = ds.UDMPFisManual;
  p.SavedSettingIndex = 0;
  p.EnvDocContents = 0;
  p.EnvWarningDisplay = ds.UDEnvWarningDlg;
  p.UDFreeHdd_General32 = ds.UDFreeHdd_General32;
  p.UDFreeMem_General32 = ds.UDFreeMem_General32;
  p.UDFreeGdi_General32 = ds.UDFreeGdi_General32;
  p.UDFreeHdd_DTP32 = ds.UDFreeHdd_DTP32;
  p.UDFreeMem_DTP32 = ds.UDFreeMem_DTP32;
  p.UDFreeGdi_DTP32 = ds.UDFreeGdi_DTP32;
  p.UDEnableEnv = ds.UDEnableEnv;
  p.UDTonerSave = ds.UDTonerSave;
  p.UDTrueBk_TonerSave = ds.UDTrueBk_TonerSave;

  // Orientation, source, copies, scale.
  dm.dmOrientation = ds.UDOrientation;
  dm.dmDefaultSource = static_cast<short>(GetDefaultSourceId(info));
  dm.dmCopies = ds.UDCopies;
  dm.dmScale = ds.UDdmScale;

  // Image.
  p.UDDizaling = static_cast<uint8_t>(ds.UDDizaling & 0xFF);
  // UDDizaling packs two bytes. Example: 0x0203 gives UDDizaling 3 and DitherLevel 2.
  p.DitherLevel = static_cast<int8_t>((ds.UDDizaling >> 8) & 0xFF);
  p.UDDarkness = ds.UDDarkness;
  p.UDContrast = ds.UDContrast;
  p.PageTurnFlags = 0;
  p.PageStartValue = 1;
  p.Reserved0x0D0 = 0;
  p.ColorOptionFlags = static_cast<uint16_t>(ds.UDfColor);
  // The record is colour only when bit 0 of UDfColor is set and the mode is not 2.
  dm.dmColor = (ds.UDfColor & 1) && colorMode != 2 ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
  p.ImageOption = 2;
  p.ScaleFieldOff = 0;
  p.UDExpand = ds.UDExpand;

  // Layout.
  const bool duplexModel = (caps & kCapDuplex) != 0;
  p.UDdwFinishingMode = ds.UDdwFinishingMode;
  // Booklet finishing (mode 1) survives only on a duplex model whose default includes the duplex
  // unit; otherwise it becomes 0.
  if (p.UDdwFinishingMode == 1 && !(duplexModel && ds.UDDuplex != 0)) p.UDdwFinishingMode = 0;
  dm.dmDuplex = duplexModel ? ds.UDdmDuplex : 0;
  p.UDBandArea_BookLet = duplexModel ? ds.UDBandArea_BookLet : 0;
  p.BindingOption = 0;
  p.UDBandArea_Nup = ds.UDBandArea_Nup;
  p.UDBandWidth_Nup = ds.UDBandWidth_Nup;
  p.UDBandWidth_BookLet = ds.UDBandWidth_BookLet;
  const bool booklet = p.UDdwFinishingMode == 1;
  // The binding area and width come from the booklet or the N-up defaults, according to the
  // finishing mode after that correction.
  p.BindingArea = static_cast<uint16_t>(booklet ? p.UDBandArea_BookLet : p.UDBandArea_Nup);
  p.BindingWidth = booklet ? p.UDBandWidth_BookLet : p.UDBandWidth_Nup;

  // N-up and booklet.
  p.PagesPerSheet = p.NupColumns = p.NupRows = 1;
  p.UDPreview = ds.UDPreview;
  static constexpr uint32_t kPortraitOrders[] = {1, 2, 4, 8};
  // The low word holds one bit for the portrait order, and bit 16 + n holds the landscape order.
  // Example: UDmultiPort 2 and UDmultiLand 1 give 4 | 0x20000 = 0x20004. Values outside 0..3 set
  // no bit.
  p.NupOrder = Within(ds.UDmultiPort, 0, 3) ? kPortraitOrders[ds.UDmultiPort] : 0;
  if (Within(ds.UDmultiLand, 0, 3)) p.NupOrder |= 1u << (16 + ds.UDmultiLand);
  p.UDdwPageBorder = ds.UDdwPageBorder;
  p.UDmultipage = ds.UDmultipage;
  p.UDdwSignature = ds.UDdwSignature;
  p.Reserved0x01C = 0;
  p.BookletFlags = (ds.UDRightToLeft ? kBookletRightToLeft : 0) | (ds.UD2UP ? kBookletTwoUp : 0);

  // Poster.
  p.PosterTiles = ds.UDEnlarge == 1 ? 4 : ds.UDEnlarge == 2 ? 9 : 2;
  p.UDCstmX = ds.UDCstmX;
  p.UDCstmY = ds.UDCstmY;
  p.PosterFlags = (ds.UDRegistMarks ? kPosterRegistrationMarks : 0) | (ds.UDOverlap ? kPosterOverlap : 0) |
                  (ds.UDDirectionPort ? kPosterPortraitDirection : 0) | (ds.UDDirectionAuto ? kPosterAutoDirection : 0);
  p.UDdwRegistColor = ds.UDdwRegistColor;
  p.UDOverlapWidth = ds.UDOverlapWidth;
  p.UDEnlarge = ds.UDEnlarge;

  // Output paper.
  p.OutputPaperId = defaultPaper;
  p.LayoutExtraFlag = 0;
  p.FitToPageFlags = ds.UDfitpage ? kFitToPage : 0;

  // Paper group.
  p.HbrMode = p.UDfHbrMode = ds.UDfHbrMode;
  p.ReservedOne = 1;
  p.LowResOption = 0;
  p.UDfUserDefPaper = ds.UDfUserDefPaper;
  p.UDfPaperKind = ds.UDfPaperKind;
  p.UDPrDensity = ds.UDPrDensity;
  p.JobOptionValue = 1;
  p.MediaTypeId = static_cast<uint8_t>(GetMediaTypeIdAt(info, info->MediatypeOrder));
  p.PaperOption = 0;
  p.Reserved0x242 = p.Reserved0x244 = p.Reserved0x246 = 0;
  p.AutoTraySwitch = ds.UDautotray ? 1 : 0;
  p.FeedOption = 1;
  p.SourceOption = static_cast<uint16_t>(ds.UDSouceOption);
  p.WatermarkFlags = ds.WatermarkFlags;
  p.WatermarkName[0] = 0;

  // Directions and feed.
  p.LandscapeDirection = ds.UDLandDirect == 0 ? 1 : 0;
  // The long-edge bit is set only on A3 printers.
  p.FeedFlags = static_cast<uint16_t>(((caps & kCapA3Printer) && ds.UDLongEdge ? kFeedLongEdge : 0) |
                                      (ds.UDsizechk ? kFeedSizeCheck : 0) | (ds.UDMPTsizechk ? kFeedMptSizeCheck : 0) |
                                      (ds.UDIntraySize ? kFeedInTraySizeCheck : 0));
  p.JobOptionFlag = 1;

  // Print mode.
  if (caps & kCapResidentFont) {
    p.UDPrintMode = ds.UDPrintMode;
    p.PrintModeCode = p.UDPrintMode == 1 ? 1 : 2;
  } else {
    p.UDPrintMode = p.PrintModeCode = 1;
  }

  // Colour flag, TrueType, font substitution. Records get the monochrome
  // rule when they are loaded, so the shared record is written here only
  // when it came without it; looked at and written under the lock.
  if (monochrome) {
    DriverLockGuard lock;
    if (record->Defaults.UDcolormode != 2) record->Defaults.UDcolormode = 2;
  }
  p.ColorFlag = colorMode != 2 ? 1 : 0;
  // A nonzero UDOUTorBIT downloads TrueType fonts; 0 downloads them as outlines.
  dm.dmTTOption = ds.UDOUTorBIT ? DMTT_DOWNLOAD : DMTT_DOWNLOAD_OUTLINE;
  p.FontSubstitutionOn = (caps & kCapFontSubstitution) ? 1 : 0;

  // Printer memory for the job.
  p.AvailableMemory = ComputeAvailableMemory(info, 0, GetResolutionDpi(info, dm.dmPrintQuality));

  // Colour group.
  p.StandardColorMode = 1;
  p.UDhalftone = ds.UDhalftone;
  p.UDColorDarkness = ds.UDColorDarkness;
  p.UDColorContrast = ds.UDColorContrast;
  p.UDcoloradjust = ds.UDcoloradjust;
  p.UDcoloradjustOpt = ds.UDcoloradjustOpt;
  p.ColorAdjustMode = p.ColorSettingSource = p.ColorSettingId = 0;
  // UDBlackFinish 2 maps to (mode 0, code 3), 1 maps to (1, 0), and any other value maps to (1,
  // 1).
  if (ds.UDBlackFinish == 2) {
    p.BlackFinishMode = 0;
    p.BlackFinishCode = 3;
  } else if (ds.UDBlackFinish == 1) {
    p.BlackFinishMode = 1;
    p.BlackFinishCode = 0;
  } else {
    p.BlackFinishMode = p.BlackFinishCode = 1;
  }
  p.ColorOption = 0;
  p.ColorPageFlag = 1;
  p.UDColorDensity = ds.UDColorDensity;
  p.UDVuzedIvori = ds.UDVuzedIvori;
  p.UDIgnoreDCS = ds.UDIgnoreDCS;
  p.UDbDotpen = ds.UDbDotpen;
  p.UDbIgnoreAPScale = ds.UDbIgnoreAPScale;
  p.Reserved0x2C4 = 0;
  p.UDwJobType = ds.UDwJobType;
  p.UDOutputBin = ds.UDOutputBin;
  p.FinishingFlags = 0;
  // Code 3 is set only for colour mode 0, which a monochrome model never reaches because its mode
  // is already 2.
  p.ColorModeCode = colorMode == 0 ? 3 : 0;
  p.UDColorProcessMode = ds.UDColorProcessMode;
  p.UDImageThinOut = ds.UDImageThinOut;

  // Black finish.
  if (caps & kCapMKK)
    p.BlackFinishFlags = ds.UDBlackFinish == 2 ? 4 : ds.UDBlackFinish == 1 ? 2 : 1;
  else
    p.BlackFinishFlags = 0;
  p.UDMonoStupDlg = ds.UDMonoStupDlg;
  p.PortraitTurned = ds.UDPortDirect ? 1 : 0;
  DeriveBlackFinishFields(&p);

  // Installed options and job flags.
  p.DeviceOption =
      static_cast<uint16_t>((ds.UDHdd ? kDeviceOptionHardDisk : 0) | (ds.UDJobSpool ? kDeviceOptionJobSpool : 0) |
                            (ds.UDFinisher ? kDeviceOptionFinisher : 0) | (ds.UDDuplex ? kDeviceOptionDuplexUnit : 0));
  // Every new record carries kSecureJobNewRecord.
  p.SecureJobFlags = kSecureJobNewRecord | (ds.UDdwJobTypeOption ? kSecureJobAskEveryJob : 0);
  p.UDBlankPaper_Skip = ds.UDBlankPaper_Skip;

  // Detail flags; black-finish bits added after the derivation above.
  p.DetailFlags = static_cast<uint16_t>((ds.UDfDriverExpand ? kDetailDriverExpand : 0) | (ds.UDTIFF ? kDetailTiff : 0) |
                                        (ds.UDAdjLine ? kDetailAdjustLine : 0) | (ds.UDSpoolEMF ? kDetailSpoolEmf : 0) |
                                        (ds.UDAP_Collate ? kDetailApplicationCollate : 0) |
                                        (ds.UDMaintenanceCycle ? kDetailMaintenanceCycle : 0));
  if (ds.UDRop_MultiColor) p.BlackFinishFlags |= kBlackFinishBanding;
  if (ds.UDAlMatte && (caps & kCapMKK)) p.BlackFinishFlags |= kBlackFinishMatte;
  if (ds.UDGraphicsBlackCMYK) p.BlackFinishFlags |= kBlackFinishBlackCmyk;
  p.AdvancedNumber = 2;
  p.UDfOverPrint = ds.UDfOverPrint;

  // Fields.
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR;
  // DM_COLLATE is always set. CollateFlag becomes 1 only when UDfCollate is 1.
  SetCollate(&dm, &p, &ds.UDfCollate);
  // DM_DUPLEX is set only when the default includes the duplex unit.
  if (p.DeviceOption & kDeviceOptionDuplexUnit) dm.dmFields |= DM_DUPLEX;

  // Orientation and quality.
  if (dm.dmOrientation != DMORIENT_PORTRAIT && dm.dmOrientation != DMORIENT_LANDSCAPE)
    dm.dmOrientation = DMORIENT_PORTRAIT;
  // A quality is kept when it is a negative preset from -4 to -1 or a resolution from 300 to 1200
  // dpi.
  if (!Within(dm.dmPrintQuality, -4, -1) && !Within(dm.dmPrintQuality, 300, 1200))
    dm.dmPrintQuality = static_cast<short>(defaultQuality);
  p.UDUiQuality = ds.UDUiQuality;

  // Paper and custom size (always outside the limits in a new record).
  if (FindPaperIndex(info, dm.dmPaperSize) < 0) dm.dmPaperSize = static_cast<short>(defaultPaper);
  const CustomSizeLimits limits = GetCustomSizeLimits(info);
  if (!limits.Contains(p.CustomPaperWidth, p.CustomPaperLength)) {
    POINT size{};
    // The default paper's size seeds both the custom and the output paper sizes.
    GetPaperSize(info, GetDefaultPaperIndex(info), &size);
    p.CustomPaperWidth = p.OutputPaperWidth = static_cast<int16_t>(size.x);
    p.CustomPaperLength = p.OutputPaperLength = static_cast<int16_t>(size.y);
  }

  // Public paper size.
  if (IsCustomPaper(dm.dmPaperSize)) {
    dm.dmPaperWidth = p.CustomPaperWidth;
    dm.dmPaperLength = p.CustomPaperLength;
    dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  } else if (IsUserPaperId(dm.dmPaperSize)) {
    int16_t size[2] = {};
    QueryUserPaperTable(info, kUpqSize, size, sizeof size, dm.dmPaperSize);
    dm.dmPaperWidth = size[0];
    dm.dmPaperLength = size[1];
    dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  } else {
    POINT size{};
    GetPaperSize(info, FindPaperIndex(info, dm.dmPaperSize), &size);
    dm.dmPaperWidth = static_cast<short>(size.x);
    dm.dmPaperLength = static_cast<short>(size.y);
  }

  // Source and copies.
  if (FindSourceIndex(info, dm.dmDefaultSource) < 0 && FindPaperTypeIndex(info, dm.dmDefaultSource) < 0)
    dm.dmDefaultSource = static_cast<short>(GetDefaultSourceId(info));
  if (!Within(dm.dmCopies, 1, 999)) dm.dmCopies = 1;

  // Image bytes.
  RepairImageBytes(&p);
  if (!Within(p.PageStartValue, 0, 5)) p.PageStartValue = 1;

  // Scale presets.
  if (!Within(p.UDExpand, -1, 6)) p.UDExpand = -1;
  // -1 keeps the default scale. A preset below kScalePresetOther takes its percentage. A scale
  // outside 25..400 falls back to the default with UDExpand 0.
  if (p.UDExpand == -1) {
    dm.dmScale = ds.UDdmScale;
  } else {
    if (p.UDExpand < kScalePresetOther) dm.dmScale = static_cast<short>(kScalePresets[p.UDExpand]);
    if (!Within(dm.dmScale, 25, 400)) {
      dm.dmScale = ds.UDdmScale;
      p.UDExpand = 0;
    }
    dm.dmFields |= DM_SCALE;
  }

  // Scale field.
  if (ds.UDbIgnoreAPScale && ds.UDScaleField == 0) p.ScaleFieldOff = 1;
  // From here, DM_SCALE follows UDScaleField alone, whatever the preset step set.
  if (ds.UDScaleField)
    dm.dmFields |= DM_SCALE;
  else
    dm.dmFields &= ~static_cast<DWORD>(DM_SCALE);

  // Remaining repairs.
  if (!Within(p.HbrMode, 0, 4)) p.HbrMode = p.UDfHbrMode = 1;
  // A density of 0 or outside -5..5 is taken from the defaults.
  if (p.UDPrDensity == 0 || !Within(p.UDPrDensity, -5, 5)) p.UDPrDensity = ds.UDPrDensity;
  p.Reserved0x0EF = 0;
  if (p.PaperOption != 0 && p.PaperOption != 1) p.PaperOption = 0;
  if (!Within(p.Reserved0x242, 0, 3)) p.Reserved0x242 = 0;
  if (!Within(p.UDTonerSave, 0, 2)) p.UDTonerSave = 0;
  if (p.UDTrueBk_TonerSave != 0 && p.UDTrueBk_TonerSave != 1) p.UDTrueBk_TonerSave = 0;
  if (!Within(p.Reserved0x244, 0, 17)) p.Reserved0x244 = 0;
  if (!Within(p.Reserved0x246, 0, 17)) p.Reserved0x246 = 0;
  if (!Within(p.ImageOption, 0, 2)) p.ImageOption = 2;
  // Clears every colour-option bit outside kColorOptionFlagsLegal.
  p.ColorOptionFlags &= kColorOptionFlagsLegal;
  p.Reserved0x0D0 = 0;
  p.ReservedOne = 1;
  RepairFeedOption(&p);
  p.Reserved0x0F8 = 0;
  p.UDDispType = ds.UDDispType;
  return 1;
}

int BuildPrinterDefaultDevmode(DriverDevmode* out, LPCWSTR deviceName, HANDLE printer) {
  LPBYTE block = GetPrinterDriverLevel(printer, 2);
  if (!block) return 0;
  const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(block);
  // result stays 0 when the driver has no name, and the record is then zeroed as a failed build
  // would leave it.
  int result = 0;
  if (driver->pName)
    result = BuildDefaultDevmode(out, GetPrinterInfo(driver->pName), deviceName, driver->pName);
  else
    std::memset(out, 0, sizeof *out);
  // The driver block is freed on both paths, after the name has been used.
  GlobalFree(block);
  return result;
}

std::size_t DeclaredDevmodeBytes(const DEVMODEW* dm) { return dm ? std::size_t{dm->dmSize} + dm->dmDriverExtra : 0; }

void ApplyIcmDefaults(DriverDevmode* target, const DEVMODEW*, const PrinterInfo* info) {
  const ModelRecord* record = info ? FindModelRecord(info->ModelName) : nullptr;
  if (!record) return;
  const PrivateDevmode& p = target->Private;
  const DefaultSettings& ds = record->Defaults;
  constexpr DWORD kIcmFields = DM_ICMMETHOD | DM_ICMINTENT;
  // The ICM fields are set only for colour on, ColorAdjustMode 1, UDcoloradjust 2, and a model
  // with a nonzero ICM method. Otherwise the flags are removed and both values are zeroed.
  if (p.ColorFlag == 1 && p.ColorAdjustMode == 1 && p.UDcoloradjust == 2 && ds.UDICMMethod != 0) {
    target->Public.dmFields |= kIcmFields;
    target->Public.dmICMMethod = static_cast<DWORD>(ds.UDICMMethod);
    target->Public.dmICMIntent = static_cast<DWORD>(ds.UDICMIntent);
  } else {
    target->Public.dmFields &= ~kIcmFields;
    target->Public.dmICMMethod = 0;
    target->Public.dmICMIntent = 0;
  }
}

void SetCollate(DEVMODEW* dm, PrivateDevmode* p, const int16_t* collate) {
  dm->dmFields |= DM_COLLATE;
  // A null collate keeps the current CollateFlag. dmCollate always mirrors the flag.
  if (collate) p->CollateFlag = *collate == 1 ? 1 : 0;
  dm->dmCollate = p->CollateFlag;
}

void CopyDriverDevmode(DriverDevmode* target, const DriverDevmode* source) {
  // All four sizes are capped at the driver's own part sizes, so neither part can run past the
  // DriverDevmode.
  std::size_t targetPublic = std::min<std::size_t>(target->Public.dmSize, kDevmodePublicSize);
  std::size_t targetPrivate = std::min<std::size_t>(target->Public.dmDriverExtra, kPrivateDevmodeSize);
  std::size_t sourcePublic = std::min<std::size_t>(source->Public.dmSize, kDevmodePublicSize);
  std::size_t sourcePrivate = std::min<std::size_t>(source->Public.dmDriverExtra, kPrivateDevmodeSize);
  // The private part is copied only from a source with the full public size and at least
  // kMinDriverExtra private bytes. Example: a source with dmSize 188 passes only its public part.
  bool withPrivate = source->Public.dmSize == kDevmodePublicSize && source->Public.dmDriverExtra >= kMinDriverExtra;
  // The copied public bytes include the header words, so the target takes the source's dmSize and
  // dmDriverExtra wherever the copy reaches them.
  std::memmove(&target->Public, &source->Public, std::min(targetPublic, sourcePublic));
  if (withPrivate) std::memmove(&target->Private, &source->Private, std::min(targetPrivate, sourcePrivate));
}
