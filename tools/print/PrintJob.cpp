#include "PrintJob.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>

#include <unistd.h>

#include "BookletOrder.h"
#include "Boundary.h"
#include "Cli.h"
#include "Sandbox.h"
#include "CommandFailure.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace ktrvprint {

namespace {

volatile std::sig_atomic_t g_interrupt = 0;

// The first signal is the one the command ends by.
void NoteInterrupt(int signal) {
  if (g_interrupt == 0) g_interrupt = signal;
}

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::string WindowsError(DWORD code) {
  // The driver's and the spooler's causes by name as well.
  return ktrvtools::WithCause(code);
}

// The cause of a failure while the job is written: a full disk (or a file
// past the size limit) names the job file it could not write.
std::string JobError(DWORD code, const std::u16string& jobFile) {
  if ((code == ERROR_DISK_FULL || code == 39 /* ERROR_HANDLE_DISK_FULL */ || code == 223 /* ERROR_FILE_TOO_LARGE */) &&
      !jobFile.empty())
    return ": " + platform::ErrorText(code) + " writing " + U8(jobFile) + " (" + platform::ErrorName(code) + ")";
  return WindowsError(code);
}

// A folder where a model-data cache belongs ("<name>.cah" in the common
// application-data folder): the graphics DLL cannot read the model's data
// there, and fails as the platform fails to read a folder. "; <path> is a
// folder, not a model-data cache" to end the message with, else nothing.
std::string CacheFolderNote() {
  WCHAR common[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common))) return {};
  const std::u16string folder = std::u16string(common) + u"\\Pelmark\\Drv\\KTRV";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform::MapPath(folder), ec)) {
    std::string name = entry.path().filename().string();
    std::string end = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
    if (end == ".cah" && entry.is_directory(ec))
      return "; " + U8(folder) + "\\" + name + " is a folder, not a model-data cache";
  }
  return {};
}

// "; the driver says: LINE; LINE" of the driver's debug output, each line
// once; nothing when it wrote none.
std::string DriverReport(const std::vector<std::string>& lines) {
  std::vector<std::string> once;
  for (const std::string& line : lines)
    if (!line.empty() && std::find(once.begin(), once.end(), line) == once.end()) once.push_back(line);
  if (once.empty()) return {};
  std::string report = "; the driver says: ";
  for (std::size_t i = 0; i < once.size(); ++i) report += (i ? "; " : "") + once[i];
  return report;
}

// Runs one of the job's steps, whose own allocations may fail: what the
// step took is released by its owners as the failure passes, and the step
// fails with the cause as any other failure does.
template <typename Step>
bool Guarded(std::string& error, Step&& step) noexcept {
  try {
    return step();
  } catch (...) {
    const DWORD code = ktrv::ErrorOfCurrentException();
    try {
      error = ktrvtools::ErrorCause(code);
    } catch (...) {
      error.clear();
    }
    return false;
  }
}

bool PrepareJobSteps(const PrintRequest& request, const ktrvcli::Printer& printer, PreparedJob& job,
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
  job.modules = printer.JobModules();
  return true;
}

// The folder a job file's Windows path names it in.
std::u16string OutputFolder(const std::u16string& output) {
  std::u16string folder = output.substr(0, output.find_last_of(u"\\/"));
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';  // a drive's root
  return folder;
}

}  // namespace

