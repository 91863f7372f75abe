// The 4,096-byte spool buffer: blocks go out as they fill, the counts are
// exact, and a failed or short WritePrinter ends the job's output for good.
#include <gtest/gtest.h>

#include <string>

#include "JobOutputTestSupport.h"

namespace {

using rendertest::JobOutputTest;

constexpr DWORD kWriteError = ERROR_NOT_ENOUGH_MEMORY;

// Bytes that tell their position: a shifted or dropped block shows.
std::string Pattern(std::size_t count, std::size_t from = 0) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((from + i) * 7 % 251);
  return bytes;
}

class SpoolBufferTest : public JobOutputTest {
 protected:
  bool Write(const std::string& bytes) {
    DWORD written = 12345;
    const BOOL ok = WriteToSpoolBuffer(Pdev(), bytes.data(), static_cast<DWORD>(bytes.size()), &written);
    EXPECT_EQ(written, ok ? bytes.size() : 0u);
    return ok != FALSE;
  }
  bool Failed() { return (Pdev()->state & kStateOutputFailed) != 0; }
};

TEST_F(SpoolBufferTest, FullBlocksGoOutAsTheyFill) {
  struct Case {
    std::size_t held, length, sent, left;
  } cases[] = {
      {0, 4095, 0, 4095},      {0, 4096, 4096, 0},      {0, 4097, 4096, 1},    {0, 10000, 8192, 1808},
      {100, 3995, 0, 4095},    {100, 3996, 4096, 0},    {100, 10000, 8192, 1908}, {4095, 1, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " held, " << c.length << " written");
    TearDown();
    SetUp();
    const std::string first = Pattern(c.held), second = Pattern(c.length, c.held);
    ASSERT_TRUE(Write(first));
    ASSERT_EQ(Sent().size(), 0u);
    ASSERT_TRUE(Write(second));
    const std::string all = first + second;
    EXPECT_EQ(Sent(), all.substr(0, c.sent));
    EXPECT_EQ(Pdev()->spool.used, c.left);
    EXPECT_EQ(Pdev()->spool.write, Pdev()->spool.base + c.left);
    ASSERT_TRUE(FlushSpoolBuffer(Pdev()));
    EXPECT_EQ(Sent(), all);
    EXPECT_EQ(Pdev()->spool.used, 0u);
    EXPECT_FALSE(Failed());
  }
}

// A 10,000-byte write is two WritePrinter calls: with only two calls
// allowed to succeed it still completes, and the flush is the third call.
TEST_F(SpoolBufferTest, TenThousandBytesAreTwoCalls) {
  platform::InjectFault("WritePrinter", kWriteError, 2, 1);
  ASSERT_TRUE(Write(Pattern(10000)));
  EXPECT_EQ(Sent().size(), 8192u);
  EXPECT_EQ(Pdev()->spool.used, 1808u);
  EXPECT_FALSE(FlushSpoolBuffer(Pdev()));
  EXPECT_TRUE(Failed());
}

