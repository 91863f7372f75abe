// The generated table image (the file the module carries) against the values
// the system fixes and against the properties any honest printer model gives:
// the parameter marker and a usable viewing white, the gamut samples in the
// gamut builder's ring order, nodes that keep the ink limit and run the way
// the model says, and tables that reproduce the model they come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>

#include "CalibrationTables.h"
#include "ParameterTables.h"
#include "PrinterModel.h"
#include "TableImage.h"

namespace {

using namespace ktrv::colourdata;
using namespace ktrv::colourdata::model;

// Walks the bytes of any object and reports whether every one is zero; a size of 0 gives true,
// since all_of over an empty range holds.
bool AllZero(const void* data, std::size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  return std::all_of(p, p + size, [](BYTE b) { return b == 0; });
}

// Euclidean distance of two Lab values, used as the colour difference throughout, so a tolerance
// such as 1.5 means 1.5 units of combined L*, a* and b* error.
double Distance(const Lab& a, const Lab& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Gamut samples are stored as XYZ triples; converting them against kPaperWhite lets them be
// compared with model output in the same Lab space.
Lab SampleLab(const CcmLutTable& lut, int i) {
  const float* s = lut.gamutSamples[i];
  return XyzToLab({s[0], s[1], s[2]}, kPaperWhite);
}

// Scales a node's four bytes to ink fractions in [0, 1], so byte 255 becomes 1.0 and byte 51
// becomes 0.2.
Inks NodeInks(const CcmLutTable& lut, int l, int a, int b) {
  const BYTE* n = lut.nodes[l][a][b];
  return {n[0] / 255.0, n[1] / 255.0, n[2] / 255.0, n[3] / 255.0};
}

// Trilinear interpolation in the table as the engine's cube table does it
// (cell search with extrapolation from the first cell, fraction 1 at the top).
Inks Interpolate(const CcmLutTable& lut, const Lab& lab) {
  // Per axis, cell holds the lower node index of the cell containing the value and f its fraction
  // of the way to the next node.
  int cell[3];
  double f[3];
  for (int i = 0; i < 3; ++i) {
    const float* p = lut.axis[i];
    const int n = CCMLUT_GRID;
    double v = lab[i];
    int c;
    // Everything below the second node falls in cell 0, so the fraction comes out negative and the
    // first cell's slope is extended; with nodes 0, 10, 20, ... a value of -5 gives cell 0 and f =
    // -0.5.
    if (v < p[1]) {
      c = 0;
    } else if (v >= p[n - 2]) {
      c = n - 2;
    } else {
      // The search keeps p[lo] below v and v at or under p[hi]; it ends with hi = lo + 1, so lo is
      // the cell, e.g. nodes 0, 10, 20, 30 and v = 25 give cell 2.
      int lo = 1, hi = n - 2;
      while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (v > p[mid])
          lo = mid;
        else
          hi = mid;
      }
      c = lo;
    }
    cell[i] = c;
    // A value within 1e-5 of the cell's upper node, or past it in the top cell, is pinned to
    // fraction 1, so there is no extrapolation above the last node; otherwise with cell 2 of nodes
    // 20 and 30, v = 25 gives f = 0.5.
    f[i] = v > p[c + 1] - 0.00001 ? 1.0 : (v - p[c]) / (p[c + 1] - p[c]);
  }
  Inks out{};
  // Bit i of the corner number picks the upper node on axis i, and the weight is the product of f
  // or 1 - f per axis, so the eight weights sum to 1.
  for (int corner = 0; corner < 8; ++corner) {
    double w = 1;
    int idx[3];
    for (int i = 0; i < 3; ++i) {
      int step = (corner >> i) & 1;
      idx[i] = cell[i] + step;
      w *= step ? f[i] : 1 - f[i];
    }
    for (int ch = 0; ch < 4; ++ch) out[ch] += w * lut.nodes[idx[0]][idx[1]][idx[2]][ch] / 255.0;
  }
  // Extrapolated weights below the first node can push a channel outside [0, 1]; the clamp keeps
  // the result a valid ink amount before it goes through the model.
  for (double& v : out) v = std::clamp(v, 0.0, 1.0);
  return out;
}

// Names one lookup table: set selects three or four inks, pair the printing condition, variant one
// of the two tables stored for that pair.
struct LutId {
  int set, pair, variant;
};

// Gives the label shown in SCOPED_TRACE, e.g. "set A pair 1 variant 0" for the three-ink set.
std::string Name(const LutId& id) {
  return std::string("set ") + (id.set == kLutSetThreeInks ? "A" : "B") + " pair " + std::to_string(id.pair) +
         " variant " + std::to_string(id.variant);
}

class GeneratedTables : public ::testing::Test {
 protected:
  // Loads the image once for the whole suite; every test reads the same shared copy, so none may
  // modify it.
  static void SetUpTestSuite() {
    s_image = std::make_unique<TableImage>();
    std::ifstream in(KTRV_COLOUR_TABLE_IMAGE, std::ios::binary);
    in.read(reinterpret_cast<char*>(s_image.get()), sizeof(TableImage));
    // The image is accepted only if exactly sizeof(TableImage) bytes were read and nothing
    // follows, so a short or an overlong file both leave s_image empty.
    if (in.gcount() != static_cast<std::streamsize>(sizeof(TableImage)) || in.peek() != std::char_traits<char>::eof())
      s_image.reset();
  }
  static void TearDownTestSuite() { s_image.reset(); }
  // With no image every test fails here and names the file path, rather than dereferencing a null
  // pointer in Image().
  void SetUp() override { ASSERT_TRUE(s_image) << "cannot read the image " << KTRV_COLOUR_TABLE_IMAGE; }

