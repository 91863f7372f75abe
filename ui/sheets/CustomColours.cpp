#include "CustomColours.h"

#include <string>
#include <vector>

#include "IniSectionStore.h"
#include "SettingsIni.h"
#include "platform/WinGdi.h"

namespace {

std::u16string Section() { return LoadDriverString(kStrCustomColorsSection, u"Custom Colors"); }

std::u16string Text(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

CustomColourTable LoadCustomColours() {
  CustomColourTable table{};
  std::array<bool, std::tuple_size_v<CustomColourTable>> read{};
  const std::u16string section = Section();
  for (const IniLine& line : ReadIniSection(section.c_str(), SettingsIniPath)) {
    // Slots by key name, not by position: the save writes a changed slot
    // under its own key, and a slot taken by position from a section in
    // another order would come back from another key, the colour lost.
    std::size_t slot = table.size();
    for (std::size_t i = 0; i < table.size(); ++i)
      if (lstrcmpiW(line.key.c_str(), Text("Color" + std::to_string(i)).c_str()) == 0) slot = i;
    // A key repeated (in any case) counts by its first line, as the profile
    // calls and the section merge read it: the last would change the slot's
    // colour at the next save, which keeps the first.
    if (slot == table.size() || read[slot]) continue;
    read[slot] = true;
    unsigned parts[3] = {};
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
      unsigned long v = 0;
      while (at < line.value.size() && (line.value[at] == u' ' || line.value[at] == u'\t')) ++at;
      for (; at < line.value.size() && line.value[at] >= u'0' && line.value[at] <= u'9'; ++at)
        v = (v * 10 + (line.value[at] - u'0')) % 256;
      parts[k] = static_cast<unsigned>(v);
      while (at < line.value.size() && line.value[at] != u',') ++at;
      if (at < line.value.size()) ++at;
    }
    table[slot] = RGB(parts[0], parts[1], parts[2]);
  }
  return table;
}

BOOL SaveCustomColours(const CustomColourTable& table, const CustomColourTable& loaded) {
  std::vector<IniLine> rows;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] == loaded[i]) continue;
    rows.push_back({Text("Color" + std::to_string(i)), Text(std::to_string(GetRValue(table[i])) + "," +
                                                            std::to_string(GetGValue(table[i])) + "," +
                                                            std::to_string(GetBValue(table[i])))});
  }
  // Rewriting all sixteen would put this chooser's old values over the
  // colours another user stored meanwhile.
  if (rows.empty()) return TRUE;
  const std::u16string section = Section();
  return MergeIniSection(section.c_str(), rows, {}, SettingsIniPath);
}
