#include "ImageBlt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BlitHooks.h"
#include "HalftoneScreens.h"
#include "InkRop.h"
#include "PageMapping.h"
#include "PatternFill.h"
#include "Pdev.h"
#include "PixelBits.h"
#include "PlaneBlit.h"
#include "Rotation.h"
#include "SourceConversion.h"
#include "platform/Win32.h"

namespace {

constexpr PlaneFamily kColour1{true, 1};
constexpr PlaneFamily kMono1{false, 1};
constexpr PlaneFamily kColour2{true, 2};
constexpr PlaneFamily kMono2{false, 2};

// Work planes are made a strip of rows at a time where the page needs no
// quarter turn: about this many bytes a plane.
constexpr int64_t kStripBytes = 64 * 1024;

// BlackFinishFlags of the black-and-white SRCAND: 0x2 puts C, M and Y into K
// first, unless matte (0x20).
constexpr uint16_t kBlackFinishColourIntoK = 0x2;

RECTL Ordered(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// A global block freed at the end of the call.
struct Block {
  BYTE* bytes = nullptr;
  ~Block() {
    if (bytes) GlobalFree(bytes);
  }
};

// The first row of a bitmap's bits as a DIB holds them.
const void* DibBits(const SURFOBJ& s) {
  if (s.lDelta > 0) return s.pvScan0;
  return static_cast<const BYTE*>(s.pvScan0) + static_cast<int64_t>(s.sizlBitmap.cy - 1) * s.lDelta;
}

// Whether a source pixel is black, by the rules of the ANDed-in sources.
class BlackPixels {
 public:
  BlackPixels(SURFOBJ* source, XLATEOBJ* xlate, ULONG bits) : m_source(source), m_xlate(xlate), m_bits(bits) {
    if (bits == 4 || bits == 8) {
      const ULONG n = 1u << bits;
      m_colours.assign(n, 1);
      ULONG palette[256] = {};
      const ULONG got = xlate ? XLATEOBJ_cGetPalette(xlate, XO_SRCPALETTE, n, palette) : 0;
      for (ULONG i = 0; i < n; ++i) {
        if (!xlate)
          m_colours[i] = i;
        else if (got)
          m_colours[i] = i < got ? palette[i] & 0xFFFFFF : 1;
        else
          m_colours[i] = XLATEOBJ_iXlate(xlate, i) & 0xFFFFFF;
      }
    }
  }
  bool At(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= m_source->sizlBitmap.cx || y >= m_source->sizlBitmap.cy) return false;
    const BYTE* row = static_cast<const BYTE*>(m_source->pvScan0) + y * m_source->lDelta;
    const uint32_t v = ReadRowPixel(row, m_bits, x);
    switch (m_bits) {
      case 1:
        return m_xlate ? (XLATEOBJ_iXlate(m_xlate, v) & 0xFFFFFF) == 0 : v == 1;
      case 4:
      case 8:
        return m_colours[v] == 0;
      case 24:
        return v == 0;
      default:
        return (m_xlate ? XLATEOBJ_iXlate(m_xlate, v) & 0xFFFFFF : v) == 0;
    }
  }

 private:
  SURFOBJ* m_source;
  XLATEOBJ* m_xlate;
  ULONG m_bits;
  std::vector<ULONG> m_colours;
};

void SetTempPixel(BYTE* row, int64_t x, int bitsPerPixel) {
  if (bitsPerPixel == 1)
    row[x >> 3] = static_cast<BYTE>(row[x >> 3] | (0x80u >> (x & 7)));
  else
    row[x >> 2] = static_cast<BYTE>(row[x >> 2] | (0xC0u >> (2 * (x & 3))));
}

// The source and its header for the colour module; a source whose rows are
// not packed as a DIB's is taken into 24-bit rows first.
struct SourceForModule {
  Block copy;
  const void* bits = nullptr;
  BYTE info[kBitmapInfoBytes] = {};
  RECTL rect{};
  ULONG bitCount = 0;
  bool empty = false;
  bool outOfMemory = false;  // why Make failed, when it did for memory

  BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(info); }
  ULONG* Entries() { return reinterpret_cast<ULONG*>(info + sizeof(BITMAPINFOHEADER)); }

