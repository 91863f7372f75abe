// The colour chooser's 16 custom colours, kept machine-wide in the settings
// INI section "Custom Colors": keys "Color0".."Color15", values "r,g,b".
#pragma once

#include <array>

#include "platform/Win32.h"

inline constexpr UINT kStrCustomColorsSection = 2045;
using CustomColourTable = std::array<COLORREF, 16>;

// The table: slot i from key "Color<i>", compared without regard to case,
// its first line when repeated (each part modulo 256); slots without a
// value are 0.
CustomColourTable LoadCustomColours();
// Writes the slots that differ from `loaded` (what LoadCustomColours gave
// when the chooser opened), so that another user's colours in other slots
// survive; one rewrite of the file. FALSE when it cannot be written.
BOOL SaveCustomColours(const CustomColourTable& table, const CustomColourTable& loaded);
