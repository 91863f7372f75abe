// DrvConvertDevMode: the spooler's request to convert a DEVMODE between
// layouts, or to produce the printer's default DEVMODE.
//
// The contract gives the size of the output buffer (*pcbNeeded) but not of
// the input: an input DEVMODE is taken to be as long as it says
// (dmSize + dmDriverExtra), and nothing beyond that is read. The output is
// written only within *pcbNeeded bytes, and only after everything that can
// fail has succeeded (CDM_CONVERT351 writes its header first).
#include "ConvertDevmode.h"

#include <cstring>

#include "Boundary.h"
#include "DefaultDevmode.h"
#include "DriverDevmode.h"
#include "ModelTable.h"
#include "PrinterDriverInfo.h"
#include "platform/Win32.h"

namespace {

// Keeps the last error of the failing step across the clean-up calls.
class PrinterHandle {
 public:
  explicit PrinterHandle(HANDLE h) : m_handle(h) {}
  ~PrinterHandle() {
    DWORD error = GetLastError();
    ClosePrinter(m_handle);
    SetLastError(error);
  }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  HANDLE get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

// The printer's default DEVMODE, stamped with the current model data, into
// `out` (which holds at least 1,864 bytes).
BOOL WriteDriverDefault(LPCWSTR printerName, DEVMODEW* out) {
  HANDLE h = nullptr;
  if (!printerName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!OpenPrinterW(printerName, &h, nullptr)) return FALSE;
  PrinterHandle printer(h);
  LPBYTE block = GetPrinterDriverLevel(printer.get(), 2);
  if (!block) return FALSE;
  DataFileVersions stamp{};
  {
    ktrv::ScopeExit freeBlock([block] { GlobalFree(block); });
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(block);
    if (driver->pName) LoadModelData(driver->pName, &stamp, FALSE);
    if (!driver->pName || !FindModelRecord(driver->pName)) {
      // No record: no memory for one (the cause stays), or no model.
      if (GetLastError() != ERROR_NOT_ENOUGH_MEMORY) SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
  }

  DriverDevmode result;
  if (!BuildPrinterDefaultDevmode(&result, printerName, printer.get())) {
    // No default without the model's data: report it rather than hand out
    // a zero-filled record. No memory stays the cause it is.
    if (GetLastError() != ERROR_NOT_ENOUGH_MEMORY) SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  result.Private.DataFileVersions = stamp;
  result.Private.DataFileVersions.Reserved[0] = result.Private.DataFileVersions.Reserved[1] = 0;
  std::memcpy(out, &result, sizeof result);
  return TRUE;
}

BOOL ConvertDevModeCall(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, LONG* pcbNeeded, DWORD fMode) {
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::size_t inBytes = DeclaredDevmodeBytes(pdmIn);
  if (fMode == CDM_CONVERT && pdmIn && pdmOut) {
    // A record made from other model data is not carried into another
    // layout; the caller is told so instead of getting its buffer back as
    // if it had been converted.
    WORD inStamp[4], outStamp[4];
    const std::size_t room = *pcbNeeded > 0 ? static_cast<std::size_t>(*pcbNeeded) : 0;
    if (ReadDevmodeStamp(pdmIn, inBytes, inStamp) && ReadDevmodeStamp(pdmOut, room, outStamp) &&
        std::memcmp(inStamp, outStamp, sizeof inStamp) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  switch (ConvertDevmode(pdmIn, inBytes, pdmOut, pcbNeeded, fMode)) {
    case kConvertDone:
      return TRUE;
    case kConvertFailed:
      return FALSE;
    default:
      break;
  }
  if (fMode != CDM_DRIVER_DEFAULT) return FALSE;  // an unknown mode: no last error
  return WriteDriverDefault(pPrinterName, pdmOut);
}

}  // namespace

KTRV_EXPORT BOOL DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, LONG* pcbNeeded,
                                   DWORD fMode) {
  return ktrv::AtBoundary(FALSE, [&] { return ConvertDevModeCall(pPrinterName, pdmIn, pdmOut, pcbNeeded, fMode); });
}
