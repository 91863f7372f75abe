// What a printer model can do: its papers, sources, paper types, media,
// qualities and capability bits, read from [PRINTERINFO] and [DITHER] of the
// model's data files. The record lives inside the ModelRecord, which is
// stored byte for byte in the model-data cache that both driver DLLs read,
// so every member sits at a fixed offset (2,112 bytes in all, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

// Capability word (key of [PRINTERINFO], read as Yes/No):
//
//   bit  0 True1200          bit 10 Collate           bit 20 MTP_ShortFeed
//   bit  1 ResidentFont      bit 11 FontSubstitution  bit 21 Finisher
//   bit  2 Japan             bit 12 DuplexOption      bit 23 WideUserDefinePaper
//   bit  3 A3Printer         bit 13 Fast600           bit 24 MPT_Duplex
//   bit  4 NoWatermark       bit 14 OnlyFast600       bit 26 OptionTray
//   bit  5 Duplex            bit 15 Monochrome        bit 27 OperationPanel
//   bit  6 DirectRaster      bit 16 ReversePortrait   bit 28 FastMonoPrint
//   bit  7 HeiseFont         bit 17 MKK               bit 29 OfficeDocument
//   bit  9 EnvRotate         bit 18 GL2               bit 30 PermanentOverlay
//                                                     bit 31 No56Scale
enum CapabilityBit : uint32_t {
  kCapTrue1200 = 0x1,
  kCapResidentFont = 0x2,
  kCapJapan = 0x4,
  kCapA3Printer = 0x8,
  kCapNoWatermark = 0x10,
  kCapDuplex = 0x20,
  kCapDirectRaster = 0x40,
  kCapHeiseFont = 0x80,
  kCapEnvRotate = 0x200,
  kCapCollate = 0x400,
  kCapFontSubstitution = 0x800,
  kCapDuplexOption = 0x1000,
  kCapFast600 = 0x2000,
  kCapOnlyFast600 = 0x4000,
  kCapMonochrome = 0x8000,
  kCapReversePortrait = 0x10000,
  kCapMKK = 0x20000,
  kCapGL2 = 0x40000,
  kCapMTP_ShortFeed = 0x100000,
  kCapFinisher = 0x200000,
  kCapWideUserDefinePaper = 0x800000,
  kCapMPT_Duplex = 0x1000000,
  kCapOptionTray = 0x4000000,
  kCapOperationPanel = 0x8000000,
  kCapFastMonoPrint = 0x10000000,
  kCapOfficeDocument = 0x20000000,
  kCapPermanentOverlay = 0x40000000,
  kCapNo56Scale = 0x80000000,
};
// Bits a model has when its files say nothing: ResidentFont, Japan and
// FontSubstitution.
inline constexpr uint32_t kDefaultCapabilities = 0x806;

// Finisher word (wFinisherType):
//
//   15        12 11 10  9  8        2  1  0
//   +--+--+--+--+--+--+--+--+-- .. --+--+--+
//   |FI|  |  |T5|T4|T3|T2|T1|        |P4|P3|P2|
//   +--+--+--+--+--+--+--+--+-- .. --+--+--+
//   FI: finisher installed (kept equal to the installed options, never read
//   from a file); T1..T5: tray counts allowed with the finisher; P2..P4:
//   2-, 3- and 4-hole punch.
inline constexpr uint16_t kFinisherInstalled = 0x8000;

// Capacities of the lists.
inline constexpr int kMaxModelPapers = 64;
inline constexpr int kMaxModelSources = 32;
inline constexpr int kMaxModelPaperTypes = 32;
inline constexpr int kMaxModelMediaTypes = 32;
inline constexpr int kMaxDitherNumbers = 32;
inline constexpr int kQualityCount = 4;  // quality indices -4..-1
inline constexpr int kPrinterInfoModelNameChars = 65;

struct PrinterInfo {
  uint16_t InfoType;  // bit 0 is cleared by every printer-information query
  char16_t ModelName[kPrinterInfoModelNameChars];  // at most 64 characters
  uint32_t Capabilities;  // kCap*
  int32_t iLogoBmpID;

  // The paper list in use: row indices into the AllPaperTable. For a model
  // without the Japan bit it is replaced by the inch or mm list of the
  // user's country.
  int32_t PaperList[kMaxModelPapers];
  int16_t PaperCount;
  uint8_t Reserved398[2];
  int32_t PaperOrder;  // index of the default paper in PaperList
  int16_t PaperListWord;
  uint8_t Reserved406[2];

  int32_t PaperList_inch[kMaxModelPapers];
  int16_t PaperCount_inch;
  uint8_t Reserved666[2];
  int32_t PaperOrder_inch;
  int16_t PaperListWord_inch;
  uint8_t Reserved674[2];

  int32_t PaperList_mm[kMaxModelPapers];
  int16_t PaperCount_mm;
  uint8_t Reserved934[2];
  int32_t PaperOrder_mm;
  int16_t PaperListWord_mm;
  uint8_t Reserved942[10];

