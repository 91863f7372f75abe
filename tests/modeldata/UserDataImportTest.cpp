// The shipped user papers and watermarks become the user's once: one table
// of settings INIs a user may hold against what each import must leave, the
// shipped id that has no value yet, and every call of an import failing in
// turn (the import stopped part-way is finished by the next one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelDataTestSupport.h"
#include "SandboxTest.h"
#include "SettingsIni.h"
#include "UserDataImport.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr const char16_t* kShippedFile = u"C:\\Data\\USER.INI";

// The shipped papers: 502 has no value yet, 100 is no user-paper id, 503
// lies past numDefine.
const std::string kShippedPapers =
    "[UserDefPaper]\nnumDefine=4\nPaperEntry=500,501,502,100,503,\nPaper500=Photo,1016,1524,0,1\n"
    "Paper501=Kaku,2400,3320,1,0\nPaper502=\nPaper100=Low,1000,1000,0,0\nPaper503=Past,1000,1000,0,0\n";
const std::string kShippedWatermarks =
    "[WatermarkList]\nnumDefine=2\nWatermarkEntry=880,716\nWMK880=72,45,1,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0\n"
    "WMK716=60,0,2,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0\n";

class UserDataImport : public ktrvtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    ASSERT_TRUE(BuildSettingsIniPath());
    SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr);
    SHCreateDirectoryExW(nullptr, u"C:\\Data", nullptr);
  }
  // Both imports, as a load makes them.
  static bool Import() {
    SettingsIniLock held;
    const bool papers = ImportUserDefPapers(kShippedFile, held);
    return ImportWatermarkList(kShippedFile, held) && papers;
  }
  static std::vector<std::string> SectionLines(LPCWSTR section) {
    std::vector<ProfileLine> lines;
    EXPECT_TRUE(ReadProfileSection(section, SettingsIniPath, &lines));
    std::vector<std::string> out;
    for (const ProfileLine& l : lines) out.push_back(platform::Utf16ToUtf8(l.key + u"=" + l.value));
    return out;
  }
};

using LineList = std::vector<std::string>;