  static const TableImage& Image() { return *s_image; }
  // The two variants of a pair sit next to each other, so pair 2 variant 1 is entry 5 of the set.
  static const CcmLutTable& Lut(const LutId& id) { return s_image->ccmLut[id.set][2 * id.pair + id.variant]; }
  // Enumerates every table: both sets times kLutPairs times two variants, in set, pair, variant
  // order.
  static std::vector<LutId> AllLuts() {
    std::vector<LutId> out;
    for (int set : {kLutSetThreeInks, kLutSetFourInks})
      for (int pair = 0; pair < kLutPairs; ++pair)
        for (int variant = 0; variant < 2; ++variant) out.push_back({set, pair, variant});
    return out;
  }

 private:
  // Owned by the fixture for the suite's lifetime and released in TearDownTestSuite.
  static std::unique_ptr<TableImage> s_image;
};

std::unique_ptr<TableImage> GeneratedTables::s_image;

// ---- OTHERTBL ----------------------------------------------------------------------

TEST_F(GeneratedTables, OtherTableHoldsTheGivenValuesAndNothingElse) {
  const OtherTable& t = Image().other;
  // Exact float equality: the stored values must be bit-identical to these literals, not merely
  // close.
  EXPECT_EQ(t.printerWhite[0], 0.96422f);
  EXPECT_EQ(t.printerWhite[1], 1.0f);
  EXPECT_EQ(t.printerWhite[2], 0.82521f);
  const float hpe[3][3] = {{0.38971f, 0.68898f, -0.07868f}, {-0.22981f, 1.18340f, 0.04641f}, {0.0f, 0.0f, 1.0f}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t.coneMatrix[r][c], hpe[r][c]) << r << "," << c;
  // The third row is the only one with a non-zero last entry, and the fourth row is all zero.
  const INT limits[4][4] = {{0, -30, -60, 0}, {0, -30, -60, 0}, {0, -30, -60, 638}, {0, 0, 0, 0}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.inkLimit[r][c], limits[r][c]) << r << "," << c;
  // Every reserved block must be zero-filled, so stray data in the image fails here.
  EXPECT_TRUE(AllZero(t.reserved0, sizeof t.reserved0));
  EXPECT_TRUE(AllZero(t.reserved1, sizeof t.reserved1));
  EXPECT_TRUE(AllZero(t.reserved2, sizeof t.reserved2));
  EXPECT_TRUE(AllZero(t.reserved3, sizeof t.reserved3));
}

TEST_F(GeneratedTables, ConeMatrixInverseUndoesTheConeMatrix) {
  const OtherTable& t = Image().other;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      // Accumulates row r of the matrix times column c of the stored inverse in double; the
      // product must be within 1e-6 of the identity.
      for (int k = 0; k < 3; ++k) sum += double(t.coneMatrix[r][k]) * t.coneMatrixInverse[k][c];
      EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-6) << r << "," << c;
    }
  }
}

// ---- CCMPARAM ----------------------------------------------------------------------

