// The print command: PNG pages read in every colour type, the sample page,
// and ktrv-print run on the installed sample printers (its settings checks,
// its messages, and a printed page read back by the independent decoder).
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "BookletOrder.h"
#include "InstalledDriverTest.h"
#include "JobDecoder.h"
#include "PngImage.h"
#include "PrintJob.h"
#include "Printer.h"
#include "SamplePage.h"
#include "SandboxTest.h"
#include "CommandRun.h"
#include "platform/Control.h"

namespace {

using ktrvprint::RgbImage;

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = ktrvtest::MakeTempDir("ktrv-png"); }
  void TearDown() override { ktrvtest::RemoveTree(m_dir); }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }
  // Writes pixels in a libpng format through its simplified API.
  std::string Write(const std::string& name, png_uint_32 format, int width, int height, const void* pixels,
                    const void* colormap = nullptr, int colormapEntries = 0) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    image.colormap_entries = static_cast<png_uint_32>(colormapEntries);
    EXPECT_TRUE(png_image_write_to_file(&image, Path(name).c_str(), 0, pixels, 0, colormap)) << image.message;
    return Path(name);
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  std::string m_dir;
};

// The picture's 8-bit samples as a 16-bit RGB file (each sample v as v *
// 257), written with libpng's own writer so that it carries only the
// colour chunk asked for: none, sRGB, or gAMA of sRGB's 1/2.2 or of linear
// light (1.0).
enum class Encoding { kUnstated, kSrgbChunk, kSrgbGamma, kLinearGamma };
bool WriteSixteenBitPng(const std::string& path, const RgbImage& picture, Encoding encoding) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 6);
  bool written = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 16,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (encoding == Encoding::kSrgbChunk) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (encoding == Encoding::kSrgbGamma) png_set_gAMA_fixed(png, info, 45455);
    if (encoding == Encoding::kLinearGamma) png_set_gAMA_fixed(png, info, PNG_FP_1);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
      const uint8_t* from = &picture.rgb[static_cast<std::size_t>(y) * picture.Stride()];
      for (std::size_t i = 0; i < row.size() / 2; ++i) row[2 * i] = row[2 * i + 1] = from[i];  // big-endian v * 257
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && written;
}

std::array<int, 3> Pixel(const RgbImage& image, int x, int y) {
  const uint8_t* p = &image.rgb[static_cast<std::size_t>(y) * image.Stride() + static_cast<std::size_t>(x) * 3];
  return {p[0], p[1], p[2]};
}

// Every colour type comes out as 8-bit RGB; transparency lands on white.
TEST_F(PngTest, EveryColourTypeReadsAsRgb) {
  const uint8_t rgb[] = {255, 0, 0, 0, 128, 255};
  const uint8_t grey[] = {0, 200};
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 0};  // opaque red, fully transparent blue
  const uint8_t halfRed[] = {255, 0, 0, 128, 0, 0, 0, 255};
  const uint16_t linear[] = {65535, 0, 0, 0, 0, 65535};  // 16-bit linear red, blue
  const uint8_t palette[] = {10, 20, 30, 200, 100, 50};
  const uint8_t indices[] = {1, 0};
  struct Case {
    const char* name;
    png_uint_32 format;
    const void* pixels;
    const void* colormap;
    int entries;
    std::array<int, 3> first, second;
  } cases[] = {
      {"rgb.png", PNG_FORMAT_RGB, rgb, nullptr, 0, {255, 0, 0}, {0, 128, 255}},
      {"grey.png", PNG_FORMAT_GRAY, grey, nullptr, 0, {0, 0, 0}, {200, 200, 200}},
      {"alpha.png", PNG_FORMAT_RGBA, rgba, nullptr, 0, {255, 0, 0}, {255, 255, 255}},
      // Composited in linear light (libpng's way): half red on white is 186, not 127.
      {"half.png", PNG_FORMAT_RGBA, halfRed, nullptr, 0, {255, 186, 186}, {0, 0, 0}},
      {"linear16.png", PNG_FORMAT_LINEAR_RGB, linear, nullptr, 0, {255, 0, 0}, {0, 0, 255}},
      {"palette.png", PNG_FORMAT_RGB_COLORMAP, indices, palette, 2, {200, 100, 50}, {10, 20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.name, c.format, 2, 1, c.pixels, c.colormap, c.entries);
    RgbImage image;
    std::string error;
    ASSERT_TRUE(ktrvprint::LoadPng(path, image, error)) << error;
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(Pixel(image, 0, 0)[i], c.first[i], 1) << "channel " << i;
      EXPECT_NEAR(Pixel(image, 1, 0)[i], c.second[i], 1) << "channel " << i;
    }
  }
}

// A 16-bit file's samples are sRGB-encoded as an 8-bit file's are, unless
// its chunks say another encoding: without a colour chunk, with an sRGB
// chunk or with sRGB's gamma it reads as the same picture at 8 bits; with
// a gamma of linear light its samples are converted to sRGB.
TEST_F(PngTest, SixteenBitSamplesAreSrgbUnlessTheFileSaysOtherwise) {
  const int levels[] = {0, 30, 64, 128, 200, 255};
  RgbImage picture;
  picture.width = 6;
  picture.height = 1;
  for (int v : levels) picture.rgb.insert(picture.rgb.end(), {uint8_t(v), uint8_t(v), uint8_t(255 - v)});
  // Linear light encoded for the output's gamma of 1/2.2, as libpng
  // converts a file's stated gamma to sRGB, 0..255.
  const auto encoded = [](double linear) { return static_cast<int>(std::lround(std::pow(linear, 1 / 2.2) * 255)); };
  const struct {
    const char* name;
    Encoding encoding;
  } cases[] = {{"no colour chunk", Encoding::kUnstated},
               {"sRGB chunk", Encoding::kSrgbChunk},
               {"gAMA 1/2.2", Encoding::kSrgbGamma},
               {"gAMA 1.0 (linear)", Encoding::kLinearGamma}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("sixteen.png");
    ASSERT_TRUE(WriteSixteenBitPng(path, picture, c.encoding));
    RgbImage read;
    std::string error;
    ASSERT_TRUE(ktrvprint::LoadPng(path, read, error)) << error;
    ASSERT_EQ(read.rgb.size(), picture.rgb.size());
    for (std::size_t i = 0; i < read.rgb.size(); ++i) {
      const int wanted = c.encoding == Encoding::kLinearGamma ? encoded(picture.rgb[i] / 255.0) : picture.rgb[i];
      EXPECT_NEAR(read.rgb[i], wanted, c.encoding == Encoding::kLinearGamma ? 1 : 0) << "sample " << i;
    }
  }
}

// A file that is missing, not a PNG, cut short, damaged or claims a size
// past the limit is refused with a reason, and nothing is handed back, by
// every reader. A file is a PNG file cut short only when what it has is the
// start of one; a damaged chunk is named.
TEST_F(PngTest, UnreadableFilesAreRefusedWithAReason) {
  const RgbImage page = ktrvprint::DrawSamplePage(64, 64);
  std::string error;
  ASSERT_TRUE(ktrvprint::SavePng(Path("good.png"), page, error)) << error;
  const std::string good = ReadAll(Path("good.png"));
  WriteAll(Path("text.png"), "not an image\n");
  WriteAll(Path("three.png"), "abc");
  WriteAll(Path("seven.png"), "abcdefg");
  WriteAll(Path("signature.png"), good.substr(0, 5));
  WriteAll(Path("short.png"), good.substr(0, good.size() / 2));
  WriteAll(Path("header.png"), good.substr(0, 20));
  // The chunk after IHDR with the last byte of its type zeroed.
  std::string chunkType = good;
  chunkType[40] = 0;
  WriteAll(Path("chunktype.png"), chunkType);
  // IHDR with a width of 40,000 and its CRC made good, so only the size check stops it.
  std::string huge = good;
  const unsigned char width[] = {0, 0, 0x9C, 0x40};
  huge.replace(16, 4, reinterpret_cast<const char*>(width), 4);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  WriteAll(Path("huge.png"), huge);
  const std::string cut = "damaged PNG file: it is cut short (it ends after ";
  struct Case {
    std::string path;
    std::string reason;
    bool whole;  // the reason is the whole message
  } cases[] = {{Path("missing.png"), "No such file", false},
               {Path("text.png"), "not a PNG file", true},
               {Path("three.png"), "not a PNG file", true},
               {Path("seven.png"), "not a PNG file", true},
               {Path("signature.png"), cut + "5 bytes)", true},
               {Path("header.png"), cut + "20 bytes)", true},
               {Path("chunktype.png"),
                "damaged PNG file: a chunk has an invalid type (" + good.substr(37, 3) + "[00])", true},
               {Path("huge.png"), "larger than", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RgbImage image;
    error.clear();
    EXPECT_FALSE(ktrvprint::LoadPng(c.path, image, error));
    EXPECT_TRUE(image.rgb.empty());
    ktrvprint::PngHeader header;
    std::string headerError;
    EXPECT_FALSE(ktrvprint::ReadPngHeader(c.path, header, headerError));
    ktrvprint::PngRowReader reader;
    std::string rowError;
    EXPECT_FALSE(reader.Open(c.path, rowError));
    for (const std::string& said : {error, headerError, rowError}) {
      if (c.whole) {
        EXPECT_EQ(said, c.reason);
      } else {
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
      }
    }
  }
  RgbImage image;
  EXPECT_FALSE(ktrvprint::LoadPng(Path("short.png"), image, error));
  EXPECT_EQ(error.rfind(cut, 0), 0u) << error;
}

// The row reader gives the rows LoadPng gives, in any order of strips (a
// strip before the last one read reads the file again); files of another
// form are left to LoadPng, and a file cut short fails at its first
// missing row with a reason.
TEST_F(PngTest, RowReaderGivesTheRowsLoadPngGives) {
  const RgbImage page = ktrvprint::DrawSamplePage(97, 61);
  std::string error;
  ASSERT_TRUE(ktrvprint::SavePng(Path("page.png"), page, error)) << error;
  RgbImage whole;
  ASSERT_TRUE(ktrvprint::LoadPng(Path("page.png"), whole, error)) << error;
  ktrvprint::PngRowReader reader;
  ASSERT_TRUE(reader.Open(Path("page.png"), error)) << error;
  ASSERT_TRUE(reader.Streams());
  ASSERT_EQ(reader.Width(), 97);
  ASSERT_EQ(reader.Height(), 61);
  const std::size_t stride = 97 * 3 + 5;
  std::vector<uint8_t> strip(stride * 16);
  for (int first : {16, 32, 48, 0, 1, 45}) {
    SCOPED_TRACE(first);
    const int count = std::min(16, 61 - first);
    ASSERT_TRUE(reader.ReadRows(first, count, strip.data(), stride, error)) << error;
    for (int y = 0; y < count; ++y)
      ASSERT_EQ(std::memcmp(strip.data() + y * stride, &whole.rgb[(first + y) * whole.Stride()], whole.Stride()), 0)
          << "row " << first + y;
  }
  EXPECT_FALSE(reader.ReadRows(50, 16, strip.data(), stride, error));

  const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 0};
  const uint8_t grey[] = {0, 200};
  const uint16_t linear[] = {65535, 0, 0, 0, 0, 65535};
  for (const std::string& path : {Write("alpha.png", PNG_FORMAT_RGBA, 2, 1, rgba), Write("grey.png", PNG_FORMAT_GRAY, 2, 1, grey),
                                  Write("linear.png", PNG_FORMAT_LINEAR_RGB, 2, 1, linear)}) {
    ktrvprint::PngRowReader other;
    ASSERT_TRUE(other.Open(path, error)) << error;
    EXPECT_FALSE(other.Streams()) << path;
  }

  const std::string bytes = ReadAll(Path("page.png"));
  WriteAll(Path("short.png"), bytes.substr(0, bytes.size() / 2));
  ktrvprint::PngRowReader cut;
  ASSERT_TRUE(cut.Open(Path("short.png"), error)) << error;
  error.clear();
  EXPECT_FALSE(cut.ReadRows(0, 61, strip.data(), 0, error));
  bool failed = false;
  for (int first = 0; first < 61 && !failed; first += 16)
    failed = !cut.ReadRows(first, std::min(16, 61 - first), strip.data(), stride, error);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(error.empty());
}

