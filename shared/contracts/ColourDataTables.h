// Contract owner: KTRVCMDT (colour/data); bound by KTRVCMSC.
// Contract of the colour data module KTRVCMDT: the table records that the
// colour engine reads through the module's getters, the getters' types, and
// the exported entry points. Every table lives in the module's read-only data
// in native (little-endian) byte order; a pointer handed out stays valid while
// the module is loaded, also after `delinst`. Tables are never written.
//
// The shipped contents are generated from an invented printer model; what the
// model is and what each table holds is written down in colour/data/README.md.
#pragma once

#include <bit>
#include <cstddef>

#include "platform/WinTypes.h"

static_assert(std::endian::native == std::endian::little, "the tables are stored little-endian");

extern "C" {

// ---- Conversion parameter block --------------------------------------------------

// Section B of a parameter block starts with this word; a block without it
// counts as absent when blocks are merged.
#define CCM_PARAM_MARKER 0x11DE784Au

// The 228-byte conversion parameter block. Tables hold it in native order; a
// caller's copy inside a transform request carries its 32-bit words big-endian.
// Merge parts: A = bytes 8-63, B = bytes 64-191, C = bytes 192-227.
struct CcmParamBlock {
  DWORD word0;                     // 0: not read
  FLOAT mergeMode;                 // 4: whole number 0..7
  FLOAT gammaScale[3][2];          // 8: gamma, scale of R, G, B
  FLOAT primaryXy[3][2];           // 32: x, y of the R, G, B primaries
  FLOAT whiteXy[2];                // 56: x, y of the source white
  DWORD marker;                    // 64: CCM_PARAM_MARKER
  signed char gammaAdjust;         // 68: -100..100
  signed char unused69[3];         // 69
  signed char hueShift[6];         // 72: per segment R, Y, G, C, B, M; 101 = the printer primary's hue
  signed char unused78[2];         // 78
  signed char hueExponent[6];      // 80
  signed char unused86[2];         // 86
  signed char sourceKneeShift[6];  // 88
  signed char destKneeShift[6];    // 94
  signed char sourceExp1[6];       // 100
  signed char sourceExp2[6];       // 106
  signed char destExp1[6];         // 112
  signed char destExp2[6];         // 118
  BYTE focalL[6];                  // 124: lightness x 2, 0..200
  BYTE focalWeight[6];             // 130: weight x 200
  BYTE lightnessCurve[4];          // 136: knee 1, knee 2, value 1, value 2 (x 200)
  BYTE chromaKnee1[6];             // 140
  BYTE chromaKnee2[6];             // 146
  BYTE chromaValue1[6];            // 152
  BYTE chromaValue2[6];            // 158
  BYTE blendExpC[6];               // 164
  BYTE blendExpL[6];               // 170
  BYTE chromaThresholdBlack;       // 176: chroma x 10
  BYTE chromaThresholdWhite;       // 177
  BYTE unused178[2];               // 178
  BYTE greyFraction[4];            // 180: grey records 4, 3, 2, 1 (x 200)
  signed char greyOffsetA[4];      // 184: x 10
  signed char greyOffsetB[4];      // 188
  FLOAT viewingWhiteXy[2];         // 192
  FLOAT unused200[4];              // 200
  FLOAT whiteShiftWeight[3];       // 216: R, G, B
};
static_assert(sizeof(CcmParamBlock) == 228);
static_assert(offsetof(CcmParamBlock, mergeMode) == 4);
static_assert(offsetof(CcmParamBlock, gammaScale) == 8);
static_assert(offsetof(CcmParamBlock, primaryXy) == 32);
static_assert(offsetof(CcmParamBlock, whiteXy) == 56);
static_assert(offsetof(CcmParamBlock, marker) == 64);
static_assert(offsetof(CcmParamBlock, gammaAdjust) == 68);
static_assert(offsetof(CcmParamBlock, hueShift) == 72);
static_assert(offsetof(CcmParamBlock, hueExponent) == 80);
static_assert(offsetof(CcmParamBlock, sourceKneeShift) == 88);
static_assert(offsetof(CcmParamBlock, destExp2) == 118);
static_assert(offsetof(CcmParamBlock, focalL) == 124);
static_assert(offsetof(CcmParamBlock, focalWeight) == 130);
static_assert(offsetof(CcmParamBlock, lightnessCurve) == 136);
static_assert(offsetof(CcmParamBlock, chromaKnee1) == 140);
static_assert(offsetof(CcmParamBlock, chromaValue2) == 158);
static_assert(offsetof(CcmParamBlock, blendExpC) == 164);
static_assert(offsetof(CcmParamBlock, blendExpL) == 170);
static_assert(offsetof(CcmParamBlock, chromaThresholdBlack) == 176);
static_assert(offsetof(CcmParamBlock, greyFraction) == 180);
static_assert(offsetof(CcmParamBlock, greyOffsetA) == 184);
static_assert(offsetof(CcmParamBlock, greyOffsetB) == 188);
static_assert(offsetof(CcmParamBlock, viewingWhiteXy) == 192);
static_assert(offsetof(CcmParamBlock, whiteShiftWeight) == 216);

// ---- Tables ----------------------------------------------------------------------

// CCMPARAM: the default parameter block of one parameter set.
struct CcmParamTable {
  CcmParamBlock block;
  BYTE reserved[12];  // zero
};
static_assert(sizeof(CcmParamTable) == 240);

#define CCMLUT_GRID 24
#define CCMLUT_GREY_SAMPLES 6
#define CCMLUT_RING_SAMPLES 150

// CCMLUT: the printer lookup table from CIELAB (relative to the printer white
// of OTHERTBL) to ink bytes, with the samples of the printer's gamut.
struct CcmLutTable {
  CcmParamBlock params;                                  // 0: adjustments added to the merged block
  INT greyFlag;                                          // 228: 1 for tables meant for grey output
  FLOAT axis[3][CCMLUT_GRID];                            // 232: L*, a*, b* node positions, ascending
  BYTE nodes[CCMLUT_GRID][CCMLUT_GRID][CCMLUT_GRID][4];  // 520: [L][a][b] C, M, Y, K
  BYTE unused55816;
  BYTE specialWhite[4];  // 55817: C, M, Y, K of special colour 1
  BYTE specialBlack[4];  // 55821: C, M, Y, K of special colour -1
  BYTE unused55825[3];
  FLOAT axisUpper[3];  // 55828: last node position of the L*, a*, b* axes
  FLOAT axisLower[3];  // 55840: first node position
  // 55852: XYZ relative to the printer white: the grey samples from white to
  // black, then the ring samples of rings 1 to 9 in the gamut builder's order.
  FLOAT gamutSamples[CCMLUT_GREY_SAMPLES + CCMLUT_RING_SAMPLES][3];
  BYTE unused57724[4];
};
static_assert(sizeof(CcmLutTable) == 57728);
static_assert(offsetof(CcmLutTable, greyFlag) == 228);
static_assert(offsetof(CcmLutTable, axis) == 232);
static_assert(offsetof(CcmLutTable, nodes) == 520);
static_assert(offsetof(CcmLutTable, specialWhite) == 55817);
static_assert(offsetof(CcmLutTable, specialBlack) == 55821);
static_assert(offsetof(CcmLutTable, axisUpper) == 55828);
static_assert(offsetof(CcmLutTable, axisLower) == 55840);
static_assert(offsetof(CcmLutTable, gamutSamples) == 55852);

// BKTBL: black generation and ink limit of one colorant count and variant.
#define BKTBL_FLAG_THREE_COLORANTS 0x2u
struct BlackTable {
  WORD blackCurve[256];     // 0: byte levels x 257 or finer
  WORD inkLimitCurve[256];  // 512: 255 = one full ink
  DWORD flags;              // 1024: BKTBL_FLAG_THREE_COLORANTS; 0x1 and 0x4 go to the transform's flags
  BYTE reserved[12];        // zero
};
static_assert(sizeof(BlackTable) == 1040);
static_assert(offsetof(BlackTable, inkLimitCurve) == 512);
static_assert(offsetof(BlackTable, flags) == 1024);

// OTHERTBL: miscellaneous data read at fixed offsets; everything else is zero.
struct OtherTable {
  BYTE reserved0[256];
  FLOAT printerWhite[3];  // 256: XYZ, Y = 1
  BYTE reserved1[55664 - 268];
  FLOAT coneMatrix[3][3];         // 55664: XYZ to cone response, rows L, M, S
  FLOAT coneMatrixInverse[3][3];  // 55700
  BYTE reserved2[58020 - 55736];
  INT inkLimit[4][4];  // 58020: [BKTBL index][ink-limit class]
  BYTE reserved3[392256 - 58084];
};
static_assert(sizeof(OtherTable) == 392256);
static_assert(offsetof(OtherTable, printerWhite) == 256);
static_assert(offsetof(OtherTable, coneMatrix) == 55664);
static_assert(offsetof(OtherTable, coneMatrixInverse) == 55700);
static_assert(offsetof(OtherTable, inkLimit) == 58020);

// FILTERCONF: reference patch densities of the calibration.
struct FilterConfTable {
  FLOAT reserved0[115];
  FLOAT patchDensity[4][7];  // float 115: C, M, Y, K at the seven patch levels
  FLOAT reserved1[57];
};
static_assert(sizeof(FilterConfTable) == 800);
static_assert(offsetof(FilterConfTable, patchDensity) == 460);

// DATARF_C: the model of the calibration density fit.
#define DATARF_C_VARIANTS 25
struct DatarfCRecord {
  double target[16];  // nominal densities at the response points
  double weight[16];  // regularisation weights
  double penaltyGain;
  double penaltyThreshold;
};
struct DatarfCTable {
  // [bank: light, dark][colourant][variant][basis function][response point]
  double basis[2][4][DATARF_C_VARIANTS][3][16];
  DatarfCRecord record[4];  // 76800: per colourant
};
static_assert(sizeof(DatarfCRecord) == 272);
static_assert(sizeof(DatarfCTable) == 77888);
static_assert(offsetof(DatarfCTable, basis[1]) == 38400);
static_assert(offsetof(DatarfCTable, basis[0][1]) == 9600);
static_assert(offsetof(DatarfCTable, record) == 76800);

// CONVERT: the correction of measured patch densities.
struct ConvertColourant {
  FLOAT firstPatch;
  FLOAT lastPatch;
  FLOAT gain;
  FLOAT clamp;
};
struct ConvertTable {
  BYTE set[2][4][7][256];         // [set][colourant][patch][position]
  FLOAT blendWeight[4][7];        // 14336
  ConvertColourant colourant[4];  // 14448
};
static_assert(sizeof(ConvertTable) == 14512);
static_assert(offsetof(ConvertTable, set[1]) == 7168);
static_assert(offsetof(ConvertTable, blendWeight) == 14336);
static_assert(offsetof(ConvertTable, colourant) == 14448);

// GRADATDENSITY: nominal densities x 100 at the 16 response levels.
struct GradatDensityTable {
  BYTE density[4][16];
};
static_assert(sizeof(GradatDensityTable) == 64);

// TARGETDENSITY: target gradation of each colourant.
struct TargetDensityColourant {
  BYTE density[16];  // x 100 at the levels 0, 17, ... 255
  BYTE shapeMode;
  BYTE lowerLevel;
  BYTE upperLevel;
  BYTE clampFlag;
};
struct TargetDensityTable {
  TargetDensityColourant colourant[4];
};
static_assert(sizeof(TargetDensityTable) == 80);

// ---- Entry points ----------------------------------------------------------------

// The table directory; opaque to callers.
class CMS_TableManager;

// Selectors (32-bit signed): mode 1..3 (else 0), resolution code 0..3 (the
// colour request's resolution class; other values give null), kind 0 or 2
// (else 1), type 1..3 (else 0), variant flag 0 / non-zero, ink set 3 (three
// inks) / other (four inks). A null instance gives null.
typedef CMS_TableManager* (*getinstFn)();
typedef void (*delinstFn)(CMS_TableManager* instance);
typedef const OtherTable* (*stGetOTHERTBLFn)(CMS_TableManager* instance);
typedef const BlackTable* (*stGetBKTBLFn)(CMS_TableManager* instance, int index);
typedef const CcmParamTable* (*stGetCCMPARAMFn)(CMS_TableManager* instance, int selector);
typedef const CcmLutTable* (*stGetCCMLUTFn)(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                            int variantFlag, int inkSet, int type);
typedef const FilterConfTable* (*stGetFILTERCONFFn)(CMS_TableManager* instance, int index);
typedef const DatarfCTable* (*stGetDATARF_CFn)(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                               int type);
typedef const ConvertTable* (*stGetCONVERTFn)(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                              int type);
typedef const GradatDensityTable* (*stGetGRADATDENSITYFn)(CMS_TableManager* instance, int mode, int resolutionCode,
                                                          int kind, int type);
typedef const TargetDensityTable* (*stGetTARGETDENSITYFn)(CMS_TableManager* instance, int mode, int resolutionCode,
                                                          int kind, int type);

// The singleton directory, made on the first call; null when it cannot be allocated.
CMS_TableManager* getinst();
// Destroys the directory (nothing for null); table pointers stay valid.
void delinst(CMS_TableManager* instance);
const OtherTable* stGetOTHERTBL(CMS_TableManager* instance);
// BKTBL[index] for 0, 1, 2; BKTBL[3] for any other index.
const BlackTable* stGetBKTBL(CMS_TableManager* instance, int index);
// The second table for selector 1 or 2, the first for any other.
const CcmParamTable* stGetCCMPARAM(CMS_TableManager* instance, int selector);
const CcmLutTable* stGetCCMLUT(CMS_TableManager* instance, int mode, int resolutionCode, int kind, int variantFlag,
                               int inkSet, int type);
// The one FILTERCONF table for any index.
const FilterConfTable* stGetFILTERCONF(CMS_TableManager* instance, int index);
const DatarfCTable* stGetDATARF_C(CMS_TableManager* instance, int mode, int resolutionCode, int kind, int type);
const ConvertTable* stGetCONVERT(CMS_TableManager* instance, int mode, int resolutionCode, int kind, int type);
const GradatDensityTable* stGetGRADATDENSITY(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                             int type);
const TargetDensityTable* stGetTARGETDENSITY(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                             int type);

}  // extern "C"
