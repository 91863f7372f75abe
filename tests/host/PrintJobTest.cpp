// Whole print jobs through the GDI host: the sample driver installed, its
// interface DLL's document events and graphics DLL played as GDI plays them
// (the job set-up's transforms and tone curves sent by the interface DLL),
// images blitted and rectangles filled on BandingMode pages, and the job file
// read by the independent decoder: pages, planes, page ends, and ink where
// something was drawn and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "DriverDevmode.h"
#include "DriverEscapes.h"
#include "FakeCompanions.h"
#include "GdiHost.h"
#include "InstalledDriverTest.h"
#include "JobDecoder.h"
#include "PrintJob.h"
#include "platform/Control.h"
#include "platform/DocumentEvent.h"
#include "platform/EngineHost.h"
#include "platform/Win32.h"
#include "platform/WinGdi.h"
#include "platform/WinDialog.h"
#include "platform/UiHost.h"
#include "platform/WtsApi.h"

namespace {

using jobdecoder::DecodedJob;
using jobdecoder::DecodedPlane;
using ktrvhost::GdiHost;
using ktrvhost::HostOptions;

constexpr const char16_t* kColour = u"Sample Colour Printer";
constexpr const char16_t* kMono = u"Sample Mono Printer";
constexpr const char16_t* kA3 = u"Sample A3 Printer";
constexpr const char16_t* kJob = u"C:\\Jobs\\host.prn";
// The overlay escapes: a packed DIB, and its position in device pixels.
constexpr int kSetOverlayBitmap = 11050;
constexpr int kSetOverlayPosition = 11051;

struct JobSettings {
  const char16_t* printer = kColour;
  int quality = -2;  // -1 300 dpi (drawn doubled), -2 600, -3 600 x 1200, -4 two bits
  bool compress = true;
  int multipage = 0;  // 2: 2 x 2 cells
  bool banding = true;  // false: PlaneMode
  short orientation = DMORIENT_PORTRAIT;
  bool skipBlank = false;  // blank N-up sheets are not printed
  short paper = DMPAPER_A5;
  std::function<void(DriverDevmode&)> adjust;  // further settings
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
  bool Open(GdiHost& host, const JobSettings& s) { return Open(host, s, s.banding); }
  bool Open(GdiHost& host, const JobSettings& s, bool banding) {
    SetPrinterData(s.printer, s.compress);
    std::vector<BYTE> bytes = GdiHost::DefaultDevmode(s.printer);
    if (bytes.size() < sizeof(DriverDevmode)) return false;
    auto* d = reinterpret_cast<DriverDevmode*>(bytes.data());
    if (banding)
      d->Private.BlackFinishFlags |= kBlackFinishBanding;
    else
      d->Private.BlackFinishFlags &= ~kBlackFinishBanding;
    d->Public.dmPrintQuality = static_cast<short>(s.quality);
    d->Public.dmPaperSize = s.paper;
    d->Public.dmOrientation = s.orientation;
    d->Public.dmDuplex = DMDUP_SIMPLEX;
    d->Public.dmFields |= DM_PRINTQUALITY | DM_PAPERSIZE | DM_ORIENTATION | DM_DUPLEX;
    d->Private.UDdwFinishingMode = 0;
    d->Private.UDmultipage = s.multipage;
    d->Private.PageBorderCopy = d->Private.UDdwPageBorder = 0;
    d->Private.UDBlankPaper_Skip = s.skipBlank ? 1 : 0;  // else blank pages end as any other page
    if (s.adjust) s.adjust(*d);
    const bool ok = host.CreateDC(s.printer, &d->Public);
    EXPECT_TRUE(ok) << host.LastError();
    EXPECT_TRUE(!ok || host.IsBanding() == banding);
    return ok;
  }

  // StartDoc: the interface DLL sets the job up by its events.
  bool StartJob(GdiHost& host) {
    if (!host.StartDoc(u"Host job", kJob)) {
      ADD_FAILURE() << host.LastError();
      return false;
    }
    return true;
  }


 public:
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


 protected:
  static DecodedJob Decode(bool images) { return jobdecoder::DecodeJob(platform::MapPath(kJob), images); }

