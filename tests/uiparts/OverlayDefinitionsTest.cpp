// The [Defined Overlay] list: the 32-key cap, ids that are not single bits
// or repeat, new ids that skip what the file holds, and saves that keep
// what the list never read.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "IniSectionStore.h"
#include "ModelDataTestSupport.h"
#include "OverlayDefinitions.h"

namespace {

class OverlayDefinitionsTest : public InstalledModelData {
 protected:
  void SetUp() override {
    InstalledModelData::SetUp();
    m_context = std::make_unique<SheetContext>();
    m_context->OverlayList = &m_context->OverlayListHeader;
  }
  void TearDown() override {
    FreeOverlayDefinitions(m_context.get());
    InstalledModelData::TearDown();
  }
  std::u16string Value(const std::u16string& key) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    for (const IniLine& l : ReadIniSection(u"Defined Overlay", SettingsIniPath))
      if (l.key == key) return l.value;
    return u"<none>";
  }
  std::unique_ptr<SheetContext> m_context;
};

// Keys as hand edits leave them: each is read as its decimal value, but
// one of no value, one past 32 bits and one that repeats an id; a value
// is split at '!' into at most four parts, missing ones empty.
constexpr const char* kEditedSection =
    "[Defined Overlay]\n0=Zero!1!0!\nNote=Text\n3=Three!1!0!\n4=Letter!1,2,3!4!1-3,5\n04=Again!2!0!\n"
    "08=Padded!8\n4294967297=Wrap!1!0!\n2147483648=Top!7!1\n16=Bangs!1!0!2!x\n32=!1!9!\n1024=Five!1!5!\n";

TEST_F(OverlayDefinitionsTest, KeysLoadAsTheirDecimalValue) {
  KTRV_WRITE_INI(SettingsIniPath, kEditedSection);
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  const struct {
    std::uint32_t id;
    const char16_t *name, *forms;
    int choice;
    const char16_t* pages;
  } expected[] = {
      {3, u"Three", u"1", 0, u""},        {4, u"Letter", u"1,2,3", 4, u"1-3,5"}, {8, u"Padded", u"8", 0, u""},
      {0x80000000u, u"Top", u"7", 1, u""}, {16, u"Bangs", u"1", 0, u"2"},        {32, u"", u"1", 0, u""},
      {1024, u"Five", u"1", 0, u""},  // no page choice past custom pages (4)
  };
  ASSERT_EQ(OverlayDefinitionCount(m_context.get()), static_cast<int>(std::size(expected)));
  for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
    SCOPED_TRACE(i);
    OverlayDefinition d{};
    ASSERT_TRUE(GetOverlayDefinitionAt(m_context.get(), i, &d));
    EXPECT_EQ(d.Id, expected[i].id);
    EXPECT_EQ(std::u16string(d.Name), expected[i].name);
    EXPECT_EQ(std::u16string(d.Forms), expected[i].forms);
    EXPECT_EQ(d.PageChoice, expected[i].choice);
    EXPECT_EQ(std::u16string(d.Pages), expected[i].pages);
  }
  // A new definition takes the lowest bit neither the list nor the file
  // uses: 3 holds bits 1 and 2, and every other listed id its own.
  OverlayDefinition n{};
  std::u16string(u"New").copy(n.Name, 63);
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 64u);
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 128u);
}

// Each definition is written back under its key as the file spells it, and
// deleted by it; a key repeating an id keeps its own line.
TEST_F(OverlayDefinitionsTest, SaveWritesAndDeletesKeysAsSpelt) {
  KTRV_WRITE_INI(SettingsIniPath, kEditedSection);
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  ASSERT_TRUE(RemoveOverlayDefinition(m_context.get(), 8));
  OverlayDefinition d{};
  ASSERT_TRUE(FindOverlayDefinition(m_context.get(), 4, &d));
  std::u16string(u"Letter 2").copy(d.Name, 63);
  ASSERT_TRUE(UpdateOverlayDefinition(m_context.get(), 4, d));
  ASSERT_EQ(SaveOverlayDefinitions(m_context.get()), 0);
  const std::pair<const char16_t*, const char16_t*> lines[] = {
      {u"08", u"<none>"},      {u"8", u"<none>"},     {u"4", u"Letter 2!1,2,3!4!1-3,5"}, {u"04", u"Again!2!0!"},
      {u"16", u"Bangs!1!0!2!x"}, {u"32", u"!1!9!"},    {u"0", u"Zero!1!0!"},              {u"Note", u"Text"},
      {u"4294967297", u"Wrap!1!0!"},
  };
  for (const auto& [key, value] : lines) {
    const std::u16string k = key;
    EXPECT_EQ(Value(k), value) << std::string(k.begin(), k.end());
  }
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  ASSERT_TRUE(FindOverlayDefinition(m_context.get(), 4, &d));
  EXPECT_EQ(std::u16string(d.Name), u"Letter 2");
  EXPECT_FALSE(FindOverlayDefinition(m_context.get(), 8, nullptr));
}

