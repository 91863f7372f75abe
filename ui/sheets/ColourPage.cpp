// The Colour page (template 301). This first form shows the page with its
// texts; its settings come with the page's full build.
#include "SheetPages.h"
#include "Boundary.h"

namespace {
const ControlText kColourTexts[] = {{20, 2207}, {-1, 0}};
}  // namespace

static INT_PTR ImageDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (HandleCommonPageMessage(window, message, wParam, lParam, kColourTexts, &result)) return result;
  return FALSE;
}

INT_PTR ImageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return ImageDlgProcBody(window, message, wParam, lParam); });
}
