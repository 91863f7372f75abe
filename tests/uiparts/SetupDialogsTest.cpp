// The Setup page's dialogs: the custom paper size (exact unit conversions,
// limits in millimetres and inches, refusals), Paper Feed Options and
// Finishing Options with their Cancel (the DEVMODE byte for byte as it
// was, Restore All Defaults included), the margin range message, the spin
// wrap, the page-order lists and the poster dialog; the user paper dialog's
// units, its limit of 32 papers and the names of deleted papers.
#include "FinishingDialog.h"
#include "JobOptionsPage.h"
#include "PaperDialogs.h"
#include "PaperFeedDialog.h"
#include "ResourceLoader.h"
#include "SettingsIni.h"
#include "SetupSheetSupport.h"
#include "UserPaperDialog.h"
#include "platform/WinProfile.h"
#include "platform/UiHost.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using setupsheet::Narrow;

TEST(SizeConversions, ExactIntegerRounding) {
  struct Case {
    int tenthsMm, hundredthsInch;
  } toInch[] = {{2101, 827}, {2969, 1169}, {2100, 827}, {1050, 413}, {3000, 1181}, {0, 0}, {1, 0}, {2, 1}};
  for (const Case& c : toInch) EXPECT_EQ(TenthsMmToHundredthsInch(c.tenthsMm), c.hundredthsInch) << c.tenthsMm;
  struct Back {
    int hundredthsInch, tenthsMm;
  } toMm[] = {{827, 2101}, {1169, 2969}, {413, 1049}, {118, 300}, {100, 254}, {1, 3}};
  for (const Back& c : toMm) EXPECT_EQ(HundredthsInchToTenthsMm(c.hundredthsInch), c.tenthsMm) << c.hundredthsInch;
  // Typed in inches: inside the inch range clamped into the mm limits.
  const SizeReading low = ReadSizeText(u"4.13", 1, 1050, 2160);
  EXPECT_TRUE(low.inRange);
  EXPECT_EQ(low.tenthsMm, 1050);  // 104.9 mm counts as 105.0
  const SizeReading above = ReadSizeText(u"8.52", 1, 1050, 2160);  // inch maximum 8.50
  EXPECT_FALSE(above.inRange);
  EXPECT_EQ(above.tenthsMm, 2164);  // converted only, not clamped
  EXPECT_EQ(ReadSizeText(u"210.0", 0, 1000, 2160).tenthsMm, 2100);
  EXPECT_FALSE(ReadSizeText(u"99.9", 0, 1000, 2160).inRange);
  EXPECT_FALSE(ReadSizeText(u"x", 0, 1000, 2160).inRange);
  EXPECT_EQ(Narrow(SizeText(2101, 1)), "8.27");
  EXPECT_EQ(Narrow(SizeText(2101, 0)), "210.1");
  // The Finishing dialog's margin: typed or spun, inches are rounded; at OK
  // they are truncated.
  int margin = 0;
  EXPECT_TRUE(ParseMarginText(u"1.18", true, InchConversion::kRounded, &margin));
  EXPECT_EQ(margin, 300);
  EXPECT_TRUE(ParseMarginText(u"1.18", true, InchConversion::kTruncated, &margin));
  EXPECT_EQ(margin, 299);
  EXPECT_TRUE(ParseMarginText(u"30.1", false, InchConversion::kTruncated, &margin));
  EXPECT_EQ(margin, 301);
  EXPECT_FALSE(ParseMarginText(u"", false, InchConversion::kRounded, &margin));
  EXPECT_FALSE(ParseMarginText(u"3a", false, InchConversion::kRounded, &margin));
}

