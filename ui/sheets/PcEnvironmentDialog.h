// The PC-environment dialog (template 1700): what kind of documents the
// computer prints and whether a warning is shown when its resources are
// short, with the spool disk's free space and the available memory against
// the model's thresholds for that kind.
#pragma once

#include <cstdint>
#include <string>

#include "SheetContext.h"
#include "platform/Win32.h"

KTRV_EXPORT INT_PTR PcEnvironmentDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Free MB of the spool folder's volume (the current drive when the spool
// folder cannot be read); nonzero on success. `scratch` is not used.
int GetSpoolDiskFreeMb(DWORD* freeMb, DWORD* scratch);
// Available physical memory and page file in MB: 1, or 0 without `pageFileMb`.
int GetMemoryStatusMb(DWORD* physicalMb, DWORD* pageFileMb);
// The spooler's spool folder from the registry, always terminated; empty
// when the key or the value cannot be read or is not text.
std::u16string ReadDefaultSpoolDirectory();

// Which resources are short for the chosen kind of documents. The model's
// thresholds are signed 16-bit values compared as unsigned 32-bit numbers
// (a negative threshold always counts as short); an unmeasured figure
// takes no part.
struct PcEnvironmentLow {
  bool disk;
  bool memory;
};
PcEnvironmentLow EvaluatePcEnvironment(std::int16_t diskThreshold, std::int16_t memoryThreshold, bool diskMeasured,
                                       DWORD diskFreeMb, bool memoryMeasured, DWORD physicalMb, DWORD pageFileMb);

void RefreshPcEnvironmentDialog(HWND dialog, SheetContext* context, bool keepSettingList);
void ShowPcEnvironmentStatus(HWND dialog, SheetContext* context, int radioId);
