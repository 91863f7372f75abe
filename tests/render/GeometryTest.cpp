// Page geometry of enabled PDEVs for the sample models, against values worked
// out by hand from the sample paper list (sizes in 1/300 inch: A4 area
// 2380 x 3407, margins 50, paper 2480 x 3507; Letter 2450 x 3200 in
// 2550 x 3300; A3 3407 x 4860 in 3507 x 4960; envelope DL 1179 x 2478,
// margins 60, in 1299 x 2598).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PageGeometry.h"
#include "PageLayout.h"
#include "RenderTestSupport.h"

namespace {

using namespace rendertest;

struct GeometryCase {
  const char* name;
  const char16_t* printer;
  int paper;
  int orientation;
  int quality;
  // Expected.
  int resolution;
  int flags;
  uint32_t pageWidth, pageHeight;  // device page
  uint32_t cellWidth, cellHeight;  // logical page (GDIINFO resolution)
  ULONG horzSize, vertSize;        // millimetres
  ULONG logPixels;
  LONG offsetX, offsetY;   // ptlPhysOffset
  LONG physX, physY;       // szlPhysSize
  int32_t shiftX, shiftY;  // marginShift
  uint32_t planeBits, planeBytes, planeLines;
};

constexpr int P = DMORIENT_PORTRAIT, L = DMORIENT_LANDSCAPE;

// Plane lines: 256-line blocks; doubled at 600 x 1200 and 300 drawn doubled;
// four lines per line at two bits per pixel (PlaneMode doubles the bytes).
// clang-format off
const GeometryCase kCases[] = {
    // Colour A4 model (PlaneMode by default), its four qualities.
    {"C2610 A4 600", kColourPrinter, 9, P, -2,
     600, 0, 4760, 6814, 4760, 6814, 201, 288, 600, 100, 100, 4960, 7014, 0, 0, 4760, 595, 6912},
    {"C2610 A4 600 landscape", kColourPrinter, 9, L, -2,
     600, 0, 4760, 6814, 6814, 4760, 288, 201, 600, 100, 100, 7014, 4960, 0, 0, 4760, 595, 6912},
    {"C2610 A4 300 doubled", kColourPrinter, 9, P, -1,
     300, 0x10, 2380, 3407, 2380, 3407, 201, 288, 300, 50, 50, 2480, 3507, 0, 0, 4768, 596, 7168},
    {"C2610 A4 600x1200", kColourPrinter, 9, P, -3,
     600, 0x1, 4760, 6814, 4760, 6814, 201, 288, 600, 100, 100, 4960, 7014, 0, 0, 4760, 595, 13824},
    {"C2610 A4 two-bit", kColourPrinter, 9, P, -4,
     600, 0x2, 4760, 6814, 4760, 6814, 201, 288, 600, 100, 100, 4960, 7014, 0, 0, 4760, 1190, 27392},
    {"C2610 Letter 600", kColourPrinter, 1, P, -2,
     600, 0, 4900, 6400, 4900, 6400, 207, 270, 600, 100, 100, 5100, 6600, 0, 0, 4904, 613, 6400},
    {"C2610 Letter two-bit landscape", kColourPrinter, 1, L, -4,
     600, 0x2, 4900, 6400, 6400, 4900, 270, 207, 600, 100, 100, 6600, 5100, 0, 0, 4904, 1226, 25600},
    // Envelope DL: margins 60 against the table's base 50 shift the area by
    // 10/300 inch.
    {"C2610 DL 600", kColourPrinter, 27, P, -2,
     600, 0, 2358, 4956, 2358, 4956, 99, 209, 600, 120, 120, 2598, 5196, 20, 20, 2360, 295, 5120},
    {"C2610 DL 300 landscape", kColourPrinter, 27, L, -1,
     300, 0x10, 1179, 2478, 2478, 1179, 209, 99, 300, 60, 60, 2598, 1299, 10, 10, 2368, 296, 5120},
    // A3 model: two-bit planes in BandingMode keep one bit per pixel per
    // line; 1200 dpi at quality -1.
    {"C3620 A3 600", kA3Printer, 8, P, -2,
     600, 0, 6814, 9720, 6814, 9720, 288, 411, 600, 100, 100, 7014, 9920, 0, 0, 6816, 852, 9728},
    {"C3620 A3 1200 landscape", kA3Printer, 8, L, -1,
     1200, 0, 13628, 19440, 19440, 13628, 411, 288, 1200, 200, 200, 19840, 14028, 0, 0, 13632, 1704, 19456},
    {"C3620 A3 two-bit banding", kA3Printer, 8, P, -4,
     600, 0x2, 6814, 9720, 6814, 9720, 288, 411, 600, 100, 100, 7014, 9920, 0, 0, 6816, 852, 38912},
    {"C3620 A4 600x1200", kA3Printer, 9, P, -3,
     600, 0x1, 4760, 6814, 4760, 6814, 201, 288, 600, 100, 100, 4960, 7014, 0, 0, 4760, 595, 13824},
    {"C3620 DL 1200", kA3Printer, 27, P, -1,
     1200, 0, 4716, 9912, 4716, 9912, 99, 209, 1200, 240, 240, 5196, 10392, 40, 40, 4720, 590, 9984},
    // Monochrome model: its quality -2 is not offered (600 dpi).
    {"M2605 Letter 600", kMonoPrinter, 1, P, -3,
     600, 0, 4900, 6400, 4900, 6400, 207, 270, 600, 100, 100, 5100, 6600, 0, 0, 4904, 613, 6400},
    {"M2605 A4 300 doubled landscape", kMonoPrinter, 9, L, -1,
     300, 0x10, 2380, 3407, 3407, 2380, 288, 201, 300, 50, 50, 3507, 2480, 0, 0, 4768, 596, 7168},
    {"M2605 DL 600", kMonoPrinter, 27, P, -2,
     600, 0, 2358, 4956, 2358, 4956, 99, 209, 600, 120, 120, 2598, 5196, 20, 20, 2360, 295, 5120},
};
// clang-format on

class Geometry : public RenderTest {
 protected:
  void CheckPagesAlone();
};

TEST_F(Geometry, SampleModelsPapersOrientationsAndQualities) {
  for (const GeometryCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto e = Enable(c.printer, [&](DriverDevmode& d) {
      SetPaper(d, c.paper, c.orientation);
      SetQuality(d, c.quality);
      if (std::string(c.name).find("banding") != std::string::npos) d.Private.BlackFinishFlags |= kBlackFinishBanding;
    });
    ASSERT_TRUE(e && e->pdev);
    const PDEV& p = *e->pdev;
    EXPECT_EQ(p.devmode.Public.dmPaperSize, c.paper);
    EXPECT_EQ(p.resolution, c.resolution);
    EXPECT_EQ(p.resolutionFlags, c.flags);
    EXPECT_EQ(p.landscapeSwap, c.orientation == L ? 1u : 0u);
    EXPECT_EQ(p.feedRotated, 0u);
    EXPECT_EQ(p.pageWidth, c.pageWidth);
    EXPECT_EQ(p.pageHeight, c.pageHeight);
    EXPECT_EQ(p.printableWidth, c.pageWidth);
    EXPECT_EQ(p.printableLength, c.pageHeight);
    EXPECT_EQ(p.planeWidth, c.pageWidth);
    EXPECT_EQ(p.planeHeight, c.pageHeight);
    EXPECT_EQ(p.cellWidth, c.cellWidth);
    EXPECT_EQ(p.cellHeight, c.cellHeight);
    EXPECT_EQ(p.logicalWidth, c.cellWidth);
    EXPECT_EQ(p.logicalHeight, c.cellHeight);
    EXPECT_EQ(e->gdi.ulHorzRes, c.cellWidth);
    EXPECT_EQ(e->gdi.ulVertRes, c.cellHeight);
    EXPECT_EQ(e->gdi.ulHorzSize, c.horzSize);
    EXPECT_EQ(e->gdi.ulVertSize, c.vertSize);
    EXPECT_EQ(e->gdi.ulLogPixelsX, c.logPixels);
    EXPECT_EQ(e->gdi.ulLogPixelsY, c.logPixels);
    EXPECT_EQ(e->gdi.ptlPhysOffset.x, c.offsetX);
    EXPECT_EQ(e->gdi.ptlPhysOffset.y, c.offsetY);
    EXPECT_EQ(e->gdi.szlPhysSize.cx, c.physX);
    EXPECT_EQ(e->gdi.szlPhysSize.cy, c.physY);
    EXPECT_EQ(e->gdi.denStyleStep, c.resolution / 25);
    EXPECT_EQ(p.marginShiftX, c.shiftX);
    EXPECT_EQ(p.marginShiftY, c.shiftY);
    EXPECT_EQ(p.planeBitsPerLine, c.planeBits);
    EXPECT_EQ(p.planeBytesPerLine, c.planeBytes);
    EXPECT_EQ(p.planeLines, c.planeLines);
    EXPECT_EQ(p.devmode.Public.dmYResolution, c.resolution);
    Disable(e);
  }
}

// The fixed part of GDIINFO and DEVINFO.
TEST_F(Geometry, DeviceDescription) {
  auto e = Enable(kColourPrinter);
  ASSERT_TRUE(e && e->pdev);
  const GDIINFO& g = e->gdi;
  EXPECT_EQ(g.ulVersion, 0x500u);
  EXPECT_EQ(g.ulTechnology, 2u);
  EXPECT_EQ(g.cBitsPixel, 24u);
  EXPECT_EQ(g.cPlanes, 1u);
  EXPECT_EQ(g.ulNumColors, 8u);
  EXPECT_EQ(g.ulAspectX, 500u);
  EXPECT_EQ(g.ulAspectY, 500u);
  EXPECT_EQ(g.ulAspectXY, 707u);
  EXPECT_EQ(g.ulHTPatternSize, 5u);
  EXPECT_EQ(g.ulHTOutputFormat, 6u);
  EXPECT_EQ(g.flHTFlags, 2u);
  EXPECT_EQ(g.ciDevice.Red.x, 6380);
  EXPECT_EQ(g.ciDevice.AlignmentWhite.y, 3290);
  EXPECT_EQ(g.ciDevice.MagentaInYellowDye, 10000);
  const DEVINFO& d = e->devinfo;
  EXPECT_EQ(d.iDitherFormat, static_cast<ULONG>(BMF_24BPP));
  EXPECT_EQ(d.cxDither, 16);
  EXPECT_EQ(d.cyDither, 16);
  EXPECT_NE(d.hpalDefault, nullptr);
  EXPECT_EQ(d.hpalDefault, e->pdev->palette);
  Disable(e);
}

// GCAPS_DONTJOURNAL only for plain jobs that are neither spooled as EMF nor
// previewed nor watermarked.
TEST_F(Geometry, JournallingCapability) {
  struct Case {
    const char* name;
    DevmodeEdit edit;
    FLONG caps;
  } cases[] = {
      {"plain", [](DriverDevmode& d) { d.Private.DetailFlags &= ~kDetailSpoolEmf; }, 0x202430},
      {"spooled as EMF", [](DriverDevmode& d) { d.Private.DetailFlags |= kDetailSpoolEmf; }, 0x200430},
      {"preview",
       [](DriverDevmode& d) {
         d.Private.DetailFlags &= ~kDetailSpoolEmf;
         d.Private.UDPreview = 1;
       },
       0x200430},
      {"watermark",
       [](DriverDevmode& d) {
         d.Private.DetailFlags &= ~kDetailSpoolEmf;
         d.Private.WatermarkFlags = kWatermarkPrint;
       },
       0x200430},
      {"booklet",
       [](DriverDevmode& d) {
         d.Private.DetailFlags &= ~kDetailSpoolEmf;
         d.Private.UDdwFinishingMode = 1;
       },
       0x200430},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = Enable(kColourPrinter, c.edit);
    ASSERT_TRUE(e && e->pdev);
    EXPECT_EQ(e->devinfo.flGraphicsCaps, c.caps);
    Disable(e);
  }
}

// dmScale outside 25..400 is corrected to 100, in the DEVMODE too.
TEST_F(Geometry, ScaleOutOfRangeBecomes100) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) { SetPaper(d, 9); });
  ASSERT_TRUE(e && e->pdev);
  e->pdev->devmode.Public.dmScale = 10;
  GDIINFO gdi{};
  FillGdiInfo(e->pdev, &gdi);
  EXPECT_EQ(e->pdev->devmode.Public.dmScale, 100);
  EXPECT_EQ(gdi.ulHorzSize, 201u);
  Disable(e);
}

