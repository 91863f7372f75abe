// The page records byte for byte (plane headers with the little-endian
// plane parameter, the media name, the page end), blocks raw and through the
// real compression module, the blank-page rules, the first-page switch, a
// failing WritePrinter, the abort page end, and whole jobs read back by the
// independent decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PageStreamTestSupport.h"
#include "ScreenSelection.h"

namespace {

using pagestreamtest::Be32;
using pagestreamtest::Bytes;
using pagestreamtest::ParseRecords;
using pagestreamtest::RandomPlane;
using pagestreamtest::Record;
using pagestreamtest::Res;

constexpr DWORD kWriteError = ERROR_NOT_ENOUGH_MEMORY;

std::string Words(std::initializer_list<uint32_t> words) {
  std::string s;
  for (uint32_t w : words) s += {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
  return s;
}

class PageRecordsTest : public pagestreamtest::PageStreamTest {
 protected:
  // A later page of the job (no page settings block), simplex.
  void LaterPage() {
    Pdev()->pagesSent = 1;
    Pdev()->state &= ~kStateJobHeaderDue;
  }
  std::vector<Record> StartAndTake(BOOL firstPage = FALSE) {
    EXPECT_TRUE(StartPageStream(Pdev(), firstPage));
    return ParseRecords(Take());
  }
};

// ---- Plane headers -------------------------------------------------------------------

// A 600 dpi colour page with compression on, front side: four headers with
// the format words 0x04008011..0x04038011, parameters 13, 13, 16, 20 on the
// front side written least significant byte first, the BIH of the plane.
TEST_F(PageRecordsTest, ColourHeadersAt600Compressed) {
  Geometry(Res::k600, 4960, 7016, true, true);
  LaterPage();
  Pdev()->duplexSide = kDuplexFront;
  const std::vector<Record> records = StartAndTake();
  ASSERT_EQ(records.size(), 4u);
  const uint32_t parameters[4] = {13, 13, 16, 20};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    std::string expected = Words({52, 0, 16, 0x04008011u | (i << 16), 4960, 0});
    expected += {char(parameters[i]), 0, 1, 0};
    expected += Words({20});
    expected += {0, 0, 1, 0};
    expected += Words({4960, 7168, 256});
    expected += {16, 0, 0, 0x48};
    EXPECT_EQ(records[i].bytes, expected);
    EXPECT_NE(Pdev()->encoders[i], nullptr);
  }
  // The 13 of the front side's cyan plane: 0D 00 01 00 at offset 24.
  EXPECT_EQ(records[0].bytes.substr(24, 4), std::string("\x0D\x00\x01\x00", 4));
  EXPECT_EQ(Pdev()->pageBlank, 1u);
  EXPECT_EQ(Pdev()->pageOpen, 1u);
}

// Resolution mode and parameter class of each resolution, one-plane and
// four-plane pages, and the width word's paper adjustments.
TEST_F(PageRecordsTest, ModesParametersAndWidthWords) {
  struct Case {
    const char* title;
    Res res;
    bool colour;
    uint32_t kind6, kind7;
    bool turned;
    uint32_t format[4];
    uint32_t parameter[4];
    uint32_t width;
  };
  const Case cases[] = {
      {"300 mono", Res::k300, false, 0, 0, false, {0x01030000}, {16}, 1000},
      {"300 colour", Res::k300, true, 0, 0, false, {0x04000000, 0x04010000, 0x04020000, 0x04030000}, {13, 13, 16, 20},
       1000},
      {"300 kind 6", Res::k300, false, 1, 0, false, {0x01030000}, {16}, 1307},
      {"300 kind 7", Res::k300, false, 0, 1, false, {0x01030000}, {16}, 965},
      {"300 kind 7 turned", Res::k300, false, 0, 1, true, {0x01030000}, {16}, 1035},
      {"doubled 300", Res::kDoubled300, false, 0, 0, false, {0x01030011}, {16}, 2000},
      {"doubled 300 kind 7", Res::kDoubled300, false, 0, 1, false, {0x01030011}, {16}, 1930},
      {"600 mono", Res::k600, false, 0, 0, false, {0x01030011}, {16}, 1000},
      {"600 kind 6 and 7", Res::k600, false, 1, 1, false, {0x01030011}, {16}, 1614},
      {"600 kind 7", Res::k600, false, 0, 1, false, {0x01030011}, {16}, 930},
      {"600 kind 7 turned", Res::k600, false, 0, 1, true, {0x01030011}, {16}, 1070},
      {"600x1200 mono", Res::k600x1200, false, 0, 0, false, {0x01030021}, {12}, 1000},
      {"600x1200 colour", Res::k600x1200, true, 0, 0, false, {0x04000021, 0x04010021, 0x04020021, 0x04030021},
       {20, 20, 12, 20}, 1000},
      {"two-bit mono", Res::kTwoBit, false, 0, 0, false, {0x01030031}, {12}, 1000},
      {"two-bit colour", Res::kTwoBit, true, 0, 0, false, {0x04000031, 0x04010031, 0x04020031, 0x04030031},
       {13, 13, 16, 20}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Geometry(c.res, 1000, 300, false, c.colour);
    LaterPage();
    Pdev()->paperKind6 = c.kind6;
    Pdev()->paperKind7 = c.kind7;
    Pdev()->devmode.Private.PageTurnFlags = c.turned ? kPageTurn180 : 0;
    const std::vector<Record> records = StartAndTake();
    ASSERT_EQ(records.size(), c.colour ? 4u : 1u);
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].Word(3), c.format[i]);
      EXPECT_EQ(records[i].Word(4), c.width);
      EXPECT_EQ(BYTE(records[i].bytes[24]), c.parameter[i]);
      EXPECT_EQ(records[i].Word(9), Pdev()->planeBitsPerLine);
      EXPECT_EQ(records[i].Word(10), Pdev()->planeLines);
    }
    ASSERT_TRUE(WritePageEnd(Pdev()));
    Take();
  }
}

