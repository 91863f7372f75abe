#include "FontSubstitutions.h"

#include <string>
#include <vector>

#include "IniSectionStore.h"
#include "SettingsIni.h"
#include "TextRoutines.h"

namespace {

// The decimal value of a row's text as the profile API gives it (one pair
// of quotes taken off): blanks, a sign and the digits up to the first other
// character; none is 0. Every row reads as some font, so none is dropped at
// load and then replaced by the model's default at the next save.
std::int32_t FontIndexOf(std::u16string text) {
  if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return static_cast<std::int32_t>(ParseDecimal(text.c_str()));
}

bool FitsFace(std::u16string_view face) {
  return !face.empty() && face.size() < kFontSubstitutionFaceChars && IsStorableIniKey(face);
}

bool ValidFont(const ResidentFontTable* fonts, std::int32_t font) {
  return font == -1 || (fonts && font >= 0 && static_cast<std::uint32_t>(font) < fonts->RowCount);
}

// The row of `face` (removed ones too when asked), null when none; the walk
// is closed before returning, so the handle is locked again by the caller.
HGLOBAL FindRow(HandleList* list, LPCWSTR face, bool includeRemoved) {
  if (!list || !HandleListBeginWalk(list)) return nullptr;
  HGLOBAL found = nullptr;
  while (auto* row = static_cast<FontSubstitutionRow*>(HandleListNext(list))) {
    if ((includeRemoved || !row->Removed) && lstrcmpiW(row->Face, face) == 0) {
      found = HandleListWalkElement(list);
      HandleListEndWalk(list);
      break;
    }
  }
  return found;
}

bool AppendRow(HandleList* list, std::u16string_view face, std::int32_t font, FontSubstitutionOrigin origin) {
  HGLOBAL element = HandleListAdd(list);
  if (!element) return false;
  auto* row = static_cast<FontSubstitutionRow*>(GlobalLock(element));
  face.copy(row->Face, kFontSubstitutionFaceChars - 1);
  row->Font = font;
  row->Origin = origin;
  GlobalUnlock(element);
  return true;
}

}  // namespace

std::u16string FontSubstitutionSection(std::uint32_t capabilities) {
  if (!(capabilities & kCapJapan)) return LoadDriverString(kStrFontSubstQX, u"TrueType Substitutions QX");
  if (capabilities & kCapHeiseFont) return LoadDriverString(kStrFontSubstHeisei, u"TrueType Substitutions Heisei");
  return LoadDriverString(kStrFontSubstSection, u"TrueType Substitutions");
}

int LoadFontSubstitutions(SheetContext* c) {
  if (!c || !c->FontSubstitutionList) return 1;
  HandleList* list = c->FontSubstitutionList;
  HandleListFreeAll(list);
  HandleListInit(list, sizeof(FontSubstitutionRow));
  const ResidentFontTable* fonts = c->ResidentFonts;
  if (!fonts) return 1;

  const std::u16string section = FontSubstitutionSection(c->PrinterInfoCopy.Capabilities);
  // A table that could not be read is no table: with the model's rows in
  // its place, a save would write them over the user's own.
  std::vector<IniLine> lines;
  if (!ReadIniSection(section.c_str(), SettingsIniPath, &lines)) return 1;
  int loaded = 0;
  for (const IniLine& line : lines) {
    if (loaded == kMaxLoadedFontSubstitutions) break;
    // A key longer than a face holds stays unread: cut to fit, it would be
    // shown and edited as another face's row.
    if (!FitsFace(line.key)) continue;
    if (FindRow(list, line.key.c_str(), true)) continue;  // a repeated key: the first one counts
    if (!AppendRow(list, line.key, FontIndexOf(line.value), kFontRowFromFile)) return 1;
    ++loaded;
  }
  for (std::uint32_t i = 0; i < fonts->RowCount; ++i) {
    const ResidentFontEntry& entry = fonts->Rows[i];
    if (!(entry.Flags & kResidentFontSubstitutable) || !entry.Substitution) continue;
    const std::u16string face(entry.Substitution->TrueTypeFace);
    if (!FitsFace(face) || FindRow(list, face.c_str(), true)) continue;
    if (!AppendRow(list, face, static_cast<std::int32_t>(i), kFontRowDefault)) return 1;
  }
  return 0;
}

