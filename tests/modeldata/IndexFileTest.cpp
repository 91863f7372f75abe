/*
 * Checks how the driver locates its index file and reads component and value entries from it.
 * SetUp loads the UI DLL from the installed driver directory and registers it with
 * SetDriverModule, so GetIndexFilePath, GetComponentFileName, ReadDatFileValue and
 * GetUserDataFolder resolve against that module's path. Tests change entries in the index file
 * with the profile API before looking them up.
 */
#include <gtest/gtest.h>

#include <string>

#include "DriverModule.h"
#include "IndexFile.h"
#include "InstalledDriverTest.h"

namespace {

class IndexFile : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(m_ui, nullptr);
    SetDriverModule(m_ui);
  }
  void TearDown() override {
    // Cleared before the base teardown so no lookup keeps using this test's module handle.
    SetDriverModule(nullptr);
    InstalledDriverTest::TearDown();
  }
  static std::u16string Component(int id, LPCWSTR section = kModel, DWORD size = MAX_PATH) {
    // Prefilled with "junk", so a call that writes nothing shows up as "junk" instead of an empty
    // string.
    WCHAR out[MAX_PATH] = u"junk";
    DWORD n = GetComponentFileName(id, section, out, size);
    // The returned count must equal the length actually written, on success and on failure alike.
    EXPECT_EQ(n, static_cast<DWORD>(lstrlenW(out)));
    return out;
  }
  void SetIndexValue(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, DriverFile(u"KTRV.DAT").c_str()));
  }
  HMODULE m_ui = nullptr;
};

TEST_F(IndexFile, FoundNextToTheModule) {
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(GetIndexFilePath(path, MAX_PATH));
  EXPECT_EQ(std::u16string(path), DriverFile(u"KTRV.DAT"));
}

TEST_F(IndexFile, ComponentLookup) {
  EXPECT_EQ(Component(kCompStringResDll), u"KTRVS%s.DLL");
  EXPECT_EQ(Component(kCompColorModuleCommonFile), Component(kCompSecondColorModuleCommonFile));
  EXPECT_FALSE(Component(kCompColorModuleCommonFile).empty());
  // Ids with no component entry give an empty string and a count of 0.
  for (int unknown : {0, 3, 139, 141, -1}) EXPECT_EQ(Component(unknown), u"") << unknown;

  // The model section wins over [General]; an empty value there counts as missing.
  SetIndexValue(kModel, u"JBIG_W2k", u"MODELJBG.DLL");
  SetIndexValue(kModel, u"CCMFile", u"");
  EXPECT_EQ(Component(kCompJbigW2k), u"MODELJBG.DLL");
  // A null section reads [General] only, so the model section's override is not seen.
  EXPECT_EQ(Component(kCompJbigW2k, nullptr), u"KTRVSQMU.DLL");
  EXPECT_EQ(Component(kCompCcmFile), u"KTRVCCM.BIN");
  // The capacity bounds the copy.
  EXPECT_EQ(Component(kCompJbigW2k, nullptr, 5), u"KTRV");
}

TEST_F(IndexFile, ReadDatFileValue) {
  WCHAR out[MAX_PATH] = u"junk";
  EXPECT_EQ(ReadDatFileValue(u"Common", u"InitDataFile2", out, MAX_PATH, FALSE), 12u);
  EXPECT_EQ(std::u16string(out), u"KTRVPAPR.INI");
  // With TRUE the path gets the module directory in front, but the count stays the value's own
  // length of 12.
  EXPECT_EQ(ReadDatFileValue(u"Common", u"InitDataFile2", out, MAX_PATH, TRUE), 12u);
  EXPECT_EQ(std::u16string(out), DriverFile(u"KTRVPAPR.INI"));
  EXPECT_EQ(ReadDatFileValue(u"Common", u"Missing", out, MAX_PATH, FALSE), 0u);
  EXPECT_EQ(std::u16string(out), u"");
  // A value that does not fit with its directory gives nothing rather than a cut path.
  EXPECT_EQ(ReadDatFileValue(u"Common", u"InitDataFile2", out, 20, TRUE), 0u);
  EXPECT_EQ(std::u16string(out), u"");
}

TEST_F(IndexFile, WithoutTheModuleFileName) {
  // With no module registered, the component lookup finds nothing and clears the output.
  SetDriverModule(nullptr);
  WCHAR out[MAX_PATH] = u"junk";
  EXPECT_EQ(GetComponentFileName(kCompStringResDll, nullptr, out, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(out), u"");
  // The system directory stands in for the module path; the name part is empty.
  WriteWinFile(u"C:\\Windows\\System32\\.DAT", "[Common]\r\nInitDataFile2=SYS.INI\r\n");
  // 7 is the length of "SYS.INI"; the full path is written while the count stays the value's own
  // length.
  EXPECT_EQ(ReadDatFileValue(u"Common", u"InitDataFile2", out, MAX_PATH, TRUE), 7u);
  EXPECT_EQ(std::u16string(out), u"C:\\Windows\\System32\\SYS.INI");
}

TEST_F(IndexFile, ShortModuleNamesKeepTheirExtension) {
  std::u16string copy = u"C:\\Short\\AB.DLL";
  SHCreateDirectoryExW(nullptr, u"C:\\Short", nullptr);
  ASSERT_TRUE(CopyFileW(DriverFile(u"KTRV_UI.DLL").c_str(), copy.c_str(), FALSE));
  HMODULE m = LoadLibraryW(copy.c_str());
  ASSERT_NE(m, nullptr);
  SetDriverModule(m);
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(GetIndexFilePath(path, MAX_PATH));
  // The expected path keeps "AB.D" from the module name and appends ".DAT".
  EXPECT_EQ(std::u16string(path), u"C:\\Short\\AB.D.DAT");
  // m_ui is registered again before FreeLibrary, so the module stays valid for teardown.
  SetDriverModule(m_ui);
  FreeLibrary(m);
}

TEST_F(IndexFile, UserDataFolderIsCreated) {
  WCHAR path[MAX_PATH];
  EXPECT_EQ(GetUserDataFolder(path), 1);
  EXPECT_EQ(std::u16string(path), u"C:\\Users\\User\\AppData\\Local\\Pelmark\\Drv\\KTRV");
  // Exact equality means the path exists and is a plain directory with no other attribute set.
  EXPECT_EQ(GetFileAttributesW(path), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace
