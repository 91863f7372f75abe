// The BandingMode band pipeline: each finished 24-bpp band is converted by
// the colour module into C/M/Y/K plane lines and handed to the page records
// 256 lines at a time (one-bit), or converted into two-bit planes whose
// lines are split into one-bit line pairs (two-bit); N-up bands go into the
// page planes instead (NupSheet.h).
//
// A page whose output has started always ends: the band that starts a page
// in the stream is followed by the page's blocks and its page end, whether
// the colour module can be reached or not. Without a first transform handle
// (none has arrived) the bands are put out white, so that the stream keeps
// its form: a page header is never left without its planes and page end.
#pragma once

#include <cstdint>

#include "Pdev.h"
#include "platform/WinDdi.h"

// When EngCheckAbort reports an abort: writes the abort page end (which
// ends only a page the stream has begun) and returns FALSE. Otherwise puts the band out when
// `bandStep` is not 0 (the first pass of a far-end walk only draws) and
// returns that result, else TRUE. FALSE for a surface without a PDEV.
BOOL CheckAbortAndOutputBand(SURFOBJ* bandSurfObj);

// Puts out the finished band, or with `sheetEnd` the pending N-up sheet:
// job header when due, page start with the page's first band (or with the
// sheet), then conversion. TRUE, or FALSE when any write or conversion
// fails; a page begun in the stream then ends as abandoned (0x7F).
// Outside a document (no job buffers) the band is dropped: TRUE.
BOOL OutputBand(SURFOBJ* bandSurfObj, BOOL sheetEnd);

// The band into the plane blocks, one bit per pixel; at the page's last
// band the page planes are finished. TRUE, or FALSE when a conversion, block
// write or the page finish fails.
BOOL ConvertBand1Bit(PDEV* pdev, SURFOBJ* bandSurfObj);
// The same at two bits per pixel: line pairs of one-bit lines, every source
// line taking four block lines (the last two white).
BOOL ConvertBand2Bit(PDEV* pdev, SURFOBJ* bandSurfObj);

// ---- Shared with the document hooks and the N-up sheet ------------------------------

// The job's screens as the tone-curve escapes left them; when none came (or
// the last document's were freed at its end), the built-in ones without
// curves. Run at each page start, after the document events have had their
// say. False, with the job failed for its cause, when they could not be
// built.
bool EnsureJobScreens(PDEV* pdev);

// Bytes of `whiteLines`: the (pageWidth + 7) / 8 x 8 the band output clears,
// and at least one plane line.
uint32_t WhiteLineBytes(const PDEV* pdev);

// The page lines of this band and whether it is the page's last.
struct BandLines {
  uint32_t lines;
  bool last;
};
BandLines CurrentBandLines(const PDEV* pdev);

// Plane lines per page line: 2 at 600 x 1200 and at 300 dpi drawn doubled.
bool DoublesLines(const PDEV* pdev);
bool DrawnDoubled300(const PDEV* pdev);
bool UsesTwoBits(const PDEV* pdev);

// The band's pixels in device orientation: the band bitmap itself or a
// turned copy (release with ReleaseBandSource).
struct BandSource {
  const BYTE* bits = nullptr;
  BYTE* turned = nullptr;  // owned copy, or null
  LONG stride = 0;
  LONG width = 0;  // pixels per line
  LONG lines = 0;
};
// FALSE when the page needs a turn that cannot be made.
BOOL GetBandSource(PDEV* pdev, SURFOBJ* band, uint32_t lines, BandSource* out);
void ReleaseBandSource(PDEV* pdev, SURFOBJ* band, BandSource* source);

// A top-down 24-bit source header of the device RGB order for `lines` lines.
BITMAPINFOHEADER BandSourceHeader(const BandSource& source, LONG lines);

// Calls the job's converter (colour, colour with VuzedIvori, or grey) with
// the first transform handle. The result is the module's: 0 on failure,
// else 0x1 | ink bits.
DWORD ConvertPixels(PDEV* pdev, const BandSource& source, LONG sourceLines, const RECTL& sourceRect,
                    const RECTL& destination, const PlaneSetDesc& planes, const RECTL& clip);

// The screen set the job's converters use (colour or monochrome).
HalftoneScreenSet* JobScreens(PDEV* pdev);

// Splits `lines` lines of a two-bit plane (`bytes2` bytes per line) into
// line pairs: line k goes to destination lines 4k (low bits) and 4k + 1
// (high bits), `bytes1` bytes per line, ORed in over pixels [left, right).
void SplitTwoBitLines(const BYTE* source, uint32_t bytes2, uint32_t lines, BYTE* destination, uint32_t bytes1,
                      uint32_t left, uint32_t right);
