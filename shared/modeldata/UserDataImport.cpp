// What is shipped becomes the user's once. Copying the shipped papers and
// watermarks over their ids whenever the data are rebuilt would bring back
// what the user deleted, reset what the user edited and overwrite an entry
// the user made under a shipped id; keeping an id the user ever had from
// the import instead would keep a later shipped entry out for good. So the
// settings INI records which shipped ids have arrived, and only those not
// recorded are imported, each under a free id when the user holds its own.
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

// The shipped ids of one kind the settings INI has taken already. Without a
// record (a settings INI written before there was one) an id counts as
// taken when its key is there, as the user may have edited or deleted it.
struct ImportRecord {
  std::vector<ProfileLine> lines;  // of [Imported User Data]
  bool present = false;
  std::vector<DWORD> ids;
};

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
// is kept, emptied).
bool PaperIdFree(DWORD id, const std::vector<DWORD>& listed, const std::vector<Shipped>& chosen,
                 const std::vector<ProfileLine>& lines) {
  if (Contains(listed, id)) return false;
  for (const Shipped& s : chosen)
    if (s.target == id) return false;
  const ProfileLine* line = FindProfileLine(lines, PaperKeyOf(id));
  return !line || line->value.empty();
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
  if (!record.present)
    for (DWORD id : ids)
      if (FindProfileLine(lines, PaperKeyOf(id))) record.ids.push_back(id);
  std::vector<Shipped> pending;
  if (!PendingEntries(importFile, section.c_str(), ids, record.ids, PaperKeyOf, &pending)) return false;
  if (pending.empty()) return record.present || WriteImportRecord(kImportedPapersKey, record, {});

  const ProfileLine* entryLine = FindProfileLine(lines, paperEntry);
  const std::vector<DWORD> listed = ParseIdList(entryLine ? entryLine->value : u"", kMaxUserPapers);
  DWORD highest = kUserPaperFloorId;
  for (DWORD id : listed)
    if (id <= 0x7FFF) highest = std::max(highest, id);
  std::vector<Shipped> chosen;
  for (Shipped s : pending) {
    const ProfileLine* own = FindProfileLine(lines, PaperKeyOf(s.id));
    if (own && own->value == s.value) {
      // Written by an import that stopped before its record: it is that
      // import's paper (listed below when the list lacks it).
      s.target = s.id;
      s.write = false;
    } else if (PaperIdFree(s.id, listed, chosen, lines)) {
      s.target = s.id;
    } else {
      // The user holds the shipped id: the next id above the highest in
      // use, and past the last fresh one the lowest free one.
      for (DWORD id = highest + 1; id <= static_cast<DWORD>(kLastFreshUserPaperId) && !s.target; ++id)
        if (PaperIdFree(id, listed, chosen, lines)) s.target = id;
      for (DWORD id = kFirstUserPaperId; id <= static_cast<DWORD>(kLastFreshUserPaperId) && !s.target; ++id)
        if (PaperIdFree(id, listed, chosen, lines)) s.target = id;
      if (!s.target) continue;  // no id left: tried again by a later import
    }
    highest = std::max(highest, s.target);
    chosen.push_back(s);
  }

  std::vector<DWORD> entries, done;
  for (const Shipped& s : chosen) {
    if (s.write) SetProfileLine(lines, PaperKeyOf(s.target), s.value);
    if (!Contains(listed, s.target)) entries.push_back(s.target);
    done.push_back(s.id);
  }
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
  return WriteProfileSection(section.c_str(), lines, SettingsIniPath) &&
         WriteImportRecord(kImportedPapersKey, record, done);
}

bool ImportWatermarkList(LPCWSTR importFile, const SettingsIniLock& held) {
  if (!held.Held()) return false;
  if (!HasFile(importFile) || !SettingsIniPath[0]) return true;
  if (!ImportFileServes(importFile)) return false;
  const std::u16string section = LoadDriverString(kStrWatermarkSection, u"Watermark");
  int count = 0;
  if (!ReadNumber(u"WatermarkList", u"numDefine", importFile, &count)) return false;
  if (count <= 0) return true;
  std::u16string list;
  if (!ReadValue(u"WatermarkList", u"WatermarkEntry", importFile, 2048, &list)) return false;
  std::vector<DWORD> ids;
  for (DWORD id : ParseIdList(list, count))
    if (!Contains(ids, id)) ids.push_back(id);

  const auto keyOf = [](DWORD id) { return platform::FormatW(u"W%07lu", static_cast<unsigned long>(id)); };
  ImportRecord record;
  std::vector<ProfileLine> lines;
  if (!ReadImportRecord(kImportedWatermarksKey, &record) ||
      !ReadProfileSection(section.c_str(), SettingsIniPath, &lines))
    return false;
  if (!record.present)
    for (DWORD id : ids)
      if (FindProfileLine(lines, keyOf(id))) record.ids.push_back(id);
  std::vector<Shipped> pending;
  if (!PendingEntries(importFile, u"WatermarkList", ids, record.ids,
                      [](DWORD id) { return platform::FormatW(u"WMK%lu", static_cast<unsigned long>(id)); },
                      &pending))
    return false;
  if (pending.empty()) return record.present || WriteImportRecord(kImportedWatermarksKey, record, {});

  // The new watermarks first, in list order, then every line the section
  // holds, as it holds them.
  std::vector<ProfileLine> imported;
  std::vector<DWORD> done;
  for (Shipped& s : pending) {
    const ProfileLine* own = FindProfileLine(lines, keyOf(s.id));
    if (own && own->value == s.value) {
      done.push_back(s.id);  // written by an import that stopped before its record
      continue;
    }
    // A key the user holds (a watermark of the user's own with the same
    // text) stays the user's: the shipped one counts up to a free key.
    DWORD number = s.id;
    const auto taken = [&](DWORD k) {
      const std::u16string key = keyOf(k);
      return FindProfileLine(lines, key) || FindProfileLine(imported, key);
    };
    while (taken(number) && number < 9999999) ++number;
    if (taken(number)) continue;
    imported.push_back({keyOf(number), s.value});
    done.push_back(s.id);
  }
  if (!imported.empty()) {
    imported.insert(imported.end(), lines.begin(), lines.end());
    if (!WriteProfileSection(section.c_str(), imported, SettingsIniPath)) return false;
  }
  return WriteImportRecord(kImportedWatermarksKey, record, done);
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
      const std::u16string key =
          paper ? PaperKeyOf(id) : platform::FormatW(u"WMK%lu", static_cast<unsigned long>(id));
      if (!ReadValue(kind.section, key.c_str(), importFile, 256, &value) || !value.empty()) return true;
    }
  }
  return false;
}