std::string OutputRefusal(DWORD code, const std::u16string& output) {
  const std::u16string folder = OutputFolder(output);
  auto up = [](const std::u16string& path) {
    const std::size_t at = path.find_last_of(u"\\/");
    return at == std::u16string::npos ? std::u16string() : path.substr(0, at);
  };
  if (code == ERROR_PATH_NOT_FOUND) {
    // The nearest part of the path that stands there says why: a file where
    // a folder should be, or nothing at all.
    for (std::u16string part = folder; !part.empty(); part = up(part)) {
      std::error_code ec;
      const auto status = std::filesystem::status(platform::MapPath(part), ec);
      if (!std::filesystem::exists(status)) continue;
      if (std::filesystem::is_directory(status)) break;
      if (part == folder) return "output folder " + U8(folder) + " is a file, not a folder";
      return "output folder " + U8(folder) + " does not exist: " + U8(part) + " is a file, not a folder";
    }
    return "output folder " + U8(folder) + " does not exist";
  }
  if (code != ERROR_ACCESS_DENIED) return {};
  const std::string path = platform::MapPath(output);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "cannot write the job to " + U8(output) + ": it is a folder";
  // Refused for want of the right, on a read-only file system or for a
  // folder made immutable alike.
  if (::access(platform::MapPath(folder).c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    return "cannot write the job to " + U8(output) + ": the output folder " + U8(folder) +
           " is read-only (ERROR_ACCESS_DENIED)";
  return {};
}

std::string OutputProblem(const std::u16string& output) {
  if (output.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(platform::MapPath(output), ec))
    return "cannot write the job to " + U8(output) + ": it is a folder; give the file's name in it, such as '" +
           U8(output) + "\\job.prn'";
  if (std::filesystem::is_directory(platform::MapPath(OutputFolder(output)), ec)) return {};
  return OutputRefusal(ERROR_PATH_NOT_FOUND, output);
}

bool PrepareJob(const PrintRequest& request, const ktrvcli::Printer& printer, PreparedJob& job,
                std::string& error) {
  return Guarded(error, [&] { return PrepareJobSteps(request, printer, job, error); });
}

bool PrepareJob(const PrintRequest& request, PreparedJob& job, std::string& error) {
  return Guarded(error, [&] {
    ktrvcli::Printer printer;
    return printer.Open(request.printer, error) && PrepareJobSteps(request, printer, job, error);
  });
}

namespace {

// The host options of the job's DC.
ktrvhost::HostOptions JobHostOptions(const PreparedJob& job) {
  // The compression choice is the job's own DrvComp value, read by the
  // graphics DLL through this device context only.
  ktrvhost::HostOptions options;
  if (job.compression >= 0)
    options.jobPrinterData.push_back(ktrvhost::JobPrinterDword(u"DrvComp", static_cast<DWORD>(job.compression)));
  if (job.eventEscapes) options.replayEvents = &*job.eventEscapes;
  return options;
}

}  // namespace

bool RecordJobEvents(const PreparedJob& job, std::vector<BYTE>& dcDevmode,
                     std::vector<ktrvhost::EventEscape>& escapes, std::string& error) {
  return Guarded(error, [&] {
    escapes.clear();
    ktrvhost::HostOptions options = JobHostOptions(job);
    options.replayEvents = nullptr;
    options.recordEvents = &escapes;
    // The second page's end raises the abort: its events have been played,
    // and no band is drawn for it.
    options.abortPage = 2;
    options.abortBand = 0;
    ktrvhost::GdiHost host(options);
    auto fail = [&](const std::string& what) {
      error = "recording the job's document events: " + what + ": " + host.LastError() +
              WindowsError(host.LastErrorCode());
      if (host.InDocument()) host.AbortDoc();
      if (host.IsOpen()) host.DeleteDC();
      return false;
    };
    if (!host.CreateDC(job.printer, reinterpret_cast<const DEVMODEW*>(job.devmode.data())))
      return fail("the printer cannot be opened for drawing");
    dcDevmode = host.Devmode();
    if (!host.StartDoc(u"Recording")) return fail("the job cannot start");
    for (int page = 1; page <= 2; ++page) {
      if (!host.StartPage()) return fail("page " + std::to_string(page));
      const bool ended = host.EndPage();
      if (page == 1 && !ended) return fail("page 1");
    }
    host.AbortDoc();
    host.DeleteDC();
    return true;
  });
}

bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, std::string& error) {
  return PrintImagePage(host, image, Placement{}, 0, 0, error);
}

namespace {

// Where an image of w x h lands on the page: the part of the target on the
// page, and the part of the image that lands there.
struct PagePlace {
  RECTL target{}, source{};
  bool oneToOne = false;
};

bool PlaceImage(const GDIINFO& gi, long long w, long long h, const Placement& placement, double dpiX, double dpiY,
                PagePlace& place, std::string& error) {
  const long long pageWidth = gi.ulHorzRes, pageHeight = gi.ulVertRes;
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
  // What lies beyond the page is cut off.
  const long long x0 = std::max(left, 0LL), y0 = std::max(top, 0LL);
  const long long x1 = std::min(left + targetWidth, pageWidth), y1 = std::min(top + targetHeight, pageHeight);
  place.target = RECTL{static_cast<LONG>(x0), static_cast<LONG>(y0), static_cast<LONG>(x1), static_cast<LONG>(y1)};
  place.source = RECTL{static_cast<LONG>((x0 - left) * w / targetWidth), static_cast<LONG>((y0 - top) * h / targetHeight),
                       static_cast<LONG>(((x1 - left) * w + targetWidth - 1) / targetWidth),
                       static_cast<LONG>(((y1 - top) * h + targetHeight - 1) / targetHeight)};
  place.oneToOne = x1 - x0 == place.source.right - place.source.left && y1 - y0 == place.source.bottom - place.source.top;
  return true;
}

}  // namespace

bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, const Placement& placement,
                    double dpiX, double dpiY, std::string& error) {
  PagePlace place;
  if (!PlaceImage(host.GdiInfo(), image->Width(), image->Height(), placement, dpiX, dpiY, place, error)) return false;
  const bool ok = place.oneToOne ? host.BitBlt(place.target, image, POINTL{place.source.left, place.source.top})
                                 : host.StretchBlt(place.target, image, place.source);
  if (!ok) error = host.LastError() + WindowsError(host.LastErrorCode());
  return ok;
}

