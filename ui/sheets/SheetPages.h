// The page plumbing of the property sheets. A page is a description (its
// template, title and dialog procedure) in a sheet's page table; the sheet
// creates the pages from the table in order, each with the SheetContext as
// its lParam. A page procedure keeps the context in its dialog's user data
// and hands the messages every page treats alike to
// HandleCommonPageMessage; ui/sheets/README.md says how to add a page or a
// control.
#pragma once

#include "PageRoutines.h"
#include "SheetContext.h"
#include "platform/CommCtrl.h"
#include "platform/WinDialog.h"

// A context help row: the control and its help id; rows end with control 0.
struct ControlHelp {
  int control;
  DWORD helpId;
};

struct PageDescription {
  WORD templateId;  // in the dialog module (resolved through its languages)
  UINT titleId;     // in the text module
  DLGPROC proc;
};

// The document sheet's pages, in order: Setup, Job Options, Colour.
extern const PageDescription kDocumentSheetPages[3];

// The context of a page (its dialog's DWLP_USER); null before WM_INITDIALOG.
SheetContext* PageContext(HWND page);

// WM_INITDIALOG of a page: keeps the context of the PROPSHEETPAGEW in
// lParam, takes the sheet's font (DialogFont) and gives it to the page's
// controls, then loads the page's control texts. Returns the context.
SheetContext* InitSheetPage(HWND page, LPARAM lParam, const ControlText* texts);

// PSN_APPLY of a page: the applied bit, the shipped watermarks a restore
// asked for stored, then the commit with the edited settings, all of it or
// none. False, with the bit cleared, nothing stored and the user told over
// `page` why, when the watermarks could not be stored or the commit could
// not store the settings (a device sheet's installed options, after which
// the watermarks go back): the page then refuses the OK or Apply
// (PSNRET_INVALID_NOCHANGEPAGE) and the sheet stays open. PSN_RESET clears
// the bit.
bool ApplySheetPage(SheetContext* context, HWND page = nullptr);
void ResetSheetPage(SheetContext* context);

// The messages every page treats alike: WM_INITDIALOG (as InitSheetPage
// with `texts`) and WM_NOTIFY (PSN_APPLY and PSN_RESET as above; every
// notification answers TRUE with DWLP_MSGRESULT left as the sheet set it).
// Returns true when the message was handled, with the procedure's result.
bool HandleCommonPageMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, const ControlText* texts,
                             INT_PTR* result);

// The pages' dialog procedures (exported).
KTRV_EXPORT INT_PTR SetupDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
KTRV_EXPORT INT_PTR JobOptionDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
KTRV_EXPORT INT_PTR ImageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The first page's callback: at PSPCB_RELEASE the settings are committed
// (without the edited copy) when the context still exists. Always 1.
UINT DocumentSheetPageCallback(HWND window, UINT message, PROPSHEETPAGEW* page);
