/*
 * Answers the option readers from OPTREADER.INI in the Windows folder, one section per printer
 * name. ScriptNumber gates every answer on the section existing. WriteOptionIni first asks it for
 * Answer, then copies the section into the target file without the steering keys, making sure
 * Installed is present.
 */
#include "OptionReaderScript.h"

#include <vector>

namespace optionreader {

namespace {

std::u16string ScriptPath() {
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  return std::u16string(windows) + u"\\OPTREADER.INI";
}

bool Reserved(std::u16string_view key) {
  for (const char16_t* r : {u"Answer", u"ValidPort", u"Capability"})
    if (platform::EqualsNoCase(key, r)) return true;
  return false;
}

}  // namespace

// With length -1, the count includes the terminating NUL, which resize then drops; for example,
// "P1" gives n=3 and a 2-character result.
std::u16string Wide(const char* printer) {
  if (!printer) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, printer, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, printer, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

int ScriptNumber(const char* printer, const char16_t* key, int fallback) {
  const std::u16string section = Wide(printer), script = ScriptPath();
  // The probe only needs to tell whether the section has any content; 0 from the API means the
  // section is missing or empty, and then 0 is returned whatever the fallback.
  WCHAR probe[4] = {};
  if (section.empty() || GetPrivateProfileSectionW(section.c_str(), probe, 4, script.c_str()) == 0) return 0;
  return static_cast<int>(GetPrivateProfileIntW(section.c_str(), key, fallback, script.c_str()));
}

bool WriteOptionIni(const char* printer, const std::u16string& optionIni) {
  if (!printer || !*printer || ScriptNumber(printer, u"Answer", 1) == 0) return false;
  const std::u16string section = Wide(printer), script = ScriptPath();
  std::vector<WCHAR> lines(8192);
  const DWORD n = GetPrivateProfileSectionW(section.c_str(), lines.data(), static_cast<DWORD>(lines.size()),
                                            script.c_str());
  std::u16string kept;
  bool installed = false;
  // Walks the NUL-separated "key=value" entries until n or an empty entry.
  for (DWORD at = 0; at < n && lines[at];) {
    std::u16string line(lines.data() + at);
    at += static_cast<DWORD>(line.size()) + 1;
    // A line without '=' uses the whole line as its key.
    const std::u16string key = line.substr(0, line.find(u'='));
    if (Reserved(key)) continue;
    if (platform::EqualsNoCase(key, u"Installed")) installed = true;
    kept += line;
    kept.push_back(u'\0');
  }
  if (!installed) kept += std::u16string(u"Installed=0") + u'\0';
  // The second NUL ends the list that WritePrivateProfileSectionW reads, which then replaces the
  // section in the target file.
  kept.push_back(u'\0');
  return WritePrivateProfileSectionW(section.c_str(), kept.c_str(), optionIni.c_str());
}

}  // namespace optionreader
