// ktrv-print: prints PNG images, one per page, and plain UTF-8 text files
// on an installed printer through the GDI host and the printer's graphics
// DLL, and writes the job file. `ktrv-print --help` lists the options.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BookletOrder.h"
#include "Cli.h"
#include "CommandFailure.h"
#include "Sandbox.h"
#include "JobSettings.h"
#include "PngImage.h"
#include "PrintJob.h"
#include "X86Print.h"
#include "Printer.h"
#include "SampleDocument.h"
#include "TextPages.h"
#include "TextRoutines.h"
#include "platform/Control.h"
#include "platform/WinDialog.h"

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A text file by its name's ending, in any case.
bool IsTextFile(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".txt";
}

// --pages: page ranges such as 1-3,5 over the files given.
bool TakePages(const std::string& value, PageSet& pages, std::string& error) {
  const std::u16string text = platform::Utf8ToUtf16(value);
  if (value.empty() || ParsePageRanges(text.c_str(), &pages) != 0) {
    error = "'" + value + "' is not a list of pages and ranges from 1 to 999, such as 1-3,5";
    return false;
  }
  // A range runs forwards: "5-2" names no page the user could mean.
  for (std::size_t at = 0; at < value.size();) {
    std::size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    const std::string part = value.substr(at, end - at);
    if (const std::size_t dash = part.find('-'); dash != std::string::npos) {
      const std::string a = part.substr(0, dash), b = part.substr(dash + 1);
      const long from = std::atol(a.c_str()), to = std::atol(b.c_str());
      if (b.find_first_of("0123456789") != std::string::npos && from > to) {
        error = "the range " + part + " runs backwards (write " + std::to_string(to) + "-" + std::to_string(from) + ")";
        return false;
      }
    }
    at = end + 1;
  }
  return true;
}

// --scale fit|actual|PERCENT.
bool TakeScale(const std::string& value, ktrvprint::Placement& placement, std::string& error) {
  if (value == "fit" || value == "actual") {
    placement.mode = value == "fit" ? ktrvprint::Placement::kFit : ktrvprint::Placement::kActual;
    placement.percent = 100;
    return true;
  }
  long percent = 0;
  std::string ignored;
  if (!ktrvcli::TakeWhole(value, 1, 1000, percent, ignored)) {
    error = "'" + value + "' is not fit, actual or a percentage of the actual size from 1 to 1000";
    return false;
  }
  placement.mode = ktrvprint::Placement::kActual;
  placement.percent = static_cast<int>(percent);
  return true;
}

// Every paper alike: its name as --paper takes it (a user or custom paper's
// without the size the driver puts behind it), then its size in millimetres.
std::string PaperLine(const ktrvcli::Printer& printer, const ktrvcli::PaperOffer& p) {
  return std::to_string(p.id) + "  " + printer.PaperName(p.id) + ", " + ktrvcli::Tenths(p.width) + " x " +
         ktrvcli::Tenths(p.length) + " mm";
}

