// Saved setting sets and restores against what the sheet keeps beside the
// DEVMODE: the watermark list dialog's changes not yet stored survive a set
// chosen in its list 141 that chooses no watermark (the list shows the
// restore the set asks for with them, and its OK stores both); a set
// brings back its own font-substitution switch; the edit dialog's restore
// shows the entry being edited wherever the restored list holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "DocumentSheetFixture.h"
#include "InstalledDriverTest.h"
#include "platform/Control.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"
#include "platform/WinProfile.h"
#include "platform/WinSpool.h"

namespace {

using namespace ktrvtest::sheet;

constexpr int kSetupPage = 0, kJobOptionsPage = 1;
constexpr int kFontButton = 441, kWatermarkButton = 260;
constexpr WORD kFontTemplate = 1600, kWatermarkListTemplate = 901, kWatermarkEditTemplate = 1000,
               kSetNameTemplate = 2100;

class SavedSetRestore : public DocumentSheetTest {
 protected:
  void TearDown() override {
    platform::ClearTemplateScripts();
    DocumentSheetTest::TearDown();
  }
  static void Click(HWND window, int id) {
    HWND c = GetDlgItem(window, id);
    ASSERT_NE(c, nullptr) << id;
    ASSERT_TRUE(IsWindowEnabled(c)) << id;
    platform::Click(c);
  }
  // The sheet opened on the stored settings, `actions` played on page
  // `pageIndex`, ended with OK: the caller's DEVMODE.
  std::vector<BYTE> PlayPage(int pageIndex, const std::function<void(HWND)>& actions) {
    return Play(pageIndex, actions, true);
  }
  // The watermark list opened from the Job Options page: `list` runs in it.
  std::vector<BYTE> PlayWatermarkList(std::function<void(HWND)> list) {
    platform::SetTemplateScript(kWatermarkListTemplate, std::move(list));
    return PlayPage(kJobOptionsPage, [](HWND page) { Click(page, kWatermarkButton); });
  }
  // `actions` played on page `pageIndex`, where they save the settings
  // (button 142 of a page or dialog) as a set named `name`.
  void SaveSet(const char16_t* name, int pageIndex, const std::function<void(HWND)>& actions) {
    platform::SetTemplateScript(kSetNameTemplate, [name](HWND d) {
      SetDlgItemTextW(d, 2111, name);
      Click(d, IDOK);
    });
    PlayPage(pageIndex, actions);
    platform::ClearTemplateScripts();
  }
  // The [Watermark] rows as "text size", in file order.
  static std::vector<std::u16string> StoredRows() {
    std::vector<std::u16string> rows;
    for (std::u16string value : Section(u"Watermark")) {
      value = value.substr(value.find(u'=') + 1);
      const std::u16string size = value.substr(0, value.find(u','));
      for (int field = 0; field < 10; ++field) value = value.substr(value.find(u',') + 1);
      rows.push_back(value.substr(0, value.find(u',')) + u" " + size);
    }
    return rows;
  }
};

// In the open list dialog HELLO is added, MINE edited and DRAFT COPY
// deleted; then a set that chooses no watermark is chosen in its list 141.
// The list shows the set's restore of the shipped watermarks (the model's
// defaults bring CONFIDENTIAL and DRAFT COPY back as shipped) with the
// user's changes over it, and its OK stores just that.
TEST_F(SavedSetRestore, ASetChoosingNoWatermarkKeepsTheListsUnstoredChanges) {
  Play(kSetupPage, [](HWND) {}, false);  // the saved-set list's section written
  SaveSet(u"Plain", kSetupPage, [](HWND page) { Click(page, 142); });
  const struct {
    const char* set;
    int index;
    std::vector<std::u16string> listed, stored;
  } cases[] = {
      {"Default settings", 0, {u"CONFIDENTIAL", u"DRAFT COPY", u"MINE", u"HELLO"},
       {u"CONFIDENTIAL 72", u"DRAFT COPY 60", u"MINE 20", u"HELLO 72"}},
      {"a saved set", 2, {u"MINE", u"HELLO"}, {u"MINE 20", u"HELLO 72"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    UsersWatermarks();
    std::vector<std::u16string> listed;
    PlayWatermarkList([&](HWND d) {
      platform::SetTemplateScript(kWatermarkEditTemplate, [](HWND e) {
        SetDlgItemTextW(e, 1011, u"HELLO");
        Click(e, IDOK);
      });
      Click(d, 913);
      ChooseListed(d, u"MINE");
      platform::SetTemplateScript(kWatermarkEditTemplate, [](HWND e) {
        SetDlgItemTextW(e, 1013, u"20");
        Click(e, IDOK);
      });
      Click(d, 915);
      ChooseListed(d, u"DRAFT COPY");
      platform::QueueMessageBoxAnswer(IDYES);
      Click(d, 914);
      ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 141), c.index));
      listed = ListedTexts(d);
      Click(d, IDOK);
    });
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(StoredRows(), c.stored);
  }
}

