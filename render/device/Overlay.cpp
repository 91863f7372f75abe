// The overlay merge. Each page takes its source afresh at its first merge
// (the printer data value "OverlayFile" and the file it names are read
// again), checks it and turns it on turned back sides, and keeps it for its
// other merges; each merge converts the part that falls into its target and
// the form's area and ORs it there. The bitmap comes from outside (a file,
// an application's escape), so its header is checked against the bytes that
// hold it before any row is read, and every write into the target is cut to
// the planes' edges and to the area the page fills: an overlay may lie
// partly off the page on any side.
// An overlay file that cannot be used is passed over (the escape's bitmap,
// when one came, is merged instead) and the job's log says why, once a job.
// One that is there but cannot be opened at all (a folder, a FIFO, no
// access) fails the job at its start instead: every page would print
// without the form the printer's settings name, and the job say nothing.
//
// The inks the merge puts down are added to `inkMask`: plane mode writes a
// page's colour planes only when it shows colour, and a colour form on a page
// that drew none would otherwise be dropped.
#include "Overlay.h"

#include "BandPipeline.h"
#include "DebugLine.h"
#include "HalftoneScreens.h"
#include "PageLayout.h"
#include "PrinterData.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Larger than any page this family prints (A3 at 600 dpi holds ~100 MB of
// 24-bit pixels), small enough that a header cannot make a merge allocate
// without bound.
constexpr uint64_t kMaxOverlayBytes = 256u << 20;

// Checks the header alone and derives the layout behind it.
bool DescribeHeader(const BITMAPINFOHEADER& h, OverlayDib* out) {
  if (h.biSize != kOverlayHeaderBytes || h.biPlanes != 1 || h.biCompression != BI_RGB) return false;
  const int32_t bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (h.biWidth <= 0 || h.biWidth > kMaxOverlaySide) return false;
  const int64_t rowsSigned = h.biHeight;
  const int64_t rows = rowsSigned < 0 ? -rowsSigned : rowsSigned;
  if (rows == 0 || rows > kMaxOverlaySide) return false;
  const uint64_t tableEntries = bits <= 8 ? (uint64_t{1} << bits) : 0;
  if (bits <= 8 && h.biClrUsed > tableEntries) return false;
  const uint64_t rowBytes = (static_cast<uint64_t>(h.biWidth) * static_cast<uint64_t>(bits) + 31) / 32 * 4;
  const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(rows);
  if (h.biSizeImage != 0 && h.biSizeImage < imageBytes) return false;
  const uint64_t total = kOverlayHeaderBytes + 4 * tableEntries + imageBytes;
  if (total > kMaxOverlayBytes) return false;
  out->header = nullptr;
  out->rows = nullptr;
  out->width = h.biWidth;
  out->height = static_cast<int32_t>(rows);
  out->bitCount = bits;
  out->rowBytes = static_cast<SIZE_T>(rowBytes);
  out->tableBytes = static_cast<SIZE_T>(4 * tableEntries);
  out->totalBytes = static_cast<SIZE_T>(total);
  return true;
}

// Reads up to `count` bytes; the number read (short at the end of the file).
SIZE_T ReadUpTo(HANDLE file, BYTE* to, SIZE_T count) {
  SIZE_T done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<SIZE_T>(count - done, 1u << 20));
    DWORD got = 0;
    if (!ReadFile(file, to + done, chunk, &got, nullptr) || got == 0) break;
    done += std::min<SIZE_T>(got, chunk);
  }
  return done;
}

// The overlay file's path for the job's log, in UTF-8.
std::string PathText(const WCHAR* path) {
  char text[3 * MAX_PATH + 1] = {};
  WideCharToMultiByte(CP_UTF8, 0, path, -1, text, sizeof text - 1, nullptr, nullptr);
  return text;
}

