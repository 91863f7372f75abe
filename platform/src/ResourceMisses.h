// The record of resources and dialog items asked for and not found
// (internal side of platform::RecordResourceMisses).
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// True while misses are recorded (cheap to ask on every lookup).
bool RecordingResourceMisses();
// A resource the module lacks: `name` a number (MAKEINTRESOURCEW) or a name,
// `language` the one asked for when only it is missing (0: none asked). A
// handle that names no live module is noted as such. Call with or without
// LoaderLock() held.
void NoteResourceMiss(const char* kind, HMODULE module, LPCWSTR name, WORD language = 0);
// A dialog item the dialog lacks (`templateId`: the template it was made
// from), or with `liveDialog` false one asked of a handle that names no
// live window.
void NoteControlMiss(bool liveDialog, unsigned templateId, unsigned id);
// GetDlgItem for the dialog manager's own use (the Cancel button Escape
// and dismissal press, the default button Return presses): no lookup of
// the caller's, so a dialog without that item records no miss.
HWND OwnDlgItem(HWND dialog, int id);
// A call other than a resource lookup given a handle that names no live
// module: "module" (FreeLibrary) or "procedure" (GetProcAddress, `name` the
// procedure's).
void NoteDeadModule(const char* kind, const char* name);

}  // namespace platform
