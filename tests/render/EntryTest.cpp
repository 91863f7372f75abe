// The exports of the graphics DLL, its hook table, and the hooks and PDEV
// calls refusing missing arguments and damaged records.
#include <gtest/gtest.h>

#include <set>

#include "RenderTestSupport.h"

namespace {

using namespace rendertest;

TEST(DriverInfo, AnswersUserModeOnly) {
  DWORD needed = 0;
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, nullptr, 0, &needed));
  EXPECT_EQ(needed, 4u);
  DWORD small = 0xAAAA;
  needed = 0;
  EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &small, 3, &needed));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(small, 0xAAAAu);
  DWORD answer = 0;
  EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &answer, sizeof answer, &needed));
  EXPECT_EQ(answer, 1u);
  needed = 77;
  EXPECT_FALSE(DrvQueryDriverInfo(2, &answer, sizeof answer, &needed));
  EXPECT_EQ(needed, 77u);
}

TEST(EnableDriver, RefusesOldEnginesAndShortRecords) {
  DRVENABLEDATA data{};
  EXPECT_FALSE(DrvEnableDriver(0x1FFFF, sizeof data, &data));
  EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, 12, &data));
  EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data - 1, &data));
  EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data, nullptr));
  EXPECT_EQ(data.c, 0u);
  EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data, &data));
  EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof data, &data));
  EXPECT_EQ(data.iDriverVersion, static_cast<ULONG>(DDI_DRIVER_VERSION_NT4));
}

TEST(EnableDriver, HookTableInItsOrder) {
  DRVENABLEDATA data{};
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof data, &data));
  const ULONG order[] = {0, 7, 1, 2, 3, 4, 13, 33, 35, 32, 34, 57, 58, 18, 20, 69, 12, 19, 14, 15, 16, 23, 24, 25, 17};
  ASSERT_EQ(data.c, std::size(order));
  std::set<PFN> functions;
  for (ULONG i = 0; i < data.c; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(data.pdrvfn[i].iFunc, order[i]);
    EXPECT_NE(data.pdrvfn[i].pfn, nullptr);
    functions.insert(data.pdrvfn[i].pfn);
  }
  EXPECT_EQ(functions.size(), std::size(order));
  // The entries are the hooks behind the module boundary: they answer as
  // the hooks do.
  auto enable = reinterpret_cast<PFN_DrvEnablePDEV>(data.pdrvfn[0].pfn);
  EXPECT_EQ(enable(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  auto dither = reinterpret_cast<PFN_DrvDitherColor>(data.pdrvfn[6].pfn);
  ULONG pattern = 0;
  EXPECT_EQ(dither(nullptr, DM_MONOCHROME, 0, &pattern), static_cast<ULONG>(DCR_SOLID));
}

// The drawing hooks given no surface or object refuse without touching them.
TEST(DrawingHooks, RefuseMissingArguments) {
  EXPECT_FALSE(DrvTextOut(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_FALSE(DrvStrokePath(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_FALSE(DrvFillPath(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  EXPECT_FALSE(DrvStrokeAndFillPath(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  EXPECT_FALSE(DrvPaint(nullptr, nullptr, nullptr, nullptr, 0));
}

TEST(EnablePdev, RefusesMissingArguments) {
  std::u16string name(u"printer"), port(u"FILE:");
  GDIINFO gdi{};
  DEVINFO devinfo{};
  auto hdev = reinterpret_cast<HDEV>(0x10);
  auto printer = reinterpret_cast<HANDLE>(0x20);
  EXPECT_EQ(DrvEnablePDEV(nullptr, port.data(), 0, nullptr, sizeof gdi, reinterpret_cast<ULONG*>(&gdi), sizeof devinfo,
                          &devinfo, hdev, name.data(), nullptr),
            nullptr);
  EXPECT_EQ(DrvEnablePDEV(nullptr, port.data(), 0, nullptr, sizeof gdi, reinterpret_cast<ULONG*>(&gdi), sizeof devinfo,
                          &devinfo, hdev, nullptr, printer),
            nullptr);
  EXPECT_EQ(DrvEnablePDEV(nullptr, port.data(), 0, nullptr, sizeof gdi, reinterpret_cast<ULONG*>(&gdi), sizeof devinfo,
                          &devinfo, nullptr, name.data(), printer),
            nullptr);
}

// Workers check both signature words before anything else.
TEST(Signatures, DamagedPdevIsLeftAlone) {
  auto pdev = SyntheticPdev();
  pdev->signature2 = 0x12345678;
  auto dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
  DrvCompletePDEV(dhpdev, reinterpret_cast<HDEV>(0x10));
  EXPECT_EQ(pdev->hdev, nullptr);
  EXPECT_EQ(DrvEnableSurface(dhpdev), nullptr);
  const std::size_t live = platform::HeapLiveBlocks();
  DrvDisablePDEV(dhpdev);  // would free test memory if it did anything
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
  auto healthy = SyntheticPdev();
  EXPECT_FALSE(DrvResetPDEV(dhpdev, reinterpret_cast<DHPDEV>(healthy.get())));
  EXPECT_FALSE(DrvResetPDEV(reinterpret_cast<DHPDEV>(healthy.get()), nullptr));
  SURFOBJ so{};
  so.dhpdev = dhpdev;
  POINTL origin{};
  EXPECT_FALSE(DrvStartBanding(&so, &origin));
  EXPECT_FALSE(DrvNextBand(&so, &origin));
  EXPECT_FALSE(DrvSendPage(&so));
}

class Module : public RenderTest {};

// The module exports its four entry points and nothing else of the DLL.
TEST_F(Module, ExportsItsEntryPoints) {
  for (const char* name : {"DrvQueryDriverInfo", "DrvEnableDriver", "DrvDisableDriver", "DllMain"})
    EXPECT_NE(GetProcAddress(m_module, name), nullptr) << name;
  for (const char* name : {"DrvEnablePDEV", "DrvBitBlt", "LoadModelData"})
    EXPECT_EQ(GetProcAddress(m_module, name), nullptr) << name;
}

}  // namespace
