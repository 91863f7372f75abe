// The driver's DEVMODE: the platform's 220-byte DEVMODEW followed by the
// driver's own 1,644-byte private part. The record crosses processes, modules
// and stored files, so every member sits at a fixed byte offset, reserved
// bytes included, and each offset is proven below. Every member is naturally
// aligned at its offset, so the layout needs no packing pragma.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/DevMode.h"

static_assert(std::endian::native == std::endian::little,
              "the record is stored little-endian and read in place");

inline constexpr std::size_t kDevmodePublicSize = DEVMODEW_SIZE_401;  // 220
inline constexpr std::size_t kPrivateDevmodeSize = 1644;
inline constexpr std::size_t kDriverDevmodeSize = kDevmodePublicSize + kPrivateDevmodeSize;  // 1,864
// A private part written by an older build is accepted from this size on: it
// reaches exactly to the end of ModelName, which the identity rule needs.
inline constexpr std::size_t kMinDriverExtra = 664;
inline constexpr WORD kDevmodeSpecVersion = DM_SPECVERSION;  // 0x401
inline constexpr WORD kDevmodeDriverVersion = 0x500;
inline constexpr std::size_t kModelNameChars = 32;

// The model-data stamp: [VERSION] Ver of each data file the record was built
// from. A record whose stamp differs was made from other model data and is
// rebuilt rather than merged.
struct DataFileVersions {
  uint16_t InitDataFile2Ver;  // common paper list
  uint16_t InitDataFile3Ver;  // common user-paper and watermark list
  uint16_t DefaultFileVer;    // the model's default file
  uint16_t CustomFileVer;     // the model's custom file
  uint16_t Reserved[2];       // always 0
};
static_assert(sizeof(DataFileVersions) == 12);
static_assert(offsetof(DataFileVersions, InitDataFile2Ver) == 0);
static_assert(offsetof(DataFileVersions, InitDataFile3Ver) == 2);
static_assert(offsetof(DataFileVersions, DefaultFileVer) == 4);
static_assert(offsetof(DataFileVersions, CustomFileVer) == 6);
static_assert(offsetof(DataFileVersions, Reserved) == 8);

// Names beginning with UD take the model default of the same key when a record
// is built. Comments give the legal values that validation enforces.
struct PrivateDevmode {
  // Layout group (0x000..0x0B3).
  int32_t UDdwFinishingMode;  // 0 normal, 1 booklet, 2 poster
  int32_t PagesPerSheet;      // 1, 2, 4, 6, 8, 9, 16
  int32_t NupColumns;
  int32_t NupRows;
  uint32_t NupOrder;  // kNupOrder*
  int32_t UDdwPageBorder;  // 0..5
  int32_t UDmultipage;     // 0..6
  int32_t Reserved0x01C;
  int32_t UDdwSignature;  // -1, 1..4
  uint32_t BookletFlags;  // kBooklet*
  uint8_t Reserved0x028[8];
  int32_t OutputPaperId;
  uint32_t FitToPageFlags;  // kFitToPage*
  int16_t OutputPaperWidth;   // 0.1 mm
  int16_t OutputPaperLength;  // 0.1 mm
  uint8_t Reserved0x03C[4];
  int32_t UDPreview;
  int32_t PosterTiles;  // 2, 4, 9, -1 custom grid
  int32_t UDCstmX;      // 0..4
  int32_t UDCstmY;      // 0..4
  uint32_t PosterFlags;      // kPoster*
  uint32_t UDdwRegistColor;  // COLORREF
  int32_t UDOverlapWidth;    // 0..200
  int32_t UDEnlarge;         // 0..3
  int32_t Reserved0x060;
  uint8_t Reserved0x064[80];

