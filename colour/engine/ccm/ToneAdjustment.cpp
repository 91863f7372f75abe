/*
 * Writes a transform block's brightness and contrast values and the 256-entry tables their curves
 * give.
 */
#include "ToneAdjustment.h"

#include <cstring>

#include "ColorTransformBlock.h"
#include "ColourMaths.h"
#include "TransformBlock.h"

namespace ktrv::colourengine {

int ApplyToneAdjustment(void* block, int32_t brightness, int32_t contrast) {
  uint8_t table[256];
  unsigned char* bytes = static_cast<unsigned char*>(block);
  // Signed values are stored as their 32-bit patterns.
  StoreBlockU32(block, offsetof(ColorTransformBlock, brightness), uint32_t(brightness));
  BrightnessCurve(brightness, table);
  // The one buffer is reused, so the brightness table is copied out before ContrastCurve
  // overwrites it.
  std::memcpy(bytes + offsetof(ColorTransformBlock, brightnessTable), table, sizeof table);
  StoreBlockU32(block, offsetof(ColorTransformBlock, contrast), uint32_t(contrast));
  ContrastCurve(contrast, table);
  std::memcpy(bytes + offsetof(ColorTransformBlock, contrastTable), table, sizeof table);
  return 0;
}

}  // namespace ktrv::colourengine
