// The print command's job, played in one process again and again while one
// fault point fails at a time: the nth C++ allocation inside a module or in
// the whole process, the nth platform heap allocation, the nth WritePrinter,
// the nth file write (a full disk), the nth registry key or value read or
// printer data read (denied, unreadable). Every run must end with the job
// reported failed, with its cause (never one of kMisnamed) and with no job
// file left, or printed with the bytes of a clean run; no exception may
// reach the command, nothing may stay allocated once the process state is
// dropped, and the next job in the same process must print the same bytes
// as a clean run. Whatever failed, every file of the sandbox but the job's
// own (the registry hive, the settings INI with the user's papers, the
// model-data caches) stays byte for byte as the clean run left it.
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
// of 24 C++ allocations, 16 heap allocations and 6 writes of each kind. The
// process-wide sweep (some 55,000 allocations) runs 60 and 10 over a colour
// job, 30 and 5 over a mono job, besides its named points; the registry
// and printer data sweeps 24 each of some 250 key, 4,100 value and 45
// printer data reads, 4 to 6 under the sanitizers. A spread always holds the
// first and the last point, and the points a full sweep once found wrong,
// besides it: by number, or named by the call they lie in (the nth
// allocation inside the kth call of a platform call in the job), which
// finds them again when the code before them changes. In a sanitizer build
// LeakSanitizer looks for leaks after every point, and a leak fails the
// sweep. KTRV_SWEEP_POINTS=N sets the spread of every sweep ("all": every
// point); KTRV_SWEEP_ONLY=N runs point N alone; KTRV_SWEEP_ALL=1 goes on
// after a failing point.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

// True when LeakSanitizer finds memory that nothing points to any more (it
// prints what it found); false in other builds.
bool LeaksFound() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

// Causes that no failure of these jobs can have: the printer is installed
// and the job file's folder is there. A message naming one of them names
// the wrong cause.
const char* const kMisnamed[] = {"unknown printer", "no such printer", "cannot write the job", "buffer too small",
                                 "no sandbox"};

// A fault point named by the call it lies in: the `nth` point from the start
// of the `call`th call of the platform call (or stand-in step) `api` in the
// job, the call counted as fault injection counts it.
struct NamedPoint {
  const char* api;
  int call;
  long nth;
  const char* what;  // what once went wrong there
};

struct FaultKind {
  const char* name;
  std::function<unsigned long long()> count;  // fault points passed so far in the process
  std::function<void(long nth)> arm;          // the nth point from now fails
  std::function<void()> disarm;
  std::vector<const char*> causes;  // every failure message names one of them
  long spread;                      // points run in an optimised build (kEveryPoint: all)
  long sanitizerSpread;             // and in a sanitizer build
  std::vector<long> known = {};     // points a full sweep once found wrong, run besides the spread
  std::vector<NamedPoint> named = {};  // and those named by the call they lie in
};

// The calls of platform call `api` failing in turn with `error`.
FaultKind InjectedFaults(const char* name, const char* api, DWORD error, std::vector<const char*> causes, long spread,
                         long sanitizerSpread) {
  return {name,
          [api] { return platform::FaultPointCount(api); },
          [api, error](long n) { platform::InjectFault(api, error, static_cast<int>(n - 1), 1); },
          [] { platform::ClearFaults(); },
          std::move(causes),
          spread,
          sanitizerSpread};
}

// The named point of the job in progress: the observer of the platform's
// fault points arms the kind's fault as the named call starts.
struct Watch {
  const FaultKind* kind = nullptr;
  NamedPoint point{};
  std::atomic<int> calls{0};
  std::atomic<bool> armed{false};
};
Watch g_watch;