// A section far longer than 0x5B00 bytes (values up to 1,023 characters,
// foreign keys between them) is read whole into a buffer counted in
// characters: every definition comes back with its fields cut to size, and
// nothing is written past a buffer (the address sanitizer watches).
TEST_F(OverlayDefinitionsTest, ASectionLongerThanTheKeyBufferLoadsWhole) {
  std::string ini = "[Defined Overlay]\n";
  for (int i = 0; i < 32; ++i) {
    ini += "note" + std::to_string(i) + std::string(200, 'k') + "=" + std::string(900, 'v') + "\n";
    ini += std::to_string(1u << i) + "=" + std::string(100, 'N') + std::to_string(i) + "!" + std::string(40, '7') +
           "!4!" + std::string(800, '1') + "\n";
  }
  ASSERT_GT(ini.size(), 2u * 0x5B00);  // characters, against the buffer's bytes
  KTRV_WRITE_INI(SettingsIniPath, ini);
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  ASSERT_EQ(OverlayDefinitionCount(m_context.get()), 32);
  OverlayDefinition d{};
  ASSERT_TRUE(GetOverlayDefinitionAt(m_context.get(), 31, &d));
  EXPECT_EQ(d.Id, 0x80000000u);
  EXPECT_EQ(std::u16string(d.Name), std::u16string(63, u'N'));
  EXPECT_EQ(std::u16string(d.Forms), std::u16string(31, u'7'));
  EXPECT_EQ(d.PageChoice, 4);
  EXPECT_EQ(std::u16string(d.Pages), std::u16string(255, u'1'));
}

TEST_F(OverlayDefinitionsTest, SaveKeepsKeysBeyondTheCapAndOtherWriters) {
  std::string ini = "[Defined Overlay]\n";
  for (int j = 0; j < 32; ++j) ini += std::to_string(1ull << j) + "=Form" + std::to_string(j) + "!" + std::to_string(j) + "!0!\n";
  ini += "12=Bad!1!0!\n";
  KTRV_WRITE_INI(SettingsIniPath, ini);
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  EXPECT_EQ(OverlayDefinitionCount(m_context.get()), 32);
  OverlayDefinition n{};
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 0u);  // 32 defined
  ASSERT_TRUE(RemoveOverlayDefinition(m_context.get(), 2));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Defined Overlay", u"Note", u"someone else's", SettingsIniPath));
  ASSERT_EQ(SaveOverlayDefinitions(m_context.get()), 0);
  EXPECT_EQ(Value(u"2"), u"<none>");
  EXPECT_EQ(Value(u"1"), u"Form0!0!0!");
  EXPECT_EQ(Value(u"12"), u"Bad!1!0!");
  EXPECT_EQ(Value(u"Note"), u"someone else's");
  EXPECT_EQ(OverlayDefinitionCount(m_context.get()), 31);
}

