// The document property sheet of the installed interface DLL, opened by the
// platform's property-sheet host as the common property sheet UI opens it:
// the size query, the message sequence, edits on the pages, Apply, OK and
// Cancel read back from the caller's output DEVMODE, and the safe order of
// page release and DESTROY. Private fields are read at their byte offsets
// (220 + the private offset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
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
#include "platform/WinString.h"

namespace {

constexpr DWORD kDevmodeBytes = 1864;
constexpr std::size_t kPrivate = 220;

template <class T>
T At(const std::vector<BYTE>& dm, std::size_t offset) {
  T v;
  std::memcpy(&v, dm.data() + offset, sizeof v);
  return v;
}
template <class T>
void Put(std::vector<BYTE>& dm, std::size_t offset, T v) {
  std::memcpy(dm.data() + offset, &v, sizeof v);
}
DEVMODEW* Dm(std::vector<BYTE>& bytes) { return reinterpret_cast<DEVMODEW*>(bytes.data()); }

bool Before(const std::vector<std::string>& log, const std::string& a, const std::string& b) {
  auto ia = std::find(log.begin(), log.end(), a), ib = std::find(log.begin(), log.end(), b);
  return ia != log.end() && ib != log.end() && ia < ib;
}

class DocumentSheet : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    platform::SetUserDefaultLCID(0x0809);
    HMODULE ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(ui, nullptr);
    m_entry = reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDocumentPropertySheets")));
    ASSERT_NE(m_entry, nullptr);
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &m_printer, &access));
  }
  void TearDown() override {
    ClosePrinter(m_printer);
    platform::SetDialogScript(nullptr);
    InstalledDriverTest::TearDown();
  }

  DOCUMENTPROPERTYHEADER Header(DWORD mode, DEVMODEW* in, DEVMODEW* out) {
    return DOCUMENTPROPERTYHEADER{sizeof(DOCUMENTPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(kPrinter),
                                  in, out, out ? kDevmodeBytes : 0, mode};
  }
  // The printer's settings as an application gets them.
  std::vector<BYTE> Current() {
    std::vector<BYTE> out(kDevmodeBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_OUT_BUFFER, nullptr, Dm(out));
    EXPECT_EQ(m_entry(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
    return out;
  }
  // The combo's position whose item data is `data`.
  static int Position(HWND combo, LRESULT data) {
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
      if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) return static_cast<int>(i);
    return -1;
  }

  PFNPROPSHEETUI m_entry = nullptr;
  HANDLE m_printer = nullptr;
};

// The size is 1,864 whatever mode and room the caller gives without an
// output; an output the caller says is smaller than that is refused and
// not written, the caller told the size it needs.
TEST_F(DocumentSheet, SizeQuery) {
  for (DWORD mode : {0ul, static_cast<unsigned long>(DM_IN_BUFFER)}) {
    SCOPED_TRACE(mode ? "a mode without an output" : "mode 0");
    DOCUMENTPROPERTYHEADER h = Header(mode, nullptr, nullptr);
    h.cbOut = 100;
    EXPECT_EQ(m_entry(nullptr, reinterpret_cast<LPARAM>(&h)), 1864);
    EXPECT_EQ(h.cbOut, 1864u);
  }
  std::vector<BYTE> out(kDevmodeBytes, 0xAA);
  DOCUMENTPROPERTYHEADER small = Header(DM_OUT_BUFFER, nullptr, Dm(out));
  small.cbOut = 100;
  EXPECT_EQ(m_entry(nullptr, reinterpret_cast<LPARAM>(&small)), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small.cbOut, 1864u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == 0xAA; }));
}

