// The graphics DLL's model data: only from the caches the interface DLL
// writes, each checked by the one shared reader; a model without a usable
// cache adds nothing to the table however often it is asked for; damaged
// caches and papers of zero size fail the enable cleanly; and the paper
// lookups of the page geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ModelCache.h"
#include "ModelPapers.h"
#include "PrinterQueries.h"
#include "RenderTestSupport.h"

namespace {

using namespace rendertest;

constexpr const char16_t* kColourCache = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRVC26D.cah";
constexpr const char16_t* kA3Cache = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRVC36D.cah";
constexpr const char16_t* kCommonCache = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRVDITH.cah";
constexpr const char16_t* kColourModel = u"ZEV STRATAFAX C2610";

class GraphicsModelData : public RenderTest {
 protected:
  // The caches of the colour model, as the interface DLL writes them.
  std::string ColourCache() {
    DefaultDevmode(kColourPrinter);
    std::string bytes = ReadWinFile(kColourCache);
    EXPECT_EQ(bytes.size(), kModelDataCacheSize);
    return bytes;
  }
  // Changes a cache image; a model image keeps a right checksum, so that
  // the content checks behind it are what refuses it.
  template <typename T>
  static void Poke(std::string& bytes, std::size_t offset, T value) {
    ASSERT_LE(offset + sizeof value, bytes.size());
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    if (bytes.size() == kModelDataCacheSize) {
      const uint32_t crc = ModelCacheChecksum(reinterpret_cast<const BYTE*>(bytes.data()));
      std::memcpy(bytes.data() + kModelCacheChecksumOffset, &crc, 4);
    }
  }
  // A common cache image and its right checksum file.
  void WriteCommonCache(const std::string& image) {
    WriteWinFile(kCommonCache, image);
    const uint32_t sum[2] = {8, CommonCacheChecksum(reinterpret_cast<const BYTE*>(image.data()))};
    WriteWinFile(std::u16string(kCommonCache) + u".sum", std::string(reinterpret_cast<const char*>(sum), 8));
  }
  static constexpr std::size_t RecordAt(std::size_t offsetInRecord) {
    return offsetof(ModelDataCache, Record) + offsetInRecord;
  }
  bool Enables(const char16_t* printer) {
    auto e = EnableWith(printer, nullptr);
    bool ok = e->pdev != nullptr;
    Disable(e);
    return ok;
  }
};

// Without caches there is no model: the enable fails, the table stays
// empty and no memory is kept, however often it is tried.
TEST_F(GraphicsModelData, NoCacheAddsNothing) {
  RemoveModelCaches();  // those the printers' set-up built
  EXPECT_FALSE(Enables(kColourPrinter));
  const std::size_t live = platform::HeapLiveBlocks();
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(Enables(kColourPrinter));
  EXPECT_EQ(ModelRecordCount(), 0);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

// With the caches a model is added once and found from then on.
TEST_F(GraphicsModelData, CacheAddsTheModelOnce) {
  ColourCache();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Enables(kColourPrinter));
  EXPECT_EQ(ModelRecordCount(), 1);
  const std::size_t live = platform::HeapLiveBlocks();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Enables(kColourPrinter));
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

// A valid cache of another model under this model's name would make a
// record no search finds: it is not taken.
TEST_F(GraphicsModelData, CacheOfAnotherModelIsRefused) {
  WriteWinFile(kA3Cache, ColourCache());
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(Enables(kA3Printer));
  EXPECT_EQ(FindModelRecord(u"ZEV STRATAFAX C3620"), nullptr);
  EXPECT_EQ(ModelRecordCount(), 0);
}

// The right size is not enough: counts and indices are checked by the
// shared reader, and a cache it does not find valid is not used.
TEST_F(GraphicsModelData, DamagedModelCachesAreRefused) {
  const std::string good = ColourCache();
  struct Case {
    const char* name;
    std::size_t offset;
    int32_t value;
    bool wordOnly;
  } cases[] = {
      {"paper count past the list", RecordAt(offsetof(ModelRecord, Info) + offsetof(PrinterInfo, PaperCount)), 1000,
       true},
      {"paper list entry past the table", RecordAt(offsetof(ModelRecord, Info) + offsetof(PrinterInfo, PaperList)),
       4000, false},
      {"media count negative", RecordAt(offsetof(ModelRecord, MediaTypeCount)), -5, true},
      {"size word", 0, 18344, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    if (c.wordOnly)
      Poke(bad, c.offset, static_cast<int16_t>(c.value));
    else
      Poke(bad, c.offset, c.value);
    WriteWinFile(kColourCache, bad);
    EXPECT_FALSE(Enables(kColourPrinter));
    EXPECT_EQ(ModelRecordCount(), 0);
  }
  WriteWinFile(kColourCache, good + "x");  // one byte too long
  EXPECT_FALSE(Enables(kColourPrinter));
  WriteWinFile(kColourCache, good);
  EXPECT_TRUE(Enables(kColourPrinter));
}

// A cache whose version words are older than the data files is read all
// the same (only the interface DLL rebuilds caches).
TEST_F(GraphicsModelData, OlderVersionsAreReadAllTheSame) {
  std::string bytes = ColourCache();
  Poke(bytes, RecordAt(offsetof(ModelRecord, Versions) + offsetof(DataFileVersions, DefaultFileVer)),
       static_cast<uint16_t>(1));
  WriteWinFile(kColourCache, bytes);
  ASSERT_TRUE(Enables(kColourPrinter));
  ASSERT_TRUE(Enables(kColourPrinter));
  EXPECT_EQ(ModelRecordCount(), 1);
}

// A paper of zero printable area in the common cache fails the enable of a
// job on that paper, without dividing by it; other papers still print.
TEST_F(GraphicsModelData, ZeroPaperSizeFailsTheEnable) {
  ColourCache();
  std::string common = ReadWinFile(kCommonCache);
  ASSERT_EQ(common.size(), kCommonDataCacheSize);
  // Row 0 is A4.
  const std::size_t a4 = offsetof(CommonDataCache, Papers);
  ASSERT_EQ(common[a4], 9);
  for (std::size_t field : {offsetof(AllPaperRecord, PortraitValues), offsetof(AllPaperRecord, Width)}) {
    SCOPED_TRACE(field);
    std::string bad = common;
    Poke(bad, a4 + field, static_cast<int16_t>(0));
    WriteCommonCache(bad);
    FreeModelTable();
    auto a4Job = Enable(kColourPrinter, [](DriverDevmode& d) { SetPaper(d, 9); });
    EXPECT_EQ(a4Job->pdev, nullptr);
    auto letterJob = Enable(kColourPrinter, [](DriverDevmode& d) { SetPaper(d, 1); });
    EXPECT_NE(letterJob->pdev, nullptr);
    Disable(letterJob);
    WriteCommonCache(common);
  }
}

// A change of the common data makes the kept record stale as a change of
// the model's own files does: the model's paper list depends on the common
// paper table, so a record kept from before would miss a paper the new
// table brings (or hold one it dropped).
TEST_F(GraphicsModelData, CommonDataChangeReloadsTheKeptRecord) {
  const std::u16string paperFile = DriverFile(u"KTRVPAPR.INI");
  const std::string full = ReadWinFile(paperFile);
  auto version = [&](std::string text, const char* ver) {
    const std::size_t at = text.find("Ver=1");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, 5, ver);
    return text;
  };
  auto monarch = [](DriverDevmode& d) { SetPaper(d, 37); };  // row 18, AllPaper19
  const std::size_t cut = full.find("AllPaper19=");
  ASSERT_NE(cut, std::string::npos);

  // First job: a paper table that ends before Envelope Monarch.
  WriteWinFile(paperFile, version(full.substr(0, cut), "Ver=2"));
  auto first = Enable(kColourPrinter, monarch);
  ASSERT_NE(first->pdev, nullptr);
  EXPECT_NE(first->pdev->paper.paperId, 37);
  Disable(first);

  // Second job: the whole table again, the model's files unchanged.
  WriteWinFile(paperFile, version(full, "Ver=3"));
  auto second = Enable(kColourPrinter, monarch);
  ASSERT_NE(second->pdev, nullptr);
  EXPECT_EQ(second->pdev->paper.paperId, 37);
  EXPECT_EQ(FindModelRecord(kColourModel)->Versions.InitDataFile2Ver, 3);
  Disable(second);
  EXPECT_EQ(ModelRecordCount(), 1);
}

// ---- Paper lookups on the sample colour model (US paper list) ---------------------------

class PaperLookups : public GraphicsModelData {
 protected:
  void SetUp() override {
    GraphicsModelData::SetUp();
    if (HasFatalFailure()) return;
    ColourCache();
    LoadModelData(kColourModel);
    m_info = GetPrinterInfo(kColourModel);
    ASSERT_NE(m_info, nullptr);
  }
  PrinterInfo* m_info = nullptr;
};

TEST_F(PaperLookups, FindModelPaperIndex) {
  EXPECT_EQ(FindModelPaperIndex(m_info, 0), -1);
  EXPECT_EQ(FindModelPaperIndex(m_info, 300), -2);
  EXPECT_EQ(FindModelPaperIndex(m_info, 8), -2);  // A3 is not on this model's list
  EXPECT_EQ(FindModelPaperIndex(m_info, 1), 0);   // Letter heads the US list
  EXPECT_EQ(FindModelPaperIndex(m_info, 9), 4);
}

// An unlisted id is judged by the default paper's tray word (Letter prints
// on both sides); user papers count as 256, whose row does not.
TEST_F(PaperLookups, ResolvePaperId) {
  EXPECT_EQ(ResolvePaperId(m_info, 9), 9);
  EXPECT_EQ(ResolvePaperId(m_info, 30), 30);
  EXPECT_EQ(ResolvePaperId(m_info, 0), 1);
  EXPECT_EQ(ResolvePaperId(m_info, 300), 1);
  EXPECT_EQ(ResolvePaperId(m_info, 27), 1);  // envelope DL: one side only
}

// 263 and 264 are the custom-size row (256) with the model's largest
// custom size, 2550 x 4200 (1/300 inch), less the margins of 50.
TEST_F(PaperLookups, CustomPaperRecords) {
  struct Case {
    int asked, id, kind;
  } cases[] = {{263, 263, 1}, {264, 264, 7}, {256, 264, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    AllPaperRecord record{};
    PaperSizeRecord size{};
    ASSERT_EQ(GetModelPaperRecord(kColourModel, m_info, c.asked, &record, &size), 1);
    EXPECT_EQ(record.PaperId, c.id);
    EXPECT_EQ(record.Kind, c.kind);
    EXPECT_EQ(record.Width, 2550);
    EXPECT_EQ(record.Length, 4200);
    EXPECT_EQ(record.PortraitValues[0], 2450);
    EXPECT_EQ(record.PortraitValues[1], 4100);
    EXPECT_EQ(record.LandscapeValues[0], 2450);
    EXPECT_EQ(size.id, c.id);
    EXPECT_EQ(size.width, 20743);
    EXPECT_EQ(size.length, 34713);
  }
  AllPaperRecord record{};
  record.PaperId = 77;
  PaperSizeRecord size{};
  EXPECT_EQ(GetModelPaperRecord(kColourModel, m_info, 8, &record, &size), 0);
  EXPECT_EQ(record.PaperId, 77);
  EXPECT_EQ(GetModelPaperRecord(u"NO SUCH MODEL", m_info, 9, &record, &size), 0);
}

// Envelopes have margins of 60 against the table's 50; A3's row of the
// paper list (20) carries another id in the offset table and never matches.
TEST_F(PaperLookups, PaperOffsets) {
  struct Case {
    int paper, orientation;
    LONG x, y;
  } cases[] = {{27, 1, 10, 10}, {27, 2, 10, 10}, {9, 1, 0, 0}, {263, 1, 0, 0}, {8, 1, 0, 0}, {300, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    POINT p = GetPaperOffsets(kColourModel, c.orientation, c.paper);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
  EXPECT_EQ(kPaperOffsetTable[31].paperId, 30);
  EXPECT_EQ(kPaperOffsetTable[31].xBase, 128);
  POINT none = GetPaperOffsets(u"NO SUCH MODEL", 1, 27);
  EXPECT_EQ(none.x, 0);
}

}  // namespace
