#include "TransformStages.h"

#include "EngineErrors.h"
#include "TransformBlock.h"

namespace ktrv::colourengine {

namespace {

constexpr const char* kStageSampling = "sampling profile chains into stage tables";

}  // namespace

int SizeTransformStages(ICC_Profile* const*, int, uint32_t*) {
  SignalEngineError(EngineError::kNotAvailable, kStageSampling);
  return 1;
}

int FillTransformStages(ICC_Profile* const*, int, const int32_t*, void*) {
  SignalEngineError(EngineError::kNotAvailable, kStageSampling);
  return 1;
}

int FillCornerCaches(void* block) {
  const uint32_t stageCount = LoadBlockU32(block, offsetof(ColorTransformBlock, stageCount));
  for (uint32_t i = 0; i < stageCount; ++i) {
    if (LoadBlockU32(block, StageFieldOffset(i, offsetof(TransformStage, cornerCacheBytes))) != 0) {
      SignalEngineError(EngineError::kNotAvailable, "corner caches of stage tables");
      return 1;
    }
  }
  return 0;
}

}  // namespace ktrv::colourengine
