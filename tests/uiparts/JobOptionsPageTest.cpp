// The Job Options page on a sheet context of the sample printers: each
// control against the DEVMODE field it sets, copies and scale checked when
// the page is left, the spins wrapping, the job type without a hard disk,
// output bin and finishing on the A3 model, and the Advanced and watermark
// list dialogs opened from the page (OK, Cancel, the sliders that write at
// once).
#include <functional>

#include "AdvancedDialog.h"
#include "HelpAndAbout.h"
#include "JobOptionsPage.h"
#include "ResourceLoader.h"
#include "SettingConflicts.h"
#include "SetupSheetSupport.h"
#include "WatermarkList.h"
#include "WatermarkListDialog.h"
#include "platform/UiHost.h"
#include "platform/WinShell.h"

namespace {

class JobOptionsPageTest : public setupsheet::SheetContextTest {
 protected:
  HWND Open() { return ShownPage(200, JobOptionDlgProc); }
  static void Click(HWND page, int id) {
    HWND c = GetDlgItem(page, id);
    ASSERT_NE(c, nullptr) << id;
    ASSERT_TRUE(IsWindowVisible(c) && IsWindowEnabled(c)) << id;
    platform::Click(c);
  }
  // PSN_KILLACTIVE: true when the page lets the user leave.
  static bool Leave(HWND page) {
    NMHDR header{GetParent(page), 0, PSN_KILLACTIVE};
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    return GetWindowLongPtrW(page, DWLP_MSGRESULT) == 0;
  }
  static int Int(HWND page, int id) { return static_cast<int>(GetDlgItemInt(page, id, nullptr, TRUE)); }
  std::u16string LoadText(UINT id) const {
    WCHAR text[512] = {};
    LoadResourceString(m_context->StringModule, id, text, 512);
    return text;
  }
};

TEST_F(JobOptionsPageTest, ControlsSetTheirDevmodeFields) {
  using Field = std::function<int(const DriverDevmode&)>;
  const struct {
    const char* name;
    int control;
    Field field;
    Field expected;  // from the DEVMODE before the click
  } cases[] = {
      {"finest quality", 215, [](const DriverDevmode& d) { return d.Private.UDUiQuality; },
       [](const DriverDevmode&) { return -4; }},
      {"finest quality (dmPrintQuality: an index on this model)", 215,
       [](const DriverDevmode& d) { return d.Public.dmPrintQuality; }, [](const DriverDevmode&) { return -4; }},
      {"draft quality", 218, [](const DriverDevmode& d) { return d.Private.UDUiQuality; },
       [](const DriverDevmode&) { return -1; }},
      {"toner saving", 219, [](const DriverDevmode& d) { return d.Private.UDTonerSave; },
       [](const DriverDevmode& b) { return b.Private.UDTonerSave ? 0 : 1; }},
      {"strong toner saving", 2573, [](const DriverDevmode& d) { return d.Private.UDTonerSave; },
       [](const DriverDevmode&) { return 2; }},
      {"landscape", 232, [](const DriverDevmode& d) { return d.Public.dmOrientation; },
       [](const DriverDevmode&) { return 2; }},
      {"landscape turned", 233, [](const DriverDevmode& d) { return d.Private.LandscapeDirection; },
       [](const DriverDevmode& b) { return b.Private.LandscapeDirection ? 0 : 1; }},
      {"landscape turned, per paper kind", 233,
       [](const DriverDevmode& d) { return d.Private.JobOptionFlag & 0xFF; },
       [](const DriverDevmode& b) {
         const int v = b.Private.LandscapeDirection ? 0 : 1;  // A4: a kind without 0x2, the low nibble
         return (b.Private.JobOptionFlag & 0xF0) | v;
       }},
      {"portrait turned", 234, [](const DriverDevmode& d) { return d.Private.PortraitTurned; },
       [](const DriverDevmode& b) { return b.Private.PortraitTurned ? 0 : 1; }},
      {"collate", 229, [](const DriverDevmode& d) { return d.Private.CollateFlag * 10 + d.Public.dmCollate; },
       [](const DriverDevmode& b) { return b.Private.CollateFlag ? 0 : 11; }},
      {"no scaling", 254, [](const DriverDevmode& d) { return d.Public.dmScale + ((d.Public.dmFields & DM_SCALE) ? 1000 : 0); },
       [](const DriverDevmode&) { return 100; }},
      {"skip blank pages", 265, [](const DriverDevmode& d) { return d.Private.UDBlankPaper_Skip; },
       [](const DriverDevmode& b) { return b.Private.UDBlankPaper_Skip ? 0 : 1; }},
      {"TrueType as graphics", 2690, [](const DriverDevmode& d) { return d.Private.PrintModeCode * 10 + d.Private.UDPrintMode; },
       [](const DriverDevmode&) { return 11; }},
      {"VuzedIvori", 382, [](const DriverDevmode& d) { return d.Private.UDVuzedIvori; },
       [](const DriverDevmode& b) { return b.Private.UDVuzedIvori == 1 ? 0 : 1; }},
  };
  HWND page = Open();
  const DriverDevmode opened = Edited();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Edited() = opened;
    SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
    Click(page, c.control);
    EXPECT_EQ(c.field(Edited()), c.expected(opened));
  }
}

