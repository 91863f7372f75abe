#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformState.h"
#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinProfile.h"
#include "platform/WinString.h"

namespace {

using namespace std::string_literals;
using ktrvtest::SandboxTest;
using platform::Utf16ToUtf8;

constexpr const char16_t* kIni = u"C:\\Data\\TEST.INI";

std::string Utf16File(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

struct Result {
  DWORD ret;
  std::string text;  // UTF-8; for lists the whole buffer
};

class Profile : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    SHCreateDirectoryExW(nullptr, u"C:\\Data", nullptr);
  }

  Result Str(const char16_t* section, const char16_t* key, const char16_t* def, DWORD size = 256,
             const char16_t* file = kIni) {
    std::u16string buf(size + 8, u'#');
    DWORD ret = GetPrivateProfileStringW(section, key, def, buf.data(), size, file);
    // Nothing past the buffer may be touched.
    EXPECT_EQ(buf.substr(size), std::u16string(8, u'#'));
    bool list = !section || !key;
    return {ret, Utf16ToUtf8(std::u16string_view(buf).substr(0, list ? size : ret))};
  }

  std::string Value(const char16_t* section, const char16_t* key, const char16_t* file = kIni) {
    return Str(section, key, u"<missing>", 256, file).text;
  }
};

// Shared by the read tables: the rules for names, values, quotes and comments.
const char kFonts[] =
    "stray=before any section\r\n"
    "[Fonts]\r\n"
    "Face1=\"Arial\"\r\n"
    "Face2='Courier New'\r\n"
    "Face3=\"Unmatched\r\n"
    "Face4=9,\"A4\",0\r\n"
    "Face5=\"In\"ner\"\r\n"
    "Face6=\"\"\r\n"
    "Face7='\"mixed\"'\r\n"
    "Face8=\"a'\r\n"
    "Face9=\"\r\n"
    " \t Spaced Key \t=  spaced value \t \r\n"
    "Empty=\r\n"
    "Bare\r\n"
    "; Comment=no\r\n"
    "   ;Indented=no\r\n"
    "Semi=a;b ; c\r\n"
    "Dup=first\r\n"
    "DUP=second\r\n"
    "=nameless\r\n"
    "[Broken\r\n"
    "Tail=after a broken header\r\n"
    "\r\n"
    "[fonts]\r\n"
    "Other=in the repeated section\r\n"
    "[ Spaced Section ]  trailing text\r\n"
    "K = v\r\n";

TEST_F(Profile, ValuesNamesQuotesAndComments) {
  WriteWinFile(kIni, kFonts);
  struct Case {
    const char16_t *section, *key, *def;
    const char* want;
  } cases[] = {
      {u"Fonts", u"Face1", nullptr, "Arial"},
      {u"FONTS", u"face2", nullptr, "Courier New"},
      {u"Fonts", u"Face3", nullptr, "\"Unmatched"},
      {u"Fonts", u"Face4", nullptr, "9,\"A4\",0"},
      {u"Fonts", u"Face5", nullptr, "In\"ner"},
      {u"Fonts", u"Face6", u"d", ""},
      {u"Fonts", u"Face7", nullptr, "\"mixed\""},
      {u"Fonts", u"Face8", nullptr, "\"a'"},
      {u"Fonts", u"Face9", nullptr, "\""},
      {u"Fonts", u"spaced key", nullptr, "spaced value"},
      {u" Fonts ", u" Spaced Key\t", nullptr, "spaced value"},
      {u"Fonts", u"Empty", u"default", ""},
      {u"Fonts", u"Bare", u"default", ""},
      {u"Fonts", u"; Comment", u"default", "default"},
      {u"Fonts", u";Indented", u"default", "default"},
      {u"Fonts", u"Semi", nullptr, "a;b ; c"},
      {u"Fonts", u"dup", nullptr, "first"},
      {u"Fonts", u"", u"default", "default"},
      {u"Fonts", u"Other", u"default", "default"},
      {u"Fonts", u"Tail", nullptr, "after a broken header"},
      {u"Fonts", u"[Broken", u"default", ""},
      {u"Broken", u"Tail", u"default", "default"},
      {u"Spaced Section", u"k", nullptr, "v"},
      {u"", u"stray", u"default", "default"},
      {u"Fonts", u"Missing", u"  pad  \t", "  pad"},
      {u"Fonts", u"Missing", nullptr, ""},
      {u"Nowhere", u"Face1", u"x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.section) + "/" + Utf16ToUtf8(c.key));
    Result r = Str(c.section, c.key, c.def);
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.ret, std::string(c.want).size());
  }
}

