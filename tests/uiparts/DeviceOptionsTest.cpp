// The Device Options page's rules on their own: tray counts a finisher
// allows, the printer picture and the reader's option rows; the
// PC-environment dialog's thresholds and the spool folder read from the
// registry; the long-edge feed check box and the papers the finisher
// leaves choosable.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DeviceOptionsPage.h"
#include "DeviceSheet.h"
#include "PaperFeedDialog.h"
#include "PcEnvironmentDialog.h"
#include "SandboxTest.h"
#include "SetupSheetSupport.h"
#include "platform/Win32.h"

namespace {

TEST(DeviceOptions, TrayCountsTheFinisherDoesNotAllowMoveOneStepOn) {
  constexpr WORD k1or5 = 0x0100 | 0x1000;
  constexpr WORD k1or2or4 = 0x0100 | 0x0200 | 0x0800;
  struct Case {
    int count;
    bool up;
    bool finisher;
    WORD finisherType;
    int expected;
  } cases[] = {
      {2, true, true, k1or5, 3},     // one step only, even to a count not allowed either
      {4, false, true, k1or5, 3},
      {3, true, true, k1or2or4, 4},  // 3 after 2
      {3, false, true, k1or2or4, 2}, // 3 after 4
      {5, true, true, k1or2or4, 1},  // wraps past the maximum
      {3, true, false, k1or2or4, 3}, // without the finisher every count goes
      {3, true, true, 0x0001, 3},    // a finisher word without count bits restricts nothing
      {0, true, false, 0, 1},        // 0 reads as 1
      {9, true, false, 0, 5},
      {3, true, true, 0x4000, 4},    // allows only a count beyond the range: still one step
      {1, false, true, k1or2or4 & ~0x0100, 5}, // wraps below 1
      // A count the finisher allows stays, whichever way the change went.
      {2, true, true, k1or2or4, 2},
      {4, false, true, k1or2or4, 4},
      {1, true, true, k1or5, 1},
      {5, false, true, k1or5, 5},
      {4, true, true, k1or2or4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + (c.up ? " up" : " down"));
    EXPECT_EQ(AdjustTrayCount(c.count, c.up, 5, c.finisher, c.finisherType), c.expected);
  }
  EXPECT_TRUE(TrayChangeGoesUp(5, 1, 5));
  EXPECT_FALSE(TrayChangeGoesUp(1, 5, 5));
  EXPECT_TRUE(TrayChangeGoesUp(2, 3, 5));
  EXPECT_EQ(MaxTrayCountForModel(1), 5);
  EXPECT_EQ(MaxTrayCountForModel(33), 5);
  EXPECT_EQ(MaxTrayCountForModel(24), 3);
  EXPECT_EQ(MaxTrayCountForModel(0), 3);
  EXPECT_EQ(MaxTrayCountForModel(16), 2);
  EXPECT_EQ(MaxTrayCountForModel(32), 2);
}

TEST(DeviceOptions, PrinterPictureIds) {
  auto c = std::make_unique<SheetContext>();
  struct Case {
    WORD model;
    bool panel;
    int sourcePlusOne;
    int expected;
  } cases[] = {{17, true, 1, 401},  {17, false, 1, 411}, {19, false, 3, 323}, {20, true, 1, 391},
               {22, false, 1, 431}, {25, false, 2, 442}, {30, false, 0x102, 451 + 258},
               {5, true, 5, 325},   {5, false, 5, 395}};
  for (const Case& k : cases) {
    c->PrinterInfoCopy.wModelID = k.model;
    c->PrinterInfoCopy.Capabilities = k.panel ? static_cast<uint32_t>(kCapOperationPanel) : 0u;
    EXPECT_EQ(GetPrinterPictureId(c.get(), k.sourcePlusOne), k.expected) << k.model;
  }
}

TEST(PcEnvironment, ThresholdsAgainstTheMeasuredFigures) {
  struct Case {
    std::int16_t disk, memory;
    bool diskMeasured;
    DWORD diskMb;
    bool memoryMeasured;
    DWORD physical, pageFile;
    bool diskLow, memoryLow;
  } cases[] = {
      {200, 64, true, 100, true, 512, 512, true, false},
      {200, 2048, true, 100, true, 512, 512, true, true},
      {200, 2048, false, 100, false, 512, 512, false, false},  // unmeasured: no part in the warning
      {100, 1024, true, 100, true, 512, 512, false, false},    // equal is enough
      // Negative thresholds compare as huge unsigned numbers: always short.
      {-1, -1, true, 0xFFFFFFF0u, true, 100, 100, true, true},
      {-200, 0, true, 5000000, true, 0, 0, true, false},
      // Two large memory figures do not wrap round to a small sum.
      {0, 32767, true, 0, true, 0xFFFFFFFFu, 0xFFFFFFFFu, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.disk) + " " + std::to_string(c.memory));
    const PcEnvironmentLow low =
        EvaluatePcEnvironment(c.disk, c.memory, c.diskMeasured, c.diskMb, c.memoryMeasured, c.physical, c.pageFile);
    EXPECT_EQ(low.disk, c.diskLow);
    EXPECT_EQ(low.memory, c.memoryLow);
  }
}

