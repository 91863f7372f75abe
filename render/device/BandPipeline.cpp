#include "BandPipeline.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "NupSheet.h"
#include "Overlay.h"
#include "PageStream.h"
#include "PjlStream.h"
#include "Rotation.h"
#include "ScreenSelection.h"

namespace {

using Wide = long long;

constexpr uint32_t kPlaneCodes[4] = {kPlaneCodeC, kPlaneCodeM, kPlaneCodeY, kPlaneCodeK};

// The planes a job writes: C, M, Y and K for colour jobs, K alone otherwise.
int FirstPlane(const PDEV* pdev) { return IsColourJob(pdev) ? kPlaneC : kPlaneK; }

uint32_t BlockBytes(const PDEV* pdev, const PlaneBlockBuffer& block) {
  return block.capacity ? block.capacity : (pdev->blockLines + 1) * pdev->planeBytesPerLine;
}

// An abandoned page may leave lines in the blocks: a page starts on empty,
// white blocks.
void ResetBlocks(PDEV* pdev) {
  for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) {
    PlaneBlockBuffer& block = pdev->blocks[plane];
    if (!block.base) continue;
    if (block.filled) std::memset(block.base, 0, BlockBytes(pdev, block));
    block.cursor = block.base;
    block.filled = 0;
  }
  pdev->blockLineCount = 0;
}

// Writes `lines` lines of every plane's block as they stand (white where
// nothing was put). The uncompressed record carries the filled bytes, so
// the count is set to the whole block.
BOOL WriteBlocks(PDEV* pdev, uint32_t lines) {
  pdev->blockLineCount = lines;
  for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) {
    PlaneBlockBuffer& block = pdev->blocks[plane];
    if (!block.base) return FALSE;
    block.filled = lines * pdev->planeBytesPerLine;
    block.cursor = block.base + block.filled;
    if (!WritePlaneBlock(pdev, kPlaneCodes[plane], &block)) return FALSE;
  }
  return TRUE;
}

void AdvanceBlocks(PDEV* pdev, uint32_t lines) {
  const uint32_t bytes = lines * pdev->planeBytesPerLine;
  for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) {
    PlaneBlockBuffer& block = pdev->blocks[plane];
    block.cursor += bytes;
    block.filled += bytes;
  }
  pdev->blockLineCount += lines;
}

void AdvanceScreenRows(PDEV* pdev, uint32_t lines) {
  HalftoneScreenSet* set = JobScreens(pdev);
  for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) {
    HalftoneScreen& s = set->planes[plane];
    if (s.width <= 0 || s.height <= 0) continue;
    s.phaseY = static_cast<int32_t>((Wide{s.phaseY} + lines) % s.height);
  }
}

// The page's destination on the planes: origin, width and lines after any
// doubling.
struct Destination {
  int32_t x0, y0;
  uint32_t width, lines;
};

// The page starts where its placement put it, as in plane mode: at the
// binding offsets, or right-aligned on a paper fed long edge first, which
// the binding offsets alone left at the paper's left edge.
Destination BandDestination(const PDEV* pdev, uint32_t lines) {
  Destination d{pdev->cellX, pdev->cellY, pdev->landscapeSwap ? pdev->drawAreaHeight : pdev->drawAreaWidth, lines};
  if (DoublesLines(pdev)) {
    d.lines *= 2;
    d.y0 *= 2;
  }
  if (DrawnDoubled300(pdev)) {
    d.width *= 2;
    d.x0 *= 2;
  }
  return d;
}

// The split of one two-bit byte (pixels p0..p3, p0 in the top bits): [0]
// the low bits of p0..p3 in bits 7..4, [1] their high bits there.
struct SplitTable {
  std::array<std::array<BYTE, 256>, 2> nibble{};
  SplitTable() {
    for (int v = 0; v < 256; ++v) {
      BYTE low = 0, high = 0;
      for (int i = 0; i < 4; ++i) {
        const int pixel = (v >> (6 - 2 * i)) & 3;
        if (pixel & 1) low |= static_cast<BYTE>(0x80 >> i);
        if (pixel & 2) high |= static_cast<BYTE>(0x80 >> i);
      }
      nibble[0][v] = low;
      nibble[1][v] = high;
    }
  }
};
const SplitTable& Split() {
  static const SplitTable table;
  return table;
}

// Temporary two-bit planes for one band.
struct TwoBitPlanes {
  BYTE* plane[4]{};
  ~TwoBitPlanes() {
    for (BYTE* p : plane)
      if (p) GlobalFree(p);
  }
};

}  // namespace

