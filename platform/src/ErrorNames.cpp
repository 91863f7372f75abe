// Names and short descriptions of the last-error codes the stand-in and the
// driver report, for the messages of tools and tests.
#include <string>

#include "platform/Control.h"

namespace {

struct ErrorEntry {
  DWORD code;
  const char* name;
  const char* text;
};

constexpr ErrorEntry kErrors[] = {
    {0, "ERROR_SUCCESS", "no error"},
    {1, "ERROR_INVALID_FUNCTION", "invalid function"},
    {2, "ERROR_FILE_NOT_FOUND", "file not found"},
    {3, "ERROR_PATH_NOT_FOUND", "path not found"},
    {4, "ERROR_TOO_MANY_OPEN_FILES", "too many open files"},
    {5, "ERROR_ACCESS_DENIED", "access denied"},
    {6, "ERROR_INVALID_HANDLE", "invalid handle"},
    {8, "ERROR_NOT_ENOUGH_MEMORY", "out of memory"},
    {13, "ERROR_INVALID_DATA", "invalid data"},
    {14, "ERROR_OUTOFMEMORY", "out of memory"},
    {18, "ERROR_NO_MORE_FILES", "no more files"},
    {29, "ERROR_WRITE_FAULT", "write fault"},
    {30, "ERROR_READ_FAULT", "read fault"},
    {32, "ERROR_SHARING_VIOLATION", "file in use"},
    {38, "ERROR_HANDLE_EOF", "end of file"},
    {39, "ERROR_HANDLE_DISK_FULL", "disk full"},
    {50, "ERROR_NOT_SUPPORTED", "not supported"},
    {63, "ERROR_PRINT_CANCELLED", "print job cancelled"},
    {80, "ERROR_FILE_EXISTS", "file exists"},
    {87, "ERROR_INVALID_PARAMETER", "invalid parameter"},
    {112, "ERROR_DISK_FULL", "disk full"},
    {120, "ERROR_CALL_NOT_IMPLEMENTED", "not implemented"},
    {122, "ERROR_INSUFFICIENT_BUFFER", "buffer too small"},
    {123, "ERROR_INVALID_NAME", "invalid name"},
    {124, "ERROR_INVALID_LEVEL", "invalid level"},
    {126, "ERROR_MOD_NOT_FOUND", "module not found"},
    {127, "ERROR_PROC_NOT_FOUND", "entry point not found"},
    {145, "ERROR_DIR_NOT_EMPTY", "folder not empty"},
    {161, "ERROR_BAD_PATHNAME", "bad path name"},
    {183, "ERROR_ALREADY_EXISTS", "already exists"},
    {193, "ERROR_BAD_EXE_FORMAT", "not a module"},
    {223, "ERROR_FILE_TOO_LARGE", "file too large / disk full"},
    {234, "ERROR_MORE_DATA", "more data"},
    {259, "ERROR_NO_MORE_ITEMS", "no more items"},
    {487, "ERROR_INVALID_ADDRESS", "invalid address"},
    {1004, "ERROR_INVALID_FLAGS", "invalid flags"},
    {1009, "ERROR_BADDB", "registry damaged"},
    {1010, "ERROR_BADKEY", "bad registry key"},
    {1011, "ERROR_CANTOPEN", "registry key cannot be opened"},
    {1012, "ERROR_CANTREAD", "registry key cannot be read"},
    {1013, "ERROR_CANTWRITE", "registry key cannot be written"},
    {1016, "ERROR_REGISTRY_IO_FAILED", "registry file cannot be read"},
    {1018, "ERROR_KEY_DELETED", "registry key deleted"},
    {1114, "ERROR_DLL_INIT_FAILED", "module initialisation failed"},
    {1223, "ERROR_CANCELLED", "cancelled"},
    {1359, "ERROR_INTERNAL_ERROR", "internal error"},
    {1400, "ERROR_INVALID_WINDOW_HANDLE", "invalid window handle"},
    {1413, "ERROR_INVALID_INDEX", "invalid index"},
    {1421, "ERROR_CONTROL_ID_NOT_FOUND", "control not found"},
    {1460, "ERROR_TIMEOUT", "timed out"},
    {1797, "ERROR_UNKNOWN_PRINTER_DRIVER", "unknown printer driver"},
    {1801, "ERROR_INVALID_PRINTER_NAME", "unknown printer"},
    {1802, "ERROR_PRINTER_ALREADY_EXISTS", "printer already exists"},
    {1803, "ERROR_INVALID_PRINTER_COMMAND", "invalid printer command"},
    {1805, "ERROR_INVALID_ENVIRONMENT", "invalid environment"},
    {1812, "ERROR_RESOURCE_DATA_NOT_FOUND", "resource data not found"},
    {1813, "ERROR_RESOURCE_TYPE_NOT_FOUND", "resource type not found"},
    {1814, "ERROR_RESOURCE_NAME_NOT_FOUND", "resource not found"},
    {1815, "ERROR_RESOURCE_LANG_NOT_FOUND", "resource language not found"},
    {1906, "ERROR_INVALID_PRINTER_STATE", "printer busy"},
    {3004, "ERROR_SPL_NO_STARTDOC", "no document started"},
};

const ErrorEntry* Find(DWORD code) {
  for (const ErrorEntry& e : kErrors)
    if (e.code == code) return &e;
  return nullptr;
}

}  // namespace

namespace platform {

std::string ErrorName(DWORD code) {
  const ErrorEntry* e = Find(code);
  return e ? e->name : "error " + std::to_string(code);
}

std::string ErrorText(DWORD code) {
  const ErrorEntry* e = Find(code);
  return e ? e->text : "error " + std::to_string(code);
}

}  // namespace platform
