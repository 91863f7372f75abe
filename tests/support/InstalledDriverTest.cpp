#include "InstalledDriverTest.h"

#include "Installer.h"

namespace ktrvtest {

void InstalledDriverTest::SetUp() {
  SandboxTest::SetUp();
  ktrvtools::InstallOptions options;
  options.sandboxRoot = Root();
  std::string error;
  ASSERT_TRUE(ktrvtools::InstallSampleDriver(options, error)) << error;
}

std::u16string InstalledDriverTest::DriverFile(std::u16string_view name) {
  return std::u16string(ktrvtools::kDriverFolder) + u"\\" + std::u16string(name);
}

std::u16string InstalledDriverTest::DriverText(UINT id) {
  HMODULE texts = LoadLibraryW(DriverFile(u"KTRVSLOC.DLL").c_str());
  if (!texts) return {};
  WCHAR text[256] = {};
  LoadStringW(texts, id, text, 256);
  FreeLibrary(texts);
  return text;
}

std::u16string InstalledDriverTest::LockNotHadText() {
  return platform::FormatW(DriverText(3807).c_str(), platform::NamedMutexFile(u"Global\\KTRVSettingsIni").c_str());
}

bool InstalledDriverTest::AddPrinter(std::u16string name, std::u16string driver) {
  std::u16string port = u"FILE:", processor = u"WinPrint";
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = name.data();
  pi.pDriverName = driver.data();
  pi.pPortName = port.data();
  pi.pPrintProcessor = processor.data();
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  if (!added) return false;
  ClosePrinter(added);
  return true;
}

void InstalledDriverTest::WriteSettingsIni(std::string_view text) {
  WriteWinFile(kSettingsIni, text);
  RemoveModelCaches();
}

void InstalledDriverTest::RemoveModelCaches() {
  // The caches and the common cache's checksum file.
  for (const char16_t* pattern : {u"*.cah", u"*.cah.sum"}) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((std::u16string(u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\") + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    do DeleteFileW((std::u16string(u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\") + found.cFileName).c_str());
    while (FindNextFileW(find, &found));
    FindClose(find);
  }
}

}  // namespace ktrvtest
