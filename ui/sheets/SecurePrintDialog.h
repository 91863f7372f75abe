// The secure-print dialog: the job name, the four-digit PIN and the two
// job-type options of a proof or secure job. One procedure serves template
// 1100 (from the Job Options page) and 1101 (the print-time prompt).
//
// The PIN lives only in the DEVMODE (p724) and in the masked edit: it is
// never logged, and nothing here copies it anywhere else.
#pragma once

#include "SheetContext.h"

inline constexpr WORD kSecurePrintTemplate = 1100;
inline constexpr WORD kSecurePromptTemplate = 1101;
inline constexpr int kSecureJobNameChars = 16;

// Runs the dialog of `templateId` over `owner` on the context's edited
// DEVMODE: 1 (OK: p728, p724 and p808 written together) or 2 (Cancel:
// nothing written).
INT_PTR RunSecurePrintDialog(HWND owner, SheetContext* context, WORD templateId);

// Whether a job name may be stored: 0..16 characters of 32..126, no '"'.
bool IsValidSecureJobName(LPCWSTR name);

KTRV_EXPORT INT_PTR SecurePrintDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
