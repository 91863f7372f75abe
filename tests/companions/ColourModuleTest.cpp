// The colour module, loaded from an installed driver folder and called only
// through the entry points it exports by name, as the graphics DLL calls it.
//
// Plane values are read back exactly with a probe: four two-bit conversions
// through 1 x 1 screens whose level tables each pass on two bits of the
// plane value. Screening itself is checked separately against small screens
// built by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ColourModuleContract.h"
#include "InstalledDriverTest.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// ---- Source bitmaps -------------------------------------------------------------------

// A DIB built byte by byte from the documented layout: the header, then the
// masks or colour table, and the rows (bottom row first for a positive
// height).
struct Dib {
  // Holds the header followed by the masks and then the colour table, all in one buffer, so data()
  // can be passed as the BITMAPINFOHEADER pointer and the module finds the masks and table right
  // after it; bits holds the padded rows.
  Bytes info;
  Bytes bits;
  // Reinterprets the start of info. Take the pointer only after MakeDib has finished appending,
  // since growing info can move its buffer.
  BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(info.data()); }
};

// Appends v low byte first, the order the masks take after the header; 0xF800 becomes the bytes 00
// F8 00 00.
void PutLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// raw: the pixel values (indexes or packed colours) of the rows from the top.
Dib MakeDib(int bitCount, int width, int height, DWORD compression, const std::vector<uint32_t>& raw,
            const std::vector<Rgb>& table = {}, const std::vector<uint32_t>& masks = {}) {
  Dib d;
  // Starts as a zeroed buffer the size of the header. The header is copied over it below, then the
  // masks and then the table are appended, which is the order the module reads them.
  d.info.resize(sizeof(BITMAPINFOHEADER), 0);
  // A negative height means a top-down bitmap, so the row count is its absolute value.
  int rows = height < 0 ? -height : height;
  // Each row is rounded up to a whole number of 32-bit words. Width 5 at 4 bits is 20 bits, giving
  // (20 + 31) / 32 * 4 = 4 bytes; at 24 bits it is 120 bits, giving 16 bytes.
  std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = compression;
  // Exactly the bytes of all rows; the refused-call cases shrink it to one byte short to show the
  // module checks it.
  h.biSizeImage = static_cast<DWORD>(stride * rows);
  // The table length is stated, so a table shorter than the depth allows (three entries at 4 bits)
  // is legal and indexes past it are out of range.
  h.biClrUsed = static_cast<DWORD>(table.size());
  std::memcpy(d.info.data(), &h, sizeof h);
  for (uint32_t m : masks) PutLe32(d.info, m);
  for (const Rgb& c : table) {
    // A BI_DEVICE_RGB table is written R, G, B, 0 instead of the usual B, G, R, 0, so the same Rgb
    // entries give the same expected colours under both orders.
    bool device = compression == BI_DEVICE_RGB;
    d.info.push_back(static_cast<uint8_t>(device ? c.r : c.b));
    d.info.push_back(static_cast<uint8_t>(c.g));
    d.info.push_back(static_cast<uint8_t>(device ? c.b : c.r));
    d.info.push_back(0);
  }
  // Zeroed first because the 1- and 4-bit cases OR each pixel into its byte.
  d.bits.assign(stride * rows, 0);
  for (int y = 0; y < rows; ++y) {
    // raw runs from the top row. For a positive height the rows are stored bottom first, so top
    // row y goes to storage row rows - 1 - y; with height 3, row 0 lands in storage row 2.
    uint8_t* row = d.bits.data() + stride * static_cast<std::size_t>(height > 0 ? rows - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      uint32_t v = raw[static_cast<std::size_t>(y * width + x)];
      switch (bitCount) {
        case 1:
          // Pixel 0 takes the high bit of its byte; x 9 goes to byte 1, bit 6.
          row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 4:
          // An even x takes the high nibble and an odd x the low one.
          row[x / 2] |= static_cast<uint8_t>((v & 0xF) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(v);
          break;
        default:
          // 16, 24 and 32 bits store the value low byte first in bitCount / 8 bytes; any bits
          // above that count are dropped.
          for (int i = 0; i < bitCount / 8; ++i) row[x * bitCount / 8 + i] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
  }
  return d;
}

// A 24-bit top-down DIB of the given colours, in BGR order.
Dib MakeRgbDib(int width, int height, const std::vector<Rgb>& pixels) {
  // Packs B | G << 8 | R << 16, which MakeDib writes out as the bytes B, G, R, the standard 24-bit
  // order.
  std::vector<uint32_t> raw;
  for (const Rgb& c : pixels)
    raw.push_back(static_cast<uint32_t>(c.b) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.r) << 16);
  // The negative height makes the bitmap top-down, so pixels keep the order given, top row first.
  return MakeDib(24, width, -height, BI_RGB, raw);
}

Dib MakeSolidDib(Rgb c, int width = 1, int height = 1) {
  return MakeRgbDib(width, height, std::vector<Rgb>(static_cast<std::size_t>(width * height), c));
}

// ---- Destination planes and screens ---------------------------------------------------

// Four planes (or only K) of width x lines pixels, with two spare bytes on
// every line and a spare line above and below, all filled with a sentinel
// before the call.
struct Planes {
  // 0xAA is binary 10101010: at 1 bit the pixels alternate 1, 0, and at 2 bits every pixel reads
  // 2.
  static constexpr uint8_t kSentinel = 0xAA;
  // bytesPerLine is the bytes needed for width pixels plus two spare; 21 pixels give 3 + 2 = 5
  // bytes at 1 bit and 6 + 2 = 8 at 2 bits.
  int width, lines, bitsPerPixel, bytesPerLine;
  std::array<Bytes, 4> memory;

  Planes(int w, int h, int bpp, uint8_t fill = kSentinel)
      : width(w), lines(h), bitsPerPixel(bpp), bytesPerLine((w * bpp + 7) / 8 + 2) {
    // h + 2 lines per plane: one spare line above and one below the lines handed to the module.
    for (Bytes& m : memory) m.assign(static_cast<std::size_t>(bytesPerLine) * (h + 2), fill);
  }
  // With planeCount 4 all four plane pointers are set; with any other count only K gets memory and
  // the rest stay null from the empty initialiser.
  PlaneSetDesc Desc(int planeCount = 4) {
    PlaneSetDesc d{width, lines, bytesPerLine, planeCount, bitsPerPixel, 0, {}};
    for (int p = 0; p < 4; ++p)
      if (planeCount == 4 || p == PLANE_INDEX_K) d.planes[p] = memory[p].data() + bytesPerLine;
    return d;
  }
  // The pixel's bits; x and y may reach into the spare bytes and lines.
  int Pixel(int p, int x, int y) const {
    // y + 1 converts to storage lines, so y = -1 reads the spare line above and y = lines the one
    // below.
    const uint8_t* row = memory[p].data() + static_cast<std::size_t>(bytesPerLine) * (y + 1);
    // 1 bit: most significant bit first. 2 bits: four pixels per byte, pixel 0 in the top two
    // bits; x 5 reads byte 1 shifted right by 4.
    if (bitsPerPixel == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
    return (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
  }
  // The value a sentinel byte holds at column x, used as the expectation outside the written area:
  // alternately 1 and 0 at 1 bit, always 2 at 2 bits.
  int SentinelPixel(int x) const {
    return bitsPerPixel == 1 ? (kSentinel >> (7 - x % 8)) & 1 : (kSentinel >> (6 - 2 * (x % 4))) & 3;
  }
  // True only if every byte of every plane, spare bytes and lines included, still holds 0xAA. This
  // is meaningful only for planes built with the default fill.
  bool Untouched() const {
    for (const Bytes& m : memory)
      for (uint8_t b : m)
        if (b != kSentinel) return false;
    return true;
  }
};

// set.planes point into this object's own thresholds and levels buffers, so a Screens must stay
// alive while any call reads its set.
struct Screens {
  HalftoneScreenSet set{};
  std::array<Bytes, 4> thresholds, levels;

  // Threshold mode by default; passing 0 selects the complement form checked further down.
  explicit Screens(int32_t mode = HALFTONE_MODE_THRESHOLD) { set.mode = mode; }
  // A w x h threshold matrix with stride w and no level table; the level fields stay null and
  // zero.
  void OneBit(int p, int w, int h, Bytes cells, int phaseX = 0, int phaseY = 0) {
    // The cells are moved in before their address is taken, so the pointer stays valid until this
    // plane is set again.
    thresholds[p] = std::move(cells);
    HalftoneScreen& s = set.planes[p];
    s = HalftoneScreen{w, h, phaseX, phaseY, w, 0, thresholds[p].data(), nullptr, 0, 0};
  }
  // The level table holds levelCount entries per plane value, so it needs 256 x levelCount bytes;
  // the level drawn is table[v x levelCount + ordinal] & 3.
  void TwoBit(int p, int w, int h, Bytes ordinals, int levelCount, Bytes table, int phaseX = 0, int phaseY = 0) {
    thresholds[p] = std::move(ordinals);
    levels[p] = std::move(table);
    HalftoneScreen& s = set.planes[p];
    s = HalftoneScreen{w, h, phaseX, phaseY, w, 0, thresholds[p].data(), levels[p].data(), 8, levelCount};
  }
  // Ink wherever the plane value is not 0.
  static Screens AnyInk() {
    Screens s;
    for (int p = 0; p < 4; ++p) s.OneBit(p, 1, 1, {0});
    return s;
  }
};

// ---- The module -----------------------------------------------------------------------

class ColourModule : public ktrvtest::InstalledDriverTest {
 protected:
  // The order matters: base setup, load the module, resolve the entries, make the fixture's
  // transform, then reset the counters so each test counts only its own calls.
  void SetUp() override {
    InstalledDriverTest::SetUp();
    // Stops here when the base setup has already failed, so no module is loaded.
    if (HasFatalFailure()) return;
    m_module = LoadLibraryW(DriverFile(u"KTRVCMSU.DLL").c_str());
    ASSERT_NE(m_module, nullptr);
    copy = Entry<CopyColorTransformMToHFn>("CopyColorTransformMToH");
    release = Entry<FreeColorTransformFn>("FreeColorTransform");
    translate = Entry<TranslateColorsFn>("TranslateColors");
    stretch = Entry<TranslateStretchRGBBitmapToBinaryFn>("TranslateStretchRGBBitmapToBinary");
    gray = Entry<TranslateStretchRGBBitmapToGrayBinaryFn>("TranslateStretchRGBBitmapToGrayBinary");
    stretchSC = Entry<TranslateStretchRGBBitmapToBinarySCFn>("TranslateStretchRGBBitmapToBinarySC");
    statistics = Entry<GetColourModuleStatisticsFn>("GetColourModuleStatistics");
    // All seven entries must resolve before any test calls one; a missing name gives a null
    // pointer.
    ASSERT_TRUE(copy && release && translate && stretch && gray && stretchSC && statistics);
    // The block is kept until TearDown. The lifetime tests show the module rechecks its block on
    // every use, so freeing it earlier would make handle unusable.
    m_block = NewBlock(64);
    handle = copy(m_block);
    ASSERT_NE(handle, nullptr);
    // The returned counts are discarded; only the reset matters. The fixture's transform stays
    // counted as live.
    Stats(true);
  }
  void TearDown() override {
    // The handle is released before its block is freed and before the module is unloaded, because
    // release is code inside the module.
    if (handle) release(handle);
    if (m_block) GlobalFree(m_block);
    if (m_module) FreeLibrary(m_module);
    InstalledDriverTest::TearDown();
  }

  template <class F>
  F Entry(const char* name) {
    // The intermediate void (*)() converts the FARPROC to the typed entry pointer; a name the
    // module does not export gives null.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
  }

  // A global block of `size` bytes, its size word first, then a pattern.
  static BYTE* NewBlock(DWORD size, DWORD sizeWord = 0) {
    // GPTR makes a fixed, zero-initialised block, so the handle is the address itself.
    auto* b = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    // From byte 4 on, each byte is (i x 7 + 3) mod 256, e.g. 31 at byte 4 and 123 at byte 200, so
    // any changed byte differs from what was copied.
    for (DWORD i = 4; i < size; ++i) b[i] = static_cast<BYTE>(i * 7 + 3);
    // Zero means write the real size; a nonzero word lets a test claim a false size such as 3 or
    // 65.
    DWORD word = sizeWord ? sizeWord : size;
    std::memcpy(b, &word, 4);
    return b;
  }

  // size must equal the struct size or the call fails. With reset the counts are returned as they
  // stood and then cleared, while liveTransforms is kept.
  ColourModuleStatistics Stats(bool reset = false) {
    ColourModuleStatistics s{};
    s.size = sizeof s;
    EXPECT_TRUE(statistics(&s, reset));
    return s;
  }

  // clip is passed apart from dst, so the written area is the intersection of dst, clip and the
  // planes. The result is 0 when refused, otherwise CONVERT_RESULT_DONE plus the INK_BIT_ values
  // of the planes that got ink.
  DWORD Convert(const Dib& dib, RECTL src, RECTL dst, RECTL clip, PlaneSetDesc set, const Screens& screens,
                bool grayModel = false) {
    // The gray entry writes K only and is given a one-plane set where a test asks for it.
    auto fn = grayModel ? gray : stretch;
    return fn(handle, dib.bits.data(), reinterpret_cast<const BITMAPINFOHEADER*>(dib.info.data()), &src, &dst, &set,
              &clip, &screens.set, 0);
  }

  // The colour the module produced for each pixel of a width x lines plane
  // set (clip = dst), or nothing where it wrote nothing. A GCR separation
  // is undone exactly: max = 255 - K, R = max - C, and so on.
  std::vector<std::optional<Rgb>> Probe(const Dib& dib, RECTL src, RECTL dst, int width, int lines) {
    // One entry per pixel, holding its four plane values as they are assembled two bits at a time.
    std::vector<std::array<int, 4>> values(static_cast<std::size_t>(width * lines), {0, 0, 0, 0});
    // Four passes each read two bits of every plane value: shift 0 gives bits 0-1 and shift 6
    // gives bits 6-7.
    for (int shift = 0; shift < 8; shift += 2) {
      // Filled with 0xFF, so a pixel never written reads 3 in every pass and assembles to 255 on
      // all four planes.
      Planes planes(width, lines, 2, 0xFF);
      Screens screens;
      // Maps the plane value v to (v >> shift) & 3. For v 100 (binary 01100100) the passes give 0,
      // 1, 2, 1, which reassemble as 0 | 4 | 32 | 64 = 100.
      Bytes table(256);
      for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<uint8_t>((v >> shift) & 3);
      // A 1 x 1 screen of ordinal 0 with one level per row makes each pixel's level exactly
      // table[v].
      for (int p = 0; p < 4; ++p) screens.TwoBit(p, 1, 1, {0}, 1, table);
      EXPECT_NE(Convert(dib, src, dst, dst, planes.Desc(), screens), 0u);
      for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x)
          for (int p = 0; p < 4; ++p)
            values[static_cast<std::size_t>(y * width + x)][p] |= planes.Pixel(p, x, y) << shift;
    }
    std::vector<std::optional<Rgb>> out;
    for (const auto& v : values) {
      // No separation gives 255 on all planes: K 255 forces max 0, and then C = M = Y = 0.
      if (v[0] == 255 && v[1] == 255 && v[2] == 255 && v[3] == 255) {
        out.push_back(std::nullopt);  // no separation gives this: never written
      } else {
        // C 100, M 50, Y 0, K 105 gives max 150 and the colour (50, 100, 150).
        int max = 255 - v[3];
        out.push_back(Rgb{max - v[0], max - v[1], max - v[2]});
      }
    }
    return out;
  }

  CopyColorTransformMToHFn copy = nullptr;
  FreeColorTransformFn release = nullptr;
  TranslateColorsFn translate = nullptr;
  TranslateStretchRGBBitmapToBinaryFn stretch = nullptr;
  TranslateStretchRGBBitmapToGrayBinaryFn gray = nullptr;
  TranslateStretchRGBBitmapToBinarySCFn stretchSC = nullptr;
  GetColourModuleStatisticsFn statistics = nullptr;
  // The fixture's transform, made from m_block in SetUp and released in TearDown.
  ColorTransformHandle handle = nullptr;
  BYTE* m_block = nullptr;
  HMODULE m_module = nullptr;
};

// ---- Entry points and colours ------------------------------------------------------------

TEST_F(ColourModule, EveryEntryPointResolvesByName) {
  // The seven the graphics DLL requires, the optional one, the three
  // VuzedIvori converters.
  for (const char* name :
       {"CopyColorTransformMToH", "FreeColorTransform", "TranslateColors", "TranslateRGBBitmapBits",
        "TranslateRGBBitmapToBinary", "TranslateStretchRGBBitmapToBinary", "TranslateStretchRGBBitmapToGrayBinary",
        "TranslateRGBBitmapBitsToCMYK", "TranslateRGBBitmapBitsSC", "TranslateRGBBitmapToBinarySC",
        "TranslateStretchRGBBitmapToBinarySC"}) {
    SCOPED_TRACE(name);
    // Checks only that each name is exported; the entries are not called here.
    EXPECT_NE(GetProcAddress(m_module, name), nullptr);
  }
}

TEST_F(ColourModule, NeverCalledEntriesFailAndAreCounted) {
  // The five entries the graphics DLL never calls. Each returns 0 when called with no arguments,
  // and each call adds to unusedEntryCalls.
  for (const char* name : {"TranslateRGBBitmapBits", "TranslateRGBBitmapToBinary", "TranslateRGBBitmapBitsToCMYK",
                           "TranslateRGBBitmapBitsSC", "TranslateRGBBitmapToBinarySC"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Entry<UnusedColorEntryFn>(name)(), 0u);
  }
  // The counters were reset in SetUp, so exactly these five calls are counted.
  EXPECT_EQ(Stats().unusedEntryCalls, 5u);
}

TEST_F(ColourModule, TranslateColorsSeparatesWithFullGreyReplacement) {
  struct Case {
    Rgb in;
    std::array<int, 4> cmyk;
  } cases[] = {
      {{255, 255, 255}, {0, 0, 0, 0}},   {{0, 0, 0}, {0, 0, 0, 255}},         {{255, 0, 0}, {0, 255, 255, 0}},
      {{0, 255, 0}, {255, 0, 255, 0}},   {{0, 0, 255}, {255, 255, 0, 0}},     {{255, 255, 0}, {0, 0, 255, 0}},
      {{128, 128, 128}, {0, 0, 0, 127}}, {{200, 100, 50}, {0, 100, 150, 55}}, {{1, 2, 3}, {2, 1, 0, 252}},
  };
  // Both CMYK output types must give the same words for every case.
  for (DWORD outType : {DWORD{COLOR_WORDS_CMYK}, DWORD{COLOR_WORDS_CMYK_SET2}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.in << " type " << outType);
      // Multiplying by 0x101 widens 8 bits to 16 exactly: 255 becomes 0xFFFF and 128 becomes
      // 0x8080.
      ColorWords in{{static_cast<uint16_t>(c.in.r * 0x101), static_cast<uint16_t>(c.in.g * 0x101),
                     static_cast<uint16_t>(c.in.b * 0x101), 0}};
      ColorWords out{};
      ASSERT_TRUE(translate(handle, &in, 1, COLOR_WORDS_RGB, &out, outType));
      // Expected words are 8-bit values widened the same way. (200, 100, 50) has max 200, so K is
      // 55 and C, M, Y are 0, 100, 150; (1, 2, 3) gives K 252 and C, M, Y of 2, 1, 0.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out.value[i], c.cmyk[static_cast<std::size_t>(i)] * 0x101) << i;
    }
  }
}

TEST_F(ColourModule, TranslateColorsTakesArraysInPlace) {
  ColorWords colours[3] = {{{0xFFFF, 0, 0, 0}}, {{0, 0, 0, 0}}, {{0x8080, 0x8080, 0x8080, 0}}};
  // The input and output are the same array, so each element has to be read before its words are
  // replaced.
  ASSERT_TRUE(translate(handle, colours, 3, COLOR_WORDS_RGB, colours, COLOR_WORDS_CMYK));
  // Red gives full magenta and no black.
  EXPECT_EQ(colours[0].value[1], 0xFFFF);
  EXPECT_EQ(colours[0].value[3], 0);
  EXPECT_EQ(colours[1].value[3], 0xFFFF);
  // The grey 0x8080 reads as 128 and gives K 127 widened to 0x7F7F.
  EXPECT_EQ(colours[2].value[3], 127 * 0x101);
}

TEST_F(ColourModule, TranslateColorsRefusesBadCalls) {
  ColorWords in{{0, 0, 0, 0}}, out{{1, 2, 3, 4}};
  // Input type 1 is refused.
  EXPECT_FALSE(translate(handle, &in, 1, 1, &out, COLOR_WORDS_CMYK));
  // Output type 6 is refused.
  EXPECT_FALSE(translate(handle, &in, 1, COLOR_WORDS_RGB, &out, 6));
  EXPECT_FALSE(translate(handle, nullptr, 1, COLOR_WORDS_RGB, &out, COLOR_WORDS_CMYK));
  EXPECT_FALSE(translate(handle, &in, 1, COLOR_WORDS_RGB, nullptr, COLOR_WORDS_CMYK));
  EXPECT_FALSE(translate(nullptr, &in, 1, COLOR_WORDS_RGB, &out, COLOR_WORDS_CMYK));
  // The refused calls left out untouched.
  EXPECT_EQ(out.value[0], 1);
  // Each of the five refusals counts as one failed call.
  EXPECT_EQ(Stats().failedCalls, 5u);
}

// ---- Source formats -----------------------------------------------------------------------

struct FormatCase {
  std::string name;
  int bitCount;
  DWORD compression;
  std::vector<Rgb> table;
  std::vector<uint32_t> masks;
  // Five columns by three rows, top row first, as MakeDib expects.
  std::vector<uint32_t> raw;  // 5 x 3 pixels from the top
  std::vector<Rgb> expected;
};

// kA, kB and kC differ on every channel, so a swapped R and B shows.
const Rgb kA{10, 20, 30}, kB{200, 150, 100}, kC{0, 255, 64}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

std::vector<FormatCase> FormatCases() {
  std::vector<FormatCase> cases;
  // Five values made into three rows: row 1 reversed and row 2 turned by
  // two, so that every row differs and the row order shows.
  auto rows = []<class T>(std::vector<T> five) {
    std::vector<T> r;
    for (int i = 0; i < 3; ++i) r.insert(r.end(), five.begin(), five.end());
    std::reverse(r.begin() + 5, r.begin() + 10);
    std::rotate(r.begin() + 10, r.begin() + 12, r.end());
    return r;
  };
  // The same shuffle runs on raw and expected, so pixel i of each stays paired.
  auto repeat = [&](std::vector<uint32_t> five) { return rows(std::move(five)); };
  auto repeatRgb = [&](std::vector<Rgb> five) { return rows(std::move(five)); };
  // Every indexed depth runs with both table orders; MakeDib writes each table to suit, so the
  // expected colours are the same.
  for (DWORD order : {DWORD{BI_RGB}, DWORD{BI_DEVICE_RGB}}) {
    std::string o = order == BI_RGB ? "bgr" : "device";
    cases.push_back({"1bpp_" + o, 1, order, {kA, kB}, {}, repeat({0, 1, 1, 0, 1}), repeatRgb({kA, kB, kB, kA, kB})});
    // Three entries given: index 5 lies past them and reads as black.
    cases.push_back(
        {"4bpp_" + o, 4, order, {kA, kB, kC}, {}, repeat({2, 0, 5, 1, 2}), repeatRgb({kC, kA, kBlack, kB, kC})});
    cases.push_back(
        {"8bpp_" + o, 8, order, {kA, kB, kC}, {}, repeat({1, 2, 0, 0, 1}), repeatRgb({kB, kC, kA, kA, kB})});
  }
  // 16 bits, 5-5-5: each field of 5 bits scaled to 0..255 with rounding.
  cases.push_back({"16bpp_bgr",
                   16,
                   BI_RGB,
                   {},
                   {},
                   repeat({0x7C00, 0x03E0, 0x001F, 0x4210, 0x0421}),
                   repeatRgb({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {132, 132, 132}, {8, 8, 8}})});
  // Device order swaps the ends of 5-5-5: the top field 0x7C00 becomes blue. The field 16 of
  // 0x4210 scales as 16 x 255 / 31 = 131.6, which rounds to 132.
  cases.push_back({"16bpp_device",
                   16,
                   BI_DEVICE_RGB,
                   {},
                   {},
                   repeat({0x7C00, 0x03E0, 0x001F, 0x4210, 0x7FFF}),
                   repeatRgb({{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {132, 132, 132}, kWhite})});
  // 5-6-5 masks: 0x0020 is green 1 of 63, and 255 / 63 = 4.05 gives 4.
  cases.push_back({"16bpp_565",
                   16,
                   BI_BITFIELDS,
                   {},
                   {0xF800, 0x07E0, 0x001F},
                   repeat({0xF800, 0x07E0, 0x001F, 0x0020, 0xFFFF}),
                   repeatRgb({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 4, 0}, kWhite})});
  // Three zero masks (a caller without masks) mean 5-5-5.
  cases.push_back({"16bpp_zero_masks",
                   16,
                   BI_BITFIELDS,
                   {},
                   {0, 0, 0},
                   repeat({0x7C00, 0x03E0, 0x001F, 0, 0x7FFF}),
                   repeatRgb({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, kBlack, kWhite})});
  // Stored low byte first: 0x0A141E is the bytes 1E 14 0A.
  cases.push_back({"24bpp_bgr",
                   24,
                   BI_RGB,
                   {},
                   {},
                   repeat({0x0A141E, 0xC89664, 0x00FF40, 0, 0xFFFFFF}),
                   repeatRgb({{10, 20, 30}, {200, 150, 100}, {0, 255, 64}, kBlack, kWhite})});
  // The same stored bytes 1E 14 0A, read in device order as R, G, B, give (30, 20, 10).
  cases.push_back({"24bpp_device",
                   24,
                   BI_DEVICE_RGB,
                   {},
                   {},
                   repeat({0x0A141E, 0xC89664, 0x00FF40, 0, 0xFFFFFF}),
                   repeatRgb({{30, 20, 10}, {100, 150, 200}, {64, 255, 0}, kBlack, kWhite})});
  // The top byte of a 32-bit pixel is ignored, so 0xFF0A141E reads like 0x0A141E.
  cases.push_back({"32bpp_bgr",
                   32,
                   BI_RGB,
                   {},
                   {},
                   repeat({0xFF0A141E, 0x00C89664, 0x00FF40, 0, 0xFFFFFF}),
                   repeatRgb({{10, 20, 30}, {200, 150, 100}, {0, 255, 64}, kBlack, kWhite})});
  cases.push_back({"32bpp_device",
                   32,
                   BI_DEVICE_RGB,
                   {},
                   {},
                   repeat({0xFF0A141E, 0x00C89664, 0x00FF40, 0, 0xFFFFFF}),
                   repeatRgb({{30, 20, 10}, {100, 150, 200}, {64, 255, 0}, kBlack, kWhite})});
  // These masks put red in the low byte, so 0x1E140A is R 0x0A, G 0x14, B 0x1E, which is (10, 20,
  // 30).
  cases.push_back({"32bpp_fields_rgb",
                   32,
                   BI_BITFIELDS,
                   {},
                   {0x0000FF, 0x00FF00, 0xFF0000},
                   repeat({0x1E140A, 0x6496C8, 0x40FF00, 0, 0xFFFFFF}),
                   repeatRgb({{10, 20, 30}, {200, 150, 100}, {0, 255, 64}, kBlack, kWhite})});
  // 10-bit fields: 1023 is 255, 512 is 128 (511.5 rounds up).
  cases.push_back({"32bpp_fields_10bit",
                   32,
                   BI_BITFIELDS,
                   {},
                   {0x3FF00000, 0x000FFC00, 0x000003FF},
                   repeat({0x3FF00000, 0x000FFC00, 0x000003FF, 0x20080200, 0x3FFFFFFF}),
                   repeatRgb({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, kWhite})});
  return cases;
}

// A fixture of its own for grouping; it adds nothing to ColourModule.
class ColourModuleFormats : public ColourModule {};

TEST_F(ColourModuleFormats, EverySourceFormatDecodesToItsColours) {
  for (const FormatCase& c : FormatCases()) {
    // Both row orders must decode alike, which checks that bottom-up rows are read from the end of
    // the bits.
    for (bool topDown : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (topDown ? " top-down" : " bottom-up"));
      Dib dib = MakeDib(c.bitCount, 5, topDown ? -3 : 3, c.compression, c.raw, c.table, c.masks);
      // Equal 5 x 3 source and destination rectangles mean no stretch, so destination pixel i
      // shows source pixel i.
      auto got = Probe(dib, {0, 0, 5, 3}, {0, 0, 5, 3}, 5, 3);
      for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(::testing::Message() << "pixel " << i % 5 << "," << i / 5);
        // Stops at the first pixel left unwritten, rather than comparing an empty value.
        ASSERT_TRUE(got[static_cast<std::size_t>(i)].has_value());
        EXPECT_EQ(*got[static_cast<std::size_t>(i)], c.expected[static_cast<std::size_t>(i)]);
      }
    }
  }
}

