// The package against the interface DLL's code, for every sample printer:
// every string the code loads on the way is in the text module (or the
// interface DLL itself), every dialog item a page or dialog procedure sets
// or asks for is in that dialog's template, every bitmap and icon the sheets
// load on the way is in the module they load it from, and every template of
// the language modules is opened.
//
// Mechanical rather than listed: the stand-in records every lookup that
// finds nothing (strings, resources, dialog items, each id of a range
// CheckRadioButton is given, and any handle that names no live module or
// window) while the test drives both sheets of each printer the way a
// curious user would: every page shown, every button, check box and radio
// usable when its turn comes clicked (and what a click shows or enables
// explored at once, before a later click hides it again), every edit given
// a number too large, every list entry chosen, every dialog that opens
// explored the same way; then each dialog's OK (a page's Apply) is pressed
// with refused inputs (the edits emptied, too large, a comma, zero) so that
// its warnings are loaded, and the dialog is OK'd (and cancelled when its
// checks keep it open). The Device Options page also steps its tray count
// through the model's range with and without the tray option, and the Setup
// page is explored again once more trays are installed; the sheets are
// opened once more without permission, the Finishing Options dialog once
// more for a poster (for the custom poster dialog), the A3 model's site
// data switch the PC-environment button on and make it an MKK model (the
// Colour page's black-finish radios and pictures), and each printer's
// secure job asks at print time. Every window is painted before and after.
// A lookup that a procedure makes on purpose for an item a template may lack
// says so at its line, and is listed below with that reason.
//
// Pictures that only other models or states would load are not asked for:
// the printer pictures of the model groups no sample printer belongs to, and
// those of option trays on the group whose sample model takes none; the
// layout preview's landscape and booklet page pictures (the Setup page is
// painted only before the Job Options page sets landscape, and never while
// booklet is its layout).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DialogTemplateIds.h"
#include "DriverDevmode.h"
#include "EventTestSupport.h"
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
  const std::string what = m.kind + " " + (m.name.empty() ? std::to_string(m.id) : "\"" + U8(m.name) + "\"");
  if (m.deadHandle) return what + " asked of a handle that names nothing live";
  if (m.kind == "control")
    return "template " + std::to_string(m.templateId) + " lacks control " + std::to_string(m.id);
  return U8(m.module) + " lacks " + what + (m.language ? " in language " + std::to_string(m.language) : "");
}

// Controls that shared routines reach on templates that do not carry them,
// each explained at the line that reaches them: the layout preview, poster
// direction and summaries (PageRoutines.cpp; for the Paper Feed Options
// dialog, PaperFeedDialog.cpp), the saved-set list
// (SavedSettingSets.cpp), the Setup page's list checks and job-type controls
// run from Device Options, and the restore buttons its permission rule
// names (DeviceOptionsPage.cpp), the Restore All button the Setup and Job
// Options pages' permission rules name (SetupPage.cpp, JobOptionsPage.cpp),
// the option boxes the print-time prompt leaves out (SecurePrintDialog.cpp,
// at their ids), the feed direction of the custom-size dialog's larger
// template (PaperDialogs.cpp). A missing text, picture or any other control
// fails.
const std::set<std::string> kAbsentByDesign = {
    "template 100 lacks control 21",    "template 200 lacks control 21",    "template 200 lacks control 30",
    "template 200 lacks control 32",    "template 200 lacks control 141",
    "template 200 lacks control 813",   "template 301 lacks control 30",    "template 400 lacks control 20",
    "template 400 lacks control 21",    "template 400 lacks control 112",   "template 400 lacks control 225",
    "template 400 lacks control 613",   "template 400 lacks control 2556",  "template 400 lacks control 2557",
    "template 600 lacks control 30",    "template 600 lacks control 31",    "template 1101 lacks control 1113",
    "template 1101 lacks control 2808", "template 1600 lacks control 30",   "template 1600 lacks control 31",
    "template 1600 lacks control 813",  "template 1900 lacks control 1940", "template 1900 lacks control 1941",
    "template 1900 lacks control 1942",
};

// Templates of the dialog module that the interface DLL never opens: the
// resource loader's tests run them (an extended template kept in two
// languages, and a standard one).
const std::set<WORD> kNotOpenedByTheDriver = {10, 11};

std::u16string ClassOf(HWND window) {
  WCHAR name[32] = {};
  GetClassNameW(window, name, 32);
  return name;
}

bool Usable(HWND control) { return control && IsWindow(control) && IsWindowVisible(control) && IsWindowEnabled(control); }

std::vector<HWND> Children(HWND window) {
  std::vector<HWND> out;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) out.push_back(child);
  return out;
}

bool IsEdit(HWND control) {
  return ClassOf(control) == u"Edit" && !(GetWindowLongW(control, GWL_STYLE) & ES_READONLY);
}

