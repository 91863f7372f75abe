// ktrv-setup: installs the built sample driver into a sandbox, and defines
// user papers in its settings INI the way the settings pages do, each
// checked against the custom sizes the installed printers take.
// `ktrv-setup --help` lists the options.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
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

// An installed printer's custom-size limits, 0.1 mm.
struct PrinterLimits {
  std::string name;
  long minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
};

// The limits of the printers named, as the sandbox the platform is in has
// them; a printer that gives none (or cannot be opened) is left out.
std::vector<PrinterLimits> ReadLimits(const std::vector<std::u16string>& names) {
  std::vector<PrinterLimits> limits;
  for (const std::u16string& name : names) {
    ktrvcli::Printer printer;
    std::string ignored;
    if (!printer.Open(name, ignored) || !printer.maxWidth) continue;
    limits.push_back({platform::Utf16ToUtf8(name), printer.minWidth, printer.minLength, printer.maxWidth,
                      printer.maxLength});
  }
  return limits;
}

// Which of the printers take the paper. False with `error` when none does.
bool CheckLimits(const UserPaper& paper, const std::vector<PrinterLimits>& printers, std::string& note,
                 std::string& error) {
  std::vector<std::string> taking, ranges;
  for (const PrinterLimits& printer : printers) {
    const bool fits = paper.width >= printer.minWidth && paper.width <= printer.maxWidth &&
                      paper.length >= printer.minLength && paper.length <= printer.maxLength;
    if (fits) taking.push_back(printer.name);
    ranges.push_back(printer.name + " takes " + ktrvcli::Tenths(printer.minWidth) + " x " +
                     ktrvcli::Tenths(printer.minLength) + " to " + ktrvcli::Tenths(printer.maxWidth) + " x " +
                     ktrvcli::Tenths(printer.maxLength) + " mm");
  }
  if (printers.empty()) return true;
  if (taking.empty()) {
    std::string all;
    for (const std::string& range : ranges) all += (all.empty() ? "" : "; ") + range;
    error = "user paper '" + paper.name + "' of " + Size(paper) + " fits none of the installed printers (" + all + ")";
    return false;
  }
  if (taking.size() < printers.size())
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
// Without `write`, only finds whether it would be refused.
bool AddUserPapers(const std::vector<UserPaper>& papers, std::vector<std::string>& notes, std::string& error,
                   bool write = true) {
  if (papers.empty()) return true;
  std::u16string dir = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV";
  // Looking makes nothing: the folder and the lock only for the write (a
  // look needs no lock: the write reads the papers again under it).
  if (write) SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  const std::u16string ini = dir + u"\\KTRV.INI";
  const char16_t* section = u"UserDefPaper";
  std::optional<SettingsIniLock> held;
  if (write) held.emplace();
  std::vector<ProfileLine> lines;
  if (held && !held->Held()) {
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
  if (!added || !write) return true;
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

// Printer names as the spooler matches them: without regard to case.
bool SameName(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
           return lower(x) == lower(y);
         });
}

bool Holds(const std::vector<std::u16string>& names, const std::u16string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return SameName(n, name); });
}

// What the command is to do besides the install.
struct Changes {
  std::vector<UserPaper> papers;
  std::vector<OverlayFile> overlays;
};

// Every change checked against the sandbox the platform is in, before any
// is made: each overlay's printer among `printers` (those there once the
// install is done), each paper within the limits of at least one printer
// (`limits`), a free id for each. Notes of papers only some printers take
// go to `notes`. False with `error`.
bool CheckChanges(const Changes& changes, const std::vector<std::u16string>& printers,
                  const std::vector<PrinterLimits>& limits, std::vector<std::string>& notes, std::string& error) {
  for (const OverlayFile& overlay : changes.overlays) {
    if (Holds(printers, overlay.printer)) continue;
    std::vector<std::string> names;
    for (const std::u16string& p : printers) names.push_back(platform::Utf16ToUtf8(p));
    error = "--overlay-file: unknown printer " + platform::Utf16ToUtf8(overlay.printer) +
            "; installed: " + (names.empty() ? "none" : ktrvcli::JoinList(names));
    return false;
  }
  for (const UserPaper& paper : changes.papers) {
    std::string note;
    if (!CheckLimits(paper, limits, note, error)) return false;
    if (!note.empty()) notes.push_back(note);
  }
  std::vector<std::string> ignored;
  return AddUserPapers(changes.papers, ignored, error, false);
}

