// What the sheet's modal dialogs share.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "SheetContext.h"

// Tells the property sheet that settings changed (PSM_CHANGED for its shown
// page), only when the dialog was opened from a page of the sheet of
// `context`, directly or over another of its dialogs: a dialog opened
// outside a sheet (the print-time prompt) sends nothing to a window it does
// not know.
void MarkOwnerPageChanged(HWND dialog, const SheetContext* context);

// True when `control` is a trackbar (a slider may also be a plain scroll bar).
bool IsTrackBar(HWND control);

// Adds the TrueType face names of `dialog`'s DC to its list or combo box
// `control` (each once; vertical faces, "@...", left out).
void AddTrueTypeFaces(HWND dialog, int control);

// Gives a report-view list its columns once (a list whose header already
// has columns keeps them): the titles are strings of `strings`, column i
// `width(i, client width of the list)` wide.
void SetListColumns(HWND list, HMODULE strings, std::span<const UINT> titles,
                    const std::function<int(int column, int listWidth)>& width);

// What a modal dialog's restore buttons may change, as the dialog found it,
// for its Cancel: the edited DEVMODE and the contents of the sheet's
// watermark and font-substitution lists, in order.
class SheetSnapshot {
 public:
  void Take(const SheetContext* context);
  // Puts all of it back; false when a list element could not be made again
  // (the list then holds what could).
  bool PutBack(SheetContext* context) const;

 private:
  using Elements = std::vector<std::vector<unsigned char>>;
  static Elements Copy(HandleList* list);
  static bool Rebuild(HandleList* list, const Elements& elements);

  DriverDevmode m_devmode{};
  Elements m_watermarks;
  Elements m_fonts;
};