void ObserveFaultPoint(std::string_view api) {
  if (g_watch.kind == nullptr || api != g_watch.point.api) return;
  if (g_watch.calls.fetch_add(1) + 1 != g_watch.point.call) return;
  g_watch.kind->arm(g_watch.point.nth);
  g_watch.armed = true;
}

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
  // start, which `points` measures to its end; or `named` names it.
  Outcome RunJob(const FaultKind* kind = nullptr, long armed = 0, unsigned long long* points = nullptr,
                 const NamedPoint* named = nullptr) {
    Outcome out;
    DeleteFileW(kJobFile);
    const unsigned long long before = kind ? kind->count() : 0;
    const bool arming = kind && (armed > 0 || named);
    if (named) {
      g_watch.point = *named;
      g_watch.calls = 0;
      g_watch.armed = false;
      g_watch.kind = kind;
      platform::SetFaultPointObserver(&ObserveFaultPoint);
    }
    auto disarm = [&] {
      if (!arming) return;
      platform::SetFaultPointObserver(nullptr);
      g_watch.kind = nullptr;
      kind->disarm();
    };
    try {
      ktrvprint::PreparedJob job;
      std::u16string jobFile;
      std::string error;
      error.reserve(512);  // so that the message needs no allocation of the test's own
      const std::u16string document = u"sweep", output = kJobFile;  // nor the names
      if (kind && armed > 0) kind->arm(armed);
      const bool printed = ktrvprint::PrepareJob(m_request, job, error) &&
                           ktrvprint::PrintImages(job, m_pages, ktrvprint::Placement{}, document, output, nullptr,
                                                  jobFile, error);
      disarm();
      out.printed = printed;
      out.error = error;
    } catch (...) {
      disarm();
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

  // One fault point's run (numbered, or named), then the next job, held to
  // the clean run; false once the sweep is to stop.
  bool RunPoint(const FaultKind& kind, long nth, const NamedPoint* named, const Outcome& clean, std::size_t blocks,
                std::map<std::string, int>& messages, int& failed, int& printed) {
    const Outcome run = RunJob(&kind, nth, nullptr, named);
    if (named) {
      EXPECT_TRUE(g_watch.armed) << "the job made no such call: " << named->what;
    }
    // A job changes no file of the sandbox: whatever failed, the hive, the
    // settings INI and the caches stay as the clean job left them.
    ExpectFilesAsClean("the job");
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
      for (const char* wrong : kMisnamed) EXPECT_EQ(run.error.find(wrong), std::string::npos) << "misnamed: " << run.error;
      EXPECT_FALSE(WinFileExists(kJobFile)) << "the failed job left its file: " << run.error;
    }
    const Outcome next = RunJob();
    ExpectFilesAsClean("the next job");
    EXPECT_TRUE(next.printed) << "the next job failed: " << next.error;
    EXPECT_TRUE(next.bytes == clean.bytes) << "the next job printed other bytes";
    platform::ShutdownProcess();
    EXPECT_EQ(platform::HeapLiveBlocks(), blocks) << "platform heap blocks left allocated";
    EXPECT_FALSE(LeaksFound()) << "LeakSanitizer found memory left allocated (its report is above)";
    return !HasFailure() || std::getenv("KTRV_SWEEP_ALL");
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
    ASSERT_FALSE(LeaksFound()) << "LeakSanitizer found memory left allocated by clean jobs (its report is above)";
    m_files = SandboxFiles();
    ASSERT_FALSE(m_files[platform::RegistryHivePath()].empty());
    ++m_filesCompared;
    const long count = static_cast<long>(points);
    if (count == 0) GTEST_SKIP() << "no " << kind.name << " in a job of this build";

    std::map<std::string, int> messages;
    int failed = 0, printed = 0;
    const std::vector<long> spread = Points(kind, count);
    bool goOn = true;
    for (long nth : spread) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(nth) + " of " + std::to_string(count));
      if (!(goOn = RunPoint(kind, nth, nullptr, clean, blocks, messages, failed, printed))) break;
    }
    const bool only = std::getenv("KTRV_SWEEP_ONLY") != nullptr;
    for (std::size_t i = 0; goOn && !only && i < kind.named.size(); ++i) {
      const NamedPoint& p = kind.named[i];
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(p.nth) + " into call " + std::to_string(p.call) +
                   " of " + p.api + " (" + p.what + ")");
      goOn = RunPoint(kind, 0, &p, clean, blocks, messages, failed, printed);
    }
    std::string summary;
    for (const auto& [message, times] : messages) summary += "  " + std::to_string(times) + " x " + message + "\n";
    std::printf("%s: %ld points per job, %zu run and %zu named; %d failed, %d printed; %zu files compared %d times\n%s",
                kind.name, count, spread.size(), only ? 0 : kind.named.size(), failed, printed, m_files.size(),
                m_filesCompared, summary.c_str());
  }

  // Every regular file of the sandbox but the job's own, by its path.
  std::map<std::string, std::string> SandboxFiles() const {
    std::map<std::string, std::string> files;
    const std::string job = platform::MapPath(kJobFile);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
      if (!entry.is_regular_file() || entry.path() == job) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().string()].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }

  void ExpectFilesAsClean(const char* after) {
    ++m_filesCompared;
    const std::map<std::string, std::string> now = SandboxFiles();
    if (now == m_files) return;
    for (const auto& [path, bytes] : m_files) {
      const auto it = now.find(path);
      if (it == now.end()) ADD_FAILURE() << after << " removed " << path;
      else if (it->second != bytes)
        ADD_FAILURE() << after << " changed " << path << " (" << bytes.size() << " bytes, now " << it->second.size()
                      << ", first at byte "
                      << std::mismatch(bytes.begin(), bytes.end(), it->second.begin(), it->second.end()).first -
                             bytes.begin()
                      << ")";
    }
    for (const auto& [path, bytes] : now)
      if (!m_files.count(path)) ADD_FAILURE() << after << " left " << path;
  }

  ktrvprint::PrintRequest m_request;
  std::vector<ktrvprint::PageFile> m_pages;
  std::map<std::string, std::string> m_files;  // the sandbox as the clean job left it
  int m_filesCompared = 0;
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
FaultKind ProcessAllocationFaults(long spread, long sanitizerSpread) {
  return {"C++ allocation in the process",
         [] { return ktrvtest::ProcessAllocationCount(); },
         [](long n) { ktrvtest::ProcessFailNthAllocation(n); },
         [] { ktrvtest::ProcessFailNthAllocation(0); },
         // The graphics DLL takes a printer data value it cannot read for a
         // missing one, and its job start then fails for the module it names.
         {"out of memory", "module initialisation failed", "DrvStartDoc failed: module not found"},
         spread,
         sanitizerSpread,
         // Points a wider spread found wrong in this build: the interface
         // DLL's load at the device context (the job printed without its
         // events), a folder read left open twice (a leak), a module left
         // loaded by a load that failed (the next job could not bind it).
         {40786, 54099, 54609, 58051},
         {{"registry hive read", 1, 1, "a half-read hive was kept as read and written back, losing the printers"},
          {"registry hive read", 1, 40, "a half-read hive was kept as read and written back, losing the printers"},
          {"registry hive read", 1, 200, "a half-read hive was kept as read and written back, losing the printers"},
          {"MultiByteToWideChar", 2, 1, "an INI line whose conversion failed was dropped and the file kept so"},
          {"GetModuleFileNameA", 1, 1, "the colour engine started without its own path and the job printed on"},
          {"GetModuleFileNameA", 1, 6,
           "a path whose conversion failed came back as NULs: the colour engine looked for its data module by bare name"},
          {"GlobalAlloc", 1, 1, "a block whose handle-table entry could not be made was leaked"},
          // The settings model's load from the caches: a failure there was
          // taken for a stale cache or version 0, the common data rebuilt and
          // the shipped user papers imported over the user's, and the job
          // printed on.
          {"CreateFileW", 3, 1, "the model cache's open failing was taken for a stale cache"},
          {"GetPrivateProfileIntW", 3, 1, "a [VERSION] Ver that could not be read was taken for version 0"},
          {"GlobalAlloc", 5, 1, "a failure reading the model cache was taken for a stale cache"},
          {"GlobalAlloc", 6, 1, "a failure growing the model table was taken for a stale cache"},
          {"GlobalAlloc", 10, 1, "a failure reading the model cache was taken for a stale cache"},
          {"GlobalAlloc", 11, 1, "a failure growing the model table was taken for a stale cache"}}};
}

