// Encodings, PCS conversions, fixed point, matrices and sample grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "ColorConversion.h"
#include "IccSignature.h"
#include "IccTestSupport.h"

namespace {

const float kD50[3] = {0.9642f, 1.0f, 0.8249f};

// Precision-sensitive vectors: the products of single- versus double-precision
// constants decide the last code.
TEST(Encodings, PinnedVectors) {
  struct Case {
    float lab[3];
    uint16_t lab16[4];
    uint8_t lab8[4];
  };
  const Case cases[] = {
      {{50.0f, 0.0f, 0.0f}, {32767, 32768, 32768, 0}, {128, 128, 128, 0}},
      {{100.0f, 127.99609375f, -128.0f}, {65535, 65535, 0, 0}, {255, 255, 0, 0}},
      {{0.0f, -200.0f, 300.0f}, {0, 0, 65535, 0}, {0, 0, 255, 0}},
      {{NAN, NAN, NAN}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{99.99f, 126.9f, -127.9f}, {65528, 65254, 26, 0}, {255, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lab[0] << "," << c.lab[1] << "," << c.lab[2]);
    const float pixel[4] = {c.lab[0], c.lab[1], c.lab[2], 7.0f};
    uint16_t out16[4] = {1, 1, 1, 1};
    uint8_t out8[4] = {1, 1, 1, 1};
    EncodeLab16Pixels(pixel, out16, 1);
    EncodeLab8Pixels(pixel, out8, 1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(out16[k], c.lab16[k]) << k;
      EXPECT_EQ(out8[k], c.lab8[k]) << k;
    }
  }
}

TEST(Encodings, Lab16RangeRoundTrip) {
  float pixel[4] = {50.0f, -20.5f, 100.25f, 3.0f};
  ScaleLabToLab16Range(pixel, 1);
  EXPECT_FLOAT_EQ(pixel[0], 50.0f * 655.35f);
  EXPECT_FLOAT_EQ(pixel[1], 107.5f * 256.0f);
  EXPECT_FLOAT_EQ(pixel[2], 228.25f * 256.0f);
  EXPECT_EQ(pixel[3], 0.0f);
  ScaleLab16RangeToLab(pixel, 1);
  EXPECT_NEAR(pixel[0], 50.0f, 1e-4);
  EXPECT_FLOAT_EQ(pixel[1], -20.5f);
  EXPECT_FLOAT_EQ(pixel[2], 100.25f);

  const uint8_t bytes[4] = {255, 0, 200, 9};
  float decoded[4];
  DecodeLab8Pixels(bytes, decoded, 1);
  EXPECT_FLOAT_EQ(decoded[0], 100.0f);
  EXPECT_FLOAT_EQ(decoded[1], -128.0f);
  EXPECT_FLOAT_EQ(decoded[2], 72.0f);
  EXPECT_EQ(decoded[3], 0.0f);
}

TEST(Encodings, XyzCodesClampUpperLimitFirst) {
  struct Case {
    int precision;
    float value, code;
  };
  const Case cases[] = {
      {2, 1.999969f, 65535.0f}, {2, 0.0f, 0.0f}, {2, -1.0f, 0.0f}, {2, 0.5f, 16384.0f},
      {1, 1.992188f, 255.0f},   {1, 0.5f, 64.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.precision << " " << c.value);
    float pixel[4] = {c.value, c.value, c.value, 5.0f};
    EncodeXyzCodes(pixel, 1, c.precision);
    EXPECT_EQ(pixel[0], c.code);
    EXPECT_EQ(pixel[3], 5.0f);
    DecodeXyzCodes(pixel, 1, c.precision);
    EXPECT_NEAR(pixel[0], c.value < 0 ? 0.0f : c.value, 1e-6);
    EXPECT_EQ(pixel[3], 0.0f);
  }
}

// Exact CIE formulas in double precision.
void ExactXyzToLab(const double xyz[3], double lab[3]) {
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(xyz[0] / kD50[0]), fy = f(xyz[1] / kD50[1]), fz = f(xyz[2] / kD50[2]);
  lab[0] = 116.0 * fy - 16.0;
  lab[1] = 500.0 * (fx - fy);
  lab[2] = 200.0 * (fy - fz);
}

TEST(PcsConversion, AgreesWithExactCie) {
  icctest::Random random(7);
  for (int i = 0; i < 2000; ++i) {
    const double xyz[3] = {random.Next() * 0.96, random.Next(), random.Next() * 0.82};
    double exact[3];
    ExactXyzToLab(xyz, exact);
    float pixel[4] = {float(xyz[0]), float(xyz[1]), float(xyz[2]), 0.25f};
    XyzToLabPixels(pixel, 1, kD50);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], exact[c], 1e-3) << i << " " << c;
    EXPECT_EQ(pixel[3], 0.25f);
    LabToXyzPixels(pixel, 1, kD50);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], xyz[c], 2e-5) << i << " " << c;
  }
}

