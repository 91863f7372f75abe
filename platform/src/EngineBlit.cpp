// Bit-block transfers: the row blitter, EngBitBlt and EngCopyBits, and the
// breakdown of transfers that involve device-managed surfaces.
//
// Breakdown rules (one level, see EngineRaster.h):
//  - EngBitBlt onto a device surface renders into an engine bitmap (read
//    back first through DrvCopyBits when the ROP reads the destination) and
//    writes it out with DrvCopyBits; it never calls DrvBitBlt.
//  - EngCopyBits onto a device surface becomes DrvBitBlt with SRCCOPY; it
//    never calls DrvCopyBits. A device surface as its source would need
//    DrvCopyBits, so EngCopyBits refuses it.
//  - EngBitBlt from a device source reads it back through DrvCopyBits.
#include <algorithm>
#include <cstring>

#include "CallFailure.h"
#include "EngineRaster.h"
#include "EngineRop.h"

namespace platform::engine {
namespace {

// Counts nested breakdowns on this thread. Each thread has its own count, so a breakdown on one
// thread never blocks another.
thread_local int t_breakdownDepth = 0;

// Orders each pair of edges so left <= right and top <= bottom. For example, (50,60)-(10,20)
// becomes (10,20)-(50,60).
RECTL Normalized(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

RECTL Shifted(const RECTL& r, LONG dx, LONG dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The addresses a bitmap's rows occupy, as numbers: the two bitmaps may be
// separate allocations.
void MemoryRange(const Bitmap& b, std::uintptr_t& lo, std::uintptr_t& hi) {
  // Row(height-1) may lie below Row(0) in memory when delta is negative (a bottom-up bitmap), so
  // the ends are ordered after both rows are read. hi adds one packed row, because the last row in
  // memory extends that far past its start.
  auto first = reinterpret_cast<std::uintptr_t>(b.Row(0));
  auto last = reinterpret_cast<std::uintptr_t>(b.Row(b.height - 1));
  lo = std::min(first, last);
  hi = std::max(first, last) + static_cast<std::uintptr_t>(PackedRowBytes(b.width, b.bpp));
}

bool Overlaps(const Bitmap& a, const Bitmap& b) {
  std::uintptr_t alo, ahi, blo, bhi;
  MemoryRange(a, alo, ahi);
  MemoryRange(b, blo, bhi);
  // The two half-open address ranges intersect, so writing the target could change source rows
  // that are still to be read.
  return alo < bhi && blo < ahi;
}

// A copy of rows [top, bottom) of a bitmap, for a source that shares memory
// with the target.
struct RowSnapshot {
  std::vector<std::uint8_t> bytes;
  Bitmap view;
  // Copies rows [top, bottom) into one packed buffer and points view at it. Row y of the source
  // becomes row y-top of view; the caller must rebase its row offset to match. The buffer holds
  // one byte more than the copied rows.
  void Take(const Bitmap& source, LONG top, LONG bottom) {
    std::size_t rowBytes = static_cast<std::size_t>(PackedRowBytes(source.width, source.bpp));
    bytes.resize(rowBytes * static_cast<std::size_t>(bottom - top) + 1);
    for (LONG y = top; y < bottom; ++y) std::memcpy(&bytes[rowBytes * (y - top)], source.Row(y), rowBytes);
    view = source;
    view.scan0 = bytes.data();
    view.delta = static_cast<std::ptrdiff_t>(rowBytes);
    view.height = bottom - top;
  }
};

bool RopNeeds(ROP4 rop4, bool (*uses)(std::uint8_t)) {
  // Low byte is the foreground ROP3 and high byte the background ROP3. The background is only
  // consulted when it differs, because equal bytes mean the ROP is unmasked.
  std::uint8_t fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  return uses(fore) || (fore != back && uses(back));
}

// EngBitBlt onto a device surface (see the rules above).
BOOL BlitToDevice(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                  const RECTL& trgRect, POINTL srcPt, POINTL maskPt, BRUSHOBJ* pbo, POINTL brushOrg, ROP4 rop4) {
  DeviceTarget device;
  // Without DrvCopyBits there is no way to write the rendered pixels out, so the call fails.
  if (!DeviceTargetOf(psoTrg, device)) return FALSE;
  auto copyBits = reinterpret_cast<PFN_DrvCopyBits>(DriverHook(device, HOOK_COPYBITS, INDEX_DrvCopyBits));
  if (copyBits == nullptr) return FALSE;
  BreakdownScope scope;
  // A breakdown already running on this thread refuses a second one rather than recursing into the
  // driver again.
  if (!scope.Entered()) return FALSE;
  // Work is limited to the surface's extent and, for a non-trivial clip, its bounds. The exact
  // clip shape is applied only by the final DrvCopyBits.
  RECTL area = IntersectRect(trgRect, RECTL{0, 0, psoTrg->sizlBitmap.cx, psoTrg->sizlBitmap.cy});
  if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL) area = IntersectRect(area, pco->rclBounds);
  if (IsEmptyRect(area)) return TRUE;
  LONG w = area.right - area.left, h = area.bottom - area.top;
  TempBitmap temp(psoTrg->iBitmapFormat, w, h, psoTrg);
  if (!temp) return FALSE;
  RECTL whole{0, 0, w, h};
  // The temporary bitmap starts without the device's pixels, so a ROP that reads the destination
  // first needs them copied in.
  if (RopNeeds(rop4, RopUsesDestination)) {
    TempClip all{Region(whole)};
    POINTL from{area.left, area.top};
    if (!copyBits(temp.Get(), psoTrg, all.Get(), nullptr, &whole, &from)) return FALSE;
  }
  // Everything is shifted so that area's top-left becomes (0,0) of the temporary bitmap. For
  // example, area (10,20)-(50,60) gives a 40x40 bitmap, and brush origin (0,0) becomes (-10,-20),
  // which keeps the pattern aligned with the device.
  POINTL org{brushOrg.x - area.left, brushOrg.y - area.top};
  if (!BlitInternal(temp.Get(), psoSrc, psoMask, nullptr, pxlo, Shifted(trgRect, -area.left, -area.top), srcPt, maskPt,
                    pbo, org, rop4))
    return FALSE;
  POINTL origin{0, 0};
  // Writes the temporary bitmap back at area, with the caller's clip, reading from its origin.
  return copyBits(psoTrg, temp.Get(), pco, nullptr, &area, &origin);
}

// Reads a rectangle of a device surface into an engine bitmap.
bool ReadBack(SURFOBJ* device, const RECTL& rect, std::unique_ptr<TempBitmap>& out) {
  DeviceTarget target;
  if (!DeviceTargetOf(device, target)) return false;
  auto copyBits = reinterpret_cast<PFN_DrvCopyBits>(DriverHook(target, HOOK_COPYBITS, INDEX_DrvCopyBits));
  if (copyBits == nullptr) return false;
  LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
  // The caller owns the bitmap through out, so it stays alive as long as the caller uses it as a
  // source.
  out = std::make_unique<TempBitmap>(device->iBitmapFormat, w, h, device);
  if (!*out) return false;
  RECTL whole{0, 0, w, h};
  TempClip all{Region(whole)};
  POINTL from{rect.left, rect.top};
  return copyBits(out->Get(), device, all.Get(), nullptr, &whole, &from) != FALSE;
}

}  // namespace

// ---- Row blitter ------------------------------------------------------------------------------
Blitter::Blitter(const BlitJob& job) : m_job(job) {
  m_bpp = job.target.bpp;
  // A ROP4 whose two bytes differ needs a mask to choose per pixel between them.
  m_masked = job.fore != job.back;
  auto uses = [&](bool (*f)(std::uint8_t)) { return f(job.fore) || (m_masked && f(job.back)); };
  m_useSource = job.source != nullptr && uses(RopUsesSource);
  m_usePattern = job.brush != nullptr && uses(RopUsesPattern);
  // A source is used in place only when no conversion is needed: the same bpp, whole bytes per
  // pixel, identity or no translation, and no stretch maps.
  m_directSource = m_useSource && job.source->bpp == m_bpp && m_bpp >= 8 &&
                   (job.xlate == nullptr || job.xlate->IsIdentity()) && job.sourceMap.columns == nullptr &&
                   job.sourceMap.rows == nullptr;
}

void Blitter::Rect(const RECTL& rect) {
  if (IsEmptyRect(rect)) return;
  std::size_t count = static_cast<std::size_t>(rect.right - rect.left);
  // Buffers grow but never shrink across calls. The 8 extra bytes leave room for a run that starts
  // partway into a byte.
  std::size_t bufferBytes = static_cast<std::size_t>(PackedRowBytes(static_cast<std::int64_t>(count), m_bpp)) + 8;
  if (m_values.size() < count) m_values.resize(count);
  if (m_sourceBytes.size() < bufferBytes) m_sourceBytes.resize(bufferBytes);
  if (m_maskBytes.size() < bufferBytes) m_maskBytes.resize(bufferBytes);
  if (m_patternBytes.size() < bufferBytes) {
    m_patternBytes.resize(bufferBytes);
    // Forces PatternRun to refill the solid bytes after the buffer is resized.
    m_solidCount = 0;
  }

  // Computes the run's bytes within a row. For example, at 4 bpp with left=3 and right=8:
  // bitStart=12, bitEnd=32, byteStart=1, bytes=3, bitOffset=4 and endBits=0. keepFirst becomes
  // 0xF0, which keeps the high nibble, because packing is most-significant-bit first.
  std::int64_t bitStart = static_cast<std::int64_t>(rect.left) * m_bpp;
  std::int64_t bitEnd = static_cast<std::int64_t>(rect.right) * m_bpp;
  std::size_t byteStart = static_cast<std::size_t>(bitStart >> 3);
  std::size_t bytes = static_cast<std::size_t>((bitEnd + 7) >> 3) - byteStart;
  int bitOffset = static_cast<int>(bitStart & 7);
  int endBits = static_cast<int>(bitEnd & 7);
  std::uint8_t keepFirst = static_cast<std::uint8_t>(0xFF00u >> bitOffset);  // pixels left of the run
  std::uint8_t keepLast = static_cast<std::uint8_t>(0xFFu >> endBits);       // pixels right of it

  for (LONG y = rect.top; y < rect.bottom; ++y) {
    std::uint8_t* d = m_job.target.Row(y) + byteStart;
    const std::uint8_t* s = nullptr;
    const std::uint8_t* p = nullptr;
    if (m_useSource) SourceRun(rect.left, y, count, bitOffset, s);
    if (m_usePattern) PatternRun(rect.left, y, count, bitOffset, p);
    if (m_masked) MaskRun(rect.left, y, count, bitOffset);
    // The edge bytes are saved before the ROP runs over whole bytes, so that pixels outside the
    // run can be put back afterwards.
    std::uint8_t first = d[0], last = d[bytes - 1];
    if (m_masked)
      Rop4Row(d, s, p, m_maskBytes.data(), bytes, m_job.fore, m_job.back);
    else
      Rop3Row(d, s, p, bytes, m_job.fore);
    if (bitOffset != 0) d[0] = static_cast<std::uint8_t>((d[0] & ~keepFirst) | (first & keepFirst));
    if (endBits != 0) d[bytes - 1] = static_cast<std::uint8_t>((d[bytes - 1] & ~keepLast) | (last & keepLast));
  }
}

void Blitter::SourceRun(LONG x, LONG y, std::size_t count, int bitOffset, const std::uint8_t*& out) {
  const Bitmap& source = *m_job.source;
  const Mapping& map = m_job.sourceMap;
  if (m_directSource) {
    // Direct case: the pointer goes straight into the source row. bitOffset is 0 here because bpp
    // is at least 8.
    out = source.Row(map.Y(y)) + static_cast<std::size_t>(map.X(x)) * static_cast<std::size_t>(m_bpp / 8);
    return;
  }
  std::uint32_t* values = m_values.data();
  if (map.columns == nullptr) {
    // Pixels are read as values, translated, then packed at the destination's bit offset, so the
    // source bytes line up bit for bit with d.
    ReadPixels(source, map.X(x), map.Y(y), count, values);
    if (m_job.xlate) m_job.xlate->Apply(values, count);
  } else {
    // A stretch reads each source row once, whole, and picks columns from it.
    LONG sy = map.Y(y);
    // The cached row is reused while consecutive target rows map to the same source row. This
    // happens when a vertical stretch repeats rows.
    if (sy != m_rowCacheY) {
      std::size_t width = static_cast<std::size_t>(map.cacheRight - map.cacheLeft);
      m_rowCache.resize(width);
      ReadPixels(source, map.cacheLeft, sy, width, m_rowCache.data());
      if (m_job.xlate) m_job.xlate->Apply(m_rowCache.data(), width);
      m_rowCacheY = sy;
    }
    for (std::size_t i = 0; i < count; ++i) values[i] = m_rowCache[map.X(x + static_cast<LONG>(i)) - map.cacheLeft];
  }
  PackPixels(values, count, m_bpp, bitOffset, m_sourceBytes.data());
  out = m_sourceBytes.data();
}

void Blitter::PatternRun(LONG x, LONG y, std::size_t count, int bitOffset, const std::uint8_t*& out) {
  const BrushSource& brush = *m_job.brush;
  if (brush.IsSolid()) {
    // The same bytes serve every row that starts at the same bit offset.
    if (m_solidCount < count || m_solidOffset != bitOffset) {
      FillPixels(brush.Solid(), count, m_bpp, bitOffset, m_patternBytes.data());
      m_solidCount = count;
      m_solidOffset = bitOffset;
    }
  } else {
    brush.Row(x, y, count, m_job.brushOrigin, m_values.data());
    PackPixels(m_values.data(), count, m_bpp, bitOffset, m_patternBytes.data());
    // A patterned row overwrites the shared buffer, so any cached solid fill is discarded.
    m_solidCount = 0;
  }
  out = m_patternBytes.data();
}

void Blitter::MaskRun(LONG x, LONG y, std::size_t count, int bitOffset) {
  std::uint32_t* bits = m_values.data();
  if (m_job.brushMask) {
    m_job.brush->MaskRow(x, y, count, m_job.brushOrigin, bits);
  } else {
    const Mapping& map = m_job.maskMap;
    if (map.columns == nullptr) {
      ReadPixels(*m_job.mask, map.X(x), map.Y(y), count, bits);
    } else {
      LONG my = map.Y(y);
      // With a column map, each mask pixel is read on its own at its mapped column.
      for (std::size_t i = 0; i < count; ++i) ReadPixels(*m_job.mask, map.X(x + static_cast<LONG>(i)), my, 1, bits + i);
    }
  }
  std::uint32_t ones = PixelMask(m_bpp);
  // Any non-zero mask value becomes all ones of the pixel's width. The packed mask then selects
  // foreground or background bit for bit in Rop4Row.
  for (std::size_t i = 0; i < count; ++i) bits[i] = bits[i] ? ones : 0;
  PackPixels(bits, count, m_bpp, bitOffset, m_maskBytes.data());
}

// ---- Breakdown plumbing -------------------------------------------------------------------------
bool DeviceTargetOf(SURFOBJ* pso, DeviceTarget& out) {
  if (pso == nullptr) return false;
  SurfaceState* state = FindSurface(pso->hsurf);
  // A surface with no recorded state reports no hooks, so DriverHook returns null for it.
  out.hooks = state ? state->hooks : 0;
  // Prefers the SURFOBJ's own hdev, and otherwise the hdev recorded with the surface.
  HDEV hdev = pso->hdev ? pso->hdev : (state ? state->so.hdev : nullptr);
  return FindDevice(hdev, out.device);
}

PFN DriverHook(const DeviceTarget& target, FLONG hookFlag, ULONG index) {
  // Returns null when the surface did not hook that call, or when the index falls outside the hook
  // table.
  if (!(target.hooks & hookFlag) || index >= kHookSlots) return nullptr;
  return target.device.hooks[index];
}

// Entered is true only for the outermost scope. The depth is raised and lowered in every case, so
// nesting stays balanced.
BreakdownScope::BreakdownScope() : m_entered(t_breakdownDepth == 0) { ++t_breakdownDepth; }
BreakdownScope::~BreakdownScope() { --t_breakdownDepth; }

TempBitmap::TempBitmap(ULONG format, LONG width, LONG height, const SURFOBJ* device) {
  m_handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr));
  if (m_handle == nullptr) return;
  m_so = EngLockSurface(m_handle);
  // Copies the device's dhpdev and hdev, so a driver that receives this bitmap sees it as
  // belonging to its own device.
  if (m_so != nullptr && device != nullptr) {
    m_so->dhpdev = device->dhpdev;
    m_so->hdev = device->hdev;
  }
}