  // FALSE when a buffer cannot be made or the rows cannot be read.
  bool Make(SURFOBJ* source, XLATEOBJ* xlate, ULONG bits, const RECTL& given) {
    BITMAPINFOHEADER* h = Header();
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biPlanes = 1;
    rect = given;
    if (!HasIrregularStride(source)) {
      this->bits = DibBits(*source);
      h->biWidth = source->sizlBitmap.cx;
      h->biHeight = source->lDelta > 0 ? -source->sizlBitmap.cy : source->sizlBitmap.cy;
      h->biSizeImage = static_cast<DWORD>(std::llabs(static_cast<long long>(source->lDelta)) * source->sizlBitmap.cy);
      bitCount = bits;
      h->biBitCount = static_cast<WORD>(bits);
      return true;
    }
    // The part of the rectangle on the surface, into rows of 24 bits.
    const RECTL o = Ordered(given);
    const int64_t left = std::max<int64_t>(o.left, 0), top = std::max<int64_t>(o.top, 0);
    const int64_t w = std::min<int64_t>(o.right, source->sizlBitmap.cx) - left;
    const int64_t h2 = std::min<int64_t>(o.bottom, source->sizlBitmap.cy) - top;
    if (w <= 0 || h2 <= 0) {
      empty = true;
      return true;
    }
    const uint64_t rowBytes = RgbRowBytes(static_cast<uint64_t>(w));
    const uint64_t size = rowBytes * static_cast<uint64_t>(h2);
    copy.bytes = size <= 0x7FFFFFFF ? static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(size))) : nullptr;
    if (!copy.bytes) {
      outOfMemory = true;
      return false;
    }
    std::memset(copy.bytes, 0xFF, static_cast<std::size_t>(size));
    if (bits == 24) {
      // Each row by its own length: a packed source ends 3 w bytes on.
      for (int64_t i = 0; i < h2; ++i)
        std::memcpy(copy.bytes + i * static_cast<int64_t>(rowBytes),
                    static_cast<const BYTE*>(source->pvScan0) + (top + i) * source->lDelta + 3 * left,
                    static_cast<std::size_t>(3 * w));
    } else if (!ReadSourceRowsRGB(source, copy.bytes, static_cast<SIZE_T>(size), xlate,
                                  POINTL{static_cast<LONG>(left), static_cast<LONG>(top)}, bits,
                                  SIZEL{static_cast<LONG>(w), static_cast<LONG>(h2)})) {
      return false;
    }
    this->bits = copy.bytes;
    h->biWidth = static_cast<LONG>(w);
    h->biHeight = static_cast<LONG>(-h2);
    h->biSizeImage = static_cast<DWORD>(size);
    bitCount = 24;
    h->biBitCount = 24;
    // Mirroring stays with the rectangle's order.
    rect = RECTL{0, 0, static_cast<LONG>(w), static_cast<LONG>(h2)};
    if (given.left > given.right) std::swap(rect.left, rect.right);
    if (given.top > given.bottom) std::swap(rect.top, rect.bottom);
    return true;
  }
};

}  // namespace

