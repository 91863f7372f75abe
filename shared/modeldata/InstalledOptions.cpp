#include "InstalledOptions.h"

#include <string>
#include <vector>

#include "DriverModule.h"
#include "ModelTable.h"
#include "PrinterDriverInfo.h"
#include "SettingsIni.h"

namespace {

enum OptionIndex : int { kDevice, kSource, kEnvDocContents, kEnvWarningDisplay, kOptionCount };

struct OptionValue {
  const char16_t* name;  // printer data value and INI key
  bool inSettingsIni;    // also kept in the INI section on version 6 and up
};

constexpr OptionValue kOptionValues[kOptionCount] = {
    {u"DeviceOption", true},
    {u"SourceOption", true},
    {u"EnvDocContents", false},
    {u"EnvWarningDisplay", false},
};

// The words as stored: option words zero-extended, the environment words
// sign-extended.
void ToStored(const InstalledOptionWords& w, DWORD (&out)[kOptionCount]) {
  out[kDevice] = w.DeviceOption;
  out[kSource] = w.SourceOption;
  out[kEnvDocContents] = static_cast<DWORD>(static_cast<int32_t>(w.EnvDocContents));
  out[kEnvWarningDisplay] = static_cast<DWORD>(static_cast<int32_t>(w.EnvWarningDisplay));
}

void Store(PrivateDevmode& p, int index, DWORD value) {
  switch (index) {
    case kDevice: p.DeviceOption = static_cast<uint16_t>(value & kDeviceOptionLegal); break;
    case kSource: p.SourceOption = static_cast<uint16_t>(value); break;
    case kEnvDocContents: p.EnvDocContents = static_cast<int16_t>(value); break;
    default: p.EnvWarningDisplay = static_cast<int16_t>(value); break;
  }
}

bool UsesSettingsIni() { return LOBYTE(LOWORD(GetVersion())) >= 6 && SettingsIniPath[0] != 0; }

std::u16string SectionOf(LPCWSTR printerName) { return std::u16string(printerName) + u", Device Option"; }

// "<printer name>, Device Option". False when the name cannot be had: a
// section without the name would be shared by every such printer.
bool OptionSection(HANDLE printer, std::u16string& section) {
  DWORD needed = 0;
  if (GetPrinterW(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(PRINTER_INFO_2W))
    return false;
  std::vector<uint64_t> block((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  if (!GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(block.data()), needed, &needed)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
  if (!info->pPrinterName || !info->pPrinterName[0]) return false;
  section = SectionOf(info->pPrinterName);
  return true;
}

// -1 in the INI counts as absent, as an absent key does.
bool ReadIniValue(const std::u16string& section, LPCWSTR key, DWORD& value) {
  auto v = static_cast<int>(GetPrivateProfileIntW(section.c_str(), key, -1, SettingsIniPath));
  if (v == -1) return false;
  value = static_cast<DWORD>(v);
  return true;
}

DWORD WriteIniValue(const std::u16string& section, LPCWSTR key, DWORD value) {
  std::u16string text = platform::Utf8ToUtf16(std::to_string(value));
  if (WritePrivateProfileStringW(section.c_str(), key, text.c_str(), SettingsIniPath)) return ERROR_SUCCESS;
  DWORD e = GetLastError();
  return e ? e : static_cast<DWORD>(ERROR_WRITE_FAULT);
}

DWORD ReadPrinterValue(HANDLE printer, LPCWSTR name, DWORD& value) {
  DWORD type = 0, needed = 0, v = 0;
  DWORD e = GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(&v), sizeof v, &needed);
  if (e == ERROR_SUCCESS) value = v;
  return e;
}

DWORD WritePrinterValue(HANDLE printer, LPCWSTR name, DWORD value) {
  return SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value);
}

// The defaults of the model that the printer's driver is, when that model
// is loaded. The model comes from the driver, not from a DEVMODE's name.
bool PrinterModelDefaults(HANDLE printer, InstalledOptionWords& words) {
  LPBYTE info = GetPrinterDriverLevel(printer, 2);
  if (!info) return false;
  bool found = false;
  {
    DriverLockGuard lock;  // a reload rewrites the record in place
    if (const DefaultSettings* d = FindDefaultSettings(reinterpret_cast<DRIVER_INFO_2W*>(info)->pName)) {
      words = ModelInstalledOptions(*d);
      found = true;
    }
  }
  GlobalFree(info);
  return found;
}

}  // namespace

InstalledOptionWords ModelInstalledOptions(const DefaultSettings& d) {
  InstalledOptionWords w{};
  if (d.UDHdd) w.DeviceOption |= kDeviceOptionHardDisk;
  if (d.UDJobSpool) w.DeviceOption |= kDeviceOptionJobSpool;
  if (d.UDFinisher) w.DeviceOption |= kDeviceOptionFinisher;
  if (d.UDDuplex) w.DeviceOption |= kDeviceOptionDuplexUnit;
  w.SourceOption = static_cast<uint16_t>(d.UDSouceOption);
  w.EnvDocContents = 0;
  w.EnvWarningDisplay = d.UDEnvWarningDlg;
  return w;
}

void ReadInstalledOptions(HANDLE printer, DriverDevmode* devmode) { ReadInstalledOptions(printer, nullptr, devmode); }

void ReadInstalledOptions(HANDLE printer, LPCWSTR printerName, DriverDevmode* devmode) {
  if (!devmode) return;
  PrivateDevmode& p = devmode->Private;
  std::u16string section;
  bool ini = UsesSettingsIni();
  if (ini && printerName) {
    ini = printerName[0] != 0;
    if (ini) section = SectionOf(printerName);
  } else if (ini) {
    ini = OptionSection(printer, section);
  }

  bool absent[kOptionCount] = {};
  bool anyAbsent = false;
  for (int i = 0; i < kOptionCount; ++i) {
    DWORD value = 0;
    if (ini && kOptionValues[i].inSettingsIni && ReadIniValue(section, kOptionValues[i].name, value)) {
      Store(p, i, value);
      continue;
    }
    DWORD e = ReadPrinterValue(printer, kOptionValues[i].name, value);
    if (e == ERROR_SUCCESS) {
      Store(p, i, value);
    } else if (e == ERROR_FILE_NOT_FOUND) {
      absent[i] = anyAbsent = true;
    } else {
      return;  // the store's state is unknown: write nothing
    }
  }
  if (!anyAbsent) return;

  InstalledOptionWords defaults;
  if (!PrinterModelDefaults(printer, defaults)) return;
  DWORD stored[kOptionCount];
  ToStored(defaults, stored);
  for (int i = 0; i < kOptionCount; ++i) {
    if (!absent[i]) continue;
    Store(p, i, stored[i]);
    WritePrinterValue(printer, kOptionValues[i].name, stored[i]);
    if (ini && kOptionValues[i].inSettingsIni) WriteIniValue(section, kOptionValues[i].name, stored[i]);
  }
}

DWORD WriteInstalledOptions(HANDLE printer, const DriverDevmode* devmode) {
  if (!devmode) return ERROR_INVALID_PARAMETER;
  const PrivateDevmode& p = devmode->Private;
  DWORD stored[kOptionCount];
  ToStored({p.DeviceOption, p.SourceOption, p.EnvDocContents, p.EnvWarningDisplay}, stored);

  // All of it or none: a store that fails puts back the values written
  // before it, so that the printer data and the INI never disagree on what
  // the user was told was not saved.
  DWORD before[kOptionCount] = {};
  DWORD had[kOptionCount];
  for (int i = 0; i < kOptionCount; ++i) {
    had[i] = ReadPrinterValue(printer, kOptionValues[i].name, before[i]);
    // A value that cannot be read could not be put back: nothing is written.
    if (had[i] != ERROR_SUCCESS && had[i] != ERROR_FILE_NOT_FOUND) {
      NoteStoreFault(StoreFaultNote::kPrinterDataNotWritten);
      return had[i];
    }
  }
  // Every value written is tried, whatever an earlier one did: the more go
  // back, the fewer disagree with the INI, whose option words readers take
  // first. One that cannot go back is noted, so that the user hears that
  // the printer's data keep part of the store.
  const auto putBack = [&](int written) {
    const DWORD error = GetLastError();
    bool whole = true;
    for (int i = 0; i < written; ++i) {
      if (had[i] == ERROR_SUCCESS) whole = WritePrinterValue(printer, kOptionValues[i].name, before[i]) == ERROR_SUCCESS && whole;
      else {
        const DWORD e = DeletePrinterDataW(printer, kOptionValues[i].name);
        whole = (e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND) && whole;
      }
    }
    if (!whole) NotePutBackFailed(StoreFaultNote::kPrinterDataNotWritten);
    SetLastError(error);
  };
  for (int i = 0; i < kOptionCount; ++i)
    if (const DWORD e = WritePrinterValue(printer, kOptionValues[i].name, stored[i]); e != ERROR_SUCCESS) {
      NoteStoreFault(StoreFaultNote::kPrinterDataNotWritten);
      putBack(i);
      return e;
    }
  std::u16string section;
  if (!UsesSettingsIni() || !OptionSection(printer, section)) return ERROR_SUCCESS;
  // Both INI keys in one rewrite of the section, read and written under
  // the settings INI's lock (other keys of the section stay).
  const auto failed = [] {
    const DWORD e = GetLastError();
    return e ? e : static_cast<DWORD>(ERROR_WRITE_FAULT);
  };
  SettingsIniLock held;
  std::vector<ProfileLine> lines;
  if (!held.Held() || !ReadProfileSection(section.c_str(), SettingsIniPath, &lines)) {
    const DWORD e = failed();
    putBack(kOptionCount);
    return e;
  }
  for (int i = 0; i < kOptionCount; ++i)
    if (kOptionValues[i].inSettingsIni)
      SetProfileLine(lines, kOptionValues[i].name, platform::Utf8ToUtf16(std::to_string(stored[i])));
  if (!WriteProfileSection(section.c_str(), lines, SettingsIniPath)) {
    const DWORD e = failed();
    putBack(kOptionCount);
    return e;
  }
  return ERROR_SUCCESS;
}
