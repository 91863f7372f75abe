// Restoring defaults and presets on the sample colour model: one fixture of
// default settings restored into the edited DEVMODE and checked byte for
// byte at the private offsets the tables name, the N-up grid, the booklet
// without a duplex unit, the memory class, a preset without the paper group,
// a preset whose watermark name fills its whole area, and the shipped
// watermarks that the watermark defaults bring back.
#include "RestoreDefaults.h"

#include "JobOptionsPage.h"
#include "ModelTable.h"
#include "SettingsIni.h"
#include "SetupSheetSupport.h"
#include "UserDataImport.h"
#include "WatermarkList.h"
#include "WatermarkListDialog.h"
#include "platform/UiHost.h"
#include "platform/WinProfile.h"

namespace {

class RestoreDefaultsTest : public setupsheet::SheetContextTest {
 protected:
  void SetUp() override {
    SheetContextTest::SetUp();
    m_record = FindModelRecord(kModel);
    ASSERT_NE(m_record, nullptr);
    m_savedDefaults = m_record->Defaults;
  }
  void TearDown() override {
    if (m_record) m_record->Defaults = m_savedDefaults;
    SheetContextTest::TearDown();
  }
  // A value of `bytes` bytes at a private offset.
  int64_t At(int offset, int bytes) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(m_context->CurrentPrivate) + offset;
    int64_t v = 0;
    std::memcpy(&v, b, static_cast<std::size_t>(bytes));
    if (bytes == 2) return static_cast<int16_t>(v);
    if (bytes == 4) return static_cast<int32_t>(v);
    return v;
  }
  ModelRecord* m_record = nullptr;
  DefaultSettings m_savedDefaults{};
};

