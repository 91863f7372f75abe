#include "DataFileCheck.h"

#include <string>
#include <string_view>
#include <vector>

#include "IndexFile.h"
#include "SettingsIni.h"

namespace {

// The section names of an INI file, each terminated: false with the read's
// error when the file cannot be read.
bool SectionNames(LPCWSTR path, std::vector<WCHAR>& names, DWORD* error) {
  for (DWORD size = 4096;; size *= 2) {
    names.assign(size, 0);
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetPrivateProfileSectionNamesW(names.data(), size, path);
    if (n == 0 && GetLastError() != ERROR_SUCCESS) {
      *error = GetLastError();
      return false;
    }
    // A cut list ends at size - 2; a larger buffer takes it whole.
    if (n + 2 < size || size >= (1u << 20)) {
      names.resize(n);
      return true;
    }
  }
}

bool HasSection(const std::vector<WCHAR>& names, LPCWSTR wanted) {
  for (std::size_t at = 0; at < names.size(); at += std::u16string_view(&names[at]).size() + 1)
    if (lstrcmpiW(&names[at], wanted) == 0) return true;
  return false;
}

// Whether the file holds no byte; false also when that cannot be told.
bool IsEmptyFile(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  const bool empty = GetFileSizeEx(file, &size) && size.QuadPart == 0;
  CloseHandle(file);
  return empty;
}

// Checks the file and fills `problem` with the first fault; true when there is none.
bool Check(LPCWSTR path, bool ini, bool modelSection, DataFileProblem* problem) {
  DWORD error = 0;
  const DataFileFault fault = CheckDataFile(path, ini, modelSection, &error);
  if (fault == DataFileFault::kNone) return true;
  problem->fault = fault;
  problem->error = error;
  lstrcpynW(problem->path, path, MAX_PATH);
  return false;
}

// Check, with a missing file a fault too when it is `needed` (the platform's
// cause kept: ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when its folder is
// missing too).
bool CheckFile(LPCWSTR path, bool ini, bool modelSection, DataFileProblem* problem, bool needed) {
  const DWORD cause = needed && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
  if (cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND) {
    problem->fault = DataFileFault::kUnreadable;
    problem->error = cause;
    lstrcpynW(problem->path, path, MAX_PATH);
    return false;
  }
  return Check(path, ini, modelSection, problem);
}

// A file the index file names in `section`, with the module's directory.
bool CheckIndexedFile(LPCWSTR section, LPCWSTR key, bool ini, bool modelSection, DataFileProblem* problem,
                      bool needed = false) {
  WCHAR path[MAX_PATH];
  if (ReadDatFileValue(section, key, path, MAX_PATH, TRUE) == 0) return true;
  return CheckFile(path, ini, modelSection, problem, needed);
}

}  // namespace

DataFileFault CheckDataFile(LPCWSTR path, bool ini, bool modelSection, DWORD* error) {
  *error = 0;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD cause = GetLastError();
    if (cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND) return DataFileFault::kNone;
    *error = cause;
    return DataFileFault::kUnreadable;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *error = ERROR_ACCESS_DENIED;
    return DataFileFault::kFolder;
  }
  if (attributes & FILE_ATTRIBUTE_DEVICE) {
    *error = ERROR_ACCESS_DENIED;
    return DataFileFault::kNotAFile;
  }
  if (!ini) return DataFileFault::kNone;
  std::vector<WCHAR> names;
  if (!SectionNames(path, names, error)) return DataFileFault::kUnreadable;
  if (names.empty()) {
    *error = ERROR_INVALID_DATA;
    return IsEmptyFile(path) ? DataFileFault::kEmpty : DataFileFault::kNoSection;
  }
  if (modelSection && !HasSection(names, u"PRINTERINFO")) {
    *error = ERROR_INVALID_DATA;
    return DataFileFault::kNoPrinterInfo;
  }
  return DataFileFault::kNone;
}

DWORD ProfileReadError(LPCWSTR file) {
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_SUCCESS:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_MORE_DATA:
      return 0;
    case ERROR_ACCESS_DENIED: {
      const DWORD attributes = file ? GetFileAttributesW(file) : INVALID_FILE_ATTRIBUTES;
      SetLastError(error);
      return attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0
                 ? 0
                 : error;
    }
    default:
      return error;
  }
}

bool CheckModelFiles(LPCWSTR modelName, DataFileProblem* problem) {
  return CheckIndexedFile(modelName, u"DefaultFile", true, true, problem) &&
         CheckIndexedFile(modelName, u"CustomFile", true, false, problem);
}

bool FindDataFileProblem(LPCWSTR modelName, DataFileProblem* problem) {
  // The index file names every other file: missing, it is the fault.
  WCHAR index[MAX_PATH];
  if (GetIndexFilePath(index, MAX_PATH) && !CheckFile(index, true, false, problem, true)) return false;
  // The common paper list is named when missing too: without it the model
  // offers no paper.
  if (!CheckIndexedFile(u"Common", u"InitDataFile1", false, false, problem) ||
      !CheckIndexedFile(u"Common", u"InitDataFile2", true, false, problem, true) ||
      !CheckIndexedFile(u"Common", u"InitDataFile3", true, false, problem) || !CheckModelFiles(modelName, problem))
    return false;
  return !SettingsIniPath[0] || Check(SettingsIniPath, false, false, problem);
}
