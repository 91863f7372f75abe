// Printer transforms: the block's nodes against the colour-matching engine
// itself, the special inks of primaries, the black tables, and the generated
// profiles against LittleCMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "BlackTables.h"
#include "CcmEngine.h"
#include "CcmTransform.h"
#include "EngineTestSupport.h"
#include "GeneratedProfiles.h"
#include "FailingHeap.h"
#include "ProfileImageWriter.h"
#include "TransformBlock.h"
#include "TransformRequest.h"
#include "TransformStageEvaluation.h"
#include "TransformStages.h"

namespace {

using namespace ktrv::colourengine;
namespace tf = ktrv::transform;

// The fixture loads the code module after the base setup. TearDown runs in reverse order: it
// destroys the engine singleton, frees the module if one was loaded, and then tears down the base.
class CcmEngineTest : public enginetest::LinkedEngineTest {
 protected:
  void SetUp() override {
    LinkedEngineTest::SetUp();
    m_code = StartFromCodeModule();
  }
  void TearDown() override {
    CMS_CCM::DestroyEngine();
    if (m_code != nullptr) FreeLibrary(m_code);
    LinkedEngineTest::TearDown();
  }

  // The engine set up for `request` (its block big-endian, as a caller
  // sends it; the copy is reordered here).
  CMS_CCM* SetUpEngine(CcmTransformParams request) {
    // request is taken by value, so only this copy is reordered. The caller's request stays
    // big-endian and can still be passed to BuildCcmTransform.
    ReverseParamBlockWords(&request.paramBlock);
    CMS_CCM* engine = CMS_CCM::GetEngine();
    // The setup points into the local request copy. It is therefore valid only within this call,
    // and SetUp must run before the function returns.
    const CcmSetupRequest setup{&request.paramBlock,
                                ParameterSetSelector(request.paramSet),
                                request.lutMode,
                                ResolutionCode(request.xResolution, request.yResolution),
                                request.lutKind,
                                request.variantFlag,
                                request.inkSet,
                                request.lutType};
    // A non-zero result only fails the expectation. The engine is still returned, so the calling
    // test carries on and reports its own differences.
    EXPECT_EQ(engine->SetUp(setup), 0);
    return engine;
  }

  HMODULE m_code = nullptr;
};

// The block's inks for one RGB colour, through its two stages.
struct BlockInks {
  // BlockInks owns the handle it is given. The constructor locks it, and the destructor unlocks it
  // and then deletes the block, so each block must be wrapped only once.
  HGLOBAL handle;
  void* block;
  tf::TransformView view;
  tf::StageRunKernel first = nullptr, last = nullptr;

