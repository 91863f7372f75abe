// The watermark preview: its messages, the text box's place for every
// placement and quadrant against worked coordinates on the GDI call record,
// frame pens, the tiled lattice, hostile values, and pictures of each for a
// person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ControlsTestSupport.h"
#include "WatermarkPreview.h"

namespace {

using uiparts::Contains;
using uiparts::Joined;

// A4 in a 200 x 200 control: a = 297000 / 184 = 1614, page 130 x 184 at (35, 8).
constexpr int kA = 1614, kW = 130, kH = 184, kX0 = 35, kY0 = 8;

// Each test makes a 200 x 200 control whose A4 page the paint record reports as drawn at (35, 8),
// 130 wide and 184 high.
class WatermarkPreview : public uiparts::ControlsTest {
 protected:
  HWND Preview() { return Create(u"ZEVPAGE_WATERMARK_CTL", 0, 10, 10, 200, 200, 40); }

  static LOGFONTW Font() {
    LOGFONTW lf{};
    std::u16string(u"DejaVu Sans").copy(lf.lfFaceName, 31);
    lf.lfWeight = 700;
    return lf;
  }
  // The paper size is packed as two words, 2100 by 2970. The angle is cut to a 16-bit word, so
  // -180 arrives as 0xFF4C. Only the last message passes a nonzero wParam, so the preview repaints
  // once, with every value already in place.
  void Feed(HWND p, const char16_t* text, int size, int angle, int placement, int frame) {
    const LOGFONTW lf = Font();
    SendMessageW(p, WPVM_SETPAPERSIZE, 0, MAKELPARAM(2100, 2970));
    SendMessageW(p, WPVM_SETFONT, 0, reinterpret_cast<LPARAM>(&lf));
    SendMessageW(p, WPVM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(p, WPVM_SETSIZE, 0, size);
    SendMessageW(p, WPVM_SETANGLE, 0, static_cast<LPARAM>(static_cast<WORD>(angle)));
    SendMessageW(p, WPVM_SETCOLOR, 0, 0x3050C0);
    SendMessageW(p, WPVM_SETPLACEMENT, 0, placement);
    SendMessageW(p, WPVM_SETFRAMESTYLE, 1, frame);
  }
  // The text's extent in the painter's font, measured apart from the control.
  static SIZE Extent(const char16_t* text, int size) {
    LOGFONTW lf = Font();
    // Rounds size * 100 / kA to the nearest whole number and adds 2; for size 144, (1614 + 28800)
    // / 3228 = 9, so the height is 11.
    lf.lfHeight = (kA + size * 200) / (2 * kA) + 2;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    SIZE s{};
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &s);
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    return s;
  }
  // The ExtTextOut line expected in the record: origin (x, y), options 0x14, clipped to the page
  // rectangle 35, 8, 165, 192.
  static std::string TextAt(int x, int y) {
    char line[96];
    std::snprintf(line, sizeof line, "ExtTextOut %d %d opts 0x14 clip %d %d %d %d \"\"", x, y, kX0, kY0, kX0 + kW,
                  kY0 + kH);
    return line;
  }
  void Picture(HWND p, const std::string& name) {
    platform::WriteWindowPng(p, uiparts::PictureFolder() + "/watermark-" + name + ".png");
  }
};

TEST_F(WatermarkPreview, TextBoxLandsWherePlacementAndAngleSay) {
  const char16_t* text = u"DRAFT";
  const SIZE e = Extent(text, 144);
  const int tw = e.cx, th = e.cy;
  ASSERT_GT(tw, th);
  // Angle 0: the box is (tw, th), the origin its bottom-left corner.
  const struct {
    int placement;
    // K and L are the top-left corner of the box; placements 0 to 2 run along the top edge, 4 to 6
    // along the bottom, and 8 centres the box just as 3 does.
    int K, L;
  } cases[] = {
      {0, kX0, kY0},
      {1, kX0 + kW / 2 - tw / 2, kY0},
      {2, kX0 + kW - tw, kY0},
      {3, kX0 + kW / 2 - tw / 2, kY0 + kH / 2 - th / 2},
      {4, kX0, kY0 + kH - th},
      {5, kX0 + kW / 2 - tw / 2, kY0 + kH - th},
      {6, kX0 + kW - tw, kY0 + kH - th},
      {8, kX0 + kW / 2 - tw / 2, kY0 + kH / 2 - th / 2},
  };
  HWND p = Preview();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.placement);
    Feed(p, text, 144, 0, c.placement, 0);
    const auto calls = PaintRecorded(p);
    // The origin is the box's bottom-left corner, so the text is drawn at L + th.
    EXPECT_TRUE(Contains(calls, TextAt(c.K, c.L + th))) << Joined(calls);
    Picture(p, "placement-" + std::to_string(c.placement));
  }
  // The quadrants at the centre: the box turns with the quadrant angle and
  // the origin moves to the corner the baseline starts from.
  const struct {
    int angle;
    // bw and bh are the turned box's size, and xo and yo place the origin inside it; at 180 the
    // origin is (tw, 0), the top-right corner, and 7071 is sin 45 degrees times 10000.
    int bw, bh, xo, yo;
  } turns[] = {
      {90, th, tw, th, tw},
      {180, tw, th, tw, 0},
      {270, th, tw, 0, 0},
      {135, (th * 7071 + tw * 7071) / 10000, (tw * 7071 + th * 7071) / 10000, (th * 7071 + tw * 7071) / 10000,
       tw * 7071 / 10000},
      {315, (th * 7071 + tw * 7071) / 10000, (tw * 7071 + th * 7071) / 10000, 0, th * 7071 / 10000},
  };
  for (const auto& t : turns) {
    SCOPED_TRACE(t.angle);
    Feed(p, text, 144, t.angle, 3, 0);
    // Placement 3 centres the turned box on the page.
    const int K = kX0 + kW / 2 - t.bw / 2, L = kY0 + kH / 2 - t.bh / 2;
    const auto calls = PaintRecorded(p);
    EXPECT_TRUE(Contains(calls, TextAt(K + t.xo, L + t.yo))) << Joined(calls);
    Picture(p, "angle-" + std::to_string(t.angle));
  }
}

