// ktrv-host: enables a device for an installed printer through the GDI
// host, with settings from the command line, and prints what the graphics
// DLL reports: the page geometry (GDIINFO), its capabilities (DEVINFO), the
// surface, and the bands of blank pages walked as GDI walks them.
//
//   ktrv-host [--sandbox DIR [--install]] [--printer NAME] [settings] [--pages N]
//             [--output WINPATH] [--send-page-after-banding] [--no-startdoc-after-reset]
//
// Settings: --paper ID, --orientation portrait|landscape, --quality DPI,
// --color, --mono, --duplex none|long|short, --copies N; for this system's
// driver also --nup COLUMNSxROWS, --booklet, --mode banding|plane.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DriverDevmode.h"
#include "GdiHost.h"
#include "Installer.h"
#include "platform/Control.h"

using ktrvhost::ParseInt;

namespace {

struct Settings {
  ktrvhost::DeviceArgs device;
  int color = 0, duplex = 0, copies = 0;
  int nupColumns = 0, nupRows = 0;
  bool booklet = false;
  int banding = -1;  // -1 untouched, 0 plane mode, 1 banding mode
  bool Private() const { return nupColumns > 0 || booklet || banding >= 0; }
};

int Usage() {
  std::fprintf(stderr,
               "usage: ktrv-host [--sandbox DIR [--install]] [--printer NAME] [--paper ID]\n"
               "                 [--orientation portrait|landscape] [--quality DPI] [--color|--mono]\n"
               "                 [--duplex none|long|short] [--copies N] [--nup CxR] [--booklet]\n"
               "                 [--mode banding|plane] [--pages N] [--output WINPATH]\n"
               "                 [--send-page-after-banding] [--no-startdoc-after-reset]\n");
  return 2;
}

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// Applies the settings; false with a message for one the DEVMODE cannot take.
bool Apply(const Settings& s, std::vector<BYTE>& bytes, std::string& error) {
  if (bytes.size() < DEVMODEW_SIZE_401) {
    error = "the printer has no full DEVMODE to change";
    return false;
  }
  auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
  auto set = [&](int value, short& field, DWORD flag) {
    if (value == 0) return;
    field = static_cast<short>(value);
    dm->dmFields |= flag;
  };
  set(s.device.paper, dm->dmPaperSize, DM_PAPERSIZE);
  set(s.device.orientation, dm->dmOrientation, DM_ORIENTATION);
  set(s.device.quality, dm->dmPrintQuality, DM_PRINTQUALITY);
  set(s.color, dm->dmColor, DM_COLOR);
  set(s.duplex, dm->dmDuplex, DM_DUPLEX);
  set(s.copies, dm->dmCopies, DM_COPIES);
  if (!s.Private()) return true;
  // The layout and rendering mode live in this system's own part of the record.
  if (dm->dmSize != kDevmodePublicSize || dm->dmDriverExtra < kPrivateDevmodeSize ||
      bytes.size() < kDriverDevmodeSize) {
    error = "--nup, --booklet and --mode need this system's driver DEVMODE";
    return false;
  }
  auto* driver = reinterpret_cast<DriverDevmode*>(bytes.data());
  if (s.nupColumns > 0) {
    driver->Private.UDdwFinishingMode = 0;
    driver->Private.NupColumns = s.nupColumns;
    driver->Private.NupRows = s.nupRows;
    driver->Private.PagesPerSheet = s.nupColumns * s.nupRows;
  }
  if (s.booklet) driver->Private.UDdwFinishingMode = 1;
  if (s.banding == 1) driver->Private.BlackFinishFlags |= kBlackFinishBanding;
  if (s.banding == 0) driver->Private.BlackFinishFlags &= static_cast<uint16_t>(~kBlackFinishBanding);
  return true;
}

std::string HookNames(FLONG hooks) {
  static const struct {
    FLONG flag;
    const char* name;
  } kHooks[] = {{HOOK_BITBLT, "BITBLT"},
                {HOOK_STRETCHBLT, "STRETCHBLT"},
                {HOOK_PLGBLT, "PLGBLT"},
                {HOOK_TEXTOUT, "TEXTOUT"},
                {HOOK_PAINT, "PAINT"},
                {HOOK_STROKEPATH, "STROKEPATH"},
                {HOOK_FILLPATH, "FILLPATH"},
                {HOOK_STROKEANDFILLPATH, "STROKEANDFILLPATH"},
                {HOOK_LINETO, "LINETO"},
                {HOOK_COPYBITS, "COPYBITS"},
                {HOOK_STRETCHBLTROP, "STRETCHBLTROP"},
                {HOOK_TRANSPARENTBLT, "TRANSPARENTBLT"},
                {HOOK_ALPHABLEND, "ALPHABLEND"},
                {HOOK_GRADIENTFILL, "GRADIENTFILL"}};
  std::string out;
  for (const auto& h : kHooks)
    if (hooks & h.flag) out += (out.empty() ? "" : " ") + std::string(h.name);
  return out.empty() ? "none" : out;
}

void PrintDevmode(const std::vector<BYTE>& bytes) {
  if (bytes.size() < DEVMODEW_SIZE_320) {
    std::printf("DEVMODE: none\n");
    return;
  }
  const auto* dm = reinterpret_cast<const DEVMODEW*>(bytes.data());
  std::printf("DEVMODE: paper %d, orientation %d, quality %d, colour %d, duplex %d, copies %d (%u + %u bytes)\n",
              dm->dmPaperSize, dm->dmOrientation, dm->dmPrintQuality, dm->dmColor, dm->dmDuplex, dm->dmCopies,
              dm->dmSize, dm->dmDriverExtra);
  if (dm->dmSize == kDevmodePublicSize && bytes.size() >= kDriverDevmodeSize) {
    const auto* d = reinterpret_cast<const DriverDevmode*>(bytes.data());
    std::printf("  layout %d (0 normal, 1 booklet, 2 poster), %d pages per sheet (%d x %d), rendering %s\n",
                d->Private.UDdwFinishingMode, d->Private.PagesPerSheet, d->Private.NupColumns, d->Private.NupRows,
                (d->Private.BlackFinishFlags & kBlackFinishBanding) ? "banding" : "plane");
  }
}

void PrintDevice(const GDIINFO& g, const DEVINFO& d) {
  const long width = static_cast<long>(g.ulHorzRes), height = static_cast<long>(g.ulVertRes);
  std::printf("Page (GDIINFO version 0x%X, technology %u):\n", static_cast<unsigned>(g.ulVersion),
              static_cast<unsigned>(g.ulTechnology));
  std::printf("  printable page %ld x %ld pixels, %u x %u mm\n", width, height, static_cast<unsigned>(g.ulHorzSize),
              static_cast<unsigned>(g.ulVertSize));
  std::printf("  resolution %u x %u dpi, aspect %u:%u:%u, style steps %ld/%ld per %ld\n",
              static_cast<unsigned>(g.ulLogPixelsX), static_cast<unsigned>(g.ulLogPixelsY),
              static_cast<unsigned>(g.ulAspectX), static_cast<unsigned>(g.ulAspectY),
              static_cast<unsigned>(g.ulAspectXY), static_cast<long>(g.xStyleStep), static_cast<long>(g.yStyleStep),
              static_cast<long>(g.denStyleStep));
  std::printf("  paper %ld x %ld pixels, printable area at (%ld, %ld)\n", static_cast<long>(g.szlPhysSize.cx),
              static_cast<long>(g.szlPhysSize.cy), static_cast<long>(g.ptlPhysOffset.x),
              static_cast<long>(g.ptlPhysOffset.y));
  std::printf("  margins left %ld, top %ld, right %ld, bottom %ld pixels\n", static_cast<long>(g.ptlPhysOffset.x),
              static_cast<long>(g.ptlPhysOffset.y), static_cast<long>(g.szlPhysSize.cx - g.ptlPhysOffset.x - width),
              static_cast<long>(g.szlPhysSize.cy - g.ptlPhysOffset.y - height));
  std::printf("  %u bits per pixel, %u planes, halftone pattern %u, format %u, flags 0x%X\n",
              static_cast<unsigned>(g.cBitsPixel), static_cast<unsigned>(g.cPlanes),
              static_cast<unsigned>(g.ulHTPatternSize), static_cast<unsigned>(g.ulHTOutputFormat),
              static_cast<unsigned>(g.flHTFlags));
  std::printf("Capabilities (DEVINFO): graphics caps 0x%08X, dither format %u, dither %u x %u, palette %s\n",
              static_cast<unsigned>(d.flGraphicsCaps), static_cast<unsigned>(d.iDitherFormat), d.cxDither, d.cyDither,
              d.hpalDefault ? "yes" : "none");
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  int pages = 1;
  Settings s;
  ktrvhost::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    const ktrvhost::ArgResult device = ktrvhost::ParseDeviceArg(argc, argv, i, s.device, 1, 0x7FFF);
    if (device == ktrvhost::ArgResult::kBad) return Usage();
    if (device == ktrvhost::ArgResult::kTaken) continue;
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto next = [&]() { return argv[++i]; };
    if (a == "--color") {
      s.color = DMCOLOR_COLOR;
    } else if (a == "--mono") {
      s.color = DMCOLOR_MONOCHROME;
    } else if (a == "--duplex" && v) {
      std::string d = next();
      s.duplex = d == "none" ? DMDUP_SIMPLEX : d == "long" ? DMDUP_VERTICAL : d == "short" ? DMDUP_HORIZONTAL : -1;
      if (s.duplex < 0) return Usage();
    } else if (a == "--copies" && v) {
      if (!ParseInt(next(), 1, 999, s.copies)) return Usage();
    } else if (a == "--nup" && v) {
      std::string n = next();
      std::size_t x = n.find('x');
      if (x == std::string::npos || !ParseInt(n.substr(0, x).c_str(), 1, 16, s.nupColumns) ||
          !ParseInt(n.substr(x + 1).c_str(), 1, 16, s.nupRows))
        return Usage();
    } else if (a == "--booklet") {
      s.booklet = true;
    } else if (a == "--mode" && v) {
      std::string m = next();
      if (m != "banding" && m != "plane") return Usage();
      s.banding = m == "banding" ? 1 : 0;
    } else if (a == "--pages" && v) {
      if (!ParseInt(next(), 0, 100, pages)) return Usage();
    } else if (a == "--output" && v) {
      output = next();
    } else if (a == "--send-page-after-banding") {
      options.sendPageAfterBanding = true;
    } else if (a == "--no-startdoc-after-reset") {
      options.startDocAfterReset = false;
    } else {
      return Usage();
    }
  }
  if (s.device.install && s.device.sandbox.empty()) return Usage();
  {
    std::string error;
    if (!ktrvhost::EnterSandbox(s.device, error)) {
      std::fprintf(stderr, "ktrv-host: %s\n", error.c_str());
      return 1;
    }
  }

