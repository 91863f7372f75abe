// The printer-information queries against the three sample models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllPaperRecord.h"
#include "ResourceLoader.h"
#include "SettingsModelTestSupport.h"
#include "TrayWord.h"
#include "platform/Control.h"

namespace {

// Fixture over the three sample models. Its helpers wrap the query functions so each test states
// only inputs and expected ids, names or numbers. Tests reach a model through Info, Record or
// Default.
class Queries : public SampleModels {
 protected:
  // Walks indices 0 to PaperCount-1 through GetPaperIdAt, so the vector keeps list order.
  // Comparing vectors therefore checks order as well as membership, and a count of 0 gives an
  // empty vector.
  static std::vector<int> PaperIds(const PrinterInfo* info) {
    std::vector<int> ids;
    for (int i = 0; i < info->PaperCount; ++i) ids.push_back(GetPaperIdAt(info, i));
    return ids;
  }
  // Looks the index up with FindPaperIndex and expects GetPaperDisplayName to answer the same id.
  // The buffer is zeroed, so a call that writes nothing reads back as an empty string. bytes is a
  // byte count: the default 128 is exactly the buffer's 64 WCHARs, and smaller values check
  // truncation.
  static std::u16string DisplayName(const PrinterInfo* info, int paperId, int width, int length, int unit,
                                    std::size_t bytes = 128) {
    WCHAR text[64] = {};
    EXPECT_EQ(GetPaperDisplayName(info, FindPaperIndex(info, paperId), text, bytes, width, length, unit), paperId);
    return text;
  }
  // Edits a driver data file in place, and a null value removes the key. The second call, with
  // every argument null, is the Win32 way to flush the cached profile so a following model load
  // reads the change. Tests call this before Info.
  void SetModelValue(LPCWSTR file, LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, DriverFile(file).c_str()));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  }
};

// Each case gives the user-default locale (0x0409 US English, 0x0407 German), the model, the
// expected paper ids in list order and the default paper id. The A3 model's list and default are
// identical under both locales.
TEST_F(Queries, PaperListsFollowTheCountryUnlessTheModelIsJapanese) {
  struct Case {
    LCID locale;
    LPCWSTR model;
    std::vector<int> ids;
    int defaultPaper;
  } cases[] = {
      {0x0409, kModel, {1, 5, 14, 7, 9, 11, 13, 20, 37, 27, 28, 263, 264, 256}, 1},
      {0x0407, kModel, {9, 11, 70, 13, 1, 5, 7, 27, 28, 20, 37, 43, 263, 264, 256}, 9},
      {0x0409, kMonoModel, {1, 5, 7, 9, 20, 27, 256}, 1},
      // The site file moves the mm list's default to Letter.
      {0x0407, kMonoModel, {9, 11, 13, 1, 27, 20, 256}, 1},
      {0x0409, kA3Model, {9, 8, 12, 11, 70, 13, 43, 82, 73, 74, 91, 1, 3, 5, 14, 7, 27, 28, 20, 37, 263, 264, 256}, 9},
      {0x0407, kA3Model, {9, 8, 12, 11, 70, 13, 43, 82, 73, 74, 91, 1, 3, 5, 14, 7, 27, 28, 20, 37, 263, 264, 256}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.model) + " locale " + std::to_string(c.locale));
    // Set before Info in each case, so the list checked below is the one obtained under this
    // locale.
    platform::SetUserDefaultLCID(c.locale);
    const PrinterInfo* info = Info(c.model);
    EXPECT_EQ(PaperIds(info), c.ids);
    EXPECT_EQ(GetDefaultPaperId(info), c.defaultPaper);
  }
}

