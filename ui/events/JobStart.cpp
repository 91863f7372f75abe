// The document-name mark, the job-start escapes and the prompts.
#include "JobStart.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Boundary.h"
#include "CapabilityFile.h"
#include "DriverModule.h"
#include "JobInfoModuleContract.h"
#include "DriverEscapes.h"
#include "PrinterQueries.h"
#include "JobInfoModuleContract.h"
#include "UserPaperTable.h"
#include "platform/WinDialog.h"
#include "platform/WinShell.h"

namespace {

constexpr int kDocNameSlots = 32;
constexpr const char16_t* kWatermarkOffPrefix = u"WMオフ/";
constexpr std::size_t kReplacementExtraChars = 33;
constexpr short kUserSizePaper = 256;
constexpr int32_t kProofPrint = 1;
constexpr int32_t kSecurePrint = 2;
constexpr std::size_t kJobParameterChars = 1024;
constexpr int kApplicationNameChars = 128;
constexpr const char16_t* kPrePrintName = u".\\ZVPRE.DLL";
constexpr const char16_t* kInternetPortMonitor = u"Internet Port";

// One document-name mark. It records which DOCINFOW was changed, the name pointer it had before,
// and the GlobalAlloc'd prefixed name put in its place. A null printer marks the slot free.
struct DocNameSlot {
  HANDLE printer;  // null: free
  HDC hdc;
  DOCINFOW* docInfo;
  LPCWSTR replacedName;
  LPWSTR replacement;
};

DocNameSlot g_slots[kDocNameSlots];  // under DriverLock

// Releases the replacement name and zeroes the slot, which also makes it free again. It never
// touches the DOCINFOW, so callers restore the name first if they need it back.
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
  // The watermark module is looked up by driver name and queried by printer name, so both are
  // needed.
  if (!info->pDriverName || !info->pPrinterName) return -1;
  WCHAR path[MAX_PATH];
  if (GetJobInfoWmkPath(printer, info->pDriverName, path) == 0 || !FileExists(path)) return -1;
  HMODULE module = LoadLibraryW(path);
  if (!module) return -1;
  int state = -1;
  if (auto isOn = reinterpret_cast<JobInfoWMK_IsJobInfoWMK_ONWFn>(
          reinterpret_cast<void*>(GetProcAddress(module, "JobInfoWMK_IsJobInfoWMK_ONW"))))
    state = isOn(info->pPrinterName) != 0 ? 1 : 0;
  FreeLibrary(module);
  return state;
}

