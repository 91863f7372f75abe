// The built-in screens are clustered-dot supercells, generated once (at the
// first selection) into static tables of the DLL from the designs below.
// Every design is checked at compile time (its lattice tiles its matrix, its
// repeat counts end tile rows on a byte), so a bad one stops the build
// instead of a page.
//
// Each plane gets its own dot lattice: on paper C and M sit at +-11.3 (or
// 21.8 at 600 x 1200) degrees either side of the vertical, K at 45 and Y at
// 0, so no two planes share an angle and the planes do not beat against each
// other. A threshold is the rank of its pixel in the growth order spread
// over 1..255, so the set of pixels inked at level v (v >= t) always holds
// the set inked at any lower level: the screens are monotonic by
// construction. Two-bit screens hold the same ranks cut into levelCount
// ordinals; their level tables raise ordinal after ordinal from level 0 to 3.
#include "ScreenTables.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "Pdev.h"

namespace {

constexpr long long FloorDiv(long long a, long long b) {
  long long q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr long long FloorMod(long long a, long long m) {
  long long r = a % m;
  return r < 0 ? r + m : r;
}
constexpr long long Abs(long long a) { return a < 0 ? -a : a; }

// ---- Designs ---------------------------------------------------------------------------
// {width, height, u, v, spot stretch, squared pitch}. Screen frequencies in
// lines per inch at the set's resolution.
constexpr ScreenDesign Design(int w, int h, int ux, int uy, int vx, int vy, int spotNum = 1, int spotDen = 1,
                              int xWeight = 1, int yWeight = 1) {
  return ScreenDesign{w, h, ux, uy, vx, vy, spotNum, spotDen, xWeight, yWeight};
}
constexpr ScreenDesign Shifted(ScreenDesign d, int originX, int originY) {
  d.originX = originX;
  d.originY = originY;
  return d;
}

// 600 dpi: C 11.3 deg and M 78.7 deg at 118 lpi (26-pixel dots), Y 0 deg at
// 150 lpi (16), K 45 deg at 106 lpi (32); round dots.
constexpr ScreenDesign kC600 = Design(52, 52, 5, 1, -1, 5);
constexpr ScreenDesign kM600 = Design(52, 52, 1, 5, -5, 1);
constexpr ScreenDesign kY600 = Design(16, 16, 4, 0, 0, 4);
constexpr ScreenDesign kK600 = Design(40, 40, 5, 5, -5, 5);
// 300 dpi: the same lattices at half the frequency (59, 75, 53 lpi). Round
// dots at such coarse cells meet all four neighbours at once near 50% and
// the tone jumps there; a chain dot, stretched 3:2 along its first lattice
// vector, splits that meeting into two smaller steps.
constexpr ScreenDesign kC300 = Design(52, 52, 5, 1, -1, 5, 3, 2);
constexpr ScreenDesign kM300 = Design(52, 52, 1, 5, -5, 1, 3, 2);
constexpr ScreenDesign kY300 = Design(16, 16, 4, 0, 0, 4, 3, 2);
constexpr ScreenDesign kK300 = Design(40, 40, 5, 5, -5, 5, 3, 2);
// 600 x 1200: rows are half as far apart, so a lattice square on paper has
// vectors (a, 2c) and (-c, 2a). C 21.8 and M 68.2 deg at 111 lpi (58-pixel
// dots), Y 0 deg at 150 lpi. The 16 x 20 K matrix holds no square lattice of
// a useful size: its dots sit on a centred 8 x 10 (paper) grid, near 45 deg,
// about 95 lpi.
constexpr ScreenDesign kC600x1200 = Design(116, 116, 5, 4, -2, 10, 1, 1, 4, 1);
constexpr ScreenDesign kM600x1200 = Design(116, 116, 2, 10, -5, 4, 1, 1, 4, 1);
constexpr ScreenDesign kY600x1200 = Shifted(Design(16, 16, 4, 0, 0, 8, 1, 1, 4, 1), 2, 4);
constexpr ScreenDesign kK600x1200 = Design(16, 20, 4, 10, -4, 10, 1, 1, 4, 1);
// Two bits per pixel at 600 dpi: C, M and Y as at 600 dpi, K 45 deg at
// 85 lpi (50-pixel dots, the only useful 45-degree lattice of 20 x 20).
constexpr ScreenDesign kK2Bit = Design(20, 20, 5, 5, -5, 5);
// Monochrome: 45 deg. 300 and 600 dpi share one design (106 lpi at 600);
// 600 x 1200 the same dot on paper; two bits 141 lpi (18-pixel dots).
constexpr ScreenDesign kMono600 = Design(16, 16, 4, 4, -4, 4);
constexpr ScreenDesign kMono600x1200 = Design(32, 32, 4, 8, -4, 8, 1, 1, 4, 1);
constexpr ScreenDesign kMono2Bit = Design(12, 12, 3, 3, -3, 3);

constexpr int kColourLevels = 128;
constexpr int kMonoLevels = 64;

constexpr const ScreenDesign* kColourDesigns[kScreenClassCount][4] = {
    {&kC300, &kM300, &kY300, &kK300},
    {&kC600, &kM600, &kY600, &kK600},
    {&kC600x1200, &kM600x1200, &kY600x1200, &kK600x1200},
    {&kC600, &kM600, &kY600, &kK2Bit},
};
constexpr const ScreenDesign* kMonoDesigns[kScreenClassCount][4] = {
    {nullptr, nullptr, nullptr, &kMono600},
    {nullptr, nullptr, nullptr, &kMono600},
    {nullptr, nullptr, nullptr, &kMono600x1200},
    {nullptr, nullptr, nullptr, &kMono2Bit},
};

// Repeat counts {x C, M, Y, K; y C, M, Y, K}: each set its own table, as the
// PDEV keeps a pointer to the table of the set it selected.
constexpr ScreenRepeatTable kColourRepeats[kScreenClassCount] = {
    {{2, 2, 1, 1}, {2, 2, 1, 1}},
    {{2, 2, 1, 1}, {2, 2, 1, 1}},
    {{2, 2, 1, 5}, {2, 2, 1, 4}},
    {{2, 2, 1, 2}, {2, 2, 1, 2}},
};
constexpr ScreenRepeatTable kMonoRepeats[kScreenClassCount] = {
    {{1, 1, 1, 1}, {1, 1, 1, 1}},
    {{1, 1, 1, 1}, {1, 1, 1, 1}},
    {{1, 1, 1, 1}, {1, 1, 1, 1}},
    {{1, 1, 1, 2}, {1, 1, 1, 2}},
};

constexpr bool IsTwoBit(int c) { return c == static_cast<int>(ScreenClass::kTwoBit); }
constexpr int LevelsOf(bool colour, int c) { return IsTwoBit(c) ? (colour ? kColourLevels : kMonoLevels) : 0; }

// ---- Checks at compile time ----------------------------------------------------------------
// Limits of the generator: pixels of a dot, distance of a pixel from its dot
// centre, dots in a tile.
constexpr int kMaxDotArea = 128;
constexpr int kOffsetSpan = 64;  // displacements -32..31
constexpr int kMaxDots = 1024;

constexpr bool InLattice(const ScreenDesign& d, long long x, long long y) {
  const long long area = DotArea(d);
  return (x * d.vy - y * d.vx) % area == 0 && (y * d.ux - x * d.uy) % area == 0;
}

constexpr bool DesignFits(const ScreenDesign& d, int levels) {
  const long long area = DotArea(d);
  const long long pixels = static_cast<long long>(d.width) * d.height;
  return d.width > 0 && d.height > 0 && area > 0 && area <= kMaxDotArea && pixels % area == 0 &&
         pixels / area <= kMaxDots && pixels <= 65536 && pixels >= (levels ? levels : 255) &&
         InLattice(d, d.width, 0) && InLattice(d, 0, d.height) && Abs(d.ux) + Abs(d.vx) < kOffsetSpan / 2 &&
         Abs(d.uy) + Abs(d.vy) < kOffsetSpan / 2 && d.spotNum > 0 && d.spotDen > 0 && d.xWeight > 0 &&
         d.yWeight > 0;
}

// A tile row (screen width x x repeat pixels) must end on a byte, and the
// tile must be square in pixels: width x x repeat = height x y repeat.
constexpr bool RepeatsFit(const ScreenDesign* const designs[4], const ScreenRepeatTable& repeats, int bitsPerPixel) {
  for (int p = 0; p < 4; ++p) {
    if (!designs[p]) continue;
    const long long across = static_cast<long long>(designs[p]->width) * repeats.x[p];
    if ((across * bitsPerPixel) % 8 != 0 || across != static_cast<long long>(designs[p]->height) * repeats.y[p])
      return false;
  }
  return true;
}

constexpr bool AllDesignsFit() {
  for (int c = 0; c < kScreenClassCount; ++c) {
    for (int p = 0; p < 4; ++p) {
      if (!DesignFits(*kColourDesigns[c][p], LevelsOf(true, c))) return false;
      if (kMonoDesigns[c][p] && !DesignFits(*kMonoDesigns[c][p], LevelsOf(false, c))) return false;
    }
    const int bits = IsTwoBit(c) ? 2 : 1;
    if (!RepeatsFit(kColourDesigns[c], kColourRepeats[c], bits) || !RepeatsFit(kMonoDesigns[c], kMonoRepeats[c], bits))
      return false;
  }
  return true;
}
static_assert(AllDesignsFit(), "a screen design does not tile its matrix, or a repeat count does not fit it");

constexpr int MaxPixels() {
  int most = 0;
  for (int c = 0; c < kScreenClassCount; ++c)
    for (int p = 0; p < 4; ++p) most = std::max(most, kColourDesigns[c][p]->width * kColourDesigns[c][p]->height);
  return most;
}

constexpr std::size_t MatrixBytes() {
  std::size_t total = 0;
  for (int c = 0; c < kScreenClassCount; ++c)
    for (int p = 0; p < 4; ++p) {
      total += static_cast<std::size_t>(kColourDesigns[c][p]->width) * kColourDesigns[c][p]->height;
      if (kMonoDesigns[c][p])
        total += static_cast<std::size_t>(kMonoDesigns[c][p]->width) * kMonoDesigns[c][p]->height;
    }
  return total;
}

// ---- Generator -------------------------------------------------------------------------
// A pixel's place in its dot: displacement from the dot centre in pixels,
// and its lattice coordinates about the centre, scaled so that
// -area <= s, t < area spans the cell.
struct Offset {
  int dx, dy;
  long long s, t;
};

struct PixelPlace {
  long long centreX, centreY;  // the dot centre, not reduced to the tile
  Offset offset;
};

PixelPlace Locate(const ScreenDesign& d, int x, int y) {
  const long long area = DotArea(d);
  const long long px = x - d.originX, py = y - d.originY;
  // Lattice coordinates of the pixel centre, times twice the dot area.
  const long long s = (2 * px + 1) * d.vy - (2 * py + 1) * d.vx;
  const long long t = (2 * py + 1) * d.ux - (2 * px + 1) * d.uy;
  const long long m = FloorDiv(s + area, 2 * area), n = FloorDiv(t + area, 2 * area);
  const long long cx = m * d.ux + n * d.vx + d.originX, cy = m * d.uy + n * d.vy + d.originY;
  return PixelPlace{cx, cy, Offset{static_cast<int>(x - cx), static_cast<int>(y - cy), s - 2 * area * m, t - 2 * area * n}};
}

// Dot first, by rising spot distance, then the holes between dots, by
// falling distance from the hole centre: the dot shape mirrored for the
// shadows, so that tone grows alike on both sides of 50%.
struct SpotKey {
  int phase;
  long long value;
};

SpotKey SpotOf(const Offset& o, const ScreenDesign& d) {
  const long long area = DotArea(d);
  const long long dot = d.spotDen * o.s * o.s + d.spotNum * o.t * o.t;
  const long long hs = area - Abs(o.s), ht = area - Abs(o.t);
  const long long hole = d.spotNum * hs * hs + d.spotDen * ht * ht;
  return dot <= hole ? SpotKey{0, dot} : SpotKey{1, -hole};
}

bool GrowsBefore(const Offset& a, const Offset& b, const ScreenDesign& d) {
  const SpotKey ka = SpotOf(a, d), kb = SpotOf(b, d);
  if (ka.phase != kb.phase) return ka.phase < kb.phase;
  if (ka.value != kb.value) return ka.value < kb.value;
  // Symmetric pixels: a fixed order, the same in every dot.
  if (a.dy != b.dy) return a.dy < b.dy;
  return a.dx < b.dx;
}

long long TorusDistance2(const ScreenDesign& d, int ax, int ay, int bx, int by) {
  long long dx = FloorMod(ax - bx, d.width), dy = FloorMod(ay - by, d.height);
  if (dx * 2 > d.width) dx = d.width - dx;
  if (dy * 2 > d.height) dy = d.height - dy;
  return d.xWeight * dx * dx + d.yWeight * dy * dy;
}

int PlaceIndex(const Offset& o) { return (o.dy + kOffsetSpan / 2) * kOffsetSpan + (o.dx + kOffsetSpan / 2); }

// Writes the growth rank 0..pixels-1 of every pixel, row by row: rank = j x
// dots + the dot's place in the dot order, j being the pixel's place in its
// dot. Every dot is a translate of every other (the lattice tiles the
// matrix), so j is the same for the same place in any dot.
void GrowthRanks(const ScreenDesign& d, uint16_t* ranks) {
  const int area = DotArea(d), dots = DotCount(d);

  // The places of one dot, in growth order.
  std::array<Offset, kMaxDotArea> offsets{};
  std::array<int, kOffsetSpan * kOffsetSpan> growthAt{};
  growthAt.fill(-1);
  int found = 0;
  for (int y = 0; y < d.height && found < area; ++y)
    for (int x = 0; x < d.width && found < area; ++x) {
      const Offset o = Locate(d, x, y).offset;
      if (growthAt[PlaceIndex(o)] >= 0) continue;
      growthAt[PlaceIndex(o)] = 0;
      int j = found++;
      for (; j > 0 && GrowsBefore(o, offsets[j - 1], d); --j) offsets[j] = offsets[j - 1];
      offsets[j] = o;
    }
  for (int j = 0; j < area; ++j) growthAt[PlaceIndex(offsets[j])] = j;

  // The dots by their centre in the tile.
  std::array<int, kMaxDots> centreX{}, centreY{};
  int count = 0;
  auto dotOf = [&](long long cx, long long cy) {
    const int x = static_cast<int>(FloorMod(cx, d.width)), y = static_cast<int>(FloorMod(cy, d.height));
    for (int i = 0; i < count; ++i)
      if (centreX[i] == x && centreY[i] == y) return i;
    centreX[count] = x;
    centreY[count] = y;
    return count++;
  };
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const PixelPlace place = Locate(d, x, y);
      dotOf(place.centreX, place.centreY);
    }

  // Dot order: each next dot the one farthest on paper from those before,
  // so that the dots one level has grown by a pixel lie spread evenly.
  std::array<int, kMaxDots> placeOfDot{};
  std::array<long long, kMaxDots> nearest{};
  std::array<bool, kMaxDots> taken{};
  taken[0] = true;
  for (int i = 0; i < dots; ++i) nearest[i] = TorusDistance2(d, centreX[0], centreY[0], centreX[i], centreY[i]);
  for (int k = 1; k < dots; ++k) {
    int pick = -1;
    for (int i = 0; i < dots; ++i)
      if (!taken[i] && (pick < 0 || nearest[i] > nearest[pick])) pick = i;
    taken[pick] = true;
    placeOfDot[pick] = k;
    for (int i = 0; i < dots; ++i)
      nearest[i] = std::min(nearest[i], TorusDistance2(d, centreX[pick], centreY[pick], centreX[i], centreY[i]));
  }

  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const PixelPlace place = Locate(d, x, y);
      const int dot = dotOf(place.centreX, place.centreY);
      ranks[y * d.width + x] = static_cast<uint16_t>(growthAt[PlaceIndex(place.offset)] * dots + placeOfDot[dot]);
    }
}

