// The font substitution table in the settings INI: section by model family,
// the load cap and default rows, rows read as their decimal value, and saves
// that store what the sheet changed and keep everything else as the file has
// it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FontSubstitutions.h"
#include "IniSectionStore.h"
#include "ModelDataTestSupport.h"

namespace {

using Rows = std::vector<std::pair<std::u16string, std::int32_t>>;

class FontSubstitutionsTest : public InstalledModelData {
 protected:
  void SetUp() override {
    InstalledModelData::SetUp();
    // Four printer fonts; 0 and 2 offered for substitution, 0 and 3 with a
    // model default ("Arial" -> font 0, "Courier New" -> font 3, which is
    // not offered and so gives no default row).
    m_defaults[0] = {};
    std::u16string(u"Arial").copy(m_defaults[0].TrueTypeFace, 63);
    std::u16string(u"Courier New").copy(m_defaults[1].TrueTypeFace, 63);
    const char16_t* names[] = {u"Helvetica", u"Times", u"Mincho", u"Courier"};
    for (int i = 0; i < 4; ++i) {
      m_entries[i] = {};
      m_entries[i].Name = names[i];
    }
    m_entries[0].Flags = kResidentFontSubstitutable | kResidentFontProportional;
    m_entries[0].Substitution = &m_defaults[0];
    m_entries[2].Flags = kResidentFontSubstitutable;
    m_entries[2].Kind = kResidentFontKindDoubleByte;
    m_entries[3].Substitution = &m_defaults[1];
    m_table.RowCount = 4;
    m_table.Rows = m_entries;
    m_context = std::make_unique<SheetContext>();
    m_context->FontSubstitutionList = &m_context->FontSubstitutionListHeader;
    m_context->ResidentFonts = &m_table;
    m_context->PrinterInfoCopy.Capabilities = kCapJapan | kCapFontSubstitution;
  }
  void TearDown() override {
    FreeFontSubstitutions(m_context.get());
    InstalledModelData::TearDown();
  }
  void WriteIni(const std::string& text) { KTRV_WRITE_INI(SettingsIniPath, text); }
  std::vector<IniLine> Section(const char16_t* name = u"TrueType Substitutions") {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    return ReadIniSection(name, SettingsIniPath);
  }
  SheetContext* Context() { return m_context.get(); }

  FontSubstitutionEntry m_defaults[2]{};
  ResidentFontEntry m_entries[4]{};
  ResidentFontTable m_table{};
  std::unique_ptr<SheetContext> m_context;
};

TEST_F(FontSubstitutionsTest, SectionFollowsTheModelFamily) {
  const struct {
    std::uint32_t capabilities;
    const char16_t* section;
  } cases[] = {{kCapJapan | kCapHeiseFont, u"TrueType Substitutions Heisei"},
               {kCapJapan, u"TrueType Substitutions"},
               {0, u"TrueType Substitutions QX"},
               {kCapHeiseFont, u"TrueType Substitutions QX"}};
  WriteIni("[TrueType Substitutions QX]\nArial=2\n[TrueType Substitutions Heisei]\nArial=-1\n"
           "[TrueType Substitutions]\nArial=0\n");
  const std::int32_t expected[] = {-1, 0, 2, 2};
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(k);
    EXPECT_EQ(FontSubstitutionSection(c.capabilities), c.section);
    Context()->PrinterInfoCopy.Capabilities = c.capabilities;
    ASSERT_EQ(LoadFontSubstitutions(Context()), 0);
    std::int32_t font = 99;
    EXPECT_TRUE(FindFontSubstitution(Context(), u"arial", &font));
    EXPECT_EQ(font, expected[k++]);
  }
}

TEST_F(FontSubstitutionsTest, LoadKeepsTheFirst93RowsAndAddsDefaultsForMissingFaces) {
  std::string ini = "[TrueType Substitutions]\n";
  for (int i = 0; i < 100; ++i) ini += "Face" + std::to_string(i) + "=" + std::to_string(i % 3 - 1) + "\n";
  ini += "Arial=1\n";  // beyond the cap: the default row is added instead
  WriteIni(ini);
  ASSERT_EQ(LoadFontSubstitutions(Context()), 0);
  const Rows rows = ListFontSubstitutions(Context());
  ASSERT_EQ(rows.size(), 94u);
  EXPECT_EQ(rows[92].first, u"Face92");
  EXPECT_EQ(rows[93], (std::pair<std::u16string, std::int32_t>{u"Arial", 0}));
  std::int32_t font;
  EXPECT_FALSE(FindFontSubstitution(Context(), u"Face93", &font));
  EXPECT_FALSE(FindFontSubstitution(Context(), u"Courier New", &font));  // its font is not offered
}

