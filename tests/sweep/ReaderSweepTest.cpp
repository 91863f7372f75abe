// The registry's and the INI reader's reading of their files, the opening of
// a file and the loading of a module, with each C++ allocation of the call
// failing in turn: the call fails with its cause (out of memory) or answers
// from the whole file, and nothing half read stays behind: the next read
// answers from the whole file, a write after the failure keeps everything
// the file held, and nothing of a module that failed to load stays loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ProcessAllocations.h"
#include "SandboxTest.h"
#include "../platform/fixtures/FixtureModules.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

constexpr int kKeys = 12;
constexpr const char16_t* kIni = u"C:\\Data\\SWEEP.INI";

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string KeyName(int i) { return u"SOFTWARE\\Sweep\\Key" + platform::Utf8ToUtf16(std::to_string(i)); }

class ReaderSweep : public ktrvtest::SandboxTest {
 protected:
  void TearDown() override {
    ktrvtest::ProcessFailNthAllocation(0);
    platform::ShutdownProcess();
    SandboxTest::TearDown();
  }
  // The C++ allocations of `read` in a process that has read nothing yet.
  template <class Read>
  static long AllocationsOf(Read read) {
    platform::ShutdownProcess();
    const unsigned long long before = ktrvtest::ProcessAllocationCount();
    read();
    return static_cast<long>(ktrvtest::ProcessAllocationCount() - before);
  }
};

TEST_F(ReaderSweep, TheRegistryNeverLosesItsHive) {
  for (int i = 0; i < kKeys; ++i) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyName(i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD value = static_cast<DWORD>(i);
    ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"text"), 10), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  const std::string hivePath = platform::RegistryHivePath();
  const std::string hive = ReadHostFile(hivePath);
  // Made before any allocation fails: the test's own allocations count too.
  const std::u16string first = KeyName(0);
  auto open = [&](HKEY& key) { return RegOpenKeyExW(HKEY_LOCAL_MACHINE, first.c_str(), 0, KEY_READ, &key); };
  const long count = AllocationsOf([&] {
    HKEY key = nullptr;
    ASSERT_EQ(open(key), ERROR_SUCCESS);
    RegCloseKey(key);
  });
  ASSERT_GT(count, 3 * kKeys) << "every key and value of the hive is an allocation of its read";
  for (long nth = 1; nth <= count; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(count));
    platform::ShutdownProcess();
    HKEY key = nullptr;
    ktrvtest::ProcessFailNthAllocation(nth);
    const LSTATUS opened = open(key);
    ktrvtest::ProcessFailNthAllocation(0);
    if (opened == ERROR_SUCCESS)
      RegCloseKey(key);
    else
      EXPECT_EQ(opened, ERROR_NOT_ENOUGH_MEMORY);
    // A change after the failed read is made on the whole hive: setting a
    // value to what it holds writes the hive as it was.
    const DWORD zero = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, first.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(ReadHostFile(hivePath), hive);
  }
}

TEST_F(ReaderSweep, TheIniReaderKeepsNothingHalfRead) {
  // An ANSI file, which is converted line by line.
  std::string text = "[Papers]\r\n";
  for (int i = 0; i < kKeys; ++i) text += "Paper" + std::to_string(i) + "=Caf\xE9 " + std::to_string(i) + "\r\n";
  WriteWinFile(kIni, text);
  // Made before any allocation fails: the test's own allocations count too.
  std::vector<std::u16string> keys, expected;
  for (int i = 0; i < kKeys; ++i) {
    keys.push_back(u"Paper" + platform::Utf8ToUtf16(std::to_string(i)));
    expected.push_back(u"Caf\u00E9 " + platform::Utf8ToUtf16(std::to_string(i)));
  }
  WCHAR value[64];
  auto read = [&](int i) {
    std::fill(std::begin(value), std::end(value), u'\0');
    GetPrivateProfileStringW(u"Papers", keys[i].c_str(), u"<none>", value, 64, kIni);
    return std::u16string_view(value);
  };
  const long count = AllocationsOf([&] { EXPECT_EQ(read(kKeys - 1), expected[kKeys - 1]); });
  ASSERT_GT(count, 2 * kKeys) << "every line of the file is an allocation of its read";
  for (long nth = 1; nth <= count; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(count));
    platform::ShutdownProcess();
    ktrvtest::ProcessFailNthAllocation(nth);
    SetLastError(0);
    read(kKeys - 1);
    const DWORD error = GetLastError();
    ktrvtest::ProcessFailNthAllocation(0);
    // A read that failed gives the default, or nothing at all.
    const std::u16string got(value);
    if (got != expected[kKeys - 1]) {
      EXPECT_TRUE(got.empty() || got == u"<none>") << platform::Utf16ToUtf8(got);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(read(i), expected[i]) << "key " << i;
  }
}

