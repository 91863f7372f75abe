// The profile (INI file) API.
//
// A parsed file keeps its raw bytes and where each line lies in them: a
// rewrite copies every line it does not change byte for byte, so text that
// does not decode cleanly and odd spacing survive. Sections and keys are
// indexed by upper-cased name (first occurrence) because model data makes
// hundreds of lookups per file; each costs a hash probe, never a rescan.
// Each read call looks at the file once (within a FileCheckScope, once for
// the scope), so another process's change shows at the next call.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CallFailure.h"
#include "PlatformState.h"
#include "platform/Control.h"
#include "platform/RegularFile.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinProfile.h"
#include "platform/WinString.h"

namespace {

using platform::View;

enum class Encoding { Ansi, Utf8, Utf16 };

enum class LineKind : unsigned char {
  Blank,    // nothing but blanks
  Comment,  // first non-blank is ';'
  Header,   // "[name]"
  Entry,    // "key=value" or a bare key
  Other     // "=value": no name, never found or listed
};

struct Line {
  std::size_t begin = 0, end = 0;  // content bytes [begin, end)
  std::size_t next = 0;            // end of the line end; == end on a last line without one
  LineKind kind = LineKind::Blank;
  bool hasEquals = false;
  std::u16string name;   // section or key name, trimmed
  std::u16string value;  // trimmed, quotes kept
};

struct Section {
  std::size_t header = 0;                                // line index of "[name]"
  std::size_t end = 0;                                   // line index of the next header, or the line count
  std::unordered_map<std::u16string, std::size_t> keys;  // upper-cased key -> first line
  std::vector<std::size_t> keyOrder;                     // first line of each key, in order
  std::vector<std::size_t> entries;                      // every entry line
};

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long long mtimeSec = 0, mtimeNsec = 0;
  bool operator==(const Stamp&) const = default;
};

struct ParsedFile {
  Stamp stamp;
  Encoding encoding = Encoding::Utf16;
  UINT codePage = 0;  // of an ANSI file, when it was decoded
  std::string bomBytes;
  std::string raw;  // whole file, mark included
  std::u16string eol = u"\r\n";
  std::vector<Line> lines;
  std::vector<Section> sections;                                 // every header, duplicates included
  std::unordered_map<std::u16string, std::size_t> sectionIndex;  // upper-cased name -> first section
  std::vector<std::size_t> sectionOrder;                         // first section of each name, in order
};

// A parsed file, and the FileCheckScope that last compared it with the file
// on disk (0: none).
struct CachedFile {
  std::shared_ptr<const ParsedFile> file;
  unsigned long long checkedIn = 0;
  platform::FolderTicket folder;  // taken before the file was last compared
};

std::mutex g_cacheLock;
std::unordered_map<std::string, CachedFile> g_cache;  // sandbox path -> parsed file
// Profile names as callers give them -> the sandbox path of the file found
// there; dropped when the file is no longer found at that path.
std::unordered_map<std::u16string, std::string> g_resolved;
// Profile names found missing -> the state of the folder they were looked
// for in: while nothing there changes they are still missing (a read of a
// file that is not there otherwise searches its folder for every call).
std::unordered_map<std::u16string, platform::FolderTicket> g_missing;
// Serialises read-modify-write cycles so that two writers in this process
// never lose each other's change; WriterLock does it across processes.
std::mutex g_writeLock;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::u16string_view StripQuotes(std::u16string_view v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

Stamp StampOf(const struct stat& st) {
  return Stamp{st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec),
               static_cast<long long>(st.st_mtim.tv_nsec)};
}

