/*
 * Keeps a process-wide table of the user's own papers, read from the settings INI's [UserDefPaper]
 * section into one movable global block: a header (count, highest id, UpdateNo) followed by
 * fixed-size rows. LoadUserPaperTable builds it, ReloadUserPaperTable rebuilds it only when the
 * INI's UpdateNo differs from the table's, and FreeUserPaperTable drops it; every function that
 * touches g_table does so under DriverLockGuard. QueryUserPaperTable answers counts, ids and
 * per-row data in several layouts filtered by the custom-size limits, while ReadUserPaperSize
 * builds a private table from the INI for one lookup. New ids come from ChooseNewUserPaperId,
 * which AllocateUserPaperId feeds with the loaded rows.
 */
#include "UserPaperTable.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Boundary.h"
#include "DataFileCheck.h"
#include "DriverModule.h"
#include "SettingsIni.h"
#include "TextRoutines.h"

namespace {

// The loaded table, or null before a load, after Free, or when Load's build failed; it is read and
// replaced only under DriverLockGuard.
HGLOBAL g_table = nullptr;

struct IniNames {
  std::u16string section, numDefine, paperEntry, paperFormat, updateNo;
};

// Each name comes from the driver's string resources, with the literal as the fallback, and is
// looked up anew on each call.
IniNames Names() {
  return IniNames{LoadDriverString(kStrUserDefPaperSection, u"UserDefPaper"),
                  LoadDriverString(kStrNumDefineKey, u"numDefine"),
                  LoadDriverString(kStrPaperEntryKey, u"PaperEntry"),
                  LoadDriverString(kStrPaperKeyFormat, u"Paper%d"),
                  LoadDriverString(kStrUpdateNoKey, u"UpdateNo")};
}

// "Paper%d" with the id put in place of the first "%d" (the name comes from a
// resource and is never handed to a formatter).
std::u16string PaperKey(const std::u16string& format, int id) {
  // Example: "Paper%d" and 277 give "Paper277"; a format without "%d" gets the number appended, so
  // "Paper" also gives "Paper277".
  std::u16string key = format;
  std::size_t at = key.find(u"%d");
  std::u16string num = platform::FormatW(u"%d", id);
  if (at == std::u16string::npos) return key + num;
  return key.replace(at, 2, num);
}

// Values above 32767 are held at 32767 so the 16-bit field never turns negative; 40000 becomes
// 32767.
std::int16_t ClampShort(DWORD v) { return static_cast<std::int16_t>(v > 0x7FFF ? 0x7FFF : v); }

// Fills `row` from "name,width,length,number,unit"; false for an empty value.
bool ParsePaperValue(const std::u16string& value, int id, UserPaperEntry& row) {
  if (value.empty()) return false;
  // The row is zeroed first, so every field the value lacks stays 0.
  std::memset(&row, 0, sizeof row);
  row.id = static_cast<std::int16_t>(id);
  std::size_t comma = value.find(u',');
  std::u16string name = value.substr(0, comma);
  platform::CopyText(reinterpret_cast<LPWSTR>(row.name), 40, name);
  // items holds the fields after the name: "Card,1000,1500,0,1" gives name "Card" and items
  // "1000", "1500", "0", "1"; a value without a comma has only a name, and all its numbers are 0.
  std::vector<std::u16string> items;
  while (comma != std::u16string::npos) {
    std::size_t next = value.find(u',', comma + 1);
    items.push_back(value.substr(comma + 1, next == std::u16string::npos ? std::u16string::npos : next - comma - 1));
    comma = next;
  }
  // A missing or blank field reads as 0; leading spaces and tabs are skipped before ParseDigits.
  auto number = [&](std::size_t i) -> DWORD {
    DWORD v = 0;
    if (i < items.size()) {
      std::u16string t = items[i];
      std::size_t start = t.find_first_not_of(u" \t");
      if (start != std::u16string::npos) ParseDigits(t.c_str() + start, &v);
    }
    return v;
  };
  row.width = ClampShort(number(0));
  row.length = ClampShort(number(1));
  row.envelope = ClampShort(number(2));
  // The unit comes from the last field, not the fourth, and only when at least four fields follow
  // the name: a first non-blank '1' makes it 1, anything else 0.
  if (items.size() >= 4) {
    const std::u16string& last = items.back();
    std::size_t start = last.find_first_not_of(u" \t");
    row.unit = (start != std::u16string::npos && last[start] == u'1') ? 1 : 0;
  }
  return true;
}

// Reads the table from the INI; the PaperEntry list is read with at most
// 2,047 characters both at start-up and on reload.
HGLOBAL BuildTable() {
  IniNames names = Names();
  LPCWSTR ini = SettingsIniPath;
  // A read that fails gives no table (the process keeps the one it has):
  // a list cut at the failed read would stand until UpdateNo changes again.
  SetLastError(ERROR_SUCCESS);
  // numDefine, clamped to 0..kMaxUserPapers, sets both the rows allocated and how many ids of
  // PaperEntry are taken.
  int n = static_cast<int>(GetPrivateProfileIntW(names.section.c_str(), names.numDefine.c_str(), 0, ini));
  if (ProfileReadError(ini)) return nullptr;
  if (n < 0) n = 0;
  if (n > kMaxUserPapers) n = kMaxUserPapers;
  int updateNo = static_cast<int>(GetPrivateProfileIntW(names.section.c_str(), names.updateNo.c_str(), 0, ini));
  if (ProfileReadError(ini)) return nullptr;
  // GHND gives a movable, zero-filled block, so rows beyond those filled stay zero.
  HGLOBAL h = GlobalAlloc(GHND, sizeof(UserPaperTableHeader) + sizeof(UserPaperEntry) * static_cast<SIZE_T>(n));
  if (!h) return nullptr;
  // No memory for reading a row leaves no table, as no memory for the table.
  ktrv::ScopeExit release([h] { GlobalFree(h); });
  auto* base = static_cast<BYTE*>(GlobalLock(h));
  auto* header = reinterpret_cast<UserPaperTableHeader*>(base);
  auto* rows = reinterpret_cast<UserPaperEntry*>(base + sizeof(UserPaperTableHeader));
  // highestId starts at the floor id, so a table with no valid ids reports kUserPaperFloorId and
  // new ids are sought above it.
  header->highestId = kUserPaperFloorId;
  header->updateNo = static_cast<std::int16_t>(updateNo);
  int filled = 0, counted = 0;
  if (n > 0) {
    WCHAR entry[2048];
    SetLastError(ERROR_SUCCESS);
    GetPrivateProfileStringW(names.section.c_str(), names.paperEntry.c_str(), u"", entry, 2048, ini);
    if (ProfileReadError(ini)) return nullptr;
    const WCHAR* p = entry;
    // taken counts every id read, skipped ones too: numDefine 3 with "100,277,278," yields rows
    // for 277 and 278 at most. The loop also ends at the string's end or at a character that is no
    // digit.
    for (int taken = 0; taken < n && *p;) {
      DWORD id = 0;
      int used = ParseDigits(p, &id);
      if (used == 0) break;
      p += used;
      bool comma = *p == u',';
      if (comma) ++p;
      ++taken;
      // Ids below 277 belong to other papers and ids beyond 16 bits cannot be
      // stored: such entries are skipped.
      if (id < static_cast<DWORD>(kFirstUserPaperId) || id > 0x7FFF) continue;
      WCHAR value[256];
      SetLastError(ERROR_SUCCESS);
      DWORD len = GetPrivateProfileStringW(names.section.c_str(), PaperKey(names.paperFormat, static_cast<int>(id)).c_str(),
                                           u"", value, 256, ini);
      if (ProfileReadError(ini)) return nullptr;
      // An id whose Paper<id> value is empty takes no row, so rows stay packed from index 0.
      if (!ParsePaperValue(std::u16string(value, len), static_cast<int>(id), rows[filled])) continue;
      ++filled;
      if (comma) ++counted;  // a last id without its comma is read but not counted
      if (static_cast<int>(id) > header->highestId) header->highestId = static_cast<std::int16_t>(id);
    }
  }
  // Example: "277,278," counts 2; "277,278" fills two rows but counts 1, though 278 still raises
  // highestId. An id without its comma can only be the last one read, so the counted rows are
  // always the first `count` rows.
  header->count = static_cast<std::int16_t>(counted);
  GlobalUnlock(h);
  // Dismiss keeps the block alive; the caller owns it from here.
  release.Dismiss();
  return h;
}

// All `units` are zeroed so the slot holds nothing past the copied text.
void PutText(std::u16string_view text, WCHAR* slot, std::size_t units) {
  std::memset(slot, 0, units * sizeof(WCHAR));
  platform::CopyText(slot, units, text);
}

// The name is cut to 12 units. In inch mode width and length are scaled by 100/254, rounded to
// nearest: 2100 gives (210000+127)/254 = 827, shown with two decimals; otherwise they are shown as
// stored with one decimal and "mm".
std::u16string ListText(const UserPaperEntry& row) {
  std::u16string name(reinterpret_cast<const char16_t*>(row.name));
  name = name.substr(0, std::min<std::size_t>(name.find(u'\0'), 12));
  WCHAR w[16], l[16];
  if (row.unit) {
    FormatFixedPoint(w, (row.width * 100 + 127) / 254, 2);
    FormatFixedPoint(l, (row.length * 100 + 127) / 254, 2);
    return name + u" " + w + u" x " + l + u"in";
  }
  FormatFixedPoint(w, row.width, 1);
  FormatFixedPoint(l, row.length, 1);
  return name + u" " + w + u" x " + l + u"mm";
}

// Writes one row's answer for `mode`; false when it does not fit.
bool WriteRow(int mode, const UserPaperEntry& row, BYTE*& out, std::size_t& room) {
  // buf gathers the whole answer first, so an answer that does not fit in `room` writes nothing.
  BYTE buf[256];
  std::size_t size = 0;
  auto put16 = [&](std::int16_t v) {
    std::memcpy(buf + size, &v, 2);
    size += 2;
  };
  auto put32 = [&](std::int32_t v) {
    std::memcpy(buf + size, &v, 4);
    size += 4;
  };
  // Each "IdAnd" mode puts the id (32-bit for kUpqIdAndSize32, else 16-bit) before the fields of
  // the mode it falls through to.
  switch (mode) {
    case kUpqIds:
      put16(row.id);
      break;
    case kUpqIdAndText:
      put16(row.id);
      [[fallthrough]];
    case kUpqListText:
      PutText(ListText(row), reinterpret_cast<WCHAR*>(buf + size), kUserPaperTextUnits);
      size += kUserPaperTextUnits * sizeof(WCHAR);
      break;
    case kUpqIdAndSize:
      put16(row.id);
      [[fallthrough]];
    case kUpqSize:
      put16(row.width);
      put16(row.length);
      break;
    case kUpqIdAndRow:
      put16(row.id);
      [[fallthrough]];
    case kUpqRow:
      std::memcpy(buf + size, &row, sizeof row);
      size += sizeof row;
      break;
    case kUpqIdAndEnvelope:
      put16(row.id);
      [[fallthrough]];
    case kUpqEnvelope:
      put16(row.envelope);
      break;
    case kUpqIdAndSize32:
      put32(row.id);
      [[fallthrough]];
    case kUpqSize32:
      put32(row.width);
      put32(row.length);
      break;
    case kUpqName: {
      std::u16string name(reinterpret_cast<const char16_t*>(row.name));
      PutText(std::u16string_view(name).substr(0, std::min<std::size_t>(name.size(), 12)),
              reinterpret_cast<WCHAR*>(buf), 16);
      size = 16 * sizeof(WCHAR);
      break;
    }
    case kUpqUnit:
      put16(row.unit);
      break;
    // An unknown mode writes nothing and does not stop the caller's loop.
    default:
      return true;
  }
  // With no output buffer the row is only counted by the caller.
  if (!out) return true;
  if (size > room) return false;
  std::memcpy(out, buf, size);
  // kUpqUnit leaves the cursor in place, so each taken row writes over the same two bytes and the
  // last one stands.
  if (mode != kUpqUnit) {
    out += size;
    room -= size;
  }
  return true;
}

}  // namespace

