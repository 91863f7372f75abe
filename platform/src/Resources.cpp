// Module resources: the .res image of a module's ".rsrc" section, its
// index, and the resource calls that read it.
//
// The image is read from the module file, never from the mapped library, so
// a module loaded as a data file runs no code and still has its resources.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <tuple>

#include "CallFailure.h"
#include "ModuleRecord.h"
#include "ResourceImage.h"
#include "ResourceMisses.h"
#include "platform/RegularFile.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"
#include "platform/WinNls.h"
#include "platform/WinString.h"

namespace platform {

namespace {

std::uint16_t Le16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const BYTE* p) { return static_cast<std::uint32_t>(Le16(p)) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16); }
[[maybe_unused]] std::uint64_t Le64(const BYTE* p) { return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32); }

// ---- .res image ----------------------------------------------------------------

// Fixed tail of a RESOURCEHEADER after TYPE and NAME: DataVersion,
// MemoryFlags, LanguageId, Version, Characteristics.
constexpr std::size_t kHeaderTail = 16;
constexpr std::size_t kLanguageInTail = 6;

// Reads a TYPE or NAME field (0xFFFF + id, or a terminated UTF-16 name)
// from [pos, end); advances pos. False when it does not fit or is empty.
bool ReadIdField(const BYTE* base, std::size_t& pos, std::size_t end, ResId& out) {
  if (end - pos < 2) return false;
  if (Le16(base + pos) == 0xFFFF) {
    if (end - pos < 4) return false;
    out.isName = false;
    out.id = Le16(base + pos + 2);
    pos += 4;
    return true;
  }
  std::u16string name;
  while (true) {
    if (end - pos < 2) return false;  // no terminator inside the header
    char16_t c = Le16(base + pos);
    pos += 2;
    if (c == 0) break;
    name.push_back(c);
  }
  if (name.empty()) return false;
  out.isName = true;
  out.id = 0;
  out.name = UpperCase(name);
  return true;
}

struct RawRecord {
  ResId type;
  ResId name;
  WORD language;
  std::uint32_t offset;
  std::uint32_t size;
};

bool ParseRecords(const std::vector<BYTE>& bytes, std::vector<RawRecord>& out) {
  const BYTE* base = bytes.data();
  const std::size_t size = bytes.size();
  if (size > 0xFFFFFFFFu) return false;
  std::size_t pos = 0;
  while (pos < size) {
    // Zero padding may follow the last record.
    if (std::all_of(base + pos, base + size, [](BYTE b) { return b == 0; })) break;
    if (size - pos < 8) return false;
    const std::uint32_t dataSize = Le32(base + pos);
    const std::uint32_t headerSize = Le32(base + pos + 4);
    if (headerSize < 8 + 4 + 4 + kHeaderTail || headerSize > size - pos) return false;
    const std::size_t headerEnd = pos + headerSize;
    std::size_t field = pos + 8;
    RawRecord r;
    if (!ReadIdField(base, field, headerEnd, r.type) || !ReadIdField(base, field, headerEnd, r.name)) return false;
    field = (field + 3) & ~std::size_t{3};
    if (field > headerEnd || headerEnd - field < kHeaderTail) return false;
    r.language = Le16(base + field + kLanguageInTail);
    if (dataSize > size - headerEnd) return false;
    r.offset = static_cast<std::uint32_t>(headerEnd);
    r.size = dataSize;
    // Type 0 marks the leading signature record (and any other empty one).
    if (r.type.isName || r.type.id != 0) out.push_back(std::move(r));
    std::size_t next = headerEnd + dataSize;
    next = std::min(size, (next + 3) & ~std::size_t{3});
    pos = next;
  }
  return true;
}

// ---- ELF section table ---------------------------------------------------------------

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#else
#error "unknown machine for the module loader"
#endif