bool DoublesLines(const PDEV* pdev) {
  return (pdev->resolution == 600 && (pdev->resolutionFlags & kResolution600x1200)) || DrawnDoubled300(pdev);
}
bool DrawnDoubled300(const PDEV* pdev) {
  return pdev->resolution == 300 && (pdev->resolutionFlags & kResolutionDoubled300);
}
bool UsesTwoBits(const PDEV* pdev) { return (pdev->resolutionFlags & kResolutionTwoBit) != 0; }

HalftoneScreenSet* JobScreens(PDEV* pdev) { return IsColourJob(pdev) ? &pdev->screensColor : &pdev->screensMono; }

bool EnsureJobScreens(PDEV* pdev) {
  bool built = true;
  if (IsColourJob(pdev)) {
    if (!HasAllScreenMatrices(pdev->screensColor)) built = BuildJobScreens(pdev, kNoToneCurves);
  } else if (!HasScreenMatrices(pdev->screensMono)) {
    built = BuildMonoJobScreens(pdev, kNoToneCurves);
  }
  if (!built) FailJob(pdev, GetLastError());
  return built;
}

uint32_t WhiteLineBytes(const PDEV* pdev) {
  return std::max((pdev->pageWidth + 7) / 8 * 8, pdev->planeBytesPerLine);
}

BandLines CurrentBandLines(const PDEV* pdev) {
  const Wide extent = pdev->landscapeSwap ? pdev->cellWidth : pdev->cellHeight;
  const Wide done = 8 * Wide{pdev->bandLinesDone};
  if (8 * (Wide{pdev->bandLinesDone} + pdev->bandStep) >= extent)
    return BandLines{static_cast<uint32_t>(std::max<Wide>(extent - done, 0)), true};
  return BandLines{8 * pdev->bandStep, false};
}

BOOL GetBandSource(PDEV* pdev, SURFOBJ* band, uint32_t lines, BandSource* out) {
  *out = BandSource{};
  if (!band || !band->pvScan0) return FALSE;
  const LONG cx = band->sizlBitmap.cx, cy = band->sizlBitmap.cy;
  RECTL rect = pdev->landscapeSwap
                   ? RECTL{0, 0, static_cast<LONG>(lines), static_cast<LONG>(pdev->drawAreaHeight)}
                   : RECTL{0, 0, static_cast<LONG>(pdev->drawAreaWidth), static_cast<LONG>(lines)};
  // An N-up band holds one logical page: nothing right of (below) it may
  // reach the next cell.
  if (UsesNup(pdev)) {
    if (pdev->landscapeSwap)
      rect.bottom = std::min<LONG>(rect.bottom, static_cast<LONG>(pdev->cellHeight));
    else
      rect.right = std::min<LONG>(rect.right, static_cast<LONG>(pdev->cellWidth));
  }
  rect.right = std::min(rect.right, cx);
  rect.bottom = std::min(rect.bottom, cy);
  if (rect.right <= 0 || rect.bottom <= 0) return TRUE;  // nothing to convert
  const ULONG type = SourceRotationType(pdev);
  if (type == kSourceTurnNone) {
    out->bits = static_cast<const BYTE*>(band->pvScan0);
    out->stride = band->lDelta;
    out->width = rect.right;
    out->lines = rect.bottom;
    return TRUE;
  }
  LONG rowBytes = 0;
  BYTE* turned = RotateSourceBitmap(pdev, band, &rect, &rowBytes);
  if (!turned) return FALSE;
  out->bits = out->turned = turned;
  out->stride = rowBytes;
  const bool quarter = type != kSourceTurnHalf;
  out->width = quarter ? rect.bottom - rect.top : rect.right - rect.left;
  out->lines = quarter ? rect.right - rect.left : rect.bottom - rect.top;
  return TRUE;
}

void ReleaseBandSource(PDEV* pdev, SURFOBJ* band, BandSource* source) {
  if (source->turned) ReleaseTurnedBits(pdev, band, source->turned);
  *source = BandSource{};
}

BITMAPINFOHEADER BandSourceHeader(const BandSource& source, LONG lines) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  // The row distance in pixels, so that the module's DIB stride is ours.
  h.biWidth = source.stride / 3;
  h.biHeight = -lines;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_DEVICE_RGB;
  h.biSizeImage = static_cast<DWORD>(Wide{lines} * source.stride);
  return h;
}

