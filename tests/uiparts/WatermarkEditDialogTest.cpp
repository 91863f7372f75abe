// The watermark edit dialog driven headless: its controls against the entry
// fields they set, OK and Cancel, a typed blank, a typed or pasted comma,
// placement 7, the colour and font choosers, the preview's page on a
// model's paper; and the custom colour table's storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "CustomColours.h"
#include "IniSectionStore.h"
#include "ResourceLoader.h"
#include "SetupSheetSupport.h"
#include "WatermarkEditDialog.h"
#include "WatermarkPreview.h"
#include "platform/CommCtrl.h"
#include "platform/CommDlg.h"
#include "platform/WinDialog.h"

namespace {

class WatermarkEditDialog : public uiparts::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    m_context = std::make_unique<SheetContext>();
    m_context->DialogModule = m_dialogs;
    m_context->MayEdit = 1;
    m_context->CurrentDevmode = &m_context->EditedDevmode;
    DEVMODEW& pub = m_context->EditedDevmode.Public;
    pub.dmPaperSize = 9;  // A4 by its id; the model's list is not loaded here
    pub.dmPaperWidth = 2100;
    pub.dmPaperLength = 2970;
    pub.dmOrientation = 1;
    m_entry.Size = 72;
    m_entry.Angle = 45;
    m_entry.Colour = 0xC0C0C0;
    m_entry.Placement = 3;
    m_entry.Weight = 400;
    std::u16string(u"DejaVu Sans").copy(m_entry.Face, 31);
    std::u16string(u"DRAFT").copy(m_entry.Text, 63);
  }
  void TearDown() override {
    platform::ClearTemplateScripts();
    ControlsTest::TearDown();
  }
  INT_PTR Run(std::function<void(HWND)> script) {
    platform::SetTemplateScript(kWatermarkEditTemplate, std::move(script));
    return RunWatermarkEditDialog(m_parent, m_context.get(), &m_entry);
  }
  static void SetText(HWND d, int id, const char16_t* text) { SetDlgItemTextW(d, id, text); }
  static WatermarkPreviewState Preview(HWND d) {
    LockedState<WatermarkPreviewState> s(GetDlgItem(d, 912));
    return s ? *s : WatermarkPreviewState{};
  }

  std::unique_ptr<SheetContext> m_context;
  WatermarkEntry m_entry{};
};

TEST_F(WatermarkEditDialog, ControlsSetTheEntryOnOk) {
  // Values beyond the range are replaced by the bound while typing (the
  // preview follows) and clamped again when OK reads the edits.
  const struct {
    int control;
    const char16_t* text;
    int size, angle, x, y, previewAngle;
  } cases[] = {
      {1013, u"150", 150, 45, 0, 0, 45},    {1013, u"700", 600, 45, 0, 0, 45},
      {1016, u"-90", 72, -90, 0, 0, 270},   {1016, u"200", 72, 180, 0, 0, 180},
      {1034, u"-250", 72, 45, -250, 0, 45}, {1037, u"999", 72, 45, 0, 999, 45},
      {1037, u"1001", 72, 45, 0, 1000, 45},
  };
  const WatermarkEntry base = m_entry;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.control << " " << std::string(c.text, c.text + 3));
    m_entry = base;
    WatermarkPreviewState preview{};
    EXPECT_EQ(Run([&](HWND d) {
                SetText(d, c.control, c.text);
                preview = Preview(d);
                platform::Click(GetDlgItem(d, IDOK));
              }),
              IDOK);
    EXPECT_EQ(m_entry.Size, c.size);
    EXPECT_EQ(m_entry.Angle, c.angle);
    EXPECT_EQ(m_entry.XOffset, c.x);
    EXPECT_EQ(m_entry.YOffset, c.y);
    EXPECT_EQ(preview.offsetX, c.x);
    EXPECT_EQ(preview.angle, c.previewAngle);
    EXPECT_EQ(preview.paperWidth, 2100 * 72 / 254);
    EXPECT_EQ(preview.paperLength, 2970 * 72 / 254);
  }
}

