// DrvDocumentEvent of the installed interface DLL on recording DCs: the
// DEVMODE handed to GDI, the job set-up's escapes before the first page for
// each of its conditions, the companions it asks, the cancel of a job whose
// colour step failed, the document-name mark, and DrvQueryJobAttributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DriverDevmode.h"
#include "EventTestSupport.h"
#include "platform/WinUser.h"
#include "platform/WtsApi.h"

namespace {

using eventtest::EventTest;
using eventtest::RecordingDc;

// Private escapes, as the graphics DLL numbers them.
enum : int {
  kOsVersion = 10200,
  kJobId = 11023,
  kClearPatterns = 11037,
  kTransform0 = 11040,
  kTransform1 = 11041,
  kFirstPage0 = 11042,
  kFirstPage1 = 11043,
  kToneCurves = 11044,
  kFirstPageToneCurves = 11045,
  kFirstPageMode = 11046,
  kTransform2 = 11047,
  kFirstPage2 = 11048,
  kOverlayBitmap = 11050,
  kOverlayPosition = 11051,
  kKeyCommand = 11052,
  kJobInfo = 11060,
  kAlt0 = 11070,
  kAlt1 = 11071,
  kAlt2 = 11072,
  kAltFirst0 = 11073,
  kAltFirst1 = 11074,
  kAltFirst2 = 11075,
  kPaperUnit = 11100,
  kSpoolDataType = 11300,
};

constexpr WORD kDensityUsableFlag = 0x1;

bool IsTransformEscape(int code) {
  return (code >= kTransform0 && code <= kFirstPage1) || code == kTransform2 || code == kFirstPage2 ||
         (code >= kAlt0 && code <= kAltFirst2);
}

DriverDevmode& Driver(std::vector<BYTE>& bytes) { return *reinterpret_cast<DriverDevmode*>(bytes.data()); }

class DocumentEvents : public EventTest {
 protected:
  // A spooler job on the printer, so that the job id the events are told
  // is one the spooler knows.
  DWORD SpoolerJob(HANDLE printer) {
    std::u16string name = u"spooled", output = u"C:\\Jobs\\events.prn";
    SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
    DOC_INFO_1W info{name.data(), output.data(), nullptr};
    DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(id, 0u);
    return id;
  }
};

// ---- The DEVMODE handed to GDI -------------------------------------------------------------

TEST_F(DocumentEvents, CreateDcHandsOutTheMergedDevmodeAndKeepsItForTheDc) {
  LoadUi();
  HANDLE printer = Printer();
  RecordingDc dc;
  // An application's public-only DEVMODE: A5, three copies.
  DEVMODEW application{};
  application.dmSize = sizeof(DEVMODEW);
  application.dmSpecVersion = 0x401;
  application.dmFields = DM_PAPERSIZE | DM_COPIES;
  application.dmPaperSize = DMPAPER_A5;
  application.dmCopies = 3;
  const DEVMODEW* handed = CreateDc(printer, dc.Hdc(), &application);
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(handed->dmSize, 220);
  EXPECT_EQ(handed->dmDriverExtra, 1644);
  EXPECT_EQ(handed->dmPaperSize, DMPAPER_A5);
  EXPECT_EQ(handed->dmCopies, 3);
  const auto* driver = reinterpret_cast<const DriverDevmode*>(handed);
  EXPECT_EQ(std::u16string(driver->Private.ModelName), kModel);

  // ResetDC: the application's new DEVMODE is merged into a new default.
  DEVMODEW resetTo = application;
  resetTo.dmPaperSize = DMPAPER_A4;
  const DEVMODEW* app = &resetTo;
  DEVMODEW* again = nullptr;
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_RESETDCPRE, sizeof app, &app, sizeof again, &again), 1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(again->dmCopies, 3);
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_RESETDCPOST, sizeof again, &again), 1);
  DeleteDc(printer, dc.Hdc());
}

TEST_F(DocumentEvents, UnknownEventsAnswerSuccessAndAnUnreadablePrinterFailsTheDc) {
  LoadUi();
  HANDLE printer = Printer();
  RecordingDc dc;
  CreateDc(printer, dc.Hdc());
  EXPECT_EQ(Event(printer, dc.Hdc(), 99), 1);
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_QUERYFILTER), 1);
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_ESCAPE), 1);
  EXPECT_TRUE(dc.Escapes().empty());
  // Without the printer's information CREATEDCPRE fails with the cause and
  // leaves pvOut as it was: GDI must not make the DC of the application's
  // DEVMODE alone. ENDPAGE needs no printer and still does its work.
  platform::InjectFault("GetPrinterW", ERROR_ACCESS_DENIED, 0, -1);
  DOCEVENT_CREATEDCPRE pre{};
  DEVMODEW* handed = reinterpret_cast<DEVMODEW*>(0x1234);
  SetLastError(0);
  EXPECT_EQ(Event(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof handed, &handed), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(handed, reinterpret_cast<DEVMODEW*>(0x1234));
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_ENDPAGE), 1);
  EXPECT_EQ(dc.Codes(), std::vector<int>{kClearPatterns});
  platform::ClearFaults();
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_ENDPAGE), 1);
  EXPECT_EQ(dc.Codes(), (std::vector<int>{kClearPatterns, kClearPatterns}));
  DeleteDc(printer, dc.Hdc());
}

// ---- The job set-up ----------------------------------------------------------------------------