  // Image and paper group (0x0B4..0x0FB).
  int32_t LayoutExtraFlag;  // nonzero: the graphics DLL treats the job like a layout job
  uint16_t DevicePatternFlags;  // kDevicePattern*; 0 in every stored record
  uint8_t Reserved0x0BA[14];
  uint8_t UDDizaling;  // 0..3, low byte of the model default
  int8_t DitherLevel;  // -3..5, high byte of the model default
  int16_t UDDarkness;  // 0..255, 128 neutral
  uint16_t PageTurnFlags;  // kPageTurn*
  int16_t PageStartValue;  // 0..4
  int16_t Reserved0x0D0;
  uint16_t ColorOptionFlags;  // kColorOptionFlagsLegal
  int16_t UDContrast;         // 0..255, 128 neutral
  int16_t ImageOption;        // 0..2
  int16_t CustomPaperWidth;   // 0.1 mm
  int16_t CustomPaperLength;  // 0.1 mm
  int16_t UDExpand;           // -1..6
  int16_t NupOrderCode;       // 0..6
  int16_t PageBorderCopy;
  int16_t HbrMode;      // 0..4
  int16_t ReservedOne;  // always 1 in a built record
  int16_t UDfUserDefPaper;
  int16_t LowResOption;    // 0, 1
  int16_t JobOptionValue;  // 0..2
  int16_t UDPrDensity;     // -5..-1, 1..5
  uint8_t MediaTypeId;
  uint8_t Reserved0x0EF;
  int16_t PaperOption;  // 0, 1
  uint16_t FeedOption;  // low byte 0..3, high byte 0, 1
  int16_t UDfPaperKind;
  int16_t UDfHbrMode;
  int16_t Reserved0x0F8;
  int16_t UDTonerSave;  // 0..2

  // Watermark group (0x0FC..0x247).
  uint16_t WatermarkFlags;  // kWatermark*
  char16_t WatermarkName[20];
  char16_t WatermarkText[64];
  char16_t WatermarkFaceName[32];
  int16_t Reserved0x1E6;
  uint8_t Reserved0x1E8[62];
  int16_t WatermarkSize;   // points, 2..600
  int16_t WatermarkAngle;  // degrees, -179..180
  uint8_t Reserved0x22A[2];
  uint32_t WatermarkColor;  // COLORREF, at most 0xFFFFFF
  int16_t WatermarkXOffset;  // -1000..1000
  int16_t WatermarkYOffset;  // -1000..1000
  int16_t WatermarkItalic;
  uint8_t Reserved0x236[2];
  int32_t WatermarkWeight;  // 400 normal
  int16_t WatermarkStyle;
  int16_t WatermarkPlacement;
  int16_t WatermarkAnchor;
  int16_t Reserved0x242;  // 0..3
  int16_t Reserved0x244;  // 0..17
  int16_t Reserved0x246;  // 0..17

  // Option and identity group (0x248..0x2D3).
  int16_t AutoTraySwitch;
  int16_t UDbDotpen;  // 1 enables the alternate-drawing escapes
  int16_t LandscapeDirection;  // 0, 1
  int16_t JobOptionFlag;
  int16_t ScaleFieldOff;       // 0, 1
  int16_t UDPrintMode;         // 0, 1
  int16_t FontSubstitutionOn;  // 0, 1
  int16_t PrintModeCode;
  char16_t ModelName[kModelNameChars];  // identifies the driver's own record
  int32_t AvailableMemory;
  int16_t BindingOption;
  uint16_t BindingArea;  // UDBandArea_BookLet or UDBandArea_Nup of the current layout
  int16_t UDBandArea_Nup;
  int16_t UDBandArea_BookLet;
  int16_t BindingWidth;         // 0..300
  int16_t UDBandWidth_Nup;      // 0..300
  int16_t UDBandWidth_BookLet;  // 0..300
  int16_t ColorFlag;            // 1 colour job, 0 monochrome
  int16_t BlackFinishMode;      // 0..2
  int16_t ColorOption;          // 0, 1
  int16_t StandardColorMode;    // 0, 1
  int16_t UDhalftone;           // 0..2
  int16_t ColorAdjustMode;      // 0, 1
  int16_t UDcoloradjust;        // 0..3
  int16_t UDcoloradjustOpt;     // 0..4
  int16_t ColorSettingSource;   // 0 [Color], 1 [Gamma]
  int16_t ColorSettingId;       // 0..100
  int16_t UDColorDarkness;      // -100..100
  int16_t UDColorContrast;      // -100..100
  int16_t UDbIgnoreAPScale;     // 0, 1
  int16_t Reserved0x2C4;        // 0, 1
  int16_t UDwJobType;           // 0 normal, 1 proof, 2 secure
  int16_t UDOutputBin;          // 0, 1, 0x11, 0x12
  uint16_t DeviceOption;        // kDeviceOption*
  int16_t UDUiQuality;          // -4..-1
  uint16_t SourceOption;        // kSourceOption*
  int16_t ColorModeCode;        // 0..3
  uint8_t Reserved0x2D2[2];