DWORD ErrnoToError(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// ---- Decoding and encoding -------------------------------------------------

std::size_t UnitSize(const ParsedFile& f) { return f.encoding == Encoding::Utf16 ? 2 : 1; }

char16_t UnitAt(const ParsedFile& f, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(f.raw.data());
  return f.encoding == Encoding::Utf16 ? static_cast<char16_t>(p[i] | (p[i + 1] << 8)) : static_cast<char16_t>(p[i]);
}

std::u16string Decode(const ParsedFile& f, std::size_t begin, std::size_t end) {
  std::u16string out;
  if (begin >= end) return out;
  if (f.encoding == Encoding::Utf16) {
    out.reserve((end - begin) / 2);
    for (std::size_t i = begin; i + 2 <= end; i += 2) out.push_back(UnitAt(f, i));
    return out;
  }
  std::string_view bytes(f.raw.data() + begin, end - begin);
  if (f.encoding == Encoding::Utf8) return platform::Utf8ToUtf16(bytes);
  int n = MultiByteToWideChar(f.codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    n = MultiByteToWideChar(f.codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  }
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  // A conversion that failed (no memory) fails the read of the whole file.
  if (GetLastError() != ERROR_INVALID_PARAMETER) platform::FailWith(GetLastError());
  // A code page the stand-in cannot convert: read the bytes as Latin-1.
  out.clear();
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

std::string Encode(const ParsedFile& f, std::u16string_view text) {
  std::string out;
  if (text.empty()) return out;
  switch (f.encoding) {
    case Encoding::Utf16:
      out.reserve(text.size() * 2);
      for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
      }
      return out;
    case Encoding::Utf8:
      return platform::Utf16ToUtf8(text);
    case Encoding::Ansi: {
      int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
      if (n > 0) {
        out.resize(static_cast<std::size_t>(n));
        n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
      }
      if (n > 0) {
        out.resize(static_cast<std::size_t>(n));
        return out;
      }
      // As in Decode: a failed conversion fails the write.
      if (GetLastError() != ERROR_INVALID_PARAMETER) platform::FailWith(GetLastError());
      out.clear();
      for (char16_t c : text) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
      return out;
    }
  }
  return out;
}

// ---- Parsing -----------------------------------------------------------------

void ParseLine(const ParsedFile& f, Line& line) {
  std::u16string text = Decode(f, line.begin, line.end);
  // Text after a NUL is kept on disk but takes no part in names or values.
  if (auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  std::u16string_view s = text;
  std::size_t p = 0;
  while (p < s.size() && IsBlank(s[p])) ++p;
  if (p == s.size()) {
    line.kind = LineKind::Blank;
    return;
  }
  if (s[p] == u';') {
    line.kind = LineKind::Comment;
    return;
  }
  if (s[p] == u'[') {
    auto close = s.find(u']', p + 1);
    if (close != std::u16string_view::npos) {
      line.kind = LineKind::Header;
      line.name = Trim(s.substr(p + 1, close - p - 1));
      return;
    }
  }
  auto eq = s.find(u'=', p);
  line.hasEquals = eq != std::u16string_view::npos;
  line.name = Trim(s.substr(p, line.hasEquals ? eq - p : std::u16string_view::npos));
  if (line.hasEquals) line.value = Trim(s.substr(eq + 1));
  line.kind = line.name.empty() ? LineKind::Other : LineKind::Entry;
}

void Parse(ParsedFile& f) {
  const std::string& raw = f.raw;
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
    f.encoding = Encoding::Utf16;
    f.bomBytes = raw.substr(0, 2);
  } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    f.encoding = Encoding::Utf8;
    f.bomBytes = raw.substr(0, 3);
  } else {
    f.encoding = Encoding::Ansi;
    f.codePage = GetACP();
  }
  const std::size_t w = UnitSize(f);
  const std::size_t start = f.bomBytes.size();
  // A stray last byte of a UTF-16 file is not read, and a rewrite drops it.
  const std::size_t limit = start + (raw.size() - start) / w * w;
  bool eolSeen = false;
  for (std::size_t pos = start; pos < limit;) {
    Line line;
    line.begin = pos;
    std::size_t i = pos;
    char16_t c = 0;
    while (i < limit && (c = UnitAt(f, i)) != u'\n' && c != u'\r') i += w;
    line.end = line.next = i;
    if (i < limit) {
      line.next = (c == u'\r' && i + w < limit && UnitAt(f, i + w) == u'\n') ? i + 2 * w : i + w;
      if (!eolSeen) {
        f.eol = line.next - i == 2 * w ? u"\r\n" : (c == u'\r' ? u"\r" : u"\n");
        eolSeen = true;
      }
    }
    pos = line.next;
    ParseLine(f, line);
    f.lines.push_back(std::move(line));
  }

  Section* current = nullptr;
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    const Line& line = f.lines[i];
    if (line.kind == LineKind::Header) {
      if (current) current->end = i;
      f.sections.emplace_back();
      current = &f.sections.back();
      current->header = i;
      // An unnamed or repeated section ends the one before but is never found.
      if (!line.name.empty() && f.sectionIndex.emplace(platform::UpperCase(line.name), f.sections.size() - 1).second)
        f.sectionOrder.push_back(f.sections.size() - 1);
      continue;
    }
    if (line.kind != LineKind::Entry || !current) continue;
    const Line& header = f.lines[current->header];
    if (header.name.empty()) continue;
    current->entries.push_back(i);
    if (current->keys.emplace(platform::UpperCase(line.name), i).second) current->keyOrder.push_back(i);
  }
  if (current) current->end = f.lines.size();
}

