// The selectors derived from a transform request and the byte order of its
// parameter block.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "EngineTestSupport.h"
#include "TransformRequest.h"

namespace {

using namespace ktrv::colourengine;

// Any pair outside the listed codes 0, 2 and 3 is expected to give code 1; that includes swapped
// pairs such as 2400 x 1200, zero and negative values, and a pair with one bad value such as 600 x
// -1.
TEST(ResolutionCode, Table) {
  struct Case {
    int x, y, code;
  } cases[] = {
      {300, 300, 2},   {600, 2400, 2}, {1200, 2400, 2}, {600, 1200, 0}, {1200, 1200, 0}, {1200, 600, 3}, {600, 600, 1},
      {2400, 1200, 1}, {2400, 600, 1}, {300, 600, 1},   {0, 0, 1},      {-1, -1, 1},     {600, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
    EXPECT_EQ(ResolutionCode(c.x, c.y), c.code);
  }
}

// Selector 0 belongs only to parameter set 0, and sets 1 and 2 share selector 1. Anything else,
// including negative and very large sets, falls to selector 2.
TEST(ParameterSetSelector, Table) {
  struct Case {
    int paramSet, selector;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {-1, 2}, {1000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paramSet);
    EXPECT_EQ(ParameterSetSelector(c.paramSet), c.selector);
  }
}

// Every byte of the block different, so that a misplaced swap shows.
CcmParamBlock DistinctBytes() {
  // Byte i holds (i x 7 + 3) mod 256, so the first bytes are 3, 10, 17, 24. Because 7 is odd, any
  // 256 consecutive bytes all differ.
  CcmParamBlock block;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&block);
  for (std::size_t i = 0; i < sizeof block; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return block;
}

TEST(ParamBlockByteOrder, ReversesExactlyTheListedWords) {
  // A std::set drops duplicates, so the size check also proves that the offset list names no word
  // twice.
  const std::set<unsigned> listed(std::begin(kReversedParamWordOffsets), std::end(kReversedParamWordOffsets));
  ASSERT_EQ(listed.size(), std::size_t(kReversedParamWords));
  // Merge mode, section A, the marker and section C: everything 32-bit but word 0.
  EXPECT_EQ(listed.count(0), 0u);
  for (unsigned offset : {4u, 8u, 60u, 64u, 192u, 224u}) EXPECT_EQ(listed.count(offset), 1u) << offset;

  const CcmParamBlock original = DistinctBytes();
  CcmParamBlock block = original;
  ReverseParamBlockWords(&block);
  const unsigned char* before = reinterpret_cast<const unsigned char*>(&original);
  const unsigned char* after = reinterpret_cast<const unsigned char*>(&block);
  for (unsigned i = 0; i < sizeof block; ++i) {
    // word is i rounded down to a multiple of 4. In a listed word, byte i must hold the mirrored
    // byte; for example, byte 9 of word 8 takes byte 10 of the original. Bytes outside listed
    // words must not move.
    const unsigned word = i & ~3u;
    const unsigned expected = listed.count(word) ? word + 3 - (i - word) : i;
    EXPECT_EQ(after[i], before[expected]) << "byte " << i;
  }
  // Calling again gives the record back.
  ReverseParamBlockWords(&block);
  // Reversal is its own inverse, so a second call must restore every byte.
  EXPECT_EQ(std::memcmp(&block, &original, sizeof block), 0);
}

// The request is built with big-endian words, so one reversal must make the marker and the float
// and integer fields read back as native values.
TEST(ParamBlockByteOrder, BigEndianRequestComesOutNative) {
  CcmTransformParams request = enginetest::BigEndianRequest();
  const CcmTransformParams original = request;
  ReverseParamBlockWords(&request.paramBlock);
  EXPECT_EQ(request.paramBlock.marker, CCM_PARAM_MARKER);
  EXPECT_EQ(request.paramBlock.gammaScale[0][0], 2.2f);
  EXPECT_EQ(request.paramBlock.viewingWhiteXy[0], 0.3457f);
  EXPECT_EQ(request.paramBlock.hueShift[0], 7);
  // Nothing outside the block moves.
  EXPECT_EQ(request.enable, original.enable);
  EXPECT_EQ(request.inkSet, original.inkSet);
  // These 124 bytes starting at gammaAdjust must come through the reversal unchanged.
  EXPECT_EQ(std::memcmp(&request.paramBlock.gammaAdjust, &original.paramBlock.gammaAdjust, 124), 0);
}

TEST(ParamBlockByteOrder, AllZeroBlockIsUnchanged) {
  CcmParamBlock block{};
  ReverseParamBlockWords(&block);
  const CcmParamBlock zero{};
  EXPECT_EQ(std::memcmp(&block, &zero, sizeof block), 0);
  // A null block is accepted and must not be dereferenced.
  ReverseParamBlockWords(nullptr);  // nothing to do
}

TEST(ParamBlockByteOrder, WorksOnAnUnalignedBlock) {
  // The block starts one byte past an 8-aligned address, so its words are misaligned for direct
  // 32-bit access. The result must still match a reversal done in place on an aligned copy.
  alignas(8) unsigned char buffer[sizeof(CcmParamBlock) + 1];
  const CcmParamBlock original = DistinctBytes();
  std::memcpy(buffer + 1, &original, sizeof original);
  ReverseParamBlockWords(reinterpret_cast<CcmParamBlock*>(buffer + 1));
  CcmParamBlock aligned = original;
  ReverseParamBlockWords(&aligned);
  EXPECT_EQ(std::memcmp(buffer + 1, &aligned, sizeof aligned), 0);
}

}  // namespace
