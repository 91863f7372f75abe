// The Colour page inside the document sheet: its controls against the
// DEVMODE fields they set (a table), the colour-matching records built at
// OK from the colour-information file, a stored setting that is gone,
// Cancel leaving the caller's DEVMODE byte for byte; the restore buttons,
// the saved setting sets, the logo and support link.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DocumentSheetFixture.h"
#include "InstalledDriverTest.h"
#include "platform/CommCtrl.h"
#include "platform/ComPropSheet.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinSpool.h"
#include "platform/WinProfile.h"
#include "platform/WinReg.h"

namespace {

using namespace ktrvtest::sheet;

class ColourPage : public DocumentSheetTest {
 protected:
  // The sheet played on the Colour page.
  std::vector<BYTE> Play(const std::function<void(HWND)>& actions, bool ok = true) {
    return DocumentSheetTest::Play(2, actions, ok);
  }
  static void Click(HWND page, int id) {
    HWND c = GetDlgItem(page, id);
    ASSERT_NE(c, nullptr) << id;
    ASSERT_TRUE(IsWindowEnabled(c) && IsWindowVisible(c)) << id;
    platform::Click(c);
  }
  static void Choose(HWND page, int id, int index) { ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, id), index)) << id; }

  static void ExpectSameBytes(const std::vector<BYTE>& out, const std::vector<BYTE>& opened) {
    ASSERT_EQ(out.size(), opened.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], opened[i]) << "byte " << i;
  }
  // The sheet opened over `in`, played on the Colour page, ended with OK.
  std::vector<BYTE> PlayOver(std::vector<BYTE> in, const std::function<void(HWND)>& actions) {
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER, Dm(in), Dm(out));
    platform::PropertySheetHost host(m_entry);
    EXPECT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    EXPECT_TRUE(host.SelectPage(2));
    actions(host.Page(2));
    EXPECT_TRUE(host.Ok());
    return out;
  }
};

