/*
 * Turns a request's resolution pair and parameter-set number into the small selectors the engine
 * uses, and swaps the byte order of the parameter block's big-endian words in place. A resolution
 * is matched by packing x and y into one key and scanning a short table.
 */
#include "TransformRequest.h"

namespace ktrv::colourengine {

namespace {

struct ResolutionClass {
  uint32_t key;  // (x << 16) | y
  int code;
};

constexpr uint32_t Key(uint32_t x, uint32_t y) { return (x << 16) | y; }

// Any pair not listed falls to kOtherResolutions: 600x600 packs to 0x02580258, which is in no
// entry, so it gives 1.
constexpr ResolutionClass kResolutionClasses[] = {
    {Key(300, 300), 2},  {Key(600, 2400), 2},  {Key(1200, 2400), 2},
    {Key(600, 1200), 0}, {Key(1200, 1200), 0}, {Key(1200, 600), 3},
};

constexpr int kOtherResolutions = 1;

}  // namespace

const uint16_t kReversedParamWordOffsets[kReversedParamWords] = {
    4,                                                                // merge mode
    8,   12,  16,  20,  24,  28,  32,  36,  40,  44, 48, 52, 56, 60,  // section A
    64,                                                               // marker
    192, 196, 200, 204, 208, 212, 216, 220, 224,                      // section C
};

int ResolutionCode(int32_t xResolution, int32_t yResolution) {
  const uint32_t key = Key(uint32_t(xResolution), uint32_t(yResolution));
  for (const ResolutionClass& c : kResolutionClasses) {
    if (c.key == key) return c.code;
  }
  return kOtherResolutions;
}

int ParameterSetSelector(int32_t paramSet) {
  if (paramSet == 0) return 0;
  return paramSet == 1 || paramSet == 2 ? 1 : 2;
}

void ReverseParamBlockWords(CcmParamBlock* block) {
  if (block == nullptr) return;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(block);
  // Bytes 0..3 of each listed word become 3..0, a swap that undoes itself when run twice.
  for (uint16_t offset : kReversedParamWordOffsets) {
    unsigned char* w = bytes + offset;
    unsigned char t = w[0];
    w[0] = w[3];
    w[3] = t;
    t = w[1];
    w[1] = w[2];
    w[2] = t;
  }
}

}  // namespace ktrv::colourengine
