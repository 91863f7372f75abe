// Temporary files of writers that replace a file whole: written beside it
// under a name that holds the writer's process id, then renamed over it. A
// writer that dies (killed, out of power) leaves its temporary file; the
// next writer of the same file removes it once its process is gone.
#include <signal.h>
#include <sys/types.h>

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
// decimal); 0 when the name is not of that form.
DWORD WriterOf(std::u16string_view name) {
  constexpr std::u16string_view kEnd = u".tmp";
  if (name.size() <= kEnd.size()) return 0;
  std::u16string_view end = name.substr(name.size() - kEnd.size());
  for (std::size_t i = 0; i < kEnd.size(); ++i)
    if ((end[i] | 0x20) != kEnd[i]) return 0;
  const std::u16string_view stem = name.substr(0, name.size() - kEnd.size());
  const std::size_t dot = stem.find_last_of(u'.');
  if (dot == std::u16string_view::npos) return 0;
  unsigned long long pid = 0;
  std::size_t at = dot + 1, digits = 0;
  for (; at < stem.size() && stem[at] >= u'0' && stem[at] <= u'9' && digits < 10; ++at, ++digits)
    pid = pid * 10 + static_cast<unsigned long long>(stem[at] - u'0');
  if (digits == 0 || at >= stem.size() || stem[at] != u'-' || pid > 0xFFFFFFFFu) return 0;
  std::size_t serial = 0;
  for (++at; at < stem.size(); ++at, ++serial)
    if (stem[at] < u'0' || stem[at] > u'9' || serial == 10) return 0;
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
    const DWORD writer = WriterOf(data.cFileName);
    if (writer == 0 || writer == self || !ProcessGone(writer)) continue;
    DeleteFileW((folder + data.cFileName).c_str());
  } while (FindNextFileW(find, &data));
  FindClose(find);
  SetLastError(error);
}

}  // namespace platform
