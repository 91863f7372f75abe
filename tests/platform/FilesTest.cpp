/*
 * Exercises the emulated Windows file layer, which stores files in a sandbox directory on the
 * host. It covers path normalisation, case-insensitive mapping of Windows paths onto host paths
 * under Root(), CreateFileW dispositions and their error codes, refusal of reserved characters,
 * share-mode conflicts between open handles, shell folder helpers and injected failures. The Files
 * fixture derives from SandboxTest, which supplies Root() and WriteWinFile; the Paths test uses no
 * fixture. Many checks read GetLastError directly after the call that failed, so the order of
 * calls within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinString.h"

namespace {

using ktrvtest::SandboxTest;

// Each case pairs an input with its expected normalised form. The drive letter is upper-cased,
// forward slashes and doubled separators become one backslash, and '.' is dropped. A '..' removes
// the previous component but stops at the root. A UNC prefix becomes 'UNC:', a bare drive gains
// its root, and a relative path is anchored at C:\.
TEST(Paths, Normalisation) {
  struct Case {
    const char16_t* in;
    const char16_t* want;
  } cases[] = {
      {u"c:\\a\\b\\..\\c", u"C:\\a\\c"},
      {u"C:/x//y/./z", u"C:\\x\\y\\z"},
      {u"C:\\..\\..\\etc\\passwd", u"C:\\etc\\passwd"},  // never above the root
      {u"\\\\server\\share\\f.txt", u"UNC:\\server\\share\\f.txt"},
      {u"C:", u"C:\\"},
      {u"rel\\f.ini", u"C:\\rel\\f.ini"},
  };
  // The UTF-8 form of the input is streamed into the failure message, so a failing case names
  // itself.
  for (auto& c : cases) EXPECT_EQ(platform::NormalizeWinPath(c.in), c.want) << platform::Utf16ToUtf8(c.in);
}

class Files : public SandboxTest {};

// The file is written with mixed case. A lowercase lookup still finds it, and MapPath returns the
// casing stored on disk rather than the casing that was asked for.
TEST_F(Files, NamesResolveWithoutCase) {
  WriteWinFile(u"C:\\Drivers\\KTRV.DAT", "x");
  std::string a = platform::MapPath(u"c:\\drivers\\ktrv.dat");
  EXPECT_EQ(a, Root() + "/C/Drivers/KTRV.DAT");
  // A directory reports exactly FILE_ATTRIBUTE_DIRECTORY, with no other attribute bits set.
  EXPECT_EQ(GetFileAttributesW(u"C:\\DRIVERS"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Drivers\\nothing"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, CreateReadWriteAndDispositions) {
  HANDLE h = CreateFileW(u"C:\\data.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  EXPECT_TRUE(CloseHandle(h));
  // Closing a handle that is already closed reports failure.
  EXPECT_FALSE(CloseHandle(h));

  // CREATE_NEW on an existing file gives ERROR_FILE_EXISTS. OPEN_EXISTING on a missing file gives
  // ERROR_FILE_NOT_FOUND. A missing parent directory gives ERROR_PATH_NOT_FOUND instead.
  EXPECT_EQ(CreateFileW(u"C:\\data.bin", GENERIC_READ, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(CreateFileW(u"C:\\missing.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CreateFileW(u"C:\\no\\dir\\x.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // The file is reopened under an upper-case name. The buffer holds 16 bytes, but n reports only
  // the 5 bytes that were written.
  h = CreateFileW(u"C:\\DATA.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "hello");
  CloseHandle(h);
}

// A name holding a character the platform refuses in a file or folder name
// (a colon but the drive's too, even at the start) is refused as the
// platform does, never written under that name.
TEST_F(Files, NamesWithCharactersThePlatformRefusesAreInvalid) {
  // Counts the host entries under the C drive's directory, so the test can show that no refused
  // name left a file or directory behind.
  const auto entries = [&] {
    const std::filesystem::directory_iterator it(Root() + "/C");
    return std::distance(begin(it), end(it));
  };
  const auto before = entries();
  // The list has each reserved character once, one in a directory component, a tab, and a colon at
  // the very start with no drive letter before it.
  for (const char16_t* name : {u"C:\\a<b.prn", u"C:\\a>b.prn", u"C:\\a:b.prn", u"C:\\a\"b.prn", u"C:\\a|b.prn",
                               u"C:\\a?b.prn", u"C:\\a*b.prn", u"C:\\d|r\\f.prn", u"C:\\a\tb.prn", u":a.prn"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    EXPECT_EQ(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    // All three calls must fail and must each set ERROR_INVALID_NAME.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_FALSE(CreateDirectoryW(name, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  }
  EXPECT_EQ(entries(), before);
  // A space is allowed, so this create succeeds. It runs after the count comparison, so it cannot
  // disturb that check.
  HANDLE h = CreateFileW(u"c:\\a b.prn", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// The first handle shares nothing. Any second open must therefore fail with
// ERROR_SHARING_VIOLATION, even one that offers to share both read and write.
TEST_F(Files, ShareModesBetweenHandles) {
  HANDLE w = CreateFileW(u"C:\\cache.cah", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"C:\\cache.cah", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(w);
  // Two readers that each share read can coexist. A writer is refused because neither reader
  // shares write.
  HANDLE r1 = CreateFileW(u"C:\\cache.cah", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE r2 = CreateFileW(u"C:\\cache.cah", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(r1, INVALID_HANDLE_VALUE);
  EXPECT_NE(r2, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"C:\\cache.cah", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  CloseHandle(r1);
  CloseHandle(r2);
}

TEST_F(Files, DirectoriesAndShellFolders) {
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"C:\\ProgramData\\Pelmark\\Drv\\KTRV", nullptr), ERROR_SUCCESS);
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"c:\\programdata\\pelmark", nullptr), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"relative\\dir", nullptr), ERROR_BAD_PATHNAME);
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "/C/ProgramData/Pelmark/Drv/KTRV"));

  WCHAR path[MAX_PATH];
  // The folders are fixed locations, and CSIDL_FLAG_CREATE does not change the path that comes
  // back.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\Users\\User\\AppData\\Local");
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\ProgramData");
  // On success the return is the character count without the terminator: 19 for this path.
  EXPECT_EQ(GetSystemDirectoryW(path, MAX_PATH), 19u);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32");
  EXPECT_EQ(GetSystemDirectoryW(path, 5), 20u);  // size needed with terminator
}

TEST_F(Files, FaultInjection) {
  // With these arguments the test expects the first CreateFileW call to pass, the second to fail
  // with ERROR_ACCESS_DENIED and the third to pass again.
  platform::InjectFault("CreateFileW", ERROR_ACCESS_DENIED, 1, 1);
  HANDLE a = CreateFileW(u"C:\\a", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  HANDLE b = CreateFileW(u"C:\\b", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // The error is read right after b and before c runs, so c's success cannot replace it first.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE c = CreateFileW(u"C:\\c", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(a, INVALID_HANDLE_VALUE);
  EXPECT_EQ(b, INVALID_HANDLE_VALUE);
  EXPECT_NE(c, INVALID_HANDLE_VALUE);
  CloseHandle(a);
  CloseHandle(c);
}

}  // namespace
