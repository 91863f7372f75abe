// The overlay dialogs: the definition checks, the job's four slots, the
// overlay dialog driven by script (add, remove, switch, Cancel putting
// back the switch, the test print without printer device contexts) and
// the definition dialog (add, modify, delete, saved on OK).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DriverDevmode.h"
#include "IniSectionStore.h"
#include "JobDecoder.h"
#include "PrinterDcs.h"
#include "platform/Control.h"
#include "OverlayDialogs.h"
#include "ResourceLoader.h"
#include "SetupSheetSupport.h"

namespace {

using setupsheet::Narrow;

TEST(OverlayChecks, FormNumbers) {
  const struct {
    const char16_t* text;
    UINT error;
    const char16_t* canonical;
  } cases[] = {
      {u"1 2,3", 0, u"1,2,3"},   {u" 7 ", 0, u"7"},       {u"0,32767", 0, u"0,32767"},
      {u"007", 0, u"7"},         {u"", 8704, u""},        {u"1;2", 8705, u""},
      {u"1-2", 8705, u""},       {u"32768", 8706, u""},   {u"99999999999999", 8706, u""},
      {u"1,2,3,4", 8707, u""},   {u",", 8708, u""},       {u" , ,", 8708, u""},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(Narrow(t.text));
    WCHAR canonical[32] = {u'x'};
    EXPECT_EQ(CheckOverlayForms(t.text, canonical), t.error);
    EXPECT_EQ(std::u16string(canonical), t.canonical);
  }
}

TEST(OverlayChecks, FieldsInTheDialogsOrder) {
  const struct {
    const char16_t *name, *forms, *pages;
    int choice;
    UINT caption, text;
    const char16_t *canonicalForms, *canonicalPages;
  } cases[] = {
      {u"Letter", u"1 2 3", u"5,3-1", 4, 0, 0, u"1,2,3", u"1-3,5"},
      {u"Letter", u"4", u"", 2, 0, 0, u"4", u""},
      {u"", u"x", u"x", 4, 8700, 8701, nullptr, nullptr},
      {u"A!B", u"1", u"", 0, 8700, 8702, nullptr, nullptr},
      {u"Letter", u"", u"", 0, 8703, 8704, nullptr, nullptr},
      {u"Letter", u"1,2,3,4", u"", 0, 8703, 8707, nullptr, nullptr},
      {u"Letter", u"1", u"1-x", 4, 8709, 8710, nullptr, nullptr},
      {u"Letter", u"1", u"1000", 4, 8709, 8711, nullptr, nullptr},
      {u"Letter", u"1", u"", 4, 8709, 8712, nullptr, nullptr},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(Narrow(t.name) + " / " + Narrow(t.forms) + " / " + Narrow(t.pages));
    OverlayDefinition d{};
    std::u16string(t.name).copy(d.Name, 63);
    std::u16string(t.forms).copy(d.Forms, 31);
    std::u16string(t.pages).copy(d.Pages, 255);
    d.PageChoice = t.choice;
    const OverlayFieldError e = CheckOverlayFields(&d);
    EXPECT_EQ(e.caption, t.caption);
    EXPECT_EQ(e.text, t.text);
    if (t.text == 0) {
      EXPECT_EQ(std::u16string(d.Forms), t.canonicalForms);
      EXPECT_EQ(std::u16string(d.Pages), t.canonicalPages);
    }
  }
}

TEST(OverlayChecks, JobSlots) {
  PrivateDevmode p{};
  const std::uint32_t three[] = {1, 2, 4};
  ASSERT_TRUE(AddJobOverlays(p, three, 3));
  RemoveJobOverlay(p, 2);  // the second of three: the third moves up
  EXPECT_EQ(std::vector<std::uint32_t>(p.OverlayIds, p.OverlayIds + 4), (std::vector<std::uint32_t>{1, 4, 0, 0}));
  const std::uint32_t more[] = {4, 8};  // 4 is in the job already
  ASSERT_TRUE(AddJobOverlays(p, more, 2));
  const std::uint32_t last[] = {16};
  ASSERT_TRUE(AddJobOverlays(p, last, 1));
  EXPECT_EQ(std::vector<std::uint32_t>(p.OverlayIds, p.OverlayIds + 4), (std::vector<std::uint32_t>{1, 4, 8, 16}));
  const std::uint32_t fifth[] = {32};
  EXPECT_FALSE(AddJobOverlays(p, fifth, 1));
  EXPECT_EQ(p.OverlayIds[3], 16u);
  EXPECT_EQ(JobOverlayCount(p), 4);
}

class OverlayDialogs : public setupsheet::SheetContextTest {
 protected:
  void SetUp() override {
    SheetContextTest::SetUp();
    KTRV_WRITE_INI(SettingsIniPath, "[Defined Overlay]\n1=Letterhead!1!0!\n2=Invoice!2,3!1!\n4=Form C!7!4!2-4\n"
                                    "8=Form D!8!2!\n16=Form E!9!3!\n");
    ASSERT_EQ(LoadOverlayDefinitions(m_context), 0);
    (void)platform::TakeMessageBoxCalls();
  }
  INT_PTR Run(std::function<void(HWND)> script, std::function<void(HWND)> definitions = nullptr) {
    platform::SetTemplateScript(kOverlayTemplate, std::move(script));
    if (definitions) platform::SetTemplateScript(kOverlayDefinitionTemplate, std::move(definitions));
    return RunOverlayDialog(m_parent, m_context);
  }
  // The DEVMODE after the dialog was opened once and closed with OK: the
  // saved-set list (as on every page that has it) records the sets' count.
  std::vector<unsigned char> BytesAfterAFirstOpening() {
    Run([](HWND d) { platform::Click(GetDlgItem(d, IDOK)); });
    return Bytes();
  }
  std::u16string Text(UINT id) const {
    WCHAR text[512] = {};
    LoadResourceString(m_context->StringModule, id, text, 512);
    return text;
  }
  std::vector<std::uint32_t> Slots() { return {Private().OverlayIds, Private().OverlayIds + 4}; }
  static std::u16string IniValue(const std::u16string& key) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    for (const IniLine& l : ReadIniSection(u"Defined Overlay", SettingsIniPath))
      if (l.key == key) return l.value;
    return u"<none>";
  }
  static void Type(HWND dialog, int id, const char16_t* text) {
    SetDlgItemTextW(dialog, id, u"");
    platform::TypeText(GetDlgItem(dialog, id), text);
  }
};

