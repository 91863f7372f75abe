/*
 * Builds the page script and the prepared job it is printed from. PrepareJobFolder runs once in
 * the 64-bit build: it installs the sample driver into dir/root, prepares the job, records its
 * document events and writes the job DEVMODE, the DC's DEVMODE and the escapes beside it.
 * OpenPreparedJob must then run in each process before PrintScript: it copies that sandbox, makes
 * it this process's own and reloads the DEVMODE (and, in the 32-bit build, the event record) into
 * a PreparedJob. PrintScript opens a GdiHost on that job and has DrawScript put the four drawing
 * calls on its one page.
 */
#include "PageScript.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Installer.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace pagescript {

namespace {

namespace fs = std::filesystem;

// Truncates any old file; the result is the stream state right after the write, so it is false if
// the file could not be opened or the write failed.
bool WriteFile(const std::string& path, const void* data, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  return static_cast<bool>(out);
}

// The iterators read the buffer directly and set no stream flags, so the result only tells whether
// the file opened.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in);
}

// A gradient in 24-bit RGB.
ktrvhost::ImagePtr Gradient(LONG width, LONG height) {
  // Byte 0 rises with x from 0 to 255 (width 320, x 160: 160*255/319 = 127), byte 1 with y, and
  // byte 2 alternates 0xC0 and 0x40 in 8-pixel squares; width and height must both be at least 2.
  // A null image skips the loop and is returned as null.
  auto image = ktrvhost::Image::CreateRgb(width, height);
  for (LONG y = 0; image && y < height; ++y) {
    BYTE* row = image->Row(y);
    for (LONG x = 0; x < width; ++x) {
      row[3 * x] = static_cast<BYTE>(x * 255 / (width - 1));
      row[3 * x + 1] = static_cast<BYTE>(y * 255 / (height - 1));
      row[3 * x + 2] = static_cast<BYTE>(((x / 8 + y / 8) % 2) ? 0xC0 : 0x40);
    }
  }
  return image;
}

}  // namespace

ktrvhost::ImagePtr IndexedImage(LONG width, LONG height, std::string& error) {
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = width;
  // A negative height makes the DIB top-down, so row 0 is first in `bits`.
  header->biHeight = -height;
  header->biPlanes = 1;
  header->biBitCount = 8;
  header->biCompression = BI_RGB;
  header->biClrUsed = 256;
  auto* palette = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
  for (int i = 0; i < 256; ++i) {
    const BYTE level = static_cast<BYTE>(i);
    // RGBQUAD is blue, green, red: index 10 gives blue 20, green 235, red 255; indexes 128 to 255
    // are greys.
    palette[i] = i < 128 ? RGBQUAD{static_cast<BYTE>(2 * level), static_cast<BYTE>(255 - 2 * level), 255, 0}
                         : RGBQUAD{level, level, level, 0};
  }
  // DIB rows are padded to four bytes: width 64 stays 64, width 65 becomes 68.
  const LONG stride = (width + 3) & ~3;
  std::vector<BYTE> bits(static_cast<std::size_t>(stride) * height);
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x)
      bits[static_cast<std::size_t>(y) * stride + x] = static_cast<BYTE>((x * 4 + y) & 0xFF);
  return ktrvhost::Image::FromDib(reinterpret_cast<const BITMAPINFO*>(info.data()), info.size(), bits.data(),
                                  bits.size(), error);
}

bool PrepareJobFolder(const std::string& dir, std::string& error) {
  if (sizeof(void*) != 8) {
    error = "the job is prepared by the 64-bit build";
    return false;
  }
  std::error_code ec;
  // The error is ignored, so a folder that does not exist yet is not a failure.
  fs::remove_all(dir, ec);
  ktrvtools::InstallOptions options;
  options.sandboxRoot = dir + "/root";
  if (!ktrvtools::InstallSampleDriver(options, error)) return false;
  platform::SetUserDefaultLCID(0x0409);
  ktrvprint::PrintRequest request;
  request.printer = kPrinter;
  request.settings.paper = "A5";
  request.settings.color = DMCOLOR_COLOR;
  request.settings.resolution = "600";
  request.settings.banding = 1;
  ktrvprint::PreparedJob job;
  std::vector<BYTE> dcDevmode;
  std::vector<ktrvhost::EventEscape> escapes;
  if (!ktrvprint::PrepareJob(request, job, error) || !ktrvprint::RecordJobEvents(job, dcDevmode, escapes, error))
    return false;
  const std::string image = ktrvhost::EventEscapesImage(escapes);
  const bool written = WriteFile(dir + "/job.devmode", job.devmode.data(), job.devmode.size()) &&
                       WriteFile(dir + "/dc.devmode", dcDevmode.data(), dcDevmode.size()) &&
                       WriteFile(dir + "/job.events", image.data(), image.size());
  // Runs whether or not the writes succeeded.
  platform::ShutdownProcess();
  if (!written) error = "cannot write the prepared job in " + dir;
  return written;
}