DWORD ConvertPixels(PDEV* pdev, const BandSource& source, LONG sourceLines, const RECTL& sourceRect,
                    const RECTL& destination, const PlaneSetDesc& planes, const RECTL& clip) {
  const ColorTransformHandle transform = pdev->colorModule.transforms[0];
  if (!transform || !source.bits || sourceLines <= 0) return CONVERT_RESULT_DONE;
  const BITMAPINFOHEADER header = BandSourceHeader(source, sourceLines);
  const HalftoneScreenSet* screens = JobScreens(pdev);
  if (!IsColourJob(pdev)) {
    if (!pdev->colorModule.TranslateStretchRGBBitmapToGrayBinary) return 0;
    return pdev->colorModule.TranslateStretchRGBBitmapToGrayBinary(transform, source.bits, &header, &sourceRect,
                                                                   &destination, &planes, &clip, screens, 0);
  }
  if (pdev->vuzedIvori.module && pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC)
    return pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC(transform, source.bits, &header, &sourceRect,
                                                                &destination, &planes, &clip, screens, 0,
                                                                pdev->vuzedIvori.module);
  if (!pdev->colorModule.TranslateStretchRGBBitmapToBinary) return 0;
  return pdev->colorModule.TranslateStretchRGBBitmapToBinary(transform, source.bits, &header, &sourceRect,
                                                             &destination, &planes, &clip, screens, 0);
}

void SplitTwoBitLines(const BYTE* source, uint32_t bytes2, uint32_t lines, BYTE* destination, uint32_t bytes1,
                      uint32_t left, uint32_t right) {
  right = std::min(right, bytes1 * 8);
  if (left >= right) return;
  const SplitTable& t = Split();
  const uint32_t first = left / 8, last = (right - 1) / 8;
  for (uint32_t k = 0; k < lines; ++k) {
    const BYTE* in = source + Wide{k} * bytes2;
    BYTE* low = destination + 4 * Wide{k} * bytes1;
    BYTE* high = low + bytes1;
    for (uint32_t j = first; j <= last; ++j) {
      const BYTE a = 2 * j < bytes2 ? in[2 * j] : 0;
      const BYTE b = 2 * j + 1 < bytes2 ? in[2 * j + 1] : 0;
      BYTE mask = 0xFF;
      if (j == first) mask &= static_cast<BYTE>(0xFF >> (left % 8));
      if (j == last && right % 8) mask &= static_cast<BYTE>(0xFF00 >> (right % 8));
      low[j] |= static_cast<BYTE>((t.nibble[0][a] | (t.nibble[0][b] >> 4)) & mask);
      high[j] |= static_cast<BYTE>((t.nibble[1][a] | (t.nibble[1][b] >> 4)) & mask);
    }
  }
}

BOOL CheckAbortAndOutputBand(SURFOBJ* bandSurfObj) {
  PDEV* pdev = CheckedPdev(bandSurfObj);
  if (!pdev) return FALSE;
  if (EngCheckAbort(bandSurfObj)) {
    // The page records end only a page the stream has begun.
    WriteAbortPageEnd(pdev);
    return FALSE;
  }
  if (pdev->bandStep == 0) return TRUE;
  return OutputBand(bandSurfObj, FALSE);
}

BOOL OutputBand(SURFOBJ* bandSurfObj, BOOL sheetEnd) {
  PDEV* pdev = CheckedPdev(bandSurfObj);
  if (!pdev) return FALSE;
  // A band walk outside a document has no stream to go to.
  if (!(pdev->state & kStateDocumentStarted) || !pdev->spool.base) return TRUE;
  if (pdev->whiteLines) std::memset(pdev->whiteLines, 0, WhiteLineBytes(pdev));
  const bool nup = UsesNup(pdev);
  const bool twoBit = UsesTwoBits(pdev);

  BOOL complete = TRUE;
  if (nup && !sheetEnd) {
    const BOOL composed = twoBit ? ComposeBand2Bit(pdev, bandSurfObj, &complete)
                                 : ComposeBand1Bit(pdev, bandSurfObj, &complete);
    if (!composed) return FALSE;
  }
  if (!complete) return TRUE;

  BOOL headerNow = FALSE;
  if ((pdev->state & kStateJobHeaderDue) && pdev->pagesSent == 0) {
    if (!WritePjlJobHeader(pdev)) return FALSE;
    pdev->state |= kStateJobBegun;
    headerNow = TRUE;
  }
  pdev->state &= ~kStateJobHeaderDue;
  if (nup || pdev->bandLinesDone == 0) {
    if (!EnsureJobScreens(pdev)) return FALSE;
    if (!StartPageStream(pdev, headerNow)) {
      WriteAbortPageEnd(pdev);  // closes the encoders a part-written start opened
      return FALSE;
    }
  }

  BOOL result;
  if (nup)
    result = OutputNupSheet(pdev);
  else
    result = twoBit ? ConvertBand2Bit(pdev, bandSurfObj) : ConvertBand1Bit(pdev, bandSurfObj);
  if (!(pdev->state & kStateBandSurface) && result) result = FinishPagePlanes(pdev);
  // A page that cannot be finished is ended as abandoned, so that the
  // stream never holds a page without its end (nothing is written once the
  // output itself has failed).
  if (!result) WriteAbortPageEnd(pdev);
  return result;
}

