// What the Colour page shows is what the job takes: a colour-information
// file whose count of colour settings is negative lists none of them, and
// every gamma setting listed is the one chosen; the black-finish radios of
// models without the black-finish choice show the DEVMODE's finish and a
// click on them changes nothing; each showing resets the file's Update flag
// for the swatch program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentSheetFixture.h"
#include "InstalledDriverTest.h"
#include "platform/Control.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinProfile.h"

namespace {

using namespace ktrvtest::sheet;

constexpr int kColourPage = 2;

class ColourPageShownSettings : public DocumentSheetTest {
 protected:
  static void Click(HWND page, int id) {
    HWND c = GetDlgItem(page, id);
    ASSERT_NE(c, nullptr) << id;
    ASSERT_TRUE(IsWindowEnabled(c) && IsWindowVisible(c)) << id;
    platform::Click(c);
  }
  static std::u16string ColourFile() { return DriverFile(u"KTRVCOL.CCM"); }
  static std::vector<std::u16string> Items(HWND list) {
    std::vector<std::u16string> items;
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      WCHAR text[64] = {};
      SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.emplace_back(text);
    }
    return items;
  }
};

// [Color] SettingNum=-1 beside the two gamma settings: the list holds the
// gamma settings alone, and the one chosen last, Gamma 1.8 (id 2), is the
// job's.
TEST_F(ColourPageShownSettings, ANegativeCountListsNoColourSetting) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Color", u"SettingNum", u"-1", ColourFile().c_str()));
  std::vector<std::u16string> items;
  const std::vector<BYTE> out = Play(kColourPage, [&](HWND page) {
    Click(page, 312);
    Click(page, 345);
    HWND list = GetDlgItem(page, 347);
    items = Items(list);
    ASSERT_TRUE(platform::ChooseItem(list, 1));
    ASSERT_TRUE(platform::ChooseItem(list, 0));
  });
  EXPECT_EQ(items, (std::vector<std::u16string>{u"Gamma 1.8", u"Gamma 2.2"}));
  EXPECT_EQ(At<int16_t>(out, kP + 694), 3);
  EXPECT_EQ(At<int16_t>(out, kP + 698), 1);
  EXPECT_EQ(At<int16_t>(out, kP + 700), 2);
}

// The sample colour printer has no black-finish choice: 2698/2699 show
// the finish of p684, and clicks on them leave both the radios and the
// DEVMODE as they were.
TEST_F(ColourPageShownSettings, BlackFinishRadiosWithoutTheChoiceOnlyShow) {
  const std::vector<BYTE> opened = Opened();
  const bool cmyk = At<int16_t>(opened, kP + 684) != 0;
  std::vector<unsigned> before, after;
  const std::vector<BYTE> out = Play(kColourPage, [&](HWND page) {
    for (int id : {2698, 2699}) before.push_back(IsDlgButtonChecked(page, id));
    Click(page, cmyk ? 2699 : 2698);
    for (int id : {2698, 2699}) after.push_back(IsDlgButtonChecked(page, id));
  });
  EXPECT_EQ(before, (std::vector<unsigned>{cmyk ? 1u : 0u, cmyk ? 0u : 1u}));
  EXPECT_EQ(after, before);
  EXPECT_EQ(At<int16_t>(out, kP + 684), At<int16_t>(opened, kP + 684));
}

// Each showing of the page writes Update=0, whether the swatch program
// set the flag or not: as many writes with the flag already 0 as with it
// set.
TEST_F(ColourPageShownSettings, EachShowingResetsTheUpdateFlag) {
  std::vector<unsigned long long> writes;
  for (const char16_t* flag : {u"1", u"0"}) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Config", u"Update", flag, ColourFile().c_str()));
    platform::PropertySheetHost host(m_entry);
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    const unsigned long long start = platform::FaultPointCount("WritePrivateProfileStringW");
    ASSERT_TRUE(host.SelectPage(kColourPage));
    writes.push_back(platform::FaultPointCount("WritePrivateProfileStringW") - start);
    EXPECT_TRUE(host.Cancel());
    WCHAR update[8] = {};
    GetPrivateProfileStringW(u"Config", u"Update", u"", update, 8, ColourFile().c_str());
    EXPECT_EQ(std::u16string(update), u"0");
  }
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_GE(writes[0], 1u);
  EXPECT_EQ(writes[1], writes[0]);
}

}  // namespace
