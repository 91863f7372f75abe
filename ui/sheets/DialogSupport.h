// What the sheet's modal dialogs share.
#pragma once

#include <functional>
#include <span>

#include "SheetContext.h"

// Tells the property sheet that settings changed (PSM_CHANGED), only when
// the dialog's owner is a page of the sheet of `context`: a dialog opened
// outside a sheet (the print-time prompt) sends nothing to a window it does
// not know.
void MarkOwnerPageChanged(HWND dialog, const SheetContext* context);

// Adds the TrueType face names of `dialog`'s DC to its list or combo box
// `control` (each once; vertical faces, "@...", left out).
void AddTrueTypeFaces(HWND dialog, int control);

// Gives a report-view list its columns once (a list whose header already
// has columns keeps them): the titles are strings of `strings`, column i
// `width(i, client width of the list)` wide.
void SetListColumns(HWND list, HMODULE strings, std::span<const UINT> titles,
                    const std::function<int(int column, int listWidth)>& width);