TEST_F(Profile, MissingFileGivesDefault) {
  Result r = Str(u"S", u"K", u"fallback ");
  EXPECT_EQ(r.text, "fallback");
  EXPECT_EQ(r.ret, 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Str(nullptr, nullptr, u"x").text.substr(0, 2), "\0\0"s);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(u"S", u"K", -5, kIni)), -5);
  WCHAR buf[8];
  EXPECT_EQ(GetPrivateProfileSectionW(u"S", buf, 8, kIni), 0u);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(Profile, CutValuesReturnSizeMinusOne) {
  WriteWinFile(kIni, "[S]\r\nK=Courier New\r\n");
  WCHAR sentinel[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", sentinel, 0, kIni), 0u);
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", nullptr, 10, kIni), 0u);
  EXPECT_EQ(sentinel[0], u'#');
  for (DWORD size = 1; size <= 14; ++size) {
    SCOPED_TRACE(size);
    std::string full = "Courier New";
    std::size_t n = std::min<std::size_t>(full.size(), size - 1);
    Result value = Str(u"S", u"K", nullptr, size);
    EXPECT_EQ(value.ret, n);
    EXPECT_EQ(value.text, full.substr(0, n));
    Result def = Str(u"S", u"Missing", u"Courier New", size);
    EXPECT_EQ(def.ret, n);
    EXPECT_EQ(def.text, full.substr(0, n));
  }
}

TEST_F(Profile, KeyAndSectionListsAndTheirCuts) {
  WriteWinFile(kIni, kFonts);
  const std::string keys =
      "Face1\0Face2\0Face3\0Face4\0Face5\0Face6\0Face7\0Face8\0Face9\0Spaced Key\0Empty\0Bare\0Semi\0Dup\0"
      "[Broken\0Tail\0\0"s;
  const std::string sections = "Fonts\0Spaced Section\0\0"s;
  struct Case {
    const char* title;
    const char16_t* section;
    const std::string& want;
  } cases[] = {{"keys", u"fonts", keys}, {"sections", nullptr, sections}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const DWORD full = static_cast<DWORD>(c.want.size() - 1);
    for (DWORD size = 1; size <= full + 3; ++size) {
      SCOPED_TRACE(size);
      Result r = Str(c.section, nullptr, u"unused", size);
      if (size >= full + 1) {
        EXPECT_EQ(r.ret, full);
        EXPECT_EQ(r.text.substr(0, c.want.size()), c.want);
      } else if (size == 1) {
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(r.text, "\0"s);
      } else {
        EXPECT_EQ(r.ret, size - 2);
        EXPECT_EQ(r.text, c.want.substr(0, size - 2) + "\0\0"s);
      }
    }
  }
  EXPECT_EQ(Str(u"Nowhere", nullptr, u"unused").text.substr(0, 2), "\0\0"s);
  WCHAR buf[64];
  DWORD n = GetPrivateProfileSectionNamesW(buf, 64, kIni);
  EXPECT_EQ(Utf16ToUtf8(std::u16string_view(buf, n + 1)), sections);
}

TEST_F(Profile, SectionLinesKeepQuotes) {
  WriteWinFile(kIni, kFonts);
  const std::string want =
      "Face1=\"Arial\"\0Face2='Courier New'\0Face3=\"Unmatched\0Face4=9,\"A4\",0\0Face5=\"In\"ner\"\0"
      "Face6=\"\"\0Face7='\"mixed\"'\0Face8=\"a'\0Face9=\"\0Spaced Key=spaced value\0Empty=\0Bare\0"
      "Semi=a;b ; c\0Dup=first\0DUP=second\0[Broken\0Tail=after a broken header\0\0"s;
  std::u16string buf(want.size() + 8, u'#');
  DWORD n = GetPrivateProfileSectionW(u"FONTS", buf.data(), static_cast<DWORD>(want.size()), kIni);
  EXPECT_EQ(n, want.size() - 1);
  EXPECT_EQ(Utf16ToUtf8(std::u16string_view(buf).substr(0, n + 1)), want);
  buf.assign(want.size() + 8, u'#');
  n = GetPrivateProfileSectionW(u"FONTS", buf.data(), 20, kIni);
  EXPECT_EQ(n, 18u);
  EXPECT_EQ(Utf16ToUtf8(std::u16string_view(buf).substr(0, 20)), want.substr(0, 18) + "\0\0"s);
  EXPECT_EQ(buf[20], u'#');
}

TEST_F(Profile, IntParsing) {
  WriteWinFile(kIni,
               "[N]\r\na=12abc\r\nb=-3\r\nc=\r\nd=abc\r\ne= 7 \r\nf=\"5\"\r\ng=-\r\nh=+4\r\ni=4294967297\r\n"
               "j=007\r\nk=-2147483648\r\nl=1 2\r\n");
  struct Case {
    const char16_t* key;
    int want;
  } cases[] = {{u"a", 12}, {u"b", -3}, {u"c", 0}, {u"d", 0},         {u"e", 7}, {u"f", 5},       {u"g", 0},
               {u"h", 0},  {u"i", 1},  {u"j", 7}, {u"k", INT32_MIN}, {u"l", 1}, {u"missing", -9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.key));
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(u"n", c.key, -9, kIni)), c.want);
  }
  EXPECT_EQ(GetPrivateProfileIntW(u"Missing", u"a", 42, kIni), 42u);
}

