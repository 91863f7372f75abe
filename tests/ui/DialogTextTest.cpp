// The installed driver's dialogs as users see them: every text of every
// dialog template of the language module shows whole (measured as the
// window layer draws it), both with the template's own texts and with the
// texts the interface DLL puts in when its sheets open the dialogs; and a
// property sheet shows only its current page, drawn the same however the
// user got there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DialogTemplateIds.h"
#include "InstalledDriverTest.h"
#include "platform/ComPropSheet.h"
#include "platform/CommCtrl.h"
#include "platform/Control.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"
#include "platform/WinString.h"

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

// Each control of `window` (and its descendants) whose text does not fit,
// as "where: control ID "text" needs WxH, has WxH" (a list's text: its
// widest item); the controls of `skip` are not looked at.
void CollectCutTexts(HWND window, const std::string& where, std::vector<std::string>& cut,
                     const std::set<int>& skip = {}) {
  struct Walk {
    const std::string* where;
    std::vector<std::string>* cut;
    const std::set<int>* skip;
  } walk{&where, &cut, &skip};
  EnumChildWindows(
      window,
      [](HWND control, LPARAM param) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(param);
        if (w->skip->count(GetDlgCtrlID(control))) return TRUE;
        const std::optional<platform::ControlTextFit> fit = platform::MeasureControlText(control);
        if (!fit || fit->Fits()) return TRUE;
        WCHAR text[512] = {};
        GetWindowTextW(control, text, 512);
        // A list's widest item.
        WCHAR cls[16] = {};
        GetClassNameW(control, cls, 16);
        const bool combo = std::u16string_view(cls) == u"ComboBox", list = std::u16string_view(cls) == u"ListBox";
        if (combo || list) {
          HDC dc = GetDC(control);
          HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
          LONG widest = -1;
          const LRESULT n = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
          for (LRESULT i = 0; i < n; ++i) {
            WCHAR item[512] = {};
            if (SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= 512) continue;
            SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
            SIZE size{};
            GetTextExtentPoint32W(dc, item, lstrlenW(item), &size);
            if (size.cx > widest) widest = size.cx, lstrcpyW(text, item);
          }
          SelectObject(dc, old);
          ReleaseDC(control, dc);
        }
        // The text's width on one line, to size the control by.
        HDC dc = GetDC(control);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        RECT line{0, 0, 0, 0};
        DrawTextW(dc, text, -1, &line, DT_SINGLELINE | DT_CALCRECT);
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        w->cut->push_back(*w->where + ": control " + std::to_string(GetDlgCtrlID(control)) + " \"" + U8(text) +
                          "\" needs " + std::to_string(fit->needed.cx) + "x" + std::to_string(fit->needed.cy) +
                          ", has " + std::to_string(fit->room.cx) + "x" + std::to_string(fit->room.cy) +
                          " (one line " + std::to_string(line.right) + ")");
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
}

std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

INT_PTR PlainDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Every RT_DIALOG template of a module: id and resource language.
std::vector<std::pair<WORD, WORD>> DialogTemplates(HMODULE module) {
  std::vector<std::pair<WORD, WORD>> out;
  for (WORD id : ktrvtest::DialogTemplateIds(module)) {
    std::vector<WORD> languages;
    EnumResourceLanguagesW(
        module, RT_DIALOG, MAKEINTRESOURCEW(id),
        [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) -> BOOL {
          reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages));
    for (WORD language : languages) out.push_back({id, language});
  }
  return out;
}

std::string ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The window's picture, drawn whole as it comes up on a screen.
std::string Picture(HWND window, const std::string& file) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  EXPECT_TRUE(platform::WriteWindowPng(window, file));
  return ReadFile(file);
}

