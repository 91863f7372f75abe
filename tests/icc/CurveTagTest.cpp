// Tone curves: hand-made tags, Debian's curves against LittleCMS, the
// inverse search against the plain scan, and damaged tags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ColorConversion.h"
#include "CurveTag.h"
#include "IccTestSupport.h"

namespace {

using icctest::Bytes;

Bytes CurvTag(const std::vector<uint16_t>& entries, uint32_t count) {
  Bytes tag(12 + 2 * entries.size(), 0);
  std::memcpy(tag.data(), "curv", 4);
  WriteBigEndian32(count, &tag[8]);
  for (size_t i = 0; i < entries.size(); ++i) WriteBigEndian16(entries[i], &tag[12 + 2 * i]);
  return tag;
}
Bytes CurvTag(const std::vector<uint16_t>& entries) { return CurvTag(entries, uint32_t(entries.size())); }

Bytes ParaTag(uint16_t type, const std::vector<double>& parameters) {
  Bytes tag(12 + 4 * parameters.size(), 0);
  std::memcpy(tag.data(), "para", 4);
  WriteBigEndian16(type, &tag[8]);
  for (size_t i = 0; i < parameters.size(); ++i) {
    WriteBigEndian32(uint32_t(int32_t(std::lround(parameters[i] * 65536.0))), &tag[12 + 4 * i]);
  }
  return tag;
}

// A holder read from tag bytes (kept alive with its source).
struct HeldCurve {
  explicit HeldCurve(Bytes b) : image(std::move(b)) { consumed = holder.Read(image.source.Whole()); }
  icctest::Image image;
  ICC_supCurve holder;
  uint32_t consumed = 0;
  float Forward(float x) {
    holder.Evaluate(&x, 1, 4);
    return x;
  }
  float Inverse(float y) {
    holder.EvaluateInverse(&y, 1, 4);
    return y;
  }
};

TEST(CurveTag, HandMadeTables) {
  {
    HeldCurve none(CurvTag({}));
    ASSERT_EQ(none.consumed, 12u);
    EXPECT_EQ(none.Forward(0.3f), 0.3f);
    EXPECT_EQ(none.Inverse(0.3f), 0.3f);
  }
  {
    HeldCurve gamma(CurvTag({0x0233}));
    ASSERT_EQ(gamma.consumed, 14u);
    EXPECT_FLOAT_EQ(gamma.holder.GetCurve()->GetGamma(), 563.0f / 256.0f);
    EXPECT_NEAR(gamma.Forward(0.5f), 0.2178f, 1e-4);
    EXPECT_NEAR(gamma.Inverse(gamma.Forward(0.5f)), 0.5f, 1e-6);
    // Negative and NaN inputs of a non-integer power are taken as 0, not NaN.
    EXPECT_EQ(gamma.Forward(-1e-9f), 0.0f);
    EXPECT_EQ(gamma.Forward(NAN), 0.0f);
    EXPECT_EQ(gamma.Inverse(-0.25f), 0.0f);
  }
  {
    HeldCurve ramp(CurvTag({0, 65535}));
    for (float x : {0.0f, 0.25f, 0.7f, 1.0f}) EXPECT_FLOAT_EQ(ramp.Forward(x), x);
    EXPECT_FLOAT_EQ(ramp.Inverse(0.25f), 0.25f);
  }
  {
    std::vector<uint16_t> entries(256);
    for (int i = 0; i < 256; ++i) entries[i] = uint16_t(1000 + i * 200);
    HeldCurve table(CurvTag(entries));
    EXPECT_FLOAT_EQ(table.Forward(1.0f), entries[255] / 65535.0f);
    EXPECT_FLOAT_EQ(table.Forward(2.0f), entries[255] / 65535.0f);
    EXPECT_FLOAT_EQ(table.Forward(-0.1f), entries[0] / 65535.0f);
    EXPECT_FLOAT_EQ(table.Forward(NAN), entries[0] / 65535.0f);
  }
  {
    // Flat stretch: entries 2 and 3 are equal, so the offset into their
    // segment (0.5 codes) is not divided: x = 2 + 0.5.
    HeldCurve flat(CurvTag({0, 30000, 32767, 32767, 65535}));
    EXPECT_EQ(flat.Inverse(0.5f), 2.5f / 4.0f);
  }
}

TEST(CurveTag, CountLimitsAndShortTags) {
  std::vector<uint16_t> entries(20000, 7);
  EXPECT_EQ(HeldCurve(CurvTag(entries)).consumed, 40012u);
  Bytes tooMany = CurvTag(entries, 20001);
  tooMany.resize(tooMany.size() + 2);
  EXPECT_EQ(HeldCurve(tooMany).consumed, 0u);
  // A count the tag does not hold is a short read: refused.
  EXPECT_EQ(HeldCurve(CurvTag({1, 2, 3}, 4)).consumed, 0u);
  EXPECT_EQ(HeldCurve(CurvTag({1, 2, 3}, 0xFFFFFFFFu)).consumed, 0u);
  Bytes cut = CurvTag({1, 2, 3});
  cut.resize(10);
  EXPECT_EQ(HeldCurve(cut).consumed, 0u);
  EXPECT_EQ(HeldCurve(ParaTag(3, {2.4, 1, 0, 1})).consumed, 0u);  // type 3 needs 5 parameters

  Bytes other = CurvTag({1});
  std::memcpy(other.data(), "XYZ ", 4);
  HeldCurve wrong(other);
  EXPECT_EQ(wrong.consumed, 0u);
  EXPECT_EQ(wrong.holder.GetHeldTypeSignature(), 0u);
}

TEST(CurveTag, ParametricTypes) {
  HeldCurve srgb(ParaTag(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}));
  ASSERT_EQ(srgb.consumed, 32u);
  EXPECT_NEAR(srgb.Forward(0.5f), 0.2140f, 1e-4);
  EXPECT_NEAR(srgb.Inverse(srgb.Forward(0.5f)), 0.5f, 1e-5);
  EXPECT_NEAR(srgb.Inverse(srgb.Forward(0.01f)), 0.01f, 1e-5);
  EXPECT_EQ(srgb.holder.GetHeldTypeSignature(), kIccSigParaCurve);

