// What the page hooks take from the output steps built elsewhere: the page
// output of PlaneMode is PlanePage.h. (The band output of BandingMode is
// BandPipeline.h, the pending N-up sheet NupSheet.h.)
#pragma once

#include "Pdev.h"
#include "PlanePage.h"
#include "SpoolBuffer.h"
#include "platform/WinDdi.h"
