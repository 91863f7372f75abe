// The PJL text of the job stream, byte for byte: the job header with its
// secure-print, spool-mode and accounting variants, the page settings for
// every tray kind, media and custom size, the trailer; outside texts that
// try to end their string or line; and the independent decoder reading the
// same bytes back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "JobOutputTestSupport.h"
#include "PjlStream.h"
#include "SpoolBuffer.h"

#ifndef KTRV_PYTHON
#define KTRV_PYTHON "python3"
#endif

namespace {

using rendertest::JobOutputTest;

// The universal exit followed by a bare @PJL line ended by CR LF. It opens the job header and
// every page block after the first, and it also opens the trailer.
const std::string kUelPjl = "\x1B%-12345X@PJL\r\n";
// The exit sequence alone. It closes the trailer, with no @PJL line after it.
const std::string kUel = "\x1B%-12345X";
// A ready-message line with an empty display text. Every header variant writes it right after the
// job name line.
const std::string kReady = "@PJL RDYMSG DISPLAY = \"\"\n";

// The name is put between quotes as given. Cases that pass an outside text must therefore pass the
// already cleaned form: quotes as apostrophes, line ends and escapes as spaces.
std::string JobLine(const std::string& name) { return "@PJL JOB NAME = \"" + name + "\"\n"; }

// The page settings block: fixed parts with the defaults of FreshPdev, and
// the lines a case changes.
struct PageLines {
  // When this is false, Text adds the exit and a RESET line in front, and RunPageCases passes
  // FALSE as firstPage to match.
  bool first = true;
  // With the size check off, the unit check line comes first. The size-check cases reverse the
  // order, putting ZEVPAPERSIZECHECK first.
  std::string sizeCheck = "@PJL SET ZEVCUPAPERSIZECHECK=DISABLE\n@PJL SET ZEVPAPERSIZECHECK=DISABLE\n";
  std::string autoTray = "OFF";
  // quantity takes the count for collated jobs and proof jobs, and copies takes it for uncollated
  // ones. Both stay 1 for a single copy.
  std::string quantity = "1", copies = "1";
  // Holds the whole line with its end, so the case without DM_DUPLEX can clear it and drop the
  // line entirely.
  std::string duplex = "@PJL SET DUPLEX=OFF\n";
  std::string drum = "OFF";
  std::string media;  // tray, media weight and type, custom size
  // Matches paper row 0, which FindPjlPaperRow returns for id 9, DMPAPER_A4.
  std::string paper = "A4";
  // This is blockLines times planeBytesPerLine plus 20: 256 × 620 = 158720, and adding 20 gives
  // 158740. The block size case gives 256 × 1216 + 20 = 311316.
  std::string blockSize = "158740";
  // Raw bytes the writer puts after ENTER LANGUAGE. It stays empty unless keyCommand is set.
  std::string after;  // bytes after ENTER LANGUAGE

  std::string Text() const {
    // A first page follows the header's own exit line and starts with the checks. Later pages
    // repeat the exit and add RESET before the same fixed sequence of lines.
    return (first ? std::string() : kUelPjl + "@PJL RESET\n") + sizeCheck + "@PJL SET ZEVAUTOTRAYSWITCH=" + autoTray +
           "\n@PJL SET QTY=" + quantity + "\n@PJL SET COPIES=" + copies + "\n" + duplex +
           "@PJL SET ZEVDRUMCLEANINGMODE=" + drum + "\n@PJL SET RESOLUTION=600\n" +
           "@PJL SET LPARM:PCL ZEVPRINTMARGIN=INCH1D6\n" + media + "@PJL SET PAPER=" + paper +
           "\n@PJL SET VELOXREFFECTIVEBLOCKSIZE=" + blockSize + "\n@PJL ENTER LANGUAGE=VELOXR\n" + after;
  }
};

// One page-settings case. setup moves the PDEV and settings away from the defaults, and expect
// edits a default PageLines into the text that change should produce.
struct PageCase {
  const char* title;
  std::function<void(PDEV&, PageStreamSettings&)> setup;
  // Receives PageLines with its defaults, so it states only the lines that differ.
  std::function<void(PageLines&)> expect;
};

// Runs the PJL writers against one fixture printer. Each case gets a fresh PDEV, and only the
// bytes a call added to the sent stream are compared.
class PjlStreamTest : public JobOutputTest {
 protected:
  void SetUp() override {
    JobOutputTest::SetUp();
    // A failed base setup leaves no printer or spool buffer to reset, so FreshPdev is skipped.
    if (HasFatalFailure()) return;
    FreshPdev();
  }

  // A PDEV for one case: the synthetic one (A4 portrait, simplex with
  // DM_DUPLEX, normal job), one copy, 256-line blocks of 620 bytes a line,
  // with this fixture's printer and spool buffer.
  void FreshPdev() {
    // Texts left by the previous case are released before the struct copy below overwrites their
    // pointers.
    PDEV* pdev = Pdev();
    FreeText(pdev->secureJobName);
    for (JobText& text : pdev->jobTexts) FreeText(text);
    FreeText(pdev->applicationName);
    FreeText(pdev->jobInfoCommand);
    // The spool buffer belongs to the fixture. It is saved across the copy so the synthetic PDEV's
    // own buffer field does not replace it.
    const SpoolBuffer spool = pdev->spool;
    *pdev = *rendertest::SyntheticPdev();
    pdev->spool = spool;
    pdev->printerHandle = m_printer;
    pdev->copies = 1;
    // These two give the default effective block size of 158740 expected in PageLines.
    pdev->blockLines = 256;
    pdev->planeBytesPerLine = 620;
  }

  // What was sent since the last call, after a flush.
  std::string Take() {
    // Flushing first makes buffered bytes reach Sent, so output a writer only buffered is still
    // seen.
    EXPECT_TRUE(FlushSpoolBuffer(Pdev()));
    const std::string all = Sent();
    // m_taken marks how much of Sent earlier calls already returned. Only the tail is returned,
    // and the mark moves to the end.
    std::string fresh = all.substr(m_taken);
    m_taken = all.size();
    return fresh;
  }

  std::string Header() {
    EXPECT_TRUE(WritePjlJobHeader(Pdev()));
    return Take();
  }

  std::string PageSettings(const PageStreamSettings& settings, BOOL firstPage = TRUE) {
    EXPECT_TRUE(WritePjlPageSettings(Pdev(), &settings, firstPage));
    return Take();
  }

  // Tray kind 7, no media type or weight, an empty display name, paper row 0 (A4) and no custom
  // size. These are the settings that PageLines' defaults describe.
  static PageStreamSettings Automatic() { return PageStreamSettings{7, nullptr, nullptr, "", 0, 0}; }

