// The colour-engine records the graphics DLL keeps: tone curves taken at
// any length, transform blocks taken only when they hold the size they
// claim.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ColourContract.h"
#include "platform/Control.h"

namespace {

// These tests check two copy rules for colour records. Gamma curves are copied from input of any
// length: missing bytes become zero and bytes past the four 256-entry curves are dropped.
// Transform blocks are copied only when their leading 32-bit size fits within the bytes supplied;
// a claimed size of 0 or 3 is refused. Each copy is a global-heap block of the received length,
// and FreeTransformBlocks releases the copies and zeroes their slots.
TEST(GammaResource, ShortBlocksAreExtendedLongOnesCut) {
  std::vector<uint8_t> shortBlock(300, 0x11);
  GammaResource curves;
  // Filling with 0xEE makes any byte the copy leaves untouched show up, so a zero here proves
  // zero-extension.
  std::memset(&curves, 0xEE, sizeof curves);
  CopyGammaResource(&curves, shortBlock.data(), shortBlock.size());
  EXPECT_EQ(curves.curves[0][255], 0x11);
  EXPECT_EQ(curves.curves[1][43], 0x11);  // byte 299
  // 300 bytes fill curve 0 and 44 entries of curve 1, so this is the first byte past the input.
  EXPECT_EQ(curves.curves[1][44], 0);
  EXPECT_EQ(curves.curves[3][255], 0);

  std::vector<uint8_t> longBlock(2000, 0x22);
  // Byte 1023 is the last of 4 × 256 table bytes; the other 976 bytes are dropped.
  longBlock[1023] = 0x33;
  CopyGammaResource(&curves, longBlock.data(), longBlock.size());
  EXPECT_EQ(curves.curves[3][255], 0x33);
  // Null input with zero length clears the whole table.
  CopyGammaResource(&curves, nullptr, 0);
  EXPECT_EQ(curves.curves[0][0], 0);
}

std::vector<uint8_t> Block(uint32_t claimed, std::size_t bytes) {
  std::vector<uint8_t> b(bytes, 0x5A);
  // The size is stored in host byte order. Buffers shorter than four bytes hold no size.
  if (bytes >= 4) std::memcpy(b.data(), &claimed, 4);
  return b;
}

TEST(TransformBlock, TakenOnlyWhenItHoldsItsOwnSize) {
  struct Case {
    uint32_t claimed;
    std::size_t bytes;
    bool fits;
  } cases[] = {{96, 96, true}, {64, 96, true}, {97, 96, false}, {0, 96, false}, {3, 96, false}, {4, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.claimed) + " in " + std::to_string(c.bytes));
    std::vector<uint8_t> b = Block(c.claimed, c.bytes);
    EXPECT_EQ(TransformBlockFits(b.data(), b.size()), c.fits);
    BYTE* copy = CopyTransformBlock(b.data(), b.size());
    EXPECT_EQ(copy != nullptr, c.fits);
    if (copy) {
      // The copy holds exactly the bytes received.
      EXPECT_EQ(GlobalSize(copy), c.bytes);
      EXPECT_EQ(std::memcmp(copy, b.data(), c.bytes), 0);
      GlobalFree(copy);
    }
  }
  EXPECT_FALSE(TransformBlockFits(nullptr, 96));
}

TEST(TransformBlock, FreeingTheSlotsClearsThem) {
  // The live-block count is taken first, so an equal count at the end shows all three copies were
  // freed.
  const std::size_t live = platform::HeapLiveBlocks();
  TransformSlots slots{};
  std::vector<uint8_t> b = Block(64, 64);
  for (int slot : {0, 5, 11}) slots.slots[slot] = TransformBlockCopy{CopyTransformBlock(b.data(), b.size()), 64};
  FreeTransformBlocks(&slots);
  for (const TransformBlockCopy& slot : slots.slots) {
    EXPECT_EQ(slot.bytes, nullptr);
    EXPECT_EQ(slot.size, 0u);
  }
  EXPECT_EQ(platform::HeapLiveBlocks(), live);
}

}  // namespace
