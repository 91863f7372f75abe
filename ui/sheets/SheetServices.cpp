#include "SheetServices.h"
#include "Boundary.h"

#include "SheetPages.h"

int LoadWatermarkList(SheetContext* context) {
  HandleListInit(&context->WatermarkListHeader, sizeof(HandleListLinks));
  return 0;
}

int LoadOverlayDefinitions(SheetContext* context) {
  HandleListInit(&context->OverlayListHeader, sizeof(HandleListLinks));
  return 0;
}

void FreeWatermarkList(SheetContext* context) { HandleListFreeAll(context->WatermarkList); }
void FreeOverlayDefinitions(SheetContext* context) { HandleListFreeAll(context->OverlayList); }

void LoadCCMCommandsFromFile(SheetContext*) {}
void LoadCCMCommandsFromInfoFile(SheetContext*) {}

static INT_PTR SupportPageDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (HandleCommonPageMessage(window, message, wParam, lParam, nullptr, &result)) return result;
  return FALSE;
}

INT_PTR SupportPageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return SupportPageDlgProcBody(window, message, wParam, lParam); });
}
