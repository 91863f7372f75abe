// Contract owner: the calibration module (KTRVLDCS.DLL; stand-in in companions/calibration); bound by KTRV_UI.
// Contract of the calibration module (file name from the driver index key
// DCSLoadFile, KTRVLDCS.DLL by default): the interface DLL's job set-up asks
// it for the densities the printer measured on its calibration patches and
// hands the text to the colour engine's DCS_GetGammaResource2.
#pragma once

#include "platform/WinTypes.h"

extern "C" {

// The text buffer the caller passes: 8-bit text, NUL-terminated within it.
#define DCS_DENSITY_TEXT_BYTES 512

// Flag bits of the answer (its low 16 bits are read).
#define DCS_SENSOR_USABLE 0x1u         // the densities in the text are usable
#define DCS_SENSOR_PROBLEM_A 0x2u      // a problem the user is told about (messages 11400/11404)
#define DCS_SENSOR_PROBLEM_B 0x4u      // (11401/11405)
#define DCS_SENSOR_PROBLEM_C 0x8u      // (11402/11406)
#define DCS_SENSOR_PROBLEM_D 0x10u     // (11403; with one of the above, its second text)
#define DCS_SENSOR_TEXT_ANYWAY 0x20u   // the text is passed on even without DCS_SENSOR_USABLE

// Fills `densityText` (DCS_DENSITY_TEXT_BYTES bytes) with the measured
// densities of the printer: 28 densities (seven patches each of C, M, Y, K),
// then four model variant numbers, comma-separated; returns the flags. A
// call that fails for want of memory returns 0 with ERROR_NOT_ENOUGH_MEMORY
// as the last error.
typedef DWORD (*DCS_GetSensorDensityWFn)(LPCWSTR printerName, char* densityText, DWORD jobId);

DWORD DCS_GetSensorDensityW(LPCWSTR printerName, char* densityText, DWORD jobId);

}  // extern "C"