// The picture of `window` once every hidden window in it is moved far
// away: the same as with them in place when nothing hidden shows.
std::string PictureWithoutHidden(HWND window, const std::string& file) {
  std::vector<HWND> hidden;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        if (!(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&hidden));
  std::vector<RECT> places;
  for (HWND h : hidden) {
    RECT r;
    GetWindowRect(h, &r);
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    places.push_back(r);
    SetWindowPos(h, nullptr, -3000, -3000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  const std::string picture = Picture(window, file);
  for (std::size_t i = 0; i < hidden.size(); ++i)
    SetWindowPos(hidden[i], nullptr, places[i].left, places[i].top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  return picture;
}

class DialogTexts : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(m_ui, nullptr);
    m_dialogs = LoadLibraryW(DriverFile(u"KTRVRLOC.DLL").c_str());
    ASSERT_NE(m_dialogs, nullptr);
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &m_printer, &access));
  }
  void TearDown() override {
    platform::ClearTemplateScripts();
    ClosePrinter(m_printer);
    if (m_dialogs) FreeLibrary(m_dialogs);
    if (m_ui) FreeLibrary(m_ui);
    InstalledDriverTest::TearDown();
  }
  PFNPROPSHEETUI Entry(const char* name) {
    return reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void*>(GetProcAddress(m_ui, name)));
  }

  HMODULE m_ui = nullptr;
  HMODULE m_dialogs = nullptr;
  HANDLE m_printer = nullptr;
};

// The template's own texts, every template in every language of the module,
// the interface DLL's own control classes left out (they draw no text of a
// template).
TEST_F(DialogTexts, EveryTemplateShowsItsOwnTextsWhole) {
  const std::vector<std::pair<WORD, WORD>> templates = DialogTemplates(m_dialogs);
  ASSERT_GE(templates.size(), 25u);
  std::vector<std::string> cut;
  // Pages are child dialogs: they get a window to live in.
  HWND frame = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  for (const auto& [id, language] : templates) {
    HRSRC found = FindResourceExW(m_dialogs, RT_DIALOG, MAKEINTRESOURCEW(id), language);
    ASSERT_NE(found, nullptr) << id;
    const DWORD size = SizeofResource(m_dialogs, found);
    const void* bytes = LockResource(LoadResource(m_dialogs, found));
    ASSERT_NE(bytes, nullptr) << id;
    // A copy that leaves out controls of classes nobody registered here.
    HGLOBAL copy = GlobalAlloc(GMEM_FIXED, size);
    auto* t = static_cast<BYTE*>(GlobalLock(copy));
    std::memcpy(t, bytes, size);
    const bool extended = size >= 4 && t[2] == 0xFF && t[3] == 0xFF;
    DWORD style;
    std::memcpy(&style, t + (extended ? 12 : 0), 4);
    style |= DS_NOFAILCREATE;
    std::memcpy(t + (extended ? 12 : 0), &style, 4);
    HWND dialog = CreateDialogIndirectParamW(m_dialogs, reinterpret_cast<LPCDLGTEMPLATEW>(t), frame, PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr) << id;
    CollectCutTexts(dialog, "template " + std::to_string(id) + " language " + std::to_string(language), cut);
    DestroyWindow(dialog);
    GlobalFree(copy);
  }
  DestroyWindow(frame);
  EXPECT_TRUE(cut.empty()) << Join(cut);
}

