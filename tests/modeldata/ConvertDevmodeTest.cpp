// The DEVMODE layout copy and the writing of results into a caller's output,
// on buffers of exactly the size they are given (a byte beyond them is an
// AddressSanitizer report), with sentinel-filled targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConvertDevmode.h"
#include "DriverDevmode.h"
#include "platform/Win32.h"

namespace {

// Fill byte for targets: any target byte still equal to it was not written by the call.
constexpr BYTE kSentinel = 0xEE;

// A record of `publicSize` + `extra` bytes (or `bufferBytes` when given):
// public byte i holds i, private byte i holds 0x80 + i, header as given.
std::vector<BYTE> Record(WORD publicSize, WORD extra, WORD specVersion, WORD driverVersion,
                         std::size_t bufferBytes = 0) {
  // At least 72 bytes, so the header fields set below, at bytes 64 to 71, lie inside the buffer.
  std::vector<BYTE> b(bufferBytes ? bufferBytes : std::max<std::size_t>(std::size_t{publicSize} + extra, 72));
  // Public byte i holds i modulo 256 and private byte i holds 0x80 + i, so a copied byte shows
  // where it came from. The header then overwrites bytes 64 to 71.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i < publicSize ? i : 0x80 + (i - publicSize));
  auto* dm = reinterpret_cast<DEVMODEW*>(b.data());
  dm->dmSpecVersion = specVersion;
  dm->dmDriverVersion = driverVersion;
  dm->dmSize = publicSize;
  dm->dmDriverExtra = extra;
  return b;
}

// Targets are all sentinel except the header. dmDriverVersion 0x0777 lets the tests check that the
// source's driver version is never taken.
std::vector<BYTE> Target(WORD publicSize, WORD extra, WORD specVersion = 0, std::size_t bufferBytes = 0) {
  std::vector<BYTE> b(bufferBytes ? bufferBytes : std::max<std::size_t>(std::size_t{publicSize} + extra, 72),
                      kSentinel);
  auto* dm = reinterpret_cast<DEVMODEW*>(b.data());
  dm->dmSpecVersion = specVersion;
  dm->dmDriverVersion = 0x0777;
  dm->dmSize = publicSize;
  dm->dmDriverExtra = extra;
  return b;
}

DEVMODEW* Dm(std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }

// The spec version paired with each known public size: 188 gives 0x320, 212 gives 0x400, anything
// else 0x401.
WORD SpecOf(WORD size) { return size == 188 ? 0x320 : size == 212 ? 0x400 : 0x401; }

// For all 81 combinations the copy returns the smaller public size plus the smaller private size.
// For example, 212+1644 into 188+664 gives 188 + 664 = 852.
TEST(CopyDevmodeBySize, EveryPublicSizeIntoEveryOther) {
  for (WORD sourceSize : {188, 212, 220}) {
    for (WORD sourceExtra : {1644, 100, 0}) {
      for (WORD targetSize : {188, 212, 220}) {
        for (WORD targetExtra : {1644, 664, 0}) {
          SCOPED_TRACE(std::to_string(sourceSize) + "+" + std::to_string(sourceExtra) + " into " +
                       std::to_string(targetSize) + "+" + std::to_string(targetExtra));
          std::vector<BYTE> s = Record(sourceSize, sourceExtra, SpecOf(sourceSize), 0x500);
          std::vector<BYTE> t = Target(targetSize, targetExtra, 0x111);
          const std::size_t pub = std::min(sourceSize, targetSize), priv = std::min(sourceExtra, targetExtra);
          ASSERT_EQ(CopyDevmodeBySize(Dm(s), s.size(), Dm(t), t.size()), static_cast<long>(pub + priv));
          const DEVMODEW* out = Dm(t);
          // The target's spec version follows its own size, while its driver version and sizes
          // stay as they were; only content moves.
          EXPECT_EQ(out->dmSpecVersion, SpecOf(targetSize));
          EXPECT_EQ(out->dmDriverVersion, 0x0777);
          EXPECT_EQ(out->dmSize, targetSize);
          EXPECT_EQ(out->dmDriverExtra, targetExtra);
          for (std::size_t i = 0; i < targetSize; ++i) {
            if (i >= 64 && i < 72) continue;  // the header
            ASSERT_EQ(t[i], i < pub ? s[i] : kSentinel) << "public byte " << i;
          }
          // Each private part starts at its record's own public size, so source byte sourceSize +
          // i lands at target byte targetSize + i.
          for (std::size_t i = 0; i < targetExtra; ++i)
            ASSERT_EQ(t[targetSize + i], i < priv ? s[sourceSize + i] : kSentinel) << "private byte " << i;
        }
      }
    }
  }
}

// A public size other than 188, 212 or 220 needs a nonzero spec version in that record. A 100-byte
// source with 0x400 copies 100 bytes into a 220 target, which takes 0x401 from its size. A
// 100-byte target keeps its own 0x321.
TEST(CopyDevmodeBySize, OtherPublicSizesNeedASpecVersion) {
  struct Case {
    WORD sourceSize, sourceSpec, targetSize, targetSpec;
    long result;
    WORD resultSpec;
  } cases[] = {
      {100, 0, 220, 0, -1, 0},      {100, 0x400, 220, 0, 100, 0x401},
      {220, 0x401, 100, 0, -1, 0},  {220, 0x401, 100, 0x321, 100, 0x321},
      {220, 0, 220, 0, 220, 0x401},  // a known size needs no version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceSize) + " " + std::to_string(c.sourceSpec) + " into " +
                 std::to_string(c.targetSize) + " " + std::to_string(c.targetSpec));
    std::vector<BYTE> s = Record(c.sourceSize, 0, c.sourceSpec, 0x500);
    std::vector<BYTE> t = Target(c.targetSize, 0, c.targetSpec);
    std::vector<BYTE> before = t;
    EXPECT_EQ(CopyDevmodeBySize(Dm(s), s.size(), Dm(t), t.size()), c.result);
    if (c.result < 0) {
      // On a refusal the target must be byte for byte unchanged.
      EXPECT_EQ(t, before);
    } else {
      EXPECT_EQ(Dm(t)->dmSpecVersion, c.resultSpec);
    }
  }
  std::vector<BYTE> t = Target(220, 0);
  // Null buffers are refused, and so is a source buffer of 71 bytes, shorter than the 72-byte
  // header.
  EXPECT_EQ(CopyDevmodeBySize(nullptr, 0, Dm(t), t.size()), -1);
  EXPECT_EQ(CopyDevmodeBySize(Dm(t), t.size(), nullptr, 0), -1);
  EXPECT_EQ(CopyDevmodeBySize(Dm(t), 71, Dm(t), t.size()), -1);
}

