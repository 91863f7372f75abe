#include "IniSectionStore.h"

#include <algorithm>

#include "ResourceLoader.h"
#include "SettingsIni.h"
#include "SheetContext.h"
#include "platform/WinUser.h"

namespace {

bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  const std::u16string x(a), y(b);
  return lstrcmpiW(x.c_str(), y.c_str()) == 0;
}

bool Contains(const std::vector<std::u16string>& keys, std::u16string_view key) {
  return std::any_of(keys.begin(), keys.end(), [&](const std::u16string& k) { return SameKey(k, key); });
}

}  // namespace

std::vector<IniLine> ReadIniSection(LPCWSTR section, LPCWSTR file) {
  std::vector<IniLine> lines;
  ReadIniSection(section, file, &lines);
  return lines;
}

bool ReadIniSection(LPCWSTR section, LPCWSTR file, std::vector<IniLine>* lines) {
  return ReadProfileSection(section, file, lines);
}

bool IsStorableIniKey(std::u16string_view key) {
  if (key.empty() || key.front() == u';' || key.front() == u'[') return false;
  if (key.front() == u' ' || key.front() == u'\t' || key.back() == u' ' || key.back() == u'\t') return false;
  return key.find_first_of(u"=\r\n") == std::u16string_view::npos && key.find(u'\0') == std::u16string_view::npos;
}

std::vector<IniLine> MergeIniLines(const std::vector<IniLine>& current, const std::vector<IniLine>& rows,
                                   const std::vector<std::u16string>& removed) {
  std::vector<IniLine> merged;
  std::vector<std::u16string> written;
  for (const IniLine& row : rows) {
    if (!IsStorableIniKey(row.key) || row.value.find_first_of(u"\r\n") != std::u16string::npos) continue;
    auto same = std::find_if(merged.begin(), merged.end(), [&](const IniLine& m) { return SameKey(m.key, row.key); });
    if (same != merged.end()) same->value = row.value;
    else {
      merged.push_back(row);
      written.push_back(row.key);
    }
  }
  for (const IniLine& line : current)
    if (!Contains(written, line.key) && !Contains(removed, line.key)) {
      merged.push_back(line);
      written.push_back(line.key);
    }
  return merged;
}

BOOL MergeIniSection(LPCWSTR section, const std::vector<IniLine>& rows, const std::vector<std::u16string>& removed,
                     LPCWSTR file) {
  // The section's lines read and written back under one hold of the lock:
  // a line another process writes meanwhile is either in what is read or
  // written after this rewrite, never lost by it.
  SettingsIniLock held;
  if (!held.Held()) return FALSE;
  std::vector<IniLine> current;
  // A section that could not be read is not written again from the rows alone.
  if (!ReadIniSection(section, file, &current)) return FALSE;
  // Nothing left: the section goes (deleting a missing one succeeds).
  return WriteProfileSection(section, MergeIniLines(current, rows, removed), file) ? TRUE : FALSE;
}

namespace {

// The texts that name a file with "%s".
bool TakesFile(UINT id) {
  return id == kStrLockNotHad || id == kStrLockNotTaken || id == static_cast<UINT>(StoreFault::kShippedFileUnread) ||
         id == static_cast<UINT>(StoreFault::kSetFileNotWritten) || id == kStrSettingsKeepPart;
}

}  // namespace

void ReportSettingsNotStored(HWND owner, const SheetContext* c, StoreFault fault, LPCWSTR file) {
  constexpr UINT kStrCaption = 3801;
  WCHAR text[512] = {}, caption[128] = {};
  HMODULE texts = c ? c->StringModule : nullptr;
  // The cause as the store noted it where it happened: a result alone does
  // not tell a read from a write, or a lock's file that could not be made
  // from one that could not be locked.
  std::u16string lockFile, kept;
  const StoreFaultNote putBack = TakePutBackFailure(&kept);
  const StoreFaultNote noted = TakeStoreFault(&lockFile);
  UINT id = static_cast<UINT>(fault);
  std::u16string argument = file ? file : u"";
  if (putBack != StoreFaultNote::kNone) {
    id = putBack == StoreFaultNote::kPrinterDataNotWritten ? kStrPrinterDataKeepsPart : kStrSettingsKeepPart;
    argument = kept;
  } else if (fault == StoreFault::kNotWritten) {
    switch (noted) {
      case StoreFaultNote::kSettingsNotRead: id = kStrSettingsNotRead; break;
      case StoreFaultNote::kSettingsNotOpened: id = kStrSettingsNotOpened; break;
      case StoreFaultNote::kLockNotOpened: id = kStrLockNotHad; break;
      case StoreFaultNote::kLockNotTaken: id = kStrLockNotTaken; break;
      case StoreFaultNote::kPrinterDataNotWritten: id = kStrPrinterDataNotWritten; break;
      default: id = kStrNotStored; break;
    }
    // A lock's file the platform does not name is no cause the user can mend.
    if ((id == kStrLockNotHad || id == kStrLockNotTaken) && lockFile.empty()) id = kStrNotStored;
    argument = lockFile;
  }
  std::u16string message;
  if (texts) {
    if (LoadResourceString(texts, id, text, 512) > 0)
      message = TakesFile(id) ? platform::FormatW(text, argument.c_str()) : std::u16string(text);
    else if (LoadResourceString(texts, kStrNotStored, text, 512) > 0)
      message = text;
    LoadResourceString(texts, kStrCaption, caption, 128);
  }
  MessageBoxW(owner, message.c_str(), caption[0] ? caption : nullptr, MB_OK | MB_ICONWARNING);
}