bool IsCheckBox(HWND control) {
  const LONG type = GetWindowLongW(control, GWL_STYLE) & 0xF;
  return ClassOf(control) == u"Button" && (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX);
}

std::u16string TextOf(HWND window) {
  WCHAR text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// The text replaced as a user does it: all of it selected, then typed over
// (Backspace for none).
void TypeOver(HWND edit, std::u16string_view text) {
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  if (text.empty())
    platform::TypeChar(edit, u'\b');
  else
    platform::TypeText(edit, text);
}

// Whether a warning box came up since the last look (what a refused OK
// shows).
bool Warned() {
  constexpr UINT kIconBits = 0xF0;
  bool warned = false;
  for (const platform::MessageBoxCall& box : platform::TakeMessageBoxCalls())
    warned |= (box.type & kIconBits) == MB_ICONWARNING || (box.type & kIconBits) == MB_ICONERROR;
  return warned;
}

bool IsPushButton(HWND control) {
  const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  return ClassOf(control) == u"Button" && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// What checks refuse, typed into one edit while the others hold 1: too
// large, a comma, a letter, zero (last: the likeliest taken).
constexpr std::u16string_view kRefused[] = {u"99999", u",", u"W", u"0"};

// Presses `ok` while the window's edits hold what checks refuse: all empty,
// then each one in turn empty, then each one in turn holding each of
// kRefused while the others hold 1 (the emptied round twice, the check boxes
// clicked between, for checks that a box turns off or edits it turns on).
// `acting` (buttons that check what was typed, as Add) are pressed with
// every one of these inputs first. Stops once `ok` is taken; true then.
bool PressOkWithRefusedInputs(HWND window, const std::vector<HWND>& acting, const std::function<bool()>& ok) {
  const auto edits = [&] {
    std::vector<HWND> out;
    for (HWND c : Children(window))
      if (Usable(c) && IsEdit(c)) out.push_back(c);
    return out;
  };
  const auto clickCheckBoxes = [&] {
    for (HWND c : Children(window))
      if (IsWindow(window) && Usable(c) && IsCheckBox(c)) platform::Click(c);
  };
  // Each input in turn handed to `press`, until it returns true.
  const auto inputs = [&](const std::function<bool()>& press) {
    const auto fill = [&](std::size_t chosen, std::u16string_view text, std::u16string_view others) {
      std::vector<HWND> now = edits();
      for (std::size_t i = 0; i < now.size() && IsWindow(window); ++i) TypeOver(now[i], i == chosen ? text : others);
      return IsWindow(window) && press();
    };
    const auto emptied = [&] {
      if (fill(SIZE_MAX, u"", u"")) return true;
      for (std::size_t i = 0; i < edits().size(); ++i)
        if (fill(i, u"", u"1")) return true;
      return false;
    };
    if (emptied()) return true;
    clickCheckBoxes();
    if (emptied()) return true;
    for (std::u16string_view refused : kRefused)
      for (std::size_t i = 0; i < edits().size(); ++i)
        if (fill(i, refused, u"1")) return true;
    return false;
  };
  // Without an edit, perhaps a check box turns one on.
  if (edits().empty()) clickCheckBoxes();
  for (HWND button : acting)
    inputs([&] {
      if (Usable(button)) platform::Click(button);
      return false;
    });
  Warned();
  return inputs(ok);
}

// Drives pages and dialogs: each control a user can press or choose from,
// once; a dialog that opens is explored the same way (once per sheet, three
// deep at most), pressed OK with refused inputs, then OK'd or cancelled.
// Notes the template of every dialog and page it is shown.
class Explorer {
 public:
  explicit Explorer(HMODULE dialogs) {
    for (WORD id : ktrvtest::DialogTemplateIds(dialogs)) {
      platform::SetTemplateScript(id, [this, id](HWND dialog) {
        m_reached.insert(id);
        ++m_opened;
        if (m_depth < 3 && m_explored.insert(id).second) {
          ++m_depth;
          const std::vector<HWND> acting = Explore(dialog);
          Warned();
          const bool taken = PressOkWithRefusedInputs(dialog, acting, [dialog] {
            Press(dialog, IDOK);
            return !Warned();
          });
          --m_depth;
          if (taken) return;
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
  // Controls the exploration passes over (those that would undo a state
  // set up for it).
  void LeaveAlone(std::set<int> ids) { m_leftAlone = std::move(ids); }
  void Reached(WORD id) { m_reached.insert(id); }
  const std::set<WORD>& Reached() const { return m_reached; }

  // Painted before and after, for what is loaded only to be drawn (the
  // layout preview's page pictures). Then each list is left on its last
  // entry once more, the last list first (a restore button or a saved set
  // chosen may have undone the choices, and with them what they enable;
  // later lists are the likelier to reset earlier ones). Returns the push
  // buttons other than OK and Cancel that warned about what was typed (as
  // Add does) and opened no dialog.
  std::vector<HWND> Explore(HWND window) {
    platform::PaintAll(window);
    std::vector<HWND> acting = ExploreControls(window, Children(window), false);
    if (IsWindow(window)) platform::PaintAll(window);
    return acting;
  }

  // Each of `controls` still usable pressed, typed into or chosen from.
  // What a click shows or enables is explored at once (one level deep),
  // before a later click hides it again: the Colour page's colour-matching
  // group is there only while its mode is chosen.
  std::vector<HWND> ExploreControls(HWND window, const std::vector<HWND>& controls, bool revealed) {
    std::vector<HWND> acting, lists;
    for (HWND control : controls) {
      if (!Usable(control)) continue;
      const int id = GetDlgCtrlID(control);
      if (id == IDOK || id == IDCANCEL || m_leftAlone.count(id)) continue;
      const std::u16string cls = ClassOf(control);
      if (cls == u"Button") {
        if ((GetWindowLongW(control, GWL_STYLE) & 0xF) == BS_GROUPBOX) continue;
        const int opened = m_opened;
        const bool push = IsPushButton(control);
        std::set<HWND> before;
        if (!revealed)
          for (HWND c : Children(window))
            if (Usable(c)) before.insert(c);
        Warned();
        platform::Click(control);
        if (push && m_opened == opened && Warned()) acting.push_back(control);
        if (revealed || !IsWindow(window)) continue;
        std::vector<HWND> shown;
        for (HWND c : Children(window))
          if (Usable(c) && !before.count(c)) shown.push_back(c);
        if (shown.empty()) continue;
        const std::vector<HWND> more = ExploreControls(window, shown, true);
        acting.insert(acting.end(), more.begin(), more.end());
      } else if (IsEdit(control)) {
        // A number past any range the checks allow.
        TypeOver(control, u"99999");
      } else if (cls == u"ComboBox" || cls == u"ListBox") {
        lists.push_back(control);
        for (LRESULT i = 0; i < std::min<LRESULT>(Count(control), 40) && Usable(control); ++i)
          platform::ChooseItem(control, static_cast<int>(i));
      }
    }
    for (auto list = lists.rbegin(); list != lists.rend(); ++list)
      if (Usable(*list) && Count(*list) > 0)
        platform::ChooseItem(*list, static_cast<int>(std::min<LRESULT>(Count(*list), 40) - 1));
    return acting;
  }

  // The page's Apply pressed with refused inputs; what was typed is put
  // back afterwards, so that the page can be left.
  static void RefuseOnPage(platform::PropertySheetHost& host, HWND page) {
    std::vector<std::pair<HWND, std::u16string>> typed;
    for (HWND c : Children(page))
      if (Usable(c) && IsEdit(c)) typed.emplace_back(c, TextOf(c));
    if (typed.empty()) return;
    PressOkWithRefusedInputs(page, {}, [&] { return host.Apply(); });
    for (const auto& [edit, text] : typed)
      if (Usable(edit) && TextOf(edit) != text) TypeOver(edit, text);
  }

  static void Press(HWND dialog, int id) {
    for (HWND child : Children(dialog)) {
      if (GetDlgCtrlID(child) == id) {
        platform::Click(child);
        return;
      }
    }
  }

 private:
  static LRESULT Count(HWND list) {
    return SendMessageW(list, ClassOf(list) == u"ComboBox" ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  }

  std::set<WORD> m_explored;
  std::set<WORD> m_reached;
  std::set<int> m_leftAlone;
  int m_depth = 0;
  int m_opened = 0;  // dialogs opened so far
};

class PackageConsistency : public eventtest::EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    if (HasFatalFailure()) return;
    // The A3 model's site data show the PC-environment button (the shipped
    // data of every model hide it) and make it an MKK model: the only
    // shipped one is monochrome, so no other shows the Colour page's
    // black-finish radios (371-373, shown in colour-matching mode) and their
    // pictures; the colour model keeps the other black-finish radios.
    ASSERT_TRUE(WritePrivateProfileStringW(u"PCENV", u"UDEnableEnv", u"1", DriverFile(u"KTRVC36C.INI").c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"PRINTERINFO", u"MKK", u"Yes", DriverFile(u"KTRVC36C.INI").c_str()));
    RemoveModelCaches();
    // Every template of the language modules, taken before the record
    // starts (the text module has none to enumerate).
    for (const char16_t* name : {u"KTRVSLOC.DLL", u"KTRVRLOC.DLL"}) {
      HMODULE module = LoadLibraryExW(DriverFile(name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
      ASSERT_NE(module, nullptr);
      for (WORD id : ktrvtest::DialogTemplateIds(module)) m_templates[id] = U8(name);
      FreeLibrary(module);
    }
    // From the interface DLL's start-up on (the texts it keeps from then).
    platform::TakeResourceMisses();
    platform::RecordResourceMisses(true);
    LoadUi();
    m_dialogs = LoadLibraryW(DriverFile(u"KTRVRLOC.DLL").c_str());
    ASSERT_NE(m_dialogs, nullptr);
  }
  void TearDown() override {
    platform::RecordResourceMisses(false);
    platform::ClearTemplateScripts();
    if (m_dialogs) FreeLibrary(m_dialogs);
    EventTest::TearDown();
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
  static void NotePage(Explorer& explorer, const platform::PropertySheetHost& host, int index) {
    const PROPSHEETPAGEW* info = host.PageInfo(index);
    if (info && !(info->dwFlags & PSP_DLGINDIRECT) && IS_INTRESOURCE(info->pszTemplate))
      explorer.Reached(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(info->pszTemplate)));
  }

  HMODULE m_dialogs = nullptr;
  std::map<WORD, std::string> m_templates;  // template id -> language module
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
    // `pages`: the document sheet's pages to explore (all when empty);
    // `poster`: the Setup page's Finishing Options opened for a poster
    // instead.
    const auto documentSheet = [&](std::vector<int> pages, bool mayEdit, bool poster) {
      explorer.NewSheet();
      std::vector<BYTE> out(4096, 0);
      DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, const_cast<LPWSTR>(name),
                               nullptr, reinterpret_cast<DEVMODEW*>(out.data()), 1864,
                               static_cast<DWORD>(DM_IN_PROMPT | DM_OUT_BUFFER | (mayEdit ? 0 : DM_NOPERMISSION))};
      platform::PropertySheetHost host(Entry("DrvDocumentPropertySheets"));
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      LoadHeaderIcon(host);
      if (poster) {
        HWND page = host.Page(0), layout = GetDlgItem(page, 121);
        const LRESULT n = SendMessageW(layout, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
          if (SendMessageW(layout, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 2)  // poster
            platform::ChooseItem(layout, static_cast<int>(i));
        // Neither the restore buttons nor a saved set may undo the poster.
        explorer.LeaveAlone({20, 21, 141});
        platform::Click(GetDlgItem(page, 122));
        explorer.LeaveAlone({});
        EXPECT_TRUE(host.Cancel());
        return;
      }
      if (pages.empty())
        for (int i = 0; i < host.PageCount(); ++i) pages.push_back(i);
      for (int i : pages) {
        ASSERT_TRUE(host.SelectPage(i));
        NotePage(explorer, host, i);
        explorer.Explore(host.Page(i));
        Explorer::RefuseOnPage(host, host.Page(i));
      }
      EXPECT_TRUE(host.Cancel());
    };
    // `trays`: the tray count the device sheet leaves installed (0: as it was).
    const auto deviceSheet = [&](bool explore, int trays, bool mayEdit) {
      explorer.NewSheet();
      DEVICEPROPERTYHEADER h{sizeof(DEVICEPROPERTYHEADER), static_cast<WORD>(mayEdit ? 0 : DPS_NOPERMISSION), printer,
                             const_cast<LPWSTR>(name)};
      platform::PropertySheetHost host(Entry("DrvDevicePropertySheets"));
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      LoadHeaderIcon(host);
      NotePage(explorer, host, 0);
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
    documentSheet({}, true, false);
    documentSheet({}, true, true);
    deviceSheet(true, 0, true);
    documentSheet({}, false, false);
    deviceSheet(true, 0, false);
    // The Setup page's paper-source pictures with optional trays installed.
    for (int trays : {2, 3}) {
      deviceSheet(false, trays, true);
      documentSheet({0}, true, false);
    }
    // The secure job's prompt at print time (its name and PIN asked).
    {
      explorer.NewSheet();
      std::vector<BYTE> bytes = DefaultDevmode(name);
      auto& d = *reinterpret_cast<DriverDevmode*>(bytes.data());
      d.Private.UDwJobType = 2;
      d.Private.SecureJobFlags = kSecureJobAskEveryJob | kSecureJobNewRecord;
      eventtest::RecordingDc dc;
      CreateDc(printer, dc.Hdc(), &d.Public);
      StartDoc(printer, dc.Hdc(), 4);
      Event(printer, dc.Hdc(), DOCUMENTEVENT_ABORTDOC);
      DeleteDc(printer, dc.Hdc());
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
  // Every template opened: one never reached went unchecked.
  for (const auto& [id, module] : m_templates) {
    const bool reached = explorer.Reached().count(id) != 0;
    EXPECT_NE(reached, kNotOpenedByTheDriver.count(id) != 0)
        << "template " << id << " of " << module << (reached ? " is opened after all" : " was never opened");
  }
}

}  // namespace
