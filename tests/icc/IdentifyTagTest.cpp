// The tag directory and the profile kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ColorConversion.h"
#include "IccTestSupport.h"
#include "IdentifyTag.h"

namespace {

uint32_t Sig(const std::string& s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint8_t(s[3]);
}

struct TagEntry {
  std::string signature;
  uint32_t offset = 0;  // 0: a fresh 16-byte block after the table
  uint32_t size = 16;
};

// A profile image with the header fields the kinds look at and a directory.
icctest::Bytes MakeImage(const std::string& deviceClass, const std::string& space, const std::string& pcs,
                         const std::vector<TagEntry>& tags) {
  const uint32_t dataStart = 132 + 12 * uint32_t(tags.size());
  icctest::Bytes image(dataStart + 16 * tags.size(), 0);
  WriteBigEndian32(uint32_t(image.size()), &image[0]);
  WriteBigEndian32(Sig(deviceClass), &image[12]);
  WriteBigEndian32(Sig(space), &image[16]);
  WriteBigEndian32(Sig(pcs), &image[20]);
  std::memcpy(&image[36], "acsp", 4);
  WriteBigEndian32(uint32_t(tags.size()), &image[128]);
  for (size_t i = 0; i < tags.size(); ++i) {
    uint8_t* entry = &image[132 + 12 * i];
    WriteBigEndian32(Sig(tags[i].signature), entry);
    WriteBigEndian32(tags[i].offset != 0 ? tags[i].offset : dataStart + 16 * uint32_t(i), entry + 4);
    WriteBigEndian32(tags[i].size, entry + 8);
  }
  return image;
}

std::vector<TagEntry> Tags(std::initializer_list<const char*> names) {
  std::vector<TagEntry> tags;
  for (const char* n : names) tags.push_back({n});
  return tags;
}

ProfileKind Identify(const icctest::Bytes& image, ICC_IdentifyTag& directory) {
  const ICC_ProfileSource source = ICC_ProfileSource::FromMemory(image.data(), image.size());
  if (directory.Read(source) != 0) return ProfileKind(-1);
  return directory.IdentifyProfileKind(ReadBigEndian32(&image[12]), ReadBigEndian32(&image[20]),
                                       ReadBigEndian32(&image[16]));
}

TEST(IdentifyTag, KindsFromClassSpaceAndTags) {
  const auto matrix = Tags({"desc", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC", "wtpt", "cprt"});
  auto withTables = matrix;
  withTables.push_back({"A2B0"});
  withTables.push_back({"B2A0"});
  auto tablesOnly = withTables;
  tablesOnly.erase(tablesOnly.begin() + 4);  // no rTRC
  const auto output =
      Tags({"desc", "A2B0", "B2A0", "gamt", "A2B1", "B2A1", "A2B2", "B2A2", "wtpt", "cprt"});
  auto outputNoGamut = output;
  outputNoGamut.erase(outputNoGamut.begin() + 3);
  struct Case {
    const char* name;
    const char *deviceClass, *space, *pcs;
    std::vector<TagEntry> tags;
    ProfileKind kind;
  };
  const Case cases[] = {
      {"scanner grey", "scnr", "GRAY", "XYZ ", Tags({"desc", "kTRC", "wtpt", "cprt"}), kProfileInputGray},
      {"scanner matrix", "scnr", "RGB ", "XYZ ", matrix, kProfileInputMatrix},
      {"scanner table", "scnr", "RGB ", "Lab ", Tags({"desc", "A2B0", "wtpt", "cprt"}), kProfileInputTable},
      {"display grey", "mntr", "GRAY", "Lab ", Tags({"desc", "kTRC", "wtpt", "cprt"}), kProfileDisplayGray},
      {"display matrix with tables", "mntr", "RGB ", "XYZ ", withTables, kProfileDisplayMatrix},
      {"display without rTRC", "mntr", "RGB ", "XYZ ", tablesOnly, kProfileDisplayTable},
      {"display matrix on Lab PCS", "mntr", "RGB ", "Lab ", matrix, kProfileUnsupported},
      {"grey without kTRC", "mntr", "GRAY", "XYZ ", withTables, kProfileUnsupported},
      {"printer grey", "prtr", "GRAY", "Lab ", Tags({"desc", "kTRC", "wtpt", "cprt"}), kProfileOutputGray},
      {"printer", "prtr", "CMYK", "Lab ", output, kProfileOutputTable},
      {"printer without gamt", "prtr", "CMYK", "Lab ", outputNoGamut, kProfileUnsupported},
      {"device link without wtpt", "link", "RGB ", "CMYK", Tags({"desc", "A2B0", "pseq", "cprt"}),
       kProfileDeviceLink},
      {"device link without pseq", "link", "RGB ", "CMYK", Tags({"desc", "A2B0", "cprt"}), kProfileUnsupported},
      {"colour space", "spac", "Lab ", "Lab ", Tags({"desc", "B2A0", "A2B0", "wtpt", "cprt", "chad"}),
       kProfileColorSpaceConversion},
      {"colour space without chad", "spac", "Lab ", "Lab ", Tags({"desc", "B2A0", "A2B0", "wtpt", "cprt"}),
       kProfileUnsupported},
      {"abstract", "abst", "Lab ", "Lab ", Tags({"desc", "A2B0", "wtpt", "cprt", "chad"}), kProfileAbstract},
      {"named colour", "nmcl", "RGB ", "Lab ", Tags({"desc", "ncl2", "wtpt", "cprt", "chad"}), kProfileNamedColor},
      {"named colour without chad", "nmcl", "RGB ", "Lab ", Tags({"desc", "ncl2", "wtpt", "cprt"}),
       kProfileUnsupported},
      {"unknown class", "xxxx", "RGB ", "XYZ ", matrix, kProfileUnsupported},
      {"empty directory", "mntr", "RGB ", "XYZ ", {}, kProfileUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICC_IdentifyTag directory;
    EXPECT_EQ(Identify(MakeImage(c.deviceClass, c.space, c.pcs, c.tags), directory), c.kind);
  }
}

// An unsupported profile can say what it lacks: the sets its class was
// tested against, each with the required tags the directory does not hold.
TEST(IdentifyTag, UnsupportedProfilesNameTheTagsTheyLack) {
  const auto output = Tags({"desc", "A2B0", "B2A0", "A2B1", "B2A1", "A2B2", "B2A2", "wtpt", "cprt"});
  const auto matrixWithoutTrc = Tags({"desc", "rXYZ", "gXYZ", "bXYZ", "gTRC", "bTRC", "wtpt", "cprt"});
  struct Case {
    const char* name;
    const char *deviceClass, *space, *pcs;
    std::vector<TagEntry> tags;
    std::vector<std::pair<RequiredTagSet, std::vector<std::string>>> tested;  // set, its missing tags
  };
  const Case cases[] = {
      {"printer without gamt", "prtr", "CMYK", "Lab ", output, {{kTagSetOutput, {"gamt"}}}},
      {"display without rTRC or tables", "mntr", "RGB ", "XYZ ", matrixWithoutTrc,
       {{kTagSetMatrix, {"rTRC"}}, {kTagSetDisplayTable, {"A2B0", "B2A0"}}}},
      {"display matrix on Lab PCS", "mntr", "RGB ", "Lab ", matrixWithoutTrc,
       {{kTagSetDisplayTable, {"A2B0", "B2A0"}}}},
      {"scanner grey without anything", "scnr", "GRAY", "XYZ ", {}, {{kTagSetGray, {"desc", "kTRC", "wtpt", "cprt"}}}},
      {"unknown class", "xxxx", "RGB ", "XYZ ", output, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICC_IdentifyTag directory;
    ASSERT_EQ(Identify(MakeImage(c.deviceClass, c.space, c.pcs, c.tags), directory), kProfileUnsupported);
    ASSERT_EQ(directory.GetTestedSetCount(), int32_t(c.tested.size()));
    for (size_t i = 0; i < c.tested.size(); ++i) {
      EXPECT_EQ(directory.GetTestedSet(int32_t(i)), c.tested[i].first);
      uint32_t missing[ICC_IdentifyTag::kWantedSlots];
      const int32_t n = directory.FindMissingTags(c.tested[i].first, missing, ICC_IdentifyTag::kWantedSlots);
      ASSERT_EQ(n, int32_t(c.tested[i].second.size()));
      for (int32_t t = 0; t < n; ++t) EXPECT_EQ(missing[t], Sig(c.tested[i].second[size_t(t)])) << t;
    }
  }
  // The count is the last identification's, and the capacity is kept.
  ICC_IdentifyTag directory;
  Identify(MakeImage("mntr", "RGB ", "XYZ ", matrixWithoutTrc), directory);
  uint32_t one = 0;
  EXPECT_EQ(directory.FindMissingTags(kTagSetDisplayTable, &one, 1), 2);
  EXPECT_EQ(one, Sig("A2B0"));
  auto complete = output;
  complete.push_back({"gamt"});
  ASSERT_EQ(Identify(MakeImage("prtr", "CMYK", "Lab ", complete), directory), kProfileOutputTable);
  EXPECT_EQ(directory.GetTestedSetCount(), 1);
  EXPECT_EQ(directory.FindMissingTags(kTagSetOutput, &one, 1), 0);
}

TEST(IdentifyTag, WantedSlotsFollowTheSetOrder) {
  auto tags = Tags({"cprt", "wtpt", "bTRC", "gTRC", "rTRC", "bXYZ", "gXYZ", "rXYZ", "desc", "rXYZ"});
  tags.back().size = 12;  // a second 'rXYZ': the first one is found
  const icctest::Bytes image = MakeImage("mntr", "RGB ", "XYZ ", tags);
  const ICC_ProfileSource source = ICC_ProfileSource::FromMemory(image.data(), image.size());
  ICC_IdentifyTag directory;
  ASSERT_EQ(Identify(image, directory), kProfileDisplayMatrix);
  EXPECT_EQ(directory.GetWantedCount(), 9);
  EXPECT_EQ(directory.GetWantedSignature(1), Sig("rXYZ"));
  EXPECT_EQ(directory.GetWantedIndex(1), 7);
  EXPECT_EQ(directory.GetWantedTagSize(1), 16u);
  EXPECT_EQ(directory.GetWantedIndex(0), 8);
  EXPECT_EQ(directory.FindTag(Sig("rXYZ")), 7);
  EXPECT_EQ(directory.FindTag(Sig("A2B0")), -1);
  const ICC_SourceSpan span = directory.GetWantedTagDataPointer(1, source);
  EXPECT_EQ(span.GetBegin(), 132u + 12 * 10 + 16 * 7);
  EXPECT_EQ(span.GetSize(), 16u);
  EXPECT_FALSE(directory.GetWantedTagDataPointer(20, source).IsValid());
  EXPECT_EQ(directory.GetWantedTagSize(20), 0u);
  EXPECT_FALSE(directory.GetTagDataPointer(10, source).IsValid());
  EXPECT_FALSE(directory.GetTagDataPointer(-1, source).IsValid());
  EXPECT_EQ(directory.GetTagSize(10), 0u);
}

TEST(IdentifyTag, SharedOffsetsAndDirectoryLimits) {
  std::vector<TagEntry> tags = Tags({"A2B0", "A2B1", "B2A0"});
  tags[1].offset = 132 + 36;  // same data as A2B0, other size
  tags[1].size = 8;
  const icctest::Bytes image = MakeImage("mntr", "RGB ", "Lab ", tags);
  const ICC_ProfileSource source = ICC_ProfileSource::FromMemory(image.data(), image.size());
  ICC_IdentifyTag directory;
  ASSERT_EQ(directory.Read(source), 0);
  EXPECT_FALSE(directory.HasOwnData(1, 0));
  EXPECT_TRUE(directory.HasOwnData(2, 0));
  EXPECT_TRUE(directory.HasOwnData(-1, 0));
  EXPECT_TRUE(directory.HasOwnData(0, 3));

  // 100 entries are accepted, 101 refused.
  for (uint32_t count : {100u, 101u}) {
    std::vector<TagEntry> many(count, TagEntry{"desc", 132, 4});
    const icctest::Bytes big = MakeImage("mntr", "RGB ", "XYZ ", many);
    const ICC_ProfileSource bigSource = ICC_ProfileSource::FromMemory(big.data(), big.size());
    EXPECT_EQ(directory.Read(bigSource), count <= 100 ? 0 : 1) << count;
    EXPECT_EQ(directory.GetTagCount(), count <= 100 ? count : 0u);
  }
  directory.Reset();
  EXPECT_EQ(directory.GetTagCount(), 0u);
}

// Every damaged directory fails cleanly (run under ASan: no read past the image).
TEST(IdentifyTag, DamagedDirectoriesAreRefused) {
  const icctest::Bytes good = MakeImage("mntr", "RGB ", "Lab ", Tags({"desc", "A2B0"}));
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    size_t cut;
  };
  const size_t entry1 = 132 + 12;
  const Case cases[] = {
      {"count 101", 128, 101, 0},
      {"offset past the end", entry1 + 4, uint32_t(good.size()), 0},
      {"offset + size wraps", entry1 + 8, 0xFFFFFFF0u, 0},
      {"offset in the header", entry1 + 4, 100, 0},
      {"directory cut short", 0, 0, 150},
      {"tag cut short", 0, 0, good.size() - 1},
      {"no tag count", 0, 0, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    icctest::Bytes bad = good;
    if (c.cut != 0) {
      bad.resize(c.cut);
    } else {
      WriteBigEndian32(c.value, &bad[c.at]);
    }
    const ICC_ProfileSource source = ICC_ProfileSource::FromMemory(bad.data(), bad.size());
    ICC_IdentifyTag directory;
    EXPECT_EQ(directory.Read(source), 1);
    EXPECT_EQ(directory.GetTagCount(), 0u);
  }
}

struct ProfileCase {
  const char* file;
  bool system;  // Debian's icc-profiles-free, else generated
  ProfileKind kind;
};

class ProfileKinds : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileKinds, IdentifiedAsExpected) {
  const ProfileCase& c = GetParam();
  const std::string path = c.system ? icctest::SystemProfile(c.file) : icctest::FixtureProfile(c.file);
  const icctest::Bytes bytes = icctest::ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 132u);
  ICC_IdentifyTag fromMemory;
  EXPECT_EQ(Identify(bytes, fromMemory), c.kind);

  // The file source gives the same directory.
  const int handle = SourceOpen(path.c_str());
  ASSERT_GT(handle, 0);
  const ICC_ProfileSource file = ICC_ProfileSource::FromFile(handle);
  ICC_IdentifyTag fromFile;
  ASSERT_EQ(fromFile.Read(file), 0);
  ASSERT_EQ(fromFile.GetTagCount(), fromMemory.GetTagCount());
  for (uint32_t i = 0; i < fromFile.GetTagCount(); ++i) {
    EXPECT_EQ(fromFile.GetEntry(int32_t(i))->offset, fromMemory.GetEntry(int32_t(i))->offset);
  }
  SourceClose(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileKinds,
    testing::Values(ProfileCase{"sRGB.icc", true, kProfileDisplayMatrix},
                    ProfileCase{"compatibleWithAdobeRGB1998.icc", true, kProfileDisplayMatrix},
                    ProfileCase{"LStar-RGB.icc", true, kProfileDisplayMatrix},
                    ProfileCase{"CineonLog_M.icc", true, kProfileDisplayMatrix},
                    ProfileCase{"CineonLog_M_Knee_10.icc", true, kProfileDisplayMatrix},
                    ProfileCase{"CineonLog_M_Knee_20.icc", true, kProfileDisplayMatrix},
                    ProfileCase{"CineonLog_M_Knee_30.icc", true, kProfileDisplayMatrix},
                    ProfileCase{"CineonLog_M_Knee_60.icc", true, kProfileDisplayMatrix},
                    ProfileCase{"Gray.icc", true, kProfileDisplayGray},
                    ProfileCase{"Gray-CIE_L.icc", true, kProfileDisplayGray},
                    ProfileCase{"LCMSLABI.ICM", true, kProfileDisplayTable},
                    ProfileCase{"LCMSXYZI.ICM", true, kProfileDisplayTable},
                    ProfileCase{"ITULab.icc", true, kProfileUnsupported},
                    ProfileCase{"CineLogCurve.icc", true, kProfileUnsupported},
                    ProfileCase{"prtr_v2_cmyk.icc", false, kProfileOutputTable},
                    ProfileCase{"prtr_v4_cmyk.icc", false, kProfileOutputTable},
                    ProfileCase{"rgb_grid952.icc", false, kProfileInputTable},
                    ProfileCase{"srgb_v4.icc", false, kProfileDisplayMatrix},
                    ProfileCase{"link_8bit.icc", false, kProfileDeviceLink},
                    ProfileCase{"scnr_rgb_lab.icc", false, kProfileInputTable},
                    ProfileCase{"nmcl.icc", false, kProfileNamedColor},
                    ProfileCase{"mntr_v4_xyz_table.icc", false, kProfileDisplayTable}),
    icctest::FileCaseName());

// The damaged variants of every generated profile: a directory that reads
// must still keep every tag inside the image.
TEST(IdentifyTag, HostileVariantsStayInsideTheImage) {
  const std::vector<iccfixtures::Fixture> variants = iccfixtures::MakeHostileVariants(iccfixtures::MakeFixtures());
  ASSERT_FALSE(variants.empty());
  int refused = 0;
  for (const iccfixtures::Fixture& v : variants) {
    SCOPED_TRACE(v.name);
    const ICC_ProfileSource source = ICC_ProfileSource::FromMemory(v.bytes.data(), v.bytes.size());
    ICC_IdentifyTag directory;
    if (directory.Read(source) != 0) {
      ++refused;
      continue;
    }
    for (uint32_t i = 0; i < directory.GetTagCount(); ++i) {
      const ICC_IdentifyTag::Entry* e = directory.GetEntry(int32_t(i));
      EXPECT_LE(uint64_t(e->offset) + e->size, v.bytes.size());
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
