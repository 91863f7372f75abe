// The steps of the document events that talk to the spooler, outside
// modules and the job's owner when a document starts: the document-name mark
// of the job-information watermark module, the spool data type and paper
// unit sent to the graphics DLL, and the prompts.
//
// NOTE: the print-time prompt, the pre-print program, the RAW check against
// an active job-information watermark, the application name of the job and
// the calibration messages come with the secure-print dialog; until then
// ShowPrintTimePrompt shows nothing and ShowCalibrationMessage answers as a
// message box nobody answers does (Cancel).
#pragma once

#include <cstdint>

#include "DriverDevmode.h"
#include "platform/Win32.h"

// STARTDOCPRE: when the printer's job-information watermark is off, the
// document is spooled as "WMオフ/" + its name: the application's DOCINFOW
// (pvIn points to its pointer) names a replacement until STARTDOCPOST. A
// mark left by an earlier StartDoc of the DC that never reached STARTDOCPOST
// is dropped first.
void MarkDocumentName(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, PVOID in);
// STARTDOCPOST: the DOCINFOW of the mark names the application's own name
// again, and the mark ends.
void RestoreDocumentName(HANDLE printer, HDC hdc);
// Ends the DC's marks without touching their DOCINFOW, whose StartDoc is
// over (ENDDOC, ABORTDOC, DELETEDC).
void DropDocumentNames(HANDLE printer, HDC hdc);
// Free slots of the process's 32 (for tests).
int FreeDocumentNameSlots();
void FreeDocumentNameTable();

// STARTDOCPOST: ESC_SETSPOOLDATATYPE from the spooler's data type of the job
// (the job counts as RAW when it cannot be read, and nothing is sent).
void SendSpoolDataType(HANDLE printer, HDC hdc, DWORD jobId);
// STARTDOCPOST: ESC_SETPAPERSIZEUNIT, inch (1) or millimetre (0), of the
// job's custom size or user paper.
void SendPaperSizeUnit(HDC hdc, const DriverDevmode& devmode);

// The secure and proof print prompt at print time.
void ShowPrintTimePrompt(HDC hdc, DriverDevmode* devmode, uint32_t shownBefore);
// The job owner's answer to the calibration module's problem `flags`.
int ShowCalibrationMessage(HANDLE printer, LPCWSTR modelName, DWORD jobId, WORD flags);
