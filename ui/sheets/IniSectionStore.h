// Lists kept in a section of the shared settings INI. Several users and
// processes write the same section, and a list may hold only the first
// entries of a section, so a list is never saved by deleting the section
// and writing it again: the save merges it into what the file holds now
// and replaces the section in one rewrite.
#pragma once

#include <string>
#include <vector>

#include "SettingsIni.h"
#include "platform/Win32.h"

// A line: the key as spelt in the file, the value with its quotes.
using IniLine = ProfileLine;

// Every "key=value" line of the section, in file order (none for a missing
// section or file); the whole section, however long. The first form gives
// none when the read fails too; the second says so (false).
std::vector<IniLine> ReadIniSection(LPCWSTR section, LPCWSTR file);
bool ReadIniSection(LPCWSTR section, LPCWSTR file, std::vector<IniLine>* lines);

// Whether `key` can be written as a key and read back the same: not empty,
// no '=', no line break, no blank at either end, not starting with ';' or '['.
bool IsStorableIniKey(std::u16string_view key);

// Replaces the section with `rows` (in order; a later row with a key already
// written replaces that row's value), followed by every line the section
// holds now whose key is neither among `rows` nor among `removed` (keys
// compare without regard to case). Rows whose key cannot be stored are
// left out. A section left without lines is deleted.
// One rewrite of the file (temporary file and rename), read and written
// under the settings INI lock. FALSE, with the file as it was, when the
// section cannot be read (ReadProfileSection) or the file written, or the
// lock cannot be had.
BOOL MergeIniSection(LPCWSTR section, const std::vector<IniLine>& rows, const std::vector<std::u16string>& removed,
                     LPCWSTR file);
// The lines MergeIniSection writes over a section that holds `current`.
std::vector<IniLine> MergeIniLines(const std::vector<IniLine>& current, const std::vector<IniLine>& rows,
                                   const std::vector<std::u16string>& removed);

struct SheetContext;

// Why what a dialog was to store was not stored: the string that says so.
inline constexpr UINT kStrNotStored = 3806, kStrLockNotHad = 3807;
enum class StoreFault : UINT {
  kNotWritten = kStrNotStored,  // the settings file could not be stored: the noted cause is said
  kNoFreeUserPaperId = 3808,    // every id a new user paper may take is in use
  kNoFreeOverlayId = 3809,      // every id a new overlay definition may take is in use
  kShippedFileUnread = 3810,    // the file of the shipped watermarks (`file`) could not be read
  kSetFileNotWritten = 3814,    // the file of a saved setting set (`file`) could not be written
};
// The texts of the causes a store notes (SettingsIni.h, StoreFaultNote).
inline constexpr UINT kStrSettingsNotRead = 3811, kStrSettingsNotOpened = 3812, kStrLockNotTaken = 3813,
                      kStrPrinterDataNotWritten = 3815, kStrSettingsKeepPart = 3816,
                      kStrPrinterDataKeepsPart = 3817;
// Tells the user that what a dialog was to store was not stored and why
// (caption 3801), over `owner`. For kNotWritten the cause the store noted
// is named (TakeStoreFault): the settings file not read (3811), not opened
// for writing (3812) or not written (3806), the lock's file not opened or
// made (3807) or not locked (3813), both with the lock's file, or the
// printer's data not written (3815). A put-back that failed after the fault
// (TakePutBackFailure) is said in its place: the file it names (3816) or
// the printer's data (3817) keeps part of the store. The other faults are
// said as they are, with `file` for those that name one.
void ReportSettingsNotStored(HWND owner, const SheetContext* context, StoreFault fault = StoreFault::kNotWritten,
                             LPCWSTR file = nullptr);