// ---- Files and the cache --------------------------------------------------------

// Sandbox path of a profile name. A bare file name lives in the Windows
// folder; no name at all means WIN.INI, as on the platform.
bool ResolveFile(LPCWSTR file, std::string& path) {
  std::u16string_view name = View(file);
  if (name.empty()) name = u"WIN.INI";
  std::u16string win;
  if (name.find_first_of(u"\\/:") == std::u16string_view::npos) {
    WCHAR dir[MAX_PATH];
    UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    win.assign(dir, n);
    win += u'\\';
    win += name;
  } else {
    win = name;
  }
  return platform::MapPath(win, path);
}

void Forget(const std::string& path) {
  std::lock_guard<std::mutex> g(g_cacheLock);
  g_cache.erase(path);
  for (auto it = g_resolved.begin(); it != g_resolved.end();)
    it = it->second == path ? g_resolved.erase(it) : std::next(it);
}

// ResolveFile remembered for a name whose file was found (a bare name or a
// full path: a relative one depends on the current directory): the file's
// own check in Load then stands for the path's.
bool Rememberable(LPCWSTR file) {
  const std::u16string_view name = View(file);
  if (name.find_first_of(u"\\/:") == std::u16string_view::npos) return true;
  return name.size() >= 3 && name[1] == u':' && (name[2] == u'\\' || name[2] == u'/');
}

bool LookUpResolved(LPCWSTR file, std::string& path) {
  std::lock_guard<std::mutex> g(g_cacheLock);
  auto it = g_resolved.find(std::u16string(View(file)));
  if (it == g_resolved.end()) return false;
  path = it->second;
  return true;
}

void RememberResolved(LPCWSTR file, const std::string& path) {
  std::lock_guard<std::mutex> g(g_cacheLock);
  g_resolved[std::u16string(View(file))] = path;
}

// The cached file when it needs no look: compared already in this
// FileCheckScope, or nothing changed in its folder since it was compared.
std::shared_ptr<const ParsedFile> StillStanding(const std::string& path, unsigned long long scope) {
  platform::FolderTicket ticket;
  {
    std::lock_guard<std::mutex> g(g_cacheLock);
    auto it = g_cache.find(path);
    if (it == g_cache.end()) return nullptr;
    if (scope != 0 && it->second.checkedIn == scope) return it->second.file;
    ticket = it->second.folder;
  }
  if (!platform::FolderUnchanged(ticket)) return nullptr;
  std::lock_guard<std::mutex> g(g_cacheLock);
  auto it = g_cache.find(path);
  if (it == g_cache.end() || it->second.folder.count != ticket.count || it->second.folder.watch != ticket.watch)
    return nullptr;
  const ParsedFile& f = *it->second.file;
  if (f.encoding == Encoding::Ansi && f.codePage != GetACP()) return nullptr;
  it->second.checkedIn = scope;
  return it->second.file;
}

