// The default DEVMODE of the three sample models, its repairs, and the
// small record operations beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CommonDataCache.h"
#include "ModelCache.h"
#include "PrinterDriverInfo.h"
#include "SettingsModelTestSupport.h"
#include "platform/Control.h"

namespace {

class DefaultDevmode : public SampleModels {};

// Each row is one sample model's whole default record; for every model the test builds a default
// and compares the public and private fields one by one against that row.
TEST_F(DefaultDevmode, SampleModels) {
  // Expected values read off the package's data files (US locale).
  struct Case {
    LPCWSTR model;
    // The rows below are filled by position, so these members must stay in the same order as the
    // columns; moving one shifts every later value into the wrong field without any compile error.
    short paper, width, length, source, quality, color, duplex, ttOption, collate;
    DWORD fields;
    int16_t colorFlag, colorModeCode;
    uint16_t deviceOption, blackFinishFlags, feedFlags;
    int16_t blackFinishMode, blackFinishCode, printModeCode, outputBin;
    int32_t memory;
    // Compared as raw bytes with memcmp, so this member and the record's DataFileVersions must
    // share one layout.
    DataFileVersions stamp;
  } cases[] = {
      // clang-format off
      {kModel,    1, 2159, 2794, 7,  -2, 2, 2, 2, 1, 0x9F13, 1, 3, 0x08, 0x000, 0x9, 1, 0, 2, 1, 2996, {1, 1, 3, 1}},
      {kA3Model,  9, 2100, 2970, 7,  -3, 2, 2, 2, 1, 0x9F13, 1, 3, 0x2B, 0x200, 0x7, 1, 0, 2, 0x12, 2996, {1, 1, 3, 1}},
      {kMonoModel, 1, 2159, 2794, 7, 600, 1, 0, 4, 0, 0x8F13, 0, 0, 0x00, 0x024, 0x0, 0, 3, 1, 0, 3176, {1, 1, 5, 2}},
      // clang-format on
  };
  for (const Case& c : cases) {
    // Puts the model name into any failure message, so a wrong field can be traced to its row.
    SCOPED_TRACE(platform::Utf16ToUtf8(c.model));
    DriverDevmode dm = Default(c.model);
    const DEVMODEW& d = dm.Public;
    const PrivateDevmode& p = dm.Private;
    EXPECT_EQ(std::u16string(d.dmDeviceName), u"Sample Printer");
    EXPECT_EQ(std::u16string(p.ModelName), c.model);
    // The size passed is the whole record, public and private parts together.
    EXPECT_TRUE(IsDriverDevmode(&d, sizeof dm, c.model));
    EXPECT_EQ(d.dmPaperSize, c.paper);
    EXPECT_EQ(d.dmPaperWidth, c.width);
    EXPECT_EQ(d.dmPaperLength, c.length);
    EXPECT_EQ(p.CustomPaperWidth, c.width);  // the default paper's size
    EXPECT_EQ(p.OutputPaperLength, c.length);
    EXPECT_EQ(p.OutputPaperId, c.paper);
    EXPECT_EQ(d.dmDefaultSource, c.source);
    EXPECT_EQ(d.dmPrintQuality, c.quality);
    EXPECT_EQ(d.dmColor, c.color);
    EXPECT_EQ(d.dmDuplex, c.duplex);
    EXPECT_EQ(d.dmTTOption, c.ttOption);
    EXPECT_EQ(d.dmCollate, c.collate);
    EXPECT_EQ(p.CollateFlag, c.collate);
    EXPECT_EQ(d.dmFields, c.fields);
    EXPECT_EQ(d.dmCopies, 1);
    EXPECT_EQ(d.dmScale, 100);
    EXPECT_EQ(p.ColorFlag, c.colorFlag);
    EXPECT_EQ(p.ColorModeCode, c.colorModeCode);
    EXPECT_EQ(p.DeviceOption, c.deviceOption);
    EXPECT_EQ(p.BlackFinishFlags, c.blackFinishFlags);
    EXPECT_EQ(p.FeedFlags, c.feedFlags);
    EXPECT_EQ(p.BlackFinishMode, c.blackFinishMode);
    EXPECT_EQ(p.BlackFinishCode, c.blackFinishCode);
    EXPECT_EQ(p.PrintModeCode, c.printModeCode);
    EXPECT_EQ(p.UDOutputBin, c.outputBin);
    EXPECT_EQ(p.AvailableMemory, c.memory);
    // Raw byte comparison over sizeof the expected stamp, so the expected stamp sets how many
    // bytes are checked.
    EXPECT_EQ(std::memcmp(&p.DataFileVersions, &c.stamp, sizeof c.stamp), 0);
    EXPECT_EQ(p.ReservedOne, 1);
    EXPECT_EQ(p.PageStartValue, 1);
    EXPECT_EQ(p.ImageOption, 2);
    EXPECT_EQ(p.AdvancedNumber, 2);
  }
}

TEST_F(DefaultDevmode, MonochromeModelIsBlackAndWhiteWhateverTheSharedRecordSays) {
  // A record whose colour mode was never forced (as an older cache might
  // hold): the first default is already black and white, and later ones are
  // the same bytes.
  ModelRecord* record = Record(kMonoModel);
  // Colour mode 0 with the colour flag on stands for a record whose colour mode was never forced.
  record->Defaults.UDcolormode = 0;
  record->Defaults.UDfColor = 1;
  DriverDevmode first = Default(kMonoModel);
  EXPECT_EQ(first.Public.dmColor, DMCOLOR_MONOCHROME);
  EXPECT_EQ(first.Private.ColorFlag, 0);
  EXPECT_EQ(first.Private.ColorModeCode, 0);
  // The first build also writes colour mode 2 back into the shared record, so the record itself is
  // repaired, not only the output.
  EXPECT_EQ(record->Defaults.UDcolormode, 2);
  DriverDevmode second = Default(kMonoModel);
  // After that write-back the second build must match the first byte for byte; any field that
  // depended on the record's old state would show up here.
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);

