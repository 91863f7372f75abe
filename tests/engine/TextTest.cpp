// Text: string objects and their enumeration, glyph bitmaps of the built-in
// font, and EngTextOut against an image composed here from those bitmaps.
#include "EngineTestSupport.h"

namespace {

using enginetest::TestBitmap;
using platform::engine::BrushObject;
using platform::engine::ClipObject;
using platform::engine::FontObject;
using platform::engine::Region;
using platform::engine::StringObject;
using platform::engine::StringOptions;

const GLYPHBITS* GlyphOf(FONTOBJ* font, HGLYPH hg) {
  PVOID data = nullptr;
  // Returns null when the font does not deliver exactly one glyph.
  if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, &data) != 1) return nullptr;
  return static_cast<GLYPHDATA*>(data)->gdf.pgb;
}

bool GlyphBit(const GLYPHBITS* g, LONG x, LONG y) {
  // Rows are padded to whole bytes with the first pixel in the high bit. With cx = 15, a row is 2
  // bytes, x = 7 is bit 0 of byte 0, and x = 8 is bit 7 of byte 1.
  LONG rowBytes = (g->sizlBitmap.cx + 7) / 8;
  return (g->aj[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

TEST(Fonts, GlyphBitsHaveByteAlignedRowsAndTheirOrigin) {
  // At scale 3 the cell is 15 by 27, three times the 5 by 9 cell used at scale 1, and 27 is ascent
  // 21 plus descent 6.
  FontObject font(3);
  EXPECT_EQ(font.Advance(), 18);
  EXPECT_EQ(font.Ascent(), 21);
  EXPECT_EQ(font.Descent(), 6);
  EXPECT_EQ(font.Get()->flFontType, static_cast<FLONG>(FO_TYPE_RASTER));
  HGLYPH hg = u'I';
  PVOID data = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font.Get(), FO_GLYPHBITS, 1, &hg, &data), 1u);
  auto* gd = static_cast<GLYPHDATA*>(data);
  EXPECT_EQ(gd->hg, static_cast<HGLYPH>(u'I'));
  EXPECT_EQ(gd->fxD, LTOFX(18));
  const GLYPHBITS* g = gd->gdf.pgb;
  EXPECT_EQ(g->sizlBitmap.cx, 15);
  EXPECT_EQ(g->sizlBitmap.cy, 27);
  EXPECT_EQ(g->ptlOrigin.x, 0);
  // The origin puts the bitmap's top row one ascent above the glyph position, that is, above the
  // baseline.
  EXPECT_EQ(g->ptlOrigin.y, -21);
  // The stem of the I: middle column set, outer columns clear below the serif.
  EXPECT_TRUE(GlyphBit(g, 7, 10));
  EXPECT_FALSE(GlyphBit(g, 1, 10));
  EXPECT_TRUE(GlyphBit(g, 3, 0));    // serif
  // Row 22 is the first row below the 21 rows above the baseline.
  EXPECT_FALSE(GlyphBit(g, 7, 22));  // nothing under the baseline

  HGLYPH unknown = 0x01;
  // A glyph the font lacks, and a request for outlines instead of bits, both return 0.
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font.Get(), FO_GLYPHBITS, 1, &unknown, &data), 0u);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font.Get(), FO_PATHOBJ, 1, &hg, &data), 0u);
  const GLYPHBITS* space = GlyphOf(font.Get(), u' ');
  ASSERT_NE(space, nullptr);
  for (LONG y = 0; y < space->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < space->sizlBitmap.cx; ++x) ASSERT_FALSE(GlyphBit(space, x, y));
}

