// A model's default settings: the keys of its data files whose names begin
// with UD, read into a fixed 2,424-byte record that travels in the model-data
// cache (little-endian, every member at a fixed offset). Members named after
// a key take that key's value; the others come from the defaults record of
// the reading pass.
#pragma once

#include <cstddef>
#include <cstdint>

// 128 UTF-16 units take 256 bytes, so ModelName alone fills offsets 0 to 255 and UDfitpage starts
// at 256.
inline constexpr int kDefaultSettingsModelNameChars = 128;  // at most 127 characters
// 32 UTF-16 units give UDszFont 64 bytes: starting at 486, it ends at 550, where Reserved550
// begins.
inline constexpr int kWatermarkFontChars = 32;              // at most 31 characters

// The members follow the key table's order, and every alignment gap is written out as a Reserved
// array named after its offset, so the compiler adds no hidden padding and the layout matches the
// cached bytes. The static_asserts at the end of the file pin the size, the alignment and chosen
// offsets. Adding, removing or resizing a member shifts every later offset, fails those asserts
// and no longer matches records laid out at the old offsets.
struct DefaultSettings {
  char16_t ModelName[kDefaultSettingsModelNameChars];
  int32_t UDfitpage;
  int32_t DefaultPaperId;          // the paper id at PaperOrder
  int16_t DefaultPaperWidth;       // 0.1 mm
  int16_t DefaultPaperLength;      // 0.1 mm
  int16_t UDCoverPrint;
  int16_t UDSource_Cover;
  int16_t CoverSourceId;           // the source id at index UDSource_Cover
  int16_t UDCoverPrintThick;
  int16_t UDDriverSetting_Pinfof;
  int16_t UDOrientation;
  int16_t UDPortDirect;
  int16_t UDLandDirect;
  int16_t UDLongEdge;
  int16_t UDCopies;
  int16_t UDwJobType;              // always 0 in a model default
  int16_t UDfCollate;
  // UDfCollate ends at offset 292, already a multiple of 4, so this int32 needs no reserved bytes
  // before it.
  int32_t UDdwJobTypeOption;
  int16_t UDSouceOption;
  int16_t UDautotray;
  int16_t UDsizechk;
  int16_t UDDuplex;
  int16_t UDHdd;
  int16_t UDJobSpool;
  int16_t UDFinisher;
  int16_t CoverOption;             // no key
  int16_t CoverOptionExtra;        // no key
  // UDFinisher, CoverOption and CoverOptionExtra end at 314; these two bytes bring the int32
  // UDdwFinishingMode to the 4-aligned offset 316.
  uint8_t Reserved314[2];
  int32_t UDdwFinishingMode;
  int32_t UDmultipage;
  int32_t UDdwPageBorder;
  int32_t UDmultiPort;
  int32_t UDmultiLand;
  int32_t UDdwSignature;
  int32_t UD2UP;
  int32_t UDRightToLeft;
  int32_t UDEnlarge;
  int32_t UDRegistMarks;
  // Parsed from text with ParseIniNumber when the key is present; otherwise the table's built-in
  // 0xC0C0C0 stays. The member ends at 360.
  uint32_t UDdwRegistColor;        // text key
  int32_t UDOverlap;
  int32_t UDOverlapWidth;
  int32_t UDCstmX;
  int32_t UDCstmY;
  int32_t UDDirectionPort;
  int32_t UDDirectionAuto;
  int16_t UDdmScale;
  int16_t UDBandArea_Nup;
  int16_t UDBandArea_BookLet;
  // This and UDBandWidth_BookLet are text keys, parsed with ParseIniNumber and left at their table
  // default of 0 when absent.
  int16_t UDBandWidth_Nup;         // text key
  int16_t UDBandWidth_BookLet;     // text key
  int16_t UDOutputBin;
  // Starts at 396, a multiple of 4, because the six 16-bit members from UDdmScale (384) through
  // UDOutputBin end exactly there.
  uint32_t FinishingValue;         // no key
  int16_t UDColorProcessMode;
  int16_t UDdmDuplex;
  int16_t UDcolormode;             // 2 for a Monochrome model (applied at load)
  int16_t UDhalftone;
  int16_t UDcoloradjust;
  int16_t UDcoloradjustOpt;
  int16_t UDfOverPrint;
  int16_t UDBlackFinish;
  int16_t UDfColor;
  int16_t UDPrintQuality;
  int16_t UDImageThinOut;
  int16_t UDfDriverExpand;
  int16_t UDRop_MultiColor;
  int16_t UDAlMatte;
  int16_t UDGraphicsBlackCMYK;
  int16_t UDSpoolEMF;              // stored inverted by the second pass
  int16_t UDTIFF;
  int16_t UDAdjLine;
  int16_t UDAP_Collate;
  int16_t UDOUTorBIT;
  uint16_t WatermarkFlags;         // no key
  // Twenty UTF-16 units, 40 bytes, filling 442 to 481, so UDwFontSize lands at 482.
  char16_t WatermarkName[20];      // no key
  int16_t UDwFontSize;
  int16_t UDwAngle;
  char16_t UDszFont[kWatermarkFontChars];
  // Two bytes after UDszFont's end at 550, so the int32 UDlfWeight sits at 552.
  uint8_t Reserved550[2];
  int32_t UDlfWeight;
  // A single byte at 556, although its key is read as a number; Reserved557 fills 557 to 559, so
  // UDdwColor stays 4-aligned at 560.
  uint8_t UDlfItalic;
  uint8_t Reserved557[3];
  // Like UDdwRegistColor, parsed from text when present, with the same built-in default 0xC0C0C0.
  uint32_t UDdwColor;              // text key
  int16_t WatermarkValue;          // no key
  // WatermarkValue ends at 566; two bytes bring the int32 UDxOffset to 568.
  uint8_t Reserved566[2];
  int32_t UDxOffset;
  int32_t UDyOffset;
  int16_t UDBasePos;
  int16_t UDTrim;
  int16_t UDWM_XOffset;
  int16_t UDWM_YOffset;
  int16_t UDDocContents;
  int16_t UDEnvWarningDlg;
  int16_t UDFreeHdd_General32;
  int16_t UDFreeMem_General32;
  int16_t UDFreeGdi_General32;
  int16_t UDFreeHdd_DTP32;
  int16_t UDFreeMem_DTP32;
  int16_t UDFreeGdi_DTP32;
  int16_t UDEnableEnv;
  // UDEnableEnv ends at 602; two bytes bring the 32-bit TrailingValue to 604.
  uint8_t Reserved602[2];
  uint32_t TrailingValue;          // no key
  int16_t UDTonerSave;
  int16_t UDColorDarkness;
  int16_t UDColorContrast;
  int16_t UDDarkness;
  int16_t UDContrast;
  int16_t UDMPFisManual;
  // 1,744 bytes that no key fills, spanning 620 to 2363, so the later block of keys starts at
  // 2364; changing this count moves every member below it.
  uint8_t Reserved620[1744];
  // First of a run of 16-bit keyed members from 2364; after eight of them (2 bytes each),
  // UDPrDensity lands at 2380.
  int16_t UDMaintenanceCycle;
  int16_t UDDizaling;
  int16_t UDPrintMode;
  int16_t UDExpand;
  int16_t UDfBanding;
  int16_t UDfHbrMode;
  int16_t UDfPaperKind;
  int16_t UDfUserDefPaper;
  int16_t UDPrDensity;
  int16_t UDIntraySize;
  int16_t UDScaleField;
  int16_t UDColorDensity;
  int16_t UDVuzedIvori;
  int16_t UDBlankPaper_Skip;
  int16_t UDJobInfo;
  int16_t UDDispType;
  int16_t UDIgnoreDCS;
  int16_t UDMonoStupDlg;
  int16_t UDUiQuality;
  // Read, with UDICMIntent, by ApplyIcmDefaults, the last step of MergeDevmode, which fills the
  // DEVMODE's ICM members from them.
  int16_t UDICMMethod;
  int16_t UDICMIntent;
  int16_t UDIgnoreDmColorFlg;
  int16_t UDbDotpen;
  int16_t UDbIgnoreAPScale;
  // UDbIgnoreAPScale ends at 2412, a multiple of 4, so this int32 needs no padding; UDPreview and
  // UDTrueBk_TonerSave together fill 2412 to 2419.
  int32_t UDPreview;
  int32_t UDTrueBk_TonerSave;
  int16_t UDMPTsizechk;
  // UDMPTsizechk ends at 2422; these two bytes round the size to 2424, a multiple of the 4-byte
  // alignment, so sizeof needs no implicit tail padding.
  uint8_t Reserved2422[2];
};