  // Each case starts again from FreshPdev and Automatic, so nothing one case changes leaks into
  // the next.
  void RunPageCases(const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) {
      SCOPED_TRACE(c.title);
      FreshPdev();
      PageStreamSettings settings = Automatic();
      PageLines lines;
      // setup runs before expect, and expect only edits the predicted text, so neither reads the
      // other's changes.
      c.setup(*Pdev(), settings);
      c.expect(lines);
      // lines.first chooses both the expected prefix and the firstPage argument, keeping the two
      // in step.
      EXPECT_EQ(PageSettings(settings, lines.first ? TRUE : FALSE), lines.Text());
    }
  }

  // Offset into Sent of the bytes already returned. The Trailer test moves it by hand, because it
  // reads Sent without calling Take.
  std::size_t m_taken = 0;
};

// ---- Job header ---------------------------------------------------------------------

struct HeaderCase {
  const char* title;
  std::function<void(PDEV&)> setup;
  std::string expected;
};

// Sets the four accounting texts. A null argument leaves a text unset, while an empty string sets
// it, which the "empty second user id" case relies on.
void Texts(PDEV& pdev, const char* accountId, const char* userId, const char* userId2, const char* jobName) {
  auto set = [&](JobTextIndex index, const char* text) {
    // The lambda captures pdev by reference, so SetText writes into the caller's PDEV, not a copy.
    if (text) JobOutputTest::SetText(pdev.jobTexts[index], text);
  };
  set(kAccountId, accountId);
  set(kAccountUserId, userId);
  set(kAccountUserId2, userId2);
  set(kAccountJobName, jobName);
}

// Each case resets the PDEV and compares the whole header, from the exit line to the last
// accounting or auxiliary line.
TEST_F(PjlStreamTest, HeaderVariants) {
  const std::string head = kUelPjl;
  const std::string plain = JobLine("WindowsNT") + kReady;
  // With an account id, the id is written unquoted and USERID and JOBNAME follow as options. Only
  // the second user id, used without a job name, forces an empty JOBNAME.
  const std::string account = "@PJL ZEVJOBACCOUNTJOB JOBACCOUNTID=42";
  // Without an account id, the line starts with the quoted user id. A job name with neither id
  // writes no accounting line at all.
  const std::string user = "@PJL ZEVJOBACCOUNTJOB USERID=\"";
  const HeaderCase cases[] = {
      {"normal job", [](PDEV&) {}, head + plain},
      {"spool mode ALL",
       [](PDEV& p) {
         // MODE=ALL is written only with this device option. The next case sets the same detail
         // flag without it and gets the plain header.
         p.devmode.Private.DeviceOption = kDeviceOptionHardDisk;
         p.devmode.Private.DetailFlags = kDetailSpoolAll;
       },
       head + "@PJL ZEVSPOOL MODE=ALL\n" + plain},
      {"spool mode without a hard disk", [](PDEV& p) { p.devmode.Private.DetailFlags = kDetailSpoolAll; },
       head + plain},
      {"secure job, one-digit PIN, no name",
       [](PDEV& p) {
         // A secure job (type 2) without the permanent flag. PIN 7 is padded to four digits,
         // giving 0007, PERMANENT is ONCE, and the job name is empty rather than WindowsNT.
         p.devmode.Private.UDwJobType = 2;
         p.devmode.Private.JobPin = 7;
       },
       head + "@PJL ZEVSECURE PASSWORD=0007 PERMANENT=ONCE\n" + JobLine("") + kReady},
      {"proof job, kept, named, spool bits ignored",
       [](PDEV& p) {
         // A proof job (type 1) with the permanent flag writes PERMANENT=ON. The spool line is
         // left out even though the hard disk and spool flag are set.
         p.devmode.Private.UDwJobType = 1;
         p.devmode.Private.JobPin = 4321;
         p.devmode.Private.SecureJobFlags = kSecureJobPermanent;
         p.devmode.Private.DeviceOption = kDeviceOptionHardDisk;
         p.devmode.Private.DetailFlags = kDetailSpoolAll;
         JobOutputTest::SetText(p.secureJobName, "Budget 2024");
       },
       head + "@PJL ZEVPROOF PASSWORD=4321 PERMANENT=ON\n" + JobLine("Budget 2024") + kReady},
      // The seven accounting cases, with and without the account id.
      {"account id only", [](PDEV& p) { Texts(p, "42", nullptr, nullptr, nullptr); },
       head + plain + account + "\n"},
      {"account id and job name", [](PDEV& p) { Texts(p, "42", nullptr, nullptr, "Q3"); },
       head + plain + account + " JOBNAME=\"Q3\"\n"},
      {"account id, user id and job name", [](PDEV& p) { Texts(p, "42", "ann", nullptr, "Q3"); },
       head + plain + account + " USERID=\"ann\" JOBNAME=\"Q3\"\n"},
      {"account id and user id", [](PDEV& p) { Texts(p, "42", "ann", nullptr, nullptr); },
       head + plain + account + " USERID=\"ann\"\n"},
      {"account id and second user id", [](PDEV& p) { Texts(p, "42", nullptr, "bob", nullptr); },
       head + plain + account + " USERID=\"bob\" JOBNAME=\"\"\n"},
      {"user id and job name", [](PDEV& p) { Texts(p, nullptr, "ann", nullptr, "Q3"); },
       head + plain + user + "ann\" JOBNAME=\"Q3\"\n"},
      {"second user id and job name", [](PDEV& p) { Texts(p, nullptr, nullptr, "bob", "Q3"); },
       head + plain + user + "bob\" JOBNAME=\"Q3\"\n"},
      {"the first user id wins", [](PDEV& p) { Texts(p, nullptr, "ann", "bob", "Q3"); },
       head + plain + user + "ann\" JOBNAME=\"Q3\"\n"},
      {"job name alone writes nothing", [](PDEV& p) { Texts(p, nullptr, nullptr, nullptr, "Q3"); }, head + plain},
      {"user id alone", [](PDEV& p) { Texts(p, nullptr, "ann", nullptr, nullptr); },
       head + plain + user + "ann\"\n"},
      {"second user id alone gets an empty job name", [](PDEV& p) { Texts(p, nullptr, nullptr, "bob", nullptr); },
       head + plain + user + "bob\" JOBNAME=\"\"\n"},
      {"empty second user id counts as set", [](PDEV& p) { Texts(p, nullptr, nullptr, "", nullptr); },
       head + plain + user + "\" JOBNAME=\"\"\n"},
      {"application name after the closed account line",
       [](PDEV& p) {
         // The application line comes only after the account line has been closed with its line
         // feed.
         Texts(p, "42", nullptr, nullptr, nullptr);
         JobOutputTest::SetText(p.applicationName, "WORDPAD.EXE");
       },
       head + plain + account + "\n@PJL ZEVAUXJOBINFO DATA=\"ApplicationName=WORDPAD.EXE\"\n"},
      {"empty application name", [](PDEV& p) { JobOutputTest::SetText(p.applicationName, ""); }, head + plain},
      {"auxiliary texts in their order",
       [](PDEV& p) {
         // The texts are set in this order, but the header writes them as application, document,
         // user, computer, reception time, then port.
         JobOutputTest::SetText(p.jobTexts[kAuxPortName], "USB001");
         JobOutputTest::SetText(p.jobTexts[kAuxDocumentName], "Minutes");
         JobOutputTest::SetText(p.jobTexts[kAuxReceptionTime], "2024/05/01 10:00");
         JobOutputTest::SetText(p.jobTexts[kAuxUserName], "ann");
         JobOutputTest::SetText(p.jobTexts[kAuxComputerName], "PC-7");
         JobOutputTest::SetText(p.applicationName, "calc");
       },
       head + plain + "@PJL ZEVAUXJOBINFO DATA=\"ApplicationName=calc\"\n" +
           "@PJL ZEVAUXJOBINFO DATA=\"DocumentName=Minutes\"\n" + "@PJL ZEVAUXJOBINFO DATA=\"UserName=ann\"\n" +
           "@PJL ZEVAUXJOBINFO DATA=\"ComputerName=PC-7\"\n" +
           "@PJL ZEVAUXJOBINFO DATA=\"ReceptionTime=2024/05/01 10:00\"\n" +
           "@PJL ZEVAUXJOBINFO DATA=\"PortName=USB001\"\n"},
      {"job information ending in a line feed",
       [](PDEV& p) { JobOutputTest::SetBlock(p.jobInfoCommand, "@PJL ZEVJOBINFO A=1\n"); },
       head + plain + "@PJL ZEVJOBINFO A=1\n"},
      {"job information without a line end gets one",
       [](PDEV& p) { JobOutputTest::SetBlock(p.jobInfoCommand, std::string("@PJL ZEVJOBINFO\0B=2", 19)); },
       head + plain + std::string("@PJL ZEVJOBINFO\0B=2", 19) + "\n"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.title);
    FreshPdev();
    // setup runs after FreshPdev, so each header shows only that case's own texts.
    c.setup(*Pdev());
    EXPECT_EQ(Header(), c.expected);
  }
}