// A custom size from the DEVMODE (0.1 mm) becomes the driver's custom paper
// 263: 1500 x 2500 is 1771 x 2952 in 1/300 inch, its area 1671 x 2852.
TEST_F(Geometry, CustomSize) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 256);
    SetQuality(d, -2);
    d.Public.dmPaperWidth = 1500;
    d.Public.dmPaperLength = 2500;
    d.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  });
  ASSERT_TRUE(e && e->pdev);
  const PDEV& p = *e->pdev;
  EXPECT_EQ(p.devmode.Public.dmPaperSize, 263);
  EXPECT_EQ(p.paper.paperId, 263);
  EXPECT_EQ(p.paper.sizeWidth, 1771);
  EXPECT_EQ(p.paper.sizeLength, 2952);
  EXPECT_EQ(p.paper.areaWidth, 1671);
  EXPECT_EQ(p.paper.areaLength, 2852);
  EXPECT_EQ(p.paper.paperSize.width, 14147);
  EXPECT_EQ(p.paper.paperSize.length, 24146);
  EXPECT_EQ(p.pageWidth, 3342u);
  EXPECT_EQ(p.pageHeight, 5704u);
  EXPECT_EQ(e->gdi.ulHorzRes, 3342u);
  EXPECT_EQ(e->gdi.ulVertRes, 5704u);
  EXPECT_EQ(e->gdi.ulHorzSize, 141u);
  EXPECT_EQ(e->gdi.szlPhysSize.cx, 3542);
  Disable(e);
}