// Each spin clicked through the window layer (an up-down sends the thumb
// position, then the end of the scroll): up adds one, down takes one away,
// each wrapping at its range's ends.
TEST_F(WatermarkEditDialog, SpinsStepUpAndDownAndWrap) {
  const struct {
    int spin, edit;
    const char16_t* start;
    bool up;
    int expected;
  } cases[] = {
      {2717, 1013, u"72", true, 73},     {2717, 1013, u"72", false, 71},     {2717, 1013, u"600", true, 1},
      {2717, 1013, u"1", false, 600},    {2718, 1016, u"45", true, 46},      {2718, 1016, u"-180", false, 180},
      {1035, 1034, u"0", true, 1},       {1035, 1034, u"0", false, -1},      {1038, 1037, u"1000", true, -1000},
      {1038, 1037, u"-5", false, -6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spin << (c.up ? " up" : " down"));
    Run([&](HWND d) {
      SetText(d, c.edit, c.start);
      platform::ClickSpin(GetDlgItem(d, c.spin), c.up);
      EXPECT_EQ(static_cast<int>(GetDlgItemInt(d, c.edit, nullptr, TRUE)), c.expected);
      // A second click the same way steps once more.
      platform::ClickSpin(GetDlgItem(d, c.spin), c.up);
      platform::ClickSpin(GetDlgItem(d, c.spin), !c.up);
      EXPECT_EQ(static_cast<int>(GetDlgItemInt(d, c.edit, nullptr, TRUE)), c.expected);
      platform::Click(GetDlgItem(d, IDCANCEL));
    });
  }
}

// A template may carry scroll bars as its spins: the keyboard's page up
// and line up step up by one as the up arrow does, page down and line down
// step down (each spin here rebuilt as a scroll bar of the same id).
TEST_F(WatermarkEditDialog, ScrollBarSpinsTakePageUpAsUp) {
  const struct {
    int spin, edit;
    const char16_t* start;
    UINT key;
    int expected;
  } cases[] = {
      {2717, 1013, u"72", VK_PRIOR, 73},  {2717, 1013, u"72", VK_NEXT, 71},   {2717, 1013, u"600", VK_PRIOR, 1},
      {2718, 1016, u"45", VK_PRIOR, 46},  {2718, 1016, u"-180", VK_NEXT, 180}, {1035, 1034, u"0", VK_PRIOR, 1},
      {1038, 1037, u"-5", VK_PRIOR, -4},  {1038, 1037, u"-5", VK_UP, -4},      {1038, 1037, u"-5", VK_DOWN, -6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spin << " key " << c.key);
    Run([&](HWND d) {
      RECT r{};
      GetWindowRect(GetDlgItem(d, c.spin), &r);
      MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
      DestroyWindow(GetDlgItem(d, c.spin));
      HWND bar = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, d,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.spin)), nullptr, nullptr);
      ASSERT_NE(bar, nullptr);
      SetText(d, c.edit, c.start);
      SetFocus(bar);
      platform::PressKey(c.key);
      EXPECT_EQ(static_cast<int>(GetDlgItemInt(d, c.edit, nullptr, TRUE)), c.expected);
      platform::Click(GetDlgItem(d, IDCANCEL));
    });
  }
}

