// Realised brushes: solid tiles against the job's screens and the colour
// module's answers (one and two bits, one and two sets, the alternate
// handles, the all-black word), the monochrome K tile, the brush cache's
// most-recently-used order, pattern and mask copies (16- and 32-bit patterns
// kept as the 24-bit rows they are), and the scaled, turned and tiled brush
// surfaces against per-pixel references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "BrushCache.h"
#include "DdiHooks.h"
#include "HalftoneScreens.h"
#include "Pdev.h"
#include "RealizeBrush.h"
#include "RenderTestSupport.h"
#include "ScreenSelection.h"
#include "platform/Control.h"
#include "platform/EngineHost.h"
#include "platform/Win32.h"

namespace {

// ---- A colour module that answers from a table ------------------------------------------

struct TranslateCall {
  ColorTransformHandle handle;
  ColorWords in;
  DWORD outType;
};

// Records every call in order and answers either from the two fixed sets or, with `separate`, from
// the input itself. A FALSE `result` makes each call fail after it has been recorded, so refusals
// still show up in `calls`.
struct FakeColourModule {
  std::vector<TranslateCall> calls;
  // The answer: set 0 (type 7) and set 1 (type 8); with `separate` the RGB
  // of the input (8-bit) is turned into C, M, Y = 255 - R, G, B, K = 0.
  ColorWords answer[2] = {};
  bool separate = false;
  BOOL result = TRUE;
};
// Global because `FakeTranslateColors` is installed as a plain function pointer with no context
// argument. `SetUp` resets it before every test, so answers and recorded calls never carry over.
FakeColourModule g_module;

// Accepts exactly one RGB colour per call and logs the handle, the input and the requested type
// before checking `result`. In separate mode each channel is reduced to 8 bits and inverted: an
// input word of 0xFF*257 (65535) gives 255 - 255 = 0 for that ink, and 0 gives 255*257. So pure
// red yields C 0, M 255, Y 255. Otherwise the set-2 output type picks `answer[1]`, and any other
// type picks `answer[0]`.
BOOL FakeTranslateColors(ColorTransformHandle handle, const ColorWords* in, DWORD count, DWORD inType,
                         ColorWords* out, DWORD outType) {
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(inType, static_cast<DWORD>(COLOR_WORDS_RGB));
  g_module.calls.push_back({handle, *in, outType});
  if (!g_module.result) return FALSE;
  if (g_module.separate) {
    *out = ColorWords{{static_cast<uint16_t>((255 - in->value[0] / 257) * 257),
                       static_cast<uint16_t>((255 - in->value[1] / 257) * 257),
                       static_cast<uint16_t>((255 - in->value[2] / 257) * 257), 0}};
  } else {
    *out = g_module.answer[outType == COLOR_WORDS_CMYK_SET2 ? 1 : 0];
  }
  return TRUE;
}

// Distinct non-null values 0x101, 0x102 and so on, one per transform slot. The fake only records
// and compares them, so a test can tell which slot the brush code passed.
ColorTransformHandle Handle(int i) { return reinterpret_cast<ColorTransformHandle>(static_cast<uintptr_t>(0x100 + i)); }

// Widens each 8-bit channel to 16 bits by multiplying by 257, so 255 becomes 65535 and 40 becomes
// 10280. A value that reaches the record as a plane level comes back as the original byte.
ColorWords Words(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  return ColorWords{{static_cast<uint16_t>(c * 257), static_cast<uint16_t>(m * 257), static_cast<uint16_t>(y * 257),
                     static_cast<uint16_t>(k * 257)}};
}

// The pixel of a tile a screen gives level v at (x, y), worked out from the
// screen's own definition.
int ScreenLevel(const HalftoneScreen& s, int mode, int bits, uint8_t v, int x, int y) {
  // The row is picked through the stride, and the column wraps by the screen width. A tile that
  // repeats the screen `repeats.x[p]` times across therefore reads the same thresholds again. `y`
  // is not wrapped, so callers keep it below the screen height.
  const uint8_t t = s.thresholds[y * s.stride + x % s.width];
  // One bit per pixel. Threshold mode sets the pixel when the level exceeds the threshold. The
  // other mode sets it when the threshold is nonzero and level plus threshold reaches 256: v 200
  // with t 56 sets it, while t 0 never does.
  if (bits == 1) return mode == HALFTONE_MODE_THRESHOLD ? (v > t) : (t != 0 && v + t >= 256);
  // Two bits per pixel. The levels table has one row of `levelCount` entries per input level; the
  // entry at the threshold's column gives the pixel, keeping only its low two bits.
  return s.levels[v * s.levelCount + t] & 3;
}

// Pixels are packed most significant bit first. For 2-bit tiles, pixel x = 5 lies in byte 5*2/8 =
// 1 at shift 6 - 2*(5%4) = 4.
int TilePixel(const BYTE* tile, uint32_t rowBytes, int bits, int x, int y) {
  const BYTE b = tile[y * rowBytes + x * bits / 8];
  return bits == 1 ? (b >> (7 - x % 8)) & 1 : (b >> (6 - 2 * (x % 4))) & 3;
}

// ---- A PDEV with screens, a cache and the fake module ------------------------------------

class BrushTest : public ::testing::Test {
 protected:
  // Counts live heap blocks first so `TearDown` can show that everything the brush code allocated
  // was freed. It then installs the fake module on every transform slot and builds the 600 dpi
  // screens used unless a test rebuilds them.
  void SetUp() override {
    g_module = FakeColourModule{};
    m_live = platform::HeapLiveBlocks();
    m_pdev = rendertest::SyntheticPdev();
    m_pdev->devmode.Private.ColorFlag = 1;
    m_pdev->devmode.Private.UDDarkness = 128;
    m_pdev->devmode.Private.UDContrast = 128;
    m_pdev->colorModule.TranslateColors = FakeTranslateColors;
    for (int i = 0; i < kTransformHandleCount; ++i) m_pdev->colorModule.transforms[i] = Handle(i);
    m_pdev->brushCache = CreateBrushCache();
    ASSERT_NE(m_pdev->brushCache, nullptr);
    m_target.iType = STYPE_BITMAP;
    m_target.dhpdev = reinterpret_cast<DHPDEV>(m_pdev.get());
    Screens(600, 0);
  }
  // Frees the screens, the last solid record and the cache, then compares the live-block count
  // with the one taken in `SetUp`. Any record, tile or surface the code leaves allocated fails the
  // test here.
  void TearDown() override {
    FreeScreens();
    if (m_pdev->solidBrush) GlobalFree(m_pdev->solidBrush);
    FreeBrushCache(m_pdev->brushCache);
    EXPECT_EQ(platform::HeapLiveBlocks(), m_live);
  }
  // Releases all four screen sets, colour and mono, each normal and turned.
  void FreeScreens() {
    for (HalftoneScreenSet* set :
         {&m_pdev->screensColor, &m_pdev->screensColorTurned, &m_pdev->screensMono, &m_pdev->screensMonoTurned})
      FreeHalftoneScreenSet(set);
  }
  // Frees the previous screens before building new ones, so calling it once per loop case does not
  // leave blocks alive for the leak check.
  void Screens(int resolution, uint16_t flags) {
    FreeScreens();
    m_pdev->resolution = static_cast<int16_t>(resolution);
    m_pdev->resolutionFlags = flags;
    BuildJobScreens(m_pdev.get(), kNoToneCurves);
  }
  // Sets or clears only the black-CMYK bit and leaves the other finish flags alone. It also sets
  // `ColorAdjustMode` to 0 for every case.
  void GraphicsBlackCmyk(bool on) {
    PrivateDevmode& p = m_pdev->devmode.Private;
    p.BlackFinishFlags = static_cast<uint16_t>(on ? (p.BlackFinishFlags | kBlackFinishBlackCmyk)
                                                  : (p.BlackFinishFlags & ~kBlackFinishBlackCmyk));
    p.ColorAdjustMode = 0;
  }
  // Realises a solid colour with no brush object, pattern, mask or translation. The record is kept
  // as the PDEV's `solidBrush`, which `TearDown` frees.
  RealizedBrush* Solid(uint32_t rgb) {
    return RealizeBrushRecord(nullptr, &m_target, nullptr, nullptr, nullptr, kBrushSolidColor | rgb);
  }

