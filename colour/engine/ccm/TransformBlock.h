// Making, laying out, re-basing, copying and deleting colour transform
// blocks (ColorTransformBlock.h). A block is handed out as a fixed global
// memory handle; copies live wherever their owner puts them, so everything
// here reads and writes the block at explicit byte offsets and takes no
// alignment for granted.
#pragma once

#include <cstdint>

#include "ColorTransformBlock.h"
#include "platform/WinBase.h"

class ICC_Profile;

namespace ktrv::colourengine {

// The most profiles in a chain (source, target, destination).
inline constexpr int kMaxChainProfiles = 3;

// TRANSFORM_FIXED_BYTES + 128 x stageCount + the stages' table and cache bytes.
inline constexpr uint64_t TransformBlockSize(uint32_t stageCount, uint64_t lutBytes, uint64_t cornerCacheBytes) {
  return TRANSFORM_FIXED_BYTES + uint64_t(TRANSFORM_STAGE_BYTES) * stageCount + lutBytes + cornerCacheBytes;
}

// Entry offsets of the 15 cell vertices of a stage with `inputChannels` (3 or
// 4) axes of `gridPoints`: axis j (0 slowest) steps 4 x G^(n-1-j) entries and
// vertex k is the sum of the steps of the axes whose bit is set in k. Entries
// 8..15 are 0 for three inputs.
void ComputeVertexOffsets(int inputChannels, int gridPoints, int32_t offsets[15]);

// Corner-cache bytes of stage `index` of `stageCount`: 40 for a single stage,
// else 60 for the first and last and 80 for a middle one.
uint32_t CornerCacheBytes(int index, int stageCount);

// Lays out an empty block of `totalSize` bytes: zeroed, sizes set, every
// stage 'RGB ' to 'RGB ', identity tone tables, re-based. `cornerCacheBytes`
// may be null (no caches).
void InitialiseTransformBlock(void* block, uint32_t stageCount, uint32_t totalSize, const uint32_t* lutBytes,
                              const uint32_t* cornerCacheBytes);

// Recomputes every pointer of a block for its current address. The block's
// sizes must have passed CheckTransformBlockLayout.
void RebaseTransformBlock(void* block);

// Whether a block's sizes add up: at least one stage, the stage array inside
// the block, totalSize equal to TransformBlockSize of its stages and not
// above `availableBytes` (transform::CheckTransformBlockSizes). Overflow-safe.
bool CheckTransformBlockLayout(const void* block, uint64_t availableBytes);

// A new transform handle for a chain of `count` profiles with their
// rendering intents; count 0 makes the identity block. Null on failure
// (nothing left allocated).
HGLOBAL CreateTransformBlock(ICC_Profile* const* chain, const int32_t* intents, int count, bool precompute);

// The exports' work, with their contract results (ColourEngine.h).
BOOL CopyTransformBlock(HGLOBAL transform, void* destination, DWORD* size);
BOOL DeleteTransformBlock(HGLOBAL transform);

// Field access at byte offsets.
uint32_t LoadBlockU32(const void* block, uint64_t offset);
uint64_t LoadBlockU64(const void* block, uint64_t offset);
void StoreBlockU32(void* block, uint64_t offset, uint32_t value);
void StoreBlockU64(void* block, uint64_t offset, uint64_t value);

// Offset of field `field` of stage `index`.
inline constexpr uint64_t StageFieldOffset(uint32_t index, uint64_t field) {
  return TRANSFORM_HEADER_BYTES + uint64_t(TRANSFORM_STAGE_BYTES) * index + field;
}

}  // namespace ktrv::colourengine
