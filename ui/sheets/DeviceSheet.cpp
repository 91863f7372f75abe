/*
 * Builds and tears down the printer's own property sheet for the common property sheet UI.
 * DrvDevicePropertySheets runs DevicePropertySheetsCall, which reads the printer's level-2
 * information, loads the model data of its driver and then acts on the reason. INIT makes the
 * sheet context and adds the Device Options page. GET_INFO_HEADER gives the title and icon, and
 * SET_RESULT records the result. DESTROY reports OK or Cancel from kSheetApplied, runs the
 * loader-service step and frees the context. The context pointer lives in sheetInfo->UserData from
 * INIT to DESTROY, and the long-edge feed helpers set control 642 from the context's current
 * DEVMODE.
 */
#include "DeviceSheet.h"

#include <cstring>

#include "Boundary.h"
#include "ControlClasses.h"
#include "DcsLoaderService.h"
#include "DeviceOptionsPage.h"
#include "DriverModule.h"
#include "InstalledOptions.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "SheetPages.h"
#include "platform/CommCtrl.h"

namespace {

constexpr WORD kDeviceOptionsTemplate = 400;
constexpr UINT kDeviceOptionsTitle = 2013;
constexpr ULONG_PTR kDeviceSheetIconId = 64082;
constexpr int kTitleChars = 128;
constexpr int kLongEdgeControl = 642;

// A shared printer gets the calibration loader service.
void EnsureLoaderServiceForShared(HANDLE printer) {
  // The level-2 block is a global block that must be freed with GlobalFree. When it cannot be
  // read, the service step is skipped.
  LPBYTE info = GetPrinterLevel(printer, 2);
  if (!info) return;
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  if (p2->Attributes & PRINTER_ATTRIBUTE_SHARED) InstallDcsLoaderService(p2, 1);
  GlobalFree(info);
}

LONG Init(PPROPSHEETUI_INFO sheetInfo, const DEVICEPROPERTYHEADER* header, const PRINTER_INFO_2W* printer) {
  // The caller's name in the header wins; the spooler's printer name is used only when the header
  // has none.
  const LPCWSTR name = header->pszPrinterName ? header->pszPrinterName : printer->pPrinterName;
  SheetContext* c =
      CreateDeviceSheetContext(header->hPrinter, name, sheetInfo, (header->Flags & DPS_NOPERMISSION) == 0);
  // Returning -1 tells the sheet UI that INIT failed; UserData is left as it was.
  if (!c) return -1;
  RegisterControlClasses(c->DriverModule, c->StringModule);
  InitCommonControls();
  // Without the callback no page is added, yet INIT still succeeds and stores the context.
  if (c->ComPropSheetCallback) {
    const WORD id = GetDialogTemplateId(c->DialogModule, kDeviceOptionsTemplate);
    // An id of 0 means the dialog module has no such template, and the sheet then opens without a
    // page.
    if (id != 0) {
      LoadResourceString(c->StringModule, kDeviceOptionsTitle, c->PageTitles[0], kTitleChars);
      PROPSHEETPAGEW page{};
      page.dwSize = sizeof page;
      page.dwFlags = PSP_USETITLE | PSP_USECALLBACK;
      page.hInstance = c->DialogModule;
      page.pszTemplate = MAKEINTRESOURCEW(id);
      page.pszTitle = c->PageTitles[0];
      page.pfnDlgProc = DeviceOptionDlgProc;
      page.lParam = reinterpret_cast<LPARAM>(c);
      page.pfnCallback = DeviceSheetPageCallback;
      // A handle the sheet refuses (the callback returns 0) is destroyed here, because the sheet
      // did not take it.
      if (HPROPSHEETPAGE handle = CreatePropertySheetPageW(&page);
          handle && !c->ComPropSheetCallback(c->ComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE,
                                             reinterpret_cast<LPARAM>(handle), 0))
        DestroyPropertySheetPage(handle);
    }
  }
  sheetInfo->UserData = reinterpret_cast<ULONG_PTR>(c);
  sheetInfo->Result = 0;
  return 1;
}

LONG Destroy(PPROPSHEETUI_INFO sheetInfo, SheetContext* c) {
  if (!c) return -1;
  const bool applied = c->SheetFlags & kSheetApplied;
  // Not written again here: the page's PSN_APPLY stored these options (all
  // of them or none, and said so when not, with the bit cleared), and a
  // second write at the close could only fail where nobody can be told.
  if (c->ComPropSheetCallback)
    c->ComPropSheetCallback(c->ComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(c->ComPropSheet),
                            applied ? CPSUI_OK : CPSUI_CANCEL);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  bool serviceDone = false;
  // Only an NT platform with a major version below 5 takes the thread path. Other platforms, and a
  // failed event or thread, fall through to the direct call below.
  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion < 5) {
    // The thread signals once it has its own copy of the name. A thread
    // that cannot be started leaves the step to this thread, without the
    // wait, rather than waiting for a signal that never comes. The sheet
    // returns only once the thread is done (a second at most): the module
    // may be unloaded as soon as it returns.
    if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
      DeviceSheetWaitRecord record{c, event};
      if (HANDLE thread = CreateThread(nullptr, 0, PrinterChangeWaitThread, &record, 0, nullptr)) {
        // The first wait keeps the record on this stack, and the context, alive until the thread
        // has copied the name. The second wait keeps this code loaded until the thread returns.
        WaitForSingleObject(event, INFINITE);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        serviceDone = true;
      }
      CloseHandle(event);
    }
  }
  // This runs the service step on the sheet's own handle, without waiting for a printer change.
  if (!serviceDone) EnsureLoaderServiceForShared(c->PrinterHandle);
  FreeSheetContext(c);
  // Cleared so that a later call finds no context and does not use the freed one.
  sheetInfo->UserData = 0;
  return 1;
}

