#include "IndexFile.h"

#include <string>

#include "DriverModule.h"

namespace {

struct ComponentKey {
  int id;
  const char16_t* key;
};

constexpr ComponentKey kComponentKeys[] = {
    {1, u"VersionINFFile"},
    {2, u"CommonVerInfDLL"},
    {11, u"StringResDLL"},
    {12, u"DialogResDLL"},
    {21, u"NetworkExtensionFile"},
    {23, u"DCSLoadFile"},
    {24, u"DCSExeFile"},
    {25, u"DCSService"},
    {26, u"DCSDisplay"},
    {27, u"RegKey_DCS"},
    {31, u"ColorModuleCommonFile"},
    {32, u"ColorModuleUserModeFile"},
    {33, u"ColorModuleKernelModeFile"},
    {34, u"DCSModuleFile"},
    {35, u"DCSDataTableFile"},
    {36, u"JBIG_W9x"},
    {37, u"JBIG_NT4"},
    {38, u"JBIG_W2k"},
    {39, u"ColorModuleCacheFile"},
    {40, u"PrintProcessor_V0"},
    {41, u"PrintProcessor_V2"},
    {42, u"PrintProcessor_V3"},
    {47, u"VuzedIvoriUserModeFile"},
    {48, u"VuzedIvoriKernelModeFile"},
    {49, u"CCMFile"},
    {50, u"DataFolder"},
    {51, u"Help File"},
    {52, u"KTSPOOL.DLL"},
    {70, u"UserDefineInfo"},
    {71, u"UserDefPaperInfo"},
    {72, u"WatermarkInfo"},
    {73, u"WatermarkDir"},
    {74, u"MediatypeInfo"},
    {90, u"UsermodeDriverName"},
    {101, u"OptionInf_Tray"},
    {110, u"OptionInf_Duplex"},
    {111, u"OptionInf_HD"},
    {112, u"OptionInf_Finisher"},
    {121, u"OptionInf_Flash"},
    {130, u"RegKey_Swatch"},
    {131, u"SwatchFile"},
    {140, u"ColorModuleCommonFile"},
};

// The module's own file name, or false. Taken when the module was set, so
// that no reader of the index file calls the loader (they run under
// DriverLock).
bool ModuleFileName(std::u16string& path) {
  LPCWSTR own = DriverModulePath();
  if (!own[0]) return false;
  path.assign(own);
  return true;
}

}  // namespace

LPCWSTR ComponentFileKey(int id) {
  for (const auto& k : kComponentKeys)
    if (k.id == id) return k.key;
  return nullptr;
}

bool GetDriverModuleDirectory(LPWSTR out, DWORD cch) {
  std::u16string path;
  if (!ModuleFileName(path)) return false;
  std::size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos || slash + 2 > cch) return false;
  platform::CopyText(out, cch, std::u16string_view(path).substr(0, slash + 1));
  return true;
}

bool GetIndexFilePath(LPWSTR out, DWORD cch, bool* fromModule) {
  std::u16string path;
  bool own = ModuleFileName(path);
  if (fromModule) *fromModule = own;
  if (!own) {
    WCHAR sys[MAX_PATH];
    UINT n = GetSystemDirectoryW(sys, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    path.assign(sys, n);
    path.push_back(u'\\');
  }
  std::size_t slash = path.find_last_of(u'\\');
  std::u16string dir = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  std::u16string dat = dir + name.substr(0, 4) + u".DAT";
  if (dat.size() + 1 > cch) return false;
  platform::CopyText(out, cch, dat);
  return true;
}

DWORD ReadDatFileValue(LPCWSTR section, LPCWSTR key, LPWSTR out, DWORD capacity, BOOL withDirectory) {
  if (!out || capacity == 0) return 0;
  out[0] = 0;
  WCHAR dat[MAX_PATH];
  if (!GetIndexFilePath(dat, MAX_PATH)) return 0;
  WCHAR value[520];
  DWORD len = GetPrivateProfileStringW(section, key, u"", value, 520, dat);
  std::u16string text;
  if (withDirectory) {
    std::u16string_view datView(dat);
    text.assign(datView.substr(0, datView.find_last_of(u'\\') + 1));
  }
  text.append(value, len);
  if (text.size() + 1 > capacity) return 0;
  platform::CopyText(out, capacity, text);
  return len;
}

DWORD GetComponentFileName(int id, LPCWSTR section, LPWSTR out, DWORD size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  LPCWSTR key = ComponentFileKey(id);
  if (!key) return 0;
  WCHAR dat[MAX_PATH];
  bool fromModule = false;
  if (!GetIndexFilePath(dat, MAX_PATH, &fromModule) || !fromModule) return 0;
  DWORD len = 0;
  if (section) len = GetPrivateProfileStringW(section, key, u"", out, size, dat);
  if (len == 0) len = GetPrivateProfileStringW(u"General", key, u"", out, size, dat);
  return len;
}

int GetUserDataFolder(LPWSTR path) {
  WCHAR base[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base);
  std::u16string folder = std::u16string(base) + u"\\Pelmark\\Drv\\KTRV";
  platform::CopyText(path, MAX_PATH, folder);
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) SHCreateDirectoryExW(nullptr, path, nullptr);
  return 1;
}

bool GetUserProfileFolder(LPWSTR path, DWORD chars) {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return false;
  const bool found = GetUserProfileDirectoryW(token, path, &chars) != FALSE;
  CloseHandle(token);
  return found;
}

bool GetUserFilesFolder(LPCWSTR modelName, LPWSTR path) {
  if (DriverOsVersion.dwMajorVersion >= 6) return GetUserDataFolder(path) == 1;
  WCHAR profile[MAX_PATH] = {};
  if (!GetUserProfileFolder(profile, MAX_PATH)) {
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return length > 0 && length < MAX_PATH;
  }
  WCHAR name[MAX_PATH];
  if (GetComponentFileName(kCompDataFolder, modelName, name, MAX_PATH) == 0)
    platform::CopyText(name, MAX_PATH, u"PelMark");
  const std::u16string folder = std::u16string(profile) + u"\\" + name;
  if (folder.size() >= MAX_PATH) return false;
  platform::CopyText(path, MAX_PATH, folder);
  SHCreateDirectoryExW(nullptr, path, nullptr);
  return true;
}
