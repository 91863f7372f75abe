// Temporary files of writers that replace a file whole: written beside it
// under a name that holds the writer's process id, then renamed over it. A
// writer that dies (killed, out of power) leaves its temporary file; the
// next writer of the same file removes it once its process is gone.
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "PlatformState.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinString.h"

namespace {

bool ProcessGone(DWORD pid) { return pid == 0 || pid > 0x7FFFFFFF || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH); }

// The writer's process id in "<name>.<pid>-<serial>.tmp" (both numbers in
// decimal; with `bareId` also "<name>.<pid>.tmp"); 0 when the name is not of
// that form.
template <class Char>
DWORD WriterOf(std::basic_string_view<Char> name, bool bareId = false) {
  constexpr char kEnd[] = ".tmp";
  constexpr std::size_t kEndSize = sizeof kEnd - 1;
  if (name.size() <= kEndSize) return 0;
  const std::basic_string_view<Char> end = name.substr(name.size() - kEndSize);
  for (std::size_t i = 0; i < kEndSize; ++i)
    if ((end[i] | 0x20) != static_cast<Char>(kEnd[i])) return 0;
  const std::basic_string_view<Char> stem = name.substr(0, name.size() - kEndSize);
  const std::size_t dot = stem.find_last_of(Char('.'));
  if (dot == std::basic_string_view<Char>::npos) return 0;
  unsigned long long pid = 0;
  std::size_t at = dot + 1, digits = 0;
  for (; at < stem.size() && stem[at] >= Char('0') && stem[at] <= Char('9') && digits < 10; ++at, ++digits)
    pid = pid * 10 + static_cast<unsigned long long>(stem[at] - Char('0'));
  if (digits == 0 || pid > 0xFFFFFFFFu) return 0;
  if (at == stem.size()) return bareId ? static_cast<DWORD>(pid) : 0;
  if (stem[at] != Char('-')) return 0;
  std::size_t serial = 0;
  for (++at; at < stem.size(); ++at, ++serial)
    if (stem[at] < Char('0') || stem[at] > Char('9') || serial == 10) return 0;
  if (serial == 0) return 0;
  return static_cast<DWORD>(pid);
}

}  // namespace

namespace platform {

std::u16string WriterTemporaryName(std::u16string_view path, DWORD serial) {
  return std::u16string(path) + FormatW(u".%u-%u.tmp", GetCurrentProcessId(), serial);
}

void RemoveDeadWritersFiles(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string_view::npos) return;
  const std::u16string folder(path.substr(0, slash + 1));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((std::u16string(path) + u".*.tmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  const DWORD error = GetLastError();
  const DWORD self = GetCurrentProcessId();
  do {
    const DWORD writer = WriterOf(std::u16string_view(data.cFileName));
    if (writer == 0 || writer == self || !ProcessGone(writer)) continue;
    DeleteFileW((folder + data.cFileName).c_str());
  } while (FindNextFileW(find, &data));
  FindClose(find);
  SetLastError(error);
}

void RemoveDeadWritersHostFiles(const std::string& path, bool bareId) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return;
  const std::string_view base = std::string_view(path).substr(slash + 1);
  char dir[4096];
  if (slash >= sizeof dir) return;
  path.copy(dir, slash);
  dir[slash] = '\0';
  DIR* folder = ::opendir(dir);
  if (!folder) return;
  const int fd = ::dirfd(folder);
  const DWORD self = GetCurrentProcessId();
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
      continue;
    const DWORD writer = WriterOf(name.substr(base.size()), bareId);
    if (writer != 0 && writer != self && ProcessGone(writer)) ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(folder);
}

}  // namespace platform
