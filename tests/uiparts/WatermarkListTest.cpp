// The [Watermark] list: keys, field limits, the load cap, rows with a
// pasted comma, saves that keep what the list never held, and the DEVMODE
// block a chosen entry fills.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IniSectionStore.h"
#include "ModelDataTestSupport.h"
#include "WatermarkList.h"

namespace {

// Row builds a 16-field value in the order size, angle, colour (255), x offset, y offset, then
// 400, 0, 0, face "Arial", an empty field, the text, two empty fields, placement 3, frame 1 and
// the job-information flags last; field counts matter, because 15 or 17 fields are refused.
std::string Row(int size, int angle, const char* text, int jobInfo = 0) {
  return std::to_string(size) + "," + std::to_string(angle) + ",255,0,0,400,0,0,Arial,," + text + ",,,3,1," +
         std::to_string(jobInfo);
}

// Each test gets a fresh SheetContext whose WatermarkList points at the context's own header
// before anything is loaded, and TearDown frees whatever the test loaded or added.
class WatermarkListTest : public InstalledModelData {
 protected:
  void SetUp() override {
    InstalledModelData::SetUp();
    m_context = std::make_unique<SheetContext>();
    m_context->WatermarkList = &m_context->WatermarkListHeader;
  }
  void TearDown() override {
    FreeWatermarkList(m_context.get());
    InstalledModelData::TearDown();
  }
  void WriteIni(const std::string& text) { KTRV_WRITE_INI(SettingsIniPath, text); }
  std::vector<IniLine> Section() {
    // Calling with every argument null flushes cached profile writes, so the read below sees what
    // the list or the test just wrote.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    return ReadIniSection(u"Watermark", SettingsIniPath);
  }
  std::u16string Value(const std::u16string& key) {
    for (const IniLine& l : Section())
      if (l.key == key) return l.value;
    return u"<none>";
  }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    WatermarkEntry e;
    // Walks by index until GetWatermarkAt fails; index 0 is the none entry, whose text is empty.
    for (int i = 0; GetWatermarkAt(Context(), i, &e); ++i) out.emplace_back(e.Text);
    return out;
  }
  SheetContext* Context() { return m_context.get(); }
  std::unique_ptr<SheetContext> m_context;
};

TEST_F(WatermarkListTest, NewKeysSumTheTextAndSkipTakenOnes) {
  // W0000133 sits in the file before loading, so that key is already taken when the sums below
  // reach it.
  WriteIni("[Watermark]\nW0000133=" + Row(72, 45, "other") + "\n");
  ASSERT_EQ(LoadWatermarkList(Context(), false), 0);
  WatermarkEntry ab = MakeDefaultWatermark(Context());
  std::u16string(u"AB").copy(ab.Text, 63);
  ASSERT_EQ(AddOrUpdateWatermark(Context(), &ab), 1);
  // The key is the sum of the text's code units: 'A' (65) + 'B' (66) = 131.
  EXPECT_EQ(std::u16string(ab.Key), u"W0000131");
  WatermarkEntry ba = MakeDefaultWatermark(Context());
  std::u16string(u"BA").copy(ba.Text, 63);
  ASSERT_EQ(AddOrUpdateWatermark(Context(), &ba), 1);
  // "BA" sums to 131 too, which "AB" holds, so the next free number, 132, is used.
  EXPECT_EQ(std::u16string(ba.Key), u"W0000132");
  // A key only the file holds (here beyond nothing, but never loaded) is
  // taken as well: "AC" sums to 132, then 133 is the file's.
  ASSERT_TRUE(RemoveWatermark(Context(), u"W0000133"));
  WatermarkEntry ac = MakeDefaultWatermark(Context());
  std::u16string(u"AC").copy(ac.Text, 63);
  ASSERT_EQ(AddOrUpdateWatermark(Context(), &ac), 1);
  EXPECT_EQ(std::u16string(ac.Key), u"W0000134");
  // Updating with nothing changed, or an unknown key, changes nothing.
  EXPECT_EQ(AddOrUpdateWatermark(Context(), &ab), 0);
  WatermarkEntry unknown = ab;
  std::u16string(u"W9999999").copy(unknown.Key, 63);
  EXPECT_EQ(AddOrUpdateWatermark(Context(), &unknown), 0);
  // Changing one field of a known entry counts as an update and returns 1.
  ab.Angle = 10;
  EXPECT_EQ(AddOrUpdateWatermark(Context(), &ab), 1);
}

