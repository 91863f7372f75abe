// The N-up grid the sheet stores is the one the merge keeps: 6 pages per
// sheet chosen on the Setup page, or brought back by a saved set, run
// across (3 x 2) on a paper wider than long and down (2 x 3) otherwise, for
// shipped, custom and user papers, on a model that turns its custom sizes
// upright and on one that does not.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DocumentSheetFixture.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/WinDialog.h"

namespace {

using namespace ktrvtest::sheet;

constexpr int kSetupPage = 0, kPaperList = 112, kLayoutList = 121, kSaveSet = 142, kSetList = 141;
constexpr int kWidthEdit = 1911, kLengthEdit = 1913;
constexpr std::size_t kColumns = 8, kRows = 12, kMultipage = 24;
constexpr const char16_t* kA3Printer = u"Sample A3 Printer";  // WideUserDefinePaper
constexpr short kWide = 277, kTall = 278;

const DEVMODEW& Public(const std::vector<BYTE>& dm) { return *reinterpret_cast<const DEVMODEW*>(dm.data()); }

struct Grid {
  int32_t columns, rows;
  bool operator==(const Grid&) const = default;
};
Grid GridOf(const std::vector<BYTE>& dm) { return {At<int32_t>(dm, kP + kColumns), At<int32_t>(dm, kP + kRows)}; }
std::ostream& operator<<(std::ostream& o, const Grid& g) { return o << g.columns << " x " << g.rows; }

class NupGrid : public DocumentSheetTest {
 protected:
  void SetUp() override {
    DocumentSheetTest::SetUp();
    WriteSettingsIni(
        "[UserDefPaper]\r\nnumDefine=2\r\nPaperEntry=277,278,\r\nPaper277=Wide,2000,1500,0,0\r\n"
        "Paper278=Tall,1500,2000,0,0\r\nUpdateNo=1\r\n");
  }
  void TearDown() override {
    platform::ClearTemplateScripts();
    DocumentSheetTest::TearDown();
  }
  // A sheet of `printer` over `in` (none: the printer's settings), `actions`
  // on the Setup page, OK: the settings handed back.
  std::vector<BYTE> Play(const char16_t* printer, std::vector<BYTE> in, const std::function<void(HWND)>& actions) {
    HANDLE handle = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &handle, &access));
    std::vector<BYTE> out(kBytes, 0);
    const DWORD mode = DM_IN_PROMPT | DM_OUT_BUFFER | (in.empty() ? 0 : DM_IN_BUFFER);
    DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, handle, const_cast<LPWSTR>(printer),
                             in.empty() ? nullptr : Dm(in), Dm(out), kBytes, mode};
    {
      platform::PropertySheetHost host(m_entry);
      EXPECT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
      EXPECT_TRUE(host.SelectPage(kSetupPage));
      actions(host.Page(kSetupPage));
      EXPECT_TRUE(host.Ok());
    }
    ClosePrinter(handle);
    return out;
  }
  // The settings merged again without a sheet, as an application's
  // DEVMODE is: what the printer is handed.
  std::vector<BYTE> Merged(const char16_t* printer, std::vector<BYTE> in) {
    HANDLE handle = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &handle, nullptr));
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h{sizeof(DOCUMENTPROPERTYHEADER), 0, handle, const_cast<LPWSTR>(printer), Dm(in), Dm(out),
                             kBytes, DM_IN_BUFFER | DM_OUT_BUFFER};
    EXPECT_EQ(m_entry(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
    ClosePrinter(handle);
    return out;
  }
};

TEST_F(NupGrid, TheSheetsGridIsTheMergedOneForEveryPaperShape) {
  // Conflicts (a custom or user paper is printed on one side) are accepted.
  platform::SetTemplateScript(2200, [](HWND d) { platform::Click(GetDlgItem(d, IDOK)); });
  const auto custom = [](const char16_t* width, const char16_t* length) {
    return [=](HWND page) {
      const platform::DialogScript size = [=](HWND d) {
        SetDlgItemTextW(d, kWidthEdit, width);
        SetDlgItemTextW(d, kLengthEdit, length);
        platform::Click(GetDlgItem(d, IDOK));
      };
      platform::SetTemplateScript(1900, size);
      platform::SetTemplateScript(1901, size);
      ChooseByData(page, kPaperList, 256);
    };
  };
  const auto paper = [](short id) { return [=](HWND page) { ChooseByData(page, kPaperList, id); }; };
  const struct {
    const char* what;
    const char16_t* printer;
    std::function<void(HWND)> choosePaper;
    Grid grid;
  } cases[] = {
      {"Letter", kPrinter, paper(DMPAPER_LETTER), {2, 3}},
      {"A3", kA3Printer, paper(DMPAPER_A3), {2, 3}},
      {"a user paper wider than long", kPrinter, paper(kWide), {3, 2}},
      {"a user paper longer than wide", kPrinter, paper(kTall), {2, 3}},
      {"a user paper wider than long, A3 model", kA3Printer, paper(kWide), {3, 2}},
      {"a custom size longer than wide", kPrinter, custom(u"150.0", u"200.0"), {2, 3}},
      {"a custom size wider than long, A3 model", kA3Printer, custom(u"280.0", u"200.0"), {3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BYTE> stored = Play(c.printer, {}, [&](HWND page) {
      c.choosePaper(page);
      ChooseByData(page, kLayoutList, 5);  // 6 pages per sheet
    });
    ASSERT_EQ(At<int32_t>(stored, kP + kMultipage), 3);
    EXPECT_EQ(GridOf(stored), c.grid);
    EXPECT_EQ(GridOf(Merged(c.printer, stored)), c.grid);
  }
}

// A saved set of 6 pages per sheet on the wide user paper, chosen from the
// list over settings of another paper, brings back the grid across.
TEST_F(NupGrid, ASavedSetBringsBackTheGridOfItsUserPaper) {
  platform::SetTemplateScript(2200, [](HWND d) { platform::Click(GetDlgItem(d, IDOK)); });
  platform::SetTemplateScript(2100, [](HWND d) {
    SetDlgItemTextW(d, 2111, u"Wide6");
    CheckDlgButton(d, 2112, BST_CHECKED);  // the set keeps its paper
    platform::Click(GetDlgItem(d, IDOK));
  });
  const std::vector<BYTE> saved = Play(kPrinter, {}, [](HWND page) {
    ChooseByData(page, kPaperList, kWide);
    ChooseByData(page, kLayoutList, 5);
    platform::Click(GetDlgItem(page, kSaveSet));
  });
  const int16_t set = At<int16_t>(saved, kP + 896);
  ASSERT_GE(set, 2);
  const std::vector<BYTE> other = Play(kPrinter, saved, [](HWND page) {
    ChooseByData(page, kPaperList, DMPAPER_LETTER);
    ChooseByData(page, kLayoutList, 0);
  });
  ASSERT_EQ(Public(other).dmPaperSize, DMPAPER_LETTER);
  const std::vector<BYTE> chosen = Play(kPrinter, other, [&](HWND page) {
    ASSERT_TRUE(platform::ChooseItem(GetDlgItem(page, kSetList), set));
  });
  EXPECT_EQ(Public(chosen).dmPaperSize, kWide);
  EXPECT_EQ(GridOf(chosen), (Grid{3, 2}));
  EXPECT_EQ(GridOf(Merged(kPrinter, chosen)), (Grid{3, 2}));
}

}  // namespace