BOOL ConvertBand1Bit(PDEV* pdev, SURFOBJ* bandSurfObj) {
  const BandLines band = CurrentBandLines(pdev);
  const Destination d = BandDestination(pdev, band.lines);
  const bool doubled = DoublesLines(pdev);
  const uint32_t blockLines = pdev->blockLines;
  if (blockLines == 0) return FALSE;

  if (pdev->bandLinesDone == 0) {
    ResetBlocks(pdev);
    pdev->bandLinesOut = 0;
    if (d.y0 > 0) {
      for (int32_t n = d.y0 / static_cast<int32_t>(blockLines); n > 0; --n)
        if (!WriteBlocks(pdev, blockLines)) return FALSE;
      pdev->blockLineCount = 0;
      AdvanceBlocks(pdev, static_cast<uint32_t>(d.y0) % blockLines);
    }
    SetHalftoneScreenPhase(JobScreens(pdev), d.x0, d.y0);
  }

  BandSource source;
  if (!GetBandSource(pdev, bandSurfObj, band.lines, &source)) return FALSE;
  BOOL result = TRUE;
  const BYTE* bits = source.bits;
  // The plane line the band starts on: the page's first, and the lines of
  // the bands before it.
  const Wide scale = doubled ? 2 : 1;
  Wide planeLine = Wide{d.y0} + scale * 8 * Wide{pdev->bandLinesDone};
  LONG sourceLeft = source.lines;
  for (uint32_t left = d.lines; left > 0 && result;) {
    const uint32_t chunk = std::min(left, blockLines - pdev->blockLineCount);
    const LONG sourceLines = std::min<LONG>(static_cast<LONG>(doubled ? chunk / 2 : chunk), sourceLeft);
    BYTE* cursors[4]{};
    for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) cursors[plane] = pdev->blocks[plane].cursor;
    PlaneSetDesc planes{static_cast<int32_t>(pdev->planeBitsPerLine),
                        static_cast<int32_t>(chunk),
                        static_cast<int32_t>(pdev->planeBytesPerLine),
                        IsColourJob(pdev) ? 4 : 1,
                        1,
                        0,
                        {cursors[0], cursors[1], cursors[2], cursors[3]}};
    const RECTL destination{d.x0, 0, static_cast<LONG>(Wide{d.x0} + d.width), static_cast<LONG>(chunk)};
    BandSource part = source;
    part.bits = bits;
    const RECTL sourceRect{0, 0, source.width, sourceLines};
    if (!ConvertPixels(pdev, part, sourceLines, sourceRect, destination, planes, destination)) result = FALSE;
    // The form's lines are the page's plane lines, as the page's own are:
    // counted from the page's first line instead, the form moved down with
    // a page that a margin moved down.
    OverlayBandLines(pdev, static_cast<int32_t>(planeLine), static_cast<int32_t>(planeLine + chunk), cursors);
    planeLine += chunk;
    pdev->bandLinesOut += static_cast<uint32_t>(std::max<LONG>(sourceLines, 0));
    AdvanceScreenRows(pdev, chunk);
    AdvanceBlocks(pdev, chunk);
    if (bits) bits += Wide{std::max<LONG>(sourceLines, 0)} * source.stride;
    sourceLeft -= std::max<LONG>(sourceLines, 0);
    left -= chunk;
    if (pdev->blockLineCount >= blockLines) {
      if (!WriteBlocks(pdev, blockLines)) result = FALSE;
      pdev->blockLineCount = 0;
    }
  }
  ReleaseBandSource(pdev, bandSurfObj, &source);
  if (!result) return FALSE;
  return band.last ? FinishPagePlanes(pdev) : TRUE;
}

