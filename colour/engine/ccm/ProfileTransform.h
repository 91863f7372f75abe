// Profile handles and the transforms built from ICC profiles: the work of
// OpenColorProfile, CloseColorProfile, CreateColorTransform and
// CreateColorTransform2.
//
// Every profile reaches the ICC library with its size: a file with the
// file's size, a profile handle with its block's size, the built-in sRGB
// profile with its resource's size. A tag table that points past the end is
// refused instead of read.
#pragma once

#include <cstdint>

#include "platform/WinBase.h"
#include "platform/WinIcm.h"

class ICC_Profile;

namespace ktrv::colourengine {

// Largest profile file the engine reads (the ICC library's own bound).
inline constexpr uint64_t kMaxProfileFileBytes = uint64_t(1) << 30;

// The exports' work, with their contract results (ColourEngine.h).
HGLOBAL OpenProfileHandle(const PROFILE* profile);
BOOL CloseProfileHandle(HGLOBAL profile);
// `brightnessContrast` is CreateColorTransform2's pair (null: none).
HGLOBAL CreateProfileTransform(const LOGCOLORSPACEA* source, HGLOBAL destination, HGLOBAL target,
                               const INT* brightnessContrast);

// The whole file at an 8-bit path (ANSI code page) in a new fixed global
// block; null when the path is null, empty or not terminated within MAX_PATH,
// or the file cannot be opened, sized within kMaxProfileFileBytes or read.
HGLOBAL ReadFileIntoBlock(const char* path);

// Loads the source profile of a logical colour space: a profile file it
// names, the built-in sRGB profile, or (calibrated RGB without a file) a
// generated monitor profile. 0 ok, 1 failure (reported).
int LoadSourceProfile(ICC_Profile& profile, const LOGCOLORSPACEA& source);

}  // namespace ktrv::colourengine
