// The registry of the platform stand-in.
//
// The whole registry is one text file, <root>/.platform/registry.hive, so
// that an installer tool and a test running in separate processes share it.
// Each process keeps an image of the file in memory and reads it again when
// the file is replaced (another inode, size or time). Every call looks at the
// file once; the values a spooler call reads through one key in a
// FileCheckScope share one look. Every change is made
// under an exclusive flock of <root>/.platform/registry.lock: the image is
// brought up to date first, then changed, then written to a temporary file
// that is renamed over the hive, so a reader never sees half a file and no
// process loses another's change.
//
// File format (UTF-8 text, one item a line, keys before their subkeys, keys
// and values in creation order, which is also the enumeration order):
//
//   KTRV registry hive 1
//   [HKEY_LOCAL_MACHINE]
//   [HKEY_LOCAL_MACHINE\SOFTWARE]
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
//   "Install"=1:43003a005c000000
//   ""=4:01000000
//
// A key line holds the root name and the key path. A value line holds the
// value name in quotes ("" is the default value), '=', the type in decimal,
// ':' and the data bytes in hex. In names, every UTF-16 unit outside printable
// ASCII and each of % \ " [ ] is written as %XXXX (four hex digits), so any
// name survives. Blank lines are passed over. Keys are written in tree order,
// each once and after its parent (a root's own line before its keys).
//
// A file that is not a whole hive is damaged, and no change writes over it,
// so that what it still holds is there to be saved; every change fails with
// ERROR_BADDB. A file that is empty, lacks the first line or ends inside a
// line (cut short) fails every call so. A line that cannot be read (one
// damaged byte, say) loses what it held, and so does a key line out of tree
// order (a damaged name reads as another key's: a key whose parent is
// missing, or not the key before it or above that, or a key named twice):
// the keys it may have belonged to (the line's key for a value line; for any
// other line, the keys the lines around it bound, see TaintOfLostKey) fail
// every call with ERROR_BADDB, and the rest of the hive is still read.
//
// A hive is read into a new image that takes the place of the old one only
// once it is whole: a read that fails (I/O, memory) fails the call with its
// cause and leaves the image as it was, and a change that fails drops the
// image, so that a half-read or half-changed image is never written back.
//
// Handles remember the root and the path of their key, not a pointer into
// the image, because the image is replaced whenever another process writes.
// NOTE: a handle whose key was deleted and then created again refers to the
// new key.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CallFailure.h"
#include "PlatformState.h"
#include "platform/Control.h"
#include "platform/RegularFile.h"
#include "platform/WinFile.h"
#include "platform/WinReg.h"
#include "platform/WinString.h"

namespace {

using platform::View;

constexpr char kHeader[] = "KTRV registry hive 1";
constexpr DWORD kMaximumAllowed = 0x02000000;

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  std::u16string name;
  std::vector<std::unique_ptr<Key>> children;
  std::vector<Value> values;

  Key* Child(std::u16string_view n) const {
    for (auto& c : children)
      if (platform::EqualsNoCase(c->name, n)) return c.get();
    return nullptr;
  }
  Key& AddChild(std::u16string_view n) {
    auto child = std::make_unique<Key>();
    child->name = n;
    children.push_back(std::move(child));
    return *children.back();
  }
  Value* FindValue(std::u16string_view n) {
    for (auto& v : values)
      if (platform::EqualsNoCase(v.name, n)) return &v;
    return nullptr;
  }
};

// Order of the predefined keys: HKEY_CLASSES_ROOT + index.
constexpr int kRootCount = 4;
constexpr const char16_t* kRootNames[kRootCount] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                                    u"HKEY_USERS"};

struct Image {
  Key roots[kRootCount];
  bool loaded = false;
  std::string sandbox;  // root the image was read under ("" = memory only)
  // The file the image came from, held open so that its inode cannot be
  // reused by a later file while we compare against it; -1 = no file.
  int fd = -1;
  struct stat id {};
  unsigned long long checkedIn = 0;  // FileCheckScope that last compared it with the file
  platform::FolderTicket folder;      // taken before it was last compared
  // Why the file is not a whole hive (every change gives ERROR_BADDB); empty
  // while it is one.
  std::string damage;
  // Every call gives ERROR_BADDB (the file is no hive at all).
  bool refused = false;
  // Keys whose subtrees a damaged line may have held (root -1: every key):
  // every call on them gives ERROR_BADDB.
  struct Taint {
    int root;
    std::vector<std::u16string> path;
  };
  std::vector<Taint> tainted;
};

