#include "PageMapping.h"

#include "Pdev.h"

namespace {

void MapRect(const PDEV* pdev, RECTL* rect, bool clamp) {
  const bool swap = pdev->landscapeSwap != 0;
  const bool half = IsPageTurned(pdev);

  // The logical page's extent in the turn's frame. An N-up page turns within
  // the page GDI draws on, its cell, also where the cell is fitted to the
  // page's shape (columns other than rows), and not within the device page's
  // share per cell (pageWidth / columns by pageHeight / rows): that share is
  // longer than a fitted cell, and a turn within it would move the page by the
  // difference, over its neighbour and past the sheet.
  long long pw, ph;
  if (pdev->nupFlags != 0) {
    pw = swap ? pdev->logicalHeight : pdev->logicalWidth;
    ph = swap ? pdev->logicalWidth : pdev->logicalHeight;
  } else {
    pw = swap ? pdev->cellHeight : pdev->cellWidth;
    ph = swap ? pdev->cellWidth : pdev->cellHeight;
  }

  const long long l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  long long left = l, top = t, right = r, bottom = b;
  bool leftSubtracted = false, topSubtracted = false;
  if (swap && !half) {
    left = t;
    right = b;
    top = ph - r;
    bottom = ph - l;
    topSubtracted = true;
  } else if (swap) {
    left = pw - b;
    right = pw - t;
    top = l;
    bottom = r;
    leftSubtracted = true;
  } else if (half) {
    left = pw - r;
    right = pw - l;
    top = ph - b;
    bottom = ph - t;
    leftSubtracted = topSubtracted = true;
  }
  if (clamp) {
    if (leftSubtracted && left < 0) left = 0;
    if (topSubtracted && top < 0) top = 0;
  }

  left += pdev->cellX;
  right += pdev->cellX;
  top += pdev->cellY;
  bottom += pdev->cellY;

  if (pdev->resolution == 600 && (pdev->resolutionFlags & kResolution600x1200)) {
    top *= 2;
    bottom *= 2;
  } else if (pdev->resolution == 300 && (pdev->resolutionFlags & kResolutionDoubled300)) {
    left *= 2;
    right *= 2;
    top *= 2;
    bottom *= 2;
  }
  rect->left = static_cast<LONG>(left);
  rect->top = static_cast<LONG>(top);
  rect->right = static_cast<LONG>(right);
  rect->bottom = static_cast<LONG>(bottom);
}

}  // namespace

void MapRectToPage(const PDEV* pdev, RECTL* rect) { MapRect(pdev, rect, true); }
void MapRectToPageUnclamped(const PDEV* pdev, RECTL* rect) { MapRect(pdev, rect, false); }
