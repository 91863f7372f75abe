// What the sheet's modal dialogs share.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "SheetContext.h"
#include "WatermarkList.h"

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

// The watermark side of the sheet as a dialog found it, for its Cancel:
// the contents of the sheet's watermark list, the restore asked of the
// shipped watermarks (WatermarkList.h) and the DEVMODE's watermark block.
class WatermarkSnapshot {
 public:
  void Take(const SheetContext* context);
  // Puts all of it back; false when a list element could not be made again
  // (the list then holds what could).
  bool PutBack(SheetContext* context) const;

 private:
  std::vector<std::vector<unsigned char>> m_watermarks;
  BYTE m_step = 0;
  WatermarkBlock m_block;
};
