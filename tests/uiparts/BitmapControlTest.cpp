// The bitmap control: recolouring identities, pictures read as untrusted
// data, magenta transparency and the checked frame in pixels, push-button
// behaviour, and what is drawn without a picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BitmapControl.h"
#include "ControlMessages.h"
#include "ControlsTestSupport.h"

namespace {

using uiparts::Commands;
using uiparts::Contains;

TEST(Recolour, GainAndBiasIdentities) {
  struct Case {
    int contrast, offset, gain, bias;
  } cases[] = {{0, 0, 100, 0}, {128, 0, 0, 12800}, {128, 20, 0, 14800}, {-128, 0, 0, 12800},
               {-64, 0, 50, 6400}, {64, 0, 200, -12800}, {300, 0, 0, 12800}, {0, 400, 100, 25500}};
  for (const Case& c : cases) {
    int gain, bias;
    ChannelGainBias(c.contrast, c.offset, &gain, &bias);
    EXPECT_EQ(gain, c.gain) << c.contrast << "/" << c.offset;
    EXPECT_EQ(bias, c.bias) << c.contrast << "/" << c.offset;
  }
  // All zeros change no colour; full contrast flattens every channel to
  // 128 + offset; saturation shifted down to grey keeps the value.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 85) {
        BYTE cr = static_cast<BYTE>(r), cg = static_cast<BYTE>(g), cb = static_cast<BYTE>(b);
        RecolourColour(RecolourParams{}, &cr, &cg, &cb);
        EXPECT_EQ(cr, r);
        EXPECT_EQ(cg, g);
        EXPECT_EQ(cb, b);
        RecolourParams flat{{10, 0, -10}, {128, 128, 128}, 0};
        cr = static_cast<BYTE>(r), cg = static_cast<BYTE>(g), cb = static_cast<BYTE>(b);
        RecolourColour(flat, &cr, &cg, &cb);
        EXPECT_EQ(cr, 138);
        EXPECT_EQ(cg, 128);
        EXPECT_EQ(cb, 118);
        RecolourParams grey{{0, 0, 0}, {0, 0, 0}, -100};
        cr = static_cast<BYTE>(r), cg = static_cast<BYTE>(g), cb = static_cast<BYTE>(b);
        RecolourColour(grey, &cr, &cg, &cb);
        const int v = std::max({r, g, b});
        EXPECT_TRUE(cr == v && cg == v && cb == v);
      }
  // A partial saturation shift in each hue sector, rebuilt from hue,
  // saturation and value (worked by hand from the conversion's formulas).
  const struct {
    BYTE in[3];
    int shift;
    BYTE out[3];
  } sectors[] = {
      {{200, 100, 50}, -20, {200, 128, 90}},  // sector 0: (V, t, p)
      {{150, 200, 50}, -20, {164, 200, 90}},  // 1: (q, V, p)
      {{50, 200, 150}, -20, {90, 200, 164}},  // 2: (p, V, t)
      {{50, 150, 200}, -20, {90, 164, 200}},  // 3: (p, q, V)
      {{150, 50, 200}, -20, {164, 90, 200}},  // 4: (t, p, V)
      {{200, 50, 150}, -20, {200, 90, 164}},  // 5: (V, p, q)
      {{150, 200, 50}, 20, {138, 200, 10}},
      {{50, 150, 200}, 20, {10, 138, 200}},
      {{200, 50, 150}, 20, {200, 10, 138}},
  };
  for (const auto& c : sectors) {
    SCOPED_TRACE(testing::Message() << int{c.in[0]} << "," << int{c.in[1]} << "," << int{c.in[2]} << " by "
                                    << c.shift);
    BYTE red = c.in[0], green = c.in[1], blue = c.in[2];
    RecolourColour(RecolourParams{{0, 0, 0}, {0, 0, 0}, static_cast<int16_t>(c.shift)}, &red, &green, &blue);
    EXPECT_EQ(red, c.out[0]);
    EXPECT_EQ(green, c.out[1]);
    EXPECT_EQ(blue, c.out[2]);
  }
  // A full saturation shift of a pale red gives pure red at its value.
  BYTE r = 200, g = 100, b = 100;
  RecolourColour(RecolourParams{{0, 0, 0}, {0, 0, 0}, 100}, &r, &g, &b);
  EXPECT_EQ(r, 200);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
}