namespace {

class ImageFile : public JobDocument {
 public:
  ImageFile(const PageFile& file, const Placement& placement) : m_file(file), m_placement(placement) {}
  bool Prepare(ktrvhost::GdiHost&, int& pages, std::string&) override {
    pages = 1;
    return true;
  }
  bool DrawPage(ktrvhost::GdiHost& host, int, std::string& error) override {
    PagePlace place;
    if (!PlaceImage(host.GdiInfo(), m_file.header.width, m_file.header.height, m_placement, m_file.header.dpiX,
                    m_file.header.dpiY, place, error))
      return false;
    if (place.oneToOne) {
      auto reader = std::make_shared<PngRowReader>();
      std::string readError;
      if (!reader->Open(m_file.path, readError)) {
        error = "cannot read image '" + m_file.path + "': " + readError;
        return false;
      }
      if (reader->Width() != m_file.header.width || reader->Height() != m_file.header.height) {
        error = "cannot read image '" + m_file.path + "': the file changed while the job was printing";
        return false;
      }
      m_readError = std::make_shared<std::string>();
      if (reader->Streams()) return DrawStrips(host, reader, place, error);
    }
    return DrawWhole(host, error);
  }
  const std::string& Path() const override { return m_file.path; }
  bool LateError(std::string& error) const override {
    if (!m_readError || m_readError->empty()) return false;
    error = "cannot read image '" + m_file.path + "': " + *m_readError;
    return true;
  }

 private:
  // Rows of the picture per strip.
  static constexpr LONG kStripRows = 128;

