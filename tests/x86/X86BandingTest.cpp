// The 32-bit x86 build's BandingMode through the GDI host and the installed
// x86 graphics DLL: the band bitmap as the primary surface, the band loop's
// erase, advance and abort, the drawing hooks' routing, and the set-up's
// failure path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "DdiHooks.h"
#include "ModelDataCache.h"
#include "PageScript.h"
#include "PrintJob.h"
#include "Pdev.h"
#include "platform/Control.h"
#include "platform/EngineHost.h"

// One pointer-free record and cache image serve both widths.
static_assert(sizeof(void*) == 4);
static_assert(sizeof(ModelRecord) == 18344 && sizeof(ModelDataCache) == 18348);

namespace {

using ktrvhost::GdiHost;
using ktrvhost::HostOptions;

class X86Banding : public ::testing::Test {
 protected:
  // A sandbox of this process's own: CTest runs the tests side by side.
  static std::string Root() { return std::string(KTRV_X86_TEST_DIR) + "/sandbox-" + std::to_string(::getpid()); }
  static void SetUpTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(Root(), ec);
    // The job the 64-bit build prepared (the X86.PrepareJob fixture).
    std::string error;
    s_ready = pagescript::OpenPreparedJob(KTRV_X86_PREPARED_DIR, Root(), s_job, error);
    if (!s_ready) std::fprintf(stderr, "sandbox: %s\n", error.c_str());
  }
  static void TearDownTestSuite() {
    platform::ShutdownProcess();
    std::error_code ec;
    std::filesystem::remove_all(Root(), ec);
  }
  void SetUp() override { ASSERT_TRUE(s_ready); }
  void TearDown() override {
    platform::engine::SetAbortAfterChecks(0);
    platform::ClearFaults();
  }

  // A DC on the sample colour printer, banding or not.
  bool Open(GdiHost& host, bool banding) {
    std::vector<BYTE> devmode = s_job.devmode;
    auto* dm = reinterpret_cast<DriverDevmode*>(devmode.data());
    if (!banding) dm->Private.BlackFinishFlags &= static_cast<uint16_t>(~kBlackFinishBanding);
    return host.CreateDC(pagescript::kPrinter, &dm->Public);
  }
  // The host options that play the 64-bit build's record of the interface
  // DLL's document events.
  static HostOptions Played() {
    HostOptions options;
    if (s_job.eventEscapes) options.replayEvents = &*s_job.eventEscapes;
    return options;
  }
  static PDEV* PdevOf(const GdiHost& host) { return CheckedPdev(host.Pdev()); }

  // A hook of the loaded graphics DLL, by index.
  template <class F>
  static F Hook(const GdiHost& host, ULONG index) {
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(
        reinterpret_cast<void*>(GetProcAddress(host.GraphicsModule(), "DrvEnableDriver")));
    DRVENABLEDATA data{};
    if (!enable || !enable(DDI_DRIVER_VERSION_NT5_01, sizeof data, &data)) return nullptr;
    for (ULONG i = 0; i < data.c; ++i)
      if (data.pdrvfn[i].iFunc == index) return reinterpret_cast<F>(data.pdrvfn[i].pfn);
    return nullptr;
  }
  static bool AllWhite(const SURFOBJ* so) {
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y) {
      const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
      for (LONG x = 0; x < 3 * so->sizlBitmap.cx; ++x)
        if (row[x] != 0xFF) return false;
    }
    return true;
  }
  static void Blacken(SURFOBJ* so) {
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      std::memset(static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta, 0,
                  3 * static_cast<std::size_t>(so->sizlBitmap.cx));
  }

  static inline bool s_ready = false;
  static inline ktrvprint::PreparedJob s_job;
};

TEST_F(X86Banding, TheBandBitmapIsThePrimarySurface) {
  GdiHost host(Played());
  ASSERT_TRUE(Open(host, true)) << host.LastError();
  PDEV* pdev = PdevOf(host);
  ASSERT_NE(pdev, nullptr);
  SURFOBJ* so = host.Surface();
  ASSERT_NE(so, nullptr);
  EXPECT_TRUE(host.IsBanding());
  EXPECT_EQ(so->iType, static_cast<USHORT>(STYPE_BITMAP));
  EXPECT_EQ(so->iBitmapFormat, static_cast<ULONG>(BMF_24BPP));
  EXPECT_EQ(so->dhpdev, host.Pdev());
  EXPECT_EQ(host.SurfaceHooks(), static_cast<FLONG>(0x243B));
  EXPECT_EQ(host.SurfaceHandle(), pdev->surface);
  EXPECT_EQ(pdev->bandSurfObj, so);
  EXPECT_EQ(pdev->bandSurfObj->pvScan0, pdev->bandBits);
  EXPECT_EQ(pdev->deviceSurface, nullptr);
  EXPECT_NE(pdev->state & kStateBandSurface, 0u);
  EXPECT_EQ(so->sizlBitmap.cx, static_cast<LONG>(pdev->bandWidth));
  EXPECT_EQ(so->sizlBitmap.cy, static_cast<LONG>(pdev->bandHeight));
  EXPECT_TRUE(AllWhite(so));
}