TempBitmap::~TempBitmap() {
  // Unlocks the surface before deleting it.
  if (m_so != nullptr) EngUnlockSurface(m_so);
  if (m_handle != nullptr) EngDeleteSurface(m_handle);
}

// ---- The common blit --------------------------------------------------------------------------------
BOOL BlitInternal(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                  const RECTL& trgRectIn, POINTL srcPt, POINTL maskPt, BRUSHOBJ* pbo, POINTL brushOrg, ROP4 rop4) {
  std::uint8_t fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  bool masked = fore != back;
  bool needSource = RopNeeds(rop4, RopUsesSource);
  bool needPattern = RopNeeds(rop4, RopUsesPattern);
  if (psoTrg == nullptr || (needSource && psoSrc == nullptr)) return FALSE;
  RECTL trgRect = Normalized(trgRectIn);
  // Device surfaces are broken down before any engine-bitmap access of the target.
  if (IsDeviceManaged(psoTrg))
    return BlitToDevice(psoTrg, psoSrc, psoMask, pco, pxlo, trgRect, srcPt, maskPt, pbo, brushOrg, rop4);

  Bitmap target;
  ClipShape clip;
  if (!BitmapOf(psoTrg, target) || !ClipShapeOf(pco, clip)) return FALSE;
  RECTL area = IntersectRect(trgRect, target.Bounds());
  if (clip.kind != ClipShape::None)
    area = IntersectRect(area, clip.kind == ClipShape::Rect ? clip.rect : clip.region->Bounds());
  if (IsEmptyRect(area)) return TRUE;

  BlitJob job;
  job.target = target;
  job.fore = fore;
  job.back = back;

  // Source: read back a device source, copy one that shares the target's rows.
  Bitmap source;
  RowSnapshot snapshot;
  std::unique_ptr<TempBitmap> readBack;
  std::unique_ptr<BreakdownScope> scope;
  Translator xlate(pxlo);
  if (needSource) {
    // dx and dy map target coordinates to source coordinates. For example, srcPt (100,50) with
    // trgRect starting at (10,0) gives dx=90 and dy=50.
    LONG dx = srcPt.x - trgRect.left, dy = srcPt.y - trgRect.top;
    if (IsDeviceManaged(psoSrc)) {
      // The scope is held until the blit returns. A read-back therefore cannot run inside another
      // breakdown.
      scope = std::make_unique<BreakdownScope>();
      RECTL want = IntersectRect(Shifted(area, dx, dy), RECTL{0, 0, psoSrc->sizlBitmap.cx, psoSrc->sizlBitmap.cy});
      if (!scope->Entered() || IsEmptyRect(want) || !ReadBack(psoSrc, want, readBack)) return FALSE;
      if (!BitmapOf(readBack->Get(), source)) return FALSE;
      // Rebases the offsets into the read-back bitmap. Continuing the example, if want.left=100
      // then dx becomes -10, so target x=10 maps to read-back x=0.
      dx -= want.left;
      dy -= want.top;
    } else if (!BitmapOf(psoSrc, source)) {
      return FALSE;
    }
    // Removes target pixels whose source would fall outside the source bitmap.
    area = IntersectRect(area, Shifted(source.Bounds(), -dx, -dy));
    if (IsEmptyRect(area)) return TRUE;
    if (Overlaps(source, target)) {
      snapshot.Take(source, area.top + dy, area.bottom + dy);
      // The snapshot starts at source row area.top+dy, so dy becomes -area.top and target row
      // area.top maps to snapshot row 0.
      dy -= area.top + dy;
      source = snapshot.view;
    }
    job.source = &source;
    job.sourceMap.dx = dx;
    job.sourceMap.dy = dy;
    job.xlate = &xlate;
  }

  BrushSource brush;
  bool brushLoaded = false;
  // The brush is also loaded for a masked ROP without a mask surface, because the brush may carry
  // the mask. A load failure is fatal only when the pattern itself is needed.
  if (needPattern || (masked && psoMask == nullptr)) {
    brushLoaded = brush.Load(pbo, target.bpp);
    if (needPattern && !brushLoaded) return FALSE;
  }
  if (brushLoaded) {
    job.brush = &brush;
    job.brushOrigin = brushOrg;
  }

  Bitmap mask;
  if (masked) {
    if (psoMask != nullptr) {
      // The mask surface must be 1 bpp.
      if (!BitmapOf(psoMask, mask) || mask.bpp != 1) return FALSE;
      LONG dx = maskPt.x - trgRect.left, dy = maskPt.y - trgRect.top;
      area = IntersectRect(area, Shifted(mask.Bounds(), -dx, -dy));
      if (IsEmptyRect(area)) return TRUE;
      job.mask = &mask;
      job.maskMap.dx = dx;
      job.maskMap.dy = dy;
    } else if (brushLoaded && brush.HasMask()) {
      job.brushMask = true;
    } else {
      return FALSE;
    }
  }

  Blitter blitter(job);
  // Each clip rectangle within area is drawn by the same Blitter, which keeps its buffers and
  // caches from one rectangle to the next.
  ForEachClipRect(clip, area, [&blitter](const RECTL& r) { blitter.Rect(r); });
  // Raises the target's iUniq to mark its contents as changed.
  ++psoTrg->iUniq;
  return TRUE;
}

