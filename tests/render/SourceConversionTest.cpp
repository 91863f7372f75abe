// Source conversion and turning: the byte-wise kernels against their
// per-pixel reference over dense grids (every depth, both turns, every
// mirror, sizes around a byte, windows cut on odd pixels, sentinel-filled
// targets); each routine against its pixel formula; and the turned data
// against MapRectToPage, pixel by pixel, which is what the renderers rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FormatDepth.h"
#include "PageMapping.h"
#include "Pdev.h"
#include "Rotation.h"
#include "RotationKernels.h"
#include "SourceConversion.h"
#include "platform/Control.h"
#include "platform/EngineHost.h"
#include "platform/Win32.h"

namespace {

constexpr uint8_t kSentinel = 0xAA;

uint32_t PixelOf(const uint8_t* row, int bits, int64_t x) {
  if (bits < 8) {
    const int64_t bit = x * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
  }
  uint32_t v = 0;
  for (int i = 0; i < bits / 8; ++i) v |= static_cast<uint32_t>(row[x * (bits / 8) + i]) << (8 * i);
  return v;
}

using rendertest::DepthOf;

// A bitmap with random bits whose SURFOBJ is filled as GDI fills one.
struct Bitmap {
  Bitmap(ULONG format, LONG cx, LONG cy, uint32_t seed, bool bottomUp = false, LONG extraStride = 0) {
    const int bits = DepthOf(format);
    stride = static_cast<LONG>((static_cast<int64_t>(cx) * bits + 31) / 32 * 4) + extraStride;
    data.resize(static_cast<size_t>(stride) * cy);
    std::mt19937 rng(seed);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(rng());
    so.sizlBitmap = {cx, cy};
    so.cjBits = static_cast<ULONG>(data.size());
    so.pvBits = data.data();
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    if (bottomUp) {
      so.pvScan0 = data.data() + static_cast<size_t>(stride) * (cy - 1);
      so.lDelta = -stride;
    } else {
      so.pvScan0 = data.data();
      so.lDelta = stride;
      so.fjBitmap = BMF_TOPDOWN;
    }
  }
  uint32_t Pixel(int64_t x, int64_t y) const {
    return PixelOf(static_cast<const uint8_t*>(so.pvScan0) + y * so.lDelta, DepthOf(so.iBitmapFormat), x);
  }
  std::vector<uint8_t> data;
  LONG stride = 0;
  SURFOBJ so{};
};

struct TurnCase {
  const char* name;
  bool swap;
  bool half;
  ULONG type;
};

constexpr TurnCase kTurns[] = {
    {"no turn", false, false, kSourceTurnNone},
    {"quarter and half turn", true, true, kSourceTurnHalfAndQuarter},
    {"half turn", false, true, kSourceTurnHalf},
    {"quarter turn", true, false, kSourceTurnQuarter},
};

// A logical page of 37 x 23 (cellWidth x cellHeight) turned as asked.
std::unique_ptr<PDEV> MakePdev(bool swap, bool half) {
  auto pdev = std::make_unique<PDEV>();
  pdev->signature = pdev->signature2 = kPdevSignature;
  pdev->resolution = 600;
  pdev->landscapeSwap = swap ? 1 : 0;
  pdev->cellWidth = 37;
  pdev->cellHeight = 23;
  PrivateDevmode& p = pdev->devmode.Private;
  p.NupColumns = p.NupRows = p.PagesPerSheet = 1;
  if (half) p.PageTurnFlags |= kPageTurn180;
  return pdev;
}

std::unique_ptr<PDEV> MakePdev(const TurnCase& turn) { return MakePdev(turn.swap, turn.half); }

// Global blocks owned by a test, released at its end.
struct GlobalBlock {
  explicit GlobalBlock(BYTE* p = nullptr) : bytes(p) {}
  ~GlobalBlock() {
    if (bytes) GlobalFree(bytes);
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  BYTE* bytes;
};

// ---- Kernels ------------------------------------------------------------------------------------

std::string Describe(int bits, rotation::Turn turn, rotation::AxisMap rows, rotation::AxisMap columns, int64_t r,
                     int64_t c) {
  return std::to_string(bits) + " bpp " + (turn == rotation::Turn::kStraight ? "straight" : "transposed") + " rows {" +
         std::to_string(rows.origin) + ", " + std::to_string(rows.step) + "} columns {" +
         std::to_string(columns.origin) + ", " + std::to_string(columns.step) + "} target " + std::to_string(r) +
         " x " + std::to_string(c);
}

TEST(RotationKernels, FastKernelsMatchReferenceOverDenseGrid) {
  using rotation::AxisMap;
  using rotation::Turn;
  std::mt19937 rng(7);
  constexpr int64_t kWidth = 29, kHeight = 27;
  const int64_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 16, 17, 33};
  for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
    const int64_t sourceStride = (kWidth * bits + 31) / 32 * 4 + 3;
    std::vector<uint8_t> source(static_cast<size_t>(sourceStride * kHeight));
    for (uint8_t& byte : source) byte = static_cast<uint8_t>(rng());
    for (bool bottomUp : {false, true}) {
      // A window cut on odd pixels, inside the bitmap.
      rotation::SourceView view{bottomUp ? source.data() + sourceStride * (kHeight - 1) : source.data(),
                                bottomUp ? -sourceStride : sourceStride,
                                3,
                                1,
                                kWidth - 2,
                                kHeight - 4};
      for (Turn turn : {Turn::kStraight, Turn::kTransposed}) {
        for (int rowStep : {1, -1}) {
          for (int columnStep : {1, -1}) {
            for (int64_t rows : sizes) {
              for (int64_t columns : sizes) {
                // Origins that put the map partly outside the window, and
                // wholly inside it.
                const AxisMap rowMap{static_cast<int64_t>(rng() % (kHeight + 8)) - 4, rowStep};
                const AxisMap columnMap{static_cast<int64_t>(rng() % (kWidth + 8)) - 4, columnStep};
                const int64_t rowBytes = (columns * bits + 7) / 8 + static_cast<int64_t>(rng() % 2);
                const int64_t stride = rowBytes + 2;
                std::vector<uint8_t> fast(static_cast<size_t>(stride * (rows + 1)), kSentinel);
                std::vector<uint8_t> reference = fast;
                const rotation::TargetView fastTarget{fast.data(), static_cast<ptrdiff_t>(stride), rows, columns,
                                                      rowBytes};
                rotation::TargetView referenceTarget = fastTarget;
                referenceTarget.scan0 = reference.data();
                ASSERT_TRUE(rotation::MapPixels(bits, turn, view, rowMap, columnMap, fastTarget));
                ASSERT_TRUE(rotation::MapPixelsReference(bits, turn, view, rowMap, columnMap, referenceTarget));
                if (fast != reference) {
                  ADD_FAILURE() << Describe(bits, turn, rowMap, columnMap, rows, columns);
                  return;
                }
                // Beyond rowBytes and below the last row nothing is touched.
                for (int64_t r = 0; r <= rows; ++r)
                  for (int64_t i = r == rows ? 0 : rowBytes; i < stride; ++i)
                    ASSERT_EQ(fast[static_cast<size_t>(r * stride + i)], kSentinel)
                        << Describe(bits, turn, rowMap, columnMap, rows, columns);
              }
            }
          }
        }
      }
    }
  }
}

