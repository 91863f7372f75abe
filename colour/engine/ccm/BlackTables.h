// The black-generation and ink-limit tables of a transform block: the four
// colorant byte tables T0-T3, the black curve T4, the ink-limit curve T5, the
// flag word and the colorant count.
//
// NOTE: this build of the engine does not read the printer's black tables
// from the colour data module yet. Every block gets the default tables (the
// same as when no table set can be made): identity byte tables, the default
// black curve, an ink limit of 638 throughout and flags 0, hence four
// colorants. This is reported as kNotAvailable; the call goes on.
#pragma once

#include <cstdint>

namespace ktrv::colourengine {

// Byte levels of the default black-generation curve; the curve holds them
// x 257.
extern const uint8_t kDefaultBlackLevels[256];
inline constexpr uint16_t kDefaultInkLimit = 638;
// Flag bits of the block's flag word.
inline constexpr uint32_t kBlackFlagThreeColorants = 0x2;
inline constexpr uint32_t kBlackFlagKeepBlack = 0x4;

// Fills T0-T5, the flags and the colorant count of a block for a request of
// `colorants` (3 or 4), variant flag, ink-limit class and keep-black flag.
void SetBlackTables(void* block, int colorants, int variantFlag, int inkLimitClass, int keepBlackFlag);

}  // namespace ktrv::colourengine
