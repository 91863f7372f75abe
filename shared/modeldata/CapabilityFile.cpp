/*
 * Finds the printer's capability file and reads values from it. FindCapabilityFile picks the first
 * ".CAP" name in the driver's dependent-file list. ReadCapabilityValue maps the model name to a
 * section under [Capability] and reads a key there. CapabilityPath joins such a value with the
 * driver module's directory to give the CCM info, watermark and job-information module paths. The
 * colour and gamma name queries read the CCM info file and store each position's setting id in the
 * two global lists.
 */
#include "CapabilityFile.h"

#include <string>
#include <string_view>

#include "IndexFile.h"
#include "PrinterDriverInfo.h"

// Written only at the positions asked for by GetColorSettingName; any other entry keeps whatever
// it held before.
int16_t ColorSettingIdList[kColorSettingListSize];
int16_t GammaSettingIdList[kColorSettingListSize];

namespace {

bool EndsWithCapExtension(std::u16string_view name) {
  // A name of four units or fewer has nothing in front of the extension, so a bare ".CAP" does not
  // count; "CAP" is compared without regard to case.
  if (name.size() <= 4) return false;
  std::u16string_view tail = name.substr(name.size() - 4);
  return tail[0] == u'.' && platform::EqualsNoCase(tail.substr(1), u"CAP");
}

// `dir` + `name` into `out` (MAX_PATH units); empty when it does not fit.
DWORD JoinPath(std::u16string_view dir, std::u16string_view name, LPWSTR out) {
  out[0] = 0;
  // The +1 is the terminator: a 200-unit directory and a 60-unit name need 261 units, more than
  // MAX_PATH (260), so the result is 0 and out stays empty.
  if (dir.size() + name.size() + 1 > MAX_PATH) return 0;
  std::u16string path(dir);
  path.append(name);
  return static_cast<DWORD>(platform::CopyText(out, MAX_PATH, path));
}

// A file of the model's capability section placed in the interface DLL's
// directory; `emptyGivesDirectory` decides what a missing value gives.
DWORD CapabilityPath(HANDLE printer, LPCWSTR modelName, LPCWSTR key, bool emptyGivesDirectory, LPWSTR out) {
  if (!out) return 0;
  out[0] = 0;
  WCHAR value[MAX_PATH];
  DWORD len = ReadCapabilityValue(printer, modelName, key, value, MAX_PATH);
  // When emptyGivesDirectory is true, a missing value is joined as an empty name, so the result is
  // the bare directory (GetCcmInfoFilePath).
  if (len == 0 && !emptyGivesDirectory) return 0;
  WCHAR dir[MAX_PATH];
  if (!GetDriverModuleDirectory(dir, MAX_PATH)) return 0;
  return JoinPath(dir, std::u16string_view(value, len), out);
}

int GetSettingName(int16_t (&list)[kColorSettingListSize], LPCWSTR section, HANDLE printer, LPCWSTR modelName,
                   int position, LPWSTR out) {
  // The position comes from the file's own counts: never past the list.
  if (!out || position < 0 || position >= kColorSettingListSize) return 0;
  // Without a CCMInfoFile value there is no file to read (the bare
  // directory is not one).
  WCHAR path[MAX_PATH];
  if (CapabilityPath(printer, modelName, u"CCMInfoFile", false, path) == 0) return 0;
  // Position 3 reads "SettingID3". An id of 12 then names the key "SettingName12". A missing id
  // key gives the default -1, which returns 0 and leaves the list unchanged.
  std::u16string idKey = u"SettingID" + platform::Utf8ToUtf16(std::to_string(position));
  auto id = static_cast<int>(GetPrivateProfileIntW(section, idKey.c_str(), -1, path));
  if (id == -1) return 0;
  list[position] = static_cast<int16_t>(id);
  std::u16string nameKey = u"SettingName" + platform::Utf8ToUtf16(std::to_string(id));
  GetPrivateProfileStringW(section, nameKey.c_str(), u"", out, kColorSettingNameChars, path);
  return 1;
}

}  // namespace

int FindCapabilityFileInList(LPCWSTR dependentFiles, LPWSTR out) {
  if (!dependentFiles || !out) return 0;
  // The list holds names that each end in a zero; an empty name ends it, so the loop steps over
  // each name and its terminator.
  for (LPCWSTR name = dependentFiles; *name;) {
    std::u16string_view view(name);
    if (EndsWithCapExtension(view)) {
      // A matching name too long for out ends the search; later names are not tried.
      if (view.size() + 1 > MAX_PATH) return 0;
      platform::CopyText(out, MAX_PATH, view);
      return 1;
    }
    name += view.size() + 1;
  }
  return 0;
}

int FindCapabilityFile(HANDLE printer, LPWSTR out) {
  LPBYTE info = GetPrinterDriverLevel(printer, 3);
  if (!info) return 0;
  int found = FindCapabilityFileInList(reinterpret_cast<DRIVER_INFO_3W*>(info)->pDependentFiles, out);
  GlobalFree(info);
  return found;
}

DWORD ReadCapabilityValue(HANDLE printer, LPCWSTR modelName, LPCWSTR key, LPWSTR out, DWORD cch) {
  if (!out || cch == 0) return 0;
  out[0] = 0;
  if (!modelName || !*modelName || !key) return 0;
  WCHAR file[MAX_PATH];
  if (!FindCapabilityFile(printer, file)) return 0;
  WCHAR section[kCapabilitySectionChars];
  // The section name comes first; the key's length in characters is the result, and 0 means
  // missing or empty.
  if (GetPrivateProfileStringW(u"Capability", modelName, u"", section, kCapabilitySectionChars, file) == 0) return 0;
  return GetPrivateProfileStringW(section, key, u"", out, cch, file);
}

DWORD GetCcmInfoFilePath(HANDLE printer, LPCWSTR modelName, LPWSTR out) {
  return CapabilityPath(printer, modelName, u"CCMInfoFile", true, out);
}

DWORD GetJobInfoWmkPath(HANDLE printer, LPCWSTR modelName, LPWSTR out) {
  return CapabilityPath(printer, modelName, u"JobInfoWMK", false, out);
}

DWORD GetJobInfoDllPath(HANDLE printer, LPCWSTR modelName, LPWSTR out) {
  return CapabilityPath(printer, modelName, u"JobInfoDll", false, out);
}

int GetColorSettingName(HANDLE printer, LPCWSTR modelName, int position, LPWSTR out) {
  return GetSettingName(ColorSettingIdList, u"Color", printer, modelName, position, out);
}

int GetGammaSettingName(HANDLE printer, LPCWSTR modelName, int position, LPWSTR out) {
  return GetSettingName(GammaSettingIdList, u"Gamma", printer, modelName, position, out);
}

void GetPrePrintProgramPath(LPWSTR out) {
  if (!out) return;
  out[0] = 0;
  WCHAR dir[MAX_PATH];
  // When the module directory cannot be found, out stays empty.
  if (GetDriverModuleDirectory(dir, MAX_PATH)) JoinPath(dir, u"ZVPRE.EXE", out);
}

int FileExists(LPCWSTR path) {
  if (!path || !*path) return 0;
  // The file is opened for reading with no sharing and closed at once; only a successful open
  // counts as existing.
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(file);
  return 1;
}