// The sample colour printer as installed: the set-up runs at STARTDOCPOST
// when the graphics DLL answers with the spooler's job id, once.
TEST_F(DocumentEvents, SetUpRunsOnceAtStartDocWhenTheGraphicsDllHasTheJob) {
  LoadUi();
  HANDLE printer = Printer();
  RecordingDc dc;
  CreateDc(printer, dc.Hdc());
  const DWORD job = SpoolerJob(Printer());
  dc.AnswerJobId(job);
  StartDoc(printer, dc.Hdc(), job);
  const std::vector<int> codes = dc.Codes();
  ASSERT_GE(codes.size(), 6u);
  // Spool data type (RAW: no data), the job id asked, then the set-up.
  EXPECT_EQ(codes[0], kSpoolDataType);
  EXPECT_TRUE(dc.Escapes()[0].in.empty());
  EXPECT_EQ(codes[1], kJobId);
  EXPECT_EQ(codes[2], kOsVersion);
  EXPECT_EQ(dc.Escapes()[2].in.size(), 148u);
  EXPECT_EQ(codes[3], kJobId);
  EXPECT_EQ(codes[4], kFirstPageMode);
  // Tone curves twice (the short sequence), then the paper unit, last.
  EXPECT_EQ(dc.Of(kToneCurves).size(), 1u);
  EXPECT_EQ(dc.Of(kFirstPageToneCurves).size(), 1u);
  EXPECT_EQ(dc.Of(kToneCurves)[0].in.size(), 1024u);
  EXPECT_EQ(codes.back(), kPaperUnit);
  EXPECT_TRUE(dc.Escapes().back().in.empty());  // millimetre

  dc.Clear();
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE), 1);
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_ENDPAGE), 1);
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE), 1);
  EXPECT_EQ(dc.Codes(), std::vector<int>{kClearPatterns});
  EndDoc(printer, dc.Hdc());
  DeleteDc(printer, dc.Hdc());
}

// A graphics DLL of another process does not answer ESC_GETJOBID with the
// job: the set-up waits for the first STARTPAGE, runs there once, and the
// next document runs it again.
TEST_F(DocumentEvents, SetUpRunsAtTheFirstPageWhenTheGraphicsDllIsElsewhere) {
  LoadUi();
  HANDLE printer = Printer();
  RecordingDc dc;
  CreateDc(printer, dc.Hdc());
  for (int document = 0; document < 2; ++document) {
    dc.Clear();
    StartDoc(printer, dc.Hdc(), 41 + document);
    EXPECT_TRUE(dc.Of(kOsVersion).empty());
    EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE), 1);
    EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE), 1);
    EXPECT_EQ(dc.Of(kOsVersion).size(), 1u);
    EXPECT_EQ(dc.Of(kFirstPageMode).size(), 1u);
    EndDoc(printer, dc.Hdc());
  }
  DeleteDc(printer, dc.Hdc());
}

