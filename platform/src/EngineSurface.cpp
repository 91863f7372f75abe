// Surfaces, palettes and devices of the engine, and the abort control.
//
// Handles are numbers from a counter that never repeats, so a stale handle
// finds nothing instead of a newer object. A surface deleted while locked
// stays readable until its last unlock.
#include <atomic>
#include <bit>
#include <cstring>
#include <map>

#include "CallFailure.h"
#include "EngineObjects.h"
#include "EnginePixels.h"
#include "EngineRaster.h"
#include "platform/Control.h"

namespace platform::engine {
namespace {

// Limits that keep every byte count and stride within the DDI's 32-bit fields.
constexpr LONG kMaxExtent = 1 << 24;
// Caps a bitmap's total bytes so that stride times height always fits a signed 32-bit count.
constexpr std::int64_t kMaxBitmapBytes = 0x7FFFFFFF;
// Each new handle is its table's counter, which then advances by this step, so a number that has
// been handed out is never handed out again by that table.
constexpr std::uintptr_t kHandleStep = 16;

// The map owns each SurfaceState through a unique_ptr. A SURFOBJ pointer returned by
// EngLockSurface therefore keeps its address until its entry is erased, even as other entries come
// and go.
struct SurfaceTable {
  std::mutex lock;
  std::map<std::uintptr_t, std::unique_ptr<SurfaceState>> surfaces;
  std::uintptr_t next = 0x10000;
};
// This function-local static is built on first use, and C++11 and later make that first
// initialization thread-safe.
SurfaceTable& Surfaces() {
  static SurfaceTable table;
  return table;
}

// Palettes are stored by value and FindPalette returns copies, so no caller holds a pointer into
// this map.
struct PaletteTable {
  std::mutex lock;
  std::map<std::uintptr_t, PaletteData> palettes;
  std::uintptr_t next = 0x20000;
};
PaletteTable& Palettes() {
  static PaletteTable table;
  return table;
}

// Device entries are also stored by value. FindDevice hands out snapshots, and only the Device
// methods write entries.
struct DeviceTable {
  std::mutex lock;
  std::map<std::uintptr_t, DeviceState> devices;
  std::uintptr_t next = 0x30000;
};
DeviceTable& Devices() {
  static DeviceTable table;
  return table;
}

// Check count from which EngCheckAbort reports TRUE; 0 disables the abort.
std::atomic<long> g_abortAfter{0};
// Number of EngCheckAbort calls since the last SetAbortAfterChecks.
std::atomic<long> g_abortChecks{0};

// Handles are their map keys: the pointer value cast back to the number it was made from.
std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Registers the surface under the lock and stamps so.hsurf with its handle. EngUnlockSurface later
// uses that handle to find the record from a bare SURFOBJ pointer.
HSURF AddSurface(std::unique_ptr<SurfaceState> state) {
  SurfaceTable& table = Surfaces();
  std::lock_guard<std::mutex> guard(table.lock);
  std::uintptr_t id = table.next;
  table.next += kHandleStep;
  HSURF handle = reinterpret_cast<HSURF>(id);
  state->so.hsurf = handle;
  table.surfaces[id] = std::move(state);
  return handle;
}

// Scales a bit field of `width` bits to 8 bits, rounding.
std::uint32_t FieldTo8(std::uint32_t value, int width) {
  // max is the field's largest value, and the result is value * 255 / max rounded to nearest.
  // Example: a 6-bit field holding 32 gives (32 * 255 + 31) / 63 = 130, and 63 gives 255. Width
  // must be at least 1; for bit-field palettes, Prepare's nonzero-mask check ensures this.
  std::uint64_t max = (width >= 32) ? 0xFFFFFFFFull : ((1ull << width) - 1);
  return static_cast<std::uint32_t>((value * 255ull + max / 2) / max);
}
std::uint32_t FieldFrom8(std::uint32_t value, int width) {
  // Works the other way from FieldTo8: value * max / 255, rounded. Example: 255 into a 5-bit field
  // gives (255 * 31 + 127) / 255 = 31, and 128 gives 4095 / 255 = 16.
  std::uint64_t max = (width >= 32) ? 0xFFFFFFFFull : ((1ull << width) - 1);
  return static_cast<std::uint32_t>((value * max + 127) / 255);
}

}  // namespace

// Surfaces deleted while locked count as absent here, although they stay in the table until their
// last unlock.
SurfaceState* FindSurface(HSURF hsurf) {
  SurfaceTable& table = Surfaces();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.surfaces.find(Key(hsurf));
  if (it == table.surfaces.end() || it->second->deleted) return nullptr;
  return it->second.get();
}

// Copies the entry out under the lock, so the caller works on a snapshot that later SetPdev or
// SetStyleSteps calls do not change.
bool FindDevice(HDEV hdev, DeviceState& out) {
  DeviceTable& table = Devices();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.devices.find(Key(hdev));
  if (it == table.devices.end()) return false;
  out = it->second;
  return true;
}

// On a false return, out is left untouched.
bool FindPalette(HPALETTE hpal, PaletteData& out) {
  PaletteTable& table = Palettes();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.palettes.find(Key(hpal));
  if (it == table.palettes.end()) return false;
  out = it->second;
  return true;
}

// ---- Palette data -----------------------------------------------------------------------
bool PaletteData::Prepare() {
  // Checks the fields that the mode uses and fills the per-channel shift and width tables that
  // ToRgb and FromRgb need for bit fields. A false result makes EngCreatePalette fail.
  switch (mode) {
    case PAL_INDEXED:
      // Indexed entries keep only their low 24 bits, so a stray high byte in the caller's data
      // never reaches a pixel. An empty table is rejected.
      for (ULONG& c : colors) c &= 0x00FFFFFF;
      return !colors.empty();
    case PAL_RGB:
    case PAL_BGR:
      return true;
    case PAL_BITFIELDS:
      for (int i = 0; i < 3; ++i) {
        ULONG m = masks[i];
        // The three masks, in red, green, blue order, must each be nonzero.
        if (m == 0) return false;
        // Example: mask 0x07E0 has shift 5 and width 6; 0x07E0 >> 5 is 0x3F, and 0x3F & 0x40 is 0,
        // so it passes. Mask 0x0500 shifts down to 0x5, and 0x5 & 0x6 is 4, so it is rejected.
        int shift = std::countr_zero(m);
        int width = std::popcount(m);
        // Contiguous: the mask shifted down is all ones.
        if (((m >> shift) & ((m >> shift) + 1)) != 0) return false;
        shifts[i] = shift;
        widths[i] = width;
      }
      return true;
    default:
      return false;
  }
}

// Produces a colour with red in the low byte, green in the next and blue in the third, the layout
// that FromRgb takes back.
ULONG PaletteData::ToRgb(ULONG value) const {
  switch (mode) {
    case PAL_INDEXED:
      // An index past the table reads as 0 rather than failing.
      return value < colors.size() ? colors[value] : 0;
    case PAL_RGB:
      return value & 0x00FFFFFF;
    case PAL_BGR:
      // Swaps the low and third bytes: 0x112233 becomes 0x332211.
      return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
    case PAL_BITFIELDS: {
      ULONG rgb = 0;
      // Each channel is masked, shifted down to bit 0, scaled to 8 bits and placed in byte i, so
      // mask 0 lands in the low byte.
      for (int i = 0; i < 3; ++i) rgb |= FieldTo8((value & masks[i]) >> shifts[i], widths[i]) << (8 * i);
      return rgb;
    }
    default:
      // Unknown modes pass the value through unchanged.
      return value;
  }
}

ULONG PaletteData::FromRgb(ULONG rgb) const {
  switch (mode) {
    case PAL_INDEXED: {
      // Indexed: picks the entry closest to the colour by squared distance over its three bytes.
      int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
      ULONG best = 0;
      long bestDistance = -1;
      for (ULONG i = 0; i < colors.size(); ++i) {
        int dr = static_cast<int>(colors[i] & 0xFF) - r;
        int dg = static_cast<int>((colors[i] >> 8) & 0xFF) - g;
        int db = static_cast<int>((colors[i] >> 16) & 0xFF) - b;
        long distance = static_cast<long>(dr) * dr + static_cast<long>(dg) * dg + static_cast<long>(db) * db;
        // Strict less-than keeps the lowest index among equally close entries, and an exact match
        // ends the search early. The largest distance, 3 * 255 * 255 = 195075, fits in a long.
        if (bestDistance < 0 || distance < bestDistance) {
          bestDistance = distance;
          best = i;
          if (distance == 0) break;
        }
      }
      return best;
    }
    case PAL_RGB:
      return rgb & 0x00FFFFFF;
    case PAL_BGR:
      return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    case PAL_BITFIELDS: {
      ULONG value = 0;
      // Each channel is scaled from 8 bits to its field width, shifted into place and cut to its
      // mask, so no bits spill into a neighbouring field.
      for (int i = 0; i < 3; ++i) value |= (FieldFrom8((rgb >> (8 * i)) & 0xFF, widths[i]) << shifts[i]) & masks[i];
      return value;
    }
    default:
      return rgb;
  }
}

// Compares only what defines the mapping: the table for indexed palettes, the masks for bit
// fields, and nothing past the mode for RGB and BGR. Shifts and widths follow from the masks.
bool PaletteData::SameAs(const PaletteData& other) const {
  if (mode != other.mode) return false;
  if (mode == PAL_INDEXED) return colors == other.colors;
  if (mode == PAL_BITFIELDS) return masks == other.masks;
  return true;
}

// Gives the channel masks in red, green, blue order. RGB and BGR get fixed byte masks matching
// their ToRgb layouts. Indexed and unknown modes return false and leave out as it was.
bool PaletteData::BitFields(ULONG out[3]) const {
  switch (mode) {
    case PAL_BITFIELDS:
      for (int i = 0; i < 3; ++i) out[i] = masks[i];
      return true;
    case PAL_RGB:
      out[0] = 0x0000FF;
      out[1] = 0x00FF00;
      out[2] = 0xFF0000;
      return true;
    case PAL_BGR:
      out[0] = 0xFF0000;
      out[1] = 0x00FF00;
      out[2] = 0x0000FF;
      return true;
    default:
      return false;
  }
}

// ---- Host controls -----------------------------------------------------------------------------
Device::Device(const DRVENABLEDATA& driver) {
  // Copies the driver's function table into hook slots indexed by iFunc. Indices at or beyond
  // kHookSlots are ignored, a repeated index keeps the last pointer, and a null table gives a
  // device with no hooks.
  DeviceState state;
  for (ULONG i = 0; driver.pdrvfn != nullptr && i < driver.c; ++i)
    if (driver.pdrvfn[i].iFunc < kHookSlots) state.hooks[driver.pdrvfn[i].iFunc] = driver.pdrvfn[i].pfn;
  DeviceTable& table = Devices();
  std::lock_guard<std::mutex> guard(table.lock);
  std::uintptr_t id = table.next;
  table.next += kHandleStep;
  table.devices[id] = state;
  m_handle = reinterpret_cast<HDEV>(id);
}

Device::~Device() {
  DeviceTable& table = Devices();
  std::lock_guard<std::mutex> guard(table.lock);
  // After this, FindDevice and Hook fail for the handle, including lookups through surfaces
  // associated with it.
  table.devices.erase(Key(m_handle));
}

void Device::SetPdev(DHPDEV dhpdev) {
  DeviceTable& table = Devices();
  std::lock_guard<std::mutex> guard(table.lock);
  // Surfaces associated earlier keep the pdev they copied in EngAssociateSurface.
  table.devices[Key(m_handle)].pdev = dhpdev;
}

DHPDEV Device::Pdev() const {
  DeviceState state;
  return FindDevice(m_handle, state) ? state.pdev : nullptr;
}

void Device::SetStyleSteps(LONG x, LONG y, LONG den) {
  DeviceTable& table = Devices();
  std::lock_guard<std::mutex> guard(table.lock);
  // Example: SetStyleSteps(0, -3, 5) stores 1, 1 and 5.
  DeviceState& state = table.devices[Key(m_handle)];
  // A zero or negative step would stall the style walk; keep one unit per pixel.
  state.styleX = x > 0 ? x : 1;
  state.styleY = y > 0 ? y : 1;
  state.styleDen = den > 0 ? den : 1;
}

PFN Device::Hook(ULONG index) const {
  DeviceState state;
  // The index is checked before the lookup. An out-of-range index or an unknown device gives null.
  if (index >= kHookSlots || !FindDevice(m_handle, state)) return nullptr;
  return state.hooks[index];
}

void SetAbortAfterChecks(long n) {
  g_abortChecks = 0;
  // Negative n is stored as 0, which disables the abort. Example: n = 3 makes the first two
  // EngCheckAbort calls return FALSE and the third and every later one TRUE.
  g_abortAfter = n < 0 ? 0 : n;
}

// Counts every EngCheckAbort call since the last reset, whether or not an abort is armed.
long AbortCheckCount() { return g_abortChecks; }

bool IsBandingSurface(HSURF hsurf) {
  SurfaceState* state = FindSurface(hsurf);
  // Unknown and deleted handles read as not banding.
  return state != nullptr && state->banding;
}

FLONG SurfaceHooks(HSURF hsurf) {
  SurfaceState* state = FindSurface(hsurf);
  return state != nullptr ? state->hooks : 0;
}

std::size_t LiveSurfaceCount() {
  SurfaceTable& table = Surfaces();
  std::lock_guard<std::mutex> guard(table.lock);
  // The count includes surfaces deleted while locked, which stay in the table until their last
  // unlock.
  return table.surfaces.size();
}

std::size_t LivePaletteCount() {
  PaletteTable& table = Palettes();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.palettes.size();
}

}  // namespace platform::engine