  // A host hook that puts the image transform (slot 0), as the interface
  // DLL's job set-up sends it, in the graphics slots 1 and 2 too, so every
  // drawing path converts through one block.
  static std::function<void(int, std::vector<BYTE>&)> ImageTransformInEverySlot() {
    constexpr int kSetColorTransform0 = 11040, kSetColorTransform1 = 11041, kSetColorTransform2 = 11047;
    auto image = std::make_shared<std::vector<BYTE>>();
    return [image](int escape, std::vector<BYTE>& input) {
      if (escape == kSetColorTransform0)
        *image = input;
      else if ((escape == kSetColorTransform1 || escape == kSetColorTransform2) && !image->empty())
        input = *image;
    };
  }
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
class TextAndLines : public PrintJob, public ::testing::WithParamInterface<HostCase> {};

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
  for (const auto& page : job.pages) EXPECT_EQ(page.endType, "0xFF");
  EXPECT_EQ(job.pages[0].planes.size(), colour ? 4u : 1u);
  // A page without colour ink: PlaneMode writes its K plane alone.
  EXPECT_EQ(job.pages[1].planes.size(), colour && s.banding ? 4u : 1u);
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
    {"PlaneColour600", {kColour, -2, true, 0, false}},
    {"PlaneColour600Raw", {kColour, -2, false, 0, false}},
    {"PlaneColour300", {kColour, -1, true, 0, false}},
    {"PlaneColour600x1200", {kColour, -3, true, 0, false}},
    {"PlaneColourTwoBit", {kColour, -4, false, 0, false}},
    {"PlaneColourTwoBitCompressed", {kColour, -4, true, 0, false}},
    {"PlaneMono600", {kMono, -2, true, 0, false}},
};
INSTANTIATE_TEST_SUITE_P(Jobs, HostJob, ::testing::ValuesIn(kHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Text in an outline font at two sizes, solid and dashed cosmetic lines and
// a filled curved shape, all black, through the host in both modes: the job
// decodes and the text and the lines leave ink where they were drawn. In
// PlaneMode the black page is K alone (no C, M or Y under black text): text
// and lines take the graphics transform's black, which prints K alone, and
// the fill the all-black brush. In BandingMode the whole band goes through
// the image transform, whose black is the printer's four-ink black (a
// screened K under C, M and Y), so there ink in any plane counts.
TEST_P(TextAndLines, PageDecodes) {
  const JobSettings& s = GetParam().settings;
  GdiHost host;
  ASSERT_TRUE(Open(host, s));
  ASSERT_TRUE(StartJob(host));
  const ktrvhost::TextFont small{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10};
  const ktrvhost::TextFont large{"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 24};
  ASSERT_TRUE(host.StartPage()) << host.LastError();
  ASSERT_TRUE(host.TextOut(POINTL{300, 400}, large, "Text and lines", RGB(0, 0, 0))) << host.LastError();
  for (int line = 0; line < 5; ++line)
    ASSERT_TRUE(host.TextOut(POINTL{300, 600 + 80 * line}, small, "The quick brown fox jumps over the lazy dog.",
                             RGB(0, 0, 0)))
        << host.LastError();
  ktrvhost::Path lines;
  lines.MoveTo(POINTL{300, 1200});
  lines.LineTo(POINTL{1500, 1200});
  lines.LineTo(POINTL{900, 1700});
  lines.Close();
  ASSERT_TRUE(host.StrokePath(lines, RGB(0, 0, 0))) << host.LastError();
  ktrvhost::Path dashed;
  dashed.MoveTo(POINTL{300, 1800});
  dashed.LineTo(POINTL{1500, 2000});
  ASSERT_TRUE(host.StrokePath(dashed, RGB(0, 0, 0), ktrvhost::LineStyle{{6, 3}})) << host.LastError();
  ktrvhost::Path shape;
  shape.MoveTo(POINTL{1700, 400});
  shape.BezierTo(POINTL{2100, 300}, POINTL{2200, 800}, POINTL{1800, 900});
  shape.Close();
  ASSERT_TRUE(host.FillPath(shape, ktrvhost::Brush::Solid(RGB(0, 0, 0)), FP_WINDINGMODE)) << host.LastError();
  ASSERT_TRUE(host.EndPage()) << host.LastError();
  ASSERT_TRUE(host.EndDoc()) << host.LastError();
  ASSERT_TRUE(host.DeleteDC());

  const DecodedJob job = Decode(true);
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.status, 0) << job.errors;
  ASSERT_EQ(job.pages.size(), 1u);
  const auto& planes = job.pages[0].planes;
  if (!s.banding) {
    EXPECT_EQ(planes.size(), 1u);
  }
  const DecodedPlane& k = planes.at('K');
  const int sy = s.quality == -3 ? 2 : 1;
  auto hasInk = [&](LONG x, LONG y) {
    if (!s.banding) return k.At(x, y) != 0;
    for (const auto& [name, plane] : planes)
      if (x < plane.width && y < plane.height && plane.At(x, y) != 0) return true;
    return false;
  };
  auto inkIn = [&](LONG left, LONG top, LONG right, LONG bottom) {
    int n = 0;
    for (LONG y = top * sy; y < bottom * sy && y < k.height; ++y)
      for (LONG x = left; x < right && x < k.width; ++x) n += hasInk(x, y);
    return n;
  };
  // The allowance covers the binding offset of the page's placement.
  EXPECT_GT(inkIn(250, 300, 1200, 460), 2000) << "large text";
  EXPECT_GT(inkIn(250, 540, 1500, 960), 5000) << "small text";
  EXPECT_GT(inkIn(250, 1150, 1600, 1250), 1000) << "solid line";
  EXPECT_GT(inkIn(1650, 350, 2250, 950), 20000) << "filled shape";
  EXPECT_EQ(inkIn(0, 2100, k.width, 2400), 0) << "below the drawing";
  // Dashes: of the columns the dashed line crosses, about two in three
  // have ink (six units of dash, three of gap), whatever extra strokes the
  // mode adds.
  int inked = 0;
  for (LONG x = 320; x < 1480; ++x) inked += inkIn(x, 1750, x + 1, 2050) != 0;
  EXPECT_GT(inked, 1160 / 2);
  EXPECT_LT(inked, 1160 * 85 / 100);
}

const HostCase kTextCases[] = {
    {"Colour600", {kColour, -2, true, 0}},
    {"PlaneColour600", {kColour, -2, true, 0, false}},
    {"PlaneColour600x1200", {kColour, -3, true, 0, false}},
    {"PlaneColourTwoBit", {kColour, -4, true, 0, false}},
    {"PlaneMono600", {kMono, -2, true, 0, false}},
};
INSTANTIATE_TEST_SUITE_P(Jobs, TextAndLines, ::testing::ValuesIn(kTextCases),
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
// page begun ends abandoned (0x7F), the job fails visibly, and what the
// driver wrote (kept here, though the spooler drops an aborted job's file)
// still decodes.
TEST_F(PrintJob, AbortInAPage) {
  platform::KeepAbortedJobFiles(true);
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
// pages included, where its position puts it: pure red through the job's
// image transform gives magenta and yellow over the whole overlay, cyan
// nowhere else (the printer's red may take a little of it) and no black.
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
    // Below the black rectangle of page 2, which the transform prints in
    // all four inks.
    auto box = [&](char name) {
      DecodedPlane below = planes.at(name);
      std::fill_n(below.pixels.begin(), std::min<std::size_t>(below.pixels.size(), std::size_t{300} * below.width), 0);
      return InkBox(below);
    };
    for (char name : {'M', 'Y'}) {
      const RECTL ink = box(name);
      EXPECT_EQ(ink.left, position[0]) << name;
      EXPECT_EQ(ink.top, position[1]) << name;
      EXPECT_EQ(ink.right, position[0] + kWidth) << name;
      EXPECT_EQ(ink.bottom, position[1] + kHeight) << name;
    }
    const RECTL c = box('C');
    if (c.left < c.right) {
      EXPECT_GE(c.left, position[0]);
      EXPECT_GE(c.top, position[1]);
      EXPECT_LE(c.right, position[0] + kWidth);
      EXPECT_LE(c.bottom, position[1] + kHeight);
    }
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

// A monochrome N-up job with blank sheets skipped, in plane mode: a sheet
// drawn with fills and bitmaps alone is printed (the monochrome renderers
// record their K ink, which the blank test looks at), a sheet of blank
// pages is still skipped.
TEST_F(PrintJob, PlaneModeMonochromeSheetsWithInkArePrinted) {
  for (const bool draw : {true, false}) {
    SCOPED_TRACE(draw ? "drawn" : "blank");
    JobSettings s{kMono, -2, true, 2, false};
    s.skipBlank = true;
    GdiHost host;
    ASSERT_TRUE(Open(host, s));
    ASSERT_TRUE(StartJob(host));
    for (int page = 0; page < 4; ++page) {
      ASSERT_TRUE(host.StartPage()) << host.LastError();
      if (draw) {
        ASSERT_TRUE(host.FillRect(RECTL{100, 100, 400, 300}, ktrvhost::Brush::Solid(RGB(90, 90, 90))));
        ASSERT_TRUE(host.BitBlt(RECTL{500, 100, 564, 148}, Picture(64, 48), POINTL{0, 0}));
      }
      ASSERT_TRUE(host.EndPage()) << host.LastError();
    }
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    ASSERT_TRUE(host.DeleteDC());
    const DecodedJob job = Decode(false);
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    // NOTE: a job whose every sheet is skipped holds only the PJL trailer,
    // which the decoder reports as an end without a job header.
    if (draw) {
      EXPECT_EQ(job.status, 0) << job.errors;
    }
    EXPECT_EQ(job.pages.size(), draw ? 1u : 0u);
  }
}

// ---- Pages inside their cells ------------------------------------------------------------

// How a sheet holds its pages.
enum class Sheet { kNup, kBooklet, kTwoUpBooklet, kRightToLeftBooklet, kPoster };
// A corner of a cell on the plane: x first, then lines.
enum class Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };
bool IsBookletSheet(Sheet sheet) { return sheet != Sheet::kNup && sheet != Sheet::kPoster; }

// A form laid over every page.
enum class Form {
  kNone,
  kFrame,            // the overlay file: a one-bit black frame the size of the job paper's printable area
  kPermanent,        // the A3 printer's permanent overlay, which the job's set-up sends
  kColourOverWhite,  // the overlay file: a 24-bit red box, over pages that draw nothing
};

struct CellCase {
  const char* name;
  JobSettings settings;  // printer, quality, multipage (N-up), banding, orientation, paper
  Sheet sheet = Sheet::kNup;
  bool duplex = false;  // a second sheet, on the back (a booklet prints its back only then)
  bool frames = false;  // solid frames around the cells
  int binding = 0;      // a binding margin, 0.1 mm
  bool turned = false;  // the portrait-turn setting (turns fitted landscape cells by half too)
  int edge = 1;         // the binding margin's edge, 1-4
  short fitTo = 0;      // the paper the page is printed on, fitted to it (0: its own)
  bool longEdgeFed = false;  // A5, the paper printed on, fed long edge first
  bool shortEdge = false;    // a two-sided sheet turned over its short edge
  // A one-sided job of this many pages alone on their sheets, each with a
  // black mark at its top left corner, which lies at the corner `mark` of
  // its cell on every sheet (0: the layout's own pages, unmarked).
  int markedPages = 0;
  Corner mark = Corner::kTopLeft;
  bool landscapeTurned = false;  // the landscape-turn setting
  Form form = Form::kNone;
};
void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

// One colour per page, none with black, so that K holds the frames alone,
// and the share of a page each of C, M and Y covers as the sample colour
// module prints it in either mode (banding mode adds some of a second ink):
// no page's shares lie within another's bounds, so a cell tells which page
// it holds (on sheets of more than six cells, up to pages six apart).
struct PageColour {
  COLORREF rgb;
  const char* name;
  double low[3], high[3];  // C, M, Y
};
constexpr PageColour kPageColours[] = {
    {RGB(0, 255, 255), "cyan", {0.8, 0, 0}, {1, 0.2, 0.6}},
    {RGB(255, 0, 255), "magenta", {0, 0.8, 0}, {0.7, 1, 0.2}},
    {RGB(255, 255, 0), "yellow", {0, 0, 0.8}, {0.3, 0.2, 1}},
    {RGB(0, 0, 255), "blue", {0.8, 0.5, 0}, {1, 1, 0.2}},
    {RGB(255, 0, 0), "red", {0, 0.8, 0.8}, {0.2, 1, 1}},
    {RGB(0, 255, 0), "green", {0.4, 0, 0.8}, {1, 0.2, 1}},
};

// The inks of every pixel of a decoded sheet: bit 0 C, 1 M, 2 Y, 3 K.
struct SheetInks {
  LONG width = 0, height = 0;
  std::vector<BYTE> inks;
  int At(LONG x, LONG y) const { return inks[static_cast<std::size_t>(y) * width + x]; }
};

SheetInks InksOf(const jobdecoder::DecodedPage& page) {
  SheetInks out;
  for (const auto& [name, plane] : page.planes) {
    out.width = std::max<LONG>(out.width, plane.width);
    out.height = std::max<LONG>(out.height, plane.height);
  }
  out.inks.assign(static_cast<std::size_t>(out.width) * out.height, 0);
  const std::string order = "CMYK";
  for (const auto& [name, plane] : page.planes) {
    const BYTE bit = static_cast<BYTE>(1 << order.find(name));
    for (int y = 0; y < plane.height; ++y)
      for (int x = 0; x < plane.width; ++x)
        if (plane.At(x, y)) out.inks[static_cast<std::size_t>(y) * out.width + x] |= bit;
  }
  return out;
}

std::string Describe(const RECTL& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// The faults of a sheet whose `cells` should each hold one solid page: a
// cell with a line or column without ink (the page does not fill it up to
// its edges; screens leave single pixels white, never a line), a cell whose
// quarters (across or down) differ in any ink's coverage (part of another
// page lies in it), a cell whose inks are not its page's colour (`pages`,
// one per cell, null for any: another page lies there), page ink outside
// every cell. Empty when there are none.
std::string CellFaults(const SheetInks& sheet, const std::vector<RECTL>& cells,
                       const std::vector<const PageColour*>& pages, int inkMask) {
  std::vector<BYTE> inCell(sheet.inks.size(), 0);
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const RECTL& cell = cells[c];
    const std::string name = "cell " + std::to_string(c + 1) + " " + Describe(cell);
    if (cell.left < 0 || cell.top < 0 || cell.right > sheet.width || cell.bottom > sheet.height)
      return name + " lies past the planes";
    const LONG w = cell.right - cell.left, h = cell.bottom - cell.top;
    // Inked pixels per line and per column, of each ink and of any.
    std::vector<std::array<long, 5>> lines(static_cast<std::size_t>(h)), columns(static_cast<std::size_t>(w));
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        const int inks = sheet.At(cell.left + x, cell.top + y) & inkMask;
        inCell[static_cast<std::size_t>(cell.top + y) * sheet.width + cell.left + x] = 1;
        for (int ink = 0; ink < 4; ++ink)
          if (inks & (1 << ink)) ++lines[y][ink], ++columns[x][ink];
        if (inks) ++lines[y][4], ++columns[x][4];
      }
    for (LONG y = 0; y < h; ++y)
      if (!lines[y][4]) return name + ": line " + std::to_string(cell.top + y) + " without ink";
    for (LONG x = 0; x < w; ++x)
      if (!columns[x][4]) return name + ": column " + std::to_string(cell.left + x) + " without ink";
    if (const PageColour* colour = pages[c]) {
      std::string shares;
      bool within = true;
      for (int ink = 0; ink < 3; ++ink) {
        double covered = 0;
        for (const auto& count : lines) covered += count[ink];
        covered /= static_cast<double>(w) * h;
        within = within && covered >= colour->low[ink] && covered <= colour->high[ink];
        shares += std::string(" ") + "CMY"[ink] + " " + std::to_string(covered).substr(0, 4);
      }
      if (!within) return name + " holds" + shares + ", not its page's " + colour->name;
    }
    for (const auto* counts : {&lines, &columns}) {
      const LONG n = static_cast<LONG>(counts->size()), across = counts == &lines ? w : h;
      for (int ink = 0; ink < 4; ++ink) {
        double whole = 0;
        for (const auto& count : *counts) whole += count[ink];
        whole /= static_cast<double>(n) * across;
        for (int q = 0; q < 4; ++q) {
          double part = 0;
          for (LONG i = q * n / 4; i < (q + 1) * n / 4; ++i) part += (*counts)[i][ink];
          part /= static_cast<double>((q + 1) * n / 4 - q * n / 4) * across;
          if (std::abs(part - whole) > 0.05)
            return name + ": ink " + std::string(1, "CMYK"[ink]) + " covers " + std::to_string(part) + " of its " +
                   (counts == &lines ? "quarter down " : "quarter across ") + std::to_string(q + 1) + ", " +
                   std::to_string(whole) + " of the whole";
        }
      }
    }
  }
  for (LONG y = 0; y < sheet.height; ++y)
    for (LONG x = 0; x < sheet.width; ++x)
      if (!inCell[static_cast<std::size_t>(y) * sheet.width + x] && (sheet.At(x, y) & inkMask))
        return "page ink outside every cell at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return "";
}

// ---- Forms over the pages -------------------------------------------------------------

// A form's pixels are those of the job paper's printable area at 600 dpi
// (its frame). The frame form is that area with a black frame around it.
constexpr const char16_t* kFormFile = u"C:\\Forms\\form.bmp";
constexpr LONG kFrameThickness = 24;
// The sample A3 printer's permanent overlay: a 64 x 16 bitmap at (120, 100).
constexpr RECTL kPermanentForm{120, 100, 184, 116};
// The red form: a box an eighth of the frame's size at its corner.
SIZE RedFormSize(SIZE frame) { return SIZE{frame.cx / 16 * 2, frame.cy / 16 * 2}; }

// A bitmap file: a 40-byte header, `table` colours, bottom-up rows of
// `bits` bits from `pixel(x, y)` (an index, or 0xRRGGBB at 24 bits).
std::string BitmapFile(SIZE size, int bits, const std::vector<RGBQUAD>& table,
                       const std::function<uint32_t(LONG, LONG)>& pixel) {
  const std::size_t rowBytes = (static_cast<std::size_t>(size.cx) * bits + 31) / 32 * 4;
  const std::size_t headers = 14 + 40 + 4 * table.size();
  std::string out(headers + rowBytes * static_cast<std::size_t>(size.cy), '\0');
  auto put = [&](std::size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put(2, static_cast<uint32_t>(out.size()), 4);
  put(10, static_cast<uint32_t>(headers), 4);
  put(14, 40, 4), put(18, static_cast<uint32_t>(size.cx), 4), put(22, static_cast<uint32_t>(size.cy), 4);
  put(26, 1, 2), put(28, static_cast<uint32_t>(bits), 2);
  for (std::size_t i = 0; i < table.size(); ++i)
    put(54 + 4 * i, static_cast<uint32_t>(table[i].rgbBlue | table[i].rgbGreen << 8 | table[i].rgbRed << 16), 4);
  for (LONG y = 0; y < size.cy; ++y) {
    const std::size_t row = headers + rowBytes * static_cast<std::size_t>(size.cy - 1 - y);
    for (LONG x = 0; x < size.cx; ++x) {
      const uint32_t v = pixel(x, y);
      if (bits == 24) put(row + 3 * static_cast<std::size_t>(x), v, 3);
      else if (v) out[row + x / 8] = static_cast<char>(out[row + x / 8] | (0x80 >> (x % 8)));
    }
  }
  return out;
}

// Where a sheet's form lies and how it must print: over the area its cells
// fill (`cells` in plane pixels, sx and sy plane pixels per device pixel),
// the frame stretched onto that area, the frame form's frame whole to its
// edges and at full level, the red form in M and Y. Empty when it does.
std::string FormFaults(const jobdecoder::DecodedPage& page, Form form, const std::vector<RECTL>& cells, SIZE frame,
                       LONG sx, LONG sy) {
  RECTL area = cells.front();
  for (const RECTL& cell : cells)
    area = RECTL{std::min(area.left, cell.left), std::min(area.top, cell.top), std::max(area.right, cell.right),
                 std::max(area.bottom, cell.bottom)};
  // A box of the frame on the area, each edge rounded down.
  const LONG left = area.left / sx, top = area.top / sy;
  const LONG width = (area.right - area.left) / sx, height = (area.bottom - area.top) / sy;
  auto onArea = [&](const RECTL& r) {
    return RECTL{sx * (left + r.left * width / frame.cx), sy * (top + r.top * height / frame.cy),
                 sx * (left + r.right * width / frame.cx), sy * (top + r.bottom * height / frame.cy)};
  };
  auto plane = [&](char ink) -> const jobdecoder::DecodedPlane* {
    auto found = page.planes.find(ink);
    return found == page.planes.end() ? nullptr : &found->second;
  };
  auto boxOf = [&](char ink) {
    const jobdecoder::DecodedPlane* p = plane(ink);
    return p ? InkBox(*p) : RECTL{0, 0, 0, 0};
  };
  auto same = [](const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  if (form == Form::kColourOverWhite) {
    const SIZE red = RedFormSize(frame);
    const RECTL want = onArea(RECTL{0, 0, red.cx, red.cy});
    for (char ink : {'M', 'Y'})
      if (!same(boxOf(ink), want))
        return std::string("the red form's ") + ink + " lies at " + Describe(boxOf(ink)) + ", not " + Describe(want);
    return "";
  }
  const RECTL want = form == Form::kPermanent ? onArea(kPermanentForm) : area;
  const RECTL k = boxOf('K');
  if (!same(k, want)) return "the form lies at " + Describe(k) + ", not over " + Describe(want);
  if (form != Form::kFrame) return "";
  const jobdecoder::DecodedPlane& p = *plane('K');
  const int full = p.bits == 2 ? 3 : 1;
  // Every edge of the frame inked along its whole length: the screens leave
  // single device pixels white in a solid ink, never more in a row.
  auto edgeGap = [&](LONG from, LONG to, const std::function<bool(LONG)>& inked, LONG pixel) {
    LONG run = 0;
    for (LONG i = from; i < to; ++i) {
      run = inked(i) ? 0 : run + 1;
      if (run > pixel) return i;
    }
    return LONG{-1};
  };
  for (LONG y : {want.top, want.bottom - 1})
    if (const LONG at = edgeGap(want.left, want.right, [&](LONG x) { return p.At(x, y) != 0; }, sx); at >= 0)
      return "the frame's edge along line " + std::to_string(y) + " has a gap at " + std::to_string(at);
  for (LONG x : {want.left, want.right - 1})
    if (const LONG at = edgeGap(want.top, want.bottom, [&](LONG y) { return p.At(x, y) != 0; }, sy); at >= 0)
      return "the frame's edge down column " + std::to_string(x) + " has a gap at " + std::to_string(at);
  if (p.At((want.left + want.right) / 2, (want.top + want.bottom) / 2))
    return "the frame's inside is inked";
  for (int v : p.pixels)
    if (v && v != full) return "a form pixel at level " + std::to_string(v) + ", not " + std::to_string(full);
  return "";
}

class SheetCells : public PrintJob, public ::testing::WithParamInterface<CellCase> {
 protected:
  // The printer's overlay file: the frame form, or the red form, whose
  // frame is `frame`.
  void SetOverlayFile(const char16_t* printer, Form form, SIZE frame) {
    SHCreateDirectoryExW(nullptr, u"C:\\Forms", nullptr);
    if (form == Form::kFrame)
      WriteWinFile(kFormFile, BitmapFile(frame, 1, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}},
                                         [&](LONG x, LONG y) -> uint32_t {
                                           const LONG t = kFrameThickness;
                                           return x < t || y < t || x >= frame.cx - t || y >= frame.cy - t ? 0 : 1;
                                         }));
    else
      WriteWinFile(kFormFile, BitmapFile(RedFormSize(frame), 24, {}, [](LONG, LONG) { return 0xFF0000u; }));
    std::u16string name(printer), path(kFormFile);
    HANDLE handle = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &handle, nullptr));
    EXPECT_EQ(SetPrinterDataW(handle, u"OverlayFile", REG_SZ, reinterpret_cast<LPBYTE>(path.data()),
                              static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(handle);
  }

  // Where ktrv-geometry says each page of the case's first sheet lands, in
  // device pixels, page by page: the front side's pages, then the back
  // side's where the sheet is two-sided; empty, with a failure, when it says
  // nothing. `banding` picks the mode it asks about. With them the printed
  // page's plane and the binding edge and margin, in device pixels.
  struct Reported {
    std::vector<RECTL> cells;
    LONG planeWidth = 0, planeHeight = 0;
    int edge = 0, margin = 0;
  };
  Reported GeometryCells(const CellCase& c, bool banding) {
    const JobSettings& s = c.settings;
    const char* resolution =
        s.quality == -1 ? "300" : s.quality == -3 ? "600x1200" : s.quality == -4 ? "600-2bit" : "600";
    std::string args = " --printer '" + platform::Utf16ToUtf8(s.printer) + "' --paper " + std::to_string(s.paper) +
                       " --resolution " + resolution + " --mode " + (banding ? "banding" : "plane") +
                       " --orientation " + (s.orientation == DMORIENT_LANDSCAPE ? "landscape" : "portrait");
    static constexpr int kPages[7] = {1, 2, 4, 6, 8, 9, 16};
    if (c.sheet == Sheet::kNup) args += " --nup " + std::to_string(kPages[s.multipage]);
    if (IsBookletSheet(c.sheet)) args += " --booklet";
    if (c.sheet == Sheet::kTwoUpBooklet) args += " --two-up";
    if (c.sheet == Sheet::kRightToLeftBooklet) args += " --right-to-left";
    if (c.sheet == Sheet::kPoster) args += " --poster";
    if (c.binding) args += " --binding " + std::to_string(c.edge) + "," + std::to_string(c.binding);
    if (c.fitTo) args += " --fit " + std::to_string(c.fitTo);
    if (c.duplex) args += c.shortEdge ? " --duplex short" : " --duplex long";
    if (c.turned) args += " --portrait-turned";
    const ktrvtest::CommandRun run =
        ktrvtest::RunShell(std::string(KTRV_GEOMETRY_COMMAND) + " --sandbox '" + Root() + "'" + args);
    Reported out;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
      int page = 0;
      RECTL cell{};
      if (std::sscanf(line.c_str(), " page %d: (%d, %d)-(%d, %d)", &page, &cell.left, &cell.top, &cell.right,
                      &cell.bottom) == 5) {
        EXPECT_EQ(page, static_cast<int>(out.cells.size()) + 1) << line;
        out.cells.push_back(cell);
      }
      std::sscanf(line.c_str(), "Device page %*u x %*u pixels (printable %*u x %*u in paper orientation), plane %d x %d",
                  &out.planeWidth, &out.planeHeight);
      std::sscanf(line.c_str(), "Binding edge %d, margin %d", &out.edge, &out.margin);
    }
    EXPECT_FALSE(out.cells.empty()) << run.output;
    return out;
  }
};

// Solid pages, one colour per page, each filling its logical page, on every
// layout: the cells, where ktrv-geometry says the pages land, are logical
// pages (turned a quarter on portrait sheets whose columns differ from their
// rows and on landscape sheets whose do not), none over another, and on an
// N-up sheet a grid from its corner; a booklet's pages land in the same
// cells in both modes. Every page fills the cell ktrv-geometry gives for its
// number, on both sides, and no page's ink lies in another cell or past the
// sheet. In plane mode GDI draws on a surface of the logical page, which it
// clips to; frames run along the cells' edges. A page alone on its sheet,
// fitted to another paper or beside a binding margin, keeps the shape it
// has without the setting, lies on the printed page beside the strip the
// margin keeps empty, and reaches the printable area's edges along one side
// (the far end of the plane's lines when the paper is fed long edge first).
// Every page of a one-sided job turned by half lies turned as the first
// does: its mark at the same corner of its cell.
TEST_P(SheetCells, EachPageFillsItsOwnCell) {
  const CellCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers (a memory check, many times slower) one row of each
  // way a sheet is composed: the placement's arithmetic is the same in all.
  static const std::set<std::string> kChecked = {"Plane6",           "Banding8",
                                                 "PlaneBookletMargin", "BandingTwoUpBookletMargin",
                                                 "PlanePoster",      "Banding6TurnedTwoSided",
                                                 "BandingFitSmaller", "PlaneMargin2TwoSided",
                                                 "BandingFitLongEdgeFed",
                                                 "BandingLandscapeTurnedMargin2LongEdgeFedThreePages",
                                                 "PlanePosterLongEdgeFed", "BandingFormMargin1TwoSided",
                                                 "PlaneForm4Margin1", "BandingFormTwoBitMargin1"};
  if (!kChecked.count(c.name)) GTEST_SKIP() << "one row of each kind under the sanitizers";
#endif
  JobSettings s = c.settings;
  const bool booklet = IsBookletSheet(c.sheet);
  s.adjust = [&c, booklet](DriverDevmode& d) {
    if (booklet) {
      d.Private.UDdwFinishingMode = 1;
      d.Private.BookletFlags = c.sheet == Sheet::kTwoUpBooklet        ? kBookletTwoUp
                               : c.sheet == Sheet::kRightToLeftBooklet ? kBookletRightToLeft
                                                                       : 0;
    }
    if (c.sheet == Sheet::kPoster) d.Private.UDdwFinishingMode = 2;
    if (c.duplex) {
      d.Public.dmDuplex = c.shortEdge ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
      d.Public.dmFields |= DM_DUPLEX;
    }
    if (c.frames) d.Private.UDdwPageBorder = 1;
    if (c.turned) d.Private.PortraitTurned = 1;
    if (c.landscapeTurned) d.Private.LandscapeDirection = 0;
    if (c.binding) {
      d.Private.BindingArea = static_cast<uint16_t>(0x10 | c.edge);
      d.Private.BindingWidth = static_cast<int16_t>(c.binding);
    }
    if (c.fitTo) {
      d.Private.FitToPageFlags |= kFitToPage;
      d.Private.OutputPaperId = c.fitTo;
    }
  };
  const bool alone = !booklet && c.sheet != Sheet::kPoster && s.multipage == 0 && (c.fitTo || c.binding);
  const bool form = c.form != Form::kNone;
  if (c.longEdgeFed) {
    // No sample paper is fed long edge first: the paper list marks A5 so
    // (kind 0x20), and a new version makes the driver read the list again.
    const std::u16string papers = DriverFile(u"KTRVPAPR.INI");
    ASSERT_TRUE(WritePrivateProfileStringW(u"AllPaper", u"AllPaper2", u"11,\"A5\",32,1002,1748,2480", papers.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"VERSION", u"Ver", u"2", papers.c_str()));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  }
  static constexpr int kGrids[7][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {2, 4}, {3, 3}, {4, 4}};
  const int columns = booklet ? (c.sheet == Sheet::kTwoUpBooklet ? 2 : 1) : kGrids[s.multipage][0];
  const int rows = booklet ? 2 : kGrids[s.multipage][1];
  const int perSide = columns * rows;
  const int sides = c.duplex ? 2 : 1;
  const int sheets = c.markedPages ? c.markedPages : sides;  // the sheets printed, one page each when marked

  // The page's shape without the setting that fits or moves it.
  GDIINFO plain{};
  if (alone || form) {
    JobSettings without = c.settings;
    without.adjust = nullptr;
    if (form) without.multipage = 0;  // the form's frame: the paper's own page
    GdiHost other;
    ASSERT_TRUE(Open(other, without));
    plain = other.GdiInfo();
    ASSERT_TRUE(other.DeleteDC());
  }
  // The form's frame: that page at 600 dpi, the device page's way up.
  SIZE frame{};
  if (form) {
    ASSERT_FALSE(c.longEdgeFed) << "a form row's paper is fed short edge first";
    const LONG toFormDpi = s.quality == -1 ? 2 : 1;
    const bool turned = s.orientation == DMORIENT_LANDSCAPE;
    frame = SIZE{static_cast<LONG>(turned ? plain.ulVertRes : plain.ulHorzRes) * toFormDpi,
                 static_cast<LONG>(turned ? plain.ulHorzRes : plain.ulVertRes) * toFormDpi};
    if (c.form != Form::kPermanent) SetOverlayFile(s.printer, c.form, frame);
  }

  GdiHost host;
  ASSERT_TRUE(Open(host, s));
  const GDIINFO gdi = host.GdiInfo();
  const RECTL page{0, 0, static_cast<LONG>(gdi.ulHorzRes), static_cast<LONG>(gdi.ulVertRes)};
  if (!s.banding) {
    ASSERT_NE(host.Surface(), nullptr);
    EXPECT_EQ(host.Surface()->sizlBitmap.cx, page.right);
    EXPECT_EQ(host.Surface()->sizlBitmap.cy, page.bottom);
  }
  ASSERT_TRUE(StartJob(host));
  const bool mono = s.printer == kMono;
  // The mark: a sixteenth of the page across and down, in K alone.
  const RECTL markRect{0, 0, page.right / 16, page.bottom / 16};
  for (int i = 0; i < (c.markedPages ? c.markedPages : perSide * sides); ++i) {
    ASSERT_TRUE(host.StartPage()) << host.LastError();
    const COLORREF colour = mono ? RGB(0, 0, 0) : kPageColours[i % std::size(kPageColours)].rgb;
    if (c.form != Form::kColourOverWhite) {
      ASSERT_TRUE(host.FillRect(page, ktrvhost::Brush::Solid(colour))) << host.LastError();
    }
    if (c.markedPages) {
      ASSERT_TRUE(host.FillRect(markRect, ktrvhost::Brush::Solid(RGB(0, 0, 0)))) << host.LastError();
    }
    ASSERT_TRUE(host.EndPage()) << host.LastError();
  }
  ASSERT_TRUE(host.EndDoc()) << host.LastError();
  ASSERT_TRUE(host.DeleteDC());
  const DecodedJob job = Decode(true);
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.status, 0) << job.errors;
  ASSERT_EQ(job.pages.size(), static_cast<std::size_t>(sheets));
  if (c.duplex) {
    EXPECT_EQ(job.pages[1].duplexSides.at(0), "0x20000") << "the second sheet is no back side";
  }

  // A cell in plane pixels: the logical page, turned a quarter or not, at
  // 300 dpi drawn doubled, at 600 x 1200 with its lines doubled.
  const bool quarter = ((s.orientation == DMORIENT_LANDSCAPE) != (columns != rows)) != c.longEdgeFed;
  const LONG sx = s.quality == -1 ? 2 : 1, sy = (s.quality == -1 || s.quality == -3) ? 2 : 1;
  const LONG w = (quarter ? page.bottom : page.right) * sx, h = (quarter ? page.right : page.bottom) * sy;
  const int inkMask = c.frames || c.markedPages || form ? 0x7 : 0xF;

  // The cells, as ktrv-geometry reports them page by page, in plane pixels:
  // each a logical page, none over another on its side; an N-up sheet's a
  // grid from its corner. A booklet's are the same in the other mode.
  const Reported geometry = GeometryCells(c, s.banding);
  const std::vector<RECTL>& reported = geometry.cells;
  if (booklet) {
    auto list = [](const std::vector<RECTL>& cells) {
      std::string out;
      for (const RECTL& cell : cells) out += " " + Describe(cell);
      return out;
    };
    EXPECT_EQ(list(GeometryCells(c, !s.banding).cells), list(reported))
        << "the other mode places the pages in other cells";
  }
  ASSERT_GE(reported.size(), static_cast<std::size_t>(perSide * sides));
  for (int side = 0; side < sheets; ++side) {
    SCOPED_TRACE(c.markedPages ? "sheet " + std::to_string(side + 1) : side ? "back side" : "front side");
    // ktrv-geometry shows one sheet: a one-sided job's pages alone on their
    // sheets all land where its first does.
    const int at = c.markedPages ? 0 : side;
    std::vector<RECTL> cells;
    std::vector<const PageColour*> pages;
    for (int k = 0; k < perSide; ++k) {
      const RECTL& cell = reported[static_cast<std::size_t>(at * perSide + k)];
      cells.push_back(RECTL{cell.left * sx, cell.top * sy, cell.right * sx, cell.bottom * sy});
      pages.push_back(mono ? nullptr : &kPageColours[(side * perSide + k) % std::size(kPageColours)]);
      EXPECT_EQ(cells.back().right - cells.back().left, w) << Describe(cell);
      EXPECT_EQ(cells.back().bottom - cells.back().top, h) << Describe(cell);
    }
    for (std::size_t i = 0; i < cells.size(); ++i)
      for (std::size_t j = i + 1; j < cells.size(); ++j) {
        const RECTL &a = cells[i], &b = cells[j];
        ASSERT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
            << "cells " << Describe(a) << " and " << Describe(b) << " overlap";
      }
    if (alone) {
      const RECTL& cell = reported[static_cast<std::size_t>(at)];
      const int number = side + 1, edge = geometry.edge, margin = geometry.margin;
      const LONG pw = geometry.planeWidth, ph = geometry.planeHeight;
      EXPECT_TRUE(cell.left >= 0 && cell.top >= 0 && cell.right <= pw && cell.bottom <= ph)
          << "page " << Describe(cell) << " lies past the printed page of " << pw << " x " << ph;
      // The strip the margin keeps empty: on a two-sided sheet's even pages
      // the top and bottom margins change places.
      const bool flip = c.duplex && number % 2 == 0;
      bool beside = true;
      if (edge == 1) beside = cell.left >= margin;
      if (edge == 3) beside = cell.right <= pw - margin;
      if (edge == 2 || edge == 4) beside = (edge == 2) != flip ? cell.top >= margin : cell.bottom <= ph - margin;
      EXPECT_TRUE(beside) << "page " << Describe(cell) << " reaches into the margin of " << margin << " at edge "
                          << edge;
      // Within half a percent: the sizes are worked in whole pixels and
      // compared in whole percent.
      const double shape = static_cast<double>(page.right) / page.bottom,
                   own = static_cast<double>(plain.ulHorzRes) / plain.ulVertRes;
      EXPECT_NEAR(shape, own, own / 200) << "the page of " << page.right << " x " << page.bottom
                                         << " has not the shape " << plain.ulHorzRes << " x " << plain.ulVertRes
                                         << " it has without the setting";
      const LONG across = pw - (edge == 1 || edge == 3 ? margin : 0), down = ph - (edge == 2 || edge == 4 ? margin : 0);
      EXPECT_TRUE(cell.right - cell.left >= across - std::max<LONG>(2, across / 200) ||
                  cell.bottom - cell.top >= down - std::max<LONG>(2, down / 200))
          << "page " << Describe(cell) << " fills neither side of the printable " << across << " x " << down;
      if (c.longEdgeFed && c.fitTo) {
        EXPECT_EQ(cell.right, pw) << "the page fed long edge first is not at the end of the plane's lines";
      }
    } else if (!booklet) {
      std::vector<std::pair<LONG, LONG>> corners, grid;
      for (const RECTL& cell : cells) corners.push_back({cell.top, cell.left});
      std::sort(corners.begin(), corners.end());
      // Beside a binding margin the sheet's corner is where its first cell lies.
      LONG top = 0, left = 0;
      if (c.binding) {
        top = corners.front().first;
        left = std::min_element(corners.begin(), corners.end(), [](const auto& a, const auto& b) {
                 return a.second < b.second;
               })->second;
      }
      for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) grid.push_back({top + row * h, left + column * w});
      std::sort(corners.begin(), corners.end());
      EXPECT_EQ(corners, grid) << "the cells are not the grid from the sheet's corner";
    }
    if (c.sheet == Sheet::kPoster) {
      // A poster's page is the whole printed page.
      EXPECT_EQ(Describe(reported[0]), Describe(RECTL{0, 0, geometry.planeWidth, geometry.planeHeight}));
    }

    const SheetInks sheet = InksOf(job.pages[side]);
    if (c.form != Form::kColourOverWhite) {
      EXPECT_EQ(CellFaults(sheet, cells, pages, inkMask), "");
    }
    if (form) {
      EXPECT_EQ(FormFaults(job.pages[side], c.form, cells, frame, sx, sy), "");
    }
    if (c.frames) {
      // Solid frames: the sheet area's top line and left column, and the
      // last line and column of every cell, and nothing else in K.
      for (LONG y = 0; y < sheet.height; ++y)
        for (LONG x = 0; x < sheet.width; ++x) {
          const bool frame =
              x < columns * w && y < rows * h && (x == 0 || y == 0 || (x + 1) % w == 0 || (y + 1) % h == 0);
          ASSERT_EQ((sheet.At(x, y) & 0x8) != 0, frame) << "frame ink at (" << x << ", " << y << ")";
        }
    }
    if (c.markedPages) {
      // The page's top left corner, where its mark is drawn, at the corner
      // of the cell the row names, on every sheet: the job's first page
      // turned as the rest. The mark turned a quarter with its page, in
      // plane pixels, within a pixel of the plane's grid.
      const RECTL& cell = cells[0];
      const LONG mw = (quarter ? markRect.bottom : markRect.right) * sx;
      const LONG mh = (quarter ? markRect.right : markRect.bottom) * sy;
      const bool right = c.mark == Corner::kTopRight || c.mark == Corner::kBottomRight;
      const bool bottom = c.mark == Corner::kBottomLeft || c.mark == Corner::kBottomRight;
      const RECTL expected{right ? cell.right - mw : cell.left, bottom ? cell.bottom - mh : cell.top,
                           right ? cell.right : cell.left + mw, bottom ? cell.bottom : cell.top + mh};
      RECTL mark{sheet.width, sheet.height, 0, 0};
      for (LONG y = 0; y < sheet.height; ++y)
        for (LONG x = 0; x < sheet.width; ++x)
          if (sheet.At(x, y) & 0x8) {
            mark.left = std::min(mark.left, x);
            mark.top = std::min(mark.top, y);
            mark.right = std::max(mark.right, x + 1);
            mark.bottom = std::max(mark.bottom, y + 1);
          }
      const LONG slack = std::max(sx, sy);
      EXPECT_TRUE(std::abs(mark.left - expected.left) <= slack && std::abs(mark.top - expected.top) <= slack &&
                  std::abs(mark.right - expected.right) <= slack && std::abs(mark.bottom - expected.bottom) <= slack)
          << "page " << side + 1 << "'s mark at " << Describe(mark) << ", not at " << Describe(expected)
          << " in its cell " << Describe(cell);
    }
  }
}

