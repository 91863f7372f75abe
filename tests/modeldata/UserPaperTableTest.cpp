#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "SandboxTest.h"
#include "SettingsIni.h"
#include "UserPaperTable.h"
#include "platform/Control.h"

namespace {

// The built-in free-size limits: 90 x 148 mm up to 215.9 x 297 mm.
const CustomSizeLimits kFreeSize{2159, 2970, 2550, 3507, 900, 1480, 1062, 1748};

class UserPapers : public ktrvtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    InitializeCriticalSection(&DriverLock);
    ASSERT_TRUE(BuildSettingsIniPath());
    SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr);
  }
  void TearDown() override {
    FreeUserPaperTable();
    DeleteCriticalSection(&DriverLock);
    SandboxTest::TearDown();
  }
  void Ini(const std::string& text) {
    WriteWinFile(SettingsIniPath, text);
    LoadUserPaperTable();
  }
  static std::vector<std::int16_t> Ids(int mode = kUpqIds) {
    std::int16_t ids[64] = {};
    LONG n = QueryUserPaperTable(kFreeSize, mode, ids, sizeof ids, 0);
    std::vector<std::int16_t> out;
    for (int i = 0; i < 64 && ids[i]; ++i) out.push_back(ids[i]);
    EXPECT_GE(n, static_cast<LONG>(out.size()));
    return out;
  }
};

TEST_F(UserPapers, SettingsIniPathUnderCommonAppData) {
  EXPECT_EQ(std::u16string(SettingsIniPath), u"C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRV.INI");
}

TEST_F(UserPapers, RowsFromIni) {
  Ini("[UserDefPaper]\r\nnumDefine=2\r\nUpdateNo=5\r\nPaperEntry=277,278,\r\n"
      "Paper277=A5W,1480,2100,1,0\r\nPaper278=Card,1270,2032,0,1\r\n");
  UserPaperEntry row{};
  ASSERT_EQ(QueryUserPaperTable(kFreeSize, kUpqRow, &row, sizeof row, 277), 278);
  EXPECT_EQ(std::u16string(row.name), u"A5W");
  EXPECT_EQ(row.width, 1480);
  EXPECT_EQ(row.length, 2100);
  EXPECT_EQ(row.envelope, 1);
  EXPECT_EQ(row.unit, 0);
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqHighestId, nullptr, 0, 0), 278);
  std::int16_t count = 0;
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqCount, &count, sizeof count, 0), 277);
  EXPECT_EQ(count, 2);

  WCHAR text[2][kUserPaperTextUnits];
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqListText, text, sizeof text, 0), 2);
  EXPECT_EQ(std::u16string(text[0]), u"A5W 148.0 x 210.0mm");
  EXPECT_EQ(std::u16string(text[1]), u"Card 5.00 x 8.00in");
}

TEST_F(UserPapers, LastIdWithoutCommaIsReadButNotCounted) {
  Ini("[UserDefPaper]\nnumDefine=2\nPaperEntry=277,278\nPaper277=A,1000,2000,0,0\nPaper278=B,1000,2000,0,0\n");
  std::int16_t count = -1;
  QueryUserPaperTable(kFreeSize, kUpqCount, &count, sizeof count, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqHighestId, nullptr, 0, 0), 278);
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqIds, nullptr, 0, 278), -1);
}

TEST_F(UserPapers, LimitsFilterAndBit15) {
  // 100 x 300 mm lies outside the built-in free-size limits.
  Ini("[UserDefPaper]\nnumDefine=3\nPaperEntry=277,278,279,\n"
      "Paper277=In,1000,2000,0,0\nPaper278=Long,1000,3000,0,0\nPaper279=Also,1000,2500,0,0\n");
  EXPECT_EQ(Ids(), (std::vector<std::int16_t>{277, 279}));
  EXPECT_EQ(Ids(kUpqIds | kUpqOutsideLimits), (std::vector<std::int16_t>{278}));
  EXPECT_EQ(Ids(kUpqIds | kUpqAllPapers), (std::vector<std::int16_t>{277, 278, 279}));
  // Asking for one paper answers the next id, with bit 15 when the paper lies outside.
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqIds, nullptr, 0, 277), 278);
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqIds, nullptr, 0, 278), 279 | 0x8000);
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqIds, nullptr, 0, 279), 0);
  std::int16_t passed = 0;
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqFilteredCount, &passed, sizeof passed, 0), 277);
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqIds, nullptr, 0, 400), -1);
}