// GetPrinterInfo answers null for a null name and for a model not yet loaded. It finds the record
// only after LoadModelData returns 0.
TEST_F(Queries, GetPrinterInfoFindsOnlyLoadedModelsAndClearsTheInfoBit) {
  EXPECT_EQ(GetPrinterInfo(nullptr), nullptr);
  EXPECT_EQ(GetPrinterInfo(kMonoModel), nullptr);  // not loaded yet
  ASSERT_EQ(LoadModelData(kMonoModel, nullptr, FALSE), 0);
  ModelRecord* record = FindModelRecord(kMonoModel);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Info.InfoType & 1, 1);  // InfoType=1 in the data file
  // A lower-case spelling of the name still finds the record. The answer is the record's own Info,
  // not a copy, and the lookup clears bit 0 of InfoType, which the data file had set.
  PrinterInfo* info = GetPrinterInfo(u"zev stratafax m2605");
  EXPECT_EQ(info, &record->Info);
  EXPECT_EQ(info->InfoType & 1, 0);
  EXPECT_EQ(GetPrinterInfo(u"Unknown Model"), nullptr);
}

// Index lookups answer the position in the model's list, or -1 when absent. Id 277 is registered
// as a user paper but not listed, so it answers -2, while the unregistered neighbours 276 and 278
// answer -1.
TEST_F(Queries, LookupsById) {
  const PrinterInfo* colour = Info(kModel);
  // One user paper definition: id 277 with its name, width 1480, length 2100 and two flag fields.
  UserPapers("numDefine=1\r\nPaperEntry=277,\r\nPaper277=A5W,1480,2100,1,0\r\n");
  struct Case {
    int id;
    int index;
  } papers[] = {{1, 0}, {9, 4}, {256, 13}, {8, -1}, {0, -1}, {277, -2}, {278, -1}, {276, -1}};
  for (const Case& c : papers) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(FindPaperIndex(colour, c.id), c.index);
  }
  // Sources 7, 4, 1, 259, 260, 261, 262, 258; paper types 512, 517, 513, ...
  EXPECT_EQ(FindSourceIndex(colour, 7), 0);
  EXPECT_EQ(FindSourceIndex(colour, 4), 1);
  EXPECT_EQ(FindSourceIndex(colour, 258), 7);
  EXPECT_EQ(FindSourceIndex(colour, 257), -1);
  EXPECT_EQ(FindSourceIndex(colour, 0), -1);
  EXPECT_EQ(FindPaperTypeIndex(colour, 517), 1);
  EXPECT_EQ(FindPaperTypeIndex(colour, 520), -1);
  // Media rows 0, 1, 2, 3, 4, 5, 9, 10, 7 of the built-in media table.
  EXPECT_EQ(FindMediaTypeIndex(colour, 10), 6);
  EXPECT_EQ(FindMediaTypeIndex(colour, 7), 8);
  EXPECT_EQ(FindMediaTypeIndex(colour, 16), -1);
  // The copy keeps every list but changes the first letter of ModelName. FindMediaTypeIndex then
  // finds no record by that name and answers -1, even for row 0.
  PrinterInfo orphan = *colour;
  orphan.ModelName[0] = u'X';
  EXPECT_EQ(FindMediaTypeIndex(&orphan, 0), -1);  // no record of that name
}