// The changes made in the sandbox the platform is in.
bool MakeChanges(const Changes& changes, std::vector<std::string>& notes, std::string& error) {
  if (!AddUserPapers(changes.papers, notes, error)) return false;
  for (const OverlayFile& overlay : changes.overlays) {
    if (!SetOverlayFile(overlay, error)) return false;
    if (overlay.path.empty())
      notes.push_back("Printer '" + platform::Utf16ToUtf8(overlay.printer) + "' has no overlay file");
    else
      notes.push_back("Printer '" + platform::Utf16ToUtf8(overlay.printer) + "' lays the overlay file " +
                      platform::Utf16ToUtf8(overlay.path) + " over every page");
  }
  return true;
}

// A folder beside the sandbox's for an install that is not the sandbox yet:
// hidden, named by this process.
std::string StagingFolder(const std::string& sandbox) {
  std::filesystem::path path = std::filesystem::path(sandbox).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  return (path.parent_path() / ("." + path.filename().string() + ".installing-" + std::to_string(::getpid())))
      .string();
}

// Removes a staging folder, and each folder above it up to `madeFrom` (the
// first one this command made) that nothing else has filled meanwhile.
void RemoveStaging(const std::string& staging, const std::string& madeFrom) {
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
  if (madeFrom.empty()) return;
  for (std::filesystem::path up = std::filesystem::path(staging).parent_path(); !up.empty(); up = up.parent_path()) {
    if (!std::filesystem::remove(up, ec)) break;
    if (up == std::filesystem::path(madeFrom)) break;
  }
}

class Setup {
 public:
  Setup(const ktrvcli::Command& command, std::string sandbox, Changes changes)
      : m_command(command), m_sandbox(std::move(sandbox)), m_changes(std::move(changes)) {}

  // The install and the changes in the sandbox's folder, which stands:
  // each change checked there first (the printers the package adds looked
  // at in a staging install of their own when a paper needs their limits).
  int InPlace() {
    platform::SetSandboxRoot(m_sandbox);
    DWORD listed = ERROR_SUCCESS;
    const std::vector<std::u16string> installed = ktrvcli::InstalledPrinters(&listed);
    if (listed != ERROR_SUCCESS)
      return m_command.Fail("cannot install into " + m_sandbox + ": the registry hive " +
                            platform::RegistryHivePath() + " cannot be read" + ktrvtools::WithCause(listed));
    std::vector<PrinterLimits> limits;
    if (!m_changes.papers.empty()) limits = ReadLimits(installed);
    platform::ShutdownProcess();
    std::vector<std::u16string> printers = installed, added;
    for (const std::u16string& name : ktrvtools::PackagePrinters(Options(m_sandbox)))
      if (!Holds(printers, name)) printers.push_back(name), added.push_back(name);
    std::string error;
    if (!m_changes.papers.empty() && !added.empty()) {
      // In a folder of the system's temporary ones, which this command's
      // right to write beside the sandbox does not decide.
      std::string scratch = (std::filesystem::temp_directory_path() / "ktrv-setup-XXXXXX").string();
      if (!::mkdtemp(scratch.data()))
        return m_command.Fail("cannot make a folder to look at the printers the package adds in: " +
                              std::string(std::strerror(errno)) + "; nothing was installed or changed");
      const bool staged = ktrvtools::InstallSampleDriver(Options(scratch), error);
      if (staged) {
        platform::SetSandboxRoot(scratch);
        for (PrinterLimits& more : ReadLimits(added)) limits.push_back(std::move(more));
        platform::ShutdownProcess();
      }
      RemoveStaging(scratch, {});
      if (!staged) return m_command.Fail(error);
    }
    platform::SetSandboxRoot(m_sandbox);
    const bool checked = CheckChanges(m_changes, printers, limits, m_notes, error);
    platform::ShutdownProcess();
    if (!checked) return m_command.Fail(error + "; nothing was installed or changed");
    if (!ktrvtools::InstallSampleDriver(Options(m_sandbox), error)) return m_command.Fail(error);
    platform::SetSandboxRoot(m_sandbox);
    if (!MakeChanges(m_changes, m_notes, error)) return m_command.Fail(error);
    return Done();
  }

