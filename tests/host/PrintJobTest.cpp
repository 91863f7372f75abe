// Whole print jobs through the GDI host: the sample driver installed, its
// graphics DLL loaded as GDI loads it, the transform sent by the private
// escape after StartDoc, images blitted and rectangles filled on BandingMode
// pages, and the job file read by the independent decoder: pages, planes,
// page ends, and ink where something was drawn and nowhere else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DriverDevmode.h"
#include "GdiHost.h"
#include "InstalledDriverTest.h"
#include "JobDecoder.h"
#include "platform/Control.h"
#include "platform/EngineHost.h"
#include "platform/Win32.h"
#include "platform/WinGdi.h"

namespace {

using jobdecoder::DecodedJob;
using jobdecoder::DecodedPlane;
using ktrvhost::GdiHost;
using ktrvhost::HostOptions;

constexpr const char16_t* kColour = u"Sample Colour Printer";
constexpr const char16_t* kMono = u"Sample Mono Printer";
constexpr const char16_t* kJob = u"C:\\Jobs\\host.prn";
// The private escape that carries transform block 0, and the smallest
// block it takes (its size word must cover the block header).
constexpr int kSetColorTransform0 = 11040;
constexpr uint32_t kTransformBlockBytes = 4848;
// The overlay escapes: a packed DIB, and its position in device pixels.
constexpr int kSetOverlayBitmap = 11050;
constexpr int kSetOverlayPosition = 11051;

struct JobSettings {
  const char16_t* printer = kColour;
  int quality = -2;  // -1 300 dpi (drawn doubled), -2 600, -3 600 x 1200, -4 two bits
  bool compress = true;
  int multipage = 0;  // 2: 2 x 2 cells
};

class PrintJob : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    platform::SetUserDefaultLCID(0x0409);
    SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr);
    SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
  }
  void TearDown() override {
    platform::engine::SetAbortAfterChecks(0);
    platform::ClearFaults();
    platform::ShutdownProcess();
    InstalledDriverTest::TearDown();
  }

  // The printer data a set-up leaves: companion modules and DrvComp.
  void SetPrinterData(const char16_t* printer, bool compress) {
    std::u16string name(printer);
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &handle, nullptr));
    for (auto [key, value] : {std::pair<LPCWSTR, std::u16string>{u"ColorModule3", u"KTRVCMSU.DLL"},
                              std::pair<LPCWSTR, std::u16string>{u"CompressModule3", u"KTRVSQMU.DLL"}})
      EXPECT_EQ(SetPrinterDataW(handle, key, REG_SZ, reinterpret_cast<LPBYTE>(value.data()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
                static_cast<DWORD>(ERROR_SUCCESS));
    DWORD comp = compress ? 1 : 0;
    EXPECT_EQ(SetPrinterDataW(handle, u"DrvComp", REG_DWORD, reinterpret_cast<LPBYTE>(&comp), sizeof comp),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(handle);
  }

  // A device on A5, simplex, blank pages not skipped, with the settings
  // asked for; BandingMode unless `banding` is off.
  bool Open(GdiHost& host, const JobSettings& s, bool banding = true) {
    SetPrinterData(s.printer, s.compress);
    std::vector<BYTE> bytes = GdiHost::DefaultDevmode(s.printer);
    if (bytes.size() < sizeof(DriverDevmode)) return false;
    auto* d = reinterpret_cast<DriverDevmode*>(bytes.data());
    if (banding)
      d->Private.BlackFinishFlags |= kBlackFinishBanding;
    else
      d->Private.BlackFinishFlags &= ~kBlackFinishBanding;
    d->Public.dmPrintQuality = static_cast<short>(s.quality);
    d->Public.dmPaperSize = DMPAPER_A5;
    d->Public.dmOrientation = DMORIENT_PORTRAIT;
    d->Public.dmDuplex = DMDUP_SIMPLEX;
    d->Public.dmFields |= DM_PRINTQUALITY | DM_PAPERSIZE | DM_ORIENTATION | DM_DUPLEX;
    d->Private.UDdwFinishingMode = 0;
    d->Private.UDmultipage = s.multipage;
    d->Private.PageBorderCopy = d->Private.UDdwPageBorder = 0;
    d->Private.UDBlankPaper_Skip = 0;  // blank pages end as any other page
    const bool ok = host.CreateDC(s.printer, &d->Public);
    EXPECT_TRUE(ok) << host.LastError();
    EXPECT_TRUE(!ok || host.IsBanding() == banding);
    return ok;
  }

  // StartDoc, then the transform as the interface DLL sends it.
  bool StartJob(GdiHost& host) {
    if (!host.StartDoc(u"Host job", kJob)) {
      ADD_FAILURE() << host.LastError();
      return false;
    }
    std::vector<BYTE> block(kTransformBlockBytes);
    std::memcpy(block.data(), &kTransformBlockBytes, sizeof kTransformBlockBytes);
    EXPECT_EQ(host.ExtEscape(kSetColorTransform0, static_cast<int>(block.size()), block.data(), 0, nullptr), 1);
    return true;
  }

  static ktrvhost::ImagePtr Picture(LONG width, LONG height) {
    std::vector<BYTE> rgb(static_cast<std::size_t>(width) * height * 3);
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) {
        BYTE* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        p[0] = static_cast<BYTE>(x * 255 / width);
        p[1] = static_cast<BYTE>(y * 255 / height);
        p[2] = ((x / 8 + y / 8) % 2) ? 0x20 : 0xD0;
      }
    return ktrvhost::Image::FromRgb(width, height, rgb.data(), static_cast<std::size_t>(width) * 3);
  }

  static DecodedJob Decode(bool images) { return jobdecoder::DecodeJob(platform::MapPath(kJob), images); }
};

