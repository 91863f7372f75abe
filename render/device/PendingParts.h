// The page output of the job: band and page output, the spool buffer and
// the pending N-up sheet. NOTE: the output stream is not built yet. Until it
// is, these check for an abort and put nothing out, and each says below what
// it answers meanwhile.
#pragma once

#include "Pdev.h"
#include "platform/WinDdi.h"

// FALSE when the job was aborted (EngCheckAbort); otherwise TRUE, the band
// not yet put out.
BOOL CheckAbortAndOutputBand(SURFOBJ* bandSurfObj);
// The same for the whole page of PlaneMode.
BOOL OutputPlanePage(SURFOBJ* pso);
// TRUE when the spool buffer holds nothing to flush; FALSE otherwise (there
// is no writer yet to flush it with).
BOOL FlushSpoolBuffer(PDEV* pdev);
// Finishing an open N-up sheet needs the output stream: FALSE, so that a
// reset refuses rather than drops the sheet.
BOOL FinishPendingSheet(PDEV* pdev);
