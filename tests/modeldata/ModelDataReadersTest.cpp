// The section readers of the model data files, on small files written into
// a fresh sandbox per test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BuiltInTables.h"
#include "ModelDataReaders.h"
#include "ModelDataTestSupport.h"
#include "SandboxTest.h"
#include "SettingsIni.h"
#include "TrayWord.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

// The default and custom files always land at these two fixed paths, so a second Files call in the
// same test replaces the file that the first call wrote.
constexpr const char16_t* kDefaultPath = u"C:\\Data\\MODELD.INI";
constexpr const char16_t* kCustomPath = u"C:\\Data\\MODELC.INI";

// Copies the first count items of a fixed array into a vector, so that gtest compares and prints
// the whole list at once; count must not exceed the array's capacity.
template <typename T>
std::vector<int32_t> List(const T* list, int count) {
  return std::vector<int32_t>(list, list + count);
}

// Each test starts in a fresh sandbox with the user locale set to the United States, because the
// paper list that ReadPrinterInfo picks depends on the user's country.
class ModelFileReaders : public ktrvtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    platform::SetUserDefaultLCID(0x0409);
  }
  // Tests change the locale and the ANSI code page, so both go back to the United States and 1252
  // before the sandbox is torn down.
  void TearDown() override {
    platform::SetUserDefaultLCID(0x0409);
    platform::SetAnsiCodePage(1252);
    SandboxTest::TearDown();
  }
  // Writes the model's files; an empty text leaves that file out.
  ModelFiles Files(const std::string& defaultText, const std::string& customText = "") {
    if (!defaultText.empty()) KTRV_WRITE_INI(kDefaultPath, defaultText);
    if (!customText.empty()) KTRV_WRITE_INI(kCustomPath, customText);
    // An empty path in ModelFiles tells the readers that the file does not exist, which is how
    // PrinterInfoBuiltInDefaults reaches the built-in values.
    return ModelFiles{defaultText.empty() ? u"" : kDefaultPath, customText.empty() ? u"" : kCustomPath};
  }
  // The record starts zeroed, and ReadPrinterInfo copies the given model name into ModelName, as
  // the first test checks.
  static PrinterInfo Info(const ModelFiles& files) {
    PrinterInfo info{};
    ReadPrinterInfo(&info, u"Test Model", files);
    return info;
  }
};

// With no files at all, every list, order and number below comes from the built-in capability word
// and tables.
TEST_F(ModelFileReaders, PrinterInfoBuiltInDefaults) {
  PrinterInfo info = Info(ModelFiles{u"", u""});
  EXPECT_EQ(std::u16string(info.ModelName), u"Test Model");
  EXPECT_EQ(info.InfoType, 0);
  EXPECT_EQ(info.iLogoBmpID, 1);
  EXPECT_EQ(info.Capabilities, kDefaultCapabilities);
  // The Japan bit of the built-in word keeps the PaperSize list.
  EXPECT_EQ(List(info.PaperList, info.PaperCount),
            (std::vector<int32_t>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 17, 18, 33, 34, 19}));
  EXPECT_EQ(info.PaperOrder, 1);
  EXPECT_EQ(List(info.SourceList, info.SourceCount), (std::vector<int32_t>{0, 7, 1, 2, 6}));
  EXPECT_EQ(List(info.PaperTypeList, info.PaperTypeCount), (std::vector<int32_t>{0, 5, 1, 4, 6, 7, 3, 2}));
  EXPECT_EQ(List(info.MediaTypeList, info.MediaTypeCount), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 9, 10, 7}));
  EXPECT_EQ(info.dwDefAvlMemory, 3696u);
  EXPECT_EQ(info.wPPM, 18);
  EXPECT_EQ(info.wModelID, 32);
  EXPECT_EQ(info.wFinisherType, 0x1A01);
  EXPECT_EQ(List(info.QualityType, 4), (std::vector<int32_t>{3, 2, 1, 0}));
  EXPECT_EQ(info.UiResHighOnly, 0);
  EXPECT_EQ(info.DotpenFontName[0], 0);
  // Both dither lists hold 32 places: the built-in mesh numbers run 1..9 and the line numbers
  // 10..18, and every place after the ninth is 0.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(info.MeshDitherNumbers[i], i < 9 ? i + 1 : 0) << i;
    EXPECT_EQ(info.LineDitherNumbers[i], i < 9 ? i + 10 : 0) << i;
  }
}

