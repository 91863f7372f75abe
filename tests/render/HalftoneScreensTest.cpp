// Halftone screens: the built-in sets against the sizes, value ranges and
// repeat counts they must have and against their design (even tone growth,
// clustered dots, planes that do not coincide); the builders (tone-curve
// remap, turns, two-bit level tables, allocation failure); phases; the
// PDEV's selection, job build and reset; and screening through the colour
// module, which must read the screens the way they are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "ColourModuleContract.h"
#include "HalftoneScreens.h"
#include "Pdev.h"
#include "RenderTestSupport.h"
#include "ScreenSelection.h"
#include "ScreenTables.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

using Bytes = std::vector<uint8_t>;

int FloorMod(long long n, int size) { return static_cast<int>(((n % size) + size) % size); }

uint8_t Cell(const HalftoneScreen& s, int x, int y) { return s.thresholds[y * s.stride + x]; }

bool AllZero(const void* p, std::size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

// ---- The built-in sets ---------------------------------------------------------------

struct SetCase {
  const char* name;
  bool colour;
  ScreenClass screenClass;
  int size[4][2];  // width, height of C, M, Y, K (0 = not used)
  int levelCount;
  ScreenRepeatTable repeats;
};

const SetCase kSetCases[] = {
    {"Colour300", true, ScreenClass::k300, {{52, 52}, {52, 52}, {16, 16}, {40, 40}}, 0, {{2, 2, 1, 1}, {2, 2, 1, 1}}},
    {"Colour600", true, ScreenClass::k600, {{52, 52}, {52, 52}, {16, 16}, {40, 40}}, 0, {{2, 2, 1, 1}, {2, 2, 1, 1}}},
    {"Colour600x1200",
     true,
     ScreenClass::k600x1200,
     {{116, 116}, {116, 116}, {16, 16}, {16, 20}},
     0,
     {{2, 2, 1, 5}, {2, 2, 1, 4}}},
    {"ColourTwoBit",
     true,
     ScreenClass::kTwoBit,
     {{52, 52}, {52, 52}, {16, 16}, {20, 20}},
     128,
     {{2, 2, 1, 2}, {2, 2, 1, 2}}},
    {"Mono300", false, ScreenClass::k300, {{0, 0}, {0, 0}, {0, 0}, {16, 16}}, 0, {{1, 1, 1, 1}, {1, 1, 1, 1}}},
    {"Mono600", false, ScreenClass::k600, {{0, 0}, {0, 0}, {0, 0}, {16, 16}}, 0, {{1, 1, 1, 1}, {1, 1, 1, 1}}},
    {"Mono600x1200", false, ScreenClass::k600x1200, {{0, 0}, {0, 0}, {0, 0}, {32, 32}}, 0, {{1, 1, 1, 1}, {1, 1, 1, 1}}},
    {"MonoTwoBit", false, ScreenClass::kTwoBit, {{0, 0}, {0, 0}, {0, 0}, {12, 12}}, 64, {{1, 1, 1, 2}, {1, 1, 1, 2}}},
};

const HalftoneScreenSet& BuiltIn(const SetCase& c) {
  return c.colour ? BuiltInColourScreens(c.screenClass) : BuiltInMonoScreens(c.screenClass);
}
const ScreenRepeatTable& Repeats(const SetCase& c) {
  return c.colour ? BuiltInColourRepeats(c.screenClass) : BuiltInMonoRepeats(c.screenClass);
}

// Ink at plane value v of a built-in screen as the job sees it: one bit,
// v >= threshold (what "v > stored" means after the remap); two bits, the
// level from the table.
int LevelAt(const HalftoneScreen& s, int v, int x, int y) {
  const uint8_t t = Cell(s, x, y);
  if (s.levelCount) return s.levels[v * s.levelCount + t] & 3;
  return v >= t ? 1 : 0;
}
int MaxLevel(const HalftoneScreen& s) { return s.levelCount ? 3 : 1; }

// 8-connected groups of inked pixels, the matrix tiled (a dot cut by the
// matrix edge counts once).
int InkComponents(const HalftoneScreen& s, int v) {
  const int w = s.width, h = s.height;
  std::vector<int> seen(static_cast<std::size_t>(w) * h, 0);
  std::vector<int> stack;
  int groups = 0;
  for (int start = 0; start < w * h; ++start) {
    if (seen[start] || !LevelAt(s, v, start % w, start / w)) continue;
    ++groups;
    seen[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = FloorMod(p % w + dx, w), y = FloorMod(p / w + dy, h), q = y * w + x;
          if (!seen[q] && LevelAt(s, v, x, y)) {
            seen[q] = 1;
            stack.push_back(q);
          }
        }
    }
  }
  return groups;
}

class BuiltInScreenSet : public testing::TestWithParam<SetCase> {};

