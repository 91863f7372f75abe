// The page output of the job: band and page output and the pending N-up
// sheet. NOTE: the page records are not built yet. Until they are, these
// check for an abort and put nothing out, and each says below what it
// answers meanwhile. (The spool buffer they flush is SpoolBuffer.h.)
#pragma once

#include "Pdev.h"
#include "SpoolBuffer.h"
#include "platform/WinDdi.h"

// FALSE when the job was aborted (EngCheckAbort); otherwise TRUE, the band
// not yet put out.
BOOL CheckAbortAndOutputBand(SURFOBJ* bandSurfObj);
// The same for the whole page of PlaneMode.
BOOL OutputPlanePage(SURFOBJ* pso);
// Finishing an open N-up sheet needs the output stream: FALSE, so that a
// reset refuses rather than drops the sheet.
BOOL FinishPendingSheet(PDEV* pdev);