  // The colour model with the same defaults is colour.
  ModelRecord* colour = Record(kModel);
  // The same colour mode 0 on the colour model still gives colour, so black and white comes from
  // the model and not from the record value.
  colour->Defaults.UDcolormode = 0;
  EXPECT_EQ(Default(kModel).Public.dmColor, DMCOLOR_COLOR);
}

TEST_F(DefaultDevmode, WithoutModelDataTheOutputIsZero) {
  DriverDevmode dm;
  // Filling with 0xAA makes any byte the build leaves unwritten show as nonzero in the all_of
  // check.
  std::memset(&dm, 0xAA, sizeof dm);
  EXPECT_EQ(BuildDefaultDevmode(&dm, nullptr, u"Dev", kModel), 0);
  EXPECT_TRUE(
      std::all_of(reinterpret_cast<BYTE*>(&dm), reinterpret_cast<BYTE*>(&dm + 1), [](BYTE b) { return b == 0; }));
  // A real model's info, renamed so that it names no loaded model; only the return value of 0 is
  // checked for it.
  PrinterInfo orphan = *Info(kModel);
  platform::CopyText(orphan.ModelName, kPrinterInfoModelNameChars, u"Not Loaded");
  EXPECT_EQ(BuildDefaultDevmode(&dm, &orphan, u"Dev", u"Not Loaded"), 0);
}

