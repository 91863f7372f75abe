// LUT tag types: layouts and limits of 'mft1'/'mft2' and 'mAB '/'mBA ', the
// connection-space encodings entering each, the white mapping and the holder.
#include <gtest/gtest.h>

#include <cmath>

#include "LutTag.h"
#include "TagBytes.h"

namespace {

using icctest::Bytes;
using icctest::Serialized;
using icctest::TagBytes;
using icctest::Window;

// Used as both input and output space, so neither side applies a connection-space encoding.
constexpr uint32_t kCLR2 = IccSignature("2CLR");

// An 'mft2' tag of one input and output: n and q curve entries, grid g.
Bytes Mft2(uint32_t n, uint32_t q, uint32_t grid) {
  // Layout: signature, reserved word, input, output and grid counts, a pad byte, nine s15Fixed16
  // matrix values (i % 4 == 0 puts 1.0 on the diagonal), then n and q. That is 52 bytes before the
  // ramps.
  TagBytes t;
  t.Sig("mft2").U32(0).U8(1).U8(1).U8(grid).U8(0);
  for (int i = 0; i < 9; ++i) t.S15(i % 4 == 0 ? 1.0 : 0.0);
  t.U16(n).U16(q);
  // Ramps run from 0 to 65535. The n > 1 guard keeps a count of 0 or 1 from dividing by zero.
  for (uint32_t i = 0; i < n; ++i) t.U16(uint32_t(65535ull * i / (n > 1 ? n - 1 : 1)));
  for (uint32_t i = 0; i < grid; ++i) t.U16(uint32_t(65535ull * i / (grid > 1 ? grid - 1 : 1)));
  for (uint32_t i = 0; i < q; ++i) t.U16(uint32_t(65535ull * i / (q > 1 ? q - 1 : 1)));
  return t.bytes;
}

// The same header without n and q, so 48 bytes; 'mft1' curves always have 256 one-byte entries.
Bytes Mft1(uint32_t grid) {
  TagBytes t;
  t.Sig("mft1").U32(0).U8(1).U8(1).U8(grid).U8(0);
  for (int i = 0; i < 9; ++i) t.S15(i % 4 == 0 ? 1.0 : 0.0);
  for (int i = 0; i < 256; ++i) t.U8(uint32_t(i));
  for (uint32_t i = 0; i < grid; ++i) t.U8(uint32_t(255 * i / (grid > 1 ? grid - 1 : 1)));
  for (int i = 0; i < 256; ++i) t.U8(uint32_t(i));
  return t.bytes;
}

// An 'mAB ' or 'mBA ' tag holding one curve set (at `slot`: 0 B, 2 M, 4 A) of
// identity 'curv' tags.
Bytes SingleCurveSet(const char* type, int inputs, int outputs, int slot, int curves) {
  // 32-byte header: signature, reserved word, channel counts, a pad, then five offsets in the
  // order B, matrix, M, CLUT, A. The chosen slot points just past the header.
  TagBytes t;
  t.Sig(type).U32(0).U8(uint32_t(inputs)).U8(uint32_t(outputs)).U16(0);
  for (int i = 0; i < 5; ++i) t.U32(i == slot ? 32 : 0);
  // Each 'curv' is 12 bytes with an entry count of zero.
  for (int c = 0; c < curves; ++c) t.Sig("curv").U32(0).U32(0);
  return t.bytes;
}

TEST(Lut8_16, LayoutsAndLimits) {
  ICC_ttpLut8_16 lut;
  ASSERT_EQ(lut.Create(1, 3, 3, 17), 0);
  const Bytes mft1 = Serialized(lut);
  // The 768 is three curves of 256 entries, and 14,739 is 17^3 times 3.
  EXPECT_EQ(mft1.size(), 16323u);  // 48 + 768 + 14,739 + 768
  {
    const Window w(mft1);
    ICC_ttpLut8_16 read;
    EXPECT_EQ(read.Read(w.All()), 16323u);
    EXPECT_EQ(read.GetPrecision(), 1);
    EXPECT_EQ(read.GetGridPoints(), 17);
    EXPECT_EQ(Serialized(read), mft1);
    // One byte short anywhere, here in the output curves, refuses the whole tag.
    EXPECT_EQ(read.Read(w.First(16322)), 0u);  // output curves cut short
  }
  ASSERT_EQ(lut.Create(2, 3, 4, 33), 0);
  EXPECT_EQ(lut.GetTagSize(), 287576u);  // 2 x (6 + 8 + 143,748) + 52
  EXPECT_EQ(Serialized(lut).size(), 287576u);

  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t consumed;
  };
  // Consumed sizes: 20000 two-byte input entries, then 2 grid samples and 2 output entries at 2
  // bytes each. A one-point grid is accepted.
  const Case cases[] = {
      {"mft2 20000 input entries", Mft2(20000, 2, 2), 52 + 40000 + 4 + 4},
      {"mft2 20001 input entries", Mft2(20001, 2, 2), 0},
      {"mft2 20001 output entries", Mft2(2, 20001, 2), 0},
      {"mft2 no entries", Mft2(0, 2, 2), 0},
      {"mft1 grid 200", Mft1(200), 48 + 256 + 200 + 256},
      {"mft1 grid 201", Mft1(201), 0},
      {"mft1 grid 0", Mft1(0), 0},
      {"mft2 grid 1", Mft2(2, 2, 1), 52 + 4 + 2 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w(c.bytes);
    ICC_ttpLut8_16 read;
    EXPECT_EQ(read.Read(w.All()), c.consumed);
  }
  TagBytes five;
  five.Append(Mft2(2, 2, 2));
  // Byte 8 is the input channel count; five inputs are refused, even by a table that already holds
  // a valid shape.
  five.bytes[8] = 5;
  const Window w(five.bytes);
  EXPECT_EQ(lut.Read(w.All()), 0u);
}

// A 16-bit table whose CLUT is the identity (grid 2), so what enters the
// table comes out as codes over 65535.
struct IdentityTable {
  IdentityTable(int type, int inputs, int outputs) {
    EXPECT_EQ(lut.Create(type, inputs, outputs, 2), 0);
    const int32_t top = type == 1 ? 255 : 65535;
    for (int node = 0; node < (1 << inputs); ++node) {
      int32_t nodes[4], values[4] = {};
      // The first input takes the most significant bit of node, matching the order the table's
      // nodes are laid out in.
      for (int i = 0; i < inputs; ++i) nodes[i] = (node >> (inputs - 1 - i)) & 1;
      // Each output copies its own input's corner value, so the table maps every corner to itself;
      // outputs without a matching input stay 0.
      for (int o = 0; o < outputs; ++o) values[o] = o < inputs ? nodes[o] * top : 0;
      EXPECT_EQ(lut.SetGridNode(nodes, values), 0);
    }
  }
  ICC_ttpLut8_16 lut;
};

TEST(LutEncodings, ConnectionSpaceValuesEnterEachTagTypeAsTheirVersionEncodes) {
  IdentityTable mft2(2, 3, 3);
  float pixel[4] = {100.0f, 0.0f, 0.0f, 0.0f};
  // In 'mft2', L 100 enters as 65280 and a, b of 0 as 32768. Outputs come back over 65535, hence
  // the multiplication.
  mft2.lut.Convert(kIccSigLab, pixel, 1, kIccSigRGB);
  EXPECT_NEAR(pixel[0] * 65535.0f, 65280.0f, 0.01f);
  EXPECT_NEAR(pixel[1] * 65535.0f, 32768.0f, 0.01f);
  EXPECT_NEAR(pixel[2] * 65535.0f, 32768.0f, 0.01f);

  IdentityTable mft1(1, 3, 3);
  float pixel8[4] = {50.0f, -20.0f, 127.0f, 0.0f};
  // 'mft1' encodes L times 2.55, and a, b plus 128: 50 gives 127.5, -20 gives 108, 127 gives 255.
  mft1.lut.Convert(kIccSigLab, pixel8, 1, kIccSigRGB);
  EXPECT_NEAR(pixel8[0] * 255.0f, 127.5f, 1e-3f);  // L x 2.55
  EXPECT_NEAR(pixel8[1] * 255.0f, 108.0f, 1e-3f);
  EXPECT_NEAR(pixel8[2] * 255.0f, 255.0f, 1e-3f);  // b at 127 is the top code

  const Window onlyB(SingleCurveSet("mAB ", 3, 3, 0, 3));
  ICC_ttpLutAtoB_BtoA aToB;
  // The header plus three 12-byte curves.
  ASSERT_EQ(aToB.Read(onlyB.All()), 32u + 3 * 12);
  float v4[4] = {100.0f, 0.0f, 0.0f, 0.0f};
  // Here L 100 enters as 65535 and a, b of 0 as 32896, which is 128*257.
  aToB.Convert(kIccSigLab, v4, 1, kIccSigRGB);  // through the B curves alone
  EXPECT_FLOAT_EQ(v4[0], 1.0f);
  EXPECT_FLOAT_EQ(v4[1], 32896.0f / 65535.0f);
  EXPECT_FLOAT_EQ(v4[2], 32896.0f / 65535.0f);

  // XYZ in 'mAB '/'mBA ' is u1Fixed15 over 65535 both ways, as ICC.1 defines.
  float xyz[4] = {0.9642f, 1.0f, 0.8249f, 0.0f};
  aToB.Convert(kIccSigXYZ, xyz, 1, kIccSigRGB);
  EXPECT_NEAR(xyz[0], 0.9642 * 32768 / 65535, 1e-6);
  EXPECT_NEAR(xyz[1], 32768.0 / 65535, 1e-6);
  float over[4] = {2.5f, -0.5f, 1.5f, 0.0f};  // clamped, never outside the table
  aToB.Convert(kIccSigXYZ, over, 1, kIccSigRGB);
  // 2.5*32768 exceeds 65535 and clamps to 1.0, -0.5 clamps to 0, and 1.5*32768 = 49152 stays
  // inside.
  EXPECT_FLOAT_EQ(over[0], 1.0f);
  EXPECT_FLOAT_EQ(over[1], 0.0f);
  EXPECT_NEAR(over[2], 1.5 * 32768 / 65535, 1e-6);

  const Window bToAWindow(SingleCurveSet("mBA ", 3, 3, 0, 3));
  ICC_ttpLutAtoB_BtoA bToA;
  ASSERT_NE(bToA.Read(bToAWindow.All()), 0u);
  float device[4] = {0.5f, 1.0f, 0.0f, 0.0f};
  // Leaving an 'mBA ' into XYZ inverts the u1Fixed15 encoding: 0.5 gives 0.5*65535/32768, close to
  // 1.0.
  bToA.Convert(kIccSigRGB, device, 1, kIccSigXYZ);
  EXPECT_NEAR(device[0], 0.5 * 65535 / 32768, 1e-5);
  EXPECT_NEAR(device[1], 65535.0 / 32768, 1e-5);
  float lab[4] = {0.5f, 0.5f, 0.5f, 0.0f};
  bToA.Convert(kIccSigRGB, lab, 1, kIccSigLab);
  // Lab output inverts the same encodings: L over 655.35, and a, b as code minus 32896, over 257.
  EXPECT_NEAR(lab[0], 0.5 * 65535 / 655.35, 1e-4);
  EXPECT_NEAR(lab[1], (0.5 * 65535 - 32896) / 257, 1e-4);
}

TEST(LutAtoB, CurveSetsAreFourByteAligned) {
  TagBytes t;
  // Two channels in and out, with only the A offset (the fifth) set, pointing just past the
  // header.
  t.Sig("mAB ").U32(0).U8(2).U8(2).U16(0).U32(0).U32(0).U32(0).U32(0).U32(32);
  // A count of 1 makes the entry a gamma in u8Fixed8: 0x0200 is 2.0.
  t.Sig("curv").U32(0).U32(1).U16(0x0200).Align4();  // 14 bytes, gamma 2
  t.Sig("curv").U32(0).U32(1).U16(0x0300);          // gamma 3, 16 bytes on
  const Window w(t.bytes);
  ICC_ttpLutAtoB_BtoA lut;
  // The bytes end at 62, but 64 are reported, so the last curve is counted at its aligned 16
  // bytes.
  EXPECT_EQ(lut.Read(w.All()), 32u + 16 + 16);
  ASSERT_EQ(lut.GetCurve('A', 1)->GetHeldTypeSignature(), kIccSigCurve);
  float pixel[4] = {0.5f, 0.5f, 0.0f, 0.0f};
  // 0.5 squared is 0.25 and 0.5 cubed is 0.125.
  lut.Convert(kCLR2, pixel, 1, kCLR2);
  EXPECT_FLOAT_EQ(pixel[0], 0.25f);
  EXPECT_FLOAT_EQ(pixel[1], 0.125f);
  EXPECT_EQ(lut.GetPrecision(), 0);
  EXPECT_EQ(lut.GetCurve('X', 0), nullptr);

  // A curve that cannot be read stays empty; a matrix or CLUT that cannot
  // be read refuses the tag.
  TagBytes badCurve{t};
  // Byte 32 + 8 + 3 is the low byte of the first curve's entry count.
  badCurve.bytes[32 + 8 + 3] = 200;  // 200 entries in a 14-byte curve
  const Window wb(badCurve.bytes);
  EXPECT_EQ(lut.Read(wb.All()), 32u);  // counts 0, so the next curve is looked for there too
  EXPECT_EQ(lut.GetCurve('A', 0)->GetHeldTypeSignature(), 0u);
  for (uint32_t slot : {16u, 24u}) {
    TagBytes element{t};
    // Offsets 16 and 24 hold the matrix and CLUT offsets; pointing 8 bytes before the end leaves
    // too little room for either.
    element.Put32At(slot, uint32_t(t.Size()) - 8);  // matrix or CLUT running past the end
    const Window we(element.bytes);
    EXPECT_EQ(lut.Read(we.All()), 0u) << slot;
    // A refused read also leaves the tag without a type signature.
    EXPECT_EQ(lut.GetTypeSignature(), 0u);
  }
}

TEST(LutWhiteMapping, WhiteWindowGoesStraightToDeviceWhite) {
  ICC_ttpLut8_16 lut;
  ASSERT_EQ(lut.Create(2, 3, 4, 2), 0);
  const int32_t full[4] = {65535, 65535, 65535, 65535};
  // Every node holds 65535, so anything that reaches the table comes out as 1.0 in all four
  // outputs.
  for (int node = 0; node < 8; ++node) {
    const int32_t nodes[3] = {node >> 2, (node >> 1) & 1, node & 1};
    ASSERT_EQ(lut.SetGridNode(nodes, full), 0);
  }
  // L 99.5 and 100.9 with a, b within 0.9 come out as 0 in all four slots. L 99 and L 50 go
  // through the table and come out 1, and slot 3's 9.0 is overwritten.
  float pixels[] = {99.5f, 0.2f, -0.3f, 9.0f, 99.0f, 0.0f, 0.0f, 0.0f, 100.9f, -0.9f, 0.9f, 0.0f, 50.0f, 0.0f, 0.0f, 0.0f};
  lut.ConvertWithWhiteMapping(kIccSigLab, pixels, 4, kIccSigCMYK);
  const float expected[] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(pixels[i], expected[i]) << i;

  ICC_ttpLut8_16 rgb;
  ASSERT_EQ(rgb.Create(2, 3, 3, 2), 0);
  // The first pixel is the D50 white and comes out 1.0 in slot 0. The second is 0.0011 off in X
  // and goes through the zeroed table.
  float xyz[] = {0.9642f, 1.0f, 0.8249f, 0.0f, 0.9653f, 1.0f, 0.8249f, 0.0f};
  rgb.ConvertWithWhiteMapping(kIccSigXYZ, xyz, 2, kIccSigRGB);
  EXPECT_FLOAT_EQ(xyz[0], 1.0f);
  EXPECT_FLOAT_EQ(xyz[3], 0.0f);
  EXPECT_FLOAT_EQ(xyz[4], 0.0f);  // outside: through the (zero) table
  float device[] = {1.0f, 1.0f, 1.0f, 0.0f};  // no mapping for a device input
  rgb.ConvertWithWhiteMapping(kIccSigRGB, device, 1, kIccSigRGB);
  EXPECT_FLOAT_EQ(device[0], 0.0f);
}

TEST(LutHolder, ReadCreateCopyAndOnePointGrids) {
  ICC_supLut holder;
  float pixel[4] = {0.5f, 0.5f, 0.5f, 0.0f};
  // An empty holder returns 1 and leaves the pixel unchanged.
  EXPECT_EQ(holder.Convert(kIccSigRGB, pixel, 1, kIccSigRGB), 1);
  EXPECT_FLOAT_EQ(pixel[0], 0.5f);
  EXPECT_EQ(holder.GetHeldTypeSignature(), 0u);
  EXPECT_EQ(holder.GetPrecision(), 0);

  // A one-point grid answers its single node everywhere.
  ASSERT_EQ(holder.CreateLut(2, 3, 3, 1), 0);
  const int32_t origin[3] = {0, 0, 0};
  const int32_t node[3] = {1000, 2000, 3000};
  ASSERT_EQ(holder.SetGridNode(origin, node), 0);
  const int32_t outside[3] = {1, 0, 0};
  EXPECT_EQ(holder.SetGridNode(outside, node), 1);
  for (float v : {0.0f, 0.3f, 1.0f}) {
    float p[4] = {v, 1.0f - v, v, 0.0f};
    holder.Convert(kIccSigRGB, p, 1, kIccSigRGB);
    // Input values make no difference; each output is the node's value over 65535.
    EXPECT_FLOAT_EQ(p[0], 1000.0f / 65535.0f);
    EXPECT_FLOAT_EQ(p[2], 3000.0f / 65535.0f);
  }

  ICC_supLut copy;
  ASSERT_EQ(holder.CopyTo(copy), 0);
  int32_t values[3] = {};
  ASSERT_EQ(copy.GetGridNode(origin, values), 0);
  EXPECT_EQ(values[1], 2000);
  uint32_t a = 0, b = 0;
  // Serialize hands back a buffer that is freed with CMS_ProfileMemoryManager::Free below.
  uint8_t* x = holder.Serialize(&a);
  uint8_t* y = copy.Serialize(&b);
  ASSERT_TRUE(x != nullptr && y != nullptr);
  EXPECT_EQ(Bytes(x, x + a), Bytes(y, y + b));
  CMS_ProfileMemoryManager::Free(x);
  CMS_ProfileMemoryManager::Free(y);

  // An 'mAB '/'mBA ' pipeline is not copied: the copy would lack it.
  const Window w(SingleCurveSet("mBA ", 3, 3, 0, 3));
  // The header plus three 12-byte curves.
  ASSERT_EQ(holder.Read(w.All()), 32u + 36);
  EXPECT_EQ(holder.GetHeldTypeSignature(), IccSignature("mBA "));
  EXPECT_EQ(holder.CopyTo(copy), 1);
  EXPECT_EQ(copy.GetHeldTypeSignature(), 0u);
  // With an 'mBA ' held, serialising and node writes are refused as well.
  EXPECT_EQ(holder.Serialize(&a), nullptr);
  EXPECT_EQ(holder.SetGridNode(origin, node), 1);

  const Window text(icctest::DescTag("not a table"));
  // A failed read leaves the holder empty, dropping what it held before.
  EXPECT_EQ(holder.Read(text.All()), 0u);
  EXPECT_EQ(holder.GetHeldTypeSignature(), 0u);
}

TEST(LutHolder, OutOfMemoryLeavesTheHolderEmpty) {
  // The failure point moves one step further each pass, until CreateLut finishes without the heap
  // reporting a failure.
  for (long failAt = 0;; ++failAt) {
    ICC_supLut holder;
    bool failed;
    int result;
    {
      // The failing heap lives only for the CreateLut call; the checks below run after it is gone.
      icctest::FailingHeap heap(failAt);
      result = holder.CreateLut(2, 3, 4, 9);
      failed = heap.Failed();
    }
    if (!failed) {
      EXPECT_EQ(result, 0);
      break;
    }
    EXPECT_EQ(result, 1) << failAt;
    EXPECT_EQ(holder.GetHeldTypeSignature(), 0u);
  }
}

}  // namespace