  // Every tile of the record is its plane's screen at the plane value the
  // record names, and lies inside the record.
  void ExpectTilesFromScreens(RealizedBrush* record) {
    // Colour layouts check planes C, M, Y and K; monochrome layouts check only plane 3. Each tile
    // is the screen repeated `repeats.x[p]` times across and one screen high. For example, a
    // 16-pixel-wide screen repeated twice at 2 bits per pixel needs 16*2*2/8 = 8 bytes per row.
    // Each tile must end inside the record's `GlobalSize`, and every pixel is compared with
    // `ScreenLevel` at the record's plane value, counting the mismatches.
    BrushTileLayout layout{};
    ASSERT_TRUE(GetBrushTileLayout(m_pdev.get(), &layout));
    const bool colour = layout.colour;
    const HalftoneScreenSet& screens = colour ? m_pdev->screensColor : m_pdev->screensMono;
    const ScreenRepeatTable& repeats = colour ? *m_pdev->colorScreenSet : *m_pdev->monoScreenSet;
    const SIZE_T recordBytes = GlobalSize(record);
    for (int s = 0; s < layout.sets; ++s)
      for (int p = colour ? 0 : 3; p < 4; ++p) {
        SCOPED_TRACE(testing::Message() << "set " << s << " plane " << p);
        const HalftoneScreen& screen = screens.planes[p];
        ASSERT_GT(layout.sizes[p], 0u);
        EXPECT_EQ(layout.rowBytes[p], repeats.x[p] * screen.width * layout.bitsPerPixel / 8);
        EXPECT_EQ(layout.rows[p], static_cast<uint32_t>(screen.height));
        ASSERT_LE(record->planeOffsets[s * 4 + p] + layout.sizes[p], recordBytes);
        const BYTE* tile = RealizedTile(record, s * 4 + p);
        const uint8_t v = record->planeValues[s * 4 + p];
        int wrong = 0;
        for (int y = 0; y < screen.height; ++y)
          for (int x = 0; x < static_cast<int>(repeats.x[p]) * screen.width; ++x)
            wrong += TilePixel(tile, layout.rowBytes[p], layout.bitsPerPixel, x, y) !=
                     ScreenLevel(screen, screens.mode, layout.bitsPerPixel, v, x, y);
        EXPECT_EQ(wrong, 0);
      }
  }

  // The heap block count taken at `SetUp`.
  std::size_t m_live = 0;
  std::unique_ptr<PDEV> m_pdev;
  SURFOBJ m_target{};
};

// ---- Solid colours -----------------------------------------------------------------------

struct SolidCase {
  // `graphicsBlack` turns on the second set of planes; `alternate` selects the alternate drawing
  // mode and, with it, transform slots 4 and 5.
  const char* name;
  int resolution;
  uint16_t flags;
  bool graphicsBlack;
  bool alternate;
};
// Covers both bit depths, the doubled 300 dpi and 600 x 1200 resolution flags, and the alternate
// engine, with and without the second set.
const SolidCase kSolidCases[] = {
    {"600 dpi", 600, 0, false, false},
    {"600 dpi, graphics black CMYK", 600, 0, true, false},
    {"300 dpi drawn doubled", 300, kResolutionDoubled300, false, false},
    {"600 x 1200, graphics black CMYK", 600, kResolution600x1200, true, false},
    {"two bits", 600, kResolutionTwoBit, false, false},
    {"two bits, graphics black CMYK", 600, kResolutionTwoBit, true, false},
    {"two bits, alternate engine", 600, kResolutionTwoBit, true, true},
};

TEST_F(BrushTest, SolidTilesAreTheScreensAtTheModulesLevels) {
  for (const SolidCase& c : kSolidCases) {
    SCOPED_TRACE(c.name);
    Screens(c.resolution, c.flags);
    GraphicsBlackCmyk(c.graphicsBlack);
    m_pdev->altDrawAllowed = c.alternate;
    m_pdev->altDrawMode = c.alternate ? 1 : 0;
    // Every case realises the same colour, so the cache is cleared first. Otherwise the second and
    // later cases would hit the previous entry and make no translation call.
    ClearBrushCache(m_pdev->brushCache);
    g_module.calls.clear();
    // The two sets get different answers, so the plane values show which set each came from.
    g_module.answer[0] = Words(0, 40, 128, 200);
    g_module.answer[1] = Words(90, 0, 255, 7);
    RealizedBrush* record = Solid(0x123456);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(m_pdev->solidBrush, record);
    EXPECT_EQ(record->brush, nullptr);
    // The colour word, marker bit included, is kept unchanged in the record.
    EXPECT_EQ(record->colorWord, kBrushSolidColor | 0x123456u);

    // One call per set: RGB words of the colour, transform 1 (4 for the
    // alternate engine) with type 7, then 2 (5) with type 8.
    ASSERT_EQ(g_module.calls.size(), c.graphicsBlack ? 2u : 1u);
    for (std::size_t s = 0; s < g_module.calls.size(); ++s) {
      const TranslateCall& call = g_module.calls[s];
      EXPECT_EQ(call.handle, Handle((c.alternate ? 4 : 1) + static_cast<int>(s)));
      // Set s asks for output type `COLOR_WORDS_CMYK + s`, the second set one type above the
      // first.
      EXPECT_EQ(call.outType, COLOR_WORDS_CMYK + s);
      // Colours are 0x00BBGGRR, so 0x123456 has R 0x56, G 0x34 and B 0x12. R goes first, widened
      // by 257.
      EXPECT_EQ(call.in.value[0], 0x56 * 257);
      EXPECT_EQ(call.in.value[1], 0x34 * 257);
      EXPECT_EQ(call.in.value[2], 0x12 * 257);
    }
    const uint8_t set0[4] = {0, 40, 128, 200}, set1[4] = {90, 0, 255, 7};
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(record->planeValues[p], set0[p]);
      // With a single set, the second set's plane values stay zero.
      EXPECT_EQ(record->planeValues[4 + p], c.graphicsBlack ? set1[p] : 0);
    }
    // Set 0 has C 0, so it alone inks M, Y and K. With graphics black, set 1's C of 90 adds cyan.
    EXPECT_EQ(record->inkFlags, c.graphicsBlack ? kBrushInkC | kBrushInkM | kBrushInkY | kBrushInkK
                                                : kBrushInkM | kBrushInkY | kBrushInkK);
    ExpectTilesFromScreens(record);
    // With one set, the second set's four tiles point at the first set's tiles rather than at
    // copies of their own.
    if (!c.graphicsBlack) {
      for (int p = 0; p < 4; ++p) EXPECT_EQ(record->planeOffsets[4 + p], record->planeOffsets[p]);
    }
  }
}

