// The language resource loader.
//
// The table is guarded by DriverLock, but no platform call is made while the
// lock is held: module loads run DllMain under the loader lock, and DllMain
// of the interface DLL takes DriverLock, so holding DriverLock across a
// loader call could deadlock. An entry is therefore reserved under the lock,
// the module loaded and classified outside it, and the entry filled under it
// again. Staleness is judged from the module's file name fetched before the
// lock is taken.
#include "ResourceLoader.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "DriverModule.h"

namespace {

struct TableSlot {
  ResourceModuleEntry entry;
  bool reserved;        // taken by a load that is under way
  unsigned generation;  // changes with every reservation, so a reclaim never clears a newer entry
};

// Guarded by DriverLock.
TableSlot ResourceModuleTable[kResourceModuleCount];
ResourceModuleSet g_current;

std::atomic<HANDLE> g_activationContext{INVALID_HANDLE_VALUE};

// Registry values are read into this many bytes at most.
constexpr DWORD kOverrideValueBytes = 1024;

class ActivationScope {
 public:
  ActivationScope() {
    HANDLE context = g_activationContext.load();
    m_active = context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &m_cookie);
  }
  ~ActivationScope() {
    if (m_active) DeactivateActCtx(0, m_cookie);
  }
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;

 private:
  ULONG_PTR m_cookie = 0;
  bool m_active = false;
};

// ---- Names ---------------------------------------------------------------------------

std::u16string_view FileNamePart(std::u16string_view path) {
  auto slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

bool HasFolder(std::u16string_view name) { return name.find_first_of(u"\\/:") != std::u16string_view::npos; }

// The pattern with its first "%s" replaced by `text`; every other character,
// other '%' sequences included, is kept as it is.
std::u16string ReplaceFirstPlaceholder(std::u16string_view pattern, std::u16string_view text) {
  std::u16string out(pattern);
  auto at = out.find(u"%s");
  if (at != std::u16string::npos) out.replace(at, 2, text);
  return out;
}

std::u16string Decimal(unsigned value) { return platform::Utf8ToUtf16(std::to_string(value)); }

// The module's current file name; empty when the handle names no loaded
// module (or a data-file load).
std::u16string CurrentFileName(HMODULE module) {
  WCHAR path[MAX_PATH];
  DWORD n = module ? GetModuleFileNameW(module, path, MAX_PATH) : 0;
  return n > 0 && n < MAX_PATH ? std::u16string(path, n) : std::u16string();
}

// ---- Registry --------------------------------------------------------------------------

// A 4-byte value; anything else (missing, longer, a string) is skipped.
bool ReadDword(HKEY key, LPCWSTR name, DWORD& out) {
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD bytes = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &bytes) != ERROR_SUCCESS)
    return false;
  if (bytes != sizeof value || (type != REG_DWORD && type != REG_BINARY)) return false;
  out = value;
  return true;
}

// The replacement file name registered for a module, when a string of at
// least one character is there. Longer values than the buffer are skipped
// rather than cut.
bool ReadOverrideName(std::u16string_view moduleName, std::u16string& out) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, LanguageSelectionKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  WCHAR text[kOverrideValueBytes / sizeof(WCHAR) + 1] = {};
  DWORD type = REG_NONE;
  DWORD bytes = kOverrideValueBytes;
  const std::u16string valueName(moduleName);
  LSTATUS status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes > kOverrideValueBytes)
    return false;
  // The stored text need not be terminated.
  text[bytes / sizeof(WCHAR)] = 0;
  out = text;
  return !out.empty();
}

// ---- Languages -----------------------------------------------------------------------------

LANGID PrimaryWithDefaultSublanguage(LANGID language) { return static_cast<LANGID>((language & 0x3FF) | 0x400); }

bool HasThreeLetterName(LANGID language) {
  WCHAR name[16];
  return GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_SABBREVLANGNAME, name, 16) > 0;
}

const LanguageTableRow* FindLanguageRow(LANGID language) {
  for (const LanguageTableRow& row : LanguageTable)
    if (row.languageId == language) return &row;
  return nullptr;
}

// ---- Module kind ------------------------------------------------------------------------------

struct KindProbe {
  WORD type = 0;  // 0: no such type yet
  bool nameIsId = false;
  WORD nameId = 0;
  std::u16string name;
  bool haveName = false;
  int languages = 0;
};