// Each query gets an index before the list, just past its end, and far beyond. Paper id, kind
// flags and media type id answer 0. GetPaperSize answers 0 and leaves the POINT untouched, so x
// stays 7. The tray word and printable area come from the paper at PaperOrder, Letter, whose area
// is 2450 wide.
TEST_F(Queries, IndexOutsideTheListFallsBackToTheDefault) {
  const PrinterInfo* colour = Info(kModel);
  const int count = colour->PaperCount;
  for (int index : {-1, count, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(GetPaperIdAt(colour, index), 0);
    EXPECT_EQ(GetPaperKindFlags(colour, index), 0);
    POINT size{7, 7};
    EXPECT_EQ(GetPaperSize(colour, index, &size), 0);
    EXPECT_EQ(size.x, 7);
    EXPECT_EQ(GetPaperSourceTypeWord(colour, index), GetPaperSourceTypeWord(colour, colour->PaperOrder));
    POINT area{};
    GetPaperPrintableArea(colour, index, 1, &area);
    EXPECT_EQ(area.x, 2450);  // Letter, the default
    // Source indices from 256 up address paper types, so the positive cases pass 99 instead. 99
    // lies outside the eight sources and below 256, and falls back to the first source, 7.
    EXPECT_EQ(GetSourceIdAt(colour, index < 0 ? index : 99), 7);
    EXPECT_EQ(GetMediaTypeIdAt(colour, index), 0);
  }
  EXPECT_EQ(GetSourceIdAt(colour, 1), 4);
  // 258 - 256 = 2, and paper type index 2 is 513.
  EXPECT_EQ(GetSourceIdAt(colour, 258), 513);  // paper type at index 2
  // Both 256 and 306 answer 512, the first paper type.
  EXPECT_EQ(GetPaperTypeIdAt(colour, 256), 512);
  EXPECT_EQ(GetPaperTypeIdAt(colour, 256 + 50), 512);
  EXPECT_EQ(GetMediaTypeIdAt(colour, 6), 10);
  EXPECT_EQ(GetMediaTypeValue(colour, 6), 1311);
  // The duplex bit is set in media index 0's tray word and clear in index 1's.
  EXPECT_NE(GetMediaTypeWord(colour, 0) & kTrayDuplex, 0u);
  EXPECT_EQ(GetMediaTypeWord(colour, 1) & kTrayDuplex, 0u);
  EXPECT_EQ(GetPaperKindFlags(colour, FindPaperIndex(colour, 256)) & kPaperKindCustomSize, kPaperKindCustomSize);
}

TEST_F(Queries, DefaultOrdersOutsideTheirListsCountAsTheFirstEntry) {
  // A caller's copy with orders no loader would leave: every query still
  // answers from inside the lists.
  PrinterInfo copy = *Info(kModel);
  // Each order misses its list in a different way: past the end, below -1, far past, and -2.
  copy.PaperOrder = 99;
  copy.SourceOrder = -7;
  copy.PaperTypeOrder = 1000;
  copy.MediatypeOrder = -2;
  // Out-of-range defaults resolve to the first entry: paper 1, source 7, paper type 512, media 0.
  // The printable area still comes from Letter.
  EXPECT_EQ(GetDefaultPaperId(&copy), 1);
  EXPECT_EQ(GetPaperIdAt(&copy, -1), 0);
  EXPECT_EQ(GetDefaultSourceId(&copy), 7);
  EXPECT_EQ(GetSourceIdAt(&copy, 50), 7);
  EXPECT_EQ(GetPaperTypeIdAt(&copy, 999), 512);
  EXPECT_EQ(GetMediaTypeIdAt(&copy, 77), 0);
  POINT area{};
  GetPaperPrintableArea(&copy, -1, 1, &area);
  EXPECT_EQ(area.x, 2450);
  // SourceOrder -1 stands for the default paper type.
  copy.SourceOrder = -1;
  // With SourceOrder -1, the default source is the paper type at PaperTypeOrder: index 1 is 517.
  // An out-of-range source index falls back to that same 517.
  copy.PaperTypeOrder = 1;
  EXPECT_EQ(GetDefaultSourceId(&copy), 517);
  EXPECT_EQ(GetSourceIdAt(&copy, 99), 517);
  // Empty lists answer 0.
  copy.SourceCount = copy.PaperTypeCount = copy.PaperCount = 0;
  EXPECT_EQ(GetDefaultSourceId(&copy), 0);
  EXPECT_EQ(GetDefaultPaperId(&copy), 0);
  EXPECT_EQ(GetPaperSourceTypeWord(&copy, 0), 0u);
}

// SourceOrder -1 written to the mono model's data file is still -1 after loading. The default
// devmode built for that model carries the same 517 in dmDefaultSource that GetDefaultSourceId
// answers.
TEST_F(Queries, SourceOrderMinusOneFromTheDataFiles) {
  SetModelValue(u"KTRVM26C.INI", u"PRINTERINFO", u"SourceOrder", u"-1");
  SetModelValue(u"KTRVM26C.INI", u"PRINTERINFO", u"PaperTypeOrder", u"1");
  SetModelValue(u"KTRVM26C.INI", u"VERSION", u"Ver", u"9");
  const PrinterInfo* mono = Info(kMonoModel);
  EXPECT_EQ(mono->SourceOrder, -1);
  EXPECT_EQ(GetDefaultSourceId(mono), 517);
  DriverDevmode dm = Default(kMonoModel);
  EXPECT_EQ(dm.Public.dmDefaultSource, 517);
}

// Sizes are in tenths of a millimetre: 2550 dots / 300 dpi = 8.5 in = 215.9 mm, answered as 2159.
// A4 keeps its stored 2100 x 2970.
TEST_F(Queries, PaperSizeFromMillimetresOrConvertedFromDots) {
  // Letter without its millimetre size: 2550 x 3300 dots are 215.9 x 279.4 mm.
  SetModelValue(u"KTRVPAPR.INI", u"AllPaper", u"AllPaper_mmSize6", nullptr);
  const PrinterInfo* colour = Info(kModel);
  POINT size{};
  // GetPaperSize answers 1 when it fills the POINT.
  ASSERT_EQ(GetPaperSize(colour, FindPaperIndex(colour, 1), &size), 1);
  EXPECT_EQ(size.x, 2159);
  EXPECT_EQ(size.y, 2794);
  ASSERT_EQ(GetPaperSize(colour, FindPaperIndex(colour, 9), &size), 1);
  EXPECT_EQ(size.x, 2100);
  EXPECT_EQ(size.y, 2970);
  POINT area{};
  // With 2 as the third argument, A4's area comes back with its long side in x: 3407 x 2380.
  GetPaperPrintableArea(colour, FindPaperIndex(colour, 9), 2, &area);
  EXPECT_EQ(area.x, 3407);
  EXPECT_EQ(area.y, 2380);
}

// Unit 0 writes millimetres with one decimal, unit 1 inches with two: 2159 / 254 = 8.50 and 2794 /
// 254 = 11.00. Ids 256 and 263 give different stems, and a listed paper such as Letter ignores the
// sizes.
TEST_F(Queries, CustomSizeDisplayName) {
  const PrinterInfo* colour = Info(kModel);
  EXPECT_EQ(DisplayName(colour, 256, 2159, 2794, 0), u"Custom Size 215.9 x 279.4mm");
  EXPECT_EQ(DisplayName(colour, 256, 2159, 2794, 1), u"Custom Size 8.50 x 11.00inch");
  EXPECT_EQ(DisplayName(colour, 263, 900, 1480, 0), u"Custom Paper 90.0 x 148.0mm");
  EXPECT_EQ(DisplayName(colour, 256, 2159, 2794, 0, 12), u"Custo");  // 6 units: 5 characters
  EXPECT_EQ(DisplayName(colour, 1, 2159, 2794, 0), u"Letter");
  // 8 bytes hold 4 WCHARs: three characters and the terminator.
  EXPECT_EQ(DisplayName(colour, 1, 0, 0, 0, 8), u"Let");
  // Prefilled with 'x' so the test proves an invalid index still writes the terminator and answers
  // 0.
  WCHAR text[8] = {u'x'};
  EXPECT_EQ(GetPaperDisplayName(colour, -1, text, sizeof text, 0, 0, 0), 0);
  EXPECT_EQ(text[0], 0);
}

TEST_F(Queries, DisplayNameTakesOnlyTwoFieldsFromTheName) {
  // A name from outside: nothing in it but the first two fields is ever
  // interpreted, whatever '%' sequences it holds.
  SetModelValue(u"KTRVPAPR.INI", u"AllPaper", u"AllPaper20", u"256,\"%n%x %d by %s %s%%\",1,1020,2480,3507");
  const PrinterInfo* colour = Info(kModel);
  // %d and the first %s take the width and length, 1000 and 1500, shown as 100.0 and 150.0. %n,
  // %x, the second %s and %% come through as written, and mm follows directly.
  EXPECT_EQ(DisplayName(colour, 256, 1000, 1500, 0), u"%n%x 100.0 by 150.0 %s%%mm");
}

// Names are empty until the language module is loaded, so the first GetSourceName answers 0. The
// answer counts characters written without the terminator: 20 for the full name, and 4 when 10
// bytes leave room for five units.
TEST_F(Queries, NamesFromTheLanguageModule) {
  const PrinterInfo* colour = Info(kModel);
  WCHAR text[64];
  EXPECT_EQ(GetSourceName(colour, 0, text, sizeof text), 0);  // built-in names are empty
  HMODULE module = LoadResourceModule(DriverFile(u"KTRVSLOC.DLL").c_str());
  ASSERT_NE(module, nullptr);
  // All three name tables are filled from the same module before any lookup below.
  LoadSourceNames(module);
  LoadPaperTypeNames(module);
  LoadPaperNames(module);
  EXPECT_EQ(GetSourceName(colour, 0, text, sizeof text), 20);
  EXPECT_EQ(std::u16string(text), u"Automatically Select");
  EXPECT_EQ(GetSourceName(colour, 0, text, 10), 4);
  EXPECT_EQ(std::u16string(text), u"Auto");
  EXPECT_EQ(GetSourceName(colour, 99, text, sizeof text), 20);  // the default source
  GetSourceName(colour, 258, text, sizeof text);  // the model's third paper type, 513
  EXPECT_EQ(std::u16string(text), u"Letterhead");
  GetPaperTypeName(colour, 0, text, sizeof text);
  EXPECT_EQ(std::u16string(text), u"Plain");
  EXPECT_EQ(DisplayName(colour, 256, 2159, 2794, 0), u"Custom Size 215.9 x 279.4mm");
  // LoadPaperDisplayName answers the paper id for a listed index and 0 for index 99, outside the
  // list.
  EXPECT_EQ(LoadPaperDisplayName(module, colour, FindPaperIndex(colour, 9), text, sizeof text), 9);
  EXPECT_EQ(std::u16string(text), u"A4");
  EXPECT_EQ(LoadPaperDisplayName(module, colour, 99, text, sizeof text), 0);
  FreeResourceModule(module);
}

// In every case the model without resident fonts answers exactly 180 more than the colour model.
// Class 7 at 300 dpi matches class 0, and at class 0, going from 300 to 600 dpi lowers the answer
// by 160.
TEST_F(Queries, ComputeAvailableMemory) {
  const PrinterInfo* colour = Info(kModel);    // ResidentFont
  const PrinterInfo* mono = Info(kMonoModel);  // no resident fonts
  struct Case {
    int memoryClass, dpi, withFonts;
  } cases[] = {{0, 300, 3156}, {0, 600, 2996}, {1, 600, 11088}, {2, 1200, 19120}, {3, 600, 35664}, {7, 300, 3156}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.memoryClass) + "/" + std::to_string(c.dpi));
    EXPECT_EQ(ComputeAvailableMemory(colour, c.memoryClass, c.dpi), c.withFonts);
    EXPECT_EQ(ComputeAvailableMemory(mono, c.memoryClass, c.dpi), c.withFonts + 180);
  }
}