// A model of resident fonts whose driver data file holds no font table has
// no font substitutions to load: neither property sheet opens.
TEST_F(DocumentSheet, AResidentFontModelWithoutItsFontTableOpensNoSheet) {
  DWORD needed = 0;
  GetPrinterDriverW(m_printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed);
  ASSERT_TRUE(GetPrinterDriverW(m_printer, nullptr, 3, driver.data(), needed, &needed));
  std::u16string noTable = u"KTRV_UM.DLL";  // a module without the table
  reinterpret_cast<DRIVER_INFO_3W*>(driver.data())->pDataFile = noTable.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, driver.data()));
  HMODULE ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
  const auto deviceEntry =
      reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(ui, "DrvDevicePropertySheets")));
  ASSERT_NE(deviceEntry, nullptr);
  std::vector<BYTE> out(kDevmodeBytes, 0);
  DOCUMENTPROPERTYHEADER document = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
  DEVICEPROPERTYHEADER device{sizeof(DEVICEPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(kPrinter)};
  const std::pair<PFNPROPSHEETUI, LPARAM> sheets[] = {{m_entry, reinterpret_cast<LPARAM>(&document)},
                                                      {deviceEntry, reinterpret_cast<LPARAM>(&device)}};
  for (const auto& [entry, header] : sheets) {
    platform::PropertySheetHost host(entry);
    EXPECT_FALSE(host.Open(header)) << (entry == m_entry ? "document sheet" : "device sheet");
  }
  FreeLibrary(ui);
}