// In landscape the custom size's width and length change places in the
// job's DEVMODE (and the paper's size words) once.
TEST_F(Geometry, CustomSizeLandscapeSwapsItsSidesOnce) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 256, L);
    SetQuality(d, -2);
    d.Public.dmPaperWidth = 1500;
    d.Public.dmPaperLength = 2500;
    d.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  });
  ASSERT_TRUE(e && e->pdev);
  const PDEV& p = *e->pdev;
  EXPECT_EQ(p.devmode.Public.dmPaperWidth, 2500);
  EXPECT_EQ(p.devmode.Public.dmPaperLength, 1500);
  EXPECT_EQ(p.paper.sizeWidth, 2952);
  EXPECT_EQ(p.paper.sizeLength, 1771);
  EXPECT_EQ(p.pageWidth, 3342u);
  EXPECT_EQ(p.pageHeight, 5704u);
  EXPECT_EQ(e->gdi.ulHorzRes, 5704u);
  EXPECT_EQ(e->gdi.ulVertRes, 3342u);
  Disable(e);
}

// A user paper (277 and up) is printed as custom paper 263, or 264 when the
// DEVMODE marks it as an envelope; both take the custom-size row of the
// paper list (margins 50): 1200 x 2000 (0.1 mm) is 1417 x 2362.
TEST_F(Geometry, UserPaperPrintsAsCustomSize) {
  for (int envelope : {0, 1}) {
    SCOPED_TRACE(envelope);
    auto e = Enable(kColourPrinter, [&](DriverDevmode& d) {
      SetPaper(d, 277);
      d.Public.dmPaperWidth = 1200;
      d.Public.dmPaperLength = 2000;
      d.Private.UDfUserDefPaper = static_cast<int16_t>(envelope);
    });
    ASSERT_TRUE(e && e->pdev);
    const PaperGeometry& g = e->pdev->paper;
    EXPECT_EQ(e->pdev->devmode.Public.dmPaperSize, envelope ? 264 : 263);
    EXPECT_EQ(g.paperId, envelope ? 264 : 263);
    EXPECT_EQ(g.kindFlags, envelope ? 7 : 1);
    EXPECT_EQ(g.sizeWidth, 1417);
    EXPECT_EQ(g.sizeLength, 2362);
    EXPECT_EQ(g.areaWidth, 1317);
    EXPECT_EQ(g.areaLength, 2262);
    Disable(e);
  }
}