// Outside texts keep their bytes, except those that would end their PJL
// string or line: no text can add a command or an option of its own.
TEST_F(PjlStreamTest, OutsideTextsCannotEndTheirStringOrLine) {
  // A text holding a quote, CR LF, a PJL command and an exit sequence. In quoted fields the quote
  // becomes an apostrophe and CR, LF and the escape byte each become a space, which gives quoted.
  const char* attack = "x\"\r\n@PJL SET JOBATTR=1\x1B%-12345X";
  const std::string quoted = "x'  @PJL SET JOBATTR=1 %-12345X";
  Pdev()->devmode.Private.UDwJobType = 2;
  Pdev()->devmode.Private.JobPin = 1234;
  SetText(Pdev()->secureJobName, attack);
  // The account id is unquoted, so its space, both quotes and the line feed each become an
  // underscore: 42_USERID=_root__.
  SetText(Pdev()->jobTexts[kAccountId], "42 USERID=\"root\"\n");
  SetText(Pdev()->jobTexts[kAccountUserId], attack);
  // Bytes above 127 are kept unchanged in the quoted job name.
  SetText(Pdev()->jobTexts[kAccountJobName], "\xC4rger \xABQ3\xBB");  // ordinary 8-bit text stays
  SetText(Pdev()->applicationName, attack);
  SetText(Pdev()->jobTexts[kAuxComputerName], attack);
  // The secure job name fills the JOB NAME line. The first user id and the job name follow the
  // account id on the accounting line.
  EXPECT_EQ(Header(), kUelPjl + "@PJL ZEVSECURE PASSWORD=1234 PERMANENT=ONCE\n" + JobLine(quoted) + kReady +
                          "@PJL ZEVJOBACCOUNTJOB JOBACCOUNTID=42_USERID=_root__ USERID=\"" + quoted +
                          "\" JOBNAME=\"\xC4rger \xABQ3\xBB\"\n" + "@PJL ZEVAUXJOBINFO DATA=\"ApplicationName=" +
                          quoted + "\"\n" + "@PJL ZEVAUXJOBINFO DATA=\"ComputerName=" + quoted + "\"\n");
}

// A proof or secure job still marked "no PIN entered yet" writes nothing
// and fails, rather than send a PIN of 0000.
TEST_F(PjlStreamTest, SecureJobWithoutAPinIsRefused) {
  // Both proof (1) and secure (2) job types, with PIN 0 and these flags, must fail before any byte
  // is buffered.
  for (int16_t type : {1, 2}) {
    Pdev()->devmode.Private.UDwJobType = type;
    Pdev()->devmode.Private.JobPin = 0;
    Pdev()->devmode.Private.SecureJobFlags = kSecureJobNewRecord | kSecureJobAskEveryJob;
    EXPECT_FALSE(WritePjlJobHeader(Pdev())) << type;
    // Take flushes first, so an empty result shows that nothing reached the buffer either.
    EXPECT_EQ(Take(), "") << type;
  }
  // The PIN and flags stay as they are and only the job type changes, so the refusal is tied to
  // proof and secure jobs.
  Pdev()->devmode.Private.UDwJobType = 0;
  EXPECT_TRUE(WritePjlJobHeader(Pdev()));  // a normal job with the flag prints
}

// A text block without its zero (a size that ends inside the text) is read
// no further than its size.
TEST_F(PjlStreamTest, TextsEndAtTheirBlock) {
  SetText(Pdev()->applicationName, "NOTEPAD");
  // The size ends four bytes into the text, so NOTE is written and the rest of NOTEPAD is never
  // read.
  Pdev()->applicationName.size = 4;
  EXPECT_EQ(Header(), kUelPjl + JobLine("WindowsNT") + kReady + "@PJL ZEVAUXJOBINFO DATA=\"ApplicationName=NOTE\"\n");
}

// ---- Page settings ------------------------------------------------------------------