TEST(RotationKernels, ReferenceReadsTheDefinition) {
  // A 3 x 2 8-bit block transposed with rows from the bottom up: output row
  // i is source column i, bottom row first.
  const uint8_t source[] = {1, 2, 3, 0, 4, 5, 6, 0};
  const rotation::SourceView view{source, 4, 0, 0, 3, 2};
  uint8_t out[3 * 4];
  std::memset(out, kSentinel, sizeof out);
  const rotation::TargetView target{out, 4, 3, 2, 4};
  ASSERT_TRUE(rotation::MapPixelsReference(8, rotation::Turn::kTransposed, view, {1, -1}, {0, 1}, target));
  const uint8_t expected[] = {4, 1, 0, 0, 5, 2, 0, 0, 6, 3, 0, 0};
  EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));
  EXPECT_FALSE(rotation::MapPixels(3, rotation::Turn::kStraight, view, {0, 1}, {0, 1}, target));
  EXPECT_FALSE(rotation::IsKernelDepth(12));
}

TEST(RotationKernels, WideningMatchesReference) {
  for (size_t length : {1u, 2u, 3u, 7u}) {
    std::vector<uint8_t> narrow(length);
    for (unsigned value = 0; value < 256; ++value) {
      for (size_t i = 0; i < length; ++i) narrow[i] = static_cast<uint8_t>(value * (i + 1) + 17 * i);
      std::vector<uint8_t> inPlace(2 * length + 1, kSentinel), reference(2 * length);
      std::memcpy(inPlace.data(), narrow.data(), length);
      rotation::WidenBitsInPlace(inPlace.data(), length);
      rotation::WidenBitsReference(narrow.data(), length, reference.data());
      ASSERT_EQ(0, std::memcmp(inPlace.data(), reference.data(), 2 * length)) << value;
      ASSERT_EQ(inPlace[2 * length], kSentinel);
    }
  }
  const uint8_t bits = 0xA1;
  uint8_t wide[2];
  rotation::WidenBitsReference(&bits, 1, wide);
  EXPECT_EQ(wide[0], 0xCC);  // 1 0 1 0
  EXPECT_EQ(wide[1], 0x03);  // 0 0 0 1
}

// ---- ReadSourceRowsRGB ---------------------------------------------------------------------------

struct RowsCase {
  ULONG format;
  LONG x;
  LONG columns;
};

// The 24-bit value stored for source pixel (x, y): the pixel, or its
// translation when there is one, in the low 24 bits.
uint32_t ExpectedRgb(const Bitmap& bitmap, int64_t x, int64_t y, XLATEOBJ* xlate) {
  const uint32_t v = bitmap.Pixel(x, y);
  return (xlate ? XLATEOBJ_iXlate(xlate, v) : v) & 0xFFFFFF;
}

TEST(ReadSourceRowsRGB, EveryDepthTailAndOffsetWithAndWithoutTranslation) {
  const ULONG table[256] = {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0, 0x00D0E0F0, 0x00FFFFFF,
                            0x00123456, 0x00654321, 0x00ABCDEF, 0x00FEDCBA, 0x00111111, 0x00222222,
                            0x00333333, 0x00444444, 0x00555555, 0x00666666, 0x00777777};
  platform::engine::XlateObject indexed = platform::engine::XlateObject::Table(table);
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  HPALETTE fields = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  platform::engine::XlateObject swapped(bgr, rgb), from565(fields, rgb);
  platform::engine::XlateObject trivial = platform::engine::XlateObject::Trivial();

  for (ULONG format : {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP}) {
    const int bits = DepthOf(format);
    const int perByte = bits < 8 ? 8 / bits : 1;
    XLATEOBJ* translations[] = {nullptr, trivial.Get(),
                                bits <= 8 ? indexed.Get() : (bits == 16 ? from565.Get() : swapped.Get())};
    for (bool bottomUp : {false, true}) {
      Bitmap source(format, 21, 5, 31u + bits, bottomUp, 4);
      for (XLATEOBJ* xlate : translations) {
        for (LONG x = 0; x <= 9; ++x) {
          for (LONG columns = 1; columns <= perByte + 1 && x + columns <= 21; ++columns) {
            SCOPED_TRACE(std::to_string(bits) + " bpp x " + std::to_string(x) + " columns " + std::to_string(columns) +
                         (bottomUp ? " bottom-up" : "") + (xlate ? " translated" : ""));
            const LONG rows = 3, y = 1;
            const size_t stride = static_cast<size_t>(RgbRowBytes(columns));
            std::vector<uint8_t> out(stride * rows + 5, kSentinel);
            ASSERT_TRUE(ReadSourceRowsRGB(&source.so, out.data(), out.size(), xlate, {x, y}, bits, {columns, rows}));
            for (LONG r = 0; r < rows; ++r) {
              for (LONG i = 0; i < columns; ++i) {
                const uint8_t* p = out.data() + r * stride + 3 * i;
                const uint32_t got = p[0] | p[1] << 8 | p[2] << 16;
                ASSERT_EQ(got, ExpectedRgb(source, x + i, y + r, xlate)) << "row " << r << " pixel " << i;
              }
              // The pad bytes of the row are not written.
              for (size_t i = 3 * columns; i < stride; ++i) ASSERT_EQ(out[r * stride + i], kSentinel);
            }
            for (size_t i = stride * rows; i < out.size(); ++i) ASSERT_EQ(out[i], kSentinel);

            // The fast reader against the per-pixel reference.
            std::vector<uint8_t> fast(stride * rows, kSentinel), reference = fast;
            sourcerows::RowsRequest request{static_cast<const uint8_t*>(source.so.pvScan0),
                                            source.so.lDelta,
                                            bits,
                                            x,
                                            y,
                                            columns,
                                            rows,
                                            xlate,
                                            fast.data(),
                                            stride};
            ASSERT_TRUE(sourcerows::ReadRows(request));
            request.output = reference.data();
            ASSERT_TRUE(sourcerows::ReadRowsReference(request));
            ASSERT_EQ(fast, reference);
          }
        }
      }
    }
  }
  EngDeletePalette(rgb);
  EngDeletePalette(bgr);
  EngDeletePalette(fields);
}