// Opening a file with each of its allocations failing in turn: the call
// fails with out of memory, or opens the file; it neither hangs (the file
// table's lock is not taken twice) nor leaves the file open.
TEST_F(ReaderSweep, OpeningAFileFailsWholeOrOpensIt) {
  WriteWinFile(kIni, "[S]\r\n");
  auto open = [] {
    return CreateFileW(kIni, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const long count = AllocationsOf([&] {
    HANDLE h = open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  });
  for (long nth = 1; nth <= count; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(count));
    ktrvtest::ProcessFailNthAllocation(nth);
    HANDLE h = open();
    const DWORD error = GetLastError();
    ktrvtest::ProcessFailNthAllocation(0);
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
    else
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Opened without sharing: a file left open would refuse this.
    HANDLE again = open();
    ASSERT_NE(again, INVALID_HANDLE_VALUE) << "the file was left open";
    CloseHandle(again);
  }
}

// Loading a module with each of its allocations failing in turn: the load
// fails with its cause, or loads; a load that failed leaves nothing of the
// module in the process, so that the next load starts it afresh (its counter
// counts from one again).
TEST_F(ReaderSweep, LoadingAModuleFailsWholeOrLoadsIt) {
  constexpr const char16_t* kCounter = u"C:\\Drivers\\KTRVTEST_COUNTER.DLL";
  ktrvtest::InstallFile(ktrvtest::FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  using Next = int (*)();
  auto loadAndCount = [&](HMODULE& module) {
    module = LoadLibraryW(kCounter);
    if (!module) return 0;
    auto next = reinterpret_cast<Next>(reinterpret_cast<void (*)()>(GetProcAddress(module, "CounterNext")));
    return next ? next() : -1;
  };
  const long count = AllocationsOf([&] {
    HMODULE module = nullptr;
    EXPECT_EQ(loadAndCount(module), 1);
    FreeLibrary(module);
  });
  for (long nth = 1; nth <= count; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(count));
    platform::ShutdownProcess();
    ktrvtest::ProcessFailNthAllocation(nth);
    HMODULE module = LoadLibraryW(kCounter);
    const DWORD error = GetLastError();
    ktrvtest::ProcessFailNthAllocation(0);
    if (module)
      FreeLibrary(module);
    else
      EXPECT_TRUE(error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_DLL_INIT_FAILED) << error;
    HMODULE again = nullptr;
    EXPECT_EQ(loadAndCount(again), 1) << "the module stayed in the process";
    FreeLibrary(again);
  }
}

// The open descriptors of the process.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Listing a folder and finding a file under another case, with each of their
// allocations failing in turn: the folder read is closed however the call
// ends.
TEST_F(ReaderSweep, ReadingAFolderLeavesItClosed) {
  WriteWinFile(kIni, "[S]\r\n");
  const std::u16string other = u"C:\\DATA\\sweep.ini";  // found by its case-blind spelling
  auto both = [&] {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"C:\\Data\\*", &data);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    HANDLE file = CreateFileW(other.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return find != INVALID_HANDLE_VALUE && file != INVALID_HANDLE_VALUE;
  };
  const long count = AllocationsOf([&] { EXPECT_TRUE(both()); });
  for (long nth = 1; nth <= count; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(count));
    platform::ShutdownProcess();
    const int open = OpenDescriptors();
    ktrvtest::ProcessFailNthAllocation(nth);
    both();
    ktrvtest::ProcessFailNthAllocation(0);
    EXPECT_EQ(OpenDescriptors(), open) << "a folder or file was left open";
  }
}

}  // namespace
