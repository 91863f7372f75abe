// What the commands refuse before they act: for each command a table of
// wrong command lines and wrong inputs, each ending with the status the
// commands share (2 a wrong command line, 1 refused), one line on the error
// stream that names the cause, nothing on standard output and nothing left
// behind; ktrv-setup refusing leaves the sandbox as it was and makes none;
// ktrv-app saves one printer's DEVMODE; outputs onto a full device fail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DriverDevmode.h"
#include "SandboxTest.h"
#include "platform/Win32.h"

namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;
  std::string out, err;
};

// Runs `command` with the shell in `folder`.
Output RunIn(const std::string& folder, const std::string& command) {
  Output run;
  const std::string errors = folder + "/.stderr";
  FILE* pipe = ::popen(("cd '" + folder + "' && { " + command + "\n} 2>'" + errors + "'").c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) run.out += buffer.data();
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ktrvtest::ReadHostFile(errors);
  fs::remove(errors);
  return run;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Every file and folder under `root` with its bytes (a folder's as "/").
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(root).string();
    if (name == ".stderr") continue;
    files[name] = it->is_directory() ? std::string("/") : ktrvtest::ReadHostFile(it->path().string());
  }
  return files;
}

// What differs between two snapshots, for the failure message.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string text;
  for (const auto& [name, bytes] : after) {
    auto it = before.find(name);
    if (it == before.end()) text += "  made " + name + "\n";
    else if (it->second != bytes) text += "  changed " + name + "\n";
  }
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) text += "  removed " + name + "\n";
  return text;
}

class ToolRefusals : public ktrvtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    m_sandbox = Root() + "/sb";
    const Output install = RunIn(Root(), Quoted(KTRV_SETUP_COMMAND) + " --sandbox " + Quoted(m_sandbox));
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }
  std::string Command(const char* path, bool sandboxed = true) const {
    return Quoted(path) + (sandboxed ? " --sandbox " + Quoted(m_sandbox) : std::string()) + " ";
  }

  std::string m_sandbox;
};

struct Refusal {
  const char* what;
  std::string command;
  int status;
  std::string says;  // the start of the one line on the error stream, after the command's name
};

// Runs each row in Root(): status, the message on the first line of the
// error stream, nothing on standard output, and Root() (the sandbox in it
// too) exactly as it was.
void ExpectRefusals(const std::string& root, const std::vector<Refusal>& rows) {
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.what);
    const auto before = Snapshot(root);
    const Output run = RunIn(root, row.command);
    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    EXPECT_EQ(run.err.rfind(row.says, 0), 0u) << run.err;
    const std::size_t lines = static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n'));
    // A wrong command line adds where the options are shown.
    EXPECT_EQ(lines, row.status == 2 ? 2u : 1u) << run.err;
    if (row.status == 2) {
      EXPECT_NE(run.err.find("--help shows the options)\n"), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out, "") << "written before the refusal";
    EXPECT_EQ(Differences(before, Snapshot(root)), "");
  }
}