TEST_F(JobOptionsPageTest, CopiesAndScaleAreCheckedWhenThePageIsLeft) {
  const struct {
    const char16_t* copies;
    const char16_t* scale;
    bool leaves;
    const char* message;  // a piece of the number error
  } cases[] = {
      {u"0", u"100", false, "1 -- 999"},
      {u"", u"100", false, "1 -- 999"},
      {u"5", u"24", false, "25 -- 400"},
      {u"5", u"", false, "25 -- 400"},
      {u"999", u"400", true, nullptr},
      {u"1", u"25", true, nullptr},
  };
  HWND page = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(setupsheet::Narrow(c.copies) + " / " + setupsheet::Narrow(c.scale));
    SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
    // Typed, the scale first: the focus leaves it for the copies. Neither
    // is corrected on the way.
    SetDlgItemTextW(page, 252, u"");
    platform::TypeText(GetDlgItem(page, 252), c.scale);
    SetDlgItemTextW(page, 227, u"");
    platform::TypeText(GetDlgItem(page, 227), c.copies);
    EXPECT_EQ(ImmGetContext(GetDlgItem(page, 227)), nullptr);  // copies take no input method
    WCHAR copiesShown[8] = {}, scaleShown[8] = {};
    GetDlgItemTextW(page, 227, copiesShown, 8);
    GetDlgItemTextW(page, 252, scaleShown, 8);
    EXPECT_EQ(std::u16string(copiesShown), c.copies);
    EXPECT_EQ(std::u16string(scaleShown), c.scale);
    (void)platform::TakeMessageBoxCalls();
    const short copies = Edited().Public.dmCopies, scale = Edited().Public.dmScale;
    EXPECT_EQ(Leave(page), c.leaves);
    const auto boxes = platform::TakeMessageBoxCalls();
    if (c.leaves) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(Edited().Public.dmCopies, Int(page, 227));
      EXPECT_EQ(Edited().Public.dmScale, Int(page, 252));
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(setupsheet::Narrow(boxes[0].text).find(c.message), std::string::npos) << setupsheet::Narrow(boxes[0].text);
      EXPECT_EQ(Edited().Public.dmCopies, copies);
      EXPECT_EQ(Edited().Public.dmScale, scale);
    }
  }
}

TEST_F(JobOptionsPageTest, SpinsWrapAtTheirLimits) {
  HWND page = Open();
  const struct {
    int edit, spin;
    const char16_t* start;
    bool up;
    int expected;
  } cases[] = {{227, 228, u"999", true, 1}, {227, 228, u"1", false, 999}, {227, 228, u"7", true, 8},
               {252, 253, u"25", false, 400}, {252, 253, u"400", true, 25}, {252, 253, u"100", false, 99}};
  for (const auto& c : cases) {
    SetDlgItemTextW(page, c.edit, c.start);
    platform::ClickSpin(GetDlgItem(page, c.spin), c.up);
    EXPECT_EQ(Int(page, c.edit), c.expected) << setupsheet::Narrow(c.start) << (c.up ? " up" : " down");
  }
}

