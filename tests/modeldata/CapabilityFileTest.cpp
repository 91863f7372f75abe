// The capability file of the sample package and the lookups through it:
// finding it among the dependent files, the model's paths, the colour and
// gamma setting lists of the colour-information file, and the small file
// helpers.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

#include "CapabilityFile.h"
#include "IndexFile.h"
#include "ModelDataTestSupport.h"
#include "TestDriverSupport.h"
#include "platform/Control.h"

namespace {

// The dependent-file rule, on lists as the spooler hands them over.
struct ListCase {
  const char* title;
  std::u16string list;  // names separated by '|'
  const char16_t* found;  // null: none
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.title; }

class CapabilityFileList : public ::testing::TestWithParam<ListCase> {};

// Checks that FindCapabilityFileInList returns 1 and copies the first qualifying name, or returns
// 0 and leaves the output as it was. The cases show that a qualifying name has more than four
// characters and ends in ".cap" in any letter case.
TEST_P(CapabilityFileList, FirstNameLongerThanFourEndingInDotCap) {
  const ListCase& c = GetParam();
  std::u16string multi = c.list;
  // Each '|' becomes a NUL, so the list turns into consecutive NUL-terminated names; for example
  // "a.dll|x.cap" becomes "a.dll", NUL, "x.cap".
  for (auto& ch : multi)
    if (ch == u'|') ch = 0;
  // The two appended NULs plus the string's own terminator end the list with an empty name, even
  // for the empty case. That gives the scan the double-NUL end it needs.
  multi.append(2, u'\0');
  WCHAR out[MAX_PATH];
  // Pre-filling the output lets the check below prove that a miss writes nothing into it.
  platform::CopyText(out, MAX_PATH, u"untouched");
  EXPECT_EQ(FindCapabilityFileInList(multi.c_str(), out), c.found ? 1 : 0);
  // A hit must come back exactly as listed, path and letter case included; a miss must leave the
  // pre-filled text.
  EXPECT_EQ(std::u16string(out), c.found ? c.found : u"untouched");
}

// The lambda names each instance by its title. four_characters_then_one shows that a rejected name
// does not stop the scan. too_long_for_a_path has 304 characters, more than MAX_PATH, and finds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, CapabilityFileList,
    ::testing::Values(ListCase{"upper", u"KTRV.DAT|KTRV.CAP|KTRV.INI", u"KTRV.CAP"},
                      ListCase{"lower", u"a.dll|x.cap", u"x.cap"},
                      ListCase{"mixed", u"C:\\d\\Model.CaP", u"C:\\d\\Model.CaP"},
                      ListCase{"first_of_two", u"A.CAP|B.CAP", u"A.CAP"},
                      ListCase{"four_characters_only", u".cap", nullptr},
                      ListCase{"four_characters_then_one", u".CAP|b.CAP", u"b.CAP"},
                      ListCase{"five_characters", u"x.CAP", u"x.CAP"},
                      ListCase{"no_dot", u"KTRVCAP|FILE_CAP", nullptr},
                      ListCase{"extension_longer", u"FILE.CAPX|FILE.CA", nullptr},
                      ListCase{"empty_list", u"", nullptr},
                      ListCase{"too_long_for_a_path", std::u16string(300, u'a') + u".CAP", nullptr}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(CapabilityFileListNull, NullListFindsNothing) {
  WCHAR out[MAX_PATH] = u"x";
  // A null list returns 0 without writing, so the first character stays 'x'.
  EXPECT_EQ(FindCapabilityFileInList(nullptr, out), 0);
  EXPECT_EQ(out[0], u'x');
}

// Opens the colour and mono sample printers for each test, plus a third printer on demand. m_dir
// receives the driver module directory, the base from which every expected path is built.
class CapabilityFile : public InstalledModelData {
 protected:
  void SetUp() override {
    InstalledModelData::SetUp();
    ASSERT_TRUE(OpenPrinterW(kPrinter, &m_colour, nullptr));
    ASSERT_TRUE(OpenPrinterW(u"Sample Mono Printer", &m_mono, nullptr));
    ASSERT_TRUE(GetDriverModuleDirectory(m_dir, MAX_PATH));
  }
  void TearDown() override {
    // Faults injected by a test are cleared first, so they cannot carry over into teardown or the
    // next test.
    platform::ClearFaults();
    ClosePrinter(m_colour);
    ClosePrinter(m_mono);
    // m_other is set only when a test called OtherPrinter; otherwise it stays null.
    if (m_other) ClosePrinter(m_other);
    InstalledModelData::TearDown();
  }
  // A printer whose driver lists the given dependent files.
  HANDLE OtherPrinter(const std::u16string& dependentFiles) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. On failure the test goes on with whatever m_other holds.
    EXPECT_TRUE(InstallTestDriver(u"Test Driver", u"KTRVDATA.DLL", dependentFiles, u"Test Printer"));
    EXPECT_TRUE(OpenPrinterW(u"Test Printer", &m_other, nullptr));
    return m_other;
  }
  // With no name this gives the bare directory, which several rows below expect as a result.
  std::u16string Dir(std::u16string_view name = {}) { return std::u16string(m_dir) + std::u16string(name); }
  // Overwrites the colour-information file of the sample driver, so a test can supply its own
  // [Color] and [Gamma] sections.
  void WriteCcm(std::string_view text) { KTRV_WRITE_INI(DriverFile(u"KTRVCOL.CCM"), text); }

  static constexpr const char16_t* kMonoModelName = u"ZEV STRATAFAX M2605";
  HANDLE m_colour = nullptr, m_mono = nullptr, m_other = nullptr;
  WCHAR m_dir[MAX_PATH] = {};
};

TEST_F(CapabilityFile, TheSampleDriversListIt) {
  WCHAR out[MAX_PATH];
  ASSERT_EQ(FindCapabilityFile(m_colour, out), 1);
  // The directory from GetDriverModuleDirectory must equal DriverFile's directory, so the
  // Dir()-based expectations elsewhere point at the same place.
  EXPECT_EQ(std::u16string(out), DriverFile(u"KTRV.CAP"));
  EXPECT_EQ(Dir(), DriverFile(u""));
}

TEST_F(CapabilityFile, NoneWhenTheDriverListsNoneOrCannotBeAsked) {
  WCHAR out[MAX_PATH] = u"untouched";
  // Comma-separated dependent files where neither KTRV.DAT nor KTRVCAP.INI ends in ".cap", so
  // nothing is found and the output stays untouched.
  EXPECT_EQ(FindCapabilityFile(OtherPrinter(u"KTRV.DAT,KTRVCAP.INI"), out), 0);
  EXPECT_EQ(std::u16string(out), u"untouched");
  // Makes GetPrinterDriverW fail with ERROR_ACCESS_DENIED, so even the sample printer, which lists
  // KTRV.CAP, reports none.
  platform::InjectFault("GetPrinterDriverW", ERROR_ACCESS_DENIED, 0, -1);
  EXPECT_EQ(FindCapabilityFile(m_colour, out), 0);
  EXPECT_EQ(std::u16string(out), u"untouched");
}

TEST_F(CapabilityFile, LowerCaseNameThroughTheSpooler) {
  WCHAR out[MAX_PATH];
  // The lower-case name is found and returned joined to the driver directory, with its spelling
  // kept.
  ASSERT_EQ(FindCapabilityFile(OtherPrinter(u"KTRV.DAT,ktrv.cap"), out), 1);
  EXPECT_EQ(std::u16string(out), DriverFile(u"ktrv.cap"));
}

TEST_F(CapabilityFile, ModelPaths) {
  struct Row {
    HANDLE printer;
    const char16_t* model;
    std::u16string ccm, wmk, dll;
  };
  // Each row gives the expected colour-information, watermark and job-information DLL paths. The
  // second row shows that the model lookup ignores letter case.
  const Row rows[] = {
      {m_colour, kModel, Dir(u"KTRVCOL.CCM"), Dir(u"KTRVJWMK.DLL"), Dir(u"KTRVJINF.DLL")},
      {m_colour, u"zev stratafax c3620", Dir(u"KTRVCOL.CCM"), Dir(u"KTRVJWMK.DLL"), Dir(u"KTRVJINF.DLL")},
      // No colour-information or job-information keys: the bare directory
      // for the colour file, nothing for the others.
      {m_mono, kMonoModelName, Dir(), u"", u""},
      {m_colour, u"Unlisted Model", Dir(), u"", u""},
      {m_colour, u"", Dir(), u"", u""},
      {OtherPrinter(u"KTRV.DAT"), kModel, Dir(), u"", u""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(platform::Utf16ToUtf8(r.model));
    WCHAR out[MAX_PATH];
    // Each getter returns the number of characters it wrote: the full path length, the bare
    // directory's length, or 0 for an empty result.
    EXPECT_EQ(GetCcmInfoFilePath(r.printer, r.model, out), r.ccm.size());
    EXPECT_EQ(std::u16string(out), r.ccm);
    EXPECT_EQ(GetJobInfoWmkPath(r.printer, r.model, out), r.wmk.size());
    EXPECT_EQ(std::u16string(out), r.wmk);
    EXPECT_EQ(GetJobInfoDllPath(r.printer, r.model, out), r.dll.size());
    EXPECT_EQ(std::u16string(out), r.dll);
  }
}

TEST_F(CapabilityFile, SwitchesOfTheSettingsPages) {
  WCHAR out[600];
  // Returns the length of the value copied, here 1 for the one-character value.
  EXPECT_EQ(ReadCapabilityValue(m_colour, kModel, u"VuzedIvori", out, 600), 1u);
  EXPECT_EQ(std::u16string(out), u"1");
  ReadCapabilityValue(m_colour, kModel, u"AskZevURL", out, 600);
  EXPECT_EQ(std::u16string(out), u"https://support.example.com/stratafax/ask");
  ReadCapabilityValue(m_colour, kModel, u"SwatchRegPath", out, 600);
  EXPECT_EQ(std::u16string(out), u"Software\\Pelmark\\ZEV Color Swatch Utility\\C2610\\");
  // A key absent for the mono model returns 0 and leaves an empty string, not the previous
  // contents of the buffer.
  EXPECT_EQ(ReadCapabilityValue(m_mono, kMonoModelName, u"AskZevRES", out, 600), 0u);
  EXPECT_EQ(out[0], 0);
  // Cut to the buffer.
  EXPECT_EQ(ReadCapabilityValue(m_colour, kModel, u"TabLinkName", out, 9), 8u);
  // A 9-character buffer holds 8 characters plus the terminator, so the return is 8 and only the
  // first eight characters arrive.
  EXPECT_EQ(std::u16string(out), u"STRATAFA");
}

TEST_F(CapabilityFile, PathsThatDoNotFitAreLeftEmpty) {
  std::string longName(MAX_PATH - 20, 'c');
  // Rewrites the capability file so that the model maps to section S with only these two keys.
  // Each name is MAX_PATH - 20 characters, which cannot fit once the driver directory is put in
  // front.
  KTRV_WRITE_INI(DriverFile(u"KTRV.CAP"),
                 "[Capability]\nZEV STRATAFAX C2610=S\n[S]\nCCMInfoFile=" + longName + "\nJobInfoDll=" + longName +
                     "\n");
  WCHAR out[MAX_PATH];
  EXPECT_EQ(GetCcmInfoFilePath(m_colour, kModel, out), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(GetJobInfoDllPath(m_colour, kModel, out), 0u);
  EXPECT_EQ(out[0], 0);
}

TEST_F(CapabilityFile, SampleColourAndGammaLists) {
  struct Entry {
    // get is GetColorSettingName or GetGammaSettingName. On success each fills the name and stores
    // the setting's id at that position of the matching global list.
    int (*get)(HANDLE, LPCWSTR, int, LPWSTR);
    const int16_t* list;
    int position;
    int16_t id;
    const char16_t* name;
  };
  const Entry entries[] = {
      {GetColorSettingName, ColorSettingIdList, 0, 1, u"Office Documents"},
      {GetColorSettingName, ColorSettingIdList, 1, 4, u"Photographs"},
      {GetColorSettingName, ColorSettingIdList, 2, 7, u"Presentation Slides"},
      {GetGammaSettingName, GammaSettingIdList, 0, 2, u"Gamma 1.8"},
      {GetGammaSettingName, GammaSettingIdList, 1, 3, u"Gamma 2.2"},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(platform::Utf16ToUtf8(e.name));
    WCHAR out[kColorSettingNameChars];
    ASSERT_EQ(e.get(m_colour, kModel, e.position, out), 1);
    EXPECT_EQ(std::u16string(out), e.name);
    // A successful lookup also records, at that position of the global list, the id read from the
    // file.
    EXPECT_EQ(e.list[e.position], e.id);
  }
}

TEST_F(CapabilityFile, AMissingIdLeavesOutputAndListAlone) {
  // Seeds list entries with values the file never gives, so the checks can prove that a failing
  // lookup writes neither the list nor the output.
  ColorSettingIdList[5] = 1234;
  GammaSettingIdList[2] = 99;
  WCHAR out[kColorSettingNameChars] = u"untouched";
  EXPECT_EQ(GetColorSettingName(m_colour, kModel, 5, out), 0);
  EXPECT_EQ(GetGammaSettingName(m_colour, kModel, 2, out), 0);
  EXPECT_EQ(ColorSettingIdList[5], 1234);
  EXPECT_EQ(GammaSettingIdList[2], 99);
  EXPECT_EQ(std::u16string(out), u"untouched");
  // No colour-information file for the model at all.
  EXPECT_EQ(GetColorSettingName(m_mono, kMonoModelName, 0, out), 0);
  // A driver whose only dependent file is KTRV.DAT has no capability file, and so no
  // colour-information file either.
  EXPECT_EQ(GetColorSettingName(OtherPrinter(u"KTRV.DAT"), kModel, 0, out), 0);
  EXPECT_EQ(std::u16string(out), u"untouched");
}

TEST_F(CapabilityFile, PositionsOutsideTheListsAreRefused) {
  // The file may count past the lists; the lookups must not follow it.
  WriteCcm("[Color]\nSettingNum=200\nSettingID99=5\nSettingID100=6\nSettingID-1=7\nSettingID1000=8\n"
           "SettingName5=Last\nSettingName6=Beyond\n"
           "[Gamma]\nSettingID100=6\nSettingName6=Beyond\n");
  WCHAR out[kColorSettingNameChars] = u"untouched";
  // SettingNum claims 200, and the file has SettingID100 and SettingID-1 entries. Even so,
  // positions of 100 and above, negative positions and the int extremes are all refused for both
  // lists.
  for (int position : {100, 101, 1000, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(GetColorSettingName(m_colour, kModel, position, out), 0);
    EXPECT_EQ(GetGammaSettingName(m_colour, kModel, position, out), 0);
    EXPECT_EQ(std::u16string(out), u"untouched");
  }
  // Position 99 reads SettingID99=5 and then SettingName5, so the name is looked up by the id, not
  // by the position.
  ASSERT_EQ(GetColorSettingName(m_colour, kModel, 99, out), 1);
  EXPECT_EQ(ColorSettingIdList[99], 5);
  EXPECT_EQ(std::u16string(out), u"Last");
}

TEST_F(CapabilityFile, NamesAbsentOrLong) {
  // Position 0 gets id 3 with no SettingName3; position 1 gets id 4 with a 1,500-character name.
  WriteCcm("[Color]\nSettingID0=3\nSettingID1=4\nSettingName4=" + std::string(1500, 'n') + "\n");
  WCHAR out[kColorSettingNameChars] = u"untouched";
  // A missing name still succeeds: the id is stored and the output becomes an empty string.
  EXPECT_EQ(GetColorSettingName(m_colour, kModel, 0, out), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(ColorSettingIdList[0], 3);
  EXPECT_EQ(GetColorSettingName(m_colour, kModel, 1, out), 1);
  // The long name is cut to kColorSettingNameChars - 1 characters plus the terminator.
  EXPECT_EQ(std::u16string(out), std::u16string(kColorSettingNameChars - 1, u'n'));
}

TEST_F(CapabilityFile, PrePrintProgramBesideTheInterfaceDll) {
  WCHAR out[MAX_PATH];
  GetPrePrintProgramPath(out);
  EXPECT_EQ(std::u16string(out), Dir(u"ZVPRE.EXE"));
  // With no driver module set, the pre-print path comes back empty. So does the colour-information
  // path, which is built from the same module directory.
  SetDriverModule(nullptr);
  GetPrePrintProgramPath(out);
  EXPECT_EQ(out[0], 0);
  GetCcmInfoFilePath(m_colour, kModel, out);
  EXPECT_EQ(out[0], 0);
}

TEST_F(CapabilityFile, FileExistsOpensForReadingWithoutSharing) {
  EXPECT_EQ(FileExists(DriverFile(u"KTRV.CAP").c_str()), 1);
  // Returns 0 for a file the sample install lacks, for a directory, for an empty string and for
  // null.
  EXPECT_EQ(FileExists(DriverFile(u"KTRVJWMK.DLL").c_str()), 0);
  EXPECT_EQ(FileExists(m_dir), 0);
  EXPECT_EQ(FileExists(u""), 0);
  EXPECT_EQ(FileExists(nullptr), 0);
  // A file someone holds open without sharing cannot be opened.
  HANDLE held = CreateFileW(DriverFile(u"KTRV.CAP").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FileExists(DriverFile(u"KTRV.CAP").c_str()), 0);
  CloseHandle(held);
  EXPECT_EQ(FileExists(DriverFile(u"KTRV.CAP").c_str()), 1);
}

}  // namespace