// Negative qualities are DEVMODE DMRES codes and positive ones are dots per inch.
TEST_F(Queries, Resolutions) {
  const PrinterInfo* colour = Info(kModel);    // default -2, qualities 3,2,1,0
  const PrinterInfo* a3 = Info(kA3Model);      // default -3, qualities 3,2,1,5
  const PrinterInfo* mono = Info(kMonoModel);  // default 600, qualities 3,1,-1,0
  EXPECT_EQ(GetDefaultPrintQuality(colour), -2);
  EXPECT_EQ(GetDefaultPrintQuality(a3), -3);
  EXPECT_EQ(GetDefaultPrintQuality(mono), 600);
  // Flags are asked with -3 as the fallback quality.
  struct Case {
    const PrinterInfo* info;
    int quality, dpi, flags;
  } cases[] = {
      {colour, -4, 600, 0x2},
      {colour, -3, 600, 0x1},
      {colour, -2, 600, 0},
      {colour, -1, 300, 0x10},
      {colour, 1200, 1200, 0x1},
      {colour, 75, 600, 0x1},
      {a3, -1, 1200, 0},
      {a3, 300, 300, 0x1},
      // Mono: -2 is not offered; it answers the default quality's values.
      {mono, -4, 600, 0x2},
      {mono, -2, 600, 0},
      {mono, -1, 300, 0x10},
      {mono, 0, 600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quality));
    EXPECT_EQ(GetResolutionDpi(c.info, c.quality), c.dpi);
    // The fourth argument, -3 here, is the quality whose flags a positive quality takes. So 1200
    // and 75 both answer 0x1, the colour model's flags for -3.
    EXPECT_EQ(GetResolutionModeFlags(c.info, c.quality, 0, -3), c.flags);
  }
  // A positive quality takes the fallback's flags.
  EXPECT_EQ(GetResolutionModeFlags(colour, 600, 0, -4), 0x2);
  // GetStandardResolution answers -2 for both colour and A3, although their defaults differ (-2
  // and -3), and 600 for mono.
  EXPECT_EQ(GetStandardResolution(colour), -2);
  EXPECT_EQ(GetStandardResolution(a3), -2);
  EXPECT_EQ(GetStandardResolution(mono), 600);
  EXPECT_EQ(FindResolutionIndex(colour, 600), -4);
  EXPECT_EQ(FindResolutionIndex(colour, 300), -1);
  EXPECT_EQ(FindResolutionIndex(colour, 1200), -1);
  EXPECT_EQ(FindResolutionIndex(a3, 1200), -1);
  EXPECT_EQ(FindResolutionIndex(a3, 150), -1);
}

