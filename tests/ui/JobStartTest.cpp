// The job start at STARTDOCPOST of the installed interface DLL: its steps in
// order for each condition (watermark, RAW, pre-print program, job type, a
// graphics DLL in this process), the pre-print file read back by offset,
// the print-time prompt's OK and Cancel, the job's application name, and
// the calibration message in the job owner's session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "DriverDevmode.h"
#include "EventTestSupport.h"
#include "JobStart.h"
#include "JobInfoStandIn.h"
#include "platform/CommCtrl.h"
#include "platform/UiHost.h"
#include "platform/WinDialog.h"
#include "platform/WinReg.h"
#include "platform/WtsApi.h"

namespace {

using eventtest::EventTest;
using eventtest::RecordingDc;

enum : int {
  kOsVersion = 10200,
  kPaperUnit = 11100,
  kSpoolDataType = 11300,
  kAbort = eventtest::kAbortMark,
  kReset = eventtest::kResetMark,
};
constexpr WORD kPromptTemplate = 1101;
constexpr const char16_t* kEmf = u"NT EMF 1.008";

DriverDevmode& Driver(std::vector<BYTE>& bytes) { return *reinterpret_cast<DriverDevmode*>(bytes.data()); }

std::string BuiltModule(const char* name) {
  std::ifstream in(std::string(KTRV_JOBINFO_MODULE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SetScript(const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kJobInfoStandInKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

void SetScript(const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kJobInfoStandInKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

// The job's status, data type and parameters as the spooler keeps them.
struct SpooledJob {
  DWORD status = 0;
  std::u16string parameters;
};

class JobStart : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    if (HasFatalFailure()) return;
    platform::ResetTerminalSessions();
    platform::TakeShellCalls();
    platform::TakeMessageBoxCalls();
    WriteWinFile(DriverFile(u"KTRVJWMK.DLL"), BuiltModule("KTRVJWMK.DLL"));
    WriteWinFile(DriverFile(u"KTRVJINF.DLL"), BuiltModule("KTRVJINF.DLL"));
    SetScript(u"WatermarkOn", 1);  // so that documents keep their names
    LoadUi();
  }
  void TearDown() override {
    platform::ClearTemplateScripts();
    platform::ResetTerminalSessions();
    EventTest::TearDown();
  }
  // A job the spooler holds, of data type `datatype`.
  DWORD SpoolerJob(HANDLE printer, const char16_t* datatype) {
    // Each job its own file: a job keeps its file open until it ends.
    static int serial = 0;
    const std::string number = std::to_string(++serial);
    std::u16string name = u"spooled", output = u"C:\\Jobs\\start" + std::u16string(number.begin(), number.end()) + u".prn",
                   type = datatype;
    SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
    DOC_INFO_1W info{name.data(), output.data(), type.data()};
    const DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(id, 0u);
    return id;
  }
  static SpooledJob Job(HANDLE printer, DWORD id) {
    SpooledJob out;
    DWORD needed = 0;
    GetJobW(printer, id, 2, nullptr, 0, &needed);
    std::vector<uint64_t> block(needed / 8 + 1);
    if (!GetJobW(printer, id, 2, reinterpret_cast<LPBYTE>(block.data()), needed, &needed)) return out;
    const auto* job = reinterpret_cast<const JOB_INFO_2W*>(block.data());
    out.status = job->Status;
    out.parameters = job->pParameters ? job->pParameters : u"";
    return out;
  }
  // A secure (2) or proof (1) job that asks every time, without a PIN yet.
  std::vector<BYTE> AskingJob(short type, short copies = 1) {
    std::vector<BYTE> bytes = DefaultDevmode();
    DriverDevmode& d = Driver(bytes);
    d.Private.UDwJobType = type;
    d.Private.SecureJobFlags = kSecureJobAskEveryJob | kSecureJobNewRecord;
    d.Private.JobPin = 0;
    d.Public.dmCopies = copies;
    d.Public.dmCollate = 0;
    d.Public.dmFields |= DM_COPIES | DM_COLLATE;
    return bytes;
  }
  // The prompt's answer: the name and PIN typed, then OK or Cancel.
  static void PromptAnswers(const char16_t* name, const char16_t* pin, bool ok) {
    platform::SetTemplateScript(kPromptTemplate, [=](HWND d) {
      SetDlgItemTextW(d, 1112, u"");
      platform::TypeText(GetDlgItem(d, 1112), name);
      SetDlgItemTextW(d, 1121, u"");
      platform::TypeText(GetDlgItem(d, 1121), pin);
      platform::Click(GetDlgItem(d, ok ? IDOK : IDCANCEL));
    });
  }
  static std::vector<int> Steps(const RecordingDc& dc) {
    std::vector<int> out;
    for (int code : dc.Order())
      if (code == kSpoolDataType || code == kAbort || code == kReset || code == kOsVersion || code == kPaperUnit)
        if (code != kOsVersion || std::find(out.begin(), out.end(), kOsVersion) == out.end()) out.push_back(code);
    return out;
  }
};

// ---- The steps in order ------------------------------------------------------------------

TEST_F(JobStart, StepsRunInOrderForEachCondition) {
  WriteWinFile(DriverFile(u"ZVPRE.EXE"), "pre-print program");
  const struct Case {
    const char* name;
    bool watermarkOn;
    const char16_t* datatype;
    bool preview;
    short jobType;  // with ask-every-time for 1 and 2
    bool inProcess;
    std::vector<int> steps;
    int shellCalls;
    int messages;  // the RAW message
    int prompts;
    bool paused;
  } cases[] = {
      {"EMF, nothing due", false, kEmf, false, 0, false, {kSpoolDataType, kPaperUnit}, 0, 0, 0, false},
      {"EMF in this process", false, kEmf, false, 0, true, {kSpoolDataType, kOsVersion, kPaperUnit}, 0, 0, 0, false},
      {"RAW, watermark off", false, u"RAW", false, 0, false, {kSpoolDataType, kPaperUnit}, 0, 0, 0, false},
      {"RAW, watermark on", true, u"RAW", false, 0, false, {kSpoolDataType, kAbort, kPaperUnit}, 0, 1, 0, false},
      {"EMF, watermark on", true, kEmf, false, 0, false, {kSpoolDataType, kPaperUnit}, 0, 0, 0, false},
      {"EMF with the pre-print program", false, kEmf, true, 0, false, {kSpoolDataType, kPaperUnit}, 1, 0, 0, true},
      {"RAW never runs the pre-print program", false, u"RAW", true, 0, false, {kSpoolDataType, kPaperUnit}, 0, 0, 0,
       false},
      {"secure job", false, kEmf, false, 2, false, {kSpoolDataType, kReset, kPaperUnit}, 0, 0, 1, false},
      {"secure job in this process", false, kEmf, false, 2, true, {kSpoolDataType, kReset, kOsVersion, kPaperUnit}, 0,
       0, 1, false},
      {"proof job of one copy", false, kEmf, false, 1, false, {kSpoolDataType, kPaperUnit}, 0, 0, 0, false},
      {"RAW, watermark on, pre-print, secure", true, u"RAW", true, 2, true,
       {kSpoolDataType, kAbort, kReset, kOsVersion, kPaperUnit}, 0, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScript(u"WatermarkOn", c.watermarkOn ? 1 : 0);
    HANDLE printer = Printer();
    std::vector<BYTE> bytes = c.jobType ? AskingJob(c.jobType) : DefaultDevmode();
    Driver(bytes).Private.UDPreview = c.preview ? 1 : 0;
    RecordingDc dc;
    CreateDc(printer, dc.Hdc(), &Driver(bytes).Public);
    const DWORD job = SpoolerJob(Printer(), c.datatype);
    if (c.inProcess) dc.AnswerJobId(job);
    int shown = 0;
    platform::SetTemplateScript(kPromptTemplate, [&](HWND d) {
      ++shown;
      platform::TypeText(GetDlgItem(d, 1112), u"Budget");
      platform::TypeText(GetDlgItem(d, 1121), u"1234");
      platform::Click(GetDlgItem(d, IDOK));
    });
    StartDoc(printer, dc.Hdc(), job);
    EXPECT_EQ(Steps(dc), c.steps);
    EXPECT_EQ(static_cast<int>(platform::TakeShellCalls().size()), c.shellCalls);
    const auto messages = platform::TakeMessageBoxCalls();
    EXPECT_EQ(static_cast<int>(messages.size()), c.messages);
    if (!messages.empty()) {
      EXPECT_NE(messages[0].text.find(u"RAW"), std::u16string::npos);
      EXPECT_EQ(messages[0].caption, u"Printer driver");
    }
    EXPECT_EQ(shown, c.prompts);
    EXPECT_EQ((Job(printer, job).status & JOB_STATUS_PAUSED) != 0, c.paused);
    Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
    DeleteDc(printer, dc.Hdc());
    platform::ClearTemplateScripts();
  }
}

// ---- The pre-print program ------------------------------------------------------------------

// The file's layout, offset by offset: public DEVMODE 0..219, the first 200
// private bytes, the binding area (DEVMODE 890) and width (896), the job id
// and ".\ZVPRE.DLL" in 20 wide characters. The PIN (DEVMODE 944) is not in
// it. The folder has a blank (the user's name), so the argument is quoted.
TEST_F(JobStart, PrePrintFileLayoutReadBackByOffset) {
  WriteWinFile(DriverFile(u"ZVPRE.EXE"), "pre-print program");
  platform::SetUserName(u"Ann Lee");
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = DefaultDevmode();
  Driver(bytes).Private.UDPreview = 1;
  Driver(bytes).Private.UDwJobType = 2;
  Driver(bytes).Private.SecureJobFlags = 0;
  Driver(bytes).Private.JobPin = 9173;
  RecordingDc dc;
  const DEVMODEW* handed = CreateDc(printer, dc.Hdc(), &Driver(bytes).Public);
  ASSERT_NE(handed, nullptr);
  std::vector<BYTE> job(reinterpret_cast<const BYTE*>(handed), reinterpret_cast<const BYTE*>(handed) + 1864);
  const DWORD id = SpoolerJob(Printer(), kEmf);
  StartDoc(printer, dc.Hdc(), id);

  const auto calls = platform::TakeShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, DriverFile(u"ZVPRE.EXE"));
  const std::u16string& argument = calls[0].parameters;
  ASSERT_GE(argument.size(), 2u);
  ASSERT_EQ(argument.front(), u'"');
  ASSERT_EQ(argument.back(), u'"');
  const std::u16string path = argument.substr(1, argument.size() - 2);
  EXPECT_EQ(path.rfind(u"C:\\Users\\Ann Lee\\AppData\\Local\\Temp\\pre", 0), 0u) << std::string(path.begin(), path.end());
  const std::string file = ReadWinFile(path);
  ASSERT_EQ(file.size(), 468u);
  const auto* f = reinterpret_cast<const BYTE*>(file.data());
  EXPECT_EQ(std::memcmp(f, job.data(), 220), 0);
  EXPECT_EQ(std::memcmp(f + 220, job.data() + 220, 200), 0);
  EXPECT_EQ(std::memcmp(f + 420, job.data() + 890, 2), 0);
  EXPECT_EQ(std::memcmp(f + 422, job.data() + 896, 2), 0);
  EXPECT_EQ(f[424] | f[425] << 8 | f[426] << 16 | static_cast<DWORD>(f[427]) << 24, id);
  const char16_t name[20] = u".\\ZVPRE.DLL";
  EXPECT_EQ(std::memcmp(f + 428, name, 40), 0);
  const BYTE pin[4] = {0xD5, 0x23, 0, 0};  // 9173
  EXPECT_EQ(std::search(f, f + 468, pin, pin + 4), f + 468);
  EXPECT_TRUE(Job(printer, id).status & JOB_STATUS_PAUSED);
  Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
  DeleteDc(printer, dc.Hdc());
  platform::SetUserName(u"User");
}

// A program that cannot be started, or that is not there, resumes the job
// and leaves no file behind.
TEST_F(JobStart, PrePrintProgramThatCannotStartResumesTheJob) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "start fails" : "no program");
    if (present) {
      WriteWinFile(DriverFile(u"ZVPRE.EXE"), "pre-print program");
      platform::InjectFault("ShellExecuteW", 2);
    } else {
      DeleteFileW(DriverFile(u"ZVPRE.EXE").c_str());
    }
    HANDLE printer = Printer();
    std::vector<BYTE> bytes = DefaultDevmode();
    Driver(bytes).Private.UDPreview = 1;
    RecordingDc dc;
    CreateDc(printer, dc.Hdc(), &Driver(bytes).Public);
    const DWORD id = SpoolerJob(Printer(), kEmf);
    StartDoc(printer, dc.Hdc(), id);
    const auto calls = platform::TakeShellCalls();
    EXPECT_EQ(calls.size(), present ? 1u : 0u);
    if (!calls.empty()) {
      const std::u16string& a = calls[0].parameters;
      EXPECT_FALSE(WinFileExists(a.substr(1, a.size() - 2)));
    }
    EXPECT_FALSE(Job(printer, id).status & JOB_STATUS_PAUSED);
    Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
    DeleteDc(printer, dc.Hdc());
    platform::ClearFaults();
  }
}

// ---- The print-time prompt ------------------------------------------------------------------

// OK takes back the name, the PIN and the options; Cancel takes back only
// the name it started from and the cleared "ask every time" (a job still
// without a PIN is then refused where the PJL is made).
TEST_F(JobStart, PromptTakesBackNamePinAndOptionsOnOkOnly) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"OK", true}, {"Cancel", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE printer = Printer();
    std::vector<BYTE> bytes = AskingJob(2);
    Driver(bytes).Private.SecureJobFlags |= kSecureJobPermanent;
    std::memcpy(Driver(bytes).Private.JobName, u"FromApp", 16);
    RecordingDc dc;
    const DEVMODEW* handed = CreateDc(printer, dc.Hdc(), &Driver(bytes).Public);
    const DriverDevmode before = *reinterpret_cast<const DriverDevmode*>(handed);
    PromptAnswers(u"Payroll", u"0815", c.ok);
    StartDoc(printer, dc.Hdc(), 4);
    const DriverDevmode& after = *reinterpret_cast<const DriverDevmode*>(handed);
    if (c.ok) {
      EXPECT_EQ(std::u16string(after.Private.JobName), u"Payroll");
      EXPECT_EQ(after.Private.JobPin, 815);
      // The prompt's copy lacked "ask every time"; OK entered the PIN; "keep"
      // stays.
      EXPECT_EQ(after.Private.SecureJobFlags, kSecureJobPermanent);
      EXPECT_EQ(std::u16string(after.Private.PromptJobName), u"FromApp");
    } else {
      EXPECT_EQ(std::u16string(after.Private.JobName), u"FromApp");
      EXPECT_EQ(after.Private.JobPin, before.Private.JobPin);
      EXPECT_EQ(after.Private.SecureJobFlags, before.Private.SecureJobFlags & ~kSecureJobAskEveryJob);
      EXPECT_NE(before.Private.SecureJobFlags & kSecureJobAskEveryJob, 0u);
    }
    EXPECT_EQ(dc.Resets(), 1);
    EXPECT_TRUE(platform::TakeMessageBoxCalls().empty());
    Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
    DeleteDc(printer, dc.Hdc());
    platform::ClearTemplateScripts();
  }
}