BOOL ConvertBand2Bit(PDEV* pdev, SURFOBJ* bandSurfObj) {
  const BandLines band = CurrentBandLines(pdev);
  const Destination d = BandDestination(pdev, band.lines);
  const uint32_t blockLines = pdev->blockLines, bpl = pdev->planeBytesPerLine;
  if (blockLines == 0) return FALSE;

  uint32_t carried = pdev->blockLineCount;
  if (pdev->bandLinesDone == 0) {
    ResetBlocks(pdev);
    // The two-bit screen rows restart with each page, as the one-bit ones do.
    pdev->bandLinesOut2 = 0;
    carried = 0;
    if (d.y0 > 0) {
      const Wide top = 4 * Wide{d.y0};
      for (Wide n = top / blockLines; n > 0; --n)
        if (!WriteBlocks(pdev, blockLines)) return FALSE;
      const uint32_t rest = static_cast<uint32_t>(top % blockLines);
      if (rest && !WriteBlocks(pdev, rest)) return FALSE;
      carried = rest;
    }
  }
  const uint32_t lines = d.lines;
  if (lines == 0) return band.last ? FinishPagePlanes(pdev) : TRUE;

  // The two-bit screens are anchored at the band's corner across the band
  // and at the lines converted so far along the page, not at the binding
  // offset as the one-bit screens are.
  SetHalftoneScreenPhase(JobScreens(pdev), pdev->landscapeSwap ? pdev->bandY : pdev->bandX,
                         static_cast<int32_t>(pdev->bandLinesOut2));
  const uint32_t bytes2 = (pdev->planeBitsPerLine + 3) / 4;
  TwoBitPlanes temp;
  BYTE* tempPlanes[4]{};
  for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) {
    temp.plane[plane] = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(Wide{bytes2} * lines)));
    if (!temp.plane[plane]) return FALSE;
    tempPlanes[plane] = temp.plane[plane];
  }
  BandSource source;
  if (!GetBandSource(pdev, bandSurfObj, band.lines, &source)) return FALSE;
  PlaneSetDesc planes{static_cast<int32_t>(pdev->planeBitsPerLine),
                      static_cast<int32_t>(lines),
                      static_cast<int32_t>(bytes2),
                      IsColourJob(pdev) ? 4 : 1,
                      2,
                      0,
                      {tempPlanes[0], tempPlanes[1], tempPlanes[2], tempPlanes[3]}};
  const RECTL destination{d.x0, 0, static_cast<LONG>(Wide{d.x0} + d.width), static_cast<LONG>(lines)};
  const LONG sourceLines = std::min<LONG>(static_cast<LONG>(band.lines), source.lines);
  const RECTL sourceRect{0, 0, source.width, sourceLines};
  const DWORD converted = ConvertPixels(pdev, source, sourceLines, sourceRect, destination, planes, destination);
  ReleaseBandSource(pdev, bandSurfObj, &source);
  if (!converted) return FALSE;

  const uint32_t needed = 4 * lines * bpl;
  const DWORD inkBits[4] = {INK_BIT_C, INK_BIT_M, INK_BIT_Y, INK_BIT_K};
  for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) {
    PlaneBlockBuffer& block = pdev->blocks[plane];
    if (BlockBytes(pdev, block) < needed || !block.base) {
      BYTE* grown = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
      if (!grown) return FALSE;
      if (block.base) GlobalFree(block.base);
      block = PlaneBlockBuffer{grown, grown, 0, needed};
    }
    if (converted & inkBits[plane])
      SplitTwoBitLines(tempPlanes[plane], bytes2, lines, block.base, bpl, static_cast<uint32_t>(std::max(d.x0, 0)),
                       static_cast<uint32_t>(std::max<Wide>(Wide{d.x0} + d.width, 0)));
  }
  // The form in the same frame as the page, its page lines as line quads
  // (the two-bit pipeline merged none).
  BYTE* quads[4]{};
  for (int plane = FirstPlane(pdev); plane <= kPlaneK; ++plane) quads[plane] = pdev->blocks[plane].base;
  const Wide firstLine = Wide{d.y0} + pdev->bandLinesOut2;
  OverlayBandLines(pdev, static_cast<int32_t>(firstLine), static_cast<int32_t>(firstLine + lines), quads);
  if (!WriteBlocks(pdev, 4 * lines)) return FALSE;
  pdev->blockLineCount = (carried + 4 * lines) % blockLines;
  // Only the lines sent through the screens count: the white top rows are
  // block lines (four per band line) that were never screened, and adding
  // them would shift the next band's screen phase.
  pdev->bandLinesOut2 += lines;
  return band.last ? FinishPagePlanes(pdev) : TRUE;
}
