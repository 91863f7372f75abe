// Looking is not changing: both property sheets opened on every sample
// printer, each of their pages shown in turn and OK pressed without a
// control touched give back the settings they were given (but the saved
// set's name and count, which take the list's; the user colour setting is
// one the colour-information file has) and leave the printer's data and its
// default settings as they were, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DriverDevmode.h"
#include "InstalledDriverTest.h"
#include "platform/ComPropSheet.h"
#include "platform/PropertySheetHost.h"
#include "platform/Win32.h"
#include "platform/WinReg.h"
#include "platform/WinSpool.h"
#include "platform/WinString.h"

namespace {

constexpr DWORD kDevmodeBytes = 1864;

class ViewedSheets : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    platform::SetUserDefaultLCID(0x0809);
    m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(m_ui, nullptr);
  }
  void TearDown() override {
    if (m_ui) FreeLibrary(m_ui);
    InstalledDriverTest::TearDown();
  }
  PFNPROPSHEETUI Entry(const char* name) {
    return reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(m_ui, name)));
  }
  // The printer's driver data values and its per-printer and global
  // default settings, each as bytes.
  static std::map<std::u16string, std::vector<BYTE>> Stored(HANDLE printer, const std::u16string& name) {
    std::map<std::u16string, std::vector<BYTE>> out;
    HKEY key = nullptr;
    const std::u16string path =
        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + name + u"\\PrinterDriverData";
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      for (DWORD i = 0;; ++i) {
        WCHAR value[256] = {};
        DWORD chars = 256, type = 0, bytes = 0;
        if (RegEnumValueW(key, i, value, &chars, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(bytes + 4, 0);
        chars = 256;
        RegEnumValueW(key, i, value, &chars, nullptr, &type, data.data(), &bytes);
        data.resize(bytes);
        data.push_back(static_cast<BYTE>(type));
        out[value] = data;
      }
      RegCloseKey(key);
    }
    for (DWORD level : {2u, 8u}) {
      DWORD needed = 0;
      GetPrinterW(printer, level, nullptr, 0, &needed);
      std::vector<BYTE> info(needed + 8, 0);
      if (!GetPrinterW(printer, level, info.data(), needed, &needed)) continue;
      const DEVMODEW* dm = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode
                                      : reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode;
      const auto* bytes = reinterpret_cast<const BYTE*>(dm);
      out[level == 2 ? u"<printer DEVMODE>" : u"<global DEVMODE>"] =
          dm ? std::vector<BYTE>(bytes, bytes + dm->dmSize + dm->dmDriverExtra) : std::vector<BYTE>{};
    }
    return out;
  }

  HMODULE m_ui = nullptr;
};

TEST_F(ViewedSheets, EveryPageShownAndOkChangesNothing) {
  PFNPROPSHEETUI document = Entry("DrvDocumentPropertySheets"), device = Entry("DrvDevicePropertySheets");
  ASSERT_NE(document, nullptr);
  ASSERT_NE(device, nullptr);
  for (const char16_t* name : {u"Sample Colour Printer", u"Sample A3 Printer", u"Sample Mono Printer"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    std::u16string printerName(name);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(printerName.data(), &printer, &access));
    // The settings an application gets without the user for `in` (the
    // printer's own without one).
    const auto merged = [&](std::vector<BYTE>* in) {
      std::vector<BYTE> out(kDevmodeBytes, 0);
      DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, printerName.data(),
                               in ? reinterpret_cast<DEVMODEW*>(in->data()) : nullptr,
                               reinterpret_cast<DEVMODEW*>(out.data()), kDevmodeBytes,
                               static_cast<DWORD>(DM_OUT_BUFFER | (in ? DM_IN_BUFFER : 0))};
      EXPECT_EQ(document(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
      return out;
    };
    // Naming a user colour setting the colour-information file has (the
    // Colour page puts its first in place of one it lacks).
    std::vector<BYTE> given = merged(nullptr);
    reinterpret_cast<DriverDevmode*>(given.data())->Private.ColorSettingId = 1;
    const std::vector<BYTE> expected = merged(&given);
    // The installed options stored, as the device sheet's OK stores them.
    const PrivateDevmode& options = reinterpret_cast<const DriverDevmode*>(given.data())->Private;
    for (const auto& [value, word] : {std::pair{u"DeviceOption", DWORD{options.DeviceOption}},
                                      std::pair{u"SourceOption", DWORD{options.SourceOption}},
                                      std::pair{u"EnvDocContents", static_cast<DWORD>(options.EnvDocContents)},
                                      std::pair{u"EnvWarningDisplay", static_cast<DWORD>(options.EnvWarningDisplay)}}) {
      DWORD v = word;
      ASSERT_EQ(SetPrinterDataW(printer, value, REG_DWORD, reinterpret_cast<LPBYTE>(&v), sizeof v), 0u);
    }
    const auto before = Stored(printer, printerName);

    std::vector<BYTE> in = given, out(kDevmodeBytes, 0);
    DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, printerName.data(),
                             reinterpret_cast<DEVMODEW*>(in.data()), reinterpret_cast<DEVMODEW*>(out.data()),
                             kDevmodeBytes, DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER};
    WCHAR entry[33] = {};
    int16_t entries = 0;
    {
      platform::PropertySheetHost host(document);
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      for (int page = 1; page < host.PageCount(); ++page) ASSERT_TRUE(host.SelectPage(page));
      ASSERT_TRUE(host.SelectPage(0));
      HWND sets = GetDlgItem(host.Page(0), 141);
      SendMessageW(sets, CB_GETLBTEXT, static_cast<WPARAM>(SendMessageW(sets, CB_GETCURSEL, 0, 0)),
                   reinterpret_cast<LPARAM>(entry));
      entries = static_cast<int16_t>(SendMessageW(sets, CB_GETCOUNT, 0, 0));
      EXPECT_TRUE(host.Ok());
    }
    // The saved set's name and count take the chosen entry and the list's
    // count; nothing else changes.
    const PrivateDevmode& shown = reinterpret_cast<const DriverDevmode*>(out.data())->Private;
    EXPECT_EQ(std::u16string(shown.SavedSettingName), entry);
    EXPECT_EQ(shown.SavedSettingCount(), entries);
    const auto set = static_cast<std::ptrdiff_t>(sizeof(DEVMODEW) + offsetof(PrivateDevmode, SavedSettingName));
    const auto past = set + static_cast<std::ptrdiff_t>(sizeof shown.SavedSettingName);
    ASSERT_EQ(expected.size(), out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + set, expected.begin()) &&
                std::equal(out.begin() + past, out.end(), expected.begin() + past))
        << "the document sheet rewrote the settings";

    DEVICEPROPERTYHEADER d{sizeof(DEVICEPROPERTYHEADER), 0, printer, printerName.data()};
    {
      platform::PropertySheetHost host(device);
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&d)));
      for (int page = 1; page < host.PageCount(); ++page) ASSERT_TRUE(host.SelectPage(page));
      EXPECT_TRUE(host.Ok());
    }
    const auto after = Stored(printer, printerName);
    for (const auto& [value, bytes] : before) {
      auto it = after.find(value);
      EXPECT_TRUE(it != after.end() && it->second == bytes) << platform::Utf16ToUtf8(value);
    }
    EXPECT_EQ(after.size(), before.size());
    ClosePrinter(printer);
  }
}

}  // namespace