bool OpenPreparedJob(const std::string& dir, const std::string& root, ktrvprint::PreparedJob& job,
                     std::string& error) {
  std::error_code ec;
  fs::remove_all(root, ec);
  // Only the copy's error counts; the earlier removal may fail when there is nothing to remove.
  fs::copy(dir + "/root", root, fs::copy_options::recursive, ec);
  if (ec) {
    error = "cannot copy the prepared sandbox " + dir + "/root: " + ec.message();
    return false;
  }
  ktrvtools::InstallOptions options;
  options.sandboxRoot = root;
  // The 64-bit build's driver is in the copy already.
  if (sizeof(void*) == 4 && !ktrvtools::InstallDriverFiles(options, error)) return false;
  platform::SetSandboxRoot(root);
  platform::SetUserDefaultLCID(0x0409);
  // The 64-bit build plays the interface DLL's events; the 32-bit one, which
  // has none, their record with the DC's DEVMODE they made.
  const bool x86 = sizeof(void*) == 4;
  std::string devmode, escapes;
  if (!ReadFile(dir + (x86 ? "/dc.devmode" : "/job.devmode"), devmode) || !ReadFile(dir + "/job.events", escapes)) {
    error = "no prepared job in " + dir;
    return false;
  }
  // Reset so nothing from an earlier job remains.
  job = ktrvprint::PreparedJob{};
  job.printer = kPrinter;
  job.devmode.assign(devmode.begin(), devmode.end());
  // Only the 32-bit build fills eventEscapes; left empty, PrintScript plays no record.
  if (x86 && !ktrvhost::ReadEventEscapesImage(escapes, job.eventEscapes.emplace())) {
    error = dir + "/job.events is not a whole record of document events";
    return false;
  }
  const int made = SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
  // An existing folder is accepted, so a job can be printed twice in one sandbox.
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
    error = "cannot make the job folder";
    return false;
  }
  return true;
}

bool DrawScript(ktrvhost::GdiHost& host, std::string& error) {
  ktrvhost::ImagePtr gradient = Gradient(320, 240);
  // The 64x48 image is stretched into 1800x1350, 28.125 times on both axes; the gradient is
  // blitted 1:1 into 320x240.
  ktrvhost::ImagePtr indexed = IndexedImage(64, 48, error);
  if (!gradient || !indexed) {
    // IndexedImage may already have set `error`.
    if (error.empty()) error = "cannot make the script's images";
    return false;
  }
  ktrvhost::Path path;
  path.MoveTo({150, 2300});
  path.LineTo({2200, 2500});
  path.LineTo({400, 3100});
  path.BezierTo({900, 2600}, {1500, 3300}, {2100, 2900});
  path.Close();
  ktrvhost::TextStyle text;
  text.scale = 6;
  const bool drawn = host.BitBlt(RECTL{120, 120, 440, 360}, gradient, POINTL{0, 0}) &&
                     host.StretchBlt(RECTL{300, 500, 2100, 1850}, indexed, RECTL{0, 0, 64, 48}) &&
                     host.TextOut(POINTL{200, 2100}, u"Banded page, 32 and 64 bits", 0x0000A0, text) &&
                     host.StrokePath(path, 0x008000);
  if (!drawn) error = "the host refused a drawing call: " + host.LastError();
  return drawn;
}

bool PrintScript(const ktrvprint::PreparedJob& job, const std::u16string& jobFile,
                 const ktrvhost::HostOptions& options, std::string& error) {
  ktrvhost::HostOptions played = options;
  // The host points into `job`, which must outlive it.
  if (job.eventEscapes) played.replayEvents = &*job.eventEscapes;
  ktrvhost::GdiHost host(played);
  auto failed = [&](const std::string& what) {
    error = what + (host.LastError().empty() ? "" : ": " + host.LastError());
    return false;
  };
  if (!host.CreateDC(job.printer, reinterpret_cast<const DEVMODEW*>(job.devmode.data()))) return failed("CreateDC");
  if (!host.StartDoc(u"Page script", jobFile)) return failed("StartDoc");
  if (!host.StartPage()) return failed("StartPage");
  if (!DrawScript(host, error)) return false;
  if (!host.EndPage()) return failed("EndPage");
  if (!host.EndDoc()) return failed("EndDoc");
  // Reached only when every step succeeded.
  host.DeleteDC();
  return true;
}

}  // namespace pagescript
