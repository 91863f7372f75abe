/*
 * Builds N-up sheets by converting each band of a logical page straight into the whole-sheet
 * planes in `pdev->planes`, at the page's cell. MappedBand places the band through MapRectToPage,
 * the halftone phase is anchored at that spot, and ConvertPixels writes one-bit planes directly;
 * the two-bit path converts into temporary planes and splits them into the page planes.
 * StartCompose reports the sheet complete on the last band once `sheetPageIndex` reaches the cell
 * count, and OutputNupSheet then frames, overlays, writes and clears the planes.
 * FinishPendingSheet puts out a part-filled sheet, and DropPendingSheet discards one. Colour
 * conversions add their inks to `inkMask`.
 */
#include "NupSheet.h"

#include <algorithm>
#include <cstring>

#include "BandPipeline.h"
#include "Overlay.h"
#include "PageLayout.h"
#include "PageMapping.h"
#include "PageStream.h"
#include "PendingParts.h"
#include "SpoolBuffer.h"

namespace {

using Wide = long long;

// These tables are indexed by plane number in the order that the loops from FirstPlane up to
// kPlaneK walk.
constexpr uint32_t kPlaneCodes[4] = {kPlaneCodeC, kPlaneCodeM, kPlaneCodeY, kPlaneCodeK};
constexpr DWORD kInkBits[4] = {INK_BIT_C, INK_BIT_M, INK_BIT_Y, INK_BIT_K};

// A monochrome job writes only the K plane, and a colour job writes C through K.
int FirstPlane(const PDEV* pdev) { return IsColourJob(pdev) ? kPlaneC : kPlaneK; }

uint32_t Cells(const PDEV* pdev) {
  // A zero or negative column or row count counts as one, so a 2x2 setting gives 4 cells and an
  // unset one gives 1.
  return static_cast<uint32_t>(std::max<int>(pdev->devmode.Private.NupColumns, 1) *
                               std::max<int>(pdev->devmode.Private.NupRows, 1));
}

// Plane lines of a whole sheet.
uint32_t SheetLines(const PDEV* pdev) {
  // With two bits, each page line takes four plane lines, so 7000 lines that are also doubled
  // become 7000*2*4 = 56000.
  uint32_t lines = pdev->planeHeight;
  if (DoublesLines(pdev)) lines *= 2;
  if (UsesTwoBits(pdev)) lines *= 4;
  return lines;
}

// The band in page-plane coordinates: its part of the logical page, turned
// and moved to the cell.
RECTL MappedBand(const PDEV* pdev, const BandSource& source) {
  // A turned band swaps its width and its line count before it is mapped.
  const LONG w = pdev->landscapeSwap ? source.lines : source.width;
  const LONG h = pdev->landscapeSwap ? source.width : source.lines;
  RECTL rect{pdev->bandX, pdev->bandY, pdev->bandX + w, pdev->bandY + h};
  MapRectToPage(pdev, &rect);
  return rect;
}

// Sets `complete` and tells whether there is anything to convert.
bool StartCompose(PDEV* pdev, BOOL* complete, BandLines* band) {
  *band = CurrentBandLines(pdev);
  *complete = band->last && pdev->sheetPageIndex >= Cells(pdev) ? TRUE : FALSE;
  // Without transform handle 0, or with an empty band, the caller returns TRUE and the band is
  // skipped; `*complete` has already been set by then.
  return pdev->colorModule.transforms[0] && band->lines > 0;
}

BOOL WriteWholePlanes(PDEV* pdev, uint32_t lines) {
  const uint32_t bytes = lines * pdev->planeBytesPerLine;
  // The whole sheet goes out as a single block of `lines` lines per plane.
  pdev->blockLineCount = lines;
  for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) {
    BYTE* base = pdev->planes.plane[plane];
    if (!base) return FALSE;
    PlaneBlockBuffer whole{base, base + bytes, bytes, bytes};
    if (!WritePlaneBlock(pdev, kPlaneCodes[plane], &whole)) return FALSE;
  }
  return TRUE;
}

// `lines` white lines per plane as one block.
BOOL WriteWhitePlanes(PDEV* pdev, uint32_t lines) {
  const uint32_t bytes = lines * pdev->planeBytesPerLine;
  // GPTR memory is zero-filled, which is white; allocating at least one byte keeps zero lines from
  // failing the allocation.
  BYTE* white = static_cast<BYTE*>(GlobalAlloc(GPTR, std::max<uint32_t>(bytes, 1)));
  if (!white) return FALSE;
  BOOL ok = TRUE;
  pdev->blockLineCount = lines;
  for (int plane = FirstPlane(pdev); plane <= kPlaneK && ok; ++plane) {
    PlaneBlockBuffer block{white, white + bytes, bytes, bytes};
    ok = WritePlaneBlock(pdev, kPlaneCodes[plane], &block);
  }
  GlobalFree(white);
  return ok;
}

