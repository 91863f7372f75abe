// The shared stage kernel against what simplex interpolation must give
// (stages filled with an affine function of the node coordinates) and
// against LittleCMS's CLUT evaluation; profile chains sampled into stages
// against LittleCMS's transform of the same chain.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineTestSupport.h"
#include "LutBuilder.h"
#include "PrinterModel.h"
#include "Profile.h"
#include "TransformBlock.h"
#include "TransformStageEvaluation.h"
#include "TransformStages.h"

namespace {

using namespace ktrv::colourengine;
namespace tf = ktrv::transform;

// A block holding one stage of the given shape, its table zero.
struct OneStage {
  // Owns the whole block; view refers into this storage, since writes through Lut() reach the
  // table the kernels read.
  std::vector<uint8_t> bytes;
  // Parsed view of bytes. It is valid only while bytes keeps its buffer, so a OneStage must not be
  // copied or have bytes resized.
  tf::TransformView view;

  // The table size comes from the entry width, input count and grid, and the block is sized for
  // one stage with no corner cache. The shape fields and vertex offsets are stored before
  // MakeTransformView, so the view reads the shape that was just written.
  OneStage(uint32_t bytesPerEntry, uint32_t inputs, uint32_t outputs, uint32_t grid) {
    const uint32_t lutBytes = uint32_t(tf::StageTableBytes(bytesPerEntry, inputs, grid));
    const uint32_t total = uint32_t(TransformBlockSize(1, lutBytes, 0));
    bytes.assign(total, 0);
    InitialiseTransformBlock(bytes.data(), 1, total, &lutBytes, nullptr);
    StoreBlockU32(bytes.data(), StageFieldOffset(0, offsetof(TransformStage, bytesPerEntry)), bytesPerEntry);
    StoreBlockU32(bytes.data(), StageFieldOffset(0, offsetof(TransformStage, inputChannels)), inputs);
    StoreBlockU32(bytes.data(), StageFieldOffset(0, offsetof(TransformStage, outputChannels)), outputs);
    StoreBlockU32(bytes.data(), StageFieldOffset(0, offsetof(TransformStage, gridPoints)), grid);
    int32_t offsets[15];
    // Fills 15 offsets from the input count and grid; they are copied into the stage unchanged.
    ComputeVertexOffsets(int(inputs), int(grid), offsets);
    std::memcpy(bytes.data() + StageFieldOffset(0, offsetof(TransformStage, vertexOffset)), offsets, sizeof offsets);
    EXPECT_TRUE(tf::MakeTransformView(bytes.data(), bytes.size(), &view));
  }
  tf::StageView& Stage() { return view.stages[0]; }
  uint8_t* Lut() { return const_cast<uint8_t*>(view.stages[0].lut); }
  // Each node has four entry slots, even in a three-output stage, so output o of node n sits at
  // index 4n + o. The value is truncated to the entry width.
  void SetEntry(size_t node, int o, int32_t value) {
    if (Stage().bytesPerEntry == 1) {
      Lut()[4 * node + size_t(o)] = uint8_t(value);
    } else {
      const uint16_t v = uint16_t(value);
      // memcpy is used because a 2-byte slot in the byte buffer need not be aligned for a direct
      // uint16_t store.
      std::memcpy(Lut() + 2 * (4 * node + size_t(o)), &v, 2);
    }
  }
};

// A fixed linear congruential step, wrapping mod 2^32, so every run draws the same inputs. It
// returns the top 24 bits.
uint32_t Lcg(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

TEST(StageKernel, AffineTablesAreReproducedWithinOneCode) {
  // Entry o of node k = c_o + sum m_oj k_j; simplex interpolation of an
  // affine function is exact, so the kernel gives it floored. Node k of an
  // axis stands for input k x 2^s, and the largest input for the last node.
  for (uint32_t grid : {17u, 33u}) {
    for (uint32_t inputs : {3u, 4u}) {
      for (uint32_t bpe : {1u, 2u}) {
        for (int inputBits : {8, 16}) {
          for (uint32_t outputs : {3u, 4u}) {
            SCOPED_TRACE(testing::Message() << "grid " << grid << ", " << inputs << " in, " << outputs << " out, "
                                            << bpe << "-byte entries, " << inputBits << "-bit input");
            OneStage s(bpe, inputs, outputs, grid);
            const int32_t top = bpe == 1 ? 255 : 65535;
            // Each coefficient's magnitude is at most unit, so a sum over all axes of |m| x (grid
            // - 1) cannot pass top. For 1-byte entries, 3 inputs and 17 points, unit is 255 / 48 =
            // 5, giving at most 5 x 3 x 16 = 240.
            const int32_t unit = top / int32_t(inputs * (grid - 1));  // keeps every sum in range
            int32_t c[4], m[4][4];
            for (int o = 0; o < 4; ++o) {
              // The sign is negative where (o + j) is a multiple of 3, and the magnitude shrinks
              // by one per axis, so no two axes or outputs share a function.
              for (uint32_t j = 0; j < inputs; ++j) m[o][j] = ((o + int(j)) % 3 == 0 ? -1 : 1) * (unit - int(j));
              int32_t lowest = 0;
              // lowest is the sum's minimum over the grid, reached with every negative-coefficient
              // axis at its last node. c[o] lifts that minimum to 0, so no entry goes below zero.
              for (uint32_t j = 0; j < inputs; ++j) lowest += m[o][j] < 0 ? m[o][j] * int32_t(grid - 1) : 0;
              c[o] = -lowest;
            }
            size_t nodes = 1;
            for (uint32_t j = 0; j < inputs; ++j) nodes *= grid;
            for (size_t n = 0; n < nodes; ++n) {
              size_t rest = n;
              int32_t k[4] = {};
              // Decodes node n with the last input varying fastest. On a 17-point grid with 3
              // inputs, n = 18 gives k = (0, 1, 1).
              for (int j = int(inputs) - 1; j >= 0; --j) k[j] = int32_t(rest % grid), rest /= grid;
              // All four slots are filled, including the fourth of a three-output stage; the
              // kernel must ignore that slot.
              for (int o = 0; o < 4; ++o) {
                int32_t v = c[o];
                for (uint32_t j = 0; j < inputs; ++j) v += m[o][j] * k[j];
                s.SetEntry(n, o, v);
              }
            }
            // The kernel depends on both the stage's shape and the input bit depth.
            const tf::StageRunKernel kernel = tf::SelectStageKernel(s.Stage(), inputBits);
            ASSERT_NE(kernel, nullptr);
            // Node k of an axis stands for input k << shift. On a 17-point axis with 8-bit input,
            // 240 is node 15, so the shift there is 4.
            const int shift = tf::CellShift(inputBits, grid);
            const int32_t maxIn = inputBits == 8 ? 255 : 65535;
            // The seed depends on the shape, so each combination draws its own inputs while
            // staying reproducible.
            uint32_t state = grid * 7 + inputs * 3 + bpe;
            for (int trial = 0; trial < 400; ++trial) {
              int32_t in[4];
              for (int j = 0; j < 4; ++j) {
                const uint32_t r = Lcg(state);
                // Every fifth value an edge: 0, the largest, or a node.
                in[j] = r % 5 == 0 ? (r % 3 == 0 ? 0 : (r % 3 == 1 ? maxIn : int32_t((r >> 4) % grid) << shift))
                                   : int32_t(r % uint32_t(maxIn + 1));
                // A node value can pass the top input. On a 17-point axis with 8-bit input, node
                // 16 << 4 is 256, so it is clamped to 255.
                if (in[j] > maxIn) in[j] = maxIn;
              }
              // Eight bytes hold four 16-bit values; 8-bit inputs and outputs use only the first
              // four.
              uint8_t inBytes[8] = {}, outBytes[8] = {};
              for (int j = 0; j < 4; ++j) {
                if (inputBits == 8) {
                  inBytes[j] = uint8_t(in[j]);
                } else {
                  const uint16_t v = uint16_t(in[j]);
                  std::memcpy(inBytes + 2 * j, &v, 2);
                }
              }
              // Evaluates a single pixel.
              kernel(s.Stage(), inBytes, outBytes, 1);
              for (uint32_t o = 0; o < 4; ++o) {
                int32_t got;
                if (bpe == 1) {
                  got = outBytes[o];
                } else {
                  uint16_t v;
                  std::memcpy(&v, outBytes + 2 * o, 2);
                  got = v;
                }
                // A three-output stage must write 0 into the fourth output rather than leave the
                // table's fourth slot.
                if (o == 3 && outputs == 3) {
                  ASSERT_EQ(got, 0);
                  continue;
                }
                double want = c[o];
                for (uint32_t j = 0; j < inputs; ++j) {
                  // The largest input maps to the last node, not to maxIn / 2^shift. So 255 on a
                  // 17-point axis is position 16, not 15.9375.
                  const double position = in[j] == maxIn ? double(grid - 1) : std::ldexp(double(in[j]), -shift);
                  want += m[o][j] * position;
                }
                // The exact value is real-valued and the kernel floors it, so a result within one
                // code passes.
                ASSERT_NEAR(got, want, 1.0) << "output " << o << " trial " << trial;
              }
            }
          }
        }
      }
    }
  }
}

// Every case lands exactly on a node, so the output must equal that node's entries with nothing
// blended in. 61440 is 15 << 12, and 248 is 31 << 3 on a 33-point axis with 8-bit input.
TEST(StageKernel, EdgesOfTheAxes) {
  // 255 on a 17-point axis is exactly the last node; 240 node 15 with
  // fraction 0; 65535 on a 33-point axis the last node.
  struct Case {
    uint32_t grid, bpe;
    int inputBits;
    int32_t input;
    int node;
  } cases[] = {{17, 1, 8, 255, 16}, {17, 1, 8, 240, 15}, {33, 1, 16, 65535, 32}, {33, 2, 8, 255, 32},
               {17, 2, 16, 65535, 16}, {17, 2, 16, 61440, 15}, {33, 1, 8, 248, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.grid << " " << c.input);
    OneStage s(c.bpe, 3, 4, c.grid);
    const size_t nodes = size_t(c.grid) * c.grid * c.grid;
    for (size_t n = 0; n < nodes; ++n) {
      // The entries depend on the node index, so an off-by-one node gives different values.
      for (int o = 0; o < 4; ++o) s.SetEntry(n, o, int32_t((n * 37 + size_t(o) * 11) % (c.bpe == 1 ? 256 : 65536)));
    }
    uint8_t in[8] = {}, out[8] = {};
    for (int j = 0; j < 3; ++j) {
      if (c.inputBits == 8) {
        in[j] = uint8_t(c.input);
      } else {
        const uint16_t v = uint16_t(c.input);
        std::memcpy(in + 2 * j, &v, 2);
      }
    }
    tf::SelectStageKernel(s.Stage(), c.inputBits)(s.Stage(), in, out, 1);
    // The index of node (c.node, c.node, c.node). On 17 points with node 16 it is (16 x 17 + 16) x
    // 17 + 16 = 4912, the last node.
    const size_t node = (size_t(c.node) * c.grid + size_t(c.node)) * c.grid + size_t(c.node);
    for (int o = 0; o < 4; ++o) {
      int32_t got;
      if (c.bpe == 1) {
        got = out[o];
      } else {
        uint16_t v;
        std::memcpy(&v, out + 2 * o, 2);
        got = v;
      }
      EXPECT_EQ(got, int32_t((node * 37 + size_t(o) * 11) % (c.bpe == 1 ? 256 : 65536))) << o;
    }
  }
}

TEST(StageKernel, RunsInPlaceAndOutOfPlaceAgree) {
  // Equal neighbours take the previous output; the comparison uses the
  // previous input as it was before the in-place write.
  OneStage s(1, 3, 4, 17);
  for (size_t n = 0; n < 17u * 17 * 17; ++n) {
    for (int o = 0; o < 4; ++o) s.SetEntry(n, o, int32_t((n * 13 + size_t(o) * 101) & 0xFF));
  }
  // Repeated pixels follow each other, and the third differs from the first two only in its fourth
  // byte. This exercises the reuse of the previous output and the comparison that decides it.
  const uint8_t pixels[][4] = {{10, 20, 30, 0}, {10, 20, 30, 0}, {10, 20, 30, 9}, {200, 1, 255, 0},
                               {200, 1, 255, 0}, {10, 20, 30, 0}, {0, 0, 0, 0},    {0, 0, 0, 0}};
  const size_t count = std::size(pixels);
  std::vector<uint8_t> in(&pixels[0][0], &pixels[0][0] + 4 * count), separate(4 * count), one(4 * count);
  const tf::StageRunKernel kernel = tf::SelectStageKernel(s.Stage(), 8);
  kernel(s.Stage(), in.data(), separate.data(), count);
  // The reference: each pixel evaluated alone, so no previous pixel can be reused.
  for (size_t i = 0; i < count; ++i) kernel(s.Stage(), pixels[i], one.data() + 4 * i, 1);
  EXPECT_EQ(separate, one);
  std::vector<uint8_t> inPlace = in;
  // Input and output share one buffer, so each pixel's output overwrites the input that the next
  // comparison looks back at.
  kernel(s.Stage(), inPlace.data(), inPlace.data(), count);
  EXPECT_EQ(inPlace, one);
  // The fourth input byte of a three-input pixel is not part of the colour
  // but of the pixel: a change there is evaluated again, with the same result.
  EXPECT_EQ(std::memcmp(one.data() + 4, one.data() + 8, 4), 0);
}

TEST(StageKernel, AgreesWithLittleCmsClutEvaluation) {
  // LittleCMS places node k at k x 65535 / 16 rather than k x 4096; on a
  // smooth table that moves results by less than two codes.
  for (uint32_t inputs : {3u, 4u}) {
    SCOPED_TRACE(inputs);
    const uint32_t grid = 17;
    OneStage s(2, inputs, 4, grid);
    size_t nodes = 1;
    for (uint32_t j = 0; j < inputs; ++j) nodes *= grid;
    std::vector<uint16_t> table(nodes * 4);
    for (size_t n = 0; n < nodes; ++n) {
      size_t rest = n;
      double k[4] = {};
      // Node coordinates are normalised to 0..1 for the smooth and affine functions.
      for (int j = int(inputs) - 1; j >= 0; --j) k[j] = double(rest % grid) / 16.0, rest /= grid;
      for (int o = 0; o < 4; ++o) {
        // Affine for four inputs (LittleCMS interpolates the first axis
        // linearly between three-input simplices); smooth for three.
        double v = inputs == 3 ? 0.5 + 0.25 * std::sin(2.0 * k[0] + o) * k[1] + 0.2 * k[2] * k[2] - 0.1 * o * k[0]
                               : 0.15 + 0.2 * k[0] + 0.25 * k[1] - 0.15 * k[2] + 0.2 * k[3] + 0.04 * o;
        // The value is clamped to [0, 1] and rounded to a 16-bit code, and that one value feeds
        // both the kernel's stage and the LittleCMS table.
        table[4 * n + size_t(o)] = uint16_t(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 65535.0));
        s.SetEntry(n, o, table[4 * n + size_t(o)]);
      }
    }
    // Both evaluators get the same table array in the same node order.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, 4, table.data());
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, 4);
    // The pipeline takes ownership of the stage, so cmsPipelineFree releases both.
    ASSERT_TRUE(cmsPipelineInsertStage(pipeline, cmsAT_END, clut));
    const tf::StageRunKernel kernel = tf::SelectStageKernel(s.Stage(), 16);
    uint32_t state = 99;
    int worst = 0;
    for (int trial = 0; trial < 3000; ++trial) {
      uint16_t in[4] = {};
      // Lcg yields 24 bits; the cast keeps the low 16 as the input code.
      for (uint32_t j = 0; j < inputs; ++j) in[j] = uint16_t(Lcg(state));
      uint16_t ours[4], theirs[4];
      kernel(s.Stage(), in, ours, 1);
      cmsPipelineEval16(in, theirs, pipeline);
      // Records the largest difference over every output of every trial.
      for (int o = 0; o < 4; ++o) worst = std::max(worst, std::abs(int(ours[o]) - int(theirs[o])));
    }
    EXPECT_LE(worst, 2);
    cmsPipelineFree(pipeline);
  }
}