  uint32_t size = 99;
  EXPECT_EQ(srgb.holder.GetParaCurve()->Serialize(&size), nullptr);
  EXPECT_EQ(size, 0u);

  // Type 5 fails to read; the empty holder reports 1 and leaves values alone.
  HeldCurve unknown(ParaTag(5, {1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(unknown.consumed, 0u);
  float values[2] = {0.5f, 0.25f};
  EXPECT_EQ(unknown.holder.Evaluate(values, 2, 1), 1);
  EXPECT_EQ(unknown.holder.EvaluateInverse(values, 2, 1), 1);
  EXPECT_EQ(values[0], 0.5f);

  // A zero exponent leaves values unchanged on the inverse, for every type.
  for (uint16_t type = 0; type <= 4; ++type) {
    std::vector<double> parameters(type == 0 ? 1 : type == 1 ? 3 : type == 2 ? 4 : type == 3 ? 5 : 7, 0.5);
    parameters[0] = 0.0;
    HeldCurve zero(ParaTag(type, parameters));
    ASSERT_GT(zero.consumed, 0u) << type;
    EXPECT_EQ(zero.Inverse(0.3f), 0.3f) << type;
  }
}

// LittleCMS evaluates the same parameters: agreement to 1e-6 relative, and
// negative bases give 0 instead of NaN.
TEST(CurveTag, ParametricAgreesWithLittleCms) {
  const std::vector<std::vector<double>> parameters = {
      {2.2}, {1.8, 1.1, -0.05}, {2.0, 0.95, 0.02, 0.01}, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045},
      {2.6, 0.9, 0.05, 0.08, 0.1, 0.01, 0.002}};
  for (uint16_t type = 0; type <= 4; ++type) {
    SCOPED_TRACE(type);
    HeldCurve ours(ParaTag(type, parameters[type]));
    ASSERT_GT(ours.consumed, 0u);
    double stored[10] = {};
    for (int i = 0; i < ours.holder.GetParaCurve()->GetParameterCount(); ++i)
      stored[i] = ours.holder.GetParaCurve()->GetParameters()[i];
    cmsToneCurve* theirs = cmsBuildParametricToneCurve(nullptr, type + 1, stored);
    ASSERT_NE(theirs, nullptr);
    for (int i = -5; i <= 1005; ++i) {
      const float x = float(i) / 1000.0f;
      const float y = ours.Forward(x);
      ASSERT_FALSE(std::isnan(y)) << x;
      if (x < 0.0f) continue;  // LittleCMS extrapolates there
      const float expected = cmsEvalToneCurveFloat(theirs, x);
      EXPECT_NEAR(y, expected, 1e-6 * std::max(1.0f, std::fabs(expected))) << x;
    }
    for (int i = 1; i < 100; ++i) {
      const float y = ours.Forward(float(i) / 100.0f);
      EXPECT_NEAR(ours.Forward(ours.Inverse(y)), y, 2e-6) << i;
    }
    cmsFreeToneCurve(theirs);
  }
}

struct SystemCurve {
  const char* file;
  const char* tag;
};

const SystemCurve kSystemCurves[] = {
    {"sRGB.icc", "rTRC"},        {"LStar-RGB.icc", "gTRC"},         {"CineonLog_M.icc", "rTRC"},
    {"CineonLog_M_Knee_60.icc", "bTRC"}, {"compatibleWithAdobeRGB1998.icc", "rTRC"}, {"Gray.icc", "kTRC"},
    {"Gray-CIE_L.icc", "kTRC"},
};

uint32_t SigOf(const char* t) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint8_t(t[3]);
}

TEST(CurveTag, DebianCurvesAgreeWithLittleCms) {
  for (const SystemCurve& c : kSystemCurves) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = icctest::ReadFileBytes(icctest::SystemProfile(c.file));
    const icctest::Image image(bytes);
    ICC_supCurve ours;
    ASSERT_GT(ours.Read(image.Tag(SigOf(c.tag))), 0u);
    icctest::LcmsProfile lcms(bytes);
    const cmsToneCurve* theirs =
        static_cast<const cmsToneCurve*>(cmsReadTag(lcms.handle, cmsTagSignature(SigOf(c.tag))));
    ASSERT_NE(theirs, nullptr);
    const ICC_ttpCurve* curve = ours.GetCurve();
    ASSERT_NE(curve, nullptr);
    // The same tag read from the file.
    const int handle = SourceOpen(icctest::SystemProfile(c.file).c_str());
    ASSERT_GT(handle, 0);
    const ICC_ProfileSource file = ICC_ProfileSource::FromFile(handle);
    uint32_t offset = 0, size = 0;
    ASSERT_TRUE(iccfixtures::FindTag(bytes, SigOf(c.tag), &offset, &size));
    ICC_supCurve fromFile;
    EXPECT_EQ(fromFile.Read(ICC_SourceSpan(&file, offset, size)), ours.GetCurve()->GetTagSize());
    SourceClose(handle);
    ASSERT_NE(fromFile.GetCurve(), nullptr);
    ASSERT_EQ(fromFile.GetCurve()->GetEntryCount(), curve->GetEntryCount());
    EXPECT_EQ(0, std::memcmp(fromFile.GetCurve()->GetEntries(), curve->GetEntries(), 2 * curve->GetEntryCount()));
    if (curve->GetEntryCount() > 1) {
      // Entries decode exactly.
      ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(theirs), curve->GetEntryCount());
      const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(theirs);
      for (uint32_t i = 0; i < curve->GetEntryCount(); ++i) ASSERT_EQ(table[i], curve->GetEntries()[i]) << i;
    } else {
      EXPECT_EQ(cmsGetToneCurveParametricType(theirs), 1);
    }
    // On 16-bit code points, where LittleCMS does not quantise the input.
    for (int i = 0; i <= 2000; ++i) {
      float x = float(std::lround(i * 65535.0 / 2000.0)) / 65535.0f;
      const float expected = cmsEvalToneCurveFloat(theirs, x);
      ours.Evaluate(&x, 1, 4);
      const double tolerance = curve->GetEntryCount() > 1 ? 5e-5 : 1e-6 * std::max(1.0f, expected);
      ASSERT_NEAR(x, expected, tolerance) << i;
    }
  }
}

