#include "DocumentSheet.h"

#include <algorithm>
#include <cstring>

#include "ConvertDevmode.h"
#include "DefaultDevmode.h"
#include "InstalledOptions.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "UserPaperTable.h"

namespace {

constexpr LONG kDriverDevmodeBytes = static_cast<LONG>(kDriverDevmodeSize);

// A fixed global block of the spooler's level-2 printer information.
class PrinterInfo2 {
 public:
  explicit PrinterInfo2(HANDLE printer) : m_block(GetPrinterLevel(printer, 2)) {}
  ~PrinterInfo2() {
    if (m_block) GlobalFree(m_block);
  }
  PrinterInfo2(const PrinterInfo2&) = delete;
  PrinterInfo2& operator=(const PrinterInfo2&) = delete;
  const PRINTER_INFO_2W* Get() const { return reinterpret_cast<const PRINTER_INFO_2W*>(m_block); }
  void Reread(HANDLE printer) {
    if (m_block) GlobalFree(m_block);
    m_block = GetPrinterLevel(printer, 2);
  }

 private:
  LPBYTE m_block;
};

void Stamp(DriverDevmode* dm, const DataFileVersions& stamp) {
  dm->Private.DataFileVersions = stamp;
  dm->Private.DataFileVersions.Reserved[0] = dm->Private.DataFileVersions.Reserved[1] = 0;
}

// The printer's stored DEVMODE, when it is a whole record of this driver
// made from the model data in use.
bool StoredCarriesStamp(const PRINTER_INFO_2W* info, const DataFileVersions& stamp) {
  const std::size_t bytes = DeclaredDevmodeBytes(info->pDevMode);
  WORD words[4];
  return bytes == kDriverDevmodeSize && ReadDevmodeStamp(info->pDevMode, bytes, words) &&
         words[0] == stamp.InitDataFile2Ver && words[1] == stamp.InitDataFile3Ver &&
         words[2] == stamp.DefaultFileVer && words[3] == stamp.CustomFileVer;
}

LPCWSTR PrinterName(const DOCUMENTPROPERTYHEADER* header, const PRINTER_INFO_2W* info) {
  return header->pszPrinterName ? header->pszPrinterName : info->pPrinterName;
}

// A stored DEVMODE made from other model data (or of another size) is
// replaced by a fresh default when the caller asks for an output; a caller
// input that is that stale record, byte for byte, is dropped with it.
void RenewStaleDevmode(DOCUMENTPROPERTYHEADER* header, PrinterInfo2& info, const DataFileVersions& stamp) {
  const PRINTER_INFO_2W* current = info.Get();
  if (!(header->fMode & DM_OUT_BUFFER) || !current->pDevMode || StoredCarriesStamp(current, stamp)) return;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(PrinterName(header, current), &printer, &access)) return;
  DriverDevmode fresh;
  std::memset(&fresh, 0, sizeof fresh);
  if (BuildPrinterDefaultDevmode(&fresh, PrinterName(header, current), printer)) {
    Stamp(&fresh, stamp);
    const std::size_t staleBytes = DeclaredDevmodeBytes(current->pDevMode);
    if ((header->fMode & DM_IN_BUFFER) && header->pdmIn && DeclaredDevmodeBytes(header->pdmIn) == staleBytes &&
        std::memcmp(header->pdmIn, current->pDevMode, staleBytes) == 0) {
      header->pdmIn = nullptr;
      header->fMode &= ~static_cast<DWORD>(DM_IN_BUFFER);
    }
    PRINTER_INFO_2W update = *current;
    update.pDevMode = &fresh.Public;
    if (SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&update), 0)) info.Reread(header->hPrinter);
  }
  ClosePrinter(printer);
}

}  // namespace

void CopyCallerDevmode(DriverDevmode* target, const DEVMODEW* source, std::size_t sourceBytes) {
  if (!target || !source || sourceBytes < offsetof(DEVMODEW, dmFields)) return;
  const std::size_t publicBytes = std::min<std::size_t>({source->dmSize, kDevmodePublicSize, sourceBytes});
  std::memcpy(&target->Public, source, publicBytes);
  if (source->dmSize != kDevmodePublicSize || source->dmDriverExtra < kMinDriverExtra) return;
  const std::size_t available = sourceBytes > kDevmodePublicSize ? sourceBytes - kDevmodePublicSize : 0;
  const std::size_t privateBytes = std::min<std::size_t>({source->dmDriverExtra, kPrivateDevmodeSize, available});
  std::memcpy(&target->Private, reinterpret_cast<const BYTE*>(source) + kDevmodePublicSize, privateBytes);
}

LONG MergeDevmodeNoUi(DOCUMENTPROPERTYHEADER* header, const PRINTER_INFO_2W* info, const DataFileVersions& stamp) {
  if (!header->pdmOut) return static_cast<LONG>(header->cbOut);
  const LPCWSTR name = PrinterName(header, info);
  DriverDevmode result;
  std::memset(&result, 0, sizeof result);
  SetLastError(0);
  if (!BuildPrinterDefaultDevmode(&result, name, header->hPrinter)) {
    // Without the model's data there is no default: say why when a step
    // said so (out of memory, an unreadable printer).
    if (GetLastError() == 0) SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  Stamp(&result, stamp);
  if (StoredCarriesStamp(info, stamp)) MergeDevmode(&result, info->pDevMode, kDriverDevmodeSize);
  const DWORD fields = result.Public.dmFields;
  if ((header->fMode & DM_IN_BUFFER) && header->pdmIn) {
    DriverDevmode work;
    std::memset(&work, 0, sizeof work);
    if (!BuildPrinterDefaultDevmode(&work, name, header->hPrinter)) {
      if (GetLastError() == 0) SetLastError(ERROR_INVALID_DATA);
      return -1;
    }
    CopyCallerDevmode(&work, header->pdmIn, DeclaredDevmodeBytes(header->pdmIn));
    ReadInstalledOptions(header->hPrinter, &work);
    MergeDevmode(&result, &work.Public, sizeof work);
  }
  result.Public.dmFields |= fields;
  if ((header->fMode & (DM_UPDATE | DM_OUT_BUFFER)) &&
      !WriteOutputDevmode(&result.Public, header->pdmIn, header->pdmOut, header->cbOut)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  return 1;
}

KTRV_EXPORT LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO sheetInfo, LPARAM lParam) {
  if (sheetInfo) {
    // The property sheet's pages and dialogs come later.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
  }
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
  if (!header || header->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  PrinterInfo2 info(header->hPrinter);
  if (!info.Get() || !info.Get()->pDriverName) return -1;
  DataFileVersions stamp{};
  LoadModelData(info.Get()->pDriverName, &stamp, FALSE);
  // The merge sizes user papers from the table: it must be the one the
  // settings INI holds now (the model data may just have added papers).
  ReloadUserPaperTable();
  RenewStaleDevmode(header, info, stamp);
  if (!info.Get()) return -1;

  // The output is taken to hold a whole record of this driver, the size
  // the first call of the protocol answers; a caller that says its buffer
  // is smaller is held to that.
  const DWORD callerRoom = header->cbOut;
  header->cbOut = kDriverDevmodeBytes;
  if (header->fMode == 0) return kDriverDevmodeBytes;
  if (callerRoom > 0 && callerRoom < header->cbOut) header->cbOut = callerRoom;
  return MergeDevmodeNoUi(header, info.Get(), stamp);
}
