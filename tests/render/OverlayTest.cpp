// The overlay merge through the real colour module: placement and cutting
// at every edge against a per-pixel reference, bands that join into the
// page, turned back sides, 300 dpi and 600x1200, the 180-degree turn of
// every depth, and damaged bitmaps (escape or file) refused without harm.
#include "Overlay.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BandPipeline.h"
#include "Escapes.h"
#include "InstalledDriverTest.h"
#include "ModuleBinding.h"
#include "PageLayout.h"
#include "PrinterData.h"
#include "RenderTestSupport.h"
#include "ScreenSelection.h"
#include "platform/Control.h"

namespace {

// Each plane's 64-byte guard region before and after its target is filled with this byte.
// GuardsHold reports any change there as a write outside the target.
constexpr BYTE kGuard = 0xA5;
// A plane line of 28 bytes holds 224 one-bit pixels or 112 two-bit pixels. The 200-pixel page fits
// the one-bit layout with 24 pixels to spare, while two-bit planes stop at pixel 112.
constexpr uint32_t kPageWidth = 200, kPageHeight = 120, kBytesPerLine = 28;

// Rows of a DIB are padded to whole 32-bit words. For example, 37 pixels at 1 bit give (37 + 31) /
// 32 * 4 = 8 bytes, and 33 pixels at 24 bits give (792 + 31) / 32 * 4 = 100 bytes.
SIZE_T RowBytes(int32_t width, int bits) { return static_cast<SIZE_T>((width * bits + 31) / 32 * 4); }

// A packed DIB of random pixels with a colour table of distinct colours.
std::vector<BYTE> MakeDib(int bits, int32_t width, int32_t height, uint32_t seed = 7) {
  // Depths of 8 bits or less carry one 4-byte table entry per possible index: 8 bytes at 1 bit, 64
  // at 4 bits and 1024 at 8 bits. Deeper bitmaps carry no table.
  const SIZE_T table = bits <= 8 ? (SIZE_T{4} << bits) : 0;
  // A negative height marks top-down rows, so the row count is its magnitude. For example, -12
  // gives 12 rows.
  const int32_t rows = height < 0 ? -height : height;
  // The buffer is the 40-byte header, then the colour table, then the padded rows, with nothing
  // else.
  std::vector<BYTE> dib(40 + table + RowBytes(width, bits) * static_cast<SIZE_T>(rows));
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  std::memcpy(dib.data(), &h, sizeof h);
  // The colour table and every pixel byte come from a generator seeded by the caller. The same
  // seed gives the same bitmap, and tests pass different seeds where two bitmaps must differ.
  std::mt19937 random(seed);
  for (SIZE_T i = 40; i < dib.size(); ++i) dib[i] = static_cast<BYTE>(random());
  return dib;
}

// Pixel j of a row, read from its bit offset.
uint32_t Pixel(const BYTE* row, int32_t j, int bits) {
  // Pixels of 8 bits or more are whole bytes. They are copied into the start of a zeroed word, so
  // a 24-bit pixel leaves the fourth byte zero, and equal pixels compare equal.
  if (bits >= 8) {
    uint32_t value = 0;
    std::memcpy(&value, row + static_cast<SIZE_T>(j) * (bits / 8), static_cast<SIZE_T>(bits / 8));
    return value;
  }
  // Sub-byte pixels are packed from the most significant bit. For example, at 4 bits, pixel 3
  // starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0 and masked with 0xF, which is the low
  // nibble.
  const int64_t bit = int64_t{j} * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The fixture holds a synthetic colour-job PDEV with the real colour module bound, two transform
// handles, halftone screens and a 200 x 120 page whose form area equals the form's frame.
class OverlayTest : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    // The driver path is set before any module is bound, because the colour module is loaded from
    // the driver's folder.
    ASSERT_TRUE(SetDriverPath(DriverFile(u"KTRV_UM.DLL").c_str()));
    m_pdev = rendertest::SyntheticPdev();
    PDEV* pdev = m_pdev.get();
    platform::CopyText(pdev->colorModuleName, 64, u"KTRVCMSU.DLL");
    // A ColorFlag of 1 makes this a colour job. One test later sets it to 0 to get the monochrome,
    // K-only conversion.
    pdev->devmode.Private.ColorFlag = 1;
    ASSERT_TRUE(BindColorModule(pdev));
    // Each of the two transform blocks is a header-sized block filled with its slot number, and
    // its first four bytes hold its own size. The slot keeps the copy, and the handle is made from
    // that copy. Slot 1 serves 1-bit overlays and slot 0 serves every other depth, as the
    // reference's choice of handle shows.
    for (int i = 0; i < 2; ++i) {
      std::vector<BYTE> block(kTransformBlockHeaderBytes, static_cast<BYTE>(i));
      const uint32_t size = kTransformBlockHeaderBytes;
      std::memcpy(block.data(), &size, 4);
      pdev->transformSlots.slots[i].bytes = CopyTransformBlock(block.data(), block.size());
      pdev->transformSlots.slots[i].size = size;
      pdev->colorModule.transforms[i] = pdev->colorModule.CopyColorTransformMToH(pdev->transformSlots.slots[i].bytes);
      ASSERT_NE(pdev->colorModule.transforms[i], nullptr);
    }
    // The reference copies these colour screens, so they must exist before any merge or reference.
    BuildJobScreens(pdev, kNoToneCurves);
    pdev->pageWidth = kPageWidth;
    pdev->pageHeight = kPageHeight;
    pdev->planeHeight = kPageHeight;
    // The page's 200 pixels per line stay below the 224 that a one-bit plane line can hold, so the
    // page edge, not the plane edge, cuts most cases.
    pdev->planeBitsPerLine = kPageWidth;
    pdev->planeBytesPerLine = kBytesPerLine;
    pdev->devmode.Public.dmYResolution = 600;
    // The form's frame is the page: it lies on the device as it is.
    pdev->formArea = RECTL{0, 0, kPageWidth, kPageHeight};
    pdev->formFrameWidth = kPageWidth;
    pdev->formFrameHeight = kPageHeight;
    // The overlay file setting is the printer's.
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(rendertest::kColourPrinter), &pdev->printerHandle, nullptr));
  }
  // Everything tied to the colour module (screens, overlay copy and form copy) is released first.
  // The module is unbound last, and the PDEV is dropped before the base fixture tears down.
  void TearDown() override {
    if (PDEV* pdev = m_pdev.get()) {
      if (pdev->printerHandle) ClosePrinter(pdev->printerHandle);
      for (HalftoneScreenSet* set :
           {&pdev->screensColor, &pdev->screensColorTurned, &pdev->screensMono, &pdev->screensMonoTurned})
        FreeHalftoneScreenSet(set);
      if (pdev->overlayBitmap) GlobalFree(pdev->overlayBitmap);
      ReleaseFormCopy(pdev);
      UnbindColorModules(pdev);
    }
    m_pdev.reset();
    InstalledDriverTest::TearDown();
  }

  // The printer data value that names the overlay file (null: none).
  void SetOverlayFile(const WCHAR* path) {
    // A null path deletes the value. The result is not checked, so this also serves when no value
    // was set.
    if (!path) {
      DeletePrinterDataW(m_pdev->printerHandle, kOverlayFileValue);
      return;
    }
    // The byte count includes the terminator. For example, a 20-character path is stored as 42
    // bytes.
    const DWORD bytes = static_cast<DWORD>((std::u16string_view(path).size() + 1) * sizeof(WCHAR));
    ASSERT_EQ(SetPrinterDataW(m_pdev->printerHandle, kOverlayFileValue, REG_SZ,
                              reinterpret_cast<LPBYTE>(const_cast<WCHAR*>(path)), bytes),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  // The length field, not a terminator, bounds the text, so the comparison sees exactly what was
  // logged.
  std::string JobLog() const { return std::string(m_pdev->jobLog, m_pdev->jobLogLength); }
  // The log keeps each line once, so it is cleared before each pass that must see a line logged
  // again.
  void ClearJobLog() {
    m_pdev->jobLogLength = 0;
    m_pdev->jobLog[0] = 0;
  }

  // The escape's bitmap, taken by the next merge as a new page's.
  void SetBitmap(const std::vector<BYTE>& dib) {
    // The form copy taken by an earlier merge is dropped here. Otherwise that merge's page form
    // would still be used, as EachPageTakesItsFormOnce shows for a page in progress.
    ReleaseFormCopy(m_pdev.get());
    if (m_pdev->overlayBitmap) GlobalFree(m_pdev->overlayBitmap);
    // The bitmap is given its own global block of exactly the DIB's size. TearDown and later calls
    // free it with GlobalFree.
    m_pdev->overlayBitmap = static_cast<BYTE*>(GlobalAlloc(GPTR, dib.size()));
    std::memcpy(m_pdev->overlayBitmap, dib.data(), dib.size());
  }

  // Target lines per page line, and the target's layout.
  int Scale() const {
    return (m_pdev->resolutionFlags & kResolution600x1200) ||
                   (m_pdev->resolution == 300 && (m_pdev->resolutionFlags & kResolutionDoubled300))
               ? 2
               : 1;
  }
  // Two-bit targets differ by mode. In plane mode a pixel takes two bits of one line. In banding
  // mode a target line becomes four one-bit plane lines.
  bool TwoBitPixels() const { return UsesTwoBits(m_pdev.get()) && !IsBandingMode(m_pdev.get()); }
  bool LineQuads() const { return UsesTwoBits(m_pdev.get()) && IsBandingMode(m_pdev.get()); }
  // Plane lines a target line takes.
  SIZE_T LinesOf(SIZE_T targetLines) const { return LineQuads() ? 4 * targetLines : targetLines; }

  // Four planes of `lines` plane lines with guard bytes on both sides.
  struct Planes {
    // Each plane is its guards plus its target, and at[p] points past the leading guard.
    std::vector<BYTE> bytes[4];
    BYTE* at[4] = {};
    SIZE_T size = 0;
    // The target is `lines` plane lines of 28 bytes, zeroed, with 64 guard bytes on each side. For
    // example, Planes(120) gives a 3360-byte target in a 3488-byte vector.
    explicit Planes(SIZE_T lines) : size(lines * kBytesPerLine) {
      for (int p = 0; p < 4; ++p) {
        bytes[p].assign(size + 2 * 64, 0);
        std::memset(bytes[p].data(), kGuard, 64);
        std::memset(bytes[p].data() + 64 + size, kGuard, 64);
        at[p] = bytes[p].data() + 64;
      }
    }
    // Both guards of all four planes are checked, so a write just before or just after any target
    // is caught.
    bool GuardsHold() const {
      for (const auto& b : bytes)
        for (SIZE_T i = 0; i < 64; ++i)
          if (b[i] != kGuard || b[64 + size + i] != kGuard) return false;
      return true;
    }
    // The check is true only if no target byte of any plane is set. Tests use it to show that a
    // reference or a merge put down ink.
    bool Empty() const {
      for (int p = 0; p < 4; ++p)
        for (SIZE_T i = 0; i < size; ++i)
          if (at[p][i]) return false;
      return true;
    }
  };

  // What target lines [first, end) must receive, pixel by pixel: the whole
  // overlay (turned first on turned back sides) converted by the colour
  // module onto its place on a plane the size of the page, its frame
  // stretched onto the form's area, with the screens anchored at the page's
  // corner and nothing outside the area; then laid out as the target keeps
  // its pixels (two-bit pixels at level 3, or the first two lines of each
  // line quad).
  Planes Reference(const std::vector<BYTE>& dibBytes, int32_t first, int32_t end) {
    PDEV* pdev = m_pdev.get();
    // The header is read from the caller's bytes, and a negative height again means top-down rows
    // of its magnitude.
    BITMAPINFOHEADER h;
    std::memcpy(&h, dibBytes.data(), sizeof h);
    const int bits = h.biBitCount;
    const int32_t width = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const SIZE_T table = bits <= 8 ? (SIZE_T{4} << bits) : 0;
    // The reference works on a copy, so turning the rows never changes the caller's bitmap.
    std::vector<BYTE> dib(dibBytes);
    const SIZE_T rowBytes = RowBytes(width, bits);
    const bool turned = pdev->formTurned != 0;
    // A 180-degree turn maps row i to source row rows-1-i and pixel j to width-1-j. Reversing both
    // makes the turn the same whether rows are stored bottom-up or top-down. Sub-byte pixels are
    // ORed into a zeroed row, so padding bits stay zero.
    if (turned) {
      std::vector<BYTE> image(rowBytes * static_cast<SIZE_T>(rows), 0);
      for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < width; ++j) {
          const uint32_t v = Pixel(dibBytes.data() + 40 + table + rowBytes * static_cast<SIZE_T>(rows - 1 - i),
                                   width - 1 - j, bits);
          BYTE* row = image.data() + rowBytes * static_cast<SIZE_T>(i);
          if (bits >= 8) {
            std::memcpy(row + static_cast<SIZE_T>(j) * (bits / 8), &v, static_cast<SIZE_T>(bits / 8));
          } else {
            const int64_t bit = int64_t{j} * bits;
            row[bit / 8] = static_cast<BYTE>(row[bit / 8] | (v << (8 - bits - bit % 8)));
          }
        }
      std::memcpy(dib.data() + 40 + table, image.data(), image.size());
    }
    // The frame onto the area: each edge scaled and rounded down.
    const RECTL& a = pdev->formArea;
    const int64_t fw = pdev->formFrameWidth, fh = pdev->formFrameHeight;
    const int64_t aw = a.right - a.left, ah = a.bottom - a.top;
    // The offsets are limited to plus or minus 2^30, so products such as x * aw cannot overflow.
    // The INT_MAX and INT_MIN offsets of the "turned, huge offset" case then lie far off the page.
    int64_t x = std::clamp<int64_t>(pdev->overlayX, -(int64_t{1} << 30), int64_t{1} << 30);
    int64_t y = std::clamp<int64_t>(pdev->overlayY, -(int64_t{1} << 30), int64_t{1} << 30);
    // On a turned side the overlay's box is mirrored inside the frame. For example, a 200 x 120
    // frame with x = 13, width 40, y = 7 and 20 rows gives x = 147 and y = 93.
    if (turned) x = fw - x - width, y = fh - y - rows;
    // This division rounds toward minus infinity for positive divisors. For example, n = -7 and d
    // = 2 give -4, where plain C++ division gives -3. Negative offsets therefore keep the same
    // rounding as positive ones.
    auto floorDiv = [](int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
    // Only 300 dpi drawn doubled stretches pixels horizontally. Lines take the scale that Scale()
    // gives, which also covers 600x1200.
    const int64_t xs = pdev->resolution == 300 && (pdev->resolutionFlags & kResolutionDoubled300) ? 2 : 1;
    const int64_t ys = Scale();
    // Each edge is the frame coordinate scaled onto the area, rounded down and then multiplied by
    // the device scale. For example, in the 300 dpi case (area 100 x 60, frame 200 x 120, x = 27,
    // width 41), left = floor(2700 / 200) = 13 and right = floor(6800 / 200) = 34. Drawn doubled,
    // these become 26 and 68.
    const int64_t left = xs * (a.left + floorDiv(x * aw, fw)), right = xs * (a.left + floorDiv((x + width) * aw, fw));
    // Using the same numbers, y = 15 with 21 rows gives top = floor(900 / 120) = 7 and bottom =
    // floor(2160 / 120) = 18, which become 14 and 36 at a line scale of 2.
    const int64_t top = ys * (a.top + floorDiv(y * ah, fh)), bottom = ys * (a.top + floorDiv((y + rows) * ah, fh));

    // Only target lines first up to end are kept, and they are four plane lines each when the
    // target keeps line quads.
    const SIZE_T lines = static_cast<SIZE_T>(end - first);
    Planes expected(LinesOf(lines));
    // The plane's pixel capacity is 112 per line in two-bit plane mode and 224 otherwise. Below,
    // this capacity and the page width both limit the drawn width.
    const int64_t planePixels = TwoBitPixels() ? kBytesPerLine * 4 : kBytesPerLine * 8;
    const int64_t pagePixels = std::min<int64_t>(pdev->planeBitsPerLine, planePixels);
    // The scratch page runs only to the target's last line. Lines before `first` are drawn and
    // then skipped when copied.
    const int64_t pageLines = int64_t{end};
    // An empty box or an empty page leaves the expected planes all zero, so the merge must put
    // down nothing.
    if (right <= left || bottom <= top || pagePixels <= 0 || pageLines <= 0) return expected;
    // The scratch rows are one bit per pixel, padded to 4 bytes. For example, 200 pixels take 28
    // bytes and 112 pixels take 16 bytes.
    const int64_t stride = (pagePixels + 31) / 32 * 4;
    std::vector<BYTE> temp[4];
    // Colour jobs hand the module four planes, and other jobs hand it one. For monochrome only
    // plane 3 (K) is filled in below.
    PlaneSetDesc set{static_cast<int32_t>(pagePixels), static_cast<int32_t>(pageLines), static_cast<int32_t>(stride),
                     IsColourJob(pdev) ? 4 : 1, 1, 0, {}};
    for (int p = 0; p < 4; ++p) {
      temp[p].assign(static_cast<SIZE_T>(stride * pageLines), 0);
      if (IsColourJob(pdev) || p == 3) set.planes[p] = temp[p].data();
    }
    // The module converts the whole bitmap into the scaled box and clips it to the scaled area, so
    // nothing lands outside the form's area.
    const RECTL source{0, 0, width, rows};
    const RECTL target{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                       static_cast<LONG>(bottom)};
    const RECTL clip{static_cast<LONG>(xs * a.left), static_cast<LONG>(ys * a.top), static_cast<LONG>(xs * a.right),
                     static_cast<LONG>(ys * a.bottom)};
    // The phase is set on a copy of the page's colour screens, at the clip's top-left corner, so
    // the PDEV's own screens are left as they were.
    HalftoneScreenSet screens = pdev->screensColor;
    SetHalftoneScreenPhase(&screens, clip.left, clip.top);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    // 1-bit overlays use the second transform handle and every other depth uses the first.
    // OneBitOverlaysUseTheSecondTransform relies on this.
    ColorTransformHandle handle = pdev->colorModule.transforms[bits == 1 ? 1 : 0];
    // Colour jobs are converted to binary colour planes, and other jobs to grey binary in the K
    // plane.
    const DWORD done =
        IsColourJob(pdev)
            ? pdev->colorModule.TranslateStretchRGBBitmapToBinary(handle, dib.data() + 40 + table, header, &source,
                                                                  &target, &set, &clip, &screens, 0)
            : pdev->colorModule.TranslateStretchRGBBitmapToGrayBinary(handle, dib.data() + 40 + table, header,
                                                                      &source, &target, &set, &clip, &screens, 0);
    // A conversion the module refuses leaves the expected planes empty, matching a merge that puts
    // down nothing.
    if (!done) return expected;
    for (int p = 0; p < 4; ++p)
      for (SIZE_T t = 0; t < lines; ++t) {
        const int64_t line = first + static_cast<int64_t>(t);
        // Target lines beyond the scratch page's lines cannot hold ink and are skipped.
        if (line < 0 || line >= pageLines) continue;
        for (int64_t px = 0; px < pagePixels; ++px) {
          // Scratch pixels are one bit each, with the most significant bit first in each byte.
          if (!(temp[p][static_cast<SIZE_T>(line * stride + px / 8)] & (0x80 >> (px % 8)))) continue;
          if (TwoBitPixels()) {
            // In two-bit plane mode a set pixel becomes level 3 (both bits set), four pixels to a
            // byte. For example, pixel 5 sets mask 0x30 in byte 1.
            expected.at[p][t * kBytesPerLine + px / 4] |= static_cast<BYTE>(0xC0 >> (2 * (px % 4)));
          } else if (LineQuads()) {
            for (SIZE_T k = 0; k < 2; ++k)
              expected.at[p][(4 * t + k) * kBytesPerLine + px / 8] |= static_cast<BYTE>(0x80 >> (px % 8));
          } else {
            expected.at[p][t * kBytesPerLine + px / 8] |= static_cast<BYTE>(0x80 >> (px % 8));
          }
        }
      }
    return expected;
  }

  // The whole page as one target, and its reference.
  BOOL MergePage(Planes& planes) { return OverlayPage(m_pdev.get(), planes.at); }
  // The whole page, scaled by the line factor, forms one reference target.
  Planes ReferencePage(const std::vector<BYTE>& dib) {
    return Reference(dib, 0, static_cast<int32_t>(kPageHeight * static_cast<uint32_t>(Scale())));
  }
  Planes PagePlanes() const { return Planes(LinesOf(kPageHeight * static_cast<SIZE_T>(Scale()))); }

  // The guards are checked first, then every target byte of each plane. Only the count of
  // differing bytes and the first one's line and byte are reported, to keep failures short.
  static void ExpectSame(const Planes& got, const Planes& want) {
    EXPECT_TRUE(got.GuardsHold()) << "written outside the target";
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(testing::Message() << "plane " << p);
      SIZE_T wrong = 0, first = 0;
      for (SIZE_T i = 0; i < want.size; ++i)
        if (got.at[p][i] != want.at[p][i] && wrong++ == 0) first = i;
      EXPECT_EQ(wrong, 0u) << "first at line " << first / kBytesPerLine << " byte " << first % kBytesPerLine;
    }
  }

  std::unique_ptr<PDEV> m_pdev;
};

