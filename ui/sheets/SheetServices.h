// What the sheet context takes from the sheet's lists and outside readers
// that have pages of their own: the installed-option query, the font
// substitution, watermark and overlay lists, the colour-matching command
// records and the support page. Each keeps the contract the context relies
// on; where the owning page is not built yet the service does the least:
// an empty list, nothing queried, the records left as the DEVMODE holds them.
#pragma once

#include "FontSubstitutions.h"
#include "InstalledOptionQuery.h"
#include "SheetContext.h"

// The sheet's lists (font substitutions: FontSubstitutions.h); 0 on success, 1 on failure (the sheet then fails).
int LoadWatermarkList(SheetContext* context);
int LoadOverlayDefinitions(SheetContext* context);
// Empty a list and free what its entries own.
void FreeWatermarkList(SheetContext* context);
void FreeOverlayDefinitions(SheetContext* context);
// The colour-matching command records of the edited DEVMODE from the
// command file (way 1) or the colour-information file (way 3).
void LoadCCMCommandsFromFile(SheetContext* context);
void LoadCCMCommandsFromInfoFile(SheetContext* context);
// The support page's dialog procedure (template 800 of its own module).
KTRV_EXPORT INT_PTR SupportPageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
