// The merge of a caller's DEVMODE into a default, step by step, on the
// sample models: what is taken, what is repaired, and that nothing is read
// beyond the caller's buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SettingsModelTestSupport.h"
#include "platform/Control.h"

namespace {

using Change = std::function<void(DriverDevmode&)>;
using Check = std::function<void(const DriverDevmode&)>;

class Merge : public SampleModels {
 protected:
  // Every test ends with the platform version set back to 10.0.19045, so
  // PlatformsBeforeVersion4KeepTheDefaultPrivatePart, which lowers it, cannot change the version
  // seen by later tests. The base TearDown runs after the restore.
  void TearDown() override {
    platform::SetVersion(10, 0, 19045);
    SampleModels::TearDown();
  }
  // `source` (as many bytes as given) merged into a fresh default of the
  // model; the result must be a valid record.
  DriverDevmode Merged(const void* source, std::size_t bytes, LPCWSTR model = kModel) {
    // The target is always a fresh default of `model`, so whatever the result lacks from the
    // source shows up as the default's value. MergeDevmode must return 1 here; only an unloaded
    // target model is expected to give 0.
    DriverDevmode t = Default(model);
    EXPECT_EQ(MergeDevmode(&t, static_cast<const DEVMODEW*>(source), bytes), 1);
    // A local copy of the printer info gets its finisher-installed bit from the merged record's
    // DeviceOption. The custom size limits are then those the merged record allows: with the
    // finisher, the A3 model takes 297 x 1200 mm paper; without it, it does not. Because only the
    // copy is changed here, the shared info that FinisherBitFollowsTheMergedRecord inspects is
    // changed by MergeDevmode alone.
    PrinterInfo info = *GetPrinterInfo(model);
    if (t.Private.DeviceOption & kDeviceOptionFinisher)
      info.wFinisherType |= kFinisherInstalled;
    else
      info.wFinisherType &= ~kFinisherInstalled;
    CustomSizeLimits limits = GetCustomSizeLimits(&info);
    std::string why;
    // `why` receives the name of the first broken invariant, so a failure says which field is out
    // of range, not just that the record is invalid.
    EXPECT_TRUE(DevmodeInvariantsHold(t, &why, &limits)) << why;
    return t;
  }
  // The driver's own record of `model`, changed, merged.
  DriverDevmode MergeOwn(const Change& change, LPCWSTR model = kModel) {
    // The driver's own record of the same model is passed with its full size, so MergeDevmode
    // treats the private part as a candidate for copying.
    DriverDevmode s = Default(model);
    change(s);
    return Merged(&s, sizeof s, model);
  }
  // Another driver's 220-byte record giving `fields`.
  DriverDevmode MergeForeign(DWORD fields, const std::function<void(DEVMODEW&)>& set, LPCWSTR model = kModel) {
    // The source is passed as exactly 220 bytes. Only the fields named in `fields` and written by
    // `set` are meaningful; everything else is whatever ForeignDevmode put there.
    auto block = ForeignDevmode(220);
    auto* dm = reinterpret_cast<DEVMODEW*>(block.get());
    dm->dmFields = fields;
    set(*dm);
    return Merged(dm, 220, model);
  }
};

// Each row names a variation of the source and whether the two markers, UDmultipage inside the
// first 664 private bytes and JobPin beyond them, reach the target. The rows show the rules. A
// private part of 664 bytes carries only the head. 663 bytes carries neither. A model name that
// differs only in case still counts as the same model. Another model, a changed dmSpecVersion,
// dmDriverVersion or dmSize, an unterminated model name, or a buffer shorter than the record
// claims all give the default private part.
TEST_F(Merge, PrivatePartOnlyFromTheDriversOwnRecordOfTheModel) {
  // UDmultipage lies in the first 664 private bytes, JobPin (carried
  // unchecked) behind them.
  struct Case {
    const char* name;
    LPCWSTR sourceModel;
    Change change;
    std::size_t bytes;  // 0: the whole record
    // `head`: UDmultipage 2 is expected in the result; `tail`: JobPin 4321 is expected in the
    // result.
    bool head, tail;
  } cases[] = {
      {"own record", kModel, [](DriverDevmode&) {}, 0, true, true},
      {"name in other case", kModel,
       [](DriverDevmode& s) { platform::CopyText(s.Private.ModelName, 32, u"zev stratafax c2610"); }, 0, true, true},
      {"another model", kA3Model, [](DriverDevmode&) {}, 0, false, false},
      {"private part of 664", kModel, [](DriverDevmode& s) { s.Public.dmDriverExtra = 664; }, 0, true, false},
      {"private part of 663", kModel, [](DriverDevmode& s) { s.Public.dmDriverExtra = 663; }, 0, false, false},
      {"dmSpecVersion 0x400", kModel, [](DriverDevmode& s) { s.Public.dmSpecVersion = 0x400; }, 0, false, false},
      {"driver version 0x501", kModel, [](DriverDevmode& s) { s.Public.dmDriverVersion = 0x501; }, 0, false, false},
      {"public part of 212", kModel, [](DriverDevmode& s) { s.Public.dmSize = 212; }, 0, false, false},
      {"claims more than the caller holds", kModel, [](DriverDevmode&) {}, 1000, false, false},
      {"unterminated model name", kModel,
       [](DriverDevmode& s) { std::fill(std::begin(s.Private.ModelName), std::end(s.Private.ModelName), u'Z'); }, 0,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverDevmode s = Default(c.sourceModel);
    // Both markers differ from the default, so finding them in the target proves they came from
    // the source and not from the default.
    s.Private.UDmultipage = 2;
    s.Private.JobPin = 4321;
    c.change(s);
    // Row "claims more than the caller holds" passes only 1000 bytes, less than sizeof s, while
    // the record still claims its full size; the private part must then be refused.
    DriverDevmode t = Merged(&s, c.bytes ? c.bytes : sizeof s);
    EXPECT_EQ(t.Private.UDmultipage == 2, c.head);
    EXPECT_EQ(t.Private.JobPin == 4321, c.tail);
    // Whatever the source's ModelName held, the target's name is terminated within its 32 units.
    // Without that guarantee this u16string construction would read past the array.
    EXPECT_EQ(std::u16string(t.Private.ModelName).size() < 32, true);
  }
}

// The rows place the boundary between 3.51, where neither the private UDmultipage nor the public
// dmNup is taken, and 3.95, where both are. dmNup shows that the public field read from behind the
// older public part follows the same cut.
TEST_F(Merge, PlatformsBeforeVersion4KeepTheDefaultPrivatePart) {
  struct Case {
    DWORD major, minor;
    bool taken;
  } cases[] = {{3, 51, false}, {3, 95, true}, {4, 0, true}, {10, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    // TearDown sets the version back, so each row may lower it freely.
    platform::SetVersion(c.major, c.minor);
    DriverDevmode t = MergeOwn([](DriverDevmode& s) {
      s.Private.UDmultipage = 2;
      s.Public.dmNup = 5;
    });
    EXPECT_EQ(t.Private.UDmultipage == 2, c.taken);
    EXPECT_EQ(t.Public.dmNup == 5, c.taken);
  }
}

// Every row sets dmSize and dmDriverExtra independently of how many bytes are really passed. Rows
// run from a single byte up to a whole record whose claims are 65535 or 0. A merge that trusts the
// claims and not `bytes` would read outside the block.
TEST_F(Merge, ARecordThatLiesAboutItsSizeIsReadOnlyAsFarAsTheBufferReaches) {
  // Each source sits in a heap block of exactly `bytes`: a read beyond it is
  // an AddressSanitizer report.
  struct Case {
    std::size_t bytes;
    WORD size, extra;
    BYTE fill;
  } cases[] = {
      {1, 220, 1644, 0},   {71, 220, 1644, 0},   {72, 220, 1644, 0},      {100, 220, 1644, 0xFF},
      {220, 220, 1644, 0}, {1000, 220, 1644, 0}, {1864, 220, 65535, 0},   {1864, 65535, 65535, 0xFF},
      {1864, 0, 0, 0xFF},  {80, 76, 4, 0x7F},    {1864, 188, 1676, 0xA5}, {300, 212, 88, 0x80},
  };
  DriverDevmode own = Default(kModel);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.size) + "+" + std::to_string(c.extra));
    DriverDevmode s = own;
    // The first 76 bytes keep the default's values; every byte after them becomes the row's fill.
    // Each public and private field behind that offset is therefore garbage that the merge must
    // ignore or repair, and the invariant check in Merged must still pass.
    std::memset(reinterpret_cast<BYTE*>(&s) + 76, c.fill, sizeof s - 76);
    s.Public.dmSize = c.size;
    s.Public.dmDriverExtra = c.extra;
    // Only `bytes` bytes of the record are copied, so the source really ends where the row says.
    // For example, row {80, 76, 4} gives an 80-byte block claiming a 76-byte public part plus 4
    // private bytes.
    std::vector<BYTE> block(reinterpret_cast<BYTE*>(&s), reinterpret_cast<BYTE*>(&s) + c.bytes);
    // Spare capacity is dropped so the heap allocation ends at the last copied byte and
    // AddressSanitizer can see a read past it.
    block.shrink_to_fit();
    DriverDevmode t = Merged(block.data(), block.size());
    EXPECT_EQ(t.Private.JobPin, own.Private.JobPin);  // never the private part
  }
  // No source at all: the default, repaired.
  DriverDevmode t = Merged(nullptr, 0);
  EXPECT_EQ(t.Public.dmPaperSize, 1);
}