// Per-language resources show in the module's first numeric non-string
// resource type: its first resource exists in two or more languages. A
// module with strings only is of the offset kind, whatever its strings'
// languages.
bool HoldsPerLanguageResources(HMODULE module) {
  KindProbe probe;
  EnumResourceTypesW(
      module,
      [](HMODULE, LPWSTR type, LONG_PTR param) -> BOOL {
        auto* p = reinterpret_cast<KindProbe*>(param);
        if (!IS_INTRESOURCE(type) || LOWORD(type) == LOWORD(RT_STRING)) return TRUE;
        p->type = LOWORD(type);
        return FALSE;
      },
      reinterpret_cast<LONG_PTR>(&probe));
  if (probe.type == 0) return false;
  EnumResourceNamesW(
      module, MAKEINTRESOURCEW(probe.type),
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        auto* p = reinterpret_cast<KindProbe*>(param);
        p->haveName = true;
        p->nameIsId = IS_INTRESOURCE(name);
        if (p->nameIsId)
          p->nameId = LOWORD(name);
        else
          p->name = name;  // the pointer is valid only during the call
        return FALSE;
      },
      reinterpret_cast<LONG_PTR>(&probe));
  if (!probe.haveName) return false;
  LPCWSTR name = probe.nameIsId ? MAKEINTRESOURCEW(probe.nameId) : probe.name.c_str();
  EnumResourceLanguagesW(
      module, MAKEINTRESOURCEW(probe.type), name,
      [](HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR param) -> BOOL {
        auto* p = reinterpret_cast<KindProbe*>(param);
        return ++p->languages < 2;
      },
      reinterpret_cast<LONG_PTR>(&probe));
  return probe.languages >= 2;
}

// ---- Table ------------------------------------------------------------------------------------

void ClearSlot(TableSlot& slot) {
  slot.entry = ResourceModuleEntry{};
  slot.reserved = false;
}

// The entry of a module, copied; stale entries of the handle (its module
// gone or another file now) are reclaimed on the way. -1 when none.
int TakeEntry(HMODULE module, ResourceModuleEntry* copy) {
  if (!module) return -1;
  const std::u16string current = CurrentFileName(module);
  DriverLockGuard lock;
  int found = -1;
  for (int i = 0; i < kResourceModuleCount; ++i) {
    TableSlot& slot = ResourceModuleTable[i];
    if (slot.entry.module != module) continue;
    if (current.empty() || current != slot.entry.fileName) {
      ClearSlot(slot);
      continue;
    }
    if (found < 0) {
      found = i;
      if (copy) *copy = slot.entry;
    }
  }
  return found;
}

// Frees the entries whose module is gone or is now another file.
void ReclaimStaleEntries() {
  struct Seen {
    HMODULE module;
    unsigned generation;
    std::u16string fileName;
  } seen[kResourceModuleCount];
  {
    DriverLockGuard lock;
    for (int i = 0; i < kResourceModuleCount; ++i) {
      const TableSlot& slot = ResourceModuleTable[i];
      seen[i] = Seen{slot.entry.module, slot.generation, slot.entry.module ? slot.entry.fileName : u""};
    }
  }
  bool stale[kResourceModuleCount] = {};
  for (int i = 0; i < kResourceModuleCount; ++i) {
    if (!seen[i].module) continue;
    const std::u16string current = CurrentFileName(seen[i].module);
    stale[i] = current.empty() || current != seen[i].fileName;
  }
  DriverLockGuard lock;
  for (int i = 0; i < kResourceModuleCount; ++i) {
    TableSlot& slot = ResourceModuleTable[i];
    if (stale[i] && slot.entry.module == seen[i].module && slot.generation == seen[i].generation) ClearSlot(slot);
  }
}

int ReserveSlot() {
  for (int pass = 0; pass < 2; ++pass) {
    {
      DriverLockGuard lock;
      for (int i = 0; i < kResourceModuleCount; ++i) {
        TableSlot& slot = ResourceModuleTable[i];
        if (slot.entry.module || slot.reserved) continue;
        slot.reserved = true;
        ++slot.generation;
        return i;
      }
    }
    if (pass == 0) ReclaimStaleEntries();
  }
  return -1;
}

void ReleaseSlot(int index) {
  DriverLockGuard lock;
  ClearSlot(ResourceModuleTable[index]);
}

HMODULE LoadWithContext(const std::u16string& name) {
  ActivationScope scope;
  return LoadLibraryW(name.c_str());
}

// Runs `lookup` in each language of the entry until it succeeds: with the
// thread locale switched to the language (restored afterwards), or with the
// language's offset.
template <class Lookup>
auto WalkLanguages(const ResourceModuleEntry& entry, Lookup lookup) -> decltype(lookup(WORD{0})) {
  for (int i = 0; i < kLanguageListSize && entry.languages[i] != kLanguageListEnd; ++i) {
    const WORD value = static_cast<WORD>(entry.languages[i]);
    if (entry.perLanguageResources) {
      const LCID saved = GetThreadLocale();
      // A language the system cannot switch to would only repeat the
      // current one.
      if (!SetThreadLocale(MAKELCID(value, SORT_DEFAULT))) continue;
      auto result = lookup(WORD{0});
      SetThreadLocale(saved);
      if (result) return result;
    } else {
      if (auto result = lookup(value)) return result;
    }
  }
  return {};
}