TEST_P(BuiltInScreenSet, HasTheSizesLevelsAndRepeatCountsOfItsClass) {
  const SetCase& c = GetParam();
  const HalftoneScreenSet& set = BuiltIn(c);
  EXPECT_EQ(set.mode, HALFTONE_MODE_THRESHOLD);
  EXPECT_TRUE(AllZero(set.reserved4, sizeof set.reserved4));
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    const HalftoneScreen& s = set.planes[p];
    EXPECT_EQ(s.width, c.size[p][0]);
    EXPECT_EQ(s.height, c.size[p][1]);
    EXPECT_EQ(s.phaseX, 0);
    EXPECT_EQ(s.phaseY, 0);
    EXPECT_EQ(s.reserved, 0);
    if (!c.size[p][0]) {
      EXPECT_EQ(s.thresholds, nullptr);
      EXPECT_EQ(s.levels, nullptr);
      continue;
    }
    EXPECT_EQ(s.stride, s.width);
    ASSERT_NE(s.thresholds, nullptr);
    EXPECT_EQ(s.levelCount, c.levelCount);
    EXPECT_EQ(s.levelBits, c.levelCount ? 8 : 0);
    EXPECT_EQ(s.levels != nullptr, c.levelCount != 0);
    EXPECT_EQ(Repeats(c).x[p], c.repeats.x[p]);
    EXPECT_EQ(Repeats(c).y[p], c.repeats.y[p]);
    // Every tone step present: thresholds take all of 1..255, cell ordinals
    // all of 0..levelCount - 1.
    std::vector<int> count(256, 0);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) ++count[Cell(s, x, y)];
    const int low = c.levelCount ? 0 : 1, high = c.levelCount ? c.levelCount - 1 : 255;
    for (int v = 0; v < 256; ++v) {
      SCOPED_TRACE(v);
      EXPECT_EQ(count[v] > 0, v >= low && v <= high);
    }
  }
  // The repeat counts end each tile row on a byte and make the tile square.
  const int bits = c.levelCount ? 2 : 1;
  for (int p = 0; p < 4; ++p) {
    if (!c.size[p][0]) continue;
    EXPECT_EQ(c.size[p][0] * c.repeats.x[p] * bits % 8, 0u) << p;
    EXPECT_EQ(c.size[p][0] * c.repeats.x[p], c.size[p][1] * c.repeats.y[p]) << p;
  }
}

// Each level's ink holds the previous level's, and the amount of ink follows
// the plane value: none at 0, everything at 255, within a pixel (one
// ordinal's share at two bits) of v / 255 in between.
TEST_P(BuiltInScreenSet, InkGrowsWithTheValueAndOnlyAddsDots) {
  const HalftoneScreenSet& set = BuiltIn(GetParam());
  for (int p = 0; p < 4; ++p) {
    const HalftoneScreen& s = set.planes[p];
    if (!s.width) continue;
    SCOPED_TRACE(p);
    const int pixels = s.width * s.height, full = pixels * MaxLevel(s);
    std::vector<int> before(static_cast<std::size_t>(pixels), 0);
    for (int v = 0; v < 256; ++v) {
      int ink = 0, shrunk = 0;
      for (int i = 0; i < pixels; ++i) {
        const int level = LevelAt(s, v, i % s.width, i / s.width);
        shrunk += level < before[i];
        before[i] = level;
        ink += level;
      }
      ASSERT_EQ(shrunk, 0) << "value " << v;
      const double expected = static_cast<double>(full) * v / 255;
      const double slack = s.levelCount ? 3.0 * pixels / s.levelCount : 1.0;
      EXPECT_LE(std::abs(ink - expected), slack) << "value " << v;
      if (v == 0) {
        EXPECT_EQ(ink, 0);
      }
      if (v == 255) {
        EXPECT_EQ(ink, full);
      }
    }
  }
}