class SpoolFolder : public ktrvtest::SandboxTest {
 protected:
  static void SetValue(DWORD type, const std::u16string& text, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"DefaultSpoolDirectory", 0, type, reinterpret_cast<const BYTE*>(text.data()),
                             bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(SpoolFolder, TheValueIsReadTerminatedAndAnUnusableOneIsLeftOut) {
  EXPECT_EQ(ReadDefaultSpoolDirectory(), u"");
  const std::u16string spool = u"C:\\Windows\\System32\\spool\\PRINTERS";
  SetValue(REG_SZ, spool, static_cast<DWORD>((spool.size() + 1) * 2));
  EXPECT_EQ(ReadDefaultSpoolDirectory(), spool);
  // 260 bytes without a terminator: all 130 characters, and nothing after.
  const std::u16string full(130, u'A');
  SetValue(REG_SZ, full + u"BBBB", 260);
  EXPECT_EQ(ReadDefaultSpoolDirectory(), full);
  SetValue(REG_SZ, std::u16string(200, u'A'), 400);  // does not fit
  EXPECT_EQ(ReadDefaultSpoolDirectory(), u"");
  SetValue(REG_BINARY, spool, 20);
  EXPECT_EQ(ReadDefaultSpoolDirectory(), u"");
}

TEST_F(SpoolFolder, FreeSpaceAndMemoryInWholeMegabytes) {
  platform::SetDiskFreeBytes((5ll << 30) + 12345);  // more than 4 GB
  DWORD mb = 0;
  ASSERT_TRUE(GetSpoolDiskFreeMb(&mb, nullptr));
  EXPECT_EQ(mb, 5u * 1024);
  platform::SetDiskFreeBytes(-1);
  platform::SetMemoryFigures(6ll << 30, 3ll << 20);
  DWORD physical = 0, pageFile = 0;
  EXPECT_EQ(GetMemoryStatusMb(&physical, &pageFile), 1);
  EXPECT_EQ(physical, 6u * 1024);
  EXPECT_EQ(pageFile, 3u);
  EXPECT_EQ(GetMemoryStatusMb(&physical, nullptr), 0);
  platform::SetMemoryFigures(-1, -1);
}

}  // namespace

namespace {

class DeviceOptionsPage : public setupsheet::SheetContextTest {};

TEST_F(DeviceOptionsPage, LongEdgeFeedControlFollowsModelSourceAndPaper) {
  // The Paper Feed template carries check box 642; a bare procedure hosts it.
  HWND page = Page(kPaperFeedTemplate, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; });
  ASSERT_NE(page, nullptr);
  HWND control = GetDlgItem(page, 642);
  ASSERT_NE(control, nullptr);
  const struct {
    const char* name;
    bool a3;
    short source, paper;
    bool fit;
    int outputPaper;
    bool shown;
  } cases[] = {
      {"manual feed, A4", true, 4, 9, false, 0, true},
      {"first driver source, Letter", true, 257, 1, false, 0, true},
      {"DMBIN_USER", true, 256, 1, false, 0, false},
      {"manual feed, B5", true, 4, 13, false, 0, true},
      {"tray 1", true, 1, 9, false, 0, false},
      {"automatic source", true, 7, 9, false, 0, false},
      {"A3 paper", true, 4, 8, false, 0, false},
      {"fitted onto B5", true, 4, 8, true, 13, true},
      {"A4 fitted onto A3", true, 4, 9, true, 8, false},
      {"not an A3 model", false, 4, 9, false, 0, false},
  };
  for (const auto& c : cases) {
    for (bool longEdge : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (longEdge ? ", long edge" : ""));
      PrinterInfo& info = m_context->PrinterInfoCopy;
      info.Capabilities = c.a3 ? info.Capabilities | kCapA3Printer : info.Capabilities & ~uint32_t{kCapA3Printer};
      Edited().Public.dmDefaultSource = c.source;
      Edited().Public.dmPaperSize = c.paper;
      Private().FitToPageFlags = c.fit ? kFitToPage : 0;
      Private().OutputPaperId = c.outputPaper;
      Private().FeedFlags = longEdge ? kFeedLongEdge : 0;
      // From the opposite state, so that every case shows its own effect.
      ShowWindow(control, c.shown ? SW_HIDE : SW_SHOW);
      EnableWindow(control, !c.shown);
      UpdateLongEdgeFeedControl(page, m_context);
      EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0, c.shown);
      EXPECT_EQ(IsWindowEnabled(control) != FALSE, c.shown);
      EXPECT_EQ(IsDlgButtonChecked(page, 642) == BST_CHECKED, longEdge);
      EXPECT_EQ(LongEdgeFeedApplies(m_context), c.shown);
    }
  }
}