// The toner-saving box and the three level radios show one setting: a
// click on either moves the other at once.
TEST_F(JobOptionsPageTest, TonerSavingBoxAndLevelsAgree) {
  Private().UDTonerSave = 0;
  HWND page = Open();
  const struct {
    int control;
    int level;
  } clicks[] = {{219, 1}, {2573, 2}, {219, 0}, {2572, 1}, {2571, 0}, {2573, 2}, {2572, 1}, {219, 0}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(testing::Message() << c.control << " to level " << c.level);
    Click(page, c.control);
    EXPECT_EQ(Private().UDTonerSave, c.level);
    EXPECT_EQ(IsDlgButtonChecked(page, 219), c.level != 0 ? 1u : 0u);
    for (int level = 0; level < 3; ++level)
      EXPECT_EQ(IsDlgButtonChecked(page, 2571 + level), level == c.level ? 1u : 0u) << 2571 + level;
  }
}

TEST_F(JobOptionsPageTest, WithoutAHardDiskTheJobIsNormal) {
  Private().DeviceOption &= ~0x2;
  Private().UDwJobType = 2;
  HWND page = Open();
  EXPECT_EQ(Private().UDwJobType, 0);
  EXPECT_EQ(IsDlgButtonChecked(page, 221), 1u);
  for (int id : {221, 222, 223, 224, 225}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
}

TEST_F(JobOptionsPageTest, QualityRadiosFollowTheModelsList) {
  // Four qualities on the colour model: 215-218 shown, the others hidden.
  HWND page = Open();
  for (int id : {215, 216, 217, 218}) EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, id))) << id;
  for (int id : {212, 213, 214, 236, 237}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, id))) << id;
  // A three-entry list with 300 dpi selects the -2 radio.
  m_context->PrinterInfoCopy.QualityType[3] = -1;
  Edited().Public.dmPrintQuality = 300;
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, 214)));
  EXPECT_EQ(IsDlgButtonChecked(page, 214), 1u);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 218)));
}

TEST_F(JobOptionsPageTest, OutputBinAndFinishingOnTheA3Model) {
  Reopen(u"Sample A3 Printer", u"ZEV STRATAFAX C3620");
  Private().DeviceOption |= 0x1;  // the finisher
  HWND page = Open();
  HWND bins = GetDlgItem(page, 242);
  ASSERT_TRUE(IsWindowVisible(bins));
  std::vector<LRESULT> data;
  for (int i = 0; i < SendMessageW(bins, CB_GETCOUNT, 0, 0); ++i) data.push_back(SendMessageW(bins, CB_GETITEMDATA, i, 0));
  EXPECT_EQ(data, (std::vector<LRESULT>{0, 17, 18}));
  platform::SetTemplateScript(kConflictDialogTemplate, [](HWND d) { platform::Click(GetDlgItem(d, IDOK)); });
  ASSERT_TRUE(platform::ChooseItem(bins, 1));
  EXPECT_EQ(Private().UDOutputBin, 17);
  // A top-type word turns long-edge duplex into short-edge and moves binding 17 to 18.
  Edited().Public.dmDuplex = DMDUP_VERTICAL;
  Private().BindingArea = 17;
  HWND finishing = GetDlgItem(page, 245);
  ASSERT_TRUE(IsWindowVisible(finishing));
  ASSERT_TRUE(platform::ChooseItem(finishing, 4));
  const auto word = static_cast<uint32_t>(SendMessageW(finishing, CB_GETITEMDATA, 4, 0));
  EXPECT_TRUE(word & 0x2220000u);
  EXPECT_EQ(Private().FinishingFlags, word);
  EXPECT_EQ(Edited().Public.dmDuplex, DMDUP_HORIZONTAL);
  EXPECT_EQ(Private().BindingArea, 18);
  // Without the finisher the finishing list is hidden and the bins are 0 and 1.
  Private().DeviceOption &= ~0x1;
  Private().UDOutputBin = 0;
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(finishing));
  EXPECT_EQ(SendMessageW(bins, CB_GETCOUNT, 0, 0), 2);
}