struct KindCase {
  const char* name;
  std::function<void(DriverDevmode&)> settings;
  std::vector<int> transforms;  // the transform escapes, in order
  DWORD firstPageMode;
  std::vector<int> toneCurves;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

void GraphicsBlack(DriverDevmode& d, bool on) {
  if (on)
    d.Private.BlackFinishFlags |= kBlackFinishBlackCmyk;
  else
    d.Private.BlackFinishFlags &= static_cast<uint16_t>(~kBlackFinishBlackCmyk);
}
void CoverOnOtherMedium(DriverDevmode& d) {
  d.Private.UDCoverPrint = 1;
  d.Private.UDCoverPrintThick = static_cast<int16_t>(d.Private.MediaTypeId == 7 ? 8 : 7);
}

const std::vector<int> kShortCurves = {kToneCurves, kFirstPageToneCurves};
const std::vector<int> kLongCurves = {kToneCurves, kFirstPageToneCurves, kToneCurves, kToneCurves};

// Both colour engines the recording stand-in (main as KTRVCMSC.DLL, second
// as KTRVACSC.DLL).
class TwoEngines : public DocumentEvents {
 protected:
  void SetUp() override {
    DocumentEvents::SetUp();
    if (HasFatalFailure()) return;
    // Without the index key each engine has its own default file name.
    SetIndexValue(u"General", u"ColorModuleCommonFile", nullptr);
    SetIndexValue(u"ZEV STRATAFAX M2605", u"ColorModuleCommonFile", nullptr);  // the monochrome model's own
    m_main = InstallFake(u"KTRVCMSC.DLL");
    m_second = InstallFake(u"KTRVACSC.DLL");
    ASSERT_TRUE(m_main && m_second);
    Fn<FakeEngineResetFn>(m_main, "FakeEngineReset")(1);
    Fn<FakeEngineResetFn>(m_second, "FakeEngineReset")(2);
    if (m_majorVersion != 10) platform::SetVersion(m_majorVersion, 1, 2600);
    LoadUi();
  }
  // The cache file path every transform request of a job names.
  std::string CachePath() {
    HANDLE printer = Printer();
    RecordingDc dc;
    CreateDc(printer, dc.Hdc());
    dc.AnswerJobId(3);
    StartDoc(printer, dc.Hdc(), 3);
    DeleteDc(printer, dc.Hdc());
    const std::vector<FakeEngineCall> calls = EngineCalls(m_main);
    return calls.empty() ? "(no request)" : calls[0].cachePath;
  }
  HMODULE m_main = nullptr, m_second = nullptr;
  DWORD m_majorVersion = 10;
};

class TwoEnginesOnAnOlderSystem : public TwoEngines {
 protected:
  TwoEnginesOnAnOlderSystem() { m_majorVersion = 5; }
};

// The transform cache files: in the user's data folder, or before major
// version 6 in the index file's data folder of the user's profile; a path
// that leaves no room for a file's suffix names no file at all.
TEST_F(TwoEngines, CacheFilesAreTheUsersOwn) {
  EXPECT_EQ(CachePath(), "C:\\Users\\User\\AppData\\Local\\Pelmark\\Drv\\KTRV\\KTRVCMS0.BIN");
}
TEST_F(TwoEnginesOnAnOlderSystem, CacheFilesAreTheUsersOwn) {
  EXPECT_EQ(CachePath(), "C:\\Users\\User\\KTRVDATA\\KTRVCMS0.BIN");
  EXPECT_TRUE(WinFileExists(u"C:\\Users\\User\\KTRVDATA"));
}
TEST_F(TwoEnginesOnAnOlderSystem, ACachePathTooLongNamesNoFile) {
  platform::SetUserName(std::u16string(235, u'u'));
  const std::string path = CachePath();
  platform::SetUserName(u"User");
  EXPECT_EQ(path, "");
}

// The transform requests before the first page.
class TransformKinds : public TwoEngines, public ::testing::WithParamInterface<KindCase> {};

TEST_P(TransformKinds, RequestsEachKindOfItsSequence) {
  const KindCase& c = GetParam();
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = DefaultDevmode();
  DriverDevmode& wanted = Driver(bytes);
  wanted.Private.UDbDotpen = 0;
  GraphicsBlack(wanted, false);
  c.settings(wanted);
  RecordingDc dc;
  const auto* merged = reinterpret_cast<const DriverDevmode*>(CreateDc(printer, dc.Hdc(), &wanted.Public));
  ASSERT_NE(merged, nullptr);
  // The settings the case depends on survive the merge.
  EXPECT_EQ(merged->Private.UDbDotpen, wanted.Private.UDbDotpen);
  EXPECT_EQ(merged->Private.BlackFinishFlags & kBlackFinishBlackCmyk, wanted.Private.BlackFinishFlags & kBlackFinishBlackCmyk);
  EXPECT_EQ(merged->Private.UDCoverPrint, wanted.Private.UDCoverPrint);
  dc.AnswerJobId(5);
  StartDoc(printer, dc.Hdc(), 5);

  std::vector<int> transforms;
  for (int code : dc.Codes())
    if (IsTransformEscape(code)) transforms.push_back(code);
  EXPECT_EQ(transforms, c.transforms);
  ASSERT_EQ(dc.Of(kFirstPageMode).size(), 1u);
  DWORD mode = 0;
  std::memcpy(&mode, dc.Of(kFirstPageMode)[0].in.data(), sizeof mode);
  EXPECT_EQ(mode, c.firstPageMode);
  std::vector<int> curves;
  for (int code : dc.Codes())
    if (code == kToneCurves || code == kFirstPageToneCurves) curves.push_back(code);
  EXPECT_EQ(curves, c.toneCurves);
  // Every block came from the engine of its kind and was freed again.
  for (const auto& e : dc.Escapes()) {
    if (!IsTransformEscape(e.code)) continue;
    ASSERT_EQ(e.in.size(), kFakeBlockBytes);
    DWORD marker = 0;
    std::memcpy(&marker, e.in.data() + 12, sizeof marker);
    const bool second = e.code >= kAlt0;
    EXPECT_EQ(marker >> 16, second ? 2u : 1u) << e.code;
  }
  EXPECT_EQ(Fn<FakeEngineLiveBlocksFn>(m_main, "FakeEngineLiveBlocks")(), 0);
  EXPECT_EQ(Fn<FakeEngineLiveBlocksFn>(m_second, "FakeEngineLiveBlocks")(), 0);
  DeleteDc(printer, dc.Hdc());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, TransformKinds,
    ::testing::Values(
        KindCase{"ShortMainOnly", [](DriverDevmode&) {}, {kTransform0, kTransform1}, 0, kShortCurves},
        KindCase{"ShortMainOnlyGraphicsBlack", [](DriverDevmode& d) { GraphicsBlack(d, true); },
                 {kTransform0, kTransform1, kTransform2}, 0, kShortCurves},
        KindCase{"LongMainOnly", CoverOnOtherMedium, {kTransform0, kTransform1, kFirstPage0, kFirstPage1}, 1,
                 kLongCurves},
        KindCase{"LongMainOnlyGraphicsBlack",
                 [](DriverDevmode& d) {
                   CoverOnOtherMedium(d);
                   GraphicsBlack(d, true);
                 },
                 {kTransform0, kTransform1, kTransform2, kFirstPage0, kFirstPage1, kFirstPage2}, 1, kLongCurves},
        KindCase{"ShortAlternateDrawing", [](DriverDevmode& d) { d.Private.UDbDotpen = 1; },
                 {kTransform0, kAlt0, kTransform1, kAlt1}, 0, kShortCurves},
        KindCase{"ShortAlternateDrawingGraphicsBlack",
                 [](DriverDevmode& d) {
                   d.Private.UDbDotpen = 1;
                   GraphicsBlack(d, true);
                 },
                 {kTransform0, kAlt0, kTransform1, kAlt1, kTransform2, kAlt2}, 0, kShortCurves},
        // Without "G" the second engine's first-page kind 0 is left out,
        // though the main engine's is not.
        KindCase{"LongAlternateDrawing",
                 [](DriverDevmode& d) {
                   d.Private.UDbDotpen = 1;
                   CoverOnOtherMedium(d);
                 },
                 {kTransform0, kAlt0, kTransform1, kAlt1, kFirstPage0, kFirstPage1, kAltFirst1}, 1, kLongCurves},
        KindCase{"LongAlternateDrawingGraphicsBlack",
                 [](DriverDevmode& d) {
                   d.Private.UDbDotpen = 1;
                   CoverOnOtherMedium(d);
                   GraphicsBlack(d, true);
                 },
                 {kTransform0, kAlt0, kTransform1, kAlt1, kTransform2, kAlt2, kFirstPage0, kAltFirst0, kFirstPage1,
                  kAltFirst1, kFirstPage2, kAltFirst2},
                 1, kLongCurves},
        // With colour matching on, "G" also needs black-finish bit 0x1.
        KindCase{"ColourMatchingGraphicsBlackWithoutBit1",
                 [](DriverDevmode& d) {
                   d.Private.ColorAdjustMode = 1;
                   d.Private.UDcoloradjust = 1;
                   d.Private.BlackFinishFlags = static_cast<uint16_t>((d.Private.BlackFinishFlags & ~0x7) | 0x2);
                   GraphicsBlack(d, true);
                 },
                 {kTransform0, kTransform1}, 0, kShortCurves}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// What each request carries: the kind's values, the job's resolution and
// tone, the cache file and, with colour matching by profile, the command
// records refilled for every kind.
TEST_F(TwoEngines, RequestsCarryTheKindTheJobAndItsCommandRecords) {
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = DefaultDevmode();
  DriverDevmode& wanted = Driver(bytes);
  PrivateDevmode& p = wanted.Private;
  p.UDbDotpen = 0;
  CoverOnOtherMedium(wanted);
  GraphicsBlack(wanted, false);
  p.ColorAdjustMode = 1;
  p.UDcoloradjust = 1;
  p.UDColorDarkness = -20;
  p.UDColorContrast = 15;
  p.BlackFinishFlags = static_cast<uint16_t>((p.BlackFinishFlags & ~0x7) | 0x4);  // B0 1, B1 1
  std::memset(p.PrimaryColorCommands, 0xA1, sizeof p.PrimaryColorCommands);
  p.PrimaryColorCommandsLength = 10;
  std::memset(p.SecondaryColorCommands, 0xB2, sizeof p.SecondaryColorCommands);
  p.SecondaryColorCommandsLength = 250;  // more than a parameter block holds
  wanted.Public.dmPrintQuality = -3;     // 600 x 1200
  wanted.Public.dmFields |= DM_PRINTQUALITY;
  RecordingDc dc;
  const auto* merged = reinterpret_cast<const DriverDevmode*>(CreateDc(printer, dc.Hdc(), &wanted.Public));
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(merged->Private.ColorAdjustMode, 1);
  dc.AnswerJobId(9);
  StartDoc(printer, dc.Hdc(), 9);

  std::vector<FakeEngineCall> creates, curves;
  for (const FakeEngineCall& c : EngineCalls(m_main)) {
    if (c.kind == 1)
      creates.push_back(c);
    else
      curves.push_back(c);
  }
  ASSERT_EQ(creates.size(), 4u);  // kinds 0, 2, 6, 8
  const int kinds[] = {0, 2, 6, 8};
  const char* suffixes[] = {"0.BIN", "1.BIN", "3.BIN", "4.BIN"};
  const int lutModeCover = merged->Private.UDCoverPrintThick == 7 ? 1 : 0;
  const int lutModeBody = merged->Private.MediaTypeId == 7 ? 1 : 0;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kinds[i]);
    const CcmTransformParams& r = creates[i].params;
    EXPECT_EQ(r.enable, 1u);
    EXPECT_EQ(r.paramSet, (kinds[i] == 0 || kinds[i] == 6) ? 0 : 1);
    EXPECT_EQ(r.variantFlag, 1);  // B0 and B1 both 1 here
    EXPECT_EQ(r.keepBlackFlag, (merged->Private.BlackFinishFlags & kBlackFinishMatte) ? 1 : 0);
    EXPECT_EQ(r.lutMode, kinds[i] >= 6 ? lutModeCover : lutModeBody);
    EXPECT_EQ(r.xResolution, 600);
    EXPECT_EQ(r.yResolution, 1200);
    EXPECT_EQ(r.lutKind, 1);
    EXPECT_EQ(r.inkSet, 3);
    EXPECT_EQ(creates[i].tone.brightness, -20);
    EXPECT_EQ(creates[i].tone.contrast, 15);
    EXPECT_EQ(creates[i].flags, 3u);
    EXPECT_EQ(creates[i].precompute, 1);
    const std::string path = creates[i].cachePath;
    EXPECT_EQ(path.substr(path.size() - std::strlen(suffixes[i])), suffixes[i]);
    EXPECT_NE(path.find("\\Pelmark\\Drv\\KTRV\\KTRVCMS"), std::string::npos) << path;
    // Kinds 0 and 6 take the first record (10 bytes), the others the
    // second, cut to the block's 228 bytes; the rest of the block is zero.
    const auto* block = reinterpret_cast<const BYTE*>(&r.paramBlock);
    const std::size_t length = (kinds[i] == 0 || kinds[i] == 6) ? 10 : sizeof r.paramBlock;
    const BYTE fill = (kinds[i] == 0 || kinds[i] == 6) ? 0xA1 : 0xB2;
    for (std::size_t b = 0; b < sizeof r.paramBlock; ++b) ASSERT_EQ(block[b], b < length ? fill : 0) << b;
  }
  // Four tone-curve requests: 600 x 1200, the second with the cover's medium.
  ASSERT_EQ(curves.size(), 4u);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(curves[j].gamma.XDpi, 600);
    EXPECT_EQ(curves[j].gamma.YDpi, 1200);
    EXPECT_EQ(curves[j].gamma.CalibrationKind, 1);
    EXPECT_EQ(curves[j].gamma.CurveSet, 1);
    EXPECT_EQ(curves[j].gamma.MediaMode, j == 0 ? lutModeBody : lutModeCover) << j;
  }
  DeleteDc(printer, dc.Hdc());
}

