// Files from outside where a file should be that are no files: a FIFO and a
// folder at each path the system reads (caches and their checksum, the
// registry file, the index file, model and common INI files, the settings
// INI, the capability file, the dither module, transform caches, the
// overlay file, the interface DLL and the modules a job loads, images, text
// files, tickets, DEVMODE files, profiles, colour table images). Every
// command ends within its time: a cache is rebuilt in a FIFO's place, a job
// that does without the file prints the same bytes, a job that cannot do
// without it fails, and a command that refuses it names the path (a missing
// index file too).
// And the documents ktrv-pt --validate holds to the provider's limits, and
// takes as the provider does.
//
// Each command runs under timeout(1), so a FIFO that is waited on again
// fails the case (status 124) instead of hanging the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "CommandRun.h"
#include "PngImage.h"
#include "SandboxTest.h"

namespace {

// Under timeout(1): status 124 when the command had to be killed.
ktrvtest::CommandRun Timed(const std::string& command) { return ktrvtest::RunShell("timeout 20 " + command); }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PrintTicket's start tag with the namespaces a ticket declares.
const std::string kTicketOpen =
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "version=\"1\">";

// The document file `path` checked by --validate and converted by the
// provider of the sandbox's printer.
std::pair<ktrvtest::CommandRun, ktrvtest::CommandRun> ValidatedAndConverted(const std::string& sandbox,
                                                                            const std::string& path) {
  return {Timed(Quoted(KTRV_PT_COMMAND) + " --validate " + Quoted(path)),
          Timed(Quoted(KTRV_PT_COMMAND) + " --sandbox " + Quoted(sandbox) + " devmode " + Quoted(path))};
}

class OutsideFiles : public ktrvtest::SandboxTest {
 protected:
  // A sandbox with the sample driver installed and one job printed, so that
  // every cache the system writes is there.
  void Install() {
    m_pristine = Root() + "/pristine";
    m_page = Root() + "/page.png";
    ktrvprint::RgbImage page;
    page.width = page.height = 16;
    page.rgb.assign(16 * 16 * 3, 200);
    std::string error;
    ASSERT_TRUE(ktrvprint::SavePng(m_page, page, error)) << error;
    ASSERT_EQ(Timed(Quoted(KTRV_SETUP_COMMAND) + " --sandbox " + Quoted(m_pristine) +
                    " --overlay-file 'Sample Colour Printer=C:\\Forms\\form.bmp' --user-paper 'A5 Wide,148,210,1'")
                  .status,
              0);
    const ktrvtest::CommandRun job = Timed(Print(m_pristine));
    ASSERT_EQ(job.status, 0) << job.output;
    ASSERT_GT(FileBytes(m_pristine + "/C/job.prn").size(), 1000u);
  }
  std::string Print(const std::string& sandbox, const std::string& options = "--output 'C:\\job.prn'") const {
    return Quoted(KTRV_PRINT_COMMAND) + " --sandbox " + Quoted(sandbox) + " " + options + " " + Quoted(m_page);
  }
  std::string m_pristine, m_page;
};

constexpr const char* kDriverFolder = "C/Windows/System32/spool/drivers/x64/3/";
constexpr const char* kCacheFolder = "C/ProgramData/Pelmark/Drv/KTRV/";

enum class Command {
  kPrint,
  kPrintSpooled,    // without --output: to the spool folder
  kPrintUserPaper,  // on the user paper the sandbox was set up with
  kPrintFile,
  kSheet,  // the document sheet opened and closed with OK
  kTicketToDevmode,
  kDevmodeToTicket,
  kValidate,
  kProfile,
  kColourTables
};

TEST_F(OutsideFiles, FifosAndFoldersWhereFilesShouldBe) {
  Install();
  struct Spot {
    const char* what;
    std::string path;  // in the sandbox
    Command command;
    int status;        // for a FIFO and a folder alike, unless below
    int folderStatus;  // -1: as `status`
    const char* named;  // the path as a failure's message names it; null: no message on it
    bool rebuilt;       // a FIFO's place holds a regular file afterwards
    bool says = true;   // the message says what stands there
    int missingStatus = -1;  // the file removed as well; -1: not tried
  } const spots[] = {
      {"the common cache", std::string(kCacheFolder) + "KTRVDITH.cah", Command::kPrint, 0, 1,
       "KTRVDITH.cah is a folder", true, false},
      {"its checksum file", std::string(kCacheFolder) + "KTRVDITH.cah.sum", Command::kPrint, 0, 1,
       "KTRVDITH.cah.sum cannot be opened (error 5)", true, false},
      {"a model cache", std::string(kCacheFolder) + "KTRVC26D.cah", Command::kPrint, 0, 1, "KTRVC26D.cah is a folder",
       true, false},
      {"a transform cache", "C/Users/User/AppData/Local/Pelmark/Drv/KTRV/KTRVCMS0.BIN", Command::kPrint, 0, -1,
       nullptr, true},
      {"the registry file", ".platform/registry.hive", Command::kPrint, 1, -1, "/.platform/registry.hive", false},
      {"the index file", std::string(kDriverFolder) + "KTRV.DAT", Command::kPrint, 1, -1, "\\KTRV.DAT", false, true,
       1},
      // The interface DLL: the printer cannot be opened, and the command
      // names the module's path and what stands there.
      {"the interface DLL", std::string(kDriverFolder) + "KTRV_UI.DLL", Command::kPrint, 1, -1,
       "interface DLL C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KTRV_UI.DLL", false},
      {"the interface DLL, for the sheet", std::string(kDriverFolder) + "KTRV_UI.DLL", Command::kSheet, 1, -1,
       "interface DLL C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KTRV_UI.DLL", false},
      {"the model's shipped file", std::string(kDriverFolder) + "KTRVC26D.INI", Command::kPrint, 1, -1,
       "\\KTRVC26D.INI", false},
      {"the model's site file", std::string(kDriverFolder) + "KTRVC26C.INI", Command::kPrint, 1, -1, "\\KTRVC26C.INI",
       false},
      {"the common paper list", std::string(kDriverFolder) + "KTRVPAPR.INI", Command::kPrint, 1, -1,
       "\\KTRVPAPR.INI", false, true, 1},
      // (A folder there is the spool folder.)
      {"the spool folder", "C/Windows/System32/spool/PRINTERS", Command::kPrintSpooled, 1, 0,
       "spool folder C:\\Windows\\System32\\spool\\PRINTERS", false, false},
      // Data the job does without, as without a missing file, unless the
      // user's paper is asked for.
      {"the settings INI", std::string(kCacheFolder) + "KTRV.INI", Command::kPrint, 0, -1, nullptr, false},
      {"the settings INI, for a user paper", std::string(kCacheFolder) + "KTRV.INI", Command::kPrintUserPaper, 1, -1,
       "\\KTRV.INI", false},
      {"the capability file", std::string(kDriverFolder) + "KTRV.CAP", Command::kPrint, 0, -1, nullptr, false},
      {"the dither module", std::string(kDriverFolder) + "KTRVDITH.DLL", Command::kPrint, 0, -1, nullptr, false},
      // Modules the job needs, there but not to be loaded, and the overlay
      // file the printer's settings name: the job fails naming them, the
      // modules by their paths with what stands there.
      {"the colour engine", std::string(kDriverFolder) + "KTRVCMSC.DLL", Command::kPrint, 1, -1,
       "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KTRVCMSC.DLL is ", false},
      {"the colour data module", std::string(kDriverFolder) + "KTRVCMDT.DLL", Command::kPrint, 1, -1,
       "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KTRVCMDT.DLL is ", false},
      {"the colour module", std::string(kDriverFolder) + "KTRVCMSU.DLL", Command::kPrint, 1, -1,
       "the colour module C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KTRVCMSU.DLL is ", false},
      {"the compression module", std::string(kDriverFolder) + "KTRVSQMU.DLL", Command::kPrint, 1, -1,
       "the compression module C:\\Windows\\System32\\spool\\drivers\\x64\\3\\KTRVSQMU.DLL is ", false},
      {"the overlay file", "C/Forms/form.bmp", Command::kPrint, 1, -1, "C:\\Forms\\form.bmp cannot be read (error 5)",
       false, false},
      // Files named on the command line.
      {"an image", "in/page.png", Command::kPrintFile, 1, -1, "in/page.png", false},
      {"a text file", "in/notes.txt", Command::kPrintFile, 1, -1, "in/notes.txt", false},
      {"a ticket", "in/ticket.xml", Command::kTicketToDevmode, 1, -1, "in/ticket.xml", false},
      {"a DEVMODE file", "in/saved.devmode", Command::kDevmodeToTicket, 1, -1, "in/saved.devmode", false},
      {"a document to validate", "in/caps.xml", Command::kValidate, 1, -1, "in/caps.xml", false},
      {"a profile", "in/profile.icc", Command::kProfile, 1, -1, "in/profile.icc", false},
      {"a colour table image", "in/tables.bin", Command::kColourTables, 1, -1, "in/tables.bin", false},
  };
  const std::string sandbox = Root() + "/case";
  enum class Stands { kFifo, kFolder, kNothing };
  for (const Spot& spot : spots) {
    for (const Stands stands : {Stands::kFifo, Stands::kFolder, Stands::kNothing}) {
      if (stands == Stands::kNothing && spot.missingStatus < 0) continue;
      const bool fifo = stands == Stands::kFifo;
      SCOPED_TRACE(std::string(spot.what) + (fifo ? ": a FIFO" : stands == Stands::kFolder ? ": a folder" : ": missing"));
      ktrvtest::RemoveTree(sandbox);
      std::filesystem::copy(m_pristine, sandbox, std::filesystem::copy_options::recursive);
      const std::string path = sandbox + "/" + spot.path;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::filesystem::remove_all(path);
      if (stands != Stands::kNothing) {
        ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0644) : ::mkdir(path.c_str(), 0755), 0);
      }
      const std::string sb = " --sandbox " + Quoted(sandbox) + " ";
      std::string command;
      switch (spot.command) {
        case Command::kPrint: command = Print(sandbox); break;
        case Command::kPrintSpooled: command = Print(sandbox, ""); break;
        case Command::kPrintUserPaper: command = Print(sandbox, "--output 'C:\\job.prn' --paper 'A5 Wide'"); break;
        case Command::kPrintFile: command = Quoted(KTRV_PRINT_COMMAND) + sb + Quoted(path); break;
        case Command::kSheet: command = Quoted(KTRV_SHEET_COMMAND) + sb + "ok"; break;
        case Command::kTicketToDevmode: command = Quoted(KTRV_PT_COMMAND) + sb + "devmode " + Quoted(path); break;
        case Command::kDevmodeToTicket: command = Quoted(KTRV_PT_COMMAND) + sb + "ticket --devmode " + Quoted(path); break;
        case Command::kValidate: command = Quoted(KTRV_PT_COMMAND) + " --validate " + Quoted(path); break;
        case Command::kProfile: command = Quoted(KTRV_ICC_COMMAND) + " " + Quoted(path); break;
        case Command::kColourTables: command = Quoted(KTRV_CCM_COMMAND) + " --tables " + Quoted(path) + " 1,2,3"; break;
      }
      const ktrvtest::CommandRun run = Timed(command);
      ASSERT_NE(run.status, 124) << "the command waited on the FIFO";
      const int status = stands == Stands::kNothing        ? spot.missingStatus
                         : fifo || spot.folderStatus < 0 ? spot.status
                                                           : spot.folderStatus;
      EXPECT_EQ(run.status, status) << run.output;
      if (spot.named && run.status != 0) {
        EXPECT_NE(run.output.find(spot.named), std::string::npos) << run.output;
        if (spot.says && stands != Stands::kNothing) {
          EXPECT_NE(run.output.find(fifo ? "not a regular file" : "folder"), std::string::npos) << run.output;
        }
      }
      // A job that goes on without the file prints what it prints with it.
      if (spot.command == Command::kPrint && run.status == 0) {
        EXPECT_EQ(FileBytes(sandbox + "/C/job.prn"), FileBytes(m_pristine + "/C/job.prn")) << "the job's bytes";
      }
      if (stands == Stands::kNothing) continue;
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      if (fifo && spot.rebuilt) {
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "rebuilt in the FIFO's place";
      }
    }
  }
}

