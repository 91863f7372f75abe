// The watermark preview control ("ZEVPAGE_WATERMARK_CTL"): a page outline
// with the watermark text on it in its font, size, colour and angle, at one
// of nine placements or repeated over the page, optionally framed. The
// watermark dialogs send it every value through the WPVM_* messages.
#pragma once

#include <cstdint>

#include "platform/Win32.h"
#include "platform/WinGdi.h"
#include "platform/WinUser.h"

// Each stores its value (in lParam) and returns 0; a nonzero wParam then
// invalidates the whole control. WPVM_REALIZEPALETTE returns the colour.
enum : UINT {
  WPVM_SETPAPERSIZE = 0x1107,         // width | length << 16 (0.1 mm)
  WPVM_SETOFFSET = 0x1108,            // x | y << 16
  WPVM_SETFONT = 0x1109,              // const LOGFONTW*
  WPVM_SETANGLE = 0x110A,             // degrees counter-clockwise
  WPVM_SETSIZE = 0x110B,              // text size
  WPVM_SETCOLORPRESET = 0x110C,       // 0 white, 50 grey, other black
  WPVM_SETCOLOR = 0x110D,             // COLORREF
  WPVM_REALIZEPALETTE = 0x110E,
  WPVM_SETTEXT = 0x110F,              // LPCWSTR; "!" clears the text
  WPVM_SETPLACEMENT = 0x1123,         // 0..8
  WPVM_SETPRINTABLEMARGINS = 0x1124,  // x | y << 16
  WPVM_SETMODELMARGINS = 0x1125,      // x | y << 16
  WPVM_SETFRAMESTYLE = 0x1127,        // 0 none, 1 circle, 2 box, 3 double box
};

inline constexpr int kWatermarkPreviewTextChars = 64;

struct WatermarkPreviewState {
  std::int16_t paperWidth;
  std::int16_t paperLength;
  std::int16_t offsetX;
  std::int16_t offsetY;
  std::int16_t size;    // also picks the frame pens (threshold 222)
  std::int16_t angle;   // kept in 0..359
  COLORREF colour;
  HPALETTE palette;     // own palette for palette displays, owned by the control
  LOGFONTW font;        // height, width and escapement are the painter's
  WCHAR text[kWatermarkPreviewTextChars];  // at most 63 characters
  std::int16_t placement;
  std::int16_t printableMarginX;
  std::int16_t printableMarginY;
  std::int16_t modelMarginX;
  std::int16_t modelMarginY;
  std::int16_t frameStyle;
};
static_assert(sizeof(LOGFONTW) == 92);

// The control's picture into `dc` (its client area).
void PaintWatermarkPreview(HWND window, HDC dc);
