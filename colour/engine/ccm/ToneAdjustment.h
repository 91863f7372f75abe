// Brightness and contrast of a transform: the block's two adjustments and
// their 256-entry tone tables (ColourMaths.h gives the curves).
#pragma once

#include <cstdint>

namespace ktrv::colourengine {

// Stores brightness and contrast as given in the block and writes both tone
// tables from them. Returns 0.
int ApplyToneAdjustment(void* block, int32_t brightness, int32_t contrast);

}  // namespace ktrv::colourengine
