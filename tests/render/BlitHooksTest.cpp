// The blit hooks: the routing table by mode and surface kind, the engine
// calls each route makes (recorded) and the plane workers it hands to
// (recorders in their place), blits and stretches into the band bitmap
// against the engine's own result on a plain bitmap, reading the page back
// in both modes, the masked pattern fill, and the shared routines
// (BuildSourceMask, ClipRectAndPoints, IsBlackWhiteSource,
// NeedsRgbTranslation) against their definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "BlitHooks.h"
#include "DdiHooks.h"
#include "FormatDepth.h"
#include "Pdev.h"
#include "RenderTestSupport.h"
#include "Surfaces.h"
#include "platform/Control.h"
#include "platform/EngineHost.h"
#include "platform/Win32.h"

namespace {

using platform::engine::ClipObject;
using platform::engine::Region;
using platform::engine::XlateObject;

// The band bitmap and the device surface are both kBandW × kBandH at 24 bpp, and every reference
// bitmap in the drawing test has the same size and format, so its bytes compare one to one with
// the band's. The PATCOPY case covers exactly this whole 40 × 24 area.
constexpr LONG kBandW = 40, kBandH = 24;

using rendertest::DepthOf;

// An engine bitmap, top-down, filled with random bytes.
struct EngBitmap {
  // Creates a top-down bitmap of the given format and locks it. If either step fails, so stays
  // null and nothing is filled. The mt19937 seed makes each bitmap's content repeatable. Every one
  // of the cjBits bytes is filled, row padding included, and each 32-bit draw is cut to its low 8
  // bits.
  EngBitmap(ULONG format, LONG cx, LONG cy, uint32_t seed) {
    handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
    so = handle ? EngLockSurface(handle) : nullptr;
    if (!so) return;
    std::mt19937 rng(seed);
    auto* bits = static_cast<BYTE*>(so->pvBits);
    for (ULONG i = 0; i < so->cjBits; ++i) bits[i] = static_cast<BYTE>(rng());
  }
  // Unlocks before deleting, the reverse of construction. Each EngBitmap is a local of its test
  // body, so it is gone before the fixture's TearDown compares the live surface count.
  ~EngBitmap() {
    if (so) EngUnlockSurface(so);
    if (handle) EngDeleteSurface(handle);
  }
  // Copies the whole cjBits buffer from pvBits, so comparisons of two snapshots include any row
  // padding.
  std::vector<BYTE> Bytes() const {
    const BYTE* bits = static_cast<const BYTE*>(so->pvBits);
    return std::vector<BYTE>(bits, bits + so->cjBits);
  }
  // Copies cjBits bytes, so the vector must hold at least that many. It is only fed snapshots of a
  // bitmap of the same size and format, such as the band.
  void Set(const std::vector<BYTE>& bytes) { std::memcpy(so->pvBits, bytes.data(), so->cjBits); }
  HSURF handle = nullptr;
  SURFOBJ* so = nullptr;
};

// Addresses row y through pvScan0 and lDelta, so top-down and bottom-up bitmaps both read right.
// Below 8 bpp, pixels are packed from the most significant bit. At 1 bpp, x = 10 is byte 1, shift
// 8 − 1 − 2 = 5; at 4 bpp, x = 3 is byte 1, shift 0, mask 0xF. From 8 bpp up, bytes are joined
// little-endian, so a 24-bpp pixel is byte0 | byte1 << 8 | byte2 << 16.
uint32_t PixelOf(const SURFOBJ& s, int64_t x, int64_t y) {
  const int bits = DepthOf(s.iBitmapFormat);
  const BYTE* row = static_cast<const BYTE*>(s.pvScan0) + y * s.lDelta;
  if (bits < 8) return (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
  uint32_t v = 0;
  for (int i = 0; i < bits / 8; ++i) v |= static_cast<uint32_t>(row[x * (bits / 8) + i]) << (8 * i);
  return v;
}

// ---- Plane-worker recorders ------------------------------------------------------------------

struct WorkerCall {
  const char* worker = nullptr;
  SURFOBJ* target = nullptr;
  SURFOBJ* source = nullptr;
  SURFOBJ* mask = nullptr;
  // The point pointers are kept as given, so tests compare them by address (the mask point must be
  // the caller's &srcPt). They are only valid while the recorded call runs.
  POINTL* sourcePoint = nullptr;
  POINTL* maskPoint = nullptr;
  BRUSHOBJ* brush = nullptr;
  ULONG rop4 = 0;
  std::vector<BYTE> maskBits;  // the mask's rows, copied while it lives
  SIZEL maskSize{};
  LONG maskDelta = 0;
};
// Cleared in SetUp and before each case. Every recorder appends exactly one entry per call it
// receives.
std::vector<WorkerCall> g_calls;
// When set, the BitBlt recorder also draws the call on this bitmap in the
// target's place, so that what a worker is asked to do can be seen.
SURFOBJ* g_drawOn = nullptr;

// Copies lDelta × cy bytes forward from pvScan0, which covers the mask when its rows run top-down,
// as the mask checks below read it. With g_drawOn set, the call is replayed through EngBitBlt with
// unchanged arguments, and that result is returned in place of TRUE.
BOOL RecordBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rect, POINTL* srcPt,
                  POINTL* maskPt, BRUSHOBJ* pbo, POINTL* brushPt, ROP4 rop4) {
  WorkerCall call;
  call.worker = "PlaneBitBlt";
  call.target = trg;
  call.source = src;
  call.mask = mask;
  call.sourcePoint = srcPt;
  call.maskPoint = maskPt;
  call.brush = pbo;
  call.rop4 = rop4;
  if (mask) {
    call.maskSize = mask->sizlBitmap;
    call.maskDelta = mask->lDelta;
    const BYTE* bits = static_cast<const BYTE*>(mask->pvScan0);
    call.maskBits.assign(bits, bits + static_cast<size_t>(mask->lDelta) * mask->sizlBitmap.cy);
  }
  g_calls.push_back(call);
  if (g_drawOn) return EngBitBlt(g_drawOn, src, mask, pco, pxlo, rect, srcPt, maskPt, pbo, brushPt, rop4);
  return TRUE;
}
// CopyBits takes no ROP, so the entry records 0xCCCC, the source-copy code. Unlike the BitBlt
// recorder, it never draws, even with g_drawOn set.
BOOL RecordCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL* srcPt) {
  WorkerCall call;
  call.worker = "PlaneCopyBits";
  call.target = dst;
  call.source = src;
  call.sourcePoint = srcPt;
  call.rop4 = 0xCCCC;
  g_calls.push_back(call);
  return TRUE;
}
// Keeps no brush or source point; the ROP is recorded as 0xCCCC, and nothing is drawn.
BOOL RecordStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                      RECTL*, POINTL* maskPt, ULONG) {
  WorkerCall call;
  call.worker = "PlaneStretchBlt";
  call.target = dst;
  call.source = src;
  call.mask = mask;
  call.maskPoint = maskPt;
  call.rop4 = 0xCCCC;
  g_calls.push_back(call);
  return TRUE;
}
// The only stretch recorder that keeps the caller's brush and ROP4.
BOOL RecordStretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                         RECTL*, RECTL*, POINTL* maskPt, ULONG, BRUSHOBJ* pbo, DWORD rop4) {
  WorkerCall call;
  call.worker = "PlaneStretchBltROP";
  call.target = dst;
  call.source = src;
  call.mask = mask;
  call.maskPoint = maskPt;
  call.brush = pbo;
  call.rop4 = rop4;
  g_calls.push_back(call);
  return TRUE;
}

