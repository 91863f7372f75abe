// The sample page on an A4 colour page at 600 dpi, made into C, M, Y and K
// planes as a banding-mode job makes them: the picture drawn at the
// printable page's size, the job's own colour screens (copied out of the
// graphics DLL once a page has started) and the colour module's converter,
// 256 lines a call. Runs in the current sandbox, which must hold the
// installed sample driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GdiHost.h"
#include "PrintJob.h"
#include "SamplePage.h"
#include "platform/WinTypes.h"

struct HalftoneScreenSet;
namespace ktrv::colour {
class BlockSeparation;
}

namespace ktrvtest {

// The printer's DC (banding or plane mode) and the picture at the
// printable page's size (left empty when `picture` is false).
struct SamplePage {
  ktrvprint::PreparedJob job;
  std::unique_ptr<ktrvhost::GdiHost> host;
  ktrvprint::RgbImage rgb;
  int width = 0, height = 0;
  std::string error;  // empty when the page is ready

  explicit SamplePage(bool banding = true, bool picture = true);
  ~SamplePage();
};

// The job's colour screens and its first regular transform block as the
// graphics DLL received it, alive after the job that built them has ended.
struct JobScreens {
  std::unique_ptr<HalftoneScreenSet> set;
  std::vector<std::uint8_t> matrices[4];
  std::vector<std::uint8_t> block;
  std::unique_ptr<ktrv::colour::BlockSeparation> separation;  // null: no block to convert through
  std::string error;

  explicit JobScreens(SamplePage& page);
  // Those of a job on `host`, set up as `job` asks: a page is started and
  // the job aborted once they are copied.
  JobScreens(ktrvhost::GdiHost& host, const ktrvprint::PreparedJob& job);
  ~JobScreens();

 private:
  void Take(ktrvhost::GdiHost& host, const ktrvprint::PreparedJob& job);
};

struct SamplePlanes {
  int width = 0, height = 0, bytesPerLine = 0;
  std::vector<std::uint8_t> plane[4];  // C, M, Y, K: MSB first, 1 = ink
};

// Converts the page into `planes`, through the job's block when it has one. False, with `error`, when the converter
// refuses.
bool ConvertSamplePage(const SamplePage& page, const JobScreens& screens, SamplePlanes& planes, std::string& error);

// `planes` sized for a picture of width x height, all zero.
void SizeSamplePlanes(SamplePlanes& planes, int width, int height);

// Converts a picture into `planes` already sized for it, 256 lines a call
// as the band pipeline hands them over (rows DWORD aligned). False, with
// `error`, when the converter refuses.
bool ConvertPicture(const ktrvprint::RgbImage& rgb, const JobScreens& screens, SamplePlanes& planes,
                    std::string& error);

// The 20-byte BIH the job gives a plane of this size: one layer, L0 256,
// MX 16, two-line template and TPBON.
std::vector<BYTE> JobPlaneBih(std::uint32_t width, std::uint32_t height);

}  // namespace ktrvtest
