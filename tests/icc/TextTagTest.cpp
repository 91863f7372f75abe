// Text tag types: 'desc', 'mluc', 'text' and the description holder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TagBytes.h"
#include "TextTag.h"

namespace {

using icctest::Bytes;
using icctest::TagBytes;
using icctest::Window;

TEST(TextDesc, SetGivesTheDocumentedLayout) {
  ICC_ttpTextDesc desc;
  ASSERT_EQ(desc.Set("Resident Color Profile", "", "", 0, 0), 0);
  EXPECT_EQ(desc.GetAsciiCount(), 23u);
  EXPECT_EQ(desc.GetUnicodeCount(), 0u);
  EXPECT_EQ(desc.GetScriptCodeCount(), 0u);
  // Size is 23 ASCII bytes plus 90 fixed bytes: 8 signature and reserved, 4 ASCII count, 4
  // language, 4 Unicode count, 2 ScriptCode code, 1 ScriptCode count and 67 ScriptCode field.
  EXPECT_EQ(desc.GetTagSize(), 113u);
  uint32_t size = 0;
  uint8_t* bytes = desc.Serialize(&size);
  ASSERT_NE(bytes, nullptr);
  const Bytes expected = icctest::DescTag("Resident Color Profile");
  EXPECT_EQ(Bytes(bytes, bytes + size), expected);
  CMS_ProfileMemoryManager::Free(bytes);

  // Unicode up to its first zero byte, odd byte counts rounded down;
  // ScriptCode cut at 67 bytes.
  ASSERT_EQ(desc.Set("a", "\x01\x02\x03", std::string(80, 'x').c_str(), 0x656E5553, 7), 0);
  EXPECT_EQ(desc.GetUnicodeCount(), 1u);
  EXPECT_EQ(desc.GetScriptCodeCount(), 67u);
  // "a" with its zero is 2 bytes, and one Unicode character is 2 bytes; the 67 ScriptCode bytes
  // sit inside the fixed 90.
  EXPECT_EQ(desc.GetTagSize(), 2u + 2 + 90);
}

TEST(TextDesc, ReadLimitsAndWindows) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint64_t window;  // 0: the whole image
    uint32_t consumed;
  };
  // 19999 letters plus the zero give 20000 ASCII bytes, the largest count these cases accept; the
  // next image declares 20001 and is refused.
  Bytes longAscii = icctest::DescTag(std::string(19999, 'a'));
  TagBytes tooLong;
  tooLong.Sig("desc").U32(0).U32(20001).Zeros(20001 + 80);
  TagBytes unicode;
  // ASCII "A" and its zero, then a language, a count of 2 characters, 'h' and 'i' as big-endian
  // words, a zero ScriptCode code and count, and the filler.
  unicode.Sig("desc").U32(0).U32(2).Text("A", 2).U32(0x656E5553).U32(2).U16('h').U16('i').U16(0).U8(0).Zeros(67);
  TagBytes script67, script68;
  // A ScriptCode count of 67 fills the field exactly, and the tag consumes 1 + 90. A count of 68
  // cannot fit and is refused.
  script67.Sig("desc").U32(0).U32(1).U8(0).U32(0).U32(0).U16(1).U8(67).Text(std::string(67, 's'), 67);
  script68.Sig("desc").U32(0).U32(1).U8(0).U32(0).U32(0).U16(1).U8(68).Text(std::string(67, 's'), 67);
  const Bytes plain = icctest::DescTag("profile");
  // In "profile" the ASCII ends at byte 20, the language at 24 and the Unicode count at 28. A
  // window of 15 cuts the text, 24 cuts before the Unicode count, and 31 ends right after the
  // ScriptCode count.
  const Case cases[] = {
      {"plain", plain, 0, 8 + 90},
      {"20000 ASCII bytes", longAscii, 0, 20000 + 90},
      {"20001 ASCII bytes", tooLong.bytes, 0, 0},
      {"unicode", unicode.bytes, 0, 2 + 4 + 90},
      {"ScriptCode 67", script67.bytes, 0, 1 + 90},
      {"ScriptCode 68", script68.bytes, 0, 0},
      {"ASCII cut by the window", plain, 15, 0},
      {"counts cut by the window", plain, 8 + 12 + 4, 0},
      // The ScriptCode filler is not needed: a tag cut inside it still reads.
      {"filler cut by the window", plain, 8 + 12 + 8 + 3, 8 + 90},
      {"wrong type", icctest::MlucTag({"x"}), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w(c.bytes);
    ICC_ttpTextDesc desc;
    EXPECT_EQ(desc.Read(c.window == 0 ? w.All() : w.First(c.window)), c.consumed);
    // A refused read leaves neither a type nor ASCII text behind.
    if (c.consumed == 0) {
      EXPECT_EQ(desc.GetTypeSignature(), 0u);
      EXPECT_EQ(desc.GetAscii(), nullptr);  // nothing half-read kept
    }
  }
  const Window w(unicode.bytes);
  ICC_ttpTextDesc desc;
  ASSERT_NE(desc.Read(w.All()), 0u);
  EXPECT_STREQ(desc.GetAscii(), "A");
  EXPECT_EQ(desc.GetUnicodeLanguage(), 0x656E5553u);
  // Unicode is kept in the image's big-endian order.
  EXPECT_EQ(std::memcmp(desc.GetUnicode(), "\0h\0i", 4), 0);
  ICC_ttpTextDesc copy;
  ASSERT_EQ(desc.CopyTo(copy), 0);
  uint32_t a = 0, b = 0;
  uint8_t* original = desc.Serialize(&a);
  uint8_t* copied = copy.Serialize(&b);
  ASSERT_TRUE(original != nullptr && copied != nullptr);
  EXPECT_EQ(Bytes(original, original + a), Bytes(copied, copied + b));
  // Copy and original serialize identically, and both reproduce the image byte for byte.
  EXPECT_EQ(Bytes(original, original + a), unicode.bytes);
  CMS_ProfileMemoryManager::Free(original);
  CMS_ProfileMemoryManager::Free(copied);
}

