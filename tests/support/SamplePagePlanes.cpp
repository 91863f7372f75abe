/*
 * Builds a sample page's printer DC and picture, copies the job's colour screens and first
 * transform block out of the graphics DLL while a page is started, and converts the picture into
 * four 1-bit planes through the colour converter, 256 lines a call. Each object reports failure in
 * its own `error` string: JobScreens passes on a SamplePage's error, and ConvertSamplePage refuses
 * when either holds one. JobScreens deep-copies threshold matrices and the block, so its screens
 * outlive the job it aborts.
 */
#include "SamplePagePlanes.h"

#include <algorithm>

#include "BlockSeparation.h"
#include "Pdev.h"
#include "StretchConverter.h"

namespace ktrvtest {

SamplePage::SamplePage(bool banding, bool picture) {
  ktrvprint::PrintRequest request;
  request.settings.paper = "A4";
  request.settings.color = DMCOLOR_COLOR;
  request.settings.resolution = "600";
  request.settings.banding = banding ? 1 : 0;
  request.compression = 1;
  // On failure PrepareJob leaves its message in `error` and `host` stays null.
  if (!ktrvprint::PrepareJob(request, job, error)) return;
  host = std::make_unique<ktrvhost::GdiHost>();
  if (!host->CreateDC(job.printer, reinterpret_cast<const DEVMODEW*>(job.devmode.data()))) {
    error = host->LastError();
    return;
  }
  // The printable area in device pixels, so the picture is drawn at the size the converter
  // receives.
  width = static_cast<int>(host->GdiInfo().ulHorzRes);
  height = static_cast<int>(host->GdiInfo().ulVertRes);
  if (picture) rgb = ktrvprint::DrawSamplePage(width, height);
}

SamplePage::~SamplePage() {
  // Only a DC that was created and is still open is deleted; a failed PrepareJob leaves `host`
  // null.
  if (host && host->IsOpen()) host->DeleteDC();
}

JobScreens::JobScreens(SamplePage& page) : set(std::make_unique<HalftoneScreenSet>()) {
  if (!page.error.empty()) {
    error = page.error;
    return;
  }
  Take(*page.host, page.job);
}

JobScreens::JobScreens(ktrvhost::GdiHost& host, const ktrvprint::PreparedJob& job)
    : set(std::make_unique<HalftoneScreenSet>()) {
  Take(host, job);
}

void JobScreens::Take(ktrvhost::GdiHost& host, const ktrvprint::PreparedJob& /*job: set up by the interface DLL's events*/) {
  // The screens are read only after StartPage; on failure the job is aborted only if StartDoc got
  // as far as opening it.
  if (!host.StartDoc(u"screens", u"C:\\screens.prn") || !host.StartPage()) {
    error = "no job screens: " + host.LastError();
    if (host.InDocument()) host.AbortDoc();
    return;
  }
  const PDEV* pdev = reinterpret_cast<const PDEV*>(host.Pdev());
  const HalftoneScreenSet& built = pdev->screensColor;
  *set = built;
  const TransformBlockCopy& received = pdev->transformSlots.slots[0];
  if (received.bytes != nullptr) {
    // The block is copied first, so the separation attaches to this object's own buffer rather
    // than the job's.
    block.assign(received.bytes, received.bytes + received.size);
    separation = std::make_unique<ktrv::colour::BlockSeparation>();
    // A block that cannot be attached leaves `separation` null, and conversion then runs without a
    // block.
    if (!separation->Attach(block.data(), block.size())) separation.reset();
  }
  for (int p = 0; p < 4; ++p) {
    const HalftoneScreen& s = built.planes[p];
    if (s.thresholds && s.height > 0 && s.stride > 0)
      matrices[p].assign(s.thresholds, s.thresholds + static_cast<std::size_t>(s.stride) * s.height);
    // Each plane's thresholds now point into `matrices`, and levels are nulled, so no pointer into
    // the aborted job remains.
    set->planes[p].thresholds = matrices[p].empty() ? nullptr : matrices[p].data();
    set->planes[p].levels = nullptr;
  }
  // The job ends here once everything is copied; nothing reaches the printer.
  host.AbortDoc();
}

JobScreens::~JobScreens() = default;

// Rows of 3 bytes with no padding are DWORD aligned only for widths that are
// multiples of 4; the A4 printable widths at 600 dpi are.
bool ConvertSamplePage(const SamplePage& page, const JobScreens& screens, SamplePlanes& planes, std::string& error) {
  if (!page.error.empty() || !screens.error.empty()) {
    error = page.error.empty() ? screens.error : page.error;
    return false;
  }
  // Three bytes a pixel: a width of 4 gives a 12-byte row, which is aligned; a width of 5 gives
  // 15, which is not.
  if (page.rgb.Stride() % 4 != 0) {
    error = "page rows are not DWORD aligned";
    return false;
  }
  SizeSamplePlanes(planes, page.width, page.height);
  return ConvertPicture(page.rgb, screens, planes, error);
}

void SizeSamplePlanes(SamplePlanes& planes, int width, int height) {
  planes.width = width;
  planes.height = height;
  // One bit a pixel, rounded up to whole bytes: a width of 9 takes 2 bytes a line.
  planes.bytesPerLine = (width + 7) / 8;
  for (auto& p : planes.plane) p.assign(static_cast<std::size_t>(planes.bytesPerLine) * height, 0);
}

bool ConvertPicture(const ktrvprint::RgbImage& rgb, const JobScreens& screens, SamplePlanes& planes,
                    std::string& error) {
  const int stride = static_cast<int>(rgb.Stride());
  // Bands of at most 256 lines: a height of 600 runs as 256, 256 and 88.
  for (int y = 0; y < planes.height; y += 256) {
    const int lines = std::min(256, planes.height - y);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = planes.width;
    // A negative height makes the DIB top-down, so the band's first row is line y.
    header.biHeight = -lines;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_DEVICE_RGB;
    header.biSizeImage = static_cast<DWORD>(stride * lines);
    PlaneSetDesc set{planes.width, lines, planes.bytesPerLine, 4, 1, 0, {}};
    // Each plane pointer is moved y lines in, so the band fills only its own rows.
    for (int p = 0; p < 4; ++p)
      set.planes[p] = planes.plane[p].data() + static_cast<std::size_t>(y) * planes.bytesPerLine;
    RECTL rect{0, 0, planes.width, lines};
    ktrv::colour::StretchRequest request{rgb.rgb.data() + static_cast<std::size_t>(y) * stride,
                                         &header, &rect, &rect, &set, &rect, screens.set.get(),
                                         screens.separation.get()};
    // A zero result stops at that band, leaving the planes partly filled.
    if (ktrv::colour::ConvertStretch(ktrv::colour::InkModel::Colour, request) == 0) {
      error = "conversion refused";
      return false;
    }
  }
  return true;
}

std::vector<BYTE> JobPlaneBih(std::uint32_t width, std::uint32_t height) {
  // Width, height and 256 are written as 32-bit big-endian values at offsets 4, 8 and 12: a width
  // of 4960 (0x1360) gives 00 00 13 60.
  std::vector<BYTE> bih(20, 0);
  bih[2] = 1;
  for (int i = 0; i < 4; ++i) {
    bih[4 + i] = static_cast<BYTE>(width >> (24 - 8 * i));
    bih[8 + i] = static_cast<BYTE>(height >> (24 - 8 * i));
    bih[12 + i] = static_cast<BYTE>(256u >> (24 - 8 * i));
  }
  bih[16] = 16;
  bih[19] = 0x48;
  return bih;
}

}  // namespace ktrvtest
