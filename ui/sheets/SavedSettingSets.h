// Saved setting sets: the user stores the current document settings under a
// name and picks them again from list 141 (buttons Save 142 and Delete 143)
// of the pages that carry it. Entry 0 restores the model's defaults, entry 1
// stands for settings changed by hand, entries 2 and up are the stored sets.
//
// Storage, per user and model: a section "<user>, <base>, Driver Setting
// File" of the settings INI (numDefine, Entry "1,2,3,", FILE<n> = name) and
// one 4,546-byte file "<base>.B<n>" in the user's data folder holding the
// set as a PrinterInfo and a DefaultSettings record. Files are written
// whole through a temporary file and a rename, before the list names them,
// so a crash never leaves a listed set without its whole file (the next
// save removes a temporary file left behind). A set whose file is missing
// or short is the model's defaults; of a damaged file, or one of another
// model, the records before the damage count and the model's own stand for
// the rest; either way the user is told. A deleted set's number leaves the
// list; its key and file stay until the number is used again.
#pragma once

#include <functional>
#include <string>

#include "ModelRecord.h"
#include "SheetContext.h"

inline constexpr int kSettingSetFileBytes = 4546;
inline constexpr int kMaxSettingSetEntries = 16;  // the two built-in ones included
inline constexpr int kSettingSetList = 141;
inline constexpr int kSettingSetSave = 142;
inline constexpr int kSettingSetDelete = 143;
inline constexpr WORD kSettingSetNameTemplate = 2100;

// The result of reading a set's file.
enum SettingSetRead : int {
  kSettingSetReadOk = 1,       // both records read
  kSettingSetReadDamaged = 2,  // read up to a damaged record or one of another model
  kSettingSetNotRead = 0,      // no file of that name (or no name), or a short one
};

// The section name and, when asked, the base (the model's DefaultFile value
// up to its first '.'). False when the base cannot be found.
bool GetSettingSetSection(const SheetContext* context, std::u16string* section, std::u16string* base);
// The file of the set whose FILE<n> key equals the saved-setting name:
// folder, backslash, "<base>.B<n>". Empty when no key has that name.
std::u16string GetSettingSetFilePath(const SheetContext* context);
// Fills the model record's preset copies from the chosen set's file: the
// model's own records first, then each record of the file in turn up to
// the first of another type, length or model.
int ReadSettingSetFile(const SheetContext* context, ModelRecord* record);
// Writes the preset copies as the chosen set's file; true on success.
bool WriteSettingSetFile(const SheetContext* context, const ModelRecord* record);
// The preset copies from the model's own records and the edited DEVMODE.
void CaptureSettingSet(const SheetContext* context, ModelRecord* record);

// The list 141 of `page` (section created when missing); sets the count and
// clamps the index.
void FillSettingSetList(HWND page, SheetContext* context);
// The saved-setting name becomes the text of the entry selected in list 141;
// without a selection it stays as it is.
void TakeSettingSetName(HWND page, SheetContext* context);
int SettingSetNameExists(const SheetContext* context, LPCWSTR name);
// Stores the saved-setting name under the first free number of Entry as the
// file holds it, in one rewrite under the settings INI lock; `storeFile`
// is called with that number under the same hold before the list names it,
// and its false stores nothing; `unstoreFile` when the list then cannot be
// written, to put the file back. That number; -1 when none is free; 0 when
// the section could not be read or written, or the file stored.
int AddSettingSetEntry(SheetContext* context, const std::function<bool(int number)>& storeFile,
                       const std::function<void(int number)>& unstoreFile = {});
// Removes the chosen set's number from Entry (numDefine lowered with it),
// in one rewrite under the settings INI lock; its FILE key and its file
// stay until the number is used again. False when the section could not be
// read or written (the set stays).
bool RemoveSettingSetEntry(SheetContext* context);

// Selection change of 141: nonzero when the page must be refreshed. A
// stored set whose file could not be read whole is applied with the
// model's own records for what is missing, and the user is told.
int ApplySavedSettingSet(HWND page, SheetContext* context);
void SaveSettingSet(HWND page, SheetContext* context);
void DeleteSettingSet(HWND page, SheetContext* context);
void SelectHandChangedEntry(HWND page, SheetContext* context);
int IsPresetTracked(const SheetContext* context);
int SettingsDifferFromPreset(const SheetContext* context);
// After a change by hand: entry 1 when the selection tracked a preset.
void NoteHandChange(HWND page, SheetContext* context);
// The Setup page's Delete (143): enabled only for a stored set. The shared
// routines here leave 143 as each page set it.
void UpdateSettingSetDeleteButton(HWND page, const SheetContext* context);

// Buttons 141 (selection change), 142 and 143 of a page or dialog that
// carries them. True when `id` is one of them; *refresh is set when a set
// was applied and the window must show the settings anew (the list as it is).
bool HandleSettingSetCommand(HWND window, SheetContext* context, int id, int code, bool* refresh);
// After a restore button: the list shows the changed entry unless the
// model's defaults are chosen (the restore kept to them). A window without
// list 141 leaves the selection alone.
void NoteDefaultsRestored(HWND window, SheetContext* context);

KTRV_EXPORT INT_PTR SaveSettingSetNameDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