// Where a plane has ink: the bounding box of its ink pixels (empty: none).
RECTL InkBox(const DecodedPlane& plane) {
  RECTL box{plane.width, plane.height, 0, 0};
  for (int y = 0; y < plane.height; ++y)
    for (int x = 0; x < plane.width; ++x)
      if (plane.At(x, y)) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

struct HostCase {
  const char* name;
  JobSettings settings;
};

class HostJob : public PrintJob, public ::testing::WithParamInterface<HostCase> {};

// Two pages: an image blitted and a black rectangle filled on the first, a
// blank second page. The decoder finds both pages whole; the first page's
// ink lies inside what was drawn (scaled to the plane's pixels) and the
// second page has none.
TEST_P(HostJob, DrawnPagesDecode) {
  const JobSettings& s = GetParam().settings;
  GdiHost host;
  ASSERT_TRUE(Open(host, s));
  ASSERT_TRUE(StartJob(host));
  const RECTL image{200, 300, 200 + 640, 300 + 480};
  const RECTL black{1200, 1500, 1500, 1700};
  ASSERT_TRUE(host.StartPage()) << host.LastError();
  ASSERT_TRUE(host.BitBlt(image, Picture(640, 480), POINTL{0, 0})) << host.LastError();
  ASSERT_TRUE(host.FillRect(black, ktrvhost::Brush::Solid(RGB(0, 0, 0)))) << host.LastError();
  ASSERT_TRUE(host.EndPage()) << host.LastError();
  ASSERT_TRUE(host.StartPage()) << host.LastError();
  ASSERT_TRUE(host.EndPage()) << host.LastError();
  const GDIINFO gdi = host.GdiInfo();
  ASSERT_TRUE(host.EndDoc()) << host.LastError();
  ASSERT_TRUE(host.DeleteDC());

  const DecodedJob job = Decode(true);
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.status, 0) << job.errors;
  ASSERT_EQ(job.pages.size(), 2u);
  const bool colour = s.printer == kColour;
  for (const auto& page : job.pages) {
    EXPECT_EQ(page.endType, "0xFF");
    EXPECT_EQ(page.planes.size(), colour ? 4u : 1u);
  }
  // Plane pixels per logical pixel, across and down.
  const DecodedPlane& k = job.pages[0].planes.at('K');
  const int sx = s.quality == -1 ? 2 : 1;
  const int sy = (s.quality == -1 || s.quality == -3) ? 2 : 1;
  EXPECT_GE(k.width, static_cast<int>(gdi.ulHorzRes) * sx);
  const RECTL drawn{std::min(image.left, black.left) * sx, std::min(image.top, black.top) * sy,
                    std::max(image.right, black.right) * sx, std::max(image.bottom, black.bottom) * sy};
  for (const auto& [name, plane] : job.pages[0].planes) {
    SCOPED_TRACE(std::string("plane ") + name);
    const RECTL box = InkBox(plane);
    ASSERT_LT(box.left, box.right) << "no ink";
    // A small allowance for the binding offset of the page's placement.
    EXPECT_GE(box.left, drawn.left - 64);
    EXPECT_GE(box.top, drawn.top - 64);
    EXPECT_LE(box.right, drawn.right + 64);
    EXPECT_LE(box.bottom, drawn.bottom + 64);
  }
  // The filled rectangle is solid black in K.
  const int cx = (black.left + black.right) / 2 * sx, cy = (black.top + black.bottom) / 2 * sy;
  EXPECT_EQ(k.At(cx, cy), k.bits == 2 ? 3 : 1);
  for (const auto& [name, plane] : job.pages[1].planes) EXPECT_FALSE(plane.AnyInk()) << name;
}

