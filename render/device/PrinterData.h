// The printer data values a PDEV reads once at enable, and the DLL-wide
// driver path the module binding looks in first.
#pragma once

#include "Pdev.h"
#include "platform/Win32.h"

// Division, DefaultFont, DrvComp, ColorModule3, VuzedIvori3 and
// CompressModule3 into their PDEV fields, with the fall-backs for missing,
// unreadable, out-of-range or too long values.
void ReadPrinterDataSettings(PDEV* pdev);

// The printer data value "OverlayFile" (a string): the path of the overlay
// file a deployment lays over every page; none when the value is missing or
// empty. Read for every page a form is merged into. 0 with the path (empty for none); else
// the reason it cannot be used (ERROR_INVALID_DATA: not a string of at most
// MAX_PATH characters; or the error of reading it), the path empty.
inline constexpr const WCHAR* kOverlayFileValue = u"OverlayFile";
DWORD ReadOverlayFileSetting(HANDLE printer, WCHAR (&path)[MAX_PATH + 1]);

// The driver file's path (at most 259 characters) kept for the process.
// False, with the old path kept, for a null or longer path.
bool SetDriverPath(LPCWSTR path);
void CopyDriverPath(WCHAR (&out)[MAX_PATH]);
