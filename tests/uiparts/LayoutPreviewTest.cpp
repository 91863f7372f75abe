// The layout preview: its message protocol, the hidden test menu, and the
// three painters' drawings compared with worked coordinates on the GDI call
// record, every setting painted without leaking a GDI object, pictures of
// each kept for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>

#include "ControlMessages.h"
#include "ControlsTestSupport.h"
#include "LayoutPreview.h"

namespace {

using uiparts::Contains;
using uiparts::Joined;

// Everything a page feeds, with the values of an A4 portrait sheet on a
// model whose largest paper is A3.
struct Feed {
  int layout = 0;
  int orientation = 1;
  int paperW = 2100, paperL = 2970;
  int maxW = 2970, maxL = 4200;
  int outW = 2100, outL = 2970;
  int nup = 1, order = 0;
  int duplex = 0, binding = 0, margin = 0;
  int punch = 0, staple = 0;
  int poster = 4, across = 2, down = 2, marks = 0, overlap = 0, overlapWidth = 0, direction = 1;
  int option1 = 0, option2 = 0, stack = -1;
  bool colour = true;
};

class LayoutPreview : public uiparts::ControlsTest {
 protected:
  HWND Preview(int size = 200) { return Create(u"ZEVLAYOUTPREVIEW_CTL", 0, 10, 10, size, size, 30); }

