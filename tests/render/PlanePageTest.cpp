// The PlaneMode page end: the pure-black rule against a per-pixel reference
// written from the rule's text (random planes, every line length around
// the 32-bit word, areas that end inside a word), the two-bit split, the
// blank test, and whole pages written compressed and raw, read back by the
// independent decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PageStreamTestSupport.h"
#include "PlanePage.h"
#include "platform/EngineHost.h"

namespace {

using pagestreamtest::Bytes;
using pagestreamtest::ParseRecords;
using pagestreamtest::Record;
using pagestreamtest::Res;

// ---- The rule, pixel by pixel ----------------------------------------------------------

struct Planes {
  Bytes c, m, y, k;
};

// Pixel j (from the left) of byte b at `bits` bits a pixel: all-ink when it
// is inked (one bit) or at level 3 (two bits) in all four planes.
bool AllInkPixel(const Planes& p, std::size_t b, int j, int bits) {
  const int shift = 8 - bits * (j + 1);
  const int full = (1 << bits) - 1;
  for (const Bytes* plane : {&p.c, &p.m, &p.y, &p.k})
    if ((((*plane)[b] >> shift) & full) != full) return false;
  return true;
}

void ClearPixel(Planes& p, std::size_t b, int j, int bits) {
  const int shift = 8 - bits * (j + 1);
  const BYTE mask = static_cast<BYTE>(((1 << bits) - 1) << shift);
  for (Bytes* plane : {&p.c, &p.m, &p.y}) (*plane)[b] = static_cast<BYTE>((*plane)[b] & ~mask);
}

// The rule as written: words of 32 bits, pixels of the word from the left;
// runs of one or two at the word's end judged by the next word (kept in the
// area's last word); below = all-ink one line further, inside the area;
// the bytes after the last word stripped wherever all-ink.
void ReferencePureBlack(Planes& p, std::size_t line, std::size_t n, int bits) {
  const Planes original = p;
  const int perByte = 8 / bits, perWord = 4 * perByte;
  const std::size_t words = n / 4;
  auto ink = [&](std::size_t w, int pixel) {
    return AllInkPixel(original, 4 * w + pixel / perByte, pixel % perByte, bits);
  };
  for (std::size_t w = 0; w < words; ++w) {
    std::vector<bool> a(perWord), strip(perWord, false);
    bool any = false, adjacent = false;
    for (int i = 0; i < perWord; ++i) any |= (a[i] = ink(w, i));
    if (!any) continue;
    for (int i = 0; i + 1 < perWord; ++i) adjacent |= a[i] && a[i + 1];
    for (int i = 0; i < perWord; ++i) {
      const std::size_t b = 4 * w + i / perByte;
      if (a[i] && b + line < n && line > 0 && AllInkPixel(original, b + line, i % perByte, bits)) strip[i] = true;
    }
    if (adjacent) {
      std::vector<bool> runs = a;
      for (int i = 0; i < perWord;) {
        if (!a[i]) {
          ++i;
          continue;
        }
        int end = i;
        while (end + 1 < perWord && a[end + 1]) ++end;
        const int length = end - i + 1;
        if (end == perWord - 1 && length <= 2) {
          if (w + 1 < words) {
            const bool next0 = ink(w + 1, 0), next1 = ink(w + 1, 1);
            if (length == 1 && !(next0 && next1)) runs[i] = false;
            if (length == 2 && !next0) runs[i] = false;
          }
        } else if (length <= 2) {
          runs[i] = false;  // the single pixel, or the left one of two
        }
        i = end + 1;
      }
      for (int i = 0; i < perWord; ++i) strip[i] = strip[i] || runs[i];
    }
    for (int i = 0; i < perWord; ++i)
      if (strip[i]) ClearPixel(p, 4 * w + i / perByte, i % perByte, bits);
  }
  for (std::size_t b = 4 * words; b < n; ++b)
    for (int j = 0; j < perByte; ++j)
      if (AllInkPixel(original, b, j, bits)) ClearPixel(p, b, j, bits);
}

// Planes where about `allInk` of the pixels are all-ink and the rest random.
Planes RandomPlanes(std::size_t bytes, int bits, double allInk, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  Planes p;
  for (Bytes* plane : {&p.c, &p.m, &p.y, &p.k}) plane->assign(bytes, 0);
  const int perByte = 8 / bits;
  for (std::size_t b = 0; b < bytes; ++b)
    for (int j = 0; j < perByte; ++j) {
      const int shift = 8 - bits * (j + 1);
      const bool full = u(rng) < allInk;
      for (Bytes* plane : {&p.c, &p.m, &p.y, &p.k}) {
        const int level = full ? (1 << bits) - 1 : static_cast<int>(rng() % (1u << bits));
        (*plane)[b] = static_cast<BYTE>((*plane)[b] | (level << shift));
      }
    }
  return p;
}

PDEV LinePdev(uint32_t bytesPerLine) {
  PDEV pdev{};
  pdev.planeBytesPerLine = bytesPerLine;
  return pdev;
}

void Apply(int bits, const PDEV& pdev, Planes& p, std::size_t n) {
  if (bits == 1)
    ApplyPureBlack1Bit(&pdev, p.c.data(), p.m.data(), p.y.data(), p.k.data(), n);
  else
    ApplyPureBlack2Bit(&pdev, p.c.data(), p.m.data(), p.y.data(), p.k.data(), n);
}

// Random planes of every line length around the word, areas that end on a
// word or inside one, sparse and dense ink: the word-parallel kernel equals
// the reference byte for byte, K is untouched, and bytes past the area stay.
TEST(PureBlackRule, MatchesThePixelReference) {
  std::mt19937 rng(5);
  for (int bits : {1, 2})
    for (uint32_t line : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 12u, 13u})
      for (uint32_t lines : {1u, 2u, 5u})
        for (int cut : {0, 1, 3})
          for (double density : {0.2, 0.6, 0.9}) {
            const std::size_t whole = std::size_t(line) * lines;
            if (std::size_t(cut) >= whole) continue;
            const std::size_t n = whole - cut;
            SCOPED_TRACE(testing::Message() << bits << " bits, line " << line << ", lines " << lines << ", n " << n
                                            << ", density " << density);
            Planes p = RandomPlanes(whole + 4, bits, density, rng);
            Planes expected = p;
            ReferencePureBlack(expected, line, n, bits);
            Planes got = p;
            Apply(bits, LinePdev(line), got, n);
            EXPECT_EQ(got.c, expected.c);
            EXPECT_EQ(got.m, expected.m);
            EXPECT_EQ(got.y, expected.y);
            EXPECT_EQ(got.k, p.k);
            // Bytes past the area are not touched.
            EXPECT_TRUE(std::equal(got.c.begin() + n, got.c.end(), p.c.begin() + n));
          }
}