TEST(PcsConversion, EdgeCases) {
  float white[4] = {kD50[0], kD50[1], kD50[2], 0.0f};
  XyzToLabPixels(white, 1, kD50);
  EXPECT_NEAR(white[0], 100.0f, 1e-3);
  EXPECT_NEAR(white[1], 0.0f, 1e-3);
  EXPECT_NEAR(white[2], 0.0f, 1e-3);

  float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  XyzToLabPixels(black, 1, kD50);
  EXPECT_NEAR(black[0], 0.0f, 1e-5);

  float negative[4] = {-5.0f, 0.0f, 0.0f, 0.0f};
  LabToXyzPixels(negative, 1, kD50);
  EXPECT_NEAR(negative[0], 0.0f, 1e-6);  // X, not the -5 it held

  float untouched[4] = {1, 2, 3, 4};
  XyzToLabPixels(untouched, 0, kD50);
  EXPECT_EQ(untouched[0], 1.0f);
}

TEST(PcsConversion, UnsupportedPairLeavesPixelsAlone) {
  float pixel[4] = {0.5f, 0.5f, 0.5f, 0.0f};
  EXPECT_EQ(ICC_ColorConversion::ConvertPCS(pixel, 1, kIccSigXYZ, kIccSigXYZ, kD50), 0);
  EXPECT_EQ(ICC_ColorConversion::ConvertPCS(pixel, 1, kIccSigXYZ, kIccSigLuv, kD50), 1);
  EXPECT_EQ(pixel[0], 0.5f);
  EXPECT_EQ(ICC_ColorConversion::ConvertPCS(pixel, 1, kIccSigXYZ, kIccSigLab, kD50), 0);
  EXPECT_NE(pixel[0], 0.5f);
}

TEST(FixedPoint, ReadAndWrite) {
  uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  WriteS15Fixed16(0.5f, bytes);
  EXPECT_EQ(ReadBigEndian32(bytes), 0x00008000u);
  // Ceiling, not nearest: 0.2 x 65536 = 13107.2 is stored as 13108.
  WriteS15Fixed16(0.2f, bytes);
  EXPECT_EQ(ReadBigEndian32(bytes), 13108u);
  WriteS15Fixed16(-1.0f, bytes);
  EXPECT_FLOAT_EQ(ReadS15Fixed16(bytes), -1.0f);
  // Out of range saturates and NaN writes 0: no stale bytes survive.
  const struct {
    float value;
    uint32_t stored;
  } outside[] = {{32768.0f, 0x7FFFFFFFu}, {1e30f, 0x7FFFFFFFu}, {-40000.0f, 0x80000000u}, {NAN, 0u}};
  for (const auto& o : outside) {
    uint8_t stale[4] = {1, 2, 3, 4};
    WriteS15Fixed16(o.value, stale);
    EXPECT_EQ(ReadBigEndian32(stale), o.stored) << o.value;
  }
  const uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  EXPECT_FLOAT_EQ(ReadS15Fixed16(d50), 63190.0f / 65536.0f);
  EXPECT_FLOAT_EQ(ReadS15Fixed16(d50 + 4), 1.0f);
  EXPECT_FLOAT_EQ(ReadS15Fixed16(d50 + 8), 54061.0f / 65536.0f);
  const uint8_t gamma[2] = {0x02, 0x33};
  EXPECT_FLOAT_EQ(ReadU8Fixed8(gamma), 563.0f / 256.0f);
  EXPECT_EQ(ReadBigEndian32(nullptr), 0u);

  uint16_t word = 0x1234;
  SwapBytes16(&word);
  EXPECT_EQ(word, 0x3412);
  uint32_t dword = 0x12345678;
  SwapBytes32(&dword);
  EXPECT_EQ(dword, 0x78563412u);
  EXPECT_EQ(RoundToInt(2.5f), 3.0f);
  EXPECT_EQ(RoundToInt(2.49f), 2.0f);
  float buffer[8];
  EXPECT_EQ(AdvanceByStride(buffer, 4), buffer + 4);
  EXPECT_EQ(AdvanceByStride(buffer, 0), buffer);
}

