/*
 * Sets up a printer for the spooler's install, refresh and upgrade events. InitializePrinter
 * creates the machine-wide settings folder, loads the model's data, writes the model's font
 * substitutions and opens the settings INI and colour file to everyone. Once per printer, it then
 * writes the memory value, the default font and the module names as printer data, ending with the
 * PrinterData marker; on NT 4 it then installs and selects the print processor.
 * ApplyInstallerOptions turns the Installed bits of the installer's ZEVOPT.DAT into the
 * DeviceOption and SourceOption words, kept both as printer data and in the settings INI.
 */
#include "PrinterInitialisation.h"

#include <cstring>
#include <string>
#include <vector>

#include "CapabilityFile.h"
#include "DriverModule.h"
#include "FontSubstitutions.h"
#include "IndexFile.h"
#include "InstalledOptionQuery.h"
#include "JobOptionsPage.h"
#include "ModelTable.h"
#include "PrinterDriverInfo.h"
#include "PrinterQueries.h"
#include "ResidentFonts.h"
#include "ResourceLoader.h"
#include "SettingsIni.h"
#include "SheetContext.h"
#include "TextRoutines.h"

namespace {

constexpr DWORD kModuleNameChars = 41;  // 40 characters and the terminator
constexpr int kDefaultFontChars = 65;
constexpr UINT kDefaultFontString = 3300;
constexpr char16_t kOptionFile[] = u"ZEVOPT.DAT";
constexpr char16_t kPrinterDataValue[] = u"PrinterData";

// The file name of component `id` from the model's index, or `fallback` when the lookup returns 0
// characters; the buffer holds at most 40 characters.
std::u16string Component(int id, LPCWSTR model, const char16_t* fallback) {
  WCHAR value[kModuleNameChars] = {};
  if (GetComponentFileName(id, model, value, kModuleNameChars) == 0) return fallback;
  return value;
}

// Returns the spooler's error code, 0 on success; InitializePrinter chains its writes on that
// zero.
DWORD SetDword(HANDLE printer, LPCWSTR name, DWORD value) {
  return SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value);
}

// Copied because SetPrinterDataW takes a non-const pointer; the size counts the terminator, so
// "KTRVCMSK.DLL" (12 characters) is stored as 26 bytes.
DWORD SetText(HANDLE printer, LPCWSTR name, const std::u16string& text) {
  std::u16string t = text;
  return SetPrinterDataW(printer, name, REG_SZ, reinterpret_cast<LPBYTE>(t.data()),
                         static_cast<DWORD>((t.size() + 1) * sizeof(WCHAR)));
}

// True only when the value reads into 4 bytes; a longer value fails and counts as missing, and the
// type is not checked.
bool HasDword(HANDLE printer, LPCWSTR name) {
  DWORD type = 0, value = 0, needed = 0;
  return GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(&value), sizeof value, &needed) ==
         ERROR_SUCCESS;
}

// The printer's name and driver (model) name; false when unreadable.
bool PrinterNames(HANDLE printer, std::u16string& name, std::u16string& driver) {
  // When level 2 cannot be read or names no driver, driver level 1 supplies the model name; the
  // printer name may then stay empty.
  if (LPBYTE info = GetPrinterLevel(printer, 2)) {
    auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info);
    name = platform::View(p2->pPrinterName);
    driver = platform::View(p2->pDriverName);
    GlobalFree(info);
  }
  if (driver.empty()) {
    if (LPBYTE info = GetPrinterDriverLevel(printer, 1)) {
      driver = platform::View(reinterpret_cast<DRIVER_INFO_1W*>(info)->pName);
      GlobalFree(info);
    }
  }
  return !driver.empty();
}