// A key handle: the key's place, not the key. The key found there is kept
// while the image's generation stands (no reload, no change since).
struct KeyHandle {
  int root;
  std::vector<std::u16string> path;
  REGSAM access;
  Key* key = nullptr;
  unsigned long long generation = 0;
};

std::mutex g_lock;  // guards everything below
Image g_image;
// Moves on whenever keys may have moved or gone (a reload, a change).
unsigned long long g_generation = 1;
std::map<ULONG_PTR, KeyHandle> g_handles;
ULONG_PTR g_nextHandle = 0x1000;

// ---- Names -----------------------------------------------------------------------

bool Plain(char16_t c) {
  return c >= 0x20 && c <= 0x7E && c != u'%' && c != u'\\' && c != u'"' && c != u'[' && c != u']';
}

constexpr char kHex[] = "0123456789abcdef";

void AppendEscaped(std::string& out, std::u16string_view name) {
  for (char16_t c : name) {
    if (Plain(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(std::string_view in, std::u16string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      if (!Plain(static_cast<unsigned char>(in[i]))) return false;
      out.push_back(static_cast<char16_t>(in[i]));
      continue;
    }
    if (in.size() - i < 5) return false;
    char16_t c = 0;
    for (int k = 1; k <= 4; ++k) {
      int d = HexDigit(in[i + k]);
      if (d < 0) return false;
      c = static_cast<char16_t>((c << 4) | d);
    }
    out.push_back(c);
    i += 4;
  }
  return true;
}

// Splits a subkey path at backslashes; empty parts (leading, trailing or
// doubled backslashes) are dropped.
std::vector<std::u16string> SplitPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// ---- The hive file ---------------------------------------------------------------

std::string HiveDir(const std::string& sandbox) { return sandbox + "/.platform"; }
std::string HivePath(const std::string& sandbox) { return HiveDir(sandbox) + "/registry.hive"; }

void ClearImage() {
  ++g_generation;
  for (auto& r : g_image.roots) {
    r.children.clear();
    r.values.clear();
  }
  if (g_image.fd >= 0) ::close(g_image.fd);
  g_image.fd = -1;
  g_image.id = {};
  g_image.loaded = false;
  g_image.checkedIn = 0;
  g_image.folder = {};
  g_image.damage.clear();
  g_image.refused = false;
  g_image.tainted.clear();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool ParseValueLine(std::string_view line, Key& key) {
  // "name"=type:hex
  std::size_t close = line.find('"', 1);
  if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '=') return false;
  Value v;
  if (!Unescape(line.substr(1, close - 1), v.name)) return false;
  std::string_view rest = line.substr(close + 2);
  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 10) return false;
  unsigned long long type = 0;
  for (char c : rest.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    type = type * 10 + static_cast<unsigned>(c - '0');
  }
  if (type > 0xFFFFFFFFull) return false;
  v.type = static_cast<DWORD>(type);
  std::string_view hex = rest.substr(colon + 1);
  if (hex.size() % 2 != 0 || std::greater<uint64_t>{}(hex.size() / 2, 0xFFFFFFFFull)) return false;
  v.data.resize(hex.size() / 2);
  for (std::size_t i = 0; i < v.data.size(); ++i) {
    int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    v.data[i] = static_cast<BYTE>((hi << 4) | lo);
  }
  if (Value* old = key.FindValue(v.name))
    *old = std::move(v);
  else
    key.values.push_back(std::move(v));
  return true;
}

// A key's place: its root and the names below it.
struct KeyPlace {
  int root = -1;
  std::vector<std::u16string> path;
};

// Creates the key of a key line and tells its place; null when the line is
// unusable, with `why` set when it is a key line that is out of place. The
// writer writes every key once, after its parent, and the keys in tree order:
// a key's parent is the key of the key line before it or one of that key's
// ancestors (a root always stands). A line that names a key otherwise is no
// line the writer made: a damaged name (its own, or an ancestor's on an
// earlier line) passes as another key's, so it is damage.
// NOTE: a damaged last name of a key without subkeys still reads as a key in
// its place, one the writer could have written; nothing tells it apart.
Key* ParseKeyLine(std::string_view line, Key (&roots)[kRootCount], const KeyPlace& last, KeyPlace& place,
                  const char*& why) {
  why = nullptr;
  if (line.size() < 2 || line.back() != ']') return nullptr;
  std::string_view inner = line.substr(1, line.size() - 2);
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start <= inner.size()) {
    std::size_t end = inner.find('\\', start);
    if (end == std::string_view::npos) end = inner.size();
    std::u16string part;
    if (end == start || !Unescape(inner.substr(start, end - start), part)) return nullptr;
    parts.push_back(std::move(part));
    start = end + 1;
  }
  int root = -1;
  for (int r = 0; r < kRootCount; ++r)
    if (platform::EqualsNoCase(parts[0], kRootNames[r])) root = r;
  if (root < 0) return nullptr;
  Key* parent = &roots[root];
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    parent = parent->Child(parts[i]);
    if (!parent) {
      why = "its parent key is missing";
      return nullptr;
    }
  }
  place.root = root;
  place.path.clear();
  if (parts.size() == 1) return parent;  // a root's own line
  // The parent must be the last key or above it (a root: any), and the key
  // itself new.
  const std::size_t depth = parts.size() - 2;  // the parent's names below the root
  bool onPath = depth == 0 || (last.root == root && depth <= last.path.size());
  for (std::size_t i = 0; onPath && i < depth; ++i) onPath = platform::EqualsNoCase(last.path[i], parts[i + 1]);
  if (!onPath || parent->Child(parts.back())) {
    why = "its key line is out of place";
    return nullptr;
  }
  Key& key = parent->AddChild(parts.back());
  place.path.assign(last.path.begin(), last.path.begin() + static_cast<std::ptrdiff_t>(depth));
  place.path.push_back(key.name);
  return &key;
}

