// The Job Options page's job type inside the document sheet: a proof or
// secure choice without a PIN asks for one, Cancel there restores the type
// (and the next choice is taken without asking until Normal), and the PIN
// entered reaches the caller's DEVMODE.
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

// The prompt comes once: after its Cancel a proof or secure choice is taken
// without a PIN (the page may be left, the job is refused at print time)
// until Normal is chosen again.
TEST_F(JobType, ASecureChoiceAsksForAPinUntilThePromptIsRefused) {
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
  platform::Click(GetDlgItem(page, 221));  // Normal: whatever was refused before asks again
  platform::Click(secure);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(IsDlgButtonChecked(page, 221), 1u);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 225)));
  // Chosen again: taken without asking.
  platform::Click(secure);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(IsDlgButtonChecked(page, 223), 1u);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 225)));
  EXPECT_TRUE(host.SelectPage(0));
  EXPECT_EQ(prompts, 1);
  ASSERT_TRUE(host.SelectPage(1));
  // Normal, then a secure choice asks again.
  platform::Click(GetDlgItem(page, 221));
  platform::SetTemplateScript(1100, [&](HWND d) {
    ++prompts;
    SetDlgItemTextW(d, 1112, u"Payroll");
    SetDlgItemTextW(d, 1121, u"0815");
    platform::Click(GetDlgItem(d, IDOK));
  });
  platform::Click(GetDlgItem(page, 224));
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(IsDlgButtonChecked(page, 224), 1u);
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(At<int16_t>(out, kP + 710), 2);
  EXPECT_EQ(At<int32_t>(out, kP + 724), 815);
  EXPECT_EQ(At<uint32_t>(out, kP + 808) & 0x6u, 0x4u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data() + kP + 728)), u"Payroll");
}

TEST_F(JobType, ASecureJobWithoutAPinIsLeftAsItCame) {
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
  int prompts = 0;
  platform::SetTemplateScript(1100, [&](HWND d) {
    ++prompts;
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_TRUE(host.SelectPage(0));
  ASSERT_TRUE(host.Ok());
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(At<int16_t>(out, kP + 710), 2);
  EXPECT_EQ(At<uint32_t>(out, kP + 808) & 0x2u, 0x2u);
}

}  // namespace
