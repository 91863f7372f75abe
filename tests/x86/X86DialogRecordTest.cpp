// The exported custom size dialog's parameter in the 32-bit build: its
// layout checks compile here too, and the context sits right after the
// four words, where a caller puts it.
#include <gtest/gtest.h>

#include <cstring>

#include "FreeSizeRequest.h"

namespace {

TEST(X86DialogRecord, TheFreeSizeContextFollowsTheFourWords) {
  unsigned char bytes[sizeof(FreeSizeRequest)] = {};
  const std::int16_t words[4] = {2100, 2970, 1, 1};
  std::memcpy(bytes, words, sizeof words);
  auto* context = reinterpret_cast<SheetContext*>(bytes);
  std::memcpy(bytes + 8, &context, sizeof context);
  FreeSizeRequest request;
  std::memcpy(&request, bytes, sizeof request);
  EXPECT_EQ(request.width, 2100);
  EXPECT_EQ(request.unit, 1);
  EXPECT_EQ(request.context, context);
  EXPECT_EQ(sizeof(FreeSizeRequest), 12u);
}

}  // namespace