TEST_F(OverlayDialogs, AddRemoveAndSwitchAreKeptOnOk) {
  std::vector<std::u16string> jobRows, definedRows;
  const INT_PTR result = Run([&](HWND d) {
    definedRows = setupsheet::ListRows(GetDlgItem(d, 1321));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1313)));  // nothing chosen yet
    platform::ChooseItem(GetDlgItem(d, 1321), 0);
    platform::ChooseItem(GetDlgItem(d, 1321), 1, true);
    platform::ChooseItem(GetDlgItem(d, 1321), 2, true);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1313)));
    platform::Click(GetDlgItem(d, 1313));
    platform::ChooseItem(GetDlgItem(d, 1312), 1);  // Invoice leaves the job
    platform::Click(GetDlgItem(d, 1314));
    platform::Click(GetDlgItem(d, 1310));
    jobRows = setupsheet::ListRows(GetDlgItem(d, 1312));
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(result, IDOK);
  ASSERT_EQ(definedRows.size(), 5u);
  EXPECT_EQ(Narrow(definedRows[0]), "Letterhead | All pages | ");
  EXPECT_EQ(Narrow(definedRows[2]), "Form C | 2-4 | ");
  ASSERT_EQ(jobRows.size(), 2u);
  EXPECT_EQ(Narrow(jobRows[1]), "Form C | 2-4 | ");
  EXPECT_EQ(Slots(), (std::vector<std::uint32_t>{1, 4, 0, 0}));
  EXPECT_EQ(Private().SavedSettingMark, 1);
}