// How many leading names (the root counted as one) of a damaged line, read
// as a key line without its first byte, name `place`'s key and ancestors.
std::size_t NamesInCommon(std::string_view line, const KeyPlace& place) {
  if (place.root < 0 || line.empty()) return 0;
  std::string_view inner = line.substr(1);
  std::size_t count = 0, start = 0;
  std::u16string part;
  while (count <= place.path.size() && start <= inner.size()) {
    std::size_t end = inner.find('\\', start);
    if (end == std::string_view::npos) end = inner.size();
    if (!Unescape(inner.substr(start, end - start), part)) break;
    const std::u16string_view wanted = count == 0 ? std::u16string_view(kRootNames[place.root]) : place.path[count - 1];
    if (!platform::EqualsNoCase(part, wanted)) break;
    ++count;
    start = end + 1;
  }
  return count;
}

// Names in common (the root counted as one) of two key places.
std::size_t CommonAncestry(const KeyPlace& a, const KeyPlace& b) {
  if (a.root < 0 || a.root != b.root) return 0;
  std::size_t n = 0;
  while (n < a.path.size() && n < b.path.size() && platform::EqualsNoCase(a.path[n], b.path[n])) ++n;
  return n + 1;
}

// The keys a line that cannot be read (other than a value line of a known
// key), or a key line out of place, may have held. Keys are written in tree
// order, so the key it named lies under the deepest common ancestor of the
// keys read before and after it; and a key line with one damaged byte most
// likely still names the ancestors of the key before it that its text
// spells. The deeper of the two is taken (`first` names of `before`);
// without a key before it, every key.
// NOTE: a damaged byte that turns a name into the one of the key before it
// narrows the guess wrongly; no change is written over the hive all the same.
Image::Taint TaintOfLostKey(const KeyPlace& before, std::size_t first) {
  if (before.root < 0 || first == 0) return {-1, {}};
  return {before.root, std::vector<std::u16string>(before.path.begin(), before.path.begin() + (first - 1))};
}

// A line as a message shows it: at most 120 bytes, bytes outside printable
// ASCII as \xNN.
std::string Shown(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size() && i < 120; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  if (line.size() > 120) out += "...";
  return out;
}

// What Parse found wrong with a hive; `damage` empty when it is whole.
struct Damage {
  std::string damage;
  bool refused = false;
  std::vector<Image::Taint> tainted;
};