void NoteFileProblem(PDEV* pdev, const WCHAR* path, const char* why, DWORD error) {
  std::string line = "Overlay file \"" + PathText(path) + "\" " + why;
  if (error) line += " (error " + std::to_string(error) + ")";
  line += ": the page is printed without it";
  NoteInJobLog(pdev, line.c_str());
}

// The overlay file as a packed DIB in a new zero-filled block sized by its
// checked header; a file shorter than its header promises leaves the rest
// zero. Null without a path; null with the reason in the job's log when the
// setting, the file, its header or memory fails.
BYTE* ReadOverlayFile(PDEV* pdev) {
  WCHAR path[MAX_PATH + 1];
  if (const DWORD error = ReadOverlayFileSetting(pdev->printerHandle, path)) {
    NoteInJobLog(pdev, ("Overlay file setting \"" + PathText(kOverlayFileValue) + "\" cannot be used (error " +
                        std::to_string(error) + "): the page is printed without the overlay file")
                           .c_str());
    return nullptr;
  }
  if (!path[0]) return nullptr;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    NoteFileProblem(pdev, path, "cannot be opened", GetLastError());
    return nullptr;
  }
  // The file header is skipped: the rows are taken to follow the colour
  // table, whatever its offset field says.
  BYTE head[14 + kOverlayHeaderBytes];
  BYTE* block = nullptr;
  OverlayDib dib{};
  BITMAPINFOHEADER header;
  if (ReadUpTo(file, head, sizeof head) != sizeof head) {
    NoteFileProblem(pdev, path, "is too short to hold a bitmap header", 0);
  } else {
    std::memcpy(&header, head + 14, sizeof header);
    if (!DescribeHeader(header, &dib))
      NoteFileProblem(pdev, path, "does not hold a bitmap the overlay can use", 0);
    else if (!(block = static_cast<BYTE*>(GlobalAlloc(GPTR, dib.totalBytes))))
      NoteFileProblem(pdev, path, "cannot be read for want of memory", ERROR_NOT_ENOUGH_MEMORY);
  }
  if (block) {
    std::memcpy(block, &header, sizeof header);
    ReadUpTo(file, block + kOverlayHeaderBytes, dib.totalBytes - kOverlayHeaderBytes);
  }
  CloseHandle(file);
  return block;
}

}  // namespace

BOOL CheckOverlayFile(PDEV* pdev) {
  WCHAR path[MAX_PATH + 1];
  if (!pdev || ReadOverlayFileSetting(pdev->printerHandle, path) != 0 || !path[0]) return TRUE;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return TRUE;
  }
  const DWORD error = GetLastError();
  // A missing file is passed over at each merge, as no file is.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TRUE;
  ktrv::DebugLine line;
  line << u"KTRV_UM: the overlay file " << path << " cannot be read (error " << static_cast<unsigned long>(error)
       << ")";
  line.Output();
  SetLastError(error);
  return FALSE;
}

namespace {

uint32_t PixelBits(const BYTE* row, int64_t index, int bits) {
  const int perByte = 8 / bits;
  const int shift = 8 - bits * (static_cast<int>(index % perByte) + 1);
  return (row[index / perByte] >> shift) & ((1u << bits) - 1);
}
void PutPixelBits(BYTE* row, int64_t index, int bits, uint32_t value) {
  const int perByte = 8 / bits;
  const int shift = 8 - bits * (static_cast<int>(index % perByte) + 1);
  row[index / perByte] = static_cast<BYTE>(row[index / perByte] | (value << shift));
}

}  // namespace

BOOL ValidateOverlayDib(const void* bytes, SIZE_T count, OverlayDib* out) {
  if (!bytes || count < kOverlayHeaderBytes) return FALSE;
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes, sizeof header);
  OverlayDib dib{};
  if (!DescribeHeader(header, &dib) || dib.totalBytes > count) return FALSE;
  const auto* base = static_cast<const BYTE*>(bytes);
  dib.header = static_cast<const BITMAPINFOHEADER*>(bytes);
  dib.rows = base + kOverlayHeaderBytes + dib.tableBytes;
  if (out) *out = dib;
  return TRUE;
}

