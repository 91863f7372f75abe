// One small banded page played through the GDI host on the sample colour
// printer, built the same way by the 64-bit and the 32-bit x86 build so
// that their jobs can be compared: a blit, a stretched 8-bpp image, text
// and a stroked path, on an A5 page at 600 dpi (several bands).
//
// The 64-bit build prepares the job once in a folder: the sample driver
// installed (the spooler sets the printers up through the interface DLL),
// the job's DEVMODE merged, the model caches written, and the interface
// DLL's document events recorded (the DC's DEVMODE and the escapes they
// send). Each run takes a copy of that sandbox; the 64-bit build prints with
// the interface DLL's events, the 32-bit build (which has none) adds its x86
// driver and plays their record.
#pragma once

#include <string>
#include <vector>

#include "GdiHost.h"
#include "PrintJob.h"

namespace pagescript {

inline constexpr const char16_t* kPrinter = u"Sample Colour Printer";

// Prepares the job in the folder `dir` (made afresh): the sandbox in
// dir/root, the job's DEVMODE in dir/job.devmode, the DC's DEVMODE and the
// events' escapes in dir/dc.devmode and dir/job.events. 64-bit build only
// (it needs the interface DLL). False with `error`.
bool PrepareJobFolder(const std::string& dir, std::string& error);

// A copy of the prepared sandbox at `root` (made afresh), made this
// process's sandbox, with this build's driver added to it (the x86 driver in
// the 32-bit build), and the prepared job. False with `error`.
bool OpenPreparedJob(const std::string& dir, const std::string& root, ktrvprint::PreparedJob& job,
                     std::string& error);

// An 8-bpp DIB with a 256-colour palette of hues and greys.
ktrvhost::ImagePtr IndexedImage(LONG width, LONG height, std::string& error);

// Draws the page script on the open page.
bool DrawScript(ktrvhost::GdiHost& host, std::string& error);

// The whole job into the Windows path `jobFile` of the sandbox: DC, one
// page of the script, EndDoc; the job's recorded events played when it has
// them. `options` tunes the host (an abort, say).
bool PrintScript(const ktrvprint::PreparedJob& job, const std::u16string& jobFile,
                 const ktrvhost::HostOptions& options, std::string& error);

}  // namespace pagescript
