// What the job-information stand-ins share: their script and their record,
// both in the registry key kJobInfoKey (the modules themselves keep nothing
// between loads).
#pragma once

#include <string>

#include "platform/WinTypes.h"

namespace jobinfo {

constexpr const char16_t* kJobInfoKey = u"SOFTWARE\\Pelmark\\KTRVJobInfoStandIn";

// A REG_DWORD script value; `fallback` when absent or of another type.
DWORD ScriptNumber(const char16_t* name, DWORD fallback);
// A REG_SZ script value; false when absent or of another type.
bool ScriptText(const char16_t* name, std::u16string& out);
// Appends one line to the record (REG_MULTI_SZ "Calls").
void RecordCall(const std::u16string& line);
// Sets a REG_DWORD value of the record.
void RecordNumber(const char16_t* name, DWORD value);
// 8-bit text in the ANSI code page, read up to `limit` bytes.
std::u16string FromAnsi(const char* text, std::size_t limit);

}  // namespace jobinfo