  explicit BlockInks(HGLOBAL h) : handle(h), block(GlobalLock(h)) {
    // The view is made over the locked memory and its full GlobalSize. Exactly two stages are
    // expected.
    EXPECT_TRUE(tf::MakeTransformView(block, GlobalSize(h), &view));
    EXPECT_EQ(view.stageCount, 2u);
    // The kernels are chosen with 8 and 16, matching the byte input of the first stage and the
    // uint16_t codes that Of passes from the first stage to the last.
    first = tf::SelectStageKernel(view.stages[0], 8);
    last = tf::SelectStageKernel(view.stages[1], 16);
  }
  ~BlockInks() {
    GlobalUnlock(handle);
    DeleteTransformBlock(handle);
  }
  void Of(uint8_t r, uint8_t g, uint8_t b, uint8_t out[4]) const {
    // The RGB colour is padded with a zero fourth byte. A single pixel then runs through both
    // stages, and out receives four values even for a three-ink block.
    const uint8_t in[4] = {r, g, b, 0};
    uint16_t codes[4];
    first(view.stages[0], in, codes, 1);
    last(view.stages[1], codes, out, 1);
  }
};

// This maps grid index 0 to 16 to a byte, 16 * k capped at 255. For example, k = 8 gives 128, and
// k = 16 gives 256, which becomes 255.
int NodeByte(int k) { return std::min(16 * k, 255); }

// This is an inclusive box, the same one ApplySkinTone acts on in SkinToneStep. Nodes inside it
// are left out of comparisons with the engine.
bool InSkinBox(int r, int g, int b) { return r >= 171 && r <= 251 && g >= 122 && g <= 192 && b >= 99 && b <= 169; }

// One of the six side corners of a grey-axis cube (coordinates i or i + 1,
// not all equal), which the three-ink profile smooths.
bool OnGreyCube(int i, int j, int k) {
  // For example, (3, 4, 4) gives lo 3 and hi 4, so it is true. (3, 3, 3) and (3, 5, 4) are both
  // false.
  const int lo = std::min({i, j, k}), hi = std::max({i, j, k});
  return hi - lo == 1;
}

TEST_F(CcmEngineTest, BlockNodesAreTheEnginesInks) {
  // For each ink set, all 17^3 = 4913 nodes of the block are compared with the engine's ConvertRgb
  // on all four channels, and must be within one level.
  for (int inkSet : {4, 3}) {
    SCOPED_TRACE(inkSet);
    CcmTransformParams request = enginetest::BigEndianRequest();
    request.inkSet = inkSet;
    // BuildCcmTransform gets its own copy, so request stays as sent for SetUpEngine.
    CcmTransformParams forBlock = request;
    // The trap gathers the engine's error reports. The test requires none to have been raised by
    // the end.
    enginetest::ErrorTrap trap;
    BlockInks block(BuildCcmTransform(&forBlock, nullptr, 0));
    ASSERT_NE(block.first, nullptr);
    ASSERT_NE(block.last, nullptr);
    EXPECT_EQ(block.view.stages[1].outputs, inkSet == 3 ? 3u : 4u);
    EXPECT_EQ(block.view.stages[1].grid, 17u);
    CMS_CCM* engine = SetUpEngine(request);
    int compared = 0, worst = 0;
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < 17; ++j)
        for (int k = 0; k < 17; ++k) {
          const int r = NodeByte(i), g = NodeByte(j), b = NodeByte(k);
          uint8_t got[4], want[4];
          block.Of(uint8_t(r), uint8_t(g), uint8_t(b), got);
          if (inkSet == 3) {
            ASSERT_EQ(got[3], 0);
          }
          // Skin-box nodes, and for three inks the grey-cube side corners, are skipped. The later
          // requirement of over 4000 compared nodes keeps these exclusions from emptying the
          // check.
          if (InSkinBox(r, g, b) || (inkSet == 3 && OnGreyCube(i, j, k))) continue;
          engine->ConvertRgb(uint8_t(r), uint8_t(g), uint8_t(b), want);
          for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(got[c]) - int(want[c])));
          ++compared;
        }
    EXPECT_LE(worst, 1);
    EXPECT_GT(compared, 4000);
    EXPECT_TRUE(trap.Reports().empty());
  }
}

TEST_F(CcmEngineTest, PrimariesKeepTheirSpecialInks) {
  // The second parameter table takes the printer's own primary hues: pure
  // primaries get their special inks, and a pure yellow keeps yellow alone.
  struct Case {
    int inkSet;
    uint8_t r, g, b;
    int c, m, y;
  } cases[] = {
      {3, 255, 0, 0, 0, 255, 255},
      {3, 255, 255, 0, 0, 0, -1},
      {4, 255, 255, 0, 0, 0, -1},
      {4, 0, 255, 255, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inkSet << ": " << int(c.r) << "," << int(c.g) << "," << int(c.b));
    CcmTransformParams request = enginetest::BigEndianRequest();
    request.inkSet = c.inkSet;
    // A paramSet of 1 selects the second parameter table. A wanted value of -1 only requires that
    // ink to exceed 200, while 0 and 255 must match exactly.
    request.paramSet = 1;
    BlockInks block(BuildCcmTransform(&request, nullptr, 0));
    uint8_t inks[4];
    block.Of(c.r, c.g, c.b, inks);
    const int want[3] = {c.c, c.m, c.y};
    for (int i = 0; i < 3; ++i) {
      if (want[i] >= 0) {
        EXPECT_EQ(inks[i], want[i]) << i;
      } else {
        EXPECT_GT(inks[i], 200) << i;
      }
    }
  }
}