// The rule's own examples on one-bit lines of 8 bytes: a run of 5 loses C,
// M and Y on all 5; a single pixel keeps them; a run of two keeps them on
// its left pixel only; a single pixel with an all-ink pixel below loses
// them. Runs that reach a word's end follow the next word.
TEST(PureBlackRule, TheRulesExamples) {
  struct Case {
    const char* title;
    std::vector<int> ink;   // all-ink pixels (x + 64 y)
    std::vector<int> kept;  // of those, the ones that keep C, M, Y
  };
  const Case cases[] = {
      {"run of five", {3, 4, 5, 6, 7}, {}},
      {"single pixel", {10}, {10}},
      {"run of two", {20, 21}, {20}},
      {"single above an all-ink pixel", {40, 40 + 64}, {40 + 64}},
      {"single at a word's end, next word starts with two", {5, 6, 7, 31, 32, 33}, {32}},
      {"word without a pair keeps its single at the end", {31, 32, 33}, {31, 32}},
      {"single at a word's end, next word starts with one", {31, 32}, {31, 32}},
      {"two at a word's end, next word starts with ink", {30, 31, 32}, {32}},
      {"two at a word's end, next word white", {30, 31}, {30}},
      {"two at the area's last word's end", {126, 127}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Planes p;
    for (Bytes* plane : {&p.c, &p.m, &p.y, &p.k}) plane->assign(16, 0);
    for (int at : c.ink)
      for (Bytes* plane : {&p.c, &p.m, &p.y, &p.k}) (*plane)[at / 8] |= BYTE(0x80 >> (at % 8));
    Apply(1, LinePdev(8), p, 16);
    for (int at : c.ink) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), at) != c.kept.end();
      EXPECT_EQ((p.c[at / 8] >> (7 - at % 8)) & 1, kept ? 1 : 0) << "pixel " << at;
      EXPECT_EQ((p.k[at / 8] >> (7 - at % 8)) & 1, 1) << "pixel " << at;
    }
  }
}