// PlaneMode: a colour page drawn only in black gets one K header; with any
// colour ink, four. BandingMode always sends four.
TEST_F(PageRecordsTest, PlaneCountFollowsTheInks) {
  for (uint32_t ink : {0x10u, 0x12u, 0x18u}) {
    SCOPED_TRACE(ink);
    Geometry(Res::k600, 64, 10, false, true, /*planeMode=*/true);
    LaterPage();
    Pdev()->inkMask = ink;
    EXPECT_EQ(StartAndTake().size(), ink == 0x10 ? 1u : 4u);
    WritePageEnd(Pdev());
    Take();
  }
  Geometry(Res::k600, 64, 10, false, true);
  LaterPage();
  Pdev()->inkMask = 0;
  EXPECT_EQ(StartAndTake().size(), 4u);
}

// When the page settings block is written, and the cover page: its own
// source and media, page settings again on the page after it, and a simplex
// sheet in a duplex job (the next page starts a front side).
TEST_F(PageRecordsTest, PageSettingsAndTheCoverPage) {
  struct Case {
    const char* title;
    BOOL firstPage;
    uint32_t pagesSent;
    int16_t cover;
    int layout;
    bool again;
    bool settings;
  };
  const Case cases[] = {
      {"first page", TRUE, 0, 0, 0, false, true},
      {"later page", FALSE, 3, 0, 0, false, false},
      {"settings asked again", FALSE, 3, 0, 0, true, true},
      {"cover page", FALSE, 0, 1, 0, false, true},
      {"page after the cover", FALSE, 1, 1, 0, false, true},
      {"second page after the cover", FALSE, 2, 1, 0, false, false},
      {"booklet: page after the cover", FALSE, 1, 1, 1, false, false},
      {"booklet: second page after the cover", FALSE, 2, 1, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Geometry(Res::k600, 64, 10, false, false);
    PDEV* pdev = Pdev();
    pdev->pagesSent = c.pagesSent;
    pdev->devmode.Private.UDCoverPrint = c.cover;
    pdev->devmode.Private.UDdwFinishingMode = c.layout;
    pdev->devmode.Private.CoverSourceId = 518;  // card stock
    pdev->devmode.Public.dmDuplex = DMDUP_VERTICAL;
    pdev->duplexSide = kDuplexFront;
    pdev->state = (pdev->state & ~kStatePageSettingsAgain) | (c.again ? kStatePageSettingsAgain : 0);
    ASSERT_TRUE(StartPageStream(pdev, c.firstPage));
    const std::string sent = Take();
    EXPECT_EQ(sent.find("@PJL ENTER LANGUAGE=VELOXR\n") != std::string::npos, c.settings);
    EXPECT_FALSE(pdev->state & kStatePageSettingsAgain);
    const bool coverPage = c.cover && c.pagesSent == 0;
    EXPECT_EQ(sent.find("Card Stock") != std::string::npos, coverPage);
    EXPECT_EQ(pdev->duplexSide, coverPage && c.layout != 1 ? 0u : kDuplexFront);
    WritePageEnd(pdev);
    Take();
    pdev->devmode.Private.UDdwFinishingMode = 0;
  }
}

// A4 on paper kind 7 from trays 1, 259 and 260 goes as a custom size; the
// inch papers 577..579 put the sizes in inches.
TEST_F(PageRecordsTest, PaperRowOfThePage) {
  Geometry(Res::k600, 64, 10, false, false);
  PDEV* pdev = Pdev();
  pdev->paperKind7 = 1;
  pdev->devmode.Public.dmDefaultSource = 259;
  ASSERT_TRUE(StartPageStream(pdev, TRUE));
  EXPECT_NE(Take().find("@PJL SET PAPER=CUSTOM\n"), std::string::npos);
  WritePageEnd(pdev);
  pdev->devmode.Public.dmDefaultSource = 4;
  ASSERT_TRUE(StartPageStream(pdev, TRUE));
  EXPECT_NE(Take().find("@PJL SET PAPER=A4\n"), std::string::npos);
  WritePageEnd(pdev);
  pdev->devmode.Public.dmPaperSize = 577;
  pdev->paperSizeUnit = 0;
  ASSERT_TRUE(StartPageStream(pdev, TRUE));
  EXPECT_EQ(pdev->paperSizeUnit, 1);
  EXPECT_NE(Take().find("ZEVUNITOFMEASURE=INCH"), std::string::npos);
}

// ---- Media name and page end -----------------------------------------------------------

TEST_F(PageRecordsTest, MediaNameRecord) {
  Geometry(Res::k600, 64, 10, false, false);
  LaterPage();
  Pdev()->devmode.Public.dmDefaultSource = 518;  // automatic tray, card stock
  std::vector<Record> records = StartAndTake();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].bytes, std::string("\0\0\0\x1A\0\0\0\x02\0\0\0\x01\0\0\0\x0A", 16) + "Card Stock");
  WritePageEnd(Pdev());
  Take();
  // No display name: no record.
  Pdev()->devmode.Public.dmDefaultSource = 0;
  records = StartAndTake();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, 0u);
}

