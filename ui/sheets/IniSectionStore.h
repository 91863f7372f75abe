// Lists kept in a section of the shared settings INI. Several users and
// processes write the same section, and a list may hold only the first
// entries of a section, so a list is never saved by deleting the section
// and writing it again: the save merges it into what the file holds now
// and replaces the section in one rewrite.
#pragma once

#include <string>
#include <vector>

#include "platform/Win32.h"

struct IniLine {
  std::u16string key;    // as spelt in the file
  std::u16string value;  // quotes kept
};

// Every "key=value" line of the section, in file order (none for a missing
// section or file); the whole section, however long.
std::vector<IniLine> ReadIniSection(LPCWSTR section, LPCWSTR file);

// Whether `key` can be written as a key and read back the same: not empty,
// no '=', no line break, no blank at either end, not starting with ';' or '['.
bool IsStorableIniKey(std::u16string_view key);

// Replaces the section with `rows` (in order; a later row with a key already
// written replaces that row's value), followed by every line the section
// holds now whose key is neither among `rows` nor among `removed` (keys
// compare without regard to case). Rows whose key cannot be stored are
// left out. A section left without lines is deleted.
// One rewrite of the file (temporary file and rename). FALSE when the file
// cannot be written.
BOOL MergeIniSection(LPCWSTR section, const std::vector<IniLine>& rows, const std::vector<std::u16string>& removed,
                     LPCWSTR file);
