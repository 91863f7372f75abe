// DrvDeviceCapabilities of the installed interface DLL, called as the
// platform's DeviceCapabilities calls it: a count first, then a buffer of
// exactly that many entries. The expected lists come from the sample
// package's data files (package/data/README.md), not from the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "InstalledDriverTest.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

// Indices and layouts from the public DeviceCapabilities documentation.
enum : WORD {
  kFields = 1, kPapers = 2, kPaperSize = 3, kMinExtent = 4, kMaxExtent = 5, kBins = 6, kDuplex = 7, kSize = 8,
  kExtra = 9, kVersion = 10, kDriver = 11, kBinNames = 12, kEnumResolutions = 13, kFileDependencies = 14,
  kTrueType = 15, kPaperNames = 16, kOrientation = 17, kCopies = 18, kEmfCompliant = 20, kCollate = 22,
  kPrintRate = 26, kPrintRateUnit = 27, kMediaReady = 29, kStaple = 30, kPrintRatePpm = 31, kColorDevice = 32,
  kNup = 33,
};
constexpr DWORD kNotAnswered = 0xFFFFFFFF;
constexpr BYTE kSentinel = 0xAB;
constexpr DWORD kDriverDefault = 4;

// Bytes of one entry of the answers that fill a buffer; 0 for the others.
std::size_t EntryBytes(WORD index) {
  switch (index) {
    case kPapers:
    case kBins: return 2;
    case kPaperSize:
    case kEnumResolutions: return 8;
    case kBinNames: return 24 * 2;
    case kFileDependencies:
    case kPaperNames:
    case kMediaReady: return 64 * 2;
    default: return 0;
  }
}

constexpr const char16_t* kColour = u"Sample Colour Printer";
constexpr const char16_t* kA3 = u"Sample A3 Printer";
constexpr const char16_t* kMono = u"Sample Mono Printer";

using CapabilitiesFn = DWORD (*)(HANDLE, LPWSTR, WORD, PVOID, DEVMODEW*);
using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// A name slot of `chars` characters, terminated only when shorter.
std::u16string Slot(const BYTE* p, int chars) {
  std::u16string s(reinterpret_cast<const char16_t*>(p), static_cast<std::size_t>(chars));
  return s.substr(0, s.find(u'\0'));
}

