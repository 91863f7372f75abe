// Terminal services as a driver binds them at run time from the system's
// "wtsapi32.dll" (our stand-in, platform/system): the sessions of the local
// server, their user names and a message box shown in a session.
//
// Nothing is shown. The sessions are a scripted list (by default session 0
// without a user and session 1 of the current user); a message sent to a
// session is recorded and answered from a queue. An empty queue leaves the
// message unanswered: with a timeout the call answers IDTIMEOUT at once
// (nobody waits in the stand-in); without one it would wait for ever, which
// the stand-in reports as a failure with ERROR_TIMEOUT. A queued
// kSessionMessageFails makes the call fail with ERROR_ACCESS_DENIED.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

#define WTS_CURRENT_SERVER_HANDLE (static_cast<HANDLE>(nullptr))
#define WTS_CURRENT_SESSION (static_cast<DWORD>(-1))
#define IDTIMEOUT 32000
#define IDASYNC 32001

enum WTS_CONNECTSTATE_CLASS {
  WTSActive,
  WTSConnected,
  WTSConnectQuery,
  WTSShadow,
  WTSDisconnected,
  WTSIdle,
  WTSListen,
  WTSReset,
  WTSDown,
  WTSInit
};

enum WTS_INFO_CLASS {
  WTSInitialProgram,
  WTSApplicationName,
  WTSWorkingDirectory,
  WTSOEMId,
  WTSSessionId,
  WTSUserName,
  WTSWinStationName,
  WTSDomainName
};

struct WTS_SESSION_INFOW {
  DWORD SessionId;
  LPWSTR pWinStationName;
  WTS_CONNECTSTATE_CLASS State;
};

// The exports of wtsapi32.dll, as a driver binds them.
extern "C" {
typedef BOOL (*WTSEnumerateSessionsWFn)(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                                        DWORD* count);
typedef BOOL (*WTSQuerySessionInformationWFn)(HANDLE server, DWORD session, WTS_INFO_CLASS what, LPWSTR* buffer,
                                              DWORD* bytes);
typedef BOOL (*WTSSendMessageWFn)(HANDLE server, DWORD session, LPWSTR title, DWORD titleBytes, LPWSTR message,
                                  DWORD messageBytes, DWORD style, DWORD timeoutSeconds, DWORD* response, BOOL wait);
typedef void (*WTSFreeMemoryFn)(PVOID memory);
}

namespace platform {

struct TerminalSession {
  DWORD id;
  std::u16string user;  // empty: nobody logged on
};
// Replaces the session list; ResetTerminalSessions restores the default and
// empties the answer queue and the record.
void SetTerminalSessions(std::vector<TerminalSession> sessions);
void ResetTerminalSessions();

inline constexpr int kSessionMessageFails = -1;
void QueueSessionMessageAnswer(int answer);

struct SessionMessageCall {
  DWORD session;
  std::u16string title;
  std::u16string text;
  DWORD style;
  DWORD timeoutSeconds;
  BOOL wait;
  int answer;  // kSessionMessageFails when the call failed
};
std::vector<SessionMessageCall> TakeSessionMessageCalls();
// Called (outside the stand-in's own lock) while a message waits for its
// answer, as a person would act meanwhile; empty removes it.
void SetSessionMessageHook(std::function<void(const SessionMessageCall&)> hook);

// The implementations behind the stand-in module's exports.
BOOL EnumerateSessions(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions, DWORD* count);
BOOL QuerySessionInformation(HANDLE server, DWORD session, WTS_INFO_CLASS what, LPWSTR* buffer, DWORD* bytes);
BOOL SendSessionMessage(HANDLE server, DWORD session, LPWSTR title, DWORD titleBytes, LPWSTR message,
                        DWORD messageBytes, DWORD style, DWORD timeoutSeconds, DWORD* response, BOOL wait);
void FreeSessionMemory(PVOID memory);

}  // namespace platform
