/*
 * Checks the driver's text routines. These are parsing and formatting of fixed-point numbers with
 * a set count of decimals, decimal and digit parsing, and rewriting page-range text into sorted,
 * merged ranges with its error codes.
 */
#include <gtest/gtest.h>

#include <string>

#include "TextRoutines.h"
#include "platform/WinString.h"

namespace {

// Input is scaled to the given decimals, and extra digits are cut rather than rounded: 12.345 with
// 1 decimal gives 123, and 12 with 2 gives 1200. A result of 1 rejects commas, a second point,
// signs and values past LONG, while empty text gives 0.
TEST(TextRoutines, FixedPointParsing) {
  struct Case {
    const char16_t* text;
    int decimals;
    int result;
    LONG value;
  } cases[] = {
      {u"12.345", 1, 0, 123}, {u"12", 2, 0, 1200},  {u"1,2", 1, 1, 0},       {u"0.5", 1, 0, 5},
      {u".05", 2, 0, 5},      {u"215.9", 1, 0, 2159}, {u"1.2.3", 1, 1, 0},   {u"-1", 1, 1, 0},
      {u"", 1, 0, 0},         {u"99999999999", 0, 1, 0}, {u"2147483647", 0, 0, 2147483647},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    LONG v = 0;
    EXPECT_EQ(ParseFixedPoint(c.text, c.decimals, &v), c.result);
    if (c.result == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
  SHORT s = 0;
  // 3276.7 with one decimal is 32767, the largest SHORT, and one tenth more is rejected.
  EXPECT_EQ(ParseFixedPointShort(u"3276.7", 1, &s), 0);
  EXPECT_EQ(s, 32767);
  EXPECT_EQ(ParseFixedPointShort(u"3276.8", 1, &s), 1);
}

TEST(TextRoutines, FixedPointAndDecimalFormatting) {
  struct Case {
    LONG value;
    int decimals;
    const char16_t* want;
  } cases[] = {{2159, 1, u"215.9"}, {5, 2, u"0.05"}, {5, 1, u"0.5"}, {0, 1, u"0.0"},
               {99999, 2, u"999.99"}, {1200, 0, u"1200"}, {100, 2, u"1.00"}};
  for (auto& c : cases) {
    WCHAR out[16];
    // The return is the written length, and at least one integer digit is written: 5 with 2
    // decimals gives 0.05.
    int n = FormatFixedPoint(out, c.value, c.decimals);
    EXPECT_EQ(std::u16string(out), c.want);
    EXPECT_EQ(n, lstrlenW(c.want));
  }
  WCHAR out[16];
  EXPECT_EQ(FormatDecimal(-2147483647 - 1, out), 11);
  EXPECT_EQ(std::u16string(out), u"-2147483648");
  EXPECT_EQ(ParseDecimal(u"  -42x"), -42);
  EXPECT_EQ(ParseDecimal(u"+7"), 7);
  DWORD v = 0;
  // The return counts the digits consumed, stopping at the comma. In the 14-digit case all digits
  // are consumed and the value stops at 0x7FFFFFFF.
  EXPECT_EQ(ParseDigits(u"277,278", &v), 3);
  EXPECT_EQ(v, 277u);
  EXPECT_EQ(ParseDigits(u"x", &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(ParseDigits(u"99999999999999", &v), 14);
  EXPECT_EQ(v, 0x7FFFFFFFu);
}

// Copies the input into a 64-unit buffer but may pass a smaller capacity, so that the no-room case
// can be tested.
std::u16string Normalized(const char16_t* in, int* result, DWORD capacity = 64) {
  WCHAR buf[64];
  lstrcpynW(buf, in, 64);
  *result = NormalizePageRanges(buf, capacity);
  return buf;
}

TEST(TextRoutines, PageRanges) {
  struct Case {
    const char16_t* in;
    int result;
    const char16_t* out;
  } cases[] = {
      {u"5,1-3,2,4", 0, u"1-5"},
      {u"7-", 0, u"7-999"},
      {u"5-3", 0, u"3-5"},
      {u"-3", 0, u"1-3"},  // starts at page 0, which is never written
      {u" 1 - 2 , 9 ", 0, u"1-2,9"},
      {u"1,,3", 0, u"1,3"},
      {u"", 0, u""},
      {u"1-3-5", kPageRangeSyntaxError, u"1-3-5"},
      {u"1;2", kPageRangeSyntaxError, u"1;2"},
      {u"1000", kPageRangeNumberTooLarge, u"1000"},
      {u"2-1000", kPageRangeNumberTooLarge, u"2-1000"},
      {u"999", 0, u"999"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.in));
    // Preset to 99 so that a result never written shows up as a failure.
    int r = 99;
    EXPECT_EQ(Normalized(c.in, &r), c.out);
    EXPECT_EQ(r, c.result);
  }
  PageSet set;
  ASSERT_EQ(ParsePageRanges(u"-", &set), 0);
  EXPECT_TRUE(set.Has(0));
  EXPECT_TRUE(set.Has(999));
  EXPECT_FALSE(set.Has(1000));
  // The canonical text may be longer than the input: no room leaves it unchanged.
  int r = 0;
  // "7-" would become "7-999", which is 5 characters plus a terminator, 6 units, more than the 4
  // allowed.
  EXPECT_EQ(Normalized(u"7-", &r, 4), u"7-");
  EXPECT_EQ(r, kPageRangeNoRoom);
}

}  // namespace