// A later prompt on the same DC starts from the name the application gave,
// not the one typed at the first: cancelled, that is the name the job keeps.
TEST_F(JobStart, ALaterPromptCancelledGivesBackTheApplicationsName) {
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = AskingJob(2);
  std::memcpy(Driver(bytes).Private.JobName, u"FromApp", 16);
  RecordingDc dc;
  const DEVMODEW* handed = CreateDc(printer, dc.Hdc(), &Driver(bytes).Public);
  PromptAnswers(u"Payroll", u"0815", true);
  StartDoc(printer, dc.Hdc(), 4);
  const auto& after = *reinterpret_cast<const DriverDevmode*>(handed);
  ASSERT_EQ(std::u16string(after.Private.JobName), u"Payroll");
  // The application resets the DC with its settings, asking every time
  // again; the document keeps the name typed, the next one asks.
  const DEVMODEW* app = &Driver(bytes).Public;
  DEVMODEW* out = nullptr;
  ASSERT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_RESETDCPRE, sizeof app, &app, sizeof out, &out), 1);
  ASSERT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_RESETDCPOST, sizeof out, &out), 1);
  ASSERT_EQ(std::u16string(reinterpret_cast<const DriverDevmode*>(out)->Private.JobName), u"Payroll");
  EndDoc(printer, dc.Hdc());
  std::u16string shownName;
  platform::SetTemplateScript(kPromptTemplate, [&](HWND d) {
    WCHAR text[32] = {};
    GetDlgItemTextW(d, 1112, text, 32);
    shownName = text;
    SetDlgItemTextW(d, 1112, u"");
    platform::TypeText(GetDlgItem(d, 1112), u"Other");
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  StartDoc(printer, dc.Hdc(), 5);
  EXPECT_EQ(shownName, u"FromApp");
  const auto& second = *reinterpret_cast<const DriverDevmode*>(out);
  EXPECT_EQ(std::u16string(second.Private.JobName), u"FromApp");
  Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
  DeleteDc(printer, dc.Hdc());
}

// Nothing holds the driver's lock while the prompt waits: another DC of the
// process is created meanwhile. No PSM_CHANGED reaches the application's
// window that owns the prompt.
int g_foreignChanged = 0;
LRESULT ForeignWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PSM_CHANGED) ++g_foreignChanged;
  return DefWindowProcW(w, message, wParam, lParam);
}

