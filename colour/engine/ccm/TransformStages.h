// Flattening a profile chain into the stage lookup tables of a transform
// block, and the corner caches of a precomputed block.
//
// A chain of n profiles becomes n stages: the first maps device values to
// the connection space, each middle one maps the connection space through
// its profile and back, and the last maps the connection space to the
// output device. Inside a transform the connection space is always CIELAB,
// stored as ICC Lab codes. Grids have 17 points, except a last stage, which
// has 33 unless its profile is a generated printer profile with a 17-point
// table (it answers the test conversion with status 6). A single stage has
// 8-bit entries; in longer chains the first and middle stages 16-bit ones
// and the last 8-bit ones.
//
// Profile conversions report a status in which an odd value is a failure
// (the library gives 0 or 1, generated profiles 2 or 6 on success).
#pragma once

#include <cstdint>

class ICC_Profile;

namespace ktrv::colourengine {

inline constexpr int kStageGridPoints = 17;
inline constexpr int kWideStageGridPoints = 33;
// Status of a generated profile's conversion that tells the stage builder
// to take the profile's own grid (and, for a first stage, that its values
// are already connection-space codes).
inline constexpr int kStatusOwnGrid = 6;

inline bool StatusFailed(int status) { return (status & 1) != 0; }

// The table bytes of each stage of a chain of `count` profiles into
// lutBytes[0..count-1]. 0 ok, 1 failure (reported).
int SizeTransformStages(ICC_Profile* const* chain, int count, uint32_t* lutBytes);

// Fills the stages of a laid-out block from the chain, each with its
// profile's rendering intent `intents[i]` for the time of its conversions.
// 0 ok, 1 failure (reported).
int FillTransformStages(ICC_Profile* const* chain, int count, const int32_t* intents, void* block);

// Fills the corner cache of every stage that has one: white (255, 255, 255)
// and black through the stages in turn. 0 ok (also when no stage has one),
// 1 failure.
int FillCornerCaches(void* block);

}  // namespace ktrv::colourengine
