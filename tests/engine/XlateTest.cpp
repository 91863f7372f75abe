// Pixel packing and colour translation: the packers against their reference,
// copies between every pair of depths through palettes against colours
// computed here, and the XLATEOBJ services.
#include <array>
#include <functional>

#include "EnginePixels.h"
#include "EngineTestSupport.h"

namespace {

using enginetest::TestBitmap;
using platform::engine::XlateObject;

// Each depth is packed at every bit offset its pixels can start at within a byte: any of the eight
// for 1 bpp, either nibble for 4 bpp, and only byte starts for wider pixels. Counts from 0 to 20
// cover the empty case and runs that start or end partway through a byte. The seeded generator
// keeps failures repeatable.
TEST(PixelPacking, PackAndFillMatchTheReferenceAtEveryOffset) {
  std::mt19937 rng(5);
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    std::vector<int> offsets{0};
    if (bpp == 1) offsets = {0, 1, 2, 3, 4, 5, 6, 7};
    if (bpp == 4) offsets = {0, 4};
    for (int offset : offsets) {
      for (std::size_t count = 0; count <= 20; ++count) {
        SCOPED_TRACE(::testing::Message() << bpp << " bpp, offset " << offset << ", " << count << " pixels");
        std::vector<std::uint32_t> values(count);
        for (auto& v : values) v = static_cast<std::uint32_t>(rng());
        // This is the number of bytes the run touches, with the offset counted in. For example, 1
        // bpp at offset 3 with 20 pixels needs (3 + 20 + 7) / 8 = 3 bytes.
        std::size_t bytes = (offset + count * bpp + 7) / 8;
        // Both buffers start as 0xAA, and four extra guard bytes follow the run. Comparing whole
        // buffers also checks that bits before the offset and after the last pixel are kept.
        std::vector<std::uint8_t> a(bytes + 4, 0xAA), b(bytes + 4, 0xAA);
        platform::engine::PackPixels(values.data(), count, bpp, offset, a.data());
        platform::engine::PackPixelsReference(values.data(), count, bpp, offset, b.data());
        EXPECT_EQ(a, b);
        // No packer may write past the bytes the run needs.
        for (std::size_t i = bytes; i < a.size(); ++i) EXPECT_EQ(a[i], 0xAA) << "byte " << i;
        // FillPixels is checked against the reference packing a vector of one repeated value. When
        // the count is zero, 0 stands in for that value and nothing is written.
        std::vector<std::uint32_t> same(count, values.empty() ? 0 : values[0]);
        std::vector<std::uint8_t> c(bytes + 4, 0xAA), d(bytes + 4, 0xAA);
        platform::engine::FillPixels(same.empty() ? 0 : same[0], count, bpp, offset, c.data());
        platform::engine::PackPixelsReference(same.data(), count, bpp, offset, d.data());
        EXPECT_EQ(c, d);
      }
    }
  }
}

// The colour model written out here on its own: colours are 0x00BBGGRR.
struct Palette {
  ULONG mode;
  std::vector<ULONG> colors;
  std::array<ULONG, 3> masks{};

  // Rescales a field of `width` bits to `toWidth` bits with rounding to nearest: (field * to +
  // from / 2) / from. For example, a 5-bit 16 becomes (16 * 255 + 15) / 31 = 132, and a 5-bit 31
  // becomes 255.
  static std::uint32_t Scale(std::uint32_t field, int width, int toWidth) {
    std::uint64_t from = (1ull << width) - 1, to = (1ull << toWidth) - 1;
    return static_cast<std::uint32_t>((field * to + from / 2) / from);
  }
  static int Shift(ULONG m) { return __builtin_ctz(m); }
  static int Width(ULONG m) { return __builtin_popcount(m); }