TEST_F(WatermarkListTest, FieldsAreClampedAsLoadingSays) {
  // Row by row: size 0 rises to the minimum 1; 700, -200, 16777216, -5000 and 5000 are held to
  // 600, -180, 0xFFFFFF, -1000 and 1000, while placement 9 and frame 7 fall back to 3 and 0; a
  // non-numeric colour reads as 0; -5 and -1 read as unsigned, so they clamp to 600 and 0xFFFFFF.
  const struct {
    const char* value;
    int size, angle;
    unsigned colour;
    int x, y, placement, frame;
  } cases[] = {
      {"0,0,0,0,0,400,0,0,A,,t,,,3,0,0", 1, 0, 0, 0, 0, 3, 0},
      {"700,-200,16777216,-5000,5000,400,0,0,A,,t,,,9,7,0", 600, -180, 0xFFFFFF, -1000, 1000, 3, 0},
      {"1,-179,12,5,-5,400,0,0,A,,t,,,7,3,0", 1, -179, 12, 5, -5, 7, 3},
      {"600,181,x,1,1,400,0,0,A,,t,,,0,2,0", 600, 180, 0, 1, 1, 0, 2},
      {"-5,0,-1,0,0,400,0,0,A,,t,,,3,0,0", 600, 0, 0xFFFFFF, 0, 0, 3, 0},  // unsigned fields
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    WatermarkEntry e{};
    const std::string v = c.value;
    ASSERT_TRUE(ParseWatermarkValue(std::u16string(v.begin(), v.end()), &e));
    EXPECT_EQ(e.Size, c.size);
    EXPECT_EQ(e.Angle, c.angle);
    EXPECT_EQ(e.Colour, c.colour);
    EXPECT_EQ(e.XOffset, c.x);
    EXPECT_EQ(e.YOffset, c.y);
    EXPECT_EQ(e.Placement, c.placement);
    EXPECT_EQ(e.FrameStyle, c.frame);
  }
  // Rows the 16-field format cannot have come from: not read.
  for (const char16_t* bad : {u"72,45,0,0,0,400,0,0,Arial,,a,b,,,3,1,0", u"72,45,0,0,0,400,0,0,Arial,,text,,,3,1",
                              u"72,45,0,0,0,400,0,0,A face name of more than thirty-one characters,,t,,,3,1,0"}) {
    // The first row has 17 fields (a comma in the text), the second 15, and the third has a face
    // name longer than 31 characters.
    WatermarkEntry e{};
    EXPECT_FALSE(ParseWatermarkValue(bad, &e)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  }
}

TEST_F(WatermarkListTest, TwentyKeysLoadSixteenAndSaveKeepsTheRest) {
  std::string ini = "[Watermark]\n";
  // Keys W1000010 to W1000029 with texts t0 to t19, in section order.
  for (int i = 0; i < 20; ++i) ini += "W10000" + std::to_string(10 + i) + "=" + Row(72, 45, ("t" + std::to_string(i)).c_str()) + "\n";
  ini += "W2000000=72,45,255,0,0,400,0,0,Arial,,pasted, comma,,,3,1,0\n";
  WriteIni(ini);
  ASSERT_EQ(LoadWatermarkList(Context(), false), 0);
  // Loading stops at 16 entries in section order, so t16 to t19 and the pasted-comma row stay only
  // in the file.
  ASSERT_EQ(WatermarkCount(Context()), 17);  // the none entry and 16
  EXPECT_EQ(Texts()[0], u"");
  EXPECT_EQ(Texts()[16], u"t15");

  // Another user adds an entry meanwhile; this sheet deletes one, changes
  // one and adds one.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark", u"W3000000", u"72,45,0,0,0,400,0,0,Arial,,theirs,,,3,0,0",
                                         SettingsIniPath));
  // Removes t1; after this, index 3 is t3, which is changed next.
  ASSERT_TRUE(RemoveWatermark(Context(), u"W1000011"));
  WatermarkEntry e;
  ASSERT_TRUE(GetWatermarkAt(Context(), 3, &e));
  e.Size = 99;
  ASSERT_EQ(AddOrUpdateWatermark(Context(), &e), 1);
  WatermarkEntry added = MakeDefaultWatermark(Context());
  std::u16string(u"mine").copy(added.Text, 63);
  ASSERT_EQ(AddOrUpdateWatermark(Context(), &added), 1);
  ASSERT_EQ(SaveWatermarkList(Context()), 0);

  // 20 original rows, plus the pasted row, the other user's row and the added entry, minus the
  // removed key: 22.
  EXPECT_EQ(Section().size(), 20u + 1 + 1 + 1 - 1);
  EXPECT_EQ(Value(u"W1000011"), u"<none>");
  EXPECT_EQ(Value(std::u16string(e.Key)).substr(0, 3), u"99,");
  // t19 was never loaded, yet its row is still there, unchanged.
  EXPECT_EQ(Value(u"W1000029"), u"72,45,255,0,0,400,0,0,Arial,,t19,,,3,1,0");
  // The row the parser refuses is kept byte for byte.
  EXPECT_EQ(Value(u"W2000000"), u"72,45,255,0,0,400,0,0,Arial,,pasted, comma,,,3,1,0");
  // A row written by someone else after loading survives, so saving does not replace the whole
  // section with the list.
  EXPECT_EQ(Value(u"W3000000"), u"72,45,0,0,0,400,0,0,Arial,,theirs,,,3,0,0");
  EXPECT_NE(Value(std::u16string(added.Key)).find(u",,mine,,,"), std::u16string::npos);
  // One entry removed and one added leaves the count at 17.
  EXPECT_EQ(WatermarkCount(Context()), 17);
}

