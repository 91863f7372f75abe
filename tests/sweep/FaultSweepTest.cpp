// The print command's job, played in one process again and again while one
// fault point fails at a time: the nth C++ allocation inside a module, the
// nth platform heap allocation, the nth WritePrinter, the nth file write
// (a full disk). Every run must end with the job reported failed, with a
// cause and with no job file left, or printed with the bytes of a clean
// run; no exception may reach the command, nothing may stay allocated once
// the process state is dropped, and the next job in the same process must
// print the same bytes as a clean run.
//
// Each run starts from a dropped process state (modules unloaded, as after
// a restart), so that the start-up of every module is swept as well.
//
// Cost: each fault point is two jobs (about 0.15 s of CPU each in an
// optimised build, 2 s under the sanitizers), and a job makes some 1,800 C++
// allocations in the modules, 42 heap allocations and 250 writes. So that
// the test command's time stays small, an optimised build runs a spread of
// 200 C++ allocations, every heap allocation and a spread of 24 spooler and
// file writes (all alike: one band's data each); a sanitizer build a spread
// of 24 C++ allocations, 16 heap allocations and 6 writes of each kind. A
// spread always holds the first and the last point, and the points a full
// sweep once found wrong. KTRV_SWEEP_POINTS=N
// sets the spread of every sweep ("all": every point); KTRV_SWEEP_ONLY=N
// runs point N alone; KTRV_SWEEP_ALL=1 goes on after a failing point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "InstalledDriverTest.h"
#include "PngImage.h"
#include "PrintJob.h"
#include "ProcessAllocations.h"
#include "SamplePage.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr const char16_t* kJobFile = u"C:\\Jobs\\sweep.prn";

struct Outcome {
  bool printed = false;
  bool threw = false;
  std::string error;
  std::string bytes;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
constexpr long kEveryPoint = 0;

struct FaultKind {
  const char* name;
  std::function<unsigned long long()> count;  // fault points passed so far in the process
  std::function<void(long nth)> arm;          // the nth point from now fails
  std::function<void()> disarm;
  std::vector<const char*> causes;  // every failure message names one of them
  long spread;                      // points run in an optimised build (kEveryPoint: all)
  long sanitizerSpread;             // and in a sanitizer build
  std::vector<long> known = {};     // points a full sweep once found wrong, run besides the spread
};

class FaultSweep : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
    // The page as the command takes it: a PNG file, decoded while its page
    // is drawn.
    ktrvprint::PageFile page;
    // One file per test process: ctest runs the sweeps side by side.
    page.path = ::testing::TempDir() + "sweep-page-" + std::to_string(getpid()) + ".png";
    std::string error;
    ASSERT_TRUE(ktrvprint::SavePng(page.path, ktrvprint::DrawSamplePage(48, 64), error)) << error;
    ASSERT_TRUE(ktrvprint::ReadPngHeader(page.path, page.header, error)) << error;
    m_pages.push_back(page);
    m_request.settings.paper = "A5";
    m_request.settings.resolution = "300";
    m_request.settings.color = DMCOLOR_COLOR;
  }
  void TearDown() override {
    for (const ktrvprint::PageFile& page : m_pages) std::remove(page.path.c_str());
    platform::ModuleFailNthAllocation(0);
    platform::HeapFailNthAllocation(0);
    ktrvtest::ProcessFailNthAllocation(0);
    platform::ClearFaults();
    platform::ShutdownProcess();
    InstalledDriverTest::TearDown();
  }

  // One job as the print command runs it: prepared, printed into kJobFile.
  // `armed` is the fault point to fail (0: none), counted from the job's
  // start, which `points` measures to its end.
  Outcome RunJob(const FaultKind* kind = nullptr, long armed = 0, unsigned long long* points = nullptr) {
    Outcome out;
    DeleteFileW(kJobFile);
    const unsigned long long before = kind ? kind->count() : 0;
    try {
      ktrvprint::PreparedJob job;
      std::u16string jobFile;
      std::string error;
      error.reserve(512);  // so that the message needs no allocation of the test's own
      if (kind && armed > 0) kind->arm(armed);
      const bool printed = ktrvprint::PrepareJob(m_request, job, error) &&
                           ktrvprint::PrintImages(job, m_pages, ktrvprint::Placement{}, u"sweep", kJobFile, nullptr,
                                                  jobFile, error);
      if (kind && armed > 0) kind->disarm();
      out.printed = printed;
      out.error = error;
    } catch (...) {
      if (kind && armed > 0) kind->disarm();
      out.threw = true;
      out.printed = false;
    }
    if (kind && points) *points = kind->count() - before;
    if (out.printed) out.bytes = ReadWinFile(kJobFile);
    return out;
  }

  // The fault points 1..count, or an even spread of them.
  static std::vector<long> Points(const FaultKind& kind, long count) {
    if (const char* v = std::getenv("KTRV_SWEEP_ONLY"); v && std::atol(v) > 0) return {std::atol(v)};
    long limit = kSanitizerBuild ? kind.sanitizerSpread : kind.spread;
    if (const char* v = std::getenv("KTRV_SWEEP_POINTS"))
      limit = std::string(v) == "all" ? kEveryPoint : std::max(std::atol(v), 1L);
    if (limit == kEveryPoint) limit = count;
    std::vector<long> points;
    if (count <= limit) {
      for (long n = 1; n <= count; ++n) points.push_back(n);
      return points;
    }
    for (long i = 0; i < limit; ++i) points.push_back(1 + i * (count - 1) / std::max<long>(limit - 1, 1));
    for (long n : kind.known)
      if (n <= count) points.push_back(n);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
  }

  void Sweep(const FaultKind& kind) {
    // A clean job first: it writes the model-data caches, so that every
    // run after it starts from the same files.
    platform::ShutdownProcess();
    const Outcome first = RunJob();
    ASSERT_TRUE(first.printed) << first.error;
    platform::ShutdownProcess();
    const std::size_t blocks = platform::HeapLiveBlocks();
    unsigned long long points = 0;
    const Outcome clean = RunJob(&kind, 0, &points);
    ASSERT_TRUE(clean.printed) << clean.error;
    platform::ShutdownProcess();
    ASSERT_EQ(platform::HeapLiveBlocks(), blocks);
    const long count = static_cast<long>(points);
    if (count == 0) GTEST_SKIP() << "no " << kind.name << " in a job of this build";

    std::map<std::string, int> messages;
    int failed = 0, printed = 0;
    const std::vector<long> spread = Points(kind, count);
    for (long nth : spread) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(nth) + " of " + std::to_string(count));
      const Outcome run = RunJob(&kind, nth);
      EXPECT_FALSE(run.threw) << "an exception reached the command";
      if (run.printed) {
        ++printed;
        EXPECT_TRUE(run.bytes == clean.bytes) << "printed, but not the bytes of a clean run";
      } else {
        ++failed;
        ++messages[run.error];
        EXPECT_TRUE(std::any_of(kind.causes.begin(), kind.causes.end(),
                                [&](const char* cause) { return run.error.find(cause) != std::string::npos; }))
            << "no cause named: " << run.error;
        EXPECT_FALSE(WinFileExists(kJobFile)) << "the failed job left its file: " << run.error;
      }
      const Outcome next = RunJob();
      EXPECT_TRUE(next.printed) << "the next job failed: " << next.error;
      EXPECT_TRUE(next.bytes == clean.bytes) << "the next job printed other bytes";
      platform::ShutdownProcess();
      EXPECT_EQ(platform::HeapLiveBlocks(), blocks) << "platform heap blocks left allocated";
      if (HasFailure() && !std::getenv("KTRV_SWEEP_ALL")) break;
    }
    std::string summary;
    for (const auto& [message, times] : messages) summary += "  " + std::to_string(times) + " x " + message + "\n";
    std::printf("%s: %ld points per job, %zu run; %d failed, %d printed\n%s", kind.name, count, spread.size(), failed,
                printed, summary.c_str());
  }

  ktrvprint::PrintRequest m_request;
  std::vector<ktrvprint::PageFile> m_pages;
};