TEST_F(CcmEngineTest, BlackTablesAndInkLimits) {
  struct Case {
    const char* name;
    int colorants, variant, inkLimitClass, keepBlack;
    uint16_t limit;
    uint32_t flags, blockColorants;
  } cases[] = {
      {"three colorants, class 1", 3, 0, 1, 0, 638 - 30, 0x2, 3},
      {"three colorants, keep black", 3, 0, 0, 1, 638, 0x6, 3},
      {"three colorants, second variant", 3, 1, 2, 0, 638 - 60, 0x3, 3},
      {"four colorants, variant 1", 4, 1, 0, 0, 1020, 0, 4},  // 2000 clamped
      {"four colorants, class 3", 4, 0, 3, 0, 638, 0, 4},     // L = 638 > 0 taken as it is
      {"four colorants, class 2", 4, 0, 2, 0, 638 - 60, 0, 4},
      {"class 7 as class 0", 4, 0, 7, 0, 638, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case fills a fresh block. All 256 ink-limit entries must equal the case's limit and lie
    // within 510 to 1020. The case table derives its limits from 638: class 1 subtracts 30, class
    // 2 subtracts 60, and class 7 acts as class 0.
    HGLOBAL handle = CreateTransformBlock(nullptr, nullptr, 0, false);
    ColorTransformBlock* b = static_cast<ColorTransformBlock*>(GlobalLock(handle));
    EXPECT_TRUE(SetBlackTables(b, c.colorants, c.variant, c.inkLimitClass, c.keepBlack));
    EXPECT_EQ(b->flags, c.flags);
    EXPECT_EQ(b->colorants, c.blockColorants);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(b->inkLimitCurve[i], c.limit) << i;
      ASSERT_GE(b->inkLimitCurve[i], 510);
      ASSERT_LE(b->inkLimitCurve[i], 1020);
      // The 8-bit default levels are scaled by 257 into 16 bits, so 255 becomes 65535.
      ASSERT_EQ(b->blackCurve[i], kDefaultBlackLevels[i] * 257) << i;  // the shipped curve
      // Every colorant table must be the identity, with entry i equal to i.
      for (int t = 0; t < 4; ++t) ASSERT_EQ(b->colorantTable[t][i], i);
    }
    GlobalUnlock(handle);
    EXPECT_TRUE(DeleteTransformBlock(handle));
  }
  // Without the data module: the defaults, and so four colorants even for
  // a three-colorant request.
  ResetEngineState();
  enginetest::ErrorTrap trap;
  HGLOBAL handle = CreateTransformBlock(nullptr, nullptr, 0, false);
  ColorTransformBlock* b = static_cast<ColorTransformBlock*>(GlobalLock(handle));
  EXPECT_TRUE(SetBlackTables(b, 3, 0, 1, 1));
  EXPECT_EQ(b->flags, 0u);
  EXPECT_EQ(b->colorants, 4u);
  EXPECT_EQ(b->inkLimitCurve[100], kDefaultInkLimit);
  EXPECT_TRUE(trap.Has(EngineError::kDataModule, "black tables"));
  GlobalUnlock(handle);
  EXPECT_TRUE(DeleteTransformBlock(handle));
}

