// What the job start asks of people: the secure and proof print prompt, the
// calibration message in the job owner's session and the message of a RAW
// job stopped by the job-information watermark.
//
// None of them runs under DriverLock: a person may take any time to answer.
#include <cstring>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "IndexFile.h"
#include "JobSetup.h"
#include "JobStart.h"
#include "ResourceLoader.h"
#include "SheetContext.h"
#include "platform/CommCtrl.h"
#include "platform/WinGdi.h"
#include "platform/WinString.h"
#include "platform/WtsApi.h"

namespace {

constexpr UINT kStrCaption = 3801;
constexpr UINT kStrRawWatermark = 11702;
constexpr int kCaptionChars = 64;
constexpr int kCalibrationTextChars = 520;
constexpr WORD kPromptTemplate = 1101;

// A language module of the model (the index key of `id`), else its built-in
// name; null when neither loads.
HMODULE LoadLanguageModule(int id, LPCWSTR modelName, LPCWSTR builtIn) {
  const std::u16string path = ComponentPath(id, modelName, builtIn);
  HMODULE module = path.empty() ? nullptr : LoadResourceModule(path.c_str());
  if (!module) {
    const std::u16string fallback = InDriverDirectory(builtIn);
    if (!fallback.empty() && fallback != path) module = LoadResourceModule(fallback.c_str());
  }
  return module;
}

std::u16string LoadText(HMODULE module, UINT id, int capacity) {
  if (!module || id == 0) return {};
  std::vector<WCHAR> text(static_cast<std::size_t>(capacity) + 1, 0);
  LoadResourceString(module, id, text.data(), capacity + 1);
  return text.data();
}

std::u16string ModelOf(const DriverDevmode& devmode) {
  std::u16string_view name(devmode.Private.ModelName, kModelNameChars);
  return std::u16string(name.substr(0, name.find(u'\0')));
}

// The user name of the job (level 1); empty when it cannot be read.
std::u16string JobUserName(HANDLE printer, DWORD jobId) {
  const std::vector<uint64_t> block = ReadJobRecord(printer, jobId, 1);
  if (block.empty()) return {};
  const auto* job = reinterpret_cast<const JOB_INFO_1W*>(block.data());
  return job->pUserName ? std::u16string(job->pUserName) : std::u16string();
}

struct TerminalServices {
  WTSEnumerateSessionsWFn enumerate = nullptr;
  WTSQuerySessionInformationWFn query = nullptr;
  WTSSendMessageWFn send = nullptr;
  WTSFreeMemoryFn free = nullptr;
  bool Bound() const { return enumerate && query && send && free; }
};

template <class Fn>
Fn Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The session of the job's owner; WTS_CURRENT_SESSION when none matches.
DWORD OwnerSession(const TerminalServices& ts, const std::u16string& user) {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  if (user.empty() || !ts.enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count) || !sessions)
    return WTS_CURRENT_SESSION;
  DWORD found = WTS_CURRENT_SESSION;
  for (DWORD i = 0; i < count && found == WTS_CURRENT_SESSION; ++i) {
    LPWSTR name = nullptr;
    DWORD bytes = 0;
    if (!ts.query(WTS_CURRENT_SERVER_HANDLE, sessions[i].SessionId, WTSUserName, &name, &bytes) || !name) continue;
    if (platform::EqualsNoCase(std::u16string_view(name), user)) found = sessions[i].SessionId;
    ts.free(name);
  }
  ts.free(sessions);
  return found;
}

}  // namespace

int CalibrationTextId(WORD flags) {
  if (flags & 0x2) return (flags & 0x10) ? 11404 : 11400;
  if (flags & 0x4) return (flags & 0x10) ? 11405 : 11401;
  if (flags & 0x8) return (flags & 0x10) ? 11406 : 11402;
  if (flags & 0x10) return 11403;
  return 0;
}