struct ToneCase {
  const char* name;
  const char16_t* printer;
  std::function<void(DriverDevmode&)> settings;
  int brightness, contrast, variantFlag;  // variantFlag -1: as each kind says
  int x, y, gammaX, gammaY;
  int lutType = 0;  // also the tone curves' screen type
};
void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class ToneAndResolution : public TwoEngines, public ::testing::WithParamInterface<ToneCase> {};
INSTANTIATE_TEST_SUITE_P(
    Jobs, ToneAndResolution,
    ::testing::Values(
        ToneCase{"ColourWithoutMatching", u"Sample Colour Printer",
                 [](DriverDevmode& d) { d.Private.UDColorDarkness = 30; }, 0, 0, -1, 600, 600, 600, 600},
        // The colour model is an office model: toner save lightens by 30,
        // by 45 with colour density in colour mode 3, up to 50 but never
        // darker than the setting itself.
        ToneCase{"ColourTonerSave", u"Sample Colour Printer", [](DriverDevmode& d) { d.Private.UDTonerSave = 1; }, 30,
                 0, -1, 600, 600, 600, 600},
        ToneCase{"ColourTonerSaveWithDensityClampedAt50", u"Sample Colour Printer",
                 [](DriverDevmode& d) {
                   d.Private.UDTonerSave = 1;
                   d.Private.UDColorDensity = 1;
                   d.Private.ColorModeCode = 3;
                   d.Private.ColorAdjustMode = 1;
                   d.Private.UDcoloradjust = 1;
                   d.Private.UDColorDarkness = 10;
                 },
                 50, 0, -1, 600, 600, 600, 600},
        ToneCase{"ColourTonerSaveKeepsALighterSetting", u"Sample Colour Printer",
                 [](DriverDevmode& d) {
                   d.Private.UDTonerSave = 1;
                   d.Private.ColorAdjustMode = 1;
                   d.Private.UDcoloradjust = 1;
                   d.Private.UDColorDarkness = 60;
                 },
                 60, 0, -1, 600, 600, 600, 600},
        ToneCase{"ThreeHundredDpi", u"Sample Colour Printer", [](DriverDevmode& d) {
                   d.Public.dmPrintQuality = -1;
                   d.Public.dmFields |= DM_PRINTQUALITY;
                 },
                 0, 0, -1, 300, 300, 600, 600},
        ToneCase{"TwoBit", u"Sample Colour Printer", [](DriverDevmode& d) {
                   d.Public.dmPrintQuality = -4;
                   d.Public.dmFields |= DM_PRINTQUALITY;
                 },
                 0, 0, -1, 600, 600, 600, 600, 2},
        ToneCase{"MonochromeDarknessAndContrast", u"Sample Mono Printer",
                 [](DriverDevmode& d) {
                   d.Private.UDTonerSave = 0;
                   d.Private.UDDarkness = 150;
                   d.Private.UDContrast = 100;
                 },
                 22, -28, 1, 600, 600, 600, 600},
        // Not an office model: toner save adds 25, up to 50.
        ToneCase{"MonochromeTonerSave", u"Sample Mono Printer",
                 [](DriverDevmode& d) {
                   d.Private.UDTonerSave = 1;
                   d.Private.UDDarkness = 138;
                   d.Private.UDContrast = 128;
                 },
                 35, 0, 1, 600, 600, 600, 600},
        ToneCase{"MonochromeTonerSaveClampedAt50", u"Sample Mono Printer",
                 [](DriverDevmode& d) {
                   d.Private.UDTonerSave = 1;
                   d.Private.UDDarkness = 160;
                   d.Private.UDContrast = 128;
                 },
                 50, 0, 1, 600, 600, 600, 600}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

TEST_P(ToneAndResolution, FromTheJobsSettings) {
  const ToneCase& c = GetParam();
  HANDLE printer = Printer(c.printer);
  std::vector<BYTE> bytes = DefaultDevmode(c.printer);
  DriverDevmode& wanted = Driver(bytes);
  wanted.Private.UDbDotpen = 0;
  c.settings(wanted);
  RecordingDc dc;
  ASSERT_NE(CreateDc(printer, dc.Hdc(), &wanted.Public), nullptr);
  dc.AnswerJobId(3);
  StartDoc(printer, dc.Hdc(), 3);
  std::vector<FakeEngineCall> calls = EngineCalls(m_main);
  ASSERT_FALSE(calls.empty());
  for (const FakeEngineCall& call : calls) {
    if (call.kind == 1) {
      EXPECT_EQ(call.tone.brightness, c.brightness);
      EXPECT_EQ(call.tone.contrast, c.contrast);
      if (c.variantFlag >= 0) {
        EXPECT_EQ(call.params.variantFlag, c.variantFlag);
      }
      // Monochrome jobs too: their tables come from the monochrome model's
      // own colour data.
      EXPECT_EQ(call.params.enable, 1u);
      EXPECT_EQ(call.params.xResolution, c.x);
      EXPECT_EQ(call.params.yResolution, c.y);
      EXPECT_EQ(call.params.lutType, c.lutType);
    } else {
      EXPECT_EQ(call.gamma.XDpi, c.gammaX);
      EXPECT_EQ(call.gamma.YDpi, c.gammaY);
      EXPECT_EQ(call.gamma.ScreenType, c.lutType);
    }
  }
  DeleteDc(printer, dc.Hdc());
}

// The application's colour management asks for identity transforms.
TEST_F(TwoEngines, ApplicationColourManagementAsksForIdentityTransforms) {
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = DefaultDevmode();
  DriverDevmode& wanted = Driver(bytes);
  wanted.Private.ColorAdjustMode = 1;
  wanted.Private.UDcoloradjust = 2;
  RecordingDc dc;
  ASSERT_NE(CreateDc(printer, dc.Hdc(), &wanted.Public), nullptr);
  dc.AnswerJobId(3);
  StartDoc(printer, dc.Hdc(), 3);
  int creates = 0;
  for (const FakeEngineCall& call : EngineCalls(m_main)) {
    if (call.kind != 1) continue;
    ++creates;
    EXPECT_EQ(call.params.enable, 0u);
  }
  EXPECT_GT(creates, 0);
  DeleteDc(printer, dc.Hdc());
}

// ---- Calibration densities and the cancelled job ------------------------------------------

class Calibration : public TwoEngines {
 protected:
  void SetUp() override {
    TwoEngines::SetUp();
    if (HasFatalFailure()) return;
    m_calibration = InstallFake(u"KTRVLDCS.DLL");
    ASSERT_NE(m_calibration, nullptr);
    platform::ResetTerminalSessions();
  }
  void TearDown() override {
    platform::ResetTerminalSessions();
    TwoEngines::TearDown();
  }
  void Script(std::vector<WORD> flags) {
    Fn<FakeDensityScriptFn>(m_calibration, "FakeDensityScript")(flags.data(), static_cast<int>(flags.size()),
                                                                "C 1.50 M 1.45 Y 1.05 K 1.70");
  }
  int Queries() { return Fn<FakeDensityCallsFn>(m_calibration, "FakeDensityCalls")(); }
  HMODULE m_calibration = nullptr;
};

TEST_F(Calibration, UsableDensitiesShapeEveryToneCurveRequest) {
  Script({kDensityUsableFlag});
  HANDLE printer = Printer();
  RecordingDc dc;
  StartJob(printer, dc, nullptr, 3);
  EXPECT_EQ(Queries(), 1);
  int curves = 0;
  for (const FakeEngineCall& call : EngineCalls(m_main)) {
    if (call.kind != 2) continue;
    ++curves;
    EXPECT_STREQ(call.densityText, "C 1.50 M 1.45 Y 1.05 K 1.70");
  }
  EXPECT_EQ(curves, 2);
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE), 1);
  DeleteDc(printer, dc.Hdc());
}