TEST_F(ToolRefusals, SetupRefusesBeforeItChangesAnything) {
  // Its temporary folders in the folder compared too.
  fs::create_directory(Root() + "/tmp");
  fs::create_directory(Root() + "/empty");
  const std::string setup = "TMPDIR=\"$PWD/tmp\" " + Command(KTRV_SETUP_COMMAND, false);
  const std::string sb = setup + "--sandbox " + Quoted(m_sandbox) + " ";
  const std::string fresh = setup + "--sandbox new ";
  const std::string printers = "installed: Sample Colour Printer, Sample A3 Printer, Sample Mono Printer";
  const std::string tooWide = "'Sheet,3000,100'";
  const std::string tooWideSays = "ktrv-setup: user paper 'Sheet' of 3000.0 x 100.0 mm fits none of the installed "
                                  "printers (Sample Colour Printer takes 90.0 x 148.0 to 215.9 x 355.6 mm";
  ktrvtest::WriteHostFile(Root() + "/note.txt", "a file");
  ExpectRefusals(Root(), {
      {"an overlay for a printer there is none of, on a new sandbox", fresh + "--overlay-file 'Nope=C:\\x.bmp'", 1,
       "ktrv-setup: --overlay-file: unknown printer Nope; " + printers + "; nothing was installed\n"},
      {"a paper no printer takes, on a new sandbox", fresh + "--user-paper " + tooWide, 1, tooWideSays},
      {"a new sandbox below folders not there", setup + "--sandbox a/b/new --user-paper " + tooWide, 1, tooWideSays},
      {"a paper no printer takes, into an empty folder", setup + "--sandbox empty --user-paper " + tooWide, 1,
       tooWideSays},
      {"an overlay for a printer there is none of, into an empty folder",
       setup + "--sandbox empty --overlay-file 'Nope=C:\\x.bmp'", 1,
       "ktrv-setup: --overlay-file: unknown printer Nope; " + printers + "; nothing was installed or changed\n"},
      {"a paper first, then an overlay for a printer misspelt",
       sb + "--user-paper 'Half Note,100,150' --overlay-file 'Sample Mono Pritner=C:\\forms\\x.bmp'", 1,
       "ktrv-setup: --overlay-file: unknown printer Sample Mono Pritner; " + printers +
           "; nothing was installed or changed\n"},
      {"an overlay first, then a paper no printer takes",
       sb + "--overlay-file 'Sample Mono Printer=C:\\forms\\x.bmp' --user-paper 'Card,100,150' --user-paper " +
           tooWide,
       1, tooWideSays},
      {"two overlay files for one printer",
       sb + "--overlay-file 'Sample Mono Printer=C:\\a.bmp' --overlay-file 'sample mono printer=C:\\b.bmp'", 2,
       "ktrv-setup: --overlay-file: 'sample mono printer=C:\\b.bmp': printer 'sample mono printer' is given an "
       "overlay file twice; give it once\n"},
      {"a sandbox below a file", setup + "--sandbox note.txt/sb", 1,
       "ktrv-setup: cannot install into note.txt/sb: note.txt is a file, not a folder\n"},
  });
  // What the refused commands would have done is done when asked alone, a
  // new sandbox made in its place with nothing left beside it.
  for (const char* folder : {"new", "empty"}) {
    SCOPED_TRACE(folder);
    const Output run = RunIn(Root(), setup + "--sandbox " + folder + " --user-paper 'Half Note,100,150'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ktrvtest::ReadHostFile(Root() + "/" + folder + "/C/ProgramData/Pelmark/Drv/KTRV/KTRV.INI").size(), 0u);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(Root()))
    EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
  EXPECT_TRUE(fs::is_empty(Root() + "/tmp"));
  Output run;
  run = RunIn(Root(), sb + "--overlay-file 'Sample Mono Printer=C:\\forms\\x.bmp' --user-paper 'Card,100,150'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Printer 'Sample Mono Printer' lays the overlay file C:\\forms\\x.bmp over every page"),
            std::string::npos)
      << run.out;
}

TEST_F(ToolRefusals, AppRefusesAnOutputItCannotWriteBeforeAnyWork) {
  const std::string app = Command(KTRV_APP_COMMAND) + "--no-convert ";
  ktrvtest::WriteHostFile(Root() + "/note.txt", "a file");
  fs::create_directory(Root() + "/folder");
  ExpectRefusals(Root(), {
      {"onto a folder", app + "--save-devmode folder", 1,
       "ktrv-app: cannot write folder: it is a folder; give a file name\n"},
      {"into a missing folder", app + "--save-devmode none/a.dm", 1,
       "ktrv-app: cannot write none/a.dm: the folder none does not exist\n"},
      {"below a file", app + "--save-devmode note.txt/a.dm", 1,
       "ktrv-app: cannot write note.txt/a.dm: note.txt is a file, not a folder\n"},
      {"two printers into one file",
       app + "--printer 'Sample A3 Printer' --printer 'Sample Mono Printer' --save-devmode a.dm", 2,
       "ktrv-app: --save-devmode keeps the DEVMODE of one printer; 2 are given with --printer\n"},
      {"a paper named twice", app + "--paper A4 --custom 100x200", 2,
       "ktrv-app: --paper and --custom both name the paper; give one of them\n"},
  });
}

// The model a saved DEVMODE is of (its private part's model name).
std::string ModelOf(const std::string& bytes) {
  if (bytes.size() != kDriverDevmodeSize) return "(" + std::to_string(bytes.size()) + " bytes)";
  DriverDevmode dm;
  std::memcpy(&dm, bytes.data(), sizeof dm);
  std::string model;
  for (const auto c : dm.Private.ModelName) {
    if (!c) break;
    model += static_cast<char>(c);
  }
  return model;
}

// One DEVMODE, of the printer given or of the commands' default printer
// when every printer is shown; written once and said so. A full device is
// a failure said once, and what stands at the path is kept.
TEST_F(ToolRefusals, AppSavesOnePrintersDevmode) {
  const std::string app = Command(KTRV_APP_COMMAND) + "--no-convert ";
  for (const auto& [options, model] :
       {std::pair<std::string, std::string>{"", "ZEV STRATAFAX C2610"},
        {"--printer 'Sample Mono Printer' ", "ZEV STRATAFAX M2605"}}) {
    SCOPED_TRACE(options);
    fs::remove(Root() + "/saved.dm");
    const Output run = RunIn(Root(), app + options + "--save-devmode saved.dm");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ModelOf(ktrvtest::ReadHostFile(Root() + "/saved.dm")), model);
    const std::size_t said = run.out.find("DEVMODE saved to saved.dm\n");
    EXPECT_NE(said, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("DEVMODE saved", said + 1), std::string::npos) << run.out;
  }
  // Through a link, so that the device itself is never what a fault would
  // take away.
  fs::create_symlink("/dev/full", Root() + "/full");
  const Output run = RunIn(Root(), app + "--printer 'Sample Mono Printer' --save-devmode full");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "ktrv-app: cannot write full: No space left on device\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Root() + "/full")));
}

