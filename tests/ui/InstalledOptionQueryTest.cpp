// The installed-option query the document sheet runs when it opens: the
// option reader that serves the printer's port (the stand-ins answer from
// their script), the installed options stored from its answer and the
// installer's duplex default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "platform/ComPropSheet.h"
#include "platform/Control.h"
#include "platform/PropertySheetHost.h"
#include "platform/Win32.h"

namespace {

// The tests point the installed printer at a port, write the option reader's script, open and
// cancel the document sheet, then read back what the sheet stored. SetUp loads the interface DLL
// and finds its document-sheet entry. Each case calls SetPort, then writes the script, then
// OpenSheet, then Option, in that order, because the sheet queries the reader and stores the
// options only while it opens. The last test checks that the installer's duplex default is written
// into the printer's default DEVMODE without changing its field mask.
constexpr std::size_t kDevmodeBytes = 1864;

class InstalledOptionQuery : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    // m_entry points into this module, so the module must stay loaded for as long as the fixture
    // calls the entry.
    HMODULE ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(ui, nullptr);
    m_entry =
        reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDocumentPropertySheets")));
    ASSERT_NE(m_entry, nullptr);
  }
  static void SetPort(const char16_t* port) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &h, &access));
    DWORD needed = 0;
    // The first call only reports the size in needed. The second call fills the buffer with
    // PRINTER_INFO_2.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
    std::u16string p = port;
    // Only the port name is swapped. p must outlive SetPrinterW, because the structure points into
    // its buffer.
    reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pPortName = p.data();
    ASSERT_TRUE(SetPrinterW(h, 2, buf.data(), 0));
    ClosePrinter(h);
  }
  // Opens the document sheet and cancels it.
  void OpenSheet() {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &h, &access));
    std::vector<BYTE> out(kDevmodeBytes);
    // There is no input DEVMODE, so the sheet starts from the driver's defaults. The sheet is
    // cancelled right after opening, so only what it does while opening is observed.
    DOCUMENTPROPERTYHEADER header{sizeof header,  0, h, const_cast<LPWSTR>(kPrinter), nullptr,
                                  reinterpret_cast<DEVMODEW*>(out.data()), kDevmodeBytes, DM_IN_PROMPT | DM_OUT_BUFFER};
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&header)));
    EXPECT_TRUE(host.Cancel());
    ClosePrinter(h);
  }
  static DWORD Option(const char16_t* name) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPrinter, &h, nullptr));
    // v starts at 0xDEAD so that a value missing from printer data fails the comparison instead of
    // reading as 0. The result of GetPrinterDataW is not checked.
    DWORD type = 0, v = 0xDEAD, needed = 0;
    GetPrinterDataW(h, name, &type, reinterpret_cast<LPBYTE>(&v), sizeof v, &needed);
    ClosePrinter(h);
    return v;
  }

  PFNPROPSHEETUI m_entry = nullptr;
};

TEST_F(InstalledOptionQuery, TheReaderOfThePortIsAskedAndItsAnswerStored) {
  struct Case {
    const char16_t* port;
    DWORD installed;
    DWORD sourceOption;  // tray count - 1
    DWORD deviceOption;
  } cases[] = {
      {u"IP_10.0.0.7", 0x0F, 4, 0x0}, {u"IP_10.0.0.7", 0x07, 3, 0x0}, {u"IP_10.0.0.7", 0x0B, 2, 0x0},
      {u"usb001", 0xE1, 1, 0xB},      {u"USB002", 0x30, 0, 0x8},      {u"USB002", 0x00, 0, 0x0},
      {u"IP_10.0.0.7", 0x43, 2, 0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.port) + " " + std::to_string(c.installed));
    SetPort(c.port);
    // The script is rewritten before each opening, since the reader answers from it while the
    // sheet opens.
    WriteWinFile(u"C:\\Windows\\OPTREADER.INI", "[Sample Colour Printer]\r\nInstalled=" + std::to_string(c.installed) +
                                                    "\r\nTray 2=Standard feeder,500 sheets\r\n");
    OpenSheet();
    EXPECT_EQ(Option(u"SourceOption"), c.sourceOption);
    EXPECT_EQ(Option(u"DeviceOption"), c.deviceOption);
    // The same two values are expected in printer data and in the "<printer>, Device Option"
    // section of the settings INI.
    const std::u16string section = std::u16string(kPrinter) + u", Device Option";
    EXPECT_EQ(GetPrivateProfileIntW(section.c_str(), u"SourceOption", -1, kSettingsIni), c.sourceOption);
    EXPECT_EQ(GetPrivateProfileIntW(section.c_str(), u"DeviceOption", -1, kSettingsIni), c.deviceOption);
  }
  // The USB reader's file is in the user's roaming folder, the network
  // reader's where it says.
  EXPECT_TRUE(WinFileExists(u"C:\\Users\\" + platform::UserName() + u"\\AppData\\Roaming\\QXUSBEXT.DAT"));
  EXPECT_TRUE(WinFileExists(u"C:\\Windows\\QXNETEXT.DAT"));
}

