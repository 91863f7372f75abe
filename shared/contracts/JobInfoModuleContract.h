// Contract owner: the job-information modules KTRVJWMK, KTRVJINF (companions/jobinfo); bound by KTRV_UI.
// The two job-information modules named in the capability file: the
// watermark module (key JobInfoWMK) and the job-information module (key
// JobInfoDll). The interface DLL's document events ask the latter for
// command bytes that the graphics DLL puts into the job's PJL header; the
// Job Options page and the job start ask the watermark module.
#pragma once

#include <cstddef>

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

// The request of GetJobInfoCmd: mode 0 without, mode 2 with the printing
// application's name. Names and paths are 8-bit text in the ANSI code page,
// terminated.
struct JobInfoRequest {
  const char* printerName;
  const char* capabilityFile;  // full path of the capability file
  DWORD jobId;
  DWORD pagesPerSheet;
  DWORD reserved;  // 0
};
struct JobInfoRequestWithApplication {
  const char* printerName;
  const char* capabilityFile;
  DWORD jobId;
  DWORD pagesPerSheet;
  const char* applicationName;
  DWORD reserved;  // 0
};

// With no buffer: returns 1 and the command's length in *length. With a
// buffer of *length bytes: returns 0 and the command bytes, their count in
// *length. Any other answer means no command.
typedef int (*GetJobInfoCmdFn)(int mode, void* request, char* buffer, DWORD* length);
int GetJobInfoCmd(int mode, void* request, char* buffer, DWORD* length);

// The printing application: two 60-byte 8-bit fields, the name and an
// alternative used when the name is empty. *length is the buffer size in
// (JOBINFO_APPLICATION_BYTES) and the bytes written out; 0 on success.
#define JOBINFO_APPLICATION_FIELD_BYTES 60
#define JOBINFO_APPLICATION_BYTES 120
typedef int (*GetPrintingApplicationFn)(int mode, char* buffer, DWORD* length);
int GetPrintingApplication(int mode, char* buffer, DWORD* length);

}  // extern "C"

inline constexpr int kJobInfoModePlain = 0;
inline constexpr int kJobInfoModeWithApplication = 2;

static_assert(sizeof(JobInfoRequest) == 32);
static_assert(offsetof(JobInfoRequest, jobId) == 16);
static_assert(sizeof(JobInfoRequestWithApplication) == 40);
static_assert(offsetof(JobInfoRequestWithApplication, applicationName) == 24);
