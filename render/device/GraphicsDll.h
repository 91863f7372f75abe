// The exports of the printer graphics DLL KTRV_UM. GDI finds the DDI hooks
// only through the table DrvEnableDriver fills.
#pragma once

#include "platform/Win32.h"
#include "platform/WinDdi.h"

// Answers DRVQUERY_USERMODE only: *pcbNeeded = 4, and with a buffer of at
// least 4 bytes TRUE is stored there and returned; FALSE otherwise.
KTRV_EXPORT BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);
// FALSE for an engine version below 0x20000 or a record smaller than
// DRVENABLEDATA; otherwise the driver version 0x20000 and the 25 hooks.
KTRV_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
// Frees the model table.
KTRV_EXPORT VOID DrvDisableDriver();
KTRV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