// A packed DIB of `bits` per pixel with `used` colours declared, of `size`
// bytes in all.
std::vector<BYTE> Dib(WORD bits, DWORD used, std::size_t tableEntries, std::size_t size) {
  std::vector<BYTE> d(size, 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(d.data());
  h->biSize = 40, h->biWidth = 2, h->biHeight = 2, h->biPlanes = 1, h->biBitCount = bits, h->biClrUsed = used;
  (void)tableEntries;
  return d;
}

TEST(PackedDib, ReadsOnlyWhatTheResourceHolds) {
  PackedDib dib;
  // 8 bits, full table (1,024 bytes) and 2 rows of 4 bytes.
  EXPECT_TRUE(ReadPackedDib(Dib(8, 0, 256, 40 + 1024 + 8).data(), 40 + 1024 + 8, &dib));
  EXPECT_EQ(dib.colourCount, 256u);
  // A table that runs past the resource, and rows cut short, are refused.
  EXPECT_FALSE(ReadPackedDib(Dib(8, 0, 256, 40 + 1000).data(), 40 + 1000, &dib));
  EXPECT_FALSE(ReadPackedDib(Dib(8, 2, 2, 40 + 8 + 4).data(), 40 + 8 + 4, &dib));
  EXPECT_TRUE(ReadPackedDib(Dib(8, 2, 2, 40 + 8 + 8).data(), 40 + 8 + 8, &dib));
  EXPECT_EQ(dib.colourCount, 2u);  // fewer colours than the depth allows
  // More colours declared than 8 bits can index are refused, not read.
  EXPECT_FALSE(ReadPackedDib(Dib(8, 70000, 0, 4096).data(), 4096, &dib));
  // 32 bits without a table: no palette (rather than one entry made of pixels).
  EXPECT_TRUE(ReadPackedDib(Dib(32, 0, 0, 40 + 16).data(), 40 + 16, &dib));
  EXPECT_EQ(dib.colourCount, 0u);
  EXPECT_EQ(CreateDibPalette(dib, nullptr), nullptr);
  EXPECT_TRUE(ReadPackedDib(Dib(24, 0, 0, 40 + 16).data(), 40 + 16, &dib));
  EXPECT_EQ(CreateDibPalette(dib, nullptr), nullptr);
  EXPECT_FALSE(ReadPackedDib(Dib(7, 0, 0, 200).data(), 200, &dib));
  EXPECT_FALSE(ReadPackedDib(Dib(8, 0, 0, 39).data(), 39, &dib));
}

class BitmapControl : public uiparts::ControlsTest {};

TEST_F(BitmapControl, MagentaShowsTheBackgroundThrough) {
  // The logo (64 x 32, magenta round a white plate) centred in 80 x 40.
  HWND b = Create(u"ZEVBITMAP_CTL", 0x000A, 20, 20, 80, 40, 60);
  ASSERT_NE(b, nullptr);
  SendMessageW(b, MBM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), 330);
  UpdateWindow(b);
  EXPECT_EQ(Pixel(b, 8, 4), uiparts::kParentColour);   // the picture's corner: magenta
  EXPECT_EQ(Pixel(b, 8 + 5, 4 + 6), 0xFFFFFFu);         // the plate
  EXPECT_EQ(Pixel(b, 2, 2), uiparts::kParentColour);   // outside the picture
  EXPECT_TRUE(platform::WriteWindowPng(b, uiparts::PictureFolder() + "/bitmap-logo.png"));
  // Opaque style: magenta stays magenta.
  SetWindowLongPtrW(b, GWL_STYLE, GetWindowLongPtrW(b, GWL_STYLE) | MBS_OPAQUE);
  InvalidateRect(b, nullptr, TRUE);
  UpdateWindow(b);
  EXPECT_EQ(Pixel(b, 8, 4), kTransparentMagenta);
  DestroyWindow(b);
  EXPECT_EQ(platform::GdiObjectCount(), m_gdiObjects);
}

TEST_F(BitmapControl, PalettesOnlyForPicturesWithAColourTable) {
  platform::SetPaletteDisplay(true);
  HWND b = Create(u"ZEVBITMAP_CTL", 0x000A, 0, 0, 80, 40, 60);
  SendMessageW(b, MBM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), 120);  // 24 bits
  EXPECT_EQ(SendMessageW(b, WM_QUERYNEWPALETTE, 0, 0), 0);
  SendMessageW(b, MBM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), 330);  // 8 bits
  platform::SetPaletteDisplay(true);  // its colours out of the system palette again
  EXPECT_GT(SendMessageW(b, WM_QUERYNEWPALETTE, 0, 0), 0);
  EXPECT_EQ(SendMessageW(b, WM_QUERYNEWPALETTE, 0, 0), 0);  // realised already
  platform::SetPaletteDisplay(false);
  // A resource the module lacks: no picture, nothing but the background.
  SendMessageW(b, MBM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), 9999);
  EXPECT_EQ(SendMessageW(b, MBM_GETBITMAP, 0, 0), 0);
}