TEST_F(DocumentSheet, OpensWithItsPagesInThePlatformsOrder) {
  std::vector<BYTE> out(kDevmodeBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  const std::vector<std::string> expected = {"ADD_HPROPSHEETPAGE 0", "ADD_HPROPSHEETPAGE 1", "ADD_HPROPSHEETPAGE 2",
                                             "INIT 1",               "GET_INFO_HEADER 1",    "CREATE 0",
                                             "PSN_SETACTIVE 0",      "WM_CHILDACTIVATE 0"};
  EXPECT_EQ(host.Log(), expected);
  EXPECT_EQ(host.Header().Flags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
  EXPECT_EQ(host.Header().IconID, 13u);
  EXPECT_EQ(host.Title(), kPrinter);
  ASSERT_EQ(host.PageCount(), 3);
  const char16_t* titles[] = {u"Setup", u"Job Options", u"Colour"};
  for (int i = 0; i < 3; ++i) {
    const PROPSHEETPAGEW* page = host.PageInfo(i);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::u16string(page->pszTitle), titles[i]);
    EXPECT_EQ(page->dwFlags & (PSP_USETITLE | PSP_HASHELP), static_cast<DWORD>(PSP_USETITLE | PSP_HASHELP));
    EXPECT_EQ((page->dwFlags & PSP_USECALLBACK) != 0, i == 0);
  }
  // The Setup page shows the settings: texts, the preview's pictures, the
  // printer with its trays, summaries.
  HWND setup = host.Page(0);
  WCHAR text[128];
  GetDlgItemTextW(setup, 31, text, 128);
  EXPECT_EQ(std::u16string(text), u"A4");
  GetDlgItemTextW(setup, 32, text, 128);
  EXPECT_EQ(std::u16string(text).rfind(u"Colour: ", 0), 0u);
  EXPECT_GT(SendDlgItemMessageW(setup, 112, CB_GETCOUNT, 0, 0), 5);
  EXPECT_TRUE(platform::WriteWindowPng(host.Sheet(), std::string(KTRV_BUILD_DIR) + "/tests/sheet-setup.png"));
  EXPECT_TRUE(host.Cancel());
}

// The optional support page edits nothing: at Apply the Setup page commits
// the settings and tells the sheet its result; the support page, current
// when Apply is clicked, only marks the sheet applied.
TEST_F(DocumentSheet, TheSupportPagesApplyCommitsNothing) {
  std::error_code error;
  std::filesystem::copy_file(std::string(KTRV_TEST_MODULE_DIR) + "/KTRVTEST_SUPPORT.DLL",
                             platform::MapPath(DriverFile(u"KTRVASKR.DLL")),
                             std::filesystem::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();
  std::vector<BYTE> out(kDevmodeBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  ASSERT_EQ(host.PageCount(), 4);
  ASSERT_TRUE(host.SelectPage(3));
  const std::size_t before = host.Log().size();
  ASSERT_TRUE(host.Apply());
  const std::vector<std::string> applied(host.Log().begin() + static_cast<std::ptrdiff_t>(before), host.Log().end());
  EXPECT_EQ(applied, (std::vector<std::string>{"PSN_KILLACTIVE 3", "PSN_APPLY 0", "CPSFUNC_SET_RESULT 1", "PSN_APPLY 3"}));
  EXPECT_TRUE(host.Ok());
}

// Edits on two pages and OK: the output holds them; every page is released
// before DESTROY.
TEST_F(DocumentSheet, OkWritesTheEditedSettings) {
  std::vector<BYTE> out(kDevmodeBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  HWND layout = GetDlgItem(host.Page(0), 121);
  ASSERT_TRUE(platform::ChooseItem(layout, Position(layout, 4)));  // 4 pages per sheet
  ASSERT_TRUE(host.SelectPage(1));
  HWND copies = GetDlgItem(host.Page(1), 227);
  SetWindowTextW(copies, u"");
  platform::TypeText(copies, u"3");
  EXPECT_TRUE(host.Changed());
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(Dm(out)->dmCopies, 3);
  EXPECT_EQ(At<int32_t>(out, kPrivate + 4), 4);  // pages per sheet
  EXPECT_EQ(At<int32_t>(out, kPrivate + 8), 2);  // columns
  EXPECT_EQ(At<int32_t>(out, kPrivate + 12), 2);  // rows
  const std::vector<std::string>& log = host.Log();
  EXPECT_TRUE(Before(log, "PSN_KILLACTIVE 1", "PSN_APPLY 0"));
  EXPECT_TRUE(Before(log, "PSN_APPLY 1", "DESTROY WINDOWS"));
  EXPECT_TRUE(Before(log, "PSPCB_RELEASE 0", "DESTROY 1 -> 1"));
  EXPECT_EQ(host.Result(), CPSUI_OK);
}

// Cancel with DM_PROMPT: the caller gets the settings as the sheet opened,
// byte for byte, whatever was edited.
TEST_F(DocumentSheet, CancelLeavesTheOpenedSettings) {
  std::vector<BYTE> in = Current();
  Dm(in)->dmCopies = 2;
  std::vector<BYTE> opened(kDevmodeBytes, 0);
  {
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_BUFFER | DM_OUT_BUFFER, Dm(in), Dm(opened));
    ASSERT_EQ(m_entry(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
  }
  std::vector<BYTE> out(kDevmodeBytes, 0xAB);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER, Dm(in), Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  HWND layout = GetDlgItem(host.Page(0), 121);
  ASSERT_TRUE(platform::ChooseItem(layout, Position(layout, 6)));
  ASSERT_TRUE(host.SelectPage(1));
  platform::TypeText(GetDlgItem(host.Page(1), 227), u"9");
  ASSERT_TRUE(host.Cancel());
  EXPECT_EQ(out, opened);
  EXPECT_EQ(host.Result(), CPSUI_CANCEL);
  EXPECT_TRUE(Before(host.Log(), "PSN_RESET 0", "PSPCB_RELEASE 0"));
}

// DESTROY before a page's release: the release finds its context gone and
// touches nothing (the common property sheet UI could release late).
TEST_F(DocumentSheet, ReleaseAfterDestroyReadsNothingFreed) {
  struct Pages {
    std::vector<HPROPSHEETPAGE> handles;
  };
  static Pages* pages = nullptr;
  Pages recorded;
  pages = &recorded;
  auto callback = [](HANDLE, UINT function, LPARAM p1, LPARAM) -> LONG_PTR {
    if (function == CPSFUNC_ADD_HPROPSHEETPAGE) {
      pages->handles.push_back(reinterpret_cast<HPROPSHEETPAGE>(p1));
      return 1;
    }
    return 1;
  };
  std::vector<BYTE> out(kDevmodeBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
  PROPSHEETUI_INFO info{sizeof(PROPSHEETUI_INFO), PROPSHEETUI_INFO_VERSION, PSUIINFO_UNICODE,
                        PROPSHEETUI_REASON_INIT, reinterpret_cast<HANDLE>(0x1234), callback,
                        reinterpret_cast<LPARAM>(&h), 0, 0};
  ASSERT_EQ(m_entry(&info, reinterpret_cast<LPARAM>(&h)), 1);
  ASSERT_EQ(recorded.handles.size(), 3u);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  ASSERT_EQ(m_entry(&info, 1), 1);
  std::fill(out.begin(), out.end(), BYTE{0xCD});
  for (HPROPSHEETPAGE page : recorded.handles) EXPECT_TRUE(DestroyPropertySheetPage(page));
  EXPECT_EQ(out, std::vector<BYTE>(kDevmodeBytes, 0xCD));
  pages = nullptr;
}

TEST_F(DocumentSheet, WithoutTheSheetsCallbackNoPagesAreAdded) {
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT, nullptr, nullptr);
  PROPSHEETUI_INFO info{sizeof(PROPSHEETUI_INFO), PROPSHEETUI_INFO_VERSION, PSUIINFO_UNICODE,
                        PROPSHEETUI_REASON_INIT, nullptr, nullptr, reinterpret_cast<LPARAM>(&h), 0, 0};
  ASSERT_EQ(m_entry(&info, reinterpret_cast<LPARAM>(&h)), 1);
  EXPECT_NE(info.UserData, 0u);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(m_entry(&info, 0), 1);
  EXPECT_EQ(info.UserData, 0u);
}

TEST_F(DocumentSheet, WithoutPermissionThePagesAreReadOnly) {
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_NOPERMISSION, nullptr, nullptr);
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(host.Page(0), 112)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(host.Page(0), 150)));
  EXPECT_TRUE(host.Cancel());
}

// A stored DEVMODE made from other model data: the sheet opens on the
// printer's default, whatever the caller gives, unless the caller asks for
// an output; then the stale record is renewed (a caller input that is that
// record is dropped with it), and when it cannot be, the sheet goes on as
// if the printer had none and takes the caller's DEVMODE, stale or not.
TEST_F(DocumentSheet, AStaleStoredDevmodeIsRenewedOrLeftOut) {
  std::vector<BYTE> in = Current();
  std::vector<BYTE> stale = in;
  Put<uint16_t>(stale, kPrivate + 856 + 4, static_cast<uint16_t>(At<uint16_t>(stale, kPrivate + 856 + 4) + 1));
  DWORD needed = 0;
  GetPrinterW(m_printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info2(needed);
  ASSERT_TRUE(GetPrinterW(m_printer, 2, info2.data(), needed, &needed));
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info2.data());
  const auto store = [&] {
    p2->pDevMode = Dm(stale);
    ASSERT_TRUE(SetPrinterW(m_printer, 2, info2.data(), 0));
  };
  // The copies the sheet opens with.
  const auto copiesShown = [&](DEVMODEW* given, DWORD mode) {
    std::vector<BYTE> out(kDevmodeBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_IN_BUFFER | mode, given, (mode & DM_OUT_BUFFER) ? Dm(out) : nullptr);
    platform::PropertySheetHost host(m_entry);
    EXPECT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    EXPECT_TRUE(host.SelectPage(1));
    WCHAR text[8] = {};
    GetDlgItemTextW(host.Page(1), 227, text, 8);
    EXPECT_TRUE(host.Cancel());
    return platform::Utf16ToUtf8(text);
  };
  store();
  Dm(in)->dmCopies = 5;
  EXPECT_EQ(copiesShown(Dm(in), 0), "1") << "no output asked: the caller's DEVMODE was taken";

  // Not renewed, because the printer could not be opened for it or the
  // record not stored: the caller's DEVMODE is taken.
  std::vector<BYTE> staleInput = stale;
  Dm(staleInput)->dmCopies = 6;
  for (const char* failing : {"SetPrinterW", "OpenPrinterW"}) {
    store();  // the sheet's later calls renew it
    platform::InjectFault(failing, ERROR_ACCESS_DENIED);
    EXPECT_EQ(copiesShown(Dm(staleInput), DM_OUT_BUFFER), "6") << failing << ": the caller's DEVMODE was left out";
    platform::ClearFaults();
  }

  // Asking for an output rewrites the stale record with a fresh default;
  // a caller input that is that stale record is dropped with it.
  std::vector<BYTE> out(kDevmodeBytes, 0);
  Dm(stale)->dmCopies = 7;
  store();
  DOCUMENTPROPERTYHEADER renew = Header(DM_IN_BUFFER | DM_OUT_BUFFER, Dm(stale), Dm(out));
  ASSERT_EQ(m_entry(nullptr, reinterpret_cast<LPARAM>(&renew)), 1);
  EXPECT_EQ(Dm(out)->dmCopies, 1);
  EXPECT_EQ(renew.pdmIn, nullptr);
}

// On every sample printer a sheet opened and OK'd unchanged gives back the
// settings it was given (as every merge of them reads), and opens on the
// saved set they came from: the model's defaults, the defaults chosen again
// after a change, a stored set.
TEST_F(DocumentSheet, UnchangedSettingsComeBackAsTheyWentAndOpenOnTheirSavedSet) {
  for (const char16_t* name : {u"Sample Colour Printer", u"Sample A3 Printer", u"Sample Mono Printer"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &printer, &access));
    // The settings an application gets for `in` without the user (the
    // printer's own without one).
    const auto merged = [&](std::vector<BYTE>* in) {
      std::vector<BYTE> out(kDevmodeBytes, 0);
      DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, const_cast<LPWSTR>(name),
                               in ? Dm(*in) : nullptr, Dm(out), kDevmodeBytes,
                               static_cast<DWORD>(DM_OUT_BUFFER | (in ? DM_IN_BUFFER : 0))};
      EXPECT_EQ(m_entry(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
      return out;
    };
    // The sheet over `in`, `play` on its Setup page, then OK: the entry of
    // the saved-set list it opened on, and its output. Unplayed, it marks
    // nothing changed and gives back what it was given, but for the saved
    // set's name and count, which take the entry's text and the list's count.
    const auto sheet = [&](std::vector<BYTE> in, const std::function<void(HWND)>& play, int* openedOn) {
      std::vector<BYTE> out(kDevmodeBytes, 0);
      DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, const_cast<LPWSTR>(name),
                               Dm(in), Dm(out), kDevmodeBytes, DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER};
      platform::PropertySheetHost host(m_entry);
      EXPECT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      HWND sets = GetDlgItem(host.Page(0), 141);
      *openedOn = static_cast<int>(SendMessageW(sets, CB_GETCURSEL, 0, 0));
      WCHAR entry[33] = {};
      SendMessageW(sets, CB_GETLBTEXT, static_cast<WPARAM>(*openedOn), reinterpret_cast<LPARAM>(entry));
      const int16_t entries = static_cast<int16_t>(SendMessageW(sets, CB_GETCOUNT, 0, 0));
      if (play) play(host.Page(0));
      const bool changed = host.Changed();
      EXPECT_TRUE(host.Ok());
      if (!play) {
        EXPECT_FALSE(changed);
        constexpr std::size_t kName = kPrivate + 898, kCount = kPrivate + 962;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + kName)), entry);
        EXPECT_EQ(At<int16_t>(out, kCount), entries);
        std::vector<BYTE> expected = merged(&in);
        std::copy(out.begin() + kName, out.begin() + kCount + 2, expected.begin() + kName);
        EXPECT_TRUE(out == expected) << "an unchanged sheet rewrote the settings";
      }
      return out;
    };
    const std::function<void(HWND)> nothing;
    int on = -1;
    std::vector<BYTE> given = merged(nullptr);
    sheet(given, nothing, &on);
    EXPECT_EQ(on, 0);

    // A change, then the defaults chosen again, kept and opened again.
    std::vector<BYTE> out = sheet(given,
                                  [](HWND setup) {
                                    platform::ChooseItem(GetDlgItem(setup, 121), 2);
                                    platform::ChooseItem(GetDlgItem(setup, 141), 0);
                                  },
                                  &on);
    sheet(out, nothing, &on);
    EXPECT_EQ(on, 0);

    // A stored set with a change of its own.
    platform::SetTemplateScript(2100, [](HWND dialog) {
      SetDlgItemTextW(dialog, 2111, u"Two up");
      platform::Click(GetDlgItem(dialog, IDOK));
    });
    out = sheet(given,
                [](HWND setup) {
                  platform::ChooseItem(GetDlgItem(setup, 121), 3);  // the first N-up choice
                  platform::Click(GetDlgItem(setup, 142));
                },
                &on);
    platform::ClearTemplateScripts();
    EXPECT_EQ(At<int16_t>(out, kPrivate + 896), 2);
    sheet(out, nothing, &on);
    EXPECT_EQ(on, 2);
    ClosePrinter(printer);
  }
}

}  // namespace
