// The printer data values a PDEV reads at enable, with their fall-backs.
#include <gtest/gtest.h>

#include <string>

#include "RenderTestSupport.h"

namespace {

using namespace rendertest;

// Each test changes the colour printer's stored data, then enables a PDEV through the fixture to
// see what was read; handles opened here are closed by the fixture's TearDown.
class PrinterData : public RenderTest {
 protected:
  // ASSERT_EQ inside this void helper ends only the helper on failure, not the calling test.
  void SetDword(LPCWSTR name, DWORD value) {
    HANDLE printer = OpenPrinter(kColourPrinter);
    ASSERT_EQ(SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  void SetString(LPCWSTR name, const std::u16string& value) {
    HANDLE printer = OpenPrinter(kColourPrinter);
    // The byte count includes the terminating null: "Courier New" is 11 units, so 12 × 2 = 24
    // bytes are stored.
    ASSERT_EQ(SetPrinterDataW(printer, name, REG_SZ, reinterpret_cast<LPBYTE>(const_cast<char16_t*>(value.c_str())),
                              static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
};

TEST_F(PrinterData, MissingValuesTakeTheirDefaults) {
  // The default font the printer's set-up stored, taken away.
  HANDLE printer = OpenPrinter(kColourPrinter);
  ASSERT_EQ(DeletePrinterDataW(printer, u"DefaultFont"), static_cast<DWORD>(ERROR_SUCCESS));
  auto e = Enable(kColourPrinter);
  ASSERT_TRUE(e && e->pdev);
  // With no Division or DrvComp value set, the PDEV takes division 0x80000 and compress 1.
  EXPECT_EQ(e->pdev->division, 0x80000u);
  EXPECT_EQ(e->pdev->compress, 1u);
  EXPECT_EQ(e->pdev->defaultFont[0], 0);
  EXPECT_EQ(e->devinfo.lfDefaultFont.lfFaceName[0], 0);
  Disable(e);
}

TEST_F(PrinterData, DivisionRange) {
  struct Case {
    DWORD stored, taken;
  } cases[] = {{0x8000, 0x80000}, {0x10000, 0x10000}, {0x100000, 0x100000}, {0x100001, 0x80000}};
  for (const Case& c : cases) {
    // Tags each failure with the stored value, since one test runs every case.
    SCOPED_TRACE(c.stored);
    SetDword(u"Division", c.stored);
    auto e = Enable(kColourPrinter);
    ASSERT_TRUE(e && e->pdev);
    EXPECT_EQ(e->pdev->division, c.taken);
    Disable(e);
  }
}

TEST_F(PrinterData, StringsAndTheDefaultFont) {
  SetString(u"DefaultFont", u"Courier New");
  SetString(u"ColorModule3", u"KTRVCMSU.DLL");
  SetString(u"CompressModule3", u"KTRVSQMU.DLL");
  // A stored DrvComp of 0 turns compress off, as checked below.
  SetDword(u"DrvComp", 0);
  auto e = Enable(kColourPrinter);
  ASSERT_TRUE(e && e->pdev);
  EXPECT_EQ(std::u16string(e->pdev->defaultFont), u"Courier New");
  // Matches the 24 bytes SetString stored, null included.
  EXPECT_EQ(e->pdev->defaultFontBytes, 24u);
  EXPECT_EQ(std::u16string(e->pdev->colorModuleName), u"KTRVCMSU.DLL");
  EXPECT_EQ(std::u16string(e->pdev->compressModuleName), u"KTRVSQMU.DLL");
  EXPECT_EQ(e->pdev->compress, 0u);
  EXPECT_EQ(std::u16string(e->devinfo.lfDefaultFont.lfFaceName), u"Courier New");
  EXPECT_EQ(e->devinfo.lfDefaultFont.lfCharSet, DEFAULT_CHARSET);
  Disable(e);
}

// A value longer than its field counts as missing.
TEST_F(PrinterData, TooLongStringsAreMissing) {
  // 33 units for DefaultFont and 32 for CompressModule3 are dropped, while 63 for ColorModule3 is
  // kept whole.
  SetString(u"DefaultFont", std::u16string(33, u'F'));
  SetString(u"CompressModule3", std::u16string(32, u'C'));
  SetString(u"ColorModule3", std::u16string(63, u'M'));
  auto e = Enable(kColourPrinter);
  ASSERT_TRUE(e && e->pdev);
  EXPECT_EQ(e->pdev->defaultFont[0], 0);
  EXPECT_EQ(e->pdev->compressModuleName[0], 0);
  EXPECT_EQ(std::u16string(e->pdev->colorModuleName), std::u16string(63, u'M'));
  Disable(e);
}

}  // namespace
