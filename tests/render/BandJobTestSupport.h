// A BandingMode job run in-process as GDI runs it (DrvStartDoc, per page
// DrvStartPage and the band walk, DrvEndDoc) into a job file of the
// sandbox's spooler, with each band painted by the test before it is put
// out, and the job file read back by the independent decoder (JobDecoder.h).
//
// The first transform handle normally arrives by private escape; these
// tests make it themselves through the bound colour module from a block
// stored in the PDEV's slot 0, as the escape does, so that the document end
// releases both.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BandPipeline.h"
#include "JobDecoder.h"
#include "RenderTestSupport.h"
#include "PrinterData.h"
#include "Rotation.h"
#include "Surfaces.h"
#include "platform/Control.h"
#include "platform/EngineHost.h"

namespace rendertest {

using jobdecoder::DecodedJob;
using jobdecoder::DecodedPage;
using jobdecoder::DecodedPlane;
using jobdecoder::DecodeJob;

// Fills `count` pixels of logical page line y from x on, R, G, B bytes.
using Painter = std::function<void(LONG y, LONG x, LONG count, BYTE* rgb)>;

inline Painter Solid(BYTE r, BYTE g, BYTE b) {
  return [=](LONG, LONG, LONG count, BYTE* rgb) {
    for (LONG i = 0; i < count; ++i, rgb += 3) rgb[0] = r, rgb[1] = g, rgb[2] = b;
  };
}
// A known image: red across, green down, blue a checker of 16-pixel squares.
inline Painter Gradient(LONG width, LONG height) {
  return [=](LONG y, LONG x, LONG count, BYTE* rgb) {
    for (LONG i = 0; i < count; ++i, rgb += 3) {
      const LONG px = x + i;
      rgb[0] = static_cast<BYTE>(px * 255 / std::max<LONG>(width - 1, 1));
      rgb[1] = static_cast<BYTE>(y * 255 / std::max<LONG>(height - 1, 1));
      rgb[2] = ((px / 16 + y / 16) % 2) ? 0xE0 : 0x30;
    }
  };
}

struct BandJobOptions {
  const char16_t* printer = kColourPrinter;
  int quality = -2;  // SetQuality: -1 300 (doubled), -2 600, -3 600 x 1200, -4 two bits
  bool compress = true;
  int paper = DMPAPER_A5;
  DevmodeEdit edit;
  const char16_t* compressModule = u"KTRVSQMU.DLL";
};

class BandJobTest : public RenderTest {
 protected:
  static constexpr const char16_t* kJobFile = u"C:\\Jobs\\band.prn";