// A comma in the text would split it into an extra field, so both adding and formatting refuse it,
// and the list keeps only the none entry.
TEST_F(WatermarkListTest, ACommaInTheTextIsRefused) {
  WriteIni("[Watermark]\n");
  ASSERT_EQ(LoadWatermarkList(Context(), false), 0);
  WatermarkEntry e = MakeDefaultWatermark(Context());
  std::u16string(u"a,b").copy(e.Text, 63);
  EXPECT_EQ(AddOrUpdateWatermark(Context(), &e), 0);
  std::u16string value;
  EXPECT_FALSE(FormatWatermarkValue(e, &value));
  EXPECT_EQ(WatermarkCount(Context()), 1);
}

TEST_F(WatermarkListTest, JobInfoEntryOfAModelWithoutItGoesAtTheNextSave) {
  // No model data is loaded here, so the job-information row (flags 0x1007) is dropped at load and
  // the plain row is kept.
  WriteIni("[Watermark]\nW0000001=" + Row(50, 0, "job", 0x1007) + "\nW0000002=" + Row(72, 45, "plain") + "\n");
  ASSERT_EQ(LoadWatermarkList(Context(), false), 0);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"", u"plain"}));
  ASSERT_EQ(SaveWatermarkList(Context()), 0);
  // Saving deletes the dropped row from the file, while the plain row stays.
  EXPECT_EQ(Value(u"W0000001"), u"<none>");
  EXPECT_NE(Value(u"W0000002"), u"<none>");
}

// On a model that wants the job-information watermark (without its
// module) every such entry stays, each moved to the front as it loads, and
// the next save keeps them all.
TEST_F(WatermarkListTest, EveryJobInfoEntryOfAModelWithItStaysAtTheFront) {
  DataFileVersions stamp{};
  LoadModelData(kA3Model, &stamp, FALSE);
  // The model name in the context is what loading checks for job-information support.
  std::u16string(kA3Model).copy(Context()->PrinterInfoCopy.ModelName, 31);
  WriteIni("[Watermark]\nW0000001=" + Row(72, 45, "plain") + "\nW0000002=" + Row(50, 0, "first", 0x1007) +
           "\nW0000003=" + Row(50, 0, "second", 0x1003) + "\n");
  ASSERT_EQ(LoadWatermarkList(Context(), false), 0);
  // Each job-information entry goes right after the none entry as it loads, so "second", loaded
  // last, ends up ahead of "first".
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"", u"second", u"first", u"plain"}));
  ASSERT_EQ(SaveWatermarkList(Context()), 0);
  for (const char16_t* key : {u"W0000001", u"W0000002", u"W0000003"})
    EXPECT_NE(Value(key), u"<none>") << std::string(key, key + 8);
  // None entry, two job-information entries and the plain one.
  EXPECT_EQ(WatermarkCount(Context()), 4);
}

