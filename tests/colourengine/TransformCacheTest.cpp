// Transform cache files through the module's export: hits and misses, every
// kind of damaged or foreign file, and two processes rewriting one file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "EngineTestSupport.h"
#include "TransformCache.h"
#include "TransformStageEvaluation.h"
#include "platform/WinString.h"

namespace {

using namespace ktrv::colourengine;

const std::u16string kCacheFile = u"C:\\Users\\User\\AppData\\Local\\KTRVCMS0.BIN";
constexpr size_t kHeader = 312;

class TransformCache : public enginetest::EngineModuleTest {
 protected:
  void SetUp() override {
    EngineModuleTest::SetUp();
    SHCreateDirectoryExW(nullptr, u"C:\\Users\\User\\AppData\\Local", nullptr);
  }
  // One request through the cache; *hit tells whether the file was used (a
  // build turns the request's block to native order, a hit leaves it).
  HGLOBAL Request(int inkSet, const ToneAdjust* adjust, int precompute, bool* hit) {
    CcmTransformParams request = enginetest::BigEndianRequest();
    request.inkSet = inkSet;
    const std::vector<unsigned char> before = enginetest::BytesOf(request);
    HGLOBAL handle = m_x.createCcmCache(&request, adjust, 0, precompute, m_path.c_str());
    *hit = enginetest::BytesOf(request) == before;
    return handle;
  }
  bool Hits(int inkSet = 4, const ToneAdjust* adjust = nullptr, int precompute = 0) {
    bool hit = false;
    HGLOBAL handle = Request(inkSet, adjust, precompute, &hit);
    EXPECT_NE(handle, nullptr);
    if (handle != nullptr) {
      EXPECT_TRUE(m_x.remove(handle));
    }
    return hit;
  }
  // The file holds exactly a header and its block.
  void ExpectWholeFile() {
    const std::string file = ReadWinFile(kCacheFile);
    ASSERT_GE(file.size(), kHeader + 4);
    uint32_t total;
    std::memcpy(&total, file.data() + kHeader, 4);
    EXPECT_EQ(file.size(), kHeader + total);
  }