// Reads a hive's text into `roots`; what is wrong with it when it is not a
// whole hive.
Damage Parse(std::string_view text, Key (&roots)[kRootCount]) {
  Damage d;
  auto refuse = [&d](const char* why) {
    d.damage = why;
    d.refused = true;
    return std::move(d);
  };
  if (text.empty()) return refuse("is empty");
  std::size_t pos = 0, number = 0, unread = 0;
  Key* current = nullptr;
  KeyPlace place;  // of the last key line read
  // A line that cannot be read left a key unknown: the names of `place`
  // it still spells, bounded by the next key line read.
  bool lost = false;
  std::size_t lostNames = 0;
  auto unreadable = [&](std::string_view line, const char* why = nullptr) {
    if (unread++ == 0)
      d.damage = "cannot be read at line " + std::to_string(number) + (why ? std::string(" (") + why + ")" : "") +
                 ": \"" + Shown(line) + "\"";
  };
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      if (line != kHeader) return refuse("does not begin with the line \"KTRV registry hive 1\"");
      continue;
    }
    if (line.empty()) continue;
    KeyPlace next;
    const char* outOfPlace = nullptr;
    Key* key = line[0] == '[' ? ParseKeyLine(line, roots, place, next, outOfPlace) : nullptr;
    if (key) {
      if (lost) d.tainted.push_back(TaintOfLostKey(place, std::max(lostNames, CommonAncestry(place, next))));
      lost = false;
      current = key;
      place = std::move(next);
      continue;
    }
    // A value line of a known key loses that key's values; any other line a
    // key (the values after it go with it).
    if (line[0] == '"' && current) {
      if (!ParseValueLine(line, *current)) {
        unreadable(line);
        d.tainted.push_back({place.root, place.path});
      }
      continue;
    }
    if (line[0] == '"' && lost) continue;
    // Key lines out of place right after a lost line are its subkeys' (their
    // parent was on it): the same loss, not another damaged line.
    if (!(outOfPlace && lost)) unreadable(line, outOfPlace);
    const std::size_t names = NamesInCommon(line, place);
    lostNames = lost ? std::min(lostNames, names) : names;
    lost = true;
    current = nullptr;
  }
  // Every line of a hive is written with its line end.
  if (text.back() != '\n') return refuse("ends inside a line (cut short)");
  if (lost) d.tainted.push_back(TaintOfLostKey(place, lostNames));
  // Every read looks through the list: a hive damaged all over loses it all.
  if (d.tainted.size() > 64) d.tainted.assign(1, Image::Taint{-1, {}});
  if (unread > 1) d.damage += " (and " + std::to_string(unread - 1) + (unread == 2 ? " other line)" : " other lines)");
  return d;
}

// Closes a file descriptor on every way out of a scope unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_fd; }
  int Release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// Reads the hive file into a new image, which replaces this one only once
// it is whole: a read or parse that fails throws with its cause (I/O,
// memory) and leaves the image as it was. A file that is no whole hive (or
// no file) becomes a damaged image that is never written.
void Load(const std::string& sandbox) {
  Key roots[kRootCount];
  std::string root = sandbox;
  Damage damage;
  int fd = -1;
  struct stat st {};
  if (!sandbox.empty()) {
    if (DWORD e = platform::TakeFault("registry hive read")) platform::FailWith(e);
    fd = platform::OpenRegularFile(HivePath(sandbox).c_str(), O_RDONLY);
    // No file is an empty registry; a folder or FIFO in the hive's place is
    // no hive (and is never waited on); a file that cannot be read is no
    // answer.
    if (fd < 0 && errno == EISDIR)
      damage = {"is a folder", true, {}};
    else if (fd < 0 && errno == platform::kNotRegularFileErrno)
      damage = {"is not a regular file", true, {}};
    else if (fd < 0 && errno != ENOENT)
      platform::FailWith(ERROR_REGISTRY_IO_FAILED);
  }
  if (fd >= 0) {
    Descriptor file(fd);
    if (::fstat(fd, &st) != 0) platform::FailWith(ERROR_REGISTRY_IO_FAILED);
    std::string text;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) platform::FailWith(ERROR_REGISTRY_IO_FAILED);
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    damage = Parse(text, roots);
    file.Release();
  }
  // Whole: it takes the image's place (nothing below can fail).
  ClearImage();
  if (!damage.refused)
    for (int r = 0; r < kRootCount; ++r) g_image.roots[r] = std::move(roots[r]);
  g_image.sandbox.swap(root);
  g_image.loaded = true;
  g_image.fd = fd;
  g_image.id = st;
  g_image.damage.swap(damage.damage);
  g_image.refused = damage.refused;
  g_image.tainted.swap(damage.tainted);
}