TEST_F(Merge, SourceIsNotModifiedAndTargetOfAnUnloadedModelIsLeftAlone) {
  DriverDevmode s = Default(kModel);
  // The value is one the merge repairs to 0 in the target, as PrivateRepairs shows. Any repair
  // written back into the source would therefore make the memcmp below fail.
  s.Private.UDdwRegistColor = 0xFF000000;
  DriverDevmode before = s;
  Merged(&s, sizeof s);
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
  DriverDevmode t = Default(kModel);
  // The target names a model that is not loaded. MergeDevmode must return 0 and leave every byte
  // of the target as it was, checked against the copy taken before the call.
  platform::CopyText(t.Private.ModelName, 32, u"Not Loaded");
  DriverDevmode unchanged = t;
  EXPECT_EQ(MergeDevmode(&t, &s.Public, sizeof s), 0);
  EXPECT_EQ(std::memcmp(&t, &unchanged, sizeof t), 0);
}

// Rows for records from another driver. A flagged 0 becomes 1. An unflagged in-range value leaves
// the default 2. An unflagged out-of-range value still ends as 1. The mono model, which has no
// duplex unit, always gives 1. Paper 20 forces 1 even when duplex 2 is asked, while paper 5 keeps
// 2.
TEST_F(Merge, Duplex) {
  struct Case {
    const char* name;
    LPCWSTR model;
    DWORD fields;
    short duplex, paper;
    short expected;
  } cases[] = {
      {"given 3", kModel, DM_DUPLEX, 3, 0, 3},
      {"given 0", kModel, DM_DUPLEX, 0, 0, 1},
      {"not given, in range", kModel, 0, 3, 0, 2},  // the default stays
      {"not given, out of range", kModel, 0, 9, 0, 1},
      {"no duplex unit", kMonoModel, DM_DUPLEX, 2, 0, 1},
      {"paper without the duplex bit", kModel, DM_DUPLEX | DM_PAPERSIZE, 2, 20, 1},
      {"paper with the duplex bit", kModel, DM_DUPLEX | DM_PAPERSIZE, 2, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverDevmode t = MergeForeign(
        c.fields,
        [&](DEVMODEW& s) {
          s.dmDuplex = c.duplex;
          s.dmPaperSize = c.paper;
        },
        c.model);
    EXPECT_EQ(t.Public.dmDuplex, c.expected);
    // DM_DUPLEX stays set in the result for every model except the mono model; the flag follows
    // the duplex capability, not the value.
    EXPECT_EQ((t.Public.dmFields & DM_DUPLEX) != 0, c.model != kMonoModel);
  }
  // The installed options decide, not the model: no duplex unit, no duplex.
  DriverDevmode t = MergeOwn([](DriverDevmode& s) {
    // Removing the duplex unit from the caller's installed options overrides the model: the result
    // is 1 and DM_DUPLEX is cleared.
    s.Private.DeviceOption &= ~kDeviceOptionDuplexUnit;
    s.Public.dmDuplex = 2;
  });
  EXPECT_EQ(t.Public.dmDuplex, 1);
  EXPECT_EQ(t.Public.dmFields & DM_DUPLEX, 0u);
  // A model without the duplex capability defaults to dmDuplex 0; a duplex
  // unit in the caller's installed options makes it 1, never 0.
  t = MergeOwn([](DriverDevmode& s) {
    s.Private.DeviceOption |= kDeviceOptionDuplexUnit;
    s.Public.dmDuplex = 2;
  }, kMonoModel);
  EXPECT_EQ(t.Public.dmDuplex, 1);
  EXPECT_NE(t.Public.dmFields & DM_DUPLEX, 0u);
}

// Orientation outside {1, 2} becomes 1. Copies are held to 1..999: 0 and -3 give 1, 1500 gives
// 999, 42 is kept. Without the flag, the default's 1 and 1 remain even when other values are
// written.
TEST_F(Merge, OrientationAndCopies) {
  struct Case {
    DWORD fields;
    short orientation, copies;
    short expectedOrientation, expectedCopies;
  } cases[] = {
      {DM_ORIENTATION, 2, 0, 2, 1},  {DM_ORIENTATION, 7, 0, 1, 1},
      {DM_ORIENTATION, -2, 0, 1, 1}, {0, 2, 50, 1, 1},
      {DM_COPIES, 0, 0, 1, 1},       {DM_COPIES, 0, 1500, 1, 999},
      {DM_COPIES, 0, 42, 1, 42},     {DM_COPIES, 0, -3, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fields) + " " + std::to_string(c.orientation) + " " + std::to_string(c.copies));
    DriverDevmode t = MergeForeign(c.fields, [&](DEVMODEW& s) {
      s.dmOrientation = c.orientation;
      s.dmCopies = c.copies;
    });
    EXPECT_EQ(t.Public.dmOrientation, c.expectedOrientation);
    EXPECT_EQ(t.Public.dmCopies, c.expectedCopies);
  }
}