// Clustered dots: up to the mid-tones the ink forms at most one group per
// 16 pixels (no dot of ours is smaller), where a dispersed dither would
// scatter it into single pixels.
TEST_P(BuiltInScreenSet, DotsAreClustered) {
  const HalftoneScreenSet& set = BuiltIn(GetParam());
  for (int p = 0; p < 4; ++p) {
    const HalftoneScreen& s = set.planes[p];
    if (!s.width) continue;
    SCOPED_TRACE(p);
    for (int v = 13; v <= 115; v += 6) EXPECT_LE(InkComponents(s, v), s.width * s.height / 16) << "value " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, BuiltInScreenSet, testing::ValuesIn(kSetCases),
                         [](const testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// Two screens put on top of each other over their common tile: with
// different angles the inks overlap about as much as independent patterns
// would (the product of the coverages); screens at one angle and pitch
// would coincide or avoid each other, and the colour would shift.
double Overlap(const HalftoneScreen& a, const HalftoneScreen& b, int v) {
  const int w = std::lcm(a.width, b.width), h = std::lcm(a.height, b.height);
  long long both = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      both += LevelAt(a, v, x % a.width, y % a.height) && LevelAt(b, v, x % b.width, y % b.height);
  return static_cast<double>(both) / (static_cast<double>(w) * h);
}

TEST(BuiltInScreens, ColourPlanesDoNotCoincide) {
  for (ScreenClass c : {ScreenClass::k300, ScreenClass::k600, ScreenClass::k600x1200, ScreenClass::kTwoBit}) {
    const HalftoneScreenSet& set = BuiltInColourScreens(c);
    SCOPED_TRACE(static_cast<int>(c));
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) {
        SCOPED_TRACE(testing::Message() << "planes " << a << ", " << b);
        for (int v : {16, 32, 64, 128, 192}) {
          const double coverage = v / 255.0;
          EXPECT_NEAR(Overlap(set.planes[a], set.planes[b], v), coverage * coverage, 0.06) << "value " << v;
        }
      }
    // C and M share their size: no shift of one gives the other.
    const HalftoneScreen& cyan = set.planes[PLANE_INDEX_C];
    const HalftoneScreen& magenta = set.planes[PLANE_INDEX_M];
    ASSERT_EQ(cyan.width, magenta.width);
    for (int dy = 0; dy < cyan.height; ++dy)
      for (int dx = 0; dx < cyan.width; ++dx) {
        bool same = true;
        for (int y = 0; y < cyan.height && same; ++y)
          for (int x = 0; x < cyan.width && same; ++x)
            same = LevelAt(cyan, 128, x, y) ==
                   LevelAt(magenta, 128, (x + dx) % cyan.width, (y + dy) % cyan.height);
        ASSERT_FALSE(same) << "shift " << dx << ", " << dy;
      }
  }
}

TEST(BuiltInScreens, MonoSetsAt300And600AreEqualColourSetsDiffer) {
  const HalftoneScreen& k300 = BuiltInMonoScreens(ScreenClass::k300).planes[PLANE_INDEX_K];
  const HalftoneScreen& k600 = BuiltInMonoScreens(ScreenClass::k600).planes[PLANE_INDEX_K];
  EXPECT_EQ(std::memcmp(k300.thresholds, k600.thresholds, 16 * 16), 0);
  for (int p = 0; p < 4; ++p) {
    const HalftoneScreen& a = BuiltInColourScreens(ScreenClass::k300).planes[p];
    const HalftoneScreen& b = BuiltInColourScreens(ScreenClass::k600).planes[p];
    EXPECT_NE(std::memcmp(a.thresholds, b.thresholds, static_cast<std::size_t>(a.width) * a.height), 0) << p;
  }
}

TEST(BuiltInScreens, SelectionByResolution) {
  struct Case {
    int resolution;
    uint32_t flags;
    ScreenClass expected;
  };
  const Case cases[] = {
      {300, 0, ScreenClass::k300},
      {300, kResolutionDoubled300, ScreenClass::k600},
      {300, kResolutionTwoBit, ScreenClass::k300},  // two bits count only at 600 dpi
      {600, 0, ScreenClass::k600},
      {600, kResolution600x1200, ScreenClass::k600x1200},
      {600, kResolutionTwoBit, ScreenClass::kTwoBit},
      {600, kResolutionTwoBit | kResolution600x1200, ScreenClass::kTwoBit},
      {1200, 0, ScreenClass::k600},
      {1200, kResolution600x1200, ScreenClass::k600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution << " dpi, flags " << c.flags);
    EXPECT_EQ(ScreenClassFor(c.resolution, c.flags), c.expected);
    auto pdev = std::make_unique<PDEV>();
    pdev->resolution = static_cast<int16_t>(c.resolution);
    pdev->resolutionFlags = static_cast<uint16_t>(c.flags);
    EXPECT_EQ(SelectColorScreenSet(pdev.get()), &BuiltInColourScreens(c.expected));
    EXPECT_EQ(pdev->colorScreenSet, &BuiltInColourRepeats(c.expected));
    EXPECT_EQ(SelectMonoScreenSet(pdev.get()), &BuiltInMonoScreens(c.expected));
    EXPECT_EQ(pdev->monoScreenSet, &BuiltInMonoRepeats(c.expected));
  }
}

// ---- Builders --------------------------------------------------------------------------

// A hand-made screen held in a vector; `stride` may exceed the width.
struct HandScreen {
  Bytes cells;
  Bytes levels;
  HalftoneScreen screen{};
};

HandScreen MakeScreen(int w, int h, int stride, const std::vector<int>& values) {
  HandScreen s;
  s.cells.assign(static_cast<std::size_t>(stride) * h, 0xEE);  // padding that must never be read
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.cells[y * stride + x] = static_cast<uint8_t>(values[y * w + x]);
  s.screen = HalftoneScreen{w, h, 0, 0, stride, 0, s.cells.data(), nullptr, 0, 0};
  return s;
}

Bytes Matrix(const HalftoneScreen& s) {
  Bytes out;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) out.push_back(Cell(s, x, y));
  return out;
}

std::vector<uint8_t> Curve(int (*f)(int)) {
  std::vector<uint8_t> c(256);
  for (int k = 0; k < 256; ++k) c[k] = static_cast<uint8_t>(f(k));
  return c;
}

// Thresholds 0..255 in one row, remapped by one curve in all four planes.
TEST(BuildHalftoneScreens, RemapsThresholdsThroughThePlanesCurve) {
  std::vector<int> all(256);
  std::iota(all.begin(), all.end(), 0);
  HandScreen row = MakeScreen(256, 1, 256, all);
  HalftoneScreenSet source{};
  source.mode = HALFTONE_MODE_THRESHOLD;
  for (HalftoneScreen& p : source.planes) p = row.screen;

  const std::vector<uint8_t> identity = Curve([](int k) { return k; });
  const std::vector<uint8_t> steep = Curve([](int k) { return std::min(255, 4 * k); });
  const std::vector<uint8_t> flat = Curve([](int) { return 100; });
  struct Case {
    const char* name;
    const std::vector<uint8_t>* curve;  // null: the marker or no curves
    const uint8_t* special;
    int32_t mode;
    std::vector<std::pair<int, int>> expected;  // threshold -> stored value
  };
  const Case cases[] = {
      {"identity", &identity, nullptr, 1, {{0, 0}, {1, 0}, {2, 1}, {128, 127}, {255, 254}}},
      {"marker", nullptr, kNoToneCurves, 1, {{0, 0}, {1, 0}, {2, 1}, {128, 127}, {255, 254}}},
      {"none", nullptr, nullptr, 1, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
      // 4k reaches t at k = ceil(t / 4).
      {"steep", &steep, nullptr, 1, {{0, 0}, {1, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 2}, {252, 62}, {253, 63}, {255, 63}}},
      // Reached at once up to 100, never above.
      {"flat", &flat, nullptr, 1, {{0, 0}, {1, 0}, {100, 0}, {101, 255}, {255, 255}}},
      // The other mode stores 256 - k: ink when v + t >= 256, i.e. v >= k.
      {"steep, mode 0", &steep, nullptr, 0, {{0, 255}, {1, 255}, {5, 254}, {9, 253}, {255, 192}}},
      {"flat, mode 0", &flat, nullptr, 0, {{100, 255}, {101, 0}}},
      {"identity, mode 0", &identity, nullptr, 0, {{0, 255}, {1, 255}, {2, 254}, {255, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source.mode = c.mode;
    std::vector<uint8_t> curves;
    for (int p = 0; p < 4 && c.curve; ++p) curves.insert(curves.end(), c.curve->begin(), c.curve->end());
    HalftoneScreenSet built{};
    ASSERT_TRUE(BuildHalftoneScreens(&built, source, c.curve ? curves.data() : c.special, 0, 0, 0));
    EXPECT_EQ(built.mode, c.mode);
    for (int p = 0; p < 4; ++p)
      for (auto [t, stored] : c.expected) EXPECT_EQ(Cell(built.planes[p], t, 0), stored) << "plane " << p << ", t " << t;
    FreeHalftoneScreenSet(&built);
  }

  // Each plane through its own curve, C first.
  std::vector<uint8_t> curves;
  for (const auto* c : {&identity, &steep, &flat, &identity}) curves.insert(curves.end(), c->begin(), c->end());
  source.mode = HALFTONE_MODE_THRESHOLD;
  HalftoneScreenSet built{};
  ASSERT_TRUE(BuildHalftoneScreens(&built, source, curves.data(), 0, 0, 0));
  EXPECT_EQ(Cell(built.planes[PLANE_INDEX_C], 200, 0), 199);
  EXPECT_EQ(Cell(built.planes[PLANE_INDEX_M], 200, 0), 49);
  EXPECT_EQ(Cell(built.planes[PLANE_INDEX_Y], 200, 0), 255);
  EXPECT_EQ(Cell(built.planes[PLANE_INDEX_K], 200, 0), 199);
  FreeHalftoneScreenSet(&built);
}

// The one-bit builder gives a plane with a level table its own copy of it,
// row for row as the source has it: the tone curves move only thresholds
// (the two-bit builder alone picks level rows through the curve).
TEST(BuildHalftoneScreens, CopiesLevelTablesUnchanged) {
  const HalftoneScreenSet& source = BuiltInColourScreens(ScreenClass::kTwoBit);
  std::vector<uint8_t> curves(1024);
  for (int i = 0; i < 1024; ++i) curves[i] = static_cast<uint8_t>((i % 256) / 2);
  for (const uint8_t* given : {static_cast<const uint8_t*>(curves.data()), static_cast<const uint8_t*>(nullptr)}) {
    SCOPED_TRACE(given ? "curves" : "none");
    HalftoneScreenSet built{};
    ASSERT_TRUE(BuildHalftoneScreens(&built, source, given, 0, 0, 0));
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(p);
      const HalftoneScreen& s = source.planes[p];
      const HalftoneScreen& b = built.planes[p];
      ASSERT_EQ(b.levelCount, s.levelCount);
      EXPECT_EQ(b.levelBits, s.levelBits);
      ASSERT_NE(b.levels, nullptr);
      EXPECT_NE(b.levels, s.levels);
      EXPECT_EQ(std::memcmp(b.levels, s.levels, static_cast<std::size_t>(s.levelCount) * 256), 0);
    }
    FreeHalftoneScreenSet(&built);
  }
}

// A 4 x 3 screen (stride 5) turned on a 7 x 5 page, each result worked out by
// hand from the turn formulas.
TEST(BuildHalftoneScreens, TurnsTheMatrixWithThePage) {
  HandScreen s = MakeScreen(4, 3, 5, {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24});
  struct Case {
    int rotation;
    int width, height;
    Bytes expected;
  };
  const Case cases[] = {
      {0, 4, 3, {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24}},
      // Column (7 mod 4 - y) mod 4, row x mod 3.
      {1, 3, 4, {4, 14, 24, 3, 13, 23, 2, 12, 22, 1, 11, 21}},
      // Column (4 - 1 - 3 - x) mod 4, row (3 - 1 - 2 - y) mod 3.
      {2, 4, 3, {1, 4, 3, 2, 21, 24, 23, 22, 11, 14, 13, 12}},
      // Column (4 - 1 - 3 - y) mod 4, row (3 - 1 - 2 - x) mod 3.
      {3, 3, 4, {1, 21, 11, 4, 24, 14, 3, 23, 13, 2, 22, 12}},
      // Unknown rotation types keep the matrix as it is.
      {7, 4, 3, {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    for (bool twoBit : {false, true}) {
      SCOPED_TRACE(twoBit ? "two-bit builder" : "one-bit builder");
      HalftoneScreenSet source{};
      source.mode = HALFTONE_MODE_THRESHOLD;
      Bytes levels(256 * 32, 1);
      source.planes[PLANE_INDEX_Y] = s.screen;
      if (twoBit) {
        source.planes[PLANE_INDEX_Y].levels = levels.data();
        source.planes[PLANE_INDEX_Y].levelBits = 8;
        source.planes[PLANE_INDEX_Y].levelCount = 32;
      }
      HalftoneScreenSet built{};
      ASSERT_TRUE(twoBit ? BuildTwoBitScreenSet(&built, source, nullptr, c.rotation, 7, 5)
                         : BuildHalftoneScreens(&built, source, nullptr, c.rotation, 7, 5));
      const HalftoneScreen& y = built.planes[PLANE_INDEX_Y];
      EXPECT_EQ(y.width, c.width);
      EXPECT_EQ(y.height, c.height);
      EXPECT_EQ(y.stride, c.width);
      EXPECT_EQ(Matrix(y), c.expected);
      for (int p : {PLANE_INDEX_C, PLANE_INDEX_M, PLANE_INDEX_K}) EXPECT_TRUE(AllZero(&built.planes[p], sizeof(HalftoneScreen)));
      FreeHalftoneScreenSet(&built);
    }
  }
}

TEST(BuildHalftoneScreens, QuarterTurnsExchangeSizesAndKeepPhasesInside) {
  HalftoneScreenSet source = BuiltInColourScreens(ScreenClass::k600x1200);
  source.planes[PLANE_INDEX_K].phaseX = 15;
  source.planes[PLANE_INDEX_K].phaseY = 18;
  for (int rotation = 0; rotation < 4; ++rotation) {
    SCOPED_TRACE(rotation);
    HalftoneScreenSet built{};
    ASSERT_TRUE(BuildHalftoneScreens(&built, source, kNoToneCurves, rotation, 4960, 7016));
    const bool across = rotation == 1 || rotation == 3;
    const HalftoneScreen& k = built.planes[PLANE_INDEX_K];
    EXPECT_EQ(k.width, across ? 20 : 16);
    EXPECT_EQ(k.height, across ? 16 : 20);
    EXPECT_EQ(k.phaseX, 15);
    EXPECT_EQ(k.phaseY, across ? 2 : 18);
    EXPECT_EQ(built.planes[PLANE_INDEX_C].width, 116);
    FreeHalftoneScreenSet(&built);
  }
}

TEST(BuildHalftoneScreens2Bit, LevelRowsFollowThePlanesCurveAndOrdinalsStay) {
  const HalftoneScreenSet& source = BuiltInColourScreens(ScreenClass::kTwoBit);
  std::vector<uint8_t> curves(1024);
  for (int i = 0; i < 256; ++i) {
    curves[i] = static_cast<uint8_t>(i / 2);                   // C: half strength
    curves[256 + i] = static_cast<uint8_t>(i);                 // M: identity
    curves[512 + i] = 0;                                       // Y: never any ink
    curves[768 + i] = static_cast<uint8_t>(std::min(255, 3 * i));  // K: three times
  }
  auto pdev = std::make_unique<PDEV>();
  const uint8_t* const choices[] = {curves.data(), nullptr, kNoToneCurves};
  for (const uint8_t* given : choices) {
    SCOPED_TRACE(given == curves.data() ? "curves" : given ? "marker" : "none");
    pdev->twoBitMode = 0;
    HalftoneScreenSet built{};
    ASSERT_TRUE(BuildHalftoneScreens2Bit(pdev.get(), source, &built, given, 0, 0, 0));
    EXPECT_EQ(pdev->twoBitMode, 3u);
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(p);
      const HalftoneScreen& s = source.planes[p];
      const HalftoneScreen& b = built.planes[p];
      ASSERT_EQ(b.levelCount, 128);
      EXPECT_EQ(b.levelBits, 8);
      ASSERT_NE(b.levels, nullptr);
      EXPECT_NE(b.levels, s.levels);
      EXPECT_EQ(Matrix(b), Matrix(s));
      for (int i = 0; i < 256; ++i) {
        const int row = given == curves.data() ? curves[256 * p + i] : i;
        ASSERT_EQ(std::memcmp(b.levels + i * 128, s.levels + row * 128, 128), 0) << "row " << i;
      }
    }
    FreeHalftoneScreenSet(&built);
  }

  // A plane without a level table cannot be a two-bit screen.
  HalftoneScreenSet broken = source;
  broken.planes[PLANE_INDEX_M].levels = nullptr;
  HalftoneScreenSet built{};
  EXPECT_FALSE(BuildTwoBitScreenSet(&built, broken, nullptr, 0, 0, 0));
  EXPECT_TRUE(AllZero(&built.planes[PLANE_INDEX_M], sizeof(HalftoneScreen)));
  EXPECT_NE(built.planes[PLANE_INDEX_C].thresholds, nullptr);
  FreeHalftoneScreenSet(&built);
}

// Every allocation of a build failing in turn: the plane it belonged to is
// left unused (no size over a null matrix), the others are whole, nothing
// leaks, and freeing leaves no size behind.
TEST(BuildHalftoneScreens, AllocationFailureLeavesTheFailedPlaneUnused) {
  struct Case {
    const char* name;
    const HalftoneScreenSet* source;
    bool twoBit;
    int allocationsPerPlane;
  };
  const Case cases[] = {
      {"one bit", &BuiltInColourScreens(ScreenClass::k600), false, 1},
      {"two bits", &BuiltInColourScreens(ScreenClass::kTwoBit), true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int n = 1; n <= 4 * c.allocationsPerPlane; ++n) {
      SCOPED_TRACE(n);
      const std::size_t live = platform::HeapLiveBlocks();
      HalftoneScreenSet built{};
      platform::HeapFailNthAllocation(n);
      const bool complete = c.twoBit ? BuildTwoBitScreenSet(&built, *c.source, kNoToneCurves, 2, 999, 777)
                                     : BuildHalftoneScreens(&built, *c.source, kNoToneCurves, 2, 999, 777);
      platform::HeapFailNthAllocation(0);
      EXPECT_FALSE(complete);
      const int failed = (n - 1) / c.allocationsPerPlane;
      for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const HalftoneScreen& b = built.planes[p];
        if (p == failed) {
          EXPECT_TRUE(AllZero(&b, sizeof b));
        } else {
          EXPECT_EQ(b.width, c.source->planes[p].width);
          EXPECT_NE(b.thresholds, nullptr);
          EXPECT_EQ(b.levels != nullptr, c.twoBit);
        }
      }
      FreeHalftoneScreenSet(&built);
      EXPECT_TRUE(AllZero(&built, sizeof built));
      EXPECT_EQ(platform::HeapLiveBlocks(), live);
    }
  }
}

TEST(SetHalftoneScreenPhase, TakesTheOriginModuloEachPlane) {
  struct Case {
    int32_t x, y;
    int expectedX[4], expectedY[4];  // C, M (52), Y (16), K (40)
  };
  const Case cases[] = {
      {-52, 0, {0, 0, 12, 28}, {0, 0, 0, 0}},
      {-3, -1, {49, 49, 13, 37}, {51, 51, 15, 39}},
      {52 * 7, 80, {0, 0, 12, 4}, {28, 28, 0, 0}},
      {INT32_MIN, INT32_MAX, {28, 28, 0, 32}, {23, 23, 15, 7}},
  };
  HalftoneScreenSet set = BuiltInColourScreens(ScreenClass::k600);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    SetHalftoneScreenPhase(&set, c.x, c.y);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(set.planes[p].phaseX, c.expectedX[p]) << p;
      EXPECT_EQ(set.planes[p].phaseY, c.expectedY[p]) << p;
    }
  }
  // Planes a set does not use keep whatever phase they hold.
  HalftoneScreenSet mono = BuiltInMonoScreens(ScreenClass::k600);
  for (int p = 0; p < 3; ++p) mono.planes[p].phaseX = mono.planes[p].phaseY = 7;
  SetHalftoneScreenPhase(&mono, -3, -17);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(mono.planes[p].phaseX + mono.planes[p].phaseY, 14) << p;
  EXPECT_EQ(mono.planes[PLANE_INDEX_K].phaseX, 13);
  EXPECT_EQ(mono.planes[PLANE_INDEX_K].phaseY, 15);
}

// ---- The job's working sets ----------------------------------------------------------------

TEST(JobScreens, RotationOfThePage) {
  struct Case {
    uint32_t landscapeSwap;
    uint16_t turnBits;
    int expected;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 0x3, 2}, {1, 0x3, 3}, {0, 0x1, 0}, {1, 0x2, 1}};
  for (const Case& c : cases) {
    auto pdev = std::make_unique<PDEV>();
    pdev->landscapeSwap = c.landscapeSwap;
    pdev->devmode.Private.PageTurnFlags = c.turnBits;
    EXPECT_EQ(PageScreenRotation(pdev.get()), c.expected) << c.landscapeSwap << ", " << c.turnBits;
  }
}

TEST(JobScreens, BuildsAllFourSetsForThePage) {
  std::vector<uint8_t> curves(1024);
  for (int i = 0; i < 1024; ++i) curves[i] = static_cast<uint8_t>(std::min(255, 2 * (i % 256)));
  for (uint16_t flags : {uint16_t{kResolution600x1200}, uint16_t{kResolutionTwoBit}}) {
    SCOPED_TRACE(flags);
    const std::size_t live = platform::HeapLiveBlocks();
    auto pdev = std::make_unique<PDEV>();
    pdev->resolution = 600;
    pdev->resolutionFlags = flags;
    pdev->landscapeSwap = 1;
    pdev->planeBitsPerLine = 4960;
    pdev->planeLines = 7168;
    BuildJobScreens(pdev.get(), curves.data());
    const ScreenClass c = flags == kResolutionTwoBit ? ScreenClass::kTwoBit : ScreenClass::k600x1200;
    EXPECT_EQ(pdev->colorScreenSet, &BuiltInColourRepeats(c));
    EXPECT_EQ(pdev->monoScreenSet, &BuiltInMonoRepeats(c));
    EXPECT_EQ(pdev->twoBitMode, flags == kResolutionTwoBit ? 3u : 0u);
    EXPECT_TRUE(HasAllScreenMatrices(pdev->screensColor));
    EXPECT_TRUE(HasAllScreenMatrices(pdev->screensColorTurned));
    const HalftoneScreen& colourK = BuiltInColourScreens(c).planes[PLANE_INDEX_K];
    EXPECT_EQ(pdev->screensColorTurned.planes[PLANE_INDEX_K].width, colourK.height);
    EXPECT_EQ(pdev->screensColorTurned.planes[PLANE_INDEX_K].height, colourK.width);
    // The colour pair went through the curves, the mono pair through the
    // marker (one bit) or kept its level table (two bits).
    const HalftoneScreen& k = pdev->screensColor.planes[PLANE_INDEX_K];
    const HalftoneScreen& monoK = pdev->screensMono.planes[PLANE_INDEX_K];
    const HalftoneScreen& builtInMonoK = BuiltInMonoScreens(c).planes[PLANE_INDEX_K];
    EXPECT_EQ(pdev->screensMono.planes[PLANE_INDEX_C].width, 0);
    if (flags == kResolutionTwoBit) {
      EXPECT_EQ(Matrix(k), Matrix(colourK));
      EXPECT_EQ(std::memcmp(k.levels + 100 * 128, colourK.levels + 200 * 128, 128), 0);
      EXPECT_EQ(std::memcmp(monoK.levels, builtInMonoK.levels, 256 * 64), 0);
    } else {
      // 2k reaches t at k = ceil(t / 2).
      EXPECT_EQ(Cell(k, 0, 0), (Cell(colourK, 0, 0) + 1) / 2 - 1);
      EXPECT_EQ(Cell(monoK, 3, 5), Cell(builtInMonoK, 3, 5) - 1);
    }
    for (HalftoneScreenSet* set :
         {&pdev->screensColor, &pdev->screensColorTurned, &pdev->screensMono, &pdev->screensMonoTurned})
      FreeHalftoneScreenSet(set);
    EXPECT_EQ(platform::HeapLiveBlocks(), live);
  }
}

// Job builds with allocations failing: no plane of any set is left with a
// size over a null matrix or level table; a build that lost an allocation
// says so with its cause and leaves the pair it was building empty, so that
// no page is screened with a plane missing.
TEST(JobScreens, NoPlaneKeepsASizeWithoutItsBlocks) {
  auto pdev = std::make_unique<PDEV>();
  pdev->resolution = 600;
  pdev->resolutionFlags = kResolutionTwoBit;
  const unsigned long long before = platform::HeapAllocationCount();
  ASSERT_TRUE(BuildJobScreens(pdev.get(), kNoToneCurves));
  const long allocations = static_cast<long>(platform::HeapAllocationCount() - before);
  const unsigned long long beforeMono = platform::HeapAllocationCount();
  ASSERT_TRUE(BuildMonoJobScreens(pdev.get(), kNoToneCurves));
  // The colour pair is built first, then the monochrome one.
  const long colourAllocations = allocations - static_cast<long>(platform::HeapAllocationCount() - beforeMono);
  for (int n = 1; n <= 22; ++n) {
    SCOPED_TRACE(n);
    platform::HeapFailNthAllocation(n);
    SetLastError(ERROR_SUCCESS);
    const bool built = BuildJobScreens(pdev.get(), kNoToneCurves);
    const DWORD error = GetLastError();
    platform::HeapFailNthAllocation(0);
    EXPECT_EQ(built, n > allocations);
    if (!built) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
      const bool colourFailed = n <= colourAllocations;
      EXPECT_EQ(HasScreenMatrices(pdev->screensColor), !colourFailed);
      EXPECT_EQ(HasScreenMatrices(pdev->screensColorTurned), !colourFailed);
      EXPECT_EQ(HasScreenMatrices(pdev->screensMono), colourFailed);
      EXPECT_EQ(HasScreenMatrices(pdev->screensMonoTurned), colourFailed);
    }
    for (const HalftoneScreenSet* set :
         {&pdev->screensColor, &pdev->screensColorTurned, &pdev->screensMono, &pdev->screensMonoTurned})
      for (const HalftoneScreen& s : set->planes) {
        EXPECT_EQ(s.width != 0, s.thresholds != nullptr);
        EXPECT_EQ(s.height != 0, s.thresholds != nullptr);
        EXPECT_EQ(s.levelCount != 0, s.levels != nullptr);
      }
  }
  for (HalftoneScreenSet* set :
       {&pdev->screensColor, &pdev->screensColorTurned, &pdev->screensMono, &pdev->screensMonoTurned})
    FreeHalftoneScreenSet(set);
}