// String 3300 of the string resource DLL in the interface DLL's folder.
std::u16string DefaultFontName(LPCWSTR model) {
  WCHAR folder[MAX_PATH] = {};
  if (!GetDriverModuleDirectory(folder, MAX_PATH)) return {};
  const std::u16string path = std::u16string(folder) + Component(kCompStringResDll, model, u"KTRVS%s.DLL");
  // A path of MAX_PATH or more, or a module that does not load, gives an empty name, and
  // DefaultFont is then written empty.
  if (path.size() >= MAX_PATH) return {};
  HMODULE module = LoadResourceModule(path.c_str());
  if (!module) return {};
  WCHAR text[kDefaultFontChars] = {};
  LoadResourceString(module, kDefaultFontString, text, kDefaultFontChars);
  if (reinterpret_cast<ULONG_PTR>(module) > 32) FreeResourceModule(module);
  return text;
}

// The model's font substitutions written back through a context of our
// own, so that the model's default substitutions reach the settings INI.
// False when the model's resident fonts or memory are missing.
bool SetUpFontSubstitutions(HANDLE printer, const PrinterInfo& model, const ModelRecord* record) {
  // GHND zero-fills the block, so every context field not set below starts as zero.
  HGLOBAL block = GlobalAlloc(GHND, sizeof(SheetContext));
  auto* c = block ? static_cast<SheetContext*>(GlobalLock(block)) : nullptr;
  if (!c) {
    if (block) GlobalFree(block);
    return false;
  }
  c->PrinterInfoCopy = model;
  c->PrinterHandle = printer;
  c->FontSubstitutionList = &c->FontSubstitutionListHeader;
  c->ResidentFonts = LoadResidentFontTable(printer, record);
  bool done = false;
  // `done` is true only when both the load and the save return 0; without resident fonts nothing
  // is loaded or saved.
  if (c->ResidentFonts) {
    done = LoadFontSubstitutions(c) == 0 && SaveFontSubstitutions(c) == 0;
    FreeFontSubstitutions(c);
    FreeResidentFontTable(c->ResidentFonts);
  }
  GlobalUnlock(block);
  GlobalFree(block);
  return done;
}

bool EndsWithNoCase(const std::u16string& text, std::u16string_view end) {
  return text.size() >= end.size() &&
         platform::EqualsNoCase(std::u16string_view(text).substr(text.size() - end.size()), end);
}

// The newer of two files by last-write time; false when either is missing.
bool IsNewer(LPCWSTR source, LPCWSTR target) {
  WIN32_FIND_DATAW a{}, b{};
  HANDLE fa = FindFirstFileW(source, &a);
  if (fa == INVALID_HANDLE_VALUE) return false;
  FindClose(fa);
  HANDLE fb = FindFirstFileW(target, &b);
  // A missing target counts as older, so the caller copies the source over it.
  if (fb == INVALID_HANDLE_VALUE) return true;
  FindClose(fb);
  // The two FILETIME halves are joined into one 64-bit count so the comparison covers the whole
  // time.
  auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return ticks(a.ftLastWriteTime) > ticks(b.ftLastWriteTime);
}

bool ProcessorInstalled(const std::u16string& name) {
  DWORD needed = 0, count = 0;
  // The first call only asks for the size; a `needed` of 0 means nothing to list, so the processor
  // counts as absent.
  EnumPrintProcessorsW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintProcessorsW(nullptr, nullptr, 1, buffer.data(), needed, &needed, &count)) return false;
  const auto* list = reinterpret_cast<const PRINTPROCESSOR_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (platform::View(list[i].pName) == name) return true;
  return false;
}

void SetPrintProcessor(HANDLE printer, const std::u16string& name) {
  LPBYTE info = GetPrinterLevel(printer, 2);
  if (!info) return;
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info);
  // The copy must outlive SetPrinterW, which reads the name through the level-2 record.
  std::u16string processor = name;
  p2->pPrintProcessor = processor.data();
  p2->pDevMode = nullptr;  // the stored settings stay
  SetPrinterW(printer, 2, info, 0);
  GlobalFree(info);
}

std::u16string DeviceOptionSection(const std::u16string& printerName) { return printerName + u", Device Option"; }

}  // namespace

