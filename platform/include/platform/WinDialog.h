// Modal dialogs and the window calls they need, for a headless platform
// stand-in, written from the public documentation of the dialog manager.
//
// There is no screen and no message queue. DialogBoxIndirectParamW parses
// the template into a table of window records (the dialog and one child per
// control, with class, text, id, styles, parent and window longs), sends
// WM_INITDIALOG, hands the dialog to the test's script (see platform::
// below) and returns the value given to EndDialog. Messages are delivered
// at once by SendMessageW. The window table is meant to grow into the full
// window layer: records already carry what CreateWindowExW would fill in.
#pragma once

#include <functional>

#include "platform/WinTypes.h"

typedef INT_PTR (*DLGPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The fixed heads of a standard template and of its items (2-byte packed, as
// the template is only WORD aligned). Extended templates (DLGTEMPLATEEX) have
// no declared record; they are recognised by dlgVer 1 and signature 0xFFFF.
#pragma pack(push, 2)
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
};
struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
  WORD id;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

// ---- Messages ----------------------------------------------------------------------
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_SETFONT 0x0030
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define BM_CLICK 0x00F5
#define BN_CLICKED 0
#define WM_USER 0x0400

#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

// ---- Dialog results and standard control ids ----------------------------------------
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDC_STATIC (-1)

// ---- Styles ------------------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define DS_MODALFRAME 0x0080L
#define DS_SETFONT 0x0040L
#define DS_FIXEDSYS 0x0008L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L

// ---- Window longs ------------------------------------------------------------------------
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
// Extra bytes of a dialog window (x64 offsets).
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#define ERROR_INVALID_INDEX 1413L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L

// Runs a modal dialog from a template in memory: builds the dialog and its
// controls, sends WM_INITDIALOG (wParam the first WS_TABSTOP control, lParam
// `param`) to `proc`, then runs the test script (platform::SetDialogScript)
// unless the dialog already ended. A dialog still open after that is
// dismissed as Escape does it: WM_COMMAND IDCANCEL is sent, and when the
// procedure does not end the dialog then, it ends with IDCANCEL. Last comes
// WM_DESTROY and the records go.
// Returns the EndDialog value; -1 with ERROR_INVALID_PARAMETER for a null or
// malformed template (every count, string and item is checked against the
// memory that holds it), 0 with ERROR_INVALID_WINDOW_HANDLE for an owner
// that is not a window. The instance is recorded only (GWLP_HINSTANCE).
// NOTE: the template must lie in a loaded module's resource (as
// LockResource gives it) or start a global or local heap block; the
// stand-in cannot know the extent of other memory and refuses it with
// ERROR_INVALID_PARAMETER. No fonts exist: WM_SETFONT is never sent.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param);
// Marks a running modal dialog to end with `result` once the message being
// handled returns. FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that
// is no dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);

// Delivered at once. A dialog's procedure gets the message first; when it
// returns TRUE the result is the window's DWLP_MSGRESULT (WM_INITDIALOG: the
// procedure's own value). Otherwise, and for controls, the default handling:
// WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH on the window text; WM_CLOSE to a
// dialog sends it WM_COMMAND IDCANCEL; BM_CLICK on an enabled "Button" sends
// its parent WM_COMMAND (id, BN_CLICKED). Anything else gives 0.
// ERROR_INVALID_WINDOW_HANDLE (and 0) for a window that does not exist.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

BOOL IsWindow(HWND window);
HWND GetParent(HWND window);
// The first child with that id; null with ERROR_CONTROL_ID_NOT_FOUND.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
// Copies at most cch - 1 units and terminates; returns the units copied.
int GetWindowTextW(HWND window, LPWSTR out, int cch);
int GetWindowTextLengthW(HWND window);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR out, int cch);
// Predefined control classes keep the platform's names ("Button", "Edit",
// "Static", "ListBox", "ScrollBar", "ComboBox"); dialogs without a class
// in their template are "#32770".
int GetClassNameW(HWND window, LPWSTR out, int cch);
// Indexes: GWLP_USERDATA, GWLP_ID, GWL_STYLE, GWL_EXSTYLE, GWLP_HINSTANCE
// and GWLP_HWNDPARENT (these two read only here; GWLP_WNDPROC is not kept),
// and for dialogs DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER. Setting
// returns the previous value; an index the window lacks gives 0 with
// ERROR_INVALID_INDEX.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);

namespace platform {
// Stands in for the user of a modal dialog: called once per dialog, after
// WM_INITDIALOG, with the dialog's window; it drives the dialog with
// SendMessageW and friends and usually ends it (EndDialog or a click on
// IDOK/IDCANCEL). Process-wide; an empty function removes it. Returns the
// script it replaces.
using DialogScript = std::function<void(HWND dialog)>;
DialogScript SetDialogScript(DialogScript script);
// Number of windows that exist (0 once every dialog has returned).
int WindowCount();
}  // namespace platform