// The stored default is read from the record's Defaults, so changing UDPrintQuality changes the
// answer. Legal values -1 and 1200 pass through, -5 becomes -3, and 450 and 0 become 600.
TEST_F(Queries, DefaultPrintQualityOutsideTheLegalValues) {
  struct Case {
    int stored, expected;
  } cases[] = {{-1, -1}, {-5, -3}, {1200, 1200}, {450, 600}, {0, 600}};
  ModelRecord* record = Record(kMonoModel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    record->Defaults.UDPrintQuality = static_cast<int16_t>(c.stored);
    EXPECT_EQ(GetDefaultPrintQuality(&record->Info), c.expected);
  }
  // Without a record of that name the answer is -3.
  PrinterInfo orphan = record->Info;
  orphan.ModelName[0] = 0;
  EXPECT_EQ(GetDefaultPrintQuality(&orphan), -3);
}

// Unlisted papers, papers lacking the duplex bit and user papers resolve to the model's first
// paper: 1 on the colour model, 9 on the A3 model. On the A3 model, 256 and 300 both resolve to 9.
TEST_F(Queries, ResolvePaperIdKeepsOnlyPapersPrintableOnBothSides) {
  const PrinterInfo* colour = Info(kModel);
  const PrinterInfo* a3 = Info(kA3Model);
  struct Case {
    const PrinterInfo* info;
    int id, resolved;
  } cases[] = {
      {colour, 1, 1},   {colour, 5, 5}, {colour, 20, 1},  // Envelope #10 lacks the duplex bit
      {colour, 8, 1},                                     // not listed
      {colour, 277, 1},                                   // a user paper counts as 256
      {a3, 8, 8},       {a3, 256, 9},   {a3, 300, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ResolvePaperId(c.info, c.id), c.resolved);
  }
}