TEST_F(X86Banding, PlaneModeKeepsItsDeviceSurface) {
  GdiHost host(Played());
  ASSERT_TRUE(Open(host, false)) << host.LastError();
  EXPECT_FALSE(host.IsBanding());
  ASSERT_NE(host.Surface(), nullptr);
  EXPECT_EQ(host.Surface()->iType, static_cast<USHORT>(STYPE_DEVICE));
}

// Each band is walked from white: whatever the last band left is erased,
// and the origin moves down one band at a time to (-1, -1) at the end.
TEST_F(X86Banding, NextBandPutsOutTheBandErasesItAndMovesOn) {
  GdiHost host(Played());
  ASSERT_TRUE(Open(host, true)) << host.LastError();
  ASSERT_TRUE(host.StartDoc(u"Band loop", u"C:\\Jobs\\loop.prn")) << host.LastError();
  std::string error;
  ASSERT_TRUE(host.StartPage()) << host.LastError();
  auto start = Hook<PFN_DrvStartBanding>(host, INDEX_DrvStartBanding);
  auto next = Hook<PFN_DrvNextBand>(host, INDEX_DrvNextBand);
  ASSERT_TRUE(start && next);
  SURFOBJ* so = host.Surface();
  PDEV* pdev = PdevOf(host);
  POINTL origin{-5, -5};
  ASSERT_TRUE(start(so, &origin));
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  std::vector<LONG> tops{origin.y};
  for (int band = 0; band < 64 && origin.y >= 0; ++band) {
    Blacken(so);
    ASSERT_TRUE(next(so, &origin)) << "band " << band;
    EXPECT_TRUE(AllWhite(so)) << "band " << band;
    tops.push_back(origin.y);
  }
  ASSERT_EQ(tops.back(), -1);
  EXPECT_EQ(origin.x, -1);
  ASSERT_GE(tops.size(), 4u);  // A6 at 600 dpi: several bands
  for (std::size_t i = 1; i + 1 < tops.size(); ++i)
    EXPECT_EQ(tops[i], tops[i - 1] + static_cast<LONG>(pdev->bandHeight)) << "band " << i;
  host.AbortDoc();
}

// An abort seen by the band output ends the page with its abandoned mark
// and stops the walk.
TEST_F(X86Banding, AnAbortStopsTheBandWalk) {
  HostOptions options = Played();
  options.abortPage = 1;
  options.abortBand = 2;
  GdiHost host(options);
  ASSERT_TRUE(Open(host, true)) << host.LastError();
  ASSERT_TRUE(host.StartDoc(u"Aborted", u"C:\\Jobs\\abort.prn")) << host.LastError();
  std::string error;
  ASSERT_TRUE(host.StartPage());
  ASSERT_TRUE(pagescript::DrawScript(host, error)) << error;
  EXPECT_FALSE(host.EndPage());
  EXPECT_TRUE(host.Aborted());
  EXPECT_EQ(host.LastPageBands().size(), 3u);
  host.AbortDoc();
}

