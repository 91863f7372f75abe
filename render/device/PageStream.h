// The page records of the output stream: plane headers, plane blocks (raw
// lines or JBIG pieces from the compression module), the media name and the
// page end, and the switch to the later pages' transforms and screens after
// the first page. Records are big-endian 32-bit words, except the plane
// parameter of the plane header.
//
// Rules this writer keeps so that every stream it leaves is well formed:
//   - A block is `blockLineCount` lines, whatever its filled count says:
//     lines the buffer does not hold are white. Compressed, those lines go to
//     the encoder; raw, the record carries blockLineCount lines of
//     BlockLineBytes each, taken planeBytesPerLine apart from the buffer (the
//     same lines the encoder reads), so a block of white lines at the top of
//     a page is sent whole and never as an empty record.
//   - The plane header's YD and the encoder's YD are one value
//     (PlaneHeaderLines), large enough for every line a page feeds; the
//     compression module pads a short plane with white at its end, so the
//     data always decode with the header's BIH. NOTE: a caller feeding past
//     the page's own lines would have those lines dropped by the module
//     (the data stay valid for the header); no path of this DLL does.
//   - Encoder output is labelled with the plane whose encoder produced it:
//     encodePlane is set before every call into the module, also before each
//     JBIGlibEndEncode.
//   - A page is blank while every encoder piece is exactly 3 bytes (the
//     module's white stripe); a raw block with any nonzero byte clears the
//     mark too, so blank skipping means the same with compression off.
//   - A plane header whose encoder cannot be opened, an encoder that fails,
//     and a failed WritePrinter all end the job's output (state 0x2): the
//     header is already out and its data could never follow.
//   - The abort page end closes the open encoders (their planes completed
//     with white, so the data match their headers) and ends the page with
//     type 0x7F, but only when a page is open in the stream: an abort before
//     the page start writes no record.
#pragma once

#include "JbigCompressModule.h"
#include "Pdev.h"

// Plane codes of the block records: plane index in the top byte.
inline constexpr uint32_t kPlaneCodeC = 0u << 24;
inline constexpr uint32_t kPlaneCodeM = 1u << 24;
inline constexpr uint32_t kPlaneCodeY = 2u << 24;
inline constexpr uint32_t kPlaneCodeK = 3u << 24;

// Record types and sizes.
inline constexpr uint32_t kPlaneHeaderRecordBytes = 52;
inline constexpr uint32_t kPlaneBlockHeaderBytes = 20;
inline constexpr uint32_t kPageEndRecordBytes = 8;
inline constexpr uint32_t kPageEndBlank = 0x7F;   // blank page while skipping, and an abandoned page
inline constexpr uint32_t kPageEndNormal = 0xFF;  // every other page
inline constexpr uint32_t kMaxMediaNameLength = 23;

// Bytes of one line of a block record (the plane header's XD / 8):
// planeBytesPerLine, except in PlaneMode with two bits per pixel, whose page
// lines hold two-bit pixels while the blocks carry their one-bit halves.
uint32_t BlockLineBytes(const PDEV* pdev);
// YD of the plane header and of every encoder of the page: planeLines, or
// the page's plane lines (doubled at 600 x 1200 and doubled 300 dpi, four
// block lines per line with two bits per pixel) rounded up to 256 when that
// is more.
uint32_t PlaneHeaderLines(const PDEV* pdev);

// The job header at the first output of a job: when it is due (state 0x20)
// and no page has been sent, writes it and marks the job begun (0x4); 0x20
// is cleared either way. *written (may be null) receives whether it was
// written by this call. 1, or 0 when it could not be written or the output
// has failed before. (The band output does the same steps itself.)
BOOL WriteJobHeaderIfDue(PDEV* pdev, BOOL* written);

// Page start: page settings when due, the media name and the plane headers.
// `firstPage` is 1 when the job header was written at this page start.
// 1, or 0 when a plane header failed or the output has failed.
BOOL StartPageStream(PDEV* pdev, BOOL firstPage);
// One plane header; opens the plane's encoder when compressing. 1, or 0
// when the output has failed or the encoder cannot be opened (which ends the
// output, state 0x2).
BOOL WritePlaneHeader(PDEV* pdev, uint32_t formatWord, uint32_t parameter);
// One block of the plane `planeCode` (see the rules above); the buffer is
// reset and zeroed after. 1, or 0 when the output has failed or the plane
// has no encoder.
BOOL WritePlaneBlock(PDEV* pdev, uint32_t planeCode, PlaneBlockBuffer* block);
// Given to the compression module: one piece of encoder output as a block
// record of plane encodePlane, sent straight to the spooler.
void JbigOutputCallback(JbigOutputChunk* first, DWORD total, void* context);
// Pads the open blocks with white lines to 256, writes them, ends the page
// and advances the layout. 1, or 0 when a colour block or the page end could
// not be written.
BOOL FinishPagePlanes(PDEV* pdev);
// Closes the encoders and writes the page-end record; after the job's first
// page, switches to the later pages' transforms and screens. 1, or 0 when
// the output has failed.
BOOL WritePageEnd(PDEV* pdev);
// The page end of a page abandoned by an abort (type 0x7F, only when a page
// is open); encoders closed, open blocks dropped. 1 (0 for a null PDEV).
BOOL WriteAbortPageEnd(PDEV* pdev);
