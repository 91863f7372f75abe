// Print jobs of the spooler stand-in: where a job's bytes land, the job
// calls' order rules, and the failure and short-write controls that the
// driver's output tests rely on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinSpool.h"
#include "platform/WinString.h"

namespace {

// Name of the driver that SetUp registers and that every printer added through AddPrinter uses.
constexpr const char16_t* kDriver = u"ZEV STRATAFAX C2610";

// SetUp registers the driver for each test; printer handles opened by a test are collected in
// m_handles so TearDown closes them.
class SpoolerJob : public ktrvtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::u16string name = kDriver, env = u"Windows x64", driver = u"KTRV_GR.DLL", data = u"KTRV.DAT",
                   config = u"KTRV_UI.DLL";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = env.data();
    info.pDriverPath = driver.data();
    info.pDataFile = data.data();
    info.pConfigFile = config.data();
    // Level 3 with the remaining fields zeroed; if the ASSERT fails, SetUp stops, and GetLastError
    // is streamed to explain why.
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  }
  void TearDown() override {
    // Closes every tracked handle, then clears injected faults before the base TearDown runs.
    for (HANDLE h : m_handles) ClosePrinter(h);
    platform::ClearFaults();
    SandboxTest::TearDown();
  }

  // A failed add records an EXPECT failure and returns null, so callers ASSERT on the result; only
  // non-null handles are tracked.
  HANDLE AddPrinter(std::u16string name, std::u16string port) {
    std::u16string driver = kDriver, processor = u"winprint";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(h, nullptr) << GetLastError();
    if (h) m_handles.push_back(h);
    return h;
  }

  // A null outputFile passes a null pOutputFile, while u"" passes an empty string, which the first
  // test shows counts as none. Returns the job id, or 0 on failure.
  static DWORD StartDoc(HANDLE printer, const char16_t* outputFile = nullptr) {
    std::u16string doc = u"Quarterly report";
    std::u16string out = outputFile ? outputFile : u"";
    DOC_INFO_1W info{doc.data(), outputFile ? out.data() : nullptr, nullptr};
    return StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
  }

  // The const_cast is needed because WritePrinter takes a non-const buffer; taking a string_view
  // with an explicit length lets embedded null bytes through.
  static BOOL Write(HANDLE printer, std::string_view bytes, DWORD* written) {
    return WritePrinter(printer, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), written);
  }

  // A test that closes a handle itself must clear this vector, or TearDown would close that handle
  // again.
  std::vector<HANDLE> m_handles;
};

TEST_F(SpoolerJob, BytesGoToTheOutputFileElseAFilePortElseTheSpoolFolder) {
  // Port files and output files need an existing folder; a missing one fails the start, as a later
  // test shows.
  SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
  struct Row {
    const char* title;
    const char16_t* port;
    const char16_t* outputFile;
    std::u16string expected;  // empty: the spool folder file of the job id
  };
  // Where bytes go, by precedence: a non-empty output file, then a port that is a file path;
  // FILE:, a device port and an empty output file all fall back to the spool folder.
  const Row rows[] = {
      {"output file wins over a file port", u"C:\\Jobs\\port.prn", u"C:\\Jobs\\given.prn", u"C:\\Jobs\\given.prn"},
      {"file port", u"C:\\Jobs\\port.prn", nullptr, u"C:\\Jobs\\port.prn"},
      {"FILE: port", u"FILE:", nullptr, u""},
      {"device port", u"USB001", nullptr, u""},
      {"empty output file counts as none", u"LPT1:", u"", u""},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    // n gives each row its own printer: "Printer A", "Printer B", and so on.
    HANDLE h = AddPrinter(u"Printer " + std::u16string(1, static_cast<char16_t>(u'A' + n++)), row.port);
    ASSERT_NE(h, nullptr);
    DWORD id = StartDoc(h, row.outputFile);
    ASSERT_NE(id, 0u) << GetLastError();
    std::u16string path = platform::LastJobFile();
    if (row.expected.empty()) {
      // Spool file names are the job id zero-padded to five digits plus .SPL: id 12 gives
      // "00012.SPL".
      std::string narrow = std::to_string(id);
      std::u16string digits(narrow.begin(), narrow.end());
      EXPECT_EQ(path, u"C:\\Windows\\System32\\spool\\PRINTERS\\" + std::u16string(5 - digits.size(), u'0') + digits +
                          u".SPL");
    } else {
      EXPECT_EQ(path, row.expected);
    }
    // written starts at 99 so the checks show that each write set it.
    DWORD written = 99;
    EXPECT_TRUE(StartPagePrinter(h));
    // 15 bytes of text, then 8 bytes that include zeros, so both text and binary bytes must pass
    // through unchanged.
    EXPECT_TRUE(Write(h, "\x1b%-12345X@PJL\r\n", &written));
    EXPECT_EQ(written, 15u);
    EXPECT_TRUE(Write(h, std::string_view("\0\0\0\x08\0\0\0\x7f", 8), &written));
    EXPECT_EQ(written, 8u);
    EXPECT_TRUE(EndPagePrinter(h));
    EXPECT_TRUE(EndDocPrinter(h));
    // The file holds both writes back to back with nothing added.
    EXPECT_EQ(ReadWinFile(path), std::string("\x1b%-12345X@PJL\r\n") + std::string("\0\0\0\x08\0\0\0\x7f", 8));
  }
}

