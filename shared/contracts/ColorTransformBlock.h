// Contract owner: KTRVCMSC (colour/engine); bound by KTRV_UI, KTRV_UM and the colour module KTRVCMSU.
// The colour transform block: one whole colour transform in one contiguous,
// relocatable block, as the colour engine hands it out, the interface DLL
// copies it, the graphics DLL receives it by escape and the colour module
// evaluates it. Its layout is a binary format shared by all of them.
//
// Pointers inside the block are 64-bit addresses (also in a 32-bit build),
// valid only where the block currently lies; whoever copies a block recomputes
// them from the sizes (re-basing). They are declared as ULONGLONG fields so
// that the layout is the same in every build.
//
//   header (4,848)  | stages (128 each) | stage LUTs | corner caches |
//   work area 1 (19,200) | work area 2 (19,200) | shared work area (38,400)
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

#define TRANSFORM_HEADER_BYTES 4848u
#define TRANSFORM_STAGE_BYTES 128u
#define TRANSFORM_WORK_AREA1_BYTES 19200u
#define TRANSFORM_WORK_AREA2_BYTES 19200u
#define TRANSFORM_SHARED_WORK_AREA_BYTES 38400u
// Header plus the three work areas: totalSize = this + 128 x stageCount +
// the stages' LUT bytes + their corner-cache bytes.
#define TRANSFORM_FIXED_BYTES 81648u

// The consumer area: zero whenever a block is handed out or copied. A consumer
// may keep two global memory handles at these offsets, which
// DeleteColorTransform frees.
#define TRANSFORM_CONSUMER_AREA_OFFSET 592u
#define TRANSFORM_CONSUMER_AREA_BYTES 2160u
#define TRANSFORM_CONSUMER_HANDLE1_OFFSET 2720u
#define TRANSFORM_CONSUMER_HANDLE2_OFFSET 2728u

// One stage: a grid lookup table from its input space to its output space.
struct TransformStage {
  DWORD lutBytes;  // 0: bytesPerEntry x 4 x gridPoints^inputChannels; 0 = no table
  DWORD padding4;
  ULONGLONG lut;           // 8: null when lutBytes is 0
  INT bytesPerEntry;       // 16: 1 or 2
  DWORD inputChannels;     // 20: 3 or 4
  DWORD outputChannels;    // 24: 3 or 4 (four entries per node in every case)
  INT gridPoints;          // 28: 17 or 33, first input axis slowest
  DWORD inputSpace;        // 32: ICC colour-space signature
  DWORD outputSpace;       // 36
  INT vertexOffset[15];    // 40: entry offsets of cell vertices 1..15 (bit j = axis j)
  DWORD padding100;        // 100
  ULONGLONG cornerCache;   // 104: null when cornerCacheBytes is 0
  DWORD cornerCacheBytes;  // 112: 0, 40, 60 or 80
  DWORD padding116;        // 116
  ULONGLONG workArea;      // 120: the block's shared work area
};
static_assert(sizeof(TransformStage) == TRANSFORM_STAGE_BYTES);
static_assert(offsetof(TransformStage, lut) == 8);
static_assert(offsetof(TransformStage, bytesPerEntry) == 16);
static_assert(offsetof(TransformStage, gridPoints) == 28);
static_assert(offsetof(TransformStage, inputSpace) == 32);
static_assert(offsetof(TransformStage, vertexOffset) == 40);
static_assert(offsetof(TransformStage, cornerCache) == 104);
static_assert(offsetof(TransformStage, cornerCacheBytes) == 112);
static_assert(offsetof(TransformStage, workArea) == 120);

// The block header. Little-endian.
struct ColorTransformBlock {
  DWORD totalSize;                                   // 0: bytes of the whole block
  INT built;                                         // 4: 1 when the stages were filled from profiles
  DWORD colorants;                                   // 8: 3 or 4 once black tables are set, else 0
  DWORD reserved12;                                  // 12: 0
  INT brightness;                                    // 16: 0 = none
  BYTE brightnessTable[256];                         // 20
  INT contrast;                                      // 276: 0 = none
  BYTE contrastTable[256];                           // 280
  ULONGLONG tablePtr[6];                             // 536: T0-T5 below
  DWORD flags;                                       // 584: black-table flags
  DWORD padding588;                                  // 588
  BYTE consumerArea[TRANSFORM_CONSUMER_AREA_BYTES];  // 592
  DWORD stageCount;                                  // 2752: at least 1
  DWORD padding2756;                                 // 2756
  ULONGLONG stages;                                  // 2760: the stage array (offset 4848)
  DWORD precompute;                                  // 2768: non-zero when corner caches were asked for
  DWORD padding2772;                                 // 2772
  ULONGLONG reserved2776;                            // 2776: 0, cleared by every re-basing
  ULONGLONG workArea1;                               // 2784
  ULONGLONG workArea2;                               // 2792
  BYTE colorantTable[4][256];                        // 2800: T0-T3, C, M, Y, K
  WORD blackCurve[256];                              // 3824: T4
  WORD inkLimitCurve[256];                           // 4336: T5
};
static_assert(sizeof(ColorTransformBlock) == TRANSFORM_HEADER_BYTES);
static_assert(offsetof(ColorTransformBlock, built) == 4);
static_assert(offsetof(ColorTransformBlock, colorants) == 8);
static_assert(offsetof(ColorTransformBlock, brightness) == 16);
static_assert(offsetof(ColorTransformBlock, brightnessTable) == 20);
static_assert(offsetof(ColorTransformBlock, contrast) == 276);
static_assert(offsetof(ColorTransformBlock, contrastTable) == 280);
static_assert(offsetof(ColorTransformBlock, tablePtr) == 536);
static_assert(offsetof(ColorTransformBlock, flags) == 584);
static_assert(offsetof(ColorTransformBlock, consumerArea) == TRANSFORM_CONSUMER_AREA_OFFSET);
static_assert(offsetof(ColorTransformBlock, stageCount) ==
              TRANSFORM_CONSUMER_AREA_OFFSET + TRANSFORM_CONSUMER_AREA_BYTES);
static_assert(offsetof(ColorTransformBlock, stages) == 2760);
static_assert(offsetof(ColorTransformBlock, precompute) == 2768);
static_assert(offsetof(ColorTransformBlock, reserved2776) == 2776);
static_assert(offsetof(ColorTransformBlock, workArea1) == 2784);
static_assert(offsetof(ColorTransformBlock, workArea2) == 2792);
static_assert(offsetof(ColorTransformBlock, colorantTable) == 2800);
static_assert(offsetof(ColorTransformBlock, blackCurve) == 3824);
static_assert(offsetof(ColorTransformBlock, inkLimitCurve) == 4336);
static_assert(TRANSFORM_CONSUMER_HANDLE2_OFFSET + 8 <= TRANSFORM_CONSUMER_AREA_OFFSET + TRANSFORM_CONSUMER_AREA_BYTES);
static_assert(TRANSFORM_FIXED_BYTES == TRANSFORM_HEADER_BYTES + TRANSFORM_WORK_AREA1_BYTES +
                                           TRANSFORM_WORK_AREA2_BYTES + TRANSFORM_SHARED_WORK_AREA_BYTES);
