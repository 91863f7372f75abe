// What the library writes, read back through LittleCMS: each kind that
// writes fills a tag table, a test-only writer lays it out as a profile, and
// cmsReadTag must read every tag to the values written ('desc', 'text',
// 'XYZ ', 'curv', 'sf32', 'pseq', 'mft1', 'mft2'). Tags read from a profile
// come back byte for byte. 'para' curves, 'mluc' texts and 'mAB '/'mBA '
// tables are refused.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "GeneratedProfileSupport.h"
#include "Profile.h"
#include "TagBytes.h"

namespace {

using icctest::Bytes;
using icctest::FillMatrixSet;
using icctest::FillOutputSet;
using icctest::Record;
using icctest::TagBytes;
using icctest::Window;

// The builder's entries as a v2.1 profile: data 4-byte aligned in entry
// order, shared entries pointing at the data of the entry they share.
Bytes AssembleProfile(const ICC_Profile& profile, const TagTableBuilder& builder) {
  const int n = builder.GetCount();
  TagBytes out;
  out.Zeros(128).U32(uint32_t(n)).Zeros(12 * size_t(n));
  std::vector<uint32_t> offsets(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    const TagTableBuilder::Entry* e = builder.GetEntry(i);
    const int shared = builder.GetShareIndex(i);
    if (shared >= 0) {
      offsets[size_t(i)] = offsets[size_t(shared)];
    } else {
      out.Align4();
      offsets[size_t(i)] = uint32_t(out.Size());
      out.Append(Bytes(builder.GetData(i), builder.GetData(i) + e->size));
    }
    out.Put32At(132 + 12 * size_t(i), e->signature);
    out.Put32At(136 + 12 * size_t(i), offsets[size_t(i)]);
    out.Put32At(140 + 12 * size_t(i), e->size);
  }
  out.Align4();
  out.Put32At(0, uint32_t(out.Size()));
  out.bytes[8] = 2;
  out.bytes[9] = 0x10;
  out.Put32At(12, profile.GetDeviceClass());
  out.Put32At(16, profile.GetColorSpace());
  out.Put32At(20, profile.GetPCS());
  out.Put32At(36, kIccSigAcsp);
  out.Put32At(68, 63190);
  out.Put32At(72, 65536);
  out.Put32At(76, 54061);
  return out.bytes;
}

std::string Ascii(const cmsMLU* mlu) {
  char text[512] = {};
  cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, text, sizeof text);
  return text;
}