TEST_F(JobOptionsPageTest, AdvancedCheckBoxesWriteTheirBitsOnOk) {
  const struct {
    int control;
    std::function<int(const PrivateDevmode&)> bit;
  } cases[] = {
      {1221, [](const PrivateDevmode& p) { return p.DetailFlags & 0x1; }},
      {1222, [](const PrivateDevmode& p) { return p.BlackFinishFlags & 0x100; }},
      {1224, [](const PrivateDevmode& p) { return p.UDfOverPrint & 0x1; }},
      {1225, [](const PrivateDevmode& p) { return p.DetailFlags & 0x8; }},
      {1226, [](const PrivateDevmode& p) { return p.DetailFlags & 0x8000; }},
      {1227, [](const PrivateDevmode& p) { return p.DetailFlags & 0x10; }},
      {1228, [](const PrivateDevmode& p) { return p.DetailFlags & 0x20; }},
      {1231, [](const PrivateDevmode& p) { return p.BlackFinishFlags & 0x200; }},
      {1234, [](const PrivateDevmode& p) { return p.UDfHbrMode == 2 ? 1 : 0; }},
      {1235, [](const PrivateDevmode& p) { return p.ColorOptionFlags & 0x1; }},
      {2796, [](const PrivateDevmode& p) { return p.DetailFlags & 0x80; }},
  };
  HWND page = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    const PrivateDevmode before = Private();
    bool shownAsSet = false;
    platform::SetTemplateScript(kAdvancedTemplate, [&](HWND d) {
      const bool was = IsDlgButtonChecked(d, c.control) == BST_CHECKED;
      platform::Click(GetDlgItem(d, c.control));
      shownAsSet = IsDlgButtonChecked(d, c.control) == BST_CHECKED;
      EXPECT_NE(was, shownAsSet);
      platform::Click(GetDlgItem(d, IDOK));
    });
    Click(page, 262);
    EXPECT_NE(c.bit(Private()), c.bit(before));
    // 1226 shows the spool bit inverted.
    EXPECT_EQ(shownAsSet, (c.bit(Private()) != 0) != (c.control == 1226));
  }
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, 1223)));  // no matte without the capability
  // The template's hidden service controls are there and stay hidden; 2795 is off as well.
  platform::SetTemplateScript(kAdvancedTemplate, [](HWND d) {
    for (int id : {2789, 2790, 2791, 2792, 2793, 2795}) {
      ASSERT_NE(GetDlgItem(d, id), nullptr) << id;
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, id))) << id;
    }
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 2795)));
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  Click(page, 262);
}

TEST_F(JobOptionsPageTest, AdvancedCancelKeepsOnlyTheSliders) {
  HWND page = Open();
  Private().UDImageThinOut = 40;
  Private().UDPrDensity = 2;
  const PrivateDevmode before = Private();
  LRESULT opened = -1;
  int shown = 0;
  platform::SetTemplateScript(kAdvancedTemplate, [&](HWND d) {
    opened = SendDlgItemMessageW(d, 1211, TBM_GETPOS, 0, 0);
    shown = static_cast<int>(GetDlgItemInt(d, 2703, nullptr, TRUE));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1237)));  // density on
    platform::Click(GetDlgItem(d, 1221));
    platform::Click(GetDlgItem(d, 1236));
    platform::MoveTrackBar(GetDlgItem(d, 1211), TB_THUMBPOSITION, 0);
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  Click(page, 262);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(shown, 40);
  EXPECT_EQ(Private().UDImageThinOut, 33);  // the slider wrote at once
  EXPECT_EQ(Private().DetailFlags, before.DetailFlags);
  EXPECT_EQ(Private().UDPrDensity, 2);
  // OK with the density adjustment switched off stores the negative magnitude.
  platform::SetTemplateScript(kAdvancedTemplate, [](HWND d) {
    platform::Click(GetDlgItem(d, 1236));
    platform::Click(GetDlgItem(d, IDOK));
  });
  Click(page, 262);
  EXPECT_EQ(Private().UDPrDensity, -2);
}