// The parsed file, from the cache when the file on disk is still the one
// parsed. Null with `error` set when the file is missing or unreadable.
// NOTE: a rewrite in place that keeps size and inode within one tick of the
// file system's clock is not seen.
std::shared_ptr<const ParsedFile> Load(const std::string& path, DWORD& error, bool changing = false) {
  // Within a FileCheckScope that has compared the file already, it stands
  // for a read; a change always looks.
  const unsigned long long scope = platform::CurrentFileCheckScope();
  if (!changing)
    if (auto f = StillStanding(path, scope)) return f;
  const platform::FolderTicket folder = platform::WatchFolderOf(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = ErrnoToError(errno);
    Forget(path);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = ERROR_ACCESS_DENIED;
    Forget(path);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> g(g_cacheLock);
    auto it = g_cache.find(path);
    if (it != g_cache.end()) {
      const ParsedFile& f = *it->second.file;
      if (f.stamp == StampOf(st) && (f.encoding != Encoding::Ansi || f.codePage == GetACP())) {
        it->second.checkedIn = scope;
        it->second.folder = folder;
        return it->second.file;
      }
      g_cache.erase(it);
    }
  }
  int fd = platform::OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) {
    error = ErrnoToError(errno);
    return nullptr;
  }
  auto f = std::make_shared<ParsedFile>();
  // The stamp is taken before reading, so a change made while reading makes
  // the next call parse again.
  if (::fstat(fd, &st) != 0) {
    error = ErrnoToError(errno);
    ::close(fd);
    return nullptr;
  }
  f->stamp = StampOf(st);
  if (st.st_size > 0) f->raw.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ERROR_READ_FAULT;
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    f->raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A file that cannot be parsed whole (a conversion or an allocation
  // failed) is an unreadable file, and nothing of it is kept.
  try {
    Parse(*f);
  } catch (...) {
    error = platform::ErrorOfCurrentException();
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_cacheLock);
  g_cache[path] = CachedFile{f, scope, folder};
  return f;
}

// A file found missing before, while nothing changed in its folder since.
bool KnownMissing(LPCWSTR file) {
  const std::u16string name(View(file));
  platform::FolderTicket ticket;
  {
    std::lock_guard<std::mutex> g(g_cacheLock);
    auto it = g_missing.find(name);
    if (it == g_missing.end()) return false;
    ticket = it->second;
  }
  if (platform::FolderUnchanged(ticket)) return true;
  std::lock_guard<std::mutex> g(g_cacheLock);
  g_missing.erase(name);
  return false;
}

// Remembers a file not found at `path`, looked for once more under a watch
// on its folder so that a file made meanwhile is not missed.
void RememberMissing(LPCWSTR file, const std::string& path) {
  const platform::FolderTicket ticket = platform::WatchFolderOf(path);
  if (ticket.watch < 0) return;
  std::string again;
  struct stat st;
  if (!ResolveFile(file, again) || ::stat(again.c_str(), &st) == 0 || errno != ENOENT) return;
  std::lock_guard<std::mutex> g(g_cacheLock);
  if (g_missing.size() >= 256) g_missing.clear();
  g_missing[std::u16string(View(file))] = ticket;
}

