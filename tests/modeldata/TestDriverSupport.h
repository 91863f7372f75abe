// A further driver and printer in the sandbox spooler, for tests that need
// driver information the sample package does not have.
#pragma once

#include <string>

#include "platform/Win32.h"

// Installs driver `driver` with the given data file and dependent files
// (file names, comma-separated) and a printer `printer` using it; the other
// driver files are the sample package's. Returns false when the spooler
// refuses either.
inline bool InstallTestDriver(std::u16string driver, std::u16string dataFile, std::u16string dependentFiles,
                              std::u16string printer) {
  for (auto& c : dependentFiles)
    if (c == u',') c = 0;
  dependentFiles.append(2, u'\0');
  std::u16string env = u"Windows x64", driverPath = u"KTRV_UM.DLL", config = u"KTRV_UI.DLL";
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = driver.data();
  info.pEnvironment = env.data();
  info.pDriverPath = driverPath.data();
  info.pDataFile = dataFile.data();
  info.pConfigFile = config.data();
  info.pDependentFiles = dependentFiles.data();
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) return false;
  std::u16string port = u"FILE:", processor = u"WinPrint";
  PRINTER_INFO_2W p{};
  p.pPrinterName = printer.data();
  p.pPortName = port.data();
  p.pDriverName = driver.data();
  p.pPrintProcessor = processor.data();
  p.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!h) return false;
  ClosePrinter(h);
  return true;
}
