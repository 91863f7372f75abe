// ktrv-geometry: enables a device for an installed printer through the GDI
// host, with settings from the command line, and prints the page geometry
// the graphics DLL worked out: the paper and its printable area, the device
// page and the logical page in pixels, margins, resolution, binding, where
// each logical page of an N-up sheet or booklet lands, and the bands of one
// page walked as GDI walks them (banding mode).
//
//   ktrv-geometry [--sandbox DIR [--install]] [--printer NAME] [--paper ID]
//                 [--orientation portrait|landscape] [--quality Q]
//                 [--nup 2|4|6|8|9|16] [--order 1|2|4|8] [--booklet] [--two-up]
//                 [--poster] [--binding EDGE,WIDTH] [--mode banding|plane]
//
// The PDEV is read in place: this tool is built from the same record
// definitions as the graphics DLL it loads.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DriverDevmode.h"
#include "GdiHost.h"
#include "Installer.h"
#include "PageLayout.h"
#include "Pdev.h"
#include "platform/Control.h"

using ktrvhost::ParseInt;

namespace {

struct Settings {
  ktrvhost::DeviceArgs device;
  int multipage = -1;  // UDmultipage: 1, 2, 4, 6, 8, 9, 16 pages
  uint32_t order = 0;
  bool booklet = false, twoUp = false, poster = false;
  int bindingEdge = 0, bindingWidth = 0;
  int banding = -1;
};

int Usage() {
  std::fprintf(stderr,
               "usage: ktrv-geometry [--sandbox DIR [--install]] [--printer NAME] [--paper ID]\n"
               "                     [--orientation portrait|landscape] [--quality Q]\n"
               "                     [--nup 2|4|6|8|9|16] [--order 1|2|4|8] [--booklet] [--two-up]\n"
               "                     [--poster] [--binding EDGE,WIDTH] [--mode banding|plane]\n");
  return 2;
}

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

bool Apply(const Settings& s, std::vector<BYTE>& bytes) {
  if (bytes.size() < kDriverDevmodeSize) return false;
  auto* d = reinterpret_cast<DriverDevmode*>(bytes.data());
  if (d->Public.dmSize != kDevmodePublicSize || d->Public.dmDriverExtra < kPrivateDevmodeSize) return false;
  DEVMODEW& dm = d->Public;
  PrivateDevmode& p = d->Private;
  if (s.device.paper) {
    dm.dmPaperSize = static_cast<short>(s.device.paper);
    dm.dmFields |= DM_PAPERSIZE;
  }
  if (s.device.orientation) {
    dm.dmOrientation = static_cast<short>(s.device.orientation);
    dm.dmFields |= DM_ORIENTATION;
  }
  if (s.device.quality) {
    dm.dmPrintQuality = static_cast<short>(s.device.quality);
    dm.dmFields |= DM_PRINTQUALITY;
  }
  if (s.multipage >= 0) {
    p.UDdwFinishingMode = 0;
    p.UDmultipage = s.multipage;
  }
  if (s.order) p.NupOrder = s.order | s.order << 16;
  if (s.booklet) {
    p.UDdwFinishingMode = 1;
    p.BookletFlags = s.twoUp ? kBookletTwoUp : 0;
  }
  if (s.poster) p.UDdwFinishingMode = 2;
  if (s.bindingEdge) {
    p.BindingArea = static_cast<uint16_t>(s.bindingEdge | (s.bindingWidth ? 0x10 : 0));
    p.BindingWidth = static_cast<int16_t>(s.bindingWidth);
  }
  if (s.banding == 1) p.BlackFinishFlags |= kBlackFinishBanding;
  if (s.banding == 0) p.BlackFinishFlags &= static_cast<uint16_t>(~kBlackFinishBanding);
  return true;
}

std::string ResolutionFlags(uint16_t flags) {
  std::string out;
  if (flags & kResolution600x1200) out += " 600x1200";
  if (flags & kResolutionTwoBit) out += " two-bit";
  if (flags & kResolutionDoubled300) out += " 300-doubled";
  return out.empty() ? " none" : out;
}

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
  std::printf("Device page %u x %u pixels (printable %u x %u in paper orientation), plane %u x %u\n", p.pageWidth,
              p.pageHeight, p.printableWidth, p.printableLength, p.planeWidth, p.planeHeight);
  std::printf("  fed long edge first %s, logical page turned a quarter %s, half %s; margin shift (%d, %d)\n",
              p.feedRotated ? "yes" : "no", p.landscapeSwap ? "yes" : "no",
              (q.PageTurnFlags & kPageTurn180) == kPageTurn180 ? "yes" : "no", p.marginShiftX, p.marginShiftY);
  std::printf("Logical page %u x %u pixels (%u x %u mm, %u dpi), paper %ld x %ld with the page at (%ld, %ld)\n",
              p.logicalWidth, p.logicalHeight, static_cast<unsigned>(g.ulHorzSize), static_cast<unsigned>(g.ulVertSize),
              static_cast<unsigned>(g.ulLogPixelsX), static_cast<long>(g.szlPhysSize.cx),
              static_cast<long>(g.szlPhysSize.cy), static_cast<long>(g.ptlPhysOffset.x),
              static_cast<long>(g.ptlPhysOffset.y));
  std::printf("  margins left %ld, top %ld, right %ld, bottom %ld pixels\n", static_cast<long>(g.ptlPhysOffset.x),
              static_cast<long>(g.ptlPhysOffset.y),
              static_cast<long>(g.szlPhysSize.cx - g.ptlPhysOffset.x - static_cast<LONG>(g.ulHorzRes)),
              static_cast<long>(g.szlPhysSize.cy - g.ptlPhysOffset.y - static_cast<LONG>(g.ulVertRes)));
  std::printf("Binding edge %u, margin %d, shift %u pixels", p.bindingEdge, p.bindingMargin, p.bindingShift);
  if (q.UDdwFinishingMode == 1) std::printf("; booklet gutter %d, creep %d", p.bookletGutter, p.bookletCreep);
  std::printf("\n");
}

