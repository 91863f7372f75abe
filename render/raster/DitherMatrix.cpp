// The built-in threshold tables are dispersed-dot (Bayer) orders spread over
// 1..255, so that every grey level lights an evenly scattered set of cells;
// both carry the identity tone curve.
#include "DitherMatrix.h"

#include <array>
#include <cstring>

#include "Pdev.h"

namespace {

template <int N>
constexpr std::array<uint8_t, N * N> MakeBayerThresholds() {
  // Order index of every cell by the recursive 2 x 2 construction.
  std::array<int, N * N> order{};
  // The loop builds each cell's order index by the recursive 2 x 2 construction; each pass grows
  // the filled square from n x n to 2n x 2n, so for N = 16 the passes use n = 1, 2, 4 and 8.
  order[0] = 0;
  for (int n = 1; n < N; n *= 2) {
    // This is the base 2 x 2 order. In the 2n square, the quadrant at row i / n and column j / n
    // adds this offset to four times the tiled order of the smaller square.
    constexpr int kQuad[2][2] = {{0, 2}, {3, 1}};
    std::array<int, N * N> next{};
    for (int i = 0; i < 2 * n; ++i)
      for (int j = 0; j < 2 * n; ++j) next[i * N + j] = 4 * order[(i % n) * N + (j % n)] + kQuad[i / n][j / n];
    order = next;
  }
  std::array<uint8_t, N * N> thresholds{};
  // This spreads order 0..N²-1 over 1..255. For example, for N = 16, order 0 gives 1, order 255
  // gives 255, and order 128 gives 1 + 32512 / 255 = 128.
  for (int k = 0; k < N * N; ++k) thresholds[k] = static_cast<uint8_t>(1 + order[k] * 254 / (N * N - 1));
  return thresholds;
}

constexpr std::array<uint8_t, 256> MakeIdentityCurve() {
  std::array<uint8_t, 256> curve{};
  for (int k = 0; k < 256; ++k) curve[k] = static_cast<uint8_t>(k);
  return curve;
}

constexpr std::array<uint8_t, 256> kIdentityCurve = MakeIdentityCurve();
constexpr std::array<uint8_t, 16 * 16> kThresholds16 = MakeBayerThresholds<16>();
constexpr std::array<uint8_t, 32 * 32> kThresholds32 = MakeBayerThresholds<32>();

constexpr uint32_t kFullScale = 65025;  // 255 x 255

// The four pieces of the function meet at s = g, s = h and s = 65025 - f. The b == 255 check
// returns before the division by l, which is zero for that b. For a = b = 128 and k = 1, s = 255 <
// g = 16256, so D = 255 * 16256 / 16256 = 255.
uint32_t InputLevel(uint32_t a, uint32_t b, uint32_t k) {
  const uint64_t f = a * b, g = (255 - a) * b, h = 255 * (255 - a), l = (255 - b) * (255 - a), m = (255 - b) * a;
  const uint64_t s = 255 * k;
  if (s < g) return static_cast<uint32_t>(255 * m * k / g);
  if (s < h) return b == 255 ? 0 : static_cast<uint32_t>(f * (s - g) / l + m);
  if (s < kFullScale - f) return b == 255 ? kFullScale : static_cast<uint32_t>(g * (s - h) / m + 255 * a);
  if (b == 0) return 255 * a;
  return static_cast<uint32_t>(l * (s - (kFullScale - f)) / f + 255 * (a + b) - f);
}

// The curve at input D (0..65,025), linear between whole steps; the
// reversed curve is the mirrored one, curve[255] - curve[255 - pos].
int CurveAt(const uint8_t* curve, uint32_t d, bool reverse) {
  const uint32_t pos = d / 255, r = d % 255;
  // D = 65025 would give pos 255, and curve[pos + 1] would then read past the 256-byte curve.
  if (pos >= 255) return curve[255];
  int low = curve[pos], high = curve[pos + 1];
  if (reverse) {
    low = curve[255] - curve[255 - pos];
    high = curve[255] - curve[254 - pos];
  }
  // Rounded linear step. For example, D = 25646 gives pos 100 and r 146; on the identity curve
  // that is 100 + (146 + 127) / 255 = 101.
  return low + (static_cast<int>(r) * (high - low) + 127) / 255;
}

}  // namespace

uint32_t DitherInputLevel(int a, int b, int k) {
  return InputLevel(static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(k));
}

namespace mono {

const DitherTable& BuiltInTable16() {
  // The table is built on first call and points into the constexpr arrays, so it is never freed.
  static const DitherTable table{16, 16, kIdentityCurve.data(), kThresholds16.data()};
  return table;
}

const DitherTable& BuiltInTable32() {
  static const DitherTable table{32, 32, kIdentityCurve.data(), kThresholds32.data()};
  return table;
}

}  // namespace mono