// What the provider refuses, --validate refuses, by the limit it passes;
// the documents of the findings are refused before libxml2 reads them.
TEST_F(OutsideFiles, ValidateHoldsDocumentsToTheProvidersLimits) {
  const std::string open = "<?xml version=\"1.0\"?><psf:PrintTicket xmlns:psf="
                           "\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" version=\"1\"";
  const std::string close = "</psf:PrintTicket>";
  std::string entities = "<!DOCTYPE psf:PrintTicket [<!ENTITY e \"" + std::string(1000, 'x') + "\">]>" + open + ">";
  while (entities.size() < 200 * 1024) entities += "&e;";
  entities += close;
  std::string attributes = open;
  for (int i = 0; i < 80000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  attributes += ">" + close;
  std::string nested = open + ">";
  for (int i = 0; i < 10000; ++i) nested += "<psf:Feature name=\"psk:JobDuplexAllDocumentsContiguously\">";
  for (int i = 0; i < 10000; ++i) nested += "</psf:Feature>";
  nested += close;
  const std::string large = open + ">" + std::string(9u << 20, ' ') + close;
  // The shape that took minutes: nested elements each declaring namespaces
  // (each prefix is looked up through every declaration in scope).
  std::string namespaces = open + ">";
  for (int level = 0; level < 3; ++level) {
    namespaces += "<psf:Feature name=\"psk:PageMediaSize\"";
    for (int i = 0; i < 100; ++i) namespaces += " xmlns:n" + std::to_string(level * 100 + i) + "=\"u:" + std::to_string(i) + "\"";
    namespaces += ">";
  }
  namespaces += "<psf:Option name=\"psk:ISOA4\"/></psf:Feature></psf:Feature></psf:Feature>" + close;
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } documents[] = {
      {"entities.xml", entities, "document type declaration"},
      {"dtd.xml", "<!DOCTYPE psf:PrintTicket>" + open + ">" + close, "document type declaration"},
      {"attributes.xml", attributes, "more than 256 attributes"},
      {"nested.xml", nested, "nested more than 256 levels deep"},
      {"large.xml", large, "larger than the provider takes"},
      {"namespaces.xml", namespaces, "more than 256 namespace declarations in scope"},
      {"latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + open.substr(21) + "><psf:ParameterInit name=\"psk:"
                     "JobCopiesAllDocuments\"><psf:Value>\xE9</psf:Value></psf:ParameterInit>" + close,
       "not UTF-8 text"},
      {"fine.xml", open + " xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\">" +
                       close,
       "valid (0 errors)"},
  };
  for (const auto& d : documents) {
    SCOPED_TRACE(d.name);
    const std::string path = Root() + "/" + d.name;
    std::ofstream(path, std::ios::binary) << d.text;
    const ktrvtest::CommandRun run = Timed(Quoted(KTRV_PT_COMMAND) + " --validate " + Quoted(path));
    EXPECT_EQ(run.status, std::string(d.says).starts_with("valid") ? 0 : 1) << run.output;
    EXPECT_NE(run.output.find(path + ": "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(d.says), std::string::npos) << run.output;
  }
}

// --validate and the provider take and refuse the same texts: a document
// file is UTF-8 whatever it declares, and a byte that is not well-formed
// UTF-8 (in a value, an overlong form, a surrogate) is refused by both
// rather than read as a replacement character by one of them.
TEST_F(OutsideFiles, ValidateAndTheProviderAgreeOnTheText) {
  const std::string sandbox = Root() + "/sandbox";
  ASSERT_EQ(Timed(Quoted(KTRV_SETUP_COMMAND) + " --sandbox " + Quoted(sandbox)).status, 0);
  auto ticket = [&](const std::string& value) {
    return kTicketOpen + "<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Landscape\"/></psf:Feature>"
                  "<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\"><psf:Value xsi:type=\"xsd:string\">" +
           value + "</psf:Value></psf:ParameterInit></psf:PrintTicket>";
  };
  const struct {
    const char* what;
    std::string text;
    bool taken;
  } documents[] = {
      {"plain", ticket("two"), true},
      {"a two-byte character", ticket("caf\xC3\xA9"), true},
      {"declared UTF-16, written in UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + ticket("two"), true},
      {"a Latin-1 byte in a value", ticket("caf\xE9"), false},
      {"a byte cut from its character", ticket("caf\xC3"), false},
      {"an overlong form", ticket("caf\xC0\xAE"), false},
      {"a three-byte overlong form", ticket("caf\xE0\x80\xAE"), false},
      {"a four-byte overlong form", ticket("caf\xF0\x80\x80\xAE"), false},
      {"a surrogate", ticket("caf\xED\xA0\x80"), false},
      {"past U+10FFFF", ticket("caf\xF4\x90\x80\x80"), false},
  };
  for (const auto& d : documents) {
    SCOPED_TRACE(d.what);
    const std::string path = Root() + "/ticket.xml";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << d.text;
    const auto [validated, converted] = ValidatedAndConverted(sandbox, path);
    EXPECT_EQ(validated.status, d.taken ? 0 : 1) << validated.output;
    EXPECT_EQ(converted.status, d.taken ? 0 : 1) << converted.output;
    if (!d.taken) {
      EXPECT_NE(validated.output.find("not UTF-8 text"), std::string::npos) << validated.output;
      EXPECT_NE(converted.output.find("not UTF-8 text"), std::string::npos) << converted.output;
    }
  }
}

// --validate and the provider agree on the names they take: a keyword the
// provider does not know is passed over (a feature, a parameter, a
// property) or read as its feature's fallback (an option), so the document
// is valid for both.
TEST_F(OutsideFiles, ValidateAndTheProviderAgreeOnUnknownKeywords) {
  const std::string sandbox = Root() + "/sandbox";
  ASSERT_EQ(Timed(Quoted(KTRV_SETUP_COMMAND) + " --sandbox " + Quoted(sandbox)).status, 0);
  const struct {
    const char* what;
    std::string body;
    const char* devmode;  // a piece of what the provider made of it
  } documents[] = {
      {"an option of a known feature", "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA0\"/>"
                                       "</psf:Feature>", "paper 1 "},
      {"a feature", "<psf:Feature name=\"psk:JobStapleAllDocuments\"><psf:Option name=\"psk:StapleTopLeft\"/>"
                    "</psf:Feature>", "DEVMODE: 1864 bytes"},
      {"a parameter", "<psf:ParameterInit name=\"psk:JobPageRangeCount\"><psf:Value xsi:type=\"xsd:integer\">3"
                      "</psf:Value></psf:ParameterInit>", "DEVMODE: 1864 bytes"},
      {"a value", "<psf:Feature name=\"psk:PageOrientation\"><psf:Property name=\"psf:SelectionType\"><psf:Value "
                  "xsi:type=\"xsd:QName\">psk:PickSome</psf:Value></psf:Property><psf:Option name=\"psk:Landscape\"/>"
                  "</psf:Feature>", "orientation 2"},
      {"a framework property", "<psf:Feature name=\"psk:PageOrientation\"><psf:Property name=\"psf:Shade\"><psf:Value "
                               "xsi:type=\"xsd:string\">x</psf:Value></psf:Property><psf:Option "
                               "name=\"psk:Landscape\"/></psf:Feature>", "orientation 2"},
  };
  for (const auto& d : documents) {
    SCOPED_TRACE(d.what);
    const std::string path = Root() + "/ticket.xml";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kTicketOpen + d.body + "</psf:PrintTicket>";
    const auto [validated, converted] = ValidatedAndConverted(sandbox, path);
    EXPECT_EQ(validated.status, 0) << validated.output;
    EXPECT_NE(validated.output.find("valid (0 errors)"), std::string::npos) << validated.output;
    EXPECT_EQ(converted.status, 0) << converted.output;
    EXPECT_NE(converted.output.find(d.devmode), std::string::npos) << converted.output;
  }
}

}  // namespace