// Page-end type: 0x7F only for a blank page of a simplex, non-booklet job
// with blank-page skipping on; compressed (every piece 3 bytes) and raw (no
// inked byte) pages judged alike.
TEST_F(PageRecordsTest, BlankPageEnd) {
  struct Case {
    const char* title;
    bool compress, ink, skip;
    short duplex;
    int layout;
    uint32_t type;
  };
  const Case cases[] = {
      {"compressed blank", true, false, true, DMDUP_SIMPLEX, 0, 0x7F},
      {"raw blank", false, false, true, DMDUP_SIMPLEX, 0, 0x7F},
      {"compressed ink", true, true, true, DMDUP_SIMPLEX, 0, 0xFF},
      {"raw ink", false, true, true, DMDUP_SIMPLEX, 0, 0xFF},
      {"skip off", true, false, false, DMDUP_SIMPLEX, 0, 0xFF},
      {"duplex", true, false, true, DMDUP_VERTICAL, 0, 0xFF},
      {"booklet", false, false, true, DMDUP_SIMPLEX, 1, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Geometry(Res::k600, 640, 300, c.compress, false);
    LaterPage();
    DriverDevmode& d = Pdev()->devmode;
    d.Private.UDBlankPaper_Skip = c.skip ? 1 : 0;
    d.Public.dmDuplex = c.duplex;
    d.Private.UDdwFinishingMode = c.layout;
    ASSERT_TRUE(StartPageStream(Pdev(), FALSE));
    Bytes k(80 * 300, 0);
    if (c.ink) k[80 * 299 + 79] = 1;  // one pixel, the page's last
    WriteBandedPage({&k}, 300);
    const std::vector<Record> records = ParseRecords(Take());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().bytes, Words({8, c.type}));
    d.Private.UDdwFinishingMode = 0;
    d.Public.dmDuplex = DMDUP_SIMPLEX;
  }
}