class SetupDialogs : public setupsheet::SheetContextTest {
 protected:
  INT_PTR Run(WORD templateId, DLGPROC proc, LPARAM parameter, std::function<void(HWND)> script) {
    platform::SetTemplateScript(templateId, std::move(script));
    return ResourceDialogBoxParam(m_context->DialogModule, templateId, m_parent, proc, parameter);
  }
  static std::string EditText(HWND dialog, int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return Narrow(text);
  }
  static void Type(HWND dialog, int id, const char16_t* text) {
    SetDlgItemTextW(dialog, id, u"");
    platform::TypeText(GetDlgItem(dialog, id), text);
  }
  // A user paper typed into the dialog in millimetres and added.
  static void AddUserPaper(HWND dialog, const std::u16string& name, const char16_t* width, const char16_t* length) {
    platform::Click(GetDlgItem(dialog, 2031));
    Type(dialog, 2012, name.c_str());
    Type(dialog, 2014, width);
    Type(dialog, 2016, length);
    platform::Click(GetDlgItem(dialog, 2050));
  }
  // Selects the list's paper of that name; false when none is listed.
  static bool SelectUserPaper(HWND dialog, const std::string& name) {
    HWND list = GetDlgItem(dialog, 2010);
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      WCHAR text[128] = {};
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      if (Narrow(text).rfind(name + " ", 0) == 0) return platform::ChooseItem(list, i);
    }
    return false;
  }
  // The committed [UserDefPaper] values of the listed papers.
  static std::vector<std::string> StoredUserPapers() {
    WCHAR entry[1024] = {};
    GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", entry, 1024, SettingsIniPath);
    const std::string list = Narrow(entry);
    std::vector<std::string> values;
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t comma = list.find(',', at);
      WCHAR text[128] = {};
      GetPrivateProfileStringW(u"UserDefPaper", UserPaperKey(std::stoi(list.substr(at, comma - at))).c_str(), u"",
                               text, 128, SettingsIniPath);
      values.push_back(Narrow(text));
      at = comma == std::string::npos ? list.size() : comma + 1;
    }
    return values;
  }
  // Runs the user paper dialog and commits what it handed back on OK.
  INT_PTR RunUserPapers(std::function<void(HWND)> script) {
    DropUserPaperEdits();
    const INT_PTR result = Run(kUserPaperTemplate, DialogDm_UdefPaper, reinterpret_cast<LPARAM>(m_context), script);
    if (result == 1) {
      EXPECT_TRUE(CommitUserPaperEdits(m_context));
    }
    DropUserPaperEdits();
    return result;
  }
};