TEST_F(PjlStreamTest, PageSettingsSwitches) {
  // Each case changes one switch and names only the lines it alters. RunPageCases supplies
  // everything else from the defaults.
  const std::vector<PageCase> cases = {
      {"defaults", [](PDEV&, PageStreamSettings&) {}, [](PageLines&) {}},
      {"a later page starts with the exit and reset", [](PDEV&, PageStreamSettings&) {},
       [](PageLines& l) { l.first = false; }},
      {"size check on, front tray, custom size",
       [](PDEV& p, PageStreamSettings& s) {
         // With the size check on and a custom size on the front tray, ZEVPAPERSIZECHECK becomes
         // ENABLE and moves first, while the unit check stays DISABLE.
         p.devmode.Private.FeedFlags = kFeedSizeCheck;
         // Kind 4 writes MANUALFEED=OFF and FRONTTRAY, the same lines the tray test expects with
         // UDMPFisManual 0.
         s.trayKind = 4;
         s.customSize = 1;
         // The row of paper id 256 with customSize set gives PAPER=CUSTOM, plus size lines taken
         // from dmPaperWidth and dmPaperLength.
         s.paperRow = FindPjlPaperRow(256);
         // In tenths of a millimetre, 1000 and 1480 become 100 and 148 mm.
         p.devmode.Public.dmPaperWidth = 1000;
         p.devmode.Public.dmPaperLength = 1480;
       },
       [](PageLines& l) {
         l.sizeCheck = "@PJL SET ZEVPAPERSIZECHECK=ENABLE\n@PJL SET ZEVCUPAPERSIZECHECK=DISABLE\n";
         l.media =
             "@PJL SET MANUALFEED=OFF\n@PJL SET ZEVTRAYSEQUENCE=PAPERFEEDTRAY\n@PJL SET ZEVPAPERFEED=FRONTTRAY\n"
             "@PJL SET ZEVUNITOFMEASURE=MILLIMETER\n@PJL SET ZEVXDIMENSIONMILLIMETER=100\n"
             "@PJL SET ZEVYDIMENSIONMILLIMETER=148\n";
         l.paper = "CUSTOM";
       }},
      {"size check on, multipurpose tray, custom size",
       [](PDEV& p, PageStreamSettings& s) {
         p.devmode.Private.FeedFlags = kFeedSizeCheck;
         // Kind 257 gives the same lines as kind 4 here: MANUALFEED OFF, then FRONTTRAY.
         s.trayKind = 257;
         s.customSize = 1;
         s.paperRow = FindPjlPaperRow(256);
         p.devmode.Public.dmPaperWidth = 1000;
         p.devmode.Public.dmPaperLength = 1480;
       },
       [](PageLines& l) {
         l.sizeCheck = "@PJL SET ZEVPAPERSIZECHECK=ENABLE\n@PJL SET ZEVCUPAPERSIZECHECK=DISABLE\n";
         l.media =
             "@PJL SET MANUALFEED=OFF\n@PJL SET ZEVTRAYSEQUENCE=PAPERFEEDTRAY\n@PJL SET ZEVPAPERFEED=FRONTTRAY\n"
             "@PJL SET ZEVUNITOFMEASURE=MILLIMETER\n@PJL SET ZEVXDIMENSIONMILLIMETER=100\n"
             "@PJL SET ZEVYDIMENSIONMILLIMETER=148\n";
         l.paper = "CUSTOM";
       }},
      {"size check on, front tray, standard size",
       [](PDEV& p, PageStreamSettings& s) {
         // A standard size with the size check on enables both checks, even on the front tray.
         p.devmode.Private.FeedFlags = kFeedSizeCheck;
         s.trayKind = 4;
       },
       [](PageLines& l) {
         l.sizeCheck = "@PJL SET ZEVPAPERSIZECHECK=ENABLE\n@PJL SET ZEVCUPAPERSIZECHECK=ENABLE\n";
         l.media =
             "@PJL SET MANUALFEED=OFF\n@PJL SET ZEVTRAYSEQUENCE=PAPERFEEDTRAY\n@PJL SET ZEVPAPERFEED=FRONTTRAY\n";
       }},
      {"size check on, tray 1, custom size",
       [](PDEV& p, PageStreamSettings& s) {
         p.devmode.Private.FeedFlags = kFeedSizeCheck;
         // Tray 1 with a custom size also enables both checks, unlike the front and multipurpose
         // trays, and it writes no MANUALFEED line.
         s.trayKind = 1;
         s.customSize = 1;
         s.paperRow = FindPjlPaperRow(256);
         p.devmode.Public.dmPaperWidth = 1000;
         p.devmode.Public.dmPaperLength = 1480;
       },
       [](PageLines& l) {
         l.sizeCheck = "@PJL SET ZEVPAPERSIZECHECK=ENABLE\n@PJL SET ZEVCUPAPERSIZECHECK=ENABLE\n";
         l.media =
             "@PJL SET ZEVTRAYSEQUENCE=PAPERFEEDTRAY\n@PJL SET ZEVPAPERFEED=TRAY1\n"
             "@PJL SET ZEVUNITOFMEASURE=MILLIMETER\n@PJL SET ZEVXDIMENSIONMILLIMETER=100\n"
             "@PJL SET ZEVYDIMENSIONMILLIMETER=148\n";
         l.paper = "CUSTOM";
       }},
      {"automatic tray switch", [](PDEV& p, PageStreamSettings&) { p.devmode.Private.AutoTraySwitch = 1; },
       [](PageLines& l) { l.autoTray = "ON"; }},
      {"three copies", [](PDEV& p, PageStreamSettings&) { p.copies = 3; }, [](PageLines& l) { l.copies = "3"; }},
      {"three collated copies",
       [](PDEV& p, PageStreamSettings&) {
         p.copies = 3;
         // The collate flag moves the count from COPIES to QTY.
         p.devmode.Private.CollateFlag = 1;
       },
       [](PageLines& l) { l.quantity = "3"; }},
      {"proof job, one copy", [](PDEV& p, PageStreamSettings&) { p.devmode.Private.UDwJobType = 1; },
       [](PageLines&) {}},
      {"proof job, five copies",
       [](PDEV& p, PageStreamSettings&) {
         // A proof job with five copies gives QTY=4 and leaves COPIES at 1. The one-copy proof
         // case above changes nothing.
         p.devmode.Private.UDwJobType = 1;
         p.copies = 5;
       },
       [](PageLines& l) { l.quantity = "4"; }},
      {"long-edge duplex", [](PDEV& p, PageStreamSettings&) { p.devmode.Public.dmDuplex = DMDUP_VERTICAL; },
       [](PageLines& l) { l.duplex = "@PJL SET DUPLEX=ON\n"; }},
      {"short-edge duplex", [](PDEV& p, PageStreamSettings&) { p.devmode.Public.dmDuplex = DMDUP_HORIZONTAL; },
       [](PageLines& l) { l.duplex = "@PJL SET DUPLEX=ON\n"; }},
      {"no duplex field", [](PDEV& p, PageStreamSettings&) { p.devmode.Public.dmFields &= ~DM_DUPLEX; },
       [](PageLines& l) { l.duplex.clear(); }},
      {"drum cleaning", [](PDEV& p, PageStreamSettings&) { p.devmode.Private.DetailFlags = kDetailMaintenanceCycle; },
       [](PageLines& l) { l.drum = "ON"; }},
      {"block size", [](PDEV& p, PageStreamSettings&) { p.planeBytesPerLine = 1216; },
       [](PageLines& l) { l.blockSize = "311316"; }},
      {"long-edge feed", [](PDEV& p, PageStreamSettings&) { p.feedRotated = 1; },
       [](PageLines& l) { l.paper = "A4LONGEDGE"; }},
      {"letter", [](PDEV&, PageStreamSettings& s) { s.paperRow = FindPjlPaperRow(DMPAPER_LETTER); },
       [](PageLines& l) { l.paper = "LETTER"; }},
      {"key command", [](PDEV& p, PageStreamSettings&) { p.keyCommand = 1; },
       [](PageLines& l) { l.after = std::string("\0\0\0\x10\0\0\0\x03\0\0\0\x04\0\0\0\0", 16); }},
  };
  RunPageCases(cases);
}

