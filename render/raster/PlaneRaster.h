// What the plane renderers share: the renderer family a PDEV draws with,
// the page planes as a drawing target, rows of bits lined up with page
// bytes, masks made ready for a page rectangle, temporary planes, and the
// colour module's stretch converters.
//
// Every renderer works in bit columns: a page pixel x of a one-bit plane is
// bit x, of a two-bit plane bits 2x and 2x + 1, most significant first. The
// ink codes work bit by bit, so one routine serves both depths once
// operand and mask rows are lined up with the page bytes.
//
// Every write is cut to the page planes (planeBitsPerLine pixels, the
// page's lines), whatever rectangle a caller maps: a binding shift may
// place a page partly outside them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ColourContract.h"
#include "platform/WinDdi.h"

struct PDEV;

// The PDEV of a surface: a device surface's through its dhsurf, any other
// surface's through its dhpdev; null when the check fails.
PDEV* PlanePdevOf(SURFOBJ* pso);

struct PlaneFamily {
  bool colour;       // C, M, Y and K; otherwise K alone
  int bitsPerPixel;  // 1 or 2
};
// Colour for a colour job not drawn as monochrome (ESC_SETALTDRAWMODE 2);
// two bits per pixel with resolution flag 0x2.
PlaneFamily FamilyOf(const PDEV* pdev);

// 300 dpi drawn on the 600-dpi grid (both axes doubled), and 600 x 1200
// (page lines doubled).
bool IsDoubled300(const PDEV* pdev);
bool Is600x1200(const PDEV* pdev);

// BlackFinishFlags 0x200 with ColorAdjustMode 0 or BlackFinishFlags 0x1.
bool GraphicsBlackSetting(const PDEV* pdev);
// The setting, and graphicsBlack with 0x10000 set and 0x1 clear (text
// output sets 0x1 while it draws).
bool GraphicsBlackRule(const PDEV* pdev);
// The colour module's transform for a colour conversion: image or graphics
// (a one-bit source or pattern, a black-and-white source), normal or
// alternate drawing.
ColorTransformHandle ConversionTransform(const PDEV* pdev, bool graphics);

struct PageTarget {
  BYTE* planes[4];  // C, M, Y, K; null for a plane the family does not write
  int64_t stride;   // bytes per line
  int64_t pixels;   // pixels per line
  int64_t lines;
  int bitsPerPixel;
};
// FALSE when the family's planes are not there.
bool GetPageTarget(const PDEV* pdev, const PlaneFamily& family, PageTarget* target);
// The part of `rect` (page coordinates) on the page; false when empty.
bool CutToPage(const PageTarget& target, const RECTL& rect, RECTL* out);

// The page bytes a row of pixels [left, right) covers: the first byte, the
// count, and the bits written in the first and the last (both in one byte
// when the count is 1).
struct RowSpan {
  int64_t firstByte;
  std::size_t bytes;
  int bitOffset;  // of the left pixel in the first byte
  uint8_t firstBits;
  uint8_t lastBits;
};
RowSpan SpanOf(int64_t left, int64_t right, int bitsPerPixel);

// out bit (outBit + i) = source bit (sourceBit + i) for i in [0, count),
// bits most significant first; out gets (outBit + count + 7) / 8 bytes, its
// other bits are unspecified. Source bits outside [0, 8 x sourceBytes) read
// as 0 and are never touched.
void AlignBits(const uint8_t* source, std::size_t sourceBytes, int64_t sourceBit, uint8_t* out, int outBit,
               int64_t count);
// The same with the pixels (of one or two bits) in reverse order: out's
// first pixel is the source's last of the run. `scratch` holds
// (count + 7) / 8 bytes.
void AlignBitsReversed(const uint8_t* source, std::size_t sourceBytes, int64_t sourceBit, int bitsPerPixel,
                       uint8_t* out, int outBit, int64_t count, uint8_t* scratch);
// Each of `count` bits from source bit `sourceBit` becomes a two-bit pixel
// (11 for a set bit) in out, from out's first bit; reads as AlignBits.
void WidenBits(const uint8_t* source, std::size_t sourceBytes, int64_t sourceBit, uint8_t* out, int64_t count);