TEST(Strings, EnumerationComesInBatches) {
  FontObject font(1);
  StringOptions options;
  // In enumerate-only mode pgp stays null, and positions come only through STROBJ_bEnum.
  options.enumerateOnly = true;
  options.batch = 2;
  StringObject text(font, u"Hello", POINTL{10, 20}, options);
  STROBJ* so = text.Get();
  EXPECT_EQ(so->cGlyphs, 5u);
  EXPECT_EQ(so->pgp, nullptr);
  EXPECT_EQ(so->flAccel & SO_HORIZONTAL, static_cast<FLONG>(SO_HORIZONTAL));
  EXPECT_EQ(so->rclBkGround.left, 10);
  // At scale 1 the advance is 6, so 5 glyphs from x = 10 span 10..40. The box runs 7 rows above
  // the baseline at 20 and 2 rows below it.
  EXPECT_EQ(so->rclBkGround.top, 13);
  EXPECT_EQ(so->rclBkGround.right, 40);
  EXPECT_EQ(so->rclBkGround.bottom, 22);
  STROBJ_vEnumStart(so);
  std::vector<ULONG> batches;
  std::vector<GLYPHPOS> all;
  for (;;) {
    ULONG c = 0;
    GLYPHPOS* pgp = nullptr;
    BOOL more = STROBJ_bEnum(so, &c, &pgp);
    // DDI_ERROR is a failure, distinct from the FALSE that ends the enumeration.
    ASSERT_NE(more, static_cast<BOOL>(DDI_ERROR));
    batches.push_back(c);
    all.insert(all.end(), pgp, pgp + c);
    if (!more) break;
  }
  // A batch size of 2 splits 5 glyphs into 2, 2 and 1.
  EXPECT_EQ(batches, (std::vector<ULONG>{2, 2, 1}));
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[4].hg, static_cast<HGLYPH>(u'o'));
  // The fifth glyph sits at 10 + 4 * 6 = 34 on the baseline.
  EXPECT_EQ(all[4].ptl.x, 34);
  EXPECT_EQ(all[4].ptl.y, 20);
  ASSERT_NE(all[0].pgdf, nullptr);
  EXPECT_EQ(all[0].pgdf->pgb, GlyphOf(font.Get(), u'H'));
  // Characters the font lacks are shown as '?'; fixed pitch sets the increment.
  StringOptions fixed;
  fixed.fixedPitch = true;
  StringObject odd(font, u"a\u00E9", POINTL{0, 10}, fixed);
  EXPECT_EQ(odd.Get()->pgp[1].hg, static_cast<HGLYPH>(u'?'));
  EXPECT_EQ(odd.Get()->ulCharInc, 6u);
}

// The image EngTextOut should make: opaque rectangle first, then the glyph
// pixels, both inside the clip.
void Compose(TestBitmap& out, const FontObject& font, STROBJ* so, const RECTL* opaque, ULONG fore, ULONG back,
             const Region* clip) {
  // Skips pixels outside the bitmap or, when a clip is given, outside the region.
  auto paint = [&](LONG x, LONG y, ULONG color) {
    if (x >= 0 && y >= 0 && x < out.width() && y < out.height() && (clip == nullptr || clip->Contains(x, y)))
      out.Set(x, y, color);
  };
  // The opaque box is painted first, so glyph pixels overwrite it.
  if (opaque)
    for (LONG y = opaque->top; y < opaque->bottom; ++y)
      for (LONG x = opaque->left; x < opaque->right; ++x) paint(x, y, back);
  for (ULONG i = 0; i < so->cGlyphs; ++i) {
    const GLYPHPOS& pos = so->pgp[i];
    const GLYPHBITS* g = GlyphOf(font.Get(), pos.hg);
    for (LONG gy = 0; gy < g->sizlBitmap.cy; ++gy)
      for (LONG gx = 0; gx < g->sizlBitmap.cx; ++gx)
        if (GlyphBit(g, gx, gy)) paint(pos.ptl.x + g->ptlOrigin.x + gx, pos.ptl.y + g->ptlOrigin.y + gy, fore);
  }
}

struct TextCase {
  const char* name;
  int scale;
  bool opaque;
  bool clipped;
  bool enumerateOnly;
  bool fixedPitch;
};