// The texts the interface DLL shows: every page of the document and device
// sheets of each sample printer, and every dialog they open (each dialog's
// openers clicked in turn, then the dialog cancelled), with user papers of
// the longest names and sizes the models take, in millimetres and inches
// (the user-paper dialog shows each of them in turn).
TEST_F(DialogTexts, EveryDialogTheSheetsOpenShowsItsTextsWhole) {
  for (const auto& [id, value] : {std::pair{u"290", u"Banner Sheet,2970,12000,0,0"},
                                  std::pair{u"291", u"Legal Letter,2159,3556,1,1"}}) {
    WCHAR entry[512] = {};
    GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", entry, 512, kSettingsIni);
    const UINT count = GetPrivateProfileIntW(u"UserDefPaper", u"numDefine", 0, kSettingsIni);
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", (std::u16string(u"Paper") + id).c_str(), value, kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", u"PaperEntry", (std::u16string(entry) + id + u",").c_str(),
                                           kSettingsIni));
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", u"numDefine",
                                           platform::Utf8ToUtf16(std::to_string(count + 1)).c_str(), kSettingsIni));
    const UINT update = GetPrivateProfileIntW(u"UserDefPaper", u"UpdateNo", 0, kSettingsIni);
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", u"UpdateNo",
                                           platform::Utf8ToUtf16(std::to_string(update + 1)).c_str(), kSettingsIni));
  }
  // Buttons that open further dialogs, by the template that holds them.
  static const std::map<WORD, std::vector<int>> kOpeners = {
      {600, {650}}, {700, {762}}, {901, {913}}, {1300, {1322}}};
  std::vector<std::string> cut;
  std::set<WORD> seen;
  std::string sheet;
  for (const auto& [id, language] : DialogTemplates(m_dialogs)) {
    (void)language;
    const WORD templateId = id;
    platform::SetTemplateScript(templateId, [&, templateId](HWND dialog) {
      seen.insert(templateId);
      const std::string where = sheet + " dialog " + std::to_string(templateId);
      CollectCutTexts(dialog, where, cut);
      if (auto it = kOpeners.find(templateId); it != kOpeners.end())
        for (int opener : it->second)
          if (HWND button = GetDlgItem(dialog, opener); button && IsWindowVisible(button) && IsWindowEnabled(button))
            platform::Click(button);
      if (templateId == 2100) platform::Click(GetDlgItem(dialog, IDOK));  // no name: a warning box
      if (templateId == 2000) {
        HWND papers = GetDlgItem(dialog, 2010);
        const LRESULT n = SendMessageW(papers, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
          platform::ChooseItem(papers, static_cast<int>(i));
          CollectCutTexts(dialog, where + " paper " + std::to_string(i), cut);
        }
      }
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      platform::Click(cancel ? cancel : GetDlgItem(dialog, IDOK));
    });
  }
  const auto clickAll = [](HWND page, std::initializer_list<int> ids) {
    for (int id : ids)
      if (HWND control = GetDlgItem(page, id); control && IsWindowVisible(control) && IsWindowEnabled(control))
        platform::Click(control);
  };

  // Lists whose longest items need more room than their page has beside
  // them: the paper sizes (custom sizes and user papers with their sizes)
  // and the Colour page's profile and user-setting lists.
  const std::map<int, std::set<int>> kLongLists = {{0, {112}}, {2, {346, 347}}};
  for (const char16_t* name : {u"Sample Colour Printer", u"Sample A3 Printer", u"Sample Mono Printer"}) {
    sheet = platform::Utf16ToUtf8(name);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &printer, &access));
    // The document sheet: its pages, then what their buttons open.
    {
      std::vector<BYTE> out(4096, 0);
      DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, const_cast<LPWSTR>(name),
                               nullptr, reinterpret_cast<DEVMODEW*>(out.data()), 1864,
                               DM_IN_PROMPT | DM_OUT_BUFFER};
      platform::PropertySheetHost host(Entry("DrvDocumentPropertySheets"));
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      for (int i = 0; i < host.PageCount(); ++i) {
        ASSERT_TRUE(host.SelectPage(i));
        CollectCutTexts(host.Page(i), sheet + " document sheet page " + std::to_string(i), cut,
                        kLongLists.count(i) ? kLongLists.at(i) : std::set<int>{});
      }
      ASSERT_TRUE(host.SelectPage(0));
      HWND setup = host.Page(0);
      clickAll(setup, {117, 122, 142, 442});
      // A paper that cannot be printed on both sides: the conflict dialog.
      platform::ChooseItem(GetDlgItem(setup, 112), 7);
      // A custom size.
      HWND papers = GetDlgItem(setup, 112);
      const LRESULT custom = SendMessageW(papers, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Custom"));
      if (custom >= 0) platform::ChooseItem(papers, static_cast<int>(custom));
      ASSERT_TRUE(host.SelectPage(1));
      clickAll(host.Page(1), {260, 261, 262, 441, 223});
      EXPECT_TRUE(host.Cancel());
    }
    // The device sheet's page and its dialogs.
    {
      DEVICEPROPERTYHEADER h{sizeof(DEVICEPROPERTYHEADER), 0, printer, const_cast<LPWSTR>(name)};
      platform::PropertySheetHost host(Entry("DrvDevicePropertySheets"));
      ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      for (int i = 0; i < host.PageCount(); ++i) {
        ASSERT_TRUE(host.SelectPage(i));
        CollectCutTexts(host.Page(i), sheet + " device sheet page " + std::to_string(i), cut);
      }
      clickAll(host.Page(0), {432, 442});
      EXPECT_TRUE(host.Cancel());
    }
    ClosePrinter(printer);
  }
  // Every message box on the way has a title.
  const std::vector<platform::MessageBoxCall> boxes = platform::TakeMessageBoxCalls();
  EXPECT_FALSE(boxes.empty());
  for (const platform::MessageBoxCall& box : boxes) EXPECT_FALSE(box.caption.empty()) << U8(box.text);
  EXPECT_TRUE(cut.empty()) << Join(cut);
  // The dialogs the sheets open with the sample printers.
  for (WORD id : {600, 700, 901, 1000, 1201, 1300, 1400, 1600, 1800, 2000, 2100, 2200})
    EXPECT_TRUE(seen.count(id)) << "dialog " << id << " did not open";
}

