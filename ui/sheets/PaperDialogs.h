// The paper dialogs: the custom paper size (templates 1900 and 1901, in
// millimetres or inches within the model's custom-size limits) and the
// custom N-up grid. Sizes are kept in 0.1 mm; inch texts show 0.01 inch.
#pragma once

#include <string>

#include "SheetContext.h"

#include "FreeSizeRequest.h"

// 0.1 mm to 0.01 inch, rounded: (v x 100 + 127) / 254.
inline int TenthsMmToHundredthsInch(int v) { return (v * 100 + 127) / 254; }
// 0.01 inch to 0.1 mm, rounded: (c x 2540 + 500) / 1000.
inline int HundredthsInchToTenthsMm(int c) { return (c * 2540 + 500) / 1000; }

// An edit's text read in a unit (0 mm with one decimal, 1 inch with two):
// the value in 0.1 mm and whether it lay inside the limits of that unit.
// Inch values inside the inch range are clamped into the millimetre limits
// after the conversion; those outside are converted only.
struct SizeReading {
  int tenthsMm;
  bool inRange;
};
SizeReading ReadSizeText(LPCWSTR text, int unit, int minimum, int maximum);
// The text of a size in a unit: "210.0" or "8.27".
std::u16string SizeText(int tenthsMm, int unit);

KTRV_EXPORT INT_PTR DialogDm_FreeSize(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
KTRV_EXPORT INT_PTR DialogDm_POSCustom(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
