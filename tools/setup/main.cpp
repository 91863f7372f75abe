// ktrv-setup: installs the built sample driver into a sandbox.
//
//   ktrv-setup --sandbox DIR [--user-paper "Name,width,length,envelope,unit"]...
//
// --user-paper defines user papers in the settings INI the way the settings
// pages do (sizes in 0.1 mm), so a fresh sandbox has some to show.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Installer.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: ktrv-setup --sandbox DIR [--user-paper \"Name,width,length,envelope,unit\"]...\n");
  return 2;
}

bool AddUserPapers(const std::vector<std::string>& papers) {
  if (papers.empty()) return true;
  std::u16string dir = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV";
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  std::u16string ini = dir + u"\\KTRV.INI";
  std::u16string entry;
  int id = 277;
  for (const auto& p : papers) {
    std::u16string key = platform::FormatW(u"Paper%d", id);
    if (!WritePrivateProfileStringW(u"UserDefPaper", key.c_str(), platform::Utf8ToUtf16(p).c_str(), ini.c_str()))
      return false;
    entry += platform::FormatW(u"%d,", id);
    ++id;
  }
  UINT update = GetPrivateProfileIntW(u"UserDefPaper", u"UpdateNo", 0, ini.c_str());
  return WritePrivateProfileStringW(u"UserDefPaper", u"PaperEntry", entry.c_str(), ini.c_str()) &&
         WritePrivateProfileStringW(u"UserDefPaper", u"numDefine",
                                    platform::FormatW(u"%d", static_cast<int>(papers.size())).c_str(), ini.c_str()) &&
         WritePrivateProfileStringW(u"UserDefPaper", u"UpdateNo", platform::FormatW(u"%u", update + 1).c_str(),
                                    ini.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ktrvtools::InstallOptions options;
  std::vector<std::string> papers;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--sandbox") && i + 1 < argc)
      options.sandboxRoot = argv[++i];
    else if (!std::strcmp(argv[i], "--user-paper") && i + 1 < argc)
      papers.push_back(argv[++i]);
    else
      return Usage();
  }
  if (options.sandboxRoot.empty()) return Usage();
  std::string error;
  if (!ktrvtools::InstallSampleDriver(options, error)) {
    std::fprintf(stderr, "ktrv-setup: %s\n", error.c_str());
    return 1;
  }
  if (!AddUserPapers(papers)) {
    std::fprintf(stderr, "ktrv-setup: cannot write the user papers\n");
    return 1;
  }
  std::printf("Installed the sample driver into %s\n", options.sandboxRoot.c_str());
  return 0;
}
