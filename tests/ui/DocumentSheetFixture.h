// The installed interface DLL's document property sheet over the sample
// colour printer: its entry point, the printer opened with full access and
// the header an application hands in, for the tests of the sheet's pages:
// the settings as the sheet opens, and a sheet played on one page.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "InstalledDriverTest.h"
#include "platform/ComPropSheet.h"
#include "platform/PropertySheetHost.h"
#include "platform/Win32.h"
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

  PFNPROPSHEETUI m_entry = nullptr;
  HANDLE m_printer = nullptr;
};

}  // namespace ktrvtest::sheet