// Every drawing hook hands a bitmap target to the engine as it is, and
// never a device surface: in this build there is none in BandingMode.
TEST_F(X86Banding, HooksDrawOnTheBitmapTheyAreGiven) {
  GdiHost host(Played());
  ASSERT_TRUE(Open(host, true)) << host.LastError();
  SURFOBJ* so = host.Surface();
  RECTL rect{0, 0, 8, 8};
  POINTL zero{0, 0};
  BRUSHOBJ brush{};
  brush.iSolidColor = 0;
  auto bitBlt = Hook<PFN_DrvBitBlt>(host, INDEX_DrvBitBlt);
  auto copyBits = Hook<PFN_DrvCopyBits>(host, INDEX_DrvCopyBits);
  auto stretchBlt = Hook<PFN_DrvStretchBlt>(host, INDEX_DrvStretchBlt);
  auto stretchBltRop = Hook<PFN_DrvStretchBltROP>(host, INDEX_DrvStretchBltROP);
  auto textOut = Hook<PFN_DrvTextOut>(host, INDEX_DrvTextOut);
  auto strokePath = Hook<PFN_DrvStrokePath>(host, INDEX_DrvStrokePath);
  auto paint = Hook<PFN_DrvPaint>(host, INDEX_DrvPaint);
  ASSERT_TRUE(bitBlt && copyBits && stretchBlt && stretchBltRop && textOut && strokePath && paint);
  auto source = ktrvhost::Image::CreateRgb(8, 8);
  SURFOBJ* src = source->Surface();

  platform::engine::StartCallLog(true);
  EXPECT_TRUE(bitBlt(so, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, &brush, &zero, 0xF0F0));
  EXPECT_TRUE(copyBits(so, src, nullptr, nullptr, &rect, &zero));
  EXPECT_TRUE(stretchBlt(so, src, nullptr, nullptr, nullptr, nullptr, nullptr, &rect, &rect, nullptr, COLORONCOLOR));
  EXPECT_TRUE(stretchBltRop(so, src, nullptr, nullptr, nullptr, nullptr, nullptr, &rect, &rect, nullptr, COLORONCOLOR,
                            &brush, 0xCCCC));
  EXPECT_TRUE(textOut(so, nullptr, nullptr, nullptr, nullptr, nullptr, &brush, nullptr, &zero, 0x0D0D));
  EXPECT_TRUE(strokePath(so, nullptr, nullptr, nullptr, &brush, &zero, nullptr, 0x0D0D));
  EXPECT_TRUE(paint(so, nullptr, &brush, &zero, 0x0D0D));
  const std::vector<platform::engine::EngineCall> calls = platform::engine::TakeCallLog();
  const char* expected[] = {"EngBitBlt",   "EngCopyBits",   "EngStretchBlt", "EngStretchBltROP",
                            "EngTextOut",  "EngStrokePath", "EngPaint"};
  ASSERT_EQ(calls.size(), std::size(expected));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].function, expected[i]);
    EXPECT_EQ(calls[i].target, so) << expected[i];
  }

  // With the source-conversion setting on, an 8-bpp source reaches the
  // engine as a copy, which is gone after the call.
  std::string error;
  auto indexed = pagescript::IndexedImage(8, 8, error);
  ASSERT_TRUE(indexed) << error;
  for (uint32_t convert : {0u, 1u}) {
    PdevOf(host)->convertSources = convert;
    const std::size_t live = platform::engine::LiveSurfaceCount();
    platform::engine::StartCallLog(true);
    EXPECT_TRUE(bitBlt(so, indexed->Surface(), nullptr, nullptr, nullptr, &rect, &zero, nullptr, nullptr, nullptr,
                       0xCCCC));
    const auto logged = platform::engine::TakeCallLog();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].source == indexed->Surface(), convert == 0u);
    EXPECT_EQ(platform::engine::LiveSurfaceCount(), live);
  }
}

// With the source-conversion setting on, the job is the same bytes.
TEST_F(X86Banding, ConvertedSourcesPrintTheSameJob) {
  std::vector<std::string> jobs;
  for (uint32_t convert : {0u, 1u}) {
    GdiHost host(Played());
    ASSERT_TRUE(Open(host, true)) << host.LastError();
    const std::u16string file = convert ? u"C:\\Jobs\\converted.prn" : u"C:\\Jobs\\unconverted.prn";
    ASSERT_TRUE(host.StartDoc(u"Converted", file)) << host.LastError();
    std::string error;
    PdevOf(host)->convertSources = convert;
    ASSERT_TRUE(host.StartPage());
    ASSERT_TRUE(pagescript::DrawScript(host, error)) << error;
    ASSERT_TRUE(host.EndPage()) << host.LastError();
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    std::ifstream in(platform::MapPath(file), std::ios::binary);
    jobs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_GT(jobs.back().size(), 1000u);
  }
  EXPECT_TRUE(jobs[0] == jobs[1]);
}

// The set-up failing after the band bitmap is locked lets the bitmap go
// (unlocked, then deleted) with the band and plane memory.
TEST_F(X86Banding, AFailedSetUpLeavesNothingBehind) {
  GdiHost host(Played());
  ASSERT_TRUE(Open(host, true)) << host.LastError();
  auto disable = Hook<PFN_DrvDisableSurface>(host, INDEX_DrvDisableSurface);
  auto enable = Hook<PFN_DrvEnableSurface>(host, INDEX_DrvEnableSurface);
  ASSERT_TRUE(disable && enable);
  disable(host.Pdev());
  const std::size_t live = platform::engine::LiveSurfaceCount();
  platform::InjectFault("EngMarkBandingSurface", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(enable(host.Pdev()), nullptr);
  PDEV* pdev = PdevOf(host);
  EXPECT_EQ(pdev->surface, nullptr);
  EXPECT_EQ(pdev->bandSurfObj, nullptr);
  EXPECT_EQ(pdev->bandBits, nullptr);
  EXPECT_EQ(platform::engine::LiveSurfaceCount(), live);
  // A second try succeeds.
  HSURF again = enable(host.Pdev());
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(platform::engine::LiveSurfaceCount(), live + 1);
  disable(host.Pdev());
}

}  // namespace