// Each case writes to an ANSI file and compares the whole text afterwards.
TEST_F(Profile, WritesKeepEveryOtherLine) {
  enum Op { kString, kSection };
  struct Case {
    const char* title;
    const char* before;
    Op op;
    const char16_t *section, *key, *value;
    const char* after;
  } cases[] = {
      {"replace keeps the file's spelling", "[A]\r\nk=1\r\n; c\r\n\r\n[B]\r\nk=2\r\n", kString, u"a", u"K", u"9",
       "[A]\r\nk=9\r\n; c\r\n\r\n[B]\r\nk=2\r\n"},
      {"replace first of duplicates", "[A]\r\nk=1\r\nK=2\r\n[a]\r\nk=3\r\n", kString, u"A", u"k", u"x",
       "[A]\r\nk=x\r\nK=2\r\n[a]\r\nk=3\r\n"},
      {"odd spacing elsewhere survives", "  [A]  \r\n  x =  1 \r\n;keep \r\n", kString, u"A", u"x", u"2",
       "  [A]  \r\nx=2\r\n;keep \r\n"},
      {"new key after last non-blank", "[A]\r\nx=1\r\n\r\n\r\n[B]\r\n", kString, u"A", u"y", u"2",
       "[A]\r\nx=1\r\ny=2\r\n\r\n\r\n[B]\r\n"},
      {"new key after a comment", "[A]\r\nx=1\r\n;c\r\n", kString, u"A", u"y", u"2", "[A]\r\nx=1\r\n;c\r\ny=2\r\n"},
      {"new key in empty section", "[A]\r\n\r\n[B]\r\n", kString, u"A", u"y", u"2", "[A]\r\ny=2\r\n\r\n[B]\r\n"},
      {"new key in first of duplicate sections", "[A]\r\nx=1\r\n[a]\r\nz=1\r\n", kString, u"A", u"y", u"2",
       "[A]\r\nx=1\r\ny=2\r\n[a]\r\nz=1\r\n"},
      {"new key after last line without line end", "[A]\r\nx=1", kString, u"A", u"y", u"2", "[A]\r\nx=1\r\ny=2\r\n"},
      {"new section after a blank line", "[A]\r\nx=1\r\n", kString, u"N", u"k", u"v",
       "[A]\r\nx=1\r\n\r\n[N]\r\nk=v\r\n"},
      {"new section when the file ends blank", "[A]\r\nx=1\r\n\r\n", kString, u"N", u"k", u"v",
       "[A]\r\nx=1\r\n\r\n[N]\r\nk=v\r\n"},
      {"new section after last line without line end", "[A]\r\nx=1", kString, u" N ", u" k ", u"v",
       "[A]\r\nx=1\r\n\r\n[N]\r\nk=v\r\n"},
      {"new section in an empty file", "", kString, u"N", u"k", u"v", "[N]\r\nk=v\r\n"},
      {"LF file stays LF", "[A]\nx=1\n", kString, u"A", u"y", u"2", "[A]\nx=1\ny=2\n"},
      {"LF file new section", "[A]\nx=1\n", kString, u"B", u"y", u"2", "[A]\nx=1\n\n[B]\ny=2\n"},
      {"empty value", "[A]\r\nx=1\r\n", kString, u"A", u"x", u"", "[A]\r\nx=\r\n"},
      {"delete key", "[A]\r\nx=1\r\ny=2\r\nx=3\r\n", kString, u"A", u"X", nullptr, "[A]\r\ny=2\r\nx=3\r\n"},
      {"delete missing key", "[A]\r\nx=1\r\n", kString, u"A", u"q", nullptr, "[A]\r\nx=1\r\n"},
      {"delete key of missing section", "[A]\r\nx=1\r\n", kString, u"Q", u"x", nullptr, "[A]\r\nx=1\r\n"},
      {"delete section", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", kString, u"a", nullptr, nullptr, "[B]\r\ny=2\r\n"},
      {"delete last section", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", kString, u"B", nullptr, u"ignored",
       "[A]\r\nx=1\r\n\r\n"},
      {"delete first of duplicate sections", "[A]\r\nx=1\r\n[a]\r\nx=2\r\n", kString, u"A", nullptr, nullptr,
       "[a]\r\nx=2\r\n"},
      {"delete missing section", "[A]\r\nx=1\r\n", kString, u"Q", nullptr, nullptr, "[A]\r\nx=1\r\n"},
      {"section replaced up to its last line", "[A]\r\nx=1\r\n;c\r\n\r\n[B]\r\n", kSection, u"A", nullptr,
       u"p=1\0q=2\0", "[A]\r\np=1\r\nq=2\r\n\r\n[B]\r\n"},
      {"section emptied", "[A]\r\nx=1\r\n[B]\r\n", kSection, u"A", nullptr, u"", "[A]\r\n[B]\r\n"},
      {"section appended", "[A]\r\nx=1\r\n", kSection, u"B", nullptr, u"p=1\0q\0",
       "[A]\r\nx=1\r\n\r\n[B]\r\np=1\r\nq\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WriteWinFile(kIni, c.before);
    BOOL ok = c.op == kString ? WritePrivateProfileStringW(c.section, c.key, c.value, kIni)
                              : WritePrivateProfileSectionW(c.section, c.value, kIni);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadWinFile(kIni), c.after);
  }
}

TEST_F(Profile, NewFilesAreUtf16WithCrLf) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"V", kIni));
  EXPECT_EQ(ReadWinFile(kIni), Utf16File(u"[S]\r\nK=V\r\n"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"L", u"W", kIni));
  EXPECT_EQ(ReadWinFile(kIni), Utf16File(u"[S]\r\nK=V\r\nL=W\r\n"));
  // Deleting from a missing file creates nothing.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", nullptr, u"C:\\Data\\NONE.INI"));
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", nullptr, nullptr, u"C:\\Data\\NONE.INI"));
  EXPECT_FALSE(WinFileExists(u"C:\\Data\\NONE.INI"));
}