TEST_F(UserPapers, OutputNeverPassesTheBuffer) {
  Ini("[UserDefPaper]\nnumDefine=3\nPaperEntry=277,278,279,\n"
      "Paper277=A,1000,2000,0,0\nPaper278=B,1000,2000,0,0\nPaper279=C,1000,2000,0,0\n");
  std::int16_t out[4] = {-7, -7, -7, -7};
  QueryUserPaperTable(kFreeSize, kUpqIdAndSize, out, 2 * sizeof(std::int16_t) + 1, 0);
  EXPECT_EQ(out[0], -7);  // a row of three words does not fit in five bytes
  QueryUserPaperTable(kFreeSize, kUpqIds, out, 2 * sizeof(std::int16_t), 0);
  EXPECT_EQ(out[0], 277);
  EXPECT_EQ(out[1], 278);
  EXPECT_EQ(out[2], -7);
}

TEST_F(UserPapers, HostileCountsAndIds) {
  struct Case {
    const char* ini;
    int count;
    int highest;
  } cases[] = {
      {"[UserDefPaper]\nnumDefine=-5\nPaperEntry=277,\nPaper277=A,1000,2000,0,0\n", 0, 276},
      // Read as a 32-bit value this is negative: no papers.
      {"[UserDefPaper]\nnumDefine=4000000000\nPaperEntry=277,\nPaper277=A,1000,2000,0,0\n", 0, 276},
      {"[UserDefPaper]\nnumDefine=99999\nPaperEntry=277,\nPaper277=A,1000,2000,0,0\n", 1, 277},
      // An id that is not a user paper, or beyond 16 bits, is skipped.
      {"[UserDefPaper]\nnumDefine=3\nPaperEntry=9,70000,278,\nPaper9=A,1,1,0,0\nPaper278=B,1000,2000,0,0\n", 1, 278},
      // A paper whose key is missing is not a row.
      {"[UserDefPaper]\nnumDefine=2\nPaperEntry=277,278,\nPaper278=B,1000,2000,0,0\n", 1, 278},
      {"", 0, 276},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.ini);
    Ini(c.ini);
    std::int16_t count = -1;
    QueryUserPaperTable(kFreeSize, kUpqCount, &count, sizeof count, 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(QueryUserPaperTable(kFreeSize, kUpqHighestId, nullptr, 0, 0), c.highest);
  }
}

// Fresh ids up to 532, then the lowest free one from 277 (276 is no user
// paper's).
TEST_F(UserPapers, NewIdsAndReuseAfter532) {
  struct Case {
    std::string entry;  // ids in use
    int next;
  } cases[] = {{"", 277},          {"277,", 278},  {"277,300,", 301},    {"530,", 531},
               {"531,", 532},      {"532,", 277},  {"277,278,532,", 279}, {"277,600,", 278}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.entry);
    std::string papers;
    int n = 0;
    for (std::size_t at = 0; at < c.entry.size(); at = c.entry.find(',', at) + 1, ++n)
      papers += "Paper" + c.entry.substr(at, c.entry.find(',', at) - at) + "=P,1000,2000,0,0\n";
    Ini("[UserDefPaper]\nnumDefine=" + std::to_string(n) + "\nPaperEntry=" + c.entry + "\n" + papers);
    EXPECT_EQ(AllocateUserPaperId(), c.next);
  }
  std::string entry, papers;
  for (int id = 277; id <= 532; ++id) {
    entry += std::to_string(id) + ",";
    papers += "Paper" + std::to_string(id) + "=P,1000,2000,0,0\n";
  }
  Ini("[UserDefPaper]\nnumDefine=256\nPaperEntry=" + entry + "\n" + papers);
  EXPECT_EQ(AllocateUserPaperId(), -1);  // every id taken
  // The rule the dialog and the installer share: an id held otherwise (a
  // key with a paper that the list lacks) is skipped, above the highest and
  // after the wrap alike.
  const auto freeExcept = [](std::vector<int> held) {
    return [held](int id) { return std::find(held.begin(), held.end(), id) == held.end(); };
  };
  EXPECT_EQ(ChooseNewUserPaperId(300, freeExcept({301, 302})), 303);
  EXPECT_EQ(ChooseNewUserPaperId(531, freeExcept({532, 277})), 278);
  EXPECT_EQ(ChooseNewUserPaperId(276, freeExcept({})), 277);
  // A deleted paper's id only when no other is free.
  const auto deletedOnes = [](std::vector<int> ids) {
    return [ids](int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  };
  EXPECT_EQ(ChooseNewUserPaperId(300, freeExcept({}), deletedOnes({301, 302})), 303);
  std::vector<int> held;
  for (int id = 277; id <= 532; ++id)
    if (id != 400 && id != 450) held.push_back(id);
  EXPECT_EQ(ChooseNewUserPaperId(532, freeExcept(held), deletedOnes({400})), 450);
  EXPECT_EQ(ChooseNewUserPaperId(532, freeExcept(held), deletedOnes({400, 450})), 400);
}

