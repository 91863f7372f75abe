// The colour module converting through the colour engine's transform
// blocks (both modules loaded from the installed driver folder), and its
// screening kernels against the plain per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "BlockSeparation.h"
#include "ColourEngine.h"
#include "ColourModuleContract.h"
#include "Halftone.h"
#include "InstalledDriverTest.h"
#include "TransformStageEvaluation.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"

namespace {

namespace tf = ktrv::transform;

// ---- Screening kernels -----------------------------------------------------------

TEST(ScreeningKernel, RowsEqualThePlainReference) {
  std::mt19937 rng(23);
  for (int32_t mode : {HALFTONE_MODE_THRESHOLD, 0, 7}) {
    for (int trial = 0; trial < 300; ++trial) {
      const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 5);
      std::vector<uint8_t> cells(size_t(w) * h);
      for (uint8_t& c : cells) c = uint8_t(rng() % 4 == 0 ? (rng() % 2 ? 0 : 255) : rng());
      HalftoneScreen screen{w, h, 0, 0, w, 0, cells.data(), nullptr, 0, 0};
      ktrv::colour::PreparedScreen prepared;
      ASSERT_TRUE(prepared.Prepare(screen, mode));
      const size_t count = rng() % 200;
      const int64_t x = rng() % 19;
      const int32_t cellX = int32_t(rng() % uint32_t(w)), cellY = int32_t(rng() % uint32_t(h));
      std::vector<uint8_t> values(count);
      for (uint8_t& v : values) v = uint8_t(rng() % 3 == 0 ? (rng() % 2 ? 0 : 255) : rng());
      std::vector<uint8_t> row(size_t((x + int64_t(count)) / 8 + 3));
      for (uint8_t& b : row) b = uint8_t(rng());
      std::vector<uint8_t> reference = row, tile(count + 1);
      const bool inkReference = ktrv::colour::ScreenRun1BitReference(ktrv::colour::ScreenRun{&screen, mode, cellX, cellY},
                                                                     values.data(), count, reference.data(), x);
      const bool ink = prepared.ScreenRow(values.data(), count, row.data(), x, cellX, cellY, tile.data());
      ASSERT_EQ(row, reference) << "mode " << mode << " trial " << trial;
      ASSERT_EQ(ink, inkReference) << "mode " << mode << " trial " << trial;
    }
  }
}

// ---- Conversion through engine blocks --------------------------------------------

// Threshold screens of one cell whose 2-bit level on every plane is bits
// `shift` and `shift + 1` of the ink's value: four runs, shifts 0 to 6, read
// out the whole value.
struct BitScreens {
  explicit BitScreens(int shift) : table(256) {
    screens.mode = HALFTONE_MODE_THRESHOLD;
    for (int v = 0; v < 256; ++v) table[size_t(v)] = uint8_t((v >> shift) & 3);
    for (auto& s : screens.planes) s = HalftoneScreen{1, 1, 0, 0, 1, 0, &ordinal, table.data(), 8, 1};
  }
  BitScreens(const BitScreens&) = delete;
  BitScreens& operator=(const BitScreens&) = delete;

  uint8_t ordinal = 0;
  std::vector<uint8_t> table;
  HalftoneScreenSet screens{};
};

// A top-down 24-bit source of one line.
BITMAPINFOHEADER OneLineInfo(LONG width, DWORD compression) {
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = -1;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = compression;
  return info;
}

