#include "WatermarkList.h"

#include <algorithm>
#include <string>
#include <vector>

#include "CapabilityFile.h"
#include "IndexFile.h"
#include "IniSectionStore.h"
#include "ModelTable.h"
#include "ResourceLoader.h"
#include "SettingsIni.h"
#include "UserDataImport.h"
#include "platform/WinGdi.h"
#include "platform/WinUser.h"

namespace {

constexpr int kFieldCount = 16;
constexpr std::size_t kFieldChars = 256;

std::u16string Section() { return LoadDriverString(kStrWatermarkSection, u"Watermark"); }

// A C-library style number: blanks, a sign and digits, stopping at the first
// other character; the value saturates rather than wraps.
long long ParseNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = std::min<long long>(value * 10 + (text[i] - u'0'), 1LL << 40);
  return negative ? -value : value;
}

template <std::size_t N>
void CopyField(WCHAR (&target)[N], std::u16string_view text) {
  std::fill(std::begin(target), std::end(target), u'\0');
  text.copy(target, std::min(text.size(), N - 1));
}

std::u16string Number(long long v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

bool Carriable(std::u16string_view text) { return text.find_first_of(u",\r\n") == std::u16string_view::npos; }

// Walks the list's entries (removed ones too when asked); `visit` returns
// false to stop early, with the walk closed.
template <typename Visit>
void Walk(HandleList* list, bool includeRemoved, Visit visit) {
  if (!list || !HandleListBeginWalk(list)) return;
  while (auto* e = static_cast<WatermarkEntry*>(HandleListNext(list))) {
    if (e->Removed && !includeRemoved) continue;
    if (!visit(e, HandleListWalkElement(list))) {
      HandleListEndWalk(list);
      return;
    }
  }
}

HGLOBAL FindKey(HandleList* list, std::u16string_view key, bool includeRemoved) {
  HGLOBAL found = nullptr;
  Walk(list, includeRemoved, [&](WatermarkEntry* e, HGLOBAL h) {
    if (e->Key[0] && key.size() == std::char_traits<char16_t>::length(e->Key) &&
        lstrcmpiW(e->Key, std::u16string(key).c_str()) == 0) {
      found = h;
      return false;
    }
    return true;
  });
  return found;
}

HGLOBAL Append(HandleList* list, const WatermarkEntry& entry) {
  HGLOBAL h = HandleListAdd(list);
  if (!h) return nullptr;
  auto* e = static_cast<WatermarkEntry*>(GlobalLock(h));
  const HandleListLinks links = e->Links;
  *e = entry;
  e->Links = links;
  GlobalUnlock(h);
  return h;
}

int FirstCharset(const WCHAR* face) {
  HDC dc = GetDC(nullptr);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  CopyField(lf.lfFaceName, face);
  int charset = -1;
  EnumFontFamiliesExW(
      dc, &lf,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) {
        *reinterpret_cast<int*>(param) = font->lfCharSet;
        return 0;
      },
      reinterpret_cast<LPARAM>(&charset), 0);
  ReleaseDC(nullptr, dc);
  return charset < 0 ? DEFAULT_CHARSET : charset;
}

// The common user-data file that ships watermarks; false when none is named.
bool ShippedWatermarkFile(WCHAR (&path)[MAX_PATH]) {
  return ReadDatFileValue(u"Common", u"InitDataFile3", path, MAX_PATH, TRUE) != 0 && path[0];
}

