// ExtEscape reaching DrvEscape with the caller's bytes in buffers of
// exactly the sizes given, with or without a surface; and aborts: at a
// chosen band, before DrvSendPage, and by AbortDoc with a page open.
#include <cstring>

#include "HostTestSupport.h"

namespace {

using hosttest::HostTest;
using hosttest::Settings;
using ktrvhost::GdiHost;
using ktrvhost::HostOptions;

// Fill byte for the output buffer. The buffer is outBytes + 8 long, so the eight trailing copies
// show any write past the length the driver was given.
constexpr BYTE kSentinel = 0xEE;

// One ExtEscape call: the escape code and the input and output byte counts passed. The test
// expects the driver to answer code + inBytes.
struct EscapeCase {
  const char* name;
  int code;
  int inBytes;
  int outBytes;
};
// Gives gtest the case's name to print instead of a dump of the struct's bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class HostEscape : public HostTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(HostEscape, RoutedWithItsBuffersAndSizes) {
  const EscapeCase& c = GetParam();
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings()));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  // Input byte i holds i * 7 + 1 cut to a BYTE. For example bytes 0, 1 and 2 are 1, 8 and 15, and
  // byte 37 gives 260, which wraps to 4. The 300-byte case therefore repeats values.
  std::vector<BYTE> in(static_cast<std::size_t>(c.inBytes));
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<BYTE>(i * 7 + 1);
  std::vector<BYTE> out(static_cast<std::size_t>(c.outBytes) + 8, kSentinel);
  // A zero count goes with a null pointer, so zero-size cases check that the host accepts a
  // missing buffer when no bytes are named.
  int result = host.ExtEscape(c.code, c.inBytes, in.empty() ? nullptr : in.data(), c.outBytes,
                              c.outBytes ? out.data() : nullptr);
  // For example, SETCOPYCOUNT with 4 input bytes must return SETCOPYCOUNT + 4.
  EXPECT_EQ(result, c.code + c.inBytes) << "the driver's answer comes back";
  // at(0) throws if DrvEscape was never recorded, which gtest reports as a failure instead of
  // reading a missing call.
  FakeCall call = Calls(INDEX_DrvEscape).at(0);
  EXPECT_EQ(call.value, static_cast<ULONG>(c.code));
  EXPECT_EQ(call.size1, static_cast<ULONG>(c.inBytes));
  EXPECT_EQ(call.size2, static_cast<ULONG>(c.outBytes));
  EXPECT_EQ(call.flag, c.inBytes > 0) << "no input buffer without input";
  if (!in.empty()) {
    // The record keeps at most sizeof call.data input bytes, so only that prefix of the caller's
    // bytes is compared.
    EXPECT_EQ(std::memcmp(call.data, in.data(), std::min<std::size_t>(in.size(), sizeof call.data)), 0);
  }
  // The PDEV number 1 is the first PDEV enabled in this test, as the ResetDC tests number the old
  // and new PDEVs 1 and 2.
  EXPECT_EQ(call.pdev, 1u);
  // With a document open, the escape carries the device-managed surface.
  EXPECT_EQ(call.surfaceType, static_cast<ULONG>(STYPE_DEVICE));
  // Every byte the driver was allowed to write must hold 0xA0 plus its index. For SetCopyCount
  // that is bytes 0xA0 through 0xA3.
  for (int i = 0; i < c.outBytes; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0xA0 + i) << i;
  // The eight sentinel bytes from index outBytes on must be untouched.
  for (std::size_t i = static_cast<std::size_t>(c.outBytes); i < out.size(); ++i) EXPECT_EQ(out[i], kSentinel) << i;
  EXPECT_TRUE(host.EndDoc());
}

// The cases mix zero and nonzero sizes in each direction, including a case with neither input nor
// output.
INSTANTIATE_TEST_SUITE_P(Codes, HostEscape,
                         ::testing::Values(EscapeCase{"QueryEscSupport", QUERYESCSUPPORT, 2, 0},
                                           EscapeCase{"SetCopyCount", SETCOPYCOUNT, 4, 4},
                                           EscapeCase{"PassThrough", PASSTHROUGH, 4, 0},
                                           EscapeCase{"TransformBlock", 11040, 300, 0},
                                           EscapeCase{"ModelInfo", 4802, 0, 72},
                                           EscapeCase{"SpoolDataType", 11300, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// After EndDoc, Surface() is null, so the escape has only the PDEV to hand the driver.
TEST_F(HostTest, EscapesBetweenDocumentsNameThePdev) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings()));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  ASSERT_TRUE(host.EndDoc());
  ASSERT_EQ(host.Surface(), nullptr);
  DWORD copies = 3, answer = 0;
  EXPECT_EQ(host.ExtEscape(SETCOPYCOUNT, 4, &copies, 4, &answer), SETCOPYCOUNT + 4);
  FakeCall call = Calls(INDEX_DrvEscape).at(0);
  EXPECT_EQ(call.pdev, 1u) << "the record given to the driver leads to its PDEV";
}