class DeviceCapabilities : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    platform::SetUserDefaultLCID(0x0409);
    // Two papers of the user's own: one within every model's limits, one
    // long banner that only the A3 model's finisher sizes take.
    WriteSettingsIni(
        "[UserDefPaper]\r\nnumDefine=2\r\nPaperEntry=277,278,\r\nPaper277=A5 Wide,1480,2100,1,0\r\n"
        "Paper278=Banner,2100,9000,0,0\r\nUpdateNo=1\r\n");
    HMODULE ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(ui, nullptr);
    m_caps = reinterpret_cast<CapabilitiesFn>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDeviceCapabilities")));
    m_convert = reinterpret_cast<ConvertFn>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvConvertDevMode")));
    ASSERT_NE(m_caps, nullptr);
    ASSERT_NE(m_convert, nullptr);
  }
  void TearDown() override {
    for (auto& [name, h] : m_handles) ClosePrinter(h);
    m_handles.clear();
    InstalledDriverTest::TearDown();
  }

  HANDLE Printer(LPCWSTR name) {
    for (auto& [n, h] : m_handles)
      if (n == name) return h;
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name, &h, nullptr));
    m_handles.emplace_back(name, h);
    return h;
  }
  DWORD Ask(LPCWSTR printer, WORD index, void* out = nullptr, const DEVMODEW* dm = nullptr) {
    return m_caps(Printer(printer), const_cast<LPWSTR>(printer), index, out, const_cast<DEVMODEW*>(dm));
  }
  // The count, then the entries in a heap block of exactly that size.
  std::vector<BYTE> List(LPCWSTR printer, WORD index, const DEVMODEW* dm = nullptr) {
    const DWORD count = Ask(printer, index, nullptr, dm);
    if (count == kNotAnswered) return {};
    const std::size_t bytes = count * EntryBytes(index);
    std::unique_ptr<BYTE[]> block(new BYTE[bytes]);
    EXPECT_EQ(Ask(printer, index, block.get(), dm), count);
    return std::vector<BYTE>(block.get(), block.get() + bytes);
  }
  std::vector<WORD> Words(LPCWSTR printer, WORD index, const DEVMODEW* dm = nullptr) {
    std::vector<BYTE> b = List(printer, index, dm);
    std::vector<WORD> w(b.size() / 2);
    std::memcpy(w.data(), b.data(), w.size() * 2);
    return w;
  }
  std::vector<POINT> Points(LPCWSTR printer, WORD index, const DEVMODEW* dm = nullptr) {
    std::vector<BYTE> b = List(printer, index, dm);
    std::vector<POINT> p(b.size() / sizeof(POINT));
    std::memcpy(p.data(), b.data(), p.size() * sizeof(POINT));
    return p;
  }
  std::vector<std::u16string> Names(LPCWSTR printer, WORD index, const DEVMODEW* dm = nullptr) {
    std::vector<BYTE> b = List(printer, index, dm);
    const int chars = static_cast<int>(EntryBytes(index) / 2);
    std::vector<std::u16string> names;
    for (std::size_t at = 0; at + EntryBytes(index) <= b.size(); at += EntryBytes(index))
      names.push_back(Slot(b.data() + at, chars));
    return names;
  }
  std::vector<BYTE> DriverDefault(LPCWSTR printer) {
    std::vector<BYTE> dm(1864);
    LONG size = 1864;
    EXPECT_TRUE(
        m_convert(const_cast<LPWSTR>(printer), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), &size, kDriverDefault));
    return dm;
  }
  // The installed options as the settings pages store them: printer data
  // and, on this system version, the printer's INI section.
  void SetOption(LPCWSTR printer, LPCWSTR name, DWORD value) {
    ASSERT_EQ(SetPrinterDataW(Printer(printer), name, REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value),
              static_cast<DWORD>(ERROR_SUCCESS));
    if (std::u16string(name) == u"DeviceOption" || std::u16string(name) == u"SourceOption") {
      ASSERT_TRUE(WritePrivateProfileStringW((std::u16string(printer) + u", Device Option").c_str(), name,
                                             platform::Utf8ToUtf16(std::to_string(value)).c_str(), kSettingsIni));
    }
  }
  // Adds a user paper the way another process's settings pages do.
  void AddUserPaper(int id, const char16_t* value) {
    WCHAR entry[2048];
    GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", entry, 2048, kSettingsIni);
    const UINT n = GetPrivateProfileIntW(u"UserDefPaper", u"numDefine", 0, kSettingsIni);
    const UINT update = GetPrivateProfileIntW(u"UserDefPaper", u"UpdateNo", 0, kSettingsIni);
    const std::u16string idText = platform::Utf8ToUtf16(std::to_string(id));
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", (u"Paper" + idText).c_str(), value, kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", u"PaperEntry",
                                           (std::u16string(entry) + idText + u",").c_str(), kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", u"numDefine",
                                           platform::Utf8ToUtf16(std::to_string(n + 1)).c_str(), kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", u"UpdateNo",
                                           platform::Utf8ToUtf16(std::to_string(update + 1)).c_str(), kSettingsIni));
  }

  CapabilitiesFn m_caps = nullptr;
  ConvertFn m_convert = nullptr;
  std::vector<std::pair<std::u16string, HANDLE>> m_handles;
};

// The papers of each sample model on a US system with the package's
// installed options: the model's list (the colour and mono models take the
// inch list of the user's country), without paper 264, and with the A3
// model's finisher only the papers that may go to an output bin. Then the
// user papers within the model's limits: the package's common ones (500
// Photo 4 x 6; 501 is wider than any model without the finisher takes)
// ahead of the user's own.
const std::vector<WORD> kColourPapers = {1, 5, 14, 7, 9, 11, 13, 20, 37, 27, 28, 263, 256, 500, 277};
const std::vector<WORD> kA3Papers = {9, 8, 12, 11, 13, 1, 3, 5, 14, 7, 256, 500, 501, 277, 278};
const std::vector<WORD> kMonoPapers = {1, 5, 7, 9, 20, 27, 256, 500, 277};

