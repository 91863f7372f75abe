// The language resource loader: texts and dialog templates come from
// separate resource modules, one module serving many languages.
//
// A module holds its languages in one of two ways, decided when it is
// loaded: per-language resources (one id in several resource languages,
// chosen by switching the thread locale around each lookup) or id offsets
// (each language's copy at the base id plus the language's offset). A
// module name holding '%' is a pattern: its first "%s" becomes "LOC" and
// the module is loaded plainly, without a table entry.
//
// Module and file names are never handed to a formatter: names from the
// index file or the registry may hold any '%' sequence, and only the first
// "%s" is replaced, textually.
#pragma once

#include "platform/Win32.h"
#include "platform/WinDialog.h"

constexpr int kResourceModuleCount = 8;
constexpr int kLanguageListSize = 9;
constexpr INT kLanguageListEnd = -1;
// Entries GetPreferredLanguages can produce before its terminator.
constexpr int kPreferredLanguageMax = 6;

// Built-in names of the two language modules (ids 11 and 12 of the index
// file), patterns formatted with "LOC".
constexpr const WCHAR* kDefaultStringResDll = u"KTRVS%s.DLL";
constexpr const WCHAR* kDefaultDialogResDll = u"KTRVR%s.DLL";

struct LanguageTableRow {
  const WCHAR* name;  // three-letter name
  LANGID languageId;
  WORD idOffset;
};

inline constexpr LanguageTableRow LanguageTable[] = {
    {u"ENU", 0x0409, 0},     {u"JPN", 0x0411, 1000},  {u"DAN", 0x0406, 2000},  {u"NLD", 0x0413, 3000},
    {u"ENG", 0x0809, 4000},  {u"FIN", 0x040B, 5000},  {u"FRA", 0x040C, 6000},  {u"DEU", 0x0407, 7000},
    {u"ELL", 0x0408, 8000},  {u"HEB", 0x040D, 9000},  {u"ITA", 0x0410, 10000}, {u"NOR", 0x0414, 11000},
    {u"PTG", 0x0816, 12000}, {u"ESP", 0x040A, 13000}, {u"SVE", 0x041D, 14000}, {u"TRK", 0x041F, 15000},
    {u"BUL", 0x0402, 16000}, {u"CSY", 0x0405, 17000}, {u"HUN", 0x040E, 18000}, {u"PLK", 0x0415, 19000},
    {u"RUS", 0x0419, 20000}, {u"UKR", 0x0422, 21000}, {u"CHN", 0x0804, 22000}, {u"CHT", 0x0404, 23000},
    {u"KOR", 0x0412, 24000},
};
static_assert(sizeof(LanguageTable) / sizeof(LanguageTable[0]) == 25);

// HKEY_LOCAL_MACHINE, read only. Values: LanguageID and DefaultLanguageID
// (4 bytes, low 16 bits a language id) and, named by a module's file name, a
// replacement file name for it. The subkey named by a module's file name
// holds offset overrides in values named by the decimal language id.
constexpr const WCHAR* LanguageSelectionKey = u"SOFTWARE\\Pelmark\\QXKTLG\\0.0";
constexpr const WCHAR* kLanguageIdValue = u"LanguageID";
constexpr const WCHAR* kDefaultLanguageIdValue = u"DefaultLanguageID";

// One entry of the process-wide ResourceModuleTable.
struct ResourceModuleEntry {
  HMODULE module;             // null: free
  INT perLanguageResources;   // 1: `languages` holds language ids; 0: id offsets
  INT languages[kLanguageListSize];  // ended by kLanguageListEnd
  // The module's file name when it was entered. A handle whose module has
  // since been unloaded by other means, or now names another file, no
  // longer matches: such an entry is stale and is reclaimed.
  WCHAR fileName[MAX_PATH];
};

