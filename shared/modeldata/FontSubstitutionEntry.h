// One row of a model's font substitutions ([SUBSTTABLE] of its default
// file): a TrueType face and the printer font that replaces it (258 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kMaxFontSubstitutions = 32;

struct FontSubstitutionEntry {
  char16_t TrueTypeFace[64];  // at most 63 characters
  char16_t PrinterFont[64];   // at most 63 characters
  int16_t Number;
};
static_assert(sizeof(FontSubstitutionEntry) == 258);
static_assert(offsetof(FontSubstitutionEntry, PrinterFont) == 128);
static_assert(offsetof(FontSubstitutionEntry, Number) == 256);
