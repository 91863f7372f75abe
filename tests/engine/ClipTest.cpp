// The region engine against pixel sets, and clip enumeration: order for
// each direction, batches of at most 50, counts and limits, bounds.
#include <set>
#include <utility>

#include "EngineTestSupport.h"

namespace {

using platform::engine::ClipObject;
using platform::engine::Region;
using Pixels = std::set<std::pair<LONG, LONG>>;

// Rectangles are half-open, so the right column and bottom row are left out, and an empty
// rectangle adds no pixels.
Pixels Fill(const std::vector<RECTL>& rects) {
  Pixels out;
  for (const RECTL& r : rects)
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) out.insert({x, y});
  return out;
}

std::vector<RECTL> RandomRects(std::mt19937& rng, int n) {
  std::vector<RECTL> rects;
  for (int i = 0; i < n; ++i) {
    // Origins run 0–29 and widths and heights 0–11, so some rectangles are empty and many overlap.
    LONG x = static_cast<LONG>(rng() % 30), y = static_cast<LONG>(rng() % 30);
    rects.push_back({x, y, x + static_cast<LONG>(rng() % 12), y + static_cast<LONG>(rng() % 12)});
  }
  return rects;
}

// Bands top-down, rectangles left to right without touching, no band equal
// to the one right above it.
void ExpectBanded(const Region& region) {
  const auto& rects = region.Rects();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const RECTL& r = rects[i];
    ASSERT_LT(r.left, r.right);
    ASSERT_LT(r.top, r.bottom);
    // The first rectangle has no predecessor to compare with.
    if (i == 0) continue;
    const RECTL& p = rects[i - 1];
    // In the same band the bottoms must match and a strict gap must separate neighbours, because
    // touching rectangles would have been merged. A new band must start at or below the previous
    // band's bottom.
    if (p.top == r.top) {
      ASSERT_EQ(p.bottom, r.bottom);
      ASSERT_LT(p.right, r.left);
    } else {
      ASSERT_LE(p.bottom, r.top);
    }
  }
}

TEST(Region, SetOperationsMatchPixelSets) {
  // A fixed seed makes every round the same on each run.
  std::mt19937 rng(21);
  for (int round = 0; round < 200; ++round) {
    auto a = RandomRects(rng, 1 + round % 7), b = RandomRects(rng, 1 + round % 5);
    Region ra = Region::FromRects(a), rb = Region::FromRects(b);
    Pixels pa = Fill(a), pb = Fill(b);
    ExpectBanded(ra);
    ASSERT_EQ(Fill(ra.Rects()), pa);
    Pixels u = pa, i, s;
    u.insert(pb.begin(), pb.end());
    // Each pixel of a goes to the intersection if b has it, otherwise to the difference.
    for (const auto& p : pa) (pb.count(p) ? i : s).insert(p);
    Region ru = ra.Union(rb), ri = ra.Intersect(rb), rs = ra.Subtract(rb);
    ExpectBanded(ru);
    ExpectBanded(ri);
    ExpectBanded(rs);
    ASSERT_EQ(Fill(ru.Rects()), u);
    ASSERT_EQ(Fill(ri.Rects()), i);
    ASSERT_EQ(Fill(rs.Rects()), s);
    // The banded form is canonical: equal pixel sets give equal lists.
    ASSERT_TRUE(ru == rb.Union(ra));
    ASSERT_TRUE(ri == rb.Intersect(ra));
    // Cut to a single rectangle: the same list as the general sweep gives.
    ASSERT_TRUE(ri == ra.Subtract(ra.Subtract(rb)));
  }
}

TEST(Region, BoundsContainsAndOffset) {
  // The first part is a single row, 3 wide, at y = 3. The second is 2 wide from y = 8 to 20.
  RECTL parts[] = {{2, 3, 5, 4}, {10, 8, 12, 20}};
  Region r = Region::FromRects(parts);
  RECTL b = r.Bounds();
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.top, 3);
  EXPECT_EQ(b.right, 12);
  EXPECT_EQ(b.bottom, 20);
  EXPECT_TRUE(r.Contains(4, 3));
  EXPECT_FALSE(r.Contains(5, 3));
  EXPECT_FALSE(r.Contains(4, 4));
  // The offset moves (4, 3) to (2, 4).
  Region moved = r.Offset(-2, 1);
  EXPECT_TRUE(moved.Contains(2, 4));
  // A rectangle of zero width makes an empty region.
  EXPECT_TRUE(Region(RECTL{5, 5, 5, 9}).IsEmpty());
  RECTL empty = Region().Bounds();
  EXPECT_EQ(empty.right, 0);
}

