// The watermark edit dialog (template 1000): edits one WatermarkEntry with
// the watermark preview showing every change.
#pragma once

#include "WatermarkList.h"

inline constexpr WORD kWatermarkEditTemplate = 1000;

// Runs the dialog modally over `owner` on `entry` (the list dialog's working
// entry): 1 with the edits copied into `entry` (OK), 2 with it untouched.
INT_PTR RunWatermarkEditDialog(HWND owner, SheetContext* context, WatermarkEntry* entry);

// The dialog procedure; WM_INITDIALOG takes a WatermarkEditRequest.
struct WatermarkEditRequest {
  SheetContext* context;
  WatermarkEntry* entry;
};
INT_PTR WatermarkEditDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Feeds the watermark preview (control 912 of `dialog`) with the entry on
// the context's paper.
void FeedWatermarkPreview(HWND dialog, const SheetContext* context, const WatermarkEntry& entry);

// The preview text of a job-information entry: the texts of its item bits
// joined with blanks (strings 1707.., or 1711.. for charsets of 128 and up).
std::u16string JobInfoPreviewText(HMODULE textModule, const WatermarkEntry& entry);
