// The job-information watermark module stand-in. It shows no dialog and
// draws nothing: it records each call and answers from its script (see
// README.md).
#include <cstdio>
#include <string>

#include "Boundary.h"
#include "JobInfoModuleContract.h"
#include "JobInfoRecord.h"
#include "platform/WinModule.h"

namespace {

std::u16string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%#zx", reinterpret_cast<std::size_t>(p));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string Name(LPCWSTR printerName) { return printerName ? std::u16string(printerName) : u"(null)"; }

}  // namespace

// Each load records whether its loader had an activation context active.
KTRV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  return ktrv::AtBoundary(static_cast<BOOL>(TRUE), [] {
    HANDLE context = nullptr;
    const bool active = GetCurrentActCtx(&context) && context != nullptr;
    if (context) ReleaseActCtx(context);
    jobinfo::RecordNumber(u"LoadedUnderContext", active ? 1 : 0);
    return static_cast<BOOL>(TRUE);
  });
}

KTRV_EXPORT BOOL JobInfoWMK_SettingW(HWND window, LPCWSTR printerName) {
  return ktrv::AtBoundary(static_cast<BOOL>(FALSE), [&] {
    jobinfo::RecordCall(u"JobInfoWMK_SettingW " + Hex(window) + u" " + Name(printerName));
    return static_cast<BOOL>(jobinfo::ScriptNumber(u"SettingResult", TRUE));
  });
}

KTRV_EXPORT BOOL JobInfoWMK_IsJobInfoWMK_ONW(LPCWSTR printerName) {
  return ktrv::AtBoundary(static_cast<BOOL>(FALSE), [&] {
    jobinfo::RecordCall(u"JobInfoWMK_IsJobInfoWMK_ONW " + Name(printerName));
    return static_cast<BOOL>(jobinfo::ScriptNumber(u"WatermarkOn", FALSE));
  });
}