  // Job group (0x2D4..0x357).
  int32_t JobPin;
  char16_t JobName[20];
  char16_t PromptJobName[20];
  uint32_t SecureJobFlags;  // kSecureJob*
  int16_t BandingFlag;      // 0, 1
  int16_t BlackFinishCode;  // 0, 1, 3
  uint32_t OverlayIds[4];   // the job's overlays
  int16_t SavedSettingMark;  // holds the job's overlay switch, 0..2
  int16_t ColorPageFlag;     // 0, 1
  int16_t CollateFlag;       // mirrors dmCollate
  int16_t UDColorProcessMode;  // 0..3
  int16_t UDImageThinOut;      // 33..100
  int16_t PortraitTurned;      // 0, 1
  uint16_t DetailFlags;        // kDetail*
  uint16_t BlackFinishFlags;   // kBlackFinish*
  int16_t AdvancedNumber;      // 0..999
  int16_t UDfOverPrint;        // 0..3
  uint32_t FinishingFlags;     // kFinishingFlagsLegal

  // Stamp, cover, environment and command group (0x358..0x66B).
  ::DataFileVersions DataFileVersions;
  int16_t UDCoverPrint;
  int16_t CoverSourceId;
  int16_t UDCoverPrintThick;
  int16_t CoverOption;
  int16_t CoverOptionExtra;
  int16_t UDMPFisManual;
  int16_t EnvDocContents;
  int16_t EnvWarningDisplay;
  int16_t UDFreeHdd_General32;
  int16_t UDFreeMem_General32;
  int16_t UDFreeGdi_General32;
  int16_t UDFreeHdd_DTP32;
  int16_t UDFreeMem_DTP32;
  int16_t UDFreeGdi_DTP32;
  int16_t SavedSettingIndex;  // 0 none
  // Zero-terminated, at most 31 characters: the last unit carries the
  // saved-setting count (see SavedSettingCount).
  char16_t SavedSettingName[33];
  int16_t UDDriverSetting_Pinfof;
  int16_t UDEnableEnv;
  uint8_t PrimaryColorCommands[256];  // transform kind 0
  int16_t PrimaryColorCommandsLength;
  uint8_t SecondaryColorCommands[256];  // every other transform kind
  int16_t SecondaryColorCommandsLength;
  uint16_t FeedFlags;  // kFeed*
  uint8_t Reserved0x5CE[8];
  int16_t UDColorDensity;  // 0, 1
  int16_t UDVuzedIvori;    // 0, 1
  int16_t UDBlankPaper_Skip;
  int16_t WatermarkEntryOption;
  int16_t UDDispType;
  int16_t UDIgnoreDCS;
  int16_t UDMonoStupDlg;  // 0, 1
  int16_t JobColorModeCode;
  uint8_t Reserved0x5E6[2];
  int32_t UDTrueBk_TonerSave;  // 0, 1
  char16_t ApplicationName[64];

  // The settings pages keep the number of saved setting sets in the name's
  // 33rd unit (private offset 962), which a name of at most 31 characters
  // and its terminator leave free.
  int16_t SavedSettingCount() const { return static_cast<int16_t>(SavedSettingName[32]); }
  void SetSavedSettingCount(int16_t count) { SavedSettingName[32] = static_cast<char16_t>(count); }
};

struct DriverDevmode {
  DEVMODEW Public;
  PrivateDevmode Private;
};

static_assert(std::is_standard_layout_v<PrivateDevmode> && std::is_trivially_copyable_v<PrivateDevmode>);
static_assert(std::is_standard_layout_v<DriverDevmode> && std::is_trivially_copyable_v<DriverDevmode>);
static_assert(sizeof(PrivateDevmode) == kPrivateDevmodeSize);
static_assert(sizeof(DriverDevmode) == kDriverDevmodeSize);
static_assert(offsetof(DriverDevmode, Public) == 0);
static_assert(offsetof(DriverDevmode, Private) == kDevmodePublicSize);

