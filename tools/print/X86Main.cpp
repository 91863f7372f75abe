// ktrv-print-x86: the 32-bit half of ktrv-print --x86. Adds the x86 driver
// to the sandbox and prints the pages with the DC's DEVMODE and the document
// events' escapes ktrv-print recorded, through the GDI host (which plays them
// in place of the interface DLL) and the 32-bit graphics DLL. Run by
// ktrv-print, which set the printer up, checks the settings and records the
// events; its arguments are X86Print.cpp's.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Installer.h"
#include "PngImage.h"
#include "PrintJob.h"
#include "platform/Control.h"
#include "platform/Win32.h"

int main(int argc, char** argv) {
  std::string sandbox, devmodeFile, escapesFile, scale = "fit";
  ktrvprint::PreparedJob job;
  std::u16string document = u"Document", output;
  std::vector<ktrvprint::PageFile> pages;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg.rfind("--", 0) == 0 && !hasValue) {
      std::fprintf(stderr, "ktrv-print-x86: %s needs a value\n", arg.c_str());
      return 2;
    }
    if (arg == "--sandbox") sandbox = argv[++i];
    else if (arg == "--printer") job.printer = platform::Utf8ToUtf16(argv[++i]);
    else if (arg == "--devmode") devmodeFile = argv[++i];
    else if (arg == "--compression") job.compression = std::atoi(argv[++i]);
    else if (arg == "--escapes") escapesFile = argv[++i];
    else if (arg == "--scale") scale = argv[++i];
    else if (arg == "--document") document = platform::Utf8ToUtf16(argv[++i]);
    else if (arg == "--output") output = platform::Utf8ToUtf16(argv[++i]);
    else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "ktrv-print-x86: unknown option %s\n", arg.c_str());
      return 2;
    } else {
      ktrvprint::PageFile page;
      page.path = arg;
      std::string error;
      if (!ktrvprint::ReadPngHeader(page.path, page.header, error)) {
        std::fprintf(stderr, "ktrv-print-x86: cannot read image '%s': %s\n", arg.c_str(), error.c_str());
        return 1;
      }
      pages.push_back(page);
    }
  }
  std::ifstream in(devmodeFile, std::ios::binary);
  job.devmode.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::ifstream escapesIn(escapesFile, std::ios::binary);
  const std::string escapes{std::istreambuf_iterator<char>(escapesIn), std::istreambuf_iterator<char>()};
  if (sandbox.empty() || job.printer.empty() || job.devmode.size() < sizeof(DEVMODEW) || !escapesIn || pages.empty()) {
    std::fprintf(stderr,
                 "ktrv-print-x86: needs --sandbox, --printer, --devmode, --escapes and images (run by ktrv-print --x86)\n");
    return 2;
  }
  if (!ktrvhost::ReadEventEscapesImage(escapes, job.eventEscapes.emplace())) {
    std::fprintf(stderr, "ktrv-print-x86: %s is not a whole record of document events\n", escapesFile.c_str());
    return 2;
  }
  ktrvprint::Placement placement;
  if (scale != "fit") {
    placement.mode = ktrvprint::Placement::kActual;
    placement.percent = std::atoi(scale.c_str());
  }
  std::string error;
  ktrvtools::InstallOptions install;
  install.sandboxRoot = sandbox;
  int status = 0;
  if (!ktrvtools::InstallDriverFiles(install, error)) {
    std::fprintf(stderr, "ktrv-print-x86: the x86 driver cannot be installed: %s\n", error.c_str());
    status = 1;
  } else {
    std::printf("32-bit x86 graphics DLL: %s\n",
                platform::Utf16ToUtf8(std::u16string(ktrvtools::kDriverFolder) + u"\\KTRV_UM.DLL").c_str());
    // Each page by its file's name, as the 64-bit command shows it.
    auto progress = [&](int page, int count) {
      const std::string& path = pages[static_cast<std::size_t>(page - 1)].path;
      std::printf("Page %d of %d: %s\n", page, count, path.substr(path.find_last_of('/') + 1).c_str());
      std::fflush(stdout);
    };
    std::u16string jobFile;
    if (!ktrvprint::PrintImages(job, pages, placement, document, output, progress, jobFile, error)) {
      std::fprintf(stderr, "ktrv-print: %s; nothing was printed\n", error.c_str());
      status = 1;
    } else {
      std::printf("Job file: %s\n", platform::Utf16ToUtf8(jobFile).c_str());
    }
  }
  platform::ShutdownProcess();
  return status;
}
