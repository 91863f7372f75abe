// Files and directories in the sandbox.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "CallFailure.h"
#include "Handles.h"
#include "PlatformState.h"
#include "platform/Control.h"
#include "platform/RegularFile.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinReg.h"
#include "platform/WinString.h"

namespace {

using platform::View;

DWORD ErrnoToError(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:
      return 223; /* ERROR_FILE_TOO_LARGE: past the file-size limit */
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return 206; /* ERROR_FILENAME_EXCED_RANGE */
    default:
      return ERROR_ACCESS_DENIED;
  }
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Parent(const std::string& p) {
  auto slash = p.find_last_of('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// Open files of this process, for share-mode checks.
struct OpenEntry {
  DWORD access;
  DWORD share;
};
std::mutex g_openLock;
std::multimap<std::pair<dev_t, ino_t>, OpenEntry*> g_open;

struct FileObject : platform::KernelObject {
  int fd = -1;
  std::pair<dev_t, ino_t> id{};
  OpenEntry entry{};
  std::string deleteOnClose;
  ~FileObject() override {
    {
      std::lock_guard<std::mutex> g(g_openLock);
      auto range = g_open.equal_range(id);
      for (auto it = range.first; it != range.second; ++it)
        if (it->second == &entry) {
          g_open.erase(it);
          break;
        }
    }
    if (fd >= 0) ::close(fd);
    if (!deleteOnClose.empty()) ::unlink(deleteOnClose.c_str());
  }
};

bool ShareConflict(const std::pair<dev_t, ino_t>& id, DWORD access, DWORD share) {
  auto range = g_open.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) {
    const OpenEntry& o = *it->second;
    bool newReads = access & (GENERIC_READ | GENERIC_ALL), newWrites = access & (GENERIC_WRITE | GENERIC_ALL);
    bool oldReads = o.access & (GENERIC_READ | GENERIC_ALL), oldWrites = o.access & (GENERIC_WRITE | GENERIC_ALL);
    if ((newReads && !(o.share & FILE_SHARE_READ)) || (newWrites && !(o.share & FILE_SHARE_WRITE))) return true;
    if ((oldReads && !(share & FILE_SHARE_READ)) || (oldWrites && !(share & FILE_SHARE_WRITE))) return true;
  }
  return false;
}

std::shared_ptr<FileObject> FileOf(HANDLE h) {
  auto f = platform::LookupAs<FileObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// Whether a file or folder name holds a character the platform refuses in
// one (< > : " | ? * and control characters; the drive's colon aside).
bool HasInvalidCharacter(std::u16string_view name) {
  if (name.size() >= 2 && name[1] == u':') name.remove_prefix(2);
  for (char16_t c : name)
    if (c < 32 || std::u16string_view(u"<>:\"|?*").find(c) != std::u16string_view::npos) return true;
  return false;
}

// Sandbox path of a Windows name, with the error set when it cannot be mapped.
bool Map(LPCWSTR name, std::string& out) {
  if (name && HasInvalidCharacter(View(name))) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (!name || !*name || !platform::MapPath(View(name), out)) {
    SetLastError(name && *name ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) try {
  if (DWORD e = platform::TakeFault("CreateFileW")) {
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  std::string path;
  if (!Map(name, path)) return INVALID_HANDLE_VALUE;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (IsDirectory(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!IsDirectory(Parent(path))) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  bool existed = ::stat(path.c_str(), &st) == 0;
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  bool writes = access & (GENERIC_WRITE | GENERIC_ALL);
  bool reads = access & (GENERIC_READ | GENERIC_ALL);
  int oflags = O_CLOEXEC | (writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (!existed) oflags |= O_CREAT;
  // Made before the lock is taken: on every way out below (a table that
  // cannot grow throws) its destructor, which takes the lock too, runs after
  // the lock is released, and closes the file.
  auto f = std::make_shared<FileObject>();
  std::lock_guard<std::mutex> g(g_openLock);
  if (existed && ShareConflict({st.st_dev, st.st_ino}, access, share)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // A FIFO or device where a file should be is refused as a folder is.
  int fd = platform::OpenRegularFile(path.c_str(), oflags);
  if (fd < 0) {
    SetLastError(ErrnoToError(errno));
    return INVALID_HANDLE_VALUE;
  }
  f->fd = fd;
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
    if (!writes || ::ftruncate(fd, 0) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  ::fstat(fd, &st);
  f->id = {st.st_dev, st.st_ino};
  f->entry = OpenEntry{access, share};
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) f->deleteOnClose = path;
  g_open.emplace(f->id, &f->entry);
  HANDLE h = platform::RegisterObject(f);
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return h;
} catch (...) {
  return platform::FailedCall(INVALID_HANDLE_VALUE);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) try {
  if (read) *read = 0;
  auto f = FileOf(file);
  if (!f) return FALSE;
  if (DWORD e = platform::TakeFault("ReadFile")) {
    SetLastError(e);
    return FALSE;
  }
  DWORD total = 0;
  while (total < toRead) {
    ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + total, toRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrnoToError(errno));
      return FALSE;
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (read) *read = total;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) try {
  if (written) *written = 0;
  auto f = FileOf(file);
  if (!f) return FALSE;
  if (DWORD e = platform::TakeFault("WriteFile")) {
    SetLastError(e);
    return FALSE;
  }
  DWORD total = 0;
  while (total < toWrite) {
    ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + total, toWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrnoToError(errno));
      if (written) *written = total;
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (written) *written = total;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL FlushFileBuffers(HANDLE file) try {
  auto f = FileOf(file);
  return f && ::fsync(f->fd) == 0;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) try {
  auto f = FileOf(file);
  if (!f) return FALSE;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(f->fd, static_cast<off_t>(distance.QuadPart), whence);
  if (pos < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (newPosition) newPosition->QuadPart = pos;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) try {
  LARGE_INTEGER d;
  d.QuadPart = distanceHigh ? ((static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance))
                            : static_cast<LONGLONG>(distance);
  LARGE_INTEGER np;
  if (!SetFilePointerEx(file, d, &np, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(np.QuadPart >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(np.QuadPart);
} catch (...) {
  return platform::FailedCall(DWORD(0xFFFFFFFF));
}

BOOL SetEndOfFile(HANDLE file) try {
  auto f = FileOf(file);
  if (!f) return FALSE;
  off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  return pos >= 0 && ::ftruncate(f->fd, pos) == 0;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) try {
  auto f = FileOf(file);
  if (!f) return FALSE;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(ErrnoToError(errno));
    return FALSE;
  }
  size->QuadPart = st.st_size;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) try {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(file, &s)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(s.QuadPart >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(s.QuadPart);
} catch (...) {
  return platform::FailedCall(DWORD(0xFFFFFFFF));
}

BOOL DeleteFileW(LPCWSTR name) try {
  std::string path;
  if (!Map(name, path)) return FALSE;
  if (IsDirectory(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(path.c_str()) != 0) {
    SetLastError(ErrnoToError(errno));
    return FALSE;
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

// A rename the platform does at its next start, kept where it keeps them.
static BOOL RecordPendingRename(LPCWSTR from, LPCWSTR to) {
  const char16_t* key = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  const char16_t* value = u"PendingFileRenameOperations";
  HKEY k = nullptr;
  LSTATUS s = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &k, nullptr);
  if (s) {
    SetLastError(static_cast<DWORD>(s));
    return FALSE;
  }
  std::u16string list;
  DWORD type = 0, size = 0;
  s = RegQueryValueExW(k, value, nullptr, &type, nullptr, &size);
  if (s == ERROR_SUCCESS && type == REG_MULTI_SZ && size >= sizeof(WCHAR)) {
    list.resize(size / sizeof(WCHAR));
    s = RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(list.data()), &size);
    while (!list.empty() && list.back() == u'\0') list.pop_back();
    if (!list.empty()) list.push_back(u'\0');
  }
  // A list that cannot be read is not an empty one: writing over it would
  // lose the renames it holds.
  if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND) {
    RegCloseKey(k);
    SetLastError(static_cast<DWORD>(s));
    return FALSE;
  }
  list += platform::NormalizeWinPath(platform::View(from));
  list.push_back(u'\0');
  list += platform::NormalizeWinPath(platform::View(to));
  list.push_back(u'\0');
  list.push_back(u'\0');
  s = RegSetValueExW(k, value, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                     static_cast<DWORD>(list.size() * sizeof(WCHAR)));
  RegCloseKey(k);
  if (s) {
    SetLastError(static_cast<DWORD>(s));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) try {
  std::string a, b;
  if (!Map(from, a) || !Map(to, b)) return FALSE;
  struct stat st;
  if (::stat(a.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return RecordPendingRename(from, to);
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::stat(b.c_str(), &st) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (::rename(a.c_str(), b.c_str()) != 0) {
    SetLastError(ErrnoToError(errno));
    return FALSE;
  }
  platform::ResetPathCache();
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) try {
  std::string a, b;
  if (!Map(from, a) || !Map(to, b)) return FALSE;
  int in = platform::OpenRegularFile(a.c_str(), O_RDONLY);
  if (in < 0) {
    SetLastError(ErrnoToError(errno));
    return FALSE;
  }
  int out = ::open(b.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), 0644);
  if (out < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(errno));
    ::close(in);
    return FALSE;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 || ::write(out, buf, n) != n) {
      ok = false;
      break;
    }
  }
  ::close(in);
  ::close(out);
  if (!ok) SetLastError(ERROR_WRITE_FAULT);
  return ok;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) try {
  std::string p;
  if (!Map(path, p)) return FALSE;
  if (::mkdir(p.c_str(), 0755) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToError(errno));
    return FALSE;
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL RemoveDirectoryW(LPCWSTR path) try {
  std::string p;
  if (!Map(path, p)) return FALSE;
  if (::rmdir(p.c_str()) != 0) {
    SetLastError(ErrnoToError(errno));
    return FALSE;
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

DWORD GetFileAttributesW(LPCWSTR name) try {
  std::string p;
  if (!Map(name, p)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    SetLastError(errno == ENOENT && !IsDirectory(Parent(p)) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (!S_ISREG(st.st_mode)) return FILE_ATTRIBUTE_DEVICE;
  return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY;
} catch (...) {
  return platform::FailedCall(DWORD(0xFFFFFFFF));
}

namespace {

struct FindObject : platform::KernelObject {
  std::vector<WIN32_FIND_DATAW> entries;
  std::size_t next = 0;
};

FILETIME ToFileTime(const timespec& ts) {
  // 100-ns intervals since 1601-01-01.
  unsigned long long t = (static_cast<unsigned long long>(ts.tv_sec) + 11644473600ULL) * 10000000ULL + ts.tv_nsec / 100;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

bool WildMatch(std::u16string_view pattern, std::u16string_view name) {
  // '*' and '?' without regard to case.
  std::size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || CharUpperW1(pattern[p]) == CharUpperW1(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) try {
  std::u16string norm = platform::NormalizeWinPath(View(pattern));
  auto slash = norm.find_last_of(u'\\');
  if (norm.empty() || slash == std::u16string::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string dirWin = norm.substr(0, slash + 1), mask = norm.substr(slash + 1);
  std::string dir;
  if (!platform::MapPath(dirWin, dir) || !IsDirectory(dir)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_shared<FindObject>();
  // Closed however the listing ends (it may run out of memory).
  if (std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir); d) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d.get())) names.push_back(e->d_name);
    d.reset();
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
      std::u16string wn = platform::Utf8ToUtf16(n);
      if (!WildMatch(mask, wn)) continue;
      struct stat st;
      if (::stat((dir + "/" + n).c_str(), &st) != 0) continue;
      WIN32_FIND_DATAW fd{};
      fd.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
      fd.ftLastWriteTime = fd.ftCreationTime = fd.ftLastAccessTime = ToFileTime(st.st_mtim);
      fd.nFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(st.st_size) >> 32);
      fd.nFileSizeLow = static_cast<DWORD>(st.st_size);
      platform::CopyText(fd.cFileName, MAX_PATH, wn);
      f->entries.push_back(fd);
    }
  }
  if (f->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = f->entries[0];
  f->next = 1;
  return platform::RegisterObject(f);
} catch (...) {
  return platform::FailedCall(INVALID_HANDLE_VALUE);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) try {
  auto f = platform::LookupAs<FindObject>(find);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (f->next >= f->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = f->entries[f->next++];
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL FindClose(HANDLE find) { return CloseHandle(find); }

DWORD GetFullPathNameW(LPCWSTR name, DWORD cch, LPWSTR out, LPWSTR* filePart) try {
  std::u16string norm = platform::NormalizeWinPath(View(name));
  if (norm.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  if (!out || cch <= norm.size()) return static_cast<DWORD>(norm.size() + 1);
  platform::CopyText(out, cch, norm);
  if (filePart) {
    auto slash = norm.find_last_of(u'\\');
    *filePart = (slash + 1 < norm.size()) ? out + slash + 1 : nullptr;
  }
  return static_cast<DWORD>(norm.size());
} catch (...) {
  return platform::FailedCall(DWORD{});
}

namespace {
UINT CopyFolder(std::u16string_view text, LPWSTR out, UINT cch) {
  if (!out || cch <= text.size()) return static_cast<UINT>(text.size() + 1);
  platform::CopyText(out, cch, text);
  return static_cast<UINT>(text.size());
}
}  // namespace

UINT GetSystemDirectoryW(LPWSTR out, UINT cch) { return CopyFolder(u"C:\\Windows\\System32", out, cch); }
UINT GetWindowsDirectoryW(LPWSTR out, UINT cch) { return CopyFolder(u"C:\\Windows", out, cch); }

DWORD GetTempPathW(DWORD cch, LPWSTR out) try {
  std::u16string t = platform::UserProfileFolder() + u"\\AppData\\Local\\Temp\\";
  SHCreateDirectoryExW(nullptr, t.c_str(), nullptr);
  return CopyFolder(t, out, cch);
} catch (...) {
  return platform::FailedCall(DWORD{});
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) try {
  std::u16string base(View(path));
  if (!base.empty() && base.back() != u'\\') base.push_back(u'\\');
  std::u16string pre(View(prefix).substr(0, 3));
  for (UINT n = unique ? unique : (GetTickCount() & 0xFFFF); ; ++n) {
    n &= 0xFFFF;
    if (n == 0) continue;
    std::u16string name = base + pre + platform::FormatW(u"%X.TMP", n);
    if (unique) {
      platform::CopyText(out, MAX_PATH, name);
      return unique;
    }
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      platform::CopyText(out, MAX_PATH, name);
      return n;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return 0;
  }
} catch (...) {
  return platform::FailedCall(UINT{});
}

int SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) try {
  std::u16string_view v = View(path);
  bool absolute = (v.size() >= 3 && v[1] == u':' && (v[2] == u'\\' || v[2] == u'/')) ||
                  (v.size() >= 2 && v[0] == u'\\' && v[1] == u'\\');
  if (!absolute) return ERROR_BAD_PATHNAME;
  std::u16string norm = platform::NormalizeWinPath(v);
  std::string p;
  if (norm.empty() || !platform::MapPath(norm, p)) return ERROR_PATH_NOT_FOUND;
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  // Create each missing component, resolving existing ones without case.
  std::u16string partial = norm.substr(0, norm.find(u'\\') + 1);
  std::string driveRoot;
  if (!platform::MapPath(partial, driveRoot)) return ERROR_PATH_NOT_FOUND;
  if (!IsDirectory(driveRoot) && ::mkdir(driveRoot.c_str(), 0755) != 0 && errno != EEXIST) return ErrnoToError(errno);
  std::size_t pos = partial.size();
  while (pos <= norm.size()) {
    std::size_t next = norm.find(u'\\', pos);
    if (next == std::u16string::npos) next = norm.size();
    partial = norm.substr(0, next);
    std::string lp;
    if (!platform::MapPath(partial, lp)) return ERROR_PATH_NOT_FOUND;
    if (!IsDirectory(lp) && ::mkdir(lp.c_str(), 0755) != 0 && errno != EEXIST) return ErrnoToError(errno);
    pos = next + 1;
  }
  return ERROR_SUCCESS;
} catch (...) {
  return platform::FailedCallCode();
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) try {
  const std::u16string profile = platform::UserProfileFolder();
  std::u16string folder;
  switch (csidl & 0xFF) {
    case CSIDL_COMMON_APPDATA:
      folder = u"C:\\ProgramData";
      break;
    case CSIDL_LOCAL_APPDATA:
      folder = profile + u"\\AppData\\Local";
      break;
    case CSIDL_APPDATA:
      folder = profile + u"\\AppData\\Roaming";
      break;
    case CSIDL_PROFILE:
      folder = profile;
      break;
    case CSIDL_PERSONAL:
      folder = profile + u"\\Documents";
      break;
    case CSIDL_WINDOWS:
      folder = u"C:\\Windows";
      break;
    case CSIDL_SYSTEM:
      folder = u"C:\\Windows\\System32";
      break;
    default:
      if (path) path[0] = 0;
      return E_INVALIDARG;
  }
  if (csidl & CSIDL_FLAG_CREATE) SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (path) platform::CopyText(path, MAX_PATH, folder);
  return S_OK;
} catch (...) {
  return platform::FailedCall(E_OUTOFMEMORY);
}
