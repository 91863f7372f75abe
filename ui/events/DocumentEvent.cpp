// DrvDocumentEvent: the interface DLL's part of every printer DC's life, and
// DrvQueryJobAttributes.
//
// Every call has the same frame: its record (DocEventTable.h), the printer's
// level-2 information and the model data of its driver, the event's work,
// then the record and the call are counted out again. The work:
//   CREATEDCPRE, RESETDCPRE  the merged DEVMODE goes to GDI (and is held)
//   CREATEDCPOST, RESETDCPOST  the hold ends; the DEVMODE copy of the HDC
//   STARTDOCPRE   a new document; the document-name mark
//   STARTDOCPOST  the job start: spool data type, RAW check, pre-print
//                 program, print-time prompt, application name, the job
//                 set-up when the graphics DLL runs in this process, the
//                 paper unit
//   STARTPAGE     the job set-up when not done yet; a failed colour step
//                 cancels the job here
//   ENDPAGE       ESC_CLEARDEVICEPATTERNS
//   ENDDOC, ABORTDOC, DELETEDC  the document or the DC ends
// Every event answers DOCUMENTEVENT_SUCCESS except a cancelling STARTPAGE.
#include <cstring>

#include "DefaultDevmode.h"
#include "Boundary.h"
#include "DocEventTable.h"
#include "DriverModule.h"
#include "DriverEscapes.h"
#include "InstalledOptions.h"
#include "JobSetup.h"
#include "JobStart.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "PrinterSettings.h"
#include "UserPaperTable.h"
#include "platform/DocumentEvent.h"
#include "platform/Win32.h"

namespace {

// Why this thread's last colour step failed, for the STARTPAGE that cancels the job.
thread_local DWORD t_colourStepCause = 0;

constexpr DWORD kDriverCopies = 999;
constexpr short kProofPrint = 1;
constexpr short kSecurePrint = 2;

// Reads a pointer that pvIn points to, when pvIn holds one.
template <class T>
T* PointerIn(ULONG inBytes, PVOID in) {
  if (!in || inBytes < sizeof(T*)) return nullptr;
  T* pointer;
  std::memcpy(&pointer, in, sizeof pointer);
  return pointer;
}

// The job's DEVMODE for the set-up: the HDC's copy when it has one, else the
// record's; taken under the lock so that it cannot change halfway.
bool JobDevmode(HDC hdc, const DocEventState& record, DriverDevmode* out) {
  DriverLockGuard lock;
  if (DcDevmodeEntry* entry = FindDcDevmode(hdc)) {
    *out = entry->devmode;
    return true;
  }
  *out = record.devmode;
  return false;
}

// The DEVMODE merge of CREATEDCPRE and RESETDCPRE: the record's DEVMODE
// becomes the printer's default with the application's DEVMODE and the
// installed options merged in, and goes to GDI through pvOut. Without a
// pvOut there is nothing to hand out. False, with the cause as the last
// error, when the DEVMODE cannot be made (pvOut is then left as it is): GDI
// must not make the DC of the application's DEVMODE alone.
bool MergeForGdi(HANDLE printer, const PRINTER_INFO_2W* info, int event, const DEVMODEW* application,
                 DocEventCall* call, ULONG outBytes, PVOID out) {
  if (!out || outBytes < sizeof(DEVMODEW*)) return true;
  DocEventState& record = *call->record;
  DriverDevmode defaults, merged;
  SetLastError(ERROR_SUCCESS);
  if (!MergePrinterSettings(printer, info, application, DeclaredDevmodeBytes(application), &merged, &defaults)) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }

