// Contract owner: KTRVCMSC (colour/engine); bound by KTRV_UI (job set-up) and the tools.
// Contract of the colour engine module KTRVCMSC: its exported entry points and
// their types, for callers that bind them by name at run time (the interface
// DLL binds CreateColorTransformCCMCache, CopyColorTransformHToM,
// DeleteColorTransform and DCS_GetGammaResource2).
//
// Handles are fixed global memory blocks: a profile handle holds an ICC
// profile's bytes, a transform handle a ColorTransformBlock. Results are
// handles (null on failure) or 1/0. The engine takes no locks; callers
// serialise their calls.
#pragma once

#include "CcmTransformRequest.h"
#include "ColorTransformBlock.h"
#include "DcsGammaParams.h"
#include "platform/WinIcm.h"
#include "platform/WinTypes.h"

extern "C" {

typedef HGLOBAL (*OpenColorProfileFn)(const PROFILE* profile);
typedef BOOL (*CloseColorProfileFn)(HGLOBAL profile);
typedef HGLOBAL (*CreateColorTransformFn)(const LOGCOLORSPACEA* source, HGLOBAL destination, HGLOBAL target,
                                          DWORD flags);
typedef HGLOBAL (*CreateColorTransform2Fn)(const LOGCOLORSPACEA* source, HGLOBAL destination, HGLOBAL target,
                                           DWORD flags, const INT* brightnessContrast);
typedef HGLOBAL (*CreateColorTransformCCMFn)(CcmTransformParams* params, const ToneAdjust* adjust, DWORD flags);
typedef HGLOBAL (*CreateColorTransformCCMCacheFn)(CcmTransformParams* params, const ToneAdjust* adjust, DWORD flags,
                                                  INT precompute, const char* cachePath);
typedef BOOL (*CopyColorTransformHToMFn)(HGLOBAL transform, void* destination, DWORD* size);
typedef BOOL (*DeleteColorTransformFn)(HGLOBAL transform);
typedef int (*DCS_GetGammaResource2Fn)(const DcsGammaParams* params, const char* densityText,
                                       unsigned char* gammaResource);

// A profile handle holding the profile's bytes: type 1 reads the file named
// by pProfileData, type 2 copies cbDataSize bytes. Null for a null record, a
// size of 0, a null data pointer, any other type, or a file that cannot be
// read.
HGLOBAL OpenColorProfile(const PROFILE* profile);
// Frees a profile handle: 1, or 0 when it was no live block.
BOOL CloseColorProfile(HGLOBAL profile);
// A transform from a logical colour space (calibrated RGB, a profile file it
// names, or sRGB) through an optional target profile to a destination
// profile. Flags are not used. Null on failure.
HGLOBAL CreateColorTransform(const LOGCOLORSPACEA* source, HGLOBAL destination, HGLOBAL target, DWORD flags);
// As CreateColorTransform; then, when brightnessContrast is not null, its
// two values shape the tone tables.
HGLOBAL CreateColorTransform2(const LOGCOLORSPACEA* source, HGLOBAL destination, HGLOBAL target, DWORD flags,
                              const INT* brightnessContrast);
// A printer transform from the colour data (enable non-zero) or the identity
// block with black tables only (enable 0). Turns the parameter block of
// *params to native order when it builds a printer transform. Null on failure.
HGLOBAL CreateColorTransformCCM(CcmTransformParams* params, const ToneAdjust* adjust, DWORD flags);
// As CreateColorTransformCCM, with corner caches when precompute is
// non-zero, through the transform cache file at cachePath (null: none).
HGLOBAL CreateColorTransformCCMCache(CcmTransformParams* params, const ToneAdjust* adjust, DWORD flags, INT precompute,
                                     const char* cachePath);
// *size 0: stores the block's size, 1. *size at least that and a destination:
// copies the block there, re-based for its new address, consumer area zero, 1.
// Otherwise (null size, a handle that is no block, too small) 0.
BOOL CopyColorTransformHToM(HGLOBAL transform, void* destination, DWORD* size);
// Frees a transform handle and the consumer handles its block holds: TRUE
// when the block was freed.
BOOL DeleteColorTransform(HGLOBAL transform);
// Four tone curves (GAMMA_RESOURCE_BYTES) from measured densities; results
// as in DcsGammaParams.h.
int DCS_GetGammaResource2(const DcsGammaParams* params, const char* densityText, unsigned char* gammaResource);

}  // extern "C"
