#include "SheetPages.h"

#include <optional>

#include "DialogSupport.h"
#include "IniSectionStore.h"
#include "WatermarkList.h"

const PageDescription kDocumentSheetPages[3] = {
    {100, 2014, SetupDlgProc},
    {200, 2015, JobOptionDlgProc},
    {301, 2004, ImageDlgProc},
};

SheetContext* PageContext(HWND page) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page, DWLP_USER)); }

SheetContext* InitSheetPage(HWND page, LPARAM lParam, const ControlText* texts) {
  const auto* info = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
  auto* context = info ? reinterpret_cast<SheetContext*>(info->lParam) : nullptr;
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
  if (!context) return nullptr;
  context->DialogFont = reinterpret_cast<HFONT>(SendMessageW(GetParent(page), WM_GETFONT, 0, 0));
  SetDialogFont(page, context->DialogFont);
  LoadControlTexts(page, texts, context->StringModule);
  return context;
}

bool ApplySheetPage(SheetContext* context, HWND page) {
  if (!context) return true;
  context->SheetFlags |= kSheetApplied;
  // What the confirmation stores, all of it or none, under one hold of the
  // settings INI lock: a restore of the watermarks the user confirms now,
  // then the commit (a device sheet's installed options), which takes the
  // watermarks back when it cannot store. What is not stored keeps the
  // sheet open: every page hears the same PSN_APPLY, and the first to
  // refuse it stops the others and is the one that says so.
  const bool watermarks = context->ShippedWatermarkStep != kShippedWatermarksAsStored;
  std::optional<SettingsIniLock> held;
  WatermarkSnapshot before;
  WatermarkStoreUndo undo;
  if (watermarks) {
    held.emplace();
    before.Take(context);
    if (const WatermarkStoreResult stored = StoreShippedWatermarks(context, *held, &undo);
        stored != kWatermarksStored) {
      context->SheetFlags &= static_cast<WORD>(~kSheetApplied);
      ReportWatermarksNotStored(page, context, stored);
      return false;
    }
  } else if (context->SheetFlags & kSheetDeviceSheet) {
    held.emplace();
  }
  if (CommitSheetSettings(context, 1) != 0) return true;
  if (undo.sectionWritten || undo.recordWritten) {
    UndoShippedWatermarkStore(undo, *held);
    before.PutBack(context);
  }
  context->SheetFlags &= static_cast<WORD>(~kSheetApplied);
  ReportSettingsNotStored(page, context);
  return false;
}

void ResetSheetPage(SheetContext* context) {
  if (context) context->SheetFlags &= static_cast<WORD>(~kSheetApplied);
}

bool HandleCommonPageMessage(HWND page, UINT message, WPARAM, LPARAM lParam, const ControlText* texts,
                             INT_PTR* result) {
  switch (message) {
    case WM_INITDIALOG:
      InitSheetPage(page, lParam, texts);
      *result = FALSE;
      return true;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return false;
      // An OK or Apply that could not store keeps the sheet open on its page.
      if (header->code == PSN_APPLY && !ApplySheetPage(PageContext(page), page))
        SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
      else if (header->code == PSN_RESET) ResetSheetPage(PageContext(page));
      *result = TRUE;
      return true;
    }
    default: return false;
  }
}

UINT DocumentSheetPageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
  if (message == PSPCB_RELEASE && page) {
    auto* context = reinterpret_cast<SheetContext*>(page->lParam);
    if (IsLiveSheetContext(context)) CommitSheetSettings(context, 0);
  }
  return 1;
}