// Black tables that cannot be had for want of memory fail the transform with
// that cause: the defaults stand in only for tables that are not there.
TEST_F(CcmEngineTest, BlackTablesWithoutMemoryFailTheTransform) {
  CcmTransformParams request{};  // the identity block, black tables of three colorants
  request.variantFlag = 1;
  request.inkLimitClass = 2;
  // clean is built with every allocation succeeding. It is the reference the failing builds below
  // are held to.
  HGLOBAL clean = BuildCcmTransform(&request, nullptr, 0);
  ASSERT_NE(clean, nullptr);
  const auto* want = static_cast<const ColorTransformBlock*>(GlobalLock(clean));
  ASSERT_EQ(want->flags, 0x3u);  // the data module's table, not the defaults
  // n is the allocation made to fail. It grows until a build finishes without any failure being
  // triggered, and the loop is capped at 64.
  long n = 0;
  for (;; ++n) {
    ASSERT_LT(n, 64);
    SCOPED_TRACE("allocation " + std::to_string(n));
    enginetest::ErrorTrap trap;
    HGLOBAL handle = nullptr;
    bool failed = false;
    {
      // The heap fails allocation n. The ExportCall scope closes before Failed is read and the
      // heap is released.
      icctest::FailingHeap heap(n);
      {
        ExportCall call;
        handle = BuildCcmTransform(&request, nullptr, 0);
      }
      failed = heap.Failed();
    }
    // A build that met no failure must match the clean one in flags, colorant count, ink-limit
    // curve and black curve.
    if (!failed) {
      ASSERT_NE(handle, nullptr);
      const auto* got = static_cast<const ColorTransformBlock*>(GlobalLock(handle));
      EXPECT_EQ(got->flags, want->flags);
      EXPECT_EQ(got->colorants, want->colorants);
      EXPECT_EQ(std::memcmp(got->inkLimitCurve, want->inkLimitCurve, sizeof got->inkLimitCurve), 0);
      EXPECT_EQ(std::memcmp(got->blackCurve, want->blackCurve, sizeof got->blackCurve), 0);
      GlobalUnlock(handle);
      EXPECT_TRUE(DeleteTransformBlock(handle));
      break;
    }
    // A failed build must return null and leave the last error as out of memory. It must report
    // out of memory without falling back to the default tables.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(trap.Has(EngineError::kOutOfMemory));
    EXPECT_FALSE(trap.Has(EngineError::kDataModule, "default tables used"));
    if (handle != nullptr) DeleteTransformBlock(handle);
  }
  EXPECT_GE(n, 2);  // at least the table set and its buffer
  GlobalUnlock(clean);
  EXPECT_TRUE(DeleteTransformBlock(clean));
}

TEST(GeneratedProfiles, SkinToneStep) {
  const auto codes = [](int r, int g, int b) { return std::vector<float>{r * 257.0f, g * 257.0f, b * 257.0f, 0.0f}; };
  // Codes are bytes times 257, with a zero fourth channel. (211, 157, 134) is the box centre: (171
  // + 251) / 2 = 211. Red rises by a factor of 1 + 6.04 / 255, and green and blue stay as they
  // are.
  std::vector<float> centre = codes(211, 157, 134);
  ApplySkinTone(centre.data(), 1);
  EXPECT_NEAR(centre[0], 211 * 257.0 * (1.0 + 6.04 / 255), 0.02);
  EXPECT_FLOAT_EQ(centre[1], 157 * 257.0f);
  EXPECT_FLOAT_EQ(centre[2], 134 * 257.0f);
  // These points lie just outside the box, with red at 170 or 252 and blue at 98, and must come
  // back unchanged.
  for (const auto& outside : {codes(170, 150, 120), codes(252, 150, 120), codes(200, 150, 98)}) {
    std::vector<float> p = outside;
    ApplySkinTone(p.data(), 1);
    EXPECT_EQ(p, outside);
  }
  // At the box's edge the weight is nothing.
  std::vector<float> edge = codes(171, 157, 134);
  ApplySkinTone(edge.data(), 1);
  EXPECT_FLOAT_EQ(edge[0], 171 * 257.0f);
}