// [Watermark] as the context shows it: as stored, or as the step asked for
// would leave it, with where the step puts each shipped watermark it
// brings. A step whose preview cannot be read shows the section as stored
// and is marked so: no confirmation stores it unseen, even should the file
// be read again by then (a later load that shows it takes the mark away).
std::vector<IniLine> SectionLines(SheetContext* c, const std::u16string& section,
                                  std::vector<ShippedWatermarkPlan::Placed>* placed) {
  WCHAR file[MAX_PATH] = {};
  ShippedWatermarkPlan plan;
  const BYTE step = c->ShippedWatermarkStep & kShippedWatermarksStep;
  c->ShippedWatermarkStep = step;
  if (step && ShippedWatermarkFile(file)) {
    switch (PlanShippedWatermarks(file, step == kShippedWatermarksRestore, &plan)) {
      case ShippedWatermarkRead::kPlanned:
        *placed = std::move(plan.placed);
        return std::move(plan.lines);
      case ShippedWatermarkRead::kImportFileUnread: c->ShippedWatermarkStep |= kShippedWatermarksFileNotShown; break;
      case ShippedWatermarkRead::kSettingsUnread: c->ShippedWatermarkStep |= kShippedWatermarksSettingsNotShown; break;
      default: break;
    }
  }
  return ReadIniSection(section.c_str(), SettingsIniPath);
}

const ShippedWatermarkPlan::Placed* PlacedAt(const std::vector<ShippedWatermarkPlan::Placed>& placed,
                                             const std::u16string& key) {
  for (const auto& p : placed)
    if (lstrcmpiW(p.key.c_str(), key.c_str()) == 0) return &p;
  return nullptr;
}

// A new entry's key for `text` ("W%07lu" of the sum of its UTF-16 units,
// counting up): one that neither `lines`, the list (removed entries too)
// nor `taken` holds.
std::u16string FreeWatermarkKey(SheetContext* c, LPCWSTR text, const std::vector<IniLine>& lines,
                                const std::vector<std::u16string>& taken = {}) {
  unsigned long sum = 0;
  for (const WCHAR* p = text; p && *p; ++p) sum += *p;
  const auto same = [](const std::u16string& a, const std::u16string& b) {
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
  };
  for (;; ++sum) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "W%07lu", sum);
    const std::u16string key(digits, digits + std::char_traits<char>::length(digits));
    const bool inLines =
        std::any_of(lines.begin(), lines.end(), [&](const IniLine& l) { return same(l.key, key); }) ||
        std::any_of(taken.begin(), taken.end(), [&](const std::u16string& t) { return same(t, key); });
    if (!inLines && !FindKey(c->WatermarkList, key, true)) return key;
  }
}