int RemapDitherThresholds(int a, int b, const uint8_t* curve, DitherSize sourceSize, const uint8_t* source,
                          DitherSize destinationSize, uint8_t* destination, bool reverse, int turn) {
  if (!curve || !source || !destination) return 0;
  if (a < 0 || a > 255 || b < 0 || b > 255 || (turn != 0 && turn != 2)) return 0;
  const int w = sourceSize.width, h = sourceSize.height, W = destinationSize.width, H = destinationSize.height;
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return 0;
  // Turn 2 lays source rows along destination columns, so the destination's height must cover the
  // source's width.
  if (turn == 0 ? (W < w || H < h) : (H < w || W < h)) return 0;

  const long long cells = static_cast<long long>(W) * H;
  // Zero marks a cell that no level has taken yet.
  std::memset(destination, 0, static_cast<std::size_t>(cells));
  for (uint32_t k = 1; k <= 254; ++k) {
    const int e = CurveAt(curve, InputLevel(static_cast<uint32_t>(a), static_cast<uint32_t>(b), k), reverse);
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        long long index = turn == 0 ? static_cast<long long>(i) * W + j
                                    : static_cast<long long>(h) * w - 1 - i - static_cast<long long>(j) * W;
        if (index < 0 || index >= cells) continue;
        uint8_t& cell = destination[index];
        if (cell == 0 && e >= source[i * w + j]) cell = static_cast<uint8_t>(k);
      }
    }
  }
  for (long long i = 0; i < cells; ++i)
    if (destination[i] == 0) destination[i] = 255;
  return 1;
}

void FreeDitherMatrix(DitherMatrix* matrix) {
  // The struct is reset to zero, so a second call does nothing. This lets BuildDitherMatrix free
  // first on every build.
  if (matrix->thresholds) GlobalFree(matrix->thresholds);
  *matrix = DitherMatrix{};
}

int BuildDitherMatrix(PDEV* pdev) {
  const mono::DitherTable* table = pdev->ditherTable;
  if (!table) return 0;
  PrivateDevmode& p = pdev->devmode.Private;
  FreeDitherMatrix(&pdev->ditherMatrix);
  const std::size_t cells = static_cast<std::size_t>(table->width) * static_cast<std::size_t>(table->height);
  auto* bytes = static_cast<uint8_t*>(GlobalAlloc(GPTR, cells));
  // The matrix was already freed above, so on failure it stays zeroed and DrvDitherColor answers
  // DCR_SOLID.
  if (!bytes) return 0;
  pdev->ditherMatrix = DitherMatrix{table->width, table->height, bytes};
  // The forced values stay in the job's private DEVMODE after this build.
  if (p.ColorOptionFlags & 0x2) {
    p.UDContrast = 255;
    p.UDDarkness = 0;
  }
  const int turn = pdev->landscapeSwap ? 2 : 0;
  const bool reverse = (p.PageTurnFlags & kPageTurnReverseMonoCurve) != 0;
  const DitherSize size{table->width, table->height};
  RemapDitherThresholds(p.UDDarkness, p.UDContrast, table->curve, size, table->thresholds, size, bytes, reverse, turn);
  return 1;
}

ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul) {
  PDEV* pdev = CheckedPdev(dhpdev);
  if (!pdev || !pul) return DCR_SOLID;
  // Colour jobs, and print mode 0, leave the dithering to GDI.
  if (pdev->devmode.Public.dmColor == DMCOLOR_COLOR || pdev->devmode.Private.UDPrintMode == 0) return DCR_SOLID;
  const DitherMatrix& matrix = pdev->ditherMatrix;
  if (!matrix.thresholds) return DCR_SOLID;

  const uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  // The weights sum to 256, so white (255, 255, 255) gives y = 255.
  const uint8_t y = static_cast<uint8_t>((77 * r + 151 * g + 28 * b) / 256);
  const int bitsPerPixel = iMode == DM_MONOCHROME ? 1 : 24;
  // Each row is padded to 4 bytes. For width 16 this gives 4 bytes at one bit per pixel and 48
  // bytes at 24.
  const std::size_t stride = static_cast<std::size_t>((bitsPerPixel * matrix.width + 31) / 8) & ~std::size_t{3};
  auto* out = reinterpret_cast<BYTE*>(pul);
  std::memset(out, 0, stride * static_cast<std::size_t>(matrix.height));
  for (int row = 0; row < matrix.height; ++row) {
    BYTE* line = out + stride * static_cast<std::size_t>(row);
    for (int x = 0; x < matrix.width; ++x)
      if (y < matrix.thresholds[row * matrix.width + x]) line[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
  }
  return DCR_DRIVER;
}
