#include "CcmTransform.h"

#include <new>

#include "BlackTables.h"
#include "CcmEngine.h"
#include "EngineErrors.h"
#include "GeneratedProfiles.h"
#include "ToneAdjustment.h"
#include "TransformBlock.h"
#include "TransformRequest.h"
#include "TransformStages.h"

namespace ktrv::colourengine {

namespace {

// The two generated profiles of a printer transform, made and destroyed
// together.
struct GeneratedPair {
  ICC_ccmProfile* profiles = new (std::nothrow) ICC_ccmProfile[2];
  ~GeneratedPair() { delete[] profiles; }
};

// The printer transform of an enabled request: null when the engine cannot
// be made or set up, or a generated profile or the block cannot be made.
HGLOBAL BuildPrinterTransform(CcmTransformParams& params, int precompute) {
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
  GeneratedPair pair;
  if (pair.profiles == nullptr) {
    CMS_CCM::DestroyEngine();
    SignalEngineError(EngineError::kOutOfMemory, "generated profiles");
    return nullptr;
  }
  CcmRgbDefinition definition;
  engine->GetRgbDefinition(&definition);
  const bool made = LoadCcmMonitorProfile(pair.profiles[0], definition) == 0 &&
                    LoadResidentPrinterProfile(pair.profiles[1], *engine) == 0;
  // Both profiles hold what they need of the engine (and nothing points
  // into the colour data module any more).
  CMS_CCM::DestroyEngine();
  if (!made) return nullptr;
  ICC_Profile* chain[2] = {&pair.profiles[0], &pair.profiles[1]};
  const int32_t intents[2] = {0, 0};
  return CreateTransformBlock(chain, intents, 2, precompute != 0);
}

}  // namespace

HGLOBAL BuildCcmTransform(CcmTransformParams* params, const ToneAdjust* adjust, int precompute) {
  if (params == nullptr) {
    SignalEngineError(EngineError::kInvalidArgument, "no transform request");
    return nullptr;
  }
  HGLOBAL handle = params->enable == 0 ? CreateTransformBlock(nullptr, nullptr, 0, precompute != 0)
                                       : BuildPrinterTransform(*params, precompute);
  if (handle == nullptr) return nullptr;
  void* block = GlobalLock(handle);
  if (block == nullptr) {
    GlobalFree(handle);
    SignalEngineError(EngineError::kOutOfMemory, "transform block");
    return nullptr;
  }
  // An enabled request gets the black tables of its ink set; the identity
  // block those of three colorants.
  bool ok = SetBlackTables(block, params->enable != 0 ? (params->inkSet == 3 ? 3 : 4) : 3, params->variantFlag,
                           params->inkLimitClass, params->keepBlackFlag);
  ok = ok && (adjust == nullptr || ApplyToneAdjustment(block, adjust->brightness, adjust->contrast) == 0);
  ok = ok && (precompute == 0 || FillCornerCaches(block) == 0);
  GlobalUnlock(handle);
  if (!ok) {
    GlobalFree(handle);
    return nullptr;
  }
  return handle;
}

}  // namespace ktrv::colourengine