TEST_F(JobStart, PromptHoldsNoLockAndTouchesNoForeignWindow) {
  WNDCLASSW foreignClass{};
  foreignClass.lpfnWndProc = ForeignWindowProc;
  foreignClass.lpszClassName = u"ForeignApplication";
  ASSERT_NE(RegisterClassW(&foreignClass), 0);
  HWND application = CreateWindowExW(0, u"ForeignApplication", u"Editor", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                     nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(application, nullptr);
  SetActiveWindow(application);
  g_foreignChanged = 0;
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = AskingJob(2);
  RecordingDc dc, other;
  CreateDc(printer, dc.Hdc(), &Driver(bytes).Public);
  bool otherCreated = false;
  platform::SetTemplateScript(kPromptTemplate, [&](HWND d) {
    auto done = std::async(std::launch::async, [&] { return CreateDc(printer, other.Hdc()) != nullptr; });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the prompt holds the lock";
    otherCreated = done.get();
    platform::TypeText(GetDlgItem(d, 1112), u"Budget");
    platform::TypeText(GetDlgItem(d, 1121), u"2468");
    platform::Click(GetDlgItem(d, IDOK));
  });
  StartDoc(printer, dc.Hdc(), 4);
  EXPECT_TRUE(otherCreated);
  EXPECT_EQ(g_foreignChanged, 0);
  Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
  DeleteDc(printer, dc.Hdc());
  DeleteDc(printer, other.Hdc());
  DestroyWindow(application);
  UnregisterClassW(u"ForeignApplication", nullptr);
}

// ---- The application name -------------------------------------------------------------------

TEST_F(JobStart, ApplicationNameGoesIntoTheJobOrTheDevmode) {
  const struct {
    const char* name;
    const char16_t* datatype;
    const char16_t* application;
    const char16_t* alternative;
    const char16_t* parameters;   // the EMF job's parameters after
    const char16_t* inDevmode;    // the DC's DEVMODE after
  } cases[] = {
      {"EMF", kEmf, u"Writer", u"", u"APPNAME=Writer;", u""},
      {"EMF, the alternative name", kEmf, u"", u"Sheets", u"APPNAME=Sheets;", u""},
      {"EMF, a name with ';' is left out", kEmf, u"A;B=C", u"", u"", u""},
      {"EMF, no name", kEmf, u"", u"", u"", u""},
      {"RAW", u"RAW", u"Writer", u"", u"", u"Writer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetScript(u"Application", c.application);
    SetScript(u"AlternativeApplication", c.alternative);
    HANDLE printer = Printer();
    RecordingDc dc;
    CreateDc(printer, dc.Hdc());
    const DWORD id = SpoolerJob(Printer(), c.datatype);
    StartDoc(printer, dc.Hdc(), id);
    EXPECT_EQ(Job(printer, id).parameters, c.parameters);
    // The DC's next DEVMODE carries the name while the document lasts.
    const DEVMODEW* app = nullptr;
    DEVMODEW* out = nullptr;
    ASSERT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_RESETDCPRE, sizeof app, &app, sizeof out, &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const DriverDevmode*>(out)->Private.ApplicationName), c.inDevmode);
    EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_RESETDCPOST, sizeof out, &out), 1);
    Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
    DeleteDc(printer, dc.Hdc());
  }
}

