// DrvEscape: every code's buffer sizes (short ones fail and change
// nothing), the support answers, copy counts, pass-through bytes reaching
// the job, job strings, transform blocks with the real colour module, tone
// curves per job, the overlay escapes and the alternate drawing mode.
#include "Escapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ColourContract.h"
#include "JobOutputTestSupport.h"
#include "ModuleBinding.h"
#include "Overlay.h"
#include "PrinterData.h"
#include "ScreenSelection.h"
#include "platform/Control.h"

namespace {

using rendertest::JobOutputTest;

// A transform block of the smallest size the escapes take, its size word
// first and a recognisable body.
std::vector<BYTE> TransformBlock(uint32_t size = kTransformBlockHeaderBytes, BYTE fill = 0x5A) {
  std::vector<BYTE> block(size < 4 ? 4 : size, fill);
  std::memcpy(block.data(), &size, 4);
  return block;
}

// A 1-bit packed DIB of width x height with its two-entry colour table.
std::vector<BYTE> OneBitDib(int32_t width = 16, int32_t height = 4) {
  const uint32_t rowBytes = static_cast<uint32_t>((width + 31) / 32 * 4);
  std::vector<BYTE> dib(40 + 8 + rowBytes * static_cast<uint32_t>(height), 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 1;
  std::memcpy(dib.data(), &h, sizeof h);
  dib[40 + 4] = dib[40 + 5] = dib[40 + 6] = 0xFF;  // entry 1 white
  return dib;
}

class EscapeTest : public JobOutputTest {
 protected:
  void SetUp() override {
    JobOutputTest::SetUp();
    if (HasFatalFailure()) return;
    m_surface.dhpdev = reinterpret_cast<DHPDEV>(Pdev());
    Pdev()->printerInfo = &m_info;
    m_live = platform::HeapLiveBlocks();
  }
  void TearDown() override {
    if (PDEV* pdev = Pdev()) {
      UnbindColorModules(pdev);
      FreeTransformBlocks(&pdev->transformSlots);
      for (HalftoneScreenSet* set :
           {&pdev->screensColor, &pdev->screensColorTurned, &pdev->screensMono, &pdev->screensMonoTurned})
        FreeHalftoneScreenSet(set);
      FreeText(pdev->extraJobData);
      if (pdev->overlayBitmap) GlobalFree(pdev->overlayBitmap);
      pdev->overlayBitmap = nullptr;
      if (pdev->brushCache) FreeBrushCache(pdev->brushCache);
      pdev->brushCache = nullptr;
      for (BYTE*& plane : pdev->planes.plane)
        if (plane) plane = static_cast<BYTE*>(GlobalFree(plane));
    }
    JobOutputTest::TearDown();
  }

  // The escape with input and output in buffers of exactly the sizes given
  // (a zero size passes a null pointer), as GDI passes them.
  ULONG Escape(ULONG code, const std::vector<BYTE>& in, std::vector<BYTE>* out = nullptr) {
    std::vector<BYTE> input(in);
    return DrvEscape(&m_surface, code, static_cast<ULONG>(input.size()), input.empty() ? nullptr : input.data(),
                     out ? static_cast<ULONG>(out->size()) : 0, out && !out->empty() ? out->data() : nullptr);
  }
  ULONG Escape(ULONG code, std::string_view text) { return Escape(code, std::vector<BYTE>(text.begin(), text.end())); }
  ULONG EscapeU32(ULONG code, uint32_t value) {
    std::vector<BYTE> in(4);
    std::memcpy(in.data(), &value, 4);
    return Escape(code, in);
  }

  void BindColourModule() {
    ASSERT_TRUE(SetDriverPath(DriverFile(u"KTRV_UM.DLL").c_str()));
    platform::CopyText(Pdev()->colorModuleName, 64, u"KTRVCMSU.DLL");
    ASSERT_TRUE(BindColorModule(Pdev()));
    m_stats = reinterpret_cast<GetColourModuleStatisticsFn>(
        reinterpret_cast<void*>(GetProcAddress(Pdev()->colorModule.module, "GetColourModuleStatistics")));
    ASSERT_NE(m_stats, nullptr);
  }
  ColourModuleStatistics Stats() {
    ColourModuleStatistics s{};
    s.size = sizeof s;
    EXPECT_TRUE(m_stats(&s, FALSE));
    return s;
  }

  SURFOBJ m_surface{};
  PrinterInfo m_info{};
  std::size_t m_live = 0;
  GetColourModuleStatisticsFn m_stats = nullptr;
};

// ---- Buffer sizes ----------------------------------------------------------------------------

// What each code needs: the smallest input and output it takes, and a valid
// payload of any length at least that.
struct SizeRule {
  ULONG code;
  ULONG minIn;
  ULONG minOut;
  std::vector<BYTE> (*payload)(ULONG length);
};

std::vector<BYTE> Filled(ULONG length) { return std::vector<BYTE>(length, 0x41); }
std::vector<BYTE> PassBytes(ULONG length) {
  std::vector<BYTE> in(length, 0x1B);
  if (length >= 2) in[0] = static_cast<BYTE>(length - 2), in[1] = 0;
  return in;
}
std::vector<BYTE> Block(ULONG length) {
  std::vector<BYTE> in = TransformBlock(kTransformBlockHeaderBytes);
  in.resize(std::max<ULONG>(length, 4), 0x5A);
  return in;
}
std::vector<BYTE> Dib(ULONG length) {
  std::vector<BYTE> in = OneBitDib();
  in.resize(std::max<std::size_t>(length, 40), 0);
  return in;
}
std::vector<BYTE> Code(ULONG length) {
  std::vector<BYTE> in(length, 0);
  if (length >= 2) in[0] = SETCOPYCOUNT;
  return in;
}
std::vector<BYTE> Mode(ULONG length) { return std::vector<BYTE>(length, 0); }

TEST_F(EscapeTest, EveryCodeChecksItsBufferSizes) {
  Pdev()->altDrawAllowed = 1;
  Pdev()->devmode.Private.DevicePatternFlags = 0x2;  // so that the pattern query answers nonzero
  const SizeRule rules[] = {
      {QUERYESCSUPPORT, 2, 0, Code},
      {SETCOPYCOUNT, 4, 0, Filled},
      {PASSTHROUGH, 2, 0, PassBytes},
      {ESC_QUERYALTDRAWSUPPORT, 0, 1, Filled},
      {ESC_SETALTDRAWMODE, 1, 0, Mode},
      {ESC_GETMODELINFO, 0, kModelInfoBytes, Filled},
      {ESC_SETSECUREJOBNAME, 1, 0, Filled},
      {ESC_SETEXTRAJOBDATA, 1, 0, Filled},
      {ESC_SETJOBACCOUNTID, 1, 0, Filled},
      {ESC_SETJOBACCOUNTUSERID, 1, 0, Filled},
      {ESC_GETJOBID, 0, 4, Filled},
      {ESC_SETJOBACCOUNTJOBNAME, 1, 0, Filled},
      {ESC_SETJOBACCOUNTUSERID2, 1, 0, Filled},
      {ESC_SETAUXDOCUMENTNAME, 1, 0, Filled},
      {ESC_SETAUXUSERNAME, 1, 0, Filled},
      {ESC_SETAUXCOMPUTERNAME, 1, 0, Filled},
      {ESC_SETAUXRECEPTIONTIME, 1, 0, Filled},
      {ESC_SETAUXPORTNAME, 1, 0, Filled},
      {ESC_QUERYDEVICEPATTERNS, 1, 0, Filled},
      {ESC_SETCOLORTRANSFORM0, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETCOLORTRANSFORM1, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETCOLORTRANSFORM2, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETFIRSTPAGETRANSFORM0, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETFIRSTPAGETRANSFORM1, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETFIRSTPAGETRANSFORM2, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETALTCOLORTRANSFORM0, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETALTCOLORTRANSFORM1, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETALTCOLORTRANSFORM2, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETALTFIRSTPAGETRANSFORM0, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETALTFIRSTPAGETRANSFORM1, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETALTFIRSTPAGETRANSFORM2, kTransformBlockHeaderBytes, 0, Block},
      {ESC_SETTONECURVES, 1, 0, Filled},
      {ESC_SETFIRSTPAGETONECURVES, 1, 0, Filled},
      {ESC_SETFIRSTPAGEMODE, 4, 0, Mode},
      {ESC_SETOVERLAYBITMAP, static_cast<ULONG>(OneBitDib().size()), 0, Dib},
      {ESC_SETOVERLAYPOSITION, 8, 0, Filled},
      {ESC_SETKEYCOMMAND, 4, 0, Filled},
      {ESC_SETJOBINFOCOMMAND, 1, 0, Filled},
      {ESC_SETMONOTONECURVE, 1, 0, Filled},
      {ESC_SETFIRSTPAGEMONOTONECURVE, 1, 0, Filled},
      {ESC_SETAPPLICATIONNAME, 1, 0, Filled},
  };
  for (const SizeRule& rule : rules) {
    SCOPED_TRACE(testing::Message() << "code " << rule.code);
    std::vector<ULONG> shortIns;
    if (rule.minIn > 0) shortIns = {0, rule.minIn - 1};
    for (ULONG in : shortIns) {
      SCOPED_TRACE(testing::Message() << "short input " << in);
      std::vector<BYTE> payload = rule.payload(rule.minIn);
      payload.resize(in);
      const PDEV before = *Pdev();
      std::vector<BYTE> out(rule.minOut, 0xEE);
      EXPECT_EQ(Escape(rule.code, payload, &out), 0u);
      EXPECT_EQ(std::memcmp(&before, Pdev(), sizeof before), 0) << "a refused call changes nothing";
    }
    if (rule.minOut) {
      for (ULONG outBytes : {0u, rule.minOut - 1}) {
        SCOPED_TRACE(testing::Message() << "short output " << outBytes);
        const PDEV before = *Pdev();
        std::vector<BYTE> out(outBytes, 0xEE);
        EXPECT_EQ(Escape(rule.code, rule.payload(rule.minIn), &out), 0u);
        EXPECT_EQ(std::memcmp(&before, Pdev(), sizeof before), 0);
      }
    }
    for (ULONG extra : {0u, 1u, 37u}) {
      SCOPED_TRACE(testing::Message() << "input " << rule.minIn + extra << ", output " << rule.minOut + extra);
      std::vector<BYTE> out(rule.minOut + extra, 0xEE);
      EXPECT_NE(Escape(rule.code, rule.payload(rule.minIn + extra), rule.minOut ? &out : nullptr), 0u);
    }
  }
}

TEST_F(EscapeTest, RefusedWithoutAValidPdevOrForUnknownCodes) {
  SURFOBJ none{};
  DWORD copies = 5;
  EXPECT_EQ(DrvEscape(nullptr, SETCOPYCOUNT, 4, &copies, 0, nullptr), 0u);
  EXPECT_EQ(DrvEscape(&none, SETCOPYCOUNT, 4, &copies, 0, nullptr), 0u);
  Pdev()->signature2 = 0;
  EXPECT_EQ(DrvEscape(&m_surface, SETCOPYCOUNT, 4, &copies, 0, nullptr), 0u);
  Pdev()->signature2 = kPdevSignature;
  for (ULONG code : {0u, 9u, ESC_SETOSVERSION, 11022u, 11039u, 11049u, 11076u, 11301u}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Escape(code, std::vector<BYTE>(200, 1)), 0u);
  }
  // An input length without its buffer.
  EXPECT_EQ(DrvEscape(&m_surface, SETCOPYCOUNT, 4, nullptr, 0, nullptr), 0u);
}

// ---- Support answers and copy count -------------------------------------------------------

TEST_F(EscapeTest, QueryEscSupportAnswersForTheCodeAsked) {
  struct Case {
    uint32_t code;
    uint32_t altDraw;
    ULONG expected;
  } cases[] = {
      {QUERYESCSUPPORT, 0, 1}, {SETCOPYCOUNT, 0, 1},         {PASSTHROUGH, 0, 1},     {ESC_SETTONECURVES, 0, 1},
      {ESC_SETSPOOLDATATYPE, 0, 1}, {ESC_SETOSVERSION, 0, 0}, {ESC_SETALTDRAWMODE, 0, 0}, {ESC_SETALTDRAWMODE, 1, 1},
      {ESC_GETMODELINFO, 2, 0}, {11099, 0, 0},                {0x10000u + SETCOPYCOUNT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Pdev()->altDrawAllowed = c.altDraw;
    std::vector<BYTE> asU32(4);
    std::memcpy(asU32.data(), &c.code, 4);
    EXPECT_EQ(Escape(QUERYESCSUPPORT, asU32), c.expected) << "32-bit code";
    if (c.code <= 0xFFFF) {
      EXPECT_EQ(Escape(QUERYESCSUPPORT, std::vector<BYTE>(asU32.begin(), asU32.begin() + 2)), c.expected)
          << "16-bit code";
    }
  }
  EXPECT_EQ(Escape(QUERYESCSUPPORT, std::vector<BYTE>{}), 0u);

  std::vector<BYTE> eight{QUERYESCSUPPORT, 0};
  EXPECT_EQ(DrvDrawEscape(&m_surface, QUERYESCSUPPORT, nullptr, nullptr, 2, eight.data()), 1u);
  std::vector<BYTE> other{SETCOPYCOUNT, 0};
  EXPECT_EQ(DrvDrawEscape(&m_surface, QUERYESCSUPPORT, nullptr, nullptr, 2, other.data()), 0u);
  EXPECT_EQ(DrvDrawEscape(&m_surface, QUERYESCSUPPORT, nullptr, nullptr, 1, eight.data()), 0u);
  EXPECT_EQ(DrvDrawEscape(&m_surface, SETCOPYCOUNT, nullptr, nullptr, 2, eight.data()), 0u);
}

TEST_F(EscapeTest, SetCopyCountKeepsOneToNinetyNineAndReportsIt) {
  struct Case {
    uint32_t asked, kept;
  } cases[] = {{0, 1}, {1, 1}, {7, 7}, {99, 99}, {150, 99}, {0xFFFFFFFFu, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    std::vector<BYTE> in(4), out(4, 0xEE);
    std::memcpy(in.data(), &c.asked, 4);
    EXPECT_EQ(Escape(SETCOPYCOUNT, in, &out), 1u);
    uint32_t reported = 0;
    std::memcpy(&reported, out.data(), 4);
    EXPECT_EQ(Pdev()->copies, c.kept);
    EXPECT_EQ(reported, c.kept);
  }
  // Without an output buffer the count is kept all the same.
  EXPECT_EQ(EscapeU32(SETCOPYCOUNT, 3), 1u);
  EXPECT_EQ(Pdev()->copies, 3u);
  // An output buffer too small for the answer fails the call.
  std::vector<BYTE> in{5, 0, 0, 0}, small(3, 0xEE);
  EXPECT_EQ(Escape(SETCOPYCOUNT, in, &small), 0u);
  EXPECT_EQ(Pdev()->copies, 3u);
  EXPECT_EQ(small, (std::vector<BYTE>(3, 0xEE)));
}

// ---- Pass-through -------------------------------------------------------------------------------

TEST_F(EscapeTest, PassThroughBytesReachTheJob) {
  EXPECT_EQ(Escape(PASSTHROUGH, std::vector<BYTE>{2, 0, 0x1B, 0x1B}), 1u);
  EXPECT_EQ(Escape(PASSTHROUGH, std::vector<BYTE>{2, 0, 0x1B}), 0u) << "count beyond the input";
  EXPECT_EQ(Escape(PASSTHROUGH, std::vector<BYTE>{0xFF, 0xFF, 'x'}), 0u);
  EXPECT_EQ(Escape(PASSTHROUGH, std::vector<BYTE>{0, 0}), 1u) << "nothing to pass";
  EXPECT_EQ(Escape(PASSTHROUGH, std::vector<BYTE>{1, 0, 'A', 'B'}), 1u) << "bytes past the count are not sent";
  ASSERT_TRUE(FlushSpoolBuffer(Pdev()));
  EXPECT_EQ(Sent(), "\x1B\x1B" "A");
}

TEST_F(EscapeTest, PassThroughFailsOnceTheOutputHasFailed) {
  Pdev()->state |= kStateOutputFailed;
  EXPECT_EQ(Escape(PASSTHROUGH, std::vector<BYTE>{2, 0, 0x1B, 0x1B}), 0u);
}

// ---- Job strings and switches ----------------------------------------------------------------

TEST_F(EscapeTest, JobStringsAreCopiedWithTheirTerminators) {
  struct Case {
    ULONG code;
    JobText PDEV::*field;
    int slot;  // jobTexts index, or -1
    bool countOnly;
  } cases[] = {
      {ESC_SETSECUREJOBNAME, &PDEV::secureJobName, -1, false},
      {ESC_SETEXTRAJOBDATA, &PDEV::extraJobData, -1, false},
      {ESC_SETJOBINFOCOMMAND, &PDEV::jobInfoCommand, -1, true},
      {ESC_SETJOBACCOUNTID, nullptr, kAccountId, false},
      {ESC_SETJOBACCOUNTUSERID, nullptr, kAccountUserId, false},
      {ESC_SETJOBACCOUNTJOBNAME, nullptr, kAccountJobName, false},
      {ESC_SETJOBACCOUNTUSERID2, nullptr, kAccountUserId2, false},
      {ESC_SETAUXDOCUMENTNAME, nullptr, kAuxDocumentName, false},
      {ESC_SETAUXUSERNAME, nullptr, kAuxUserName, false},
      {ESC_SETAUXCOMPUTERNAME, nullptr, kAuxComputerName, false},
      {ESC_SETAUXRECEPTIONTIME, nullptr, kAuxReceptionTime, false},
      {ESC_SETAUXPORTNAME, nullptr, kAuxPortName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    JobText& field = c.field ? Pdev()->*c.field : Pdev()->jobTexts[c.slot];
    ASSERT_EQ(Escape(c.code, "first"), 1u);
    const std::size_t live = platform::HeapLiveBlocks();
    ASSERT_EQ(Escape(c.code, "second text"), 1u);
    EXPECT_EQ(platform::HeapLiveBlocks(), live) << "the earlier block is freed";
    ASSERT_NE(field.bytes, nullptr);
    EXPECT_EQ(field.size, c.countOnly ? 11u : 13u);
    EXPECT_EQ(GlobalSize(field.bytes), 13u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field.bytes)), "second text");
    EXPECT_EQ(field.bytes[11], 0);
    EXPECT_EQ(field.bytes[12], 0);
  }
  // The account texts refuse an empty first byte and keep what they had.
  for (ULONG code : {ESC_SETJOBACCOUNTID, ESC_SETJOBACCOUNTUSERID, ESC_SETJOBACCOUNTJOBNAME}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Escape(code, std::string_view("\0x", 2)), 0u);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Pdev()->jobTexts[kAccountId].bytes)), "second text");
  EXPECT_EQ(Escape(ESC_SETJOBACCOUNTUSERID2, std::string_view("\0x", 2)), 1u) << "no first-byte test";
}