// Looks the file up for a read call: null when it cannot be used, with the
// last error set; a fault injected for `api` counts as an unreadable file.
std::shared_ptr<const ParsedFile> LoadForRead(const char* api, LPCWSTR file) {
  DWORD error = platform::TakeFault(api);
  if (!error && KnownMissing(file)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::string path;
  const bool known = !error && LookUpResolved(file, path);
  if (!error && !known && !ResolveFile(file, path)) error = ERROR_PATH_NOT_FOUND;
  std::shared_ptr<const ParsedFile> f;
  if (!error) f = Load(path, error);
  if (!f && known) {
    // Gone from the path remembered for it (Load forgot that path): the
    // name is looked for again, as a folder may now have another case.
    error = ResolveFile(file, path) ? ERROR_SUCCESS : DWORD{ERROR_PATH_NOT_FOUND};
    if (!error) f = Load(path, error);
  }
  if (f && !known && Rememberable(file)) RememberResolved(file, path);
  if (!f && error == ERROR_FILE_NOT_FOUND && Rememberable(file)) RememberMissing(file, path);
  SetLastError(f ? ERROR_SUCCESS : error);
  return f;
}

const Section* FindSection(const ParsedFile& f, std::u16string_view name) {
  auto it = f.sectionIndex.find(platform::UpperCase(Trim(name)));
  return it == f.sectionIndex.end() ? nullptr : &f.sections[it->second];
}

const Line* FindEntry(const ParsedFile& f, std::u16string_view section, std::u16string_view key) {
  const Section* s = FindSection(f, section);
  if (!s) return nullptr;
  auto it = s->keys.find(platform::UpperCase(Trim(key)));
  return it == s->keys.end() ? nullptr : &f.lines[it->second];
}

// ---- Results ---------------------------------------------------------------------

DWORD CopyValue(LPWSTR out, DWORD size, std::u16string_view text) {
  if (text.empty()) text = u"";  // a null default has no storage to copy from
  std::size_t n = platform::CopyText(out, size, text);
  if (n < text.size()) SetLastError(ERROR_MORE_DATA);
  return static_cast<DWORD>(n);
}

// Fills a double-terminated list. A list that does not fit keeps what fits,
// the last item cut, and ends in two terminators; the result is then size - 2.
class ListWriter {
 public:
  ListWriter(LPWSTR out, DWORD size) : m_out(out), m_size(size) {}

  void Add(std::u16string_view item) {
    if (m_cut) return;
    if (m_size >= 2 && m_pos + item.size() + 1 <= m_size - 1) {
      std::memcpy(m_out + m_pos, item.data(), item.size() * sizeof(WCHAR));
      m_pos += item.size();
      m_out[m_pos++] = 0;
      return;
    }
    m_cut = true;
    if (m_size < 2) return;
    std::size_t room = m_size - 2 > m_pos ? m_size - 2 - m_pos : 0;
    std::size_t n = item.size() < room ? item.size() : room;
    std::memcpy(m_out + m_pos, item.data(), n * sizeof(WCHAR));
  }

  DWORD Finish() {
    if (m_size < 2) {
      m_out[0] = 0;
      return 0;
    }
    if (m_cut) {
      m_out[m_size - 2] = 0;
      m_out[m_size - 1] = 0;
      SetLastError(ERROR_MORE_DATA);
      return m_size - 2;
    }
    m_out[m_pos] = 0;
    if (m_pos == 0) m_out[1] = 0;
    return static_cast<DWORD>(m_pos);
  }

 private:
  LPWSTR m_out;
  std::size_t m_size;
  std::size_t m_pos = 0;
  bool m_cut = false;
};

DWORD ListSectionNames(const ParsedFile* f, LPWSTR out, DWORD size) {
  ListWriter list(out, size);
  if (f)
    for (std::size_t i : f->sectionOrder) list.Add(f->lines[f->sections[i].header].name);
  return list.Finish();
}

// ---- Rewriting -------------------------------------------------------------------

// One change to a file: lines [first, last) give way to `lines`.
struct Splice {
  std::size_t first = 0, last = 0;
  std::vector<std::u16string> lines;
};

// Where new lines of a section go: after its last non-blank line.
std::size_t EndOfContent(const ParsedFile& f, const Section& s) {
  std::size_t p = s.end;
  while (p > s.header + 1 && f.lines[p - 1].kind == LineKind::Blank) --p;
  return p;
}

// A new section goes at the end, after one blank line unless the file is
// empty or already ends with a blank line.
Splice AppendSection(const ParsedFile& f, std::u16string_view name, std::vector<std::u16string> body) {
  Splice sp;
  sp.first = sp.last = f.lines.size();
  if (!f.lines.empty() && f.lines.back().kind != LineKind::Blank) sp.lines.emplace_back();
  sp.lines.push_back(u"[" + std::u16string(name) + u"]");
  for (auto& l : body) sp.lines.push_back(std::move(l));
  return sp;
}

std::string Assemble(const ParsedFile& f, const Splice& sp) {
  std::string out = f.bomBytes;
  out.reserve(f.raw.size() + 256);
  const std::string eol = Encode(f, f.eol);
  bool needEol = false;  // the line before had no line end (last line of the file)
  auto original = [&](std::size_t i) {
    if (needEol) out += eol;
    const Line& l = f.lines[i];
    out.append(f.raw, l.begin, l.next - l.begin);
    needEol = l.next == l.end;
  };
  for (std::size_t i = 0; i < sp.first; ++i) original(i);
  for (const auto& text : sp.lines) {
    if (needEol) out += eol;
    out += Encode(f, text);
    out += eol;
    needEol = false;
  }
  for (std::size_t i = sp.last; i < f.lines.size(); ++i) original(i);
  return out;
}

// Writes through a temporary file in the same folder ("<file>.<pid>-<serial>.tmp",
// as the platform's other writers name theirs) and a rename, so that a reader
// sees the old file or the new one, never a part; the temporary files of
// writers that died go first.
bool ReplaceContents(const std::string& path, const std::string& bytes, DWORD& error) {
  static std::atomic<unsigned> serial{0};
  platform::RemoveDeadWritersHostFiles(path);
  std::string temp;
  int fd = -1;
  do {
    temp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".tmp";
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) {
    error = ErrnoToError(errno);
    return false;
  }
  struct stat st;
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && ok) {
    error = ERROR_WRITE_FAULT;
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = ErrnoToError(errno);
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// An exclusive flock of <sandbox>/.platform/profile.lock, held while one
// file is read, changed and replaced, so that writers in other processes
// never lose each other's change (one lock for every profile file: writes
// are few). Closing it releases the lock.
class WriterLock {
 public:
  WriterLock() {
    const std::string root = platform::SandboxRoot();
    if (root.empty()) return;  // no sandbox, no other process to share it with (as the registry)
    const std::string dir = root + "/.platform";
    ::mkdir(dir.c_str(), 0755);
    m_fd = ::open((dir + "/profile.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
      m_error = ErrnoToError(errno);
      return;
    }
    while (::flock(m_fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      m_error = ERROR_ACCESS_DENIED;
      ::close(std::exchange(m_fd, -1));
      return;
    }
  }
  ~WriterLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  // Why the lock could not be had; 0 when it is held.
  DWORD Error() const { return m_error; }

 private:
  int m_fd = -1;
  DWORD m_error = 0;
};

// Read-modify-write of one file. `plan` returns false when nothing is to
// change; an unchanged file is not written.
BOOL Rewrite(const char* api, LPCWSTR file, const std::function<bool(const ParsedFile&, Splice&)>& plan) {
  if (DWORD e = platform::TakeFault(api)) {
    SetLastError(e);
    return FALSE;
  }
  std::string path;
  if (!ResolveFile(file, path)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st;
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos || ::stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard<std::mutex> w(g_writeLock);
  WriterLock across;
  if (DWORD e = across.Error()) {
    SetLastError(e);
    return FALSE;
  }
  // Read afresh under the lock: a file another process replaced can come
  // back with the inode, size and time of the one parsed before.
  Forget(path);
  DWORD error = 0;
  std::shared_ptr<const ParsedFile> f = Load(path, error, true);
  if (!f) {
    if (error != ERROR_FILE_NOT_FOUND) {
      SetLastError(error);
      return FALSE;
    }
    auto fresh = std::make_shared<ParsedFile>();
    fresh->bomBytes = "\xFF\xFE";
    f = fresh;
  }
  Splice sp;
  if (plan(*f, sp)) {
    std::string bytes = Assemble(*f, sp);
    if (bytes != f->raw) {
      bool ok = ReplaceContents(path, bytes, error);
      Forget(path);
      if (!ok) {
        SetLastError(error);
        return FALSE;
      }
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

namespace platform {

void ResetProfileCache() {
  std::lock_guard<std::mutex> g(g_cacheLock);
  g_cache.clear();
  g_resolved.clear();
  g_missing.clear();
}

}  // namespace platform

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size, LPCWSTR file) try {
  if (!out || size == 0) return 0;
  auto f = LoadForRead("GetPrivateProfileStringW", file);
  if (!section) return ListSectionNames(f.get(), out, size);
  const Section* s = f ? FindSection(*f, View(section)) : nullptr;
  if (!key) {
    ListWriter list(out, size);
    if (s)
      for (std::size_t i : s->keyOrder) list.Add(f->lines[i].name);
    return list.Finish();
  }
  if (s) {
    auto it = s->keys.find(platform::UpperCase(Trim(View(key))));
    if (it != s->keys.end()) return CopyValue(out, size, StripQuotes(f->lines[it->second].value));
  }
  std::u16string_view d = View(def);
  while (!d.empty() && IsBlank(d.back())) d.remove_suffix(1);
  return CopyValue(out, size, d);
} catch (...) {
  return platform::FailedCall(DWORD{});
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file) try {
  auto f = LoadForRead("GetPrivateProfileIntW", file);
  const Line* line = f && section && key ? FindEntry(*f, View(section), View(key)) : nullptr;
  if (!line) return static_cast<UINT>(def);
  std::u16string_view v = StripQuotes(line->value);
  std::size_t i = 0;
  bool negative = i < v.size() && v[i] == u'-';
  if (negative) ++i;
  UINT result = 0;  // wraps as the platform's does on overflow
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) result = result * 10u + static_cast<UINT>(v[i] - u'0');
  return negative ? 0u - result : result;
} catch (...) {
  return platform::FailedCall(UINT{});
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file) try {
  if (!out || size == 0) return 0;
  auto f = LoadForRead("GetPrivateProfileSectionW", file);
  ListWriter list(out, size);
  const Section* s = f && section ? FindSection(*f, View(section)) : nullptr;
  if (s) {
    std::u16string item;
    for (std::size_t i : s->entries) {
      const Line& l = f->lines[i];
      item = l.name;
      if (l.hasEquals) item += u'=' + l.value;
      list.Add(item);
    }
  }
  return list.Finish();
} catch (...) {
  return platform::FailedCall(DWORD{});
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR out, DWORD size, LPCWSTR file) try {
  if (!out || size == 0) return 0;
  auto f = LoadForRead("GetPrivateProfileSectionNamesW", file);
  return ListSectionNames(f.get(), out, size);
} catch (...) {
  return platform::FailedCall(DWORD{});
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) try {
  if (!section && !key && !value) {
    platform::ResetProfileCache();
    return FALSE;
  }
  std::u16string_view sectionName = Trim(View(section)), keyName = Trim(View(key));
  // A line break would let a name or value add lines of its own.
  if (!section || sectionName.empty() || (key && keyName.empty()) || HasLineBreak(sectionName) ||
      HasLineBreak(keyName) || HasLineBreak(View(value))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Rewrite("WritePrivateProfileStringW", file, [&](const ParsedFile& f, Splice& sp) {
    const Section* s = FindSection(f, sectionName);
    if (!key) {
      if (!s) return false;
      sp.first = s->header;
      sp.last = s->end;
      return true;
    }
    auto it = s ? s->keys.find(platform::UpperCase(keyName)) : decltype(s->keys)::const_iterator();
    bool found = s && it != s->keys.end();
    if (!value) {
      if (!found) return false;
      sp.first = it->second;
      sp.last = it->second + 1;
      return true;
    }
    if (found) {
      // The key keeps its spelling in the file.
      sp.first = it->second;
      sp.last = it->second + 1;
      sp.lines.push_back(f.lines[it->second].name + u'=' + std::u16string(View(value)));
    } else if (s) {
      sp.first = sp.last = EndOfContent(f, *s);
      sp.lines.push_back(std::u16string(keyName) + u'=' + std::u16string(View(value)));
    } else {
      sp = AppendSection(f, sectionName, {std::u16string(keyName) + u'=' + std::u16string(View(value))});
    }
    return true;
  });
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR file) try {
  std::u16string_view sectionName = Trim(View(section));
  if (sectionName.empty() || HasLineBreak(sectionName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::u16string> body;
  for (LPCWSTR p = lines; p && *p; p += body.back().size() + 1) {
    body.emplace_back(p);
    if (HasLineBreak(body.back())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  return Rewrite("WritePrivateProfileSectionW", file, [&](const ParsedFile& f, Splice& sp) {
    if (const Section* s = FindSection(f, sectionName)) {
      sp.first = s->header + 1;
      sp.last = EndOfContent(f, *s);
      sp.lines = body;
    } else {
      sp = AppendSection(f, sectionName, body);
    }
    return true;
  });
} catch (...) {
  return platform::FailedCall(FALSE);
}