TEST_F(SetupDialogs, CustomSizeInMillimetresAndInches) {
  FreeSizeRequest request{2100, 2970, 0, 0, 0, m_context};
  const CustomSizeLimits limits = GetCustomSizeLimits(&m_context->PrinterInfoCopy);
  std::string range;
  // Typed in inches, switched to mm: converted once, from the unit shown.
  EXPECT_EQ(Run(1900, DialogDm_FreeSize, reinterpret_cast<LPARAM>(&request),
                [&](HWND d) {
                  EXPECT_EQ(EditText(d, 1911), "210.0");
                  platform::Click(GetDlgItem(d, 1932));
                  EXPECT_EQ(EditText(d, 1911), "8.27");
                  range = EditText(d, 1923) + " " + EditText(d, 1922);
                  Type(d, 1911, u"8.27");
                  EXPECT_EQ(ImmGetContext(GetDlgItem(d, 1913)), nullptr);  // sizes take no input method
                  Type(d, 1913, u"11.69");
                  platform::Click(GetDlgItem(d, 1931));
                  EXPECT_EQ(EditText(d, 1911), "210.1");
                  EXPECT_EQ(EditText(d, 1913), "296.9");
                  platform::Click(GetDlgItem(d, 1932));
                  EXPECT_EQ(EditText(d, 1911), "8.27");
                  EXPECT_EQ(EditText(d, 1913), "11.69");
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            1);
  EXPECT_EQ(range, Narrow(SizeText(limits.minWidth, 1)) + " " + Narrow(SizeText(limits.maxWidth, 1)));
  EXPECT_EQ(request.width, 2101);
  EXPECT_EQ(request.length, 2969);
  EXPECT_EQ(request.unit, 1);
  (void)platform::TakeMessageBoxCalls();
  // Refusals: above the inch maximum (not clamped), length shorter than width; then Cancel.
  const FreeSizeRequest before = request;
  EXPECT_EQ(Run(1900, DialogDm_FreeSize, reinterpret_cast<LPARAM>(&request),
                [&](HWND d) {
                  Type(d, 1911, u"99.99");
                  platform::Click(GetDlgItem(d, IDOK));
                  Type(d, 1911, u"5.00");
                  platform::Click(GetDlgItem(d, 1931));
                  EXPECT_EQ(EditText(d, 1911), "127.0");
                  Type(d, 1911, u"200.0");
                  Type(d, 1913, u"150.0");
                  platform::Click(GetDlgItem(d, IDOK));
                  platform::Click(GetDlgItem(d, IDCANCEL));
                }),
            2);
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(Narrow(boxes[0].text), "The width is outside the allowed range.");
  EXPECT_EQ(Narrow(boxes[0].caption), "Error");  // no caption of its own
  EXPECT_EQ(Narrow(boxes.back().text), "The length must not be shorter than the width.");
  EXPECT_EQ(std::memcmp(&before, &request, sizeof request), 0);
  // With the wide-paper capability a landscape size is taken.
  m_context->PrinterInfoCopy.Capabilities |= kCapWideUserDefinePaper;
  EXPECT_EQ(Run(1901, DialogDm_FreeSize, reinterpret_cast<LPARAM>(&request),
                [&](HWND d) {
                  platform::Click(GetDlgItem(d, 1931));
                  Type(d, 1911, u"200.0");
                  Type(d, 1913, u"150.0");
                  platform::Click(GetDlgItem(d, 1942));
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            1);
  EXPECT_EQ(request.width, 2000);
  EXPECT_EQ(request.length, 1500);
  EXPECT_EQ(request.feedDirection, 1);
}

TEST_F(SetupDialogs, CancelLeavesTheDevmodeUnchanged) {
  const std::vector<unsigned char> before = Bytes();
  platform::SetTemplateScript(2200, [](HWND d) { platform::Click(GetDlgItem(d, IDOK)); });
  // Paper Feed: fit to page, cover page, feed flags, restore, then Cancel.
  EXPECT_EQ(Run(kPaperFeedTemplate, PaperFeedDlgProc, reinterpret_cast<LPARAM>(m_context),
                [](HWND d) {
                  platform::Click(GetDlgItem(d, 611));
                  platform::ChooseItem(GetDlgItem(d, 613), 2);
                  platform::Click(GetDlgItem(d, 621));
                  platform::Click(GetDlgItem(d, 632));
                  platform::Click(GetDlgItem(d, 631));
                  platform::Click(GetDlgItem(d, 20));
                  platform::Click(GetDlgItem(d, IDCANCEL));
                }),
            IDCANCEL);
  EXPECT_EQ(Bytes(), before);
  // Finishing: pages, binding, margin, Restore All Defaults, then Cancel.
  Private().UDmultipage = 2;
  const std::vector<unsigned char> nup = Bytes();
  EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                [](HWND d) {
                  platform::ChooseItem(GetDlgItem(d, 721), 3);
                  platform::ChooseItem(GetDlgItem(d, 730), 1);
                  SetDlgItemTextW(d, 750, u"12.5");
                  platform::Click(GetDlgItem(d, 21));
                  platform::Click(GetDlgItem(d, IDCANCEL));
                }),
            IDCANCEL);
  EXPECT_EQ(Bytes(), nup);
  // Poster custom: Cancel puts back direction and tiles.
  Private().UDdwFinishingMode = 2;
  const std::vector<unsigned char> poster = Bytes();
  EXPECT_EQ(Run(kPosterCustomTemplate, PosterCustomDlgProc, reinterpret_cast<LPARAM>(m_context),
                [](HWND d) {
                  platform::Click(GetDlgItem(d, 811));
                  platform::ChooseItem(GetDlgItem(d, 822), 3);
                  platform::Click(GetDlgItem(d, IDCANCEL));
                }),
            IDCANCEL);
  EXPECT_EQ(Bytes(), poster);
}

TEST_F(SetupDialogs, FinishingMarginOrderAndSpin) {
  Private().UDmultipage = 1, Private().PagesPerSheet = 2, Private().NupColumns = 1, Private().NupRows = 2;
  Private().UDBandArea_Nup = 0x11;
  (void)platform::TakeMessageBoxCalls();
  std::string spun;
  int orderEntries = 0;
  bool landscapeEnabled = true;
  EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                [&](HWND d) {
                  orderEntries = static_cast<int>(SendDlgItemMessageW(d, 728, CB_GETCOUNT, 0, 0));
                  landscapeEnabled = IsWindowEnabled(GetDlgItem(d, 728));
                  SetDlgItemTextW(d, 750, u"30.0");
                  platform::ClickSpin(GetDlgItem(d, 751), true);  // above 300 wraps to 0
                  spun = EditText(d, 750);
                  SetDlgItemTextW(d, 750, u"30.1");
                  platform::Click(GetDlgItem(d, IDOK));
                  SetDlgItemTextW(d, 750, u"12.5");
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            IDOK);
  EXPECT_EQ(orderEntries, 1);
  EXPECT_FALSE(landscapeEnabled);
  EXPECT_EQ(spun, "0.0");
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Narrow(boxes[0].text), "Enter a number in the range:\n Margin 0.0 -- 30.0");
  EXPECT_EQ(Private().UDBandWidth_Nup, 125);
  // In inches the range reads 0.00 -- 1.18.
  m_context->MeasureSystem = 1;
  EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                [&](HWND d) {
                  SetDlgItemTextW(d, 750, u"1.19");
                  platform::Click(GetDlgItem(d, IDOK));
                  platform::Click(GetDlgItem(d, IDCANCEL));
                }),
            IDCANCEL);
  const auto inch = platform::TakeMessageBoxCalls();
  ASSERT_EQ(inch.size(), 1u);
  EXPECT_EQ(Narrow(inch[0].text), "Enter a number in the range:\n Margin 0.00 -- 1.18");
}

int g_changed = 0;
WNDPROC g_ownerProc = nullptr;
LRESULT CountingOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PSM_CHANGED) ++g_changed;
  return CallWindowProcW(g_ownerProc, window, message, wParam, lParam);
}