// On the colour model, negative quality indices are taken and a dpi value or 0 falls back to the
// default -2. On the mono model an index maps to a resolution: -4, -3 and -2 give 600 dpi and -1
// gives 300. A dpi value goes to an available record: 150 goes to 300, while 450 and 1200 go to
// 600. UDUiQuality then names the level. At 300 dpi it is -1. At 600 dpi it is -3 unless the
// caller's own UDUiQuality names another 600-dpi level: -4 is kept, and -1 becomes -2.
TEST_F(Merge, PrintQuality) {
  // `ui` is the source record's UDUiQuality (the driver's own record), or 0
  // for another driver's record (the default's stays).
  struct Case {
    LPCWSTR model;
    short quality, ui;
    short expectedQuality, expectedUi;
  } cases[] = {
      // Colour model: default -2, every index offered.
      {kModel, -4, 0, -4, -2},
      {kModel, -1, 0, -1, -2},
      {kModel, 600, 0, -2, -2},
      {kModel, 0, 0, -2, -2},
      // Mono model: default 600 dpi, high quality only through -3
      // (UiResHighOnly), UDUiQuality -3 by default.
      {kMonoModel, -4, 0, 600, -3},
      {kMonoModel, -4, -4, 600, -4},
      {kMonoModel, -3, 0, 600, -3},
      {kMonoModel, -2, 0, 600, -2},
      {kMonoModel, -1, 0, 300, -1},
      {kMonoModel, 300, 0, 300, -1},
      {kMonoModel, 150, 0, 300, -1},  // no 150-dpi record
      {kMonoModel, 600, 0, 600, -3},
      {kMonoModel, 600, -1, 600, -2},
      {kMonoModel, 1200, -1, 600, -2},
      {kMonoModel, 1200, -4, 600, -4},
      {kMonoModel, 450, 0, 600, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.model) + " " + std::to_string(c.quality) + " " + std::to_string(c.ui));
    DriverDevmode t;
    // A non-zero `ui` needs the driver's own record, because only it carries UDUiQuality; a zero
    // selects a foreign record whose quality alone is given.
    if (c.ui != 0) {
      t = MergeOwn(
          [&](DriverDevmode& s) {
            s.Public.dmPrintQuality = c.quality;
            s.Private.UDUiQuality = c.ui;
          },
          c.model);
    } else {
      t = MergeForeign(
          0, [&](DEVMODEW& s) { s.dmPrintQuality = c.quality; }, c.model);
    }
    EXPECT_EQ(t.Public.dmPrintQuality, c.expectedQuality);
    EXPECT_EQ(t.Private.UDUiQuality, c.expectedUi);
  }
}

TEST_F(Merge, PrintQualityIndexNotOffered) {
  // The mono model with an index default: -2 is not in its quality list.
  Record(kMonoModel)->Defaults.UDPrintQuality = -3;
  struct Case {
    short quality, ui, expected;
  } cases[] = {{-2, -3, -3}, {-4, -3, -3}, {-4, -4, -4}, {-1, -3, -1}, {600, -3, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quality) + " " + std::to_string(c.ui));
    DriverDevmode t = MergeOwn(
        [&](DriverDevmode& s) {
          s.Public.dmPrintQuality = c.quality;
          s.Private.UDUiQuality = c.ui;
        },
        kMonoModel);
    EXPECT_EQ(t.Public.dmPrintQuality, c.expected);
    // Whatever happens to dmPrintQuality, every row expects the caller's UDUiQuality to pass
    // through unchanged.
    EXPECT_EQ(t.Private.UDUiQuality, c.ui);
  }
}

TEST_F(Merge, LowResolutionOptionOnlyBelow600Dpi) {
  for (short quality : {-1, -4}) {
    SCOPED_TRACE(quality);
    DriverDevmode t = MergeOwn([&](DriverDevmode& s) {
      s.Public.dmPrintQuality = quality;
      s.Private.LowResOption = 1;
    });
    // LowResOption 1 survives only with quality -1; with -4 it is cleared to 0.
    EXPECT_EQ(t.Private.LowResOption, quality == -1 ? 1 : 0);
  }
}