BOOL ImageBlt(const PlaneFamily& family, SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate,
              RECTL* destination, RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, uint16_t inkRop4, ULONG flags) {
  PDEV* pdev = PlanePdevOf(pso);
  if (!pso || !source || !pdev) return FALSE;
  const ULONG bits = FormatBitsPerPixel(source->iBitmapFormat);
  // A device surface has no bits to read: refused, never dereferenced.
  if (bits == 0 || source->iType == STYPE_DEVICE || !HasReadableBits(source, bits)) return FALSE;
  const uint8_t fore = InkForeground(inkRop4), back = InkBackground(inkRop4);
  if (fore == 0 || back == 0 || (inkRop4 & 0x8080) || (fore != back && !mask)) return FALSE;
  if (!destination) return TRUE;
  if (!sourceRect || !clip) return FALSE;

  PageTarget target{};
  if (!GetPageTarget(pdev, family, &target)) return TRUE;
  const int bpp = family.bitsPerPixel;
  const bool turnedSource = (flags & kImageTurned) != 0;
  const bool swap = pdev->landscapeSwap != 0;
  const bool direct = inkRop4 == kInkRop4Copy && !mask && (turnedSource || (!swap && !IsPageTurned(pdev)));

  SourceForModule src;
  if (!src.Make(source, xlate, bits, *sourceRect)) return src.outOfMemory ? FailOutOfMemory(pdev) : TRUE;
  if (src.empty) return TRUE;
  BITMAPINFOHEADER* header = src.Header();
  header->biCompression = (flags & kImageDeviceOrder) ? BI_DEVICE_RGB : BI_RGB;
  if (src.bitCount == 16 || src.bitCount == 32) {
    if (xlate) XLATEOBJ_cGetPalette(xlate, XO_SRCBITFIELDS, 3, src.Entries());
    header->biCompression = BI_BITFIELDS;
  } else if (src.bitCount <= 8 && xlate) {
    const ULONG n = 1u << src.bitCount;
    ULONG* entries = src.Entries();
    ULONG got = 0;
    if (src.bitCount == 1 && pdev->spoolDataType == 1) {
      // The translation vector's first two entries, when the object has one.
      if ((xlate->flXlate & XO_TABLE) && xlate->pulXlate && xlate->cEntries >= 2) {
        entries[0] = xlate->pulXlate[0];
        entries[1] = xlate->pulXlate[1];
      }
    } else {
      got = XLATEOBJ_cGetPalette(xlate, XO_SRCPALETTE, n, entries);
      // Without a source palette the translated colours serve.
      if (got == 0)
        for (ULONG i = 0; i < n; ++i) entries[i] = XLATEOBJ_iXlate(xlate, i);
    }
  }
  const bool invertedByPalette = family.colour && src.bitCount == 1 && !mask && (fore & 0x40);
  if (invertedByPalette)
    for (int i = 0; i < 8; ++i)
      src.info[sizeof(BITMAPINFOHEADER) + i] = static_cast<BYTE>(~src.info[sizeof(BITMAPINFOHEADER) + i]);

  const bool bw = family.colour && inkRop4 == 0x2020 && bits == 24 && IsBlackWhiteSource(source, xlate);
  const ColorTransformHandle transform =
      family.colour ? ConversionTransform(pdev, bits == 1 || bw) : pdev->colorModule.transforms[0];
  HalftoneScreenSet* screens = family.colour ? (turnedSource ? &pdev->screensColor : &pdev->screensColorTurned)
                                             : (turnedSource ? &pdev->screensMono : &pdev->screensMonoTurned);

  if (direct) {
    RECTL d = *destination, c = *clip;
    MapRectToPageUnclamped(pdev, &d);
    MapRectToPageUnclamped(pdev, &c);
    // The page planes as they are allocated: the converter writes no line
    // beyond the page's own.
    PlaneSetDesc planes{};
    planes.pixelsPerLine = static_cast<int32_t>(target.pixels);
    planes.lines = static_cast<int32_t>(target.lines);
    planes.bytesPerLine = static_cast<int32_t>(target.stride);
    planes.planeCount = family.colour ? 4 : 1;
    planes.bitsPerPixel = bpp;
    for (int p = 0; p < 4; ++p) planes.planes[p] = target.planes[p];
    SetHalftoneScreenPhase(screens, std::min(c.left, c.right), std::min(c.top, c.bottom));
    const DWORD result = ConvertStretch(pdev, family, transform, src.bits, header, src.rect, d, planes, c, screens);
    if (result) RecordInk(pdev, family, result, inkRop4);
    return result || !(pdev->state & kStateOutputFailed);
  }

  // Temporary planes over the clip, in the source's orientation unless it
  // is already turned, at the page's resolution.
  RECTL d = *destination, c = *clip;
  const bool doubled = bpp == 1 && IsDoubled300(pdev);
  const bool lines2 = bpp == 1 && Is600x1200(pdev);
  if (turnedSource) {
    MapRectToPageUnclamped(pdev, &d);
    MapRectToPage(pdev, &c);
  } else if (doubled) {
    for (RECTL* r : {&d, &c}) *r = RECTL{2 * r->left, 2 * r->top, 2 * r->right, 2 * r->bottom};
  } else if (lines2) {
    for (RECTL* r : {&d, &c}) {
      if (swap)
        *r = RECTL{2 * r->left, r->top, 2 * r->right, r->bottom};
      else
        *r = RECTL{r->left, 2 * r->top, r->right, 2 * r->bottom};
    }
  }
  const RECTL co = Ordered(c);
  const int64_t W = int64_t{co.right} - co.left, H = int64_t{co.bottom} - co.top;
  if (W <= 0 || H <= 0) return TRUE;

  // Where the work planes go on the page. A quarter turn needs the whole
  // block turned (TurnPlaneBits); otherwise the planes lie on the page as
  // they are, or (a half turn alone) read backwards, so they are made and
  // combined a strip of rows at a time, which gives the same pixels with
  // little memory.
  RECTL place = turnedSource || !(doubled || lines2) ? co : Ordered(*clip);
  bool readBackwards = false;
  if (!turnedSource) {
    MapRectToPage(pdev, &place);
    place = Ordered(place);
    readBackwards = !swap && IsPageTurned(pdev);
  }
  const bool sameSize = int64_t{place.right} - place.left == W && int64_t{place.bottom} - place.top == H;
  const bool turnWhole = !turnedSource && (swap || !sameSize);
  if (turnWhole) readBackwards = false;
  RECTL cut{};
  if (!CutToPage(target, place, &cut)) return TRUE;
  // A mask that gives nothing to draw draws nothing; one that could not be
  // had for memory fails the transfer like the work planes below.
  PageMask pageMask;
  if (mask && !pageMask.Make(pdev, mask, maskOrigin ? *maskOrigin : POINTL{0, 0}, place, bpp, !turnedSource))
    return pageMask.OutOfMemory() ? FailOutOfMemory(pdev) : TRUE;

  const int64_t rowBytes = static_cast<int64_t>(PackedRowBytes(static_cast<uint64_t>(W), static_cast<uint64_t>(bpp)));
  const int64_t stripRows = turnWhole ? H : std::clamp<int64_t>(kStripBytes / rowBytes, 1, H);
  TempPlanes temp;
  if (!temp.Allocate(family, W, stripRows, 1)) return FailOutOfMemory(pdev);

  uint16_t codes = inkRop4;
  if (invertedByPalette) codes = static_cast<uint16_t>(codes & ~0x4040);
  const RowSpan span = SpanOf(cut.left, cut.right, bpp);
  std::vector<uint8_t> operand(span.bytes + 1), maskRow(span.bytes + 1), scratch(span.bytes + 1);
  const int64_t count = (int64_t{cut.right} - cut.left) * bpp;
  const int64_t firstBit =
      readBackwards ? (W - (int64_t{cut.right} - place.left)) * bpp : (int64_t{cut.left} - place.left) * bpp;
  // One page line from a work-plane row (of `bytes` bytes) of each plane.
  auto combine = [&](int64_t y, const BYTE* const rows[4], int64_t bytes) {
    if (y < cut.top || y >= cut.bottom) return;
    if (mask) pageMask.Row(y, cut.left, span, maskRow.data());
    for (int p = 0; p < 4; ++p) {
      if (!target.planes[p] || !rows[p]) continue;
      if (readBackwards)
        AlignBitsReversed(rows[p], static_cast<std::size_t>(bytes), firstBit, bpp, operand.data(), span.bitOffset,
                          count, scratch.data());
      else
        AlignBits(rows[p], static_cast<std::size_t>(bytes), firstBit, operand.data(), span.bitOffset, count);
      CombineInkRow(codes, target.planes[p] + y * target.stride + span.firstByte, span.bytes, span.firstBits,
                    span.lastBits, operand.data(), mask ? maskRow.data() : nullptr);
    }
  };

  int64_t columnRepeat = 1, rowRepeat = 1;
  if (doubled) {
    columnRepeat = rowRepeat = 2;
  } else if (lines2) {
    if (!turnedSource && swap)
      columnRepeat = 2;
    else
      rowRepeat = 2;
  }
  const bool forceBlack = inkRop4 == 0x1616 || inkRop4 == 0x5454;
  std::unique_ptr<BlackPixels> black;
  if (forceBlack) black = std::make_unique<BlackPixels>(source, xlate, bits);
  const RECTL so = Ordered(*sourceRect);
  // The source ORed in as black and white: the page end reduces its black
  // to K, and all four planes carry the same ink.
  bool blackWhite = false;
  if (family.colour && inkRop4 == 0x2020) {
    blackWhite = bw;
    if (bits == 1 && xlate) {
      const ULONG a = XLATEOBJ_iXlate(xlate, 0) & 0xFFFFFF, b = XLATEOBJ_iXlate(xlate, 1) & 0xFFFFFF;
      blackWhite = (a == 0 && b == 0xFFFFFF) || (a == 0xFFFFFF && b == 0) || (a == 0 && b == 0);
    }
    if (blackWhite) pdev->blackAsK = 1;
  }
  const uint16_t finish = pdev->devmode.Private.BlackFinishFlags;
  const bool colourIntoK = (finish & kBlackFinishColourIntoK) && !(finish & kBlackFinishMatte);

  for (int64_t r0 = 0; r0 < H; r0 += stripRows) {
    const int64_t n = std::min(stripRows, H - r0);
    const RECTL dt{d.left - co.left, static_cast<LONG>(d.top - co.top - r0), d.right - co.left,
                   static_cast<LONG>(d.bottom - co.top - r0)};
    const RECTL ct{0, 0, static_cast<LONG>(W), static_cast<LONG>(n)};
    PlaneSetDesc planes = temp.Describe();
    planes.lines = static_cast<int32_t>(n);
    SetHalftoneScreenPhase(screens, co.left, static_cast<int32_t>(co.top + r0));
    const DWORD result = ConvertStretch(pdev, family, transform, src.bits, header, src.rect, dt, planes, ct, screens);
    if (!result) return !(pdev->state & kStateOutputFailed);
    RecordInk(pdev, family, result, inkRop4);

    // The source ANDed in, plain or inverted: its black pixels are ink in
    // every plane, so the combination keeps (or clears) every plane under
    // them whatever inks the conversion chose. Source pixels go one for one
    // from the source rectangle's corner onto the work planes' corner.
    if (forceBlack)
      for (int64_t i = 0; i < n; ++i) {
        const int64_t r = r0 + i;
        if (r >= H / rowRepeat * rowRepeat) break;
        for (int64_t x = 0; x < W / columnRepeat * columnRepeat; ++x)
          if (black->At(so.left + x / columnRepeat, so.top + r / rowRepeat))
            for (int pl = 0; pl < temp.count; ++pl) SetTempPixel(temp.Plane(pl) + i * temp.rowBytes, x, bpp);
      }
    if (blackWhite) {
      const std::size_t bytes = static_cast<std::size_t>(n * temp.rowBytes);
      BYTE* k = temp.PlaneOf(kPlaneK);
      if (colourIntoK)
        for (int pl = kPlaneC; pl <= kPlaneY; ++pl) OrPlaneBytes(k, temp.PlaneOf(pl), bytes);
      for (int pl = kPlaneC; pl <= kPlaneY; ++pl) std::memcpy(temp.PlaneOf(pl), k, bytes);
    }

    if (turnWhole) break;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t r = r0 + i;
      const BYTE* rows[4] = {};
      for (int pl = 0; pl < 4; ++pl)
        if (BYTE* plane = temp.PlaneOf(pl)) rows[pl] = plane + i * temp.rowBytes;
      combine(readBackwards ? place.top + (H - 1 - r) : place.top + r, rows, temp.rowBytes);
    }
  }
  if (!turnWhole) return TRUE;

  // A quarter turn: the whole block turned into page orientation first.
  // W, H and the depth are valid here, so a refused layout is a turned
  // block too large to be had.
  TurnedPlaneLayout layout{};
  if (!GetTurnedPlaneLayout(pdev, static_cast<ULONG>(W), static_cast<ULONG>(H), static_cast<ULONG>(bpp), &layout))
    return FailOutOfMemory(pdev);
  const ULONG planeCount = static_cast<ULONG>(temp.count);
  const bool colourPlanes = temp.count == 4;
  Block turned;
  turned.bytes =
      bpp == 1
          ? TurnPlaneBits(pdev, temp.Release(), static_cast<ULONG>(W), static_cast<ULONG>(H), &place, planeCount)
          : TurnPlaneBits2Bit(pdev, temp.Release(), static_cast<ULONG>(W), static_cast<ULONG>(H), &place, planeCount);
  if (!turned.bytes) return FailOutOfMemory(pdev);
  for (int64_t y = cut.top; y < cut.bottom; ++y) {
    const int64_t r = y - place.top;
    if (r >= static_cast<int64_t>(layout.rows)) break;
    const BYTE* rows[4] = {};
    for (int pl = 0, next = 0; pl < 4; ++pl)
      if (colourPlanes || pl == kPlaneK) rows[pl] = turned.bytes + (next++) * layout.planeBytes + r * layout.rowBytes;
    combine(y, rows, layout.rowBytes);
  }
  return TRUE;
}

BOOL ImageBltColor1Bit(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                       RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ*, uint16_t inkRop4, ULONG,
                       ULONG flags) {
  return ImageBlt(kColour1, pso, source, mask, xlate, destination, sourceRect, clip, maskOrigin, inkRop4, flags);
}
BOOL ImageBltMono1Bit(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                      RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ*, uint16_t inkRop4, ULONG,
                      ULONG flags) {
  return ImageBlt(kMono1, pso, source, mask, xlate, destination, sourceRect, clip, maskOrigin, inkRop4, flags);
}
BOOL ImageBltColor2Bit(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                       RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ*, uint16_t inkRop4, ULONG,
                       ULONG flags) {
  return ImageBlt(kColour2, pso, source, mask, xlate, destination, sourceRect, clip, maskOrigin, inkRop4, flags);
}
BOOL ImageBltMono2Bit(SURFOBJ* pso, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate, RECTL* destination,
                      RECTL* sourceRect, RECTL* clip, POINTL* maskOrigin, BRUSHOBJ*, uint16_t inkRop4, ULONG,
                      ULONG flags) {
  return ImageBlt(kMono2, pso, source, mask, xlate, destination, sourceRect, clip, maskOrigin, inkRop4, flags);
}