// Brings the image up to date with the hive file; within a FileCheckScope
// that has already compared them, a read takes the image as it is (a change
// always looks, under the file lock). A reload that fails leaves the image
// unchecked, so that the next call looks again.
void Refresh(bool changing = false) {
  const unsigned long long scope = platform::CurrentFileCheckScope();
  if (!changing && scope != 0 && g_image.loaded && g_image.checkedIn == scope) return;
  std::string sandbox = platform::SandboxRoot();
  if (g_image.loaded && g_image.sandbox == sandbox) {
    // Nothing changed beside the hive since it was compared: it stands.
    if (sandbox.empty() || (!changing && platform::FolderUnchanged(g_image.folder))) {
      g_image.checkedIn = scope;
      return;
    }
    const std::string hive = HivePath(sandbox);
    const platform::FolderTicket folder = platform::WatchFolderOf(hive);
    struct stat st;
    bool exists = ::stat(hive.c_str(), &st) == 0;
    if ((!exists && g_image.fd < 0) || (exists && g_image.fd >= 0 && SameFile(st, g_image.id))) {
      g_image.folder = folder;
      g_image.checkedIn = scope;
      return;
    }
  }
  // The ticket is taken before the file is read, so a change while reading shows.
  const platform::FolderTicket folder =
      sandbox.empty() ? platform::FolderTicket{} : platform::WatchFolderOf(HivePath(sandbox));
  g_image.checkedIn = 0;
  g_image.folder = {};
  Load(sandbox);
  g_image.folder = folder;
  g_image.checkedIn = scope;
}

// Whether a damaged line may have held the key at `path` or one above it.
// Whether a damaged line may have held the key at `path` followed by `tail`.
bool Tainted(int root, const std::vector<std::u16string>& path, const std::vector<std::u16string>& tail) {
  const std::size_t size = path.size() + tail.size();
  auto name = [&](std::size_t i) -> const std::u16string& {
    return i < path.size() ? path[i] : tail[i - path.size()];
  };
  for (const Image::Taint& t : g_image.tainted) {
    if (t.root < 0) return true;
    if (t.root != root || t.path.size() > size) continue;
    std::size_t i = 0;
    while (i < t.path.size() && platform::EqualsNoCase(t.path[i], name(i))) ++i;
    if (i == t.path.size()) return true;
  }
  return false;
}

// Refresh for a call that reads the key at `path` (and `tail` below it):
// ERROR_BADDB while the hive is no hive, or a damaged line may have held
// that key.
LSTATUS RefreshForRead(int root, const std::vector<std::u16string>& path,
                       const std::vector<std::u16string>& tail = {}) {
  Refresh();
  return g_image.refused || Tainted(root, path, tail) ? ERROR_BADDB : ERROR_SUCCESS;
}