TEST_F(Merge, PaperAndCustomSizes) {
  // Three user papers 277 to 279, given in tenths of a millimetre. Paper 279, at 2400 wide,
  // exceeds the colour model's 2159 width limit, so the rows expect it to be refused.
  UserPapers(
      "numDefine=3\r\nPaperEntry=277,278,279,\r\nPaper277=A5W,1480,2100,1,0\r\n"
      "Paper278=Wide,2000,1500,0,0\r\nPaper279=Kaku,2400,3320,1,0\r\n");
  // Custom rows flag width and length together with the size; one row flags only DM_PAPERSIZE and
  // expects the same result, so the dimensions are read for paper 256 either way.
  constexpr DWORD kSize = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
  // Colour model: custom sizes 90 x 148 mm up to 215.9 x 355.6 mm. A3 model
  // (wide custom papers) with its finisher: 100 x 148 mm up to 297 x 1200 mm.
  struct Case {
    // Worked rows. 2099 x 2969 rounds up to the whole millimetre, 2100 x 2970. 899 x 1479 rounds
    // up onto the smallest size and is kept. 890 is still below the smallest after rounding, so
    // the paper falls back to Letter, 2159 x 2794. On the colour model 2000 x 1500 keeps its
    // public width and length, but the private custom size is turned upright to 1500 x 2000; the
    // A3 model keeps it unturned.
    const char* name;
    LPCWSTR model;
    DWORD fields;
    short paper, width, length;
    // customWidth and customLength are the private CustomPaperWidth and CustomPaperLength. For a
    // listed paper they keep the default 2159 x 2794 while the public width and length follow the
    // paper, for example 2159 x 3556 for paper 5.
    short expectedPaper, expectedWidth, expectedLength, customWidth, customLength;
  } cases[] = {
      {"listed paper", kModel, DM_PAPERSIZE, 5, 0, 0, 5, 2159, 3556, 2159, 2794},
      {"paper not listed", kModel, DM_PAPERSIZE, 8, 0, 0, 1, 2159, 2794, 2159, 2794},
      {"paper 0", kModel, DM_PAPERSIZE, 0, 0, 0, 1, 2159, 2794, 2159, 2794},
      {"not given", kModel, 0, 5, 0, 0, 1, 2159, 2794, 2159, 2794},
      {"custom, last digit 9", kModel, kSize, 256, 2099, 2969, 256, 2100, 2970, 2100, 2970},
      {"custom, size not flagged", kModel, DM_PAPERSIZE, 256, 2099, 2969, 256, 2100, 2970, 2100, 2970},
      {"custom at the smallest", kModel, kSize, 256, 900, 1480, 256, 900, 1480, 900, 1480},
      {"custom 0.1 mm below the smallest", kModel, kSize, 256, 899, 1479, 256, 900, 1480, 900, 1480},
      {"custom 1 mm below the smallest", kModel, kSize, 256, 890, 2000, 256, 2159, 2794, 2159, 2794},
      {"custom at the largest width", kModel, kSize, 256, 2159, 2794, 256, 2159, 2794, 2159, 2794},
      {"custom near the largest length", kModel, kSize, 256, 2159, 3549, 256, 2159, 3550, 2159, 3550},
      {"custom beyond the largest", kModel, kSize, 256, 2160, 2000, 256, 2159, 2794, 2159, 2794},
      {"custom wider than long", kModel, kSize, 256, 2000, 1500, 256, 2000, 1500, 1500, 2000},
      {"driver's own custom kind", kModel, kSize, 263, 1000, 1500, 263, 1000, 1500, 1000, 1500},
      {"user paper", kModel, DM_PAPERSIZE, 277, 0, 0, 277, 1480, 2100, 1480, 2100},
      {"user paper outside the limits", kModel, DM_PAPERSIZE, 279, 0, 0, 1, 2159, 2794, 2159, 2794},
      {"user paper unknown", kModel, DM_PAPERSIZE, 280, 0, 0, 1, 2159, 2794, 2159, 2794},
      {"the table's floor", kModel, DM_PAPERSIZE, 276, 0, 0, 1, 2159, 2794, 2159, 2794},
      {"wide model keeps the turn", kA3Model, kSize, 256, 2000, 1500, 256, 2000, 1500, 2000, 1500},
      {"wide user paper", kA3Model, DM_PAPERSIZE, 278, 0, 0, 278, 2000, 1500, 2000, 1500},
      {"long paper with the finisher", kA3Model, kSize, 256, 2970, 10000, 256, 2970, 10000, 2970, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverDevmode t = MergeForeign(
        c.fields,
        [&](DEVMODEW& s) {
          s.dmPaperSize = c.paper;
          s.dmPaperWidth = c.width;
          s.dmPaperLength = c.length;
        },
        c.model);
    EXPECT_EQ(t.Public.dmPaperSize, c.expectedPaper);
    EXPECT_EQ(t.Public.dmPaperWidth, c.expectedWidth);
    EXPECT_EQ(t.Public.dmPaperLength, c.expectedLength);
    EXPECT_EQ(t.Private.CustomPaperWidth, c.customWidth);
    EXPECT_EQ(t.Private.CustomPaperLength, c.customLength);
  }
  // Without its finisher the A3 model refuses the long paper.
  DriverDevmode t = MergeOwn(
      [](DriverDevmode& s) {
        // The same A3 record without the finisher bit. Merged then computes limits without the
        // finisher too, so the invariant check agrees with the fallback paper.
        s.Private.DeviceOption &= ~kDeviceOptionFinisher;
        s.Public.dmPaperSize = 256;
        s.Public.dmPaperWidth = 2970;
        s.Public.dmPaperLength = 10000;
      },
      kA3Model);
  EXPECT_EQ(t.Public.dmPaperLength, 2970);  // A4, the default paper
}

TEST_F(Merge, BookletPaperIsPrintedOnBothSides) {
  // Envelope #10 cannot be printed on both sides; Letter can.
  DriverDevmode t = MergeOwn([](DriverDevmode& s) {
    // Booklet mode on paper 20. The paper itself stays 20, but FitToPageFlags becomes exactly
    // kFitToPage and the output paper becomes 1.
    s.Private.UDdwFinishingMode = 1;
    s.Public.dmPaperSize = 20;
  });
  EXPECT_EQ(t.Public.dmPaperSize, 20);
  EXPECT_EQ(t.Private.FitToPageFlags, kFitToPage);
  EXPECT_EQ(t.Private.OutputPaperId, 1);

  t = MergeOwn([](DriverDevmode& s) {
    s.Private.UDdwFinishingMode = 1;
    // A stray 0x10 next to kFitToPage is stripped. An output paper of 20, which cannot be printed
    // on both sides, is replaced by 1 while the booklet is on.
    s.Private.FitToPageFlags = kFitToPage | 0x10;
    s.Private.OutputPaperId = 20;
  });
  EXPECT_EQ(t.Private.OutputPaperId, 1);
  EXPECT_EQ(t.Private.FitToPageFlags, kFitToPage);

  // Outside a booklet the paper that is printed decides the duplex.
  t = MergeOwn([](DriverDevmode& s) {
    // Outside booklet mode the output paper 20 is kept, and because that paper is what gets
    // printed, the duplex request 2 falls to 1.
    s.Private.FitToPageFlags = kFitToPage;
    s.Private.OutputPaperId = 20;
    s.Public.dmDuplex = 2;
  });
  EXPECT_EQ(t.Public.dmDuplex, 1);
}

// Sources 4, 258 and 513 are kept with paper 1. The unknown 99 and source 257 become 7. Source 260
// with paper 11 becomes 257.
TEST_F(Merge, Source) {
  struct Case {
    short source, paper, expected;
  } cases[] = {
      {4, 1, 4},  {258, 1, 258}, {513, 1, 513},
      {99, 1, 7}, {257, 1, 7},   {260, 11, 257},  // tray 3 does not take A5: manual feed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    DriverDevmode t = MergeForeign(DM_DEFAULTSOURCE | DM_PAPERSIZE, [&](DEVMODEW& s) {
      s.dmDefaultSource = c.source;
      s.dmPaperSize = c.paper;
    });
    EXPECT_EQ(t.Public.dmDefaultSource, c.expected);
  }
}

// Scale is held to 25..400 (10 gives 25, 1000 gives 400), and 0 gives 100. With UDbIgnoreAPScale 1
// and ScaleFieldOff 1 the scale is dropped to 100 and DM_SCALE cleared; with ScaleFieldOff 0 it is
// taken as usual. The expand column gives the UDExpand each row must produce, such as 1 for 141
// and 6 for 150.
TEST_F(Merge, Scale) {
  struct Case {
    DWORD fields;
    short scale;
    int16_t ignoreApScale, fieldOff;
    short expected;
    int16_t expand;
    bool scaleField;
  } cases[] = {
      {DM_SCALE, 150, 0, 0, 150, 6, true},  {DM_SCALE, 141, 0, 0, 141, 1, true}, {DM_SCALE, 10, 0, 0, 25, 6, true},
      {DM_SCALE, 1000, 0, 0, 400, 6, true}, {DM_SCALE, 0, 0, 0, 100, 0, true},   {0, 150, 0, 0, 100, 0, false},
      {DM_SCALE, 150, 1, 1, 100, 0, false}, {DM_SCALE, 150, 1, 0, 150, 6, true}, {0, 150, 1, 0, 100, 0, true},
      {DM_SCALE, 70, 0, 5, 70, 5, true},  // field flag 5 becomes 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.ignoreApScale) + std::to_string(c.fieldOff));
    DriverDevmode t = MergeOwn([&](DriverDevmode& s) {
      // DM_SCALE is first removed from the default's flags, so a row with `fields` 0 really leaves
      // the scale unflagged.
      s.Public.dmFields = (s.Public.dmFields & ~static_cast<DWORD>(DM_SCALE)) | c.fields;
      s.Public.dmScale = c.scale;
      s.Private.UDbIgnoreAPScale = c.ignoreApScale;
      s.Private.ScaleFieldOff = c.fieldOff;
      // UDExpand starts at 0, so any non-zero value in the result was derived by the merge.
      s.Private.UDExpand = 0;
    });
    // An unflagged scale always ends as 100, whatever dmScale held.
    EXPECT_EQ(t.Public.dmScale, c.fields ? c.expected : 100);
    EXPECT_EQ(t.Private.UDExpand, c.expand);
    EXPECT_EQ((t.Public.dmFields & DM_SCALE) != 0, c.scaleField);
  }
}