// Keys are merged one at a time: wPPM 30 comes from the custom file, and wModelID 40 comes from
// the default file because the custom file lacks that key.
TEST_F(ModelFileReaders, CustomFileOverDefaultFile) {
  PrinterInfo info = Info(Files(
      "[PRINTERINFO]\nInfoType=5\nwPPM=20\nwModelID=40\nSource=0,7\nDotpenFontName=\"Courier New\"\n"
      "QualityType=1,1,1,1\n[DITHER]\nUDlpgrayEntryMesh=6,6\n",
      "[PRINTERINFO]\nInfoType=\nwPPM=30\nSource=\nQualityType=5\n[DITHER]\nUDlpgrayEntryLine=15\n"));
  EXPECT_EQ(info.wPPM, 30);
  EXPECT_EQ(info.wModelID, 40);
  // A number key present but empty in the custom file reads as 0.
  EXPECT_EQ(info.InfoType, 0);
  // An empty list text in the custom file counts as missing there.
  EXPECT_EQ(List(info.SourceList, info.SourceCount), (std::vector<int32_t>{0, 7}));
  // A list is taken whole from one file.
  EXPECT_EQ(List(info.QualityType, 4), (std::vector<int32_t>{5, 0, 0, 0}));
  // The quotes around the face name in the file are stripped.
  EXPECT_EQ(std::u16string(info.DotpenFontName), u"Courier New");
  // The mesh list "6,6" from the default file survives, because the custom file gives only a line
  // entry; its third place stays 0.
  EXPECT_EQ(info.MeshDitherNumbers[0], 6);
  EXPECT_EQ(info.MeshDitherNumbers[2], 0);
  // The custom "15" replaces the whole built-in line list, so the place after it is 0 rather than
  // the built-in 11.
  EXPECT_EQ(info.LineDitherNumbers[0], 15);
  EXPECT_EQ(info.LineDitherNumbers[1], 0);
}

TEST_F(ModelFileReaders, EmptyListValues) {
  // An empty PaperType gives an empty list, an empty Source the one item 0.
  PrinterInfo info = Info(Files("[PRINTERINFO]\nPaperType=\nSource=\n", "[PRINTERINFO]\nPaperType=\nSource=\n"));
  EXPECT_EQ(info.PaperTypeCount, 0);
  EXPECT_EQ(List(info.SourceList, info.SourceCount), (std::vector<int32_t>{0}));
}

