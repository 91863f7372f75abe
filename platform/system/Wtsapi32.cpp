// Stand-in for the system's "wtsapi32.dll": the terminal-services calls a
// driver binds by name, served by the platform library (WtsApi.h).
#include "platform/WtsApi.h"

#define KTRV_EXPORT extern "C" __attribute__((visibility("default")))

KTRV_EXPORT BOOL WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                                       DWORD* count) {
  return platform::EnumerateSessions(server, reserved, version, sessions, count);
}

KTRV_EXPORT BOOL WTSQuerySessionInformationW(HANDLE server, DWORD session, WTS_INFO_CLASS what, LPWSTR* buffer,
                                             DWORD* bytes) {
  return platform::QuerySessionInformation(server, session, what, buffer, bytes);
}

KTRV_EXPORT BOOL WTSSendMessageW(HANDLE server, DWORD session, LPWSTR title, DWORD titleBytes, LPWSTR message,
                                 DWORD messageBytes, DWORD style, DWORD timeoutSeconds, DWORD* response, BOOL wait) {
  return platform::SendSessionMessage(server, session, title, titleBytes, message, messageBytes, style, timeoutSeconds,
                                      response, wait);
}

KTRV_EXPORT void WTSFreeMemory(PVOID memory) { platform::FreeSessionMemory(memory); }
