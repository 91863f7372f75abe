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

SettingsIniLock::SettingsIniLock() {
  m_mutex = CreateMutexW(nullptr, FALSE, u"Global\\KTRVSettingsIni");
  if (!m_mutex) return;
  const DWORD wait = WaitForSingleObject(m_mutex, INFINITE);
  // An owner that ended without releasing it left the INI as whole as each
  // of its writes: taking it over is safe.
  m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  if (!m_held && wait != WAIT_FAILED) SetLastError(ERROR_INTERNAL_ERROR);
}

SettingsIniLock::~SettingsIniLock() {
  if (!m_mutex) return;
  const DWORD error = GetLastError();
  if (m_held) ReleaseMutex(m_mutex);
  CloseHandle(m_mutex);
  SetLastError(error);  // the step's own cause outlives the release
}
