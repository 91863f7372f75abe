// The installed interface DLL's document property sheet over the sample
// colour printer: its entry point, the printer opened with full access and
// the header an application hands in, for the tests of the sheet's pages:
// the settings as the sheet opens, and a sheet played on one page.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "platform/ComPropSheet.h"
#include "platform/Control.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"
#include "platform/WinProfile.h"
#include "platform/WinSpool.h"

namespace ktrvtest::sheet {

constexpr DWORD kBytes = 1864;   // the driver's whole DEVMODE
constexpr std::size_t kP = 220;  // where its private part starts

template <class T>
T At(const std::vector<BYTE>& dm, std::size_t offset) {
  T v;
  std::memcpy(&v, dm.data() + offset, sizeof v);
  return v;
}
inline DEVMODEW* Dm(std::vector<BYTE>& bytes) { return reinterpret_cast<DEVMODEW*>(bytes.data()); }

// Chooses the entry of a combo box whose item data is `data`.
inline void ChooseByData(HWND window, int id, LPARAM data) {
  HWND combo = GetDlgItem(window, id);
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
      ASSERT_TRUE(platform::ChooseItem(combo, i));
      return;
    }
  FAIL() << "no entry " << data << " in " << id;
}

class DocumentSheetTest : public InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    HMODULE ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(ui, nullptr);
    m_entry = reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDocumentPropertySheets")));
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &m_printer, &access));
  }
  void TearDown() override {
    ClosePrinter(m_printer);
    InstalledDriverTest::TearDown();
  }
  DOCUMENTPROPERTYHEADER Header(DWORD mode, DEVMODEW* in, DEVMODEW* out) {
    return DOCUMENTPROPERTYHEADER{sizeof(DOCUMENTPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(kPrinter),
                                  in, out, out ? kBytes : 0, mode};
  }
  // What the caller gets without a sheet: the settings as the sheet opens.
  std::vector<BYTE> Opened() {
    std::vector<BYTE> opened(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_OUT_BUFFER, nullptr, Dm(opened));
    EXPECT_EQ(m_entry(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
    return opened;
  }
  // Opens the sheet on page `pageIndex`, plays `actions` there, ends with
  // OK or Cancel; the caller's output DEVMODE.
  std::vector<BYTE> Play(int pageIndex, const std::function<void(HWND)>& actions, bool ok = true) {
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
    platform::PropertySheetHost host(m_entry);
    EXPECT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    EXPECT_TRUE(host.SelectPage(pageIndex));
    actions(host.Page(pageIndex));
    EXPECT_TRUE(ok ? host.Ok() : host.Cancel());
    return out;
  }

  // A section of the settings INI as its lines.
  static std::vector<std::u16string> Section(const char16_t* name) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    std::vector<WCHAR> buffer(32768);
    const DWORD n = GetPrivateProfileSectionW(name, buffer.data(), static_cast<DWORD>(buffer.size()), kSettingsIni);
    std::vector<std::u16string> lines;
    for (const WCHAR* line = buffer.data(); line < buffer.data() + n && *line; line += lines.back().size() + 1)
      lines.emplace_back(line);
    return lines;
  }
  // The texts the watermark list 911 shows, the none entry left out.
  static std::vector<std::u16string> ListedTexts(HWND dialog) {
    std::vector<std::u16string> texts;
    const LRESULT count = SendDlgItemMessageW(dialog, 911, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 1; i < count; ++i) {
      WCHAR text[128] = {};
      SendDlgItemMessageW(dialog, 911, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      texts.emplace_back(text);
    }
    return texts;
  }
  static void ChooseListed(HWND dialog, const char16_t* text) {
    HWND list = GetDlgItem(dialog, 911);
    const LRESULT at =
        SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    ASSERT_GT(at, 0) << platform::Utf16ToUtf8(text);
    ASSERT_TRUE(platform::ChooseItem(list, static_cast<int>(at)));
  }
  // The user's watermarks: the shipped CONFIDENTIAL (880) deleted, the
  // shipped DRAFT COPY (716) edited, MINE of the user's own; both shipped
  // ones imported already.
  static void UsersWatermarks() {
    ASSERT_TRUE(WritePrivateProfileSectionW(
        u"Watermark",
        u"W0000716=100,0,8421504,0,0,700,0,0,Arial,,DRAFT COPY,,,3,2,0\0"
        u"W0000297=10,0,0,0,0,400,0,0,Arial,,MINE,,,3,0,0\0",
        kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Imported User Data", u"Watermark", u"880,716,", kSettingsIni));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  }

  PFNPROPSHEETUI m_entry = nullptr;
  HANDLE m_printer = nullptr;
};

}  // namespace ktrvtest::sheet
