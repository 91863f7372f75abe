// The order of the driver calls the host makes: device context, documents
// and pages on banding and plane surfaces, ResetDC in each state, the two
// switchable open points, failures of the driver's hooks, and what is left
// allocated afterwards.
#include "GraphicsDriver.h"
#include "HostTestSupport.h"

namespace {

using hosttest::HostTest;
using hosttest::kPrinter;
using hosttest::Settings;
using ktrvhost::GdiHost;
using ktrvhost::HostOptions;

// CreateDC without a DEVMODE. The fake's default settings give a banding surface of 120 x 90.
TEST_F(HostTest, CreateDcEnablesTheDriverAPdevAndItsSurface) {
  GdiHost host;
  ASSERT_TRUE(host.CreateDC(kPrinter)) << host.LastError();
  EXPECT_EQ(Sequence(), "EnableDriver EnablePDEV CompletePDEV EnableSurface");

  // The DrvEnableDriver record holds the engine version passed and the size of the DRVENABLEDATA
  // the host offers.
  FakeCall enableDriver = Calls(kFakeEnableDriver).at(0);
  EXPECT_EQ(enableDriver.value, ktrvhost::kEngineVersion);
  EXPECT_EQ(enableDriver.size1, sizeof(DRVENABLEDATA));
  FakeCall enable = Calls(INDEX_DrvEnablePDEV).at(0);
  EXPECT_EQ(enable.size1, sizeof(GDIINFO));
  EXPECT_EQ(enable.size2, sizeof(DEVINFO));
  // The count is the number of entries in the handle array passed to DrvEnablePDEV.
  EXPECT_EQ(enable.count, static_cast<ULONG>(HS_DDI_MAX));
  EXPECT_EQ(std::u16string(enable.name), kPrinter);
  EXPECT_TRUE(enable.flag) << "hDriver must be the open printer handle";
  // No DEVMODE given or stored: the interface DLL's default (A4 in the fake's).
  EXPECT_EQ(enable.value, static_cast<ULONG>(DMPAPER_A4));
  EXPECT_EQ(host.Devmode().size(), sizeof(FakeDevmode));

  EXPECT_NE(host.Hdev(), nullptr);
  // The surface names the PDEV it belongs to, linking the two enable steps.
  EXPECT_EQ(host.Surface()->dhpdev, host.Pdev());
  EXPECT_TRUE(host.IsBanding());
  EXPECT_EQ(host.GdiInfo().ulHorzRes, 120u);
  EXPECT_EQ(host.GdiInfo().ulVertRes, 90u);
  ASSERT_TRUE(host.DeleteDC());
  // Sequence(4) skips the four creation calls, leaving only the teardown of DeleteDC in reverse
  // order.
  EXPECT_EQ(Sequence(4), "DisableSurface DisablePDEV DisableDriver");
}

TEST_F(HostTest, TheCallersDevmodeReachesTheDriver) {
  GdiHost host;
  FakeDevmode dm = hosttest::Devmode(Settings(), DMPAPER_A3);
  ASSERT_TRUE(host.CreateDC(kPrinter, &dm.dm));
  EXPECT_EQ(Calls(INDEX_DrvEnablePDEV).at(0).value, static_cast<ULONG>(DMPAPER_A3));
  // A record too short to be any DEVMODE is refused before the driver loads.
  GdiHost other;
  DEVMODEW shortRecord{};
  shortRecord.dmSize = 100;
  EXPECT_FALSE(other.CreateDC(kPrinter, &shortRecord));
  // The count is still the first host's single call, showing the short record never reached
  // DrvEnablePDEV.
  EXPECT_EQ(Calls(INDEX_DrvEnablePDEV).size(), 1u);
}

struct DocumentCase {
  const char* name;
  LONG bandSize;
  // Whether DrvSendPage follows a finished band walk. It has no effect on a whole-page surface.
  bool sendPageAfterBanding;
  const char* pages;  // the driver calls of the two pages
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class HostDocument : public HostTest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(HostDocument, TwoPagesInGdisOrder) {
  const DocumentCase& c = GetParam();
  HostOptions options;
  options.sendPageAfterBanding = c.sendPageAfterBanding;
  {
    // The host lives in this scope, so its destructor's teardown is in the full Sequence checked
    // below. No DeleteDC is called.
    GdiHost host(options);
    ASSERT_TRUE(Open(host, Settings(120, 90, c.bandSize)));
    ASSERT_TRUE(host.StartDoc(u"Quarterly report", hosttest::kJobFile)) << host.LastError();
    for (int page = 0; page < 2; ++page) {
      ASSERT_TRUE(host.StartPage()) << host.LastError();
      ASSERT_TRUE(host.FillRect(RECTL{10, 10, 50, 50}, ktrvhost::Brush::Solid(RGB(255, 0, 0))));
      ASSERT_TRUE(host.EndPage()) << host.LastError();
    }
    ASSERT_TRUE(host.EndDoc()) << host.LastError();
    FakeCall startDoc = Calls(INDEX_DrvStartDoc).at(0);
    // DrvStartDoc receives the spooler's job id as its value.
    EXPECT_EQ(startDoc.value, host.JobId());
    EXPECT_EQ(std::u16string(startDoc.name), u"Quarterly report");
    // 0 is a normal end, as opposed to ED_ABORTDOC for an aborted job.
    EXPECT_EQ(Calls(INDEX_DrvEndDoc).at(0).value, 0u);
  }
  EXPECT_EQ(Sequence(), std::string("EnableDriver EnablePDEV CompletePDEV EnableSurface StartDoc ") + c.pages +
                            " EndDoc DisableSurface DisablePDEV DisableDriver");
  ASSERT_EQ(Pages().size(), 2u);
  // Pixel (20, 20) lies inside the fill of 10..50, so the second page shows red.
  EXPECT_EQ(Pages()[1].At(20, 20), RGB(255, 0, 0));
  EXPECT_EQ(platform::LastJobFile(), hosttest::kJobFile);
}

// Each banded page of 90 rows walks three 32-row bands. The whole-page cases send every page
// whatever the switch says.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, HostDocument,
    ::testing::Values(
        DocumentCase{"Banding", 32, false,
                     "StartPage StartBanding NextBand NextBand NextBand StartPage StartBanding NextBand NextBand "
                     "NextBand"},
        // The switch for a platform that does send a banded page.
        DocumentCase{"BandingSendPage", 32, true,
                     "StartPage StartBanding NextBand NextBand NextBand SendPage StartPage StartBanding NextBand "
                     "NextBand NextBand SendPage"},
        DocumentCase{"WholePage", 0, false, "StartPage SendPage StartPage SendPage"},
        DocumentCase{"WholePageSwitchIgnored", 0, true, "StartPage SendPage StartPage SendPage"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, OneEnablingOfTheDriverServesEveryDeviceContext) {
  {
    GdiHost first, second;
    ASSERT_TRUE(Open(first, Settings()));
    ASSERT_TRUE(Open(second, Settings()));
    EXPECT_EQ(first.GraphicsModule(), second.GraphicsModule());
    // The first DeleteDC must not disable the driver while the second DC still holds it.
    first.DeleteDC();
    EXPECT_EQ(Calls(kFakeDisableDriver).size(), 0u) << "the second DC still uses the driver";
    second.DeleteDC();
  }
  // Two DCs share one DrvEnableDriver and one DrvDisableDriver; the driver goes when its last DC
  // does.
  EXPECT_EQ(Calls(kFakeEnableDriver).size(), 1u);
  EXPECT_EQ(Calls(kFakeDisableDriver).size(), 1u);
  // A later DC enables the driver again.
  GdiHost third;
  ASSERT_TRUE(Open(third, Settings()));
  // Once no DC held the driver, a new DC enables it again.
  EXPECT_EQ(Calls(kFakeEnableDriver).size(), 2u);
}

// ---- ResetDC ------------------------------------------------------------------------

struct ResetCase {
  const char* name;
  // Whether the host calls DrvStartDoc again on the new PDEV after a ResetDC inside a document.
  bool startDocAfterReset;
  const char* reset;  // the driver calls of ResetDC
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class HostResetDuringDocument : public HostTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(HostResetDuringDocument, NewPdevTakesOverAndTheOldGoes) {
  const ResetCase& c = GetParam();
  HostOptions options;
  options.startDocAfterReset = c.startDocAfterReset;
  GdiHost host(options);
  ASSERT_TRUE(Open(host, Settings()));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  ASSERT_TRUE(host.StartPage() && host.EndPage());
  DHPDEV old = host.Pdev();
  std::size_t before = CallCount();
  // Landscape: a page of other proportions.
  FakeDevmode dm = hosttest::Devmode(Settings(90, 120, 40));
  ASSERT_TRUE(host.ResetDC(&dm.dm)) << host.LastError();
  // The new PDEV is enabled and completed before DrvResetPDEV hands over from the old one. Only
  // then are the old surface and PDEV disabled and the new surface enabled.
  EXPECT_EQ(Sequence(before), c.reset);
  EXPECT_NE(host.Pdev(), old);
  EXPECT_EQ(host.GdiInfo().ulHorzRes, 90u);

  FakeCall reset = Calls(INDEX_DrvResetPDEV).at(0);
  // DrvResetPDEV is given the old PDEV (1) as the other and the new one (2) as its own.
  EXPECT_EQ(reset.otherPdev, 1u);
  EXPECT_EQ(reset.pdev, 2u);
  EXPECT_EQ(Calls(INDEX_DrvDisablePDEV).at(0).pdev, 1u);
  EXPECT_EQ(Calls(INDEX_DrvDisableSurface).at(0).pdev, 1u);
  if (c.startDocAfterReset) {
    FakeCall restart = Calls(INDEX_DrvStartDoc).at(1);
    EXPECT_EQ(restart.pdev, 2u);
    EXPECT_FALSE(restart.flag) << "no document name after ResetDC";
    EXPECT_EQ(restart.value, 0u) << "job id 0 after ResetDC";
  }

  // The job goes on with the new PDEV and its geometry.
  ASSERT_TRUE(host.StartPage() && host.EndPage()) << host.LastError();
  EXPECT_EQ(Calls(INDEX_DrvStartPage).back().pdev, 2u);
  ASSERT_EQ(host.LastPageBands().size(), 3u);
  EXPECT_EQ(host.LastPageBands()[2].top, 80);
  ASSERT_TRUE(host.EndDoc());
  ASSERT_EQ(Pages().size(), 2u);
  EXPECT_EQ(Pages()[1].width, 90);
}

INSTANTIATE_TEST_SUITE_P(
    OpenPoint, HostResetDuringDocument,
    ::testing::Values(ResetCase{"StartDocOnNewPdev", true,
                                "EnablePDEV CompletePDEV ResetPDEV DisableSurface DisablePDEV EnableSurface StartDoc"},
                      ResetCase{"NoStartDoc", false,
                                "EnablePDEV CompletePDEV ResetPDEV DisableSurface DisablePDEV EnableSurface"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, ResetOutsideADocument) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings()));
  // These settings give 100 x 80 with 16-row bands, to distinguish the reset geometry.
  FakeDevmode dm = hosttest::Devmode(Settings(100, 80, 16));
  // Before the first document the DC has the surface of CreateDC, and keeps one.
  std::size_t before = CallCount();
  ASSERT_TRUE(host.ResetDC(&dm.dm));
  EXPECT_EQ(Sequence(before), "EnablePDEV CompletePDEV ResetPDEV DisableSurface DisablePDEV EnableSurface");
  EXPECT_NE(host.Surface(), nullptr);
  // Between documents there is no surface: three calls only.
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  ASSERT_TRUE(host.EndDoc());
  before = CallCount();
  ASSERT_TRUE(host.ResetDC(&dm.dm));
  // With no surface between documents, neither DisableSurface nor EnableSurface is called.
  EXPECT_EQ(Sequence(before), "EnablePDEV CompletePDEV ResetPDEV DisablePDEV");
  EXPECT_EQ(host.Surface(), nullptr);
  // The next document gets its surface first.
  before = CallCount();
  ASSERT_TRUE(host.StartDoc(u"again", hosttest::kJobFile));
  // The surface that ResetDC left out is enabled before DrvStartDoc.
  EXPECT_EQ(Sequence(before), "EnableSurface StartDoc");
}

TEST_F(HostTest, ResetIsRefusedInsideAPage) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings()));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  ASSERT_TRUE(host.StartPage());
  std::size_t before = CallCount();
  FakeDevmode dm = hosttest::Devmode(Settings());
  EXPECT_FALSE(host.ResetDC(&dm.dm));
  // The refusal comes before any driver call, so the call count is unchanged.
  EXPECT_EQ(CallCount(), before);
  EXPECT_TRUE(host.EndPage());
}

