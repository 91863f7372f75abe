#include "EngineErrors.h"

#include "platform/WinBase.h"

namespace ktrv::colourengine {

namespace {

struct ErrorText {
  EngineError error;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {EngineError::kNone, "no error"},
    {EngineError::kInvalidArgument, "invalid argument"},
    {EngineError::kOutOfMemory, "out of memory"},
    {EngineError::kProfileUnreadable, "profile cannot be read"},
    {EngineError::kProfileInvalid, "profile is not usable"},
    {EngineError::kUnsupportedColorSpace, "colour space not supported"},
    {EngineError::kDataModule, "colour data module or table missing"},
    {EngineError::kBadTransformBlock, "transform block damaged"},
    {EngineError::kDensityText, "density text cannot be parsed"},
};

EngineErrorSink g_sink = nullptr;
void* g_context = nullptr;
EngineError g_last = EngineError::kNone;
bool g_outOfMemoryInCall = false;
DWORD g_moduleErrorInCall = 0;

}  // namespace

const char* EngineErrorText(EngineError error) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.error == error) return e.text;
  }
  return "unknown error";
}

void SetEngineErrorSink(EngineErrorSink sink, void* context) {
  g_sink = sink;
  g_context = sink != nullptr ? context : nullptr;
}

void SignalEngineError(EngineError error, const char* detail) {
  g_last = error;
  if (error == EngineError::kOutOfMemory) g_outOfMemoryInCall = true;
  if (g_sink != nullptr) g_sink(g_context, error, detail != nullptr ? detail : "");
}

EngineError LastEngineError() { return g_last; }

void ResetLastEngineError() { g_last = EngineError::kNone; }

void NoteModuleFailure(DWORD error) {
  if (g_moduleErrorInCall == 0) g_moduleErrorInCall = error;
}

ExportCall::ExportCall() {
  g_outOfMemoryInCall = false;
  g_moduleErrorInCall = 0;
}

ExportCall::~ExportCall() {
  if (g_outOfMemoryInCall)
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  else if (g_moduleErrorInCall != 0)
    SetLastError(g_moduleErrorInCall);
  else
    SetLastError(ERROR_SUCCESS);  // what the engine's own file calls left is no cause
  g_outOfMemoryInCall = false;
  g_moduleErrorInCall = 0;
}

}  // namespace ktrv::colourengine