  int32_t SourceList[kMaxModelSources];  // row indices into the SourceTable
  int16_t SourceCount;
  uint8_t Reserved1082[2];
  int32_t SourceOrder;  // -1: the default source is the default paper type
  uint8_t Reserved1088[4];

  int32_t PaperTypeList[kMaxModelPaperTypes];  // row indices into the PaperTypeTable
  int16_t PaperTypeCount;
  uint8_t Reserved1222[2];
  int32_t PaperTypeOrder;
  uint8_t Reserved1228[4];

  int32_t MediaTypeList[kMaxModelMediaTypes];  // indices into the model's media rows
  int16_t MediaTypeCount;
  uint8_t Reserved1362[2];
  int32_t MediatypeOrder;
  uint8_t Reserved1368[8];

  // Slots of 8 bytes once meant for in-process references to the dither
  // tables. An address is meaningless in another process and would publish
  // this one's layout in a machine-wide file, so they are always zero; the
  // tables are found from the dither numbers (SelectDitherTable).
  uint8_t MeshDitherSlots[kMaxDitherNumbers][8];
  uint8_t LineDitherSlots[kMaxDitherNumbers][8];

  uint32_t dwDefAvlMemory;
  uint16_t wPPM;
  uint16_t wModelID;
  uint16_t wFinisherType;  // kFinisher*
  uint8_t MeshDitherNumbers[kMaxDitherNumbers];  // [DITHER] UDlpgrayEntryMesh
  uint8_t LineDitherNumbers[kMaxDitherNumbers];  // [DITHER] UDlpgrayEntryLine
  // Per quality index -4..-1: a ResolutionModeTable row, or -1 when the
  // quality is not offered.
  int16_t QualityType[kQualityCount];
  uint8_t Reserved1970[6];
  int16_t UiResHighOnly;
  char16_t DotpenFontName[64];
  int16_t DotpenFontFontSize;
  int16_t DotpenFontSizeUnit;
  uint8_t Reserved2110[2];
};

static_assert(sizeof(PrinterInfo) == 2112);
static_assert(offsetof(PrinterInfo, ModelName) == 2);
static_assert(offsetof(PrinterInfo, Capabilities) == 132);
static_assert(offsetof(PrinterInfo, iLogoBmpID) == 136);
static_assert(offsetof(PrinterInfo, PaperList) == 140);
static_assert(offsetof(PrinterInfo, PaperCount) == 396);
static_assert(offsetof(PrinterInfo, PaperOrder) == 400);
static_assert(offsetof(PrinterInfo, PaperListWord) == 404);
static_assert(offsetof(PrinterInfo, PaperList_inch) == 408);
static_assert(offsetof(PrinterInfo, PaperCount_inch) == 664);
static_assert(offsetof(PrinterInfo, PaperOrder_inch) == 668);
static_assert(offsetof(PrinterInfo, PaperListWord_inch) == 672);
static_assert(offsetof(PrinterInfo, PaperList_mm) == 676);
static_assert(offsetof(PrinterInfo, PaperCount_mm) == 932);
static_assert(offsetof(PrinterInfo, PaperOrder_mm) == 936);
static_assert(offsetof(PrinterInfo, PaperListWord_mm) == 940);
static_assert(offsetof(PrinterInfo, SourceList) == 952);
static_assert(offsetof(PrinterInfo, SourceCount) == 1080);
static_assert(offsetof(PrinterInfo, SourceOrder) == 1084);
static_assert(offsetof(PrinterInfo, PaperTypeList) == 1092);
static_assert(offsetof(PrinterInfo, PaperTypeCount) == 1220);
static_assert(offsetof(PrinterInfo, PaperTypeOrder) == 1224);
static_assert(offsetof(PrinterInfo, MediaTypeList) == 1232);
static_assert(offsetof(PrinterInfo, MediaTypeCount) == 1360);
static_assert(offsetof(PrinterInfo, MediatypeOrder) == 1364);
static_assert(offsetof(PrinterInfo, MeshDitherSlots) == 1376);
static_assert(offsetof(PrinterInfo, LineDitherSlots) == 1632);
static_assert(offsetof(PrinterInfo, dwDefAvlMemory) == 1888);
static_assert(offsetof(PrinterInfo, wPPM) == 1892);
static_assert(offsetof(PrinterInfo, wModelID) == 1894);
static_assert(offsetof(PrinterInfo, wFinisherType) == 1896);
static_assert(offsetof(PrinterInfo, MeshDitherNumbers) == 1898);
static_assert(offsetof(PrinterInfo, LineDitherNumbers) == 1930);
static_assert(offsetof(PrinterInfo, QualityType) == 1962);
static_assert(offsetof(PrinterInfo, UiResHighOnly) == 1976);
static_assert(offsetof(PrinterInfo, DotpenFontName) == 1978);
static_assert(offsetof(PrinterInfo, DotpenFontFontSize) == 2106);
static_assert(offsetof(PrinterInfo, DotpenFontSizeUnit) == 2108);
static_assert(alignof(PrinterInfo) == 4, "the record follows a 4-byte size word in the model cache");