TEST_F(GeneratedTables, ParameterTablesCarryTheMarkerAndTheGivenSource) {
  for (int set = 0; set < 2; ++set) {
    SCOPED_TRACE(set);
    const CcmParamTable& t = Image().ccmParam[set];
    const CcmParamBlock& b = t.block;
    // Both parameter sets are checked against the same marker and the same source description.
    EXPECT_EQ(b.marker, CCM_PARAM_MARKER);
    EXPECT_EQ(b.word0, 0u);
    EXPECT_EQ(b.mergeMode, 0.0f);
    for (int ch = 0; ch < 3; ++ch) {
      // Every one of the three channels has the same pair 2.2, 1.0.
      EXPECT_EQ(b.gammaScale[ch][0], 2.2f);
      EXPECT_EQ(b.gammaScale[ch][1], 1.0f);
    }
    const float primaries[3][2] = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}};
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(b.primaryXy[p][0], primaries[p][0]);
      EXPECT_EQ(b.primaryXy[p][1], primaries[p][1]);
    }
    EXPECT_EQ(b.whiteXy[0], 0.3127f);
    EXPECT_EQ(b.whiteXy[1], 0.329f);
    EXPECT_TRUE(AllZero(t.reserved, sizeof t.reserved));
  }
}

TEST_F(GeneratedTables, ParameterTablesHaveAViewingWhiteTheMergeKeeps) {
  for (int set = 0; set < 2; ++set) {
    SCOPED_TRACE(set);
    const CcmParamBlock& b = Image().ccmParam[set].block;
    double x = b.viewingWhiteXy[0], y = b.viewingWhiteXy[1];
    // A white needs y > 0 and x + y < 1; the merge pulls it to within 0.2 of D50.
    EXPECT_GT(y, 0.0);
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x + y, 1.0);
    EXPECT_LE(std::hypot(x - 0.3457, y - 0.3585), 0.2);
    EXPECT_TRUE(AllZero(b.unused200, sizeof b.unused200));
    // Only finiteness is required of the white shift weights; their values are left free.
    for (float w : b.whiteShiftWeight) EXPECT_TRUE(std::isfinite(w));
  }
}

TEST_F(GeneratedTables, ParameterSectionBStaysWithinTheMergeLimits) {
  for (int set = 0; set < 2; ++set) {
    SCOPED_TRACE(set);
    const CcmParamBlock& b = Image().ccmParam[set].block;
    // Accepts signed values in [-100, 100]; hue entries may additionally hold 101, which no other
    // field may.
    auto signedInRange = [](const signed char* p, int n, bool hue) {
      for (int i = 0; i < n; ++i)
        if (!((p[i] >= -100 && p[i] <= 100) || (hue && p[i] == 101))) return false;
      return true;
    };
    auto atMost200 = [](const BYTE* p, int n) { return std::all_of(p, p + n, [](BYTE v) { return v <= 200; }); };
    // gammaAdjust is a single signed char, passed by address as an array of one.
    EXPECT_TRUE(signedInRange(&b.gammaAdjust, 1, false));
    EXPECT_TRUE(signedInRange(b.hueShift, 6, true));
    EXPECT_TRUE(signedInRange(b.hueExponent, 6, false));
    EXPECT_TRUE(signedInRange(b.sourceKneeShift, 36, false));  // the six curve groups
    EXPECT_TRUE(signedInRange(b.greyOffsetA, 8, false));
    EXPECT_TRUE(atMost200(b.focalL, 6));
    EXPECT_TRUE(atMost200(b.lightnessCurve, 4));
    EXPECT_TRUE(atMost200(b.chromaKnee1, 24));
    EXPECT_TRUE(atMost200(b.blendExpC, 12));
    EXPECT_TRUE(atMost200(b.greyFraction, 4));
    // Curve knees come in order, and the grey fractions fall from white to black.
    EXPECT_LE(b.lightnessCurve[0], b.lightnessCurve[1]);
    // Each of the six knee pairs must have its first knee at or below its second.
    for (int s = 0; s < 6; ++s) EXPECT_LE(b.chromaKnee1[s], b.chromaKnee2[s]);
    EXPECT_TRUE(std::is_sorted(std::begin(b.greyFraction), std::end(b.greyFraction)));
  }
  // The two sets differ in the hue targets only.
  CcmParamBlock first = Image().ccmParam[0].block, second = Image().ccmParam[1].block;
  // Zeroing hueShift in local copies leaves the shared image untouched; the byte comparison then
  // covers every other byte of the two blocks.
  std::fill(std::begin(first.hueShift), std::end(first.hueShift), 0);
  std::fill(std::begin(second.hueShift), std::end(second.hueShift), 0);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

// ---- BKTBL -------------------------------------------------------------------------

TEST_F(GeneratedTables, BlackTablesHoldTheGivenFlagsCurvesAndLimits) {
  // Tables 0 and 1 carry distinct non-zero flags, tables 2 and 3 none; the fourth table's ink
  // limit differs from the other three.
  const DWORD flags[4] = {0x6, 0x7, 0x0, 0x0};
  const WORD limit[4] = {638, 638, 638, 2000};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const BlackTable& t = Image().black[i];
    EXPECT_EQ(t.flags, flags[i]);
    for (int j = 0; j < 256; ++j) {
      EXPECT_EQ(t.inkLimitCurve[j], limit[i]) << j;
      // Every curve value must be a byte level times 257, so 257 is level 1 and 3 * 257 is level
      // 3.
      EXPECT_EQ(t.blackCurve[j] % 257, 0) << j;
      if (j > 0) {
        EXPECT_GE(t.blackCurve[j], t.blackCurve[j - 1]) << j;
      }
    }
    // Black starts exactly at index 90: zero through 89, one level at 90, three levels by 100, and
    // 43690 (170 * 257) at the top.
    EXPECT_EQ(t.blackCurve[89], 0);
    EXPECT_EQ(t.blackCurve[90], 257);
    EXPECT_EQ(t.blackCurve[100], 3 * 257);
    EXPECT_EQ(t.blackCurve[255], 43690);
    EXPECT_TRUE(AllZero(t.reserved, sizeof t.reserved));
  }
}

