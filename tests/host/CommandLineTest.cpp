// The command line the commands share: an option given twice is refused
// (never the last silently winning), a share's path names its server, its
// share and a file, an output below a file is named by that file; and the
// print command's wrong command lines, each refused before any work with
// one line naming the cause and nothing left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Cli.h"
#include "CommandRun.h"
#include "HostFile.h"
#include "InstalledDriverTest.h"
#include "PngImage.h"
#include "SandboxTest.h"

namespace {

using ktrvtest::CommandRun;
using ktrvtest::RunShell;

struct Parsed {
  bool run = false;
  int exit = -1;
  std::string errors;
  std::vector<std::string> sizes, given;
};

// A command with a value option, a flag with a second name and a
// repeatable option, parsed from `words`.
Parsed Parse(std::vector<std::string> words) {
  ktrvcli::Command command("ktrv-test", "a test command");
  Parsed out;
  command.Value("--size", "N", "a size", [&](const std::string& v, std::string&) {
    out.sizes.push_back(v);
    return true;
  });
  command.Flag("--color", "colour", [] {});
  command.Alias("--colour", "--color");
  command.Value("--paper-entry", "NAME", "a paper (may be given more than once)", [&](const std::string& v, std::string&) {
    out.sizes.push_back(v);
    return true;
  });
  command.Repeatable("--paper-entry");
  words.insert(words.begin(), "ktrv-test");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  std::vector<std::string> operands;
  testing::internal::CaptureStderr();
  out.run = command.Parse(static_cast<int>(argv.size()), argv.data(), operands, out.exit);
  out.errors = testing::internal::GetCapturedStderr();
  out.given = command.Given();
  return out;
}

TEST(CommandLine, AnOptionGivenTwiceIsRefused) {
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--size", "600", "--size", "300"}, "ktrv-test: --size is given twice: '600', then '300'; give it once\n"},
      {{"--size=600", "--size", "300"}, "ktrv-test: --size is given twice: '600', then '300'; give it once\n"},
      {{"--color", "--color"}, "ktrv-test: --color is given twice; give it once\n"},
      {{"--color", "--colour"}, "ktrv-test: --colour is given twice (as --color before); give it once\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Parsed p = Parse(c.words);
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.exit, ktrvcli::kUsage);
    EXPECT_EQ(p.errors, std::string(c.message) + "(ktrv-test --help shows the options)\n");
  }
  // One that may be repeated takes every value; the options given are
  // known as written.
  const Parsed p = Parse({"--paper-entry", "A", "--size", "1", "--paper-entry", "B", "--colour"});
  EXPECT_TRUE(p.run) << p.errors;
  EXPECT_EQ(p.sizes, (std::vector<std::string>{"A", "1", "B"}));
  EXPECT_EQ(p.given, (std::vector<std::string>{"--paper-entry", "--size", "--paper-entry", "--colour"}));
}