  record.promptDue = 0;
  if (InterlockedCompareExchange(&ApplicationNameFlag, 0, 0) != 0)
    std::memcpy(merged.Private.ApplicationName, record.devmode.Private.ApplicationName,
                sizeof merged.Private.ApplicationName);
  if (record.keepJobName == 1) {
    std::memcpy(merged.Private.JobName, record.devmode.Private.JobName, sizeof merged.Private.JobName);
    std::memcpy(merged.Private.PromptJobName, record.devmode.Private.PromptJobName,
                sizeof merged.Private.PromptJobName);
  } else {
    record.promptShown = 0;
  }
  if (event == DOCUMENTEVENT_RESETDCPRE) {
    const PrivateDevmode& p = merged.Private;
    record.promptDue = (record.documentFlags & kDocStartDocPostDone) &&
                       !(record.documentFlags & (kDocPromptAtStartDoc | kDocPromptAtResetDc)) &&
                       merged.Public.dmCopies != record.devmode.Public.dmCopies && p.UDwJobType == kProofPrint &&
                       ((p.DetailFlags & kDetailApplicationCollate) || merged.Public.dmCollate != 1) &&
                       (p.SecureJobFlags & kSecureJobAskEveryJob);
  }

  SettlePrinterSettings(printer, info, defaults, merged, &record.devmode);

  DEVMODEW* handedOut = &record.devmode.Public;
  std::memcpy(out, &handedOut, sizeof handedOut);
  HoldDevmode(call);
  return true;
}

// CREATEDCPOST and RESETDCPOST: the hold ends; a DEVMODE GDI gives back is
// merged into the record's, and the DC keeps it. `info` may be null (the
// printer could not be read): a DEVMODE of GDI's own then cannot be merged.
// Until the DC has kept it, the record stays marked stale (see
// DocumentEventCall), as GDI does not learn of a POST event's failure.
void EndOfPair(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, int event, ULONG inBytes, PVOID in,
               DocEventCall* call) {
  DocEventState& record = *call->record;
  ReleaseDevmodeHold(call);
  const DEVMODEW* given = PointerIn<const DEVMODEW>(inBytes, in);
  if (given && given != &record.devmode.Public) {
    if (!info) return;
    MergeDevmode(&record.devmode, given, DeclaredDevmodeBytes(given));
    ReadInstalledOptions(printer, info->pPrinterName, &record.devmode);
  }
  if (!hdc) return;
  if (event == DOCUMENTEVENT_CREATEDCPOST) {
    // A record adopted here holds no merged DEVMODE to keep.
    if (record.devmode.Public.dmSize != 0 && !AddDcDevmode(hdc, record.devmode)) return;
    record.dcDevmodeStale = 0;
    return;
  }
  {
    DriverLockGuard lock;
    if (DcDevmodeEntry* entry = FindDcDevmode(hdc)) entry->devmode = record.devmode;
  }
  record.dcDevmodeStale = 0;
  if (record.promptDue) {
    ShowPrintTimePrompt(hdc, &record.devmode, record.promptShown);
    ResetDCW(hdc, &record.devmode.Public);
    record.documentFlags |= kDocPromptAtResetDc;
    record.keepJobName = 1;
    record.promptShown = 1;
    record.promptDue = 0;
  }
}

// A set-up that ran out of memory fails as the colour step does: the job
// would print without what the step could not send.
void FailSetupWithoutMemory(DocEventState& record) {
  if (!TakeSetupLackOfMemory()) return;
  record.colourStepResult = 0;
  t_colourStepCause = ERROR_NOT_ENOUGH_MEMORY;
}

// The once-per-document job set-up, as STARTPAGE runs it. Returns the job id
// it learnt.
DWORD RunPageSetup(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, DocEventState& record) {
  DriverDevmode devmode;
  const bool hasEntry = JobDevmode(hdc, record, &devmode);
  TakeSetupLackOfMemory();
  SendOsVersion(hdc);
  const DWORD jobId = AskJobId(hdc);
  SendJobInformation(printer, hdc, info, devmode, jobId);
  if (hasEntry) {
    record.colourStepResult = UploadColorTables(printer, hdc, info, devmode, jobId) != 0 ? 1 : 0;
    t_colourStepCause = record.colourStepResult == 0 ? GetLastError() : 0;
    SendPermanentOverlay(printer, hdc, devmode);
  }
  FailSetupWithoutMemory(record);
  return jobId;
}

std::u16string ModelOf(const DriverDevmode& devmode) {
  std::u16string_view name(devmode.Private.ModelName, kModelNameChars);
  return std::u16string(name.substr(0, name.find(u'\0')));
}

