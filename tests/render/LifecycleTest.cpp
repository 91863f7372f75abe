// The PDEV life cycle with allocation counting: under the GDI host (the
// module loaded as GDI loads it), enable, ResetDC and disable keep nothing
// and free nothing twice; in-process, a reset in the middle of a job hands
// the job's blocks to the new PDEV, so that no transform outlives its block
// and nothing is freed by both.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ColourContract.h"
#include "GdiHost.h"
#include "PageLayout.h"
#include "RenderTestSupport.h"
#include "Surfaces.h"

namespace {

using namespace rendertest;

class HostLifecycle : public RenderTest {
 protected:
  // CreateDC, `resets` ResetDCs alternating the orientation, DeleteDC.
  void Cycle(const char16_t* printer, const std::vector<BYTE>& devmode, int resets) {
    ktrvhost::GdiHost host;
    ASSERT_TRUE(host.CreateDC(printer, reinterpret_cast<const DEVMODEW*>(devmode.data()))) << host.LastError();
    std::vector<BYTE> other = devmode;
    auto* dm = reinterpret_cast<DEVMODEW*>(other.data());
    for (int i = 0; i < resets; ++i) {
      dm->dmOrientation = static_cast<short>(i % 2 ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE);
      dm->dmFields |= DM_ORIENTATION;
      ASSERT_TRUE(host.ResetDC(dm)) << host.LastError();
      ASSERT_NE(host.Surface(), nullptr);
    }
    EXPECT_TRUE(host.DeleteDC());
  }
};

TEST_F(HostLifecycle, EnableResetDisableKeepNothing) {
  for (const char16_t* printer : {kColourPrinter, kA3Printer, kMonoPrinter}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(printer));
    const std::vector<BYTE> devmode = DefaultDevmode(printer);
    // The first cycle loads what the process keeps (the interface DLL's
    // tables, the profile cache); later cycles must add nothing.
    Cycle(printer, devmode, 1);
    const std::size_t live = platform::HeapLiveBlocks();
    const std::size_t bad = platform::HeapBadHandleCount();
    const std::size_t surfaces = platform::engine::LiveSurfaceCount();
    const std::size_t palettes = platform::engine::LivePaletteCount();
    for (int i = 0; i < 3; ++i) Cycle(printer, devmode, 3);
    EXPECT_EQ(platform::HeapLiveBlocks(), live);
    EXPECT_EQ(platform::HeapBadHandleCount(), bad);
    EXPECT_EQ(platform::engine::LiveSurfaceCount(), surfaces);
    EXPECT_EQ(platform::engine::LivePaletteCount(), palettes);
  }
}

// The host reports what the driver enabled: its surface in the rendering
// mode the settings ask for.
TEST_F(HostLifecycle, SurfaceOfEachMode) {
  for (bool banding : {false, true}) {
    SCOPED_TRACE(banding);
    std::vector<BYTE> devmode = DefaultDevmode(kColourPrinter);
    auto* d = reinterpret_cast<DriverDevmode*>(devmode.data());
    if (banding)
      d->Private.BlackFinishFlags |= kBlackFinishBanding;
    else
      d->Private.BlackFinishFlags &= ~kBlackFinishBanding;
    ktrvhost::GdiHost host;
    ASSERT_TRUE(host.CreateDC(kColourPrinter, &d->Public)) << host.LastError();
    EXPECT_EQ(host.IsBanding(), banding);
    EXPECT_EQ(host.SurfaceHooks(), banding ? kBandingHooks : kPlaneHooks);
    EXPECT_EQ(host.DevInfo().cxDither, 16);
    host.DeleteDC();
  }
}

// ---- Reset in the middle of a job, in-process ------------------------------------------------

BYTE* Block(std::size_t bytes, BYTE fill) {
  auto* b = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes));
  std::memset(b, fill, bytes);
  return b;
}

class ResetCarryOver : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    m_devmode = DefaultDevmode(kColourPrinter);
    // The first enable loads the model table, which lives until the driver
    // is disabled.
    auto warm = EnableWithEdit({});
    ASSERT_TRUE(warm && warm->pdev);
    Disable(warm);
    m_live = platform::HeapLiveBlocks();
    m_bad = platform::HeapBadHandleCount();
  }
  std::unique_ptr<Enabled> EnableWithEdit(const DevmodeEdit& edit) {
    std::vector<BYTE> bytes = m_devmode;
    auto* d = reinterpret_cast<DriverDevmode*>(bytes.data());
    if (edit) edit(*d);
    return EnableWith(kColourPrinter, &d->Public);
  }
  void ExpectNothingKept() {
    EXPECT_EQ(platform::HeapLiveBlocks(), m_live);
    EXPECT_EQ(platform::HeapBadHandleCount(), m_bad);
  }
  std::vector<BYTE> m_devmode;
  std::size_t m_live = 0, m_bad = 0;
};