#define KTRV_PRIVATE_AT(field, offset) static_assert(offsetof(PrivateDevmode, field) == (offset), #field)
KTRV_PRIVATE_AT(UDdwFinishingMode, 0x000);
KTRV_PRIVATE_AT(PagesPerSheet, 0x004);
KTRV_PRIVATE_AT(NupColumns, 0x008);
KTRV_PRIVATE_AT(NupRows, 0x00C);
KTRV_PRIVATE_AT(NupOrder, 0x010);
KTRV_PRIVATE_AT(UDdwPageBorder, 0x014);
KTRV_PRIVATE_AT(UDmultipage, 0x018);
KTRV_PRIVATE_AT(Reserved0x01C, 0x01C);
KTRV_PRIVATE_AT(UDdwSignature, 0x020);
KTRV_PRIVATE_AT(BookletFlags, 0x024);
KTRV_PRIVATE_AT(Reserved0x028, 0x028);
KTRV_PRIVATE_AT(OutputPaperId, 0x030);
KTRV_PRIVATE_AT(FitToPageFlags, 0x034);
KTRV_PRIVATE_AT(OutputPaperWidth, 0x038);
KTRV_PRIVATE_AT(OutputPaperLength, 0x03A);
KTRV_PRIVATE_AT(Reserved0x03C, 0x03C);
KTRV_PRIVATE_AT(UDPreview, 0x040);
KTRV_PRIVATE_AT(PosterTiles, 0x044);
KTRV_PRIVATE_AT(UDCstmX, 0x048);
KTRV_PRIVATE_AT(UDCstmY, 0x04C);
KTRV_PRIVATE_AT(PosterFlags, 0x050);
KTRV_PRIVATE_AT(UDdwRegistColor, 0x054);
KTRV_PRIVATE_AT(UDOverlapWidth, 0x058);
KTRV_PRIVATE_AT(UDEnlarge, 0x05C);
KTRV_PRIVATE_AT(Reserved0x060, 0x060);
KTRV_PRIVATE_AT(Reserved0x064, 0x064);
KTRV_PRIVATE_AT(LayoutExtraFlag, 0x0B4);
KTRV_PRIVATE_AT(DevicePatternFlags, 0x0B8);
KTRV_PRIVATE_AT(Reserved0x0BA, 0x0BA);
KTRV_PRIVATE_AT(UDDizaling, 0x0C8);
KTRV_PRIVATE_AT(DitherLevel, 0x0C9);
KTRV_PRIVATE_AT(UDDarkness, 0x0CA);
KTRV_PRIVATE_AT(PageTurnFlags, 0x0CC);
KTRV_PRIVATE_AT(PageStartValue, 0x0CE);
KTRV_PRIVATE_AT(Reserved0x0D0, 0x0D0);
KTRV_PRIVATE_AT(ColorOptionFlags, 0x0D2);
KTRV_PRIVATE_AT(UDContrast, 0x0D4);
KTRV_PRIVATE_AT(ImageOption, 0x0D6);
KTRV_PRIVATE_AT(CustomPaperWidth, 0x0D8);
KTRV_PRIVATE_AT(CustomPaperLength, 0x0DA);
KTRV_PRIVATE_AT(UDExpand, 0x0DC);
KTRV_PRIVATE_AT(NupOrderCode, 0x0DE);
KTRV_PRIVATE_AT(PageBorderCopy, 0x0E0);
KTRV_PRIVATE_AT(HbrMode, 0x0E2);
KTRV_PRIVATE_AT(ReservedOne, 0x0E4);
KTRV_PRIVATE_AT(UDfUserDefPaper, 0x0E6);
KTRV_PRIVATE_AT(LowResOption, 0x0E8);
KTRV_PRIVATE_AT(JobOptionValue, 0x0EA);
KTRV_PRIVATE_AT(UDPrDensity, 0x0EC);
KTRV_PRIVATE_AT(MediaTypeId, 0x0EE);
KTRV_PRIVATE_AT(Reserved0x0EF, 0x0EF);
KTRV_PRIVATE_AT(PaperOption, 0x0F0);
KTRV_PRIVATE_AT(FeedOption, 0x0F2);
KTRV_PRIVATE_AT(UDfPaperKind, 0x0F4);
KTRV_PRIVATE_AT(UDfHbrMode, 0x0F6);
KTRV_PRIVATE_AT(Reserved0x0F8, 0x0F8);
KTRV_PRIVATE_AT(UDTonerSave, 0x0FA);
KTRV_PRIVATE_AT(WatermarkFlags, 0x0FC);
KTRV_PRIVATE_AT(WatermarkName, 0x0FE);
KTRV_PRIVATE_AT(WatermarkText, 0x126);
KTRV_PRIVATE_AT(WatermarkFaceName, 0x1A6);
KTRV_PRIVATE_AT(Reserved0x1E6, 0x1E6);
KTRV_PRIVATE_AT(Reserved0x1E8, 0x1E8);
KTRV_PRIVATE_AT(WatermarkSize, 0x226);
KTRV_PRIVATE_AT(WatermarkAngle, 0x228);
KTRV_PRIVATE_AT(Reserved0x22A, 0x22A);
KTRV_PRIVATE_AT(WatermarkColor, 0x22C);
KTRV_PRIVATE_AT(WatermarkXOffset, 0x230);
KTRV_PRIVATE_AT(WatermarkYOffset, 0x232);
KTRV_PRIVATE_AT(WatermarkItalic, 0x234);
KTRV_PRIVATE_AT(Reserved0x236, 0x236);
KTRV_PRIVATE_AT(WatermarkWeight, 0x238);
KTRV_PRIVATE_AT(WatermarkStyle, 0x23C);
KTRV_PRIVATE_AT(WatermarkPlacement, 0x23E);
KTRV_PRIVATE_AT(WatermarkAnchor, 0x240);
KTRV_PRIVATE_AT(Reserved0x242, 0x242);
KTRV_PRIVATE_AT(Reserved0x244, 0x244);
KTRV_PRIVATE_AT(Reserved0x246, 0x246);
KTRV_PRIVATE_AT(AutoTraySwitch, 0x248);
KTRV_PRIVATE_AT(UDbDotpen, 0x24A);
KTRV_PRIVATE_AT(LandscapeDirection, 0x24C);
KTRV_PRIVATE_AT(JobOptionFlag, 0x24E);
KTRV_PRIVATE_AT(ScaleFieldOff, 0x250);
KTRV_PRIVATE_AT(UDPrintMode, 0x252);
KTRV_PRIVATE_AT(FontSubstitutionOn, 0x254);
KTRV_PRIVATE_AT(PrintModeCode, 0x256);
KTRV_PRIVATE_AT(ModelName, 0x258);
KTRV_PRIVATE_AT(AvailableMemory, 0x298);
KTRV_PRIVATE_AT(BindingOption, 0x29C);
KTRV_PRIVATE_AT(BindingArea, 0x29E);
KTRV_PRIVATE_AT(UDBandArea_Nup, 0x2A0);
KTRV_PRIVATE_AT(UDBandArea_BookLet, 0x2A2);
KTRV_PRIVATE_AT(BindingWidth, 0x2A4);
KTRV_PRIVATE_AT(UDBandWidth_Nup, 0x2A6);
KTRV_PRIVATE_AT(UDBandWidth_BookLet, 0x2A8);
KTRV_PRIVATE_AT(ColorFlag, 0x2AA);
KTRV_PRIVATE_AT(BlackFinishMode, 0x2AC);
KTRV_PRIVATE_AT(ColorOption, 0x2AE);
KTRV_PRIVATE_AT(StandardColorMode, 0x2B0);
KTRV_PRIVATE_AT(UDhalftone, 0x2B2);
KTRV_PRIVATE_AT(ColorAdjustMode, 0x2B4);
KTRV_PRIVATE_AT(UDcoloradjust, 0x2B6);
KTRV_PRIVATE_AT(UDcoloradjustOpt, 0x2B8);
KTRV_PRIVATE_AT(ColorSettingSource, 0x2BA);
KTRV_PRIVATE_AT(ColorSettingId, 0x2BC);
KTRV_PRIVATE_AT(UDColorDarkness, 0x2BE);
KTRV_PRIVATE_AT(UDColorContrast, 0x2C0);
KTRV_PRIVATE_AT(UDbIgnoreAPScale, 0x2C2);
KTRV_PRIVATE_AT(Reserved0x2C4, 0x2C4);
KTRV_PRIVATE_AT(UDwJobType, 0x2C6);
KTRV_PRIVATE_AT(UDOutputBin, 0x2C8);
KTRV_PRIVATE_AT(DeviceOption, 0x2CA);
KTRV_PRIVATE_AT(UDUiQuality, 0x2CC);
KTRV_PRIVATE_AT(SourceOption, 0x2CE);
KTRV_PRIVATE_AT(ColorModeCode, 0x2D0);
KTRV_PRIVATE_AT(Reserved0x2D2, 0x2D2);
KTRV_PRIVATE_AT(JobPin, 0x2D4);
KTRV_PRIVATE_AT(JobName, 0x2D8);
KTRV_PRIVATE_AT(PromptJobName, 0x300);
KTRV_PRIVATE_AT(SecureJobFlags, 0x328);
KTRV_PRIVATE_AT(BandingFlag, 0x32C);
KTRV_PRIVATE_AT(BlackFinishCode, 0x32E);
KTRV_PRIVATE_AT(OverlayIds, 0x330);
KTRV_PRIVATE_AT(SavedSettingMark, 0x340);
KTRV_PRIVATE_AT(ColorPageFlag, 0x342);
KTRV_PRIVATE_AT(CollateFlag, 0x344);
KTRV_PRIVATE_AT(UDColorProcessMode, 0x346);
KTRV_PRIVATE_AT(UDImageThinOut, 0x348);
KTRV_PRIVATE_AT(PortraitTurned, 0x34A);
KTRV_PRIVATE_AT(DetailFlags, 0x34C);
KTRV_PRIVATE_AT(BlackFinishFlags, 0x34E);
KTRV_PRIVATE_AT(AdvancedNumber, 0x350);
KTRV_PRIVATE_AT(UDfOverPrint, 0x352);
KTRV_PRIVATE_AT(FinishingFlags, 0x354);
KTRV_PRIVATE_AT(DataFileVersions, 0x358);
KTRV_PRIVATE_AT(UDCoverPrint, 0x364);
KTRV_PRIVATE_AT(CoverSourceId, 0x366);
KTRV_PRIVATE_AT(UDCoverPrintThick, 0x368);
KTRV_PRIVATE_AT(CoverOption, 0x36A);
KTRV_PRIVATE_AT(CoverOptionExtra, 0x36C);
KTRV_PRIVATE_AT(UDMPFisManual, 0x36E);
KTRV_PRIVATE_AT(EnvDocContents, 0x370);
KTRV_PRIVATE_AT(EnvWarningDisplay, 0x372);
KTRV_PRIVATE_AT(UDFreeHdd_General32, 0x374);
KTRV_PRIVATE_AT(UDFreeMem_General32, 0x376);
KTRV_PRIVATE_AT(UDFreeGdi_General32, 0x378);
KTRV_PRIVATE_AT(UDFreeHdd_DTP32, 0x37A);
KTRV_PRIVATE_AT(UDFreeMem_DTP32, 0x37C);
KTRV_PRIVATE_AT(UDFreeGdi_DTP32, 0x37E);
KTRV_PRIVATE_AT(SavedSettingIndex, 0x380);
KTRV_PRIVATE_AT(SavedSettingName, 0x382);
KTRV_PRIVATE_AT(UDDriverSetting_Pinfof, 0x3C4);
KTRV_PRIVATE_AT(UDEnableEnv, 0x3C6);
KTRV_PRIVATE_AT(PrimaryColorCommands, 0x3C8);
KTRV_PRIVATE_AT(PrimaryColorCommandsLength, 0x4C8);
KTRV_PRIVATE_AT(SecondaryColorCommands, 0x4CA);
KTRV_PRIVATE_AT(SecondaryColorCommandsLength, 0x5CA);
KTRV_PRIVATE_AT(FeedFlags, 0x5CC);
KTRV_PRIVATE_AT(Reserved0x5CE, 0x5CE);
KTRV_PRIVATE_AT(UDColorDensity, 0x5D6);
KTRV_PRIVATE_AT(UDVuzedIvori, 0x5D8);
KTRV_PRIVATE_AT(UDBlankPaper_Skip, 0x5DA);
KTRV_PRIVATE_AT(WatermarkEntryOption, 0x5DC);
KTRV_PRIVATE_AT(UDDispType, 0x5DE);
KTRV_PRIVATE_AT(UDIgnoreDCS, 0x5E0);
KTRV_PRIVATE_AT(UDMonoStupDlg, 0x5E2);
KTRV_PRIVATE_AT(JobColorModeCode, 0x5E4);
KTRV_PRIVATE_AT(Reserved0x5E6, 0x5E6);
KTRV_PRIVATE_AT(UDTrueBk_TonerSave, 0x5E8);
KTRV_PRIVATE_AT(ApplicationName, 0x5EC);
#undef KTRV_PRIVATE_AT
static_assert(offsetof(PrivateDevmode, ModelName) + sizeof(PrivateDevmode::ModelName) == kMinDriverExtra);
static_assert(offsetof(PrivateDevmode, SavedSettingName) + 32 * sizeof(char16_t) == 962);
static_assert(offsetof(PrivateDevmode, ApplicationName) + sizeof(PrivateDevmode::ApplicationName) ==
              kPrivateDevmodeSize);