LONG DevicePropertySheetsCall(PPROPSHEETUI_INFO sheetInfo, LPARAM lParam) {
  // A null sheetInfo and a null lParamInit are refused alike, with ERROR_INVALID_PARAMETER.
  auto* header = sheetInfo ? reinterpret_cast<DEVICEPROPERTYHEADER*>(sheetInfo->lParamInit) : nullptr;
  if (!header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  LPBYTE block = GetPrinterLevel(header->hPrinter, 2);
  // When the printer information cannot be read, every reason returns 0.
  if (!block) return 0;
  const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(block);
  // The model data is loaded for every reason, before the switch.
  if (printer->pDriverName) LoadModelData(printer->pDriverName, nullptr, FALSE);
  // This is null until INIT has stored the context, and again after DESTROY.
  auto* c = reinterpret_cast<SheetContext*>(sheetInfo->UserData);
  LONG result = -1;
  switch (sheetInfo->Reason) {
    case PROPSHEETUI_REASON_INIT: result = Init(sheetInfo, header, printer); break;
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* out = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      if (!out) break;
      out->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      // The title falls back to the context's name, and is null when there is neither.
      out->pTitle = header->pszPrinterName ? header->pszPrinterName : (c ? c->PrinterName : nullptr);
      out->hInst = DriverModule();
      out->IconID = kDeviceSheetIconId;
      result = 1;
      break;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      const auto* r = reinterpret_cast<const SETRESULT_INFO*>(lParam);
      if (!r) break;
      sheetInfo->Result = static_cast<ULONG_PTR>(r->Result);
      result = 1;
      break;
    }
    case PROPSHEETUI_REASON_DESTROY: result = Destroy(sheetInfo, c); break;
    // Any other reason returns -1.
    default: break;
  }
  // The block is freed on every path past its read, whatever the reason.
  GlobalFree(block);
  return result;
}

}  // namespace

UINT DeviceSheetPageCallback(HWND, UINT, PROPSHEETPAGEW*) { return 1; }

DWORD PrinterChangeWaitThread(LPVOID argument) {
  auto* record = static_cast<DeviceSheetWaitRecord*>(argument);
  WCHAR name[kSheetPrinterNameChars];
  // The thread's own bounded copy: after SetEvent the context may already be freed.
  CopyWideBounded(name, record->Context->PrinterName, kSheetPrinterNameChars);
  SetEvent(record->Event);  // the record and the context may be gone from here on
  HANDLE printer = nullptr;
  // When the printer cannot be opened, the thread ends without the service step.
  if (!OpenPrinterW(name, &printer, nullptr)) return 0;
  HANDLE change = FindFirstPrinterChangeNotification(printer, PRINTER_CHANGE_PRINTER, 0, nullptr);
  if (change != INVALID_HANDLE_VALUE && change) {
    // This waits at most 1000 ms. A timeout still goes on to the service step, so a printer that
    // never changes gets it a second later.
    WaitForSingleObject(change, 1000);
    DWORD seen = 0;
    FindNextPrinterChangeNotification(change, &seen, nullptr, nullptr);
    FindClosePrinterChangeNotification(change);
  }
  // This runs whether or not a change was seen.
  EnsureLoaderServiceForShared(printer);
  ClosePrinter(printer);
  return 0;
}

bool LongEdgeFeedApplies(const SheetContext* c) {
  if (!(c->PrinterInfoCopy.Capabilities & kCapA3Printer)) return false;
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  // 257 is the first driver-defined source (DMBIN_USER + 1), not DMBIN_USER.
  constexpr short kFirstDriverSource = DMBIN_USER + 1;
  // For example, a default source of 257 passes, while 256 (DMBIN_USER itself) returns false.
  if (dm.dmDefaultSource != DMBIN_MANUAL && dm.dmDefaultSource != kFirstDriverSource) return false;
  const PrivateDevmode& p = c->CurrentDevmode->Private;
  // When fitting to page, the output paper decides. A document with dmPaperSize A3 and
  // OutputPaperId A4 therefore still applies.
  const int paper = (p.FitToPageFlags & kFitToPage) ? p.OutputPaperId : dm.dmPaperSize;
  return paper == DMPAPER_LETTER || paper == DMPAPER_A4 || paper == DMPAPER_B5;
}

void UpdateLongEdgeFeedControl(HWND page, const SheetContext* c) {
  HWND control = GetDlgItem(page, kLongEdgeControl);
  // A page without control 642, or a null context, is left unchanged.
  if (!control || !c) return;
  const bool applies = LongEdgeFeedApplies(c);
  ShowWindow(control, applies ? SW_SHOW : SW_HIDE);
  EnableWindow(control, applies);
  // The check state follows FeedFlags even when the control is hidden and disabled.
  CheckDlgButton(page, kLongEdgeControl, (c->CurrentPrivate->FeedFlags & kFeedLongEdge) ? BST_CHECKED : BST_UNCHECKED);
}

KTRV_EXPORT LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO sheetInfo, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<LONG>(-1), [&] { return DevicePropertySheetsCall(sheetInfo, lParam); });
}