// The key of a paper id under the resource's format, such as "Paper277".
std::u16string UserPaperKey(int id) { return PaperKey(Names().paperFormat, id); }

void LoadUserPaperTable() {
  DriverLockGuard lock;
  // A failed build leaves no table here, unlike ReloadUserPaperTable, which keeps the old one.
  if (g_table) GlobalFree(g_table);
  g_table = nullptr;
  g_table = BuildTable();
}

void ReloadUserPaperTable() {
  DriverLockGuard lock;
  // Null section, key and value flush the cached copy of the INI, so the reads below see the file
  // as written.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, SettingsIniPath);
  IniNames names = Names();
  // The value passes through int16 as the header stores it, so the comparison with
  // header->updateNo matches after truncation.
  int updateNo =
      static_cast<std::int16_t>(GetPrivateProfileIntW(names.section.c_str(), names.updateNo.c_str(), 0, SettingsIniPath));
  if (g_table) {
    auto* header = static_cast<UserPaperTableHeader*>(GlobalLock(g_table));
    bool same = header && header->updateNo == updateNo;
    GlobalUnlock(g_table);
    // An unchanged UpdateNo means the table is current and nothing more is read.
    if (same) return;
  }
  // An INI without papers (numDefine 0, no section) gives an empty table:
  // its papers were deleted, and an old table would offer them again.
  HGLOBAL fresh = BuildTable();
  if (!fresh) return;  // keep the old table rather than none
  if (g_table) GlobalFree(g_table);
  g_table = fresh;
}

