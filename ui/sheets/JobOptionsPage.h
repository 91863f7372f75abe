// The Job Options page's query shared with printer initialisation.
#pragma once

#include "platform/Win32.h"

// The model's "VuzedIvori" number of the capability file; 0 when absent.
int GetVuzedIvoriCapability(HANDLE printer, LPCWSTR modelName);