using namespace platform::engine;

// ---- Engine services ---------------------------------------------------------------------------
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) try {
  // An injected fault fails the call before any validation or allocation.
  if (platform::TakeFault("EngCreateBitmap") != 0) return nullptr;
  // A zero bit count means FormatBits does not know the format, and the call fails.
  int bpp = FormatBits(iFormat);
  if (bpp == 0 || sizl.cx <= 0 || sizl.cy <= 0 || sizl.cx > kMaxExtent || sizl.cy > kMaxExtent) return nullptr;
  std::int64_t minStride = PackedRowBytes(sizl.cx, bpp);
  // The sign of lWidth is dropped; orientation comes only from BMF_TOPDOWN in fl.
  std::int64_t stride = lWidth < 0 ? -static_cast<std::int64_t>(lWidth) : lWidth;
  if (stride < minStride) {
    // Caller memory must hold the rows it claims; our own takes whole DWORDs.
    if (pvBits != nullptr) return nullptr;
    // Rounds each row up to whole DWORDs. Example: cx = 10 at 24 bpp is 240 bits, and (240 + 31) /
    // 32 * 4 = 32 bytes. A stride at or above the minimum is kept as given, even when it is not a
    // DWORD multiple.
    stride = (static_cast<std::int64_t>(sizl.cx) * bpp + 31) / 32 * 4;
  }
  // Both sides are at most 2^24 and the stride comes from a LONG, so this 64-bit product cannot
  // overflow before it is checked against the limit.
  std::int64_t total = stride * sizl.cy;
  if (total > kMaxBitmapBytes) return nullptr;

  auto state = std::make_unique<SurfaceState>();
  std::uint8_t* bits = static_cast<std::uint8_t*>(pvBits);
  if (bits == nullptr) {
    // BMF_NOZEROINIT skips the zero fill; otherwise calloc clears the bitmap. Caller-supplied bits
    // are used in place and are not owned by the surface.
    void* memory = (fl & BMF_NOZEROINIT) ? std::malloc(static_cast<std::size_t>(total))
                                         : std::calloc(static_cast<std::size_t>(total), 1);
    if (memory == nullptr) return nullptr;
    state->bits.reset(static_cast<std::uint8_t*>(memory));
    bits = state->bits.get();
  }
  SURFOBJ& so = state->so;
  so.sizlBitmap = sizl;
  so.cjBits = static_cast<ULONG>(total);
  so.pvBits = bits;
  if (fl & BMF_TOPDOWN) {
    so.pvScan0 = bits;
    so.lDelta = static_cast<LONG>(stride);
  } else {
    so.pvScan0 = bits + (sizl.cy - 1) * stride;
    so.lDelta = -static_cast<LONG>(stride);
  }
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  // fjBitmap keeps only the top-down flag from fl.
  so.fjBitmap = static_cast<USHORT>(fl & BMF_TOPDOWN);
  return reinterpret_cast<HBITMAP>(AddSurface(std::move(state)));
} catch (...) {
  return platform::FailedCall(HBITMAP{});
}