// A grid of separate cells: more than two batches of rectangles.
Region Grid(int columns, int rows) {
  std::vector<RECTL> cells;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) cells.push_back({c * 10, r * 7, c * 10 + 6 + c % 3, r * 7 + 4});
  return Region::FromRects(cells);
}

std::vector<RECTL> EnumerateAll(CLIPOBJ* pco, ULONG bufferRects, std::vector<ULONG>* batches = nullptr) {
  // The buffer is laid out as a count followed by bufferRects rectangles, the layout CLIPOBJ_bEnum
  // fills.
  std::vector<std::uint8_t> buffer(sizeof(ULONG) + bufferRects * sizeof(RECTL));
  std::vector<RECTL> out;
  // The guard stops the walk after 1000 batches if the enumeration never reports the end.
  for (int guard = 0; guard < 1000; ++guard) {
    BOOL more = CLIPOBJ_bEnum(pco, static_cast<ULONG>(buffer.size()), reinterpret_cast<ULONG*>(buffer.data()));
    ULONG c;
    // memcpy reads the count and each rectangle from a byte buffer without relying on its
    // alignment.
    std::memcpy(&c, buffer.data(), sizeof c);
    if (batches) batches->push_back(c);
    for (ULONG i = 0; i < c; ++i) {
      RECTL r;
      std::memcpy(&r, buffer.data() + sizeof(ULONG) + i * sizeof(RECTL), sizeof r);
      out.push_back(r);
    }
    // The batch with which CLIPOBJ_bEnum returns FALSE is the last, and its rectangles were
    // already taken above.
    if (!more) break;
  }
  return out;
}

// The expected vertical order between bands and horizontal order within a band for one enumeration
// direction.
struct DirectionCase {
  ULONG direction;
  bool down;
  bool right;
};

class ClipDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(ClipDirection, RectanglesComeBandByBandInTheAskedOrder) {
  const DirectionCase& c = GetParam();
  Region region = Grid(12, 11);  // 132 rectangles
  ClipObject clip(region);
  ASSERT_EQ(CLIPOBJ_cEnumStart(clip.Get(), TRUE, CT_RECTANGLES, c.direction, 0), 132u);
  std::vector<ULONG> batches;
  std::vector<RECTL> rects = EnumerateAll(clip.Get(), 50, &batches);
  ASSERT_EQ(rects.size(), 132u);
  // 132 = 50 + 50 + 32: the buffer holds 50 rectangles, the most one batch gives.
  EXPECT_EQ(batches, (std::vector<ULONG>{50, 50, 32}));
  for (std::size_t i = 1; i < rects.size(); ++i) {
    const RECTL &p = rects[i - 1], &r = rects[i];
    // Within a band only the horizontal order is checked, and between bands only the vertical
    // order.
    if (p.top == r.top) {
      EXPECT_EQ(c.right, p.left < r.left) << "rectangle " << i;
    } else {
      EXPECT_EQ(c.down, p.top < r.top) << "rectangle " << i;
    }
  }
  EXPECT_EQ(Fill(rects), Fill(region.Rects()));
}

INSTANTIATE_TEST_SUITE_P(Directions, ClipDirection,
                         ::testing::Values(DirectionCase{CD_RIGHTDOWN, true, true},
                                           DirectionCase{CD_LEFTDOWN, true, false},
                                           DirectionCase{CD_RIGHTUP, false, true},
                                           DirectionCase{CD_LEFTUP, false, false}, DirectionCase{CD_ANY, true, true}));

TEST(ClipEnumeration, BatchesFollowTheBufferAndNeverExceedFifty) {
  Region region = Grid(10, 8);  // 80 rectangles
  ClipObject clip(region);
  // 1 and 7 limit a batch by the buffer. 51 and 200 still give at most 50.
  for (ULONG room : {1u, 7u, 50u, 51u, 200u}) {
    SCOPED_TRACE(::testing::Message() << room << " rectangles of room");
    CLIPOBJ_cEnumStart(clip.Get(), TRUE, CT_RECTANGLES, CD_ANY, 0);
    std::vector<ULONG> batches;
    std::vector<RECTL> rects = EnumerateAll(clip.Get(), room, &batches);
    EXPECT_EQ(rects.size(), 80u);
    for (ULONG b : batches) EXPECT_LE(b, std::min(room, 50u));
  }
  // A buffer that holds no rectangle ends the walk instead of looping.
  CLIPOBJ_cEnumStart(clip.Get(), TRUE, CT_RECTANGLES, CD_ANY, 0);
  // Eight bytes hold the count but no RECTL. The 99 turning into 0 shows the count is still
  // written.
  ULONG tiny[4] = {99, 0, 0, 0};
  EXPECT_FALSE(CLIPOBJ_bEnum(clip.Get(), 8, tiny));
  EXPECT_EQ(tiny[0], 0u);
}

