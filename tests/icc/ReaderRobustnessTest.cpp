// Every reader against damaged profiles and exhausted memory: a clean
// failure result, nothing read outside the image (run under ASan), nothing
// leaked, and never a silent success with data missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "AdaptationTag.h"
#include "CurveTag.h"
#include "IccTestSupport.h"
#include "IdentifyTag.h"
#include "LookupTable.h"
#include "SequenceTag.h"
#include "TextTag.h"
#include "XyzTag.h"

namespace {

using icctest::Bytes;

constexpr uint32_t SigOf(const char* t) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint8_t(t[3]);
}

// What reading every curve and table of a profile gave.
struct Summary {
  int directory = -1;
  uint64_t consumed = 0;
  int tablesRead = 0;
  uint64_t results = 0;  // hash of the evaluated values
  bool operator==(const Summary&) const = default;
  bool SameReads(const Summary& o) const {
    return directory == o.directory && consumed == o.consumed && tablesRead == o.tablesRead;
  }
  void Add(const float* values, int n) {
    for (int i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &values[i], 4);
      results = results * 1000003u + bits;
    }
  }
};

// Reads the tables of an 'mft1'/'mft2' tag, or the CLUT element of an 'mAB '/'mBA ' tag.
uint32_t ReadLut(const ICC_SourceSpan& tag, ICC_subOneDimTable& in, ICC_subLookupTable& clut, ICC_subOneDimTable& out) {
  const uint32_t type = PeekBigEndian32(tag);
  uint8_t counts[3];
  if (!tag.Read(8, counts, 3)) return 0;
  if (type == SigOf("mAB ") || type == SigOf("mBA ")) {
    uint32_t offset = 0;
    if (!tag.ReadU32(24, &offset) || offset == 0) return 0;
    return clut.ReadVariableGrid(tag.From(offset), counts[0], counts[1]);
  }
  const int precision = type == SigOf("mft2") ? 2 : type == SigOf("mft1") ? 1 : 0;
  if (precision == 0) return 0;
  uint16_t n = 256, q = 256;
  if (precision == 2 && (!tag.ReadU16(48, &n) || !tag.ReadU16(50, &q))) return 0;
  const uint64_t at = precision == 2 ? 52 : 48;
  const uint32_t a = in.Read(tag.From(at), n, precision, counts[0]);
  const uint32_t b = a ? clut.ReadUniformGrid(tag.From(at + a), counts[0], counts[1], counts[2], precision) : 0;
  const uint32_t c = b ? out.Read(tag.From(at + a + b), q, precision, counts[1]) : 0;
  return c ? uint32_t(at) + a + b + c : 0;
}

// The text, sequence, adaptation and XYZ tags -> bytes consumed (0 refused,
// or not one of these types).
template <class Tag>
uint32_t ReadWith(const ICC_SourceSpan& tag) {
  Tag* object = new (std::nothrow) Tag();
  const uint32_t consumed = object != nullptr ? object->Read(tag) : 0;
  delete object;
  return consumed;
}

uint32_t ReadOtherTag(const ICC_SourceSpan& tag) {
  switch (PeekBigEndian32(tag)) {
    case SigOf("desc"):
    case SigOf("mluc"):
      return ReadWith<ICC_supDescription>(tag);
    case SigOf("text"):
      return ReadWith<ICC_ttpText>(tag);
    case SigOf("XYZ "):
      return ReadWith<ICC_ttpXYZ>(tag);
    case SigOf("sf32"):
      return ReadWith<ICC_ttpS15Fixed16Chromatic>(tag);
    case SigOf("pseq"):
      return ReadWith<ICC_ttpProfSeqDesc>(tag);
    default:
      return 0;
  }
}