TEST(ReadSourceRowsRGB, ValuesWithoutTranslationFollowTheFormat) {
  // 1 bpp from x = 5 starts at bit 2 of the first byte.
  Bitmap one(BMF_1BPP, 16, 1, 1);
  one.data[0] = 0x24;  // bits 5 and 2
  uint8_t out[8];
  ASSERT_TRUE(ReadSourceRowsRGB(&one.so, out, sizeof out, nullptr, {5, 0}, 1, {1, 1}));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  // 4 bpp: the high nibble for an even x.
  Bitmap four(BMF_4BPP, 8, 1, 1);
  four.data[1] = 0x9C;
  ASSERT_TRUE(ReadSourceRowsRGB(&four.so, out, sizeof out, nullptr, {2, 0}, 4, {2, 1}));
  EXPECT_EQ(out[0], 0x9);
  EXPECT_EQ(out[3], 0xC);
  // 16 bpp: {low, high, 0}; 32 bpp: its three low bytes.
  Bitmap sixteen(BMF_16BPP, 2, 1, 1);
  sixteen.data[2] = 0x34;
  sixteen.data[3] = 0x12;
  ASSERT_TRUE(ReadSourceRowsRGB(&sixteen.so, out, sizeof out, nullptr, {1, 0}, 16, {1, 1}));
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x12);
  EXPECT_EQ(out[2], 0);
  Bitmap thirtyTwo(BMF_32BPP, 1, 1, 1);
  const uint8_t word[] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(thirtyTwo.data.data(), word, 4);
  ASSERT_TRUE(ReadSourceRowsRGB(&thirtyTwo.so, out, sizeof out, nullptr, {0, 0}, 32, {1, 1}));
  EXPECT_EQ(0, std::memcmp(out, word, 3));
}

TEST(ReadSourceRowsRGB, RefusesWhatDoesNotFitBeforeReading) {
  Bitmap source(BMF_8BPP, 10, 4, 3);
  const size_t exact = static_cast<size_t>(RgbRowBytes(4)) * 1 + 3 * 4;  // two rows of four
  std::vector<uint8_t> out(64, kSentinel);
  struct Refusal {
    const char* name;
    POINTL origin;
    ULONG bits;
    SIZEL size;
    size_t outputBytes;
  };
  const Refusal refusals[] = {
      {"depth not the surface's", {0, 0}, 24, {4, 2}, out.size()},
      {"columns past the right edge", {7, 0}, 8, {4, 2}, out.size()},
      {"rows past the bottom", {0, 3}, 8, {4, 2}, out.size()},
      {"negative origin", {-1, 0}, 8, {4, 2}, out.size()},
      {"negative size", {0, 0}, 8, {-4, 2}, out.size()},
      {"output one byte short", {0, 0}, 8, {4, 2}, exact - 1},
      {"columns overflowing", {1, 0}, 8, {0x7FFFFFFF, 1}, out.size()},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadSourceRowsRGB(&source.so, out.data(), c.outputBytes, nullptr, c.origin, c.bits, c.size));
    for (uint8_t byte : out) ASSERT_EQ(byte, kSentinel);
  }
  EXPECT_TRUE(ReadSourceRowsRGB(&source.so, out.data(), exact, nullptr, {0, 0}, 8, {4, 2}));
  EXPECT_TRUE(ReadSourceRowsRGB(&source.so, nullptr, 0, nullptr, {0, 0}, 8, {0, 2}));

  // A stride narrower than the width claims, and an unknown format.
  Bitmap narrow(BMF_24BPP, 10, 2, 3);
  narrow.so.lDelta = 29;
  EXPECT_FALSE(ReadSourceRowsRGB(&narrow.so, out.data(), out.size(), nullptr, {0, 0}, 24, {1, 1}));
  Bitmap rle(BMF_8BPP, 4, 1, 3);
  rle.so.iBitmapFormat = BMF_8RLE;
  EXPECT_FALSE(ReadSourceRowsRGB(&rle.so, out.data(), out.size(), nullptr, {0, 0}, 8, {1, 1}));
  EXPECT_FALSE(ReadSourceRowsRGB(nullptr, out.data(), out.size(), nullptr, {0, 0}, 8, {1, 1}));
}

// ---- RotateSourceBitmap ----------------------------------------------------------------------------

// The source pixel of output (row i, column k) for the rotation type.
POINTL SourcePixelOf(ULONG type, const RECTL& rect, int64_t i, int64_t k) {
  switch (type) {
    case kSourceTurnHalfAndQuarter:
      return {static_cast<LONG>(rect.left + i), static_cast<LONG>(rect.bottom - 1 - k)};
    case kSourceTurnHalf:
      return {static_cast<LONG>(rect.right - 1 - k), static_cast<LONG>(rect.bottom - 1 - i)};
    default:
      return {static_cast<LONG>(rect.right - 1 - i), static_cast<LONG>(rect.top + k)};
  }
}

// Every output pixel against the formula; pad bits zero.
void CheckTurnedBitmap(const Bitmap& source, const RECTL& rect, ULONG type, const BYTE* out, LONG rowBytes) {
  const int bits = DepthOf(source.so.iBitmapFormat);
  const bool quarter = type != kSourceTurnHalf;
  const int64_t rows = quarter ? rect.right - rect.left : rect.bottom - rect.top;
  const int64_t columns = quarter ? rect.bottom - rect.top : rect.right - rect.left;
  ASSERT_EQ(rowBytes, (columns * bits + 31) / 32 * 4);
  for (int64_t i = 0; i < rows; ++i) {
    const BYTE* row = out + i * rowBytes;
    for (int64_t k = 0; k < columns; ++k) {
      const POINTL p = SourcePixelOf(type, rect, i, k);
      ASSERT_EQ(PixelOf(row, bits, k), source.Pixel(p.x, p.y)) << "row " << i << " column " << k;
    }
    for (int64_t bit = columns * bits; bit < 8 * rowBytes; ++bit)
      ASSERT_EQ(row[bit / 8] & (0x80 >> (bit % 8)), 0) << "pad bit " << bit << " of row " << i;
  }
}