// Every key with its section and built-in default, in record order. `Number`
// keys are read with GetPrivateProfileIntW; `Text` keys as text parsed with
// ParseIniNumber when present. UDszFont (text, parsed as a quoted string) is
// read apart.
#define KTRV_DEFAULT_SETTINGS_KEYS(X)                     \
  X(UDfitpage, PAPER, 0, Number)                          \
  X(UDCoverPrint, PAPER, 0, Number)                       \
  X(UDSource_Cover, PAPER, 1, Number)                     \
  X(UDCoverPrintThick, PAPER, 0, Number)                  \
  X(UDDriverSetting_Pinfof, PAPER, 1, Number)             \
  X(UDOrientation, ORIENTAION, 1, Number)                 \
  X(UDPortDirect, ORIENTAION, 0, Number)                  \
  X(UDLandDirect, ORIENTAION, 0, Number)                  \
  X(UDLongEdge, ORIENTAION, 1, Number)                    \
  X(UDCopies, COPIES, 1, Number)                          \
  X(UDwJobType, COPIES, 0, Number)                        \
  X(UDfCollate, COPIES, 0, Number)                        \
  X(UDdwJobTypeOption, REQUESTEVERY, 1, Number)           \
  X(UDSouceOption, OPTION, 0, Number)                     \
  X(UDautotray, OPTION, 1, Number)                        \
  X(UDsizechk, OPTION, 1, Number)                         \
  X(UDDuplex, OPTION, 0, Number)                          \
  X(UDHdd, OPTION, 0, Number)                             \
  X(UDJobSpool, OPTION, 0, Number)                        \
  X(UDFinisher, OPTION, 0, Number)                        \
  X(UDdwFinishingMode, LAYOUTTYPE, 0, Number)             \
  X(UDmultipage, LAYOUTTYPE, 0, Number)                   \
  X(UDdwPageBorder, LAYOUTTYPE, 1, Number)                \
  X(UDmultiPort, LAYOUTTYPE, 0, Number)                   \
  X(UDmultiLand, LAYOUTTYPE, 0, Number)                   \
  X(UDdwSignature, LAYOUTTYPE, -1, Number)                \
  X(UD2UP, LAYOUTTYPE, 0, Number)                         \
  X(UDRightToLeft, LAYOUTTYPE, 0, Number)                 \
  X(UDEnlarge, LAYOUTTYPE, 0, Number)                     \
  X(UDRegistMarks, LAYOUTTYPE, 1, Number)                 \
  X(UDdwRegistColor, LAYOUTTYPE, 0xC0C0C0, Text)          \
  X(UDOverlap, LAYOUTTYPE, 1, Number)                     \
  X(UDOverlapWidth, LAYOUTTYPE, 100, Number)              \
  X(UDCstmX, LAYOUTTYPE, 2, Number)                       \
  X(UDCstmY, LAYOUTTYPE, 2, Number)                       \
  X(UDDirectionPort, LAYOUTTYPE, 1, Number)               \
  X(UDDirectionAuto, LAYOUTTYPE, 1, Number)               \
  X(UDdmScale, ETC, 100, Number)                          \
  X(UDBandArea_Nup, ETC, 0, Number)                       \
  X(UDBandArea_BookLet, ETC, 0, Number)                   \
  X(UDBandWidth_Nup, ETC, 0, Text)                        \
  X(UDBandWidth_BookLet, ETC, 0, Text)                    \
  X(UDOutputBin, FINISHING, 0, Number)                    \
  X(UDColorProcessMode, PROCESSMODE, 0, Number)           \
  X(UDdmDuplex, DUPLEX, 1, Number)                        \
  X(UDcolormode, COLORMODE, 0, Number)                    \
  X(UDhalftone, COLORMODECOLOR, 0, Number)                \
  X(UDcoloradjust, COLORMODECOLOR, 0, Number)             \
  X(UDcoloradjustOpt, COLORMODECOLOR, 0, Number)          \
  X(UDfOverPrint, DETAILSETTING, 0, Number)               \
  X(UDBlackFinish, BLACKFINISH, 1, Number)                \
  X(UDfColor, APCOLOR, 1, Number)                         \
  X(UDPrintQuality, RESOLUTION, 1, Number)                \
  X(UDImageThinOut, IMAGEQUALITY, -3, Number)             \
  X(UDfDriverExpand, DETAILSETTING, 100, Number)          \
  X(UDRop_MultiColor, DETAILSETTING, 0, Number)           \
  X(UDAlMatte, DETAILSETTING, 0, Number)                  \
  X(UDGraphicsBlackCMYK, DETAILSETTING, 0, Number)        \
  X(UDSpoolEMF, DETAILSETTING, 0, Number)                 \
  X(UDTIFF, DETAILSETTING, 0, Number)                     \
  X(UDAdjLine, DETAILSETTING, 0, Number)                  \
  X(UDAP_Collate, DETAILSETTING, 0, Number)               \
  X(UDOUTorBIT, FONT, 1, Number)                          \
  X(UDwFontSize, WATERMARK, 72, Number)                   \
  X(UDwAngle, WATERMARK, 45, Number)                      \
  X(UDlfWeight, WATERMARK, 400, Number)                   \
  X(UDlfItalic, WATERMARK, 0, Number)                     \
  X(UDdwColor, WATERMARK, 0xC0C0C0, Text)                 \
  X(UDxOffset, WATERMARK, 0, Number)                      \
  X(UDyOffset, WATERMARK, 0, Number)                      \
  X(UDBasePos, WATERMARK, 3, Number)                      \
  X(UDTrim, WATERMARK, 0, Number)                         \
  X(UDWM_XOffset, WATERMARK, 118, Number)                 \
  X(UDWM_YOffset, WATERMARK, 118, Number)                 \
  X(UDDocContents, PCENV, 0, Number)                      \
  X(UDEnvWarningDlg, PCENV, 0, Number)                    \
  X(UDFreeHdd_General32, PCENV, 0, Number)                \
  X(UDFreeMem_General32, PCENV, 0, Number)                \
  X(UDFreeGdi_General32, PCENV, 0, Number)                \
  X(UDFreeHdd_DTP32, PCENV, 0, Number)                    \
  X(UDFreeMem_DTP32, PCENV, 0, Number)                    \
  X(UDFreeGdi_DTP32, PCENV, 0, Number)                    \
  X(UDEnableEnv, PCENV, 0, Number)                        \
  X(UDTonerSave, ETC, 0, Number)                          \
  X(UDColorDarkness, COLORMODE, 0, Number)                \
  X(UDColorContrast, COLORMODE, 0, Number)                \
  X(UDDarkness, COLORMODE, 128, Number)                   \
  X(UDContrast, COLORMODE, 128, Number)                   \
  X(UDMPFisManual, ORIENTAION, 0, Number)                 \
  X(UDMaintenanceCycle, DETAILSETTING, 0, Number)         \
  X(UDDizaling, MISC, 1, Number)                          \
  X(UDPrintMode, MISC, 0, Number)                         \
  X(UDExpand, MISC, 0, Number)                            \
  X(UDfBanding, MISC, 1, Number)                          \
  X(UDfHbrMode, MISC, 1, Number)                          \
  X(UDfPaperKind, MISC, 0, Number)                        \
  X(UDfUserDefPaper, MISC, 0, Number)                     \
  X(UDPrDensity, MISC, -3, Number)                        \
  X(UDIntraySize, OPTION, 0, Number)                      \
  X(UDScaleField, MISC, 1, Number)                        \
  X(UDColorDensity, COLORMODE, 0, Number)                 \
  X(UDVuzedIvori, ETC, 0, Number)                         \
  X(UDBlankPaper_Skip, MISC, 0, Number)                   \
  X(UDJobInfo, WATERMARK, 0, Number)                      \
  X(UDDispType, USERFREESIZE, 0, Number)                  \
  X(UDIgnoreDCS, ETC, 0, Number)                          \
  X(UDMonoStupDlg, COLORMODE, 0, Number)                  \
  X(UDUiQuality, RESOLUTION, -3, Number)                  \
  X(UDICMMethod, MISC, 0, Number)                         \
  X(UDICMIntent, MISC, 0, Number)                         \
  X(UDIgnoreDmColorFlg, MISC, 0, Number)                  \
  X(UDbDotpen, ETC, 0, Number)                            \
  X(UDbIgnoreAPScale, MISC, 0, Number)                    \
  X(UDPreview, PRINTERPREVIEW, 0, Number)                 \
  X(UDTrueBk_TonerSave, ETC, 0, Number)                   \
  X(UDMPTsizechk, OPTION, 0, Number)