LPCDLGTEMPLATEW LockDialogTemplate(HMODULE module, WORD id, HGLOBAL* resource) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!found) return nullptr;
  HGLOBAL data = LoadResource(module, found);
  if (!data) return nullptr;
  auto* locked = static_cast<LPCDLGTEMPLATEW>(LockResource(data));
  if (!locked) return nullptr;
  if (resource) *resource = data;
  return locked;
}

bool CanOpenForReading(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

int GetPreferredLanguages(INT (&list)[kLanguageListSize]) {
  bool haveAdmin = false, haveDefault = false;
  DWORD admin = 0, fallback = 0;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, LanguageSelectionKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    haveAdmin = ReadDword(key, kLanguageIdValue, admin);
    haveDefault = ReadDword(key, kDefaultLanguageIdValue, fallback);
    RegCloseKey(key);
  }
  int n = 0;
  auto add = [&](LANGID language) {
    if (HasThreeLetterName(language)) list[n++] = language;
  };
  if (haveAdmin) {
    add(LOWORD(admin));
    add(PrimaryWithDefaultSublanguage(LOWORD(admin)));
  }
  const LANGID user = LANGIDFROMLCID(GetUserDefaultLCID());
  add(user);
  add(PrimaryWithDefaultSublanguage(user));
  if (haveDefault) add(LOWORD(fallback));
  list[n++] = 0x0409;
  list[n] = kLanguageListEnd;
  return n;
}

WORD GetLanguageIdOffset(LANGID languageId, LPCWSTR moduleName) {
  const LANGID primary = PrimaryWithDefaultSublanguage(languageId);
  const std::u16string_view name = platform::View(moduleName);
  // The name becomes one key component; a backslash would walk elsewhere.
  if (!name.empty() && name.find(u'\\') == std::u16string_view::npos) {
    std::u16string subkey = std::u16string(LanguageSelectionKey) + u"\\" + std::u16string(name);
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD value = 0;
      bool found = ReadDword(key, Decimal(languageId).c_str(), value) || ReadDword(key, Decimal(primary).c_str(), value);
      RegCloseKey(key);
      if (found) return LOWORD(value);
    }
  }
  if (const LanguageTableRow* row = FindLanguageRow(languageId)) return row->idOffset;
  if (const LanguageTableRow* row = FindLanguageRow(primary)) return row->idOffset;
  return 0;
}

HMODULE LoadResourceModule(LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name(fileName);
  std::u16string replacement;
  const std::u16string_view requested = FileNamePart(name);
  if (!requested.empty() && ReadOverrideName(requested, replacement)) {
    if (HasFolder(replacement))
      name = replacement;
    else
      name = name.substr(0, name.size() - requested.size()) + replacement;
  }
  if (name.find(u'%') != std::u16string::npos) return LoadWithContext(ReplaceFirstPlaceholder(name, u"LOC"));

  const int index = ReserveSlot();
  if (index < 0) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return nullptr;
  }
  ResourceModuleEntry entry{};
  GetPreferredLanguages(entry.languages);
  HMODULE module = LoadWithContext(name);
  if (!module) {
    const DWORD error = GetLastError();
    ReleaseSlot(index);
    SetLastError(error);
    return nullptr;
  }
  entry.module = module;
  entry.perLanguageResources = HoldsPerLanguageResources(module) ? 1 : 0;
  if (!entry.perLanguageResources) {
    const std::u16string moduleName(FileNamePart(name));
    for (int i = 0; i < kLanguageListSize && entry.languages[i] != kLanguageListEnd; ++i)
      entry.languages[i] = GetLanguageIdOffset(static_cast<LANGID>(entry.languages[i]), moduleName.c_str());
  }
  // An empty name (no file name to be had) makes the entry stale at once:
  // the module then works as one without an entry.
  platform::CopyText(entry.fileName, MAX_PATH, CurrentFileName(module));

  DriverLockGuard lock;
  TableSlot& slot = ResourceModuleTable[index];
  slot.entry = entry;
  slot.reserved = false;
  return module;
}

BOOL FreeResourceModule(HMODULE module) {
  const std::u16string current = CurrentFileName(module);
  if (module) {
    DriverLockGuard lock;
    TableSlot* chosen = nullptr;
    for (TableSlot& slot : ResourceModuleTable) {
      if (slot.entry.module != module) continue;
      // A live entry of the module goes before a stale one of its handle.
      if (!current.empty() && current == slot.entry.fileName) {
        chosen = &slot;
        break;
      }
      if (!chosen) chosen = &slot;
    }
    if (chosen) ClearSlot(*chosen);
  }
  const BOOL result = FreeLibrary(module);
  if (result && CurrentFileName(module).empty()) {
    DriverLockGuard lock;
    if (g_current.textModule == module) g_current.textModule = nullptr;
    if (g_current.dialogModule == module) g_current.dialogModule = nullptr;
  }
  return result;
}