// The module's default answer is all zero, so both sets have level 0 in every plane. Each of the
// eight tiles must be entirely zero bytes, and no ink flag is set.
TEST_F(BrushTest, WhiteHasNoInkAndEmptyTiles) {
  GraphicsBlackCmyk(true);
  RealizedBrush* record = Solid(0xFFFFFF);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->inkFlags, 0u);
  BrushTileLayout layout{};
  ASSERT_TRUE(GetBrushTileLayout(m_pdev.get(), &layout));
  for (int t = 0; t < 8; ++t) {
    const BYTE* tile = RealizedTile(record, t);
    EXPECT_EQ(std::count(tile, tile + layout.sizes[t % 4], 0), static_cast<long>(layout.sizes[t % 4]));
  }
}

// The driver's black-as-K brush: every tile full, K ink only, the marker bit
// cleared, no translation and no cache.
TEST_F(BrushTest, AllBlackWordFillsEveryTile) {
  // The all-black word is kept with bit 30 cleared (0xC0000000 becomes 0x80000000). Every plane
  // value of both sets is 0xFF, and the module and cache are never consulted: no calls and no
  // lookups.
  GraphicsBlackCmyk(true);
  RealizedBrush* record = RealizeBrushRecord(nullptr, &m_target, nullptr, nullptr, nullptr, 0xC0000000u);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->colorWord, 0x80000000u);
  EXPECT_EQ(record->inkFlags, kBrushInkK);
  EXPECT_TRUE(g_module.calls.empty());
  EXPECT_EQ(m_pdev->brushCache->lookups, 0);
  BrushTileLayout layout{};
  ASSERT_TRUE(GetBrushTileLayout(m_pdev.get(), &layout));
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(record->planeValues[t], 0xFF);
    const BYTE* tile = RealizedTile(record, t);
    EXPECT_EQ(std::count(tile, tile + layout.sizes[t % 4], 0xFF), static_cast<long>(layout.sizes[t % 4]));
  }
}

// Monochrome jobs (and colour drawn as monochrome): the K level from the
// luminance unless toner save, darkness or contrast ask the module.
TEST_F(BrushTest, MonochromeKTile) {
  // `colorFlag` 8 marks a monochrome job, and `altDraw` 2 draws a colour job as monochrome.
  // `asksModule` says whether toner save or a darkness other than the default 128 sends the grey
  // to the module.
  struct Case {
    const char* name;
    int16_t colorFlag, altDraw, tonerSave, darkness;
    uint16_t flags;
    bool asksModule;
  };
  const Case cases[] = {
      {"mono job", 8, 0, 0, 128, 0, false},
      {"colour job drawn as mono", 1, 2, 0, 128, 0, false},
      {"mono job, two bits", 8, 0, 0, 128, kResolutionTwoBit, false},
      {"toner save", 8, 0, 1, 128, 0, true},
      {"darkness", 8, 0, 0, 100, kResolutionTwoBit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screens(600, c.flags);
    m_pdev->devmode.Private.ColorFlag = c.colorFlag;
    m_pdev->altDrawMode = c.altDraw;
    m_pdev->devmode.Private.UDTonerSave = c.tonerSave;
    m_pdev->devmode.Private.UDDarkness = c.darkness;
    g_module.calls.clear();
    g_module.answer[0] = Words(0, 0, 0, 77);
    RealizedBrush* record = Solid(0x2080C0);  // R 0xC0, G 0x80, B 0x20
    ASSERT_NE(record, nullptr);
    // Luminance worked through: (77*0xC0 + 151*0x80 + 28*0x20)/256 = (14784 + 19328 + 896)/256 =
    // 35008/256 = 136. Without the module, K is 255 - 136 = 119.
    const uint32_t y = (77 * 0xC0 + 151 * 0x80 + 28 * 0x20) / 256;
    if (c.asksModule) {
      ASSERT_EQ(g_module.calls.size(), 1u);
      EXPECT_EQ(g_module.calls[0].handle, Handle(1));
      EXPECT_EQ(g_module.calls[0].outType, static_cast<DWORD>(COLOR_WORDS_CMYK));
      // The module receives the grey, not the colour: all three input channels are 136*257.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(g_module.calls[0].in.value[i], y * 257);
      EXPECT_EQ(record->planeValues[PLANE_INDEX_K], 77);
    } else {
      EXPECT_TRUE(g_module.calls.empty());
      EXPECT_EQ(record->planeValues[PLANE_INDEX_K], 255 - y);
    }
    EXPECT_EQ(record->inkFlags, kBrushInkK);
    // The monochrome path neither reads nor fills the brush cache.
    EXPECT_EQ(m_pdev->brushCache->lookups, 0);
    ExpectTilesFromScreens(record);
  }
}

// Through the real colour module: the tiles are its separation screened.
class BrushThroughModule : public rendertest::RenderTest {};

TEST_F(BrushThroughModule, SolidTilesFromTheColourModule) {
  // Loads the driver's colour module from the driver files and resolves its three exported entries
  // by name.
  HMODULE colour = LoadLibraryW(DriverFile(u"KTRVCMSU.DLL").c_str());
  ASSERT_NE(colour, nullptr);
  auto entry = [&](const char* name) { return reinterpret_cast<void (*)()>(GetProcAddress(colour, name)); };
  auto copy = reinterpret_cast<CopyColorTransformMToHFn>(entry("CopyColorTransformMToH"));
  auto release = reinterpret_cast<FreeColorTransformFn>(entry("FreeColorTransform"));
  auto translate = reinterpret_cast<TranslateColorsFn>(entry("TranslateColors"));
  ASSERT_TRUE(copy && release && translate);
  // A 64-byte zeroed block whose first four bytes hold its own size; `copy` turns it into a
  // transform handle.
  BYTE* block = static_cast<BYTE*>(GlobalAlloc(GPTR, 64));
  const uint32_t size = 64;
  std::memcpy(block, &size, sizeof size);
  ColorTransformHandle handle = copy(block);
  ASSERT_NE(handle, nullptr);

  // Runs once with one-bit and once with two-bit screens.
  for (uint16_t flags : {uint16_t{0}, kResolutionTwoBit}) {
    SCOPED_TRACE(flags);
    auto pdev = rendertest::SyntheticPdev();
    pdev->resolution = 600;
    pdev->resolutionFlags = flags;
    pdev->devmode.Private.ColorFlag = 1;
    pdev->devmode.Private.BlackFinishFlags = kBlackFinishBlackCmyk;
    pdev->colorModule.TranslateColors = translate;
    // Both set slots share the same handle, so both sets must come out with identical plane
    // values.
    pdev->colorModule.transforms[1] = pdev->colorModule.transforms[2] = handle;
    pdev->brushCache = CreateBrushCache();
    BuildJobScreens(pdev.get(), kNoToneCurves);
    SURFOBJ target{};
    target.iType = STYPE_BITMAP;
    target.dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
    // R 0x40, G 0x80, B 0xC0: max 0xC0, K 0x3F, C 0x80, M 0x40, Y 0.
    RealizedBrush* record = RealizeBrushRecord(nullptr, &target, nullptr, nullptr, nullptr, kBrushSolidColor | 0xC08040);
    ASSERT_NE(record, nullptr);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(record->planeValues[s * 4 + 0], 0x80);
      EXPECT_EQ(record->planeValues[s * 4 + 1], 0x40);
      EXPECT_EQ(record->planeValues[s * 4 + 2], 0x00);
      EXPECT_EQ(record->planeValues[s * 4 + 3], 0x3F);
    }
    // Y is 0 in both sets, so no Y ink flag is set.
    EXPECT_EQ(record->inkFlags, kBrushInkC | kBrushInkM | kBrushInkK);
    BrushTileLayout layout{};
    ASSERT_TRUE(GetBrushTileLayout(pdev.get(), &layout));
    // Every pixel across the full tile width the layout gives, `rowBytes*8/bitsPerPixel`, is
    // compared for all eight tiles.
    for (int t = 0; t < 8; ++t) {
      const HalftoneScreen& screen = pdev->screensColor.planes[t % 4];
      const BYTE* tile = RealizedTile(record, t);
      int wrong = 0;
      for (uint32_t y = 0; y < layout.rows[t % 4]; ++y)
        for (uint32_t x = 0; x < layout.rowBytes[t % 4] * 8 / layout.bitsPerPixel; ++x)
          wrong += TilePixel(tile, layout.rowBytes[t % 4], layout.bitsPerPixel, static_cast<int>(x),
                             static_cast<int>(y)) != ScreenLevel(screen, pdev->screensColor.mode, layout.bitsPerPixel,
                                                                 record->planeValues[t], static_cast<int>(x),
                                                                 static_cast<int>(y));
      EXPECT_EQ(wrong, 0) << "tile " << t;
    }
    // This loop builds its own PDEV, not the fixture's, so its record, cache and screens are freed
    // here on each pass. The shared handle is released only after both passes.
    GlobalFree(pdev->solidBrush);
    FreeBrushCache(pdev->brushCache);
    for (HalftoneScreenSet* set :
         {&pdev->screensColor, &pdev->screensColorTurned, &pdev->screensMono, &pdev->screensMonoTurned})
      FreeHalftoneScreenSet(set);
  }
  release(handle);
  GlobalFree(block);
  FreeLibrary(colour);
}