  // A picture whose rows are the host's form as the file stores them, blitted
  // one strip of rows at a time, each strip read from the file only when its
  // blit is played (at once in plane mode, band by band in banding mode), so
  // no page-sized copy of it is made. A band walk that runs up the page (the
  // back of a sheet) asks for strips above the one read last: the reader
  // goes back to the place it kept at that strip's first row.
  bool DrawStrips(ktrvhost::GdiHost& host, const std::shared_ptr<PngRowReader>& reader, const PagePlace& place,
                  std::string& error) {
    const LONG width = reader->Width();
    auto readError = m_readError;
    reader->KeepPlacesEvery(place.source.top, kStripRows);
    for (LONG top = place.source.top; top < place.source.bottom; top += kStripRows) {
      const LONG rows = std::min(kStripRows, place.source.bottom - top);
      auto fill = [reader, readError, top, rows](BYTE* bits, LONG stride) {
        return reader->ReadRows(top, rows, bits, static_cast<std::size_t>(stride), *readError);
      };
      auto strip = ktrvhost::Image::CreateDeferredRgb(width, rows, fill);
      if (!strip) {
        error = "no memory for a strip of image '" + m_file.path + "'";
        return false;
      }
      const LONG y = place.target.top + (top - place.source.top);
      if (!host.BitBlt(RECTL{place.target.left, y, place.target.right, y + rows}, strip, POINTL{place.source.left, 0})) {
        error = readError->empty() ? host.LastError() + WindowsError(host.LastErrorCode())
                                   : "cannot read image '" + m_file.path + "': " + *readError;
        return false;
      }
    }
    return true;
  }

  // The page's picture, decoded now into the form the host draws and let go
  // once it has been drawn.
  bool DrawWhole(ktrvhost::GdiHost& host, std::string& error) {
    std::shared_ptr<ktrvhost::Image> image = ktrvhost::Image::CreateRgb(m_file.header.width, m_file.header.height);
    if (!image) {
      error = "no memory for an image of " + std::to_string(m_file.header.width) + " x " +
              std::to_string(m_file.header.height) + " pixels";
      return false;
    }
    std::string readError;
    if (!DecodePngInto(m_file.path, m_file.header.width, m_file.header.height, image->Row(0),
                       static_cast<std::size_t>(image->Stride()), readError)) {
      error = "cannot read image '" + m_file.path + "': " + readError;
      return false;
    }
    return PrintImagePage(host, image, m_placement, m_file.header.dpiX, m_file.header.dpiY, error);
  }

  PageFile m_file;
  Placement m_placement;
  std::shared_ptr<std::string> m_readError;  // of the strips read as the page is drawn
};

}  // namespace

std::unique_ptr<JobDocument> ImageDocument(const PageFile& file, const Placement& placement) {
  return std::make_unique<ImageFile>(file, placement);
}

