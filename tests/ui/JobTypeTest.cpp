// The Job Options page's job type inside the document sheet: a proof or
// secure choice without a PIN asks for one, Cancel there restores the type
// (and a second choice asks again), and the PIN entered reaches the
// caller's DEVMODE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DocumentSheetFixture.h"
#include "InstalledDriverTest.h"
#include "platform/ComPropSheet.h"
#include "platform/PropertySheetHost.h"
#include "platform/UiHost.h"
#include "platform/Win32.h"
#include "platform/WinDialog.h"
#include "platform/WinSpool.h"

namespace {

using namespace ktrvtest::sheet;

class JobType : public DocumentSheetTest {
 protected:
  void SetUp() override {
    DocumentSheetTest::SetUp();
    if (HasFatalFailure()) return;
    // The printer has its hard disk, which proof and secure jobs need.
    DWORD options = 0x2;
    SetPrinterDataW(m_printer, u"DeviceOption", REG_DWORD, reinterpret_cast<BYTE*>(&options), sizeof options);
  }
  void TearDown() override {
    platform::ClearTemplateScripts();
    DocumentSheetTest::TearDown();
  }
};

TEST_F(JobType, SecureChoiceNeedsAPinAndCancelRestoresTheType) {
  std::vector<BYTE> out(kBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  ASSERT_TRUE(host.SelectPage(1));
  HWND page = host.Page(1);
  HWND secure = GetDlgItem(page, 223);
  ASSERT_NE(secure, nullptr);
  ASSERT_TRUE(IsWindowEnabled(secure)) << "no hard disk";
  int prompts = 0;
  platform::SetTemplateScript(1100, [&](HWND d) {
    ++prompts;
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  platform::Click(secure);
  EXPECT_EQ(IsDlgButtonChecked(page, 221), 1u);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 225)));
  // Chosen again: asked again (a refused prompt is no PIN).
  platform::Click(secure);
  EXPECT_EQ(prompts, 2);
  platform::SetTemplateScript(1100, [&](HWND d) {
    ++prompts;
    SetDlgItemTextW(d, 1112, u"Payroll");
    SetDlgItemTextW(d, 1121, u"0815");
    platform::Click(GetDlgItem(d, IDOK));
  });
  platform::Click(GetDlgItem(page, 224));
  EXPECT_EQ(prompts, 3);
  EXPECT_EQ(IsDlgButtonChecked(page, 224), 1u);
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(At<int16_t>(out, kP + 710), 2);
  EXPECT_EQ(At<int32_t>(out, kP + 724), 815);
  EXPECT_EQ(At<uint32_t>(out, kP + 808) & 0x6u, 0x4u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + kP + 728)), u"Payroll");
}

TEST_F(JobType, APageWithASecureJobAndNoPinCannotBeLeftWithoutOne) {
  // An application's DEVMODE asking for a secure job, no PIN ever entered.
  std::vector<BYTE> in = Opened();
  const int16_t secure = 2;
  std::memcpy(in.data() + kP + 710, &secure, 2);
  uint32_t flags = At<uint32_t>(in, kP + 808) | 0x2u;
  flags &= ~0x1u;
  std::memcpy(in.data() + kP + 808, &flags, 4);
  std::vector<BYTE> out(kBytes, 0);
  DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER, Dm(in), Dm(out));
  platform::PropertySheetHost host(m_entry);
  ASSERT_TRUE(host.Open(reinterpret_cast<LPARAM>(&h)));
  ASSERT_TRUE(host.SelectPage(1));
  platform::SetTemplateScript(1100, [&](HWND d) { platform::Click(GetDlgItem(d, IDCANCEL)); });
  EXPECT_FALSE(host.SelectPage(0));  // refused: no PIN
  platform::SetTemplateScript(1100, [&](HWND d) {
    SetDlgItemTextW(d, 1112, u"A");
    SetDlgItemTextW(d, 1121, u"2468");
    platform::Click(GetDlgItem(d, IDOK));
  });
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(At<int32_t>(out, kP + 724), 2468);
  EXPECT_EQ(At<uint32_t>(out, kP + 808) & 0x2u, 0u);
}

}  // namespace