TEST_F(Merge, TrueTypeOption) {
  for (short option : {1, 3, 4, 0, 9}) {
    SCOPED_TRACE(option);
    DriverDevmode t = MergeForeign(DM_TTOPTION, [&](DEVMODEW& s) { s.dmTTOption = option; });
    // Options 1 to 4 are kept; 0 and 9 become 2.
    EXPECT_EQ(t.Public.dmTTOption, option >= 1 && option <= 4 ? option : 2);
  }
}

// A flagBefore of -1 selects a foreign record; any other value selects the driver's own record
// with that ColorFlag and ColorModeCode 0. Colour gives ColorFlag 1 and ColorModeCode 3; black and
// white gives 0 and 0. An out-of-range 7 or an unflagged value leaves the default colour. The mono
// model gives black and white even when its own record says colour.
TEST_F(Merge, Colour) {
  struct Case {
    const char* name;
    LPCWSTR model;
    DWORD fields;
    short color;
    int16_t flagBefore;  // ColorFlag of the source record; -1: another driver's record
    short expected;
    int16_t colorFlag, colorModeCode;
  } cases[] = {
      {"black and white", kModel, DM_COLOR, 1, -1, 1, 0, 0},
      {"colour", kModel, DM_COLOR, 2, -1, 2, 1, 3},
      {"colour after black and white", kModel, DM_COLOR, 2, 0, 2, 1, 3},
      {"value outside", kModel, DM_COLOR, 7, -1, 2, 1, 3},
      {"not given", kModel, 0, 1, -1, 2, 1, 3},
      {"monochrome model", kMonoModel, DM_COLOR, 2, -1, 1, 0, 0},
      {"monochrome model, own record in colour", kMonoModel, DM_COLOR, 2, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverDevmode t;
    if (c.flagBefore < 0) {
      t = MergeForeign(
          c.fields, [&](DEVMODEW& s) { s.dmColor = c.color; }, c.model);
    } else {
      t = MergeOwn(
          [&](DriverDevmode& s) {
            s.Public.dmColor = c.color;
            s.Private.ColorFlag = c.flagBefore;
            s.Private.ColorModeCode = 0;
          },
          c.model);
    }
    EXPECT_EQ(t.Public.dmColor, c.expected);
    EXPECT_EQ(t.Private.ColorFlag, c.colorFlag);
    EXPECT_EQ(t.Private.ColorModeCode, c.colorModeCode);
    // By the table, JobColorModeCode is 3 in every row: rows ending in black and white expect 3
    // directly, and every colour row has colorModeCode 3.
    EXPECT_EQ(t.Private.JobColorModeCode, c.expected == 1 ? 3 : c.colorModeCode);
  }
  // A model that ignores DM_COLOR takes dmColor all the same.
  Record(kModel)->Defaults.UDIgnoreDmColorFlg = 1;
  DriverDevmode t = MergeForeign(0, [](DEVMODEW& s) { s.dmColor = 1; });
  EXPECT_EQ(t.Public.dmColor, 1);
}

// On the colour model a flagged 0 still ends as 1 unless the application collates itself
// (kDetailApplicationCollate), which gives 0. The mono model takes 1 and 0, turns 3 into 0, and
// keeps its 0 when the field is unflagged.
TEST_F(Merge, Collate) {
  // The colour model collates by default (CollateFlag 1), the mono model not.
  struct Case {
    LPCWSTR model;
    DWORD fields;
    short collate;
    bool applicationCollates;
    short expected;
  } cases[] = {
      {kModel, DM_COLLATE, 0, false, 1},     {kModel, DM_COLLATE, 1, false, 1},
      {kModel, DM_COLLATE, 0, true, 0},      {kMonoModel, DM_COLLATE, 1, false, 1},
      {kMonoModel, DM_COLLATE, 0, false, 0}, {kMonoModel, DM_COLLATE, 3, false, 0},
      {kMonoModel, 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.model) + " " + std::to_string(c.collate));
    DriverDevmode t = MergeOwn(
        [&](DriverDevmode& s) {
          // DM_COLLATE is cleared in the default's flags before the row's flags are added, so a
          // row with `fields` 0 gives an unflagged collate.
          s.Public.dmFields = (s.Public.dmFields & ~static_cast<DWORD>(DM_COLLATE)) | c.fields;
          s.Public.dmCollate = c.collate;
          if (c.applicationCollates) s.Private.DetailFlags |= kDetailApplicationCollate;
        },
        c.model);
    EXPECT_EQ(t.Public.dmCollate, c.expected);
  }
  // dmCollate mirrors the collate word of the caller's private part, which
  // must be 0 or 1.
  for (int16_t flag : {0, 5}) {
    SCOPED_TRACE(flag);
    DriverDevmode t = MergeOwn([&](DriverDevmode& s) {
      s.Public.dmFields &= ~static_cast<DWORD>(DM_COLLATE);
      s.Private.CollateFlag = flag;
    });
    EXPECT_EQ(t.Private.CollateFlag, 0);
    EXPECT_EQ(t.Public.dmCollate, 0);
    EXPECT_NE(t.Public.dmFields & DM_COLLATE, 0u);
  }
}

