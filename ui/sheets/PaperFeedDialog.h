// The Paper Feed Options dialog (template 600), opened from the Setup page:
// fit to page with its output paper, the cover page with its tray and media,
// the feed flags, the automatic tray switch and manual feed. Cancel puts
// back the whole DEVMODE as the dialog found it.
#pragma once

#include "SheetContext.h"

inline constexpr WORD kPaperFeedTemplate = 600;

void RefreshPaperFeedDialog(HWND window, SheetContext* context);
int FillOutputSizeList(HWND window, SheetContext* context);

KTRV_EXPORT INT_PTR PaperFeedDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
