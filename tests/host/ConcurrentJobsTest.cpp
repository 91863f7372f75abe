// Jobs printed at the same time in one process: several printers of one
// model, each job with its own settings (installed finisher, colour,
// resolution, and a compression choice carried as the job's own printer
// data), from several threads through the GDI host and the one loaded
// graphics DLL. Every job must come out byte for byte as the same job
// printed alone, and no printer's stored data may change.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DriverDevmode.h"
#include "GdiHost.h"
#include "InstalledDriverTest.h"
#include "SamplePage.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

using ktrvhost::GdiHost;

constexpr const char16_t* kDriver = u"ZEV STRATAFAX C3620";
constexpr const char16_t* kPrinters[] = {u"Sample A3 Printer", u"Second A3 Printer", u"Third A3 Printer"};
constexpr int kSetColorTransform0 = 11040;
constexpr uint32_t kTransformBlockBytes = 4848;

struct JobWanted {
  const char16_t* printer;
  bool finisher;      // the DEVMODE says a finisher is installed
  short color;        // DMCOLOR_COLOR or DMCOLOR_MONOCHROME
  short quality;      // -1 300 dpi, -2 600, -3 600 x 1200, -4 two bits
  int compression;    // the job's own DrvComp: 0, 1, or -1 for the printer's
};

const JobWanted kJobsWanted[] = {
    {kPrinters[0], true, DMCOLOR_COLOR, -2, 1},
    {kPrinters[1], false, DMCOLOR_COLOR, -2, 0},
    {kPrinters[2], true, DMCOLOR_MONOCHROME, -1, -1},
    {kPrinters[0], false, DMCOLOR_COLOR, -4, 1},
};