namespace {

// Each byte's bits in the opposite order.
struct BitReversal {
  BYTE of[256];
  BitReversal() {
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int i = 0; i < 8; ++i)
        if (v & (1 << i)) r |= 0x80 >> i;
      of[v] = static_cast<BYTE>(r);
    }
  }
};

// The rows of a checked overlay turned by 180 degrees into `to` (as many
// zero-filled bytes as the rows take).
void TurnRows(const OverlayDib& dib, const BYTE* rows, BYTE* to) {
  static const BitReversal reversal;
  const int64_t width = dib.width;
  for (int64_t i = 0; i < dib.height; ++i) {
    const BYTE* from = rows + static_cast<SIZE_T>(dib.height - 1 - i) * dib.rowBytes;
    BYTE* line = to + static_cast<SIZE_T>(i) * dib.rowBytes;
    if (dib.bitCount >= 8) {
      const SIZE_T pixelBytes = static_cast<SIZE_T>(dib.bitCount / 8);
      for (int64_t j = 0; j < width; ++j)
        std::memcpy(line + static_cast<SIZE_T>(j) * pixelBytes, from + static_cast<SIZE_T>(width - 1 - j) * pixelBytes,
                    pixelBytes);
    } else if (dib.bitCount == 1) {
      // The row's bytes back to front, each reversed, moved left over the
      // bits that follow the last pixel.
      const int64_t used = (width + 7) / 8;
      const int shift = static_cast<int>(used * 8 - width);
      for (int64_t k = 0; k < used; ++k) {
        const unsigned a = reversal.of[from[used - 1 - k]];
        const unsigned b = k + 1 < used ? reversal.of[from[used - 2 - k]] : 0;
        line[k] = static_cast<BYTE>(shift ? (a << shift) | (b >> (8 - shift)) : a);
      }
    } else {
      for (int64_t j = 0; j < width; ++j)
        PutPixelBits(line, j, dib.bitCount, PixelBits(from, width - 1 - j, dib.bitCount));
    }
  }
}

}  // namespace

BYTE* RotateOverlay180(const BITMAPINFOHEADER* header, const BYTE* rows) {
  if (!header || !rows) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, header, sizeof h);
  OverlayDib dib{};
  if (!DescribeHeader(h, &dib)) return nullptr;
  auto* turned = static_cast<BYTE*>(GlobalAlloc(GPTR, dib.rowBytes * static_cast<SIZE_T>(dib.height)));
  if (!turned) return nullptr;
  TurnRows(dib, rows, turned);
  return turned;
}

// ---- Where the form lies ------------------------------------------------------------------------