// Five characters, well inside the 31 that UDszFont's kWatermarkFontChars allows beside the
// terminator.
inline constexpr const char16_t* kDefaultWatermarkFont = u"Arial";

// 2,424 is the 620 bytes up to Reserved620, plus its 1,744, plus the 60 bytes from
// UDMaintenanceCycle to the end.
static_assert(sizeof(DefaultSettings) == 2424);
// The widest members are 4-byte integers; any 8-byte member would raise the alignment to 8 and
// fail here.
static_assert(alignof(DefaultSettings) == 4);
// ModelName's 128 units of 2 bytes end at 256.
static_assert(offsetof(DefaultSettings, UDfitpage) == 256);
static_assert(offsetof(DefaultSettings, DefaultPaperId) == 260);
static_assert(offsetof(DefaultSettings, DefaultPaperWidth) == 264);
static_assert(offsetof(DefaultSettings, CoverSourceId) == 272);
static_assert(offsetof(DefaultSettings, UDwJobType) == 288);
static_assert(offsetof(DefaultSettings, UDdwJobTypeOption) == 292);
static_assert(offsetof(DefaultSettings, CoverOption) == 310);
static_assert(offsetof(DefaultSettings, CoverOptionExtra) == 312);
// Confirms Reserved314 closes the gap: CoverOptionExtra at 312, plus its 2 bytes, plus 2 reserved
// bytes, gives 316.
static_assert(offsetof(DefaultSettings, UDdwFinishingMode) == 316);
static_assert(offsetof(DefaultSettings, UDdwRegistColor) == 356);
static_assert(offsetof(DefaultSettings, UDDirectionAuto) == 380);
static_assert(offsetof(DefaultSettings, UDdmScale) == 384);
static_assert(offsetof(DefaultSettings, UDBandWidth_BookLet) == 392);
static_assert(offsetof(DefaultSettings, UDOutputBin) == 394);
static_assert(offsetof(DefaultSettings, FinishingValue) == 396);
static_assert(offsetof(DefaultSettings, UDColorProcessMode) == 400);
static_assert(offsetof(DefaultSettings, UDcolormode) == 404);
static_assert(offsetof(DefaultSettings, UDPrintQuality) == 418);
static_assert(offsetof(DefaultSettings, UDSpoolEMF) == 430);
static_assert(offsetof(DefaultSettings, UDOUTorBIT) == 438);
static_assert(offsetof(DefaultSettings, WatermarkFlags) == 440);
static_assert(offsetof(DefaultSettings, WatermarkName) == 442);
static_assert(offsetof(DefaultSettings, UDwFontSize) == 482);
static_assert(offsetof(DefaultSettings, UDszFont) == 486);
// 486 plus UDszFont's 64 bytes is 550; Reserved550's 2 bytes give 552.
static_assert(offsetof(DefaultSettings, UDlfWeight) == 552);
static_assert(offsetof(DefaultSettings, UDlfItalic) == 556);
// UDlfItalic at 556 takes one byte and Reserved557 three, so 556 + 1 + 3 = 560.
static_assert(offsetof(DefaultSettings, UDdwColor) == 560);
static_assert(offsetof(DefaultSettings, WatermarkValue) == 564);
static_assert(offsetof(DefaultSettings, UDxOffset) == 568);
static_assert(offsetof(DefaultSettings, UDBasePos) == 576);
static_assert(offsetof(DefaultSettings, UDWM_YOffset) == 582);
static_assert(offsetof(DefaultSettings, UDDocContents) == 584);
static_assert(offsetof(DefaultSettings, UDEnableEnv) == 600);
static_assert(offsetof(DefaultSettings, TrailingValue) == 604);
static_assert(offsetof(DefaultSettings, UDTonerSave) == 608);
static_assert(offsetof(DefaultSettings, UDMPFisManual) == 618);
static_assert(offsetof(DefaultSettings, Reserved620) == 620);
// Reserved620, from 620 for 1,744 bytes, ends at 2364; a wrong reserve size fails here first.
static_assert(offsetof(DefaultSettings, UDMaintenanceCycle) == 2364);
static_assert(offsetof(DefaultSettings, UDDizaling) == 2366);
static_assert(offsetof(DefaultSettings, UDPrDensity) == 2380);
static_assert(offsetof(DefaultSettings, UDScaleField) == 2384);
static_assert(offsetof(DefaultSettings, UDJobInfo) == 2392);
static_assert(offsetof(DefaultSettings, UDUiQuality) == 2400);
static_assert(offsetof(DefaultSettings, UDbIgnoreAPScale) == 2410);
static_assert(offsetof(DefaultSettings, UDPreview) == 2412);
static_assert(offsetof(DefaultSettings, UDTrueBk_TonerSave) == 2416);
// The last keyed member; its 2 bytes and Reserved2422's 2 end at 2424, matching the size assert.
static_assert(offsetof(DefaultSettings, UDMPTsizechk) == 2420);