TEST_F(Profile, WriteErrors) {
  struct Case {
    const char* title;
    const char16_t *section, *key, *value, *file;
    DWORD error;
  } cases[] = {
      {"missing folder", u"S", u"K", u"V", u"C:\\NoSuchDir\\X.INI", ERROR_PATH_NOT_FOUND},
      {"null section", nullptr, u"K", u"V", kIni, ERROR_INVALID_PARAMETER},
      {"line break in value", u"S", u"K", u"a\r\n[Evil]", kIni, ERROR_INVALID_PARAMETER},
      {"line break in key", u"S", u"K\nX", u"V", kIni, ERROR_INVALID_PARAMETER},
      {"line break in section", u"S\r", u"K", u"V", kIni, ERROR_INVALID_PARAMETER},
      {"folder as file", u"S", u"K", u"V", u"C:\\Data", ERROR_ACCESS_DENIED},
  };
  WriteWinFile(kIni, "[S]\r\nK=1\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, c.file));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(ReadWinFile(kIni), "[S]\r\nK=1\r\n");
  EXPECT_FALSE(WinFileExists(u"C:\\NoSuchDir\\X.INI"));
  const char16_t badList[] = u"a=1\0b\r\nc=2\0";
  EXPECT_FALSE(WritePrivateProfileSectionW(u"S", badList, kIni));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Profile, FlushReturnsFalseAndDropsTheCache) {
  WriteWinFile(kIni, "[S]\r\nK=one\r\n");
  EXPECT_EQ(Value(u"S", u"K"), "one");
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, kIni));
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(Value(u"S", u"K"), "one");
  EXPECT_EQ(ReadWinFile(kIni), "[S]\r\nK=one\r\n");
}

