/*
 * Tests the byte and word sample vectors. It checks that stored values are clamped to the element
 * range, that out-of-range indices and pointers of the wrong element width are refused, and that a
 * bounded profile source is read and byte-swapped. It also checks writing to a file descriptor in
 * profile byte order, and copying into a target, including one whose manager allocation failed.
 * Resize and CopyTo return 0 on success and 1 on refusal; Read returns the bytes taken, or 0.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "IccTestSupport.h"
#include "SampleVector.h"

namespace {

TEST(SampleVector, ClampingAndBounds) {
  ICC_UINT8Vector bytes;
  ICC_UINT16Vector words;
  ASSERT_EQ(bytes.Resize(4), 0);
  ASSERT_EQ(words.Resize(4), 0);
  struct Case {
    int32_t index, value, expect8, expect16;
  };
  // Values clamp to each vector's range: 300 stores 255 as a byte and 300 as a word, 70000 stores
  // 255 and 65535, and -5 stores 0 in both. Index 0 keeps 17, which Unpack4 reads back below.
  const Case cases[] = {{2, 300, 255, 300}, {2, -5, 0, 0}, {1, 70000, 255, 65535}, {0, 17, 17, 17}};
  for (const Case& c : cases) {
    bytes.SetAt(c.index, c.value);
    words.SetAt(c.index, c.value);
    EXPECT_EQ(bytes.GetAt(c.index), c.expect8) << c.value;
    EXPECT_EQ(words.GetAt(c.index), c.expect16) << c.value;
  }
  // Index 4 equals the size, so both writes are ignored and reads at 4 or -1 give 0.
  bytes.SetAt(4, 1);
  bytes.SetAt(-1, 1);
  EXPECT_EQ(bytes.GetAt(-1), 0);
  EXPECT_EQ(words.GetAt(-1), 0);
  EXPECT_EQ(bytes.GetAt(4), 0);
  EXPECT_EQ(bytes.GetBytePointer(4), nullptr);
  EXPECT_NE(bytes.GetBytePointer(3), nullptr);
  // Pointers are handed out only for the vector's own element width, so a word pointer into bytes
  // or a byte pointer into words is null.
  EXPECT_EQ(bytes.GetWordPointer(0), nullptr);
  EXPECT_EQ(words.GetBytePointer(0), nullptr);
  // Index 2 holds 0 after the -5 case, so its float value is 0.
  EXPECT_EQ(words.GetAtAsFloat(2), 0.0f);

  int32_t four[4];
  words.SetAt(3, 9);
  // Words now hold 17, 65535, 0, 9; Unpack4 fills all four and returns the last, 9. Unpack2 on
  // bytes 17, 255 likewise returns 255.
  EXPECT_EQ(words.Unpack4(0, four), 9);
  EXPECT_EQ(four[0], 17);
  int32_t two[2];
  EXPECT_EQ(bytes.Unpack2(0, two), 255);

  EXPECT_EQ(bytes.Resize(0), 0);
  EXPECT_EQ(bytes.GetSize(), 0);
  // A negative size is refused with 1.
  EXPECT_EQ(bytes.Resize(-1), 1);
}

TEST(SampleVector, ReadSwapAndCopyOut) {
  const uint8_t data[9] = {0x12, 0x34, 0xAB, 0xCD, 0, 1, 0xFF, 0xFF, 0x77};
  const ICC_ProfileSource source = ICC_ProfileSource::FromMemory(data, sizeof data);
  ICC_UINT16Vector words;
  ASSERT_EQ(words.Resize(4), 0);
  EXPECT_EQ(words.Read(source.Whole(), 9), 0u);        // more than the vector holds
  EXPECT_EQ(words.Read(source.Whole().Sub(0, 7), 8), 0u);  // short source
  ASSERT_EQ(words.Read(source.Whole(), 8), 8u);
  // Read keeps raw image bytes; after SwapBytes, bytes 0x12 0x34 read as element 0x1234.
  words.SwapBytes();
  EXPECT_EQ(words.GetAt(0), 0x1234);
  EXPECT_EQ(words.GetAt(3), 0xFFFF);
  uint8_t out[8] = {};
  // CopyOut returns the elements to profile byte order, so the 8 bytes match the source image.
  EXPECT_EQ(words.CopyOut(out), 8u);
  EXPECT_EQ(0, std::memcmp(out, data, 8));
  EXPECT_EQ(words.GetElementSize(), 2);

  ICC_UINT8Vector bytes;
  ASSERT_EQ(bytes.Resize(9), 0);
  ASSERT_EQ(bytes.Read(source.Whole(), 9), 9u);
  EXPECT_EQ(bytes.GetAt(8), 0x77);

  // Written to a file in profile byte order.
  char path[] = "/tmp/icc_vector_XXXXXX";
  const int handle = mkstemp(path);
  ASSERT_GE(handle, 0);
  // Write returns elements written (4 words, 9 bytes), while the file receives 8 + 9 = 17 bytes.
  EXPECT_EQ(words.Write(handle), 4);
  EXPECT_EQ(bytes.Write(handle), 9);
  ::close(handle);
  const icctest::Bytes file = icctest::ReadFileBytes(path);
  std::remove(path);
  ASSERT_EQ(file.size(), 17u);
  EXPECT_EQ(0, std::memcmp(file.data(), data, 8));
  EXPECT_EQ(0, std::memcmp(file.data() + 8, data, 9));
  ICC_UINT8Vector empty;
  EXPECT_EQ(empty.Write(handle), 0);
}

TEST(SampleVector, CopyToNeedsDataAndMemory) {
  ICC_UINT16Vector empty;
  ICC_UINT16Vector target;
  ASSERT_EQ(target.Resize(2), 0);
  target.SetAt(0, 5);
  // An empty source is refused and the target keeps its size and contents.
  EXPECT_EQ(empty.CopyTo(target), 1);
  EXPECT_EQ(target.GetSize(), 2);
  EXPECT_EQ(target.GetAt(0), 5);

  ICC_UINT16Vector source;
  ASSERT_EQ(source.Resize(3), 0);
  for (int i = 0; i < 3; ++i) source.SetAt(i, 100 + i);
  // A successful copy resizes the target to the source's 3 elements.
  ASSERT_EQ(source.CopyTo(target), 0);
  EXPECT_EQ(target.GetSize(), 3);
  EXPECT_EQ(target.GetAt(2), 102);

  // A vector whose manager could not be created never holds data.
  std::unique_ptr<ICC_UINT16Vector> noManager;
  {
    icctest::FailingHeap heap(1);  // the object, then not its manager
    noManager.reset(new (std::nothrow) ICC_UINT16Vector());
  }
  ASSERT_NE(noManager, nullptr);
  EXPECT_EQ(noManager->GetMemoryManager(), nullptr);
  // With no manager, any resize or incoming copy is refused.
  EXPECT_EQ(noManager->Resize(4), 1);
  EXPECT_EQ(source.CopyTo(*noManager), 1);
}

}  // namespace
