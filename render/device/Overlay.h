// The overlay: one bitmap (from the overlay file or the overlay escape)
// converted through the colour module and ORed into every page's planes.
// It only adds ink.
//
// The form is laid over the page as the page's own picture is. Its pixels
// and position are those of the job paper's printable area at 600 dpi (the
// frame); each page start maps that frame onto the device pixels the page
// fills (an N-up sheet or a booklet: the area its cells fill), so that a
// binding margin or a fit to another paper reduces and moves the form with
// the page, and every mode's merge takes the place from there. Laid over
// the page's own area, the form is never cut by it nor printed into the
// strip a margin keeps empty.
#pragma once

#include "Pdev.h"

// The form's place for the page that starts (after its own placement):
// `formArea` and `formTurned`; the page's merges take the form afresh.
void PlaceForm(PDEV* pdev);
// Frees the page's form copy (document end, PDEV end).
void ReleaseFormCopy(PDEV* pdev);

// Merges the form's share of target lines [firstLine, endLine) into four
// plane pointers at target line firstLine (null pointers skipped), taking
// the form at the page's first merge and keeping it for the page's others
// (a band pipeline merges once a chunk of lines), and adds
// the inks it put down to `inkMask`. Target lines are the page planes' own:
// one bit per pixel, plane lines (two per page line at 600 x 1200 and at
// 300 dpi drawn doubled); two bits in plane mode, two-bit lines, where the
// form is written at the full level; two bits in banding mode, page lines
// each held as a quad of one-bit lines (the form in the first two). Lines
// are planeBytesPerLine bytes apart (a quad's one-bit lines too). 0 when
// there is no overlay, else 1.
BOOL OverlayBandLines(PDEV* pdev, int32_t firstLine, int32_t endLine, BYTE* planes[4]);
// The same over the whole page planes (planeHeight page lines, each two
// plane lines at 600 x 1200 and at 300 dpi drawn doubled), with the form
// taken afresh.
BOOL OverlayPage(PDEV* pdev, BYTE* planes[4]);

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

// A new zero-filled global block with the rows of a checked overlay turned
// by 180 degrees (pixel (j, i) of the result is pixel (width - 1 - j,
// height - 1 - i) of the source), the padding of each row zero; the caller
// frees it with GlobalFree. Null for an unusable header or without memory.
BYTE* RotateOverlay180(const BITMAPINFOHEADER* header, const BYTE* rows);