TEST_F(SpoolBufferTest, ArgumentsAndEmptyWrites) {
  DWORD written = 99;
  EXPECT_TRUE(WriteToSpoolBuffer(Pdev(), nullptr, 0, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(WriteToSpoolBuffer(Pdev(), nullptr, 5, &written));
  EXPECT_FALSE(WriteToSpoolBuffer(Pdev(), "abc", 3, nullptr));
  EXPECT_FALSE(WriteToSpoolBuffer(nullptr, "abc", 3, &written));
  EXPECT_FALSE(FlushSpoolBuffer(nullptr));
  EXPECT_EQ(Pdev()->spool.used, 0u);

  // An empty buffer is flushed without a call (one that would fail).
  platform::InjectFault("WritePrinter", kWriteError, 0, -1);
  EXPECT_TRUE(FlushSpoolBuffer(Pdev()));
  EXPECT_FALSE(Failed());

  // No buffer (no document): nothing to write into, nothing to flush.
  FreeSpoolBuffer(Pdev());
  EXPECT_FALSE(WriteToSpoolBuffer(Pdev(), "abc", 3, &written));
  EXPECT_TRUE(FlushSpoolBuffer(Pdev()));
}

// A failed send and a short one end the output alike: the flag is set,
// the writer reports it, and nothing after it reaches the spooler, even
// when WritePrinter would work again.
TEST_F(SpoolBufferTest, FailedOrShortSendEndsTheOutput) {
  enum class Fault { kFails, kShort };
  struct Case {
    const char* name;
    Fault fault;
    std::size_t lengthBefore;  // written (and flushed) before the fault
    std::size_t sentByFault;   // bytes the faulty call put out
  } cases[] = {
      {"failing block send", Fault::kFails, 0, 0},
      {"short block send", Fault::kShort, 0, 1000},
      {"short block send after a flush", Fault::kShort, 300, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.lengthBefore) {
      ASSERT_TRUE(Write(Pattern(c.lengthBefore)));
      ASSERT_TRUE(FlushSpoolBuffer(Pdev()));
    }
    if (c.fault == Fault::kFails)
      platform::InjectFault("WritePrinter", kWriteError, 0, 1);
    else
      platform::SetShortWrite(1, static_cast<DWORD>(c.sentByFault));
    const std::string before = Sent();
    EXPECT_FALSE(Write(Pattern(5000)));
    EXPECT_TRUE(Failed());
    EXPECT_EQ(Sent().size(), before.size() + c.sentByFault);

    const std::string atFault = Sent();
    EXPECT_FALSE(Write(Pattern(5000)));
    EXPECT_FALSE(WriteSpoolText(Pdev(), "@PJL", "\n", " EOJ"));
    EXPECT_FALSE(FlushSpoolBuffer(Pdev()));
    EXPECT_FALSE(SendToSpooler(Pdev(), "x", 1));
    EXPECT_EQ(Sent(), atFault);
  }
}

TEST_F(SpoolBufferTest, ShortFlushFailsIt) {
  ASSERT_TRUE(Write(Pattern(700)));
  platform::SetShortWrite(1, 699);
  EXPECT_FALSE(FlushSpoolBuffer(Pdev()));
  EXPECT_TRUE(Failed());
  EXPECT_EQ(Sent(), Pattern(699));
  // The buffer keeps what it held; it is never sent again.
  EXPECT_EQ(Pdev()->spool.used, 700u);
  EXPECT_FALSE(FlushSpoolBuffer(Pdev()));
  EXPECT_EQ(Sent().size(), 699u);
}

TEST_F(SpoolBufferTest, DirectSendsBypassTheBuffer) {
  ASSERT_TRUE(Write("held"));
  ASSERT_TRUE(SendToSpooler(Pdev(), "direct", 6));
  EXPECT_TRUE(SendToSpooler(Pdev(), nullptr, 0));
  EXPECT_EQ(Sent(), "direct");
  ASSERT_TRUE(FlushSpoolBuffer(Pdev()));
  EXPECT_EQ(Sent(), "directheld");
  platform::SetShortWrite(1, 3);
  EXPECT_FALSE(SendToSpooler(Pdev(), "direct", 6));
  EXPECT_TRUE(Failed());
  EXPECT_EQ(Sent(), "directhelddir");
}

TEST_F(SpoolBufferTest, TextWriterPutsPrefixValueSuffix) {
  EXPECT_TRUE(WriteSpoolText(Pdev(), "@PJL SET PAPER=", "\n", "A4"));
  EXPECT_TRUE(WriteSpoolText(Pdev(), nullptr, "\n", "value"));
  EXPECT_TRUE(WriteSpoolText(Pdev(), "prefix only", nullptr, nullptr));
  ASSERT_TRUE(FlushSpoolBuffer(Pdev()));
  EXPECT_EQ(Sent(), "@PJL SET PAPER=A4\nvalue\nprefix only");
}

}  // namespace
