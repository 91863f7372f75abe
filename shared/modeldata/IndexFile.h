// The driver index file (KTRV.DAT): numbered component keys, model sections
// and the common data files, found next to the module itself.
#pragma once

#include "platform/Win32.h"

// Ids by which callers ask for a component key; every id maps to one key.
enum ComponentFileId : int {
  kCompVersionInfFile = 1,
  kCompCommonVerInfDll = 2,
  kCompStringResDll = 11,
  kCompDialogResDll = 12,
  kCompNetworkExtensionFile = 21,
  kCompDcsLoadFile = 23,
  kCompDcsExeFile = 24,
  kCompDcsService = 25,
  kCompDcsDisplay = 26,
  kCompRegKeyDcs = 27,
  kCompColorModuleCommonFile = 31,
  kCompColorModuleUserModeFile = 32,
  kCompColorModuleKernelModeFile = 33,
  kCompDcsModuleFile = 34,
  kCompDcsDataTableFile = 35,
  kCompJbigW9x = 36,
  kCompJbigNt4 = 37,
  kCompJbigW2k = 38,
  kCompColorModuleCacheFile = 39,
  kCompPrintProcessorV0 = 40,
  kCompPrintProcessorV2 = 41,
  kCompPrintProcessorV3 = 42,
  kCompVuzedIvoriUserModeFile = 47,
  kCompVuzedIvoriKernelModeFile = 48,
  kCompCcmFile = 49,
  kCompDataFolder = 50,
  kCompHelpFile = 51,
  kCompKtSpoolDll = 52,
  kCompUserDefineInfo = 70,
  kCompUserDefPaperInfo = 71,
  kCompWatermarkInfo = 72,
  kCompWatermarkDir = 73,
  kCompMediatypeInfo = 74,
  kCompUsermodeDriverName = 90,
  kCompOptionInfTray = 101,
  kCompOptionInfDuplex = 110,
  kCompOptionInfHd = 111,
  kCompOptionInfFinisher = 112,
  kCompOptionInfFlash = 121,
  kCompRegKeySwatch = 130,
  kCompSwatchFile = 131,
  kCompSecondColorModuleCommonFile = 140,  // same key as 31
};

// The index-file key of a component id, or null for an id not in the table.
LPCWSTR ComponentFileKey(int id);

// Full Windows path of the index file: the directory of the module's own
// file name, then its first four characters and ".DAT". When the module
// path cannot be obtained the system directory stands in and the name part
// is empty. Returns false only when even that fails.
bool GetIndexFilePath(LPWSTR out, DWORD cch, bool* fromModule = nullptr);

// Reads [section] key of the index file. The output receives the module's
// directory (with its trailing backslash) when withDirectory is set, then
// the value. Returns the value's length (0 when missing or empty). When the
// whole text does not fit in `capacity` units the output is left empty and
// 0 is returned.
DWORD ReadDatFileValue(LPCWSTR section, LPCWSTR key, LPWSTR out, DWORD capacity, BOOL withDirectory);

// The value of a component key: from `section` (a model section) first, then
// from [General]; an empty value counts as missing. Returns the length, 0
// with an empty `out` for an unknown id, a key missing in both sections, or
// when the module's own file name cannot be obtained.
DWORD GetComponentFileName(int id, LPCWSTR section, LPWSTR out, DWORD size);

// The per-user data folder (local application data + "\Pelmark\Drv\KTRV"),
// created with its parents when missing. `path` holds MAX_PATH units.
// Returns 1.
int GetUserDataFolder(LPWSTR path);

// The user's profile folder, found through the thread's access token, else
// the process's. False without a token or a folder. `path` holds `chars`
// units.
bool GetUserProfileFolder(LPWSTR path, DWORD chars);

// The folder of the user's own driver files (saved setting sets, colour
// transform caches): GetUserDataFolder's on systems of major version 6 and
// later; before them the user's profile folder followed by the index file's
// DataFolder (the model's section, then [General]; "PelMark" when absent),
// created when missing, or without an access token the system folder.
// `path` holds MAX_PATH units; false when the folder's path does not fit.
bool GetUserFilesFolder(LPCWSTR modelName, LPWSTR path);

// Directory of the module's own file (with trailing backslash); false when
// the module's file name cannot be obtained.
bool GetDriverModuleDirectory(LPWSTR out, DWORD cch);
