#include "BlackTables.h"

#include <cstddef>
#include <cstring>

#include "ColorTransformBlock.h"
#include "EngineErrors.h"
#include "TransformBlock.h"

namespace ktrv::colourengine {

// No black below input 90; 170 at 255.
const uint8_t kDefaultBlackLevels[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   1,   1,   1,   1,   2,   2,   2,   2,   3,   3,   3,   4,   4,   5,   5,   6,   6,   6,   7,   7,
    8,   8,   9,   9,   10,  11,  11,  12,  12,  13,  14,  14,  15,  15,  16,  17,  17,  18,  19,  20,  20,  21,
    22,  22,  23,  24,  25,  26,  26,  27,  28,  29,  30,  30,  31,  32,  33,  34,  35,  36,  37,  37,  38,  39,
    40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,
    63,  64,  65,  66,  67,  68,  69,  70,  72,  73,  74,  75,  76,  77,  79,  80,  81,  82,  83,  85,  86,  87,
    88,  90,  91,  92,  94,  95,  96,  97,  99,  100, 101, 103, 104, 105, 107, 108, 109, 111, 112, 113, 115, 116,
    118, 119, 120, 122, 123, 125, 126, 127, 129, 130, 132, 133, 135, 136, 138, 139, 141, 142, 144, 145, 147, 148,
    150, 151, 153, 154, 156, 157, 159, 161, 162, 164, 165, 167, 168, 170,
};

void SetBlackTables(void* block, int, int, int, int keepBlackFlag) {
  SignalEngineError(EngineError::kNotAvailable, "printer black tables (default tables used)");
  // No table set: the defaults, and flags 0.
  bool havePointers = true;
  for (int i = 0; i < 6; ++i) {
    havePointers = havePointers && LoadBlockU64(block, offsetof(ColorTransformBlock, tablePtr) + 8u * unsigned(i)) != 0;
  }
  unsigned char* bytes = static_cast<unsigned char*>(block);
  if (havePointers) {
    for (int c = 0; c < 4; ++c) {
      for (int i = 0; i < 256; ++i) {
        bytes[offsetof(ColorTransformBlock, colorantTable) + 256u * unsigned(c) + unsigned(i)] =
            static_cast<unsigned char>(i);
      }
    }
    for (int i = 0; i < 256; ++i) {
      const uint16_t black = uint16_t(kDefaultBlackLevels[i] * 257);
      std::memcpy(bytes + offsetof(ColorTransformBlock, blackCurve) + 2u * unsigned(i), &black, 2);
      std::memcpy(bytes + offsetof(ColorTransformBlock, inkLimitCurve) + 2u * unsigned(i), &kDefaultInkLimit, 2);
    }
    StoreBlockU32(block, offsetof(ColorTransformBlock, flags), 0);
  }
  uint32_t flags = LoadBlockU32(block, offsetof(ColorTransformBlock, flags));
  const uint32_t colorants = (flags & kBlackFlagThreeColorants) != 0 ? 3 : 4;
  if (colorants == 3 && keepBlackFlag == 0) flags &= ~kBlackFlagKeepBlack;
  StoreBlockU32(block, offsetof(ColorTransformBlock, flags), flags);
  StoreBlockU32(block, offsetof(ColorTransformBlock, colorants), colorants);
}

}  // namespace ktrv::colourengine