// One-bit thresholds 1..255: rank r gets 1 + r x 255 / pixels, so level v
// inks ceil(v x pixels / 255) pixels once the job's remap has made "ink when
// v > stored" mean v >= t: none at 0, all at 255.
// Two-bit cell ordinals 0..L-1: the ranks cut into L runs of almost equal
// size, so an ordinal is the j-th pixel of a few dots spread over the tile.
void FillMatrix(const ScreenDesign& d, int levels, uint8_t* out) {
  const int pixels = d.width * d.height;
  std::array<uint16_t, MaxPixels()> ranks;
  GrowthRanks(d, ranks.data());
  for (int p = 0; p < pixels; ++p)
    out[p] = static_cast<uint8_t>(levels ? ranks[p] * levels / pixels : 1 + ranks[p] * 255 / pixels);
}

// Level table of 256 rows (plane value v) of L entries (ordinal o): the
// value's share of the 3 x L level steps, U(v) = round(3 L v / 255), goes out
// ordinal by ordinal, each raised to level 3 before the next starts. Every
// entry rises with v, all 0 at v = 0 and all 3 at 255, and at most one
// ordinal is part-way: the ring at the dots' edge.
void FillLevelTable(int levels, uint8_t* out) {
  for (int v = 0; v < 256; ++v) {
    const int steps = (6 * levels * v + 255) / 510;
    for (int o = 0; o < levels; ++o) out[v * levels + o] = static_cast<uint8_t>(std::clamp(steps - 3 * o, 0, 3));
  }
}