TEST_F(ColourModuleFormats, GrayWritesLuminanceInkIntoKOnly) {
  // K = 255 - (77 R + 151 G + 28 B) / 256.
  struct Case {
    Rgb in;
    int k;
  } cases[] = {{kWhite, 0},        {kBlack, 255},      {{255, 0, 0}, 179},
               {{0, 255, 0}, 105}, {{0, 0, 255}, 228}, {{128, 128, 128}, 127}};
  // Integer division truncates. Red is 77 x 255 / 256 = 76, so K is 179; blue is 28 x 255 / 256 =
  // 27, so K is 228; grey 128 gives 256 x 128 / 256 = 128, so K is 127.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in);
    Dib dib = MakeSolidDib(c.in);
    int k = 0;
    for (int shift = 0; shift < 8; shift += 2) {
      Planes planes(1, 1, 2, 0);
      Screens screens;
      Bytes table(256);
      for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<uint8_t>((v >> shift) & 3);
      // Only K has a screen and Desc(1) gives only K memory, so the gray converter never needs C,
      // M or Y.
      screens.TwoBit(PLANE_INDEX_K, 1, 1, {0}, 1, table);
      DWORD result = Convert(dib, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, planes.Desc(1), screens, true);
      ASSERT_NE(result, 0u);
      // The gray model must never report ink on C, M or Y.
      EXPECT_EQ(result & (INK_BIT_C | INK_BIT_M | INK_BIT_Y), 0u);
      // Two bits of K per pass, reassembled as in Probe.
      k |= planes.Pixel(PLANE_INDEX_K, 0, 0) << shift;
    }
    EXPECT_EQ(k, c.k);
  }
}