// Every row reads as the decimal value of its text, an index this system's
// table lacks included; a save that changes nothing of them leaves each as
// the file spells it (only the model's default for a face without a key is
// added). A key too long for a face is left unread.
TEST_F(FontSubstitutionsTest, RowsReadAsTheirDecimalValueAndStayAsTheFileSpellsThem) {
  WriteIni("[TrueType Substitutions]\n"
           "Good=3\nNone=-1\nBeyond=4\nNegative=-2\nWord=abc\nTrailing=2x\nEmpty=\nQuoted=\"2\"\n"
           "Huge=99999999999\nA face name far too long for a row of the table=1\n");
  ASSERT_EQ(LoadFontSubstitutions(Context()), 0);
  const Rows expected = {{u"Good", 3},    {u"None", -1},     {u"Beyond", 4}, {u"Negative", -2},
                         {u"Word", 0},    {u"Trailing", 2},  {u"Empty", 0},  {u"Quoted", 2},
                         {u"Huge", 0x7FFFFFFF}, {u"Arial", 0}};
  EXPECT_EQ(ListFontSubstitutions(Context()), expected);

  ASSERT_EQ(SaveFontSubstitutions(Context()), 0);
  std::vector<std::u16string> keys;
  for (const IniLine& line : Section()) keys.push_back(line.key + u"=" + line.value);
  const std::vector<std::u16string> file = {u"Good=3",     u"None=-1",    u"Beyond=4", u"Negative=-2",
                                            u"Word=abc",   u"Trailing=2x", u"Empty=",  u"Quoted=\"2\"",
                                            u"Huge=99999999999", u"Arial=0",
                                            u"A face name far too long for a row of the table=1"};
  EXPECT_EQ(keys, file);
}

// A row of a face that has a model default is never replaced by that
// default at a save that changes another row: not one whose text is no
// index, not one with an index beyond this system's table, not one beyond
// the rows a sheet loads.
TEST_F(FontSubstitutionsTest, AUsersRowIsNeverReplacedByTheDefault) {
  std::string beyondTheCap = "[TrueType Substitutions]\n";
  for (int i = 0; i < kMaxLoadedFontSubstitutions; ++i) beyondTheCap += "Face" + std::to_string(i) + "=-1\n";
  const struct {
    const char* what;
    std::string ini;
    const char16_t* kept;  // Arial's value after the save
  } cases[] = {
      {"a word", "[TrueType Substitutions]\nArial=abc\n", u"abc"},
      {"an index beyond the table", "[TrueType Substitutions]\nArial=7\n", u"7"},
      {"a row beyond the cap", beyondTheCap + "Arial=2\n", u"2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteIni(c.ini);
    ASSERT_EQ(LoadFontSubstitutions(Context()), 0);
    ASSERT_TRUE(SetFontSubstitution(Context(), u"Verdana", 2));
    ASSERT_EQ(SaveFontSubstitutions(Context()), 0);
    std::u16string arial = u"<none>", verdana = u"<none>";
    for (const IniLine& line : Section()) {
      if (line.key == u"Arial") arial = line.value;
      if (line.key == u"Verdana") verdana = line.value;
    }
    EXPECT_EQ(arial, c.kept);
    EXPECT_EQ(verdana, u"2");
  }
}

// A save stores what this sheet changed and no more: a row another writer
// changed or deleted while the list was loaded stays as that writer left
// it. Nothing changed stores nothing, the file untouched.
TEST_F(FontSubstitutionsTest, ASaveKeepsWhatAnotherWriterChangedMeanwhile) {
  WriteIni("[TrueType Substitutions]\nArial=2\nKept=0\nChanged=0\nGone=2\n");
  ASSERT_EQ(LoadFontSubstitutions(Context()), 0);
  const std::string loaded = ReadWinFile(SettingsIniPath);
  ASSERT_EQ(SaveFontSubstitutions(Context()), 0);
  EXPECT_EQ(ReadWinFile(SettingsIniPath), loaded);
  ASSERT_TRUE(WritePrivateProfileStringW(u"TrueType Substitutions", u"Changed", u"-1", SettingsIniPath));
  ASSERT_TRUE(WritePrivateProfileStringW(u"TrueType Substitutions", u"Gone", nullptr, SettingsIniPath));
  ASSERT_TRUE(SetFontSubstitution(Context(), u"Kept", 2));
  ASSERT_EQ(SaveFontSubstitutions(Context()), 0);
  std::vector<std::u16string> lines;
  for (const IniLine& line : Section()) lines.push_back(line.key + u"=" + line.value);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"Arial=2", u"Kept=2", u"Changed=-1"}));
}

