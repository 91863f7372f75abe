// CLUT creation, reading, node access, copies and the one-dimensional curves.
#include <gtest/gtest.h>

#include <cstring>

#include "ClutTestSupport.h"
#include "LookupTable.h"

namespace {

using icctest::Bytes;
using icctest::ClutShape;
using icctest::TestClut;

// Create takes precision, inputs, outputs and grid, returning 0 on success and 1 on refusal.
TEST(LookupTable, CreateShapes) {
  ICC_subLookupTable table;
  ASSERT_EQ(table.Create(2, 3, 3, 17), 0);
  // 17^3 = 4913 nodes times 3 outputs gives 14739 entries.
  EXPECT_EQ(table.GetEntryCount(), 14739);
  EXPECT_EQ(table.GetMaxValue(), 65535);
  EXPECT_EQ(table.GetPrecision(), 2);
  EXPECT_EQ(table.GetGridPoints(2), 17);
  // Axes past the input count, even index 16, report zero grid points.
  EXPECT_EQ(table.GetGridPoints(3), 0);
  EXPECT_EQ(table.GetGridPoints(16), 0);
  const int32_t top[3] = {16, 16, 16};
  // Prefilled with 1, so reading back 0 shows a fresh table starts zeroed.
  int32_t values[3] = {1, 1, 1};
  ASSERT_EQ(table.GetGridNode(top, values), 0);
  EXPECT_EQ(values[0], 0);

  // Create on a used table replaces its shape: 9^2 = 81 nodes times 4 outputs.
  ASSERT_EQ(table.Create(1, 2, 4, 9), 0);
  EXPECT_EQ(table.GetMaxValue(), 255);
  EXPECT_EQ(table.GetEntryCount(), 81 * 4);

  struct Refused {
    int precision, inputs, outputs, grid;
  };
  // Refused are five inputs or outputs, zero inputs, outputs or grid, grid 256, and four inputs at
  // grid 255, which is 255^4 (about 4.2e9) nodes times 4 outputs.
  for (const Refused& r : {Refused{2, 5, 3, 9}, Refused{2, 3, 5, 9}, Refused{2, 0, 3, 9}, Refused{2, 3, 0, 9},
                           Refused{2, 3, 3, 0}, Refused{2, 3, 3, 256}, Refused{2, 4, 4, 255}}) {
    EXPECT_EQ(table.Create(r.precision, r.inputs, r.outputs, r.grid), 1)
        << r.inputs << "x" << r.outputs << " grid " << r.grid;
  }
}

// Unequal grid points: strides are products of the later grids (10, 2, 1),
// so every node reads back the sample the test put there.
TEST(LookupTable, VariableGridStridesAreProducts) {
  const ClutShape shape{{9, 5, 2}, 3, 2};
  // Each sample encodes its node and output index, so any stride error shows up in the value read
  // back.
  const std::vector<int> samples = icctest::MakeSamples(
      shape, [](const int* node, int o) { return node[0] * 1000 + node[1] * 100 + node[2] * 10 + o; });
  TestClut clut(shape, samples);
  // A 20-byte header (grid counts, with the precision byte at offset 16) precedes 9*5*2 = 90 nodes
  // times 3 outputs times 2 bytes = 540.
  ASSERT_EQ(clut.consumed, 20u + 540u);
  EXPECT_EQ(clut.table.GetEntryCount(), 270);
  // Node strides are products of the later grids: 5*2 = 10, then 2, then 1.
  EXPECT_EQ(clut.table.GetNodeStride(0), 10);
  EXPECT_EQ(clut.table.GetNodeStride(1), 2);
  EXPECT_EQ(clut.table.GetNodeStride(2), 1);
  for (int a = 0; a < 9; ++a)
    for (int b = 0; b < 5; ++b)
      for (int c = 0; c < 2; ++c) {
        const int32_t node[3] = {a, b, c};
        int32_t values[3];
        ASSERT_EQ(clut.table.GetGridNode(node, values), 0);
        ASSERT_EQ(values[2], a * 1000 + b * 100 + c * 10 + 2);
        // Evaluation at the node's coordinates gives the node.
        float pixel[4] = {a * 65535.0f / 8, b * 65535.0f / 4, c * 65535.0f, 9.0f};
        clut.table.Evaluate(kIccSigRGB, pixel, 1);
        // NEAR rather than EQ because the float division may not hit the node coordinate exactly.
        ASSERT_NEAR(pixel[0], a * 1000 + b * 100 + c * 10, 0.01);
        ASSERT_EQ(pixel[3], 0.0f);
      }
}

TEST(LookupTable, VariableGridLimits) {
  struct Case {
    std::vector<int> grid;
    int precision;
    bool accepted;
  };
  // Up to 200 points on one axis is accepted and 201 refused. A zero grid and precisions 3 and 0
  // are refused, and a one-point axis at 8 bits is accepted.
  const Case cases[] = {{{200}, 2, true}, {{201}, 2, false}, {{0, 3}, 2, false}, {{3, 3}, 3, false},
                        {{3, 3}, 0, false}, {{1, 2}, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.grid[0] << " precision " << c.precision);
    // Precisions 0 and 3 are built as 16-bit and then forced into the header at offset 16 below.
    ClutShape shape{c.grid, 2, c.precision == 1 ? 1 : 2};
    // The clamp keeps the sample count from going negative for the zero-grid case.
    std::vector<int> samples(size_t(std::max<int64_t>(shape.Nodes(), 0) * 2), 7);
    Bytes element = icctest::VariableGridElement(shape, samples);
    element[16] = uint8_t(c.precision);
    icctest::Image image(element);
    ICC_subLookupTable table;
    EXPECT_EQ(table.ReadVariableGrid(image.source.Whole(), int(c.grid.size()), 2) != 0, c.accepted);
    // One byte short of the samples is always refused.
    icctest::Image cut(Bytes(element.begin(), element.end() - 1));
    EXPECT_EQ(table.ReadVariableGrid(cut.source.Whole(), int(c.grid.size()), 2), 0u);
  }
}

// Table sizes from outside input are checked in 64 bits against the source
// before anything is allocated.
TEST(LookupTable, HugeTablesAreRefusedBeforeAllocation) {
  struct Gate {
    // Records the largest request while letting every allocation through, so the test sees whether
    // any table-sized allocation was even attempted.
    static bool Record(size_t bytes, void* context) {
      size_t* largest = static_cast<size_t*>(context);
      *largest = std::max(*largest, bytes);
      return true;
    }
  };
  size_t largest = 0;
  Bytes small(4096, 0x11);
  icctest::Image image(small);
  ICC_subLookupTable table;
  CMS_SetAllocationGate(&Gate::Record, &largest);
  // ReadUniformGrid takes inputs, outputs, grid and precision: 200^4 nodes times 4 outputs times 2
  // bytes.
  EXPECT_EQ(table.ReadUniformGrid(image.source.Whole(), 4, 4, 200, 2), 0u);  // 1.28e10 bytes
  // 255^4 nodes times 4 outputs at one byte is about 1.7e10 bytes.
  EXPECT_EQ(table.ReadUniformGrid(image.source.Whole(), 4, 4, 255, 1), 0u);
  EXPECT_EQ(table.ReadUniformGrid(image.source.Whole(), 3, 3, 0, 2), 0u);
  Bytes huge(20, 0);
  // The variable-grid header gives four axes of 200 at 16 bits, the same size as the first uniform
  // case, in only 20 bytes.
  for (int i = 0; i < 4; ++i) huge[size_t(i)] = 200;
  huge[16] = 2;
  icctest::Image hugeImage(huge);
  EXPECT_EQ(table.ReadVariableGrid(hugeImage.source.Whole(), 4, 4), 0u);
  CMS_SetAllocationGate(nullptr, nullptr);
  // Every request stayed under 1 MiB, so none of the refused sizes reached the allocator.
  EXPECT_LT(largest, size_t(1) << 20);
  // A refused table is never evaluated.
  float pixel[4] = {1, 2, 3, 4};
  table.Evaluate(kIccSigRGB, pixel, 1);
  // The pixel is left untouched rather than zeroed.
  EXPECT_EQ(pixel[0], 1.0f);

  EXPECT_EQ(table.ReadUniformGrid(image.source.Whole(), 2, 3, 9, 3), 0u);  // precision 3
  EXPECT_EQ(table.ReadUniformGrid(image.source.Whole(), 5, 3, 2, 2), 0u);
  // 9^3 nodes times 3 outputs times 2 bytes.
  EXPECT_EQ(table.ReadUniformGrid(image.source.Whole(), 3, 3, 9, 2), 0u);  // 4,374 bytes of 4,096
  // 8^3 * 3 * 2 = 3072 bytes fit in the 4096 available; the return value is the bytes consumed and
  // the entry count is 512 * 3.
  EXPECT_EQ(table.ReadUniformGrid(image.source.Whole(), 3, 3, 8, 2), 3072u);
  EXPECT_EQ(table.GetEntryCount(), 1536);
  EXPECT_EQ(table.GetGridPoints(0), 8);
}

TEST(LookupTable, NodeAccessCopyAndCopyOut) {
  ICC_subLookupTable table;
  ASSERT_EQ(table.Create(1, 2, 2, 3), 0);
  const int32_t node[2] = {2, 1};
  const int32_t values[2] = {300, -5};
  // Values are clamped into 0..255 on store at precision 1, so 300 reads back as 255 and -5 as 0.
  ASSERT_EQ(table.SetGridNode(node, values), 0);
  int32_t read[2];
  ASSERT_EQ(table.GetGridNode(node, read), 0);
  EXPECT_EQ(read[0], 255);
  EXPECT_EQ(read[1], 0);
  // Index 3 is one past a three-point axis; both it and a negative index are refused.
  const int32_t beyond[2] = {3, 0};
  const int32_t negative[2] = {-1, 0};
  EXPECT_EQ(table.SetGridNode(beyond, values), 1);
  EXPECT_EQ(table.GetGridNode(negative, read), 1);

  ICC_subLookupTable copy;
  ASSERT_EQ(table.CopyTo(copy), 0);
  ASSERT_EQ(copy.GetGridNode(node, read), 0);
  EXPECT_EQ(read[0], 255);
  const int32_t other[2] = {0, 0};
  const int32_t seven[2] = {7, 7};
  ASSERT_EQ(copy.SetGridNode(other, seven), 0);
  ASSERT_EQ(table.GetGridNode(other, read), 0);
  // The copy owns separate storage: writing to it leaves the original's node at zero.
  EXPECT_EQ(read[0], 0);  // independent
  uint8_t bytes[18];
  // 3^2 = 9 nodes times 2 outputs at one byte each.
  EXPECT_EQ(copy.CopyOut(bytes), 18u);
  EXPECT_EQ(bytes[0], 7);
  // Node {2, 1} is index 2*3 + 1 = 7, so its first output sits at byte 14.
  EXPECT_EQ(bytes[2 * (2 * 3 + 1)], 255);

  ICC_subLookupTable empty;
  // A table never created refuses copying and writes and reports no entries.
  EXPECT_EQ(empty.CopyTo(copy), 1);
  EXPECT_EQ(empty.SetGridNode(node, values), 1);
  EXPECT_EQ(empty.CopyOut(bytes), 0u);
  EXPECT_EQ(empty.GetEntryCount(), 0);

  ICC_subLookupTable wide;
  ASSERT_EQ(wide.Create(2, 1, 1, 2), 0);
  const int32_t first[1] = {0};
  const int32_t big[1] = {0x1234};
  ASSERT_EQ(wide.SetGridNode(first, big), 0);
  uint8_t words[4];
  ASSERT_EQ(wide.CopyOut(words), 4u);
  // 16-bit entries are written big-endian.
  EXPECT_EQ(words[0], 0x12);
  EXPECT_EQ(words[1], 0x34);
}

TEST(OneDimTable, EightBitCurves) {
  Bytes entries(512);
  // Two channels of 256 one-byte entries, the first channel's entries before the second's.
  for (int i = 0; i < 512; ++i) entries[size_t(i)] = uint8_t((i * 7 + 3) % 256);
  icctest::Image image(entries);
  ICC_subOneDimTable curves;
  // Read takes entry count, precision and channel count, and returns bytes consumed.
  ASSERT_EQ(curves.Read(image.source.Whole(), 256, 1, 2), 512u);
  EXPECT_EQ(curves.GetEntriesPerChannel(), 256);
  // Three pixels: the top and 300 (clamped to the top), 0 and -3 (clamped to 0), and 10.25 in both
  // channels. Slots 2 and 3 hold 5.0 as a marker.
  float pixels[12] = {255.0f, 300.0f, 5.0f, 5.0f, 0.0f, -3.0f, 5.0f, 5.0f, 10.25f, 10.25f, 5.0f, 5.0f};
  curves.Evaluate(pixels, 3);
  EXPECT_EQ(pixels[0], entries[255]);
  EXPECT_EQ(pixels[1], entries[256 + 255]);
  EXPECT_EQ(pixels[4], entries[0]);
  EXPECT_EQ(pixels[5], entries[256]);
  // 10.25 falls between entries 10 and 11 with weight 0.25 on entry 11.
  EXPECT_FLOAT_EQ(pixels[8], 0.25f * entries[11] + 0.75f * entries[10]);
  EXPECT_FLOAT_EQ(pixels[9], 0.25f * entries[256 + 11] + 0.75f * entries[256 + 10]);
  EXPECT_EQ(pixels[2], 5.0f);  // beyond the channel count
  // 255 entries is refused at 8 bits, and three channels need 768 bytes of the 512 present.
  EXPECT_EQ(curves.Read(image.source.Whole(), 255, 1, 2), 0u);
  EXPECT_EQ(curves.Read(image.source.Whole(), 256, 1, 3), 0u);  // beyond the source
}

TEST(OneDimTable, SixteenBitCurves) {
  ICC_subOneDimTable identity;
  // Precision 2, giving 6 entries in total.
  ASSERT_EQ(identity.CreateIdentity(2, 3, 2), 0);
  EXPECT_EQ(identity.GetEntryCount(), 6);
  for (float x : {0.0f, 1.0f, 1234.5f, 32767.5f, 65534.0f, 65535.0f}) {
    float pixel[4] = {x, x, x, x};
    identity.Evaluate(pixel, 1);
    // The tolerance scales with x, so 0 must come back exactly.
    EXPECT_NEAR(pixel[0], x, x * 1e-6f) << x;
  }
  ICC_subOneDimTable ramp8;
  // Asked for precision 1, the identity reports 256 entries per channel.
  ASSERT_EQ(ramp8.CreateIdentity(1, 1, 2), 0);
  EXPECT_EQ(ramp8.GetEntriesPerChannel(), 256);

  Bytes entries = {0x00, 0x00, 0x10, 0x00, 0xFF, 0xFF};  // 0, 4096, 65535
  icctest::Image image(entries);
  ICC_subOneDimTable curve;
  ASSERT_EQ(curve.Read(image.source.Whole(), 3, 2, 1), 6u);
  // On a three-entry curve 65535/4 is position 0.5, halfway between 0 and 4096, giving 2048; 70000
  // clamps to the last entry.
  float pixels[8] = {65535.0f / 4, 0, 0, 0, 70000.0f, 0, 0, 0};
  curve.Evaluate(pixels, 2);
  EXPECT_FLOAT_EQ(pixels[0], 2048.0f);
  EXPECT_EQ(pixels[4], 65535.0f);

  ICC_subOneDimTable copy;
  ASSERT_EQ(curve.CopyTo(copy), 0);
  EXPECT_EQ(copy.GetEntriesPerChannel(), 3);
  uint8_t out[6];
  EXPECT_EQ(copy.CopyOut(out), 6u);
  EXPECT_EQ(0, std::memcmp(out, entries.data(), 6));
  // Four entries or three channels need more than the six bytes present, and zero entries is
  // refused.
  EXPECT_EQ(curve.Read(image.source.Whole(), 4, 2, 1), 0u);
  EXPECT_EQ(curve.Read(image.source.Whole(), 3, 3, 1), 0u);
  EXPECT_EQ(curve.Read(image.source.Whole(), 0, 2, 1), 0u);
  ICC_subOneDimTable empty;
  EXPECT_EQ(empty.CopyTo(copy), 1);
}

}  // namespace
