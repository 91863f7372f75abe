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
#include "TextRoutines.h"
#include "UserDataImport.h"
#include "UserPaperDialog.h"
#include "platform/WinProfile.h"
#include "platform/UiHost.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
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
  // Deletes the selected paper, answering its question with Yes.
  static void DeleteSelectedUserPaper(HWND dialog) {
    platform::QueueMessageBoxAnswer(IDYES);
    platform::Click(GetDlgItem(dialog, 2052));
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
  // The settings INI's [UserDefPaper] made to hold these papers (id, value)
  // in this order, as a writer of the section leaves it: UpdateNo raised.
  using Papers = std::vector<std::pair<int, std::string>>;
  static void WriteUserPapers(const Papers& papers) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, SettingsIniPath);
    const int updateNo = static_cast<int>(GetPrivateProfileIntW(u"UserDefPaper", u"UpdateNo", 0, SettingsIniPath)) + 1;
    std::u16string lines, entry;
    for (const auto& [id, value] : papers) {
      entry += platform::FormatW(u"%d,", id);
      lines += UserPaperKey(id) + u"=" + std::u16string(value.begin(), value.end()) + u'\0';
    }
    lines += u"PaperEntry=" + entry + u'\0' + platform::FormatW(u"numDefine=%d", static_cast<int>(papers.size())) +
             u'\0' + platform::FormatW(u"UpdateNo=%d", updateNo) + u'\0';
    ASSERT_TRUE(WritePrivateProfileSectionW(u"UserDefPaper", lines.c_str(), SettingsIniPath));
  }
  // `count` papers from id 277 up, each of its own name and size.
  static Papers NumberedPapers(int count, int width = 1500) {
    Papers papers;
    for (int i = 0; i < count; ++i)
      papers.push_back({277 + i, "P" + std::to_string(i) + "," + std::to_string(width) + "," +
                                     std::to_string(2000 + i) + ",0,0"});
    return papers;
  }
  // The papers [UserDefPaper] lists (id, value), in the list's order; the
  // count must agree.
  static Papers ListedUserPapers() {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, SettingsIniPath);
    WCHAR entry[4096] = {};
    GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", entry, 4096, SettingsIniPath);
    Papers papers;
    for (DWORD id : ParseIdList(entry, kMaxUserPapers)) {
      WCHAR text[128] = {};
      GetPrivateProfileStringW(u"UserDefPaper", UserPaperKey(static_cast<int>(id)).c_str(), u"", text, 128,
                               SettingsIniPath);
      papers.push_back({static_cast<int>(id), Narrow(text)});
    }
    EXPECT_EQ(GetPrivateProfileIntW(u"UserDefPaper", u"numDefine", 0, SettingsIniPath), papers.size());
    return papers;
  }
  static Papers Sorted(Papers papers) {
    std::sort(papers.begin(), papers.end());
    return papers;
  }
  // Runs the user paper dialog and commits what it handed back on OK.
  INT_PTR RunUserPapers(std::function<void(HWND)> script) {
    DropUserPaperEdits();
    const INT_PTR result = Run(kUserPaperTemplate, DialogDm_UdefPaper, reinterpret_cast<LPARAM>(m_context), script);
    if (result == 1) {
      EXPECT_TRUE(CommitUserPaperEdits());
    }
    DropUserPaperEdits();
    return result;
  }
};

TEST_F(SetupDialogs, CustomSizeInMillimetresAndInches) {
  FreeSizeRequest request{2100, 2970, 0, 0, m_context};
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
  // Finishing: pages, binding, margin, Restore All Defaults, then Cancel:
  // the first 200 private bytes and the bindings (p670..p680) come back.
  Private().UDmultipage = 2;
  Private().UDBandWidth_Nup = 40;
  const std::vector<unsigned char> nup = Bytes();
  const auto kept = [](const std::vector<unsigned char>& b) {
    constexpr std::size_t kP = offsetof(DriverDevmode, Private);
    std::vector<unsigned char> v(b.begin() + kP, b.begin() + kP + 200);
    v.insert(v.end(), b.begin() + kP + 670, b.begin() + kP + 682);
    return v;
  };
  EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                [](HWND d) {
                  platform::ChooseItem(GetDlgItem(d, 721), 3);
                  platform::ChooseItem(GetDlgItem(d, 730), 1);
                  SetDlgItemTextW(d, 750, u"12.5");
                  platform::Click(GetDlgItem(d, 21));
                  platform::Click(GetDlgItem(d, IDCANCEL));
                }),
            IDCANCEL);
  EXPECT_EQ(kept(Bytes()), kept(nup));
  std::memcpy(m_context->CurrentDevmode, nup.data(), nup.size());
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