TEST_F(DeviceCapabilities, CountAndFillAgreeForEveryIndex) {
  // Every index up to beyond the last the platform defines, and some it
  // never will, on every sample printer: the count of a call without a
  // buffer is what the same call with a buffer of exactly that size
  // answers and writes, and nothing is written past it (the heap block is
  // as large as the count says, for the sanitizer; a second one carries a
  // sentinel tail).
  std::vector<WORD> indices;
  for (WORD i = 0; i <= 40; ++i) indices.push_back(i);
  for (WORD i : {100, 256, 0x7FFF, 0xFFFF}) indices.push_back(i);
  for (LPCWSTR printer : {kColour, kA3, kMono}) {
    for (WORD index : indices) {
      SCOPED_TRACE(U8(printer) + ", index " + std::to_string(index));
      const DWORD count = Ask(printer, index);
      const std::size_t entry = EntryBytes(index);
      const std::size_t bytes = count == kNotAnswered ? 0 : count * entry;
      std::unique_ptr<BYTE[]> exact(new BYTE[bytes]);
      EXPECT_EQ(Ask(printer, index, exact.get()), count);
      std::vector<BYTE> padded(bytes + 256, kSentinel);
      EXPECT_EQ(Ask(printer, index, padded.data()), count);
      EXPECT_TRUE(std::all_of(padded.begin() + static_cast<std::ptrdiff_t>(bytes), padded.end(),
                              [](BYTE b) { return b == kSentinel; }));
      if (entry == 0) {
        EXPECT_EQ(padded[0], kSentinel) << "a single value writes nothing";
      }
    }
  }
}

TEST_F(DeviceCapabilities, SingleValuesOfTheSampleModels) {
  struct Case {
    LPCWSTR printer;
    WORD index;
    DWORD value;
  } cases[] = {
      {kColour, kSize, 220},          {kColour, kExtra, 1644},        {kColour, kVersion, 0x401},
      {kColour, kDriver, 0x500},      {kColour, kCopies, 999},        {kColour, kColorDevice, 1},
      {kColour, kNup, 0},             {kColour, kPrintRateUnit, 1},   {kColour, kEmfCompliant, 1},
      {kColour, kCollate, 1},         {kColour, kFileDependencies, 0},
      // wPPM, with the colour model's site file raising it to 28.
      {kColour, kPrintRate, 28},      {kColour, kPrintRatePpm, 28},   {kA3, kPrintRate, 36},
      {kMono, kPrintRatePpm, 20},
      // ResidentFont gives every TrueType way, its absence bitmaps only.
      {kColour, kTrueType, 15},       {kA3, kTrueType, 15},           {kMono, kTrueType, 1},
      // The installed options of the package: duplex units on the colour
      // and A3 models, a finisher on the A3 model only.
      {kColour, kDuplex, 1},          {kA3, kDuplex, 1},              {kMono, kDuplex, 0},
      {kColour, kStaple, 0},          {kA3, kStaple, 1},              {kMono, kStaple, 0},
      // Custom-size limits in 0.1 mm, width low and length high: the
      // free-size set, and the A3 model's finisher set.
      {kColour, kMinExtent, 900 | (1480u << 16)},   {kColour, kMaxExtent, 2159 | (3556u << 16)},
      {kA3, kMinExtent, 1000 | (1480u << 16)},      {kA3, kMaxExtent, 2970 | (12000u << 16)},
      {kMono, kMinExtent, 762 | (1270u << 16)},
      // Answered by no model.
      {kColour, 19, kNotAnswered},    {kA3, 21, kNotAnswered},        {kMono, 23, kNotAnswered},
      {kColour, 24, kNotAnswered},    {kColour, 25, kNotAnswered},    {kColour, 28, kNotAnswered},
      {kColour, 34, kNotAnswered},    {kColour, 35, kNotAnswered},    {kColour, 0, kNotAnswered},
      {kColour, 36, kNotAnswered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.printer) + ", index " + std::to_string(c.index));
    EXPECT_EQ(Ask(c.printer, c.index), c.value);
  }
}

// Landscape is turned by 90 degrees while the DEVMODE's landscape direction
// is set (the sample models' default), by 270 otherwise.
TEST_F(DeviceCapabilities, OrientationFollowsTheLandscapeDirection) {
  std::vector<BYTE> b = DriverDefault(kColour);
  auto* privatePart = b.data() + 220;
  int16_t direction = 0;
  std::memcpy(&direction, privatePart + 0x24C, sizeof direction);
  EXPECT_EQ(direction, 1);
  EXPECT_EQ(Ask(kColour, kOrientation, nullptr, reinterpret_cast<DEVMODEW*>(b.data())), 90u);
  direction = 0;
  std::memcpy(privatePart + 0x24C, &direction, sizeof direction);
  EXPECT_EQ(Ask(kColour, kOrientation, nullptr, reinterpret_cast<DEVMODEW*>(b.data())), 270u);
}

