// The settings a print job shows before it starts: the paper a page is
// fitted to, a binding margin, which settings are the user's saved ones and
// which the printer's own; and a paper type chosen as the source, named
// alike in the printer's offers, the settings and the job the printer gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "DriverDevmode.h"
#include "InstalledDriverTest.h"
#include "JobSettings.h"
#include "PngImage.h"
#include "Printer.h"
#include "platform/Control.h"
#include "platform/Win32.h"
#include "platform/WinString.h"

namespace {

using ktrvtest::CommandRun;
using ktrvtest::RunShell;

class SettingsSummary : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    std::string error;
    ASSERT_TRUE(m_printer.Open(kPrinter, error)) << error;
    ASSERT_TRUE(m_printer.Settings(m_defaults, error)) << error;
    ASSERT_GE(m_defaults.size(), sizeof(DriverDevmode));
  }
  static DriverDevmode& Dm(std::vector<BYTE>& bytes) { return *reinterpret_cast<DriverDevmode*>(bytes.data()); }
  // The line of `name`, empty when none is shown.
  static std::string Line(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& l : lines)
      if (l.compare(0, 12, (name + std::string(12, ' ')).substr(0, 12)) == 0) return l;
    return {};
  }
  std::string Command(const char* tool, const std::string& arguments) const {
    return std::string("'") + tool + "' --sandbox '" + Root() + "' " + arguments;
  }

  ktrvcli::Printer m_printer;
  std::vector<BYTE> m_defaults;
};