// Parameters already near 1,024 characters: each piece goes in only while
// it fits in what is left (the terminator keeps its place).
TEST(JobParameters, EachPieceOnlyWhenItFits) {
  const struct {
    std::size_t oldChars;
    bool oldKept;
  } cases[] = {{0, true}, {1008, true}, {1009, false}, {1023, false}};
  for (const auto& c : cases) {
    const std::u16string old(c.oldChars, u'x');
    const std::u16string out = ParametersWithApplication(u"Writer", old);
    EXPECT_EQ(out, u"APPNAME=Writer;" + (c.oldKept ? old : u"")) << c.oldChars;
    EXPECT_LT(out.size(), 1024u);
  }
  // A name that does not fit is left out; the rest still goes in.
  EXPECT_EQ(ParametersWithApplication(std::u16string(1020, u'n'), u"A=1"), u"APPNAME=;A=1");
}

// ---- The calibration message -----------------------------------------------------------------

// The stand-in calibration module (fixtures/FakeCompanions) as KTRVLDCS.DLL
// beside the stand-in colour engine.
class CalibrationMessage : public JobStart {
 protected:
  void SetUp() override {
    JobStart::SetUp();
    if (HasFatalFailure()) return;
    m_engine = InstallFake(u"KTRVCMSC.DLL");
    m_calibration = InstallFake(u"KTRVLDCS.DLL");
    ASSERT_NE(m_calibration, nullptr);
  }
  void Script(std::vector<WORD> flags) {
    Fn<FakeDensityScriptFn>(m_calibration, "FakeDensityScript")(flags.data(), static_cast<int>(flags.size()),
                                                                "C 1.50 M 1.45 Y 1.05 K 1.70");
  }
  int Queries() { return Fn<FakeDensityCallsFn>(m_calibration, "FakeDensityCalls")(); }
  // A job of the current user whose set-up runs at STARTDOCPOST; the first
  // page's answer (-1: the job was cancelled).
  int PrintFirstPage() {
    HANDLE printer = Printer();
    RecordingDc dc;
    CreateDc(printer, dc.Hdc());
    const DWORD id = SpoolerJob(Printer(), kEmf);
    dc.AnswerJobId(id);
    StartDoc(printer, dc.Hdc(), id);
    const int page = Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE);
    Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
    DeleteDc(printer, dc.Hdc());
    return page;
  }
  HMODULE m_engine = nullptr;
  HMODULE m_calibration = nullptr;
};

