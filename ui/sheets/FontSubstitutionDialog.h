// The font substitution dialog (template 1600): the TrueType download
// choice, the use of the substitution table and the table itself.
#pragma once

#include "FontSubstitutions.h"

inline constexpr WORD kFontSubstitutionTemplate = 1600;

// Runs the dialog modally over `owner`: 1 (OK: the table saved) or 2 (Cancel:
// the DEVMODE as the dialog found it, restores and saved sets included, and
// the table as the INI holds it, with what Add printer fonts saved).
INT_PTR RunFontSubstitutionDialog(HWND owner, SheetContext* context);

// WM_INITDIALOG takes the SheetContext.
KTRV_EXPORT INT_PTR FontDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
