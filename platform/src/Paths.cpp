// Windows paths inside the sandbox.
//
// "C:\Dir\File.txt" lives at <root>/C/Dir/File.txt. Linux names are case
// sensitive and Windows names are not, so every existing component is found
// by a case-insensitive directory scan; the results of complete lookups are
// cached and checked again before use.
#include <dirent.h>
#include <sys/stat.h>

#include <mutex>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CallFailure.h"
#include "PlatformState.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinString.h"

namespace platform {

namespace {

std::mutex g_cacheLock;
std::unordered_map<std::u16string, std::string> g_cache;  // upper-cased Windows path -> Linux path

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Finds `name` in directory `dir` without regard to case; returns the
// spelling on disk, or `name` itself when there is none.
std::string ResolveComponent(const std::string& dir, const std::u16string& name) {
  std::string exact = Utf16ToUtf8(name);
  if (Exists(dir + "/" + exact)) return exact;
  // Closed however the loop ends (a conversion may run out of memory).
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  if (!d) return exact;
  std::string found = exact;
  while (dirent* e = ::readdir(d.get())) {
    if (EqualsNoCase(Utf8ToUtf16(e->d_name), name)) {
      found = e->d_name;
      break;
    }
  }
  return found;
}

std::vector<std::u16string> SplitComponents(std::u16string_view rest) {
  std::vector<std::u16string> parts;
  std::u16string cur;
  for (char16_t c : rest) {
    if (c == u'\\' || c == u'/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

}  // namespace

void SetSandboxRoot(const std::string& linuxPath) {
  {
    auto& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.sandboxRoot = linuxPath;
    while (s.sandboxRoot.size() > 1 && s.sandboxRoot.back() == '/') s.sandboxRoot.pop_back();
    s.currentDirectory = u"C:\\";
  }
  ResetPathCache();
  ResetProfileCache();
  ResetRegistry();
}

std::string SandboxRoot() {
  auto& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.sandboxRoot;
}

void ResetPathCache() {
  std::lock_guard<std::mutex> g(g_cacheLock);
  g_cache.clear();
}

std::u16string NormalizeWinPath(std::u16string_view path) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return {};
  std::u16string full;
  if (path.size() >= 2 && path[1] == u':' &&
      ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
    char16_t drive = CharUpperW1(path[0]);
    std::u16string_view rest = path.substr(2);
    if (!rest.empty() && (rest[0] == u'\\' || rest[0] == u'/')) {
      full = std::u16string(1, drive) + u":\\" + std::u16string(rest.substr(1));
    } else {
      // Drive-relative paths are taken from the drive's root.
      full = std::u16string(1, drive) + u":\\" + std::u16string(rest);
    }
  } else if (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/')) {
    // UNC path: \\server\share\... lives under the pseudo drive "UNC".
    full = u"UNC:\\" + std::u16string(path.substr(2));
  } else if (path[0] == u'\\' || path[0] == u'/') {
    std::u16string cur;
    {
      auto& s = State();
      std::lock_guard<std::mutex> g(s.lock);
      cur = s.currentDirectory;
    }
    full = cur.substr(0, cur.find(u'\\')) + u"\\" + std::u16string(path.substr(1));
  } else {
    std::u16string cur;
    {
      auto& s = State();
      std::lock_guard<std::mutex> g(s.lock);
      cur = s.currentDirectory;
    }
    if (cur.empty() || cur.back() != u'\\') cur.push_back(u'\\');
    full = cur + std::u16string(path);
  }
  std::size_t colon = full.find(u':');
  std::u16string drive = full.substr(0, colon);
  std::vector<std::u16string> out;
  for (auto& part : SplitComponents(std::u16string_view(full).substr(colon + 1))) {
    if (part == u".") continue;
    if (part == u"..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  std::u16string result = drive + u":";
  if (out.empty()) return result + u"\\";
  for (auto& part : out) result += u"\\" + part;
  return result;
}

bool MapPath(std::u16string_view winPath, std::string& linuxPath) {
  std::string root = SandboxRoot();
  if (root.empty()) return false;
  std::u16string norm = NormalizeWinPath(winPath);
  if (norm.empty()) return false;
  std::u16string key = UpperCase(norm);
  {
    std::lock_guard<std::mutex> g(g_cacheLock);
    auto it = g_cache.find(key);
    if (it != g_cache.end() && Exists(it->second)) {
      linuxPath = it->second;
      return true;
    }
  }
  std::size_t colon = norm.find(u':');
  std::string path = root + "/" + ResolveComponent(root, norm.substr(0, colon));
  bool complete = Exists(path);
  for (auto& part : SplitComponents(std::u16string_view(norm).substr(colon + 1))) {
    std::string next = ResolveComponent(path, part);
    path += "/" + next;
    if (complete && !Exists(path)) complete = false;
  }
  if (complete) {
    std::lock_guard<std::mutex> g(g_cacheLock);
    g_cache[key] = path;
  }
  linuxPath = path;
  return true;
}

std::string MapPath(std::u16string_view winPath) {
  std::string p;
  return MapPath(winPath, p) ? p : std::string();
}

}  // namespace platform

DWORD GetCurrentDirectoryW(DWORD cch, LPWSTR out) try {
  auto& s = platform::State();
  std::u16string cur;
  {
    std::lock_guard<std::mutex> g(s.lock);
    cur = s.currentDirectory;
  }
  if (!out || cch <= cur.size()) return static_cast<DWORD>(cur.size() + 1);
  platform::CopyText(out, cch, cur);
  return static_cast<DWORD>(cur.size());
} catch (...) {
  return platform::FailedCall(DWORD{});
}

BOOL SetCurrentDirectoryW(LPCWSTR path) try {
  std::u16string norm = platform::NormalizeWinPath(platform::View(path));
  std::string linux;
  struct stat st;
  if (norm.empty() || !platform::MapPath(norm, linux) || ::stat(linux.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  auto& s = platform::State();
  std::lock_guard<std::mutex> g(s.lock);
  s.currentDirectory = norm;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
