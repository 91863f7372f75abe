// The watermark edit dialog (template 1000): edits one WatermarkEntry with
// the watermark preview showing every change.
#pragma once

#include "WatermarkList.h"

inline constexpr WORD kWatermarkEditTemplate = 1000;

// Runs the dialog modally over `owner` on `entry` (the list dialog's working
// entry): 1 with the edits copied into `entry` (OK), 2 with it untouched.
// Restore Defaults (20) and All Defaults (21) restore the DEVMODE's groups,
// reload the sheet's watermark list as the restore leaves it and show the
// entry being edited as that list holds it (a shipped one as shipped), or
// the model's default watermark for a new entry or one the list no longer
// holds; *restored tells the caller after OK that its view of the list is
// stale. Cancel puts the
// sheet's watermark list, its restore asked for and the DEVMODE's
// watermark block back as the dialog found them.
INT_PTR RunWatermarkEditDialog(HWND owner, SheetContext* context, WatermarkEntry* entry, bool* restored = nullptr);

// The dialog procedure; WM_INITDIALOG takes a WatermarkEditRequest.
struct WatermarkEditRequest {
  SheetContext* context;
  WatermarkEntry* entry;
  bool restored;  // set when OK ends a dialog in which a restore button was used
};
INT_PTR WatermarkEditDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Feeds the watermark preview (control 912 of `dialog`) with the entry on
// the context's paper.
void FeedWatermarkPreview(HWND dialog, const SheetContext* context, const WatermarkEntry& entry);

// The preview text of a job-information entry: the texts of its item bits
// joined with blanks (strings 1707.., or 1711.. for charsets of 128 and up).
std::u16string JobInfoPreviewText(HMODULE textModule, const WatermarkEntry& entry);
