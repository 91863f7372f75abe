// The record of resources and dialog items asked for and not found
// (internal side of platform::RecordResourceMisses).
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// True while misses are recorded (cheap to ask on every lookup).
bool RecordingResourceMisses();
// Notes a miss; `module` names the module looked in (null for a dialog
// item), `templateId` the dialog's template for a dialog item.
void NoteResourceMiss(const char* kind, HMODULE module, unsigned templateId, unsigned id);

}  // namespace platform