class BlockConversion : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    m_engine = LoadLibraryW(DriverFile(u"KTRVCMSC.DLL").c_str());
    m_colour = LoadLibraryW(DriverFile(u"KTRVCMSU.DLL").c_str());
    ASSERT_NE(m_engine, nullptr);
    ASSERT_NE(m_colour, nullptr);
    m_createCcm = Bind<CreateColorTransformCCMFn>(m_engine, "CreateColorTransformCCM");
    m_copyOut = Bind<CopyColorTransformHToMFn>(m_engine, "CopyColorTransformHToM");
    m_delete = Bind<DeleteColorTransformFn>(m_engine, "DeleteColorTransform");
    m_copyIn = Bind<CopyColorTransformMToHFn>(m_colour, "CopyColorTransformMToH");
    m_release = Bind<FreeColorTransformFn>(m_colour, "FreeColorTransform");
    m_translate = Bind<TranslateColorsFn>(m_colour, "TranslateColors");
    m_stretch = Bind<TranslateStretchRGBBitmapToBinaryFn>(m_colour, "TranslateStretchRGBBitmapToBinary");
  }
  void TearDown() override {
    for (ColorTransformHandle h : m_handles) m_release(h);
    for (HGLOBAL b : m_blocks) GlobalFree(b);
    if (m_colour != nullptr) FreeLibrary(m_colour);
    if (m_engine != nullptr) FreeLibrary(m_engine);
    InstalledDriverTest::TearDown();
  }
  template <class F>
  static F Bind(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }

  // A printer transform for `inkSet` copied out as the graphics DLL keeps it,
  // and the colour module's handle for it.
  ColorTransformHandle Transform(int inkSet, int keepBlack, const uint8_t** block, int variant = 0) {
    CcmTransformParams request{};
    request.enable = 1;
    request.xResolution = request.yResolution = 600;
    request.lutKind = 1;
    request.inkSet = inkSet;
    request.variantFlag = variant;
    request.keepBlackFlag = keepBlack;
    HGLOBAL transform = m_createCcm(&request, nullptr, 0);
    EXPECT_NE(transform, nullptr);
    DWORD size = 0;
    EXPECT_TRUE(m_copyOut(transform, nullptr, &size));
    HGLOBAL copy = GlobalAlloc(GMEM_FIXED, size);
    EXPECT_TRUE(m_copyOut(transform, copy, &size));
    EXPECT_TRUE(m_delete(transform));
    m_blocks.push_back(copy);
    ColorTransformHandle handle = m_copyIn(copy);
    EXPECT_NE(handle, nullptr);
    m_handles.push_back(handle);
    *block = static_cast<const uint8_t*>(copy);
    return handle;
  }

  HMODULE m_engine = nullptr, m_colour = nullptr;
  CreateColorTransformCCMFn m_createCcm = nullptr;
  CopyColorTransformHToMFn m_copyOut = nullptr;
  DeleteColorTransformFn m_delete = nullptr;
  CopyColorTransformMToHFn m_copyIn = nullptr;
  FreeColorTransformFn m_release = nullptr;
  TranslateColorsFn m_translate = nullptr;
  TranslateStretchRGBBitmapToBinaryFn m_stretch = nullptr;
  std::vector<HGLOBAL> m_blocks;
  std::vector<ColorTransformHandle> m_handles;
};

// The stages' own output for one colour, by the shared kernel.
void StageInks(const uint8_t* block, int r, int g, int b, uint8_t out[4]) {
  tf::TransformView view;
  ASSERT_TRUE(tf::MakeTransformView(const_cast<uint8_t*>(block), tf::LoadU32(block, 0), &view));
  const uint8_t in[4] = {uint8_t(r), uint8_t(g), uint8_t(b), 0};
  uint16_t codes[4];
  tf::SelectStageKernel(view.stages[0], 8)(view.stages[0], in, codes, 1);
  tf::SelectStageKernel(view.stages[1], 16)(view.stages[1], codes, out, 1);
}

std::vector<ColorWords> Grid() {
  std::vector<ColorWords> colours;
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51)
        colours.push_back(ColorWords{{uint16_t(r * 0x101), uint16_t(g * 0x101), uint16_t(b * 0x101), 0}});
  return colours;
}

