// Layout, sizes, re-basing and checking of transform blocks, on blocks laid
// out in plain memory (the module tests hand them out through the exports).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineTestSupport.h"
#include "TransformBlock.h"
#include "platform/Control.h"

namespace {

using namespace ktrv::colourengine;

constexpr uint64_t kTotalSizeAt = offsetof(ColorTransformBlock, totalSize);
constexpr uint64_t kStageCountAt = offsetof(ColorTransformBlock, stageCount);

uint64_t StageField(const void* block, uint32_t stage, uint64_t field) {
  return LoadBlockU64(block, StageFieldOffset(stage, field));
}

TEST(TransformBlockSize, WorkedExamples) {
  struct Case {
    const char* name;
    uint32_t stages;
    uint64_t lutBytes, cacheBytes, total;
  } cases[] = {
      {"identity", 1, 0, 0, 81776},
      // RGB monitor (17 points, 2-byte entries) to CMYK printer (33 points, 1 byte).
      {"RGB to CMYK", 2, 17 * 17 * 17 * 4 * 2 + 33 * 33 * 33 * 4, 0, 264956},
      // The printer transform: 17^3 x 2 bytes and 17^3 x 1 byte, caches 60 + 60.
      {"printer transform", 2, 17 * 17 * 17 * 4 * 2 + 17 * 17 * 17 * 4, 120, 140980},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransformBlockSize(c.stages, c.lutBytes, c.cacheBytes), c.total);
  }
}

TEST(VertexOffsets, AxisStepsSummedByBit) {
  int32_t offsets[15];
  ComputeVertexOffsets(3, 17, offsets);
  const int32_t three[15] = {1156, 68, 1224, 4, 1160, 72, 1228, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 15; ++k) EXPECT_EQ(offsets[k], three[k]) << "vertex " << k + 1;

  ComputeVertexOffsets(4, 17, offsets);
  const int32_t steps[4] = {4 * 17 * 17 * 17, 4 * 17 * 17, 4 * 17, 4};
  for (int k = 1; k <= 15; ++k) {
    int32_t sum = 0;
    for (int axis = 0; axis < 4; ++axis) sum += (k >> axis & 1) ? steps[axis] : 0;
    EXPECT_EQ(offsets[k - 1], sum) << "vertex " << k;
  }
  ComputeVertexOffsets(3, 33, offsets);
  EXPECT_EQ(offsets[0], 4 * 33 * 33);
  EXPECT_EQ(offsets[6], 4 * 33 * 33 + 4 * 33 + 4);
}

TEST(CornerCacheBytes, ByPositionInTheChain) {
  EXPECT_EQ(CornerCacheBytes(0, 1), 40u);
  EXPECT_EQ(CornerCacheBytes(0, 2), 60u);
  EXPECT_EQ(CornerCacheBytes(1, 2), 60u);
  EXPECT_EQ(CornerCacheBytes(0, 3), 60u);
  EXPECT_EQ(CornerCacheBytes(1, 3), 80u);
  EXPECT_EQ(CornerCacheBytes(2, 3), 60u);
}

// Every pointer field of a laid-out block, as offsets from its start (0 for null).
std::vector<uint64_t> PointerOffsets(const void* block) {
  const uint64_t base = reinterpret_cast<uintptr_t>(block);
  auto rel = [&](uint64_t p) { return p == 0 ? 0 : p - base; };
  std::vector<uint64_t> out;
  for (int i = 0; i < 6; ++i) out.push_back(rel(LoadBlockU64(block, offsetof(ColorTransformBlock, tablePtr) + 8 * i)));
  for (uint64_t field : {offsetof(ColorTransformBlock, stages), offsetof(ColorTransformBlock, workArea1),
                         offsetof(ColorTransformBlock, workArea2)})
    out.push_back(rel(LoadBlockU64(block, field)));
  const uint32_t stages = LoadBlockU32(block, kStageCountAt);
  for (uint32_t s = 0; s < stages; ++s) {
    for (uint64_t field :
         {offsetof(TransformStage, lut), offsetof(TransformStage, cornerCache), offsetof(TransformStage, workArea)})
      out.push_back(rel(StageField(block, s, field)));
  }
  return out;
}

TEST(TransformBlockLayout, TwoStagesWithTablesAndCaches) {
  const uint32_t lut[2] = {39304, 143748};
  const uint32_t caches[2] = {60, 60};
  const uint64_t total = TransformBlockSize(2, lut[0] + lut[1], 120);
  std::vector<unsigned char> memory(total);
  InitialiseTransformBlock(memory.data(), 2, uint32_t(total), lut, caches);
  const void* b = memory.data();
  ASSERT_TRUE(CheckTransformBlockLayout(b, total));
  const uint64_t stagesEnd = 4848 + 2 * 128;
  const std::vector<uint64_t> want = {
      2800,
      3056,
      3312,
      3568,
      3824,
      4336,                                      // T0-T5
      4848,                                      // stages
      stagesEnd + 39304 + 143748 + 120,          // work area 1
      stagesEnd + 39304 + 143748 + 120 + 19200,  // work area 2
      stagesEnd,
      stagesEnd + 39304 + 143748,
      stagesEnd + 39304 + 143748 + 120 + 38400,
      stagesEnd + 39304,
      stagesEnd + 39304 + 143748 + 60,
      stagesEnd + 39304 + 143748 + 120 + 38400,
  };
  EXPECT_EQ(PointerOffsets(b), want);
  EXPECT_EQ(want[7] + 19200 + 19200 + 38400, total);
  for (uint32_t s = 0; s < 2; ++s) {
    EXPECT_EQ(LoadBlockU32(b, StageFieldOffset(s, offsetof(TransformStage, inputSpace))), 0x52474220u);
    EXPECT_EQ(LoadBlockU32(b, StageFieldOffset(s, offsetof(TransformStage, outputSpace))), 0x52474220u);
  }
  const ColorTransformBlock* header = reinterpret_cast<const ColorTransformBlock*>(b);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(header->brightnessTable[i], i);
    EXPECT_EQ(header->contrastTable[i], i);
  }
  EXPECT_EQ(header->built, 0);
  EXPECT_EQ(header->colorants, 0u);
}