// ---- The built-in sets -------------------------------------------------------------------
// The sets are only ever read (the builders copy them); the record type is
// shared with the colour module and has no const members.
class BuiltInSets {
 public:
  BuiltInSets() {
    FillLevelTable(kColourLevels, m_colourLevels.data());
    FillLevelTable(kMonoLevels, m_monoLevels.data());
    std::size_t used = 0;
    for (int c = 0; c < kScreenClassCount; ++c) {
      Fill(&m_colour[c], kColourDesigns[c], LevelsOf(true, c), m_colourLevels.data(), &used);
      Fill(&m_mono[c], kMonoDesigns[c], LevelsOf(false, c), m_monoLevels.data(), &used);
    }
  }
  const HalftoneScreenSet& Colour(int c) const { return m_colour[c]; }
  const HalftoneScreenSet& Mono(int c) const { return m_mono[c]; }

 private:
  void Fill(HalftoneScreenSet* set, const ScreenDesign* const designs[4], int levels, uint8_t* levelTable,
            std::size_t* used) {
    *set = HalftoneScreenSet{};
    set->mode = HALFTONE_MODE_THRESHOLD;
    for (int p = 0; p < 4; ++p) {
      if (!designs[p]) continue;
      const ScreenDesign& d = *designs[p];
      uint8_t* matrix = m_matrices.data() + *used;
      *used += static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height);
      FillMatrix(d, levels, matrix);
      set->planes[p] = HalftoneScreen{d.width, d.height, 0, 0, d.width, 0, matrix, levels ? levelTable : nullptr,
                                      levels ? 8 : 0, levels};
    }
  }

  std::array<uint8_t, MatrixBytes()> m_matrices{};
  std::array<uint8_t, 256 * kColourLevels> m_colourLevels{};
  std::array<uint8_t, 256 * kMonoLevels> m_monoLevels{};
  HalftoneScreenSet m_colour[kScreenClassCount]{};
  HalftoneScreenSet m_mono[kScreenClassCount]{};
};

