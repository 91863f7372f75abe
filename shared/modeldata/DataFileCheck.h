// Whether a data file of the driver can serve. A model's INI files decide
// which model it is, so a file that stands where the index file names one
// but is no INI file (empty, unreadable, a folder, a FIFO, or the shipped
// file without the model's [PRINTERINFO]) fails the model's load rather than
// let built-in defaults stand in for the model (ModelTable.h). A file that is
// missing is no fault: its keys take their built-in defaults.
#pragma once

#include "platform/Win32.h"

enum class DataFileFault {
  kNone,
  kFolder,         // a folder stands where the file is named
  kNotAFile,       // a FIFO or device stands there
  kUnreadable,     // it cannot be read; the error says why
  kEmpty,          // it holds no byte
  kNoSection,      // it holds no INI section
  kNoPrinterInfo,  // a model's shipped file without [PRINTERINFO]
};

struct DataFileProblem {
  DataFileFault fault = DataFileFault::kNone;
  DWORD error = 0;  // the platform's error behind the fault
  WCHAR path[MAX_PATH] = {};
};

// What is wrong with the file at `path`, read as an INI file when `ini`;
// `modelSection` asks for [PRINTERINFO] too. kNone for a missing file.
DataFileFault CheckDataFile(LPCWSTR path, bool ini, bool modelSection, DWORD* error);

// The model's shipped and custom INI files (the index file's DefaultFile and
// CustomFile): false with the first that cannot serve.
bool CheckModelFiles(LPCWSTR modelName, DataFileProblem* problem);

// For a message when the model's data could not be had: the index file, the
// common data files, the model's INI files and the settings INI, in that
// order: false with the first that cannot serve (the index file and the
// common paper list also when missing: kUnreadable with
// ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when its folder is missing).
bool FindDataFileProblem(LPCWSTR modelName, DataFileProblem* problem);

// The error of a profile read of `file` just made (the last error it left),
// 0 when it read the file or found none there: a file, section or key
// missing, a value cut to its buffer, or no file in its place (a folder, a
// FIFO, which the checks above name). Anything else (no memory, no access, a
// disk error) is a read that failed, and what it gave is the caller's
// default, not the file's content.
DWORD ProfileReadError(LPCWSTR file);