TEST_F(ModelFileReaders, IndicesOutsideTheirTablesAreDropped) {
  PrinterInfo info = Info(Files(
      "[PRINTERINFO]\nJapan=Yes\nPaperSize=0,64,-1,3,70\nPaperOrder=5\nSource=0,32,7\nSourceOrder=40\n"
      "PaperType=0,9,8\nPaperTypeOrder=-1\nMediaType=0,21,20\nMediatypeOrder=2\nQualityType=3,8,-2,7\n"));
  // List items are unsigned: "-1" reads as 1.
  EXPECT_EQ(List(info.PaperList, info.PaperCount), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(info.PaperList[3], 0);  // nothing left behind the list
  // PaperOrder 5 points past the three papers that remain, so it resets to 0.
  EXPECT_EQ(info.PaperOrder, 0);
  EXPECT_EQ(List(info.SourceList, info.SourceCount), (std::vector<int32_t>{0, 7}));
  EXPECT_EQ(info.SourceOrder, 0);
  EXPECT_EQ(List(info.PaperTypeList, info.PaperTypeCount), (std::vector<int32_t>{0, 8}));
  EXPECT_EQ(info.PaperTypeOrder, 0);
  // MediaType 21 is dropped while 20 is kept, so 20 is the highest media index accepted here.
  EXPECT_EQ(List(info.MediaTypeList, info.MediaTypeCount), (std::vector<int32_t>{0, 20}));
  // MediatypeOrder 2 equals the list's count of 2, which already lies outside the list.
  EXPECT_EQ(info.MediatypeOrder, 0);
  // QualityType keeps its four places: 8 and -2 fall outside and become -1 in place instead of
  // being removed, while 7 stays.
  EXPECT_EQ(List(info.QualityType, 4), (std::vector<int32_t>{3, -1, -1, 7}));

  // -1 is the one order outside its list that means something.
  info = Info(Files("[PRINTERINFO]\nSourceOrder=-1\n"));
  EXPECT_EQ(info.SourceOrder, -1);
}

TEST_F(ModelFileReaders, ListsAreCutAtTheirCapacities) {
  std::string many;
  // i % 8 keeps every item within 0..7, indices shown above to be kept, so only the capacity
  // limits the count: 40 items are cut to 32.
  for (int i = 0; i < 40; ++i) many += std::to_string(i % 8) + ",";
  PrinterInfo info = Info(Files("[PRINTERINFO]\nSource=" + many + "\nQualityType=1,2,3,4,5,6\n"));
  EXPECT_EQ(info.SourceCount, 32);
  EXPECT_EQ(List(info.QualityType, 4), (std::vector<int32_t>{1, 2, 3, 4}));
}

// With Japan=No, the United States and Canada take PaperSize_inch and PaperOrder_inch, while
// Germany and Japan take PaperSize_mm and PaperOrder_mm; the plain PaperSize list is replaced.
TEST_F(ModelFileReaders, PaperListOfTheUsersCountry) {
  const std::string text =
      "[PRINTERINFO]\nJapan=No\nPaperSize=0,1\nPaperOrder=1\nPaperSize_inch=5,6,0\nPaperOrder_inch=2\n"
      "PaperSize_mm=0,1,2,3\nPaperOrder_mm=3\n";
  ModelFiles files = Files(text);
  const struct {
    LCID locale;
    std::vector<int32_t> list;
    int order;
  } cases[] = {
      {0x0409, {5, 6, 0}, 2},     // United States, country 1
      {0x1009, {5, 6, 0}, 2},     // Canada, country 2
      {0x0407, {0, 1, 2, 3}, 3},  // Germany, country 49
      {0x0411, {0, 1, 2, 3}, 3},  // Japan, country 81
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    platform::SetUserDefaultLCID(c.locale);
    PrinterInfo info = Info(files);
    EXPECT_EQ(List(info.PaperList, info.PaperCount), c.list);
    EXPECT_EQ(info.PaperOrder, c.order);
    // The variants themselves stay.
    EXPECT_EQ(List(info.PaperList_inch, info.PaperCount_inch), (std::vector<int32_t>{5, 6, 0}));
    EXPECT_EQ(List(info.PaperList_mm, info.PaperCount_mm), (std::vector<int32_t>{0, 1, 2, 3}));
  }
  // With the Japan bit the PaperSize list stays wherever the user is.
  platform::SetUserDefaultLCID(0x0409);
  PrinterInfo info = Info(Files("[PRINTERINFO]\nJapan=Yes\nPaperSize=0,1\nPaperSize_inch=5,6\n"));
  EXPECT_EQ(List(info.PaperList, info.PaperCount), (std::vector<int32_t>{0, 1}));
}

// Three locales count as inch countries; the others, including the unknown 0x7777, give 0.
TEST_F(ModelFileReaders, InchCountries) {
  const struct {
    LCID locale;
    int inch;
  } cases[] = {{0x0409, 1}, {0x1009, 1}, {0x0C0C, 1}, {0x0407, 0}, {0x040C, 0}, {0x0411, 0}, {0x0416, 0}, {0x7777, 0}};
  for (const auto& c : cases) {
    platform::SetUserDefaultLCID(c.locale);
    EXPECT_EQ(IsInchLocale(), c.inch) << std::hex << c.locale;
  }
}

TEST_F(ModelFileReaders, CapabilityKeysAndBits) {
  const struct {
    const char* key;
    uint32_t bit;
  } keys[] = {
      {"True1200", 0x1},         {"ResidentFont", 0x2},    {"Japan", 0x4},
      {"A3Printer", 0x8},        {"NoWatermark", 0x10},    {"Duplex", 0x20},
      {"DirectRaster", 0x40},    {"EnvRotate", 0x200},     {"Collate", 0x400},
      {"FontSubstitution", 0x800}, {"DuplexOption", 0x1000}, {"Fast600", 0x2000},
      {"OnlyFast600", 0x4000},   {"Monochrome", 0x8000},   {"ReversePortrait", 0x10000},
      {"MKK", 0x20000},          {"GL2", 0x40000},         {"MTP_ShortFeed", 0x100000},
      {"Finisher", 0x200000},    {"WideUserDefinePaper", 0x800000}, {"MPT_Duplex", 0x1000000},
      {"OptionTray", 0x4000000}, {"OperationPanel", 0x8000000}, {"FastMonoPrint", 0x10000000},
      {"OfficeDocument", 0x20000000}, {"PermanentOverlay", 0x40000000}, {"No56Scale", 0x80000000},
  };
  // A default file that answers No to every key; ReadCapabilityFlags returning 0 shows that each
  // listed key clears its built-in bit and that no other bit is set.
  std::string allNo = "[PRINTERINFO]\n";
  for (const auto& k : keys) allNo += std::string(k.key) + "=No\n";
  EXPECT_EQ(ReadCapabilityFlags(Files(allNo)), 0u);
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    // In the custom file, over a No of the default file.
    EXPECT_EQ(ReadCapabilityFlags(Files(allNo, "[PRINTERINFO]\n" + std::string(k.key) + "=yes\n")), k.bit);
  }
}

TEST_F(ModelFileReaders, CapabilityPrecedence) {
  // Custom over default; a malformed custom value falls back to the default
  // file; neither file: the built-in bit.
  ModelFiles files = Files("[PRINTERINFO]\nDuplex=Yes\nMKK=Yes\nJapan=No\nResidentFont=Ya\n",
                           "[PRINTERINFO]\nDuplex=No\nMKK=Ya\n");
  uint32_t word = ReadCapabilityFlags(files);
  EXPECT_EQ(word & 0x20, 0u);
  EXPECT_EQ(word & 0x20000, 0x20000u);
  // Japan=No in the default file clears the Japan bit, which is set in the built-in word.
  EXPECT_EQ(word & 0x4, 0u);
  EXPECT_EQ(word & 0x2, 0x2u);    // malformed in both: built-in
  EXPECT_EQ(word & 0x800, 0x800u);  // missing in both: built-in
}