// ---- A PDEV with a band bitmap and a device surface, as BandingMode makes them ----------------

class BlitHooksTest : public ::testing::Test {
 protected:
  // Takes the surface baseline first, so TearDown sees only what this test leaves behind. The
  // synthetic PDEV and the engine Device are linked both ways: the Device holds the PDEV as its
  // dhpdev, and the PDEV holds the Device's handle.
  void SetUp() override {
    m_surfaces = platform::engine::LiveSurfaceCount();
    g_calls.clear();
    g_drawOn = nullptr;
    m_pdev = rendertest::SyntheticPdev();
    // The driver's own hook table, so that calls the engine routes back to the driver reach the
    // Drv hooks under test.
    DRVENABLEDATA table{DDI_DRIVER_VERSION_NT5_01, kHookCount, const_cast<DRVFN*>(HookTable())};
    m_device = std::make_unique<platform::engine::Device>(table);
    m_device->SetPdev(reinterpret_cast<DHPDEV>(m_pdev.get()));
    // Set before the associations below, which take it as the device.
    m_pdev->hdev = m_device->Handle();

    // The band: a 24-bpp top-down bitmap associated with the banding hooks and locked as
    // bandSurfObj. Its dhpdev points back at the PDEV.
    m_pdev->surface = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kBandW, kBandH}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
    ASSERT_NE(m_pdev->surface, nullptr);
    ASSERT_TRUE(EngAssociateSurface(m_pdev->surface, m_pdev->hdev, kBandingHooks));
    m_pdev->bandSurfObj = EngLockSurface(m_pdev->surface);
    ASSERT_NE(m_pdev->bandSurfObj, nullptr);
    m_pdev->bandSurfObj->dhpdev = reinterpret_cast<DHPDEV>(m_pdev.get());
    // Seed 11 gives the band random, non-white content, so a drawing that changes nothing shows up
    // as EXPECT_NE failing.
    std::mt19937 rng(11);
    auto* band = static_cast<BYTE*>(m_pdev->bandSurfObj->pvBits);
    for (ULONG i = 0; i < m_pdev->bandSurfObj->cjBits; ++i) band[i] = static_cast<BYTE>(rng());

    // The device surface GDI draws on: its dhsurf is the PDEV, and it matches the band's size, so
    // device coordinates land on the same band pixels in the checks below.
    m_pdev->deviceSurface =
        EngCreateDeviceSurface(reinterpret_cast<DHSURF>(m_pdev.get()), SIZEL{kBandW, kBandH}, BMF_24BPP);
    ASSERT_NE(m_pdev->deviceSurface, nullptr);
    ASSERT_TRUE(EngAssociateSurface(m_pdev->deviceSurface, m_pdev->hdev, kBandingHooks));
    m_deviceSo = EngLockSurface(m_pdev->deviceSurface);
    ASSERT_NE(m_deviceSo, nullptr);
    // Every test starts in BandingMode; PlaneMode tests switch with Banding(false).
    Banding(true);
  }
  // Workers are restored and faults cleared first, so no recorder or injected fault outlives the
  // test. Surfaces are unlocked and deleted in reverse order of creation, and the Device is
  // dropped only after them. Then the live count must be back at the baseline.
  void TearDown() override {
    RestorePlaneBlitWorkers();
    platform::ClearFaults();
    g_drawOn = nullptr;
    if (m_deviceSo) EngUnlockSurface(m_deviceSo);
    if (m_pdev->deviceSurface) EngDeleteSurface(m_pdev->deviceSurface);
    if (m_pdev->bandSurfObj) EngUnlockSurface(m_pdev->bandSurfObj);
    if (m_pdev->surface) EngDeleteSurface(m_pdev->surface);
    m_device.reset();
    EXPECT_EQ(platform::engine::LiveSurfaceCount(), m_surfaces);
  }
  // Only the kBlackFinishBanding bit changes; other flags are kept. The cast is needed because |
  // and & on a uint16_t give an int.
  void Banding(bool on) {
    uint16_t& flags = m_pdev->devmode.Private.BlackFinishFlags;
    flags = static_cast<uint16_t>(on ? flags | kBlackFinishBanding : flags & ~kBlackFinishBanding);
  }
  // The order must match the worker table's slots: BitBlt, CopyBits, StretchBlt, StretchBltROP.
  // RestorePlaneBlitWorkers in TearDown puts the real workers back.
  void UseRecorders() {
    PlaneWorkers() = {RecordBitBlt, RecordCopyBits, RecordStretchBlt, RecordStretchBltROP};
  }
  std::vector<BYTE> BandBytes() const {
    const BYTE* bits = static_cast<const BYTE*>(m_pdev->bandSurfObj->pvBits);
    return std::vector<BYTE>(bits, bits + m_pdev->bandSurfObj->cjBits);
  }

  // Baseline live-surface count taken in SetUp.
  std::size_t m_surfaces = 0;
  std::unique_ptr<PDEV> m_pdev;
  std::unique_ptr<platform::engine::Device> m_device;
  SURFOBJ* m_deviceSo = nullptr;
};

// ---- Routing --------------------------------------------------------------------------------

enum class Kind { kNone, kDevice, kBand, kBitmapOfPdev, kBitmap, kForeignDevice };

