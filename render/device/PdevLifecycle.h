// The life of a PDEV: built by DrvEnablePDEV, completed with the engine's
// handle, handed a job in progress by DrvResetPDEV and freed by
// DrvDisablePDEV.
//
// Who frees what: DrvDisablePDEV (FreePdev) frees the dither matrix, the
// stretch buffer, the palette, the secure job name, the nine job texts, the
// job-information command, the application name, the extra job data, the
// twelve transform block copies, the screen matrices, the brush cache and
// the page's form copy, then the block itself. The page planes, band memory and surfaces are
// DrvDisableSurface's; the document name, spool buffer, block buffers,
// module bindings, transform handles and overlay are the document end's.
// DrvResetPDEV moves what a job in progress owns to the new PDEV, so that
// the old one frees none of it.
#pragma once

#include "Pdev.h"
#include "platform/Win32.h"

// PDEV initialisation (the PDEV zero-filled, printerHandle set): defaults
// built and the caller's DEVMODE (if any) merged, resolution, job settings,
// page geometry, plane geometry, brush cache. FALSE on any failure.
BOOL InitializePdev(PDEV* pdev, LPCWSTR driverName, const DEVMODEW* pdm);

// Frees everything DrvDisablePDEV frees, the PDEV block last.
void FreePdev(PDEV* pdev);

// The PRINTER_INFO_2 / DRIVER_INFO_2 of a printer, read with the size probe
// (the first call must fail with ERROR_INSUFFICIENT_BUFFER); the caller
// frees the block (GlobalFree, LocalFree). Null when either call fails.
LPBYTE ReadPrinterInfo2(HANDLE printer);
LPBYTE ReadDriverInfo2(HANDLE printer);