// A watermark added while CONFIDENTIAL is deleted may take its key (ten
// X's sum to 880); the model's defaults chosen in list 141 bring
// CONFIDENTIAL back under it, and the added one stands under another key:
// deleting it then deletes it, not CONFIDENTIAL.
TEST_F(SavedSetRestore, AnAddedWatermarkMakesWayForTheShippedOneItsKeyBelongsTo) {
  Play(kSetupPage, [](HWND) {}, false);
  UsersWatermarks();
  std::vector<std::u16string> listed;
  PlayWatermarkList([&](HWND d) {
    platform::SetTemplateScript(kWatermarkEditTemplate, [](HWND e) {
      SetDlgItemTextW(e, 1011, u"XXXXXXXXXX");
      Click(e, IDOK);
    });
    Click(d, 913);
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 141), 0));
    listed = ListedTexts(d);
    ChooseListed(d, u"XXXXXXXXXX");
    platform::QueueMessageBoxAnswer(IDYES);
    Click(d, 914);
    Click(d, IDOK);
  });
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"CONFIDENTIAL", u"DRAFT COPY", u"MINE", u"XXXXXXXXXX"}));
  EXPECT_EQ(StoredRows(), (std::vector<std::u16string>{u"CONFIDENTIAL 72", u"DRAFT COPY 60", u"MINE 10"}));
}

// On a model that wants the job-information watermark (its module absent)
// the list makes the entry itself; an edit of its items stays over the
// model's defaults chosen in list 141 and is stored by the list's OK.
TEST_F(SavedSetRestore, AnEditOfTheJobInformationEntryIsKept) {
  const char16_t* printer = u"Sample A3 Printer";
  HANDLE a3 = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &a3, &access));
  std::vector<std::u16string> listed;
  platform::SetTemplateScript(kWatermarkListTemplate, [&](HWND d) {
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 911), 1));
    platform::SetTemplateScript(kWatermarkEditTemplate, [](HWND e) {
      Click(e, 1043);
      Click(e, IDOK);
    });
    Click(d, 915);
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 141), 0));
    listed = ListedTexts(d);
    Click(d, IDOK);
  });
  {
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, a3, const_cast<LPWSTR>(printer), nullptr, Dm(out),
                             kBytes, DM_IN_PROMPT | DM_OUT_BUFFER};
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    ASSERT_TRUE(host.SelectPage(kJobOptionsPage));
    Click(host.Page(kJobOptionsPage), kWatermarkButton);
    EXPECT_TRUE(host.Cancel());
  }
  ClosePrinter(a3);
  ASSERT_FALSE(listed.empty());
  std::vector<std::u16string> flags;
  for (const std::u16string& line : Section(u"Watermark"))
    if (line.substr(line.rfind(u',') + 1) != u"0") flags.push_back(line.substr(line.rfind(u',') + 1));
  EXPECT_EQ(flags, std::vector<std::u16string>{u"4099"}) << "the items 0x1 and 0x2 of 0x1007 left";
}

// A set saved with the font-substitution table switched off brings it
// back off; the model's defaults then switch it on again.
TEST_F(SavedSetRestore, ASetRestoresItsOwnFontSubstitutionSwitch) {
  Play(kSetupPage, [](HWND) {}, false);
  ASSERT_EQ(At<int16_t>(Opened(), kP + 596), 1);
  SaveSet(u"No table", kJobOptionsPage, [](HWND page) {
    platform::SetTemplateScript(kFontTemplate, [](HWND d) {
      Click(d, 1613);
      Click(d, 142);
      Click(d, IDOK);
    });
    Click(page, kFontButton);
  });
  const std::vector<BYTE> set = PlayPage(kSetupPage, [](HWND page) {
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 2));
  });
  EXPECT_EQ(At<int16_t>(set, kP + 596), 0);
  const std::vector<BYTE> defaults = PlayPage(kSetupPage, [](HWND page) {
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 2));
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, 141), 0));
  });
  EXPECT_EQ(At<int16_t>(defaults, kP + 596), 1);
}

// Restore in the edit dialog opened on the first watermark of the list
// (CONFIDENTIAL, edited by the user; the restore puts the shipped ones
// first): the dialog shows that entry as the restore leaves it.
TEST_F(SavedSetRestore, TheEditDialogsRestoreShowsTheFirstEntryAsRestored) {
  ASSERT_TRUE(WritePrivateProfileSectionW(
      u"Watermark", u"W0000880=100,0,255,0,0,700,0,0,Arial,,CONFIDENTIAL,,,3,0,0\0", kSettingsIni));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Imported User Data", u"Watermark", u"880,716,", kSettingsIni));
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  WCHAR text[64] = {}, angle[16] = {};
  PlayWatermarkList([&](HWND d) {
    ASSERT_EQ(ListedTexts(d).front(), u"CONFIDENTIAL");
    ChooseListed(d, u"CONFIDENTIAL");
    platform::SetTemplateScript(kWatermarkEditTemplate, [&](HWND e) {
      Click(e, 20);
      GetDlgItemTextW(e, 1011, text, 64);
      GetDlgItemTextW(e, 1016, angle, 16);
      Click(e, IDCANCEL);
    });
    Click(d, 915);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(std::u16string(text), u"CONFIDENTIAL");
  EXPECT_EQ(std::u16string(angle), u"45");
}

}  // namespace