// The HeiseFont key sets kCapHeiseFont only when files.japaneseSystem is true; what the file says
// is not enough on its own.
TEST_F(ModelFileReaders, HeiseFontOnlyOnAJapaneseSystem) {
  ModelFiles files = Files("[PRINTERINFO]\nHeiseFont=Yes\n");
  EXPECT_FALSE(IsJapaneseSystem());  // no USER.EXE
  // Installs a USER.EXE whose translation does not make the system Japanese; passing true below
  // installs one that does.
  ktrvtest::InstallUserExe(false);
  // The user's locale and code page do not make the system Japanese: only
  // the translation of USER.EXE does.
  platform::SetUserDefaultLCID(0x0411);
  platform::SetAnsiCodePage(932);
  EXPECT_FALSE(IsJapaneseSystem());
  // ReadCapabilityFlags takes the answer from files.japaneseSystem rather than asking the system,
  // so the field is refreshed after every change.
  files.japaneseSystem = IsJapaneseSystem();
  EXPECT_EQ(ReadCapabilityFlags(files) & kCapHeiseFont, 0u);
  platform::SetUserDefaultLCID(0x0409);
  platform::SetAnsiCodePage(1252);
  ktrvtest::InstallUserExe(true);
  EXPECT_TRUE(IsJapaneseSystem());
  files.japaneseSystem = IsJapaneseSystem();
  EXPECT_EQ(ReadCapabilityFlags(files) & kCapHeiseFont, kCapHeiseFont);
}

// Two rows: A4 and Letter, in 1/300 inch.
AllPaperTable TwoPapers() {
  AllPaperTable t{};
  t.Rows[0].PaperId = 9;
  t.Rows[0].Width = 2480;
  t.Rows[0].Length = 3507;
  t.Rows[1].PaperId = 1;
  t.Rows[1].Width = 2550;
  t.Rows[1].Length = 3300;
  t.RowCount = 2;
  return t;
}

// Read writes the PaperSize info first, then runs two passes: the default file seeded with the
// built-in record, then the custom file seeded with the first pass's result, with the flag true
// marking the second pass.
class DefaultSettingsReader : public ModelFileReaders {
 protected:
  // Both passes over the model's files, as a record is built.
  DefaultSettings Read(const ModelFiles& files, const std::string& info = "[PRINTERINFO]\nPaperSize=0,1\n") {
    KTRV_WRITE_INI(u"C:\\Data\\INFO.INI", info);
    // A fresh record for each call, so an earlier Read in the same test leaves nothing behind.
    m_record = ModelRecord{};
    ReadPrinterInfo(&m_record.Info, u"Test Model", ModelFiles{u"C:\\Data\\INFO.INI", u""});
    DefaultSettings builtIn;
    BuiltInDefaultSettings(&builtIn);
    ReadDefaultSettings(&m_record, u"Test Model", files.defaultFile, builtIn, false, m_papers);
    // A copy, so the second pass reads the first pass's values from a record separate from the one
    // it writes.
    DefaultSettings first = m_record.Defaults;
    ReadDefaultSettings(&m_record, u"Test Model", files.customFile, first, true, m_papers);
    return m_record.Defaults;
  }
  ModelRecord m_record{};
  AllPaperTable m_papers = TwoPapers();
};

TEST_F(DefaultSettingsReader, BuiltInRecord) {
  DefaultSettings d;
  BuiltInDefaultSettings(&d);
  EXPECT_EQ(d.UDSource_Cover, 1);
  EXPECT_EQ(d.UDdwSignature, -1);
  EXPECT_EQ(d.UDdwRegistColor, 0xC0C0C0u);
  EXPECT_EQ(d.UDOverlapWidth, 100);
  EXPECT_EQ(d.UDdmScale, 100);
  EXPECT_EQ(d.UDImageThinOut, -3);
  EXPECT_EQ(d.UDfDriverExpand, 100);
  EXPECT_EQ(d.UDwFontSize, 72);
  EXPECT_EQ(d.UDwAngle, 45);
  EXPECT_EQ(std::u16string(d.UDszFont), u"Arial");
  EXPECT_EQ(d.UDlfWeight, 400);
  EXPECT_EQ(d.UDdwColor, 0xC0C0C0u);
  EXPECT_EQ(d.UDWM_XOffset, 118);
  EXPECT_EQ(d.UDDarkness, 128);
  EXPECT_EQ(d.UDPrDensity, -3);
  EXPECT_EQ(d.UDUiQuality, -3);
  EXPECT_EQ(d.UDDizaling, 1);
  EXPECT_EQ(d.UDMPTsizechk, 0);
  // ModelName stays empty until ReadDefaultSettings copies in the model's name.
  EXPECT_EQ(d.ModelName[0], 0);
}

