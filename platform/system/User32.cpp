// Stand-in for the system's "user32.dll": the one function driver code binds
// from it by name. Its state lives in the platform library, where the
// simulated pointer moves deliver WM_MOUSELEAVE.
#include "../src/CallFailure.h"
#include "platform/WinUser.h"

namespace platform::ui {
BOOL TrackMouse(LPTRACKMOUSEEVENT track);
}

extern "C" __attribute__((visibility("default"))) BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) try {
  return platform::ui::TrackMouse(track);
} catch (...) {
  return platform::FailedCall(FALSE);
}