// The sheet 256 lines at a time through the block buffers; the last block
// is filled up with white, so that every block is whole.
BOOL WriteSheetByBlocks(PDEV* pdev, uint32_t lines) {
  const uint32_t blockLines = pdev->blockLines, bpl = pdev->planeBytesPerLine;
  // The line count is rounded up to whole blocks: 1000 lines at 256 a block gives 1024, so the
  // blocks start at 0, 256, 512 and 768, and the last one copies 232 lines.
  uint32_t target = (lines + blockLines - 1) / blockLines * blockLines;
  // A two-bit sheet is written out to at least `planeLines`, so blocks past the sheet's own lines
  // copy nothing.
  if (UsesTwoBits(pdev)) target = std::max(target, pdev->planeLines);
  for (uint32_t y = 0; y < target; y += blockLines) {
    const uint32_t n = y < lines ? std::min(blockLines, lines - y) : 0;
    pdev->blockLineCount = blockLines;
    for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) {
      PlaneBlockBuffer& block = pdev->blocks[plane];
      if (!block.base || !pdev->planes.plane[plane]) return FALSE;
      // The offset is computed in 64 bits so that y * bpl cannot overflow on a tall sheet.
      if (n) std::memcpy(block.base, pdev->planes.plane[plane] + Wide{y} * bpl, Wide{n} * bpl);
      block.filled = blockLines * bpl;
      block.cursor = block.base + block.filled;
      if (!WritePlaneBlock(pdev, kPlaneCodes[plane], &block)) return FALSE;
    }
  }
  return TRUE;
}

void ClearSheetPlanes(PDEV* pdev) {
  // All four planes are cleared over the sheet's full line count, whatever the job's colour.
  const Wide bytes = Wide{SheetLines(pdev)} * pdev->planeBytesPerLine;
  for (int plane = kPlaneC; plane <= kPlaneK; ++plane)
    if (pdev->planes.plane[plane]) std::memset(pdev->planes.plane[plane], 0, static_cast<std::size_t>(bytes));
}

}  // namespace

BOOL ComposeBand1Bit(PDEV* pdev, SURFOBJ* bandSurfObj, BOOL* complete) {
  BandLines band;
  if (!StartCompose(pdev, complete, &band)) return TRUE;
  BandSource source;
  if (!GetBandSource(pdev, bandSurfObj, band.lines, &source)) return FALSE;
  // A band without bits has nothing to convert and counts as success.
  if (!source.bits) return TRUE;
  const RECTL destination = MappedBand(pdev, source);
  // The screen is anchored at the destination's corner, so the halftone pattern continues across
  // bands and cells.
  SetHalftoneScreenPhase(JobScreens(pdev), destination.left, destination.top);
  BYTE** p = pdev->planes.plane;
  const bool colour = IsColourJob(pdev);
  // One bit per pixel, with the height doubled when lines are doubled; a monochrome job passes
  // only the K plane, with a plane count of 1.
  PlaneSetDesc planes{static_cast<int32_t>(pdev->planeBitsPerLine),
                      static_cast<int32_t>(pdev->planeHeight * (DoublesLines(pdev) ? 2 : 1)),
                      static_cast<int32_t>(pdev->planeBytesPerLine),
                      colour ? 4 : 1,
                      1,
                      0,
                      {colour ? p[kPlaneC] : nullptr, colour ? p[kPlaneM] : nullptr, colour ? p[kPlaneY] : nullptr,
                       p[kPlaneK]}};
  const RECTL sourceRect{0, 0, source.width, source.lines};
  const DWORD result = ConvertPixels(pdev, source, source.lines, sourceRect, destination, planes, destination);
  ReleaseBandSource(pdev, bandSurfObj, &source);
  // A zero result means the conversion failed; otherwise its ink bits are added to the mask for
  // colour jobs.
  if (colour) pdev->inkMask |= result & INK_BITS_ALL;
  return result ? TRUE : FALSE;
}