// A one-bit mask made ready for a page rectangle: turned with the page,
// widened to two-bit pixels for two-bit planes and for 300 dpi drawn
// doubled, one mask row for two page lines in line-doubled modes.
class PageMask {
 public:
  PageMask() = default;
  ~PageMask();
  PageMask(const PageMask&) = delete;
  PageMask& operator=(const PageMask&) = delete;
  // `rect` is the page rectangle as mapped (before any cut to the page);
  // the mask pixel at `origin` lies over the logical corner that maps to
  // its top-left. With `turned` false the mask is used as it lies (a source
  // already in page orientation). FALSE when the mask cannot be made:
  // OutOfMemory() then tells a block that could not be had from a mask or
  // rectangle that gives nothing to draw.
  bool Make(const PDEV* pdev, SURFOBJ* mask, POINTL origin, const RECTL& rect, int bitsPerPixel, bool turned = true);
  bool OutOfMemory() const { return m_outOfMemory; }
  // The mask bytes of page line y over the span's pixels, lined up with
  // the page bytes; mask pixels beyond the mask read 0.
  void Row(int64_t y, int64_t left, const RowSpan& span, uint8_t* out) const;

 private:
  const PDEV* m_pdev = nullptr;
  SURFOBJ* m_mask = nullptr;
  BYTE* m_bits = nullptr;
  bool m_owned = false;
  int64_t m_stride = 0;
  int64_t m_rowBytes = 0;
  int64_t m_rows = 0;
  int64_t m_bitBase = 0;  // mask bit of the rectangle's left pixel
  int64_t m_rowBase = 0;  // mask row of the rectangle's top line
  int m_rowShift = 0;
  RECTL m_rect{};
  int m_bitsPerPixel = 1;
  bool m_outOfMemory = false;
};

// Planes in one zero-filled global block, one after another, each `rows`
// rows of `rowBytes` bytes: C, M, Y, K for the colour family, K alone
// otherwise.
struct TempPlanes {
  BYTE* block = nullptr;
  int count = 0;
  int64_t pixels = 0;
  int64_t rows = 0;
  int64_t rowBytes = 0;
  int bitsPerPixel = 1;

  ~TempPlanes();
  TempPlanes() = default;
  TempPlanes(const TempPlanes&) = delete;
  TempPlanes& operator=(const TempPlanes&) = delete;
  // Rows of PackedRowBytes(pixels) rounded up to `align` bytes.
  bool Allocate(const PlaneFamily& family, int64_t pixels, int64_t rows, int64_t align);
  BYTE* Plane(int index) const {
    return block + static_cast<std::size_t>(index) * static_cast<std::size_t>(rows * rowBytes);
  }
  // The plane of page plane index p (0 C .. 3 K); null when not held.
  BYTE* PlaneOf(int p) const;
  PlaneSetDesc Describe() const;
  BYTE* Release();
};

// One call of the family's stretch converter: the colour converter (the
// VuzedIvori form when that module is bound) or the grey converter. Returns
// its result (0: failure, nothing to rely on). A conversion that failed
// with a cause (out of memory) fails the job with it.
DWORD ConvertStretch(PDEV* pdev, const PlaneFamily& family, ColorTransformHandle transform, const void* bits,
                     const BITMAPINFOHEADER* info, const RECTL& source, const RECTL& destination,
                     const PlaneSetDesc& planes, const RECTL& clip, HalftoneScreenSet* screens);

// Work memory a drawing needs could not be had: the page would lose the
// drawing, so the call fails and the job with it (out of memory).
BOOL FailOutOfMemory(PDEV* pdev);

// What a drawing adds to the page's inkMask: for the colour family the
// planes the colour module or brush reports, for the monochrome family K
// (the page end then looks at K when it tests for a blank sheet). Either
// family adds K when its codes put ink where neither operand nor page has
// any (BLACKNESS, inverted copies), so that such a page never counts as
// blank.
void RecordInk(PDEV* pdev, const PlaneFamily& family, uint32_t inkBits, uint16_t inkRop4);

// The colour module's BITMAPINFO block: a header and 256 colour entries.
inline constexpr std::size_t kBitmapInfoBytes = 1064;