// Each Installed bit maps to one flag: 0xE0 gives all three, while 0x01 gives none.
std::uint16_t DeviceOptionFromInstalled(DWORD installed) {
  std::uint16_t word = 0;
  if (installed & 0x80) word |= kDeviceOptionHardDisk;
  if (installed & 0x20) word |= kDeviceOptionDuplexUnit;
  if (installed & 0x40) word |= kDeviceOptionFinisher;
  return word;
}

// Counts the set bits from bit 0 up to the first gap: 0x1 gives 1, 0x3 gives 2, 0x7 gives 3, 0xF
// gives 4, and 0x5 gives 1 because bit 1 is clear.
std::uint16_t SourceOptionFromInstalled(DWORD installed) {
  if (!(installed & 0x1)) return 0;
  if (!(installed & 0x2)) return 1;
  if (!(installed & 0x4)) return 2;
  return (installed & 0x8) ? 4 : 3;
}

BOOL GrantEveryoneAccess(LPCWSTR path) {
  DWORD needed = 0;
  // The sizing call must fail with ERROR_INSUFFICIENT_BUFFER; any other outcome returns FALSE.
  if (GetFileSecurityW(path, DACL_SECURITY_INFORMATION, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
    return FALSE;
  std::vector<BYTE> relative(needed);
  if (!GetFileSecurityW(path, DACL_SECURITY_INFORMATION, relative.data(), needed, &needed)) return FALSE;
  DWORD absoluteSize = 0, daclSize = 0, saclSize = 0, ownerSize = 0, groupSize = 0;
  // The self-relative descriptor is converted to absolute form so its DACL can be replaced; this
  // first call only reports the sizes of the parts.
  MakeAbsoluteSD(relative.data(), nullptr, &absoluteSize, nullptr, &daclSize, nullptr, &saclSize, nullptr,
                 &ownerSize, nullptr, &groupSize);
  // Each buffer gets at least one byte so its pointer is valid even when that part is absent.
  std::vector<BYTE> absolute(absoluteSize ? absoluteSize : 1), dacl(daclSize ? daclSize : 1);
  std::vector<BYTE> sacl(saclSize ? saclSize : 1), owner(ownerSize ? ownerSize : 1), group(groupSize ? groupSize : 1);
  if (!MakeAbsoluteSD(relative.data(), absolute.data(), &absoluteSize, reinterpret_cast<PACL>(dacl.data()), &daclSize,
                      reinterpret_cast<PACL>(sacl.data()), &saclSize, owner.data(), &ownerSize, group.data(),
                      &groupSize))
    return FALSE;
  BOOL present = FALSE, defaulted = FALSE;
  PACL old = nullptr;
  if (!GetSecurityDescriptorDacl(absolute.data(), &present, &old, &defaulted)) return FALSE;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) return FALSE;
  // Read and write: every user's property sheets write the machine-wide
  // lists, user papers and saved sets into the settings INI.
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = GENERIC_READ | GENERIC_WRITE;
  // SET_ACCESS replaces whatever Everyone already had, and the other entries of the old DACL are
  // kept; without a DACL, the new one holds only this entry.
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL merged = nullptr;
  BOOL ok = SetEntriesInAclW(1, &access, present ? old : nullptr, &merged) == ERROR_SUCCESS &&
            SetSecurityDescriptorDacl(absolute.data(), TRUE, merged, FALSE) &&
            SetFileSecurityW(path, DACL_SECURITY_INFORMATION, absolute.data());
  // The merged ACL comes from SetEntriesInAclW and is freed with LocalFree; the SID is freed with
  // FreeSid.
  if (merged) LocalFree(merged);
  FreeSid(everyone);
  return ok;
}

void InstallNt4PrintProcessor(HANDLE printer) {
  LPBYTE info = GetPrinterLevel(printer, 2);
  if (!info) return;
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info);
  // A printer with a server name is remote and is left alone; the names are copied before the
  // record is freed.
  const bool local = !p2->pServerName || !*p2->pServerName;
  const std::u16string model(platform::View(p2->pDriverName));
  GlobalFree(info);
  if (!local) return;
  const std::u16string name = Component(kCompPrintProcessorV2, model.c_str(), u"KTRVPP2");
  const std::u16string file = name + u".dll", temporary = name + u".tmp";
  const bool installed = ProcessorInstalled(name);
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0;
  // The size is in bytes, as the API expects.
  if (!GetPrintProcessorDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
    return;
  WCHAR driverFolder[MAX_PATH] = {};
  if (!GetDriverModuleDirectory(driverFolder, MAX_PATH)) return;
  const std::u16string target = std::u16string(folder) + u"\\" + file;
  const std::u16string source = std::u16string(driverFolder) + file;
  // A registered processor is replaced only when the driver's copy is newer: the file is staged as
  // .tmp and the move is scheduled for the next reboot. An unregistered one is copied and
  // registered only when the copy succeeds.
  if (installed) {
    if (IsNewer(source.c_str(), target.c_str())) {
      const std::u16string staged = std::u16string(folder) + u"\\" + temporary;
      if (CopyFileW(source.c_str(), staged.c_str(), FALSE))
        MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    }
  } else {
    std::u16string f = file, n = name;
    if (CopyFileW(source.c_str(), target.c_str(), FALSE)) AddPrintProcessorW(nullptr, nullptr, f.data(), n.data());
  }
  // The printer is switched to the processor even when the copy or registration failed.
  SetPrintProcessor(printer, name);
}

void SetPrintProcessorV3(const PRINTER_INFO_2W* printer) {
  // Only a local printer on a system newer than NT 4 is switched, and only when it does not
  // already use the processor and the processor is installed.
  if (!printer || DriverOsVersion.dwMajorVersion <= 4 || (printer->pServerName && *printer->pServerName)) return;
  const std::u16string name = Component(kCompPrintProcessorV3, printer->pDriverName, u"KTRVPP3");
  if (platform::View(printer->pPrintProcessor) == name || !ProcessorInstalled(name)) return;
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printer->pPrinterName, &handle, &defaults)) return;
  SetPrintProcessor(handle, name);
  ClosePrinter(handle);
}