// ---- Placement --------------------------------------------------------------------------------

// How a target keeps its lines.
enum class Target { kOneBit, kTwoBitPlane, kTwoBitBanding };

// One placement case gives the overlay's depth, size and offset, the target lines it is merged
// into, and the page state. The defaults are a 1:1 frame at 600 dpi in the one-bit layout.
struct PlacementCase {
  const char* title;
  int bits;
  int32_t width, height;
  int32_t overlayX, overlayY;
  // These lines are in target units, so they are already doubled at 600x1200 and at 300 dpi drawn
  // doubled.
  int32_t top, bottom;  // target lines
  RECTL area = {0, 0, 200, 120};       // where the frame lies on the device
  SIZE frame = {200, 120};             // the form's frame
  int resolution = 600;
  uint16_t flags = 0;                  // resolutionFlags
  bool turned = false;                 // the back side turns the page
  Target target = Target::kOneBit;
};

// The form's place (its frame stretched onto its area, turned on turned back
// sides) and its cutting at the area's and the plane's edges, pixel by pixel,
// in every layout a target keeps.
TEST_F(OverlayTest, PlacementAndCuttingMatchThePerPixelReference) {
  // Worked example for "cut at the plane's last pixel": a 5000-wide frame on a 5000-wide area is
  // 1:1, so the 60 pixels at x = 190 would run to 250, and the page's 200 pixels cut them. In "300
  // dpi halves size and position", a 100 x 60 area under a 200 x 120 frame halves every edge.
  const PlacementCase cases[] = {
      {"inside the page", 24, 40, 20, 13, 7, 0, 120},
      {"bottom-up rows, 8 bits", 8, 33, 17, 40, 50, 0, 120},
      {"top-down rows, 4 bits", 4, 31, -12, 3, 3, 0, 120},
      {"negative x", 24, 40, 20, -11, 7, 0, 120},
      {"negative x on a byte boundary", 1, 40, 20, -16, 7, 0, 120},
      {"wholly left of the page", 24, 40, 20, -500, 7, 0, 120},
      {"cut at the area's right edge, to the pixel", 32, 40, 20, 180, 7, 0, 120, {0, 0, 197, 120}, {197, 120}},
      {"cut at the plane's last pixel", 16, 60, 20, 190, 7, 0, 120, {0, 0, 5000, 120}, {5000, 120}},
      {"an area left of the page", 24, 40, 20, 10, 7, 0, 120, {-300, 0, -8, 120}, {292, 120}},
      {"above the page", 24, 40, 20, 10, -5, 0, 120},
      {"below the page bottom", 24, 40, 20, 10, 110, 0, 120},
      {"wholly below", 24, 40, 20, 10, 130, 0, 120},
      {"a band inside the overlay", 24, 40, 40, 10, 20, 30, 50},
      {"a band holding the overlay's top", 24, 40, 40, 10, 20, 0, 30},
      {"reduced onto a margin's area", 24, 200, 120, 0, 0, 0, 120, {37, 9, 187, 99}},
      {"reduced, a band of it", 1, 200, 120, 0, 0, 40, 64, {37, 9, 187, 99}},
      {"reduced, placed within the frame", 8, 50, 30, 60, 40, 0, 120, {37, 9, 187, 99}},
      {"enlarged onto a larger area", 24, 40, 20, 13, 7, 0, 120, {0, 0, 200, 120}, {100, 60}},
      {"cut at the area's edges", 24, 60, 40, 150, 90, 0, 120, {10, 10, 190, 110}},
      {"turned back side", 24, 40, 20, 13, 7, 0, 120, {0, 0, 200, 120}, {200, 120}, 600, 0, true},
      {"turned, 1 bit", 1, 37, 20, 13, 7, 0, 120, {0, 0, 200, 120}, {200, 120}, 600, 0, true},
      {"turned, wider than the page less its offset", 8, 220, 10, 5, 7, 0, 120, {0, 0, 200, 120}, {200, 120}, 600, 0,
       true},
      {"turned, huge offset", 24, 40, 20, INT_MAX, INT_MIN, 0, 120, {0, 0, 200, 120}, {200, 120}, 600, 0, true},
      {"turned onto a margin's area", 24, 40, 20, 13, 7, 0, 120, {37, 9, 187, 99}, {200, 120}, 600, 0, true},
      {"300 dpi halves size and position", 24, 41, 21, 27, 15, 0, 60, {0, 0, 100, 60}, {200, 120}, 300},
      {"300 dpi turned", 24, 41, 21, 27, 15, 0, 60, {0, 0, 100, 60}, {200, 120}, 300, 0, true},
      {"300 dpi drawn doubled: the size and place of 600 dpi", 24, 41, 21, 27, 15, 0, 120, {0, 0, 100, 60},
       {200, 120}, 300, kResolutionDoubled300},
      {"600x1200 doubles the lines", 24, 40, 20, 13, 7, 0, 120, {0, 0, 200, 60}, {200, 60}, 600,
       kResolution600x1200},
      {"600x1200 band", 24, 40, 20, 13, 7, 20, 40, {0, 0, 200, 60}, {200, 60}, 600, kResolution600x1200},
      {"two bits, plane mode: full level at full width", 24, 40, 20, 13, 7, 0, 120, {0, 0, 112, 120}, {112, 120},
       600, kResolutionTwoBit, false, Target::kTwoBitPlane},
      {"two bits, plane mode, reduced", 1, 112, 120, 0, 0, 0, 120, {20, 10, 100, 110}, {112, 120}, 600,
       kResolutionTwoBit, false, Target::kTwoBitPlane},
      {"two bits, banding: line quads", 24, 40, 20, 13, 7, 0, 120, {0, 0, 200, 120}, {200, 120}, 600,
       kResolutionTwoBit, false, Target::kTwoBitBanding},
      {"two bits, banding, a band", 8, 40, 40, 13, 7, 30, 50, {0, 0, 200, 120}, {200, 120}, 600, kResolutionTwoBit,
       false, Target::kTwoBitBanding},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.title);
    PDEV* pdev = m_pdev.get();
    pdev->overlayX = c.overlayX;
    pdev->overlayY = c.overlayY;
    pdev->resolution = static_cast<int16_t>(c.resolution);
    pdev->devmode.Public.dmYResolution = static_cast<short>(c.resolution);
    pdev->resolutionFlags = c.flags;
    pdev->formArea = c.area;
    pdev->formFrameWidth = static_cast<uint32_t>(c.frame.cx);
    pdev->formFrameHeight = static_cast<uint32_t>(c.frame.cy);
    pdev->formTurned = c.turned ? 1 : 0;
    // The banding bit is set only for line-quad cases and cleared otherwise. Together with the
    // case's resolution flags, it decides the layout that LinesOf, Reference and the merge share.
    auto& modeBits = pdev->devmode.Private.BlackFinishFlags;
    modeBits = static_cast<uint16_t>(c.target == Target::kTwoBitBanding ? modeBits | kBlackFinishBanding
                                                                        : modeBits & ~kBlackFinishBanding);
    const std::vector<BYTE> dib = MakeDib(c.bits, c.width, c.height);
    SetBitmap(dib);
    // The target gets exactly the band's lines in its layout, so any write past the band reaches a
    // guard.
    Planes got(LinesOf(static_cast<SIZE_T>(c.bottom - c.top)));
    // The test expects the band merge to report 1 in every case, including those that put down no
    // ink.
    EXPECT_EQ(OverlayBandLines(pdev, c.top, c.bottom, got.at), 1);
    // The reference is built after the merge from the same PDEV state. A merge that changed the
    // placement state would therefore show up as a mismatch.
    const Planes want = Reference(dib, c.top, c.bottom);
    ExpectSame(got, want);
  }
}

