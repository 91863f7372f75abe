// The print command's job killed by a signal part of the way through (a
// forked child that kills itself as a chosen page starts), then the next
// job: the killed job leaves no file under the output name, or in the spool
// folder, the next job removes the killed one's temporary file and prints
// the bytes of a clean run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "PngImage.h"
#include "PrintJob.h"
#include "SamplePage.h"
#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr const char16_t* kJobFolder = u"C:\\Jobs";
constexpr const char16_t* kJobFile = u"C:\\Jobs\\killed.prn";
constexpr const char16_t* kSpoolFolder = u"C:\\Windows\\System32\\spool\\PRINTERS";
constexpr int kPages = 3;

class KilledJob : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    SHCreateDirectoryExW(nullptr, kJobFolder, nullptr);
    ktrvprint::PageFile page;
    page.path = ::testing::TempDir() + "killed-page-" + std::to_string(getpid()) + ".png";
    std::string error;
    ASSERT_TRUE(ktrvprint::SavePng(page.path, ktrvprint::DrawSamplePage(48, 64), error)) << error;
    ASSERT_TRUE(ktrvprint::ReadPngHeader(page.path, page.header, error)) << error;
    m_pages.assign(kPages, page);
    m_request.settings.paper = "A5";
    m_request.settings.resolution = "300";
  }
  void TearDown() override {
    if (!m_pages.empty()) std::remove(m_pages[0].path.c_str());
    platform::ShutdownProcess();
    InstalledDriverTest::TearDown();
  }

  // A job into `output` (empty: the spool folder); `killAt` is the page
  // whose start kills the process (0: none). The job file, empty when the
  // job failed.
  std::u16string RunJob(const std::u16string& output, int killAt, std::string& error) {
    ktrvprint::PreparedJob job;
    std::u16string jobFile;
    ktrvprint::PageProgress progress = [&](int page, int) {
      if (page == killAt) ::raise(SIGKILL);
    };
    if (!ktrvprint::PrepareJob(m_request, job, error) ||
        !ktrvprint::PrintImages(job, m_pages, ktrvprint::Placement{}, u"killed", output, progress, jobFile, error))
      return {};
    return jobFile;
  }

  ktrvprint::PrintRequest m_request;
  std::vector<ktrvprint::PageFile> m_pages;
};

TEST_F(KilledJob, LeavesNoFileAndTheNextJobPrintsAsAlways) {
  std::string error;
  // A clean run first: it also writes the model-data caches.
  const std::u16string cleanFile = RunJob(kJobFile, 0, error);
  ASSERT_FALSE(cleanFile.empty()) << error;
  const std::string clean = ReadWinFile(kJobFile);
  ASSERT_FALSE(clean.empty());
  platform::ShutdownProcess();

  for (const bool spooled : {false, true}) {
    for (int killAt = 1; killAt <= kPages; ++killAt) {
      SCOPED_TRACE(std::string(spooled ? "spooled" : "output file") + ", killed as page " + std::to_string(killAt) +
                   " starts");
      const std::u16string output = spooled ? u"" : kJobFile;
      DeleteFileW(kJobFile);
      const std::vector<std::string> spool = ktrvtest::FolderNames(kSpoolFolder);
      const pid_t child = ::fork();
      if (child == 0) {
        ::alarm(120);  // a child that hangs ends, and fails the test
        std::string childError;
        RunJob(output, killAt, childError);
        ::_exit(3);  // not killed
      }
      ASSERT_GT(child, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the job ended before its page " << killAt;
      EXPECT_FALSE(WinFileExists(kJobFile)) << "the killed job left a file under its name";
      for (const std::string& name : ktrvtest::FolderNames(kSpoolFolder))
        EXPECT_TRUE(std::count(spool.begin(), spool.end(), name) || name.find(".tmp") != std::string::npos)
            << "the killed job left a spool file: " << name;

      const std::u16string next = RunJob(output, 0, error);
      ASSERT_FALSE(next.empty()) << error;
      EXPECT_TRUE(ReadWinFile(next) == clean) << "the next job printed other bytes";
      for (const std::u16string& folder : {std::u16string(kJobFolder), std::u16string(kSpoolFolder)})
        for (const std::string& name : ktrvtest::FolderNames(folder))
          EXPECT_EQ(name.find(".tmp"), std::string::npos) << "a temporary file stayed: " << name;
      platform::ShutdownProcess();
    }
  }
}

}  // namespace
