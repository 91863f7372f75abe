// The print command's job: settings checked against what the printer's
// model offers, a DEVMODE built from the printer's default, and pages played
// through the GDI host, one image per page, fitted to the printable page.
//
// Error model: every step returns false with a message for the user; the
// caller prints it. Nothing throws.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GdiHost.h"
#include "PngImage.h"

namespace ktrvprint {

constexpr const char16_t* kSamplePrinter = u"Sample Colour Printer";

struct PrintRequest {
  std::u16string printer = kSamplePrinter;
  std::string paper;       // a paper name or id of the model; empty: the printer's default
  int color = 0;           // 0: the printer's default; DMCOLOR_COLOR or DMCOLOR_MONOCHROME
  std::string resolution;  // "600", "300", "600x1200", "600-2bit" ...; empty: the default
  int orientation = 0;     // 0: the default; DMORIENT_PORTRAIT or DMORIENT_LANDSCAPE
  int nup = 0;             // pages per sheet (1, 2, 4, 6, 8, 9, 16); 0: the default
  int duplex = 0;          // 0: the default; DMDUP_SIMPLEX, DMDUP_VERTICAL or DMDUP_HORIZONTAL
  int copies = 0;          // 0: the default
  int compression = -1;    // -1: the printer's DrvComp value; 0 off; 1 on (this job only)
  bool banding = true;     // banding mode; false: plane mode
  std::u16string output;   // Windows path of the job file; empty: the spooler's own
};

// What the request becomes for one printer.
struct PreparedJob {
  std::u16string printer;
  std::u16string model;
  std::vector<BYTE> devmode;  // the printer's default with the settings applied
  bool colour = false;        // the job prints in colour
  int compression = -1;       // as in PrintRequest
  std::u16string colorModule, compressModule;  // companion file names from the driver index file
};

// Opens the printer, asks its interface DLL and model data what it offers
// and builds the job DEVMODE. False with a message for an unknown printer or
// a setting the model does not have.
bool PrepareJob(const PrintRequest& request, PreparedJob& job, std::string& error);

// TEMPORARY, until the interface DLL's printer set-up is played: names the
// companion modules (from the driver index file) in the printer data where
// the printer has none, as that set-up leaves them. PrintImages does it
// itself; callers that drive the host on their own call it before CreateDC.
bool EnsureCompanionPrinterData(const PreparedJob& job, std::string& error);

// TEMPORARY, until the interface DLL's document events are played by the
// host: sends what its job set-up sends by escape once the document has
// started (a colour transform block for each of the three regular transform
// slots and identity tone curves). False with a message when the driver
// refuses one.
bool SendJobSetupEscapes(ktrvhost::GdiHost& host, std::string& error);

// Draws one image as a page: fitted inside the printable page, centred,
// with its aspect kept (stretched up or down as needed).
bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, std::string& error);

using PageProgress = std::function<void(int page, int pages)>;

// The whole job: StartDoc, the escapes, one page per image, EndDoc. A
// compression choice reaches the graphics DLL as the job's own DrvComp
// value on its device context; the printer's data keep their values.
// `jobFile` receives the Windows path of the job file.
bool PrintImages(const PreparedJob& job, const std::vector<ktrvhost::ImagePtr>& images,
                 const std::u16string& documentName, const std::u16string& output, const PageProgress& progress,
                 std::u16string& jobFile, std::string& error);

}  // namespace ktrvprint