// EMF spooling is claimed from version 4 on (and by a 3.95 spooler);
// collation is left unanswered only on version 4.
TEST_F(DeviceCapabilities, EmfAndCollateFollowTheSystemVersion) {
  struct Case {
    DWORD major, minor;
    DWORD emf, collate;
  } cases[] = {
      {3, 51, kNotAnswered, 1}, {3, 95, 1, 1}, {4, 0, 1, kNotAnswered}, {4, 10, 1, kNotAnswered},
      {5, 1, 1, 1},             {6, 0, 1, 1},  {10, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    platform::SetVersion(c.major, c.minor);
    EXPECT_EQ(Ask(kColour, kEmfCompliant), c.emf);
    EXPECT_EQ(Ask(kColour, kCollate), c.collate);
  }
}

TEST_F(DeviceCapabilities, PapersOfTheSampleModels) {
  struct Case {
    LPCWSTR printer;
    const std::vector<WORD>& papers;
  } cases[] = {{kColour, kColourPapers}, {kA3, kA3Papers}, {kMono, kMonoPapers}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.printer));
    EXPECT_EQ(Words(c.printer, kPapers), c.papers);
    std::vector<POINT> sizes = Points(c.printer, kPaperSize);
    std::vector<std::u16string> names = Names(c.printer, kPaperNames);
    ASSERT_EQ(sizes.size(), c.papers.size());
    ASSERT_EQ(names.size(), c.papers.size());
    for (std::size_t i = 0; i < c.papers.size(); ++i) {
      SCOPED_TRACE(c.papers[i]);
      EXPECT_FALSE(names[i].empty());
      EXPECT_GT(sizes[i].x, 0);
      EXPECT_GT(sizes[i].y, 0);
    }
  }
  // Sizes and names by paper, in the same order as the ids.
  std::vector<POINT> sizes = Points(kColour, kPaperSize);
  std::vector<std::u16string> names = Names(kColour, kPaperNames);
  auto at = [&](WORD id) {
    return static_cast<std::size_t>(std::find(kColourPapers.begin(), kColourPapers.end(), id) - kColourPapers.begin());
  };
  EXPECT_EQ(names[at(1)], u"Letter");
  EXPECT_EQ(sizes[at(1)].x, 2159);
  EXPECT_EQ(sizes[at(1)].y, 2794);
  EXPECT_EQ(names[at(9)], u"A4");
  EXPECT_EQ(sizes[at(9)].x, 2100);
  EXPECT_EQ(sizes[at(9)].y, 2970);
  // A custom-size entry shows the DEVMODE's custom size, in the model's
  // display unit; a user paper its own size and text.
  EXPECT_EQ(names[at(256)], u"Custom Size 215.9 x 279.4mm");
  EXPECT_EQ(sizes[at(256)].x, 2159);
  EXPECT_EQ(names[at(277)], u"A5 Wide 148.0 x 210.0mm");
  EXPECT_EQ(sizes[at(277)].x, 1480);
  EXPECT_EQ(sizes[at(277)].y, 2100);
  EXPECT_EQ(Names(kMono, kPaperNames)[6], u"Custom Size 8.50 x 11.00inch");
}