int LoadResourceString(HMODULE module, UINT id, LPWSTR buffer, int capacity) {
  ResourceModuleEntry entry;
  if (TakeEntry(module, &entry) < 0) return LoadStringW(module, id, buffer, capacity);
  return WalkLanguages(entry, [&](WORD offset) {
    return LoadStringW(module, static_cast<WORD>(id + offset), buffer, capacity);
  });
}

int FindResourceModuleEntry(HMODULE module, ResourceModuleEntry* copy) { return TakeEntry(module, copy); }

int ResourceModuleEntriesInUse() {
  DriverLockGuard lock;
  int n = 0;
  for (const TableSlot& slot : ResourceModuleTable)
    if (slot.entry.module) ++n;
  return n;
}

LPCDLGTEMPLATEW FindDialogTemplate(HMODULE module, WORD templateId, int entryIndex, HGLOBAL* resource) {
  if (resource) *resource = nullptr;
  ResourceModuleEntry entry{};
  bool withEntry = false;
  if (module && entryIndex >= 0 && entryIndex < kResourceModuleCount) {
    DriverLockGuard lock;
    if (ResourceModuleTable[entryIndex].entry.module == module) {
      entry = ResourceModuleTable[entryIndex].entry;
      withEntry = true;
    }
  }
  if (!withEntry) return LockDialogTemplate(module, templateId, resource);
  return WalkLanguages(entry, [&](WORD offset) {
    return LockDialogTemplate(module, static_cast<WORD>(templateId + offset), resource);
  });
}

INT_PTR ResourceDialogBoxParam(HMODULE module, WORD templateId, HWND parent, DLGPROC proc, LPARAM param) {
  HGLOBAL resource = nullptr;
  LPCDLGTEMPLATEW dialogTemplate = FindDialogTemplate(module, templateId, TakeEntry(module, nullptr), &resource);
  if (!dialogTemplate) return 0;
  INT_PTR result;
  {
    ActivationScope scope;
    result = DialogBoxIndirectParamW(DriverModule(), dialogTemplate, parent, proc, param);
  }
  FreeResource(resource);
  return result;
}

WORD GetDialogTemplateId(HMODULE module, WORD templateId) {
  ResourceModuleEntry entry;
  WORD id = templateId;
  if (TakeEntry(module, &entry) >= 0 && !entry.perLanguageResources && entry.languages[0] != kLanguageListEnd)
    id = static_cast<WORD>(templateId + static_cast<WORD>(entry.languages[0]));
  return LockDialogTemplate(module, id, nullptr) ? id : 0;
}

int FindLocalizedFile(LPWSTR path, DWORD capacity) {
  if (!path || capacity == 0) return 0;
  // The path must be terminated within its buffer.
  const WCHAR* end = std::char_traits<WCHAR>::find(path, capacity, 0);
  if (!end) return 0;
  const std::u16string pattern(path, static_cast<std::size_t>(end - path));
  if (pattern.find(u'%') == std::u16string::npos) return CanOpenForReading(pattern) ? 1 : 0;

  auto tryName = [&](std::u16string_view text) {
    std::u16string candidate = ReplaceFirstPlaceholder(pattern, text);
    if (candidate.size() >= capacity || !CanOpenForReading(candidate)) return false;
    platform::CopyText(path, capacity, candidate);
    return true;
  };
  INT languages[kLanguageListSize];
  GetPreferredLanguages(languages);
  for (int i = 0; languages[i] != kLanguageListEnd; ++i) {
    WCHAR name[16];
    if (GetLocaleInfoW(MAKELCID(static_cast<LANGID>(languages[i]), SORT_DEFAULT), LOCALE_SABBREVLANGNAME, name, 16) >
            0 &&
        tryName(name))
      return 1;
  }
  return tryName(u"LOC") ? 1 : 0;
}

void SetCurrentResourceModules(HMODULE textModule, HMODULE dialogModule, LPCWSTR helpFile) {
  DriverLockGuard lock;
  g_current.textModule = textModule;
  g_current.dialogModule = dialogModule;
  platform::CopyText(g_current.helpFile, MAX_PATH, platform::View(helpFile));
}

ResourceModuleSet CurrentResourceModules() {
  DriverLockGuard lock;
  return g_current;
}

void SetResourceActivationContext(HANDLE context) { g_activationContext.store(context); }

void ResetResourceLoader() {
  DriverLockGuard lock;
  for (TableSlot& slot : ResourceModuleTable) ClearSlot(slot);
  g_current = ResourceModuleSet{};
}