// Each encoding is read, keeps its mark and line ends on rewrite, and takes
// non-ASCII text; a line that does not decode survives byte for byte.
TEST_F(Profile, EncodingsAreReadAndKept) {
  struct Case {
    const char* title;
    std::string before, after;
  } cases[] = {
      {"UTF-16LE", Utf16File(u"[Sect]\r\nName=Café\r\nOther=x\r\n"),
       Utf16File(u"[Sect]\r\nName=Café\r\nOther=Müller €\r\nNew=Ωmega\r\n")},
      {"UTF-8", "\xEF\xBB\xBF[Sect]\r\nName=Caf\xC3\xA9\r\nRaw=\xFF\xFE\r\nOther=x\r\n",
       "\xEF\xBB\xBF[Sect]\r\nName=Caf\xC3\xA9\r\nRaw=\xFF\xFE\r\nOther=M\xC3\xBCller "
       "\xE2\x82\xAC\r\nNew=\xCE\xA9mega\r\n"},
      {"ANSI 1252", "[Sect]\nName=Caf\xE9\nOther=x\n", "[Sect]\nName=Caf\xE9\nOther=M\xFCller \x80\nNew=?mega\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WriteWinFile(kIni, c.before);
    EXPECT_EQ(Value(u"sect", u"name"), "Café");
    EXPECT_TRUE(WritePrivateProfileStringW(u"Sect", u"Other", u"Müller €", kIni));
    EXPECT_TRUE(WritePrivateProfileStringW(u"Sect", u"New", u"Ωmega", kIni));
    EXPECT_EQ(ReadWinFile(kIni), c.after);
    EXPECT_EQ(Value(u"Sect", u"Other"), "Müller €");
  }
}

TEST_F(Profile, ReaderSeesWritesAndOutsideChanges) {
  WriteWinFile(kIni, "[S]\r\nK=one\r\n");
  EXPECT_EQ(Value(u"S", u"K"), "one");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"two", kIni));
  EXPECT_EQ(Value(u"S", u"K"), "two");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", nullptr, kIni));
  EXPECT_EQ(Value(u"S", u"K"), "<missing>");

  // Rewritten in place behind the cache's back.
  WriteWinFile(kIni, "[S]\r\nK=three!\r\n");
  EXPECT_EQ(Value(u"S", u"K"), "three!");
  {
    std::ofstream out(platform::MapPath(kIni), std::ios::binary | std::ios::app);
    out << "L=appended\r\n";
  }
  EXPECT_EQ(Value(u"S", u"L"), "appended");
  // Replaced by another file of the same size.
  std::string path = platform::MapPath(kIni);
  {
    std::ofstream out(path + ".new", std::ios::binary);
    out << "[S]\r\nK=three?\r\nL=appended\r\n";
  }
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(Value(u"S", u"K"), "three?");
  // Removed.
  std::remove(path.c_str());
  EXPECT_EQ(Value(u"S", u"K"), "<missing>");
}

// A write reads the file afresh under its lock: one put back behind the
// cache with the same inode, size and time (a restore that keeps the time)
// is what the write changes, never the copy parsed before it.
TEST_F(Profile, AWriteStartsFromTheFileOnDiskWhateverItsStamp) {
  WriteWinFile(kIni, "[S]\r\nK=one\r\n");
  EXPECT_EQ(Value(u"S", u"K"), "one");
  const std::string path = platform::MapPath(kIni);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out << "[S]\r\nK=two\r\n";  // in place, the same size
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_TRUE(after.st_ino == before.st_ino && after.st_size == before.st_size &&
              after.st_mtim.tv_nsec == before.st_mtim.tv_nsec && after.st_mtim.tv_sec == before.st_mtim.tv_sec);
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"M", u"mine", kIni));
  EXPECT_EQ(ReadWinFile(kIni), "[S]\r\nK=two\r\nM=mine\r\n");
}