TEST_F(CalibrationMessage, AsksTheJobsOwnerInTheirSession) {
  const std::u16string me = platform::UserName();
  std::u16string upper = me;
  for (auto& ch : upper) ch = static_cast<char16_t>(ch >= u'a' && ch <= u'z' ? ch - 32 : ch);
  const struct Case {
    const char* name;
    std::vector<platform::TerminalSession> sessions;
    std::vector<WORD> flags;
    std::vector<int> answers;  // of the session messages
    std::vector<int> boxes;    // of the fallback message boxes
    DWORD session;
    std::vector<DWORD> styles;
    int queries;
    int page;
  } cases[] = {
      {"matching session, Cancel", {{0, u""}, {3, u"someone"}, {5, upper}}, {0x2}, {IDCANCEL}, {}, 5,
       {MB_ICONWARNING | MB_RETRYCANCEL}, 1, -1},
      {"no matching session", {{0, u""}, {3, u"someone"}}, {0x2}, {IDCANCEL}, {}, WTS_CURRENT_SESSION,
       {MB_ICONWARNING | MB_RETRYCANCEL}, 1, -1},
      {"Retry then OK", {{1, me}}, {0x12, 0x8}, {IDRETRY, IDOK}, {}, 1,
       {MB_ICONWARNING | MB_RETRYCANCEL, MB_ICONWARNING | MB_OKCANCEL}, 2, 1},
      {"Retry until usable", {{1, me}}, {0x4, 0x1}, {IDRETRY}, {}, 1, {MB_ICONWARNING | MB_RETRYCANCEL}, 2, 1},
      {"nobody answers in time", {{1, me}}, {0x2}, {}, {}, 1, {MB_ICONWARNING | MB_RETRYCANCEL}, 1, 1},
      {"the session message fails: a message box", {{1, me}}, {0x2}, {platform::kSessionMessageFails}, {IDCANCEL},
       1, {MB_ICONWARNING | MB_RETRYCANCEL}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ResetTerminalSessions();
    platform::SetTerminalSessions(c.sessions);
    for (int a : c.answers) platform::QueueSessionMessageAnswer(a);
    for (int a : c.boxes) platform::QueueMessageBoxAnswer(a);
    Script(c.flags);
    EXPECT_EQ(PrintFirstPage(), c.page);
    EXPECT_EQ(Queries(), c.queries);
    const auto calls = platform::TakeSessionMessageCalls();
    ASSERT_EQ(calls.size(), c.styles.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].session, c.session);
      EXPECT_EQ(calls[i].style, c.styles[i]);
      EXPECT_EQ(calls[i].title, u"Printer driver");
      EXPECT_TRUE(calls[i].wait);
      // Bounded: never the endless wait (0).
      EXPECT_GT(calls[i].timeoutSeconds, 0u);
      EXPECT_LE(calls[i].timeoutSeconds, 300u);
    }
    const auto boxes = platform::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (const auto& box : boxes) {
      EXPECT_EQ(box.type, static_cast<UINT>(MB_TOPMOST | MB_ICONWARNING | MB_RETRYCANCEL));
      EXPECT_EQ(box.text, calls.at(0).text);
    }
  }
}

