// The profile (INI file) API of the platform stand-in.
//
// Semantics, as the driver depends on them:
// - section and key names compare without regard to case; the first
//   matching section and the first matching key win;
// - blanks around names and values are trimmed; a value enclosed in one
//   pair of matching double or single quotes is returned without them;
// - lines whose first non-blank character is ';' are comments; a ';' later
//   in a line is text; a line without '=' is a key with an empty value; a
//   line with nothing before '=' and lines before the first section are
//   ignored; "[" without a closing "]" does not start a section;
// - a present empty value is "", never the default;
// - files are UTF-16LE with a byte-order mark, UTF-8 with a mark, or ANSI
//   (the code page GetACP reports); a rewrite keeps the file's encoding and
//   the order and spelling of every line it does not change; new files are
//   written as UTF-16LE with a mark;
// - a file name without a folder refers to the Windows folder; no name at
//   all means WIN.INI there;
// - a new key goes after the last non-blank line of its section; a new
//   section goes at the end of the file, after one blank line unless the
//   file is empty or ends with a blank line; new lines use the file's line
//   end (CRLF in a new file); a file is replaced through a temporary file
//   and a rename, and is not written when nothing changes;
// - parsed files are cached per process; the cache is checked against the
//   file's size, time and inode on every call and dropped by a write or a
//   flush (WritePrivateProfileStringW with all three names null).
// Writes fail with ERROR_INVALID_PARAMETER for a name or value holding a line
// break, and with ERROR_PATH_NOT_FOUND when the file's folder is missing.
#pragma once

#include "platform/WinTypes.h"

// With a null section: all section names; with a null key: all key names of
// the section, each terminated, the list ended by an extra terminator (each
// name once, as first spelt). The result is the units copied without the
// final terminator; a cut value gives size - 1, a cut list size - 2 (size 1:
// 0). A missing key, section or file copies `def` (trailing blanks removed;
// null means ""); a missing section lists no keys. A null `out` or size 0
// gives 0 and writes nothing.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size, LPCWSTR file);
// Decimal digits with an optional leading '-', read up to the first other
// character (quotes around the value removed first); an empty or
// non-numeric value gives 0, a missing key `def`. A negative number comes
// back as its two's complement.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file);
// "key=value" lines of the section (comments left out; names and values
// trimmed, quotes kept; duplicates included; a line without '=' as its key
// alone), each terminated, the list ended by an extra terminator; a cut list
// returns size - 2.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file);
DWORD GetPrivateProfileSectionNamesW(LPWSTR out, DWORD size, LPCWSTR file);
// Null value: deletes the key; null key: deletes the section (its header and
// every line up to the next header); all null: flushes the cache and returns
// FALSE (as the platform does). Deleting what is not there succeeds. A
// replaced key keeps the spelling it has in the file.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
// Replaces the section's lines, up to its last non-blank one, by the
// "key=value" list (double-terminated; null is an empty list); a missing
// section is appended.
BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR file);