// Stores [Watermark] as the step asked for leaves it now and, with
// `listChanges`, the list's changes over it: one rewrite of the section,
// then the record of imported watermarks, the section put back when that
// cannot be written. The list and the DEVMODE learn the keys the store
// gave only once it is stored.
WatermarkStoreResult StoreWatermarks(SheetContext* c, const SettingsIniLock& held, bool listChanges,
                                     WatermarkStoreUndo* undo) {
  if (!c || !held.Held()) return kWatermarksNotStored;
  // A step the list could not show is not stored: the user never saw what
  // it brings.
  if (c->ShippedWatermarkStep & kShippedWatermarksFileNotShown) return kShippedWatermarksUnread;
  if (c->ShippedWatermarkStep & kShippedWatermarksSettingsNotShown) {
    NoteStoreFault(StoreFaultNote::kSettingsNotRead);
    return kWatermarksNotStored;
  }
  const BYTE step = c->ShippedWatermarkStep & kShippedWatermarksStep;
  const std::u16string section = Section();
  std::vector<IniLine> stored;
  if (!ReadIniSection(section.c_str(), SettingsIniPath, &stored)) return kWatermarksNotStored;
  // What the section holds once the step asked for is done, worked out from
  // the file as it is now: another sheet may have stored since the list
  // showed it.
  ShippedWatermarkPlan plan;
  std::vector<IniLine> base = stored;
  WCHAR file[MAX_PATH] = {};
  if (step && ShippedWatermarkFile(file)) {
    switch (PlanShippedWatermarks(file, step == kShippedWatermarksRestore, &plan)) {
      case ShippedWatermarkRead::kImportFileUnread: return kShippedWatermarksUnread;
      case ShippedWatermarkRead::kSettingsUnread: return kWatermarksNotStored;
      default: base = plan.lines; break;
    }
  }

  // The keys the store gives: a watermark the step brings stands where the
  // step puts it now (another sheet may have taken the key the list
  // showed); an entry added here takes a free key when its own is taken.
  struct Rekey {
    HGLOBAL entry;
    std::u16string key;
  };
  std::vector<Rekey> rekeys;
  std::vector<std::u16string> given;
  Walk(c->WatermarkList, true, [&](WatermarkEntry* e, HGLOBAL h) {
    if (!e->Shipped || !e->Key[0]) return true;
    for (const auto& placed : plan.placed)
      if (placed.id == e->ShippedId) {
        if (lstrcmpiW(placed.key.c_str(), e->Key) != 0) rekeys.push_back({h, placed.key});
        given.push_back(placed.key);
      }
    return true;
  });
  const auto isGiven = [&](const WCHAR* key) {
    return std::any_of(given.begin(), given.end(),
                       [&](const std::u16string& k) { return lstrcmpiW(k.c_str(), key) == 0; });
  };
  std::vector<HGLOBAL> clashing;
  Walk(c->WatermarkList, false, [&](WatermarkEntry* e, HGLOBAL h) {
    if (listChanges && e->Added && e->Key[0] && (FindProfileLine(base, e->Key) || isGiven(e->Key)))
      clashing.push_back(h);
    return true;
  });
  for (HGLOBAL h : clashing) {
    const auto* e = static_cast<const WatermarkEntry*>(GlobalLock(h));
    const std::u16string text(e->Text);
    GlobalUnlock(h);
    rekeys.push_back({h, FreeWatermarkKey(c, text.c_str(), base, given)});
    given.push_back(rekeys.back().key);
  }
  const auto keyOf = [&](const WatermarkEntry* e, HGLOBAL h) {
    for (const Rekey& r : rekeys)
      if (r.entry == h) return r.key;
    return std::u16string(e->Key);
  };

  std::vector<IniLine> rows;
  std::vector<std::u16string> removed;
  std::vector<HGLOBAL> gone, saved;
  if (listChanges)
    Walk(c->WatermarkList, true, [&](WatermarkEntry* e, HGLOBAL h) {
      if (!e->Key[0]) return true;
      const std::u16string key = keyOf(e, h);
      std::u16string value;
      if (e->Removed) {
        // One added and taken out again in this sheet was never stored: its
        // key may be another sheet's by now. One the step brings stands
        // where the step puts it.
        if (!e->Added) removed.push_back(key);
        gone.push_back(h);
      } else if (!e->Added && !e->Edited) {
        // Left as loaded: the row as the section holds it now, which another
        // sheet may have changed meanwhile, or nothing when another sheet
        // deleted it.
        if (const IniLine* now = FindProfileLine(base, key)) rows.push_back(*now);
        else gone.push_back(h);
      } else if (FormatWatermarkValue(*e, &value)) {
        rows.push_back({key, value});
        saved.push_back(h);
      }
      return true;
    });
  const std::vector<IniLine> merged = MergeIniLines(base, rows, removed);
  const auto same = [](const IniLine& a, const IniLine& b) { return a.key == b.key && a.value == b.value; };
  const bool rewrite = !std::equal(merged.begin(), merged.end(), stored.begin(), stored.end(), same);
  if (rewrite && !WriteProfileSection(section.c_str(), merged, SettingsIniPath)) return kWatermarksNotStored;
  bool partly = false;
  if (!RecordShippedWatermarks(plan, held)) {
    // All or nothing: the section goes back as it was. When it cannot, the
    // section holds the store and every reader takes it: the list follows
    // it below, and the step stays asked, so that the next store finds its
    // watermarks there and writes the record.
    if (!rewrite || WriteProfileSection(section.c_str(), stored, SettingsIniPath)) return kWatermarksNotStored;
    NotePutBackFailed(StoreFaultNote::kSettingsNotWritten);
    partly = true;
  }
  if (undo && !partly) {
    undo->sectionWritten = rewrite;
    undo->section = stored;
    undo->recordWritten = plan.planned;
    undo->record = plan.record.lines;
  }

  PrivateDevmode* p = c->CurrentPrivate;
  const std::u16string named =
      p ? std::u16string(p->WatermarkName, std::find(std::begin(p->WatermarkName), std::end(p->WatermarkName), u'\0'))
        : std::u16string();
  for (const Rekey& r : rekeys) {
    auto* e = static_cast<WatermarkEntry*>(GlobalLock(r.entry));
    const std::u16string old(e->Key);
    CopyField(e->Key, r.key);
    GlobalUnlock(r.entry);
    // The job prints the watermark chosen, under whichever key it stands.
    if (p && !named.empty() && old == named) CopyField(p->WatermarkName, r.key);
  }
  for (HGLOBAL h : saved) {
    auto* e = static_cast<WatermarkEntry*>(GlobalLock(h));
    e->Added = e->Edited = 0;
    GlobalUnlock(h);
  }
  for (HGLOBAL h : gone) HandleListRemove(c->WatermarkList, h);
  if (partly) return kWatermarksPartlyStored;
  Walk(c->WatermarkList, true, [&](WatermarkEntry* e, HGLOBAL) {
    e->Shipped = 0;
    e->ShippedId = 0;
    return true;
  });
  c->ShippedWatermarkStep = kShippedWatermarksAsStored;
  return kWatermarksStored;
}

