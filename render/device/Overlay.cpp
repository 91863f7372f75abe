// The overlay merge. Nothing is kept between calls: each merge takes its
// source afresh (the printer data value "OverlayFile" and the file it names
// are read again), checks it, turns
// it on turned back sides, converts it whole and ORs the lines that fall into
// the target. The bitmap comes from outside (a file, an application's
// escape), so its header is checked against the bytes that hold it before
// any row is read, and every write into the target is cut to the planes'
// left and right edges: an overlay may lie partly off the page on any side.
// An overlay file that cannot be used is passed over (the escape's bitmap,
// when one came, is merged instead) and the job's log says why, once a job.
// One that is there but cannot be opened at all (a folder, a FIFO, no
// access) fails the job at its start instead: every page would print
// without the form the printer's settings name, and the job say nothing.
//
// NOTE: the inks the conversion puts down are not added to `inkMask`; a page
// that drew no colour itself therefore keeps its overlay's colour off the
// page end's colour planes.
#include "Overlay.h"

#include "DebugLine.h"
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

// The overlay of a merge: the file's copy (owned) or the escape's bitmap.
struct OverlaySource {
  BYTE* fileCopy = nullptr;
  OverlayDib dib{};
  ~OverlaySource() {
    if (fileCopy) GlobalFree(fileCopy);
  }
};

bool OpenOverlaySource(PDEV* pdev, OverlaySource* source) {
  source->fileCopy = ReadOverlayFile(pdev);
  if (source->fileCopy &&
      ValidateOverlayDib(source->fileCopy, GlobalSize(source->fileCopy), &source->dib))
    return true;
  // A file that cannot be used is passed over like a missing one.
  if (source->fileCopy) GlobalFree(source->fileCopy);
  source->fileCopy = nullptr;
  BYTE* bitmap = pdev->overlayBitmap;
  return bitmap && ValidateOverlayDib(bitmap, GlobalSize(bitmap), &source->dib);
}

BOOL MergeOverlay(PDEV* pdev, int64_t top, int64_t bottom, int32_t rightLimit, BYTE* planes[4]) {
  if (!CheckedPdev(static_cast<void*>(pdev)) || !planes) return 0;
  OverlaySource source;
  if (!OpenOverlaySource(pdev, &source)) return 0;
  const OverlayDib& dib = source.dib;
  const bool half = pdev->devmode.Public.dmYResolution == 300;
  const int64_t height = half ? dib.height / 2 : dib.height;
  const bool turned = pdev->duplexSide == kDuplexBack && pdev->devmode.Public.dmDuplex == DMDUP_VERTICAL;
  const int64_t pageWidth = pdev->pageWidth, pageHeight = pdev->pageHeight;
  const int64_t overlayX = pdev->overlayX, overlayY = pdev->overlayY;
  int64_t x, y;
  if (turned && half) {
    x = pageWidth - dib.width / 2 - overlayX / 2;
    y = pageHeight - overlayY / 2 - height;
  } else if (turned) {
    x = pageWidth - overlayX - dib.width;
    y = pageHeight - overlayY - height;
  } else {
    x = half ? overlayX / 2 : overlayX;
    y = half ? overlayY / 2 : overlayY;
  }
  if (y >= bottom || y + height <= top) return 1;
  const int64_t first = y < top ? top - y : 0;
  const int64_t destination = y < top ? 0 : y - top;
  const int64_t end = y + height < bottom ? height : bottom - y;
  // Far off either side nothing is seen; keep x where int32 arithmetic holds.
  x = std::clamp<int64_t>(x, -(int64_t{1} << 30), int64_t{1} << 30);
  ConvertOverlayToPlanes(pdev, dib.header, dib.rows, static_cast<int32_t>(x), static_cast<int32_t>(destination),
                         turned, static_cast<int32_t>(first), static_cast<int32_t>(end), rightLimit, planes);
  return 1;
}

int32_t FloorDiv8(int32_t v) { return v >= 0 ? v / 8 : -((-static_cast<int64_t>(v) + 7) / 8); }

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

BYTE* RotateOverlay180(const BITMAPINFOHEADER* header, const BYTE* rows) {
  if (!header || !rows) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, header, sizeof h);
  OverlayDib dib{};
  if (!DescribeHeader(h, &dib)) return nullptr;
  auto* turned = static_cast<BYTE*>(GlobalAlloc(GPTR, dib.rowBytes * static_cast<SIZE_T>(dib.height)));
  if (!turned) return nullptr;
  const int64_t width = dib.width;
  for (int64_t i = 0; i < dib.height; ++i) {
    const BYTE* from = rows + static_cast<SIZE_T>(dib.height - 1 - i) * dib.rowBytes;
    BYTE* to = turned + static_cast<SIZE_T>(i) * dib.rowBytes;
    if (dib.bitCount >= 8) {
      const SIZE_T pixelBytes = static_cast<SIZE_T>(dib.bitCount / 8);
      for (int64_t j = 0; j < width; ++j)
        std::memcpy(to + static_cast<SIZE_T>(j) * pixelBytes, from + static_cast<SIZE_T>(width - 1 - j) * pixelBytes,
                    pixelBytes);
    } else {
      for (int64_t j = 0; j < width; ++j)
        PutPixelBits(to, j, dib.bitCount, PixelBits(from, width - 1 - j, dib.bitCount));
    }
  }
  return turned;
}

