// A PDEV in test memory set up for plane-mode drawing: page planes of a
// chosen size, resolution and depth, the job's screens, a brush cache, a
// device surface known to the engine (so that the engine can break calls
// down into the driver's hooks and realise brushes), and the colour
// module's own conversion linked in (ktrvcolourconvert) in place of the
// bound module, so that the renderers can be checked against the module's
// conversion without loading it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "BrushCache.h"
#include "ColourConversion.h"
#include "DdiHooks.h"
#include "HalftoneScreens.h"
#include "PageMapping.h"
#include "Pdev.h"
#include "PlanePage.h"
#include "RenderTestSupport.h"
#include "ScreenSelection.h"
#include "StretchConverter.h"
#include "platform/Control.h"
#include "platform/EngineHost.h"
#include "platform/Win32.h"

namespace planetest {

// ---- The colour module's conversion, linked in ------------------------------------------------

inline DWORD ColourConvert(ColorTransformHandle, const void* bits, const BITMAPINFOHEADER* info, const RECTL* src,
                           const RECTL* dst, const PlaneSetDesc* planes, const RECTL* clip,
                           const HalftoneScreenSet* screens, DWORD) {
  return ktrv::colour::ConvertStretch(ktrv::colour::InkModel::Colour, {bits, info, src, dst, planes, clip, screens});
}
inline DWORD GreyConvert(ColorTransformHandle, const void* bits, const BITMAPINFOHEADER* info, const RECTL* src,
                         const RECTL* dst, const PlaneSetDesc* planes, const RECTL* clip,
                         const HalftoneScreenSet* screens, DWORD) {
  return ktrv::colour::ConvertStretch(ktrv::colour::InkModel::Gray, {bits, info, src, dst, planes, clip, screens});
}
inline BOOL Translate(ColorTransformHandle, const ColorWords* in, DWORD count, DWORD, ColorWords* out, DWORD) {
  for (DWORD i = 0; i < count; ++i) {
    const ktrv::colour::Rgb rgb{static_cast<uint8_t>(in[i].value[0] / 257), static_cast<uint8_t>(in[i].value[1] / 257),
                                static_cast<uint8_t>(in[i].value[2] / 257)};
    const ktrv::colour::Cmyk c = ktrv::colour::RgbToCmyk(rgb);
    out[i] = ColorWords{{static_cast<uint16_t>(c.c * 257), static_cast<uint16_t>(c.m * 257),
                         static_cast<uint16_t>(c.y * 257), static_cast<uint16_t>(c.k * 257)}};
  }
  return TRUE;
}

// The ink code's definition, one bit: the reference the renderers are held to.
inline int InkBit(uint8_t code, int s, int d) {
  if (code & 0x08) {
    if (code & 0x33) return d ^ (code & 1);
    return code == 0x0C ? 0 : 1;
  }
  if (code & 0x40) s ^= 1;
  int r;
  switch ((code >> 4) & 3) {
    case 0:
      r = s;
      break;
    case 1:
      r = s & d;
      break;
    case 2:
      r = s | d;
      break;
    default:
      r = !(s ^ d);
      break;
  }
  return r ^ (code & 1);
}

// A pixel's level through a code, both bits alike at two bits a pixel.
inline int InkPixel(uint8_t code, int s, int d, int bits) {
  int r = 0;
  for (int b = 0; b < bits; ++b) r |= InkBit(code, (s >> b) & 1, (d >> b) & 1) << b;
  return r;
}

// Pixel x of a row of one- or two-bit pixels.
inline int PixelOf(const BYTE* row, int64_t x, int bits) {
  return bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
}

struct PlaneSetup {
  bool colour = true;
  int resolution = 600;
  uint16_t flags = 0;  // kResolution600x1200, kResolutionTwoBit, kResolutionDoubled300
  LONG width = 96;     // the device page, pixels at the resolution
  LONG height = 40;
  bool landscape = false;  // landscapeSwap: the logical page is turned a quarter
  bool halfTurn = false;
};

class PlanePdev {
 public:
  explicit PlanePdev(const PlaneSetup& setup) : m_setup(setup) {
    m_pdev = rendertest::SyntheticPdev();
    PDEV& p = *m_pdev;
    p.resolution = static_cast<int16_t>(setup.resolution);
    p.resolutionFlags = setup.flags;
    p.devmode.Private.ColorFlag = setup.colour ? 1 : 8;
    p.devmode.Private.UDDarkness = 128;
    p.devmode.Private.UDContrast = 128;
    p.devmode.Private.BlackFinishFlags = 0;
    if (setup.halfTurn) p.devmode.Private.PageTurnFlags |= kPageTurn180;
    p.landscapeSwap = setup.landscape ? 1 : 0;
    p.pageWidth = p.planeWidth = static_cast<uint32_t>(setup.width);
    p.pageHeight = p.planeHeight = static_cast<uint32_t>(setup.height);
    // The cell is the logical page GDI draws on.
    p.logicalWidth = p.cellWidth = setup.landscape ? p.pageHeight : p.pageWidth;
    p.logicalHeight = p.cellHeight = setup.landscape ? p.pageWidth : p.pageHeight;
    const bool doubled = setup.resolution == 300 && (setup.flags & kResolutionDoubled300);
    const bool twoBit = (setup.flags & kResolutionTwoBit) != 0;
    p.planeBitsPerLine = (p.planeWidth + 7) / 8 * 8 * (doubled ? 2 : 1);
    p.planeBytesPerLine = p.planeBitsPerLine / 8 * (twoBit ? 2 : 1);
    p.planeLines = p.planeHeight;
    p.blockLines = 256;
    const std::size_t bytes = PlaneBytes() + p.planeBytesPerLine;  // one more line, as PlaneMode allocates
    for (int plane = kPlaneC; plane <= kPlaneK; ++plane) {
      if (!setup.colour && plane != kPlaneK) continue;
      p.planes.plane[plane] = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes));
    }
    p.brushCache = CreateBrushCache();
    p.colorModule.TranslateColors = Translate;
    p.colorModule.TranslateStretchRGBBitmapToBinary = ColourConvert;
    p.colorModule.TranslateStretchRGBBitmapToGrayBinary = GreyConvert;
    for (int i = 0; i < kTransformHandleCount; ++i)
      p.colorModule.transforms[i] = reinterpret_cast<ColorTransformHandle>(static_cast<uintptr_t>(0x100 + i));
    p.solidBrushColor = -1;
    p.division = 0x400000;
    BuildJobScreens(&p, kNoToneCurves);