// ---- Failures -------------------------------------------------------------------------------

TEST_F(BrushTest, RefusalsMakeNoRecord) {
  // No PDEV behind the target.
  SURFOBJ stranger{};
  stranger.iType = STYPE_BITMAP;
  // A target with no `dhpdev` gives no PDEV to realise against.
  EXPECT_EQ(RealizeBrushRecord(nullptr, &stranger, nullptr, nullptr, nullptr, kBrushSolidColor), nullptr);
  // The module cannot translate: nothing kept, nothing cached.
  g_module.result = FALSE;
  EXPECT_EQ(Solid(0x010203), nullptr);
  EXPECT_EQ(m_pdev->solidBrush, nullptr);
  EXPECT_EQ(m_pdev->brushCache->count, 0);
  g_module.result = TRUE;
  // Without a module.
  m_pdev->colorModule.TranslateColors = nullptr;
  EXPECT_EQ(Solid(0x010203), nullptr);
  m_pdev->colorModule.TranslateColors = FakeTranslateColors;
  // Without screens.
  const ScreenRepeatTable* repeats = m_pdev->colorScreenSet;
  m_pdev->colorScreenSet = nullptr;
  EXPECT_EQ(Solid(0x010203), nullptr);
  m_pdev->colorScreenSet = repeats;
  // Without memory: the first allocation is the record.
  platform::HeapFailNthAllocation(1);
  EXPECT_EQ(Solid(0x010203), nullptr);
  platform::HeapFailNthAllocation(0);
  // A pattern of a format the record cannot keep.
  std::vector<BYTE> bits(64);
  SURFOBJ rle{};
  rle.sizlBitmap = {8, 8};
  rle.pvScan0 = rle.pvBits = bits.data();
  rle.lDelta = 8;
  rle.iBitmapFormat = BMF_8RLE;
  // A run-length encoded format is refused.
  EXPECT_EQ(RealizeBrushRecord(nullptr, &m_target, &rle, nullptr, nullptr, HS_DDI_MAX), nullptr);
  // A pattern whose stride cannot hold its width.
  rle.iBitmapFormat = BMF_24BPP;
  EXPECT_EQ(RealizeBrushRecord(nullptr, &m_target, &rle, nullptr, nullptr, HS_DDI_MAX), nullptr);
  // A new record replaces the previous solid brush.
  RealizedBrush* first = Solid(0x111111);
  ASSERT_NE(first, nullptr);
  // Only the second record is kept. `TearDown` frees just `solidBrush`, so its leak check also
  // requires the first record to be gone.
  RealizedBrush* second = Solid(0x222222);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(m_pdev->solidBrush, second);
}

// ---- The cache -------------------------------------------------------------------------------

TEST_F(BrushTest, CacheTranslatesEachColourOnce) {
  GraphicsBlackCmyk(true);
  // Distinct colours get distinct answers, so cached bytes can be compared with fresh ones.
  g_module.separate = true;
  ASSERT_NE(Solid(0x445566), nullptr);
  // Two calls, one per set, because graphics black is on.
  EXPECT_EQ(g_module.calls.size(), 2u);
  const std::vector<BYTE> before(reinterpret_cast<BYTE*>(m_pdev->solidBrush),
                                 reinterpret_cast<BYTE*>(m_pdev->solidBrush) + GlobalSize(m_pdev->solidBrush));
  RealizedBrush* again = Solid(0x445566);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(g_module.calls.size(), 2u);  // a hit: no translation
  const std::vector<BYTE> after(reinterpret_cast<BYTE*>(again), reinterpret_cast<BYTE*>(again) + GlobalSize(again));
  // The record built from the cache hit is byte for byte the one built by translation.
  EXPECT_EQ(before, after);
  EXPECT_EQ(m_pdev->brushCache->lookups, 2);
  EXPECT_EQ(m_pdev->brushCache->hits, 1);
  EXPECT_EQ(m_pdev->brushCache->misses, 1);
}