BOOL ConvertOverlayToPlanes(PDEV* pdev, const BITMAPINFOHEADER* dib, const BYTE* rows, int32_t x, int32_t y,
                            BOOL turned, int32_t firstSourceLine, int32_t endSourceLine, int32_t rightLimit,
                            BYTE* planes[4]) {
  if (!pdev || !dib || !rows || !planes) return 1;
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib, sizeof header);
  OverlayDib layout{};
  if (!DescribeHeader(header, &layout)) return 1;

  BYTE* turnedRows = nullptr;
  if (turned) {
    turnedRows = RotateOverlay180(dib, rows);
    if (!turnedRows) return 1;
    rows = turnedRows;
  }

  const bool half = pdev->devmode.Public.dmYResolution == 300;
  const bool doubled = !half && (pdev->resolutionFlags & kResolution600x1200);
  const int64_t offset = x - static_cast<int64_t>(FloorDiv8(x)) * 8;  // x mod 8, taken mathematically
  const int64_t startByte = FloorDiv8(x);
  const int64_t width = offset + (half ? layout.width / 2 : layout.width);
  const int64_t lines = half ? layout.height / 2 : (doubled ? 2 * int64_t{layout.height} : layout.height);
  const int64_t scale = doubled ? 2 : 1;
  const int64_t stride = ((width + 7) / 8 + 3) / 4 * 4;
  const bool colour = IsColourJob(pdev);

  BYTE* temp[4] = {};
  bool ready = firstSourceLine < endSourceLine && width > offset && lines > 0;
  for (int p = 0; ready && p < 4; ++p) {
    if (!colour && p != kPlaneK) continue;
    temp[p] = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(stride * lines)));
    if (!temp[p]) ready = false;
  }

  DWORD result = 0;
  if (ready) {
    const ColorModuleBinding& module = pdev->colorModule;
    ColorTransformHandle handle = module.transforms[layout.bitCount == 1 ? 1 : 0];
    PlaneSetDesc set{static_cast<int32_t>(width), static_cast<int32_t>(lines), static_cast<int32_t>(stride),
                     colour ? 4 : 1, 1, 0, {temp[0], temp[1], temp[2], temp[3]}};
    const RECTL source{0, 0, layout.width, layout.height};
    const RECTL target{static_cast<LONG>(offset), 0, static_cast<LONG>(width), static_cast<LONG>(lines)};
    if (colour && pdev->vuzedIvori.module && pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC)
      result = pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC(handle, rows, dib, &source, &target, &set, &target,
                                                                    &pdev->screensColor, 0, pdev->vuzedIvori.module);
    else if (colour && module.TranslateStretchRGBBitmapToBinary)
      result = module.TranslateStretchRGBBitmapToBinary(handle, rows, dib, &source, &target, &set, &target,
                                                        &pdev->screensColor, 0);
    else if (!colour && module.TranslateStretchRGBBitmapToGrayBinary)
      result = module.TranslateStretchRGBBitmapToGrayBinary(handle, rows, dib, &source, &target, &set, &target,
                                                            &pdev->screensColor, 0);
  }

  if (result != 0) {
    const int64_t limitBytes =
        std::min<int64_t>(rightLimit > 0 ? (int64_t{rightLimit} + 7) / 8 : 0, pdev->planeBytesPerLine);
    const int64_t fromByte = std::max<int64_t>(0, -startByte);
    const int64_t toByte = std::min<int64_t>(stride, limitBytes - startByte);
    const int64_t firstLine = scale * firstSourceLine;
    const int64_t endLine = std::min<int64_t>(scale * endSourceLine, lines);
    const int64_t destinationLine = scale * y;
    for (int p = 0; p < 4 && fromByte < toByte; ++p) {
      if (!planes[p] || !temp[p]) continue;
      for (int64_t line = std::max<int64_t>(firstLine, 0); line < endLine; ++line) {
        const int64_t at = destinationLine + line - firstLine;
        if (at < 0) continue;
        const BYTE* from = temp[p] + line * stride;
        BYTE* to = planes[p] + at * int64_t{pdev->planeBytesPerLine};
        for (int64_t b = fromByte; b < toByte; ++b) to[startByte + b] |= from[b];
      }
    }
  }

  for (BYTE* plane : temp)
    if (plane) GlobalFree(plane);
  if (turnedRows) GlobalFree(turnedRows);
  return 1;
}

BOOL OverlayBandLines(PDEV* pdev, int32_t firstLine, int32_t endLine, int32_t rightLimit, BYTE* planes[4]) {
  return MergeOverlay(pdev, firstLine, endLine, rightLimit, planes);
}

BOOL OverlayPage(PDEV* pdev, const RECTL& rect, BYTE* planes[4]) {
  return MergeOverlay(pdev, rect.top, rect.bottom, rect.right, planes);
}
