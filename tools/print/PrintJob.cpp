#include "PrintJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Cli.h"
#include "Sandbox.h"
#include "ColorTransformBlock.h"
#include "CommandFailure.h"
#include "Escapes.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace ktrvprint {

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::string WindowsError(DWORD code) {
  if (code == ERROR_CALL_NOT_IMPLEMENTED) return " (the graphics DLL does not do this yet)";
  // The driver's and the spooler's causes by name as well.
  return ktrvtools::WithCause(code);
}

// The cause of a failure while the job is written: a full disk names the
// job file it could not write.
std::string JobError(DWORD code, const std::u16string& jobFile) {
  if ((code == ERROR_DISK_FULL || code == 39 /* ERROR_HANDLE_DISK_FULL */) && !jobFile.empty())
    return ": disk full writing " + U8(jobFile) + " (" + platform::ErrorName(code) + ")";
  return WindowsError(code);
}

}  // namespace

bool PrepareJob(const PrintRequest& request, const ktrvcli::Printer& printer, PreparedJob& job,
                std::string& error) {
  std::vector<BYTE> devmode;
  if (!printer.Settings(devmode, error)) return false;
  if (!ktrvcli::ApplySettings(request.settings, printer, devmode, error)) return false;
  if (!printer.Merge(devmode, error)) return false;
  const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode.data());
  job.printer = printer.Name();
  job.model = printer.Model();
  job.colour = printer.Colour() && dm->dmColor == DMCOLOR_COLOR;
  job.devmode = std::move(devmode);
  job.compression = request.compression;
  return true;
}

bool PrepareJob(const PrintRequest& request, PreparedJob& job, std::string& error) {
  ktrvcli::Printer printer;
  return printer.Open(request.printer, error) && PrepareJob(request, printer, job, error);
}

bool SendJobSetupEscapes(ktrvhost::GdiHost& host, std::string& error) {
  // TEMPORARY: the interface DLL's job set-up is not played yet. The block
  // is a bare transform header, which the colour module takes while its
  // separation is fixed; the real set-up sends the colour engine's block.
  static_assert(sizeof(ColorTransformBlock) >= kTransformBlockHeaderBytes);
  ColorTransformBlock block{};
  block.totalSize = sizeof block;
  std::vector<BYTE> curves(kToneCurvesBytes);
  for (std::size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<BYTE>(i % 256);
  const struct {
    ULONG code;
    const char* name;
    const void* data;
    std::size_t bytes;
  } kEscapes[] = {
      {ESC_SETCOLORTRANSFORM0, "ESC_SETCOLORTRANSFORM0", &block, sizeof block},
      {ESC_SETCOLORTRANSFORM1, "ESC_SETCOLORTRANSFORM1", &block, sizeof block},
      {ESC_SETCOLORTRANSFORM2, "ESC_SETCOLORTRANSFORM2", &block, sizeof block},
      {ESC_SETTONECURVES, "ESC_SETTONECURVES", curves.data(), curves.size()},
  };
  for (const auto& e : kEscapes) {
    SetLastError(0);
    int result = host.ExtEscape(static_cast<int>(e.code), static_cast<int>(e.bytes), e.data, 0, nullptr);
    if (result <= 0) {
      error = std::string("the graphics DLL refused ") + e.name + WindowsError(GetLastError());
      return false;
    }
  }
  return true;
}

bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, std::string& error) {
  return PrintImagePage(host, image, Placement{}, 0, 0, error);
}

bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, const Placement& placement,
                    double dpiX, double dpiY, std::string& error) {
  const GDIINFO& gi = host.GdiInfo();
  const long long pageWidth = gi.ulHorzRes, pageHeight = gi.ulVertRes;
  const long long w = image->Width(), h = image->Height();
  if (pageWidth <= 0 || pageHeight <= 0 || w <= 0 || h <= 0) {
    error = "the page has no printable area";
    return false;
  }
  long long targetWidth = pageWidth, targetHeight = pageHeight;
  if (placement.mode == Placement::kFit) {
    // The side that runs out first sets the scale.
    if (w * pageHeight > h * pageWidth)
      targetHeight = std::max<long long>(1, h * pageWidth / w);
    else
      targetWidth = std::max<long long>(1, w * pageHeight / h);
  } else {
    // The image's own resolution against the page's; one image pixel per
    // page pixel when the image states none.
    const double scaleX = (dpiX > 0 ? gi.ulLogPixelsX / dpiX : 1.0) * placement.percent / 100.0;
    const double scaleY = (dpiY > 0 ? gi.ulLogPixelsY / dpiY : 1.0) * placement.percent / 100.0;
    targetWidth = std::clamp<long long>(std::llround(static_cast<double>(w) * scaleX), 1, 1LL << 24);
    targetHeight = std::clamp<long long>(std::llround(static_cast<double>(h) * scaleY), 1, 1LL << 24);
  }
  const long long left = (pageWidth - targetWidth) / 2, top = (pageHeight - targetHeight) / 2;
  // What lies beyond the page is cut off: the part of the target on the
  // page, and the part of the image that lands there.
  const long long x0 = std::max(left, 0LL), y0 = std::max(top, 0LL);
  const long long x1 = std::min(left + targetWidth, pageWidth), y1 = std::min(top + targetHeight, pageHeight);
  const RECTL target{static_cast<LONG>(x0), static_cast<LONG>(y0), static_cast<LONG>(x1), static_cast<LONG>(y1)};
  const RECTL source{static_cast<LONG>((x0 - left) * w / targetWidth), static_cast<LONG>((y0 - top) * h / targetHeight),
                     static_cast<LONG>(((x1 - left) * w + targetWidth - 1) / targetWidth),
                     static_cast<LONG>(((y1 - top) * h + targetHeight - 1) / targetHeight)};
  const bool oneToOne = x1 - x0 == source.right - source.left && y1 - y0 == source.bottom - source.top;
  const bool ok = oneToOne ? host.BitBlt(target, image, POINTL{source.left, source.top})
                           : host.StretchBlt(target, image, source);
  if (!ok) error = host.LastError() + WindowsError(host.LastErrorCode());
  return ok;
}