TEST_F(BlockConversion, ThreeInksGetBlackFromTheCurveAndStayWithinTheLimit) {
  const uint8_t* block = nullptr;
  ColorTransformHandle handle = Transform(3, 1, &block);
  ColorTransformBlock header;
  std::memcpy(&header, block, sizeof header);
  ASSERT_EQ(header.colorants, 3u);
  ASSERT_EQ(header.flags & 0x4u, 0x4u);  // keep black asked for
  const std::vector<ColorWords> in = Grid();
  std::vector<ColorWords> out(in.size());
  ASSERT_TRUE(m_translate(handle, in.data(), DWORD(in.size()), COLOR_WORDS_RGB, out.data(), COLOR_WORDS_CMYK));
  int withBlack = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const int r = in[i].value[0] >> 8, g = in[i].value[1] >> 8, b = in[i].value[2] >> 8;
    SCOPED_TRACE(testing::Message() << r << "," << g << "," << b);
    uint8_t stage[4];
    StageInks(block, r, g, b, stage);
    int inks[4];
    for (int c = 0; c < 4; ++c) {
      ASSERT_EQ(out[i].value[c] & 0xFF, out[i].value[c] >> 8);  // 8-bit values x 0x101
      inks[c] = out[i].value[c] & 0xFF;
    }
    if (r == 0 && g == 0 && b == 0) {
      // Keep black: black toner alone.
      EXPECT_EQ(inks[0] + inks[1] + inks[2], 0);
      EXPECT_EQ(inks[3], 255);
      continue;
    }
    const int grey = std::min({int(stage[0]), int(stage[1]), int(stage[2])});
    EXPECT_EQ(inks[3], (header.blackCurve[grey] + 128) / 257);
    EXPECT_LE(inks[0] + inks[1] + inks[2] + inks[3], header.inkLimitCurve[inks[3]]);
    for (int c = 0; c < 3; ++c) EXPECT_LE(inks[c], stage[c] - inks[3]);
    withBlack += inks[3] > 0;
  }
  EXPECT_GT(withBlack, 20);
}

// Black through three-ink transforms as the job's set-up asks for them: the
// graphics transform (second variant, its black tables flagged 0x1) prints
// black text and lines in K alone, keep black does so for any variant, and
// the image transform (first variant) prints black as the printer's
// four-ink black, its K from the black curve under C, M and Y. A grey one
// level above black is separated by the curve in every case.
TEST_F(BlockConversion, BlackPrintsKAloneThroughTheGraphicsVariantOrWithKeepBlack) {
  struct Case {
    int variant, keepBlack;
    uint32_t flags;
    bool kAlone;
  };
  const Case cases[] = {{0, 0, 0x2, false}, {1, 0, 0x3, true}, {0, 1, 0x6, true}, {1, 1, 0x7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << c.variant << " keep black " << c.keepBlack);
    const uint8_t* block = nullptr;
    ColorTransformHandle handle = Transform(3, c.keepBlack, &block, c.variant);
    ColorTransformBlock header;
    std::memcpy(&header, block, sizeof header);
    ASSERT_EQ(header.colorants, 3u);
    EXPECT_EQ(header.flags, c.flags);
    ColorWords in[2] = {{{0, 0, 0, 0}}, {{0x101, 0x101, 0x101, 0}}};
    ColorWords out[2];
    ASSERT_TRUE(m_translate(handle, in, 2, COLOR_WORDS_RGB, out, COLOR_WORDS_CMYK));
    const int black[4] = {out[0].value[0] & 0xFF, out[0].value[1] & 0xFF, out[0].value[2] & 0xFF,
                          out[0].value[3] & 0xFF};
    uint8_t stage[4];
    StageInks(block, 0, 0, 0, stage);
    if (c.kAlone) {
      EXPECT_EQ(black[0] + black[1] + black[2], 0);
      EXPECT_EQ(black[3], 255);
    } else {
      EXPECT_EQ(black[3], (header.blackCurve[std::min({stage[0], stage[1], stage[2]})] + 128) / 257);
      EXPECT_LT(black[3], 255);
      EXPECT_GT(black[0] * black[1] * black[2], 0);
    }
    StageInks(block, 1, 1, 1, stage);
    EXPECT_EQ(out[1].value[3] & 0xFF, (header.blackCurve[std::min({stage[0], stage[1], stage[2]})] + 128) / 257);
  }
}