TEST(CopyDevmodeBySize, NeverBeyondTheBuffersWhateverTheRecordsClaim) {
  // The source claims 1,864 bytes in a 500-byte buffer; the target claims
  // 1,864 in a 300-byte one.
  std::vector<BYTE> s = Record(220, 1644, 0x401, 0x500, 500);
  std::vector<BYTE> t = Target(220, 1644, 0, 1864);
  // Bounded by the 500-byte source buffer: byte 499 is copied and byte 500 still holds the
  // sentinel.
  EXPECT_EQ(CopyDevmodeBySize(Dm(s), s.size(), Dm(t), t.size()), 500);
  EXPECT_EQ(t[499], s[499]);
  EXPECT_EQ(t[500], kSentinel);
  std::vector<BYTE> small = Target(220, 1644, 0, 300);
  std::vector<BYTE> full = Record(220, 1644, 0x401, 0x500);
  // Here the bound is the 300-byte target buffer, so 300 bytes are copied.
  EXPECT_EQ(CopyDevmodeBySize(Dm(full), full.size(), Dm(small), small.size()), 300);
  EXPECT_EQ(small[299], full[299]);
  // A public size beyond the buffer: only what the buffer holds, no private part.
  std::vector<BYTE> odd = Record(4000, 10, 0x401, 0x500, 1000);
  std::vector<BYTE> wide = Target(3000, 10, 0x401, 3010);
  EXPECT_EQ(CopyDevmodeBySize(Dm(odd), odd.size(), Dm(wide), wide.size()), 1000);
  // Target byte 1000 keeps the sentinel: only the source buffer's 1000 bytes were copied.
  EXPECT_EQ(wide[1000], kSentinel);
}