TEST_F(BrushTest, CacheEvictsTheLeastRecentlyUsedAt128) {
  // Each call to `Solid(i)` for i from 0 to 127 is a miss and one translation. After that the
  // cache is full at 128 entries.
  g_module.separate = true;
  auto translations = [] { return g_module.calls.size(); };
  for (uint32_t i = 0; i < kBrushCacheEntries; ++i) ASSERT_NE(Solid(i), nullptr);
  EXPECT_EQ(m_pdev->brushCache->count, kBrushCacheEntries);
  EXPECT_EQ(translations(), 128u);
  // A hit moves colour 0 to the front; colour 1 is now the oldest.
  ASSERT_NE(Solid(0), nullptr);
  EXPECT_EQ(translations(), 128u);
  EXPECT_EQ(m_pdev->brushCache->order[0]->colorKey, 0u);
  // The 129th colour reuses colour 1's entry.
  const std::size_t live = platform::HeapLiveBlocks();
  ASSERT_NE(Solid(0x800000), nullptr);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);  // tiles reused, one record replaced by another
  EXPECT_EQ(m_pdev->brushCache->count, kBrushCacheEntries);
  EXPECT_EQ(m_pdev->brushCache->order[0]->colorKey, 0x800000u);
  ASSERT_NE(Solid(0), nullptr);
  // Colours 0 and 2 are still found without translation; only colour 1, the oldest, was dropped.
  EXPECT_EQ(translations(), 129u);  // still cached
  ASSERT_NE(Solid(2), nullptr);
  EXPECT_EQ(translations(), 129u);
  ASSERT_NE(Solid(1), nullptr);
  EXPECT_EQ(translations(), 130u);  // evicted
}

TEST_F(BrushTest, InsertReportsReuseAndClearEmpties) {
  g_module.separate = true;
  // The first realisation fills one entry with four tiles.
  RealizedBrush* record = Solid(0x10);
  ASSERT_NE(record, nullptr);
  BrushTileLayout layout{};
  ASSERT_TRUE(GetBrushTileLayout(m_pdev.get(), &layout));
  // Only the four plane sizes are filled; the remaining slots stay zero in both arrays.
  uint32_t sizes[kBrushTilesPerEntry] = {};
  for (int p = 0; p < 4; ++p) sizes[p] = layout.sizes[p];
  BrushCache* cache = m_pdev->brushCache;
  const std::size_t withOne = platform::HeapLiveBlocks();
  // With one entry already in use, keys 1 to 127 fill the rest without reuse (return 0). Key 0x999
  // then has to take over an existing entry (return 1).
  for (uint32_t key = 1; key < kBrushCacheEntries; ++key)
    EXPECT_EQ(InsertBrushCacheEntry(key, cache, record, sizes), 0);
  EXPECT_EQ(InsertBrushCacheEntry(0x999, cache, record, sizes), 1);
  EXPECT_EQ(cache->count, kBrushCacheEntries);
  // Entries whose sizes are not the record's are never copied from.
  uint32_t other[kBrushTilesPerEntry] = {};
  std::memcpy(other, sizes, sizeof other);
  other[0] += 8;
  // A lookup matches only when the key and every tile size agree; 8 extra bytes in plane 0 make it
  // miss.
  EXPECT_EQ(FindBrushCacheEntry(0x999, cache, record, other), 0);
  EXPECT_EQ(FindBrushCacheEntry(0x999, cache, record, sizes), 1);
  // Reusing with other sizes makes the blocks anew.
  EXPECT_EQ(InsertBrushCacheEntry(0x777, cache, record, other), 1);
  EXPECT_EQ(cache->order[0]->tileSizes[0], other[0]);
  EXPECT_EQ(GlobalSize(cache->order[0]->tiles[0]), other[0]);

  // Clearing empties the entries but keeps the lookup statistics.
  const int lookups = cache->lookups;
  EXPECT_EQ(ClearBrushCache(cache), cache);
  EXPECT_EQ(cache->count, 0);
  EXPECT_EQ(cache->lookups, lookups);
  EXPECT_EQ(platform::HeapLiveBlocks(), withOne - 4);  // the first entry's four tiles went too
  EXPECT_EQ(FindBrushCacheEntry(0x999, cache, record, sizes), 0);
  const std::size_t calls = g_module.calls.size();
  ASSERT_NE(Solid(0x10), nullptr);
  // After clearing, the same colour has to be translated again.
  EXPECT_EQ(g_module.calls.size(), calls + 1);
  // A null cache is passed straight back.
  EXPECT_EQ(ClearBrushCache(nullptr), nullptr);
}

// ---- Patterns and masks ------------------------------------------------------------------------

// A top-down bitmap in test memory.
struct Bits {
  // Without a stride, rows are padded to 32 bits: 5 pixels at 24 bits is 120 bits, (120+31)/32*4 =
  // 16 bytes. Bytes come from a seeded generator, so each case is the same on every run.
  Bits(ULONG format, int bits, LONG cx, LONG cy, uint32_t seed, LONG stride = 0) {
    const LONG row = stride ? stride : static_cast<LONG>((static_cast<int64_t>(cx) * bits + 31) / 32 * 4);
    data.assign(static_cast<std::size_t>(row) * cy, 0);
    std::mt19937 rng(seed);
    for (BYTE& b : data) b = static_cast<BYTE>(rng());
    so.sizlBitmap = {cx, cy};
    so.cjBits = static_cast<ULONG>(data.size());
    so.pvBits = so.pvScan0 = data.data();
    so.lDelta = row;
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    so.fjBitmap = BMF_TOPDOWN;
  }
  std::vector<BYTE> data;
  SURFOBJ so{};
};

TEST_F(BrushTest, TwoColourPatternKeyNeverMeetsASolidColour) {
  g_module.separate = true;
  // An 8 x 8 one-bit pattern whose translation table gives the two colours 0x112233 and 0xFFFFFF.
  Bits pattern(BMF_1BPP, 1, 8, 8, 1);
  platform::engine::XlateObject table = platform::engine::XlateObject::Table(std::vector<ULONG>{0x112233, 0xFFFFFF});
  RealizedBrush* record = RealizeBrushRecord(nullptr, &m_target, &pattern.so, nullptr, table.Get(), 3);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->paletteCount, 2u);
  const auto* palette = reinterpret_cast<const ULONG*>(reinterpret_cast<BYTE*>(record) + record->paletteOffset);
  EXPECT_EQ(palette[0], 0x112233u);
  EXPECT_EQ(palette[1], 0xFFFFFFu);
  // The pattern's cache key is its first colour with bit 31 set, so it cannot equal the key of the
  // solid colour 0x112233.
  EXPECT_EQ(m_pdev->brushCache->order[0]->colorKey, 0x80112233u);
  ASSERT_NE(Solid(0x112233), nullptr);
  // The count of two shows that the solid colour was translated rather than taken from the
  // pattern's entry.
  EXPECT_EQ(g_module.calls.size(), 2u);  // a miss
}