TEST_F(EscapeTest, ApplicationNameIsConvertedWithinItsInput) {
  auto wide = [](std::u16string_view text, std::size_t bytes) {
    std::vector<BYTE> in(bytes, 0);
    std::memcpy(in.data(), text.data(), std::min(bytes, text.size() * 2));
    return in;
  };
  struct Case {
    std::vector<BYTE> in;
    std::string expected;
  } cases[] = {
      {wide(u"Writer\0ignored", 28), "Writer"},
      {wide(u"NoEnd", 10), "NoEnd"},  // no terminator inside the input
      {wide(u"Odd", 7), "Odd"},       // a half unit at the end is not read
      {wide(u"", 2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ASSERT_EQ(Escape(ESC_SETAPPLICATIONNAME, c.in), 1u);
    const JobText& name = Pdev()->applicationName;
    ASSERT_NE(name.bytes, nullptr);
    EXPECT_EQ(name.size, c.in.size() + 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name.bytes)), c.expected);
    EXPECT_EQ(name.bytes[name.size - 1], 0);
  }
}

TEST_F(EscapeTest, SwitchesAndValues) {
  EXPECT_EQ(Escape(ESC_BEGINDPAROP, std::vector<BYTE>{}), 1u);
  EXPECT_TRUE(Pdev()->state & kStateBeginDpaRop);
  EXPECT_EQ(Escape(ESC_ENDDPAROP, std::vector<BYTE>{}), 1u);
  EXPECT_FALSE(Pdev()->state & kStateBeginDpaRop);

  Pdev()->devmode.Private.DevicePatternFlags = 0x2;
  EXPECT_EQ(Escape(ESC_SETDEVICEPATTERNS, std::vector<BYTE>{}), 0xAu);
  EXPECT_EQ(Escape(ESC_QUERYDEVICEPATTERNS, std::vector<BYTE>{0}), 0xAu);
  EXPECT_EQ(Escape(ESC_CLEARDEVICEPATTERNS, std::vector<BYTE>{}), 0x2u);
  EXPECT_EQ(Escape(ESC_QUERYDEVICEPATTERNS, std::vector<BYTE>{}), 0u) << "input still required";

  EXPECT_EQ(EscapeU32(ESC_SETFIRSTPAGEMODE, 1), 1u);
  EXPECT_EQ(Pdev()->firstPageMode, 1u);
  EXPECT_EQ(EscapeU32(ESC_SETKEYCOMMAND, 7), 1u);
  EXPECT_EQ(Pdev()->keyCommand, 7u);

  Pdev()->jobId = 4321;
  std::vector<BYTE> out(6, 0xEE);
  EXPECT_EQ(Escape(ESC_GETJOBID, {}, &out), 1u);
  EXPECT_EQ(out, (std::vector<BYTE>{0xE1, 0x10, 0, 0, 0xEE, 0xEE}));
}