bool PrintImages(const PreparedJob& job, const std::vector<PageFile>& pages, const Placement& placement,
                 const std::u16string& documentName, const std::u16string& output, const PageProgress& progress,
                 std::u16string& jobFile, std::string& error) {
  return Guarded(error, [&] {
    std::vector<std::unique_ptr<JobDocument>> documents;
    for (const PageFile& page : pages) documents.push_back(ImageDocument(page, placement));
    DocumentProgress each;
    if (progress) each = [&](int page, int count, const std::string&) { progress(page, count); };
    return PrintDocuments(job, documents, documentName, output, each, jobFile, error);
  });
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // Calls under way go on (the job's own writes among them). The handler
  // stays until the job is cleaned up (EndByInterrupt): a second signal
  // (a double Ctrl-C, timeout's) would otherwise end the process with the
  // job's temporary file still there.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void EndByInterrupt() {
  const int signal = g_interrupt;
  if (signal == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  std::raise(signal);
}

int Interrupted() { return g_interrupt; }

bool PrintDocuments(const PreparedJob& job, const std::vector<std::unique_ptr<JobDocument>>& documents,
                    const std::u16string& documentName, const std::u16string& output,
                    const DocumentProgress& progress, std::u16string& jobFile, std::string& error) {
  return Guarded(error, [&] {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(job.printer.c_str(), &printer, nullptr)) {
      const DWORD code = GetLastError();
      error = code == ERROR_INVALID_PRINTER_NAME ? ktrvcli::UnknownPrinter(job.printer)
                                                 : "the printer cannot be opened" + WindowsError(code);
      return false;
    }
    ktrv::ScopeExit closePrinter([printer] { ClosePrinter(printer); });
    // What the driver's modules write to the debug output during the job
    // names what the job's cause alone does not (a module it could not load).
    platform::TakeDebugOutput();
    bool ok = false;
    // The spooler writes the job beside its file and gives it the file's name
    // only when the job ends well: a job that fails is aborted, and leaves
    // nothing under that name (a file there from an earlier job stays).
    std::u16string startedFile;
    {
      ktrvhost::GdiHost host(JobHostOptions(job));
      // The host's message with the cause the driver or the spooler gave.
      auto fail = [&](const std::string& what) {
        error = what + ": " + host.LastError() + JobError(host.LastErrorCode(), startedFile) +
                ktrvcli::ModuleFileNote(job.modules) + CacheFolderNote();
        return false;
      };
      ok = [&] {
        if (!host.CreateDC(job.printer, reinterpret_cast<const DEVMODEW*>(job.devmode.data())))
          return fail("the printer cannot be opened for drawing");
        // Each document's pages on the DC's page, before the job starts.
        std::vector<int> counts;
        int count = 0;
        for (const auto& document : documents) {
          int pages = 0;
          if (!document->Prepare(host, pages, error)) {
            error = document->Path() + ": " + error;
            return false;
          }
          counts.push_back(pages);
          count += pages;
        }
        // "interrupted by SIGINT" when a signal came: the job is aborted.
        auto interrupted = [&] {
          if (!Interrupted()) return false;
          error = std::string("interrupted by ") + (Interrupted() == SIGINT ? "SIGINT" : "SIGTERM");
          return true;
        };
        if (interrupted()) return false;
        const bool started = host.StartDoc(documentName, output);
        if (host.JobId() != 0) startedFile = platform::LastJobFile();
        if (!started) {
          // The output is the cause only when the spooler refused the job
          // for a reason the output shows; the drivers' and the registry's
          // refusals are named as they are.
          if (host.SpoolerRefusedJob() && !output.empty()) {
            error = OutputRefusal(host.LastErrorCode(), output);
            if (!error.empty()) return false;
          }
          return fail("the job cannot start");
        }
        // The pages in the order the sheets need them: the documents' in
        // turn, or a booklet's (blank pages, -1, to whole sheets).
        std::vector<std::pair<int, int>> feed;  // document, page index
        for (std::size_t d = 0; d < documents.size(); ++d)
          for (int index = 0; index < counts[d]; ++index) feed.emplace_back(static_cast<int>(d), index);
        if (BookletLayout booklet; BookletOf(host.Devmode(), booklet)) {
          std::vector<std::pair<int, int>> pages;
          for (int number : BookletPageOrder(count, booklet))
            pages.push_back(number ? feed[static_cast<std::size_t>(number - 1)] : std::pair<int, int>{-1, 0});
          feed = std::move(pages);
        }
        int page = 0;
        for (const auto& [d, index] : feed) {
          ++page;
          JobDocument* document = d >= 0 ? documents[static_cast<std::size_t>(d)].get() : nullptr;
          if (progress) progress(page, static_cast<int>(feed.size()), document ? document->Path() : std::string());
          const std::string where = "page " + std::to_string(page);
          if (!host.StartPage()) return fail(where);
          std::string drawError;
          if (document && !document->DrawPage(host, index, drawError)) {
            error = where + ": " + drawError;
            return false;
          }
          if (!host.EndPage()) return fail(where);
          if (document && host.LastPageDrawFailures() > 0 && document->LateError(drawError)) {
            error = where + ": " + drawError;
            return false;
          }
          if (host.LastPageDrawFailures() > 0) {
            error = where + ": the graphics DLL failed to draw the page" +
                    JobError(host.LastPageDrawError(), startedFile);
            return false;
          }
          if (interrupted()) return false;
        }
        if (!host.EndDoc()) return fail("the job cannot end");
        jobFile = platform::LastJobFile();
        return true;
      }();
      if (!ok && host.InDocument()) host.AbortDoc();
      if (host.IsOpen()) host.DeleteDC();
    }
    if (!ok) error += DriverReport(platform::TakeDebugOutput());
    return ok;
  });
}

}  // namespace ktrvprint