TEST_F(ToolRefusals, GeometryRefusesContradictingLayouts) {
  const std::string geometry = Command(KTRV_GEOMETRY_COMMAND);
  ExpectRefusals(Root(), {
      {"a poster in N-up", geometry + "--poster --nup 4", 2,
       "ktrv-geometry: --poster and --nup both lay out the sheet; give one of them\n"},
      {"a booklet in N-up", geometry + "--booklet --nup 4", 2,
       "ktrv-geometry: --booklet and --nup both lay out the sheet; give one of them\n"},
      {"four pages a side without a booklet", geometry + "--two-up", 2, "ktrv-geometry: --two-up needs --booklet\n"},
      {"right to left without a booklet", geometry + "--right-to-left --nup 2", 2,
       "ktrv-geometry: --right-to-left needs --booklet\n"},
      {"an order without N-up", geometry + "--order 2", 2,
       "ktrv-geometry: --order needs --nup with more than one page per sheet\n"},
      {"an order of one page a sheet", geometry + "--nup 1 --order 2", 2,
       "ktrv-geometry: --order needs --nup with more than one page per sheet\n"},
      {"a paper named twice", geometry + "--paper A4 --custom 100x200", 2,
       "ktrv-geometry: --paper and --custom both name the paper; give one of them\n"},
      {"a binding margin past 30 mm", geometry + "--binding 1,301", 2,
       "ktrv-geometry: --binding: '1,301' is not EDGE,WIDTH with an edge from 1 to 4 and a width from 0 to 300 "
       "(0.1 mm)\n"},
  });
  const Output help = RunIn(Root(), geometry + "--help");
  EXPECT_NE(help.out.find("margin width 0-300 in 0.1 mm"), std::string::npos) << help.out;
}

