// What the colour engine takes from its ICC library, pinned by type: a
// change of any of these services' names or signatures breaks this file
// before it breaks the engine. Two services are used in another form than
// the bare pointer and the 8-bit file name:
// - profiles load with their size (LoadFromMemory), never sized by their
//   own header (Load with a bare pointer);
// - profile files are read through the platform's file layer, which maps
//   Windows paths, and then loaded from memory, not through LoadFile, which
//   opens host paths.
#include <gtest/gtest.h>

#include <type_traits>

#include "ColorConversion.h"
#include "EngineObjects.h"
#include "Profile.h"
#include "ProfileTagSets.h"

namespace {

template <class Expected, class Actual>
constexpr bool Is(Actual) {
  return std::is_same_v<Expected, Actual>;
}

// Free functions.
static_assert(Is<void (*)(const float*, uint16_t*, int)>(&EncodeLab16Pixels));
static_assert(Is<void (*)(const float*, uint8_t*, int)>(&EncodeLab8Pixels));
static_assert(Is<int (*)(uint32_t)>(&GetColorSpaceChannels));
static_assert(Is<float* (*)(int, int, int*)>(&MakeUnitSampleGrid));
static_assert(Is<float* (*)(int, int, int*)>(&MakeCode16SampleGrid));
static_assert(Is<void (*)(float*, int)>(&ScaleLab16RangeToLab));
static_assert(Is<void (*)(float*, int)>(&ScaleLabToLab16Range));
static_assert(Is<void (*)(uint32_t*)>(&SwapBytes32));
static_assert(Is<ICC_ProfileHeader* (*)(ICC_ProfileHeader*)>(&InitProfileHeader));

// Object roots and counters.
static_assert(std::is_base_of_v<CMS_Unification, CMS_CounterASICTable>);
static_assert(Is<uint32_t (*)()>(&CMS_CounterASICTable::NextId));
static_assert(std::has_virtual_destructor_v<ICC_Profile>);

// The profile object.
static_assert(Is<int (ICC_Profile::*)(uint32_t, float*, int, uint32_t)>(&ICC_Profile::ConvertToPCS));
static_assert(Is<int (ICC_Profile::*)(uint32_t, float*, int, uint32_t)>(&ICC_Profile::ConvertFromPCS));
static_assert(Is<uint32_t (ICC_Profile::*)() const>(&ICC_Profile::GetColorSpace));
static_assert(Is<uint32_t (ICC_Profile::*)() const>(&ICC_Profile::GetPCS));
static_assert(Is<uint32_t (ICC_Profile::*)() const>(&ICC_Profile::GetDeviceClass));
static_assert(Is<void (ICC_Profile::*)(float[3]) const>(&ICC_Profile::GetHeaderIlluminant));
static_assert(Is<int (ICC_Profile::*)() const>(&ICC_Profile::GetLutGridPoints));
static_assert(Is<int (ICC_Profile::*)() const>(&ICC_Profile::GetLutPrecision));
static_assert(Is<int32_t (ICC_Profile::*)() const>(&ICC_Profile::GetRenderingIntent));
static_assert(Is<int32_t (ICC_Profile::*)(int32_t)>(&ICC_Profile::SetRenderingIntent));
static_assert(Is<int (ICC_Profile::*)(const void*, size_t)>(&ICC_Profile::LoadFromMemory));
// Overloaded: the memory-image form must be one of them.
[[maybe_unused]] constexpr int (ICC_Profile::*kLoadImageByPointer)(const void*, int) = &ICC_Profile::Load;
static_assert(Is<int (ICC_Profile::*)(const char*)>(&ICC_Profile::LoadFile));
static_assert(
    Is<int (ICC_Profile::*)(const MatrixProfileTagSet&, const ICC_ProfileHeader&)>(&ICC_Profile::LoadMatrixProfile));
static_assert(
    Is<int (ICC_Profile::*)(const OutputProfileTagSet&, const ICC_ProfileHeader&)>(&ICC_Profile::LoadOutputProfile));

// The tag holders generated profiles fill.
static_assert(Is<int (ICC_supCurve::*)(const ICC_UINT16Vector&)>(&ICC_supCurve::SetCurveData));
static_assert(Is<int (ICC_supDescription::*)(const char*, const char*, const char*, uint32_t, uint16_t)>(
    &ICC_supDescription::SetDescription));
static_assert(Is<int (ICC_supLut::*)(int, int, int, int)>(&ICC_supLut::CreateLut));
static_assert(Is<int (ICC_supLut::*)(const int32_t*, int32_t*) const>(&ICC_supLut::GetGridNode));
static_assert(Is<int (ICC_supLut::*)(const int32_t*, const int32_t*)>(&ICC_supLut::SetGridNode));
static_assert(Is<int (ICC_ttpText::*)(const char*)>(&ICC_ttpText::SetText));
static_assert(Is<int (ICC_ttpXYZ::*)(uint32_t, const float*)>(&ICC_ttpXYZ::SetValues));
static_assert(Is<int (ICC_UINT16Vector::*)(int32_t)>(&ICC_UINT16Vector::Resize));
static_assert(Is<void (ICC_UINT16Vector::*)(int32_t, int32_t)>(&ICC_UINT16Vector::SetAt));
static_assert(std::is_default_constructible_v<ICC_ttpS15Fixed16Chromatic>);

TEST(IccServices, ProfilesComeInGroupsOfThree) {
  // The engine constructs and destroys its chains as one array.
  ICC_Profile* profiles = new (std::nothrow) ICC_Profile[3];
  ASSERT_NE(profiles, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(profiles[i].GetFileName(), "null");
    EXPECT_EQ(profiles[i].GetKind(), kProfileUnsupported);
  }
  delete[] profiles;
}

}  // namespace