// An 8-bit RGB PNG file whose rows are under PNG's five filters in turn,
// three rows each (any bytes are a valid filtered row), its image data in
// IDAT chunks of at most 97 bytes; the row `badFilterRow` names filter 5,
// which PNG does not have.
std::string FilterRowsPng(int width, int height, int badFilterRow = -1) {
  std::string raw;
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    raw += static_cast<char>(y == badFilterRow ? 5 : (y / 3) % 5);
    for (int i = 0; i < width * 3; ++i) {
      noise = noise * 1103515245u + 12345u;
      raw += static_cast<char>(noise >> 24);
    }
  }
  std::string z(compressBound(raw.size()), '\0');
  uLongf size = z.size();
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  z.resize(size);
  auto chunk = [](const char* type, const std::string& body) {
    std::string c;
    for (int i = 3; i >= 0; --i) c += static_cast<char>(body.size() >> (8 * i));
    c += type + body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), static_cast<uInt>(c.size() - 4));
    for (int i = 3; i >= 0; --i) c += static_cast<char>(crc >> (8 * i));
    return c;
  };
  std::string header;
  for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)})
    for (int i = 3; i >= 0; --i) header += static_cast<char>(v >> (8 * i));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, not interlaced
  std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
  for (std::size_t at = 0; at < z.size(); at += 97) png += chunk("IDAT", z.substr(at, 97));
  return png + chunk("IEND", "");
}

// Rows written with each of PNG's five filters in turn, in image data
// split into small IDAT chunks (rows and the deflate stream's blocks cross
// chunk ends): read strip by strip up the page, with the reading state kept
// at the strips' first rows, and down it, the row reader gives LoadPng's
// rows. A CRC error in the image data, or a filter byte out of range, is a
// damaged file.
TEST_F(PngTest, RowReaderUndoesEveryFilterAcrossChunksInAnyOrder) {
  const int height = 150;
  std::string error;
  for (const int width : {1, 2, 83}) {
    SCOPED_TRACE(width);
    const std::string path = Path("filters" + std::to_string(width) + ".png");
    WriteAll(path, FilterRowsPng(width, height));
    RgbImage whole;
    ASSERT_TRUE(ktrvprint::LoadPng(path, whole, error)) << error;
    const std::size_t stride = width * 3 + 1;
    std::vector<uint8_t> strip(stride * 32);
    auto check = [&](ktrvprint::PngRowReader& reader, int first, int count) {
      SCOPED_TRACE(first);
      ASSERT_TRUE(reader.ReadRows(first, count, strip.data(), stride, error)) << error;
      for (int y = 0; y < count; ++y)
        ASSERT_EQ(std::memcmp(strip.data() + y * stride, &whole.rgb[(first + y) * whole.Stride()], whole.Stride()), 0)
            << "row " << first + y;
    };
    for (int step : {32, 7}) {
      SCOPED_TRACE(step);
      ktrvprint::PngRowReader reader;
      ASSERT_TRUE(reader.Open(path, error)) << error;
      ASSERT_TRUE(reader.Streams());
      reader.KeepPlacesEvery(5, step);
      std::vector<int> tops;
      for (int top = 5; top < height; top += step) tops.push_back(top);
      for (auto top = tops.rbegin(); top != tops.rend(); ++top) check(reader, *top, std::min(step, height - *top));
      for (int top : tops) check(reader, top, std::min(step, height - top));
      check(reader, 20, 4);  // from the place above it, rows skipped on the way
      check(reader, 0, 5);
    }
  }

  const int width = 83;
  std::vector<uint8_t> rows(width * 3 * height);
  WriteAll(Path("filter5.png"), FilterRowsPng(width, height, 77));
  ktrvprint::PngRowReader unknown;
  ASSERT_TRUE(unknown.Open(Path("filter5.png"), error)) << error;
  EXPECT_TRUE(unknown.ReadRows(0, 77, rows.data(), width * 3, error)) << error;
  EXPECT_FALSE(unknown.ReadRows(77, 1, rows.data(), width * 3, error));
  EXPECT_NE(error.find("filter"), std::string::npos) << error;

  // The file's chunks: a byte of an IDAT chunk's data changed.
  const std::string bytes = ReadAll(Path("filters83.png"));
  std::vector<std::size_t> idat;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::size_t length = (uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) |
                               (uint8_t(bytes[at + 2]) << 8) | uint8_t(bytes[at + 3]);
    if (bytes.compare(at + 4, 4, "IDAT") == 0) idat.push_back(at);
    at += length + 12;
  }
  ASSERT_GT(idat.size(), 20u);
  std::string damaged = bytes;
  damaged[idat[idat.size() / 2] + 8 + 40] ^= 0x10;
  WriteAll(Path("crc.png"), damaged);
  ktrvprint::PngRowReader reader;
  ASSERT_TRUE(reader.Open(Path("crc.png"), error)) << error;
  error.clear();
  EXPECT_FALSE(reader.ReadRows(0, height, rows.data(), width * 3, error));
  EXPECT_NE(error.find("CRC"), std::string::npos) << error;
}

// The sample page: deterministic, and its bars where the layout puts them.
TEST(SamplePage, SameSizeSamePixelsAndBarsInPlace) {
  const RgbImage a = ktrvprint::DrawSamplePage(400, 566), b = ktrvprint::DrawSamplePage(400, 566);
  ASSERT_EQ(a.rgb.size(), 400u * 566 * 3);
  EXPECT_EQ(a.rgb, b.rgb);
  const int barY = 566 * 60 / 100 + 10;
  const std::array<int, 3> bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                     {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Pixel(a, i * 50 + 25, barY), bars[i]) << "bar " << i;
  const auto sky = Pixel(a, 20, 20);
  EXPECT_GT(sky[2], sky[0] + 60);
  EXPECT_TRUE(ktrvprint::DrawSamplePage(8, 8).rgb.empty());
}

using ktrvtest::CommandRun;
using ktrvtest::FinishShell;
using ktrvtest::RunShell;
using ktrvtest::StartShell;

class PrintCommandTest : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    std::string error;
    m_image = Root() + "/page.png";
    ASSERT_TRUE(ktrvprint::SavePng(m_image, ktrvprint::DrawSamplePage(413, 585), error)) << error;
  }
  std::string PrintCommand(const std::string& arguments, const std::string& image = "") const {
    return std::string(KTRV_PRINT_COMMAND) + " --sandbox '" + Root() + "' " + arguments + " '" +
           (image.empty() ? m_image : image) + "'";
  }
  CommandRun Print(const std::string& arguments, const std::string& image = "") {
    return RunShell(PrintCommand(arguments, image));
  }
  std::string m_image;
};

// Each setting is checked against the model, and the job file's path
// against what stands there, before a job starts; the message names what was
// asked and what the model has, or what stands in the way.
TEST_F(PrintCommandTest, RefusesWhatThePrinterCannotDo) {
  WriteWinFile(u"C:\\afile", "not a folder\n");
  struct Case {
    const char* arguments;
    int status;
    const char* message;
  } cases[] = {
      {"--printer 'Nobody'", 1,
       "ktrv-print: unknown printer Nobody; installed: Sample Colour Printer, Sample A3 Printer, Sample Mono Printer"},
      {"--paper A3", 1,
       "ktrv-print: Sample Colour Printer (ZEV STRATAFAX C2610) has no paper \"A3\" (papers: Letter, Legal"},
      {"--resolution 1200", 1, "has no resolution \"1200\" (resolutions: 300, 600, 600x1200, 600-2bit)"},
      {"--printer 'Sample Mono Printer' --color", 1,
       "Sample Mono Printer (ZEV STRATAFAX M2605) prints in monochrome only"},
      {"--printer 'Sample Mono Printer' --duplex long", 1, "has no duplex unit"},
      {"--printer 'Sample Mono Printer' --resolution 600x1200", 1, "(resolutions: 600, 300)"},
      {"--printer 'Sample Mono Printer' --tray 'Tray 9'", 1,
       "has no paper source \"Tray 9\" (sources: Automatically Select, Manual Feed, Tray 1, Plain"},
      {"--media Foil", 1, "has no media \"Foil\" (media: "},
      {"--custom 50x50", 1,
       "a custom size of 50.0 x 50.0 mm is outside what Sample Colour Printer (ZEV STRATAFAX C2610) takes "
       "(90.0 x 148.0 to 215.9 x 355.6 mm)"},
      {"--custom 5000x5000", 1,
       "ktrv-print: a custom size of 5000.0 x 5000.0 mm is outside what Sample Colour Printer (ZEV STRATAFAX C2610) "
       "takes (90.0 x 148.0 to 215.9 x 355.6 mm)"},
      {"--custom 0x150", 2, "ktrv-print: --custom: '0x150' has a side of 0 mm: no paper is that size"},
      {"--copies 5000", 2, "ktrv-print: --copies: '5000' is not a whole number from 1 to 999"},
      {"--nup 3", 2, "ktrv-print: --nup: '3' is not one of 1, 2, 4, 6, 8, 9, 16 or a grid 1x2, 2x2"},
      {"--duplex sideways", 2, "ktrv-print: --duplex: 'sideways' is not one of none, long or short"},
      {"--compression maybe", 2, "ktrv-print: --compression: 'maybe' is not one of on or off"},
      {"--copies many", 2, "ktrv-print: --copies: 'many' is not a whole number from 1 to 999"},
      {"--custom 10by20", 2, "ktrv-print: --custom: '10by20' is not WIDTHxLENGTH in millimetres"},
      {"--scale huge", 2, "ktrv-print: --scale: 'huge' is not fit, actual or a percentage"},
      {"--pages 2-x", 2, "ktrv-print: --pages: '2-x' is not a list of pages"},
      {"--pages 3", 2, "ktrv-print: --pages: 3 names none of the 1 files given"},
      {"--pages 3-3", 2, "ktrv-print: --pages: 3-3 names none of the 1 files given"},  // a range of one page
      {"--paper A4 --custom 100x150", 2, "--paper and --custom both name the paper"},
      {"--output 'C:\\nowhere\\job.prn'", 1, "ktrv-print: output folder C:\\nowhere does not exist\n"},
      {"--output 'C:\\afile\\job.prn'", 1, "ktrv-print: output folder C:\\afile is a file, not a folder\n"},
      {"--output 'C:\\afile\\in\\job.prn'", 1,
       "ktrv-print: output folder C:\\afile\\in does not exist: C:\\afile is a file, not a folder\n"},
      {"--output 'C:\\Windows'", 1,
       "ktrv-print: cannot write the job to C:\\Windows: it is a folder; give the file's name in it, such as "
       "'C:\\Windows\\job.prn'\n"},
      {"--output 'C:/jobs/'", 2, "ktrv-print: --output: 'C:/jobs/' names a folder, not the job file"},
      {"--output '\\job.prn'", 2, "ktrv-print: --output: '\\job.prn' is not a Windows path"},
      {"--output '\\\\server'", 2,
       "ktrv-print: --output: '\\\\server' names no file on a share: give \\\\SERVER\\SHARE\\FILE, such as "
       "'\\\\server\\share\\job.prn'"},
      {"--output '\\\\server\\share'", 2, "ktrv-print: --output: '\\\\server\\share' names no file on a share"},
      {"--output /tmp/job.prn", 2,
       "ktrv-print: --output: '/tmp/job.prn' is not a Windows path: give a Windows path inside the sandbox, such as "
       "'C:\\job.prn'"},
      {"--output build/job.prn", 2, "ktrv-print: --output: 'build/job.prn' is not a Windows path"},
      {"--output ''", 2, "ktrv-print: --output: needs a Windows path inside the sandbox"},
      {"--mono --colour", 2, "ktrv-print: --mono and --colour contradict each other; give one of them"},
      {"--color --mono", 2, "ktrv-print: --color and --mono contradict each other"},
      {"--bogus", 2, "ktrv-print: unknown option --bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    CommandRun run = Print(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Printer:"), std::string::npos) << "refused after the job started\n" << run.output;
  }
}

