// Printer colour transforms: the worker behind CreateColorTransformCCM and
// CreateColorTransformCCMCache (whose cache files are TransformCache.h's).
//
// An enabled request gets the colour-matching engine set up for it, two
// generated profiles that sample it ("ccm test profile" then "Resident
// Color Profile") and a block made from them: two stages, RGB to 16-bit
// codes and codes to 8-bit inks on 17-point grids. Then, for every request,
// the black tables, the tone adjustment and, when asked, the corner caches.
#pragma once

#include "CcmTransformRequest.h"
#include "platform/WinBase.h"

namespace ktrv::colourengine {

// The transform for `params`, with the tone adjustment of `adjust` (null:
// none) and corner caches when `precompute` is non-zero. Turns the request's
// parameter block to native order when it builds a printer transform. Null
// on failure (reported).
HGLOBAL BuildCcmTransform(CcmTransformParams* params, const ToneAdjust* adjust, int precompute);

}  // namespace ktrv::colourengine