// A DEVMODE that did not go through the interface DLL's merge names a user
// paper by its id alone, with the width and length of the paper it was made
// for: the paper gets the size the settings INI holds for it (the
// package's Photo 4 x 6 among them), unless the DEVMODE gives its own.
TEST_F(Geometry, UnmergedUserPaperTakesItsSizeFromTheSettings) {
  WriteSettingsIni("[UserDefPaper]\r\nnumDefine=1\r\nPaperEntry=277,\r\nPaper277=A5 Wide,1480,2100,0,0\r\n"
                   "UpdateNo=1\r\n");
  struct Case {
    int paper;
    int16_t width, length;  // given with their dmFields bits when nonzero
    int16_t sizeWidth, sizeLength;  // 1/300 inch
  } cases[] = {
      {277, 0, 0, 1748, 2480},
      {500, 0, 0, 1200, 1800},
      {277, 1200, 2000, 1417, 2362},
      // Unknown to the settings: the width and length the DEVMODE carries
      // (the default Letter here).
      {300, 0, 0, 2550, 3300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.paper) + (c.width ? " with its size" : ""));
    auto e = Enable(kColourPrinter, [&](DriverDevmode& d) {
      SetPaper(d, c.paper);
      d.Public.dmFields &= ~static_cast<DWORD>(DM_PAPERWIDTH | DM_PAPERLENGTH);
      if (c.width) {
        d.Public.dmPaperWidth = c.width;
        d.Public.dmPaperLength = c.length;
        d.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
      }
    });
    ASSERT_TRUE(e && e->pdev);
    EXPECT_EQ(e->pdev->paper.paperId, 263);
    EXPECT_EQ(e->pdev->paper.sizeWidth, c.sizeWidth);
    EXPECT_EQ(e->pdev->paper.sizeLength, c.sizeLength);
    Disable(e);
  }
}

