#include "PrinterEvents.h"

#include "Boundary.h"
#include "DcsLoaderService.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "ModelCache.h"
#include "ModelTable.h"
#include "PrinterDriverInfo.h"
#include "PrinterInitialisation.h"
#include "PrinterQueries.h"

namespace {

HANDLE OpenForEvent(LPWSTR printerName, bool withDefaults) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printerName, &printer, withDefaults ? &defaults : nullptr)) return nullptr;
  return printer;
}

// The service for a shared printer; false when the printer cannot be read.
void EnsureServiceWhenShared(HANDLE printer) {
  if (LPBYTE info = GetPrinterLevel(printer, 2)) {
    auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info);
    if (p2->Attributes & PRINTER_ATTRIBUTE_SHARED) InstallDcsLoaderService(p2, 0);
    GlobalFree(info);
  }
}

// Set-up of an installed or refreshed printer.
void SetUpPrinter(HANDLE printer) {
  EnsureServiceWhenShared(printer);
  InitializePrinter(printer);
  ApplyInstallerOptions(printer);
}

// Runs the set-up as the spooler (a cache refresh arrives in the client's
// identity on systems up to Windows XP).
BOOL RefreshAsSpooler(LPWSTR printerName) {
  if (DriverOsVersion.dwMajorVersion > 5) return TRUE;
  HMODULE spoolss = LoadLibraryW(u"spoolss.dll");
  if (!spoolss) return FALSE;
  using RevertFn = HANDLE (*)();
  using ImpersonateFn = BOOL (*)(HANDLE);
  auto revert = reinterpret_cast<RevertFn>(reinterpret_cast<void*>(GetProcAddress(spoolss, "RevertToPrinterSelf")));
  auto impersonate =
      reinterpret_cast<ImpersonateFn>(reinterpret_cast<void*>(GetProcAddress(spoolss, "ImpersonatePrinterClient")));
  if (!revert || !impersonate) {
    FreeLibrary(spoolss);
    return FALSE;
  }
  HANDLE client = revert();
  if (HANDLE printer = OpenForEvent(printerName, false)) {
    SetUpPrinter(printer);
    ClosePrinter(printer);
  }
  if (client) impersonate(client);
  FreeLibrary(spoolss);
  return TRUE;
}

// The model's caches, so that its data are read again.
void DeleteModelCaches(HANDLE printer) {
  WCHAR name[MAX_PATH] = {}, path[MAX_PATH] = {};
  if (ReadDatFileValue(u"Common", u"InitDataFile1", name, MAX_PATH, FALSE) && GetCachePath(path, MAX_PATH, name))
    DeleteFileW(path);
  LPBYTE info = GetPrinterDriverLevel(printer, 2);
  if (!info) return;
  LPCWSTR model = reinterpret_cast<DRIVER_INFO_2W*>(info)->pName;
  if (model && ReadDatFileValue(model, u"DefaultFile", name, MAX_PATH, FALSE) && GetCachePath(path, MAX_PATH, name))
    DeleteFileW(path);
  GlobalFree(info);
}

BOOL PrinterEventCall(LPWSTR printerName, int driverEvent) {
  switch (driverEvent) {
    case PRINTER_EVENT_ATTRIBUTES_CHANGED:
      if (HANDLE printer = OpenForEvent(printerName, true)) {
        EnsureServiceWhenShared(printer);
        ClosePrinter(printer);
      }
      return TRUE;
    case PRINTER_EVENT_INITIALIZE:
      if (HANDLE printer = OpenForEvent(printerName, true)) {
        SetUpPrinter(printer);
        ClosePrinter(printer);
      }
      return TRUE;
    case PRINTER_EVENT_CACHE_REFRESH:
      return RefreshAsSpooler(printerName);
    default:
      return TRUE;
  }
}

BOOL UpgradePrinterCall(DWORD level, LPBYTE driverUpgradeInfo) {
  auto* info = reinterpret_cast<DRIVER_UPGRADE_INFO_1W*>(driverUpgradeInfo);
  HANDLE printer = level == 1 && info ? OpenForEvent(info->pPrinterName, true) : nullptr;
  if (!printer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The records stay where they are (others may hold pointers into them):
  // they are only marked stale and reloaded in place, under the lock, when
  // their model is next asked for.
  InvalidateModelTable();
  DeleteModelCaches(printer);
  InitializePrinter(printer);
  ClosePrinter(printer);
  return TRUE;
}

BOOL DriverEventCall(DWORD driverEvent, DWORD level, LPBYTE driverInfo) {
  if (driverEvent == DRIVER_EVENT_DELETE && driverInfo) {
    // DRIVER_INFO_1 holds only the name; the later levels start with the version.
    LPCWSTR name = level == 1 ? reinterpret_cast<DRIVER_INFO_1W*>(driverInfo)->pName
                              : reinterpret_cast<DRIVER_INFO_2W*>(driverInfo)->pName;
    RemoveDcsLoaderService(name);
  }
  return TRUE;
}

}  // namespace

BOOL DrvPrinterEvent(LPWSTR printerName, int driverEvent, DWORD, LPARAM) {
  return ktrv::AtBoundary(FALSE, [&] { return PrinterEventCall(printerName, driverEvent); });
}

BOOL DrvUpgradePrinter(DWORD level, LPBYTE driverUpgradeInfo) {
  return ktrv::AtBoundary(FALSE, [&] { return UpgradePrinterCall(level, driverUpgradeInfo); });
}

BOOL DrvDriverEvent(DWORD driverEvent, DWORD level, LPBYTE driverInfo, LPARAM) {
  return ktrv::AtBoundary(FALSE, [&] { return DriverEventCall(driverEvent, level, driverInfo); });
}

BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO*) { return TRUE; }