// One routing decision. A source of Kind::kNone is passed as nullptr, as for the pattern-only ROP
// 0xF0F0.
struct RouteCase {
  const char* name;
  BlitHook hook;
  bool banding;
  Kind target;
  Kind source;
  ROP4 rop4;
  BlitRoute route;
};
// Rows grouped as follows. In BandingMode, drawing on the device goes to the engine on the band,
// except StretchBltROP, which is band-locked. In PlaneMode it goes to a plane worker, but BitBlt
// with 0xB8B8 or 0xE2E2 in both ROP bytes becomes a masked fill; mixed 0xAAF0 and 0xB8E2 stay with
// the worker. Reading the device gives band read-back when banding and a white target otherwise.
// Foreign devices are refused.
const RouteCase kRouteCases[] = {
    {"BitBlt on the device, banding", BlitHook::kBitBlt, true, Kind::kDevice, Kind::kNone, 0xF0F0,
     BlitRoute::kEngineOnBand},
    {"BitBlt 0xB8B8 on the device, banding", BlitHook::kBitBlt, true, Kind::kDevice, Kind::kBitmap, 0xB8B8,
     BlitRoute::kEngineOnBand},
    {"BitBlt on the device, plane", BlitHook::kBitBlt, false, Kind::kDevice, Kind::kBitmap, 0xCCCC,
     BlitRoute::kPlaneWorker},
    {"BitBlt 0xB8B8, plane", BlitHook::kBitBlt, false, Kind::kDevice, Kind::kBitmap, 0xB8B8,
     BlitRoute::kPlaneMaskedFill},
    {"BitBlt 0xE2E2, plane", BlitHook::kBitBlt, false, Kind::kDevice, Kind::kBitmap, 0xE2E2,
     BlitRoute::kPlaneMaskedFill},
    {"BitBlt 0xAAF0, plane", BlitHook::kBitBlt, false, Kind::kDevice, Kind::kBitmap, 0xAAF0,
     BlitRoute::kPlaneWorker},
    {"BitBlt 0xB8E2, plane", BlitHook::kBitBlt, false, Kind::kDevice, Kind::kBitmap, 0xB8E2,
     BlitRoute::kPlaneWorker},
    {"BitBlt on a bitmap, plane", BlitHook::kBitBlt, false, Kind::kBitmapOfPdev, Kind::kBitmap, 0xB8B8,
     BlitRoute::kEngineUnchanged},
    {"BitBlt on the band", BlitHook::kBitBlt, true, Kind::kBand, Kind::kBitmap, 0xCCCC, BlitRoute::kEngineUnchanged},
    {"BitBlt on a foreign device", BlitHook::kBitBlt, true, Kind::kForeignDevice, Kind::kNone, 0xF0F0,
     BlitRoute::kRefused},
    {"CopyBits onto the device, banding", BlitHook::kCopyBits, true, Kind::kDevice, Kind::kBitmap, 0xCCCC,
     BlitRoute::kEngineOnBand},
    {"CopyBits onto the device, plane", BlitHook::kCopyBits, false, Kind::kDevice, Kind::kBitmap, 0xCCCC,
     BlitRoute::kPlaneWorker},
    {"CopyBits from the device, banding", BlitHook::kCopyBits, true, Kind::kBitmap, Kind::kDevice, 0xCCCC,
     BlitRoute::kBandReadBack},
    {"CopyBits device to device, banding", BlitHook::kCopyBits, true, Kind::kDevice, Kind::kDevice, 0xCCCC,
     BlitRoute::kBandReadBack},
    {"CopyBits from the device, plane", BlitHook::kCopyBits, false, Kind::kBitmap, Kind::kDevice, 0xCCCC,
     BlitRoute::kWhiteTarget},
    {"CopyBits between bitmaps", BlitHook::kCopyBits, false, Kind::kBitmapOfPdev, Kind::kBitmap, 0xCCCC,
     BlitRoute::kEngineUnchanged},
    {"CopyBits from a foreign device", BlitHook::kCopyBits, true, Kind::kBitmap, Kind::kForeignDevice, 0xCCCC,
     BlitRoute::kRefused},
    {"StretchBlt on the device, banding", BlitHook::kStretchBlt, true, Kind::kDevice, Kind::kBitmap, 0xCCCC,
     BlitRoute::kEngineOnBand},
    {"StretchBlt on the device, plane", BlitHook::kStretchBlt, false, Kind::kDevice, Kind::kBitmap, 0xCCCC,
     BlitRoute::kPlaneWorker},
    {"StretchBlt on a bitmap, plane", BlitHook::kStretchBlt, false, Kind::kBitmapOfPdev, Kind::kBitmap, 0xCCCC,
     BlitRoute::kEngineUnchanged},
    {"StretchBltROP on the device, banding", BlitHook::kStretchBltROP, true, Kind::kDevice, Kind::kBitmap, 0xCCCC,
     BlitRoute::kEngineBandLocked},
    {"StretchBltROP on the device, plane", BlitHook::kStretchBltROP, false, Kind::kDevice, Kind::kBitmap, 0xCCCC,
     BlitRoute::kPlaneWorker},
    {"StretchBltROP on a bitmap, banding", BlitHook::kStretchBltROP, true, Kind::kBitmapOfPdev, Kind::kBitmap, 0xCCCC,
     BlitRoute::kEngineUnchanged},
    {"StretchBltROP on a bitmap, plane", BlitHook::kStretchBltROP, false, Kind::kBitmapOfPdev, Kind::kBitmap, 0xCCCC,
     BlitRoute::kNothing},
    {"StretchBltROP on a bitmap without PDEV, plane", BlitHook::kStretchBltROP, false, Kind::kBitmap, Kind::kBitmap,
     0xCCCC, BlitRoute::kEngineUnchanged},
};

TEST_F(BlitHooksTest, RoutesByModeAndSurfaceKind) {
  // ofPdev carries this PDEV as dhpdev and becomes Kind::kBitmapOfPdev; bitmap has none.
  EngBitmap bitmap(BMF_24BPP, 8, 8, 1), ofPdev(BMF_24BPP, 8, 8, 2);
  ofPdev.so->dhpdev = reinterpret_cast<DHPDEV>(m_pdev.get());
  // A copy of the device SURFOBJ whose dhsurf points at a default-constructed PDEV, so only the
  // PDEV behind it differs from the real device.
  SURFOBJ foreign = *m_deviceSo;
  auto notOurs = std::make_unique<PDEV>();  // signatures unset
  foreign.dhsurf = reinterpret_cast<DHSURF>(notOurs.get());
  auto surface = [&](Kind k) -> SURFOBJ* {
    switch (k) {
      case Kind::kDevice:
        return m_deviceSo;
      case Kind::kBand:
        return m_pdev->bandSurfObj;
      case Kind::kBitmapOfPdev:
        return ofPdev.so;
      case Kind::kBitmap:
        return bitmap.so;
      case Kind::kForeignDevice:
        return &foreign;
      default:
        return nullptr;
    }
  };
  // The mode is set per case before the route is chosen, so rows of both modes can share one loop.
  for (const RouteCase& c : kRouteCases) {
    SCOPED_TRACE(c.name);
    Banding(c.banding);
    EXPECT_EQ(ChooseBlitRoute(c.hook, surface(c.target), surface(c.source), c.rop4), c.route);
  }
}

