// Source images: every DIB format reaches the page in its own colours, and
// damaged DIBs (sizes, counts and masks that do not fit the bytes given)
// are refused before anything is read.
#include <cstring>

#include "HostTestSupport.h"

namespace {

using hosttest::HostTest;
using hosttest::Settings;
using ktrvhost::GdiHost;
using ktrvhost::Image;

// A DIB of 2 x 2 pixels: the BITMAPINFO bytes and the rows.
struct Dib {
  // info is the header followed by the extra dwords; bits holds both rows, each padded to a
  // multiple of 4 bytes.
  std::vector<BYTE> info;
  std::vector<BYTE> bits;
  // Valid only while info is not resized.
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// Little-endian: 0x00102030 is stored as 30 20 10 00, the blue, green, red and reserved order of
// an RGBQUAD, so a colour written as 0x00RRGGBB comes out as that colour.
void Put32(std::vector<BYTE>& v, ULONG x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
}

// Width is always 2 and height ±2; with colorsUsed at 0, the bit count alone decides the size of
// the colour table.
Dib MakeDib(int bpp, ULONG compression, std::vector<ULONG> extra, std::vector<std::vector<BYTE>> rows,
            bool topDown = false, ULONG colorsUsed = 0) {
  BITMAPINFOHEADER h{
      sizeof(BITMAPINFOHEADER), 2, topDown ? -2 : 2, 1, static_cast<WORD>(bpp), compression, 0, 0, 0, colorsUsed, 0};
  Dib dib;
  dib.info.resize(sizeof h);
  std::memcpy(dib.info.data(), &h, sizeof h);
  for (ULONG e : extra) Put32(dib.info, e);  // masks, or RGBQUADs as 0x00RRGGBB
  // Rows are given top first; a bottom-up DIB stores the last row first.
  if (!topDown) std::swap(rows[0], rows[1]);
  for (auto& row : rows) {
    // Row stride in bytes: 1 bpp gives 4 * ((2 + 31) / 32) = 4, and 24 bpp gives 4 * ((48 + 31) /
    // 32) = 8.
    row.resize(4 * ((2 * bpp + 31) / 32), 0);
    dib.bits.insert(dib.bits.end(), row.begin(), row.end());
  }
  return dib;
}

struct FormatCase {
  const char* name;
  Dib dib;
  COLORREF pixels[4];  // (0,0), (1,0), (0,1), (1,1)
};

// Traced for "1bpp": row 0x40 has bits 0 then 1, giving A, B, and row 0x80 gives B, A. For
// "16bpp555", the bytes 00 7C make 0x7C00, whose five red bits are all set, giving full red.
std::vector<FormatCase> Formats() {
  const ULONG a = 0x00102030, b = 0x00C86432, c = 0x0000FF00, d = 0x00FFFFFF;  // RGBQUAD as 0x00RRGGBB
  const COLORREF A = RGB(0x10, 0x20, 0x30), B = RGB(0xC8, 0x64, 0x32), C = RGB(0, 255, 0), D = RGB(255, 255, 255);
  return {
      {"1bpp", MakeDib(1, BI_RGB, {a, b}, {{0x40}, {0x80}}), {A, B, B, A}},
      {"4bpp", MakeDib(4, BI_RGB, {a, b, c, d}, {{0x01}, {0x23}}, false, 4), {A, B, C, D}},
      {"8bppTwoColours", MakeDib(8, BI_RGB, {a, b}, {{1, 0}, {0, 1}}, false, 2), {B, A, A, B}},
      {"8bppTopDown", MakeDib(8, BI_RGB, {a, b, c, d}, {{3, 2}, {1, 0}}, true, 4), {D, C, B, A}},
      {"16bpp555",
       MakeDib(16, BI_RGB, {}, {{0x00, 0x7C, 0xE0, 0x03}, {0x1F, 0x00, 0xFF, 0x7F}}),
       {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), D}},
      {"16bpp565",
       MakeDib(16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {{0x00, 0xF8, 0xE0, 0x07}, {0x1F, 0x00, 0, 0}}),
       {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(0, 0, 0)}},
      {"24bpp",
       MakeDib(24, BI_RGB, {}, {{0x30, 0x20, 0x10, 0x32, 0x64, 0xC8}, {0, 255, 0, 255, 255, 255}}),
       {A, B, C, D}},
      {"32bpp",
       MakeDib(32, BI_RGB, {}, {{0x30, 0x20, 0x10, 0, 0x32, 0x64, 0xC8, 0}, {0, 255, 0, 0, 255, 255, 255, 0}}),
       {A, B, C, D}},
      // Red in the low byte: the masks decide, not the byte order.
      {"32bppFields",
       MakeDib(32, BI_BITFIELDS, {0x0000FF, 0x00FF00, 0xFF0000},
               {{0x10, 0x20, 0x30, 0, 0xC8, 0x64, 0x32, 0}, {0, 255, 0, 0, 255, 255, 255, 0}}),
       {A, B, C, D}},
  };
}

// Each of the nine formats is drawn 2 x 2 at x = 3i, leaving a one-column gap; the last one covers
// x = 24 to 25, inside the 40-pixel width.
TEST_F(HostTest, EveryDibFormatReachesThePageInItsColours) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings(40, 10, 0)));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  ASSERT_TRUE(host.StartPage());
  std::vector<FormatCase> formats = Formats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    SCOPED_TRACE(formats[i].name);
    std::string error;
    auto image = Image::FromDib(formats[i].dib.Info(), formats[i].dib.info.size(), formats[i].dib.bits.data(),
                                formats[i].dib.bits.size(), error);
    ASSERT_TRUE(image) << error;
    LONG x = static_cast<LONG>(3 * i);
    ASSERT_TRUE(host.BitBlt(RECTL{x, 0, x + 2, 2}, image, POINTL{0, 0}));
  }
  ASSERT_TRUE(host.EndPage());
  ASSERT_TRUE(host.EndDoc());
  // at(0) fails the test if no page came out, rather than reading past the end.
  hosttest::Page page = Pages().at(0);
  for (std::size_t i = 0; i < formats.size(); ++i) {
    SCOPED_TRACE(formats[i].name);
    LONG x = static_cast<LONG>(3 * i);
    EXPECT_EQ(page.At(x, 0), formats[i].pixels[0]);
    EXPECT_EQ(page.At(x + 1, 0), formats[i].pixels[1]);
    EXPECT_EQ(page.At(x, 1), formats[i].pixels[2]);
    EXPECT_EQ(page.At(x + 1, 1), formats[i].pixels[3]);
  }
}