int InitializePrinter(HANDLE printer) {
  // 1. The machine-wide folder of the settings INI and the caches.
  WCHAR common[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common) == S_OK) {
    const std::u16string folder = std::u16string(common) + u"\\Pelmark\\Drv\\KTRV";
    if (folder.size() < MAX_PATH) SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  }
  // 2. The model.
  std::u16string printerName, model;
  // Unreadable names or a model without data leave the printer unchanged.
  if (!PrinterNames(printer, printerName, model)) return kInitLeftAsIs;
  LoadModelData(model.c_str(), nullptr, FALSE);
  const PrinterInfo* info = GetPrinterInfo(model.c_str());
  const ModelRecord* record = FindModelRecord(model.c_str());
  if (!info || !record) return kInitLeftAsIs;
  const PrinterInfo modelInfo = *info;
  // 3.
  if (SettingsIniPath[0]) WritePrivateProfileStringW(u"Dummy", nullptr, nullptr, SettingsIniPath);
  // 4. Without its resident fonts the model gets no substitutions, but the
  // printer is still set up (the graphics DLL needs the module names).
  bool fontsSetUp = true;
  if (modelInfo.Capabilities & kCapResidentFont) fontsSetUp = SetUpFontSubstitutions(printer, modelInfo, record);
  // 5. Everyone may read and write the settings INI and the colour-information file.
  if (SettingsIniPath[0]) GrantEveryoneAccess(SettingsIniPath);
  WCHAR ccm[MAX_PATH] = {};
  // The colour file is opened only when its path ends in ".CCM", in any case.
  if (GetCcmInfoFilePath(printer, model.c_str(), ccm) && EndsWithNoCase(ccm, u".CCM")) GrantEveryoneAccess(ccm);
  // 6. Written once per printer.
  if (HasDword(printer, kPrinterDataValue)) return kInitLeftAsIs;
  // 7. The marker goes last, so that a write that fails is tried again at
  // the next initialisation instead of leaving the printer half set up.
  LPCWSTR m = model.c_str();
  // Each write runs only while `e` is 0, so the first failure skips the rest, the marker included,
  // and becomes the last error.
  DWORD e = SetDword(printer, u"FreeMem", modelInfo.dwDefAvlMemory);
  if (!e) e = SetDword(printer, u"DirectRaster", (modelInfo.Capabilities & kCapDirectRaster) ? 2 : 0);
  if (!e) e = SetText(printer, u"DefaultFont", DefaultFontName(m));
  if (!e) e = SetText(printer, u"ColorModule2", Component(kCompColorModuleKernelModeFile, m, u"KTRVCMSK.DLL"));
  if (!e) e = SetText(printer, u"ColorModule3", Component(kCompColorModuleUserModeFile, m, u"KTRVCMSU.DLL"));
  // The VuzedIvori pair is written only when the model reports that capability.
  if (!e && GetVuzedIvoriCapability(printer, m)) {
    e = SetText(printer, u"VuzedIvori2", Component(kCompVuzedIvoriKernelModeFile, m, u"KTRVCSCK.DLL"));
    if (!e) e = SetText(printer, u"VuzedIvori3", Component(kCompVuzedIvoriUserModeFile, m, u"KTRVCSCU.DLL"));
  }
  if (!e) e = SetText(printer, u"CompressModule2", Component(kCompJbigNt4, m, u"KTRVSQMK.DLL"));
  if (!e) e = SetText(printer, u"CompressModule3", Component(kCompJbigW2k, m, u"KTRVSQMU.DLL"));
  if (!e) e = SetDword(printer, kPrinterDataValue, 1);
  if (e) {
    SetLastError(e);
    return kInitLeftAsIs;
  }
  // 8.
  if (DriverOsVersion.dwMajorVersion == 4) InstallNt4PrintProcessor(printer);
  // Missing fonts still count as written; the caller learns of them from kInitWrittenNoFonts and
  // ERROR_RESOURCE_DATA_NOT_FOUND.
  if (!fontsSetUp) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return kInitWrittenNoFonts;
  }
  return kInitWritten;
}