// Modules are images of this process's own class: 64-bit, or 32-bit in the
// x86 build.
#if defined(__i386__)
using ElfHeader = Elf32_Ehdr;
using ElfSection = Elf32_Shdr;
constexpr unsigned char kElfClass = ELFCLASS32;
#define KTRV_LE_WORD Le32
#else
using ElfHeader = Elf64_Ehdr;
using ElfSection = Elf64_Shdr;
constexpr unsigned char kElfClass = ELFCLASS64;
#define KTRV_LE_WORD Le64
#endif

constexpr char kResourceSection[] = ".rsrc";
// A section name table beyond this is not one the linker wrote.
constexpr std::uint64_t kMaxNameTable = 1u << 20;

bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t bytes) {
  auto* p = static_cast<char*>(out);
  while (bytes > 0) {
    ssize_t n = ::pread(fd, p, bytes, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

bool InFile(std::uint64_t offset, std::uint64_t bytes, std::uint64_t fileSize) {
  return offset <= fileSize && bytes <= fileSize - offset;
}

struct Section {
  std::uint32_t name;
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint32_t link;
};

Section DecodeSection(const BYTE* p) {
  return Section{Le32(p + offsetof(ElfSection, sh_name)), Le32(p + offsetof(ElfSection, sh_type)),
                 KTRV_LE_WORD(p + offsetof(ElfSection, sh_offset)), KTRV_LE_WORD(p + offsetof(ElfSection, sh_size)),
                 Le32(p + offsetof(ElfSection, sh_link))};
}

// Copies the ".rsrc" section when there is one. False when the section
// table, the section names or the section itself do not lie within the file.
bool ReadResourceSection(int fd, const BYTE* header, std::uint64_t fileSize, std::vector<BYTE>& rsrc) {
  const std::uint64_t shoff = KTRV_LE_WORD(header + offsetof(ElfHeader, e_shoff));
  const std::uint16_t shentsize = Le16(header + offsetof(ElfHeader, e_shentsize));
  std::uint64_t shnum = Le16(header + offsetof(ElfHeader, e_shnum));
  std::uint32_t shstrndx = Le16(header + offsetof(ElfHeader, e_shstrndx));
  if (shoff == 0) return true;  // no section table: no resources
  if (shentsize != sizeof(ElfSection) || !InFile(shoff, sizeof(ElfSection), fileSize)) return false;
  BYTE first[sizeof(ElfSection)];
  if (!ReadAt(fd, shoff, first, sizeof first)) return false;
  // Extended numbering keeps the real counts in section 0.
  if (shnum == 0) shnum = DecodeSection(first).size;
  if (shstrndx == SHN_XINDEX) shstrndx = DecodeSection(first).link;
  if (shnum == 0 || shnum > (fileSize - shoff) / sizeof(ElfSection) || shstrndx >= shnum) return false;

  std::vector<BYTE> table(static_cast<std::size_t>(shnum) * sizeof(ElfSection));
  if (!ReadAt(fd, shoff, table.data(), table.size())) return false;
  const Section names = DecodeSection(table.data() + shstrndx * sizeof(ElfSection));
  if (names.type != SHT_STRTAB || names.size > kMaxNameTable || !InFile(names.offset, names.size, fileSize))
    return false;
  std::vector<char> nameTable(static_cast<std::size_t>(names.size));
  if (!ReadAt(fd, names.offset, nameTable.data(), nameTable.size())) return false;

  for (std::uint64_t i = 0; i < shnum; ++i) {
    const Section s = DecodeSection(table.data() + i * sizeof(ElfSection));
    if (s.name >= nameTable.size()) return false;
    const char* name = nameTable.data() + s.name;
    if (::strnlen(name, nameTable.size() - s.name) != sizeof kResourceSection - 1 ||
        std::memcmp(name, kResourceSection, sizeof kResourceSection - 1) != 0)
      continue;
    if (s.type == SHT_NOBITS) return true;
    if (!InFile(s.offset, s.size, fileSize)) return false;
    std::vector<BYTE> bytes(static_cast<std::size_t>(s.size));
    if (!ReadAt(fd, s.offset, bytes.data(), bytes.size())) return false;
    rsrc = std::move(bytes);
    return true;
  }
  return true;
}

}  // namespace

// ---- ResId ---------------------------------------------------------------------------

bool ResId::operator<(const ResId& other) const {
  if (isName != other.isName) return !isName;
  if (!isName) return id < other.id;
  return name < other.name;
}

LPWSTR ResId::AsPointer() const {
  return isName ? const_cast<LPWSTR>(name.c_str()) : MAKEINTRESOURCEW(id);
}

ResId ResIdFromArgument(LPCWSTR arg) {
  ResId r;
  if (IS_INTRESOURCE(arg)) {
    r.id = LOWORD(arg);
    return r;
  }
  std::u16string_view text(arg);
  if (text.size() >= 2 && text.size() <= 6 && text[0] == u'#' &&
      std::all_of(text.begin() + 1, text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    unsigned long value = 0;
    for (char16_t c : text.substr(1)) value = value * 10 + (c - u'0');
    if (value <= 0xFFFF) {
      r.id = static_cast<WORD>(value);
      return r;
    }
  }
  r.isName = true;
  r.name = UpperCase(text);
  return r;
}

// ---- ResourceImage ---------------------------------------------------------------

void ResourceImage::Clear() {
  m_bytes.clear();
  m_types.clear();
  m_entries.clear();
}

bool ResourceImage::Parse(std::vector<BYTE> bytes) {
  Clear();
  std::vector<RawRecord> records;
  if (!ParseRecords(bytes, records)) return false;
  // Stable, so that of two records with one key the first in the file wins.
  std::stable_sort(records.begin(), records.end(), [](const RawRecord& a, const RawRecord& b) {
    if (a.type < b.type) return true;
    if (b.type < a.type) return false;
    if (a.name < b.name) return true;
    if (b.name < a.name) return false;
    return a.language < b.language;
  });
  records.erase(std::unique(records.begin(), records.end(),
                            [](const RawRecord& a, const RawRecord& b) {
                              return a.type == b.type && a.name == b.name && a.language == b.language;
                            }),
                records.end());
  m_entries.reserve(records.size());
  for (auto& r : records) {
    if (m_types.empty() || !(m_types.back().id == r.type)) m_types.push_back(ResType{r.type, {}});
    ResType& type = m_types.back();
    if (type.names.empty() || !(type.names.back().id == r.name)) type.names.push_back(ResName{r.name, {}});
    ResName& name = type.names.back();
    name.entries.push_back(m_entries.size());
    m_entries.push_back(ResEntry{m_types.size() - 1, type.names.size() - 1, r.language, r.offset, r.size});
  }
  m_bytes = std::move(bytes);
  return true;
}

const ResType* ResourceImage::FindType(const ResId& id) const {
  auto it = std::lower_bound(m_types.begin(), m_types.end(), id, [](const ResType& t, const ResId& k) { return t.id < k; });
  return it != m_types.end() && it->id == id ? &*it : nullptr;
}

const ResName* ResourceImage::FindName(const ResType& type, const ResId& id) {
  auto it = std::lower_bound(type.names.begin(), type.names.end(), id,
                             [](const ResName& n, const ResId& k) { return n.id < k; });
  return it != type.names.end() && it->id == id ? &*it : nullptr;
}

const ResEntry* ResourceImage::EntryFromHandle(HRSRC handle) const {
  if (m_entries.empty()) return nullptr;
  auto p = reinterpret_cast<std::uintptr_t>(handle);
  auto first = reinterpret_cast<std::uintptr_t>(m_entries.data());
  if (p < first) return nullptr;
  std::uintptr_t delta = p - first;
  if (delta % sizeof(ResEntry) != 0 || delta / sizeof(ResEntry) >= m_entries.size()) return nullptr;
  return &m_entries[delta / sizeof(ResEntry)];
}

const ResEntry* ResourceImage::ExactLanguage(const ResName& name, WORD language) const {
  for (std::size_t i : name.entries)
    if (m_entries[i].language == language) return &m_entries[i];
  return nullptr;
}

const ResEntry* ResourceImage::ChooseLanguage(const ResName& name) const {
  const WORD thread = LANGIDFROMLCID(GetThreadLocale());
  const WORD primary = PRIMARYLANGID(thread);
  const WORD candidates[] = {thread,
                             static_cast<WORD>(MAKELANGID(primary, SUBLANG_NEUTRAL)),
                             static_cast<WORD>(MAKELANGID(primary, SUBLANG_DEFAULT)),
                             static_cast<WORD>(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)),
                             GetUserDefaultLangID(),
                             static_cast<WORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT))};
  for (WORD language : candidates)
    if (const ResEntry* e = ExactLanguage(name, language)) return e;
  return name.entries.empty() ? nullptr : &m_entries[name.entries.front()];
}