TEST_F(FontSubstitutionsTest, SaveKeepsKeysBeyondTheCapAndThoseAnotherWriterAdded) {
  std::string ini = "[Other]\nx=1\n[TrueType Substitutions]\n";
  for (int i = 0; i < 95; ++i) ini += "Face" + std::to_string(i) + "=-1\n";
  WriteIni(ini);
  ASSERT_EQ(LoadFontSubstitutions(Context()), 0);
  // Another user adds a row meanwhile.
  ASSERT_TRUE(WritePrivateProfileStringW(u"TrueType Substitutions", u"Added Elsewhere", u"2", SettingsIniPath));
  ASSERT_TRUE(SetFontSubstitution(Context(), u"Face1", 2));
  ASSERT_TRUE(RemoveFontSubstitution(Context(), u"Face2"));
  ASSERT_TRUE(SetFontSubstitution(Context(), u"New Face", 0));
  EXPECT_FALSE(SetFontSubstitution(Context(), u"Bad", 4));
  EXPECT_FALSE(SetFontSubstitution(Context(), u"Has=Sign", 0));
  ASSERT_EQ(SaveFontSubstitutions(Context()), 0);

  const std::vector<IniLine> lines = Section();
  auto value = [&](const std::u16string& key) -> std::u16string {
    for (const IniLine& l : lines)
      if (l.key == key) return l.value;
    return u"<none>";
  };
  EXPECT_EQ(lines.size(), 95u + 1 + 1 + 1 - 1);  // + Arial default, new face, other writer's; - removed
  EXPECT_EQ(value(u"Face1"), u"2");
  EXPECT_EQ(value(u"Face2"), u"<none>");
  EXPECT_EQ(value(u"Face93"), u"-1");
  EXPECT_EQ(value(u"Face94"), u"-1");
  EXPECT_EQ(value(u"Added Elsewhere"), u"2");
  EXPECT_EQ(value(u"New Face"), u"0");
  EXPECT_EQ(value(u"Arial"), u"0");
  EXPECT_EQ(GetPrivateProfileIntW(u"Other", u"x", 0, SettingsIniPath), 1u);
  // The removed row left the list with its key.
  std::int32_t font;
  EXPECT_FALSE(FindFontSubstitution(Context(), u"Face2", &font));
  EXPECT_EQ(ListFontSubstitutions(Context()).size(), 93u + 1 + 1 - 1);
}

TEST_F(FontSubstitutionsTest, DefaultFaceSetToNoneStaysNoneAcrossLoads) {
  WriteIni("[TrueType Substitutions]\n");
  ASSERT_EQ(LoadFontSubstitutions(Context()), 0);
  EXPECT_TRUE(IsDefaultSubstitutionFace(&m_table, u"ARIAL"));
  EXPECT_FALSE(IsDefaultSubstitutionFace(&m_table, u"Courier New"));
  ASSERT_TRUE(SetFontSubstitution(Context(), u"Arial", -1));
  ASSERT_EQ(SaveFontSubstitutions(Context()), 0);
  ASSERT_EQ(LoadFontSubstitutions(Context()), 0);
  EXPECT_EQ(ListFontSubstitutions(Context()), (Rows{{u"Arial", -1}}));
  // A removed default row comes back at the next load with its default.
  ASSERT_TRUE(RemoveFontSubstitution(Context(), u"Arial"));
  ASSERT_EQ(SaveFontSubstitutions(Context()), 0);
  EXPECT_TRUE(Section().empty());
  ASSERT_EQ(LoadFontSubstitutions(Context()), 0);
  EXPECT_EQ(ListFontSubstitutions(Context()), (Rows{{u"Arial", 0}}));
}

// A table that cannot be read loads as no table: the model's default row
// in its place would be saved over the user's own value (printer set-up
// loads and saves at once), and neither the load nor a save through the
// merge writes anything.
TEST_F(FontSubstitutionsTest, ATableThatCannotBeReadIsNeitherLoadedNorSavedOver) {
  WriteIni("[TrueType Substitutions]\nArial=2\n");
  const std::string before = ReadWinFile(SettingsIniPath);
  platform::InjectFault("GetPrivateProfileSectionW", ERROR_NOT_ENOUGH_MEMORY, 0, -1);
  EXPECT_EQ(LoadFontSubstitutions(Context()), 1);
  EXPECT_TRUE(ListFontSubstitutions(Context()).empty());
  ASSERT_TRUE(SetFontSubstitution(Context(), u"Arial", 0));
  EXPECT_EQ(SaveFontSubstitutions(Context()), 1);
  platform::ClearFaults();
  EXPECT_EQ(ReadWinFile(SettingsIniPath), before);
}

TEST_F(FontSubstitutionsTest, WithoutAFontTableNothingLoads) {
  WriteIni("[TrueType Substitutions]\nArial=0\n");
  Context()->ResidentFonts = nullptr;
  EXPECT_EQ(LoadFontSubstitutions(Context()), 1);
  EXPECT_TRUE(ListFontSubstitutions(Context()).empty());
  EXPECT_FALSE(SetFontSubstitution(Context(), u"Arial", 0));
  EXPECT_TRUE(SetFontSubstitution(Context(), u"Arial", -1));
}

}  // namespace