TEST(RestoreHelpers, DigitsGridTilesAndBlackFinish) {
  int16_t v = -1;
  EXPECT_EQ(ParseDigits16(u"277,300", &v), 3);
  EXPECT_EQ(v, 277);
  EXPECT_EQ(ParseDigits16(u"x1", &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ParseDigits16(u"65537", &v), 5);  // the stored word wraps
  EXPECT_EQ(v, 1);
  struct Grid {
    int multipage;
    bool landscape;
    int32_t pages, columns, rows;
  } grids[] = {{0, false, 1, 1, 1}, {1, false, 2, 1, 2}, {1, true, 2, 2, 1}, {3, true, 6, 3, 2},
               {5, false, 9, 3, 3}, {6, true, 16, 4, 4}, {7, false, 1, 1, 1}, {-1, true, 1, 1, 1}};
  for (const Grid& g : grids) {
    int32_t pages = 0, columns = 0, rows = 0;
    NupGridFor(g.multipage, g.landscape, &pages, &columns, &rows);
    EXPECT_EQ(pages, g.pages) << g.multipage;
    EXPECT_EQ(columns, g.columns) << g.multipage << " " << g.landscape;
    EXPECT_EQ(rows, g.rows) << g.multipage << " " << g.landscape;
  }
  EXPECT_EQ(PosterTilesFor(1), 4);
  EXPECT_EQ(PosterTilesFor(2), 9);
  EXPECT_EQ(PosterTilesFor(3), -1);
  EXPECT_EQ(PosterTilesFor(0), 2);
  EXPECT_EQ(BlackFinishFor(2).code, 3);
  EXPECT_EQ(BlackFinishFor(2).flags, 4);
  EXPECT_EQ(BlackFinishFor(2).mode, 0);
  EXPECT_EQ(BlackFinishFor(1).code, 0);
  EXPECT_EQ(BlackFinishFor(0).code, 1);
}

TEST_F(RestoreDefaultsTest, FixtureIntoTheDevmode) {
  DefaultSettings& d = m_record->Defaults;
  d.UDmultipage = 4, d.UDmultiPort = 2, d.UDmultiLand = 1, d.UDdwPageBorder = 3, d.UDdwSignature = 2;
  d.UDRightToLeft = 1, d.UD2UP = 1;
  d.UDEnlarge = 2, d.UDCstmX = 3, d.UDCstmY = 4, d.UDRegistMarks = 1, d.UDOverlap = 0, d.UDDirectionPort = 1,
  d.UDDirectionAuto = 0, d.UDdwRegistColor = 0x123456, d.UDOverlapWidth = 150;
  d.UDBandArea_Nup = 17, d.UDBandArea_BookLet = 21, d.UDBandWidth_Nup = 120, d.UDBandWidth_BookLet = 80;
  d.UDPreview = 1, d.UDfUserDefPaper = 0, d.UDfPaperKind = 1;
  d.UDCopies = 7, d.UDfCollate = 1, d.UDOrientation = 2, d.UDLandDirect = 0, d.UDPortDirect = 1;
  d.FinishingValue = 0x10001, d.UDOutputBin = 17, d.UDdmScale = 90, d.UDScaleField = 1, d.UDTonerSave = 2;
  d.UDDarkness = 100, d.UDContrast = 140, d.UDColorDarkness = -20, d.UDColorContrast = 30, d.UDhalftone = 2;
  d.UDcoloradjust = 1, d.UDcoloradjustOpt = 3, d.UDBlackFinish = 2, d.UDcolormode = 1, d.UDColorProcessMode = 2;
  d.UDImageThinOut = 50, d.UDfHbrMode = 2, d.UDAdjLine = 1, d.UDTIFF = 1, d.UDfDriverExpand = 0, d.UDSpoolEMF = 0;
  d.UDAP_Collate = 0, d.UDMaintenanceCycle = 0, d.UDRop_MultiColor = 1, d.UDGraphicsBlackCMYK = 0, d.UDPrDensity = -2;
  d.UDfitpage = 1, d.UDCoverPrint = 1, d.UDCoverPrintThick = 3, d.UDsizechk = 1, d.UDMPTsizechk = 0, d.UDIntraySize = 1;
  d.UDautotray = 5, d.UDMPFisManual = 1, d.CoverOption = 11, d.CoverOptionExtra = 12, d.TrailingValue = 2;
  d.UDDizaling = 0x0203;
  ASSERT_EQ(RestoreAllDefaults(m_context), 1);
  struct Field {
    int offset, bytes;
    int64_t value;
  } fields[] = {
      {0, 4, 0},           {4, 4, 8},           {8, 4, 2},           {12, 4, 4},          {16, 4, 0x20004},
      {20, 4, 3},          {24, 4, 4},          {28, 4, 0},          {32, 4, 2},          {36, 4, 0x22},
      {52, 4, 1},          {64, 4, 1},          {68, 4, 9},          {72, 4, 3},          {76, 4, 4},
      {80, 4, 0x6},        {84, 4, 0x123456},   {88, 4, 150},        {92, 4, 2},          {200, 1, 3},
      {201, 1, 2},         {202, 2, 100},       {212, 2, 140},       {214, 2, 2},         {226, 2, 2},
      {236, 2, -2},        {244, 2, 1},         {250, 2, 2},         {588, 2, 1},         {590, 2, 1},
      {670, 2, 17},        {672, 2, 17},        {674, 2, 21},        {676, 2, 120},       {678, 2, 120},
      {680, 2, 80},        {682, 2, 1},         {688, 2, 0},         {690, 2, 2},         {692, 2, 1},
      {694, 2, 1},         {696, 2, 3},         {702, 2, -20},       {704, 2, 30},        {712, 2, 17},
      {720, 2, 0},         {814, 2, 0},         {832, 2, 2},         {834, 2, 1},         {838, 2, 2},
      {840, 2, 50},        {842, 2, 1},         {844, 2, 0x88},      {852, 4, 0x10001},   {868, 2, 1},
      {872, 2, 3},         {874, 2, 11},        {876, 2, 12},        {878, 2, 1},         {584, 2, 1},
  };
  for (const Field& f : fields) EXPECT_EQ(At(f.offset, f.bytes), f.value) << "private offset " << f.offset;
  EXPECT_EQ(Private().FeedFlags & 0xF, 0x5);
  EXPECT_EQ(Private().BlackFinishFlags & 0x300, 0x100);
  // A model without the MKK bit: the mode from UDBlackFinish 2; the code
  // is derived last from the flags' low nibble, which such a model clears.
  EXPECT_EQ(Private().BlackFinishMode, 0);
  EXPECT_EQ(Edited().Public.dmCopies, 7);
  EXPECT_EQ(Edited().Public.dmCollate, 1);
  EXPECT_EQ(Edited().Public.dmOrientation, 2);
  EXPECT_EQ(Edited().Public.dmScale, 90);
  EXPECT_TRUE(Edited().Public.dmFields & DM_SCALE);
  EXPECT_EQ(Edited().Public.dmColor, DMCOLOR_COLOR);
  EXPECT_EQ(Edited().Public.dmPaperSize, GetDefaultPaperId(&m_context->PrinterInfoCopy));
  EXPECT_FALSE(Edited().Public.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH));
}