TEST(RotateSourceBitmap, PortraitWithoutHalfTurnNeedsNoTurn) {
  auto pdev = MakePdev(false, false);
  Bitmap source(BMF_8BPP, 4, 4, 1);
  const RECTL rect{0, 0, 4, 4};
  LONG rowBytes = 123;
  EXPECT_EQ(SourceRotationType(pdev.get()), kSourceTurnNone);
  EXPECT_EQ(RotateSourceBitmap(pdev.get(), &source.so, &rect, &rowBytes), nullptr);
  EXPECT_EQ(rowBytes, 0);
  EXPECT_EQ(SourceRotationType(nullptr), kSourceTurnNone);
}

TEST(RotateSourceBitmap, ThreeByTwoEightBitTypeOne) {
  auto pdev = MakePdev(true, true);
  Bitmap source(BMF_8BPP, 5, 4, 1);
  const RECTL rect{1, 1, 4, 3};  // 3 x 2
  LONG rowBytes = 0;
  GlobalBlock out(RotateSourceBitmap(pdev.get(), &source.so, &rect, &rowBytes));
  ASSERT_NE(out.bytes, nullptr);
  EXPECT_EQ(rowBytes, 4);  // two pixels padded to 4 bytes
  // Row 0 is column 1 read from the bottom row up.
  EXPECT_EQ(out.bytes[0], source.Pixel(1, 2));
  EXPECT_EQ(out.bytes[1], source.Pixel(1, 1));
  EXPECT_EQ(out.bytes[2], 0);
  EXPECT_EQ(out.bytes[8], source.Pixel(3, 2));
}

TEST(RotateSourceBitmap, EveryFormatTypeTailAndOffset) {
  for (const TurnCase& turn : kTurns) {
    if (turn.type == kSourceTurnNone) continue;
    auto pdev = MakePdev(turn);
    for (ULONG format : {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP}) {
      const int bits = DepthOf(format);
      const int perByte = bits < 8 ? 8 / bits : 1;
      for (bool bottomUp : {false, true}) {
        Bitmap source(format, 19, 11, 100u + bits, bottomUp, 2);
        for (LONG left = 0; left <= 8; ++left) {
          for (LONG width = 1; width <= perByte + 1 && width <= 9; ++width) {
            for (LONG top : {0, 3}) {
              for (LONG height : {1, 2, 7, 8}) {
                const RECTL rect{left, top, left + width, top + height};
                SCOPED_TRACE(std::string(turn.name) + ", " + std::to_string(bits) + " bpp" +
                             (bottomUp ? " bottom-up" : "") + ", rect " + std::to_string(left) + "," +
                             std::to_string(top) + " " + std::to_string(width) + "x" + std::to_string(height));
                LONG rowBytes = 0;
                GlobalBlock out(RotateSourceBitmap(pdev.get(), &source.so, &rect, &rowBytes));
                ASSERT_NE(out.bytes, nullptr);
                CheckTurnedBitmap(source, rect, turn.type, out.bytes, rowBytes);
              }
            }
          }
        }
        // A large block crosses many kernel blocks and tiles.
        const RECTL large{1, 0, 18, 11};
        LONG rowBytes = 0;
        GlobalBlock out(RotateSourceBitmap(pdev.get(), &source.so, &large, &rowBytes));
        ASSERT_NE(out.bytes, nullptr);
        CheckTurnedBitmap(source, large, turn.type, out.bytes, rowBytes);
      }
    }
  }
}

TEST(RotateSourceBitmap, ReusesTheStretchBufferWhenLargeEnough) {
  auto pdev = MakePdev(true, false);
  Bitmap source(BMF_24BPP, 9, 5, 4);
  const RECTL rect{1, 1, 8, 4};  // 7 x 3: 7 rows of 3 pixels, 12 bytes each
  const size_t needed = 7 * 12;
  std::vector<BYTE> buffer(needed + 16, kSentinel);
  pdev->stretchBuffer = buffer.data();
  pdev->stretchBufferBytes = static_cast<uint32_t>(buffer.size());
  LONG rowBytes = 0;
  BYTE* out = RotateSourceBitmap(pdev.get(), &source.so, &rect, &rowBytes);
  ASSERT_EQ(out, buffer.data());
  CheckTurnedBitmap(source, rect, kSourceTurnQuarter, out, rowBytes);
  for (size_t i = needed; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kSentinel);
  const size_t live = platform::HeapLiveBlocks();
  ReleaseTurnedBits(pdev.get(), &source.so, out);  // not freed
  EXPECT_EQ(platform::HeapLiveBlocks(), live);

  // One byte too small: a block of its own.
  pdev->stretchBufferBytes = static_cast<uint32_t>(needed - 1);
  GlobalBlock own(RotateSourceBitmap(pdev.get(), &source.so, &rect, &rowBytes));
  ASSERT_NE(own.bytes, nullptr);
  EXPECT_NE(own.bytes, buffer.data());
  CheckTurnedBitmap(source, rect, kSourceTurnQuarter, own.bytes, rowBytes);

  // A source whose bits lie in the stretch buffer is not overwritten.
  std::vector<BYTE> shared(source.data);
  shared.resize(shared.size() + 256, 0);
  Bitmap copy = source;
  copy.so.pvScan0 = copy.so.pvBits = shared.data();
  pdev->stretchBuffer = shared.data();
  pdev->stretchBufferBytes = static_cast<uint32_t>(shared.size());
  GlobalBlock separate(RotateSourceBitmap(pdev.get(), &copy.so, &rect, &rowBytes));
  ASSERT_NE(separate.bytes, nullptr);
  EXPECT_NE(separate.bytes, shared.data());
  CheckTurnedBitmap(source, rect, kSourceTurnQuarter, separate.bytes, rowBytes);
  EXPECT_EQ(0, std::memcmp(shared.data(), source.data.data(), source.data.size()));
}