TEST(ConvertDevmodeWorker, ModesAndSizes) {
  std::vector<BYTE> in = Record(220, 1644, 0x401, 0x500);
  std::vector<BYTE> out = Target(220, 1644, 0);
  LONG size = static_cast<LONG>(out.size());
  // With CDM_DRIVER_DEFAULT and a large enough size, the result goes to the caller and size is set
  // to the full 220 + 1644 = 1864 bytes.
  EXPECT_EQ(ConvertDevmode(Dm(in), in.size(), Dm(out), &size, CDM_DRIVER_DEFAULT), kConvertToCaller);
  EXPECT_EQ(size, 1864);
  size = 1863;
  SetLastError(0);
  // One byte short fails with ERROR_INSUFFICIENT_BUFFER and still reports the needed 1864 in size.
  EXPECT_EQ(ConvertDevmode(Dm(in), in.size(), Dm(out), &size, CDM_DRIVER_DEFAULT), kConvertFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 1864);
  size = 5;
  // With mode 0x40 a size of 5 is accepted, left unchanged, and the call reports kConvertToCaller.
  EXPECT_EQ(ConvertDevmode(Dm(in), in.size(), Dm(out), &size, 0x40), kConvertToCaller);
  EXPECT_EQ(size, 5);
  // A null size pointer, or a negative size, fails with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(ConvertDevmode(Dm(in), in.size(), Dm(out), nullptr, CDM_CONVERT), kConvertFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  size = -5;
  EXPECT_EQ(ConvertDevmode(Dm(in), in.size(), Dm(out), &size, CDM_CONVERT), kConvertFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// With an input record, the output keeps that record's sizes and versions. With no input, or with
// an input private part of 2000 bytes, the output takes the result's own 220+1644 layout and its
// versions.
TEST(WriteOutputDevmode, LayoutOfTheSmallerSizes) {
  std::vector<BYTE> result = Record(220, 1644, 0x401, 0x500);
  struct Case {
    bool withInput;
    WORD inSize, inExtra, inSpec, inDriver;
    WORD outSize, outExtra, outSpec, outDriver;
  } cases[] = {
      {false, 0, 0, 0, 0, 220, 1644, 0x401, 0x500},
      {true, 220, 1644, 0x401, 0x500, 220, 1644, 0x401, 0x500},
      {true, 188, 0, 0x320, 0x123, 188, 0, 0x320, 0x123},
      {true, 212, 664, 0x400, 0x350, 212, 664, 0x400, 0x350},
      {true, 220, 2000, 0x401, 0x600, 220, 1644, 0x401, 0x500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inSize) + "+" + std::to_string(c.inExtra));
    // Only 220 bytes even when the input claims a private part, so a read of that part would go
    // past the buffer.
    std::vector<BYTE> input = Record(c.inSize, c.inExtra, c.inSpec, c.inDriver, 220);
    // Exactly the expected size, so any write beyond the layout lands outside the buffer.
    std::vector<BYTE> out(std::size_t{c.outSize} + c.outExtra, kSentinel);
    ASSERT_EQ(WriteOutputDevmode(Dm(result), c.withInput ? Dm(input) : nullptr, Dm(out), out.size()), 1);
    const DEVMODEW* o = Dm(out);
    EXPECT_EQ(o->dmSize, c.outSize);
    EXPECT_EQ(o->dmDriverExtra, c.outExtra);
    EXPECT_EQ(o->dmSpecVersion, c.outSpec);
    EXPECT_EQ(o->dmDriverVersion, c.outDriver);
    EXPECT_EQ(out[c.outSize - 1], result[c.outSize - 1]);
    if (c.outExtra) {
      // Private bytes are taken from the start of the result's private part, at offset 220, up to
      // the output's private size.
      EXPECT_EQ(out[c.outSize + c.outExtra - 1], result[220 + c.outExtra - 1]);
    }
  }
  std::vector<BYTE> small(1000, kSentinel);
  // A 1000-byte output cannot hold 1864 bytes, so the call returns 0 and writes nothing.
  EXPECT_EQ(WriteOutputDevmode(Dm(result), nullptr, Dm(small), small.size()), 0);
  EXPECT_EQ(small[0], kSentinel);
  // A null result, or a null output, also returns 0.
  EXPECT_EQ(WriteOutputDevmode(nullptr, nullptr, Dm(small), small.size()), 0);
  EXPECT_EQ(WriteOutputDevmode(Dm(result), nullptr, nullptr, 0), 0);
}

TEST(ReadDevmodeStamp, BehindTheRecordsOwnPublicPart) {
  WORD versions[4];
  for (WORD publicSize : {188, 212, 220}) {
    SCOPED_TRACE(publicSize);
    std::vector<BYTE> dm = Record(publicSize, 1644, SpecOf(publicSize), 0x500);
    // The stamp sits at the record's own public size plus the offset of DataFileVersions in
    // PrivateDevmode, so it moves with each public size.
    const std::size_t at = publicSize + offsetof(PrivateDevmode, DataFileVersions);
    for (int i = 0; i < 8; ++i) dm[at + i] = static_cast<BYTE>(i + 1);
    ASSERT_TRUE(ReadDevmodeStamp(Dm(dm), dm.size(), versions));
    // Bytes 1 to 8 read as little-endian WORDs give versions[0] = 0x0201 and versions[3] = 0x0807.
    EXPECT_EQ(versions[0], 0x0201);
    EXPECT_EQ(versions[3], 0x0807);
    // A buffer ending one byte before the last stamp byte is refused.
    EXPECT_FALSE(ReadDevmodeStamp(Dm(dm), at + 7, versions));
  }
  // A private part one byte short of 0x360 is refused, even in a buffer that holds all of it.
  std::vector<BYTE> shortPrivate = Record(220, 0x360 - 1, 0x401, 0x500);
  EXPECT_FALSE(ReadDevmodeStamp(Dm(shortPrivate), shortPrivate.size(), versions));
}

}  // namespace
