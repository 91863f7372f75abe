// Helpers the predefined controls share (internal).
#pragma once

#include "Window.h"
#include "platform/CommCtrl.h"

namespace platform::ui {

struct FontHolder {
  HFONT font = nullptr;
};
// WM_SETFONT / WM_GETFONT for a control; true when handled.
bool HandleFont(FontHolder& holder, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
DWORD StyleOf(HWND window);
std::u16string TextOf(HWND window);
// Sets the window text without WM_SETTEXT.
void SetTextQuietly(HWND window, const std::u16string& text);
// WM_NOTIFY to the parent: fills the header's window, id and code.
LRESULT NotifyCode(HWND control, UINT code, NMHDR* header);
void Repaint(HWND window);
// The DrawTextW format of a text static of this style.
UINT StaticTextFormat(DWORD style);

// User actions on controls (UiHost.h forwards to these).
void ClickUpDown(HWND updown, bool up);
void MoveTrackBar(HWND track, int code, int position);
void ClickScrollBar(HWND bar, int code);
bool ChooseListItem(HWND control, int index, bool additive, bool doubleClick);

}  // namespace platform::ui
