// ICC_Profile and the kind handlers: loading from files and memory,
// identity, header, intent routing, table sharing, generation from tag sets,
// and the failures each of these reports.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "EngineObjectsInternal.h"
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

std::string PathOf(const char* file, bool system) {
  return system ? icctest::SystemProfile(file) : icctest::FixtureProfile(file);
}

// The first directory entry of `signature`: its index, or -1.
int EntryOf(const Bytes& image, uint32_t signature) {
  const uint32_t count = ReadBigEndian32(&image[128]);
  for (uint32_t i = 0; i < count; ++i) {
    if (ReadBigEndian32(&image[132 + 12 * i]) == signature) return int(i);
  }
  return -1;
}

uint32_t EntryField(const Bytes& image, uint32_t signature, int field) {
  return ReadBigEndian32(&image[132 + 12 * size_t(EntryOf(image, signature)) + 4 * size_t(field)]);
}

struct LoadCase {
  const char* file;
  bool system;
  ProfileKind kind;  // kProfileUnsupported: refused
  int gridPoints;
  int precision;
};

class ProfileLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(ProfileLoad, FromFileAndMemoryAlike) {
  const LoadCase& c = GetParam();
  const std::string path = PathOf(c.file, c.system);
  const Bytes bytes = icctest::ReadFileBytes(path);
  const int expected = c.kind == kProfileUnsupported ? 1 : 0;

  ICC_Profile fromFile;
  EXPECT_EQ(fromFile.LoadFile(path.c_str()), expected);
  EXPECT_STREQ(fromFile.GetFileName(), path.c_str());  // the path, whatever the result
  EXPECT_EQ(fromFile.GetKind(), c.kind);
  ICC_Profile fromMemory;
  EXPECT_EQ(fromMemory.LoadFromMemory(bytes.data(), bytes.size()), expected);
  ICC_Profile fromHeader;  // a bare pointer: sized by the header
  EXPECT_EQ(fromHeader.Load(bytes.data(), -1), expected);
  ICC_Profile fromHandleZero;  // handle 0 is the memory image too
  EXPECT_EQ(fromHandleZero.Load(bytes.data(), 0), expected);
  for (ICC_Profile* p : {&fromFile, &fromMemory, &fromHeader, &fromHandleZero}) {
    EXPECT_EQ(p->GetKind(), c.kind);
    EXPECT_EQ(p->GetId() != 0, expected == 0);
    EXPECT_EQ(p->GetLutGridPoints(), c.gridPoints);
    EXPECT_EQ(p->GetLutPrecision(), c.precision);
  }
  if (expected != 0) {
    EXPECT_EQ(fromFile.GetActiveHandler(), nullptr);
    return;
  }
  EXPECT_STREQ(fromMemory.GetFileName(), "null");
  ASSERT_NE(fromFile.GetActiveHandler(), nullptr);
  EXPECT_EQ(fromFile.GetColorSpace(), ReadBigEndian32(&bytes[16]));
  EXPECT_EQ(fromFile.GetPCS(), ReadBigEndian32(&bytes[20]));
  EXPECT_EQ(fromFile.GetDeviceClass(), ReadBigEndian32(&bytes[12]));
  EXPECT_EQ(fromFile.GetRenderingIntent(), int32_t(ReadBigEndian32(&bytes[64]) & 0xFFFF));