// ---- Split and blank test ---------------------------------------------------------------

TEST(TwoBitSplit, LowBitsThenHighBits) {
  std::mt19937 rng(9);
  const uint32_t bytesPerLine = 10, lines = 3, stride = 12;
  Bytes source(bytesPerLine * lines);
  for (BYTE& b : source) b = static_cast<BYTE>(rng());
  Bytes out(4 * lines * stride, 0xAA);
  SplitTwoBitLines(source.data(), bytesPerLine, lines, out.data(), stride);
  for (uint32_t line = 0; line < lines; ++line)
    for (uint32_t x = 0; x < bytesPerLine * 4; ++x) {
      const int level = (source[line * bytesPerLine + x / 4] >> (6 - 2 * (x % 4))) & 3;
      EXPECT_EQ((out[4 * line * stride + x / 8] >> (7 - x % 8)) & 1, level & 1) << line << " " << x;
      EXPECT_EQ((out[(4 * line + 1) * stride + x / 8] >> (7 - x % 8)) & 1, level >> 1) << line << " " << x;
    }
  // Bytes past the half line and lines 4i + 2, 4i + 3 are not written.
  for (uint32_t line = 0; line < lines; ++line) {
    for (uint32_t x = bytesPerLine / 2; x < stride; ++x) EXPECT_EQ(out[4 * line * stride + x], 0xAA);
    for (uint32_t x = 0; x < 2 * stride; ++x) EXPECT_EQ(out[(4 * line + 2) * stride + x], 0xAA);
  }
}

TEST(BlankPage, OnlyPlanesWithTheirInkBitAreLookedAt) {
  Bytes white(100, 0), inked(100, 0);
  inked[99] = 1;
  PDEV pdev{};
  struct Case {
    uint32_t ink;
    const Bytes *c, *k;
    std::size_t n;
    BOOL blank;
  };
  const Case cases[] = {
      {0x12, &white, &white, 100, TRUE}, {0x12, &inked, &white, 100, FALSE}, {0x10, &inked, &white, 100, TRUE},
      {0x12, &inked, &white, 99, TRUE},  {0x02, &white, &inked, 100, TRUE},  {0x10, &white, &inked, 100, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ink << " " << c.n);
    pdev.inkMask = c.ink;
    EXPECT_EQ(IsBlankPage(&pdev, c.c->data(), nullptr, white.data(), c.k->data(), c.n), c.blank);
  }
}

// ---- Whole pages ----------------------------------------------------------------------------

class PlanePageTest : public pagestreamtest::PageStreamTest {
 protected:
  struct Page {
    Planes planes;
    uint32_t bytesPerLine = 0, lines = 0;
  };

  // A colour (or monochrome) PlaneMode page of width x height with random
  // content (C, M, Y empty for a black-only page), drawn into the page planes.
  Page DrawPage(Res res, uint32_t width, uint32_t height, bool compress, bool colour, bool blackOnly, uint32_t seed) {
    Geometry(res, width, height, compress, colour, /*planeMode=*/true);
    AllocatePlanes(colour);
    PDEV* pdev = Pdev();
    pdev->state |= kStateJobHeaderDue;
    Page page;
    page.bytesPerLine = pdev->planeBytesPerLine;
    page.lines = PlanePageLines(pdev);
    std::mt19937 rng(seed);
    page.planes = RandomPlanes(std::size_t(page.bytesPerLine) * page.lines, res == Res::kTwoBit ? 2 : 1, 0.3, rng);
    // White edges past the width: the decoder masks them off.
    Bytes* all[4] = {&page.planes.c, &page.planes.m, &page.planes.y, &page.planes.k};
    for (int i = 0; i < 4; ++i) {
      if (!colour && i < 3) all[i]->assign(all[i]->size(), 0);
      if (blackOnly && i < 3) all[i]->assign(all[i]->size(), 0);
      if (pdev->planes.plane[i]) std::memcpy(pdev->planes.plane[i], all[i]->data(), all[i]->size());
    }
    pdev->inkMask = blackOnly || !colour ? 0x10 : 0x1E;
    return page;
  }

  // Runs the page end and the trailer; the decoded planes of page 1.
  std::vector<Decoded> WriteAndDecode() {
    EXPECT_TRUE(WritePlanePage(Pdev()));
    EXPECT_TRUE(WritePjlJobTrailer(Pdev()));
    return DecodeJob(1);
  }