// The 8-bit and 16-bit kernels must differ for the same shape. An unsupported depth such as 12
// bits, or a default-constructed stage, gives no kernel.
TEST(StageKernel, KernelsAreChosenPerShape) {
  OneStage s(1, 3, 3, 17);
  EXPECT_NE(tf::SelectStageKernel(s.Stage(), 8), tf::SelectStageKernel(s.Stage(), 16));
  EXPECT_EQ(tf::SelectStageKernel(s.Stage(), 12), nullptr);
  tf::StageView empty;
  EXPECT_EQ(tf::SelectStageKernel(empty, 8), nullptr);
}

// ---- Profile chains --------------------------------------------------------------

// A CMYK printer profile with lut16 tables made by LittleCMS from the invented
// printer model: A2B its forward model on 9^4 nodes, B2A its inversion with
// the four-ink separation on 9^3 Lab nodes (v2 Lab encoding).
std::vector<uint8_t> PrinterModelProfile() {
  namespace m = ktrv::colourdata::model;
  const m::InkModel model(m::ConditionDotGain(1));
  const m::SeparationRule rule = m::LutSeparation(1, 0);
  const int g = 9;
  // A2B has 9^4 nodes with three Lab outputs each, and B2A has 9^3 Lab nodes with four inks each.
  std::vector<uint16_t> forward(size_t(g) * g * g * g * 3), backward(size_t(g) * g * g * 4);
  size_t at = 0;
  // The loops run c, m, y, k with k fastest, the node order the LittleCMS CLUT expects with the
  // first channel slowest.
  for (int c = 0; c < g; ++c)
    for (int mm = 0; mm < g; ++mm)
      for (int y = 0; y < g; ++y)
        for (int k = 0; k < g; ++k) {
          const m::Lab lab = model.ForwardLab({c / 8.0, mm / 8.0, y / 8.0, k / 8.0});
          // v2 Lab encoding: L of 100 encodes as 65280, hence x 652.8. a and b are offset by 128
          // and scaled by 256; the 255.99 cap keeps the code at 65533, inside 16 bits.
          forward[at++] = uint16_t(std::lround(std::fmin(std::fmax(lab[0], 0.0), 100.0) * 652.8));
          forward[at++] = uint16_t(std::lround(std::fmin(std::fmax(lab[1] + 128.0, 0.0), 255.99) * 256.0));
          forward[at++] = uint16_t(std::lround(std::fmin(std::fmax(lab[2] + 128.0, 0.0), 255.99) * 256.0));
        }
  at = 0;
  m::Cmy start = {0.5, 0.5, 0.5};
  for (int l = 0; l < g; ++l)
    for (int a = 0; a < g; ++a)
      for (int b = 0; b < g; ++b) {
        // Node l of each axis stands for code l x 65535 / 8. That code is decoded to Lab by
        // undoing the same v2 encoding.
        const double code[3] = {l * 65535.0 / 8, a * 65535.0 / 8, b * 65535.0 / 8};
        const m::Lab lab = {code[0] / 652.8, code[1] / 256.0 - 128.0, code[2] / 256.0 - 128.0};
        const m::Cmy cmy = m::InvertColour(model, rule, lab, start);
        const m::Inks inks = m::Separate(rule, cmy);
        // The four separated inks are clamped to [0, 1] and scaled to 16-bit codes.
        for (int i = 0; i < 4; ++i) backward[at++] = uint16_t(std::lround(std::fmin(std::fmax(inks[i], 0.0), 1.0) * 65535));
      }
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocCLut16bit(nullptr, g, 4, 3, forward.data()));
  cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
  cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocCLut16bit(nullptr, g, 3, 4, backward.data()));
  // The gamut tag an output profile must carry: everything in gamut.
  std::vector<uint16_t> inside(size_t(g) * g * g, 0);
  cmsPipeline* gamut = cmsPipelineAlloc(nullptr, 3, 1);
  cmsPipelineInsertStage(gamut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, g, 3, 1, inside.data()));
  // All three intents, as a version 2 output profile must have them.
  for (cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag}) cmsWriteTag(profile, tag, a2b);
  for (cmsTagSignature tag : {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag}) cmsWriteTag(profile, tag, b2a);
  cmsWriteTag(profile, cmsSigGamutTag, gamut);
  cmsPipelineFree(a2b);
  cmsPipelineFree(b2a);
  cmsPipelineFree(gamut);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", "Invented printer, lut16");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsWriteTag(profile, cmsSigCopyrightTag, text);
  cmsMLUfree(text);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsUInt32Number bytes = 0;
  // The first call, with no buffer, only reports the size; the second writes the image into a
  // buffer of that size.
  cmsSaveProfileToMem(profile, nullptr, &bytes);
  std::vector<uint8_t> image(bytes);
  cmsSaveProfileToMem(profile, image.data(), &bytes);
  cmsCloseProfile(profile);
  return image;
}

