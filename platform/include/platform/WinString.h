// UTF-16 string routines and code-page conversion of the platform stand-in.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/WinTypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x8

int lstrlenW(LPCWSTR s);
int lstrlenA(LPCSTR s);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
// Copies at most n - 1 units and always terminates (n > 0).
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int n);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
// NOTE: case-insensitive compare folds ASCII, Latin-1, Greek and Cyrillic
// letters by simple case mapping and then compares code units.
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
WCHAR CharUpperW1(WCHAR c);
LPWSTR CharUpperW(LPWSTR s);

// Windows printf family on UTF-16. Conversions: %s (UTF-16 text), %S (8-bit
// text), %c, %d, %i, %u, %x, %X, %%, with '-', '0', '#' flags, width, and
// precision for text. The 'l' and 'h' size prefixes keep the Windows 32-bit
// meaning; "I64" takes a 64-bit argument.
// wsprintfW writes at most 1,024 units including the terminator.
int wsprintfW(LPWSTR out, LPCWSTR fmt, ...);
int wvsprintfW(LPWSTR out, LPCWSTR fmt, va_list args);
// Bounded form: writes at most cch units including the terminator and
// returns the length written, or -1 when the text was cut.
int wnsprintfW(LPWSTR out, int cch, LPCWSTR fmt, ...);
int wvnsprintfW(LPWSTR out, int cch, LPCWSTR fmt, va_list args);
int wsprintfA(LPSTR out, LPCSTR fmt, ...);

// Code pages: CP_ACP (the code page GetACP reports), 1252, 932, CP_UTF8.
// NOTE: 932 converts only its single-byte ASCII range; other bytes map to '?'
// in either direction.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR in, int inBytes, LPWSTR out, int outUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR in, int inUnits, LPSTR out, int outBytes,
                        LPCSTR defaultChar, LPBOOL usedDefault);
UINT GetACP();

namespace platform {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// Null-safe length of a terminated UTF-16 text.
inline std::u16string_view View(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string UpperCase(std::u16string_view s);
// Copies text into a buffer of cch units, always terminating; returns the
// units copied (without terminator).
std::size_t CopyText(LPWSTR out, std::size_t cch, std::u16string_view text);
// Formats into a u16string without a length limit (same conversions as wsprintfW).
std::u16string FormatW(LPCWSTR fmt, ...);

}  // namespace platform