class TextOut : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextOut, PaintsTheGlyphPixelsAndTheOpaqueBox) {
  const TextCase& c = GetParam();
  FontObject font(c.scale);
  StringOptions options;
  options.batch = 3;
  options.enumerateOnly = c.enumerateOnly;
  options.fixedPitch = c.fixedPitch;
  // Starting at x = -3 puts part of the first glyph off the left edge. The baseline at 4 + 7 *
  // scale leaves 4 rows above the ascent.
  StringObject text(font, u"Ag!~jq 9", POINTL{-3, 4 + 7 * c.scale}, options);
  // The reference string uses default options, so pgp is filled and Compose can read positions
  // directly.
  StringObject reference(font, u"Ag!~jq 9", POINTL{-3, 4 + 7 * c.scale});
  // The second part is a band, so clipped glyphs are cut both across and along the row.
  RECTL parts[] = {{0, 0, 20, 40}, {25, 6, 200, 14}};
  Region region = Region::FromRects(parts);
  ClipObject clip(region);
  BrushObject fore = BrushObject::Solid(0x0000C0), back = BrushObject::Solid(0x00E0E0E0);
  RECTL opaque = text.Get()->rclBkGround;

  TestBitmap got(BMF_24BPP, 90, 40), want(BMF_24BPP, 90, 40);
  got.FillBytes(0x55);
  want.FillBytes(0x55);
  ASSERT_TRUE(EngTextOut(got.so(), text.Get(), font.Get(), c.clipped ? clip.Get() : nullptr, nullptr,
                         c.opaque ? &opaque : nullptr, fore.Get(), back.Get(), nullptr, 0x0D0D));
  Compose(want, font, reference.Get(), c.opaque ? &opaque : nullptr, 0x0000C0, 0xE0E0E0, c.clipped ? &region : nullptr);
  for (LONG y = 0; y < 40; ++y)
    for (LONG x = 0; x < 90; ++x) ASSERT_EQ(got.Get(x, y), want.Get(x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Strings, TextOut,
                         ::testing::Values(TextCase{"Plain", 1, false, false, false, false},
                                           TextCase{"Opaque", 1, true, false, false, false},
                                           TextCase{"ClippedOpaqueScaled", 2, true, true, false, false},
                                           TextCase{"Enumerated", 1, true, true, true, false},
                                           TextCase{"FixedPitchEnumerated", 2, false, true, true, true}),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(TextOutMix, TheForegroundMixAppliesOnlyToGlyphPixels) {
  FontObject font(1);
  // The glyph's top-left is at (1, 8 - 7), so bitmap pixel (gx, gy) lands at (gx + 1, gy + 1) in
  // the 5 by 9 cell.
  StringObject text(font, u"X", POINTL{1, 8});
  BrushObject fore = BrushObject::Solid(0xFF);
  TestBitmap bmp(BMF_8BPP, 8, 10);
  bmp.FillBytes(0x0F);
  ASSERT_TRUE(EngTextOut(bmp.so(), text.Get(), font.Get(), nullptr, nullptr, nullptr, fore.Get(), nullptr, nullptr,
                         (R2_XORPEN << 8) | R2_XORPEN));
  const GLYPHBITS* g = GlyphOf(font.Get(), u'X');
  for (LONG y = 0; y < 10; ++y)
    for (LONG x = 0; x < 8; ++x) {
      LONG gx = x - 1, gy = y - 1;
      bool glyph = gx >= 0 && gx < 5 && gy >= 0 && gy < 9 && GlyphBit(g, gx, gy);
      // Glyph pixels become 0x0F ^ 0xFF = 0xF0. With no opaque box, every other pixel keeps 0x0F.
      ASSERT_EQ(bmp.Get(x, y), glyph ? 0xF0u : 0x0Fu) << x << "," << y;
    }
}

}  // namespace