// An output folder the command may not write in is named, with the cause
// said once. Where the tests run as root, whose rights pass over a folder's
// mode, the command runs as another user, with the sandbox open to it.
TEST_F(PrintCommandTest, AReadOnlyOutputFolderIsNamed) {
  const std::string folder = Root() + "/C/locked";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  std::string user;
  if (::geteuid() == 0) {
    user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    ASSERT_EQ(RunShell("chmod -R a+rwX '" + Root() + "'").status, 0);
    if (RunShell(user + "test -x '" + std::string(KTRV_PRINT_COMMAND) + "' -a -r '" + m_image + "'").status != 0)
      GTEST_SKIP() << "the tests run as root and no other user can run the command here";
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                           std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const CommandRun run = RunShell(user + PrintCommand("--output 'C:\\locked\\job.prn'"));
  std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("ktrv-print: cannot write the job to C:\\locked\\job.prn: the output folder C:\\locked "
                            "is read-only (ERROR_ACCESS_DENIED); nothing was printed"),
            std::string::npos)
      << run.output;
}

TEST_F(PrintCommandTest, UnreadableImageStopsBeforeAnyJob) {
  CommandRun run = Print("", Root() + "/nowhere.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("ktrv-print: cannot read image '" + Root() + "/nowhere.png': No such file or directory"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Printer:"), std::string::npos) << run.output;
  // A file cut short is named with what is wrong with it.
  std::filesystem::resize_file(m_image, 30);
  run = Print("");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("ktrv-print: cannot read image '" + m_image +
                            "': damaged PNG file: it is cut short (it ends after 30 bytes)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Printer:"), std::string::npos) << run.output;
  EXPECT_EQ(RunShell(std::string(KTRV_PRINT_COMMAND)).status, 2);
}

// A sandbox that is not there is named, with what makes one.
TEST_F(PrintCommandTest, MissingSandboxIsNamed) {
  CommandRun run = RunShell(std::string(KTRV_PRINT_COMMAND) + " --sandbox '" + Root() + "/none' '" + m_image + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("ktrv-print: no sandbox at " + Root() + "/none (run scripts/run or ktrv-setup first)"),
            std::string::npos)
      << run.output;
}

// A sandbox whose registry hive is damaged (not a hive, empty, cut short) is
// named as such, with the hive's path and what is wrong with it, and the
// hive is kept as it is; one without a hive is named as that.
TEST_F(PrintCommandTest, DamagedOrMissingRegistryHiveIsNamed) {
  const std::string hive = Root() + "/.platform/registry.hive";
  std::ifstream in(hive, std::ios::binary);
  const std::string whole(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  const struct {
    const char* title;
    bool present;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"not a hive", true, "\x7f\x01 not a hive\n",
       "ktrv-print: the registry hive " + hive +
           " is damaged (ERROR_BADDB): it does not begin with the line \"KTRV registry hive 1\"; it is kept as it is"},
      {"empty", true, "", "ktrv-print: the registry hive " + hive + " is damaged (ERROR_BADDB): it is empty"},
      {"cut short", true, whole.substr(0, whole.size() / 2),
       "ktrv-print: the registry hive " + hive + " is damaged (ERROR_BADDB): it ends inside a line (cut short)"},
      {"missing", false, "", "ktrv-print: no sandbox at " + Root() + ": it has no registry hive " + hive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.present)
      std::ofstream(hive, std::ios::trunc | std::ios::binary) << c.bytes;
    else
      std::filesystem::remove(hive);
    CommandRun run = Print("", m_image);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    if (!c.present) continue;
    std::ifstream after(hive, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>{}), c.bytes);
  }
}

// One damaged byte in a line of the registry hive (a printer's data key
// line, one of its values, the first line), or one letter changed in a key
// line so that it reads as another key's (the printer's name on its data
// key's line, the Environments key's name, the printer key's name): a job,
// a sheet or an install never writes over the hive, which is kept byte for
// byte; a job on the printer whose line it was fails naming the hive and
// the line that shows the damage, and every printer whose keys it cannot
// have held still prints, unless the first line is lost (then it is no hive).
TEST_F(PrintCommandTest, ADamagedHiveLineIsNamedAndNeverWrittenOver) {
  const std::string hive = Root() + "/.platform/registry.hive";
  std::ifstream in(hive, std::ios::binary);
  const std::string whole(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  const std::string printerKey = "\\Printers\\Sample Colour Printer", dataKey = printerKey + "\\PrinterDriverData]\n";
  const std::size_t dataAt = whole.find(dataKey);
  ASSERT_NE(dataAt, std::string::npos);
  const std::size_t valueAt = dataAt + dataKey.size();  // the key's first value line
  ASSERT_EQ(whole[valueAt], '"');
  const std::size_t environmentsAt = whole.find("\\Environments]\n");
  ASSERT_NE(environmentsAt, std::string::npos);
  const std::string firstDriverKey = "\\Environments\\Windows x64]\n";
  const std::size_t printerAt = whole.find(printerKey + "]\n");
  ASSERT_NE(printerAt, std::string::npos);
  const struct {
    const char* title;
    std::size_t at;  // the byte damaged
    char to;
    bool othersPrint;
    std::string shown;  // the line the cause names, when not the damaged one
    const char* why;    // what the cause says of it
  } cases[] = {
      {"a key line", dataAt + dataKey.size() - 2, '}', true, "", ""},
      {"a value line", whole.find("\"=", valueAt), '~', true, "", ""},
      {"the first line", 0, 'k', false, "", ""},
      // Letters changed: lines the writer never writes there.
      {"the printer's name on its data key's line", dataAt + printerKey.size() - 1, 'x', false, "",
       " (its parent key is missing)"},
      {"the Environments key's name", environmentsAt + 12, 'z', false, firstDriverKey, " (its parent key is missing)"},
      {"the printer key's name", printerAt + printerKey.size() - 1, 'x', false, dataKey,
       " (its parent key is missing)"},
  };
  const char* others[] = {"Sample A3 Printer", "Sample Mono Printer"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string damaged = whole;
    damaged[c.at] = c.to;
    std::ofstream(hive, std::ios::trunc | std::ios::binary) << damaged;
    // The line the cause names: the damaged one, or the one that shows it.
    const std::size_t at = c.shown.empty() ? c.at : damaged.find(c.shown);
    ASSERT_NE(at, std::string::npos);
    const std::size_t lineStart = damaged.rfind('\n', at) + 1;
    const std::string line = damaged.substr(lineStart, damaged.find('\n', at) - lineStart);
    const auto number = 1 + std::count(damaged.begin(), damaged.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    const std::string named = c.title == std::string("the first line")
                                  ? "does not begin with the line"
                                  : "cannot be read at line " + std::to_string(number) + c.why + ": \"" +
                                        line.substr(0, 120) + (line.size() > 120 ? "..." : "") + "\"";
    CommandRun run = Print("");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("the registry hive " + hive), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(named), std::string::npos) << named << "\n" << run.output;
    // The damage is the cause; no module is blamed for it.
    EXPECT_EQ(run.output.find("(none named)"), std::string::npos) << run.output;
    for (const char* other : others) {
      CommandRun printed = Print(std::string("--printer '") + other + "'");
      if (c.othersPrint) {
        EXPECT_EQ(printed.status, 0) << other << ": " << printed.output;
      } else {
        EXPECT_EQ(printed.status, 1) << other << ": " << printed.output;
        EXPECT_NE(printed.output.find(named), std::string::npos) << printed.output;
      }
    }
    // The sheet names the hive and the line as the print command does.
    CommandRun sheet = RunShell(std::string(KTRV_SHEET_COMMAND) + " --sandbox '" + Root() + "' --save ok");
    EXPECT_EQ(sheet.status, 1) << sheet.output;
    EXPECT_NE(sheet.output.find(named), std::string::npos) << sheet.output;
    EXPECT_NE(sheet.output.find(hive), std::string::npos) << sheet.output;
    // What the printer's data holds is no part of what ktrv-info shows.
    CommandRun info = RunShell(std::string(KTRV_INFO_COMMAND) + " --sandbox '" + Root() + "'");
    if (info.status != 0) {
      EXPECT_NE(info.output.find(hive), std::string::npos) << info.output;
    }
    CommandRun setup = RunShell(std::string(KTRV_SETUP_COMMAND) + " --sandbox '" + Root() +
                                "' --overlay-file 'Sample A3 Printer=C:\\letterhead.bmp'");
    EXPECT_EQ(setup.status, 1) << setup.output;
    EXPECT_NE(setup.output.find(hive), std::string::npos) << setup.output;
    EXPECT_NE(setup.output.find(named), std::string::npos) << setup.output;
    std::ifstream after(hive, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>{}), damaged);
  }
}