TEST(RotateSourceBitmap, RefusesBeforeAllocatingOrReading) {
  auto pdev = MakePdev(true, false);
  Bitmap source(BMF_8BPP, 8, 6, 5);
  const size_t live = platform::HeapLiveBlocks();
  struct Refusal {
    const char* name;
    RECTL rect;
  };
  const Refusal refusals[] = {
      {"right past the surface", {0, 0, 9, 2}}, {"bottom past the surface", {0, 0, 2, 7}},
      {"negative left", {-1, 0, 2, 2}},         {"empty", {2, 2, 2, 4}},
      {"edges out of order", {4, 0, 2, 2}},     {"far outside", {0x7FFFFFF0, 0, 0x7FFFFFFF, 1}},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    LONG rowBytes = 7;
    EXPECT_EQ(RotateSourceBitmap(pdev.get(), &source.so, &c.rect, &rowBytes), nullptr);
    EXPECT_EQ(rowBytes, 0);
  }
  const RECTL rect{0, 0, 2, 2};
  LONG rowBytes = 0;
  Bitmap narrow(BMF_32BPP, 8, 2, 5);
  narrow.so.lDelta = 31;  // less than 8 pixels of 4 bytes
  EXPECT_EQ(RotateSourceBitmap(pdev.get(), &narrow.so, &rect, &rowBytes), nullptr);
  Bitmap hollow(BMF_8BPP, 8, 2, 5);
  hollow.so.pvScan0 = nullptr;
  EXPECT_EQ(RotateSourceBitmap(pdev.get(), &hollow.so, &rect, &rowBytes), nullptr);
  Bitmap rle(BMF_8BPP, 8, 2, 5);
  rle.so.iBitmapFormat = BMF_8RLE;
  EXPECT_EQ(RotateSourceBitmap(pdev.get(), &rle.so, &rect, &rowBytes), nullptr);
  // Each format routine serves its own format and the three types only.
  EXPECT_EQ(RotateBits24(pdev.get(), &source.so, &rect, kSourceTurnQuarter, &rowBytes), nullptr);
  EXPECT_EQ(RotateBits8(pdev.get(), &source.so, &rect, 0, &rowBytes), nullptr);
  EXPECT_EQ(RotateBits8(pdev.get(), &source.so, &rect, 4, &rowBytes), nullptr);
  EXPECT_EQ(RotateBits8(pdev.get(), &source.so, nullptr, kSourceTurnQuarter, &rowBytes), nullptr);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);

  GlobalBlock direct(RotateBits8(pdev.get(), &source.so, &rect, kSourceTurnHalf, &rowBytes));
  ASSERT_NE(direct.bytes, nullptr);
  CheckTurnedBitmap(source, rect, kSourceTurnHalf, direct.bytes, rowBytes);
}

TEST(RotateSourceBitmap, FailedAllocationReturnsNull) {
  auto pdev = MakePdev(false, true);
  Bitmap source(BMF_16BPP, 8, 6, 5);
  const RECTL rect{0, 0, 8, 6};
  const size_t live = platform::HeapLiveBlocks();
  platform::HeapFailNthAllocation(1);
  LONG rowBytes = 9;
  EXPECT_EQ(RotateSourceBitmap(pdev.get(), &source.so, &rect, &rowBytes), nullptr);
  platform::HeapFailNthAllocation(0);
  EXPECT_EQ(rowBytes, 0);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

// ---- Masks --------------------------------------------------------------------------------------------

// Mask pixel (column, row) or 0 off the mask.
uint32_t MaskPixel(const Bitmap& mask, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= mask.so.sizlBitmap.cx || y >= mask.so.sizlBitmap.cy) return 0;
  return mask.Pixel(x, y);
}

// A turned mask pixel: 1 bit, or a two-bit pixel that must be 00 or 11.
uint32_t TurnedMaskPixel(const BYTE* bits, LONG stride, int outBits, int64_t x, int64_t y) {
  const uint32_t v = PixelOf(bits + y * stride, outBits, x);
  if (outBits == 2) {
    EXPECT_TRUE(v == 0 || v == 3) << "pixel " << x << "," << y;
    return v ? 1 : 0;
  }
  return v;
}

TEST(GetTurnedMaskBits, WithoutTurnHandsBackTheMaskItself) {
  auto pdev = MakePdev(false, false);
  for (bool bottomUp : {false, true}) {
    Bitmap mask(BMF_1BPP, 20, 6, 9, bottomUp);
    LONG stride = 0;
    POINTL position{3, 2};
    const RECTL dest{10, 10, 15, 12};
    BYTE* bits = GetTurnedMaskBits(pdev.get(), &mask.so, &stride, &position, &dest);
    EXPECT_EQ(bits, mask.so.pvScan0);
    EXPECT_EQ(stride, mask.so.lDelta);
    EXPECT_EQ(position.x, 3);
    EXPECT_EQ(position.y, 2);
    const size_t live = platform::HeapLiveBlocks();
    ReleaseTurnedBits(pdev.get(), &mask.so, bits);
    EXPECT_EQ(platform::HeapLiveBlocks(), live);

    // The two-bit form is a widened copy at the same position.
    stride = 0;
    GlobalBlock wide(GetTurnedMaskBits2Bit(pdev.get(), &mask.so, &stride, &position, &dest));
    ASSERT_NE(wide.bytes, nullptr);
    EXPECT_EQ(stride, 8);  // two times 20 bits rounded up to 32
    EXPECT_EQ(position.x, 3);
    for (int64_t y = 0; y < 6; ++y)
      for (int64_t x = 0; x < 32; ++x)
        ASSERT_EQ(TurnedMaskPixel(wide.bytes, stride, 2, x, y), MaskPixel(mask, x, y)) << x << "," << y;
  }
}