// A transform block with its own size first, 96 bytes long.
BYTE* TransformBlock(BYTE fill) {
  BYTE* block = Block(96, fill);
  const uint32_t size = 96;
  std::memcpy(block, &size, sizeof size);
  return block;
}

TEST_F(ResetCarryOver, JobBlocksMoveWithTheirTransforms) {
  auto old = EnableWithEdit({});
  auto fresh = EnableWithEdit([](DriverDevmode& d) { d.Public.dmCopies = 1; });
  ASSERT_TRUE(old && old->pdev && fresh && fresh->pdev);
  PDEV* from = old->pdev;
  PDEV* to = fresh->pdev;

  // A document under way before its first page: module, transforms made
  // from their blocks, job texts, copy count.
  from->state |= kStateDocumentStarted;
  from->docName = reinterpret_cast<WCHAR*>(Block(16, 0));
  from->colorModule.module = reinterpret_cast<HMODULE>(0x1000);
  BYTE* blocks[kTransformSlotCount] = {};
  for (int slot : {0, 1, 2, 6}) {
    blocks[slot] = TransformBlock(static_cast<BYTE>(0x40 + slot));
    from->transformSlots.slots[slot] = TransformBlockCopy{blocks[slot], 96};
  }
  for (int h = 0; h < kTransformHandleCount; ++h)
    from->colorModule.transforms[h] = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x2000 + h));
  from->toneCurves.curves[3][255] = 0x77;
  BYTE* secure = Block(8, 's');
  from->secureJobName = JobText{secure, 8};
  BYTE* account = Block(6, 'a');
  from->jobTexts[kAccountId] = JobText{account, 6};
  from->applicationName = JobText{Block(5, 'n'), 5};
  from->extraJobData = JobText{Block(4, 'x'), 4};
  from->copies = 7;

  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(from), reinterpret_cast<DHPDEV>(to)));

  // The blocks moved, not copied, with the handles made from them.
  for (int slot = 0; slot < kTransformSlotCount; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(to->transformSlots.slots[slot].bytes, blocks[slot]);
    EXPECT_EQ(from->transformSlots.slots[slot].bytes, nullptr);
  }
  for (int h = 0; h < kTransformHandleCount; ++h) {
    EXPECT_EQ(to->colorModule.transforms[h], reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x2000 + h)));
    EXPECT_EQ(from->colorModule.transforms[h], nullptr);
  }
  EXPECT_EQ(to->colorModule.module, reinterpret_cast<HMODULE>(0x1000));
  EXPECT_EQ(from->colorModule.module, nullptr);
  EXPECT_EQ(to->toneCurves.curves[3][255], 0x77);
  // The job texts, the secure job name and the copy count reach the job
  // header of the first page.
  EXPECT_EQ(to->secureJobName.bytes, secure);
  EXPECT_EQ(from->secureJobName.bytes, nullptr);
  EXPECT_EQ(to->jobTexts[kAccountId].bytes, account);
  EXPECT_EQ(to->copies, 7u);
  EXPECT_NE(to->applicationName.bytes, nullptr);
  EXPECT_NE(to->applicationName.bytes, from->applicationName.bytes);
  EXPECT_EQ(std::memcmp(to->applicationName.bytes, "nnnnn", 5), 0);
  EXPECT_NE(to->docName, nullptr);
  EXPECT_EQ(from->docName, nullptr);
  EXPECT_EQ(to->state & (kStateMadeByReset | kStateDocumentStarted), kStateMadeByReset | kStateDocumentStarted);

  // The old PDEV goes; what the new one holds is still there.
  Disable(old);
  EXPECT_EQ(platform::HeapBadHandleCount(), m_bad);
  for (int slot : {0, 1, 2, 6}) {
    ASSERT_EQ(GlobalSize(to->transformSlots.slots[slot].bytes), 96u);
    EXPECT_EQ(to->transformSlots.slots[slot].bytes[5], 0x40 + slot);
  }
  EXPECT_EQ(to->secureJobName.bytes[0], 's');

  // The document end frees the document name and the module bindings.
  GlobalFree(to->docName);
  to->docName = nullptr;
  to->colorModule = ColorModuleBinding{};
  Disable(fresh);
  ExpectNothingKept();
}