// The size is a number: its slider pages by 10, its edit takes no input
// method once the user types into it, a typed 0 is the minimum 1 and an
// empty one shows 72 when left.
TEST_F(WatermarkEditDialog, SizeIsANumberWithoutInputMethod) {
  Run([&](HWND d) {
    EXPECT_EQ(SendDlgItemMessageW(d, 1014, TBM_GETPAGESIZE, 0, 0), 10);
    EXPECT_NE(ImmGetContext(GetDlgItem(d, 1016)), nullptr);
    SetText(d, 1013, u"");
    platform::TypeText(GetDlgItem(d, 1013), u"0");
    EXPECT_EQ(ImmGetContext(GetDlgItem(d, 1013)), nullptr);
    EXPECT_EQ(GetDlgItemInt(d, 1013, nullptr, FALSE), 1u);
    SetText(d, 1013, u"");
    SetFocus(GetDlgItem(d, 1016));
    EXPECT_EQ(GetDlgItemInt(d, 1013, nullptr, FALSE), 72u);
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
}

TEST_F(WatermarkEditDialog, CancelLeavesTheEntryAsItWas) {
  const WatermarkEntry before = m_entry;
  EXPECT_EQ(Run([&](HWND d) {
              SetText(d, 1011, u"Changed");
              SetText(d, 1013, u"300");
              platform::Click(GetDlgItem(d, IDCANCEL));
            }),
            IDCANCEL);
  EXPECT_EQ(std::memcmp(&before, &m_entry, sizeof before), 0);
}

// A comma typed beeps and leaves the text as it was, the caret where the
// comma went, so typing goes on there; one pasted within the text is
// refused too.
TEST_F(WatermarkEditDialog, ACommaIsRefusedAndTheTextKept) {
  WatermarkPreviewState preview{};
  std::u16string typed;
  int beeps = -1;
  Run([&](HWND d) {
    HWND edit = GetDlgItem(d, 1011);
    SetText(d, 1011, u"SECRET");
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 3, 3);
    (void)platform::TakeBeepCount();
    platform::TypeChar(edit, u',');
    beeps = platform::TakeBeepCount();
    platform::TypeChar(edit, u'-');
    WCHAR text[64] = {};
    GetDlgItemTextW(d, 1011, text, 64);
    typed = text;
    SetText(d, 1011, u"SECRET");
    SetText(d, 1011, u"SEC,RET");
    GetDlgItemTextW(d, 1011, text, 64);
    EXPECT_EQ(std::u16string(text), u"SECRET");
    preview = Preview(d);
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(typed, u"SEC-RET");
  EXPECT_EQ(std::u16string(m_entry.Text), u"SECRET");
  EXPECT_EQ(std::u16string(preview.text), u"SECRET");
}

// A text of several words is typed whole: the blank between them is a
// character like any other.
TEST_F(WatermarkEditDialog, ATypedBlankIsKept) {
  WatermarkPreviewState preview{};
  int beeps = -1;
  Run([&](HWND d) {
    HWND edit = GetDlgItem(d, 1011);
    SetText(d, 1011, u"");
    SetFocus(edit);
    (void)platform::TakeBeepCount();
    platform::TypeText(edit, u"DRAFT COPY");
    beeps = platform::TakeBeepCount();
    preview = Preview(d);
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(std::u16string(m_entry.Text), u"DRAFT COPY");
  EXPECT_EQ(std::u16string(preview.text), u"DRAFT COPY");
}

TEST_F(WatermarkEditDialog, PlacementSevenResetsOffsetsAndFrame) {
  m_entry.XOffset = 100;
  m_entry.FrameStyle = 2;
  HWND xEdit = nullptr;
  bool xEnabled = true, frameEnabled = true;
  std::vector<int> enabled;  // of the centred and offset radios and the sliders
  Run([&](HWND d) {
    HWND list = GetDlgItem(d, 1031);
    // Placement 7 is offered only where the model has the job-information
    // watermark; pick the last item and check what it carries.
    const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    ASSERT_GE(count, 7);
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Repeated"));
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(count), 7);
    ASSERT_TRUE(platform::ChooseItem(list, count));
    xEdit = GetDlgItem(d, 1034);
    xEnabled = IsWindowEnabled(xEdit);
    frameEnabled = IsWindowEnabled(GetDlgItem(d, 1023));
    for (int id : {2719, 2720, 2721, 2722})
      if (IsWindowEnabled(GetDlgItem(d, id))) enabled.push_back(id);
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(m_entry.Placement, 7);
  EXPECT_EQ(enabled, (std::vector<int>{2719, 2720}));
  EXPECT_EQ(m_entry.XOffset, 0);
  EXPECT_EQ(m_entry.FrameStyle, 0);
  EXPECT_FALSE(xEnabled);
  EXPECT_FALSE(frameEnabled);
}

// An entry of placement 7 whose row carries offsets opens with them
// cleared and their controls off; stored again, it keeps none. Without
// permission to change, the offsets' controls stay off at any placement.
TEST_F(WatermarkEditDialog, PlacementSevenOpensWithoutOffsetsAndNoPermissionKeepsThemOff) {
  const int offsetControls[] = {1034, 1035, 1037, 1038, 2721, 2722};
  for (const bool mayEdit : {true, false}) {
    SCOPED_TRACE(mayEdit ? "may edit" : "no permission");
    m_context->MayEdit = mayEdit;
    for (const int placement : {7, 3}) {
      SCOPED_TRACE(testing::Message() << "placement " << placement);
      m_entry.Placement = static_cast<std::int16_t>(placement);
      m_entry.XOffset = 500;
      m_entry.YOffset = -300;
      std::vector<int> enabled;
      WCHAR x[8] = {};
      EXPECT_EQ(Run([&](HWND d) {
                  for (int id : offsetControls)
                    if (IsWindowEnabled(GetDlgItem(d, id))) enabled.push_back(id);
                  GetDlgItemTextW(d, 1034, x, 8);
                  platform::Click(GetDlgItem(d, IDOK));
                }),
                IDOK);
      const bool tiled = placement == 7;
      EXPECT_EQ(enabled, mayEdit && !tiled ? std::vector<int>(std::begin(offsetControls), std::end(offsetControls))
                                           : std::vector<int>{});
      EXPECT_EQ(std::u16string(x), tiled ? u"0" : u"500");
      EXPECT_EQ(m_entry.XOffset, tiled ? 0 : 500);
      EXPECT_EQ(m_entry.YOffset, tiled ? 0 : -300);
    }
  }
}

// On a model's list paper the preview's page is the paper table's size in
// 1/300 inch turned into points: Envelope #10 (1237 x 2850) is 296 x 684
// points (its size in 0.1 mm would make it 297 wide).
class WatermarkEditOnAModel : public setupsheet::SheetContextTest {};

TEST_F(WatermarkEditOnAModel, AListPapersPageIsItsTableSizeInPoints) {
  ASSERT_GE(FindPaperIndex(&m_context->PrinterInfoCopy, 20), 0);
  Edited().Public.dmPaperSize = 20;
  Edited().Public.dmOrientation = 1;
  WatermarkEntry entry{};
  entry.Size = 72;
  entry.Placement = 3;
  std::u16string(u"DRAFT").copy(entry.Text, 63);
  WatermarkPreviewState preview{};
  platform::SetTemplateScript(kWatermarkEditTemplate, [&](HWND d) {
    LockedState<WatermarkPreviewState> state(GetDlgItem(d, 912));
    if (state) preview = *state;
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(RunWatermarkEditDialog(m_parent, m_context, &entry), IDCANCEL);
  EXPECT_EQ(preview.paperWidth, 296);
  EXPECT_EQ(preview.paperLength, 684);
}

TEST_F(WatermarkEditDialog, ChoosersSetColourAndFont) {
  platform::QueueChooseColorAnswer(0x1234567u);
  platform::ChooseFontAnswer font{};
  std::u16string(u"DejaVu Serif").copy(font.font.lfFaceName, 31);
  font.font.lfWeight = 700;
  font.font.lfItalic = 1;
  font.pointSize = 6500;  // above the 600-point cap
  platform::QueueChooseFontAnswer(font);
  Run([&](HWND d) {
    // The face list's text is its own; the label beside it keeps the
    // template's (this context has no text module to empty it).
    WCHAR label[16] = {};
    GetDlgItemTextW(d, 2729, label, 16);
    EXPECT_EQ(std::u16string(label), u"Font:");
    platform::Click(GetDlgItem(d, 1019));
    HWND faces = GetDlgItem(d, 1018);
    ASSERT_GT(SendMessageW(faces, CB_GETCOUNT, 0, 0), 0);
    ASSERT_TRUE(platform::ChooseItem(faces, 0));
    EXPECT_EQ(Preview(d).colour, 0x234567u);
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(m_entry.Colour, 0x234567u);
  EXPECT_EQ(std::u16string(m_entry.Face), u"DejaVu Serif");
  EXPECT_EQ(m_entry.Size, 600);
  EXPECT_EQ(m_entry.Weight, 700);
  EXPECT_EQ(m_entry.Italic, 1);
  const auto calls = platform::TakeChooseColorCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].flags, static_cast<DWORD>(CC_RGBINIT | CC_FULLOPEN));
  EXPECT_EQ(calls[0].initial, 0xC0C0C0u);
}

// Picking another face in 1018 opens the chooser on the entry's font, not
// on the face picked; cancelled, the entry and the list's face stay.
TEST_F(WatermarkEditDialog, TheFontChooserStartsFromTheEntrysFont) {
  m_entry.Weight = 700;
  m_entry.Italic = 1;
  (void)platform::TakeChooseFontCalls();
  platform::QueueChooseFontAnswer(std::nullopt);
  std::u16string picked, shown;
  int height = 0;
  Run([&](HWND d) {
    HWND faces = GetDlgItem(d, 1018);
    const int count = static_cast<int>(SendMessageW(faces, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count && picked.empty(); ++i) {
      WCHAR face[32] = {};
      SendMessageW(faces, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(face));
      if (std::u16string(face) != m_entry.Face) {
        picked = face;
        ASSERT_TRUE(platform::ChooseItem(faces, i));
      }
    }
    WCHAR face[32] = {};
    GetWindowTextW(faces, face, 32);
    shown = face;
    HDC dc = GetDC(d);
    height = -GetDeviceCaps(dc, LOGPIXELSY);  // 72 points
    ReleaseDC(d, dc);
    platform::Click(GetDlgItem(d, IDOK));
  });
  ASSERT_FALSE(picked.empty()) << "only one face listed";
  const std::vector<platform::ChooseFontCall> calls = platform::TakeChooseFontCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::u16string(calls[0].initial.lfFaceName), u"DejaVu Sans");
  EXPECT_EQ(calls[0].initial.lfWeight, 700);
  EXPECT_EQ(calls[0].initial.lfItalic, 1);
  EXPECT_EQ(calls[0].initial.lfHeight, height);
  EXPECT_EQ(calls[0].flags & (CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_TTONLY),
            static_cast<DWORD>(CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_TTONLY));
  EXPECT_FALSE(calls[0].chosen);
  EXPECT_EQ(shown, u"DejaVu Sans");
  EXPECT_EQ(std::u16string(m_entry.Face), u"DejaVu Sans");
  EXPECT_EQ(m_entry.Weight, 700);
}

TEST_F(WatermarkEditDialog, CustomColoursKeepOtherUsersSlots) {
  KTRV_WRITE_INI(SettingsIniPath, "[Custom Colors]\nColor3=1,2,3\nColor0=255,0,256\nForeign=x\n");
  CustomColourTable loaded = LoadCustomColours();
  EXPECT_EQ(loaded[0], RGB(255, 0, 0));
  EXPECT_EQ(loaded[3], RGB(1, 2, 3));
  EXPECT_EQ(loaded[1], 0u);
  // Another user changes slot 3 meanwhile; this chooser changes slot 5.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Custom Colors", u"Color3", u"9,9,9", SettingsIniPath));
  CustomColourTable mine = loaded;
  mine[5] = RGB(10, 20, 30);
  ASSERT_TRUE(SaveCustomColours(mine, loaded));
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  const CustomColourTable now = LoadCustomColours();
  EXPECT_EQ(now[3], RGB(9, 9, 9));
  EXPECT_EQ(now[5], RGB(10, 20, 30));
  EXPECT_EQ(now[0], RGB(255, 0, 0));
  WCHAR foreign[8] = {};
  GetPrivateProfileStringW(u"Custom Colors", u"Foreign", u"", foreign, 8, SettingsIniPath);
  EXPECT_EQ(std::u16string(foreign), u"x");
}

// A custom colour the user puts in the chooser is stored when it closes;
// with the settings INI's lock not to be had, nothing is stored, no byte
// of the INI changes and the dialog says so.
TEST_F(WatermarkEditDialog, CustomColoursAreStoredUnderTheLockOrNotAtAll) {
  HMODULE texts = LoadLibraryW(DriverFile(u"KTRVSLOC.DLL").c_str());
  ASSERT_NE(texts, nullptr);
  m_context->StringModule = texts;
  WCHAR text[256] = {};
  LoadResourceString(texts, 3806, text, 256);
  const std::u16string notStored = text;
  ASSERT_FALSE(notStored.empty());
  // A lock that cannot be had is said naming its file.
  const std::u16string lockNotHad = uiparts::LockNotHadMessage(texts);
  KTRV_WRITE_INI(SettingsIniPath, "[Custom Colors]\nColor0=1,2,3\n");
  (void)platform::TakeMessageBoxCalls();
  for (const bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "with the lock" : "without the lock");
    const std::string before = ReadWinFile(SettingsIniPath);
    platform::QueueChooseColorCustomColour(5, RGB(10, 20, 30));
    platform::QueueChooseColorAnswer(0x234567u);
    Run([&](HWND d) {
      if (!lock) platform::InjectFault("CreateMutexW", ERROR_ACCESS_DENIED, 0, -1);
      platform::Click(GetDlgItem(d, 1019));
      platform::ClearFaults();
      platform::Click(GetDlgItem(d, IDCANCEL));
    });
    (void)platform::TakeChooseColorCalls();
    const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
    const bool said =
        std::any_of(boxes.begin(), boxes.end(), [&](const platform::MessageBoxCall& b) {
          return b.text == notStored || b.text == lockNotHad;
        });
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    if (lock) {
      EXPECT_FALSE(said);
      EXPECT_EQ(LoadCustomColours()[5], RGB(10, 20, 30));
      EXPECT_EQ(LoadCustomColours()[0], RGB(1, 2, 3));
    } else {
      EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const platform::MessageBoxCall& b) {
        return b.text == lockNotHad;
      })) << "no message said it, naming the lock file";
      EXPECT_EQ(ReadWinFile(SettingsIniPath), before);
    }
  }
  m_context->StringModule = nullptr;
  FreeLibrary(texts);
}

TEST_F(WatermarkEditDialog, JobInfoItemsKeepOneBitAndShowTheirTexts) {
  m_entry.JobInfoFlags = kJobInfoWatermark | 0x1;
  bool textEnabled = true;
  Run([&](HWND d) {
    textEnabled = IsWindowEnabled(GetDlgItem(d, 1011));
    platform::Click(GetDlgItem(d, 1041));  // the last item stays
    EXPECT_EQ(IsDlgButtonChecked(d, 1041), 1u);
    platform::Click(GetDlgItem(d, 1043));
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_FALSE(textEnabled);
  EXPECT_EQ(m_entry.JobInfoFlags, kJobInfoWatermark | 0x5);
}

}  // namespace
