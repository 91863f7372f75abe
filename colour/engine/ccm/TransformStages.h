// Flattening a profile chain into the stage lookup tables of a transform
// block, and the corner caches of a precomputed block.
//
// NOTE: this build of the engine does not sample profile chains yet. Sizing
// and filling report kNotAvailable, so every transform that needs stage
// tables (all of CreateColorTransform's) fails cleanly; identity blocks have
// no tables and no caches and are not affected.
#pragma once

#include <cstdint>

class ICC_Profile;

namespace ktrv::colourengine {

// The table bytes of each stage of a chain of `count` profiles into
// lutBytes[0..count-1]. 0 ok, 1 failure.
int SizeTransformStages(ICC_Profile* const* chain, int count, uint32_t* lutBytes);

// Fills the stages of a laid-out block from the chain. 0 ok, 1 failure.
int FillTransformStages(ICC_Profile* const* chain, int count, const int32_t* intents, void* block);

// Fills the corner cache of every stage that has one. 0 ok (also when no
// stage has one), 1 failure.
int FillCornerCaches(void* block);

}  // namespace ktrv::colourengine