// ---- Stretching -----------------------------------------------------------------------------

TEST_F(ColourModule, StretchMapsSourcePixelsUnderDestinationCentres) {
  // Source 3 x 2, pixel (x, y) coloured 10 + x, 20 + y, 30.
  std::vector<Rgb> px;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) px.push_back({10 + x, 20 + y, 30});
  // A top-down 3 x 2 source, so source (x, y) has the colour (10 + x, 20 + y, 30).
  Dib dib = MakeRgbDib(3, 2, px);
  struct Case {
    const char* name;
    RECTL src, dst;
    int width, lines;
    std::vector<const char*> rows;  // source "xy" per destination pixel, ".." not written
  } cases[] = {
      {"identity", {0, 0, 3, 2}, {0, 0, 3, 2}, 3, 2, {"00 10 20", "01 11 21"}},
      {"double",
       {0, 0, 3, 2},
       {0, 0, 6, 4},
       6,
       4,
       {"00 00 10 10 20 20", "00 00 10 10 20 20", "01 01 11 11 21 21", "01 01 11 11 21 21"}},
      {"shrink", {0, 0, 3, 2}, {0, 0, 2, 1}, 2, 1, {"01 21"}},
      {"mirror by destination", {0, 0, 3, 2}, {3, 0, 0, 2}, 3, 2, {"20 10 00", "21 11 01"}},
      {"mirror by source", {3, 0, 0, 2}, {0, 0, 3, 2}, 3, 2, {"20 10 00", "21 11 01"}},
      {"mirror twice", {3, 0, 0, 2}, {3, 0, 0, 2}, 3, 2, {"00 10 20", "01 11 21"}},
      {"upside down", {0, 0, 3, 2}, {0, 2, 3, 0}, 3, 2, {"01 11 21", "00 10 20"}},
      {"mirrored and doubled", {0, 2, 3, 0}, {0, 0, 6, 2}, 6, 2, {"01 01 11 11 21 21", "00 00 10 10 20 20"}},
      {"part of the source", {1, 0, 3, 1}, {0, 0, 4, 1}, 4, 1, {"10 10 20 20"}},
      // The source rectangle is cut to the bitmap first (a band chunk
      // shorter than the band's rectangle), then stretched.
      {"source past the bitmap", {-1, 0, 3, 5}, {0, 0, 3, 2}, 3, 2, {"00 10 20", "01 11 21"}},
      {"placed inside the planes",
       {0, 0, 3, 2},
       {1, 1, 4, 2},
       5,
       3,
       {".. .. .. .. ..", ".. 01 11 21 ..", ".. .. .. .. .."}},
  };
  // Each destination pixel's centre maps back into the source. For "double", x 1 has centre 1.5,
  // and 1.5 x 3 / 6 = 0.75 gives source column 0. For "shrink", the line centre 0.5 x 2 / 1 = 1.0
  // falls on a boundary and takes source row 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Probe(dib, c.src, c.dst, c.width, c.lines);
    for (int y = 0; y < c.lines; ++y) {
      for (int x = 0; x < c.width; ++x) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        // Each cell is three characters, two digits and a space, so column x starts at 3x.
        const char* cell = c.rows[static_cast<std::size_t>(y)] + 3 * x;
        const auto& g = got[static_cast<std::size_t>(y * c.width + x)];
        if (cell[0] == '.') {
          EXPECT_FALSE(g.has_value());
        } else {
          ASSERT_TRUE(g.has_value());
          // The cell's two digits are the source x and y.
          EXPECT_EQ(*g, (Rgb{10 + (cell[0] - '0'), 20 + (cell[1] - '0'), 30}));
        }
      }
    }
  }
}

