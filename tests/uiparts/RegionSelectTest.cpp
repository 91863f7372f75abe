// The region-select control and the paper-source pictures: hit tests on the
// regions, keys and selection, the shaded selection in pixels, regions that
// enclose nothing, and the picture of each model group agreeing with its
// regions.
#include <gtest/gtest.h>

#include <vector>

#include "ControlMessages.h"
#include "ControlsTestSupport.h"
#include "DibPicture.h"
#include "PaperSourcePictures.h"
#include "RegionSelect.h"

namespace {

using uiparts::Commands;

std::vector<HRGN> Regions(papersource::Group group, int code) {
  std::vector<HRGN> out;
  for (int k = 1; k <= papersource::RegionCount(code); ++k) {
    const papersource::Polygon p = papersource::RegionOf(group, code, k);
    std::vector<POINT> points;
    for (int i = 0; i < p.count; ++i) points.push_back({p.points[i].x, p.points[i].y});
    out.push_back(CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING));
  }
  return out;
}

// A point well inside region k (its 5 x 5 neighbourhood in the region),
// the nearest such to the middle of its box.
POINT Inside(papersource::Group group, int code, int k) {
  const papersource::Polygon p = papersource::RegionOf(group, code, k);
  std::vector<POINT> points;
  LONG l = 1000, t = 1000, r = 0, b = 0;
  for (int i = 0; i < p.count; ++i) {
    points.push_back({p.points[i].x, p.points[i].y});
    l = std::min<LONG>(l, p.points[i].x), t = std::min<LONG>(t, p.points[i].y);
    r = std::max<LONG>(r, p.points[i].x), b = std::max<LONG>(b, p.points[i].y);
  }
  HRGN region = CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING);
  const LONG cx = (l + r) / 2, cy = (t + b) / 2;
  POINT best{-1, -1};
  long bestDistance = 1L << 30;
  for (LONG y = t; y <= b; ++y)
    for (LONG x = l; x <= r; ++x) {
      bool inside = true;
      for (int dy = -2; dy <= 2 && inside; ++dy)
        for (int dx = -2; dx <= 2 && inside; ++dx) inside = PtInRegion(region, x + dx, y + dy);
      const long d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (inside && d < bestDistance) best = {x, y}, bestDistance = d;
    }
  DeleteObject(region);
  return best;
}

class RegionSelect : public uiparts::ControlsTest {
 protected:
  HWND Picture(papersource::Group group, int code, int pictureId) {
    HWND r = Create(u"ZEVPAGE_REGION_CTL", WS_TABSTOP, 10, 10, 138, 130, 150);
    std::vector<HRGN> regions = Regions(group, code);
    EXPECT_EQ(SendMessageW(r, RSM_SETREGIONS, regions.size(), reinterpret_cast<LPARAM>(regions.data())), 1);
    SendMessageW(r, RSM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), pictureId);
    return r;
  }
};

TEST_F(RegionSelect, ClickingATraySelectsItsRegion) {
  HWND r = Picture(papersource::kGroupOther, 1, 392);
  const POINT tray3 = Inside(papersource::kGroupOther, 1, 3);
  platform::MouseDown(r, tray3.x, tray3.y);
  platform::MouseUp(r, tray3.x, tray3.y);
  ASSERT_EQ(Commands().size(), 1u);
  EXPECT_EQ(Commands()[0].first, 150u);
  EXPECT_EQ(Commands()[0].second, 2);  // 0-based: the third entry
  // Region 1 is a single point: never clicked.
  platform::MouseDown(r, 31, 34);
  platform::MouseUp(r, 31, 34);
  EXPECT_EQ(Commands().size(), 1u);
  // Pressed on one region, released on another: nothing.
  const POINT tray4 = Inside(papersource::kGroupOther, 1, 4);
  platform::MouseDown(r, tray3.x, tray3.y);
  platform::MouseMove(r, tray4.x, tray4.y);
  platform::MouseUp(r, tray4.x, tray4.y);
  EXPECT_EQ(Commands().size(), 1u);
  LockedState<RegionSelectState> s(r);
  EXPECT_EQ(s->selected, 3);
  EXPECT_EQ(s->hot, 0);
}