TEST_F(JobOptionsPageTest, WatermarkListChoosesAddsAndCancelRestores) {
  HWND page = Open();
  const int listed = WatermarkCount(m_context);
  // New: the edit dialog's text becomes a new entry, chosen for the job.
  platform::SetTemplateScript(1000, [](HWND d) {
    SetDlgItemTextW(d, 1011, u"CONFIDENTIAL");
    platform::Click(GetDlgItem(d, IDOK));
  });
  std::u16string chosenKey;
  platform::SetTemplateScript(kWatermarkListTemplate, [&](HWND d) {
    platform::Click(GetDlgItem(d, 913));
    const LRESULT at = SendDlgItemMessageW(d, 911, LB_GETCURSEL, 0, 0);
    EXPECT_EQ(at, listed);
    platform::Click(GetDlgItem(d, IDOK));
  });
  Click(page, 260);
  EXPECT_EQ(WatermarkCount(m_context), listed + 1);
  EXPECT_TRUE(Private().WatermarkFlags & kWatermarkPrint);
  EXPECT_EQ(std::u16string(Private().WatermarkText), u"CONFIDENTIAL");
  chosenKey = Private().WatermarkName;
  // Saved: a fresh load finds it.
  FreeWatermarkList(m_context);
  LoadWatermarkList(m_context);
  EXPECT_EQ(WatermarkCount(m_context), listed + 1);
  // Choosing "none", then Cancel: the watermark chosen at opening is back.
  platform::SetTemplateScript(kWatermarkListTemplate, [](HWND d) {
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 911), 0));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 914)));
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  Click(page, 260);
  EXPECT_TRUE(Private().WatermarkFlags & kWatermarkPrint);
  EXPECT_EQ(std::u16string(Private().WatermarkName), chosenKey);
  // Delete asks, then takes the entry out; OK writes the list.
  platform::QueueMessageBoxAnswer(IDYES);
  platform::SetTemplateScript(kWatermarkListTemplate, [](HWND d) {
    platform::Click(GetDlgItem(d, 914));
    platform::Click(GetDlgItem(d, IDOK));
  });
  Click(page, 260);
  EXPECT_FALSE(Private().WatermarkFlags & kWatermarkPrint);
  FreeWatermarkList(m_context);
  LoadWatermarkList(m_context);
  EXPECT_EQ(WatermarkCount(m_context), listed);
}

// The list dialog's saved setting sets: a set saved with one watermark
// chosen brings it back, list and DEVMODE, after another was chosen.
TEST_F(JobOptionsPageTest, WatermarkListSavesAndAppliesSettingSets) {
  HWND page = Open();
  platform::SetTemplateScript(1000, [](HWND d) {
    SetDlgItemTextW(d, 1011, u"STAMPED");
    platform::Click(GetDlgItem(d, IDOK));
  });
  platform::SetTemplateScript(kWatermarkListTemplate, [](HWND d) {
    platform::Click(GetDlgItem(d, 913));
    platform::Click(GetDlgItem(d, IDOK));
  });
  Click(page, 260);
  const std::u16string stampedKey = Private().WatermarkName;
  ASSERT_FALSE(stampedKey.empty());
  platform::SetTemplateScript(2100, [](HWND d) {
    platform::TypeText(GetDlgItem(d, 2111), u"Stamped");
    platform::Click(GetDlgItem(d, IDOK));
  });
  LRESULT stampedAt = -1, afterSet = -1;
  platform::SetTemplateScript(kWatermarkListTemplate, [&](HWND d) {
    for (int id : {140, 141, 142, 143}) EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, id))) << id;
    stampedAt = SendDlgItemMessageW(d, 911, LB_GETCURSEL, 0, 0);
    platform::Click(GetDlgItem(d, 142));  // saved with STAMPED chosen
    EXPECT_EQ(Private().SavedSettingIndex, 2);
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 911), 0));
    EXPECT_FALSE(Private().WatermarkFlags & kWatermarkPrint);
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 141), 2));
    afterSet = SendDlgItemMessageW(d, 911, LB_GETCURSEL, 0, 0);
    platform::Click(GetDlgItem(d, IDOK));
  });
  Click(page, 260);
  ASSERT_GT(stampedAt, 0);
  EXPECT_EQ(afterSet, stampedAt);
  EXPECT_TRUE(Private().WatermarkFlags & kWatermarkPrint);
  EXPECT_EQ(std::u16string(Private().WatermarkName), stampedKey);
  EXPECT_EQ(std::u16string(Private().WatermarkText), u"STAMPED");
}