TEST_F(RestoreDefaultsTest, BookletWithoutTheDuplexUnitAndMemoryClass) {
  m_record->Defaults.UDdwFinishingMode = 1;
  m_record->Defaults.UDdmDuplex = 2;
  Private().DeviceOption &= ~kDeviceOptionDuplexUnit;
  ASSERT_EQ(RestorePaperDefaults(m_context, kRestoreModel), 1);
  EXPECT_EQ(Private().UDdwFinishingMode, 0);
  EXPECT_EQ(Edited().Public.dmDuplex, 1);
  Private().DeviceOption |= kDeviceOptionDuplexUnit;
  ASSERT_EQ(RestorePaperDefaults(m_context, kRestoreModel), 1);
  EXPECT_EQ(Private().UDdwFinishingMode, 1);
  EXPECT_EQ(Edited().Public.dmDuplex, 2);
  EXPECT_EQ(Private().BindingArea, Private().UDBandArea_BookLet);
  // 12,288 is still class 1, recomputed for the resolution in use.
  Private().AvailableMemory = 12288;
  ASSERT_EQ(RestoreJobOptionDefaults(m_context, kRestoreModel), 1);
  const PrinterInfo* info = &m_context->PrinterInfoCopy;
  EXPECT_EQ(Private().AvailableMemory,
            ComputeAvailableMemory(info, 1, GetResolutionDpi(info, Edited().Public.dmPrintQuality)));
  Private().AvailableMemory = 12289;
  RestoreJobOptionDefaults(m_context, kRestoreModel);
  EXPECT_EQ(Private().AvailableMemory,
            ComputeAvailableMemory(info, 2, GetResolutionDpi(info, Edited().Public.dmPrintQuality)));
}

TEST_F(RestoreDefaultsTest, PresetWithoutThePaperGroup) {
  m_record->PresetInfo = m_record->Info;
  m_record->PresetDefaults = m_record->Defaults;
  DefaultSettings& preset = m_record->PresetDefaults;
  preset.UDDriverSetting_Pinfof = 0;
  preset.UDCopies = 9;
  preset.UDOrientation = 2;
  preset.UDCoverPrint = 1;
  m_record->PresetInfo.PaperOrder = 3;
  Edited().Public.dmOrientation = 1;
  const short paper = Edited().Public.dmPaperSize;
  ASSERT_EQ(RestoreJobOptionDefaults(m_context, kRestorePreset), 1);
  ASSERT_EQ(RestorePaperDefaults(m_context, kRestorePreset), 1);
  ASSERT_EQ(RestorePaperFeedDefaults(m_context, kRestorePreset), 1);
  EXPECT_EQ(Edited().Public.dmCopies, 9);
  EXPECT_EQ(Edited().Public.dmOrientation, 1);
  EXPECT_EQ(Edited().Public.dmPaperSize, paper);
  EXPECT_EQ(Private().UDCoverPrint, 0);
  // With the paper group they apply.
  preset.UDDriverSetting_Pinfof = 1;
  RestoreJobOptionDefaults(m_context, kRestorePreset);
  RestorePaperDefaults(m_context, kRestorePreset);
  RestorePaperFeedDefaults(m_context, kRestorePreset);
  EXPECT_EQ(Edited().Public.dmOrientation, 2);
  EXPECT_EQ(Edited().Public.dmPaperSize, GetPaperIdAt(&m_context->PrinterInfoCopy, 3));
  EXPECT_EQ(Private().UDCoverPrint, 1);
}

TEST_F(RestoreDefaultsTest, WatermarkNameIsBoundedAndTerminated) {
  m_record->PresetInfo = m_record->Info;
  m_record->PresetDefaults = m_record->Defaults;
  DefaultSettings& preset = m_record->PresetDefaults;
  for (char16_t& ch : preset.WatermarkName) ch = u'W';  // no terminator in the area
  preset.UDwFontSize = 0x4141;                            // what follows the area
  preset.WatermarkFlags = 0x2;
  ASSERT_EQ(RestoreWatermarkDefaults(m_context, kRestorePreset), 1);
  EXPECT_EQ(Private().WatermarkName[18], u'W');
  EXPECT_EQ(Private().WatermarkName[19], 0);
  EXPECT_EQ(Private().WatermarkFlags, 0x2);
}