// UDCopies 7 and UDPrDensity -1 come from the custom file, while UDOrientation 2 comes from the
// default file, which is the only one that has the key.
TEST_F(DefaultSettingsReader, CustomKeysOverrideDefaultKeysOneByOne) {
  DefaultSettings d = Read(Files("[COPIES]\nUDCopies=5\n[ORIENTAION]\nUDOrientation=2\n[MISC]\nUDPrDensity=2\n",
                                 "[COPIES]\nUDCopies=7\n[MISC]\nUDPrDensity=-1\n"));
  EXPECT_EQ(d.UDCopies, 7);
  EXPECT_EQ(d.UDOrientation, 2);
  EXPECT_EQ(d.UDPrDensity, -1);
  EXPECT_EQ(d.UDdwPageBorder, 1);  // neither file: built in
  EXPECT_EQ(std::u16string(d.ModelName), u"Test Model");
}

// The second pass runs even without a custom file. In these cases a final 1 comes out as 0, a
// final 2 comes out as 1, and the absence of the key in both files gives 1.
TEST_F(DefaultSettingsReader, SpoolEmfIsInvertedByTheSecondPass) {
  const struct {
    const char* defaultText;
    const char* customText;
    int16_t spool;
  } cases[] = {
      {"[DETAILSETTING]\nUDSpoolEMF=1\n", "", 0},
      {"[X]\n", "", 1},
      {"[DETAILSETTING]\nUDSpoolEMF=0\n", "[DETAILSETTING]\nUDSpoolEMF=1\n", 0},
      {"[DETAILSETTING]\nUDSpoolEMF=1\n", "[DETAILSETTING]\nUDSpoolEMF=2\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.defaultText) + c.customText);
    // Removes a custom file written by an earlier case, so each case sees only its own files.
    DeleteFileW(kCustomPath);
    EXPECT_EQ(Read(Files(c.defaultText, c.customText)).UDSpoolEMF, c.spool);
  }
}

TEST_F(DefaultSettingsReader, NeverAProofOrSecureJob) {
  // Whatever either file says, UDwJobType ends as 0; here both 2 and 1 are turned away.
  EXPECT_EQ(Read(Files("[COPIES]\nUDwJobType=2\n", "[COPIES]\nUDwJobType=1\n")).UDwJobType, 0);
}

// Colours and band widths accept a 0x prefix (0x14 reads as 20). Unlike InfoType in PRINTERINFO,
// which an empty custom value turns into 0, an empty value here keeps the earlier value.
TEST_F(DefaultSettingsReader, TextKeys) {
  DefaultSettings d = Read(Files(
      "[LAYOUTTYPE]\nUDdwRegistColor=0x0000FF\n[ETC]\nUDBandWidth_Nup=0x14\nUDBandWidth_BookLet=30\n"
      "[WATERMARK]\nUDszFont=\"Arial Black\"\nUDdwColor=\n",
      "[ETC]\nUDBandWidth_BookLet=\n[WATERMARK]\nUDszFont=\"A Face Name Longer Than Thirty-One Units\"\n"));
  EXPECT_EQ(d.UDdwRegistColor, 0xFFu);
  EXPECT_EQ(d.UDBandWidth_Nup, 20);
  EXPECT_EQ(d.UDBandWidth_BookLet, 30);  // empty in the custom file: the first pass's value stays
  EXPECT_EQ(d.UDdwColor, 0xC0C0C0u);     // empty: built in
  // The 40-character face name is cut to its first 31 characters, "A Face Name Longer Than
  // Thirty-", and a terminator follows.
  EXPECT_EQ(std::u16string(d.UDszFont), u"A Face Name Longer Than Thirty-");
  EXPECT_EQ(d.UDszFont[31], 0);
}

// The PaperOrder item of PaperSize names the paper, index 0 giving id 9 and index 1 giving id 1,
// and its TwoPapers row, in 1/300 inch, is turned into tenths of a millimetre: Letter 2550·254/300
// = 2159.
TEST_F(DefaultSettingsReader, DefaultPaperAndCoverSource) {
  const struct {
    const char* info;
    int32_t id;
    int16_t width, length;
  } cases[] = {
      // A4's length is taken one unit longer before the conversion.
      {"[PRINTERINFO]\nPaperSize=0,1\nPaperOrder=0\n", 9, 2100, 2970},
      {"[PRINTERINFO]\nPaperSize=0,1\nPaperOrder=1\n", 1, 2159, 2794},
      // An order outside the list falls back to the first paper.
      {"[PRINTERINFO]\nPaperSize=1\nPaperOrder=3\n", 1, 2159, 2794},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    DefaultSettings d = Read(ModelFiles{u"", u""}, c.info);
    EXPECT_EQ(d.DefaultPaperId, c.id);
    EXPECT_EQ(d.DefaultPaperWidth, c.width);
    EXPECT_EQ(d.DefaultPaperLength, c.length);
  }
  // UDSource_Cover 1 is the second source of "0,7,1,2,6": SourceTable row 7, DMBIN_MANUAL.
  EXPECT_EQ(Read(ModelFiles{u"", u""}).CoverSourceId, 4);
  // A cover source of 2 picks the third built-in source; 9 lies past the five sources and -1
  // before them, and both give 0.
  EXPECT_EQ(Read(Files("[PAPER]\nUDSource_Cover=2\n")).CoverSourceId, 1);
  EXPECT_EQ(Read(Files("[PAPER]\nUDSource_Cover=9\n")).CoverSourceId, 0);
  EXPECT_EQ(Read(Files("[PAPER]\nUDSource_Cover=-1\n")).CoverSourceId, 0);
}

// Fields that have no INI key are copied straight from the defaults record passed in; only
// UDCopies is read from the file.
TEST_F(DefaultSettingsReader, FieldsWithoutKeysComeFromTheDefaultsRecord) {
  DefaultSettings defaults;
  BuiltInDefaultSettings(&defaults);
  defaults.CoverOption = 5;
  defaults.FinishingValue = 0x1234;
  defaults.WatermarkFlags = 0x101;
  platform::CopyText(defaults.WatermarkName, 20, u"W0000880");
  defaults.TrailingValue = 77;
  ModelRecord record{};
  // A single first pass over the default file only, seeded with the altered record.
  ReadDefaultSettings(&record, u"M", Files("[COPIES]\nUDCopies=3\n").defaultFile, defaults, false, m_papers);
  EXPECT_EQ(record.Defaults.CoverOption, 5);
  EXPECT_EQ(record.Defaults.FinishingValue, 0x1234u);
  EXPECT_EQ(record.Defaults.WatermarkFlags, 0x101);
  EXPECT_EQ(std::u16string(record.Defaults.WatermarkName), u"W0000880");
  EXPECT_EQ(record.Defaults.TrailingValue, 77u);
  EXPECT_EQ(record.Defaults.UDCopies, 3);
}

TEST_F(DefaultSettingsReader, ModelNameKeepsAtMost127Characters) {
  std::u16string name(200, u'M');
  ModelRecord record{};
  DefaultSettings builtIn;
  BuiltInDefaultSettings(&builtIn);
  // An empty path means no file is read, so only the name is cut: 200 characters become 127.
  ReadDefaultSettings(&record, name.c_str(), u"", builtIn, false, m_papers);
  EXPECT_EQ(std::u16string(record.Defaults.ModelName), name.substr(0, 127));
}

TEST_F(ModelFileReaders, FontSubstitutionsFromTheDefaultFileOnly) {
  ModelFiles files = Files("[SUBSTTABLE]\n1=\"Arial\",\"Helvetica\",1\n2=\"Wide, Face\",Courier,-2\n4=\"X\",\"Y\",4\n",
                           "[SUBSTTABLE]\n3=\"Custom\",\"Face\",3\n");
  ModelRecord record{};
  ReadFontSubstitutions(&record, files.defaultFile);
  // The count stays at the capacity of 32 even though only two entries were read.
  EXPECT_EQ(record.FontSubstitutionCount, 32);
  EXPECT_EQ(std::u16string(record.FontSubstitutions[0].TrueTypeFace), u"Arial");
  EXPECT_EQ(std::u16string(record.FontSubstitutions[0].PrinterFont), u"Helvetica");
  EXPECT_EQ(record.FontSubstitutions[0].Number, 1);
  // A quoted face may contain a comma, an unquoted one such as Courier is accepted, and the number
  // keeps its sign.
  EXPECT_EQ(std::u16string(record.FontSubstitutions[1].TrueTypeFace), u"Wide, Face");
  EXPECT_EQ(std::u16string(record.FontSubstitutions[1].PrinterFont), u"Courier");
  EXPECT_EQ(record.FontSubstitutions[1].Number, -2);
  // Reading stops at the first missing key.
  EXPECT_EQ(record.FontSubstitutions[2].TrueTypeFace[0], 0);
  // Key 4 of the default file is never reached because key 3 is missing there, and the custom
  // file's key 3 is not read at all.
  EXPECT_EQ(record.FontSubstitutions[3].TrueTypeFace[0], 0);
}

TEST_F(ModelFileReaders, CustomSizeLimits) {
  ModelRecord record{};
  ReadCustomSizeLimits(&record, Files("[USERFREESIZE]\nUDFreeSize_Portrait=1,2,3,4,5,6,7,8\n",
                                      "[USERFREESIZE]\nUDFinisherSize_Landscape=9,10\n"));
  // The DPI-change sets have no keys and keep fixed limits.
  const CustomSizeLimits& dpi = record.SizeLimits[kSizeSetDpiChangePortrait];
  EXPECT_EQ(dpi.maxWidth, 2159);
  EXPECT_EQ(dpi.maxLengthDots, 3507);
  EXPECT_EQ(dpi.minLength, 1480);
  EXPECT_EQ(record.SizeLimits[kSizeSetDpiChangeLandscape].maxWidth, 2970);
  const CustomSizeLimits& free = record.SizeLimits[kSizeSetFreePortrait];
  // The eight numbers fill the fields in order, maxWidth first and minLengthDots eighth.
  EXPECT_EQ(free.maxWidth, 1);
  EXPECT_EQ(free.minLengthDots, 8);
  // The finisher portrait set also has no key here; 12000·300/254 ≈ 14173.2 gives its length in
  // 1/300-inch dots.
  EXPECT_EQ(record.SizeLimits[kSizeSetFinisherPortrait].maxLength, 12000);
  EXPECT_EQ(record.SizeLimits[kSizeSetFinisherPortrait].maxLengthDots, 14173);
  const CustomSizeLimits& finisher = record.SizeLimits[kSizeSetFinisherLandscape];
  EXPECT_EQ(finisher.maxWidth, 9);
  // "9,10" fills only maxWidth and maxLength.
  EXPECT_EQ(finisher.maxLength, 10);
  EXPECT_EQ(finisher.minLengthDots, 0);  // fewer numbers leave the rest 0
}

TEST_F(ModelFileReaders, TrayWordsOfPapersAndMedia) {
  ModelFiles files = Files(
      "[PaperSourceType]\n1=TRAY.1_________ + STK.U_ + FIN.__ + EJS_______\n2=TRAY._2________ + STK._D + FIN.__ + "
      "EJS_______\n"
      "[AllMediatype]\n1=TRAY.1_________ + STK.U_ + FIN.__ + EJS_______\n",
      "[PaperSourceType]\n2=TRAY.________D_ + STK.UD + FIN.UD + EJS23L23PS\n3=\n");
  ModelRecord record{};
  // Key n of PaperSourceType sets PaperTrayWords[n-1] for n up to the row count of 4. An empty
  // custom key 3 falls back to the default word, as does the missing key 4, and words from index 4
  // on stay 0.
  ReadPaperSourceTypes(&record, files, 4);
  EXPECT_EQ(record.PaperTrayWords[0], 0x10001u);
  EXPECT_EQ(record.PaperTrayWords[1], 0x5F0F0100u);  // custom over default
  EXPECT_EQ(record.PaperTrayWords[2], kDefaultTrayWord);
  EXPECT_EQ(record.PaperTrayWords[3], kDefaultTrayWord);
  EXPECT_EQ(record.PaperTrayWords[4], 0u);  // past the paper table's rows

  // Id and NameStringId come from the reader itself rather than from the files, and key 1 of
  // AllMediatype supplies the tray word of entry 0; entries without a key take kDefaultTrayWord.
  ReadMediaTypes(&record, files);
  ASSERT_EQ(record.MediaTypeCount, 21);
  EXPECT_EQ(record.MediaTypes[0].Id, 0);
  EXPECT_EQ(record.MediaTypes[0].NameStringId, 1314);
  EXPECT_EQ(record.MediaTypes[0].TrayWord, 0x10001u);
  EXPECT_EQ(record.MediaTypes[6].Id, 9);
  EXPECT_EQ(record.MediaTypes[6].NameStringId, 1309);
  EXPECT_EQ(record.MediaTypes[20].Id, 23);
  EXPECT_EQ(record.MediaTypes[20].NameStringId, 1307);
  EXPECT_EQ(record.MediaTypes[20].TrayWord, kDefaultTrayWord);
  EXPECT_EQ(record.MediaTypes[20].Value, 0);
  EXPECT_EQ(record.MediaTypes[21].Id, 0);
}

TEST_F(ModelFileReaders, AllPaperTable) {
  std::string text =
      "[AllPaper]\n"
      "AllPaper1=9,\"A4\",0,1001,2480,3507\n"
      "AllPaper_port1=2380,3407,50,50,2,\"A4\"\n"
      "AllPaper_land1=3407,2380,50,50,12,\"ABCDEFGHIJ\"\n"
      "AllPaper_mmSize1=2100,2970\n"
      "AllPaper2=1,Letter,0,1002,2550,3300\n"
      "AllPaper_port2=2450,3200,50,50,2,\"\\x01\\xF2\"\n"
      "AllPaper3=263,\"Custom Size %s x %s\",1,1003,2480,3507\n";
  // Rows 4..29 hold other papers; row 30 is A3, whose second entry in the
  // name table lies at row 33.
  for (int n = 4; n <= 29; ++n) text += "AllPaper" + std::to_string(n) + "=999,\"P\",0,0,100,100\n";
  // Row 31 is missing, so AllPaper32 is never read.
  text += "AllPaper30=8,\"A3\",0,0,3507,4960\nAllPaper32=11,\"A5\",0,0,1748,2480\n";
  KTRV_WRITE_INI(u"C:\\Data\\PAPER.INI", text);
  AllPaperTable table;
  // The 0xAA fill shows that the reader writes every field, including clearing the rows past the
  // last one read.
  std::memset(&table, 0xAA, sizeof table);
  ASSERT_EQ(ReadAllPaperTable(&table, u"C:\\Data\\PAPER.INI"), 30);  // stops at the first missing row
  EXPECT_EQ(table.RowCount, 30);

  const AllPaperRecord& a4 = table.Rows[0];
  EXPECT_EQ(a4.PaperId, 9);
  EXPECT_EQ(std::u16string(a4.Name), u"A4");
  // The name string ids are found from the paper id; this row's 300 and 9000 are the first pair.
  EXPECT_EQ(a4.NameStringId, 300);
  EXPECT_EQ(a4.SecondNameStringId, 9000);
  EXPECT_EQ(a4.Value, 1001);
  EXPECT_EQ(a4.Width, 2480);
  EXPECT_EQ(a4.Length, 3507);
  EXPECT_EQ(a4.PortraitValues[0], 2380);
  EXPECT_EQ(a4.PortraitValues[3], 50);
  // The fifth number gives the byte count, and the quoted text fills the bytes, zero-padded to 8.
  EXPECT_EQ(a4.PortraitByteCount, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a4.PortraitBytes), 8), std::string("A4\0\0\0\0\0\0", 8));
  EXPECT_EQ(a4.LandscapeValues[0], 3407);
  // The landscape entry asks for 12 bytes with a ten-character text, and both the count and the
  // bytes stop at 8.
  EXPECT_EQ(a4.LandscapeByteCount, 8);  // at most 8 bytes are kept
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a4.LandscapeBytes), 8), "ABCDEFGH");
  EXPECT_EQ(a4.WidthMm, 2100);
  EXPECT_EQ(a4.LengthMm, 2970);

  const AllPaperRecord& letter = table.Rows[1];
  EXPECT_EQ(std::u16string(letter.Name), u"Letter");
  EXPECT_EQ(letter.NameStringId, 305);  // found further down the name table
  // Escapes in the quoted text give raw bytes.
  EXPECT_EQ(letter.PortraitBytes[0], 0x01);
  EXPECT_EQ(letter.PortraitBytes[1], 0xF2);
  EXPECT_EQ(letter.LandscapeByteCount, 0);  // missing keys leave the fields 0
  EXPECT_EQ(letter.WidthMm, 0);

  // A third field of 1 marks the row as a custom size.
  EXPECT_EQ(table.Rows[2].Kind, kPaperKindCustomSize);
  EXPECT_EQ(table.Rows[2].NameStringId, 304);
  EXPECT_EQ(table.Rows[3].NameStringId, 300);  // an unknown id takes the first row
  EXPECT_EQ(table.Rows[29].NameStringId, 318);
  EXPECT_EQ(table.Rows[29].SecondNameStringId, 9018);
  EXPECT_EQ(table.Rows[30].PaperId, 0);  // rows beyond are zero
  EXPECT_EQ(table.Rows[63].Name[0], 0);
}