TEST_F(BitmapControl, RecolouredPaletteFollowsTheParameters) {
  HWND b = Create(u"ZEVBITMAP_CTL", 0x000A | MBS_RECOLOR, 0, 0, 80, 40, 60);
  const RecolourParams flat{{0, 0, 0}, {128, 128, 128}, 0};
  SendMessageW(b, MBM_SETRECOLOR, 0, reinterpret_cast<LPARAM>(&flat));
  SendMessageW(b, MBM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), 330);
  UpdateWindow(b);
  // Every colour flattened to grey 128, magenta included: nothing is
  // transparent any more and the plate is grey.
  EXPECT_EQ(Pixel(b, 8 + 5, 4 + 6), 0x808080u);
}

TEST_F(BitmapControl, WithoutTheRecolourStyleTheParametersChangeNothing) {
  HWND b = Create(u"ZEVBITMAP_CTL", 0x000A, 0, 0, 80, 40, 60);
  const RecolourParams flat{{0, 0, 0}, {128, 128, 128}, 0};
  SendMessageW(b, MBM_SETRECOLOR, 0, reinterpret_cast<LPARAM>(&flat));
  SendMessageW(b, MBM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), 330);
  UpdateWindow(b);
  EXPECT_EQ(Pixel(b, 8 + 5, 4 + 6), 0xFFFFFFu);              // the plate stays white
  EXPECT_EQ(Pixel(b, 8, 4), uiparts::kParentColour);         // magenta stays transparent
}

TEST_F(BitmapControl, PushButtonNotifiesOnlyWhenReleasedOnThePicture) {
  HWND b = Create(u"ZEVBITMAP_CTL", MBS_PUSHBUTTON | 0x000A, 0, 0, 80, 40, 60);
  SendMessageW(b, MBM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), 330);
  platform::MouseDown(b, 40, 20);
  platform::MouseUp(b, 40, 20);
  ASSERT_EQ(Commands().size(), 1u);
  EXPECT_EQ(Commands()[0].first, 60u);
  EXPECT_EQ(Commands()[0].second, kBitmapButtonClicked);
  platform::MouseDown(b, 40, 20);
  platform::MouseMove(b, 2, 2);
  platform::MouseUp(b, 2, 2);  // outside the picture
  EXPECT_EQ(Commands().size(), 1u);
  SetFocus(b);
  platform::PressKey(VK_SPACE);
  EXPECT_EQ(Commands().size(), 2u);
  // Disabled: no reaction.
  SendMessageW(b, MBM_SETDISABLED, 1, 1);
  platform::MouseDown(b, 40, 20);
  platform::MouseUp(b, 40, 20);
  EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(BitmapControl, CheckedClassicFrameIsACheckerboard) {
  // The logo centred in 100 x 50 at (18, 9); its magenta corner shows the
  // frame's face behind it.
  HWND b = Create(u"ZEVBITMAP_CTL", MBS_BUTTONFRAME | 0x000A, 0, 0, 100, 50, 60);
  SendMessageW(b, MBM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), 330);
  SendMessageW(b, MBM_SETCHECK, 1, 1);
  UpdateWindow(b);
  const COLORREF face = GetSysColor(COLOR_BTNFACE), highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF a = Pixel(b, 18, 9), c = Pixel(b, 19, 9);
  EXPECT_NE(a, c);
  EXPECT_TRUE((a == face && c == highlight) || (a == highlight && c == face));
  SendMessageW(b, MBM_SETCHECK, 0, 1);
  UpdateWindow(b);
  EXPECT_EQ(Pixel(b, 18, 9), face);
  EXPECT_EQ(Pixel(b, 19, 9), face);
}

TEST_F(BitmapControl, WithoutAPictureNoCaptionAndNoFocus) {
  HWND b = Create(u"ZEVBITMAP_CTL", MBS_PUSHBUTTON | MBS_FOCUSRECT | 0x30 | 0x80 | 0x000A, 0, 0, 80, 40, 60, u"Logo");
  SetFocus(b);
  InvalidateRect(b, nullptr, TRUE);
  const std::vector<std::string> calls = PaintRecorded(b);
  for (const std::string& l : calls) {
    EXPECT_NE(l.rfind("ExtTextOut", 0), 0u) << l;
    EXPECT_NE(l.rfind("DrawFocusRect", 0), 0u) << l;
  }
  SendMessageW(b, MBM_SETBITMAP, reinterpret_cast<WPARAM>(m_dialogs), 330);
  InvalidateRect(b, nullptr, TRUE);
  const std::vector<std::string> with = PaintRecorded(b);
  bool text = false, focus = false;
  for (const std::string& l : with) {
    text = text || l.find("\"Logo\"") != std::string::npos;
    focus = focus || l.rfind("DrawFocusRect", 0) == 0;
  }
  EXPECT_TRUE(text);
  EXPECT_TRUE(focus);
}

TEST_F(BitmapControl, StateBlockFailureRefusesTheWindow) {
  platform::HeapFailNthAllocation(1);
  EXPECT_EQ(Create(u"ZEVBITMAP_CTL", 0, 0, 0, 10, 10, 61), nullptr);
  platform::HeapFailNthAllocation(0);
}

}  // namespace