// What each route hands on: the engine call (recorded, nothing drawn) with
// its target and source, or the plane worker with the caller's arguments.
TEST_F(BlitHooksTest, EachRouteHandsTheCallOn) {
  // Only bitmap gets the PDEV as dhpdev; source is a plain engine bitmap.
  EngBitmap source(BMF_24BPP, 8, 8, 3), bitmap(BMF_24BPP, 8, 8, 4);
  bitmap.so->dhpdev = reinterpret_cast<DHPDEV>(m_pdev.get());
  // Destination and source rectangles are both 4 × 4, so the stretch calls do not scale.
  RECTL rect{1, 1, 5, 5}, srcRect{0, 0, 4, 4};
  POINTL pt{0, 0};
  ClipObject clip = ClipObject::Trivial(rect);
  platform::engine::BrushObject brush = platform::engine::BrushObject::Solid(0x00FF00);
  SURFOBJ* band = m_pdev->bandSurfObj;
  struct Expect {
    const char* function;  // the engine call, or the worker
    SURFOBJ* target;
    SURFOBJ* source;
  };
  struct Case {
    const char* name;
    bool banding;
    std::function<BOOL()> call;
    Expect expect;
  };
  // The expected surfaces show the redirection. Drawing on m_deviceSo in BandingMode is logged
  // with the band as target, and reading from it with the band as source; device to device uses
  // the band on both sides. Banding StretchBltROP keeps the device itself. PlaneMode cases reach
  // the worker with the caller's own surfaces.
  const std::vector<Case> cases = {
      {"BitBlt, banding", true,
       [&] { return DrvBitBlt(m_deviceSo, source.so, nullptr, clip.Get(), nullptr, &rect, &pt, nullptr, brush.Get(), &pt, 0xCCCC); },
       {"EngBitBlt", band, source.so}},
      {"BitBlt on a bitmap", false,
       [&] { return DrvBitBlt(bitmap.so, source.so, nullptr, clip.Get(), nullptr, &rect, &pt, nullptr, nullptr, &pt, 0xCCCC); },
       {"EngBitBlt", bitmap.so, source.so}},
      {"BitBlt, plane", false,
       [&] { return DrvBitBlt(m_deviceSo, source.so, nullptr, clip.Get(), nullptr, &rect, &pt, nullptr, brush.Get(), &pt, 0x6666); },
       {"PlaneBitBlt", m_deviceSo, source.so}},
      {"CopyBits onto the device, banding", true,
       [&] { return DrvCopyBits(m_deviceSo, source.so, clip.Get(), nullptr, &rect, &pt); },
       {"EngCopyBits", band, source.so}},
      {"CopyBits from the device, banding", true,
       [&] { return DrvCopyBits(bitmap.so, m_deviceSo, clip.Get(), nullptr, &rect, &pt); },
       {"EngCopyBits", bitmap.so, band}},
      {"CopyBits device to device, banding", true,
       [&] { return DrvCopyBits(m_deviceSo, m_deviceSo, clip.Get(), nullptr, &rect, &pt); },
       {"EngCopyBits", band, band}},
      {"CopyBits onto the device, plane", false,
       [&] { return DrvCopyBits(m_deviceSo, source.so, clip.Get(), nullptr, &rect, &pt); },
       {"PlaneCopyBits", m_deviceSo, source.so}},
      {"CopyBits between bitmaps", true,
       [&] { return DrvCopyBits(bitmap.so, source.so, clip.Get(), nullptr, &rect, &pt); },
       {"EngCopyBits", bitmap.so, source.so}},
      {"StretchBlt, banding", true,
       [&] { return DrvStretchBlt(m_deviceSo, source.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &rect, &srcRect, nullptr, COLORONCOLOR); },
       {"EngStretchBlt", band, source.so}},
      {"StretchBlt, plane", false,
       [&] { return DrvStretchBlt(m_deviceSo, source.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &rect, &srcRect, nullptr, COLORONCOLOR); },
       {"PlaneStretchBlt", m_deviceSo, source.so}},
      {"StretchBltROP, banding: the device itself", true,
       [&] { return DrvStretchBltROP(m_deviceSo, source.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &rect, &srcRect, nullptr, COLORONCOLOR, brush.Get(), 0xCCCC); },
       {"EngStretchBltROP", m_deviceSo, source.so}},
      {"StretchBltROP on a bitmap, banding", true,
       [&] { return DrvStretchBltROP(bitmap.so, source.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &rect, &srcRect, nullptr, COLORONCOLOR, nullptr, 0xCCCC); },
       {"EngStretchBltROP", bitmap.so, source.so}},
      {"StretchBltROP, plane", false,
       [&] { return DrvStretchBltROP(m_deviceSo, source.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &rect, &srcRect, nullptr, COLORONCOLOR, brush.Get(), 0x8888); },
       {"PlaneStretchBltROP", m_deviceSo, source.so}},
      {"StretchBltROP on a bitmap, plane: nothing", false,
       [&] { return DrvStretchBltROP(bitmap.so, source.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &rect, &srcRect, nullptr, COLORONCOLOR, nullptr, 0xCCCC); },
       {nullptr, nullptr, nullptr}},
  };
  // Installed before the loop, so PlaneMode cases reach the recorders and never a real worker.
  UseRecorders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Banding(c.banding);
    g_calls.clear();
    // A fresh log per case, taken right after the call, so each case sees only its own engine
    // calls.
    platform::engine::StartCallLog(true);
    EXPECT_TRUE(c.call());
    std::vector<platform::engine::EngineCall> log = platform::engine::TakeCallLog();
    // Worker expectations are told apart by the "Plane" prefix that only the recorder names carry.
    // A null function means that neither an engine call nor a worker call may happen.
    const bool worker = c.expect.function && std::strncmp(c.expect.function, "Plane", 5) == 0;
    if (!c.expect.function || worker) {
      EXPECT_TRUE(log.empty());
    } else {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].function, c.expect.function);
      EXPECT_EQ(log[0].target, c.expect.target);
      EXPECT_EQ(log[0].source, c.expect.source);
    }
    if (worker) {
      ASSERT_EQ(g_calls.size(), 1u);
      EXPECT_STREQ(g_calls[0].worker, c.expect.function);
      EXPECT_EQ(g_calls[0].target, c.expect.target);
      EXPECT_EQ(g_calls[0].source, c.expect.source);
    } else {
      EXPECT_TRUE(g_calls.empty());
    }
  }
}

