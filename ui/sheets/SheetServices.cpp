/*
 * Gives the support page a dialog procedure that handles only the messages every page shares and
 * answers FALSE to all others, run inside ktrv::AtBoundary with a zero INT_PTR.
 */
#include "SheetServices.h"
#include "Boundary.h"

#include "SheetPages.h"

static INT_PTR SupportPageDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (HandleCommonPageMessage(window, message, wParam, lParam, nullptr, &result)) return result;
  return FALSE;
}

INT_PTR SupportPageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return SupportPageDlgProcBody(window, message, wParam, lParam); });
}
