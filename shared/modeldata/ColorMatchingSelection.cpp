/*
 * Turns a colour-matching mode into a primary and a secondary record number.
 * GetColorMatchingSetting takes the model's default and custom file paths from the index file and
 * reads the mode's _NT and _NV texts, custom file first. It hands each text to
 * MapColorMatchingProfile, which finds the profile word and asks ReadRecordNumber for that word's
 * number.
 */
#include "ColorMatchingSelection.h"

#include <string>

#include "IndexFile.h"

namespace {

// A profile word and the record number used when no file is given or the file lacks the word's
// key.
struct ProfileWord {
  const char16_t* word;
  int builtInRecord;
};

// The initials D, L, N, S and V are all different, so WordByInitial can choose a word from its
// first character alone.
constexpr ProfileWord kProfileWords[] = {
    {u"DigitalCamera", 3}, {u"Light", 2}, {u"Natural", 0}, {u"sRGB", 4}, {u"Vivid", 1},
};

constexpr const char16_t* kModeNames[kColorMatchingModeCount] = {
    u"StdMonitor", u"Vivid", u"HighBrightness", u"DigitalCamera", u"sRGB", u"Auto",
};

constexpr DWORD kProfileTextChars = 1024;

// Folds only ASCII capitals; every other character compares unchanged.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

const ProfileWord* WordByInitial(char16_t c) {
  for (const ProfileWord& w : kProfileWords)
    if (FoldAscii(w.word[0]) == FoldAscii(c)) return &w;
  return nullptr;
}

int ReadRecordNumber(LPCWSTR file, const ProfileWord& w) {
  // An empty path is not read at all. A file without the key also yields builtInRecord, because it
  // is passed as the default.
  if (!file || !*file) return w.builtInRecord;
  return static_cast<int>(GetPrivateProfileIntW(u"COLORMATCHING_FILE", w.word, w.builtInRecord, file));
}

// [COLORMATCHING] `key`: the custom file's text, else the default file's.
std::u16string ProfileText(LPCWSTR key, LPCWSTR defaultFile, LPCWSTR customFile) {
  WCHAR text[kProfileTextChars];
  // The custom file is tried first. An empty path is skipped, and an empty value falls through to
  // the default file.
  for (LPCWSTR file : {customFile, defaultFile}) {
    if (!*file) continue;
    DWORD n = GetPrivateProfileStringW(u"COLORMATCHING", key, u"", text, kProfileTextChars, file);
    if (n > 0) return std::u16string(text, n);
  }
  return {};
}

// [model] `key` of the index file behind the module's directory; empty when
// the index file has no such value.
void ModelFilePath(LPCWSTR modelName, LPCWSTR key, WCHAR (&out)[MAX_PATH]) {
  // An emptied path makes ProfileText and ReadRecordNumber skip that file.
  if (ReadDatFileValue(modelName, key, out, MAX_PATH, TRUE) == 0) out[0] = 0;
}

}  // namespace

LPCWSTR ColorMatchingModeName(int mode) {
  return mode >= 0 && mode < kColorMatchingModeCount ? kModeNames[mode] : nullptr;
}

void MapColorMatchingProfile(LPCWSTR text, int* record, LPCWSTR defaultFile, LPCWSTR customFile) {
  if (!text || !record) return;
  // Example: "  vivid;" skips the spaces and matches Vivid. In "Vx", the initial V is found but
  // 'x' fails against 'i', so the scan ends with *record unchanged.
  for (LPCWSTR p = text; *p && *p != u';'; ++p) {
    const ProfileWord* w = WordByInitial(*p);
    if (!w) continue;
    // The terminator never matches a letter, so the comparison stops there.
    for (int k = 1; w->word[k]; ++k)
      if (FoldAscii(p[k]) != FoldAscii(w->word[k])) return;
    int number = ReadRecordNumber(customFile, *w);
    // Example: the custom file says -1 and the default file lacks the key, so the built-in 1 of
    // Vivid is stored. If both files say -1, -1 is stored.
    if (number == -1) number = ReadRecordNumber(defaultFile, *w);
    *record = number;
    return;
  }
}

void GetColorMatchingSetting(LPCWSTR modelName, int mode, int* primary, int* secondary) {
  LPCWSTR modeName = ColorMatchingModeName(mode);
  if (!modeName) return;
  WCHAR defaultFile[MAX_PATH] = {}, customFile[MAX_PATH] = {};
  if (modelName && *modelName) {
    ModelFilePath(modelName, u"DefaultFile", defaultFile);
    ModelFilePath(modelName, u"CustomFile", customFile);
  }
  std::u16string nt = ProfileText((std::u16string(modeName) + u"_NT").c_str(), defaultFile, customFile);
  MapColorMatchingProfile(nt.c_str(), primary, defaultFile, customFile);
  std::u16string nv = ProfileText((std::u16string(modeName) + u"_NV").c_str(), defaultFile, customFile);
  MapColorMatchingProfile(nv.c_str(), secondary, defaultFile, customFile);
}