  // A new sandbox: installed and changed in a staging folder beside it,
  // which becomes the sandbox only once all is done; a command refused or
  // failed leaves none.
  int Staged() {
    namespace fs = std::filesystem;
    const std::string staging = StagingFolder(m_sandbox);
    // The folders above, made for it, go again with the staging folder.
    std::string madeFrom;
    for (fs::path up = fs::path(staging).parent_path(); !up.empty(); up = up.parent_path()) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(up, ec))) break;
      madeFrom = up.string();
      if (up == up.parent_path()) break;
    }
    std::string error;
    bool done = ktrvtools::InstallSampleDriver(Options(staging), error);
    if (done) {
      platform::SetSandboxRoot(staging);
      const std::vector<std::u16string> printers = ktrvcli::InstalledPrinters();
      done = CheckChanges(m_changes, printers, ReadLimits(printers), m_notes, error);
      if (!done) error += "; nothing was installed";
      done = done && MakeChanges(m_changes, m_notes, error);
      platform::ShutdownProcess();
    }
    if (!done) {
      RemoveStaging(staging, madeFrom);
      return m_command.Fail(error);
    }
    std::error_code ec;
    // A path through a folder not there ("x/../sb") names its place only
    // once that folder stands.
    if (m_sandbox.find("..") != std::string::npos) fs::create_directories(fs::path(m_sandbox).parent_path(), ec);
    fs::rename(staging, m_sandbox, ec);
    if (!ec) return Done();
    RemoveStaging(staging, {});
    // Another installer made the sandbox meanwhile: this one installs into it.
    if (ec == std::errc::directory_not_empty || ec == std::errc::file_exists) {
      m_notes.clear();
      return InPlace();
    }
    RemoveStaging(staging, madeFrom);
    return m_command.Fail("cannot make the sandbox " + m_sandbox + ": " + ec.message() + "; nothing was installed");
  }

 private:
  static ktrvtools::InstallOptions Options(const std::string& root) {
    ktrvtools::InstallOptions options;
    options.sandboxRoot = root;
    return options;
  }
  int Done() {
    std::printf("Installed the sample driver into %s\n", m_sandbox.c_str());
    for (const std::string& note : m_notes) std::printf("%s\n", note.c_str());
    return ktrvcli::kDone;
  }

  const ktrvcli::Command& m_command;
  std::string m_sandbox;
  Changes m_changes;
  std::vector<std::string> m_notes;
};

}  // namespace

namespace {

int Main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-setup",
      "Installs the built sample driver into a sandbox (the driver files, the system-DLL stand-ins and\n"
      "the printers of the package's SETUP.INI), and defines user papers in the settings INI the way the\n"
      "settings pages do. A user paper must fit the custom sizes of at least one installed printer.\n"
      "Every option is checked before anything is installed or changed: a command refused leaves the\n"
      "sandbox as it was, and makes none.");
  ktrvcli::Sandbox sandbox;
  ktrvcli::AddSandboxOptions(command, sandbox, false);
  Changes changes;
  command.Value("--user-paper", "NAME,W,L[,ENV[,INCH]]",
                "a user paper: its name, width and length in millimetres, 1 for an envelope-class\n"
                "paper, 1 to show its size in inches (may be given more than once)",
                [&](const std::string& v, std::string& error) {
                  UserPaper paper;
                  if (!TakeUserPaper(v, paper, error)) return false;
                  changes.papers.push_back(paper);
                  return true;
                });
  command.Repeatable("--user-paper");
  command.Value("--overlay-file", "PRINTER=WINPATH",
                "the overlay file laid over every page the printer prints (a bitmap file, read at\n"
                "every page; an empty WINPATH removes it; may be given more than once, once a printer)",
                [&](const std::string& v, std::string& error) {
                  OverlayFile overlay;
                  if (!TakeOverlayFile(v, overlay, error)) return false;
                  for (const OverlayFile& other : changes.overlays)
                    if (SameName(other.printer, overlay.printer)) {
                      error = "'" + v + "': printer '" + platform::Utf16ToUtf8(overlay.printer) +
                              "' is given an overlay file twice; give it once";
                      return false;
                    }
                  changes.overlays.push_back(overlay);
                  return true;
                });
  command.Repeatable("--overlay-file");
  command.Example("ktrv-setup --sandbox build/release/sandbox --user-paper 'A5 Wide,148,210,1'");
  command.Example("ktrv-setup --overlay-file 'Sample Colour Printer=C:\\Forms\\letterhead.bmp'");
  std::vector<std::string> operands;
  int exit = 0;
  if (!command.Parse(argc, argv, operands, exit)) return exit;

  // What stands at the sandbox's path or above it, named before anything.
  if (const std::string problem = ktrvtools::SandboxFolderProblem(sandbox.path); !problem.empty())
    return command.Fail("cannot install into " + sandbox.path + ": " + problem);
  std::error_code ec;
  const auto standing = std::filesystem::symlink_status(sandbox.path, ec);
  Setup setup(command, sandbox.path, std::move(changes));
  const int status = std::filesystem::exists(standing) ? setup.InPlace() : setup.Staged();
  platform::ShutdownProcess();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-setup", [&] { return Main(argc, argv); });
}