// One written tag against LittleCMS's reading of it.
void CheckTag(cmsHPROFILE written, uint32_t signature, const Bytes& data) {
  const uint32_t type = ReadBigEndian32(data.data());
  void* tag = cmsReadTag(written, cmsTagSignature(signature));
  ASSERT_NE(tag, nullptr) << "LittleCMS cannot read it";
  switch (type) {
    case IccSignature("desc"): {
      const uint32_t count = ReadBigEndian32(&data[8]);
      EXPECT_EQ(Ascii(static_cast<cmsMLU*>(tag)), std::string(reinterpret_cast<const char*>(&data[12]), count - 1));
      break;
    }
    case IccSignature("text"):
      EXPECT_EQ(Ascii(static_cast<cmsMLU*>(tag)), std::string(reinterpret_cast<const char*>(&data[8])));
      break;
    case IccSignature("XYZ "): {
      const cmsCIEXYZ* xyz = static_cast<cmsCIEXYZ*>(tag);
      EXPECT_EQ(xyz->X, int32_t(ReadBigEndian32(&data[8])) / 65536.0);
      EXPECT_EQ(xyz->Y, int32_t(ReadBigEndian32(&data[12])) / 65536.0);
      EXPECT_EQ(xyz->Z, int32_t(ReadBigEndian32(&data[16])) / 65536.0);
      break;
    }
    case IccSignature("curv"): {
      const cmsToneCurve* curve = static_cast<cmsToneCurve*>(tag);
      const uint32_t count = ReadBigEndian32(&data[8]);
      if (count == 1) {
        const double gamma = ReadBigEndian16(&data[12]) / 256.0;
        EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), std::pow(0.5, gamma), 1e-5);
      } else {
        ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(curve), count);
        const cmsUInt16Number* entries = cmsGetToneCurveEstimatedTable(curve);
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(entries[i], ReadBigEndian16(&data[12 + 2 * i])) << i;
      }
      break;
    }
    case IccSignature("sf32"): {
      const double* matrix = static_cast<double*>(tag);
      for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix[i], int32_t(ReadBigEndian32(&data[8 + 4 * i])) / 65536.0) << i;
      break;
    }
    case IccSignature("pseq"): {
      const cmsSEQ* sequence = static_cast<cmsSEQ*>(tag);
      ASSERT_EQ(sequence->n, ReadBigEndian32(&data[8]));
      ASSERT_GE(sequence->n, 1u);
      EXPECT_EQ(uint32_t(sequence->seq[0].deviceMfg), ReadBigEndian32(&data[12]));
      EXPECT_EQ(Ascii(sequence->seq[0].Manufacturer), std::string(reinterpret_cast<const char*>(&data[32 + 12])));
      break;
    }
    case IccSignature("mft1"):
    case IccSignature("mft2"): {
      const cmsPipeline* lut = static_cast<cmsPipeline*>(tag);
      EXPECT_EQ(cmsPipelineInputChannels(lut), data[8]);
      EXPECT_EQ(cmsPipelineOutputChannels(lut), data[9]);
      break;
    }
    default:
      ADD_FAILURE() << "unexpected type " << type;
  }
}

// Writes the profile's tags, lays them out and reads each back.
void WriteAndReadBack(ICC_Profile& profile, const Bytes* original, int expectedTags) {
  TagTableBuilder builder;
  ASSERT_EQ(profile.GetActiveHandler()->Write(builder), 0);
  EXPECT_EQ(builder.GetCount(), expectedTags);
  const Bytes image = AssembleProfile(profile, builder);
  icctest::LcmsProfile written(image);
  ASSERT_NE(written.handle, nullptr);
  for (int i = 0; i < builder.GetCount(); ++i) {
    const TagTableBuilder::Entry* e = builder.GetEntry(i);
    const Bytes data(builder.GetData(i), builder.GetData(i) + e->size);
    SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&image[132 + 12 * size_t(i)]), 4));
    CheckTag(written.handle, e->signature, data);
    uint32_t offset = 0, size = 0;
    if (original != nullptr && iccfixtures::FindTag(*original, e->signature, &offset, &size)) {
      // A tag read from a profile is written back as it was (LittleCMS pads
      // 'desc' in sequences, this library does not; a 'desc' whose unused
      // ScriptCode filler was cut short is written whole).
      if (ReadBigEndian32(data.data()) != IccSignature("pseq")) {
        const uint32_t common = std::min(e->size, size);
        EXPECT_TRUE(e->size == size || ReadBigEndian32(data.data()) == IccSignature("desc"));
        EXPECT_EQ(Bytes(data.begin(), data.begin() + common),
                  Bytes(original->begin() + offset, original->begin() + offset + common));
      }
    }
  }
}

struct WriteCase {
  const char* file;
  bool system;
  int tags;
};

class WriteReadback : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteReadback, LittleCmsReadsEveryTag) {
  const WriteCase& c = GetParam();
  const Bytes bytes =
      icctest::ReadFileBytes(c.system ? icctest::SystemProfile(c.file) : icctest::FixtureProfile(c.file));
  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFromMemory(bytes.data(), bytes.size()), 0);
  WriteAndReadBack(profile, &bytes, c.tags);
}

