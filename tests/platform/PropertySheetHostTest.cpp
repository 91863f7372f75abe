/*
 * Tests PropertySheetHost against a fake interface entry, FakeSheets, which builds two pages from
 * an in-memory dialog template and logs each call and page message into g_events, so each test can
 * compare the exact order. SetUp resets the answers pages give to KILLACTIVE and APPLY and points
 * g_template at the fixture's template. TearDown checks that every Context the fake allocated was
 * freed and that no window is left. A Context lives from INIT to DESTROY, and PageCallback records
 * whether the page release comes while it is still alive.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/WinBase.h"

namespace {

// A page template in a heap block: a child dialog with one check box.
struct PageTemplate {
  // With GMEM_FIXED the handle is the block's address, which is why the constructor can copy
  // straight into it.
  HGLOBAL block = nullptr;
  PageTemplate() {
    std::vector<BYTE> b;
    // Writes little-endian, low byte first, as the template layout requires.
    auto word = [&](WORD w) {
      b.push_back(static_cast<BYTE>(w));
      b.push_back(static_cast<BYTE>(w >> 8));
    };
    auto dword = [&](DWORD d) {
      word(static_cast<WORD>(d));
      word(static_cast<WORD>(d >> 16));
    };
    // Dialog header: style, extended style, one item, then x, y, cx, cy in dialog units.
    dword(WS_CHILD | DS_CONTROL | DS_SETFONT);
    dword(0);
    word(1);
    for (short v : {0, 0, 180, 120}) word(static_cast<WORD>(v));
    word(0), word(0), word(0);  // menu, class, title
    // DS_SETFONT requires a point size and typeface to follow the title.
    word(8);
    for (char16_t c : std::u16string_view(u"MS Shell Dlg")) word(c);
    word(0);
    while (b.size() % 4) b.push_back(0);
    // The item starts on the 4-byte boundary the padding loop above produced.
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX);
    dword(0);
    for (short v : {10, 10, 80, 10}) word(static_cast<WORD>(v));
    // Control id 160.
    word(160);
    // 0xFFFF followed by an ordinal names a predefined class; 0x80 is the button class.
    word(0xFFFF), word(0x80);
    for (char16_t c : std::u16string_view(u"Colour")) word(c);
    word(0);
    // No creation data for the item.
    word(0);
    block = GlobalAlloc(GMEM_FIXED, b.size());
    std::copy(b.begin(), b.end(), static_cast<BYTE*>(block));
  }
  ~PageTemplate() { GlobalFree(block); }
};

// What the fake interface DLL saw, in order.
std::vector<std::string> g_events;
// Filled at INIT and emptied at DESTROY; PageCallback and TearDown read it.
std::set<const void*> g_liveContexts;
// Written into DWLP_MSGRESULT on KILLACTIVE; TRUE makes a page refuse to lose activation.
LONG g_killActiveAnswer = FALSE;
LONG g_applyAnswer = PSNRET_NOERROR;

struct Context {
  int pages = 0;
  bool applied = false;
  PFNCOMPROPSHEET callback = nullptr;
  HANDLE sheet = nullptr;
};

// Unlisted codes log as "?", which would show up as a mismatch in the expected event lists.
const char* CodeName(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "SETACTIVE";
    case PSN_KILLACTIVE: return "KILLACTIVE";
    case PSN_APPLY: return "APPLY";
    case PSN_RESET: return "RESET";
    case PSN_QUERYCANCEL: return "QUERYCANCEL";
    case PSN_HELP: return "HELP";
    default: return "?";
  }
}

INT_PTR PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  // Zero until WM_INITDIALOG stores the page's index.
  const int index = static_cast<int>(GetWindowLongPtrW(page, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
      auto* ctx = reinterpret_cast<Context*>(psp->lParam);
      // Indexes follow the order of creation, and page 1 is only created when first shown.
      const int i = ctx->pages++;
      SetWindowLongPtrW(page, DWLP_USER, i);
      g_events.push_back("page " + std::to_string(i) + " INITDIALOG");
      return TRUE;
    }
    case WM_CHILDACTIVATE: g_events.push_back("page " + std::to_string(index) + " CHILDACTIVATE"); return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
      g_events.push_back("page " + std::to_string(index) + " " + CodeName(n->hdr.code) +
                         (n->hdr.code == PSN_APPLY ? (n->lParam ? " ok" : " now") : ""));
      if (n->hdr.code == PSN_KILLACTIVE) SetWindowLongPtrW(page, DWLP_MSGRESULT, g_killActiveAnswer);
      if (n->hdr.code == PSN_APPLY) SetWindowLongPtrW(page, DWLP_MSGRESULT, g_applyAnswer);
      return TRUE;
    }
    case WM_DESTROY: g_events.push_back("page " + std::to_string(index) + " DESTROY"); return FALSE;
    default: return FALSE;
  }
}

// Only page 0 is created with PSP_USECALLBACK, so at most one RELEASE is logged per sheet.
UINT PageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
  if (message == PSPCB_RELEASE) {
    // The release callback reads the sheet's context: it must still be alive.
    const void* ctx = reinterpret_cast<const void*>(page->lParam);
    g_events.push_back(g_liveContexts.count(ctx) ? "RELEASE context alive" : "RELEASE context FREED");
  }
  return 1;
}

PageTemplate* g_template = nullptr;

// A null info is the size query; 1864 is simply the value Query(0) is expected to return.
LONG FakeSheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  if (!info) {
    g_events.push_back("size query");
    return 1864;
  }
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      auto* ctx = new Context;
      g_liveContexts.insert(ctx);
      ctx->callback = info->pfnComPropSheet;
      ctx->sheet = info->hComPropSheet;
      // Both pages share one Context through lParam, so its lifetime must cover every page's
      // release.
      for (int i = 0; i < 2; ++i) {
        PROPSHEETPAGEW psp{};
        psp.dwSize = sizeof(psp);
        psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE | (i == 0 ? PSP_USECALLBACK : 0);
        psp.pResource = static_cast<LPCDLGTEMPLATEW>(g_template->block);
        psp.pszTitle = i == 0 ? u"Setup" : u"Job Options";
        psp.pfnDlgProc = PageProc;
        psp.lParam = reinterpret_cast<LPARAM>(ctx);
        psp.pfnCallback = i == 0 ? PageCallback : nullptr;
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&psp);
        // The pages are handed to the host, which then owns creating and destroying their windows.
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(page), 0);
      }
      // UserData carries the Context to the DESTROY reason.
      info->UserData = reinterpret_cast<ULONG_PTR>(ctx);
      info->Result = 0;
      g_events.push_back("INIT");
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      header->pTitle = const_cast<LPWSTR>(u"Sample Colour Printer");
      header->IconID = 13;
      g_events.push_back("GET_INFO_HEADER");
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* result = reinterpret_cast<SETRESULT_INFO*>(lParam);
      info->Result = static_cast<ULONG_PTR>(result->Result);
      g_events.push_back("SET_RESULT " + std::to_string(result->Result));
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY: {
      auto* ctx = reinterpret_cast<Context*>(info->UserData);
      // The reported result follows ctx->applied, so the host's Result() reflects this call.
      info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT, 0, ctx->applied ? CPSUI_OK : CPSUI_CANCEL);
      g_liveContexts.erase(ctx);
      delete ctx;
      // DESTROY's lParam is logged: the tests expect 1 after Ok or Cancel and 0 when the host is
      // destroyed without a button.
      g_events.push_back("DESTROY " + std::to_string(lParam));
      return 1;
    }
    // Any other reason gets -1.
    default: return -1;
  }
}

class SheetHost : public ::testing::Test {
 protected:
  // Runs before each test, so answers changed inside one test do not leak into the next.
  void SetUp() override {
    g_events.clear();
    g_killActiveAnswer = FALSE;
    g_applyAnswer = PSNRET_NOERROR;
    g_template = &m_template;
  }
  void TearDown() override {
    EXPECT_TRUE(g_liveContexts.empty());
    EXPECT_EQ(platform::WindowCount(), 0);
  }
  PageTemplate m_template;
};

TEST_F(SheetHost, OpenSwitchAndOkInThePlatformsOrder) {
  {
    platform::PropertySheetHost host(FakeSheets);
    EXPECT_EQ(host.Query(0), 1864);
    ASSERT_TRUE(host.Open(0));
    EXPECT_EQ(host.Title(), u"Sample Colour Printer");
    EXPECT_EQ(host.Header().Flags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
    EXPECT_EQ(host.PageCount(), 2);
    EXPECT_NE(host.Page(0), nullptr);
    // Page 1's window does not exist until it is selected.
    EXPECT_EQ(host.Page(1), nullptr);  // created when first shown
    EXPECT_TRUE(host.SelectPage(1));
    EXPECT_TRUE(host.SelectPage(0));
    if (const char* dir = std::getenv("KTRV_TEST_PICTURES")) platform::WriteWindowPng(host.Sheet(), std::string(dir) + "/sheet.png");
    EXPECT_TRUE(host.Ok());
    EXPECT_FALSE(host.IsOpen());
    // Result comes from the SET_RESULT that the fake's DESTROY sends, after Ok has closed the
    // sheet.
    EXPECT_EQ(host.Result(), CPSUI_CANCEL);  // the fake's DESTROY reports what its pages applied
  }
  // Each KILLACTIVE precedes the next page's SETACTIVE, APPLY reaches both pages, and page windows
  // are destroyed before the release callback, which itself comes before the entry's DESTROY.
  EXPECT_EQ(g_events, (std::vector<std::string>{
                          "size query", "INIT", "GET_INFO_HEADER",
                          "page 0 INITDIALOG", "page 0 SETACTIVE", "page 0 CHILDACTIVATE",
                          "page 0 KILLACTIVE", "page 1 INITDIALOG", "page 1 SETACTIVE", "page 1 CHILDACTIVATE",
                          "page 1 KILLACTIVE", "page 0 SETACTIVE", "page 0 CHILDACTIVATE",
                          "page 0 KILLACTIVE", "page 0 APPLY ok", "page 1 APPLY ok",
                          "page 0 DESTROY", "page 1 DESTROY",
                          "RELEASE context alive", "DESTROY 1"}));
}

TEST_F(SheetHost, CancelResetsCreatedPagesOnlyAndRefusalsKeepTheSheetOpen) {
  platform::PropertySheetHost host(FakeSheets);
  ASSERT_TRUE(host.Open(0));
  // A page that refuses to lose activation keeps the sheet where it is.
  g_killActiveAnswer = TRUE;
  // The refusal leaves page 0 current, and Ok fails for the same reason.
  EXPECT_FALSE(host.SelectPage(1));
  EXPECT_EQ(host.CurrentPage(), 0);
  EXPECT_FALSE(host.Ok());
  EXPECT_TRUE(host.IsOpen());
  g_killActiveAnswer = FALSE;
  // An invalid apply keeps it open too.
  g_applyAnswer = PSNRET_INVALID_NOCHANGEPAGE;
  // PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open.
  EXPECT_FALSE(host.Apply());
  g_applyAnswer = PSNRET_NOERROR;
  // The result a child would pass reaches the entry as SET_RESULT.
  EXPECT_EQ(host.DeliverSetResult(CPSUI_OK), 1);
  g_events.clear();
  EXPECT_TRUE(host.Cancel());
  // Page 1 was never shown, so only page 0 receives QUERYCANCEL and RESET.
  EXPECT_EQ(g_events, (std::vector<std::string>{"page 0 QUERYCANCEL", "page 0 RESET", "page 0 DESTROY",
                                                "RELEASE context alive", "DESTROY 1"}));
  const auto& log = host.Log();
  // The fake's DESTROY sends CPSFUNC_SET_RESULT with 0 as its handle argument, and the host
  // records that call.
  EXPECT_NE(std::find(log.begin(), log.end(), "CPSFUNC_SET_RESULT 0"), log.end());
}

TEST_F(SheetHost, ASheetDestroyedWithoutAButtonStillReleasesPagesBeforeDestroy) {
  {
    platform::PropertySheetHost host(FakeSheets);
    ASSERT_TRUE(host.Open(0));
    g_events.clear();
  }
  // The host's destructor alone still destroys page 0, releases it while the Context is alive,
  // then sends DESTROY with 0.
  EXPECT_EQ(g_events, (std::vector<std::string>{"page 0 DESTROY", "RELEASE context alive", "DESTROY 0"}));
}

}  // namespace
