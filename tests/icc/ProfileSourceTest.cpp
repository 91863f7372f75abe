// Bounded profile sources, the file layer and the text holder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ColorConversion.h"
#include "IccString.h"
#include "IccTestSupport.h"
#include "ProfileSource.h"

namespace {

TEST(ProfileSource, SpansNeverReadBeyondTheirWindow) {
  const uint8_t image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const ICC_ProfileSource source = ICC_ProfileSource::FromMemory(image, sizeof image);
  const ICC_SourceSpan whole = source.Whole();
  uint8_t out[8] = {};
  EXPECT_TRUE(whole.Read(4, out, 4));
  EXPECT_EQ(out[0], 5);
  EXPECT_FALSE(whole.Read(5, out, 4));
  EXPECT_FALSE(whole.Read(UINT64_MAX - 1, out, 4));  // offset + n overflows
  EXPECT_EQ(ReadSource(whole, 6, out, 4), 2);          // short: what is there
  EXPECT_EQ(ReadSource(ICC_SourceSpan(), 0, out, 4), -1);

  const ICC_SourceSpan tag = whole.Sub(2, 4);  // bytes 3..6
  uint32_t value = 0;
  EXPECT_TRUE(tag.ReadU32(0, &value));
  EXPECT_EQ(value, 0x03040506u);
  EXPECT_FALSE(tag.ReadU32(1, &value));
  EXPECT_EQ(PeekBigEndian32(tag, 1), 0u);
  EXPECT_FALSE(whole.Sub(6, 4).IsValid());
  EXPECT_FALSE(whole.From(9).IsValid());
  EXPECT_TRUE(whole.From(8).IsValid());
  EXPECT_FALSE(ICC_ProfileSource::FromMemory(nullptr, 8).IsValid());
}

TEST(ProfileSource, PointerOnlyImagesTakeTheValidatedHeaderSize) {
  std::vector<uint8_t> header(256, 0);
  auto setSize = [&](uint32_t size) {
    header[0] = uint8_t(size >> 24);
    header[1] = uint8_t(size >> 16);
    header[2] = uint8_t(size >> 8);
    header[3] = uint8_t(size);
  };
  std::memcpy(&header[36], "acsp", 4);
  setSize(200);
  ICC_ProfileSource source = ICC_ProfileSource::FromHeaderImage(header.data());
  EXPECT_TRUE(source.IsValid());
  EXPECT_EQ(source.GetSize(), 200u);
  for (uint32_t bad : {0u, 131u, 0xFFFFFFFFu}) {
    setSize(bad);
    EXPECT_FALSE(ICC_ProfileSource::FromHeaderImage(header.data()).IsValid()) << bad;
  }
  setSize(200);
  header[36] = 'x';
  EXPECT_FALSE(ICC_ProfileSource::FromHeaderImage(header.data()).IsValid());
  EXPECT_FALSE(ICC_ProfileSource::FromHeaderImage(nullptr).IsValid());
}

TEST(ProfileSource, FileSourceReadsLikeMemory) {
  const std::string path = icctest::SystemProfile("sRGB.icc");
  const icctest::Bytes bytes = icctest::ReadFileBytes(path);
  const int handle = SourceOpen(path.c_str());
  ASSERT_GT(handle, 0);
  const ICC_ProfileSource file = ICC_ProfileSource::FromFile(handle);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(file.GetSize(), bytes.size());
  std::vector<uint8_t> out(100);
  ASSERT_TRUE(file.Whole().Read(bytes.size() - 100, out.data(), 100));
  EXPECT_EQ(0, std::memcmp(out.data(), &bytes[bytes.size() - 100], 100));
  EXPECT_FALSE(file.Whole().Read(bytes.size() - 99, out.data(), 100));

  EXPECT_EQ(SourceSeekChecked(handle, 36), 0);
  int64_t position = 0;
  EXPECT_EQ(SourceTell(handle, &position), 0);
  EXPECT_EQ(position, 36);
  EXPECT_EQ(SourceReadRaw(handle, out.data(), 4), 4);
  EXPECT_EQ(0, std::memcmp(out.data(), "acsp", 4));
  EXPECT_EQ(SourceSeekRelative(handle, -4), 36);
  EXPECT_EQ(SourceSeek(-1, 10), 0);
  EXPECT_EQ(SourceSeekChecked(-1, 0), -1);
  SourceClose(handle);
  EXPECT_EQ(SourceOpen("/nonexistent/profile.icc"), -1);
  EXPECT_EQ(SourceOpen(""), -1);
  EXPECT_EQ(SourceOpen(nullptr), -1);
}

// Handle 0 means "memory" to the loader, so a file must never get it, even
// when standard input is closed.
TEST(ProfileSource, NeverHandsOutDescriptorZero) {
  const int savedStdin = ::dup(0);
  ASSERT_GE(savedStdin, 0);
  ::close(0);
  const int handle = SourceOpen(icctest::SystemProfile("sRGB.icc").c_str());
  const bool zeroStillFree = ::fcntl(0, F_GETFD) == -1;
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  EXPECT_GT(handle, 0);
  EXPECT_TRUE(zeroStillFree);
  SourceClose(handle);
}

TEST(IccString, TextOperations) {
  ICC_String text;
  EXPECT_EQ(text.GetText(), nullptr);
  ASSERT_EQ(text.SetText("abcdef"), 0);
  EXPECT_EQ(text.GetLength(), 6u);
  ASSERT_EQ(text.Resize(3), 0);
  EXPECT_STREQ(text.GetText(), "abc");
  EXPECT_EQ(text.GetAt(3), 0);
  EXPECT_EQ(text.GetAt(2), 'c');
  text.SetAt(5, 'x');
  text.SetAt(0, 'z');
  EXPECT_STREQ(text.GetText(), "zbc");
  ASSERT_EQ(text.Resize(5), 0);
  EXPECT_EQ(text.GetLength(), 5u);
  EXPECT_STREQ(text.GetText(), "zbc");

  ICC_String copy;
  ASSERT_EQ(text.CopyTo(copy), 0);
  EXPECT_EQ(copy.GetLength(), 5u);
  EXPECT_STREQ(copy.GetText(), "zbc");
  ASSERT_EQ(text.SetText(nullptr), 0);
  EXPECT_STREQ(text.GetText(), "");
  ASSERT_EQ(copy.Resize(0), 0);
  EXPECT_EQ(copy.GetText(), nullptr);

  {
    icctest::FailingHeap heap(0);
    EXPECT_EQ(text.SetText("lost"), 1);
    EXPECT_EQ(text.GetText(), nullptr);
    EXPECT_EQ(text.GetLength(), 0u);
  }
  ASSERT_EQ(text.SetText("kept"), 0);
  {
    icctest::FailingHeap heap(0);
    EXPECT_EQ(text.Resize(10), 1);
  }
  EXPECT_STREQ(text.GetText(), "kept");
}

}  // namespace
