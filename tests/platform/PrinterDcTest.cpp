// The GDI client calls on printer DCs, routed to the DC's registered owner,
// and the process identity calls the interface DLL's job set-up makes.
#include <gtest/gtest.h>

#include <string>

#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/PrinterDcHost.h"
#include "platform/Win32.h"
#include "platform/WinGdi.h"

namespace {

class Owner : public platform::PrinterDcOwner {
 public:
  int ExtEscape(int escape, int inBytes, const void*, int outBytes, void* out) override {
    lastEscape = escape;
    lastIn = inBytes;
    if (outBytes > 0) static_cast<BYTE*>(out)[0] = 0x5A;
    return 7;
  }
  bool ResetDC(const DEVMODEW*) override { return ++resets, resetAnswer; }
  bool AbortDoc() override { return ++aborts, true; }
  int lastEscape = 0, lastIn = -1, resets = 0, aborts = 0;
  bool resetAnswer = true;
};

TEST(PrinterDc, CallsReachTheRegisteredOwnerUntilItGoes) {
  Owner owner;
  HDC dc = platform::RegisterPrinterDc(&owner);
  HDC second = platform::RegisterPrinterDc(&owner);
  ASSERT_NE(dc, nullptr);
  EXPECT_NE(dc, second);
  char in[3] = {1, 2, 3}, out[1] = {};
  EXPECT_EQ(ExtEscape(dc, 11023, 3, in, 1, out), 7);
  EXPECT_EQ(owner.lastEscape, 11023);
  EXPECT_EQ(owner.lastIn, 3);
  EXPECT_EQ(out[0], 0x5A);
  // Sizes without buffers are refused before the owner sees them.
  EXPECT_EQ(ExtEscape(dc, 1, 4, nullptr, 0, nullptr), -1);
  EXPECT_EQ(ExtEscape(dc, 1, 0, nullptr, 4, nullptr), -1);
  EXPECT_EQ(ResetDCW(dc, nullptr), dc);
  owner.resetAnswer = false;
  EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);
  EXPECT_EQ(AbortDoc(dc), 1);
  EXPECT_EQ(owner.resets, 2);
  EXPECT_EQ(owner.aborts, 1);
  platform::UnregisterPrinterDc(dc);
  platform::UnregisterPrinterDc(second);
  EXPECT_EQ(ExtEscape(dc, 11023, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(AbortDoc(dc), SP_ERROR);
  EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);
}

// An application's DC: CreateDCW asks the program that plays GDI; the
// document calls reach the owner that program registered, and DeleteDC
// ends it. An owner that answers only escapes refuses documents.
class DocumentOwner : public Owner {
 public:
  bool StartDoc(std::u16string_view name, std::u16string_view output) override {
    calls += "doc:" + std::string(name.begin(), name.end()) + ":" + std::string(output.begin(), output.end()) + " ";
    return true;
  }
  DWORD JobId() const override { return 42; }
  bool StartPage() override { return calls += "page ", true; }
  bool EndPage() override { return calls += "endpage ", pageAnswer; }
  bool EndDoc() override { return calls += "enddoc ", true; }
  bool DeleteDC() override {
    calls += "delete";
    platform::UnregisterPrinterDc(dc);
    return true;
  }
  std::string calls;
  bool pageAnswer = true;
  HDC dc = nullptr;
};

TEST(PrinterDc, ApplicationDcsAreMadeAndEndedByTheirOwner) {
  const char16_t kPrinter[] = u"A printer with a name longer than thirty-one characters";
  SetLastError(0);
  EXPECT_EQ(CreateDCW(u"Model", kPrinter, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

  DocumentOwner owner;
  std::u16string asked;
  platform::SetPrinterDcMaker([&](std::u16string_view printer, const DEVMODEW*) {
    asked = printer;
    return owner.dc = platform::RegisterPrinterDc(&owner);
  });
  HDC dc = CreateDCW(u"Model", kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(asked, kPrinter);
  const DOCINFOW doc{sizeof(DOCINFOW), u"Test", nullptr, nullptr, 0};
  EXPECT_EQ(StartDocW(dc, &doc), 42);
  DOCINFOW shortInfo = doc;
  shortInfo.cbSize = 8;
  EXPECT_EQ(StartDocW(dc, &shortInfo), SP_ERROR);
  EXPECT_EQ(StartPage(dc), 1);
  owner.pageAnswer = false;
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(EndDoc(dc), 1);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(owner.calls, "doc:Test: page endpage enddoc delete");
  EXPECT_EQ(StartPage(dc), SP_ERROR);  // gone
  platform::SetPrinterDcMaker(nullptr);

  Owner escapesOnly;
  HDC other = platform::RegisterPrinterDc(&escapesOnly);
  EXPECT_EQ(StartDocW(other, &doc), SP_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(StartPage(other), SP_ERROR);
  platform::UnregisterPrinterDc(other);
}

class Identity : public ktrvtest::SandboxTest {};

TEST_F(Identity, VersionUserAndProfileFolder) {
  platform::SetVersion(5, 1, 2600);
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(version.dwMinorVersion, 1u);
  EXPECT_EQ(version.dwBuildNumber, 2600u);
  version.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&version));

  platform::SetUserName(u"Alice");
  WCHAR name[6];
  DWORD size = 3;
  EXPECT_FALSE(GetUserNameW(name, &size));
  EXPECT_EQ(size, 6u);
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"Alice");

  HANDLE token = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  WCHAR folder[MAX_PATH];
  DWORD chars = MAX_PATH;
  ASSERT_TRUE(GetUserProfileDirectoryW(token, folder, &chars));
  EXPECT_EQ(std::u16string(folder), u"C:\\Users\\Alice");
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(GetUserProfileDirectoryW(token, folder, &chars));
  chars = MAX_PATH;
  ASSERT_TRUE(GetProfilesDirectoryW(folder, &chars));
  EXPECT_EQ(std::u16string(folder), u"C:\\Users");

  // A test may move the profile (the shell's folders go with it) and take
  // the token or the name away.
  platform::SetUserProfileFolder(u"D:\\Home\\alice");
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  chars = MAX_PATH;
  ASSERT_TRUE(GetUserProfileDirectoryW(token, folder, &chars));
  EXPECT_EQ(std::u16string(folder), u"D:\\Home\\alice");
  CloseHandle(token);
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, folder), S_OK);
  EXPECT_EQ(std::u16string(folder), u"D:\\Home\\alice\\AppData\\Local");
  platform::SetUserProfileFolder(u"");
  platform::InjectFault("OpenProcessToken", ERROR_ACCESS_DENIED, 0, 1);
  platform::InjectFault("GetUserNameW", ERROR_ACCESS_DENIED, 0, 1);
  EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(token, nullptr);
  size = 6;
  EXPECT_FALSE(GetUserNameW(name, &size));
  platform::ClearFaults();
  platform::SetUserName(u"User");
}

}  // namespace
