// The terminal-services stand-in behind wtsapi32.dll, bound by name as a
// driver binds it: the scripted sessions and their users, the recorded
// messages and their answers, and the wait that has no bound.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/FixtureModules.h"
#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinModule.h"
#include "platform/WinUser.h"
#include "platform/WtsApi.h"

namespace {

class TerminalServices : public ktrvtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    platform::ResetTerminalSessions();
    ktrvtest::InstallFile(ktrvtest::SystemModule("wtsapi32.dll"), u"C:\\Windows\\System32\\wtsapi32.dll");
    m_module = LoadLibraryW(u"C:\\Windows\\System32\\wtsapi32.dll");
    ASSERT_NE(m_module, nullptr);
    m_enumerate = Bind<WTSEnumerateSessionsWFn>("WTSEnumerateSessionsW");
    m_query = Bind<WTSQuerySessionInformationWFn>("WTSQuerySessionInformationW");
    m_send = Bind<WTSSendMessageWFn>("WTSSendMessageW");
    m_free = Bind<WTSFreeMemoryFn>("WTSFreeMemory");
    ASSERT_TRUE(m_enumerate && m_query && m_send && m_free);
  }
  void TearDown() override {
    platform::ResetTerminalSessions();
    if (m_module) FreeLibrary(m_module);
    SandboxTest::TearDown();
  }
  template <class Fn>
  Fn Bind(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
  }
  std::u16string User(DWORD session) {
    LPWSTR name = nullptr;
    DWORD bytes = 0;
    if (!m_query(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &name, &bytes)) return u"(none)";
    std::u16string out(name);
    EXPECT_EQ(bytes, (out.size() + 1) * sizeof(char16_t));
    m_free(name);
    return out;
  }
  BOOL Send(DWORD timeout, DWORD* response, BOOL wait = TRUE) {
    std::u16string title = u"Caption", text = u"Text";
    return m_send(WTS_CURRENT_SERVER_HANDLE, 2, title.data(), static_cast<DWORD>(title.size() * 2), text.data(),
                  static_cast<DWORD>(text.size() * 2), MB_OKCANCEL, timeout, response, wait);
  }

  HMODULE m_module = nullptr;
  WTSEnumerateSessionsWFn m_enumerate = nullptr;
  WTSQuerySessionInformationWFn m_query = nullptr;
  WTSSendMessageWFn m_send = nullptr;
  WTSFreeMemoryFn m_free = nullptr;
};

TEST_F(TerminalServices, SessionsAndTheirUsers) {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  // By default: the services' session and the current user's.
  ASSERT_TRUE(m_enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(sessions[0].SessionId, 0u);
  EXPECT_EQ(std::u16string(sessions[0].pWinStationName), u"Services");
  m_free(sessions);
  EXPECT_EQ(User(0), u"");
  EXPECT_EQ(User(1), platform::UserName());

  platform::SetTerminalSessions({{4, u"ann"}, {9, u"bob"}});
  ASSERT_TRUE(m_enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(sessions[1].SessionId, 9u);
  m_free(sessions);
  EXPECT_EQ(User(9), u"bob");
  EXPECT_EQ(User(1), u"(none)");
  EXPECT_FALSE(m_enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 2, &sessions, &count));
}

TEST_F(TerminalServices, MessagesAreRecordedAndAnsweredFromTheQueue) {
  const struct {
    const char* name;
    int queued;  // 0: nothing queued
    DWORD timeout;
    BOOL wait;
    BOOL result;
    DWORD response;
    DWORD error;
  } cases[] = {
      {"answered", IDCANCEL, 30, TRUE, TRUE, IDCANCEL, 0},
      {"nobody answers in time", 0, 30, TRUE, TRUE, IDTIMEOUT, 0},
      {"an endless wait", 0, 0, TRUE, FALSE, 0, ERROR_TIMEOUT},
      {"not waiting", IDOK, 30, FALSE, TRUE, IDASYNC, 0},
      {"the call fails", platform::kSessionMessageFails, 30, TRUE, FALSE, 0, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ResetTerminalSessions();
    if (c.queued) platform::QueueSessionMessageAnswer(c.queued);
    DWORD response = 0;
    SetLastError(0);
    EXPECT_EQ(Send(c.timeout, &response, c.wait), c.result);
    if (c.result) EXPECT_EQ(response, c.response);
    else EXPECT_EQ(GetLastError(), c.error);
    const auto calls = platform::TakeSessionMessageCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].session, 2u);
    EXPECT_EQ(calls[0].title, u"Caption");
    EXPECT_EQ(calls[0].text, u"Text");
    EXPECT_EQ(calls[0].style, static_cast<DWORD>(MB_OKCANCEL));
    EXPECT_EQ(calls[0].timeoutSeconds, c.timeout);
  }
}

}  // namespace
