/*
 * Lays out, builds, relocates, copies and deletes transform blocks. Each is one fixed global
 * allocation holding a header, one record per stage, then every stage's lookup table, every corner
 * cache and two work areas, in that order. The block stores absolute pointers into itself, so
 * RebaseTransformBlock recomputes them from its own address after InitialiseTransformBlock and
 * after every copy. CreateTransformBlock sizes the stages, allocates, initialises and fills the
 * tables; CopyTransformBlock checks the layout against the allocation first. Fields are read and
 * written with memcpy at offsetof offsets, so no alignment is assumed.
 */
#include "TransformBlock.h"

#include <cstring>
#include <initializer_list>

#include "EngineErrors.h"
#include "TransformStageEvaluation.h"
#include "TransformStages.h"

namespace ktrv::colourengine {

namespace {

constexpr uint64_t kTotalSize = offsetof(ColorTransformBlock, totalSize);
constexpr uint64_t kStageCount = offsetof(ColorTransformBlock, stageCount);
constexpr uint64_t kStages = offsetof(ColorTransformBlock, stages);
constexpr uint64_t kPrecompute = offsetof(ColorTransformBlock, precompute);
constexpr uint64_t kReserved = offsetof(ColorTransformBlock, reserved2776);
constexpr uint64_t kWorkArea1 = offsetof(ColorTransformBlock, workArea1);
constexpr uint64_t kWorkArea2 = offsetof(ColorTransformBlock, workArea2);
constexpr uint64_t kTablePtr = offsetof(ColorTransformBlock, tablePtr);
constexpr uint64_t kBuilt = offsetof(ColorTransformBlock, built);

constexpr uint64_t kLutBytes = offsetof(TransformStage, lutBytes);
constexpr uint64_t kLut = offsetof(TransformStage, lut);
constexpr uint64_t kInputSpace = offsetof(TransformStage, inputSpace);
constexpr uint64_t kOutputSpace = offsetof(TransformStage, outputSpace);
constexpr uint64_t kCornerCache = offsetof(TransformStage, cornerCache);
constexpr uint64_t kCornerCacheBytes = offsetof(TransformStage, cornerCacheBytes);
constexpr uint64_t kStageWorkArea = offsetof(TransformStage, workArea);

// The six table pointers are stored from kTablePtr in this order, 8 bytes apart.
constexpr uint64_t kTableOffsets[6] = {
    offsetof(ColorTransformBlock, colorantTable[0]), offsetof(ColorTransformBlock, colorantTable[1]),
    offsetof(ColorTransformBlock, colorantTable[2]), offsetof(ColorTransformBlock, colorantTable[3]),
    offsetof(ColorTransformBlock, blackCurve),       offsetof(ColorTransformBlock, inkLimitCurve),
};

constexpr uint32_t kRgbSignature = 0x52474220;  // 'RGB '

unsigned char* Bytes(void* block) { return static_cast<unsigned char*>(block); }
const unsigned char* Bytes(const void* block) { return static_cast<const unsigned char*>(block); }

}  // namespace

uint32_t LoadBlockU32(const void* block, uint64_t offset) {
  uint32_t v;
  std::memcpy(&v, Bytes(block) + offset, sizeof v);
  return v;
}

uint64_t LoadBlockU64(const void* block, uint64_t offset) {
  uint64_t v;
  std::memcpy(&v, Bytes(block) + offset, sizeof v);
  return v;
}

void StoreBlockU32(void* block, uint64_t offset, uint32_t value) {
  std::memcpy(Bytes(block) + offset, &value, sizeof value);
}

void StoreBlockU64(void* block, uint64_t offset, uint64_t value) {
  std::memcpy(Bytes(block) + offset, &value, sizeof value);
}

// Gives byte offsets from a cell's first node to its other vertices: vertex k adds the step of
// each axis whose bit is set in k. The last axis steps 4 and each earlier one steps gridPoints
// times the next. For 3 inputs of 17 points the steps are 1156, 68 and 4, so k = 3 gives 1224 and
// k = 7 gives 1228, while entries 8 to 15 are 0. Any other input count leaves every step, and so
// every offset, at 0.
void ComputeVertexOffsets(int inputChannels, int gridPoints, int32_t offsets[15]) {
  int32_t steps[4] = {};
  if (inputChannels == 3 || inputChannels == 4) {
    int32_t step = 4;
    for (int axis = inputChannels - 1; axis >= 0; --axis) {
      steps[axis] = step;
      step *= gridPoints;
    }
  }
  const int vertices = inputChannels == 4 ? 15 : 7;
  for (int k = 1; k <= 15; ++k) {
    int32_t sum = 0;
    for (int axis = 0; axis < 4; ++axis) {
      if (k & (1 << axis)) sum += steps[axis];
    }
    offsets[k - 1] = k <= vertices ? sum : 0;
  }
}

// A one-stage chain gets 40 bytes; otherwise the first and last stages get 60 and each middle one
// 80, so three stages take 60, 80 and 60.
uint32_t CornerCacheBytes(int index, int stageCount) {
  if (stageCount == 1) return 40;
  return index == 0 || index == stageCount - 1 ? 60 : 80;
}

// Every pointer is the base address plus an offset, so this must run after init and after the
// bytes move; it reads only sizes already stored in the block.
void RebaseTransformBlock(void* block) {
  const uint64_t base = reinterpret_cast<uintptr_t>(block);
  for (int i = 0; i < 6; ++i) StoreBlockU64(block, kTablePtr + 8u * unsigned(i), base + kTableOffsets[i]);
  const uint32_t stageCount = LoadBlockU32(block, kStageCount);
  // A block with no stages gets a null stages pointer.
  StoreBlockU64(block, kStages, stageCount != 0 ? base + TRANSFORM_HEADER_BYTES : 0);
  const uint64_t tablesStart = TRANSFORM_HEADER_BYTES + uint64_t(TRANSFORM_STAGE_BYTES) * stageCount;
  uint64_t allLutBytes = 0;
  // Tables are packed in stage order after the stage records, and a stage with 0 bytes gets a null
  // pointer and takes no room. With tables of 100 and 0 bytes, stage 0's starts at tablesStart,
  // stage 1's is null and the caches start 100 bytes later.
  for (uint32_t i = 0; i < stageCount; ++i) {
    const uint32_t lutBytes = LoadBlockU32(block, StageFieldOffset(i, kLutBytes));
    StoreBlockU64(block, StageFieldOffset(i, kLut), lutBytes != 0 ? base + tablesStart + allLutBytes : 0);
    allLutBytes += lutBytes;
  }
  uint64_t allCacheBytes = 0;
  for (uint32_t i = 0; i < stageCount; ++i) {
    const uint32_t cacheBytes = LoadBlockU32(block, StageFieldOffset(i, kCornerCacheBytes));
    StoreBlockU64(block, StageFieldOffset(i, kCornerCache),
                  cacheBytes != 0 ? base + tablesStart + allLutBytes + allCacheBytes : 0);
    allCacheBytes += cacheBytes;
  }
  const uint64_t workArea1 = base + tablesStart + allLutBytes + allCacheBytes;
  StoreBlockU64(block, kWorkArea1, workArea1);
  StoreBlockU64(block, kWorkArea2, workArea1 + TRANSFORM_WORK_AREA1_BYTES);
  // All stages share the one work area that follows work area 2.
  for (uint32_t i = 0; i < stageCount; ++i) {
    StoreBlockU64(block, StageFieldOffset(i, kStageWorkArea),
                  workArea1 + TRANSFORM_WORK_AREA1_BYTES + TRANSFORM_WORK_AREA2_BYTES);
  }
  StoreBlockU64(block, kReserved, 0);
}

void InitialiseTransformBlock(void* block, uint32_t stageCount, uint32_t totalSize, const uint32_t* lutBytes,
                              const uint32_t* cornerCacheBytes) {
  // The caller must supply at least totalSize bytes; zeroing first leaves every field not set here
  // at 0.
  std::memset(block, 0, totalSize);
  StoreBlockU32(block, kTotalSize, totalSize);
  StoreBlockU32(block, kStageCount, stageCount);
  for (uint32_t i = 0; i < stageCount; ++i) {
    StoreBlockU32(block, StageFieldOffset(i, kLutBytes), lutBytes[i]);
    // Each stage starts marked RGB for input and output.
    StoreBlockU32(block, StageFieldOffset(i, kInputSpace), kRgbSignature);
    StoreBlockU32(block, StageFieldOffset(i, kOutputSpace), kRgbSignature);
    if (cornerCacheBytes != nullptr) StoreBlockU32(block, StageFieldOffset(i, kCornerCacheBytes), cornerCacheBytes[i]);
  }
  // Rebasing comes after the sizes are stored because it reads them to place the tables and
  // caches.
  RebaseTransformBlock(block);
  // built, colorants, brightness and contrast stay 0; the tone tables start
  // as the identity.
  for (int i = 0; i < 256; ++i) {
    Bytes(block)[offsetof(ColorTransformBlock, brightnessTable) + unsigned(i)] = static_cast<unsigned char>(i);
    Bytes(block)[offsetof(ColorTransformBlock, contrastTable) + unsigned(i)] = static_cast<unsigned char>(i);
  }
}

bool CheckTransformBlockLayout(const void* block, uint64_t availableBytes) {
  return transform::CheckTransformBlockSizes(block, availableBytes);
}

HGLOBAL CreateTransformBlock(ICC_Profile* const* chain, const int32_t* intents, int count, bool precompute) {
  // A negative or too-long count, or a missing array for a non-empty chain, is refused before any
  // allocation.
  if (count < 0 || count > kMaxChainProfiles || (count > 0 && (chain == nullptr || intents == nullptr))) {
    SignalEngineError(EngineError::kInvalidArgument, "profile chain");
    return nullptr;
  }
  // The identity block has one stage without a table.
  const uint32_t stageCount = count == 0 ? 1 : uint32_t(count);
  uint32_t lutBytes[kMaxChainProfiles] = {};
  uint32_t cacheBytes[kMaxChainProfiles] = {};
  // Stage table sizes come from the profiles, and a sizing failure returns null.
  if (count > 0 && SizeTransformStages(chain, count, lutBytes) != 0) return nullptr;
  uint64_t allLutBytes = 0, allCacheBytes = 0;
  for (uint32_t i = 0; i < stageCount; ++i) {
    // Corner caches are sized only for a precomputed non-empty chain, from the chain's length.
    if (precompute && count > 0) cacheBytes[i] = CornerCacheBytes(int(i), count);
    allLutBytes += lutBytes[i];
    allCacheBytes += cacheBytes[i];
  }
  const uint64_t totalSize = TransformBlockSize(stageCount, allLutBytes, allCacheBytes);
  // The total is stored in a 32-bit field, so a larger block is refused.
  if (totalSize > UINT32_MAX) {
    SignalEngineError(EngineError::kInvalidArgument, "transform too large");
    return nullptr;
  }
  HGLOBAL handle = GlobalAlloc(GMEM_FIXED, SIZE_T(totalSize));
  void* block = handle != nullptr ? GlobalLock(handle) : nullptr;
  if (block == nullptr) {
    if (handle != nullptr) GlobalFree(handle);
    SignalEngineError(EngineError::kOutOfMemory, "transform block");
    return nullptr;
  }
  InitialiseTransformBlock(block, stageCount, uint32_t(totalSize), lutBytes, precompute ? cacheBytes : nullptr);
  StoreBlockU32(block, kPrecompute, precompute ? 1u : 0u);
  // The identity block has no tables to fill and keeps built at 0.
  if (allLutBytes != 0) {
    // On a fill failure the block is unlocked and freed.
    if (FillTransformStages(chain, count, intents, block) != 0) {
      GlobalUnlock(handle);
      GlobalFree(handle);
      return nullptr;
    }
    StoreBlockU32(block, kBuilt, 1);
  }
  // The handle goes out unlocked, so users lock it again.
  GlobalUnlock(handle);
  return handle;
}

BOOL CopyTransformBlock(HGLOBAL transform, void* destination, DWORD* size) {
  // A missing size pointer or handle returns 0 without a report.
  if (size == nullptr || transform == nullptr) return 0;
  void* block = GlobalLock(transform);
  if (block == nullptr) return 0;
  BOOL result = 0;
  // The layout is checked against the real allocation size before any stored size is used.
  if (!CheckTransformBlockLayout(block, GlobalSize(transform))) {
    SignalEngineError(EngineError::kBadTransformBlock, "copy");
  } else {
    const uint32_t totalSize = LoadBlockU32(block, kTotalSize);
    // A zero *size only asks for the size: it becomes totalSize and the result is 1. A buffer that
    // is too small or null leaves the result 0 and *size unchanged.
    if (*size == 0) {
      *size = totalSize;
      result = 1;
    } else if (*size >= totalSize && destination != nullptr) {
      // memmove copes with overlapping regions; the copy's pointers are then rebased to its own
      // address and its consumer area cleared.
      std::memmove(destination, block, totalSize);
      RebaseTransformBlock(destination);
      std::memset(Bytes(destination) + TRANSFORM_CONSUMER_AREA_OFFSET, 0, TRANSFORM_CONSUMER_AREA_BYTES);
      result = 1;
    }
  }
  GlobalUnlock(transform);
  return result;
}

BOOL DeleteTransformBlock(HGLOBAL transform) {
  if (transform == nullptr) return FALSE;
  void* block = GlobalLock(transform);
  if (block == nullptr) return FALSE;
  // A consumer that kept one handle in both places has it freed once.
  const uint64_t second = LoadBlockU64(block, TRANSFORM_CONSUMER_HANDLE2_OFFSET);
  const uint64_t first = LoadBlockU64(block, TRANSFORM_CONSUMER_HANDLE1_OFFSET);
  // The second handle is freed first, the first is skipped when it equals the second, and zero
  // entries are skipped; each consumer handle is unlocked once before it is freed.
  for (uint64_t value : {second, first == second ? 0 : first}) {
    if (value == 0) continue;
    HGLOBAL consumer = reinterpret_cast<HGLOBAL>(uintptr_t(value));
    GlobalUnlock(consumer);
    GlobalFree(consumer);
  }
  GlobalUnlock(transform);
  // TRUE when GlobalFree returns null, its success result.
  return GlobalFree(transform) == nullptr ? TRUE : FALSE;
}

}  // namespace ktrv::colourengine