TEST_F(InstalledOptionQuery, AReaderThatCannotAnswerChangesNothing) {
  SetPort(u"IP_10.0.0.7");
  WriteWinFile(u"C:\\Windows\\OPTREADER.INI", "[Sample Colour Printer]\r\nInstalled=15\r\n");
  // This first opening, with Installed=15, sets SourceOption to 4 as the baseline. Each failing
  // script below still says Installed=1, so any write would move the value off 4.
  OpenSheet();
  ASSERT_EQ(Option(u"SourceOption"), 4u);
  for (const char* script : {"Answer=0\r\nInstalled=1\r\n", "ValidPort=0\r\nInstalled=1\r\n",
                             "Capability=0\r\nInstalled=1\r\n"}) {
    SCOPED_TRACE(script);
    WriteWinFile(u"C:\\Windows\\OPTREADER.INI", std::string("[Sample Colour Printer]\r\n") + script);
    OpenSheet();
    EXPECT_EQ(Option(u"SourceOption"), 4u);
  }
  // A printer the script does not know: the options stay as they were.
  WriteWinFile(u"C:\\Windows\\OPTREADER.INI", "[Other]\r\nInstalled=1\r\n");
  // The port now points at the USB reader while the script holds only an unknown section.
  SetPort(u"USB001");
  OpenSheet();
  EXPECT_EQ(Option(u"SourceOption"), 4u);
  // Without the reader module.
  ASSERT_TRUE(DeleteFileW(DriverFile(u"QXUSBEXT.DLL").c_str()));
  WriteWinFile(u"C:\\Windows\\OPTREADER.INI", "[Sample Colour Printer]\r\nInstalled=1\r\n");
  OpenSheet();
  EXPECT_EQ(Option(u"SourceOption"), 4u);
}

// The installer's duplex default: long edge in the printer's default
// DEVMODE, which keeps the fields it says it gives.
TEST_F(InstalledOptionQuery, TheInstallersDuplexDefaultKeepsTheDefaultsFields) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(kPrinter, &h, &access));
  // The driver's default DEVMODE (DrvConvertDevMode, CDM_DRIVER_DEFAULT).
  using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);
  HMODULE ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
  auto convert = reinterpret_cast<ConvertFn>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvConvertDevMode")));
  ASSERT_NE(convert, nullptr);
  std::vector<BYTE> dm(kDevmodeBytes);
  LONG size = static_cast<LONG>(dm.size());
  ASSERT_TRUE(convert(const_cast<LPWSTR>(kPrinter), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), &size, 4));
  FreeLibrary(ui);
  auto* given = reinterpret_cast<DEVMODEW*>(dm.data());
  // DM_DUPLEX is cleared and simplex is set, so a long-edge value can only come from the write.
  // fields keeps this mask, which shows that the write adds no field bit, not even DM_DUPLEX.
  given->dmFields &= ~static_cast<DWORD>(DM_DUPLEX);
  given->dmDuplex = DMDUP_SIMPLEX;
  const DWORD fields = given->dmFields;
  PRINTER_INFO_8W defaults{given};
  ASSERT_TRUE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&defaults), 0));
  // The installer's file asks for duplex value 2, which the test expects back as DMDUP_VERTICAL.
  WriteWinFile(u"C:\\Windows\\ZEVOPT.DAT", "[Sample Colour Printer]\r\nDrvInst_DuplexPrinting=2\r\n");
  OpenSheet();
  DWORD needed = 0;
  // Same two-step read as in SetPort: first the size, then the PRINTER_INFO_8 holding the stored
  // default DEVMODE.
  GetPrinterW(h, 8, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterW(h, 8, buf.data(), needed, &needed));
  const DEVMODEW* stored = reinterpret_cast<PRINTER_INFO_8W*>(buf.data())->pDevMode;
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->dmDuplex, DMDUP_VERTICAL);
  EXPECT_EQ(stored->dmFields, fields);
  ClosePrinter(h);
}

}  // namespace