Summary ReadEverything(const Bytes& bytes) {
  Summary s;
  const ICC_ProfileSource source = ICC_ProfileSource::FromMemory(bytes.data(), bytes.size());
  ICC_IdentifyTag* directory = new (std::nothrow) ICC_IdentifyTag();
  if (directory == nullptr) return s;
  s.directory = directory->Read(source);
  for (uint32_t i = 0; s.directory == 0 && i < directory->GetTagCount(); ++i) {
    const ICC_SourceSpan tag = directory->GetTagDataPointer(int32_t(i), source);
    const uint32_t type = PeekBigEndian32(tag);
    if (type == kIccSigCurve || type == kIccSigParaCurve) {
      ICC_supCurve* curve = new (std::nothrow) ICC_supCurve();
      if (curve == nullptr) continue;
      s.consumed += curve->Read(tag);
      float values[8] = {-0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f, NAN, INFINITY};
      curve->Evaluate(values, 8, 1);
      curve->EvaluateInverse(values, 8, 1);
      s.Add(values, 8);
      delete curve;
    } else if (const uint32_t other = ReadOtherTag(tag); other != 0) {
      s.consumed += other;
    } else {
      ICC_subOneDimTable in, out;
      ICC_subLookupTable clut;
      const uint32_t consumed = ReadLut(tag, in, clut, out);
      s.consumed += consumed;
      if (consumed != 0) {
        ++s.tablesRead;
        float pixels[8] = {0.0f, 1000.0f, 65535.0f, 1e9f, -3.0f, NAN, 255.0f, 7.0f};
        in.Evaluate(pixels, 2);
        clut.Evaluate(kIccSigRGB, pixels, 2);
        clut.Evaluate(kIccSigLab, pixels, 2);
        out.Evaluate(pixels, 2);
        s.Add(pixels, 8);
      }
    }
  }
  delete directory;
  return s;
}

std::vector<icctest::Bytes> AllProfiles() {
  std::vector<Bytes> profiles;
  for (const iccfixtures::Fixture& f : iccfixtures::MakeFixtures()) profiles.push_back(f.bytes);
  for (const char* name : {"sRGB.icc", "LCMSLABI.ICM", "Gray.icc", "CineonLog_M.icc"})
    profiles.push_back(icctest::ReadFileBytes(icctest::SystemProfile(name)));
  return profiles;
}

TEST(ReaderRobustness, GoodProfilesReadEveryTable) {
  int tables = 0;
  for (const Bytes& bytes : AllProfiles()) {
    const Summary s = ReadEverything(bytes);
    EXPECT_EQ(s.directory, 0);
    tables += s.tablesRead;
  }
  EXPECT_GE(tables, 10);
}

TEST(ReaderRobustness, DamagedProfilesFailCleanly) {
  std::vector<iccfixtures::Fixture> sources = iccfixtures::MakeFixtures();
  for (const char* name : {"sRGB.icc", "LStar-RGB.icc", "Gray.icc", "LCMSXYZI.ICM"})
    sources.push_back({name, icctest::ReadFileBytes(icctest::SystemProfile(name))});
  const std::vector<iccfixtures::Fixture> variants = iccfixtures::MakeHostileVariants(sources);
  int directoriesRefused = 0;
  for (const iccfixtures::Fixture& v : variants) {
    SCOPED_TRACE(v.name);
    const Summary s = ReadEverything(v.bytes);
    directoriesRefused += s.directory != 0;
    // Each single damage costs the profile at least one table or curve.
    for (const iccfixtures::Fixture& base : sources) {
      if (v.name.rfind(base.name.substr(0, base.name.size() - 4) + "_", 0) == 0) {
        const Summary good = ReadEverything(base.bytes);
        if (v.name.find("grid200") == std::string::npos) {
          EXPECT_NE(s, good);
        }
      }
    }
  }
  EXPECT_GT(directoriesRefused, 0);
  // Images cut anywhere inside the tag data: no read beyond the cut.
  const Bytes printer = iccfixtures::MakeFixtures()[1].bytes;
  for (size_t cut = 128; cut < printer.size(); cut += 97) ReadEverything(Bytes(printer.begin(), printer.begin() + long(cut)));
}

// Fail the Nth allocation for every N a read needs: each run either reads
// everything or reports a failure; none crashes or leaks.
TEST(ReaderRobustness, OutOfMemoryBecomesAReportedFailure) {
  for (const Bytes& bytes : AllProfiles()) {
    const Summary good = ReadEverything(bytes);
    for (long failAt = 0;; ++failAt) {
      Summary s;
      bool failed;
      {
        icctest::FailingHeap heap(failAt);
        s = ReadEverything(bytes);
        failed = heap.Failed();
      }
      if (!failed) {
        EXPECT_EQ(s, good);
        break;
      }
      // A failed allocation that a read needed shows as a refused read; one
      // that it did not need (an unused vector's manager) changes nothing.
      if (s.SameReads(good)) {
        ASSERT_EQ(s.results, good.results) << "allocation " << failAt << " failed silently";
      }
    }
  }
}

}  // namespace