// Where each logical page of one sheet lands, worked out on a copy of the
// PDEV so that the device itself is left as enabled.
void PrintSheet(const PDEV& p) {
  const PrivateDevmode& q = p.devmode.Private;
  const int pages = UsesNup(&p) ? q.PagesPerSheet : 1;
  std::printf("Sheet: %s, %d x %d cells of %u x %u, area %u x %u, %d page(s) per sheet, order 0x%X\n",
              q.UDdwFinishingMode == 1   ? "booklet"
              : q.UDdwFinishingMode == 2 ? "poster"
              : UsesNup(&p)              ? "N-up"
                                         : "one page",
              q.NupColumns, q.NupRows, p.cellWidth, p.cellHeight, p.nupAreaWidth, p.nupAreaHeight, pages,
              static_cast<unsigned>(q.NupOrder));
  auto copy = std::make_unique<PDEV>();
  std::memcpy(static_cast<void*>(copy.get()), &p, sizeof p);
  const bool turned = p.landscapeSwap != 0;
  for (int page = 0; page < pages; ++page) {
    StartLogicalPage(copy.get(), IsBandingMode(copy.get()));
    const long w = turned ? copy->cellHeight : copy->cellWidth, h = turned ? copy->cellWidth : copy->cellHeight;
    std::printf("  page %d: (%ld, %ld)-(%ld, %ld)%s\n", page + 1, static_cast<long>(copy->cellX),
                static_cast<long>(copy->cellY), copy->cellX + w, copy->cellY + h,
                IsPageTurned(copy.get()) ? ", turned" : "");
  }
}