  std::string m_path = platform::Utf16ToUtf8(kCacheFile);
};

TEST_F(TransformCache, MissWritesHitReads) {
  const ToneAdjust adjust{10, -20, {0, 0}};
  EXPECT_FALSE(Hits(4, &adjust));
  ExpectWholeFile();
  const std::string file = ReadWinFile(kCacheFile);
  EXPECT_EQ(std::memcmp(file.data() + 288, "2.0.5.X_0_x64.0", 16), 0);
  EXPECT_TRUE(Hits(4, &adjust));
  // Another adjustment, ink set or precompute flag is another request.
  EXPECT_FALSE(Hits(4, nullptr));
  // A null adjustment is stored as zeros and hits a file of zeros.
  const ToneAdjust zero{};
  EXPECT_TRUE(Hits(4, &zero));
  EXPECT_TRUE(Hits(4, nullptr));
  EXPECT_FALSE(Hits(4, nullptr, 1));
  EXPECT_TRUE(Hits(4, nullptr, 1));
  EXPECT_FALSE(Hits(3));
  EXPECT_TRUE(Hits(3));
  ExpectWholeFile();

  // A hit gives the same block as the build, re-based, its consumer area zero.
  bool hit = false;
  HGLOBAL cached = Request(3, nullptr, 0, &hit);
  ASSERT_TRUE(hit);
  CcmTransformParams request = enginetest::BigEndianRequest();
  request.inkSet = 3;
  HGLOBAL built = m_x.createCcm(&request, nullptr, 0);
  ASSERT_NE(built, nullptr);
  ASSERT_EQ(GlobalSize(cached), GlobalSize(built));
  const uint8_t* a = static_cast<const uint8_t*>(GlobalLock(cached));
  const uint8_t* b = static_cast<const uint8_t*>(GlobalLock(built));
  ktrv::transform::TransformView view;
  EXPECT_TRUE(ktrv::transform::MakeTransformView(const_cast<uint8_t*>(a), GlobalSize(cached), &view));
  const size_t tables = TRANSFORM_HEADER_BYTES + 2 * TRANSFORM_STAGE_BYTES;
  EXPECT_EQ(std::memcmp(a + tables, b + tables, GlobalSize(cached) - tables - TRANSFORM_FIXED_BYTES +
                                                    TRANSFORM_HEADER_BYTES),
            0);
  EXPECT_EQ(std::memcmp(a + 2800, b + 2800, TRANSFORM_HEADER_BYTES - 2800), 0);  // colorant and black tables
  uint64_t stages;
  std::memcpy(&stages, a + offsetof(ColorTransformBlock, stages), 8);
  EXPECT_EQ(stages, reinterpret_cast<uintptr_t>(a) + TRANSFORM_HEADER_BYTES);
  for (size_t i = TRANSFORM_CONSUMER_AREA_OFFSET; i < TRANSFORM_CONSUMER_AREA_OFFSET + TRANSFORM_CONSUMER_AREA_BYTES;
       ++i) {
    ASSERT_EQ(a[i], 0) << i;
  }
  GlobalUnlock(cached);
  GlobalUnlock(built);
  EXPECT_TRUE(m_x.remove(cached));
  EXPECT_TRUE(m_x.remove(built));
  ExpectHeapAsBefore();
}

TEST_F(TransformCache, DamagedAndForeignFilesAreMissesAndRewritten) {
  ASSERT_FALSE(Hits(4));
  const std::string good = ReadWinFile(kCacheFile);
  ASSERT_FALSE(Hits(3));
  const std::string threeInks = ReadWinFile(kCacheFile);
  const auto put32 = [](std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
  const auto stage = [](uint32_t index, size_t field) {
    return kHeader + TRANSFORM_HEADER_BYTES + TRANSFORM_STAGE_BYTES * index + field;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte longer", good + "x"});
  cases.push_back({"one byte shorter", good.substr(0, good.size() - 1)});
  cases.push_back({"header only", good.substr(0, kHeader + 4)});
  cases.push_back({"empty", ""});
  {
    std::string s = good;
    s[290] = 'Z';
    cases.push_back({"other engine version", s});
  }
  {
    std::string s = good;
    std::memset(&s[288], 'X', 20);
    cases.push_back({"version without its end", s});
  }
  {
    std::string s = good;
    put32(s, kHeader + offsetof(ColorTransformBlock, stageCount), 50);
    cases.push_back({"stage count 50", s});
  }
  {
    std::string s = good;
    put32(s, stage(1, offsetof(TransformStage, gridPoints)), 99);
    cases.push_back({"grid of 99 points", s});
  }
  {
    std::string s = good;
    put32(s, stage(0, offsetof(TransformStage, vertexOffset) + 4), 1 << 20);
    cases.push_back({"vertex offset outside the table", s});
  }
  {
    std::string s = good;
    put32(s, stage(0, offsetof(TransformStage, bytesPerEntry)), 4);
    cases.push_back({"entries of four bytes", s});
  }
  {
    // Table bytes moved from one stage to the other: the sizes still add up.
    std::string s = good;
    uint32_t first, second;
    std::memcpy(&first, &s[stage(0, 0)], 4);
    std::memcpy(&second, &s[stage(1, 0)], 4);
    put32(s, stage(0, 0), first - 4);
    put32(s, stage(1, 0), second + 4);
    cases.push_back({"table bytes that add up but fit no grid", s});
  }
  {
    // A block of 33-point last stage, its size and the file grown to match.
    std::string s = good;
    const uint32_t extra = 33 * 33 * 33 * 4 - 17 * 17 * 17 * 4;
    s.insert(kHeader + TRANSFORM_HEADER_BYTES + 2 * TRANSFORM_STAGE_BYTES + 17 * 17 * 17 * 8, extra, '\0');
    uint32_t total;
    std::memcpy(&total, &s[kHeader], 4);
    put32(s, kHeader, total + extra);
    put32(s, stage(1, 0), 33 * 33 * 33 * 4);
    put32(s, stage(1, offsetof(TransformStage, gridPoints)), 33);
    int32_t offsets[15] = {33 * 33 * 4, 33 * 4, 33 * 33 * 4 + 33 * 4, 4, 33 * 33 * 4 + 4, 33 * 4 + 4,
                           33 * 33 * 4 + 33 * 4 + 4};
    std::memcpy(&s[stage(1, offsetof(TransformStage, vertexOffset))], offsets, sizeof offsets);
    cases.push_back({"a sound block of another shape", s});
  }
  {
    // The three-ink block under the four-ink request's header.
    std::string s = good.substr(0, kHeader) + threeInks.substr(kHeader);
    cases.push_back({"the block of another request", s});
  }
  {
    std::string s = good;
    put32(s, kHeader, 0xFFFFFFF0u);
    cases.push_back({"size word past the file", s});
  }
  {
    // Damage inside the tables, where the layout still checks out.
    std::string s = good;
    std::memset(&s[6000], 0, s.size() - 6000);
    cases.push_back({"tables zeroed from byte 6,000", s});
  }
  {
    std::string s = good;
    s[s.size() - 7] ^= 0x10;
    cases.push_back({"one bit of the last table", s});
  }
  {
    std::string s = good;
    s[304] ^= 1;
    cases.push_back({"checksum changed", s});
  }
  // The reader of images in memory refuses them as the file's reader does.
  CcmTransformParams request = enginetest::BigEndianRequest();
  request.inkSet = 4;
  HGLOBAL sound = TransformFromCacheImage(good.data(), good.size(), request, nullptr, 0);
  ASSERT_NE(sound, nullptr);
  GlobalFree(sound);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransformFromCacheImage(c.bytes.data(), c.bytes.size(), request, nullptr, 0), nullptr);
    WriteWinFile(kCacheFile, c.bytes);
    EXPECT_FALSE(Hits(4));
    ExpectWholeFile();
    EXPECT_EQ(ReadWinFile(kCacheFile).size(), good.size());
    EXPECT_TRUE(Hits(4));
  }
  ExpectHeapAsBefore();
}

TEST_F(TransformCache, ConsumerAreaOfAFileIsNeverTrusted) {
  // Whatever a file holds where a consumer keeps its handles is zero in the
  // block handed out, so deleting the transform frees nothing foreign.
  ASSERT_FALSE(Hits(4));
  std::string s = ReadWinFile(kCacheFile);
  std::memset(&s[kHeader + TRANSFORM_CONSUMER_AREA_OFFSET], 0xA7, TRANSFORM_CONSUMER_AREA_BYTES);
  WriteWinFile(kCacheFile, s);
  bool hit = false;
  HGLOBAL handle = Request(4, nullptr, 0, &hit);
  EXPECT_TRUE(hit);
  ASSERT_NE(handle, nullptr);
  const ColorTransformBlock* b = static_cast<const ColorTransformBlock*>(GlobalLock(handle));
  for (uint8_t byte : b->consumerArea) ASSERT_EQ(byte, 0);
  GlobalUnlock(handle);
  EXPECT_TRUE(m_x.remove(handle));
  ExpectHeapAsBefore();
}

TEST_F(TransformCache, AFileThatCannotBeWrittenLeavesTheTransformGood) {
  m_path = "C:\\No\\Such\\Folder\\KTRVCMS1.BIN";
  bool hit = true;
  HGLOBAL handle = Request(4, nullptr, 0, &hit);
  EXPECT_FALSE(hit);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(m_x.remove(handle));
  EXPECT_FALSE(WinFileExists(u"C:\\No\\Such\\Folder\\KTRVCMS1.BIN"));
  ExpectHeapAsBefore();
}

// The fault points one request reaches, in order (names of platform calls).
struct FaultPoints {
  static constexpr int kMost = 64;
  char names[kMost][24] = {};
  int count = 0;
};
FaultPoints g_points;

void RecordFaultPoint(std::string_view api) {
  if (g_points.count == FaultPoints::kMost) return;
  char* name = g_points.names[g_points.count++];
  const size_t length = std::min(api.size(), sizeof g_points.names[0] - 1);
  std::memcpy(name, api.data(), length);
  name[length] = 0;
}

// A read that fails (no memory, a read error) is no miss: the request is
// built as if there were no file, and the file stays as it is. The file
// here carries a mark in its consumer area, which a hit never trusts (it
// hands out zeros there) and a rewrite never writes, so a file written
// again after the failure shows.
TEST_F(TransformCache, AFailedReadLeavesTheFileAsItIs) {
  ASSERT_FALSE(Hits(4));
  std::string marked = ReadWinFile(kCacheFile);
  std::memset(&marked[kHeader + TRANSFORM_CONSUMER_AREA_OFFSET], 0xA7, TRANSFORM_CONSUMER_AREA_BYTES);
  WriteWinFile(kCacheFile, marked);

  // Where a hit opens the file, reads its leading bytes, allocates the
  // block and reads it: each point as the count of earlier calls of its
  // kind in the request, which is the fault's skip.
  g_points = {};
  platform::SetFaultPointObserver(&RecordFaultPoint);
  const bool hit = Hits(4);
  platform::SetFaultPointObserver(nullptr);
  ASSERT_TRUE(hit);
  ASSERT_LT(g_points.count, FaultPoints::kMost);
  const char* const steps[] = {"CreateFileW", "ReadFile", "GlobalAlloc", "ReadFile"};
  int skips[4] = {};
  int at = 0;
  for (int step = 0; step < 4; ++step, ++at) {
    for (; at < g_points.count && std::strcmp(g_points.names[at], steps[step]) != 0; ++at) {
    }
    ASSERT_LT(at, g_points.count) << "a hit makes no " << steps[step] << " after the steps before it";
    for (int i = 0; i < at; ++i) skips[step] += std::strcmp(g_points.names[i], steps[step]) == 0;
  }

  struct Case {
    const char* name;
    int step;
    DWORD error;
  };
  const Case cases[] = {
      {"no memory to open the file", 0, ERROR_NOT_ENOUGH_MEMORY},
      {"the leading bytes cannot be read", 1, ERROR_READ_FAULT},
      {"no memory for the block", 2, ERROR_NOT_ENOUGH_MEMORY},
      {"the block cannot be read", 3, ERROR_READ_FAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::InjectFault(steps[c.step], c.error, skips[c.step], 1);
    bool used = true;
    HGLOBAL handle = Request(4, nullptr, 0, &used);
    platform::ClearFaults();
    EXPECT_FALSE(used);  // built
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(m_x.remove(handle));
    EXPECT_TRUE(ReadWinFile(kCacheFile) == marked) << "the file was written again";
    EXPECT_TRUE(Hits(4));
  }
  ExpectHeapAsBefore();
}

// A writer killed before it renamed its file leaves "<cache>.<pid>-<n>.tmp";
// the next write removes the files of writers whose process is gone, and
// never one of a process that still runs (this one, or a writer at work).
TEST_F(TransformCache, TemporaryFilesOfDeadWritersGoAtTheNextWrite) {
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  // Serials no writer here reaches, so that this process's own write is not refused.
  const auto temp = [](unsigned pid) { return kCacheFile + platform::FormatW(u".%u-", pid) + u"beef.tmp"; };
  WriteWinFile(temp(static_cast<unsigned>(dead)), "cut short");
  WriteWinFile(temp(GetCurrentProcessId()), "this process");
  WriteWinFile(temp(static_cast<unsigned>(getppid())), "a writer at work");
  WriteWinFile(kCacheFile + u".tmp", "no writer named");
  ASSERT_FALSE(Hits(4));
  ExpectWholeFile();
  EXPECT_FALSE(WinFileExists(temp(static_cast<unsigned>(dead))));
  EXPECT_TRUE(WinFileExists(temp(GetCurrentProcessId())));
  EXPECT_TRUE(WinFileExists(temp(static_cast<unsigned>(getppid()))));
  EXPECT_TRUE(WinFileExists(kCacheFile + u".tmp"));
}

TEST_F(TransformCache, TwoProcessesRewritingOneFileNeverTearIt) {
  // Two children rewrite the file in turn with two requests; every image the
  // parent reads meanwhile is whole and hits its own request.
  ASSERT_FALSE(Hits(4));
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      for (int round = 0; round < 6; ++round) {
        bool hit;
        HGLOBAL handle = Request((round + c) % 2 == 0 ? 3 : 4, nullptr, 0, &hit);
        if (handle == nullptr) _exit(1);
        m_x.remove(handle);
      }
      _exit(0);
    }
  }
  CcmTransformParams requests[2] = {enginetest::BigEndianRequest(), enginetest::BigEndianRequest()};
  requests[0].inkSet = 3;
  requests[1].inkSet = 4;
  int reads = 0, running = 2;
  while (running > 0) {
    const std::string file = ReadWinFile(kCacheFile);
    if (!file.empty()) {
      ++reads;
      int32_t inkSet;
      std::memcpy(&inkSet, file.data() + offsetof(CcmTransformParams, inkSet), 4);
      HGLOBAL hit = TransformFromCacheImage(file.data(), file.size(), requests[inkSet == 3 ? 0 : 1], nullptr, 0);
      ASSERT_NE(hit, nullptr) << "read " << reads << ", " << file.size() << " bytes";
      GlobalFree(hit);
    }
    for (pid_t& child : children) {
      int status = 0;
      if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        child = 0;
        --running;
      }
    }
  }
  EXPECT_GT(reads, 0);
  ExpectWholeFile();
  // No temporary file is left behind.
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(u"C:\\Users\\User\\AppData\\Local\\KTRVCMS0.BIN.*", &found);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

}  // namespace