// A page-sized frame on its area: the form fills the area the page fills,
// edge to edge, and nothing outside it, however the area is reduced or
// moved, at every resolution's size and in every layout.
TEST_F(OverlayTest, AFrameFormFillsItsAreaExactly) {
  struct Case {
    const char* title;
    RECTL area;
    int resolution;
    uint16_t flags;
    Target target;
  } cases[] = {
      {"the page itself", {0, 0, 200, 120}, 600, 0, Target::kOneBit},
      {"a margin on the left", {41, 4, 200, 116}, 600, 0, Target::kOneBit},
      {"a margin on top, shifted", {7, 30, 193, 120}, 600, 0, Target::kOneBit},
      {"fitted to a smaller paper", {0, 13, 150, 103}, 600, 0, Target::kOneBit},
      {"300 dpi drawn doubled", {5, 3, 95, 57}, 300, kResolutionDoubled300, Target::kOneBit},
      {"600x1200", {10, 5, 190, 55}, 600, kResolution600x1200, Target::kOneBit},
      {"two bits, plane mode", {9, 8, 105, 100}, 600, kResolutionTwoBit, Target::kTwoBitPlane},
      {"two bits, banding", {16, 8, 184, 100}, 600, kResolutionTwoBit, Target::kTwoBitBanding},
  };
  // A black frame of 2 pixels around a white inside, the frame's own size.
  constexpr int32_t kFrameWidth = 200, kFrameHeight = 120;
  // The frame bitmap is 1 bit per pixel, 200 x 120. Its 8-byte table holds index 0 as black and
  // index 1 as white.
  std::vector<BYTE> dib = MakeDib(1, kFrameWidth, kFrameHeight);
  const SIZE_T rowBytes = RowBytes(kFrameWidth, 1);
  BYTE* table = dib.data() + 40;
  const BYTE palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  std::memcpy(table, palette, sizeof palette);
  // Each row starts all white (0xFF). Then bits are cleared, making them black index 0, for the
  // first and last two rows and columns. At 28 bytes per row, that is a 2-pixel black border.
  for (int32_t i = 0; i < kFrameHeight; ++i) {
    BYTE* row = table + 8 + rowBytes * static_cast<SIZE_T>(i);
    std::memset(row, 0xFF, rowBytes);
    for (int32_t j = 0; j < kFrameWidth; ++j)
      if (i < 2 || i >= kFrameHeight - 2 || j < 2 || j >= kFrameWidth - 2) row[j / 8] &= ~(0x80 >> (j % 8));
  }
  SetBitmap(dib);
  // The same bitmap is merged for every case. Each case changes only the area, resolution and
  // layout, and the page-sized frame is stretched onto that area.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PDEV* pdev = m_pdev.get();
    pdev->resolution = static_cast<int16_t>(c.resolution);
    pdev->resolutionFlags = c.flags;
    pdev->formArea = c.area;
    pdev->formFrameWidth = kFrameWidth;
    pdev->formFrameHeight = kFrameHeight;
    auto& modeBits = pdev->devmode.Private.BlackFinishFlags;
    modeBits = static_cast<uint16_t>(c.target == Target::kTwoBitBanding ? modeBits | kBlackFinishBanding
                                                                        : modeBits & ~kBlackFinishBanding);
    Planes got = PagePlanes();
    ASSERT_EQ(MergePage(got), 1);
    // The K ink's box and levels, in device pixels (a plane pixel of 300 dpi
    // drawn doubled is half one, a line of 600x1200 half one).
    const int xs = c.flags & kResolutionDoubled300 ? 2 : 1, ys = Scale();
    const bool twoBit = c.target == Target::kTwoBitPlane, quads = c.target == Target::kTwoBitBanding;
    const SIZE_T lines = got.size / kBytesPerLine;
    LONG left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    bool lowLevel = false, oddQuadLine = false;
    // Only the K plane (3) is scanned, and the box grows by every set pixel. Line quads are
    // divided by 4 to recover the target line.
    for (SIZE_T line = 0; line < lines; ++line)
      for (SIZE_T px = 0; px < (twoBit ? 4u : 8u) * kBytesPerLine; ++px) {
        const BYTE byte = got.at[3][line * kBytesPerLine + px / (twoBit ? 4 : 8)];
        const int level = twoBit ? (byte >> (6 - 2 * (px % 4))) & 3 : (byte >> (7 - px % 8)) & 1;
        if (!level) continue;
        // Any two-bit pixel below level 3, or any ink in the third or fourth line of a quad, is
        // noted for the checks below.
        lowLevel = lowLevel || (twoBit && level != 3);
        oddQuadLine = oddQuadLine || (quads && line % 4 >= 2);
        const LONG y = static_cast<LONG>(quads ? line / 4 : line) / ys, x = static_cast<LONG>(px) / xs;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
      }
    EXPECT_EQ(left, c.area.left);
    EXPECT_EQ(top, c.area.top);
    EXPECT_EQ(right, c.area.right);
    EXPECT_EQ(bottom, c.area.bottom);
    EXPECT_FALSE(lowLevel) << "a two-bit pixel of the form below the full level";
    EXPECT_FALSE(oddQuadLine) << "form ink in the white lines of a line quad";
    ExpectSame(got, ReferencePage(dib));
    // The merge records K in the ink mask. The mask is cleared so that the next case shows its own
    // merge recording K again.
    EXPECT_NE(pdev->inkMask & INK_BIT_K, 0u) << "the merge's K is not recorded";
    pdev->inkMask = 0;
  }
}