// Rows kept, 32-bit aligned, top-down; 16- and 32-bit patterns translated
// and kept as 24-bit rows (blue first) under the 24-bit format.
TEST_F(BrushTest, PatternCopies) {
  struct Case {
    ULONG format;
    int bits;
    ULONG kept;
  };
  // Widths 1, 5, 7 and 9 cover rows ending inside a byte and rows needing padding.
  const Case cases[] = {{BMF_1BPP, 1, BMF_1BPP},   {BMF_4BPP, 4, BMF_4BPP},   {BMF_8BPP, 8, BMF_8BPP},
                        {BMF_16BPP, 16, BMF_24BPP}, {BMF_24BPP, 24, BMF_24BPP}, {BMF_32BPP, 32, BMF_32BPP}};
  for (const Case& c : cases) {
    for (LONG width : {1, 5, 7, 9}) {
      SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << width);
      Bits pattern(c.format, c.bits, width, 3, static_cast<uint32_t>(width * 100 + c.bits));
      RealizedBrush* record = RealizeBrushRecord(nullptr, &m_target, &pattern.so, nullptr, nullptr, HS_DDI_MAX);
      ASSERT_NE(record, nullptr);
      // 16- and 32-bit sources are expected under the 24-bit format whatever the table's third
      // column says. Every other format keeps its own.
      const ULONG expectFormat = (c.format == BMF_32BPP || c.format == BMF_16BPP) ? BMF_24BPP : c.kept;
      EXPECT_EQ(record->patternFormat, expectFormat);
      const int keptBits = expectFormat == BMF_24BPP ? 24 : c.bits;
      // Kept rows are padded to 32 bits: width 5 at 4 bits is 20 bits, 4 bytes; width 9 kept at 24
      // bits is 216 bits, 28 bytes.
      EXPECT_EQ(record->patternRowBytes, static_cast<uint32_t>((width * keptBits + 31) / 32 * 4));
      EXPECT_EQ(record->patternWidth, width);
      EXPECT_EQ(record->patternHeight, 3);
      EXPECT_EQ(record->patternFlags, static_cast<uint32_t>(BMF_TOPDOWN));
      EXPECT_EQ(record->pattern, &pattern.so);
      EXPECT_EQ(record->maskCopy, nullptr);
      // The kept rows sit between the record header and the palette.
      EXPECT_LE(sizeof(RealizedBrush) + record->patternRowBytes * 3u, record->paletteOffset);
      const BYTE* kept = RealizedPatternBits(record);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width; ++x) {
          const BYTE* in = pattern.data.data() + y * pattern.so.lDelta;
          const BYTE* out = kept + y * record->patternRowBytes;
          // Sub-byte pixels are compared by their bits. At 4 bits, x = 3 is bit 12: byte 1, shift
          // 8 - 4 - 4 = 0.
          if (c.bits < 24 && c.format != BMF_16BPP) {
            const int bit = x * c.bits;
            const int mask = (1 << c.bits) - 1;
            EXPECT_EQ((out[bit / 8] >> (8 - c.bits - bit % 8)) & mask, (in[bit / 8] >> (8 - c.bits - bit % 8)) & mask);
          } else if (c.format == BMF_24BPP) {
            EXPECT_EQ(0, std::memcmp(out + 3 * x, in + 3 * x, 3));
          } else {
            // Without a translation the value is the colour: 0x00BBGGRR kept
            // as B, G, R.
            uint32_t v = c.bits == 16 ? in[2 * x] | in[2 * x + 1] << 8
                                      : in[4 * x] | in[4 * x + 1] << 8 | in[4 * x + 2] << 16 |
                                            static_cast<uint32_t>(in[4 * x + 3]) << 24;
            // Read little-endian, the 0x00BBGGRR value puts B at bits 16 to 23, so the kept pixel
            // starts with B and ends with R.
            EXPECT_EQ(out[3 * x], static_cast<BYTE>(v >> 16));
            EXPECT_EQ(out[3 * x + 1], static_cast<BYTE>(v >> 8));
            EXPECT_EQ(out[3 * x + 2], static_cast<BYTE>(v));
          }
        }
    }
  }
}

// A device-format pattern of 32 bits reads exactly as the same pattern of
// 24 bits: the 24-bit rows of both records are the same bytes, and the
// scaled surfaces made from them too.
TEST_F(BrushTest, ThirtyTwoBitPatternKeptAsTheSameRowsAsTwentyFourBit) {
  // A trivial translation, so the 32-bit pixels pass through unchanged.
  platform::engine::XlateObject trivial = platform::engine::XlateObject::Trivial();
  Bits wide(BMF_32BPP, 32, 5, 4, 7);
  Bits packed(BMF_24BPP, 24, 5, 4, 0);
  // Each 24-bit pixel is the first three bytes of the matching 32-bit pixel; the fourth byte,
  // random, must be ignored.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      std::memcpy(packed.data.data() + y * packed.so.lDelta + 3 * x, wide.data.data() + y * wide.so.lDelta + 4 * x, 3);
  std::vector<BYTE> rows[2];
  std::vector<BYTE> scaled[2];
  SURFOBJ* sources[2] = {&wide.so, &packed.so};
  for (int i = 0; i < 2; ++i) {
    RealizedBrush* record = RealizeBrushRecord(nullptr, &m_target, sources[i], nullptr, trivial.Get(), HS_DDI_MAX);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->patternFormat, static_cast<uint32_t>(BMF_24BPP));
    rows[i].assign(RealizedPatternBits(record), RealizedPatternBits(record) + record->patternRowBytes * 4);
    SURFOBJ* surface = ScalePatternBrush(m_pdev.get(), record, nullptr);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->iBitmapFormat, static_cast<ULONG>(BMF_24BPP));
    const BYTE* data = static_cast<const BYTE*>(surface->pvScan0);
    scaled[i].assign(data, data + surface->cjBits);
    FreeBrushSurface(surface);
  }
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(scaled[0], scaled[1]);
  // Blue first: the device pixel R, G, B turned round.
  EXPECT_EQ(rows[1][0], packed.data[2]);
  EXPECT_EQ(rows[1][2], packed.data[0]);
}

