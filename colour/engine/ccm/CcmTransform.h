// Printer colour transforms: the worker behind CreateColorTransformCCM and
// CreateColorTransformCCMCache.
//
// NOTE: this build of the engine builds identity blocks (enable 0) and fails
// every printer transform (enable non-zero) at the engine's set-up, after the
// request's parameter block has been turned to native order. It keeps no
// transform cache files: with a cache path it builds every time and reports
// kNotAvailable.
#pragma once

#include "CcmTransformRequest.h"
#include "platform/WinBase.h"

namespace ktrv::colourengine {

// The transform for `params`, with the tone adjustment of `adjust` (null:
// none) and corner caches when `precompute` is non-zero. Null on failure.
HGLOBAL BuildCcmTransform(CcmTransformParams* params, const ToneAdjust* adjust, int precompute);

// As BuildCcmTransform, through the transform cache file at `cachePath`.
HGLOBAL BuildCachedCcmTransform(CcmTransformParams* params, const ToneAdjust* adjust, int precompute,
                                const char* cachePath);

}  // namespace ktrv::colourengine
