// The Finishing Options dialog (template 700) and the poster custom dialog
// (template 800), opened from the Setup page: the details of the layout in
// use (N-up order and border, booklet options, poster tiles and marks) and
// the binding with its margin. Cancel puts back the whole DEVMODE as the
// dialog found it, Restore All Defaults included.
#pragma once

#include "SheetContext.h"

inline constexpr WORD kFinishingTemplate = 700;
inline constexpr WORD kPosterCustomTemplate = 800;

void RefreshFinishingDialog(HWND window, SheetContext* context);
// The binding list 730 of this dialog (the Setup page's rule with the
// duplex edges judged by the paper's own shape).
int FillFinishingBindingList(HWND window, const SheetContext* context);
// How hundredths of an inch become 0.1 mm: rounded as (c x 2540 + 500) /
// 1000 while the user types or spins, truncated as c x 254 / 100 at OK.
enum class InchConversion { kRounded, kTruncated };
// A margin or overlap text (mm with one decimal, or inches with two when
// the user's measure is U.S.) in 0.1 mm; false for a text that is no number.
bool ParseMarginText(LPCWSTR text, bool inches, InchConversion conversion, int* tenthsMm);

KTRV_EXPORT INT_PTR FinishingDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
KTRV_EXPORT INT_PTR PosterCustomDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