// PlaneMode hands every call to its worker, which no longer refuses: on a
// PDEV whose page planes are gone they answer and draw nothing.
TEST_F(BlitHooksTest, PlaneModeWorkersAnswer) {
  // No recorders here: the real PlaneMode workers run on the synthetic PDEV.
  Banding(false);
  EngBitmap source(BMF_24BPP, 8, 8, 3), target(BMF_24BPP, 8, 8, 5);
  RECTL rect{0, 0, 4, 4}, srcRect{0, 0, 8, 8};
  POINTL pt{0, 0};
  ClipObject clip = ClipObject::Trivial(rect);
  // GetLastError is read before any EXPECT runs. A call must return TRUE and must not leave
  // ERROR_CALL_NOT_IMPLEMENTED. Each call is preceded by SetLastError(0), so no earlier error
  // carries over.
  auto answered = [](BOOL result) {
    const DWORD error = GetLastError();
    EXPECT_TRUE(result);
    EXPECT_NE(error, static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  };
  SetLastError(0);
  answered(DrvBitBlt(m_deviceSo, source.so, nullptr, clip.Get(), nullptr, &rect, &pt, nullptr, nullptr, &pt, 0xCCCC));
  SetLastError(0);
  answered(DrvCopyBits(m_deviceSo, source.so, clip.Get(), nullptr, &rect, &pt));
  SetLastError(0);
  answered(DrvStretchBlt(m_deviceSo, source.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &rect, &srcRect,
                         nullptr, COLORONCOLOR));
  SetLastError(0);
  answered(DrvStretchBltROP(m_deviceSo, source.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &rect, &srcRect,
                            nullptr, COLORONCOLOR, nullptr, 0xCCCC));
  // The documented answers that draw nothing stay TRUE.
  target.so->dhpdev = reinterpret_cast<DHPDEV>(m_pdev.get());
  const std::vector<BYTE> before = target.Bytes();
  EXPECT_TRUE(DrvStretchBltROP(target.so, source.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &rect, &srcRect,
                               nullptr, COLORONCOLOR, nullptr, 0xCCCC));
  EXPECT_EQ(target.Bytes(), before);
}

// ---- BandingMode drawing against the engine's own result ----------------------------------

TEST_F(BlitHooksTest, BlitsAndStretchesIntoTheBandMatchTheEngine) {
  // The 8-bpp source is drawn through a random 256-entry table; the 24-bpp source is drawn without
  // translation.
  EngBitmap source8(BMF_8BPP, 20, 14, 21), source24(BMF_24BPP, 20, 14, 22);
  std::vector<ULONG> palette(256);
  std::mt19937 rng(5);
  for (ULONG& c : palette) c = rng() & 0xFFFFFF;
  XlateObject table = XlateObject::Table(palette);
  platform::engine::BrushObject solid = platform::engine::BrushObject::Solid(0x3366CC);
  platform::engine::BrushObject hatch = platform::engine::BrushObject::Hatch(HS_DIAGCROSS, 0x0000FF, 0xFFFFFF);
  // Two separate clip rectangles, so results show clipping both between and outside them. The
  // hatch case passes no clip and draws unclipped.
  ClipObject clip(Region::FromRects(std::vector<RECTL>{{2, 1, 30, 9}, {5, 12, 38, 22}}));
  // The same brush origin is used for the hook and for the reference, so the hatch lines up in
  // both.
  POINTL brushOrg{3, 2};
  // Each case draws once through the hook (into the band) and once through
  // the engine on a reference bitmap.
  using Draw = std::function<BOOL(SURFOBJ* target, bool hook)>;
  struct Case {
    const char* name;
    Draw draw;
  };
  const std::vector<Case> cases = {
      {"copy of an 8-bpp image",
       [&](SURFOBJ* t, bool hook) {
         RECTL r{4, 3, 24, 17};
         POINTL p{0, 0};
         return hook ? DrvCopyBits(t, source8.so, clip.Get(), table.Get(), &r, &p)
                     : EngCopyBits(t, source8.so, clip.Get(), table.Get(), &r, &p);
       }},
      {"BitBlt SRCINVERT of a 24-bpp image",
       [&](SURFOBJ* t, bool hook) {
         // The rectangle starts at x = −3, off the band's left edge; the clip still keeps only x ≥
         // 2 drawn.
         RECTL r{-3, 5, 17, 19};
         POINTL p{0, 0};
         return hook ? DrvBitBlt(t, source24.so, nullptr, clip.Get(), nullptr, &r, &p, nullptr, nullptr, nullptr, 0x6666)
                     : EngBitBlt(t, source24.so, nullptr, clip.Get(), nullptr, &r, &p, nullptr, nullptr, nullptr, 0x6666);
       }},
      {"BitBlt PATCOPY of a solid brush",
       [&](SURFOBJ* t, bool hook) {
         RECTL r{0, 0, kBandW, kBandH};
         return hook ? DrvBitBlt(t, nullptr, nullptr, clip.Get(), nullptr, &r, nullptr, nullptr, solid.Get(), &brushOrg, 0xF0F0)
                     : EngBitBlt(t, nullptr, nullptr, clip.Get(), nullptr, &r, nullptr, nullptr, solid.Get(), &brushOrg, 0xF0F0);
       }},
      {"BitBlt of a hatch brush with source AND",
       [&](SURFOBJ* t, bool hook) {
         RECTL r{1, 1, 21, 15};
         POINTL p{0, 0};
         return hook ? DrvBitBlt(t, source24.so, nullptr, nullptr, nullptr, &r, &p, nullptr, hatch.Get(), &brushOrg, 0xC0C0)
                     : EngBitBlt(t, source24.so, nullptr, nullptr, nullptr, &r, &p, nullptr, hatch.Get(), &brushOrg, 0xC0C0);
       }},
      {"StretchBlt enlarged and mirrored",
       [&](SURFOBJ* t, bool hook) {
         // Left 35 > right 3 mirrors horizontally. The 12 × 10 source area is stretched to 32 ×
         // 19.
         RECTL d{35, 2, 3, 21}, s{2, 1, 14, 11};
         return hook ? DrvStretchBlt(t, source8.so, nullptr, clip.Get(), table.Get(), nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR)
                     : EngStretchBlt(t, source8.so, nullptr, clip.Get(), table.Get(), nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR);
       }},
      {"StretchBltROP shrunk with SRCAND",
       [&](SURFOBJ* t, bool hook) {
         // Shrinks the whole 20 × 14 source to 10 × 7 and ANDs it into the destination.
         RECTL d{1, 2, 11, 9}, s{0, 0, 20, 14};
         return hook ? DrvStretchBltROP(t, source24.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR, nullptr, 0x8888)
                     : EngStretchBltROP(t, source24.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR, nullptr, 0x8888);
       }},
      {"StretchBltROP PATINVERT (reads the page back)",
       [&](SURFOBJ* t, bool hook) {
         // 0x5A5A is pattern XOR destination, so the result depends on what the band already
         // holds.
         RECTL d{6, 4, 33, 20}, s{0, 0, 20, 14};
         return hook ? DrvStretchBltROP(t, source24.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR, solid.Get(), 0x5A5A)
                     : EngStretchBltROP(t, source24.so, nullptr, clip.Get(), nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR, solid.Get(), 0x5A5A);
       }},
  };
  // The band is not reset between cases: each case draws over the previous one's result. Loading
  // the reference with the band's current bytes keeps the two equal at the start. The hook is
  // given m_deviceSo, yet the result is read from the band, so the match shows the drawing went
  // there. EXPECT_NE keeps the match from passing when a case draws nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngBitmap reference(BMF_24BPP, kBandW, kBandH, 0);
    const std::vector<BYTE> before = BandBytes();
    reference.Set(before);
    ASSERT_TRUE(c.draw(m_deviceSo, true));
    ASSERT_TRUE(c.draw(reference.so, false));
    const std::vector<BYTE> band = BandBytes();
    EXPECT_NE(band, before);
    EXPECT_EQ(band, reference.Bytes());
  }
}

