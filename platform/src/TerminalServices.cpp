// Terminal services of the stand-in: a scripted session list and a queue of
// answers to the messages sent to sessions (WtsApi.h).
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinString.h"
#include "platform/WtsApi.h"

namespace {

struct State {
  std::mutex lock;
  bool scripted = false;
  std::vector<platform::TerminalSession> sessions;
  std::deque<int> answers;
  std::vector<platform::SessionMessageCall> calls;
  std::function<void(const platform::SessionMessageCall&)> hook;
};

State& S() {
  static State* s = new State;  // outlives every module's unload
  return *s;
}

std::vector<platform::TerminalSession> Sessions() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.scripted) return s.sessions;
  return {{0, u""}, {1, platform::UserName()}};
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// One block the caller frees with WTSFreeMemory.
void* Block(std::size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }

std::u16string Counted(LPCWSTR text, DWORD bytes) {
  if (!text) return {};
  std::u16string out(text, bytes / sizeof(WCHAR));
  return out.substr(0, out.find(u'\0'));
}

}  // namespace

namespace platform {

void SetTerminalSessions(std::vector<TerminalSession> sessions) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.scripted = true;
  s.sessions = std::move(sessions);
}

void ResetTerminalSessions() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.scripted = false;
  s.sessions.clear();
  s.answers.clear();
  s.calls.clear();
  s.hook = nullptr;
}

void SetSessionMessageHook(std::function<void(const SessionMessageCall&)> hook) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.hook = std::move(hook);
}

void QueueSessionMessageAnswer(int answer) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.answers.push_back(answer);
}

std::vector<SessionMessageCall> TakeSessionMessageCalls() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  std::vector<SessionMessageCall> out;
  out.swap(s.calls);
  return out;
}

BOOL EnumerateSessions(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions, DWORD* count) {
  if (server != WTS_CURRENT_SERVER_HANDLE) return Fail(ERROR_INVALID_HANDLE);
  if (reserved != 0 || version != 1 || !sessions || !count) return Fail(ERROR_INVALID_PARAMETER);
  const std::vector<TerminalSession> list = Sessions();
  // The records, then their station names ("Services", "Console", ...).
  std::vector<std::u16string> names;
  std::size_t bytes = list.size() * sizeof(WTS_SESSION_INFOW);
  for (const TerminalSession& t : list) {
    names.push_back(t.id == 0 ? u"Services" : t.user.empty() ? u"Console" : u"RDP-Tcp#" + FormatW(u"%u", t.id));
    bytes += (names.back().size() + 1) * sizeof(WCHAR);
  }
  auto* block = static_cast<BYTE*>(Block(bytes));
  if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  auto* records = reinterpret_cast<WTS_SESSION_INFOW*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + list.size() * sizeof(WTS_SESSION_INFOW));
  for (std::size_t i = 0; i < list.size(); ++i) {
    records[i].SessionId = list[i].id;
    records[i].pWinStationName = text;
    records[i].State = list[i].user.empty() ? WTSDisconnected : WTSActive;
    std::memcpy(text, names[i].c_str(), (names[i].size() + 1) * sizeof(WCHAR));
    text += names[i].size() + 1;
  }
  *sessions = records;
  *count = static_cast<DWORD>(list.size());
  return TRUE;
}

BOOL QuerySessionInformation(HANDLE server, DWORD session, WTS_INFO_CLASS what, LPWSTR* buffer, DWORD* bytes) {
  if (server != WTS_CURRENT_SERVER_HANDLE) return Fail(ERROR_INVALID_HANDLE);
  if (!buffer || !bytes) return Fail(ERROR_INVALID_PARAMETER);
  if (what != WTSUserName) return Fail(ERROR_NOT_SUPPORTED);
  const std::vector<TerminalSession> list = Sessions();
  for (const TerminalSession& t : list) {
    if (t.id != session) continue;
    const std::size_t size = (t.user.size() + 1) * sizeof(WCHAR);
    auto* out = static_cast<WCHAR*>(Block(size));
    if (!out) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(out, t.user.c_str(), size);
    *buffer = out;
    *bytes = static_cast<DWORD>(size);
    return TRUE;
  }
  return Fail(ERROR_FILE_NOT_FOUND);
}

BOOL SendSessionMessage(HANDLE server, DWORD session, LPWSTR title, DWORD titleBytes, LPWSTR message,
                        DWORD messageBytes, DWORD style, DWORD timeoutSeconds, DWORD* response, BOOL wait) {
  if (server != WTS_CURRENT_SERVER_HANDLE) return Fail(ERROR_INVALID_HANDLE);
  if (!response) return Fail(ERROR_INVALID_PARAMETER);
  SessionMessageCall call{session, Counted(title, titleBytes), Counted(message, messageBytes), style,
                          timeoutSeconds, wait, 0};
  State& s = S();
  std::function<void(const SessionMessageCall&)> hook;
  {
    std::lock_guard<std::mutex> g(s.lock);
    hook = s.hook;
  }
  if (hook) hook(call);
  std::lock_guard<std::mutex> g(s.lock);
  bool answered = !s.answers.empty();
  int answer = answered ? s.answers.front() : 0;
  if (answered) s.answers.pop_front();
  if (!wait) {
    answer = IDASYNC;
  } else if (answer == kSessionMessageFails) {
    call.answer = kSessionMessageFails;
    s.calls.push_back(call);
    return Fail(ERROR_ACCESS_DENIED);
  } else if (!answered || answer == IDTIMEOUT) {
    if (timeoutSeconds == 0) {
      // A wait without end.
      call.answer = kSessionMessageFails;
      s.calls.push_back(call);
      return Fail(ERROR_TIMEOUT);
    }
    answer = IDTIMEOUT;
  }
  call.answer = answer;
  s.calls.push_back(call);
  *response = static_cast<DWORD>(answer);
  return TRUE;
}

void FreeSessionMemory(PVOID memory) { std::free(memory); }

}  // namespace platform