TEST(MultiLocalUnicode, ReadLimitsAndWindows) {
  // The 16-byte header and two 12-byte records are followed by "Colour" (12 bytes) and "Farbe" (10
  // bytes), giving 16 + 24 + 22 = 62.
  const Bytes two = icctest::MlucTag({"Colour", "Farbe"});
  TagBytes empty;
  empty.Sig("mluc").U32(0).U32(0).U32(12);
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t consumed;
  };
  // Copies the two-record image and overwrites one field: 12 is the record size, 16 + 4 the first
  // record's length and 16 + 8 its string offset.
  auto patched = [&](size_t at, uint32_t value) {
    TagBytes t{two};
    t.Put32At(at, value);
    return t.bytes;
  };
  TagBytes hundredOne;
  hundredOne.Sig("mluc").U32(0).U32(101).U32(12).Zeros(101 * 12);
  // An offset of size - 4 makes the 12-byte first string run 8 bytes past the end. 0xFFFFFFF0 plus
  // a length of 12 overflows 32 bits and must still be refused.
  const Case cases[] = {
      {"two records", two, 16 + 24 + 22},
      {"no records", empty.bytes, 16},
      {"record size 16", patched(12, 16), 0},
      {"101 records", hundredOne.bytes, 0},
      {"string beyond the tag", patched(16 + 8, uint32_t(two.size()) - 4), 0},
      {"string length 20001", patched(16 + 4, 20001), 0},
      {"offset that wraps", patched(16 + 8, 0xFFFFFFF0u), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w(c.bytes);
    ICC_ttpMultiLocalUnicode mluc;
    EXPECT_EQ(mluc.Read(w.All()), c.consumed);
  }
  const Window w(two);
  ICC_ttpMultiLocalUnicode mluc;
  ASSERT_EQ(mluc.Read(w.All()), 62u);
  ICC_ttpMultiLocalUnicode copy;
  ASSERT_EQ(mluc.CopyTo(copy), 0);
  ASSERT_EQ(copy.GetRecordCount(), 2u);
  EXPECT_EQ(copy.GetRecord(1)->length, 10u);
  EXPECT_EQ(copy.GetRecord(1)->country, 0x5553);
  EXPECT_EQ(std::memcmp(copy.GetString(1), "\0F\0a\0r\0b\0e", 10), 0);
  // Records are indexed from 0, so index 2 is past the two records and gives null.
  EXPECT_EQ(copy.GetRecord(2), nullptr);
  uint32_t size = 7;
  EXPECT_EQ(copy.Serialize(&size), nullptr);  // read and copied, never written
  // A refused Serialize also resets the size argument to 0.
  EXPECT_EQ(size, 0u);
}