// Envelope Monarch at 300 dpi (drawn doubled): a small sheet that shows
// every fault of the placement; A5 where the sheet is printed on both sides
// (an envelope is not); Letter, where a booklet's page is narrower than the
// sheet.
JobSettings Monarch(int multipage, bool banding, short orientation = DMORIENT_PORTRAIT, int quality = -1) {
  return JobSettings{kColour, quality, true, multipage, banding, orientation, false, DMPAPER_ENV_MONARCH};
}
JobSettings A5(int multipage, bool banding, short orientation = DMORIENT_PORTRAIT) {
  return JobSettings{kColour, -1, true, multipage, banding, orientation, false, DMPAPER_A5};
}
JobSettings Letter(int multipage, bool banding) {
  return JobSettings{kColour, -1, true, multipage, banding, DMORIENT_PORTRAIT, false, DMPAPER_LETTER};
}
constexpr short kLandscape = DMORIENT_LANDSCAPE;

// Every layout in plane mode on portrait sheets, where fitted cells turn
// the page a quarter; the fitted layouts, a booklet and the poster in
// banding mode; landscape sheets, also with their pages turned by half (the
// portrait-turn setting turns a landscape sheet's fitted cells); back sides;
// booklets with a binding margin or read from right to left; frames; the
// other resolutions and the other sample printers.
const CellCase kCellCases[] = {
    {"Plane1", Monarch(0, false)},
    {"Plane2", Monarch(1, false)},
    {"Plane4", Monarch(2, false)},
    {"Plane6", Monarch(3, false)},
    {"Plane8", Monarch(4, false)},
    {"Plane9", Monarch(5, false)},
    {"Plane16", Monarch(6, false)},
    {"PlaneLetterBooklet", Letter(0, false), Sheet::kBooklet},
    {"PlaneTwoUpBooklet", Monarch(0, false), Sheet::kTwoUpBooklet},
    {"PlanePoster", Monarch(0, false), Sheet::kPoster},
    {"Banding2", Monarch(1, true)},
    {"Banding6", Monarch(3, true)},
    {"Banding8", Monarch(4, true)},
    {"BandingLandscapeRightToLeftBookletMargin", Monarch(0, true, kLandscape), Sheet::kRightToLeftBooklet, false,
     false, 200},
    {"BandingPoster", Monarch(0, true), Sheet::kPoster},
    {"Plane6TwoSided", A5(3, false), Sheet::kNup, true},
    {"PlaneLandscape2TwoSided", A5(1, false, kLandscape), Sheet::kNup, true},
    {"PlaneLandscape6Turned", Monarch(3, false, kLandscape), Sheet::kNup, false, false, 0, true},
    {"BandingLandscape2TurnedTwoSided", A5(1, true, kLandscape), Sheet::kNup, true, false, 0, true},
    {"Banding6TurnedTwoSided", A5(3, true), Sheet::kNup, true, false, 0, true},
    {"BandingLandscapeTwoUpBooklet", Monarch(0, true, kLandscape), Sheet::kTwoUpBooklet},
    {"PlaneLandscapePoster", Monarch(0, false, kLandscape), Sheet::kPoster},
    {"PlaneBookletMargin", A5(0, false), Sheet::kBooklet, true, false, 200},
    {"BandingBookletMargin", Monarch(0, true), Sheet::kBooklet, false, false, 200},
    {"PlaneLandscapeTwoUpBookletMargin", Monarch(0, false, kLandscape), Sheet::kTwoUpBooklet, false, false, 200},
    {"BandingTwoUpBookletMargin", Monarch(0, true), Sheet::kTwoUpBooklet, false, false, 200},
    {"Plane6Frames600", Monarch(3, false, DMORIENT_PORTRAIT, -2), Sheet::kNup, false, true},
    {"Banding8Frames600", Monarch(4, true, DMORIENT_PORTRAIT, -2), Sheet::kNup, false, true},
    {"Banding2At600x1200", Monarch(1, true, DMORIENT_PORTRAIT, -3)},
    {"Plane6TwoBit", Monarch(3, false, DMORIENT_PORTRAIT, -4)},
    {"Banding8TwoBit", Monarch(4, true, DMORIENT_PORTRAIT, -4)},
    {"A3Printer6", JobSettings{kA3, -2, true, 3, true, DMORIENT_PORTRAIT, false, DMPAPER_A5}},
    {"Mono6", JobSettings{kMono, -1, true, 3, false, DMORIENT_PORTRAIT, false, DMPAPER_ENV_DL}},
    {"MonoBanding2", JobSettings{kMono, -2, true, 1, true, DMORIENT_PORTRAIT, false, DMPAPER_ENV_DL}},
    // A page alone on its sheet: fitted to a smaller and a larger paper of
    // another shape, beside a binding margin of 0.79 in on each edge, fitted
    // to a paper fed long edge first; at the other resolutions and on the
    // other sample printers too.
    {.name = "PlaneFitSmaller", .settings = A5(0, false), .fitTo = DMPAPER_ENV_MONARCH},
    {.name = "BandingFitSmaller", .settings = A5(0, true), .fitTo = DMPAPER_ENV_MONARCH},
    {.name = "PlaneLandscapeFitLarger", .settings = Monarch(0, false, kLandscape), .fitTo = DMPAPER_A5},
    {.name = "BandingFitLarger", .settings = Monarch(0, true), .fitTo = DMPAPER_A5},
    {.name = "PlaneMargin1", .settings = A5(0, false), .binding = 201},
    {.name = "BandingLandscapeMargin1", .settings = A5(0, true, kLandscape), .binding = 201},
    {.name = "PlaneMargin2TwoSided", .settings = A5(0, false), .duplex = true, .binding = 201, .edge = 2},
    {.name = "BandingMargin2", .settings = A5(0, true), .binding = 201, .edge = 2},
    {.name = "PlaneLandscapeMargin3", .settings = A5(0, false, kLandscape), .binding = 201, .edge = 3},
    {.name = "BandingMargin3", .settings = A5(0, true), .binding = 201, .edge = 3},
    {.name = "PlaneMargin4", .settings = A5(0, false), .binding = 201, .edge = 4},
    {.name = "BandingMargin4ShortEdge",
     .settings = A5(0, true),
     .duplex = true,
     .binding = 201,
     .edge = 4,
     .shortEdge = true},
    {.name = "PlaneFitLongEdgeFed", .settings = Letter(0, false), .fitTo = DMPAPER_A5, .longEdgeFed = true},
    {.name = "BandingFitLongEdgeFed", .settings = Letter(0, true), .fitTo = DMPAPER_A5, .longEdgeFed = true},
    {.name = "BandingMargin1At600x1200", .settings = Monarch(0, true, DMORIENT_PORTRAIT, -3), .binding = 201},
    {.name = "A3PrinterFitSmallerTwoBit",
     .settings = JobSettings{kA3, -4, true, 0, false, DMORIENT_PORTRAIT, false, DMPAPER_LETTER},
     .fitTo = DMPAPER_A5},
    {.name = "MonoBandingMargin3",
     .settings = JobSettings{kMono, -2, true, 0, true, DMORIENT_PORTRAIT, false, DMPAPER_ENV_DL},
     .binding = 201,
     .edge = 3},
    // Three pages alone on one-sided sheets, each turned as the first is:
    // portrait pages turned by half; landscape pages turned (each turned a
    // quarter the other way); on a paper fed long edge first, which turns
    // its upright pages by half, beside a binding margin; and there turned
    // landscape pages, which lie along the plane's lines.
    {.name = "PlaneTurnedThreePages", .settings = A5(0, false), .turned = true, .markedPages = 3,
     .mark = Corner::kBottomRight},
    {.name = "BandingTurnedThreePages", .settings = A5(0, true), .turned = true, .markedPages = 3,
     .mark = Corner::kBottomRight},
    {.name = "PlaneLandscapeTurnedThreePages", .settings = A5(0, false, kLandscape), .markedPages = 3,
     .mark = Corner::kTopRight, .landscapeTurned = true},
    {.name = "BandingLandscapeTurnedThreePages", .settings = A5(0, true, kLandscape), .markedPages = 3,
     .mark = Corner::kTopRight, .landscapeTurned = true},
    {.name = "PlaneMargin1LongEdgeFedThreePages", .settings = A5(0, false), .binding = 201, .longEdgeFed = true,
     .markedPages = 3, .mark = Corner::kTopRight},
    {.name = "BandingMargin1LongEdgeFedThreePages", .settings = A5(0, true), .binding = 201, .longEdgeFed = true,
     .markedPages = 3, .mark = Corner::kTopRight},
    {.name = "PlaneLandscapeTurnedMargin2LongEdgeFedThreePages", .settings = A5(0, false, kLandscape),
     .binding = 201, .edge = 2, .longEdgeFed = true, .markedPages = 3, .mark = Corner::kBottomRight,
     .landscapeTurned = true},
    {.name = "BandingLandscapeTurnedMargin2LongEdgeFedThreePages", .settings = A5(0, true, kLandscape),
     .binding = 201, .edge = 2, .longEdgeFed = true, .markedPages = 3, .mark = Corner::kBottomRight,
     .landscapeTurned = true},
    // A poster on a paper fed long edge first: its whole page, turned to the
    // paper, fills the plane.
    {.name = "PlanePosterLongEdgeFed", .settings = A5(0, false), .sheet = Sheet::kPoster, .longEdgeFed = true},
    {.name = "BandingPosterLongEdgeFed", .settings = A5(0, true), .sheet = Sheet::kPoster, .longEdgeFed = true},
};
INSTANTIATE_TEST_SUITE_P(Layouts, SheetCells, ::testing::ValuesIn(kCellCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Forms over solid pages: a frame the size of the job paper's printable
// area lies over the area the page fills, beside a margin on each edge (of
// portrait and landscape pages),
// fitted to a smaller and a larger paper, at 300 dpi drawn doubled (the
// A5 rows), two bits per pixel and 600 x 1200, on a two-sided sheet's back,
// over a 4-up sheet's cells; the A3 printer's permanent overlay moves with
// a page beside a margin; a colour form prints on pages that drew nothing.
const CellCase kFormCases[] = {
    {.name = "PlaneFormMargin1", .settings = A5(0, false), .binding = 201, .form = Form::kFrame},
    {.name = "BandingFormMargin1", .settings = A5(0, true), .binding = 201, .form = Form::kFrame},
    {.name = "PlaneFormMargin2", .settings = A5(0, false), .binding = 201, .edge = 2, .form = Form::kFrame},
    {.name = "BandingFormMargin2", .settings = A5(0, true), .binding = 201, .edge = 2, .form = Form::kFrame},
    {.name = "PlaneFormMargin3", .settings = A5(0, false), .binding = 201, .edge = 3, .form = Form::kFrame},
    {.name = "BandingFormMargin4", .settings = A5(0, true), .binding = 201, .edge = 4, .form = Form::kFrame},
    {.name = "PlaneFormLandscapeMargin1", .settings = A5(0, false, kLandscape), .binding = 201, .form = Form::kFrame},
    {.name = "BandingFormLandscapeMargin1", .settings = A5(0, true, kLandscape), .binding = 201, .form = Form::kFrame},
    {.name = "PlaneFormFitSmaller", .settings = A5(0, false), .fitTo = DMPAPER_ENV_MONARCH, .form = Form::kFrame},
    {.name = "BandingFormFitSmaller", .settings = A5(0, true), .fitTo = DMPAPER_ENV_MONARCH, .form = Form::kFrame},
    {.name = "PlaneFormFitLarger", .settings = Monarch(0, false), .fitTo = DMPAPER_A5, .form = Form::kFrame},
    {.name = "BandingFormFitLarger", .settings = Monarch(0, true), .fitTo = DMPAPER_A5, .form = Form::kFrame},
    {.name = "PlaneFormTwoBitMargin1",
     .settings = Monarch(0, false, DMORIENT_PORTRAIT, -4),
     .binding = 201,
     .form = Form::kFrame},
    {.name = "BandingFormTwoBitMargin1",
     .settings = Monarch(0, true, DMORIENT_PORTRAIT, -4),
     .binding = 201,
     .form = Form::kFrame},
    {.name = "PlaneForm600x1200Margin2",
     .settings = Monarch(0, false, DMORIENT_PORTRAIT, -3),
     .binding = 201,
     .edge = 2,
     .form = Form::kFrame},
    {.name = "BandingForm600x1200Margin2",
     .settings = Monarch(0, true, DMORIENT_PORTRAIT, -3),
     .binding = 201,
     .edge = 2,
     .form = Form::kFrame},
    {.name = "PlaneFormMargin1TwoSided", .settings = A5(0, false), .duplex = true, .binding = 201, .form = Form::kFrame},
    {.name = "BandingFormMargin1TwoSided", .settings = A5(0, true), .duplex = true, .binding = 201, .form = Form::kFrame},
    {.name = "PlaneForm4Margin1", .settings = A5(2, false), .binding = 201, .form = Form::kFrame},
    {.name = "BandingForm4Margin1", .settings = A5(2, true), .binding = 201, .form = Form::kFrame},
    {.name = "PlanePermanentFormMargin1",
     .settings = JobSettings{kA3, -2, true, 0, false, DMORIENT_PORTRAIT, false, DMPAPER_A5},
     .binding = 201,
     .form = Form::kPermanent},
    {.name = "BandingPermanentFormMargin1",
     .settings = JobSettings{kA3, -2, true, 0, true, DMORIENT_PORTRAIT, false, DMPAPER_A5},
     .binding = 201,
     .form = Form::kPermanent},
    {.name = "PlaneColourFormOverWhitePages", .settings = A5(0, false), .form = Form::kColourOverWhite},
    {.name = "BandingColourFormOverWhitePages", .settings = A5(0, true), .form = Form::kColourOverWhite},
};
INSTANTIATE_TEST_SUITE_P(Forms, SheetCells, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Banding mode against plane mode ---------------------------------------------------

// A DIB of bpp bits per pixel with random pixels (and a random colour table
// up to 8 bits), top-down.
ktrvhost::ImagePtr RandomDib(int bpp, LONG width, LONG height, uint32_t seed) {
  std::mt19937 rng(seed);
  const ULONG colours = bpp <= 8 ? 1u << bpp : 0;
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 4 * colours);
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), width, -height, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(info.data(), &h, sizeof h);
  for (std::size_t i = sizeof h; i < info.size(); ++i) info[i] = (i % 4 == 3) ? 0 : static_cast<BYTE>(rng());
  if (bpp == 1) {  // black and a colour
    std::memset(info.data() + sizeof h, 0, 4);
    info[sizeof h + 4] = 0x20, info[sizeof h + 5] = 0xA0, info[sizeof h + 6] = 0xE0;
  }
  const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
  std::vector<BYTE> bits(stride * height);
  for (BYTE& b : bits) b = static_cast<BYTE>(rng());
  std::string error;
  auto image = ktrvhost::Image::FromDib(reinterpret_cast<const BITMAPINFO*>(info.data()), info.size(), bits.data(),
                                        bits.size(), error);
  EXPECT_TRUE(image) << error;
  return image;
}

// One page of every kind of drawing the blit hooks carry, placed by
// thousandths of the logical page: bitmaps of 24, 1, 8 and 4 bits 1:1, a
// stretched bitmap, solid fills (colours, white over a bitmap, black), a
// hatch and a pattern brush, and fills through a clip of five rectangles.
// `images` receives the logical rectangles of the bitmaps, the stretch last.
bool DrawComparisonPage(GdiHost& host, std::vector<RECTL>* images) {
  const LONG w = static_cast<LONG>(host.GdiInfo().ulHorzRes), h = static_cast<LONG>(host.GdiInfo().ulVertRes);
  auto at = [&](LONG x, LONG y, LONG x2, LONG y2) {
    return RECTL{x * w / 1000, y * h / 1000, x2 * w / 1000, y2 * h / 1000};
  };
  auto sized = [](POINTL p, LONG width, LONG height) { return RECTL{p.x, p.y, p.x + width, p.y + height}; };
  const POINTL corner{30 * w / 1000, 30 * h / 1000};
  const ktrvhost::ImagePtr tile = PrintJob::Picture(13, 7);
  struct Blit {
    RECTL target;
    ktrvhost::ImagePtr image;
  } blits[] = {
      {sized(corner, 301, 203), PrintJob::Picture(301, 203)},
      {sized(POINTL{corner.x, corner.y + 260}, 157, 91), RandomDib(1, 157, 91, 1)},
      {sized(POINTL{corner.x + 200, corner.y + 260}, 133, 77), RandomDib(8, 133, 77, 2)},
      {sized(POINTL{corner.x + 360, corner.y + 260}, 61, 45), RandomDib(4, 61, 45, 3)},
  };
  bool ok = true;
  for (const Blit& b : blits) {
    ok = host.BitBlt(b.target, b.image, POINTL{0, 0}) && ok;
    images->push_back(b.target);
  }
  const RECTL stretch = at(420, 40, 960, 300);
  ok = host.StretchBlt(stretch, blits[0].image, RECTL{0, 0, 301, 203}) && ok;
  images->push_back(stretch);
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(30, 160, 90), RGB(128, 128, 128), RGB(250, 220, 40), RGB(0, 0, 0)};
  for (int i = 0; i < 5; ++i)
    ok = host.FillRect(at(40 + 180 * i, 400, 200 + 180 * i, 520), ktrvhost::Brush::Solid(colours[i])) && ok;
  ok = host.FillRect(at(60, 60, 120, 90), ktrvhost::Brush::Solid(RGB(255, 255, 255))) && ok;
  const ktrvhost::Brush hatch = ktrvhost::Brush::Hatch(HS_DIAGCROSS, RGB(200, 20, 20), RGB(230, 240, 255));
  ok = host.FillRect(at(40, 560, 480, 700), hatch) && ok;
  ok = host.FillRect(at(520, 560, 960, 700), ktrvhost::Brush::Pattern(tile)) && ok;
  const RECTL pieces[] = {at(40, 740, 300, 800), at(100, 780, 400, 900), at(500, 740, 960, 760),
                          at(500, 800, 960, 820), at(700, 850, 720, 980)};
  host.SetClip(pieces);
  ok = host.FillRect(at(0, 720, 1000, 1000), ktrvhost::Brush::Solid(RGB(20, 60, 220))) && ok;
  ok = host.FillRect(at(0, 900, 1000, 1000), ktrvhost::Brush::Pattern(tile)) && ok;
  host.SetClip({});
  return ok;
}

