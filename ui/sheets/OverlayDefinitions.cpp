#include "OverlayDefinitions.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "IniSectionStore.h"
#include "SettingsIni.h"

namespace {

std::u16string Section() { return LoadDriverString(kStrDefinedOverlaySection, u"Defined Overlay"); }

// The ids of deleted definitions, oldest first, kept in a section of their
// own (every key of the definitions' section is read as a definition).
constexpr const char16_t* kRetiredSection = u"Retired Overlays";
constexpr const char16_t* kRetiredKey = u"Ids";

// The key's decimal value: its leading digits, as the C library reads a
// number. 0 for a key without digits and for one past 32 bits, which
// would wrap onto another definition's id.
std::uint32_t ParseId(std::u16string_view key) {
  unsigned long long v = 0;
  for (char16_t c : key) {
    if (c < u'0' || c > u'9') break;
    v = v * 10 + (c - u'0');
    if (v > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

template <std::size_t N>
void Copy(WCHAR (&target)[N], std::u16string_view text) {
  std::fill(std::begin(target), std::end(target), u'\0');
  text.copy(target, std::min(text.size(), N - 1));
}

std::u16string Decimal(unsigned long long v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

template <typename Visit>
void Walk(HandleList* list, bool includeRemoved, Visit visit) {
  if (!list || !HandleListBeginWalk(list)) return;
  while (auto* d = static_cast<OverlayDefinition*>(HandleListNext(list))) {
    if (d->Removed && !includeRemoved) continue;
    if (!visit(d, HandleListWalkElement(list))) {
      HandleListEndWalk(list);
      return;
    }
  }
}

std::u16string KeyOf(const OverlayDefinition& d) { return d.Key[0] ? std::u16string(d.Key) : Decimal(d.Id); }

// The keys the next save deletes: those of definitions loaded and removed
// here (one added here and removed again was never stored).
std::vector<std::u16string> DeletedKeys(HandleList* list) {
  std::vector<std::u16string> keys;
  Walk(list, true, [&](OverlayDefinition* d, HGLOBAL) {
    if (d->Removed && !d->Added) keys.push_back(KeyOf(*d));
    return true;
  });
  return keys;
}

// The ids of `lines` but those of `deleted` keys.
std::uint32_t IdsOf(const std::vector<IniLine>& lines, const std::vector<std::u16string>& deleted) {
  std::uint32_t ids = 0;
  for (const IniLine& line : lines)
    if (std::find(deleted.begin(), deleted.end(), line.key) == deleted.end()) ids |= ParseId(line.key);
  return ids;
}

// Ids of visible definitions and of keys the file holds, except the keys
// of definitions removed here (deleted at the next save).
std::uint32_t UsedIds(SheetContext* c) {
  std::uint32_t used = 0;
  Walk(c->OverlayList, false, [&](OverlayDefinition* d, HGLOBAL) {
    used |= d->Id;
    return true;
  });
  const std::u16string section = Section();
  return used | IdsOf(ReadIniSection(section.c_str(), SettingsIniPath), DeletedKeys(c->OverlayList));
}

bool Has(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The retired ids a section holds ("4,16,"), oldest first; only single bits,
// the only ids a new definition takes.
std::vector<std::uint32_t> RetiredIds(const std::vector<IniLine>& lines) {
  std::vector<std::uint32_t> ids;
  const IniLine* line = FindProfileLine(lines, kRetiredKey);
  for (std::u16string_view rest = line ? std::u16string_view(line->value) : std::u16string_view(); !rest.empty();) {
    const std::size_t comma = rest.find(u',');
    const std::uint32_t id = ParseId(rest.substr(0, comma));
    if (std::has_single_bit(id) && !Has(ids, id)) ids.push_back(id);
    if (comma == std::u16string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ids;
}

// The id a new definition takes: the lowest bit free that no deleted
// definition had, else the free one deleted longest ago; 0 when none is free.
std::uint32_t ChooseNewId(std::uint32_t taken, const std::vector<std::uint32_t>& retired) {
  for (int j = 0; j < 32; ++j)
    if (const std::uint32_t id = 1u << j; !(taken & id) && !Has(retired, id)) return id;
  for (std::uint32_t id : retired)
    if (!(taken & id)) return id;
  return 0;
}

// The single-bit ids of `keys` appended to `ids`, each once.
void AddIdsOf(const std::vector<std::u16string>& keys, std::vector<std::uint32_t>* ids) {
  for (const std::u16string& key : keys)
    if (const std::uint32_t id = ParseId(key); std::has_single_bit(id) && !Has(*ids, id)) ids->push_back(id);
}

HGLOBAL Append(HandleList* list, const OverlayDefinition& d) {
  HGLOBAL h = HandleListAdd(list);
  if (!h) return nullptr;
  auto* e = static_cast<OverlayDefinition*>(GlobalLock(h));
  const HandleListLinks links = e->Links;
  *e = d;
  e->Links = links;
  GlobalUnlock(h);
  return h;
}

}  // namespace

int LoadOverlayDefinitions(SheetContext* c) {
  if (!c || !c->OverlayList) return 1;
  HandleListFreeAll(c->OverlayList);
  HandleListInit(c->OverlayList, sizeof(OverlayDefinition));
  const std::u16string section = Section();
  int loaded = 0;
  for (const IniLine& line : ReadIniSection(section.c_str(), SettingsIniPath)) {
    if (loaded == kMaxOverlayDefinitions) break;
    const std::uint32_t id = ParseId(line.key);
    // Id 0 names no overlay: it would end the job's slots and stands for no
    // selection in the dialogs, so the definition could be neither used
    // nor deleted. A key the list cannot keep could not be rewritten or
    // deleted by its own spelling.
    if (!id || line.key.size() >= kOverlayKeyChars) continue;
    // A repeated id would be saved over the other definition of that id.
    if (FindOverlayDefinition(c, id, nullptr)) continue;
    std::u16string_view parts[4];
    std::u16string_view rest(line.value);
    for (std::u16string_view& part : parts) {
      const std::size_t bang = rest.find(u'!');
      part = rest.substr(0, bang);
      if (bang == std::u16string_view::npos) break;
      rest.remove_prefix(bang + 1);
    }
    OverlayDefinition d{};
    d.Id = id;
    Copy(d.Key, line.key);
    Copy(d.Name, parts[0]);
    Copy(d.Forms, parts[1]);
    long choice = 0;
    for (char16_t ch : parts[2]) {
      if (ch < u'0' || ch > u'9') break;
      choice = std::min<long>(choice * 10 + (ch - u'0'), 100);
    }
    // A choice beyond custom pages (4) would show a text that is no page choice.
    d.PageChoice = choice > 4 ? 0 : static_cast<std::int32_t>(choice);
    Copy(d.Pages, parts[3]);
    if (!Append(c->OverlayList, d)) return 1;
    ++loaded;
  }
  return 0;
}

int SaveOverlayDefinitions(SheetContext* c) {
  if (!c || !c->OverlayList) return 1;
  const std::u16string section = Section();
  // Ids of new definitions are checked against the section and the section
  // merged under one hold of the lock: two sheets that each added a
  // definition under the same free id keep both.
  SettingsIniLock held;
  std::vector<IniLine> file, retiredLines;
  if (!held.Held() || !ReadIniSection(section.c_str(), SettingsIniPath, &file) ||
      !ReadIniSection(kRetiredSection, SettingsIniPath, &retiredLines))
    return 1;
  // Taken: the ids the section holds, but those of definitions this save
  // deletes, and the ids of the definitions kept. Retired: the ids deleted
  // before and those this save deletes.
  const std::vector<std::u16string> deletedKeys = DeletedKeys(c->OverlayList);
  std::uint32_t taken = IdsOf(file, deletedKeys);
  Walk(c->OverlayList, false, [&](OverlayDefinition* d, HGLOBAL) {
    if (!d->Added) taken |= d->Id;
    return true;
  });
  const std::vector<std::uint32_t> retiredBefore = RetiredIds(retiredLines);
  std::vector<std::uint32_t> retired = retiredBefore;
  AddIdsOf(deletedKeys, &retired);
  bool full = false;
  Walk(c->OverlayList, false, [&](OverlayDefinition* d, HGLOBAL) {
    if (!d->Added) return true;
    // Another sheet stored a definition under its id, or deleted one that
    // had it, since it was chosen.
    if ((taken & d->Id) || Has(retired, d->Id)) {
      const std::uint32_t id = ChooseNewId(taken, retired);
      // Every id in use: written under its own it would replace another
      // sheet's definition.
      if (!id) {
        full = true;
        return false;
      }
      if (PrivateDevmode* p = c->CurrentPrivate)
        for (std::uint32_t& slot : p->OverlayIds)
          if (slot == d->Id) slot = id;
      d->Id = id;
      Copy(d->Key, Decimal(id));
    }
    taken |= d->Id;
    std::erase(retired, d->Id);
    return true;
  });
  if (full) return 2;
  // The record first, and put back when the definitions cannot be stored
  // after it: the OK stores all of it or nothing.
  const bool recordChanged = retired != retiredBefore;
  if (recordChanged) {
    std::u16string ids;
    for (std::uint32_t id : retired) ids += Decimal(id) + u",";
    std::vector<IniLine> record;
    std::vector<std::u16string> emptied;
    if (ids.empty()) emptied.push_back(kRetiredKey);
    else record.push_back({kRetiredKey, ids});
    if (!WriteProfileSection(kRetiredSection, MergeIniLines(retiredLines, record, emptied), SettingsIniPath)) return 1;
  }
  std::vector<IniLine> rows;
  std::vector<std::u16string> removed;
  std::vector<HGLOBAL> gone;
  Walk(c->OverlayList, true, [&](OverlayDefinition* d, HGLOBAL h) {
    const std::u16string key = KeyOf(*d);
    if (d->Removed) {
      // One added and taken out again in this sheet was never stored: its
      // key may be another sheet's by now.
      if (!d->Added) removed.push_back(key);
      gone.push_back(h);
    } else if (!d->Added && !d->Edited) {
      // Left as loaded: the line as the section holds it now, which another
      // sheet may have changed meanwhile, or nothing when another sheet
      // deleted it.
      if (const IniLine* now = FindProfileLine(file, key)) rows.push_back(*now);
      else gone.push_back(h);
    } else if (std::u16string_view(d->Name).find(u'!') == std::u16string_view::npos &&
               std::u16string_view(d->Forms).find(u'!') == std::u16string_view::npos &&
               std::u16string_view(d->Pages).find(u'!') == std::u16string_view::npos) {
      rows.push_back({key, std::u16string(d->Name) + u"!" + d->Forms + u"!" +
                               Decimal(static_cast<unsigned>(d->PageChoice)) + u"!" + d->Pages});
    }
    return true;
  });
  // A removed id that a new definition took again keeps its key.
  std::erase_if(removed, [&](const std::u16string& key) {
    return std::any_of(rows.begin(), rows.end(), [&](const IniLine& row) { return row.key == key; });
  });
  if (!WriteProfileSection(section.c_str(), MergeIniLines(file, rows, removed), SettingsIniPath)) {
    if (recordChanged && !WriteProfileSection(kRetiredSection, retiredLines, SettingsIniPath))
      NotePutBackFailed(StoreFaultNote::kSettingsNotWritten);
    return 1;
  }
  Walk(c->OverlayList, false, [&](OverlayDefinition* d, HGLOBAL) {
    d->Added = d->Edited = 0;
    return true;
  });
  for (HGLOBAL h : gone) HandleListRemove(c->OverlayList, h);
  return 0;
}

void FreeOverlayDefinitions(SheetContext* c) {
  if (c) HandleListFreeAll(c->OverlayList);
}

std::uint32_t AddOverlayDefinition(SheetContext* c, const OverlayDefinition& definition) {
  if (!c || OverlayDefinitionCount(c) >= kMaxOverlayDefinitions) return 0;
  // Not the lowest free bit: settings stored outside the sheet (an
  // application's document, the user's defaults) that chose a deleted
  // definition would open with the new one under its id listed as chosen, a
  // form the user never chose; a deleted one's id only when no other is free.
  std::vector<std::uint32_t> retired = RetiredIds(ReadIniSection(kRetiredSection, SettingsIniPath));
  AddIdsOf(DeletedKeys(c->OverlayList), &retired);
  const std::uint32_t id = ChooseNewId(UsedIds(c), retired);
  if (!id) return 0;
  OverlayDefinition d = definition;
  d.Id = id;
  d.Removed = 0;
  d.Added = 1;
  Copy(d.Key, Decimal(id));
  return Append(c->OverlayList, d) ? id : 0;
}

bool RemoveOverlayDefinition(SheetContext* c, std::uint32_t id) {
  bool done = false;
  Walk(c ? c->OverlayList : nullptr, false, [&](OverlayDefinition* d, HGLOBAL) {
    if (d->Id != id) return true;
    d->Removed = 1;
    done = true;
    return false;
  });
  return done;
}

int OverlayDefinitionCount(SheetContext* c) {
  int n = 0;
  Walk(c ? c->OverlayList : nullptr, false, [&](OverlayDefinition*, HGLOBAL) { return ++n, true; });
  return n;
}

bool GetOverlayDefinitionAt(SheetContext* c, int index, OverlayDefinition* out) {
  bool found = false;
  int i = 0;
  Walk(c ? c->OverlayList : nullptr, false, [&](OverlayDefinition* d, HGLOBAL) {
    if (i++ != index) return true;
    *out = *d;
    found = true;
    return false;
  });
  return found;
}

bool FindOverlayDefinition(SheetContext* c, std::uint32_t id, OverlayDefinition* out) {
  bool found = false;
  Walk(c ? c->OverlayList : nullptr, false, [&](OverlayDefinition* d, HGLOBAL) {
    if (d->Id != id) return true;
    if (out) *out = *d;
    found = true;
    return false;
  });
  return found;
}

bool UpdateOverlayDefinition(SheetContext* c, std::uint32_t id, const OverlayDefinition& fields) {
  bool done = false;
  Walk(c ? c->OverlayList : nullptr, false, [&](OverlayDefinition* d, HGLOBAL) {
    if (d->Id != id) return true;
    std::copy(std::begin(fields.Name), std::end(fields.Name), d->Name);
    std::copy(std::begin(fields.Forms), std::end(fields.Forms), d->Forms);
    std::copy(std::begin(fields.Pages), std::end(fields.Pages), d->Pages);
    d->Name[63] = d->Forms[31] = d->Pages[255] = 0;
    d->PageChoice = fields.PageChoice;
    d->Edited = 1;
    done = true;
    return false;
  });
  return done;
}
