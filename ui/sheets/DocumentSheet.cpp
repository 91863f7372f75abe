#include "DocumentSheet.h"

#include <cstring>

#include "ControlClasses.h"
#include "Boundary.h"
#include "ConvertDevmode.h"
#include "DefaultDevmode.h"
#include "DriverModule.h"
#include "CapabilityFile.h"
#include "IndexFile.h"
#include "InstalledOptions.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "SheetPages.h"
#include "SheetServices.h"
#include "Startup.h"
#include "UserPaperTable.h"
#include "platform/CommCtrl.h"

namespace {

constexpr LONG kDriverDevmodeBytes = static_cast<LONG>(kDriverDevmodeSize);
constexpr UINT kSheetIconId = 13;
constexpr WORD kSupportTemplateId = 800;
constexpr UINT kSupportIconId = 1102;
constexpr int kTitleChars = 128;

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
// Returns true when a stale record stays stored because it could not be
// replaced (the sheet then goes on as if the printer had none).
bool RenewStaleDevmode(DOCUMENTPROPERTYHEADER* header, PrinterInfo2& info, const DataFileVersions& stamp) {
  const PRINTER_INFO_2W* current = info.Get();
  if (!(header->fMode & DM_OUT_BUFFER) || !current->pDevMode || StoredCarriesStamp(current, stamp)) return false;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(PrinterName(header, current), &printer, &access)) return true;
  bool renewed = false;
  DriverDevmode fresh;
  std::memset(&fresh, 0, sizeof fresh);
  if (BuildPrinterDefaultDevmode(&fresh, PrinterName(header, current), printer)) {
    StampDevmode(&fresh, stamp);
    const std::size_t staleBytes = DeclaredDevmodeBytes(current->pDevMode);
    if ((header->fMode & DM_IN_BUFFER) && header->pdmIn && DeclaredDevmodeBytes(header->pdmIn) == staleBytes &&
        std::memcmp(header->pdmIn, current->pDevMode, staleBytes) == 0) {
      header->pdmIn = nullptr;
      header->fMode &= ~static_cast<DWORD>(DM_IN_BUFFER);
    }
    PRINTER_INFO_2W update = *current;
    update.pDevMode = &fresh.Public;
    renewed = SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&update), 0) != FALSE;
    if (renewed) info.Reread(header->hPrinter);
  }
  ClosePrinter(printer);
  return !renewed;
}

// Creates a page and hands it to the common property sheet UI; a page that
// cannot be created or added is left out.
void AddPage(SheetContext* c, const PROPSHEETPAGEW& page) {
  HPROPSHEETPAGE handle = CreatePropertySheetPageW(&page);
  if (!handle) return;
  if (!c->ComPropSheetCallback(c->ComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(handle), 0))
    DestroyPropertySheetPage(handle);
}

void AddDocumentPages(SheetContext* c) {
  RegisterControlClasses(c->DriverModule, c->StringModule);
  InitCommonControls();
  if (!c->ComPropSheetCallback) return;
  int i = 0;
  for (const PageDescription& d : kDocumentSheetPages) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_USETITLE | PSP_HASHELP;
    page.hInstance = c->DialogModule;
    const WORD id = GetDialogTemplateId(c->DialogModule, d.templateId);
    if (id == 0) {
      ++i;
      continue;
    }
    page.pszTemplate = MAKEINTRESOURCEW(id);
    LoadResourceString(c->StringModule, d.titleId, c->PageTitles[i], kTitleChars);
    page.pszTitle = c->PageTitles[i];
    page.pfnDlgProc = d.proc;
    page.lParam = reinterpret_cast<LPARAM>(c);
    if (i == 0) {
      page.dwFlags |= PSP_USECALLBACK;
      page.pfnCallback = DocumentSheetPageCallback;
    }
    AddPage(c, page);
    ++i;
  }
}

// The optional support page: the capability file names its address and the
// module that holds its template and icon.
void AddSupportPage(SheetContext* c) {
  if (!c->ComPropSheetCallback) return;
  WCHAR url[MAX_PATH], module[MAX_PATH], directory[MAX_PATH];
  const LPCWSTR model = c->CurrentPrivate->ModelName;
  if (!ReadCapabilityValue(c->PrinterHandle, model, u"AskZevURL", url, MAX_PATH) ||
      !ReadCapabilityValue(c->PrinterHandle, model, u"AskZevRES", module, MAX_PATH) ||
      !GetDriverModuleDirectory(directory, MAX_PATH))
    return;
  std::u16string path = std::u16string(directory) + module;
  if (path.size() >= MAX_PATH) return;
  {
    ActivationScope scope;
    c->SupportModule = LoadLibraryW(path.c_str());
  }
  if (!c->SupportModule) return;
  if (!FindResourceW(c->SupportModule, MAKEINTRESOURCEW(kSupportTemplateId), RT_DIALOG)) {
    FreeLibrary(c->SupportModule);
    c->SupportModule = nullptr;
    return;
  }
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_USEHICON | PSP_HASHELP;
  page.hInstance = c->SupportModule;
  page.pszTemplate = MAKEINTRESOURCEW(kSupportTemplateId);
  page.hIcon = LoadIconW(c->SupportModule, MAKEINTRESOURCEW(kSupportIconId));
  page.pfnDlgProc = SupportPageDlgProc;
  page.lParam = reinterpret_cast<LPARAM>(c);
  AddPage(c, page);
}

