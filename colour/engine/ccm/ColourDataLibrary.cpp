#include "ColourDataLibrary.h"

#include <cstdio>

#include "EngineErrors.h"
#include "EngineState.h"
#include "platform/WinBase.h"

namespace ktrv::colourengine {

ColourDataLibrary::ColourDataLibrary() {
  const char* path = DataModulePath();
  if (path[0] != '\0') m_module = LoadLibraryA(path);
  if (m_module == nullptr && path[0] != '\0' && GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
    m_outOfMemory = true;
    SignalEngineError(EngineError::kOutOfMemory, "the colour data module cannot be loaded");
  } else if (m_module == nullptr) {
    const DWORD error = path[0] != '\0' && GetLastError() != 0 ? GetLastError() : ERROR_MOD_NOT_FOUND;
    NoteModuleFailure(error);
    // The caller's job cannot be printed without it: the debug output says
    // which file it is.
    char line[kEnginePathChars + 96];
    std::snprintf(line, sizeof line, "colour engine: the colour data module %s cannot be loaded (error %lu)",
                  path[0] != '\0' ? path : "(no name)", static_cast<unsigned long>(error));
    OutputDebugStringA(line);
    ReportMissing("the colour data module cannot be loaded");
  }
}

ColourDataLibrary::~ColourDataLibrary() {
  if (m_module != nullptr) FreeLibrary(m_module);
}

void (*ColourDataLibrary::Bind(const char* name))() {
  if (m_module == nullptr) return nullptr;
  FARPROC proc = GetProcAddress(m_module, name);
  if (proc == nullptr) {
    NoteModuleFailure(ERROR_PROC_NOT_FOUND);
    char line[kEnginePathChars + 96];
    std::snprintf(line, sizeof line, "colour engine: the colour data module %s lacks the entry point %s",
                  DataModulePath(), name);
    OutputDebugStringA(line);
    ReportMissing(name);
    return nullptr;
  }
  return reinterpret_cast<void (*)()>(proc);
}

CMS_TableManager* ColourDataLibrary::OpenDirectory() {
  getinstFn open = reinterpret_cast<getinstFn>(Bind("getinst"));
  // delinst is bound before the directory is made, so that one is never
  // left behind for want of it.
  if (open == nullptr || Bind("delinst") == nullptr) return nullptr;
  SetLastError(ERROR_SUCCESS);
  CMS_TableManager* instance = open();
  if (instance == nullptr && GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
    m_outOfMemory = true;
    SignalEngineError(EngineError::kOutOfMemory, "colour data directory");
  } else if (instance == nullptr)
    ReportMissing("getinst");
  return instance;
}

void ColourDataLibrary::CloseDirectory(CMS_TableManager* instance) {
  delinstFn close = reinterpret_cast<delinstFn>(Bind("delinst"));
  if (close != nullptr) close(instance);
}

void ColourDataLibrary::ReportMissing(const char* what) { SignalEngineError(EngineError::kDataModule, what); }

}  // namespace ktrv::colourengine
