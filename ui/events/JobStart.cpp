// The document-name mark, the job-start escapes and the prompts.
#include "JobStart.h"

#include <cstring>
#include <string>
#include <vector>

#include "CapabilityFile.h"
#include "DriverModule.h"
#include "Escapes.h"
#include "PrinterQueries.h"
#include "UserPaperTable.h"
#include "platform/WinDialog.h"

namespace {

constexpr int kDocNameSlots = 32;
constexpr const char16_t* kWatermarkOffPrefix = u"WMオフ/";
constexpr std::size_t kReplacementExtraChars = 33;
constexpr short kUserSizePaper = 256;

using IsJobInfoWatermarkOnFn = int (*)(LPCWSTR printerName);

struct DocNameSlot {
  HANDLE printer;  // null: free
  HDC hdc;
  DOCINFOW* docInfo;
  LPCWSTR replacedName;
  LPWSTR replacement;
};

DocNameSlot g_slots[kDocNameSlots];  // under DriverLock

void FreeSlot(DocNameSlot& slot) {
  if (slot.replacement) GlobalFree(slot.replacement);
  slot = DocNameSlot{};
}

int Escape(HDC hdc, ULONG code, int inBytes, const void* in) {
  return ExtEscape(hdc, static_cast<int>(code), inBytes, static_cast<LPCSTR>(in), 0, nullptr);
}

// 1 on, 0 off, -1 when the watermark module, its file or its export is
// missing (the mark is then left out).
int JobInfoWatermarkState(HANDLE printer, const PRINTER_INFO_2W* info) {
  if (!info->pDriverName || !info->pPrinterName) return -1;
  WCHAR path[MAX_PATH];
  if (GetJobInfoWmkPath(printer, info->pDriverName, path) == 0 || !FileExists(path)) return -1;
  HMODULE module = LoadLibraryW(path);
  if (!module) return -1;
  int state = -1;
  if (auto isOn = reinterpret_cast<IsJobInfoWatermarkOnFn>(
          reinterpret_cast<void*>(GetProcAddress(module, "JobInfoWMK_IsJobInfoWMK_ONW"))))
    state = isOn(info->pPrinterName) != 0 ? 1 : 0;
  FreeLibrary(module);
  return state;
}

}  // namespace

void DropDocumentNames(HANDLE printer, HDC hdc) {
  DriverLockGuard lock;
  for (DocNameSlot& slot : g_slots)
    if (slot.printer && slot.printer == printer && slot.hdc == hdc) FreeSlot(slot);
}

void MarkDocumentName(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, PVOID in) {
  // A mark whose StartDoc failed before STARTDOCPOST names a DOCINFOW that
  // is gone: drop it, never write through it.
  DropDocumentNames(printer, hdc);
  DOCINFOW* docInfo = in ? *static_cast<DOCINFOW**>(in) : nullptr;
  if (!docInfo || JobInfoWatermarkState(printer, info) != 0) return;

  const std::u16string_view name = docInfo->lpszDocName ? std::u16string_view(docInfo->lpszDocName) : u"";
  const std::u16string_view prefix = kWatermarkOffPrefix;
  const std::size_t chars = name.size() + kReplacementExtraChars;
  auto* replacement = static_cast<LPWSTR>(GlobalAlloc(GPTR, chars * sizeof(WCHAR)));
  if (!replacement) return;
  std::memcpy(replacement, prefix.data(), prefix.size() * sizeof(WCHAR));
  std::memcpy(replacement + prefix.size(), name.data(), name.size() * sizeof(WCHAR));

  DriverLockGuard lock;
  for (DocNameSlot& slot : g_slots) {
    if (slot.printer) continue;
    slot = DocNameSlot{printer, hdc, docInfo, docInfo->lpszDocName, replacement};
    docInfo->lpszDocName = replacement;
    return;
  }
  GlobalFree(replacement);  // all 32 in use: the document keeps its name
}

void RestoreDocumentName(HANDLE printer, HDC hdc) {
  DriverLockGuard lock;
  for (DocNameSlot& slot : g_slots) {
    if (!slot.printer || slot.printer != printer || slot.hdc != hdc) continue;
    // Still inside the StartDoc that made the mark: its DOCINFOW is live.
    if (slot.docInfo->lpszDocName == slot.replacement) slot.docInfo->lpszDocName = slot.replacedName;
    FreeSlot(slot);
  }
}

int FreeDocumentNameSlots() {
  DriverLockGuard lock;
  int free = 0;
  for (const DocNameSlot& slot : g_slots) free += slot.printer ? 0 : 1;
  return free;
}

void FreeDocumentNameTable() {
  DriverLockGuard lock;
  for (DocNameSlot& slot : g_slots) FreeSlot(slot);
}

void SendSpoolDataType(HANDLE printer, HDC hdc, DWORD jobId) {
  DWORD needed = 0;
  GetJobW(printer, jobId, 2, nullptr, 0, &needed);
  if (needed < sizeof(JOB_INFO_2W)) return;
  std::vector<uint64_t> block((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  if (!GetJobW(printer, jobId, 2, reinterpret_cast<LPBYTE>(block.data()), needed, &needed)) return;
  const auto* job = reinterpret_cast<const JOB_INFO_2W*>(block.data());
  const bool raw = job->pDatatype && platform::EqualsNoCase(job->pDatatype, u"RAW");
  // The value travels in the input length; the buffer is there because the
  // input must be.
  const BYTE emf = 0;
  Escape(hdc, ESC_SETSPOOLDATATYPE, raw ? 0 : 1, &emf);
}

void SendPaperSizeUnit(HDC hdc, const DriverDevmode& devmode) {
  int16_t unit = 0;
  if (devmode.Public.dmPaperSize == kUserSizePaper) {
    unit = devmode.Private.UDDispType;
  } else {
    std::u16string_view model(devmode.Private.ModelName, kModelNameChars);
    const std::u16string name(model.substr(0, model.find(u'\0')));
    if (const PrinterInfo* info = GetPrinterInfo(name.c_str()))
      QueryUserPaperTable(info, kUpqUnit, &unit, sizeof unit, devmode.Public.dmPaperSize);
  }
  // The value travels in the input length: one byte for inch, none for
  // millimetre.
  const BYTE inch = 1;
  Escape(hdc, ESC_SETPAPERSIZEUNIT, unit != 0 ? 1 : 0, &inch);
}

void ShowPrintTimePrompt(HDC, DriverDevmode*, uint32_t) {
  // NOTE: comes with the secure-print dialog.
}

int ShowCalibrationMessage(HANDLE, LPCWSTR, DWORD, WORD) {
  // NOTE: comes with the calibration messages; nobody can answer yet.
  return IDCANCEL;
}