// STARTDOCPOST: the job start, in this order: the document name back, the
// spool data type and the RAW check against the job-information watermark,
// the DC's DEVMODE, the pre-print program, the print-time prompt, the job's
// application name, the job set-up when the graphics DLL of this process
// renders this very job, the paper unit. Nothing here holds DriverLock
// while a person is asked.
void StartDocPost(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, ULONG inBytes, PVOID in,
                  DocEventState& record) {
  DWORD jobId = 0;
  if (in && inBytes >= sizeof jobId) std::memcpy(&jobId, in, sizeof jobId);
  RestoreDocumentName(printer, hdc);
  bool emf = false;
  std::u16string datatype;
  if (ReadJobDatatype(printer, jobId, &datatype)) {
    const bool raw = IsRawDatatype(datatype);
    SendSpoolDataType(hdc, raw);
    emf = !raw;
    // A RAW job would print without the job-information watermark.
    if (raw && IsJobInfoWatermarkOn(printer, info)) {
      AbortDoc(hdc);
      ShowRawWatermarkMessage(printer, ModelOf(record.devmode).c_str());
    }
  }
  DriverDevmode devmode;
  const bool hasEntry = JobDevmode(hdc, record, &devmode);
  if (hasEntry) record.devmode = devmode;

  if (PrePrintProgramDue(record.devmode, emf)) RunPrePrintProgram(printer, record.devmode, jobId);

  if (PrintTimePromptDue(record.devmode)) {
    ShowPrintTimePrompt(hdc, &record.devmode, record.promptShown);
    ResetDCW(hdc, &record.devmode.Public);
    {
      DriverLockGuard lock;
      if (DcDevmodeEntry* entry = FindDcDevmode(hdc)) entry->devmode = record.devmode;
    }
    record.documentFlags |= kDocPromptAtStartDoc;
    record.keepJobName = 1;
    record.promptShown = 1;
  }
  record.documentFlags |= kDocStartDocPostDone;

  if (SetJobApplicationName(printer, info, jobId, &record.devmode)) {
    InterlockedExchange(&ApplicationNameFlag, 1);
    DriverLockGuard lock;
    if (DcDevmodeEntry* entry = FindDcDevmode(hdc))
      std::memcpy(entry->devmode.Private.ApplicationName, record.devmode.Private.ApplicationName,
                  sizeof entry->devmode.Private.ApplicationName);
  }

  // The graphics DLL of this process renders this very job: set it up now.
  const DWORD answered = AskJobId(hdc);
  if (answered > 0 && answered == jobId) {
    TakeSetupLackOfMemory();
    SendOsVersion(hdc);
    SendJobInformation(printer, hdc, info, record.devmode, jobId);
    ++record.setupCount;
    if (hasEntry) {
      record.colourStepResult = UploadColorTables(printer, hdc, info, record.devmode, jobId) != 0 ? 1 : 0;
      t_colourStepCause = record.colourStepResult == 0 ? GetLastError() : 0;
      SendPermanentOverlay(printer, hdc, record.devmode);
    }
    FailSetupWithoutMemory(record);
  }
  SendPaperSizeUnit(hdc, record.devmode);
}

// `info` may be null (the printer could not be read, the cause is the last
// error): a set-up still due then cancels the job.
int StartPage(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, DocEventState& record) {
  DWORD learntJobId = 0;
  bool learnt = false;
  if (record.setupCount == 0 && !info) {
    record.colourStepResult = 0;
    t_colourStepCause = GetLastError();
  } else if (record.setupCount == 0) {
    learntJobId = RunPageSetup(printer, hdc, info, record);
    learnt = true;
  }
  ++record.setupCount;
  // A proof or secure job still without a PIN (its prompt was cancelled, or
  // nobody asked) is cancelled here with its cause; the graphics DLL would
  // refuse it anyway. Sending it on would put a PIN of 0000, one anybody can
  // guess, on a job its owner meant to keep locked.
  DriverDevmode devmode;
  JobDevmode(hdc, record, &devmode);
  const PrivateDevmode& p = devmode.Private;
  if (record.colourStepResult != 0 && (p.UDwJobType == kProofPrint || p.UDwJobType == kSecurePrint) &&
      (p.SecureJobFlags & kSecureJobNewRecord)) {
    record.colourStepResult = 0;
    t_colourStepCause = ERROR_CANCELLED;
  }
  if (record.colourStepResult != 0) return DOCUMENTEVENT_SUCCESS;
  AbortDoc(hdc);
  if (learnt && learntJobId != 0) SetJobW(printer, learntJobId, 0, nullptr, JOB_CONTROL_CANCEL);
  // The caller learns why: lack of memory, a module of the colour step that
  // cannot be had, or the cancel of the job's owner.
  const DWORD cause = t_colourStepCause;
  SetLastError(cause == ERROR_NOT_ENOUGH_MEMORY || IsModuleFailure(cause) ? cause : ERROR_CANCELLED);
  return DOCUMENTEVENT_FAILURE;
}

