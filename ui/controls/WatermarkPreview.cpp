// The watermark preview's window class ("ZEVPAGE_WATERMARK_CTL"): its state
// block lives from WM_CREATE to WM_DESTROY as the other previews' does. Its
// painting and messages come with the watermark pages.
#include "ControlClasses.h"
#include "Boundary.h"

namespace {
constexpr SIZE_T kWatermarkPreviewStateBytes = 520;
}

static LRESULT WatermarkProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      if (!AllocateControlState(window, kWatermarkPreviewStateBytes)) {
        SendMessageW(window, WM_CLOSE, 0, 0);
        return 1;
      }
      return 0;
    case WM_DESTROY: FreeControlState(window); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT WatermarkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<LRESULT>(0), [&] { return WatermarkProcBody(window, message, wParam, lParam); });
}
