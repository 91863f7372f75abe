// A printer graphics DLL loaded the way GDI loads it: DrvEnableDriver runs
// once per load of the module, and every device context of the process that
// uses the module shares that one enabling; DrvDisableDriver runs when the
// last of them lets go, just before the module is freed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "platform/WinDdi.h"

namespace ktrvhost {

// The engine version GDI hands to DrvEnableDriver.
inline constexpr ULONG kEngineVersion = DDI_DRIVER_VERSION_NT5_01;

class GraphicsDriver {
 public:
  // Loads the module at `path` through the platform loader and enables it,
  // or returns the enabled driver already held for that module. Null with
  // `error` set when the module cannot be loaded, says it is no user-mode
  // driver (DrvQueryDriverInfo), lacks DrvEnableDriver, refuses to be
  // enabled, or hands back a table without a hook every printer graphics
  // DLL must have.
  static std::shared_ptr<GraphicsDriver> Acquire(const std::u16string& path, std::string& error);

  ~GraphicsDriver();
  GraphicsDriver(const GraphicsDriver&) = delete;
  GraphicsDriver& operator=(const GraphicsDriver&) = delete;

  HMODULE Module() const { return m_module; }
  // The driver's hook table as DrvEnableDriver gave it (the host's copy).
  const DRVENABLEDATA& EnableData() const { return m_data; }
  PFN Hook(ULONG index) const;

 private:
  GraphicsDriver() = default;

  HMODULE m_module = nullptr;
  std::vector<DRVFN> m_table;
  DRVENABLEDATA m_data{};
};

}  // namespace ktrvhost
