// The layout preview control ("ZEVLAYOUTPREVIEW_CTL"): the picture of how a
// job's pages land on the sheet. The page feeds it every value through the
// LPVM_* messages (ControlMessages.h) and asks it to repaint; three painters
// draw the N-up, booklet and poster layouts.
#pragma once

#include <cstdint>

#include "platform/Win32.h"
#include "platform/WinGdi.h"
#include "platform/WinUser.h"

// The control's state block, zero when created. Lengths in 0.1 mm.
struct LayoutPreviewState {
  std::int16_t paperWidth;     // sheet as oriented (poster painter)
  std::int16_t paperLength;
  std::int16_t orientation;    // 1 portrait, 2 landscape
  std::int16_t maxWidth;       // the model's largest paper as oriented: the scale reference
  std::int16_t maxLength;
  std::uint16_t nup;           // below 256 pages per sheet, else across << 8 | down
  std::int32_t border;         // page cells framed in the shadow colour
  std::int16_t paperKind;      // kept, not drawn
  std::int16_t order;          // page order 0..4
  std::int16_t duplex;         // 0 one-sided, 1 long edge, 2 short edge
  std::int16_t binding;        // 0 none, 1 left, 2 top, 3 right, 4 bottom
  std::int16_t bindingMargin;
  std::int16_t layoutMode;     // 0 N-up, 1 booklet, 2 poster
  std::int16_t outputWidth;    // the sheet printed on, as oriented
  std::int16_t outputLength;
  std::int16_t punch;          // nibbles: positions of 2, 3 and (byte) 4 holes
  std::int16_t staple;         // 0 none, 1..4
  std::int16_t posterSetting;  // 4, 9, -1 (as given), other (2 tiles)
  std::int16_t posterAcross;
  std::int16_t posterDown;
  std::int32_t posterMarks;
  std::int32_t posterOverlap;
  std::int16_t posterOverlapWidth;
  std::int16_t posterDirection;
  std::int16_t bookletOption1; // first page on the right half
  std::int16_t bookletOption2; // two pictures per half, spread turned
  HMODULE resourceModule;      // the dialog module holding the page pictures
  std::int32_t colourPictures;
  std::int32_t bookletStack;   // -1: the default stack
  std::int32_t stateFlag;      // kept, not drawn
};
static_assert(sizeof(LayoutPreviewState) == 88);

// The four pens every painter gets: black, button highlight, shadow, face.
struct PreviewPens {
  HPEN black;
  HPEN highlight;
  HPEN shadow;
  HPEN face;
};

// Frame and painter of the given state into the control's client area.
void PaintLayoutPreview(HWND window, HDC dc);
void PaintNupLayout(HWND window, HDC dc, const LayoutPreviewState& state, RECT* rect, const PreviewPens& pens);
void PaintBookletLayout(HWND window, HDC dc, const LayoutPreviewState& state, RECT* rect, const PreviewPens& pens);
void PaintPosterLayout(HWND window, HDC dc, const LayoutPreviewState& state, RECT* rect, const PreviewPens& pens);

// The page number of cell (row, column) of a descriptor in an order (0..4).
struct NupDescriptor {
  int pages;
  int orientation;
  bool turned;
  int across;
  int down;
};
// The descriptor of a nup word and orientation; false when there is none.
bool FindNupDescriptor(unsigned nup, int orientation, NupDescriptor* out);
int NupPageNumber(const NupDescriptor& d, int order, int row, int column);

// The previews' sunken edge around `client` (the client rectangle less one
// on the right and bottom); the DC's pen is back afterwards and returned.
HGDIOBJ DrawPreviewEdge(HDC dc, const RECT& client, HPEN shadow, HPEN highlight);

// Shared drawing conventions of the painters.
enum class ArrowDirection { Up, Down, Left, Right };
// The page-order path: a 3-pixel polyline in brush colour 0x808040 with
// R2_MASKPEN, a filled circle of radius 5 at the first point and an arrow
// head at the last.
void DrawOrderPath(HDC dc, const POINT* points, int count, ArrowDirection arrow);
// A page picture from the resource module stretched over the rectangle
// (COLORONCOLOR); a picture that cannot be loaded leaves the place blank.
void DrawPagePicture(HDC dc, HMODULE module, int id, int x, int y, int width, int height, DWORD rop);
// Ids of the N-up and poster painters' page pictures.
int PagePictureId(const LayoutPreviewState& state, bool firstPage);
