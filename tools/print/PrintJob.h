// The print command's job: settings checked against what the printer's
// model offers, a DEVMODE built the way an application gets one (the
// printer's settings with the job's changes, merged by its interface DLL),
// and pages played through the GDI host, one image per page, each read when
// its page is drawn: a strip of rows at a time as the drawing reaches it
// when the file holds the rows as the host draws them and the image lands
// 1:1, else decoded whole and let go when the page ends.
//
// Error model: every step returns false with a message for the user; the
// caller prints it. Nothing throws.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GdiHost.h"
#include "JobSettings.h"
#include "PngImage.h"
#include "Printer.h"

namespace ktrvprint {

constexpr const char16_t* kSamplePrinter = u"Sample Colour Printer";

struct PrintRequest {
  std::u16string printer = kSamplePrinter;
  ktrvcli::JobSettings settings;  // what the command line asked for
  int compression = -1;           // -1: the printer's DrvComp value; 0 off; 1 on (this job only)
  std::u16string output;          // Windows path of the job file; empty: the spooler's own
};

// What the request becomes for one printer.
struct PreparedJob {
  std::u16string printer;
  std::u16string model;
  std::vector<BYTE> devmode;  // the printer's settings with the request's, as the interface DLL merged them
  bool colour = false;        // the job prints in colour
  int compression = -1;       // as in PrintRequest
  // The driver's modules the job loads, to name one that is no file to load
  // when the job fails.
  std::vector<ktrvcli::DriverModule> modules;
  // The interface DLL's document events as recorded by RecordJobEvents,
  // played in their place (with `devmode` the DC's): for a process without
  // the interface DLL (ktrv-print --x86).
  std::optional<std::vector<ktrvhost::EventEscape>> eventEscapes;
};

// Builds the job DEVMODE for the opened printer. False with a message for a
// setting the printer does not have, or settings it cannot give.
bool PrepareJob(const PrintRequest& request, const ktrvcli::Printer& printer, PreparedJob& job, std::string& error);
// The same, opening the request's printer.
bool PrepareJob(const PrintRequest& request, PreparedJob& job, std::string& error);

// The DEVMODE the interface DLL's document events give the job's DC and the
// escapes they send the graphics DLL, recorded over a job of two empty
// pages that is aborted in its first band (nothing is spooled), for a
// process that prints the job without the interface DLL.
bool RecordJobEvents(const PreparedJob& job, std::vector<BYTE>& dcDevmode,
                     std::vector<ktrvhost::EventEscape>& escapes, std::string& error);

// How an image is put on its page: fitted inside the printable page with its
// aspect kept (the default), at its actual size, or at a percentage of it.
// The actual size comes from the resolution the image states; an image that
// states none is put down one image pixel per page pixel. Always centred;
// what lies beyond the page is cut off.
struct Placement {
  enum Mode { kFit, kActual } mode = kFit;
  int percent = 100;  // of the actual size
};

// Draws one image as a page.
bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, std::string& error);
bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, const Placement& placement,
                    double dpiX, double dpiY, std::string& error);

// A page of the job: its file, and what its header said when it was checked.
struct PageFile {
  std::string path;
  PngHeader header;
};

using PageProgress = std::function<void(int page, int pages)>;

// Why the spooler could not start the job at `output` (a Windows path),
// when what stands at that path shows it (a folder missing on the way, a
// file where a folder should be, a folder where the file should be, a
// read-only folder); empty when the cause lies elsewhere.
std::string OutputRefusal(DWORD code, const std::u16string& output);
// What stands at `output` that no job can be written to, asked before the
// job starts: a folder at the path or its folder missing, named as
// OutputRefusal names them; empty when nothing stands in the way.
std::string OutputProblem(const std::u16string& output);

// A file that gives a job one or more pages.
class JobDocument {
 public:
  virtual ~JobDocument() = default;
  // Once the printer's DC is open, before the job starts: how many pages
  // the file gives on its page.
  virtual bool Prepare(ktrvhost::GdiHost& host, int& pages, std::string& error) = 0;
  // Draws its page `index` (from 0) between StartPage and EndPage.
  virtual bool DrawPage(ktrvhost::GdiHost& host, int index, std::string& error) = 0;
  // Why its page's drawing failed after DrawPage returned (a file read only
  // when the page's bands are drawn); false when nothing failed so.
  virtual bool LateError(std::string&) const { return false; }
  virtual const std::string& Path() const = 0;
};

// An image file as one page, read when its page is drawn: an 8-bit RGB
// file put down 1:1 is blitted a strip of rows at a time, each strip read
// only when its blit is played (at once in plane mode, band by band in
// banding mode, let go once the band walk has passed it), so no page-sized
// copy of it is made; other files and scaled images are decoded whole.
std::unique_ptr<JobDocument> ImageDocument(const PageFile& file, const Placement& placement);

// Progress over the job's pages, with the file a page comes from (empty for
// a blank page of a booklet).
using DocumentProgress = std::function<void(int page, int pages, const std::string& path)>;

// Ctrl-C (SIGINT) and SIGTERM while jobs print end the job as an abort:
// CatchInterrupts installs handlers that only note the first signal (later
// ones change nothing); the job looks at the note after each page and
// before its end, and then aborts, so that its temporary file goes and no
// job file is left. Interrupted() is the signal noted, else 0.
// EndByInterrupt, once the job is cleaned up, ends the process by the noted
// signal's default action (nothing when none came).
void CatchInterrupts();
int Interrupted();
void EndByInterrupt();

// The whole job over the documents' pages, in order, or for a booklet (the
// DC's DEVMODE says so) in booklet order with blank pages to whole sheets
// (BookletOrder.h); as PrintImages.
bool PrintDocuments(const PreparedJob& job, const std::vector<std::unique_ptr<JobDocument>>& documents,
                    const std::u16string& documentName, const std::u16string& output,
                    const DocumentProgress& progress, std::u16string& jobFile, std::string& error);

// The whole job: StartDoc, one page per file, EndDoc. Each
// file is read when its page is drawn (see ImageDocument), so the job holds
// at most one page's picture at a time. A compression choice reaches the
// graphics DLL as the job's own DrvComp value on its device context; the
// printer's data keep their values. A job that fails is aborted: the spooler
// keeps no file of it. `jobFile` receives the Windows path of the job file.
bool PrintImages(const PreparedJob& job, const std::vector<PageFile>& pages, const Placement& placement,
                 const std::u16string& documentName, const std::u16string& output, const PageProgress& progress,
                 std::u16string& jobFile, std::string& error);

}  // namespace ktrvprint
