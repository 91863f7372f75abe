// The service control manager, recorded file security, print processors,
// printer enumeration, driver removal and delayed renames of the platform
// stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

class ServiceManager : public ktrvtest::SandboxTest {};

// Walks one service through creation, a duplicate create, start, a second start, reconfiguration,
// deletion and closing, checking the error code of each refused call.
TEST_F(ServiceManager, CreateStartChangeDelete) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  // Before creation the name cannot be opened and the error is ERROR_SERVICE_DOES_NOT_EXIST, so
  // the sandbox holds no service of that name when the test begins.
  EXPECT_EQ(OpenServiceW(manager, u"Loader", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // SERVICE_ALL_ACCESS lets this one handle start, reconfigure and delete the service later; the
  // account argument is null, which the ObjectName check further down depends on.
  SC_HANDLE service = CreateServiceW(manager, u"Loader", u"The Loader", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, u"\"C:\\A B\\l.exe\"", nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  // Service names compare without regard to case: "loader" collides with the existing "Loader" and
  // the create fails with ERROR_SERVICE_EXISTS.
  EXPECT_EQ(CreateServiceW(manager, u"loader", nullptr, 0, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                           SERVICE_ERROR_NORMAL, u"x.exe", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));

  SERVICE_STATUS status{};
  // A new service is reported stopped and keeps the service type it was created with.
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  // Starting a running service is refused with ERROR_SERVICE_ALREADY_RUNNING rather than
  // succeeding a second time.
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  // Another handle, as another process would open it, sees the same state.
  SC_HANDLE other = OpenServiceW(manager, u"LOADER", SERVICE_QUERY_STATUS);
  // "LOADER" opens the same service, and SERVICE_QUERY_STATUS is enough access for
  // QueryServiceStatus.
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(QueryServiceStatus(other, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  // SERVICE_NO_CHANGE keeps the type and the error control and null pointers keep the other
  // settings, so only the start type becomes disabled and the display name becomes "Renamed".
  ASSERT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, u"Renamed"));
  // The change is read back from the service's registry key, which is named after the service name
  // "Loader", not after the display name.
  WCHAR text[64] = {};
  DWORD type = 0, bytes = sizeof text;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Loader", 0, KEY_READ, &key), 0);
  RegQueryValueExW(key, u"DisplayName", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  EXPECT_EQ(std::u16string(text), u"Renamed");
  // RegQueryValueExW overwrites bytes with the size it read, so it is reset to the full buffer
  // size before the second query.
  bytes = sizeof text;
  // No account was given at creation, yet ObjectName reads LocalSystem, so a null account is
  // recorded under that name.
  RegQueryValueExW(key, u"ObjectName", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  EXPECT_EQ(std::u16string(text), u"LocalSystem");
  RegCloseKey(key);

  // Deleting through one handle makes queries through the other, still open handle fail with
  // ERROR_SERVICE_DOES_NOT_EXIST, and the name can no longer be opened.
  ASSERT_TRUE(DeleteService(service));
  EXPECT_FALSE(QueryServiceStatus(other, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_EQ(OpenServiceW(manager, u"Loader", SERVICE_ALL_ACCESS), nullptr);
  // Each of the three handles closes once, the deleted service's handle included; closing the
  // manager a second time fails.
  for (SC_HANDLE h : {other, service, manager}) EXPECT_TRUE(CloseServiceHandle(h));
  EXPECT_FALSE(CloseServiceHandle(manager));
  // A remote machine name is not served: the open returns null.
  EXPECT_EQ(OpenSCManagerW(u"\\\\server", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
}

class FileSecurity : public ktrvtest::SandboxTest {};

TEST_F(FileSecurity, DaclsAreRecordedPerFile) {
  // A second file is written so the test can show that a.ini's new DACL leaves b.ini's alone.
  WriteWinFile(u"C:\\Data\\a.ini", "x");
  WriteWinFile(u"C:\\Data\\b.ini", "y");
  // A freshly written file reports three default access entries; the third one's SID and
  // read-and-execute mask are checked.
  auto usual = platform::FileAccessEntries(u"C:\\Data\\a.ini");
  ASSERT_EQ(usual.size(), 3u);
  EXPECT_EQ(usual[2].sid, "S-1-5-32-545");
  EXPECT_EQ(usual[2].mask, static_cast<ACCESS_MASK>(GENERIC_READ | GENERIC_EXECUTE));

  DWORD needed = 0;
  // Size probe: with a null buffer of length zero the call fails with ERROR_INSUFFICIENT_BUFFER
  // and stores the needed size, which the second call then passes exactly.
  EXPECT_FALSE(GetFileSecurityW(u"C:\\Data\\a.ini", DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> relative(needed);
  ASSERT_TRUE(GetFileSecurityW(u"C:\\Data\\a.ini", DACL_SECURITY_INFORMATION, relative.data(), needed, &needed));
  DWORD absSize = 0, daclSize = 0, s = 0, o = 0, g = 0;
  // Probe in the same way: with every output buffer null the call fails and fills the absolute
  // size and the DACL, SACL (s), owner (o) and group (g) sizes.
  EXPECT_FALSE(MakeAbsoluteSD(relative.data(), nullptr, &absSize, nullptr, &daclSize, nullptr, &s, nullptr, &o,
                              nullptr, &g));
  std::vector<BYTE> absolute(absSize), dacl(daclSize);
  // Only the DACL was requested, so the SACL, owner and group buffers stay null; the absolute
  // descriptor's DACL is held in the dacl vector.
  ASSERT_TRUE(MakeAbsoluteSD(relative.data(), absolute.data(), &absSize, reinterpret_cast<PACL>(dacl.data()),
                             &daclSize, nullptr, &s, nullptr, &o, nullptr, &g));
  BOOL present = FALSE, defaulted = FALSE;
  PACL old = nullptr;
  // old points into the dacl vector, so that vector must still be alive when SetEntriesInAclW
  // reads it below.
  ASSERT_TRUE(GetSecurityDescriptorDacl(absolute.data(), &present, &old, &defaulted));
  ASSERT_TRUE(present);
  EXPECT_EQ(old->AceCount, 3);

  // Builds the world SID, which FileAccessEntries later reports as "S-1-1-0".
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  EXPLICIT_ACCESS_W access[2] = {};
  for (auto& a : access) {
    a.grfAccessMode = SET_ACCESS;
    a.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    // With TRUSTEE_IS_SID the SID pointer travels in ptstrName, hence the cast.
    a.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  }
  access[0].grfAccessPermissions = GENERIC_WRITE;
  access[1].grfAccessPermissions = GENERIC_READ;  // a second SET for the trustee replaces the first
  PACL merged = nullptr;
  // SetEntriesInAclW allocates a new ACL from the old entries and the two requests; it is released
  // with LocalFree once the file's security has been set.
  ASSERT_EQ(SetEntriesInAclW(2, access, old, &merged), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(SetSecurityDescriptorDacl(absolute.data(), TRUE, merged, FALSE));
  // The path differs in case from the written one, so file security is looked up without regard to
  // case.
  ASSERT_TRUE(SetFileSecurityW(u"C:\\DATA\\A.INI", DACL_SECURITY_INFORMATION, absolute.data()));
  LocalFree(merged);
  FreeSid(everyone);

  // The lower-case path finds the same record: the world entry is appended after the three
  // defaults with GENERIC_READ, so the later SET replaced the earlier GENERIC_WRITE instead of
  // adding a fifth entry.
  auto entries = platform::FileAccessEntries(u"c:\\data\\a.ini");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].sid, "S-1-1-0");
  EXPECT_EQ(entries[3].mask, static_cast<ACCESS_MASK>(GENERIC_READ));
  // b.ini still has its three defaults, because DACLs are recorded per file.
  EXPECT_EQ(platform::FileAccessEntries(u"C:\\Data\\b.ini").size(), 3u);
  // For a missing file even the size probe fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(GetFileSecurityW(u"C:\\Data\\none.ini", DACL_SECURITY_INFORMATION, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

class SpoolerAdministration : public ktrvtest::SandboxTest {
 protected:
  // Registers a version 3 driver for "Windows x64" at level 2. The strings are locals because
  // DRIVER_INFO_2W takes non-const pointers. An ASSERT failure here only returns from this helper,
  // so the calling test carries on.
  static void AddDriver(std::u16string name) {
    std::u16string env = u"Windows x64", path = u"D.DLL", data = u"D.DAT", config = u"NOUI.DLL";
    DRIVER_INFO_2W info{3, name.data(), env.data(), path.data(), data.data(), config.data()};
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
  }
  // Adds a printer on FILE: using winprint with the given attributes and closes the handle at
  // once; the printer stays until DeletePrinter removes it.
  static void AddPrinterOf(std::u16string name, std::u16string driver, DWORD attributes) {
    std::u16string port = u"FILE:", processor = u"winprint";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    pi.pPrintProcessor = processor.data();
    pi.Attributes = attributes;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
};

TEST_F(SpoolerAdministration, EnumeratesPrintersAndRemovesUnusedDrivers) {
  // count starts at 7 so the later check shows that EnumPrintersW wrote it.
  DWORD needed = 0, count = 7;
  // With no printers the zero-size probe succeeds and reports a count of 0, instead of failing
  // with ERROR_INSUFFICIENT_BUFFER.
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(count, 0u);
  AddDriver(u"Drv");
  // Printers whose driver has no configuration module are still added.
  AddPrinterOf(u"P1", u"Drv", PRINTER_ATTRIBUTE_SHARED);
  AddPrinterOf(u"P2", u"Drv", 0);
  // Once printers exist the probe fails and sets needed; the size probed with
  // PRINTER_ENUM_CONNECTIONS is then accepted by the local-only call.
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  // The buffer begins with count PRINTER_INFO_2W records whose string pointers lead elsewhere in
  // the same buffer; printers come back in the order they were added.
  auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  EXPECT_EQ(std::u16string(printers[0].pPrinterName), u"P1");
  EXPECT_EQ(printers[0].Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_SHARED));
  EXPECT_EQ(std::u16string(printers[1].pDriverName), u"Drv");

  std::u16string driver = u"Drv", unknown = u"None";
  // Both printers still use Drv, so deleting it is refused with ERROR_PRINTER_DRIVER_IN_USE.
  EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, driver.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
  for (const char16_t* p : {u"P1", u"P2"}) {
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(p, &h, nullptr));
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
  }
  // With both printers deleted, nothing uses the driver any more and deleting it succeeds.
  EXPECT_TRUE(DeletePrinterDriverW(nullptr, nullptr, driver.data()));
  // "None" was never added, so it fails with ERROR_UNKNOWN_PRINTER_DRIVER.
  EXPECT_FALSE(DeletePrinterDriverW(nullptr, nullptr, unknown.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
}

TEST_F(SpoolerAdministration, PrintProcessorsAndDelayedRenames) {
  WCHAR folder[MAX_PATH] = {};
  DWORD needed = 0, count = 0;
  // sizeof folder is a byte count, matching the cbBuf parameter; a null environment yields the x64
  // folder.
  ASSERT_TRUE(GetPrintProcessorDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed));
  EXPECT_EQ(std::u16string(folder), u"C:\\Windows\\System32\\spool\\prtprocs\\x64");
  std::u16string file = u"PP.dll", name = u"PP";
  // The processor DLL must already be in that folder: before it is written, adding fails with
  // ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(AddPrintProcessorW(nullptr, nullptr, file.data(), name.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  WriteWinFile(std::u16string(folder) + u"\\PP.dll", "pp");
  ASSERT_TRUE(AddPrintProcessorW(nullptr, nullptr, file.data(), name.data()));
  // The probe's result is ignored; only needed is used.
  EnumPrintProcessorsW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> list(needed);
  ASSERT_TRUE(EnumPrintProcessorsW(nullptr, nullptr, 1, list.data(), needed, &needed, &count));
  // winprint is listed without ever being added and comes first, ahead of the newly added PP.
  ASSERT_EQ(count, 2u);
  auto* names = reinterpret_cast<PRINTPROCESSOR_INFO_1W*>(list.data());
  EXPECT_EQ(std::u16string(names[0].pName), u"winprint");
  EXPECT_EQ(std::u16string(names[1].pName), u"PP");

  WriteWinFile(u"C:\\a.tmp", "new");
  // With MOVEFILE_DELAY_UNTIL_REBOOT nothing moves now: a.tmp stays and a.dll does not appear.
  // Instead each call appends a source and target pair to PendingFileRenameOperations.
  ASSERT_TRUE(MoveFileExW(u"C:\\a.tmp", u"C:\\a.dll", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  // The same source may be queued a second time; its pair is appended after the first.
  ASSERT_TRUE(MoveFileExW(u"C:\\a.tmp", u"C:\\b.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_TRUE(WinFileExists(u"C:\\a.tmp"));
  EXPECT_FALSE(WinFileExists(u"C:\\a.dll"));
  WCHAR pending[256] = {};
  DWORD type = 0, bytes = sizeof pending;
  HKEY key = nullptr;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key), 0);
  ASSERT_EQ(
      RegQueryValueExW(key, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(pending), &bytes),
      0);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // The length is taken from bytes so the embedded nulls survive. 37 = four strings of 8
  // characters, each with its null (36), plus the closing null.
  const std::u16string all(pending, bytes / sizeof(WCHAR));
  EXPECT_EQ(all, std::u16string(u"C:\\a.tmp\0C:\\a.dll\0C:\\a.tmp\0C:\\b.dll\0\0", 37));
}

TEST_F(SpoolerAdministration, SpoolerIdentityIsPerThread) {
  EXPECT_FALSE(platform::ActingAsSpooler());
  // The returned token is the only handle ReturnToClientIdentity accepts. A value that was not
  // handed out is refused and changes nothing, and the token works once: a second return fails.
  HANDLE token = platform::SwitchToSpoolerIdentity();
  EXPECT_TRUE(platform::ActingAsSpooler());
  EXPECT_FALSE(platform::ReturnToClientIdentity(reinterpret_cast<HANDLE>(0x1234)));
  EXPECT_TRUE(platform::ReturnToClientIdentity(token));
  EXPECT_FALSE(platform::ActingAsSpooler());
  EXPECT_FALSE(platform::ReturnToClientIdentity(token));
}

}  // namespace