// Each row changes one group of private fields in the driver's own record and checks the repaired
// values. Examples: the registration colour keeps only its low 24 bits, so 0x80123456 gives
// 0x123456 and 0xFF000000 gives 0. Darkness -1 and contrast 256 both fall to 128. PageTurnFlags
// 0xFF keeps only 7. A custom width of 50 resets both custom dimensions to 2100 x 2970.
TEST_F(Merge, PrivateRepairs) {
  struct Case {
    const char* name;
    Change change;
    Check check;
  } cases[] = {
      {"registration colour with its top byte set", [](DriverDevmode& s) { s.Private.UDdwRegistColor = 0xFF000000; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDdwRegistColor, 0u); }},
      {"registration colour with bit 31", [](DriverDevmode& s) { s.Private.UDdwRegistColor = 0x80123456; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDdwRegistColor, 0x123456u); }},
      {"registration colour legal", [](DriverDevmode& s) { s.Private.UDdwRegistColor = 0xFFFFFF; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDdwRegistColor, 0xFFFFFFu); }},
      {"dither bytes", [](DriverDevmode& s) { s.Private.UDDizaling = 9, s.Private.DitherLevel = 6; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.UDDizaling, 1);
         EXPECT_EQ(t.Private.DitherLevel, -3);
       }},
      {"darkness", [](DriverDevmode& s) { s.Private.UDDarkness = -1, s.Private.UDContrast = 256; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.UDDarkness, 128);
         EXPECT_EQ(t.Private.UDContrast, 128);
       }},
      {"page turn and start", [](DriverDevmode& s) { s.Private.PageTurnFlags = 0xFF, s.Private.PageStartValue = 5; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.PageTurnFlags, 7);
         EXPECT_EQ(t.Private.PageStartValue, 1);
       }},
      {"custom size outside the limits", [](DriverDevmode& s) { s.Private.CustomPaperWidth = 50; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.CustomPaperWidth, 2100);
         EXPECT_EQ(t.Private.CustomPaperLength, 2970);
       }},
      {"page border", [](DriverDevmode& s) { s.Private.UDdwPageBorder = 6; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.PageBorderCopy, 1); }},
      {"HBR mode", [](DriverDevmode& s) { s.Private.HbrMode = 5; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.HbrMode, 0); }},
      {"density 0", [](DriverDevmode& s) { s.Private.UDPrDensity = 0; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDPrDensity, -3); }},
      {"density -5", [](DriverDevmode& s) { s.Private.UDPrDensity = -5; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDPrDensity, -5); }},
      {"source option", [](DriverDevmode& s) { s.Private.SourceOption = 0xFFFF; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.SourceOption, 0x107); }},
      {"feed option", [](DriverDevmode& s) { s.Private.FeedOption = 0x0205; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.FeedOption, 0x0001); }},
      {"feed option legal", [](DriverDevmode& s) { s.Private.FeedOption = 0x0103; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.FeedOption, 0x0103); }},
      {"watermark flags", [](DriverDevmode& s) { s.Private.WatermarkFlags = 0x8, s.Private.WatermarkName[0] = u'W'; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.WatermarkFlags, 0);
         EXPECT_EQ(t.Private.WatermarkName[0], 0);
       }},
      {"unterminated texts",
       [](DriverDevmode& s) {
         std::fill(std::begin(s.Private.WatermarkText), std::end(s.Private.WatermarkText), u'T');
         std::fill(std::begin(s.Private.SavedSettingName), std::end(s.Private.SavedSettingName), u'S');
       },
       [](const DriverDevmode& t) {
         // Each unterminated text is cut by zeroing its last unit, and the units before it keep
         // the caller's text.
         EXPECT_EQ(t.Private.WatermarkText[62], u'T');
         EXPECT_EQ(t.Private.WatermarkText[63], 0);
         EXPECT_EQ(t.Private.SavedSettingName[31], 0);
         EXPECT_EQ(t.Private.SavedSettingCount(), u'S');  // the count unit is kept
       }},
      {"portrait turn and font substitution",
       [](DriverDevmode& s) { s.Private.PortraitTurned = 5, s.Private.FontSubstitutionOn = 9; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.PortraitTurned, 1);  // ReversePortrait
         EXPECT_EQ(t.Private.FontSubstitutionOn, 1);
       }},
      {"binding widths", [](DriverDevmode& s) { s.Private.BindingWidth = 301, s.Private.UDBandWidth_Nup = -1; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.BindingWidth, 0);
         EXPECT_EQ(t.Private.UDBandWidth_Nup, 0);
       }},
      {"layout type and fit-to-page",
       [](DriverDevmode& s) { s.Private.UDdwFinishingMode = 3, s.Private.FitToPageFlags = 0x21; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.UDdwFinishingMode, 0);
         EXPECT_EQ(t.Private.FitToPageFlags, 0u);
       }},
      {"device options", [](DriverDevmode& s) { s.Private.DeviceOption = 0xFFFF; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.DeviceOption, 0x2B); }},
      {"flags of the colour page",
       [](DriverDevmode& s) {
         s.Private.ColorAdjustMode = 2, s.Private.StandardColorMode = 5, s.Private.ColorSettingId = 101;
       },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.ColorAdjustMode, 0);
         EXPECT_EQ(t.Private.StandardColorMode, 1);
         EXPECT_EQ(t.Private.ColorSettingId, 0);
       }},
      {"output bin", [](DriverDevmode& s) { s.Private.UDOutputBin = 5; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDOutputBin, 0); }},
      {"colour mode code", [](DriverDevmode& s) { s.Private.ColorModeCode = 9; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.ColorModeCode, 3); }},
      {"detail flags", [](DriverDevmode& s) { s.Private.DetailFlags = 0x4000; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.DetailFlags, 0x8018); }},
      {"black-finish flags", [](DriverDevmode& s) { s.Private.BlackFinishFlags = 0x8000; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.BlackFinishFlags, 0); }},
      {"job options",
       [](DriverDevmode& s) {
         s.Private.JobOptionValue = 3, s.Private.SecureJobFlags = 0xF0, s.Private.SavedSettingMark = 3;
       },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.JobOptionValue, 1);
         EXPECT_EQ(t.Private.SecureJobFlags, 0u);
         EXPECT_EQ(t.Private.SavedSettingMark, 0);
       }},
      {"thin-out and advanced number",
       [](DriverDevmode& s) { s.Private.UDImageThinOut = 20, s.Private.AdvancedNumber = 1000; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.UDImageThinOut, 100);
         EXPECT_EQ(t.Private.AdvancedNumber, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each check receives the result of merging the default changed by its own `change`, so the
    // rows are independent.
    c.check(MergeOwn(c.change));
  }
  // Mono model: no ReversePortrait, no font substitution, no paper 264.
  DriverDevmode t = MergeOwn(
      [](DriverDevmode& s) {
        s.Private.PortraitTurned = 5;
        s.Private.FontSubstitutionOn = 9;
        s.Private.UDfUserDefPaper = 1;
      },
      kMonoModel);
  // The colour model turns PortraitTurned 5 into 1 and FontSubstitutionOn 9 into 1; the mono model
  // clears both to 0.
  EXPECT_EQ(t.Private.PortraitTurned, 0);
  EXPECT_EQ(t.Private.FontSubstitutionOn, 0);
  EXPECT_EQ(t.Private.UDfUserDefPaper, 0);
}

TEST_F(Merge, PagesPerSheet) {
  // A wide paper 278 (2000 x 1500) and a tall paper 279 (1500 x 2000), used to show the grid turn
  // with the paper.
  UserPapers("numDefine=2\r\nPaperEntry=278,279,\r\nPaper278=Wide,2000,1500,0,0\r\nPaper279=Tall,1500,2000,0,0\r\n");
  struct Case {
    LPCWSTR model;
    int32_t multipage;
    short paper;
    // UDmultipage indices 0 to 6 give 1, 2, 4, 6, 8, 9 and 16 pages, and columns times rows always
    // equals pages. Indices 9 and -1 fall back to 1 x 1. On the wide paper, 6 pages become 3
    // columns by 2 rows instead of 2 by 3.
    int32_t pages, columns, rows;
  } cases[] = {
      {kModel, 0, 1, 1, 1, 1},
      {kModel, 1, 1, 2, 1, 2},
      {kModel, 2, 1, 4, 2, 2},
      {kModel, 3, 1, 6, 2, 3},
      {kModel, 4, 1, 8, 2, 4},
      {kModel, 5, 1, 9, 3, 3},
      {kModel, 6, 1, 16, 4, 4},
      {kModel, 9, 1, 1, 1, 1},
      {kModel, -1, 1, 1, 1, 1},
      // A paper wider than long turns the grid, also where the custom size
      // beside it is turned upright (a model without WideUserDefinePaper).
      {kA3Model, 3, 278, 6, 3, 2},
      {kModel, 3, 278, 6, 3, 2},
      {kModel, 1, 278, 2, 2, 1},
      {kModel, 3, 279, 6, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.multipage) + " on " + std::to_string(c.paper));
    DriverDevmode t = MergeOwn(
        [&](DriverDevmode& s) {
          s.Private.UDmultipage = c.multipage;
          s.Public.dmPaperSize = c.paper;
        },
        c.model);
    EXPECT_EQ(t.Private.PagesPerSheet, c.pages);
    EXPECT_EQ(t.Private.NupColumns, c.columns);
    EXPECT_EQ(t.Private.NupRows, c.rows);
  }
  // NupOrder 0x100 is repaired to 0x20001, while 0x40008 is kept as given.
  DriverDevmode t = MergeOwn([](DriverDevmode& s) { s.Private.NupOrder = 0x100; });
  EXPECT_EQ(t.Private.NupOrder, 0x20001u);
  t = MergeOwn([](DriverDevmode& s) { s.Private.NupOrder = 0x40008; });
  EXPECT_EQ(t.Private.NupOrder, 0x40008u);
}