// A read of the list or of one paper that fails while the table is rebuilt
// keeps the table the process has: never one short of the failed row.
TEST_F(UserPapers, AReadThatFailsNeverInstallsAShortTable) {
  const std::string before = "[UserDefPaper]\nnumDefine=3\nUpdateNo=1\nPaperEntry=277,278,279,\n"
                             "Paper277=A,1000,2000,0,0\nPaper278=B,1000,2000,0,0\nPaper279=C,1000,2000,0,0\n";
  const std::string after = "[UserDefPaper]\nnumDefine=4\nUpdateNo=2\nPaperEntry=277,278,279,280,\n"
                            "Paper277=A,1000,2000,0,0\nPaper278=B,1000,2000,0,0\nPaper279=C,1000,2000,0,0\n"
                            "Paper280=D,1000,2000,0,0\n";
  Ini(before);
  WriteWinFile(SettingsIniPath, after);
  const unsigned long long first = platform::FaultPointCount("GetPrivateProfileStringW");
  ReloadUserPaperTable();
  const int reads = static_cast<int>(platform::FaultPointCount("GetPrivateProfileStringW") - first);
  ASSERT_GE(reads, 5);  // the list and the four papers
  ASSERT_EQ(Ids(kUpqIds | kUpqAllPapers), (std::vector<std::int16_t>{277, 278, 279, 280}));
  for (int failing = 0; failing < reads; ++failing) {
    SCOPED_TRACE(failing);
    Ini(before);
    WriteWinFile(SettingsIniPath, after);
    platform::InjectFault("GetPrivateProfileStringW", ERROR_NOT_ENOUGH_MEMORY, failing);
    ReloadUserPaperTable();
    platform::ClearFaults();
    EXPECT_EQ(Ids(kUpqIds | kUpqAllPapers), (std::vector<std::int16_t>{277, 278, 279}));
  }
}

TEST_F(UserPapers, ReloadFollowsUpdateNoWithTheFullList) {
  // Enough papers that a list of more than 511 characters is needed.
  std::string entry, papers;
  const int n = 150;
  for (int i = 0; i < n; ++i) {
    entry += std::to_string(277 + i) + ",";
    papers += "Paper" + std::to_string(277 + i) + "=P" + std::to_string(i) + ",1000,2000,0,0\n";
  }
  ASSERT_GT(entry.size(), 511u);
  Ini("[UserDefPaper]\nnumDefine=1\nUpdateNo=1\nPaperEntry=277,\nPaper277=A,1000,2000,0,0\n");
  WriteWinFile(SettingsIniPath, "[UserDefPaper]\nnumDefine=" + std::to_string(n) + "\nUpdateNo=1\nPaperEntry=" +
                                    entry + "\n" + papers);
  ReloadUserPaperTable();  // same UpdateNo: nothing happens
  std::int16_t count = 0;
  QueryUserPaperTable(kFreeSize, kUpqCount, &count, sizeof count, 0);
  EXPECT_EQ(count, 1);
  WritePrivateProfileStringW(u"UserDefPaper", u"UpdateNo", u"2", SettingsIniPath);
  ReloadUserPaperTable();
  QueryUserPaperTable(kFreeSize, kUpqCount, &count, sizeof count, 0);
  EXPECT_EQ(count, n);
}

}  // namespace
