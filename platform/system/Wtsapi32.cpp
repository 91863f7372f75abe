// Stand-in for the system's "wtsapi32.dll": the terminal-services calls a
// driver binds by name, served by the platform library (WtsApi.h).
#include "../src/CallFailure.h"
#include "platform/WtsApi.h"

#define KTRV_EXPORT extern "C" __attribute__((visibility("default")))

// Forwards its arguments unchanged to the platform library. Any exception thrown there is caught
// and turned into FailedCall with FALSE, so none crosses the exported C boundary.
KTRV_EXPORT BOOL WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                                       DWORD* count) try {
  return platform::EnumerateSessions(server, reserved, version, sessions, count);
} catch (...) {
  return platform::FailedCall(FALSE);
}

KTRV_EXPORT BOOL WTSQuerySessionInformationW(HANDLE server, DWORD session, WTS_INFO_CLASS what, LPWSTR* buffer,
                                             DWORD* bytes) try {
  // The buffer pointer and its byte count are written by the platform library; this wrapper only
  // passes them through.
  return platform::QuerySessionInformation(server, session, what, buffer, bytes);
} catch (...) {
  return platform::FailedCall(FALSE);
}

// Title and message lengths are byte counts and are forwarded as given. Any waiting for the
// response happens in the platform library.
KTRV_EXPORT BOOL WTSSendMessageW(HANDLE server, DWORD session, LPWSTR title, DWORD titleBytes, LPWSTR message,
                                 DWORD messageBytes, DWORD style, DWORD timeoutSeconds, DWORD* response,
                                 BOOL wait) try {
  return platform::SendSessionMessage(server, session, title, titleBytes, message, messageBytes, style, timeoutSeconds,
                                      response, wait);
} catch (...) {
  return platform::FailedCall(FALSE);
}

// With no return value, a caught exception goes to FailedCall with no result to give back.
KTRV_EXPORT void WTSFreeMemory(PVOID memory) try {
  platform::FreeSessionMemory(memory);
} catch (...) {
  platform::FailedCall();
}
