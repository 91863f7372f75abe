// The page records of the output stream: plane headers, plane blocks (raw
// lines or JBIG pieces from the compression module), the media name and the
// page end, and the switch to the later pages' transforms and screens after
// the first page. Records are big-endian 32-bit words, except the plane
// parameter of the plane header.
#pragma once

#include "Pdev.h"

// Plane codes of the block records: plane index in the top byte.
inline constexpr uint32_t kPlaneCodeC = 0u << 24;
inline constexpr uint32_t kPlaneCodeM = 1u << 24;
inline constexpr uint32_t kPlaneCodeY = 2u << 24;
inline constexpr uint32_t kPlaneCodeK = 3u << 24;

// Page start: page settings when due, the media name and the plane headers.
// `firstPage` is 1 when the job header was written at this page start.
// 1, or 0 when a colour plane header failed.
BOOL StartPageStream(PDEV* pdev, BOOL firstPage);
// One plane header; opens the plane's encoder when compressing.
BOOL WritePlaneHeader(PDEV* pdev, uint32_t formatWord, uint32_t parameter);
// One block of the plane `planeCode`; the buffer is reset and zeroed after.
BOOL WritePlaneBlock(PDEV* pdev, uint32_t planeCode, PlaneBlockBuffer* block);
// Pads the open blocks with white lines to 256, writes them, ends the page
// and advances the layout.
BOOL FinishPagePlanes(PDEV* pdev);
// Closes the encoders and writes the page-end record.
BOOL WritePageEnd(PDEV* pdev);
// The page end of a page abandoned by an abort (type 0x7F); encoders closed.
BOOL WriteAbortPageEnd(PDEV* pdev);