int Dispatch(HANDLE printer, HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out,
             const PRINTER_INFO_2W* info, DocEventCall* call) {
  DocEventState& record = *call->record;
  switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: {
      const DEVMODEW* application = nullptr;
      if (in && inBytes >= sizeof(DOCEVENT_CREATEDCPRE)) {
        DOCEVENT_CREATEDCPRE create;
        std::memcpy(&create, in, sizeof create);
        application = create.pdm;
      }
      if (call->shared && !MergeForGdi(printer, info, event, application, call, outBytes, out))
        return DOCUMENTEVENT_FAILURE;
      break;
    }
    case DOCUMENTEVENT_RESETDCPRE:
      if (call->shared &&
          !MergeForGdi(printer, info, event, PointerIn<const DEVMODEW>(inBytes, in), call, outBytes, out))
        return DOCUMENTEVENT_FAILURE;
      break;
    case DOCUMENTEVENT_CREATEDCPOST:
    case DOCUMENTEVENT_RESETDCPOST: EndOfPair(printer, hdc, info, event, inBytes, in, call); break;
    case DOCUMENTEVENT_STARTDOCPRE:
      if (record.dcDevmodeStale) {
        // The document would print without the DC's settings.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return DOCUMENTEVENT_FAILURE;
      }
      record.colourStepResult = 1;
      record.setupCount = 0;
      CountDocumentBusy(call);
      MarkDocumentName(printer, hdc, info, PointerIn<DOCINFOW>(inBytes, in) ? in : nullptr);
      break;
    case DOCUMENTEVENT_STARTDOCPOST: StartDocPost(printer, hdc, info, inBytes, in, record); break;
    case DOCUMENTEVENT_STARTPAGE:
      CountDocumentBusy(call);
      return StartPage(printer, hdc, info, record);
    case DOCUMENTEVENT_ENDPAGE: ExtEscape(hdc, static_cast<int>(ESC_CLEARDEVICEPATTERNS), 0, nullptr, 0, nullptr); break;
    case DOCUMENTEVENT_ENDDOC:
    case DOCUMENTEVENT_ABORTDOC:
      record.setupCount = 0;
      InterlockedExchange(&ApplicationNameFlag, 0);
      record.keepJobName = 0;
      EndDocumentBusy(call);
      DropDocumentNames(printer, hdc);
      break;
    case DOCUMENTEVENT_DELETEDC:
      InterlockedExchange(&ApplicationNameFlag, 0);
      record.keepJobName = 0;
      record.documentFlags = 0;
      RemoveDcDevmode(hdc);
      DropDocumentNames(printer, hdc);
      call->releaseRecord = call->shared;
      break;
    default: break;
  }
  return DOCUMENTEVENT_SUCCESS;
}