TEST_F(RegionSelect, ArrowsWrapAndNotify) {
  HWND r = Picture(papersource::kGroupOther, 0, 391);
  SendMessageW(r, RSM_SETSELECTION, 0, 0);
  SetFocus(r);
  EXPECT_EQ(SendMessageW(r, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  SendMessageW(r, WM_KEYUP, VK_LEFT, 0);  // from the first to the last
  ASSERT_EQ(Commands().size(), 1u);
  EXPECT_EQ(Commands()[0].second, 2);
  SendMessageW(r, WM_KEYUP, VK_RIGHT, 0);  // from the last to the first
  EXPECT_EQ(Commands().back().second, 0);
  SendMessageW(r, WM_KEYUP, 'A', 0);
  EXPECT_EQ(Commands().size(), 2u);
  // An index past the last selects the first; the style message needs 1.
  SendMessageW(r, RSM_SETSELECTION, 7, 0);
  LockedState<RegionSelectState> s(r);
  EXPECT_EQ(s->selected, 1);
  EXPECT_EQ(SendMessageW(r, RSM_SETSTYLE, 2, 2), 255);
  EXPECT_EQ(SendMessageW(r, RSM_SETSTYLE, 1, 2), 1);
  EXPECT_EQ(GetWindowLongPtrW(r, GWL_STYLE) & 3, 2);
}

TEST_F(RegionSelect, WithoutRegionsNothingIsSelectedOrNotified) {
  HWND r = Create(u"ZEVPAGE_REGION_CTL", WS_TABSTOP, 10, 10, 138, 130, 150);
  SendMessageW(r, RSM_SETSELECTION, 0, 0);
  LockedState<RegionSelectState> s(r);
  EXPECT_EQ(s->selected, 0);
  SendMessageW(r, WM_KEYUP, VK_RIGHT, 0);
  EXPECT_TRUE(Commands().empty());
  UpdateWindow(r);
  // A null handle among the regions is harmless.
  HRGN regions[2] = {nullptr, CreateRectRgn(10, 10, 50, 50)};
  SendMessageW(r, RSM_SETREGIONS, 2, reinterpret_cast<LPARAM>(regions));
  SendMessageW(r, RSM_SETSELECTION, 0, 0);
  UpdateWindow(r);
  platform::MouseDown(r, 20, 20);
  platform::MouseUp(r, 20, 20);
  ASSERT_EQ(Commands().size(), 1u);
  EXPECT_EQ(Commands()[0].second, 1);
}

TEST_F(RegionSelect, TheSelectedTrayIsShadedEveryOtherPixel) {
  HWND r = Picture(papersource::kGroupOther, 1, 392);
  const POINT p = Inside(papersource::kGroupOther, 1, 3);
  UpdateWindow(r);
  const COLORREF a = Pixel(r, p.x, p.y), b = Pixel(r, p.x + 1, p.y);
  ASSERT_EQ(a, b);  // the tray's own colour
  ASSERT_NE(a, kTransparentMagenta);
  SendMessageW(r, RSM_SETSELECTION, 2, 0);
  const COLORREF a2 = Pixel(r, p.x, p.y), b2 = Pixel(r, p.x + 1, p.y);
  EXPECT_NE(a2, b2);
  EXPECT_TRUE((a2 == 0 && b2 == a) || (b2 == 0 && a2 == a));
  // The magenta around the printer shows the control's background.
  EXPECT_EQ(Pixel(r, 1, 1), GetSysColor(COLOR_BTNFACE));
  EXPECT_TRUE(platform::WriteWindowPng(r, uiparts::PictureFolder() + "/region-select.png"));
}

// Every printer picture against its regions: the middle of each tray that
// the picture shows is drawn in a tray colour and clicks to that tray.
TEST_F(RegionSelect, EveryPictureMeetsItsRegions) {
  const std::string folder = uiparts::PictureFolder();
  for (int modelId : {17, 19, 20, 21, 24, 26, 40})
    for (int code : {0, 1, 2, 8, 9, 10}) {
      const PaperSourceChoice choice = ChoosePaperSourcePicture(modelId, code, false);
      if (choice.code != code) continue;
      SCOPED_TRACE(testing::Message() << "group " << modelId << " code " << code);
      HWND r = Picture(choice.group, code, choice.pictureId);
      UpdateWindow(r);
      for (int k = 2; k <= choice.regionCount; ++k) {
        Commands().clear();
        const POINT p = Inside(choice.group, code, k);
        EXPECT_NE(Pixel(r, p.x, p.y), GetSysColor(COLOR_BTNFACE)) << "tray " << k;
        platform::MouseDown(r, p.x, p.y);
        platform::MouseUp(r, p.x, p.y);
        ASSERT_EQ(Commands().size(), 1u) << "tray " << k;
        EXPECT_EQ(Commands()[0].second, k - 1);
      }
      platform::WriteWindowPng(r, folder + "/printer-" + std::to_string(choice.pictureId) + ".png");
      DestroyWindow(r);
    }
  EXPECT_EQ(platform::GdiObjectCount(), m_gdiObjects);
}

TEST(PaperSourcePictures, PictureAndRegionsByGroupAndCode) {
  struct Case {
    int model, code;
    bool variant;
    int picture, regions;
  } cases[] = {
      {17, 9, true, 404, 4},  {17, 9, false, 414, 4}, {17, 0, true, 401, 3},   {19, 8, false, 324, 3},
      {20, 2, false, 391, 3},  // two optional trays on a group without them: code 0
      {33, 0x101, false, 391, 3}, {33, 1, true, 322, 4}, {24, 10, false, 446, 5}, {25, 2, true, 443, 5},
      {28, 9, false, 455, 4}, {22, 1, false, 432, 4},  {23, 8, false, 433, 3}};
  for (const Case& c : cases) {
    const PaperSourceChoice choice = ChoosePaperSourcePicture(c.model, c.code, c.variant);
    EXPECT_EQ(choice.pictureId, c.picture) << c.model << "/" << c.code;
    EXPECT_EQ(choice.regionCount, c.regions) << c.model << "/" << c.code;
  }
  // Group 22's region 2 is the same with and without the manual-feed bit.
  const papersource::GroupRegions& g22 = papersource::kGroupRegions[papersource::kGroup22];
  EXPECT_EQ(g22.region2.points, g22.region2Bit8.points);
  int id = 0, count = 0;
  GetSourceRegionTable(10, &id, &count);
  EXPECT_EQ(id, 446);
  EXPECT_EQ(count, 5);
  GetSourceRegionTable(3, &id, &count);
  EXPECT_EQ(id, 441);
  EXPECT_EQ(count, 3);
  // Region 1 of every group is a single point: an empty region.
  for (const papersource::GroupRegions& g : papersource::kGroupRegions) {
    const POINT p{g.region1.points[0].x, g.region1.points[0].y};
    HRGN one = CreatePolygonRgn(&p, 1, WINDING);
    EXPECT_FALSE(PtInRegion(one, p.x, p.y));
    DeleteObject(one);
  }
}

}  // namespace
