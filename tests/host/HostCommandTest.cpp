// ktrv-host run on a sandbox whose printer has the fake graphics DLL: it
// prints the geometry the driver reports and the bands it walks, and says
// plainly what it cannot do.
#include <array>
#include <cstdio>
#include <memory>

#include "HostTestSupport.h"

namespace {

using hosttest::HostTest;

struct CommandRun {
  // Stays -1 when popen fails or the command did not exit normally.
  int status = -1;
  std::string output;  // stdout and stderr
};

CommandRun RunCommand(const std::string& arguments) {
  CommandRun run;
  // 2>&1 sends stderr into the same pipe, so error messages land in output.
  std::string command = std::string(KTRV_HOST_COMMAND) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) run.output += buffer.data();
  int status = ::pclose(pipe);
  // An exit by signal is mapped to -1, which no case expects.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// With 32-row bands a 90-row page walks three bands, and the third is printed as rows 64 to 96,
// past the page's last row.
TEST_F(HostTest, CommandPrintsGeometryAndBands) {
  CommandRun run =
      RunCommand("--sandbox '" + Root() + "' --printer 'Host Test Printer' --blank-pages 2 --output 'C:\\Jobs\\c.prn'");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"Graphics DLL: C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KTRVTEST_GDIDRV.DLL",
        "DEVMODE: paper 9, orientation 1", "  printable page 120 x 90 pixels, 30 x 22 mm", "  resolution 100 x 100 dpi",
        "  paper 140 x 110 pixels, printable area at (10, 10)", "  margins left 10, top 10, right 10, bottom 10 pixels",
        "Surface: device-managed 120 x 32, banding, hooks BITBLT STRETCHBLT TEXTOUT PAINT "
        "STROKEPATH COPYBITS STRETCHBLTROP",
        "Page 2: 3 bands", "  band 3: (0, 64)-(120, 96)", "Job file: C:\\Jobs\\c.prn"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << "\n" << run.output;
  }
}

// The cases show status 1 for problems with the printer or its driver and status 2 for arguments
// the command cannot parse.
TEST_F(HostTest, CommandReportsWhatItCannotDo) {
  struct Case {
    const char* arguments;
    int status;
    const char* message;
  } cases[] = {
      {"--printer 'Nobody'", 1, "ktrv-host: unknown printer Nobody; installed: Host Test Printer"},
      {"--printer 'Host Test Printer' --nup 2x2", 1,
       "--nup needs a DEVMODE of this driver system; Host Test Printer (Host Test Driver) has none"},
      {"--printer 'Host Test Printer' --paper A4", 1, "Host Test Printer (Host Test Driver) names no papers; give a paper id"},
      {"--printer 'Host Test Printer' --orientation sideways", 2,
       "ktrv-host: --orientation: 'sideways' is not one of portrait or landscape"},
      {"--printer 'Host Test Printer' stray", 2, "ktrv-host: unexpected argument 'stray'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Every case runs against the same sandbox, with its own arguments after --sandbox.
    CommandRun run = RunCommand("--sandbox '" + Root() + "' " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

}  // namespace
