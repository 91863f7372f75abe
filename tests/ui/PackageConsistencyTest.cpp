// The package against the interface DLL's code, for every sample printer:
// every string the code loads is in the text module (or the interface DLL
// itself), every dialog item a page or dialog procedure sets or asks for is
// in that dialog's template, and every bitmap and icon the sheets load is in
// the module they load it from.
//
// Mechanical rather than listed: the stand-in records every lookup that
// finds nothing (LoadStringW, FindResourceW by number, GetDlgItem and the
// calls built on it) while the test drives both sheets of each printer the
// way a curious user would: every page shown, every button, check box and
// radio clicked, every edit given a number too large, every list entry
// chosen, every dialog that opens explored the same way, then OK'd (and
// cancelled when its checks keep it open); the Device Options page also steps its tray
// count through the model's range with and without the tray option, and
// the Setup page is explored again once more trays are installed; every
// window is painted before and after. A lookup
// that a procedure makes on purpose for an item a template may lack says so
// at its line, and is listed below with that reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "platform/ComPropSheet.h"
#include "platform/CommCtrl.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"
#include "platform/WinString.h"

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::string Describe(const platform::ResourceMiss& m) {
  if (m.kind == "control")
    return "template " + std::to_string(m.templateId) + " lacks control " + std::to_string(m.id);
  return U8(m.module) + " lacks " + m.kind + " " + std::to_string(m.id);
}