int SaveFontSubstitutions(SheetContext* c) {
  if (!c || !c->FontSubstitutionList) return 1;
  HandleList* list = c->FontSubstitutionList;
  bool toStore = false;
  if (HandleListBeginWalk(list)) {
    while (auto* row = static_cast<FontSubstitutionRow*>(HandleListNext(list)))
      toStore = toStore || row->Removed || row->Origin != kFontRowFromFile;
  }
  if (!toStore) return 0;

  // The section as it is now, under the lock until it is written back: a
  // row this sheet left alone takes the file's value from it, and a default
  // row is written only where no key names its face (the user's own row
  // may lie beyond the loaded ones, or have come from another sheet).
  SettingsIniLock held;
  if (!held.Held()) return 1;
  const std::u16string section = FontSubstitutionSection(c->PrinterInfoCopy.Capabilities);
  std::vector<IniLine> current;
  if (!ReadIniSection(section.c_str(), SettingsIniPath, &current)) return 1;
  std::vector<IniLine> rows;
  std::vector<std::u16string> removed;
  std::vector<HGLOBAL> gone;
  if (HandleListBeginWalk(list)) {
    while (auto* row = static_cast<FontSubstitutionRow*>(HandleListNext(list))) {
      const IniLine* line = FindProfileLine(current, row->Face);
      if (row->Removed) {
        removed.emplace_back(row->Face);
        gone.push_back(HandleListWalkElement(list));
      } else if (row->Origin == kFontRowEdited || (row->Origin == kFontRowDefault && !line)) {
        const std::string digits = std::to_string(row->Font);
        rows.push_back({std::u16string(row->Face), std::u16string(digits.begin(), digits.end())});
      } else if (line) {
        // In list order, as the file spells it; one another writer deleted
        // meanwhile stays deleted.
        rows.push_back(*line);
      }
    }
  }
  if (!MergeIniSection(section.c_str(), rows, removed, SettingsIniPath)) return 1;
  for (HGLOBAL element : gone) HandleListRemove(list, element);
  if (HandleListBeginWalk(list)) {
    while (auto* row = static_cast<FontSubstitutionRow*>(HandleListNext(list))) row->Origin = kFontRowFromFile;
  }
  return 0;
}

void FreeFontSubstitutions(SheetContext* c) {
  if (c) HandleListFreeAll(c->FontSubstitutionList);
}

bool FindFontSubstitution(SheetContext* c, LPCWSTR face, std::int32_t* font) {
  if (!c || !face) return false;
  HGLOBAL element = FindRow(c->FontSubstitutionList, face, false);
  if (!element) return false;
  auto* row = static_cast<FontSubstitutionRow*>(GlobalLock(element));
  if (font) *font = row->Font;
  GlobalUnlock(element);
  return true;
}

bool SetFontSubstitution(SheetContext* c, LPCWSTR face, std::int32_t font) {
  if (!c || !face || !FitsFace(face) || !ValidFont(c->ResidentFonts, font)) return false;
  if (HGLOBAL element = FindRow(c->FontSubstitutionList, face, true)) {
    auto* row = static_cast<FontSubstitutionRow*>(GlobalLock(element));
    row->Font = font;
    row->Removed = 0;
    row->Origin = kFontRowEdited;
    GlobalUnlock(element);
    return true;
  }
  return AppendRow(c->FontSubstitutionList, face, font, kFontRowEdited);
}

bool RemoveFontSubstitution(SheetContext* c, LPCWSTR face) {
  if (!c || !face) return false;
  HGLOBAL element = FindRow(c->FontSubstitutionList, face, false);
  if (!element) return false;
  auto* row = static_cast<FontSubstitutionRow*>(GlobalLock(element));
  row->Removed = 1;
  GlobalUnlock(element);
  return true;
}

std::vector<std::pair<std::u16string, std::int32_t>> ListFontSubstitutions(SheetContext* c) {
  std::vector<std::pair<std::u16string, std::int32_t>> out;
  if (!c || !HandleListBeginWalk(c->FontSubstitutionList)) return out;
  while (auto* row = static_cast<FontSubstitutionRow*>(HandleListNext(c->FontSubstitutionList)))
    if (!row->Removed) out.emplace_back(row->Face, row->Font);
  return out;
}

bool IsDefaultSubstitutionFace(const ResidentFontTable* fonts, LPCWSTR face) {
  if (!fonts || !face) return false;
  for (std::uint32_t i = 0; i < fonts->RowCount; ++i) {
    const ResidentFontEntry& entry = fonts->Rows[i];
    if ((entry.Flags & kResidentFontSubstitutable) && entry.Substitution &&
        lstrcmpiW(entry.Substitution->TrueTypeFace, face) == 0)
      return true;
  }
  return false;
}