TEST_F(Merge, NupOrderCode) {
  struct Case {
    int32_t multipage;
    uint32_t order;
    short orientation;
    int16_t code;
  } cases[] = {
      {0, 0x10001, 1, 0}, {1, 0x10004, 1, 4}, {1, 0x10008, 1, 4}, {1, 0x10001, 1, 1},
      {1, 0x80001, 2, 1}, {2, 0x10002, 1, 3}, {3, 0x10004, 1, 5}, {6, 0x10008, 1, 6},
      {4, 0x10001, 1, 2}, {2, 0x40001, 2, 5}, {2, 0x80001, 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.multipage) + " " + std::to_string(c.order) + " " + std::to_string(c.orientation));
    DriverDevmode t = MergeOwn([&](DriverDevmode& s) {
      s.Private.UDmultipage = c.multipage;
      s.Private.NupOrder = c.order;
      s.Public.dmOrientation = c.orientation;
    });
    // NupOrderCode is derived from the page count, NupOrder and orientation together. For example,
    // 2 pages with order 0x10001 in portrait give 1, while 0x80001 in landscape also gives 1.
    EXPECT_EQ(t.Private.NupOrderCode, c.code);
  }
}

// Signatures 7 and 0 become -1; 4 is kept. A UDEnlarge of 1 with PosterTiles 2 gives 4 tiles, and
// 3 gives -1. The out-of-range 5 resets UDEnlarge to 0 with 2 tiles. Grid values 9 and -1 become
// 2, and an overlap of 201 becomes 0.
TEST_F(Merge, BookletAndPoster) {
  struct Case {
    const char* name;
    Change change;
    Check check;
  } cases[] = {
      {"signature 7", [](DriverDevmode& s) { s.Private.UDdwSignature = 7; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDdwSignature, -1); }},
      {"signature 0", [](DriverDevmode& s) { s.Private.UDdwSignature = 0; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDdwSignature, -1); }},
      {"signature 4", [](DriverDevmode& s) { s.Private.UDdwSignature = 4; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDdwSignature, 4); }},
      {"booklet flags", [](DriverDevmode& s) { s.Private.BookletFlags = 0x40; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.BookletFlags, 0u); }},
      {"poster of 4", [](DriverDevmode& s) { s.Private.UDEnlarge = 1, s.Private.PosterTiles = 2; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.PosterTiles, 4); }},
      {"custom poster", [](DriverDevmode& s) { s.Private.UDEnlarge = 3; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.PosterTiles, -1); }},
      {"poster choice outside", [](DriverDevmode& s) { s.Private.UDEnlarge = 5; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.UDEnlarge, 0);
         EXPECT_EQ(t.Private.PosterTiles, 2);
       }},
      {"grid outside", [](DriverDevmode& s) { s.Private.UDCstmX = 9, s.Private.UDCstmY = -1; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.UDCstmX, 2);
         EXPECT_EQ(t.Private.UDCstmY, 2);
       }},
      {"overlap outside", [](DriverDevmode& s) { s.Private.UDOverlapWidth = 201; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.UDOverlapWidth, 0); }},
      {"poster flags outside", [](DriverDevmode& s) { s.Private.PosterFlags = 0x10, s.Private.UDCstmX = 1; },
       [](const DriverDevmode& t) {
         // Every legal bit, and the automatic direction then chooses 2.
         EXPECT_EQ(t.Private.PosterFlags, 0x8000000Du);
       }},
      {"automatic direction",
       [](DriverDevmode& s) { s.Private.PosterFlags = kPosterAutoDirection, s.Private.UDCstmX = 2; },
       [](const DriverDevmode& t) {
         EXPECT_EQ(t.Private.PosterFlags, kPosterAutoDirection | kPosterPortraitDirection);
       }},
      {"fixed direction", [](DriverDevmode& s) { s.Private.PosterFlags = kPosterOverlap, s.Private.UDCstmX = 1; },
       [](const DriverDevmode& t) { EXPECT_EQ(t.Private.PosterFlags, kPosterOverlap); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(MergeOwn(c.change));
  }
}