int Level(const jobdecoder::DecodedPage& page, char plane, int x, int y) {
  const auto it = page.planes.find(plane);
  if (it == page.planes.end() || x >= it->second.width || y >= it->second.height) return 0;
  return it->second.At(x, y);
}

// Where two pages differ, by cause: pure black (plane mode's pixel holds
// all four inks where banding's holds K alone), inside an area where the
// two modes are known to differ, and anything else.
struct Differences {
  long pureBlack = 0;
  long known = 0;
  long other = 0;
  POINTL firstOther{-1, -1};
};

Differences Classify(const jobdecoder::DecodedPage& banding, const jobdecoder::DecodedPage& plane,
                     const std::vector<RECTL>& knownAreas) {
  Differences d;
  int width = 0, height = 0, full = 1;
  for (const auto* page : {&banding, &plane})
    for (const auto& [name, p] : page->planes) {
      width = std::max(width, p.width);
      height = std::max(height, p.height);
      if (p.bits == 2) full = 3;
    }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int b[4], p[4];
      bool same = true;
      for (int i = 0; i < 4; ++i) {
        b[i] = Level(banding, "CMYK"[i], x, y);
        p[i] = Level(plane, "CMYK"[i], x, y);
        same = same && b[i] == p[i];
      }
      if (same) continue;
      // Plane mode's page end strips C, M and Y from all-ink pixels (from
      // the all-black brush, or screened so by the transform) that banding
      // mode keeps, and keeps them on the pixels its rule leaves rich.
      const bool allInkBand = b[0] == full && b[1] == full && b[2] == full && b[3] == full;
      if ((allInkBand && p[3] == full && !p[0] && !p[1] && !p[2]) ||
          (p[0] && p[1] && p[2] && p[3] == b[3] && b[3] && !b[0] && !b[1] && !b[2])) {
        ++d.pureBlack;
        continue;
      }
      bool known = false;
      for (const RECTL& r : knownAreas) known = known || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      if (known) {
        ++d.known;
      } else if (d.other++ == 0) {
        d.firstOther = POINTL{x, y};
      }
    }
  return d;
}

