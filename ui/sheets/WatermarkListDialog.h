// The watermark list dialog (template 901), opened from the Job Options
// page: chooses the watermark of the job from the machine's list, adds,
// changes and deletes entries (through the edit dialog, template 1000), and
// writes the list back only on OK. Cancel reloads the list and restores the
// watermark chosen when the dialog opened.
#pragma once

#include "SheetContext.h"

inline constexpr WORD kWatermarkListTemplate = 901;
inline constexpr int kMaxWatermarkListItems = 17;  // 16 watermarks and the none entry

// 1 (OK: the list saved) or 2 (Cancel).
INT_PTR RunWatermarkListDialog(HWND owner, SheetContext* context);

KTRV_EXPORT INT_PTR WatermarkDlg(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
