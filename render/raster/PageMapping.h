// GDI draws on the logical page the driver reported; the page planes lie in
// device order. These move a rectangle from the logical page into page-plane
// coordinates in place: the quarter turn (landscapeSwap) and/or half turn
// (both rotation bits of PageTurnFlags), the cell offset (cellX, cellY),
// then y doubled at 600 x 1200 and both axes doubled at 300 dpi drawn
// doubled. Right and bottom stay exclusive.
#pragma once

#include "platform/WinTypes.h"

struct PDEV;

// A left or top that a turn computes by a subtraction and that comes out
// negative is set to 0; right and bottom are never clamped.
void MapRectToPage(const PDEV* pdev, RECTL* rect);
// The same without that clamp.
void MapRectToPageUnclamped(const PDEV* pdev, RECTL* rect);
