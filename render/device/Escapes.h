// The escapes the graphics DLL answers: the platform's QUERYESCSUPPORT,
// SETCOPYCOUNT and PASSTHROUGH (WinGdi.h) and the private codes of
// DriverEscapes.h, which senders take from there.
#pragma once

#include <cstdint>

#include "DriverEscapes.h"
#include "platform/WinDdi.h"
#include "platform/WinGdi.h"

// ---- The graphics DLL's side ---------------------------------------------------------------
struct PDEV;

// 1 when the code is answered now, else 0; the alternate-drawing codes
// 4800..4802 only while the job allows alternate drawing.
ULONG IsEscapeSupported(const PDEV* pdev, ULONG code);

// The DDI hooks. DrvEscape returns the code's answer (1 for most), 0 for an
// unsupported code, a PDEV that fails its signature check, buffers shorter
// than the code needs, or data the code refuses. DrvDrawEscape answers only
// QUERYESCSUPPORT for its own code.
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
ULONG DrvDrawEscape(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn, PVOID pvIn);

// The colour curves the job's screens are to be built from whenever they
// are built again (a new document, the end of the first page): the job's
// `toneCurves` as ESC_SETTONECURVES stored them, or kNoToneCurves while
// none came (an all-zero block is no curve: it would put down no ink).
const uint8_t* JobToneCurves(const PDEV* pdev);