TEST(GeneratedProfiles, GreyAxisSmoothing) {
  // A 3-point grid; the cube from (1,1,1) to (2,2,2) is not the first, so
  // no push. Nodes hold C, M, Y, K.
  const int grid = 3;
  // Each node is four bytes at index 4 * ((r * grid + g) * grid + b).
  const auto at = [&](std::vector<uint8_t>& n, int r, int g, int b) { return &n[4 * ((r * grid + g) * grid + b)]; };
  // These are the six corners of the cube from (1, 1, 1) to (2, 2, 2) other than its two grey
  // ends.
  const int corners[6][3] = {{2, 1, 1}, {2, 2, 1}, {1, 2, 1}, {1, 2, 2}, {1, 1, 2}, {2, 1, 2}};
  struct Case {
    const char* name;
    int bottom, top;
    int values[6];
    int sumAfter;
  } cases[] = {
      // Six corners summing to more than three times the two ends: brought to exactly that.
      {"above", 100, 120, {130, 140, 150, 125, 119, 133}, 3 * (100 + 120)},
      // Below it the rule's truncate(x + 0.5) towards zero stops one short.
      {"below", 100, 120, {100, 100, 100, 100, 100, 101}, 3 * (100 + 120) - 1},
      {"negative three", 100, 100, {100, 100, 100, 100, 99, 98}, 600 - 1},
      // Values pushed over 255 hand their excess on: nothing is lost.
      {"overflow", 255, 255, {255, 255, 255, 255, 255, 240}, 1530 - 1},
  };
  // Only channel 0 is set. In "above", the corners sum to 797, which is over 3 * (100 + 120) =
  // 660, and end at 660. In "overflow", they sum to 1515 and end at 1529.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> nodes(size_t(grid) * grid * grid * 4, 0);
    at(nodes, 1, 1, 1)[0] = uint8_t(c.bottom);
    at(nodes, 2, 2, 2)[0] = uint8_t(c.top);
    for (int k = 0; k < 6; ++k) at(nodes, corners[k][0], corners[k][1], corners[k][2])[0] = uint8_t(c.values[k]);
    // The first cube's corners are left at 0 here; only the second is read.
    SmoothGreyAxis(nodes.data(), grid);
    int sum = 0;
    for (int k = 0; k < 6; ++k) sum += at(nodes, corners[k][0], corners[k][1], corners[k][2])[0];
    EXPECT_EQ(sum, c.sumAfter);
  }
  // The first cube's corners are pushed two levels towards their hue.
  std::vector<uint8_t> nodes(size_t(grid) * grid * grid * 4, 100);
  SmoothGreyAxis(nodes.data(), grid);
  const uint8_t* red = at(nodes, 1, 0, 0);  // (j, i, i)
  EXPECT_EQ(red[0], 98);
  EXPECT_EQ(red[1], 102);
  EXPECT_EQ(red[2], 102);
  const uint8_t* cyan = at(nodes, 0, 1, 1);  // (i, j, j)
  EXPECT_EQ(cyan[0], 102);
  EXPECT_EQ(cyan[1], 98);
  EXPECT_EQ(cyan[2], 98);
}

// Any ink set but 3 means four inks: ink set 0 builds what ink set 4 does
// (four-ink tables, four outputs, four-colorant black tables), not the
// three-ink block.
TEST_F(CcmEngineTest, InkSetZeroIsFourInks) {
  struct Made {
    uint32_t colorants = 0, flags = 0, outputs = 0;
    std::vector<uint8_t> inks;  // every grid node
    std::vector<uint16_t> black, limit;
  } made[3];
  // Ink sets 4, 0 and 3 are built from the same request. Set 0 must match set 4 in every field and
  // every node, while set 3 must differ.
  const int inkSets[3] = {4, 0, 3};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(inkSets[n]);
    CcmTransformParams request = enginetest::BigEndianRequest();
    request.inkSet = inkSets[n];
    HGLOBAL handle = BuildCcmTransform(&request, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    BlockInks block(handle);
    const auto* b = static_cast<const ColorTransformBlock*>(block.block);
    made[n].colorants = b->colorants;
    made[n].flags = b->flags;
    made[n].outputs = block.view.stages[1].outputs;
    made[n].black.assign(b->blackCurve, b->blackCurve + 256);
    made[n].limit.assign(b->inkLimitCurve, b->inkLimitCurve + 256);
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < 17; ++j)
        for (int k = 0; k < 17; ++k) {
          uint8_t out[4];
          block.Of(uint8_t(NodeByte(i)), uint8_t(NodeByte(j)), uint8_t(NodeByte(k)), out);
          // Each node appends four bytes, 17^3 * 4 in all, so the whole grids can be compared in
          // one equality.
          made[n].inks.insert(made[n].inks.end(), out, out + 4);
        }
  }
  EXPECT_EQ(made[1].colorants, 4u);
  EXPECT_EQ(made[1].outputs, 4u);
  EXPECT_EQ(made[1].colorants, made[0].colorants);
  EXPECT_EQ(made[1].flags, made[0].flags);
  EXPECT_EQ(made[1].black, made[0].black);
  EXPECT_EQ(made[1].limit, made[0].limit);
  EXPECT_EQ(made[1].inks, made[0].inks);
  EXPECT_EQ(made[2].outputs, 3u);
  EXPECT_NE(made[2].inks, made[0].inks);
}