TEST_F(Calibration, CalibrationOffAsksNoDensities) {
  Script({0x2});
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = DefaultDevmode();
  Driver(bytes).Private.UDIgnoreDCS = 1;
  RecordingDc dc;
  CreateDc(printer, dc.Hdc(), &Driver(bytes).Public);
  dc.AnswerJobId(3);
  StartDoc(printer, dc.Hdc(), 3);
  EXPECT_EQ(Queries(), 0);
  for (const FakeEngineCall& call : EngineCalls(m_main)) {
    if (call.kind == 2) {
      EXPECT_STREQ(call.densityText, "");
    }
  }
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE), 1);
  DeleteDc(printer, dc.Hdc());
}

// The owner's Cancel at a calibration problem cancels the job: the tone
// curves are still sent (without densities), and the first page aborts the
// document.
TEST_F(Calibration, ACancelledColourStepCancelsTheJobAtItsFirstPage) {
  Script({0x2});
  platform::QueueSessionMessageAnswer(IDCANCEL);
  HANDLE printer = Printer();
  RecordingDc dc;
  StartJob(printer, dc, nullptr, 3);
  EXPECT_EQ(Queries(), 1);
  EXPECT_EQ(dc.Of(kToneCurves).size() + dc.Of(kFirstPageToneCurves).size(), 2u);
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE), -1);
  EXPECT_EQ(dc.Aborts(), 1);
  // The set-up ran at STARTDOCPOST, so this page did not learn the job id:
  // the abort alone ends the job.
  EXPECT_TRUE(platform::CancelledJobs().empty());
  // Every later page is refused as well.
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE), -1);
  Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
  DeleteDc(printer, dc.Hdc());
}

