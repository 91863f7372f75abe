// The Advanced dialog (template 1201), opened from the Job Options page:
// the detail switches, black finish, over-print, the line mode, the colour
// bit and the print density, kept in working copies until OK. The thinning
// and toner-saving sliders write their field as soon as they are released,
// so Cancel keeps what they set.
#pragma once

#include "SheetContext.h"

inline constexpr WORD kAdvancedTemplate = 1201;

// 1 (OK: the working copies written) or 2 (Cancel).
INT_PTR RunAdvancedDialog(HWND owner, SheetContext* context);

// The slider position of a value in a step list; `fallback` when absent.
int SliderPosition(const int* steps, int count, int value, int fallback);

KTRV_EXPORT INT_PTR AdvancedDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