// The paper a page fitted to another paper is printed on is named; a page
// printed on its own paper names none.
TEST_F(ToolRefusals, GeometryNamesThePaperPrintedOn) {
  const std::string geometry = Command(KTRV_GEOMETRY_COMMAND) + "--paper A4 ";
  Output run = RunIn(Root(), geometry + "--fit A5");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Device page 3296 x 4760 pixels (printable 3296 x 4760 in paper orientation), plane 3296 x "
                         "4760; printed on paper 11\n"),
            std::string::npos)
      << run.out;
  run = RunIn(Root(), geometry);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("plane 4760 x 6814\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("printed on"), std::string::npos) << run.out;
}

// Colours outside what the help allows; a colour's size is its colour
// space's, one value for grey and four for CMYK (three for the connection
// space), before the profile is shown.
TEST_F(ToolRefusals, IccTakesColoursOfTheProfilesSpace) {
  const std::string icc = Command(KTRV_ICC_COMMAND, false);
  const std::string srgb = " /usr/share/color/icc/sRGB.icc ";
  const std::string grey = " /usr/share/color/icc/Gray-CIE_L.icc ";
  const std::string cmyk = " '" + std::string(KTRV_ICC_FIXTURE_DIR) + "/prtr_v2_cmyk.icc' ";
  ExpectRefusals(Root(), {
      {"not a number", icc + srgb + "nan,0,0", 2,
       "ktrv-icc: 'nan,0,0': nan is not a device value (a number from 0 to 1)\n"},
      {"an infinite value", icc + srgb + "0,inf,0", 2,
       "ktrv-icc: '0,inf,0': inf is not a device value (a number from 0 to 1)\n"},
      {"a value above 1", icc + srgb + "1.5,0,0", 2,
       "ktrv-icc: '1.5,0,0': 1.5 is not a device value (a number from 0 to 1)\n"},
      {"a value below 0", icc + srgb + "0,0,-0.25", 2,
       "ktrv-icc: '0,0,-0.25': -0.25 is not a device value (a number from 0 to 1)\n"},
      {"past a float's range", icc + srgb + "1e40,0,0", 2, "ktrv-icc: '1e40,0,0': 1e40 is not a device value"},
      {"a connection-space value that is no number", icc + "-b" + srgb + "50,nan,0", 2,
       "ktrv-icc: '50,nan,0': nan is not a finite number\n"},
      {"three values for CMYK", icc + cmyk + "0,0,1", 2,
       "ktrv-icc: '0,0,1': expected 4 comma-separated numbers for this profile's colour space\n"},
      {"three values for grey", icc + grey + "0.5,0.5,0.5", 2,
       "ktrv-icc: '0.5,0.5,0.5': expected 1 comma-separated numbers for this profile's colour space\n"},
      {"four values for the connection space of CMYK", icc + "-b" + cmyk + "50,0,0,0", 2,
       "ktrv-icc: '50,0,0,0': expected 3 comma-separated numbers for this profile's connection space\n"},
  });
  const struct {
    std::string command, shows;
  } taken[] = {
      {icc + cmyk + "0,0,0,1", "  'CMYK' 0.000000 0.000000 0.000000 1.000000 -> 'Lab ' "},
      {icc + grey + "0.5", "  'GRAY' 0.500000 -> 'Lab ' 50.000000 0.000000 0.000000\n"},
      {icc + "-b" + cmyk + "50,0,0", "  'Lab ' 50.000000 0.000000 0.000000 -> 'CMYK' "},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.command);
    const Output run = RunIn(Root(), c.command);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.shows), std::string::npos) << run.out;
  }
}

