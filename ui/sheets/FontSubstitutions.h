// The machine's TrueType-to-printer-font substitution table: one section of
// the settings INI per model family (key = TrueType face, value = index of
// the printer font in the resident-font table as loaded on this system, -1
// for none), held by a sheet context as a list of FontSubstitutionRow.
//
// Printer initialisation uses the same two calls with a context of its own:
// it needs FontSubstitutionList pointing at a header, ResidentFonts and
// PrinterInfoCopy.Capabilities.
#pragma once

#include <cstdint>
#include <string>

#include "SheetContext.h"

inline constexpr int kFontSubstitutionFaceChars = 32;  // face names of at most 31 characters
inline constexpr int kMaxLoadedFontSubstitutions = 93;

struct FontSubstitutionRow {
  HandleListLinks Links;
  WCHAR Face[kFontSubstitutionFaceChars];
  std::int32_t Font;      // resident-font index, -1 for no substitution
  std::uint32_t Removed;  // the user took the row out; its key goes at the next save
};
static_assert(sizeof(FontSubstitutionRow) == 88);
static_assert(offsetof(FontSubstitutionRow, Face) == 16);
static_assert(offsetof(FontSubstitutionRow, Font) == 80);

// The section for a model's capability word: "TrueType Substitutions
// Heisei" with the Japan and Heisei bits, "TrueType Substitutions" with the
// Japan bit alone, "TrueType Substitutions QX" otherwise.
std::u16string FontSubstitutionSection(std::uint32_t capabilities);

// Loads the section into the context's list (emptied first): its keys in
// file order, at most 93 rows, then a row for every default substitution of
// an offered resident font whose TrueType face has none. A key is left in
// the file, unread, when it does not fit a face or its value is not -1 or
// the index of a font of the table (tables differ between code pages).
// 0 on success; 1 without a resident font table, when the section cannot
// be read (the list empty: nothing is to be saved from it) or when memory
// runs out (the list then holds what was read).
int LoadFontSubstitutions(SheetContext* context);

// Merges the list into the section in one rewrite: rows kept, removed rows'
// keys deleted, and every key the list never held (beyond the cap, or added
// by another user meanwhile) left as it is. Removed rows leave the list.
// 0 on success, 1 when the file cannot be written or there is no list.
int SaveFontSubstitutions(SheetContext* context);

// Frees the rows.
void FreeFontSubstitutions(SheetContext* context);

// The font of the face's row: true with *font set, false when it has none.
bool FindFontSubstitution(SheetContext* context, LPCWSTR face, std::int32_t* font);
// Gives the face a row with `font` (a removed row comes back); false for a
// face that does not fit or when memory runs out.
bool SetFontSubstitution(SheetContext* context, LPCWSTR face, std::int32_t font);
// Takes the face's row out; false when it has none.
bool RemoveFontSubstitution(SheetContext* context, LPCWSTR face);
// Live rows in list order, as {face, font}.
std::vector<std::pair<std::u16string, std::int32_t>> ListFontSubstitutions(SheetContext* context);

// Whether `face` is the default TrueType face of an offered resident font.
bool IsDefaultSubstitutionFace(const ResidentFontTable* fonts, LPCWSTR face);
