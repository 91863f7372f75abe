#include "CcmTransform.h"

#include "BlackTables.h"
#include "CcmEngine.h"
#include "EngineErrors.h"
#include "ToneAdjustment.h"
#include "TransformBlock.h"
#include "TransformRequest.h"
#include "TransformStages.h"

namespace ktrv::colourengine {

namespace {

// The printer transform of an enabled request: null when the engine cannot
// be made or set up.
HGLOBAL BuildPrinterTransform(CcmTransformParams& params) {
  CMS_CCM* engine = CMS_CCM::GetEngine();
  if (engine == nullptr) return nullptr;
  const int resolutionCode = ResolutionCode(params.xResolution, params.yResolution);
  const int parameterSet = ParameterSetSelector(params.paramSet);
  // The caller's record keeps the block in native order from here on.
  ReverseParamBlockWords(&params.paramBlock);
  const CcmSetupRequest request{&params.paramBlock, parameterSet,       params.lutMode, resolutionCode,
                                params.lutKind,     params.variantFlag, params.inkSet,  params.lutType};
  if (engine->SetUp(request) != 0) {
    CMS_CCM::DestroyEngine();
    return nullptr;
  }
  // A set-up that succeeds is followed by the generated profiles, which this
  // build does not have.
  CMS_CCM::DestroyEngine();
  SignalEngineError(EngineError::kNotAvailable, "generated monitor and printer profiles");
  return nullptr;
}

}  // namespace

HGLOBAL BuildCcmTransform(CcmTransformParams* params, const ToneAdjust* adjust, int precompute) {
  if (params == nullptr) {
    SignalEngineError(EngineError::kInvalidArgument, "no transform request");
    return nullptr;
  }
  HGLOBAL handle =
      params->enable == 0 ? CreateTransformBlock(nullptr, nullptr, 0, precompute != 0) : BuildPrinterTransform(*params);
  if (handle == nullptr) return nullptr;
  void* block = GlobalLock(handle);
  if (block == nullptr) {
    GlobalFree(handle);
    SignalEngineError(EngineError::kOutOfMemory, "transform block");
    return nullptr;
  }
  // The identity block gets three-colorant black tables; a printer transform
  // those of its ink set.
  SetBlackTables(block, params->enable != 0 ? params->inkSet : 3, params->variantFlag, params->inkLimitClass,
                 params->keepBlackFlag);
  bool ok = adjust == nullptr || ApplyToneAdjustment(block, adjust->brightness, adjust->contrast) == 0;
  ok = ok && (precompute == 0 || FillCornerCaches(block) == 0);
  GlobalUnlock(handle);
  if (!ok) {
    GlobalFree(handle);
    return nullptr;
  }
  return handle;
}

HGLOBAL BuildCachedCcmTransform(CcmTransformParams* params, const ToneAdjust* adjust, int precompute,
                                const char* cachePath) {
  if (params == nullptr) {
    SignalEngineError(EngineError::kInvalidArgument, "no transform request");
    return nullptr;
  }
  if (cachePath != nullptr) SignalEngineError(EngineError::kNotAvailable, "transform cache files (built anew)");
  return BuildCcmTransform(params, adjust, precompute);
}

}  // namespace ktrv::colourengine
