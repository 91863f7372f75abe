// The value syntax of the model data files, case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IniValueParsers.h"
#include "platform/Win32.h"
#include "TrayWord.h"

namespace {

// A writable copy of a value and what a parser left at its cursor.
struct Value {
  explicit Value(std::u16string_view text) : buf(text) { buf.push_back(0); }
  LPWSTR cursor() { return buf.data(); }
  std::u16string buf;
};

// The rest of the value from `p` up to the terminator the parser left.
std::u16string Rest(LPCWSTR p) { return std::u16string(p); }

struct NumberCase {
  const char16_t* text;
  DWORD value;
  const char16_t* rest;  // what follows at the cursor
};

TEST(ParseIniNumber, Cases) {
  const NumberCase cases[] = {
      {u"31", 31, u""},
      {u"0x1F", 31, u""},
      {u"0X1f", 31, u""},
      {u"  7  ", 7, u""},
      {u"", 0, u""},
      {u"abc", 0, u""},
      {u"1 2", 12, u""},        // other characters are skipped
      {u"12,34", 12, u",34"},   // stops at the separator without taking it
      {u"1;2", 1, u""},         // ';' ends the value
      {u"0x10,5", 16, u",5"},
      {u"10x5", 105, u""},      // "0x" counts only before the first digit
      {u"4294967297", 1, u""},  // wraps at 32 bits
      {u"-5", 5, u""},          // no sign
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    Value v(c.text);
    LPWSTR p = v.cursor();
    EXPECT_EQ(ParseIniNumber(&p), c.value);
    EXPECT_EQ(Rest(p), c.rest);
  }
}

TEST(ParseIniSignedNumber, Cases) {
  const struct {
    const char16_t* text;
    LONG value;
  } cases[] = {
      {u"-3", -3}, {u"3", 3}, {u"3-", -3}, {u" - 0x10", -16}, {u"", 0}, {u"-", 0}, {u"2;-1", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    Value v(c.text);
    LPWSTR p = v.cursor();
    EXPECT_EQ(ParseIniSignedNumber(&p), c.value);
  }
}

TEST(ParseIniQuotedString, Cases) {
  const struct {
    const char16_t* text;
    std::u16string expect;
    const char16_t* rest;
  } cases[] = {
      {u"\"Arial\"", u"Arial", u""},
      // The profile API strips quotes around a whole value: taken as the text.
      {u"Arial", u"Arial", u""},
      {u"  Arial Black  ", u"Arial Black", u""},
      {u"\"A, B\",7", u"A, B", u",7"},  // a comma inside quotes is text
      {u"Courier,7", u"Courier", u",7"},
      {u"\"Times\" x,1", u"Times", u",1"},
      {u"\"unclosed", u"unclosed", u""},
      {u"\"\"", u"", u""},
      {u"plain;comment", u"plain", u""},
      {u"\"a;b\"", u"a;b", u""},  // quotes protect a ';'
      // Each escape starts afresh: "\x41\x42" is "AB", not U+0041 U+4142.
      {u"\"\\x41\\x42\"", u"AB", u""},
      {u"\\x4D\\x69\\x6E", u"Min", u""},
      {u"\"\\X4\\x41\"", std::u16string(u"\x04" u"A"), u""},  // one digit, ended by the backslash
      {u"\"\\x414\"", u"A", u""},  // at most two digits
      // A text with escapes consists of its escaped units only.
      {u"\"ab\\x43d\"", u"C", u""},
      {u"\"\\xZZ\"", u"\\xZZ", u""},  // no digit: no escape
      {u"\"\\x82\\xA0\"", std::u16string(u"\x82\xA0"), u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    Value v(c.text);
    LPWSTR p = v.cursor();
    WCHAR out[64];
    std::size_t n = ParseIniQuotedString(&p, out, 64);
    EXPECT_EQ(std::u16string(out, n), c.expect);
    EXPECT_EQ(out[n], 0);
    EXPECT_EQ(Rest(p), c.rest);
  }
}

TEST(ParseIniQuotedString, CutAtCapacity) {
  Value v(u"\"Helvetica\",1");
  LPWSTR p = v.cursor();
  WCHAR out[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(ParseIniQuotedString(&p, out, 5), 4u);
  EXPECT_EQ(std::u16string(out), u"Helv");
  EXPECT_EQ(Rest(p), u",1");
}

TEST(ParseYesNo, Cases) {
  const struct {
    const char16_t* text;
    int value;
  } cases[] = {
      {u"Yes", kYes},         {u"YES", kYes},        {u"  yes", kYes},   {u"No", kNo},
      {u"nO", kNo},           {u"", kYesNoMissing},  {u"Y", kYesNoMissing},  // a lone Y is missing
      {u"Ya", kYesNoMissing}, {u"Nope", kYesNoMissing}, {u"; Yes", kYesNoMissing}, {u"Yes ; note", kYes},
      {u"= Yes", kYes},       {u",Yes", kYesNoMissing},  // the item ends first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    Value v(c.text);
    LPWSTR p = v.cursor();
    EXPECT_EQ(ParseYesNo(&p), c.value);
  }
}

TEST(ParseTrayWord, Cases) {
  const struct {
    const char16_t* text;
    uint32_t word;
  } cases[] = {
      {kDefaultTrayWordText, kDefaultTrayWord},
      {u"tray.12345ampd_ + stk.ud + fin.ud + ejs23l23ps", kDefaultTrayWord},
      {u"TRAY.__________ + STK.__ + FIN.__ + EJS_______", 0},
      {u"TRAY.________DF + STK.U_ + FIN._D + EJS__L__P_", 0x100 | 0x200 | 0x10000 | 0x80000 | 0x10000000},
      // Groups in another order, joined by anything but a comma.
      {u"EJS2______/FIN.U_/STK._D/TRAY.1_________", 0x1000000 | 0x40000 | 0x20000 | 0x1},
      // Tray 1 and A, and an EJS group cut short after its first position.
      {u"TRAY.1____A____ + STK.__ + FIN.__ + EJS2", 0x1 | 0x80 | kEjectGroupFallback},
      // Missing groups add their fallbacks.
      {u"TRAY.12__5AM_D_ + STK.UD", 0x1 | 0x2 | 0x40 | 0x80 | 0x4 | 0x100 | 0x30000 | kFinisherGroupFallback |
                                        kEjectGroupFallback},
      {u"", kTrayGroupFallback | kStackerGroupFallback | kFinisherGroupFallback | kEjectGroupFallback},
      // A wrong character makes the group malformed; its own bits are dropped.
      {u"TRAY.1234XAMPDF + STK.UD + FIN.UD + EJS23L23PS", 0xFF | 0xF0000 | 0x5F000000},
      {u"TRAY.12345AMPD_ + STK.UX + FIN.__ + EJS_______", 0x1FF | kStackerGroupFallback},
      // A '"' is a blank, which no position takes.
      {u"\"TRAY.12345AMPD_\" + STK.U\"", 0x1FF | kStackerGroupFallback | kFinisherGroupFallback |
                                              kEjectGroupFallback},
      {u"TRAY.12345AMPD_ + STK.UD, FIN.__", 0x1FF | 0x30000 | kFinisherGroupFallback | kEjectGroupFallback},
      {u"TRAY.12345AMPD_ + STK.UD + FIN.__ + EJS_______; FIN.UD", 0x1FF | 0x30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    Value v(c.text);
    LPWSTR p = v.cursor();
    EXPECT_EQ(ParseTrayWord(&p), c.word);
  }
}

TEST(ParseTrayWord, StopsAtTheSeparator) {
  Value v(u"TRAY.1_________,9");
  LPWSTR p = v.cursor();
  ParseTrayWord(&p);
  EXPECT_EQ(Rest(p), u",9");
}

TEST(ParseFinisherType, Cases) {
  const struct {
    const char16_t* text;
    uint16_t word;
  } cases[] = {
      {kDefaultFinisherText, 0x1A01},
      {u"PUNCH.23_ + TRAY.12345", 0x1F03},
      {u"PUNCH.___ + TRAY._____", 0},
      {u"punch.__4 + tray.1____", 0x104},
      {u"PUNCH.2X_ + TRAY._____", kPunchGroupFallback},
      {u"PUNCH.___ + TRAY.1", kFinisherTrayGroupFallback},
      {u"TRAY.____5", 0x1000 | kPunchGroupFallback},
      {u"", kPunchGroupFallback | kFinisherTrayGroupFallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    Value v(c.text);
    LPWSTR p = v.cursor();
    EXPECT_EQ(ParseFinisherType(&p), c.word);
  }
}

TEST(ParseIniList, Cases) {
  const struct {
    const char16_t* text;
    int capacity;
    bool isSigned;
    std::vector<int32_t> items;
  } cases[] = {
      {u"0,7,1,2,6", 32, false, {0, 7, 1, 2, 6}},
      {u"", 32, false, {0}},  // an empty text still yields one item
      {u" 1, 2, 3", 32, false, {1, 2, 3}},
      {u"1,2,", 32, false, {1, 2, 0}},
      {u"1;2,3", 32, false, {1}},
      {u"1,0x1F,31", 32, false, {1, 31, 31}},
      {u"1,2,3,4,5", 3, false, {1, 2, 3}},
      {u"3,2,-1,0", 4, true, {3, 2, -1, 0}},
      {u"3,2,-1,0", 4, false, {3, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.text));
    Value v(c.text);
    int32_t out[32];
    int n = ParseIniList(v.cursor(), out, c.capacity, c.isSigned);
    EXPECT_EQ(std::vector<int32_t>(out, out + n), c.items);
  }
}

}  // namespace