TEST_F(ColourPage, ControlsSetTheirDevmodeFields) {
  const struct {
    const char* name;
    std::function<void(HWND)> act;
    std::size_t offset;
    int size;
    int value;
  } cases[] = {
      {"mono", [](HWND p) { Click(p, 313); }, 92, 2, DMCOLOR_MONOCHROME},
      {"mono flag", [](HWND p) { Click(p, 313); }, kP + 682, 2, 0},
      {"vivid", [](HWND p) { Click(p, 314); }, kP + 720, 2, 1},
      {"vivid copy", [](HWND p) { Click(p, 314); }, kP + 1508, 2, 1},
      {"matching", [](HWND p) { Click(p, 312); }, kP + 720, 2, 0},
      {"profile way", [](HWND p) { Click(p, 312), Click(p, 342), Choose(p, 346, 2); }, kP + 694, 2, 1},
      {"profile", [](HWND p) { Click(p, 312), Click(p, 342), Choose(p, 346, 2); }, kP + 696, 2, 2},
      {"icm way", [](HWND p) { Click(p, 312), Click(p, 344); }, kP + 694, 2, 2},
      {"user gamma kind", [](HWND p) { Click(p, 312), Click(p, 345), Choose(p, 347, 4); }, kP + 698, 2, 1},
      {"user gamma id", [](HWND p) { Click(p, 312), Click(p, 345), Choose(p, 347, 4); }, kP + 700, 2, 3},
      {"halftone", [](HWND p) { Click(p, 312), Click(p, 333); }, kP + 690, 2, 2},
      {"colour darkness slider",
       [](HWND p) { Click(p, 312), platform::MoveTrackBar(GetDlgItem(p, 353), TB_THUMBPOSITION, 80); }, kP + 702, 2, 30},
      {"colour contrast typed beyond the range",
       [](HWND p) { Click(p, 312), SetWindowTextW(GetDlgItem(p, 357), u""), platform::TypeText(GetDlgItem(p, 357), u"75"); },
       kP + 704, 2, 50},
      {"mono darkness", [](HWND p) { Click(p, 313), platform::MoveTrackBar(GetDlgItem(p, 2610), TB_THUMBPOSITION, 10); },
       kP + 202, 2, 128 - 40},
      {"fine screen", [](HWND p) { Click(p, 2599); }, kP + 201, 1, 0xFF},
      {"diffusion", [](HWND p) { Click(p, 2595); }, kP + 200, 1, 3},
      {"over-print", [](HWND p) { Click(p, 1224); }, kP + 850, 2, 1},
      {"sharpen", [](HWND p) { Click(p, 2629); }, kP + 210, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> out = Play(c.act);
    int value = c.size == 1 ? At<uint8_t>(out, c.offset) : At<int16_t>(out, c.offset);
    if (std::string(c.name) == "over-print") value &= 1;
    if (std::string(c.name) == "sharpen") value &= 2;
    EXPECT_EQ(value, c.value);
  }
}

// The user setting's records as the colour-information file holds them:
// the shipped 16 bytes, the longest a record may be (255), and one longer
// that is refused.
TEST_F(ColourPage, UserSettingBuildsItsCommandRecordsAtOk) {
  const struct {
    int bytes;  // 0: the shipped value
    int length;
  } cases[] = {{0, 16}, {240, 240}, {255, 255}, {256, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    if (c.bytes) {
      std::u16string value;
      for (int i = 0; i < c.bytes; ++i) value += i % 2 ? u"A5" : u"3C";
      ASSERT_TRUE(WritePrivateProfileStringW(u"Color", u"CCMNT4", value.c_str(), DriverFile(u"KTRVCOL.CCM").c_str()));
    }
    std::vector<BYTE> out = Play([](HWND p) {
      Click(p, 312);
      Click(p, 345);
      Choose(p, 347, 1);  // "Photographs", colour setting 4
    });
    EXPECT_EQ(At<int16_t>(out, kP + 694), 3);
    EXPECT_EQ(At<int16_t>(out, kP + 700), 4);
    const int nt = At<int16_t>(out, kP + 1224);
    ASSERT_EQ(nt, c.length);
    if (nt == 0) continue;
    unsigned sum = 0;
    for (int i = 0; i <= nt; ++i) sum += out[kP + 968 + i];
    EXPECT_EQ(sum & 0xFF, 0x55u);
    EXPECT_EQ(At<int16_t>(out, kP + 1482), 16);
  }
}

TEST_F(ColourPage, AStoredSettingThatIsGoneFallsBackToTheFirst) {
  std::vector<BYTE> in = Opened();
  auto put = [&](std::size_t at, int16_t v) { std::memcpy(in.data() + at, &v, 2); };
  put(kP + 682, 1), put(kP + 720, 0), put(kP + 694, 3), put(kP + 698, 1), put(kP + 700, 9);
  std::vector<BYTE> out(kBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER, Dm(in), Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  ASSERT_TRUE(host.SelectPage(2));
  HWND page = host.Page(2);
  EXPECT_EQ(IsDlgButtonChecked(page, 341), 1u);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 347)));
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(At<int16_t>(out, kP + 694), 0);
  EXPECT_EQ(At<int16_t>(out, kP + 698), 0);
  EXPECT_EQ(At<int16_t>(out, kP + 700), 1);
}

// A stored setting that is gone (a new DEVMODE's setting id 0 names no
// entry) becomes the first entry whatever way is chosen, but only the
// user-setting way falls back: the other ways stay as chosen; choosing the
// user-setting way then takes that entry.
TEST_F(ColourPage, AStoredSettingThatIsGoneIsTheFirstAndTheOtherWaysStay) {
  for (int16_t way : {0, 1, 2}) {
    for (bool chooseUserWay : {false, true}) {
      SCOPED_TRACE(testing::Message() << way << (chooseUserWay ? ", then the user-setting way" : ""));
      std::vector<BYTE> in = Opened();
      auto put = [&](std::size_t at, int16_t v) { std::memcpy(in.data() + at, &v, 2); };
      put(kP + 682, 1), put(kP + 720, 0), put(kP + 694, way), put(kP + 698, 0), put(kP + 700, 0);
      std::vector<BYTE> out = PlayOver(in, [way, chooseUserWay](HWND page) {
        EXPECT_EQ(IsDlgButtonChecked(page, way == 0 ? 341 : way == 1 ? 342 : 344), 1u);
        EXPECT_EQ(SendDlgItemMessageW(page, 347, CB_GETCURSEL, 0, 0), 0);
        if (chooseUserWay) Click(page, 345);
      });
      EXPECT_EQ(At<int16_t>(out, kP + 694), chooseUserWay ? 3 : way);
      EXPECT_EQ(At<int16_t>(out, kP + 698), 0);
      EXPECT_EQ(At<int16_t>(out, kP + 700), 1);
    }
  }
}

