// The job-information module stand-in. It looks up no job and no
// application: it records each call and answers from its script (see
// README.md). No answer writes past the caller's buffer.
#include <algorithm>
#include <cstring>
#include <string>

#include "Boundary.h"
#include "JobInfoModuleContract.h"
#include "JobInfoRecord.h"
#include "platform/WinString.h"

namespace {

// Names are read through FromAnsi with this limit, so strnlen stops here even when a caller's name
// has no NUL within the buffer.
constexpr std::size_t kTextLimit = 512;  // the callers' 8-bit name buffers

// The digits are ASCII, so widening each byte to one char16_t is exact; for example, 42 becomes
// u"42".
std::u16string Number(DWORD v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Uses two passes: the first call, with no output buffer, returns the byte count and the second
// fills the string. An empty input or a failed conversion gives an empty string, which callers
// treat like an empty answer.
std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

// Records the call, then answers with the script's "Command" value in the ANSI code page. With no
// buffer, it returns 1 with the needed length. A buffer that is too small also gets 1 and the
// needed length, with nothing written. Otherwise the bytes are copied without a NUL and 0 is
// returned. For example, with Command "abc", *length 2 gives 1 and *length 3, while *length 8
// gives 3 bytes, *length 3 and 0.
int JobInfoCommand(int mode, const void* request, char* buffer, DWORD* length) {
  // The refusal is recorded before the request is touched, so a null request is never read.
  if (!request || !length || (mode != kJobInfoModePlain && mode != kJobInfoModeWithApplication)) {
    jobinfo::RecordCall(u"GetJobInfoCmd refused mode " + Number(static_cast<DWORD>(mode)));
    return -1;
  }
  // Both modes read the shared leading fields through the plain layout.
  const auto* r = static_cast<const JobInfoRequest*>(request);
  std::u16string line = u"GetJobInfoCmd " + Number(static_cast<DWORD>(mode)) + u" " +
                        jobinfo::FromAnsi(r->printerName, kTextLimit) + u" job " + Number(r->jobId) + u" pages " +
                        Number(r->pagesPerSheet);
  if (mode == kJobInfoModeWithApplication) {
    const auto* a = static_cast<const JobInfoRequestWithApplication*>(request);
    line += u" application " + jobinfo::FromAnsi(a->applicationName, kTextLimit);
  }
  // Tells a size query from a fill call in the record.
  line += buffer ? u" fill" : u" size";
  jobinfo::RecordCall(line);

  std::u16string script;
  // With no Command value, the command is empty, so a size query reports 0.
  const std::string command = jobinfo::ScriptText(u"Command", script) ? ToAnsi(script) : std::string();
  if (!buffer) {
    *length = static_cast<DWORD>(command.size());
    return 1;
  }
  if (*length < command.size()) {
    *length = static_cast<DWORD>(command.size());
    return 1;
  }
  std::memcpy(buffer, command.data(), command.size());
  *length = static_cast<DWORD>(command.size());
  return 0;
}

// Records the mode and the offered size (0 without a length pointer) before any check. The buffer
// must hold both 60-byte fields; if it is smaller, the call returns 1 with the needed size.
int PrintingApplication(int mode, char* buffer, DWORD* length) {
  jobinfo::RecordCall(u"GetPrintingApplication " + Number(static_cast<DWORD>(mode)) + u" " +
                      Number(length ? *length : 0));
  if (mode != 0 || !buffer || !length) return -1;
  if (*length < JOBINFO_APPLICATION_BYTES) {
    *length = JOBINFO_APPLICATION_BYTES;
    return 1;
  }
  const DWORD answer = jobinfo::ScriptNumber(u"ApplicationResult", 0);
  // A scripted non-zero result is returned as is, with the buffer and *length left untouched.
  if (answer != 0) return static_cast<int>(answer);
  std::memset(buffer, 0, JOBINFO_APPLICATION_BYTES);
  const char16_t* names[2] = {u"Application", u"AlternativeApplication"};
  for (int i = 0; i < 2; ++i) {
    std::u16string text;
    // An absent value leaves its field all zeros from the memset.
    if (!jobinfo::ScriptText(names[i], text)) continue;
    const std::string ansi = ToAnsi(text);
    // Each field keeps its NUL.
    std::memcpy(buffer + i * JOBINFO_APPLICATION_FIELD_BYTES, ansi.data(),
                std::min<std::size_t>(ansi.size(), JOBINFO_APPLICATION_FIELD_BYTES - 1));
  }
  *length = JOBINFO_APPLICATION_BYTES;
  return 0;
}

}  // namespace

KTRV_EXPORT int GetJobInfoCmd(int mode, void* request, char* buffer, DWORD* length) {
  return ktrv::AtBoundary(-1, [&] { return JobInfoCommand(mode, request, buffer, length); });
}

KTRV_EXPORT int GetPrintingApplication(int mode, char* buffer, DWORD* length) {
  return ktrv::AtBoundary(-1, [&] { return PrintingApplication(mode, buffer, length); });
}
