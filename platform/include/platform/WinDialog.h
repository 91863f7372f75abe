// The dialog manager of the platform stand-in, written from the public
// documentation: dialogs built from DLGTEMPLATE and DLGTEMPLATEEX templates
// (as windres compiles them) with real controls of their classes, modal
// dialogs run by a scripted runner, modeless dialogs for property pages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/WinUser.h"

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

// Builds a dialog from a template in memory: the dialog (class "#32770"
// unless the template names one; window procedure DefDlgProcW with `proc` in
// DWLP_DLGPROC), its font (DS_SETFONT: WM_SETFONT to the dialog, then to each
// control), one window per control, each of its class (a control of a class
// that is not registered fails the dialog, or with DS_NOFAILCREATE is left
// out), sizes in dialog units mapped to pixels (MapDialogRect), then
// WM_INITDIALOG (wParam the first WS_TABSTOP control, lParam `param`); when
// the procedure returns TRUE the focus goes to that control.
// Null with ERROR_INVALID_PARAMETER for a null or malformed template (every
// count, string and item is checked against the memory that holds it).
// NOTE: the template must lie in a loaded module's resource (as
// LockResource gives it) or start a global or local heap block; the
// stand-in cannot know the extent of other memory and refuses it.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
// Runs a modal dialog: builds it as above with the owner disabled, then
// hands it to the script registered for its template (platform::
// SetTemplateScript, when the template is a module's RT_DIALOG resource) or
// else to the process-wide script (platform::SetDialogScript), pumping posted
// messages after each. A dialog still open after that is dismissed as Escape
// does it (WM_COMMAND IDCANCEL; IDCANCEL when the procedure does not end it);
// a dialog that no script handled is logged (platform::DialogLog). Then the
// owner is enabled again and the dialog destroyed.
// Returns the EndDialog value; -1 for a template that cannot be built, 0
// with ERROR_INVALID_WINDOW_HANDLE for an owner that is not a window.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
// Marks a modal dialog to end with `result` once the message being handled
// returns: its loop looks at the mark before it retrieves the next message
// (the script's next input), then enables the owner, destroys the dialog
// and returns `result` (a modeless dialog is hidden). FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a window that is no dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

namespace platform {
// Stands in for the user of a modal dialog: called once per dialog, after
// WM_INITDIALOG, with the dialog's window; it drives the dialog with
// SendMessageW and the input of UiHost.h and usually ends it (EndDialog or
// a click on IDOK/IDCANCEL). An empty function removes it. Both return the
// script they replace.
using DialogScript = std::function<void(HWND dialog)>;
DialogScript SetDialogScript(DialogScript script);
// For the dialogs built from the RT_DIALOG resource `templateId` of any module.
DialogScript SetTemplateScript(WORD templateId, DialogScript script);
void ClearTemplateScripts();
// Whether the modal dialog `dialog` has been ended (EndDialog), also once
// its loop has ended and destroyed it, for a script that asks whether the
// dialog took its OK or refused it.
bool DialogEnded(HWND dialog);
// Lines such as "dialog 2200: no script, cancelled", oldest first; taking
// them empties the log.
std::vector<std::string> TakeDialogLog();
// Number of windows that exist (0 once every dialog has returned).
int WindowCount();
}  // namespace platform