// Model data from outside that name papers the common paper table does not
// hold, or a custom-size set that holds no size, still give a default that
// keeps every rule once merged; data that name no paper at all give none.
TEST_F(DefaultDevmode, ModelDataFromOutsideGiveASoundDefaultOrNone) {
  // The model and common caches; deleting one makes the next load read the edited data files
  // again.
  const std::u16string modelCache = CacheFile(u"KTRVC26D"), commonCache = CacheFile(u"KTRVDITH");
  auto setValue = [](LPCWSTR file, LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    // ASSERT inside a lambda only leaves the lambda, so the damage step goes on after a failed
    // write, but the failure is still recorded.
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, DriverFile(file).c_str()));
  };
  struct Case {
    const char* what;
    std::function<void()> damage;  // on the installed package with its caches written
    short paper;                   // the default paper, 0 for no default
  } cases[] = {
      // The line a fuzzer made of two: smallest width 350.8 mm, largest 215.9 mm.
      {"free-size set holding no size",
       [&] {
         setValue(u"KTRVC26D.INI", u"USERFREESIZE", u"UDFreeSize_Portrait",
                  u"2159, 3556, 25, 12000, 3508, 14173, 1000, 1480");
         // Without this delete the old model cache would still be read and the edited line would
         // have no effect.
         DeleteFileW(modelCache.c_str());
       },
       1},
      // Rows 40 and 63 are past the 23 papers of the paper file; the default
      // (row 5, Letter) stays the default.
      {"paper list naming rows past the paper file",
       [&] {
         setValue(u"KTRVC26C.INI", u"PRINTERINFO", u"PaperSize_inch", u"40, 63, 0, 5");
         setValue(u"KTRVC26C.INI", u"PRINTERINFO", u"PaperOrder_inch", u"3");
         DeleteFileW(modelCache.c_str());
       },
       1},
      // A common cache of the same versions whose paper rows end after row 3:
      // Letter (row 5) is gone, A4 (row 0) is the first paper left.
      {"common cache whose paper rows end early",
       [&] {
         std::string image = ReadWinFile(commonCache);
         // Byte offset of paper row 4 in the cache image; zeroing kAllPaperRows - 4 rows from
         // there leaves only rows 0 to 3.
         const std::size_t row4 = offsetof(CommonDataCache, Papers) + 4 * sizeof(AllPaperRecord);
         std::memset(image.data() + row4, 0, (kAllPaperRows - 4) * sizeof(AllPaperRecord));
         WriteWinFile(commonCache, image);
         // With its checksum: a cache whose content is what it is meant to be.
         WriteCommonCacheChecksum(commonCache.c_str(), reinterpret_cast<const BYTE*>(image.data()));
       },
       9},
      {"paper file without papers",
       [&] {
         // The paper file is cut down to its version section, and both caches are deleted so both
         // are rebuilt from it.
         KTRV_WRITE_INI(DriverFile(u"KTRVPAPR.INI"), "[VERSION]\r\nVer=1\r\n");
         DeleteFileW(modelCache.c_str());
         DeleteFileW(commonCache.c_str());
       },
       0},
  };
  // The three files the cases edit; their shipped contents are saved once here and written back
  // after each case.
  const LPCWSTR files[] = {u"KTRVC26D.INI", u"KTRVC26C.INI", u"KTRVPAPR.INI"};
  std::vector<std::string> shipped;
  for (LPCWSTR file : files) shipped.push_back(ReadWinFile(DriverFile(file)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loading the model first writes the caches, so each damage step acts on a package whose
    // caches already exist, as the Case comment requires.
    Info(kModel);
    c.damage();
    // Drops the loaded models so the next Info reads the damaged files or caches and does not
    // reuse the table held in memory.
    FreeModelTable();
    PrinterInfo* info = Info(kModel);
    ASSERT_NE(info, nullptr);
    DriverDevmode dm;
    std::memset(&dm, 0xAA, sizeof dm);
    // With no default paper the build must fail and leave the whole output zeroed, the same as
    // with no model data.
    if (c.paper == 0) {
      EXPECT_EQ(GetDefaultPaperId(info), 0);
      EXPECT_EQ(BuildDefaultDevmode(&dm, info, u"Dev", kModel), 0);
      EXPECT_TRUE(
          std::all_of(reinterpret_cast<BYTE*>(&dm), reinterpret_cast<BYTE*>(&dm + 1), [](BYTE b) { return b == 0; }));
    } else {
      ASSERT_EQ(BuildDefaultDevmode(&dm, info, u"Dev", kModel), 1);
      DriverDevmode merged = dm;
      // The default is merged into a copy of itself, because DevmodeInvariantsHold describes
      // merged records and not raw defaults.
      ASSERT_EQ(MergeDevmode(&merged, &dm.Public, sizeof dm), 1);
      const CustomSizeLimits limits = GetCustomSizeLimits(info);
      std::string why;
      EXPECT_TRUE(DevmodeInvariantsHold(merged, &why, &limits)) << why;
      EXPECT_EQ(merged.Public.dmPaperSize, c.paper);
      // No paper slot of the loaded model is left with id 0 after the damaged lists are read.
      for (int i = 0; i < info->PaperCount; ++i) EXPECT_NE(GetPaperIdAt(info, i), 0) << i;
    }
    // Back to the package as shipped, caches rebuilt from it.
    for (std::size_t i = 0; i < std::size(files); ++i) KTRV_WRITE_INI(DriverFile(files[i]), shipped[i]);
    DeleteFileW(modelCache.c_str());
    DeleteFileW(commonCache.c_str());
    FreeModelTable();
  }
}