// The margin group (250-253 with the margin's edit, spin and unit) shows
// with the normal layout and the booklet, not with the poster, each control
// inside the group's frame; the frame over the layouts' controls (710)
// names none of them.
TEST_F(SetupDialogs, FinishingShowsTheMarginGroupBesideNormalAndBookletLayouts) {
  const std::vector<int> group = {250, 251, 252, 253, 750, 751, 752};
  for (const int layout : {0, 1, 2}) {
    SCOPED_TRACE(layout == 0 ? "normal" : layout == 1 ? "booklet" : "poster");
    Private().UDdwFinishingMode = layout;
    std::vector<int> shown, inside;
    EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                  [&](HWND d) {
                    RECT frame, r;
                    GetWindowRect(GetDlgItem(d, 250), &frame);
                    for (int id : group) {
                      if (IsWindowVisible(GetDlgItem(d, id))) shown.push_back(id);
                      GetWindowRect(GetDlgItem(d, id), &r);
                      if (r.left >= frame.left && r.right <= frame.right && r.top >= frame.top &&
                          r.bottom <= frame.bottom)
                        inside.push_back(id);
                    }
                    EXPECT_NE(EditText(d, 710) + ":", EditText(d, 720));
                    EXPECT_NE(EditText(d, 710), EditText(d, 2744));
                    EXPECT_NE(EditText(d, 710), EditText(d, 760));
                    platform::Click(GetDlgItem(d, IDCANCEL));
                  }),
              IDCANCEL);
    EXPECT_EQ(shown, layout == 2 ? std::vector<int>{} : group);
    EXPECT_EQ(inside, group);
  }
}