// NupOrder: the page order of each orientation, one bit per order.
//
//   31          20 19  16 15           4 3    0
//  +--------------+------+--------------+------+
//  |      0       | land |      0       | port |   order 1, 2, 4 or 8 each
//  +--------------+------+--------------+------+
inline constexpr uint32_t kNupOrderPortraitMask = 0x0000000F;
inline constexpr uint32_t kNupOrderLandscapeMask = 0x000F0000;
inline constexpr uint32_t kNupOrderLegal = kNupOrderPortraitMask | kNupOrderLandscapeMask;
static_assert(kNupOrderLegal == 0x000F000F);

inline constexpr uint32_t kBookletRightToLeft = 0x2;
inline constexpr uint32_t kBookletTwoUp = 0x20;  // two pages on each side
inline constexpr uint32_t kBookletFlagsLegal = 0x80000037;

inline constexpr uint32_t kFitToPage = 0x1;  // fit the page to OutputPaperId
inline constexpr uint32_t kFitToPageFlagsLegal = 0x13;

inline constexpr uint32_t kPosterAutoDirection = 0x1;
inline constexpr uint32_t kPosterPortraitDirection = 0x2;
inline constexpr uint32_t kPosterRegistrationMarks = 0x4;
inline constexpr uint32_t kPosterOverlap = 0x8;
inline constexpr uint32_t kPosterFlagsLegal = 0x8000000F;