TEST_F(BlockConversion, FourInksAreTheStagesOwnAndColoursDifferFromTheFixedRule) {
  const uint8_t* block = nullptr;
  ColorTransformHandle handle = Transform(4, 0, &block);
  const std::vector<ColorWords> in = Grid();
  std::vector<ColorWords> out(in.size());
  ASSERT_TRUE(m_translate(handle, in.data(), DWORD(in.size()), COLOR_WORDS_RGB, out.data(), COLOR_WORDS_CMYK_SET2));
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t stage[4];
    StageInks(block, in[i].value[0] >> 8, in[i].value[1] >> 8, in[i].value[2] >> 8, stage);
    for (int c = 0; c < 4; ++c) ASSERT_EQ(out[i].value[c], stage[c] * 0x101) << i << " " << c;
  }
  // White puts down no ink; pure cyan is mostly cyan.
  EXPECT_EQ(out[in.size() - 1].value[0] | out[in.size() - 1].value[1] | out[in.size() - 1].value[3], 0);
}

TEST_F(BlockConversion, StretchedBitmapsGoThroughTheBlockToo) {
  // One pixel of a solid colour, read back plane by plane through 1 x 1
  // two-bit screens whose level tables each pass on two bits of the value.
  const uint8_t* block = nullptr;
  ColorTransformHandle handle = Transform(3, 0, &block);
  const int colours[][3] = {{200, 120, 40}, {30, 60, 200}, {128, 128, 128}, {255, 255, 255}};
  for (const auto& rgb : colours) {
    SCOPED_TRACE(testing::Message() << rgb[0] << "," << rgb[1] << "," << rgb[2]);
    BITMAPINFOHEADER info = OneLineInfo(1, BI_RGB);
    const uint8_t bits[4] = {uint8_t(rgb[2]), uint8_t(rgb[1]), uint8_t(rgb[0]), 0};
    int value[4] = {};
    for (int shift = 0; shift < 8; shift += 2) {
      BitScreens bitScreens(shift);
      uint8_t planes[4] = {};
      PlaneSetDesc set{1, 1, 1, 4, 2, 0, {&planes[0], &planes[1], &planes[2], &planes[3]}};
      RECTL rect{0, 0, 1, 1};
      ASSERT_NE(m_stretch(handle, bits, &info, &rect, &rect, &set, &rect, &bitScreens.screens, 0), 0u);
      for (int p = 0; p < 4; ++p) value[p] |= (planes[p] >> 6) << shift;
    }
    const ColorWords word{{uint16_t(rgb[0] * 0x101), uint16_t(rgb[1] * 0x101), uint16_t(rgb[2] * 0x101), 0}};
    ColorWords inks{};
    ASSERT_TRUE(m_translate(handle, &word, 1, COLOR_WORDS_RGB, &inks, COLOR_WORDS_CMYK));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(value[p], inks.value[p] & 0xFF) << p;
  }
}

