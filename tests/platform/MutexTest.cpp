#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinProfile.h"
#include "platform/WinString.h"
#include "platform/WinSync.h"

namespace {

using ktrvtest::SandboxTest;

class Mutex : public SandboxTest {};

TEST_F(Mutex, OwnedByOneThreadAtATimeAndCounted) {
  HANDLE a = CreateMutexW(nullptr, FALSE, u"Global\\Test");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateMutexW(nullptr, FALSE, u"Local\\Test");  // the same object
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReleaseMutex(a), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  ASSERT_EQ(WaitForSingleObject(a, INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // the owner waits again
  DWORD other = 0;
  std::thread([&] { other = WaitForSingleObject(b, 20); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(b));
  std::thread([&] { other = WaitForSingleObject(b, 20); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT) << "one release of two waits keeps it";
  EXPECT_TRUE(ReleaseMutex(a));
  std::thread([&] {
    other = WaitForSingleObject(b, 20);
    ReleaseMutex(b);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);

  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Global\\a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
  EXPECT_EQ(ReleaseMutex(a), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Processes that each read a count, add one and write it back under a named
// mutex lose no step: the mutex covers the read as well as the write.
TEST_F(Mutex, NamedOneIsSharedByTheSandboxsProcesses) {
  constexpr int kProcesses = 6, kSteps = 25;
  constexpr const char16_t* kIni = u"C:\\Data\\COUNT.INI";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Count", u"0", kIni));
  const int done = ktrvtest::InProcessesAtOnce(kProcesses, [&](int) {
    HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\Count");
    if (!m) return false;
    for (int s = 0; s < kSteps; ++s) {
      if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return false;
      const UINT n = GetPrivateProfileIntW(u"S", u"Count", -1, kIni);
      std::this_thread::yield();
      const bool ok = WritePrivateProfileStringW(u"S", u"Count", platform::FormatW(u"%u", n + 1).c_str(), kIni);
      if (!ReleaseMutex(m) || !ok) return false;
    }
    return true;
  });
  EXPECT_EQ(done, kProcesses);
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Count", -1, kIni), static_cast<UINT>(kProcesses * kSteps));
}

// A process forked while its parent owns the mutex owns nothing: its wait,
// through the handle it inherited or a new one, waits for the parent.
TEST_F(Mutex, AForkedProcessStartsOwningNothing) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\Forked");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  const pid_t child = ::fork();
  if (child == 0) {
    HANDLE again = CreateMutexW(nullptr, FALSE, u"Global\\Forked");
    const bool waits = again && WaitForSingleObject(m, 30) == WAIT_TIMEOUT &&
                       WaitForSingleObject(again, 30) == WAIT_TIMEOUT && !ReleaseMutex(m);
    ::_exit(waits ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child took the parent's mutex";
  EXPECT_TRUE(ReleaseMutex(m));
  // Once the parent lets it go, a child takes it.
  const pid_t taker = ::fork();
  if (taker == 0) ::_exit(WaitForSingleObject(m, 1000) == WAIT_OBJECT_0 && ReleaseMutex(m) ? 0 : 1);
  ASSERT_EQ(::waitpid(taker, &status, 0), taker);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CloseHandle(m);
}

// A process forked while another thread of its parent owns the mutex waits
// in vain while the parent holds it, and takes it once the parent lets go,
// even after a wait that timed out.
TEST_F(Mutex, AProcessForkedWhileItsParentOwnsItTakesItOnceLetGo) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\ForkedWaits");
  ASSERT_NE(m, nullptr);
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  // The owner is not the thread that forks: the child has no copy of it.
  int owned[2], letGo[2];
  ASSERT_EQ(::pipe(owned), 0);
  ASSERT_EQ(::pipe(letGo), 0);
  std::thread owner([&] {
    const char taken = WaitForSingleObject(m, INFINITE) == WAIT_OBJECT_0 ? 'y' : 'n';
    char go = 0;
    (void)!::write(owned[1], &taken, 1);
    (void)!::read(letGo[0], &go, 1);
    ReleaseMutex(m);
  });
  char taken = 0;
  ASSERT_EQ(::read(owned[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');
  const pid_t child = ::fork();
  if (child == 0) {
    bool ok = WaitForSingleObject(m, 30) == WAIT_TIMEOUT;
    char go = 'w';
    ok = ::write(toParent[1], &go, 1) == 1 && ok;
    ok = ::read(toChild[0], &go, 1) == 1 && ok;
    // Bounded so that a fault fails the test rather than hanging it.
    ok = WaitForSingleObject(m, 10000) == WAIT_OBJECT_0 && ReleaseMutex(m) && ok;
    ::_exit(ok ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  char waited = 0;
  EXPECT_EQ(::read(toParent[0], &waited, 1), 1);
  const char go = 'g';
  EXPECT_EQ(::write(letGo[1], &go, 1), 1);
  owner.join();
  EXPECT_EQ(::write(toChild[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child never took the mutex its parent let go";
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1], owned[0], owned[1], letGo[0], letGo[1]}) ::close(fd);
  CloseHandle(m);
}

// A named mutex whose lock file cannot be opened or made cannot be had:
// CreateMutexW fails for each cause, and NamedMutexFile names the file.
TEST_F(Mutex, ALockFileThatCannotBeOpenedOrMadeIsNamed) {
  const std::string file = Root() + "/.platform/mutex/Named";
  EXPECT_EQ(platform::Utf16ToUtf8(platform::NamedMutexFile(u"Global\\Named")), file);
  EXPECT_EQ(platform::Utf16ToUtf8(platform::NamedMutexFile(u"Local\\Named")), file);
  EXPECT_EQ(platform::NamedMutexFile(u"Global\\a\\b"), u"");
  EXPECT_EQ(platform::NamedMutexFile(nullptr), u"");
  for (ktrvtest::LockFileFault fault : ktrvtest::kLockFileFaults) {
    SCOPED_TRACE(ktrvtest::LockFileFaultName(fault));
    ktrvtest::ApplyLockFileFault(fault, file);
    {
      ktrvtest::FileModesHold modes;
      SetLastError(ERROR_SUCCESS);
      EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Global\\Named"), nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    ktrvtest::UndoLockFileFault(fault, file);
    HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\Named");
    EXPECT_NE(m, nullptr);
    CloseHandle(m);
  }
}

// A process that dies owning the mutex gives it up.
TEST_F(Mutex, AProcessThatDiesOwningItGivesItUp) {
  const pid_t child = ::fork();
  if (child == 0) {
    HANDLE m = CreateMutexW(nullptr, TRUE, u"Global\\Dies");
    ::_exit(m ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\Dies");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

}  // namespace