// GDI reading the page back in BandingMode gets the band's pixels in its own
// bitmap; the band is not written.
TEST_F(BlitHooksTest, ReadingThePageBackInBandingModeReadsTheBand) {
  const std::vector<BYTE> band = BandBytes();
  EngBitmap target(BMF_24BPP, 16, 12, 9);
  const std::vector<BYTE> before = target.Bytes();
  // After clipping by {0, 0, 13, 12}, target x 2..12 and y 3..10 are written. Target (x, y) reads
  // band (x − 2 + 21, y − 3 + 9), so target (12, 10) reads band (31, 16), inside the 40 × 24 band.
  RECTL rect{2, 3, 14, 11};
  POINTL from{21, 9};
  ClipObject clip(Region(RECTL{0, 0, 13, 12}));
  ASSERT_TRUE(DrvCopyBits(target.so, m_deviceSo, clip.Get(), nullptr, &rect, &from));
  // Read-back must leave the band's bytes unchanged.
  EXPECT_EQ(BandBytes(), band);
  int wrong = 0;
  for (LONG y = 0; y < 12; ++y)
    for (LONG x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 13 && y >= 3 && y < 11;
      // Outside the clipped rectangle the target must keep its own bytes, assembled in the same
      // little-endian order PixelOf uses.
      const uint32_t want = inside ? PixelOf(*m_pdev->bandSurfObj, x - 2 + 21, y - 3 + 9)
                                   : (before[y * target.so->lDelta + 3 * x] | before[y * target.so->lDelta + 3 * x + 1] << 8 |
                                      before[y * target.so->lDelta + 3 * x + 2] << 16);
      wrong += PixelOf(*target.so, x, y) != want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(BlitHooksTest, ReadingThePageBackInPlaneModeGivesWhite) {
  Banding(false);
  EngBitmap target(BMF_24BPP, 16, 12, 9);
  RECTL rect{2, 3, 4, 5};
  POINTL from{0, 0};
  ASSERT_TRUE(DrvCopyBits(target.so, m_deviceSo, nullptr, nullptr, &rect, &from));
  const std::vector<BYTE> bytes = target.Bytes();
  // Every byte of the 16 × 12 target is counted, not only the 2 × 2 rectangle, so the whole bitmap
  // must come back white.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFF), static_cast<long>(bytes.size()));
}

// ---- The masked pattern fill ---------------------------------------------------------------

TEST_F(BlitHooksTest, MaskedPatternFillPaintsTheBrushThroughTheSource) {
  Banding(false);
  // Recorders stand in for the workers, and g_drawOn below lets the BitBlt recorder draw the fill
  // the hook asks for on a canvas.
  UseRecorders();
  // An 8-bpp source whose table makes some indices black.
  EngBitmap source(BMF_8BPP, 13, 7, 31);
  std::vector<ULONG> palette(256);
  // Every index divisible by 3 is black and every index ≡ 1 (mod 3) is white. The rest are
  // near-colours that are never zero: index 3 is 0x000000, 4 is 0xFFFFFF, 5 is 0x102035.
  for (ULONG i = 0; i < 256; ++i) palette[i] = i % 3 == 0 ? 0x000000 : (i % 3 == 1 ? 0xFFFFFF : 0x102030 + i);
  XlateObject table = XlateObject::Table(palette);
  platform::engine::BrushObject brush = platform::engine::BrushObject::Solid(0x0000FF);
  // Per the check below, 0xB8B8 paints the brush where the translated source is black, and 0xE2E2
  // where it is not.
  for (ROP4 rop : {ROP4{0xB8B8}, ROP4{0xE2E2}}) {
    SCOPED_TRACE(rop);
    g_calls.clear();
    EngBitmap canvas(BMF_24BPP, 20, 12, 41);
    const std::vector<BYTE> before = canvas.Bytes();
    g_drawOn = canvas.so;
    RECTL rect{3, 2, 16, 9};
    POINTL srcPt{0, 0}, brushPt{0, 0};
    // Counted just before the call: the mask surface the hook makes must be deleted before it
    // returns.
    const std::size_t surfaces = platform::engine::LiveSurfaceCount();
    ASSERT_TRUE(DrvBitBlt(m_deviceSo, source.so, nullptr, nullptr, table.Get(), &rect, &srcPt, nullptr, brush.Get(),
                          &brushPt, rop));
    EXPECT_EQ(platform::engine::LiveSurfaceCount(), surfaces);  // the mask is gone
    ASSERT_EQ(g_calls.size(), 1u);
    // The worker is asked for a masked pattern fill. It gets no source and no source point; the
    // mask takes the source's place at the caller's srcPt, with the caller's brush. In ROP4 0xAAF0
    // the low byte 0xF0 (pattern) applies where the mask is 1, and the high byte 0xAA
    // (destination) where it is 0.
    const WorkerCall& call = g_calls[0];
    EXPECT_EQ(call.target, m_deviceSo);
    EXPECT_EQ(call.source, nullptr);
    EXPECT_EQ(call.sourcePoint, nullptr);
    EXPECT_EQ(call.maskPoint, &srcPt);
    EXPECT_EQ(call.brush, brush.Get());
    EXPECT_EQ(call.rop4, 0xAAF0u);
    // The mask is the source's full 13 × 7, not the 13 × 7 destination rectangle's position; the
    // mask point selects its origin.
    EXPECT_EQ(call.maskSize.cx, 13);
    EXPECT_EQ(call.maskSize.cy, 7);
    int wrong = 0;
    for (LONG y = 0; y < 12; ++y)
      for (LONG x = 0; x < 20; ++x) {
        const bool inside = x >= 3 && x < 16 && y >= 2 && y < 9;
        // Pixel (x, y) of the rectangle maps to source pixel (x − 3, y − 2), looked up in the same
        // palette the hook was given.
        const bool black = inside && palette[PixelOf(*source.so, x - 3, y - 2)] == 0;
        const bool painted = inside && (rop == 0xB8B8 ? black : !black);
        const size_t at = static_cast<size_t>(y) * canvas.so->lDelta + 3 * x;
        const uint32_t old = before[at] | before[at + 1] << 8 | before[at + 2] << 16;
        // Painted pixels must hold the brush value as PixelOf reads it; all others keep their
        // random original.
        wrong += PixelOf(*canvas.so, x, y) != (painted ? 0x0000FFu : old);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A 1-bpp source with white at index 0 and black at 1: 0xE2E2 gives the
// source bits inverted, 0xB8B8 the bits themselves.
TEST_F(BlitHooksTest, MaskFromAOneBitSourceWithWhiteFirst) {
  Banding(false);
  UseRecorders();
  // 21 pixels take 3 bytes per row, and the byte loop below compares all 3, including the 3
  // padding bits of the last one. maskBits holds a copy because the mask is gone after the call.
  EngBitmap source(BMF_1BPP, 21, 5, 51);
  // Index 0 is white and 1 is black, so a set source bit is black. Painting black (0xB8B8)
  // therefore needs the bits as they are, and painting non-black (0xE2E2) needs them inverted.
  XlateObject whiteFirst = XlateObject::Table(std::vector<ULONG>{0xFFFFFF, 0x000000});
  platform::engine::BrushObject brush = platform::engine::BrushObject::Solid(0);
  RECTL rect{0, 0, 21, 5};
  POINTL srcPt{0, 0};
  for (ROP4 rop : {ROP4{0xB8B8}, ROP4{0xE2E2}}) {
    SCOPED_TRACE(rop);
    g_calls.clear();
    ASSERT_TRUE(DrvBitBlt(m_deviceSo, source.so, nullptr, nullptr, whiteFirst.Get(), &rect, &srcPt, nullptr,
                          brush.Get(), &srcPt, rop));
    ASSERT_EQ(g_calls.size(), 1u);
    const WorkerCall& call = g_calls[0];
    for (LONG y = 0; y < 5; ++y)
      for (LONG i = 0; i < 3; ++i) {
        const BYTE in = static_cast<const BYTE*>(source.so->pvScan0)[y * source.so->lDelta + i];
        EXPECT_EQ(call.maskBits[static_cast<size_t>(y) * call.maskDelta + i], rop == 0xE2E2 ? static_cast<BYTE>(~in) : in);
      }
  }
}

// A mask that cannot be made draws nothing and fails the call and the job:
// the fill would otherwise be missing from a page reported as drawn.
TEST_F(BlitHooksTest, MaskThatCannotBeMadeDrawsNothing) {
  Banding(false);
  UseRecorders();
  EngBitmap source(BMF_8BPP, 8, 8, 3);
  platform::engine::BrushObject brush = platform::engine::BrushObject::Solid(0);
  RECTL rect{0, 0, 8, 8};
  POINTL pt{0, 0};
  // Makes the hook's mask bitmap fail. The hook must then return FALSE, skip the worker, leave the
  // memory error as last error, and mark the PDEV output-failed with that error kept. TearDown's
  // ClearFaults removes the fault.
  platform::InjectFault("EngCreateBitmap", ERROR_NOT_ENOUGH_MEMORY);
  // Cleared first, so the check below reads the error this call leaves.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(DrvBitBlt(m_deviceSo, source.so, nullptr, nullptr, nullptr, &rect, &pt, nullptr, brush.Get(), &pt, 0xB8B8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(m_pdev->state & kStateOutputFailed);
  EXPECT_EQ(m_pdev->failureError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

// ---- Shared routines -------------------------------------------------------------------------

TEST(BuildSourceMask, EveryDepthAgainstItsDefinition) {
  std::vector<ULONG> palette(256);
  // Odd indices translate to 0 and even ones to the non-zero 0x808080. Translation is only tried
  // up to 8 bpp.
  for (ULONG i = 0; i < 256; ++i) palette[i] = i & 1 ? 0 : 0x808080;
  XlateObject table = XlateObject::Table(palette);
  for (ULONG format : {ULONG{BMF_1BPP}, ULONG{BMF_4BPP}, ULONG{BMF_8BPP}, ULONG{BMF_16BPP}, ULONG{BMF_24BPP},
                       ULONG{BMF_32BPP}})
    for (LONG width : {1, 7, 8, 9, 13, 17})
      for (bool invert : {false, true})
        for (bool translate : {false, true}) {
          if (translate && DepthOf(format) > 8) continue;
          SCOPED_TRACE(testing::Message() << DepthOf(format) << " bits, width " << width << (invert ? ", invert" : "")
                                          << (translate ? ", translated" : ""));
          EngBitmap source(format, width, 3, static_cast<uint32_t>(width * 7 + format));
          // Some zero pixels, so that both answers occur.
          auto* bits = static_cast<BYTE*>(source.so->pvBits);
          for (ULONG i = 0; i < source.so->cjBits; i += 3) bits[i] = 0;
          EngBitmap mask(BMF_1BPP, width, 3, 0);
          // 0xAA fill makes any byte the routine writes past the used bytes show up.
          std::memset(mask.so->pvBits, 0xAA, mask.so->cjBits);
          BuildSourceMask(source.so, mask.so, translate ? table.Get() : nullptr, invert);
          const BYTE* out = static_cast<const BYTE*>(mask.so->pvScan0);
          for (LONG y = 0; y < 3; ++y) {
            const BYTE* row = out + y * mask.so->lDelta;
            // At 1 bpp the check ignores the table: the mask must be the source row byte for byte
            // over the whole lDelta, inverted when asked.
            if (DepthOf(format) == 1) {
              const BYTE* in = bits + y * source.so->lDelta;
              for (LONG i = 0; i < mask.so->lDelta; ++i) EXPECT_EQ(row[i], invert ? static_cast<BYTE>(~in[i]) : in[i]);
              continue;
            }
            for (LONG x = 0; x < width; ++x) {
              uint32_t v = PixelOf(*source.so, x, y);
              if (translate) v = palette[v];
              // A mask bit is 1 when the pixel, after any translation, is non-zero, and 1 for zero
              // pixels when inverting. With translation, 8-bpp index 3 becomes 0, giving bit 0
              // without invert and 1 with it.
              EXPECT_EQ((row[x / 8] >> (7 - x % 8)) & 1, invert ? v == 0 : v != 0) << "pixel " << x << " row " << y;
            }
            // Bits past the width in the last used byte must be 0; for width 9, that means bits
            // 9..15. Bytes after the used ones keep 0xAA.
            const LONG used = (width + 7) / 8;
            for (LONG x = width; x < used * 8; ++x) EXPECT_EQ((row[x / 8] >> (7 - x % 8)) & 1, 0);
            for (LONG i = used; i < mask.so->lDelta; ++i) EXPECT_EQ(row[i], 0xAA);  // untouched
          }
        }
}

TEST(ClipRectAndPoints, Table) {
  struct Case {
    const char* name;
    RECTL rect, clip;
    bool withSecond;
    RECTL result;
    BOOL nonEmpty;
    POINTL first, second;
  };
  // Points move by how far the left and top edges move in. In the second row, clip left 12 − 10 =
  // 2 and top 15 − 10 = 5 move both points. In "apart", 60 − 10 = 50 moves the first point, and
  // the empty result becomes the corner (50, 40), the smaller right and bottom. "touching"
  // likewise gives 50 − 10 = 40 and corner (50, 50).
  const Case cases[] = {
      {"clip cuts the left", {10, 10, 50, 50}, {20, 5, 40, 60}, false, {20, 10, 40, 50}, TRUE, {10, 0}, {0, 0}},
      {"clip cuts left and top, two points", {10, 10, 50, 50}, {12, 15, 60, 60}, true, {12, 15, 50, 50}, TRUE, {2, 5},
       {2, 5}},
      {"equal edges move nothing", {10, 10, 50, 50}, {10, 10, 50, 50}, true, {10, 10, 50, 50}, TRUE, {0, 0}, {0, 0}},
      {"clip wider", {10, 10, 50, 50}, {0, 0, 100, 100}, false, {10, 10, 50, 50}, TRUE, {0, 0}, {0, 0}},
      {"apart", {10, 10, 50, 50}, {60, 0, 70, 40}, false, {50, 40, 50, 40}, FALSE, {50, 0}, {0, 0}},
      {"touching", {10, 10, 50, 50}, {50, 10, 60, 50}, false, {50, 50, 50, 50}, FALSE, {40, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prefilled with −1, so every field of the result is checked as written.
    RECTL result{-1, -1, -1, -1};
    POINTL first{0, 0}, second{0, 0};
    // Without withSecond, a null second point is passed, and second must stay {0, 0}.
    EXPECT_EQ(ClipRectAndPoints(&result, &c.rect, &c.clip, &first, c.withSecond ? &second : nullptr), c.nonEmpty);
    EXPECT_EQ(result.left, c.result.left);
    EXPECT_EQ(result.top, c.result.top);
    EXPECT_EQ(result.right, c.result.right);
    EXPECT_EQ(result.bottom, c.result.bottom);
    EXPECT_EQ(first.x, c.first.x);
    EXPECT_EQ(first.y, c.first.y);
    EXPECT_EQ(second.x, c.second.x);
    EXPECT_EQ(second.y, c.second.y);
  }
  // The result may be the rectangle itself.
  RECTL r{10, 10, 50, 50};
  const RECTL clip{20, 5, 40, 60};
  EXPECT_TRUE(ClipRectAndPoints(&r, &r, &clip, nullptr, nullptr));
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.right, 40);
}

TEST(SourceTests, BlackWhiteAndRgbTranslation) {
  // All 0xFF: every pixel white, with no table needed at 24 bpp.
  EngBitmap white(BMF_24BPP, 9, 4, 0);
  std::memset(white.so->pvBits, 0xFF, white.so->cjBits);
  EXPECT_TRUE(IsBlackWhiteSource(white.so, nullptr));
  BYTE* px = static_cast<BYTE*>(white.so->pvScan0) + 2 * white.so->lDelta;
  std::memset(px, 0, 9);  // three black pixels
  EXPECT_TRUE(IsBlackWhiteSource(white.so, nullptr));
  // Byte 16 of row 2 is one channel of pixel 5, which was white, so that pixel becomes neither
  // black nor white.
  px[3 * 5 + 1] = 0x7F;  // one grey-ish pixel
  EXPECT_FALSE(IsBlackWhiteSource(white.so, nullptr));

  // Random bits: the answer depends only on the two table entries, black/white passing and
  // red/white failing. A null surface gives FALSE.
  EngBitmap mono(BMF_1BPP, 10, 3, 8);
  XlateObject bw = XlateObject::Table(std::vector<ULONG>{0x000000, 0xFFFFFF});
  XlateObject red = XlateObject::Table(std::vector<ULONG>{0x0000FF, 0xFFFFFF});
  EXPECT_TRUE(IsBlackWhiteSource(mono.so, bw.Get()));
  EXPECT_FALSE(IsBlackWhiteSource(mono.so, red.Get()));
  EXPECT_FALSE(IsBlackWhiteSource(nullptr, nullptr));

  EngBitmap rgb24(BMF_24BPP, 2, 2, 1), rgb32(BMF_32BPP, 2, 2, 1);
  XlateObject identity = XlateObject::Trivial();
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0), rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  XlateObject swap(bgr, rgb);
  // The palettes are deleted once swap is built; the checks below use only swap.
  EngDeletePalette(bgr);
  EngDeletePalette(rgb);
  // Only the 24-bpp surface with the BGR-to-RGB swap needs translation. 32 bpp, a null or identity
  // table, and a null surface all give FALSE.
  EXPECT_TRUE(NeedsRgbTranslation(rgb24.so, swap.Get()));
  EXPECT_FALSE(NeedsRgbTranslation(rgb32.so, swap.Get()));
  EXPECT_FALSE(NeedsRgbTranslation(rgb24.so, nullptr));
  EXPECT_FALSE(NeedsRgbTranslation(rgb24.so, identity.Get()));
  EXPECT_FALSE(NeedsRgbTranslation(nullptr, swap.Get()));
}

}  // namespace
