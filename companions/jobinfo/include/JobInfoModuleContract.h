// Contract of the two job-information modules named in the capability file:
// the watermark module (key JobInfoWMK, KTRVJWMK.DLL in the sample package)
// and the job-information module (key JobInfoDll, KTRVJINF.DLL).
#pragma once

#include "platform/WinTypes.h"

extern "C" {

// ---- The job-information watermark module ----

// Opens the module's own settings for the printer, owned by `window`; the
// driver does not use the result.
typedef BOOL (*JobInfoWMK_SettingWFn)(HWND window, LPCWSTR printerName);
// Non-zero when the job-information watermark is on for the printer.
typedef BOOL (*JobInfoWMK_IsJobInfoWMK_ONWFn)(LPCWSTR printerName);

BOOL JobInfoWMK_SettingW(HWND window, LPCWSTR printerName);
BOOL JobInfoWMK_IsJobInfoWMK_ONW(LPCWSTR printerName);

// ---- The job-information module ----

// The request of GetJobInfoCmd: mode 0 without, mode 2 with the
// application name. Names and paths are 8-bit text in the ANSI code page.
struct JobInfoRequest {
  const char* PrinterName;
  const char* CapabilityFile;
  DWORD JobId;
  DWORD PagesPerSheet;
  DWORD Reserved;  // 0
};
struct JobInfoRequestWithApplication {
  const char* PrinterName;
  const char* CapabilityFile;
  DWORD JobId;
  DWORD PagesPerSheet;
  const char* ApplicationName;
  DWORD Reserved;  // 0
};
#define JOBINFO_MODE_PLAIN 0
#define JOBINFO_MODE_APPLICATION 2

// With no buffer: returns 1 and the command's length in *length. With a
// buffer of *length bytes: returns 0 and the command bytes, their count in
// *length. Any other answer means no command.
typedef int (*GetJobInfoCmdFn)(int mode, const void* request, char* buffer, DWORD* length);
int GetJobInfoCmd(int mode, const void* request, char* buffer, DWORD* length);

// The printing application: two 60-byte 8-bit fields, the name and an
// alternative used when the name is empty. *length is the buffer size in
// (JOBINFO_APPLICATION_BYTES) and the bytes written out; 0 on success.
#define JOBINFO_APPLICATION_FIELD_BYTES 60
#define JOBINFO_APPLICATION_BYTES 120
typedef int (*GetPrintingApplicationFn)(int mode, char* buffer, DWORD* length);
int GetPrintingApplication(int mode, char* buffer, DWORD* length);

}  // extern "C"