// Darkness and contrast: trackbars paged by 10, edits that take digits
// with no input method; in monochrome the group's copies of the dither and
// screen radios show the DEVMODE's choice and a click on them changes
// nothing.
TEST_F(ColourPage, DarknessContrastAndTheMonochromeCopies) {
  std::vector<int> pages, attached;
  std::vector<unsigned> copies;
  bool copiesShown = true;
  const std::vector<BYTE> mono = Play([](HWND p) { Click(p, 313); });
  const std::vector<BYTE> clicked = Play([&](HWND p) {
    for (int id : {353, 358, 2610, 2614})
      pages.push_back(static_cast<int>(SendDlgItemMessageW(p, id, TBM_GETPAGESIZE, 0, 0)));
    copiesShown = IsWindowVisible(GetDlgItem(p, 2624)) != FALSE;  // the sample opens in colour
    Click(p, 312);
    for (int id : {352, 357}) platform::TypeText(GetDlgItem(p, id), u"5");
    Click(p, 313);
    for (int id : {2609, 2613}) platform::TypeText(GetDlgItem(p, id), u"5");
    for (int id : {352, 357, 2609, 2613})
      if (ImmGetContext(GetDlgItem(p, id))) attached.push_back(id);
    for (int id = 2624; id <= 2628; ++id) copies.push_back(IsDlgButtonChecked(p, id));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(p, 2621)));
    Click(p, 2625);
    Click(p, 2627);
    for (int id = 2624; id <= 2628; ++id) EXPECT_EQ(IsDlgButtonChecked(p, id), copies[id - 2624]) << id;
  });
  EXPECT_EQ(pages, (std::vector<int>{10, 10, 10, 10}));
  EXPECT_FALSE(copiesShown);
  EXPECT_EQ(attached, std::vector<int>{});
  // Pattern dither; the screen by resolution (600 dpi: 0xFD, the first copy).
  EXPECT_EQ(copies, (std::vector<unsigned>{1, 0, 1, 0, 0}));
  EXPECT_EQ(At<int16_t>(clicked, kP + 200), At<int16_t>(mono, kP + 200));
}

// Monochrome (313) takes its own fields only: the saved set the sheet
// opened on stays chosen, and the banding word that colour mode 3 derived
// (matching with halftone 2 sets it, mode 3 clears it) stays as it was.
TEST_F(ColourPage, MonochromeLeavesTheSavedSetAndTheDerivedWords) {
  const std::vector<BYTE> mono = Play([](HWND p) { Click(p, 313); });
  EXPECT_EQ(At<int16_t>(mono, kP + 896), 0) << "the saved set was marked changed";
  const std::vector<BYTE> out = Play([](HWND p) { Click(p, 312), Click(p, 333), Click(p, 311), Click(p, 313); });
  EXPECT_EQ(At<int16_t>(out, kP + 812), 0) << "the black-finish words were derived again";
}

TEST_F(ColourPage, CancelLeavesTheCallersDevmodeAsOpened) {
  const std::vector<BYTE> opened = Opened();
  std::vector<BYTE> out = Play(
      [](HWND p) {
        Click(p, 312);
        Click(p, 342);
        Choose(p, 346, 3);
        Click(p, 1224);
        Click(p, 2599);
      },
      false);
  ExpectSameBytes(out, opened);
}

// The swatch program starts from whatever folder its registration names;
// only a registration that cannot be read brings the message.
TEST_F(ColourPage, SwatchProgramIsRecordedNeverRun) {
  const std::u16string key = u"Software\\Pelmark\\ZEV Color Swatch Utility\\C2610\\";
  const struct {
    const char* what;
    const char16_t* folder;  // null: no "Install" value
    DWORD type;
  } cases[] = {
      {"a drive path", u"C:\\Program Files\\Swatch", REG_SZ},
      {"a share", u"\\\\server\\tools\\Swatch", REG_SZ},
      {"an expandable string", u"C:\\Swatch", REG_EXPAND_SZ},
      {"no value", nullptr, REG_SZ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegDeleteValueW(k, u"Install");
    const std::u16string folder = c.folder ? c.folder : u"";
    if (c.folder)
      RegSetValueExW(k, u"Install", 0, c.type, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * 2));
    RegCloseKey(k);
    platform::TakeShellCalls();
    (void)platform::TakeMessageBoxCalls();
    Play([](HWND p) { Click(p, 380); });
    const auto calls = platform::TakeShellCalls();
    const auto boxes = platform::TakeMessageBoxCalls();
    if (!c.folder) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(boxes.size(), 1u);
      if (!boxes.empty()) {
        EXPECT_EQ(boxes[0].text, u"The colour swatch program is not installed.");
      }
      continue;
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(calls.size(), 1u);
    if (calls.empty()) continue;
    EXPECT_EQ(calls[0].function, "CreateProcessW");
    EXPECT_EQ(calls[0].file, folder + u"\\swatch.exe");
  }
}