const BuiltInSets& Sets() {
  static const BuiltInSets sets;
  return sets;
}

constexpr int Index(ScreenClass c) { return static_cast<int>(c); }

}  // namespace

ScreenClass ScreenClassFor(int resolution, uint32_t resolutionFlags) {
  if (resolution == 300 && !(resolutionFlags & kResolutionDoubled300)) return ScreenClass::k300;
  if (resolution == 600 && (resolutionFlags & kResolutionTwoBit)) return ScreenClass::kTwoBit;
  if (resolution == 600 && (resolutionFlags & kResolution600x1200)) return ScreenClass::k600x1200;
  return ScreenClass::k600;
}

const HalftoneScreenSet& BuiltInColourScreens(ScreenClass c) { return Sets().Colour(Index(c)); }
const HalftoneScreenSet& BuiltInMonoScreens(ScreenClass c) { return Sets().Mono(Index(c)); }
const ScreenRepeatTable& BuiltInColourRepeats(ScreenClass c) { return kColourRepeats[Index(c)]; }
const ScreenRepeatTable& BuiltInMonoRepeats(ScreenClass c) { return kMonoRepeats[Index(c)]; }

const ScreenDesign* BuiltInDesign(bool colour, ScreenClass c, int plane) {
  if (plane < 0 || plane > 3) return nullptr;
  return colour ? kColourDesigns[Index(c)][plane] : kMonoDesigns[Index(c)][plane];
}