TEST(ProfileChain, SrgbToPrinterAgreesWithLittleCms) {
  const std::vector<unsigned char> srgb = enginetest::ReadGeneratedSrgb();
  const std::vector<uint8_t> printer = PrinterModelProfile();
  ICC_Profile source, destination;
  ASSERT_EQ(source.LoadFromMemory(srgb.data(), srgb.size()), 0);
  ASSERT_EQ(destination.LoadFromMemory(printer.data(), printer.size()), 0);
  ICC_Profile* chain[2] = {&source, &destination};
  const int32_t intents[2] = {0, 0};
  enginetest::ErrorTrap trap;
  // A two-profile chain with perceptual intent at both ends and no precompute.
  HGLOBAL handle = CreateTransformBlock(chain, intents, 2, false);
  ASSERT_NE(handle, nullptr);
  void* block = GlobalLock(handle);
  // An ordinary RGB monitor profile and CMYK printer profile: the sizes of
  // the worked example.
  EXPECT_EQ(LoadBlockU32(block, 0), 264956u);
  tf::TransformView view;
  ASSERT_TRUE(tf::MakeTransformView(block, GlobalSize(handle), &view));
  ASSERT_EQ(view.stageCount, 2u);
  EXPECT_EQ(view.stages[0].grid, 17u);
  EXPECT_EQ(view.stages[0].bytesPerEntry, 2u);
  // The first stage ends in Lab, and the second maps Lab to four inks with 1-byte entries, giving
  // 8-bit CMYK.
  EXPECT_EQ(view.stages[0].outputSpace, 0x4C616220u);  // 'Lab '
  EXPECT_EQ(view.stages[1].grid, 33u);
  EXPECT_EQ(view.stages[1].bytesPerEntry, 1u);
  EXPECT_EQ(view.stages[1].outputs, 4u);
  EXPECT_EQ(LoadBlockU32(block, offsetof(ColorTransformBlock, built)), 1u);

  cmsHPROFILE lcmsSource = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHPROFILE lcmsPrinter = cmsOpenProfileFromMem(printer.data(), cmsUInt32Number(printer.size()));
  cmsHTRANSFORM reference =
      cmsCreateTransform(lcmsSource, TYPE_RGB_8, lcmsPrinter, TYPE_CMYK_8, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(reference, nullptr);
  // The first stage takes 8-bit RGB and emits 16-bit codes because its entries are 2 bytes. The
  // last stage therefore reads 16-bit input.
  const tf::StageRunKernel first = tf::SelectStageKernel(view.stages[0], 8);
  const tf::StageRunKernel last = tf::SelectStageKernel(view.stages[1], 16);
  int worst = 0;
  double sum = 0;
  int n = 0;
  for (int r = 0; r < 9; ++r)
    for (int g = 0; g < 9; ++g)
      for (int b = 0; b < 9; ++b) {
        // r x 32 for r from 0 to 8 gives 0, 32, ..., 224 and 256; the last is clamped to 255, so
        // both ends of each axis are sampled.
        const uint8_t rgb[4] = {uint8_t(std::min(r * 32, 255)), uint8_t(std::min(g * 32, 255)),
                                uint8_t(std::min(b * 32, 255)), 0};
        uint16_t codes[4];
        uint8_t ours[4], theirs[4];
        first(view.stages[0], rgb, codes, 1);
        last(view.stages[1], codes, ours, 1);
        cmsDoTransform(reference, rgb, theirs, 1);
        for (int i = 0; i < 4; ++i) {
          const int d = std::abs(int(ours[i]) - int(theirs[i]));
          worst = std::max(worst, d);
          sum += d;
          ++n;
        }
      }
  EXPECT_LE(worst, 6);
  EXPECT_LE(sum / n, 1.0);
  cmsDeleteTransform(reference);
  cmsCloseProfile(lcmsSource);
  cmsCloseProfile(lcmsPrinter);
  GlobalUnlock(handle);
  EXPECT_TRUE(DeleteTransformBlock(handle));
  // No errors may be reported while the chain is built.
  EXPECT_TRUE(trap.Reports().empty());
}

TEST(ProfileChain, SingleProfileAndCornerCaches) {
  // One RGB profile: one stage of 17^3 nodes with 1-byte entries. With
  // precompute, its 40-byte cache holds white once and black four times.
  const std::vector<unsigned char> srgb = enginetest::ReadGeneratedSrgb();
  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFromMemory(srgb.data(), srgb.size()), 0);
  ICC_Profile* chain[1] = {&profile};
  const int32_t intents[1] = {0};
  // Precompute is requested, which gives the stage a corner cache.
  HGLOBAL handle = CreateTransformBlock(chain, intents, 1, true);
  ASSERT_NE(handle, nullptr);
  void* block = GlobalLock(handle);
  ASSERT_EQ(FillCornerCaches(block), 0);
  tf::TransformView view;
  ASSERT_TRUE(tf::MakeTransformView(block, GlobalSize(handle), &view));
  // 17^3 nodes with four 1-byte slots each: 4913 x 4 = 19652.
  EXPECT_EQ(LoadBlockU32(block, StageFieldOffset(0, offsetof(TransformStage, lutBytes))), 19652u);
  const tf::StageView& s = view.stages[0];
  // 40 bytes are five 8-byte entries, each a 4-byte input word followed by output bytes.
  ASSERT_EQ(s.cornerCacheBytes, 40u);
  uint32_t white;
  std::memcpy(&white, s.cornerCache, 4);
  EXPECT_EQ(white, 0x00FFFFFFu);
  // White is Lab (100, 0, 0): 255, 128, 128 in 8-bit Lab codes.
  EXPECT_NEAR(s.cornerCache[4], 255, 1);
  EXPECT_NEAR(s.cornerCache[5], 128, 1);
  // Entries 1 to 4 are all black: a zero input word and L of 0.
  for (int entry = 1; entry < 5; ++entry) {
    uint32_t in;
    std::memcpy(&in, s.cornerCache + 8 * entry, 4);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(s.cornerCache[8 * entry + 4], 0);  // black: L 0
  }
  GlobalUnlock(handle);
  EXPECT_TRUE(DeleteTransformBlock(handle));
}

}  // namespace

