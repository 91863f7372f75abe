// Surfaces: bitmap layouts, device surfaces, association, lock lifetime,
// erasing, the abort control and refused requests.
#include "EngineTestSupport.h"
#include "platform/Control.h"

namespace {

using enginetest::TestBitmap;
using platform::engine::Device;

struct LayoutCase {
  ULONG format;
  LONG width;
  // Bytes per row rounded up to 4. For example, 33 pixels at 1 bpp need 5 bytes, rounded to 8, and
  // 5 pixels at 24 bpp need 15 bytes, rounded to 16.
  LONG dwordStride;  // what the engine allocates
};

class BitmapLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BitmapLayout, TopDownAndBottomUpRowsAndSizes) {
  const LayoutCase& c = GetParam();
  for (bool topDown : {true, false}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    TestBitmap bmp(c.format, c.width, 5, topDown);
    SURFOBJ* so = bmp.so();
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->iType, STYPE_BITMAP);
    EXPECT_EQ(so->iBitmapFormat, c.format);
    EXPECT_EQ(so->sizlBitmap.cx, c.width);
    EXPECT_EQ(so->cjBits, static_cast<ULONG>(c.dwordStride * 5));
    EXPECT_EQ(so->hsurf, bmp.handle());
    auto* bits = static_cast<std::uint8_t*>(so->pvBits);
    if (topDown) {
      EXPECT_EQ(so->lDelta, c.dwordStride);
      EXPECT_EQ(so->pvScan0, so->pvBits);
      EXPECT_EQ(so->fjBitmap & BMF_TOPDOWN, BMF_TOPDOWN);
    } else {
      EXPECT_EQ(so->lDelta, -c.dwordStride);
      // Bottom-up rows start from the last row in memory, at 4 * stride for 5 rows, and the
      // negative lDelta walks back toward pvBits.
      EXPECT_EQ(so->pvScan0, bits + 4 * c.dwordStride);  // the top row is the last in memory
      EXPECT_EQ(so->fjBitmap & BMF_TOPDOWN, 0);
    }
    // Engine memory starts zeroed.
    for (ULONG i = 0; i < so->cjBits; ++i) ASSERT_EQ(bits[i], 0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapLayout,
                         ::testing::Values(LayoutCase{BMF_1BPP, 33, 8}, LayoutCase{BMF_4BPP, 9, 8},
                                           LayoutCase{BMF_8BPP, 5, 8}, LayoutCase{BMF_16BPP, 3, 8},
                                           LayoutCase{BMF_24BPP, 5, 16}, LayoutCase{BMF_32BPP, 7, 28}));

TEST(Bitmaps, CallerMemoryKeepsTheCallersStride) {
  std::vector<std::uint8_t> memory(3 * 10 * 4, 0xEE);
  // 10 pixels at 3 bytes fill exactly 30 bytes, and the caller's stride is kept without rounding.
  TestBitmap bmp(BMF_24BPP, 10, 4, true, memory.data(), 30);  // rows of 30 bytes, not DWORD-aligned
  ASSERT_NE(bmp.so(), nullptr);
  EXPECT_EQ(bmp.so()->pvBits, memory.data());
  EXPECT_EQ(bmp.so()->lDelta, 30);
  EXPECT_EQ(bmp.so()->cjBits, 120u);
  EXPECT_EQ(memory[5], 0xEE);  // caller memory is not cleared
  TestBitmap up(BMF_24BPP, 10, 4, false, memory.data(), 30);
  // In the bottom-up case the top row is row 3 of the caller memory, at 3 * 30 = 90.
  EXPECT_EQ(up.so()->pvScan0, memory.data() + 90);
  EXPECT_EQ(up.so()->lDelta, -30);
  // A larger engine stride than needed is kept too.
  HBITMAP wide = EngCreateBitmap(SIZEL{4, 2}, 64, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(wide));
  EXPECT_EQ(so->lDelta, 64);
  EngUnlockSurface(so);
  EngDeleteSurface(reinterpret_cast<HSURF>(wide));
}

TEST(Bitmaps, UnusableRequestsAreRefused) {
  std::uint8_t memory[64] = {};
  // Each of these is refused: zero width, negative height, the compressed formats, format 0, and,
  // on the next line, 10 pixels at 24 bpp needing 30 bytes in rows of 20.
  EXPECT_EQ(EngCreateBitmap(SIZEL{0, 4}, 0, BMF_8BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, -1}, 0, BMF_8BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 4}, 0, BMF_8RLE, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 4}, 0, BMF_PNG, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 4}, 0, 0, 0, nullptr), nullptr);
  // Caller memory whose rows are shorter than the pixels they must hold.
  EXPECT_EQ(EngCreateBitmap(SIZEL{10, 2}, 20, BMF_24BPP, 0, memory), nullptr);
  // More bytes than the 32-bit size field can describe.
  EXPECT_EQ(EngCreateBitmap(SIZEL{1 << 16, 1 << 16}, 0, BMF_32BPP, 0, nullptr), nullptr);
}