TEST_F(Calibration, ACancelAtTheFirstPagesSetUpCancelsTheSpoolersJob) {
  Script({0x8});
  platform::QueueSessionMessageAnswer(IDCANCEL);
  HANDLE printer = Printer();
  RecordingDc dc;
  CreateDc(printer, dc.Hdc());
  const DWORD job = SpoolerJob(Printer());
  StartDoc(printer, dc.Hdc(), job);  // not answered: the set-up waits for the page
  dc.AnswerJobId(job);
  EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTPAGE), -1);
  EXPECT_EQ(dc.Aborts(), 1);
  EXPECT_EQ(platform::CancelledJobs(), std::vector<DWORD>{job});
  DeleteDc(printer, dc.Hdc());
}

// ---- Job information ---------------------------------------------------------------------------

class JobInformation : public DocumentEvents {
 protected:
  void SetUp() override {
    DocumentEvents::SetUp();
    if (HasFatalFailure()) return;
    m_jobInfo = InstallFake(u"KTRVJINF.DLL");  // the sample capability file's JobInfoDll
    ASSERT_NE(m_jobInfo, nullptr);
    LoadUi();
  }
  void Set(const char* command, DWORD growth) {
    Fn<FakeJobInfoSetFn>(m_jobInfo, "FakeJobInfoSet")(command, growth, 0);
  }
  HMODULE m_jobInfo = nullptr;
};

TEST_F(JobInformation, TheModulesBytesGoToTheGraphicsDll) {
  Set("@PJL SET JOBINFO=1\r\n", 0);
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = DefaultDevmode();
  RecordingDc dc;
  CreateDc(printer, dc.Hdc(), &Driver(bytes).Public);
  dc.AnswerJobId(17);
  StartDoc(printer, dc.Hdc(), 17);
  ASSERT_EQ(dc.Of(kJobInfo).size(), 1u);
  const std::vector<BYTE> sent = dc.Of(kJobInfo)[0].in;
  EXPECT_EQ(std::string(sent.begin(), sent.end()), "@PJL SET JOBINFO=1\r\n");
  const FakeJobInfoRequest& request = *Fn<FakeJobInfoLastFn>(m_jobInfo, "FakeJobInfoLast")();
  EXPECT_EQ(request.mode, 0);  // no application name
  EXPECT_STREQ(request.printerName, "Sample Colour Printer");
  EXPECT_EQ(request.jobId, 17u);
  EXPECT_EQ(request.pagesPerSheet, static_cast<DWORD>(Driver(bytes).Private.PagesPerSheet));
  EXPECT_NE(std::string(request.capabilityFile).find("KTRV.CAP"), std::string::npos);
  DeleteDc(printer, dc.Hdc());
}

// A module that claims more bytes than it was given room for sends only
// what the buffer holds.
TEST_F(JobInformation, ALengthBeyondTheBufferIsCut) {
  Set("ABCDEFGH", 4096);
  HANDLE printer = Printer();
  RecordingDc dc;
  StartJob(printer, dc, nullptr, 2);
  ASSERT_EQ(dc.Of(kJobInfo).size(), 1u);
  EXPECT_EQ(dc.Of(kJobInfo)[0].in.size(), 8u);
  DeleteDc(printer, dc.Hdc());
}

TEST_F(JobInformation, TheAdministrativeAccountSendsNone) {
  platform::SetUserName(u"DTKTLUAdminUser");
  HANDLE printer = Printer();
  RecordingDc dc;
  StartJob(printer, dc, nullptr, 2);
  platform::SetUserName(u"User");
  EXPECT_TRUE(dc.Of(kJobInfo).empty());
  EXPECT_EQ(Fn<FakeJobInfoCallsFn>(m_jobInfo, "FakeJobInfoCalls")(), 0);
  DeleteDc(printer, dc.Hdc());
}

// ---- Permanent overlay -------------------------------------------------------------------------

