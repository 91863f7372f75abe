// The [Defined Overlay] list: the 32-key cap, ids that are not single bits
// or repeat, new ids that skip what the file holds, and saves that keep
// what the list never read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

TEST_F(OverlayDefinitionsTest, OnlySingleUniqueBitsLoad) {
  KTRV_WRITE_INI(SettingsIniPath, "[Defined Overlay]\n0=Zero!1!0!\n3=Three!1!0!\n4=Letter!1,2,3!4!1-3,5\n"
                                  "04=Again!2!0!\n2147483648=Top!7!1\n8=Bangs!1!0!2!x\n16=!1!0!\n");
  ASSERT_EQ(LoadOverlayDefinitions(m_context.get()), 0);
  ASSERT_EQ(OverlayDefinitionCount(m_context.get()), 2);
  OverlayDefinition d{};
  ASSERT_TRUE(GetOverlayDefinitionAt(m_context.get(), 0, &d));
  EXPECT_EQ(d.Id, 4u);
  EXPECT_EQ(std::u16string(d.Name), u"Letter");
  EXPECT_EQ(std::u16string(d.Forms), u"1,2,3");
  EXPECT_EQ(d.PageChoice, 4);
  EXPECT_EQ(std::u16string(d.Pages), u"1-3,5");
  ASSERT_TRUE(GetOverlayDefinitionAt(m_context.get(), 1, &d));
  EXPECT_EQ(d.Id, 0x80000000u);
  // A new definition takes the lowest bit neither the list nor the file
  // uses: 1 and 2 are free ("0" and "3" are no ids); 8 and 16 were not read
  // but the file has them.
  OverlayDefinition n{};
  std::u16string(u"New").copy(n.Name, 63);
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 1u);
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 2u);
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 32u);
  EXPECT_EQ(AddOverlayDefinition(m_context.get(), n), 64u);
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

}  // namespace