// Writes K of [S] in kIni from a child process, as another program would.
bool WriteFromAnotherProcess(const char16_t* value) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(WritePrivateProfileStringW(u"S", u"K", value, kIni) ? 0 : 1);
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads within one FileCheckScope share one look at the file; another
// process's change shows at the next call. A file found again under a folder
// of another case (the folder made again) is looked for again.
TEST_F(Profile, AnotherProcessesChangeShowsAtTheNextCall) {
  WriteWinFile(kIni, "[S]\r\nK=one\r\n");
  EXPECT_EQ(Value(u"S", u"K"), "one");
  {
    platform::FileCheckScope call;
    EXPECT_EQ(Value(u"S", u"K"), "one");
    ASSERT_TRUE(WriteFromAnotherProcess(u"two"));
    EXPECT_EQ(Value(u"S", u"K"), "one");
    // A write within the scope starts from the file as it is now.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"M", u"mine", kIni));
    EXPECT_EQ(Value(u"S", u"K"), "two");
  }
  EXPECT_EQ(Value(u"S", u"K"), "two");
  EXPECT_EQ(Value(u"S", u"M"), "mine");
  ASSERT_TRUE(WriteFromAnotherProcess(u"three"));
  EXPECT_EQ(Value(u"S", u"K"), "three");

  const std::string path = platform::MapPath(kIni);
  const std::string folder = path.substr(0, path.rfind('/'));
  std::remove(path.c_str());
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  const std::string upper = folder.substr(0, folder.rfind('/')) + "/DATA";
  ASSERT_EQ(::mkdir(upper.c_str(), 0755), 0);
  {
    std::ofstream out(upper + "/test.ini", std::ios::binary);
    out << "[S]\r\nK=four\r\n";
  }
  EXPECT_EQ(Value(u"S", u"K"), "four");
}

// A read that finds nothing changed in the file's folder takes the parsed
// file as it is; every change made beside the stand-in, in this process or
// in a forked one (which starts its own watch), still shows at the next call.
TEST_F(Profile, ChangesBesideTheStandInShowAtTheNextCall) {
  WriteWinFile(kIni, "[S]\r\nK=one\r\n");
  EXPECT_EQ(Value(u"S", u"K"), "one");
  EXPECT_EQ(Value(u"S", u"K"), "one");
  WriteWinFile(kIni, "[S]\r\nK=three\r\n");
  EXPECT_EQ(Value(u"S", u"K"), "three");
  // Another file of the folder changing leaves this one's value alone.
  WriteWinFile(u"C:\\Data\\other.ini", "[S]\r\nK=other\r\n");
  EXPECT_EQ(Value(u"S", u"K"), "three");

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = Value(u"S", u"K") == "three";
    WriteWinFile(kIni, "[S]\r\nK=fourfour\r\n");
    ok = ok && Value(u"S", u"K") == "fourfour";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Value(u"S", u"K"), "fourfour");

  std::remove(platform::MapPath(kIni).c_str());
  EXPECT_EQ(Value(u"S", u"K"), "<missing>");

  // A file found missing stays so until its folder changes.
  EXPECT_EQ(Value(u"S", u"K", u"C:\\Data\\later.ini"), "<missing>");
  EXPECT_EQ(Value(u"S", u"K", u"C:\\Data\\later.ini"), "<missing>");
  WriteWinFile(u"C:\\Data\\LATER.INI", "[S]\r\nK=late\r\n");
  EXPECT_EQ(Value(u"S", u"K", u"C:\\Data\\later.ini"), "late");
}

TEST_F(Profile, FileNamesWithoutFolderLiveInWindows) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"win", u"KTRV.INI"));
  EXPECT_TRUE(WinFileExists(u"C:\\Windows\\KTRV.INI"));
  EXPECT_EQ(Value(u"S", u"K", u"c:\\windows\\ktrv.ini"), "win");

  SHCreateDirectoryExW(nullptr, u"C:\\Data\\Sub", nullptr);
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Data"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"rel", u"Sub\\R.INI"));
  EXPECT_TRUE(WinFileExists(u"C:\\Data\\Sub\\R.INI"));
  EXPECT_EQ(Value(u"S", u"K", u".\\sub\\r.ini"), "rel");
}