class PermanentOverlay : public DocumentEvents {
 protected:
  void SetPrinterValue(HANDLE printer, const char16_t* name, DWORD value) {
    ASSERT_EQ(SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
};

TEST_F(PermanentOverlay, TheA3ModelSendsItsBitmapPositionAndKeyCommand) {
  LoadUi();
  HANDLE printer = Printer(u"Sample A3 Printer");
  RecordingDc dc;
  StartJob(printer, dc, nullptr, 4);
  ASSERT_EQ(dc.Of(kOverlayBitmap).size(), 1u);
  const std::vector<BYTE> dib = dc.Of(kOverlayBitmap)[0].in;
  // The sample bitmap: 64 x 16 at one bit, two colours: 40 + 8 + 128 bytes.
  EXPECT_EQ(dib.size(), 176u);
  ASSERT_EQ(dc.Of(kOverlayPosition).size(), 1u);
  int32_t position[2];
  std::memcpy(position, dc.Of(kOverlayPosition)[0].in.data(), sizeof position);
  EXPECT_EQ(position[0], 120);
  EXPECT_EQ(position[1], 100);
  ASSERT_EQ(dc.Of(kKeyCommand).size(), 1u);
  EXPECT_EQ(dc.Of(kKeyCommand)[0].in, (std::vector<BYTE>{1, 0, 0, 0}));
  DeleteDc(printer, dc.Hdc());
}

TEST_F(PermanentOverlay, PrinterDataSwitchesThemOff) {
  LoadUi();
  HANDLE printer = Printer(u"Sample A3 Printer");
  SetPrinterValue(printer, u"VeloxRPermanentOverlay", 0);
  SetPrinterValue(printer, u"VeloxRKeyCommand", 0);
  RecordingDc dc;
  StartJob(printer, dc, nullptr, 4);
  EXPECT_TRUE(dc.Of(kOverlayBitmap).empty());
  EXPECT_TRUE(dc.Of(kOverlayPosition).empty());
  EXPECT_TRUE(dc.Of(kKeyCommand).empty());
  DeleteDc(printer, dc.Hdc());
}

TEST_F(PermanentOverlay, ModelsWithoutItSendNone) {
  LoadUi();
  HANDLE printer = Printer();
  RecordingDc dc;
  StartJob(printer, dc, nullptr, 4);
  EXPECT_TRUE(dc.Of(kOverlayBitmap).empty());
  EXPECT_TRUE(dc.Of(kKeyCommand).empty());
  DeleteDc(printer, dc.Hdc());
}

// ---- Paper unit --------------------------------------------------------------------------------

TEST_F(DocumentEvents, PaperUnitTravelsInTheInputLengthWithItsBuffer) {
  WriteSettingsIni(
      "[UserDefPaper]\r\nnumDefine=1\r\nPaperEntry=277,\r\nPaper277=Inch Card,1016,1524,0,1\r\nUpdateNo=1\r\n");
  LoadUi();
  HANDLE printer = Printer();
  struct {
    short paper;
    int16_t unitWord;
    std::size_t bytes;
  } const kCases[] = {{256, 1, 1}, {256, 0, 0}, {277, 0, 1}, {DMPAPER_A4, 1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.paper);
    std::vector<BYTE> bytes = DefaultDevmode();
    DriverDevmode& d = Driver(bytes);
    d.Public.dmPaperSize = c.paper;
    d.Public.dmPaperWidth = 1016;
    d.Public.dmPaperLength = 1524;
    d.Public.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    d.Private.UDDispType = c.unitWord;
    RecordingDc dc;
    const DEVMODEW* merged = CreateDc(printer, dc.Hdc(), &d.Public);
    ASSERT_NE(merged, nullptr);
    ASSERT_EQ(merged->dmPaperSize, c.paper);
    dc.AnswerJobId(8);
    StartDoc(printer, dc.Hdc(), 8);
    ASSERT_EQ(dc.Of(kPaperUnit).size(), 1u);
    EXPECT_EQ(dc.Of(kPaperUnit)[0].in.size(), c.bytes);
    DeleteDc(printer, dc.Hdc());
  }
}

// ---- Document name ------------------------------------------------------------------------------

class DocumentName : public DocumentEvents {
 protected:
  void SetUp() override {
    DocumentEvents::SetUp();
    if (HasFatalFailure()) return;
    m_watermark = InstallFake(u"KTRVJWMK.DLL");  // the sample capability file's JobInfoWMK
    ASSERT_NE(m_watermark, nullptr);
    Fn<FakeJobInfoSetFn>(m_watermark, "FakeJobInfoSet")(nullptr, 0, 0);  // watermark off
    LoadUi();
  }
  HMODULE m_watermark = nullptr;
};

TEST_F(DocumentName, IsMarkedForTheSpoolerAndGivenBackAtStartDocPost) {
  HANDLE printer = Printer();
  RecordingDc dc;
  CreateDc(printer, dc.Hdc());
  const char16_t* own = u"Report";
  DOCINFOW info{sizeof(DOCINFOW), own, nullptr, nullptr, 0};
  DOCINFOW* application = &info;
  ASSERT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTDOCPRE, sizeof application, &application), 1);
  EXPECT_EQ(std::u16string(info.lpszDocName), u"WMオフ/Report");
  DWORD job = 6;
  ASSERT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job), 1);
  EXPECT_EQ(info.lpszDocName, own);
  EndDoc(printer, dc.Hdc());
  DeleteDc(printer, dc.Hdc());
}

// A StartDoc that fails after STARTDOCPRE leaves the mark behind, naming a
// DOCINFOW that is gone: the next document of the DC drops it without
// writing through it (the freed record is caught by the address sanitizer).
TEST_F(DocumentName, AMarkLeftByAFailedStartDocIsDroppedUnwritten) {
  HANDLE printer = Printer();
  RecordingDc dc;
  CreateDc(printer, dc.Hdc());
  auto gone = std::make_unique<DOCINFOW>(DOCINFOW{sizeof(DOCINFOW), u"Failed", nullptr, nullptr, 0});
  DOCINFOW* application = gone.get();
  ASSERT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_STARTDOCPRE, sizeof application, &application), 1);
  gone.reset();
  DOCINFOW next{sizeof(DOCINFOW), u"Next", nullptr, nullptr, 0};
  StartDoc(printer, dc.Hdc(), 7, &next);
  EXPECT_EQ(std::u16string(next.lpszDocName), u"Next");
  EndDoc(printer, dc.Hdc());
  DeleteDc(printer, dc.Hdc());
}

