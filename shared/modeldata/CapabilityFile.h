// The capability file: an INI file that the driver installs among its
// dependent files (the first one whose name ends in ".CAP"). [Capability]
// maps each model name to a section of its own, whose keys name further
// files (relative to the interface DLL's directory) and switches of the
// settings pages: CCMInfoFile (the colour-information file), JobInfoWMK,
// JobInfoDll, NewLogo, VuzedIvori, TabURL, TabLinkName, SwatchRegPath,
// AskZevURL, AskZevRES.
//
// A missing capability file, model section or key reads as empty; no file
// is then consulted in its place.
#pragma once

#include <cstdint>

#include "platform/Win32.h"

// Section names are read into buffers of this size (longer ones are cut).
inline constexpr DWORD kCapabilitySectionChars = 64;
// Output buffer of GetColorSettingName and GetGammaSettingName.
inline constexpr DWORD kColorSettingNameChars = 1024;
inline constexpr int kColorSettingListSize = 100;

// Setting ids of the colour-information file's [Color] and [Gamma] lists by
// list position, as the last name lookups found them. Process-wide and
// unguarded: the settings pages fill and read them on their dialog thread.
extern int16_t ColorSettingIdList[kColorSettingListSize];
extern int16_t GammaSettingIdList[kColorSettingListSize];

// Copies into `out` (MAX_PATH units) the first name of the dependent-file
// list (terminated names, ended by an empty one) that is longer than four
// characters and ends in ".CAP" in any case. Returns 1, or 0 with `out`
// untouched when there is none (or it does not fit).
int FindCapabilityFileInList(LPCWSTR dependentFiles, LPWSTR out);

// The same over the printer driver's dependent files (DRIVER_INFO_3). Also 0
// when the driver information cannot be had.
int FindCapabilityFile(HANDLE printer, LPWSTR out);

// [<section of the model>] `key` of the printer's capability file into `out`
// (`cch` units; longer values are cut). Returns the length; 0 and an empty
// `out` when the file, the model's section or the key is missing.
DWORD ReadCapabilityValue(HANDLE printer, LPCWSTR modelName, LPCWSTR key, LPWSTR out, DWORD cch);

// The interface DLL's directory (with its trailing backslash) followed by
// the model's CCMInfoFile; the bare directory when the value is missing or
// empty. `out` holds MAX_PATH units; it is left empty when the directory
// cannot be had or the whole path does not fit. Returns the length.
DWORD GetCcmInfoFilePath(HANDLE printer, LPCWSTR modelName, LPWSTR out);

// The directory followed by the model's JobInfoWMK (respectively JobInfoDll);
// an empty `out` when the value is missing or empty, and as above.
DWORD GetJobInfoWmkPath(HANDLE printer, LPCWSTR modelName, LPWSTR out);
DWORD GetJobInfoDllPath(HANDLE printer, LPCWSTR modelName, LPWSTR out);

// List position `position` of the colour-information file's [Color]
// (respectively [Gamma]) list: reads SettingID<position>; when present,
// stores the id at that position of ColorSettingIdList (GammaSettingIdList),
// copies SettingName<id> (empty when absent, at most 1,023 characters) into
// `out` (kColorSettingNameChars units) and returns 1. Returns 0 with `out`
// and the list untouched when the id is missing (or -1), when the model has
// no colour-information file, and for a position outside the list
// (0..kColorSettingListSize - 1), which the file's own counts can ask for.
int GetColorSettingName(HANDLE printer, LPCWSTR modelName, int position, LPWSTR out);
int GetGammaSettingName(HANDLE printer, LPCWSTR modelName, int position, LPWSTR out);

// The interface DLL's directory followed by "ZVPRE.EXE", the pre-print
// program. `out` holds MAX_PATH units; empty when the directory cannot be
// had.
void GetPrePrintProgramPath(LPWSTR out);

// 1 when the file can be opened for reading (read access, no sharing, an
// existing file), else 0. The file is closed at once.
int FileExists(LPCWSTR path);
