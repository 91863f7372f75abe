// Readers of the model data files. A model has a shipped default file and an
// optional custom file; a key is taken from the custom file first, then the
// default file, and a built-in default applies when neither has it. The
// common files are the paper list (InitDataFile2), the user papers and
// watermarks to import (InitDataFile3) and the dither-table module
// (InitDataFile1).
//
// Every index read from a file is checked against the table it points into
// before it is stored: list entries that point outside their table are
// dropped, and the record's orders and counts are brought into range by
// SanitizeModelRecord (ModelRecordCheck.h) once the record is complete.
#pragma once

#include <cstdint>

#include "AllPaperRecord.h"
#include "DefaultSettings.h"
#include "DitherTable.h"
#include "ModelRecord.h"
#include "PrinterInfo.h"
#include "platform/Win32.h"

// Full paths of a model's two files; an empty path is a missing file.
// `japaneseSystem` is IsJapaneseSystem(), asked by the caller before it
// takes the driver lock: the question loads a module file, and the loader
// must never be waited on under that lock.
struct ModelFiles {
  LPCWSTR defaultFile;
  LPCWSTR customFile;
  bool japaneseSystem = false;
};

// Values are read with this many characters at most.
inline constexpr DWORD kModelValueChars = 1024;

// [PRINTERINFO] and [DITHER] into `info` (which the caller zero-filled).
// For a model without the Japan bit the paper list of the user's country is
// installed (InstallCountryPaperList).
void ReadPrinterInfo(PrinterInfo* info, LPCWSTR modelName, const ModelFiles& files);

// The capability word: each key's Yes/No from the custom file, else the
// default file, else the bit of kDefaultCapabilities. HeiseFont counts only
// on a Japanese system (files.japaneseSystem).
uint32_t ReadCapabilityFlags(const ModelFiles& files);

// The PaperSize list into `list` (64 entries); entries that name no row of
// the paper table are dropped. Returns the count.
int ReadPaperSizeList(int32_t* list, const ModelFiles& files);

// The built-in defaults record: every key at its built-in default.
void BuiltInDefaultSettings(DefaultSettings* out);

// One pass over the UD keys of `file` into record->Defaults, starting from
// `defaults` (the built-in record for the default file, the first pass's
// result for the custom file). The default paper and the cover source are
// taken from record->Info and `papers`. A model default is never a proof or
// secure job; the second pass stores UDSpoolEMF inverted.
void ReadDefaultSettings(ModelRecord* record, LPCWSTR modelName, LPCWSTR file, const DefaultSettings& defaults,
                         bool secondPass, const AllPaperTable& papers);

// [SUBSTTABLE] of the default file only: keys "1".."32" up to the first
// missing one. The count word is always 32.
void ReadFontSubstitutions(ModelRecord* record, LPCWSTR defaultFile);

// The six [USERFREESIZE] sets.
void ReadCustomSizeLimits(ModelRecord* record, const ModelFiles& files);

// One [PaperSourceType] tray word per paper-table row (key "1" for row 0).
void ReadPaperSourceTypes(ModelRecord* record, const ModelFiles& files, int paperRows);

// [AllMediatype]: one row per built-in media type, tray words from the files.
void ReadMediaTypes(ModelRecord* record, const ModelFiles& files);

// [AllPaper] of the paper list file into `table` (zero-filled first): rows
// AllPaper1.. up to the first missing key, at most 64. Returns the row count.
int ReadAllPaperTable(AllPaperTable* table, LPCWSTR paperListFile);

// Copies dither table `resourceId` (type 263) out of `module` (loaded as a
// data file). A missing or short resource leaves the table as it was;
// returns whether it was copied.
bool LoadDitherTable(DitherTable* table, int resourceId, HMODULE module);

// The first profile read of the data files made by this thread's readers
// since the last call that failed for a cause of its own (no memory, no
// access, a disk error: ProfileReadError), 0 when none did; the note is
// cleared. A build that finds one caches and keeps nothing of what it read.
DWORD TakeModelReadError();

// 1 when the user's country (LOCALE_ICOUNTRY of the user default locale)
// measures paper in inches, else 0.
int IsInchLocale();

// True on a Japanese system: the version resource of USER.EXE in the system
// folder lists the translation 0x0411 (Japanese) with code page 932.
bool IsJapaneseSystem();

// For a model without the Japan bit: the inch or mm paper list, count, order
// and list word of the user's country become the paper list in use.
void InstallCountryPaperList(PrinterInfo* info);