TEST_F(ToolRefusals, BuildAndColourToolsNameTheCause) {
  const std::string pictures = Command(KTRV_LANGPICTURES_COMMAND, false);
  const std::string ccm = Command(KTRV_CCM_COMMAND, false);
  const std::string gamut = Command(KTRV_GAMUT_COMMAND, false);
  ktrvtest::WriteHostFile(Root() + "/note.txt", "a file");
  ExpectRefusals(Root(), {
      {"pictures into a missing folder", pictures + "none", 1,
       "ktrv-langpictures: cannot write into none: the folder none does not exist\n"},
      {"pictures into a file", pictures + "note.txt", 1,
       "ktrv-langpictures: cannot write into note.txt: note.txt is a file, not a folder\n"},
      {"pictures into two folders", pictures + "a b", 2, "ktrv-langpictures: unexpected argument 'b'\n"},
      {"an option pictures take none of", pictures + "--out a", 2, "ktrv-langpictures: unknown option --out\n"},
      {"a parameter there is none of", ccm + "--set bogus=1 255,0,0", 2,
       "ktrv-ccm: --set bogus=1: unknown parameter bogus (--list-parameters shows them)\n"},
      {"a parameter without a value", ccm + "--set gamma-r 255,0,0", 2,
       "ktrv-ccm: --set gamma-r: it is not NAME=VALUE\n"},
      {"a byte parameter out of range", ccm + "--set focal-l-r=300 255,0,0", 2,
       "ktrv-ccm: --set focal-l-r=300: the value is not a whole number 0..255\n"},
      {"a parameter set twice", ccm + "--set gamma-r=1 --set gamma-r=2 255,0,0", 2,
       "ktrv-ccm: --set gamma-r is given twice; give it once\n"},
      {"an ink set given twice", ccm + "--inks 3 --inks 4 255,0,0", 2,
       "ktrv-ccm: --inks is given twice; give it once\n"},
      {"no colour", ccm + "--inks 3", 2, "ktrv-ccm: missing R,G,B...\n"},
      {"a gamut picture into a missing folder", gamut + "none/g.png", 1,
       "ktrv-gamut: cannot write none/g.png: the folder none does not exist\n"},
      {"two gamut pictures", gamut + "a.png b.png", 2,
       "ktrv-gamut: unexpected argument 'b.png' (one picture is written: a.png)\n"},
      {"hues given twice", gamut + "--hues 1 --hues 2 g.png", 2, "ktrv-gamut: --hues is given twice; give it once\n"},
      {"no picture", gamut + "--inks 3", 2, "ktrv-gamut: missing OUT.png\n"},
  });
  const Output help = RunIn(Root(), pictures + "--help");
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: ktrv-langpictures [options] OUTPUT_FOLDER\n", 0), 0u) << help.out;
  EXPECT_TRUE(Snapshot(Root()).count("note.txt") && !fs::exists(Root() + "/--help"));
}

// A ticket is held to what --validate holds it to; a document or DEVMODE
// written onto a full device fails, whatever the stream kept back.
TEST_F(ToolRefusals, PtRefusesWhatIsNoTicketAndAFullDevice) {
  const std::string pt = Command(KTRV_PT_COMMAND);
  ASSERT_EQ(RunIn(Root(), pt + "ticket --out ticket.xml").status, 0);
  ASSERT_EQ(RunIn(Root(), pt + "capabilities --out caps.xml").status, 0);
  ktrvtest::WriteHostFile(Root() + "/x.xml", "<x/>");
  ExpectRefusals(Root(), {
      {"an element of no schema", pt + "devmode x.xml", 1,
       "ktrv-pt: x.xml is no PrintTicket: line 1: the root is neither psf:PrintTicket nor psf:PrintCapabilities\n"},
      {"capabilities as a ticket", pt + "devmode caps.xml", 1,
       "ktrv-pt: caps.xml is no PrintTicket: its root is psf:PrintCapabilities\n"},
      {"a base ticket of no schema", pt + "capabilities --base x.xml", 1,
       "ktrv-pt: x.xml is no PrintTicket: line 1: the root is neither"},
  });
  for (const std::string& command : {pt + "ticket --out /dev/full", pt + "devmode ticket.xml --out /dev/full"}) {
    SCOPED_TRACE(command);
    const Output run = RunIn(Root(), command);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "ktrv-pt: cannot write /dev/full: No space left on device\n");
  }
}

}  // namespace
