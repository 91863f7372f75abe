// The invented printer model behind the tables: the physical sense it must
// keep (paper is white, more toner is never lighter, coverage only grows), the
// separation rules (no negative toner, the ink limit), and the inversion that
// turns CIELAB nodes back into toners.
#include <gtest/gtest.h>

#include <cmath>

#include "CalibrationTables.h"
#include "LutBuilder.h"
#include "PrinterModel.h"

namespace {

using namespace ktrv::colourdata::model;

// Euclidean distance between two CIELAB triples. The tests below use it as a colour-difference
// tolerance, so the 1e-9 and 0.01 bounds are in Lab units.
double Distance(const Lab& a, const Lab& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// For each condition, zero toner must give exactly the paper white in XYZ. Each of the 16 on/off
// toner combinations must land within 1e-9 of the primary CIELAB the model is anchored on.
TEST(PrinterModel, PaperIsTheWhiteAndSolidsAreTheirPrimaries) {
  for (int condition = 0; condition < kConditions; ++condition) {
    InkModel printer(ConditionDotGain(condition));
    Xyz paper = printer.Forward({0, 0, 0, 0});
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(paper[ch], kPaperWhite[ch]);
    for (int index = 0; index < 16; ++index) {
      // Bits 0 to 3 of index pick C, M, Y and K in that order. For example, index 5 (binary 0101)
      // gives {1, 0, 1, 0}, which is cyan over yellow.
      Inks solid = {double(index & 1), double((index >> 1) & 1), double((index >> 2) & 1), double((index >> 3) & 1)};
      EXPECT_LT(Distance(printer.ForwardLab(solid), InkModel::PrimaryLab(index)), 1e-9) << index;
    }
  }
}

TEST(PrinterModel, MoreTonerIsNeverLighterInAnyChannel) {
  // Overprints first: adding a toner to any combination lowers X, Y and Z.
  const Xyz unit = {1, 1, 1};
  // toner walks the single bits 1, 2, 4 and 8. Combinations that already hold that toner are
  // skipped, since OR-ing it in again would leave the index unchanged.
  for (int index = 0; index < 16; ++index) {
    for (int toner = 1; toner < 16; toner <<= 1) {
      if (index & toner) continue;
      // Converting both primaries against a unit white compares them directly, with the paper
      // white kept out of the result.
      Xyz without = LabToXyz(InkModel::PrimaryLab(index), unit);
      Xyz with = LabToXyz(InkModel::PrimaryLab(index | toner), unit);
      for (int ch = 0; ch < 3; ++ch) EXPECT_LT(with[ch], without[ch]) << index << " + " << toner << " ch " << ch;
    }
  }
  // Then mixtures, on a grid of each condition.
  for (int condition = 0; condition < kConditions; ++condition) {
    InkModel printer(ConditionDotGain(condition));
    for (int c = 0; c <= 4; ++c)
      for (int m = 0; m <= 4; ++m)
        for (int y = 0; y <= 4; ++y)
          for (int k = 0; k <= 4; ++k) {
            // The grid stops at 0.8 (c/5 with c up to 4), so adding 0.2 below reaches at most full
            // coverage: 0.8 + 0.2 = 1.0.
            Inks base = {c / 5.0, m / 5.0, y / 5.0, k / 5.0};
            Xyz before = printer.Forward(base);
            for (int toner = 0; toner < 4; ++toner) {
              Inks more = base;
              more[toner] += 0.2;
              Xyz after = printer.Forward(more);
              // The comparison is strict: every one of X, Y and Z must drop, not merely stay
              // level.
              for (int ch = 0; ch < 3; ++ch) EXPECT_LT(after[ch], before[ch]);
            }
          }
  }
}

TEST(PrinterModel, EffectiveCoverageRisesForEveryGainInUse) {
  for (int condition = 0; condition < kConditions; ++condition) {
    for (double gain : ConditionDotGain(condition)) {
      for (int variant = 0; variant < DATARF_C_VARIANTS; ++variant) {
        // Each per-channel gain is shifted by each variant's offset. The resulting g must stay
        // positive, keep the endpoints 0 and 1 exact, and rise strictly across 101 samples.
        double g = gain + VariantGainOffset(variant);
        SCOPED_TRACE(g);
        EXPECT_GT(g, 0.0);
        EXPECT_EQ(EffectiveCoverage(0, g), 0.0);
        EXPECT_EQ(EffectiveCoverage(1, g), 1.0);
        for (int i = 1; i <= 100; ++i)
          EXPECT_GT(EffectiveCoverage(i / 100.0, g), EffectiveCoverage((i - 1) / 100.0, g));
      }
    }
  }
}

TEST(PrinterModel, SeparationsNeverGoNegativeNorPastTheirLimit) {
  for (int set = 0; set < 2; ++set) {
    for (int variant = 0; variant < 2; ++variant) {
      SCOPED_TRACE(testing::Message() << "set " << set << " variant " << variant);
      // Sets 0 and 1 with variants 0 and 1 give four rules. Each is swept over a 21 x 21 x 21 CMY
      // grid in steps of 0.05.
      SeparationRule rule = LutSeparation(set, variant);
      for (int c = 0; c <= 20; ++c)
        for (int m = 0; m <= 20; ++m)
          for (int y = 0; y <= 20; ++y) {
            Inks inks = Separate(rule, {c / 20.0, m / 20.0, y / 20.0});
            double total = 0;
            for (double t : inks) {
              EXPECT_GE(t, 0.0);
              EXPECT_LE(t, 1.0);
              total += t;
            }
            // The 1e-12 allowance absorbs rounding in the four-term sum.
            EXPECT_LE(total, rule.totalInkLimit + 1e-12);
            // The four-ink rules keep below the limit by themselves.
            if (set == 1) {
              EXPECT_LE(total, rule.inkLimitKnee);
            }
            if (set == 0) {
              // Set 0 is the three-ink rule, so its black must be exactly zero everywhere.
              EXPECT_EQ(inks[3], 0.0);
            }
          }
      // Pure toners and their overprints pass unchanged (no grey in them).
      for (int index = 0; index < 8; ++index) {
        // Index 7 is the only combination with all three of C, M and Y at 1, so it is the only one
        // with a grey part. It is skipped because black may take that part over.
        if (index == 7) continue;
        Cmy colour = {double(index & 1), double((index >> 1) & 1), double((index >> 2) & 1)};
        Inks inks = Separate(rule, colour);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(inks[ch], colour[ch]) << index;
        EXPECT_EQ(inks[3], 0.0);
      }
    }
  }
}

TEST(PrinterModel, BlackGrowsWithTheGreyComponent) {
  // Along the neutral axis {g, g, g} of set 1, variant 0, black must never fall. It stays exactly
  // 0 up to blackStart and ends at blackMax when g = 1.
  SeparationRule rule = LutSeparation(1, 0);
  // Starting below zero lets the first sample pass with any k >= 0.
  double previous = -1;
  for (int i = 0; i <= 100; ++i) {
    double g = i / 100.0;
    double k = Separate(rule, {g, g, g})[3];
    EXPECT_GE(k, previous) << g;
    if (g <= rule.blackStart) {
      EXPECT_EQ(k, 0.0);
    }
    previous = k;
  }
  EXPECT_NEAR(previous, rule.blackMax, 1e-12);
}

TEST(PrinterModel, InversionFindsTheColourOfAnyVirtualColour) {
  for (int set = 0; set < 2; ++set) {
    for (int variant = 0; variant < 2; ++variant) {
      SCOPED_TRACE(testing::Message() << "set " << set << " variant " << variant);
      InkModel printer(ConditionDotGain(1));
      SeparationRule rule = LutSeparation(set, variant);
      for (int c = 0; c <= 4; ++c)
        for (int m = 0; m <= 4; ++m)
          for (int y = 0; y <= 4; ++y) {
            // Each target is made through Separate and ForwardLab, so it is known to be reachable.
            // Only the reproduced colour is compared: found may differ from the CMY that made the
            // target.
            Lab target = printer.ForwardLab(Separate(rule, {c / 4.0, m / 4.0, y / 4.0}));
            Cmy found = InvertColour(printer, rule, target, {0.5, 0.5, 0.5});
            EXPECT_LT(Distance(printer.ForwardLab(Separate(rule, found)), target), 0.01) << c << m << y;
          }
    }
  }
}

TEST(PrinterModel, DensityModelRunsFromPaperToSolid) {
  for (int c = 0; c < 4; ++c) {
    double gain = ConditionDotGain(1)[c];
    // Level 0 must give the paper density and level 255 the solid density. Every level in between
    // must be strictly denser than the one before it.
    EXPECT_NEAR(ModelDensity(c, 0, gain), kPaperDensity[c], 1e-12);
    EXPECT_NEAR(ModelDensity(c, 255, gain), kSolidDensity[c], 1e-12);
    for (int level = 1; level <= 255; ++level)
      EXPECT_GT(ModelDensity(c, level, gain), ModelDensity(c, level - 1, gain));
  }
}

}  // namespace
