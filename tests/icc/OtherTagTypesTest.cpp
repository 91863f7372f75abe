// 'XYZ ' and the media white, 'sf32' and 'chad' with the Bradford transform,
// 'pseq', and the tag table builder.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>

#include "AdaptationTag.h"
#include "ColorConversion.h"
#include "SequenceTag.h"
#include "TagBytes.h"
#include "TagTableBuilder.h"
#include "XyzTag.h"

namespace {

using icctest::Bytes;
using icctest::Serialized;
using icctest::TagBytes;
using icctest::Window;

// Builds an 'XYZ ' tag: the signature, a zero reserved word, then 3 * triples s15Fixed16 values
// 0.25, 0.5, 0.75 and so on. Two triples make 8 + 24 = 32 bytes, and the last value of triple 1 is
// 0.25 * 6 = 1.5.
Bytes XyzTag(int triples) {
  TagBytes t;
  t.Sig("XYZ ").U32(0);
  for (int i = 0; i < 3 * triples; ++i) t.S15(0.25 * (i + 1));
  return t.bytes;
}

// Builds an 'sf32' tag from an 8-byte header plus 4 bytes per value, so nine values give 44 bytes.
Bytes Sf32Tag(const std::vector<double>& values) {
  TagBytes t;
  t.Sig("sf32").U32(0);
  for (double v : values) t.S15(v);
  return t.bytes;
}

TEST(XyzTag, SizesMustFitTheCount) {
  const Window w(XyzTag(2));
  struct Case {
    uint64_t window;
    uint32_t consumed;
  };
  // Only windows of 8 + 12k bytes that fit inside the 32-byte tag are read, and then all of the
  // window is consumed. So 8, 20 and 32 hold zero, one and two triples, while 21 and 30 are not
  // whole triples and 7 is shorter than the header.
  for (const Case& c : {Case{20, 20}, Case{21, 0}, Case{30, 0}, Case{32, 32}, Case{8, 8}, Case{7, 0}}) {
    ICC_ttpXYZ xyz;
    EXPECT_EQ(xyz.Read(w.First(c.window)), c.consumed) << c.window;
  }
  ICC_ttpXYZ xyz;
  ASSERT_EQ(xyz.Read(w.All()), 32u);
  float v[3];
  xyz.GetValue(1, v);
  EXPECT_FLOAT_EQ(v[2], 1.5f);
  // Writing back what was read gives the very same bytes.
  EXPECT_EQ(Serialized(xyz), w.image.bytes);

  ICC_ttpXYZ empty;
  empty.GetValue(0, v);  // D50 as stored in s15Fixed16
  EXPECT_EQ(v[0], 0.964202880859375f);
  EXPECT_EQ(v[1], 1.0f);
  EXPECT_EQ(v[2], 0.8249053955078125f);
  // A tag with no triples of its own still reports D50, but it writes nothing at all.
  EXPECT_TRUE(Serialized(empty).empty());

  const float triple[3] = {0.2f, 0.4361f, 1e6f};  // ceiling, and saturation
  // A return of 0 means success; the tag then holds exactly one triple, so it writes the 8-byte
  // header plus 12 bytes.
  ASSERT_EQ(empty.SetValues(1, triple), 0);
  const Bytes bytes = Serialized(empty);
  ASSERT_EQ(bytes.size(), 20u);
  // Encoding rounds up rather than to nearest: 0.2 * 65536 = 13107.2 becomes 13108, and 0.4361 *
  // 65536 ≈ 28580.25 becomes 28581. 1e6 is far beyond the s15Fixed16 range and saturates at
  // 0x7FFFFFFF.
  EXPECT_EQ(ReadBigEndian32(&bytes[8]), 13108u);
  EXPECT_EQ(ReadBigEndian32(&bytes[12]), 28581u);
  EXPECT_EQ(ReadBigEndian32(&bytes[16]), 0x7FFFFFFFu);
}

TEST(MediaWhite, ScalingAndClipping) {
  ICC_ttpXYZMediaWhite white;
  float pixel[4] = {0.5f, 0.5f, 0.5f, 0.0f};
  EXPECT_EQ(white.ToAbsolute(pixel, 1), 1);  // no media white triple
  EXPECT_EQ(white.ClipToReferenceWhite(pixel, 1), 1);
  EXPECT_FLOAT_EQ(pixel[0], 0.5f);
  const float d65[3] = {0.9505f, 1.0f, 1.089f};
  ASSERT_EQ(white.SetValues(1, d65), 0);
  // ToAbsolute multiplies each component by media white / reference white (D50 here), and
  // ToRelative divides by the same ratio, so the round trip returns 0.5.
  ASSERT_EQ(white.ToAbsolute(pixel, 1), 0);
  EXPECT_FLOAT_EQ(pixel[0], 0.5f * (0.9505f / 0.9642f));
  EXPECT_FLOAT_EQ(pixel[2], 0.5f * (1.089f / 0.8249f));
  ASSERT_EQ(white.ToRelative(pixel, 1), 0);
  EXPECT_NEAR(pixel[0], 0.5f, 1e-6f);

  float near[8] = {0.96415f, 1.2f, 0.5f, 0.0f, 0.9640f, 0.99995f, 0.82485f, 0.0f};
  // Components above the reference white are clipped to it (1.2 becomes 1.0). Components just
  // 0.00005 below it are raised to it (0.96415, 0.99995, 0.82485), but 0.9640, which is 0.0002
  // below, and 0.5 are kept.
  ASSERT_EQ(white.ClipToReferenceWhite(near, 2), 0);
  EXPECT_EQ(near[0], 0.9642f);
  EXPECT_EQ(near[1], 1.0f);
  EXPECT_EQ(near[2], 0.5f);
  EXPECT_EQ(near[4], 0.9640f);
  EXPECT_EQ(near[5], 1.0f);
  EXPECT_EQ(near[6], 0.8249f);

  const float zero[3] = {0.0f, 1.0f, 1.0f};
  // A reference white with zero X makes ToAbsolute return 1 and leave the pixel untouched. A zero
  // X in the media white fails ToRelative the same way.
  white.SetReferenceWhite(zero);
  pixel[0] = 0.3f;
  EXPECT_EQ(white.ToAbsolute(pixel, 1), 1);
  EXPECT_FLOAT_EQ(pixel[0], 0.3f);
  const float noX[3] = {0.0f, 1.0f, 1.0f};
  ASSERT_EQ(white.SetValues(1, noX), 0);
  EXPECT_EQ(white.ToRelative(pixel, 1), 1);

  float d50[4] = {0.96411f, 0.9999f, 0.82481f, 0.0f};
  // The same rule against fixed D50: 0.96411 and 0.82481, each 0.00009 below, are raised, while
  // 0.9999, 0.0001 below, is kept.
  ClipToD50(d50, 1);
  EXPECT_EQ(d50[0], 0.9642f);
  EXPECT_EQ(d50[1], 0.9999f);
  EXPECT_EQ(d50[2], 0.8249f);
}

TEST(Sf32, SizesAndValues) {
  const Window w(Sf32Tag({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // A size is accepted only when it is a multiple of 4 and at least the 8-byte header. The count
  // is then (size - 8) / 4, so 40 gives 8 values, while 42 and 7 are refused with 0.
  for (uint64_t size : {44u, 42u, 8u, 7u, 40u}) {
    ICC_ttpS15Fixed16Array array;
    const uint32_t expected = (size % 4 == 0 && size >= 8) ? uint32_t(size) : 0;
    EXPECT_EQ(array.Read(w.First(size)), expected) << size;
    if (expected != 0) {
      EXPECT_EQ(array.GetCount(), int32_t((size - 8) / 4));
    }
  }
  ICC_ttpS15Fixed16Array array;
  ASSERT_EQ(array.Read(w.All()), 44u);
  EXPECT_EQ(Serialized(array), w.image.bytes);
  ICC_ttpS15Fixed16Array copy;
  // CopyTo returns 0, and the copy writes the same bytes as the source.
  ASSERT_EQ(array.CopyTo(copy), 0);
  EXPECT_EQ(Serialized(copy), w.image.bytes);
}

TEST(ChromaticAdaptation, IdentityAndTheSRgbBradfordTag) {
  const float d50[3] = {0.9642f, 1.0f, 0.8249f};
  const Window identity(Sf32Tag({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  ICC_ttpS15Fixed16Chromatic chad;
  EXPECT_EQ(chad.Setup(d50), 1);  // no values yet
  ASSERT_NE(chad.Read(identity.All()), 0u);
  // Setup succeeds once nine values are held. It derives the source white as the white the matrix
  // maps onto d50, which the identity matrix leaves as d50 itself.
  ASSERT_EQ(chad.Setup(d50), 0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(chad.GetSourceWhite()[c], d50[c], 1e-6);
  float pixel[4] = {0.3f, 0.6f, 0.9f, 0.0f};
  chad.ToPCS(pixel, 1);
  EXPECT_NEAR(pixel[0], 0.3f, 1e-6f);
  EXPECT_NEAR(pixel[2], 0.9f, 1e-6f);

  // The second row is twice the first, so the matrix is singular and Setup fails. An eight-value
  // array is read, but Setup refuses it too.
  const Window singular(Sf32Tag({1, 2, 3, 2, 4, 6, 0, 0, 1}));
  ASSERT_NE(chad.Read(singular.All()), 0u);
  EXPECT_EQ(chad.Setup(d50), 1);
  const Window eight(Sf32Tag({1, 0, 0, 0, 1, 0, 0, 0}));
  ASSERT_NE(chad.Read(eight.All()), 0u);
  EXPECT_EQ(chad.Setup(d50), 1);

  // LittleCMS's v4 sRGB holds the Bradford D65 -> D50 matrix, row by row:
  // its source white is D65, and re-adapting by Bradford changes nothing.
  const icctest::Image srgb(icctest::ReadFileBytes(icctest::FixtureProfile("srgb_v4.icc")));
  ASSERT_NE(chad.Read(srgb.Tag(IccSignature("chad"))), 0u);
  ASSERT_EQ(chad.Setup(d50), 0);
  EXPECT_NEAR(chad.GetSourceWhite()[0], 0.95046, 2e-4);
  EXPECT_NEAR(chad.GetSourceWhite()[1], 1.0, 2e-4);
  EXPECT_NEAR(chad.GetSourceWhite()[2], 1.08905, 2e-4);
  for (int column = 0; column < 3; ++column) {
    float unit[4] = {};
    unit[column] = 1.0f;
    chad.ToPCS(unit, 1);
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(unit[row], row == column ? 1.0 : 0.0, 5e-5) << row << column;
    // FromPCS undoes ToPCS, so each unit vector comes back to 1 in its own channel.
    chad.FromPCS(unit, 1);
    EXPECT_NEAR(unit[column], 1.0f, 1e-5f);
  }
  ICC_ttpS15Fixed16Chromatic copy;
  ASSERT_EQ(chad.CopyTo(copy), 0);
  // The copy holds a matrix identical to the source's, compared bit for bit.
  EXPECT_EQ(std::memcmp(copy.GetMatrix(2), chad.GetMatrix(2), 9 * sizeof(float)), 0);
}

TEST(ChromaticAdaptation, BradfordAgreesWithLittleCms) {
  const float d65[3] = {0.95047f, 1.0f, 1.08883f};
  const float d50[3] = {0.9642f, 1.0f, 0.8249f};
  float m[9], inverse[9];
  // BradfordAdaptation fills m with the source-to-destination matrix and inverse with the way
  // back, returning 0 on success. Both are checked against cmsAdaptToIlluminant within 1e-5 and a
  // round trip.
  ASSERT_EQ(BradfordAdaptation(d65, d50, m, inverse), 0);
  const cmsCIEXYZ source = {d65[0], d65[1], d65[2]};
  const cmsCIEXYZ destination = {d50[0], d50[1], d50[2]};
  for (const cmsCIEXYZ& value : {cmsCIEXYZ{0.2, 0.3, 0.4}, cmsCIEXYZ{0.95047, 1.0, 1.08883}, cmsCIEXYZ{0.6, 0.1, 0.05}}) {
    cmsCIEXYZ expected;
    ASSERT_TRUE(cmsAdaptToIlluminant(&expected, &source, &destination, &value));
    float pixel[4] = {float(value.X), float(value.Y), float(value.Z), 0.0f};
    ApplyMatrix3x3(m, pixel, 1);
    EXPECT_NEAR(pixel[0], expected.X, 1e-5);
    EXPECT_NEAR(pixel[1], expected.Y, 1e-5);
    EXPECT_NEAR(pixel[2], expected.Z, 1e-5);
    ApplyMatrix3x3(inverse, pixel, 1);
    EXPECT_NEAR(pixel[0], value.X, 1e-5);
  }
  const float black[3] = {0.0f, 0.0f, 0.0f};
  // A black source white cannot be adapted from, so the call returns 1.
  EXPECT_EQ(BradfordAdaptation(black, d50, m, inverse), 1);
}

TEST(ProfileSequence, ReadSerializeAndLimits) {
  const icctest::Image link(icctest::ReadFileBytes(icctest::FixtureProfile("link_8bit.icc")));
  const ICC_SourceSpan tag = link.Tag(IccSignature("pseq"));
  ICC_ttpProfSeqDesc sequence;
  const uint32_t consumed = sequence.Read(tag);
  ASSERT_NE(consumed, 0u);
  // Index 1 is the second record; index 2 is past the end and yields nullptr.
  ASSERT_EQ(sequence.GetRecordCount(), 2u);
  const ICC_subProfDesc* second = sequence.GetRecord(1);
  EXPECT_EQ(second->manufacturer, IccSignature("KTRV"));
  EXPECT_EQ(second->technology, IccSignature("CRT "));
  ASSERT_EQ(second->modelDescription.GetHeldTypeSignature(), IccSignature("desc"));
  EXPECT_STREQ(second->modelDescription.GetTextDesc()->GetAscii(), "Lab");
  EXPECT_EQ(sequence.GetRecord(2), nullptr);
  // LittleCMS pads each 'desc' to four bytes; this library writes without.
  EXPECT_EQ(consumed, 12u + 2 * 20 + 108 + 105 + 3 + 108 + 102);
  const Bytes bytes = Serialized(sequence);
  // The writer drops those 3 padding bytes, so the written tag is 3 bytes shorter than the one
  // read.
  ASSERT_EQ(bytes.size(), consumed - 3);
  const Window written(bytes);
  ICC_ttpProfSeqDesc again;
  // The written form is read back whole and written again unchanged.
  ASSERT_EQ(again.Read(written.All()), bytes.size());
  EXPECT_STREQ(again.GetRecord(1)->modelDescription.GetTextDesc()->GetAscii(), "Lab");
  EXPECT_EQ(Serialized(again), bytes);

  TagBytes none, fiftyOne;
  none.Sig("pseq").U32(0).U32(0);
  fiftyOne.Sig("pseq").U32(0).U32(51).Zeros(51 * 20);
  const Window wNone(none.bytes), wFiftyOne(fiftyOne.bytes);
  // A count of zero reads and writes the 12-byte header alone.
  EXPECT_EQ(sequence.Read(wNone.All()), 12u);
  EXPECT_EQ(Serialized(sequence).size(), 12u);
  // A count of 51 with only zero-filled 20-byte records behind it is refused.
  EXPECT_EQ(sequence.Read(wFiftyOne.All()), 0u);

  // Records beyond the tag refuse it; descriptions that are not 'desc' are
  // read but never written.
  TagBytes mluc;
  // One record: manufacturer 'KTRV', model 'TEST', 8 zero bytes, technology 'CRT ', then an 'mluc'
  // manufacturer description and a 'desc' model description.
  mluc.Sig("pseq").U32(0).U32(1).Sig("KTRV").Sig("TEST").Zeros(8).Sig("CRT ");
  mluc.Append(icctest::MlucTag({"Maker"})).Append(icctest::DescTag("model"));
  const Window wMluc(mluc.bytes);
  // 12 + 19 = 31 bytes is one byte short of the header plus the record's 20 fixed bytes.
  EXPECT_EQ(sequence.Read(wMluc.First(12 + 19)), 0u);
  EXPECT_EQ(sequence.Read(wMluc.All()), mluc.Size());
  EXPECT_EQ(sequence.GetRecord(0)->manufacturerDescription.GetHeldTypeSignature(), IccSignature("mluc"));
  EXPECT_TRUE(Serialized(sequence).empty());
}

TEST(TagTableBuilder, EntriesCopiesAndShares) {
  TagTableBuilder builder;
  ASSERT_EQ(builder.Create(0), 0);
  // With zero entries, every index is out of range, so both setters return 1.
  EXPECT_EQ(builder.SetSignature(0, 1), 1);
  EXPECT_EQ(builder.SetData(0, "x", 1), 1);

  ASSERT_EQ(builder.Create(6), 0);
  const Bytes block(200, 0x5A);
  // Six entries allow indices 0 through 5 only; 6 and -1 are refused.
  EXPECT_EQ(builder.SetSignature(6, 1), 1);
  EXPECT_EQ(builder.SetSignature(-1, 1), 1);
  ASSERT_EQ(builder.SetSignature(1, IccSignature("A2B0")), 0);
  ASSERT_EQ(builder.SetData(1, block.data(), 200), 0);
  // A null pointer makes the size argument the index of an earlier entry whose data is shared.
  // Entry 3 then reports entry 1's size, share index and data pointer.
  ASSERT_EQ(builder.SetData(3, nullptr, 1), 0);
  EXPECT_EQ(builder.GetEntry(3)->size, 200u);
  EXPECT_EQ(builder.GetShareIndex(3), 1);
  EXPECT_EQ(builder.GetData(3), builder.GetData(1));
  EXPECT_EQ(builder.SetData(3, nullptr, 5), 1);  // only earlier entries
  EXPECT_EQ(builder.SetData(4, nullptr, 3), 1);  // entry 3 itself shares
  EXPECT_EQ(builder.SetData(4, nullptr, 2), 1);  // entry 2 holds nothing
  ASSERT_EQ(builder.SetData(0, "first", 5), 0);
  // Setting data again replaces it, and the size follows the new data (7, not 5).
  ASSERT_EQ(builder.SetData(0, "second!", 7), 0);
  EXPECT_EQ(builder.GetEntry(0)->size, 7u);
  EXPECT_EQ(std::memcmp(builder.GetData(0), "second!", 7), 0);
  // Empty data is accepted and gives size 0.
  ASSERT_EQ(builder.SetData(5, "", 0), 0);
  EXPECT_EQ(builder.GetEntry(5)->size, 0u);
  EXPECT_EQ(builder.GetEntry(1)->offset, 0u);

  // FailingHeap makes allocation number failAt fail. For each of the first three, Create returns 1
  // and leaves no entries, not even the six from before.
  for (long failAt = 0; failAt < 3; ++failAt) {
    icctest::FailingHeap heap(failAt);
    EXPECT_EQ(builder.Create(4), 1);
    EXPECT_EQ(builder.GetCount(), 0);
  }
}

}  // namespace