BOOL BrushBlit(SURFOBJ* pso, SURFOBJ* psoMask, POINTL maskPt, CLIPOBJ* pco, const RECTL& rect, BRUSHOBJ* pbo,
               POINTL brushOrg, ROP4 rop4) {
  if (pso == nullptr) return FALSE;
  // Engine bitmaps are drawn directly. Device surfaces go to the driver's DrvBitBlt, under a
  // breakdown scope.
  if (!IsDeviceManaged(pso))
    return BlitInternal(pso, nullptr, psoMask, pco, nullptr, rect, POINTL{0, 0}, maskPt, pbo, brushOrg, rop4);
  DeviceTarget device;
  if (!DeviceTargetOf(pso, device)) return FALSE;
  auto bitBlt = reinterpret_cast<PFN_DrvBitBlt>(DriverHook(device, HOOK_BITBLT, INDEX_DrvBitBlt));
  if (bitBlt == nullptr) return FALSE;
  BreakdownScope scope;
  if (!scope.Entered()) return FALSE;
  RECTL target = rect;
  // The mask point is passed only when there is a mask.
  return bitBlt(pso, nullptr, psoMask, pco, nullptr, &target, nullptr, psoMask ? &maskPt : nullptr, pbo, &brushOrg,
                rop4);
}