namespace {

using Wide = long long;

Wide FloorDiv(Wide a, Wide b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The device pixels of the logical page just placed.
RECTL PageBox(const PDEV* pdev) {
  const bool swap = pdev->landscapeSwap != 0;
  const Wide w = swap ? pdev->cellHeight : pdev->cellWidth, h = swap ? pdev->cellWidth : pdev->cellHeight;
  return RECTL{pdev->cellX, pdev->cellY, static_cast<LONG>(pdev->cellX + w), static_cast<LONG>(pdev->cellY + h)};
}

void Join(RECTL* into, const RECTL& box) {
  into->left = std::min(into->left, box.left);
  into->top = std::min(into->top, box.top);
  into->right = std::max(into->right, box.right);
  into->bottom = std::max(into->bottom, box.bottom);
}

// The area every cell of the sheet fills, each placed as its page would be
// (a booklet's cells lie apart by its gutter), worked out on a copy so that
// the page's own placement stays as it is. NOTE: without memory for the
// copy it is the current page's box alone.
RECTL SheetArea(const PDEV* pdev) {
  RECTL area = PageBox(pdev);
  auto* copy = static_cast<PDEV*>(GlobalAlloc(GMEM_FIXED, sizeof(PDEV)));
  if (!copy) return area;
  std::memcpy(static_cast<void*>(copy), pdev, sizeof(PDEV));
  const int cells = std::max(pdev->devmode.Private.NupColumns, 1) * std::max(pdev->devmode.Private.NupRows, 1);
  for (int k = 0; k < cells; ++k) {
    copy->sheetPageIndex = static_cast<uint32_t>(k);
    PlaceLogicalPage(copy);
    Join(&area, PageBox(copy));
  }
  GlobalFree(copy);
  return area;
}

// The turn a two-sided sheet's back side gives its pages: the sheet turns
// over its binding edge, which the printer's own turn matches when it lies
// across the feed.
bool BackSideTurns(const PDEV* pdev) {
  const DEVMODEW& dm = pdev->devmode.Public;
  if (pdev->duplexSide != kDuplexBack || !(dm.dmFields & DM_DUPLEX)) return false;
  const bool longFed = pdev->feedRotated || (dm.dmPaperSize == 263 && dm.dmPaperLength < dm.dmPaperWidth);
  return (dm.dmDuplex == DMDUP_HORIZONTAL && longFed) || (dm.dmDuplex == DMDUP_VERTICAL && !longFed);
}

}  // namespace

void PlaceForm(PDEV* pdev) {
  pdev->formArea = UsesNup(pdev) ? SheetArea(pdev) : PageBox(pdev);
  // Turned with its page, so that form and page stay together: the form's
  // own rule (every DMDUP_VERTICAL back side) turned it on a paper fed long
  // edge first, whose back page is not turned, and left it upright under
  // the turned back page of a short-edge job on such paper.
  pdev->formTurned = BackSideTurns(pdev) ? 1 : 0;
  // Taken afresh, so that a change of the form takes effect from this page;
  // the old copy goes when the new one is taken (a copy of this PDEV made
  // to work out a placement must not free it).
  pdev->formCopyTaken = 0;
}

// ---- The page's form ------------------------------------------------------------------------------

namespace {

// The form as the page's merges take it: the overlay file's copy, else a
// copy of the escape's bitmap (which a later escape may free), turned by
// half when the page is. Null when there is none or no memory for it.
BYTE* TakeForm(PDEV* pdev) {
  OverlayDib dib{};
  BYTE* block = ReadOverlayFile(pdev);
  // A file that cannot be used is passed over like a missing one.
  if (block && !ValidateOverlayDib(block, GlobalSize(block), &dib)) {
    GlobalFree(block);
    block = nullptr;
  }
  if (!block) {
    BYTE* bitmap = pdev->overlayBitmap;
    if (!bitmap || !ValidateOverlayDib(bitmap, GlobalSize(bitmap), &dib)) return nullptr;
    block = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, dib.totalBytes));
    if (!block) return nullptr;
    std::memcpy(block, bitmap, dib.totalBytes);
    ValidateOverlayDib(block, dib.totalBytes, &dib);
  }
  if (!pdev->formTurned) return block;
  const SIZE_T head = kOverlayHeaderBytes + dib.tableBytes;
  auto* turned = static_cast<BYTE*>(GlobalAlloc(GPTR, dib.totalBytes));
  if (turned) {
    std::memcpy(turned, block, head);
    TurnRows(dib, dib.rows, turned + head);
  }
  GlobalFree(block);
  return turned;
}

}  // namespace

void ReleaseFormCopy(PDEV* pdev) {
  if (pdev->formCopy) GlobalFree(pdev->formCopy);
  pdev->formCopy = nullptr;
  pdev->formCopyTaken = 0;
}

// ---- The merge ------------------------------------------------------------------------------------

