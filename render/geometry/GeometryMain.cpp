// ktrv-geometry: enables a device for an installed printer through the GDI
// host, with settings from the command line, and prints the page geometry
// the graphics DLL worked out: the paper and its printable area, the device
// page (of the paper the page is fitted to, when one is asked for) and the
// logical page in pixels, margins, resolution, binding, where
// each logical page of an N-up sheet or booklet lands (on both sides of a
// two-sided sheet), and the bands of one page walked as GDI walks them
// (banding mode). `ktrv-geometry --help` lists the options.
//
// The PDEV is read in place: this tool is built from the same record
// definitions as the graphics DLL it loads.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Cli.h"
#include "CommandFailure.h"
#include "Sandbox.h"
#include "DriverDevmode.h"
#include "GdiHost.h"
#include "JobSettings.h"
#include "PageLayout.h"
#include "Pdev.h"
#include "Printer.h"
#include "platform/Control.h"

namespace {

// The layout choices of this command, beyond the settings every command shares.
struct Layout {
  // order holds the single-bit N-up order from --order, 0 when none was given; bindingEdge and
  // bindingWidth come from --binding.
  uint32_t order = 0;
  bool booklet = false, twoUp = false, rightToLeft = false, poster = false, portraitTurned = false;
  long bindingEdge = 0, bindingWidth = 0;
  bool Any() const { return order || booklet || poster || bindingEdge || portraitTurned; }
};

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// Writes only the options that were given, so each field left alone keeps the printer's own
// setting. The order goes into both 16-bit halves of NupOrder: --order 4 gives 0x00040004.
void ApplyLayout(const Layout& l, PrivateDevmode& p) {
  if (l.order) p.NupOrder = l.order | l.order << 16;
  if (l.booklet) {
    // PrintSheet reports finishing mode 1 as booklet and 2 as poster; --booklet and --poster are
    // exclusive, so at most one of them is set.
    p.UDdwFinishingMode = 1;
    p.BookletFlags = (l.twoUp ? kBookletTwoUp : 0) | (l.rightToLeft ? kBookletRightToLeft : 0);
  }
  if (l.poster) p.UDdwFinishingMode = 2;
  if (l.portraitTurned) p.PortraitTurned = 1;
  if (l.bindingEdge) {
    // 0x10 is added to the edge when a width is given: --binding 1,200 gives BindingArea 0x11 and
    // BindingWidth 200.
    p.BindingArea = static_cast<uint16_t>(l.bindingEdge | (l.bindingWidth ? 0x10 : 0));
    p.BindingWidth = static_cast<int16_t>(l.bindingWidth);
  }
}

// Each set flag is named with a leading space so it follows the colon in PrintGeometry; with no
// flag set the result is " none".
std::string ResolutionFlags(uint16_t flags) {
  std::string out;
  if (flags & kResolution600x1200) out += " 600x1200";
  if (flags & kResolutionTwoBit) out += " two-bit";
  if (flags & kResolutionDoubled300) out += " 300-doubled";
  return out.empty() ? " none" : out;
}

// Only reports the PDEV and GDIINFO as the DLL filled them; no geometry is worked out again here.
void PrintGeometry(const PDEV& p, const GDIINFO& g) {
  const DEVMODEW& dm = p.devmode.Public;
  const PrivateDevmode& q = p.devmode.Private;
  const PaperGeometry& paper = p.paper;
  std::printf("Paper %d (%s): %d x %d (1/300 in), printable %d x %d at (%d, %d), %ld x %ld (0.01 mm)\n", paper.paperId,
              dm.dmOrientation == DMORIENT_LANDSCAPE ? "landscape" : "portrait", paper.sizeWidth, paper.sizeLength,
              paper.areaWidth, paper.areaLength, paper.areaLeft, paper.areaTop,
              static_cast<long>(paper.paperSize.width), static_cast<long>(paper.paperSize.length));
  std::printf("Resolution %d dpi, flags 0x%X:%s; planes %u bits (%u bytes) per line, %u lines\n", p.resolution,
              p.resolutionFlags, ResolutionFlags(p.resolutionFlags).c_str(), p.planeBitsPerLine, p.planeBytesPerLine,
              p.planeLines);
  std::printf("Device page %u x %u pixels (printable %u x %u in paper orientation), plane %u x %u", p.pageWidth,
              p.pageHeight, p.printableWidth, p.printableLength, p.planeWidth, p.planeHeight);
  // The page fitted to another paper is printed on that paper's area.
  if (dm.dmPaperSize != paper.paperId) std::printf("; printed on paper %d", dm.dmPaperSize);
  std::printf("\n");
  // A half turn is reported only when every bit of kPageTurn180 is set.
  std::printf("  fed long edge first %s, logical page turned a quarter %s, half %s; margin shift (%d, %d)\n",
              p.feedRotated ? "yes" : "no", p.landscapeSwap ? "yes" : "no",
              (q.PageTurnFlags & kPageTurn180) == kPageTurn180 ? "yes" : "no", p.marginShiftX, p.marginShiftY);
  std::printf("Logical page %u x %u pixels (%u x %u mm, %u dpi), paper %ld x %ld with the page at (%ld, %ld)\n",
              p.logicalWidth, p.logicalHeight, static_cast<unsigned>(g.ulHorzSize), static_cast<unsigned>(g.ulVertSize),
              static_cast<unsigned>(g.ulLogPixelsX), static_cast<long>(g.szlPhysSize.cx),
              static_cast<long>(g.szlPhysSize.cy), static_cast<long>(g.ptlPhysOffset.x),
              static_cast<long>(g.ptlPhysOffset.y));
  // The right and bottom margins are what the physical paper leaves after the left or top offset
  // and the printable resolution: 5100 wide, offset 100 and 4900 printable give 100.
  std::printf("  margins left %ld, top %ld, right %ld, bottom %ld pixels\n", static_cast<long>(g.ptlPhysOffset.x),
              static_cast<long>(g.ptlPhysOffset.y),
              static_cast<long>(g.szlPhysSize.cx - g.ptlPhysOffset.x - static_cast<LONG>(g.ulHorzRes)),
              static_cast<long>(g.szlPhysSize.cy - g.ptlPhysOffset.y - static_cast<LONG>(g.ulVertRes)));
  std::printf("Binding edge %u, margin %d, shift %u pixels", p.bindingEdge, p.bindingMargin, p.bindingShift);
  // Gutter and creep are shown only for finishing mode 1, the booklet.
  if (q.UDdwFinishingMode == 1) std::printf("; booklet gutter %d, creep %d", p.bookletGutter, p.bookletCreep);
  std::printf("\n");
}

// Where each logical page of one sheet lands, and of its back side in a
// two-sided job (the pages that follow on), worked out on a copy of the
// PDEV so that the device itself is left as enabled.
void PrintSheet(const PDEV& p) {
  const PrivateDevmode& q = p.devmode.Private;
  // Without N-up the sheet holds one page, whatever PagesPerSheet says.
  const int pages = UsesNup(&p) ? q.PagesPerSheet : 1;
  std::printf("Sheet: %s, %d x %d cells of %u x %u, area %u x %u, %d page(s) per sheet, order 0x%X\n",
              q.UDdwFinishingMode == 1   ? "booklet"
              : q.UDdwFinishingMode == 2 ? "poster"
              : UsesNup(&p)              ? "N-up"
                                         : "one page",
              q.NupColumns, q.NupRows, p.cellWidth, p.cellHeight, p.nupAreaWidth, p.nupAreaHeight, pages,
              static_cast<unsigned>(q.NupOrder));
  // The copy is byte for byte, so StartLogicalPage and FinishLogicalSheet change the copy's cell
  // position and leave the device's PDEV as enabled.
  auto copy = std::make_unique<PDEV>();
  std::memcpy(static_cast<void*>(copy.get()), &p, sizeof p);
  const bool turned = p.landscapeSwap != 0;
  const bool twoSided = p.devmode.Public.dmDuplex != DMDUP_SIMPLEX;
  // Any duplex setting other than simplex adds a back side.
  for (int side = 0; side < (twoSided ? 2 : 1); ++side) {
    if (side == 1) {
      // Called once between the sides, on the same copy, so the back's pages follow on from the
      // front's.
      FinishLogicalSheet(copy.get());
      std::printf("Back side:\n");
    }
    for (int page = 0; page < pages; ++page) {
      StartLogicalPage(copy.get());
      // A turned page fills its cell with width and height swapped.
      const long w = turned ? copy->cellHeight : copy->cellWidth, h = turned ? copy->cellWidth : copy->cellHeight;
      // Pages are numbered across both sides: with 4 per sheet, the back side shows pages 5 to 8.
      std::printf("  page %d: (%ld, %ld)-(%ld, %ld)%s\n", side * pages + page + 1, static_cast<long>(copy->cellX),
                  static_cast<long>(copy->cellY), copy->cellX + w, copy->cellY + h,
                  IsPageTurned(copy.get()) ? ", turned" : "");
    }
  }
}

// One page walked as GDI walks a banding surface, through the driver's own
// hooks.
void PrintBands(ktrvhost::GdiHost& host, const PDEV& p) {
  // Plane mode has no band walk, so only the surface size is shown.
  if (!host.IsBanding()) {
    std::printf("Bands: none (plane mode: one surface of %ld x %ld over the page planes)\n",
                static_cast<long>(p.surfaceSize.cx), static_cast<long>(p.surfaceSize.cy));
    return;
  }
  // DrvStartBanding and DrvNextBand are taken from the function table that the loaded graphics
  // DLL's DrvEnableDriver fills, so the walk runs the driver's own code.
  auto enable = reinterpret_cast<PFN_DrvEnableDriver>(
      reinterpret_cast<void*>(GetProcAddress(host.GraphicsModule(), "DrvEnableDriver")));
  DRVENABLEDATA data{};
  // A missing entry point or a refused enable ends the band listing without a message.
  if (!enable || !enable(DDI_DRIVER_VERSION_NT5_01, sizeof data, &data)) return;
  PFN_DrvStartBanding start = nullptr;
  PFN_DrvNextBand next = nullptr;
  for (ULONG i = 0; i < data.c; ++i) {
    if (data.pdrvfn[i].iFunc == INDEX_DrvStartBanding)
      start = reinterpret_cast<PFN_DrvStartBanding>(data.pdrvfn[i].pfn);
    if (data.pdrvfn[i].iFunc == INDEX_DrvNextBand) next = reinterpret_cast<PFN_DrvNextBand>(data.pdrvfn[i].pfn);
  }
  if (!start || !next) return;
  SURFOBJ* so = host.Surface();
  std::vector<POINTL> origins;
  POINTL origin{};
  if (!start(so, &origin)) return;
  // The walk runs until the driver returns the end marker (-1, -1); the guard stops it after 1000
  // bands if the marker never comes.
  for (int guard = 0; guard < 1000 && !(origin.x == -1 && origin.y == -1); ++guard) {
    origins.push_back(origin);
    if (!next(so, &origin)) {
      std::printf("Bands: DrvNextBand failed\n");
      return;
    }
  }
  std::printf("Bands: %u x %u pixels, count %u, %zu walked for one page\n", p.bandWidth, p.bandHeight, p.bandCount,
              origins.size());
  for (std::size_t b = 0; b < origins.size(); ++b) {
    const POINTL& o = origins[b];
    // again marks a band whose origin equals the one before it, as happens when a walk starts from
    // the far end of the cell and its first origin is returned twice.
    const bool again = b > 0 && o.x == origins[b - 1].x && o.y == origins[b - 1].y;
    std::printf("  band %zu: (%ld, %ld)-(%ld, %ld)%s\n", b + 1, static_cast<long>(o.x), static_cast<long>(o.y),
                static_cast<long>(o.x + p.bandWidth), static_cast<long>(o.y + p.bandHeight),
                again ? " again (not put out the first time)" : "");
  }
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-geometry",
      "Enables a device for an installed printer through the GDI host and shows the page geometry its\n"
      "graphics DLL worked out: the paper and its printable area, the device and logical page in pixels,\n"
      "margins, resolution, binding, where each page of the sheet lands, and the bands of one page.");
  ktrvcli::Sandbox sandbox;
  ktrvcli::AddSandboxOptions(command, sandbox, true);
  std::u16string printerName;
  ktrvcli::JobSettings settings;
  Layout layout;
  ktrvcli::AddPrinterOption(command, printerName);
  ktrvcli::AddSettingOptions(command, settings, ktrvcli::kOptAllSettings);
  // TakeChoice gives the index of the choice, and 1 << i maps 0..3 back to 1, 2, 4, 8, so the
  // stored order equals the number given.
  command.Value("--order", "1|2|4|8", "the N-up page order", [&](const std::string& v, std::string& error) {
    int i = 0;
    if (!ktrvcli::TakeChoice(v, {"1", "2", "4", "8"}, i, error)) return false;
    layout.order = 1u << i;
    return true;
  });
  command.Flag("--booklet", "booklet layout", [&] { layout.booklet = true; });
  command.Flag("--two-up", "a booklet with four pages on each side of the sheet", [&] { layout.twoUp = true; });
  command.Flag("--right-to-left", "a booklet read from right to left", [&] { layout.rightToLeft = true; });
  command.Flag("--poster", "poster layout", [&] { layout.poster = true; });
  command.Exclusive("--booklet", "--poster");
  command.Flag("--portrait-turned", "portrait pages printed turned by half (the portrait direction setting)",
               [&] { layout.portraitTurned = true; });
  command.Value("--binding", "EDGE,WIDTH",
                "binding edge 1-4 (1 left, 2 top, 3 right, 4 bottom) and margin width 0-300 in 0.1 mm\n"
                "(up to 30 mm)",
                [&](const std::string& v, std::string& error) {
                  const std::size_t comma = v.find(',');
                  std::string ignored;
                  // A missing comma, an edge outside 1 to 4 or a width outside 0 to 300 all fail
                  // with one message; the parser's own message goes into ignored.
                  if (comma == std::string::npos || !ktrvcli::TakeWhole(v.substr(0, comma), 1, 4, layout.bindingEdge, ignored) ||
                      !ktrvcli::TakeWhole(v.substr(comma + 1), 0, 300, layout.bindingWidth, ignored)) {
                    error = "'" + v + "' is not EDGE,WIDTH with an edge from 1 to 4 and a width from 0 to 300 "
                            "(0.1 mm)";
                    return false;
                  }
                  return true;
                });
  std::string fitPaper;
  command.Value("--fit", "NAME|ID", "print the page fitted to another paper, by its name or id",
                [&](const std::string& v, std::string& error) {
                  // An empty value is refused here; the name is looked up as a paper only after
                  // the printer is open.
                  if (v.empty()) error = "needs a paper name or id";
                  fitPaper = v;
                  return !v.empty();
                });
  command.Example("ktrv-geometry --paper A4 --nup 4 --order 1");
  command.Example("ktrv-geometry --paper 9 --booklet --binding 1,200 --mode banding");
  std::vector<std::string> operands;
  int exit = 0;
  // When Parse returns false, its exit value is returned as the status.
  if (!command.Parse(argc, argv, operands, exit)) return exit;
  // Layouts that contradict each other, and options that only mean
  // something with another, are a wrong command line: the DEVMODE would
  // take one and leave the other unsaid.
  if (!settings.paper.empty() && settings.customWidth)
    return command.Usage("--paper and --custom both name the paper; give one of them");
  if (settings.nup && (layout.booklet || layout.poster))
    return command.Usage(std::string(layout.booklet ? "--booklet" : "--poster") +
                         " and --nup both lay out the sheet; give one of them");
  if (!layout.booklet && (layout.twoUp || layout.rightToLeft))
    return command.Usage(std::string(layout.twoUp ? "--two-up" : "--right-to-left") + " needs --booklet");
  // nup indexes kNupChoices from 1, so 0 means --nup was not given. A choice with one page per
  // sheet has no order to set.
  if (layout.order && (!settings.nup || ktrvcli::kNupChoices[settings.nup - 1].pages == 1))
    return command.Usage("--order needs --nup with more than one page per sheet");