// The user's saved settings (the sheet's --save) reach a job whole, or the
// job says why not: kept where the hive cannot be read (their key's line,
// or its parent's, damaged), the job fails naming the hive and the line;
// stored with sizes that disagree with what is stored (one hex digit of
// dmDriverExtra), or naming another model (a letter of the name changed),
// the job takes their paper and copies and says that the printer's defaults
// stand for the driver's own settings. The hive is kept byte for byte.
TEST_F(PrintCommandTest, SavedSettingsAreNeverReplacedUnsaid) {
  CommandRun saved = RunShell(std::string(KTRV_SHEET_COMMAND) + " --sandbox '" + Root() +
                              "' --save select:112:Legal page:1 type:227:3 ok");
  ASSERT_EQ(saved.status, 0) << saved.output;
  CommandRun whole = Print("");
  ASSERT_EQ(whole.status, 0) << whole.output;
  EXPECT_NE(whole.output.find("paper       Legal"), std::string::npos) << whole.output;
  EXPECT_NE(whole.output.find("copies      3"), std::string::npos) << whole.output;
  EXPECT_EQ(whole.output.find("Note:"), std::string::npos) << whole.output;

  const std::string hive = Root() + "/.platform/registry.hive";
  std::ifstream in(hive, std::ios::binary);
  const std::string pristine(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  const std::string value = "\"Sample Colour Printer\"=3:";
  const std::size_t valueAt = pristine.find(value);
  ASSERT_NE(valueAt, std::string::npos);
  const std::size_t extraAt = valueAt + value.size() + 2 * offsetof(DEVMODEW, dmDriverExtra);
  ASSERT_EQ(pristine.substr(extraAt, 4), "6c06");  // 1,644
  const std::size_t modelAt = valueAt + value.size() + 2 * (220 + 0x258);
  ASSERT_EQ(pristine.substr(modelAt, 4), "5a00");  // 'Z' of the model's name
  const struct {
    const char* title;
    std::string from, to;
    std::size_t at;  // where `from` is; npos: its first place
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {"the parent key's name", "[HKEY_CURRENT_USER\\Printers]", "[HKEY_CURRENT_USER\\Printerz]", std::string::npos, 1,
       {"the registry hive " + hive,
        "cannot be read at line 4 (its parent key is missing): \"[HKEY_CURRENT_USER\\Printers\\DevModePerUser]\""}},
      {"the key line's bracket", "[HKEY_CURRENT_USER\\Printers\\DevModePerUser]",
       "[HKEY_CURRENT_USER\\Printers\\DevModePerUser}", std::string::npos, 1,
       {"the registry hive " + hive, "cannot be read at line 4: \"[HKEY_CURRENT_USER\\Printers\\DevModePerUser}\""}},
      {"a digit of dmDriverExtra", "6c06", "6d06", extraAt, 0,
       {"paper       Legal", "copies      3",
        "Note: the user's saved settings of Sample Colour Printer (ZEV STRATAFAX C2610) hold 220 + 0 bytes, not the "
        "driver's whole 220 + 1644 (damaged, or saved by another driver): the printer's defaults stand for the "
        "driver's own settings"}},
      {"a letter of the model's name", "5a00", "5b00", modelAt, 0,
       {"paper       Legal", "copies      3",
        "Note: the user's saved settings of Sample Colour Printer (ZEV STRATAFAX C2610) are another driver's or "
        "model's (or damaged): the printer's defaults stand for the driver's own settings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string damaged = pristine;
    const std::size_t at = c.at == std::string::npos ? damaged.find(c.from) : c.at;
    ASSERT_EQ(damaged.compare(at, c.from.size(), c.from), 0);
    damaged.replace(at, c.from.size(), c.to);
    std::ofstream(hive, std::ios::trunc | std::ios::binary) << damaged;
    CommandRun run = Print("");
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& text : c.says) {
      EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    }
    std::ifstream after(hive, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>{}), damaged);
  }
}

// A folder where the model's data cache belongs: the job fails for the
// cause the platform gives for reading a folder, and names the folder.
TEST_F(PrintCommandTest, AFolderInPlaceOfAModelCacheIsNamed) {
  const std::string cache = Root() + "/C/ProgramData/Pelmark/Drv/KTRV/KTRVC26D.cah";
  std::filesystem::remove(cache);
  ASSERT_TRUE(std::filesystem::create_directories(cache));
  CommandRun run = Print("", m_image);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("failed: access denied (ERROR_ACCESS_DENIED); "
                            "C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRVC26D.cah is a folder, not a model-data cache"),
            std::string::npos)
      << run.output;
}

// A colour page through the driver, read back by the independent decoder
// with the sample printer's toners: its preview shows the colour bars in
// order in their hues, a neutral grey wedge and a blue sky above them.
TEST_F(PrintCommandTest, PrintedPageDecodesToThePicture) {
  CommandRun run = Print("--paper A4 --resolution 600 --copies 2 --output 'C:\\sample.prn'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Printer: Sample Colour Printer (ZEV STRATAFAX C2610), colour, 1 page"),
            std::string::npos);
  EXPECT_NE(run.output.find("Page 1 of 1: page.png"), std::string::npos);
  EXPECT_NE(run.output.find("Job file: C:\\sample.prn"), std::string::npos) << run.output;

  const std::string job = platform::MapPath(u"C:\\sample.prn"), out = Root() + "/decoded";
  CommandRun decode = RunShell(std::string(KTRV_PYTHON) + " '" + std::string(KTRV_SOURCE_DIR) + "/tools/decoder/decode_job.py' '" + job +
                               "' --out '" + out + "' --json '" + out + ".json' --preview-scale 8 --toners sample");
  ASSERT_EQ(decode.status, 0) << decode.output;
  RgbImage preview;
  std::string error;
  ASSERT_TRUE(ktrvprint::LoadPng(out + "/page001.png", preview, error)) << error;
  // Hue in degrees and saturation (max - min) of a preview pixel.
  const auto hue = [](const std::array<int, 3>& p, int* chroma) {
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    *chroma = hi - lo;
    if (hi == lo) return 0.0;
    double h = hi == p[0] ? double(p[1] - p[2]) / (hi - lo) : hi == p[1] ? 2.0 + double(p[2] - p[0]) / (hi - lo)
                                                                         : 4.0 + double(p[0] - p[1]) / (hi - lo);
    h *= 60.0;
    return h < 0 ? h + 360.0 : h;
  };
  // Along the row through the bars' middle, the bars appear in order, each
  // in its hue (the printer's gamut is smaller than the screen's: the hues
  // count, not the saturation), black last.
  const double bars[] = {60, 180, 120, 300, 0, 240};
  const auto isBar = [&](const std::array<int, 3>& p, int next) {
    int chroma = 0;
    const double h = hue(p, &chroma);
    if (next == 6) return chroma < 30 && std::max({p[0], p[1], p[2]}) < 100;
    const double d = std::fabs(h - bars[next]);
    return chroma > 60 && std::min(d, 360 - d) <= 25;
  };
  int found = 0, row = -1;
  for (int y = 0; y < preview.height && found < 7; ++y) {
    int next = 0;
    for (int x = 0; x < preview.width && next < 7; ++x) {
      if (isBar(Pixel(preview, x, y), next)) ++next;
    }
    if (next > found) found = next, row = y;
  }
  EXPECT_EQ(found, 7) << "bars in order on row " << row;
  // Below the bars, a band of the grey wedge: light to dark, and neutral
  // (the screens' dots averaged over stretches of 3 x 24 preview pixels).
  bool wedge = false;
  for (int y = row + 1; y + 3 < preview.height && !wedge && row >= 0; ++y) {
    int lightest = 0, darkest = 255, worstChroma = 0;
    for (int x0 = preview.width / 8; x0 + 24 < preview.width * 7 / 8; x0 += 24) {
      std::array<int, 3> mean{};
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 24; ++dx)
          for (int c = 0; c < 3; ++c) mean[c] += Pixel(preview, x0 + dx, y + dy)[c];
      for (int& v : mean) v /= 72;
      int chroma = 0;
      hue(mean, &chroma);
      worstChroma = std::max(worstChroma, chroma);
      lightest = std::max(lightest, mean[1]);
      darkest = std::min(darkest, mean[1]);
    }
    wedge = lightest - darkest > 100 && worstChroma <= 12;
  }
  EXPECT_TRUE(wedge) << "no neutral grey wedge below the bars";
  // High in the sky, away from the sun: blue over red.
  const auto sky = Pixel(preview, preview.width / 4, row / 8);
  EXPECT_GT(sky[2], sky[0] + 30) << sky[0] << " " << sky[1] << " " << sky[2];
}