// The built-in job-information entry, made at loading where the section
// has none, is this sheet's own: the first save stores it.
TEST_F(WatermarkListTest, TheBuiltInJobInfoEntryIsStoredAtTheFirstSave) {
  DataFileVersions stamp{};
  LoadModelData(kA3Model, &stamp, FALSE);
  std::u16string(kA3Model).copy(Context()->PrinterInfoCopy.ModelName, 31);
  WriteIni("[Watermark]\nW0000001=" + Row(72, 45, "plain") + "\n");
  ASSERT_EQ(LoadWatermarkList(Context(), false), 0);
  WatermarkEntry e{};
  // With no job-information row in the section, loading puts a built-in one at index 1, ahead of
  // "plain".
  ASSERT_TRUE(GetWatermarkAt(Context(), 1, &e));
  ASSERT_EQ(e.JobInfoFlags, kJobInfoWatermark | 0x7);
  ASSERT_EQ(SaveWatermarkList(Context()), 0);
  const std::u16string value = Value(std::u16string(e.Key));
  ASSERT_NE(value, u"<none>");
  // The last field is stored in decimal: 0x1007 is 4103.
  EXPECT_EQ(value.substr(value.rfind(u',') + 1), u"4103");  // 0x1007
  // None entry, built-in entry and "plain".
  EXPECT_EQ(WatermarkCount(Context()), 3);
}

TEST_F(WatermarkListTest, ChosenEntryFillsTheDevmodeBlock) {
  WatermarkEntry e{};
  std::u16string(u"W0000131").copy(e.Key, 63);
  std::u16string(u"CONFIDENTIAL").copy(e.Text, 63);
  std::u16string(u"DejaVu Sans").copy(e.Face, 31);
  e.Size = 120;
  e.Angle = -45;
  e.Colour = 0x123456;
  e.XOffset = -7;
  e.YOffset = 9;
  // Only 700 reaches the devmode, so the 0x10000 bit in the high word does not carry over.
  e.Weight = 0x10000 | 700;
  e.Italic = 1;
  e.Charset = 128;
  e.Placement = 5;
  e.FrameStyle = 3;
  e.JobInfoFlags = 0;
  auto dm = std::make_unique<DriverDevmode>();
  PrivateDevmode& p = dm->Private;
  // Filling the text with 'x' first shows that the copy ends the string and that slot 63 holds 0
  // afterwards.
  std::fill(std::begin(p.WatermarkText), std::end(p.WatermarkText), u'x');
  // This flag is set beforehand to show it survives both calls below.
  p.WatermarkFlags = kWatermarkSwitch2;
  // A nonzero second argument adds kWatermarkPrint; 0 takes it away again and leaves the other
  // bits alone.
  ApplyWatermarkToDevmode(e, 2, &p);
  EXPECT_EQ(std::u16string(p.WatermarkName), u"W0000131");
  EXPECT_EQ(std::u16string(p.WatermarkText), u"CONFIDENTIAL");
  EXPECT_EQ(p.WatermarkText[63], 0);
  EXPECT_EQ(std::u16string(p.WatermarkFaceName), u"DejaVu Sans");
  EXPECT_EQ(p.WatermarkSize, 120);
  EXPECT_EQ(p.WatermarkAngle, -45);
  EXPECT_EQ(p.WatermarkColor, 0x123456u);
  EXPECT_EQ(p.WatermarkXOffset, -7);
  EXPECT_EQ(p.WatermarkYOffset, 9);
  EXPECT_EQ(p.WatermarkWeight, 700);
  EXPECT_EQ(p.WatermarkItalic, 1);
  EXPECT_EQ(p.WatermarkStyle, 128);
  EXPECT_EQ(p.WatermarkPlacement, 5);
  EXPECT_EQ(p.WatermarkAnchor, 3);
  EXPECT_EQ(p.WatermarkFlags, kWatermarkSwitch2 | kWatermarkPrint);
  ApplyWatermarkToDevmode(e, 0, &p);
  EXPECT_EQ(p.WatermarkFlags, kWatermarkSwitch2);
}

}  // namespace
