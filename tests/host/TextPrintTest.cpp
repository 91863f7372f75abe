// Plain text files: their decoding and layout, and ktrv-print printing them
// on the installed sample printers, read back by the independent decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "JobDecoder.h"
#include "PngImage.h"
#include "SamplePage.h"
#include "TextPages.h"
#include "platform/Control.h"

namespace {

using ktrvprint::TextPage;

std::vector<TextPage> Layout(const std::string& utf8, int columns, int rows) {
  std::size_t invalid = 0;
  return ktrvprint::LayoutText(ktrvprint::DecodeUtf8(utf8, invalid), columns, rows);
}

TEST(TextLayout, LinesTabsWrapsAndPages) {
  struct Case {
    const char* name;
    std::string text;
    int columns, rows;
    std::vector<TextPage> pages;
  } cases[] = {
      {"empty file: one blank page", "", 20, 5, {{}}},
      {"LF, CR LF and CR end lines", "a\r\nb\rc\n\nd", 20, 5, {{"a", "b", "c", "", "d"}}},
      {"tabs stop every eight columns", "\tx\nab\tc\n1234567\t8", 20, 5, {{"        x", "ab      c", "1234567 8"}}},
      {"a tab past the width goes on the next line", "abcdefghij\tk", 12, 5, {{"abcdefghij", "k"}}},
      {"wrapped at the last space that fits", "hello world again", 11, 5, {{"hello world", "again"}}},
      {"the rest carried over without the space", "hello world again", 8, 5, {{"hello", "world", "again"}}},
      {"a space at the wrap is dropped", "abcd efgh", 4, 5, {{"abcd", "efgh"}}},
      {"cut where there is no space", "abcdefghij", 4, 5, {{"abcd", "efgh", "ij"}}},
      {"leading spaces are no place to wrap", "    abcdefgh", 8, 5, {{"    abcd", "efgh"}}},
      {"full pages go on to the next", "1\n2\n3\n4\n5", 20, 2, {{"1", "2"}, {"3", "4"}, {"5"}}},
      {"a form feed starts a page", "a\fb\f\fc\f", 20, 5, {{"a"}, {"b"}, {}, {"c"}}},
      {"a form feed after a full page adds no blank one", "1\n2\f3", 20, 2, {{"1", "2"}, {"3"}}},
      {"byte-order mark, controls and trailing spaces dropped", "\xEF\xBB\xBF" "a\x01\x7F" "b   \n", 20, 5, {{"ab"}}},
      {"characters count as one column each", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80!", 3, 5,
       {{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80!"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Layout(c.text, c.columns, c.rows), c.pages);
  }
  // Nonsense sizes still give a page, a character per line.
  EXPECT_EQ(Layout("ab", 0, 0), (std::vector<TextPage>{{"a"}, {"b"}}));
}

TEST(TextLayout, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string text;
    std::size_t invalid;
  } cases[] = {
      {"valid", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600", 0},
      {"lone continuation byte", "a\x80" "b", U"a\uFFFDb", 1},
      {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD", 2},
      {"overlong three-byte form", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD", 3},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", 4},
      {"cut short before a letter", "\xE2\x82x", U"\uFFFDx", 2},
      {"cut short at the end", "x\xF0\x9F\x98", U"x\uFFFD", 3},
      {"never a lead byte", "\xFF\xFE", U"\uFFFD\uFFFD", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t invalid = 99;
    EXPECT_EQ(ktrvprint::DecodeUtf8(c.bytes, invalid), c.text);
    EXPECT_EQ(invalid, c.invalid);
  }
}

// A file is refused as no text when more than a third of its characters
// are control characters (breaks and tabs aside) or bytes that are not
// UTF-8; the reason names each kind as what it is.
TEST(TextLayout, MoreThanAThirdNotTextIsRefusedNamingWhatItIs) {
  const std::string ctrl = "\x01\x02\x1B\x7F\xC2\x85";  // C0, DEL and a C1 control (U+0085)
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;  // empty: printed
  } cases[] = {
      {"a third control characters prints", std::string(10, 'a') + std::string(5, '\x01'), ""},
      {"40 % control characters is refused", std::string(9, 'a') + std::string(6, '\x01'),
       "6 of its 15 characters are control characters"},
      {"every kind of control counts", "abcdefg" + ctrl, "5 of its 12 characters are control characters"},
      {"breaks and tabs are text", std::string(4, 'a') + "\n\r\t\f\r\n\t\t", ""},
      {"40 % not UTF-8 is refused", std::string(9, 'a') + std::string(6, '\xFF'),
       "6 of its 15 characters are not UTF-8 text"},
      {"both kinds are counted apart", std::string(7, 'a') + "\x01\x02\x03\xFF\xFE",
       "3 of its 12 characters are control characters and 2 are not UTF-8 text"},
      {"a NUL refuses any file", std::string(50, 'a') + std::string(1, '\0'), "it holds NUL bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ktrvprint::TextFile file;
    file.text = ktrvprint::DecodeUtf8(c.bytes, file.invalidBytes);
    const std::string reason = ktrvprint::NotTextReason(file);
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    }
  }
}

class TextPrintTest : public ktrvtest::InstalledDriverTest {
 protected:
  std::string WriteText(const std::string& name, const std::string& bytes) {
    const std::string path = Root() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  jobdecoder::DecodedJob Print(const std::string& arguments, const std::string& files, std::string* output = nullptr,
                               int* status = nullptr) {
    int exit = -1;
    const std::string out = jobdecoder::RunShell(std::string(KTRV_PRINT_COMMAND) + " --sandbox '" + Root() + "' " +
                                                     arguments + " --output 'C:\\text.prn' " + files,
                                                 &exit);
    if (output) *output = out;
    if (status) *status = exit;
    jobdecoder::DecodedJob job;
    if (exit != 0) {
      job.status = -2;
      job.errors = out;
      return job;
    }
    return jobdecoder::DecodeJob(platform::MapPath(u"C:\\text.prn"), true);
  }
};

// Rows of a plane with ink, gathered into bands of touching rows:
// [first, last] of each.
std::vector<std::pair<int, int>> InkBands(const jobdecoder::DecodedPlane& plane) {
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < plane.height; ++y) {
    bool ink = false;
    for (int x = 0; x < plane.width && !ink; ++x) ink = plane.At(x, y) != 0;
    if (!ink) continue;
    if (!bands.empty() && bands.back().second == y - 1)
      bands.back().second = y;
    else
      bands.emplace_back(y, y);
  }
  return bands;
}

// Columns with ink within rows [top, bottom]: the runs of touching columns.
std::vector<std::pair<int, int>> InkRuns(const jobdecoder::DecodedPlane& plane, int top, int bottom) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < plane.width; ++x) {
    bool ink = false;
    for (int y = top; y <= bottom && !ink; ++y) ink = plane.At(x, y) != 0;
    if (!ink) continue;
    if (!runs.empty() && runs.back().second == x - 1)
      runs.back().second = x;
    else
      runs.emplace_back(x, x);
  }
  return runs;
}

// A text file at 600 dpi in plane mode: black glyphs in K alone, one band of
// ink per line of text where the layout puts it, each capital a glyph of
// its own, a tab's indent, a blank line's gap, and a long line wrapped.
TEST_F(TextPrintTest, TextFileDecodesToBlackGlyphsInKAlone) {
  const std::string longLine(150, 'I');
  const std::string text = WriteText("notes.txt", "HHHHHHHHHH\r\n\tIIII\n\nEFT LTE\n" + longLine + "\n");
  const jobdecoder::DecodedJob job = Print("--paper A4 --resolution 600 --color --mode plane", "'" + text + "'");
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.status, 0) << job.errors;
  ASSERT_EQ(job.pages.size(), 1u);
  const auto& planes = job.pages[0].planes;
  ASSERT_TRUE(planes.count('K'));
  for (char ink : {'C', 'M', 'Y'})
    if (planes.count(ink)) {
      EXPECT_FALSE(planes.at(ink).AnyInk()) << ink << " under black text";
    }
  const jobdecoder::DecodedPlane& k = planes.at('K');

  // Five lines of text (the long one wrapped into two) in five bands.
  const auto bands = InkBands(k);
  ASSERT_EQ(bands.size(), 5u);
  const int pitch = bands[1].first - bands[0].first;  // one line
  EXPECT_GT(pitch, 70);                                 // 10 points at 600 dpi: 83 pixels per em
  EXPECT_LT(pitch, 120);
  EXPECT_NEAR(bands[2].first - bands[1].first, 2 * pitch, 2) << "the blank line's gap";
  EXPECT_NEAR(bands[3].first - bands[2].first, pitch, 2);
  EXPECT_NEAR(bands[4].first - bands[3].first, pitch, 2);

  // Each capital of the first line is a glyph of its own, evenly spaced.
  const auto first = InkRuns(k, bands[0].first, bands[0].second);
  ASSERT_EQ(first.size(), 10u);
  const int cell = (first[9].first - first[0].first) / 9;
  EXPECT_GT(cell, 40);  // DejaVu Sans Mono: 0.6 em
  EXPECT_LT(cell, 60);
  for (int i = 1; i < 10; ++i) EXPECT_NEAR(first[i].first - first[i - 1].first, cell, 1);
  // The tab indents the second line by eight cells; its I's are four strokes.
  const auto second = InkRuns(k, bands[1].first, bands[1].second);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_NEAR(second[0].first - first[0].first, 8 * cell, 12);
  // "EFT LTE": six glyphs, a cell's gap where the space is.
  const auto third = InkRuns(k, bands[2].first, bands[2].second);
  ASSERT_EQ(third.size(), 6u);
  EXPECT_GT(third[3].first - third[2].second, cell);
  // The long line fills the page's width and goes on on the next line.
  const auto wrapped = InkRuns(k, bands[3].first, bands[3].second);
  const auto rest = InkRuns(k, bands[4].first, bands[4].second);
  EXPECT_GT(wrapped.back().second - wrapped.front().first, k.width * 8 / 10);
  EXPECT_EQ(wrapped.size() + rest.size(), 150u);
}

// What is printed in each resolution, colour mode and drawing mode the
// command offers, alone and after an image, N-up and duplex among them: the
// job decodes with the pages the text makes (60 lines: two pages of an
// envelope, about 50 lines each), and every page has ink.
TEST_F(TextPrintTest, EveryModePrintsTheTextsPages) {
  std::string text;
  for (int line = 1; line <= 60; ++line) text += "Line " + std::to_string(line) + "\tof a text of two pages.\n";
  const std::string file = "'" + WriteText("two-pages.txt", text) + "'";
  std::string error;
  const std::string image = Root() + "/page.png";
  ASSERT_TRUE(ktrvprint::SavePng(image, ktrvprint::DrawSamplePage(200, 283), error)) << error;
  struct Case {
    const char* arguments;
    bool withImage;
    std::size_t pages;
  } cases[] = {
      {"--resolution 600 --color --mode banding", false, 2},
      {"--resolution 300 --color --mode plane", false, 2},
      {"--resolution 600x1200 --mono --mode plane", false, 2},
      {"--resolution 600-2bit --color --mode plane", false, 2},
      {"--resolution 600-2bit --mono --mode banding", false, 2},
      {"--resolution 600 --color --mode plane --duplex long", true, 3},
      {"--resolution 600 --color --mode banding --nup 2", true, 2},
      {"--printer 'Sample Mono Printer' --resolution 600 --mode plane", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const jobdecoder::DecodedJob job =
        Print(std::string("--paper 'Envelope DL' ") + c.arguments, c.withImage ? "'" + image + "' " + file : file);
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(job.status, 0) << job.errors;
    ASSERT_EQ(job.pages.size(), c.pages);
    for (const auto& page : job.pages) {
      EXPECT_EQ(page.endType, "0xFF");
      ASSERT_TRUE(page.planes.count('K'));
      EXPECT_TRUE(page.planes.at('K').AnyInk());
    }
  }
}

// A missing or unreadable text file, or one that is no text, stops the
// command before any job; an empty one is a blank page, and says so; bytes
// that are not UTF-8 are named and printed as replacement characters.
TEST_F(TextPrintTest, MissingEmptyAndBrokenFiles) {
  std::string output;
  int status = -1;
  Print("", "'" + Root() + "/nowhere.txt'", &output, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("ktrv-print: cannot read text file '" + Root() + "/nowhere.txt': No such file or directory"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Printer:"), std::string::npos) << output;
  const std::string folder = Root() + "/folder.txt";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  Print("", "'" + folder + "'", &output, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("folder.txt': a folder, not a text file"), std::string::npos) << output;

  // A file that is no text is refused before the job, not printed as
  // pages of replacement characters.
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>(1 + (i * 7919) % 255);
  const struct {
    std::string name, bytes, message;
  } notText[] = {
      {"nul.txt", std::string("text\0more", 9), "it holds NUL bytes (a binary file, or text in UTF-16"},
      {"utf16.txt", std::string("\xFF\xFEh\0i\0", 6), "it holds NUL bytes"},
      {"binary.txt", binary, " of its "},
  };
  for (const auto& c : notText) {
    SCOPED_TRACE(c.name);
    Print("", "'" + WriteText(c.name, c.bytes) + "'", &output, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("ktrv-print: '" + Root() + "/" + c.name + "' is not a text file: "), std::string::npos)
        << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_EQ(output.find("Printer:"), std::string::npos) << output;
  }

  jobdecoder::DecodedJob job = Print("--mode plane", "'" + WriteText("empty.txt", "") + "'", &output, &status);
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.status, 0) << job.errors << output;
  EXPECT_NE(output.find("ktrv-print: " + Root() + "/empty.txt is empty: it prints as one blank page"),
            std::string::npos)
      << output;
  ASSERT_EQ(job.pages.size(), 1u);
  for (const auto& [ink, plane] : job.pages[0].planes) EXPECT_FALSE(plane.AnyInk()) << ink;

  job = Print("--mode plane", "'" + WriteText("broken.TXT", "caf\xE9 \xFF\xFE ok\n") + "'", &output, &status);
  ASSERT_EQ(job.status, 0) << job.errors << output;
  EXPECT_NE(output.find("broken.TXT: 3 bytes are not UTF-8, printed as U+FFFD"), std::string::npos) << output;
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_TRUE(job.pages[0].planes.at('K').AnyInk());
}

// The sample page with its block of text, lines and shapes below the
// picture, in both drawing modes: the text and the line fan leave black ink
// where the block puts them, the ellipse cyan and the star magenta; in plane
// mode the text's part of the block holds no cyan (black text is K alone).
TEST_F(TextPrintTest, SamplePageDrawsItsTextLinesAndShapes) {
  for (const char* mode : {"plane", "banding"}) {
    SCOPED_TRACE(mode);
    std::string output;
    const jobdecoder::DecodedJob job =
        Print(std::string("--paper A4 --resolution 600 --color --sample-page --mode ") + mode, "", &output);
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(job.status, 0) << job.errors << output;
    ASSERT_EQ(job.pages.size(), 1u);
    const auto& planes = job.pages[0].planes;
    ASSERT_EQ(planes.size(), 4u);
    // Ink of a plane in a part of the page given in hundredths of its size.
    auto ink = [&](char name, int left, int top, int right, int bottom) {
      const jobdecoder::DecodedPlane& p = planes.at(name);
      int n = 0;
      for (int y = p.height * top / 100; y < p.height * bottom / 100; ++y)
        for (int x = p.width * left / 100; x < p.width * right / 100; ++x) n += p.At(x, y) != 0;
      return n;
    };
    EXPECT_GT(ink('K', 2, 68, 45, 75), 20000) << "large text";
    EXPECT_GT(ink('K', 50, 68, 97, 82), 2000) << "line fan";  // screened black in banding mode
    EXPECT_GT(ink('C', 50, 85, 65, 97), 50000) << "ellipse";
    EXPECT_GT(ink('M', 66, 85, 81, 97), 30000) << "star";
    if (std::string(mode) == "plane") {
      EXPECT_EQ(ink('C', 2, 68, 45, 75), 0) << "cyan under black text";
    }
  }
}

}  // namespace
