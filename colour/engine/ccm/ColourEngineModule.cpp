// Entry points of the colour engine module. Each export hands its arguments
// to the engine and returns its contract result; no C++ exception leaves
// here: the engine allocates with the non-throwing forms, and each export
// runs behind the module boundary all the same. Each is one ExportCall, so
// that a missing part of the engine shows in the last error.
#include <type_traits>

#include "Boundary.h"
#include "CalibrationCurves.h"
#include "CcmTransform.h"
#include "ColourEngine.h"
#include "EngineErrors.h"
#include "EngineState.h"
#include "ProfileTransform.h"
#include "TransformBlock.h"
#include "TransformCache.h"
#include "platform/WinModule.h"

namespace engine = ktrv::colourengine;

static_assert(std::is_same_v<decltype(&OpenColorProfile), OpenColorProfileFn>);
static_assert(std::is_same_v<decltype(&CloseColorProfile), CloseColorProfileFn>);
static_assert(std::is_same_v<decltype(&CreateColorTransform), CreateColorTransformFn>);
static_assert(std::is_same_v<decltype(&CreateColorTransform2), CreateColorTransform2Fn>);
static_assert(std::is_same_v<decltype(&CreateColorTransformCCM), CreateColorTransformCCMFn>);
static_assert(std::is_same_v<decltype(&CreateColorTransformCCMCache), CreateColorTransformCCMCacheFn>);
static_assert(std::is_same_v<decltype(&CopyColorTransformHToM), CopyColorTransformHToMFn>);
static_assert(std::is_same_v<decltype(&DeleteColorTransform), DeleteColorTransformFn>);
static_assert(std::is_same_v<decltype(&DCS_GetGammaResource2), DCS_GetGammaResource2Fn>);

KTRV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  return ktrv::AtBoundary(FALSE, [&] { return engine::StartEngine(module); });
}

KTRV_EXPORT HGLOBAL OpenColorProfile(const PROFILE* profile) {
  engine::ExportCall call;
  return ktrv::AtBoundary(HGLOBAL{}, [&] { return engine::OpenProfileHandle(profile); });
}

KTRV_EXPORT BOOL CloseColorProfile(HGLOBAL profile) {
  engine::ExportCall call;
  return ktrv::AtBoundary(FALSE, [&] { return engine::CloseProfileHandle(profile); });
}

KTRV_EXPORT HGLOBAL CreateColorTransform(const LOGCOLORSPACEA* source, HGLOBAL destination, HGLOBAL target, DWORD) {
  engine::ExportCall call;
  return ktrv::AtBoundary(HGLOBAL{},
                          [&] { return engine::CreateProfileTransform(source, destination, target, nullptr); });
}

KTRV_EXPORT HGLOBAL CreateColorTransform2(const LOGCOLORSPACEA* source, HGLOBAL destination, HGLOBAL target, DWORD,
                                          const INT* brightnessContrast) {
  engine::ExportCall call;
  return ktrv::AtBoundary(
      HGLOBAL{}, [&] { return engine::CreateProfileTransform(source, destination, target, brightnessContrast); });
}

KTRV_EXPORT HGLOBAL CreateColorTransformCCM(CcmTransformParams* params, const ToneAdjust* adjust, DWORD) {
  engine::ExportCall call;
  return ktrv::AtBoundary(HGLOBAL{}, [&] { return engine::BuildCcmTransform(params, adjust, 0); });
}

KTRV_EXPORT HGLOBAL CreateColorTransformCCMCache(CcmTransformParams* params, const ToneAdjust* adjust, DWORD,
                                                 INT precompute, const char* cachePath) {
  engine::ExportCall call;
  return ktrv::AtBoundary(HGLOBAL{},
                          [&] { return engine::BuildCachedCcmTransform(params, adjust, precompute, cachePath); });
}

KTRV_EXPORT BOOL CopyColorTransformHToM(HGLOBAL transform, void* destination, DWORD* size) {
  engine::ExportCall call;
  return ktrv::AtBoundary(FALSE, [&] { return engine::CopyTransformBlock(transform, destination, size); });
}

KTRV_EXPORT BOOL DeleteColorTransform(HGLOBAL transform) {
  engine::ExportCall call;
  return ktrv::AtBoundary(FALSE, [&] { return engine::DeleteTransformBlock(transform); });
}

KTRV_EXPORT int DCS_GetGammaResource2(const DcsGammaParams* params, const char* densityText,
                                      unsigned char* gammaResource) {
  engine::ExportCall call;
  return ktrv::AtBoundary(DCS_RESULT_FAILED,
                          [&] { return engine::GetGammaResource(params, densityText, gammaResource); });
}
