// The BandingMode band pipeline: whole pages walked band by band into a job
// file, decoded by the independent decoder and compared pixel for pixel with
// what the colour module makes of the same page in one piece; the two-bit
// line split against a per-pixel reference.
#include <gtest/gtest.h>

#include <vector>

#include "BandJobTestSupport.h"
#include "BandPipeline.h"
#include "Rotation.h"

namespace {

using namespace rendertest;

// ---- Two-bit split ---------------------------------------------------------------------

// Pixel x of a two-bit line: (high, low) bits; line 4k gets the low bit,
// 4k + 1 the high bit, only over [left, right); lines 4k + 2 and 4k + 3 and
// every pixel outside are not touched.
TEST(TwoBitSplit, LinePairsInsideTheRangeOnly) {
  const uint32_t width = 37, bytes2 = (width + 3) / 4, bytes1 = (width + 7) / 8 + 1, lines = 3;
  std::vector<BYTE> source(bytes2 * lines);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 73 + 29);
  for (uint32_t left = 0; left <= 9; ++left)
    for (uint32_t right = left; right <= width; right += (right < 12 ? 1 : 5)) {
      SCOPED_TRACE(::testing::Message() << "pixels " << left << ".." << right);
      std::vector<BYTE> out(4 * lines * bytes1, 0);
      for (uint32_t k = 0; k < lines; ++k)
        for (uint32_t j = 0; j < 2 * bytes1; ++j) out[(4 * k + 2) * bytes1 + j] = 0xAA;
      SplitTwoBitLines(source.data(), bytes2, lines, out.data(), bytes1, left, right);
      for (uint32_t k = 0; k < lines; ++k) {
        for (uint32_t x = 0; x < 8 * bytes1; ++x) {
          const int level = x < width ? (source[k * bytes2 + x / 4] >> (6 - 2 * (x % 4))) & 3 : 0;
          const bool inside = x >= left && x < right;
          const int low = (out[(4 * k) * bytes1 + x / 8] >> (7 - x % 8)) & 1;
          const int high = (out[(4 * k + 1) * bytes1 + x / 8] >> (7 - x % 8)) & 1;
          ASSERT_EQ(low, inside ? level & 1 : 0) << "line " << k << " pixel " << x;
          ASSERT_EQ(high, inside ? level >> 1 : 0) << "line " << k << " pixel " << x;
        }
        for (uint32_t j = 0; j < 2 * bytes1; ++j) ASSERT_EQ(out[(4 * k + 2) * bytes1 + j], 0xAA);
      }
    }
}

// ---- Whole pages against the colour module -----------------------------------------------

enum class Turn { kNone, kLandscape, kHalf, kLandscapeHalf };

struct PageCase {
  const char* name;
  const char16_t* printer;
  int quality;
  bool compress;
  int topOffset;  // lines the page is placed below the plane top (0: as laid out)
  Turn turn = Turn::kNone;
  int leftOffset = 0;  // pixels the page is placed right of the line start (0: as laid out)
};

// Simplex pages, turned by the settings as asked, and the source turn
// they give.
void ApplyTurn(DriverDevmode& d, Turn turn) {
  // Simplex: the sample printers default to duplex, whose back sides turn.
  d.Public.dmDuplex = DMDUP_SIMPLEX;
  d.Public.dmFields |= DM_DUPLEX;
  if (turn == Turn::kNone) return;
  const bool landscape = turn == Turn::kLandscape || turn == Turn::kLandscapeHalf;
  d.Public.dmOrientation = static_cast<short>(landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
  d.Public.dmFields |= DM_ORIENTATION;
  d.Private.UDPrintMode = 1;
  d.Private.PortraitTurned = turn == Turn::kHalf ? 1 : 0;
  d.Private.LandscapeDirection = turn == Turn::kLandscape ? 1 : 0;
}
ULONG SourceTurnOf(Turn turn) {
  switch (turn) {
    case Turn::kLandscape:
      return kSourceTurnQuarter;
    case Turn::kHalf:
      return kSourceTurnHalf;
    case Turn::kLandscapeHalf:
      return kSourceTurnHalfAndQuarter;
    default:
      return kSourceTurnNone;
  }
}

class BandPage : public BandJobTest, public ::testing::WithParamInterface<PageCase> {};

// One page of a known image: the decoded planes are exactly the module's
// conversion of the whole page, the top offset (when set) white, every
// block whole, and every plane white below the page.
TEST_P(BandPage, PlanesAreTheModulesConversion) {
  const PageCase& c = GetParam();
  Open(BandJobOptions{c.printer, c.quality, c.compress, DMPAPER_A5, [&](DriverDevmode& d) { ApplyTurn(d, c.turn); }});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(StartJob());
  GiveTransform();
  PDEV* pdev = Pdev();
  ASSERT_EQ(SourceRotationType(pdev), SourceTurnOf(c.turn));
  // The quality asked for is the one the page is drawn at.
  EXPECT_EQ(UsesTwoBits(pdev), c.quality == -4);
  EXPECT_EQ(DrawnDoubled300(pdev), c.quality == -1);
  EXPECT_EQ(DoublesLines(pdev), c.quality == -1 || c.quality == -3);
  const Painter paint = Gradient(static_cast<LONG>(pdev->cellWidth), static_cast<LONG>(pdev->cellHeight));
  ASSERT_TRUE(PrintPage(paint, [&](PDEV* p) {
    if (c.topOffset) p->cellY = c.topOffset;
    if (c.leftOffset) p->cellX = c.leftOffset;
  }));
  const ExpectedPage expected = Expected(paint);
  ASSERT_TRUE(EndJob());

  const DecodedJob job = DecodeJob(JobPath(), true);
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.status, 0) << job.errors;
  EXPECT_EQ(job.errors, "");
  ASSERT_EQ(job.pages.size(), 1u);
  const DecodedPage& page = job.pages[0];
  EXPECT_EQ(page.endType, "0xFF");
  const bool colour = c.printer != kMonoPrinter;
  ASSERT_EQ(page.planes.size(), colour ? 4u : 1u);
  for (const auto& [name, want] : expected.planes) {
    SCOPED_TRACE(std::string("plane ") + name);
    ASSERT_EQ(page.planes.count(name), 1u);
    const DecodedPlane& got = page.planes.at(name);
    EXPECT_EQ(got.bits, UsesTwoBits(pdev) ? 2 : 1);
    EXPECT_EQ(Differences(got, want, expected.width, expected.lines), 0);
    if (!c.compress) {
      EXPECT_EQ(got.height % (got.bits == 2 ? 64 : 256), 0) << "blocks are whole";
    }
  }
  // The image has ink in every plane.
  for (const auto& [name, plane] : page.planes) EXPECT_TRUE(plane.AnyInk()) << name;
}