// "A printer name longer than thir" is 31 characters, so the device name is cut to 31 units and
// the last of the 32 slots holds the terminator.
TEST_F(DefaultDevmode, LongNamesAreCut) {
  DriverDevmode dm;
  ASSERT_EQ(BuildDefaultDevmode(&dm, Info(kModel), u"A printer name longer than thirty-one characters", kModel), 1);
  EXPECT_EQ(std::u16string(dm.Public.dmDeviceName), u"A printer name longer than thir");
}

// Interpret the rows by the invariants: copies 0 and 1000 both fall back to 1, outside 1..999;
// quality 2000 becomes 600; darkness 300 and contrast -1 both become 128, outside 0..255.
TEST_F(DefaultDevmode, RulesAndRepairsOfTheDefaults) {
  // Each row changes the colour model's defaults in memory and checks what
  // the build makes of them.
  struct Case {
    const char* name;
    std::function<void(DefaultSettings&)> change;
    std::function<void(const DriverDevmode&)> check;
  } cases[] = {
      {"orientation outside 1..2", [](DefaultSettings& d) { d.UDOrientation = 5; },
       [](const DriverDevmode& dm) { EXPECT_EQ(dm.Public.dmOrientation, 1); }},
      {"landscape", [](DefaultSettings& d) { d.UDOrientation = 2; },
       [](const DriverDevmode& dm) { EXPECT_EQ(dm.Public.dmOrientation, 2); }},
      {"copies 0", [](DefaultSettings& d) { d.UDCopies = 0; },
       [](const DriverDevmode& dm) { EXPECT_EQ(dm.Public.dmCopies, 1); }},
      {"copies 1000", [](DefaultSettings& d) { d.UDCopies = 1000; },
       [](const DriverDevmode& dm) { EXPECT_EQ(dm.Public.dmCopies, 1); }},
      {"quality outside", [](DefaultSettings& d) { d.UDPrintQuality = 2000; },
       [](const DriverDevmode& dm) { EXPECT_EQ(dm.Public.dmPrintQuality, 600); }},
      {"dither bytes", [](DefaultSettings& d) { d.UDDizaling = 0x0704; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.UDDizaling, 1);
         EXPECT_EQ(dm.Private.DitherLevel, -3);
       }},
      {"dither level -2 kept", [](DefaultSettings& d) { d.UDDizaling = static_cast<int16_t>(0xFE02); },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.UDDizaling, 2);
         EXPECT_EQ(dm.Private.DitherLevel, -2);
       }},
      {"darkness and contrast", [](DefaultSettings& d) { d.UDDarkness = 300, d.UDContrast = -1; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.UDDarkness, 128);
         EXPECT_EQ(dm.Private.UDContrast, 128);
       }},
      {"scale preset", [](DefaultSettings& d) { d.UDExpand = 2; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Public.dmScale, 115);
         EXPECT_NE(dm.Public.dmFields & DM_SCALE, 0u);
       }},
      {"scale preset outside", [](DefaultSettings& d) { d.UDExpand = 9, d.UDdmScale = 90; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.UDExpand, -1);
         EXPECT_EQ(dm.Public.dmScale, 90);
       }},
      {"no scale field", [](DefaultSettings& d) { d.UDScaleField = 0, d.UDbIgnoreAPScale = 1; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Public.dmFields & DM_SCALE, 0u);
         EXPECT_EQ(dm.Private.ScaleFieldOff, 1);
       }},
      {"booklet without the duplex unit", [](DefaultSettings& d) { d.UDdwFinishingMode = 1, d.UDDuplex = 0; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.UDdwFinishingMode, 0);
         EXPECT_EQ(dm.Public.dmFields & DM_DUPLEX, 0u);
       }},
      {"booklet binding", [](DefaultSettings& d) { d.UDdwFinishingMode = 1, d.UDBandWidth_BookLet = 40; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.UDdwFinishingMode, 1);
         EXPECT_EQ(dm.Private.BindingWidth, 40);
       }},
      {"N-up orders", [](DefaultSettings& d) { d.UDmultiPort = 2, d.UDmultiLand = 3; },
       [](const DriverDevmode& dm) { EXPECT_EQ(dm.Private.NupOrder, 0x80004u); }},
      {"N-up orders outside", [](DefaultSettings& d) { d.UDmultiPort = 9, d.UDmultiLand = 40; },
       [](const DriverDevmode& dm) { EXPECT_EQ(dm.Private.NupOrder, 0u); }},
      {"booklet flags", [](DefaultSettings& d) { d.UDRightToLeft = 1, d.UD2UP = 1; },
       [](const DriverDevmode& dm) { EXPECT_EQ(dm.Private.BookletFlags, 0x22u); }},
      {"poster of 9", [](DefaultSettings& d) { d.UDEnlarge = 2, d.UDDirectionAuto = 0, d.UDRegistMarks = 0; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.PosterTiles, 9);
         EXPECT_EQ(dm.Private.PosterFlags, kPosterOverlap | kPosterPortraitDirection);
       }},
      {"HBR mode outside", [](DefaultSettings& d) { d.UDfHbrMode = 7; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.HbrMode, 1);
         EXPECT_EQ(dm.Private.UDfHbrMode, 1);
       }},
      {"toner save outside", [](DefaultSettings& d) { d.UDTonerSave = 5, d.UDTrueBk_TonerSave = 2; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.UDTonerSave, 0);
         EXPECT_EQ(dm.Private.UDTrueBk_TonerSave, 0);
       }},
      {"black finish 2", [](DefaultSettings& d) { d.UDBlackFinish = 2; },
       [](const DriverDevmode& dm) {
         // The expected 0 values come from flags derived as 0 on this model, not from
         // UDBlackFinish itself.
         EXPECT_EQ(dm.Private.BlackFinishCode, 0);  // derived from flags 0 on a model without MKK
         EXPECT_EQ(dm.Private.BlackFinishMode, 0);
       }},
      {"banding after derivation", [](DefaultSettings& d) { d.UDRop_MultiColor = 1, d.UDAlMatte = 1; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.BlackFinishFlags, kBlackFinishBanding);  // matte only with MKK
         EXPECT_EQ(dm.Private.BandingFlag, 0);
       }},
      {"job type option", [](DefaultSettings& d) { d.UDdwJobTypeOption = 0; },
       [](const DriverDevmode& dm) { EXPECT_EQ(dm.Private.SecureJobFlags, kSecureJobNewRecord); }},
      {"collate", [](DefaultSettings& d) { d.UDfCollate = 2; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Public.dmCollate, 0);
         EXPECT_NE(dm.Public.dmFields & DM_COLLATE, 0u);
       }},
      {"colour off by the application switch", [](DefaultSettings& d) { d.UDfColor = 2; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Public.dmColor, DMCOLOR_MONOCHROME);
         EXPECT_EQ(dm.Private.ColorOptionFlags, 2);
       }},
      {"colour mode 1", [](DefaultSettings& d) { d.UDcolormode = 1; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Public.dmColor, DMCOLOR_COLOR);
         EXPECT_EQ(dm.Private.ColorFlag, 1);
         EXPECT_EQ(dm.Private.ColorModeCode, 0);
       }},
      {"feed option and paper option", [](DefaultSettings& d) { d.UDPrDensity = 9; },
       [](const DriverDevmode& dm) {
         EXPECT_EQ(dm.Private.FeedOption, 1);
         EXPECT_EQ(dm.Private.UDPrDensity, 9);  // the model's own value, even outside
       }},
  };
  // Each row is built and checked against a fresh change of the shared defaults and then restored,
  // so rows do not depend on one another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelRecord* record = Record(kModel);
    DefaultSettings saved = record->Defaults;
    c.change(record->Defaults);
    c.check(Default(kModel));
    // The checks use only EXPECT, so this restore runs even when a check fails.
    record->Defaults = saved;
  }
}