TEST_F(DeviceCapabilities, FinisherHidesPapersWithoutAnOutputBinAndPaper264IsNeverListed) {
  // With the finisher the A3 model's papers whose tray word names no
  // stacker-down or finisher bin disappear, 264 (custom envelope) among
  // them: the count comes from the same walk as the entries, so it is not
  // reduced twice for it.
  EXPECT_EQ(Ask(kA3, kPapers), kA3Papers.size());
  EXPECT_EQ(Ask(kA3, kPaperNames), kA3Papers.size());
  EXPECT_EQ(Ask(kA3, kPaperSize), kA3Papers.size());

  // Without it every paper of the list but 264 is offered, and the user
  // papers are those of the free-size limits (the banner is too long).
  SetOption(kA3, u"DeviceOption", 0x2A);
  const std::vector<WORD> all = {9, 8, 12, 11, 70, 13, 43, 82, 73, 74, 91, 1, 3, 5, 14, 7, 27, 28, 20, 37, 263, 256,
                                 500, 501, 277};
  EXPECT_EQ(Words(kA3, kPapers), all);
  EXPECT_EQ(Names(kA3, kPaperNames).size(), all.size());
  EXPECT_EQ(Points(kA3, kPaperSize).size(), all.size());
  EXPECT_EQ(Ask(kA3, kStaple), 0u);
  EXPECT_EQ(Ask(kA3, kMaxExtent), 2970 | (4318u << 16));
  for (LPCWSTR printer : {kColour, kA3, kMono}) {
    std::vector<WORD> papers = Words(printer, kPapers);
    EXPECT_EQ(std::count(papers.begin(), papers.end(), 264), 0) << U8(printer);
  }
}

TEST_F(DeviceCapabilities, UserPapersFollowTheModelsPapers) {
  AddUserPaper(279, u"Postcard Wide,1480,1500,0,0");
  std::vector<WORD> papers = Words(kColour, kPapers);
  std::vector<WORD> expected = kColourPapers;
  expected.push_back(279);
  EXPECT_EQ(papers, expected);
  std::vector<std::u16string> names = Names(kColour, kPaperNames);
  EXPECT_EQ(names.back(), u"Postcard Wid 148.0 x 150.0mm");
  std::vector<POINT> sizes = Points(kColour, kPaperSize);
  EXPECT_EQ(sizes.back().x, 1480);
  EXPECT_EQ(sizes.back().y, 1500);
}

TEST_F(DeviceCapabilities, ATableThatGrowsBetweenSizingAndFillingCannotOverflow) {
  // An application sizes its buffers, another process adds a user paper,
  // the application fills: it gets what it sized for, in blocks of exactly
  // that size.
  const DWORD n = Ask(kColour, kPapers);
  ASSERT_EQ(n, kColourPapers.size());
  AddUserPaper(279, u"Postcard Wide,1480,1500,0,0");
  for (WORD index : {kPapers, kPaperSize, kPaperNames}) {
    SCOPED_TRACE(index);
    std::unique_ptr<BYTE[]> exact(new BYTE[n * EntryBytes(index)]);
    EXPECT_EQ(Ask(kColour, index, exact.get()), n);
    if (index == kPapers) {
      std::vector<WORD> ids(n);
      std::memcpy(ids.data(), exact.get(), n * 2);
      EXPECT_EQ(ids, kColourPapers);
    }
  }
  // Sizing again shows the new paper.
  std::vector<WORD> expected = kColourPapers;
  expected.push_back(279);
  EXPECT_EQ(Words(kColour, kPapers), expected);

  // A table that shrinks gives fewer entries than were sized for, and says
  // so.
  const DWORD grown = Ask(kColour, kPapers);
  WritePrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"500,501,277,", kSettingsIni);
  WritePrivateProfileStringW(u"UserDefPaper", u"numDefine", u"3", kSettingsIni);
  WritePrivateProfileStringW(u"UserDefPaper", u"UpdateNo", u"100", kSettingsIni);
  std::vector<BYTE> buffer(grown * 2, kSentinel);
  EXPECT_EQ(Ask(kColour, kPapers, buffer.data()), grown - 1);
  EXPECT_EQ(buffer[(grown - 1) * 2], kSentinel);
}

TEST_F(DeviceCapabilities, TheBoundFollowsTheSizingCallOfTheSameThreadElseTheLastOne) {
  const DWORD n = Ask(kColour, kPapers);
  AddUserPaper(279, u"Postcard Wide,1480,1500,0,0");
  // Another thread sizes after the growth: its own fill gets everything...
  DWORD otherCount = 0, otherFilled = 0;
  std::thread([&] {
    otherCount = Ask(kColour, kPapers);
    std::unique_ptr<BYTE[]> b(new BYTE[otherCount * 2]);
    otherFilled = Ask(kColour, kPapers, b.get());
  }).join();
  EXPECT_EQ(otherCount, n + 1);
  EXPECT_EQ(otherFilled, n + 1);
  // ...while this thread's fill stays within what it sized for.
  std::unique_ptr<BYTE[]> mine(new BYTE[n * 2]);
  EXPECT_EQ(Ask(kColour, kPapers, mine.get()), n);
  // A thread that never sized is held to the last sizing of any thread.
  AddUserPaper(280, u"Square,1500,1500,0,0");
  DWORD unsized = 0;
  std::unique_ptr<BYTE[]> theirs(new BYTE[(n + 1) * 2]);
  std::thread([&] { unsized = Ask(kColour, kPapers, theirs.get()); }).join();
  EXPECT_EQ(unsized, n + 1);
}