const PageCase kPageCases[] = {
    {"Colour300Compressed", kColourPrinter, -1, true, 0},
    {"Colour300Raw", kColourPrinter, -1, false, 0},
    {"Colour600Compressed", kColourPrinter, -2, true, 0},
    {"Colour600Raw", kColourPrinter, -2, false, 0},
    {"Colour600x1200Compressed", kColourPrinter, -3, true, 0},
    {"Colour600x1200Raw", kColourPrinter, -3, false, 0},
    {"ColourTwoBitCompressed", kColourPrinter, -4, true, 0},
    {"ColourTwoBitRaw", kColourPrinter, -4, false, 0},
    {"Mono600Compressed", kMonoPrinter, -2, true, 0},
    {"Mono600Raw", kMonoPrinter, -2, false, 0},
    {"Mono300Compressed", kMonoPrinter, -1, true, 0},
    // A binding offset of 300 lines: one whole white block and 44 white
    // lines in the open block before the page's first line.
    {"TopOffsetRaw", kColourPrinter, -2, false, 300},
    {"TopOffsetCompressed", kColourPrinter, -2, true, 300},
    {"TopOffset600x1200Raw", kColourPrinter, -3, false, 300},
    // Two bits: 300 lines and 37 pixels of binding offset, which the screens
    // are not anchored at.
    {"BindingOffsetTwoBitRaw", kColourPrinter, -4, false, 300, Turn::kNone, 37},
    // Pages turned for the device: each band is turned before conversion.
    {"Landscape", kColourPrinter, -2, true, 0, Turn::kLandscape},
    {"TurnedHalf", kColourPrinter, -2, false, 0, Turn::kHalf},
    {"LandscapeTurnedHalf", kColourPrinter, -2, true, 0, Turn::kLandscapeHalf},
    {"LandscapeTwoBit", kColourPrinter, -4, false, 0, Turn::kLandscape},
};
INSTANTIATE_TEST_SUITE_P(Jobs, BandPage, ::testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- White pages and pages without a transform ----------------------------------------------

// Without the first transform handle the page still goes out whole: its
// planes white, its blocks and page end in place. A white page with a
// handle is the same.
TEST_F(BandJobTest, PageWithoutTransformGoesOutWhite) {
  for (bool withTransform : {false, true})
    for (bool compress : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "transform " << withTransform << " compress " << compress);
      Open(BandJobOptions{kColourPrinter, -2, compress, DMPAPER_A5, {}});
      if (HasFatalFailure()) return;
      ASSERT_TRUE(StartJob());
      if (withTransform) GiveTransform();
      ASSERT_TRUE(PrintPage(withTransform ? Solid(0xFF, 0xFF, 0xFF) : Solid(0x10, 0x80, 0x40)));
      ASSERT_TRUE(PrintPage());
      ASSERT_TRUE(EndJob());
      const DecodedJob job = DecodeJob(JobPath(), true);
      if (job.status == -1) GTEST_SKIP() << "python3 is not available";
      ASSERT_EQ(job.status, 0) << job.errors;
      ASSERT_EQ(job.pages.size(), 2u);
      for (const DecodedPage& page : job.pages) {
        EXPECT_EQ(page.endType, "0xFF");
        EXPECT_EQ(page.planes.size(), 4u);
        for (const auto& [name, plane] : page.planes) EXPECT_FALSE(plane.AnyInk()) << name;
      }
      Close();
    }
}

}  // namespace