// Set only in the graphics DLL's copy: by the device-pattern escape (0x8);
// a new DEVMODE without 0x2 takes the word over from the previous job at reset.
inline constexpr uint16_t kDevicePatternKeepOwn = 0x2;
inline constexpr uint16_t kDevicePatternsSet = 0x8;

// PageTurnFlags: both turn bits set means the page is turned by 180 degrees.
//
//   15              3   2       1      0
//  +-----------------+-------+------+------+
//  |        0        |reverse| turn | turn |
//  +-----------------+-------+------+------+
//                     mono dither curve read reversed
inline constexpr uint16_t kPageTurn180 = 0x3;
inline constexpr uint16_t kPageTurnReverseMonoCurve = 0x4;
inline constexpr uint16_t kPageTurnFlagsLegal = 0x7;

inline constexpr uint16_t kColorOptionFlagsLegal = 0x3;

inline constexpr uint16_t kWatermarkPrint = 0x1;
inline constexpr uint16_t kWatermarkSwitch2 = 0x2;    // further switches of the
inline constexpr uint16_t kWatermarkSwitch100 = 0x100;  // watermark dialog
inline constexpr uint16_t kWatermarkFlagsLegal = kWatermarkPrint | kWatermarkSwitch2 | kWatermarkSwitch100;
static_assert(kWatermarkFlagsLegal == 0x0103);