LONG Init(PPROPSHEETUI_INFO sheetInfo, DOCUMENTPROPERTYHEADER* header, const PRINTER_INFO_2W* printer,
          const DataFileVersions& stamp, bool staleKept) {
  StoredDevmode stored = StoredDevmode::kMerged;
  if (printer->pDevMode && !StoredCarriesStamp(printer, stamp))
    stored = staleKept ? StoredDevmode::kLeftOut : StoredDevmode::kStale;
  SheetContext* c = CreateSheetContext(header, sheetInfo, stamp, stored);
  if (!c) return -1;
  AddDocumentPages(c);
  AddSupportPage(c);
  sheetInfo->UserData = reinterpret_cast<ULONG_PTR>(c);
  sheetInfo->Result = 0;
  return 1;
}

LONG InfoHeader(PPROPSHEETUI_INFO sheetInfo, LPARAM lParam, const DOCUMENTPROPERTYHEADER* header) {
  auto* out = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
  auto* c = reinterpret_cast<SheetContext*>(sheetInfo->UserData);
  if (!out) return -1;
  out->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
  out->pTitle = header->pszPrinterName ? header->pszPrinterName : (c ? c->PrinterName : nullptr);
  out->hInst = DriverModule();
  out->IconID = kSheetIconId;
  return 1;
}

}  // namespace

LONG MergeDevmodeNoUi(DOCUMENTPROPERTYHEADER* header, const PRINTER_INFO_2W* info, const DataFileVersions& stamp,
                      DWORD outputRoom) {
  if (!header->pdmOut) return static_cast<LONG>(header->cbOut);
  const LPCWSTR name = PrinterName(header, info);
  DriverDevmode result;
  std::memset(&result, 0, sizeof result);
  SetLastError(0);
  if (!BuildPrinterDefaultDevmode(&result, name, header->hPrinter)) {
    if (GetLastError() == 0) SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  StampDevmode(&result, stamp);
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
      !WriteOutputDevmode(&result.Public, header->pdmIn, header->pdmOut, outputRoom)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  return 1;
}

namespace {

LONG DocumentPropertySheetsCall(PPROPSHEETUI_INFO sheetInfo, LPARAM lParam) {
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(sheetInfo ? sheetInfo->lParamInit : lParam);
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
  const bool staleKept = RenewStaleDevmode(header, info, stamp);
  if (!info.Get()) return -1;

  if (!sheetInfo) {
    const DWORD callerRoom = header->cbOut;
    header->cbOut = kDriverDevmodeBytes;
    if (header->fMode == 0) return kDriverDevmodeBytes;
    // An output buffer the caller says is smaller than a whole record is
    // held to its size: a record that does not fit is refused, never written
    // past its end (cbOut tells the caller the size it needs).
    const DWORD room = header->pdmOut && callerRoom > 0 && callerRoom < header->cbOut ? callerRoom : header->cbOut;
    return MergeDevmodeNoUi(header, info.Get(), stamp, room);
  }

  auto* c = reinterpret_cast<SheetContext*>(sheetInfo->UserData);
  switch (sheetInfo->Reason) {
    case PROPSHEETUI_REASON_INIT: return Init(sheetInfo, header, info.Get(), stamp, staleKept);
    case PROPSHEETUI_REASON_GET_INFO_HEADER: return InfoHeader(sheetInfo, lParam, header);
    case PROPSHEETUI_REASON_SET_RESULT: {
      const auto* result = reinterpret_cast<const SETRESULT_INFO*>(lParam);
      if (!result) return -1;
      if (result->Result == CPSUI_OK) CommitSheetSettings(c, 0);
      sheetInfo->Result = static_cast<ULONG_PTR>(result->Result);
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      if (!c) return -1;
      if (c->ComPropSheetCallback)
        c->ComPropSheetCallback(c->ComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(c->ComPropSheet),
                                (c->SheetFlags & kSheetApplied) ? CPSUI_OK : CPSUI_CANCEL);
      FreeSheetContext(c);
      sheetInfo->UserData = 0;
      return 1;
    default: return -1;
  }
}

}  // namespace

KTRV_EXPORT LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO sheetInfo, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<LONG>(-1), [&] { return DocumentPropertySheetsCall(sheetInfo, lParam); });
}
