// Brightness and contrast of a transform: the block's two adjustments and
// their 256-entry tone tables.
//
// NOTE: this build of the engine has no tone curves yet. No adjustment
// (0, 0) leaves the identity tables of a new block and succeeds; any other
// reports kNotAvailable and fails, so that a request for an adjustment is
// never answered with an unadjusted transform.
#pragma once

#include <cstdint>

namespace ktrv::colourengine {

// Sets the block's brightness, contrast and both tone tables. 0 ok, 1 failure.
int ApplyToneAdjustment(void* block, int32_t brightness, int32_t contrast);

}  // namespace ktrv::colourengine