TEST(TransformBlockLayout, RebasedCopyMovesEveryPointerByTheDistance) {
  const uint32_t lut[2] = {1000, 2000};
  const uint32_t caches[2] = {60, 60};
  const uint64_t total = TransformBlockSize(2, 3000, 120);
  std::vector<unsigned char> from(total), to(total + 5);
  InitialiseTransformBlock(from.data(), 2, uint32_t(total), lut, caches);
  // An odd address: copies live wherever their owner puts them.
  unsigned char* copy = to.data() + 3;
  std::memcpy(copy, from.data(), total);
  StoreBlockU64(copy, offsetof(ColorTransformBlock, reserved2776), 0x1234);
  RebaseTransformBlock(copy);
  EXPECT_EQ(PointerOffsets(copy), PointerOffsets(from.data()));
  const uint64_t distance = reinterpret_cast<uintptr_t>(copy) - reinterpret_cast<uintptr_t>(from.data());
  EXPECT_EQ(LoadBlockU64(copy, offsetof(ColorTransformBlock, stages)),
            LoadBlockU64(from.data(), offsetof(ColorTransformBlock, stages)) + distance);
  EXPECT_EQ(LoadBlockU64(copy, offsetof(ColorTransformBlock, reserved2776)), 0u);
}

TEST(TransformBlockLayout, IdentityBlockFromCreate) {
  const std::size_t live = platform::HeapLiveBlocks();
  for (bool precompute : {false, true}) {
    SCOPED_TRACE(precompute);
    HGLOBAL handle = CreateTransformBlock(nullptr, nullptr, 0, precompute);
    ASSERT_NE(handle, nullptr);
    const void* b = GlobalLock(handle);
    EXPECT_EQ(GlobalSize(handle), 81776u);
    EXPECT_EQ(LoadBlockU32(b, kTotalSizeAt), 81776u);
    EXPECT_EQ(LoadBlockU32(b, kStageCountAt), 1u);
    EXPECT_EQ(LoadBlockU32(b, StageFieldOffset(0, offsetof(TransformStage, lutBytes))), 0u);
    EXPECT_EQ(StageField(b, 0, offsetof(TransformStage, lut)), 0u);
    EXPECT_EQ(LoadBlockU32(b, StageFieldOffset(0, offsetof(TransformStage, cornerCacheBytes))), 0u);
    EXPECT_EQ(StageField(b, 0, offsetof(TransformStage, cornerCache)), 0u);
    EXPECT_EQ(LoadBlockU32(b, offsetof(ColorTransformBlock, built)), 0u);
    EXPECT_EQ(LoadBlockU32(b, offsetof(ColorTransformBlock, precompute)), precompute ? 1u : 0u);
    EXPECT_TRUE(CheckTransformBlockLayout(b, 81776));
    GlobalUnlock(handle);
    EXPECT_TRUE(DeleteTransformBlock(handle));
  }
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

TEST(TransformBlockLayout, CheckRefusesSizesThatDoNotAddUp) {
  const uint32_t lut[1] = {4096};
  const uint64_t total = TransformBlockSize(1, 4096, 0);
  std::vector<unsigned char> good(total);
  InitialiseTransformBlock(good.data(), 1, uint32_t(total), lut, nullptr);
  ASSERT_TRUE(CheckTransformBlockLayout(good.data(), total));
  struct Case {
    const char* name;
    uint64_t offset;
    uint32_t value;
    uint64_t available;
  } cases[] = {
      {"less memory than totalSize", 0, 0, total - 1},
      {"less memory than a header", 0, 0, 4847},
      {"no stages", kStageCountAt, 0, total},
      {"stage array past the end", kStageCountAt, 0x7FFFFFFF, total},
      {"totalSize too small", kTotalSizeAt, uint32_t(total - 1), total},
      {"table bytes too large", StageFieldOffset(0, offsetof(TransformStage, lutBytes)), 0xFFFFFFFF, total},
      {"unlisted cache bytes", StageFieldOffset(0, offsetof(TransformStage, cornerCacheBytes)), 40, total},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bad = good;
    if (c.offset != 0 || c.value != 0) StoreBlockU32(bad.data(), c.offset, c.value);
    EXPECT_FALSE(CheckTransformBlockLayout(bad.data(), c.available));
  }
  EXPECT_FALSE(CheckTransformBlockLayout(nullptr, total));
}

TEST(TransformBlockLayout, ChainsWithoutProfilesAreRefused) {
  // A chain slot without a profile, or too many profiles, fails cleanly with
  // nothing left allocated.
  enginetest::ErrorTrap trap;
  const std::size_t live = platform::HeapLiveBlocks();
  ICC_Profile* chain[2] = {};
  const int32_t intents[2] = {};
  EXPECT_EQ(CreateTransformBlock(chain, intents, 2, false), nullptr);
  EXPECT_TRUE(trap.Has(EngineError::kInvalidArgument, "profile chain"));
  trap.Clear();
  EXPECT_EQ(CreateTransformBlock(chain, intents, 4, false), nullptr);
  EXPECT_TRUE(trap.Has(EngineError::kInvalidArgument));
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

}  // namespace
