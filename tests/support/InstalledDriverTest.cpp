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

void InstalledDriverTest::WriteSettingsIni(std::string_view text) { WriteWinFile(kSettingsIni, text); }

}  // namespace ktrvtest