// ---- CCMLUT ------------------------------------------------------------------------

TEST_F(GeneratedTables, LookupTablesAddNothingToTheParameters) {
  for (const LutId& id : AllLuts()) {
    SCOPED_TRACE(Name(id));
    // A copy is taken so that clearing the marker does not touch the shared image; after that the
    // whole block must be zero.
    CcmParamBlock block = Lut(id).params;
    EXPECT_EQ(block.marker, CCM_PARAM_MARKER);
    block.marker = 0;
    EXPECT_TRUE(AllZero(&block, sizeof block));
    EXPECT_EQ(Lut(id).greyFlag, 0);
  }
}

TEST_F(GeneratedTables, LookupTableAxesRiseAndTheirEndsAreRepeated) {
  for (const LutId& id : AllLuts()) {
    SCOPED_TRACE(Name(id));
    const CcmLutTable& t = Lut(id);
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(axis);
      const float* p = t.axis[axis];
      // Node positions must rise strictly, which the interpolation's cell search relies on.
      for (int j = 1; j < CCMLUT_GRID; ++j) EXPECT_LT(p[j - 1], p[j]) << j;
      EXPECT_EQ(t.axisLower[axis], p[0]);
      EXPECT_EQ(t.axisUpper[axis], p[CCMLUT_GRID - 1]);
      // The three-ink profile rebuilds uniform axes from the ends: the
      // stored nodes must already be those.
      if (id.set == kLutSetThreeInks) {
        // Each node must sit within 1e-4 of the evenly spaced value between the two ends, e.g.
        // ends 0 and 100 on a grid of 11 would put node 3 at 30.
        for (int j = 0; j < CCMLUT_GRID; ++j)
          EXPECT_NEAR(p[j], p[0] + j * (p[CCMLUT_GRID - 1] - p[0]) / (CCMLUT_GRID - 1), 1e-4) << j;
      }
    }
    // Lightness runs exactly from 0 to 100 in every table.
    EXPECT_EQ(t.axis[0][0], 0.0f);
    EXPECT_EQ(t.axis[0][CCMLUT_GRID - 1], 100.0f);
    // Node 11 of a* and b* lies on the neutral axis.
    EXPECT_EQ(t.axis[1][11], 0.0f);
    EXPECT_EQ(t.axis[2][11], 0.0f);
    // unused55816 is one byte, so only that byte is checked.
    EXPECT_TRUE(AllZero(&t.unused55816, 1));
    EXPECT_TRUE(AllZero(t.unused55825, sizeof t.unused55825));
    EXPECT_TRUE(AllZero(t.unused57724, sizeof t.unused57724));
  }
}

