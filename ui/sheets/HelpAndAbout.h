// Small pieces every page shares: the context-help popups, the link font,
// the capability file's logo switch, and the About dialog (template 1800).
// Help and links go through HtmlHelpW and ShellExecuteW.
#pragma once

#include "SheetPages.h"

// Help goes to the help file the sheet's context resolved (the model's
// localised file, else the driver's); without one no help call is made.
//
// The popup of the control's help id from `table` (rows ended by control
// 0); nothing for a control that is not in the table.
void ShowContextHelp(HWND control, const ControlHelp* table, const SheetContext* context);
// WM_HELP and WM_CONTEXTMENU of a page or dialog: the popup for the control
// the message names.
void HandleContextHelp(UINT message, WPARAM wParam, LPARAM lParam, const ControlHelp* table,
                       const SheetContext* context);
// The same for a page with the logo (kPageLogo): a right click on the logo
// shows nothing. True when the message was one of the two.
bool HandlePageContextHelp(HWND page, UINT message, WPARAM wParam, LPARAM lParam, const ControlHelp* table,
                           const SheetContext* context);
// A help context of the help file (PSN_HELP, help buttons).
void ShowHelpContext(HWND owner, const SheetContext* context, DWORD helpContext);

// The model section's `key` of the capability file, an address opened
// with the shell's default verb as it stands. Nothing is opened when the
// key is missing or empty, or longer than kAddressChars: cut to what the
// field holds, it would be another address.
inline constexpr DWORD kAddressChars = 522;
void OpenCapabilityAddress(HWND owner, HANDLE printer, LPCWSTR modelName, LPCWSTR key);

// The model's "TabURL" opened with the shell's default verb.
void OpenSupportUrl(HWND owner, HANDLE printer, LPCWSTR modelName);

// The capability file's "NewLogo" of the model: 1 selects the newer logos.
int GetNewLogoCapability(HANDLE printer, LPCWSTR modelName);
// The underlined "Verdana" copy of the page's font; the caller deletes it.
HFONT CreateLinkFont(HWND page);

// The logo and the support link of a page: the link shows the model's
// "TabLinkName" and only while the model also has a "TabURL".
inline constexpr int kPageLogo = 60;
inline constexpr int kPageLink = 70;
void ShowLinkAndLogo(HWND page, const SheetContext* context);
// WM_SETCURSOR over the logo or link (the hand while the model has an
// address) and WM_CTLCOLORSTATIC of the link (the link font, made once in
// *font; the page deletes it). True when handled, the answer in *result.
bool HandleLinkMessage(HWND page, const SheetContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                       HFONT* font, INT_PTR* result);

inline constexpr WORD kAboutTemplate = 1800;
KTRV_EXPORT INT_PTR AboutDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
