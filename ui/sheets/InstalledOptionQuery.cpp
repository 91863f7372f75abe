/*
 * Learns a printer's installed options from an external option-reader module and records them,
 * then applies an installer-set long-edge duplex default. QueryInstalledOptions takes the
 * printer's name and port from level-2 printer info. AskReader loads the reader that matches the
 * port and returns the INI it answered in. DecodeInstalledOptions turns that INI's "Installed"
 * mask into two words, which are stored as printer data and, when a settings INI path is set, in
 * its "<printer>, Device Option" section. ApplyInstallerDuplexDefault then checks the installer's
 * option file and a printer-data marker before calling ApplyDuplexPrintingDefault. The reader
 * module stays loaded until the whole query, duplex default included, is done.
 */
#include "InstalledOptionQuery.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "DriverDevmode.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "ModelTable.h"
#include "OptionReaderContract.h"
#include "SettingsIni.h"
#include "PrinterQueries.h"
#include "platform/DocumentProperties.h"

namespace {

// The printer's global default DEVMODE: level 8, else level 2's, else the
// driver's default.
std::vector<BYTE> PrinterDefaultDevmode(HANDLE printer) {
  // Level 8 is tried before level 2. A level whose DEVMODE pointer is null falls through to the
  // next level, and then to the driver's default.
  for (DWORD level : {8u, 2u}) {
    LPBYTE info = GetPrinterLevel(printer, level);
    if (!info) continue;
    const DEVMODEW* dm = level == 8 ? reinterpret_cast<PRINTER_INFO_8W*>(info)->pDevMode
                                    : reinterpret_cast<PRINTER_INFO_2W*>(info)->pDevMode;
    std::vector<BYTE> copy;
    if (dm) {
      const BYTE* p = reinterpret_cast<const BYTE*>(dm);
      // The copy spans dmSize + dmDriverExtra, so the driver's private bytes after the public part
      // are kept.
      copy.assign(p, p + dm->dmSize + dm->dmDriverExtra);
    }
    // The bytes are copied out before the printer-info buffer is released, so the result never
    // points into it.
    GlobalFree(info);
    if (!copy.empty()) return copy;
  }
  // With no output buffer and mode 0, DocumentPropertiesW returns the size needed; zero or less
  // gives an empty result.
  LONG size = DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0);
  if (size <= 0) return {};
  std::vector<BYTE> dm(static_cast<std::size_t>(size));
  // DM_OUT_BUFFER fills `dm` with the driver's default; any result other than 1 (IDOK) gives an
  // empty result.
  if (DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), nullptr,
                          DM_OUT_BUFFER) != 1)
    return {};
  return dm;
}

}  // namespace

int ApplyDuplexPrintingDefault(HANDLE printer, LPCWSTR modelName, int value) {
  std::vector<BYTE> devmode = PrinterDefaultDevmode(printer);
  // 1 rather than 0 without a DEVMODE: the installer's default is then not
  // marked done and is tried again at the next query.
  if (devmode.size() < offsetof(DEVMODEW, dmDuplex) + sizeof(short)) return 1;
  auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
  // Only value 2 changes anything; any other value stores the default DEVMODE back unchanged.
  if (value == 2) {
    dm->dmDuplex = DMDUP_VERTICAL;
    // The model's default too, in its record and its cache; only ever in a
    // loaded record, so that no nameless record reaches the cache.
    LoadModelData(modelName, nullptr, FALSE);
    ModelRecord* record = FindModelRecord(modelName);
    if (record) {
      ModelRecord copy;
      {
        // The record is changed and copied under the driver lock; the cache is written from the
        // copy after the lock is released.
        DriverLockGuard lock;
        record->Defaults.UDdmDuplex = DMDUP_VERTICAL;
        copy = *record;
      }
      WriteModelCache(modelName, copy);
    }
  }
  // A level-8 structure holds only the DEVMODE pointer. Storing it sets the global default:
  // nonzero from SetPrinterW gives 0, failure gives 2.
  PRINTER_INFO_8W info{dm};
  return SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&info), 0) ? 0 : 2;
}

// ---- The installed-option query ------------------------------------------------------

namespace {

constexpr char16_t kInstallerOptionFile[] = u"ZEVOPT.DAT";
// The mere presence of this printer-data value, whatever it holds, stops the installer default
// from being applied again.
constexpr char16_t kDuplexAppliedValue[] = u"DrvInstDuplexApplied";

// The readers take narrow names, so the text goes through the ANSI code page: a sizing call first,
// then the conversion. A length of 0 or less gives an empty string.
std::string Ansi(std::u16string_view text) {
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

template <class Fn>
Fn Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The reader's option INI for the printer, or empty when the reader cannot
// answer. The module is released by the caller.
std::u16string AskReader(const std::u16string& port, const std::string& printer, HMODULE& module) {
  // A port whose first three characters are "USB" in any case uses the USB reader from the driver
  // module directory; any other port uses the network reader from the system directory.
  if (port.size() >= 3 && platform::EqualsNoCase(std::u16string_view(port).substr(0, 3), u"USB")) {
    WCHAR folder[MAX_PATH] = {};
    if (!GetDriverModuleDirectory(folder, MAX_PATH)) return {};
    module = LoadLibraryW((std::u16string(folder) + u"QXUSBEXT.DLL").c_str());
    if (!module) return {};
    auto read = Bind<PFN_ReadPrinterOptionUSB>(module, "ReadPrinterOptionUSB");
    auto read2 = Bind<PFN_ReadPrinterOptionUSB2>(module, "ReadPrinterOptionUSB2");
    // Both USB reads must return nonzero. The answer is then a fixed file in the roaming
    // application-data folder.
    if (!read || !read2 || !read(printer.c_str()) || !read2(printer.c_str())) return {};
    WCHAR roaming[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming) != S_OK) return {};
    return std::u16string(roaming) + u"\\QXUSBEXT.DAT";
  }
  WCHAR system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  module = LoadLibraryW((std::u16string(system) + u"\\QXNETEXT.DLL").c_str());
  if (!module) return {};
  auto valid = Bind<PFN_IsValidPort>(module, "IsValidPort");
  auto capable = Bind<PFN_GetNetextCapability>(module, "GetNetextCapability");
  auto read = Bind<PFN_ReadPrinterOptionFlag32>(module, "ReadPrinterOptionFlag32");
  auto file = Bind<PFN_GetDataFileName>(module, "GetDataFileName");
  // Every export must be present, the validity and capability checks must pass, and the flag read
  // must return exactly 1.
  if (!valid || !capable || !read || !file || !valid(printer.c_str()) || !capable(printer.c_str()) ||
      read(printer.c_str(), 0, 0, 0, kReadOptionFlags) != 1)
    return {};
  char path[MAX_PATH + 1] = {};
  if (!file(printer.c_str(), path, MAX_PATH)) return {};
  // The buffer is one byte longer than the size given to the reader, and its last byte is forced
  // to 0, so the text is terminated even if the reader fills all MAX_PATH bytes; the wide copy is
  // likewise terminated.
  path[MAX_PATH] = 0;
  WCHAR wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
  wide[MAX_PATH - 1] = 0;
  return wide;
}

}  // namespace