class ConcurrentJobs : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    platform::SetUserDefaultLCID(0x0409);
    SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr);
    SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
    for (const char16_t* printer : kPrinters) {
      if (printer != kPrinters[0]) {
        ASSERT_TRUE(AddPrinter(printer, kDriver));
      }
      // The printer set-up's values; the third printer stores compression off.
      WritePrinterValue(printer, u"ColorModule3", u"KTRVCMSU.DLL");
      WritePrinterValue(printer, u"CompressModule3", u"KTRVSQMU.DLL");
    }
    DWORD off = 0;
    HANDLE h = Open(kPrinters[2]);
    ASSERT_EQ(SetPrinterDataW(h, u"DrvComp", REG_DWORD, reinterpret_cast<LPBYTE>(&off), sizeof off),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(h);
  }
  void TearDown() override {
    platform::ShutdownProcess();
    InstalledDriverTest::TearDown();
  }

  static HANDLE Open(const char16_t* printer) {
    HANDLE h = nullptr;
    std::u16string name(printer);
    EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    return h;
  }
  static void WritePrinterValue(const char16_t* printer, LPCWSTR value, std::u16string text) {
    HANDLE h = Open(printer);
    EXPECT_EQ(SetPrinterDataW(h, value, REG_SZ, reinterpret_cast<LPBYTE>(text.data()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(h);
  }
  // The stored printer data `values` of the three printers, as the registry holds them.
  static constexpr LPCWSTR kSetUpValues[] = {u"DrvComp", u"ColorModule3", u"CompressModule3"};
  static constexpr LPCWSTR kAllValues[] = {u"DrvComp", u"ColorModule3", u"CompressModule3", u"DeviceOption"};
  template <std::size_t N>
  static std::string StoredPrinterData(const LPCWSTR (&values)[N]) {
    std::string all;
    for (const char16_t* printer : kPrinters) {
      HANDLE h = Open(printer);
      for (LPCWSTR value : values) {
        DWORD type = 0, needed = 0;
        BYTE data[256] = {};
        const DWORD e = GetPrinterDataW(h, value, &type, data, sizeof data, &needed);
        all += platform::Utf16ToUtf8(printer) + "/" + platform::Utf16ToUtf8(value) + "=" + std::to_string(e) + ":" +
               std::string(reinterpret_cast<const char*>(data), e == ERROR_SUCCESS ? needed : 0) + ";";
      }
      ClosePrinter(h);
    }
    return all;
  }

  static ktrvhost::ImagePtr Picture(LONG width, LONG height) {
    const ktrvprint::RgbImage page = ktrvprint::DrawSamplePage(width, height);
    return ktrvhost::Image::FromRgb(page.width, page.height, page.rgb.data(), page.Stride());
  }

  // One whole job to `output`; its bytes, or an empty text with `error` set.
  static std::string Print(const JobWanted& wanted, const std::u16string& output, std::string& error) {
    std::vector<BYTE> bytes = GdiHost::DefaultDevmode(wanted.printer);
    if (bytes.size() < sizeof(DriverDevmode)) {
      error = "no default DEVMODE";
      return {};
    }
    auto* d = reinterpret_cast<DriverDevmode*>(bytes.data());
    d->Private.BlackFinishFlags |= kBlackFinishBanding;
    d->Private.DeviceOption = static_cast<uint16_t>(wanted.finisher ? d->Private.DeviceOption | kDeviceOptionFinisher
                                                                  : d->Private.DeviceOption & ~kDeviceOptionFinisher);
    d->Public.dmColor = wanted.color;
    d->Public.dmPrintQuality = wanted.quality;
    d->Public.dmPaperSize = DMPAPER_A6;
    d->Public.dmFields |= DM_COLOR | DM_PRINTQUALITY | DM_PAPERSIZE;
    d->Private.UDBlankPaper_Skip = 0;

    ktrvhost::HostOptions options;
    if (wanted.compression >= 0)
      options.jobPrinterData.push_back(ktrvhost::JobPrinterDword(u"DrvComp", static_cast<DWORD>(wanted.compression)));
    GdiHost host(options);
    auto fail = [&](const char* step) {
      error = std::string(step) + ": " + host.LastError();
      return std::string();
    };
    if (!host.CreateDC(wanted.printer, &d->Public)) return fail("CreateDC");
    if (!host.StartDoc(u"Concurrent job", output)) return fail("StartDoc");
    std::vector<BYTE> block(kTransformBlockBytes);
    std::memcpy(block.data(), &kTransformBlockBytes, sizeof kTransformBlockBytes);
    if (host.ExtEscape(kSetColorTransform0, static_cast<int>(block.size()), block.data(), 0, nullptr) != 1)
      return fail("transform escape");
    if (!host.StartPage()) return fail("StartPage");
    if (!host.BitBlt(RECTL{200, 300, 840, 780}, Picture(640, 480), POINTL{0, 0})) return fail("BitBlt");
    if (!host.FillRect(RECTL{900, 1500, 1200, 1700}, ktrvhost::Brush::Solid(RGB(0, 0, 0)))) return fail("FillRect");
    if (!host.EndPage()) return fail("EndPage");
    if (!host.EndDoc()) return fail("EndDoc");
    if (!host.DeleteDC()) return fail("DeleteDC");
    std::ifstream in(platform::MapPath(output), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    if (s.str().empty()) error = "the job file is empty";
    return s.str();
  }
};

// Four threads, each printing its own job twice while the others print
// theirs: every job equals the same job printed alone.
TEST_F(ConcurrentJobs, JobsOnPrintersOfOneModelAtOnceEqualTheSameJobsAlone) {
  const std::string setUp = StoredPrinterData(kSetUpValues);
  std::vector<std::string> alone;
  for (std::size_t i = 0; i < std::size(kJobsWanted); ++i) {
    std::string error;
    alone.push_back(Print(kJobsWanted[i], u"C:\\Jobs\\alone" + platform::FormatW(u"%d", static_cast<int>(i)) + u".prn",
                          error));
    ASSERT_FALSE(alone.back().empty()) << "job " << i << ": " << error;
  }
  // A printer's first DC stores its installed options (the model's) when it
  // has none; the jobs' own settings never reach the printer.
  EXPECT_EQ(StoredPrinterData(kSetUpValues), setUp);
  const std::string storedBefore = StoredPrinterData(kAllValues);
  // The settings made a difference: compressed and raw jobs of one model differ in size.
  EXPECT_LT(alone[0].size() * 4, alone[1].size());

  constexpr int kRounds = 2;
  struct Result {
    std::string bytes[kRounds];
    std::string error[kRounds];
  };
  std::vector<Result> results(std::size(kJobsWanted));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(kJobsWanted); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round)
        results[i].bytes[round] = Print(
            kJobsWanted[i], u"C:\\Jobs\\together" + platform::FormatW(u"%d-%d", static_cast<int>(i), round) + u".prn",
            results[i].error[round]);
    });
  for (std::thread& t : threads) t.join();

  for (std::size_t i = 0; i < std::size(kJobsWanted); ++i)
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("job " + std::to_string(i) + " round " + std::to_string(round));
      ASSERT_FALSE(results[i].bytes[round].empty()) << results[i].error[round];
      EXPECT_TRUE(results[i].bytes[round] == alone[i]) << results[i].bytes[round].size() << " bytes, alone "
                                                        << alone[i].size();
    }
  EXPECT_EQ(StoredPrinterData(kAllValues), storedBefore);
}

}  // namespace
