// The support link and the logo of the document sheet's three pages, used
// with the mouse: the hand over both while the model has a link address,
// the address opened by a click on the link text, nothing from a link the
// caller does not allow to be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentSheetFixture.h"
#include "platform/UiHost.h"
#include "platform/WinProfile.h"

namespace {

using namespace ktrvtest::sheet;

constexpr int kLogo = 60, kLink = 70;
constexpr const char16_t* kUrl = u"https://support.example.com/stratafax/c2610";

class PageLink : public DocumentSheetTest {
 protected:
  // The cursor the system shows with the mouse over the middle of `id`.
  static HCURSOR CursorOver(HWND page, int id) {
    SetCursor(nullptr);
    RECT r{};
    GetClientRect(GetDlgItem(page, id), &r);
    platform::MouseMove(GetDlgItem(page, id), r.right / 2, r.bottom / 2);
    return GetCursor();
  }
  static std::vector<std::u16string> Opened() {
    std::vector<std::u16string> files;
    for (const platform::ShellCall& call : platform::TakeShellCalls())
      if (call.function == "ShellExecuteW") files.push_back(call.file);
    return files;
  }
};

TEST_F(PageLink, TheLinkTextOpensTheAddressAndBothShowTheHand) {
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  for (int page : {0, 1, 2}) {
    SCOPED_TRACE(page);
    (void)platform::TakeShellCalls();
    Play(page, [&](HWND p) {
      ASSERT_TRUE(IsWindowVisible(GetDlgItem(p, kLink)));
      EXPECT_EQ(CursorOver(p, kLogo), hand);
      EXPECT_EQ(CursorOver(p, kLink), hand);
      EXPECT_NE(CursorOver(p, 20), hand);  // a button keeps its own
      platform::Click(GetDlgItem(p, kLink));
      EXPECT_EQ(Opened(), std::vector<std::u16string>{kUrl});
      platform::Click(GetDlgItem(p, kLogo));
      EXPECT_EQ(Opened(), std::vector<std::u16string>{kUrl});
    });
  }
}

// Without an address the link is hidden and the logo keeps the arrow; a
// caller that allows no changes gets a link that opens nothing.
TEST_F(PageLink, NoHandWithoutAnAddressAndNoLinkWithoutPermission) {
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  const std::u16string cap = DriverFile(u"KTRV.CAP");
  ASSERT_TRUE(WritePrivateProfileStringW(u"C2610", u"TabURL", nullptr, cap.c_str()));
  for (int page : {0, 1, 2}) {
    SCOPED_TRACE(page);
    Play(page, [&](HWND p) {
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(p, kLink)));
      EXPECT_NE(CursorOver(p, kLogo), hand);
    });
  }
  ASSERT_TRUE(WritePrivateProfileStringW(u"C2610", u"TabURL", kUrl, cap.c_str()));
  for (int page : {0, 1, 2}) {
    SCOPED_TRACE(page);
    std::vector<BYTE> out(kBytes, 0);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER | DM_NOPERMISSION, nullptr, Dm(out));
    platform::PropertySheetHost host(m_entry);
    ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
    ASSERT_TRUE(host.SelectPage(page));
    (void)platform::TakeShellCalls();
    platform::Click(GetDlgItem(host.Page(page), kLink));
    EXPECT_TRUE(Opened().empty());
    EXPECT_TRUE(host.Cancel());
  }
}

}  // namespace