// One page walked as GDI walks a banding surface, through the driver's own
// hooks.
void PrintBands(ktrvhost::GdiHost& host, const PDEV& p) {
  if (!host.IsBanding()) {
    std::printf("Bands: none (plane mode: one surface of %ld x %ld over the page planes)\n",
                static_cast<long>(p.surfaceSize.cx), static_cast<long>(p.surfaceSize.cy));
    return;
  }
  auto enable = reinterpret_cast<PFN_DrvEnableDriver>(
      reinterpret_cast<void*>(GetProcAddress(host.GraphicsModule(), "DrvEnableDriver")));
  DRVENABLEDATA data{};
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
    const bool again = b > 0 && o.x == origins[b - 1].x && o.y == origins[b - 1].y;
    std::printf("  band %zu: (%ld, %ld)-(%ld, %ld)%s\n", b + 1, static_cast<long>(o.x), static_cast<long>(o.y),
                static_cast<long>(o.x + p.bandWidth), static_cast<long>(o.y + p.bandHeight),
                again ? " again (not put out the first time)" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const ktrvhost::ArgResult device = ktrvhost::ParseDeviceArg(argc, argv, i, s.device, -4, 1200);
    if (device == ktrvhost::ArgResult::kBad) return Usage();
    if (device == ktrvhost::ArgResult::kTaken) continue;
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto next = [&]() { return argv[++i]; };
    if (a == "--nup" && v) {
      static const int kPages[] = {1, 2, 4, 6, 8, 9, 16};
      int n = 0;
      if (!ParseInt(next(), 1, 16, n)) return Usage();
      s.multipage = -1;
      for (int k = 0; k < 7; ++k)
        if (kPages[k] == n) s.multipage = k;
      if (s.multipage < 0) return Usage();
    } else if (a == "--order" && v) {
      int order = 0;
      if (!ParseInt(next(), 1, 8, order) || (order & (order - 1))) return Usage();
      s.order = static_cast<uint32_t>(order);
    } else if (a == "--booklet") {
      s.booklet = true;
    } else if (a == "--two-up") {
      s.twoUp = true;
    } else if (a == "--poster") {
      s.poster = true;
    } else if (a == "--binding" && v) {
      std::string b = next();
      std::size_t comma = b.find(',');
      if (comma == std::string::npos || !ParseInt(b.substr(0, comma).c_str(), 1, 4, s.bindingEdge) ||
          !ParseInt(b.substr(comma + 1).c_str(), 0, 300, s.bindingWidth))
        return Usage();
    } else if (a == "--mode" && v) {
      std::string m = next();
      if (m != "banding" && m != "plane") return Usage();
      s.banding = m == "banding" ? 1 : 0;
    } else {
      return Usage();
    }
  }
  if (s.device.install && s.device.sandbox.empty()) return Usage();
  {
    std::string error;
    if (!ktrvhost::EnterSandbox(s.device, error)) {
      std::fprintf(stderr, "ktrv-geometry: %s\n", error.c_str());
      return 1;
    }
  }

  // The interface DLL writes the model caches the graphics DLL reads into
  // this folder, which a set-up machine has.
  SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr);
  std::vector<BYTE> devmode = ktrvhost::GdiHost::DefaultDevmode(s.device.printer);
  if (!Apply(s, devmode)) {
    std::fprintf(stderr, "ktrv-geometry: the printer has no driver DEVMODE to change\n");
    platform::ShutdownProcess();
    return 1;
  }
  int status = 0;
  {
    ktrvhost::GdiHost host;
    if (!host.CreateDC(s.device.printer, reinterpret_cast<const DEVMODEW*>(devmode.data()))) {
      std::fprintf(stderr, "ktrv-geometry: %s\n", host.LastError().c_str());
      status = 1;
    } else {
      const PDEV* pdev = static_cast<const PDEV*>(static_cast<void*>(host.Pdev()));
      if (!pdev || pdev->signature != kPdevSignature || pdev->signature2 != kPdevSignature) {
        std::fprintf(stderr, "ktrv-geometry: the printer's graphics DLL is not this system's\n");
        status = 1;
      } else {
        std::printf("Printer: %s (%s)\n", U8(s.device.printer).c_str(), U8(pdev->devmode.Private.ModelName).c_str());
        PrintGeometry(*pdev, host.GdiInfo());
        PrintSheet(*pdev);
        PrintBands(host, *pdev);
      }
      host.DeleteDC();
    }
  }
  platform::ShutdownProcess();
  return status;
}