TEST(FixedPoint, ColorSpaceChannels) {
  const std::pair<const char*, int> cases[] = {{"GRAY", 1}, {"2CLR", 2}, {"XYZ ", 3}, {"Lab ", 3}, {"Luv ", 3},
                                               {"YCbr", 3}, {"Yxy ", 3}, {"RGB ", 3}, {"HSV ", 3}, {"HLS ", 3},
                                               {"CMY ", 3}, {"3CLR", 3}, {"CMYK", 4}, {"4CLR", 4}, {"MCH5", 0}};
  for (const auto& [name, channels] : cases) {
    const uint32_t sig = (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
                         (uint32_t(uint8_t(name[2])) << 8) | uint8_t(name[3]);
    EXPECT_EQ(GetColorSpaceChannels(sig), channels) << name;
  }
}

TEST(Matrices, InverseAndProduct) {
  const double bradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
  double inverse[9];
  double product[9];
  ASSERT_EQ(InvertMatrix3x3Double(bradford, inverse), 0);
  MultiplyMatrix3x3(bradford, inverse, product);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12) << i;

  const float singular[9] = {1, 2, 3, 1, 2, 3, 4, 5, 6};
  float result[9];
  EXPECT_EQ(InvertMatrix3x3(singular, result), 1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(result[i], i % 4 == 0 ? 1.0f : 0.0f);

  const float scale[9] = {2, 0, 0, 0, 4, 0, 1, 0, 1};
  float pixel[4] = {1.0f, 2.0f, 3.0f, 9.0f};
  ApplyMatrix3x3(scale, pixel, 1);
  EXPECT_EQ(pixel[0], 2.0f);
  EXPECT_EQ(pixel[1], 8.0f);
  EXPECT_EQ(pixel[2], 4.0f);
  EXPECT_EQ(pixel[3], 0.0f);
}

TEST(SampleGrids, UnitAndCode16) {
  int count = -1;
  float* grid = MakeUnitSampleGrid(3, 5, &count);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(count, 125);
  // Node 7 = digits (0, 1, 2): channel 0 most significant.
  EXPECT_EQ(grid[7 * 4 + 0], 0.0f);
  EXPECT_EQ(grid[7 * 4 + 1], 0.25f);
  EXPECT_EQ(grid[7 * 4 + 2], 0.5f);
  EXPECT_EQ(grid[7 * 4 + 3], 0.0f);
  CMS_ProfileMemoryManager::Free(grid);

  grid = MakeCode16SampleGrid(3, 17, &count);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(count, 4913);
  EXPECT_EQ(grid[4912 * 4 + 0], 65535.0f);
  EXPECT_EQ(grid[4912 * 4 + 2], 65535.0f);
  EXPECT_EQ(grid[1 * 4 + 2], 4096.0f);
  CMS_ProfileMemoryManager::Free(grid);

  grid = MakeCode16SampleGrid(4, 33, &count);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(count, 33 * 33 * 33 * 33);
  EXPECT_EQ(grid[(count - 1) * 4 + 3], 65535.0f);
  CMS_ProfileMemoryManager::Free(grid);

  for (auto [channels, size] : {std::pair{3, 16}, std::pair{2, 17}, std::pair{5, 17}}) {
    EXPECT_EQ(MakeCode16SampleGrid(channels, size, &count), nullptr);
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(MakeUnitSampleGrid(3, 1, &count), nullptr);
}

TEST(SampleGrids, PcsGridOrderCoversEveryNodeOnce) {
  struct Case {
    uint32_t pcs;
    int precision;
    float top[3];
  };
  const Case cases[] = {{kIccSigXYZ, 2, {1.999969f, 1.999969f, 1.999969f}},
                        {kIccSigXYZ, 1, {1.992188f, 1.992188f, 1.992188f}},
                        {kIccSigLab, 2, {100.390625f, 127.99609f, 127.99609f}},
                        {kIccSigLab, 1, {100.0f, 127.0f, 127.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.precision);
    float* grid = MakePcsSampleGrid(c.pcs, c.precision);
    ASSERT_NE(grid, nullptr);
    const float bottom = c.pcs == kIccSigXYZ ? 0.0f : -128.0f;
    EXPECT_EQ(grid[0], 0.0f);
    EXPECT_EQ(grid[1], bottom);
    EXPECT_EQ(grid[4096 * 4 + 0], c.top[0]);
    EXPECT_EQ(grid[4096 * 4 + 1], bottom);
    EXPECT_EQ(grid[4912 * 4 + 0], c.top[0]);
    EXPECT_EQ(grid[4912 * 4 + 1], c.top[1]);
    EXPECT_EQ(grid[4912 * 4 + 2], c.top[2]);
    // Inner cube: i0 fastest.
    EXPECT_GT(grid[1 * 4 + 0], grid[0]);
    EXPECT_EQ(grid[1 * 4 + 1], bottom);
    std::set<std::tuple<float, float, float>> nodes;
    for (int i = 0; i < kPcsSampleGridNodes; ++i) {
      nodes.insert({grid[i * 4], grid[i * 4 + 1], grid[i * 4 + 2]});
      EXPECT_EQ(grid[i * 4 + 3], 0.0f);
    }
    EXPECT_EQ(nodes.size(), size_t(kPcsSampleGridNodes));
    CMS_ProfileMemoryManager::Free(grid);
  }
  EXPECT_EQ(MakePcsSampleGrid(kIccSigLab, 3), nullptr);
  EXPECT_EQ(MakePcsSampleGrid(kIccSigRGB, 2), nullptr);
}

}  // namespace