// The margin (normal layout) and the overlap width (poster): focused and
// left as they are, nothing is changed; typed into, the value is stored and
// the page told, and leaving again tells it no more.
TEST_F(SetupDialogs, FinishingEditsLeftUnchangedMarkNothing) {
  g_ownerProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(m_parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingOwner)));
  struct Case {
    int layout, edit, other;
  } cases[] = {{0, 750, 721}, {2, 766, 761}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.edit);
    Private().UDdwFinishingMode = t.layout;
    Private().UDBandArea_Nup = 0x11;
    Private().PosterFlags |= kPosterOverlap;
    std::vector<int> counts;
    EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                  [&](HWND d) {
                    g_changed = 0;
                    SetFocus(GetDlgItem(d, t.edit));
                    SetFocus(GetDlgItem(d, t.other));
                    counts.push_back(g_changed);
                    SetDlgItemTextW(d, t.edit, u"");
                    platform::TypeText(GetDlgItem(d, t.edit), u"12.5");
                    counts.push_back(g_changed > 0 ? 1 : 0);
                    const int typed = g_changed;
                    SetFocus(GetDlgItem(d, t.other));
                    counts.push_back(g_changed - typed);
                    platform::Click(GetDlgItem(d, IDOK));
                  }),
              IDOK);
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(t.edit == 750 ? Private().UDBandWidth_Nup : Private().UDOverlapWidth, 125);
  }
  SetWindowLongPtrW(m_parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_ownerProc));
}

// In inches a margin or overlap typed and taken by OK is truncated to
// 0.1 mm ("1.18" is 29.97 mm: 29.9), also when the text was stored rounded
// while it was typed.
TEST_F(SetupDialogs, FinishingOkTruncatesTypedInches) {
  m_context->MeasureSystem = 1;
  Private().UDdwFinishingMode = 2;
  Private().PosterFlags |= kPosterOverlap;
  Private().UDOverlapWidth = 100;
  Private().UDBandWidth_Nup = 100;
  EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                [&](HWND d) {
                  Type(d, 766, u"0.53");  // 13.462 mm
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            IDOK);
  EXPECT_EQ(Private().UDOverlapWidth, 134);
  Private().UDdwFinishingMode = 0;
  Private().UDBandArea_Nup = 0x11;
  EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                [&](HWND d) {
                  Type(d, 750, u"1.18");
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            IDOK);
  EXPECT_EQ(Private().UDBandWidth_Nup, 299);
}

// In inches the margin and overlap show rounded to 0.01 inch: OK on the
// texts as shown keeps the values in 0.1 mm (10.0 mm is "0.39", which would
// read back as 9.9 mm).
TEST_F(SetupDialogs, FinishingOkInInchesKeepsUntouchedValues) {
  m_context->MeasureSystem = 1;
  Private().UDdwFinishingMode = 2;
  Private().PosterFlags |= kPosterOverlap;
  Private().UDOverlapWidth = 100;
  Private().UDBandWidth_Nup = 100;
  WCHAR shown[16] = {};
  EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                [&](HWND d) {
                  GetDlgItemTextW(d, 766, shown, 16);
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            IDOK);
  EXPECT_EQ(std::u16string(shown), u"0.39");
  EXPECT_EQ(Private().UDOverlapWidth, 100);
  EXPECT_EQ(Private().UDBandWidth_Nup, 100);
}

// The Finishing dialog's saved-set list applies the chosen entry (entry 0:
// the model's defaults) and shows it; Save and Delete are there beside it.
TEST_F(SetupDialogs, FinishingSavedSetListAppliesTheChoice) {
  const int border = Private().UDdwPageBorder;
  Private().UDmultipage = 1, Private().PagesPerSheet = 2, Private().NupColumns = 1, Private().NupRows = 2;
  Private().UDdwPageBorder = (border + 1) % 6;
  Private().SavedSettingIndex = 1;
  LRESULT shownBorder = -1;
  bool buttons = false;
  EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                [&](HWND d) {
                  buttons = IsWindowVisible(GetDlgItem(d, 142)) && IsWindowVisible(GetDlgItem(d, 143));
                  ASSERT_TRUE(platform::ChooseItem(GetDlgItem(d, 141), 0));
                  shownBorder = SendDlgItemMessageW(d, 723, CB_GETCURSEL, 0, 0);
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            IDOK);
  EXPECT_TRUE(buttons);
  EXPECT_EQ(Private().SavedSettingIndex, 0);
  EXPECT_EQ(Private().UDdwPageBorder, border);
  EXPECT_EQ(shownBorder, border);
}