// A deleted definition's id is recorded, and a new definition, in this
// sheet or a later one, takes it only when no other id is free: settings
// stored with the deleted one chosen would list the new one as chosen.
TEST_F(OverlayDefinitionsTest, ADeletedDefinitionsIdIsTakenOnlyWhenNoOtherIsFree) {
  KTRV_WRITE_INI(SettingsIniPath, "[Defined Overlay]\n1=Letterhead!1!0!\n2=Invoice!2!0!\n");
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  ASSERT_TRUE(RemoveOverlayDefinition(m_context.get(), 1));
  OverlayDefinition n{};
  std::u16string(u"Other Form").copy(n.Name, 63);
  std::u16string(u"5").copy(n.Forms, 31);
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 4u) << "in the sheet that deleted it";
  ASSERT_EQ(SaveOverlayDefinitions(m_context.get()), 0);
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);  // a later sheet
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 8u) << "in a later sheet";
  ASSERT_EQ(SaveOverlayDefinitions(m_context.get()), 0);
  EXPECT_EQ(Value(u"1"), u"<none>");
  EXPECT_EQ(Value(u"8"), u"Other Form!5!0!");
  // Every other bit taken: the deleted one's id serves, and leaves the record.
  for (int j = 4; j < 32; ++j)
    ASSERT_TRUE(WritePrivateProfileStringW(u"Defined Overlay", platform::FormatW(u"%lu", 1ul << j).c_str(), u"F!1!0!",
                                           SettingsIniPath));
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  ASSERT_EQ(OverlayDefinitionCount(m_context.get()), 31);
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 1u);
  ASSERT_EQ(SaveOverlayDefinitions(m_context.get()), 0);
  EXPECT_EQ(Value(u"1"), u"Other Form!5!0!");
  EXPECT_TRUE(ReadIniSection(u"Retired Overlays", SettingsIniPath).empty());
}

// With every other bit in use, the retired ids are taken oldest first, and
// only those of one bit (a record id of more bits names no definition a
// new one could take).
TEST_F(OverlayDefinitionsTest, RetiredIdsAreTakenOldestFirstAndOnlySingleBits) {
  const struct {
    const char16_t* retired;
    std::uint32_t free, taken;
  } cases[] = {{u"8,4,", 8 | 4, 8}, {u"3,1,2,", 1 | 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.retired));
    std::string ini = "[Defined Overlay]\n";
    for (int j = 0; j < 32; ++j)
      if (!(c.free & (1u << j))) ini += std::to_string(1u << j) + "=Form" + std::to_string(j) + "!1!0!\n";
    KTRV_WRITE_INI(SettingsIniPath, ini);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Retired Overlays", u"Ids", c.retired, SettingsIniPath));
    ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
    OverlayDefinition n{};
    std::u16string(u"Mine").copy(n.Name, 63);
    EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), c.taken);
  }
}

// A definition added here whose id another sheet gave a definition and
// deleted again before this save takes a new id: the deleted one's id may
// still be named by stored settings.
TEST_F(OverlayDefinitionsTest, AnIdRetiredByAnotherSheetMeanwhileIsNotKept) {
  KTRV_WRITE_INI(SettingsIniPath, "[Defined Overlay]\n1=Letterhead!1!0!\n");
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  OverlayDefinition n{};
  std::u16string(u"Mine").copy(n.Name, 63);
  std::u16string(u"5").copy(n.Forms, 31);
  ASSERT_EQ(AddOverlayDefinition(m_context.get(), n), 2u);
  ASSERT_TRUE(WritePrivateProfileStringW(u"Retired Overlays", u"Ids", u"2,", SettingsIniPath));
  ASSERT_EQ(SaveOverlayDefinitions(m_context.get()), 0);
  EXPECT_EQ(Value(u"2"), u"<none>");
  EXPECT_EQ(Value(u"4"), u"Mine!5!0!");
}

// With every id in use, a definition added here whose id another sheet
// took meanwhile is not written over theirs: the save stores nothing.
TEST_F(OverlayDefinitionsTest, ADefinitionWithNoIdLeftIsNotWrittenOverAnother) {
  std::string ini = "[Defined Overlay]\n";
  for (int j = 0; j < 31; ++j) ini += std::to_string(1u << j) + "=Form" + std::to_string(j) + "!1!0!\n";
  KTRV_WRITE_INI(SettingsIniPath, ini);
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  OverlayDefinition n{};
  std::u16string(u"Mine").copy(n.Name, 63);
  std::u16string(u"1").copy(n.Forms, 31);
  ASSERT_EQ(AddOverlayDefinition(m_context.get(), n), 0x80000000u);
  ASSERT_TRUE(WritePrivateProfileStringW(u"Defined Overlay", u"2147483648", u"Theirs!2!0!", SettingsIniPath));
  EXPECT_EQ(SaveOverlayDefinitions(m_context.get()), 2);
  EXPECT_EQ(Value(u"2147483648"), u"Theirs!2!0!");
  EXPECT_EQ(Value(u"1"), u"Form0!1!0!");
}

}  // namespace
