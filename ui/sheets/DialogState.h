// The working state of one open dialog, kept with its window: two sheets of
// a process (an application showing two printers' properties, on one
// thread or on two) each open their own dialog of a kind, and what one
// remembers between its messages must not be the other's.
//
// The state is a heap object whose pointer sits in the dialog's
// GWLP_USERDATA (DWLP_USER keeps the sheet's context) from WM_INITDIALOG to
// WM_NCDESTROY.
#pragma once

#include <new>

#include "platform/WinUser.h"

// Makes the dialog's state (value-initialised); null when there is no
// memory for it (the dialog then has none and should end at once).
template <class State>
State* CreateDialogState(HWND dialog) {
  State* state = new (std::nothrow) State{};
  if (state) SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  return state;
}

// The dialog's state; null before WM_INITDIALOG made it, or after its release.
template <class State>
State* DialogStateOf(HWND dialog) {
  return reinterpret_cast<State*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// Releases the dialog's state (its WM_NCDESTROY).
template <class State>
void FreeDialogState(HWND dialog) {
  delete DialogStateOf<State>(dialog);
  SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
}