TEST_F(Profile, MalformedFilesNeverCrash) {
  std::string longValue(1 << 20, 'x');
  struct Case {
    const char* title;
    std::string bytes;
    const char16_t* key;
    std::string want;
  } cases[] = {
      {"odd UTF-16 byte count", Utf16File(u"[A]\r\nk=v\r\n") + "\x41", u"k", "v"},
      {"odd UTF-16 without line end", Utf16File(u"[A]\r\nk=v") + "\x41", u"k", "v"},
      {"mark only", "\xFF\xFE", u"k", "<missing>"},
      {"single stray byte after mark", "\xFF\xFE\x41", u"k", "<missing>"},
      {"NUL ends a line's text", "[A]\r\nk=v\0junk\r\nk2=w\r\n"s, u"k2", "w"},
      {"NUL inside a value", "[A]\r\nk=v\0junk\r\n"s, u"k", "v"},
      {"NUL in a UTF-16 name", Utf16File(u"[A]\r\nk\0=x\r\nk2=w\r\n"s), u"k2", "w"},
      {"unpaired surrogates", Utf16File(u"[A]\r\nk=\xD800x\xDC00\r\nk2=w\r\n"), u"k2", "w"},
      {"missing bracket", "[A\r\nk=v\r\n", u"k", "<missing>"},
      {"CR line ends", "[A]\rk=v\rk2=w\r", u"k2", "w"},
      {"long line", "[A]\r\nk=" + longValue + "\r\nk2=w", u"k2", "w"},
      {"invalid UTF-8", "\xEF\xBB\xBF[A]\r\nk=\xC3\r\nk2=w\r\n", u"k2", "w"},
      {"only blanks", " \t\r\n\r\n", u"k", "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    WriteWinFile(kIni, c.bytes);
    EXPECT_EQ(Value(u"A", c.key), c.want);
    WCHAR buf[16];
    GetPrivateProfileStringW(nullptr, nullptr, nullptr, buf, 16, kIni);
    GetPrivateProfileStringW(u"A", nullptr, nullptr, buf, 16, kIni);
    GetPrivateProfileSectionW(u"A", buf, 16, kIni);
    EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"added", u"1", kIni));
    EXPECT_EQ(Value(u"A", u"added"), "1");
  }
  WriteWinFile(kIni, "[A]\r\nk=" + longValue + "\r\n");
  EXPECT_EQ(Str(u"A", u"k", nullptr, 1024).ret, 1023u);
  // The stray byte of an odd UTF-16 file goes on rewrite; the rest stays.
  WriteWinFile(kIni, Utf16File(u"[A]\r\nk=v\r\n") + "\x41");
  ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"j", u"w", kIni));
  EXPECT_EQ(ReadWinFile(kIni), Utf16File(u"[A]\r\nk=v\r\nj=w\r\n"));
}

TEST_F(Profile, InjectedFaults) {
  WriteWinFile(kIni, "[S]\r\nK=one\r\n");
  platform::InjectFault("GetPrivateProfileStringW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(Value(u"S", u"K"), "<missing>");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Value(u"S", u"K"), "one");

  platform::InjectFault("GetPrivateProfileIntW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"K", 7, kIni), 7u);

  platform::InjectFault("WritePrivateProfileStringW", ERROR_DISK_FULL);
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"two", kIni));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(ReadWinFile(kIni), "[S]\r\nK=one\r\n");
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"two", kIni));
  EXPECT_EQ(Value(u"S", u"K"), "two");
}

// A line of an ANSI file whose conversion fails fails the read of the file
// (the default, with the cause) and nothing of it is kept: the next read
// has every line. A write on such a read fails and leaves the file as it is.
TEST_F(Profile, AConversionThatFailsFailsTheRead) {
  const std::string text = "[Sect]\r\nFirst=Caf\xE9\r\nSecond=x\r\n";
  WriteWinFile(kIni, text);
  // The second conversion of the file: the first line's text.
  platform::InjectFault("MultiByteToWideChar", ERROR_NOT_ENOUGH_MEMORY, 1);
  EXPECT_EQ(Value(u"Sect", u"Second"), "<missing>");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(Value(u"Sect", u"First"), "Café");
  EXPECT_EQ(Value(u"Sect", u"Second"), "x");

  platform::ShutdownProcess();
  platform::InjectFault("MultiByteToWideChar", ERROR_NOT_ENOUGH_MEMORY, 3);
  EXPECT_FALSE(WritePrivateProfileStringW(u"Sect", u"Third", u"y", kIni));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(ReadWinFile(kIni), text);
  platform::ClearFaults();
}