// The watermark list's Restore Defaults, clicked as a user clicks it,
// brings back what was shipped whatever the import has recorded: a deleted
// watermark comes back, an edited one is reset, an entry of the user's own
// under a shipped key keeps its text while the shipped one takes the next
// free key (and is reset there when it is found there). The shipped ones
// come first, in their list order. The list shows it at once; the file
// holds it once OK confirms it.
TEST_F(RestoreDefaultsTest, WatermarkDefaultsBringTheShippedWatermarksBack) {
  using Lines = std::vector<std::string>;
  const std::string confidential = "72,45,12632256,0,0,400,0,0,Arial,,CONFIDENTIAL,,,3,0,0";
  const std::string edited = "100,0,255,0,0,700,0,0,Arial,,CONFIDENTIAL,,,3,0,0";
  const std::string draft = "60,0,8421504,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0";
  const std::string own = "10,0,0,0,0,400,0,0,Arial,,MY NOTE,,,3,0,0";
  const std::string ab = "10,0,0,0,0,400,0,0,Arial,,AB,,,3,0,0";
  const struct {
    const char* what;
    Lines before, after;
  } cases[] = {
      {"a deleted one comes back",
       {"W0000716=" + draft, "W0000131=" + ab},
       {"W0000880=" + confidential, "W0000716=" + draft, "W0000131=" + ab}},
      {"an edited one is reset",
       {"W0000131=" + ab, "W0000880=" + edited, "W0000716=" + draft},
       {"W0000880=" + confidential, "W0000716=" + draft, "W0000131=" + ab}},
      {"an entry of the user's own under a shipped key keeps its text",
       {"W0000880=" + own, "W0000716=" + draft},
       {"W0000881=" + confidential, "W0000716=" + draft, "W0000880=" + own}},
      {"the shipped one under the free key it took is reset there",
       {"W0000880=" + own, "W0000881=" + edited, "W0000716=" + draft},
       {"W0000881=" + confidential, "W0000716=" + draft, "W0000880=" + own}},
  };
  const auto section = [] {
    std::vector<ProfileLine> lines;
    EXPECT_TRUE(ReadProfileSection(u"Watermark", SettingsIniPath, &lines));
    Lines out;
    for (const ProfileLine& l : lines) out.push_back(platform::Utf16ToUtf8(l.key + u"=" + l.value));
    return out;
  };
  HWND jobOptions = ShownPage(200, JobOptionDlgProc);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ProfileLine> lines;
    for (const std::string& line : c.before)
      lines.push_back({platform::Utf8ToUtf16(line.substr(0, line.find('='))),
                       platform::Utf8ToUtf16(line.substr(line.find('=') + 1))});
    ASSERT_TRUE(WriteProfileSection(u"Watermark", lines, SettingsIniPath));
    ASSERT_TRUE(WritePrivateProfileStringW(kImportedSection, kImportedWatermarksKey, u"880,716,", SettingsIniPath));
    Lines beforeOk;
    std::vector<std::string> shown;
    platform::SetTemplateScript(kWatermarkListTemplate, [&](HWND d) {
      platform::Click(GetDlgItem(d, 20));
      beforeOk = section();
      HWND list = GetDlgItem(d, 911);
      const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
      for (LRESULT i = 1; i < count; ++i) {
        WCHAR text[128] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        shown.push_back(platform::Utf16ToUtf8(text));
      }
      platform::Click(GetDlgItem(d, IDOK));
    });
    platform::Click(GetDlgItem(jobOptions, 260));
    EXPECT_EQ(beforeOk, c.before);
    EXPECT_EQ(section(), c.after);
    // The list shows the texts (the eleventh field) in the file's order.
    Lines texts;
    for (const std::string& line : c.after) {
      std::string value = line.substr(line.find('=') + 1);
      for (int field = 0; field < 10; ++field) value = value.substr(value.find(',') + 1);
      texts.push_back(value.substr(0, value.find(',')));
    }
    EXPECT_EQ(shown, texts);
    WCHAR record[64] = {};
    GetPrivateProfileStringW(kImportedSection, kImportedWatermarksKey, u"", record, 64, SettingsIniPath);
    EXPECT_EQ(std::u16string(record), u"880,716,");
  }
  // A saved setting set applied is no request for the defaults: an edited
  // watermark stays as the user left it.
  std::vector<ProfileLine> lines = {{u"W0000880", platform::Utf8ToUtf16(edited)},
                                    {u"W0000716", platform::Utf8ToUtf16(draft)}};
  ASSERT_TRUE(WriteProfileSection(u"Watermark", lines, SettingsIniPath));
  ASSERT_EQ(RestoreWatermarkDefaults(m_context, kRestorePreset), 1);
  {
    SettingsIniLock held;
    ASSERT_EQ(StoreShippedWatermarks(m_context, held), kWatermarksStored);
  }
  EXPECT_EQ(section(), (Lines{"W0000880=" + edited, "W0000716=" + draft}));
}

TEST_F(RestoreDefaultsTest, NothingWithoutAModelRecord) {
  const std::vector<unsigned char> before = Bytes();
  Private().ModelName[0] = u'?';
  const std::vector<unsigned char> renamed = Bytes();
  EXPECT_EQ(RestoreAllDefaults(m_context), 0);
  EXPECT_EQ(RestorePaperDefaults(m_context, kRestorePreset), 0);
  EXPECT_EQ(Bytes(), renamed);
  (void)before;
}

}  // namespace
