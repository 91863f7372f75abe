// Mutex objects. A named mutex is shared by every process of the sandbox, as
// a named mutex is shared by every process of the machine: the owner in this
// process also holds an exclusive flock of <sandbox>/.platform/mutex/<name>,
// taken when the first wait of this process succeeds and given up at its last
// release (a process that dies gives it up with its files, as an abandoned
// mutex is given to the next waiter). Ownership is per thread and counted.
// A forked process opens the lock file again: the descriptor it inherited
// shares the parent's flock, and the owner it inherited is the parent's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "CallFailure.h"
#include "Handles.h"
#include "Waitable.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinString.h"
#include "platform/WinSync.h"

namespace platform {

struct MutexState {
  std::mutex lock;
  std::condition_variable released;
  std::thread::id owner;
  unsigned count = 0;
  int fd = -1;  // the sandbox-wide lock file; -1 for an unnamed mutex or no sandbox
  std::string path;        // of the lock file
  pid_t pid = ::getpid();  // the process the descriptor and the owner belong to

  ~MutexState() {
    if (fd >= 0) ::close(fd);
  }

  // Waits for ownership; false when the time ran out (or, in a forked
  // process, the lock file cannot be opened again).
  bool Acquire(unsigned long milliseconds) {
    using Clock = std::chrono::steady_clock;
    const bool forever = milliseconds == 0xFFFFFFFFul;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    {
      std::unique_lock<std::mutex> g(lock);
      if (!OwnProcess()) return false;
      const auto me = std::this_thread::get_id();
      if (count > 0 && owner == me) {
        ++count;
        return true;
      }
      const auto free = [this] { return count == 0; };
      if (forever) released.wait(g, free);
      else if (!released.wait_until(g, deadline, free)) return false;
      owner = me;
      count = 1;
    }
    if (fd < 0) return true;
    // This thread holds the process's claim; now the other processes'.
    for (;;) {
      if (::flock(fd, forever ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    GiveUp();
    return false;
  }

  // False when the calling thread does not own it.
  bool Release() {
    std::unique_lock<std::mutex> g(lock);
    OwnProcess();
    if (count == 0 || owner != std::this_thread::get_id()) return false;
    if (--count > 0) return true;
    if (fd >= 0) ::flock(fd, LOCK_UN);
    owner = {};
    g.unlock();
    released.notify_one();
    return true;
  }

 private:
  // Under `lock`: the state as this process's own. A child of fork starts
  // owning nothing, with a descriptor of its own (false when it cannot have
  // one: it then never takes the mutex).
  bool OwnProcess() {
    const pid_t self = ::getpid();
    if (pid == self) return fd >= 0 || path.empty();
    pid = self;
    owner = {};
    count = 0;
    if (fd >= 0) ::close(fd);
    fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 || path.empty();
  }

  void GiveUp() {
    {
      std::lock_guard<std::mutex> g(lock);
      owner = {};
      count = 0;
    }
    released.notify_one();
  }
};

struct MutexObject : KernelObject {
  std::shared_ptr<MutexState> state;
};

}  // namespace platform

namespace {

// The mutexes of this process by sandbox and name, so that every handle to
// one name shares one owner.
std::mutex g_namesLock;
std::map<std::string, std::weak_ptr<platform::MutexState>> g_names;

// The lock file's name: the mutex name's characters outside [A-Za-z0-9._-]
// written as %XXXX (a name may hold any character but a backslash).
std::string FileNameOf(std::u16string_view name) {
  std::string out;
  for (char16_t c : name) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' ||
        c == u'-') {
      out.push_back(static_cast<char>(c));
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += '%';
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(c >> shift) & 0xF]);
    }
  }
  return out;
}

// The name of the lock file of a mutex name without its session prefix
// (one namespace in the sandbox: the prefixes name the same object); false
// for a name that is empty or holds a backslash.
bool LockFileName(std::u16string_view name, std::string& file) {
  for (std::u16string_view prefix : {u"Global\\", u"Local\\"})
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return false;
  file = FileNameOf(name);
  return true;
}

// Opens (making it) the sandbox's lock file `path`; the error on failure.
int OpenLockFile(const std::string& root, const std::string& path, DWORD& error) {
  const std::string dir = root + "/.platform";
  ::mkdir(dir.c_str(), 0755);
  ::mkdir((dir + "/mutex").c_str(), 0755);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) error = errno == ENOSPC ? ERROR_DISK_FULL : errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY
                                                                          : ERROR_ACCESS_DENIED;
  return fd;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) try {
  if (DWORD e = platform::TakeFault("CreateMutexW")) {
    SetLastError(e);
    return nullptr;
  }
  auto object = std::make_shared<platform::MutexObject>();
  DWORD existed = ERROR_SUCCESS;
  if (name && *name) {
    std::string file;
    if (!LockFileName(name, file)) {
      SetLastError(ERROR_BAD_PATHNAME);
      return nullptr;
    }
    const std::string root = platform::SandboxRoot();
    std::lock_guard<std::mutex> g(g_namesLock);
    auto& slot = g_names[root + '\n' + file];
    object->state = slot.lock();
    if (object->state) {
      existed = ERROR_ALREADY_EXISTS;
    } else {
      auto state = std::make_shared<platform::MutexState>();
      if (!root.empty()) {
        DWORD error = 0;
        state->path = root + "/.platform/mutex/" + file;
        state->fd = OpenLockFile(root, state->path, error);
        if (state->fd < 0) {
          SetLastError(error);
          return nullptr;
        }
      }
      slot = state;
      object->state = std::move(state);
    }
  } else {
    object->state = std::make_shared<platform::MutexState>();
  }
  if (initialOwner) object->state->Acquire(INFINITE);
  HANDLE handle = platform::RegisterObject(object);
  SetLastError(existed);
  return handle;
} catch (...) {
  return platform::FailedCall(HANDLE{});
}

BOOL ReleaseMutex(HANDLE mutex) try {
  auto m = platform::LookupAs<platform::MutexObject>(mutex);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!m->state->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

namespace platform {

std::u16string NamedMutexFile(LPCWSTR name) try {
  std::string file;
  const std::string root = SandboxRoot();
  if (!name || root.empty() || !LockFileName(name, file)) return {};
  return Utf8ToUtf16(root + "/.platform/mutex/" + file);
} catch (...) {
  return {};
}

// WaitForSingleObject's part for mutexes: -1 when the handle is no mutex.
int WaitForMutex(HANDLE object, DWORD milliseconds) {
  auto m = LookupAs<MutexObject>(object);
  if (!m) return -1;
  return m->state->Acquire(milliseconds) ? 1 : 0;
}

}  // namespace platform