// Two commands printing to one printer at the same time, one with
// compression and one without: each job is the same as its command's job
// printed alone, and the printer's stored data are not touched, so a later
// job without the option still gets the printer's own setting.
TEST_F(PrintCommandTest, TwoCommandsOnOnePrinterAtOnceKeepTheirOwnSettings) {
  auto storedCompression = [] {
    HANDLE printer = nullptr;
    std::u16string name(kPrinter);
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return std::string("no printer");
    DWORD type = 0, value = 0, needed = 0;
    const DWORD e =
        GetPrinterDataW(printer, u"DrvComp", &type, reinterpret_cast<LPBYTE>(&value), sizeof value, &needed);
    ClosePrinter(printer);
    return std::to_string(e) + ":" + std::to_string(e == ERROR_SUCCESS ? value : 0);
  };
  const std::string storedBefore = storedCompression();
  const std::string kinds[] = {"on", "off"};
  auto arguments = [](const std::string& compression, const std::string& job) {
    return "--paper A5 --resolution 300 --compression " + compression + " --output 'C:\\" + job + ".prn'";
  };
  auto jobBytes = [](const std::string& job) {
    std::ifstream in(platform::MapPath(u"C:\\" + std::u16string(job.begin(), job.end()) + u".prn"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::string alone[2];
  for (int i = 0; i < 2; ++i) {
    CommandRun run = Print(arguments(kinds[i], "alone-" + kinds[i]));
    ASSERT_EQ(run.status, 0) << run.output;
    alone[i] = jobBytes("alone-" + kinds[i]);
  }
  ASSERT_LT(alone[0].size() * 4, alone[1].size()) << "compression makes no difference";

  FILE* running[2];
  for (int i = 0; i < 2; ++i) running[i] = StartShell(PrintCommand(arguments(kinds[i], "together-" + kinds[i])));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("compression " + kinds[i]);
    CommandRun run = FinishShell(running[i]);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string bytes = jobBytes("together-" + kinds[i]);
    EXPECT_TRUE(bytes == alone[i]) << bytes.size() << " bytes, alone " << alone[i].size();
  }

  EXPECT_EQ(storedCompression(), storedBefore);

  // The same job printed here while every write of printer data fails:
  // the choice never goes through the printer's data.
  ktrvprint::PrintRequest request;
  request.settings.paper = "A5";
  request.settings.resolution = "300";
  // The rendering mode the command takes: the printer's.
  request.compression = 0;
  ktrvprint::PreparedJob job;
  std::string error;
  ASSERT_TRUE(ktrvprint::PrepareJob(request, job, error)) << error;
  std::vector<ktrvprint::PageFile> pages(1);
  pages[0].path = m_image;
  ASSERT_TRUE(ktrvprint::ReadPngHeader(m_image, pages[0].header, error)) << error;
  for (const char* call : {"SetPrinterDataW", "DeletePrinterDataW"}) platform::InjectFault(call, ERROR_ACCESS_DENIED, 0, -1);
  std::u16string jobFile;
  const bool printed = ktrvprint::PrintImages(job, pages, ktrvprint::Placement{}, u"page.png", u"C:\\here-off.prn",
                                              nullptr, jobFile, error);
  platform::ClearFaults();
  ASSERT_TRUE(printed) << error;
  EXPECT_TRUE(jobBytes("here-off") == alone[1]);
  EXPECT_EQ(storedCompression(), storedBefore);
}

// Plane mode (the driver's own renderers) prints every resolution in each
// colour mode the sample printers offer; each job decodes to one whole page
// with the planes of its colour mode.
TEST_F(PrintCommandTest, PlaneModePrintsEveryResolutionAndColourMode) {
  struct Case {
    const char* printer;
    const char* resolution;
    const char* colour;
    std::size_t planes;
  } cases[] = {
      {"Sample Colour Printer", "300", "--color", 4},      {"Sample Colour Printer", "600", "--color", 4},
      {"Sample Colour Printer", "600x1200", "--color", 4}, {"Sample Colour Printer", "600-2bit", "--color", 4},
      {"Sample Colour Printer", "300", "--mono", 1},       {"Sample Colour Printer", "600", "--mono", 1},
      {"Sample Colour Printer", "600x1200", "--mono", 1},  {"Sample Colour Printer", "600-2bit", "--mono", 1},
      {"Sample Mono Printer", "300", "--mono", 1},         {"Sample Mono Printer", "600", "--mono", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.printer << " " << c.resolution << " " << c.colour);
    CommandRun run = Print(std::string("--printer '") + c.printer + "' --paper 'Envelope DL' --resolution " + c.resolution + " " +
                           c.colour + " --mode plane --output 'C:\\plane.prn'");
    ASSERT_EQ(run.status, 0) << run.output;
    const jobdecoder::DecodedJob job = jobdecoder::DecodeJob(platform::MapPath(u"C:\\plane.prn"), false);
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(job.status, 0) << job.errors;
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].endType, "0xFF");
    EXPECT_EQ(job.pages[0].planeCount, static_cast<int>(c.planes));
  }
}

// Job files read back by the independent decoder (four at a time): each
// one's PJL setting lines and the plane header sizes (XD, YD) of its first
// page.
struct JobReadBack {
  bool ok = false;
  std::string errors;
  std::vector<std::string> lines;
  long xd = 0, yd = 0;
};

std::map<std::string, JobReadBack> ReadBack(const std::vector<std::string>& jobs) {
  const std::string decoder = std::string(KTRV_SOURCE_DIR) + "/tools/decoder/decode_job.py";
  std::string list;
  for (const std::string& job : jobs) list += "'" + job + "' ";
  const std::string script =
      "import json,sys\n"
      "for f in sys.argv[1:]:\n"
      "  j=json.load(open(f+'.json'))\n"
      "  print('job '+f)\n"
      "  print('ok' if j['ok'] else 'errors: '+repr(j['errors']))\n"
      "  [print('line '+l) for g in j['groups'] for l in g['lines']]\n"
      "  b=j['pages'][0]['planes'][0]['bih'] if j['pages'] and j['pages'][0]['planes'] else {'xd':0,'yd':0}\n"
      "  print('size',b['xd'],b['yd'])\n";
  CommandRun run = RunShell("printf '%s\\n' " + list + "| xargs -P 4 -I{} " + KTRV_PYTHON + " '" + decoder +
                            "' {} --json {}.json >/dev/null; " + KTRV_PYTHON + " -c \"" + script + "\" " + list);
  std::map<std::string, JobReadBack> backs;
  JobReadBack* back = nullptr;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("job ", 0) == 0) back = &backs[line.substr(4)];
    if (!back) continue;
    if (line == "ok") back->ok = true;
    if (line.rfind("errors: ", 0) == 0) back->errors = line;
    if (line.rfind("line ", 0) == 0) back->lines.push_back(line.substr(5));
    if (line.rfind("size ", 0) == 0) std::istringstream(line.substr(5)) >> back->xd >> back->yd;
  }
  for (const std::string& job : jobs)
    if (!backs.count(job)) backs[job].errors = run.output;
  return backs;
}

std::string Value(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& l : lines)
    if (l.rfind(key, 0) == 0) return l.substr(key.size());
  return {};
}

// Every paper each sample printer offers, user and custom papers among
// them, printed by the command: the job names the paper, gives a custom
// one its own dimensions, and carries planes of that paper's printable
// size (at most 6.35 mm of margin a side; the plane lines rounded up to a
// whole block of 256), whichever edge the paper is fed by.
TEST_F(PrintCommandTest, EveryPaperPrintsAtItsOwnSize) {
  WriteSettingsIni(
      "[UserDefPaper]\r\nnumDefine=2\r\nPaperEntry=277,278,\r\nPaper277=A5 Wide,1480,2100,1,0\r\n"
      "Paper278=Banner,2100,9000,0,0\r\nUpdateNo=1\r\n");
  std::string error;
  const std::string blank = Root() + "/blank.png";
  RgbImage white;
  white.width = white.height = 16;
  white.rgb.assign(16 * 16 * 3, 255);
  ASSERT_TRUE(ktrvprint::SavePng(blank, white, error)) << error;
  struct Printed {
    std::string printer;
    ktrvcli::PaperOffer paper;
    std::string file;
  };
  std::vector<Printed> printed;
  for (const char16_t* name : {u"Sample Colour Printer", u"Sample A3 Printer", u"Sample Mono Printer"}) {
    std::vector<ktrvcli::PaperOffer> papers;
    {
      ktrvcli::Printer printer;
      ASSERT_TRUE(printer.Open(name, error)) << error;
      papers = printer.Papers();
    }
    ASSERT_FALSE(papers.empty());
    for (const ktrvcli::PaperOffer& paper : papers) {
#if defined(__SANITIZE_ADDRESS__)
      // Under the sanitizers (a memory check, many times slower) the papers
      // sized by the merge and the first listed paper of each printer.
      const bool sizedByTheMerge = paper.id == 256 || paper.id == 263 || paper.id >= 276;
      if (!sizedByTheMerge && &paper != &papers.front()) continue;
#endif
      const std::string printer = platform::Utf16ToUtf8(name);
      const std::string job = "C:\\paper" + std::to_string(printed.size() + 1) + ".prn";
      CommandRun run = Print("--printer '" + printer + "' --paper " + std::to_string(paper.id) +
                                 " --mono --resolution 600 --output '" + job + "'",
                             blank);
      ASSERT_EQ(run.status, 0) << printer << ", paper " << paper.id << ": " << run.output;
      printed.push_back({printer, paper, platform::MapPath(platform::Utf8ToUtf16(job))});
    }
  }
  std::vector<std::string> files;
  for (const Printed& p : printed) files.push_back(p.file);
  std::map<std::string, JobReadBack> backs = ReadBack(files);
  for (const Printed& p : printed) {
    const ktrvcli::PaperOffer& paper = p.paper;
    SCOPED_TRACE(p.printer + ", paper " + std::to_string(paper.id) + " " + paper.name);
    const JobReadBack& back = backs[p.file];
    ASSERT_TRUE(back.ok) << back.errors;
    const std::string pjlPaper = Value(back.lines, "@PJL SET PAPER=");
    const bool custom = paper.id == 256 || paper.id == 263 || paper.id >= 276;
    // A paper kept in inches reaches the graphics DLL's paper unit through
    // the document events, and its dimensions go out in tenths of an inch.
    const bool inches = Value(back.lines, "@PJL SET ZEVUNITOFMEASURE=") == "INCH";
    const std::string unit = inches ? "INCH=" : "MILLIMETER=";
    const std::string x = Value(back.lines, "@PJL SET ZEVXDIMENSION" + unit);
    const std::string y = Value(back.lines, "@PJL SET ZEVYDIMENSION" + unit);
    if (custom) {
      bool same = false;
      if (inches) {
        // Each side within half a tenth of an inch (1.27 mm).
        auto near = [](const std::string& text, long tenthsMm) {
          return !text.empty() && std::abs(std::stod(text) * 254.0 - static_cast<double>(tenthsMm)) <= 12.7;
        };
        same = (near(x, paper.width) && near(y, paper.length)) || (near(y, paper.width) && near(x, paper.length));
      } else {
        const std::pair<std::string, std::string> size{std::to_string(paper.width / 10),
                                                       std::to_string(paper.length / 10)};
        same = std::make_pair(x, y) == size || std::make_pair(y, x) == size;
      }
      EXPECT_TRUE(same) << "dimensions " << x << " x " << y << " " << unit << " for " << paper.width << " x "
                        << paper.length;
      EXPECT_TRUE(pjlPaper == "CUSTOM" || pjlPaper == "ENVELOPECUSTOM") << pjlPaper;
    } else {
      EXPECT_TRUE(x.empty() && y.empty()) << x << " x " << y;
      EXPECT_FALSE(pjlPaper.empty() || pjlPaper == "CUSTOM") << pjlPaper;
    }
    // The paper in 600-dpi pixels against the planes, either way round.
    const long w = paper.width * 600 / 254, l = paper.length * 600 / 254;
    auto fits = [&](long across, long down) {
      return back.xd <= across + 8 && back.xd >= across - 320 && back.yd <= down + 256 && back.yd >= down - 320;
    };
    EXPECT_TRUE(fits(w, l) || fits(l, w)) << "planes " << back.xd << " x " << back.yd << " for a paper of " << w
                                          << " x " << l << " pixels";
  }
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_GE(printed.size(), 35u);
#endif
}

// A job that fails after it began leaves no job file, and says that
// nothing was printed: here the second image is cut short after its header,
// so it fails when its page is drawn, after the first page went out.
TEST_F(PrintCommandTest, AFailedJobLeavesNoFile) {
  std::ifstream in(m_image, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cut = Root() + "/cut.png";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  // Fitted, the picture is decoded whole; at its actual size it is read a
  // strip at a time as it is drawn, in banding mode at the page's end.
  for (const char* options : {"", "--scale actual --mode plane", "--scale actual --mode banding"}) {
    SCOPED_TRACE(options);
    CommandRun run = Print(std::string(options) + " --output 'C:\\failed.prn' '" + m_image + "'", cut);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Page 1 of 2"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ktrv-print: page 2: cannot read image '" + cut + "'"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("; nothing was printed"), std::string::npos) << run.output;
    EXPECT_FALSE(WinFileExists(u"C:\\failed.prn"));
    EXPECT_EQ(run.output.find("Job file:"), std::string::npos);
  }
}