TEST_F(FaultSweep, ModuleAllocations) {
  Sweep({"C++ allocation in a module",
         [] { return platform::ModuleAllocationCount(); },
         [](long n) { platform::ModuleFailNthAllocation(n); },
         [] { platform::ModuleFailNthAllocation(0); },
         {"out of memory", "module initialisation failed"},
         200,
         24,
         // The calibration module's density query in the job set-up (1456 of
         // 1818 in this build): its lack of memory once reached the job as a
         // cancel by the user.
         {1456}});
}

// Every C++ allocation of the process in turn: the tools' own, the
// platform stand-in's (each of its functions fails as the platform does
// when its memory runs out, never with an exception) and the modules'.
TEST_F(FaultSweep, ProcessAllocations) {
  Sweep({"C++ allocation in the process",
         [] { return ktrvtest::ProcessAllocationCount(); },
         [](long n) { ktrvtest::ProcessFailNthAllocation(n); },
         [] { ktrvtest::ProcessFailNthAllocation(0); },
         // The graphics DLL takes a printer data value it cannot read for a
         // missing one, and its job start then fails for the module it names.
         {"out of memory", "module initialisation failed", "DrvStartDoc failed: module not found"},
         60,
         10});
}

TEST_F(FaultSweep, HeapAllocations) {
  Sweep({"GlobalAlloc",
         [] { return platform::HeapAllocationCount(); },
         [](long n) { platform::HeapFailNthAllocation(n); },
         [] { platform::HeapFailNthAllocation(0); },
         {"out of memory", "module initialisation failed"},
         kEveryPoint,
         16});
}

TEST_F(FaultSweep, SpoolerWrites) {
  Sweep({"WritePrinter",
         [] { return platform::FaultPointCount("WritePrinter"); },
         [](long n) { platform::InjectFault("WritePrinter", ERROR_WRITE_FAULT, static_cast<int>(n - 1), 1); },
         [] { platform::ClearFaults(); },
         {"write fault (ERROR_WRITE_FAULT)"},
         24,
         6});
}

TEST_F(FaultSweep, FileWritesOnAFullDisk) {
  Sweep({"file write",
         [] { return platform::FaultPointCount("WriteFile"); },
         [](long n) { platform::InjectFault("WriteFile", ERROR_DISK_FULL, static_cast<int>(n - 1), 1); },
         [] { platform::ClearFaults(); },
         {"disk full writing C:\\Jobs\\sweep.prn (ERROR_DISK_FULL)"},
         24,
         6});
}

}  // namespace