  std::vector<BYTE> devmode = ktrvhost::GdiHost::DefaultDevmode(s.device.printer);
  std::string error;
  if (!devmode.empty() && !Apply(s, devmode, error)) {
    std::fprintf(stderr, "ktrv-host: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  {
    ktrvhost::GdiHost host(options);
    const DEVMODEW* dm = devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data());
    if (!host.CreateDC(s.device.printer, dm)) {
      std::fprintf(stderr, "ktrv-host: %s\n", host.LastError().c_str());
      platform::ShutdownProcess();
      return 1;
    }
    std::printf("Printer: %s\nGraphics DLL: %s\n", U8(s.device.printer).c_str(), U8(host.DriverPath()).c_str());
    PrintDevmode(host.Devmode());
    PrintDevice(host.GdiInfo(), host.DevInfo());
    const SURFOBJ* so = host.Surface();
    std::printf("Surface: %s %ld x %ld, %s, hooks %s\n", so->iType == STYPE_DEVICE ? "device-managed" : "bitmap",
                static_cast<long>(so->sizlBitmap.cx), static_cast<long>(so->sizlBitmap.cy),
                host.IsBanding() ? "banding" : "not banding", HookNames(host.SurfaceHooks()).c_str());
    if (pages > 0) {
      bool ok = host.StartDoc(u"ktrv-host", platform::Utf8ToUtf16(output));
      for (int page = 1; ok && page <= pages; ++page) {
        ok = host.StartPage() && host.EndPage();
        if (!ok) break;
        const auto& bands = host.LastPageBands();
        if (!host.IsBanding()) {
          std::printf("Page %d: not banded\n", page);
          continue;
        }
        std::printf("Page %d: %zu bands\n", page, bands.size());
        for (std::size_t b = 0; b < bands.size(); ++b) {
          const RECTL& r = bands[b];
          bool again = b > 0 && r.left == bands[b - 1].left && r.top == bands[b - 1].top;
          std::printf("  band %zu: (%ld, %ld)-(%ld, %ld)%s\n", b + 1, static_cast<long>(r.left),
                      static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom),
                      again ? " again" : "");
        }
      }
      if (ok) ok = host.EndDoc();
      if (!ok) {
        std::fprintf(stderr, "ktrv-host: %s\n", host.LastError().c_str());
        if (host.InDocument()) host.AbortDoc();
        status = 1;
      } else {
        std::printf("Job file: %s\n", U8(platform::LastJobFile()).c_str());
      }
    }
    host.DeleteDC();
  }
  platform::ShutdownProcess();
  return status;
}