namespace {

// Where target lines keep their pixels.
enum class TargetLayout {
  kOneBit,     // one bit per pixel
  kTwoBit,     // two bits per pixel (plane mode): the form at level 3
  kLineQuads,  // two-bit banding: a page line is four one-bit lines, the form in the first two
};

TargetLayout LayoutOf(const PDEV* pdev) {
  if (!UsesTwoBits(pdev)) return TargetLayout::kOneBit;
  return IsBandingMode(pdev) ? TargetLayout::kLineQuads : TargetLayout::kTwoBit;
}

// The form on the target lines and the pixels it may ink there, in target
// coordinates (x in plane pixels; y in target lines).
struct FormOnTarget {
  Wide left, top, right, bottom;
  Wide clipLeft, clipTop, clipRight, clipBottom;
};

FormOnTarget MapForm(const PDEV* pdev, const OverlayDib& dib) {
  RECTL area = pdev->formArea;
  // A merge before any page was placed takes the device page as it is.
  if (area.right <= area.left || area.bottom <= area.top)
    area = RECTL{0, 0, static_cast<LONG>(pdev->pageWidth), static_cast<LONG>(pdev->pageHeight)};
  const Wide areaWidth = Wide{area.right} - area.left, areaHeight = Wide{area.bottom} - area.top;
  Wide frameWidth = pdev->formFrameWidth, frameHeight = pdev->formFrameHeight;
  if (frameWidth <= 0 || frameHeight <= 0) frameWidth = areaWidth, frameHeight = areaHeight;

  // Far off the page nothing is seen; the position is kept where the
  // products below hold in 64 bits.
  constexpr Wide kFar = Wide{1} << 30;
  Wide x = std::clamp<Wide>(pdev->overlayX, -kFar, kFar), y = std::clamp<Wide>(pdev->overlayY, -kFar, kFar);
  const Wide w = dib.width, h = dib.height;
  if (pdev->formTurned) {
    x = frameWidth - x - w;
    y = frameHeight - y - h;
  }
  // The frame onto the area, each edge on its own, so that adjoining forms
  // and the frame's own edges land on the area's pixels exactly. Laid from
  // the device page's corner at its own size over the page that a margin or
  // a fit had reduced and moved, the form was cut at the reduced page's
  // right and bottom and printed into the strip the margin keeps empty, in
  // another place in each mode; at 300 dpi drawn on the 600-dpi grid it came
  // out at a quarter of its size. Mapped as the page is, it covers what the
  // page covers, at every resolution's own size.
  auto across = [&](Wide v) { return area.left + FloorDiv(v * areaWidth, frameWidth); };
  auto down = [&](Wide v) { return area.top + FloorDiv(v * areaHeight, frameHeight); };
  const Wide xs = DrawnDoubled300(pdev) ? 2 : 1, ys = DoublesLines(pdev) ? 2 : 1;
  return FormOnTarget{xs * across(x),      ys * down(y),       xs * across(x + w),  ys * down(y + h),
                      xs * Wide{area.left}, ys * Wide{area.top}, xs * Wide{area.right}, ys * Wide{area.bottom}};
}

// Saves a screen set's phases and puts them back.
class PhaseGuard {
 public:
  explicit PhaseGuard(HalftoneScreenSet* set) : m_set(set) {
    for (int p = 0; p < 4; ++p) m_phase[p] = {set->planes[p].phaseX, set->planes[p].phaseY};
  }
  ~PhaseGuard() {
    for (int p = 0; p < 4; ++p) {
      m_set->planes[p].phaseX = m_phase[p].x;
      m_set->planes[p].phaseY = m_phase[p].y;
    }
  }
  PhaseGuard(const PhaseGuard&) = delete;
  PhaseGuard& operator=(const PhaseGuard&) = delete;