TEST(ImageDib, DamagedDibsAreRefused) {
  const Dib good = MakeDib(8, BI_RGB, {0x000000, 0xFFFFFF}, {{0, 1}, {1, 0}}, false, 2);
  // Copies the good DIB and edits its header through memcpy, so that only the one changed field
  // makes the difference.
  auto header = [&](auto change) {
    Dib dib = good;
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.info.data(), sizeof h);
    change(h);
    std::memcpy(dib.info.data(), &h, sizeof h);
    return dib;
  };
  // Sizes traced: 39 is one byte short of the 40-byte header, header + 7 is one byte short of two
  // 4-byte colour entries, and 7 is one byte short of the two 4-byte rows at 8 bpp.
  struct Case {
    const char* name;
    Dib dib;
    std::size_t infoBytes;  // 0: all of them
    std::size_t bitsBytes;  // 0: all of them
  } cases[] = {
      {"InfoShorterThanAHeader", good, 39, 0},
      {"HeaderSizeBeyondTheInfo", header([](auto& h) { h.biSize = 124; }), 0, 0},
      {"HeaderSizeTooSmall", header([](auto& h) { h.biSize = 12; }), 0, 0},
      {"ColourTableCut", good, sizeof(BITMAPINFOHEADER) + 7, 0},
      {"MoreColoursThanPixelValues", header([](auto& h) { h.biClrUsed = 257; }), 0, 0},
      {"RowsCut", good, 0, 7},
      {"ZeroWidth", header([](auto& h) { h.biWidth = 0; }), 0, 0},
      {"NegativeWidth", header([](auto& h) { h.biWidth = -2; }), 0, 0},
      {"ZeroHeight", header([](auto& h) { h.biHeight = 0; }), 0, 0},
      {"TwoPlanes", header([](auto& h) { h.biPlanes = 2; }), 0, 0},
      {"TwoBitsPerPixel", header([](auto& h) { h.biBitCount = 2; }), 0, 0},
      {"RunLengthEncoded", header([](auto& h) { h.biCompression = BI_RLE8; }), 0, 0},
      {"FieldsAt8Bits", header([](auto& h) { h.biCompression = BI_BITFIELDS; }), 0, 0},
      {"HugeRowsOverflow", header([](auto& h) { h.biWidth = 0x00FFFFFF, h.biHeight = 0x00FFFFFF; }), 0, 0},
      {"FieldsWithoutMasks", MakeDib(32, BI_BITFIELDS, {0xFF}, {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}),
       sizeof(BITMAPINFOHEADER) + 4, 0},
      {"ScatteredMask",
       MakeDib(32, BI_BITFIELDS, {0x0F0F, 0xF000, 0xFF0000}, {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}), 0,
       0},
  };
  // A size of 0 in a case means the whole buffer is passed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto image = Image::FromDib(c.dib.Info(), c.infoBytes ? c.infoBytes : c.dib.info.size(), c.dib.bits.data(),
                                c.bitsBytes ? c.bitsBytes : c.dib.bits.size(), error);
    EXPECT_EQ(image, nullptr);
    // A refusal must both give null and explain itself.
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // The unchanged DIB is accepted, so each refusal above comes from its one change.
  EXPECT_NE(Image::FromDib(good.Info(), good.info.size(), good.bits.data(), good.bits.size(), error), nullptr) << error;
}

TEST(ImageRgb, RowsAndStrideAreChecked) {
  std::vector<BYTE> rgb(5 * 4, 0);
  // Width 1 needs 3 bytes per row, so a stride of 5 fits; width 2 needs 6, so the same stride is
  // refused.
  EXPECT_NE(Image::FromRgb(1, 4, rgb.data(), 5), nullptr) << "a stride longer than the row";
  EXPECT_EQ(Image::FromRgb(2, 4, rgb.data(), 5), nullptr) << "a stride shorter than the row";
  // Zero width and null data are refused as well.
  EXPECT_EQ(Image::FromRgb(0, 4, rgb.data(), 5), nullptr);
  EXPECT_EQ(Image::FromRgb(1, 4, nullptr, 5), nullptr);
}

}  // namespace