// Counting stops at the first missing low bit. For example, 0x05 gives 2 because 0x02 is absent,
// 0x07 gives 4 and 0x0F gives 5.
int TrayCountFromInstalled(DWORD installed) {
  if (!(installed & 0x01)) return 1;
  if (!(installed & 0x02)) return 2;
  if (!(installed & 0x04)) return 3;
  return (installed & 0x08) ? 5 : 4;
}

// For example, mask 0xE3 gives three trays (SourceOption 2) plus the duplex-unit (0x20), finisher
// (0x40) and hard-disk (0x80) bits.
OptionReaderAnswer DecodeInstalledOptions(DWORD installed) {
  OptionReaderAnswer a{};
  a.SourceOption = static_cast<WORD>(TrayCountFromInstalled(installed) - 1);
  if (installed & 0x40) a.DeviceOption |= kDeviceOptionFinisher;
  if (installed & 0x80) a.DeviceOption |= kDeviceOptionHardDisk;
  if (installed & 0x20) a.DeviceOption |= kDeviceOptionDuplexUnit;
  return a;
}

void ApplyInstallerDuplexDefault(HANDLE printer, LPCWSTR printerName, LPCWSTR modelName) {
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::u16string file = std::u16string(windows) + u"\\" + kInstallerOptionFile;
  // Only the value 2 under the printer's own section counts. A missing file or key reads as 0 and
  // returns.
  if (GetPrivateProfileIntW(printerName, u"DrvInst_DuplexPrinting", 0, file.c_str()) != 2) return;
  // Once per printer, not at every query: applied each time a document sheet
  // opens, it would put long-edge duplex back over a default the user chose
  // since the installation.
  DWORD type = 0, applied = 0, needed = 0;
  if (GetPrinterDataW(printer, kDuplexAppliedValue, &type, reinterpret_cast<LPBYTE>(&applied), sizeof applied,
                      &needed) == ERROR_SUCCESS)
    return;
  // The marker is written only when the default was stored (result 0). A result of 1 or 2 leaves
  // it unset, so the next query tries again.
  if (ApplyDuplexPrintingDefault(printer, modelName, 2) == 0) {
    applied = 1;
    SetPrinterDataW(printer, kDuplexAppliedValue, REG_DWORD, reinterpret_cast<LPBYTE>(&applied), sizeof applied);
  }
}

// The third parameter is unnamed and unused.
void QueryInstalledOptions(HANDLE printer, LPCWSTR modelName, int) {
  LPBYTE info = GetPrinterLevel(printer, 2);
  if (!info) return;
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info);
  // Name and port are copied into owned strings before the info buffer is freed.
  const std::u16string printerName(platform::View(p2->pPrinterName)), port(platform::View(p2->pPortName));
  GlobalFree(info);
  // A nameless printer gets nothing, not even the duplex default.
  if (printerName.empty()) return;
  const std::string ansiName = Ansi(printerName);
  HMODULE module = nullptr;
  const std::u16string optionIni = AskReader(port, ansiName, module);
  // An empty path means the reader could not answer; the stored options stay, but the duplex
  // default is still applied.
  if (!optionIni.empty()) {
    // A missing "Installed" key reads as 0. That is decoded as one tray and no device options, and
    // it is stored.
    const DWORD installed = GetPrivateProfileIntW(printerName.c_str(), u"Installed", 0, optionIni.c_str());
    const OptionReaderAnswer a = DecodeInstalledOptions(installed);
    const std::u16string section = printerName + u", Device Option";
    for (const auto& [name, value] : {std::pair<LPCWSTR, DWORD>{u"SourceOption", a.SourceOption},
                                      std::pair<LPCWSTR, DWORD>{u"DeviceOption", a.DeviceOption}}) {
      DWORD v = value;
      SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<LPBYTE>(&v), sizeof v);
      // With no settings INI path only the printer data is written.
      if (SettingsIniPath[0])
        WritePrivateProfileStringW(section.c_str(), name, platform::FormatW(u"%d", static_cast<int>(v)).c_str(),
                                   SettingsIniPath);
    }
  }
  ApplyInstallerDuplexDefault(printer, printerName.c_str(), modelName);
  // `module` can be set even when AskReader gave up after loading it, so it is freed here whatever
  // the answer.
  if (module) FreeLibrary(module);
}