  // Turns a pixel value into 0x00BBGGRR. An index past the palette reads as 0. The BGR mode swaps
  // the low and high bytes. For bit fields, masks 0, 1 and 2 give the bytes 0, 1 and 2 of the
  // result.
  ULONG Decode(ULONG v) const {
    switch (mode) {
      case PAL_INDEXED:
        return v < colors.size() ? colors[v] : 0;
      case PAL_RGB:
        return v & 0xFFFFFF;
      case PAL_BGR:
        return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
      default: {
        ULONG rgb = 0;
        // With the 565 red mask 0xF800, the field is shifted down 11 bits, its 5 bits are scaled
        // to 8, and the result goes to byte 0.
        for (int i = 0; i < 3; ++i) rgb |= Scale((v & masks[i]) >> Shift(masks[i]), Width(masks[i]), 8) << (8 * i);
        return rgb;
      }
    }
  }
  // The inverse of Decode. For an indexed palette it picks the entry nearest by squared distance
  // over the three bytes. Because the comparison is strict, a tie keeps the lower index, and an
  // empty palette gives 0.
  ULONG Encode(ULONG rgb) const {
    switch (mode) {
      case PAL_INDEXED: {
        ULONG best = 0;
        // A value of -1 means no entry has been measured yet, so the first entry always wins at
        // first.
        long bestD = -1;
        for (ULONG i = 0; i < colors.size(); ++i) {
          long d = 0;
          for (int c = 0; c < 3; ++c) {
            long diff = static_cast<long>((colors[i] >> (8 * c)) & 0xFF) - static_cast<long>((rgb >> (8 * c)) & 0xFF);
            d += diff * diff;
          }
          if (bestD < 0 || d < bestD) {
            bestD = d;
            best = i;
          }
        }
        return best;
      }
      case PAL_RGB:
        return rgb & 0xFFFFFF;
      case PAL_BGR:
        return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
      default: {
        ULONG v = 0;
        // Each byte of the colour is scaled down to its mask's width and shifted to the mask's
        // lowest bit.
        for (int i = 0; i < 3; ++i) v |= Scale((rgb >> (8 * i)) & 0xFF, 8, Width(masks[i])) << Shift(masks[i]);
        return v;
      }
    }
  }
  // The colours and masks go to EngCreatePalette as they stand. The const_cast only matches the
  // parameter's non-const pointer type.
  HPALETTE Create() const {
    return EngCreatePalette(mode, static_cast<ULONG>(colors.size()), const_cast<ULONG*>(colors.data()), masks[0],
                            masks[1], masks[2]);
  }
};

// The colours are random 24-bit values, fixed by the seed, so each case sees the same palette on
// every run.
Palette Indexed(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Palette p{PAL_INDEXED, {}, {}};
  for (std::size_t i = 0; i < n; ++i) p.colors.push_back(rng() & 0xFFFFFF);
  return p;
}
Palette Mono() { return {PAL_INDEXED, {0x000000, 0xFFFFFF}, {}}; }
Palette Rgb() { return {PAL_RGB, {}, {}}; }
Palette Bgr() { return {PAL_BGR, {}, {}}; }
Palette Fields(ULONG r, ULONG g, ULONG b) { return {PAL_BITFIELDS, {}, {r, g, b}}; }

// Each side pairs a bitmap format with a palette factory. std::function lets the factories be
// plain functions or lambdas that pass a size and seed.
struct TranslationCase {
  const char* name;
  ULONG sourceFormat;
  std::function<Palette()> source;
  ULONG targetFormat;
  std::function<Palette()> target;
};

class Translation : public ::testing::TestWithParam<TranslationCase> {};

// Every destination pixel is compared with a colour computed independently: decoded through the
// source palette, encoded through the target palette, then cut to the target depth.
TEST_P(Translation, CopyTranslatesEveryPixelThroughBothPalettes) {
  const TranslationCase& c = GetParam();
  Palette from = c.source(), to = c.target();
  HPALETTE hFrom = from.Create(), hTo = to.Create();
  ASSERT_NE(hFrom, nullptr);
  ASSERT_NE(hTo, nullptr);
  XlateObject xlate(hFrom, hTo);
  std::mt19937 rng(9);
  TestBitmap src(c.sourceFormat, 37, 6, false), dst(c.targetFormat, 41, 8);
  src.Randomize(rng);
  // Indexed sources stay within their palettes.
  if (from.mode == PAL_INDEXED)
    for (LONG y = 0; y < 6; ++y)
      for (LONG x = 0; x < 37; ++x) src.Set(x, y, src.Get(x, y) % from.colors.size());
  // Filling with 0x5C gives the pixels outside the rectangle a known value to compare against.
  dst.FillBytes(0x5C);
  auto before = dst.Pixels();
  // The rectangle starts at (3, 1) and the source point is (1, 0), so destination (x, y) reads
  // source (x - 2, y - 1). The last column, 38, reads source column 36, the last of 37.
  RECTL r{3, 1, 39, 7};
  POINTL sp{1, 0};
  ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, xlate.Get(), &r, &sp));
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 41; ++x) {
      std::uint32_t want = before[static_cast<std::size_t>(y * 41 + x)];
      if (enginetest::Inside(r, x, y))
        want = to.Encode(from.Decode(src.Get(x - 2, y - 1))) & enginetest::AllOnes(dst.bpp());
      ASSERT_EQ(dst.Get(x, y), want) << x << "," << y;
    }
  EngDeletePalette(hFrom);
  EngDeletePalette(hTo);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, Translation,
    ::testing::Values(TranslationCase{"Mono1ToRgb24", BMF_1BPP, Mono, BMF_24BPP, Rgb},
                      TranslationCase{"Indexed4ToBgr32", BMF_4BPP, [] { return Indexed(16, 1); }, BMF_32BPP, Bgr},
                      TranslationCase{"Indexed8To565", BMF_8BPP, [] { return Indexed(256, 2); }, BMF_16BPP,
                                      [] { return Fields(0xF800, 0x07E0, 0x001F); }},
                      TranslationCase{"Fields555ToRgb24", BMF_16BPP, [] { return Fields(0x7C00, 0x03E0, 0x001F); },
                                      BMF_24BPP, Rgb},
                      TranslationCase{"Bgr24ToRgb24", BMF_24BPP, Bgr, BMF_24BPP, Rgb},
                      TranslationCase{"Fields32ToIndexed8", BMF_32BPP, [] { return Fields(0xFF0000, 0xFF00, 0xFF); },
                                      BMF_8BPP, [] { return Indexed(40, 3); }},
                      TranslationCase{"Rgb24ToMono1", BMF_24BPP, Rgb, BMF_1BPP, Mono},
                      TranslationCase{"Rgb32ToIndexed4", BMF_32BPP, Rgb, BMF_4BPP, [] { return Indexed(16, 4); }},
                      TranslationCase{"Indexed8ToIndexed1", BMF_8BPP, [] { return Indexed(200, 5); }, BMF_1BPP, Mono}),
    [](const ::testing::TestParamInfo<TranslationCase>& info) { return std::string(info.param.name); });