TEST_F(ColourModule, EmptyRectanglesWriteNothingAndSucceed) {
  // A black source, so any written pixel would carry ink.
  Dib dib = MakeSolidDib(kBlack, 2, 2);
  Screens screens = Screens::AnyInk();
  struct Case {
    const char* name;
    RECTL src, dst, clip;
  } cases[] = {
      {"empty source", {1, 0, 1, 2}, {0, 0, 4, 4}, {0, 0, 4, 4}},
      {"source off the bitmap", {2, 0, 5, 2}, {0, 0, 4, 4}, {0, 0, 4, 4}},
      {"empty destination", {0, 0, 2, 2}, {2, 0, 2, 4}, {0, 0, 4, 4}},
      {"empty clip", {0, 0, 2, 2}, {0, 0, 4, 4}, {1, 1, 1, 3}},
      {"clip beside", {0, 0, 2, 2}, {0, 0, 2, 2}, {2, 0, 4, 4}},
      {"outside the planes", {0, 0, 2, 2}, {4, 0, 8, 4}, {4, 0, 8, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Planes planes(4, 4, 1);
    // Exactly DONE with no ink bits: an empty intersection is a success that reports nothing, and
    // the planes keep every sentinel byte.
    EXPECT_EQ(Convert(dib, c.src, c.dst, c.clip, planes.Desc(), screens), CONVERT_RESULT_DONE);
    EXPECT_TRUE(planes.Untouched());
  }
}

// ---- Where pixels are written -----------------------------------------------------------------

// Every bit inside clip ∩ destination ∩ planes gets the expected value; every
// other bit, spare bytes and lines included, keeps the sentinel.
void ExpectWrittenOnly(const Planes& planes, RECTL area, const std::array<int, 4>& inside) {
  // Counts pixels across the whole line, spare bytes included. At 1 bit, 5 bytes give 40 pixels,
  // so the bits of the spare bytes are checked too.
  int bytesPixels = planes.bytesPerLine * 8 / planes.bitsPerPixel;
  for (int p = 0; p < 4; ++p)
    for (int y = -1; y <= planes.lines; ++y)
      for (int x = 0; x < bytesPixels; ++x) {
        bool in = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
        // Outside the area each pixel must keep the sentinel's pattern for its column.
        int want = in ? inside[static_cast<std::size_t>(p)] : planes.SentinelPixel(x);
        ASSERT_EQ(planes.Pixel(p, x, y), want) << "plane " << p << " pixel " << x << "," << y;
      }
}

TEST_F(ColourModule, WritesOnlyInsideClipDestinationAndPlanes) {
  // (50, 100, 150): C 100, M 50, Y 0, K 105; screens: ink for any value.
  Dib dib = MakeSolidDib({50, 100, 150}, 3, 3);
  // Ink wherever a plane value is nonzero, so C, M and K ink and Y does not.
  Screens oneBit = Screens::AnyInk();
  Screens twoBit;
  Bytes table(256);
  // Level 0 for value 0, level 2 for values 1 to 127 and level 3 from 128: C 100, M 50 and K 105
  // give 2, and Y 0 gives 0.
  for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = v == 0 ? 0 : (v < 128 ? 2 : 3);
  for (int p = 0; p < 4; ++p) twoBit.TwoBit(p, 1, 1, {0}, 1, table);
  for (int bpp : {1, 2}) {
    const Screens& screens = bpp == 1 ? oneBit : twoBit;
    // Y is written as 0 inside the area, which differs from the sentinel, so the write of a no-ink
    // plane is checked too.
    std::array<int, 4> inside = bpp == 1 ? std::array<int, 4>{1, 1, 0, 1} : std::array<int, 4>{2, 2, 0, 2};
    // Runs of 1 to 9 pixels from offsets 0 to 9, lines 1 and 2 of 4.
    for (int x0 = 0; x0 < 10; ++x0)
      for (int w = 1; w <= 9; ++w) {
        SCOPED_TRACE(::testing::Message() << bpp << " bit, x0 " << x0 << " width " << w);
        // 21 pixels wide, so runs up to x 18 fit and are checked against the bytes around them.
        Planes planes(21, 4, bpp);
        RECTL dst{x0, 1, x0 + w, 3};
        // The ink bits name C, M and K; Y got only zeros and is not named.
        ASSERT_EQ(Convert(dib, {0, 0, 3, 3}, dst, dst, planes.Desc(), screens),
                  CONVERT_RESULT_DONE | INK_BIT_C | INK_BIT_M | INK_BIT_K);
        ExpectWrittenOnly(planes, dst, inside);
      }
    // area is what the module must write: dst cut by clip and by the 21 x 4 planes, and a reversed
    // clip counts as its normalised rectangle.
    struct Case {
      const char* name;
      RECTL dst, clip, area;
    } cases[] = {
        {"clip inside destination", {0, 0, 20, 4}, {3, 1, 11, 3}, {3, 1, 11, 3}},
        {"destination inside clip", {5, 1, 9, 2}, {0, 0, 21, 4}, {5, 1, 9, 2}},
        {"clip edges reversed", {0, 0, 20, 4}, {11, 3, 3, 1}, {3, 1, 11, 3}},
        {"past the right and bottom", {15, 2, 30, 9}, {15, 2, 30, 9}, {15, 2, 21, 4}},
        {"before the left and top", {-7, -3, 4, 2}, {-7, -3, 4, 2}, {0, 0, 4, 2}},
        {"last pixel", {20, 3, 21, 4}, {0, 0, 100, 100}, {20, 3, 21, 4}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << bpp << " bit, " << c.name);
      Planes planes(21, 4, bpp);
      ASSERT_NE(Convert(dib, {0, 0, 3, 3}, c.dst, c.clip, planes.Desc(), screens), 0u);
      ExpectWrittenOnly(planes, c.area, inside);
    }
  }
}

TEST_F(ColourModule, OnePlaneSetWritesOnlyK) {
  // Grey 40 gives K 215, which inks with AnyInk on every pixel.
  Dib dib = MakeSolidDib({40, 40, 40}, 2, 2);
  Screens screens = Screens::AnyInk();
  Planes planes(16, 2, 1);
  // Desc(1) leaves the C, M and Y pointers null, and the assertion confirms it before the call.
  PlaneSetDesc set = planes.Desc(1);
  ASSERT_EQ(set.planes[PLANE_INDEX_C], nullptr);
  EXPECT_EQ(Convert(dib, {0, 0, 2, 2}, {0, 0, 16, 2}, {0, 0, 16, 2}, set, screens, true),
            CONVERT_RESULT_DONE | INK_BIT_K);
  // The C, M and Y buffers exist in Planes but must keep every sentinel byte.
  for (int p : {PLANE_INDEX_C, PLANE_INDEX_M, PLANE_INDEX_Y})
    for (uint8_t b : planes.memory[static_cast<std::size_t>(p)]) ASSERT_EQ(b, Planes::kSentinel);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(planes.Pixel(PLANE_INDEX_K, x, 1), 1);
}

// ---- Screening and the phase rule ------------------------------------------------------------

// The expected rows of a plane as '#' (ink) and '.', '-' for the sentinel.
std::vector<std::string> Rows(const Planes& planes, int p) {
  // At 2 bits each pixel is written as its digit; at 1 bit as '#' for ink and '.' for none.
  std::vector<std::string> rows;
  for (int y = 0; y < planes.lines; ++y) {
    std::string row;
    for (int x = 0; x < planes.width; ++x) {
      int v = planes.Pixel(p, x, y);
      row += planes.bitsPerPixel == 2 ? static_cast<char>('0' + v) : (v ? '#' : '.');
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(ColourModule, OneBitScreenIsPhasedFromTheClipTopLeft) {
  // K 120 (grey 135) against a 3 x 2 screen: ink where 120 > threshold.
  //   thresholds 10 100 200     ink # # .
  //              50 150 250         # . .
  // Pixel (x, y) uses cell ((phaseX + x - clip.left) mod 3, (phaseY + y - clip.top) mod 2).
  Dib dib = MakeSolidDib({135, 135, 135});
  struct Case {
    const char* name;
    int phaseX, phaseY;
    RECTL clip;
    std::vector<std::string> rows;
  } cases[] = {
      {"phase 0 at the clip corner", 0, 0, {2, 1, 9, 4}, {"0000000000", "00##.##.#0", "00#..#..#0", "00##.##.#0"}},
      {"phase 1, 1", 1, 1, {2, 1, 9, 4}, {"0000000000", "00..#..#.0", "00#.##.##0", "00..#..#.0"}},
      {"clip from the origin", 2, 0, {0, 0, 10, 2}, {".##.##.##.", ".#..#..#.."}},
      // Phases outside the matrix count mathematically: -1 is column 2.
      {"negative phase", -1, -1, {0, 0, 10, 2}, {".#..#..#..", ".##.##.##."}},
  };
  // In the expected rows, '0' marks pixels outside the clip. With planes filled with 0 they read
  // like no ink, so each '0' is turned into '.' before comparing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screens screens;
    screens.OneBit(PLANE_INDEX_K, 3, 2, {10, 100, 200, 50, 150, 250}, c.phaseX, c.phaseY);
    // Filled with 0 rather than the sentinel, so an unwritten pixel reads as no ink.
    Planes planes(10, static_cast<int>(c.rows.size()), 1, 0);
    ASSERT_EQ(Convert(dib, {0, 0, 1, 1}, {0, 0, 10, 4}, c.clip, planes.Desc(), screens),
              CONVERT_RESULT_DONE | INK_BIT_K);
    std::vector<std::string> want = c.rows;
    for (std::string& r : want)
      for (char& ch : r)
        if (ch == '0') ch = '.';
    EXPECT_EQ(Rows(planes, PLANE_INDEX_K), want);
  }
}

TEST_F(ColourModule, DirectAndTemporaryPlanesGetTheSameDots) {
  // The graphics DLL phases the screen from the written area's top-left in
  // page coordinates: converting straight into the page with clip (cl, ct,
  // ...) and into temporary planes with clip (0, 0, W, H) must give the same
  // dots. Phase set as mathematical origin mod size.
  std::vector<Rgb> px;
  // Sixteen different colours, so the plane values differ from pixel to pixel and the dots vary.
  for (int i = 0; i < 16; ++i) px.push_back({i * 16, 255 - i * 15, (i * 37) % 256});
  Dib dib = MakeRgbDib(4, 4, px);
  Bytes cells(5 * 3);
  // Thresholds 5, 22, 39 and so on, rising by 17 up to 243 for cell 14.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<uint8_t>(17 * i + 5);
  const RECTL page{7, 5, 20, 11};  // 13 x 6 at (7, 5)
  for (int bpp : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << bpp << " bit");
    auto screensFor = [&](LONG ox, LONG oy) {
      Screens s;
      for (int p = 0; p < 4; ++p) {
        // Planes 1 and 3 use width 4 and planes 0 and 2 width 5, so each plane's own phase is
        // checked.
        int w = 5 - p % 2, h = 3;
        // The origin mod size, made nonnegative. Origin 7 gives phase 3 for width 4 and 2 for
        // width 5; origin 5 gives 2 for height 3.
        int phaseX = ((ox % w) + w) % w, phaseY = ((oy % h) + h) % h;
        if (bpp == 1) {
          s.OneBit(p, w, h, Bytes(cells.begin(), cells.begin() + w * h), phaseX, phaseY);
        } else {
          Bytes ord(static_cast<std::size_t>(w * h)), table(256 * 16);
          // Ordinals cycle from 0 to 15 across the cells.
          for (std::size_t i = 0; i < ord.size(); ++i) ord[i] = static_cast<uint8_t>(i % 16);
          for (int v = 0; v < 256; ++v)
            for (int o = 0; o < 16; ++o)
              table[static_cast<std::size_t>(v * 16 + o)] = static_cast<uint8_t>((v / 16 + o) / 8);
          s.TwoBit(p, w, h, ord, 16, table, phaseX, phaseY);
        }
      }
      return s;
    };
    Planes direct(24, 12, bpp, 0);
    ASSERT_NE(Convert(dib, {0, 0, 4, 4}, page, page, direct.Desc(), screensFor(page.left, page.top)), 0u);
    Planes temporary(13, 6, bpp, 0);
    RECTL moved{0, 0, 13, 6};
    // The same screens, phased for the page origin, but the clip starts at 0, 0. Page pixel 7 + x
    // uses cell phase + (7 + x) - 7, and temporary pixel x uses phase + x - 0, so both pick the
    // same cell.
    ASSERT_NE(Convert(dib, {0, 0, 4, 4}, moved, moved, temporary.Desc(), screensFor(page.left, page.top)), 0u);
    for (int p = 0; p < 4; ++p)
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 13; ++x)
          ASSERT_EQ(direct.Pixel(p, 7 + x, 5 + y), temporary.Pixel(p, x, y)) << p << " " << x << "," << y;
  }
}

TEST_F(ColourModule, OtherModeStoresThresholdsAsTheirComplement) {
  // Mode 1 stores k - 1 and inks v > t; any other mode stores 256 - k (low
  // byte) and inks v + t >= 256; both mean v >= k. k = 256 (stored 0) never inks.
  Dib dib = MakeSolidDib({135, 135, 135});  // K 120
  Screens plain;
  // K 120 exceeds 118 and 119 but not 120 or 255, giving "##..".
  plain.OneBit(PLANE_INDEX_K, 4, 1, {118, 119, 120, 255});
  Screens complement(0);
  // The stored bytes are 137, 136, 135 and 0. 120 + 137 and 120 + 136 reach 256, while 120 + 135
  // and 120 + 0 do not, so the row matches the plain screen.
  complement.OneBit(PLANE_INDEX_K, 4, 1, {256 - 119, 256 - 120, 256 - 121, 0});
  for (Screens* s : {&plain, &complement}) {
    Planes planes(4, 1, 1, 0);
    ASSERT_NE(Convert(dib, {0, 0, 1, 1}, {0, 0, 4, 1}, {0, 0, 4, 1}, planes.Desc(), *s), 0u);
    EXPECT_EQ(Rows(planes, PLANE_INDEX_K), std::vector<std::string>{"##.."});
  }
}

TEST_F(ColourModule, TwoBitScreenTakesLevelsFromTheTable) {
  // A 2 x 2 screen of ordinals 0 1 / 2 3, four ordinals per level-table row:
  // level = table[v x 4 + ordinal] & 3. K 120 has row 120: levels 1, 2, 3, 0
  // (high bits of the entries are ignored).
  Dib dib = MakeSolidDib({135, 135, 135});
  Bytes table(256 * 4, 0);
  // Only the low two bits count: 0xF1 gives 1, and 0x04 gives 0.
  const uint8_t row120[4] = {0xF1, 0x02, 0x03, 0x04};
  std::memcpy(table.data() + 120 * 4, row120, 4);
  Screens screens;
  screens.TwoBit(PLANE_INDEX_K, 2, 2, {0, 1, 2, 3}, 4, table, 1, 0);
  // Filled with 0, so column 0, outside the clip, reads 0.
  Planes planes(7, 3, 2, 0);
  ASSERT_EQ(Convert(dib, {0, 0, 1, 1}, {0, 0, 7, 3}, {1, 0, 7, 3}, planes.Desc(), screens),
            CONVERT_RESULT_DONE | INK_BIT_K);
  EXPECT_EQ(Rows(planes, PLANE_INDEX_K), (std::vector<std::string>{"0212121", "0030303", "0212121"}));
}

// ---- Ink bits ------------------------------------------------------------------------------

TEST_F(ColourModule, ResultNamesThePlanesThatReceivedInk) {
  struct Case {
    Rgb colour;
    DWORD colourInk, grayInk;
  } cases[] = {
      {kWhite, 0, 0},
      {kBlack, INK_BIT_K, INK_BIT_K},
      {{255, 0, 0}, INK_BIT_M | INK_BIT_Y, INK_BIT_K},
      {{0, 255, 255}, INK_BIT_C, INK_BIT_K},
      {{100, 100, 100}, INK_BIT_K, INK_BIT_K},
      {{0, 128, 255}, INK_BIT_C | INK_BIT_M, INK_BIT_K},
  };
  // Any nonzero value inks, so the ink bits follow the separation: (0, 128, 255) has max 255,
  // giving C 255, M 127 and Y 0, so C and M are named.
  Screens screens = Screens::AnyInk();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.colour);
    Dib dib = MakeSolidDib(c.colour);
    Planes planes(8, 1, 1);
    EXPECT_EQ(Convert(dib, {0, 0, 1, 1}, {0, 0, 8, 1}, {0, 0, 8, 1}, planes.Desc(), screens),
              CONVERT_RESULT_DONE | c.colourInk);
    Planes k(8, 1, 1);
    // The gray model inks K for every colour except white.
    EXPECT_EQ(Convert(dib, {0, 0, 1, 1}, {0, 0, 8, 1}, {0, 0, 8, 1}, k.Desc(1), screens, true),
              CONVERT_RESULT_DONE | c.grayInk);
  }
  // Ink below every threshold is no ink.
  Screens high;
  // Threshold 254: (1, 1, 1) gives K 254, which is not above 254, and C, M and Y are 0, so no bit
  // is set.
  for (int p = 0; p < 4; ++p) high.OneBit(p, 1, 1, {254});
  Planes planes(8, 1, 1);
  EXPECT_EQ(Convert(MakeSolidDib({1, 1, 1}), {0, 0, 1, 1}, {0, 0, 8, 1}, {0, 0, 8, 1}, planes.Desc(), high),
            CONVERT_RESULT_DONE);
}

