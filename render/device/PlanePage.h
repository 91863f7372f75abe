// The page end of PlaneMode: the raster engine has drawn the whole page (or
// N-up sheet) into the C/M/Y/K page planes; this skips blank N-up sheets
// when asked, merges the overlay, draws the cell frames, applies the
// pure-black rule and hands the planes to the block output (PageStream.h).
//
// Two-bit pages always go out in split form, compressed or not: each
// two-bit line becomes a line quad (low bits, high bits, two white lines),
// as the plane header announces. Raw output applies the pure-black rule per
// block of lines (256 one-bit lines, or the 64 two-bit lines of one block),
// compressed output to the whole page; the two differ only where the rule
// looks across a block boundary (a run or the line below in the next
// block).
#pragma once

#include <cstddef>

#include "Pdev.h"
#include "platform/WinDdi.h"

// FALSE when the job was aborted (EngCheckAbort; the abort page end is
// written); otherwise WritePlanePage's result.
BOOL OutputPlanePage(SURFOBJ* pso);
// The page output with its overlay: TRUE, also for a blank N-up sheet that
// is skipped (not written, planes kept, no overlay merged), or FALSE when
// the job header, the page start, a block or the page finish fails.
BOOL WritePlanePage(PDEV* pdev);

// Lines of the page planes: planeHeight, doubled at 600 x 1200 and at
// doubled 300 dpi.
uint32_t PlanePageLines(const PDEV* pdev);

// TRUE when every plane whose ink bit is set in inkMask (0x2 C .. 0x10 K)
// holds only zero bytes in its first n bytes; planes whose bit is clear, and
// null planes, are not looked at.
BOOL IsBlankPage(const PDEV* pdev, const BYTE* c, const BYTE* m, const BYTE* y, const BYTE* k, std::size_t n);

// The pure-black rule over n bytes of the four planes (lines of
// planeBytesPerLine bytes): all-ink pixels in runs of three or more, the
// right pixel of a run of two, and those with an all-ink pixel below lose
// C, M and Y; K is never changed. The area goes as 32-bit words, bit 31 the
// leftmost pixel; a run that reaches a word's end is judged by the next
// word; the bytes after the last whole word lose C, M and Y wherever they
// are all-ink. The two-bit form works on two-bit pixels (level 3 in all four
// planes is all-ink), 16 to a word.
void ApplyPureBlack1Bit(const PDEV* pdev, BYTE* c, BYTE* m, BYTE* y, const BYTE* k, std::size_t n);
void ApplyPureBlack2Bit(const PDEV* pdev, BYTE* c, BYTE* m, BYTE* y, const BYTE* k, std::size_t n);

// Splits `lines` two-bit lines of `bytesPerLine` bytes into line quads of
// bytesPerLine / 2 bytes at `stride`: low bits at line 4i, high bits at 4i +
// 1; lines 4i + 2 and 4i + 3 are left as they are.
void SplitTwoBitLines(const BYTE* source, uint32_t bytesPerLine, uint32_t lines, BYTE* destination, uint32_t stride);