TEST_F(BrushTest, MaskCopyInsideTheRecord) {
  Bits pattern(BMF_8BPP, 8, 9, 5, 3);
  // Nine one-bit pixels need 2 bytes, rounded to 4 in the record, while the source rows are 12
  // bytes apart.
  Bits mask(BMF_1BPP, 1, 9, 5, 4, 12);  // a stride wider than the record's rows
  RealizedBrush* record = RealizeBrushRecord(nullptr, &m_target, &pattern.so, &mask.so, nullptr, HS_DDI_MAX);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->maskCopy, nullptr);
  const auto* base = reinterpret_cast<const BYTE*>(record);
  const SURFOBJ& copy = *record->maskCopy;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(record->maskCopy) % alignof(SURFOBJ), 0u);
  EXPECT_EQ(record->maskRowBytes, 4u);
  EXPECT_EQ(copy.lDelta, 4);
  // 5 rows of 4 bytes.
  EXPECT_EQ(copy.cjBits, 20u);
  EXPECT_EQ(copy.pvScan0, base + record->maskBitsOffset);
  EXPECT_EQ(copy.pvBits, copy.pvScan0);
  EXPECT_TRUE(copy.fjBitmap & BMF_TOPDOWN);
  EXPECT_EQ(copy.sizlBitmap.cx, 9);
  EXPECT_LE(record->maskBitsOffset + 20u, GlobalSize(record));
  // The mask copy lies past the start of plane 3's tile.
  EXPECT_GE(reinterpret_cast<const BYTE*>(record->maskCopy), base + record->planeOffsets[3] + 4);
  for (int y = 0; y < 5; ++y)
    EXPECT_EQ(0, std::memcmp(static_cast<const BYTE*>(copy.pvScan0) + 4 * y, mask.data.data() + 12 * y, 4));
}

// ---- Scaled, turned, tiled -----------------------------------------------------------------

uint32_t PixelAt(const SURFOBJ& s, int bits, int64_t x, int64_t y) {
  // Sub-byte pixels are read most significant bit first. Whole-byte pixels are assembled
  // little-endian, so a 24-bit pixel is byte 0 | byte 1 << 8 | byte 2 << 16.
  const BYTE* row = static_cast<const BYTE*>(s.pvScan0) + y * s.lDelta;
  if (bits < 8) return (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
  uint32_t v = 0;
  for (int i = 0; i < bits / 8; ++i) v |= static_cast<uint32_t>(row[x * (bits / 8) + i]) << (8 * i);
  return v;
}

// A modulo that never goes negative: Wrap(-7, 5) = ((-7 % 5) + 5) % 5 = 3.
int64_t Wrap(int64_t a, int64_t m) { return ((a % m) + m) % m; }

// `hbr` is the brush scaling mode, `swap` the landscape swap, `half` the half page turn, and
// `colorWord` either a hatch index (2) or `HS_DDI_MAX`.
struct ScaleCase {
  const char* name;
  int resolution;
  uint16_t flags;
  int16_t hbr;
  uint16_t devicePatterns;
  bool swap;
  bool half;
  uint32_t colorWord;
};
const ScaleCase kScaleCases[] = {
    {"600 dpi, no turn", 600, 0, 1, 0, false, false, HS_DDI_MAX},
    {"600 dpi, device patterns", 600, 0, 2, kDevicePatternsSet, false, false, HS_DDI_MAX},
    {"600 x 1200", 600, kResolution600x1200, 1, 0, false, false, HS_DDI_MAX},
    {"300 doubled", 300, kResolutionDoubled300, 0, 0, false, false, HS_DDI_MAX},
    {"hatch at 600", 600, 0, 3, 0, false, false, 2},
    {"hatch at 600 x 1200", 600, kResolution600x1200, 3, 0, false, false, 2},
    {"quarter turn", 600, 0, 1, 0, true, false, HS_DDI_MAX},
    {"half turn", 600, 0, 1, 0, false, true, HS_DDI_MAX},
    {"half and quarter turn", 600, kResolution600x1200, 1, 0, true, true, HS_DDI_MAX},
};

// Each scaled surface against the definition: the pattern turned (the
// turn types of the source family), each pixel repeated sx x sy times, the
// start moved by the origin's phase and the cell size.
TEST_F(BrushTest, ScaledPatternsAndMasksMatchTheDefinition) {
  for (const ScaleCase& c : kScaleCases) {
    for (ULONG format : {ULONG{BMF_1BPP}, ULONG{BMF_4BPP}, ULONG{BMF_8BPP}, ULONG{BMF_24BPP}}) {
      const int bits = format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : format == BMF_8BPP ? 8 : 24;
      for (POINTL origin : {POINTL{0, 0}, POINTL{3, 5}, POINTL{-7, 2}}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << bits << " bits, origin " << origin.x << "," << origin.y);
        m_pdev->resolution = static_cast<int16_t>(c.resolution);
        m_pdev->resolutionFlags = c.flags;
        m_pdev->devmode.Private.HbrMode = c.hbr;
        m_pdev->devmode.Private.DevicePatternFlags = c.devicePatterns;
        m_pdev->devmode.Private.PageTurnFlags = c.half ? kPageTurn180 : 0;
        m_pdev->landscapeSwap = c.swap;
        // The two cell sizes differ, so a turned case that shifts by the wrong one gives a wrong
        // offset.
        m_pdev->cellWidth = 1001;
        m_pdev->cellHeight = 777;
        const LONG w0 = 5, h0 = 3;
        Bits pattern(format, bits, w0, h0, static_cast<uint32_t>(bits + origin.x));
        Bits mask(BMF_1BPP, 1, w0, h0, 99);
        RealizedBrush* record =
            RealizeBrushRecord(nullptr, &m_target, &pattern.so, &mask.so, nullptr, c.colorWord);
        ASSERT_NE(record, nullptr);
        for (bool isMask : {false, true}) {
          SURFOBJ* out = isMask ? ScaleBrushMask(m_pdev.get(), record, &origin)
                                : ScalePatternBrush(m_pdev.get(), record, &origin);
          ASSERT_NE(out, nullptr);
          const SURFOBJ& src = isMask ? mask.so : pattern.so;
          const int b = isMask ? 1 : bits;
          // Turned source T (w x h) from the logical pattern P.
          const int type = c.half ? (c.swap ? 1 : 2) : (c.swap ? 3 : 0);
          const bool swapped = type == 1 || type == 3;
          const int64_t w = swapped ? h0 : w0, h = swapped ? w0 : h0;
          auto turned = [&](int64_t i, int64_t j) -> uint32_t {  // row i, column j
            switch (type) {
              case 1:
                return PixelAt(src, b, i, h0 - 1 - j);
              case 2:
                return PixelAt(src, b, w0 - 1 - j, h0 - 1 - i);
              case 3:
                return PixelAt(src, b, w0 - 1 - i, j);
              default:
                return PixelAt(src, b, j, i);
            }
          };
          // Hatch words below 6 are never scaled. Other brushes scale by `HbrMode` (1 if not
          // positive) and, unless device patterns are set, by resolution/300. So 600 dpi with mode
          // 1 gives 2; 600 x 1200 then doubles rows, sx 2 and sy 4; 300 doubled gives sx = sy = 2.
          int64_t d = c.colorWord < 6 ? 1 : (c.hbr > 0 ? c.hbr : 1);
          if (c.colorWord >= 6 && !c.devicePatterns) d *= c.resolution / 300;
          int64_t sx = d, sy = d;
          if (c.flags & kResolution600x1200) sy = 2 * d;
          if (c.flags & kResolutionDoubled300) sx = sy = 2 * d;
          int64_t x = origin.x, y = origin.y;
          if (swapped) std::swap(x, y);
          const int64_t W = w * sx, H = h * sy;
          // The start row and column undo the origin's phase. With origin (3, 5), w 5, h 3 and
          // scale 2: 5 mod 3 = 2, so t = 2*(3-2) = 2; 3 mod 5 = 3, so u = 2*(5-3) = 4.
          int64_t t = sy * Wrap(h - Wrap(y, h), h), u = sx * Wrap(w - Wrap(x, w), w);
          // Turned types also shift by a cell size: type 1 moves the column by 777; types 2 and 3
          // mirror the start within the surface after adding the cell size.
          switch (type) {
            case 1:
              u = Wrap(u + 777, W);
              break;
            case 2:
              u = Wrap(W - Wrap(u + 1001, W), W);
              t = Wrap(H - Wrap(t + 777, H), H);
              break;
            case 3:
              t = Wrap(H - Wrap(t + 1001, H), H);
              break;
          }
          ASSERT_EQ(out->sizlBitmap.cx, W);
          ASSERT_EQ(out->sizlBitmap.cy, H);
          // Output rows are padded to 32 bits.
          EXPECT_EQ(out->lDelta, (W * b + 31) / 32 * 4);
          int wrong = 0;
          for (int64_t r = 0; r < H; ++r)
            for (int64_t X = 0; X < W; ++X)
              wrong += PixelAt(*out, b, X, r) != turned(((t + r) % H) / sy, ((u + X) % W) / sx);
          EXPECT_EQ(wrong, 0) << (isMask ? "mask" : "pattern");
          FreeBrushSurface(out);
        }
      }
    }
  }
  // The turn settings go back to none once all cases are done.
  m_pdev->landscapeSwap = 0;
  m_pdev->devmode.Private.PageTurnFlags = 0;
}