constexpr int kSetDevicePatterns = 11036;

class BandingAgainstPlane : public PrintJob, public ::testing::WithParamInterface<HostCase> {
 protected:
  jobdecoder::DecodedPage DrawAndDecode(JobSettings s, bool banding, std::vector<RECTL>* images, GDIINFO* gdi) {
    s.banding = banding;
    // Both modes convert through the job's image transform: plane mode
    // takes the graphics transforms for solid colours and one-bit bitmaps,
    // which banding mode (GDI drawing every object on the band) cannot tell
    // apart; with one block in every slot the two modes are compared alone.
    ktrvhost::HostOptions options;
    options.escapeInput = ImageTransformInEverySlot();
    GdiHost host(options);
    EXPECT_TRUE(Open(host, s));
    EXPECT_TRUE(StartJob(host));
    // Pattern brushes at their own size: without this plane mode scales
    // them to the 300-dpi size (twice as large at 600 dpi), while GDI's
    // engine draws them pixel for pixel in banding mode.
    EXPECT_EQ(host.ExtEscape(kSetDevicePatterns, 0, nullptr, 0, nullptr), static_cast<int>(kDevicePatternsSet));
    EXPECT_TRUE(host.StartPage()) << host.LastError();
    images->clear();
    EXPECT_TRUE(DrawComparisonPage(host, images)) << host.LastError();
    EXPECT_TRUE(host.EndPage()) << host.LastError();
    EXPECT_EQ(host.LastPageDrawFailures(), 0);
    *gdi = host.GdiInfo();
    EXPECT_TRUE(host.EndDoc()) << host.LastError();
    host.DeleteDC();
    DecodedJob job = Decode(true);
    EXPECT_EQ(job.status, 0) << job.errors;
    return job.pages.empty() ? jobdecoder::DecodedPage{} : job.pages[0];
  }
};