  // The expected plane as the decoder gives it (one bit: rows; two bits:
  // levels), white up to `yd` lines.
  static Bytes Expected(const Bytes& plane, const Page& page, Res res, uint32_t width, uint32_t yd) {
    if (res == Res::kTwoBit) return AsLevels(plane, page.bytesPerLine, width, page.lines, yd / 4);
    return AsDecoded1(plane, page.bytesPerLine, width, page.lines, yd);
  }
};

struct PageCase {
  const char* title;
  Res res;
  bool compress;
  bool blackAsK;
  uint32_t width, height;
};

class PlanePageJobs : public PlanePageTest, public ::testing::WithParamInterface<PageCase> {};

// A colour page through WritePlanePage decodes to the planes drawn, after
// the pure-black rule when blackAsK is set: over the whole page when
// compressed, per block of lines when raw (256 one-bit lines, 64 two-bit
// lines), so the two differ only where the rule looks across a block.
TEST_P(PlanePageJobs, DecodesToThePlanesDrawn) {
  const PageCase& c = GetParam();
  Page page = DrawPage(c.res, c.width, c.height, c.compress, true, false, 21);
  const int bits = c.res == Res::kTwoBit ? 2 : 1;
  Pdev()->blackAsK = c.blackAsK ? 1 : 0;
  const uint32_t width = Pdev()->planeBitsPerLine, bpl = page.bytesPerLine;
  const uint32_t yd = c.compress ? Pdev()->planeLines
                                 : (bits == 2 ? (page.lines + 63) / 64 * 256 : (page.lines + 255) / 256 * 256);
  Planes expected = page.planes;
  if (c.blackAsK) {
    const PDEV line = LinePdev(bpl);
    const uint32_t chunk = c.compress ? page.lines : (bits == 2 ? 64 : 256);
    for (uint32_t top = 0; top < page.lines; top += chunk) {
      const std::size_t at = std::size_t(top) * bpl, n = std::size_t(std::min(chunk, page.lines - top)) * bpl;
      Planes part;
      for (auto [from, to] : {std::pair{&expected.c, &part.c}, {&expected.m, &part.m}, {&expected.y, &part.y},
                              {&expected.k, &part.k}})
        to->assign(from->begin() + at, from->begin() + at + n);
      Apply(bits, line, part, n);
      for (auto [from, to] : {std::pair{&part.c, &expected.c}, {&part.m, &expected.m}, {&part.y, &expected.y}})
        std::copy(from->begin(), from->end(), to->begin() + at);
    }
  }
  const auto decoded = WriteAndDecode();
  const Bytes* planes[4] = {&expected.c, &expected.m, &expected.y, &expected.k};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(decoded[i].present);
    EXPECT_EQ(decoded[i].width, width);
    EXPECT_EQ(decoded[i].height, bits == 2 ? yd / 4 : yd);
    EXPECT_TRUE(decoded[i].rows == Expected(*planes[i], page, c.res, width, yd));
  }
  // The page planes are white again and the page is counted.
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(std::all_of(Pdev()->planes.plane[i], Pdev()->planes.plane[i] + std::size_t(page.lines) * bpl,
                            [](BYTE b) { return b == 0; }));
  EXPECT_EQ(Pdev()->pagesSent, 1u);
  EXPECT_EQ(Pdev()->blackAsK, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PlanePageJobs,
    ::testing::Values(PageCase{"Compressed600", Res::k600, true, false, 200, 600},
                      PageCase{"Raw600", Res::k600, false, false, 200, 600},
                      PageCase{"Compressed600PureBlack", Res::k600, true, true, 200, 600},
                      PageCase{"Raw600PureBlack", Res::k600, false, true, 200, 600},
                      PageCase{"Compressed600x1200PureBlack", Res::k600x1200, true, true, 160, 300},
                      PageCase{"CompressedTwoBit", Res::kTwoBit, true, false, 200, 150},
                      PageCase{"RawTwoBit", Res::kTwoBit, false, false, 200, 150},
                      PageCase{"CompressedTwoBitPureBlack", Res::kTwoBit, true, true, 200, 150},
                      PageCase{"RawTwoBitPureBlack", Res::kTwoBit, false, true, 200, 150}),
    [](const auto& info) { return std::string(info.param.title); });

