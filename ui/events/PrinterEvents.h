// The spooler's printer and driver events: a printer installed, its cache
// refreshed or its attributes changed, the driver upgraded or deleted, and
// the question whether a job may print.
#pragma once

#include "platform/Win32.h"

KTRV_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, int driverEvent, DWORD flags, LPARAM lParam);
KTRV_EXPORT BOOL DrvUpgradePrinter(DWORD level, LPBYTE driverUpgradeInfo);
KTRV_EXPORT BOOL DrvDriverEvent(DWORD driverEvent, DWORD level, LPBYTE driverInfo, LPARAM lParam);
KTRV_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);