int ShowCalibrationMessage(HANDLE printer, LPCWSTR modelName, DWORD jobId, WORD flags) {
  HMODULE strings = LoadLanguageModule(kCompStringResDll, modelName, kDefaultStringResDll);
  const std::u16string caption = LoadText(strings, kStrCaption, kCaptionChars);
  const std::u16string text = LoadText(strings, static_cast<UINT>(CalibrationTextId(flags)), kCalibrationTextChars);
  if (strings) FreeResourceModule(strings);
  const UINT buttons = (flags & 0x8) ? MB_OKCANCEL : MB_RETRYCANCEL;

  int answer = 0;
  bool answered = false;
  WCHAR system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::u16string path = length > 0 && length < MAX_PATH ? std::u16string(system) + u"\\wtsapi32.dll" : u"";
  if (HMODULE wts = path.empty() ? nullptr : LoadLibraryW(path.c_str())) {
    TerminalServices ts{Bind<WTSEnumerateSessionsWFn>(wts, "WTSEnumerateSessionsW"),
                        Bind<WTSQuerySessionInformationWFn>(wts, "WTSQuerySessionInformationW"),
                        Bind<WTSSendMessageWFn>(wts, "WTSSendMessageW"), Bind<WTSFreeMemoryFn>(wts, "WTSFreeMemory")};
    if (ts.Bound()) {
      const DWORD session = OwnerSession(ts, JobUserName(printer, jobId));
      std::u16string title = caption, message = text;
      DWORD response = 0;
      // Bounded: nobody may be there to answer (the spooler's own session),
      // and every other job of this process waits meanwhile. Unanswered,
      // the job goes on as with any answer but Retry and Cancel.
      if (ts.send(WTS_CURRENT_SERVER_HANDLE, session, title.data(), static_cast<DWORD>(title.size() * sizeof(WCHAR)),
                  message.data(), static_cast<DWORD>(message.size() * sizeof(WCHAR)), MB_ICONWARNING | buttons,
                  kCalibrationMessageSeconds, &response, TRUE)) {
        answer = static_cast<int>(response);
        answered = true;
      }
    }
    FreeLibrary(wts);
  }
  if (!answered)
    answer = MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_TOPMOST | MB_ICONWARNING | buttons);
  return answer;
}

void ShowRawWatermarkMessage(HANDLE, LPCWSTR modelName) {
  HMODULE strings = LoadLanguageModule(kCompStringResDll, modelName, kDefaultStringResDll);
  const std::u16string caption = LoadText(strings, kStrCaption, kCaptionChars);
  const std::u16string text = LoadText(strings, kStrRawWatermark, kCalibrationTextChars);
  if (strings) FreeResourceModule(strings);
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_ICONWARNING);
}

bool ShowPrintTimePrompt(HDC hdc, DriverDevmode* devmode, uint32_t shownBefore) {
  if (!devmode) return false;
  // The dialog procedure is the sheets' own, exported by this module.
  HMODULE self = DriverModule();
  const auto proc = self ? Bind<DLGPROC>(self, "SecurePrintDlgProc") : nullptr;
  const std::u16string model = ModelOf(*devmode);

  auto* context = static_cast<SheetContext*>(GlobalAlloc(GPTR, sizeof(SheetContext)));
  auto* copy = static_cast<DriverDevmode*>(GlobalAlloc(GPTR, sizeof(DriverDevmode)));
  HMODULE strings = LoadLanguageModule(kCompStringResDll, model.c_str(), kDefaultStringResDll);
  HMODULE dialogs = LoadLanguageModule(kCompDialogResDll, model.c_str(), kDefaultDialogResDll);

  // The first prompt of a document remembers the name the application
  // gave; a later one starts from it.
  PrivateDevmode& p = devmode->Private;
  if (shownBefore != 1) std::memcpy(p.PromptJobName, p.JobName, sizeof p.JobName);
  // Asked once: whatever the answer, the job is not asked again at its next
  // reset.
  p.SecureJobFlags &= ~kSecureJobAskEveryJob;

  INT_PTR result = IDCANCEL;
  if (copy) {
    *copy = *devmode;
    if (shownBefore == 1) std::memcpy(copy->Private.JobName, p.PromptJobName, sizeof p.JobName);
  }
  if (proc && context && copy && (strings || dialogs)) {
    context->CurrentDevmode = copy;
    context->CurrentPrivate = &copy->Private;
    context->DriverModule = self;
    context->StringModule = strings ? strings : dialogs;
    context->DialogModule = dialogs ? dialogs : strings;

    LOGFONTW iconTitle{};
    HFONT font = SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof iconTitle, &iconTitle, 0)
                     ? CreateFontIndirectW(&iconTitle) : nullptr;
    HGDIOBJ previous = font && hdc ? SelectObject(hdc, font) : nullptr;
    context->DialogFont = font;
    InitCommonControls();

    result = ResourceDialogBoxParam(context->DialogModule, kPromptTemplate, GetActiveWindow(), proc,
                                    reinterpret_cast<LPARAM>(context));

    if (previous) SelectObject(hdc, previous);
    if (font) DeleteObject(font);
  }
  // The name comes back whatever the answer (after Cancel it is the one the
  // prompt started from); OK also takes the PIN and the options the dialog
  // wrote, Cancel (or a prompt that could not be shown) leaves them.
  if (copy) std::memcpy(p.JobName, copy->Private.JobName, sizeof p.JobName);
  if (result == IDOK) {
    p.JobPin = copy->Private.JobPin;
    p.SecureJobFlags = copy->Private.SecureJobFlags;
  }
  if (copy) {
    volatile BYTE* wipe = reinterpret_cast<BYTE*>(copy);
    for (std::size_t i = 0; i < sizeof(DriverDevmode); ++i) wipe[i] = 0;  // the PIN typed
    GlobalFree(copy);
  }
  if (context) GlobalFree(context);
  if (dialogs) FreeResourceModule(dialogs);
  if (strings) FreeResourceModule(strings);
  return result == IDOK;
}