std::optional<std::u16string_view> StringInBlock(const BYTE* data, std::size_t size, unsigned index) {
  if (index > 15) return std::nullopt;
  std::size_t pos = 0;
  for (unsigned i = 0;; ++i) {
    if (size - pos < 2) return std::nullopt;
    std::size_t length = Le16(data + pos);
    pos += 2;
    if (length > (size - pos) / 2) return std::nullopt;
    if (i == index) {
      // The block is only byte aligned in a damaged image; the text is read
      // in place, so it must be aligned for char16_t.
      if (reinterpret_cast<std::uintptr_t>(data + pos) % alignof(char16_t) != 0) return std::nullopt;
      return std::u16string_view(reinterpret_cast<const char16_t*>(data + pos), length);
    }
    pos += length * 2;
  }
}

ImageCheck ReadModuleImage(const std::string& linuxPath, ImageUse use, std::vector<BYTE>& rsrc) {
  rsrc.clear();
  int fd = OpenRegularFile(linuxPath.c_str(), O_RDONLY);
  if (fd < 0) return ImageCheck::kMissing;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ImageCheck::kMissing;
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  BYTE header[sizeof(ElfHeader)];
  if (fileSize < sizeof header || !ReadAt(fd, 0, header, sizeof header)) return ImageCheck::kBadFormat;
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0 || header[EI_CLASS] != kElfClass || header[EI_DATA] != ELFDATA2LSB ||
      header[EI_VERSION] != EV_CURRENT)
    return ImageCheck::kBadFormat;
  if (use == ImageUse::kCode && (Le16(header + offsetof(ElfHeader, e_type)) != ET_DYN ||
                                 Le16(header + offsetof(ElfHeader, e_machine)) != kMachine))
    return ImageCheck::kBadFormat;
  if (!ReadResourceSection(fd, header, fileSize, rsrc)) {
    rsrc.clear();
    return ImageCheck::kBadFormat;
  }
  return ImageCheck::kValid;
}

}  // namespace platform