TEST_F(ResetCarryOver, WithoutADocumentOnlyTheSettingsWordsCarry) {
  auto old = EnableWithEdit({});
  auto fresh = EnableWithEdit({});
  ASSERT_TRUE(old && old->pdev && fresh && fresh->pdev);
  old->pdev->transformSlots.slots[0] = TransformBlockCopy{TransformBlock(1), 96};
  old->pdev->devmode.Private.DevicePatternFlags = kDevicePatternsSet;
  old->pdev->devmode.Private.UDPreview = 1;
  old->pdev->altDrawMode = 2;
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(old->pdev), reinterpret_cast<DHPDEV>(fresh->pdev)));
  EXPECT_EQ(fresh->pdev->transformSlots.slots[0].bytes, nullptr);
  EXPECT_EQ(fresh->pdev->devmode.Private.DevicePatternFlags, kDevicePatternsSet);
  EXPECT_EQ(fresh->pdev->devmode.Private.UDPreview, 1);
  EXPECT_EQ(fresh->pdev->altDrawMode, 2);
  EXPECT_EQ(fresh->pdev->state & kStateMadeByReset, 0u);
  Disable(old);
  Disable(fresh);
  ExpectNothingKept();
}

// An open N-up sheet goes on on the new PDEV when only the orientation
// changes: the new PDEV takes the page planes, and only it frees them.
TEST_F(ResetCarryOver, OpenSheetContinues) {
  auto nup = [](int orientation) {
    return [orientation](DriverDevmode& d) {
      SetPaper(d, 9, orientation);
      SetNup(d, 2);
      d.Private.BlackFinishFlags &= ~kBlackFinishBanding;
    };
  };
  auto old = EnableWithEdit(nup(DMORIENT_PORTRAIT));
  auto fresh = EnableWithEdit(nup(DMORIENT_LANDSCAPE));
  ASSERT_TRUE(old && old->pdev && fresh && fresh->pdev);
  PDEV* from = old->pdev;
  PDEV* to = fresh->pdev;
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(from)), nullptr);
  from->state |= kStateDocumentStarted;
  StartLogicalPage(from);
  StartLogicalPage(from);
  ASSERT_EQ(from->sheetPageIndex, 2u);
  const PagePlanes planes = from->planes;

  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(from), reinterpret_cast<DHPDEV>(to)));
  EXPECT_EQ(to->planes.plane[kPlaneK], planes.plane[kPlaneK]);
  EXPECT_TRUE(from->state & kStatePlanesHandedOver);
  EXPECT_TRUE(to->state & kStatePlanesHandedOver);
  EXPECT_TRUE(to->state & kStateSheetTurnedAtReset);
  EXPECT_EQ(to->sheetPageIndex, 2u);
  EXPECT_EQ(to->cellX, from->cellX);

  // GDI's order: the old surface and PDEV go, the new surface comes.
  DrvDisableSurface(reinterpret_cast<DHPDEV>(from));
  Disable(old);
  EXPECT_EQ(platform::HeapBadHandleCount(), m_bad);
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(to)), nullptr);
  EXPECT_EQ(to->planes.plane[kPlaneK], planes.plane[kPlaneK]);
  EXPECT_FALSE(to->state & kStatePlanesHandedOver);
  DrvDisableSurface(reinterpret_cast<DHPDEV>(to));
  to->docName = nullptr;
  Disable(fresh);
  ExpectNothingKept();
}

// A sheet that cannot go on (another paper) has to be sent first; until the
// output stream exists the reset refuses rather than drop it, and leaves
// both PDEVs as they were.
TEST_F(ResetCarryOver, SheetThatCannotContinueIsNotDropped) {
  auto old = EnableWithEdit([](DriverDevmode& d) {
    SetPaper(d, 9);
    SetNup(d, 2);
  });
  auto fresh = EnableWithEdit([](DriverDevmode& d) {
    SetPaper(d, 1);
    SetNup(d, 2);
  });
  ASSERT_TRUE(old && old->pdev && fresh && fresh->pdev);
  PDEV* from = old->pdev;
  from->state |= kStateDocumentStarted;
  ASSERT_NE(DrvEnableSurface(reinterpret_cast<DHPDEV>(from)), nullptr);
  StartLogicalPage(from);
  EXPECT_FALSE(DrvResetPDEV(reinterpret_cast<DHPDEV>(from), reinterpret_cast<DHPDEV>(fresh->pdev)));
  EXPECT_EQ(fresh->pdev->planes.plane[kPlaneK], nullptr);
  EXPECT_FALSE(from->state & kStatePlanesHandedOver);
  DrvDisableSurface(reinterpret_cast<DHPDEV>(from));
  Disable(old);
  Disable(fresh);
  ExpectNothingKept();
}

}  // namespace