BOOL ComposeBand2Bit(PDEV* pdev, SURFOBJ* bandSurfObj, BOOL* complete) {
  BandLines band;
  if (!StartCompose(pdev, complete, &band)) return TRUE;
  BandSource source;
  if (!GetBandSource(pdev, bandSurfObj, band.lines, &source)) return FALSE;
  if (!source.bits) return TRUE;
  const RECTL mapped = MappedBand(pdev, source);
  const LONG top = std::max<LONG>(mapped.top, 0);
  const LONG bottom = std::min<LONG>(mapped.bottom, static_cast<LONG>(pdev->planeHeight));
  // A band that lies wholly outside the page rows, or has no width, is released and counts as
  // success.
  if (top >= bottom || mapped.left >= mapped.right) {
    ReleaseBandSource(pdev, bandSurfObj, &source);
    return TRUE;
  }
  const uint32_t lines = static_cast<uint32_t>(bottom - top);
  // Two-bit lines hold four pixels per byte, so 4961 pixels take 1241 bytes.
  const uint32_t bytes2 = (pdev->planeBitsPerLine + 3) / 4;
  const bool colour = IsColourJob(pdev);
  BYTE* temp[4]{};
  bool ok = true;
  for (int plane = FirstPlane(pdev); plane <= kPlaneK && ok; ++plane) {
    temp[plane] = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(Wide{bytes2} * lines)));
    ok = temp[plane] != nullptr;
  }
  DWORD result = 0;
  if (ok) {
    // The band's own lines, at the cell's pixels; the rows above the page
    // (a negative top) are left out by the clip.
    const RECTL destination{mapped.left, mapped.top - top, mapped.right, mapped.bottom - top};
    // The clip covers only the page rows that the band reaches, at the cell's columns.
    const RECTL clip{mapped.left, 0, mapped.right, static_cast<LONG>(lines)};
    SetHalftoneScreenPhase(JobScreens(pdev), mapped.left, top);
    PlaneSetDesc planes{static_cast<int32_t>(pdev->planeBitsPerLine), static_cast<int32_t>(lines),
                        static_cast<int32_t>(bytes2), colour ? 4 : 1, 2, 0, {temp[0], temp[1], temp[2], temp[3]}};
    const RECTL sourceRect{0, 0, source.width, source.lines};
    result = ConvertPixels(pdev, source, source.lines, sourceRect, destination, planes, clip);
    const uint32_t bpl = pdev->planeBytesPerLine;
    for (int plane = FirstPlane(pdev); plane <= kPlaneK && result; ++plane) {
      // A plane whose ink bit is not in the result is left untouched in the page planes.
      if (!(result & kInkBits[plane]) || !pdev->planes.plane[plane]) continue;
      SplitTwoBitLines(temp[plane], bytes2, lines, pdev->planes.plane[plane] + 4 * Wide{top} * bpl, bpl,
                       static_cast<uint32_t>(std::max<LONG>(mapped.left, 0)),
                       static_cast<uint32_t>(std::max<LONG>(mapped.right, 0)));
    }
  }
  // The temporary planes are freed on every path, including a failed allocation.
  for (BYTE* t : temp)
    if (t) GlobalFree(t);
  ReleaseBandSource(pdev, bandSurfObj, &source);
  if (colour) pdev->inkMask |= result & INK_BITS_ALL;
  return result ? TRUE : FALSE;
}

BOOL OutputNupSheet(PDEV* pdev) {
  const uint32_t lines = SheetLines(pdev);
  const PrivateDevmode& p = pdev->devmode.Private;
  BYTE* k = pdev->planes.plane[kPlaneK];
  // Cell frames are drawn only on multi-cell sheets that ask for them, never for booklet or
  // poster, and only into the K plane.
  if (Cells(pdev) > 1 && p.PageBorderCopy && !IsBooklet(pdev) && !IsPoster(pdev) && k) {
    if (DrawnDoubled300(pdev))
      DrawCellFramesDoubled300(pdev, k, pdev->planeBytesPerLine, lines);
    else
      DrawCellFrames(pdev, k, pdev->planeBytesPerLine, lines);
  }
  BYTE* planes[4]{};
  // A monochrome job hands the overlay null C, M and Y planes, so the form inks only K.
  for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) planes[plane] = pdev->planes.plane[plane];
  // OverlayPage takes the form afresh for this sheet and merges it across all its lines.
  OverlayPage(pdev, planes);

  BOOL ok;
  if (pdev->compress) {
    ok = WriteWholePlanes(pdev, lines);
    // A compressed two-bit sheet that is shorter than `planeLines` is padded with a white block up
    // to that length.
    if (ok && UsesTwoBits(pdev) && lines < pdev->planeLines) ok = WriteWhitePlanes(pdev, pdev->planeLines - lines);
  } else {
    ok = WriteSheetByBlocks(pdev, lines);
  }
  // This reset and the clearing run even when a write fails, so the next sheet starts empty.
  pdev->blackAsK = 0;
  pdev->blockLineCount = 0;
  ClearSheetPlanes(pdev);
  if (!ok) return FALSE;
  return FinishPagePlanes(pdev);
}

BOOL FinishPendingSheet(PDEV* pdev) {
  // When there is no PDEV, no page is on the sheet, or the job is not N-up, there is nothing to
  // put out.
  if (!pdev || !pdev->sheetPageIndex || !pdev->nupFlags) return TRUE;
  BOOL ok = FALSE;
  if (IsBandingMode(pdev)) {
    // Banding mode sends the final band through OutputBand; plane mode locks the surface and
    // outputs the whole page.
    ok = pdev->bandSurfObj ? OutputBand(pdev->bandSurfObj, TRUE) : FALSE;
  } else if (SURFOBJ* so = pdev->surface ? EngLockSurface(pdev->surface) : nullptr) {
    ok = OutputPlanePage(so);
    EngUnlockSurface(so);
  }
  if (!ok) return FALSE;
  if (!FlushSpoolBuffer(pdev)) {
    // The failed flush is recorded in the PDEV's state before FALSE is returned.
    pdev->state |= kStateOutputFailed;
    return FALSE;
  }
  return TRUE;
}

void DropPendingSheet(PDEV* pdev) {
  // Only banding mode composes into the page planes, so only banding mode clears them here.
  if (pdev->sheetPageIndex && IsBandingMode(pdev)) ClearSheetPlanes(pdev);
  pdev->sheetPageIndex = 0;
}