// Leaving (WM_USER) takes the switch from its check box and asks before a
// changed text is kept; activation shows the DEVMODE's choice anew and,
// without permission, turns the controls off.
TEST_F(JobOptionsPageTest, WatermarkListLeavingAndActivation) {
  HWND page = Open();
  platform::SetTemplateScript(1000, [](HWND d) {
    SetDlgItemTextW(d, 1011, u"DRAFT");
    platform::Click(GetDlgItem(d, IDOK));
  });
  (void)platform::TakeMessageBoxCalls();
  std::vector<platform::MessageBoxCall> boxes;
  std::u16string itemText;
  int chosenAfterActivation = -1;
  bool unsavedAfterActivation = true;
  std::vector<int> stillEnabled;
  platform::SetTemplateScript(kWatermarkListTemplate, [&](HWND d) {
    EXPECT_EQ(GetDlgItem(d, 1011), nullptr);  // this template carries no text edit
    // The switch as its box shows it, without a click.
    Private().WatermarkFlags &= ~kWatermarkSwitch2;
    CheckDlgButton(d, 916, BST_CHECKED);
    SendMessageW(d, WM_USER, 0, 0);
    EXPECT_TRUE(Private().WatermarkFlags & kWatermarkSwitch2);
    CheckDlgButton(d, 916, BST_UNCHECKED);
    SendMessageW(d, WM_USER, 0, 0);
    EXPECT_FALSE(Private().WatermarkFlags & kWatermarkSwitch2);
    CheckDlgButton(d, 916, BST_CHECKED);
    SendMessageW(d, WM_USER, 0, 0);
    // WM_USER is also DM_GETDEFID: the default button still answers.
    EXPECT_EQ(SendMessageW(d, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    // A new entry leaves the list changed; a text edit holding another text
    // and the unsaved mark as the edit controls leave them.
    platform::Click(GetDlgItem(d, 913));
    const LRESULT at = SendDlgItemMessageW(d, 911, LB_GETCURSEL, 0, 0);
    HWND edit = CreateWindowExW(0, u"Edit", u"DRAFT 2", WS_CHILD | WS_VISIBLE, 0, 0, 60, 12, d,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(1011)), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    EnableWindow(GetDlgItem(d, 2715), TRUE);
    platform::QueueMessageBoxAnswer(IDNO);
    SendMessageW(d, WM_USER, 0, 0);
    EXPECT_EQ(std::u16string(Private().WatermarkText), u"DRAFT");
    platform::QueueMessageBoxAnswer(IDYES);
    SendMessageW(d, WM_USER, 0, 0);
    EXPECT_EQ(std::u16string(Private().WatermarkText), u"DRAFT 2");
    boxes = platform::TakeMessageBoxCalls();
    WCHAR text[64] = {};
    SendDlgItemMessageW(d, 911, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    itemText = text;
    // Nothing unsaved: no question.
    EnableWindow(GetDlgItem(d, 2715), FALSE);
    SendMessageW(d, WM_USER, 0, 0);
    EXPECT_TRUE(platform::TakeMessageBoxCalls().empty());
    // Activation: the DEVMODE's choice (none now), nothing unsaved.
    Private().WatermarkFlags &= ~kWatermarkPrint;
    EnableWindow(GetDlgItem(d, 2715), TRUE);
    SendMessageW(d, WM_CHILDACTIVATE, 0, 0);
    chosenAfterActivation = static_cast<int>(SendDlgItemMessageW(d, 911, LB_GETCURSEL, 0, 0));
    unsavedAfterActivation = IsWindowEnabled(GetDlgItem(d, 2715));
    m_context->MayEdit = false;
    SendMessageW(d, WM_CHILDACTIVATE, 0, 0);
    for (int id : {911, 913, 914, 915, 916, 20, 21, 141, 142, 143, 1011})
      if (IsWindowEnabled(GetDlgItem(d, id))) stillEnabled.push_back(id);
    m_context->MayEdit = true;
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  Click(page, 260);
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, LoadText(4313));
    EXPECT_EQ(box.caption, LoadText(3801));
  }
  EXPECT_EQ(itemText, u"DRAFT 2");
  EXPECT_EQ(chosenAfterActivation, 0);
  EXPECT_FALSE(unsavedAfterActivation);
  EXPECT_EQ(stillEnabled, std::vector<int>{});
}

int g_sheetChanged = 0;
WNDPROC g_sheetProc = nullptr;
LRESULT CountingSheet(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PSM_CHANGED) ++g_sheetChanged;
  return CallWindowProcW(g_sheetProc, window, message, wParam, lParam);
}

// The job-information items of the watermark edit dialog tell the sheet at
// once, as the page's other edits do, though the dialog sits over the list
// dialog; the last item left stays and is still a change by hand.
TEST_F(JobOptionsPageTest, JobInfoItemsMarkThePageChanged) {
  Reopen(u"Sample A3 Printer", u"ZEV STRATAFAX C3620");  // its job-information watermark is listed first
  HWND page = Open();
  g_sheetProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(GetParent(page), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingSheet)));
  std::vector<int> marks;
  bool lastStays = false;
  platform::SetTemplateScript(1000, [&](HWND d) {
    g_sheetChanged = 0;
    ASSERT_TRUE(IsWindowVisible(GetDlgItem(d, 1042)));
    for (int id : {1041, 1043, 1042}) {  // items 0x1, 0x2, 0x4 set; 0x2 is the last one left
      platform::Click(GetDlgItem(d, id));
      marks.push_back(g_sheetChanged);
    }
    lastStays = IsDlgButtonChecked(d, 1042) == BST_CHECKED;
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  platform::SetTemplateScript(kWatermarkListTemplate, [](HWND d) {
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 911), 1));
    platform::Click(GetDlgItem(d, 915));
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  Click(page, 260);
  SetWindowLongPtrW(GetParent(page), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_sheetProc));
  EXPECT_EQ(marks, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(lastStays);
}

TEST_F(JobOptionsPageTest, RestoreDefaultsPutsThePagesFieldsBack) {
  HWND page = Open();
  const DriverDevmode opened = Edited();
  Click(page, 215);
  Click(page, 219);
  Click(page, 265);
  Click(page, 254);
  Click(page, 20);
  EXPECT_EQ(Edited().Public.dmPrintQuality, opened.Public.dmPrintQuality);
  EXPECT_EQ(Private().UDTonerSave, opened.Private.UDTonerSave);
  EXPECT_EQ(Private().UDBlankPaper_Skip, opened.Private.UDBlankPaper_Skip);
  EXPECT_EQ(Edited().Public.dmFields & DM_SCALE, opened.Public.dmFields & DM_SCALE);
  EXPECT_EQ(IsDlgButtonChecked(page, 215), 0u);
  EXPECT_EQ(IsDlgButtonChecked(page, 219), opened.Private.UDTonerSave ? 1u : 0u);
}

TEST_F(JobOptionsPageTest, SupportLinkOpensTheModelsAddress) {
  HWND page = Open();
  (void)platform::TakeShellCalls();
  Click(page, 60);
  const auto calls = platform::TakeShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(setupsheet::Narrow(calls[0].file), "https://support.example.com/stratafax/c2610");
  EXPECT_EQ(GetVuzedIvoriCapability(m_printer, u"ZEV STRATAFAX C2610"), 1);
  EXPECT_EQ(GetVuzedIvoriCapability(m_printer, u"ZEV STRATAFAX C3620"), 0);
}

}  // namespace
