// The DLL's built-in halftone screen sets: one colour and one monochrome set
// per resolution class, each with the repeat counts the renderers tile its
// screens with. The sets are built once, at their first use, from the
// designs in ScreenTables.cpp (ScreenDesign below says how a design becomes
// a screen), and stay unchanged for the life of the process.
#pragma once

#include <cstdint>

#include "HalftoneScreens.h"

enum class ScreenClass {
  k300,       // 300 dpi, not drawn on the 600-dpi grid
  k600,       // every other resolution (600, 1200, 300 drawn doubled)
  k600x1200,  // 600 dpi, each line drawn twice
  kTwoBit,    // 600 dpi, two bits per pixel
};
inline constexpr int kScreenClassCount = 4;

// 300 without the doubled flag -> k300; 600 with the two-bit flag -> kTwoBit;
// 600 with the 600x1200 flag -> k600x1200; anything else -> k600 (the two
// flags count only at 600 dpi).
ScreenClass ScreenClassFor(int resolution, uint32_t resolutionFlags);

const HalftoneScreenSet& BuiltInColourScreens(ScreenClass c);
const HalftoneScreenSet& BuiltInMonoScreens(ScreenClass c);
const ScreenRepeatTable& BuiltInColourRepeats(ScreenClass c);
const ScreenRepeatTable& BuiltInMonoRepeats(ScreenClass c);

// How one built-in screen was made: a clustered-dot screen whose dot centres
// form the lattice spanned by u and v (pixel units), which must contain the
// tile's periods (width, 0) and (0, height). Each dot grows pixel by pixel
// in the order of its spot function; all dots of the tile take their j-th
// pixel before any takes its (j + 1)-th, in a dispersed dot order.
struct ScreenDesign {
  int width;
  int height;
  int ux, uy;  // first lattice vector
  int vx, vy;  // second lattice vector, u turned a quarter on paper
  // The dot is stretched along u by spotNum / spotDen: 1 / 1 is the round
  // (Euclidean) dot, larger gives a chain dot that joins along u first.
  int spotNum, spotDen;
  // Squared pixel pitch across and down, for distances on paper (4, 1 at
  // 600 x 1200 dpi, where rows are half as far apart as columns).
  int xWeight, yWeight;
  // Where the lattice point at the tile's origin lies, in pixels.
  int originX = 0, originY = 0;
};

// Pixels of one dot (the lattice's cell area) and dots in the tile.
constexpr int DotArea(const ScreenDesign& d) { return d.ux * d.vy - d.uy * d.vx; }
constexpr int DotCount(const ScreenDesign& d) { return d.width * d.height / DotArea(d); }

// The design of a plane of a built-in set, or null for a plane the set does
// not use (C, M and Y of the monochrome sets).
const ScreenDesign* BuiltInDesign(bool colour, ScreenClass c, int plane);