TEST_F(ColourModule, PlanesWithoutAScreenAreLeftAlone) {
  // A monochrome screen set given to the colour converter: C, M and Y have
  // width 0 and are neither written nor reported.
  Screens screens;
  // The C, M and Y entries stay zeroed from set{}, giving them width 0.
  screens.OneBit(PLANE_INDEX_K, 1, 1, {0});
  Planes planes(8, 1, 1);
  PlaneSetDesc set = planes.Desc();
  // The call still succeeds with C's pointer null, so a plane without a screen is not accessed.
  set.planes[PLANE_INDEX_C] = nullptr;  // never looked at
  EXPECT_EQ(Convert(MakeSolidDib({0, 10, 20}), {0, 0, 1, 1}, {0, 0, 8, 1}, {0, 0, 8, 1}, set, screens),
            CONVERT_RESULT_DONE | INK_BIT_K);
  // M and Y have memory, yet must keep every sentinel byte.
  for (int p : {PLANE_INDEX_M, PLANE_INDEX_Y})
    for (uint8_t b : planes.memory[static_cast<std::size_t>(p)]) ASSERT_EQ(b, Planes::kSentinel);
}

TEST_F(ColourModule, TheVuzedIvoriConverterConvertsAlike) {
  Dib dib = MakeSolidDib({30, 60, 90}, 2, 2);
  Screens screens = Screens::AnyInk();
  Planes a(9, 2, 1), b(9, 2, 1);
  PlaneSetDesc da = a.Desc(), db = b.Desc();
  RECTL src{0, 0, 2, 2}, dst{0, 0, 9, 2};
  // The plain converter with the same arguments as the SC call below.
  DWORD ra = stretch(handle, dib.bits.data(), dib.Header(), &src, &dst, &da, &dst, &screens.set, 0);
  // The SC entry takes one more argument, here the module's own handle.
  DWORD rb = stretchSC(handle, dib.bits.data(), dib.Header(), &src, &dst, &db, &dst, &screens.set, 0,
                       reinterpret_cast<HMODULE>(m_module));
  EXPECT_EQ(ra, rb);
  // The whole buffers are compared, spare bytes and lines included, so both converters must write
  // the same bytes.
  EXPECT_EQ(a.memory, b.memory);
}