// The fourth field of the user definitions is 1 for 277 and 279 and 0 for 278, matching which
// count as envelopes where the size fits. 279, at 2400 wide, passes the A3 model's limits but
// exceeds the colour model's 2159 maximum width. A third argument of 1 makes custom size 256 an
// envelope, but not unregistered 276.
TEST_F(Queries, EnvelopePapers) {
  const PrinterInfo* colour = Info(kModel);
  const PrinterInfo* a3 = Info(kA3Model);
  UserPapers(
      "numDefine=3\r\nPaperEntry=277,278,279,\r\nPaper277=A5W,1480,2100,1,0\r\n"
      "Paper278=Card,1270,2032,0,1\r\nPaper279=Kaku,2400,3320,1,0\r\n");
  struct Case {
    const PrinterInfo* info;
    int id, flag, envelope;
  } cases[] = {
      {colour, 73, 0, 1},
      {colour, 264, 0, 1},
      {colour, 271, 0, 1},
      {colour, 274, 0, 1},
      {colour, 20, 0, 0},
      {colour, 256, 0, 0},
      {colour, 256, 1, 1},
      {colour, 277, 0, 1},
      {colour, 278, 0, 0},
      // Outside the colour model's limits, inside the A3 model's.
      {colour, 279, 0, 0},
      {a3, 279, 0, 1},
      {colour, 276, 1, 0},
      {colour, 280, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IsEnvelopePaper(c.info, c.id, c.flag), c.envelope);
  }
}

