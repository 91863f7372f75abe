#include "PrinterSettings.h"

#include <cstring>

#include "DefaultDevmode.h"
#include "DriverModule.h"
#include "InstalledOptions.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "UserPaperTable.h"

PRINTER_INFO_2W* ReadPrinterAndModel(HANDLE printer) {
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(GetPrinterLevel(printer, 2));
  // Loaded outside DriverLock: the load reads a module through the loader.
  if (info && info->pDriverName) LoadModelData(info->pDriverName, nullptr, FALSE);
  return info;
}

PrinterInfo* PrinterModel(const PRINTER_INFO_2W* info) {
  return info && info->pDriverName ? GetPrinterInfo(info->pDriverName) : nullptr;
}

bool MergePrinterSettings(HANDLE printer, const PRINTER_INFO_2W* info, const DEVMODEW* devmode, std::size_t bytes,
                          DriverDevmode* merged, DriverDevmode* defaults) {
  std::memset(merged, 0, sizeof *merged);
  if (defaults) std::memset(defaults, 0, sizeof *defaults);
  if (!info || !info->pPrinterName || !info->pPrinterName[0]) return false;
  DriverLockGuard lock;
  DriverDevmode built;
  if (!BuildPrinterDefaultDevmode(&built, info->pPrinterName, printer)) return false;
  *merged = built;
  if (devmode && bytes) MergeDevmode(merged, devmode, bytes);
  ReadInstalledOptions(printer, info->pPrinterName, merged);
  if (defaults) *defaults = built;
  return true;
}

void SettlePrinterSettings(HANDLE printer, const PRINTER_INFO_2W* info, const DriverDevmode& defaults,
                           const DriverDevmode& merged, DriverDevmode* out) {
  DriverLockGuard lock;
  const DriverDevmode settled = merged;
  *out = defaults;
  ReloadUserPaperTable();
  MergeDevmode(out, &settled.Public, sizeof settled);
  ReadInstalledOptions(printer, info ? info->pPrinterName : nullptr, out);
}

bool PrinterSettingsFor(HANDLE printer, const PRINTER_INFO_2W* info, const DEVMODEW* devmode, std::size_t bytes,
                        DriverDevmode* out) {
  DriverDevmode defaults, merged;
  if (!MergePrinterSettings(printer, info, devmode, bytes, &merged, &defaults)) {
    std::memset(out, 0, sizeof *out);
    return false;
  }
  SettlePrinterSettings(printer, info, defaults, merged, out);
  return true;
}