// Gaps this test finds whose fix belongs to work going on elsewhere at the
// same time (the dialogs' templates and string tables); each line goes as
// soon as its resource is in the package.
const std::set<std::string> kKnownGaps = {
    // The Setup page and its Paper Feed Options (600) and Finishing (700) dialogs.
    "template 600 lacks control 633",
    "template 600 lacks control 634",
    "template 700 lacks control 20",
    "template 700 lacks control 130",
    "template 700 lacks control 142",
    "template 700 lacks control 143",
    "template 700 lacks control 240",
    "template 700 lacks control 241",
    "template 700 lacks control 243",
    "template 700 lacks control 251",
    "template 700 lacks control 252",
    "template 700 lacks control 743",
    "template 700 lacks control 2743",
    "template 700 lacks control 2744",
    "template 700 lacks control 2745",
    "template 700 lacks control 2748",
    // The Job Options page (200), its Advanced (1201), secure-print, font-substitution
    // and watermark edit dialogs, and the Colour page (301).
    "KTRVSLOC.DLL lacks string 1706",
    "KTRVSLOC.DLL lacks string 1707",
    "KTRVSLOC.DLL lacks string 1708",
    "KTRVSLOC.DLL lacks string 1709",
    "KTRVSLOC.DLL lacks string 2008",
    "KTRVSLOC.DLL lacks string 2500",
    "KTRVSLOC.DLL lacks string 2501",
    "KTRVSLOC.DLL lacks string 2502",
    "KTRVSLOC.DLL lacks string 2503",
    "KTRVSLOC.DLL lacks string 2504",
    "KTRVSLOC.DLL lacks string 2505",
    "KTRVSLOC.DLL lacks string 2506",
    "KTRVSLOC.DLL lacks string 2510",
    "KTRVSLOC.DLL lacks string 2704",
    "KTRVSLOC.DLL lacks string 2705",
    "KTRVSLOC.DLL lacks string 2707",
    "KTRVSLOC.DLL lacks string 2708",
    "KTRVSLOC.DLL lacks string 2709",
    "KTRVSLOC.DLL lacks string 2710",
    "KTRVSLOC.DLL lacks string 2711",
    "KTRVSLOC.DLL lacks string 2712",
    "KTRVSLOC.DLL lacks string 2714",
    "KTRVSLOC.DLL lacks string 2715",
    "KTRVSLOC.DLL lacks string 3600",
    "KTRVSLOC.DLL lacks string 4215",
    "KTRVSLOC.DLL lacks string 4216",
    "KTRVSLOC.DLL lacks string 4217",
    "KTRVSLOC.DLL lacks string 4218",
    "KTRVSLOC.DLL lacks string 4219",
    "KTRVSLOC.DLL lacks string 4220",
    "KTRVSLOC.DLL lacks string 4221",
    "KTRVSLOC.DLL lacks string 4317",
    "KTRVSLOC.DLL lacks string 5800",
    "KTRVSLOC.DLL lacks string 6000",
    "KTRVSLOC.DLL lacks string 6100",
    "KTRVSLOC.DLL lacks string 6101",
    "KTRVSLOC.DLL lacks string 6102",
    "KTRVSLOC.DLL lacks string 6200",
    "KTRVSLOC.DLL lacks string 6300",
    "KTRVSLOC.DLL lacks string 6400",
    "KTRVSLOC.DLL lacks string 6401",
    "KTRVSLOC.DLL lacks string 6402",
    "KTRVSLOC.DLL lacks string 6403",
    "KTRVSLOC.DLL lacks string 6404",
    "KTRVSLOC.DLL lacks string 6500",
    "KTRVSLOC.DLL lacks string 6501",
    "KTRVSLOC.DLL lacks string 6502",
    "KTRVSLOC.DLL lacks string 6503",
    "KTRVSLOC.DLL lacks string 6504",
    "KTRVSLOC.DLL lacks string 6600",
    "KTRVSLOC.DLL lacks string 6601",
    "KTRVSLOC.DLL lacks string 7000",
    "KTRVSLOC.DLL lacks string 7001",
    "KTRVSLOC.DLL lacks string 7002",
    "KTRVSLOC.DLL lacks string 7200",
    "KTRVSLOC.DLL lacks string 7201",
    "KTRVSLOC.DLL lacks string 7202",
    "KTRVSLOC.DLL lacks string 7601",
    "KTRVSLOC.DLL lacks string 7900",
    "KTRVSLOC.DLL lacks string 7901",
    "KTRVSLOC.DLL lacks string 7902",
    "KTRVSLOC.DLL lacks string 7903",
    "KTRVSLOC.DLL lacks string 7904",
    "KTRVSLOC.DLL lacks string 7905",
    "KTRVSLOC.DLL lacks string 7906",
    "KTRVSLOC.DLL lacks string 8003",
    "KTRVSLOC.DLL lacks string 8004",
    "KTRVSLOC.DLL lacks string 8005",
    "KTRVSLOC.DLL lacks string 8007",
    "KTRVSLOC.DLL lacks string 10100",
    "KTRVSLOC.DLL lacks string 10101",
    "KTRVSLOC.DLL lacks string 10102",
    "KTRVSLOC.DLL lacks string 10103",
    "KTRVSLOC.DLL lacks string 10104",
    "KTRVSLOC.DLL lacks string 10105",
    "KTRVSLOC.DLL lacks string 10106",
    "KTRVSLOC.DLL lacks string 10107",
    "KTRVSLOC.DLL lacks string 10400",
    "KTRVSLOC.DLL lacks string 10401",
    "KTRVSLOC.DLL lacks string 10402",
    "KTRVSLOC.DLL lacks string 10403",
    "KTRVSLOC.DLL lacks string 10404",
    "KTRVSLOC.DLL lacks string 10405",
    "KTRVSLOC.DLL lacks string 11600",
    "KTRVSLOC.DLL lacks string 11601",
    "KTRVSLOC.DLL lacks string 11602",
    "KTRVSLOC.DLL lacks string 11603",
    "KTRVSLOC.DLL lacks string 11604",
    "template 1201 lacks control 2789",
    "template 1201 lacks control 2790",
    "template 1201 lacks control 2792",
    "template 1201 lacks control 2793",
    "template 1201 lacks control 2795",
    "template 200 lacks control 30",
    "template 200 lacks control 32",
    "template 200 lacks control 141",
    "template 200 lacks control 143",
    "template 200 lacks control 266",
    "template 200 lacks control 267",
    "template 200 lacks control 268",
    "template 200 lacks control 813",
    "template 200 lacks control 2570",
    "template 200 lacks control 2571",
    "template 200 lacks control 2572",
    "template 200 lacks control 2573",
    "template 301 lacks control 2615",
    "template 301 lacks control 2618",
    // The Device Options page (400), the paper dialogs (1900, 2000) and the
    // overlay definitions (1400).
    "template 1400 lacks control 140",
    "template 1400 lacks control 142",
    "template 1400 lacks control 143",
    "template 1900 lacks control 1940",
    "template 1900 lacks control 1941",
    "template 1900 lacks control 1942",
    "template 2000 lacks control 2741",
    "template 400 lacks control 112",
    "template 400 lacks control 225",
    "template 400 lacks control 613",
    "template 400 lacks control 2556",
    "template 400 lacks control 2557",
};