// A share's path names a server, a share and a file in it.
TEST(CommandLine, ASharesPathNamesItsServerShareAndFile) {
  const struct {
    const char* path;
    bool taken;
  } cases[] = {
      {"\\\\server\\share\\job.prn", true},
      {"\\\\server\\share\\jobs\\job.prn", true},
      {"\\\\server\\\\job.prn", false},  // no share between the server and the file
      {"\\\\\\share\\job.prn", false},   // no server
      {"\\\\server\\share", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(ktrvcli::CheckJobOutput(c.path, error), c.taken) << error;
    if (!c.taken) {
      EXPECT_EQ(error, "'" + std::string(c.path) +
                           "' names no file on a share: give \\\\SERVER\\SHARE\\FILE, such as "
                           "'\\\\server\\share\\job.prn'");
    }
  }
}

// An output below a file is named by that file, however far up the path.
TEST(CommandLine, AnOutputBelowAFileNamesTheFile) {
  const std::string dir = ktrvtest::MakeTempDir("ktrv-hostfile");
  ktrvtest::WriteHostFile(dir + "/notes.txt", "notes\n");
  EXPECT_EQ(ktrvcli::HostFileProblem(dir + "/notes.txt/out.png"), dir + "/notes.txt is a file, not a folder");
  EXPECT_EQ(ktrvcli::HostFileProblem(dir + "/notes.txt/a/out.png"),
            "the folder " + dir + "/notes.txt/a does not exist: " + dir + "/notes.txt is a file, not a folder");
  EXPECT_EQ(ktrvcli::HostFolderProblem(dir + "/notes.txt/a/b"), dir + "/notes.txt is a file, not a folder");
  ktrvtest::RemoveTree(dir);
}

class PrintCommandLine : public ktrvtest::InstalledDriverTest {};

// Wrong command lines of the print command: the status, one line naming
// the cause (and, for a usage error, the line pointing at --help), nothing
// on standard output (no settings shown), and nothing left behind: no job
// file, nothing new in the sandbox's drive or where the command ran.
TEST_F(PrintCommandLine, WrongCommandLinesAreRefusedBeforeAnyWork) {
  std::string error;
  ktrvprint::RgbImage page;
  page.width = page.height = 8;
  page.rgb.assign(8 * 8 * 3, 0);
  const std::string work = Root() + "/work";
  std::filesystem::create_directories(work);
  ASSERT_TRUE(ktrvprint::SavePng(Root() + "/page.png", page, error)) << error;
  // The 32-bit helper named where none stands, as where the x86 build is missing.
  const std::string print = std::string("cd '") + work + "' && KTRV_X86_PRINT='" + Root() + "/none' '" +
                            KTRV_PRINT_COMMAND + "' --sandbox '" + Root() + "' ";
  const std::string image = " '" + Root() + "/page.png'";
  const std::string hint = "(ktrv-print --help shows the options)\n";
  const struct {
    std::string arguments;
    int status;
    std::string says;
  } cases[] = {
      {"--list --paper A4", 2,
       "ktrv-print: --list prints nothing, so --paper has no meaning beside it; give --list alone (or with "
       "--sandbox)\n" + hint},
      {"--list --printer 'Sample A3 Printer'", 2,
       "ktrv-print: --list prints nothing, so --printer has no meaning beside it; give --list alone (or with "
       "--sandbox)\n" + hint},
      {"--list" + image, 2,
       "ktrv-print: --list prints nothing, so '" + Root() +
           "/page.png' has no meaning beside it; give --list alone (or with --sandbox)\n" + hint},
      {"--resolution 600 --resolution 300" + image, 2,
       "ktrv-print: --resolution is given twice: '600', then '300'; give it once\n" + hint},
      {"--tray 'Tray 1' --tray=Letterhead" + image, 2,
       "ktrv-print: --tray is given twice: 'Tray 1', then 'Letterhead'; give it once\n" + hint},
      {"--mono --mono" + image, 2, "ktrv-print: --mono is given twice; give it once\n" + hint},
      {"--output '\\\\server\\\\job.prn'" + image, 2,
       "ktrv-print: --output: '\\\\server\\\\job.prn' names no file on a share: give \\\\SERVER\\SHARE\\FILE, "
       "such as '\\\\server\\share\\job.prn'\n" + hint},
      {"--x86 --output 'C:\\x86.prn'" + image, 1,
       "ktrv-print: KTRV_X86_PRINT names " + Root() + "/none, which is not a program that can be run\n"},
      {"--tray Glossy --printer 'Sample Mono Printer'" + image, 1,
       "ktrv-print: Sample Mono Printer (ZEV STRATAFAX M2605) has no paper source \"Glossy\" (sources: "
       "Automatically Select, Manual Feed, Tray 1, Plain, Recycled, Letterhead)\n"},
  };
  const auto drive = [&] {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root() + "/C"))
      files.push_back(entry.path().string());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) files.push_back(entry.path().string());
    return files;
  };
  const std::vector<std::string> before = drive();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string errors = Root() + "/errors.txt";
    // Its error stream apart from its output (RunShell joins the two).
    const CommandRun run = RunShell("{ { " + print + c.arguments + "; } 2>'" + errors + "'; }");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, "") << "written before the command line was refused";
    EXPECT_EQ(ktrvtest::ReadHostFile(errors), c.says);
    std::filesystem::remove(errors);
    EXPECT_EQ(drive(), before) << "left behind";
  }
}

}  // namespace
