// The commands' words for a platform error's cause (ktrvcli::ErrorText,
// declared with the option parser): kept with the failure causes, as they
// fall back on the platform's own names.
#include "Cli.h"
#include "CommandFailure.h"

namespace ktrvcli {

std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "file not found";
    case ERROR_PATH_NOT_FOUND: return "folder not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "invalid handle";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "out of memory";
    case ERROR_INVALID_DATA: return "invalid data";
    case ERROR_WRITE_FAULT: return "write fault";
    case ERROR_DISK_FULL: return "disk full";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_INSUFFICIENT_BUFFER: return "buffer too small";
    case ERROR_MOD_NOT_FOUND: return "module not found";
    case ERROR_PROC_NOT_FOUND: return "entry point not found";
    case ERROR_INVALID_PRINTER_NAME: return "no such printer";
    case ERROR_DLL_INIT_FAILED: return "module initialisation failed";
    case ERROR_INTERNAL_ERROR: return "internal error";
    // The platform's own text ("registry damaged", "unknown printer driver"),
    // "error <n>" for a code it does not name either.
    default: return platform::ErrorText(code);
  }
}

std::string Because(DWORD code) { return code ? " (" + ErrorText(code) + ktrvtools::HiveDamage(code) + ")" : ""; }

}  // namespace ktrvcli
