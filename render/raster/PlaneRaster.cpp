/*
 * Helpers shared by the plane renderers. They choose the PDEV's family (colour or monochrome, one
 * or two bits a pixel) and describe its page planes as a target that rectangles are cut to. They
 * turn pixel runs into byte spans and copy bit runs at any bit offset: plain, pixel-reversed, or
 * widened from one bit to two. PageMask fetches mask rows, turning the mask through the rotation
 * routines where the page is turned; Make must succeed before Row is used. TempPlanes owns a
 * zeroed block of scratch planes that the converters fill through Describe, and RecordInk and
 * ConversionTransform read and update PDEV state.
 */
#include "PlaneRaster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "InkRop.h"
#include "Pdev.h"
#include "PlanePage.h"
#include "Rotation.h"
#include "SourceConversion.h"
#include "platform/Win32.h"

namespace {

constexpr uint16_t kBlackFinishCmykAdjusted = 0x1;
constexpr uint32_t kGraphicsBlackTextDrawing = 0x1;
// Values of altDrawMode: 1 selects the second transform set in ConversionTransform when
// altDrawAllowed is set, and 2 makes FamilyOf answer monochrome even for a colour job.
constexpr int kAltDrawSetAside = 1;
constexpr int kAltDrawMono = 2;

// The bytes of a word read in memory order as one number, first byte
// highest (and back: the same swap).
inline uint64_t BigEndian(uint64_t v) {
  // On a little-endian host the swap puts the first memory byte in the top bits, so a left shift
  // of the whole word carries bits from each byte into the byte before it in memory.
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
  return v;
}

// Rounds toward minus infinity, unlike plain division: 7 → 0, -1 → -1, -8 → -1, -9 → -2.
int64_t FloorDiv8(int64_t v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

// Doubles every bit into two adjacent bits, so each 1-bit pixel becomes a 2-bit pixel 11: 0xA0
// gives 0xCC00.
constexpr std::array<uint16_t, 256> MakeWideTable() {
  std::array<uint16_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    uint16_t w = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (0x80 >> i)) w = static_cast<uint16_t>(w | (0xC000u >> (2 * i)));
    table[static_cast<std::size_t>(b)] = w;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kWide = MakeWideTable();

// Each byte with its pixels (of 1 or 2 bits) in reverse order.
constexpr std::array<uint8_t, 256> MakeReverseTable(int bits) {
  std::array<uint8_t, 256> table{};
  const int n = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int b = 0; b < 256; ++b) {
    unsigned r = 0;
    // Pixel i, counted from the low end, moves to slot n-1-i; at 2 bits 0x1B (00 01 10 11) becomes
    // 0xE4 (11 10 01 00).
    for (int i = 0; i < n; ++i) r |= ((static_cast<unsigned>(b) >> (bits * i)) & mask) << (bits * (n - 1 - i));
    table[static_cast<std::size_t>(b)] = static_cast<uint8_t>(r);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kReverse1 = MakeReverseTable(1);
constexpr std::array<uint8_t, 256> kReverse2 = MakeReverseTable(2);

}  // namespace

bool Is600x1200(const PDEV* pdev) { return pdev->resolution == 600 && (pdev->resolutionFlags & kResolution600x1200); }
bool IsDoubled300(const PDEV* pdev) {
  return pdev->resolution == 300 && (pdev->resolutionFlags & kResolutionDoubled300);
}

// A device surface carries the PDEV in dhsurf; any other surface is handed to CheckedPdev itself.
// A null surface gives null.
PDEV* PlanePdevOf(SURFOBJ* pso) {
  if (!pso) return nullptr;
  if (pso->iType == STYPE_DEVICE) return CheckedPdev(reinterpret_cast<void*>(pso->dhsurf));
  return CheckedPdev(pso);
}

PlaneFamily FamilyOf(const PDEV* pdev) {
  PlaneFamily family{};
  family.colour = IsColourJob(pdev) && pdev->altDrawMode != kAltDrawMono;
  family.bitsPerPixel = (pdev->resolutionFlags & kResolutionTwoBit) ? 2 : 1;
  return family;
}

// Asks for the black-CMYK finish, and either no colour adjustment or the adjusted flag alongside
// it.
bool GraphicsBlackSetting(const PDEV* pdev) {
  const PrivateDevmode& p = pdev->devmode.Private;
  return (p.BlackFinishFlags & kBlackFinishBlackCmyk) &&
         (p.ColorAdjustMode == 0 || (p.BlackFinishFlags & kBlackFinishCmykAdjusted));
}

// The devmode setting also needs the PDEV's CMYK graphics-black bit, and is off while its
// text-drawing bit is set.
bool GraphicsBlackRule(const PDEV* pdev) {
  return GraphicsBlackSetting(pdev) && (pdev->graphicsBlack & kGraphicsBlackCmyk) &&
         !(pdev->graphicsBlack & kGraphicsBlackTextDrawing);
}

// The transforms come in sets of three (plain, graphics, graphics-black), and the alternate set
// starts at index 3. Example: alternate mode, the black rule on and t[5] null gives t[4].
ColorTransformHandle ConversionTransform(const PDEV* pdev, bool graphics) {
  const bool alternate = pdev->altDrawAllowed && pdev->altDrawMode == kAltDrawSetAside;
  const ColorTransformHandle* t = pdev->colorModule.transforms;
  const int base = alternate ? 3 : 0;
  if (!graphics) return t[base];
  if (GraphicsBlackRule(pdev) && t[base + 2]) return t[base + 2];
  return t[base + 1];
}

// Fails when the K plane is missing, or, for colour, when any of C, M and Y is missing; a
// monochrome target leaves those three null.
bool GetPageTarget(const PDEV* pdev, const PlaneFamily& family, PageTarget* target) {
  *target = PageTarget{};
  const BYTE* const* planes = pdev->planes.plane;
  if (!planes[kPlaneK]) return false;
  if (family.colour && (!planes[kPlaneC] || !planes[kPlaneM] || !planes[kPlaneY])) return false;
  for (int p = 0; p < 4; ++p)
    if (family.colour || p == kPlaneK) target->planes[p] = pdev->planes.plane[p];
  target->stride = pdev->planeBytesPerLine;
  target->pixels = pdev->planeBitsPerLine;
  target->lines = PlanePageLines(pdev);
  target->bitsPerPixel = family.bitsPerPixel;
  // Never address beyond what a line holds.
  target->pixels = std::min<int64_t>(target->pixels, target->stride * 8 / family.bitsPerPixel);
  // Example: a stride of 100 bytes at 2 bits holds 400 pixels, so 450 is clamped to 400. A zero
  // stride, width or line count gives false.
  return target->stride > 0 && target->pixels > 0 && target->lines > 0;
}

// The edges are put in order first, so {50,0,-10,20} on a 40-pixel page becomes {0,0,40,20}. *out
// is written even when the result is empty and false is returned.
bool CutToPage(const PageTarget& target, const RECTL& rect, RECTL* out) {
  const int64_t left = std::max<int64_t>(std::min(rect.left, rect.right), 0);
  const int64_t right = std::min<int64_t>(std::max(rect.left, rect.right), target.pixels);
  const int64_t top = std::max<int64_t>(std::min(rect.top, rect.bottom), 0);
  const int64_t bottom = std::min<int64_t>(std::max(rect.top, rect.bottom), target.lines);
  *out = RECTL{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
  return left < right && top < bottom;
}

// Example: pixels 3 to 10 at 2 bits are bits 6 to 19, giving firstByte 0, bytes 3, bitOffset 6,
// firstBits 0x03 and lastBits 0xF0.
RowSpan SpanOf(int64_t left, int64_t right, int bitsPerPixel) {
  const int64_t first = left * bitsPerPixel, last = right * bitsPerPixel;  // [first, last) bits
  RowSpan span{};
  span.firstByte = first >> 3;
  span.bytes = static_cast<std::size_t>(((last + 7) >> 3) - span.firstByte);
  span.bitOffset = static_cast<int>(first & 7);
  span.firstBits = static_cast<uint8_t>(0xFFu >> (first & 7));
  span.lastBits = (last & 7) ? static_cast<uint8_t>(0xFF00u >> (last & 7)) : 0xFF;
  return span;
}

// Writes whole bytes of out, so the bits before outBit and after the run come from the
// neighbouring source bits. Source bytes outside [0, sourceBytes) read as zero. Example: sourceBit
// 13 and outBit 3 give base 10, q0 1 and shift 2, so out[0] = src[1]<<2 | src[2]>>6.
void AlignBits(const uint8_t* source, std::size_t sourceBytes, int64_t sourceBit, uint8_t* out, int outBit,
               int64_t count) {
  if (count <= 0) return;
  const int64_t outBytes = (outBit + count + 7) / 8;
  const int64_t base = sourceBit - outBit;  // the source bit of out's first bit
  const int64_t q0 = FloorDiv8(base);
  const int shift = static_cast<int>(base - 8 * q0);
  const int64_t size = static_cast<int64_t>(sourceBytes);
  auto at = [&](int64_t q) -> unsigned { return q >= 0 && q < size ? source[q] : 0u; };
  // Bytes whose two source bytes both lie inside need no checks.
  const int64_t safeFirst = std::max<int64_t>(0, -q0);
  // Byte k reads source bytes q0+k and q0+k+1, which both lie inside while k < size-1-q0.
  const int64_t safeEnd = std::min<int64_t>(outBytes, size - 1 - q0);
  int64_t j = 0;
  auto one = [&](int64_t k) {
    const int64_t q = q0 + k;
    out[k] = shift ? static_cast<uint8_t>((at(q) << shift) | (at(q + 1) >> (8 - shift))) : static_cast<uint8_t>(at(q));
  };
  for (; j < std::min(safeFirst, outBytes); ++j) one(j);
  if (shift == 0) {
    if (j < safeEnd) {
      std::memcpy(out + j, source + q0 + j, static_cast<std::size_t>(safeEnd - j));
      j = safeEnd;
    }
  } else {
    // Eight bytes at a time while nine source bytes lie inside.
    for (; j + 8 < safeEnd; j += 8) {
      const uint8_t* s = source + q0 + j;
      uint64_t word;
      std::memcpy(&word, s, 8);
      word = BigEndian(word);
      // The top shift bits of the word belong to the byte before s and drop out; the low end is
      // filled from s[8].
      word = (word << shift) | (static_cast<uint64_t>(s[8]) >> (8 - shift));
      word = BigEndian(word);
      std::memcpy(out + j, &word, 8);
    }
    for (; j < safeEnd; ++j) {
      const uint8_t* s = source + q0 + j;
      out[j] = static_cast<uint8_t>((s[0] << shift) | (s[1] >> (8 - shift)));
    }
  }
  for (; j < outBytes; ++j) one(j);
}

// scratch must hold (count+7)/8 bytes. Example: 10 pixels at 1 bit fill 2 bytes; after reversal
// the run starts at bit 6 (16 - 10).
void AlignBitsReversed(const uint8_t* source, std::size_t sourceBytes, int64_t sourceBit, int bitsPerPixel,
                       uint8_t* out, int outBit, int64_t count, uint8_t* scratch) {
  if (count <= 0) return;
  const int64_t bytes = (count + 7) / 8;
  AlignBits(source, sourceBytes, sourceBit, scratch, 0, count);
  // Byte order and the pixels in each byte reversed: the run read backwards,
  // its first pixel after the pad bits of the last byte.
  const std::array<uint8_t, 256>& reverse = bitsPerPixel == 2 ? kReverse2 : kReverse1;
  for (int64_t i = 0, j = bytes - 1; i <= j; ++i, --j) {
    const uint8_t a = reverse[scratch[i]], b = reverse[scratch[j]];
    scratch[i] = b;
    scratch[j] = a;
  }
  AlignBits(scratch, static_cast<std::size_t>(bytes), 8 * bytes - count, out, outBit, count);
}

// Writes from out[0] with no bit offset, two bytes for each narrow byte, the count rounded up to
// whole bytes. The 64-byte chunk bounds the stack used whatever the run's length.
void WidenBits(const uint8_t* source, std::size_t sourceBytes, int64_t sourceBit, uint8_t* out, int64_t count) {
  if (count <= 0) return;
  const int64_t narrowBytes = (count + 7) / 8;
  uint8_t chunk[64];
  for (int64_t done = 0; done < narrowBytes; done += static_cast<int64_t>(sizeof chunk)) {
    const int64_t n = std::min<int64_t>(sizeof chunk, narrowBytes - done);
    AlignBits(source, sourceBytes, sourceBit + 8 * done, chunk, 0, 8 * n);
    for (int64_t i = 0; i < n; ++i) {
      const uint16_t w = kWide[chunk[i]];
      out[2 * (done + i)] = static_cast<uint8_t>(w >> 8);
      out[2 * (done + i) + 1] = static_cast<uint8_t>(w);
    }
  }
}

// ---- Masks ------------------------------------------------------------------------------------

PageMask::~PageMask() {
  // Only a block from the turning routines is owned; a mask's own pvScan0 is never freed.
  if (m_owned && m_bits) GlobalFree(m_bits);
}

// The fields are set before any check. An unturned mask answers false where widening is needed,
// because its raw bits are one bit a logical pixel.
bool PageMask::Make(const PDEV* pdev, SURFOBJ* mask, POINTL origin, const RECTL& rect, int bitsPerPixel, bool turned) {
  m_pdev = pdev;
  m_mask = mask;
  m_rect = rect;
  m_bitsPerPixel = bitsPerPixel;
  if (!mask || mask->iBitmapFormat != BMF_1BPP || !HasReadableBits(mask, 1) || rect.left >= rect.right ||
      rect.top >= rect.bottom)
    return false;
  const bool doubled = bitsPerPixel == 1 && IsDoubled300(pdev);
  const bool lineDoubled = bitsPerPixel == 1 && (doubled || Is600x1200(pdev));
  const bool widened = bitsPerPixel == 2 || doubled;
  // At 1 bit, a doubled 300 page doubles pixels both ways and 600x1200 doubles only lines, so a
  // row shift of 1 maps two page rows to one mask row.
  m_rowShift = lineDoubled ? 1 : 0;

  if (!turned) {
    // The source's own mask, one bit per pixel, as it lies.
    m_bits = static_cast<BYTE*>(mask->pvScan0);
    m_stride = mask->lDelta;
    m_rowBytes = static_cast<int64_t>((mask->sizlBitmap.cx + 7) / 8);
    m_rows = mask->sizlBitmap.cy;
    m_bitBase = origin.x;
    m_rowBase = origin.y;
    return !widened;
  }

  // The rectangle the mask is asked for: halved where the page doubles the
  // logical pixels, then moved to non-negative coordinates (by whole bytes
  // across), which leaves the result's relation to the rectangle as it is.
  RECTL want = rect;
  // down is a floor halving and up a ceiling halving: down(-3) is -2, up(3) is 2 and up(-3) is -1.
  auto down = [](LONG v) { return static_cast<LONG>(v >= 0 ? v / 2 : -((1 - static_cast<int64_t>(v)) / 2)); };
  auto up = [&](LONG v) { return down(v) + static_cast<LONG>(v & 1); };
  if (doubled)
    want = RECTL{down(rect.left), down(rect.top), up(rect.right), up(rect.bottom)};
  else if (lineDoubled)
    want = RECTL{rect.left, down(rect.top), rect.right, up(rect.bottom)};
  if (want.left >= want.right || want.top >= want.bottom) return false;
  if (want.left < 0) {
    // The shift is rounded up to whole bytes, so left -3 moves by 8 and each pixel keeps its place
    // within a byte.
    const LONG shift = static_cast<LONG>((-static_cast<int64_t>(want.left) + 7) / 8 * 8);
    want.left += shift;
    want.right += shift;
  }
  if (want.top < 0) {
    const LONG shift = -want.top;
    want.top += shift;
    want.bottom += shift;
  }
  LONG stride = 0;
  POINTL position = origin;
  // The turning routines answer null both for a refused mask and for a
  // block they could not get; only the latter leaves out of memory.
  SetLastError(ERROR_SUCCESS);
  BYTE* bits = widened ? GetTurnedMaskBits2Bit(pdev, mask, &stride, &position, &want)
                       : GetTurnedMaskBits(pdev, mask, &stride, &position, &want);
  if (!bits || stride == 0) {
    m_outOfMemory = !bits && GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  m_bits = bits;
  m_stride = stride;
  // Where turning answered the mask's own bits, their size comes from the mask. Otherwise the
  // block is owned and its row count is the block size divided by |stride|.
  if (bits == mask->pvScan0) {
    m_rowBytes = static_cast<int64_t>((mask->sizlBitmap.cx + 7) / 8);
    m_rows = mask->sizlBitmap.cy;
  } else {
    m_owned = true;
    m_rowBytes = std::llabs(stride);
    m_rows = static_cast<int64_t>(GlobalSize(bits)) / m_rowBytes;
  }
  // A widened mask is two bits a pixel, so the turned x position counts double in bits.
  m_bitBase = static_cast<int64_t>(position.x) * (widened ? 2 : 1);
  m_rowBase = position.y;
  return true;
}

void PageMask::Row(int64_t y, int64_t left, const RowSpan& span, uint8_t* out) const {
  const int64_t count = static_cast<int64_t>(span.bytes) * 8 - span.bitOffset;
  // Example: rect.top 10, y 15 and a row shift of 1 give mask row m_rowBase + 2. Rows outside the
  // mask read as zero.
  const int64_t row = m_rowBase + ((y - m_rect.top) >> m_rowShift);
  if (row < 0 || row >= m_rows) {
    std::memset(out, 0, span.bytes);
    return;
  }
  const uint8_t* bits = m_bits + row * m_stride;
  AlignBits(bits, static_cast<std::size_t>(m_rowBytes), m_bitBase + (left - m_rect.left) * m_bitsPerPixel, out,
            span.bitOffset, count);
}

// ---- Temporary planes -----------------------------------------------------------------------

TempPlanes::~TempPlanes() {
  if (block) GlobalFree(block);
}

bool TempPlanes::Allocate(const PlaneFamily& family, int64_t width, int64_t height, int64_t align) {
  if (width <= 0 || height <= 0 || align <= 0) return false;
  count = family.colour ? 4 : 1;
  pixels = width;
  rows = height;
  bitsPerPixel = family.bitsPerPixel;
  // Example: a 13-byte packed row with align 4 becomes 16 bytes. The block is allocated with GPTR
  // and so starts zeroed.
  rowBytes =
      (static_cast<int64_t>(PackedRowBytes(static_cast<uint64_t>(width), bitsPerPixel)) + align - 1) / align * align;
  const uint64_t bytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(rows) * static_cast<uint64_t>(count);
  if (rowBytes > 0x7FFFFFFF || bytes == 0 || bytes > kMaxTurnedBlockBytes) return false;
  block = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
  return block != nullptr;
}

// A monochrome set exposes its one plane as K and answers null for C, M and Y.
BYTE* TempPlanes::PlaneOf(int p) const {
  if (count == 4) return Plane(p);
  return p == kPlaneK ? Plane(0) : nullptr;
}

PlaneSetDesc TempPlanes::Describe() const {
  PlaneSetDesc set{};
  set.pixelsPerLine = static_cast<int32_t>(pixels);
  set.lines = static_cast<int32_t>(rows);
  set.bytesPerLine = static_cast<int32_t>(rowBytes);
  set.planeCount = count;
  set.bitsPerPixel = bitsPerPixel;
  for (int p = 0; p < 4; ++p) set.planes[p] = PlaneOf(p);
  return set;
}

// Hands ownership of the block to the caller, after which the destructor frees nothing.
BYTE* TempPlanes::Release() {
  BYTE* out = block;
  block = nullptr;
  return out;
}

namespace {

// Monochrome uses the gray converter. Colour prefers the vuzedIvori routine when its module is
// loaded and otherwise uses the colour module's. A missing routine gives 0.
DWORD CallConverter(PDEV* pdev, const PlaneFamily& family, ColorTransformHandle transform, const void* bits,
                    const BITMAPINFOHEADER* info, const RECTL& source, const RECTL& destination,
                    const PlaneSetDesc& planes, const RECTL& clip, HalftoneScreenSet* screens) {
  if (!family.colour) {
    const auto convert = pdev->colorModule.TranslateStretchRGBBitmapToGrayBinary;
    return convert ? convert(transform, bits, info, &source, &destination, &planes, &clip, screens, 0) : 0;
  }
  if (pdev->vuzedIvori.module && pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC)
    return pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC(transform, bits, info, &source, &destination, &planes,
                                                                &clip, screens, 0, pdev->vuzedIvori.module);
  const auto convert = pdev->colorModule.TranslateStretchRGBBitmapToBinary;
  return convert ? convert(transform, bits, info, &source, &destination, &planes, &clip, screens, 0) : 0;
}

}  // namespace

DWORD ConvertStretch(PDEV* pdev, const PlaneFamily& family, ColorTransformHandle transform, const void* bits,
                     const BITMAPINFOHEADER* info, const RECTL& source, const RECTL& destination,
                     const PlaneSetDesc& planes, const RECTL& clip, HalftoneScreenSet* screens) {
  // A request the converter refuses gives 0 and leaves the last error alone;
  // a conversion it could not finish (out of memory) gives 0 with its cause,
  // and the page would lose the image: the job fails.
  SetLastError(ERROR_SUCCESS);
  const DWORD result = CallConverter(pdev, family, transform, bits, info, source, destination, planes, clip, screens);
  if (result == 0) {
    if (const DWORD error = GetLastError(); error != ERROR_SUCCESS) FailJob(pdev, error);
  }
  return result;
}

// Fails the job when there is a PDEV and sets the last error, so a caller can return the result
// directly.
BOOL FailOutOfMemory(PDEV* pdev) {
  if (pdev) FailJob(pdev, ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

// Colour records the given ink bits. K is added for monochrome, and also whenever applying the
// foreground or background ink code to zero operands gives ink.
void RecordInk(PDEV* pdev, const PlaneFamily& family, uint32_t inkBits, uint16_t inkRop4) {
  if (family.colour) pdev->inkMask |= inkBits & INK_BITS_ALL;
  const bool inksFromNothing = ApplyInkCode(InkForeground(inkRop4), 0, 0) || ApplyInkCode(InkBackground(inkRop4), 0, 0);
  if (!family.colour || inksFromNothing) pdev->inkMask |= INK_BIT_K;
}