TEST_F(OverlayTest, TheOverlayOnlyAddsInk) {
  const std::vector<BYTE> dib = MakeDib(24, 40, 20);
  SetBitmap(dib);
  m_pdev->overlayX = 3;
  // The planes are pre-filled with 0xF0 so that any bit the merge cleared would show in the
  // comparison.
  Planes got(kPageHeight);
  for (int p = 0; p < 4; ++p) std::memset(got.at[p], 0xF0, got.size);
  ASSERT_EQ(OverlayPage(m_pdev.get(), got.at), 1);
  const Planes drawn = Reference(dib, 0, kPageHeight);
  for (int p = 0; p < 4; ++p)
    for (SIZE_T i = 0; i < got.size; ++i) ASSERT_EQ(got.at[p][i], 0xF0 | drawn.at[p][i]) << p << " " << i;
  EXPECT_FALSE(drawn.Empty()) << "the reference put down ink";
}

TEST_F(OverlayTest, BandsStraddlingTheOverlayJoinIntoThePage) {
  const std::vector<BYTE> dib = MakeDib(24, 50, 40);
  SetBitmap(dib);
  m_pdev->overlayX = 21;
  m_pdev->overlayY = 35;
  for (bool fine : {false, true}) {
    SCOPED_TRACE(fine ? "600x1200" : "600");
    m_pdev->resolutionFlags = fine ? kResolution600x1200 : 0;
    const SIZE_T scale = static_cast<SIZE_T>(Scale());
    Planes page(kPageHeight * scale), bands(kPageHeight * scale);
    ASSERT_EQ(OverlayPage(m_pdev.get(), page.at), 1);
    for (int32_t top : {0, 50, 64, 100}) {
      const int32_t bottom = top == 0 ? 50 : top == 50 ? 64 : top == 64 ? 100 : 120;
      BYTE* at[4];
      for (int p = 0; p < 4; ++p) at[p] = bands.at[p] + static_cast<SIZE_T>(top) * scale * kBytesPerLine;
      const int32_t lines = static_cast<int32_t>(scale);
      ASSERT_EQ(OverlayBandLines(m_pdev.get(), top * lines, bottom * lines, at), 1);
    }
    // The joined bands must equal the page merged in one call, with no seam at any band border.
    ExpectSame(bands, page);
    EXPECT_FALSE(page.Empty());
  }
}