// Cancel puts back the overlay switch alone: the job's slots and a
// restore made in the dialog stay as the dialog left them.
TEST_F(OverlayDialogs, CancelPutsBackTheSwitchAlone) {
  const std::uint32_t two[] = {2, 8};
  ASSERT_TRUE(AddJobOverlays(Private(), two, 2));
  Private().SavedSettingMark = 1;
  Edited().Public.dmCopies = 9;  // that all defaults put back
  const std::vector<unsigned char> start = BytesAfterAFirstOpening();
  const struct {
    const char* what;
    std::function<void(HWND)> edit;
    std::vector<std::uint32_t> slots;
    bool sameBytes;
  } cases[] = {
      {"added to the job",
       [](HWND d) {
         platform::ChooseItem(GetDlgItem(d, 1321), 0);
         platform::Click(GetDlgItem(d, 1313));
       },
       {2, 8, 1, 0}, false},
      {"removed from the job",
       [](HWND d) {
         platform::ChooseItem(GetDlgItem(d, 1312), 0);
         platform::Click(GetDlgItem(d, 1314));
       },
       {8, 0, 0, 0}, false},
      {"switch", [](HWND d) { platform::Click(GetDlgItem(d, 1310)); }, {2, 8, 0, 0}, true},
      {"switch and its model default",
       [](HWND d) {
         platform::Click(GetDlgItem(d, 1310));
         platform::Click(GetDlgItem(d, 20));
       },
       {2, 8, 0, 0}, true},
      {"all defaults", [](HWND d) { platform::Click(GetDlgItem(d, 21)); }, {2, 8, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memcpy(m_context->CurrentDevmode, start.data(), start.size());
    EXPECT_EQ(Run([&](HWND d) {
                c.edit(d);
                platform::Click(GetDlgItem(d, IDCANCEL));
              }),
              IDCANCEL);
    EXPECT_EQ(Private().SavedSettingMark, 1);
    EXPECT_EQ(Slots(), c.slots);
    EXPECT_EQ(Bytes() == start, c.sameBytes);
  }
}

// The job's overlays and the definitions chosen, those in the job already
// counted too, may not pass four: a fifth is refused with 8713, nothing
// changed.
TEST_F(OverlayDialogs, AFifthOverlayIsRefusedAndChangesNothing) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> job;
    std::vector<int> chosen;  // rows of 1321
  } cases[] = {
      {"a fifth to four", {1, 2, 4, 8}, {4}},
      {"two to three, one of them in the job", {1, 2, 4}, {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(std::begin(Private().OverlayIds), std::end(Private().OverlayIds), 0u);
    ASSERT_TRUE(AddJobOverlays(Private(), c.job.data(), static_cast<int>(c.job.size())));
    const std::vector<unsigned char> before = BytesAfterAFirstOpening();
    Run([&](HWND d) {
      for (std::size_t i = 0; i < c.chosen.size(); ++i)
        platform::ChooseItem(GetDlgItem(d, 1321), c.chosen[i], i > 0);
      platform::Click(GetDlgItem(d, 1313));
      platform::Click(GetDlgItem(d, IDOK));
    });
    const auto boxes = platform::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text(8713));
    EXPECT_EQ(boxes[0].caption, Text(3801));
    EXPECT_EQ(Bytes(), before);
  }
}

// Any selection but one definition is refused; without printer device
// contexts (no program plays GDI) the test print fails without a word,
// never "printed", and leaves the DEVMODE as it was.
TEST_F(OverlayDialogs, TestPrintNeedsOneDefinitionAndFailsSilentlyWithoutADc) {
  const std::vector<unsigned char> before = BytesAfterAFirstOpening();
  Run([](HWND d) {
    platform::ChooseItem(GetDlgItem(d, 1321), 0);
    platform::ChooseItem(GetDlgItem(d, 1321), 1, true);
    platform::Click(GetDlgItem(d, 1323));
    platform::ChooseItem(GetDlgItem(d, 1321), 1);
    platform::Click(GetDlgItem(d, 1323));
    platform::Click(GetDlgItem(d, IDOK));
  });
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Text(8716));
  EXPECT_EQ(Bytes(), before);
  SetLastError(0);
  EXPECT_EQ(PrintOverlayTest(m_context, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// The test print through a printer DC of the platform, played by the GDI
// host with the installed driver: its interface DLL's document events and
// its graphics DLL, the job written by the spooler.
class OverlayTestPrint : public OverlayDialogs {
 protected:
  void SetUp() override {
    OverlayDialogs::SetUp();
    SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr);
    Serve();
  }
  void TearDown() override {
    ktrvhost::StopServingPrinterDcs();
    platform::ClearFaults();
    OverlayDialogs::TearDown();
  }

 public:
  // DCs served with the graphics DLL's escapes recorded (and changed by
  // `change` when set); each CreateDCW's printer and DEVMODE recorded.
  void Serve(std::function<void(std::vector<BYTE>&)> change = nullptr) {
    ktrvhost::HostOptions options;
    options.escapeInput = [this, change](int escape, std::vector<BYTE>& input) {
      if (escape != PASSTHROUGH) return;
      m_passThrough.push_back(input);
      if (change) change(input);
    };
    ktrvhost::ServePrinterDcs(options);
    platform::PrinterDcMaker served = platform::SetPrinterDcMaker(nullptr);
    platform::SetPrinterDcMaker([this, served](std::u16string_view printer, const DEVMODEW* dm) {
      m_printers.emplace_back(printer);
      const auto* b = reinterpret_cast<const BYTE*>(dm);
      m_devmodes.emplace_back(b, b + (dm ? dm->dmSize + dm->dmDriverExtra : 0));
      return served(printer, dm);
    });
  }

 protected:
  // Test Print of the definition in row `row`, answered by the box it shows.
  std::vector<platform::MessageBoxCall> TestPrint(int row, bool cancel = false) {
    Run([&](HWND d) {
      platform::ChooseItem(GetDlgItem(d, 1321), row);
      platform::Click(GetDlgItem(d, 1323));
      platform::Click(GetDlgItem(d, cancel ? IDCANCEL : IDOK));
    });
    return platform::TakeMessageBoxCalls();
  }
  static std::string JobBytes(const std::u16string& job) {
    std::ifstream in(platform::MapPath(job), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 public:
  std::vector<std::vector<BYTE>> m_passThrough;
  std::vector<std::u16string> m_printers;
  std::vector<std::vector<BYTE>> m_devmodes;
};

TEST_F(OverlayTestPrint, SendsTheOverlayBytesInAJobOfItsOwnAndKeepsTheDevmode) {
  const std::uint32_t job[] = {2, 8};
  ASSERT_TRUE(AddJobOverlays(Private(), job, 2));
  Private().WatermarkFlags = kWatermarkPrint;
  const std::vector<unsigned char> before = BytesAfterAFirstOpening();
  const std::u16string lastJob = platform::LastJobFile();
  const auto boxes = TestPrint(2);  // Form C, id 4
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Text(8903));
  EXPECT_EQ(boxes[0].caption, Text(8904));
  EXPECT_EQ(Bytes(), before);
  // The DC got the job's DEVMODE with the test print's overlay settings.
  ASSERT_EQ(m_devmodes.size(), 1u);
  ASSERT_GE(m_devmodes[0].size(), sizeof(DriverDevmode));
  const auto& sent = reinterpret_cast<const DriverDevmode*>(m_devmodes[0].data())->Private;
  EXPECT_EQ(sent.SavedSettingMark, 2);
  EXPECT_EQ(sent.WatermarkFlags, 0);
  EXPECT_EQ(std::vector<std::uint32_t>(sent.OverlayIds, sent.OverlayIds + 4),
            (std::vector<std::uint32_t>{4, 0, 0, 0}));
  // The graphics DLL got the count word and both bytes, and wrote the two
  // bytes into the job between its records.
  ASSERT_EQ(m_passThrough.size(), 1u);
  EXPECT_EQ(m_passThrough[0], (std::vector<BYTE>{2, 0, 0x1B, 0x1B}));
  const std::u16string file = platform::LastJobFile();
  ASSERT_NE(file, lastJob);
  const std::string bytes = JobBytes(file);
  ASSERT_FALSE(bytes.empty());
  EXPECT_NE(bytes.find("\x1b\x1b"), std::string::npos);
  // The independent decoder finds the job's one page, and the two bytes as
  // the only ones outside the job's PJL and records.
  const std::string copy = platform::MapPath(file) + ".copy.prn";
  std::ofstream(copy, std::ios::binary) << bytes;
  const jobdecoder::DecodedJob decoded = jobdecoder::DecodeJob(copy, false);
  if (decoded.status == -1) GTEST_SKIP() << "no Python";
  EXPECT_EQ(decoded.status, 0) << decoded.errors;
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(decoded.pages.size(), 1u);
  int status = -1;
  const std::string opaque = jobdecoder::RunShell(
      std::string(KTRV_PYTHON) + " -c \"import json, sys; r = json.load(open(sys.argv[1])); "
                                 "print(r.get('opaque_prefix', {}).get('hex'), sum((g['opaque'] for g in r['groups']), []))\" '" +
          copy + ".json'",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(opaque, "1b 1b []\n");
}

// A printer whose name does not fit the DEVMODE's 32-character device name
// prints by its full name.
TEST_F(OverlayTestPrint, APrinterWithALongNameIsPrintedToByItsFullName) {
  const std::u16string name = u"Sample Colour Printer on the second floor, east wing";
  ASSERT_GT(name.size(), 31u);
  Reopen(name.c_str(), kModel);
  ASSERT_EQ(LoadOverlayDefinitions(m_context), 0);
  ASSERT_NE(std::u16string(Edited().Public.dmDeviceName), name);  // the DEVMODE holds only its start
  const std::u16string lastJob = platform::LastJobFile();
  const auto boxes = TestPrint(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Text(8903));
  EXPECT_EQ(m_printers, (std::vector<std::u16string>{name}));
  ASSERT_NE(platform::LastJobFile(), lastJob);
  EXPECT_NE(JobBytes(platform::LastJobFile()).find("\x1b\x1b"), std::string::npos);
}

// Any step that fails (the DC, the spooler's job, the escape the graphics
// DLL refuses, the writes at the page's end) shows nothing, never
// "printed", leaves no job file behind and the DEVMODE as it was.
TEST_F(OverlayTestPrint, AFailedStepShowsNothingAndLeavesNoJob) {
  struct Case {
    const char* what;
    std::function<void(OverlayTestPrint&)> arrange;
    DWORD error;  // the last error PrintOverlayTest leaves
  };
  const std::vector<Case> cases = {
      {"no DC", [](OverlayTestPrint&) { ktrvhost::StopServingPrinterDcs(); }, ERROR_NOT_SUPPORTED},
      {"job refused", [](OverlayTestPrint&) { platform::InjectFault("StartDocPrinterW", ERROR_ACCESS_DENIED); },
       ERROR_ACCESS_DENIED},
      // One byte short of the count word's two: the graphics DLL sends
      // nothing and answers 0.
      {"escape refused",
       [](OverlayTestPrint& t) { t.Serve([](std::vector<BYTE>& input) { input.resize(3); }); },
       ERROR_NOT_SUPPORTED},
      {"disk full", [](OverlayTestPrint&) { platform::InjectFault("WritePrinter", ERROR_DISK_FULL, 0, 1000); },
       ERROR_DISK_FULL},
  };
  const std::vector<unsigned char> before = BytesAfterAFirstOpening();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve();
    c.arrange(*this);
    const std::u16string lastJob = platform::LastJobFile();
    EXPECT_TRUE(TestPrint(1).empty());
    EXPECT_EQ(Bytes(), before);
    const std::u16string file = platform::LastJobFile();
    if (file != lastJob) {
      EXPECT_FALSE(std::filesystem::exists(platform::MapPath(file)));
    }
    c.arrange(*this);
    SetLastError(0);
    EXPECT_EQ(PrintOverlayTest(m_context, 2), 0);
    EXPECT_EQ(GetLastError(), c.error);
    platform::ClearFaults();
  }
}

// Cancel after a test print: the DEVMODE as the dialog found it.
TEST_F(OverlayTestPrint, CancelAfterATestPrintChangesNothing) {
  const std::vector<unsigned char> before = BytesAfterAFirstOpening();
  const auto boxes = TestPrint(4, true);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Text(8903));
  EXPECT_EQ(Bytes(), before);
}

// Define: a new definition with canonical fields takes the lowest bit no
// definition had, not the one a deleted definition left (stored settings
// may still name it), a refused name keeps the dialog open, and OK writes the section
// and records the deleted id.
TEST_F(OverlayDialogs, DefinitionsAreAddedModifiedAndDeletedAndSavedOnOk) {
  const std::uint32_t used[] = {4};
  ASSERT_TRUE(AddJobOverlays(Private(), used, 1));
  std::vector<std::u16string> rows;
  Run(
      [](HWND d) {
        platform::Click(GetDlgItem(d, 1322));
        platform::Click(GetDlgItem(d, IDOK));
      },
      [&](HWND d) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1413)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1414)));
        // Form C is in the job: No keeps it, Yes deletes it and its slot.
        platform::ChooseItem(GetDlgItem(d, 1411), 2);
        platform::QueueMessageBoxAnswer(IDNO);
        platform::Click(GetDlgItem(d, 1413));
        EXPECT_EQ(setupsheet::ListRows(GetDlgItem(d, 1411)).size(), 5u);
        platform::QueueMessageBoxAnswer(IDYES);
        platform::Click(GetDlgItem(d, 1413));
        EXPECT_EQ(setupsheet::ListRows(GetDlgItem(d, 1411)).size(), 4u);
        Type(d, 1421, u"Bad!Name");
        Type(d, 1423, u"5");
        platform::Click(GetDlgItem(d, 1412));
        Type(d, 1421, u"Statement");
        Type(d, 1423, u"3 1,2");
        Type(d, 1427, u"9,7-8");  // custom pages choose choice 4
        platform::Click(GetDlgItem(d, 1412));
        // Modify Invoice's name: pending edits are asked about at OK.
        platform::ChooseItem(GetDlgItem(d, 1411), 1);
        Type(d, 1421, u"Invoice 2");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1414)));
        platform::QueueMessageBoxAnswer(IDYES);
        rows = setupsheet::ListRows(GetDlgItem(d, 1411));
        platform::Click(GetDlgItem(d, IDOK));
      });
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, Text(8715));
  EXPECT_EQ(boxes[2].text, Text(8702));
  EXPECT_EQ(boxes[2].caption, Text(8700));
  EXPECT_EQ(boxes[3].text, Text(4313));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(Narrow(rows[4]), "Statement | 7-9 | ");
  EXPECT_EQ(Slots(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(IniValue(u"32"), u"Statement!3,1,2!4!7-9");
  EXPECT_EQ(IniValue(u"4"), u"<none>");
  EXPECT_EQ(IniValue(u"2"), u"Invoice 2!2,3!1!");
  EXPECT_EQ(IniValue(u"1"), u"Letterhead!1!0!");
  EXPECT_EQ(OverlayDefinitionCount(m_context), 5);
}

// Two definitions whose keys hold every bit: Add finds no id though far
// fewer than 32 are listed, says that no id is free (the file is fine),
// and nothing is added to the list or the section.
TEST_F(OverlayDialogs, AnAddWithNoIdLeftIsReported) {
  KTRV_WRITE_INI(SettingsIniPath, "[Defined Overlay]\n65535=Low!1!0!\n4294901760=High!2!0!\n");
  ASSERT_EQ(LoadOverlayDefinitions(m_context), 0);
  const auto section = [] {
    std::string lines;
    for (const IniLine& l : ReadIniSection(u"Defined Overlay", SettingsIniPath))
      lines += Narrow(l.key + u"=" + l.value) + "\n";
    return lines;
  };
  const std::string before = section();
  std::size_t rows = 0;
  Run(
      [](HWND d) {
        platform::Click(GetDlgItem(d, 1322));
        platform::Click(GetDlgItem(d, IDOK));
      },
      [&](HWND d) {
        Type(d, 1421, u"Statement");
        Type(d, 1423, u"3");
        platform::Click(GetDlgItem(d, 1412));
        rows = setupsheet::ListRows(GetDlgItem(d, 1411)).size();
        platform::Click(GetDlgItem(d, IDOK));
      });
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Text(3809));
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(section(), before);
}

// The definitions are saved when their dialog closes, so a Cancel of the
// overlay dialog afterwards must not bring back the slot of a definition
// deleted there.
TEST_F(OverlayDialogs, CancelDoesNotBringBackADeletedDefinitionsSlot) {
  const std::uint32_t used[] = {2, 4};
  ASSERT_TRUE(AddJobOverlays(Private(), used, 2));
  Run(
      [](HWND d) {
        platform::Click(GetDlgItem(d, 1322));
        platform::Click(GetDlgItem(d, IDCANCEL));
      },
      [](HWND d) {
        platform::ChooseItem(GetDlgItem(d, 1411), 1);  // Invoice, id 2
        platform::QueueMessageBoxAnswer(IDYES);
        platform::Click(GetDlgItem(d, 1413));
        platform::Click(GetDlgItem(d, IDOK));
      });
  EXPECT_EQ(Slots(), (std::vector<std::uint32_t>{4, 0, 0, 0}));
  EXPECT_EQ(IniValue(u"2"), u"<none>");
}

}  // namespace
