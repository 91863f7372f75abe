// The job-information module (a companion named by the capability file's
// JobInfoDll): the interface DLL asks it for command bytes that the graphics
// DLL puts into the job's PJL header. This header is the contract both sides
// compile against.
//
// GetJobInfoCmd(mode, request, buffer, &length): with a null buffer it
// answers 1 and the length of the command bytes; with a buffer of at least
// that length it writes the bytes, sets the length written and answers 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

inline constexpr int kJobInfoModePlain = 0;
inline constexpr int kJobInfoModeWithApplication = 2;

// Mode 0. Texts are ANSI and terminated.
struct JobInfoRequest {
  const char* printerName;
  const char* capabilityFile;  // full path of the capability file
  DWORD jobId;
  DWORD pagesPerSheet;
  DWORD reserved;  // 0
};
static_assert(sizeof(JobInfoRequest) == 32);

// Mode 2: the request with the printing application's name.
struct JobInfoRequestWithApplication {
  const char* printerName;
  const char* capabilityFile;
  DWORD jobId;
  DWORD pagesPerSheet;
  const char* applicationName;
  DWORD reserved;  // 0
};
static_assert(sizeof(JobInfoRequestWithApplication) == 40);
static_assert(offsetof(JobInfoRequestWithApplication, applicationName) == 24);

extern "C" typedef int (*GetJobInfoCmdFn)(int mode, void* request, char* buffer, DWORD* length);