// The same page drawn by GDI's engine on the band bitmap and converted band
// by band (banding mode), and drawn by the driver's renderers straight into
// the page planes (plane mode), decodes to the same planes except where the
// two modes are specified to differ:
// - pure black: plane mode draws a black brush painted or copied with the
//   all-black brush (ink in all four planes) and reduces it to K at the
//   page end by the pure-black rule, which keeps C, M and Y on the pixels
//   the rule keeps rich (single pixels, the left of two, run ends a word
//   leaves); banding mode separates the black through the transform (the
//   black fill's area), and keeps C, M and Y on pixels the transform's
//   screens put all four inks on, which plane mode's rule strips;
// - stretches where the page doubles logical pixels (300 dpi drawn doubled,
//   600 x 1200): banding scales onto the logical grid and the band
//   conversion doubles, plane mode scales straight onto the device grid, so
//   nearest-neighbour picks can differ by one source pixel along the
//   doubled axes;
// - bitmaps on a turned page: plane mode screens them in the source's
//   orientation through the turned screens, phased at the clip's logical
//   corner by the turned screens' rules, so their dots do not fall on the
//   page screen's phase, which banding mode uses for the whole page.
// Everything else (1:1 bitmaps of every depth, solid, hatch and pattern
// fills, complex clips, N-up cells) is the same pixel for pixel.
TEST_P(BandingAgainstPlane, SamePageSamePlanesButWhereSpecifiedToDiffer) {
  const JobSettings s = GetParam().settings;
  std::vector<RECTL> images;
  GDIINFO gdi{};
  const jobdecoder::DecodedPage banding = DrawAndDecode(s, true, &images, &gdi);
  const jobdecoder::DecodedPage plane = DrawAndDecode(s, false, &images, &gdi);
  if (banding.planes.empty() && plane.planes.empty()) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(banding.planes.count('K'), 1u);
  ASSERT_EQ(plane.planes.count('K'), 1u);

  // The areas of known differences on the page, a few pixels wider for the
  // page's placement on the paper.
  const bool landscape = s.orientation == DMORIENT_LANDSCAPE;
  const LONG sx = s.quality == -1 ? 2 : 1, sy = (s.quality == -1 || s.quality == -3) ? 2 : 1;
  std::vector<RECTL> known;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const bool stretch = i + 1 == images.size();
    if (!landscape && !(stretch && (sx == 2 || sy == 2))) continue;
    RECTL r = images[i];
    const LONG logicalWidth = static_cast<LONG>(gdi.ulHorzRes);
    if (landscape) r = RECTL{r.top, logicalWidth - r.right, r.bottom, logicalWidth - r.left};
    const LONG margin = 16;
    known.push_back(RECTL{r.left * sx - margin, r.top * sy - margin, r.right * sx + margin, r.bottom * sy + margin});
  }
  {  // the black fill, the all-black brush in plane mode
    const LONG w = static_cast<LONG>(gdi.ulHorzRes), h = static_cast<LONG>(gdi.ulVertRes);
    RECTL r{(40 + 180 * 4) * w / 1000, 400 * h / 1000, (200 + 180 * 4) * w / 1000, 520 * h / 1000};
    if (landscape) r = RECTL{r.top, w - r.right, r.bottom, w - r.left};
    known.push_back(RECTL{r.left * sx, r.top * sy, r.right * sx, r.bottom * sy});
  }
  const Differences d = Classify(banding, plane, known);
  std::printf("%s: %ld pure-black pixels, %ld pixels where specified to differ, %ld others\n", GetParam().name,
              d.pureBlack, d.known, d.other);
  EXPECT_EQ(d.other, 0) << "first at (" << d.firstOther.x << ", " << d.firstOther.y << ")";
}