 private:
  HalftoneScreenSet* m_set;
  POINTL m_phase[4];
};

// The colour set screens every form; a monochrome job that received no
// colour curves has none, and its form goes through the job's own.
HalftoneScreenSet* FormScreens(PDEV* pdev) {
  if (IsColourJob(pdev) || HasScreenMatrices(pdev->screensColor)) return &pdev->screensColor;
  return &pdev->screensMono;
}

// Each bit of a byte as the two bits of a full-level pixel.
struct LevelTable {
  uint16_t full[256];
  LevelTable() {
    for (int v = 0; v < 256; ++v) {
      uint16_t out = 0;
      for (int i = 0; i < 8; ++i)
        if (v & (0x80 >> i)) out = static_cast<uint16_t>(out | (0xC000 >> (2 * i)));
      full[v] = out;
    }
  }
};
const LevelTable& Levels() {
  static const LevelTable table;
  return table;
}

struct TempPlanes {
  BYTE* plane[4]{};
  ~TempPlanes() {
    for (BYTE* p : plane)
      if (p) GlobalFree(p);
  }
};

}  // namespace

// Converts the part of the form that falls into target lines [firstLine,
// endLine) and into its area, through the colour module into temporary
// one-bit planes, and ORs them into the target. The module stretches the
// whole form onto its place and writes only the clipped part, anchored to
// the page's screen phase, so that a form merged a band at a time is the
// form merged whole. Returns the inks put down.
static DWORD ConvertOverlayToPlanes(PDEV* pdev, const OverlayDib& dib, int32_t firstLine, int32_t endLine,
                                    BYTE* planes[4]) {
  const FormOnTarget f = MapForm(pdev, dib);
  const TargetLayout layout = LayoutOf(pdev);
  const Wide stride = pdev->planeBytesPerLine;
  const Wide pixelsPerStride = layout == TargetLayout::kTwoBit ? stride * 4 : stride * 8;
  const Wide pixels = std::min<Wide>(pdev->planeBitsPerLine ? pdev->planeBitsPerLine : pixelsPerStride, pixelsPerStride);
  const Wide top = std::max({f.top, f.clipTop, Wide{firstLine}});
  const Wide bottom = std::min({f.bottom, f.clipBottom, Wide{endLine}});
  const Wide left = std::max({f.left, f.clipLeft, Wide{0}});
  const Wide right = std::min({f.right, f.clipRight, pixels});
  if (top >= bottom || left >= right) return 0;

  // The temporary planes start on the target's byte, so that their bytes
  // are ORed as they are.
  const Wide base = left / 8 * 8;
  const Wide columns = right - base, lines = bottom - top;
  const Wide tempStride = ((columns + 7) / 8 + 3) / 4 * 4;
  const bool colour = IsColourJob(pdev);
  TempPlanes temp;
  for (int p = colour ? kPlaneC : kPlaneK; p <= kPlaneK; ++p) {
    temp.plane[p] = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(tempStride * lines)));
    if (!temp.plane[p]) return 0;
  }

  const ColorModuleBinding& module = pdev->colorModule;
  ColorTransformHandle handle = module.transforms[dib.bitCount == 1 ? 1 : 0];
  PlaneSetDesc set{static_cast<int32_t>(columns), static_cast<int32_t>(lines), static_cast<int32_t>(tempStride),
                   colour ? 4 : 1,  1, 0, {temp.plane[0], temp.plane[1], temp.plane[2], temp.plane[3]}};
  const RECTL source{0, 0, dib.width, dib.height};
  const RECTL target{static_cast<LONG>(f.left - base), static_cast<LONG>(f.top - top), static_cast<LONG>(f.right - base),
                     static_cast<LONG>(f.bottom - top)};
  const RECTL clip{static_cast<LONG>(left - base), 0, static_cast<LONG>(columns), static_cast<LONG>(lines)};
  HalftoneScreenSet* screens = FormScreens(pdev);
  DWORD result = 0;
  {
    // The screens are anchored to the page at the clip's corner, as the
    // page's own conversions are; the page's phase is kept for its next band.
    PhaseGuard keep(screens);
    SetHalftoneScreenPhase(screens, static_cast<int32_t>(left), static_cast<int32_t>(top));
    if (colour && pdev->vuzedIvori.module && pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC)
      result = pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC(handle, dib.rows, dib.header, &source, &target, &set,
                                                                    &clip, screens, 0, pdev->vuzedIvori.module);
    else if (colour && module.TranslateStretchRGBBitmapToBinary)
      result = module.TranslateStretchRGBBitmapToBinary(handle, dib.rows, dib.header, &source, &target, &set, &clip,
                                                        screens, 0);
    else if (!colour && module.TranslateStretchRGBBitmapToGrayBinary)
      result = module.TranslateStretchRGBBitmapToGrayBinary(handle, dib.rows, dib.header, &source, &target, &set, &clip,
                                                            screens, 0);
  }
  if (result == 0) return 0;

  static constexpr DWORD kInkBits[4] = {INK_BIT_C, INK_BIT_M, INK_BIT_Y, INK_BIT_K};
  const Wide bytes = (columns + 7) / 8;
  DWORD inks = 0;
  for (int p = 0; p < 4; ++p) {
    if (!planes[p] || !temp.plane[p] || !(result & kInkBits[p])) continue;
    inks |= kInkBits[p];
    for (Wide i = 0; i < lines; ++i) {
      const BYTE* from = temp.plane[p] + i * tempStride;
      const Wide line = top + i - firstLine;
      // Two-bit planes take each form pixel at the full level: one-bit bytes
      // ORed into them squeezed the form into half the width at the wrong
      // levels.
      if (layout == TargetLayout::kTwoBit) {
        BYTE* to = planes[p] + line * stride + base / 4;
        const Wide room = stride - base / 4;
        const LevelTable& t = Levels();
        for (Wide b = 0; b < bytes; ++b) {
          if (!from[b]) continue;
          const uint16_t v = t.full[from[b]];
          to[2 * b] |= static_cast<BYTE>(v >> 8);
          if (2 * b + 1 < room) to[2 * b + 1] |= static_cast<BYTE>(v);
        }
        continue;
      }
      const int copies = layout == TargetLayout::kLineQuads ? 2 : 1;
      const Wide first = layout == TargetLayout::kLineQuads ? 4 * line : line;
      for (int c = 0; c < copies; ++c) {
        BYTE* to = planes[p] + (first + c) * stride + base / 8;
        for (Wide b = 0; b < bytes; ++b) to[b] |= from[b];
      }
    }
  }
  return inks;
}

