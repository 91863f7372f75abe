// DocumentPropertiesW, as an application calls it, through the installed
// interface DLL's DrvDocumentPropertySheets without a sheet: the size, the
// printer's settings, and the application's DEVMODE merged into them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "platform/Control.h"
#include "platform/DocumentProperties.h"
#include "platform/Win32.h"

namespace {

constexpr std::size_t kFull = 1864;
constexpr std::size_t kStampAt = 220 + 0x358;
constexpr const char16_t* kA3 = u"Sample A3 Printer";

class DocumentProperties : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    platform::SetUserDefaultLCID(0x0409);
    WriteSettingsIni(
        "[UserDefPaper]\r\nnumDefine=2\r\nPaperEntry=277,278,\r\nPaper277=A5 Wide,1480,2100,1,0\r\n"
        "Paper278=Banner,2100,9000,0,0\r\nUpdateNo=1\r\n");
  }
  void TearDown() override {
    if (m_printer) ClosePrinter(m_printer);
    InstalledDriverTest::TearDown();
  }
  HANDLE Printer() {
    if (!m_printer) {
      EXPECT_TRUE(OpenPrinterW(m_name.c_str(), &m_printer, nullptr));
    }
    return m_printer;
  }
  // The printer's settings as an application first gets them.
  std::vector<BYTE> Current() {
    std::vector<BYTE> out(kFull);
    EXPECT_EQ(DocumentPropertiesW(nullptr, Printer(), m_name.data(), Dm(out), nullptr, DM_OUT_BUFFER), IDOK);
    return out;
  }
  // The application's DEVMODE merged into them.
  std::vector<BYTE> Merge(std::vector<BYTE> in) {
    std::vector<BYTE> out(kFull, 0xEE);
    EXPECT_EQ(DocumentPropertiesW(nullptr, Printer(), m_name.data(), Dm(out), Dm(in), DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    return out;
  }
  static DEVMODEW* Dm(std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }
  static const DEVMODEW* Dm(const std::vector<BYTE>& b) { return reinterpret_cast<const DEVMODEW*>(b.data()); }

  std::u16string m_name = kPrinter;
  HANDLE m_printer = nullptr;
};

TEST_F(DocumentProperties, SizeThenTheDriversSettings) {
  EXPECT_EQ(DocumentPropertiesW(nullptr, Printer(), m_name.data(), nullptr, nullptr, 0), static_cast<LONG>(kFull));
  // Without a handle the printer is opened by its name.
  EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, m_name.data(), nullptr, nullptr, 0), static_cast<LONG>(kFull));
  const std::vector<BYTE> dm = Current();
  EXPECT_EQ(Dm(dm)->dmSize, 220);
  EXPECT_EQ(Dm(dm)->dmDriverExtra, 1644);
  EXPECT_EQ(Dm(dm)->dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dm.data() + 220 + 0x258)), kModel);
  WORD stamp[4];
  std::memcpy(stamp, dm.data() + kStampAt, sizeof stamp);
  EXPECT_NE(stamp[2], 0) << "stamped with the model data in use";
}

// A paper chosen by id alone gets its own size: a user paper from the
// user-paper table, a common one the package brings, a listed paper its
// list size; a custom size the application gives within the limits.
TEST_F(DocumentProperties, PapersGetTheirOwnSize) {
  struct Case {
    const char16_t* printer;
    short paper;
    short width, length;  // given with DM_PAPERWIDTH | DM_PAPERLENGTH when nonzero
    short expectPaper, expectWidth, expectLength;
  } cases[] = {
      {kPrinter, 277, 0, 0, 277, 1480, 2100},
      {kPrinter, 500, 0, 0, 500, 1016, 1524},
      {kPrinter, DMPAPER_A5, 0, 0, DMPAPER_A5, 1480, 2100},
      {kPrinter, 256, 1200, 1800, 256, 1200, 1800},
      {kA3, 278, 0, 0, 278, 2100, 9000},
      {kA3, DMPAPER_A3, 0, 0, DMPAPER_A3, 2970, 4200},
      // An id nothing knows gets the default paper with its size.
      {kPrinter, 999, 0, 0, DMPAPER_LETTER, 2159, 2794},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.paper));
    if (m_printer) ClosePrinter(m_printer);
    m_printer = nullptr;
    m_name = c.printer;
    std::vector<BYTE> in = Current();
    Dm(in)->dmFields |= DM_PAPERSIZE;
    Dm(in)->dmPaperSize = c.paper;
    if (c.width) {
      Dm(in)->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
      Dm(in)->dmPaperWidth = c.width;
      Dm(in)->dmPaperLength = c.length;
    }
    const std::vector<BYTE> out = Merge(in);
    EXPECT_EQ(Dm(out)->dmPaperSize, c.expectPaper);
    EXPECT_EQ(Dm(out)->dmPaperWidth, c.expectWidth);
    EXPECT_EQ(Dm(out)->dmPaperLength, c.expectLength);
  }
}