// An event whose printer cannot be read (its cause is the last error): an
// event that needs the printer fails; the end of a DC pair still keeps the
// DC's DEVMODE when GDI gave back the record's own; the others do without.
int WithoutPrinterInfo(HANDLE printer, HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out,
                       DocEventCall* call) {
  switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE:
    case DOCUMENTEVENT_RESETDCPRE:
    case DOCUMENTEVENT_STARTDOCPRE:
    case DOCUMENTEVENT_STARTDOCPOST:
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_HANDLE);
      return DOCUMENTEVENT_FAILURE;
    case DOCUMENTEVENT_CREATEDCPOST:
    case DOCUMENTEVENT_RESETDCPOST:
    case DOCUMENTEVENT_STARTPAGE:
    case DOCUMENTEVENT_ENDPAGE:
    case DOCUMENTEVENT_ENDDOC:
    case DOCUMENTEVENT_ABORTDOC:
    case DOCUMENTEVENT_DELETEDC: return Dispatch(printer, hdc, event, inBytes, in, outBytes, out, nullptr, call);
    default: return DOCUMENTEVENT_SUCCESS;
  }
}

int DocumentEventCall(HANDLE printer, HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out) {
  DocEventCall call;
  BeginDocEventCall(hdc, event, in, &call);
  // Every way out ends the call, so its holds and counts are always paired.
  ktrv::ScopeExit end([&] { EndDocEventCall(&call); });
  // The end of a pair marks the DC's DEVMODE stale until EndOfPair has kept
  // it: a failure (or an exception) on the way leaves the mark, and the DC's
  // next document fails at STARTDOCPRE instead of printing without it.
  if ((event == DOCUMENTEVENT_CREATEDCPOST || event == DOCUMENTEVENT_RESETDCPOST) && call.shared && hdc)
    call.record->dcDevmodeStale = 1;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(GetPrinterLevel(printer, 2));
  if (!info) return WithoutPrinterInfo(printer, hdc, event, inBytes, in, outBytes, out, &call);
  ktrv::ScopeExit release([info] { GlobalFree(info); });
  if (info->pDriverName) LoadModelData(info->pDriverName, nullptr, FALSE);
  return Dispatch(printer, hdc, event, inBytes, in, outBytes, out, info, &call);
}

BOOL QueryJobAttributesCall(HANDLE printer, PDEVMODEW devmode, DWORD level, LPBYTE attributes) {
  if (!printer || !devmode || !attributes || level < 1 || level > 3) return FALSE;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(GetPrinterLevel(printer, 2));
  if (!info) return FALSE;
  DriverDevmode merged;
  bool built = false;
  {
    ktrv::ScopeExit release([info] { GlobalFree(info); });
    if (info->pDriverName && info->pPrinterName) {
      LoadModelData(info->pDriverName, nullptr, FALSE);
      built = BuildPrinterDefaultDevmode(&merged, info->pPrinterName, printer) != 0;
      if (built) MergeDevmode(&merged, devmode, DeclaredDevmodeBytes(devmode));
    }
  }
  if (!built) return FALSE;

  ATTRIBUTE_INFO_3 answer{};
  const auto pages = static_cast<DWORD>(merged.Private.PagesPerSheet);
  answer.dwJobNumberOfPagesPerSide = pages;
  answer.dwDrvNumberOfPagesPerSide = pages;
  answer.dwJobNumberOfCopies = static_cast<DWORD>(merged.Public.dmCopies);
  answer.dwDrvNumberOfCopies = kDriverCopies;
  answer.dmPrintQuality = merged.Public.dmPrintQuality;
  answer.dmYResolution = merged.Public.dmYResolution;
  const std::size_t bytes = level == 1 ? sizeof(ATTRIBUTE_INFO_1) : level == 2 ? sizeof(ATTRIBUTE_INFO_2)
                                                                                : sizeof(ATTRIBUTE_INFO_3);
  std::memcpy(attributes, &answer, bytes);
  return TRUE;
}

}  // namespace

KTRV_EXPORT int DrvDocumentEvent(HANDLE printer, HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes,
                                 PVOID out) {
  return ktrv::AtBoundary(static_cast<int>(DOCUMENTEVENT_FAILURE),
                          [&] { return DocumentEventCall(printer, hdc, event, inBytes, in, outBytes, out); });
}

KTRV_EXPORT BOOL DrvQueryJobAttributes(HANDLE printer, PDEVMODEW devmode, DWORD level, LPBYTE attributes) {
  return ktrv::AtBoundary(FALSE, [&] { return QueryJobAttributesCall(printer, devmode, level, attributes); });
}