TEST_F(GeneratedTables, GamutSamplesRunFromWhiteToBlackThenRingByRingInHueOrder) {
  // The nine rings hold 150 samples, growing by six up to 30 in the middle and shrinking again.
  const int ringSizes[9] = {6, 12, 18, 24, 30, 24, 18, 12, 6};
  for (const LutId& id : AllLuts()) {
    SCOPED_TRACE(Name(id));
    const CcmLutTable& t = Lut(id);
    // The first grey sample must equal the printer white exactly.
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(t.gamutSamples[0][ch], Image().other.printerWhite[ch]);
    // The Y component falls strictly from each grey sample to the next, so the greys run from
    // white toward black without repeats.
    for (int i = 1; i < CCMLUT_GREY_SAMPLES; ++i) EXPECT_LT(t.gamutSamples[i][1], t.gamutSamples[i - 1][1]) << i;
    // Hues about the grey line from white to black, as the engine neutralises.
    Lab black = SampleLab(t, CCMLUT_GREY_SAMPLES - 1);
    auto hue = [&](int i) {
      Lab lab = SampleLab(t, i);
      // f runs from 0 at L* 100 to 1 at the black's L*, so the black's a* and b* offset is removed
      // in proportion; with black at L* 20 a sample at L* 60 gets f = 0.5.
      double f = (100.0 - lab[0]) / (100.0 - black[0]);
      return std::atan2(lab[2] - f * black[2], lab[1] - f * black[1]);
    };
    int first = CCMLUT_GREY_SAMPLES;
    for (int ring = 0; ring < 9; ++ring) {
      SCOPED_TRACE(testing::Message() << "ring " << ring + 1);
      double turn = 0;
      for (int v = 0; v < ringSizes[ring]; ++v) {
        // The modulo closes the ring, so the last step goes from the final vertex back to the
        // first.
        double step = hue(first + (v + 1) % ringSizes[ring]) - hue(first + v);
        // Wrapping each step into (-pi, pi] measures the short way round, so a step across the
        // atan2 seam counts as a small positive turn.
        if (step <= -std::numbers::pi) step += 2 * std::numbers::pi;
        if (step > std::numbers::pi) step -= 2 * std::numbers::pi;
        EXPECT_GT(step, 0.0) << "vertex " << v;
        turn += step;
      }
      // Every step positive and a total of exactly one turn means the ring circles the grey line
      // once, in increasing hue order.
      EXPECT_NEAR(turn, 2 * std::numbers::pi, 1e-6);
      first += ringSizes[ring];
    }
    // Confirms the ring sizes account for every ring sample, so CCMLUT_RING_SAMPLES must be 150.
    EXPECT_EQ(first, CCMLUT_GREY_SAMPLES + CCMLUT_RING_SAMPLES);
  }
}

TEST_F(GeneratedTables, MiddleRingCornersAreThePrintersPrimariesAndSecondaries) {
  // Ring 5 starts after 6 greys and 6 + 12 + 18 + 24 ring samples; vertex 5 j
  // is red, yellow, green, cyan, blue, magenta: toners MY, Y, CY, C, CM, M.
  const int firstOfRing5 = CCMLUT_GREY_SAMPLES + 60;
  // Toner codes passed to InkModel::PrimaryLab, in the vertex order given above.
  const int toners[6] = {6, 4, 5, 1, 3, 2};
  for (const LutId& id : AllLuts()) {
    SCOPED_TRACE(Name(id));
    for (int j = 0; j < 6; ++j) {
      SCOPED_TRACE(j);
      // Ring 5 has 30 vertices, so the six corners are every fifth one; each must match the
      // model's primary or secondary within 1e-3.
      EXPECT_LT(Distance(SampleLab(Lut(id), firstOfRing5 + 5 * j), InkModel::PrimaryLab(toners[j])), 1e-3);
    }
  }
}

TEST_F(GeneratedTables, SpecialColoursArePaperAndTheGamutsBlack) {
  for (const LutId& id : AllLuts()) {
    SCOPED_TRACE(Name(id));
    const CcmLutTable& t = Lut(id);
    // Only the first four bytes of specialWhite are checked, and all must be zero.
    EXPECT_TRUE(AllZero(t.specialWhite, 4));
    InkModel printer(ConditionDotGain(id.pair));
    const BYTE* k = t.specialBlack;
    // Printing the stored black through the pair's model must land within 1.0 of the last grey
    // sample, the darkest the gamut holds.
    Lab printed = printer.ForwardLab({k[0] / 255.0, k[1] / 255.0, k[2] / 255.0, k[3] / 255.0});
    EXPECT_LT(Distance(printed, SampleLab(t, CCMLUT_GREY_SAMPLES - 1)), 1.0);
    // The white node is the paper itself.
    EXPECT_TRUE(AllZero(t.nodes[CCMLUT_GRID - 1][11][11], 4));
  }
}

TEST_F(GeneratedTables, LookupTablesKeepTheInkLimit) {
  for (const LutId& id : AllLuts()) {
    SCOPED_TRACE(Name(id));
    const CcmLutTable& t = Lut(id);
    // Four-ink tables and variant 1 of the three-ink ones must respect the limit; variant 0 of the
    // three-ink set is scanned but not held to it.
    bool limited = id.set == kLutSetFourInks || id.variant == 1;
    int worst = 0;
    for (int l = 0; l < CCMLUT_GRID; ++l) {
      for (int a = 0; a < CCMLUT_GRID; ++a) {
        for (int b = 0; b < CCMLUT_GRID; ++b) {
          const BYTE* n = t.nodes[l][a][b];
          worst = std::max(worst, n[0] + n[1] + n[2] + n[3]);
          if (id.set == kLutSetThreeInks) {
            // A three-ink table may put nothing in the fourth channel; ASSERT stops at the first
            // offending node.
            ASSERT_EQ(n[3], 0) << l << " " << a << " " << b;
          }
        }
      }
    }
    const BYTE* k = t.specialBlack;
    worst = std::max(worst, k[0] + k[1] + k[2] + k[3]);
    if (limited) {
      // The worst four-byte sum over all nodes and the special black must not exceed
      // kInkLimitBytes.
      EXPECT_LE(worst, kInkLimitBytes);
    }
    if (id.set == kLutSetThreeInks) {
      EXPECT_EQ(k[3], 0);
    }
  }
}