void FreeUserPaperTable() {
  DriverLockGuard lock;
  if (g_table) GlobalFree(g_table);
  g_table = nullptr;
}

// Builds a private table from the INI for this one lookup instead of using g_table, so it works
// with no table loaded; only the counted rows are searched.
bool ReadUserPaperSize(int paperId, std::int16_t* width, std::int16_t* length) {
  if (!IsUserPaperId(paperId)) return false;
  HGLOBAL h = nullptr;
  {
    DriverLockGuard lock;
    // The path is built when empty; false when it still is.
    if (!SettingsIniPath[0]) BuildSettingsIniPath();
    if (!SettingsIniPath[0]) return false;
    h = BuildTable();
  }
  if (!h) return false;
  bool found = false;
  if (auto* base = static_cast<BYTE*>(GlobalLock(h))) {
    const auto* header = reinterpret_cast<const UserPaperTableHeader*>(base);
    const auto* rows = reinterpret_cast<const UserPaperEntry*>(base + sizeof(UserPaperTableHeader));
    for (int i = 0; i < header->count && !found; ++i) {
      if (rows[i].id != paperId) continue;
      *width = rows[i].width;
      *length = rows[i].length;
      found = true;
    }
    GlobalUnlock(h);
  }
  GlobalFree(h);
  return found;
}