// ---- Through the PDEV's life cycle and the colour module -------------------------------------

class ScreensInTheDriver : public rendertest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    m_colour = LoadLibraryW(DriverFile(u"KTRVCMSU.DLL").c_str());
    ASSERT_NE(m_colour, nullptr);
    m_copy = Entry<CopyColorTransformMToHFn>("CopyColorTransformMToH");
    m_release = Entry<FreeColorTransformFn>("FreeColorTransform");
    m_stretch = Entry<TranslateStretchRGBBitmapToBinaryFn>("TranslateStretchRGBBitmapToBinary");
    m_gray = Entry<TranslateStretchRGBBitmapToGrayBinaryFn>("TranslateStretchRGBBitmapToGrayBinary");
    ASSERT_TRUE(m_copy && m_release && m_stretch && m_gray);
    m_block = static_cast<BYTE*>(GlobalAlloc(GPTR, 64));
    const uint32_t size = 64;
    std::memcpy(m_block, &size, sizeof size);
    m_transform = m_copy(m_block);
    ASSERT_NE(m_transform, nullptr);
  }
  void TearDown() override {
    if (m_transform) m_release(m_transform);
    if (m_block) GlobalFree(m_block);
    if (m_colour) FreeLibrary(m_colour);
    RenderTest::TearDown();
  }
  template <class F>
  F Entry(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m_colour, name)));
  }

  // Four planes of w x h at `bits` per pixel, all of one colour (r, g, b),
  // converted with `screens` over clip (0, 0, w, h). Returns the planes, C,
  // M, Y, K.
  std::array<Bytes, 4> Convert(const HalftoneScreenSet& screens, int bits, int w, int h, uint8_t r, uint8_t g,
                               uint8_t b, bool grey = false) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = 1;
    info.biHeight = 1;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const uint8_t pixel[4] = {b, g, r, 0};
    const int rowBytes = (w * bits + 7) / 8;
    std::array<Bytes, 4> planes;
    for (Bytes& p : planes) p.assign(static_cast<std::size_t>(rowBytes) * h, 0);
    PlaneSetDesc desc{w, h, rowBytes, 4, bits, 0, {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()}};
    const RECTL source{0, 0, 1, 1}, area{0, 0, w, h};
    const DWORD result = (grey ? m_gray : m_stretch)(m_transform, pixel, &info, &source, &area, &desc, &area, &screens, 0);
    EXPECT_NE(result, 0u);
    return planes;
  }
  static int PixelLevel(const Bytes& plane, int bits, int w, int x, int y) {
    const int rowBytes = (w * bits + 7) / 8;
    const uint8_t byte = plane[static_cast<std::size_t>(y) * rowBytes + x * bits / 8];
    return bits == 1 ? (byte >> (7 - x % 8)) & 1 : (byte >> (6 - 2 * (x % 4))) & 3;
  }

  HMODULE m_colour = nullptr;
  BYTE* m_block = nullptr;
  ColorTransformHandle m_transform = nullptr;
  CopyColorTransformMToHFn m_copy = nullptr;
  FreeColorTransformFn m_release = nullptr;
  TranslateStretchRGBBitmapToBinaryFn m_stretch = nullptr;
  TranslateStretchRGBBitmapToGrayBinaryFn m_gray = nullptr;
};