// Inside the gamut the model fixes which way the toners run: with three inks,
// more yellow toward +b*, more magenta and less cyan toward +a*, less toner
// toward +L*; with black generation, less black toward +L*. (The other
// toners of a four-ink table need not be monotone: grey is traded for black.)
TEST_F(GeneratedTables, NodesRunTheWayTheModelDoesInsideTheGamut) {
  for (const LutId& id : AllLuts()) {
    SCOPED_TRACE(Name(id));
    const CcmLutTable& t = Lut(id);
    InkModel printer(ConditionDotGain(id.pair));
    // Static storage keeps the whole grid off the stack; every entry is rewritten for each table
    // before it is read.
    static bool reached[CCMLUT_GRID][CCMLUT_GRID][CCMLUT_GRID];
    int reachedCount = 0;
    for (int l = 0; l < CCMLUT_GRID; ++l)
      for (int a = 0; a < CCMLUT_GRID; ++a)
        for (int b = 0; b < CCMLUT_GRID; ++b) {
          Lab node = {t.axis[0][l], t.axis[1][a], t.axis[2][b]};
          // A node counts as inside the gamut when the model prints its inks within 1.5 of the
          // node's own Lab position.
          reached[l][a][b] = Distance(printer.ForwardLab(NodeInks(t, l, a, b)), node) < 1.5;
          reachedCount += reached[l][a][b];
        }
    // At least 501 nodes must be reachable, so the direction checks below cover a real part of the
    // table.
    EXPECT_GT(reachedCount, 500);
    int violations = 0;
    for (int l = 0; l < CCMLUT_GRID; ++l) {
      for (int a = 0; a < CCMLUT_GRID; ++a) {
        for (int b = 0; b < CCMLUT_GRID; ++b) {
          if (!reached[l][a][b]) continue;
          const BYTE* n = t.nodes[l][a][b];
          if (l + 1 < CCMLUT_GRID && reached[l + 1][a][b]) {
            const BYTE* up = t.nodes[l + 1][a][b];
            // Each comparison allows one byte of slack per channel, and two for the three-toner
            // sum, to absorb rounding.
            if (up[3] > n[3] + 1) ++violations;
            if (id.set == kLutSetThreeInks && up[0] + up[1] + up[2] > n[0] + n[1] + n[2] + 2) ++violations;
          }
          if (id.set != kLutSetThreeInks) continue;
          if (a + 1 < CCMLUT_GRID && reached[l][a + 1][b]) {
            const BYTE* right = t.nodes[l][a + 1][b];
            // Stepping to larger a* must not lose magenta (channel 1) or gain cyan (channel 0) by
            // more than one byte.
            if (right[1] + 1 < n[1] || right[0] > n[0] + 1) ++violations;
          }
          // Stepping to larger b* must not lose more than one byte of yellow (channel 2).
          if (b + 1 < CCMLUT_GRID && reached[l][a][b + 1] && t.nodes[l][a][b + 1][2] + 1 < n[2]) ++violations;
        }
      }
    }
    EXPECT_EQ(violations, 0);
    // Down the grey column every toner of a three-ink table, and the black of
    // a four-ink one, only grows as the node darkens (clipped nodes included).
    for (int l = 1; l < CCMLUT_GRID; ++l) {
      // Index 11 on both colour axes is the neutral column; here every node counts, reached or
      // not.
      const BYTE* darker = t.nodes[l - 1][11][11];
      const BYTE* lighter = t.nodes[l][11][11];
      EXPECT_GE(darker[3], lighter[3]) << l;
      if (id.set == kLutSetThreeInks) {
        for (int ch = 0; ch < 3; ++ch) EXPECT_GE(darker[ch], lighter[ch]) << l << " toner " << ch;
      }
    }
  }
}