TEST_F(ModelFileReaders, AllPaperTableKeepsAtMost64Rows) {
  std::string text = "[AllPaper]\n";
  for (int n = 1; n <= 70; ++n) text += "AllPaper" + std::to_string(n) + "=" + std::to_string(n) + ",\"P\",0,0,1,1\n";
  KTRV_WRITE_INI(u"C:\\Data\\PAPER.INI", text);
  AllPaperTable table;
  EXPECT_EQ(ReadAllPaperTable(&table, u"C:\\Data\\PAPER.INI"), 64);
  // Of the 70 rows, 64 are kept; the last kept row has paper id 64.
  EXPECT_EQ(table.Rows[63].PaperId, 64);
  // Beyond the 54 rows of the name table every row takes its first row.
  EXPECT_EQ(table.Rows[60].NameStringId, 300);
  // An empty path reads no rows.
  EXPECT_EQ(ReadAllPaperTable(&table, u""), 0);
}

TEST_F(ModelFileReaders, DitherTablesOfTheModule) {
  // The dither module is taken from the build tree and placed under the sandbox's C:\Data, so that
  // LoadLibraryExW can open it by that path as a data file.
  std::string module = ReadFileBytes(std::string(KTRV_BUILD_DIR) + "/driver/KTRVDITH.DLL");
  ASSERT_FALSE(module.empty());
  WriteWinFile(u"C:\\Data\\KTRVDITH.DLL", module);
  HMODULE m = LoadLibraryExW(u"C:\\Data\\KTRVDITH.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  for (int id = 1; id <= kDitherTableCount; ++id) {
    DitherTable table{};
    ASSERT_TRUE(LoadDitherTable(&table, id, m)) << id;
    // A Mismatch of -1 is the passing result for every table from 1 to kDitherTableCount.
    EXPECT_EQ(ditherpattern::Mismatch(table, id), -1) << id;
  }
  DitherTable kept;
  // The 0x5A fill proves that failed loads, whether table 19, table 0 or a null module, leave the
  // table's bytes untouched.
  std::memset(&kept, 0x5A, sizeof kept);
  EXPECT_FALSE(LoadDitherTable(&kept, 19, m));
  EXPECT_FALSE(LoadDitherTable(&kept, 0, m));
  EXPECT_FALSE(LoadDitherTable(&kept, 1, nullptr));
  for (uint8_t b : kept.Bytes) ASSERT_EQ(b, 0x5A);  // a missing table stays as it was
  FreeLibrary(m);
}

}  // namespace