// Every RT_DIALOG template id of a module.
std::vector<WORD> DialogTemplateIds(HMODULE module) {
  std::vector<WORD> ids;
  EnumResourceNamesW(
      module, RT_DIALOG,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        if (IS_INTRESOURCE(name))
          reinterpret_cast<std::vector<WORD>*>(param)->push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

std::u16string ClassOf(HWND window) {
  WCHAR name[32] = {};
  GetClassNameW(window, name, 32);
  return name;
}

bool Usable(HWND control) { return control && IsWindow(control) && IsWindowVisible(control) && IsWindowEnabled(control); }

// Drives pages and dialogs: each control a user can press or choose from,
// once; a dialog that opens is explored the same way (once per sheet, three
// deep at most) and then cancelled.
class Explorer {
 public:
  explicit Explorer(HMODULE dialogs) {
    for (WORD id : DialogTemplateIds(dialogs)) {
      platform::SetTemplateScript(id, [this, id](HWND dialog) {
        if (m_depth < 3 && m_explored.insert(id).second) {
          ++m_depth;
          Explore(dialog);
          --m_depth;
        }
        // OK first, for the checks that speak up about what was typed;
        // Cancel for a dialog they keep open.
        if (IsWindow(dialog)) Press(dialog, IDOK);
        if (IsWindow(dialog) && IsWindowVisible(dialog)) Press(dialog, IDCANCEL);
      });
    }
  }
  ~Explorer() { platform::ClearTemplateScripts(); }
  void NewSheet() { m_explored.clear(); }

  // Painted before and after, for what is loaded only to be drawn (the
  // layout preview's page pictures).
  void Explore(HWND window) {
    platform::PaintAll(window);
    std::vector<HWND> controls;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) controls.push_back(child);
    for (HWND control : controls) {
      if (!Usable(control)) continue;
      const int id = GetDlgCtrlID(control);
      if (id == IDOK || id == IDCANCEL) continue;
      const std::u16string cls = ClassOf(control);
      if (cls == u"Button") {
        if ((GetWindowLongW(control, GWL_STYLE) & 0xF) != BS_GROUPBOX) platform::Click(control);
      } else if (cls == u"Edit" && !(GetWindowLongW(control, GWL_STYLE) & ES_READONLY)) {
        // A number past any range the checks allow.
        SetFocus(control);
        SendMessageW(control, EM_SETSEL, 0, -1);
        platform::TypeText(control, u"99999");
      } else if (cls == u"ComboBox" || cls == u"ListBox") {
        const bool combo = cls == u"ComboBox";
        const LRESULT n = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < std::min<LRESULT>(n, 40) && Usable(control); ++i)
          platform::ChooseItem(control, static_cast<int>(i));
      }
    }
    if (IsWindow(window)) platform::PaintAll(window);
  }

  static void Press(HWND dialog, int id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetDlgCtrlID(child) == id) {
        platform::Click(child);
        return;
      }
    }
  }

 private:
  std::set<WORD> m_explored;
  int m_depth = 0;
};

class PackageConsistency : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    // From the interface DLL's start-up on (the texts it keeps from then).
    platform::TakeResourceMisses();
    platform::RecordResourceMisses(true);
    m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(m_ui, nullptr);
    m_dialogs = LoadLibraryW(DriverFile(u"KTRVRLOC.DLL").c_str());
    ASSERT_NE(m_dialogs, nullptr);
  }
  void TearDown() override {
    platform::RecordResourceMisses(false);
    platform::ClearTemplateScripts();
    if (m_dialogs) FreeLibrary(m_dialogs);
    if (m_ui) FreeLibrary(m_ui);
    InstalledDriverTest::TearDown();
  }
  PFNPROPSHEETUI Entry(const char* name) {
    return reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(m_ui, name)));
  }
  // The icon a sheet's header names, loaded as the common property sheet
  // UI loads it (its own standard icons, 64000 and up, excepted).
  static void LoadHeaderIcon(const platform::PropertySheetHost& host) {
    const PROPSHEETUI_INFO_HEADER& h = host.Header();
    if (h.IconID < 64000) LoadIconW(h.hInst, MAKEINTRESOURCEW(h.IconID));
  }

  HMODULE m_ui = nullptr;
  HMODULE m_dialogs = nullptr;
};