// With no translation object the raw value is copied and only its low bits are kept. 0xBEEF fits
// 24 bpp unchanged, but 4 bpp keeps only 0xF, and 0x0102 keeps only 0x2.
TEST(Xlate, WithoutTranslationValuesCopyCutToTheTargetDepth) {
  TestBitmap src(BMF_16BPP, 4, 1), dst(BMF_24BPP, 4, 1);
  src.Set(0, 0, 0xBEEF);
  src.Set(1, 0, 0x0102);
  RECTL r{0, 0, 2, 1};
  POINTL sp{0, 0};
  ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, nullptr, &r, &sp));
  EXPECT_EQ(dst.Get(0, 0), 0xBEEFu);
  EXPECT_EQ(dst.Get(1, 0), 0x0102u);
  TestBitmap narrow(BMF_4BPP, 4, 1);
  ASSERT_TRUE(EngCopyBits(narrow.so(), src.so(), nullptr, nullptr, &r, &sp));
  EXPECT_EQ(narrow.Get(0, 0), 0xFu);
  EXPECT_EQ(narrow.Get(1, 0), 0x2u);
}

TEST(Xlate, TrivialObjectsKeepEveryColour) {
  XlateObject trivial = XlateObject::Trivial();
  XLATEOBJ* xo = trivial.Get();
  EXPECT_EQ(xo->iUniq, 1u);
  EXPECT_EQ(xo->flXlate, static_cast<FLONG>(XO_TRIVIAL));
  EXPECT_EQ(XLATEOBJ_iXlate(xo, 0x123456), 0x123456u);
  // A null object translates like a trivial one.
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 0x123456), 0x123456u);
  EXPECT_EQ(XLATEOBJ_piVector(xo), nullptr);
  // Two palettes that read colours alike translate trivially too.
  HPALETTE a = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0), b = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  XlateObject same(a, b);
  EXPECT_EQ(same.Get()->flXlate, static_cast<FLONG>(XO_TRIVIAL));
  EXPECT_EQ(same.Get()->iUniq, 1u);
  EngDeletePalette(a);
  EngDeletePalette(b);
}