// Only a page fitted to another paper is said to be printed on it.
TEST_F(SettingsSummary, APageFittedToAnotherPaperNamesThePaperItIsPrintedOn) {
  const struct {
    const char* what;
    uint32_t fit;
    int output;
    const char* line;  // empty: none
  } cases[] = {
      {"fitted to A5", kFitToPage, 11,
       "printed on  A5, 148.0 x 210.0 mm, the page fitted to it (printer default)"},
      {"A5 kept from an earlier choice, not fitted", 0, 11, ""},
      {"fitted to its own paper", kFitToPage, 9, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> bytes = m_defaults;
    DriverDevmode& d = Dm(bytes);
    d.Public.dmPaperSize = 9;
    d.Public.dmPaperWidth = 2100;
    d.Public.dmPaperLength = 2970;
    d.Private.FitToPageFlags = c.fit;
    d.Private.OutputPaperId = c.output;
    d.Private.OutputPaperWidth = 1480;
    d.Private.OutputPaperLength = 2100;
    const std::vector<std::string> lines = ktrvcli::DescribeSettings(ktrvcli::JobSettings{}, m_printer, bytes);
    EXPECT_EQ(Line(lines, "printed on"), c.line);
  }
}

// A binding margin is shown with its edge named as the Finishing dialog
// names it for the page's orientation; none without its switch, its width,
// or for a poster.
TEST_F(SettingsSummary, ABindingMarginIsShownWithItsEdge) {
  const struct {
    const char* what;
    short orientation;
    int finishing, area, width, landscapeDirection;
    const char* line;  // empty: none
  } cases[] = {
      {"left", DMORIENT_PORTRAIT, 0, 0x11, 201, 0, "binding     left edge, 20.1 mm margin (printer default)"},
      {"right", DMORIENT_PORTRAIT, 0, 0x13, 50, 0, "binding     right edge, 5.0 mm margin (printer default)"},
      {"landscape, code 1", DMORIENT_LANDSCAPE, 0, 0x11, 100, 1, "binding     top edge, 10.0 mm margin (printer default)"},
      {"landscape the other way", DMORIENT_LANDSCAPE, 0, 0x11, 100, 0,
       "binding     bottom edge, 10.0 mm margin (printer default)"},
      {"booklet", DMORIENT_PORTRAIT, 1, 0x10, 50, 0, "binding     the fold, 5.0 mm margin each side (printer default)"},
      {"edge without the margin switch", DMORIENT_PORTRAIT, 0, 0x01, 201, 0, ""},
      {"no width", DMORIENT_PORTRAIT, 0, 0x11, 0, 0, ""},
      {"poster", DMORIENT_PORTRAIT, 2, 0x11, 201, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> bytes = m_defaults;
    DriverDevmode& d = Dm(bytes);
    d.Public.dmOrientation = c.orientation;
    d.Private.UDdwFinishingMode = c.finishing;
    d.Private.NupRows = d.Private.NupColumns = 1;
    d.Private.BindingArea = static_cast<uint16_t>(c.area);
    d.Private.BindingWidth = static_cast<int16_t>(c.width);
    d.Private.LandscapeDirection = static_cast<int16_t>(c.landscapeDirection);
    d.Private.PortraitTurned = 0;
    EXPECT_EQ(Line(ktrvcli::DescribeSettings(ktrvcli::JobSettings{}, m_printer, bytes), "binding"), c.line);
  }
}

// Settings the user saved stand in the printer's place: those that differ
// from the printer's own are the user's, and one the printer's rules then
// changed names the value it had.
TEST_F(SettingsSummary, SettingsTheUserSavedAreLabelledAsTheirs) {
  std::vector<BYTE> own = m_defaults, saved = m_defaults;
  Dm(saved).Public.dmPaperSize = 11;
  Dm(saved).Public.dmPaperWidth = 1480;
  Dm(saved).Public.dmPaperLength = 2100;
  Dm(saved).Public.dmDuplex = DMDUP_HORIZONTAL;
  Dm(own).Public.dmDuplex = DMDUP_VERTICAL;
  Dm(own).Public.dmCopies = Dm(saved).Public.dmCopies = 1;
  std::vector<BYTE> merged = saved;
  Dm(merged).Public.dmDuplex = DMDUP_SIMPLEX;  // the printer's rules
  Dm(merged).Public.dmCopies = 2;              // asked
  ktrvcli::JobSettings asked;
  asked.copies = 2;

  std::vector<std::string> lines = ktrvcli::DescribeSettings(asked, m_printer, merged, &saved, &own);
  EXPECT_EQ(Line(lines, "paper"), "paper       A5, 148.0 x 210.0 mm (user's default)");
  EXPECT_EQ(Line(lines, "duplex"), "duplex      none (changed by the printer's rules; user's default: short edge)");
  EXPECT_EQ(Line(lines, "orientation"), "orientation portrait (printer default)");
  EXPECT_EQ(Line(lines, "copies"), "copies      2, collated");

  // Without saved settings the same merge names the printer's.
  saved = own;
  Dm(merged).Public.dmPaperSize = Dm(own).Public.dmPaperSize;
  Dm(merged).Public.dmPaperWidth = Dm(own).Public.dmPaperWidth;
  Dm(merged).Public.dmPaperLength = Dm(own).Public.dmPaperLength;
  lines = ktrvcli::DescribeSettings(asked, m_printer, merged, &saved, nullptr);
  EXPECT_NE(Line(lines, "paper").find("(printer default)"), std::string::npos) << Line(lines, "paper");
  EXPECT_EQ(Line(lines, "duplex"), "duplex      none (changed by the printer's rules; printer default: long edge)");
}

// Through the commands: settings saved in the sheet (a landscape page bound
// at the top, as the sheet names the edge) are the user's in the print
// command's settings, which names the margin; the printer's own stay its.
TEST_F(SettingsSummary, ThePrintCommandLabelsTheSettingsSavedInTheSheet) {
  std::string error;
  ktrvprint::RgbImage page;
  page.width = page.height = 8;
  page.rgb.assign(8 * 8 * 3, 0);
  ASSERT_TRUE(ktrvprint::SavePng(Root() + "/page.png", page, error)) << error;
  CommandRun run = RunShell(Command(KTRV_SHEET_COMMAND, "--save page:1 click:232 page:0 select:112:A4 select:131:0 "
                                                       "'dialog:700:select=730=Top;type=750=0.79;ok' click:122 ok"));
  ASSERT_EQ(run.status, 0) << run.output;
  run = RunShell(Command(KTRV_PRINT_COMMAND, "--mono --output 'C:\\saved.prn' '" + Root() + "/page.png'"));
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"  paper       A4, 210.0 x 297.0 mm (user's default)\n", "  orientation landscape (user's default)\n",
        "  duplex      none (user's default)\n", "  binding     top edge, 20.1 mm margin (user's default)\n",
        "  resolution  600 dpi (printer default)\n", "  colour      monochrome\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << run.output;
}

// Each of the nine paper types, chosen as the source by the name the
// printer offers it under, is shown by that name and reaches the printer
// as that media, the tray left to the printer. The names are the ones the
// printer's media take.
TEST_F(SettingsSummary, EachPaperTypeReachesThePrinterAsTheMediaItIsNamed) {
  const std::map<int, std::string> kTypes = {{512, "Plain"},  {513, "Letterhead"}, {514, "Transparency"},
                                             {515, "Labels"}, {516, "Bond"},       {517, "Recycled"},
                                             {518, "Card Stock"}, {519, "Rough"},  {520, "Glossy"}};
  std::string error;
  ktrvprint::RgbImage page;
  page.width = page.height = 8;
  page.rgb.assign(8 * 8 * 3, 0);
  ASSERT_TRUE(ktrvprint::SavePng(Root() + "/page.png", page, error)) << error;
  ktrvcli::Printer a3;
  ASSERT_TRUE(a3.Open(u"Sample A3 Printer", error)) << error;
  std::map<int, std::string> offered;
  for (const ktrvcli::NamedOffer& source : a3.Sources())
    if (source.id >= 512) offered[source.id] = source.name;
  EXPECT_EQ(offered, kTypes);
  const CommandRun list = RunShell(Command(KTRV_PRINT_COMMAND, "--list"));
  std::string jobs;
  for (const auto& [id, name] : offered) {
    SCOPED_TRACE(name);
    EXPECT_NE(list.output.find(", " + name + " (" + std::to_string(id) + ")"), std::string::npos) << list.output;
    const std::string job = "C:\\type" + std::to_string(id) + ".prn";
    const CommandRun run =
        RunShell(Command(KTRV_PRINT_COMMAND, "--printer 'Sample A3 Printer' --paper A5 --resolution 600 --mono --tray '" +
                                                 name + "' --output '" + job + "' '" + Root() + "/page.png'"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("  source      " + name + "\n"), std::string::npos) << run.output;
    jobs += " '" + platform::MapPath(platform::Utf8ToUtf16(job)) + "'";
  }
  // The decoder's summary of each job, four at a time.
  const std::string decoder = std::string(KTRV_SOURCE_DIR) + "/tools/decoder/decode_job.py";
  const CommandRun decoded = RunShell("for j in" + jobs + "; do echo $j; done | xargs -P 4 -I{} sh -c \"" +
                                      KTRV_PYTHON + " '" + decoder + "' {} > {}.txt\"");
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  for (const auto& [id, name] : offered) {
    SCOPED_TRACE(name);
    const std::string text =
        ktrvtest::ReadHostFile((platform::MapPath(
                                   platform::Utf8ToUtf16("C:\\type" + std::to_string(id) + ".prn"))) +
                               ".txt");
    EXPECT_NE(text.find("Result: well formed"), std::string::npos) << text;
    EXPECT_NE(text.find("media \"" + name + "\""), std::string::npos) << text;
    EXPECT_EQ(text.find("ZEVPAPERFEED"), std::string::npos) << "a tray was chosen for the printer\n" << text;
  }
}

}  // namespace