// A page's merges take the form once, at its first: a form changed while
// the page is put out band by band is the next page's, whole on both.
TEST_F(OverlayTest, EachPageTakesItsFormOnce) {
  const std::u16string path = u"C:\\Overlays\\form.bmp";
  auto write = [&](const std::vector<BYTE>& dib) {
    // The file is a 14-byte file header followed by the DIB.
    std::string bytes(14, '\0');
    bytes.append(reinterpret_cast<const char*>(dib.data()), dib.size());
    WriteWinFile(path, bytes);
  };
  const std::vector<BYTE> first = MakeDib(24, 150, 100, 1), second = MakeDib(8, 150, 100, 2);
  SetOverlayFile(path.c_str());
  write(first);
  PDEV* pdev = m_pdev.get();
  // With a page-sized cell, PlaceForm lays the form over the cell, just as the FormPlacement tests
  // show it deriving the area from the cell.
  pdev->cellWidth = kPageWidth, pdev->cellHeight = kPageHeight;
  // PlaceForm starts a page. The first merge after it takes the form that both bands then use.
  PlaceForm(pdev);
  Planes page(kPageHeight);
  BYTE* lower[4];
  for (int p = 0; p < 4; ++p) lower[p] = page.at[p] + 60 * kBytesPerLine;
  ASSERT_EQ(OverlayBandLines(pdev, 0, 60, page.at), 1);
  // The file is replaced between the page's two bands. The second band must still merge the first
  // form.
  write(second);
  ASSERT_EQ(OverlayBandLines(pdev, 60, 120, lower), 1);
  ExpectSame(page, Reference(first, 0, kPageHeight));

  // Placing the form again starts the next page, whose merge reads the file anew and gets the
  // second form.
  PlaceForm(pdev);
  Planes next(kPageHeight);
  ASSERT_EQ(OverlayBandLines(pdev, 0, 120, next.at), 1);
  ExpectSame(next, Reference(second, 0, kPageHeight));
  SetOverlayFile(nullptr);
}