// A generated profile written out as an ICC image.
std::vector<uint8_t> Serialise(ICC_Profile& profile, const ICC_ProfileHeader& record) {
  TagTableBuilder builder;
  std::vector<uint8_t> image;
  EXPECT_NE(profile.GetActiveHandler(), nullptr);
  // An empty image is returned when there is no active handler or Write fails. Callers treat empty
  // as failure.
  if (profile.GetActiveHandler() == nullptr || profile.GetActiveHandler()->Write(builder) != 0) return image;
  EXPECT_TRUE(WriteProfileImage(record, builder, image));
  return image;
}

TEST_F(CcmEngineTest, ResidentPrinterProfileOpensInLittleCmsAndAgreesAtItsNodes) {
  // For each ink set, the resident printer tags are made from the engine, loaded and serialised,
  // and then opened in LittleCMS to check the colour space, the device class and the BToA0 output
  // channel count.
  for (int inkSet : {4, 3}) {
    SCOPED_TRACE(inkSet);
    CcmTransformParams request = enginetest::BigEndianRequest();
    request.inkSet = inkSet;
    CMS_CCM* engine = SetUpEngine(request);
    std::unique_ptr<OutputProfileTagSet> tags(new (std::nothrow) OutputProfileTagSet());
    ASSERT_NE(tags, nullptr);
    ICC_ProfileHeader record;
    ASSERT_EQ(MakeResidentPrinterTags(*engine, *tags, record), 0);
    ICC_ccmProfile profile;
    ASSERT_EQ(profile.LoadOutputProfile(*tags, record), 0);
    EXPECT_EQ(profile.GetLutGridPoints(), 17);
    EXPECT_EQ(profile.GetLutPrecision(), 1);
    const std::vector<uint8_t> image = Serialise(profile, record);
    ASSERT_FALSE(image.empty());
    cmsHPROFILE lcms = cmsOpenProfileFromMem(image.data(), cmsUInt32Number(image.size()));
    ASSERT_NE(lcms, nullptr);
    EXPECT_EQ(cmsGetColorSpace(lcms), inkSet == 3 ? cmsSigCmyData : cmsSigCmykData);
    EXPECT_EQ(cmsGetDeviceClass(lcms), cmsSigOutputClass);
    auto* b2a = static_cast<cmsPipeline*>(cmsReadTag(lcms, cmsSigBToA0Tag));
    ASSERT_NE(b2a, nullptr);
    const int inks = inkSet == 3 ? 3 : 4;
    ASSERT_EQ(int(cmsPipelineOutputChannels(b2a)), inks);
    // LittleCMS's reading of every node, and the engine's own conversion of
    // the node's connection-space code, both land on the sampled node.
    int worst = 0, worstOwn = 0;
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < 17; ++j)
        for (int k = 0; k < 17; ++k) {
          const int32_t node[3] = {i, j, k};
          int32_t stored[4] = {};
          ASSERT_EQ(tags->bToA0.GetGridNode(node, stored), 0);
          // i / 16 places the float input exactly on node i of the 17-point grid.
          const float in[3] = {i / 16.0f, j / 16.0f, k / 16.0f};
          float out[4] = {};
          cmsPipelineEvalFloat(in, out, b2a);
          // The node index becomes a 16-bit code, i * 4096 capped at 65535. For example, i = 16
          // gives 65536, which becomes 65535. ScaleLab16RangeToLab then turns it into Lab before
          // the engine's own conversion.
          float pixel[4] = {std::min(i * 4096.0f, 65535.0f), std::min(j * 4096.0f, 65535.0f),
                            std::min(k * 4096.0f, 65535.0f), 0.0f};
          const bool skin = InSkinBox(NodeByte(i), NodeByte(j), NodeByte(k));
          ScaleLab16RangeToLab(pixel, 1);
          ASSERT_EQ(profile.ConvertFromPCS(0x4C616220, pixel, 1, profile.GetColorSpace()), kStatusOwnGrid);
          for (int c = 0; c < inks; ++c) {
            // The LittleCMS reading, rounded to a byte, must equal the stored node on every node.
            // The engine's own conversion is held to the same standard except inside the skin box.
            worst = std::max(worst, std::abs(int(std::lround(out[c] * 255.0f)) - stored[c]));
            if (!skin) worstOwn = std::max(worstOwn, std::abs(int(std::lround(pixel[c] * 255.0f)) - stored[c]));
          }
        }
    EXPECT_EQ(worst, 0);
    EXPECT_EQ(worstOwn, 0);
    cmsCloseProfile(lcms);
    // The engine is destroyed in each iteration, so the next ink set's SetUpEngine starts from a
    // new engine.
    CMS_CCM::DestroyEngine();
  }
}

