// The monochrome model's table image against the colour one: only the
// three-ink lookup tables differ, and they give grey output.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "TableImage.h"

namespace {

using ktrv::colourdata::kLutSetFourInks;
using ktrv::colourdata::kLutSetThreeInks;
using ktrv::colourdata::TableImage;

// Reads the whole file and returns null unless its length is exactly sizeof(TableImage), so tests
// can compare any two images byte by byte.
std::unique_ptr<TableImage> ReadImage(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file reads as empty and also ends here with null.
  if (bytes.size() != sizeof(TableImage)) return nullptr;
  auto image = std::make_unique<TableImage>();
  std::memcpy(image.get(), bytes.data(), bytes.size());
  return image;
}

TEST(GreyTables, OnlyTheThreeInkTablesDifferAndTheyGiveGreyOutput) {
  // Both images must load; ASSERT stops the test before either pointer is dereferenced.
  const auto colour = ReadImage(KTRV_COLOUR_TABLE_IMAGE);
  const auto grey = ReadImage(KTRV_GREY_TABLE_IMAGE);
  ASSERT_TRUE(colour && grey);
  // Byte comparisons show the other table, the four-ink lookup tables, the black tables and the
  // density fit data are identical in both images.
  EXPECT_EQ(std::memcmp(&colour->other, &grey->other, sizeof colour->other), 0);
  EXPECT_EQ(std::memcmp(&colour->ccmLut[kLutSetFourInks], &grey->ccmLut[kLutSetFourInks],
                        sizeof colour->ccmLut[kLutSetFourInks]),
            0);
  EXPECT_EQ(std::memcmp(&colour->black, &grey->black, sizeof colour->black), 0);
  EXPECT_EQ(std::memcmp(&colour->datarfC, &grey->datarfC, sizeof colour->datarfC), 0);
  for (const CcmLutTable& table : grey->ccmLut[kLutSetThreeInks]) {
    // The pointer difference gives the table's index, pairing each grey table with the colour
    // table at the same position.
    const CcmLutTable& same = colour->ccmLut[kLutSetThreeInks][&table - grey->ccmLut[kLutSetThreeInks]];
    EXPECT_EQ(table.greyFlag, 1);
    EXPECT_EQ(std::memcmp(table.axis, same.axis, sizeof table.axis), 0);
    EXPECT_EQ(std::memcmp(table.gamutSamples, same.gamutSamples, sizeof table.gamutSamples), 0);
    // One K level per lightness, darker below; paper white prints nothing,
    // L* 0 (below the K solid) full.
    int previous = 256;
    // Only the lightness index decides the output: the level read at a* = b* = 0 must recur at
    // every a*, b* node of that plane.
    for (int l = 0; l < CCMLUT_GRID; ++l) {
      const BYTE level = table.nodes[l][0][0][0];
      // previous starts at 256 so the first level always passes; after that each lighter plane may
      // only hold the same or less.
      EXPECT_LE(level, previous) << l;
      previous = level;
      for (int a = 0; a < CCMLUT_GRID; ++a)
        for (int b = 0; b < CCMLUT_GRID; ++b) {
          const BYTE* node = table.nodes[l][a][b];
          // The first three channels carry the same level and the fourth stays zero; ASSERT stops
          // at the first node that differs.
          ASSERT_TRUE(node[0] == level && node[1] == level && node[2] == level && node[3] == 0) << l << a << b;
        }
    }
    // The darkest plane prints full level 255 and the lightest prints nothing.
    EXPECT_EQ(table.nodes[0][0][0][0], 255);
    EXPECT_EQ(table.nodes[CCMLUT_GRID - 1][0][0][0], 0);
  }
}

}  // namespace