bool SameSettings(const WatermarkEntry& a, const WatermarkEntry& b) {
  return a.Size == b.Size && a.Angle == b.Angle && a.Colour == b.Colour && a.XOffset == b.XOffset &&
         a.YOffset == b.YOffset && lstrcmpW(a.Face, b.Face) == 0 && a.Weight == b.Weight && a.Italic == b.Italic &&
         a.Charset == b.Charset && a.Placement == b.Placement && a.FrameStyle == b.FrameStyle &&
         a.JobInfoFlags == b.JobInfoFlags && lstrcmpW(a.Text, b.Text) == 0;
}

}  // namespace

WatermarkEntry MakeDefaultWatermark(const SheetContext* c) {
  WatermarkEntry e{};
  const DefaultSettings* d = c ? FindDefaultSettings(c->PrinterInfoCopy.ModelName) : nullptr;
  if (d) {
    CopyField(e.Face, d->UDszFont);
    e.Size = static_cast<std::uint16_t>(d->UDwFontSize);
    e.Angle = d->UDwAngle;
    e.Colour = d->UDdwColor;
    e.XOffset = d->UDxOffset;
    e.YOffset = d->UDyOffset;
    e.Placement = d->UDBasePos;
    e.FrameStyle = d->UDTrim;
    e.Weight = d->UDlfWeight;
    e.Italic = d->UDlfItalic;
  } else {  // the model-data defaults
    e.Size = 72;
    e.Angle = 45;
    e.Colour = 0xC0C0C0;
    e.Placement = 3;
    e.Weight = 400;
  }
  e.Charset = static_cast<std::uint8_t>(FirstCharset(e.Face));
  e.Base = 300;
  return e;
}

bool FormatWatermarkValue(const WatermarkEntry& e, std::u16string* value) {
  if (!Carriable(e.Face) || !Carriable(e.Text)) return false;
  const std::u16string c = u",";
  *value = Number(e.Size) + c + Number(e.Angle) + c + Number(e.Colour) + c + Number(e.XOffset) + c +
           Number(e.YOffset) + c + Number(e.Weight) + c + Number(e.Italic) + c + Number(e.Charset) + c +
           std::u16string(e.Face) + u",," + std::u16string(e.Text) + u",,," + Number(e.Placement) + c +
           Number(e.FrameStyle) + c + Number(e.JobInfoFlags);
  return true;
}