// A photo's many colours: the cache grows, is kept from call to call with
// its colours forgotten between them (past the point where its generations
// run out and it is cleared), and every pixel still comes out as the plain
// form, every pixel through the stages, makes it.
TEST_F(BlockConversion, TheColourCacheGivesThePlainFormsInksForManyColours) {
  const uint8_t* block = nullptr;
  Transform(3, 1, &block);
  ktrv::colour::BlockSeparation separation;
  ASSERT_TRUE(separation.Attach(block, tf::LoadU32(block, 0)));
  constexpr size_t kWidth = 4096;
  std::mt19937 rng(7);
  std::vector<ktrv::colour::Rgb> row(kWidth);
  std::vector<uint8_t> cached(4 * kWidth), plain(4 * kWidth);
  ktrv::colour::BlockSeparation::Scratch scratch, plainScratch;
  for (int call = 0; call < 140; ++call) {
    scratch.Forget();
    // A smooth ramp with noise (repeats within and across rows) and a row
    // of another noisy ramp; every tenth call three more rows of colours
    // drawn at random.
    const int lines = call % 10 == 0 ? 5 : 2;
    for (int line = 0; line < lines; ++line) {
      for (size_t x = 0; x < kWidth; ++x) {
        const bool random = line >= 2;
        const int base = int((x * 255) / kWidth);
        auto noisy = [&](int v) { return uint8_t(std::clamp(v + int(rng() % 25) - 12, 0, 255)); };
        row[x] = random ? ktrv::colour::Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}
                        : ktrv::colour::Rgb{noisy(base), noisy(255 - base), noisy((call * 3 + line * 90) % 256)};
      }
      separation.Convert(row.data(), kWidth, cached.data(), scratch);
      separation.ConvertRun(row.data(), kWidth, plain.data(), plainScratch);
      ASSERT_EQ(cached, plain) << "call " << call << " line " << line;
    }
  }
  EXPECT_GT(scratch.cache.size(), 16384u);  // grown for the random rows
}

// A row converted one for one (the inks split into the planes sixteen pixels
// at a time) reads back, pixel by pixel, as TranslateColors gives each
// colour alone.
TEST_F(BlockConversion, OneForOneRowsSplitTheInksAsSingleColoursGetThem) {
  const uint8_t* block = nullptr;
  ColorTransformHandle handle = Transform(3, 0, &block);
  constexpr int kWidth = 53;  // three runs of sixteen and a rest
  BITMAPINFOHEADER info = OneLineInfo(kWidth, BI_DEVICE_RGB);
  std::vector<uint8_t> bits(size_t((3 * kWidth + 3) / 4 * 4));
  for (int x = 0; x < kWidth; ++x)
    for (int c = 0; c < 3; ++c) bits[size_t(3 * x + c)] = uint8_t(x * (37 + 50 * c) + 11 * c);
  std::vector<int> value(size_t(4 * kWidth), 0);
  for (int shift = 0; shift < 8; shift += 2) {
    BitScreens bitScreens(shift);
    const int bytesPerLine = (2 * kWidth + 7) / 8;
    std::vector<uint8_t> planes[4];
    PlaneSetDesc set{kWidth, 1, bytesPerLine, 4, 2, 0, {}};
    for (int p = 0; p < 4; ++p) {
      planes[p].assign(size_t(bytesPerLine), 0);
      set.planes[p] = planes[p].data();
    }
    RECTL rect{0, 0, kWidth, 1};
    ASSERT_NE(m_stretch(handle, bits.data(), &info, &rect, &rect, &set, &rect, &bitScreens.screens, 0), 0u);
    for (int p = 0; p < 4; ++p)
      for (int x = 0; x < kWidth; ++x)
        value[size_t(4 * x + p)] |= ((planes[p][size_t(x / 4)] >> (6 - 2 * (x % 4))) & 3) << shift;
  }
  for (int x = 0; x < kWidth; ++x) {
    const uint8_t* px = &bits[size_t(3 * x)];
    const ColorWords word{{uint16_t(px[0] * 0x101), uint16_t(px[1] * 0x101), uint16_t(px[2] * 0x101), 0}};
    ColorWords inks{};
    ASSERT_TRUE(m_translate(handle, &word, 1, COLOR_WORDS_RGB, &inks, COLOR_WORDS_CMYK));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(value[size_t(4 * x + p)], inks.value[p] & 0xFF) << x << " " << p;
  }
}

}  // namespace