TEST_F(CcmEngineTest, MonitorProfilesOpenInLittleCmsAndAgree) {
  // Two matrix profiles are checked: one from the engine's RGB definition and one from a
  // calibrated logical space with gamma 1.8. Each is checked for its description and for
  // RGB-to-XYZ agreement with LittleCMS.
  CMS_CCM* engine = SetUpEngine(enginetest::BigEndianRequest());
  CcmRgbDefinition definition;
  engine->GetRgbDefinition(&definition);
  const LOGCOLORSPACEA logical = enginetest::CalibratedRgbSpace(1.8);
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "ccm test profile" : "logical colour space");
    std::unique_ptr<MatrixProfileTagSet> tags(new (std::nothrow) MatrixProfileTagSet());
    ASSERT_NE(tags, nullptr);
    ICC_ProfileHeader record;
    ASSERT_EQ(which == 0 ? MakeCcmMonitorTags(definition, *tags, record)
                         : MakeLogicalColourSpaceTags(logical, *tags, record),
              0);
    // The description in ASCII and the same text in UTF-16.
    const std::string description = which == 0 ? "ccm test profile" : "MonitorProfile Created By PELMARK CMM";
    const ICC_ttpTextDesc* desc = tags->description.GetTextDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(std::string(desc->GetAscii()), description);
    std::string utf16;
    // Each ASCII character becomes a zero byte followed by the character, for example 'A' becomes
    // 00 41. This matches the stored UTF-16 only because the description is ASCII.
    for (char ch : description) utf16 += std::string(1, '\0') + ch;
    ASSERT_EQ(desc->GetUnicodeCount(), description.size());
    EXPECT_EQ(std::string(desc->GetUnicode(), 2 * desc->GetUnicodeCount()), utf16);
    ICC_Profile profile;
    ASSERT_EQ(profile.LoadMatrixProfile(*tags, record), 0);
    const std::vector<uint8_t> image = Serialise(profile, record);
    cmsHPROFILE lcms = cmsOpenProfileFromMem(image.data(), cmsUInt32Number(image.size()));
    ASSERT_NE(lcms, nullptr);
    wchar_t wide[64] = {};
    // The buffer size is passed in bytes, which is sizeof wide, not its 64 characters.
    ASSERT_GT(cmsGetProfileInfo(lcms, cmsInfoDescription, "en", "US", wide, sizeof wide), 0u);
    EXPECT_EQ(std::wstring(wide), std::wstring(description.begin(), description.end()));
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Optimisation is turned off so LittleCMS evaluates the profile as written. The comparison
    // runs on a 5 x 5 x 5 RGB grid within 2e-3.
    cmsHTRANSFORM t = cmsCreateTransform(lcms, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    double worst = 0;
    for (int r = 0; r <= 4; ++r)
      for (int g = 0; g <= 4; ++g)
        for (int b = 0; b <= 4; ++b) {
          const double rgb[3] = {r / 4.0, g / 4.0, b / 4.0};
          double theirs[3];
          cmsDoTransform(t, rgb, theirs, 1);
          float ours[4] = {float(rgb[0]), float(rgb[1]), float(rgb[2]), 0};
          // ConvertToPCS converts the four floats in place, so ours holds XYZ afterwards.
          ASSERT_EQ(profile.ConvertToPCS(0x52474220, ours, 1, 0x58595A20), 0);
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(ours[c] - theirs[c]));
        }
    EXPECT_LT(worst, 2e-3);
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
    cmsCloseProfile(lcms);
  }
}

}  // namespace
