// The job set-up: once per document, before the first page, the interface
// DLL sends the graphics DLL of the job's DC the OS version, the job
// information of the job-information module, the colour transforms and tone
// curves of the colour engines and the permanent overlay, by private escape
// on the DC (ExtEscape).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "CalibrationModuleContract.h"
#include "CcmTransformRequest.h"
#include "DcsGammaParams.h"
#include "DriverDevmode.h"
#include "PrinterInfo.h"
#include "platform/Win32.h"

// ---- The set-up's steps ---------------------------------------------------------------

// Whether memory ran out in a step of this thread's set-up (an allocation,
// a module load or an escape the graphics DLL refused for it) since the last
// call; the call clears it. The job would print without what the step sends.
bool TakeSetupLackOfMemory();
// Whether `error` is the loader's: a module missing, there but not to be
// opened (a folder, a FIFO, no access), failing to start, not a module, or
// lacking an entry point.
bool IsModuleFailure(DWORD error);

// The interface DLL's directory followed by `file`; empty when it does not fit.
std::u16string InDriverDirectory(const std::u16string& file);
// The file of a component key (the model's section, then [General]), or
// `fallback`, in the interface DLL's directory.
std::u16string ComponentPath(int id, LPCWSTR modelName, LPCWSTR fallback);

void SendOsVersion(HDC hdc);
// ESC_GETJOBID: the spooler job id the graphics DLL recorded, or 0 when it
// does not answer (another process renders the job).
DWORD AskJobId(HDC hdc);
// The job-information bytes of the module the capability file names
// (JobInfoDll), for the job; nothing when there is no such module.
void SendJobInformation(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, const DriverDevmode& devmode,
                        DWORD jobId);
// The colour step: transforms, calibration densities and tone curves. 1 to
// go on with the job; 0 when the job's owner cancelled it at a calibration
// message, when memory ran out (the last error then ERROR_NOT_ENOUGH_MEMORY),
// or when the colour engine or the colour data it loads cannot be loaded,
// started or bound (the loader's error; the debug output names the module):
// the job would print blank pages without its transforms.
int UploadColorTables(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, const DriverDevmode& devmode,
                      DWORD jobId);
// The permanent overlay, its position and the key-command switch, for a
// model with the PermanentOverlay capability, as the printer data allow.
void SendPermanentOverlay(HANDLE printer, HDC hdc, const DriverDevmode& devmode);
// Each the ExtEscape result; 0 when its language module (or bitmap) is
// missing.
int SendPermanentOverlayBitmap(HDC hdc, LPCWSTR modelName);
int SendPermanentOverlayPosition(HDC hdc, LPCWSTR modelName);
int SendKeyCommandSwitch(HDC hdc, LPCWSTR modelName);
// The bytes of the packed DIB at `data` (header, colour table or masks and
// bits, as its colour count and compression say), never more than the
// `available` bytes of its resource; 0 when the header is not whole.
DWORD PackedDibBytes(const BYTE* data, DWORD available);

// Path (ANSI, at most 259 bytes) of the transform cache files without their
// suffix: the user's data folder and the index file's ColorModuleCacheFile
// base name. False, with `out` empty, when the folder cannot be had or the
// path with the longest suffix would not fit 260 bytes.
bool GetColorCachePath(char (&out)[MAX_PATH], LPCWSTR modelName);

// The colour engines take no locks of their own: every call of an engine is
// made under this lock. It is not DriverLock, because an engine loads its
// colour data module during its calls, and the loader's lock is taken
// before DriverLock when the interface DLL starts.
std::mutex& ColourEngineLock();

// ---- The transform kinds ----------------------------------------------------------------

enum class TransformEngine { kMain, kSecond };
enum class KindCondition { kAlways, kGraphicsBlack };

struct TransformKind {
  TransformEngine engine;
  const char* cacheSuffix;
  ULONG escape;
  int paramSet;
  int variantFlag;  // -1 and -2: B0 and B1 of the job
  bool keepBlack;   // the job's matte setting
  KindCondition condition;
  int commandRecord;  // 1 the first colour-matching record, 2 the second
};
// Index 0..11 in the order of the requests; 6..11 only in the long sequence.
extern const TransformKind kTransformKinds[12];

// What a job asks of the colour engines, from its DEVMODE and model.
struct ColourRequest {
  int count = 2;            // 2 short sequence, 4 long (a cover page on another medium)
  CcmTransformParams params{};
  ToneAdjust tone{};
  DcsGammaParams gamma{};
  bool graphicsBlack = false;  // condition "G" of the kinds
  int b0 = 0, b1 = 0, matte = 0;
  bool monochrome = false;
  bool coverOnLutMedium = false;  // the cover's medium takes the first table mode
};
ColourRequest MakeColourRequest(const DriverDevmode& devmode, const PrinterInfo* info);
// The request's values for kind `index` (its paramSet, variantFlag,
// keepBlackFlag, lutMode and parameter block).
void SetTransformKind(ColourRequest* request, const DriverDevmode& devmode, int index);

// ---- The calibration densities ----------------------------------------------------------

// The answer of the job owner to a calibration message (IDOK, IDCANCEL ...).
using CalibrationPrompt = int (*)(HANDLE printer, LPCWSTR modelName, DWORD jobId, WORD flags);

struct DensityAnswer {
  WORD flags = 0;        // the calibration module's last answer
  bool cancelled = false;  // the owner cancelled the job
  bool outOfMemory = false;  // the module ran out of memory: no densities, nobody asked
};
// Asks the calibration module for the job's densities, with the prompt
// between tries; `text` receives the density text (512 bytes). The prompt
// runs without DriverLock held.
DensityAnswer QuerySensorDensities(DCS_GetSensorDensityWFn query, LPCWSTR printerName, DWORD jobId, char* text,
                                   CalibrationPrompt prompt, HANDLE printer, LPCWSTR modelName);