BOOL PaintArea(SURFOBJ* pso, const Region& area, BRUSHOBJ* pbo, POINTL brushOrg, ROP4 rop4) {
  if (area.IsEmpty()) return TRUE;
  TempClip clip(area);
  // The region becomes the clip and its bounds become the target rectangle.
  return BrushBlit(pso, nullptr, POINTL{0, 0}, clip.Get(), area.Bounds(), pbo, brushOrg, rop4);
}

}  // namespace platform::engine

using namespace platform::engine;

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) try {
  // When LogEngineCall returns true, the call reports success without drawing.
  if (LogEngineCall("EngBitBlt", psoTrg, psoSrc, rop4, prclTrg)) return TRUE;
  if (prclTrg == nullptr) return FALSE;
  // A missing point defaults to (0,0).
  POINTL src = pptlSrc ? *pptlSrc : POINTL{0, 0};
  POINTL mask = pptlMask ? *pptlMask : POINTL{0, 0};
  POINTL brush = pptlBrush ? *pptlBrush : POINTL{0, 0};
  // Only the two ROP3 bytes of rop4 are kept.
  return BlitInternal(psoTrg, psoSrc, psoMask, pco, pxlo, *prclTrg, src, mask, pbo, brush, rop4 & 0xFFFF);
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) try {
  // 0xCCCC is SRCCOPY in both ROP bytes, so the copy is unmasked.
  if (LogEngineCall("EngCopyBits", psoDest, psoSrc, 0xCCCC, prclDest)) return TRUE;
  if (psoDest == nullptr || psoSrc == nullptr || prclDest == nullptr || pptlSrc == nullptr) return FALSE;
  // Reading a device surface takes DrvCopyBits: the same hook family.
  if (IsDeviceManaged(psoSrc)) return FALSE;
  if (IsDeviceManaged(psoDest)) {
    DeviceTarget device;
    if (!DeviceTargetOf(psoDest, device)) return FALSE;
    auto bitBlt = reinterpret_cast<PFN_DrvBitBlt>(DriverHook(device, HOOK_BITBLT, INDEX_DrvBitBlt));
    if (bitBlt == nullptr) return FALSE;
    BreakdownScope scope;
    if (!scope.Entered()) return FALSE;
    // A device target becomes DrvBitBlt with SRCCOPY. The mask, brush and brush origin are not
    // needed for a plain copy.
    return bitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
  }
  return BlitInternal(psoDest, psoSrc, nullptr, pco, pxlo, *prclDest, *pptlSrc, POINTL{0, 0}, nullptr, POINTL{0, 0},
                      0xCCCC);
} catch (...) {
  // Any exception is reported through FailedCall as FALSE instead of leaving the engine entry
  // point.
  return platform::FailedCall(FALSE);
}
