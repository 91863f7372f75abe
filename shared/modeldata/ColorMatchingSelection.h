// The colour-matching selection: the user's colour-matching mode
// (UDcoloradjustOpt) becomes two record numbers of the colour-matching
// command file (index key CCMFile), one for the primary and one for the
// secondary command record.
//
// The model's [COLORMATCHING] <mode>_NT and <mode>_NV name a profile word
// (Natural, Vivid, Light, DigitalCamera, sRGB), read from the model's custom
// file first and its default file second. [COLORMATCHING_FILE] <word> gives
// the word's record number, but here the precedence is inverted: the custom
// file decides, with the built-in number when it lacks the key, and the
// default file is consulted only where the custom file says -1.
#pragma once

#include "platform/Win32.h"

inline constexpr int kColorMatchingModeCount = 6;

// Mode names by mode number: StdMonitor, Vivid, HighBrightness,
// DigitalCamera, sRGB, Auto; null outside 0..5.
LPCWSTR ColorMatchingModeName(int mode);

// Sets the two record numbers for `mode` of the model (0..5; any other mode
// returns at once). An output keeps the caller's value when the model's
// text for it names no profile, so callers set both first (to 0).
void GetColorMatchingSetting(LPCWSTR modelName, int mode, int* primary, int* secondary);

// Scans a profile text: characters other than the initials D, L, N, S, V
// (either case) are skipped until the first initial, a semicolon or the
// end; from an initial the text must continue its word (without regard to
// case; what follows the word is not looked at). A match stores the word's
// record number in *record; anything else leaves *record as it is. Either
// file may be empty (not read).
void MapColorMatchingProfile(LPCWSTR text, int* record, LPCWSTR defaultFile, LPCWSTR customFile);