// A poster reports the whole device page as its logical page.
TEST_F(Geometry, PosterLogicalPageIsTheDevicePage) {
  auto e = Enable(kColourPrinter, [](DriverDevmode& d) {
    SetPaper(d, 9);
    SetQuality(d, -2);
    d.Private.UDdwFinishingMode = 2;
    d.Private.DetailFlags &= ~kDetailDriverExpand;
  });
  ASSERT_TRUE(e && e->pdev);
  const PDEV& p = *e->pdev;
  EXPECT_EQ(p.nupFlags, 0u);
  EXPECT_TRUE(p.devmode.Private.FitToPageFlags & kFitToPage);
  EXPECT_EQ(p.devmode.Private.OutputPaperId, 9);
  EXPECT_EQ(p.cellWidth, 4760u);
  EXPECT_EQ(p.cellHeight, 6814u);
  Disable(e);
}

// Proof jobs of one copy become normal jobs; a colour flag with a
// monochrome dmColor makes a monochrome job.
TEST_F(Geometry, JobTypeAndColourRules) {
  struct Case {
    int copies, jobType, dmColor, expectedJobType, expectedColourFlag;
  } cases[] = {
      {1, 1, DMCOLOR_COLOR, 0, 1},
      {2, 1, DMCOLOR_COLOR, 1, 1},
      {1, 0, DMCOLOR_MONOCHROME, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies * 100 + c.jobType * 10 + c.dmColor);
    auto e = Enable(kColourPrinter, [&](DriverDevmode& d) {
      d.Public.dmCopies = static_cast<short>(c.copies);
      d.Public.dmColor = static_cast<short>(c.dmColor);
      d.Public.dmFields |= DM_COPIES | DM_COLOR;
      d.Private.UDwJobType = static_cast<int16_t>(c.jobType);
    });
    ASSERT_TRUE(e && e->pdev);
    EXPECT_EQ(e->pdev->devmode.Private.UDwJobType, c.expectedJobType);
    EXPECT_EQ(e->pdev->devmode.Private.ColorFlag, c.expectedColourFlag);
    EXPECT_EQ(e->pdev->copies, static_cast<uint32_t>(c.copies));
    Disable(e);
  }
}

