// The path is bounded: the module's own path is taken into a buffer of
// kEnginePathChars and the data module's name is appended only when the
// result still fits. A path that would not fit refuses the load rather than
// leave an engine that can never find its data.
#include "EngineState.h"

#include <cstring>

#include "platform/WinModule.h"
#include "platform/WinString.h"

namespace ktrv::colourengine {

namespace {

HMODULE g_module = nullptr;
char g_dataModulePath[kEnginePathChars] = {};

constexpr const char* kDataModuleNameResource = "IDR_CMDT_DLLNAME";

}  // namespace

bool ComposeDataModulePath(const char* modulePath, const char* name, std::size_t nameLength,
                           char (&out)[kEnginePathChars]) {
  out[0] = '\0';
  if (modulePath == nullptr || name == nullptr) return false;
  const std::size_t pathLength = strnlen(modulePath, kEnginePathChars);
  if (pathLength == kEnginePathChars) return false;
  const char* slash = std::strrchr(modulePath, '\\');
  const std::size_t directoryLength = slash != nullptr ? std::size_t(slash - modulePath) + 1 : 0;
  if (directoryLength + nameLength >= kEnginePathChars) return false;
  std::memcpy(out, modulePath, directoryLength);
  std::memcpy(out + directoryLength, name, nameLength);
  out[directoryLength + nameLength] = '\0';
  return true;
}

BOOL StartEngine(HMODULE module) {
  g_dataModulePath[0] = '\0';
  char modulePath[kEnginePathChars];
  const DWORD length = GetModuleFileNameA(module, modulePath, DWORD(kEnginePathChars));
  // Without its own path (the call failed, or cut it short) the engine could
  // never load its data module: it refuses to load rather than fail later.
  if (length == 0 || length >= kEnginePathChars) return FALSE;
  HRSRC resource = FindResourceA(module, kDataModuleNameResource, MAKEINTRESOURCEA(10));
  HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  const char* name = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (name == nullptr) return FALSE;
  // The text is read only within the resource, terminated or not.
  const std::size_t nameLength = strnlen(name, SizeofResource(module, resource));
  if (nameLength == 0) return FALSE;
  if (!ComposeDataModulePath(modulePath, name, nameLength, g_dataModulePath)) return FALSE;
  g_module = module;
  return TRUE;
}

HMODULE EngineModule() { return g_module; }

const char* DataModulePath() { return g_dataModulePath; }

bool WidePathOf(const char* path, WCHAR (&out)[kEnginePathChars]) {
  out[0] = 0;
  const std::size_t length = path != nullptr ? strnlen(path, kEnginePathChars) : 0;
  if (length == 0 || length == kEnginePathChars) return false;
  const int units = MultiByteToWideChar(CP_ACP, 0, path, int(length), out, int(kEnginePathChars) - 1);
  if (units <= 0) {
    out[0] = 0;
    return false;
  }
  out[units] = 0;
  return true;
}

void UseEngineModule(HMODULE module) {
  g_module = module;
  g_dataModulePath[0] = '\0';
}

void ResetEngineState() {
  g_module = nullptr;
  g_dataModulePath[0] = '\0';
}

}  // namespace ktrv::colourengine
