#include "GraphicsDriver.h"

#include <map>
#include <mutex>

#include "Cli.h"

namespace ktrvhost {
namespace {

// A table longer than this is no hook table but garbage.
constexpr ULONG kMaxHooks = 1024;

// Every printer graphics DLL provides these; GDI cannot print without them.
constexpr ULONG kRequiredHooks[] = {INDEX_DrvEnablePDEV,    INDEX_DrvCompletePDEV,   INDEX_DrvDisablePDEV,
                                    INDEX_DrvEnableSurface, INDEX_DrvDisableSurface, INDEX_DrvStartDoc,
                                    INDEX_DrvEndDoc,        INDEX_DrvStartPage,      INDEX_DrvSendPage};

struct Registry {
  std::recursive_mutex lock;  // a failed enabling is released while it is held
  std::map<HMODULE, std::weak_ptr<GraphicsDriver>> drivers;
};
Registry& Drivers() {
  static Registry registry;
  return registry;
}

template <class F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::string Utf8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

}  // namespace

std::shared_ptr<GraphicsDriver> GraphicsDriver::Acquire(const std::u16string& path, std::string& error) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    error = "cannot load the graphics DLL " + Utf8(path) + ktrvcli::Because(GetLastError());
    return nullptr;
  }
  Registry& registry = Drivers();
  std::lock_guard<std::recursive_mutex> guard(registry.lock);
  if (auto it = registry.drivers.find(module); it != registry.drivers.end()) {
    if (auto held = it->second.lock()) {
      FreeLibrary(module);  // the held driver keeps its own reference
      return held;
    }
  }

  std::shared_ptr<GraphicsDriver> driver(new GraphicsDriver);
  driver->m_module = module;  // freed by the destructor from here on
  // A module that answers the query must say it runs in user mode.
  if (auto query = Export<PFN_DrvQueryDriverInfo>(module, "DrvQueryDriverInfo")) {
    DWORD userMode = 0, needed = 0;
    if (!query(DRVQUERY_USERMODE, &userMode, sizeof userMode, &needed) || userMode == 0) {
      error = Utf8(path) + " is no user-mode graphics DLL";
      return nullptr;
    }
  }
  auto enable = Export<PFN_DrvEnableDriver>(module, "DrvEnableDriver");
  if (enable == nullptr) {
    error = Utf8(path) + " does not export DrvEnableDriver";
    return nullptr;
  }
  DRVENABLEDATA data{};
  if (!enable(kEngineVersion, sizeof data, &data)) {
    error = "DrvEnableDriver of " + Utf8(path) + " failed";
    return nullptr;
  }
  if (data.pdrvfn == nullptr || data.c == 0 || data.c > kMaxHooks) {
    error = "DrvEnableDriver of " + Utf8(path) + " gave no usable hook table";
    return nullptr;
  }
  driver->m_table.assign(data.pdrvfn, data.pdrvfn + data.c);
  driver->m_data = {data.iDriverVersion, data.c, driver->m_table.data()};
  for (ULONG index : kRequiredHooks) {
    if (driver->Hook(index) == nullptr) {
      error = Utf8(path) + " lacks hook " + std::to_string(index);
      return nullptr;
    }
  }
  registry.drivers[module] = driver;
  return driver;
}

GraphicsDriver::~GraphicsDriver() {
  if (m_module == nullptr) return;
  // An enabled driver is disabled through its table, or its export when the
  // table has no entry for it.
  if (!m_table.empty()) {
    auto disable = reinterpret_cast<PFN_DrvDisableDriver>(Hook(INDEX_DrvDisableDriver));
    if (disable == nullptr) disable = Export<PFN_DrvDisableDriver>(m_module, "DrvDisableDriver");
    if (disable != nullptr) disable();
  }
  {
    Registry& registry = Drivers();
    std::lock_guard<std::recursive_mutex> guard(registry.lock);
    auto it = registry.drivers.find(m_module);
    if (it != registry.drivers.end() && it->second.expired()) registry.drivers.erase(it);
  }
  FreeLibrary(m_module);
}

PFN GraphicsDriver::Hook(ULONG index) const {
  for (const DRVFN& entry : m_table)
    if (entry.iFunc == index) return entry.pfn;
  return nullptr;
}

}  // namespace ktrvhost