// A page alone on its sheet, fitted to a paper of another shape (larger or
// smaller) or beside a binding margin on any edge, on every sample printer,
// portrait and landscape, at 600 dpi and at 300 (1200 on the A3 printer),
// on both sides of a sheet turned over either edge: placed as a page start
// places it, the page lies whole on the printed page and clear of the strip
// the margin keeps (the top and bottom margins change places on a sheet's
// back side), keeps its paper's shape and reaches the printable area's
// edges along one side.
void Geometry::CheckPagesAlone() {
  struct Setting {
    int paper, fitTo;  // fitTo 0: printed on its own paper
    int edge, width;   // binding margin, 0.1 mm
  };
  const Setting settings[] = {
      {9, 5, 0, 0}, {5, 9, 0, 0}, {1, 7, 0, 0}, {7, 1, 0, 0}, {1, 9, 0, 0},
      {9, 0, 1, 201}, {9, 0, 2, 201}, {9, 0, 3, 300}, {9, 0, 4, 300}, {5, 0, 1, 300}, {5, 0, 4, 201}, {9, 5, 2, 201},
  };
  for (const char16_t* printer : {kColourPrinter, kA3Printer, kMonoPrinter}) {
    const std::vector<BYTE> defaults = DefaultDevmode(printer);
    ASSERT_GE(defaults.size(), kDriverDevmodeSize);
    for (const Setting& setting : settings)
      for (int orientation : {P, L})
        for (int quality : {-1, -2})
          for (short duplex : {DMDUP_SIMPLEX, DMDUP_VERTICAL, DMDUP_HORIZONTAL}) {
            std::vector<BYTE> bytes = defaults;
            auto& d = *reinterpret_cast<DriverDevmode*>(bytes.data());
            SetPaper(d, setting.paper, orientation);
            SetQuality(d, quality);
            d.Public.dmDuplex = duplex;
            d.Public.dmFields |= DM_DUPLEX;
            d.Private.DetailFlags |= kDetailDriverExpand;
            if (setting.fitTo) {
              d.Private.FitToPageFlags |= kFitToPage;
              d.Private.OutputPaperId = setting.fitTo;
            }
            d.Private.BindingArea = static_cast<uint16_t>(setting.edge ? 0x10 | setting.edge : 0);
            d.Private.BindingWidth = static_cast<int16_t>(setting.width);
            auto e = EnableWith(printer, &d.Public);
            ASSERT_TRUE(e && e->pdev);
            PDEV* p = e->pdev;
            const PaperGeometry& paper = p->paper;
            const bool quarter = (p->landscapeSwap != 0) != (p->feedRotated != 0);
            const long long w = quarter ? p->cellHeight : p->cellWidth, h = quarter ? p->cellWidth : p->cellHeight;
            const long long pw = p->planeWidth, ph = p->planeHeight, margin = p->bindingMargin;
            // The monochrome printer, without a duplex unit, prints one side.
            const bool twoSided = p->devmode.Public.dmDuplex != DMDUP_SIMPLEX;
            for (int page = 1; page <= (twoSided ? 2 : 1); ++page) {
              SCOPED_TRACE(::testing::Message()
                           << platform::Utf16ToUtf8(printer) << ", paper " << setting.paper << " fitted to "
                           << setting.fitTo << ", edge " << setting.edge << " margin " << setting.width
                           << (orientation == L ? ", landscape" : "") << ", quality " << quality << ", duplex "
                           << duplex << ", page " << page);
              StartLogicalPage(p);
              const long long x = p->cellX, y = p->cellY;
              EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= pw && y + h <= ph)
                  << "page (" << x << ", " << y << ")-(" << x + w << ", " << y + h << ") on " << pw << " x " << ph;
              const bool flip = twoSided && page % 2 == 0;
              const uint32_t edge = p->bindingEdge;
              bool beside = true;
              if (edge == 1) beside = x >= margin;
              if (edge == 3) beside = x + w <= pw - margin;
              if (edge == 2 || edge == 4) beside = (edge == 2) != flip ? y >= margin : y + h <= ph - margin;
              EXPECT_TRUE(beside) << "page at (" << x << ", " << y << ") in the margin of " << margin << " at edge "
                                  << edge;
              const double shape = static_cast<double>(p->cellWidth) / p->cellHeight,
                           own = static_cast<double>(paper.areaWidth) / paper.areaLength;
              EXPECT_NEAR(shape, own, own / 200);
              const long long across = pw - (edge == 1 || edge == 3 ? margin : 0),
                              down = ph - (edge == 2 || edge == 4 ? margin : 0);
              EXPECT_TRUE(w >= across - std::max(2LL, across / 200) || h >= down - std::max(2LL, down / 200))
                  << w << " x " << h << " in " << across << " x " << down;
              if (p->feedRotated && setting.fitTo && !margin) {
                EXPECT_EQ(x + w, pw) << "the page fed long edge first is not at the end of the plane's lines";
              }
              FinishLogicalSheet(p);
            }
            Disable(e);
          }
  }
}

