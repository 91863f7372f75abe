// ktrv-print: prints PNG images, one per page, on an installed printer
// through the GDI host and the printer's graphics DLL, and writes the job
// file.
//
//   ktrv-print [--sandbox DIR [--install]] [--printer NAME] [settings]
//              [--output WINPATH] IMAGE.png...
//
// Settings: --paper NAME|ID, --color | --mono, --resolution R (as the model
// names them: 300, 600, 600x1200, 600-2bit ...), --orientation
// portrait|landscape, --nup N (pages per sheet), --duplex none|long|short,
// --copies N, --compression on|off, --mode banding|plane (default banding).
// Exit status: 0 printed, 1 failed (with a message), 2 wrong arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Installer.h"
#include "PngImage.h"
#include "PrintJob.h"
#include "platform/Control.h"

using ktrvhost::ParseInt;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: ktrv-print [--sandbox DIR [--install]] [--printer NAME] [--paper NAME|ID]\n"
               "                  [--color|--mono] [--resolution R] [--orientation portrait|landscape]\n"
               "                  [--nup N] [--duplex none|long|short] [--copies N] [--compression on|off]\n"
               "                  [--mode banding|plane] [--output WINPATH] IMAGE.png...\n");
  return 2;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "ktrv-print: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sandbox;
  bool install = false;
  ktrvprint::PrintRequest request;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto next = [&]() { return std::string(argv[++i]); };
    if (a == "--sandbox" && v) {
      sandbox = next();
    } else if (a == "--install") {
      install = true;
    } else if (a == "--printer" && v) {
      request.printer = platform::Utf8ToUtf16(next());
    } else if (a == "--paper" && v) {
      request.paper = next();
    } else if (a == "--color" || a == "--colour") {
      request.color = DMCOLOR_COLOR;
    } else if (a == "--mono") {
      request.color = DMCOLOR_MONOCHROME;
    } else if (a == "--resolution" && v) {
      request.resolution = next();
    } else if (a == "--orientation" && v) {
      std::string o = next();
      if (o != "portrait" && o != "landscape") return Usage();
      request.orientation = o == "portrait" ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
    } else if (a == "--nup" && v) {
      if (!ParseInt(argv[++i], 1, 16, request.nup)) return Usage();
    } else if (a == "--duplex" && v) {
      std::string d = next();
      request.duplex = d == "none"    ? DMDUP_SIMPLEX
                       : d == "long"  ? DMDUP_VERTICAL
                       : d == "short" ? DMDUP_HORIZONTAL
                                      : -1;
      if (request.duplex < 0) return Usage();
    } else if (a == "--copies" && v) {
      if (!ParseInt(argv[++i], 1, 9999, request.copies)) return Usage();
    } else if (a == "--compression" && v) {
      std::string c = next();
      if (c != "on" && c != "off") return Usage();
      request.compression = c == "on" ? 1 : 0;
    } else if (a == "--mode" && v) {
      std::string m = next();
      if (m != "banding" && m != "plane") return Usage();
      request.banding = m == "banding";
    } else if (a == "--output" && v) {
      request.output = platform::Utf8ToUtf16(next());
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || (install && sandbox.empty())) return Usage();

  // Every image is read before the job starts: a bad file prints nothing.
  std::vector<ktrvhost::ImagePtr> images;
  for (const std::string& file : files) {
    ktrvprint::RgbImage rgb;
    std::string error;
    if (!ktrvprint::LoadPng(file, rgb, error)) return Fail("cannot read image '" + file + "': " + error);
    auto image = ktrvhost::Image::FromRgb(rgb.width, rgb.height, rgb.rgb.data(), rgb.Stride());
    if (!image) return Fail("cannot use image '" + file + "': too large for the host");
    images.push_back(std::move(image));
  }

  if (!sandbox.empty()) platform::SetSandboxRoot(sandbox);
  if (install) {
    ktrvtools::InstallOptions options;
    options.sandboxRoot = sandbox;
    std::string error;
    if (!ktrvtools::InstallSampleDriver(options, error)) return Fail(error);
  }

  int status = 0;
  {
    ktrvprint::PreparedJob job;
    std::string error;
    std::u16string jobFile;
    const bool terminal = ::isatty(::fileno(stdout)) != 0;
    auto progress = [&](int page, int pages) {
      const std::string name = BaseName(files[static_cast<std::size_t>(page - 1)]);
      std::printf(terminal ? "\rPrinting page %d of %d: %s\033[K" : "Page %d of %d: %s\n", page, pages, name.c_str());
      std::fflush(stdout);
    };
    if (!ktrvprint::PrepareJob(request, job, error)) {
      status = Fail(error);
    } else {
      std::printf("Printer: %s (%s), %s, %zu page%s\n", platform::Utf16ToUtf8(job.printer).c_str(),
                  platform::Utf16ToUtf8(job.model).c_str(), job.colour ? "colour" : "monochrome", images.size(),
                  images.size() == 1 ? "" : "s");
      const bool ok = ktrvprint::PrintImages(job, images, platform::Utf8ToUtf16(BaseName(files[0])), request.output,
                                             progress, jobFile, error);
      if (terminal) std::printf("\n");
      if (!ok)
        status = Fail(error);
      else
        std::printf("Job file: %s\n", platform::Utf16ToUtf8(jobFile).c_str());
    }
  }
  images.clear();
  platform::ShutdownProcess();
  return status;
}
