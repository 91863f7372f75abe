// Every command of the system, as a table: --help goes to standard output
// with the options and an example and ends with status 0; a bad option
// value ends with status 2 and names the option and what it takes; an
// option is never taken as a file name; a missing sandbox ends with
// status 1 and says what makes one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "PngImage.h"
#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

struct Output {
  int status = -1;
  std::string out, all;  // standard output alone; both streams
};


// Runs in `folder`, so that a file a command wrongly makes lands there; once
// (`all` is the standard output followed by the error output).
Output Shell(const std::string& folder, const std::string& command) {
  Output run;
  char name[] = "/tmp/ktrv-commands-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return run;
  ::close(fd);
  const std::string errors = name;
  FILE* pipe = ::popen(("cd '" + folder + "' && { " + command + "\n} 2>'" + errors + "'").c_str(), "r");
  if (!pipe) {
    std::remove(errors.c_str());
    return run;
  }
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) run.out += buffer.data();
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.all = run.out + ktrvtest::ReadHostFile(errors);
  std::remove(errors.c_str());
  return run;
}

// Runs commands started in the background (each followed by
// `pids="$pids $!"`) and waits for them all: 0 when every one ended with 0.
int AllAtOnce(const std::string& commands) {
  const int status = std::system(("pids=; " + commands + "fail=0; for p in $pids; do wait $p || fail=1; done; exit $fail")
                                     .c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts `command` in the background, its output to `log`; its exit status
// lands in the file `status` once it has ended (written whole, by a rename).
void StartInBackground(const std::string& command, const std::string& log, const std::string& status) {
  ASSERT_EQ(std::system(("(" + command + " >'" + log + "' 2>&1; echo $? >'" + status + ".part'; mv '" + status +
                         ".part' '" + status + "') &")
                            .c_str()),
            0);
}

// The exit status StartInBackground left in `status`, after waiting up to
// 20 s for it; empty when there is none.
std::string EndedWith(const std::string& status) {
  for (int i = 0; i < 4000 && !std::filesystem::exists(status); ++i) ::usleep(5000);
  std::string code;
  std::getline(std::ifstream(status), code);
  return code;
}

// A copy of the build (ktrv-setup beside its driver and system folders) at
// `copy`, as a later build: every module one byte longer (the loader
// ignores it). Returns its ktrv-setup.
std::string ChangedBuild(const std::filesystem::path& copy) {
  namespace fs = std::filesystem;
  const fs::path build = fs::path(KTRV_SETUP_COMMAND).parent_path().parent_path();
  fs::create_directories(copy / "bin");
  fs::copy_file(KTRV_SETUP_COMMAND, copy / "bin" / "ktrv-setup");
  fs::copy(build / "system", copy / "system");
  fs::copy(build / "driver", copy / "driver");
  for (const fs::directory_entry& file : fs::directory_iterator(copy / "driver"))
    if (file.path().extension() == ".DLL") std::ofstream(file.path(), std::ios::app | std::ios::binary).put('\0');
  return (copy / "bin" / "ktrv-setup").string();
}

struct CommandCase {
  const char* name;
  const char* path;
  bool sandbox;            // takes --sandbox
  const char* operands;    // what a run needs besides its options
  const char* bad;         // an option with a value it does not take
  const char* badMessage;  // what the message says of it
};

const CommandCase kCommands[] = {
    {"ktrv-print", KTRV_PRINT_COMMAND, true, "page.png", "--duplex sideways",
     "--duplex: 'sideways' is not one of none, long or short"},
    {"ktrv-info", KTRV_INFO_COMMAND, true, "", "--printer ''", "--printer: needs a printer name"},
    {"ktrv-app", KTRV_APP_COMMAND, true, "", "--copies 0", "--copies: '0' is not a whole number from 1 to 999"},
    {"ktrv-geometry", KTRV_GEOMETRY_COMMAND, true, "", "--nup 3",
     "--nup: '3' is not one of 1, 2, 4, 6, 8, 9, 16 or a grid"},
    {"ktrv-host", KTRV_HOST_COMMAND, true, "", "--resolution ''", "--resolution: needs a resolution"},
    {"ktrv-setup", KTRV_SETUP_COMMAND, false, "", "--user-paper Bad",
     "--user-paper: 'Bad': it is not NAME,WIDTH,LENGTH[,ENVELOPE[,INCH]]"},
    {"ktrv-icc", KTRV_ICC_COMMAND, false, "profile.icc", "--intent 7",
     "--intent: '7' is not a whole number from 0 to 3"},
    {"ktrv-sample-page", KTRV_SAMPLE_PAGE_COMMAND, false, "out.png", "--size 2x2",
     "--size: '2x2' is not WIDTHxHEIGHT in pixels"},
    {"ktrv-srgbprofile", KTRV_SRGBPROFILE_COMMAND, false, "out.icc", "--output x.icc", "unknown option --output"},
    {"ktrv-colourtables", KTRV_COLOURTABLES_COMMAND, false, "out.bin", "--check=yes", "--check takes no value"},
    {"ktrv-sheet", KTRV_SHEET_COMMAND, true, "ok", "--pictures ''", "--pictures: needs a folder name"},
    {"ktrv-pt", KTRV_PT_COMMAND, true, "capabilities", "--printer ''", "--printer: needs a printer name"},
};

class Commands : public ktrvtest::SandboxTest {};

TEST_F(Commands, HelpBadValuesAndNoFileNamedLikeAnOption) {
  for (const CommandCase& c : kCommands) {
    SCOPED_TRACE(c.name);
    const std::string folder = Root() + "/" + c.name;
    std::filesystem::create_directories(folder);
    const std::string command = std::string("'") + c.path + "'";

    Output help = Shell(folder, command + " --help");
    EXPECT_EQ(help.status, 0) << help.all;
    for (const std::string& part : {std::string("usage: ") + c.name, std::string("\noptions:\n"),
                                    std::string("  --help  "), std::string("\nexample")})
      EXPECT_NE(help.out.find(part), std::string::npos) << "missing " << part << " in\n" << help.out;
    EXPECT_EQ(help.all, help.out) << "--help writes to standard output only";

    Output bad = Shell(folder, command + " " + c.bad + " " + c.operands);
    EXPECT_EQ(bad.status, 2) << bad.all;
    EXPECT_NE(bad.all.find(std::string(c.name) + ": " + c.badMessage), std::string::npos) << bad.all;
    EXPECT_NE(bad.all.find(std::string("(") + c.name + " --help shows the options)"), std::string::npos) << bad.all;

    Output unknown = Shell(folder, command + " --helpp " + c.operands);
    EXPECT_EQ(unknown.status, 2) << unknown.all;
    EXPECT_NE(unknown.all.find(std::string(c.name) + ": unknown option --helpp"), std::string::npos) << unknown.all;

    // Nothing was written under an option's name (nor anything else).
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << std::filesystem::directory_iterator(folder)->path();
  }
}

TEST_F(Commands, AMissingSandboxIsNamed) {
  const std::string none = Root() + "/none";
  ktrvprint::RgbImage page;
  page.width = page.height = 16;
  page.rgb.assign(16 * 16 * 3, 255);
  std::string error;
  ASSERT_TRUE(ktrvprint::SavePng(Root() + "/page.png", page, error)) << error;
  for (const CommandCase& c : kCommands) {
    if (!c.sandbox) continue;
    SCOPED_TRACE(c.name);
    const std::string operands = std::string(c.operands) == "page.png" ? " '" + Root() + "/page.png'"
                                                                       : " " + std::string(c.operands);
    Output run = Shell(Root(), std::string("'") + c.path + "' --sandbox '" + none + "'" + operands);
    EXPECT_EQ(run.status, 1) << run.all;
    EXPECT_NE(run.all.find(std::string(c.name) + ": no sandbox at " + none + " (run scripts/run or ktrv-setup first)"),
              std::string::npos)
        << run.all;
  }
}

// User papers are checked before they are written: a malformed entry is a
// usage error, a size no installed printer takes is refused, one that only
// some printers take is written with a note; sizes are millimetres.
TEST_F(Commands, SetupChecksUserPapers) {
  const std::string sandbox = Root() + "/setup";
  const std::string setup = std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "' ";
  struct Case {
    const char* papers;
    int status;
    const char* message;
  } cases[] = {
      {"--user-paper 'Wide,148,210,1' --user-paper 'Banner,210,900'", 0,
       "User paper 'Banner' (210.0 x 900.0 mm) is offered by Sample A3 Printer only"},
      {"--user-paper Bad", 2, "ktrv-setup: --user-paper: 'Bad': it is not NAME,WIDTH,LENGTH"},
      {"--user-paper 'Card,12x,20'", 2, "the width and the length must be millimetres from 0.1 to 3276.7"},
      {"--user-paper 'Big,99999,100'", 2, "the width and the length must be millimetres from 0.1 to 3276.7"},
      {"--user-paper ',100,150'", 2, "the name must have 1 to 39 characters"},
      {"--user-paper 'Card,100,150,2'", 2, "ENVELOPE and INCH are 0 or 1"},
      {"--user-paper 'Sheet,3000,100'", 1,
       "ktrv-setup: user paper 'Sheet' of 3000.0 x 100.0 mm fits none of the installed printers (Sample Colour "
       "Printer takes 90.0 x 148.0 to 215.9 x 355.6 mm; Sample A3 Printer takes 100.0 x 148.0 to 297.0 x 1200.0 mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.papers);
    Output run = Shell(Root(), setup + c.papers);
    EXPECT_EQ(run.status, c.status) << run.all;
    EXPECT_NE(run.all.find(c.message), std::string::npos) << run.all;
  }
  // What the first case wrote, after the package's own papers; the refused
  // ones wrote nothing.
  platform::SetSandboxRoot(sandbox);
  WCHAR text[256];
  GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", text, 256, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRV.INI");
  EXPECT_EQ(std::u16string(text), u"500,501,502,503,");
  GetPrivateProfileStringW(u"UserDefPaper", u"Paper503", u"", text, 256, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRV.INI");
  EXPECT_EQ(std::u16string(text), u"Banner,2100,9000,0,0");
}

// The overlay file is a printer data value ktrv-setup sets (and an empty
// path removes); a malformed option or an unknown printer is refused.
TEST_F(Commands, SetupSetsThePrintersOverlayFile) {
  const std::string sandbox = Root() + "/overlay";
  const std::string setup = std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "' ";
  auto overlayOf = [&](const char16_t* name) {
    platform::SetSandboxRoot(sandbox);
    HANDLE printer = nullptr;
    std::u16string value;
    if (OpenPrinterW(const_cast<LPWSTR>(name), &printer, nullptr)) {
      WCHAR path[MAX_PATH + 1] = {};
      DWORD type = 0, needed = 0;
      if (GetPrinterDataW(printer, u"OverlayFile", &type, reinterpret_cast<LPBYTE>(path), sizeof path, &needed) ==
              ERROR_SUCCESS &&
          type == REG_SZ)
        value = path;
      ClosePrinter(printer);
    }
    platform::ShutdownProcess();
    return value;
  };
  Output run = Shell(Root(), setup + "--overlay-file 'Sample Colour Printer=C:\\Forms\\letterhead.bmp'");
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_NE(run.all.find("Printer 'Sample Colour Printer' lays the overlay file C:\\Forms\\letterhead.bmp over "
                         "every page"),
            std::string::npos)
      << run.all;
  EXPECT_EQ(overlayOf(u"Sample Colour Printer"), u"C:\\Forms\\letterhead.bmp");
  EXPECT_EQ(overlayOf(u"Sample Mono Printer"), u"");
  run = Shell(Root(), setup + "--overlay-file 'Sample Colour Printer='");
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(overlayOf(u"Sample Colour Printer"), u"");
  run = Shell(Root(), setup + "--overlay-file letterhead.bmp");
  EXPECT_EQ(run.status, 2) << run.all;
  EXPECT_NE(run.all.find("ktrv-setup: --overlay-file: 'letterhead.bmp': it is not PRINTER=WINPATH"), std::string::npos)
      << run.all;
  run = Shell(Root(), setup + "--overlay-file 'No Such Printer=C:\\form.bmp'");
  EXPECT_EQ(run.status, 1) << run.all;
  EXPECT_NE(run.all.find("ktrv-setup: --overlay-file: unknown printer No Such Printer; installed: Sample Colour "
                         "Printer, Sample A3 Printer, Sample Mono Printer; nothing was installed or changed"),
            std::string::npos)
      << run.all;
}

// A copy of the build (ktrv-setup beside its driver and system folders)
// whose driver folder lacks a file the package lists is refused before
// anything is installed, naming the file; with the file back it installs.
TEST_F(Commands, SetupRefusesAPackageWithAListedFileMissing) {
  namespace fs = std::filesystem;
  const fs::path build = fs::path(KTRV_SETUP_COMMAND).parent_path().parent_path();
  const fs::path copy = fs::path(Root()) / "build-copy";
  fs::create_directories(copy / "bin");
  fs::copy_file(KTRV_SETUP_COMMAND, copy / "bin" / "ktrv-setup");
  for (const char* folder : {"driver", "system"}) {
    fs::create_directories(copy / folder);
    for (const fs::directory_entry& file : fs::directory_iterator(build / folder))
      if (file.is_regular_file()) fs::create_symlink(file.path(), copy / folder / file.path().filename());
  }
  fs::rename(copy / "driver" / "KTRVCMSM.DLL", copy / "KTRVCMSM.DLL");
  const std::string setup = "'" + (copy / "bin" / "ktrv-setup").string() + "' --sandbox '" + Root() + "/sb'";
  Output run = Shell(Root(), setup);
  EXPECT_EQ(run.status, 1) << run.all;
  EXPECT_NE(run.all.find("ktrv-setup: the package lists KTRVCMSM.DLL for driver 'ZEV STRATAFAX M2605', but " +
                         (copy / "driver").string() + " has no such file"),
            std::string::npos)
      << run.all;
  EXPECT_FALSE(fs::exists(Root() + "/sb"));
  fs::rename(copy / "KTRVCMSM.DLL", copy / "driver" / "KTRVCMSM.DLL");
  run = Shell(Root(), setup);
  EXPECT_EQ(run.status, 0) << run.all;
}

// Installing again while a job prints: the installers on one sandbox run one
// after the other, and each puts a changed driver file in place as a new
// file, so the job that has the old one loaded prints as it does alone and
// leaves no temporary file; a file whose bytes are there already stays.
TEST_F(Commands, SetupRunAgainLeavesAJobInPrintAlone) {
  namespace fs = std::filesystem;
  const std::string sandbox = Root() + "/sb";
  const std::string print = std::string("'") + KTRV_PRINT_COMMAND + "' --sandbox '" + sandbox + "' --sample-page ";
  Output run = Shell(Root(), std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "'");
  ASSERT_EQ(run.status, 0) << run.all;
  run = Shell(Root(), print + "--output 'C:\\alone.prn'");
  ASSERT_EQ(run.status, 0) << run.all;

  const std::string laterSetup = ChangedBuild(fs::path(Root()) / "build-copy");
  const std::string drivers = sandbox + "/C/Windows/System32/spool/drivers/x64/3/";
  struct stat module {}, data {};
  ASSERT_EQ(::stat((drivers + "KTRV_UM.DLL").c_str(), &module), 0);
  ASSERT_EQ(::stat((drivers + "KTRVPAPR.INI").c_str(), &data), 0);

  const std::string status = Root() + "/during.status";
  StartInBackground(print + "--output 'C:\\during.prn'", Root() + "/during.log", status);
  // Once the job's file is open, its modules are loaded.
  auto jobOpen = [&] {
    for (const fs::directory_entry& file : fs::directory_iterator(sandbox + "/C"))
      if (file.path().filename().string().rfind("during.prn.", 0) == 0) return true;
    return fs::exists(status);
  };
  for (int i = 0; i < 2000 && !jobOpen(); ++i) ::usleep(5000);
  std::string setups;
  for (int i = 0; i < 4; ++i)
    setups += "'" + laterSetup + "' --sandbox '" + sandbox + "' >/dev/null 2>&1 & pids=\"$pids $!\"; ";
  EXPECT_EQ(AllAtOnce(setups), 0);
  EXPECT_EQ(EndedWith(status), "0") << ktrvtest::ReadHostFile(Root() + "/during.log");
  const std::string during = ktrvtest::ReadHostFile(sandbox + "/C/during.prn");
  const std::string alone = ktrvtest::ReadHostFile(sandbox + "/C/alone.prn");
  EXPECT_TRUE(during == alone) << during.size() << " bytes printed during the installs, " << alone.size() << " alone";
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(sandbox))
    EXPECT_NE(file.path().extension(), ".tmp") << file.path();

  struct stat moduleAfter {}, dataAfter {};
  ASSERT_EQ(::stat((drivers + "KTRV_UM.DLL").c_str(), &moduleAfter), 0);
  ASSERT_EQ(::stat((drivers + "KTRVPAPR.INI").c_str(), &dataAfter), 0);
  EXPECT_NE(moduleAfter.st_ino, module.st_ino) << "a changed file is put in place as a new file";
  EXPECT_EQ(moduleAfter.st_size, module.st_size + 1);
  EXPECT_EQ(dataAfter.st_ino, data.st_ino) << "a file whose bytes are there stays";
}

// Whether a process waits for the flock of the host file `path` (a blocked
// request in /proc/locks names the file's inode).
bool SomeoneWaitsFor(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(file.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

// An installer of a changed build that finds another installer at work (the
// installers' lock held) waits for it: it changes no file until the lock is
// let go, and then installs the changed build.
TEST_F(Commands, SetupOfAChangedBuildWaitsForTheInstallerAtWork) {
  namespace fs = std::filesystem;
  const std::string sandbox = Root() + "/sb";
  Output run = Shell(Root(), std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "'");
  ASSERT_EQ(run.status, 0) << run.all;
  const std::string laterSetup = ChangedBuild(fs::path(Root()) / "build-copy");
  const std::string module = sandbox + "/C/Windows/System32/spool/drivers/x64/3/KTRV_UM.DLL";
  const std::uintmax_t size = fs::file_size(module);

  platform::SetSandboxRoot(sandbox);
  HANDLE atWork = CreateMutexW(nullptr, TRUE, u"Global\\KTRVSetup");
  ASSERT_NE(atWork, nullptr);
  const std::string lockFile = platform::Utf16ToUtf8(platform::NamedMutexFile(u"Global\\KTRVSetup"));
  const std::string status = Root() + "/changed.status";
  StartInBackground("'" + laterSetup + "' --sandbox '" + sandbox + "'", Root() + "/changed.log", status);
  // Until it waits for the lock, or (were it not serialised) has ended.
  for (int i = 0; i < 4000 && !fs::exists(status) && !SomeoneWaitsFor(lockFile); ++i) ::usleep(5000);
  EXPECT_FALSE(fs::exists(status)) << "it ran while another installer was at work\n"
                                   << ktrvtest::ReadHostFile(Root() + "/changed.log");
  EXPECT_EQ(fs::file_size(module), size) << "it changed a file while another installer was at work";
  EXPECT_TRUE(ReleaseMutex(atWork));
  CloseHandle(atWork);
  EXPECT_EQ(EndedWith(status), "0") << ktrvtest::ReadHostFile(Root() + "/changed.log");
  EXPECT_EQ(fs::file_size(module), size + 1);
}

// When a lock cannot be had (its lock file cannot be opened or made, for
// each cause), ktrv-setup names the file: the installers' lock before
// anything is installed, the settings INI's lock before a user paper is
// added; no paper is added.
TEST_F(Commands, SetupNamesALockFileItCannotUse) {
  using ktrvtest::LockFileFault;
  const std::string sandbox = Root() + "/sb";
  const std::string setup = std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "'";
  Output run = Shell(Root(), setup);
  ASSERT_EQ(run.status, 0) << run.all;
  // Where the tests run as root, a folder's mode holds only for a command
  // run without root's rights to pass over it.
  std::string modesHold;
  if (::geteuid() == 0) {
    modesHold = "setpriv --bounding-set -dac_override,-dac_read_search ";
    if (Shell(Root(), modesHold + "true").status != 0) modesHold = "unusable";
  }
  const std::string mutexes = sandbox + "/.platform/mutex/";
  const std::string installers = "ktrv-setup: cannot install into " + sandbox + ": the installers' lock file " +
                                 mutexes + "KTRVSetup cannot be opened or made: access denied (ERROR_ACCESS_DENIED)";
  const std::string settings = "ktrv-setup: cannot add the user papers: the settings INI's lock file " + mutexes +
                               "KTRVSettingsIni cannot be opened or made (access denied)";
  // The settings INI's first, while the installers' lock file is there (the
  // installers' rows take it away).
  const struct {
    LockFileFault fault;
    const char* lock;
    std::string says;
  } cases[] = {
      {LockFileFault::kFolderNotWritable, "KTRVSettingsIni", settings},
      {LockFileFault::kFolderForFile, "KTRVSettingsIni", settings},
      {LockFileFault::kFolderNotWritable, "KTRVSetup", installers},
      {LockFileFault::kFileForFolder, "KTRVSetup", installers},
      {LockFileFault::kFolderForFile, "KTRVSetup", installers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lock) + ", " + ktrvtest::LockFileFaultName(c.fault));
    const bool modes = c.fault == LockFileFault::kFolderNotWritable;
    if (modes && modesHold == "unusable") continue;
    ktrvtest::ApplyLockFileFault(c.fault, mutexes + c.lock);
    run = Shell(Root(), (modes ? modesHold : std::string()) + setup + " --user-paper 'Card,100,150'");
    ktrvtest::UndoLockFileFault(c.fault, mutexes + c.lock);
    EXPECT_EQ(run.status, 1) << run.all;
    EXPECT_NE(run.all.find(c.says), std::string::npos) << run.all;
  }
  platform::SetSandboxRoot(sandbox);
  WCHAR entry[256] = {};
  GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", entry, 256,
                           u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRV.INI");
  EXPECT_EQ(std::u16string(entry), u"500,501,");
}

// User papers given to the installer join the user's at free ids, by the
// rule the settings pages follow (the next id up to 532, then the lowest
// free one): a paper of the user's (277 and 531 here, and the shipped ones)
// stays as it is, as does one stored under a key the list lacks (278), a
// deleted paper's id (279, its key emptied) goes to no new paper while
// another is free, a paper of a name already there is left alone, and
// installers run at once each keep their paper.
TEST_F(Commands, SetupAddsUserPapersAtFreeIdsAndKeepsTheUsers) {
  const std::string sandbox = Root() + "/sb";
  const std::string setup = std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "'";
  Output run = Shell(Root(), setup);
  ASSERT_EQ(run.status, 0) << run.all;
  const std::string ini = sandbox + "/C/ProgramData/Pelmark/Drv/KTRV/KTRV.INI";
  auto section = [&] {
    const std::string bytes = ktrvtest::ReadHostFile(ini);
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i]);  // UTF-16LE, ASCII here
    const std::size_t from = text.find("[UserDefPaper]");
    return from == std::string::npos ? std::string() : text.substr(from, text.find("\n[", from) - from);
  };
  // Papers of the user's own as a settings page adds them, and one stored
  // under a key the list lacks.
  ASSERT_NE(section().find("PaperEntry=500,501,"), std::string::npos) << section();
  platform::SetSandboxRoot(sandbox);
  for (const auto& [key, value] : {std::pair{u"Paper277", u"Mine,1000,2000,0,0"}, {u"Paper278", u"Kept,1000,2000,0,0"},
                                   {u"Paper279", u""}, {u"Paper531", u"Top,1000,2000,0,0"}, {u"PaperEntry", u"500,501,277,531,"}})
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", key, value, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRV.INI"));
  platform::ShutdownProcess();
  platform::SetSandboxRoot(Root());

  run = Shell(Root(), setup + " --user-paper 'A5 Wide,148,210,1' --user-paper 'Card,100,150'");
  ASSERT_EQ(run.status, 0) << run.all;
  run = Shell(Root(), setup + " --user-paper 'A5 Wide,148,210' --user-paper 'Banner,210,900'");
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_NE(run.out.find("User paper 'A5 Wide' is there already (id 532): left as it is"), std::string::npos)
      << run.all;
  std::string setups;
  for (int i = 0; i < 4; ++i)
    setups += setup + " --user-paper 'Sheet " + std::to_string(i) + ",100,150' >/dev/null 2>&1 & pids=\"$pids $!\"; ";
  EXPECT_EQ(AllAtOnce(setups), 0);

  const std::string after = section();
  for (const char* line : {"Paper277=Mine,1000,2000,0,0", "Paper278=Kept,1000,2000,0,0", "Paper531=Top,1000,2000,0,0",
                           "Paper500=", "Paper501=", "Paper532=A5 Wide,1480,2100,1,0", "Paper280=Card,1000,1500,0,0",
                           "Paper281=Banner,2100,9000,0,0", "numDefine=11"})
    EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(after.find("=Sheet " + std::to_string(i) + ",1000,1500,0,0"), std::string::npos) << after;
  EXPECT_EQ(after.find("Paper279=S"), std::string::npos) << after;
  EXPECT_NE(after.find("PaperEntry=500,501,277,531,532,280,281,"), std::string::npos) << after;
}