inline constexpr uint16_t kDeviceOptionFinisher = 0x1;
inline constexpr uint16_t kDeviceOptionHardDisk = 0x2;
inline constexpr uint16_t kDeviceOptionDuplexUnit = 0x8;
inline constexpr uint16_t kDeviceOptionJobSpool = 0x20;
inline constexpr uint16_t kDeviceOptionLegal =
    kDeviceOptionFinisher | kDeviceOptionHardDisk | kDeviceOptionDuplexUnit | kDeviceOptionJobSpool;
static_assert(kDeviceOptionLegal == 0x2B);

// SourceOption: low byte the optional trays, 0x100 the tray-4 slot.
inline constexpr uint16_t kSourceOptionTrays = 0x00FF;
inline constexpr uint16_t kSourceOptionTray4Slot = 0x100;
inline constexpr uint16_t kSourceOptionLegal = 0x107;

inline constexpr uint32_t kSecureJobAskEveryJob = 0x1;  // PIN and job name at every job
inline constexpr uint32_t kSecureJobNewRecord = 0x2;
inline constexpr uint32_t kSecureJobPermanent = 0x4;  // keep the job in the printer
inline constexpr uint32_t kSecureJobFlagsLegal = kSecureJobAskEveryJob | kSecureJobNewRecord | kSecureJobPermanent;
static_assert(kSecureJobFlagsLegal == 0x7);