// The binary search of monotone tables returns what the plain scan returns.
TEST(CurveTag, InverseSearchMatchesScan) {
  std::vector<Bytes> tables;
  for (const SystemCurve& c : kSystemCurves) {
    const Bytes bytes = icctest::ReadFileBytes(icctest::SystemProfile(c.file));
    uint32_t offset = 0, size = 0;
    ASSERT_TRUE(iccfixtures::FindTag(bytes, SigOf(c.tag), &offset, &size));
    tables.emplace_back(bytes.begin() + offset, bytes.begin() + offset + size);
  }
  icctest::Random random(11);
  for (int t = 0; t < 12; ++t) {  // rising and falling tables with flat stretches and end plateaus
    const int n = 3 + int(random.Next() * 300);
    std::vector<uint16_t> entries(size_t(n), 0);
    double v = random.Next() * 3000;
    for (int i = 0; i < n; ++i) {
      if (random.Next() > 0.3) v += random.Next() * 65535.0 / n * 2;
      entries[size_t(i)] = uint16_t(std::min(65535.0, v));
    }
    if (t % 3 == 1) std::reverse(entries.begin(), entries.end());
    if (t % 3 == 2) std::swap(entries[size_t(n / 2)], entries[size_t(n / 3)]);  // not monotone: scan
    tables.push_back(CurvTag(entries));
  }
  tables.push_back(CurvTag({0, 100, 65535}));
  tables.push_back(CurvTag({500, 500, 500, 500}));
  for (size_t k = 0; k < tables.size(); ++k) {
    SCOPED_TRACE(k);
    HeldCurve held(tables[k]);
    ICC_ttpCurve* curve = held.holder.GetCurve();
    ASSERT_NE(curve, nullptr);
    if (curve->GetEntryCount() < 2) continue;
    std::vector<float> fast(4 * 3001), scan;
    for (int i = 0; i <= 3000; ++i) fast[size_t(4 * i)] = float(i - 100) / 2800.0f;  // a little outside 0..1
    for (int i = 0; i < 65536; i += 97) fast.push_back(float(i) / 65535.0f), fast.push_back(0), fast.push_back(0), fast.push_back(0);
    scan = fast;
    const int count = int(fast.size() / 4);
    curve->EvaluateInverse(fast.data(), count, 4);
    curve->EvaluateInverseByScan(scan.data(), count, 4);
    for (int i = 0; i < count; ++i) ASSERT_EQ(fast[size_t(4 * i)], scan[size_t(4 * i)]) << i;
  }
}

