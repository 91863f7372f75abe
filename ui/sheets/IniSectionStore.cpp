#include "IniSectionStore.h"

#include <algorithm>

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
  std::vector<WCHAR> buffer(8192);
  for (;;) {
    const DWORD n = GetPrivateProfileSectionW(section, buffer.data(), static_cast<DWORD>(buffer.size()), file);
    if (n + 2 < buffer.size() || buffer.size() >= (1u << 24)) break;
    buffer.assign(buffer.size() * 2, 0);
  }
  for (const WCHAR* p = buffer.data(); *p;) {
    const std::u16string line(p);
    p += line.size() + 1;
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) lines.push_back({line, u""});
    else lines.push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return lines;
}

bool IsStorableIniKey(std::u16string_view key) {
  if (key.empty() || key.front() == u';' || key.front() == u'[') return false;
  if (key.front() == u' ' || key.front() == u'\t' || key.back() == u' ' || key.back() == u'\t') return false;
  return key.find_first_of(u"=\r\n") == std::u16string_view::npos && key.find(u'\0') == std::u16string_view::npos;
}

BOOL MergeIniSection(LPCWSTR section, const std::vector<IniLine>& rows, const std::vector<std::u16string>& removed,
                     LPCWSTR file) {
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
  for (const IniLine& line : ReadIniSection(section, file))
    if (!Contains(written, line.key) && !Contains(removed, line.key)) {
      merged.push_back(line);
      written.push_back(line.key);
    }
  // Nothing left: the section goes (deleting a missing one succeeds).
  if (merged.empty()) return WritePrivateProfileStringW(section, nullptr, nullptr, file);
  std::u16string body;
  for (const IniLine& line : merged) {
    body += line.key;
    body += u'=';
    body += line.value;
    body += u'\0';
  }
  body += u'\0';
  return WritePrivateProfileSectionW(section, body.c_str(), file);
}
