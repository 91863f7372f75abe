// The page output of PlaneMode. NOTE: not built yet: until it is, it
// checks for an abort and puts nothing out. (The band output of BandingMode
// is BandPipeline.h, the pending N-up sheet NupSheet.h.)
#pragma once

#include "Pdev.h"
#include "SpoolBuffer.h"
#include "platform/WinDdi.h"

// FALSE when the job was aborted (EngCheckAbort); otherwise TRUE, the page
// not yet put out.
BOOL OutputPlanePage(SURFOBJ* pso);