// The band pipeline advances its screens' phase from band to band: a merge
// between its conversions leaves the phase as it found it.
TEST_F(OverlayTest, AMergeKeepsThePagesScreenPhase) {
  SetBitmap(MakeDib(24, 50, 40));
  m_pdev->overlayX = 21;
  m_pdev->overlayY = 35;
  // A phase other than the overlay's own clip corner is set, so that a merge which left its own
  // phase behind would be caught.
  SetHalftoneScreenPhase(&m_pdev->screensColor, 5, 7);
  const HalftoneScreenSet before = m_pdev->screensColor;
  Planes got(kPageHeight);
  ASSERT_EQ(OverlayBandLines(m_pdev.get(), 30, 80, got.at), 1);
  // The band 30-80 crosses the overlay, so the conversion ran. An empty result would make the
  // phase check meaningless.
  EXPECT_FALSE(got.Empty());
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(m_pdev->screensColor.planes[p].phaseX, before.planes[p].phaseX) << p;
    EXPECT_EQ(m_pdev->screensColor.planes[p].phaseY, before.planes[p].phaseY) << p;
  }
}

TEST_F(OverlayTest, NullPlanesAreSkippedAndMonochromeJobsGetKOnly) {
  const std::vector<BYTE> dib = MakeDib(24, 40, 20);
  SetBitmap(dib);
  Planes got(kPageHeight);
  // Planes 1 and 3 are passed as null. The merge must skip them and still fill planes 0 and 2 as
  // in the reference.
  BYTE* some[4] = {got.at[0], nullptr, got.at[2], nullptr};
  ASSERT_EQ(OverlayPage(m_pdev.get(), some), 1);
  const Planes colour = Reference(dib, 0, kPageHeight);
  EXPECT_EQ(std::memcmp(got.at[0], colour.at[0], got.size), 0);
  EXPECT_EQ(std::memcmp(got.at[2], colour.at[2], got.size), 0);
  EXPECT_TRUE(std::all_of(got.at[1], got.at[1] + got.size, [](BYTE b) { return b == 0; }));

  // A ColorFlag of 0 makes both the merge and the reference use the grey conversion. Ink may go
  // into K alone.
  m_pdev->devmode.Private.ColorFlag = 0;
  Planes mono(kPageHeight);
  ASSERT_EQ(OverlayPage(m_pdev.get(), mono.at), 1);
  const Planes grey = Reference(dib, 0, kPageHeight);
  ExpectSame(mono, grey);
  for (int p = 0; p < 3; ++p)
    EXPECT_TRUE(std::all_of(mono.at[p], mono.at[p] + mono.size, [](BYTE b) { return b == 0; })) << p;
  EXPECT_FALSE(grey.Empty());
}

TEST_F(OverlayTest, OneBitOverlaysUseTheSecondTransform) {
  // Without the second handle the conversion of a 1-bit overlay is refused;
  // other depths go on with the first.
  PDEV* pdev = m_pdev.get();
  // The second handle is released through the module and its result is stored back into the slot.
  // 1-bit overlays then have no usable transform.
  pdev->colorModule.transforms[1] = pdev->colorModule.FreeColorTransform(pdev->colorModule.transforms[1]);
  SetBitmap(MakeDib(1, 40, 20));
  Planes oneBit(kPageHeight);
  // The merge still reports 1 for the 1-bit overlay but puts down no ink, while the 8-bit overlay,
  // using the first handle, does.
  ASSERT_EQ(OverlayPage(pdev, oneBit.at), 1);
  EXPECT_TRUE(oneBit.Empty());
  SetBitmap(MakeDib(8, 40, 20));
  Planes eightBit(kPageHeight);
  ASSERT_EQ(OverlayPage(pdev, eightBit.at), 1);
  EXPECT_FALSE(eightBit.Empty());
}

TEST_F(OverlayTest, NoOverlayMergesNothing) {
  Planes got(kPageHeight);
  // With no escape bitmap and no overlay file setting, the merge reports 0 and touches neither the
  // targets nor the guards.
  EXPECT_EQ(OverlayPage(m_pdev.get(), got.at), 0);
  EXPECT_TRUE(got.Empty());
  EXPECT_TRUE(got.GuardsHold());
}

// ---- The 180-degree turn ------------------------------------------------------------------------

TEST_F(OverlayTest, TurnByHalfAMatchesThePerPixelReference) {
  // Widths 1, 2, 7, 13 and 33 give rows that end part-way through a byte or word at each depth.
  // Each combination gets its own seed.
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    for (int32_t width : {1, 2, 7, 13, 33}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
      const int32_t rows = 5;
      std::vector<BYTE> dib = MakeDib(bits, width, rows, static_cast<uint32_t>(bits * 100 + width));
      const SIZE_T table = bits <= 8 ? (SIZE_T{4} << bits) : 0;
      const SIZE_T rowBytes = RowBytes(width, bits);
      const BYTE* rowsIn = dib.data() + 40 + table;
      // The turned rows come back in a new global block of exactly the padded rows' size, with no
      // header. The caller frees it with GlobalFree.
      BYTE* turned = RotateOverlay180(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), rowsIn);
      ASSERT_NE(turned, nullptr);
      EXPECT_EQ(GlobalSize(turned), rowBytes * rows);
      for (int32_t i = 0; i < rows; ++i) {
        const BYTE* out = turned + rowBytes * static_cast<SIZE_T>(i);
        const BYTE* in = rowsIn + rowBytes * static_cast<SIZE_T>(rows - 1 - i);
        // Output row i, pixel j, must equal input row rows-1-i, pixel width-1-j.
        for (int32_t j = 0; j < width; ++j) ASSERT_EQ(Pixel(out, j, bits), Pixel(in, width - 1 - j, bits)) << i << "," << j;
        // Bits past the last pixel stay zero.
        for (int64_t bit = int64_t{width} * bits; bit < static_cast<int64_t>(rowBytes * 8); ++bit)
          ASSERT_EQ((out[bit / 8] >> (7 - bit % 8)) & 1, 0) << "padding bit " << bit;
      }
      GlobalFree(turned);
    }
  }
}

// ---- Damaged bitmaps ------------------------------------------------------------------------------

struct Damage {
  const char* title;
  void (*apply)(std::vector<BYTE>& dib);
};
// The header is read in place at the vector's start, so it needs at least 40 bytes to be present.
BITMAPINFOHEADER& Header(std::vector<BYTE>& dib) { return *reinterpret_cast<BITMAPINFOHEADER*>(dib.data()); }