// Tray lines and the media lines of each tray kind, for a page with weight
// HEAVY and type PLAIN.
TEST_F(PjlStreamTest, PageSettingsTrays) {
  // The lines written by tray kinds that feed from a named tray. Kind 258 and the automatic kinds
  // write neither of them.
  const std::string sequence = "@PJL SET ZEVTRAYSEQUENCE=PAPERFEEDTRAY\n@PJL SET ZEVPAPERFEED=";
  // Media lines for tray number n. The weight is always written; the type only when asked, and the
  // automatic kinds take none.
  auto media = [](int n, bool type) {
    std::string lines = "@PJL SET ZEVMEDIAINTRAY" + std::to_string(n) + "=HEAVY\n";
    if (type) lines += "@PJL SET ZEVMEDIATYPEINTRAY" + std::to_string(n) + "=PLAIN\n";
    return lines;
  };
  // For automatic kinds with the fresh PDEV's source option, only trays 1 and 2 get the weight and
  // no type line is written.
  const std::string automatic = media(1, false) + media(2, false);
  // The tray number on the media lines differs from the feed name. Kind 1 feeds TRAY1 but sets
  // tray 2, kind 4 sets tray 1, and kinds 259 to 262 set trays 3, 5, 6 and 7.
  struct Case {
    uint32_t kind;
    int16_t manual;
    std::string lines;
  } cases[] = {
      {1, 0, sequence + "TRAY1\n" + media(2, true)},
      {4, 0, "@PJL SET MANUALFEED=OFF\n" + sequence + "FRONTTRAY\n" + media(1, true)},
      {257, 1, "@PJL SET MANUALFEED=ON\n" + sequence + "FRONTTRAY\n" + media(1, true)},
      {258, 0, media(4, true)},
      {259, 0, sequence + "TRAY2\n" + media(3, true)},
      {260, 0, sequence + "TRAY3\n" + media(5, true)},
      {261, 0, sequence + "TRAY4\n" + media(6, true)},
      {262, 0, sequence + "TRAY5\n" + media(7, true)},
      {7, 0, automatic},
      {521, 0, automatic},
      {522, 0, automatic},
      {523, 0, automatic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    FreshPdev();
    Pdev()->devmode.Private.UDMPFisManual = c.manual;
    // Type and weight carry their own line feed, as MapTrayAndMedia returns them, so the writer
    // adds none after them.
    PageStreamSettings settings{c.kind, "PLAIN\n", "HEAVY\n", "", 0, 0};
    PageLines lines;
    lines.media = c.lines;
    EXPECT_EQ(PageSettings(settings), lines.Text());
  }
}

// Automatic selection puts the media weight on every tray the printer has.
TEST_F(PjlStreamTest, AutomaticSelectionWeighsEveryTray) {
  // Each source option value with the trays expected to get the weight. Trays 1 and 2 appear in
  // every row of this table.
  struct Case {
    uint16_t sourceOption;
    std::vector<int> trays;
  } cases[] = {
      {0x000, {1, 2}},          {0x001, {1, 2, 3}},          {0x100, {1, 2, 4}},
      {0x002, {1, 2, 3, 5}},    {0x104, {1, 2, 3, 4, 5, 6, 7}}, {0x0F3, {1, 2, 3, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sourceOption);
    FreshPdev();
    Pdev()->devmode.Private.SourceOption = c.sourceOption;
    // No media type is given, so only weight lines are expected, one per tray in the row.
    PageStreamSettings settings{7, nullptr, "MEDIUM\n", "", 0, 0};
    PageLines lines;
    for (int n : c.trays) lines.media += "@PJL SET ZEVMEDIAINTRAY" + std::to_string(n) + "=MEDIUM\n";
    EXPECT_EQ(PageSettings(settings), lines.Text());
  }
}

// A custom 100 x 148 mm paper (0.1 mm in the DEVMODE) in millimetres and
// in tenths of an inch, turned by orientation and by long-edge feed.
TEST_F(PjlStreamTest, PageSettingsCustomSizes) {
  // width and length are in 0.1 mm. inches goes to paperSizeUnit, and lines is the expected text
  // after ZEVUNITOFMEASURE=.
  struct Case {
    const char* title;
    int16_t width, length, orientation;
    uint32_t feedRotated;
    int16_t inches;
    std::string lines;
    std::string paper;
  } cases[] = {
      {"mm portrait", 1000, 1480, DMORIENT_PORTRAIT, 0, 0,
       "MILLIMETER\n@PJL SET ZEVXDIMENSIONMILLIMETER=100\n@PJL SET ZEVYDIMENSIONMILLIMETER=148\n", "CUSTOM"},
      {"inch portrait", 1000, 1480, DMORIENT_PORTRAIT, 0, 1,
       "INCH\n@PJL SET ZEVXDIMENSIONINCH=3.9\n@PJL SET ZEVYDIMENSIONINCH=5.8\n", "CUSTOM"},
      {"mm landscape", 1000, 1480, DMORIENT_LANDSCAPE, 0, 0,
       "MILLIMETER\n@PJL SET ZEVXDIMENSIONMILLIMETER=148\n@PJL SET ZEVYDIMENSIONMILLIMETER=100\n", "CUSTOM"},
      {"inch, long-edge feed", 1000, 1480, DMORIENT_PORTRAIT, 1, 1,
       "INCH\n@PJL SET ZEVXDIMENSIONINCH=5.8\n@PJL SET ZEVYDIMENSIONINCH=3.9\n", "CUSTOM"},
      {"tenths of a millimetre are cut", 2159, 2794, DMORIENT_PORTRAIT, 0, 0,
       "MILLIMETER\n@PJL SET ZEVXDIMENSIONMILLIMETER=215\n@PJL SET ZEVYDIMENSIONMILLIMETER=279\n", "CUSTOM"},
      {"inches rounded", 2159, 2794, DMORIENT_PORTRAIT, 0, 1,
       "INCH\n@PJL SET ZEVXDIMENSIONINCH=8.5\n@PJL SET ZEVYDIMENSIONINCH=11.0\n", "CUSTOM"},
      {"small inches", 254, 127, DMORIENT_PORTRAIT, 0, 1,
       "INCH\n@PJL SET ZEVXDIMENSIONINCH=1.0\n@PJL SET ZEVYDIMENSIONINCH=0.5\n", "CUSTOM"},
      // 103.1 mm is 4.06 inches and 148.3 mm 5.84: hundredths from 5 up
      // round the tenth up.
      {"inches rounded to the nearest tenth", 1031, 1483, DMORIENT_PORTRAIT, 0, 1,
       "INCH\n@PJL SET ZEVXDIMENSIONINCH=4.1\n@PJL SET ZEVYDIMENSIONINCH=5.8\n", "CUSTOM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FreshPdev();
    DEVMODEW& dm = Pdev()->devmode.Public;
    dm.dmPaperSize = 256;
    dm.dmPaperWidth = c.width;
    dm.dmPaperLength = c.length;
    // Landscape swaps the two values, so 148 becomes X and 100 becomes Y.
    dm.dmOrientation = c.orientation;
    // Long-edge feed swaps them as well: 5.8 becomes X and 3.9 becomes Y in inches.
    Pdev()->feedRotated = c.feedRotated;
    // A value of 1 selects inches. 100 mm / 25.4 is 3.94, written as 3.9, and 148 mm is 5.83,
    // written as 5.8. 2159 and 2794 give 8.5 and 11.0, while the millimetre lines cut them to 215
    // and 279.
    Pdev()->paperSizeUnit = c.inches;
    // Automatic tray, the row of paper id 256 and customSize 1, so only the unit and dimension
    // lines and PAPER=CUSTOM change.
    PageStreamSettings settings{7, nullptr, nullptr, "", FindPjlPaperRow(256), 1};
    PageLines lines;
    lines.media = "@PJL SET ZEVUNITOFMEASURE=" + c.lines;
    lines.paper = c.paper;
    EXPECT_EQ(PageSettings(settings), lines.Text());
  }
}

// ---- Tray and media mapping ------------------------------------------------------------

std::string Show(const char* text) { return text ? text : "(none)"; }

TEST(MapTrayAndMedia, MediaOnAPaperTray) {
  struct Row {
    const char* type;
    const char* weight;
    const char* display;
  };
  // Media ids 0..23 on tray 1: "PLAIN" survives only where the media row
  // leaves the type alone.
  const Row rows[24] = {
      {nullptr, nullptr, ""},
      {"PLAIN\n", "LIGHT\n", "Plain"},
      {"PLAIN\n", "MEDIUMLIGHT\n", "Plain"},
      {"PLAIN\n", "MEDIUM\n", "Plain"},
      {"PLAIN\n", "MEDIUMHEAVY\n", "Plain"},
      {"PLAIN\n", "HEAVY\n", "Plain"},
      {nullptr, nullptr, "Plain"},
      {"TRANSPARENCY\n", nullptr, "Transparency"},
      {nullptr, nullptr, "Plain"},
      {"PLAIN\n", "ULTRAHEAVY\n", "Plain"},
      {"LABELS\n", "HEAVY\n", "Labels"},
      {"LABELS\n", "ULTRAHEAVY\n", "Labels"},
      {"GLOSSY\n", nullptr, "Glossy"},
      {"GLOSSY1\n", "MEDIUM\n", "Glossy"},
      {"GLOSSY1\n", "ULTRAHEAVY\n", "Glossy"},
      {"GLOSSY1\n", "HEAVY\n", "Glossy"},
      {nullptr, nullptr, "Plain"},
      {"USERTYPE1\n", nullptr, "USERTYPE1"},
      {"USERTYPE2\n", nullptr, "USERTYPE2"},
      {"USERTYPE3\n", nullptr, "USERTYPE3"},
      {"USERTYPE4\n", nullptr, "USERTYPE4"},
      {nullptr, nullptr, "Plain"},
      {"USERTYPE5\n", nullptr, "USERTYPE5"},
      {"PLAIN\n", "ULTRAHEAVY2\n", "Plain"},
  };
  PDEV pdev{};
  for (int source : {1, 4, 257, 262, 7}) {
    for (int media = 0; media < 24; ++media) {
      SCOPED_TRACE(testing::Message() << "source " << source << ", media " << media);
      // Every field starts at a marker value, so the checks show which fields the mapping writes.
      // trayKind, type, weight and display name change, while paperRow 99 and customSize 1 are
      // left alone.
      PageStreamSettings s{0, "x", "x", "x", 99, 1};
      MapTrayAndMedia(source, media, &pdev, &s);
      const Row& row = rows[media];
      // The automatic source sets no "PLAIN" of its own.
      const char* type = source == 7 && Show(row.type) == "PLAIN\n" ? nullptr : row.type;
      EXPECT_EQ(s.trayKind, static_cast<uint32_t>(source));
      EXPECT_EQ(Show(s.mediaType), Show(type));
      EXPECT_EQ(Show(s.mediaWeight), Show(row.weight));
      EXPECT_STREQ(s.displayName, row.display);
      EXPECT_EQ(s.paperRow, 99u);  // not this mapping's
      EXPECT_EQ(s.customSize, 1u);
    }
  }
  PageStreamSettings s{};
  // Media id 24 lies past the 24 rows. The type stays null and the display name falls back to
  // Plain.
  MapTrayAndMedia(1, 24, &pdev, &s);
  EXPECT_EQ(s.mediaType, nullptr);
  EXPECT_STREQ(s.displayName, "Plain");
}

TEST(MapTrayAndMedia, SourceCodes) {
  struct Case {
    int source, media;
    uint32_t capBit25;
    uint32_t kind;
    const char* type;
    const char* weight;
    const char* display;
  } cases[] = {
      {512, 0, 0, 7, nullptr, nullptr, "Plain"},
      {513, 0, 0, 7, nullptr, nullptr, "Letterhead"},
      {514, 0, 0, 7, nullptr, nullptr, "Transparency"},
      {515, 0, 0, 7, nullptr, nullptr, "Labels"},
      {516, 0, 0, 7, nullptr, nullptr, "Bond"},
      {517, 0, 0, 7, nullptr, nullptr, "Recycled"},
      {518, 0, 0, 7, nullptr, nullptr, "Card Stock"},
      {519, 0, 0, 7, nullptr, nullptr, "Rough"},
      {520, 0, 0, 7, nullptr, nullptr, "Glossy"},
      {518, 3, 0, 7, nullptr, "MEDIUM\n", "Card Stock"},
      {518, 10, 0, 7, "LABELS\n", "HEAVY\n", "Labels"},
      {521, 3, 0, 521, nullptr, "MEDIUM\n", ""},
      {522, 3, 1, 7, nullptr, "MEDIUM\n", ""},
      {523, 0, 1, 7, nullptr, nullptr, ""},
      {258, 5, 0, 258, "PLAIN\n", "HEAVY\n", "Plain"},
      {15, 5, 0, 15, nullptr, "HEAVY\n", ""},
      {0, 7, 0, 0, "TRANSPARENCY\n", nullptr, "Transparency"},
  };
  // Each case uses a fresh PDEV, so capBit25 comes from the row alone. In the table, 521 with the
  // bit clear keeps kind 521, and 522 and 523 with it set become kind 7.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << ", media " << c.media);
    PDEV pdev{};
    pdev.capBit25 = c.capBit25;
    PageStreamSettings s{};
    // Source 15 keeps its kind, drops the PLAIN type of media 5 and gets an empty display name.
    // Source 258 keeps PLAIN.
    MapTrayAndMedia(c.source, c.media, &pdev, &s);
    EXPECT_EQ(s.trayKind, c.kind);
    EXPECT_EQ(Show(s.mediaType), Show(c.type));
    EXPECT_EQ(Show(s.mediaWeight), Show(c.weight));
    EXPECT_STREQ(s.displayName, c.display);
  }
}

TEST(PjlPaperTable, RowsAndCustomSizes) {
  const auto table = PjlPaperTable();
  // Every row's name and long-edge name is checked below to end in a line feed.
  ASSERT_EQ(table.size(), 42u);
  EXPECT_EQ(FindPjlPaperRow(9), 0u);
  EXPECT_STREQ(table[FindPjlPaperRow(13)].longEdgeName, "B5LONGEDGE\n");
  EXPECT_STREQ(table[FindPjlPaperRow(264)].name, "ENVELOPECUSTOM\n");
  EXPECT_STREQ(table[FindPjlPaperRow(582)].name, "ROC16K\n");
  // The first row with the id wins; an id in no row takes row 0.
  EXPECT_EQ(FindPjlPaperRow(263), 4u);
  EXPECT_EQ(FindPjlPaperRow(256), 19u);
  EXPECT_EQ(FindPjlPaperRow(2), 0u);
  EXPECT_EQ(FindPjlPaperRow(277), 0u);
  for (const PjlPaperRow& row : table) {
    SCOPED_TRACE(row.paperId);
    EXPECT_EQ(std::string(row.name).back(), '\n');
    EXPECT_EQ(std::string(row.longEdgeName).back(), '\n');
  }
  // The custom ids checked include 256, 263, 264, 276 and 577 to 580 (582 also counts). Their
  // checked neighbours 255, 257, 262, 265, 270 and 275 do not count as custom.
  for (int id : {256, 263, 264, 276, 577, 578, 579, 580, 582}) EXPECT_TRUE(IsCustomSizePaper(id)) << id;
  for (int id : {0, 9, 255, 257, 262, 265, 270, 275}) EXPECT_FALSE(IsCustomSizePaper(id)) << id;
  // Of the ids checked, only 577 to 579 count as inch sizes; 256, 576 and 580 do not.
  for (int id : {577, 578, 579}) EXPECT_TRUE(IsInchPaper(id)) << id;
  for (int id : {256, 576, 580}) EXPECT_FALSE(IsInchPaper(id)) << id;
}

// ---- Trailer ----------------------------------------------------------------------------

TEST_F(PjlStreamTest, Trailer) {
  struct Case {
    const char* title;
    std::u16string name;
    UINT codePage;
    std::string expected;
  } cases[] = {
      {"named", u"Report", 1252, "Report"},
      {"empty name", u"", 1252, ""},
      {"no ANSI form", u"\u65E5\u672C \u00E9", 1252, "?? \xE9"},
      {"quote, line ends and escape", u"a\"b\r\nc\x1B[0m", 1252, "a'b  c [0m"},
      {"cut at 255 bytes", std::u16string(300, u'x'), 1252, std::string(255, 'x')},
      {"cut between characters", std::u16string(200, u'\u00E9'), CP_UTF8, [] {
         // 200 é characters are 400 bytes in UTF-8. 127 of them make 254 bytes, and a 128th would
         // make 256, past 255, so the name stops at 254 bytes instead of splitting a character.
         std::string s;
         for (int i = 0; i < 127; ++i) s += "\xC3\xA9";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The ANSI code page decides how docName becomes bytes. Code page 1252 has é as 0xE9 but lacks
    // the CJK characters, which turn into question marks.
    platform::SetAnsiCodePage(c.codePage);
    std::u16string name = c.name;
    // docName points into the local copy, which lives until the end of this iteration. It is reset
    // to null before that string goes away.
    Pdev()->docName = name.data();
    EXPECT_TRUE(WritePjlJobTrailer(Pdev()));
    // The trailer flushes the buffer itself.
    EXPECT_EQ(Pdev()->spool.used, 0u);
    const std::string all = Sent();
    // The whole trailer: the exit with @PJL, then EOJ with "End " before the cleaned name, then
    // the bare exit.
    EXPECT_EQ(all.substr(m_taken), kUelPjl + "@PJL EOJ NAME = \"End " + c.expected + "\"\n" + kUel);
    // Moved by hand because Take, which would flush again, is not used here.
    m_taken = all.size();
    Pdev()->docName = nullptr;
  }
  // Puts the code page back for the tests that follow.
  platform::SetAnsiCodePage(1252);
}

// ---- Failure ----------------------------------------------------------------------------

// A failed send makes every text writer report failure, and nothing more
// is written.
TEST_F(PjlStreamTest, WritersReportAFailedSend) {
  // The send to the printer is made to fail with ERROR_NOT_ENOUGH_MEMORY.
  platform::InjectFault("WritePrinter", ERROR_NOT_ENOUGH_MEMORY, 0, 1);
  std::string longName(5000, 'n');
  SetText(Pdev()->applicationName, longName);
  EXPECT_FALSE(WritePjlJobHeader(Pdev()));
  // The failure sets kStateOutputFailed on the PDEV. The page and trailer writers then return
  // FALSE too, and Sent shows that no byte reached the printer.
  EXPECT_TRUE(Pdev()->state & kStateOutputFailed);
  PageStreamSettings settings = Automatic();
  EXPECT_FALSE(WritePjlPageSettings(Pdev(), &settings, TRUE));
  EXPECT_FALSE(WritePjlJobTrailer(Pdev()));
  EXPECT_EQ(Sent(), "");
}

TEST_F(PjlStreamTest, ShortWriteFailsTheTrailer) {
  std::u16string name(u"Report");
  Pdev()->docName = name.data();
  // The printer side takes only part of the trailer. Sent holds 10 bytes, yet the writer still
  // reports failure and sets the state flag.
  platform::SetShortWrite(1, 10);
  EXPECT_FALSE(WritePjlJobTrailer(Pdev()));
  EXPECT_TRUE(Pdev()->state & kStateOutputFailed);
  EXPECT_EQ(Sent().size(), 10u);
  // Cleared before the local name is destroyed, so the PDEV does not keep a stale pointer.
  Pdev()->docName = nullptr;
}

// ---- The independent decoder -------------------------------------------------------

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  // Standard error is merged into the output, so a tool's error message reaches the assertion
  // text.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  // When the pipe cannot be opened, *status keeps the value the caller set.
  if (!pipe) return output;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) output += buffer.data();
  const int result = ::pclose(pipe);
  *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

// A job of header, page settings, one hand-made page and trailer, read by
// tools/decoder/decode_job.py: it finds no error, its PJL lines are ours (no
// outside text made a line of its own), and it warns of no quoted text
// holding a quote or a control character. NOTE: the decoder also warns of
// the CR LF that ends every UEL line and of the second quoted value on the
// accounting line, on any stream; those two are set aside here.
TEST_F(PjlStreamTest, DecoderReadsTheSameLines) {
  // Starting at -1 means a popen that fails reads as python being missing, and the test is
  // skipped.
  int status = -1;
  RunCommand(std::string(KTRV_PYTHON) + " --version", &status);
  if (status != 0) GTEST_SKIP() << "python3 is not available";

  PDEV* pdev = Pdev();
  pdev->devmode.Private.UDwJobType = 2;
  pdev->devmode.Private.JobPin = 42;
  // Each outside text here holds a quote, a line end or an escape, so the decoder's lines show how
  // each was cleaned.
  SetText(pdev->secureJobName, "Pay\"roll\n@PJL SET X=1");
  SetText(pdev->jobTexts[kAccountId], "7");
  SetText(pdev->jobTexts[kAccountUserId], "ann");
  SetText(pdev->jobTexts[kAccountJobName], "Q3\r\n");
  SetText(pdev->applicationName, "calc\x1B");
  std::u16string docName(u"Minutes \"draft\"");
  pdev->docName = docName.data();
  // With the 256 block lines FreshPdev set, this gives a block size of 256 × 8 + 20 = 2068, the
  // value the decoder must list.
  pdev->planeBytesPerLine = 8;
  pdev->devmode.Public.dmPaperSize = 256;
  pdev->devmode.Public.dmPaperWidth = 1000;
  pdev->devmode.Public.dmPaperLength = 1480;
  ASSERT_TRUE(WritePjlJobHeader(pdev));
  PageStreamSettings settings{};
  // Tray 1 with media 10 gives the labels type and heavy weight, which appear as tray 2 media
  // lines.
  MapTrayAndMedia(1, 10, pdev, &settings);
  settings.paperRow = FindPjlPaperRow(256);
  settings.customSize = 1;
  ASSERT_TRUE(WritePjlPageSettings(pdev, &settings, TRUE));

  // One uncompressed K plane of 64 x 256 pixels, one diagonal of ink, and
  // the page end.
  std::vector<BYTE> page(52 + 20 + 256 * 8 + 8);
  // The writes below add 52 bytes, then 20, then 256 lines of 8 bytes, then 8, filling the 2128
  // bytes exactly.
  BYTE* r = page.data();
  // PutU32BE writes each word most significant byte first, and the comma expression moves r past
  // it.
  for (uint32_t word : {52u, 0u, 16u, 0x01030011u, 64u, 0u}) PutU32BE(r, word), r += 4;
  *r++ = 16, *r++ = 0, *r++ = 0, *r++ = 0;  // plane parameter, least significant byte first
  PutU32BE(r, 20), r += 4;
  *r++ = 0, *r++ = 0, *r++ = 1, *r++ = 0;
  for (uint32_t word : {64u, 256u, 256u}) PutU32BE(r, word), r += 4;
  *r++ = 16, *r++ = 0, *r++ = 0, *r++ = 0x48;
  for (uint32_t word : {20u + 2048u, 1u, 4u, 0x03000000u, 2048u}) PutU32BE(r, word), r += 4;
  for (int line = 0; line < 256; ++line, r += 8) r[(line % 64) / 8] = static_cast<BYTE>(0x80 >> (line % 8));
  for (uint32_t word : {8u, 0xFFu}) PutU32BE(r, word), r += 4;
  // The page bytes go through the same spool buffer, between the page settings and the trailer.
  ASSERT_TRUE(WriteToSpoolBuffer(pdev, page.data(), static_cast<DWORD>(page.size())));
  ASSERT_TRUE(WritePjlJobTrailer(pdev));
  pdev->docName = nullptr;

  // The decoder reads the job's sent bytes from this file and writes its JSON report next to it.
  const std::string job = platform::MapPath(platform::JobBytesFile(kJobFile)), report = job + ".json";
  const std::string decoder = std::string(KTRV_SOURCE_DIR) + "/tools/decoder/decode_job.py";
  // Paths are put in single quotes for the shell, and status carries the decoder's exit code.
  const std::string output = RunCommand(std::string(KTRV_PYTHON) + " '" + decoder + "' '" + job + "' --json '" + report + "'", &status);
  ASSERT_EQ(status, 0) << output;
  const std::string reader = job + ".py";
  // Warnings starting with either known prefix are dropped, since startswith accepts the tuple and
  // matches any member. The script prints the error, warning and page counts first, then the
  // messages and each group's lines.
  std::ofstream(reader) << R"(import json, sys
r = json.load(open(sys.argv[1]))
known = ("CR LF line end outside the UEL line",
         "quoted text holds a double quote: '@PJL ZEVJOBACCOUNTJOB JOBACCOUNTID=7 USERID=")
warnings = [m for m in r["warnings"] if not m["message"].startswith(known)]
print(len(r["errors"]), len(warnings), len(r["pages"]))
for m in r["errors"] + warnings: print(m["message"])
for g in r["groups"]:
    for l in g["lines"]: print(l)
)";
  const std::string lines = RunCommand(std::string(KTRV_PYTHON) + " '" + reader + "' '" + report + "'", &status);
  ASSERT_EQ(status, 0) << lines;
  // "0 0 1" means no errors, no other warnings and one page. The secure name's quote becomes an
  // apostrophe and its line feed a space, so its @PJL text stays inside the job name.
  EXPECT_EQ(lines,
            "0 0 1\n"
            "@PJL\n"
            "@PJL ZEVSECURE PASSWORD=**** PERMANENT=ONCE\n"  // the report never shows the PIN
            "@PJL JOB NAME = \"Pay'roll @PJL SET X=1\"\n"
            "@PJL RDYMSG DISPLAY = \"\"\n"
            "@PJL ZEVJOBACCOUNTJOB JOBACCOUNTID=7 USERID=\"ann\" JOBNAME=\"Q3  \"\n"
            "@PJL ZEVAUXJOBINFO DATA=\"ApplicationName=calc \"\n"
            "@PJL SET ZEVCUPAPERSIZECHECK=DISABLE\n"
            "@PJL SET ZEVPAPERSIZECHECK=DISABLE\n"
            "@PJL SET ZEVAUTOTRAYSWITCH=OFF\n"
            "@PJL SET QTY=1\n"
            "@PJL SET COPIES=1\n"
            "@PJL SET DUPLEX=OFF\n"
            "@PJL SET ZEVDRUMCLEANINGMODE=OFF\n"
            "@PJL SET RESOLUTION=600\n"
            "@PJL SET LPARM:PCL ZEVPRINTMARGIN=INCH1D6\n"
            "@PJL SET ZEVTRAYSEQUENCE=PAPERFEEDTRAY\n"
            "@PJL SET ZEVPAPERFEED=TRAY1\n"
            "@PJL SET ZEVMEDIAINTRAY2=HEAVY\n"
            "@PJL SET ZEVMEDIATYPEINTRAY2=LABELS\n"
            "@PJL SET ZEVUNITOFMEASURE=MILLIMETER\n"
            "@PJL SET ZEVXDIMENSIONMILLIMETER=100\n"
            "@PJL SET ZEVYDIMENSIONMILLIMETER=148\n"
            "@PJL SET PAPER=CUSTOM\n"
            "@PJL SET VELOXREFFECTIVEBLOCKSIZE=2068\n"
            "@PJL ENTER LANGUAGE=VELOXR\n"
            "@PJL\n"
            "@PJL EOJ NAME = \"End Minutes 'draft'\"\n");
}

}  // namespace