// Showing the page changes no setting, a job type without a hard disk
// included (the saved set's name and count only take the list's entry and
// numDefine); removing the disk (415) sets the job type to normal.
TEST_F(DeviceOptionsPage, ShowingChangesNothingRemovingTheDiskEndsTheJobType) {
  Private().DeviceOption &= static_cast<WORD>(~kDeviceOptionHardDisk);
  Private().UDwJobType = 2;
  m_context->MayEdit = 1;
  std::vector<unsigned char> before = Bytes();
  HWND page = ShownPage(400, DeviceOptionDlgProc);
  ASSERT_NE(page, nullptr);
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  EXPECT_EQ(setupsheet::Narrow(Private().SavedSettingName), "Default settings");
  EXPECT_EQ(Private().SavedSettingCount(), 2);
  const std::size_t set = sizeof(DEVMODEW) + offsetof(PrivateDevmode, SavedSettingName);
  const std::vector<unsigned char> after = Bytes();
  std::copy(after.begin() + set, after.begin() + set + sizeof Private().SavedSettingName, before.begin() + set);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(IsDlgButtonChecked(page, 415));
  platform::Click(GetDlgItem(page, 415));
  EXPECT_NE(Private().DeviceOption & kDeviceOptionHardDisk, 0);
  EXPECT_EQ(Private().UDwJobType, 2);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 416)));
  platform::Click(GetDlgItem(page, 415));
  EXPECT_EQ(Private().DeviceOption & kDeviceOptionHardDisk, 0);
  EXPECT_EQ(Private().UDwJobType, 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 416)));
}