// A writer that died leaves its temporary file beside the file; the next
// write of that file removes it, and keeps those of live writers, of other
// files, and names it cannot tell a writer by. A write leaves none of its own.
TEST_F(Profile, TheTemporaryFilesOfDeadWritersGoAtTheNextWrite) {
  WriteWinFile(kIni, "[S]\r\nK=1\r\n");
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string pid = std::to_string(child);
  const std::vector<std::string> gone = {"TEST.INI." + pid + "-12.tmp"};
  const std::vector<std::string> kept = {"TEST.INI.1-12.tmp", "OTHER.INI." + pid + "-12.tmp", "TEST.INI.a1B2c3",
                                         "TEST.INI." + pid + "-a1B2c3.tmp", "TEST.INI." + pid + ".tmp"};
  for (const std::string& name : gone) WriteWinFile(u"C:\\Data\\" + platform::Utf8ToUtf16(name), "x");
  for (const std::string& name : kept) WriteWinFile(u"C:\\Data\\" + platform::Utf8ToUtf16(name), "x");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"2", kIni));
  std::vector<std::string> expected = kept;
  expected.push_back("TEST.INI");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ktrvtest::FolderNames(u"C:\\Data"), expected);
}

// Writers in several threads must not lose each other's keys.
TEST_F(Profile, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4, kKeys = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int k = 0; k < kKeys; ++k) {
        std::u16string key = platform::FormatW(u"T%dK%d", t, k);
        WritePrivateProfileStringW(u"S", key.c_str(), key.c_str(), kIni);
        WCHAR buf[32];
        GetPrivateProfileStringW(u"S", key.c_str(), u"", buf, 32, kIni);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kKeys; ++k) {
      std::u16string key = platform::FormatW(u"T%dK%d", t, k);
      EXPECT_EQ(Value(u"S", key.c_str()), Utf16ToUtf8(key));
    }
}

// Writers in several processes, let go at once, must not lose each other's
// keys either: each read-modify-write of the file is made under a lock the
// processes share.
TEST_F(Profile, WritersInSeveralProcessesLoseNothing) {
  constexpr int kProcesses = 8, kKeys = 50;
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Parent", u"1", kIni));
  const int done = ktrvtest::InProcessesAtOnce(kProcesses, [&](int p) {
    int failures = 0;
    for (int k = 0; k < kKeys; ++k) {
      const std::u16string key = platform::FormatW(u"P%dK%d", p, k);
      if (!WritePrivateProfileStringW(u"S", key.c_str(), key.c_str(), kIni)) ++failures;
    }
    return failures == 0;
  });
  EXPECT_EQ(done, kProcesses);
  EXPECT_EQ(Value(u"S", u"Parent"), "1");
  int missing = 0;
  for (int p = 0; p < kProcesses; ++p)
    for (int k = 0; k < kKeys; ++k) {
      const std::u16string key = platform::FormatW(u"P%dK%d", p, k);
      if (Value(u"S", key.c_str()) != Utf16ToUtf8(key)) ++missing;
    }
  EXPECT_EQ(missing, 0) << "of " << kProcesses * kKeys;
  EXPECT_EQ(ktrvtest::FolderNames(u"C:\\Data"), std::vector<std::string>{"TEST.INI"});
}

TEST_F(Profile, LargeFileLookups) {
  std::string text;
  for (int s = 0; s < 2000; ++s) {
    text += "[Model" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 20; ++k) text += "Key" + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\r\n";
  }
  text += "[model0]\r\nKey0=late\r\n";
  WriteWinFile(kIni, text);
  for (int i = 0; i < 400; ++i) {
    int s = (i * 37) % 2000, k = i % 20;
    std::u16string section = platform::FormatW(u"MODEL%d", s), key = platform::FormatW(u"key%d", k);
    ASSERT_EQ(static_cast<int>(GetPrivateProfileIntW(section.c_str(), key.c_str(), -1, kIni)), s * 100 + k);
  }
  EXPECT_EQ(Value(u"Model0", u"Key0"), "0");
}

}  // namespace
