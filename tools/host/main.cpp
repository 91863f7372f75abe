// ktrv-host: enables a device for an installed printer through the GDI
// host, with settings from the command line, and prints what the graphics
// DLL reports: the page geometry (GDIINFO), its capabilities (DEVINFO), the
// surface, and the bands of blank pages walked as GDI walks them.
// `ktrv-host --help` lists the options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Cli.h"
#include "CommandFailure.h"
#include "Sandbox.h"
#include "DriverDevmode.h"
#include "GdiHost.h"
#include "JobSettings.h"
#include "Printer.h"
#include "PrintJob.h"
#include "platform/Control.h"

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// Flags are tested in table order and joined by single spaces: HOOK_BITBLT | HOOK_TEXTOUT gives
// "BITBLT TEXTOUT". Bits that are not in the table are ignored, and no matching bit gives "none".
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

// `modeAsked`: --mode chose the rendering mode, else the printer's DEVMODE did.
void PrintDevmode(const std::vector<BYTE>& bytes, bool modeAsked) {
  // A buffer shorter than DEVMODEW_SIZE_320 is reported as having no DEVMODE before any field is
  // read.
  if (bytes.size() < DEVMODEW_SIZE_320) {
    std::printf("DEVMODE: none\n");
    return;
  }
  const auto* dm = reinterpret_cast<const DEVMODEW*>(bytes.data());
  std::printf("DEVMODE: paper %d, orientation %d, quality %d, colour %d, duplex %d, copies %d (%u + %u bytes)\n",
              dm->dmPaperSize, dm->dmOrientation, dm->dmPrintQuality, dm->dmColor, dm->dmDuplex, dm->dmCopies,
              dm->dmSize, dm->dmDriverExtra);
  // The private part is read only when dmSize is this driver system's public size and the buffer
  // covers a whole DriverDevmode; other drivers' extra bytes are left uninterpreted.
  if (dm->dmSize == kDevmodePublicSize && bytes.size() >= kDriverDevmodeSize) {
    const auto* d = reinterpret_cast<const DriverDevmode*>(bytes.data());
    std::printf("  layout %d (0 normal, 1 booklet, 2 poster), %d page%s per sheet (%d x %d), rendering %s%s\n",
                d->Private.UDdwFinishingMode, d->Private.PagesPerSheet, d->Private.PagesPerSheet == 1 ? "" : "s",
                d->Private.NupColumns, d->Private.NupRows,
                (d->Private.BlackFinishFlags & kBlackFinishBanding) ? "banding" : "plane",
                modeAsked ? "" : " (printer default)");
  }
}

