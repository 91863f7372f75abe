// The steps of the document events that talk to the spooler, outside
// modules and the job's owner when a document starts: the document-name mark
// of the job-information watermark module, the spool data type and paper
// unit sent to the graphics DLL, the RAW check against the job-information
// watermark, the pre-print program, the print-time prompt, the job's
// application name and the calibration messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The job's record of GetJobW `level` (1 or 2), in 8-byte units so that it
// is aligned; empty when the job cannot be read.
std::vector<uint64_t> ReadJobRecord(HANDLE printer, DWORD jobId, DWORD level);
// The job's data type (GetJobW level 2); false when the job cannot be read.
bool ReadJobDatatype(HANDLE printer, DWORD jobId, std::u16string* datatype);
bool IsRawDatatype(const std::u16string& datatype);
// STARTDOCPOST: ESC_SETSPOOLDATATYPE, the value in the input length (1 for
// a job that is not RAW).
void SendSpoolDataType(HDC hdc, bool raw);
// STARTDOCPOST: ESC_SETPAPERSIZEUNIT, inch (1) or millimetre (0), of the
// job's custom size or user paper.
void SendPaperSizeUnit(HDC hdc, const DriverDevmode& devmode);

// Whether the printer's job-information watermark is on (a missing module
// or export counts as off).
bool IsJobInfoWatermarkOn(HANDLE printer, const PRINTER_INFO_2W* info);

// The file handed to the pre-print program: the public DEVMODE, the first
// 200 private bytes, the binding area and width, the spooler's job id and
// the name ".\ZVPRE.DLL" (20 wide characters).
inline constexpr std::size_t kPrePrintFileBytes = 468;
void BuildPrePrintFile(const DriverDevmode& devmode, DWORD jobId, BYTE (&out)[kPrePrintFileBytes]);
// The pre-print program of an EMF job whose preview word is 1: the job is
// paused, the file written to the temporary folder ("pre*.tmp") and the
// program started with the file's path, quoted, as its only parameter. True
// when the program was started (the job stays paused, the program owns the
// file and the job); otherwise the job is resumed and the file removed.
bool RunPrePrintProgram(HANDLE printer, const DriverDevmode& devmode, DWORD jobId);
bool PrePrintProgramDue(const DriverDevmode& devmode, bool emf);

// Whether STARTDOCPOST shows the print-time prompt: ask-every-time set and
// a secure job, or a proof job of several copies the application collates
// or that is not collated.
bool PrintTimePromptDue(const DriverDevmode& devmode);
// The secure and proof print prompt at print time (dialog 1101 over a copy
// of the DEVMODE). OK takes the job name, the PIN and the job-type options
// back into `devmode`; Cancel, or a prompt that cannot be shown, leaves
// them as they were (a proof or secure job that still has no PIN is then
// refused by the graphics DLL). True on OK.
bool ShowPrintTimePrompt(HDC hdc, DriverDevmode* devmode, uint32_t shownBefore);

// The job's application name from the job-information module. A RAW job,
// and a job without data type on an internet port, get it in `devmode`
// (returns true); an EMF job gets "APPNAME=<name>;" before its spooler
// parameters, where a name holding ';' or '=' is left out (it would end the
// field or start another).
bool SetJobApplicationName(HANDLE printer, const PRINTER_INFO_2W* info, DWORD jobId, DriverDevmode* devmode);
// The parameters an EMF job gets: "APPNAME=" + name + ";" + the old ones,
// each piece kept only when it fits in what is left of 1,024 characters.
std::u16string ParametersWithApplication(const std::u16string& name, const std::u16string& old);

// How long the calibration message waits for the job's owner.
inline constexpr DWORD kCalibrationMessageSeconds = 60;
// The text of the calibration module's problem `flags` (0: none).
int CalibrationTextId(WORD flags);
// The job owner's answer to the calibration module's problem `flags`, in
// the owner's session (terminal services), else a message box.
int ShowCalibrationMessage(HANDLE printer, LPCWSTR modelName, DWORD jobId, WORD flags);
// A RAW job stopped because the job-information watermark is on.
void ShowRawWatermarkMessage(HANDLE printer, LPCWSTR modelName);
