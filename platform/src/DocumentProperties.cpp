// DocumentPropertiesW: the spooler's way to a printer driver's document
// settings, through the printer interface DLL's DrvDocumentPropertySheets
// (bound by name, as the spooler binds it). The stand-in shows no property
// sheets: a call that asks for one fails.
#include "CallFailure.h"
#include "platform/DocumentProperties.h"

#include <cstddef>
#include <vector>

#include "platform/WinBase.h"
#include "platform/WinDialog.h"
#include "platform/WinModule.h"
#include "platform/WinSpool.h"

namespace {

// Fails with `error`, or with the last error already set when it is 0.
LONG Refuse(DWORD error = 0) {
  if (error) SetLastError(error);
  return -1;
}

// A printer handle of the call: the caller's, or one opened by name that
// is closed again, keeping the call's last error.
class PrinterFor {
 public:
  PrinterFor(HANDLE given, LPCWSTR name) : m_handle(given) {
    if (!m_handle && name && OpenPrinterW(name, &m_handle, nullptr)) m_own = true;
  }
  ~PrinterFor() {
    if (!m_own) return;
    const DWORD error = GetLastError();
    ClosePrinter(m_handle);
    SetLastError(error);
  }
  PrinterFor(const PrinterFor&) = delete;
  PrinterFor& operator=(const PrinterFor&) = delete;
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle = nullptr;
  bool m_own = false;
};

// A level of GetPrinterW or GetPrinterDriverW, sized by its first call.
template <typename Query>
std::vector<unsigned long long> ReadLevel(Query query) {
  DWORD needed = 0;
  query(nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<unsigned long long> block((needed + 7) / 8);
  if (!query(reinterpret_cast<LPBYTE>(block.data()), static_cast<DWORD>(block.size() * 8), &needed)) return {};
  return block;
}

class Module {
 public:
  explicit Module(LPCWSTR path) : m_module(path ? LoadLibraryW(path) : nullptr) {}
  ~Module() {
    if (!m_module) return;
    const DWORD error = GetLastError();
    FreeLibrary(m_module);
    SetLastError(error);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  HMODULE Get() const { return m_module; }

 private:
  HMODULE m_module;
};

// A printer interface DLL's DrvConvertDevMode and the modes used here.
using PFN_DrvConvertDevMode = BOOL (*)(LPWSTR printerName, PDEVMODEW in, PDEVMODEW out, LONG* bytes, DWORD mode);
constexpr DWORD kConvert = 1, kConvertDriverDefault = 4;

// `dm` in the driver's layout of `bytes`: the driver's default DEVMODE with
// what the driver's DrvConvertDevMode carries over of `dm` (a driver that
// cannot carry it keeps its default). Empty `out` for a driver without the
// entry point (nothing is handed then); false when the default cannot be
// had, with the last error set.
bool ConvertToDriversLayout(HMODULE ui, LPWSTR name, const DEVMODEW* dm, std::size_t bytes,
                            std::vector<unsigned long long>& out) {
  out.clear();
  auto convert =
      reinterpret_cast<PFN_DrvConvertDevMode>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvConvertDevMode")));
  if (!convert) return true;
  out.assign((bytes + 7) / 8, 0);
  auto* target = reinterpret_cast<PDEVMODEW>(out.data());
  LONG room = static_cast<LONG>(bytes);
  SetLastError(0);
  if (!convert(name, nullptr, target, &room, kConvertDriverDefault)) {
    if (!GetLastError()) SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  room = static_cast<LONG>(bytes);
  std::vector<BYTE> source(reinterpret_cast<const BYTE*>(dm),
                           reinterpret_cast<const BYTE*>(dm) + std::size_t{dm->dmSize} + dm->dmDriverExtra);
  // A conversion the driver refuses leaves its default standing.
  convert(name, reinterpret_cast<PDEVMODEW>(source.data()), target, &room, kConvert);
  return true;
}

}  // namespace

LONG DocumentPropertiesW(HWND, HANDLE printer, LPWSTR deviceName, PDEVMODEW output, PDEVMODEW input, DWORD mode) try {
  if (mode & DM_IN_PROMPT) return Refuse(ERROR_CALL_NOT_IMPLEMENTED);
  PrinterFor handle(printer, deviceName);
  if (!handle.Get()) return Refuse(deviceName ? 0 : ERROR_INVALID_PARAMETER);

  const auto driver = ReadLevel([&](LPBYTE b, DWORD n, LPDWORD needed) {
    return GetPrinterDriverW(handle.Get(), nullptr, 2, b, n, needed);
  });
  if (driver.empty()) return Refuse();
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(driver.data());
  Module ui(info->pConfigFile);
  if (!ui.Get()) return Refuse(info->pConfigFile ? 0 : ERROR_MOD_NOT_FOUND);
  auto sheets = reinterpret_cast<PFN_DrvDocumentPropertySheets>(
      reinterpret_cast<void*>(GetProcAddress(ui.Get(), "DrvDocumentPropertySheets")));
  if (!sheets) return Refuse(ERROR_PROC_NOT_FOUND);

  // The driver is told the printer's name as the caller gave it, else as
  // the spooler keeps it.
  std::vector<unsigned long long> printerInfo;
  LPWSTR name = deviceName;
  if (!name) {
    printerInfo = ReadLevel([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(handle.Get(), 2, b, n, needed); });
    if (printerInfo.empty()) return Refuse();
    name = reinterpret_cast<const PRINTER_INFO_2W*>(printerInfo.data())->pPrinterName;
  }

  DOCUMENTPROPERTYHEADER header{sizeof(DOCUMENTPROPERTYHEADER), 0, handle.Get(), name, input, output, 0, 0};
  SetLastError(0);
  const LONG size = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
  if (size <= 0) return Refuse(GetLastError() ? 0 : ERROR_INVALID_DATA);
  if (mode == 0) return size;
  // A caller that gives no settings gets the user's default of the printer
  // when the user stored one (PRINTER_INFO_9), merged by the driver. Stored
  // settings that cannot be read fail the call: the printer's defaults never
  // stand in for them unsaid.
  std::vector<unsigned long long> userInfo, converted;
  if (!input && (mode & DM_OUT_BUFFER)) {
    SetLastError(0);
    userInfo = ReadLevel([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(handle.Get(), 9, b, n, needed); });
    if (userInfo.empty()) return Refuse(GetLastError() ? 0 : ERROR_INVALID_DATA);
    PDEVMODEW user = reinterpret_cast<const PRINTER_INFO_9W*>(userInfo.data())->pDevMode;
    if (user && std::size_t{user->dmSize} + user->dmDriverExtra != static_cast<std::size_t>(size)) {
      // Stored in another layout than the driver's (saved by another
      // version, or kept only in part): converted to the driver's layout
      // first, as the spooler converts stored settings between versions.
      if (!ConvertToDriversLayout(ui.Get(), name, user, static_cast<std::size_t>(size), converted)) return Refuse();
      user = converted.empty() ? nullptr : reinterpret_cast<PDEVMODEW>(converted.data());
    }
    if (user) {
      header.pdmIn = user;
      mode |= DM_IN_BUFFER;
    }
  }
  // The caller's output holds the size the driver answered, as the
  // platform asks of it.
  header.cbOut = static_cast<DWORD>(size);
  header.fMode = mode;
  SetLastError(0);
  if (sheets(nullptr, reinterpret_cast<LPARAM>(&header)) <= 0) return Refuse(GetLastError() ? 0 : ERROR_INVALID_DATA);
  return IDOK;
} catch (...) {
  return platform::FailedCall(LONG(-1));
}