// Limits are in tenths of a millimetre: the colour model allows widths 900 to 2159 and lengths
// 1480 to 3556.
TEST_F(Queries, CustomSizeLimitsFollowTheFinisherBit) {
  const PrinterInfo* colour = Info(kModel);
  CustomSizeLimits free = GetCustomSizeLimits(colour);
  EXPECT_EQ(free.minWidth, 900);
  EXPECT_EQ(free.minLength, 1480);
  EXPECT_EQ(free.maxWidth, 2159);
  EXPECT_EQ(free.maxLength, 3556);
  PrinterInfo a3 = *Info(kA3Model);
  // Clearing, then setting, kFinisherInstalled on a copy moves the A3 maximum length from 4318 to
  // 12000; the minimum width is then 1000.
  a3.wFinisherType &= ~kFinisherInstalled;
  EXPECT_EQ(GetCustomSizeLimits(&a3).maxLength, 4318);
  a3.wFinisherType |= kFinisherInstalled;
  EXPECT_EQ(GetCustomSizeLimits(&a3).maxLength, 12000);
  EXPECT_EQ(GetCustomSizeLimits(&a3).minWidth, 1000);
  // The bit counts only for an A3Printer model.
  PrinterInfo c = *colour;
  c.wFinisherType |= kFinisherInstalled;
  EXPECT_EQ(GetCustomSizeLimits(&c).maxLength, 3556);
  // Without a record: the built-in free-size set.
  c.ModelName[0] = 0;
  CustomSizeLimits builtIn = GetCustomSizeLimits(&c);
  // Packing both minimums into one int checks them in a single comparison.
  EXPECT_EQ(builtIn.minWidth | builtIn.minLength << 16, 900 | 1480 << 16);
}

// The call answers 277 and writes through the buffer. With kUpqFilteredCount it writes how many
// user papers fit the model's limits: Kaku, 2400 wide, exceeds the colour model's 2159, so the
// colour count is 1 and the A3 count 2.
TEST_F(Queries, UserPaperTableThroughTheModelsLimits) {
  const PrinterInfo* colour = Info(kModel);
  const PrinterInfo* a3 = Info(kA3Model);
  UserPapers("numDefine=2\r\nPaperEntry=277,278,\r\nPaper277=A5W,1480,2100,1,0\r\nPaper278=Kaku,2400,3320,1,0\r\n");
  int16_t count = 0;
  EXPECT_EQ(QueryUserPaperTable(colour, kUpqFilteredCount, &count, sizeof count, 0), 277);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(QueryUserPaperTable(a3, kUpqFilteredCount, &count, sizeof count, 0), 277);
  EXPECT_EQ(count, 2);
  int16_t ids[1] = {};
  // The output capacity holds one id: the second is not written.
  QueryUserPaperTable(a3, kUpqIds, ids, sizeof ids, 0);
  EXPECT_EQ(ids[0], 277);
}