// Each problem has its text and the caption its own; flags 0x14 give 11405
// with Retry and Cancel. Every one of the seven texts is in the package.
TEST_F(CalibrationMessage, TextFollowsTheFlags) {
  const struct {
    WORD flags;
    const char16_t* words;  // null: any text
    DWORD buttons;
  } cases[] = {
      {0x2, u"sensor could not be read. ", MB_RETRYCANCEL},
      {0x14, u"out of date and a new calibration", MB_RETRYCANCEL},
      {0x8, u"calibration fault. ", MB_OKCANCEL},
      {0x10, u"needs a new calibration", MB_RETRYCANCEL},
      {0x12, nullptr, MB_RETRYCANCEL},
      {0x4, nullptr, MB_RETRYCANCEL},
      {0x18, nullptr, MB_OKCANCEL},
  };
  platform::TakeResourceMisses();
  platform::RecordResourceMisses(true);
  platform::SetTerminalSessions({{1, platform::UserName()}});
  for (const auto& c : cases) {
    platform::QueueSessionMessageAnswer(IDCANCEL);
    Script({c.flags});
    PrintFirstPage();
    const auto calls = platform::TakeSessionMessageCalls();
    ASSERT_EQ(calls.size(), 1u);
    if (c.words) {
      EXPECT_NE(calls[0].text.find(c.words), std::u16string::npos) << std::hex << c.flags;
    }
    EXPECT_FALSE(calls[0].text.empty()) << std::hex << c.flags;
    EXPECT_FALSE(calls[0].title.empty());
    EXPECT_EQ(calls[0].style, MB_ICONWARNING | c.buttons);
  }
  platform::RecordResourceMisses(false);
  for (const platform::ResourceMiss& miss : platform::TakeResourceMisses())
    if (miss.kind == "string") ADD_FAILURE() << platform::Utf16ToUtf8(miss.module) << " lacks string " << miss.id;
}

// The driver's lock is free while the owner is asked: another DC of the
// process is created meanwhile.
TEST_F(CalibrationMessage, HoldsNoLockWhileTheOwnerIsAsked) {
  platform::SetTerminalSessions({{1, platform::UserName()}});
  platform::QueueSessionMessageAnswer(IDOK);
  Script({0x8});
  HANDLE printer = Printer();
  RecordingDc other;
  bool created = false;
  platform::SetSessionMessageHook([&](const platform::SessionMessageCall&) {
    auto done = std::async(std::launch::async, [&] { return CreateDc(printer, other.Hdc()) != nullptr; });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the message holds the lock";
    created = done.get();
  });
  EXPECT_EQ(PrintFirstPage(), 1);
  EXPECT_TRUE(created);
  DeleteDc(printer, other.Hdc());
}

}  // namespace
