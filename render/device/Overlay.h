// The overlay: one bitmap (from the overlay file or the overlay escape)
// converted through the colour module and ORed into every page's planes.
// It only adds ink.
#pragma once

#include "Pdev.h"

// Merges the overlay's share of page lines [firstLine, endLine) (source
// lines, before any doubling) into four plane pointers at the device line of
// firstLine (null pointers skipped). 0 when there is no overlay, else 1.
BOOL OverlayBandLines(PDEV* pdev, int32_t firstLine, int32_t endLine, int32_t rightLimit, BYTE* planes[4]);
// The same for whole planes over `rect` (callers pass the whole page).
BOOL OverlayPage(PDEV* pdev, const RECTL& rect, BYTE* planes[4]);
// At the job's start: FALSE, with the cause as the last error and the
// debug output naming the file, when the overlay file setting names a file
// that is there but cannot be opened for reading (a folder, a FIFO, no
// access); TRUE otherwise (no setting, a missing file, a file that opens).
BOOL CheckOverlayFile(PDEV* pdev);

// ---- The overlay bitmap and the merge's steps ----------------------------------------------

// A packed DIB checked against the bytes that hold it: a 40-byte header,
// 1/4/8/16/24/32 bits per pixel, BI_RGB, a width and row count above 0 and
// at most kMaxOverlaySide, biPlanes 1, biClrUsed within the colour table,
// biSizeImage (when given) covering the rows, then the colour table (2, 16
// or 256 entries for 1, 4 and 8 bits, none otherwise) and every row.
struct OverlayDib {
  const BITMAPINFOHEADER* header;  // with its colour table behind it
  const BYTE* rows;
  int32_t width;
  int32_t height;  // the row count (the header's sign gives the row order)
  int32_t bitCount;
  SIZE_T rowBytes;    // rounded up to 4 bytes
  SIZE_T tableBytes;  // colour table behind the header
  SIZE_T totalBytes;  // header, table and rows
};
inline constexpr int32_t kMaxOverlaySide = 16384;
inline constexpr SIZE_T kOverlayHeaderBytes = 40;
// TRUE when the header is one this merge can use and `count` bytes hold
// the whole bitmap; `out` (may be null) then describes it.
BOOL ValidateOverlayDib(const void* bytes, SIZE_T count, OverlayDib* out);

// Converts the whole overlay through the colour module into temporary
// one-bit planes and ORs its source lines [firstSourceLine, endSourceLine)
// into `planes` (null entries skipped), the first of them at plane line y
// and x pixels from the left edge of the planes. Whatever falls left of
// pixel 0 or right of the byte holding pixel rightLimit - 1 (and of
// planeBytesPerLine) is cut. `dib` must have passed ValidateOverlayDib and
// `rows` hold its rows. Returns 1; nothing is reported.
BOOL ConvertOverlayToPlanes(PDEV* pdev, const BITMAPINFOHEADER* dib, const BYTE* rows, int32_t x, int32_t y,
                            BOOL turned, int32_t firstSourceLine, int32_t endSourceLine, int32_t rightLimit,
                            BYTE* planes[4]);

// A new zero-filled global block with the rows of a checked overlay turned
// by 180 degrees (pixel (j, i) of the result is pixel (width - 1 - j,
// height - 1 - i) of the source), the padding of each row zero; the caller
// frees it with GlobalFree. Null for an unusable header or without memory.
BYTE* RotateOverlay180(const BITMAPINFOHEADER* header, const BYTE* rows);