// The 3-byte rule on the callback: a piece of exactly 3 bytes leaves the
// page blank, 0 or 4 bytes clear it; a piece over several links is one
// record with the links' bytes in order, labelled with encodePlane.
TEST_F(PageRecordsTest, CallbackPiecesAndTheThreeByteRule) {
  Geometry(Res::k600, 64, 10, true, false);
  auto chunks = std::make_unique<JbigOutputChunk[]>(2);
  std::memset(chunks.get(), 0, 2 * sizeof(JbigOutputChunk));
  for (DWORD n : {3u, 0u, 4u}) {
    SCOPED_TRACE(n);
    Pdev()->pageBlank = 1;
    chunks[0].used = n;
    JbigOutputCallback(chunks.get(), n, Pdev());
    EXPECT_EQ(Pdev()->pageBlank, n == 3 ? 1u : 0u);
  }
  Take();
  for (int i = 0; i < 2048; ++i) chunks[0].data[i] = BYTE(i);
  for (int i = 0; i < 100; ++i) chunks[1].data[i] = BYTE(0xA0 + i);
  chunks[0].used = 2048;
  chunks[1].used = 100;
  chunks[0].next = &chunks[1];
  Pdev()->encodePlane = 2;
  JbigOutputCallback(chunks.get(), 2148, Pdev());
  const std::vector<Record> records = ParseRecords(Sent().substr(m_taken));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes.substr(0, 20), Words({2168, 1, 4, 0x02000000, 2148}));
  EXPECT_EQ(records[0].Data().substr(0, 2048), std::string(reinterpret_cast<char*>(chunks[0].data), 2048));
  EXPECT_EQ(records[0].Data().substr(2048), std::string(reinterpret_cast<char*>(chunks[1].data), 100));
  // A list shorter than its total: the record holds what the list holds.
  m_taken = Sent().size();
  chunks[1].next = nullptr;
  JbigOutputCallback(chunks.get(), 5000, Pdev());
  const std::vector<Record> shortList = ParseRecords(Sent().substr(m_taken));
  ASSERT_EQ(shortList.size(), 1u);
  EXPECT_EQ(shortList[0].Word(4), 2148u);
}

// ---- Blocks --------------------------------------------------------------------------------

// A 300-line one-bit page, raw: one full block during the page and, at its
// end, the 44 remaining lines padded with 212 white lines.
TEST_F(PageRecordsTest, ThreeHundredLinesAreTwoBlocks) {
  Geometry(Res::k600, 640, 300, false, false);
  LaterPage();
  ASSERT_TRUE(StartPageStream(Pdev(), FALSE));
  Take();
  const Bytes k = RandomPlane(80, 300, 1, 0.9);
  WriteBandedPage({&k}, 300);
  const std::vector<Record> records = ParseRecords(Take());
  ASSERT_EQ(records.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(records[i].bytes.substr(0, 20), Words({20 + 256 * 80, 1, 4, 0x03000000, 256 * 80}));
  }
  EXPECT_EQ(records[0].Data(), std::string(k.begin(), k.begin() + 256 * 80));
  EXPECT_EQ(records[1].Data().substr(0, 44 * 80), std::string(k.begin() + 256 * 80, k.end()));
  EXPECT_EQ(records[1].Data().substr(44 * 80), std::string(212 * 80, '\0'));
  EXPECT_EQ(records[2].bytes, Words({8, 0xFF}));
  EXPECT_EQ(Pdev()->pagesSent, 2u);
  EXPECT_EQ(Pdev()->blockLineCount, 0u);
  EXPECT_EQ(Pdev()->pageOpen, 0u);
}