const HostCase kComparisonCases[] = {
    {"Colour600", {kColour, -2, true, 0, true, DMORIENT_PORTRAIT, false, DMPAPER_ENV_MONARCH}},
    {"Colour300", {kColour, -1, true, 0, true, DMORIENT_PORTRAIT, false, DMPAPER_ENV_MONARCH}},
    {"Colour600x1200", {kColour, -3, true, 0, true, DMORIENT_PORTRAIT, false, DMPAPER_ENV_MONARCH}},
    {"ColourTwoBit", {kColour, -4, true, 0, true, DMORIENT_PORTRAIT, false, DMPAPER_ENV_MONARCH}},
    {"Mono600", {kMono, -2, true, 0, true, DMORIENT_PORTRAIT, false, DMPAPER_ENV_MONARCH}},
    {"Colour600Landscape", {kColour, -2, true, 0, true, DMORIENT_LANDSCAPE, false, DMPAPER_ENV_MONARCH}},
    {"Colour600Nup", {kColour, -2, true, 2, true, DMORIENT_PORTRAIT, false, DMPAPER_ENV_MONARCH}},
};
INSTANTIATE_TEST_SUITE_P(Pages, BandingAgainstPlane, ::testing::ValuesIn(kComparisonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Solid colours against images -------------------------------------------------------

// Ink of one plane, C, M, Y, K, as a fraction of a square of `size` pixels.
struct Coverage {
  double ink[4] = {};
};

// The coverage of the square of `size` pixels that starts `inset` pixels
// inside the ink found in `window` (any plane): the drawn square's own ink,
// away from its edges.
Coverage SquareCoverage(const jobdecoder::DecodedPage& page, const RECTL& window, int inset, int size) {
  LONG left = window.right, top = window.bottom;
  for (const auto& [name, plane] : page.planes)
    for (LONG y = std::max<LONG>(window.top, 0); y < std::min<LONG>(window.bottom, plane.height); ++y)
      for (LONG x = std::max<LONG>(window.left, 0); x < std::min<LONG>(window.right, plane.width); ++x)
        if (plane.At(x, y)) {
          left = std::min(left, x);
          top = std::min(top, y);
        }
  Coverage c;
  for (int i = 0; i < 4; ++i) {
    long ink = 0;
    for (LONG y = top + inset; y < top + inset + size; ++y)
      for (LONG x = left + inset; x < left + inset + size; ++x) ink += Level(page, "CMYK"[i], x, y) != 0;
    c.ink[i] = static_cast<double>(ink) / (static_cast<double>(size) * size);
  }
  return c;
}

// A solid fill and an image of the same colour, side by side, printed in
// both modes. The two modes are specified to convert them differently:
// - banding mode: GDI's engine draws both into the band, and the band
//   converter takes the whole band through the image transform (slot 0),
//   so the fill prints as the image does;
// - plane mode: the driver realises the solid brush through the graphics
//   transform (slot 1: the job set-up's second parameter set, which maps
//   the monitor's primary and secondary hues onto the printer's own, and
//   the second lookup-table variant), while an image of more than one bit
//   per pixel keeps the image transform. So the fill prints as an image
//   converted through the graphics block does, and not as the image.
// Coverage is counted over 1,040 pixels square, a whole number of periods
// of every 600-dpi colour screen (52 for C and M, 16 for Y, 40 for K), so
// it is the screen's mean at the plane's level wherever the dots fall: the
// same level gives the same coverage. The tolerance, 0.01, is one step of
// the screens' 128 levels (0.0078) rounded up; the two transforms differ
// by 0.29 in M for the blue and 0.30 in Y for the magenta.
TEST_F(PrintJob, SolidFillsTakeTheGraphicsTransformInPlaneModeOnly) {
  constexpr int kSetColorTransform0 = 11040, kSetColorTransform1 = 11041;
  static constexpr LONG kSide = 1100, kGap = 150, kInset = 24, kMeasured = 1040;
  const COLORREF colours[] = {RGB(0, 150, 220), RGB(220, 0, 120)};
  auto graphicsBlock = std::make_shared<std::vector<BYTE>>();

  struct Printed {
    Coverage fill[2], image[2];
  };
  // `hook` sees (and may change) the escapes of the job's set-up.
  auto print = [&](bool banding, std::function<void(int, std::vector<BYTE>&)> hook, Printed* out) {
    JobSettings s;
    s.banding = banding;
    ktrvhost::HostOptions options;
    options.escapeInput = std::move(hook);
    GdiHost host(options);
    ASSERT_TRUE(Open(host, s));
    ASSERT_TRUE(StartJob(host));
    ASSERT_TRUE(host.StartPage()) << host.LastError();
    RECTL fills[2], images[2];
    for (int i = 0; i < 2; ++i) {
      const LONG top = kGap + i * (kSide + kGap);
      fills[i] = RECTL{kGap, top, kGap + kSide, top + kSide};
      images[i] = RECTL{2 * kGap + kSide, top, 2 * (kGap + kSide), top + kSide};
      const BYTE rgb[3] = {GetRValue(colours[i]), GetGValue(colours[i]), GetBValue(colours[i])};
      std::vector<BYTE> pixels;
      for (LONG p = 0; p < kSide * kSide; ++p) pixels.insert(pixels.end(), rgb, rgb + 3);
      ASSERT_TRUE(host.FillRect(fills[i], ktrvhost::Brush::Solid(colours[i]))) << host.LastError();
      ASSERT_TRUE(host.BitBlt(images[i], ktrvhost::Image::FromRgb(kSide, kSide, pixels.data(), 3 * kSide),
                              POINTL{0, 0}))
          << host.LastError();
    }
    ASSERT_TRUE(host.EndPage()) << host.LastError();
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    host.DeleteDC();
    const DecodedJob job = Decode(true);
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(job.status, 0) << job.errors;
    ASSERT_EQ(job.pages.size(), 1u);
    // Each square is found by its ink, in a margin around where it was
    // drawn that stays clear of its neighbours.
    const auto window = [](RECTL r) {
      return RECTL{r.left - kGap / 3, r.top - kGap / 3, r.right + kGap / 3, r.bottom + kGap / 3};
    };
    for (int i = 0; i < 2; ++i) {
      out->fill[i] = SquareCoverage(job.pages[0], window(fills[i]), kInset, kMeasured);
      out->image[i] = SquareCoverage(job.pages[0], window(images[i]), kInset, kMeasured);
    }
  };

  Printed band, plane, planeGraphicsImage;
  print(true, nullptr, &band);
  if (HasFatalFailure() || IsSkipped()) return;
  // Plane mode as the job's set-up sends it; its graphics block is kept.
  print(
      false,
      [graphicsBlock](int escape, std::vector<BYTE>& input) {
        if (escape == kSetColorTransform1) *graphicsBlock = input;
      },
      &plane);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(graphicsBlock->empty());
  // Plane mode again with the graphics block in the image slot as well.
  print(
      false,
      [graphicsBlock](int escape, std::vector<BYTE>& input) {
        if (escape == kSetColorTransform0) input = *graphicsBlock;
      },
      &planeGraphicsImage);
  if (HasFatalFailure()) return;

  constexpr double kTolerance = 0.01;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "RGB(0, 150, 220)" : "RGB(220, 0, 120)");
    double largest = 0;
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(std::string("plane ") + "CMYK"[p]);
      std::printf("%s %c: banding fill %.3f image %.3f; plane fill %.3f image %.3f\n",
                  i == 0 ? "RGB(0, 150, 220)" : "RGB(220, 0, 120)", "CMYK"[p], band.fill[i].ink[p],
                  band.image[i].ink[p], plane.fill[i].ink[p], plane.image[i].ink[p]);
      EXPECT_NEAR(band.fill[i].ink[p], band.image[i].ink[p], kTolerance);
      EXPECT_NEAR(plane.image[i].ink[p], band.image[i].ink[p], kTolerance);
      EXPECT_NEAR(plane.fill[i].ink[p], planeGraphicsImage.image[i].ink[p], kTolerance);
      EXPECT_NEAR(planeGraphicsImage.fill[i].ink[p], plane.fill[i].ink[p], kTolerance);
      largest = std::max(largest, std::abs(plane.fill[i].ink[p] - plane.image[i].ink[p]));
    }
    // The graphics transform moves both colours toward the printer's own
    // hues: the blue gains magenta, the magenta yellow.
    EXPECT_GT(largest, 0.2);
  }
}

// ---- The interface DLL's part --------------------------------------------------------------