// The model name is taken from the printer's driver information, not from a caller argument, and
// the device name from the name passed in.
TEST_F(DefaultDevmode, BuildPrinterDefaultDevmodeTakesTheModelFromTheDriver) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Sample Mono Printer", &printer, nullptr));
  // Loads the mono model first, so that the build finds it by the name read from the driver.
  Info(kMonoModel);
  DriverDevmode dm;
  ASSERT_EQ(BuildPrinterDefaultDevmode(&dm, u"Sample Mono Printer", printer), 1);
  EXPECT_EQ(std::u16string(dm.Private.ModelName), kMonoModel);
  EXPECT_EQ(std::u16string(dm.Public.dmDeviceName), u"Sample Mono Printer");
  // The driver information cannot be read: nothing is written.
  std::memset(&dm, 0xAA, sizeof dm);
  // With the driver query failing, the build returns 0 and dmSize still holds the 0xAAAA fill, so
  // not even the public header was written.
  platform::InjectFault("GetPrinterDriverW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(BuildPrinterDefaultDevmode(&dm, u"Sample Mono Printer", printer), 0);
  EXPECT_EQ(dm.Public.dmSize, 0xAAAA);
  // Faults are cleared before ClosePrinter, so neither the close nor later tests meet the injected
  // error.
  platform::ClearFaults();
  ClosePrinter(printer);
}