TEST_F(OverlayTest, DamagedBitmapsAreRefusedWithoutHarm) {
  // The base bitmap is 8 bits, 40 x 20: a 1024-byte table and 20 rows of 40 bytes, 1864 bytes in
  // all. So width 200 needs 4000 row bytes where 800 are given, height 21 needs 840, and 257
  // colours overflow the 256-entry table.
  const Damage damages[] = {
      {"header size 12", [](std::vector<BYTE>& d) { Header(d).biSize = 12; }},
      {"header size 124", [](std::vector<BYTE>& d) { Header(d).biSize = 124; }},
      {"header size huge", [](std::vector<BYTE>& d) { Header(d).biSize = 0xFFFFFFF0u; }},
      {"two planes", [](std::vector<BYTE>& d) { Header(d).biPlanes = 2; }},
      {"2 bits per pixel", [](std::vector<BYTE>& d) { Header(d).biBitCount = 2; }},
      {"0 bits per pixel", [](std::vector<BYTE>& d) { Header(d).biBitCount = 0; }},
      {"64 bits per pixel", [](std::vector<BYTE>& d) { Header(d).biBitCount = 64; }},
      {"run-length compressed", [](std::vector<BYTE>& d) { Header(d).biCompression = BI_RLE8; }},
      {"bit fields", [](std::vector<BYTE>& d) { Header(d).biCompression = BI_BITFIELDS; }},
      {"width 0", [](std::vector<BYTE>& d) { Header(d).biWidth = 0; }},
      {"negative width", [](std::vector<BYTE>& d) { Header(d).biWidth = -5; }},
      {"width beyond the limit", [](std::vector<BYTE>& d) { Header(d).biWidth = kMaxOverlaySide + 1; }},
      {"height 0", [](std::vector<BYTE>& d) { Header(d).biHeight = 0; }},
      {"height INT_MIN", [](std::vector<BYTE>& d) { Header(d).biHeight = INT_MIN; }},
      {"height beyond the limit", [](std::vector<BYTE>& d) { Header(d).biHeight = -(kMaxOverlaySide + 1); }},
      {"more colours used than the table holds", [](std::vector<BYTE>& d) { Header(d).biClrUsed = 257; }},
      {"image size below the rows", [](std::vector<BYTE>& d) { Header(d).biSizeImage = 10; }},
      {"width that needs more rows than given", [](std::vector<BYTE>& d) { Header(d).biWidth = 200; }},
      {"more rows than given", [](std::vector<BYTE>& d) { Header(d).biHeight = 21; }},
      {"largest sides at 32 bits", [](std::vector<BYTE>& d) {
         Header(d).biBitCount = 32;
         Header(d).biWidth = Header(d).biHeight = kMaxOverlaySide;
       }},
      {"one byte short", [](std::vector<BYTE>& d) { d.pop_back(); }},
      {"header only", [](std::vector<BYTE>& d) { d.resize(40); }},
      {"shorter than a header", [](std::vector<BYTE>& d) { d.resize(39); }},
  };
  // The surface carries the test's PDEV, so DrvEscape reaches the same state that the merge reads.
  SURFOBJ surface{};
  surface.dhpdev = reinterpret_cast<DHPDEV>(m_pdev.get());
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.title);
    std::vector<BYTE> dib = MakeDib(8, 40, 20);
    damage.apply(dib);
    // The validator, the escape and the merge each see the damaged bytes. The escape must return 0
    // and keep no bitmap.
    EXPECT_FALSE(ValidateOverlayDib(dib.data(), dib.size(), nullptr));
    EXPECT_EQ(DrvEscape(&surface, ESC_SETOVERLAYBITMAP, static_cast<ULONG>(dib.size()), dib.data(), 0, nullptr), 0u);
    EXPECT_EQ(m_pdev->overlayBitmap, nullptr);
    // Kept all the same (as a reset might hand it over), it is not merged.
    SetBitmap(dib);
    Planes got(kPageHeight);
    EXPECT_EQ(OverlayPage(m_pdev.get(), got.at), 0);
    EXPECT_TRUE(got.Empty());
    EXPECT_TRUE(got.GuardsHold());
    // The bitmap is freed and cleared, so the next case's escape check starts with no bitmap.
    GlobalFree(m_pdev->overlayBitmap);
    m_pdev->overlayBitmap = nullptr;
  }
}

// ---- The overlay file -----------------------------------------------------------------------------

TEST_F(OverlayTest, TheOverlayFileComesFirstAndIsReadWithinItsHeader) {
  const std::u16string path = u"C:\\Overlays\\form.bmp";
  const std::vector<BYTE> fileDib = MakeDib(24, 40, 20, 1);
  const std::vector<BYTE> escapeDib = MakeDib(8, 30, 10, 2);
  // Each write gives a 14-byte header starting with 'BM', then at most `keep` bytes of the DIB.
  auto write = [&](const std::vector<BYTE>& dib, std::size_t keep) {
    std::string bytes(14, '\0');
    bytes[0] = 'B', bytes[1] = 'M';
    bytes.append(reinterpret_cast<const char*>(dib.data()), std::min(keep, dib.size()));
    WriteWinFile(path, bytes);
  };
  const Planes fromEscape = Reference(escapeDib, 0, kPageHeight);
  const Planes fromFile = Reference(fileDib, 0, kPageHeight);
  SetOverlayFile(path.c_str());

  write(fileDib, fileDib.size());
  Planes got(kPageHeight);
  ASSERT_EQ(OverlayPage(m_pdev.get(), got.at), 1);
  ExpectSame(got, fromFile);
  // The file comes before the escape's bitmap.
  SetBitmap(escapeDib);
  Planes both(kPageHeight);
  ASSERT_EQ(OverlayPage(m_pdev.get(), both.at), 1);
  ExpectSame(both, fromFile);
  EXPECT_EQ(JobLog(), "");

  // A file cut short: the missing rows read as zero (black at 24 bits),
  // nothing past the file is read.
  write(fileDib, fileDib.size() / 2);
  std::vector<BYTE> halfZero(fileDib);
  std::fill(halfZero.begin() + static_cast<std::ptrdiff_t>(fileDib.size() / 2), halfZero.end(), 0);
  Planes cut(kPageHeight);
  ASSERT_EQ(OverlayPage(m_pdev.get(), cut.at), 1);
  ExpectSame(cut, Reference(halfZero, 0, kPageHeight));
  EXPECT_EQ(JobLog(), "");

  // The setting is read at every merge: a new path takes effect at once.
  const std::u16string other = u"C:\\Overlays\\other.bmp";
  const std::vector<BYTE> otherDib = MakeDib(4, 24, 12, 3);
  {
    std::string bytes(14, '\0');
    bytes.append(reinterpret_cast<const char*>(otherDib.data()), otherDib.size());
    WriteWinFile(other, bytes);
  }
  // Only the setting changes, with no new page placed, and the next merge already uses the other
  // file. The setting is then restored to the first path.
  SetOverlayFile(other.c_str());
  Planes changed(kPageHeight);
  ASSERT_EQ(OverlayPage(m_pdev.get(), changed.at), 1);
  ExpectSame(changed, Reference(otherDib, 0, kPageHeight));
  SetOverlayFile(path.c_str());
}