// Two-bit banding pages write each band as blocks at once: the page finish
// pads only up to the next multiple of 256 lines, in one block per plane of
// just the padding lines. Then the page is counted, the sheet cleared and
// the duplex side turned.
TEST_F(PageRecordsTest, TwoBitFinishPadsToTheBlock) {
  Geometry(Res::kTwoBit, 640, 100, false, true);
  LaterPage();
  Pdev()->devmode.Public.dmDuplex = DMDUP_VERTICAL;
  Pdev()->duplexSide = kDuplexFront;
  ASSERT_TRUE(StartPageStream(Pdev(), FALSE));
  Take();
  Pdev()->blockLineCount = 400 % 256;  // 100 lines, four block lines each
  Pdev()->sheetPageIndex = 2;
  Pdev()->inkMask = 0x1E;
  ASSERT_TRUE(FinishPagePlanes(Pdev()));
  const std::vector<Record> records = ParseRecords(Take());
  ASSERT_EQ(records.size(), 5u);
  for (uint32_t plane = 0; plane < 4; ++plane)
    EXPECT_EQ(records[plane].bytes.substr(0, 20), Words({20 + 112 * 80, 1, 4, plane << 24, 112 * 80}));
  EXPECT_EQ(Pdev()->blockLineCount, 0u);
  EXPECT_EQ(Pdev()->pagesSent, 2u);
  EXPECT_EQ(Pdev()->sheetPageIndex, 0u);
  EXPECT_EQ(Pdev()->inkMask, 0u);
  EXPECT_EQ(Pdev()->duplexSide, kDuplexBack);
}

// White blocks at the top of a page (a binding offset): the band pipeline
// writes them with 256 lines and nothing filled. Raw, each is a whole
// block of white lines, and the page stays blank.
TEST_F(PageRecordsTest, WhiteBlockWithNothingFilledIsSentWhole) {
  Geometry(Res::k600, 640, 600, false, true);
  LaterPage();
  ASSERT_TRUE(StartPageStream(Pdev(), FALSE));
  Take();
  Pdev()->blockLineCount = 256;
  for (uint32_t plane = 0; plane < 4; ++plane)
    ASSERT_TRUE(WritePlaneBlock(Pdev(), plane << 24, &Pdev()->blocks[plane]));
  const std::vector<Record> records = ParseRecords(Take());
  ASSERT_EQ(records.size(), 4u);
  for (uint32_t plane = 0; plane < 4; ++plane) {
    EXPECT_EQ(records[plane].bytes.substr(0, 20), Words({20 + 256 * 80, 1, 4, plane << 24, 256 * 80}));
    EXPECT_EQ(records[plane].Data(), std::string(256 * 80, '\0'));
  }
  EXPECT_EQ(Pdev()->pageBlank, 1u);
}

// The block buffer is reset after every write: count and cursor back to
// the base, every byte of its capacity zero.
TEST_F(PageRecordsTest, BlockIsResetAfterWriting) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    Geometry(Res::k600, 640, 300, compress, false);
    LaterPage();
    ASSERT_TRUE(StartPageStream(Pdev(), FALSE));
    PlaneBlockBuffer& b = Pdev()->blocks[kPlaneK];
    std::memset(b.base, 0xAA, 257 * 80);
    b.cursor = b.base + 256 * 80;
    b.filled = 256 * 80;
    Pdev()->blockLineCount = 256;
    ASSERT_TRUE(WritePlaneBlock(Pdev(), kPlaneCodeK, &b));
    EXPECT_EQ(b.filled, 0u);
    EXPECT_EQ(b.cursor, b.base);
    EXPECT_TRUE(std::all_of(b.base, b.base + 257 * 80, [](BYTE v) { return v == 0; }));
    EXPECT_EQ(b.base[257 * 80], 0);  // within the allocation, outside the capacity: untouched zero
    Pdev()->blockLineCount = 0;
    WritePageEnd(Pdev());
    Take();
  }
}

