// The overlay: one bitmap (from the overlay file or the overlay escape)
// converted through the colour module and ORed into every page's planes.
// It only adds ink.
#pragma once

#include "Pdev.h"

// Merges the overlay's share of page lines [firstLine, endLine) (source
// lines, before any doubling) into four plane pointers at the device line of
// firstLine (null pointers skipped). 0 when there is no overlay, else 1.
BOOL OverlayBandLines(PDEV* pdev, int32_t firstLine, int32_t endLine, int32_t rightLimit, BYTE* planes[4]);
// The same for whole planes over `rect` (callers pass the whole page).
BOOL OverlayPage(PDEV* pdev, const RECTL& rect, BYTE* planes[4]);