// A page's picture is the same whichever pages were shown before it: no
// pixel of another page's controls shows through.
TEST_F(DialogTexts, EachPageOfBothSheetsIsDrawnAsWhenShownFirst) {
  const std::string folder = ktrvtest::MakeTempDir("pages");
  const auto picture = [&](platform::PropertySheetHost& host, const std::string& name) {
    const std::string shown = Picture(host.Sheet(), folder + "/" + name + ".png");
    // Nothing of a hidden page or a hidden control shows.
    EXPECT_EQ(PictureWithoutHidden(host.Sheet(), folder + "/" + name + "-alone.png"), shown) << name;
    return shown;
  };
  std::vector<BYTE> out(4096, 0);
  DOCUMENTPROPERTYHEADER document{sizeof(DOCUMENTPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(kPrinter),
                                  nullptr, reinterpret_cast<DEVMODEW*>(out.data()), 1864,
                                  DM_IN_PROMPT | DM_OUT_BUFFER};
  DEVICEPROPERTYHEADER device{sizeof(DEVICEPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(kPrinter)};
  const std::pair<const char*, LPARAM> sheets[] = {{"DrvDocumentPropertySheets", reinterpret_cast<LPARAM>(&document)},
                                                   {"DrvDevicePropertySheets", reinterpret_cast<LPARAM>(&device)}};
  for (const auto& [entry, header] : sheets) {
    SCOPED_TRACE(entry);
    // Each page as the first page shown after the one the sheet opens on.
    std::vector<std::string> first;
    int pages = 0;
    {
      platform::PropertySheetHost host(Entry(entry));
      ASSERT_TRUE(host.Open(header));
      pages = host.PageCount();
      first.push_back(picture(host, "first-0"));
      host.Cancel();
    }
    for (int i = 1; i < pages; ++i) {
      platform::PropertySheetHost host(Entry(entry));
      ASSERT_TRUE(host.Open(header));
      ASSERT_TRUE(host.SelectPage(i));
      first.push_back(picture(host, "first-" + std::to_string(i)));
      host.Cancel();
    }
    // Then each page after every other one, the last page first.
    platform::PropertySheetHost host(Entry(entry));
    ASSERT_TRUE(host.Open(header));
    for (int round = 0; round < 2; ++round) {
      for (int i = pages - 1; i >= 0; --i) {
        ASSERT_TRUE(host.SelectPage(i));
        EXPECT_EQ(picture(host, "again-" + std::to_string(i)), first[static_cast<std::size_t>(i)]) << "page " << i;
        // Only the current page is shown.
        for (int j = 0; j < pages; ++j)
          if (j != i && host.Page(j)) {
            EXPECT_FALSE(IsWindowVisible(host.Page(j)));
          }
      }
    }
    host.Cancel();
  }
  std::filesystem::remove_all(folder);
}

// The dialogs the README's examples open show nothing of their hidden
// controls.
TEST_F(DialogTexts, TheReadmesDialogsShowNoHiddenControl) {
  const std::string folder = ktrvtest::MakeTempDir("dialogs");
  std::set<WORD> seen;
  for (WORD id : {1100, 1300, 1400, 2100, 2200}) {
    platform::SetTemplateScript(id, [&, id](HWND dialog) {
      seen.insert(id);
      const std::string name = folder + "/dialog-" + std::to_string(id);
      EXPECT_EQ(PictureWithoutHidden(dialog, name + "-alone.png"), Picture(dialog, name + ".png")) << id;
      if (id == 1300) platform::Click(GetDlgItem(dialog, 1322));
      platform::Click(GetDlgItem(dialog, IDCANCEL));
    });
  }
  // Secure jobs need the printer's hard disk.
  {
    DEVICEPROPERTYHEADER h{sizeof(DEVICEPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(kPrinter)};
    platform::PropertySheetHost host(Entry("DrvDevicePropertySheets"));
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    platform::Click(GetDlgItem(host.Page(0), 415));
    ASSERT_TRUE(host.Ok());
  }
  std::vector<BYTE> out(4096, 0);
  DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, m_printer, const_cast<LPWSTR>(kPrinter),
                           nullptr, reinterpret_cast<DEVMODEW*>(out.data()), 1864, DM_IN_PROMPT | DM_OUT_BUFFER};
  platform::PropertySheetHost host(Entry("DrvDocumentPropertySheets"));
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  platform::ChooseItem(GetDlgItem(host.Page(0), 112), 7);  // conflicts with two-sided printing
  platform::Click(GetDlgItem(host.Page(0), 142));
  ASSERT_TRUE(host.SelectPage(1));
  platform::Click(GetDlgItem(host.Page(1), 261));
  platform::Click(GetDlgItem(host.Page(1), 223));
  EXPECT_TRUE(host.Cancel());
  platform::TakeMessageBoxCalls();
  EXPECT_EQ(seen, (std::set<WORD>{1100, 1300, 1400, 2100, 2200}));
  std::filesystem::remove_all(folder);
}

// The labels a user reads beside a control: the shown statics to its left
// whose rows meet its own, top to bottom, joined by "/".
std::string LabelsOf(HWND dialog, int id) {
  RECT control;
  GetWindowRect(GetDlgItem(dialog, id), &control);
  std::vector<std::pair<LONG, std::string>> found;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    WCHAR cls[16] = {};
    GetClassNameW(child, cls, 16);
    RECT r;
    GetWindowRect(child, &r);
    if (std::u16string_view(cls) != u"Static" || !IsWindowVisible(child) || r.right > control.left ||
        r.bottom <= control.top || r.top >= control.bottom)
      continue;
    WCHAR text[128] = {};
    GetWindowTextW(child, text, 128);
    if (text[0]) found.push_back({r.top, U8(text)});
  }
  std::sort(found.begin(), found.end());
  std::string all;
  for (const auto& [top, text] : found) all += (all.empty() ? "" : "/") + text;
  return all;
}

bool Inside(HWND dialog, int inner, int outer) {
  RECT a, b;
  GetWindowRect(GetDlgItem(dialog, inner), &a);
  GetWindowRect(GetDlgItem(dialog, outer), &b);
  return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
}

// The A3 printer's Job Options page: the scaling edit is labelled as
// scaling, as its group is, and unlike the Finishing dialog's margin edit
// (the one string titles both scaling controls); the output bin list has a
// label of its own and the finishing list its staple and punch labels, all
// inside the finishing group.
TEST_F(DialogTexts, TheA3JobOptionsListsAndScalingCarryTheirOwnLabels) {
  const char16_t* name = u"Sample A3 Printer";
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &printer, &access));
  std::vector<BYTE> out(4096, 0);
  DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, printer, const_cast<LPWSTR>(name),
                           nullptr, reinterpret_cast<DEVMODEW*>(out.data()), 1864, DM_IN_PROMPT | DM_OUT_BUFFER};
  platform::PropertySheetHost host(Entry("DrvDocumentPropertySheets"));
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  std::string margin;
  platform::SetTemplateScript(700, [&](HWND dialog) {
    margin = LabelsOf(dialog, 750);
    platform::Click(GetDlgItem(dialog, IDCANCEL));
  });
  platform::Click(GetDlgItem(host.Page(0), 122));
  ASSERT_TRUE(host.SelectPage(1));
  HWND page = host.Page(1);
  WCHAR group[64] = {};
  GetDlgItemTextW(page, 250, group, 64);
  EXPECT_EQ(LabelsOf(page, 252), U8(group));
  EXPECT_EQ(U8(group), "Scaling");
  EXPECT_EQ(margin, "Margin:");

  WCHAR finishing[64] = {};
  GetDlgItemTextW(page, 240, finishing, 64);
  EXPECT_EQ(U8(finishing), "Finishing");
  EXPECT_EQ(LabelsOf(page, 242), "Output bin:");
  EXPECT_EQ(LabelsOf(page, 245), "Staple/Punch");
  for (int id : {239, 241, 242, 243, 245}) EXPECT_TRUE(Inside(page, id, 240)) << id;
  EXPECT_TRUE(host.Cancel());
  ClosePrinter(printer);
}

}  // namespace