// The controls the dialogs and pages set are in their templates: the
// toner-saving choice of the Job Options page (so "Strong saving" can be
// chosen), Paper Feed's labels and paper class, the Finishing dialog's
// saved-set buttons and the controls its tables name, the poster dialog's
// preview.
TEST_F(SetupDialogs, TemplatesCarryTheControlsTheirDialogsSet) {
  const std::pair<WORD, std::vector<int>> templates[] = {
      {200, {2570, 2571, 2572, 2573, 266, 267, 268}},
      {600, {633, 634, 2525}},
      {700, {142, 143, 20, 121, 130, 131, 132, 240, 241, 242, 243, 245, 251, 252, 743, 2743, 2744, 2745, 2748}},
      {800, {30}},
  };
  for (const auto& [id, controls] : templates) {
    HWND dialog = CreateDialogParamW(m_context->DialogModule, MAKEINTRESOURCEW(id), m_parent,
                                     [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(dialog, nullptr) << id;
    for (int control : controls) EXPECT_NE(GetDlgItem(dialog, control), nullptr) << id << " lacks " << control;
    DestroyWindow(dialog);
  }
  HWND page = ShownPage(200, JobOptionDlgProc);
  platform::Click(GetDlgItem(page, 2573));
  EXPECT_EQ(Private().UDTonerSave, 2);
  EXPECT_EQ(IsDlgButtonChecked(page, 2573), static_cast<UINT>(BST_CHECKED));
}

}  // namespace

namespace {

TEST_F(SetupDialogs, UserPapersAddedThroughPaperFeed) {
  (void)platform::TakeMessageBoxCalls();
  platform::SetTemplateScript(kUserPaperTemplate, [](HWND d) {
    SetDlgItemTextW(d, 2012, u"");
    platform::TypeText(GetDlgItem(d, 2012), u"Wide,Bill");
    platform::Click(GetDlgItem(d, 2031));
    EXPECT_NE(ImmGetContext(GetDlgItem(d, 2016)), nullptr);
    SetDlgItemTextW(d, 2014, u"150.0");
    EXPECT_EQ(ImmGetContext(GetDlgItem(d, 2016)), nullptr);  // a size changed: no input method for either
    SetDlgItemTextW(d, 2016, u"300.0");
    platform::Click(GetDlgItem(d, 2050));  // refused: a comma
    SetDlgItemTextW(d, 2012, u"");
    platform::TypeText(GetDlgItem(d, 2012), u"WideBill");
    platform::Click(GetDlgItem(d, 2050));
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(Run(kPaperFeedTemplate, PaperFeedDlgProc, reinterpret_cast<LPARAM>(m_context),
                [](HWND d) {
                  platform::Click(GetDlgItem(d, 650));
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            IDOK);
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Narrow(boxes[0].text), "The name must not contain a comma.");
  // The new paper is in the INI and in the process's table.
  WCHAR entry[512] = {};
  GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", entry, 512, SettingsIniPath);
  const std::string list = Narrow(entry);
  ASSERT_FALSE(list.empty());
  // Listed papers first, then those the model's limits hide.
  int id = 0;
  std::string value;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t comma = list.find(',', at);
    const int candidate = std::stoi(list.substr(at, comma - at));
    WCHAR text[128] = {};
    GetPrivateProfileStringW(u"UserDefPaper", UserPaperKey(candidate).c_str(), u"", text, 128, SettingsIniPath);
    if (Narrow(text).rfind("WideBill", 0) == 0) id = candidate, value = Narrow(text);
    at = comma == std::string::npos ? list.size() : comma + 1;
  }
  ASSERT_GT(id, 276);
  EXPECT_EQ(value, "WideBill,1500,3000,0,0");
  UserPaperEntry row{};
  ASSERT_NE(QueryUserPaperTable(&m_context->PrinterInfoCopy, kUpqRow | kUpqAllPapers, &row, sizeof row, id), -1);
  EXPECT_EQ(Narrow(row.name), "WideBill");
  EXPECT_EQ(row.width, 1500);
}

}  // namespace

namespace {

// With fit to page off the output size is still offered and stored; after
// the user papers, the dialog's text 2525 names the class of the page's
// user paper.
TEST_F(SetupDialogs, OutputSizeStaysOfferedAndUserPapersNameTheirClass) {
  Private().FitToPageFlags &= ~kFitToPage;
  bool offered = false;
  LPARAM chosen = 0;
  EXPECT_EQ(Run(kPaperFeedTemplate, PaperFeedDlgProc, reinterpret_cast<LPARAM>(m_context),
                [&](HWND d) {
                  offered = true;
                  for (int id : {612, 613})
                    offered = offered && IsWindowVisible(GetDlgItem(d, id)) && IsWindowEnabled(GetDlgItem(d, id));
                  platform::ChooseItem(GetDlgItem(d, 613), 1);
                  chosen = static_cast<LPARAM>(SendDlgItemMessageW(d, 613, CB_GETITEMDATA, 1, 0));
                  platform::Click(GetDlgItem(d, IDOK));
                }),
            IDOK);
  EXPECT_TRUE(offered);
  EXPECT_EQ(Private().OutputPaperId, chosen);
  EXPECT_FALSE(Private().FitToPageFlags & kFitToPage);

  const struct {
    const char16_t* name;
    int kindRadio;
    UINT text;
    int16_t envelope;
  } papers[] = {{u"Pouch", 2042, 2101, 1}, {u"Card", 2041, 2100, 0}};
  for (const auto& paper : papers) {
    SCOPED_TRACE(Narrow(paper.name));
    EXPECT_EQ(RunUserPapers([&](HWND d) {
                platform::Click(GetDlgItem(d, paper.kindRadio));
                AddUserPaper(d, paper.name, u"150.0", u"300.0");
                platform::Click(GetDlgItem(d, IDOK));
              }),
              1);
    int id = 0;
    for (int candidate = 277; candidate < 600 && id == 0; ++candidate) {
      UserPaperEntry row{};
      if (QueryUserPaperTable(&m_context->PrinterInfoCopy, kUpqRow | kUpqAllPapers, &row, sizeof row, candidate) != -1 &&
          std::u16string(row.name) == paper.name)
        id = candidate;
    }
    ASSERT_NE(id, 0);
    Edited().Public.dmPaperSize = static_cast<short>(id);
    Private().UDfUserDefPaper = paper.envelope ? 0 : 1;
    std::u16string shown;
    platform::SetTemplateScript(kUserPaperTemplate, [](HWND d) { platform::Click(GetDlgItem(d, IDOK)); });
    EXPECT_EQ(Run(kPaperFeedTemplate, PaperFeedDlgProc, reinterpret_cast<LPARAM>(m_context),
                  [&](HWND d) {
                    ASSERT_NE(GetDlgItem(d, 2525), nullptr);
                    platform::Click(GetDlgItem(d, 650));
                    WCHAR text[64] = {};
                    GetDlgItemTextW(d, 2525, text, 64);
                    shown = text;
                    platform::Click(GetDlgItem(d, IDOK));
                  }),
              IDOK);
    WCHAR expected[64] = {};
    LoadResourceString(m_context->StringModule, paper.text, expected, 64);
    EXPECT_FALSE(std::u16string(expected).empty());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(Private().UDfUserDefPaper, paper.envelope);
  }
}

TEST_F(SetupDialogs, UserPaperSizesAreReadOnlyInTheUnitTheyWereTypedIn) {
  const CustomSizeLimits limits = GetCustomSizeLimits(&m_context->PrinterInfoCopy);
  (void)platform::TakeMessageBoxCalls();
  std::string inches, back, range, refusedText;
  bool keptInches = false;
  EXPECT_EQ(RunUserPapers([&](HWND d) {
              Type(d, 2012, u"Sheet210");
              platform::Click(GetDlgItem(d, 2031));
              Type(d, 2014, u"210.0");
              Type(d, 2016, u"297.0");
              platform::Click(GetDlgItem(d, 2032));
              inches = EditText(d, 2014) + " x " + EditText(d, 2016);
              range = EditText(d, 2023) + " " + EditText(d, 2022);
              platform::Click(GetDlgItem(d, 2031));
              back = EditText(d, 2014) + " x " + EditText(d, 2016);
              platform::Click(GetDlgItem(d, 2050));
              // Outside the inch range: refused in inches, the unit stays.
              platform::Click(GetDlgItem(d, 2032));
              Type(d, 2014, u"99.99");
              platform::Click(GetDlgItem(d, 2031));
              keptInches = IsDlgButtonChecked(d, 2032) == BST_CHECKED && IsDlgButtonChecked(d, 2031) != BST_CHECKED;
              refusedText = EditText(d, 2014);
              platform::Click(GetDlgItem(d, IDOK));
            }),
            1);
  EXPECT_EQ(inches, "8.27 x 11.69");
  EXPECT_EQ(range, Narrow(SizeText(limits.minWidth, 1)) + " " + Narrow(SizeText(limits.maxWidth, 1)));
  EXPECT_EQ(back, "210.0 x 297.0");  // not 210.1 x 296.9 read back from the inch texts
  EXPECT_TRUE(keptInches);
  EXPECT_EQ(refusedText, "99.99");
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Narrow(boxes[0].text), "The width is outside the allowed range.");
  const auto stored = StoredUserPapers();
  EXPECT_NE(std::find(stored.begin(), stored.end(), "Sheet210,2100,2970,0,0"), stored.end());
}

// A paper shown in inches whose length alone is typed keeps its width to
// the tenth of a millimetre, when it is modified and when the unit changes.
TEST_F(SetupDialogs, AUserPaperWidthNotTypedAgainKeepsItsExactValue) {
  std::string switched;
  EXPECT_EQ(RunUserPapers([&](HWND d) {
              AddUserPaper(d, u"Sheet210", u"210.0", u"297.0");
              platform::Click(GetDlgItem(d, 2032));  // 8.27 x 11.69
              Type(d, 2016, u"11.00");
              platform::Click(GetDlgItem(d, 2051));  // Modify
              Type(d, 2016, u"12.00");
              platform::Click(GetDlgItem(d, 2031));
              switched = EditText(d, 2014) + " x " + EditText(d, 2016);
              platform::Click(GetDlgItem(d, IDOK));
            }),
            1);
  EXPECT_EQ(switched, "210.0 x 304.8");  // not 210.1, read back from "8.27"
  const auto stored = StoredUserPapers();
  EXPECT_NE(std::find(stored.begin(), stored.end(), "Sheet210,2100,2794,0,1"), stored.end());
}

TEST_F(SetupDialogs, UserPapersStopAtThirtyTwoAndADeletedNameIsFreeAgain) {
  (void)platform::TakeMessageBoxCalls();
  int listed = 0, afterRefusal = 0;
  std::vector<platform::MessageBoxCall> refusal;
  EXPECT_EQ(RunUserPapers([&](HWND d) {
              HWND list = GetDlgItem(d, 2010);
              AddUserPaper(d, u"Gone", u"150.0", u"300.0");
              for (int n = 0; SendMessageW(list, LB_GETCOUNT, 0, 0) < 32 && n < 40; ++n) {
                const std::string name = "Mine" + std::to_string(n);
                AddUserPaper(d, std::u16string(name.begin(), name.end()), u"150.0", u"300.0");
              }
              listed = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
              (void)platform::TakeMessageBoxCalls();
              AddUserPaper(d, u"OneTooMany", u"150.0", u"300.0");
              refusal = platform::TakeMessageBoxCalls();
              afterRefusal = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
              platform::Click(GetDlgItem(d, IDOK));
            }),
            1);
  EXPECT_EQ(listed, 32);
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(Narrow(refusal[0].text), "No more user papers can be added.");
  EXPECT_EQ(afterRefusal, 32);
  // A table paper and a paper added in this dialog, each deleted: their
  // names may be given to new papers at once.
  EXPECT_EQ(RunUserPapers([&](HWND d) {
              ASSERT_TRUE(SelectUserPaper(d, "Gone"));
              platform::QueueMessageBoxAnswer(IDYES);
              platform::Click(GetDlgItem(d, 2052));
              AddUserPaper(d, u"Gone", u"160.0", u"300.0");
              ASSERT_TRUE(SelectUserPaper(d, "Gone"));
              platform::QueueMessageBoxAnswer(IDYES);
              platform::Click(GetDlgItem(d, 2052));
              AddUserPaper(d, u"Gone", u"170.0", u"300.0");
              platform::Click(GetDlgItem(d, IDOK));
            }),
            1);
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 2u);  // the two questions, no refusal
  EXPECT_EQ(Narrow(boxes[0].text), "Delete the selected paper?");
  EXPECT_EQ(Narrow(boxes[1].text), "Delete the selected paper?");
  const auto stored = StoredUserPapers();
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const std::string& v) { return v.rfind("Gone,", 0) == 0; }),
            1);
  EXPECT_NE(std::find(stored.begin(), stored.end(), "Gone,1700,3000,0,0"), stored.end());
}

