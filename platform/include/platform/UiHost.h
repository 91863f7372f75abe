// Control of the headless user interface by tools and tests: pictures of
// bitmaps and windows, the GDI leak count, simulated user input, the answer
// queues of the message box and the common dialogs, the record of calls that
// would run programs or show help, popup menus, timers and the system
// colours. Driver code never calls these. The modal-dialog scripts are in
// WinDialog.h, the property-sheet host in PropertySheetHost.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinGdi.h"
#include "platform/WinUser.h"

namespace platform {

// ---- Pictures and the GDI ---------------------------------------------------------------
// Writes a bitmap, or the surface a DC draws on, as an 8-bit RGB PNG file
// (a Linux path). False when the object is not one or the file cannot be written.
bool WriteBitmapPng(HBITMAP bitmap, const std::string& path);
bool WriteDcPng(HDC dc, const std::string& path);
// Paints what is pending in the window's top level, then writes the
// window's own part of the picture (frame included).
bool WriteWindowPng(HWND window, const std::string& path);
// How much room a control's own text needs and has, in pixels, measured with
// the font and text layout its painting uses: a static's text wrapped as it
// is drawn, a button's, check box's or radio button's label on one line, a
// group box's title, the widest item of a list box or combo box as its row
// or selection field shows it. `room` leaves out what the control draws
// around the text (a push button's edges, a check box's box, a combo box's
// arrow button). None for a control that shows no text of its own (edits,
// pictures, owner-drawn controls, classes other than "Button", "Static",
// "ListBox" and "ComboBox").
struct ControlTextFit {
  SIZE needed;
  SIZE room;
  bool Fits() const { return needed.cx <= room.cx && needed.cy <= room.cy; }
};
std::optional<ControlTextFit> MeasureControlText(HWND control);
// Live GDI objects other than stock objects (pens, brushes, bitmaps, fonts,
// regions, palettes and DCs).
std::size_t GdiObjectCount();
// The call record: while on, each drawing call and each state change that
// decides how later calls draw adds a line, with its arguments in logical
// coordinates as the caller gave them: "Rectangle 56 38 144 162", "LineTo
// 144 39", "Polyline (1,2) (3,4)", "Polygon ...", "Ellipse ...", "StretchBlt
// 57 39 86 122 from 0 0 40 56 rop 0xCC0020", "BitBlt ...", "PatBlt ...",
// "ExtTextOut 57 39 opts 0x6 clip 56 38 62 51 \"1\"", "TextOut ...",
// "SelectObject pen 0 3 0x808040" (style, width, colour), "SelectObject brush
// 0 0xFFFFFF" (style, colour), "SetROP2 9", "SetStretchBltMode 3",
// "SelectClipRgn 56 38 145 163" (the region's box; "SelectClipRgn null"),
// "CreatePolygonRgn 1 (x,y) ..." (fill mode, points), "PaintRgn l t r b",
// "FrameRgn l t r b 2 2", "FillRect ...", "FrameRect ...", "DrawFocusRect
// ...", "LoadBitmap 340". Turning it on clears the record.
void RecordGdiCalls(bool on);
std::vector<std::string> TakeGdiCalls();

// ---- Message loop ---------------------------------------------------------------------------
// Delivers the posted messages, then paints every window with a pending
// update region (parents before children). The stand-in paints only when
// asked: here, in UpdateWindow, RedrawWindow with RDW_UPDATENOW, PaintAll
// and WriteWindowPng.
void PumpMessages();
// Paints the window and its descendants (null: every window).
void PaintAll(HWND window);
// Messages posted and not yet delivered.
std::vector<MSG> PostedMessages();
// Sends WM_TIMER for every timer set (to its procedure when it has one).
void FireTimers();

// ---- Input -------------------------------------------------------------------------------------
// Mouse input in the client coordinates of `window`, delivered as the
// platform does: to the window holding the capture when there is one, never
// to a disabled window, and from a window that the hit test finds
// transparent (HTTRANSPARENT) to the window below it; the buttons' wParam
// carries MK_CONTROL and MK_SHIFT from the key state. A move first sends WM_SETCURSOR, and WM_MOUSELEAVE to a
// window that asked for it (TrackMouseEvent TME_LEAVE) and is left.
void MouseMove(HWND window, int x, int y);
void MouseDown(HWND window, int x, int y);
void MouseUp(HWND window, int x, int y);
// Down and up at the centre of the window's client area (a user's click).
void Click(HWND window);
void DoubleClick(HWND window, int x, int y);
// The right button, then WM_CONTEXTMENU (screen coordinates) to the window.
void RightClick(HWND window, int x, int y);
// A key pressed and released at the focus, through the dialog manager:
// Tab moves the focus, Return presses the default button, Escape sends
// IDCANCEL, arrows go to a control that wants them (WM_GETDLGCODE
// DLGC_WANTARROWS) or else move within the group; other keys reach the focus
// as WM_KEYDOWN, WM_CHAR (printable keys, Space and Backspace) and WM_KEYUP.
void PressKey(UINT key);
// Focuses the control and types the text into it (one WM_CHAR each).
void TypeText(HWND control, std::u16string_view text);
// One WM_CHAR to the control, without changing the focus.
void TypeChar(HWND control, WCHAR c);
// The user picks an item of a list box, combo box or list view, as a click
// does: the selection changes and the parent is told (LBN_SELCHANGE with
// LBS_NOTIFY; CBN_SELCHANGE; LVN_ITEMCHANGING/LVN_ITEMCHANGED and NM_CLICK).
// `additive` holds Ctrl. False for an index the control lacks.
bool ChooseItem(HWND control, int index, bool additive = false);
bool DoubleClickItem(HWND control, int index);
// One click on an arrow of an up-down control or a scroll bar (up: the up
// or left arrow).
void ClickSpin(HWND control, bool up);
// A trackbar moved by the user: a TB_* code (TB_THUMBPOSITION with `position`).
void MoveTrackBar(HWND track, int code, int position = 0);
// F1 on a control: WM_HELP with the control's help id.
void PressHelp(HWND control);
// Key states that GetKeyState reports (VK_CONTROL, VK_SHIFT, VK_MENU, ...).
void SetKeyDown(int key, bool down);
void ClearKeys();

// ---- Answer queues and records ----------------------------------------------------------------
// Lookups that found nothing while recording is on: "string" (LoadStringW),
// "bitmap", "icon", "cursor", "dialog" or "resource" (FindResourceW/ExW and
// the calls built on them, the resource enumerations, LoadCursorW; a module
// without resources lacks every one), "control" (GetDlgItem and the calls
// built on it, and each id of the range CheckRadioButton is given, in a
// dialog made from template `templateId`, 0 for one made in memory). Each
// of these calls given a handle that names no live module or window is
// recorded too, with `deadHandle`, and so are FreeLibrary (kind "module")
// and GetProcAddress ("procedure") given one.
struct ResourceMiss {
  std::string kind;
  std::u16string module;  // file name of the module looked in; empty for a control or a dead handle
  unsigned templateId;
  unsigned id;                  // the number looked for; 0 for a name
  std::u16string name = {};     // the name looked for, when it is no number
  WORD language = 0;            // the language asked for, when only it is missing
  bool deadHandle = false;      // the module or window handle given names nothing live
};
void RecordResourceMisses(bool on);
std::vector<ResourceMiss> TakeResourceMisses();

struct MessageBoxCall {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
  int answer;
};
void QueueMessageBoxAnswer(int answer);
std::vector<MessageBoxCall> TakeMessageBoxCalls();

struct ChooseColorCall {
  HWND owner;
  DWORD flags;
  COLORREF initial;
  bool chosen;
};
// nullopt: the user cancels.
void QueueChooseColorAnswer(std::optional<COLORREF> answer);
// In the next colour chooser the user puts `colour` into custom colour
// `slot` (0..15) before OK or Cancel, as the chooser's own custom-colour
// edit does; nothing happens to a chooser without a custom table.
void QueueChooseColorCustomColour(int slot, COLORREF colour);
std::vector<ChooseColorCall> TakeChooseColorCalls();

struct ChooseFontAnswer {
  LOGFONTW font;
  int pointSize;  // tenths of a point
  COLORREF color;
};
void QueueChooseFontAnswer(std::optional<ChooseFontAnswer> answer);
// Number of ChooseFontW calls since the last take.
int TakeChooseFontCallCount();
struct ChooseFontCall {
  HWND owner;
  DWORD flags;
  LOGFONTW initial;  // the font the chooser opened on
  bool chosen;
};
// The ChooseFontW calls since the last take (of either kind).
std::vector<ChooseFontCall> TakeChooseFontCalls();

// ShellExecuteW, HtmlHelpW, WinHelpW and CreateProcessW: never run, recorded.
// ShellExecuteW answers 42 (started), or 2 (file not found) while a fault
// injected for "ShellExecuteW" lasts.
struct ShellCall {
  std::string function;
  std::u16string operation;
  std::u16string file;
  std::u16string parameters;
  UINT command;
  ULONG_PTR data;
};
std::vector<ShellCall> TakeShellCalls();

// MessageBeep calls since the last take.
int TakeBeepCount();

// ---- Popup menus ------------------------------------------------------------------------------
struct MenuItem {
  UINT flags;
  UINT_PTR id;
  std::u16string text;
};
// Chooses an item of a popup menu shown by TrackPopupMenu (0: none); empty
// removes it.
using MenuChooser = std::function<UINT_PTR(const std::vector<MenuItem>& items)>;
void SetMenuChooser(MenuChooser chooser);
// The items of the last menu shown.
std::vector<MenuItem> LastPopupMenu();

// ---- Display ------------------------------------------------------------------------------------
// Turns the display into a 256-colour palette device (default: true colour)
// and resets its system palette to the 20 static colours: GetDeviceCaps
// then reports RC_PALETTE, SIZEPALETTE 256 and 8 bits for the display and
// bitmaps compatible with it, colours drawn there take the nearest system
// palette colour, and RealizePalette in the foreground puts a palette's
// missing colours (and its PC_RESERVED ones) into free system entries,
// returning how many it changed.
void SetPaletteDisplay(bool on);

// ---- System colours ----------------------------------------------------------------------------
// The colours GetSysColor reports (fixed defaults; COLOR_BTNFACE 0xF0F0F0,
// COLOR_BTNSHADOW 0xA0A0A0, COLOR_BTNHIGHLIGHT 0xFFFFFF, COLOR_WINDOWFRAME
// 0x646464, COLOR_GRAYTEXT 0x6D6D6D).
void SetSysColor(int index, DWORD color);

}  // namespace platform