const HostCase kHostCases[] = {
    {"Colour600", {kColour, -2, true, 0}},       {"Colour600Raw", {kColour, -2, false, 0}},
    {"Colour300", {kColour, -1, true, 0}},       {"Colour600x1200", {kColour, -3, true, 0}},
    {"ColourTwoBit", {kColour, -4, false, 0}},   {"Mono600", {kMono, -2, true, 0}},
};
INSTANTIATE_TEST_SUITE_P(Jobs, HostJob, ::testing::ValuesIn(kHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// N-up 2 x 2 with five pages through the host: two sheets, with or without
// DrvSendPage after each band walk; a plain job with DrvSendPage after the
// walks puts out each page once.
TEST_F(PrintJob, PagesAndSheetsOnceUnderBothHostChoices) {
  for (int multipage : {0, 2})
    for (bool sendPage : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "multipage " << multipage << " send page " << sendPage);
      HostOptions options;
      options.sendPageAfterBanding = sendPage;
      GdiHost host(options);
      ASSERT_TRUE(Open(host, JobSettings{kColour, -2, true, multipage}));
      ASSERT_TRUE(StartJob(host));
      for (int page = 0; page < 5; ++page) {
        ASSERT_TRUE(host.StartPage()) << host.LastError();
        ASSERT_TRUE(host.FillRect(RECTL{100, 100, 600, 600}, ktrvhost::Brush::Solid(RGB(0, 0, 255))))
            << host.LastError();
        ASSERT_TRUE(host.EndPage()) << host.LastError();
      }
      ASSERT_TRUE(host.EndDoc()) << host.LastError();
      ASSERT_TRUE(host.DeleteDC());
      const DecodedJob job = Decode(false);
      if (job.status == -1) GTEST_SKIP() << "python3 is not available";
      ASSERT_EQ(job.status, 0) << job.errors;
      EXPECT_EQ(job.pages.size(), multipage ? 2u : 5u);
    }
}

// The document hooks in PlaneMode: each page (or full N-up sheet) goes out
// at DrvSendPage, a sheet still open at DrvEndDoc.
TEST_F(PrintJob, PlaneModePagesAndSheets) {
  for (int multipage : {0, 2}) {
    SCOPED_TRACE(::testing::Message() << "multipage " << multipage);
    GdiHost host;
    ASSERT_TRUE(Open(host, JobSettings{kColour, -2, true, multipage}, false));
    ASSERT_TRUE(StartJob(host));
    for (int page = 0; page < 5; ++page) {
      ASSERT_TRUE(host.StartPage()) << host.LastError();
      ASSERT_TRUE(host.EndPage()) << host.LastError();
    }
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    ASSERT_TRUE(host.DeleteDC());
    const DecodedJob job = Decode(false);
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(job.status, 0) << job.errors;
    EXPECT_EQ(job.pages.size(), multipage ? 2u : 5u);
  }
}

// ResetDC between pages of a BandingMode job, with and without the
// DrvStartDoc GDI may make on the new PDEV: one job, every page out once.
TEST_F(PrintJob, ResetBetweenPagesKeepsTheJob) {
  for (bool startDoc : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "DrvStartDoc after reset " << startDoc);
    HostOptions options;
    options.startDocAfterReset = startDoc;
    GdiHost host(options);
    ASSERT_TRUE(Open(host, JobSettings{}));
    ASSERT_TRUE(StartJob(host));
    ASSERT_TRUE(host.StartPage());
    ASSERT_TRUE(host.FillRect(RECTL{100, 100, 600, 600}, ktrvhost::Brush::Solid(RGB(0, 128, 0))));
    ASSERT_TRUE(host.EndPage()) << host.LastError();
    std::vector<BYTE> devmode = host.Devmode();
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
    dm->dmOrientation = DMORIENT_LANDSCAPE;
    ASSERT_TRUE(host.ResetDC(dm)) << host.LastError();
    for (int page = 0; page < 2; ++page) {
      ASSERT_TRUE(host.StartPage()) << host.LastError();
      ASSERT_TRUE(host.FillRect(RECTL{100, 100, 600, 600}, ktrvhost::Brush::Solid(RGB(0, 128, 0))));
      ASSERT_TRUE(host.EndPage()) << host.LastError();
    }
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    ASSERT_TRUE(host.DeleteDC());
    const DecodedJob job = Decode(false);
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(job.status, 0) << job.errors;
    EXPECT_EQ(job.pages.size(), 3u);
  }
}