TEST_F(DeviceCapabilities, BinsFollowTheInstalledTrays) {
  // The colour model's sources: automatic (7), manual (4), tray 1 (1),
  // trays 2-5 (259-262) and the multipurpose tray (258); then its paper
  // types.
  const std::vector<WORD> types = {512, 517, 513, 516, 518, 519, 515, 514};
  struct Case {
    DWORD sourceOption;
    std::vector<WORD> sources;
  } cases[] = {
      {0x000, {7, 4, 1}},
      {0x001, {7, 4, 1, 259}},
      {0x002, {7, 4, 1, 259, 260}},
      {0x004, {7, 4, 1, 259, 260, 261, 262}},
      {0x100, {7, 4, 1, 258}},
      {0x103, {7, 4, 1, 259, 260, 261, 258}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sourceOption);
    SetOption(kColour, u"SourceOption", c.sourceOption);
    std::vector<WORD> expected = c.sources;
    expected.insert(expected.end(), types.begin(), types.end());
    EXPECT_EQ(Words(kColour, kBins), expected);
    std::vector<std::u16string> names = Names(kColour, kBinNames);
    ASSERT_EQ(names.size(), expected.size());
    EXPECT_EQ(names[0], u"Automatically Select");
    EXPECT_EQ(names[1], u"Manual Feed");
    EXPECT_EQ(names[2], u"Tray 1");
    if (c.sourceOption & 0x7) {
      EXPECT_EQ(names[3], u"Tray 2");
    }
    EXPECT_EQ(names[c.sources.size()], u"Plain");
  }
}