// Ramps of each ink (the module's separation puts a pure ink ramp on its one
// plane) screened by the module through every working set the job builds:
// the ink never leaves a pixel as the ramp darkens, starts at none and ends
// covering the plane.
TEST_F(ScreensInTheDriver, RampsScreenedByTheColourModuleOnlyGainInk) {
  for (const SetCase& c : kSetCases) {
    if (c.screenClass == ScreenClass::k600 && !c.colour) continue;  // the same as mono 300
    SCOPED_TRACE(c.name);
    const int bits = c.levelCount ? 2 : 1;
    HalftoneScreenSet screens{};
    ASSERT_TRUE(bits == 2 ? BuildTwoBitScreenSet(&screens, BuiltIn(c), kNoToneCurves, 0, 0, 0)
                          : BuildHalftoneScreens(&screens, BuiltIn(c), kNoToneCurves, 0, 0, 0));
    for (int p = 0; p < 4; ++p) {
      const HalftoneScreen& s = screens.planes[p];
      if (!s.width) continue;
      SCOPED_TRACE(p);
      // Two tiles each way, so the wrap of the screen is crossed.
      const int w = 2 * s.width, h = 2 * s.height;
      std::vector<int> before(static_cast<std::size_t>(w) * h, 0);
      for (int a = 0; a < 256; a += (a < 8 || a > 247) ? 1 : 7) {
        const uint8_t light = static_cast<uint8_t>(255 - a);
        std::array<Bytes, 4> planes =
            !c.colour         ? Convert(screens, bits, w, h, light, light, light, true)
            : p == PLANE_INDEX_C ? Convert(screens, bits, w, h, light, 255, 255)
            : p == PLANE_INDEX_M ? Convert(screens, bits, w, h, 255, light, 255)
            : p == PLANE_INDEX_Y ? Convert(screens, bits, w, h, 255, 255, light)
                                 : Convert(screens, bits, w, h, light, light, light);
        int ink = 0, lost = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const int level = PixelLevel(planes[p], bits, w, x, y);
            lost += level < before[y * w + x];
            before[y * w + x] = level;
            ink += level;
          }
        EXPECT_EQ(lost, 0) << "value " << a;
        if (a == 0) {
          EXPECT_EQ(ink, 0);
        }
        if (a == 255) {
          EXPECT_EQ(ink, w * h * (bits == 2 ? 3 : 1));
        }
      }
    }
    FreeHalftoneScreenSet(&screens);
  }
}