// ---- Resource calls ------------------------------------------------------------------------

namespace {

using platform::LoaderLock;
using platform::ResEntry;
using platform::ResId;
using platform::ResIdFromArgument;
using platform::ResName;
using platform::ResourceImage;
using platform::ResType;

// The resources of a module, or null with the error set.
const ResourceImage* ImageOf(HMODULE module) {
  platform::ModuleRecord* record = platform::LookupModule(module);
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (record->resources.Empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return &record->resources;
}

const ResName* FindNameIn(const ResourceImage& image, LPCWSTR type, LPCWSTR name) {
  const ResType* t = image.FindType(ResIdFromArgument(type));
  if (!t) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const ResName* n = ResourceImage::FindName(*t, ResIdFromArgument(name));
  if (!n) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return n;
}

HRSRC HandleOf(const ResEntry* entry) { return reinterpret_cast<HRSRC>(const_cast<ResEntry*>(entry)); }

// How a miss of the type is recorded.
const char* KindOf(LPCWSTR type) {
  return type == RT_BITMAP       ? "bitmap"
         : type == RT_GROUP_ICON ? "icon"
         : type == RT_DIALOG     ? "dialog"
         : type == RT_STRING     ? "string"
                                 : "resource";
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) try {
  return FindResourceExW(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
} catch (...) {
  return platform::FailedCall(HRSRC{});
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) try {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  const ResourceImage* image = ImageOf(module);
  if (!image) {
    platform::NoteResourceMiss(KindOf(type), module, name);
    return nullptr;
  }
  const ResName* n = FindNameIn(*image, type, name);
  if (!n) {
    platform::NoteResourceMiss(KindOf(type), module, name);
    return nullptr;
  }
  const ResEntry* e = language == 0 ? image->ChooseLanguage(*n) : image->ExactLanguage(*n, language);
  if (!e) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    platform::NoteResourceMiss(KindOf(type), module, name, language);
    return nullptr;
  }
  return HandleOf(e);
} catch (...) {
  return platform::FailedCall(HRSRC{});
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) try {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  const ResourceImage* image = ImageOf(module);
  if (!image) {
    platform::NoteResourceMiss("resource", module, nullptr);
    return nullptr;
  }
  const ResEntry* e = image->EntryFromHandle(resource);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The handle is the data address itself, as on the platform; it is no
  // heap block.
  return const_cast<BYTE*>(image->Data(*e));
} catch (...) {
  return platform::FailedCall(HGLOBAL{});
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) try {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  const ResourceImage* image = ImageOf(module);
  if (!image) {
    platform::NoteResourceMiss("resource", module, nullptr);
    return 0;
  }
  const ResEntry* e = image->EntryFromHandle(resource);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return e->size;
} catch (...) {
  return platform::FailedCall(DWORD{});
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HINSTANCE module, UINT id, LPWSTR out, int cch) try {
  if (!out || cch < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view text;
  bool found = false;
  {
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    if (const ResourceImage* image = ImageOf(module)) {
      const WORD block = static_cast<WORD>((id >> 4) + 1);
      if (const ResName* n = FindNameIn(*image, RT_STRING, MAKEINTRESOURCEW(block))) {
        const ResEntry* e = image->ChooseLanguage(*n);
        if (e) {
          auto s = platform::StringInBlock(image->Data(*e), e->size, id & 15);
          if (s && !s->empty()) {
            text = *s;
            found = true;
          } else {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
          }
        }
      }
    }
  }
  if (!found) platform::NoteResourceMiss("string", module, MAKEINTRESOURCEW(id));
  if (cch == 0) {
    // The caller receives a pointer to the read-only, unterminated text.
    if (found) {
      const WCHAR* p = text.data();
      std::memcpy(out, &p, sizeof p);
    }
    return found ? static_cast<int>(text.size()) : 0;
  }
  if (!found) {
    out[0] = 0;
    return 0;
  }
  return static_cast<int>(platform::CopyText(out, static_cast<std::size_t>(cch), text));
} catch (...) {
  return platform::FailedCall(int{});
}

BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param) try {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ResourceImage* image = ImageOf(module);
  if (!image) {
    platform::NoteResourceMiss("resource", module, nullptr);
    return FALSE;
  }
  for (const ResType& t : image->Types()) {
    if (!proc(module, t.id.AsPointer(), param)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param) try {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ResourceImage* image = ImageOf(module);
  const ResType* t = image ? image->FindType(ResIdFromArgument(type)) : nullptr;
  if (!t) {
    if (image) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    platform::NoteResourceMiss(KindOf(type), module, nullptr);
    return FALSE;
  }
  for (const ResName& n : t->names) {
    if (!proc(module, type, n.id.AsPointer(), param)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc, LONG_PTR param) try {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ResourceImage* image = ImageOf(module);
  const ResName* n = image ? FindNameIn(*image, type, name) : nullptr;
  if (!n) {
    platform::NoteResourceMiss(KindOf(type), module, name);
    return FALSE;
  }
  for (std::size_t i : n->entries) {
    if (!proc(module, type, name, image->Entry(i).language, param)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}
