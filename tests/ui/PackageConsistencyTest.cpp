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

#include "DialogTemplateIds.h"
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

// Controls that shared routines reach on templates that do not carry them,
// each explained at the line that reaches them: the layout preview, poster
// direction and summaries (PageRoutines.cpp), the saved-set list
// (SavedSettingSets.cpp), the Setup page's list checks and job-type controls
// run from Device Options (DeviceOptionsPage.cpp), the feed direction of the
// custom-size dialog's larger template (PaperDialogs.cpp). A missing text,
// picture or any other control fails.
const std::set<std::string> kAbsentByDesign = {
    "template 200 lacks control 30",   "template 200 lacks control 32",   "template 200 lacks control 813",
    "template 200 lacks control 141",  "template 200 lacks control 143",  "template 301 lacks control 30",
    "template 1600 lacks control 30",  "template 1600 lacks control 31",  "template 400 lacks control 112",
    "template 400 lacks control 613",  "template 400 lacks control 225",  "template 400 lacks control 2556",
    "template 400 lacks control 2557", "template 1900 lacks control 1940", "template 1900 lacks control 1941",
    "template 1900 lacks control 1942",
};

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
    for (WORD id : ktrvtest::DialogTemplateIds(dialogs)) {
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
    if (kAbsentByDesign.count(miss)) continue;
    unexpected += miss + " (";
    for (const std::string& p : printers) unexpected += p + (p == *printers.rbegin() ? "" : ", ");
    unexpected += ")\n";
  }
  EXPECT_TRUE(unexpected.empty()) << unexpected;
  // An absence listed that no longer shows: its line goes.
  for (const std::string& gap : kAbsentByDesign) EXPECT_TRUE(found.count(gap)) << "no longer missing: " << gap;
}

}  // namespace
