// The engine's raster core (internal): colour translation of pixel runs,
// brush sources, the row blitter every drawing service goes through, clip
// shapes, and the rules for surfaces the engine cannot draw itself.
//
// Drawing on an engine bitmap ends in Blitter::Rect, one rectangle at a time
// and row by row: the source run is read and translated, the pattern and
// mask runs are built, all three are packed with the destination's bit
// alignment, and the ROP evaluator combines them with the destination bytes.
// Pixels of the first and last byte outside the run are put back, so nothing
// outside the rectangle changes.
//
// A device-managed surface has no bits: an engine call on it is broken down
// into the driver's own DrvBitBlt or DrvCopyBits, with engine-owned temporary
// bitmaps where pixels must travel. Such a breakdown never nests: an engine
// call that would need the driver while another breakdown is calling it on
// the same thread returns FALSE, so no hook family calls back into itself.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "EngineObjects.h"
#include "EnginePixels.h"
#include "EngineRegion.h"

namespace platform::engine {

// ---- Colour translation of runs --------------------------------------------------
class Translator {
 public:
  // Null or trivial translation objects translate nothing.
  explicit Translator(XLATEOBJ* pxlo);
  bool IsIdentity() const { return m_kind == Kind::Identity; }
  void Apply(std::uint32_t* values, std::size_t count) const;
  std::uint32_t One(std::uint32_t value) const;

 private:
  enum class Kind { Identity, Table, SwapRedBlue, Palettes, Foreign };
  Kind m_kind = Kind::Identity;
  const ULONG* m_table = nullptr;
  ULONG m_count = 0;
  const PaletteData* m_source = nullptr;
  const PaletteData* m_destination = nullptr;
  XLATEOBJ* m_foreign = nullptr;
  // Last colours found in an indexed destination (nearest-colour search).
  mutable std::array<std::uint32_t, 256> m_cacheKey{};
  mutable std::array<std::uint32_t, 256> m_cacheValue{};
  mutable std::array<bool, 256> m_cacheUsed{};
};

// ---- Brushes as pixel sources -------------------------------------------------------
class BrushSource {
 public:
  // False without a brush, or for a pattern brush the engine did not make.
  bool Load(BRUSHOBJ* pbo, int bpp);
  bool IsSolid() const { return m_solid; }
  std::uint32_t Solid() const { return m_value; }
  // Values of `count` pixels from (x, y) with the pattern's first pixel at org.
  void Row(LONG x, LONG y, std::size_t count, POINTL org, std::uint32_t* out) const;
  bool HasMask() const { return !m_mask.empty(); }
  // Mask bits (0 or 1) of `count` pixels, tiled like the pattern.
  void MaskRow(LONG x, LONG y, std::size_t count, POINTL org, std::uint32_t* out) const;

 private:
  bool m_solid = true;
  std::uint32_t m_value = 0;
  LONG m_width = 0;
  LONG m_height = 0;
  std::vector<std::uint32_t> m_pattern;
  std::vector<std::uint8_t> m_mask;  // one byte per pattern pixel
};

// ---- The row blitter -------------------------------------------------------------------
// Where a target pixel reads its source (or mask) pixel: an offset, or the
// column and row tables of a stretch plus an offset.
struct Mapping {
  LONG dx = 0;
  LONG dy = 0;
  const LONG* columns = nullptr;  // source x for target x - left
  const LONG* rows = nullptr;     // source y for target y - top
  LONG left = 0;
  LONG top = 0;
  LONG cacheLeft = 0;   // with column tables: the source columns they reach,
  LONG cacheRight = 0;  // read and translated once per source row
  LONG X(LONG x) const { return (columns ? columns[x - left] : x) + dx; }
  LONG Y(LONG y) const { return (rows ? rows[y - top] : y) + dy; }
};

struct BlitJob {
  Bitmap target;
  const Bitmap* source = nullptr;
  Mapping sourceMap;
  const Translator* xlate = nullptr;
  const BrushSource* brush = nullptr;
  POINTL brushOrigin{0, 0};
  const Bitmap* mask = nullptr;  // explicit 1-bpp mask
  Mapping maskMap;
  bool brushMask = false;  // the brush's own mask serves as the mask
  std::uint8_t fore = 0xCC;
  std::uint8_t back = 0xCC;
};

class Blitter {
 public:
  explicit Blitter(const BlitJob& job);
  // Draws the rectangle, which must lie inside the target and read only
  // pixels inside the source and mask.
  void Rect(const RECTL& rect);

 private:
  void SourceRun(LONG x, LONG y, std::size_t count, int bitOffset, const std::uint8_t*& out);
  void PatternRun(LONG x, LONG y, std::size_t count, int bitOffset, const std::uint8_t*& out);
  void MaskRun(LONG x, LONG y, std::size_t count, int bitOffset);