// A plane without an encoder: the block fails and ends the output.
TEST_F(PageRecordsTest, BlockWithoutEncoderEndsTheOutput) {
  Geometry(Res::k600, 640, 300, true, false);
  LaterPage();
  Pdev()->blockLineCount = 256;
  EXPECT_FALSE(WritePlaneBlock(Pdev(), kPlaneCodeK, &Pdev()->blocks[kPlaneK]));
  EXPECT_TRUE(Pdev()->state & kStateOutputFailed);
}

// ---- Failures and aborts ---------------------------------------------------------------

// The first failed WritePrinter ends the job's output: every later step
// fails and nothing after the failure reaches the spooler.
TEST_F(PageRecordsTest, FailedWritePrinterStopsOutput) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    Geometry(Res::k600, 640, 600, compress, true);
    LaterPage();
    Pdev()->state &= ~kStateOutputFailed;
    ASSERT_TRUE(StartPageStream(Pdev(), FALSE));
    Take();
    const std::size_t before = Sent().size();
    platform::InjectFault("WritePrinter", kWriteError, 0, -1);
    const Bytes k = RandomPlane(80, 600, 2, 0.9);
    const Bytes* planes[4] = {&k, &k, &k, &k};
    PDEV* pdev = Pdev();
    for (uint32_t i = 0; i < 4; ++i) {
      std::memcpy(pdev->blocks[i].base, k.data(), 256 * 80);
      pdev->blocks[i].filled = 256 * 80;
    }
    pdev->blockLineCount = 256;
    EXPECT_FALSE(WritePlaneBlock(pdev, kPlaneCodeC, &pdev->blocks[0]));
    EXPECT_TRUE(pdev->state & kStateOutputFailed);
    platform::ClearFaults();
    // The spooler works again, the job does not.
    pdev->blockLineCount = 256;
    EXPECT_FALSE(WritePlaneBlock(pdev, kPlaneCodeM, &pdev->blocks[1]));
    pdev->blockLineCount = 100;
    EXPECT_FALSE(FinishPagePlanes(pdev));
    EXPECT_FALSE(StartPageStream(pdev, FALSE));
    EXPECT_FALSE(WritePageEnd(pdev));
    EXPECT_EQ(Sent().size(), before);
    for (JbigEncoderHandle e : pdev->encoders) EXPECT_EQ(e, nullptr);
    (void)planes;
    m_taken = Sent().size();
  }
}

// An encoder that cannot be opened ends the output: its header is out and
// its data could never follow.
TEST_F(PageRecordsTest, EncoderThatCannotOpenEndsTheOutput) {
  Geometry(Res::k600, 640, 600, true, true);
  LaterPage();
  Pdev()->planeBitsPerLine = 0;  // XD 0: the module refuses the header
  EXPECT_FALSE(StartPageStream(Pdev(), FALSE));
  EXPECT_TRUE(Pdev()->state & kStateOutputFailed);
  const std::vector<Record> records = ParseRecords(Sent().substr(m_taken));
  EXPECT_LE(records.size(), 1u);
}