TEST_F(GeneratedTables, InterpolatedTablesReproduceTheModel) {
  for (const LutId& id : AllLuts()) {
    SCOPED_TRACE(Name(id));
    const CcmLutTable& t = Lut(id);
    InkModel printer(ConditionDotGain(id.pair));
    SeparationRule rule = LutSeparation(id.set, id.variant);
    double worstInside = 0;
    for (int c = 1; c < 10; ++c)
      for (int m = 1; m < 10; ++m)
        for (int y = 1; y < 10; ++y) {
          // Builds 729 interior colours from fractions 0.1 to 0.9 on each of three inputs,
          // separated with the same rule the table was built from.
          Inks inks = Separate(rule, {c / 10.0, m / 10.0, y / 10.0});
          // Colours the ink limit presses onto the boundary are not inside.
          if (inks[0] + inks[1] + inks[2] + inks[3] > rule.totalInkLimit - 0.05) continue;
          // Each colour is printed, looked up through the table, and the looked-up inks printed
          // again; the gap between the two prints is the round-trip error.
          Lab colour = printer.ForwardLab(inks);
          worstInside = std::max(worstInside, Distance(printer.ForwardLab(Interpolate(t, colour)), colour));
        }
    EXPECT_LT(worstInside, 1.5);
    // On the boundary the cells mix nodes moved onto it; still close.
    double sum = 0, worst = 0;
    // Every grey and ring sample is run through the same round trip, since these lie on the gamut
    // boundary.
    for (int i = 0; i < CCMLUT_GREY_SAMPLES + CCMLUT_RING_SAMPLES; ++i) {
      Lab sample = SampleLab(t, i);
      double e = Distance(printer.ForwardLab(Interpolate(t, sample)), sample);
      sum += e;
      worst = std::max(worst, e);
    }
    // The mean error over all samples must stay below 3 and the single worst below 8.
    EXPECT_LT(sum / (CCMLUT_GREY_SAMPLES + CCMLUT_RING_SAMPLES), 3.0);
    EXPECT_LT(worst, 8.0);
  }
}

TEST_F(GeneratedTables, PairsDifferByScreenAndVariantsByRule) {
  // Every table of a set is its own: the pairs model different dot gain, the
  // variants different separations.
  for (int set : {kLutSetThreeInks, kLutSetFourInks}) {
    // Every unordered pair of tables within a set is compared, so no two of the 2 * kLutPairs node
    // grids may be byte-identical.
    for (int i = 0; i < 2 * kLutPairs; ++i)
      for (int j = i + 1; j < 2 * kLutPairs; ++j)
        EXPECT_NE(std::memcmp(Image().ccmLut[set][i].nodes, Image().ccmLut[set][j].nodes,
                              sizeof Image().ccmLut[set][i].nodes),
                  0)
            << set << ": " << i << " and " << j;
  }
}

// ---- Calibration -------------------------------------------------------------------

TEST_F(GeneratedTables, FilterConfHoldsReferenceDensitiesNearTheDefaults) {
  const FilterConfTable& t = Image().filterConf;
  const double defaults[4][7] = {{0.08, 0.24, 0.40, 0.70, 1.00, 1.28, 1.55},
                                 {0.08, 0.24, 0.40, 0.70, 1.00, 1.28, 1.55},
                                 {0.02, 0.21, 0.40, 0.70, 1.00, 1.28, 1.55},
                                 {0.08, 0.24, 0.40, 0.73, 1.05, 1.33, 1.60}};
  for (int c = 0; c < 4; ++c) {
    for (int p = 0; p < 7; ++p) {
      // Each density must lie within 0.04 of its default and rise strictly across the seven
      // patches.
      EXPECT_NEAR(t.patchDensity[c][p], defaults[c][p], 0.04) << c << " " << p;
      if (p > 0) {
        EXPECT_GT(t.patchDensity[c][p], t.patchDensity[c][p - 1]);
      }
    }
  }
  EXPECT_TRUE(AllZero(t.reserved0, sizeof t.reserved0));
  EXPECT_TRUE(AllZero(t.reserved1, sizeof t.reserved1));
}

TEST_F(GeneratedTables, NominalResponseAndTargetsRiseAndAgreeWhereTheirLevelsMeet) {
  for (int table = 0; table < kCalibrationTables; ++table) {
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(testing::Message() << "table " << table << " colourant " << c);
      const BYTE* response = Image().gradatDensity[table].density[c];
      const TargetDensityColourant& target = Image().targetDensity[table].colourant[c];
      EXPECT_TRUE(std::is_sorted(response, response + 16));
      EXPECT_TRUE(std::is_sorted(target.density, target.density + 16));
      // The first and last response values are densities times 100, rounded; a density of 0.08
      // would be stored as 8.
      EXPECT_EQ(response[0], std::lround(kPaperDensity[c] * 100));
      EXPECT_EQ(response[15], std::lround(kSolidDensity[c] * 100));
      // Calibrating the nominal printer changes nothing: its response meets
      // the target at the levels both have (51, 102, 153, 204, 255).
      const int both[5][2] = {{4, 3}, {6, 6}, {8, 9}, {11, 12}, {15, 15}};
      // Each pair gives a response index and a target index for the same level, e.g. response
      // entry 4 and target entry 3.
      for (const auto& pair : both) EXPECT_EQ(response[pair[0]], target.density[pair[1]]);
      EXPECT_EQ(target.shapeMode, 1);
      EXPECT_EQ(target.lowerLevel, 51);
      EXPECT_EQ(target.upperLevel, 255);
      EXPECT_EQ(target.clampFlag, 0);
    }
  }
}