  // Both sources give the same numbers.
  const int channels = GetColorSpaceChannels(fromFile.GetColorSpace());
  float a[16], b[16];
  for (int i = 0; i < 16; ++i) a[i] = b[i] = (i % 4) < channels ? float(i % 5) / 4.0f : 0.0f;
  const int ra = fromFile.ConvertToPCS(fromFile.GetColorSpace(), a, 4, kIccSigLab);
  const int rb = fromMemory.ConvertToPCS(fromMemory.GetColorSpace(), b, 4, kIccSigLab);
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileLoad,
    testing::Values(LoadCase{"sRGB.icc", true, kProfileDisplayMatrix, 0, 0},
                    LoadCase{"compatibleWithAdobeRGB1998.icc", true, kProfileDisplayMatrix, 0, 0},
                    LoadCase{"LStar-RGB.icc", true, kProfileDisplayMatrix, 0, 0},
                    LoadCase{"CineonLog_M.icc", true, kProfileDisplayMatrix, 0, 0},
                    LoadCase{"CineonLog_M_Knee_10.icc", true, kProfileDisplayMatrix, 0, 0},
                    LoadCase{"CineonLog_M_Knee_20.icc", true, kProfileDisplayMatrix, 0, 0},
                    LoadCase{"CineonLog_M_Knee_30.icc", true, kProfileDisplayMatrix, 0, 0},
                    LoadCase{"CineonLog_M_Knee_60.icc", true, kProfileDisplayMatrix, 0, 0},
                    LoadCase{"Gray.icc", true, kProfileDisplayGray, 0, 0},
                    LoadCase{"Gray-CIE_L.icc", true, kProfileDisplayGray, 0, 0},
                    LoadCase{"LCMSLABI.ICM", true, kProfileDisplayTable, 16, 2},
                    LoadCase{"LCMSXYZI.ICM", true, kProfileDisplayTable, 16, 2},
                    LoadCase{"ITULab.icc", true, kProfileUnsupported, 0, 0},
                    LoadCase{"CineLogCurve.icc", true, kProfileUnsupported, 0, 0},
                    LoadCase{"prtr_v2_cmyk.icc", false, kProfileOutputTable, 17, 2},
                    LoadCase{"prtr_v4_cmyk.icc", false, kProfileOutputTable, 17, 0},
                    LoadCase{"rgb_grid952.icc", false, kProfileInputTable, 0, 0},
                    LoadCase{"srgb_v4.icc", false, kProfileDisplayMatrix, 0, 0},
                    LoadCase{"link_8bit.icc", false, kProfileDeviceLink, 0, 0},
                    LoadCase{"scnr_rgb_lab.icc", false, kProfileInputTable, 0, 0},
                    LoadCase{"nmcl.icc", false, kProfileNamedColor, 0, 0},
                    LoadCase{"mntr_v4_xyz_table.icc", false, kProfileDisplayTable, 17, 0}),
    icctest::FileCaseName());

TEST(Profile, HeaderFieldsIdentityAndReset) {
  const Bytes srgb = icctest::ReadFileBytes(icctest::SystemProfile("sRGB.icc"));
  ICC_Profile profile;
  EXPECT_STREQ(profile.GetFileName(), "null");
  EXPECT_EQ(profile.GetClassCode(), 1u);
  EXPECT_EQ(profile.GetGroupCode(), 1u);

  icc_internal::ProfileIdCounter().store(0);
  ASSERT_EQ(profile.LoadFromMemory(srgb.data(), srgb.size()), 0);
  EXPECT_EQ(profile.GetId(), 1u);
  ICC_Profile other;
  ASSERT_EQ(other.LoadFromMemory(srgb.data(), srgb.size()), 0);
  EXPECT_EQ(other.GetId(), 2u);

  struct Patch {
    const char* name;
    size_t at;
    Bytes bytes;
    int result;
    int32_t intent;
  };
  const Patch patches[] = {
      {"intent 1", 64, {0, 0, 0, 1}, 0, 1},
      {"intent 3", 64, {0, 0, 0, 3}, 0, 3},
      {"intent in the low 16 bits", 64, {0, 7, 0, 2}, 0, 2},
      {"version 4", 8, {4, 0x20, 0, 0}, 0, 0},
      {"size field not examined", 0, {0, 0, 0, 200}, 0, 0},
      {"no 'acsp'", 36, {'a', 'c', 's', 'q'}, 1, 0},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.name);
    Bytes bytes = srgb;
    std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin() + long(p.at));
    ICC_Profile patched;
    patched.SetRenderingIntent(0);
    EXPECT_EQ(patched.LoadFromMemory(bytes.data(), bytes.size()), p.result);
    EXPECT_EQ(patched.GetKind(), p.result == 0 ? kProfileDisplayMatrix : kProfileUnsupported);
    if (p.result == 0) {
      EXPECT_EQ(patched.GetRenderingIntent(), p.intent);
      // Intent and illuminant stay as stored; the other fields are host order.
      EXPECT_EQ(std::memcmp(&patched.GetHeader().renderingIntent, &bytes[64], 4), 0);
      EXPECT_EQ(patched.GetHeader().deviceClass, IccSignature("mntr"));
    } else {
      EXPECT_STREQ(patched.GetFileName(), "null");
      EXPECT_EQ(patched.GetId(), 0u);
    }
  }
  float illuminant[3];
  profile.GetHeaderIlluminant(illuminant);
  EXPECT_FLOAT_EQ(illuminant[0], 63190.0f / 65536.0f);
  EXPECT_FLOAT_EQ(illuminant[2], 54061.0f / 65536.0f);

  EXPECT_EQ(profile.SetRenderingIntent(2), 0);
  EXPECT_EQ(profile.SetRenderingIntent(3), 2);
  profile.Reset();
  EXPECT_EQ(profile.GetRenderingIntent(), 3);  // the intent survives a reset
  EXPECT_EQ(profile.GetKind(), kProfileUnsupported);
  EXPECT_EQ(profile.GetId(), 0u);
  EXPECT_EQ(profile.GetPCS(), 0u);
  EXPECT_EQ(profile.GetActiveHandler(), nullptr);

  // Arrays of profiles, as the engine makes them.
  ICC_Profile* pair = new (std::nothrow) ICC_Profile[2];
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair[1].LoadFromMemory(srgb.data(), srgb.size()), 0);
  delete[] pair;
}

