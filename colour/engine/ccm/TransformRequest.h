// The selectors the engine derives from a transform request, and the byte
// order of the request's parameter block.
#pragma once

#include <cstdint>

#include "CcmTransformRequest.h"

namespace ktrv::colourengine {

// The resolution class of a request, used to pick colour data, from
// (x << 16) | y: 300x300, 600x2400 and 1200x2400 give 2; 600x1200 and
// 1200x1200 give 0; 1200x600 gives 3; every other pair gives 1.
int ResolutionCode(int32_t xResolution, int32_t yResolution);

// The parameter-table selector of a request: 0 for paramSet 0, 1 for 1 or 2,
// 2 for anything else (the data module serves its second table for 1 and 2).
int ParameterSetSelector(int32_t paramSet);

// The words of a parameter block that a request carries big-endian: merge
// mode (4), section A (8-60), the marker (64) and section C (192-224). Word 0
// is never read and stays as it is, so reversing twice gives the record back.
inline constexpr int kReversedParamWords = 25;
extern const uint16_t kReversedParamWordOffsets[kReversedParamWords];

// Reverses the byte order of those words in place. The block may lie at any
// address (it is read and written byte by byte).
void ReverseParamBlockWords(CcmParamBlock* block);

}  // namespace ktrv::colourengine
