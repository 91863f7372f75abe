// The snapshot's base64 codec and the option-name mapping of the vocabulary,
// linked in directly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Base64.h"
#include "SchemaKeywords.h"

namespace {

// Sizes the buffer one past the encoded length and fills it with '?', so the check below proves
// Base64Encode wrote a zero terminator at index n, the returned count that excludes it; the string
// is then cut to n. For "foo": a 5-unit buffer, n = 4, out[4] == 0.
std::u16string Encode(const std::string& bytes) {
  std::u16string out(Base64EncodedLength(bytes.size()) + 1, u'?');
  const std::size_t n =
      Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(), out.size());
  EXPECT_EQ(out[n], 0);
  out.resize(n);
  return out;
}

// The decoder is told only `capacity`; the eight 0xEE bytes after it are a guard that the loop
// checks. The returned count can exceed the capacity because it counts the whole text, so the
// string keeps min(n, capacity) bytes while `counted` reports n: "Zm9vYmFy" into 2 gives "fo" and
// 6.
std::string Decode(const std::u16string& text, std::size_t capacity = 4096, std::size_t* counted = nullptr) {
  std::vector<uint8_t> out(capacity + 8, 0xEE);
  const std::size_t n = Base64Decode(text.data(), text.size(), out.data(), capacity);
  for (std::size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the capacity at " << i;
  if (counted) *counted = n;
  return std::string(out.begin(), out.begin() + static_cast<long>(std::min(n, capacity)));
}

// Breaks a text every `width` characters with `eol`.
std::u16string Wrapped(const std::u16string& text, std::size_t width, const std::u16string& eol) {
  std::u16string out;
  // Every chunk is followed by `eol`, the shorter last one included, so the wrapped text also ends
  // with a line break.
  for (std::size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + eol;
  return out;
}

TEST(Base64, Rfc4648VectorsBothWays) {
  const struct {
    const char* bytes;
    const char16_t* text;
  } cases[] = {{"", u""},           {"f", u"Zg=="},         {"fo", u"Zm8="},        {"foo", u"Zm9v"},
               {"foob", u"Zm9vYg=="}, {"fooba", u"Zm9vYmE="}, {"foobar", u"Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Encode(c.bytes), c.text);
    // Starts at 99 so that the 0 expected for the empty text must really be reported.
    std::size_t counted = 99;
    EXPECT_EQ(Decode(c.text, 64, &counted), c.bytes);
    EXPECT_EQ(counted, std::string(c.bytes).size());
  }
}

TEST(Base64, EncodeRefusesAnOutputThatCannotHoldTheTerminator) {
  const uint8_t bytes[3] = {'f', 'o', 'o'};
  WCHAR out[5] = {u'x', u'x', u'x', u'x', u'x'};
  // "foo" needs four characters plus the terminator. With room for only four, the call returns 0
  // and writes just a terminator at out[0], and out[4], outside the stated size, stays untouched.
  EXPECT_EQ(Base64Encode(bytes, 3, out, 4), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4], u'x');
  EXPECT_EQ(Base64Encode(bytes, 3, out, 5), 4u);
  EXPECT_EQ(std::u16string(out), u"Zm9v");
}

// A whole DEVMODE-sized block: 2,488 characters ending "==", decoded back
// unwrapped, wrapped at 76 with LF and with CRLF (as `base64 -w 76` writes).
TEST(Base64, WholeRecordsRoundTripWithAndWithoutLineBreaks) {
  std::mt19937 random(1864);
  for (int block = 0; block < 3; ++block) {
    std::string bytes(1864, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const std::u16string text = Encode(bytes);
    // 1,864 bytes are 621 whole groups plus one byte, so there are 622 groups of four characters
    // and the last is padded with two '='.
    ASSERT_EQ(text.size(), 2488u);
    EXPECT_EQ(text.substr(2486), u"==");
    for (const std::u16string& form : {text, Wrapped(text, 76, u"\n"), Wrapped(text, 76, u"\r\n")}) {
      std::size_t counted = 0;
      EXPECT_EQ(Decode(form, 1864, &counted), bytes);
      EXPECT_EQ(counted, 1864u);
    }
  }
}

// Truncated input: only whole groups count, and nothing is written past the
// capacity however long the text is; counting alone (no output) gives the
// same number as decoding.
TEST(Base64, TruncatedTextsAndSmallOutputsStayInBounds) {
  const std::u16string text = u"Zm9vYmFy";
  const struct {
    std::size_t chars, capacity, counted;
    const char* bytes;
  } cases[] = {{7, 64, 3, "foo"},  {5, 64, 3, "foo"},    {3, 64, 0, ""},     {8, 2, 6, "fo"},
               {8, 0, 6, ""},      {6, 64, 3, "foo"},    {4, 1, 3, "f"}};
  // Only whole four-character groups decode: 7 or 5 characters give "foo" and 3, 3 characters give
  // nothing, and a capacity of 1 keeps "f" but still counts 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chars) + " chars into " + std::to_string(c.capacity));
    std::size_t counted = 0;
    EXPECT_EQ(Decode(text.substr(0, c.chars), c.capacity, &counted), c.bytes);
    EXPECT_EQ(counted, c.counted);
    EXPECT_EQ(Base64Decode(text.data(), c.chars, nullptr, 0), c.counted);
  }
  // A null text gives 0 whatever length is claimed.
  EXPECT_EQ(Base64Decode(nullptr, 8, nullptr, 0), 0u);
}

TEST(OptionNames, PaperNamesWithAndWithoutARow) {
  const struct {
    const char16_t* name;
    int paperId;
  } cases[] = {
      {u"ISOA4", 9},           {u"NorthAmericaLetter", 1}, {u"User0000000269", 269},
      {u"User0000000300", 300}, {u"User0000000277", 277},   {u"User000000030x", 1},
      {u"User00000003 0", 1},  {u"User000000-300", 1},     {u"UnknownPaper", 1},
      {u"User00000000300", 1}, {u"", 1},
  };
  // Only "User" followed by exactly ten decimal digits reads back as that number; eleven digits, a
  // letter, a space, a sign, an unknown name or an empty one all give 1.
  for (const auto& c : cases) EXPECT_EQ(PaperIdFromOptionName(c.name), c.paperId) << c.paperId;
}

TEST(OptionNames, RowsReadBackToTheirOwnValues) {
  for (const SourceOptionRow& row : SourceOptionRows) {
    // Rows may share a source id; only the row that SourceOptionName returns for that id, compared
    // by address, has to map back to it.
    if (&row == &SourceOptionName(row.sourceId)) {
      EXPECT_EQ(SourceIdFromOptionName(row.name.Text()), row.sourceId);
    }
  }
  EXPECT_EQ(SourceIdFromOptionName(u"NoSuchTray"), 7);
  // An id without a row yields the first row, while a name without a row gives 7.
  EXPECT_EQ(&SourceOptionName(9999), &SourceOptionRows[0]);
  for (const MediaTypeOptionRow& row : MediaTypeOptionRows)
    EXPECT_EQ(MediaTypeIdFromOptionName(row.name.Text()), MediaTypeOptionFor(row.mediaTypeId).mediaTypeId);
  for (const DuplexOptionRow& row : DuplexOptionRows) EXPECT_EQ(DuplexFromOptionName(row.name.Text()), row.dmDuplex);
  EXPECT_EQ(DuplexFromOptionName(u"onesided"), 0);
  for (int r = 0; r < kResolutionOptionCount; ++r)
    if (!ResolutionOptionRows[r].Empty()) {
      EXPECT_EQ(ResolutionRowFromOptionName(KeywordText(ResolutionOptionRows[r].keyword)), r);
    }
  EXPECT_EQ(ResolutionRowFromOptionName(u""), -1);
}

TEST(OptionNames, TicketNumbers) {
  const struct {
    const char16_t* text;
    int32_t value;
  } cases[] = {{u"210000", 210000}, {u"  42", 42},     {u"-7", -7},         {u"+5", 5},
               {u"12abc", 12},      {u"abc", 0},       {u"", 0},            {u"99999999999", INT32_MAX},
               {u"-99999999999", INT32_MIN}, {u"\t\n 3 ", 3}};
  // Leading whitespace is skipped, one sign is taken, digits are read up to the first non-digit,
  // no digits give 0, and overflow saturates at the int32 limits.
  for (const auto& c : cases) EXPECT_EQ(ParseTicketNumber(c.text), c.value);
}

}  // namespace