// Whether the printer's port belongs to the internet port monitor.
bool IsInternetPort(LPCWSTR port) {
  if (!port || !*port) return false;
  DWORD needed = 0, count = 0;
  // The first call only asks for the size. A result smaller than one PORT_INFO_2W means no usable
  // entry.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  if (needed < sizeof(PORT_INFO_2W)) return false;
  // uint64_t elements keep the block aligned for the pointers inside the PORT_INFO_2W records.
  std::vector<uint64_t> block((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  if (!EnumPortsW(nullptr, 2, reinterpret_cast<LPBYTE>(block.data()), needed, &needed, &count)) return false;
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(block.data());
  // The first port whose name matches, ignoring case, decides the answer. Its monitor name must
  // match exactly.
  for (DWORD i = 0; i < count; ++i)
    if (ports[i].pPortName && platform::EqualsNoCase(std::u16string_view(ports[i].pPortName), port))
      return ports[i].pMonitorName && std::u16string_view(ports[i].pMonitorName) == kInternetPortMonitor;
  return false;
}

}  // namespace

// Drops every mark of this printer and DC pair without restoring any name.
void DropDocumentNames(HANDLE printer, HDC hdc) {
  DriverLockGuard lock;
  for (DocNameSlot& slot : g_slots)
    if (slot.printer && slot.printer == printer && slot.hdc == hdc) FreeSlot(slot);
}

// The mark is made only when the watermark state is exactly 0 (off). When the module or its export
// is missing (-1), or the watermark is on (1), the document keeps its own name. `in` holds a
// pointer to the DOCINFOW, not the DOCINFOW itself.
void MarkDocumentName(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, PVOID in) {
  // A mark whose StartDoc failed before STARTDOCPOST names a DOCINFOW that
  // is gone: drop it, never write through it.
  DropDocumentNames(printer, hdc);
  DOCINFOW* docInfo = in ? *static_cast<DOCINFOW**>(in) : nullptr;
  if (!docInfo || JobInfoWatermarkState(printer, info) != 0) return;

  const std::u16string_view name = docInfo->lpszDocName ? std::u16string_view(docInfo->lpszDocName) : u"";
  const std::u16string_view prefix = kWatermarkOffPrefix;
  const std::size_t chars = name.size() + kReplacementExtraChars;
  // GPTR zero-fills the buffer, so the copied prefix and name are terminated without an explicit
  // NUL. The 33 extra characters leave room for the prefix and the terminator.
  auto* replacement = static_cast<LPWSTR>(GlobalAlloc(GPTR, chars * sizeof(WCHAR)));
  if (!replacement) return;
  std::memcpy(replacement, prefix.data(), prefix.size() * sizeof(WCHAR));
  std::memcpy(replacement + prefix.size(), name.data(), name.size() * sizeof(WCHAR));

  // The lock is taken only after the allocation and copies. On the path that finds no free slot,
  // the allocation is freed under the lock.
  DriverLockGuard lock;
  for (DocNameSlot& slot : g_slots) {
    if (slot.printer) continue;
    // The original name pointer is kept so RestoreDocumentName can put it back before the
    // replacement is freed.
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

std::vector<uint64_t> ReadJobRecord(HANDLE printer, DWORD jobId, DWORD level) {
  // GetJobW is sized twice, as with the ports. A reported size below the record's own struct gives
  // an empty block, and callers read that as failure.
  const std::size_t least = level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W);
  DWORD needed = 0;
  GetJobW(printer, jobId, level, nullptr, 0, &needed);
  if (needed < least) return {};
  std::vector<uint64_t> block((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  if (!GetJobW(printer, jobId, level, reinterpret_cast<LPBYTE>(block.data()), needed, &needed)) return {};
  return block;
}

bool ReadJobDatatype(HANDLE printer, DWORD jobId, std::u16string* datatype) {
  const std::vector<uint64_t> block = ReadJobRecord(printer, jobId, 2);
  if (block.empty()) return false;
  const auto* job = reinterpret_cast<const JOB_INFO_2W*>(block.data());
  *datatype = job->pDatatype ? std::u16string(job->pDatatype) : std::u16string();
  return true;
}

bool IsRawDatatype(const std::u16string& datatype) { return platform::EqualsNoCase(datatype, u"RAW"); }

void SendSpoolDataType(HDC hdc, bool raw) {
  // The value travels in the input length; the buffer is there because the
  // input must be.
  const BYTE emf = 0;
  // Raw jobs send an input length of 0, other jobs a length of 1.
  Escape(hdc, ESC_SETSPOOLDATATYPE, raw ? 0 : 1, &emf);
}

void SendPaperSizeUnit(HDC hdc, const DriverDevmode& devmode) {
  int16_t unit = 0;
  if (devmode.Public.dmPaperSize == kUserSizePaper) {
    unit = devmode.Private.UDDispType;
  } else {
    // ModelName is a fixed-width field that need not be terminated, so the name is cut at its
    // first NUL, or at the full width when there is none.
    std::u16string_view model(devmode.Private.ModelName, kModelNameChars);
    const std::u16string name(model.substr(0, model.find(u'\0')));
    if (const PrinterInfo* info = GetPrinterInfo(name.c_str()))
      QueryUserPaperTable(info, kUpqUnit, &unit, sizeof unit, devmode.Public.dmPaperSize);
  }
  // The value travels in the input length: one byte for inch, none for
  // millimetre.
  const BYTE inch = 1;
  // A nonzero unit (inch) sends a 1-byte input; 0 (millimetre) sends none.
  Escape(hdc, ESC_SETPAPERSIZEUNIT, unit != 0 ? 1 : 0, &inch);
}

bool IsJobInfoWatermarkOn(HANDLE printer, const PRINTER_INFO_2W* info) {
  return info && JobInfoWatermarkState(printer, info) == 1;
}

void BuildPrePrintFile(const DriverDevmode& devmode, DWORD jobId, BYTE (&out)[kPrePrintFileBytes]) {
  static_assert(sizeof(DEVMODEW) == 220);
  std::memset(out, 0, kPrePrintFileBytes);
  std::memcpy(out, &devmode.Public, sizeof(DEVMODEW));
  // Layout of the file: bytes 0–219 hold the public DEVMODEW, 220–419 the first 200 private bytes,
  // 420 the binding area, 422 the binding width, 424 the job id, and 428 onward the UTF-16 module
  // name. The rest stays zero from the memset.
  std::memcpy(out + 220, &devmode.Private, 200);
  const uint16_t area = devmode.Private.BindingArea;
  const int16_t width = devmode.Private.BindingWidth;
  std::memcpy(out + 420, &area, 2);
  std::memcpy(out + 422, &width, 2);
  std::memcpy(out + 424, &jobId, 4);
  const std::u16string_view name = kPrePrintName;
  std::memcpy(out + 428, name.data(), name.size() * sizeof(char16_t));
}

// Only EMF jobs whose private preview setting is exactly 1 run the pre-print program.
bool PrePrintProgramDue(const DriverDevmode& devmode, bool emf) { return emf && devmode.Private.UDPreview == 1; }

bool RunPrePrintProgram(HANDLE printer, const DriverDevmode& devmode, DWORD jobId) {
  BYTE image[kPrePrintFileBytes];
  BuildPrePrintFile(devmode, jobId, image);
  // The job is paused before anything else. It is resumed only on the failure path. On success it
  // stays paused and the temp file is kept for the program.
  SetJobW(printer, jobId, 0, nullptr, JOB_CONTROL_PAUSE);

  // Only the pre-print program beside the driver is ever started.
  WCHAR program[MAX_PATH];
  GetPrePrintProgramPath(program);
  const bool known = program[0] != 0 && FileExists(program);

  WCHAR folder[MAX_PATH] = {}, file[MAX_PATH] = {};
  bool written = false;
  const DWORD length = GetTempPathW(MAX_PATH, folder);
  // GetTempPathW returns the needed size when the buffer is too small, hence the upper bound.
  // GetTempFileNameW with 0 creates the file, so a later failure must delete it.
  if (known && length > 0 && length < MAX_PATH && GetTempFileNameW(folder, u"pre", 0, file) != 0) {
    HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD done = 0;
      written = WriteFile(h, image, kPrePrintFileBytes, &done, nullptr) && done == kPrePrintFileBytes;
      written = CloseHandle(h) && written;
    }
  }
  if (written) {
    // Quoted: a folder with blanks would otherwise split the argument.
    const std::u16string parameter = u"\"" + std::u16string(file) + u"\"";
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, program, parameter.c_str(), nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32.
    if (result > 32) return true;
  }
  if (file[0]) DeleteFileW(file);
  SetJobW(printer, jobId, 0, nullptr, JOB_CONTROL_RESUME);
  return false;
}

bool PrintTimePromptDue(const DriverDevmode& devmode) {
  const PrivateDevmode& p = devmode.Private;
  // Both kinds need the ask-every-job flag. Secure print always prompts. Proof print prompts only
  // for more than one copy, when the application collates or dmCollate is not 1.
  if (!(p.SecureJobFlags & kSecureJobAskEveryJob)) return false;
  if (p.UDwJobType == kSecurePrint) return true;
  return p.UDwJobType == kProofPrint &&
         ((p.DetailFlags & kDetailApplicationCollate) || devmode.Public.dmCollate != 1) &&
         devmode.Public.dmCopies > 1;
}

// Each piece is appended only if it fits strictly under 1024 characters together with what is
// already there. A piece that does not fit is skipped, but later pieces can still be added.
// Example: a name of 1020 characters adds "APPNAME=" (8) and skips the name. It then adds ";", and
// adds the old parameters only if they are shorter than 1015.
std::u16string ParametersWithApplication(const std::u16string& name, const std::u16string& old) {
  std::u16string out;
  for (const std::u16string& piece : {std::u16string(u"APPNAME="), name, std::u16string(u";"), old})
    if (piece.size() < kJobParameterChars - out.size()) out += piece;
  return out;
}

bool SetJobApplicationName(HANDLE printer, const PRINTER_INFO_2W* info, DWORD jobId, DriverDevmode* devmode) {
  // Cleared first, so every false return leaves the field empty.
  std::memset(devmode->Private.ApplicationName, 0, sizeof devmode->Private.ApplicationName);
  if (!info || !info->pDriverName) return false;
  const std::vector<uint64_t> block = ReadJobRecord(printer, jobId, 2);
  if (block.empty()) return false;
  const auto* job = reinterpret_cast<const JOB_INFO_2W*>(block.data());
  WCHAR path[MAX_PATH];
  if (GetJobInfoDllPath(printer, info->pDriverName, path) == 0 || !FileExists(path)) return false;
  HMODULE module = LoadLibraryW(path);
  if (!module) return false;
  ktrv::ScopeExit release([module] { FreeLibrary(module); });
  auto get = reinterpret_cast<GetPrintingApplicationFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetPrintingApplication")));
  char buffer[JOBINFO_APPLICATION_BYTES] = {};
  DWORD length = JOBINFO_APPLICATION_BYTES;
  if (!get || get(0, buffer, &length) != 0) return false;

  // The name, else the alternative, each a terminated field of its own.
  std::string ansi(buffer, strnlen(buffer, JOBINFO_APPLICATION_FIELD_BYTES));
  if (ansi.empty())
    ansi.assign(buffer + JOBINFO_APPLICATION_FIELD_BYTES,
                strnlen(buffer + JOBINFO_APPLICATION_FIELD_BYTES, JOBINFO_APPLICATION_FIELD_BYTES));
  WCHAR wide[kApplicationNameChars + 1] = {};
  if (!ansi.empty())
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide, kApplicationNameChars);
  const std::u16string name(wide);

  const std::u16string datatype = job->pDatatype ? job->pDatatype : u"";
  bool stored = false;
  // Three cases. With an empty datatype, only the internet port monitor's ports store the name in
  // the DEVMODE. With NT EMF, the name goes into the job's parameters instead, and `stored` stays
  // false. With RAW, the name is stored in the DEVMODE.
  if (datatype.empty()) {
    stored = IsInternetPort(info->pPortName);
  } else if (!name.empty() && platform::EqualsNoCase(std::u16string_view(datatype).substr(0, 6), u"NT EMF")) {
    // A ';' or '=' in the name would end the field or start another one.
    if (name.find_first_of(u";=") == std::u16string::npos) {
      std::u16string parameters = ParametersWithApplication(name, job->pParameters ? job->pParameters : u"");
      JOB_INFO_2W changed = *job;
      changed.pParameters = parameters.data();
      // JOB_POSITION_UNSPECIFIED keeps SetJobW from moving the job in the queue.
      changed.Position = JOB_POSITION_UNSPECIFIED;
      SetJobW(printer, jobId, 2, reinterpret_cast<LPBYTE>(&changed), 0);
    }
  } else {
    stored = platform::EqualsNoCase(std::u16string_view(datatype).substr(0, 3), u"RAW");
  }
  if (stored) {
    // The name is truncated to one less than the array size. Together with the earlier memset,
    // this keeps a terminator in the field.
    const std::size_t chars = std::min<std::size_t>(name.size(), std::size(devmode->Private.ApplicationName) - 1);
    std::memcpy(devmode->Private.ApplicationName, name.data(), chars * sizeof(char16_t));
  }
  return stored;
}