// Past the last fresh id (531) a new paper takes the lowest free id, but
// never the id of a paper deleted in the same commit, whose key the commit
// empties: the new paper is stored and listed.
TEST_F(SetupDialogs, ANewPaperNeverTakesAnIdItsCommitDeletes) {
  const auto set = [](LPCWSTR key, LPCWSTR value) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", key, value, SettingsIniPath));
  };
  set(u"Paper277", u"Low,1500,3000,0,0");
  set(u"Paper531", u"High,1500,3000,0,0");
  set(u"PaperEntry", u"277,531,");
  set(u"numDefine", u"2");
  set(u"UpdateNo", u"40");
  ReloadUserPaperTable();
  EXPECT_EQ(RunUserPapers([&](HWND d) {
              ASSERT_TRUE(SelectUserPaper(d, "Low"));
              platform::QueueMessageBoxAnswer(IDYES);
              platform::Click(GetDlgItem(d, 2052));
              AddUserPaper(d, u"Fresh", u"160.0", u"300.0");
              platform::Click(GetDlgItem(d, IDOK));
            }),
            1);
  EXPECT_EQ(StoredUserPapers(), (std::vector<std::string>{"High,1500,3000,0,0", "Fresh,1600,3000,0,0"}));
  WCHAR low[64] = {};
  GetPrivateProfileStringW(u"UserDefPaper", u"Paper277", u"<none>", low, 64, SettingsIniPath);
  EXPECT_EQ(Narrow(low), "");
  EXPECT_EQ(GetPrivateProfileIntW(u"UserDefPaper", u"numDefine", 0, SettingsIniPath), 2u);
}