// The margin is offered as the binding check box (746) shows the binding:
// a binding edge the two-sided rule leaves out of the list shows "None"
// and no margin.
TEST_F(SetupDialogs, FinishingOffersTheMarginWithTheBindingShown) {
  const struct {
    const char* what;
    short duplex;
    bool margin;
  } cases[] = {{"left edge, one-sided", 1, true}, {"left edge, left out for short-edge duplex", 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Private().UDdwFinishingMode = 0;
    Private().UDBandArea_Nup = 0x11;
    Edited().Public.dmDuplex = c.duplex;
    bool checked = !c.margin, enabled = !c.margin;
    EXPECT_EQ(Run(kFinishingTemplate, FinishingDlgProc, reinterpret_cast<LPARAM>(m_context),
                  [&](HWND d) {
                    checked = IsDlgButtonChecked(d, 746) == BST_CHECKED;
                    enabled = IsWindowEnabled(GetDlgItem(d, 750)) != 0;
                    platform::Click(GetDlgItem(d, IDCANCEL));
                  }),
              IDCANCEL);
    EXPECT_EQ(checked, c.margin);
    EXPECT_EQ(enabled, c.margin);
  }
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
              DeleteSelectedUserPaper(d);
              AddUserPaper(d, u"Gone", u"160.0", u"300.0");
              ASSERT_TRUE(SelectUserPaper(d, "Gone"));
              DeleteSelectedUserPaper(d);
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

// A new paper takes the next id up to 532, then the lowest free id, but
// never the id of a paper deleted in the same commit, whose key the commit
// empties: the new paper is stored and listed.
TEST_F(SetupDialogs, NewPaperIdsUpTo532ThenTheLowestFree) {
  const struct {
    int top;
    const char* entry;  // after the commit
  } cases[] = {{531, "531,532,"}, {532, "532,278,"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    WriteUserPapers({{277, "Low,1500,3000,0,0"}, {c.top, "High,1500,3000,0,0"}});
    ReloadUserPaperTable();
    EXPECT_EQ(RunUserPapers([&](HWND d) {
                ASSERT_TRUE(SelectUserPaper(d, "Low"));
                DeleteSelectedUserPaper(d);
                AddUserPaper(d, u"Fresh", u"160.0", u"300.0");
                platform::Click(GetDlgItem(d, IDOK));
              }),
              1);
    EXPECT_EQ(StoredUserPapers(), (std::vector<std::string>{"High,1500,3000,0,0", "Fresh,1600,3000,0,0"}));
    WCHAR text[64] = {};
    GetPrivateProfileStringW(u"UserDefPaper", u"PaperEntry", u"", text, 64, SettingsIniPath);
    EXPECT_EQ(Narrow(text), c.entry);
    GetPrivateProfileStringW(u"UserDefPaper", u"Paper277", u"<none>", text, 64, SettingsIniPath);
    EXPECT_EQ(Narrow(text), "");
  }
}

// A paper deleted in one dialog leaves its id to a later new paper only when
// no other is free: a job or a saved set that chose it still names it.
TEST_F(SetupDialogs, ADeletedPapersIdIsNotGivenToALaterNewPaper) {
  WriteUserPapers({{277, "Low,1500,3000,0,0"}, {278, "High,1500,3000,0,0"}});
  ReloadUserPaperTable();
  EXPECT_EQ(RunUserPapers([](HWND d) {
              ASSERT_TRUE(SelectUserPaper(d, "High"));
              DeleteSelectedUserPaper(d);
              platform::Click(GetDlgItem(d, IDOK));
            }),
            1);
  EXPECT_EQ(RunUserPapers([](HWND d) {
              AddUserPaper(d, u"Fresh", u"160.0", u"300.0");
              platform::Click(GetDlgItem(d, IDOK));
            }),
            1);
  EXPECT_EQ(ListedUserPapers(), (Papers{{277, "Low,1500,3000,0,0"}, {279, "Fresh,1600,3000,0,0"}}));
}

// OK keeps every paper the dialog did not show: those beyond its 32 rows,
// those an import put ahead of the user's, and one another process added
// while it was open (brought into this process's table by another
// thread's reload); each with the value the file holds.
TEST_F(SetupDialogs, OkKeepsEveryPaperTheDialogDidNotShow) {
  // A shipped paper 502, imported as the model data's load imports it.
  const char16_t* shipped = u"C:\\ProgramData\\Shipped502.ini";
  WriteWinFile(shipped, "[UserDefPaper]\r\nnumDefine=1\r\nPaperEntry=502,\r\nPaper502=Shipped,1500,2500,0,0\r\n");
  const Papers own30 = NumberedPapers(30);
  const Papers late = {{400, "Late,1500,2600,0,0"}};
  const struct {
    const char* what;
    Papers papers;
    std::function<void()> before;  // after the papers are written, before the dialog
    std::function<void()> during;  // while the dialog is open
    Papers added;
  } cases[] = {
      {"33 papers", NumberedPapers(33), nullptr, nullptr, {}},
      {"40 papers", NumberedPapers(40), nullptr, nullptr, {}},
      {"30 of the user's and the shipped 500 and 501, then an import of a shipped 502",
       [&] {
         Papers papers = {{500, ""}, {501, ""}};
         for (auto& [id, value] : papers) {
           WCHAR text[128] = {};
           GetPrivateProfileStringW(u"UserDefPaper", UserPaperKey(id).c_str(), u"", text, 128, SettingsIniPath);
           value = Narrow(text);
           EXPECT_FALSE(value.empty()) << id << " is not shipped";
         }
         papers.insert(papers.end(), own30.begin(), own30.end());
         return papers;
       }(),
       [&] {
         SettingsIniLock held;
         EXPECT_TRUE(ImportUserDefPapers(shipped, held));
       },
       nullptr, {{502, "Shipped,1500,2500,0,0"}}},
      {"one added while the dialog is open", NumberedPapers(5), nullptr,
       [&] {
         Papers now = NumberedPapers(5);
         now.push_back(late[0]);
         WriteUserPapers(now);
         ReloadUserPaperTable();
       },
       late},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteUserPapers(c.papers);
    if (c.before) c.before();
    ReloadUserPaperTable();
    EXPECT_EQ(RunUserPapers([&](HWND d) {
                if (c.during) c.during();
                platform::Click(GetDlgItem(d, IDOK));
              }),
              1);
    Papers expected = c.papers;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(Sorted(ListedUserPapers()), Sorted(expected));
  }
}

// A paper another sheet deleted while this one's dialog was open stays
// deleted after this one's OK, whether this dialog left it as shown or
// modified it, and whether this process's table was reloaded meanwhile.
TEST_F(SetupDialogs, APaperAnotherSheetDeletedMeanwhileStaysDeleted) {
  const struct {
    const char* what;
    bool modify, reload;
  } cases[] = {{"left as shown", false, false},
               {"left as shown, the table reloaded", false, true},
               {"modified here, the table reloaded", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Papers papers = NumberedPapers(3);
    WriteUserPapers(papers);
    ReloadUserPaperTable();
    EXPECT_EQ(RunUserPapers([&](HWND d) {
                if (c.modify) {
                  ASSERT_TRUE(SelectUserPaper(d, "P1"));
                  Type(d, 2014, u"160.0");
                  platform::Click(GetDlgItem(d, 2051));
                }
                // The other sheet's commit: P1 (278) gone from the list, its key emptied.
                WriteUserPapers({papers[0], papers[2]});
                ASSERT_TRUE(WritePrivateProfileStringW(u"UserDefPaper", u"Paper278", u"", SettingsIniPath));
                if (c.reload) ReloadUserPaperTable();
                platform::Click(GetDlgItem(d, IDOK));
              }),
              1);
    EXPECT_EQ(ListedUserPapers(), (Papers{papers[0], papers[2]}));
    WCHAR text[64] = {};
    GetPrivateProfileStringW(u"UserDefPaper", u"Paper278", u"<none>", text, 64, SettingsIniPath);
    EXPECT_EQ(Narrow(text), "");
  }
}

// A new paper for which no id is left is not stored: the dialog's OK says
// the changes could not be saved for want of an id (the file is fine) and
// the settings INI keeps every byte.
TEST_F(SetupDialogs, ANewPaperWithNoIdLeftIsReportedAndStoresNothing) {
  // Every id up to 532 taken; all but the first ten too wide for the model,
  // so that the dialog lists ten and takes a new one.
  Papers papers = NumberedPapers(10);
  for (const auto& [id, value] : NumberedPapers(256, 9000))
    if (id >= 287) papers.push_back({id, value});
  WriteUserPapers(papers);
  ReloadUserPaperTable();
  const std::string before = ReadWinFile(SettingsIniPath);
  WCHAR notStored[256] = {};
  LoadResourceString(m_context->StringModule, 3808, notStored, 256);
  ASSERT_NE(notStored[0], 0);
  (void)platform::TakeMessageBoxCalls();
  platform::SetTemplateScript(kUserPaperTemplate, [](HWND d) {
    EXPECT_EQ(SendDlgItemMessageW(d, 2010, LB_GETCOUNT, 0, 0), 10);
    AddUserPaper(d, u"Fresh", u"160.0", u"300.0");
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_FALSE(RunUserPaperDialog(m_parent, m_context));
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::u16string(notStored));
  EXPECT_EQ(ReadWinFile(SettingsIniPath), before);
}

// A Modify whose name was typed again but is the paper's own is no clash,
// for a stored paper and for one just added; an emptied name is no clash
// either (the paper is listed and chosen by its sizes).
TEST_F(SetupDialogs, AModifyKeepingItsNameOrEmptyingItIsNotRefused) {
  WriteUserPapers({{277, "Kept,1500,3000,0,0"}, {278, "Other,1500,2900,0,0"}});
  ReloadUserPaperTable();
  (void)platform::TakeMessageBoxCalls();
  EXPECT_EQ(RunUserPapers([&](HWND d) {
              ASSERT_TRUE(SelectUserPaper(d, "Kept"));
              Type(d, 2012, u"Kept");
              Type(d, 2014, u"160.0");
              platform::Click(GetDlgItem(d, 2051));
              AddUserPaper(d, u"Fresh", u"150.0", u"300.0");  // and selected
              Type(d, 2012, u"Fresh");
              Type(d, 2014, u"170.0");
              platform::Click(GetDlgItem(d, 2051));
              ASSERT_TRUE(SelectUserPaper(d, "Other"));
              Type(d, 2012, u"");
              Type(d, 2014, u"180.0");
              platform::Click(GetDlgItem(d, 2051));
              platform::Click(GetDlgItem(d, IDOK));
            }),
            1);
  const auto boxes = platform::TakeMessageBoxCalls();
  EXPECT_TRUE(boxes.empty()) << Narrow(boxes.empty() ? u"" : boxes[0].text);
  std::vector<std::string> stored = StoredUserPapers();
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{",1800,2900,0,0", "Fresh,1700,3000,0,0", "Kept,1600,3000,0,0"}));
}

// An OK that changed no paper writes nothing: the list keeps its order (a
// paper the dialog does not show stays ahead of the one it shows) and
// UpdateNo stays; so too when a paper was modified and modified back. A
// paper modified in its envelope class alone is a change, and stored.
TEST_F(SetupDialogs, AnOkThatChangedNoPaperWritesNothing) {
  const struct {
    const char* what;
    std::function<void(HWND)> edit;
    const char* stored;  // the paper's value after OK; null: the file as it was
  } cases[] = {
      {"OK alone", [](HWND) {}, nullptr},
      {"modified and modified back",
       [](HWND d) {
         ASSERT_TRUE(SelectUserPaper(d, "Shown"));
         Type(d, 2014, u"160.0");
         platform::Click(GetDlgItem(d, 2051));
         Type(d, 2014, u"150.0");
         platform::Click(GetDlgItem(d, 2051));
       },
       nullptr},
      {"modified in its envelope class",
       [](HWND d) {
         ASSERT_TRUE(SelectUserPaper(d, "Shown"));
         Type(d, 2012, u"Shown");  // the name typed again offers Modify
         ASSERT_TRUE(IsWindowVisible(GetDlgItem(d, 2042)));
         platform::Click(GetDlgItem(d, 2042));
         platform::Click(GetDlgItem(d, 2051));
       },
       "Shown,1500,3000,1,0"},
  };
  const auto file = [this] {
    const std::string bytes = ReadWinFile(SettingsIniPath);
    return Narrow(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteUserPapers({{277, "Wide,9000,2000,0,0"}, {278, "Shown,1500,3000,0,0"}});
    ReloadUserPaperTable();
    const std::string before = file();
    platform::SetTemplateScript(kUserPaperTemplate, [&](HWND d) {
      EXPECT_EQ(SendDlgItemMessageW(d, 2010, LB_GETCOUNT, 0, 0), 1);
      c.edit(d);
      platform::Click(GetDlgItem(d, IDOK));
    });
    EXPECT_TRUE(RunUserPaperDialog(m_parent, m_context));
    if (c.stored) {
      EXPECT_EQ(Sorted(ListedUserPapers()), (Papers{{277, "Wide,9000,2000,0,0"}, {278, c.stored}}));
    } else {
      EXPECT_EQ(file(), before);
    }
  }
}

// The page's user paper deleted in the dialog keeps its id and size in the
// edited settings; one modified there takes its new size.
TEST_F(SetupDialogs, ThePagesUserPaperKeepsItsIdAndSizeWhenDeleted) {
  WriteUserPapers({{277, "Kept,1500,2500,0,0"}, {278, "Gone,1600,2600,1,0"}});
  ReloadUserPaperTable();
  DEVMODEW& dm = Edited().Public;
  const struct {
    const char* name;
    bool remove;
    int id, width, length;
  } cases[] = {{"Kept", false, 277, 1700, 2500}, {"Gone", true, 278, 1600, 2600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dm.dmPaperSize = static_cast<short>(c.id);
    dm.dmOrientation = DMORIENT_PORTRAIT;
    UserPaperEntry row{};
    ASSERT_NE(QueryUserPaperTable(&m_context->PrinterInfoCopy, kUpqRow, &row, sizeof row, c.id), -1);
    dm.dmPaperWidth = row.width;
    dm.dmPaperLength = row.length;
    platform::SetTemplateScript(kUserPaperTemplate, [&](HWND d) {
      ASSERT_TRUE(SelectUserPaper(d, c.name));
      if (c.remove) {
        DeleteSelectedUserPaper(d);
      } else {
        Type(d, 2014, u"170.0");
        platform::Click(GetDlgItem(d, 2051));
      }
      platform::Click(GetDlgItem(d, IDOK));
    });
    EXPECT_TRUE(RunUserPaperDialog(m_parent, m_context));
    EXPECT_EQ(dm.dmPaperSize, c.id);
    EXPECT_EQ(dm.dmPaperWidth, c.width);
    EXPECT_EQ(dm.dmPaperLength, c.length);
  }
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
