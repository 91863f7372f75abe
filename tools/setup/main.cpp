// ktrv-setup: installs the built sample driver into a sandbox, and defines
// user papers in its settings INI the way the settings pages do, each
// checked against the custom sizes the installed printers take.
// `ktrv-setup --help` lists the options.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Cli.h"
#include "CommandFailure.h"
#include "Sandbox.h"
#include "Installer.h"
#include "Printer.h"
#include "SettingsIni.h"
#include "TextRoutines.h"
#include "UserPaperTable.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr std::size_t kMaxUserPaperName = 39;  // characters a user paper's name keeps

struct UserPaper {
  std::string name;
  long width = 0, length = 0;  // 0.1 mm
  int envelope = 0, inch = 0;
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> items;
  std::size_t from = 0;
  for (std::size_t at = text.find(','); ; at = text.find(',', from)) {
    items.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return items;
}

// NAME,WIDTH,LENGTH[,ENVELOPE[,INCH]], the sizes in millimetres.
bool TakeUserPaper(const std::string& value, UserPaper& paper, std::string& error) {
  const std::vector<std::string> items = Split(value);
  std::string why;
  long flag = 0;
  if (items.size() < 3 || items.size() > 5) {
    why = "it is not NAME,WIDTH,LENGTH[,ENVELOPE[,INCH]]";
  } else if (items[0].empty() || items[0].size() > kMaxUserPaperName || items[0].find_first_of("\r\n") != std::string::npos) {
    why = "the name must have 1 to 39 characters";
  } else if (!ktrvcli::TakeTenths(items[1], 1, 0x7FFF, paper.width, why) ||
             !ktrvcli::TakeTenths(items[2], 1, 0x7FFF, paper.length, why)) {
    why = "the width and the length must be millimetres from 0.1 to 3276.7 (one decimal at most)";
  } else if ((items.size() > 3 && !ktrvcli::TakeWhole(items[3], 0, 1, flag, why)) ||
             (items.size() > 4 && !ktrvcli::TakeWhole(items[4], 0, 1, flag, why))) {
    why = "ENVELOPE and INCH are 0 or 1";
  } else {
    paper.name = items[0];
    paper.envelope = items.size() > 3 && items[3] == "1";
    paper.inch = items.size() > 4 && items[4] == "1";
    return true;
  }
  error = "'" + value + "': " + why + " (for example 'A5 Wide,148,210' or 'Index Card,127,203.2,0,1')";
  return false;
}

std::string Size(const UserPaper& p) { return ktrvcli::Tenths(p.width) + " x " + ktrvcli::Tenths(p.length) + " mm"; }

// Which installed printers take the paper. False with `error` when none does.
bool CheckLimits(const UserPaper& paper, std::string& note, std::string& error) {
  std::vector<std::string> taking, ranges;
  std::size_t printers = 0;
  for (const std::u16string& name : ktrvcli::InstalledPrinters()) {
    ktrvcli::Printer printer;
    std::string ignored;
    if (!printer.Open(name, ignored) || !printer.maxWidth) continue;
    ++printers;
    const bool fits = paper.width >= printer.minWidth && paper.width <= printer.maxWidth &&
                      paper.length >= printer.minLength && paper.length <= printer.maxLength;
    if (fits) taking.push_back(platform::Utf16ToUtf8(name));
    ranges.push_back(platform::Utf16ToUtf8(name) + " takes " + ktrvcli::Tenths(printer.minWidth) + " x " +
                     ktrvcli::Tenths(printer.minLength) + " to " + ktrvcli::Tenths(printer.maxWidth) + " x " +
                     ktrvcli::Tenths(printer.maxLength) + " mm");
  }
  if (printers == 0) return true;
  if (taking.empty()) {
    std::string all;
    for (const std::string& range : ranges) all += (all.empty() ? "" : "; ") + range;
    error = "user paper '" + paper.name + "' of " + Size(paper) + " fits none of the installed printers (" + all + ")";
    return false;
  }
  if (taking.size() < printers)
    note = "User paper '" + paper.name + "' (" + Size(paper) + ") is offered by " + ktrvcli::JoinList(taking, " and ") +
           " only";
  return true;
}

// Adds the papers to the settings INI's user papers as the settings pages
// add theirs: each under a free id (ChooseNewUserPaperId; an id whose key
// holds a paper is not free, listed or not, and a deleted paper's, its key
// emptied, is taken only when no other is free), listed after the papers there
// already, with the count and the update number, in one rewrite under the
// settings INI's lock.
// Every paper there stays as it is; one whose name a paper holds already is
// left alone and said in `notes` (the pages refuse a second paper of a name).
// False with `error` when the INI cannot be read or written or no id is free.
bool AddUserPapers(const std::vector<UserPaper>& papers, std::vector<std::string>& notes, std::string& error) {
  if (papers.empty()) return true;
  std::u16string dir = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV";
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  const std::u16string ini = dir + u"\\KTRV.INI";
  const char16_t* section = u"UserDefPaper";
  SettingsIniLock held;
  std::vector<ProfileLine> lines;
  if (!held.Held()) {
    // What keeps the papers out is the lock's file, not the settings INI.
    const DWORD cause = GetLastError();
    std::u16string lockFile;
    TakeSettingsIniLockFailure(&lockFile);
    error = "cannot add the user papers: the settings INI's lock file " +
            (lockFile.empty() ? std::string("(none named)") : platform::Utf16ToUtf8(lockFile)) +
            " cannot be opened or made" + ktrvcli::Because(cause);
    return false;
  }
  if (!ReadProfileSection(section, ini.c_str(), &lines)) {
    error = "cannot read the user papers of the settings INI" + ktrvcli::Because(GetLastError());
    return false;
  }
  const ProfileLine* entryLine = FindProfileLine(lines, u"PaperEntry");
  std::vector<int> ids;
  for (DWORD id : ParseIdList(entryLine ? entryLine->value : u"", kMaxUserPapers)) ids.push_back(static_cast<int>(id));
  int highest = kUserPaperFloorId;
  for (int id : ids) highest = std::max(highest, id);
  auto used = [&](int id) {
    const ProfileLine* line = FindProfileLine(lines, UserPaperKey(id));
    return std::find(ids.begin(), ids.end(), id) != ids.end() || (line && !line->value.empty());
  };
  auto nameOf = [&](int id) {
    const ProfileLine* line = FindProfileLine(lines, UserPaperKey(id));
    const std::string value = line ? platform::Utf16ToUtf8(line->value) : std::string();
    return value.substr(0, value.find(','));
  };
  bool added = false;
  for (const UserPaper& p : papers) {
    auto same = std::find_if(ids.begin(), ids.end(), [&](int id) { return nameOf(id) == p.name; });
    if (same != ids.end()) {
      notes.push_back("User paper '" + p.name + "' is there already (id " + std::to_string(*same) +
                      "): left as it is");
      continue;
    }
    const int id =
        ChooseNewUserPaperId(highest, [&](int candidate) { return !used(candidate); }, DeletedUserPaperIn(lines));
    if (!id || static_cast<int>(ids.size()) >= kMaxUserPapers) {
      error = "no user paper id is free for '" + p.name + "' (ids " + std::to_string(kFirstUserPaperId) + " to " +
              std::to_string(kLastFreshUserPaperId) + " are taken)";
      return false;
    }
    const std::string value = p.name + "," + std::to_string(p.width) + "," + std::to_string(p.length) + "," +
                              std::to_string(p.envelope) + "," + std::to_string(p.inch);
    SetProfileLine(lines, UserPaperKey(id), platform::Utf8ToUtf16(value));
    ids.push_back(id);
    highest = std::max(highest, id);
    added = true;
  }
  if (!added) return true;
  std::u16string entry;
  for (int id : ids) entry += platform::FormatW(u"%d,", id);
  const ProfileLine* updateLine = FindProfileLine(lines, u"UpdateNo");
  const long update = updateLine ? std::atol(platform::Utf16ToUtf8(updateLine->value).c_str()) : 0;
  SetProfileLine(lines, u"PaperEntry", entry);
  SetProfileLine(lines, u"numDefine", platform::FormatW(u"%d", static_cast<int>(ids.size())));
  SetProfileLine(lines, u"UpdateNo", platform::FormatW(u"%ld", update + 1));
  if (!WriteProfileSection(section, lines, ini.c_str())) {
    error = "cannot write the user papers into the settings INI" + ktrvcli::Because(GetLastError());
    return false;
  }
  return true;
}

// PRINTER=WINPATH: the overlay file of an installed printer (an empty path
// removes it).
struct OverlayFile {
  std::u16string printer;
  std::u16string path;
};

bool TakeOverlayFile(const std::string& value, OverlayFile& overlay, std::string& error) {
  const std::size_t at = value.find('=');
  if (at == std::string::npos || at == 0) {
    error = "'" + value + "': it is not PRINTER=WINPATH (for example 'Sample Colour Printer=C:\\Forms\\letterhead.bmp')";
    return false;
  }
  overlay.printer = platform::Utf8ToUtf16(value.substr(0, at));
  overlay.path = platform::Utf8ToUtf16(value.substr(at + 1));
  // The graphics DLL opens it by this name at every page: one it could never
  // open is refused now, not passed over at every page.
  if (!overlay.path.empty() &&
      !ktrvcli::CheckWindowsFile(value.substr(at + 1), "letterhead.bmp", "the overlay file", error))
    return false;
  if (overlay.path.size() > MAX_PATH) {
    error = "'" + value + "': the path is longer than " + std::to_string(MAX_PATH) + " characters";
    return false;
  }
  return true;
}

// The printer data value the graphics DLL reads for every page.
bool SetOverlayFile(const OverlayFile& overlay, std::string& error) {
  const std::string name = platform::Utf16ToUtf8(overlay.printer);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(overlay.printer.c_str()), &printer, nullptr)) {
    error = "cannot open printer '" + name + "'" + ktrvcli::Because(GetLastError());
    return false;
  }
  DWORD result;
  if (overlay.path.empty()) {
    result = DeletePrinterDataW(printer, u"OverlayFile");
    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
  } else {
    const DWORD bytes = static_cast<DWORD>((overlay.path.size() + 1) * sizeof(char16_t));
    result = SetPrinterDataW(printer, u"OverlayFile", REG_SZ,
                             reinterpret_cast<LPBYTE>(const_cast<char16_t*>(overlay.path.c_str())), bytes);
  }
  ClosePrinter(printer);
  if (result != ERROR_SUCCESS) {
    error = "cannot set the overlay file of printer '" + name + "'" + ktrvcli::Because(result);
    return false;
  }
  return true;
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-setup",
      "Installs the built sample driver into a sandbox (the driver files, the system-DLL stand-ins and\n"
      "the printers of the package's SETUP.INI), and defines user papers in the settings INI the way the\n"
      "settings pages do. A user paper must fit the custom sizes of at least one installed printer.");
  ktrvcli::Sandbox sandbox;
  ktrvcli::AddSandboxOptions(command, sandbox, false);
  std::vector<UserPaper> papers;
  command.Value("--user-paper", "NAME,W,L[,ENV[,INCH]]",
                "a user paper: its name, width and length in millimetres, 1 for an envelope-class\n"
                "paper, 1 to show its size in inches (may be given more than once)",
                [&](const std::string& v, std::string& error) {
                  UserPaper paper;
                  if (!TakeUserPaper(v, paper, error)) return false;
                  papers.push_back(paper);
                  return true;
                });
  std::vector<OverlayFile> overlays;
  command.Value("--overlay-file", "PRINTER=WINPATH",
                "the overlay file laid over every page the printer prints (a bitmap file, read at\n"
                "every page; an empty WINPATH removes it; may be given more than once)",
                [&](const std::string& v, std::string& error) {
                  OverlayFile overlay;
                  if (!TakeOverlayFile(v, overlay, error)) return false;
                  overlays.push_back(overlay);
                  return true;
                });
  command.Example("ktrv-setup --sandbox build/release/sandbox --user-paper 'A5 Wide,148,210,1'");
  command.Example("ktrv-setup --overlay-file 'Sample Colour Printer=C:\\Forms\\letterhead.bmp'");
  std::vector<std::string> operands;
  int exit = 0;
  if (!command.Parse(argc, argv, operands, exit)) return exit;

  ktrvtools::InstallOptions options;
  options.sandboxRoot = sandbox.path;
  std::string error;
  if (!ktrvtools::InstallSampleDriver(options, error)) return command.Fail(error);
  int status = ktrvcli::kDone;
  std::vector<std::string> notes;
  for (const UserPaper& paper : papers) {
    std::string note;
    if (!CheckLimits(paper, note, error)) {
      status = command.Fail(error + "; no user paper was written");
      break;
    }
    if (!note.empty()) notes.push_back(note);
  }
  if (status == ktrvcli::kDone && !AddUserPapers(papers, notes, error)) status = command.Fail(error);
  for (const OverlayFile& overlay : overlays) {
    if (status != ktrvcli::kDone) break;
    if (!SetOverlayFile(overlay, error)) status = command.Fail(error);
    else if (overlay.path.empty())
      notes.push_back("Printer '" + platform::Utf16ToUtf8(overlay.printer) + "' has no overlay file");
    else
      notes.push_back("Printer '" + platform::Utf16ToUtf8(overlay.printer) + "' lays the overlay file " +
                      platform::Utf16ToUtf8(overlay.path) + " over every page");
  }
  if (status == ktrvcli::kDone) {
    std::printf("Installed the sample driver into %s\n", sandbox.path.c_str());
    for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  }
  platform::ShutdownProcess();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-setup", [&] { return Main(argc, argv); });
}