// What each import leaves: every shipped entry the user never had arrives
// once, under its own id or key or a free one; nothing the user has (an
// edit, a deletion, an entry of the user's own under a shipped id or key)
// changes; an import that stopped before its record is finished without a
// second copy. A second import changes no byte.
TEST_F(UserDataImport, EachShippedEntryBecomesTheUsersOnce) {
  const std::string record = "[Imported User Data]\nUserDefPaper=500,501,\nWatermark=880,716,\n";
  struct Case {
    const char* what;
    std::string user, shipped;
    LineList papers, watermarks, imported;  // all empty: the file stays byte for byte
  } const cases[] = {
      {"a fresh settings INI takes each shipped entry once",
       "",
       kShippedPapers + kShippedWatermarks,
       {"Paper500=Photo,1016,1524,0,1", "Paper501=Kaku,2400,3320,1,0", "PaperEntry=500,501,", "numDefine=2",
        "UpdateNo=1"},
       {"W0000880=72,45,1,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0", "W0000716=60,0,2,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0"},
       {"UserDefPaper=500,501,", "Watermark=880,716,"}},
      {"what the user edited or deleted stays so, whatever the shipped file holds",
       "[UserDefPaper]\nPaper500=Mine,1000,1200,0,0\nPaper501=\nPaperEntry=500,\nnumDefine=1\nUpdateNo=2\n"
       "[Watermark]\nW0000880=80,45,1,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0\n" + record,
       kShippedPapers + kShippedWatermarks,
       {}, {}, {}},
      {"an entry of the user's under a shipped id or key stays; the shipped one takes a free one",
       "[UserDefPaper]\nPaper500=Photo,1016,1524,0,1\nPaper501=Kaku,2400,3320,1,0\nPaper502=Mine,1000,1000,0,0\n"
       "PaperEntry=502,500,501,\nnumDefine=3\nUpdateNo=3\n"
       "[Watermark]\nW0000880=100,0,0,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0\nW0000900=10,0,0,0,0,400,0,0,Arial,,MINE,,,3,0,0\n" +
           record,
       "[UserDefPaper]\nnumDefine=3\nPaperEntry=500,501,502,\nPaper500=Photo,1016,1524,0,1\n"
       "Paper501=Kaku,2400,3320,1,0\nPaper502=Postcard,1000,1480,0,0\n"
       "[WatermarkList]\nnumDefine=3\nWatermarkEntry=880,716,900\nWMK880=72,45,1,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0\n"
       "WMK716=60,0,2,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0\nWMK900=50,0,0,0,0,400,0,0,Arial,,NEW,,,3,0,0\n",
       {"Paper500=Photo,1016,1524,0,1", "Paper501=Kaku,2400,3320,1,0", "Paper502=Mine,1000,1000,0,0",
        "PaperEntry=503,502,500,501,", "numDefine=4", "UpdateNo=4", "Paper503=Postcard,1000,1480,0,0"},
       {"W0000901=50,0,0,0,0,400,0,0,Arial,,NEW,,,3,0,0", "W0000880=100,0,0,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0",
        "W0000900=10,0,0,0,0,400,0,0,Arial,,MINE,,,3,0,0"},
       {"UserDefPaper=500,501,502,", "Watermark=880,716,900,"}},
      {"past the last fresh id a shipped paper takes the lowest free one no deleted paper had",
       "[UserDefPaper]\nPaper277=A,1000,1000,0,0\nPaper278=\nPaper532=B,1000,1000,0,0\nPaperEntry=277,532,\n"
       "numDefine=2\nUpdateNo=9\n[Imported User Data]\nUserDefPaper=\n",
       "[UserDefPaper]\nnumDefine=1\nPaperEntry=532,\nPaper532=Shipped,1500,1500,0,0\n",
       {"Paper277=A,1000,1000,0,0", "Paper278=", "Paper532=B,1000,1000,0,0", "PaperEntry=279,277,532,",
        "numDefine=3", "UpdateNo=10", "Paper279=Shipped,1500,1500,0,0"},
       {},
       {"UserDefPaper=532,"}},
      {"a new id passes an emptied shipped id and an unlisted key that holds a paper",
       "[UserDefPaper]\nPaper500=Own,1200,1200,0,0\nPaper501=\nPaper502=Hidden,1300,1300,0,0\nPaperEntry=500,\n"
       "numDefine=1\nUpdateNo=5\n[Imported User Data]\nUserDefPaper=\n",
       "[UserDefPaper]\nnumDefine=2\nPaperEntry=500,501,\nPaper500=Photo,1016,1524,0,1\nPaper501=Kaku,2400,3320,1,0\n",
       {"Paper500=Own,1200,1200,0,0", "Paper501=", "Paper502=Hidden,1300,1300,0,0", "PaperEntry=503,500,",
        "numDefine=2", "UpdateNo=6", "Paper503=Photo,1016,1524,0,1"},
       {},
       {"UserDefPaper=500,501,"}},
      {"without a record, a shipped id whose key the settings INI holds counts as imported",
       "[UserDefPaper]\nnumDefine=1\nPaperEntry=300,\nPaper300=Mine,1500,1500,0,0\nUpdateNo=4\n"
       "[Watermark]\nW0000880=72,45,1,0,0,400,0,0,Arial,,OLD,,,3,0,0\n",
       "[UserDefPaper]\nnumDefine=2\nPaperEntry=277,300,\nPaper277=Photo,1016,1524,0,1\nPaper300=Shipped,1,1,0,0\n" +
           kShippedWatermarks,
       {"numDefine=2", "PaperEntry=277,300,", "Paper300=Mine,1500,1500,0,0", "UpdateNo=5",
        "Paper277=Photo,1016,1524,0,1"},
       {"W0000716=60,0,2,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0", "W0000880=72,45,1,0,0,400,0,0,Arial,,OLD,,,3,0,0"},
       {"UserDefPaper=277,300,", "Watermark=880,716,"}},
      {"an emptied shipped key is a deletion, whatever the record lacks (here one damaged by hand)",
       "[UserDefPaper]\nPaper500=Photo,1016,1524,0,1\nPaper501=\nPaperEntry=500,\nnumDefine=1\nUpdateNo=2\n"
       "[Watermark]\nW0000880=72,45,1,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0\nW0000716=\n"
       "[Imported User Data]\nUserDefPaper=x500,\nWatermark=\n",
       kShippedPapers + kShippedWatermarks,
       {"Paper500=Photo,1016,1524,0,1", "Paper501=", "PaperEntry=500,", "numDefine=1", "UpdateNo=2"},
       {"W0000880=72,45,1,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0", "W0000716="},
       {"UserDefPaper=500,501,", "Watermark=880,716,"}},
      {"an import that stopped before its record is finished without a second copy",
       "[UserDefPaper]\nPaper500=Photo,1016,1524,0,1\nPaperEntry=500,\nnumDefine=1\nUpdateNo=1\n"
       "[Watermark]\nW0000880=72,45,1,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0\n"
       "[Imported User Data]\nUserDefPaper=\nWatermark=\n",
       kShippedPapers + kShippedWatermarks,
       {"Paper500=Photo,1016,1524,0,1", "PaperEntry=501,500,", "numDefine=2", "UpdateNo=2",
        "Paper501=Kaku,2400,3320,1,0"},
       {"W0000716=60,0,2,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0",
        "W0000880=72,45,1,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0"},
       {"UserDefPaper=500,501,", "Watermark=880,716,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(SettingsIniPath);
    if (!c.user.empty()) KTRV_WRITE_INI(SettingsIniPath, c.user);
    KTRV_WRITE_INI(kShippedFile, c.shipped);
    const std::string before = c.user.empty() ? std::string() : ReadWinFile(SettingsIniPath);
    EXPECT_TRUE(Import());
    if (c.papers.empty() && c.watermarks.empty() && c.imported.empty()) {
      EXPECT_EQ(ReadWinFile(SettingsIniPath), before);
    } else {
      EXPECT_EQ(SectionLines(u"UserDefPaper"), c.papers);
      EXPECT_EQ(SectionLines(u"Watermark"), c.watermarks);
      EXPECT_EQ(SectionLines(kImportedSection), c.imported);
    }
    const std::string after = ReadWinFile(SettingsIniPath);
    EXPECT_TRUE(Import());
    EXPECT_EQ(ReadWinFile(SettingsIniPath), after) << "a second import changed the file";
  }
}

// A shipped id without a value is nothing yet: neither written nor
// recorded, so the value a later version gives it arrives.
TEST_F(UserDataImport, AShippedIdWithoutAValueArrivesOnceItHasOne) {
  KTRV_WRITE_INI(kShippedFile, kShippedPapers);
  ASSERT_TRUE(Import());
  EXPECT_EQ(SectionLines(kImportedSection), LineList{"UserDefPaper=500,501,"});
  KTRV_WRITE_INI(kShippedFile, "[UserDefPaper]\nnumDefine=3\nPaperEntry=500,501,502,\nPaper500=Photo,1016,1524,0,1\n"
                               "Paper501=Kaku,2400,3320,1,0\nPaper502=Postcard,1000,1480,0,0\n");
  ASSERT_TRUE(Import());
  EXPECT_EQ(SectionLines(u"UserDefPaper"), (LineList{"Paper500=Photo,1016,1524,0,1", "Paper501=Kaku,2400,3320,1,0",
                                           "PaperEntry=502,500,501,", "numDefine=3", "UpdateNo=2",
                                           "Paper502=Postcard,1000,1480,0,0"}));
  EXPECT_EQ(SectionLines(kImportedSection), LineList{"UserDefPaper=500,501,502,"});
}

// Each read and write of the imports failing in turn (no memory, a full
// disk): the import says so, each section is as it was or as a whole
// import leaves it, and the next import makes it whole, byte for byte as
// one that never failed; so too where the user holds the shipped paper id
// and watermark key, and the import stopped between its entries (written
// under free ones) and its record writes none of them twice.
TEST_F(UserDataImport, EveryFailedCallLeavesTheRestToTheNextImport) {
  const struct {
    const char* what;
    std::string user;
  } users[] = {
      {"the user holds no shipped id",
       "[UserDefPaper]\nPaper277=Mine,1500,1500,0,0\nPaperEntry=277,\nnumDefine=1\nUpdateNo=4\n"
       "[Watermark]\nW0000131=10,0,0,0,0,400,0,0,Arial,,AB,,,3,0,0\n"},
      {"the user holds paper 500 and key W0000880, 501 and 716 imported before",
       "[UserDefPaper]\nPaper277=Mine,1500,1500,0,0\nPaper500=Own,1200,1200,0,0\nPaper501=Kaku,2400,3320,1,0\n"
       "PaperEntry=277,500,501,\nnumDefine=3\nUpdateNo=4\n"
       "[Watermark]\nW0000131=10,0,0,0,0,400,0,0,Arial,,AB,,,3,0,0\nW0000880=10,0,0,0,0,400,0,0,Arial,,MINE,,,3,0,0\n"
       "W0000716=60,0,2,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0\n"
       "[Imported User Data]\nUserDefPaper=501,\nWatermark=716,\n"},
  };
  KTRV_WRITE_INI(kShippedFile, kShippedPapers + kShippedWatermarks);
  const char* const apis[] = {"GetPrivateProfileStringW", "GetPrivateProfileIntW", "GetPrivateProfileSectionW",
                              "WritePrivateProfileSectionW"};
  for (const auto& u : users) {
    SCOPED_TRACE(u.what);
    KTRV_WRITE_INI(SettingsIniPath, u.user);
    std::vector<unsigned long long> calls;
    for (const char* api : apis) calls.push_back(platform::FaultPointCount(api));
    ASSERT_TRUE(Import());
    for (std::size_t a = 0; a < std::size(apis); ++a) calls[a] = platform::FaultPointCount(apis[a]) - calls[a];
    const std::string whole = ReadWinFile(SettingsIniPath);
    const LineList wholePapers = SectionLines(u"UserDefPaper"), wholeWatermarks = SectionLines(u"Watermark");
    KTRV_WRITE_INI(SettingsIniPath, u.user);
    const LineList startPapers = SectionLines(u"UserDefPaper"), startWatermarks = SectionLines(u"Watermark");
    ASSERT_NE(startPapers, wholePapers);
    ASSERT_NE(startWatermarks, wholeWatermarks);
    for (std::size_t a = 0; a < std::size(apis); ++a) {
      const unsigned long long count = calls[a];
      ASSERT_GT(count, 0u) << apis[a];
      const bool write = std::string(apis[a]).rfind("Write", 0) == 0;
      for (unsigned long long skip = 0; skip < count; ++skip) {
        SCOPED_TRACE(std::string(apis[a]) + " " + std::to_string(skip));
        KTRV_WRITE_INI(SettingsIniPath, u.user);
        platform::InjectFault(apis[a], write ? ERROR_DISK_FULL : ERROR_NOT_ENOUGH_MEMORY, static_cast<int>(skip));
        EXPECT_FALSE(Import());
        platform::ClearFaults();
        const LineList papers = SectionLines(u"UserDefPaper"), watermarks = SectionLines(u"Watermark");
        EXPECT_TRUE(papers == startPapers || papers == wholePapers);
        EXPECT_TRUE(watermarks == startWatermarks || watermarks == wholeWatermarks);
        EXPECT_TRUE(Import());
        EXPECT_EQ(ReadWinFile(SettingsIniPath), whole);
      }
    }
  }
}

}  // namespace