TEST_F(WatermarkPreview, FramesTakeTheirPensFromTheSize) {
  HWND p = Preview();
  const struct {
    int frame, size;
    const char* pen;
  } cases[] = {{2, 221, "SelectObject pen 0 2 0x3050C0"}, {2, 222, "SelectObject pen 0 3 0x3050C0"},
               {3, 221, "SelectObject pen 0 1 0x3050C0"}, {3, 222, "SelectObject pen 0 2 0x3050C0"},
               {1, 221, "SelectObject pen 0 2 0x3050C0"}, {1, 222, "SelectObject pen 0 3 0x3050C0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " " << c.size);
    Feed(p, u"AB", c.size, 30, 3, c.frame);
    const auto calls = PaintRecorded(p);
    EXPECT_TRUE(Contains(calls, c.pen)) << Joined(calls);
    int polylines = 0;
    for (const auto& l : calls) polylines += l.rfind("Polyline", 0) == 0;
    EXPECT_EQ(polylines, c.frame == 3 ? 2 : c.frame == 2 ? 1 : 0);
    Picture(p, "frame-" + std::to_string(c.frame) + "-" + std::to_string(c.size));
  }
  // Angle 0 box: the frame's four corners around the text box.
  Feed(p, u"AB", 144, 0, 0, 2);
  const SIZE e = Extent(u"AB", 144);
  // The frame is 1.2 text heights plus 4 high and grows in width by twice the added height, less
  // 4; with a text height of 11 that gives fh = 17 and fw = cx + 8.
  const int fh = e.cy * 120 / 100 + 4, fw = e.cx + 2 * (fh - e.cy) - 4;
  char box[160];
  // Bottom-left, bottom-right, top-right, top-left, then back to the start to close the frame.
  std::snprintf(box, sizeof box, "Polyline (%d,%d) (%d,%d) (%d,%d) (%d,%d) (%d,%d)", kX0, kY0 + fh, kX0 + fw, kY0 + fh,
                kX0 + fw, kY0, kX0, kY0, kX0, kY0 + fh);
  const auto calls = PaintRecorded(p);
  EXPECT_TRUE(Contains(calls, box)) << Joined(calls);
  // Turned by 30 degrees at the bottom right: the frame sits in the corner
  // by its turned width and height, which differ for a long text.
  Feed(p, u"DRAFT", 144, 30, 6, 2);
  const SIZE t = Extent(u"DRAFT", 144);
  const int th = t.cy * 120 / 100 + 4, tw = t.cx + 2 * (th - t.cy) - 4;
  // sin 30 and cos 30 in ten-thousandths.
  constexpr int kS30 = 5000, kC30 = 8660;
  // The bounding box of the frame turned by 30 degrees.
  const int turnedW = (kC30 * tw + kS30 * th) / 10000, turnedH = (kS30 * tw + kC30 * th) / 10000;
  ASSERT_NE(turnedW, turnedH);
  const int K = kX0 + kW - turnedW, L = kY0 + kH - turnedH;
  // Each corner of the turned frame touches one side of the bounding box, starting from the bottom
  // side.
  std::snprintf(box, sizeof box, "Polyline (%d,%d) (%d,%d) (%d,%d) (%d,%d) (%d,%d)", K + kS30 * th / 10000, L + turnedH,
                K + turnedW, L + kC30 * th / 10000, K + kC30 * tw / 10000, L, K, L + kS30 * tw / 10000,
                K + kS30 * th / 10000, L + turnedH);
  const auto turned = PaintRecorded(p);
  EXPECT_TRUE(Contains(turned, box)) << box << "\n" << Joined(turned);
}

TEST_F(WatermarkPreview, TiledTextCoversThePageAsPaths) {
  HWND p = Preview();
  for (int angle : {0, 45, 120, 200, 300}) {
    SCOPED_TRACE(angle);
    // Placement 7 tiles the text; frame 2 is asked for but must not be drawn.
    Feed(p, u"COPY", 40, angle, 7, 2);
    const auto calls = PaintRecorded(p);
    int texts = 0, polylines = 0;
    for (const auto& l : calls) {
      texts += l.rfind("ExtTextOut", 0) == 0;
      polylines += l.rfind("Polyline", 0) == 0;
    }
    EXPECT_GT(texts, 6);
    EXPECT_EQ(polylines, 0);  // no frame when tiled
    Picture(p, "tiled-" + std::to_string(angle));
  }
  // The whole page gets ink somewhere near each corner.
  Feed(p, u"COPY", 40, 0, 7, 0);
  UpdateWindow(p);
  int inked = 0;
  // Counts non-white pixels in 17 x 17 squares near the page's top-left and bottom-right corners.
  for (auto [x, y] : {std::pair{kX0 + 10, kY0 + 10}, {kX0 + kW - 30, kY0 + kH - 10}})
    for (int dy = -8; dy <= 8; ++dy)
      for (int dx = -8; dx <= 8; ++dx) inked += Pixel(p, x + dx, y + dy) != 0xFFFFFF;
  EXPECT_GT(inked, 10);
}

TEST_F(WatermarkPreview, MessagesStoreBoundedValues) {
  HWND p = Preview();
  std::u16string longText(200, u'X');
  SendMessageW(p, WPVM_SETTEXT, 0, reinterpret_cast<LPARAM>(longText.c_str()));
  {
    LockedState<WatermarkPreviewState> s(p);
    ASSERT_TRUE(s);
    // The 200-character text is cut to 63.
    EXPECT_EQ(lstrlenW(s->text), 63);
  }
  const struct {
    UINT message;
    LPARAM value;
    int angle;
    COLORREF colour;
  } cases[] = {{WPVM_SETANGLE, 725, 5, 0}, {WPVM_SETANGLE, 0xFF4C /* -180 */, 180, 0},
               {WPVM_SETANGLE, 360, 0, 0}, {WPVM_SETCOLORPRESET, 0, 0, 0xFFFFFF},
               {WPVM_SETCOLORPRESET, 50, 0, 0x808080}, {WPVM_SETCOLORPRESET, 7, 0, 0}};
  for (const auto& c : cases) {
    // Resetting the angle first lets the colour-preset rows expect angle 0.
    SendMessageW(p, WPVM_SETANGLE, 0, 0);
    SendMessageW(p, c.message, 0, c.value);
    LockedState<WatermarkPreviewState> s(p);
    EXPECT_EQ(s->angle, c.angle) << c.value;
    if (c.message == WPVM_SETCOLORPRESET) {
      EXPECT_EQ(s->colour, c.colour);
    }
  }
  // "!" clears the text: outline only, no text, no frame.
  Feed(p, u"!", 144, 0, 3, 3);
  const auto calls = PaintRecorded(p);
  for (const auto& l : calls) {
    EXPECT_NE(l.rfind("ExtTextOut", 0), 0u) << l;
    EXPECT_NE(l.rfind("Polyline", 0), 0u) << l;
  }
  // The page outline lies one pixel outside the page: 35 - 1, 8 - 1, 165 + 1 and 192 + 1.
  EXPECT_TRUE(Contains(calls, "Rectangle 34 7 166 193")) << Joined(calls);
  // Only a nonzero wParam repaints.
  EXPECT_EQ(SendMessageW(p, WPVM_SETSIZE, 0, 10), 0);
  EXPECT_TRUE(PaintRecorded(p).empty());
  EXPECT_EQ(SendMessageW(p, WPVM_REALIZEPALETTE, 0, 0), 0x3050C0);  // the colour
  // Back at the GDI object count the fixture recorded, so painting left no objects behind.
  EXPECT_EQ(platform::GdiObjectCount(), m_gdiObjects);
}

TEST_F(WatermarkPreview, NothingFedShowsTheFrameOnly) {
  HWND p = Preview();
  const auto calls = PaintRecorded(p);
  // With nothing fed, no page outline is drawn, only the line along the control's top edge.
  for (const auto& l : calls) EXPECT_EQ(l.find("Rectangle"), std::string::npos) << l;
  EXPECT_TRUE(Contains(calls, "LineTo 199 0"));
}

}  // namespace
