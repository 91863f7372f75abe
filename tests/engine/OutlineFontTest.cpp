// Outline fonts from font files: glyph bitmaps, their origins and the pen
// advance of a string against FreeType's own metrics for the same face and
// size (monochrome rendering), the string's box around every glyph, and
// files that are not fonts.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>

#include "platform/EngineHost.h"

namespace {

using platform::engine::FontObject;
using platform::engine::StringObject;

// Both faces are read from these system paths; the tests need them installed.
constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Owns a FreeType library and one face at a pixel size; if either init or face loading fails, Get
// returns null, which each test asserts against.
class FreeTypeFace {
 public:
  FreeTypeFace(const char* file, int pixels) {
    if (FT_Init_FreeType(&m_library) != 0) return;
    if (FT_New_Face(m_library, file, 0, &m_face) != 0) m_face = nullptr;
    // Width 0 tells FreeType to use the height for both, so slot metrics come out scaled to this
    // em size.
    if (m_face) FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixels));
  }
  ~FreeTypeFace() {
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;
  FT_Face Get() const { return m_face; }

 private:
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

TEST(OutlineFonts, GlyphsAndAdvancesAreFreeTypes) {
  for (int pixels : {9, 42, 83}) {
    SCOPED_TRACE(testing::Message() << pixels << " pixels per em");
    FreeTypeFace ft(kSans, pixels);
    ASSERT_NE(ft.Get(), nullptr);
    FontObject font = FontObject::FromFile(kSans, pixels);
    ASSERT_NE(font.Get(), nullptr);
    EXPECT_FALSE(font.IsFixedPitch());
    // Descenders, a space, and the non-ASCII é and euro sign exercise character mapping beyond
    // ASCII; every character is one UTF-16 unit, so size() is the glyph count.
    const std::u16string text = u"Ag,j W\u00e9\u20ac";
    const POINTL origin{100, 200};
    StringObject string(font, text, origin);
    const STROBJ* so = string.Get();
    ASSERT_EQ(so->cGlyphs, text.size());
    // A proportional face leaves ulCharInc 0, so every pgp entry must carry its own position.
    EXPECT_EQ(so->ulCharInc, 0u);
    LONG penX = origin.x;
    for (ULONG i = 0; i < so->cGlyphs; ++i) {
      SCOPED_TRACE(testing::Message() << "character " << i);
      const GLYPHPOS& pos = so->pgp[i];
      const FT_UInt index = FT_Get_Char_Index(ft.Get(), text[i]);
      // Index 0 is the missing glyph; asserting non-zero keeps the comparison against a real
      // glyph.
      ASSERT_NE(index, 0u);
      EXPECT_EQ(pos.hg, index);
      EXPECT_EQ(pos.ptl.x, penX);
      EXPECT_EQ(pos.ptl.y, origin.y);
      // Monochrome rendering gives one bit per pixel, most significant first, the same bit order
      // read from GLYPHBITS below.
      ASSERT_EQ(FT_Load_Glyph(ft.Get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
      const FT_GlyphSlot slot = ft.Get()->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      const GLYPHBITS* g = pos.pgdf->pgb;
      ASSERT_NE(g, nullptr);
      // Empty glyphs such as the space skip the bitmap and box checks but still advance the pen.
      if (bm.width > 0 && bm.rows > 0) {
        EXPECT_EQ(g->ptlOrigin.x, slot->bitmap_left);
        // FreeType's bitmap_top is measured upward from the baseline while the engine's origin is
        // y-down, hence the negation.
        EXPECT_EQ(g->ptlOrigin.y, -slot->bitmap_top);
        ASSERT_EQ(g->sizlBitmap.cx, static_cast<LONG>(bm.width));
        ASSERT_EQ(g->sizlBitmap.cy, static_cast<LONG>(bm.rows));
        // GLYPHBITS rows are packed to whole bytes, while FreeType rows step by bm.pitch.
        const LONG rowBytes = (g->sizlBitmap.cx + 7) / 8;
        int differ = 0;
        for (unsigned y = 0; y < bm.rows; ++y)
          for (unsigned x = 0; x < bm.width; ++x) {
            const bool want = (bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1;
            const bool got = (g->aj[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
            differ += want != got;
          }
        EXPECT_EQ(differ, 0);
        // The string's box holds the glyph.
        EXPECT_LE(so->rclBkGround.left, pos.ptl.x + g->ptlOrigin.x);
        EXPECT_LE(so->rclBkGround.top, pos.ptl.y + g->ptlOrigin.y);
        EXPECT_GE(so->rclBkGround.right, pos.ptl.x + g->ptlOrigin.x + g->sizlBitmap.cx);
        EXPECT_GE(so->rclBkGround.bottom, pos.ptl.y + g->ptlOrigin.y + g->sizlBitmap.cy);
      }
      // advance.x is 26.6 fixed point; adding 32 before the shift rounds to nearest, e.g. 600
      // gives 632 >> 6 = 9 (600/64 is 9.375).
      penX += static_cast<LONG>((slot->advance.x + 32) >> 6);
    }
    EXPECT_GE(so->rclBkGround.right, penX);
    // Ascent and descent as the face's scaled metrics give them.
    EXPECT_EQ(font.Ascent(), static_cast<LONG>((ft.Get()->size->metrics.ascender + 63) >> 6));
  }
}

// A fixed-pitch face: ulCharInc carries the one advance.
TEST(OutlineFonts, FixedPitchFaceSetsTheCharacterIncrement) {
  FontObject font = FontObject::FromFile(kMono, 30);
  ASSERT_NE(font.Get(), nullptr);
  EXPECT_TRUE(font.IsFixedPitch());
  StringObject string(font, u"iiWW", POINTL{0, 40});
  const STROBJ* so = string.Get();
  ASSERT_EQ(so->cGlyphs, 4u);
  ASSERT_GT(so->ulCharInc, 0u);
  // With origin x 0, glyph i sits at exactly i times ulCharInc, whether it is a narrow i or a wide
  // W.
  for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(so->pgp[i].ptl.x, static_cast<LONG>(i * so->ulCharInc));
}

TEST(OutlineFonts, FilesThatAreNotFontsAndSizesOutOfRangeGiveNoFont) {
  // A missing path, KTRV_ENGINE_TEST_SOURCE, a size of 0 and one of 5000 pixels must each give a
  // null font.
  EXPECT_EQ(FontObject::FromFile("/nonexistent/font.ttf", 20).Get(), nullptr);
  EXPECT_EQ(FontObject::FromFile(KTRV_ENGINE_TEST_SOURCE, 20).Get(), nullptr);
  EXPECT_EQ(FontObject::FromFile(kSans, 0).Get(), nullptr);
  EXPECT_EQ(FontObject::FromFile(kSans, 5000).Get(), nullptr);
}

}  // namespace