// DetailFlags:
//
//   15  14..12  11  10..8   7     6     5     4     3    2    1     0
//  +---+------+---+------+-----+-----+-----+-----+-----+---+-----+------+
//  |EMF|  0   |adv|  0   |TIFF |spool|maint|appco|adjln| 0 | adv |expand|
//  +---+------+---+------+-----+-----+-----+-----+-----+---+-----+------+
//   spool as EMF          TIFF  ALL   cycle  coll  line       driver expansion
inline constexpr uint16_t kDetailDriverExpand = 0x1;
inline constexpr uint16_t kDetailAdvancedSwitch2 = 0x2;  // further switches of
inline constexpr uint16_t kDetailAdvancedSwitch800 = 0x800;  // the Advanced dialog
inline constexpr uint16_t kDetailAdjustLine = 0x8;
inline constexpr uint16_t kDetailApplicationCollate = 0x10;
inline constexpr uint16_t kDetailMaintenanceCycle = 0x20;
inline constexpr uint16_t kDetailSpoolAll = 0x40;
inline constexpr uint16_t kDetailTiff = 0x80;
inline constexpr uint16_t kDetailSpoolEmf = 0x8000;
inline constexpr uint16_t kDetailFlagsLegal = kDetailDriverExpand | kDetailAdvancedSwitch2 |
                                              kDetailAdvancedSwitch800 | kDetailAdjustLine |
                                              kDetailApplicationCollate | kDetailMaintenanceCycle |
                                              kDetailSpoolAll | kDetailTiff | kDetailSpoolEmf;
static_assert(kDetailFlagsLegal == 0x88FB);

// BlackFinishFlags:
//
//   15      10    9      8     7  6    5      4     3    2..0
//  +---------+------+-------+----+-----+-----+---+--------+
//  |    0    | CMYK |banding|  0 |matte| var | 0 |  mode  |
//  +---------+------+-------+----+-----+-----+---+--------+
//             black  banding        variants      black-finish mode
//             in CMYK rendering                   0x1, 0x2, 0x4
inline constexpr uint16_t kBlackFinishModeMask = 0x7;
inline constexpr uint16_t kBlackFinishVariant = 0x10;
inline constexpr uint16_t kBlackFinishMatte = 0x20;
inline constexpr uint16_t kBlackFinishBanding = 0x100;
inline constexpr uint16_t kBlackFinishBlackCmyk = 0x200;
inline constexpr uint16_t kBlackFinishFlagsLegal =
    kBlackFinishModeMask | kBlackFinishVariant | kBlackFinishMatte | kBlackFinishBanding | kBlackFinishBlackCmyk;
static_assert(kBlackFinishFlagsLegal == 0x337);

// NOTE: each finishing choice must also be offered by the output bin's tray word.
inline constexpr uint32_t kFinishingFlagsLegal = 0x03330001;

// FeedFlags:
//
//   15          4    3      2       1      0
//  +-------------+------+-------+------+------+
//  |      0      | MPT  |in-tray| long | size |
//  +-------------+------+-------+------+------+
//                 size   size    edge   paper-size
//                 check  check   feed   check
inline constexpr uint16_t kFeedSizeCheck = 0x1;
inline constexpr uint16_t kFeedLongEdge = 0x2;  // only for a model with the A3Printer capability
inline constexpr uint16_t kFeedInTraySizeCheck = 0x4;
inline constexpr uint16_t kFeedMptSizeCheck = 0x8;

// Whether dm is this driver's own DEVMODE for the model named modelName: dmSize
// 220, dmSpecVersion 0x401, dmDriverVersion 0x500, dmDriverExtra at least 664,
// and the private ModelName equal to modelName without regard to case.
// availableBytes is how many bytes the caller really holds at dm.
// Returns false for a null argument, for a record that claims more bytes
// (dmSize + dmDriverExtra) than availableBytes, and for a ModelName without a
// terminator within its 32 units.
bool IsDriverDevmode(const DEVMODEW* dm, std::size_t availableBytes, const char16_t* modelName);

// The private part directly behind the 220-byte public part. The caller must
// already know the record is the driver's own (built, or IsDriverDevmode) and
// may read only the first dmDriverExtra private bytes.
PrivateDevmode* PrivateOf(DEVMODEW* dm);
const PrivateDevmode* PrivateOf(const DEVMODEW* dm);
