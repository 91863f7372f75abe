// What is shipped becomes the user's once. Copying the shipped papers and
// watermarks over their ids whenever the data are rebuilt would bring back
// what the user deleted, reset what the user edited and overwrite an entry
// the user made under a shipped id; keeping an id the user ever had from
// the import instead would keep a later shipped entry out for good. So the
// settings INI records which shipped ids have arrived, and only those not
// recorded are imported, each under a free id when the user holds its own.
// Restore Defaults of the watermarks is the one way back to what was
// shipped, as the user asks for it there.
#include "UserDataImport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "DataFileCheck.h"
#include "TextRoutines.h"
#include "UserPaperTable.h"

namespace {

bool HasFile(LPCWSTR file) { return file && *file; }

std::u16string Decimal(unsigned long n) { return platform::FormatW(u"%lu", n); }

bool Contains(const std::vector<DWORD>& ids, DWORD id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

std::u16string IdList(const std::vector<DWORD>& ids) {
  std::u16string list;
  for (DWORD id : ids) list += Decimal(id) + u",";
  return list;
}

// A value of the import file; false when the read failed.
bool ReadValue(LPCWSTR section, LPCWSTR key, LPCWSTR file, DWORD size, std::u16string* out) {
  std::vector<WCHAR> buf(size);
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetPrivateProfileStringW(section, key, u"", buf.data(), size, file);
  if (ProfileReadError(file)) return false;
  out->assign(buf.data(), n);
  return true;
}

bool ReadNumber(LPCWSTR section, LPCWSTR key, LPCWSTR file, int* out) {
  SetLastError(ERROR_SUCCESS);
  *out = static_cast<int>(GetPrivateProfileIntW(section, key, 0, file));
  return ProfileReadError(file) == 0;
}

// The import file must be a file that can be read: a folder or a FIFO in
// its place imports nothing and marks nothing done.
bool ImportFileServes(LPCWSTR importFile) {
  DWORD error = 0;
  const DataFileFault fault = CheckDataFile(importFile, false, false, &error);
  if (fault == DataFileFault::kNone) return true;
  SetLastError(error ? error : ERROR_INVALID_DATA);
  return false;
}

bool ReadImportRecord(LPCWSTR key, ImportRecord* record) {
  if (!ReadProfileSection(kImportedSection, SettingsIniPath, &record->lines)) return false;
  const ProfileLine* line = FindProfileLine(record->lines, key);
  record->present = line != nullptr;
  if (line) record->ids = ParseIdList(line->value, 0x8000);
  return true;
}

// Adds `done` to the record, last of the import. The record's keys stand
// in one order whichever kind came first.
bool WriteImportRecord(LPCWSTR key, ImportRecord record, const std::vector<DWORD>& done) {
  for (DWORD id : done)
    if (!Contains(record.ids, id)) record.ids.push_back(id);
  const std::u16string value = IdList(record.ids);
  if (record.present && FindProfileLine(record.lines, key)->value == value) return true;
  SetProfileLine(record.lines, key, value);
  std::vector<ProfileLine> ordered;
  for (LPCWSTR known : {kImportedPapersKey, kImportedWatermarksKey})
    if (const ProfileLine* line = FindProfileLine(record.lines, known)) ordered.push_back(*line);
  for (const ProfileLine& line : record.lines)
    if (!FindProfileLine(ordered, line.key)) ordered.push_back(line);
  return WriteProfileSection(kImportedSection, ordered, SettingsIniPath);
}

struct Shipped {
  DWORD id;
  std::u16string value;
  DWORD target = 0;   // the id (or key number) it goes under; 0: none is free
  bool write = true;  // false: the settings INI holds it already
};

// The shipped entries of one kind not on the record, each with its value
// (`keyOf` names an id's key in the import file); false when a read failed.
template <typename KeyOf>
bool PendingEntries(LPCWSTR importFile, LPCWSTR section, const std::vector<DWORD>& ids,
                    const std::vector<DWORD>& imported, KeyOf keyOf, std::vector<Shipped>* out) {
  for (DWORD id : ids) {
    if (Contains(imported, id)) continue;
    std::u16string value;
    if (!ReadValue(section, keyOf(id).c_str(), importFile, 256, &value)) return false;
    // An id shipped without a value is nothing yet: it is not recorded, so
    // that a value a later version gives it still arrives.
    if (!value.empty()) out->push_back({id, value});
  }
  return true;
}

std::u16string PaperKeyOf(DWORD id) { return UserPaperKey(static_cast<int>(id)); }

// Whether a paper may be stored under `id`: no listed paper has it, none
// chosen in this import, and its key holds no paper (a deleted paper's key
// is kept, emptied) unless it is a shipped id: that emptied key is the
// shipped paper deleted, which no other paper takes the place of.
bool PaperIdFree(DWORD id, const std::vector<DWORD>& listed, const std::vector<Shipped>& chosen,
                 const std::vector<ProfileLine>& lines, const std::vector<DWORD>& shipped) {
  if (Contains(listed, id)) return false;
  for (const Shipped& s : chosen)
    if (s.target == id) return false;
  const ProfileLine* line = FindProfileLine(lines, PaperKeyOf(id));
  return !line || (line->value.empty() && !Contains(shipped, id));
}

// The user-paper id of a key spelt as the paper keys are ("Paper500"), or 0.
DWORD PaperIdOfKey(const std::u16string& key) {
  std::size_t digits = key.size();
  while (digits > 0 && key[digits - 1] >= u'0' && key[digits - 1] <= u'9') --digits;
  if (digits == key.size()) return 0;
  DWORD id = 0;
  ParseDigits(key.c_str() + digits, &id);
  if (id < static_cast<DWORD>(kFirstUserPaperId) || id > 0x7FFF) return 0;
  return platform::EqualsNoCase(PaperKeyOf(id), key) ? id : 0;
}

// The paper that holds `value`, its own id's first, then any; 0 for none.
DWORD PaperHolding(const std::vector<ProfileLine>& lines, DWORD own, const std::u16string& value) {
  if (const ProfileLine* line = FindProfileLine(lines, PaperKeyOf(own)); line && line->value == value) return own;
  for (const ProfileLine& line : lines)
    if (line.value == value)
      if (DWORD id = PaperIdOfKey(line.key)) return id;
  return 0;
}

bool HoldsValue(const std::vector<ProfileLine>& lines, const std::u16string& value) {
  return std::any_of(lines.begin(), lines.end(), [&](const ProfileLine& line) { return line.value == value; });
}

std::u16string WatermarkKeyOf(DWORD id) { return platform::FormatW(u"W%07lu", static_cast<unsigned long>(id)); }
std::u16string ShippedWatermarkKeyOf(DWORD id) {
  return platform::FormatW(u"WMK%lu", static_cast<unsigned long>(id));
}
constexpr DWORD kLastWatermarkNumber = 9999999;

// The text of a watermark value: its eleventh field.
std::u16string WatermarkText(std::u16string_view value) {
  for (int field = 0; field < 10; ++field) {
    const std::size_t comma = value.find(u',');
    if (comma == std::u16string_view::npos) return {};
    value.remove_prefix(comma + 1);
  }
  return std::u16string(value.substr(0, value.find(u',')));
}

// The shipped watermark ids of the import file ([WatermarkList] numDefine
// ids of WatermarkEntry, each once; none without a positive numDefine,
// `count`); false when a read failed.
bool ReadShippedWatermarkIds(LPCWSTR importFile, int* count, std::vector<DWORD>* ids) {
  if (!ReadNumber(u"WatermarkList", u"numDefine", importFile, count)) return false;
  if (*count <= 0) return true;
  std::u16string list;
  if (!ReadValue(u"WatermarkList", u"WatermarkEntry", importFile, 2048, &list)) return false;
  for (DWORD id : ParseIdList(list, *count))
    if (!Contains(*ids, id)) ids->push_back(id);
  return true;
}

// Whether the entry under a shipped id's own key is the user's now, so that
// the shipped one counts as imported and is not written: an emptied key is
// the shipped entry deleted; and in a settings INI from before the record,
// any entry there may be the shipped one edited.
bool OwnKeyIsTheUsers(const ProfileLine* own, const ImportRecord& record) {
  return own && (own->value.empty() || !record.present);
}

}  // namespace

bool ImportUserDefPapers(LPCWSTR importFile, const SettingsIniLock& held) {
  if (!held.Held()) return false;
  if (!HasFile(importFile) || !SettingsIniPath[0]) return true;
  if (!ImportFileServes(importFile)) return false;
  const std::u16string section = LoadDriverString(kStrUserDefPaperSection, u"UserDefPaper");
  const std::u16string numDefine = LoadDriverString(kStrNumDefineKey, u"numDefine");
  const std::u16string paperEntry = LoadDriverString(kStrPaperEntryKey, u"PaperEntry");
  const std::u16string updateNo = LoadDriverString(kStrUpdateNoKey, u"UpdateNo");

  int n = 0;
  if (!ReadNumber(section.c_str(), numDefine.c_str(), importFile, &n)) return false;
  if (n <= 0) return true;
  std::u16string list;
  if (!ReadValue(section.c_str(), paperEntry.c_str(), importFile, 2048, &list)) return false;
  std::vector<DWORD> ids;
  for (DWORD id : ParseIdList(list, std::min(n, kMaxUserPapers)))
    // Ids outside the user-paper range are no user papers.
    if (id >= static_cast<DWORD>(kFirstUserPaperId) && id <= 0x7FFF && !Contains(ids, id)) ids.push_back(id);

  ImportRecord record;
  std::vector<ProfileLine> lines;
  if (!ReadImportRecord(kImportedPapersKey, &record) || !ReadProfileSection(section.c_str(), SettingsIniPath, &lines))
    return false;
  std::vector<Shipped> pending;
  if (!PendingEntries(importFile, section.c_str(), ids, record.ids, PaperKeyOf, &pending)) return false;

  const ProfileLine* entryLine = FindProfileLine(lines, paperEntry);
  const std::vector<DWORD> listed = ParseIdList(entryLine ? entryLine->value : u"", kMaxUserPapers);
  DWORD highest = kUserPaperFloorId;
  for (DWORD id : listed)
    if (id <= 0x7FFF) highest = std::max(highest, id);
  std::vector<Shipped> chosen;  // in the shipped order, which the record keeps
  for (Shipped s : pending) {
    if (OwnKeyIsTheUsers(FindProfileLine(lines, PaperKeyOf(s.id)), record)) {
      s.write = false;  // no target: recorded only
      chosen.push_back(s);
      continue;
    }
    if (DWORD at = PaperHolding(lines, s.id, s.value)) {
      // Written by an import that stopped before its record, under its own
      // id or the free one it took: that paper (listed below when the list
      // lacks it), never a second copy.
      s.target = at;
      s.write = false;
    } else if (PaperIdFree(s.id, listed, chosen, lines, ids)) {
      s.target = s.id;
    } else {
      // The user holds the shipped id: a new paper's id, as the settings
      // pages give it.
      s.target = static_cast<DWORD>(ChooseNewUserPaperId(
          static_cast<int>(highest),
          [&](int id) { return PaperIdFree(static_cast<DWORD>(id), listed, chosen, lines, ids); },
          DeletedUserPaperIn(lines)));
      if (!s.target) continue;  // no id left: tried again by a later import
    }
    highest = std::max(highest, s.target);
    chosen.push_back(s);
  }

  std::vector<DWORD> entries, done;
  bool changed = false;
  for (const Shipped& s : chosen) {
    done.push_back(s.id);
    if (!s.target) continue;
    if (s.write) {
      SetProfileLine(lines, PaperKeyOf(s.target), s.value);
      changed = true;
    }
    if (!Contains(listed, s.target) && !Contains(entries, s.target)) {
      entries.push_back(s.target);
      changed = true;
    }
  }
  if (changed) {
    for (DWORD id : listed)
      if (!Contains(entries, id)) entries.push_back(id);
    const ProfileLine* updateLine = FindProfileLine(lines, updateNo);
    DWORD update = 0;
    if (updateLine) ParseDigits(updateLine->value.c_str(), &update);
    SetProfileLine(lines, paperEntry, IdList(entries));
    SetProfileLine(lines, numDefine, Decimal(static_cast<unsigned long>(entries.size())));
    // Every process reloads its table once it sees the new number.
    SetProfileLine(lines, updateNo, Decimal(update + 1));
    // The papers, their list and the number in one rewrite; the record last.
    if (!WriteProfileSection(section.c_str(), lines, SettingsIniPath)) return false;
  }
  return WriteImportRecord(kImportedPapersKey, record, done);
}

// What an import or a restore of the watermarks works from.
struct WatermarkState {
  std::u16string section;
  std::vector<ProfileLine> lines;  // of the section
  ImportRecord record;
  std::vector<Shipped> shipped;
};

// Reads the section, its lines, the record and the shipped watermarks
// (those the record lacks alone when `pendingOnly`). 1 read, 0 nothing to
// do (no import file or settings INI, no shipped watermark), -1 a read of
// the import file failed, -2 one of the settings INI.
int ReadWatermarkState(LPCWSTR importFile, bool pendingOnly, WatermarkState* w) {
  if (!HasFile(importFile) || !SettingsIniPath[0]) return 0;
  if (!ImportFileServes(importFile)) return -1;
  w->section = LoadDriverString(kStrWatermarkSection, u"Watermark");
  int count = 0;
  std::vector<DWORD> ids;
  if (!ReadShippedWatermarkIds(importFile, &count, &ids)) return -1;
  if (count <= 0) return 0;
  if (!ReadImportRecord(kImportedWatermarksKey, &w->record) ||
      !ReadProfileSection(w->section.c_str(), SettingsIniPath, &w->lines))
    return -2;
  const std::vector<DWORD> none;
  return PendingEntries(importFile, u"WatermarkList", ids, pendingOnly ? w->record.ids : none, ShippedWatermarkKeyOf,
                        &w->shipped)
             ? 1
             : -1;
}

namespace {

// The section's lines after an import: the new watermarks first, in list
// order, then every line the section holds, as it holds them; `done` the
// shipped ids the record gains. Empty `imported` lines: nothing to write.
void ImportedWatermarkLines(WatermarkState& w, std::vector<ProfileLine>* imported, std::vector<DWORD>* done,
                            std::vector<ShippedWatermarkPlan::Placed>* placed = nullptr) {
  for (Shipped& s : w.shipped) {
    // The user's already (deleted, or from before the record), or written
    // by an import that stopped before its record, under its own key or
    // the free one it took: never a second copy.
    if (OwnKeyIsTheUsers(FindProfileLine(w.lines, WatermarkKeyOf(s.id)), w.record) || HoldsValue(w.lines, s.value) ||
        HoldsValue(*imported, s.value)) {
      done->push_back(s.id);
      continue;
    }
    // A key the user holds (a watermark of the user's own with the same
    // text) stays the user's: the shipped one counts up to a free key.
    DWORD number = s.id;
    const auto taken = [&](DWORD k) {
      const std::u16string key = WatermarkKeyOf(k);
      return FindProfileLine(w.lines, key) || FindProfileLine(*imported, key);
    };
    while (taken(number) && number < kLastWatermarkNumber) ++number;
    if (taken(number)) continue;
    imported->push_back({WatermarkKeyOf(number), s.value});
    done->push_back(s.id);
    if (placed) placed->push_back({s.id, imported->back().key});
  }
  if (!imported->empty()) imported->insert(imported->end(), w.lines.begin(), w.lines.end());
}

// The section's lines after a restore: the shipped watermarks first, in
// list order, then the rest as the section holds them.
std::vector<ProfileLine> RestoredWatermarkLines(const WatermarkState& w, std::vector<DWORD>* done,
                                                std::vector<ShippedWatermarkPlan::Placed>* placed = nullptr) {
  std::vector<ProfileLine> restored, rest = w.lines;
  for (const Shipped& s : w.shipped) {
    const auto holding = [&](const ProfileLine& line) { return line.value == s.value; };
    auto at = std::find_if(rest.begin(), rest.end(), holding);
    std::u16string key;
    if (at == rest.end()) {
      // Counting up from the shipped id as the import chose its key: an
      // entry with the shipped text is the shipped one edited, and is
      // reset; one with another text is the user's own, and keeps it; the
      // first free key takes a deleted one back.
      const std::u16string text = WatermarkText(s.value);
      bool placed = false;
      for (DWORD number = s.id; number <= kLastWatermarkNumber && !placed; ++number) {
        key = WatermarkKeyOf(number);
        if (FindProfileLine(restored, key)) continue;  // one shipped earlier took it
        at = std::find_if(rest.begin(), rest.end(),
                          [&](const ProfileLine& line) { return platform::EqualsNoCase(line.key, key); });
        placed = at == rest.end() || WatermarkText(at->value) == text;
      }
      if (!placed) continue;  // no key left
    }
    if (at != rest.end()) {
      key = at->key;
      rest.erase(at);
    }
    restored.push_back({key, s.value});
    done->push_back(s.id);
    if (placed) placed->push_back({s.id, key});
  }
  restored.insert(restored.end(), rest.begin(), rest.end());
  return restored;
}

}  // namespace

bool ImportWatermarkList(LPCWSTR importFile, const SettingsIniLock& held) {
  if (!held.Held()) return false;
  WatermarkState w;
  if (const int read = ReadWatermarkState(importFile, true, &w); read <= 0) return read == 0;
  std::vector<ProfileLine> imported;
  std::vector<DWORD> done;
  ImportedWatermarkLines(w, &imported, &done);
  if (!imported.empty() && !WriteProfileSection(w.section.c_str(), imported, SettingsIniPath)) return false;
  return WriteImportRecord(kImportedWatermarksKey, w.record, done);
}

ShippedWatermarkRead PlanShippedWatermarks(LPCWSTR importFile, bool restore, ShippedWatermarkPlan* plan) {
  *plan = ShippedWatermarkPlan{};
  WatermarkState w;
  const int read = ReadWatermarkState(importFile, !restore, &w);
  if (read == -1) return ShippedWatermarkRead::kImportFileUnread;
  if (read < 0) return ShippedWatermarkRead::kSettingsUnread;
  if (read == 0) {
    if (!ReadProfileSection(LoadDriverString(kStrWatermarkSection, u"Watermark").c_str(), SettingsIniPath,
                            &plan->lines))
      return ShippedWatermarkRead::kSettingsUnread;
    return ShippedWatermarkRead::kNothing;
  }
  std::vector<DWORD> done;
  if (restore) {
    plan->lines = RestoredWatermarkLines(w, &done, &plan->placed);
  } else {
    ImportedWatermarkLines(w, &plan->lines, &done, &plan->placed);
    if (plan->lines.empty()) plan->lines = w.lines;
  }
  plan->record = std::move(w.record);
  plan->done = std::move(done);
  plan->planned = true;
  return ShippedWatermarkRead::kPlanned;
}

bool RecordShippedWatermarks(const ShippedWatermarkPlan& plan, const SettingsIniLock& held) {
  if (!held.Held()) return false;
  if (!plan.planned) return true;
  return WriteImportRecord(kImportedWatermarksKey, plan.record, plan.done);
}

bool SharedUserDataPending(LPCWSTR importFile) {
  if (!HasFile(importFile) || !SettingsIniPath[0]) return false;
  std::vector<ProfileLine> record;
  if (!ReadProfileSection(kImportedSection, SettingsIniPath, &record)) return true;
  const std::u16string papers = LoadDriverString(kStrUserDefPaperSection, u"UserDefPaper");
  const std::u16string numDefine = LoadDriverString(kStrNumDefineKey, u"numDefine");
  const std::u16string paperEntry = LoadDriverString(kStrPaperEntryKey, u"PaperEntry");
  const struct {
    LPCWSTR section, countKey, listKey, recordKey;
  } kinds[] = {{papers.c_str(), numDefine.c_str(), paperEntry.c_str(), kImportedPapersKey},
               {u"WatermarkList", u"numDefine", u"WatermarkEntry", kImportedWatermarksKey}};
  for (const auto& kind : kinds) {
    int count = 0;
    std::u16string list;
    if (!ReadNumber(kind.section, kind.countKey, importFile, &count)) return true;
    if (count <= 0) continue;
    if (!ReadValue(kind.section, kind.listKey, importFile, 2048, &list)) return true;
    const ProfileLine* done = FindProfileLine(record, kind.recordKey);
    if (!done) return true;
    const std::vector<DWORD> imported = ParseIdList(done->value, 0x8000);
    // An id off the record counts only with a value (and, for a paper, in
    // the user-paper range), as the import counts it.
    for (DWORD id : ParseIdList(list, std::min(count, kMaxUserPapers))) {
      if (Contains(imported, id)) continue;
      const bool paper = kind.recordKey == kImportedPapersKey;
      if (paper && (id < static_cast<DWORD>(kFirstUserPaperId) || id > 0x7FFF)) continue;
      std::u16string value;
      const std::u16string key = paper ? PaperKeyOf(id) : ShippedWatermarkKeyOf(id);
      if (!ReadValue(kind.section, key.c_str(), importFile, 256, &value) || !value.empty()) return true;
    }
  }
  return false;
}
