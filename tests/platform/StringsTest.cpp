#include <gtest/gtest.h>

#include "platform/Win32.h"

namespace {

using platform::FormatW;

TEST(Strings, FormatterConversions) {
  struct Case {
    std::u16string got, want;
  } cases[] = {
      {FormatW(u"Paper%d", 277), u"Paper277"},
      {FormatW(u"%4d|%-4d|%04d", 7, 7, -7), u"   7|7   |-007"},
      {FormatW(u"W%07lu", 42u), u"W0000042"},
      {FormatW(u"WMK%d", -1), u"WMK-1"},
      {FormatW(u"%s %s x %smm", u"A5W", u"148.0", u"210.0"), u"A5W 148.0 x 210.0mm"},
      {FormatW(u"%.3s|%5s|%-5s|", u"abcdef", u"ab", u"ab"), u"abc|   ab|ab   |"},
      {FormatW(u"%S", "narrow"), u"narrow"},
      {FormatW(u"%x %X %#x", 255u, 255u, 255u), u"ff FF 0xff"},
      {FormatW(u"100%% %c", u'Z'), u"100% Z"},
      {FormatW(u"%I64d", -5000000000LL), u"-5000000000"},
      {FormatW(u"%q stays"), u"%q stays"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Strings, BoundedFormattersCutAndTerminate) {
  WCHAR buf[8];
  EXPECT_EQ(wnsprintfW(buf, 8, u"%s", u"0123456789"), -1);
  EXPECT_EQ(std::u16string(buf), u"0123456");
  EXPECT_EQ(wnsprintfW(buf, 8, u"%d", 1234), 4);
  std::u16string big(2000, u'x');
  WCHAR wide[1100];
  EXPECT_EQ(wsprintfW(wide, u"%s", big.c_str()), 1023);
  EXPECT_EQ(lstrlenW(wide), 1023);
}

TEST(Strings, CopyAndCompare) {
  WCHAR buf[4];
  lstrcpynW(buf, u"abcdef", 4);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(lstrcmpiW(u"Ktrv_UI.dll", u"KTRV_UI.DLL"), 0);
  EXPECT_EQ(lstrcmpiW(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
  EXPECT_LT(lstrcmpiW(u"abc", u"ABD"), 0);
  EXPECT_GT(lstrcmpiW(u"abcd", u"ABC"), 0);
  EXPECT_NE(lstrcmpW(u"abc", u"ABC"), 0);
}

TEST(Strings, CodePages) {
  WCHAR w[16];
  // Windows-1252 maps 0x80 to the euro sign and 0xE9 to e-acute.
  int n = MultiByteToWideChar(1252, 0, "\x80\xe9", 2, w, 16);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(w[0], 0x20AC);
  EXPECT_EQ(w[1], 0x00E9);
  char a[16];
  BOOL usedDefault = FALSE;
  n = WideCharToMultiByte(1252, 0, u"\u20ac\u3042", 2, a, 16, nullptr, &usedDefault);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(static_cast<unsigned char>(a[0]), 0x80);
  EXPECT_EQ(a[1], '?');
  EXPECT_TRUE(usedDefault);
  // Size query with -1 counts the terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xe6\x97\xa5", -1, nullptr, 0), 2);
  EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16("\xf0\x9f\x96\xa8 ok")), "\xf0\x9f\x96\xa8 ok");
  // Too small a buffer fails rather than cutting.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 6, w, 3), 0);
}

}  // namespace
