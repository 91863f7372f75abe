// The printer data values a PDEV reads once at enable, and the DLL-wide
// driver path the module binding looks in first.
#pragma once

#include "Pdev.h"
#include "platform/Win32.h"

// Division, DefaultFont, DrvComp, ColorModule3, VuzedIvori3 and
// CompressModule3 into their PDEV fields, with the fall-backs for missing,
// unreadable, out-of-range or too long values.
void ReadPrinterDataSettings(PDEV* pdev);

// The driver file's path (at most 259 characters) kept for the process.
// False, with the old path kept, for a null or longer path.
bool SetDriverPath(LPCWSTR path);
void CopyDriverPath(WCHAR (&out)[MAX_PATH]);