  BlitJob m_job;
  int m_bpp;
  bool m_masked;
  bool m_useSource;
  bool m_usePattern;
  bool m_directSource;  // same format, no translation, whole bytes, offset mapping
  std::vector<std::uint32_t> m_values;
  std::vector<std::uint8_t> m_sourceBytes;
  std::vector<std::uint8_t> m_patternBytes;
  std::vector<std::uint8_t> m_maskBytes;
  std::vector<std::uint32_t> m_rowCache;  // translated source row of a stretch
  LONG m_rowCacheY = -1;
  LONG m_rowCacheLeft = 0;
  std::size_t m_solidCount = 0;
  int m_solidOffset = -1;
};

// ---- Clipping ------------------------------------------------------------------------------
struct ClipShape {
  enum Kind { None, Rect, Complex } kind = None;
  RECTL rect{};
  const Region* region = nullptr;
};
// False for a complex clip object the engine did not make.
bool ClipShapeOf(CLIPOBJ* pco, ClipShape& out);
// Calls f(rect) for each piece of `area` inside the clip.
template <class F>
void ForEachClipRect(const ClipShape& clip, const RECTL& area, F&& f) {
  if (IsEmptyRect(area)) return;
  switch (clip.kind) {
    case ClipShape::None:
      f(area);
      break;
    case ClipShape::Rect: {
      RECTL cut = IntersectRect(area, clip.rect);
      if (!IsEmptyRect(cut)) f(cut);
      break;
    }
    case ClipShape::Complex:
      RegionAccess::ForEachIn(*clip.region, area, f);
      break;
  }
}
// The clip as a region cut to `area`.
Region ClipRegion(const ClipShape& clip, const RECTL& area);

// ---- Surfaces the engine cannot draw ---------------------------------------------------
inline bool IsDeviceManaged(const SURFOBJ* pso) {
  return pso != nullptr && (pso->iType != STYPE_BITMAP || pso->pvScan0 == nullptr);
}

// The device and hooks of a device-managed surface.
struct DeviceTarget {
  DeviceState device;
  FLONG hooks = 0;
};
bool DeviceTargetOf(SURFOBJ* pso, DeviceTarget& out);
// The driver's function when the surface is hooked for it, else null.
PFN DriverHook(const DeviceTarget& target, FLONG hookFlag, ULONG index);

// Marks the thread as calling the driver for a breakdown; Entered() is false
// when another breakdown is already under way.
class BreakdownScope {
 public:
  BreakdownScope();
  ~BreakdownScope();
  bool Entered() const { return m_entered; }

 private:
  bool m_entered;
};

// An engine-owned bitmap for a breakdown, locked for its lifetime and
// attached to the device (no hooks).
class TempBitmap {
 public:
  TempBitmap(ULONG format, LONG width, LONG height, const SURFOBJ* device);
  ~TempBitmap();
  TempBitmap(const TempBitmap&) = delete;
  TempBitmap& operator=(const TempBitmap&) = delete;
  SURFOBJ* Get() const { return m_so; }
  explicit operator bool() const { return m_so != nullptr; }

 private:
  HSURF m_handle = nullptr;
  SURFOBJ* m_so = nullptr;
};

// A temporary clip object over a region, for the driver's hooks.
class TempClip {
 public:
  explicit TempClip(const Region& region) : m_state(NewClipState(region)) {}
  ~TempClip() { DeleteClipState(m_state); }
  TempClip(const TempClip&) = delete;
  TempClip& operator=(const TempClip&) = delete;
  CLIPOBJ* Get() const { return m_state ? &m_state->co : nullptr; }

 private:
  ClipState* m_state;
};

// The common blit of the engine: target bitmap or device, clip, optional
// source, mask and brush. Used by EngBitBlt and by the services that reduce
// to brush blits (paint, fills, lines, text).
BOOL BlitInternal(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                  const RECTL& trgRect, POINTL srcPt, POINTL maskPt, BRUSHOBJ* pbo, POINTL brushOrg, ROP4 rop4);
// A blit with a brush and an optional mask but no source: on a bitmap
// through BlitInternal, on a device surface as one DrvBitBlt with the same
// arguments.
BOOL BrushBlit(SURFOBJ* pso, SURFOBJ* psoMask, POINTL maskPt, CLIPOBJ* pco, const RECTL& rect, BRUSHOBJ* pbo,
               POINTL brushOrg, ROP4 rop4);
// Paints `area` (already clipped) with the brush, the area serving as the
// clip object.
BOOL PaintArea(SURFOBJ* pso, const Region& area, BRUSHOBJ* pbo, POINTL brushOrg, ROP4 rop4);

// ---- Call log ---------------------------------------------------------------------------------
// Records an engine entry when the log runs; true when calls are only to be
// recorded, not drawn.
bool LogEngineCall(const char* function, SURFOBJ* target, SURFOBJ* source, ULONG rop4, const RECTL* rect);

}  // namespace platform::engine