int ChooseNewUserPaperId(int highest, const std::function<bool(int id)>& free,
                         const std::function<bool(int id)>& deleted) {
  // Looks upward from one above the higher of `highest` and the floor to kLastFreshUserPaperId,
  // then wraps to kFirstUserPaperId; 0 when no id passes. Example: highest 280 tries 281 first.
  const auto choose = [highest](const auto& take) {
    for (int id = std::max(highest, kUserPaperFloorId) + 1; id <= kLastFreshUserPaperId; ++id)
      if (take(id)) return id;
    // From 277, not 276: 276 is the floor of an empty table and no user
    // paper; the table's load skips it, so a paper given 276 would be lost
    // at the next load.
    for (int id = kFirstUserPaperId; id <= kLastFreshUserPaperId; ++id)
      if (take(id)) return id;
    return 0;
  };
  // A deleted paper's id last: a job or a saved setting set that chose that
  // paper still names it, and would print on the new paper.
  if (deleted)
    if (const int id = choose([&](int id) { return free(id) && !deleted(id); })) return id;
  // Without a `deleted` test, or when every free id is a deleted one, the first free id wins.
  return choose(free);
}

std::function<bool(int id)> DeletedUserPaperIn(const std::vector<ProfileLine>& lines) {
  // The returned function keeps a reference to `lines`, which must outlive it; an id counts as
  // deleted when `lines` hold its Paper<id> key.
  return [&lines](int id) { return FindProfileLine(lines, UserPaperKey(id)) != nullptr; };
}

