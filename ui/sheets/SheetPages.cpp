#include "SheetPages.h"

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
  // A restore of the watermarks is stored now that the user confirmed it.
  // One that cannot be is said once (every page hears the same PSN_APPLY),
  // and the sheet's list shows the section as stored again.
  if (context->ShippedWatermarkStep) {
    SettingsIniLock held;
    if (const WatermarkStoreResult stored = StoreShippedWatermarks(context, held); stored != kWatermarksStored) {
      ReportWatermarksNotStored(page, context, stored);
      PutBackShippedWatermarks(context, kShippedWatermarksAsStored);
    }
  }
  if (CommitSheetSettings(context, 1) != 0) return true;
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
      if (header->code == PSN_APPLY) ApplySheetPage(PageContext(page), page);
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