// Vivid colour, over-print and five copies (a Job Options field) going in
// (the set list then shows the changed entry), or the defaults; each button
// or choice against what comes out.
TEST_F(ColourPage, RestoresAndSavedSetsSetTheirDevmodeFields) {
  const std::vector<BYTE> opened = Opened();
  std::vector<BYTE> in = opened;
  auto put = [&](std::size_t at, int16_t v) { std::memcpy(in.data() + at, &v, 2); };
  put(kP + 682, 1), put(kP + 720, 1), put(kP + 1508, 1), put(kP + 850, 1);
  Dm(in)->dmCopies = 5;
  ASSERT_NE(At<int16_t>(opened, kP + 720), 1);
  ASSERT_EQ(Dm(const_cast<std::vector<BYTE>&>(opened))->dmCopies, 1);
  const int16_t mode = At<int16_t>(opened, kP + 720), overPrint = At<int16_t>(opened, kP + 850);
  const struct {
    const char* name;
    std::function<void(HWND)> act;
    int16_t colourMode, overPrint, copies, setIndex;
    bool fromDefaults = false;
  } cases[] = {
      {"restore colour defaults", [](HWND p) { Click(p, 20); }, mode, overPrint, 5, 1},
      {"restore all defaults", [](HWND p) { Click(p, 21); }, mode, overPrint, 1, 1},
      {"nothing done over the defaults", [](HWND) {}, mode, overPrint, 1, 0, true},
      {"a change by hand over the defaults", [](HWND p) { Click(p, 1224); }, mode, 1, 1, 1, true},
      {"restore after a change by hand", [](HWND p) { Click(p, 2599), Click(p, 20); }, mode, overPrint, 5, 1},
      {"the defaults entry after a change by hand",
       [](HWND p) {
         Click(p, 2599), Choose(p, 141, 0);
         EXPECT_EQ(IsDlgButtonChecked(p, 314), 0u);  // the page follows
       },
       mode, overPrint, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> out = PlayOver(c.fromDefaults ? opened : in, c.act);
    EXPECT_EQ(At<int16_t>(out, kP + 720), c.colourMode);
    EXPECT_EQ(At<int16_t>(out, kP + 850) & 1, c.overPrint & 1);
    EXPECT_EQ(Dm(out)->dmCopies, c.copies);
    EXPECT_EQ(At<int16_t>(out, kP + 896), c.setIndex);
  }
}

TEST_F(ColourPage, CancelAfterRestoresLeavesTheCallersDevmode) {
  const std::vector<BYTE> opened = Opened();
  std::vector<BYTE> out = Play(
      [](HWND p) {
        Click(p, 314);
        Click(p, 20);
        Click(p, 1224);
        Click(p, 21);
        Choose(p, 141, 1);
      },
      false);
  ExpectSameBytes(out, opened);
}

TEST_F(ColourPage, WithoutPermissionRestoresLogoAndLinkAreOff) {
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_NOPERMISSION, nullptr, nullptr);
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  ASSERT_TRUE(host.SelectPage(2));
  for (int id : {20, 21, 60, 70}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(host.Page(2), id))) << id;
  EXPECT_TRUE(host.Cancel());
}

// The logo and the link hand the model's address to the shell as it
// stands, whatever it names; one longer than the field is not cut into
// another.
TEST_F(ColourPage, LinkOpensTheModelsAddress) {
  const std::u16string cap = DriverFile(u"KTRV.CAP");
  ASSERT_NE(GetFileAttributesW(cap.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::u16string tooLong = u"https://support.example.com/" + std::u16string(495, u'a');
  const struct {
    const char16_t* url;
    bool opened;
  } cases[] = {
      {u"https://support.example.com/stratafax/c2610", true},
      {u"file:///C:/ProgramData/Pelmark/support.htm", true},
      {u"C:\\Program Files\\Pelmark\\Support.exe", true},
      {tooLong.c_str(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
    ASSERT_TRUE(WritePrivateProfileStringW(u"C2610", u"TabURL", c.url, cap.c_str()));
    (void)platform::TakeShellCalls();
    Play([](HWND p) {
      Click(p, 60);
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(p, 70)));
      Click(p, 70);
    });
    const auto calls = platform::TakeShellCalls();
    if (!c.opened) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
      EXPECT_EQ(call.function, "ShellExecuteW");
      EXPECT_EQ(call.file, c.url);
    }
  }
}

}  // namespace