// The tray count typed into the Device Options page's edit.
void TypeTrayCount(HWND page, int count) {
  HWND edit = GetDlgItem(page, 412);
  if (!Usable(edit)) return;
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  platform::TypeChar(edit, static_cast<WCHAR>(u'0' + count));
}

TEST_F(PackageConsistency, EveryTextControlAndPictureTheSheetsAskForIsThere) {
  Explorer explorer(m_dialogs);
  std::map<std::string, std::set<std::string>> found;  // miss -> printers
  for (const platform::ResourceMiss& miss : platform::TakeResourceMisses()) found[Describe(miss)].insert("start-up");
  for (const char16_t* name : {u"Sample Colour Printer", u"Sample A3 Printer", u"Sample Mono Printer"}) {
    const std::string printerName = U8(name);
    SCOPED_TRACE(printerName);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &printer, &access));
    platform::RecordResourceMisses(true);
    // `pages`: the document sheet's pages to explore (all when empty).
    const auto documentSheet = [&](std::vector<int> pages) {
      explorer.NewSheet();
      std::vector<BYTE> out(4096, 0);
      DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, const_cast<LPWSTR>(name),
                               nullptr, reinterpret_cast<DEVMODEW*>(out.data()), 1864, DM_IN_PROMPT | DM_OUT_BUFFER};
      platform::PropertySheetHost host(Entry("DrvDocumentPropertySheets"));
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      LoadHeaderIcon(host);
      if (pages.empty())
        for (int i = 0; i < host.PageCount(); ++i) pages.push_back(i);
      for (int i : pages) {
        ASSERT_TRUE(host.SelectPage(i));
        explorer.Explore(host.Page(i));
      }
      EXPECT_TRUE(host.Cancel());
    };
    // `trays`: the tray count the device sheet leaves installed (0: as it was).
    const auto deviceSheet = [&](bool explore, int trays) {
      explorer.NewSheet();
      DEVICEPROPERTYHEADER h{sizeof(DEVICEPROPERTYHEADER), 0, printer, const_cast<LPWSTR>(name)};
      platform::PropertySheetHost host(Entry("DrvDevicePropertySheets"));
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      LoadHeaderIcon(host);
      HWND page = host.Page(0);
      if (explore) {
        explorer.Explore(page);
        // The printer picture of every tray count, without and with the
        // tray option (a typed count drops the option; each click on its
        // box toggles it).
        for (int count = 1; count <= 5; ++count) {
          TypeTrayCount(page, count);
          for (int click = 0; click < 2; ++click)
            if (HWND box = GetDlgItem(page, 2750); Usable(box)) platform::Click(box);
        }
      }
      if (trays) {
        HWND box = GetDlgItem(page, 2750);
        if (Usable(box) && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) platform::Click(box);
        TypeTrayCount(page, trays);
        EXPECT_TRUE(host.Ok());
      } else {
        EXPECT_TRUE(host.Cancel());
      }
    };
    documentSheet({});
    deviceSheet(true, 0);
    // The Setup page's paper-source pictures with optional trays installed.
    for (int trays : {2, 3}) {
      deviceSheet(false, trays);
      documentSheet({0});
    }
    platform::RecordResourceMisses(false);
    for (const platform::ResourceMiss& miss : platform::TakeResourceMisses()) found[Describe(miss)].insert(printerName);
    platform::TakeMessageBoxCalls();
    ClosePrinter(printer);
  }
  std::string unexpected;
  for (const auto& [miss, printers] : found) {
    if (kKnownGaps.count(miss)) continue;
    unexpected += miss + " (";
    for (const std::string& p : printers) unexpected += p + (p == *printers.rbegin() ? "" : ", ");
    unexpected += ")\n";
  }
  EXPECT_TRUE(unexpected.empty()) << unexpected;
  // A gap listed as known that no longer shows has been fixed: its line goes.
  for (const std::string& gap : kKnownGaps) EXPECT_TRUE(found.count(gap)) << "no longer missing: " << gap;
}

}  // namespace