TEST_F(SpoolerJob, JobIdsGrowAndEachJobStartsItsFileAfresh) {
  HANDLE h = AddPrinter(u"Office", u"C:\\out.prn");
  ASSERT_NE(h, nullptr);
  DWORD written = 0;
  // With no output file, the bytes go to the port's file C:\out.prn.
  DWORD first = StartDoc(h);
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(Write(h, "first job, longer", &written));
  EXPECT_TRUE(EndDocPrinter(h));
  DWORD second = StartDoc(h);
  EXPECT_GT(second, first);
  EXPECT_TRUE(Write(h, "second", &written));
  EXPECT_TRUE(EndDocPrinter(h));
  // The 17-byte first job is replaced entirely: the file holds only "second", not "second" over
  // the tail of the longer job.
  EXPECT_EQ(ReadWinFile(u"C:\\out.prn"), "second");
}

TEST_F(SpoolerJob, JobCallsNeedAStartedJobAndAnOpenHandle) {
  HANDLE h = AddPrinter(u"Office", u"USB001");
  ASSERT_NE(h, nullptr);
  DWORD written = 7;
  // Each job call made before any StartDoc must fail with ERROR_SPL_NO_STARTDOC; SetLastError(0)
  // makes sure the error comes from the call itself.
  const std::pair<const char*, std::function<BOOL()>> calls[] = {
      {"WritePrinter", [&] { return Write(h, "abc", &written); }},
      {"StartPagePrinter", [&] { return StartPagePrinter(h); }},
      {"EndPagePrinter", [&] { return EndPagePrinter(h); }},
      {"EndDocPrinter", [&] { return EndDocPrinter(h); }},
      {"AbortPrinter", [&] { return AbortPrinter(h); }},
  };
  for (auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    SetLastError(0);
    EXPECT_FALSE(call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  }
  // The refused write reset written from 7 to 0.
  EXPECT_EQ(written, 0u);

  // A value the sandbox did not hand out, so calls with it fail with ERROR_INVALID_HANDLE.
  HANDLE stale = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_FALSE(Write(stale, "abc", &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(StartDoc(stale), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  std::u16string doc = u"x";
  DOC_INFO_1W info{doc.data(), nullptr, nullptr};
  // Only level 1 is accepted (otherwise ERROR_INVALID_LEVEL), and null info fails with
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(StartDocPrinterW(h, 2, reinterpret_cast<LPBYTE>(&info)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  EXPECT_EQ(StartDocPrinterW(h, 1, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  ASSERT_NE(StartDoc(h), 0u);
  EXPECT_EQ(StartDoc(h), 0u);  // one job per handle at a time
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
  // Null data with a non-zero count, or a null written pointer, are parameter errors; a zero-byte
  // write with null data succeeds and reports 0.
  EXPECT_FALSE(WritePrinter(h, nullptr, 3, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(Write(h, "abc", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(WritePrinter(h, nullptr, 0, &written));
  EXPECT_EQ(written, 0u);
  // The refused calls left the job running, so it still ends normally.
  EXPECT_TRUE(EndDocPrinter(h));
}

TEST_F(SpoolerJob, OutputFileInAMissingFolderFailsTheStart) {
  HANDLE h = AddPrinter(u"Office", u"USB001");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(StartDoc(h, u"C:\\NoSuchFolder\\out.prn"), 0u);
  // A failed start leaves no job, so the following write reports ERROR_SPL_NO_STARTDOC.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  DWORD written = 0;
  EXPECT_FALSE(Write(h, "abc", &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
}

TEST_F(SpoolerJob, AbortRemovesTheJobsFileWhereverItWent) {
  HANDLE spooled = AddPrinter(u"Spooled", u"USB001");
  HANDLE direct = AddPrinter(u"Direct", u"C:\\direct.prn");
  ASSERT_TRUE(spooled && direct);
  DWORD written = 0;
  ASSERT_NE(StartDoc(spooled), 0u);
  // Taken before the abort, since the abort removes the file.
  std::u16string spoolFile = platform::LastJobFile();
  EXPECT_TRUE(Write(spooled, "partial", &written));
  EXPECT_TRUE(AbortPrinter(spooled));
  EXPECT_FALSE(WinFileExists(spoolFile));
  // After an abort the handle has no job, so writes fail.
  EXPECT_FALSE(Write(spooled, "more", &written));

  ASSERT_NE(StartDoc(direct), 0u);
  EXPECT_TRUE(Write(direct, "partial", &written));
  EXPECT_TRUE(AbortPrinter(direct));
  // A job writing to a port file loses that file on abort too.
  EXPECT_FALSE(WinFileExists(u"C:\\direct.prn"));

  ASSERT_NE(StartDoc(spooled, u"C:\\out.prn"), 0u);
  EXPECT_TRUE(Write(spooled, "partial", &written));
  EXPECT_TRUE(AbortPrinter(spooled));
  EXPECT_FALSE(WinFileExists(u"C:\\out.prn"));

  // Tests that read an aborted job keep its file.
  platform::KeepAbortedJobFiles(true);
  ASSERT_NE(StartDoc(direct), 0u);
  EXPECT_TRUE(Write(direct, "kept", &written));
  EXPECT_TRUE(AbortPrinter(direct));
  EXPECT_EQ(ReadWinFile(u"C:\\direct.prn"), "kept");
  // Switched back off before the test ends.
  platform::KeepAbortedJobFiles(false);
}

TEST_F(SpoolerJob, ClosingTheHandleEndsItsJob) {
  HANDLE h = AddPrinter(u"Office", u"C:\\closed.prn");
  ASSERT_NE(h, nullptr);
  DWORD written = 0;
  ASSERT_NE(StartDoc(h), 0u);
  EXPECT_TRUE(Write(h, "kept", &written));
  // Closing a handle with a running job ends the job rather than aborting it, so the file keeps
  // its bytes.
  EXPECT_TRUE(ClosePrinter(h));
  // The handle is already closed, so it is dropped from tracking to keep TearDown from closing it
  // again.
  m_handles.clear();
  EXPECT_EQ(ReadWinFile(u"C:\\closed.prn"), "kept");
}

using ktrvtest::FolderNames;

constexpr const char16_t* kSpoolFolder = u"C:\\Windows\\System32\\spool\\PRINTERS";

// A job's bytes are whole under its name or not there at all: while the job
// runs they go to a temporary file beside it, which becomes the job's file
// when the job ends well and is dropped when it is aborted. A file there from
// an earlier job stays until a job ends well.
TEST_F(SpoolerJob, AJobFileAppearsWholeOrNotAtAll) {
  SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
  HANDLE h = AddPrinter(u"Office", u"USB001");
  ASSERT_NE(h, nullptr);
  DWORD written = 0;
  // Content of an earlier job, which must survive an aborted job under the same name.
  WriteWinFile(u"C:\\Jobs\\out.prn", "earlier job");
  ASSERT_NE(StartDoc(h, u"C:\\Jobs\\out.prn"), 0u);
  EXPECT_TRUE(Write(h, "half", &written));
  // While the job runs, its bytes are kept apart from the visible file.
  EXPECT_EQ(ReadWinFile(u"C:\\Jobs\\out.prn"), "earlier job");
  EXPECT_EQ(FolderNames(u"C:\\Jobs").size(), 2u) << "the job's temporary file beside it";
  EXPECT_TRUE(AbortPrinter(h));
  EXPECT_EQ(ReadWinFile(u"C:\\Jobs\\out.prn"), "earlier job");
  // The abort drops the temporary file and leaves only the earlier file.
  EXPECT_EQ(FolderNames(u"C:\\Jobs"), std::vector<std::string>{"out.prn"});

  ASSERT_NE(StartDoc(h, u"C:\\Jobs\\out.prn"), 0u);
  EXPECT_TRUE(Write(h, "whole", &written));
  EXPECT_TRUE(EndDocPrinter(h));
  // A job that ends well replaces the file with its own bytes, and no temporary file remains.
  EXPECT_EQ(ReadWinFile(u"C:\\Jobs\\out.prn"), "whole");
  EXPECT_EQ(FolderNames(u"C:\\Jobs"), std::vector<std::string>{"out.prn"});

  // A folder under the output name can never take the job.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Jobs\\folder.prn", nullptr));
  EXPECT_EQ(StartDoc(h, u"C:\\Jobs\\folder.prn"), 0u);
  // Starting a job on a path taken by a folder fails with ERROR_ACCESS_DENIED.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Spooled jobs are numbered as the platform's spooler numbers them: each
// job has its own id and file, also when another process on the same
// sandbox spools jobs (a forked child here, whose counter starts where this
// process's stood), and a job that fails removes only its own file.
TEST_F(SpoolerJob, SpooledJobsOfAllProcessesKeepTheirFiles) {
  HANDLE h = AddPrinter(u"Office", u"USB001");
  ASSERT_NE(h, nullptr);
  DWORD written = 0;
  const DWORD first = StartDoc(h);
  ASSERT_NE(first, 0u);
  const std::u16string firstFile = platform::LastJobFile();
  EXPECT_TRUE(Write(h, "first", &written));
  EXPECT_TRUE(EndDocPrinter(h));

  // The child inherits h and the sandbox. It uses _exit so no atexit handlers or static
  // destructors run in it, and its exit code reports whether all three calls succeeded.
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = StartDoc(h) != 0 && Write(h, "child", &written) && EndDocPrinter(h);
    ::_exit(ok ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const DWORD third = StartDoc(h);
  // The id after first went to the child, so this process's next id must be larger than first + 1.
  EXPECT_GT(third, first + 1) << "the child's job took the next id";
  const std::u16string thirdFile = platform::LastJobFile();
  EXPECT_TRUE(Write(h, "third", &written));
  EXPECT_TRUE(EndDocPrinter(h));
  const DWORD failed = StartDoc(h);
  EXPECT_GT(failed, third);
  EXPECT_TRUE(Write(h, "failed", &written));
  // The aborted job's spool file goes, and only that one.
  EXPECT_TRUE(AbortPrinter(h));

  EXPECT_EQ(ReadWinFile(firstFile), "first");
  EXPECT_EQ(ReadWinFile(thirdFile), "third");
  // In the order of their ids.
  std::vector<std::string> contents;
  for (const std::string& name : FolderNames(kSpoolFolder))
    contents.push_back(ReadWinFile(std::u16string(kSpoolFolder) + u"\\" + platform::Utf8ToUtf16(name)));
  // The folder holds exactly three files, the child's among them though no job in this process
  // wrote it.
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "child", "third"}));
}

// A writer killed in the middle of its job leaves only its temporary file;
// the next job's start removes it, as the writer's process is gone.
TEST_F(SpoolerJob, TheTemporaryFilesOfKilledWritersGoAtTheNextStart) {
  SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
  HANDLE h = AddPrinter(u"Office", u"USB001");
  ASSERT_NE(h, nullptr);
  DWORD written = 0;
  for (const char16_t* output : {u"C:\\Jobs\\out.prn", static_cast<const char16_t*>(nullptr)}) {
    SCOPED_TRACE(output ? "output file" : "spooled");
    const std::u16string folder = output ? u"C:\\Jobs" : kSpoolFolder;
    const std::vector<std::string> before = FolderNames(folder);
    const pid_t child = ::fork();
    if (child == 0) {
      // The child kills itself with SIGKILL mid-job, so nothing ends or aborts the job; _exit(1)
      // runs only if the start or write failed, which the WIFSIGNALED check then catches.
      if (StartDoc(h, output) != 0 && Write(h, "cut short", &written)) ::raise(SIGKILL);
      ::_exit(1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // One more file than before: the killed writer's temporary file.
    EXPECT_EQ(FolderNames(folder).size(), before.size() + 1) << "the killed job's temporary file";
    // This start, in a living process, removes the dead writer's temporary file.
    ASSERT_NE(StartDoc(h, output), 0u);
    EXPECT_TRUE(Write(h, "next", &written));
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_EQ(ReadWinFile(platform::LastJobFile()), "next");
    const std::vector<std::string> after = FolderNames(folder);
    for (const std::string& name : after) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    // With an output file only out.prn remains; when spooled, the folder gains just the new job's
    // spool file.
    EXPECT_EQ(after.size(), output ? 1u : before.size() + 1);
  }
}

// The Nth call fails with the injected error and writes nothing; the calls
// around it go through.
TEST_F(SpoolerJob, InjectedFailureStopsOneWriteWithItsError) {
  HANDLE h = AddPrinter(u"Office", u"C:\\fail.prn");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(StartDoc(h), 0u);
  // Armed after StartDoc, so the writes below are the calls it counts; the second of them is the
  // one that fails.
  platform::InjectFault("WritePrinter", ERROR_DISK_FULL, 1, 1);
  DWORD written = 5;
  EXPECT_TRUE(Write(h, "one;", &written));
  EXPECT_FALSE(Write(h, "two;", &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  // The failed write resets written from 5 to 0.
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(Write(h, "three;", &written));
  EXPECT_TRUE(EndDocPrinter(h));
  // "two;" never reaches the file, while the writes before and after it do.
  EXPECT_EQ(ReadWinFile(u"C:\\fail.prn"), "one;three;");
}

// SetShortWrite(nth, bytes) lets call nth write at most bytes bytes while still returning TRUE
// with the true count. A limit above the length writes everything, and nth 0 switches it off.
TEST_F(SpoolerJob, ShortWriteReportsTheBytesReallyWritten) {
  struct Row {
    const char* title;
    int nth;
    DWORD bytes;
    std::string expectedFile;
    DWORD expectedSecond;
  };
  const Row rows[] = {
      {"second call writes 2 of 6", 2, 2, "AAAAAABB" "CCCCCC", 2},
      {"second call writes nothing", 2, 0, "AAAAAA" "CCCCCC", 0},
      {"limit above the length writes it all", 2, 100, "AAAAAABBBBBBCCCCCC", 6},
      {"switched off", 0, 1, "AAAAAABBBBBBCCCCCC", 6},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    // The file name uses n before the printer name's n++ raises it, so both share a digit.
    std::u16string file = u"C:\\short" + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u".prn";
    HANDLE h = AddPrinter(u"Printer " + std::u16string(1, static_cast<char16_t>(u'0' + n++)), file);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(StartDoc(h), 0u);
    platform::SetShortWrite(row.nth, row.bytes);
    DWORD written = 0;
    EXPECT_TRUE(Write(h, "AAAAAA", &written));
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(Write(h, "BBBBBB", &written));
    EXPECT_EQ(written, row.expectedSecond);
    EXPECT_TRUE(Write(h, "CCCCCC", &written));
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_EQ(ReadWinFile(file), row.expectedFile);
  }
  // Switched off after the loop so no limit stays set.
  platform::SetShortWrite(0, 0);
}

// The queue: GetJobW on a job being spooled, from any handle of its
// printer; SetJobW's commands, and a cancelled job that its own handle can
// no longer write to.
TEST_F(SpoolerJob, QueuedJobsAreReadAndControlled) {
  SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
  // A FILE: port, so the job is spooled and has an id in the queue.
  HANDLE writer = AddPrinter(u"Queue", u"FILE:");
  std::u16string name = u"Queue";
  HANDLE other = nullptr;
  // A second handle on the same printer, tracked so TearDown closes it.
  ASSERT_TRUE(OpenPrinterW(name.c_str(), &other, nullptr));
  m_handles.push_back(other);
  const DWORD id = StartDoc(writer);
  ASSERT_NE(id, 0u);

  DWORD needed = 0;
  // Size probe on a handle other than the writer's: fails with ERROR_INSUFFICIENT_BUFFER and sets
  // needed.
  EXPECT_FALSE(GetJobW(other, id, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetJobW(other, id, 2, buffer.data(), needed, &needed));
  const auto* job = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
  EXPECT_EQ(job->JobId, id);
  EXPECT_EQ(std::u16string(job->pDocument), u"Quarterly report");
  EXPECT_EQ(std::u16string(job->pDatatype), u"RAW");
  EXPECT_EQ(std::u16string(job->pPrinterName), u"Queue");
  EXPECT_EQ(std::u16string(job->pUserName), platform::UserName());
  // An unknown id fails with ERROR_INVALID_PARAMETER; level 3 is refused too.
  EXPECT_FALSE(GetJobW(other, id + 100, 1, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(GetJobW(other, id, 3, buffer.data(), needed, &needed));

  // Level 0 carries only a command; after pausing, level 1 shows the JOB_STATUS_PAUSED bit.
  ASSERT_TRUE(SetJobW(other, id, 0, nullptr, JOB_CONTROL_PAUSE));
  ASSERT_TRUE(GetJobW(other, id, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed));
  EXPECT_EQ(reinterpret_cast<const JOB_INFO_1W*>(buffer.data())->Status & JOB_STATUS_PAUSED, JOB_STATUS_PAUSED);
  ASSERT_TRUE(SetJobW(other, id, 0, nullptr, JOB_CONTROL_RESUME));
  // Level 1 with no command is refused with ERROR_INVALID_LEVEL.
  EXPECT_FALSE(SetJobW(other, id, 1, buffer.data(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

  // Cancelling from the other handle records the id, makes the writer's next write fail with
  // ERROR_PRINT_CANCELLED, and removes the job from GetJobW.
  ASSERT_TRUE(SetJobW(other, id, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_EQ(platform::CancelledJobs(), std::vector<DWORD>{id});
  DWORD written = 0;
  EXPECT_FALSE(Write(writer, "late", &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
  EXPECT_FALSE(GetJobW(other, id, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed));
  // The writer ends it as aborted, and the handle takes a new job.
  EXPECT_TRUE(AbortPrinter(writer));
  EXPECT_NE(StartDoc(writer), 0u);
  EXPECT_TRUE(EndDocPrinter(writer));
}

// SetJobW level 2 writes the job's parameters (position unspecified or its
// own), which level 2 of GetJobW gives back; a command with it, or another
// position, is refused.
TEST_F(SpoolerJob, Level2SetsTheJobsParameters) {
  SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
  HANDLE writer = AddPrinter(u"Params", u"FILE:");
  const DWORD id = StartDoc(writer);
  ASSERT_NE(id, 0u);
  // Probes the size, then reads level 2 and returns pParameters; before any set it is empty.
  auto parameters = [&] {
    DWORD needed = 0;
    GetJobW(writer, id, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(GetJobW(writer, id, 2, buffer.data(), needed, &needed));
    return std::u16string(reinterpret_cast<const JOB_INFO_2W*>(buffer.data())->pParameters);
  };
  EXPECT_EQ(parameters(), u"");
  std::u16string text = u"APPNAME=Writer;";
  JOB_INFO_2W set{};
  set.JobId = id;
  set.pParameters = text.data();
  set.Position = JOB_POSITION_UNSPECIFIED;
  // Accepted because no command accompanies it and the position is unspecified.
  ASSERT_TRUE(SetJobW(writer, id, 2, reinterpret_cast<LPBYTE>(&set), 0));
  EXPECT_EQ(parameters(), text);
  // Refused: a command together with level 2, a position of 7, or a null info. The parameters stay
  // as last set.
  EXPECT_FALSE(SetJobW(writer, id, 2, reinterpret_cast<LPBYTE>(&set), JOB_CONTROL_PAUSE));
  set.Position = 7;
  EXPECT_FALSE(SetJobW(writer, id, 2, reinterpret_cast<LPBYTE>(&set), 0));
  EXPECT_FALSE(SetJobW(writer, id, 2, nullptr, 0));
  EXPECT_EQ(parameters(), text);
  EXPECT_TRUE(AbortPrinter(writer));
}

// EnumPortsW: the monitors' ports with their monitor, then the printers'
// other ports as local ports, each once; the size-probe protocol.
TEST_F(SpoolerJob, PortsAndTheirMonitors) {
  AddPrinter(u"Web", u"http://printer.example/ipp");
  AddPrinter(u"Local", u"LPT1:");
  // Two printers on LPT1: must still produce one entry.
  AddPrinter(u"Local again", u"LPT1:");
  // The monitor port is registered after a printer already uses it, and the monitor's name is
  // reported for it rather than "Local Port".
  ASSERT_TRUE(platform::AddMonitorPort(u"Internet Port", u"http://printer.example/ipp"));
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count));
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  std::vector<std::pair<std::u16string, std::u16string>> seen;
  for (DWORD i = 0; i < count; ++i) seen.emplace_back(ports[i].pPortName, ports[i].pMonitorName);
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"http://printer.example/ipp", u"Internet Port"}, {u"LPT1:", u"Local Port"}};
  EXPECT_EQ(seen, expected);
  // Only level 2 is checked as accepted; level 3 is refused with ERROR_INVALID_LEVEL.
  EXPECT_FALSE(EnumPortsW(nullptr, 3, buffer.data(), needed, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

}  // namespace