TEST(Profile, LoadFileFailures) {
  const std::string srgb = icctest::SystemProfile("sRGB.icc");
  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFile(srgb.c_str()), 0);
  const uint32_t id = profile.GetId();
  for (const char* path : {"", "/nonexistent/profile.icc"}) {
    EXPECT_EQ(profile.LoadFile(path), 1) << path;
    EXPECT_STREQ(profile.GetFileName(), srgb.c_str());  // unchanged
    EXPECT_EQ(profile.GetId(), id);
  }
  EXPECT_EQ(profile.LoadFile(nullptr), 1);
  const std::string itu = icctest::SystemProfile("ITULab.icc");
  EXPECT_EQ(profile.LoadFile(itu.c_str()), 1);
  EXPECT_STREQ(profile.GetFileName(), itu.c_str());
  EXPECT_EQ(profile.GetId(), 0u);
  EXPECT_EQ(profile.Load(nullptr, -1), 1);
  EXPECT_EQ(profile.Load(nullptr, 0), 1);
}

TEST(Profile, ConversionsAProfileCannotDoFailWithPixelsUntouched) {
  ICC_Profile empty;
  float pixel[4] = {0.25f, 0.5f, 0.75f, 0.0f};
  EXPECT_EQ(empty.ConvertToPCS(kIccSigRGB, pixel, 1, kIccSigXYZ), 1);
  EXPECT_EQ(empty.ConvertFromPCS(kIccSigXYZ, pixel, 1, kIccSigRGB), 1);
  EXPECT_FLOAT_EQ(pixel[0], 0.25f);

  struct Case {
    const char* file;
    bool toPcs, fromPcs;
  };
  for (const Case& c : {Case{"scnr_rgb_lab.icc", true, false}, Case{"nmcl.icc", false, false},
                        Case{"link_8bit.icc", true, false}, Case{"prtr_v2_cmyk.icc", true, true}}) {
    SCOPED_TRACE(c.file);
    ICC_Profile profile;
    ASSERT_EQ(profile.LoadFile(icctest::FixtureProfile(c.file).c_str()), 0);
    float in[4] = {0.25f, 0.5f, 0.75f, 0.0f};
    float lab[4] = {50.0f, 10.0f, -10.0f, 0.0f};
    EXPECT_EQ(profile.ConvertToPCS(profile.GetColorSpace(), in, 1, profile.GetPCS()), c.toPcs ? 0 : 1);
    EXPECT_EQ(in[0] != 0.25f, c.toPcs);
    EXPECT_EQ(profile.ConvertFromPCS(kIccSigLab, lab, 1, profile.GetColorSpace()), c.fromPcs ? 0 : 1);
    EXPECT_EQ(lab[0] != 50.0f, c.fromPcs);
  }

  // An unsupported connection space: after the handler ran going to the
  // PCS, before it runs coming from it.
  ICC_Profile srgb;
  ASSERT_EQ(srgb.LoadFile(icctest::SystemProfile("sRGB.icc").c_str()), 0);
  float rgb[4] = {0.25f, 0.5f, 0.75f, 0.0f};
  EXPECT_EQ(srgb.ConvertToPCS(kIccSigRGB, rgb, 1, kIccSigLuv), 1);
  EXPECT_NE(rgb[0], 0.25f);
  float luv[4] = {50.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(srgb.ConvertFromPCS(kIccSigLuv, luv, 1, kIccSigRGB), 1);
  EXPECT_EQ(luv[0], 50.0f);
}

// LittleCMS's v4 sRGB with extra A2B0 and A2B1 tables that answer one
// constant XYZ (0.5, 0.5, 0.5) everywhere.
Bytes MatrixProfileWithTables() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  for (cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag}) {
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsUInt16Number table[8 * 3];
    for (cmsUInt16Number& v : table) v = 16384;
    // LittleCMS writes 'mAB ' from [curves, CLUT, curves] only.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 3, table));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, tag, lut);
    cmsPipelineFree(lut);
  }
  cmsUInt32Number size = 0;
  Bytes bytes;
  if (cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(profile);
  return bytes;
}