TEST(CurveTag, InverseOfStrictlyRisingTablesRoundTrips) {
  for (const char* file : {"sRGB.icc", "LStar-RGB.icc"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = icctest::ReadFileBytes(icctest::SystemProfile(file));
    const icctest::Image image(bytes);
    ICC_supCurve curve;
    ASSERT_GT(curve.Read(image.Tag(SigOf("rTRC"))), 0u);
    for (int i = 0; i <= 1000; ++i) {
      const float y = float(i) / 1000.0f;
      float x = y;
      curve.EvaluateInverse(&x, 1, 4);
      curve.Evaluate(&x, 1, 4);
      ASSERT_NEAR(x, y, 5e-5) << i;
    }
  }
}

TEST(CurveTag, SerializeCopyAndWrite) {
  const Bytes bytes = icctest::ReadFileBytes(icctest::SystemProfile("sRGB.icc"));
  uint32_t offset = 0, size = 0;
  ASSERT_TRUE(iccfixtures::FindTag(bytes, SigOf("rTRC"), &offset, &size));
  HeldCurve held(Bytes(bytes.begin() + offset, bytes.begin() + offset + size));
  ASSERT_EQ(held.consumed, 12u + 2 * 1024);

  ICC_supCurve copy;
  ASSERT_EQ(held.holder.CopyTo(copy), 0);
  uint32_t written = 0;
  uint8_t* serialized = copy.GetCurve()->Serialize(&written);
  ASSERT_NE(serialized, nullptr);
  ASSERT_EQ(written, held.consumed);
  EXPECT_EQ(0, std::memcmp(serialized, &bytes[offset], written));
  CMS_ProfileMemoryManager::Free(serialized);

  char path[] = "/tmp/icc_curve_XXXXXX";
  const int handle = mkstemp(path);
  ASSERT_GE(handle, 0);
  close(handle);
  ASSERT_EQ(copy.GetCurve()->WriteFile(path), 0);
  EXPECT_EQ(icctest::ReadFileBytes(path), Bytes(bytes.begin() + offset, bytes.begin() + offset + written));
  HeldCurve para(ParaTag(0, {2.2}));
  ASSERT_EQ(para.holder.GetParaCurve()->WriteFile(path), 0);
  EXPECT_TRUE(icctest::ReadFileBytes(path).empty());
  std::remove(path);
  EXPECT_EQ(copy.GetCurve()->WriteFile("/nonexistent/dir/curve"), 1);

  ICC_supCurve paraCopy;
  ASSERT_EQ(para.holder.CopyTo(paraCopy), 0);
  EXPECT_EQ(paraCopy.GetHeldTypeSignature(), kIccSigParaCurve);
  ICC_supCurve empty;
  EXPECT_EQ(empty.CopyTo(paraCopy), 0);
  EXPECT_EQ(paraCopy.GetHeldTypeSignature(), 0u);

  ICC_UINT16Vector vector;
  ASSERT_EQ(vector.Resize(1), 0);
  vector.SetAt(0, 0x0233);
  ASSERT_EQ(copy.SetCurveData(vector), 0);
  EXPECT_FLOAT_EQ(copy.GetCurve()->GetGamma(), 563.0f / 256.0f);
  EXPECT_EQ(copy.GetHeldTypeSignature(), kIccSigCurve);
}

}  // namespace