// A source name of 24 characters fills its slot and has no terminator; a
// longer one is cut to the slot. Neither runs into the next name.
TEST_F(DeviceCapabilities, BinNamesFillTheirSlots) {
  std::error_code error;
  std::filesystem::copy_file(std::string(KTRV_TEST_MODULE_DIR) + "/KTRVTEST_LONGNAMES.DLL",
                             platform::MapPath(DriverFile(u"KTRVSLOC.DLL")),
                             std::filesystem::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();
  const std::vector<BYTE> slots = List(kColour, kBinNames);
  ASSERT_GE(slots.size(), 3 * EntryBytes(kBinNames));
  auto slot = [&](int i) {
    return std::u16string(reinterpret_cast<const char16_t*>(slots.data() + i * EntryBytes(kBinNames)), 24);
  };
  EXPECT_EQ(Words(kColour, kBins).at(1), 4);
  EXPECT_EQ(slot(0), std::u16string(u"Automatically Select\0\0\0\0", 24));
  EXPECT_EQ(slot(1), u"Manual Feed Slot (Front)");
  EXPECT_EQ(slot(2), u"Tray 1 Below The Front C");
}

TEST_F(DeviceCapabilities, ResolutionsOnlyForAModelWithADpiDefault) {
  // The mono model's default quality is 600 dpi: quality -2, which it does
  // not offer, stands for that default, and -1 is 300 dpi.
  std::vector<BYTE> b = List(kMono, kEnumResolutions);
  ASSERT_EQ(b.size(), 16u);
  LONG xy[4];
  std::memcpy(xy, b.data(), sizeof xy);
  EXPECT_EQ(std::vector<LONG>(xy, xy + 4), (std::vector<LONG>{600, 600, 300, 300}));
  // The others default to a quality index and list none.
  for (LPCWSTR printer : {kColour, kA3}) {
    std::vector<BYTE> out(64, kSentinel);
    EXPECT_EQ(Ask(printer, kEnumResolutions, out.data()), kNotAnswered) << U8(printer);
    EXPECT_EQ(out[0], kSentinel);
  }
}

TEST_F(DeviceCapabilities, MediaReadyFollowsTheUsersCountry) {
  EXPECT_EQ(Names(kColour, kMediaReady), std::vector<std::u16string>{u"Letter 8.5 x 11in"});
  platform::SetUserDefaultLCID(0x0407);
  EXPECT_EQ(Names(kColour, kMediaReady), std::vector<std::u16string>{u"A4 210 x 297mm"});
  // The model without a Japanese list takes the millimetre list there.
  std::vector<WORD> papers = Words(kColour, kPapers);
  EXPECT_EQ(papers.front(), 9);
}

TEST_F(DeviceCapabilities, TheCallersDevmodeComesBeforeThePrintersOwn) {
  auto customSize = [&](const DEVMODEW* dm) {
    std::vector<WORD> ids = Words(kColour, kPapers, dm);
    std::vector<POINT> sizes = Points(kColour, kPaperSize, dm);
    const auto at = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), 256) - ids.begin());
    return at < sizes.size() ? std::make_pair(sizes[at].x, sizes[at].y) : std::make_pair(LONG{-1}, LONG{-1});
  };
  auto withCustomSize = [&](short width, short length) {
    std::vector<BYTE> b = DriverDefault(kColour);
    auto* dm = reinterpret_cast<DEVMODEW*>(b.data());
    dm->dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    dm->dmPaperSize = DMPAPER_USER;
    dm->dmPaperWidth = width;
    dm->dmPaperLength = length;
    return b;
  };
  EXPECT_EQ(customSize(nullptr), std::make_pair(LONG{2159}, LONG{2794}));

  // The printer's own DEVMODE counts without one from the caller.
  std::vector<BYTE> own = withCustomSize(1600, 2600);
  PRINTER_INFO_8W info8{reinterpret_cast<DEVMODEW*>(own.data())};
  ASSERT_TRUE(SetPrinterW(Printer(kColour), 8, reinterpret_cast<LPBYTE>(&info8), 0));
  EXPECT_EQ(customSize(nullptr), std::make_pair(LONG{1600}, LONG{2600}));
  std::vector<std::u16string> names = Names(kColour, kPaperNames);
  EXPECT_NE(std::find(names.begin(), names.end(), u"Custom Size 160.0 x 260.0mm"), names.end());

  // The caller's comes first.
  std::vector<BYTE> callers = withCustomSize(1500, 2500);
  EXPECT_EQ(customSize(reinterpret_cast<DEVMODEW*>(callers.data())), std::make_pair(LONG{1500}, LONG{2500}));

  // A printer DEVMODE made from other model data is not merged.
  own[220 + 0x358 + 4] ^= 0x1;  // another default-file version
  ASSERT_TRUE(SetPrinterW(Printer(kColour), 8, reinterpret_cast<LPBYTE>(&info8), 0));
  EXPECT_EQ(customSize(nullptr), std::make_pair(LONG{2159}, LONG{2794}));

  // The answers taken straight from the merged DEVMODE.
  std::vector<BYTE> fields = DriverDefault(kColour);
  EXPECT_EQ(Ask(kColour, kFields, nullptr, reinterpret_cast<DEVMODEW*>(fields.data())),
            reinterpret_cast<DEVMODEW*>(fields.data())->dmFields);
}