// Compressed and raw output of the same page: identical planes without the
// pure-black rule; with it, they differ only on the lines next to a block
// boundary.
TEST_F(PlanePageTest, CompressedAndRawDifferOnlyAtBlockBoundaries) {
  std::vector<Decoded> out[2];
  for (bool compress : {true, false}) {
    DrawPage(Res::k600, 200, 600, compress, true, false, 33);
    Pdev()->blackAsK = 1;
    out[compress ? 0 : 1] = WriteAndDecode();
    TearDown();
    SetUp();
  }
  const uint32_t stride = 25;
  for (int plane = 0; plane < 4; ++plane) {
    ASSERT_TRUE(out[0][plane].present && out[1][plane].present);
    ASSERT_EQ(out[0][plane].rows.size(), out[1][plane].rows.size());
    for (uint32_t line = 0; line < out[0][plane].height; ++line) {
      const bool same = std::equal(out[0][plane].rows.begin() + line * stride,
                                   out[0][plane].rows.begin() + (line + 1) * stride,
                                   out[1][plane].rows.begin() + line * stride);
      if (!same) {
        EXPECT_EQ(line % 256, 255u) << "plane " << plane << " line " << line;
      }
    }
  }
  EXPECT_EQ(out[0][3].rows, out[1][3].rows);  // K is never changed
}

// A colour page drawn only in black: one plane header, K blocks only.
TEST_F(PlanePageTest, BlackOnlyColourPageSendsK) {
  for (bool compress : {true, false}) {
    SCOPED_TRACE(compress);
    DrawPage(Res::k600, 200, 300, compress, true, true, 4);
    ASSERT_TRUE(WritePlanePage(Pdev()));
    const std::string sent = Take();
    const std::size_t veloxr = sent.find("@PJL ENTER LANGUAGE=VELOXR\n");
    ASSERT_NE(veloxr, std::string::npos);
    const std::vector<Record> records = ParseRecords(sent.substr(veloxr + 27));
    int headers = 0;
    for (const Record& r : records) {
      if (r.type == 0) {
        ++headers;
        EXPECT_EQ(r.Word(3) >> 24, 1u);
      }
      if (r.type == 1) {
        EXPECT_EQ(r.Plane(), 3u);
      }
    }
    EXPECT_EQ(headers, 1);
    TearDown();
    SetUp();
  }
}

// Blank N-up sheets are skipped when asked (nothing written, the planes and
// counters kept); a blank page without N-up is written.
TEST_F(PlanePageTest, BlankNupSheetIsSkipped) {
  for (int pagesPerSheet : {2, 1}) {
    SCOPED_TRACE(pagesPerSheet);
    DrawPage(Res::k600, 200, 300, true, true, true, 4);
    PDEV* pdev = Pdev();
    for (BYTE* plane : pdev->planes.plane)
      if (plane) std::memset(plane, 0, std::size_t(300) * pdev->planeBytesPerLine);
    pdev->devmode.Private.PagesPerSheet = pagesPerSheet;
    pdev->devmode.Private.UDBlankPaper_Skip = 1;
    pdev->blackAsK = 1;
    ASSERT_TRUE(WritePlanePage(pdev));
    if (pagesPerSheet == 2) {
      EXPECT_EQ(Sent(), "");
      EXPECT_EQ(pdev->pagesSent, 0u);
      EXPECT_EQ(pdev->blackAsK, 1u);
      EXPECT_TRUE(pdev->state & kStateJobHeaderDue);
    } else {
      const std::string sent = Take();
      EXPECT_EQ(sent.substr(sent.size() - 8), std::string("\0\0\0\x08\0\0\0\x7F", 8));
      EXPECT_EQ(pdev->pagesSent, 1u);
    }
    TearDown();
    SetUp();
  }
}

// An abort at the page end: nothing of the page is written, the result is
// FALSE; without an abort the page goes out.
TEST_F(PlanePageTest, AbortBeforeThePage) {
  DrawPage(Res::k600, 200, 300, true, true, false, 4);
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(Pdev());
  platform::engine::SetAbortAfterChecks(1);
  EXPECT_FALSE(OutputPlanePage(&so));
  EXPECT_EQ(Sent(), "");
  platform::engine::SetAbortAfterChecks(0);
  EXPECT_TRUE(OutputPlanePage(&so));
  EXPECT_EQ(Pdev()->pagesSent, 1u);
  EXPECT_FALSE(OutputPlanePage(nullptr));
}

}  // namespace