// A module the job needs, renamed away in the installed driver folder (or
// replaced by a module without its entry points), fails the job at its
// start or first page in both rendering modes and with N-up: status 1, a
// message that names the module and the cause, no job file and no temporary
// file (the engine and its colour data are the interface DLL's colour step,
// the colour and compression modules the graphics DLL's).
TEST_F(PrintCommandTest, AJobWithAModuleMissingFailsNamingIt) {
  const std::string mono = "--printer 'Sample Mono Printer' ", colour = "--paper A4 ";
  const std::string missing = " cannot be loaded (error 126)", notFound = "module not found (ERROR_MOD_NOT_FOUND)";
  struct Case {
    const char16_t* module;
    const char16_t* replacement;  // a module put in its place; null: none
    std::string options;
    std::string says;   // the driver's line, before the module's name or path
    std::string after;  // the driver's line, after it
    std::string cause;
  } cases[] = {
      {u"KTRVCMSM.DLL", nullptr, mono + "--mode plane", "KTRV_UI: the colour engine ", missing, notFound},
      {u"KTRVCMSM.DLL", nullptr, mono + "--mode banding", "KTRV_UI: the colour engine ", missing, notFound},
      {u"KTRVCMSM.DLL", nullptr, mono + "--mode banding --nup 2", "KTRV_UI: the colour engine ", missing, notFound},
      {u"KTRVCMSM.DLL", nullptr, mono + "--mode plane --nup 2", "KTRV_UI: the colour engine ", missing, notFound},
      {u"KTRVCMSC.DLL", nullptr, colour + "--mode banding --nup 2", "KTRV_UI: the colour engine ", missing, notFound},
      {u"KTRVCMSM.DLL", u"KTRVCMDM.DLL", mono + "--mode plane", "KTRV_UI: the colour engine ",
       " lacks the entry point CreateColorTransformCCMCache", "(ERROR_PROC_NOT_FOUND)"},
      {u"KTRVCMDM.DLL", nullptr, mono + "--mode plane", "colour engine: the colour data module ", missing, notFound},
      {u"KTRVCMDM.DLL", nullptr, mono + "--mode banding --nup 2", "colour engine: the colour data module ", missing,
       notFound},
      {u"KTRVCMDT.DLL", nullptr, colour + "--mode banding", "colour engine: the colour data module ", missing, notFound},
      {u"KTRVCMSU.DLL", nullptr, colour + "--mode plane", "KTRV_UM: the colour module ", missing, notFound},
      {u"KTRVCMSU.DLL", u"KTRVSQMU.DLL", colour + "--mode banding --nup 2", "KTRV_UM: the colour module ",
       " lacks the entry point CopyColorTransformMToH", "(ERROR_PROC_NOT_FOUND)"},
      {u"KTRVSQMU.DLL", nullptr, colour + "--mode banding --compression off", "KTRV_UM: the compression module ",
       missing, notFound},
  };
  for (const Case& c : cases) {
    const std::string name = platform::Utf16ToUtf8(c.module);
    SCOPED_TRACE(name + " " + c.options);
    const std::string file = platform::MapPath(DriverFile(c.module));
    ASSERT_EQ(std::rename(file.c_str(), (file + ".away").c_str()), 0) << file;
    if (c.replacement) std::filesystem::copy_file(platform::MapPath(DriverFile(c.replacement)), file);
    CommandRun run = Print(c.options + " --output 'C:\\missing.prn'");
    std::rename((file + ".away").c_str(), file.c_str());
    EXPECT_EQ(run.status, 1) << run.output;
    // The colour and compression modules are named as the printer data name
    // them, the others by their path in the driver folder.
    const std::size_t at = run.output.find(c.says);
    EXPECT_NE(at, std::string::npos) << run.output;
    EXPECT_NE(run.output.find(name + c.after, at), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.cause), std::string::npos) << run.output;
    // A module that is not there is named by its path too.
    if (!c.replacement) {
      const std::string role = name == "KTRVCMSU.DLL"   ? "the colour module "
                               : name == "KTRVSQMU.DLL" ? "the compression module "
                                                        : "";
      EXPECT_NE(run.output.find("; " + role + platform::Utf16ToUtf8(DriverFile(c.module)) + " is missing"),
                std::string::npos)
          << run.output;
    }
    EXPECT_NE(run.output.find("; nothing was printed"), std::string::npos) << run.output;
    EXPECT_FALSE(WinFileExists(u"C:\\missing.prn"));
    for (const std::string& left : ktrvtest::FolderNames(u"C:\\")) EXPECT_EQ(left.find(".tmp"), std::string::npos) << left;
  }
}

// A command started with both output streams on a pipe, so that a test can
// wait for a line of it and signal it; the pid is the command's own.
struct StartedCommand {
  pid_t pid = -1;
  FILE* out = nullptr;
};

StartedCommand StartCommand(const std::string& command) {
  StartedCommand started;
  int fds[2];
  if (::pipe(fds) != 0) return started;
  const std::string line = "exec " + command + " 2>&1";
  started.pid = ::fork();
  if (started.pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  started.out = ::fdopen(fds[0], "r");
  return started;
}

// Reads the command's output until a line holds `until` (or it ends).
std::string ReadUntil(FILE* out, const std::string& until) {
  std::string text;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), out)) {
    text += buffer.data();
    if (!until.empty() && std::string(buffer.data()).find(until) != std::string::npos) break;
  }
  return text;
}

// A job stopped by Ctrl-C or SIGTERM at its second page of four is aborted:
// the command says so and ends by the signal, and neither a job file nor a
// temporary file is left, in the output folder or the spool folder, also
// when a second signal comes while the job is cleaned up. One
// killed outright leaves its temporary file; the next job started in that
// folder removes it.
TEST_F(PrintCommandTest, AStoppedJobLeavesNoFileBehind) {
  const std::string pages = "'" + m_image + "' '" + m_image + "' '" + m_image + "'";
  auto temporaries = [](const char16_t* folder) {
    std::vector<std::string> found;
    for (const std::string& name : ktrvtest::FolderNames(folder))
      if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") found.push_back(name);
    return found;
  };
  const char16_t* spoolFolder = u"C:\\Windows\\System32\\spool\\PRINTERS";
  struct Case {
    int signal;
    const char* output;     // the --output option, or none: spooled
    const char16_t* folder;  // where the job's files go
    int second = 0;          // sent right after the first (a double Ctrl-C, timeout(1)'s kill)
  } cases[] = {
      {SIGINT, "--output 'C:\\stopped.prn'", u"C:\\"}, {SIGTERM, "--output 'C:\\stopped.prn'", u"C:\\"},
      {SIGINT, "", spoolFolder},                          {SIGTERM, "", spoolFolder},
      {SIGKILL, "--output 'C:\\killed.prn'", u"C:\\"},  {SIGKILL, "", spoolFolder},
      {SIGINT, "--output 'C:\\stopped.prn'", u"C:\\", SIGINT}, {SIGTERM, "", spoolFolder, SIGINT},
      {SIGINT, "", spoolFolder, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.output + (c.second ? " twice" : ""));
    const std::vector<std::string> before = ktrvtest::FolderNames(c.folder);
    StartedCommand job = StartCommand(PrintCommand(std::string("--paper A4 ") + c.output + " " + pages));
    ASSERT_NE(job.out, nullptr);
    std::string output = ReadUntil(job.out, "Page 2 of 4");
    ASSERT_NE(output.find("Page 2 of 4"), std::string::npos) << output;
    ::kill(job.pid, c.signal);
    // The second while the first is being acted on: it changes nothing.
    if (c.second) {
      ::usleep(2000);
      ::kill(job.pid, c.second);
    }
    output += ReadUntil(job.out, "");
    std::fclose(job.out);
    int status = 0;
    ::waitpid(job.pid, &status, 0);
    // Two signals still pending together are delivered lowest number first,
    // so a busy machine may hand the command the second one first: it ends
    // by whichever it took first.
    const int ended = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    EXPECT_TRUE(ended == c.signal || (c.second && ended == c.second)) << status << "\n" << output;
    EXPECT_EQ(output.find("Page 4 of 4"), std::string::npos) << output;
    if (c.signal == SIGKILL) {
      EXPECT_EQ(temporaries(c.folder).size(), 1u);
      CommandRun next = Print(c.output[0] ? "--output 'C:\\next.prn'" : "");
      EXPECT_EQ(next.status, 0) << next.output;
    } else {
      EXPECT_NE(output.find(std::string("ktrv-print: interrupted by ") + (ended == SIGINT ? "SIGINT" : "SIGTERM") +
                            "; nothing was printed"),
                std::string::npos)
          << output;
      EXPECT_EQ(ktrvtest::FolderNames(c.folder), before);
    }
    EXPECT_TRUE(temporaries(c.folder).empty());
    EXPECT_FALSE(WinFileExists(u"C:\\stopped.prn"));
  }
}

// Of two signals that come while a job prints, the first is the one noted
// and the one the command ends by, whichever the second is: played in a
// child process, where the handlers stay installed and the signals arrive
// in a known order.
TEST(PrintInterruptTest, TheFirstOfTwoSignalsIsTheOneTheCommandEndsBy) {
  const int orders[][2] = {{SIGINT, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGINT}};
  for (const auto& order : orders) {
    SCOPED_TRACE(std::string(strsignal(order[0])) + " then " + strsignal(order[1]));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ktrvprint::CatchInterrupts();
      std::raise(order[0]);
      std::raise(order[1]);
      // Still running: both were only noted. 100 + the signal noted when
      // it is not the first.
      if (ktrvprint::Interrupted() != order[0]) ::_exit(100 + ktrvprint::Interrupted());
      ktrvprint::EndByInterrupt();
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), order[0]);
  }
}

// An allocation that fails while a job is prepared (the printer's settings
// from its interface DLL, the model data, the merge) is reported as what it
// is, whichever allocation it was.
TEST_F(PrintCommandTest, PreparingAJobNamesAnAllocationFailure) {
  int failures = 0, clean = 0;
  for (long n = 1; clean < 20 && n < 2000; ++n) {
    ktrvprint::PrintRequest request;
    request.settings.paper = "A4";
    ktrvprint::PreparedJob job;
    std::string error;
    platform::HeapFailNthAllocation(n);
    const bool ok = ktrvprint::PrepareJob(request, job, error);
    platform::HeapFailNthAllocation(0);
    if (ok) {
      ++clean;
      continue;
    }
    clean = 0;
    ++failures;
    EXPECT_NE(error.find("(out of memory)"), std::string::npos) << "allocation " << n << ": " << error;
  }
  EXPECT_GT(failures, 3);
}