// The profile inspector refuses what is not a profile with status 1.
TEST_F(Commands, ProfileInspectorRefusesWhatIsNotAProfile) {
  WriteWinFile(u"C:\\text.icc", "This is no profile, though it is long enough to hold a profile's header. " +
                                   std::string(100, '.'));
  Output run = Shell(Root(), std::string("'") + KTRV_ICC_COMMAND + "' '" + Root() + "/C/text.icc'");
  EXPECT_EQ(run.status, 1) << run.all;
  EXPECT_NE(run.all.find("ktrv-icc: " + Root() + "/C/text.icc: not an ICC profile (no 'acsp' signature in its header)"),
            std::string::npos)
      << run.all;
  run = Shell(Root(), std::string("'") + KTRV_ICC_COMMAND + "' '" + Root() + "/missing.icc'");
  EXPECT_EQ(run.status, 1) << run.all;
  EXPECT_NE(run.all.find("ktrv-icc: cannot open " + Root() + "/missing.icc: No such file or directory"),
            std::string::npos)
      << run.all;
}

// The table image builder refuses a folder, a missing folder and a file
// to check that is none before it builds anything, and leaves no file
// behind; its messages start with its name.
TEST_F(Commands, ColourTablesRefuseWhatTheyCannotUse) {
  const std::string tables = std::string("'") + KTRV_COLOURTABLES_COMMAND + "' ";
  const std::string folder = Root() + "/tables";
  std::filesystem::create_directory(folder);
  const struct {
    std::string arguments, message;
  } cases[] = {
      {"'" + folder + "'", "ktrv-colourtables: cannot write " + folder + ": it is a folder; give a file name\n"},
      {"'" + folder + "/none/t.bin'",
       "ktrv-colourtables: cannot write " + folder + "/none/t.bin: the folder " + folder + "/none does not exist\n"},
      {"--check '" + folder + "'", "ktrv-colourtables: cannot read " + folder + ": it is a folder\n"},
      {"--check '" + folder + "/t.bin'",
       "ktrv-colourtables: cannot read " + folder + "/t.bin: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Output run = Shell(Root(), tables + c.arguments);
    EXPECT_EQ(run.status, 1) << run.all;
    EXPECT_EQ(run.all, c.message);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_FALSE(std::filesystem::exists(folder + ".tmp"));
}

// A profile the library cannot use is refused with the tags it lacks for
// the kinds its device class can be, or with what else stops it.
TEST_F(Commands, ProfileInspectorNamesTheMissingTag) {
  // A header and a tag table of 16-byte tags; the kind is decided before
  // any tag is read.
  auto profile = [](const char* deviceClass, const char* space, const char* pcs, std::vector<std::string> tags) {
    std::string bytes(128 + 4 + 12 * tags.size() + 16 * tags.size(), '\0');
    auto put = [&bytes](std::size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    };
    put(0, static_cast<uint32_t>(bytes.size()));
    bytes.replace(12, 4, deviceClass);
    bytes.replace(16, 4, space);
    bytes.replace(20, 4, pcs);
    bytes.replace(36, 4, "acsp");
    put(128, static_cast<uint32_t>(tags.size()));
    for (std::size_t i = 0; i < tags.size(); ++i) {
      bytes.replace(132 + 12 * i, 4, tags[i]);
      put(136 + 12 * i, static_cast<uint32_t>(132 + 12 * tags.size() + 16 * i));
      put(140 + 12 * i, 16);
    }
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"printer.icc",
       profile("prtr", "CMYK", "Lab ", {"desc", "A2B0", "B2A0", "A2B1", "B2A1", "A2B2", "B2A2", "wtpt", "cprt"}),
       "it lacks the required tag 'gamt' for an output table profile"},
      {"display.icc", profile("mntr", "RGB ", "XYZ ", {"desc", "rXYZ", "gXYZ", "bXYZ", "gTRC", "bTRC", "wtpt", "cprt"}),
       "it lacks the required tag 'rTRC' for a matrix/TRC profile, or 'A2B0' and 'B2A0' for a display table profile"},
      {"class.icc", profile("xxxx", "RGB ", "XYZ ", {"desc"}), "the library reads no profile of device class 'xxxx'"},
      {"damaged.icc", profile("prtr", "GRAY", "Lab ", {"desc", "kTRC", "wtpt", "cprt"}),
       "a required tag is damaged, or of a type the library does not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWinFile(u"C:\\" + std::u16string(c.name, c.name + std::strlen(c.name)), c.bytes);
    Output run = Shell(Root(), std::string("'") + KTRV_ICC_COMMAND + "' '" + Root() + "/C/" + c.name + "'");
    EXPECT_EQ(run.status, 1) << run.all;
    EXPECT_NE(run.out.find(std::string("Load: failed (") + c.why + ")\n"), std::string::npos) << run.all;
    EXPECT_NE(run.all.find("ktrv-icc: " + Root() + "/C/" + c.name + ": the profile library refuses this profile: " +
                           c.why + "\n"),
              std::string::npos)
        << run.all;
  }
}

// Errors that name their cause, before any work: the wrong word, the
// missing file, the unknown printer with those installed, a backward range,
// a job file that is a folder, a colour of the wrong size; and a setting the
// printer's rules override is said so.
TEST_F(Commands, ErrorsNameTheirCause) {
  const std::string root = Root();
  Output install = Shell(root, std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + root + "/sb'");
  ASSERT_EQ(install.status, 0) << install.all;
  const std::string sb = " --sandbox '" + root + "/sb' ";
  const std::string pt = std::string("'") + KTRV_PT_COMMAND + "'" + sb;
  struct Case {
    std::string command;
    int status;
    std::string says;
  } cases[] = {
      {pt + "frob", 2, "ktrv-pt: unknown subcommand 'frob' (capabilities, ticket or devmode)"},
      {pt + "devmode", 2, "ktrv-pt: devmode needs the PrintTicket file to convert"},
      {pt + "capabilities extra", 2, "ktrv-pt: unexpected argument 'extra'"},
      {pt + "devmode '" + root + "/gone.xml'", 1, "gone.xml: no such file"},
      {pt + "ticket --devmode '" + root + "'", 1, ": is a folder, not a file"},
      {pt + "--printer Nobody capabilities", 1,
       "ktrv-pt: unknown printer Nobody; installed: Sample Colour Printer, Sample A3 Printer, Sample Mono Printer"},
      {std::string("'") + KTRV_PRINT_COMMAND + "'" + sb + "--pages 5-2 page.png", 2,
       "ktrv-print: --pages: the range 5-2 runs backwards (write 2-5)"},
      {std::string("'") + KTRV_PRINT_COMMAND + "'" + sb + "'" + root + "'", 1,
       "ktrv-print: cannot read image '" + root + "': it is a folder, not a file"},
      {": > empty.png && '" + std::string(KTRV_PRINT_COMMAND) + "'" + sb + "empty.png", 1,
       "ktrv-print: cannot read image 'empty.png': the file is empty"},
      {"mkdir -p sb/C/afolder && printf 'x\\n' > note.txt && '" + std::string(KTRV_PRINT_COMMAND) + "'" + sb +
           "--output 'C:\\afolder' note.txt",
       1, "ktrv-print: cannot write the job to C:\\afolder: it is a folder"},
      {std::string("'") + KTRV_ICC_COMMAND + "' /usr/share/color/icc/sRGB.icc 1,1", 2,
       "ktrv-icc: '1,1': expected 3 comma-separated numbers"},
      {std::string("'") + KTRV_APP_COMMAND + "'" + sb + "--printer 'Sample A3 Printer' --no-convert --collate off", 0,
       "copies      1 (overridden by the printer's rules; asked: not collated)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Output run = Shell(root, c.command);
    EXPECT_EQ(run.status, c.status) << run.all;
    EXPECT_NE(run.all.find(c.says), std::string::npos) << run.all;
    // Refused before any work: nothing of it was shown.
    if (c.status != 0) {
      EXPECT_EQ(run.out, "") << run.all;
    }
  }
}

// The DEVMODE ktrv-app saves is the one an application gets from the merge:
// the paper's own size, the collate the printer keeps.
TEST_F(Commands, AppSavesTheMergedDevmode) {
  const std::string root = Root();
  ASSERT_EQ(Shell(root, std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + root + "/sb'").status, 0);
  Output run = Shell(root, std::string("'") + KTRV_APP_COMMAND + "' --sandbox '" + root +
                               "/sb' --printer 'Sample A3 Printer' --no-convert --paper A3 --collate off "
                               "--save-devmode '" + root + "/a3.dm'");
  ASSERT_EQ(run.status, 0) << run.all;
  FILE* f = std::fopen((root + "/a3.dm").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  DEVMODEW dm{};
  ASSERT_EQ(std::fread(&dm, 1, sizeof dm, f), sizeof dm);
  std::fclose(f);
  EXPECT_EQ(dm.dmPaperSize, 8);
  EXPECT_EQ(dm.dmPaperWidth, 2970);
  EXPECT_EQ(dm.dmPaperLength, 4200);
  EXPECT_EQ(dm.dmCollate, DMCOLLATE_TRUE);
}

// ---- What a new user meets: messages that name what stands there, and
// figures of what was asked -------------------------------------------------

// A sandbox path that names a file is said to be a file, not sent to make a
// sandbox there (making one would not mend it).
TEST_F(Commands, ASandboxThatIsAFileIsNamedAsAFile) {
  const std::string file = Root() + "/not-a-sandbox";
  ktrvtest::WriteHostFile(file, "text");
  for (const CommandCase& c : kCommands) {
    if (!c.sandbox || std::string(c.operands) == "page.png") continue;
    SCOPED_TRACE(c.name);
    const Output run = Shell(Root(), std::string("'") + c.path + "' --sandbox '" + file + "' " + c.operands);
    EXPECT_EQ(run.status, 1) << run.all;
    EXPECT_NE(run.all.find(std::string(c.name) + ": no sandbox at " + file + ": it is a file, not the sandbox's folder"),
              std::string::npos)
        << run.all;
    EXPECT_EQ(run.all.find("run scripts/run"), std::string::npos) << run.all;
  }
}

// What each message names: the file that is missing, once, with the model
// data it belongs to; the folder an output path names; a document --validate
// cannot read, on the error stream after the command's name; the paper
// asked, with its own size, in the DEVMODE an application sends.
TEST_F(Commands, MessagesNameWhatHoldsAndItsFile) {
  const std::string root = Root(), sandbox = root + "/sb";
  ASSERT_EQ(Shell(root, std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "'").status, 0);
  ktrvprint::RgbImage page;
  page.width = page.height = 16;
  page.rgb.assign(16 * 16 * 3, 255);
  std::string error;
  ASSERT_TRUE(ktrvprint::SavePng(root + "/page.png", page, error)) << error;
  const std::string sb = " --sandbox '" + sandbox + "' ";
  const std::string print = std::string("'") + KTRV_PRINT_COMMAND + "'" + sb;
  const struct {
    const char* what;
    std::string command;
    int status;
    std::string says;  // on the error stream
    std::string out;   // on standard output; empty: nothing asked of it
  } cases[] = {
      {"the drive's folder as the output", print + "--output 'C:\\' page.png", 2,
       "ktrv-print: --output: 'C:\\' names a folder, not the job file: give the file's name in it, such as "
       "'C:\\job.prn'",
       ""},
      {"a folder as the output", print + "--output 'C:\\jobs\\' page.png", 2,
       "ktrv-print: --output: 'C:\\jobs\\' names a folder, not the job file", ""},
      {"a document to validate that is missing",
       std::string("'") + KTRV_PT_COMMAND + "' --validate '" + root + "/none.xml'", 1,
       "ktrv-pt: " + root + "/none.xml: no such file", ""},
      {"the paper asked, in the DEVMODE sent",
       std::string("'") + KTRV_APP_COMMAND + "'" + sb + "--printer 'Sample A3 Printer' --no-convert --paper A3", 0, "",
       "DEVMODE sent: fields 0x00000002, paper 8 (297.0 x 420.0 mm), "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Output run = Shell(root, c.command);
    EXPECT_EQ(run.status, c.status) << run.all;
    EXPECT_NE(run.all.find(c.says, run.out.size()), std::string::npos) << run.all;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.all;
  }

  // The index file missing: the model data cannot be read, for that file,
  // whose cause is said once.
  const std::string index = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KTRV.DAT";
  ASSERT_TRUE(std::filesystem::remove(sandbox + "/C/Windows/System32/spool/drivers/x64/3/KTRV.DAT"));
  for (const auto& [name, command] :
       {std::pair<std::string, std::string>{"ktrv-print", print + "page.png"},
        {"ktrv-app", std::string("'") + KTRV_APP_COMMAND + "'" + sb + "--printer 'Sample Colour Printer'"},
        {"ktrv-pt", std::string("'") + KTRV_PT_COMMAND + "'" + sb + "--printer 'Sample Colour Printer' capabilities"},
        {"ktrv-info", std::string("'") + KTRV_INFO_COMMAND + "'" + sb + "--printer 'Sample Colour Printer'"}}) {
    SCOPED_TRACE(name);
    const Output run = Shell(root, command);
    EXPECT_EQ(run.status, 1) << run.all;
    EXPECT_NE(run.all.find(name + ": the model data of Sample Colour Printer"), std::string::npos) << run.all;
    EXPECT_NE(run.all.find(" cannot be read: " + index + " is missing\n"), std::string::npos) << run.all;
    EXPECT_EQ(run.all.find("offers no paper"), std::string::npos) << run.all;
    EXPECT_EQ(run.all.find("file not found"), std::string::npos) << run.all;
  }
}

// ktrv-sheet: an action it does not know is named as unknown before any
// sheet opens (a wrong command line); an action that fails cancels the
// sheet, and the result says it failed, never OK, whatever came before.
TEST_F(Commands, SheetNamesUnknownActionsAndNeverReportsAFailedScriptOk) {
  const std::string root = Root(), sandbox = root + "/sb";
  ASSERT_EQ(Shell(root, std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "'").status, 0);
  const std::string sheet = std::string("'") + KTRV_SHEET_COMMAND + "' --sandbox '" + sandbox + "' ";
  const struct {
    const char* actions;
    int status;
    std::vector<std::string> says;  // in order
  } cases[] = {
      {"bogus:1", 2, {"ktrv-sheet: bogus:1: unknown action \"bogus\" (the actions: page:N, "}},
      {"select:112:Legal select:112", 2, {"ktrv-sheet: select:112: it is not select:ID:ITEM"}},
      {"dialog:2200:bogus ok", 2, {"ktrv-sheet: dialog:2200:bogus: bad dialog step bogus"}},
      {"select:112:Legal click:999", 1,
       {"  select:112:Legal\n", "  (cancelled: an action failed)\n",
        "Result failed (click:999: the page has no control 999)\nDEVMODE members changed: 0\n"}},
      {"select:112:Legal ok click:5", 1,
       {"  ok\n", "Result failed (click:5: the sheet is closed)\n", "dmPaperSize: 1 -> 5"}},
      {"--save select:112:Legal click:999", 1,
       {"Result failed (click:999: the page has no control 999)\n", "Not saved (an action failed)"}},
      // A dialog script that no action opened, an answer that no box took.
      {"--save 'dialog:600:select=613=Legal;ok' select:112:Legal", 1,
       {"  dialog:600: did not open\n", "Result failed (dialog:600: did not open)\n", "Not saved (an action failed)"}},
      {"answer:yes select:112:Legal", 1,
       {"  answer:yes: no message box came\n", "Result failed (answer:yes: no message box came)\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actions);
    const Output run = Shell(root, sheet + c.actions);
    EXPECT_EQ(run.status, c.status) << run.all;
    std::size_t at = 0;
    for (const std::string& line : c.says) {
      at = run.all.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << " in\n" << run.all;
      if (at == std::string::npos) break;
    }
    EXPECT_EQ(run.all.find("Result OK"), std::string::npos) << run.all;
    // A wrong command line opens no sheet.
    if (c.status == 2) {
      EXPECT_EQ(run.all.find("Sheet \""), std::string::npos) << run.all;
    }
  }
}

// Wrong inputs are refused on one line that names the cause and its file:
// a file that holds no DEVMODE (its sizes short of a header or not making
// up the file; a whole one of another driver version is taken), a decoder
// option's value out of its range (a wrong command line, before the job is
// read), an output path that is a folder, missing, under a file, no Windows
// path or holds a character the platform refuses in a name (before any
// work; an overlay file's too), a pictures folder that is a file, two
// layouts at once, a sandbox path that is a file, a data file whose folder
// is missing. A Windows path whose folder is missing is named by ktrv-host
// as ktrv-print names it.
TEST_F(Commands, WrongInputsAreRefusedNamingTheirCause) {
  const std::string root = Root(), sandbox = root + "/sb";
  ASSERT_EQ(Shell(root, std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "'").status, 0);
  const std::string sb = " --sandbox '" + sandbox + "' ";
  const std::string pt = std::string("'") + KTRV_PT_COMMAND + "'" + sb + "--printer 'Sample A3 Printer' ";
  // A good job for the decoder, and DEVMODE files: the printer's own, one of
  // an older public part (212 bytes, dmSpecVersion 0x400) with the same
  // private part, and a text of a DEVMODE's length.
  ASSERT_EQ(Shell(root, std::string("'") + KTRV_PRINT_COMMAND + "'" + sb +
                            "--mono --resolution 300 --output 'C:\\good.prn' --sample-page")
                .status,
            0);
  ASSERT_EQ(Shell(root, std::string("'") + KTRV_APP_COMMAND + "'" + sb +
                            "--printer 'Sample A3 Printer' --no-convert --paper A3 --save-devmode a3.dm")
                .status,
            0);
  std::string devmode = ktrvtest::ReadHostFile(root + "/a3.dm");
  ASSERT_EQ(devmode.size(), 1864u);
  std::string older = devmode.substr(0, 212) + devmode.substr(220);
  for (const auto& [at, value] : {std::pair{64, 0x400}, {68, 212}, {70, 1644}}) {
    older[static_cast<std::size_t>(at)] = static_cast<char>(value & 0xFF);
    older[static_cast<std::size_t>(at) + 1] = static_cast<char>(value >> 8);
  }
  ktrvtest::WriteHostFile(root + "/older.dm", older);
  ktrvtest::WriteHostFile(root + "/text.dm", std::string(200, 'x') + "ticket notes, not settings\n");
  // The printer's own with a byte appended, and with dmSize 0 and the whole
  // file as its dmDriverExtra.
  ktrvtest::WriteHostFile(root + "/appended.dm", devmode + "x");
  std::string sizeless = devmode;
  for (const auto& [at, value] : {std::pair{68, 0}, {70, 1864}}) {
    sizeless[static_cast<std::size_t>(at)] = static_cast<char>(value & 0xFF);
    sizeless[static_cast<std::size_t>(at) + 1] = static_cast<char>(value >> 8);
  }
  ktrvtest::WriteHostFile(root + "/sizeless.dm", sizeless);
  const std::string decoder = std::string("'") + KTRV_SOURCE_DIR + "/scripts/decode-job' '" + sandbox +
                              "/C/good.prn' --out '" + root + "/decoded' ";
  std::filesystem::create_directory(root + "/folder");
  const struct {
    const char* what;
    std::string command;
    int status;
    std::string says;  // on the error stream
    bool quiet;        // nothing on standard output
  } cases[] = {
      {"a text file as a DEVMODE", pt + "ticket --devmode text.dm", 1,
       "ktrv-pt: text.dm holds no DEVMODE: its sizes (dmSize 30840, dmDriverExtra 30840) do not make up the "
       "file's 227 bytes\n",
       true},
      {"a DEVMODE with a byte appended", pt + "ticket --devmode appended.dm", 1,
       "ktrv-pt: appended.dm holds no DEVMODE: its sizes (dmSize 220, dmDriverExtra 1644) do not make up the "
       "file's 1865 bytes\n",
       true},
      {"a DEVMODE whose dmSize is 0", pt + "ticket --devmode sizeless.dm", 1,
       "ktrv-pt: sizeless.dm holds no DEVMODE: its dmSize 0 is smaller than a DEVMODE's header (76 bytes)\n", true},
      {"a whole DEVMODE of another version", pt + "ticket --devmode older.dm --out older.xml", 0, "", true},
      {"a negative preview scale", decoder + "--preview-scale -3", 2,
       "decode_job.py: error: argument --preview-scale: '-3' is not a whole number from 0 to 65536", true},
      {"a preview scale wider than any plane", decoder + "--preview-scale 70000", 2,
       "decode_job.py: error: argument --preview-scale: '70000' is not a whole number from 0 to 65536", true},
      {"a negative line count", decoder + "--expected-lines -1", 2,
       "decode_job.py: error: argument --expected-lines: '-1' is not a whole number from 0 to 1073741824", true},
      {"a decoder that is no program", decoder + "--jbgtopbm '" + root + "/folder'", 2,
       "decode_job.py: error: argument --jbgtopbm: '" + root + "/folder' is not a program that can be run", true},
      {"a page into a missing folder", std::string("'") + KTRV_SAMPLE_PAGE_COMMAND + "' none/page.png", 1,
       "ktrv-sample-page: cannot write none/page.png: the folder none does not exist\n", true},
      {"a page onto a folder", std::string("'") + KTRV_SAMPLE_PAGE_COMMAND + "' folder", 1,
       "ktrv-sample-page: cannot write folder: it is a folder; give a file name\n", true},
      {"capabilities into a missing folder", pt + "capabilities --out none/caps.xml", 1,
       "ktrv-pt: cannot write none/caps.xml: the folder none does not exist\n", true},
      {"a profile into a missing folder", std::string("'") + KTRV_SRGBPROFILE_COMMAND + "' none/srgb.icc", 1,
       "ktrv-srgbprofile: cannot write none/srgb.icc: the folder none does not exist\n", true},
      {"a profile onto a folder", std::string("'") + KTRV_SRGBPROFILE_COMMAND + "' folder", 1,
       "ktrv-srgbprofile: cannot write folder: it is a folder; give a file name\n", true},
      {"a profile into a file", std::string("'") + KTRV_SRGBPROFILE_COMMAND + "' a3.dm/srgb.icc", 1,
       "ktrv-srgbprofile: cannot write a3.dm/srgb.icc: a3.dm is a file, not a folder\n", true},
      {"pictures into a file", std::string("'") + KTRV_SHEET_COMMAND + "'" + sb + "--pictures a3.dm ok", 1,
       "ktrv-sheet: cannot make a3.dm: it is a file, not a folder\n", true},
      {"a booklet that is a poster",
       std::string("'") + KTRV_GEOMETRY_COMMAND + "'" + sb + "--booklet --poster", 2,
       "ktrv-geometry: --booklet and --poster contradict each other; give one of them\n", true},
      {"a host job onto a folder", std::string("'") + KTRV_HOST_COMMAND + "'" + sb + "--output 'C:\\Windows'", 1,
       "ktrv-host: cannot write the job to C:\\Windows: it is a folder; give the file's name in it, such as "
       "'C:\\Windows\\job.prn'\n",
       true},
      {"a host job to a path of this machine",
       std::string("'") + KTRV_HOST_COMMAND + "'" + sb + "--output '" + root + "/host.prn'", 2,
       "ktrv-host: --output: '" + root + "/host.prn' is not a Windows path", true},
      {"a host job into a missing folder",
       std::string("'") + KTRV_HOST_COMMAND + "'" + sb + "--output 'C:\\gone\\host.prn'", 1,
       "ktrv-host: output folder C:\\gone does not exist\n", true},
      {"a job file name with a character the platform refuses",
       std::string("'") + KTRV_PRINT_COMMAND + "'" + sb + "--output 'C:\\a<b>.prn' --sample-page", 2,
       "ktrv-print: --output: 'C:\\a<b>.prn' holds '<': a Windows file or folder name takes none of < > : \" | ? *\n",
       true},
      {"a folder name with a character the platform refuses",
       std::string("'") + KTRV_HOST_COMMAND + "'" + sb + "--output 'C:\\jobs|old\\host.prn'", 2,
       "ktrv-host: --output: 'C:\\jobs|old\\host.prn' holds '|'", true},
      {"an overlay file name with a character the platform refuses",
       std::string("'") + KTRV_SETUP_COMMAND + "'" + sb + "--overlay-file 'Sample Colour Printer=C:\\Forms\\a?.bmp'", 2,
       "ktrv-setup: --overlay-file: 'C:\\Forms\\a?.bmp' holds '?'", true},
      {"a sandbox that is a file", std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox a3.dm", 1,
       "ktrv-setup: cannot install into a3.dm: it is a file, not the sandbox's folder\n", true},
      // Last: it changes the sandbox's index file.
      {"a data file in a missing folder",
       "sed -i 's/^InitDataFile2=KTRVPAPR.INI/InitDataFile2=gone\\\\KTRVPAPR.INI/' '" + sandbox +
           "/C/Windows/System32/spool/drivers/x64/3/KTRV.DAT' && '" + KTRV_INFO_COMMAND + "'" + sb +
           "--printer 'Sample Colour Printer' >/dev/null",
       1,
       "ktrv-info: the model data of Sample Colour Printer cannot be read: "
       "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\gone\\KTRVPAPR.INI is missing\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Output run = Shell(root, c.command);
    EXPECT_EQ(run.status, c.status) << run.all;
    EXPECT_NE(run.all.find(c.says, run.out.size()), std::string::npos) << run.all;
    if (c.quiet) {
      EXPECT_EQ(run.out, "") << "written before the input was refused";
    }
  }
  // The DEVMODE of another version made a ticket; nothing was written
  // where an output was refused.
  EXPECT_NE(ktrvtest::ReadHostFile(root + "/older.xml").find("psk:ISOA3"), std::string::npos);
  for (const char* none : {"none", "host.prn", "decoded", "sb/C/a<b>.prn"})
    EXPECT_FALSE(std::filesystem::exists(root + "/" + none)) << none;
}

// ktrv-sheet: a script runs as written or fails. A step of a dialog's
// script that cannot be done (a control the dialog lacks, hides or
// disables, or of another kind than the step needs; an item its list lacks
// by text or position; a trackbar position outside its range), a page that
// refuses to be left or to take the closing OK, a dialog that refuses its
// script's OK, ends the script as a failed
// action does: cancelled, the result naming the step and why, status 1,
// nothing saved. What a step gives a password edit stays masked. The
// answers ok and cancel are taken by a message box as yes and no are.
TEST_F(Commands, SheetEndsTheScriptAtAStepItCannotTake) {
  const std::string root = Root(), sandbox = root + "/sb";
  ASSERT_EQ(Shell(root, std::string("'") + KTRV_SETUP_COMMAND + "' --sandbox '" + sandbox + "'").status, 0);
  const std::string sheet = std::string("'") + KTRV_SHEET_COMMAND + "' --sandbox '" + sandbox + "' ";
  // The printer's hard disk, which the secure-print dialog needs.
  ASSERT_EQ(Shell(root, sheet + "--device click:415 ok").status, 0);
  const struct {
    const char* actions;
    std::string failed;  // "ACTION: why" or "dialog:T: STEP: why"
    std::string shown;   // a line that shows before the result, if any
  } cases[] = {
      {"--save 'dialog:600:click=9999;ok' click:117", "dialog:600: click=9999: the dialog has no control 9999", ""},
      {"'dialog:600:select=613=No such paper;ok' click:117",
       "dialog:600: select=613=No such paper: the list has no item \"No such paper\"", ""},
      {"'dialog:600:select=613=7;ok' click:117",
       "dialog:600: select=613=7: the list has no item 7 (its items are 0 to 6)", ""},
      {"page:1 'dialog:1300:select=1321=No such overlay;ok' click:261",
       "dialog:1300: select=1321=No such overlay: the list has no item \"No such overlay\"", ""},
      {"'dialog:600:click=634;ok' click:117", "dialog:600: click=634: control 634 is not shown", ""},
      {"'dialog:700:click=751;ok' click:122", "dialog:700: click=751: control 751 is disabled", ""},
      {"'dialog:600:type=613=A4;ok' click:117", "dialog:600: type=613=A4: control 613 is not an edit", ""},
      {"page:1 'dialog:1000:slide=1014=9999;cancel' 'dialog:901:click=913;cancel' click:260",
       "dialog:1000: slide=1014=9999: the trackbar has no position 9999 (it runs from 1 to 600)", ""},
      {"page:1 'dialog:1100:select=1121=4711;ok' click:223",
       "dialog:1100: select=1121=****: control 1121 is not a list", "  dialog:1100:select=1121=****;ok\n"},
      {"page:1 'dialog:1100:type=1112=Payroll;type=1121=12;ok' click:223",
       "dialog:1100: ok: the dialog refused it and stayed open", "  dialog:1100:type=1112=Payroll;type=1121=****;ok\n"},
      {"page:1 type:227:0 answer:ok page:0",
       "page:0: page 1 refused to be left (it does not take a setting shown on it)", "  answer:ok\n"},
      {"page:1 type:227:0 answer:cancel", "ok (closing the sheet): a page refused the settings",
       "  (cancelled: OK was refused)\n"},
      {"page:3", "page:3: no page 3 (the sheet's pages are 0 to 2)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actions);
    const Output run = Shell(root, sheet + c.actions);
    EXPECT_EQ(run.status, 1) << run.all;
    const std::size_t result = run.out.find("Result failed (" + c.failed + ")\n");
    EXPECT_NE(result, std::string::npos) << run.all;
    EXPECT_LT(run.out.find("  (cancelled: "), result) << run.all;
    if (!c.shown.empty()) {
      EXPECT_LT(run.out.find(c.shown), result) << run.all;
    }
    EXPECT_NE(run.all.find("ktrv-sheet: " + c.failed + "\n", run.out.size()), std::string::npos) << run.all;
    if (std::string(c.actions).starts_with("--save")) {
      EXPECT_NE(run.out.find("Not saved (an action failed)\n"), std::string::npos) << run.all;
    }
    for (const char* never : {"Result OK", "no message box came", "4711", "Saved as"})
      EXPECT_EQ(run.all.find(never), std::string::npos) << never << " in\n" << run.all;
  }
}

}  // namespace