// ---- Refused calls ----------------------------------------------------------------------------

TEST_F(ColourModule, RefusedCallsReturnZeroAndWriteNothing) {
  struct Call {
    // The defaults form a call that would succeed: 2 x 2 black into 8 x 2 one-bit planes. Each
    // case spoils one part.
    Dib dib = MakeSolidDib(kBlack, 2, 2);
    RECTL src{0, 0, 2, 2}, dst{0, 0, 8, 2}, clip{0, 0, 8, 2};
    Screens screens = Screens::AnyInk();
    int planeCount = 4;
    int bpp = 1;
    bool grayModel = false;
    bool nullBits = false, nullInfo = false, nullSrc = false, nullDst = false, nullClip = false, nullScreens = false;
    bool nullSet = false, nullC = false, shortLines = false, nullHandle = false;
  };
  struct Case {
    const char* name;
    std::function<void(Call&)> spoil;
  };
  // Each spoil edits the Call's own header, through its dib.
  auto header = [](Call& c) { return c.dib.Header(); };
  const Case cases[] = {
      {"no bits", [](Call& c) { c.nullBits = true; }},
      {"no header", [](Call& c) { c.nullInfo = true; }},
      {"no source rectangle", [](Call& c) { c.nullSrc = true; }},
      {"no destination rectangle", [](Call& c) { c.nullDst = true; }},
      {"no clip rectangle", [](Call& c) { c.nullClip = true; }},
      {"no screens", [](Call& c) { c.nullScreens = true; }},
      {"no plane set", [](Call& c) { c.nullSet = true; }},
      {"no transform", [](Call& c) { c.nullHandle = true; }},
      {"header size 39", [&](Call& c) { header(c)->biSize = 39; }},
      {"two planes", [&](Call& c) { header(c)->biPlanes = 2; }},
      {"2 bits per pixel", [&](Call& c) { header(c)->biBitCount = 2; }},
      {"run-length", [&](Call& c) { header(c)->biCompression = 1; }},
      {"bit fields at 24 bits", [&](Call& c) { header(c)->biCompression = BI_BITFIELDS; }},
      {"mark with bit fields", [&](Call& c) { header(c)->biCompression = BI_DEVICE_RGB | BI_BITFIELDS; }},
      {"width 0", [&](Call& c) { header(c)->biWidth = 0; }},
      {"negative width", [&](Call& c) { header(c)->biWidth = -2; }},
      {"height 0", [&](Call& c) { header(c)->biHeight = 0; }},
      {"most negative height", [&](Call& c) { header(c)->biHeight = INT_MIN; }},
      {"rows beyond biSizeImage", [&](Call& c) { header(c)->biSizeImage = 15; }},
      {"rows beyond 2 GB",
       [&](Call& c) {
         header(c)->biWidth = 0x7FFFFFFF;
         header(c)->biSizeImage = 0;
       }},
      {"more colours than the depth",
       [](Call& c) {
         c.dib = MakeDib(1, 2, 2, BI_RGB, {0, 1, 1, 0}, {kA, kB, kC});
       }},
      {"mask not one run",
       [](Call& c) {
         c.dib = MakeDib(16, 2, 2, BI_BITFIELDS, {0, 0, 0, 0}, {}, {0xF0F0, 0x0F00, 0x000F});
       }},
      {"one zero mask",
       [](Call& c) {
         c.dib = MakeDib(32, 2, 2, BI_BITFIELDS, {0, 0, 0, 0}, {}, {0xFF, 0, 0xFF00});
       }},
      {"16-bit mask above 16 bits",
       [](Call& c) {
         c.dib = MakeDib(16, 2, 2, BI_BITFIELDS, {0, 0, 0, 0}, {}, {0x1F0000, 0x3E0, 0x1F});
       }},
      {"3 bits per plane pixel", [](Call& c) { c.bpp = 3; }},
      {"lines shorter than the pixels", [](Call& c) { c.shortLines = true; }},
      {"colour into a one-plane set", [](Call& c) { c.planeCount = 1; }},
      {"used plane without memory", [](Call& c) { c.nullC = true; }},
      // A screen whose matrix could not be allocated keeps its size.
      {"screen without a matrix", [](Call& c) { c.screens.set.planes[PLANE_INDEX_M].thresholds = nullptr; }},
      {"screen stride below width",
       [](Call& c) {
         c.screens.OneBit(PLANE_INDEX_Y, 2, 1, {0, 0});
         c.screens.set.planes[PLANE_INDEX_Y].stride = 1;
       }},
      {"negative screen width", [](Call& c) { c.screens.set.planes[PLANE_INDEX_K].width = -1; }},
      {"two bits without a level table", [](Call& c) { c.bpp = 2; }},
      {"ordinal beyond the level table",
       [](Call& c) {
         c.bpp = 2;
         for (int p = 0; p < 4; ++p) c.screens.TwoBit(p, 2, 1, {0, p == 2 ? uint8_t{2} : uint8_t{1}}, 2, Bytes(512, 3));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Call c;
    k.spoil(c);
    // The planes follow the spoiled depth where it is 2; depth 3 still gets 1-bit memory.
    Planes planes(8, 2, c.bpp == 2 ? 2 : 1);
    PlaneSetDesc set = planes.Desc(c.planeCount);
    // Set after Desc, so a depth of 3 reaches the module even though the memory is 1-bit.
    set.bitsPerPixel = c.bpp;
    if (c.shortLines) set.bytesPerLine = 0;
    if (c.nullC) set.planes[PLANE_INDEX_C] = nullptr;
    auto fn = c.grayModel ? gray : stretch;
    DWORD r =
        fn(c.nullHandle ? nullptr : handle, c.nullBits ? nullptr : c.dib.bits.data(),
           c.nullInfo ? nullptr : c.dib.Header(), c.nullSrc ? nullptr : &c.src, c.nullDst ? nullptr : &c.dst,
           c.nullSet ? nullptr : &set, c.nullClip ? nullptr : &c.clip, c.nullScreens ? nullptr : &c.screens.set, 0);
    EXPECT_EQ(r, 0u);
    // The stored size of a row of width 0x7FFFFFFF at 24 bits is far past 2 GB. Every refusal must
    // leave every sentinel byte, and each spoil is counted once in failedCalls.
    EXPECT_TRUE(planes.Untouched());
  }
  ColourModuleStatistics s = Stats();
  EXPECT_EQ(s.failedCalls, std::size(cases));
  // No refused call counts as a conversion.
  EXPECT_EQ(s.conversions, 0u);
}

// ---- Transform handles and block lifetimes ----------------------------------------------------

class ColourModuleLifetimes : public ColourModule {
 protected:
  // One use of each kind: a colour and a conversion.
  bool Usable(ColorTransformHandle h) {
    // Tries both kinds of use, colour translation and bitmap conversion, on one handle.
    ColorWords in{{0, 0, 0, 0}}, out{};
    bool colours = translate(h, &in, 1, COLOR_WORDS_RGB, &out, COLOR_WORDS_CMYK) != FALSE;
    Dib dib = MakeSolidDib(kBlack);
    Screens screens = Screens::AnyInk();
    Planes planes(8, 1, 1);
    PlaneSetDesc set = planes.Desc();
    RECTL src{0, 0, 1, 1}, dst{0, 0, 8, 1};
    bool converted = stretch(h, dib.bits.data(), dib.Header(), &src, &dst, &set, &dst, &screens.set, 0) != 0;
    // The two must agree: a handle is good for both kinds of use or for neither.
    EXPECT_EQ(colours, converted);
    if (!converted) {
      EXPECT_TRUE(planes.Untouched());
    }
    return colours && converted;
  }
};

TEST_F(ColourModuleLifetimes, AChangedBlockFailsEveryUseAndIsCountedOnce) {
  BYTE* block = NewBlock(4096);
  ColorTransformHandle h = copy(block);
  ASSERT_TRUE(Usable(h));
  // Byte 200 lies within the first 256 bytes the module compares.
  block[200] ^= 1;
  EXPECT_FALSE(Usable(h));
  // A second failing use must not count the change again.
  EXPECT_FALSE(Usable(h));
  ColourModuleStatistics s = Stats();
  EXPECT_EQ(s.blocksChanged, 1u);
  EXPECT_EQ(s.blocksFreedEarly, 0u);
  // Four failures: two Usable calls, each with a failed translate and a failed stretch.
  EXPECT_EQ(s.failedCalls, 4u);
  // Releasing still works: nothing could use the handle any more.
  EXPECT_EQ(release(h), nullptr);
  EXPECT_EQ(Stats().liveTransforms, 1u);  // the fixture's
  GlobalFree(block);
}

TEST_F(ColourModuleLifetimes, BytesPastTheCheckedStartMayChange) {
  // The consumer and work areas of a transform block lie far beyond the
  // first 256 bytes that are compared.
  BYTE* block = NewBlock(4096);
  ColorTransformHandle h = copy(block);
  // Byte 256 is the first byte past the compared range.
  block[256] ^= 0xFF;
  block[4000] ^= 0xFF;
  EXPECT_TRUE(Usable(h));
  release(h);
  GlobalFree(block);
}

TEST_F(ColourModuleLifetimes, AReleasedBlockIsFoundWithoutReadingIt) {
  // Under the address sanitizer a read of the released block would abort.
  BYTE* block = NewBlock(512);
  ColorTransformHandle h = copy(block);
  GlobalFree(block);
  // A marker value, to see whether the module changes the thread's last error.
  SetLastError(1234);
  EXPECT_FALSE(Usable(h));
  EXPECT_EQ(GetLastError(), 1234u);  // the module's heap lookups leave it alone
  // The early free is counted at the first use that finds it.
  EXPECT_EQ(Stats().blocksFreedEarly, 1u);
  EXPECT_EQ(release(h), nullptr);
  // Releasing the handle later does not count the same block again.
  EXPECT_EQ(Stats().blocksFreedEarly, 1u);
}

TEST_F(ColourModuleLifetimes, ABlockReleasedBeforeItsHandleIsCountedAtRelease) {
  BYTE* block = NewBlock(512);
  ColorTransformHandle h = copy(block);
  GlobalFree(block);
  EXPECT_EQ(release(h), nullptr);
  ColourModuleStatistics s = Stats();
  EXPECT_EQ(s.blocksFreedEarly, 1u);
  // The release after the block was freed counts as one failed call, yet the transform is still
  // released.
  EXPECT_EQ(s.failedCalls, 1u);
  EXPECT_EQ(s.transformsReleased, 1u);
}

TEST_F(ColourModuleLifetimes, HandlesAreRefusedOnceReleasedAndNeverReused) {
  BYTE* block = NewBlock(128);
  ColorTransformHandle first = copy(block);
  EXPECT_EQ(release(first), nullptr);
  // A second release is refused and hands the handle back unchanged.
  EXPECT_EQ(release(first), first);  // refused: returned unchanged
  EXPECT_FALSE(Usable(first));
  ColorTransformHandle second = copy(block);
  // A new transform takes neither the released handle's value nor the fixture's.
  EXPECT_NE(second, first);
  EXPECT_NE(second, handle);
  EXPECT_TRUE(Usable(second));
  // Never made here: refused without being dereferenced.
  EXPECT_EQ(release(reinterpret_cast<ColorTransformHandle>(block)), reinterpret_cast<ColorTransformHandle>(block));
  ColourModuleStatistics s = Stats();
  // Four refusals: the second release, the translate and stretch calls inside Usable, and the
  // block address used as a handle.
  EXPECT_EQ(s.refusedHandles, 4u);  // twice released, two uses, one stranger
  EXPECT_EQ(s.transformsMade, 2u);
  EXPECT_EQ(s.transformsReleased, 1u);
  // Live: the fixture's transform and second.
  EXPECT_EQ(s.liveTransforms, 2u);
  release(second);
  GlobalFree(block);
}

TEST_F(ColourModuleLifetimes, ABlockOutsideTheGlobalHeapIsComparedOnly) {
  // Ordinary memory, not a global block: 300 bytes of 9 with the size word set below.
  Bytes block(300, 9);
  DWORD size = 300;
  std::memcpy(block.data(), &size, 4);
  ColorTransformHandle h = copy(block.data());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(Usable(h));
  // Byte 255 is the last byte compared.
  block[255] = 0;
  EXPECT_FALSE(Usable(h));
  EXPECT_EQ(Stats().blocksChanged, 1u);
  release(h);
}

TEST_F(ColourModuleLifetimes, BlocksThatCannotHoldTheirSizeGiveNoHandle) {
  EXPECT_EQ(copy(nullptr), nullptr);
  // A size word of 3 is smaller than the word itself.
  BYTE* tooSmallWord = NewBlock(64, 3);
  EXPECT_EQ(copy(tooSmallWord), nullptr);
  BYTE* claimsMore = NewBlock(64, 65);  // the size word says more than the block holds
  EXPECT_EQ(copy(claimsMore), nullptr);
  // Exactly 4 bytes, only the size word, is enough for a handle.
  BYTE* exact = NewBlock(4);
  ColorTransformHandle h = copy(exact);
  EXPECT_NE(h, nullptr);
  EXPECT_TRUE(Usable(h));
  release(h);
  // The refused blocks do not count as made.
  EXPECT_EQ(Stats().transformsMade, 1u);
  for (BYTE* b : {tooSmallWord, claimsMore, exact}) GlobalFree(b);
}

TEST_F(ColourModuleLifetimes, StatisticsResetKeepsTheLiveCount) {
  ColourModuleStatistics bad{};
  // Four bytes short of the struct size, so the call fails.
  bad.size = sizeof bad - 4;
  EXPECT_FALSE(statistics(&bad, FALSE));
  EXPECT_FALSE(statistics(nullptr, FALSE));
  BYTE* block = NewBlock(64);
  ColorTransformHandle h = copy(block);
  // The reset returns the counts as they stood: one transform made, plus the fixture's, so two
  // live.
  ColourModuleStatistics s = Stats(true);
  EXPECT_EQ(s.transformsMade, 1u);
  EXPECT_EQ(s.liveTransforms, 2u);
  s = Stats();
  EXPECT_EQ(s.transformsMade, 0u);
  // The reset cleared transformsMade but kept the live count.
  EXPECT_EQ(s.liveTransforms, 2u);
  release(h);
  GlobalFree(block);
}

}  // namespace