// Under landscapeSwap: output column j (from e) and row R take mask pixel
// (x + R, y + (r - l - 1) - (j - e)) with a half turn, (x + (b - t) - 1 - R,
// y + (j - e)) without; everything else 0.
TEST(GetTurnedMaskBits, QuarterTurnsEveryOffsetAndTail) {
  for (bool half : {false, true}) {
    auto pdev = MakePdev(true, half);
    Bitmap mask(BMF_1BPP, 13, 12, half ? 21 : 22, half);
    for (int outBits : {1, 2}) {
      const int64_t perByte = outBits == 1 ? 8 : 4;
      for (LONG left = 0; left <= 9; ++left) {
        for (LONG width = 1; width <= 9; ++width) {
          for (LONG height : {1, 3, 8, 9}) {
            for (POINTL origin : {POINTL{0, 0}, POINTL{5, 3}, POINTL{-2, 6}}) {
              SCOPED_TRACE(std::string(half ? "half turn, " : "") + std::to_string(outBits) + "-bit, left " +
                           std::to_string(left) + " " + std::to_string(width) + "x" + std::to_string(height) +
                           " from " + std::to_string(origin.x) + "," + std::to_string(origin.y));
              const RECTL dest{left, 40, left + width, 40 + height};
              POINTL position = origin;
              LONG stride = 0;
              GlobalBlock out(outBits == 1 ? GetTurnedMaskBits(pdev.get(), &mask.so, &stride, &position, &dest)
                                           : GetTurnedMaskBits2Bit(pdev.get(), &mask.so, &stride, &position, &dest));
              ASSERT_NE(out.bytes, nullptr);
              const int64_t e = left % perByte;
              const int64_t expectedStride =
                  outBits == 1 ? (dest.right + 8) / 8 - left / 8 : 2 * ((dest.right + 4) / 4 - left / 4);
              ASSERT_EQ(stride, expectedStride);
              ASSERT_EQ(position.x, e);
              ASSERT_EQ(position.y, 0);
              const int64_t rows = (height + 7) / 8 * 8;
              const int64_t pixels = 8 * stride / outBits;
              for (int64_t row = 0; row < rows; ++row) {
                for (int64_t j = 0; j < pixels; ++j) {
                  uint32_t expected = 0;
                  if (row < height && j >= e && j < e + width)
                    expected = half ? MaskPixel(mask, origin.x + row, origin.y + (width - 1) - (j - e))
                                    : MaskPixel(mask, origin.x + height - 1 - row, origin.y + (j - e));
                  ASSERT_EQ(TurnedMaskPixel(out.bytes, stride, outBits, j, row), expected) << j << "," << row;
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(GetTurnedMaskBits, HalfTurnTurnsTheWholeMaskAndMovesThePosition) {
  auto pdev = MakePdev(false, true);
  Bitmap mask(BMF_1BPP, 21, 5, 23, true);
  for (int outBits : {1, 2}) {
    SCOPED_TRACE(outBits);
    const RECTL dest{30, 50, 36, 53};
    POINTL position{4, 1};
    LONG stride = 0;
    GlobalBlock out(outBits == 1 ? GetTurnedMaskBits(pdev.get(), &mask.so, &stride, &position, &dest)
                                 : GetTurnedMaskBits2Bit(pdev.get(), &mask.so, &stride, &position, &dest));
    ASSERT_NE(out.bytes, nullptr);
    ASSERT_EQ(stride, 4 * outBits);
    // {8 x row bytes + l - r - x, t + height - b - y}
    EXPECT_EQ(position.x, 32 + 30 - 36 - 4);
    EXPECT_EQ(position.y, 50 + 5 - 53 - 1);
    for (int64_t y = 0; y < 5; ++y)
      for (int64_t x = 0; x < 32; ++x)
        ASSERT_EQ(TurnedMaskPixel(out.bytes, stride, outBits, x, y), MaskPixel(mask, 31 - x, 4 - y)) << x << "," << y;
    // The rectangle's top-left pixel reads the mask under the logical
    // bottom-right one.
    EXPECT_EQ(TurnedMaskPixel(out.bytes, stride, outBits, position.x, position.y), MaskPixel(mask, 4 + 5, 1 + 2));
  }
}

TEST(GetTurnedMaskBits, RefusalsAndFailedAllocation) {
  auto pdev = MakePdev(true, false);
  Bitmap mask(BMF_1BPP, 16, 4, 3);
  const size_t live = platform::HeapLiveBlocks();
  POINTL position{0, 0};
  LONG stride = 5;
  const RECTL empty{4, 4, 4, 9}, reversed{6, 4, 2, 9}, negative{-1, 0, 4, 4}, good{0, 0, 4, 4};
  for (const RECTL* dest : {&empty, &reversed, &negative}) {
    EXPECT_EQ(GetTurnedMaskBits(pdev.get(), &mask.so, &stride, &position, dest), nullptr);
    EXPECT_EQ(stride, 0);
  }
  Bitmap colour(BMF_8BPP, 16, 4, 3);
  EXPECT_EQ(GetTurnedMaskBits(pdev.get(), &colour.so, &stride, &position, &good), nullptr);
  Bitmap narrow(BMF_1BPP, 16, 4, 3);
  narrow.so.lDelta = 1;
  EXPECT_EQ(GetTurnedMaskBits2Bit(pdev.get(), &narrow.so, &stride, &position, &good), nullptr);
  const RECTL huge{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
  EXPECT_EQ(GetTurnedMaskBits(pdev.get(), &mask.so, &stride, &position, &huge), nullptr);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);

  for (bool half : {false, true}) {
    auto turned = MakePdev(false, half);
    platform::HeapFailNthAllocation(1);
    EXPECT_EQ(GetTurnedMaskBits2Bit(turned.get(), &mask.so, &stride, &position, &good), nullptr);
    platform::HeapFailNthAllocation(0);
  }
  platform::HeapFailNthAllocation(1);
  EXPECT_EQ(GetTurnedMaskBits(pdev.get(), &mask.so, &stride, &position, &good), nullptr);
  platform::HeapFailNthAllocation(0);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

// ---- Planes -------------------------------------------------------------------------------------------

BYTE* NewPlanes(int bits, ULONG width, ULONG lines, ULONG count, uint32_t seed) {
  const size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
  auto* planes = static_cast<BYTE*>(GlobalAlloc(GPTR, rowBytes * lines * count));
  std::mt19937 rng(seed);
  for (size_t i = 0; i < rowBytes * lines * count; ++i) planes[i] = static_cast<BYTE>(rng());
  // Pad bits of the rows stay clear, as the converter leaves them.
  for (size_t row = 0; row < static_cast<size_t>(lines) * count; ++row)
    for (size_t bit = static_cast<size_t>(width) * bits; bit < 8 * rowBytes; ++bit)
      planes[row * rowBytes + bit / 8] &= static_cast<BYTE>(~(0x80 >> (bit % 8)));
  return planes;
}

TEST(TurnPlaneBits, WithoutTurnTheBlockComesBack) {
  auto pdev = MakePdev(false, false);
  const RECTL dest{0, 0, 9, 5};
  BYTE* planes = NewPlanes(1, 9, 5, 4, 1);
  EXPECT_EQ(TurnPlaneBits(pdev.get(), planes, 9, 5, &dest, 4), planes);
  EXPECT_EQ(TurnPlaneBits2Bit(pdev.get(), planes, 9, 5, &dest, 2), planes);
  GlobalFree(planes);
}

// Output row R, pixel c of an n-line block w pixels wide takes: quarter
// and half turn, line n - 1 - c, pixel R; quarter turn, line c, pixel
// w - 1 - R; half turn, line n - 1 - R, pixel w - 1 - c; 0 outside the
// block. For a destination the size of the planes.
TEST(TurnPlaneBits, EveryTurnWidthAndLineCount) {
  for (const TurnCase& turn : kTurns) {
    if (turn.type == kSourceTurnNone) continue;
    auto pdev = MakePdev(turn);
    for (int bits : {1, 2}) {
      const ULONG perByte = 8 / bits;
      for (ULONG width = 1; width <= perByte + 1; ++width) {
        for (ULONG lines = 1; lines <= 10; ++lines) {
          for (ULONG planeCount : {1u, 4u}) {
            SCOPED_TRACE(std::string(turn.name) + ", " + std::to_string(bits) + "-bit " + std::to_string(width) +
                         " x " + std::to_string(lines) + ", " + std::to_string(planeCount) + " planes");
            // The page rectangle the planes go to, at an odd place.
            const RECTL dest = turn.swap ? RECTL{13, 7, static_cast<LONG>(13 + lines), static_cast<LONG>(7 + width)}
                                         : RECTL{13, 7, static_cast<LONG>(13 + width), static_cast<LONG>(7 + lines)};
            BYTE* planes = NewPlanes(bits, width, lines, planeCount, width * 100 + lines);
            const size_t inRow = (width * bits + 7) / 8;
            std::vector<BYTE> original(planes, planes + inRow * lines * planeCount);
            TurnedPlaneLayout layout{};
            ASSERT_TRUE(GetTurnedPlaneLayout(pdev.get(), width, lines, bits, &layout));
            GlobalBlock out(bits == 1 ? TurnPlaneBits(pdev.get(), planes, width, lines, &dest, planeCount)
                                      : TurnPlaneBits2Bit(pdev.get(), planes, width, lines, &dest, planeCount));
            ASSERT_NE(out.bytes, nullptr);
            ASSERT_EQ(GlobalSize(out.bytes), layout.planeBytes * planeCount);
            for (ULONG p = 0; p < planeCount; ++p) {
              const BYTE* in = original.data() + p * inRow * lines;
              const BYTE* turned = out.bytes + p * layout.planeBytes;
              for (ULONG row = 0; row < layout.rows; ++row) {
                for (ULONG c = 0; c < 8 * layout.rowBytes / bits; ++c) {
                  int64_t line = -1, pixel = -1;
                  if (turn.swap && turn.half) {  // (line (r - l) - 1 - k, pixel R)
                    line = static_cast<int64_t>(lines) - 1 - c;
                    pixel = row;
                  } else if (turn.swap) {  // (line j, pixel (b - t) - 1 - R)
                    line = c;
                    pixel = static_cast<int64_t>(width) - 1 - row;
                  } else {  // row i: line n - 1 - i, pixel (r - l) - 1 - X
                    line = static_cast<int64_t>(lines) - 1 - row;
                    pixel = static_cast<int64_t>(width) - 1 - c;
                  }
                  uint32_t expected = 0;
                  if (line >= 0 && line < lines && pixel >= 0 && pixel < width)
                    expected = PixelOf(in + line * inRow, bits, pixel);
                  ASSERT_EQ(PixelOf(turned + row * layout.rowBytes, bits, c), expected)
                      << "plane " << p << " row " << row << " pixel " << c;
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(TurnPlaneBits, InputIsFreedWhateverTheResult) {
  auto pdev = MakePdev(true, false);
  const RECTL dest{0, 0, 6, 9};
  const size_t live = platform::HeapLiveBlocks();
  BYTE* turned = TurnPlaneBits(pdev.get(), NewPlanes(1, 9, 6, 4, 2), 9, 6, &dest, 4);
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(platform::HeapLiveBlocks(), live + 1);
  ReleaseTurnedBits(pdev.get(), nullptr, turned);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);

  BYTE* planes = NewPlanes(2, 9, 6, 4, 2);
  platform::HeapFailNthAllocation(1);
  EXPECT_EQ(TurnPlaneBits2Bit(pdev.get(), planes, 9, 6, &dest, 4), nullptr);
  platform::HeapFailNthAllocation(0);
  EXPECT_EQ(platform::HeapLiveBlocks(), live);

  struct Refusal {
    const char* name;
    ULONG width, lines, planes;
    const RECTL* dest;
  };
  const Refusal refusals[] = {
      {"block smaller than four planes", 9, 6, 5, &dest},
      {"zero width", 0, 6, 4, &dest},
      {"no destination", 9, 6, 4, nullptr},
      {"overflowing size", 0xFFFFFFFF, 0xFFFFFFFF, 4, &dest},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TurnPlaneBits(pdev.get(), NewPlanes(1, 9, 6, 4, 3), c.width, c.lines, c.dest, c.planes), nullptr);
    EXPECT_EQ(platform::HeapLiveBlocks(), live);
  }
  EXPECT_EQ(TurnPlaneBits(pdev.get(), nullptr, 9, 6, &dest, 4), nullptr);
}

TEST(TurnPlaneBits, LayoutFollowsTheTurn) {
  auto portrait = MakePdev(false, true);
  auto landscape = MakePdev(true, false);
  TurnedPlaneLayout layout{};
  ASSERT_TRUE(GetTurnedPlaneLayout(portrait.get(), 13, 5, 1, &layout));
  EXPECT_EQ(layout.rowBytes, 2u);
  EXPECT_EQ(layout.rows, 5u);
  ASSERT_TRUE(GetTurnedPlaneLayout(landscape.get(), 13, 5, 1, &layout));
  EXPECT_EQ(layout.rowBytes, 1u);
  EXPECT_EQ(layout.rows, 16u);
  ASSERT_TRUE(GetTurnedPlaneLayout(landscape.get(), 13, 5, 2, &layout));
  EXPECT_EQ(layout.rowBytes, 2u);
  EXPECT_EQ(layout.planeBytes, 32u);
  EXPECT_FALSE(GetTurnedPlaneLayout(landscape.get(), 13, 5, 4, &layout));
  EXPECT_FALSE(GetTurnedPlaneLayout(landscape.get(), 0xFFFFFFFF, 0xFFFFFFFF, 1, &layout));
}

// ---- Against the page mapping --------------------------------------------------------------------------

// Every logical pixel of a clip rectangle, mapped alone by MapRectToPage,
// must find its source, mask and plane pixel in the turned data placed at
// the mapped rectangle. Clips reaching past the logical page's far edges
// check the pixels that stay on the page.
TEST(TurnedData, LandsWhereMapRectToPagePutsEachPixel) {
  const RECTL clips[] = {{3, 2, 12, 9}, {0, 0, 1, 1}, {30, 15, 41, 26}, {5, 20, 9, 27}};
  for (const TurnCase& turn : kTurns) {
    auto pdev = MakePdev(turn);
    pdev->cellX = 4;
    pdev->cellY = 6;
    for (const RECTL& clip : clips) {
      SCOPED_TRACE(std::string(turn.name) + ", clip " + std::to_string(clip.left) + "," + std::to_string(clip.top) +
                   "-" + std::to_string(clip.right) + "," + std::to_string(clip.bottom));
      const LONG w = clip.right - clip.left, h = clip.bottom - clip.top;
      RECTL placed = clip, unclamped = clip;
      MapRectToPage(pdev.get(), &placed);
      MapRectToPageUnclamped(pdev.get(), &unclamped);

      // Planes made for the clip.
      BYTE* planes = NewPlanes(1, w, h, 1, 77);
      const size_t inRow = (w + 7) / 8;
      const std::vector<BYTE> logicalPlanes(planes, planes + inRow * h);
      TurnedPlaneLayout layout{};
      ASSERT_TRUE(GetTurnedPlaneLayout(pdev.get(), w, h, 1, &layout));
      BYTE* turnedPlanes = TurnPlaneBits(pdev.get(), planes, w, h, &placed, 1);
      ASSERT_NE(turnedPlanes, nullptr);
      const LONG planeStride =
          turn.type == kSourceTurnNone ? static_cast<LONG>(inRow) : static_cast<LONG>(layout.rowBytes);

      // A mask whose pixel (2, 1) lies under the clip's top-left pixel.
      Bitmap mask(BMF_1BPP, w + 5, h + 3, 55);
      POINTL position{2, 1};
      LONG maskStride = 0;
      BYTE* maskBits = GetTurnedMaskBits(pdev.get(), &mask.so, &maskStride, &position, &placed);
      ASSERT_NE(maskBits, nullptr);

      // A source bitmap drawn 1:1 onto the clip from its pixel (1, 2); a
      // turned source is placed at the unclamped rectangle.
      Bitmap source(BMF_8BPP, w + 4, h + 3, 66, true);
      const RECTL sourceRect{1, 2, 1 + w, 2 + h};
      LONG sourceStride = 0;
      GlobalBlock turnedSource(RotateSourceBitmap(pdev.get(), &source.so, &sourceRect, &sourceStride));
      ASSERT_EQ(turnedSource.bytes == nullptr, turn.type == kSourceTurnNone);

      for (LONG y = clip.top; y < clip.bottom; ++y) {
        for (LONG x = clip.left; x < clip.right; ++x) {
          RECTL pixel{x, y, x + 1, y + 1};
          MapRectToPageUnclamped(pdev.get(), &pixel);
          if (pixel.left < placed.left || pixel.top < placed.top) continue;  // off the page
          const int64_t row = pixel.top - placed.top, column = pixel.left - placed.left;
          const int64_t i = x - clip.left, j = y - clip.top;
          ASSERT_EQ(PixelOf(turnedPlanes + row * planeStride, 1, column),
                    PixelOf(logicalPlanes.data() + j * inRow, 1, i))
              << "plane pixel " << x << "," << y;
          ASSERT_EQ(PixelOf(maskBits + (position.y + row) * maskStride, 1, position.x + column),
                    mask.Pixel(2 + i, 1 + j))
              << "mask pixel " << x << "," << y;
          if (turnedSource.bytes) {
            ASSERT_EQ(PixelOf(turnedSource.bytes + (pixel.top - unclamped.top) * sourceStride, 8,
                              pixel.left - unclamped.left),
                      source.Pixel(1 + i, 2 + j))
                << "source pixel " << x << "," << y;
          }
        }
      }
      ReleaseTurnedBits(pdev.get(), &mask.so, maskBits);
      GlobalFree(turnedPlanes);
    }
  }
}

}  // namespace

namespace {

// The banding blits' source copy: indexed sources become translated 24-bpp
// pixels, deeper ones the same pixels in their own format; what is not a
// bitmap of those formats is refused, and nothing stays behind.
TEST(ConvertSourceBitmap, CopiesEachFormatOrRefusesIt) {
  const ULONG table[256] = {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0, 0x00D0E0F0, 0x00FFFFFF, 0x00123456};
  platform::engine::XlateObject indexed = platform::engine::XlateObject::Table(table);
  const std::size_t live = platform::engine::LiveSurfaceCount();
  for (ULONG format : {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP}) {
    const int bits = DepthOf(format);
    for (bool bottomUp : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + " bpp" + (bottomUp ? " bottom-up" : ""));
      Bitmap source(format, 13, 4, 7u + bits, bottomUp, 4);
      ConvertedSource copy;
      XLATEOBJ* xlate = bits <= 8 ? indexed.Get() : nullptr;
      if (bits == 1) {
        EXPECT_FALSE(ConvertSourceBitmap(&source.so, xlate, &copy));
        EXPECT_EQ(copy.surface, nullptr);
        continue;
      }
      ASSERT_TRUE(ConvertSourceBitmap(&source.so, xlate, &copy));
      ASSERT_NE(copy.surface, nullptr);
      EXPECT_EQ(copy.translated, bits <= 8);
      EXPECT_EQ(copy.surface->iBitmapFormat, bits <= 8 ? static_cast<ULONG>(BMF_24BPP) : format);
      EXPECT_EQ(copy.surface->sizlBitmap.cx, 13);
      EXPECT_EQ(copy.surface->sizlBitmap.cy, 4);
      const int copyBits = bits <= 8 ? 24 : bits;
      for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 13; ++x) {
          const auto* row = static_cast<const uint8_t*>(copy.surface->pvScan0) + y * copy.surface->lDelta;
          const uint32_t want = bits <= 8 ? ExpectedRgb(source, x, y, xlate)
                                          : PixelOf(static_cast<const uint8_t*>(source.so.pvScan0) +
                                                        y * source.so.lDelta, bits, x);
          ASSERT_EQ(PixelOf(row, copyBits, x), want) << x << ", " << y;
        }
      ReleaseConvertedSource(&copy);
      EXPECT_EQ(copy.surface, nullptr);
    }
  }
  // No source, and a device surface.
  ConvertedSource copy;
  EXPECT_FALSE(ConvertSourceBitmap(nullptr, nullptr, &copy));
  Bitmap device(BMF_24BPP, 4, 4, 1u);
  device.so.iType = STYPE_DEVICE;
  EXPECT_FALSE(ConvertSourceBitmap(&device.so, nullptr, &copy));
  EXPECT_EQ(platform::engine::LiveSurfaceCount(), live);
}

}  // namespace
