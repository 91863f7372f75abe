// The paper-source pictures of the Setup page: for each model group the
// picture ids by option code and the polygons of the paper-source regions
// in the picture's own pixel grid. The language modules' pictures are drawn
// from the same polygons (package/lang), so the two always agree.
#pragma once

#include <cstdint>

namespace papersource {

// A vertex in the picture's pixel grid; every coordinate in these tables lies between 0 and 130,
// so 16 bits hold them with room to spare.
struct Point {
  std::int16_t x, y;
};

// A non-owning view of a constant Point array with its length; kNone (null, 0) marks a region that
// a group does not have.
struct Polygon {
  const Point* points;
  int count;
};

// The regions of one model group: region 1 (a single point, never
// clickable), region 2 without and with option bit 8, regions 3, 4 and 5
// (region 5 only for the groups with a third optional tray).
struct GroupRegions {
  Polygon region1;
  Polygon region2;
  Polygon region2Bit8;
  Polygon region3;
  // The only region whose polygons differ in outline between option codes: RegionOf picks
  // region2Bit8 for codes with bit 8 set.
  Polygon region4;
  // kNone in every row of kGroupRegions except kGroup24's.
  Polygon region5;
};

// Picture ids by option code 0, 1, 2, 8, 9, 10 (0: no picture of its own),
// and with the variant flag.
struct GroupPictures {
  // Indexed by the column of an option code in kCodes; columns 2 and 5 (codes 2 and 10) are 0 in
  // every row except kGroup24's.
  int ids[6];
  // Read instead of ids when PictureId is asked for the variant; only the kGroup17 and kGroupOther
  // rows differ from their ids.
  int variantIds[6];
};

// Builds a Polygon from an array name, counting its elements with sizeof, so it works only on true
// arrays and not on pointers; it is undefined again right after kGroupRegions.
#define KTRV_POLY(name) {name, static_cast<int>(sizeof(name) / sizeof(name[0]))}

// The single point used as region 1 by kGroup17, kGroup19, kGroup20 and kGroupOther.
inline constexpr Point kPoint31_34[] = {{31, 34}};
// The single point used as region 1 by kGroup21, kGroup22, kGroup24 and kGroup26.
inline constexpr Point kPoint0_0[] = {{0, 0}};

// Model group 17.
inline constexpr Point k17Region2[] = {{79, 71}, {92, 70}, {94, 74}, {115, 69}, {115, 65}, {120, 64}, {120, 74},
                                       {119, 82}, {81, 92},  {79, 90}};
// Starts with the same six vertices as k17Region2, then reaches farther right (up to x 130) and
// lower before closing.
inline constexpr Point k17Region2Bit8[] = {{79, 71},  {92, 70},  {94, 74},  {115, 69}, {115, 65}, {120, 64},
                                           {120, 76}, {127, 75}, {130, 78}, {130, 80}, {126, 83}, {128, 85},
                                           {119, 86}, {113, 86}, {92, 92},  {79, 91}};
inline constexpr Point k17Region3[] = {{80, 99}, {115, 89}, {115, 97}, {80, 108}};
inline constexpr Point k17Region4[] = {{80, 113}, {114, 102}, {114, 113}, {80, 126}};

// Model group 19.
inline constexpr Point k19Region2[] = {{25, 30}, {36, 31}, {35, 35}, {40, 38},  {76, 42},  {78, 41},
                                       {78, 37}, {95, 38}, {97, 37}, {100, 41}, {101, 72}, {30, 59}};
inline constexpr Point k19Region2Bit8[] = {{28, 31}, {35, 31},  {37, 37},  {73, 42}, {78, 40}, {78, 37},
                                           {95, 38}, {97, 37},  {100, 39}, {101, 68}, {82, 76}, {37, 65},
                                           {12, 67}, {6, 65},   {14, 63},  {8, 60},  {15, 51}, {31, 51}};
inline constexpr Point k19Region3[] = {{38, 71}, {99, 83}, {99, 97}, {38, 83}};
inline constexpr Point k19Region4[] = {{40, 93}, {99, 108}, {100, 127}, {41, 110}};

// Model group 20.
inline constexpr Point k20Region2[] = {{24, 32}, {34, 32}, {34, 35},  {37, 38},  {45, 39}, {78, 42},
                                       {78, 37}, {96, 37}, {100, 42}, {101, 71}, {28, 60}};
inline constexpr Point k20Region2Bit8[] = {{27, 32},  {34, 32}, {37, 38}, {76, 42}, {78, 37}, {97, 37},
                                           {100, 42}, {101, 69}, {84, 77}, {37, 68}, {17, 70}, {6, 68},
                                           {15, 66},  {8, 64},  {14, 54}, {30, 54}};
inline constexpr Point k20Region3[] = {{36, 72}, {98, 83}, {99, 98}, {36, 85}};
inline constexpr Point k20Region4[] = {{38, 95}, {99, 109}, {99, 127}, {39, 112}};

// Model groups 21 and 23.
inline constexpr Point k21Region2[] = {{29, 46}, {48, 50},  {48, 54},  {51, 57},  {76, 63},  {88, 65}, {93, 63},
                                       {93, 59}, {117, 63}, {116, 87}, {76, 80},  {46, 73},  {35, 69}, {32, 68}};
inline constexpr Point k21Region2Bit8[] = {
    {33, 47},  {48, 51}, {48, 55},  {52, 57},  {75, 62}, {90, 64}, {93, 60}, {113, 63}, {116, 65}, {116, 83},
    {106, 95}, {90, 93}, {80, 101}, {70, 100}, {71, 99}, {60, 110}, {54, 110}, {53, 107}, {66, 94},  {34, 86},
    {15, 99},  {10, 98}, {10, 95},  {19, 87},  {17, 82}, {23, 77}, {20, 74}, {22, 70},  {33, 63}};
inline constexpr Point k21Region3[] = {{39, 79}, {112, 95}, {112, 105}, {110, 106}, {85, 101},
                                       {85, 98}, {63, 93},  {62, 95},   {39, 89}};
inline constexpr Point k21Region4[] = {{40, 97},  {111, 115}, {111, 129}, {86, 123}, {85, 120},
                                       {66, 115}, {65, 115},  {64, 117},  {41, 111}};

// Model group 22 (region 2 alike with and without option bit 8).
inline constexpr Point k22Region2[] = {{44, 34}, {67, 34},  {67, 41},  {70, 44},  {101, 44},
                                       {105, 42}, {105, 34}, {126, 34}, {126, 73}, {44, 73}};
inline constexpr Point k22Region3[] = {{47, 77}, {123, 77}, {123, 96}, {47, 96}};
inline constexpr Point k22Region4[] = {{47, 93}, {123, 93}, {123, 120}, {47, 120}};

// Model groups 24 and 25.
inline constexpr Point k24Region2[] = {{36, 36}, {109, 45}, {109, 69}, {38, 59}};
inline constexpr Point k24Region2Bit8[] = {{37, 36}, {109, 45}, {108, 65}, {100, 73}, {86, 70}, {78, 75},
                                           {70, 74}, {64, 78},  {57, 77},  {65, 70},  {39, 67}, {28, 73},
                                           {22, 70}, {28, 66},  {25, 63},  {28, 59},  {27, 56}, {37, 51}};
inline constexpr Point k24Region3[] = {{41, 66}, {106, 76}, {106, 86}, {41, 75}};
inline constexpr Point k24Region4[] = {{43, 83}, {106, 94}, {106, 108}, {43, 97}};
inline constexpr Point k24Region5[] = {{44, 105}, {105, 116}, {105, 129}, {44, 118}};

// Model groups 26 to 32.
inline constexpr Point k26Region2[] = {{34, 45}, {68, 51}, {69, 53}, {76, 55}, {77, 53}, {113, 59}, {113, 87}, {36, 72}};
inline constexpr Point k26Region2Bit8[] = {{34, 45}, {114, 59}, {114, 85}, {105, 97}, {81, 93}, {75, 98},
                                           {64, 96}, {57, 102}, {19, 93},  {25, 87},  {19, 87}, {19, 84},
                                           {24, 81}, {24, 77},  {28, 75},  {28, 70},  {34, 70}};
inline constexpr Point k26Region3[] = {{36, 73}, {114, 88}, {114, 103}, {91, 99}, {91, 96}, {60, 89}, {60, 92}, {37, 87}};
inline constexpr Point k26Region4[] = {{39, 97}, {113, 113}, {113, 129}, {91, 124}, {91, 121}, {64, 114}, {64, 117}, {38, 111}};

// Any other model group.
inline constexpr Point kOtherRegion2[] = {{34, 34}, {47, 35}, {47, 40},  {85, 45},  {87, 44},
                                          {89, 40}, {106, 42}, {106, 70}, {34, 61}};
inline constexpr Point kOtherRegion2Bit8[] = {{37, 38},  {47, 38},  {47, 40},  {85, 45}, {89, 44}, {89, 42}, {102, 42},
                                              {106, 43}, {106, 67}, {103, 71}, {25, 61}, {24, 56}, {27, 53}, {37, 54}};
inline constexpr Point kOtherRegion3[] = {{40, 74}, {103, 83}, {103, 96}, {40, 87}};
inline constexpr Point kOtherRegion4[] = {{40, 98}, {102, 107}, {102, 126}, {99, 126}, {99, 125}, {40, 116}};

// Stands for an absent region: RegionOf returns it for region 5 of most groups and for any k
// outside 1..5.
inline constexpr Polygon kNone{nullptr, 0};

// The order of these values is the row order of kGroupRegions and kGroupPictures, which are both
// indexed by Group; kGroupCount sizes both tables.
enum Group { kGroup17, kGroup19, kGroup20, kGroup21, kGroup22, kGroup24, kGroup26, kGroupOther, kGroupCount };

// One row per Group in enum order; kGroup22 passes k22Region2 for both region 2 slots, so option
// bit 8 does not change its region 2.
inline constexpr GroupRegions kGroupRegions[kGroupCount] = {
    {KTRV_POLY(kPoint31_34), KTRV_POLY(k17Region2), KTRV_POLY(k17Region2Bit8), KTRV_POLY(k17Region3),
     KTRV_POLY(k17Region4), kNone},
    {KTRV_POLY(kPoint31_34), KTRV_POLY(k19Region2), KTRV_POLY(k19Region2Bit8), KTRV_POLY(k19Region3),
     KTRV_POLY(k19Region4), kNone},
    {KTRV_POLY(kPoint31_34), KTRV_POLY(k20Region2), KTRV_POLY(k20Region2Bit8), KTRV_POLY(k20Region3),
     KTRV_POLY(k20Region4), kNone},
    {KTRV_POLY(kPoint0_0), KTRV_POLY(k21Region2), KTRV_POLY(k21Region2Bit8), KTRV_POLY(k21Region3),
     KTRV_POLY(k21Region4), kNone},
    {KTRV_POLY(kPoint0_0), KTRV_POLY(k22Region2), KTRV_POLY(k22Region2), KTRV_POLY(k22Region3),
     KTRV_POLY(k22Region4), kNone},
    {KTRV_POLY(kPoint0_0), KTRV_POLY(k24Region2), KTRV_POLY(k24Region2Bit8), KTRV_POLY(k24Region3),
     KTRV_POLY(k24Region4), KTRV_POLY(k24Region5)},
    {KTRV_POLY(kPoint0_0), KTRV_POLY(k26Region2), KTRV_POLY(k26Region2Bit8), KTRV_POLY(k26Region3),
     KTRV_POLY(k26Region4), kNone},
    {KTRV_POLY(kPoint31_34), KTRV_POLY(kOtherRegion2), KTRV_POLY(kOtherRegion2Bit8), KTRV_POLY(kOtherRegion3),
     KTRV_POLY(kOtherRegion4), kNone},
};

#undef KTRV_POLY

// Column of an option code in GroupPictures (codes 0, 1, 2, 8, 9, 10).
inline constexpr int kCodes[6] = {0, 1, 2, 8, 9, 10};

// One row per Group in enum order; kGroup21 and kGroup22 share the same ids, and kGroupOther's
// variant ids equal kGroup19's ids.
inline constexpr GroupPictures kGroupPictures[kGroupCount] = {
    {{411, 412, 0, 413, 414, 0}, {401, 402, 0, 403, 404, 0}},
    {{321, 322, 0, 324, 325, 0}, {321, 322, 0, 324, 325, 0}},
    {{391, 392, 0, 393, 394, 0}, {391, 392, 0, 393, 394, 0}},
    {{431, 432, 0, 433, 434, 0}, {431, 432, 0, 433, 434, 0}},
    {{431, 432, 0, 433, 434, 0}, {431, 432, 0, 433, 434, 0}},
    {{441, 442, 443, 444, 445, 446}, {441, 442, 443, 444, 445, 446}},
    {{452, 453, 0, 454, 455, 0}, {452, 453, 0, 454, 455, 0}},
    {{391, 392, 0, 393, 394, 0}, {321, 322, 0, 324, 325, 0}},
};

// The group of a model's wModelID.
constexpr Group GroupOf(int modelId) {
  // Examples: 23 gives kGroup21, 25 gives kGroup24, 29 gives kGroup26, and 18, 33 or 0 fall
  // through to kGroupOther.
  if (modelId == 17) return kGroup17;
  if (modelId == 19) return kGroup19;
  if (modelId == 20) return kGroup20;
  if (modelId == 21 || modelId == 23) return kGroup21;
  if (modelId == 22) return kGroup22;
  if (modelId == 24 || modelId == 25) return kGroup24;
  if (modelId >= 26 && modelId <= 32) return kGroup26;
  return kGroupOther;
}

// The option code a group knows: 0, 1, 2, 8, 9 or 10; any other code is
// taken as 0.
constexpr int EffectiveCode(Group group, int code) {
  // Codes 2 and 10 are kept only for kGroup24, the one group with a region 5 and with picture ids
  // in those columns; EffectiveCode(kGroup17, 10) is 0, EffectiveCode(kGroup24, 10) is 10, and a
  // code such as 3 is 0 for every group.
  const bool thirdTray = group == kGroup24;
  if (code == 0 || code == 1 || code == 8 || code == 9) return code;
  if (thirdTray && (code == 2 || code == 10)) return code;
  return 0;
}

// Regions of an effective code: 3, 4 or 5.
constexpr int RegionCount(int code) { return code == 1 || code == 9 ? 4 : code == 2 || code == 10 ? 5 : 3; }

// Reduces the code with EffectiveCode, finds that code's column in kCodes and reads the id from
// ids or variantIds; e.g. PictureId(kGroup19, 9, false) finds column 4 and gives 325, while
// PictureId(kGroup17, 2, false) reduces 2 to 0 and gives 411.
constexpr int PictureId(Group group, int code, bool variant) {
  const int effective = EffectiveCode(group, code);
  for (int i = 0; i < 6; ++i)
    if (kCodes[i] == effective) return (variant ? kGroupPictures[group].variantIds : kGroupPictures[group].ids)[i];
  return 0;
}

// Region k (1-based) of a group for an effective code.
constexpr Polygon RegionOf(Group group, int code, int k) {
  // k is not checked against RegionCount here; region 5 of a group without it comes back as kNone,
  // as does any k outside 1..5.
  const GroupRegions& r = kGroupRegions[group];
  switch (k) {
    case 1: return r.region1;
    // Codes 8, 9 and 10 have bit 8 set and get the bit-8 outline; codes 0, 1 and 2 get the plain
    // one.
    case 2: return (code & 8) ? r.region2Bit8 : r.region2;
    case 3: return r.region3;
    case 4: return r.region4;
    case 5: return r.region5;
    default: return kNone;
  }
}

}  // namespace papersource