TEST_F(FaultSweep, ProcessAllocations) { Sweep(ProcessAllocationFaults(60, 10)); }

// The same over a black-and-white job, whose colour engine and module take
// other paths.
TEST_F(FaultSweep, ProcessAllocationsMonoJob) {
  m_request.settings.color = DMCOLOR_MONOCHROME;
  FaultKind kind = ProcessAllocationFaults(30, 5);
  kind.known.clear();  // numbered in the colour job: other calls here
  Sweep(kind);
}

// A platform call that fails for a cause of its own: the registry denies a
// key, cannot read a value, the spooler cannot give printer data. The job
// fails with that cause, never with another one (kMisnamed), or prints the
// clean bytes.
TEST_F(FaultSweep, RegistryKeysDenied) {
  Sweep(InjectedFaults("RegOpenKeyExW denied", "RegOpenKeyExW", ERROR_ACCESS_DENIED, {"access denied"}, 24, 4));
}

TEST_F(FaultSweep, RegistryValuesUnreadable) {
  Sweep(InjectedFaults("RegQueryValueExW", "RegQueryValueExW", ERROR_CANTREAD, {"registry key cannot be read"}, 24, 4));
}

TEST_F(FaultSweep, PrinterDataDenied) {
  Sweep(InjectedFaults("GetPrinterDataW denied", "GetPrinterDataW", ERROR_ACCESS_DENIED, {"access denied"}, 24, 6));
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
  Sweep(InjectedFaults("WritePrinter", "WritePrinter", ERROR_WRITE_FAULT, {"write fault (ERROR_WRITE_FAULT)"}, 24, 6));
}

TEST_F(FaultSweep, FileWritesOnAFullDisk) {
  Sweep(InjectedFaults("file write", "WriteFile", ERROR_DISK_FULL,
                       {"disk full writing C:\\Jobs\\sweep.prn (ERROR_DISK_FULL)"}, 24, 6));
}

}  // namespace