// Three refused shapes: a negative input count, an input count with a null input buffer, and an
// output count with a null output buffer. Each returns -1.
TEST_F(HostTest, EscapeSizesWithoutBuffersAreRefused) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings()));
  BYTE buffer[4] = {};
  EXPECT_EQ(host.ExtEscape(SETCOPYCOUNT, -1, buffer, 0, nullptr), -1);
  EXPECT_EQ(host.ExtEscape(SETCOPYCOUNT, 4, nullptr, 0, nullptr), -1);
  EXPECT_EQ(host.ExtEscape(SETCOPYCOUNT, 4, buffer, 4, nullptr), -1);
  EXPECT_TRUE(Calls(INDEX_DrvEscape).empty());
}

// ---- Abort ------------------------------------------------------------------------------

struct AbortCase {
  const char* name;
  // Band height in rows. 0 gives a whole-page surface with no band walk, which is why the
  // BeforeSendPage case expects no DrvNextBand calls.
  LONG bandSize;
  int band;               // the band whose DrvNextBand sees the abort
  std::size_t nextBands;  // DrvNextBand calls made
};
void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class HostAbort : public HostTest, public ::testing::WithParamInterface<AbortCase> {};

// abortPage 2 leaves the first page alone. abortBand counts from 0, so band 0 stops the walk after
// one DrvNextBand and band 2 after three.
TEST_P(HostAbort, AbortedMidPageEndsTheJobAsAborted) {
  const AbortCase& c = GetParam();
  HostOptions options;
  options.abortPage = 2;
  options.abortBand = c.band;
  GdiHost host(options);
  // A 90-row page in 32-row bands gives three bands, starting at rows 0, 32 and 64.
  ASSERT_TRUE(Open(host, Settings(120, 90, c.bandSize)));
  ASSERT_TRUE(host.StartDoc(u"doc", hosttest::kJobFile));
  ASSERT_TRUE(host.StartPage() && host.EndPage()) << "the first page is not touched";
  EXPECT_FALSE(EngCheckAbort(nullptr));
  ASSERT_TRUE(host.StartPage());
  ASSERT_TRUE(host.FillRect(RECTL{0, 0, 120, 90}, ktrvhost::Brush::Solid(0)));
  // Counting from here limits the comparison with nextBands to the second page's walk.
  std::size_t before = Calls(INDEX_DrvNextBand).size();
  EXPECT_FALSE(host.EndPage());
  EXPECT_TRUE(host.Aborted());
  EXPECT_EQ(host.LastError(), "the job was aborted");
  EXPECT_EQ(Calls(INDEX_DrvNextBand).size() - before, c.nextBands);
  if (c.bandSize > 0) {
    // The DrvNextBand that saw the abort returned FALSE and ended the walk. A whole-page surface
    // makes no such call to inspect.
    EXPECT_FALSE(Calls(INDEX_DrvNextBand).back().result);
  }
  EXPECT_TRUE(EngCheckAbort(nullptr)) << "the engine answers from the host's abort flag";
  EXPECT_FALSE(host.StartPage());
  std::size_t endBefore = CallCount();
  EXPECT_FALSE(host.EndDoc()) << "an aborted job does not end well";
  // Only DrvEndDoc and DrvDisableSurface follow; no page is sent after the abort.
  EXPECT_EQ(Sequence(endBefore), "EndDoc DisableSurface");
  EXPECT_EQ(Calls(INDEX_DrvEndDoc).at(0).value, static_cast<ULONG>(ED_ABORTDOC));
  // Only the untouched first page reached the output.
  EXPECT_EQ(Pages().size(), 1u);
  ASSERT_TRUE(host.DeleteDC());
  EXPECT_FALSE(EngCheckAbort(nullptr)) << "the flag goes with the DC";
}

INSTANTIATE_TEST_SUITE_P(Points, HostAbort,
                         ::testing::Values(AbortCase{"FirstBand", 32, 0, 1}, AbortCase{"MiddleBand", 32, 1, 2},
                                           AbortCase{"LastBand", 32, 2, 3}, AbortCase{"BeforeSendPage", 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, AbortDocWithAPageOpen) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings()));
  // No job file is given, so the spooler's file name is read right after StartDoc so the test can
  // check it is deleted.
  ASSERT_TRUE(host.StartDoc(u"doc"));
  std::u16string spoolFile = platform::LastJobFile();
  ASSERT_TRUE(host.StartPage());
  ASSERT_TRUE(host.FillRect(RECTL{0, 0, 50, 50}, ktrvhost::Brush::Solid(0)));
  std::size_t before = CallCount();
  ASSERT_TRUE(host.AbortDoc());
  EXPECT_EQ(Sequence(before), "EndDoc DisableSurface") << "no band walk for an aborted page";
  // The fill drawn on the open page was never played to the driver.
  EXPECT_TRUE(Calls(INDEX_DrvBitBlt).empty());
  EXPECT_EQ(Calls(INDEX_DrvEndDoc).at(0).value, static_cast<ULONG>(ED_ABORTDOC));
  EXPECT_FALSE(WinFileExists(spoolFile)) << "the spooler drops the aborted job";
  EXPECT_FALSE(host.StartPage());
  // The next document starts afresh.
  ASSERT_TRUE(host.StartDoc(u"next", hosttest::kJobFile));
  // A new StartDoc clears the abort flag that AbortDoc left set.
  EXPECT_FALSE(EngCheckAbort(nullptr));
  ASSERT_TRUE(host.StartPage() && host.EndPage());
  EXPECT_TRUE(host.EndDoc());
}

}  // namespace
