// Range checks of model data that came from outside: INI files and cache
// files (which live in a machine-wide folder any process may write). Every
// count is brought within its capacity, every list entry that points outside
// its table is dropped, every order outside its list is reset to 0, every
// fixed-size text is terminated and every custom-size set holds sizes, so
// that no value of a record can be used as an out-of-range index or leave a
// custom size nothing to be. The checks change nothing in a record the
// readers built, so a cache written from such a record reads back clean.
#pragma once

#include "AllPaperRecord.h"
#include "DefaultSettings.h"
#include "ModelRecord.h"
#include "PrinterInfo.h"

// Each returns true when nothing had to change. `mediaRows` is the number of
// media rows the record's media list may point into.
bool SanitizePrinterInfo(PrinterInfo* info, int mediaRows);
bool SanitizeDefaultSettings(DefaultSettings* defaults);
// Also zeroes the dither-table slots, which are never trusted (that alone
// does not count as a change).
bool SanitizeModelRecord(ModelRecord* record);
bool SanitizeAllPaperRows(AllPaperRecord* rows, int count);
// Drops the entries of a model's three paper lists that name no paper of the
// common table in use (a row past its rows read, or one without a paper id),
// so that a model's files or cache and the common data, read apart, never
// give a paper list entry, or a default paper, of id 0.
bool KeepTablePapers(PrinterInfo* info, const AllPaperTable& papers);