TEST(ProfileIntents, TablesAndPathsPerIntent) {
  const Bytes bytes = MatrixProfileWithTables();
  ASSERT_FALSE(bytes.empty());
  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFromMemory(bytes.data(), bytes.size()), 0);
  ASSERT_EQ(profile.GetKind(), kProfileDisplayMatrix);
  const float table = 16384.0f / 65535.0f * 65535.0f / 32768.0f;
  struct Case {
    int intent;
    bool throughTable;
  };
  // Intent 0 takes A2B0; intent 1 the matrix even though A2B1 exists; intent
  // 2 the matrix without an A2B2.
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}}) {
    profile.SetRenderingIntent(c.intent);
    float pixel[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    ASSERT_EQ(profile.ConvertToPCS(kIccSigRGB, pixel, 1, kIccSigXYZ), 0);
    if (c.throughTable) {
      EXPECT_NEAR(pixel[1], table, 1e-5) << c.intent;
    } else {
      EXPECT_NEAR(pixel[1], 1.0f, 1e-4) << c.intent;  // the matrix path's white
    }
  }

  // A table profile without A2B1 serves intent 1 from A2B0.
  ICC_Profile scanner;
  ASSERT_EQ(scanner.LoadFile(icctest::FixtureProfile("scnr_rgb_lab.icc").c_str()), 0);
  float results[2][4];
  for (int intent = 0; intent < 2; ++intent) {
    scanner.SetRenderingIntent(intent);
    float pixel[4] = {0.2f, 0.4f, 0.6f, 0.0f};
    ASSERT_EQ(scanner.ConvertToPCS(kIccSigRGB, pixel, 1, kIccSigLab), 0);
    std::memcpy(results[intent], pixel, sizeof pixel);
  }
  EXPECT_EQ(std::memcmp(results[0], results[1], sizeof results[0]), 0);
}