// The unit travels in the input length: sent with no data by the interface
// DLL, with a buffer by others; neither buffer is read.
TEST_F(EscapeTest, PaperSizeUnitAndSpoolDataTypeTakeTheirValueFromTheLength) {
  BYTE buffer[1] = {0};
  EXPECT_EQ(DrvEscape(&m_surface, ESC_SETPAPERSIZEUNIT, 1, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(Pdev()->paperSizeUnit, 1);
  EXPECT_EQ(DrvEscape(&m_surface, ESC_SETPAPERSIZEUNIT, 0, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(Pdev()->paperSizeUnit, 0) << "millimetres sent after inches";
  EXPECT_EQ(DrvEscape(&m_surface, ESC_SETPAPERSIZEUNIT, 1, buffer, 0, nullptr), 1u);
  EXPECT_EQ(Pdev()->paperSizeUnit, 1);
  EXPECT_EQ(DrvEscape(&m_surface, ESC_SETPAPERSIZEUNIT, 0x10002, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(Pdev()->paperSizeUnit, 2) << "the low 16 bits";

  EXPECT_EQ(DrvEscape(&m_surface, ESC_SETSPOOLDATATYPE, 0, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(Pdev()->spoolDataType, 1u);
  EXPECT_EQ(DrvEscape(&m_surface, ESC_SETSPOOLDATATYPE, 1, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(Pdev()->spoolDataType, 0u);
}

TEST_F(EscapeTest, ModelInfoAndAltDrawSupport) {
  Pdev()->altDrawAllowed = 1;
  const char16_t name[] = u"Dot Pen";
  std::memcpy(m_info.DotpenFontName, name, sizeof name);
  m_info.DotpenFontFontSize = -12;
  m_info.DotpenFontSizeUnit = 3;
  std::vector<BYTE> out(kModelInfoBytes + 4, 0xEE);
  ASSERT_EQ(Escape(ESC_GETMODELINFO, {}, &out), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), "Dot Pen");
  int32_t size = 0, unit = 0;
  std::memcpy(&size, out.data() + 64, 4);
  std::memcpy(&unit, out.data() + 68, 4);
  EXPECT_EQ(size, -12) << "widened with its sign";
  EXPECT_EQ(unit, 3);
  EXPECT_EQ(out[72], 0xEE);

  // A name that fills all 64 units is cut, terminated within 64 bytes.
  for (auto& unitChar : m_info.DotpenFontName) unitChar = u'W';
  ASSERT_EQ(Escape(ESC_GETMODELINFO, {}, &out), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), std::string(63, 'W'));

  std::vector<BYTE> two(2, 0xEE), four(4, 0xEE), three(3, 0xEE);
  EXPECT_EQ(Escape(ESC_QUERYALTDRAWSUPPORT, {}, &two), 1u);
  EXPECT_EQ(two, (std::vector<BYTE>{1, 0}));
  EXPECT_EQ(Escape(ESC_QUERYALTDRAWSUPPORT, {}, &four), 1u);
  EXPECT_EQ(four, (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(Escape(ESC_QUERYALTDRAWSUPPORT, {}, &three), 1u);
  EXPECT_EQ(three, (std::vector<BYTE>(3, 0xEE))) << "other sizes: nothing written";

  Pdev()->printerInfo = nullptr;
  EXPECT_EQ(Escape(ESC_GETMODELINFO, {}, &out), 0u);
}

TEST_F(EscapeTest, AltDrawModeSetsTheKPlaneAsideAndPutsItBack) {
  PDEV* pdev = Pdev();
  pdev->altDrawAllowed = 1;
  pdev->planeHeight = 9;
  pdev->planeBytesPerLine = 8;
  pdev->resolutionFlags = kResolution600x1200;
  pdev->brushCache = CreateBrushCache();
  pdev->brushCache->count = 3;  // entries without tiles: emptying frees nothing
  pdev->solidBrushColor = 0x123;
  BYTE* page = static_cast<BYTE*>(GlobalAlloc(GPTR, 160));
  page[0] = 0x77;
  pdev->planes.plane[kPlaneK] = page;

  ASSERT_EQ(Escape(ESC_SETALTDRAWMODE, std::vector<BYTE>{1, 0}), 1u);
  EXPECT_EQ(pdev->altDrawMode, 1);
  EXPECT_EQ(pdev->solidBrushColor, -1);
  EXPECT_EQ(pdev->brushCache->count, 0) << "brushes of the other engine are dropped";
  EXPECT_EQ(pdev->planes.plane[kPlaneSetAsideK], page);
  BYTE* fresh = pdev->planes.plane[kPlaneK];
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GlobalSize(fresh), 10u * 8 * 2);
  EXPECT_EQ(fresh[0], 0);
  // A second mode 1 keeps what is set aside.
  ASSERT_EQ(Escape(ESC_SETALTDRAWMODE, std::vector<BYTE>{1, 0, 0, 0}), 1u);
  EXPECT_EQ(pdev->planes.plane[kPlaneK], fresh);

  ASSERT_EQ(Escape(ESC_SETALTDRAWMODE, std::vector<BYTE>{2, 0}), 1u);
  EXPECT_EQ(pdev->planes.plane[kPlaneK], page);
  EXPECT_EQ(pdev->planes.plane[kPlaneSetAsideK], nullptr);
  EXPECT_EQ(page[0], 0x77);

  // Input of another length leaves the mode; an unknown mode does nothing more.
  ASSERT_EQ(Escape(ESC_SETALTDRAWMODE, std::vector<BYTE>{1, 0, 0}), 1u);
  EXPECT_EQ(pdev->altDrawMode, 2);
  ASSERT_EQ(Escape(ESC_SETALTDRAWMODE, std::vector<BYTE>{7, 0}), 1u);
  EXPECT_EQ(pdev->altDrawMode, 7);
  EXPECT_EQ(pdev->planes.plane[kPlaneK], page);

  // A page plane larger than the documented size (two bits in a band)
  // is stood in for by a plane as large.
  pdev->resolutionFlags = kResolutionTwoBit;
  BYTE* large = static_cast<BYTE*>(GlobalAlloc(GPTR, 9 * 8 * 4));
  GlobalFree(pdev->planes.plane[kPlaneK]);
  pdev->planes.plane[kPlaneK] = large;
  ASSERT_EQ(Escape(ESC_SETALTDRAWMODE, std::vector<BYTE>{1, 0}), 1u);
  ASSERT_NE(pdev->planes.plane[kPlaneK], large);
  EXPECT_EQ(GlobalSize(pdev->planes.plane[kPlaneK]), 9u * 8 * 4);
}

// ---- Transform blocks -------------------------------------------------------------------------

TEST_F(EscapeTest, TransformBlocksFirstOfASlotWinsAndHandlesAreMadeAtOnce) {
  BindColourModule();
  if (HasFatalFailure()) return;
  PDEV* pdev = Pdev();
  const std::vector<BYTE> first = TransformBlock(kTransformBlockHeaderBytes, 0x11);
  ASSERT_EQ(Escape(ESC_SETCOLORTRANSFORM0, first), 1u);
  TransformBlockCopy& slot = pdev->transformSlots.slots[0];
  ASSERT_NE(slot.bytes, nullptr);
  EXPECT_EQ(slot.size, first.size());
  EXPECT_EQ(std::memcmp(slot.bytes, first.data(), first.size()), 0);
  EXPECT_NE(pdev->colorModule.transforms[0], nullptr);
  BYTE* kept = slot.bytes;
  ColorTransformHandle handle = pdev->colorModule.transforms[0];

  EXPECT_EQ(Escape(ESC_SETCOLORTRANSFORM0, TransformBlock(kTransformBlockHeaderBytes + 8, 0x22)), 1u);
  EXPECT_EQ(slot.bytes, kept) << "the first block of a job stays";
  EXPECT_EQ(pdev->colorModule.transforms[0], handle);

  // Each code fills its own stored slot and handle.
  struct Case {
    ULONG code;
    int slot, handle;
  } cases[] = {{ESC_SETCOLORTRANSFORM1, 1, 1},        {ESC_SETCOLORTRANSFORM2, 2, 2},
               {ESC_SETFIRSTPAGETRANSFORM0, 3, 0},    {ESC_SETFIRSTPAGETRANSFORM1, 4, 1},
               {ESC_SETFIRSTPAGETRANSFORM2, 5, 2},    {ESC_SETALTCOLORTRANSFORM0, 6, 3},
               {ESC_SETALTCOLORTRANSFORM1, 7, 4},     {ESC_SETALTCOLORTRANSFORM2, 8, 5},
               {ESC_SETALTFIRSTPAGETRANSFORM0, 9, 3}, {ESC_SETALTFIRSTPAGETRANSFORM1, 10, 4},
               {ESC_SETALTFIRSTPAGETRANSFORM2, 11, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ColorTransformHandle before = pdev->colorModule.transforms[c.handle];
    ASSERT_EQ(Escape(c.code, TransformBlock(kTransformBlockHeaderBytes, static_cast<BYTE>(c.slot))), 1u);
    ASSERT_NE(pdev->transformSlots.slots[c.slot].bytes, nullptr);
    EXPECT_EQ(pdev->transformSlots.slots[c.slot].bytes[8], c.slot);
    EXPECT_NE(pdev->colorModule.transforms[c.handle], nullptr);
    EXPECT_NE(pdev->colorModule.transforms[c.handle], before);
  }
  const ColourModuleStatistics stats = Stats();
  EXPECT_EQ(stats.transformsMade, 12u);
  EXPECT_EQ(stats.transformsReleased, 6u) << "a handle replaced is released first";
  EXPECT_EQ(stats.liveTransforms, 6u);
  EXPECT_EQ(stats.refusedHandles, 0u);
}

TEST_F(EscapeTest, FirstPageModeDefersTheRegularHandles) {
  BindColourModule();
  if (HasFatalFailure()) return;
  PDEV* pdev = Pdev();
  ASSERT_EQ(EscapeU32(ESC_SETFIRSTPAGEMODE, 1), 1u);
  for (ULONG code : {ESC_SETCOLORTRANSFORM0, ESC_SETCOLORTRANSFORM1, ESC_SETALTCOLORTRANSFORM0,
                     ESC_SETALTCOLORTRANSFORM1}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(Escape(code, TransformBlock()), 1u);
  }
  for (int slot : {0, 1, 6, 7}) EXPECT_NE(pdev->transformSlots.slots[slot].bytes, nullptr) << slot;
  for (int handle = 0; handle < 6; ++handle) EXPECT_EQ(pdev->colorModule.transforms[handle], nullptr) << handle;

  ASSERT_EQ(Escape(ESC_SETCOLORTRANSFORM2, TransformBlock()), 1u);
  const ColorTransformHandle made = pdev->colorModule.transforms[2];
  EXPECT_NE(made, nullptr) << "the third regular handle is made at once";
  ASSERT_EQ(Escape(ESC_SETFIRSTPAGETRANSFORM2, TransformBlock()), 1u);
  EXPECT_NE(pdev->colorModule.transforms[2], nullptr);
  EXPECT_NE(pdev->colorModule.transforms[2], made);
  EXPECT_EQ(Stats().transformsReleased, 1u);
}

TEST_F(EscapeTest, TransformBlocksWhoseSizeWordDoesNotFitAreRefused) {
  BindColourModule();
  if (HasFatalFailure()) return;
  struct Case {
    const char* title;
    uint32_t sizeWord;
    std::size_t carried;
  } cases[] = {
      {"size word beyond the bytes carried", kTransformBlockHeaderBytes + 1, kTransformBlockHeaderBytes},
      {"size word far beyond", 0xFFFFFFFFu, kTransformBlockHeaderBytes + 100},
      {"size word below the header", 4, kTransformBlockHeaderBytes},
      {"size word zero", 0, kTransformBlockHeaderBytes},
      {"only the size word", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<BYTE> block(c.carried, 0x33);
    std::memcpy(block.data(), &c.sizeWord, 4);
    const PDEV before = *Pdev();
    EXPECT_EQ(Escape(ESC_SETCOLORTRANSFORM0, block), 0u);
    EXPECT_EQ(std::memcmp(&before, Pdev(), sizeof before), 0);
  }
  EXPECT_EQ(Stats().transformsMade, 0u);
  // A block with room to spare behind its size is taken whole.
  std::vector<BYTE> roomy = TransformBlock();
  roomy.resize(roomy.size() + 10, 0);
  EXPECT_EQ(Escape(ESC_SETCOLORTRANSFORM0, roomy), 1u);
  EXPECT_EQ(Pdev()->transformSlots.slots[0].size, roomy.size());
}

TEST_F(EscapeTest, TransformBlocksAreStoredWithoutAColourModule) {
  ASSERT_EQ(Escape(ESC_SETCOLORTRANSFORM0, TransformBlock()), 1u);
  EXPECT_NE(Pdev()->transformSlots.slots[0].bytes, nullptr);
  EXPECT_EQ(Pdev()->colorModule.transforms[0], nullptr);
}

// ---- Tone curves ------------------------------------------------------------------------------

// Curves that move every threshold: entry k = k / 2.
std::vector<BYTE> HalfCurves(std::size_t bytes = kToneCurvesBytes, BYTE offset = 0) {
  std::vector<BYTE> in(bytes, 0xFF);
  for (std::size_t i = 0; i < std::min<std::size_t>(bytes, kToneCurvesBytes); ++i)
    in[i] = static_cast<BYTE>((i % 256) / 2 + offset);
  return in;
}

// The screens a PDEV of the same settings builds from `curves`.
std::vector<BYTE> ScreensFrom(const PDEV& like, const uint8_t* curves) {
  auto pdev = rendertest::SyntheticPdev();
  pdev->resolution = like.resolution;
  pdev->resolutionFlags = like.resolutionFlags;
  BuildJobScreens(pdev.get(), curves);
  std::vector<BYTE> bytes;
  for (const HalftoneScreen& s : pdev->screensColor.planes)
    if (s.thresholds)
      bytes.insert(bytes.end(), s.thresholds, s.thresholds + static_cast<std::size_t>(s.stride) * s.height);
  for (HalftoneScreenSet* set :
       {&pdev->screensColor, &pdev->screensColorTurned, &pdev->screensMono, &pdev->screensMonoTurned})
    FreeHalftoneScreenSet(set);
  return bytes;
}
std::vector<BYTE> ColourScreens(const PDEV& pdev) {
  std::vector<BYTE> bytes;
  for (const HalftoneScreen& s : pdev.screensColor.planes)
    if (s.thresholds)
      bytes.insert(bytes.end(), s.thresholds, s.thresholds + static_cast<std::size_t>(s.stride) * s.height);
  return bytes;
}

TEST_F(EscapeTest, ToneCurvesBuildTheScreensOncePerJob) {
  PDEV* pdev = Pdev();
  pdev->brushCache = CreateBrushCache();
  pdev->brushCache->count = 2;
  pdev->jobId = 10;
  const std::vector<BYTE> curves = HalfCurves(1500);  // bytes past 1,024 are ignored
  ASSERT_EQ(Escape(ESC_SETTONECURVES, curves), 1u);
  ASSERT_TRUE(HasAllScreenMatrices(pdev->screensColor));
  EXPECT_EQ(ColourScreens(*pdev), ScreensFrom(*pdev, curves.data()));
  EXPECT_EQ(pdev->brushCache->count, 0) << "tiles screened with the old sets are dropped";
  EXPECT_EQ(std::memcmp(&pdev->toneCurves, curves.data(), kToneCurvesBytes), 0) << "kept for later builds";
  EXPECT_EQ(JobToneCurves(pdev), &pdev->toneCurves.curves[0][0]);

  // The first-page curves of a short sequence come second and are ignored.
  const std::vector<BYTE> before = ColourScreens(*pdev);
  ASSERT_EQ(Escape(ESC_SETFIRSTPAGETONECURVES, HalfCurves(kToneCurvesBytes, 40)), 1u);
  EXPECT_EQ(ColourScreens(*pdev), before);

  // The next document on the same PDEV gets its own curves applied.
  pdev->jobId = 11;
  const std::vector<BYTE> other = HalfCurves(kToneCurvesBytes, 60);
  ASSERT_EQ(Escape(ESC_SETTONECURVES, other), 1u);
  EXPECT_EQ(ColourScreens(*pdev), ScreensFrom(*pdev, other.data()));
  EXPECT_NE(ColourScreens(*pdev), before);
}

TEST_F(EscapeTest, FirstPageModeKeepsTheRegularCurvesForLaterPages) {
  PDEV* pdev = Pdev();
  EXPECT_EQ(JobToneCurves(pdev), kNoToneCurves) << "no curves yet";
  ASSERT_EQ(EscapeU32(ESC_SETFIRSTPAGEMODE, 1), 1u);
  const std::vector<BYTE> later = HalfCurves(300);  // shorter: extended with zeros
  ASSERT_EQ(Escape(ESC_SETTONECURVES, later), 1u);
  EXPECT_FALSE(HasScreenMatrices(pdev->screensColor)) << "nothing built yet";
  EXPECT_EQ(std::memcmp(&pdev->toneCurves, later.data(), 300), 0);
  EXPECT_EQ(pdev->toneCurves.curves[3][255], 0);

  const std::vector<BYTE> cover = HalfCurves(kToneCurvesBytes, 30);
  ASSERT_EQ(Escape(ESC_SETFIRSTPAGETONECURVES, cover), 1u);
  EXPECT_EQ(ColourScreens(*pdev), ScreensFrom(*pdev, cover.data()));
  // The long sequence's last two sends are ignored, screens and stored curves alike.
  ASSERT_EQ(Escape(ESC_SETTONECURVES, HalfCurves(kToneCurvesBytes, 90)), 1u);
  EXPECT_EQ(ColourScreens(*pdev), ScreensFrom(*pdev, cover.data()));
  EXPECT_EQ(std::memcmp(&pdev->toneCurves, later.data(), 300), 0);
}

TEST_F(EscapeTest, MonoCurveBuildsOnlyTheMonochromeScreens) {
  PDEV* pdev = Pdev();
  std::vector<BYTE> k(400, 0);
  for (int i = 0; i < 256; ++i) k[static_cast<std::size_t>(i)] = static_cast<BYTE>(i / 3);
  ASSERT_EQ(Escape(ESC_SETMONOTONECURVE, k), 1u);
  EXPECT_FALSE(HasScreenMatrices(pdev->screensColor));
  ASSERT_TRUE(HasScreenMatrices(pdev->screensMono));
  // Built as the K curve of an otherwise empty block.
  auto reference = rendertest::SyntheticPdev();
  GammaResource block{};
  std::memcpy(block.curves[3], k.data(), 256);
  BuildMonoJobScreens(reference.get(), &block.curves[0][0]);
  const HalftoneScreen& got = pdev->screensMono.planes[3];
  const HalftoneScreen& want = reference->screensMono.planes[3];
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  EXPECT_EQ(std::memcmp(got.thresholds, want.thresholds, static_cast<std::size_t>(got.stride) * got.height), 0);
  FreeHalftoneScreenSet(&reference->screensMono);
  FreeHalftoneScreenSet(&reference->screensMonoTurned);
}

// ---- Overlay escapes --------------------------------------------------------------------------

TEST_F(EscapeTest, OverlayBitmapAndPosition) {
  PDEV* pdev = Pdev();
  const std::vector<BYTE> dib = OneBitDib(20, 3);
  ASSERT_EQ(Escape(ESC_SETOVERLAYBITMAP, dib), 1u);
  ASSERT_NE(pdev->overlayBitmap, nullptr);
  EXPECT_EQ(GlobalSize(pdev->overlayBitmap), dib.size());
  EXPECT_EQ(std::memcmp(pdev->overlayBitmap, dib.data(), dib.size()), 0);

  // A bitmap that promises more rows than it carries is refused; the one
  // kept stays.
  BYTE* kept = pdev->overlayBitmap;
  std::vector<BYTE> cut = OneBitDib(20, 3);
  cut.pop_back();
  EXPECT_EQ(Escape(ESC_SETOVERLAYBITMAP, cut), 0u);
  EXPECT_EQ(pdev->overlayBitmap, kept);
  const std::size_t live = platform::HeapLiveBlocks();
  ASSERT_EQ(Escape(ESC_SETOVERLAYBITMAP, OneBitDib(8, 1)), 1u);
  EXPECT_EQ(platform::HeapLiveBlocks(), live) << "the earlier copy is freed";

  std::vector<BYTE> position(8);
  const int32_t xy[2] = {-40, 70};
  std::memcpy(position.data(), xy, 8);
  ASSERT_EQ(Escape(ESC_SETOVERLAYPOSITION, position), 1u);
  EXPECT_EQ(pdev->overlayX, -40);
  EXPECT_EQ(pdev->overlayY, 70);
  position.resize(7);
  EXPECT_EQ(Escape(ESC_SETOVERLAYPOSITION, position), 0u);
}

}  // namespace