bool ParseWatermarkValue(std::u16string_view value, WatermarkEntry* entry) {
  std::vector<std::u16string_view> f;
  for (std::size_t start = 0;;) {
    const std::size_t comma = value.find(u',', start);
    f.push_back(value.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start));
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  // A pasted comma shifts every later field: such a row is not guessed at.
  if (f.size() != kFieldCount) return false;
  if (f[8].size() >= kWatermarkFaceChars || f[9].size() >= 32 || f[10].size() >= kWatermarkTextChars) return false;
  for (auto field : f)
    if (field.size() > kFieldChars) return false;
  WatermarkEntry& e = *entry;
  // Size and colour are unsigned: a negative number stands for a huge one.
  const long long size = ParseNumber(f[0]);
  e.Size = static_cast<std::uint16_t>(size < 0 ? 600 : size < 2 ? 1 : std::min<long long>(size, 600));
  e.Angle = static_cast<std::int16_t>(std::clamp<long long>(ParseNumber(f[1]), -180, 180));
  const long long colour = ParseNumber(f[2]);
  e.Colour = static_cast<std::uint32_t>(colour < 0 ? 0xFFFFFF : std::min<long long>(colour, 0xFFFFFF));
  e.XOffset = static_cast<std::int32_t>(std::clamp<long long>(ParseNumber(f[3]), -1000, 1000));
  e.YOffset = static_cast<std::int32_t>(std::clamp<long long>(ParseNumber(f[4]), -1000, 1000));
  // Weight, italic and frame style within what a font and the preview can
  // draw: an edited INI line would otherwise make no font or no frame.
  e.Weight = static_cast<std::int32_t>(std::clamp<long long>(ParseNumber(f[5]), 0, 1000));
  e.Italic = ParseNumber(f[6]) ? 1 : 0;
  e.Charset = static_cast<std::uint8_t>(ParseNumber(f[7]) & 0xFF);
  CopyField(e.Face, f[8]);
  CopyField(e.Spare, f[9]);
  CopyField(e.Text, f[10]);
  e.Base = static_cast<std::uint32_t>(std::max<long long>(ParseNumber(f[12]), 0));
  const long long placement = ParseNumber(f[13]);
  e.Placement = static_cast<std::int16_t>(placement < 0 || placement > 7 ? 3 : placement);
  const long long frame = ParseNumber(f[14]);
  e.FrameStyle = static_cast<std::int16_t>(frame < 0 || frame > 3 ? 0 : frame);
  e.JobInfoFlags = static_cast<std::int16_t>(ParseNumber(f[15]) & 0xFFFF);
  return true;
}