void WriteKey(std::string& out, const Key& key, std::string& path) {
  out += '[';
  out += path;
  out += "]\n";
  for (const Value& v : key.values) {
    out += '"';
    AppendEscaped(out, v.name);
    out += "\"=";
    out += std::to_string(v.type);
    out += ':';
    for (BYTE b : v.data) {
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
    out += '\n';
  }
  for (const auto& c : key.children) {
    std::size_t mark = path.size();
    path += '\\';
    AppendEscaped(path, c->name);
    WriteKey(out, *c, path);
    path.resize(mark);
  }
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the image as the new hive; the caller holds the file lock.
bool Save() {
  std::string text = kHeader;
  text += '\n';
  for (int r = 0; r < kRootCount; ++r) {
    const Key& root = g_image.roots[r];
    if (root.values.empty() && root.children.empty()) continue;
    std::string path;
    AppendEscaped(path, kRootNames[r]);
    WriteKey(text, root, path);
  }
  std::string hive = HivePath(g_image.sandbox);
  std::string temp = hive + "." + std::to_string(::getpid()) + ".tmp";
  platform::RemoveDeadWritersHostFiles(hive, true);
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  // No fsync: the rename is what keeps readers from seeing half a file, and
  // the sandbox need not survive a machine crash.
  if (!WriteAll(fd, text) || ::fstat(fd, &st) != 0 || ::rename(temp.c_str(), hive.c_str()) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  if (g_image.fd >= 0) ::close(g_image.fd);
  g_image.fd = fd;
  g_image.id = st;
  return true;
}

// Runs a change on an up-to-date image and writes the hive when the change
// reports that it changed something. Without a sandbox the registry lives in
// memory only. A damaged hive is kept as it is (ERROR_BADDB). A hive that
// cannot be written gives ERROR_CANTWRITE, and a change that fails on the
// way its cause; either drops the image, so the next call sees the file as
// it still is.
template <class Change>
LSTATUS Mutate(Change change) {
  std::string sandbox = platform::SandboxRoot();
  if (sandbox.empty()) {
    Refresh(true);
    bool dirty = false;
    LSTATUS status = change(dirty);
    ++g_generation;
    return status;
  }
  ::mkdir(HiveDir(sandbox).c_str(), 0755);
  // Closing it releases the flock.
  Descriptor lock(::open((HiveDir(sandbox) + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.Get() < 0) return ERROR_CANTWRITE;
  while (::flock(lock.Get(), LOCK_EX) != 0)
    if (errno != EINTR) return ERROR_CANTWRITE;
  Refresh(true);
  if (!g_image.damage.empty()) return ERROR_BADDB;
  try {
    bool dirty = false;
    LSTATUS status = change(dirty);
    ++g_generation;
    if (status == ERROR_SUCCESS && dirty && !Save()) {
      ClearImage();
      status = ERROR_CANTWRITE;
    }
    return status;
  } catch (...) {
    ClearImage();
    throw;
  }
}

// ---- Handles -----------------------------------------------------------------------

REGSAM Granted(REGSAM access) {
  if (access & (GENERIC_ALL | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
  if (access & (GENERIC_READ | GENERIC_EXECUTE)) access |= KEY_READ;
  if (access & GENERIC_WRITE) access |= KEY_WRITE;
  return access;
}

// The root and path a handle names; the predefined keys have full access.
Key* Find(int root, const std::vector<std::u16string>& path) {
  Key* key = &g_image.roots[root];
  for (auto& part : path)
    if (!(key = key->Child(part))) return nullptr;
  return key;
}

// The handle's record itself (a predefined root's shared one), for reads
// that need neither a copy nor a walk down the path each time.
KeyHandle* HandleFor(HKEY key, REGSAM needed, LSTATUS& status) {
  static KeyHandle roots[kRootCount] = {{0, {}, KEY_ALL_ACCESS}, {1, {}, KEY_ALL_ACCESS}, {2, {}, KEY_ALL_ACCESS},
                                        {3, {}, KEY_ALL_ACCESS}};
  auto value = reinterpret_cast<ULONG_PTR>(key);
  auto first = reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT);
  KeyHandle* h = nullptr;
  if (value >= first && value < first + kRootCount) {
    h = &roots[value - first];
  } else {
    auto it = g_handles.find(value);
    if (it == g_handles.end()) {
      status = ERROR_INVALID_HANDLE;
      return nullptr;
    }
    h = &it->second;
  }
  if ((h->access & needed) != needed) {
    status = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  status = ERROR_SUCCESS;
  return h;
}

// A copy of the handle's record.
LSTATUS Resolve(HKEY key, KeyHandle& out) {
  LSTATUS s;
  if (KeyHandle* h = HandleFor(key, 0, s)) out = *h;
  return s;
}

// Resolve with an access check.
LSTATUS ResolveFor(HKEY key, REGSAM needed, KeyHandle& out) {
  LSTATUS s;
  if (KeyHandle* h = HandleFor(key, needed, s)) out = *h;
  return s;
}

// The handle's key in the image as it is now (after Refresh).
Key* KeyOf(KeyHandle& h) {
  if (h.generation != g_generation) {
    h.key = Find(h.root, h.path);
    h.generation = g_generation;
  }
  return h.key;
}

HKEY NewHandle(KeyHandle h) {
  ULONG_PTR value = g_nextHandle;
  g_nextHandle += 4;
  g_handles.emplace(value, std::move(h));
  return reinterpret_cast<HKEY>(value);
}

LPCWSTR NameOrDefault(LPCWSTR name) { return name ? name : u""; }

}  // namespace

namespace platform {

namespace {
std::atomic<unsigned long long> g_lastScope{0};
thread_local unsigned long long t_scope = 0;
thread_local int t_scopeDepth = 0;
}  // namespace

FileCheckScope::FileCheckScope() {
  if (t_scopeDepth++ == 0) t_scope = ++g_lastScope;
}

FileCheckScope::~FileCheckScope() {
  if (--t_scopeDepth == 0) t_scope = 0;
}

unsigned long long CurrentFileCheckScope() { return t_scope; }

std::string RegistryHivePath() {
  const std::string sandbox = SandboxRoot();
  return sandbox.empty() ? std::string() : HivePath(sandbox);
}

std::string RegistryHiveProblem() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_image.damage;
}

void NoteRegistryDamage(const std::string& why) {
  std::lock_guard<std::mutex> g(g_lock);
  Refresh();
  if (g_image.damage.empty()) g_image.damage = why;
}

void ResetRegistry() {
  std::lock_guard<std::mutex> g(g_lock);
  ClearImage();
}

}  // namespace platform

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) try {
  if (DWORD e = platform::TakeFault("RegOpenKeyExW")) return static_cast<LSTATUS>(e);
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  KeyHandle base;
  if (LSTATUS s = Resolve(key, base)) return s;
  std::vector<std::u16string> parts = SplitPath(View(subKey));
  if (LSTATUS s = RefreshForRead(base.root, base.path, parts)) return s;
  Key* k = Find(base.root, base.path);
  if (!k) return ERROR_KEY_DELETED;
  KeyHandle h{base.root, base.path, Granted(access)};
  for (auto& part : parts) {
    if (!(k = k->Child(part))) return ERROR_FILE_NOT_FOUND;
    h.path.push_back(k->name);
  }
  *result = NewHandle(std::move(h));
  return ERROR_SUCCESS;
} catch (...) {
  return platform::FailedCallCode();
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) try {
  if (DWORD e = platform::TakeFault("RegCreateKeyExW")) return static_cast<LSTATUS>(e);
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  KeyHandle base;
  if (LSTATUS s = Resolve(key, base)) return s;
  KeyHandle h{base.root, base.path, Granted(access)};
  bool created = false;
  LSTATUS status = Mutate([&](bool& dirty) -> LSTATUS {
    Key* k = Find(base.root, base.path);
    if (!k) return ERROR_KEY_DELETED;
    for (auto& part : SplitPath(View(subKey))) {
      Key* child = k->Child(part);
      if (!child) {
        child = &k->AddChild(part);
        created = dirty = true;
      }
      k = child;
      h.path.push_back(k->name);
    }
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(std::move(h));
  return ERROR_SUCCESS;
} catch (...) {
  return platform::FailedCallCode();
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD bytes) try {
  if (DWORD e = platform::TakeFault("RegQueryValueExW")) return static_cast<LSTATUS>(e);
  if (data && !bytes) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  LSTATUS status;
  KeyHandle* h = HandleFor(key, KEY_QUERY_VALUE, status);
  if (!h) return status;
  if (LSTATUS s = RefreshForRead(h->root, h->path)) return s;
  Key* k = KeyOf(*h);
  if (!k) return ERROR_KEY_DELETED;
  const Value* v = k->FindValue(View(NameOrDefault(valueName)));
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  auto size = static_cast<DWORD>(v->data.size());
  if (data) {
    if (*bytes < size) {
      *bytes = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, v->data.data(), size);
  }
  if (bytes) *bytes = size;
  return ERROR_SUCCESS;
} catch (...) {
  return platform::FailedCallCode();
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD bytes) try {
  if (DWORD e = platform::TakeFault("RegSetValueExW")) return static_cast<LSTATUS>(e);
  if (!data && bytes) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  KeyHandle h;
  if (LSTATUS s = ResolveFor(key, KEY_SET_VALUE, h)) return s;
  std::u16string_view name = View(NameOrDefault(valueName));
  return Mutate([&](bool& dirty) -> LSTATUS {
    Key* k = Find(h.root, h.path);
    if (!k) return ERROR_KEY_DELETED;
    // Made whole first, so that no value is left half set.
    Value value{std::u16string(name), type, std::vector<BYTE>(data, data + bytes)};
    if (Value* v = k->FindValue(name)) {
      v->type = type;
      v->data.swap(value.data);
    } else {
      k->values.push_back(std::move(value));
    }
    dirty = true;
    return ERROR_SUCCESS;
  });
} catch (...) {
  return platform::FailedCallCode();
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) try {
  if (DWORD e = platform::TakeFault("RegDeleteValueW")) return static_cast<LSTATUS>(e);
  std::lock_guard<std::mutex> g(g_lock);
  KeyHandle h;
  if (LSTATUS s = ResolveFor(key, KEY_SET_VALUE, h)) return s;
  std::u16string_view name = View(NameOrDefault(valueName));
  return Mutate([&](bool& dirty) -> LSTATUS {
    Key* k = Find(h.root, h.path);
    if (!k) return ERROR_KEY_DELETED;
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
      if (platform::EqualsNoCase(it->name, name)) {
        k->values.erase(it);
        dirty = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
} catch (...) {
  return platform::FailedCallCode();
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) try {
  if (DWORD e = platform::TakeFault("RegDeleteKeyW")) return static_cast<LSTATUS>(e);
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  KeyHandle h;
  if (LSTATUS s = Resolve(key, h)) return s;
  for (auto& part : SplitPath(View(subKey))) h.path.push_back(part);
  return Mutate([&](bool& dirty) -> LSTATUS {
    if (h.path.empty()) return ERROR_ACCESS_DENIED;  // a predefined key
    Key* parent = Find(h.root, std::vector<std::u16string>(h.path.begin(), h.path.end() - 1));
    Key* target = parent ? parent->Child(h.path.back()) : nullptr;
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!target->children.empty()) return ERROR_ACCESS_DENIED;
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
      if (it->get() == target) {
        parent->children.erase(it);
        break;
      }
    }
    dirty = true;
    return ERROR_SUCCESS;
  });
} catch (...) {
  return platform::FailedCallCode();
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR className,
                      LPDWORD classChars, FILETIME* lastWrite) try {
  if (DWORD e = platform::TakeFault("RegEnumKeyExW")) return static_cast<LSTATUS>(e);
  if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  KeyHandle h;
  if (LSTATUS s = ResolveFor(key, KEY_ENUMERATE_SUB_KEYS, h)) return s;
  if (LSTATUS s = RefreshForRead(h.root, h.path)) return s;
  Key* k = Find(h.root, h.path);
  if (!k) return ERROR_KEY_DELETED;
  if (index >= k->children.size()) return ERROR_NO_MORE_ITEMS;
  const std::u16string& n = k->children[index]->name;
  if (*nameChars <= n.size()) return ERROR_MORE_DATA;
  *nameChars = static_cast<DWORD>(platform::CopyText(name, *nameChars, n));
  if (classChars) {
    if (className && *classChars) className[0] = 0;
    *classChars = 0;
  }
  if (lastWrite) *lastWrite = FILETIME{0, 0};  // NOTE: write times are not kept
  return ERROR_SUCCESS;
} catch (...) {
  return platform::FailedCallCode();
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD bytes) try {
  if (DWORD e = platform::TakeFault("RegEnumValueW")) return static_cast<LSTATUS>(e);
  if (!name || !nameChars || (data && !bytes)) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  KeyHandle h;
  if (LSTATUS s = ResolveFor(key, KEY_QUERY_VALUE, h)) return s;
  if (LSTATUS s = RefreshForRead(h.root, h.path)) return s;
  Key* k = Find(h.root, h.path);
  if (!k) return ERROR_KEY_DELETED;
  if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = k->values[index];
  if (*nameChars <= v.name.size()) return ERROR_MORE_DATA;
  *nameChars = static_cast<DWORD>(platform::CopyText(name, *nameChars, v.name));
  if (type) *type = v.type;
  auto size = static_cast<DWORD>(v.data.size());
  if (data) {
    if (*bytes < size) {
      *bytes = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, v.data.data(), size);
  }
  if (bytes) *bytes = size;
  return ERROR_SUCCESS;
} catch (...) {
  return platform::FailedCallCode();
}

LSTATUS RegCloseKey(HKEY key) try {
  auto value = reinterpret_cast<ULONG_PTR>(key);
  auto first = reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT);
  if (value >= first && value < first + kRootCount) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> g(g_lock);
  return g_handles.erase(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
} catch (...) {
  return platform::FailedCallCode();
}
