// The resident-font list of the driver data file, turned into a
// ResidentFontTable: Japanese-code-page fonts left out unless the system's
// ANSI code page is 932, each font linked to the model's font-substitution
// row that names it.
#pragma once

#include "ModelRecord.h"
#include "ResidentFontTable.h"
#include "platform/Win32.h"

// The printer driver's data file (DRIVER_INFO_2 pDataFile, fetched into a
// 1,088-byte block) into `out` (MAX_PATH units); empty when the query fails,
// the information does not fit that block, or the path does not fit `out`.
void GetDriverDataFile(HANDLE printer, LPWSTR out);

// Loads the resident-font resource of the printer's data file into a new
// table for `record` (null: no links). Returns null, with nothing left
// allocated or loaded, when the file cannot be loaded or its resource is
// missing, malformed or cannot be copied.
ResidentFontTable* LoadResidentFontTable(HANDLE printer, const ModelRecord* record);

// The table from a resource image of `size` bytes, `codePage` standing for
// the system's ANSI code page. The resource is rejected (null) unless its
// size is the header's byte count + 8, the rows fit in that byte count, and
// every row's name offset (even, counted from the first row) lies in the
// names behind the rows. Names need no terminator in the resource: the copy
// always ends in one, so a name runs at most to the end of the block.
// Links go to the first of the record's font-substitution rows whose
// printer-font name equals the font's name without regard to case; they
// stay valid because model records never move.
ResidentFontTable* BuildResidentFontTable(const void* resource, DWORD size, const ModelRecord* record,
                                          UINT codePage);

// Frees the block and then the table; null is ignored.
void FreeResidentFontTable(ResidentFontTable* table);