// Prints `documents` as the prepared job into `output` (a Windows path)
// and reads the job file back into `bytes`.
bool PrintedJob(const ktrvprint::PreparedJob& job, const std::vector<std::unique_ptr<ktrvprint::JobDocument>>& documents,
                const char16_t* output, std::string* bytes, std::string& error) {
  std::u16string jobFile;
  if (!ktrvprint::PrintDocuments(job, documents, u"picture", output, nullptr, jobFile, error)) return false;
  std::ifstream in(platform::MapPath(jobFile), std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A picture of the host's form is read strip by strip as its blits are
// played, at once in plane mode and band by band in banding mode; the job is
// byte for byte the job of the whole picture decoded first and blitted at
// once: 1:1 on the page, cut off by it and centred on it, on pages turned
// for landscape and for the backs of sheets.
TEST_F(PrintCommandTest, StripsPrintTheJobOfTheWholePicture) {
  // The whole picture as one image, as the command drew it before.
  class WholePicture : public ktrvprint::JobDocument {
   public:
    WholePicture(std::string path, ktrvprint::Placement placement) : m_path(std::move(path)), m_placement(placement) {}
    bool Prepare(ktrvhost::GdiHost&, int& pages, std::string&) override {
      pages = 1;
      return true;
    }
    bool DrawPage(ktrvhost::GdiHost& host, int, std::string& error) override {
      RgbImage rgb;
      if (!ktrvprint::LoadPng(m_path, rgb, error)) return false;
      auto image = ktrvhost::Image::FromRgb(rgb.width, rgb.height, rgb.rgb.data(), rgb.Stride());
      return image && ktrvprint::PrintImagePage(host, image, m_placement, 0, 0, error);
    }
    const std::string& Path() const override { return m_path; }

   private:
    std::string m_path;
    ktrvprint::Placement m_placement;
  };
  struct Case {
    const char* name;
    int banding;
    short orientation, duplex;
    int extra;  // pixels added to each side of the printable page's size
    bool large = false;  // A4 at 600 dpi, else A5 at 300 dpi
  } cases[] = {
      {"plane, 1:1", 0, DMORIENT_PORTRAIT, DMDUP_SIMPLEX, 0},
      {"banding, 1:1", 1, DMORIENT_PORTRAIT, DMDUP_SIMPLEX, 0},
      {"plane, cut off", 0, DMORIENT_PORTRAIT, DMDUP_SIMPLEX, 301},
      {"banding, centred", 1, DMORIENT_PORTRAIT, DMDUP_SIMPLEX, -333},
      {"plane, landscape", 0, DMORIENT_LANDSCAPE, DMDUP_SIMPLEX, 0},
      {"banding, landscape", 1, DMORIENT_LANDSCAPE, DMDUP_SIMPLEX, 0},
      {"plane, duplex", 0, DMORIENT_PORTRAIT, DMDUP_VERTICAL, 0},
      {"banding, duplex short", 1, DMORIENT_PORTRAIT, DMDUP_HORIZONTAL, 0},
      // The back of a long-edge sheet is turned round: its band walk runs up
      // the page, reading the picture again as it goes (A4 at 600 dpi: more
      // than the command keeps of a picture read again).
      {"banding, duplex long, A4 600 dpi", 1, DMORIENT_PORTRAIT, DMDUP_VERTICAL, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ktrvprint::PrintRequest request;
    request.settings.paper = c.large ? "A4" : "A5";
    request.settings.resolution = c.large ? "600" : "300";
    request.settings.banding = c.banding;
    request.settings.orientation = c.orientation;
    request.settings.duplex = c.duplex;
    ktrvprint::PreparedJob job;
    std::string error;
    ASSERT_TRUE(ktrvprint::PrepareJob(request, job, error)) << error;
    ktrvhost::GdiHost host;
    ASSERT_TRUE(host.CreateDC(job.printer, reinterpret_cast<const DEVMODEW*>(job.devmode.data()))) << host.LastError();
    const int width = static_cast<int>(host.GdiInfo().ulHorzRes) + c.extra;
    const int height = static_cast<int>(host.GdiInfo().ulVertRes) + c.extra;
    host.DeleteDC();
    ktrvprint::PageFile page;
    page.path = Root() + "/picture.png";
    ASSERT_TRUE(ktrvprint::SavePng(page.path, ktrvprint::DrawSamplePage(width, height), error)) << error;
    ASSERT_TRUE(ktrvprint::ReadPngHeader(page.path, page.header, error)) << error;
    const ktrvprint::Placement placement{c.extra == 0 ? ktrvprint::Placement::kFit : ktrvprint::Placement::kActual};
    std::string jobs[2];
    for (int way = 0; way < 2; ++way) {
      std::vector<std::unique_ptr<ktrvprint::JobDocument>> documents;
      for (int copy = 0; copy < 2; ++copy)
        documents.push_back(way == 0 ? ktrvprint::ImageDocument(page, placement)
                                     : std::make_unique<WholePicture>(page.path, placement));
      ASSERT_TRUE(PrintedJob(job, documents, u"C:\\strips.prn", &jobs[way], error)) << error;
    }
    EXPECT_GT(jobs[0].size(), 10000u);
    EXPECT_TRUE(jobs[0] == jobs[1]) << jobs[0].size() << " bytes against " << jobs[1].size();
  }
}

// A 16-bit picture without colour chunks prints as the same picture at 8
// bits: the same planes, so the same ink (it printed at another tone when
// its samples were taken as linear light).
TEST_F(PrintCommandTest, ASixteenBitPicturePrintsAsTheSamePictureAtEightBits) {
  ktrvprint::PrintRequest request;
  request.settings.paper = "A5";
  request.settings.resolution = "300";
  ktrvprint::PreparedJob job;
  std::string error;
  ASSERT_TRUE(ktrvprint::PrepareJob(request, job, error)) << error;
  const RgbImage picture = ktrvprint::DrawSamplePage(120, 170);
  ktrvprint::PageFile eight, sixteen;
  eight.path = Root() + "/eight.png";
  sixteen.path = Root() + "/sixteen.png";
  ASSERT_TRUE(ktrvprint::SavePng(eight.path, picture, error)) << error;
  ASSERT_TRUE(WriteSixteenBitPng(sixteen.path, picture, Encoding::kUnstated));
  std::string jobs[2];
  for (int i = 0; i < 2; ++i) {
    ktrvprint::PageFile& page = i == 0 ? eight : sixteen;
    ASSERT_TRUE(ktrvprint::ReadPngHeader(page.path, page.header, error)) << error;
    std::vector<std::unique_ptr<ktrvprint::JobDocument>> documents;
    documents.push_back(ktrvprint::ImageDocument(page, ktrvprint::Placement{}));
    ASSERT_TRUE(PrintedJob(job, documents, u"C:\\picture.prn", &jobs[i], error)) << error;
  }
  EXPECT_GT(jobs[0].size(), 1000u);
  EXPECT_TRUE(jobs[0] == jobs[1]) << "the 16-bit picture's job differs from the 8-bit picture's";
}

// Black text printed with the commands' defaults is black ink alone: a text
// file's pages have no C, M or Y ink, and the sample page's black text none
// under it, where banding mode puts the printer's four-ink black.
TEST_F(PrintCommandTest, BlackTextWithTheDefaultsIsBlackInkAlone) {
  const std::string text = Root() + "/notes.txt";
  {
    std::ofstream out(text);
    for (int line = 0; line < 40; ++line) out << "Line " << line << ": The quick brown fox jumps over the lazy dog.\n";
  }
  CommandRun run = RunShell(std::string(KTRV_PRINT_COMMAND) + " --sandbox '" + Root() + "' --output 'C:\\text.prn' '" +
                            text + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("  rendering   plane (printer default)\n"), std::string::npos) << run.output;
  jobdecoder::DecodedJob job = jobdecoder::DecodeJob(platform::MapPath(u"C:\\text.prn"), true);
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.status, 0) << job.errors;
  ASSERT_FALSE(job.pages.empty());
  EXPECT_TRUE(job.pages[0].planes.at('K').AnyInk());
  for (const auto& [name, plane] : job.pages[0].planes)
    if (name != 'K') {
      EXPECT_FALSE(plane.AnyInk()) << name;
    }

  // The sample page's text column: the block below the picture, left half.
  auto colourUnderBlack = [&](const std::string& mode, int& black) {
    CommandRun sample = RunShell(std::string(KTRV_PRINT_COMMAND) + " --sandbox '" + Root() + "' " + mode +
                                 " --sample-page --output 'C:\\sample.prn'");
    EXPECT_EQ(sample.status, 0) << sample.output;
    const jobdecoder::DecodedJob decoded = jobdecoder::DecodeJob(platform::MapPath(u"C:\\sample.prn"), true);
    EXPECT_EQ(decoded.status, 0) << decoded.errors;
    if (decoded.pages.size() != 1) return -1;
    const auto& planes = decoded.pages[0].planes;
    const jobdecoder::DecodedPlane& k = planes.at('K');
    int under = 0;
    black = 0;
    for (int y = k.height * 70 / 100; y < k.height * 95 / 100; ++y)
      for (int x = k.width / 20; x < k.width * 45 / 100; ++x) {
        if (!k.At(x, y)) continue;
        ++black;
        for (char name : {'C', 'M', 'Y'}) {
          const auto it = planes.find(name);
          if (it != planes.end() && it->second.At(x, y)) {
            ++under;
            break;
          }
        }
      }
    return under;
  };
  int black = 0, bandingBlack = 0;
  const int under = colourUnderBlack("", black);
  const int bandingUnder = colourUnderBlack("--mode banding", bandingBlack);
  EXPECT_GT(black, 10000);
  EXPECT_EQ(under, 0) << "of " << black;
  EXPECT_GT(bandingUnder, bandingBlack / 20) << "banding mode's black is expected to be four inks";
}

// A booklet's pages in the order the driver takes them (0 a blank page):
// padded to whole sheets, each side's pages where the driver puts page k of
// the side, for every layout of the booklet; booklets of a few sheets each.
TEST(BookletOrder, PagesInTheOrderTheSheetsNeed) {
  using ktrvprint::BookletLayout;
  const struct {
    const char* name;
    int pages;
    BookletLayout layout;
    std::vector<int> order;
  } cases[] = {
      {"8 pages", 8, {}, {8, 1, 2, 7, 6, 3, 4, 5}},
      {"5 pages", 5, {}, {0, 1, 2, 0, 0, 3, 4, 5}},
      {"1 page", 1, {}, {0, 1, 0, 0}},
      {"right to left", 8, {false, true, false, 0}, {1, 8, 7, 2, 3, 6, 5, 4}},
      {"landscape", 4, {false, false, true, 0}, {4, 1, 2, 3}},
      {"landscape right to left", 4, {false, true, true, 0}, {1, 4, 3, 2}},
      {"two up", 10, {true, false, false, 0},
       {0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10}},
      {"two up right to left", 8, {true, true, false, 0}, {1, 2, 7, 8, 5, 6, 3, 4}},
      {"two up landscape", 8, {true, false, true, 0}, {7, 8, 1, 2, 3, 4, 5, 6}},
      {"1 sheet per booklet", 6, {false, false, false, 1}, {4, 1, 2, 3, 0, 5, 6, 0}},
      {"2 sheets per booklet, one whole", 8, {false, false, false, 2}, {8, 1, 2, 7, 6, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ktrvprint::BookletPageOrder(c.pages, c.layout), c.order);
  }
  EXPECT_TRUE(ktrvprint::BookletPageOrder(0, {}).empty());
}

// A booklet chosen on the property sheet's Setup page and saved as the
// user's default: the print command names the layout and feeds the pages in
// booklet order, so that the decoded sides hold them where the folded
// sheets need them. Each page is an image with as many bars as its number,
// across the upper part of the page; the sheet's halves lie one above the
// other (the pages turned a quarter), the half read first on top, and the
// back sides are not turned (the sheet turns over its short edge).
TEST_F(PrintCommandTest, BookletChosenInTheSheetPrintsInBookletOrder) {
  CommandRun sheet = RunShell(std::string(KTRV_SHEET_COMMAND) + " --sandbox '" + Root() + "' --save select:121:1 ok");
  ASSERT_EQ(sheet.status, 0) << sheet.output;
  ASSERT_NE(sheet.output.find("UDdwFinishingMode: 0 -> 1"), std::string::npos) << sheet.output;
  std::string files[9];
  for (int page = 1; page <= 8; ++page) {
    ktrvprint::RgbImage image;
    image.width = 850, image.height = 1100;
    image.rgb.assign(image.Stride() * 1100, 255);
    for (int bar = 0; bar < page; ++bar)
      for (int y = 60 + 40 * bar; y < 80 + 40 * bar; ++y)
        std::fill_n(&image.rgb[image.Stride() * static_cast<std::size_t>(y) + 3 * 50], 3 * 750, 0);
    std::string error;
    files[page] = Root() + "/page" + std::to_string(page) + ".png";
    ASSERT_TRUE(ktrvprint::SavePng(files[page], image, error)) << error;
  }
  // Bars along the row through the middle of each half: their count names
  // the page (0 a blank one); which side of the plane they lie on shows
  // which way the page is turned.
  struct Half {
    int page = 0;
    bool barsRight = false;
  };
  auto halves = [](const jobdecoder::DecodedPlane& plane) {
    std::array<Half, 2> found;
    for (int h = 0; h < 2; ++h) {
      const int y = plane.height * (2 * h + 1) / 4;
      long inked = 0, sum = 0;
      for (int x = 0; x < plane.width; ++x) {
        if (!plane.At(x, y)) continue;
        if (x == 0 || !plane.At(x - 1, y)) ++found[h].page;
        ++inked, sum += x;
      }
      found[h].barsRight = inked > 0 && sum / inked > plane.width / 2;
    }
    return found;
  };
  const struct {
    int pages;
    std::vector<std::array<int, 2>> sides;  // upper and lower half of each side
  } cases[] = {
      {8, {{8, 1}, {2, 7}, {6, 3}, {4, 5}}},
      {5, {{0, 1}, {2, 0}, {0, 3}, {4, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages");
    std::string list;
    for (int page = 1; page <= c.pages; ++page) list += " '" + files[page] + "'";
    CommandRun run = RunShell(std::string(KTRV_PRINT_COMMAND) + " --sandbox '" + Root() +
                              "' --mono --resolution 300 --output 'C:\\booklet.prn'" + list);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("  duplex      short edge (for the booklet)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  layout      booklet, 2 pages per side (user's default)\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Page 1 of 8: " + std::string(c.pages == 8 ? "page8.png" : "blank page") + "\n"),
              std::string::npos)
        << run.output;
    jobdecoder::DecodedJob job = jobdecoder::DecodeJob(platform::MapPath(u"C:\\booklet.prn"), true);
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(job.status, 0) << job.errors;
    ASSERT_EQ(job.pages.size(), c.sides.size());
    for (std::size_t side = 0; side < c.sides.size(); ++side) {
      SCOPED_TRACE("side " + std::to_string(side + 1));
      EXPECT_EQ(job.pages[side].duplexSides.at(0), side % 2 ? "0x20000" : "0x10000");
      const std::array<Half, 2> found = halves(job.pages[side].planes.at('K'));
      for (int h = 0; h < 2; ++h) {
        EXPECT_EQ(found[h].page, c.sides[side][h]) << (h ? "lower half" : "upper half");
        if (found[h].page) {
          EXPECT_TRUE(found[h].barsRight) << "page " << found[h].page << " turned the other way";
        }
      }
    }
  }
}

// A poster chosen in the sheet and saved as the user's default is named in
// the print command's settings in place of the n-up line, as a booklet is,
// and said as it prints: each page whole on one sheet, whatever tiles,
// marks and overlap the sheet chose (nothing cuts a page into tiles). The
// normal layout again is one page a sheet. A watermark chosen is named as
// one the system does not draw.
TEST_F(PrintCommandTest, PosterChosenInTheSheetPrintsEachPageOnOneSheet) {
  const std::string poster = "  layout      poster: each page whole on one sheet, not cut into tiles (user's default)\n";
  const struct {
    const char* script;
    std::string line;
  } cases[] = {
      {"select:121:2 ok", poster},
      {"'dialog:700:select=761=2;click=763;click=765;ok' click:122 ok", poster},
      {"select:121:0 ok", "  n-up        1 page per sheet (printer default)\n"},
      // A watermark chosen is named, and said not to be drawn.
      {"page:1 'dialog:901:select=911=1;ok' click:260 ok",
       "  watermark   \"CONFIDENTIAL\" chosen in the settings, not drawn: the system draws no watermark\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    CommandRun sheet = RunShell(std::string(KTRV_SHEET_COMMAND) + " --sandbox '" + Root() + "' --save " + c.script);
    ASSERT_EQ(sheet.status, 0) << sheet.output;
    CommandRun run = Print("--mono --resolution 300 --output 'C:\\poster.prn'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(c.line == poster ? "  n-up" : "  layout"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("sheets"), std::string::npos) << run.output;
    jobdecoder::DecodedJob job = jobdecoder::DecodeJob(platform::MapPath(u"C:\\poster.prn"), true);
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(job.status, 0) << job.errors;
    EXPECT_EQ(job.pages.size(), 1u);
  }
}

// The sheet's message boxes take the answers the script gave before the
// action that shows them, in order: the user-paper dialog (2000), opened from
// the Paper Feed Options dialog (600), deletes its selected paper only when
// its question is answered yes. An answer that no box takes fails the
// script, after what the script did.
TEST_F(PrintCommandTest, TheSheetsAnswersReachTheirMessageBoxes) {
  auto userPapers = [&] {
    const CommandRun info = RunShell(std::string(KTRV_INFO_COMMAND) + " --sandbox '" + Root() + "'");
    const std::size_t at = info.output.find("User-defined papers: ");
    return at == std::string::npos ? -1 : std::atoi(info.output.c_str() + at + 21);
  };
  const int papers = userPapers();
  ASSERT_GT(papers, 0);
  const std::string remove = " 'dialog:2000:select=2010=0;click=2052;ok' 'dialog:600:click=650;ok' click:117 cancel";
  const struct {
    const char* answer;
    int deleted;
    const char* unused;
  } cases[] = {
      {"", 0, nullptr},
      {"answer:no", 0, nullptr},
      {"answer:yes answer:no", 1, "  answer:no: no message box came\n"},
  };
  int deleted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const CommandRun sheet = RunShell(std::string(KTRV_SHEET_COMMAND) + " --sandbox '" + Root() + "' " + c.answer +
                                      remove);
    ASSERT_EQ(sheet.status, c.unused ? 1 : 0) << sheet.output;
    EXPECT_NE(sheet.output.find("    box \"Printer driver\": Delete the selected paper?\n"), std::string::npos)
        << sheet.output;
    if (c.unused) {
      EXPECT_NE(sheet.output.find(c.unused), std::string::npos) << sheet.output;
      EXPECT_NE(sheet.output.find("Result failed (answer:no: no message box came)\n"), std::string::npos)
          << sheet.output;
    } else {
      EXPECT_EQ(sheet.output.find("no message box came"), std::string::npos) << sheet.output;
    }
    deleted += c.deleted;
    EXPECT_EQ(userPapers(), papers - deleted) << sheet.output;
  }
}

// The settings in effect are shown, the printer's defaults marked as
// such; --list shows what each printer offers; --pages and --scale.
TEST_F(PrintCommandTest, ShowsTheSettingsAndWhatThePrintersOffer) {
  CommandRun run = Print("--paper A5 --tray 'Tray 1' --duplex short --copies 2 --nup 2x2 --output 'C:\\s.prn'");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line : {"  paper       A5, 148.0 x 210.0 mm\n", "  orientation portrait (printer default)\n",
                           "  source      Tray 1\n", "  media       Printer Setting (printer default)\n",
                           "  resolution  600 dpi (printer default)\n", "  colour      colour (printer default)\n",
                           "  duplex      short edge\n", "  n-up        4 pages per sheet (2 x 2)\n",
                           "  copies      2, collated\n", "  rendering   plane (printer default)\n",
                           "  scale       fit to the printable page (default)\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << run.output;

  // The printer's rules switch two-sided printing off for an envelope: not
  // asked for, it says so, with the printer's own setting.
  run = Print("--paper 'Envelope #10' --output 'C:\\e.prn'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("  duplex      none (changed by the printer's rules; printer default: long edge)\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("  orientation portrait (printer default)\n"), std::string::npos) << run.output;

  run = RunShell(std::string(KTRV_PRINT_COMMAND) + " --sandbox '" + Root() + "' --list");
  ASSERT_EQ(run.status, 0) << run.output;
  // Every paper alike, a user paper too: the name --paper takes, the size in millimetres.
  for (const char* text : {"Sample A3 Printer (ZEV STRATAFAX C3620), colour, duplex unit\n", "    8  A3, 297.0 x 420.0 mm\n",
                           "    500  Photo 4 x 6, 101.6 x 152.4 mm\n",
                           "  custom sizes (--custom WxL): 100.0 x 148.0 to 297.0 x 1200.0 mm\n",
                           "Sample Mono Printer (ZEV STRATAFAX M2605), monochrome\n",
                           "  resolutions (--resolution R): 600, 300\n", "  sources (--tray NAME|ID): Automatically Select (7)"})
    EXPECT_NE(run.output.find(text), std::string::npos) << "missing: " << text << run.output;

  run = Print("--pages 2 --scale 50 '" + m_image + "' --output 'C:\\p.prn'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Printer: Sample Colour Printer (ZEV STRATAFAX C2610), colour, 1 page\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("  scale       50% of the actual size\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("  pages       2 of 2 files\n"), std::string::npos) << run.output;
}

}  // namespace