TEST_F(DeviceCapabilities, AQueryWritesNoPrinterDataWhenEveryValueIsThere) {
  // The model's data loaded first: building it imports the package's
  // common papers and watermarks into the settings INI.
  std::vector<BYTE> callers = DriverDefault(kA3);
  ASSERT_EQ(Ask(kA3, kPapers), kA3Papers.size());
  // Every installed option present, none equal to the model's defaults.
  SetOption(kA3, u"DeviceOption", 0x20);
  SetOption(kA3, u"SourceOption", 0x101);
  SetOption(kA3, u"EnvDocContents", 1);
  SetOption(kA3, u"EnvWarningDisplay", 0);
  const std::string ini = ReadWinFile(kSettingsIni);
  // A store through either call would take these faults; the probes below
  // find them still waiting.
  platform::InjectFault("SetPrinterDataW", ERROR_SHARING_VIOLATION, 0, 1);
  platform::InjectFault("WritePrivateProfileStringW", ERROR_SHARING_VIOLATION, 0, 1);
  for (WORD index : {kPapers, kPaperNames, kPaperSize, kBins, kBinNames, kDuplex, kStaple, kMinExtent, kCopies})
    for (const DEVMODEW* dm : {static_cast<const DEVMODEW*>(nullptr), reinterpret_cast<const DEVMODEW*>(callers.data())})
      List(kA3, index, dm);
  // The stored options are the ones answered: no duplex unit or finisher,
  // one optional tray (259) and the tray-4 slot, which this model's sources
  // do not use.
  EXPECT_EQ(Ask(kA3, kStaple), 0u);
  EXPECT_EQ(Ask(kA3, kDuplex), 0u);
  EXPECT_EQ(Words(kA3, kBins), (std::vector<WORD>{7, 4, 1, 259, 512, 517, 513, 516, 518, 519, 515, 514, 520}));
  DWORD probe = 7;
  EXPECT_EQ(SetPrinterDataW(Printer(kA3), u"Probe", REG_DWORD, reinterpret_cast<LPBYTE>(&probe), sizeof probe),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(WritePrivateProfileStringW(u"Probe", u"Probe", u"1", kSettingsIni));
  platform::ClearFaults();
  EXPECT_EQ(ReadWinFile(kSettingsIni), ini);
}

TEST_F(DeviceCapabilities, AFreshPrinterGetsItsModelsOptionsNotTheCallers) {
  // No option stored yet: the first query stores the model's defaults,
  // whatever the application's DEVMODE says.
  for (LPCWSTR name : {u"DeviceOption", u"SourceOption", u"EnvDocContents", u"EnvWarningDisplay"})
    DeletePrinterDataW(Printer(kMono), name);
  std::vector<BYTE> callers = DriverDefault(kMono);
  auto* p = callers.data() + 220;
  const WORD lie = 0x2B;
  std::memcpy(p + 0x2CA, &lie, 2);  // DeviceOption: everything installed
  EXPECT_EQ(Ask(kMono, kDuplex, nullptr, reinterpret_cast<DEVMODEW*>(callers.data())), 0u);
  DWORD type = 0, value = 0xFFFF, needed = 0;
  ASSERT_EQ(GetPrinterDataW(Printer(kMono), u"DeviceOption", &type, reinterpret_cast<LPBYTE>(&value), sizeof value,
                            &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(value & 0x9u, 0u);  // neither finisher nor duplex unit
}

TEST_F(DeviceCapabilities, AnUnreadablePrinterAnswersZero) {
  for (WORD index : {WORD{kPapers}, WORD{kCopies}, WORD{kFields}, WORD{19}}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(m_caps(nullptr, const_cast<LPWSTR>(kColour), index, nullptr, nullptr), 0u);
  }
  platform::InjectFault("GetPrinterW", ERROR_ACCESS_DENIED, 0, -1);
  EXPECT_EQ(Ask(kColour, kPapers), 0u);
  platform::ClearFaults();
  EXPECT_EQ(Ask(kColour, kPapers), kColourPapers.size());
}

TEST_F(DeviceCapabilities, PrintersOfOneModelKeepTheirOwnFinisherWhileQueriedTogether) {
  // A second A3 printer without the finisher, asked at the same time as
  // the first: each sees its own papers and limits throughout.
  const std::u16string name = u"Second A3 Printer";
  ASSERT_TRUE(AddPrinter(name, u"ZEV STRATAFAX C3620"));
  SetOption(name.c_str(), u"DeviceOption", 0x2A);
  const DWORD without = Ask(name.c_str(), kPapers);
  ASSERT_EQ(without, 25u);

  std::atomic<int> wrong{0};
  auto run = [&](LPCWSTR printer, DWORD papers, DWORD maxExtent) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(printer, &h, nullptr)) {
      ++wrong;
      return;
    }
    for (int i = 0; i < 30; ++i) {
      const DWORD n = m_caps(h, const_cast<LPWSTR>(printer), kPapers, nullptr, nullptr);
      std::unique_ptr<BYTE[]> b(new BYTE[n * 2]);
      if (n != papers || m_caps(h, const_cast<LPWSTR>(printer), kPapers, b.get(), nullptr) != papers) ++wrong;
      if (m_caps(h, const_cast<LPWSTR>(printer), kMaxExtent, nullptr, nullptr) != maxExtent) ++wrong;
    }
    ClosePrinter(h);
  };
  std::thread a(run, kA3, static_cast<DWORD>(kA3Papers.size()), 2970 | (12000u << 16));
  std::thread b(run, name.c_str(), without, 2970 | (4318u << 16));
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