// An abort before the page start writes nothing; during a compressed page
// it closes the encoders (their planes completed) and ends the page with
// 0x7F; the job then decodes without error.
TEST_F(PageRecordsTest, AbortEndsOnlyAnOpenPage) {
  Geometry(Res::k600, 640, 600, true, true);
  Pdev()->state |= kStateJobHeaderDue;
  EXPECT_TRUE(WriteAbortPageEnd(Pdev()));
  EXPECT_EQ(Sent(), "");

  BOOL header = FALSE;
  ASSERT_TRUE(WriteJobHeaderIfDue(Pdev(), &header));
  EXPECT_TRUE(header);
  ASSERT_TRUE(StartPageStream(Pdev(), header));
  const Bytes k = RandomPlane(80, 300, 3);
  const std::vector<const Bytes*> planes = {&k, &k, &k, &k};
  // One block of each plane, then the abort in the middle of the page.
  for (uint32_t i = 0; i < 4; ++i) {
    std::memcpy(Pdev()->blocks[i].base, k.data(), 256 * 80);
    Pdev()->blocks[i].filled = 256 * 80;
  }
  Pdev()->blockLineCount = 256;
  for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(WritePlaneBlock(Pdev(), i << 24, &Pdev()->blocks[i]));
  Pdev()->blockLineCount = 17;
  EXPECT_TRUE(WriteAbortPageEnd(Pdev()));
  for (JbigEncoderHandle e : Pdev()->encoders) EXPECT_EQ(e, nullptr);
  EXPECT_EQ(Pdev()->blockLineCount, 0u);
  EXPECT_EQ(Pdev()->pagesSent, 0u);
  const std::string sent = Sent();
  EXPECT_EQ(sent.substr(sent.size() - 8), Words({8, 0x7F}));
  // A second abort adds nothing.
  EXPECT_TRUE(WriteAbortPageEnd(Pdev()));
  EXPECT_EQ(Sent(), sent);
  ASSERT_TRUE(WritePjlJobTrailer(Pdev()));
  const auto decoded = DecodeJob(1);
  for (int plane = 0; plane < 4; ++plane) {
    ASSERT_TRUE(decoded[plane].present);
    EXPECT_EQ(decoded[plane].height, 768u);  // YD: the 600 lines rounded up
    EXPECT_EQ(decoded[plane].rows, AsDecoded1(k, 80, 640, 256, 768));
  }
}

// ---- First-page switch ---------------------------------------------------------------------

TEST_F(PageRecordsTest, FirstPageSwitchRemakesTransformsAndScreens) {
  Geometry(Res::k600, 640, 300, false, true);
  PDEV* pdev = Pdev();
  ColorModuleBinding& cm = pdev->colorModule;
  // Stored blocks: any block with a size word of 4 or more is a transform.
  auto block = [](uint32_t tag) {
    BYTE* b = static_cast<BYTE*>(GlobalAlloc(GPTR, 16));
    const uint32_t size = 16;
    std::memcpy(b, &size, 4);
    std::memcpy(b + 4, &tag, 4);
    return TransformBlockCopy{b, 16};
  };
  for (int slot : {0, 1, 2, 3, 4, 5, 6, 7, 8}) pdev->transformSlots.slots[slot] = block(slot);
  // The first page's handles from the first-page blocks 3..5.
  ColorTransformHandle firstPage[6] = {};
  for (int i = 0; i < 3; ++i) {
    firstPage[i] = cm.transforms[i] = cm.CopyColorTransformMToH(pdev->transformSlots.slots[3 + i].bytes);
    ASSERT_NE(firstPage[i], nullptr);
  }
  pdev->firstPageMode = 1;
  pdev->toneCurves = GammaResource{};
  for (int plane = 0; plane < 4; ++plane)
    for (int i = 0; i < 256; ++i) pdev->toneCurves.curves[plane][i] = BYTE(i / 2);

  // A later page changes nothing.
  pdev->pagesSent = 1;
  ASSERT_TRUE(WritePageEnd(pdev));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cm.transforms[i], firstPage[i]);
  EXPECT_FALSE(HasScreenMatrices(pdev->screensColor));

  // Brush tiles made for the first page must not outlive it.
  BrushCache* cache = pdev->brushCache ? pdev->brushCache : (pdev->brushCache = CreateBrushCache());
  ASSERT_NE(cache, nullptr);
  cache->count = 1;
  cache->order[0]->colorKey = 0x00FF00;
  pdev->solidBrushColor = 0x00FF00;

  pdev->pagesSent = 0;
  ASSERT_TRUE(WritePageEnd(pdev));
  EXPECT_EQ(cache->count, 0);
  EXPECT_EQ(pdev->solidBrushColor, -1);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Released: the module no longer holds the first-page handle.
    EXPECT_EQ(cm.FreeColorTransform(firstPage[i]), firstPage[i]);
    EXPECT_NE(cm.transforms[i], nullptr);
    EXPECT_NE(cm.transforms[i], firstPage[i]);
    EXPECT_NE(cm.transforms[3 + i], nullptr);  // from the alternate blocks 6..8
  }
  EXPECT_TRUE(HasScreenMatrices(pdev->screensColor));
  EXPECT_TRUE(HasScreenMatrices(pdev->screensColorTurned));
  EXPECT_TRUE(HasScreenMatrices(pdev->screensMono));
  EXPECT_TRUE(HasScreenMatrices(pdev->screensMonoTurned));
  // The colour screens went through the stored curves: not the plain set.
  HalftoneScreenSet plain{};
  ASSERT_TRUE(BuildHalftoneScreens(&plain, *SelectColorScreenSet(pdev), kNoToneCurves, 0, 0, 0));
  const HalftoneScreen& a = plain.planes[0];
  const HalftoneScreen& b = pdev->screensColor.planes[0];
  ASSERT_EQ(a.stride * a.height, b.stride * b.height);
  EXPECT_NE(std::memcmp(a.thresholds, b.thresholds, std::size_t(a.stride) * a.height), 0);
  FreeHalftoneScreenSet(&plain);
}

