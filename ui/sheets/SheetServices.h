// What the sheet context takes from the sheet's lists and outside readers
// that have pages of their own: the installed-option query, the font
// substitution, watermark and overlay lists, the colour-matching command
// records and the support page. Each keeps the contract the context relies
// on; where the owning page is not built yet the service does the least:
// an empty list, nothing queried, the records left as the DEVMODE holds them.
#pragma once

#include "ColorMatchingCommands.h"
#include "FontSubstitutions.h"
#include "InstalledOptionQuery.h"
#include "OverlayDefinitions.h"
#include "SheetContext.h"
#include "WatermarkList.h"

// The support page's dialog procedure (template 800 of its own module;
// SupportPage.h).
KTRV_EXPORT INT_PTR SupportPageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
