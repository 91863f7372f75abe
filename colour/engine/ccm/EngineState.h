// What the colour engine keeps between calls: its own module handle (for the
// built-in sRGB profile) and the path of the colour data module, built once
// at start-up from the module's directory and its RCDATA resource
// "IDR_CMDT_DLLNAME". Everything else lives for one call.
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

namespace ktrv::colourengine {

// Paths are 8-bit texts of at most this many bytes with their terminator.
inline constexpr std::size_t kEnginePathChars = MAX_PATH;

// Start-up for the process attach of `module`:
// - TRUE with the module kept and the data-module path built;
// - FALSE (refuse the load) when the module's own path cannot be had (the
//   call failed), when the module has no usable "IDR_CMDT_DLLNAME" resource,
//   or when its path or the data-module path would not fit in
//   kEnginePathChars.
BOOL StartEngine(HMODULE module);

// The module given to StartEngine; null before.
HMODULE EngineModule();
// The data-module path; empty when it could not be built.
const char* DataModulePath();

// The directory of `modulePath` (up to and with its last '\\'; nothing when
// it has none) followed by the `nameLength` bytes of `name`, terminated, in
// `out`. False, with `out` empty, when that does not fit in kEnginePathChars.
bool ComposeDataModulePath(const char* modulePath, const char* name, std::size_t nameLength,
                           char (&out)[kEnginePathChars]);

// An 8-bit path in the ANSI code page as a terminated wide path. False for a
// null or empty path, one without a terminator within kEnginePathChars, or
// one that does not convert.
bool WidePathOf(const char* path, WCHAR (&out)[kEnginePathChars]);

// Keeps `module` for the engine's own resources, without a data-module path
// (tests that link the engine and give it a module loaded as a data file).
void UseEngineModule(HMODULE module);
// Forgets the module and the path (tests that start the engine by hand).
void ResetEngineState();

}  // namespace ktrv::colourengine