  // The printer data a set-up leaves for the graphics DLL: the companion
  // modules and DrvComp.
  void SetPrinterData(const char16_t* printer, bool compress, const char16_t* compressModule = u"KTRVSQMU.DLL") {
    HANDLE handle = OpenPrinter(printer);
    auto setString = [&](LPCWSTR name, std::u16string value) {
      ASSERT_EQ(SetPrinterDataW(handle, name, REG_SZ, reinterpret_cast<LPBYTE>(value.data()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
                static_cast<DWORD>(ERROR_SUCCESS));
    };
    setString(u"ColorModule3", u"KTRVCMSU.DLL");
    setString(u"CompressModule3", compressModule);
    DWORD comp = compress ? 1 : 0;
    ASSERT_EQ(SetPrinterDataW(handle, u"DrvComp", REG_DWORD, reinterpret_cast<LPBYTE>(&comp), sizeof comp),
              static_cast<DWORD>(ERROR_SUCCESS));
  }

  void Open(const BandJobOptions& options) {
    SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
    SetPrinterData(options.printer, options.compress, options.compressModule);
    m_enabled = Enable(options.printer, [&](DriverDevmode& d) {
      d.Private.BlackFinishFlags |= kBlackFinishBanding;
      SetQuality(d, options.quality);
      SetPaper(d, options.paper);
      if (options.edit) options.edit(d);
    });
    ASSERT_TRUE(m_enabled && m_enabled->pdev);
    ASSERT_EQ(m_enabled->pdev->compress, options.compress ? 1u : 0u);
    m_surface = DrvEnableSurface(reinterpret_cast<DHPDEV>(m_enabled->pdev));
    ASSERT_NE(m_surface, nullptr);
    m_so = EngLockSurface(m_surface);
    ASSERT_NE(m_so, nullptr);
  }
  // Ends what is open and disables the PDEV, so that a test can Open again.
  void Close() {
    platform::engine::SetAbortAfterChecks(0);
    platform::ClearFaults();
    platform::SetShortWrite(0, 0);
    if (m_jobOpen && Pdev()) DrvEndDoc(m_so, ED_ABORTDOC);
    m_jobOpen = false;
    if (m_spoolJob) EndDocPrinter(Pdev()->printerHandle);
    m_spoolJob = false;
    if (m_so) EngUnlockSurface(m_so);
    m_so = nullptr;
    if (m_enabled && m_enabled->pdev) DrvDisableSurface(reinterpret_cast<DHPDEV>(m_enabled->pdev));
    m_surface = nullptr;
    Disable(m_enabled);
    m_enabled.reset();
  }
  void TearDown() override {
    Close();
    RenderTest::TearDown();
  }

  PDEV* Pdev() const { return m_enabled ? m_enabled->pdev : nullptr; }

  // The spooler job and DrvStartDoc.
  bool StartJob(const char16_t* name = u"Band job") {
    std::u16string document(name), file(kJobFile);
    DOC_INFO_1W info{document.data(), file.data(), nullptr};
    const DWORD job = StartDocPrinterW(Pdev()->printerHandle, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(job, 0u);
    m_spoolJob = job != 0;
    m_jobOpen = DrvStartDoc(m_so, document.data(), job) != FALSE;
    WCHAR driverPath[MAX_PATH];
    CopyDriverPath(driverPath);
    EXPECT_TRUE(m_jobOpen) << "DrvStartDoc: error " << GetLastError() << ", compression module "
                           << (Pdev()->compressModule.module != nullptr) << ", colour module "
                           << (Pdev()->colorModule.module != nullptr) << ", spool "
                           << (Pdev()->spool.base != nullptr) << " names "
                           << platform::Utf16ToUtf8(Pdev()->compressModuleName) << ", "
                           << platform::Utf16ToUtf8(Pdev()->colorModuleName) << " path "
                           << platform::Utf16ToUtf8(driverPath[0] ? driverPath : u"-");
    return m_jobOpen;
  }

  // Transform handle 0 as the escape makes it.
  void GiveTransform() {
    PDEV* pdev = Pdev();
    ASSERT_NE(pdev->colorModule.CopyColorTransformMToH, nullptr);
    BYTE* block = static_cast<BYTE*>(GlobalAlloc(GPTR, 96));
    ASSERT_NE(block, nullptr);
    const uint32_t size = 96;
    std::memcpy(block, &size, sizeof size);
    pdev->transformSlots.slots[0] = TransformBlockCopy{block, 96};
    pdev->colorModule.transforms[0] = pdev->colorModule.CopyColorTransformMToH(block);
    ASSERT_NE(pdev->colorModule.transforms[0], nullptr);
  }

  // One page: DrvStartPage and the band walk, each band painted from the
  // logical page (white without a painter). `beforeFirstBand` runs after
  // DrvStartBanding. FALSE at the first hook that fails.
  bool PrintPage(const Painter& paint = {}, const std::function<void(PDEV*)>& beforeFirstBand = {}) {
    PDEV* pdev = Pdev();
    if (!DrvStartPage(m_so)) return false;
    POINTL origin{};
    if (!DrvStartBanding(m_so, &origin)) return false;
    if (beforeFirstBand) beforeFirstBand(pdev);
    for (int guard = 0; guard < 400; ++guard) {
      if (origin.x == -1 && origin.y == -1) return true;
      if (paint) PaintBand(origin, paint);
      if (!DrvNextBand(m_so, &origin)) return false;
    }
    ADD_FAILURE() << "band walk does not end";
    return false;
  }

  void PaintBand(POINTL origin, const Painter& paint) {
    PDEV* pdev = Pdev();
    SURFOBJ* band = pdev->bandSurfObj;
    const LONG pageW = static_cast<LONG>(pdev->cellWidth), pageH = static_cast<LONG>(pdev->cellHeight);
    for (LONG by = 0; by < band->sizlBitmap.cy; ++by) {
      const LONG y = origin.y + by;
      if (y < 0 || y >= pageH) continue;
      const LONG x = std::max<LONG>(origin.x, 0);
      const LONG end = std::min<LONG>(origin.x + band->sizlBitmap.cx, pageW);
      if (x >= end) continue;
      BYTE* row = static_cast<BYTE*>(band->pvScan0) + static_cast<long long>(by) * band->lDelta;
      paint(y, x, end - x, row + 3 * (x - origin.x));
    }
  }

  bool EndJob(FLONG fl = 0) {
    const BOOL ok = DrvEndDoc(m_so, fl);
    m_jobOpen = false;
    if (m_spoolJob) EndDocPrinter(Pdev()->printerHandle);
    m_spoolJob = false;
    return ok != FALSE;
  }

  std::string JobPath() const { return platform::MapPath(platform::JobBytesFile(kJobFile)); }
  std::string JobBytes() const { return jobdecoder::FileBytes(JobPath()); }

  // What the colour module makes of the whole logical page painted by
  // `paint`, converted at once at the place the page takes on the planes:
  // the planes a job must put out. The one-bit screens are anchored at the
  // device page's origin, the two-bit ones at the drawn page's corner. Call before the document ends (it frees the screens and
  // the module). One byte per pixel, `lines` lines of planeBitsPerLine.
  struct ExpectedPage {
    int width = 0, lines = 0;
    std::map<char, std::vector<BYTE>> planes;
  };
  ExpectedPage Expected(const Painter& paint) {
    PDEV* pdev = Pdev();
    ExpectedPage out;
    // The logical page, then the page in device orientation: line d, pixel
    // x of the device page from the logical pixel the page turn puts there.
    const LONG pw = static_cast<LONG>(pdev->cellWidth), ph = static_cast<LONG>(pdev->cellHeight);
    std::vector<BYTE> logical(static_cast<std::size_t>(pw) * ph * 3, 0xFF);
    for (LONG y = 0; y < ph; ++y)
      if (paint) paint(y, 0, pw, logical.data() + static_cast<std::size_t>(y) * pw * 3);
    const ULONG turn = SourceRotationType(pdev);
    const bool quarter = pdev->landscapeSwap != 0;
    const LONG w = quarter ? ph : pw, h = quarter ? pw : ph;
    const bool doubled = DoublesLines(pdev), wide = DrawnDoubled300(pdev), twoBit = UsesTwoBits(pdev);
    const LONG x0 = pdev->cellX * (wide ? 2 : 1), y0 = pdev->cellY * (doubled ? 2 : 1);
    const LONG dw = w * (wide ? 2 : 1), dh = h * (doubled ? 2 : 1);
    const LONG stride = (3 * w + 3) / 4 * 4;
    std::vector<BYTE> rgb(static_cast<std::size_t>(stride) * h, 0xFF);
    for (LONG d = 0; d < h; ++d)
      for (LONG x = 0; x < w; ++x) {
        LONG lx = x, ly = d;
        if (turn == kSourceTurnQuarter) lx = pw - 1 - d, ly = x;
        if (turn == kSourceTurnHalf) lx = pw - 1 - x, ly = ph - 1 - d;
        if (turn == kSourceTurnHalfAndQuarter) lx = d, ly = ph - 1 - x;
        std::memcpy(&rgb[static_cast<std::size_t>(d) * stride + 3 * x],
                    &logical[(static_cast<std::size_t>(ly) * pw + lx) * 3], 3);
      }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = -h;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_DEVICE_RGB;
    header.biSizeImage = static_cast<DWORD>(stride * h);
    out.width = static_cast<int>(pdev->planeBitsPerLine);
    out.lines = static_cast<int>(y0 + dh);
    const int bits = twoBit ? 2 : 1;
    const uint32_t bytesPerLine = (pdev->planeBitsPerLine * bits + 7) / 8;
    std::vector<std::vector<BYTE>> packed(4, std::vector<BYTE>(static_cast<std::size_t>(bytesPerLine) * out.lines));
    const bool colour = IsColourJob(pdev);
    PlaneSetDesc set{out.width, out.lines, static_cast<int32_t>(bytesPerLine), colour ? 4 : 1, bits, 0,
                     {colour ? packed[0].data() : nullptr, colour ? packed[1].data() : nullptr,
                      colour ? packed[2].data() : nullptr, packed[3].data()}};
    HalftoneScreenSet screens = *JobScreens(pdev);
    SetHalftoneScreenPhase(&screens, twoBit ? 0 : x0, twoBit ? 0 : y0);
    const RECTL src{0, 0, w, h}, dst{x0, y0, x0 + dw, y0 + dh};
    const DWORD result =
        colour ? pdev->colorModule.TranslateStretchRGBBitmapToBinary(pdev->colorModule.transforms[0], rgb.data(),
                                                                     &header, &src, &dst, &set, &dst, &screens, 0)
               : pdev->colorModule.TranslateStretchRGBBitmapToGrayBinary(pdev->colorModule.transforms[0], rgb.data(),
                                                                         &header, &src, &dst, &set, &dst, &screens, 0);
    EXPECT_NE(result, 0u);
    const char* names = "CMYK";
    for (int plane = colour ? 0 : 3; plane < 4; ++plane) {
      std::vector<BYTE> pixels(static_cast<std::size_t>(out.width) * out.lines);
      for (int y = 0; y < out.lines; ++y)
        for (int x = 0; x < out.width; ++x) {
          const BYTE byte = packed[plane][static_cast<std::size_t>(y) * bytesPerLine + x * bits / 8];
          pixels[static_cast<std::size_t>(y) * out.width + x] =
              bits == 1 ? (byte >> (7 - x % 8)) & 1 : (byte >> (6 - 2 * (x % 4))) & 3;
        }
      out.planes[names[plane]] = std::move(pixels);
    }
    return out;
  }

  // Decoded plane against expected: the same pixels over the expected
  // lines, white below them. Counts differing pixels.
  static long long Differences(const DecodedPlane& got, const std::vector<BYTE>& want, int width, int lines) {
    // A compressed plane ends at its header's YD: lines pushed past it by a
    // top offset are not in the data.
    if (got.width != width || got.height < std::min(lines, 256)) return -1;
    long long diff = 0;
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < width; ++x) {
        const int expected = y < lines ? want[static_cast<std::size_t>(y) * width + x] : 0;
        if (got.At(x, y) != expected) ++diff;
      }
    return diff;
  }

  std::unique_ptr<Enabled> m_enabled;
  HSURF m_surface = nullptr;
  SURFOBJ* m_so = nullptr;
  bool m_jobOpen = false;
  bool m_spoolJob = false;
};

}  // namespace rendertest
