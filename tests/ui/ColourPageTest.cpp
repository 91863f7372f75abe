// The Colour page inside the document sheet: its controls against the
// DEVMODE fields they set (a table), the colour-matching records built at
// OK from the colour-information file, a stored setting that is gone, and
// Cancel leaving the caller's DEVMODE byte for byte.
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

TEST_F(ColourPage, UserSettingBuildsItsCommandRecordsAtOk) {
  std::vector<BYTE> out = Play([](HWND p) {
    Click(p, 312);
    Click(p, 345);
    Choose(p, 347, 1);  // "Photographs", colour setting 4
  });
  EXPECT_EQ(At<int16_t>(out, kP + 694), 3);
  EXPECT_EQ(At<int16_t>(out, kP + 700), 4);
  const int nt = At<int16_t>(out, kP + 1224);
  ASSERT_EQ(nt, 16);  // CCMNT4: 16 bytes
  unsigned sum = 0;
  for (int i = 0; i <= nt; ++i) sum += out[kP + 968 + i];
  EXPECT_EQ(sum & 0xFF, 0x55u);
  EXPECT_EQ(At<int16_t>(out, kP + 1482), 16);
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
  ASSERT_EQ(out.size(), opened.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], opened[i]) << "byte " << i;
}

TEST_F(ColourPage, SwatchProgramIsRecordedNeverRun) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmark\\ZEV Color Swatch Utility\\C2610\\", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string folder = u"C:\\Program Files\\Swatch";
  RegSetValueExW(key, u"Install", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * 2));
  RegCloseKey(key);
  platform::TakeShellCalls();
  Play([](HWND p) { Click(p, 380); });
  const auto calls = platform::TakeShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "CreateProcessW");
  EXPECT_EQ(calls[0].file, u"C:\\Program Files\\Swatch\\swatch.exe");
}

}  // namespace
