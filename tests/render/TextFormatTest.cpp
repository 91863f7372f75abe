// The DLL's own formatters: every directive of FormatText, the width rule,
// bounded output, and FormatTenths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TextFormat.h"

namespace {

struct FormatCase {
  const char* title;
  const char* format;
  std::initializer_list<FormatArgument> arguments;
  const char* expected;
};

TEST(FormatText, Directives) {
  const FormatCase cases[] = {
      {"plain text", "@PJL SET QTY=", {}, "@PJL SET QTY="},
      {"decimal", "%d", {42}, "42"},
      {"negative decimal", "%d", {-42}, "-42"},
      {"width pads with zeros", "%4d", {7}, "0007"},
      {"width is a minimum", "%4d", {12345}, "12345"},
      {"width counts the sign", "%4d", {-5}, "-005"},
      {"width stays for later d", "%4d-%d", {7, 8}, "0007-0008"},
      {"second digit replaces the first", "%45d", {3}, "00003"},
      {"unsigned", "%u", {-1}, "4294967295"},
      {"long", "%l", {-12}, "-12"},
      {"long ignores the width", "%4d %l", {1, 2}, "0001 2"},
      {"hex, two digits at least", "%x", {10}, "0A"},
      {"hex upper case", "%X", {0xBEEF}, "BEEF"},
      {"hex of zero", "%x", {0}, "00"},
      {"character", "%c", {'Q'}, "Q"},
      {"text", "NAME = \"%s\"", {"Report"}, "NAME = \"Report\""},
      {"null text", "[%s]", {static_cast<const char*>(nullptr)}, "[]"},
      {"boolean", "%b %b", {0, 3}, "false true"},
      {"fixed point whole", "%f", {0x300}, "3"},
      {"fixed point half", "%f", {0x180}, "1.5"},
      {"fixed point thousandths", "%f", {0x101}, "1.004"},
      {"fixed point near one", "%f", {0x1FF}, "1.996"},
      {"fixed point negative", "%f", {-0x180}, "-1.5"},
      {"percent", "100%%", {}, "100%"},
      {"unknown letter takes no argument", "%q%d", {5}, "q5"},
      {"percent at the end", "abc%", {}, "abc"},
      {"width then the end", "abc%4", {}, "abc"},
      {"missing argument", "%d|%s|", {}, "0||"},
      {"argument of the other kind", "%d|%s", {"text", 5}, "0|"},
      {"the secure-print line", "%4d PERMANENT=%s", {7, "ONCE"}, "0007 PERMANENT=ONCE"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.title);
    char out[64];
    std::memset(out, 0xAA, sizeof out);
    const std::size_t length = FormatText(out, sizeof out, c.format, c.arguments);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(length, std::strlen(c.expected));
  }
}

TEST(FormatText, OutputIsBounded) {
  char out[8];
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(FormatText(out, 5, "%s and more", {"text"}), 4u);
  EXPECT_STREQ(out, "text");
  EXPECT_EQ(static_cast<unsigned char>(out[5]), 0xAA);
  EXPECT_EQ(FormatText(out, 1, "abc"), 0u);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(FormatText(nullptr, 0, "abc"), 0u);
}

TEST(FormatTenths, OneDigitAfterThePoint) {
  struct Case {
    uint32_t value;
    const char* expected;
  } cases[] = {{0, "0.0"}, {5, "0.5"}, {10, "1.0"}, {39, "3.9"}, {85, "8.5"}, {1234, "123.4"}, {99999, "9999.9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char out[16];
    FormatTenths(out, sizeof out, c.value);
    EXPECT_STREQ(out, c.expected);
  }
  char small[4];
  FormatTenths(small, sizeof small, 1234);
  EXPECT_STREQ(small, "123");
}

}  // namespace