void PrintDevice(const GDIINFO& g, const DEVINFO& d) {
  // Held as signed longs so the margin subtractions below can come out negative instead of
  // wrapping.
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
  // The right margin is the paper width minus the left offset minus the printable width: for
  // example, 4960 − 100 − 4760 = 100 pixels, and the bottom margin is found the same way.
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

namespace {

// Parses the options, enters the sandbox, checks the output path, reads and adjusts the printer's
// DEVMODE, enables the device through a GdiHost, prints its reports, plays the blank pages and
// shuts the process down.
int Main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-host",
      "Enables a device for an installed printer through the GDI host, with the settings given, and\n"
      "shows what its graphics DLL reports: the page geometry (GDIINFO), its capabilities (DEVINFO), the\n"
      "surface, and the bands of blank pages walked as GDI walks them. The DEVMODE is the printer's\n"
      "settings with the ones given, merged by the printer's interface DLL where it has one.");
  ktrvcli::Sandbox sandbox;
  ktrvcli::AddSandboxOptions(command, sandbox, true);
  std::u16string printerName;
  ktrvcli::JobSettings settings;
  bool booklet = false;
  std::u16string output;
  long pages = 1;
  ktrvhost::HostOptions options;
  ktrvcli::AddPrinterOption(command, printerName);
  ktrvcli::AddSettingOptions(command, settings, ktrvcli::kOptAllSettings);
  command.Flag("--booklet", "booklet layout", [&] { booklet = true; });
  command.Value("--blank-pages", "N", "blank pages to play through the driver (default 1; 0: none)",
                [&](const std::string& v, std::string& error) { return ktrvcli::TakeWhole(v, 0, 100, pages, error); });
  command.Value("--output", "WINPATH", "the job file, a Windows path in the sandbox (default: the spooler's own)",
                [&](const std::string& v, std::string& error) {
                  if (!ktrvcli::CheckJobOutput(v, error)) return false;
                  output = platform::Utf8ToUtf16(v);
                  return true;
                });
  command.Flag("--send-page-after-banding", "call DrvSendPage after each band walk as well",
               [&] { options.sendPageAfterBanding = true; });
  command.Flag("--no-startdoc-after-reset", "no DrvStartDoc on the PDEV a ResetDC makes",
               [&] { options.startDocAfterReset = false; });
  command.Example("ktrv-host --printer 'Sample A3 Printer' --paper A3 --orientation landscape --blank-pages 2");
  std::vector<std::string> operands;
  int exit = 0;
  // A false return ends the run, for example after help or a bad option, with the exit code
  // already set.
  if (!command.Parse(argc, argv, operands, exit)) return exit;

  std::string error;
  if (!ktrvcli::EnterSandbox(sandbox, error)) return command.Fail(error);
  // What stands at --output is looked at before the device is enabled.
  if (const std::string problem = ktrvprint::OutputProblem(output); !problem.empty()) {
    // This failure path calls ShutdownProcess just as the normal end does before it returns.
    platform::ShutdownProcess();
    return command.Fail(problem);
  }
  int status = ktrvcli::kDone;
  {
    // The printer and the host live in this block so that both are gone before ShutdownProcess at
    // the end.
    ktrvcli::Printer printer;
    std::vector<BYTE> devmode;
    // Printer settings may come back empty; then nothing is applied or merged, and the host gets a
    // null DEVMODE.
    bool ok = printer.Open(printerName, error) && printer.Settings(devmode, error);
    if (ok && !devmode.empty()) {
      ok = ktrvcli::ApplySettings(settings, printer, devmode, error);
      if (ok && booklet) {
        // Booklet sets finishing mode 1, which PrintDevmode labels booklet, and only in this
        // driver system's private DEVMODE; any other DEVMODE fails the run.
        if (devmode.size() >= kDriverDevmodeSize && reinterpret_cast<DEVMODEW*>(devmode.data())->dmSize == kDevmodePublicSize)
          reinterpret_cast<DriverDevmode*>(devmode.data())->Private.UDdwFinishingMode = 1;
        else
          ok = false, error = "--booklet needs a DEVMODE of this driver system; " + printer.Describe() + " has none";
      }
      // The merge runs only if every earlier step succeeded, so a failed setting is not merged.
      ok = ok && printer.Merge(devmode, error);
    }
    if (!ok) {
      status = command.Fail(error);
    } else {
      ktrvhost::GdiHost host(options);
      const DEVMODEW* dm = devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data());
      if (!host.CreateDC(printerName, dm)) {
        status = command.Fail(host.LastError());
      } else {
        std::printf("Printer: %s\nGraphics DLL: %s\n", U8(printerName).c_str(), U8(host.DriverPath()).c_str());
        // A negative banding value means --mode was not given, so the printer's own rendering mode
        // is shown as its default.
        PrintDevmode(host.Devmode(), settings.banding >= 0);
        PrintDevice(host.GdiInfo(), host.DevInfo());
        const SURFOBJ* so = host.Surface();
        // Only STYPE_DEVICE is reported as device-managed; every other surface type is called a
        // bitmap.
        std::printf("Surface: %s %ld x %ld, %s, hooks %s\n", so->iType == STYPE_DEVICE ? "device-managed" : "bitmap",
                    static_cast<long>(so->sizlBitmap.cx), static_cast<long>(so->sizlBitmap.cy),
                    host.IsBanding() ? "banding" : "not banding", HookNames(host.SurfaceHooks()).c_str());
        // With --blank-pages 0 no document is started at all, so no job file is made.
        if (pages > 0) {
          bool done = host.StartDoc(u"ktrv-host", output);
          for (int page = 1; done && page <= pages; ++page) {
            // Each page is a StartPage followed directly by EndPage with nothing drawn; the bands
            // reported are the ones the host walked for that page.
            done = host.StartPage() && host.EndPage();
            if (!done) break;
            const auto& bands = host.LastPageBands();
            // A page that was not banded gets a single line and no band list.
            if (!host.IsBanding()) {
              std::printf("Page %d: not banded\n", page);
              continue;
            }
            std::printf("Page %d: %zu bands\n", page, bands.size());
            for (std::size_t b = 0; b < bands.size(); ++b) {
              const RECTL& r = bands[b];
              // A band whose top-left corner matches the previous band's is marked "again", for
              // example (0, 0)-(4760, 512) twice in a row.
              bool again = b > 0 && r.left == bands[b - 1].left && r.top == bands[b - 1].top;
              std::printf("  band %zu: (%ld, %ld)-(%ld, %ld)%s\n", b + 1, static_cast<long>(r.left),
                          static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom),
                          again ? " again" : "");
            }
          }
          // EndDoc is reached only when every page was played.
          if (done) done = host.EndDoc();
          if (!done) {
            // A job the spooler refused for what stands at --output names it,
            // as ktrv-print does.
            std::string why = host.SpoolerRefusedJob() && !output.empty()
                                  ? ktrvprint::OutputRefusal(host.LastErrorCode(), output)
                                  : std::string();
            // When the spooler did not refuse the job, or no --output was given, the host's own
            // error is reported.
            if (why.empty()) why = host.LastError();
            // Aborts only a document that is still open, so a StartDoc that failed is not aborted.
            if (host.InDocument()) host.AbortDoc();
            status = command.Fail(why + "; nothing was printed");
          } else {
            std::printf("Job file: %s\n", U8(platform::LastJobFile()).c_str());
          }
        }
        // The DC is deleted whether or not the job succeeded.
        host.DeleteDC();
      }
    }
  }
  platform::ShutdownProcess();
  return status;
}

}  // namespace

// RunCommand runs Main under the tool's name and returns its exit status.
int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-host", [&] { return Main(argc, argv); });
}
