// The loader's record of a module (internal). An HMODULE is a pointer to
// one of these; it is valid only while the loader lists it.
#pragma once

#include <mutex>
#include <string>

#include "ResourceImage.h"
#include "platform/WinTypes.h"

namespace platform {

struct ModuleRecord {
  enum class Kind { kCode, kDataFile, kProcessImage };
  enum class State { kAttaching, kReady, kDetaching };

  Kind kind = Kind::kCode;
  State state = State::kReady;
  std::u16string winPath;  // normalised Windows path it was loaded from
  std::string canonical;   // realpath of the Linux file
  unsigned long long fileDev = 0, fileIno = 0;  // identity of the file loaded (code modules)
  void* library = nullptr;  // dlopen handle (code modules)
  const void* linkMap = nullptr;  // identifies the library in dladdr answers
  long references = 0;
  unsigned long long loadOrder = 0;
  ResourceImage resources;
};

// Held while DllMain runs, as the platform's loader lock is; recursive
// because DllMain may load other modules.
std::recursive_mutex& LoaderLock();

// The record behind a handle, null standing for the process image; null
// when the handle names no listed module. Call with LoaderLock() held.
ModuleRecord* LookupModule(HMODULE module);

// Bytes from `address` to the end of the resource data that holds it, in any
// listed module; 0 when no resource holds it. Call with LoaderLock() held;
// the memory stays valid while it is held.
std::size_t ResourceBytesFrom(const void* address);
// The numeric id of the `type` resource whose data starts at `address`; 0
// when none does. Call with LoaderLock() held.
WORD ResourceIdAt(const void* address, WORD type);

}  // namespace platform
