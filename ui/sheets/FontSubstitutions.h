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

// What the next save writes of a row. Sheets in other processes write the
// same section, and rewriting every loaded row would put this sheet's old
// values over their changes: a save writes what this sheet changed.
enum FontSubstitutionOrigin : std::uint16_t {
  kFontRowFromFile = 0,  // as the section held it (or as saved since): the file's value stands
  kFontRowDefault = 1,   // the model's default, added at load: written only where the face has no key
  kFontRowEdited = 2,    // set in this sheet: written
};

struct FontSubstitutionRow {
  HandleListLinks Links;
  WCHAR Face[kFontSubstitutionFaceChars];
  std::int32_t Font;       // resident-font index, -1 for no substitution
  std::uint16_t Removed;   // the user took the row out; its key goes at the next save
  std::uint16_t Origin;    // FontSubstitutionOrigin
};
static_assert(sizeof(FontSubstitutionRow) == 88);
static_assert(offsetof(FontSubstitutionRow, Face) == 16);
static_assert(offsetof(FontSubstitutionRow, Font) == 80);
static_assert(offsetof(FontSubstitutionRow, Origin) == 86);

// The section for a model's capability word: "TrueType Substitutions
// Heisei" with the Japan and Heisei bits, "TrueType Substitutions" with the
// Japan bit alone, "TrueType Substitutions QX" otherwise.
std::u16string FontSubstitutionSection(std::uint32_t capabilities);

// Loads the section into the context's list (emptied first): its keys in
// file order, at most 93 rows, each with the decimal value of its text
// (an index this system's table lacks shows as no substitution), then a
// row for every default substitution of an offered resident font whose
// TrueType face has none. A key that does not fit a face, or repeats one,
// is left in the file unread.
// 0 on success; 1 without a resident font table, when the section cannot
// be read (the list empty: nothing is to be saved from it) or when memory
// runs out (the list then holds what was read).
int LoadFontSubstitutions(SheetContext* context);

// Merges what this list changed into the section as it is now, in one
// rewrite under the settings INI lock: edited rows written, removed rows'
// keys deleted, default rows added only for faces without a key; a row
// left as loaded keeps the file's value, or stays deleted when another
// writer deleted it meanwhile; keys the list never held stay as they are.
// Nothing to store writes nothing. Removed rows leave the list, and the
// others count as the file's from then on.
// 0 on success, 1 when the lock cannot be had, the section read or the file
// written (nothing is then written), or there is no list.
int SaveFontSubstitutions(SheetContext* context);

// Frees the rows.
void FreeFontSubstitutions(SheetContext* context);

// The font of the face's row: true with *font set, false when it has none.
bool FindFontSubstitution(SheetContext* context, LPCWSTR face, std::int32_t* font);
// Gives the face a row with `font` (a removed row comes back), to be
// written at the next save; false for a face that does not fit, a font the
// table lacks, or when memory runs out.
bool SetFontSubstitution(SheetContext* context, LPCWSTR face, std::int32_t font);
// Takes the face's row out; false when it has none.
bool RemoveFontSubstitution(SheetContext* context, LPCWSTR face);
// Live rows in list order, as {face, font}.
std::vector<std::pair<std::u16string, std::int32_t>> ListFontSubstitutions(SheetContext* context);

// Whether `face` is the default TrueType face of an offered resident font.
bool IsDefaultSubstitutionFace(const ResidentFontTable* fonts, LPCWSTR face);