// --list: every installed printer with what it offers.
int List(const ktrvcli::Command& command) {
  int status = ktrvcli::kDone;
  for (const std::u16string& name : ktrvcli::InstalledPrinters()) {
    ktrvcli::Printer printer;
    std::string error;
    if (!printer.Open(name, error)) {
      std::printf("%s: %s\n\n", U8(name).c_str(), error.c_str());
      status = ktrvcli::kRefused;
      continue;
    }
    std::printf("%s, %s%s\n", printer.Describe().c_str(), printer.Colour() ? "colour" : "monochrome",
                printer.Duplex() ? ", duplex unit" : "");
    std::printf("  papers (--paper NAME|ID):\n");
    for (const ktrvcli::PaperOffer& p : printer.Papers()) std::printf("    %s\n", PaperLine(printer, p).c_str());
    if (printer.maxWidth)
      std::printf("  custom sizes (--custom WxL): %s x %s to %s x %s mm\n", ktrvcli::Tenths(printer.minWidth).c_str(),
                  ktrvcli::Tenths(printer.minLength).c_str(), ktrvcli::Tenths(printer.maxWidth).c_str(),
                  ktrvcli::Tenths(printer.maxLength).c_str());
    std::vector<std::string> items;
    for (const ktrvcli::NamedOffer& s : printer.Sources()) items.push_back(s.name + " (" + std::to_string(s.id) + ")");
    std::printf("  sources (--tray NAME|ID): %s\n", ktrvcli::JoinList(items).c_str());
    items.clear();
    for (const ktrvcli::NamedOffer& m : printer.Media()) items.push_back(m.name + " (" + std::to_string(m.id) + ")");
    std::printf("  media (--media NAME|ID): %s\n", ktrvcli::JoinList(items).c_str());
    items.clear();
    for (const ktrvcli::ResolutionOffer& r : printer.Resolutions()) items.push_back(r.name);
    std::printf("  resolutions (--resolution R): %s\n", ktrvcli::JoinList(items).c_str());
    std::printf("  copies: up to %ld\n\n", printer.MostCopies());
  }
  if (ktrvcli::InstalledPrinters().empty()) return command.Fail("no printer installed");
  return status;
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-print",
      "Prints PNG images, one per page, and plain UTF-8 text files (.txt: 10-point lines on the\n"
      "printable page, tabs every 8 columns, long lines wrapped, a form feed starts a page) on an\n"
      "installed printer through the GDI host and the printer's graphics DLL, all in one job, and\n"
      "writes the job file. Each setting is checked against what the printer offers first; the\n"
      "settings in effect, the printer's own defaults and those the user saved among them, are\n"
      "shown before the job.\n"
      "A job that fails leaves no job file.",
      "FILE.png|FILE.txt...");
  ktrvcli::Sandbox sandbox;
  ktrvcli::AddSandboxOptions(command, sandbox, true);
  ktrvprint::PrintRequest request;
  bool list = false;
  bool samplePage = false;
  PageSet pages{};
  std::string pageText;
  ktrvprint::Placement placement;
  command.Flag("--list", "show the installed printers with their papers, sources, media and resolutions\n"
               "(with no other option but --sandbox)",
               [&] { list = true; });
  command.Flag("--sample-page",
               "print the sample page first: its picture, and text, lines and shapes drawn by the host",
               [&] { samplePage = true; });
  ktrvcli::AddPrinterOption(command, request.printer);
  ktrvcli::AddSettingOptions(command, request.settings, ktrvcli::kOptAllSettings);
  command.Value("--pages", "RANGES", "the files to print by their place in the list, e.g. 1-3,5 (default: all)",
                [&](const std::string& v, std::string& error) {
                  pageText = v;
                  return TakePages(v, pages, error);
                });
  command.Value("--scale", "fit|actual|PERCENT",
                "each image fitted to the printable page (the default), at its actual size (from the\n"
                "resolution it states, else one image pixel per printer pixel), or at a percentage of that",
                [&](const std::string& v, std::string& error) { return TakeScale(v, placement, error); });
  command.Value("--compression", "on|off", "JBIG compression of the planes (default: the printer's setting)",
                [&](const std::string& v, std::string& error) {
                  int i = 0;
                  if (!ktrvcli::TakeChoice(v, {"on", "off"}, i, error)) return false;
                  request.compression = i == 0 ? 1 : 0;
                  return true;
                });
  command.Value("--output", "WINPATH", "the job file, a Windows path in the sandbox (default: the spooler's own)",
                [&](const std::string& v, std::string& error) {
                  if (!ktrvcli::CheckJobOutput(v, error)) return false;
                  request.output = platform::Utf8ToUtf16(v);
                  return true;
                });
  bool x86 = false;
  command.Flag("--x86", "draw the image pages with the 32-bit x86 build of the graphics DLL (ktrv-print-x86 of\n"
               "build/x86, run natively or by qemu-i386)", [&] { x86 = true; });
  command.Operands(0, -1);
  command.Example("ktrv-print --paper A4 --resolution 600 --duplex long page1.png page2.png");
  command.Example("ktrv-print --resolution 600 --mode plane notes.txt");
  command.Example("ktrv-print --sample-page --paper A4");
  command.Example("ktrv-print --list");
  std::vector<std::string> files;
  int exit = 0;
  if (!command.Parse(argc, argv, files, exit)) return exit;
  if (list) {
    // --list prints nothing: an option or a file beside it would be left
    // unused without a word.
    for (const std::string& option : command.Given())
      if (option != "--list" && option != "--sandbox" && option != "--install")
        return command.Usage("--list prints nothing, so " + option +
                             " has no meaning beside it; give --list alone (or with --sandbox)");
    if (!files.empty())
      return command.Usage("--list prints nothing, so '" + files[0] +
                           "' has no meaning beside it; give --list alone (or with --sandbox)");
  }
  if (!list && files.empty() && !samplePage) return command.Usage("missing FILE.png|FILE.txt...");
  if (x86 && samplePage) return command.Usage("--x86 prints image files only");
  if (!request.settings.paper.empty() && request.settings.customWidth)
    return command.Usage("--paper and --custom both name the paper; give one of them");

  // Without the 32-bit helper there is no job to show the settings of.
  if (x86)
    if (const std::string missing = ktrvprint::X86HelperProblem(); !missing.empty()) return command.Fail(missing);

  // The files chosen, each image's header and each text file read before
  // the job starts: a missing or broken file prints nothing.
  std::vector<std::unique_ptr<ktrvprint::JobDocument>> job;
  std::vector<ktrvprint::PageFile> imagePages;  // --x86
  int texts = 0;
  if (samplePage) job.push_back(ktrvprint::SamplePageDocument());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!pageText.empty() && !pages.Has(static_cast<int>(i) + 1)) continue;
    std::string error;
    if (IsTextFile(files[i])) {
      if (x86) return command.Usage("--x86 prints image files only: " + files[i]);
      ktrvprint::TextFile text;
      if (!ktrvprint::ReadTextFile(files[i], text, error))
        return command.Fail("cannot read text file '" + files[i] + "': " + error);
      if (const std::string why = ktrvprint::NotTextReason(text); !why.empty())
        return command.Fail("'" + files[i] + "' is not a text file: " + why);
      if (text.invalidBytes > 0)
        std::fprintf(stderr, "ktrv-print: %s: %zu byte%s not UTF-8, printed as U+FFFD\n", files[i].c_str(),
                     text.invalidBytes, text.invalidBytes == 1 ? " is" : "s are");
      if (text.text.empty())
        std::fprintf(stderr, "ktrv-print: %s is empty: it prints as one blank page\n", files[i].c_str());
      job.push_back(std::make_unique<ktrvprint::TextDocument>(files[i], std::move(text)));
      ++texts;
      continue;
    }
    ktrvprint::PageFile page;
    page.path = files[i];
    if (!ktrvprint::ReadPngHeader(page.path, page.header, error))
      return command.Fail("cannot read image '" + page.path + "': " + error);
    job.push_back(ktrvprint::ImageDocument(page, placement));
    imagePages.push_back(page);
  }
  if (!list && job.size() == (samplePage ? 1u : 0u) && !files.empty())
    return command.Usage("--pages: " + pageText + " names none of the " + std::to_string(files.size()) + " files given");

  std::string error;
  if (!ktrvcli::EnterSandbox(sandbox, error)) return command.Fail(error);
  if (list) {
    const int status = List(command);
    platform::ShutdownProcess();
    return status;
  }
  // What stands at --output is looked at before the job starts.
  if (const std::string problem = ktrvprint::OutputProblem(request.output); !problem.empty()) {
    platform::ShutdownProcess();
    return command.Fail(problem);
  }

  int status = ktrvcli::kDone;
  {
    ktrvcli::Printer printer;
    ktrvprint::PreparedJob prepared;
    if (!printer.Open(request.printer, error) || !ktrvprint::PrepareJob(request, printer, prepared, error)) {
      status = command.Fail(error);
    } else {
      // Images are a page each; a text file's pages are known once laid out.
      std::printf("Printer: %s, %s, %zu %s%s\n", printer.Describe().c_str(), prepared.colour ? "colour" : "monochrome",
                  job.size(), texts > 0 ? "file" : "page", job.size() == 1 ? "" : "s");
      std::printf("Settings:\n");
      std::vector<BYTE> start, own;
      std::string ignored;
      if (!printer.Settings(start, ignored)) start.clear();
      // The settings the user saved are named as theirs, not the printer's.
      const bool saved = printer.OwnDefaults(own);
      for (const std::string& line : ktrvcli::DescribeSettings(
               request.settings, printer, prepared.devmode, start.empty() ? nullptr : &start, saved ? &own : nullptr))
        std::printf("  %s\n", line.c_str());
      std::printf("  %-12s%s\n", "scale",
                  placement.mode == ktrvprint::Placement::kFit
                      ? "fit to the printable page (default)"
                      : placement.percent == 100 ? "actual size" : (std::to_string(placement.percent) + "% of the actual size").c_str());
      if (!pageText.empty())
        std::printf("  %-12s%s of %zu files\n", "pages", pageText.c_str(), files.size());
      if (const std::string note = printer.SavedSettingsNote(); !note.empty()) std::printf("Note: %s\n", note.c_str());
      const bool terminal = ::isatty(::fileno(stdout)) != 0;
      auto progress = [&](int page, int count, const std::string& path) {
        const std::string name = path.empty() ? "blank page" : BaseName(path);
        std::printf(terminal ? "\rPrinting page %d of %d: %s\033[K" : "Page %d of %d: %s\n", page, count, name.c_str());
        std::fflush(stdout);
      };
      std::u16string jobFile;
      const std::u16string document = platform::Utf8ToUtf16(BaseName(job[0]->Path()));
      ktrvprint::BookletLayout booklet;
      if (x86 && ktrvprint::BookletOf(prepared.devmode, booklet)) {
        status = command.Fail("--x86 prints no booklet: its pages would reach the sheets in file order");
      } else if (x86) {
        if (!ktrvprint::PrintImagesX86(platform::SandboxRoot(), prepared, imagePages, placement, document,
                                       request.output, error))
          status = command.Fail(error);
      } else {
        ktrvprint::CatchInterrupts();
        const bool ok = ktrvprint::PrintDocuments(prepared, job, document, request.output, progress, jobFile, error);
        if (terminal) std::printf("\n");
        // A dialog the driver showed during the job (the print-time prompt of
        // a secure job that asks at every job) has no one to answer it here.
        for (const std::string& line : platform::TakeDialogLog()) std::printf("Not answered: %s\n", line.c_str());
        if (!ok)
          status = command.Fail(error + "; nothing was printed");
        else
          std::printf("Job file: %s\n", U8(jobFile).c_str());
      }
    }
  }
  platform::ShutdownProcess();
  // A job the signal aborted ends the command as the signal would have
  // (its default action), once the job is cleaned up.
  if (status != ktrvcli::kDone && ktrvprint::Interrupted()) {
    std::fflush(nullptr);
    ktrvprint::EndByInterrupt();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A job takes and frees buffers of a strip, a band or a plane page after
  // page: the C library would give the larger ones back to the system and
  // fault them in again at the next (about a third of a banding page's
  // system time). Freed memory stays with the process instead, for a few
  // MiB more at the peak.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  return ktrvtools::RunCommand("ktrv-print", [&] { return Main(argc, argv); });
}
