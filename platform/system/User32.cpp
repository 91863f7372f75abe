// Stand-in for the system's "user32.dll": the one function driver code binds
// from it by name.
#include <mutex>

#include "platform/WinBase.h"
#include "platform/WinUser.h"

namespace {

std::mutex g_lock;
TRACKMOUSEEVENT g_tracking{sizeof(TRACKMOUSEEVENT), 0, nullptr, HOVER_DEFAULT};

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(g_lock);
  if (track->dwFlags & TME_QUERY) {
    *track = g_tracking;
    return TRUE;
  }
  if (!track->hwndTrack) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const DWORD kinds = track->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
  if (track->dwFlags & TME_CANCEL) {
    if (g_tracking.hwndTrack == track->hwndTrack) g_tracking.dwFlags &= ~kinds;
    return TRUE;
  }
  g_tracking.hwndTrack = track->hwndTrack;
  g_tracking.dwFlags = kinds;
  g_tracking.dwHoverTime = track->dwHoverTime;
  return TRUE;
}
