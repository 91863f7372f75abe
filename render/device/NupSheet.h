// N-up sheets in BandingMode: the bands of each logical page are converted
// straight into the whole-page planes at the page's cell, and the sheet goes
// out when its last cell is filled or the job ends.
#pragma once

#include "Pdev.h"
#include "platform/WinDdi.h"

// The band into the page planes at one bit per pixel. *complete is TRUE on
// the last band of the sheet's last cell. TRUE, or FALSE when the band
// cannot be turned or the conversion fails.
BOOL ComposeBand1Bit(PDEV* pdev, SURFOBJ* bandSurfObj, BOOL* complete);
// The same at two bits per pixel: each converted line becomes a line pair
// of the page planes (lines 4y and 4y + 1).
BOOL ComposeBand2Bit(PDEV* pdev, SURFOBJ* bandSurfObj, BOOL* complete);

// The composed sheet to plane blocks: frames, overlay, the planes written
// (whole when compressing, else 256 lines at a time), the planes cleared and
// the page finished. TRUE, or FALSE when a write fails.
BOOL OutputNupSheet(PDEV* pdev);

// Puts out an N-up sheet that holds pages (both modes) and flushes the
// spool buffer; TRUE when there is none. FALSE when the output fails.
BOOL FinishPendingSheet(PDEV* pdev);

// Clears the lines of the page planes a sheet uses, and the sheet's page
// count: a sheet that will never go out leaves nothing to the next.
void DropPendingSheet(PDEV* pdev);
