// The process-wide table of model records, with the paper table and dither
// tables common to all models beside it.
//
// Every record keeps its address for the life of the process: records are
// allocated one by one and never moved or freed before FreeModelTable at
// unload, so a PrinterInfo or DefaultSettings pointer stays valid while its
// holder uses it. A reload rewrites a record in place, under DriverLock, with
// one copy of a completely built image. The table itself is searched and
// grown only under DriverLock.
//
// Records are read without the lock, so nothing else writes them once they
// are in the table, but for these, under DriverLock: the finisher bit a
// merge sets for its printer and InfoType bit 0, which are read under the
// lock or from copies taken under it, and the country paper list, which
// GetPrinterInfo installs again only when the user's country has changed
// since the record was loaded. The monochrome rule and the country list
// are put into a record before it enters the table.
//
// Lock order: the loader's lock (held while DllMain runs) before DriverLock,
// and the settings INI's lock (SettingsIni.h) before DriverLock. Nothing
// done under DriverLock calls the loader: the module's file name and INI
// names are taken when the module is set (DriverModule.h), and the
// dither-table module is read before the lock is taken; nor does anything
// under it take the settings INI's lock: the shipped user data are
// imported after the steps under DriverLock.
#pragma once

#include <cstdint>

#include "AllPaperRecord.h"
#include "DefaultSettings.h"
#include "DitherTable.h"
#include "DriverDevmode.h"
#include "ModelRecord.h"
#include "PrinterInfo.h"
#include "platform/Win32.h"

struct ModelTableHeader {
  uint32_t CommonLoaded;      // the common data in memory are valid
  uint16_t InitDataFile2Ver;  // versions of the common data in memory
  uint16_t InitDataFile3Ver;
  int16_t RecordCount;
  uint8_t Reserved[6];
};
static_assert(sizeof(ModelTableHeader) == 16);

#if KTRV_GRAPHICS_DLL
// The graphics DLL's build (KTRV_GRAPHICS_DLL) reads the model data only
// from the caches the interface DLL writes: it never parses the data files
// and never writes a cache.
//
// Makes sure the model's record is in the table: the common cache is read
// when the common data are not loaded or the record was made against other
// common versions, the model cache when the record is missing, any of its
// four file versions differs from the current ones, or the common data were
// just read again. A cache is taken only when the one
// checked reader (ModelCache.h) finds it valid, and a model cache only when
// its record names the model, so that no record is added that a search by
// name could never find. Without a usable model cache the table stays as it
// was. Returns 0.
int LoadModelData(LPCWSTR modelName);
// Why the last LoadModelData could not take a cache it needed, 0 when it
// took all it needed: ERROR_FILE_NOT_FOUND for a cache missing,
// ERROR_INVALID_DATA for a cache damaged or not named by the index file,
// ERROR_NOT_ENOUGH_MEMORY when there was no memory to read it or to keep
// the record, or the error that kept the file from opening.
DWORD ModelDataLoadError();
#else
// Makes sure the model's record is in the table and matches the current data
// files: from the caches when their sizes, contents and versions check out,
// else built from the data files (and the caches rewritten). `force` reloads
// even when the versions agree. A model whose INI files stand named but
// cannot serve (CheckModelFiles, DataFileCheck.h) is not loaded: its record
// is emptied so that it is not found, and the last error says why
// (ERROR_INVALID_DATA for a file that is no INI file, ERROR_ACCESS_DENIED
// for a folder or FIFO, else the read's error). A read that fails for a
// cause of its own (no memory, a disk error: of a data file's version, a
// cache, the dither module) is never taken for a missing or stale file:
// the table stays as it was, nothing is built or written, and the last
// error says why. Whether the system is Japanese and the dither module are
// read only when a record or the common data are to be built. A data file
// read that fails while a record or the common data are built fails the
// load as well (nothing of it is kept or cached), and so does a paper list
// that is a folder, a FIFO or unreadable. After a load that succeeded, the
// shipped user papers and watermarks the settings INI lacks are imported
// (UserDataImport.h), once per process until one import is whole; the
// load's result and last error stay its own. With a stamp: returns 1
// when the stamp's four version words differ from the record's, and writes
// the record's words and two zero words into it; otherwise returns 0. Also
// 0, with the table unchanged, for a null or empty name, a name longer than
// a record holds (64 characters), or when no record can be allocated.
int LoadModelData(LPCWSTR modelName, DataFileVersions* stamp, BOOL force);
#endif

// The model's record (found by the PrinterInfo model name, folding a-z
// only), or null for a null or empty name or a model not loaded.
ModelRecord* FindModelRecord(LPCWSTR modelName);
// The same search on the DefaultSettings model name.
DefaultSettings* FindDefaultSettings(LPCWSTR modelName);

// 0 for equal texts (folding a-z only), -1 when one ends before the other,
// else the difference of the first differing folded characters.
// NOTE: not an ordering; use it for equality only. Null counts as empty.
int CompareNoCaseAscii(LPCWSTR a, LPCWSTR b);

int ModelRecordCount();

// Marks every record and the common data stale, so that the next
// LoadModelData of each model reloads it in place (records stay valid).
void InvalidateModelTable();

// Frees the records and forgets the common data (process detach).
void FreeModelTable();

// The common data in memory.
const AllPaperTable& GetAllPaperTable();
// The dither table of resource id 1..18, or null.
const DitherTable* GetDitherTable(int resourceId);
// The table a mesh or line dither number of a PrinterInfo selects.
const DitherTable* SelectDitherTable(bool line, int number);

// The current [VERSION] Ver of InitDataFile2, InitDataFile3 and the model's
// DefaultFile and CustomFile (0 for a missing file or key), two zero words.
// `error` (when given) takes the error of a read that failed for a cause of
// its own (no memory, a disk error), 0 when every file was read or missing.
DataFileVersions ReadCurrentVersions(LPCWSTR modelName, DWORD* error = nullptr);
#if !KTRV_GRAPHICS_DLL
// The 18 dither tables as the dither-table module (InitDataFile1) holds
// them, read before DriverLock is taken: only the loader opens a module, and
// the loader's lock is held while DllMain takes DriverLock, so the loader is
// never called under DriverLock.
struct DitherModuleTables {
  bool loaded[kDitherTableCount];  // the module had that table
  DitherTable tables[kDitherTableCount];
  DWORD error;  // the module (or the index file) could not be read: no memory, a disk error
};
void ReadDitherModule(DitherModuleTables* out);
// The caches of the common data in memory and of one record, at the paths
// the index file gives; false when there is no path or the write failed.
bool WriteCommonCache();
bool WriteModelCache(LPCWSTR modelName, const ModelRecord& record);
#endif