// The exported N-up grid dialog has no template in the package: one built in
// memory with its controls. Each spin is clicked through the window layer
// (a click sends a thumb position and then SB_ENDSCROLL).
TEST_F(SetupDialogs, NupGridSpinsStepOnceEachWayAndOkSquaresTheGrid) {
  std::vector<BYTE> t;
  const auto word = [&t](DWORD w) { t.push_back(static_cast<BYTE>(w)), t.push_back(static_cast<BYTE>(w >> 8)); };
  const auto item = [&](DWORD style, int x, int id, WORD atom) {
    while (t.size() % 4) t.push_back(0);
    word(WS_CHILD | WS_VISIBLE | style), word((WS_CHILD | WS_VISIBLE | style) >> 16), word(0), word(0);
    for (int v : {x, 5, 30, 12}) word(static_cast<WORD>(v));
    word(static_cast<WORD>(id)), word(0xFFFF), word(atom), word(0), word(0);
  };
  word(WS_POPUP), word(WS_POPUP >> 16), word(0), word(0), word(7);
  for (int v : {0, 0, 300, 40}) word(static_cast<WORD>(v));
  word(0), word(0), word(0);
  item(0, 5, 2778, 0x0081);
  item(WS_TABSTOP, 40, IDOK, 0x0080);
  item(0, 75, 2781, 0x0081);
  item(CBS_DROPDOWNLIST, 110, 2785, 0x0085);
  item(CBS_DROPDOWNLIST, 145, 2787, 0x0085);
  // The up-down class by name.
  const auto named = [&](int x, int id) {
    while (t.size() % 4) t.push_back(0);
    word(WS_CHILD | WS_VISIBLE), word((WS_CHILD | WS_VISIBLE) >> 16), word(0), word(0);
    for (int v : {x, 5, 10, 12}) word(static_cast<WORD>(v));
    word(static_cast<WORD>(id));
    for (char16_t ch : std::u16string_view(u"msctls_updown32")) word(ch);
    word(0), word(0), word(0);
  };
  named(180, 2779);
  named(195, 2782);
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, t.size());
  std::memcpy(block, t.data(), t.size());

  Private().NupColumns = 32, Private().NupRows = 1, Private().NupOrder = 0x20004;
  std::vector<std::string> seen;
  platform::SetDialogScript([&](HWND d) {
    EXPECT_EQ(SendDlgItemMessageW(d, 2785, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessageW(d, 2787, CB_GETCURSEL, 0, 0), 1);
    platform::ClickSpin(GetDlgItem(d, 2779), true);  // 32 wraps to 1
    seen.push_back(EditText(d, 2778));
    platform::ClickSpin(GetDlgItem(d, 2779), true);
    seen.push_back(EditText(d, 2778));
    platform::ClickSpin(GetDlgItem(d, 2779), false);
    seen.push_back(EditText(d, 2778));
    platform::ClickSpin(GetDlgItem(d, 2779), true);
    platform::ClickSpin(GetDlgItem(d, 2779), true);
    platform::ClickSpin(GetDlgItem(d, 2779), true);
    seen.push_back(EditText(d, 2778));
    platform::ClickSpin(GetDlgItem(d, 2782), false);  // 1 wraps to 32
    seen.push_back(EditText(d, 2781));
    platform::ClickSpin(GetDlgItem(d, 2782), false);
    seen.push_back(EditText(d, 2781));
    Type(d, 2781, u"2");
    platform::ChooseItem(GetDlgItem(d, 2785), 3);
    platform::ChooseItem(GetDlgItem(d, 2787), 0);
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, static_cast<LPCDLGTEMPLATEW>(block), m_parent, DialogDm_POSCustom,
                                    reinterpret_cast<LPARAM>(m_context)),
            1);
  GlobalFree(block);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "1", "4", "32", "31"}));
  // 4 columns and 2 rows: the rows become 4.
  EXPECT_EQ(Private().NupColumns, 4);
  EXPECT_EQ(Private().NupRows, 4);
  EXPECT_EQ(Private().PagesPerSheet, 16);
  EXPECT_EQ(Private().NupOrder, 0x10008u);
}

}  // namespace