TEST(ClipEnumeration, CountAgainstTheLimit) {
  ClipObject clip(Grid(10, 8));
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip.Get(), TRUE, CT_RECTANGLES, CD_ANY, 80), 80u);
  // A limit of 80 equals the count and gets the count. A limit of 50 is smaller and gets
  // 0xFFFFFFFF. A limit of 0 sets no limit.
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip.Get(), TRUE, CT_RECTANGLES, CD_ANY, 50), 0xFFFFFFFFu);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip.Get(), TRUE, CT_RECTANGLES, CD_ANY, 0), 80u);
  // Restarting starts from the first rectangle again.
  std::vector<RECTL> first = EnumerateAll(clip.Get(), 50);
  CLIPOBJ_cEnumStart(clip.Get(), TRUE, CT_RECTANGLES, CD_ANY, 0);
  std::vector<RECTL> second = EnumerateAll(clip.Get(), 50);
  EXPECT_EQ(Fill(first), Fill(second));
  EXPECT_EQ(second.size(), 80u);
}

// CLIPOBJ_cEnumStart is never called, yet the walk gives every rectangle in the region's own
// order.
TEST(ClipEnumeration, WithoutAStartTheWholeRegionComesRightDown) {
  Region region = Grid(3, 3);
  ClipObject clip(region);
  std::vector<RECTL> rects = EnumerateAll(clip.Get(), 50);
  ASSERT_EQ(rects.size(), region.Rects().size());
  for (std::size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(rects[i].left, region.Rects()[i].left);
}

TEST(ClipEnumeration, PartialEnumerationIsCutToTheBounds) {
  RECTL parts[] = {{0, 0, 10, 10}, {20, 0, 30, 10}};
  ClipObject clip(Region::FromRects(parts));
  clip.Get()->rclBounds = {5, 2, 25, 8};  // the drawing's extent
  // With bAll FALSE only the parts inside rclBounds come out. (0,0,10,10) becomes (5,2,10,8) and
  // (20,0,30,10) becomes (20,2,25,8).
  CLIPOBJ_cEnumStart(clip.Get(), FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  std::vector<RECTL> rects = EnumerateAll(clip.Get(), 50);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].left, 5);
  EXPECT_EQ(rects[0].top, 2);
  EXPECT_EQ(rects[1].right, 25);
  EXPECT_EQ(rects[1].bottom, 8);
}

TEST(ClipObjects, ComplexityAndBounds) {
  ClipObject trivial = ClipObject::Trivial({0, 0, 640, 480});
  EXPECT_EQ(trivial.Get()->iDComplexity, DC_TRIVIAL);
  EXPECT_EQ(trivial.Get()->rclBounds.right, 640);  // meaningful even when trivial
  // A trivial clip enumerates as the single rectangle of its bounds.
  EXPECT_EQ(CLIPOBJ_cEnumStart(trivial.Get(), TRUE, CT_RECTANGLES, CD_ANY, 0), 1u);
  std::vector<RECTL> one = EnumerateAll(trivial.Get(), 50);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].bottom, 480);

  ClipObject rect{Region(RECTL{3, 4, 9, 12})};
  EXPECT_EQ(rect.Get()->iDComplexity, DC_RECT);
  EXPECT_EQ(rect.Get()->rclBounds.left, 3);

  ClipObject empty{Region()};
  // An empty region is reported as DC_COMPLEX, not DC_RECT, and enumerates no rectangles.
  EXPECT_EQ(empty.Get()->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(CLIPOBJ_cEnumStart(empty.Get(), TRUE, CT_RECTANGLES, CD_ANY, 0), 0u);
  // Each clip object gets its own iUniq.
  EXPECT_NE(trivial.Get()->iUniq, rect.Get()->iUniq);

  // A clip object of the driver's own starts trivial and follows its fields.
  CLIPOBJ* own = EngCreateClip();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->iDComplexity, DC_TRIVIAL);
  own->iDComplexity = DC_RECT;
  own->rclBounds = {1, 1, 4, 4};
  // After the fields are set to DC_RECT, enumeration gives rclBounds as its one rectangle.
  EXPECT_EQ(CLIPOBJ_cEnumStart(own, TRUE, CT_RECTANGLES, CD_ANY, 0), 1u);
  EngDeleteClip(own);
}

}  // namespace