INSTANTIATE_TEST_SUITE_P(Profiles, WriteReadback,
                         testing::Values(WriteCase{"sRGB.icc", true, 11},  // and 'dmnd', 'dmdd'
                                         WriteCase{"compatibleWithAdobeRGB1998.icc", true, 9},
                                         WriteCase{"LStar-RGB.icc", true, 9},
                                         WriteCase{"link_8bit.icc", false, 4},
                                         WriteCase{"prtr_v2_cmyk.icc", false, 10}),
                         icctest::FileCaseName());

TEST(WriteReadback, GeneratedProfiles) {
  MatrixProfileTagSet matrix;
  FillMatrixSet(matrix);
  const float bradford[9] = {1.0479f, 0.0229f, -0.0502f, 0.0296f, 0.9904f, -0.0171f, -0.0092f, 0.0151f, 0.7519f};
  ASSERT_EQ(matrix.adaptation.SetValues(9, bradford), 0);
  ICC_Profile monitor;
  ASSERT_EQ(monitor.LoadMatrixProfile(matrix, Record(IccSignature("mntr"), kIccSigRGB, kIccSigXYZ)), 0);
  ASSERT_NE(monitor.GetActiveHandler()->GetAdaptation(), nullptr);
  WriteAndReadBack(monitor, nullptr, 10);  // with 'chad'

  OutputProfileTagSet output;
  FillOutputSet(output, 2);  // LittleCMS reads no one-point 16-bit grids
  ICC_Profile printer;
  ASSERT_EQ(printer.LoadOutputProfile(output, Record(IccSignature("prtr"), kIccSigCMYK, kIccSigLab)), 0);
  WriteAndReadBack(printer, nullptr, 10);

  // The B2A0 node comes back through LittleCMS's own evaluation (within
  // its widening of 8-bit tables; the neighbouring nodes hold 0).
  TagTableBuilder builder;
  ASSERT_EQ(printer.GetActiveHandler()->Write(builder), 0);
  icctest::LcmsProfile written(AssembleProfile(printer, builder));
  const cmsPipeline* lut = static_cast<cmsPipeline*>(cmsReadTag(written.handle, cmsSigBToA0Tag));
  ASSERT_NE(lut, nullptr);
  const float in[3] = {1.0f, 0.0f, 8.0f / 16.0f};
  float out[4];
  cmsPipelineEvalFloat(in, out, lut);
  EXPECT_NEAR(out[0], 1.0f, 1e-3f);
  EXPECT_NEAR(out[1], 128.0f / 255.0f, 1e-3f);
  EXPECT_NEAR(out[2], 64.0f / 255.0f, 1e-3f);
}

TEST(WriteReadback, TypesThatAreNotWrittenAreRefused) {
  for (const char* file : {"srgb_v4.icc", "prtr_v4_cmyk.icc", "nmcl.icc", "scnr_rgb_lab.icc"}) {
    ICC_Profile profile;
    ASSERT_EQ(profile.LoadFile(icctest::FixtureProfile(file).c_str()), 0) << file;
    TagTableBuilder builder;
    EXPECT_EQ(profile.GetActiveHandler()->Write(builder), 1) << file;
    EXPECT_EQ(builder.GetCount(), 0) << file;
  }
  // One 'para' curve, or an 'mluc' description, is enough.
  TagBytes para;
  para.Sig("para").U32(0).U16(0).U16(0).S15(2.2);
  const Window paraTag(para.bytes);
  const Window mlucTag(icctest::MlucTag({"Monitor"}));
  for (int which = 0; which < 2; ++which) {
    MatrixProfileTagSet set;
    FillMatrixSet(set);
    if (which == 0) {
      ASSERT_NE(set.greenTrc.Read(paraTag.All()), 0u);
    } else {
      ASSERT_NE(set.description.Read(mlucTag.All()), 0u);
    }
    ICC_Profile profile;
    ASSERT_EQ(profile.LoadMatrixProfile(set, Record(IccSignature("mntr"), kIccSigRGB, kIccSigXYZ)), 0);
    TagTableBuilder builder;
    EXPECT_EQ(profile.GetActiveHandler()->Write(builder), 1) << which;
  }
}

}  // namespace
