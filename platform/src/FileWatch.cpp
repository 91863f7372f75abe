// Change watches on folders (inotify), so that a reader of a cached file can
// tell "nothing in its folder changed" without a look at the file: one read
// of the event queue instead of a walk down the file's path.
//
// Every event in a watched folder (a write, a rename, a new or removed file,
// the folder itself removed) moves that folder's count on; a queue overflow
// moves all. A ticket taken before the caller compares its file stays good
// while its folder's count stands. Where watches cannot be had (no inotify
// instance left, a folder that cannot be watched) tickets are never good and
// callers look at their file as before.
// NOTE: a rename of a folder above a watched one is not seen.
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "PlatformState.h"

namespace platform {
namespace {

constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                  IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Watches {
  std::mutex lock;
  int fd = -1;
  bool failed = false;  // no instance could be had: no tickets are good
  unsigned long long all = 1;     // moved on by a queue overflow
  unsigned long long serial = 0;  // counts are drawn from it, so none recurs
  std::unordered_map<std::string, int> folders;       // folder -> watch
  std::unordered_map<int, unsigned long long> counts;  // watch -> count
};

Watches& W() {
  static Watches* w = new Watches;  // outlives every static reader
  return *w;
}

// A forked child shares the parent's queue: it starts its own.
void ForgetInChild() {
  Watches& w = W();
  new (&w.lock) std::mutex;
  if (w.fd >= 0) ::close(w.fd);
  w.fd = -1;
  w.failed = false;
  w.folders.clear();
  w.counts.clear();
  ++w.all;
}

// Reads every queued event. Under the lock.
void Drain(Watches& w) {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    ssize_t n = ::read(w.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->mask & IN_Q_OVERFLOW) ++w.all;
      if (e->wd >= 0) {
        auto it = w.counts.find(e->wd);
        if (it != w.counts.end()) it->second = ++w.serial;
        if (e->mask & IN_IGNORED) {
          // The watch is gone (its folder removed): a later ticket watches again.
          w.counts.erase(e->wd);
          for (auto f = w.folders.begin(); f != w.folders.end(); ++f)
            if (f->second == e->wd) {
              w.folders.erase(f);
              break;
            }
        }
      }
      p += sizeof(inotify_event) + e->len;
    }
  }
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FolderTicket WatchFolderOf(const std::string& path) {
  Watches& w = W();
  std::lock_guard<std::mutex> g(w.lock);
  if (w.failed) return {};
  if (w.fd < 0) {
    static std::once_flag atFork;
    std::call_once(atFork, [] { pthread_atfork(nullptr, nullptr, ForgetInChild); });
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0) {
      w.failed = true;
      return {};
    }
  }
  Drain(w);
  const std::string folder = FolderOf(path);
  auto it = w.folders.find(folder);
  int wd;
  if (it != w.folders.end()) {
    wd = it->second;
  } else {
    wd = inotify_add_watch(w.fd, folder.c_str(), kEvents);
    if (wd < 0) return {};
    w.folders[folder] = wd;
    w.counts[wd] = ++w.serial;
  }
  return FolderTicket{wd, w.counts[wd], w.all};
}

bool FolderUnchanged(const FolderTicket& t) {
  if (t.watch < 0) return false;
  Watches& w = W();
  std::lock_guard<std::mutex> g(w.lock);
  if (w.fd < 0) return false;
  Drain(w);
  if (w.all != t.all) return false;
  auto it = w.counts.find(t.watch);
  return it != w.counts.end() && it->second == t.count;
}

}  // namespace platform
