// The Device Options page of the device property sheet (template 400): the
// tray count within the model class's range, the installed-option check
// boxes, the options the network option reader reports, the printer's
// picture, the saved-setting sets and the PC-environment, font
// substitution and About dialogs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SheetContext.h"
#include "platform/Win32.h"

KTRV_EXPORT INT_PTR DeviceOptionDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The tray-count range of a model: the largest count (5, 3 or 2; the
// smallest is 1).
int MaxTrayCountForModel(WORD modelId);

// A tray count typed or stepped to, as the page keeps it: 0 reads as 1;
// with the finisher installed and the finisher word restricting the counts
// (bits 0x100 << (count - 1)), a count it does not allow moves one step
// further in the direction of the change (`up`), wrapping at the range's
// ends; the count reached is not checked again.
int AdjustTrayCount(int count, bool up, int maxCount, bool finisherInstalled, WORD finisherType);
// Whether a change from `previous` to `count` goes up (a jump from the
// maximum to 1 counts as up, from 1 to the maximum as down).
bool TrayChangeGoesUp(int previous, int count, int maxCount);

// The printer picture's bitmap id for a SourceOption word plus one.
int GetPrinterPictureId(const SheetContext* context, int sourceOptionPlusOne);

// The rows of the installed-option list for the printer's section of an
// option INI: (option name, first description) and ("", further
// description) for each further comma-separated part; "Installed", "ZEV
// Network Extension" and "ZEVUser" are left out; the rows end at the first
// option with an empty value.
std::vector<std::pair<std::u16string, std::u16string>> InstalledOptionRows(LPCWSTR section, LPCWSTR optionIni);
void FillInstalledOptionList(HWND page, SheetContext* context, LPCWSTR section, LPCWSTR optionIni);

void RefreshDeviceOptionPage(HWND page, SheetContext* context, bool keepSettingList);