// Each case gives flags, colour mode code, halftone and prior mode, then the expected banding
// flag, mode and code; flags must come back unchanged. With code 3, 0x001 gives mode 1 and code 1,
// 0x004 gives mode 0 and code 3, and adding 0x010 lifts the mode to 2. With code 0, halftone 2
// turns banding on and zeros the code.
TEST_F(Queries, DeriveBlackFinishFields) {
  struct Case {
    uint16_t flags;
    int16_t colorModeCode, halftone, modeBefore;
    int16_t banding, mode, code;
  } cases[] = {
      {0x001, 3, 0, 0, 0, 1, 1}, {0x004, 3, 0, 1, 0, 0, 3}, {0x002, 3, 0, 0, 0, 1, 0},
      {0x000, 3, 0, 0, 0, 0, 0}, {0x000, 3, 0, 1, 0, 1, 0},  // mode kept
      {0x101, 3, 0, 0, 1, 1, 0},                             // 0x1 becomes 0x2 under banding
      {0x105, 3, 0, 0, 1, 1, 1},                             // low bits not exactly 1
      {0x011, 3, 0, 0, 0, 2, 1}, {0x024, 3, 0, 1, 0, 0, 3}, {0x031, 3, 0, 0, 0, 2, 1},
      {0x001, 0, 2, 0, 1, 1, 0},  // monochrome halftone 2 bands
      {0x001, 0, 1, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Zeroed so fields a case does not set start at 0.
    PrivateDevmode p{};
    p.BlackFinishFlags = c.flags;
    p.ColorModeCode = c.colorModeCode;
    p.UDhalftone = c.halftone;
    p.BlackFinishMode = c.modeBefore;
    DeriveBlackFinishFields(&p);
    EXPECT_EQ(p.BandingFlag, c.banding);
    EXPECT_EQ(p.BlackFinishMode, c.mode);
    EXPECT_EQ(p.BlackFinishCode, c.code);
    EXPECT_EQ(p.BlackFinishFlags, c.flags);
  }
}

// Without kPosterAutoDirection, kPosterPortraitDirection gives direction 1 and its absence gives
// 2.
TEST_F(Queries, PosterDirection) {
  const PrinterInfo* colour = Info(kModel);
  DriverDevmode dm = Default(kModel);  // Letter, portrait
  PrivateDevmode& p = dm.Private;
  // Without the automatic bit the portrait bit decides.
  p.PosterFlags = kPosterPortraitDirection;
  EXPECT_EQ(ChoosePosterDirection(&dm, colour), 1);
  p.PosterFlags = 0;
  EXPECT_EQ(ChoosePosterDirection(&dm, colour), 2);
  // Letter's printable area is 2450 x 3200 dots, the overlap 100 (11.8 dots).
  struct Case {
    int orientation, x, y, direction;
  } cases[] = {{1, 2, 2, 1}, {1, 1, 2, 2}, {2, 2, 2, 2}, {2, 2, 1, 2}, {2, 1, 2, 1}};
  // Portrait gives 1 for 2x2 tiles and 2 for 1x2; landscape gives 2 except for 1x2, which gives 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.orientation) + " " + std::to_string(c.x) + "x" + std::to_string(c.y));
    p.PosterFlags = kPosterAutoDirection;
    p.UDOverlapWidth = 100;
    dm.Public.dmOrientation = static_cast<short>(c.orientation);
    p.UDCstmX = c.x;
    p.UDCstmY = c.y;
    EXPECT_EQ(ChoosePosterDirection(&dm, colour), c.direction);
  }
  // A custom paper of no size cannot be divided: direction 1.
  dm.Public.dmPaperSize = 256;
  dm.Public.dmPaperWidth = 0;
  EXPECT_EQ(ChoosePosterDirection(&dm, colour), 1);
}

// GetPrinterLevel allocates the block and the caller releases it with GlobalFree. A failed read or
// the unsupported level 77 answers null. Faults are cleared first, so the level-77 call fails on
// its own.
TEST_F(Queries, GetPrinterLevel) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &printer, nullptr));
  LPBYTE block = GetPrinterLevel(printer, 2);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(block)->pDriverName), kModel);
  GlobalFree(block);
  platform::InjectFault("GetPrinterW", ERROR_ACCESS_DENIED, 1);  // the read after the size query
  EXPECT_EQ(GetPrinterLevel(printer, 2), nullptr);
  platform::ClearFaults();
  EXPECT_EQ(GetPrinterLevel(printer, 77), nullptr);
  ClosePrinter(printer);
}

}  // namespace