// The languages to try, in order, ended by kLanguageListEnd: the registry's
// LanguageID and its primary language (sublanguage default), the user
// default language and its primary language, the registry's
// DefaultLanguageID, then 1033. A candidate is kept only when the system
// knows its three-letter name; duplicates are kept. Returns the entries
// before the terminator (1..kPreferredLanguageMax).
int GetPreferredLanguages(INT (&list)[kLanguageListSize]);

// The id offset of a language in a module: the module's registry subkey
// (the language, then its primary language), else the LanguageTable (the
// language, then its primary language), else 0. `moduleName` is a file name
// without folder; a name holding a backslash skips the registry.
WORD GetLanguageIdOffset(LANGID languageId, LPCWSTR moduleName);

// Loads a language module by file name (usually a full path). A registry
// value named by the file name replaces it (a value without a folder
// replaces only the file name). A pattern is loaded as its "LOC" form
// without an entry. Otherwise the module takes a free entry of the table:
// null when all 8 are in use (after stale ones are reclaimed) or the module
// does not load (GetLastError tells why).
HMODULE LoadResourceModule(LPCWSTR fileName);
// Clears the module's entry when it has one and unloads the module, entry
// or not; returns FreeLibrary's result. A module that is gone afterwards is
// no longer current (CurrentResourceModules).
BOOL FreeResourceModule(HMODULE module);

// The text `id` copied into `buffer` (capacity in characters); returns its
// length, 0 when no language has it. Through the module's language list
// when it has an entry (offset ids are taken within 16 bits), else a plain
// string load (pattern modules, the interface DLL itself).
int LoadResourceString(HMODULE module, UINT id, LPWSTR buffer, int capacity);

// The entry index of a module, -1 when it has none.
int FindResourceModuleEntry(HMODULE module, ResourceModuleEntry* copy = nullptr);
// Entries in use (stale ones included until reclaimed).
int ResourceModuleEntriesInUse();

// Finds, loads and locks a dialog template (RT_DIALOG): for entry index -1
// the id itself, otherwise through the entry's language list as
// LoadResourceString does. Returns the template and its resource handle,
// null when none is found (an index that no longer holds the module counts
// as -1).
LPCDLGTEMPLATEW FindDialogTemplate(HMODULE module, WORD templateId, int entryIndex, HGLOBAL* resource);

// Runs the modal dialog of a template of `module` with the interface DLL's
// own instance; returns the EndDialog value, 0 when no template was found.
INT_PTR ResourceDialogBoxParam(HMODULE module, WORD templateId, HWND parent, DLGPROC proc, LPARAM param);

// The id under which the property pages ask the module for a template: for
// an offset-kind entry the id plus the first language's offset (within 16
// bits), otherwise the id itself. 0 when the module has no template there.
WORD GetDialogTemplateId(HMODULE module, WORD templateId);

// For a path without '%': 1 when the file opens for reading. For a pattern
// path: tries its first "%s" replaced by the three-letter name of each
// preferred language, then "LOC"; the first that opens is left in `path`
// and gives 1. 0 leaves `path` as it was. `capacity` is the path buffer's
// size in characters; a candidate that does not fit is skipped.
int FindLocalizedFile(LPWSTR path, DWORD capacity);

// The process-wide language state: the current text and dialog modules and
// the help file, set by the property sheets and read where no sheet is at
// hand. Read and written under DriverLock.
struct ResourceModuleSet {
  HMODULE textModule;
  HMODULE dialogModule;
  WCHAR helpFile[MAX_PATH];
};
void SetCurrentResourceModules(HMODULE textModule, HMODULE dialogModule, LPCWSTR helpFile);
ResourceModuleSet CurrentResourceModules();

// The interface DLL's activation context, active while modules load and
// dialogs run; INVALID_HANDLE_VALUE (the default) activates nothing.
void SetResourceActivationContext(HANDLE context);

// Clears the table and the current modules without unloading anything
// (process detach, tests).
void ResetResourceLoader();