TEST_F(Merge, TraysBinsAndFinishing) {
  // The A3 model with its finisher. Tray words: A4 takes everything; A5 has
  // trays 1, 2, stacker up and down, the finisher's upper bin and staple 2a
  // and S only; A6 has tray 1, the stacker's upper bin and no finishing.
  // Media 1 (not 0) has tray 1 only.
  struct Case {
    const char* name;
    short paper, source;
    uint8_t media;
    int16_t bin;
    uint32_t finishing;
    // 0x2B names the finisher and 0x2A does not, as FinisherBitFollowsTheMergedRecord shows.
    uint16_t deviceOption;
    short expectedSource;
    uint8_t expectedMedia;
    int16_t expectedBin;
    uint32_t expectedFinishing;
  } cases[] = {
      {"all allowed", 9, 7, 0, 0x12, 0, 0x2B, 7, 0, 0x12, 0},
      {"lower finisher bin refused, finisher", 11, 7, 0, 0x12, 0, 0x2B, 7, 0, 0x11, 0},
      {"lower finisher bin refused, no finisher", 11, 7, 0, 0x12, 0, 0x2A, 7, 0, 1, 0},
      {"upper finisher bin refused", 70, 7, 0, 0x11, 0, 0x2B, 7, 0, 0, 0},
      {"stacker lower bin refused", 70, 7, 0, 0, 0, 0x2A, 7, 0, 1, 0},
      {"tray refused by the paper", 70, 259, 0, 1, 0, 0x2B, 257, 0, 1, 0},
      {"tray refused by the medium", 9, 259, 1, 1, 0, 0x2B, 259, 0, 1, 0},
      {"staple in the upper bin", 9, 7, 0, 0x11, 0x10000, 0x2B, 7, 0, 0x11, 0x10000},
      {"staple the paper lacks", 11, 7, 0, 0x11, 0x10000, 0x2B, 7, 0, 0x11, 0},
      {"finishing in the stacker", 9, 7, 0, 1, 0x10000, 0x2B, 7, 0, 1, 0},
      {"punch in the lower bin", 9, 7, 0, 0x12, 0x1, 0x2B, 7, 0, 0x12, 0x1},
      {"finishing the bin cannot do", 9, 7, 0, 0x12, 0x20000, 0x2B, 7, 0, 0x12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverDevmode t = MergeOwn(
        [&](DriverDevmode& s) {
          s.Public.dmPaperSize = c.paper;
          s.Public.dmDefaultSource = c.source;
          s.Private.MediaTypeId = c.media;
          s.Private.UDOutputBin = c.bin;
          s.Private.FinishingFlags = c.finishing;
          s.Private.DeviceOption = c.deviceOption;
        },
        kA3Model);
    EXPECT_EQ(t.Public.dmDefaultSource, c.expectedSource);
    EXPECT_EQ(t.Private.MediaTypeId, c.expectedMedia);
    EXPECT_EQ(t.Private.UDOutputBin, c.expectedBin);
    EXPECT_EQ(t.Private.FinishingFlags, c.expectedFinishing);
  }
}

TEST_F(Merge, LongEdgeFeedFollowsTheFinishing) {
  struct Case {
    short source, paper;
    int16_t bin;
    uint32_t finishing;
    uint16_t feedBefore, feedAfter;
  } cases[] = {
      {4, 9, 0x12, 0, 0, kFeedLongEdge},
      {4, 9, 0x11, 0x20000, kFeedLongEdge, 0},
      {4, 9, 0x11, 0x10000, 0, kFeedLongEdge},
      {7, 9, 0x12, 0, 0, 0},
      {4, 8, 0x12, 0, 0, 0},  // A3 is not fed from the manual tray on its long edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " " + std::to_string(c.paper) + " " + std::to_string(c.finishing));
    DriverDevmode t = MergeOwn(
        [&](DriverDevmode& s) {
          s.Public.dmDefaultSource = c.source;
          s.Public.dmPaperSize = c.paper;
          s.Private.UDOutputBin = c.bin;
          s.Private.FinishingFlags = c.finishing;
          s.Private.FeedFlags = c.feedBefore;
        },
        kA3Model);
    // Only the kFeedLongEdge bit is compared. With source 4 and paper 9 it is set when no
    // finishing or staple 0x10000 is chosen, and cleared for finishing 0x20000. Source 7 or paper
    // 8 never gets it.
    EXPECT_EQ(t.Private.FeedFlags & kFeedLongEdge, c.feedAfter);
  }
}

TEST_F(Merge, UserPaperEnvelopeClass) {
  // The two entries differ in their last two fields. UDfUserDefPaper follows that difference: 1
  // for 277 and 0 for 278, while both papers are accepted.
  UserPapers("numDefine=2\r\nPaperEntry=277,278,\r\nPaper277=A5W,1480,2100,1,0\r\nPaper278=Card,1270,2032,0,1\r\n");
  for (short paper : {277, 278}) {
    SCOPED_TRACE(paper);
    DriverDevmode t = MergeForeign(
        DM_PAPERSIZE, [&](DEVMODEW& s) { s.dmPaperSize = paper; }, kA3Model);
    EXPECT_EQ(t.Public.dmPaperSize, paper);
    EXPECT_EQ(t.Private.UDfUserDefPaper, paper == 277 ? 1 : 0);
  }
}

TEST_F(Merge, ColourMatchingMembers) {
  // The A3 model names ICM method 2 and intent 1 and defaults to the
  // application's colour management (UDcoloradjust 2).
  struct Case {
    LPCWSTR model;
    int16_t adjustMode, adjust;
    bool set;
  } cases[] = {{kA3Model, 1, 2, true}, {kA3Model, 0, 2, false}, {kA3Model, 1, 1, false}, {kModel, 1, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.model) + " " + std::to_string(c.adjustMode) + std::to_string(c.adjust));
    DriverDevmode t = MergeOwn(
        [&](DriverDevmode& s) {
          s.Private.ColorAdjustMode = c.adjustMode;
          s.Private.UDcoloradjust = c.adjust;
          s.Public.dmFields |= DM_ICMMETHOD | DM_ICMINTENT;
          s.Public.dmICMMethod = 9;
        },
        c.model);
    EXPECT_EQ((t.Public.dmFields & (DM_ICMMETHOD | DM_ICMINTENT)) != 0, c.set);
    EXPECT_EQ(t.Public.dmICMMethod, c.set ? 2u : 0u);
    EXPECT_EQ(t.Public.dmICMIntent, c.set ? 1u : 0u);
  }
}

TEST_F(Merge, FinisherBitFollowsTheMergedRecord) {
  // `shared` points at the model's shared printer info, not a copy, so it shows what MergeDevmode
  // itself writes there.
  PrinterInfo* shared = Info(kA3Model);
  // Merging a record with the finisher sets the installed bit in the shared info, and the next
  // merge without it clears the bit again; the bit follows the last merged record.
  MergeOwn([](DriverDevmode& s) { s.Private.DeviceOption = 0x2B; }, kA3Model);
  EXPECT_NE(shared->wFinisherType & kFinisherInstalled, 0);
  MergeOwn([](DriverDevmode& s) { s.Private.DeviceOption = 0x2A; }, kA3Model);
  EXPECT_EQ(shared->wFinisherType & kFinisherInstalled, 0);
}

TEST_F(Merge, TwoPrintersOfOneModelMergingTogetherEachKeepTheirLimits) {
  // One printer has the finisher (long papers allowed), the other not. Each
  // merge must judge the long paper by its own printer, however the two
  // interleave.
  Info(kA3Model);
  // Both sources ask for the same 297 x 1000 mm custom paper and differ only in DeviceOption. The
  // paper length in each result shows which limits that merge used: 10000 with the finisher, 2970
  // (A4) without.
  auto source = [](bool finisher) {
    DriverDevmode s;
    BuildDefaultDevmode(&s, GetPrinterInfo(kA3Model), u"Dev", kA3Model);
    s.Private.DeviceOption = finisher ? 0x2B : 0x2A;
    s.Public.dmPaperSize = 256;
    s.Public.dmPaperWidth = 2970;
    s.Public.dmPaperLength = 10000;
    return s;
  };
  const DriverDevmode withFinisher = source(true), without = source(false);
  std::atomic<int> wrong{0};
  // Each thread merges its own source 300 times into fresh defaults and counts every result whose
  // length differs from its expectation. A merge judging by finisher state left in the shared info
  // by the other thread would push the counter above 0.
  auto run = [&](const DriverDevmode& s, short expectedLength) {
    for (int i = 0; i < 300; ++i) {
      DriverDevmode t;
      BuildDefaultDevmode(&t, GetPrinterInfo(kA3Model), u"Dev", kA3Model);
      MergeDevmode(&t, &s.Public, sizeof s);
      if (t.Public.dmPaperLength != expectedLength) ++wrong;
    }
  };
  // std::cref passes the sources to the threads by reference without copying them, and both stay
  // alive until the joins.
  std::thread a(run, std::cref(withFinisher), 10000);
  std::thread b(run, std::cref(without), 2970);
  a.join();
  b.join();
  // The atomic counter is read only after both joins, so it holds every mismatch from both
  // threads.
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