TEST_F(DocumentName, TheThirtyThirdOpenDocumentKeepsItsName) {
  HANDLE printer = Printer();
  std::vector<std::unique_ptr<RecordingDc>> dcs;
  std::vector<DOCINFOW> infos(33, DOCINFOW{sizeof(DOCINFOW), u"Doc", nullptr, nullptr, 0});
  for (int i = 0; i < 33; ++i) {
    dcs.push_back(std::make_unique<RecordingDc>());
    CreateDc(printer, dcs.back()->Hdc());
    DOCINFOW* application = &infos[i];
    ASSERT_EQ(Event(printer, dcs.back()->Hdc(), DOCUMENTEVENT_STARTDOCPRE, sizeof application, &application), 1);
  }
  for (int i = 0; i < 32; ++i) EXPECT_EQ(std::u16string(infos[i].lpszDocName), u"WMオフ/Doc") << i;
  EXPECT_EQ(std::u16string(infos[32].lpszDocName), u"Doc");
  for (auto& dc : dcs) {
    Event(printer, dc->Hdc(), DOCUMENTEVENT_ABORTDOC);
    DeleteDc(printer, dc->Hdc());
  }
}

TEST_F(DocumentName, AWatermarkThatIsOnLeavesTheNameAlone) {
  Fn<FakeJobInfoSetFn>(m_watermark, "FakeJobInfoSet")(nullptr, 0, 1);
  HANDLE printer = Printer();
  RecordingDc dc;
  CreateDc(printer, dc.Hdc());
  DOCINFOW info{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
  StartDoc(printer, dc.Hdc(), 6, &info);
  EXPECT_EQ(std::u16string(info.lpszDocName), u"Report");
  DeleteDc(printer, dc.Hdc());
}

// ---- Print-time prompt ----------------------------------------------------------------------

// A proof print that asks every time: a RESETDCPRE that changes the copies
// after STARTDOCPOST is followed, at RESETDCPOST, by a reset of the DC to
// the prompt's DEVMODE, once for the document.
TEST_F(DocumentEvents, AProofPrintsCopyChangeResetsTheDcOnce) {
  LoadUi();
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = DefaultDevmode();
  DriverDevmode& d = Driver(bytes);
  d.Private.UDwJobType = 1;
  d.Private.SecureJobFlags = kSecureJobAskEveryJob;
  d.Private.DetailFlags |= kDetailApplicationCollate;  // the application collates
  d.Public.dmCollate = 0;
  d.Public.dmCopies = 2;
  d.Public.dmFields |= DM_COLLATE | DM_COPIES;
  RecordingDc dc;
  const DEVMODEW* merged = CreateDc(printer, dc.Hdc(), &d.Public);
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(reinterpret_cast<const DriverDevmode*>(merged)->Private.UDwJobType, 1);
  StartDoc(printer, dc.Hdc(), 1);
  for (short copies : {3, 4}) {
    d.Public.dmCopies = copies;
    const DEVMODEW* app = &d.Public;
    DEVMODEW* out = nullptr;
    EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_RESETDCPRE, sizeof app, &app, sizeof out, &out), 1);
    EXPECT_EQ(Event(printer, dc.Hdc(), DOCUMENTEVENT_RESETDCPOST, sizeof out, &out), 1);
  }
  EXPECT_EQ(dc.Resets(), 1);
  DeleteDc(printer, dc.Hdc());
}

// ---- DrvQueryJobAttributes ----------------------------------------------------------------------

TEST_F(DocumentEvents, QueryJobAttributesByLevel) {
  LoadUi();
  HANDLE printer = Printer();
  std::vector<BYTE> bytes = DefaultDevmode();
  DriverDevmode& d = Driver(bytes);
  d.Public.dmCopies = 7;
  d.Public.dmFields |= DM_COPIES;
  d.Private.UDdwFinishingMode = 0;
  d.Private.UDmultipage = 2;  // 4 pages per sheet
  d.Private.PagesPerSheet = 4;
  BYTE answer[64];
  for (DWORD level : {1u, 2u, 3u}) {
    SCOPED_TRACE(level);
    std::memset(answer, 0xCC, sizeof answer);
    ASSERT_TRUE(m_attributes(printer, &d.Public, level, answer));
    ATTRIBUTE_INFO_3 info;
    std::memcpy(&info, answer, sizeof info);
    EXPECT_EQ(info.dwJobNumberOfPagesPerSide, 4u);
    EXPECT_EQ(info.dwDrvNumberOfPagesPerSide, 4u);
    EXPECT_EQ(info.dwNupBorderFlags, 0u);
    EXPECT_EQ(info.dwJobPageOrderFlags, 0u);
    EXPECT_EQ(info.dwDrvPageOrderFlags, 0u);
    EXPECT_EQ(info.dwJobNumberOfCopies, 7u);
    EXPECT_EQ(info.dwDrvNumberOfCopies, 999u);
    const std::size_t size = level == 1 ? 28 : level == 2 ? 32 : 36;
    if (level >= 2) {
      EXPECT_EQ(info.dwColorOptimization, 0u);
    }
    if (level == 3) {
      EXPECT_EQ(info.dmPrintQuality, d.Public.dmPrintQuality);
    }
    EXPECT_EQ(answer[size], 0xCC);  // nothing beyond the level's record
  }
  EXPECT_FALSE(m_attributes(printer, &d.Public, 4, answer));
  EXPECT_FALSE(m_attributes(printer, &d.Public, 0, answer));
  EXPECT_FALSE(m_attributes(printer, nullptr, 1, answer));
  EXPECT_FALSE(m_attributes(printer, &d.Public, 1, nullptr));
  EXPECT_FALSE(m_attributes(nullptr, &d.Public, 1, answer));
}

}  // namespace
