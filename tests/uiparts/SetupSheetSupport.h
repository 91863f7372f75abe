// A sheet context of an installed sample printer, a parent window and the
// helpers the tests of the Setup page's dialogs share: scripts for modal
// dialogs, list-view rows, the DEVMODE compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "ListViewText.h"
#include "PrinterQueries.h"
#include "SheetPages.h"
#include "platform/ComPropSheet.h"
#include "platform/CommCtrl.h"
#include "platform/WinDialog.h"

namespace setupsheet {

// Counts the WM_QUERYNEWPALETTE messages a control receives while this
// lives (one at a time).
class PaletteQueries {
 public:
  explicit PaletteQueries(HWND control) : m_control(control) {
    s_count = 0;
    s_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PaletteQueries::Counting)));
  }
  ~PaletteQueries() { SetWindowLongPtrW(m_control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_proc)); }
  PaletteQueries(const PaletteQueries&) = delete;
  PaletteQueries& operator=(const PaletteQueries&) = delete;
  int Count() const { return s_count; }

 private:
  static LRESULT Counting(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUERYNEWPALETTE) ++s_count;
    return CallWindowProcW(s_proc, window, message, wParam, lParam);
  }
  inline static int s_count = 0;
  inline static WNDPROC s_proc = nullptr;
  HWND m_control;
};

class SheetContextTest : public uiparts::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    platform::SetUserDefaultLCID(0x0809);  // a metric country: A4 by default
    OpenContext(kPrinter);
  }
  void OpenContext(const char16_t* printer, const char16_t* model = kModel) {
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &m_printer, &access));
    DataFileVersions stamp{};
    LoadModelData(model, &stamp, FALSE);
    m_header = DOCUMENTPROPERTYHEADER{sizeof(DOCUMENTPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(printer),
                                      nullptr, nullptr, 0, DM_PROMPT};
    PROPSHEETUI_INFO info{};
    m_context = CreateSheetContext(&m_header, &info, stamp, StoredDevmode::kMerged);
    ASSERT_NE(m_context, nullptr);
    m_page = PROPSHEETPAGEW{};
    m_page.dwSize = sizeof m_page;
    m_page.lParam = reinterpret_cast<LPARAM>(m_context);
  }
  // Another sample model, on a printer of its own.
  void Reopen(const char16_t* printer, const char16_t* model) {
    for (HWND page : m_pages) DestroyWindow(page);
    m_pages.clear();
    FreeSheetContext(m_context);
    ClosePrinter(m_printer);
    m_context = nullptr;
    AddPrinter(printer, model);  // the sandbox may hold it already
    OpenContext(printer, model);
  }
  void TearDown() override {
    platform::ClearTemplateScripts();
    platform::SetDialogScript(nullptr);
    (void)platform::TakeMessageBoxCalls();
    for (HWND page : m_pages) DestroyWindow(page);
    FreeSheetContext(m_context);
    ClosePrinter(m_printer);
    ControlsTest::TearDown();
  }
  HWND Page(WORD templateId, DLGPROC proc) {
    HWND page = CreateDialogParamW(m_context->DialogModule, MAKEINTRESOURCEW(templateId), m_parent, proc,
                                   reinterpret_cast<LPARAM>(&m_page));
    EXPECT_NE(page, nullptr);
    m_pages.push_back(page);
    return page;
  }
  // The page made, shown and activated, as the sheet shows its current page.
  HWND ShownPage(WORD templateId, DLGPROC proc) {
    HWND page = Page(templateId, proc);
    ShowWindow(page, SW_SHOW);
    SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
    return page;
  }
  DriverDevmode& Edited() { return *m_context->CurrentDevmode; }
  PrivateDevmode& Private() { return *m_context->CurrentPrivate; }
  std::vector<unsigned char> Bytes() const {
    const auto* b = reinterpret_cast<const unsigned char*>(m_context->CurrentDevmode);
    return {b, b + sizeof(DriverDevmode)};
  }

  HANDLE m_printer = nullptr;
  DOCUMENTPROPERTYHEADER m_header{};
  SheetContext* m_context = nullptr;
  PROPSHEETPAGEW m_page{};
  std::vector<HWND> m_pages;
};

// The texts of a list view's rows, columns joined by " | ".
inline std::vector<std::u16string> ListRows(HWND list) { return ktrvtest::ListRowTexts(list, 3); }

inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

}  // namespace setupsheet