std::string JobText() {
  std::ifstream in(platform::MapPath(kJob), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An application's DEVMODE without the driver's part, for a custom size:
// the events merge it into the printer's, and that is what the graphics DLL
// prints with; the paper unit reaches it by its escape.
TEST_F(PrintJob, TheEventsDevmodeAndPaperUnitReachTheGraphicsDll) {
  struct Case {
    const char* name;
    bool driverRecord;
    int16_t unitWord;
    const char* expected;
  } const kCases[] = {
      {"public part only", false, 0, "@PJL SET ZEVUNITOFMEASURE=MILLIMETER\n@PJL SET ZEVXDIMENSIONMILLIMETER=200\n"
                                     "@PJL SET ZEVYDIMENSIONMILLIMETER=280\n"},
      {"driver record in inches", true, 1, "@PJL SET ZEVUNITOFMEASURE=INCH\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetPrinterData(kColour, true);
    std::vector<BYTE> bytes = GdiHost::DefaultDevmode(kColour);
    auto* d = reinterpret_cast<DriverDevmode*>(bytes.data());
    d->Public.dmPaperSize = 256;
    d->Public.dmPaperWidth = 2000;
    d->Public.dmPaperLength = 2800;
    d->Public.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    d->Private.UDDispType = c.unitWord;
    if (!c.driverRecord) d->Public.dmDriverExtra = 0;
    GdiHost host;
    ASSERT_TRUE(host.CreateDC(kColour, &d->Public)) << host.LastError();
    ASSERT_EQ(host.Devmode().size(), sizeof(DriverDevmode));
    EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(host.Devmode().data())->dmPaperSize, 256);
    ASSERT_TRUE(StartJob(host));
    ASSERT_TRUE(host.StartPage());
    ASSERT_TRUE(host.EndPage()) << host.LastError();
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    ASSERT_TRUE(host.DeleteDC());
    EXPECT_NE(JobText().find(c.expected), std::string::npos) << JobText().substr(0, 1500);
  }
}

// A secure job that asks at print time, through the whole chain: the
// prompt's PIN reaches the job only in its one PJL line; a cancelled prompt
// leaves the job without a PIN, and its first page cancels it with that
// cause (nothing with a password reaches the printer); the next job's
// prompt gives it the PIN typed there, also over an older one.
TEST_F(PrintJob, SecureJobsPinFromThePrintTimePrompt) {
  struct Case {
    const char* name;
    bool hadPin;       // the DEVMODE carries PIN 1111 already
    const char16_t* pin;  // typed; null: Cancel
    bool prints;
  } const kCases[] = {
      {"prompt cancelled, no PIN", false, nullptr, false},
      {"prompt again: OK with a PIN", false, u"4321", true},
      {"OK replaces the PIN the settings had", true, u"4321", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetPrinterData(kColour, true);
    std::vector<BYTE> bytes = GdiHost::DefaultDevmode(kColour);
    auto* d = reinterpret_cast<DriverDevmode*>(bytes.data());
    d->Public.dmPaperSize = DMPAPER_A5;
    d->Public.dmFields |= DM_PAPERSIZE;
    d->Private.UDwJobType = 2;
    d->Private.SecureJobFlags = kSecureJobAskEveryJob | (c.hadPin ? 0 : kSecureJobNewRecord);
    d->Private.JobPin = c.hadPin ? 1111 : 0;
    int prompts = 0;
    platform::SetTemplateScript(1101, [&](HWND dialog) {
      ++prompts;
      SetDlgItemTextW(dialog, 1112, u"");
      platform::TypeText(GetDlgItem(dialog, 1112), u"Payroll");
      if (c.pin) {
        SetDlgItemTextW(dialog, 1121, u"");
        platform::TypeText(GetDlgItem(dialog, 1121), c.pin);
      }
      platform::Click(GetDlgItem(dialog, c.pin ? IDOK : IDCANCEL));
    });
    GdiHost host;
    ASSERT_TRUE(host.CreateDC(kColour, &d->Public)) << host.LastError();
    const bool started = host.StartDoc(u"Host job", kJob);
    const bool printed = started && host.StartPage() && host.EndPage() && host.EndDoc();
    const std::string error = host.LastError();
    EXPECT_EQ(host.Aborted(), !c.prints);
    host.DeleteDC();
    platform::ClearTemplateScripts();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(printed, c.prints) << error;
    const std::string text = JobText();
    if (!c.prints) {
      EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
      EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
      continue;
    }
    const std::string password = "@PJL ZEVSECURE PASSWORD=4321 PERMANENT=ONCE\n";
    const std::size_t line = text.find(password);
    ASSERT_NE(line, std::string::npos) << text.substr(0, 600);
    EXPECT_EQ(text.find("PASSWORD"), line + 15);
    EXPECT_EQ(text.find("PASSWORD", line + password.size()), std::string::npos);
    EXPECT_EQ(text.find("4321"), line + 24);
    EXPECT_EQ(text.find("4321", line + password.size()), std::string::npos);
    EXPECT_EQ(text.find("1111"), std::string::npos);
  }
}

// The colour step through the colour engine and calibration module the
// driver installs: a colour job gets transforms built from the colour data
// and tone curves from the module's densities (the identity when the job
// turns calibration off); a monochrome job gets transforms built from the
// monochrome model's own colour data.
TEST_F(PrintJob, TheColourStepSendsTheEnginesTransformsAndCurves) {
  constexpr int kSetColorTransform0 = 11040, kSetToneCurves = 11044;
  constexpr std::size_t kBuiltOffset = 4;  // the block's "built from profiles" word
  // A printer printing darker than nominal: its curves take ink away.
  const std::u16string densities =
      u"0.08,0.30,0.52,0.85,1.13,1.36,1.55,0.08,0.30,0.52,0.85,1.13,1.36,1.55,"
      u"0.02,0.27,0.50,0.83,1.11,1.34,1.55,0.08,0.31,0.54,0.89,1.18,1.40,1.60,0,0,0,0";
  enum Curves { kIdentity, kCalibrated, kAny };
  struct Case {
    const char* name;
    const char16_t* printer;
    bool calibrationOff;
    INT built;
    Curves curves;
  } const kCases[] = {
      {"colour", kColour, false, 1, kCalibrated},
      {"colour, calibration off", kColour, true, 1, kIdentity},
      {"monochrome", kMono, false, 1, kAny},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetPrinterData(c.printer, true);
    {
      std::u16string name(c.printer);
      HANDLE handle = nullptr;
      ASSERT_TRUE(OpenPrinterW(name.data(), &handle, nullptr));
      std::u16string text = densities;
      EXPECT_EQ(SetPrinterDataW(handle, u"DCSSensorDensity", REG_SZ, reinterpret_cast<LPBYTE>(text.data()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
                static_cast<DWORD>(ERROR_SUCCESS));
      ClosePrinter(handle);
    }
    std::vector<BYTE> bytes = GdiHost::DefaultDevmode(c.printer);
    ASSERT_GE(bytes.size(), sizeof(DriverDevmode));
    auto* d = reinterpret_cast<DriverDevmode*>(bytes.data());
    d->Private.UDIgnoreDCS = c.calibrationOff ? 1 : 0;
    std::map<int, std::vector<BYTE>> sent;  // the first of each escape
    ktrvhost::HostOptions options;
    options.escapeInput = [&sent](int escape, std::vector<BYTE>& input) { sent.emplace(escape, input); };
    GdiHost host(options);
    ASSERT_TRUE(host.CreateDC(c.printer, &d->Public)) << host.LastError();
    ASSERT_TRUE(StartJob(host));
    ASSERT_TRUE(host.StartPage()) << host.LastError();
    ASSERT_TRUE(host.EndPage()) << host.LastError();
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    ASSERT_TRUE(host.DeleteDC());

    ASSERT_GE(sent[kSetColorTransform0].size(), kBuiltOffset + sizeof(INT));
    INT built = -1;
    std::memcpy(&built, sent[kSetColorTransform0].data() + kBuiltOffset, sizeof built);
    EXPECT_EQ(built, c.built);
    const std::vector<BYTE>& curves = sent[kSetToneCurves];
    ASSERT_EQ(curves.size(), 1024u);
    for (int k = 0; k < 4 && c.curves != kAny; ++k) {
      const BYTE* curve = curves.data() + 256 * k;
      if (c.curves == kIdentity) {
        for (int j = 0; j < 256; ++j) EXPECT_EQ(curve[j], j) << k << " " << j;
      } else {
        EXPECT_LT(curve[128], 128) << k;
        for (int j = 1; j < 256; ++j) EXPECT_GE(curve[j], curve[j - 1]) << k << " " << j;
      }
    }
  }
}

// The monochrome tone controls on a grey wedge (an image, through the grey
// converter), each moved from neutral (darkness and contrast 128, toner
// save off; the sample model's own defaults set all three): lower darkness
// darkens (more K), higher darkness and toner save lighten (less K);
// contrast spreads the dark and light halves apart or draws them together.
// Neutral prints the luminance ink as the fixed conversion does.
TEST_F(PrintJob, MonochromeToneControlsMoveTheKOfAGreyWedge) {
  constexpr LONG kWidth = 512, kHeight = 64;
  std::vector<BYTE> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x)
      std::memset(&rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3], static_cast<int>(x / 32 * 17), 3);
  const ktrvhost::ImagePtr wedge = ktrvhost::Image::FromRgb(kWidth, kHeight, rgb.data(), kWidth * 3);
  const RECTL area{300, 300, 300 + kWidth, 300 + kHeight};
  struct Ink {
    long dark = 0, light = 0;  // K under the dark and the light half of the page
    std::string file;
  };
  using Adjust = std::function<void(DriverDevmode&)>;
  bool noDecoder = false;
  auto print = [&](const Adjust& adjust, std::function<void(int, std::vector<BYTE>&)> hook, Ink* ink) {
    JobSettings s{kMono, -2, true, 0, true};
    s.adjust = [&adjust](DriverDevmode& d) {
      d.Private.UDDarkness = d.Private.UDContrast = 128;
      d.Private.UDTonerSave = 0;
      if (adjust) adjust(d);
    };
    ktrvhost::HostOptions options;
    options.escapeInput = std::move(hook);
    GdiHost host(options);
    ASSERT_TRUE(Open(host, s));
    ASSERT_TRUE(StartJob(host));
    ASSERT_TRUE(host.StartPage()) << host.LastError();
    ASSERT_TRUE(host.BitBlt(area, wedge, POINTL{0, 0})) << host.LastError();
    ASSERT_TRUE(host.EndPage()) << host.LastError();
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    ASSERT_TRUE(host.DeleteDC());
    std::ifstream in(platform::MapPath(kJob), std::ios::binary);
    ink->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const DecodedJob job = Decode(true);
    if (job.status == -1) {
      noDecoder = true;
      return;
    }
    ASSERT_EQ(job.status, 0) << job.errors;
    ASSERT_EQ(job.pages.size(), 1u);
    const DecodedPlane& k = job.pages[0].planes.at('K');
    for (int y = 0; y < k.height; ++y)
      for (int x = 0; x < k.width; ++x)
        if (k.At(x, y)) (x < (area.left + area.right) / 2 ? ink->dark : ink->light) += k.At(x, y);
  };

  Ink neutral, fixed;
  print(nullptr, nullptr, &neutral);
  if (HasFatalFailure()) return;
  if (noDecoder) GTEST_SKIP() << "python3 is not available";
  ASSERT_GT(neutral.dark, neutral.light);
  ASSERT_GT(neutral.light, 0);
  // The same job with blocks the module cannot use (a bare header): its
  // fixed conversion, as monochrome jobs printed before their tone controls.
  print(nullptr,
        [](int escape, std::vector<BYTE>& input) {
          if (escape == int(ESC_SETCOLORTRANSFORM0) || escape == int(ESC_SETCOLORTRANSFORM1) ||
              escape == int(ESC_SETCOLORTRANSFORM2)) {
            input.assign(kTransformBlockHeaderBytes, 0);
            std::memcpy(input.data(), &kTransformBlockHeaderBytes, sizeof kTransformBlockHeaderBytes);
          }
        },
        &fixed);
  EXPECT_TRUE(fixed.file == neutral.file) << "the neutral job differs from the fixed conversion";

  enum Direction { kMoreInk, kLessInk, kWider, kNarrower };
  struct Case {
    const char* name;
    Adjust adjust;
    Direction direction;
  } const kCases[] = {
      {"darkness -", [](DriverDevmode& d) { d.Private.UDDarkness = 64; }, kMoreInk},
      {"darkness +", [](DriverDevmode& d) { d.Private.UDDarkness = 192; }, kLessInk},
      {"contrast -", [](DriverDevmode& d) { d.Private.UDContrast = 64; }, kNarrower},
      {"contrast +", [](DriverDevmode& d) { d.Private.UDContrast = 192; }, kWider},
      {"toner save", [](DriverDevmode& d) { d.Private.UDTonerSave = 1; }, kLessInk},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Ink ink;
    print(c.adjust, nullptr, &ink);
    if (HasFatalFailure()) return;
    const long total = ink.dark + ink.light, before = neutral.dark + neutral.light;
    switch (c.direction) {
      case kMoreInk: EXPECT_GT(total, before); break;
      case kLessInk: EXPECT_LT(total, before); break;
      case kWider: EXPECT_GT(ink.dark - ink.light, neutral.dark - neutral.light); break;
      case kNarrower: EXPECT_LT(ink.dark - ink.light, neutral.dark - neutral.light); break;
    }
  }
}

// ESC_GETJOBID is answered by the graphics DLL with the spooler's job.
TEST_F(PrintJob, TheJobIdEscapeNamesTheSpoolersJob) {
  GdiHost host;
  ASSERT_TRUE(Open(host, JobSettings{}));
  ASSERT_TRUE(StartJob(host));
  DWORD id = 0;
  ASSERT_EQ(host.ExtEscape(11023, 0, nullptr, sizeof id, &id), 1);
  EXPECT_EQ(id, host.JobId());
  std::vector<BYTE> job(4096);
  DWORD needed = 0;
  EXPECT_TRUE(GetJobW(host.Printer(), id, 1, job.data(), static_cast<DWORD>(job.size()), &needed));
  ASSERT_TRUE(host.EndDoc());
}

// A colour step the job's owner cancels (Cancel at a calibration problem,
// asked in the owner's session) cancels the job at its first page, visibly:
// the page and the document fail and the job ends aborted.
TEST_F(PrintJob, ACancelledColourStepCancelsTheJob) {
  const std::u16string module = DriverFile(u"KTRVLDCS.DLL");
  std::filesystem::copy_file(std::string(KTRV_TEST_MODULE_DIR) + "/KTRVTEST_COMPANIONS.DLL", platform::MapPath(module),
                             std::filesystem::copy_options::overwrite_existing);
  HMODULE calibration = LoadLibraryW(module.c_str());
  ASSERT_NE(calibration, nullptr);
  const WORD flags[] = {0x2};
  reinterpret_cast<FakeDensityScriptFn>(reinterpret_cast<void*>(GetProcAddress(calibration, "FakeDensityScript")))(
      flags, 1, nullptr);
  platform::ResetTerminalSessions();
  platform::QueueSessionMessageAnswer(IDCANCEL);
  GdiHost host;
  ASSERT_TRUE(Open(host, JobSettings{}));
  ASSERT_TRUE(StartJob(host));
  EXPECT_FALSE(host.StartPage());
  EXPECT_NE(host.LastError().find("cancelled"), std::string::npos) << host.LastError();
  EXPECT_TRUE(host.Aborted());
  EXPECT_FALSE(host.InDocument());
  EXPECT_FALSE(host.EndDoc());
  ASSERT_TRUE(host.DeleteDC());
  EXPECT_EQ(platform::TakeSessionMessageCalls().size(), 1u);
  platform::ResetTerminalSessions();
  FreeLibrary(calibration);
}

// A process without the interface DLL (the 32-bit x86 build) prints the job
// with the record of its document events: the DC's DEVMODE and the escapes
// they send, played at their events. The job is the one the events make,
// for any number of pages (the record has two).
TEST_F(PrintJob, RecordedDocumentEventsPlayedMakeTheSameJob) {
  SetPrinterData(kColour, true);
  std::vector<BYTE> bytes = GdiHost::DefaultDevmode(kColour);
  ASSERT_GE(bytes.size(), sizeof(DriverDevmode));
  reinterpret_cast<DriverDevmode*>(bytes.data())->Private.BlackFinishFlags |= kBlackFinishBanding;
  ktrvprint::PreparedJob job;
  job.printer = kColour;
  job.devmode = bytes;
  std::vector<BYTE> dcDevmode;
  std::vector<ktrvhost::EventEscape> record;
  std::string error;
  ASSERT_TRUE(ktrvprint::RecordJobEvents(job, dcDevmode, record, error)) << error;
  EXPECT_FALSE(EngCheckAbort(nullptr));
  // The colour step once, at the document's start; the page end on both pages.
  constexpr int kSetToneCurves = 11044, kClearDevicePatterns = 11037;
  auto has = [&](int event, int page, int code) {
    return std::any_of(record.begin(), record.end(),
                       [&](const auto& e) { return e.event == event && e.page == page && e.code == code; });
  };
  EXPECT_TRUE(has(DOCUMENTEVENT_STARTDOCPOST, 0, kSetToneCurves));
  EXPECT_EQ(std::count_if(record.begin(), record.end(), [](const auto& e) { return e.code == kSetToneCurves; }), 1);
  for (int page : {1, 2}) EXPECT_TRUE(has(DOCUMENTEVENT_ENDPAGE, page, kClearDevicePatterns)) << page;

  // The record crosses to another process as bytes; a cut one is refused.
  const std::string image = ktrvhost::EventEscapesImage(record);
  std::vector<ktrvhost::EventEscape> read;
  ASSERT_TRUE(ktrvhost::ReadEventEscapesImage(image, read));
  ASSERT_EQ(read.size(), record.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].event, record[i].event);
    EXPECT_EQ(read[i].page, record[i].page);
    EXPECT_EQ(read[i].code, record[i].code);
    EXPECT_EQ(read[i].outBytes, record[i].outBytes);
    EXPECT_EQ(read[i].input, record[i].input);
  }
  EXPECT_FALSE(ktrvhost::ReadEventEscapesImage(image.substr(0, image.size() - 1), read));
  EXPECT_FALSE(ktrvhost::ReadEventEscapesImage("not a record", read));
  EXPECT_TRUE(read.empty());

  // Three pages with the events, then with their record.
  std::vector<std::string> jobs;
  for (bool played : {false, true}) {
    SCOPED_TRACE(played ? "record played" : "events");
    ktrvhost::HostOptions options;
    if (played) options.replayEvents = &record;
    GdiHost host(options);
    const std::vector<BYTE>& devmode = played ? dcDevmode : job.devmode;
    ASSERT_TRUE(host.CreateDC(kColour, reinterpret_cast<const DEVMODEW*>(devmode.data()))) << host.LastError();
    EXPECT_EQ(host.InterfaceModule() == nullptr, played);
    EXPECT_EQ(host.Devmode(), dcDevmode);
    ASSERT_TRUE(StartJob(host));
    for (int page = 0; page < 3; ++page) {
      ASSERT_TRUE(host.StartPage()) << host.LastError();
      ASSERT_TRUE(host.BitBlt(RECTL{100, 100 + 200 * page, 420, 340 + 200 * page}, Picture(320, 240), POINTL{0, 0}));
      ASSERT_TRUE(host.EndPage()) << host.LastError();
    }
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    ASSERT_TRUE(host.DeleteDC());
    jobs.push_back(JobText());
    EXPECT_GT(jobs.back().size(), 1000u);
  }
  EXPECT_TRUE(jobs[0] == jobs[1]);
}

}  // namespace
