// What the sheet's modal dialogs share.
#pragma once

#include "SheetContext.h"

// Tells the property sheet that settings changed (PSM_CHANGED), only when
// the dialog's owner is a page of the sheet of `context`: a dialog opened
// outside a sheet (the print-time prompt) sends nothing to a window it does
// not know.
void MarkOwnerPageChanged(HWND dialog, const SheetContext* context);

// Adds the TrueType face names of `dialog`'s DC to its list or combo box
// `control` (each once; vertical faces, "@...", left out).
void AddTrueTypeFaces(HWND dialog, int control);