// A missing, unreadable or malformed overlay file is passed over: the page
// gets the escape's overlay when one came, else none, and the job's log
// says why, once however many merges meet it.
TEST_F(OverlayTest, AnOverlayFileThatCannotBeUsedIsPassedOverAndLogged) {
  const std::u16string path = u"C:\\Overlays\\form.bmp";
  const std::vector<BYTE> fileDib = MakeDib(24, 40, 20, 1);
  const std::vector<BYTE> escapeDib = MakeDib(8, 30, 10, 2);
  const Planes fromEscape = Reference(escapeDib, 0, kPageHeight);
  std::vector<BYTE> wide(fileDib);
  // A width of 2^20 makes the file's header describe a bitmap the overlay refuses.
  Header(wide).biWidth = 1 << 20;
  std::vector<BYTE> compressed(fileDib);
  Header(compressed).biCompression = BI_RLE8;
  // A value that fills a path and its terminator's place with characters.
  const std::u16string unterminated = u"C:\\" + std::u16string(MAX_PATH - 2, u'a');
  struct Case {
    const char* name;
    const char16_t* setting;               // null: the setting is not a string
    const std::vector<BYTE>* file;         // null: no file
    std::size_t keep;
    const char* logged;
    bool terminated = true;                // the setting stored with its terminator
  } cases[] = {
      {"empty file", path.c_str(), &fileDib, 0,
       "Overlay file \"C:\\Overlays\\form.bmp\" is too short to hold a bitmap header: the page is printed without it\n"},
      {"missing file (its folder there)", u"C:\\Overlays\\missing.bmp", nullptr, 0,
       "Overlay file \"C:\\Overlays\\missing.bmp\" cannot be opened (error 2): the page is printed without it\n"},
      {"cut inside the header", path.c_str(), &fileDib, 20,
       "Overlay file \"C:\\Overlays\\form.bmp\" is too short to hold a bitmap header: the page is printed without it\n"},
      {"too wide", path.c_str(), &wide, wide.size(),
       "Overlay file \"C:\\Overlays\\form.bmp\" does not hold a bitmap the overlay can use: the page is printed "
       "without it\n"},
      {"compressed", path.c_str(), &compressed, compressed.size(),
       "Overlay file \"C:\\Overlays\\form.bmp\" does not hold a bitmap the overlay can use: the page is printed "
       "without it\n"},
      {"setting not a string", nullptr, nullptr, 0,
       "Overlay file setting \"OverlayFile\" cannot be used (error 13): the page is printed without the overlay "
       "file\n"},
      {"setting of 261 characters without its terminator", unterminated.c_str(), nullptr, 0,
       "Overlay file setting \"OverlayFile\" cannot be used (error 13): the page is printed without the overlay "
       "file\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setting is stored in one of three ways: without its terminator, as a normal string, or
    // as a number where a string is expected.
    if (c.setting && !c.terminated) {
      const std::u16string_view text(c.setting);
      ASSERT_EQ(SetPrinterDataW(m_pdev->printerHandle, kOverlayFileValue, REG_SZ,
                                reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.data())),
                                static_cast<DWORD>(text.size() * sizeof(WCHAR))),
                static_cast<DWORD>(ERROR_SUCCESS));
    } else if (c.setting) {
      SetOverlayFile(c.setting);
    } else {
      const DWORD number = 1;
      ASSERT_EQ(SetPrinterDataW(m_pdev->printerHandle, kOverlayFileValue, REG_DWORD,
                                reinterpret_cast<LPBYTE>(const_cast<DWORD*>(&number)), sizeof number),
                static_cast<DWORD>(ERROR_SUCCESS));
    }
    // The file is always written at the first path, so the missing-file case names another path in
    // the same folder.
    if (c.file) {
      std::string bytes(14, '\0');
      bytes.append(reinterpret_cast<const char*>(c.file->data()), std::min(c.keep, c.file->size()));
      WriteWinFile(path, bytes);
    }
    // Each case runs once without and once with an escape bitmap. The file problem is logged
    // either way, and the escape bitmap is used when present.
    for (bool escape : {false, true}) {
      ClearJobLog();
      if (escape) {
        SetBitmap(escapeDib);
      } else if (m_pdev->overlayBitmap) {
        GlobalFree(m_pdev->overlayBitmap);
        m_pdev->overlayBitmap = nullptr;
      }
      // Two merges meet the same problem, but the log must hold the line only once.
      for (int merge = 0; merge < 2; ++merge) {
        Planes got(kPageHeight);
        EXPECT_EQ(OverlayPage(m_pdev.get(), got.at), escape ? 1 : 0);
        if (escape) {
          ExpectSame(got, fromEscape);
        } else {
          EXPECT_TRUE(got.Empty());
        }
      }
      EXPECT_EQ(JobLog(), c.logged);
    }
  }
  // No setting: nothing is logged.
  SetOverlayFile(nullptr);
  ClearJobLog();
  Planes none(kPageHeight);
  EXPECT_EQ(OverlayPage(m_pdev.get(), none.at), 1);
  EXPECT_EQ(JobLog(), "");
}

// The job's log keeps each line once, and a full log cuts what does not fit
// without overrunning.
TEST(JobLog, LinesOnceAndCutWhenFull) {
  auto pdev = rendertest::SyntheticPdev();
  NoteInJobLog(pdev.get(), "first");
  NoteInJobLog(pdev.get(), "second");
  // A repeated line is not added again.
  NoteInJobLog(pdev.get(), "first");
  EXPECT_EQ(std::string(pdev->jobLog, pdev->jobLogLength), "first\nsecond\n");
  const std::string longLine(kJobLogBytes, 'x');
  // A line as long as the whole log is cut to fit. The log then ends in a newline at kJobLogBytes
  // - 2 and a zero at kJobLogBytes - 1, without running past the buffer.
  NoteInJobLog(pdev.get(), longLine.c_str());
  EXPECT_EQ(pdev->jobLogLength, kJobLogBytes - 1);
  EXPECT_EQ(pdev->jobLog[kJobLogBytes - 2], '\n');
  EXPECT_EQ(pdev->jobLog[kJobLogBytes - 1], 0);
  // Once the log is full, a further line adds nothing.
  NoteInJobLog(pdev.get(), "third");
  EXPECT_EQ(pdev->jobLogLength, kJobLogBytes - 1);
}

// ---- The form's place ------------------------------------------------------------------------------

std::string Box(const RECTL& r) {
  // A box prints as "left,top-right,bottom".
  return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The form lies over what the page fills on the device: the logical page
// at its place, turned a quarter with the page; on an N-up sheet every
// cell of the sheet, whichever page is being placed.
TEST(FormPlacement, TheAreaIsWhatThePageOrItsSheetFills) {
  auto page = rendertest::SyntheticPdev();
  // A cell at 30,40 of size 100 x 150 gives the area 30,40-130,190. With the landscape swap, width
  // and height trade places, giving 150 x 100, or 30,40-180,140.
  page->cellX = 30, page->cellY = 40, page->cellWidth = 100, page->cellHeight = 150;
  PlaceForm(page.get());
  EXPECT_EQ(Box(page->formArea), "30,40-130,190");
  page->landscapeSwap = 1;
  PlaceForm(page.get());
  EXPECT_EQ(Box(page->formArea), "30,40-180,140");

  // The area is the whole sheet, 400 x 600, moved by the binding offsets to 50,7-450,607. It is
  // the same for pages 0 and 3.
  auto sheet = rendertest::SyntheticSheet(2, 2, 400, 600);
  sheet->devmode.Private.NupOrder = 0x1;
  sheet->cellWidth = sheet->logicalWidth = 200;
  sheet->cellHeight = sheet->logicalHeight = 300;
  sheet->bindingOffsetX = 50;
  sheet->bindingOffsetY = 7;
  for (uint32_t index : {0u, 3u}) {
    sheet->sheetPageIndex = index;
    PlaceLogicalPage(sheet.get());
    const int32_t cellX = sheet->cellX, cellY = sheet->cellY;
    PlaceForm(sheet.get());
    EXPECT_EQ(Box(sheet->formArea), "50,7-450,607") << "placing page " << index;
    // PlaceForm leaves the cell position that PlaceLogicalPage set unchanged.
    EXPECT_EQ(sheet->cellX, cellX);
    EXPECT_EQ(sheet->cellY, cellY);
  }
}

// On a two-sided sheet's back the form turns exactly when its page does:
// the turn the back side adds to the page's rotation bits.
TEST(FormPlacement, TheFormTurnsWithThePageOnTheBackSide) {
  struct Case {
    short duplex;
    uint32_t feedRotated;
  } cases[] = {{DMDUP_VERTICAL, 0}, {DMDUP_VERTICAL, 1}, {DMDUP_HORIZONTAL, 0}, {DMDUP_HORIZONTAL, 1},
               {DMDUP_SIMPLEX, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "duplex " << c.duplex << ", fed long edge first " << c.feedRotated);
    auto pdev = rendertest::SyntheticPdev();
    pdev->devmode.Public.dmDuplex = c.duplex;
    pdev->feedRotated = c.feedRotated;
    // The first SetPageRotation call is the front side, where the form is never turned.
    SetPageRotation(pdev.get());  // the front side
    PlaceForm(pdev.get());
    EXPECT_EQ(pdev->formTurned, 0u) << "turned on the front";
    const uint16_t front = pdev->devmode.Private.PageTurnFlags & kPageTurn180;
    // The second call is the back side. The page counts as turned when its 180-degree bit differs
    // from the front's, and the form must match that exactly.
    SetPageRotation(pdev.get());  // the back side
    const bool pageTurned = (pdev->devmode.Private.PageTurnFlags & kPageTurn180) != front;
    PlaceForm(pdev.get());
    EXPECT_EQ(pdev->formTurned != 0, pageTurned);
  }
}

}  // namespace