// An application's older record keeps its layout; its public members are
// merged, its private part (there is none in 188 bytes) is not asked for.
TEST_F(DocumentProperties, TheOutputTakesTheCallersLayout) {
  std::vector<BYTE> in(188);
  DEVMODEW* dm = Dm(in);
  dm->dmSize = 188;
  dm->dmSpecVersion = 0x320;
  dm->dmFields = DM_ORIENTATION | DM_COPIES;
  dm->dmOrientation = DMORIENT_LANDSCAPE;
  dm->dmCopies = 3;
  const std::vector<BYTE> out = Merge(in);
  EXPECT_EQ(Dm(out)->dmSize, 188);
  EXPECT_EQ(Dm(out)->dmSpecVersion, 0x320);
  EXPECT_EQ(Dm(out)->dmDriverExtra, 0);
  EXPECT_EQ(Dm(out)->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(Dm(out)->dmCopies, 3);
  EXPECT_EQ(out[188], 0xEE) << "nothing written past the caller's layout";
}

// A stored DEVMODE made from other model data is replaced by a fresh
// default when an output is asked for, and does not reach the result.
TEST_F(DocumentProperties, AStaleStoredDevmodeIsRenewed) {
  std::vector<BYTE> stale = Current();
  Dm(stale)->dmFields |= DM_COPIES;
  Dm(stale)->dmCopies = 7;
  stale[kStampAt + 4] ^= 1;
  PRINTER_INFO_8W info8{Dm(stale)};
  ASSERT_TRUE(SetPrinterW(Printer(), 8, reinterpret_cast<LPBYTE>(&info8), 0));
  const std::vector<BYTE> out = Current();
  EXPECT_EQ(Dm(out)->dmCopies, 1);
  DWORD needed = 0;
  GetPrinterW(Printer(), 8, nullptr, 0, &needed);
  std::vector<BYTE> stored(needed);
  ASSERT_TRUE(GetPrinterW(Printer(), 8, stored.data(), needed, &needed));
  const DEVMODEW* now = reinterpret_cast<const PRINTER_INFO_8W*>(stored.data())->pDevMode;
  ASSERT_NE(now, nullptr);
  WORD words[4], current[4];
  std::memcpy(words, reinterpret_cast<const BYTE*>(now) + kStampAt, sizeof words);
  std::memcpy(current, out.data() + kStampAt, sizeof current);
  EXPECT_EQ(std::memcmp(words, current, sizeof words), 0);

  // A stored DEVMODE with the current stamp is merged.
  std::vector<BYTE> fresh = out;
  Dm(fresh)->dmCopies = 4;
  info8.pDevMode = Dm(fresh);
  ASSERT_TRUE(SetPrinterW(Printer(), 8, reinterpret_cast<LPBYTE>(&info8), 0));
  EXPECT_EQ(Dm(Current())->dmCopies, 4);
}

// The user's own default (PRINTER_INFO_9, as the sheet's --save stores it)
// is what an application that gives no settings gets, the driver's private
// part with it; an application's own settings still win, and the printer's
// default is left as it was. Without one, the printer's default again.
TEST_F(DocumentProperties, TheUsersDefaultIsWhatAnApplicationGets) {
  constexpr std::size_t kPinAt = 220 + 724;
  const std::vector<BYTE> global = Current();
  std::vector<BYTE> mine = global;
  Dm(mine)->dmPaperSize = DMPAPER_LEGAL;
  Dm(mine)->dmFields |= DM_PAPERSIZE;
  Dm(mine)->dmCopies = 2;
  const std::int32_t pin = 4711;
  std::memcpy(mine.data() + kPinAt, &pin, sizeof pin);
  mine = Merge(mine);
  PRINTER_INFO_9W info9{Dm(mine)};
  ASSERT_TRUE(SetPrinterW(Printer(), 9, reinterpret_cast<LPBYTE>(&info9), 0));

  const std::vector<BYTE> got = Current();
  EXPECT_EQ(got, mine);
  std::int32_t gotPin = 0;
  std::memcpy(&gotPin, got.data() + kPinAt, sizeof gotPin);
  EXPECT_EQ(gotPin, pin);
  std::vector<BYTE> app(188);
  Dm(app)->dmSize = 188;
  Dm(app)->dmFields = DM_COPIES;
  Dm(app)->dmCopies = 5;
  const std::vector<BYTE> merged = Merge(app);
  EXPECT_EQ(Dm(merged)->dmCopies, 5);
  DWORD needed = 0;
  GetPrinterW(Printer(), 8, nullptr, 0, &needed);
  std::vector<BYTE> stored(needed);
  ASSERT_TRUE(GetPrinterW(Printer(), 8, stored.data(), needed, &needed));
  const DEVMODEW* printerDefault = reinterpret_cast<const PRINTER_INFO_8W*>(stored.data())->pDevMode;
  EXPECT_TRUE(!printerDefault || printerDefault->dmPaperSize != DMPAPER_LEGAL);

  info9.pDevMode = nullptr;
  ASSERT_TRUE(SetPrinterW(Printer(), 9, reinterpret_cast<LPBYTE>(&info9), 0));
  EXPECT_EQ(Current(), global);
}

// The user's own default that cannot be taken whole. Stored with sizes that
// disagree with what is stored, the spooler hands its public part alone: a
// DEVMODE in another layout than the driver's, converted to the driver's
// layout (its public part over the printer's default) before the driver
// takes it, so an application gets its paper and copies and the printer's
// defaults for the driver's own settings (no PIN). Kept in a part of the
// registry that cannot be read, it fails the call with the cause: the
// printer's defaults never stand in for it unsaid.
TEST_F(DocumentProperties, AUsersDefaultThatCannotBeTakenWhole) {
  constexpr std::size_t kPinAt = 220 + 724;
  const std::vector<BYTE> global = Current();
  std::vector<BYTE> mine = global;
  Dm(mine)->dmPaperSize = DMPAPER_LEGAL;
  Dm(mine)->dmFields |= DM_PAPERSIZE | DM_COPIES;
  Dm(mine)->dmCopies = 3;
  const std::int32_t pin = 4711;
  std::memcpy(mine.data() + kPinAt, &pin, sizeof pin);
  mine = Merge(mine);
  PRINTER_INFO_9W info9{Dm(mine)};
  ASSERT_TRUE(SetPrinterW(Printer(), 9, reinterpret_cast<LPBYTE>(&info9), 0));
  ASSERT_EQ(Dm(Current())->dmCopies, 3);

  std::vector<BYTE> damaged = mine;
  Dm(damaged)->dmDriverExtra = 1645;
  HKEY perUser = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, KEY_ALL_ACCESS, &perUser), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(perUser, kPrinter, 0, REG_BINARY, damaged.data(), static_cast<DWORD>(damaged.size())),
            ERROR_SUCCESS);
  RegCloseKey(perUser);
  const std::vector<BYTE> got = Current();
  EXPECT_EQ(Dm(got)->dmPaperSize, DMPAPER_LEGAL);
  EXPECT_EQ(Dm(got)->dmCopies, 3);
  EXPECT_EQ(Dm(got)->dmDriverExtra, 1644);
  std::int32_t gotPin = -1;
  std::memcpy(&gotPin, got.data() + kPinAt, sizeof gotPin);
  EXPECT_EQ(gotPin, 0);

  // The parent key of the user's settings renamed by a changed letter.
  const std::string hive = platform::RegistryHivePath();
  std::string text = ktrvtest::ReadHostFile(hive);
  const std::string parent = "[HKEY_CURRENT_USER\\Printers]\n";
  const std::size_t at = text.find(parent);
  ASSERT_NE(at, std::string::npos);
  text[at + parent.size() - 3] = 'z';
  ktrvtest::WriteHostFile(hive, text);
  std::vector<BYTE> out(kFull);
  SetLastError(0);
  EXPECT_LT(DocumentPropertiesW(nullptr, Printer(), m_name.data(), Dm(out), nullptr, DM_OUT_BUFFER), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BADDB));
  EXPECT_NE(platform::RegistryHiveProblem().find("[HKEY_CURRENT_USER\\Printers\\DevModePerUser]"), std::string::npos)
      << platform::RegistryHiveProblem();
  EXPECT_EQ(ktrvtest::ReadHostFile(hive), text);
}

TEST_F(DocumentProperties, WhatIsNotThere) {
  std::vector<BYTE> out(kFull);
  // The platform's DocumentPropertiesW shows no sheet.
  EXPECT_LT(DocumentPropertiesW(nullptr, Printer(), m_name.data(), Dm(out), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  std::u16string nobody = u"Nobody";
  EXPECT_LT(DocumentPropertiesW(nullptr, nullptr, nobody.data(), Dm(out), nullptr, DM_OUT_BUFFER), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // Called with property-sheet information that carries no header (the
  // sheet itself is tested in DocumentSheetTest), the driver refuses it.
  HMODULE ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
  ASSERT_NE(ui, nullptr);
  auto sheets = reinterpret_cast<PFN_DrvDocumentPropertySheets>(
      reinterpret_cast<void*>(GetProcAddress(ui, "DrvDocumentPropertySheets")));
  ASSERT_NE(sheets, nullptr);
  alignas(8) BYTE info[64] = {};
  EXPECT_EQ(sheets(reinterpret_cast<PPROPSHEETUI_INFO>(info), 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(sheets(nullptr, 0), -1);
  FreeLibrary(ui);
}

}  // namespace
