// A sandbox for the fuzz targets that run the settings model: the package's
// data files in C:\Drivers next to a module path whose first four letters
// name the index file (KTRV.DAT), the three sample printers in the spooler
// and a settings INI with user papers inside and outside the models'
// limits. Made once per process and removed at exit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "ModelTable.h"
#include "SettingsIni.h"
#include "UserPaperTable.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace fuzzsandbox {

struct SampleModel {
  const char16_t* printer;
  const char16_t* model;
};
inline constexpr SampleModel kModels[] = {
    {u"Sample Colour Printer", u"ZEV STRATAFAX C2610"},
    {u"Sample A3 Printer", u"ZEV STRATAFAX C3620"},
    {u"Sample Mono Printer", u"ZEV STRATAFAX M2605"},
};
inline constexpr int kModelCount = 3;
inline constexpr const char16_t* kDriverFolder = u"C:\\Drivers";

[[noreturn]] inline void Fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s fuzz: %s\n", target, what);
  std::abort();
}

inline std::string& Root() {
  static std::string root;
  return root;
}

inline void RemoveRoot() {
  std::error_code ec;
  if (!Root().empty()) std::filesystem::remove_all(Root(), ec);
}

// An empty sandbox root of its own, entered and removed at exit.
inline void EnterEmptySandbox(const char* target) {
  std::string pattern = std::string("/tmp/ktrv-") + target + "-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) Fail(target, "no sandbox");
  Root() = pattern;
  std::atexit(RemoveRoot);
  platform::SetSandboxRoot(Root());
}

// The Linux path of a file in the driver folder.
inline std::string DriverFilePath(const char16_t* name) {
  return platform::MapPath(std::u16string(kDriverFolder) + u"\\" + name);
}

// Written beside and renamed over the file, so that readers that know a file
// by its inode see a new one.
inline bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size) {
  const std::string temp = path + ".fuzz-new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

inline std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The whole set-up: package data, driver module path, settings INI, the
// three printers and the sample user papers. `packageData` is the package's
// data folder (a compile-time path of the fuzz build).
inline void SetUpDriverSandbox(const char* target, const char* packageData) {
  EnterEmptySandbox(target);
  SHCreateDirectoryExW(nullptr, kDriverFolder, nullptr);
  for (const auto& entry : std::filesystem::directory_iterator(packageData)) {
    std::u16string name = platform::Utf8ToUtf16(entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), DriverFilePath(name.c_str()));
  }
  platform::SetProcessImagePath((std::u16string(kDriverFolder) + u"\\KTRV_UI.DLL").c_str());
  InitializeCriticalSection(&DriverLock);
  SetDriverModule(GetModuleHandleW(nullptr));
  platform::SetUserDefaultLCID(0x0409);
  if (!BuildSettingsIniPath()) Fail(target, "no settings INI path");
  SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr);

  for (const SampleModel& m : kModels) {
    std::u16string model = m.model, env = u"Windows x64", path = u"KTRV_UM.DLL", ui = u"KTRV_UI.DLL",
                   data = u"KTRV.DAT";
    DRIVER_INFO_2W driver{3, model.data(), env.data(), path.data(), data.data(), ui.data()};
    if (!AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&driver))) Fail(target, "no driver");
    std::u16string printer = m.printer, port = u"FILE:", processor = u"winprint";
    PRINTER_INFO_2W info{};
    info.pPrinterName = printer.data();
    info.pDriverName = model.data();
    info.pPortName = port.data();
    info.pPrintProcessor = processor.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!h) Fail(target, "no printer");
    ClosePrinter(h);
  }
  // User papers inside and outside the models' limits, one of each class.
  WritePrivateProfileStringW(u"UserDefPaper", u"numDefine", u"3", SettingsIniPath);
  WritePrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"277,278,279,", SettingsIniPath);
  WritePrivateProfileStringW(u"UserDefPaper", u"Paper277", u"A5W,1480,2100,1,0", SettingsIniPath);
  WritePrivateProfileStringW(u"UserDefPaper", u"Paper278", u"Wide,2000,1500,0,1", SettingsIniPath);
  WritePrivateProfileStringW(u"UserDefPaper", u"Paper279", u"Kaku,2400,3320,1,0", SettingsIniPath);
  LoadUserPaperTable();
}

// Drops every parsed INI file the profile API keeps, so a file rewritten
// within one tick of the file system's clock is read again.
inline void ForgetParsedIniFiles() { WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr); }

}  // namespace fuzzsandbox