bool PrintImages(const PreparedJob& job, const std::vector<PageFile>& pages, const Placement& placement,
                 const std::u16string& documentName, const std::u16string& output, const PageProgress& progress,
                 std::u16string& jobFile, std::string& error) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(job.printer.c_str(), &printer, nullptr)) {
    error = ktrvcli::UnknownPrinter(job.printer);
    return false;
  }
  bool ok = false;
  // The file of a job that failed is removed: a partial job must not be
  // taken for a printed one.
  std::u16string startedFile;
  struct PartialJob {
    const std::u16string& file;
    const bool& ok;
    ~PartialJob() {
      if (!ok && !file.empty()) DeleteFileW(file.c_str());
    }
  } partial{startedFile, ok};
  {
    // The compression choice is the job's own DrvComp value, read by the
    // graphics DLL through this device context only.
    ktrvhost::HostOptions options;
    if (job.compression >= 0)
      options.jobPrinterData.push_back(ktrvhost::JobPrinterDword(u"DrvComp", static_cast<DWORD>(job.compression)));
    ktrvhost::GdiHost host(options);
    const int count = static_cast<int>(pages.size());
    // The host's message with the cause the driver or the spooler gave.
    auto fail = [&](const std::string& what) {
      error = what + ": " + host.LastError() + JobError(host.LastErrorCode(), startedFile);
      return false;
    };
    ok = [&] {
      if (!host.CreateDC(job.printer, reinterpret_cast<const DEVMODEW*>(job.devmode.data())))
        return fail("the printer cannot be opened for drawing");
      const bool started = host.StartDoc(documentName, output);
      if (host.JobId() != 0) startedFile = platform::LastJobFile();
      if (!started) {
        if (host.LastErrorCode() == ERROR_PATH_NOT_FOUND && !output.empty()) {
          const std::u16string folder = output.substr(0, output.find_last_of(u"\\/"));
          error = "output folder " + U8(folder) + " does not exist";
          return false;
        }
        return fail("the job cannot start");
      }
      if (!SendJobSetupEscapes(host, error)) return false;
      for (int page = 1; page <= count; ++page) {
        const PageFile& file = pages[static_cast<std::size_t>(page - 1)];
        if (progress) progress(page, count);
        // The page's picture, decoded now into the form the host draws and
        // let go once the page has been put out.
        std::shared_ptr<ktrvhost::Image> image = ktrvhost::Image::CreateRgb(file.header.width, file.header.height);
        if (!image) {
          error = "page " + std::to_string(page) + ": no memory for an image of " + std::to_string(file.header.width) +
                  " x " + std::to_string(file.header.height) + " pixels";
          return false;
        }
        std::string readError;
        if (!DecodePngInto(file.path, file.header.width, file.header.height, image->Row(0),
                           static_cast<std::size_t>(image->Stride()), readError)) {
          error = "page " + std::to_string(page) + ": cannot read image '" + file.path + "': " + readError;
          return false;
        }
        if (!host.StartPage()) return fail("page " + std::to_string(page));
        std::string drawError;
        if (!PrintImagePage(host, image, placement, file.header.dpiX, file.header.dpiY, drawError)) {
          error = "page " + std::to_string(page) + ": " + drawError;
          return false;
        }
        image.reset();
        if (!host.EndPage()) return fail("page " + std::to_string(page));
        if (host.LastPageDrawFailures() > 0) {
          error = "page " + std::to_string(page) + ": the graphics DLL failed to draw the image" +
                  JobError(host.LastPageDrawError(), startedFile);
          return false;
        }
      }
      if (!host.EndDoc()) return fail("the job cannot end");
      jobFile = platform::LastJobFile();
      return true;
    }();
    if (!ok && host.InDocument()) host.AbortDoc();
    if (host.IsOpen()) host.DeleteDC();
  }
  ClosePrinter(printer);
  return ok;
}

}  // namespace ktrvprint