TEST_F(BrushTest, ScaledSurfacesOfARecordWithoutPatternOrMask) {
  RealizedBrush* record = Solid(0x123456);
  ASSERT_NE(record, nullptr);
  // A solid record has neither pattern nor mask, so neither scaled surface can be made.
  EXPECT_EQ(ScalePatternBrush(m_pdev.get(), record, nullptr), nullptr);
  EXPECT_EQ(ScaleBrushMask(m_pdev.get(), record, nullptr), nullptr);
}

// Tiles are bit-exact for 1-bit widths off the byte and odd 4-bit widths;
// the pad bits of every row stay zero.
TEST_F(BrushTest, TiledSurfacesRepeatExactly) {
  struct Case {
    ULONG format;
    int bits;
    LONG width;
  };
  const Case cases[] = {{BMF_1BPP, 1, 5}, {BMF_1BPP, 1, 13}, {BMF_4BPP, 4, 3}, {BMF_8BPP, 8, 7},
                        {BMF_16BPP, 16, 3}, {BMF_24BPP, 24, 5}, {BMF_32BPP, 32, 2}};
  for (const Case& c : cases) {
    // Counts of 1 x 1, 3 x 2 and 4 x 1 repeat the surface across and down.
    for (SIZEL count : {SIZEL{1, 1}, SIZEL{3, 2}, SIZEL{4, 1}}) {
      SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width << ", " << count.cx << "x" << count.cy);
      Bits surface(c.format, c.bits, c.width, 3, 5);
      SURFOBJ* out = TilePatternSurface(&surface.so, &count);
      ASSERT_NE(out, nullptr);
      const LONG W = c.width * count.cx, H = 3 * count.cy;
      ASSERT_EQ(out->sizlBitmap.cx, W);
      ASSERT_EQ(out->sizlBitmap.cy, H);
      ASSERT_EQ(out->lDelta, (W * c.bits + 31) / 32 * 4);
      int wrong = 0;
      for (LONG y = 0; y < H; ++y) {
        for (LONG x = 0; x < W; ++x) wrong += PixelAt(*out, c.bits, x, y) != PixelAt(surface.so, c.bits, x % c.width, y % 3);
        const BYTE* row = static_cast<const BYTE*>(out->pvScan0) + y * out->lDelta;
        const LONG usedBits = W * c.bits;
        // The padding bits after the last pixel must be zero. For width 5 at 1 bit with count 3, W
        // is 15 and bits 15 to 31 of each 4-byte row are checked.
        for (LONG bit = usedBits; bit < out->lDelta * 8; ++bit) wrong += (row[bit / 8] >> (7 - bit % 8)) & 1;
      }
      EXPECT_EQ(wrong, 0);
      FreeBrushSurface(out);
    }
  }
  Bits one(BMF_8BPP, 8, 4, 4, 1);
  // Without a count, the surface is copied at its own size.
  SURFOBJ* same = TilePatternSurface(&one.so, nullptr);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->sizlBitmap.cx, 4);
  FreeBrushSurface(same);
  const SIZEL none{0, 1};
  // A zero count across gives no surface.
  EXPECT_EQ(TilePatternSurface(&one.so, &none), nullptr);
}

// ---- Through the engine's brush object --------------------------------------------------------

TEST_F(BrushTest, DrvRealizeBrushThroughTheEngine) {
  // Builds an engine device on the driver's hook table, so realisation goes through the engine's
  // brush object.
  DRVENABLEDATA table{DDI_DRIVER_VERSION_NT5_01, kHookCount, const_cast<DRVFN*>(HookTable())};
  platform::engine::Device device(table);
  device.SetPdev(reinterpret_cast<DHPDEV>(m_pdev.get()));
  // A 16 x 16 24-bit bitmap associated with the device serves as the target.
  HSURF bitmap = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{16, 16}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(EngAssociateSurface(bitmap, device.Handle(), HOOK_BITBLT));
  SURFOBJ* target = EngLockSurface(bitmap);
  ASSERT_NE(target, nullptr);
  g_module.separate = true;
  {
    platform::engine::BrushObject brush = platform::engine::BrushObject::Solid(0x0000FF);
    brush.SetTarget(target);
    // Asking the engine for the realised brush calls the driver's realisation exactly once, and
    // the record remembers the brush object and the target.
    auto* record = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush.Get()));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(brush.RealizeCalls(), 1);
    EXPECT_EQ(record->brush, brush.Get());
    EXPECT_EQ(record->target, target);
    EXPECT_EQ(record->colorWord, static_cast<uint32_t>(RB_DITHERCOLOR | 0xFF));
    EXPECT_EQ(record->planeValues[0], 0);  // red: no cyan
    EXPECT_EQ(record->planeValues[1], 255);
    // The record belongs to the brush object, so the PDEV's solid brush slot stays empty.
    EXPECT_EQ(m_pdev->solidBrush, nullptr);  // the brush's own record
    // A failing module refuses the realisation.
    g_module.result = FALSE;
    platform::engine::BrushObject green = platform::engine::BrushObject::Solid(0x00FF00);
    green.SetTarget(target);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(green.Get()), nullptr);
    // With the module failing, both the engine request and a direct call refuse.
    EXPECT_FALSE(DrvRealizeBrush(nullptr, target, nullptr, nullptr, nullptr, 0));
  }
  // The brush objects have gone out of scope before the surface is unlocked and deleted.
  EngUnlockSurface(target);
  EngDeleteSurface(bitmap);
}

}  // namespace
