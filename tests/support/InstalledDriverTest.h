// A sandbox with the built sample driver installed (files, drivers and the
// printers of the package), and the interface DLL's file ready to load.
#pragma once

#include <string>

#include "SandboxTest.h"
#include "platform/Win32.h"

namespace ktrvtest {

class InstalledDriverTest : public SandboxTest {
 protected:
  void SetUp() override;
  // Full Windows path of a file in the driver folder.
  static std::u16string DriverFile(std::u16string_view name);
  // Text `id` of the installed driver's string module (empty when it has none).
  static std::u16string DriverText(UINT id);
  // The settings INI's lock could not be had: the text that names its file.
  static std::u16string LockNotHadText();
  // Adds a printer of an installed driver (port FILE:); false when the
  // spooler refuses it.
  static bool AddPrinter(std::u16string name, std::u16string driver);
  // Writes a settings INI (KTRV.INI) with the given text (UTF-8) in place
  // of the one the printers' set-up left, and drops the model caches, so
  // that the model data are built again over it.
  void WriteSettingsIni(std::string_view text);
  // Removes the model-data caches the printers' set-up built.
  static void RemoveModelCaches();
  static constexpr const char16_t* kSettingsIni = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRV.INI";
  static constexpr const char16_t* kPrinter = u"Sample Colour Printer";
  static constexpr const char16_t* kModel = u"ZEV STRATAFAX C2610";
};

}  // namespace ktrvtest