TEST_F(HostTest, FailedDriverResetKeepsTheOldPdev) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings()));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  DHPDEV old = host.Pdev();
  FakeSettings refusing = Settings();
  refusing.fail = kFakeFailResetPdev;
  FakeDevmode dm = hosttest::Devmode(refusing);
  std::size_t before = CallCount();
  EXPECT_FALSE(host.ResetDC(&dm.dm));
  // The refused reset disables the new PDEV (2), and the old PDEV (1) stays in use.
  EXPECT_EQ(Sequence(before), "EnablePDEV CompletePDEV ResetPDEV DisablePDEV");
  EXPECT_EQ(Calls(INDEX_DrvDisablePDEV).at(0).pdev, 2u);
  EXPECT_EQ(host.Pdev(), old);
  ASSERT_TRUE(host.StartPage() && host.EndPage());
  EXPECT_EQ(Calls(INDEX_DrvStartPage).back().pdev, 1u);
  EXPECT_TRUE(host.EndDoc());
}

// ---- Failures of the driver, and order errors ------------------------------------------

TEST_F(HostTest, FailuresOfTheDriverLeaveNothingBehind) {
  struct Case {
    const char* name;
    DWORD fail;
    // Whether CreateDC itself fails. Failures of EnablePDEV and EnableSurface fail CreateDC, while
    // a StartDoc failure fails only the document.
    bool createFails;
    const char* calls;
  } cases[] = {
      {"EnablePDEV", kFakeFailEnablePdev, true, "EnableDriver EnablePDEV DisableDriver"},
      {"EnableSurface", kFakeFailEnableSurface, true,
       "EnableDriver EnablePDEV CompletePDEV EnableSurface DisablePDEV DisableDriver"},
      {"StartDoc", kFakeFailStartDoc, false,
       "EnableDriver EnablePDEV CompletePDEV EnableSurface StartDoc DisableSurface DisablePDEV DisableDriver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the recorded calls, so each case's Sequence() holds only its own calls.
    Fn<FakeDriverResetFn>("FakeDriverReset")();
    // The baselines are taken per case after the reset, so each case must return exactly what it
    // allocated.
    const std::size_t blocks = platform::HeapLiveBlocks();
    const std::size_t surfaces = platform::engine::LiveSurfaceCount();
    const std::size_t palettes = platform::engine::LivePaletteCount();
    {
      GdiHost host;
      FakeSettings settings = Settings();
      settings.fail = c.fail;
      FakeDevmode dm = hosttest::Devmode(settings);
      EXPECT_EQ(host.CreateDC(kPrinter, &dm.dm), !c.createFails);
      if (!c.createFails) {
        EXPECT_FALSE(host.StartDoc(u"doc", hosttest::kJobFile));
        EXPECT_FALSE(host.StartPage()) << "no page without a document";
      }
      EXPECT_FALSE(host.LastError().empty());
    }
    // Every step that succeeded is undone in reverse: a failed EnableSurface still disables its
    // PDEV and the driver.
    EXPECT_EQ(Sequence(), c.calls);
    EXPECT_EQ(platform::HeapLiveBlocks(), blocks);
    EXPECT_EQ(platform::engine::LiveSurfaceCount(), surfaces);
    EXPECT_EQ(platform::engine::LivePaletteCount(), palettes);
  }
}

TEST_F(HostTest, CallsOutOfOrderNeverReachTheDriver) {
  GdiHost host;
  // An unknown printer fails, and StartDoc without a DC fails after it.
  EXPECT_FALSE(host.CreateDC(u"No Such Printer"));
  EXPECT_FALSE(host.StartDoc(u"doc"));
  ASSERT_TRUE(Open(host, Settings()));
  std::size_t before = CallCount();
  EXPECT_FALSE(host.StartPage());
  EXPECT_FALSE(host.EndPage());
  EXPECT_FALSE(host.EndDoc());
  EXPECT_FALSE(host.FillRect(RECTL{0, 0, 5, 5}, ktrvhost::Brush::Solid(0)));
  // A host that already holds a DC refuses a second CreateDC.
  EXPECT_FALSE(host.CreateDC(kPrinter)) << "one DC per host";
  EXPECT_EQ(CallCount(), before);
}

TEST_F(HostTest, ABandWalkThatNeverEndsFailsThePage) {
  GdiHost host;
  FakeSettings endless = Settings();
  // The fake's band walk never reports its last band. The host gives up, within 100 DrvNextBand
  // calls.
  endless.fail = kFakeEndlessWalk;
  ASSERT_TRUE(Open(host, endless));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  ASSERT_TRUE(host.StartPage());
  EXPECT_FALSE(host.EndPage());
  EXPECT_NE(host.LastError().find("does not end"), std::string::npos) << host.LastError();
  EXPECT_LT(Calls(INDEX_DrvNextBand).size(), 100u);
  EXPECT_FALSE(host.StartPage()) << "the job failed";
  // AbortDoc still succeeds on the failed job and ends it.
  EXPECT_TRUE(host.AbortDoc());
}

TEST_F(HostTest, AFullJobReturnsEveryAllocation) {
  const std::size_t blocks = platform::HeapLiveBlocks();
  const std::size_t surfaces = platform::engine::LiveSurfaceCount();
  const std::size_t palettes = platform::engine::LivePaletteCount();
  {
    GdiHost host;
    ASSERT_TRUE(Open(host, Settings()));
    ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
    // 16 x 16 pixels at 3 bytes each, so the row stride is 48.
    std::vector<BYTE> rgb(16 * 16 * 3, 0x40);
    auto image = ktrvhost::Image::FromRgb(16, 16, rgb.data(), 48);
    for (int page = 0; page < 2; ++page) {
      ASSERT_TRUE(host.StartPage());
      ASSERT_TRUE(host.BitBlt(RECTL{5, 25, 21, 41}, image, POINTL{0, 0}));
      ASSERT_TRUE(host.FillRect(RECTL{30, 20, 70, 70}, ktrvhost::Brush::Pattern(image)));
      ASSERT_TRUE(host.TextOut(POINTL{5, 60}, u"Ab", RGB(0, 0, 255)));
      ASSERT_TRUE(host.EndPage());
      FakeDevmode dm = hosttest::Devmode(Settings(120, 90, 0));
      // Each ResetDC is made between pages to a whole-page surface. The second is made after the
      // last page, still inside the document.
      ASSERT_TRUE(host.ResetDC(&dm.dm));  // the second page without banding
    }
    ASSERT_TRUE(host.EndDoc());
    ASSERT_TRUE(host.DeleteDC());
  }
  // Every PDEV and surface, including those from both ResetDC calls, is paired with its disable.
  EXPECT_EQ(Calls(INDEX_DrvEnablePDEV).size(), Calls(INDEX_DrvDisablePDEV).size());
  EXPECT_EQ(Calls(INDEX_DrvEnableSurface).size(), Calls(INDEX_DrvDisableSurface).size());
  EXPECT_EQ(platform::HeapLiveBlocks(), blocks);
  EXPECT_EQ(platform::engine::LiveSurfaceCount(), surfaces);
  EXPECT_EQ(platform::engine::LivePaletteCount(), palettes);
  // No heap call named a block the heap did not know.
  EXPECT_EQ(platform::HeapBadHandleCount(), 0u);
}

}  // namespace
