#include "ToneAdjustment.h"

#include "ColorTransformBlock.h"
#include "EngineErrors.h"
#include "TransformBlock.h"

namespace ktrv::colourengine {

int ApplyToneAdjustment(void* block, int32_t brightness, int32_t contrast) {
  if (brightness != 0 || contrast != 0) {
    SignalEngineError(EngineError::kNotAvailable, "brightness and contrast curves");
    return 1;
  }
  unsigned char* bytes = static_cast<unsigned char*>(block);
  StoreBlockU32(block, offsetof(ColorTransformBlock, brightness), 0);
  StoreBlockU32(block, offsetof(ColorTransformBlock, contrast), 0);
  for (int i = 0; i < 256; ++i) {
    bytes[offsetof(ColorTransformBlock, brightnessTable) + unsigned(i)] = static_cast<unsigned char>(i);
    bytes[offsetof(ColorTransformBlock, contrastTable) + unsigned(i)] = static_cast<unsigned char>(i);
  }
  return 0;
}

}  // namespace ktrv::colourengine
