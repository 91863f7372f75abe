// The module loader: Windows-style loading, reference counting and DllMain
// over dlopen.
//
// A module is known by its canonical Linux file (realpath), so different
// spellings of one file share one record and one reference count. The
// record is listed before DllMain runs, so a DllMain that loads its own file
// again (to pin itself) gets the same handle with the count raised. The
// whole loader runs under one recursive lock, held across DllMain as the
// platform holds its loader lock.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CallFailure.h"
#include "ModuleRecord.h"
#include "PlatformState.h"
#include "ResourceMisses.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"
#include "platform/WinString.h"

namespace platform {

namespace {

typedef BOOL (*DllMainProc)(HINSTANCE, DWORD, LPVOID);

// DllMain's third argument at process exit; null for FreeLibrary.
LPVOID const kProcessExit = reinterpret_cast<LPVOID>(1);

struct Loader {
  std::recursive_mutex lock;
  std::vector<ModuleRecord*> modules;  // load order, code and data-file records
  std::unordered_set<const ModuleRecord*> live;
  // Linux paths already resolved -> their canonical file. Taken only while a
  // code module of that file is loaded and the path still leads to the very
  // file it was loaded from (one stat), sparing realpath's walk.
  std::unordered_map<std::string, std::string> resolved;
  // Names already resolved to a loaded code module, with the state of the
  // module's folder then: while nothing in that folder changed, the name
  // still leads to the same file without a look.
  struct Named {
    std::string sandbox;
    std::u16string winPath;
    std::string canonical;
    FolderTicket folder;
  };
  std::unordered_map<std::u16string, Named> named;
  unsigned long long nextOrder = 1;
  ModuleRecord processImage;
};

Loader& TheLoader() {
  static Loader* loader = [] {
    auto* l = new Loader;  // lives for the process
    l->processImage.kind = ModuleRecord::Kind::kProcessImage;
    l->processImage.winPath = u"C:\\Windows\\System32\\spoolsv.exe";
    return l;
  }();
  return *loader;
}

std::u16string_view FileNameOf(std::u16string_view winPath) {
  auto slash = winPath.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? winPath : winPath.substr(slash + 1);
}

bool HasFolder(std::u16string_view name) { return name.find_first_of(u"\\/:") != std::u16string_view::npos; }

// The platform appends ".dll" to a file name without an extension; a
// trailing dot means "no extension" and is dropped.
std::u16string WithDefaultExtension(std::u16string_view name) {
  std::u16string out(name);
  std::u16string_view file = FileNameOf(out);
  if (!file.empty() && file.back() == u'.')
    out.pop_back();
  else if (file.find(u'.') == std::u16string_view::npos)
    out += u".dll";
  return out;
}

ModuleRecord* FindLoadedByFileName(Loader& l, std::u16string_view fileName) {
  for (ModuleRecord* m : l.modules)
    if (m->kind == ModuleRecord::Kind::kCode && EqualsNoCase(FileNameOf(m->winPath), fileName)) return m;
  return nullptr;
}

ModuleRecord* FindLoadedByFile(Loader& l, const std::string& canonical) {
  for (ModuleRecord* m : l.modules)
    if (m->kind == ModuleRecord::Kind::kCode && m->canonical == canonical) return m;
  return nullptr;
}

// Lists the module in both tables, or in neither when one cannot grow.
void Register(Loader& l, ModuleRecord* m) {
  l.modules.push_back(m);
  try {
    l.live.insert(m);
  } catch (...) {
    l.modules.pop_back();
    throw;
  }
  m->loadOrder = l.nextOrder++;
}

void Unregister(Loader& l, ModuleRecord* m) {
  l.modules.erase(std::remove(l.modules.begin(), l.modules.end(), m), l.modules.end());
  l.live.erase(m);
}

// A symbol `name` that the module's own library defines, or null: dlsym
// also answers from the library's dependencies (libc, the platform).
void* OwnSymbol(const ModuleRecord& m, const char* name) {
  if (!m.library) return nullptr;
  ::dlerror();
  void* sym = ::dlsym(m.library, name);
  if (!sym) return nullptr;
  Dl_info info;
  void* extra = nullptr;
  if (::dladdr1(sym, &info, &extra, RTLD_DL_LINKMAP) == 0 || extra != m.linkMap) return nullptr;
  return sym;
}

BOOL CallDllMain(ModuleRecord* m, DWORD reason, LPVOID reserved) {
  auto entry = reinterpret_cast<DllMainProc>(OwnSymbol(*m, "DllMain"));
  return entry ? entry(reinterpret_cast<HINSTANCE>(m), reason, reserved) : TRUE;
}

// Detaches, unlists and unloads a code module. Call with the lock held.
void Unload(Loader& l, ModuleRecord* m, LPVOID reserved) {
  m->state = ModuleRecord::State::kDetaching;
  CallDllMain(m, DLL_PROCESS_DETACH, reserved);
  Unregister(l, m);
  platform::ForgetModuleClasses(reinterpret_cast<HINSTANCE>(m));
  if (m->library) ::dlclose(m->library);
  delete m;
}

DWORD DlopenError() {
  const char* why = ::dlerror();
  if (!why) return ERROR_MOD_NOT_FOUND;
  if (std::strstr(why, "undefined symbol")) return ERROR_PROC_NOT_FOUND;
  if (std::strstr(why, "cannot open shared object")) return ERROR_MOD_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

// Resolves a name to a normalised Windows path and the canonical Linux file;
// the error when there is no file.
DWORD Resolve(std::u16string_view name, std::u16string& winPath, std::string& canonical) {
  Loader& l = TheLoader();
  auto same = l.named.find(std::u16string(name));
  if (same != l.named.end()) {
    if (same->second.sandbox == SandboxRoot() && FindLoadedByFile(l, same->second.canonical) &&
        FolderUnchanged(same->second.folder)) {
      winPath = same->second.winPath;
      canonical = same->second.canonical;
      return 0;
    }
    l.named.erase(same);
  }
  std::u16string full = NormalizeWinPath(name);
  std::string linux;
  if (full.empty() || !MapPath(full, linux)) return ERROR_MOD_NOT_FOUND;
  const FolderTicket folder = WatchFolderOf(linux);
  struct stat st;
  if (::stat(linux.c_str(), &st) != 0) return ERROR_MOD_NOT_FOUND;
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  auto known = l.resolved.find(linux);
  if (known != l.resolved.end()) {
    const ModuleRecord* m = FindLoadedByFile(l, known->second);
    if (m && m->fileDev == st.st_dev && m->fileIno == st.st_ino) {
      canonical = known->second;
      // Only names given whole (absolute, already plain) are kept by name:
      // they need no current directory.
      if (folder.watch >= 0 && full == name) {
        if (l.named.size() >= 256) l.named.clear();
        l.named[std::u16string(name)] = Loader::Named{SandboxRoot(), full, canonical, folder};
      }
      winPath = std::move(full);
      return 0;
    }
  }
  // Freed however the copy ends (it may run out of memory).
  const std::unique_ptr<char, void (*)(void*)> real(::realpath(linux.c_str(), nullptr), &::free);
  if (!real) return ERROR_MOD_NOT_FOUND;
  canonical = real.get();
  if (l.resolved.size() >= 256) l.resolved.clear();
  l.resolved[linux] = canonical;
  winPath = std::move(full);
  return 0;
}

// Reads the file's resources into the record; the error when the file is
// not a module.
DWORD ReadImage(ModuleRecord& m) {
  std::vector<BYTE> rsrc;
  const ImageUse use = m.kind == ModuleRecord::Kind::kCode ? ImageUse::kCode : ImageUse::kDataFile;
  switch (ReadModuleImage(m.canonical, use, rsrc)) {
    case ImageCheck::kMissing:
      return ERROR_MOD_NOT_FOUND;
    case ImageCheck::kBadFormat:
      return ERROR_BAD_EXE_FORMAT;
    case ImageCheck::kValid:
      break;
  }
  // A damaged image leaves the module without resources.
  if (!rsrc.empty()) m.resources.Parse(std::move(rsrc));
  return 0;
}

HMODULE LoadDataFile(Loader& l, const std::u16string& winPath, const std::string& canonical) {
  auto m = std::make_unique<ModuleRecord>();
  m->kind = ModuleRecord::Kind::kDataFile;
  m->winPath = winPath;
  m->canonical = canonical;
  m->references = 1;
  if (DWORD e = ReadImage(*m)) {
    SetLastError(e);
    return nullptr;
  }
  Register(l, m.get());
  return reinterpret_cast<HMODULE>(m.release());
}

HMODULE LoadCode(Loader& l, const std::u16string& winPath, const std::string& canonical) {
  if (ModuleRecord* m = FindLoadedByFile(l, canonical)) {
    if (m->state == ModuleRecord::State::kDetaching) {
      // Its DllMain is running its detach; the library is about to go.
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    ++m->references;
    return reinterpret_cast<HMODULE>(m);
  }
  auto owned = std::make_unique<ModuleRecord>();
  ModuleRecord* m = owned.get();
  m->winPath = winPath;
  m->canonical = canonical;
  m->references = 1;
  m->state = ModuleRecord::State::kAttaching;
  struct stat st;
  if (::stat(canonical.c_str(), &st) == 0) {
    m->fileDev = st.st_dev;
    m->fileIno = st.st_ino;
  }
  if (DWORD e = ReadImage(*m)) {
    SetLastError(e);
    return nullptr;
  }
  ::dlerror();
  m->library = ::dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m->library) {
    SetLastError(DlopenError());
    return nullptr;
  }
  link_map* map = nullptr;
  if (::dlinfo(m->library, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    ::dlclose(m->library);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  m->linkMap = map;
  // A module that cannot be listed is closed again: left open, its code and
  // its state would stay in the process for the next load to find.
  try {
    Register(l, m);
  } catch (...) {
    ::dlclose(m->library);
    throw;
  }
  owned.release();
  if (!CallDllMain(m, DLL_PROCESS_ATTACH, nullptr)) {
    // As on the platform, a refused attach is followed by a detach.
    Unload(l, m, nullptr);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  m->state = ModuleRecord::State::kReady;
  if (m->references <= 0) {
    // DllMain freed its own last reference while attaching.
    Unload(l, m, nullptr);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(m);
}

}  // namespace

std::recursive_mutex& LoaderLock() { return TheLoader().lock; }

ModuleRecord* LookupModule(HMODULE module) {
  Loader& l = TheLoader();
  if (!module) return &l.processImage;
  auto* m = reinterpret_cast<ModuleRecord*>(module);
  if (m == &l.processImage) return m;
  return l.live.count(m) ? m : nullptr;
}

std::size_t ResourceBytesFrom(const void* address) {
  const auto p = reinterpret_cast<std::uintptr_t>(address);
  for (const ModuleRecord* m : TheLoader().modules) {
    for (const ResType& type : m->resources.Types()) {
      for (const ResName& name : type.names) {
        for (std::size_t i : name.entries) {
          const ResEntry& e = m->resources.Entry(i);
          const auto first = reinterpret_cast<std::uintptr_t>(m->resources.Data(e));
          if (p >= first && p - first < e.size) return e.size - (p - first);
        }
      }
    }
  }
  return 0;
}

WORD ResourceIdAt(const void* address, WORD type) {
  for (const ModuleRecord* m : TheLoader().modules) {
    for (const ResType& t : m->resources.Types()) {
      if (t.id.isName || t.id.id != type) continue;
      for (const ResName& name : t.names) {
        if (name.id.isName) continue;
        for (std::size_t i : name.entries)
          if (m->resources.Data(m->resources.Entry(i)) == address) return name.id.id;
      }
    }
  }
  return 0;
}

void SetProcessImagePath(const WCHAR* winPath) {
  Loader& l = TheLoader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  std::u16string norm = NormalizeWinPath(View(winPath));
  if (!norm.empty()) l.processImage.winPath = norm;
}

int LoadedModuleCount() {
  Loader& l = TheLoader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  return static_cast<int>(std::count_if(l.modules.begin(), l.modules.end(),
                                        [](const ModuleRecord* m) { return m->kind == ModuleRecord::Kind::kCode; }));
}

void UnloadAllModules() {
  Loader& l = TheLoader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  // A detaching DllMain may free (or even load) other modules, so the list
  // is searched afresh after every detach.
  while (true) {
    auto it = std::find_if(l.modules.rbegin(), l.modules.rend(), [](const ModuleRecord* m) {
      return m->kind == ModuleRecord::Kind::kCode && m->state != ModuleRecord::State::kDetaching;
    });
    if (it == l.modules.rend()) break;
    Unload(l, *it, kProcessExit);
  }
  for (ModuleRecord* m : std::vector<ModuleRecord*>(l.modules)) {
    if (m->kind != ModuleRecord::Kind::kDataFile) continue;
    Unregister(l, m);
    delete m;
  }
}

}  // namespace platform

using platform::ModuleRecord;

HMODULE LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags) try {
  constexpr DWORD kDataFlags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
  constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                 LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                 LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  constexpr DWORD kKnownFlags = kDataFlags | LOAD_WITH_ALTERED_SEARCH_PATH | kSearchFlags;
  if (!name || !*name || reserved || (flags & ~kKnownFlags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool dataFile = (flags & kDataFlags) != 0;
  std::u16string requested = platform::WithDefaultExtension(name);

  platform::Loader& l = platform::TheLoader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  std::u16string winPath;
  std::string canonical;
  if (!platform::HasFolder(requested)) {
    if (ModuleRecord* m = platform::FindLoadedByFileName(l, requested)) {
      if (!dataFile) return platform::LoadCode(l, m->winPath, m->canonical);
      return platform::LoadDataFile(l, m->winPath, m->canonical);
    }
    requested = u"C:\\Windows\\System32\\" + requested;
  }
  if (DWORD e = platform::Resolve(requested, winPath, canonical)) {
    SetLastError(e);
    return nullptr;
  }
  return dataFile ? platform::LoadDataFile(l, winPath, canonical) : platform::LoadCode(l, winPath, canonical);
} catch (...) {
  return platform::FailedCall(HMODULE{});
}

BOOL FreeLibrary(HMODULE module) try {
  platform::Loader& l = platform::TheLoader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  ModuleRecord* m = module ? platform::LookupModule(module) : nullptr;
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    platform::NoteDeadModule("module", nullptr);
    return FALSE;
  }
  switch (m->kind) {
    case ModuleRecord::Kind::kProcessImage:
      return TRUE;
    case ModuleRecord::Kind::kDataFile:
      platform::Unregister(l, m);
      delete m;
      return TRUE;
    case ModuleRecord::Kind::kCode:
      break;
  }
  if (m->references > 0) --m->references;
  // While its DllMain runs, the module stays; attach and exit settle the count.
  if (m->references == 0 && m->state == ModuleRecord::State::kReady) platform::Unload(l, m, nullptr);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) try {
  platform::Loader& l = platform::TheLoader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  ModuleRecord* m = module ? platform::LookupModule(module) : nullptr;
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    platform::NoteDeadModule("procedure", IS_INTRESOURCE(name) ? nullptr : name);
    return nullptr;
  }
  // NOTE: exports by ordinal do not exist here.
  if (!name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* sym = m->kind == ModuleRecord::Kind::kCode ? platform::OwnSymbol(*m, name) : nullptr;
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
} catch (...) {
  return platform::FailedCall(FARPROC{});
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR out, DWORD cch) try {
  std::u16string path;
  {
    platform::Loader& l = platform::TheLoader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    ModuleRecord* m = platform::LookupModule(module);
    // Data-file handles are unfit for this call, as on the platform.
    if (!m || m->kind == ModuleRecord::Kind::kDataFile) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    path = m->winPath;
  }
  if (!out && cch > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (path.size() < cch) {
    platform::CopyText(out, cch, path);
    return static_cast<DWORD>(path.size());
  }
  // Too small: the platform copies what fits, terminates, and returns cch.
  if (cch > 0) platform::CopyText(out, cch, path);
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return cch;
} catch (...) {
  return platform::FailedCall(DWORD{});
}

HMODULE GetModuleHandleW(LPCWSTR name) try {
  platform::Loader& l = platform::TheLoader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  if (!name) return reinterpret_cast<HMODULE>(&l.processImage);
  std::u16string requested = platform::WithDefaultExtension(name);
  ModuleRecord* found = nullptr;
  if (!platform::HasFolder(requested)) {
    found = platform::FindLoadedByFileName(l, requested);
  } else {
    std::u16string winPath;
    std::string canonical;
    if (platform::Resolve(requested, winPath, canonical) == 0) found = platform::FindLoadedByFile(l, canonical);
  }
  if (!found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(found);
} catch (...) {
  return platform::FailedCall(HMODULE{});
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

// ---- Activation contexts ----------------------------------------------------------------

namespace {

// Tokens only: a context counts its references (creation, activations and
// GetCurrentActCtx answers) and goes with the last ReleaseActCtx.
struct ActivationContexts {
  std::mutex lock;
  std::map<ULONG_PTR, long> references;
  ULONG_PTR nextHandle = 0x7A000;  // apart from kernel handles and module records
  ULONG_PTR nextCookie = 1;
};

ActivationContexts& Contexts() {
  static auto* c = new ActivationContexts;  // lives for the process
  return *c;
}

struct Activation {
  ULONG_PTR cookie;
  HANDLE context;
};
thread_local std::vector<Activation> t_activations;

void AddRef(ActivationContexts& c, HANDLE context) {
  if (context) ++c.references[reinterpret_cast<ULONG_PTR>(context)];
}

void Release(ActivationContexts& c, HANDLE context) {
  auto it = c.references.find(reinterpret_cast<ULONG_PTR>(context));
  if (it != c.references.end() && --it->second <= 0) c.references.erase(it);
}

}  // namespace

HANDLE CreateActCtxW(const ACTCTXW* context) try {
  if (!context || context->cbSize < offsetof(ACTCTXW, lpSource) + sizeof(LPCWSTR)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto& c = Contexts();
  std::lock_guard<std::mutex> g(c.lock);
  c.nextHandle += 4;
  c.references[c.nextHandle] = 1;
  return reinterpret_cast<HANDLE>(c.nextHandle);
} catch (...) {
  return platform::FailedCall(INVALID_HANDLE_VALUE);
}

BOOL ActivateActCtx(HANDLE context, ULONG_PTR* cookie) try {
  if (!cookie) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& c = Contexts();
  std::lock_guard<std::mutex> g(c.lock);
  // Null activates the process default context.
  if (context && !c.references.count(reinterpret_cast<ULONG_PTR>(context))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  AddRef(c, context);
  *cookie = c.nextCookie++;
  t_activations.push_back(Activation{*cookie, context});
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie) try {
  auto it = std::find_if(t_activations.begin(), t_activations.end(),
                         [cookie](const Activation& a) { return a.cookie == cookie; });
  if (it == t_activations.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Activations nest; only the innermost may end unless forced.
  if (it + 1 != t_activations.end() && !(flags & DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& c = Contexts();
  std::lock_guard<std::mutex> g(c.lock);
  for (auto a = it; a != t_activations.end(); ++a) Release(c, a->context);
  t_activations.erase(it, t_activations.end());
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

BOOL GetCurrentActCtx(HANDLE* context) try {
  if (!context) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& c = Contexts();
  std::lock_guard<std::mutex> g(c.lock);
  *context = t_activations.empty() ? nullptr : t_activations.back().context;
  AddRef(c, *context);
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

void ReleaseActCtx(HANDLE context) try {
  auto& c = Contexts();
  std::lock_guard<std::mutex> g(c.lock);
  Release(c, context);
} catch (...) {
  platform::FailedCall();
}

