// The profile (INI file) API of the platform stand-in.
//
// Semantics, as the driver depends on them:
// - section and key names compare without regard to case; the first
//   matching section and the first matching key win;
// - blanks around names and values are trimmed; a value enclosed in one
//   pair of matching double or single quotes is returned without them;
// - lines whose first non-blank character is ';' are comments;
// - files are UTF-16LE with a byte-order mark, UTF-8 with a mark, or ANSI
//   (the code page GetACP reports); a rewrite keeps the file's encoding and
//   the order and spelling of every line it does not change; new files are
//   written as UTF-16LE with a mark;
// - a file name without a folder refers to the Windows folder;
// - parsed files are cached per process; the cache is checked against the
//   file's size and time on every call and dropped by a write or a flush
//   (WritePrivateProfileStringW with all three names null).
#pragma once

#include "platform/WinTypes.h"

// With a null section: all section names; with a null key: all key names of
// the section, each terminated, the list ended by an extra terminator. The
// result is the units copied without the final terminator; a cut value gives
// size - 1, a cut list size - 2. A missing key copies `def` (trailing blanks
// removed; null means "").
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size, LPCWSTR file);
// Decimal digits with an optional leading '-', read up to the first other
// character; an empty value gives 0, a missing key `def`.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file);
// "key=value" lines of the section (comments left out), each terminated,
// the list ended by an extra terminator; a cut list returns size - 2.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file);
DWORD GetPrivateProfileSectionNamesW(LPWSTR out, DWORD size, LPCWSTR file);
// Null value: deletes the key; null key: deletes the section; all null:
// flushes the cache and returns FALSE (as the platform does).
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
// Replaces the section's lines by the "key=value" list (double-terminated).
BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR file);