TEST(Bitmaps, AllocationFailureIsReported) {
  // The injected fault fails only the next call, as the following assertion shows.
  platform::InjectFault("EngCreateBitmap", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(EngCreateBitmap(SIZEL{4, 4}, 0, BMF_8BPP, 0, nullptr), nullptr);
  EXPECT_NE(EngCreateBitmap(SIZEL{4, 4}, 0, BMF_8BPP, 0, nullptr), nullptr);  // the next one works
  platform::ClearFaults();
}

TEST(Surfaces, DeletedWhileLockedStaysReadableUntilUnlocked) {
  std::size_t live = platform::engine::LiveSurfaceCount();
  HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{4, 4}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* so = EngLockSurface(h);
  ASSERT_NE(so, nullptr);
  EXPECT_TRUE(EngDeleteSurface(h));
  EXPECT_EQ(EngLockSurface(h), nullptr);  // gone for new users
  EXPECT_FALSE(EngDeleteSurface(h));
  static_cast<std::uint8_t*>(so->pvScan0)[0] = 1;  // the holder may still use it
  // The deleted surface still counts as live while its lock is held.
  EXPECT_EQ(platform::engine::LiveSurfaceCount(), live + 1);
  // A copy of the record unlocks nothing.
  SURFOBJ copy = *so;
  // Unlocking a copy leaves the count unchanged, so only the pointer EngLockSurface returned
  // releases the lock.
  EngUnlockSurface(&copy);
  EXPECT_EQ(platform::engine::LiveSurfaceCount(), live + 1);
  EngUnlockSurface(so);
  EXPECT_EQ(platform::engine::LiveSurfaceCount(), live);
}

TEST(Surfaces, DeviceSurfacesAndAssociation) {
  DRVFN table[] = {{INDEX_DrvBitBlt, nullptr}};
  DRVENABLEDATA driver{DDI_DRIVER_VERSION_NT4, 1, table};
  Device device(driver);
  int pdev = 0;
  device.SetPdev(reinterpret_cast<DHPDEV>(&pdev));

  // The pdev address also serves as the driver's surface value. A device surface has no bits,
  // stride or device until it is associated.
  HSURF h = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(&pdev), SIZEL{640, 480}, BMF_24BPP);
  ASSERT_NE(h, nullptr);
  SURFOBJ* so = EngLockSurface(h);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(so->dhsurf, reinterpret_cast<DHSURF>(&pdev));
  EXPECT_EQ(so->pvBits, nullptr);
  EXPECT_EQ(so->pvScan0, nullptr);
  EXPECT_EQ(so->lDelta, 0);
  EXPECT_EQ(so->iBitmapFormat, static_cast<ULONG>(BMF_24BPP));
  EXPECT_EQ(so->hdev, nullptr);

  // Association sets hdev, copies the device's dhpdev into the surface and stores the hook flags.
  EXPECT_TRUE(EngAssociateSurface(h, device.Handle(), 0x243B));
  EXPECT_EQ(so->hdev, device.Handle());
  EXPECT_EQ(so->dhpdev, reinterpret_cast<DHPDEV>(&pdev));
  EXPECT_EQ(platform::engine::SurfaceHooks(h), 0x243Bu);
  EXPECT_FALSE(platform::engine::IsBandingSurface(h));
  EXPECT_TRUE(EngMarkBandingSurface(h));
  EXPECT_TRUE(platform::engine::IsBandingSurface(h));
  // An unknown device handle, and later a deleted surface or a zero width, is refused.
  EXPECT_FALSE(EngAssociateSurface(h, reinterpret_cast<HDEV>(0x1234), 0));
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(h));
  EXPECT_FALSE(EngAssociateSurface(h, device.Handle(), 0));
  EXPECT_FALSE(EngMarkBandingSurface(h));
  EXPECT_EQ(EngCreateDeviceSurface(nullptr, SIZEL{0, 5}, BMF_24BPP), nullptr);
}

TEST(Erase, FillsTheRectangleCutToTheSurface) {
  for (ULONG format : enginetest::kFormats) {
    SCOPED_TRACE(::testing::Message() << "format " << format);
    TestBitmap bmp(format, 19, 6);
    bmp.FillBytes(0xAA);
    TestBitmap reference(format, 19, 6);
    reference.FillBytes(0xAA);
    // The rectangle reaches x = 40 but is cut at the bitmap width of 19, so the reference fills
    // only x 3..18.
    RECTL r{3, 2, 40, 4};  // runs past the right edge
    for (LONG y = 2; y < 4; ++y)
      for (LONG x = 3; x < 19; ++x) reference.Set(x, y, 0xFFFFFF);
    ASSERT_TRUE(EngEraseSurface(bmp.so(), &r, 0xFFFFFF));
    for (LONG y = 0; y < 6; ++y) ASSERT_EQ(0, std::memcmp(bmp.Row(y), reference.Row(y), bmp.RowStride())) << y;
  }
  TestBitmap bmp(BMF_8BPP, 4, 4);
  EXPECT_FALSE(EngEraseSurface(bmp.so(), nullptr, 0));
}

TEST(Abort, AnswersTrueFromTheChosenCallOn) {
  // With 3, the first two checks return false and the third and later ones return true. A setting
  // of 0 turns aborting off.
  platform::engine::SetAbortAfterChecks(3);
  EXPECT_FALSE(EngCheckAbort(nullptr));
  EXPECT_FALSE(EngCheckAbort(nullptr));
  EXPECT_TRUE(EngCheckAbort(nullptr));
  EXPECT_TRUE(EngCheckAbort(nullptr));
  EXPECT_EQ(platform::engine::AbortCheckCount(), 4);
  platform::engine::SetAbortAfterChecks(0);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(EngCheckAbort(nullptr));
}

}  // namespace