  std::string error;
  // The sandbox is entered before the folder is made and any printer is opened, so both happen
  // inside it.
  if (!ktrvcli::EnterSandbox(sandbox, error)) return command.Fail(error);
  // The interface DLL writes the model caches the graphics DLL reads into
  // this folder, which a set-up machine has.
  SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr);
  int status = ktrvcli::kDone;
  {
    ktrvcli::Printer printer;
    std::vector<BYTE> devmode;
    // Each step runs only if the one before it succeeded, and the first failure leaves its reason
    // in error.
    bool ok = printer.Open(printerName, error) && printer.Settings(devmode, error) &&
              ktrvcli::ApplySettings(settings, printer, devmode, error);
    // The devmode is reinterpreted as a DriverDevmode below, so a printer of another system, or a
    // devmode shorter than kDriverDevmodeSize, is refused first.
    if (ok && (!printer.IsThisSystems() || devmode.size() < kDriverDevmodeSize)) {
      ok = false;
      error = printer.Describe() + " is not a printer of this driver system";
    }
    if (ok) {
      PrivateDevmode& p = reinterpret_cast<DriverDevmode*>(devmode.data())->Private;
      ApplyLayout(layout, p);
      ktrvcli::PaperOffer fit;
      // A fit paper that cannot be found fails the command before any devmode field is changed.
      if (!fitPaper.empty()) ok = printer.FindPaper(fitPaper, fit, error);
      if (ok && !fitPaper.empty()) {
        // The fit paper's id and size go into the output paper fields, cut to 16 bits.
        p.FitToPageFlags |= kFitToPage;
        p.OutputPaperId = fit.id;
        p.OutputPaperWidth = static_cast<int16_t>(fit.width);
        p.OutputPaperLength = static_cast<int16_t>(fit.length);
      }
      // Merge runs only when every step before it succeeded.
      ok = ok && printer.Merge(devmode, error);
    }
    if (!ok) {
      status = command.Fail(error);
    } else {
      ktrvhost::GdiHost host;
      if (!host.CreateDC(printerName, reinterpret_cast<const DEVMODEW*>(devmode.data()))) {
        status = command.Fail(host.LastError());
      } else {
        // The host's PDEV is read in place, so both signature fields are checked before any other
        // field is read.
        const PDEV* pdev = static_cast<const PDEV*>(static_cast<void*>(host.Pdev()));
        if (!pdev || pdev->signature != kPdevSignature || pdev->signature2 != kPdevSignature) {
          status = command.Fail("the printer's graphics DLL is not this system's");
        } else {
          std::printf("Printer: %s (%s)\n", U8(printerName).c_str(), U8(pdev->devmode.Private.ModelName).c_str());
          // A negative banding setting means no mode was asked for, so the printer's default
          // decided.
          std::printf("Rendering: %s%s\n", host.IsBanding() ? "banding" : "plane",
                      settings.banding >= 0 ? "" : " (printer default)");
          PrintGeometry(*pdev, host.GdiInfo());
          PrintSheet(*pdev);
          PrintBands(host, *pdev);
        }
        // The DC is deleted whether or not the geometry was printed.
        host.DeleteDC();
      }
    }
  }
  // printer and host go out of scope with the block above, so they are destroyed before the
  // process shuts down.
  platform::ShutdownProcess();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-geometry", [&] { return Main(argc, argv); });
}