TEST_F(Geometry, APageAloneLiesWholeOnThePrintedPage) { CheckPagesAlone(); }

}  // namespace

// Long-edge feed. No sample model's paper list lets a paper be fed long edge
// first, so this fixture marks A4, A5, Letter (kind 0x20) and leaves B5
// alone. A paper fed long edge first turns the device page: its lines run
// along the paper's length.
class LongEdgeFeed : public Geometry {
 protected:
  void SetUp() override {
    Geometry::SetUp();
    if (HasFatalFailure()) return;
    for (const char16_t* row : {u"AllPaper1=9,\"A4\",32,1001,2480,3507", u"AllPaper2=11,\"A5\",32,1002,1748,2480",
                                u"AllPaper6=1,\"Letter\",32,1006,2550,3300"}) {
      const std::u16string text(row);
      const std::size_t at = text.find(u'=');
      ASSERT_TRUE(WritePrivateProfileStringW(u"AllPaper", text.substr(0, at).c_str(), text.substr(at + 1).c_str(),
                                             DriverFile(u"KTRVPAPR.INI").c_str()));
    }
    // A new version makes the driver read the list again instead of its cache.
    ASSERT_TRUE(WritePrivateProfileStringW(u"VERSION", u"Ver", u"2", DriverFile(u"KTRVPAPR.INI").c_str()));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(LongEdgeFeed, PapersThatMayBeFedLongEdgeFirst) {
  struct Case {
    const char* name;
    const char16_t* printer;  // colour model 40, monochrome model 24
    int paper;
    bool manual, longEdge;
    bool rotated;
    uint32_t width, length;  // printable area at 600 dpi (paper orientation)
  } cases[] = {
      {"A4", kColourPrinter, 9, false, false, true, 4760, 6814},
      {"A4 fed manually", kColourPrinter, 9, true, false, false, 4760, 6814},
      {"A4 fed manually, long edge asked", kColourPrinter, 9, true, true, true, 4760, 6814},
      {"A5 fed manually (not A4, Letter or B5)", kColourPrinter, 11, true, false, true, 3296, 4760},
      {"Letter", kColourPrinter, 1, false, false, true, 4900, 6400},
      {"B5 without the kind bit", kColourPrinter, 13, false, true, false, 4098, 5870},
      {"model 24: A4 only when asked", kMonoPrinter, 9, false, false, false, 4760, 6814},
      {"model 24: A4 asked", kMonoPrinter, 9, false, true, true, 4760, 6814},
      {"model 24: Letter", kMonoPrinter, 1, false, false, true, 4900, 6400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = Enable(c.printer, [&](DriverDevmode& d) {
      SetPaper(d, c.paper);
      SetQuality(d, c.printer == kMonoPrinter ? -3 : -2);
      if (c.manual) {
        d.Public.dmDefaultSource = DMBIN_MANUAL;
        d.Public.dmFields |= DM_DEFAULTSOURCE;
      }
      if (c.longEdge) d.Private.FeedFlags |= kFeedLongEdge;
      else d.Private.FeedFlags &= static_cast<uint16_t>(~kFeedLongEdge);
    });
    ASSERT_TRUE(e && e->pdev);
    const PDEV& p = *e->pdev;
    EXPECT_EQ(p.feedRotated, c.rotated ? 1u : 0u);
    EXPECT_EQ(p.printableWidth, c.width);
    EXPECT_EQ(p.printableLength, c.length);
    EXPECT_EQ(p.pageWidth, c.rotated ? c.length : c.width);
    EXPECT_EQ(p.pageHeight, c.rotated ? c.width : c.length);
    EXPECT_EQ(p.planeWidth, p.pageWidth);
    EXPECT_EQ(p.planeHeight, p.pageHeight);
    // The logical page stays the paper's own way round.
    EXPECT_EQ(p.cellWidth, c.width);
    EXPECT_EQ(p.cellHeight, c.length);
    Disable(e);
  }
}

// The same on A4, A5 and Letter fed long edge first: the page turned on the
// device page, right-aligned when fitted to another paper.
TEST_F(LongEdgeFeed, APageAloneLiesWholeOnThePrintedPage) { CheckPagesAlone(); }
