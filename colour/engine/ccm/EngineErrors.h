// How the colour engine tells why it failed. Its exports keep their contract
// results (null, 0, a DCS result code); the reason goes to one process-wide
// sink, which tests and tools may install, with a code and a short detail.
//
// An export during which memory ran out (kOutOfMemory) returns with the
// platform's last error set to ERROR_NOT_ENOUGH_MEMORY, so that a caller on
// the other side of the module boundary can see it; one during which the
// colour data module could not be loaded or bound, with the loader's error.
#pragma once

#include "platform/WinTypes.h"

namespace ktrv::colourengine {

enum class EngineError {
  kNone,
  kInvalidArgument,
  kOutOfMemory,
  kProfileUnreadable,      // a profile file or resource that cannot be read
  kProfileInvalid,         // profile bytes the ICC library refuses
  kUnsupportedColorSpace,  // a logical colour space the engine does not take
  kDataModule,             // the colour data module or one of its tables is missing
  kBadTransformBlock,      // a transform block whose sizes do not add up
  kDensityText,            // a measured-density text that cannot be parsed
};

// The text of a code ("unknown error" for none of them).
const char* EngineErrorText(EngineError error);

using EngineErrorSink = void (*)(void* context, EngineError error, const char* detail);

// Installs the sink (null removes it). Process-wide; no locks, as the engine
// is called one request at a time.
void SetEngineErrorSink(EngineErrorSink sink, void* context);
// Reports an error: remembered as the last one and passed to the sink.
void SignalEngineError(EngineError error, const char* detail);
// The last error signalled (kNone before the first and after a reset).
EngineError LastEngineError();
void ResetLastEngineError();

// The colour data module could not be loaded (the loader's error) or lacks
// a function (ERROR_PROC_NOT_FOUND): the export returns with that error,
// unless memory ran out. The first one of a call counts.
void NoteModuleFailure(DWORD error);

// Brackets one call of an export (ExportCall call; on entry). The last error
// is set when the call returns, after the platform calls that clear it on
// the way out: ERROR_SUCCESS unless memory ran out or the data module
// failed, so that a caller reads a cause from it only for those (a cache
// file the engine could not open on the way is none).
class ExportCall {
 public:
  ExportCall();
  ~ExportCall();
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;
};

}  // namespace ktrv::colourengine