// ---- Whole jobs through the independent decoder ---------------------------------------

struct RoundTrip {
  const char* title;
  Res res;
  bool colour;
  bool compress;
  uint32_t width, height;
};

class DecoderRoundTrip : public PageRecordsTest, public ::testing::WithParamInterface<RoundTrip> {};

// Pages written as the band pipeline writes them (256-line blocks, the
// last padded) decode to the planes that went in, white up to YD; two pages
// to a job, the second with other content.
TEST_P(DecoderRoundTrip, PlanesComeBackUnchanged) {
  const RoundTrip& c = GetParam();
  Geometry(c.res, c.width, c.height, c.compress, c.colour);
  PDEV* pdev = Pdev();
  pdev->state |= kStateJobHeaderDue;
  const uint32_t bpl = pdev->planeBytesPerLine;
  const uint32_t lines = c.height * (c.res == Res::k600x1200 || c.res == Res::kDoubled300 ? 2 : 1);
  const uint32_t width = pdev->planeBitsPerLine;
  std::vector<std::vector<Bytes>> pages;
  for (int page = 0; page < 2; ++page) {
    BOOL header = FALSE;
    ASSERT_TRUE(WriteJobHeaderIfDue(pdev, &header));
    ASSERT_TRUE(StartPageStream(pdev, header));
    std::vector<Bytes> planes;
    for (int i = 0; i < (c.colour ? 4 : 1); ++i) planes.push_back(RandomPlane(bpl, lines, 10 * page + i, 0.4));
    std::vector<const Bytes*> pointers;
    for (const Bytes& p : planes) pointers.push_back(&p);
    WriteBandedPage(pointers, lines);
    pages.push_back(planes);
  }
  ASSERT_TRUE(WritePjlJobTrailer(pdev));
  const auto decoded = DecodeJob(2);
  const uint32_t yd = c.compress ? pdev->planeLines : (lines + 255) / 256 * 256;
  for (int page = 0; page < 2; ++page)
    for (int i = 0; i < (c.colour ? 4 : 1); ++i) {
      SCOPED_TRACE(testing::Message() << "page " << page << " plane " << i);
      const auto& d = decoded[page * 4 + (c.colour ? i : 3)];
      ASSERT_TRUE(d.present);
      EXPECT_EQ(d.width, width);
      EXPECT_EQ(d.height, yd);
      EXPECT_TRUE(d.rows == AsDecoded1(pages[page][i], bpl, width, lines, yd));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, DecoderRoundTrip,
    ::testing::Values(RoundTrip{"ColourCompressed600", Res::k600, true, true, 600, 300},
                      RoundTrip{"MonoCompressed600", Res::k600, false, true, 605, 520},
                      RoundTrip{"ColourRaw600", Res::k600, true, false, 600, 300},
                      RoundTrip{"ColourCompressed600x1200", Res::k600x1200, true, true, 600, 200},
                      RoundTrip{"MonoCompressed600x1200", Res::k600x1200, false, true, 600, 300},
                      RoundTrip{"MonoCompressedDoubled300", Res::kDoubled300, false, true, 300, 150},
                      RoundTrip{"MonoRaw300", Res::k300, false, false, 300, 150}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