TEST(ProfileIntents, GreyProfilesFollowTheirConnectionSpace) {
  ICC_Profile grey;
  ASSERT_EQ(grey.LoadFile(icctest::SystemProfile("Gray.icc").c_str()), 0);
  grey.SetRenderingIntent(1);
  float over[4] = {1.1f, 0.0f, 0.0f, 0.0f};  // beyond white
  ASSERT_EQ(grey.ConvertToPCS(kIccSigGray, over, 1, kIccSigXYZ), 0);
  EXPECT_FLOAT_EQ(over[1], 1.0f);
  EXPECT_FLOAT_EQ(over[0], 0.9642f);

  // With a Lab PCS the grey curve gives L* / 100 (ICC.1), not XYZ.
  ICC_Profile lstar;
  ASSERT_EQ(lstar.LoadFile(icctest::SystemProfile("Gray-CIE_L.icc").c_str()), 0);
  float pixel[4] = {0.5f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(lstar.ConvertToPCS(kIccSigGray, pixel, 1, kIccSigLab), 0);
  EXPECT_NEAR(pixel[0], 50.0f, 1e-3f);
  EXPECT_NEAR(pixel[1], 0.0f, 1e-6f);
  EXPECT_NEAR(pixel[2], 0.0f, 1e-6f);
  ASSERT_EQ(lstar.ConvertFromPCS(kIccSigLab, pixel, 1, kIccSigGray), 0);
  EXPECT_NEAR(pixel[0], 0.5f, 1e-4f);
  float xyz[4] = {0.0f, 0.5f, 0.0f, 0.0f};  // Y 0.5 is L* 76.07
  ASSERT_EQ(lstar.ConvertFromPCS(kIccSigXYZ, xyz, 1, kIccSigGray), 0);
  EXPECT_NEAR(xyz[0], 0.7607f, 1e-3f);
}

TEST(ProfileTables, SharedTablesAreHeldAndReleasedOnce) {
  ICC_Profile lab;
  ASSERT_EQ(lab.LoadFile(icctest::SystemProfile("LCMSLABI.ICM").c_str()), 0);
  const ICC_prfBase* handler = lab.GetActiveHandler();
  EXPECT_EQ(handler->GetLut(ICC_prfBase::kA2B1), handler->GetLut(ICC_prfBase::kA2B0));
  EXPECT_EQ(handler->GetLut(ICC_prfBase::kA2B2), handler->GetLut(ICC_prfBase::kA2B0));
  EXPECT_EQ(handler->GetLut(ICC_prfBase::kB2A2), handler->GetLut(ICC_prfBase::kB2A0));

  // 'A2B2' pointing at 'A2B1''s data shares that object, not 'A2B0''s.
  Bytes bytes = icctest::ReadFileBytes(icctest::FixtureProfile("prtr_v2_cmyk.icc"));
  const int a2b2 = EntryOf(bytes, IccSignature("A2B2"));
  WriteBigEndian32(EntryField(bytes, IccSignature("A2B1"), 1), &bytes[132 + 12 * size_t(a2b2) + 4]);
  ICC_Profile printer;
  ASSERT_EQ(printer.LoadFromMemory(bytes.data(), bytes.size()), 0);
  handler = printer.GetActiveHandler();
  EXPECT_EQ(handler->GetLut(ICC_prfBase::kA2B2), handler->GetLut(ICC_prfBase::kA2B1));
  EXPECT_NE(handler->GetLut(ICC_prfBase::kA2B1), handler->GetLut(ICC_prfBase::kA2B0));
  TagTableBuilder builder;
  ASSERT_EQ(printer.GetActiveHandler()->Write(builder), 0);
  for (int i = 0; i < builder.GetCount(); ++i) {
    const uint32_t sig = builder.GetEntry(i)->signature;
    if (sig == IccSignature("A2B2")) {
      ASSERT_GE(builder.GetShareIndex(i), 0);
      EXPECT_EQ(builder.GetEntry(builder.GetShareIndex(i))->signature, IccSignature("A2B1"));
    } else {
      EXPECT_EQ(builder.GetShareIndex(i), -1) << i;
    }
  }
  printer.Reset();  // every object released once (ASan and LeakSanitizer watch)
}

TEST(ProfileLoading, RequiredAndOptionalTags) {
  // An output profile whose optional grey curve is damaged still loads.
  Bytes printer = icctest::ReadFileBytes(icctest::FixtureProfile("prtr_v2_cmyk.icc"));
  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFromMemory(printer.data(), printer.size()), 0);
  EXPECT_NE(static_cast<ICC_prfOutputColor*>(profile.GetActiveHandler())->GetGreyCurve(), nullptr);
  WriteBigEndian32(20001, &printer[EntryField(printer, IccSignature("kTRC"), 1) + 8]);
  ASSERT_EQ(profile.LoadFromMemory(printer.data(), printer.size()), 0);
  EXPECT_EQ(static_cast<ICC_prfOutputColor*>(profile.GetActiveHandler())->GetGreyCurve(), nullptr);

  // A required tag that cannot be read fails the load.
  struct Case {
    const char* name;
    const char* file;
    bool system;
    uint32_t sig;
    int field;  // 2: set the directory size to `value`; 0: zero the tag's first XYZ
    uint32_t value;
  };
  const Case cases[] = {
      {"singular primaries", "sRGB.icc", true, IccSignature("gXYZ"), 0, 0},
      {"damaged rTRC", "sRGB.icc", true, IccSignature("rTRC"), 2, 13},
      {"damaged wtpt", "sRGB.icc", true, IccSignature("wtpt"), 2, 19},
      {"damaged kTRC", "Gray.icc", true, IccSignature("kTRC"), 2, 11},
      {"damaged gamt", "prtr_v2_cmyk.icc", false, IccSignature("gamt"), 2, 60},
      {"damaged B2A1", "prtr_v2_cmyk.icc", false, IccSignature("B2A1"), 2, 60},
      {"damaged A2B0", "scnr_rgb_lab.icc", false, IccSignature("A2B0"), 2, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = icctest::ReadFileBytes(PathOf(c.file, c.system));
    const uint32_t sig = c.sig;
    if (c.field == 0) {
      std::fill_n(bytes.begin() + long(EntryField(bytes, sig, 1)) + 8, 12, 0);
    } else {
      WriteBigEndian32(c.value, &bytes[132 + 12 * size_t(EntryOf(bytes, sig)) + 4 * size_t(c.field)]);
    }
    EXPECT_EQ(profile.LoadFromMemory(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(profile.GetKind(), kProfileUnsupported);
  }
}

TEST(ProfileTables, SampleGridGamutAndTrcExport) {
  ICC_Profile printer;
  ASSERT_EQ(printer.LoadFile(icctest::FixtureProfile("prtr_v2_cmyk.icc").c_str()), 0);
  ICC_prfBase* handler = printer.GetActiveHandler();
  float* grid = nullptr;
  int count = 0;
  EXPECT_EQ(handler->SamplePcsGrid(0, 0, kIccSigCMYK, kIccSigLab, &grid, &count), 1);
  EXPECT_EQ(count, 4913);
  EXPECT_EQ(grid, nullptr);
  ASSERT_EQ(handler->SamplePcsGrid(1, 0, kIccSigCMYK, kIccSigLab, &grid, &count), 0);
  ASSERT_NE(grid, nullptr);
  float* nodes = MakePcsSampleGrid(kIccSigLab, 2);
  handler->ConvertFromPCS(kIccSigLab, nodes, 4913, kIccSigCMYK, 0);
  for (int i = 0; i < 4 * 4913; ++i) {
    ASSERT_EQ(grid[i], std::floor(std::clamp(nodes[i], 0.0f, 1.0f) * 255.0f + 0.5f)) << i;
  }
  CMS_ProfileMemoryManager::Free(grid);
  CMS_ProfileMemoryManager::Free(nodes);

  float gamut[8] = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.2f, 0.0f};
  EXPECT_EQ(handler->CheckGamut(gamut, 2), 0);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(gamut[4 * i] >= 0.0f && gamut[4 * i] <= 1.0f);

  ICC_Profile v4;  // 'mBA ' tables have no precision: no grid
  ASSERT_EQ(v4.LoadFile(icctest::FixtureProfile("prtr_v4_cmyk.icc").c_str()), 0);
  EXPECT_EQ(v4.GetActiveHandler()->SamplePcsGrid(1, 0, kIccSigCMYK, kIccSigLab, &grid, &count), 1);

  ICC_Profile srgb;
  ASSERT_EQ(srgb.LoadFile(icctest::SystemProfile("sRGB.icc").c_str()), 0);
  uint16_t table[256];
  for (int k = 0; k < 256; ++k) table[k] = uint16_t(k * 257);
  int32_t matrix[9];
  EXPECT_EQ(srgb.GetActiveHandler()->ExportTrc(3, table, matrix), 1);
  ASSERT_EQ(srgb.GetActiveHandler()->ExportTrc(1, table, matrix), 0);
  const ICC_prf3ComMat* mat = static_cast<const ICC_prf3ComMat*>(srgb.GetActiveHandler());
  for (int k : {0, 1, 128, 255}) {
    float v = float(k * 257) / 65535.0f;
    const_cast<ICC_supCurve&>(mat->GetTrc(1)).Evaluate(&v, 1, 1);
    EXPECT_EQ(table[k], uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f)) << k;
  }
  for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix[i], int32_t(std::ceil(double(mat->GetMatrix()[i]) * 65536.0)));
  EXPECT_EQ(printer.GetActiveHandler()->ExportTrc(0, table, matrix), 1);
}

