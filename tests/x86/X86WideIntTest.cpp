// The 32-bit build's two-word 128-bit integer (the rasterisers' exact
// products and divisions of 64-bit coordinates): products divided back
// give their factors and remainders, with the built-in type's signs.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/WideInt.h"

namespace {

using platform::WideInt;

TEST(WideInt, ProductsDivideBackWithTruncatingSigns) {
  const int64_t factors[] = {1, 3, 16, 1000003, 0x7FFFFFFF, int64_t{1} << 40, (int64_t{1} << 62) - 57};
  const int64_t divisors[] = {1, 7, 16, 0x10001, int64_t{1} << 33, (int64_t{1} << 61) + 3};
  for (int64_t p : factors)
    for (int64_t q : divisors)
      for (int64_t r : {int64_t{0}, int64_t{1}, q - 1})
        for (int sp : {1, -1})
          for (int sq : {1, -1}) {
            if (r >= q) continue;
            const int64_t s = sp * sq;  // the sign of the product, and so of the dividend
            SCOPED_TRACE(std::to_string(sp * p) + " * " + std::to_string(sq * q) + " + " + std::to_string(s * r));
            // a = p q + r with the remainder taking the dividend's sign.
            const WideInt a = WideInt(sp * p) * WideInt(sq * q) + WideInt(s * r);
            EXPECT_TRUE(a / WideInt(sq * q) == WideInt(sp * p));
            EXPECT_TRUE(a % WideInt(sq * q) == WideInt(s * r));
            EXPECT_EQ(a < WideInt(0), s < 0);
          }
}

TEST(WideInt, NarrowsAndCompares) {
  const WideInt big = WideInt(int64_t{1} << 62) * WideInt(8);  // 2^65
  EXPECT_TRUE(big > WideInt(INT64_MAX));
  EXPECT_TRUE(-big < WideInt(INT64_MIN));
  EXPECT_EQ(static_cast<int64_t>(big / WideInt(16)), int64_t{1} << 61);
  EXPECT_EQ(static_cast<int32_t>(WideInt(-5) / WideInt(2)), -2);
  EXPECT_EQ(static_cast<int32_t>(WideInt(-5) % WideInt(2)), -1);
  WideInt n(10);
  --n;
  EXPECT_TRUE(n == WideInt(9));
}

}  // namespace