    DRVENABLEDATA table{DDI_DRIVER_VERSION_NT5_01, kHookCount, const_cast<DRVFN*>(HookTable())};
    m_device = std::make_unique<platform::engine::Device>(table);
    m_device->SetPdev(reinterpret_cast<DHPDEV>(m_pdev.get()));
    p.hdev = m_device->Handle();
    p.surface =
        EngCreateDeviceSurface(reinterpret_cast<DHSURF>(m_pdev.get()),
                               SIZEL{static_cast<LONG>(p.logicalWidth), static_cast<LONG>(p.logicalHeight)}, BMF_24BPP);
    EngAssociateSurface(p.surface, p.hdev, 0x24FB);
    m_so = EngLockSurface(p.surface);
  }
  ~PlanePdev() {
    PDEV& p = *m_pdev;
    if (m_so) EngUnlockSurface(m_so);
    if (p.surface) EngDeleteSurface(p.surface);
    m_device.reset();
    for (BYTE*& plane : p.planes.plane)
      if (plane) GlobalFree(plane);
    for (HalftoneScreenSet* set : {&p.screensColor, &p.screensColorTurned, &p.screensMono, &p.screensMonoTurned})
      FreeHalftoneScreenSet(set);
    if (p.solidBrush) GlobalFree(p.solidBrush);
    if (p.stretchBuffer) GlobalFree(p.stretchBuffer);
    FreeBrushCache(p.brushCache);
  }
  PlanePdev(const PlanePdev&) = delete;
  PlanePdev& operator=(const PlanePdev&) = delete;

  PDEV* get() const { return m_pdev.get(); }
  PDEV* operator->() const { return m_pdev.get(); }
  SURFOBJ* Device() const { return m_so; }
  int Bits() const { return (m_setup.flags & kResolutionTwoBit) ? 2 : 1; }
  int64_t Lines() const { return PlanePageLines(m_pdev.get()); }
  int64_t Pixels() const { return m_pdev->planeBitsPerLine; }
  std::size_t PlaneBytes() const { return static_cast<std::size_t>(Lines()) * m_pdev->planeBytesPerLine; }
  BYTE* Plane(int p) const { return m_pdev->planes.plane[p]; }

  // The level of page pixel (x, y) of plane p: 0/1, or 0..3 at two bits.
  int Pixel(int p, int64_t x, int64_t y) const {
    return PixelOf(Plane(p) + y * m_pdev->planeBytesPerLine, x, Bits());
  }
  // Every page plane's bytes (a whole page, C, M, Y, K; absent planes empty).
  std::vector<std::vector<BYTE>> Snapshot() const {
    std::vector<std::vector<BYTE>> out(4);
    for (int p = 0; p < 4; ++p)
      if (Plane(p)) out[p].assign(Plane(p), Plane(p) + PlaneBytes() + m_pdev->planeBytesPerLine);
    return out;
  }
  void Randomize(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int p = 0; p < 4; ++p)
      if (Plane(p))
        for (std::size_t i = 0; i < PlaneBytes(); ++i) Plane(p)[i] = static_cast<BYTE>(rng());
  }
  void Clear() {
    for (int p = 0; p < 4; ++p)
      if (Plane(p)) std::memset(Plane(p), 0, PlaneBytes() + m_pdev->planeBytesPerLine);
  }

 private:
  PlaneSetup m_setup;
  std::unique_ptr<PDEV> m_pdev;
  std::unique_ptr<platform::engine::Device> m_device;
  SURFOBJ* m_so = nullptr;
};