bool JobInfoWatermarkModulePresent(const SheetContext* c) {
  if (!c || !c->PrinterHandle) return false;
  WCHAR path[MAX_PATH] = {};
  if (GetJobInfoWmkPath(c->PrinterHandle, c->PrinterInfoCopy.ModelName, path) == 0 || !path[0]) return false;
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

int LoadWatermarkList(SheetContext* c) { return LoadWatermarkList(c, JobInfoWatermarkModulePresent(c)); }

int LoadWatermarkList(SheetContext* c, bool modulePresent) {
  if (!c || !c->WatermarkList) return 1;
  HandleList* list = c->WatermarkList;
  HandleListFreeAll(list);
  HandleListInit(list, sizeof(WatermarkEntry));
  const DefaultSettings* d = FindDefaultSettings(c->PrinterInfoCopy.ModelName);
  const bool modelWantsJobInfo = d && d->UDJobInfo;
  const WatermarkEntry base = MakeDefaultWatermark(c);

  const std::u16string section = Section();
  int loaded = 0;
  bool haveJobInfo = false;
  std::vector<ShippedWatermarkPlan::Placed> placed;
  for (const IniLine& line : SectionLines(c, section, &placed)) {
    if (loaded == kMaxLoadedWatermarks) break;
    if (line.key.empty() || line.key.size() >= kWatermarkDevmodeKeyChars || FindKey(list, line.key, true)) continue;
    WatermarkEntry e = base;
    if (!ParseWatermarkValue(line.value, &e)) continue;
    CopyField(e.Key, line.key);
    if (const ShippedWatermarkPlan::Placed* at = PlacedAt(placed, line.key)) {
      e.Shipped = 1;
      e.ShippedId = at->id;
    }
    ++loaded;
    if (e.JobInfoFlags) {
      // Not for this model, or its module draws it: it goes from the INI
      // at the next save. Each one that stays goes to the front, the last
      // loaded first.
      if (modulePresent || !modelWantsJobInfo) e.Removed = 1;
      else haveJobInfo = true;
    }
    HGLOBAL h = Append(list, e);
    if (!h) return 1;
    if (e.JobInfoFlags && !e.Removed) HandleListMoveToFront(list, h);
  }
  if (!haveJobInfo && !modulePresent && modelWantsJobInfo) {
    WatermarkEntry e = base;
    e.Size = 50;
    WCHAR text[33] = {};
    if (c->StringModule) LoadResourceString(c->StringModule, kStrJobInfoWatermarkText, text, 33);
    CopyField(e.Text, text);
    e.JobInfoFlags = kJobInfoWatermark | 0x7;
    CopyField(e.Key, MakeWatermarkKey(c, e.Text));
    e.Added = 1;  // not in the file: the next save stores it
    HGLOBAL h = Append(list, e);
    if (!h) return 1;
    HandleListMoveToFront(list, h);
  }
  HGLOBAL none = Append(list, base);
  if (!none) return 1;
  HandleListMoveToFront(list, none);
  return 0;
}

int ReloadWatermarkListKeepingChanges(SheetContext* c) {
  if (!c || !c->WatermarkList) return 1;
  std::vector<WatermarkEntry> pending;
  Walk(c->WatermarkList, true, [&](WatermarkEntry* e, HGLOBAL) {
    // One added and taken out again here was never stored: nothing to keep.
    if (e->Key[0] && (e->Added || e->Edited || e->Removed) && !(e->Added && e->Removed)) pending.push_back(*e);
    return true;
  });
  int result = LoadWatermarkList(c);
  HandleList* list = c->WatermarkList;
  const bool restore = c->ShippedWatermarkStep == kShippedWatermarksRestore;
  std::vector<IniLine> lines;
  bool linesRead = false;
  PrivateDevmode* p = c->CurrentPrivate;
  for (WatermarkEntry& kept : pending) {
    HGLOBAL h = FindKey(list, kept.Key, true);
    if (kept.Added && kept.JobInfoFlags) {
      // The built-in job-information entry: the load made it again, maybe
      // under another key; it takes this sheet's edit of it.
      h = nullptr;
      Walk(list, false, [&](WatermarkEntry* e, HGLOBAL at) {
        if (!(e->Added && e->JobInfoFlags)) return true;
        h = at;
        return false;
      });
      if (!h) continue;
      auto* made = static_cast<WatermarkEntry*>(GlobalLock(h));
      const HandleListLinks links = made->Links;
      WatermarkEntry edited = kept;
      std::copy(std::begin(made->Key), std::end(made->Key), std::begin(edited.Key));
      *made = edited;
      made->Links = links;
      GlobalUnlock(h);
      continue;
    }
    auto* now = h ? static_cast<WatermarkEntry*>(GlobalLock(h)) : nullptr;
    if (now && now->Shipped && restore && !kept.Added) {
      GlobalUnlock(h);
      continue;
    }
    if (kept.Removed) {
      if (now) now->Removed = 1;
    } else if (now && (!kept.Added || now->Added)) {
      // The row as this sheet left it; one the step brings keeps its mark.
      const HandleListLinks links = now->Links;
      const std::uint8_t shipped = now->Shipped;
      const std::uint32_t shippedId = now->ShippedId;
      *now = kept;
      now->Links = links;
      now->Shipped = shipped;
      now->ShippedId = shippedId;
    } else {
      if (now) {
        // Added here under a key the section now holds (a watermark the
        // step brings): a free key, the job's watermark name following.
        if (!linesRead) {
          std::vector<ShippedWatermarkPlan::Placed> placed;
          lines = SectionLines(c, Section(), &placed);
          linesRead = true;
        }
        const std::u16string key = FreeWatermarkKey(c, kept.Text, lines);
        if (p && std::u16string(p->WatermarkName, std::find(std::begin(p->WatermarkName), std::end(p->WatermarkName),
                                                             u'\0')) == kept.Key)
          CopyField(p->WatermarkName, key);
        CopyField(kept.Key, key);
      }
      if (!Append(list, kept)) result = 1;
    }
    if (h) GlobalUnlock(h);
  }
  return result;
}

WatermarkStoreResult SaveWatermarkList(SheetContext* c) {
  if (!c || !c->WatermarkList) return kWatermarksNotStored;
  // The keys of new entries are checked against the section and the
  // section merged under one hold of the lock: two sheets that made an
  // entry of the same text keep both. The restore the list shows is stored
  // with the list's rows, which stand on it, in the same rewrite: an OK that
  // stores only the one would leave what the user was told was not saved.
  SettingsIniLock held;
  return StoreWatermarks(c, held, true, nullptr);
}

bool RequestShippedWatermarks(SheetContext* c, BYTE step) {
  WCHAR file[MAX_PATH] = {};
  if (!c || !ShippedWatermarkFile(file)) return false;
  const BYTE before = c->ShippedWatermarkStep & kShippedWatermarksStep;
  const BYTE asked = std::max(before, static_cast<BYTE>(step & kShippedWatermarksStep));
  // Asked again while its list could not be shown: loaded again too, to
  // show it now that the file may be read.
  const bool notShown = c->ShippedWatermarkStep & (kShippedWatermarksFileNotShown | kShippedWatermarksSettingsNotShown);
  if (asked == before && !notShown) return false;
  // The list is loaded again for it, which marks it anew.
  c->ShippedWatermarkStep = asked;
  return true;
}

void PutBackShippedWatermarks(SheetContext* c, BYTE step) {
  if (!c || c->ShippedWatermarkStep == step) return;
  c->ShippedWatermarkStep = step;
  LoadWatermarkList(c);
}

WatermarkStoreResult StoreShippedWatermarks(SheetContext* c, const SettingsIniLock& held, WatermarkStoreUndo* undo) {
  if (!c || !c->ShippedWatermarkStep) return kWatermarksStored;
  return StoreWatermarks(c, held, false, undo);
}

bool UndoShippedWatermarkStore(const WatermarkStoreUndo& undo, const SettingsIniLock& held) {
  if (!held.Held()) {
    NotePutBackFailed(StoreFaultNote::kSettingsNotWritten);
    return false;
  }
  // The record first: a section put back over a record that still lists
  // its watermarks as imported would lose them for good, while a section
  // left as stored beside the old record only has them imported again.
  bool whole = !undo.recordWritten || WriteProfileSection(kImportedSection, undo.record, SettingsIniPath);
  whole = whole && (!undo.sectionWritten || WriteProfileSection(Section().c_str(), undo.section, SettingsIniPath));
  if (!whole) NotePutBackFailed(StoreFaultNote::kSettingsNotWritten);
  return whole;
}

void ReportWatermarksNotStored(HWND owner, const SheetContext* c, WatermarkStoreResult result) {
  WCHAR file[MAX_PATH] = {};
  if (result == kShippedWatermarksUnread && ShippedWatermarkFile(file))
    ReportSettingsNotStored(owner, c, StoreFault::kShippedFileUnread, file);
  else
    ReportSettingsNotStored(owner, c);
}

void FreeWatermarkList(SheetContext* c) {
  if (c) HandleListFreeAll(c->WatermarkList);
}

std::u16string MakeWatermarkKey(SheetContext* c, LPCWSTR text) {
  return FreeWatermarkKey(c, text, ReadIniSection(Section().c_str(), SettingsIniPath));
}

int AddOrUpdateWatermark(SheetContext* c, WatermarkEntry* entry) {
  if (!c || !entry) return 0;
  std::u16string probe;
  if (!FormatWatermarkValue(*entry, &probe)) return 0;
  if (entry->Key[0]) {
    HGLOBAL h = FindKey(c->WatermarkList, entry->Key, false);
    if (!h) return 0;
    auto* e = static_cast<WatermarkEntry*>(GlobalLock(h));
    const bool same = SameSettings(*e, *entry);
    if (!same) {
      const HandleListLinks links = e->Links;
      const std::uint8_t added = e->Added;
      *e = *entry;
      e->Links = links;
      e->Removed = 0;
      e->Added = added;
      e->Edited = 1;
    }
    GlobalUnlock(h);
    return same ? 0 : 1;
  }
  CopyField(entry->Key, MakeWatermarkKey(c, entry->Text));
  entry->Removed = 0;
  entry->Added = 1;
  return Append(c->WatermarkList, *entry) ? 1 : 0;
}

int WatermarkCount(SheetContext* c) {
  int n = 0;
  Walk(c ? c->WatermarkList : nullptr, false, [&](WatermarkEntry*, HGLOBAL) { return ++n, true; });
  return n;
}

bool GetWatermarkAt(SheetContext* c, int index, WatermarkEntry* out) {
  bool found = false;
  int i = 0;
  Walk(c ? c->WatermarkList : nullptr, false, [&](WatermarkEntry* e, HGLOBAL) {
    if (i++ != index) return true;
    *out = *e;
    found = true;
    return false;
  });
  return found;
}

bool RemoveWatermark(SheetContext* c, LPCWSTR key) {
  if (!c || !key || !key[0]) return false;
  HGLOBAL h = FindKey(c->WatermarkList, key, false);
  if (!h) return false;
  auto* e = static_cast<WatermarkEntry*>(GlobalLock(h));
  e->Removed = 1;
  GlobalUnlock(h);
  return true;
}

void ApplyWatermarkToDevmode(const WatermarkEntry& e, int index, PrivateDevmode* p) {
  CopyField(p->WatermarkName, e.Key);
  CopyField(p->WatermarkText, e.Text);
  CopyField(p->WatermarkFaceName, e.Face);
  p->Reserved0x1E6 = 0;
  p->WatermarkSize = static_cast<std::int16_t>(e.Size);
  p->WatermarkAngle = e.Angle;
  p->WatermarkColor = e.Colour;
  p->WatermarkXOffset = static_cast<std::int16_t>(e.XOffset);
  p->WatermarkYOffset = static_cast<std::int16_t>(e.YOffset);
  p->WatermarkItalic = e.Italic;
  p->WatermarkWeight = static_cast<std::int16_t>(e.Weight);
  p->WatermarkStyle = e.Charset;
  p->WatermarkPlacement = e.Placement;
  p->WatermarkAnchor = e.FrameStyle;
  p->WatermarkEntryOption = e.JobInfoFlags;
  if (index != 0) p->WatermarkFlags |= kWatermarkPrint;
  else p->WatermarkFlags &= ~kWatermarkPrint;
}

static_assert(offsetof(PrivateDevmode, WatermarkFlags) == 0x0FC && offsetof(PrivateDevmode, AutoTraySwitch) == 0x248);

WatermarkBlock WatermarkBlock::Of(const PrivateDevmode& p) {
  WatermarkBlock b;
  const auto* group = reinterpret_cast<const std::uint8_t*>(&p) + offsetof(PrivateDevmode, WatermarkFlags);
  std::copy(group, group + b.group.size(), b.group.begin());
  b.jobInfoFlags = p.WatermarkEntryOption;
  return b;
}

void WatermarkBlock::PutBack(PrivateDevmode* p) const {
  std::copy(group.begin(), group.end(), reinterpret_cast<std::uint8_t*>(p) + offsetof(PrivateDevmode, WatermarkFlags));
  p->WatermarkEntryOption = jobInfoFlags;
}