// The tray count stepped by the spin and typed, with a finisher that takes
// 1, 2 or 4 trays: a count it allows is kept, one it does not moves one
// step on in the direction of the change.
TEST_F(DeviceOptionsPage, TrayCountsFollowTheFinisher) {
  PrinterInfo& info = m_context->PrinterInfoCopy;
  info.wModelID = 1;  // up to five trays
  info.Capabilities |= kCapOptionTray;
  info.wFinisherType = static_cast<WORD>(kFinisherInstalled | 0x0100 | 0x0200 | 0x0800);
  Private().DeviceOption |= kDeviceOptionFinisher;
  Private().SourceOption = 0;
  m_context->MayEdit = 1;
  HWND page = ShownPage(400, DeviceOptionDlgProc);
  ASSERT_NE(page, nullptr);
  const auto count = [&] { return (Private().SourceOption & 0xFF) + 1; };
  std::vector<int> up, down;
  for (int i = 0; i < 3; ++i) {
    platform::ClickSpin(GetDlgItem(page, 413), true);
    up.push_back(count());
  }
  EXPECT_EQ(up, (std::vector<int>{2, 4, 1}));
  for (int i = 0; i < 3; ++i) {
    platform::ClickSpin(GetDlgItem(page, 413), false);
    down.push_back(count());
  }
  EXPECT_EQ(down, (std::vector<int>{4, 2, 1}));
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(page, 412, nullptr, FALSE)), 1);
  const struct {
    const char16_t* typed;
    int expected;
  } typing[] = {{u"2", 2}, {u"3", 4}, {u"3", 2}, {u"4", 4}, {u"1", 1}};
  for (const auto& t : typing) {
    SetDlgItemTextW(page, 412, u"");
    platform::TypeText(GetDlgItem(page, 412), t.typed);
    EXPECT_EQ(count(), t.expected) << setupsheet::Narrow(t.typed);
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(page, 412, nullptr, FALSE)), t.expected);
  }
}

TEST_F(DeviceOptionsPage, AddingTheFinisherTakesBackPapersItCannotTake) {
  const PrinterInfo* info = &m_context->PrinterInfoCopy;
  int refused = 0;  // a paper whose word has no finisher bin bit
  for (int i = 0; i < info->PaperCount && !refused; ++i) {
    const int id = GetPaperIdAt(info, i);
    if (id < 256 && !(GetPaperSourceTypeWord(info, i) & 0xE0000) && id != GetDefaultPaperId(info)) refused = id;
  }
  ASSERT_NE(refused, 0);
  ASSERT_NE(GetPaperSourceTypeWord(info, GetDefaultPaperIndex(info)) & 0xE0000, 0u);
  Private().DeviceOption &= static_cast<WORD>(~kDeviceOptionFinisher);
  m_context->PrinterInfoCopy.wFinisherType &= static_cast<WORD>(~kFinisherInstalled);
  m_context->MayEdit = 1;
  HWND page = ShownPage(400, DeviceOptionDlgProc);  // a hidden page takes no clicks
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, 417)));
  Edited().Public.dmPaperSize = static_cast<short>(refused);
  Private().OutputPaperId = refused;
  // Adding the finisher puts the default paper in place of both.
  platform::Click(GetDlgItem(page, 417));
  ASSERT_NE(Private().DeviceOption & kDeviceOptionFinisher, 0);
  EXPECT_EQ(Edited().Public.dmPaperSize, GetDefaultPaperId(info));
  EXPECT_EQ(Private().OutputPaperId, GetDefaultPaperId(info));
  POINT size{};
  ASSERT_TRUE(GetPaperSize(info, GetDefaultPaperIndex(info), &size));
  EXPECT_EQ(Edited().Public.dmPaperWidth, size.x);
  EXPECT_EQ(Edited().Public.dmPaperLength, size.y);
  // Without it every paper may stay.
  Edited().Public.dmPaperSize = static_cast<short>(refused);
  Private().OutputPaperId = refused;
  platform::Click(GetDlgItem(page, 417));
  ASSERT_EQ(Private().DeviceOption & kDeviceOptionFinisher, 0);
  EXPECT_EQ(Edited().Public.dmPaperSize, refused);
  EXPECT_EQ(Private().OutputPaperId, refused);
}

}  // namespace