// Work memory that cannot be had is never success with the drawing left
// out. `draw` draws onto a fresh clear page with the nth heap allocation it
// makes failing, for n = 1, 2, ... until it makes fewer than n: each time
// it either draws what it draws without failures (an allocation it can do
// without) or fails the call and the job with out of memory. No block is
// left behind either way.
inline void ExpectAllocationFailuresReported(const PlaneSetup& setup, const std::function<BOOL(PlanePdev&)>& draw) {
  std::vector<std::vector<BYTE>> expected;
  {
    PlanePdev clean(setup);
    ASSERT_TRUE(draw(clean));
    expected = clean.Snapshot();
  }
  for (long n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
    PlanePdev pd(setup);
    const std::size_t live = platform::HeapLiveBlocks();
    const unsigned long long start = platform::HeapAllocationCount();
    platform::HeapFailNthAllocation(n);
    SetLastError(ERROR_SUCCESS);
    const BOOL drawn = draw(pd);
    const DWORD error = GetLastError();
    platform::HeapFailNthAllocation(0);
    const bool reached = platform::HeapAllocationCount() - start >= static_cast<unsigned long long>(n);
    EXPECT_EQ(platform::HeapLiveBlocks(), live);
    if (drawn) {
      EXPECT_FALSE(pd->state & kStateOutputFailed);
      EXPECT_TRUE(pd.Snapshot() == expected) << "drawn, but not the whole drawing";
    } else {
      EXPECT_TRUE(reached);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
      EXPECT_TRUE(pd->state & kStateOutputFailed);
      EXPECT_EQ(pd->failureError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    if (!reached || ::testing::Test::HasFailure()) break;
  }
}

// An engine bitmap of any format, top-down, locked for the test.
struct TestBitmap {
  TestBitmap(ULONG format, LONG cx, LONG cy, uint32_t seed = 0) {
    handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
    so = handle ? EngLockSurface(handle) : nullptr;
    if (!so || seed == 0) return;
    std::mt19937 rng(seed);
    auto* bits = static_cast<BYTE*>(so->pvBits);
    for (ULONG i = 0; i < so->cjBits; ++i) bits[i] = static_cast<BYTE>(rng());
  }
  ~TestBitmap() {
    if (so) EngUnlockSurface(so);
    if (handle) EngDeleteSurface(handle);
  }
  TestBitmap(const TestBitmap&) = delete;
  TestBitmap& operator=(const TestBitmap&) = delete;
  HSURF handle = nullptr;
  SURFOBJ* so = nullptr;
};

}  // namespace planetest
