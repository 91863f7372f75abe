#include "SettingsIni.h"

#include "DriverModule.h"

WCHAR SettingsIniPath[MAX_PATH];
WCHAR ProductCaption[32];

std::u16string LoadDriverString(UINT id, const char16_t* fallback) {
  std::u16string kept;
  if (KeptDriverString(id, &kept)) return kept.empty() ? std::u16string(fallback) : kept;
  WCHAR buf[256];
  int n = DriverModule() ? LoadStringW(DriverModule(), id, buf, 256) : 0;
  return n > 0 ? std::u16string(buf, n) : std::u16string(fallback);
}

bool BuildSettingsIniPath() {
  SettingsIniPath[0] = 0;
  WCHAR base[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base) != S_OK) return false;
  std::u16string path = std::u16string(base) + u"\\Pelmark\\Drv\\KTRV\\" + LoadDriverString(kStrSettingsIniName, u"KTRV.INI");
  if (path.size() > MAX_PATH - 1) return false;
  platform::CopyText(SettingsIniPath, MAX_PATH, path);
  return true;
}