TEST(Text, ReadSetAndSerialize) {
  TagBytes eight;
  eight.Sig("text").U32(0);
  TagBytes hello;
  hello.Sig("text").U32(0).Text("hello", 6);
  const Window w8(eight.bytes), wHello(hello.bytes);
  ICC_ttpText text;
  EXPECT_EQ(text.Read(w8.All()), 8u);
  EXPECT_EQ(text.GetLength(), 0u);
  // 14 = 8 header bytes + "hello" + its zero.
  EXPECT_EQ(text.Read(wHello.All()), 14u);
  EXPECT_STREQ(text.GetText(), "hello");
  EXPECT_EQ(text.Read(wHello.First(7)), 0u);  // fewer than 8 bytes
  TagBytes big;
  big.Sig("text").U32(0).Zeros(20001);
  const Window wBig(big.bytes);
  EXPECT_EQ(text.Read(wBig.All()), 0u);
  // The whole image is 8 + 20001 bytes and is refused; the first 20008 bytes carry 20000 text
  // bytes and read in full.
  EXPECT_EQ(text.Read(wBig.First(20008)), 20008u);

  ASSERT_EQ(text.SetText("hello"), 0);
  uint32_t size = 0;
  uint8_t* bytes = text.Serialize(&size);
  ASSERT_NE(bytes, nullptr);
  // SetText stores the zero terminator, so the serialized tag equals the hand-built image.
  EXPECT_EQ(Bytes(bytes, bytes + size), hello.bytes);
  CMS_ProfileMemoryManager::Free(bytes);
  ICC_ttpText copy;
  ASSERT_EQ(text.CopyTo(copy), 0);
  EXPECT_EQ(copy.GetTagSize(), 14u);
  EXPECT_STREQ(copy.GetText(), "hello");
}

TEST(DescriptionHolder, HoldsWhicheverTypeTheTagCarries) {
  const Window desc(icctest::DescTag("printer"));
  const Window mluc(icctest::MlucTag({"printer"}));
  const Window other(icctest::DescTag("x"));
  ICC_supDescription holder;
  EXPECT_EQ(holder.GetHeldTypeSignature(), 0u);
  // 98 = 8 header bytes + "printer" with its zero + 90 fixed bytes.
  EXPECT_EQ(holder.Read(desc.All()), 98u);
  EXPECT_EQ(holder.GetHeldTypeSignature(), IccSignature("desc"));
  EXPECT_EQ(holder.GetSerializedSize(), 98u);

  ICC_supDescription copy;
  ASSERT_EQ(holder.CopyTo(copy), 0);
  EXPECT_STREQ(copy.GetTextDesc()->GetAscii(), "printer");

  // 16 header bytes + one 12-byte record + 7 characters at 2 bytes each.
  EXPECT_EQ(holder.Read(mluc.All()), 16u + 12 + 14);
  EXPECT_EQ(holder.GetHeldTypeSignature(), IccSignature("mluc"));
  uint32_t size = 1;
  // While an 'mluc' is held, the holder produces no serialized bytes.
  EXPECT_EQ(holder.Serialize(&size), nullptr);
  EXPECT_EQ(holder.SerializeInto(nullptr), 0u);
  ASSERT_EQ(holder.CopyTo(copy), 0);
  EXPECT_EQ(copy.GetHeldTypeSignature(), IccSignature("mluc"));

  // 20 bytes cut DescTag("x") inside its Unicode language field, which spans bytes 14 to 18.
  EXPECT_EQ(holder.Read(other.First(20)), 0u);  // a failed read empties the holder
  EXPECT_EQ(holder.GetHeldTypeSignature(), 0u);
  // Copying an empty holder is refused and also leaves the target empty.
  EXPECT_EQ(holder.CopyTo(copy), 1);
  EXPECT_EQ(copy.GetHeldTypeSignature(), 0u);

  ASSERT_EQ(holder.SetDescription("ccm test profile", "", "", 0, 0), 0);
  // "ccm test profile" is 16 characters, 17 with its zero.
  EXPECT_EQ(holder.GetSerializedSize(), 17u + 90);
}

TEST(TextTags, OutOfMemoryIsReported) {
  for (long failAt = 0; failAt < 4; ++failAt) {
    SCOPED_TRACE(failAt);
    ICC_supDescription holder;
    ICC_ttpText text;
    int results = 0;
    {
      icctest::FailingHeap heap(failAt);
      // Bitwise OR runs both setters, so each failing allocation position reaches both.
      results = holder.SetDescription("ascii", "\x00", "script", 0, 0) | text.SetText("copyright");
    }
    if (results != 0) {
      // Any reported failure must leave at least one of the two objects without a type.
      EXPECT_TRUE(holder.GetHeldTypeSignature() == 0 || text.GetTypeSignature() == 0);
    }
  }
  const Window w(icctest::MlucTag({"a", "bc", "def"}));
  for (long failAt = 0; failAt < 6; ++failAt) {
    ICC_ttpMultiLocalUnicode mluc;
    icctest::FailingHeap heap(failAt);
    const uint32_t consumed = mluc.Read(w.All());
    // Three strings need several allocations; a read succeeds exactly when none of them failed.
    EXPECT_EQ(consumed == 0, heap.Failed()) << failAt;
  }
}

}  // namespace
