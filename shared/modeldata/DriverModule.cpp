/*
 * Keeps the driver module's handle, full file name and copies of a fixed set of its strings, all
 * filled by SetDriverModule so later readers never call the loader. KeptDriverString finds an id
 * in kKeptStrings and returns the copy at the same index in g_strings.
 */
#include "DriverModule.h"

#include <iterator>

#include "SettingsIni.h"

CRITICAL_SECTION DriverLock;
OSVERSIONINFOW DriverOsVersion;

namespace {

// The position of each id here is the index of its copy in g_strings.
constexpr UINT kKeptStrings[] = {kStrWatermarkSection, kStrSettingsIniName, kStrUserDefPaperSection,
                                 kStrNumDefineKey,     kStrPaperEntryKey,   kStrPaperKeyFormat,
                                 kStrUpdateNoKey,      kStrFontSubstSection, kStrFontSubstHeisei,
                                 kStrFontSubstQX};
constexpr int kKeptStringChars = 256;

struct KeptString {
  int length;
  WCHAR text[kKeptStringChars];
};

// Written only by SetDriverModule, before the module is used by any other
// thread (at attach) or after its last use (at detach).
HMODULE g_module = nullptr;
WCHAR g_modulePath[MAX_PATH];
KeptString g_strings[std::size(kKeptStrings)];

}  // namespace

void SetDriverModule(HMODULE module) {
  g_module = module;
  g_modulePath[0] = 0;
  // Clearing first means a null module leaves an empty path and empty strings.
  for (KeptString& s : g_strings) s.length = 0;
  if (!module) return;
  const DWORD n = GetModuleFileNameW(module, g_modulePath, MAX_PATH);
  // A return of MAX_PATH means the name was truncated, so the path is dropped.
  if (n == 0 || n >= MAX_PATH) g_modulePath[0] = 0;
  for (std::size_t i = 0; i < std::size(kKeptStrings); ++i) {
    const int length = LoadStringW(module, kKeptStrings[i], g_strings[i].text, kKeptStringChars);
    // A missing string (0) is kept as empty, so KeptDriverString still returns true for it.
    g_strings[i].length = length > 0 ? length : 0;
  }
}

HMODULE DriverModule() { return g_module; }

LPCWSTR DriverModulePath() { return g_modulePath; }

bool KeptDriverString(UINT id, std::u16string* text) {
  for (std::size_t i = 0; i < std::size(kKeptStrings); ++i) {
    if (kKeptStrings[i] != id) continue;
    if (text) text->assign(g_strings[i].text, static_cast<std::size_t>(g_strings[i].length));
    return true;
  }
  return false;
}
