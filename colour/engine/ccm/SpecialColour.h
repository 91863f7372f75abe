// Special-colour codes: what the gamut mapping says of a colour, which the
// print profiles turn into fixed inks.
#pragma once

namespace ktrv::colourengine {

enum SpecialColour : int {
  kSpecialNone = 0,
  kSpecialWhite = 1,
  kSpecialBlack = -1,
  kSpecialGrey = 2,
  kSpecialRed = 10,  // 10..15: red, yellow, green, cyan, blue, magenta (segment order)
  kSpecialYellowKeep = 21,
  kSpecialCyanKeep = 23,
  kSpecialMagentaKeep = 25,
};

}  // namespace ktrv::colourengine