// An indexed source becomes a lookup table of the target's values. Entry 0, red 0x0000FF in the
// colour model, is stored as 0xFF0000 in BGR form, and entry 2, blue, as 0x0000FF.
TEST(Xlate, IndexedSourcesBecomeTables) {
  ULONG colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 3, colors, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  XlateObject xlate(indexed, bgr);
  XLATEOBJ* xo = xlate.Get();
  EXPECT_EQ(xo->flXlate & XO_TABLE, static_cast<FLONG>(XO_TABLE));
  EXPECT_GT(xo->iUniq, 1u);
  ASSERT_EQ(xo->cEntries, 3u);
  EXPECT_EQ(xo->pulXlate[0], 0xFF0000u);  // red in the blue-low form
  EXPECT_EQ(XLATEOBJ_piVector(xo), xo->pulXlate);
  EXPECT_EQ(XLATEOBJ_iXlate(xo, 2), 0x0000FFu);
  EXPECT_EQ(XLATEOBJ_iXlate(xo, 3), 0u);  // past the table
  EXPECT_EQ(xo->iSrcType, PAL_INDEXED);
  EXPECT_EQ(xo->iDstType, PAL_BGR);

  ULONG out[4] = {};
  // A null buffer asks for the count. Otherwise at most the given number of entries is copied,
  // which leaves out[2] at its earlier 0.
  EXPECT_EQ(XLATEOBJ_cGetPalette(xo, XO_SRCPALETTE, 0, nullptr), 3u);
  EXPECT_EQ(XLATEOBJ_cGetPalette(xo, XO_SRCPALETTE, 2, out), 2u);
  EXPECT_EQ(out[1], 0x00FF00u);
  EXPECT_EQ(out[2], 0u);
  // The destination is no indexed palette and the source has no bit fields.
  EXPECT_EQ(XLATEOBJ_cGetPalette(xo, XO_DESTPALETTE, 4, out), 0u);
  EXPECT_EQ(XLATEOBJ_cGetPalette(xo, XO_SRCBITFIELDS, 3, out), 0u);
  // For a BGR destination the engine reports red, green and blue masks, with red in the high byte.
  ASSERT_EQ(XLATEOBJ_cGetPalette(xo, XO_DESTBITFIELDS, 3, out), 3u);
  EXPECT_EQ(out[0], 0xFF0000u);
  EXPECT_EQ(out[2], 0x0000FFu);
  EngDeletePalette(indexed);
  EngDeletePalette(bgr);

  ULONG table[2] = {7, 9};
  // A bare table translates by index, but has no palettes from which to report colours.
  XlateObject fromTable = XlateObject::Table(table);
  EXPECT_EQ(XLATEOBJ_iXlate(fromTable.Get(), 1), 9u);
  EXPECT_EQ(XLATEOBJ_cGetPalette(fromTable.Get(), XO_SRCPALETTE, 2, out), 0u);  // no palettes behind it
}

TEST(Xlate, ForeignTableObjectsAreReadThroughTheirFields) {
  ULONG table[2] = {0x111111, 0x222222};
  // The fields are given in declaration order: iUniq 5, XO_TABLE, two zero palette types, two
  // entries and the table. The copy must read the table through these fields alone.
  XLATEOBJ foreign{5, XO_TABLE, 0, 0, 2, table};
  EXPECT_EQ(XLATEOBJ_iXlate(&foreign, 1), 0x222222u);
  TestBitmap src(BMF_1BPP, 8, 1), dst(BMF_24BPP, 8, 1);
  src.Set(3, 0, 1);
  RECTL r{0, 0, 8, 1};
  POINTL sp{0, 0};
  ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, &foreign, &r, &sp));
  // Pixel 3 was set to 1, so it takes table[1], while the untouched 0 pixels take table[0].
  EXPECT_EQ(dst.Get(2, 0), 0x111111u);
  EXPECT_EQ(dst.Get(3, 0), 0x222222u);
}

TEST(Palettes, UnusableDescriptionsAreRefused) {
  ULONG one = 0;
  // The inline comments give the cause each description is refused for.
  EXPECT_EQ(EngCreatePalette(0x40, 0, nullptr, 0, 0, 0), nullptr);             // no such mode
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, &one, 0, 0, 0), nullptr);         // no colours
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 70000, nullptr, 0, 0, 0), nullptr);  // more than any pixel indexes
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF0F0, 0x0F00, 0x000F), nullptr);  // a gap in red
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0, 0x001F), nullptr);       // no green
  // A refused description must leave the live count unchanged. A good one raises it by exactly one
  // until it is deleted.
  std::size_t live = platform::engine::LivePaletteCount();
  HPALETTE ok = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(platform::engine::LivePaletteCount(), live + 1);
  EXPECT_TRUE(EngDeletePalette(ok));
  // Deleting the same handle a second time reports failure and changes no count.
  EXPECT_FALSE(EngDeletePalette(ok));
  EXPECT_EQ(platform::engine::LivePaletteCount(), live);
}

}  // namespace

namespace {

TEST(ColourMacros, RedSitsInTheLowByte) {
  COLORREF c = RGB(0x12, 0x34, 0x56);
  EXPECT_EQ(c, 0x00563412u);
  EXPECT_EQ(GetRValue(c), 0x12);
  EXPECT_EQ(GetGValue(c), 0x34);
  EXPECT_EQ(GetBValue(c), 0x56);
  // LTOFX(-3) = -48 shows 16 steps per pixel, so FXTOL(40) is 40 / 16 = 2.5, which gives 2.
  EXPECT_EQ(LTOFX(-3), -48);
  EXPECT_EQ(FXTOL(LTOFX(-3)), -3);
  EXPECT_EQ(FXTOL(40), 2);  // 2.5 pixels truncate toward minus infinity
}

}  // namespace