// The phase set from an origin left of and above the page's corner: the
// module's pixel (x, y) of the area takes screen cell (x - 20, y - 13)
// counted back from the screen's size.
TEST_F(ScreensInTheDriver, PhaseFromANegativeOriginAnchorsTheScreen) {
  HalftoneScreenSet screens{};
  ASSERT_TRUE(BuildHalftoneScreens(&screens, BuiltInColourScreens(ScreenClass::k600), kNoToneCurves, 0, 0, 0));
  SetHalftoneScreenPhase(&screens, -20, -13);
  const int w = 100, h = 60;
  std::array<Bytes, 4> planes = Convert(screens, 1, w, h, 127, 127, 127);
  const HalftoneScreen& k = screens.planes[PLANE_INDEX_K];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int expected = 128 > Cell(k, FloorMod(x - 20, k.width), FloorMod(y - 13, k.height));
      ASSERT_EQ(PixelLevel(planes[PLANE_INDEX_K], 1, w, x, y), expected) << x << ", " << y;
    }
  FreeHalftoneScreenSet(&screens);
}

// DrvResetPDEV carries the job's screens into the new PDEV as copies of its
// own, with their repeat tables, and both PDEVs free what they hold.
TEST_F(ScreensInTheDriver, ResetCarriesTheScreensOver) {
  // The first PDEV loads the model table, which stays.
  auto warm = Enable(rendertest::kColourPrinter);
  ASSERT_TRUE(warm && warm->pdev);
  Disable(warm);
  const std::size_t live = platform::HeapLiveBlocks();
  auto old = Enable(rendertest::kColourPrinter);
  auto fresh = Enable(rendertest::kColourPrinter);
  ASSERT_TRUE(old && old->pdev && fresh && fresh->pdev);
  PDEV* from = old->pdev;
  PDEV* to = fresh->pdev;
  std::vector<uint8_t> curves(1024, 0);
  for (int i = 0; i < 1024; ++i) curves[i] = static_cast<uint8_t>(i % 256);
  from->landscapeSwap = 1;
  BuildJobScreens(from, curves.data());
  from->state |= kStateDocumentStarted;

  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(from), reinterpret_cast<DHPDEV>(to)));
  EXPECT_EQ(to->colorScreenSet, from->colorScreenSet);
  EXPECT_EQ(to->monoScreenSet, from->monoScreenSet);
  const HalftoneScreenSet* pairs[][2] = {{&from->screensColor, &to->screensColor},
                                         {&from->screensColorTurned, &to->screensColorTurned},
                                         {&from->screensMono, &to->screensMono},
                                         {&from->screensMonoTurned, &to->screensMonoTurned}};
  for (auto& pair : pairs)
    for (int p = 0; p < 4; ++p) {
      const HalftoneScreen& a = pair[0]->planes[p];
      const HalftoneScreen& b = pair[1]->planes[p];
      EXPECT_EQ(b.width, a.width);
      EXPECT_EQ(b.height, a.height);
      if (!a.width) continue;
      EXPECT_NE(b.thresholds, a.thresholds);
      EXPECT_EQ(Matrix(b), Matrix(a));
    }
  EXPECT_EQ(to->screensColorTurned.planes[PLANE_INDEX_K].width, from->screensColorTurned.planes[PLANE_INDEX_K].width);

  Disable(old);
  Disable(fresh);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

}  // namespace