TEST_F(GeneratedTables, DensityFitModelsAreUsableByTheFit) {
  for (int table = 0; table < kCalibrationTables; ++table) {
    const DatarfCTable& t = Image().datarfC[table];
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(testing::Message() << "table " << table << " colourant " << c);
      const DatarfCRecord& record = t.record[c];
      for (int m = 0; m < 16; ++m) {
        // The fit divides by the targets and by the first weight.
        EXPECT_GT(record.target[m], 0.0);
        // Weights must be exactly 1 and the penalty gain exactly 0, while the penalty threshold
        // must be positive.
        EXPECT_EQ(record.weight[m], 1.0);
      }
      EXPECT_EQ(record.penaltyGain, 0.0);
      EXPECT_GT(record.penaltyThreshold, 0.0);
      for (int bank = 0; bank < 2; ++bank) {
        for (int v = 0; v < DATARF_C_VARIANTS; ++v) {
          // basis points at three functions of 16 values each for one bank, colourant and variant.
          const double(*basis)[16] = t.basis[bank][c][v];
          for (int m = 0; m < 16; ++m) {
            // The fit compares the second function against the first.
            EXPECT_GT(basis[0][m], 0.0);
            for (int f = 0; f < 3; ++f) EXPECT_TRUE(std::isfinite(basis[f][m]));
          }
          // Neither the second nor the third function is zero throughout, so
          // the fit uses all three.
          EXPECT_TRUE(std::any_of(basis[1], basis[1] + 16, [](double x) { return x != 0; }));
          EXPECT_TRUE(std::any_of(basis[2], basis[2] + 16, [](double x) { return x != 0; }));
        }
        // Variant 0 (also taken for unknown variants) is the nominal response;
        // lower variants gain less, higher ones more.
        for (int m = 0; m < 16; ++m) EXPECT_EQ(t.basis[bank][c][0][0][m], record.target[m]);
        // Interior entries 1 to 14 only: at the two ends the variants may coincide with the
        // nominal response.
        for (int m = 1; m < 15; ++m) {
          for (int v = 1; v < DATARF_C_VARIANTS; ++v) {
            // Variants 1 to 12 lie below the nominal response, 13 and up above it, and from
            // variant 1 on each variant is strictly above the one before.
            if (v <= 12) {
              EXPECT_LT(t.basis[bank][c][v][0][m], t.basis[bank][c][0][0][m]);
            }
            if (v > 12) {
              EXPECT_GT(t.basis[bank][c][v][0][m], t.basis[bank][c][0][0][m]);
            }
            if (v > 1) {
              EXPECT_GT(t.basis[bank][c][v][0][m], t.basis[bank][c][v - 1][0][m]);
            }
          }
        }
      }
    }
  }
}

TEST_F(GeneratedTables, DensityCorrectionIsTheIdentity) {
  for (int table = 0; table < kCalibrationTables; ++table) {
    SCOPED_TRACE(table);
    const ConvertTable& t = Image().convert[table];
    // Every correction entry must map input i to itself; ASSERT stops at the first mismatch
    // instead of reporting thousands.
    for (int set = 0; set < 2; ++set)
      for (int c = 0; c < 4; ++c)
        for (int p = 0; p < 7; ++p)
          for (int i = 0; i < 256; ++i) ASSERT_EQ(t.set[set][c][p][i], i);
    for (int c = 0; c < 4; ++c) {
      for (int p = 0; p < 7; ++p) EXPECT_EQ(t.blendWeight[c][p], 1.0f);
      // Each colourant covers patches 1 to 5, with zero gain and zero clamp.
      EXPECT_EQ(t.colourant[c].firstPatch, 1.0f);
      EXPECT_EQ(t.colourant[c].lastPatch, 5.0f);
      EXPECT_EQ(t.colourant[c].gain, 0.0f);
      EXPECT_EQ(t.colourant[c].clamp, 0.0f);
    }
  }
}

}  // namespace