namespace {

// The fast and the plain form of one pixel, for a shape known at run time.
template <class In, class Entry>
void BothForms(const tf::StageView& stage, int shift, uint32_t inputs, uint32_t outputs, const In* in, uint8_t* fast,
               uint8_t* plain) {
  using namespace ktrv::transform::detail;
  // The output buffers are reinterpreted as arrays of the stage's entry type.
  Entry* f = reinterpret_cast<Entry*>(fast);
  Entry* p = reinterpret_cast<Entry*>(plain);
  // Selects the compile-time shape from the run-time counts. The comma runs both forms on the same
  // pixel.
  if (inputs == 3 && outputs == 3) {
    EvaluatePixel<In, Entry, 3, 3>(stage, shift, in, f), EvaluatePixelReference<In, Entry, 3, 3>(stage, shift, in, p);
  } else if (inputs == 3) {
    EvaluatePixel<In, Entry, 3, 4>(stage, shift, in, f), EvaluatePixelReference<In, Entry, 3, 4>(stage, shift, in, p);
  } else if (outputs == 3) {
    EvaluatePixel<In, Entry, 4, 3>(stage, shift, in, f), EvaluatePixelReference<In, Entry, 4, 3>(stage, shift, in, p);
  } else {
    EvaluatePixel<In, Entry, 4, 4>(stage, shift, in, f), EvaluatePixelReference<In, Entry, 4, 4>(stage, shift, in, p);
  }
}

// Unlike the affine test, this needs no tolerance: both forms must write identical bytes.
TEST(StageKernel, FastFormEqualsTheFormulaToTheBit) {
  // Random tables of every shape and random inputs, many of them on cell
  // edges and with equal fractions: the regrouped, vectorised sum gives
  // exactly what the formula gives.
  uint32_t state = 7;
  for (uint32_t grid : {17u, 33u})
    for (uint32_t inputs : {3u, 4u})
      for (uint32_t bpe : {1u, 2u})
        for (uint32_t outputs : {3u, 4u}) {
          OneStage s(bpe, inputs, outputs, grid);
          size_t nodes = 1;
          for (uint32_t j = 0; j < inputs; ++j) nodes *= grid;
          for (size_t n = 0; n < nodes; ++n)
            for (int o = 0; o < 4; ++o) s.SetEntry(n, o, int32_t(Lcg(state) % (bpe == 1 ? 256 : 65536)));
          for (int inputBits : {8, 16}) {
            const int shift = tf::CellShift(inputBits, grid);
            for (int trial = 0; trial < 2000; ++trial) {
              uint16_t in16[4];
              uint8_t in8[4];
              const uint32_t pick = Lcg(state);
              for (int j = 0; j < 4; ++j) {
                uint32_t v = Lcg(state) % (inputBits == 8 ? 256 : 65536);
                // When pick is a multiple of 3, every input copies the first value, so all
                // fractions are equal. in16[0] is already set by then, because j = 0 runs first.
                if (pick % 3 == 0) v = j == 0 ? v : in16[0];  // equal fractions
                // When pick is a multiple of 7, every input is the largest value, which is the
                // last-node case.
                if (pick % 7 == 0) v = inputBits == 8 ? 255 : 65535;
                in16[j] = uint16_t(v);
                // For 8-bit input v is below 256, so in8 holds the same values as in16.
                in8[j] = uint8_t(v);
              }
              uint8_t fast[8] = {}, plain[8] = {};
              // A generic lambda: the input element type comes from the pointer it receives, so
              // one body serves both depths.
              const auto run = [&](auto in) {
                using In = std::remove_const_t<std::remove_pointer_t<decltype(in)>>;
                if (bpe == 1) {
                  BothForms<In, uint8_t>(s.Stage(), shift, inputs, outputs, in, fast, plain);
                } else {
                  BothForms<In, uint16_t>(s.Stage(), shift, inputs, outputs, in, fast, plain);
                }
              };
              if (inputBits == 8) {
                run(static_cast<const uint8_t*>(in8));
              } else {
                run(static_cast<const uint16_t*>(in16));
              }
              // All 8 bytes are compared, unused output slots included, so each form must write
              // the same bytes into those slots.
              ASSERT_EQ(std::memcmp(fast, plain, 8), 0)
                  << "grid " << grid << " inputs " << inputs << " bpe " << bpe << " outputs " << outputs << " bits "
                  << inputBits << " trial " << trial;
            }
          }
        }
}

}  // namespace