// Value 1 sets both the public and private collate and turns on only DM_COLLATE. Value 2 gives 0.
// A null value takes the private CollateFlag, here 1.
TEST_F(DefaultDevmode, SetCollate) {
  DriverDevmode dm{};
  int16_t one = 1, two = 2;
  SetCollate(&dm.Public, &dm.Private, &one);
  EXPECT_EQ(dm.Public.dmCollate, 1);
  EXPECT_EQ(dm.Private.CollateFlag, 1);
  EXPECT_EQ(dm.Public.dmFields, static_cast<DWORD>(DM_COLLATE));
  SetCollate(&dm.Public, &dm.Private, &two);
  EXPECT_EQ(dm.Public.dmCollate, 0);
  dm.Private.CollateFlag = 1;
  SetCollate(&dm.Public, &dm.Private, nullptr);
  EXPECT_EQ(dm.Public.dmCollate, 1);
}

TEST_F(DefaultDevmode, CopyDriverDevmode) {
  DriverDevmode source = Default(kModel);
  source.Private.UDmultipage = 3;  // inside the first 664 private bytes
  source.Private.CollateFlag = 0;  // beyond them (the default is 1)
  source.Public.dmCopies = 7;
  // Each row gives the source's public size and private size and the target's private size. The
  // bools say whether a change before and one after private byte 664 reach the target.
  struct Case {
    WORD sourceSize, sourceExtra, targetExtra;
    bool head, tail;  // private bytes before and after 664 copied
  } cases[] = {
      {220, 1644, 1644, true, true},   {220, 664, 1644, true, false}, {220, 663, 1644, false, false},
      {188, 1644, 1644, false, false}, {220, 1644, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceSize) + "/" + std::to_string(c.sourceExtra) + "/" +
                 std::to_string(c.targetExtra));
    DriverDevmode s = source;
    s.Public.dmSize = c.sourceSize;
    s.Public.dmDriverExtra = c.sourceExtra;
    DriverDevmode t = Default(kModel);
    t.Public.dmDriverExtra = c.targetExtra;
    CopyDriverDevmode(&t, &s);
    EXPECT_EQ(t.Public.dmCopies, 7);  // inside even 188 public bytes
    // The target takes the source's dmSize even when the private part is not copied.
    EXPECT_EQ(t.Public.dmSize, c.sourceSize);
    EXPECT_EQ(t.Private.UDmultipage == 3, c.head);
    EXPECT_EQ(t.Private.CollateFlag == 0, c.tail);
  }
}

}  // namespace