BOOL OverlayBandLines(PDEV* pdev, int32_t firstLine, int32_t endLine, BYTE* planes[4]) {
  if (!CheckedPdev(static_cast<void*>(pdev)) || !planes) return 0;
  // The page's form is taken once: a band pipeline merges a chunk of lines
  // at a time, and reading (and turning) the whole bitmap for each chunk
  // cost the page many times its own time.
  if (!pdev->formCopyTaken) {
    ReleaseFormCopy(pdev);
    pdev->formCopy = TakeForm(pdev);
    pdev->formCopyTaken = 1;
  }
  OverlayDib dib{};
  if (!pdev->formCopy || !ValidateOverlayDib(pdev->formCopy, GlobalSize(pdev->formCopy), &dib)) return 0;
  if (firstLine < endLine) pdev->inkMask |= ConvertOverlayToPlanes(pdev, dib, firstLine, endLine, planes);
  return 1;
}

BOOL OverlayPage(PDEV* pdev, BYTE* planes[4]) {
  if (!CheckedPdev(static_cast<void*>(pdev))) return 0;
  pdev->formCopyTaken = 0;
  const Wide lines = Wide{pdev->planeHeight} * (DoublesLines(pdev) ? 2 : 1);
  return OverlayBandLines(pdev, 0, static_cast<int32_t>(std::min<Wide>(lines, INT32_MAX)), planes);
}