int AllocateUserPaperId() {
  DriverLockGuard lock;
  if (!g_table) return -1;
  auto* base = static_cast<BYTE*>(GlobalLock(g_table));
  if (!base) return -1;
  const auto* header = reinterpret_cast<const UserPaperTableHeader*>(base);
  const auto* rows = reinterpret_cast<const UserPaperEntry*>(base + sizeof(UserPaperTableHeader));
  // An id is free when no counted row holds it; no deleted test is given here.
  const int id = ChooseNewUserPaperId(header->highestId, [&](int candidate) {
    for (int i = 0; i < header->count; ++i)
      if (rows[i].id == candidate) return false;
    return true;
  });
  GlobalUnlock(g_table);
  // No table, a failed lock or no free id all give -1.
  return id ? id : -1;
}

LONG QueryUserPaperTable(const CustomSizeLimits& limits, int mode, void* out, std::size_t outBytes, int paperId) {
  DriverLockGuard lock;
  if (!g_table) return -1;
  BYTE* base = nullptr;
  // The lock is tried up to ten times before giving up with -1.
  for (int attempt = 0; attempt < 10 && !base; ++attempt) base = static_cast<BYTE*>(GlobalLock(g_table));
  if (!base) return -1;
  struct Unlock {
    HGLOBAL h;
    ~Unlock() { GlobalUnlock(h); }
  } unlock{g_table};
  const auto* header = reinterpret_cast<const UserPaperTableHeader*>(base);
  const auto* rows = reinterpret_cast<const UserPaperEntry*>(base + sizeof(UserPaperTableHeader));
  // Only the counted rows are part of the table's answers.
  const int count = header->count;
  // The low byte picks the answer; the higher bits carry the filters kUpqAllPapers and
  // kUpqOutsideLimits.
  const int low = mode & 0xFF;
  auto* cursor = static_cast<BYTE*>(out);
  std::size_t room = out ? outBytes : 0;

  // kUpqCount writes the counted rows as a 16-bit number when two bytes fit and returns the first
  // row's id, 0 for an empty table.
  if (low == kUpqCount) {
    std::int16_t c = header->count;
    if (cursor && room >= 2) std::memcpy(cursor, &c, 2);
    return count > 0 ? rows[0].id : 0;
  }
  if (low == kUpqHighestId) return header->highestId;

  int first = 0, last = count;
  LONG answer = count;
  // A non-zero paperId narrows the range to that paper's row (the last match) and makes the answer
  // the next row's id, 0 after the last, with 0x8000 added when the paper lies outside the limits.
  // Example: ids 277, 280, 281, asking for 280 outside the limits gives 281 | 0x8000 = 0x8119; an
  // unknown id gives -1.
  if (paperId != 0) {
    int at = -1;
    for (int i = 0; i < count; ++i)
      if (rows[i].id == paperId) at = i;
    if (at < 0) return -1;
    first = at;
    last = at + 1;
    answer = at + 1 < count ? rows[at + 1].id : 0;
    if (!limits.Contains(rows[at].width, rows[at].length)) answer |= 0x8000;
  }
  int passed = 0, firstPassed = 0;
  for (int i = first; i < last; ++i) {
    bool inside = limits.Contains(rows[i].width, rows[i].length);
    // kUpqAllPapers takes every row; otherwise kUpqOutsideLimits takes rows outside the limits,
    // and neither flag takes rows inside.
    bool take = (mode & kUpqAllPapers) ? true : (mode & kUpqOutsideLimits) ? !inside : inside;
    if (!take) continue;
    if (passed++ == 0) firstPassed = rows[i].id;
    // A row that does not fit ends the loop, so the rows written are a prefix of those taken.
    if (low != kUpqFilteredCount && !WriteRow(low, rows[i], cursor, room)) break;
  }
  // kUpqFilteredCount writes how many rows passed and returns the first passing id, 0 when none
  // passed.
  if (low == kUpqFilteredCount) {
    std::int16_t c = static_cast<std::int16_t>(passed);
    if (cursor && room >= 2) std::memcpy(cursor, &c, 2);
    return passed > 0 ? firstPassed : 0;
  }
  return answer;
}