// The surface gets no pixel memory here. dhsurf is recorded for the driver, and the format only
// has to be one that FormatBits knows.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) try {
  if (platform::TakeFault("EngCreateDeviceSurface") != 0) return nullptr;
  if (sizl.cx <= 0 || sizl.cy <= 0 || sizl.cx > kMaxExtent || sizl.cy > kMaxExtent) return nullptr;
  if (FormatBits(iFormatCompat) == 0) return nullptr;
  auto state = std::make_unique<SurfaceState>();
  state->so.dhsurf = dhsurf;
  state->so.sizlBitmap = sizl;
  state->so.iBitmapFormat = iFormatCompat;
  state->so.iType = STYPE_DEVICE;
  return AddSurface(std::move(state));
} catch (...) {
  return platform::FailedCall(HSURF{});
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) try {
  // Both handles must be live. The surface takes the device's current pdev and replaces its hook
  // flags with flHooks.
  SurfaceState* state = FindSurface(hsurf);
  DeviceState device;
  if (state == nullptr || !FindDevice(hdev, device)) return FALSE;
  state->so.hdev = hdev;
  state->so.dhpdev = device.pdev;
  state->hooks = flHooks;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EngMarkBandingSurface(HSURF hsurf) try {
  SurfaceState* state = FindSurface(hsurf);
  // The lookup comes first, so the fault check runs only for a known surface.
  if (state == nullptr || platform::TakeFault("EngMarkBandingSurface") != 0) return FALSE;
  state->banding = true;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

SURFOBJ* EngLockSurface(HSURF hsurf) try {
  // Finds the surface and raises its lock count under one lock, so a concurrent EngDeleteSurface
  // sees the lock.
  SurfaceTable& table = Surfaces();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.surfaces.find(Key(hsurf));
  if (it == table.surfaces.end() || it->second->deleted) return nullptr;
  // Each lock must be matched by one EngUnlockSurface. The pointer returned is the record inside
  // the map.
  ++it->second->locks;
  return &it->second->so;
} catch (...) {
  return platform::FailedCall(static_cast<SURFOBJ*>(nullptr));
}

VOID EngUnlockSurface(SURFOBJ* pso) try {
  if (pso == nullptr) return;
  SurfaceTable& table = Surfaces();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.surfaces.find(Key(pso->hsurf));
  // Only the engine's own record counts; a driver's copy of it unlocks nothing.
  if (it == table.surfaces.end() || &it->second->so != pso || it->second->locks == 0) return;
  // The last unlock of a surface that was deleted while locked frees it. An unlock with no lock
  // held is ignored.
  if (--it->second->locks == 0 && it->second->deleted) table.surfaces.erase(it);
} catch (...) {
  platform::FailedCall();
}

BOOL EngDeleteSurface(HSURF hsurf) try {
  SurfaceTable& table = Surfaces();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.surfaces.find(Key(hsurf));
  // Deleting a still-locked surface a second time finds it already marked and returns FALSE.
  if (it == table.surfaces.end() || it->second->deleted) return FALSE;
  // A locked surface is only marked, which hides it from FindSurface and EngLockSurface;
  // EngUnlockSurface erases it when the count reaches zero.
  if (it->second->locks > 0)
    it->second->deleted = true;
  else
    table.surfaces.erase(it);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) try {
  // When the call logger takes the call, it counts as done and nothing is drawn.
  if (LogEngineCall("EngEraseSurface", pso, nullptr, iColor, prcl)) return TRUE;
  if (pso == nullptr || prcl == nullptr) return FALSE;
  // Clips the rectangle to the surface, so an erase lying wholly outside it still succeeds.
  RECTL rect = IntersectRect(*prcl, RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy});
  if (IsEmptyRect(rect)) return TRUE;
  BRUSHOBJ brush{};
  brush.iSolidColor = iColor;
  // ROP4 0xF0F0 is pattern copy in both halves, filling the clipped rectangle with the solid
  // colour iColor without a clip object.
  return BlitInternal(pso, nullptr, nullptr, nullptr, nullptr, rect, POINTL{0, 0}, POINTL{0, 0}, &brush, POINTL{0, 0},
                      0xF0F0);
} catch (...) {
  return platform::FailedCall(FALSE);
}

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen, FLONG flBlue) try {
  if (platform::TakeFault("EngCreatePalette") != 0) return nullptr;
  PaletteData data;
  data.mode = iMode;
  if (iMode == PAL_INDEXED) {
    // A palette larger than any pixel can index would only waste memory.
    if (cColors == 0 || cColors > 65536) return nullptr;
    // Colours that are not supplied stay 0. When pulColors is given, exactly cColors entries are
    // copied from it.
    data.colors.assign(cColors, 0);
    if (pulColors != nullptr) std::memcpy(data.colors.data(), pulColors, cColors * sizeof(ULONG));
  } else if (iMode == PAL_BITFIELDS) {
    data.masks = {flRed, flGreen, flBlue};
  }
  // RGB and BGR need neither table nor masks. An unknown mode, an empty table or a bad mask fails
  // here, before a handle is taken.
  if (!data.Prepare()) return nullptr;
  PaletteTable& table = Palettes();
  std::lock_guard<std::mutex> guard(table.lock);
  std::uintptr_t id = table.next;
  table.next += kHandleStep;
  table.palettes[id] = std::move(data);
  return reinterpret_cast<HPALETTE>(id);
} catch (...) {
  return platform::FailedCall(HPALETTE{});
}

BOOL EngDeletePalette(HPALETTE hpal) try {
  PaletteTable& table = Palettes();
  std::lock_guard<std::mutex> guard(table.lock);
  // Returns TRUE only when an entry was removed, so deleting the same handle a second time returns
  // FALSE.
  return table.palettes.erase(Key(hpal)) != 0 ? TRUE : FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EngCheckAbort(SURFOBJ*) try {
  // Every call counts. The result is TRUE from the armed count onward.
  long calls = ++g_abortChecks;
  long after = g_abortAfter;
  return (after > 0 && calls >= after) ? TRUE : FALSE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