  void Send(HWND p, const Feed& f) {
    SendMessageW(p, LPVM_SETLAYOUTMODE, static_cast<WPARAM>(f.layout), 0);
    SendMessageW(p, LPVM_SETORIENTATION, 0, f.orientation);
    SendMessageW(p, LPVM_SETPAPERSIZE, 0, MAKELPARAM(f.paperW, f.paperL));
    SendMessageW(p, LPVM_SETMAXPAPERSIZE, 0, MAKELPARAM(f.maxW, f.maxL));
    SendMessageW(p, LPVM_SETOUTPUTSIZE, 0, MAKELPARAM(f.outW, f.outL));
    SendMessageW(p, LPVM_SETNUP, 0, MAKELPARAM(f.nup, f.order));
    SendMessageW(p, LPVM_SETDUPLEX, static_cast<WPARAM>(f.duplex), 0);
    SendMessageW(p, LPVM_SETBINDING, static_cast<WPARAM>(f.binding), f.margin);
    SendMessageW(p, LPVM_SETFINISHING, static_cast<WPARAM>(f.punch), f.staple);
    SendMessageW(p, LPVM_SETPOSTER, static_cast<WPARAM>(static_cast<WORD>(f.poster)), MAKELPARAM(f.across, f.down));
    SendMessageW(p, LPVM_SETPOSTEROPTION1, static_cast<WPARAM>(f.marks), 0);
    SendMessageW(p, LPVM_SETPOSTEROPTION2, static_cast<WPARAM>(f.overlap), 0);
    SendMessageW(p, LPVM_SETPOSTERVALUE, static_cast<WPARAM>(f.overlapWidth), 0);
    SendMessageW(p, LPVM_SETPOSTERDIRECTION, static_cast<WPARAM>(f.direction), 0);
    SendMessageW(p, LPVM_SETBOOKLETOPTION1, static_cast<WPARAM>(f.option1), 0);
    SendMessageW(p, LPVM_SETBOOKLETOPTION2, static_cast<WPARAM>(f.option2), 0);
    SendMessageW(p, LPVM_SETRESOURCEMODULE, reinterpret_cast<WPARAM>(m_dialogs), 0);
    SendMessageW(p, LPVM_SETCOLORPICTURES, f.colour ? 1 : 0, 0);
    SendMessageW(p, LPVM_SETSHEETSTACK, 0, f.stack);
    SendMessageW(p, LPVM_SETBORDERFLAG, 0, 1);
    SendMessageW(p, LPVM_SETSTATEFLAG, 1, 0);
    SendMessageW(p, LPVM_REDRAW, 1, 0);
  }
  std::vector<std::string> Paint(HWND p, const Feed& f) {
    Send(p, f);
    return PaintRecorded(p);
  }
};

// The frame alone: the class brush's erase, a sunken edge of four strokes,
// the DC's own pen back after the edge and at the end.
const std::vector<std::string> kFrameOnly = {
    "FillRect 0 0 200 200",          "SelectObject pen 0 1 0xA0A0A0", "MoveToEx 0 199",
    "LineTo 0 0",                    "LineTo 199 0",                  "SelectObject pen 0 1 0xFFFFFF",
    "LineTo 199 199",                "LineTo 0 199",                  "SelectObject pen 0 1 0x000000",
    "SelectObject pen 0 1 0x000000"};

TEST_F(LayoutPreview, StoresValuesAndRepaintsOnlyWhenAsked) {
  HWND p = Preview();
  PaintRecorded(p);
  SendMessageW(p, LPVM_SETNUP, 0, MAKELPARAM(4, 2));
  EXPECT_EQ(SendMessageW(p, LPVM_REDRAW, 0, 0), 0);
  EXPECT_TRUE(PaintRecorded(p).empty());  // nothing was invalidated
  LockedState<LayoutPreviewState> s(p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->nup, 4);
  EXPECT_EQ(s->order, 2);
  SendMessageW(p, LPVM_SETPOSTER, static_cast<WPARAM>(0xFFFF), MAKELPARAM(3, 4));
  EXPECT_EQ(s->posterSetting, -1);
  EXPECT_EQ(s->posterAcross, 3);
  EXPECT_EQ(s->posterDown, 4);
  // The watermark preview's codes are not this control's.
  SendMessageW(p, 0x1123, 5, 5);
  EXPECT_EQ(s->layoutMode, 0);
}

TEST_F(LayoutPreview, AStateNeverFedShowsTheFrameOnly) {
  // Zero sizes and no pages per sheet would divide by zero in each painter.
  HWND p = Preview();
  for (int mode : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(mode);
    SendMessageW(p, LPVM_SETLAYOUTMODE, static_cast<WPARAM>(mode), 0);
    SendMessageW(p, LPVM_REDRAW, 1, 0);
    EXPECT_EQ(PaintRecorded(p), kFrameOnly);
  }
  // Sizes but a client too small for the painters' rim.
  HWND small = Create(u"ZEVLAYOUTPREVIEW_CTL", 0, 0, 0, 20, 20, 31);
  Feed f;
  for (int mode : {0, 1, 2}) {
    f.layout = mode;
    Send(small, f);
    EXPECT_EQ(PaintRecorded(small).size(), kFrameOnly.size()) << mode;
  }
}

TEST_F(LayoutPreview, TheTestMenuOpensOnlyWithCtrlAndShift) {
  HWND p = Preview();
  UINT_PTR choice = 20;
  platform::SetMenuChooser([&](const std::vector<platform::MenuItem>&) { return choice; });
  LockedState<LayoutPreviewState> s(p);
  platform::SetKeyDown(VK_CONTROL, true);
  platform::MouseDown(p, 50, 50);
  EXPECT_EQ(s->border, 0);
  platform::MouseUp(p, 50, 50);
  platform::SetKeyDown(VK_SHIFT, true);
  platform::MouseDown(p, 50, 50);
  platform::MouseUp(p, 50, 50);
  const std::vector<platform::MenuItem> items = platform::LastPopupMenu();
  ASSERT_EQ(items.size(), 31u);
  EXPECT_EQ(items[0].text, u"1-UP");
  EXPECT_EQ(items[27].text, u"Bainding Left");
  EXPECT_EQ(s->border, 1);
  platform::MouseDown(p, 50, 50);  // "Border" twice restores it
  platform::MouseUp(p, 50, 50);
  EXPECT_EQ(s->border, 0);
  for (auto [id, field, value] : {std::tuple{UINT_PTR{67}, 0, 0x0402}, {UINT_PTR{13}, 1, 3}, {UINT_PTR{32}, 2, 2},
                                  {UINT_PTR{44}, 3, 4}}) {
    choice = id;
    platform::MouseDown(p, 50, 50);
    platform::MouseUp(p, 50, 50);
    const int got = field == 0 ? s->nup : field == 1 ? s->order : field == 2 ? s->duplex : s->binding;
    EXPECT_EQ(got, value) << id;
  }
  platform::SetMenuChooser(nullptr);
}

// A4 portrait, one page, in 200 x 200: pixel scale 4,200 x 100 / 176 =
// 2,386, so the sheet is 88 x 124 pixels at (56, 38); the page fills a cell
// of 82 x 118 as 82 x 116.
TEST_F(LayoutPreview, NupWorkedExample) {
  HWND p = Preview();
  const std::vector<std::string> calls = Paint(p, Feed{});
  EXPECT_TRUE(Contains(calls, "Rectangle 56 38 144 162")) << Joined(calls);
  EXPECT_TRUE(Contains(calls, "MoveToEx 144 39"));
  EXPECT_TRUE(Contains(calls, "LoadBitmap 340"));
  EXPECT_TRUE(Contains(calls, "StretchBlt 60 43 80 114 from 0 0 36 50 rop 0xCC0020")) << Joined(calls);
  EXPECT_FALSE(Contains(calls, "Rectangle 59 42 141 158"));  // one page: no cell frame

  // Two-up portrait turns the sheet: two cells across of a landscape sheet,
  // pages numbered, the order path from page 1 to page 2.
  Feed two;
  two.nup = 0x0201;
  two.order = 1;
  const std::vector<std::string> turned = Paint(p, two);
  EXPECT_TRUE(Contains(turned, "Rectangle 38 56 162 144")) << Joined(turned);
  EXPECT_TRUE(Contains(turned, "LoadBitmap 360"));
  int numbers = 0;
  for (const std::string& l : turned) numbers += l.rfind("ExtTextOut", 0) == 0;
  EXPECT_EQ(numbers, 2);
  EXPECT_TRUE(Contains(turned, "SelectObject pen 0 3 0x808040"));
  EXPECT_TRUE(Contains(turned, "SetROP2 9"));  // R2_MASKPEN

  // An output longer than 4,200 is shrunk to the model's maximum first.
  Feed banner;
  banner.outL = 8400;
  banner.maxL = 4200;
  const std::vector<std::string> shrunk = Paint(p, banner);
  // ratio 200: the sheet is 1,050 x 4,200 in A3 terms: 44 x 176 pixels.
  EXPECT_TRUE(Contains(shrunk, "Rectangle 78 12 122 188")) << Joined(shrunk);
  EXPECT_EQ(platform::GdiObjectCount(), m_gdiObjects);
}

TEST_F(LayoutPreview, NupBindingBandSitsByTheNumbers) {
  HWND p = Preview();
  Feed f;
  f.nup = 0x0202;
  f.binding = 1;
  f.margin = 100;  // 100 x 100 / 2,386 = 4 pixels
  // Order 0: no numbers, the band's inner edge marginPx + 4 from the edge.
  EXPECT_TRUE(Contains(Paint(p, f), "Rectangle 58 40 64 160"));
  f.order = 1;  // numbers shown: marginPx + 3
  EXPECT_TRUE(Contains(Paint(p, f), "Rectangle 58 40 63 160"));
}

TEST_F(LayoutPreview, NupPageNumbersFollowTheOrder) {
  const NupDescriptor d{6, 1, true, 3, 2};
  const int expected[5][2][3] = {{{1, 2, 3}, {4, 5, 6}},
                                 {{1, 2, 3}, {4, 5, 6}},
                                 {{1, 3, 5}, {2, 4, 6}},
                                 {{3, 2, 1}, {6, 5, 4}},
                                 {{5, 3, 1}, {6, 4, 2}}};
  for (int order = 0; order < 5; ++order)
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(NupPageNumber(d, order, r, c), expected[order][r][c]) << order;
  const NupDescriptor two{2, 1, true, 2, 1};
  EXPECT_EQ(NupPageNumber(two, 3, 0, 0), 2);
  EXPECT_EQ(NupPageNumber(two, 1, 0, 0), 1);
  NupDescriptor g;
  ASSERT_TRUE(FindNupDescriptor(0x0203, 1, &g));
  EXPECT_EQ(g.across, 2);
  EXPECT_EQ(g.down, 3);
  EXPECT_TRUE(g.turned);
  EXPECT_FALSE(FindNupDescriptor(5, 1, &g));
  EXPECT_FALSE(FindNupDescriptor(4, 3, &g));
}

TEST_F(LayoutPreview, NupPunchWordWithTwoNibblesDrawsTwoHolesOnTheLeft) {
  HWND p = Preview();
  Feed f;
  f.punch = 0x13;
  int holes = 0, left = 0;
  for (const std::string& l : Paint(p, f)) {
    int x, y, r, b;
    if (std::sscanf(l.c_str(), "Ellipse %d %d %d %d", &x, &y, &r, &b) == 4) {
      ++holes;
      left += x == 58;  // L + 2
    }
  }
  EXPECT_EQ(holes, 2);
  EXPECT_EQ(left, 2);
}

// A4 portrait output in 200 x 200, no options: the open spread is 176
// pixels wide before the 2,970 / 4,200 reduction and 124 after; the spine
// stands at x0 + hx = 34 + 62.
TEST_F(LayoutPreview, BookletWorkedExample) {
  HWND p = Preview();
  Feed f;
  f.layout = 1;
  const std::vector<std::string> calls = Paint(p, f);
  EXPECT_TRUE(Contains(calls, "MoveToEx 96 63")) << Joined(calls);
  EXPECT_TRUE(Contains(calls, "LineTo 96 149"));
  EXPECT_TRUE(Contains(calls, "LoadBitmap 342"));
  EXPECT_TRUE(Contains(calls, "LoadBitmap 363"));
  int sheets = 0;
  for (const std::string& l : calls) sheets += l.rfind("Polygon", 0) == 0 && std::count(l.begin(), l.end(), '(') == 7;
  EXPECT_EQ(sheets, 8);  // the default stack, one pixel apart

  // A counted stack: 3 sheets 6 pixels apart; none for 0.
  f.stack = 3;
  sheets = 0;
  for (const std::string& l : Paint(p, f)) sheets += l.rfind("Polygon", 0) == 0 && std::count(l.begin(), l.end(), '(') == 7;
  EXPECT_EQ(sheets, 3);
  f.stack = 0;
  sheets = 0;
  for (const std::string& l : Paint(p, f)) sheets += l.rfind("Polygon", 0) == 0 && std::count(l.begin(), l.end(), '(') == 7;
  EXPECT_EQ(sheets, 0);
}

TEST_F(LayoutPreview, BookletFirstPageMovesWithOptionOneExceptInViewThree) {
  HWND p = Preview();
  struct Case {
    int outW, outL, option2, option1;
    int first;  // the first-page picture's id
  } cases[] = {{2100, 2970, 0, 0, 342}, {2100, 2970, 0, 1, 343}, {2100, 2970, 1, 0, 344},
               {2100, 2970, 1, 1, 344}, {2970, 2100, 0, 0, 346}, {2970, 2100, 0, 1, 346},
               {2970, 2100, 1, 0, 348}, {2970, 2100, 1, 1, 349}};
  for (const Case& c : cases) {
    Feed f;
    f.layout = 1, f.outW = c.outW, f.outL = c.outL, f.option1 = c.option1, f.option2 = c.option2;
    std::vector<std::string> loads;
    for (const std::string& l : Paint(p, f))
      if (l.rfind("LoadBitmap", 0) == 0) loads.push_back(l);
    ASSERT_FALSE(loads.empty());
    EXPECT_TRUE(Contains(loads, "LoadBitmap " + std::to_string(c.first)))
        << c.outW << " " << c.option1 << c.option2 << "\n" << Joined(loads);
  }
}

// Setting 4, A4 portrait output on an A3 model: E = 4,200, F = 5,940,
// k = 141, E' = 2,978, F' = 4,200 (124 x 176 pixels), then the whole area
// at 70 % (86 x 123) since the output is not longer than 4,200.
TEST_F(LayoutPreview, PosterWorkedExample) {
  HWND p = Preview();
  Feed f;
  f.layout = 2;
  const std::vector<std::string> calls = Paint(p, f);
  EXPECT_TRUE(Contains(calls, "Rectangle 57 38 143 161")) << Joined(calls);
  EXPECT_TRUE(Contains(calls, "SelectClipRgn 58 39 142 160"));
  EXPECT_TRUE(Contains(calls, "SelectObject pen 0 1 0x0000FF"));  // the red outline
  // One vertical and one horizontal seam, black with a grey centre line.
  EXPECT_TRUE(Contains(calls, "Rectangle 98 38 102 161"));
  EXPECT_TRUE(Contains(calls, "Rectangle 57 97 143 101"));

  // The default two-tile poster: one horizontal seam in portrait, one
  // vertical seam in landscape.
  f.poster = 2;
  f.across = 1, f.down = 2;
  int vertical = 0, horizontal = 0;
  for (const std::string& l : Paint(p, f)) {
    int a, b, c, d;
    if (std::sscanf(l.c_str(), "Rectangle %d %d %d %d", &a, &b, &c, &d) == 4 && c - a == 4) ++vertical;
    if (std::sscanf(l.c_str(), "Rectangle %d %d %d %d", &a, &b, &c, &d) == 4 && d - b == 4) ++horizontal;
  }
  EXPECT_EQ(vertical, 0);
  EXPECT_EQ(horizontal, 1);
  // Across and down of 1: no path, no seams.
  f.poster = -1, f.across = 1, f.down = 1;
  const std::vector<std::string> single = Paint(p, f);
  EXPECT_FALSE(Contains(single, "SelectObject pen 0 3 0x808040"));
}

// Every painter at each of its settings, both orientations, with binding,
// staples and punches: nothing left selected or leaked, and a picture of
// each for a person to look at.
TEST_F(LayoutPreview, EverySettingPaintsCleanly) {
  HWND p = Preview(180);
  const std::string folder = uiparts::PictureFolder();
  int n = 0;
  auto check = [&](const Feed& f, const std::string& name) {
    Send(p, f);
    UpdateWindow(p);
    EXPECT_EQ(platform::GdiObjectCount(), m_gdiObjects) << name;
    if (++n % 7 == 0 || name.find("/keep") != std::string::npos) {
      EXPECT_TRUE(platform::WriteWindowPng(p, folder + "/layout-" + std::to_string(n) + ".png"));
    }
  };
  for (int orientation : {1, 2})
    for (int nup : {1, 2, 4, 6, 9, 16, 0x0102, 0x0201, 0x0203, 0x0402, 0x0505})
      for (int order : {0, 1, 2, 3, 4})
        for (int duplex : {0, 1, 2}) {
          Feed f;
          f.orientation = orientation;
          if (orientation == 2) std::swap(f.outW, f.outL), std::swap(f.maxW, f.maxL);
          f.nup = nup, f.order = order, f.duplex = duplex;
          f.binding = (nup + order) % 5, f.margin = 150;
          f.staple = order, f.punch = duplex == 0 ? 0 : duplex == 1 ? 0x2 : 0x30;
          check(f, "nup");
        }
  for (int orientation : {1, 2})
    for (int option1 : {0, 1})
      for (int option2 : {0, 1})
        for (int binding : {0, 1})
          for (int stack : {-1, 1, 4}) {
            Feed f;
            f.layout = 1, f.orientation = orientation, f.option1 = option1, f.option2 = option2;
            f.binding = binding, f.margin = 120, f.stack = stack;
            if (orientation == 2) std::swap(f.outW, f.outL);
            check(f, "booklet");
          }
  for (int orientation : {1, 2})
    for (int poster : {-1, 2, 4, 9})
      for (int marks : {0, 1})
        for (int overlap : {0, 1}) {
          Feed f;
          f.layout = 2, f.orientation = orientation, f.poster = poster, f.marks = marks, f.overlap = overlap;
          f.overlapWidth = 100;
          f.across = poster == -1 ? 3 : 2, f.down = poster == -1 ? 1 : 2;
          if (orientation == 2) std::swap(f.outW, f.outL), std::swap(f.paperW, f.paperL), std::swap(f.maxW, f.maxL);
          check(f, "poster");
        }
  Feed keep;
  keep.nup = 0x0202, keep.order = 2, keep.duplex = 1, keep.binding = 1, keep.margin = 200, keep.staple = 1;
  check(keep, "nup/keep");
  keep.layout = 1, keep.option2 = 0, keep.binding = 1;
  check(keep, "booklet/keep");
  keep.layout = 2, keep.poster = 4, keep.marks = 1, keep.overlap = 1, keep.overlapWidth = 100;
  check(keep, "poster/keep");
}

}  // namespace