void ApplyInstallerOptions(HANDLE printer) {
  std::u16string printerName, model;
  if (!PrinterNames(printer, printerName, model) || printerName.empty()) return;
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::u16string file = std::u16string(windows) + u"\\" + kOptionFile;
  // The section is named after the printer; a missing key gives 0, and only the duplex default is
  // then applied.
  const DWORD installed = GetPrivateProfileIntW(printerName.c_str(), u"Installed", 0, file.c_str());
  if (installed) {
    const std::u16string section = DeviceOptionSection(printerName);
    const std::uint16_t device = DeviceOptionFromInstalled(installed);
    // For example, Installed 0xE3 gives all three device flags and a source word of 2. When
    // DeviceOption cannot be stored, the INI still gets it, but SourceOption is neither stored nor
    // written.
    if (SetDword(printer, u"DeviceOption", device) == ERROR_SUCCESS) {
      if (SettingsIniPath[0])
        WritePrivateProfileStringW(section.c_str(), u"DeviceOption", platform::FormatW(u"%d", device).c_str(),
                                   SettingsIniPath);
      const std::uint16_t source = SourceOptionFromInstalled(installed);
      if (SetDword(printer, u"SourceOption", source) == ERROR_SUCCESS && SettingsIniPath[0])
        WritePrivateProfileStringW(section.c_str(), u"SourceOption", platform::FormatW(u"%d", source).c_str(),
                                   SettingsIniPath);
    } else if (SettingsIniPath[0]) {
      WritePrivateProfileStringW(section.c_str(), u"DeviceOption", platform::FormatW(u"%d", device).c_str(),
                                 SettingsIniPath);
    }
  }
  // The duplex default is applied whenever the printer's name was read, whatever the Installed
  // bits.
  ApplyInstallerDuplexDefault(printer, printerName.c_str(), model.c_str());
}