TEST(ProfileGeneration, DefaultHeader) {
  ICC_ProfileHeader record;
  std::memset(&record, 0xAA, sizeof record);
  InitProfileHeader(&record);
  EXPECT_EQ(record.version[0], 2);
  EXPECT_EQ(record.version[1], 0);
  EXPECT_EQ(record.fileSignature, kIccSigAcsp);
  EXPECT_EQ(record.illuminant[0], 63190u);
  EXPECT_EQ(record.illuminant[1], 65536u);
  EXPECT_EQ(record.illuminant[2], 54061u);
  EXPECT_GE(record.dateTime[0], 2024);
  EXPECT_TRUE(record.dateTime[1] >= 1 && record.dateTime[1] <= 12);
  EXPECT_EQ(record.profileSize, 0u);
  EXPECT_EQ(record.renderingIntent, 0u);
  EXPECT_EQ(record.reserved[43], 0);
}

TEST(ProfileGeneration, MatrixProfileFromATagSet) {
  std::unique_ptr<MatrixProfileTagSet> set(new (std::nothrow) MatrixProfileTagSet());
  ASSERT_NE(set, nullptr);
  FillMatrixSet(*set);
  ICC_Profile profile;
  ASSERT_EQ(profile.LoadFile(icctest::SystemProfile("Gray.icc").c_str()), 0);
  EXPECT_EQ(profile.LoadMatrixProfile(*set, Record(IccSignature("mntr"), kIccSigCMYK, kIccSigXYZ)), 1);
  EXPECT_EQ(profile.GetKind(), kProfileDisplayGray);  // refused record: untouched

  profile.SetRenderingIntent(2);
  ASSERT_EQ(profile.LoadMatrixProfile(*set, Record(IccSignature("mntr"), kIccSigRGB, kIccSigXYZ)), 0);
  EXPECT_EQ(profile.GetKind(), kProfileDisplayMatrix);
  EXPECT_EQ(profile.GetRenderingIntent(), 0);
  EXPECT_STREQ(profile.GetFileName(), "sample - 3cm.icc");
  EXPECT_NE(profile.GetId(), 0u);
  float illuminant[3];
  profile.GetHeaderIlluminant(illuminant);
  EXPECT_NEAR(illuminant[0], 0.9642f, 1.0f / 65536);
  EXPECT_NEAR(illuminant[1], 1.0f, 1.0f / 65536);
  EXPECT_NEAR(illuminant[2], 0.8249f, 1.0f / 65536);
  EXPECT_EQ(profile.GetActiveHandler()->GetAdaptation(), nullptr);  // the set's is only constructed
  float pixel[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(profile.ConvertToPCS(kIccSigRGB, pixel, 1, kIccSigXYZ), 0);
  EXPECT_NEAR(pixel[0], 0.4361f, 1e-6f);
  EXPECT_NEAR(pixel[1], 0.2225f, 1e-6f);
  set.reset();  // the profile keeps copies
  float white[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  ASSERT_EQ(profile.ConvertToPCS(kIccSigRGB, white, 1, kIccSigXYZ), 0);
  EXPECT_NEAR(white[0], 0.9643f, 1e-4f);

  // Incomplete sets fail, and leave the profile empty.
  MatrixProfileTagSet incomplete;
  FillMatrixSet(incomplete);
  incomplete.blueTrc.Clear();
  EXPECT_EQ(profile.LoadMatrixProfile(incomplete, Record(IccSignature("mntr"), kIccSigRGB, kIccSigXYZ)), 1);
  EXPECT_EQ(profile.GetKind(), kProfileUnsupported);
  MatrixProfileTagSet singular;
  FillMatrixSet(singular);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  ASSERT_EQ(singular.greenColorant.SetValues(1, zero), 0);
  EXPECT_EQ(profile.LoadMatrixProfile(singular, Record(IccSignature("mntr"), kIccSigRGB, kIccSigXYZ)), 1);

  // A matrix value of 2 cannot be exported, and the table is left alone.
  MatrixProfileTagSet wide;
  FillMatrixSet(wide, 2.0f);
  ASSERT_EQ(profile.LoadMatrixProfile(wide, Record(IccSignature("mntr"), kIccSigRGB, kIccSigXYZ)), 0);
  uint16_t table[256] = {};
  table[7] = 7;
  int32_t matrix[9];
  EXPECT_EQ(profile.GetActiveHandler()->ExportTrc(0, table, matrix), 1);
  EXPECT_EQ(table[7], 7);
}

TEST(ProfileGeneration, OutputProfileFromATagSet) {
  OutputProfileTagSet set;
  FillOutputSet(set);
  ICC_Profile profile;
  EXPECT_EQ(profile.LoadOutputProfile(set, Record(IccSignature("prtr"), kIccSigRGB, kIccSigLab)), 1);  // 3 != 4 inputs
  OutputProfileTagSet twoOutputs;
  FillOutputSet(twoOutputs, 1, 2);
  EXPECT_EQ(profile.LoadOutputProfile(twoOutputs, Record(IccSignature("prtr"), kIccSigCMYK, kIccSigLab)), 1);
  EXPECT_EQ(profile.GetKind(), kProfileUnsupported);

  ICC_ProfileHeader record = Record(IccSignature("prtr"), kIccSigCMYK, kIccSigLab);
  record.fileSignature = 0;  // not tested for output profiles
  ASSERT_EQ(profile.LoadOutputProfile(set, record), 0);
  EXPECT_EQ(profile.GetKind(), kProfileOutputTable);
  EXPECT_STREQ(profile.GetFileName(), "sample - outputcolor.icc");
  EXPECT_EQ(profile.GetLutGridPoints(), 17);
  EXPECT_EQ(profile.GetLutPrecision(), 1);
  const ICC_prfBase* handler = profile.GetActiveHandler();
  EXPECT_EQ(handler->GetLut(ICC_prfBase::kA2B1), handler->GetLut(ICC_prfBase::kA2B0));
  EXPECT_EQ(handler->GetLut(ICC_prfBase::kB2A2), handler->GetLut(ICC_prfBase::kB2A0));
  EXPECT_NE(handler->GetLut(ICC_prfBase::kB2A0), nullptr);

  // The node set in the tag set comes back from its own grid point.
  float lab[4] = {100.0f, -128.0f, 0.0f, 0.0f};
  lab[2] = -128.0f + 8.0f * 255.0f / 16.0f;  // node 8 of 17 on the 8-bit b axis
  ASSERT_EQ(profile.ConvertFromPCS(kIccSigLab, lab, 1, kIccSigCMYK), 0);
  EXPECT_NEAR(lab[0], 1.0f, 1e-4f);
  EXPECT_NEAR(lab[1], 128.0f / 255.0f, 1e-4f);
  EXPECT_NEAR(lab[2], 64.0f / 255.0f, 1e-4f);

  set.aToB1.CreateLut(2, 3, 3, 2);  // held, with the wrong input count
  EXPECT_EQ(profile.LoadOutputProfile(set, record), 1);
  EXPECT_EQ(profile.GetKind(), kProfileOutputTable);  // refused record: untouched
}

// Fail the Nth allocation of a load or generation for every N it needs:
// either the same success, or a reported failure with an empty profile.
TEST(ProfileLoading, OutOfMemoryBecomesAReportedFailure) {
  for (const char* file : {"sRGB.icc", "LCMSLABI.ICM"}) {
    const Bytes bytes = icctest::ReadFileBytes(icctest::SystemProfile(file));
    for (long failAt = 0;; ++failAt) {
      ICC_Profile profile;
      int result;
      bool failed;
      {
        icctest::FailingHeap heap(failAt);
        result = profile.LoadFromMemory(bytes.data(), bytes.size());
        failed = heap.Failed();
      }
      if (!failed) {
        EXPECT_EQ(result, 0);
        break;
      }
      if (result != 0) {
        EXPECT_EQ(profile.GetKind(), kProfileUnsupported) << failAt;
      } else {
        // Only an optional tag can have been dropped.
        EXPECT_NE(profile.GetActiveHandler(), nullptr);
      }
    }
  }
  for (long failAt = 0;; ++failAt) {
    MatrixProfileTagSet set;
    FillMatrixSet(set);
    ICC_Profile profile;
    int result;
    bool failed;
    {
      icctest::FailingHeap heap(failAt);
      result = profile.LoadMatrixProfile(set, Record(IccSignature("mntr"), kIccSigRGB, kIccSigXYZ));
      failed = heap.Failed();
    }
    if (!failed) {
      EXPECT_EQ(result, 0);
      break;
    }
    EXPECT_EQ(result, 1) << failAt;
    EXPECT_EQ(profile.GetKind(), kProfileUnsupported);
  }
}

}  // namespace

namespace {

// The damaged variants of the generated and the Debian profiles, each in a
// block of exactly its size (so AddressSanitizer sees any read past it):
// directory damage and damaged required tags fail the load; damaged
// optional tags are dropped; a loaded profile converts without incident.
TEST(ProfileLoading, HostileVariantsFailCleanly) {
  std::vector<iccfixtures::Fixture> sources = iccfixtures::MakeFixtures();
  for (const char* name : {"sRGB.icc", "Gray.icc", "LCMSLABI.ICM"})
    sources.push_back({name, icctest::ReadFileBytes(icctest::SystemProfile(name))});
  enum class Expect { kFails, kLoads, kEither };
  struct Rule {
    const char* suffix;
    Expect expect;
  };
  const Rule rules[] = {
      {"_tags101", Expect::kFails},          {"_offset_past_end", Expect::kFails},
      {"_size_past_end", Expect::kFails},    {"_offset_in_header", Expect::kFails},
      {"_cut_in_directory", Expect::kFails}, {"_clut_overflow", Expect::kFails},
      {"_grid0", Expect::kFails},            {"_grid201", Expect::kFails},
      {"_mluc_record16", Expect::kLoads},    {"_mluc_records101", Expect::kLoads},
      {"_mluc_string_beyond_tag", Expect::kLoads}, {"_desc_ascii_beyond_tag", Expect::kLoads},
      {"_chad_size42", Expect::kLoads},      {"_pseq_records51", Expect::kLoads},
      {"_pseq_records_beyond_tag", Expect::kLoads},
  };
  int checked = 0;
  for (const iccfixtures::Fixture& v : iccfixtures::MakeHostileVariants(sources)) {
    SCOPED_TRACE(v.name);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[v.bytes.size()]);
    std::memcpy(exact.get(), v.bytes.data(), v.bytes.size());
    ICC_Profile profile;
    const int result = profile.LoadFromMemory(exact.get(), v.bytes.size());
    Expect expect = Expect::kEither;
    for (const Rule& r : rules) {
      if (v.name.find(r.suffix) != std::string::npos) expect = r.expect;
    }
    if (expect != Expect::kEither) {
      EXPECT_EQ(result, expect == Expect::kFails ? 1 : 0);
      ++checked;
    }
    if (result != 0) {
      EXPECT_EQ(profile.GetKind(), kProfileUnsupported);
      continue;
    }
    const ICC_prfBase* handler = profile.GetActiveHandler();
    if (v.name.find("mluc") != std::string::npos || v.name.find("desc_ascii") != std::string::npos) {
      EXPECT_EQ(handler->GetDescription(), nullptr);
    }
    if (v.name.find("chad_size42") != std::string::npos) {
      EXPECT_EQ(handler->GetAdaptation(), nullptr);
    }
    if (v.name.find("pseq_") != std::string::npos) {
      EXPECT_EQ(static_cast<const ICC_prfDeviceLink*>(handler)->GetSequence().GetRecordCount(), 0u);
    }
    float pixels[16] = {0.1f, 0.5f, 0.9f, 0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 50.0f, 20.0f, -20.0f, 0.0f};
    for (int intent = 0; intent < 4; ++intent) {
      profile.SetRenderingIntent(intent);
      profile.ConvertToPCS(profile.GetColorSpace(), pixels, 4, kIccSigLab);
      profile.ConvertFromPCS(kIccSigLab, pixels, 4, profile.GetColorSpace());
    }
  }
  EXPECT_GT(checked, 30);

  // Images cut anywhere: a clean result, never a read past the cut.
  const Bytes printer = iccfixtures::MakeFixtures()[1].bytes;
  for (size_t cut = 0; cut < printer.size(); cut += 211) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[cut + 1]);
    std::memcpy(exact.get(), printer.data(), cut);
    ICC_Profile profile;
    EXPECT_EQ(profile.LoadFromMemory(exact.get(), cut), 1) << cut;
  }
}

}  // namespace