// AbortDoc in the middle of a page (the abort raised before a band): the
// page begun ends abandoned (0x7F), the job fails visibly, and the file
// still decodes.
TEST_F(PrintJob, AbortInAPage) {
  HostOptions options;
  options.abortPage = 2;
  options.abortBand = 2;
  GdiHost host(options);
  ASSERT_TRUE(Open(host, JobSettings{}));
  ASSERT_TRUE(StartJob(host));
  ASSERT_TRUE(host.StartPage());
  ASSERT_TRUE(host.FillRect(RECTL{100, 100, 600, 600}, ktrvhost::Brush::Solid(RGB(255, 0, 0))));
  ASSERT_TRUE(host.EndPage()) << host.LastError();
  ASSERT_TRUE(host.StartPage());
  ASSERT_TRUE(host.FillRect(RECTL{100, 100, 600, 3000}, ktrvhost::Brush::Solid(RGB(255, 0, 0))));
  EXPECT_FALSE(host.EndPage());
  EXPECT_FALSE(host.EndDoc());
  host.DeleteDC();
  const DecodedJob job = Decode(false);
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  EXPECT_EQ(job.status, 0) << job.errors;
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(job.pages[0].endType, "0xFF");
  EXPECT_EQ(job.pages[1].endType, "0x7F");
}

// An overlay sent once by escape lies on every page of the job, blank
// pages included, where its position puts it: pure red gives magenta and
// yellow ink there and no cyan or black.
TEST_F(PrintJob, OverlayOnEveryPage) {
  GdiHost host;
  ASSERT_TRUE(Open(host, JobSettings{}));
  ASSERT_TRUE(StartJob(host));
  constexpr LONG kWidth = 64, kHeight = 32;
  constexpr std::size_t kRowBytes = kWidth * 3;
  std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + kRowBytes * kHeight);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = kWidth;
  header.biHeight = kHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  std::memcpy(dib.data(), &header, sizeof header);
  for (std::size_t i = sizeof header; i + 2 < dib.size(); i += 3) {
    dib[i] = 0;         // blue
    dib[i + 1] = 0;     // green
    dib[i + 2] = 0xFF;  // red
  }
  const int32_t position[2] = {1000, 800};
  ASSERT_EQ(host.ExtEscape(kSetOverlayBitmap, static_cast<int>(dib.size()), dib.data(), 0, nullptr), 1);
  ASSERT_EQ(host.ExtEscape(kSetOverlayPosition, sizeof position, const_cast<int32_t*>(position), 0, nullptr), 1);
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(host.StartPage()) << host.LastError();
    if (page == 1) {
      ASSERT_TRUE(host.FillRect(RECTL{100, 100, 400, 300}, ktrvhost::Brush::Solid(RGB(0, 0, 0))));
    }
    ASSERT_TRUE(host.EndPage()) << host.LastError();
  }
  ASSERT_TRUE(host.EndDoc()) << host.LastError();
  ASSERT_TRUE(host.DeleteDC());

  const DecodedJob job = Decode(true);
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.status, 0) << job.errors;
  ASSERT_EQ(job.pages.size(), 3u);
  for (std::size_t page = 0; page < job.pages.size(); ++page) {
    SCOPED_TRACE(::testing::Message() << "page " << page + 1);
    const auto& planes = job.pages[page].planes;
    ASSERT_EQ(planes.size(), 4u);
    for (char name : {'M', 'Y'}) {
      const RECTL box = InkBox(planes.at(name));
      EXPECT_EQ(box.left, position[0]) << name;
      EXPECT_EQ(box.top, position[1]) << name;
      EXPECT_EQ(box.right, position[0] + kWidth) << name;
      EXPECT_EQ(box.bottom, position[1] + kHeight) << name;
    }
    EXPECT_FALSE(planes.at('C').AnyInk());
    // Only the page that drew black has K, and none under the overlay.
    const RECTL k = InkBox(planes.at('K'));
    if (page == 1) {
      EXPECT_LT(k.left, k.right);
      EXPECT_LE(k.bottom, position[1]);
    } else {
      EXPECT_FALSE(planes.at('K').AnyInk());
    }
  }
}

}  // namespace
