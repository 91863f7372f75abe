// Contract owner: KTRVCMSC (colour/engine); bound by KTRV_UI, whose job set-up fills these requests.
// The records of a printer colour-transform request: what to build
// (CcmTransformParams) and the optional brightness and contrast (ToneAdjust).
// Both cross the DLL boundary as bytes and are kept byte for byte in the
// transform cache files.
//
// The conversion-parameter block inside a request is the CcmParamBlock of the
// colour data tables, but with its 32-bit words big-endian. The engine turns
// those words to native order in the caller's record when it builds the
// transform; a caller that repeats a request fills the block again.
#pragma once

#include <cstddef>

#include "ColourDataTables.h"
#include "platform/WinTypes.h"

struct CcmTransformParams {
  DWORD enable;              // 0: 0 builds the identity block (black tables only)
  INT lutMode;               // 4: 1..3, anything else counts as 0
  INT xResolution;           // 8: dots per inch
  INT yResolution;           // 12
  INT lutKind;               // 16: 0, 2, anything else counts as 1
  INT paramSet;              // 20: 0 the first parameter table, any other the second
  CcmParamBlock paramBlock;  // 24: words big-endian
  INT inkSet;                // 252: 3 three inks (CMY), anything else four (CMYK)
  INT variantFlag;           // 256: non-zero the second LUT of the pair and black variant
  INT inkLimitClass;         // 260: 1..3, anything else counts as 0
  INT keepBlackFlag;         // 264: three-colorant results clear flag 0x4 when 0
  INT lutType;               // 268: 1..3, anything else counts as 0
};
static_assert(sizeof(CcmTransformParams) == 272);
static_assert(offsetof(CcmTransformParams, lutKind) == 16);
static_assert(offsetof(CcmTransformParams, paramSet) == 20);
static_assert(offsetof(CcmTransformParams, paramBlock) == 24);
static_assert(offsetof(CcmTransformParams, inkSet) == 252);
static_assert(offsetof(CcmTransformParams, variantFlag) == 256);
static_assert(offsetof(CcmTransformParams, inkLimitClass) == 260);
static_assert(offsetof(CcmTransformParams, keepBlackFlag) == 264);
static_assert(offsetof(CcmTransformParams, lutType) == 268);

// Brightness and contrast, -100..100 each (0 = unchanged). A null pointer
// means no adjustment; copies of it are kept as 16 zero bytes.
struct ToneAdjust {
  INT brightness;
  INT contrast;
  INT reserved[2];  // 0
};
static_assert(sizeof(ToneAdjust) == 16);
static_assert(offsetof(ToneAdjust, contrast) == 4);
