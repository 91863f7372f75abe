#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/FixtureIds.h"
#include "fixtures/FixtureModules.h"
#include "platform/Control.h"
#include "platform/UxTheme.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"
#include "platform/WinString.h"
#include "platform/WinUser.h"

namespace {

using ktrvtest::FixtureModule;
using ktrvtest::InstallFile;
using ktrvtest::ModuleTest;
using ktrvtest::SystemModule;
using Lines = std::vector<std::string>;

// Install targets for the counter and resource fixtures; tests pass the same constant to
// InstallFile and to LoadLibraryW, so the loaded path is always the installed one.
constexpr const char16_t* kCounter = u"C:\\Drivers\\KTRVTEST_COUNTER.DLL";
constexpr const char16_t* kResource = u"C:\\Drivers\\KTRVTEST_RES.DLL";

// Looks up an export and casts it to function-pointer type F by way of a plain function-pointer
// type; a missing export gives a null F, which callers check with ASSERT_NE before they call it.
template <class F>
F Proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::u16string FileNameOf(HMODULE module) {
  WCHAR path[MAX_PATH];
  // The returned count is used as the string length, so a failed call (0) gives an empty string;
  // the data-file test relies on this when it expects u"".
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return std::u16string(path, n);
}

// Whether the dynamic linker still has the file mapped.
bool IsMapped(std::u16string_view winPath) {
  // The Windows path is mapped to the host path and then resolved, because dlopen only matches an
  // already loaded object by its real path; a missing file means nothing can be mapped.
  char* real = ::realpath(platform::MapPath(winPath).c_str(), nullptr);
  if (!real) return false;
  // RTLD_NOLOAD never loads the file, but on success it does add a reference, which the dlclose
  // below gives back.
  void* h = ::dlopen(real, RTLD_NOW | RTLD_NOLOAD);
  ::free(real);
  if (h) ::dlclose(h);
  return h != nullptr;
}

class Loader : public ModuleTest {
 protected:
  // The baseline is taken after the base fixture's SetUp, so anything it loads is not counted by
  // Loaded().
  void SetUp() override {
    ModuleTest::SetUp();
    m_baseline = platform::LoadedModuleCount();
  }
  int Loaded() const { return platform::LoadedModuleCount() - m_baseline; }

 private:
  int m_baseline = 0;
};

TEST_F(Loader, AttachOnFirstLoadDetachOnLastFree) {
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  HMODULE a = LoadLibraryW(kCounter);
  ASSERT_NE(a, nullptr);
  EXPECT_GE(reinterpret_cast<ULONG_PTR>(a), 0x10000u);
  // Another spelling of the same file is the same module.
  HMODULE b = LoadLibraryW(u"c:/drivers/./SUB/../ktrvtest_counter.dll");
  // A lowercase spelling with forward slashes, "." and "SUB/.." resolves to the same file, and the
  // existing module's count goes from 1 to 2.
  EXPECT_EQ(a, b);
  // Two loads but only one attach: the callback runs only when the count goes from 0 to 1.
  EXPECT_EQ(TakeLog(), Lines{"COUNTER attach"});
  EXPECT_EQ(Loaded(), 1);

  // Count 2 to 1: no detach is logged, and the module stays findable by name and mapped.
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(TakeLog(), Lines{});
  EXPECT_EQ(GetModuleHandleW(u"KTRVTEST_COUNTER.DLL"), a);
  EXPECT_TRUE(IsMapped(kCounter));

  // Count 1 to 0: detach runs, the name lookup fails and the dynamic linker has dropped the file.
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(TakeLog(), Lines{"COUNTER detach"});
  EXPECT_EQ(GetModuleHandleW(u"KTRVTEST_COUNTER.DLL"), nullptr);
  EXPECT_FALSE(IsMapped(kCounter));
  EXPECT_EQ(Loaded(), 0);

  // A handle whose module has been unloaded is rejected with ERROR_INVALID_HANDLE rather than
  // being treated as a live module.
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(Loader, StaticsStartAfreshAfterTheLastFree) {
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  HMODULE h = LoadLibraryW(kCounter);
  ASSERT_NE(h, nullptr);
  // CounterNext returns an increasing count held in the module's statics: 1 on the first call,
  // then 2.
  auto next = Proc<int (*)()>(h, "CounterNext");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(next(), 2);

  // Not the last reference: the module and its state stay.
  ASSERT_EQ(LoadLibraryW(kCounter), h);
  FreeLibrary(h);
  // The pointer from before is still callable because the count is still 1, and the statics carry
  // on to 3.
  EXPECT_EQ(next(), 3);

  // This free drops the count to 0, so the reload maps the file afresh, the counter restarts at 1
  // and the log shows a second attach.
  FreeLibrary(h);
  h = LoadLibraryW(kCounter);
  ASSERT_NE(h, nullptr);
  // The pointer is fetched again because the earlier one belonged to the mapping that was just
  // unloaded.
  next = Proc<int (*)()>(h, "CounterNext");
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(TakeLog(), (Lines{"COUNTER attach", "COUNTER detach", "COUNTER attach"}));
}

TEST_F(Loader, SelfPinnedModuleStaysUntilProcessExit) {
  InstallFile(FixtureModule("KTRVTEST_SELFPIN.DLL"), u"C:\\Drivers\\KTRVTEST_SELFPIN.DLL");
  HMODULE h = LoadLibraryW(u"C:\\Drivers\\KTRVTEST_SELFPIN.DLL");
  ASSERT_NE(h, nullptr);
  // The fixture logs that it pinned itself while attaching; after that, FreeLibrary still returns
  // TRUE but runs no detach and the handle stays findable.
  EXPECT_EQ(TakeLog(), (Lines{"SELFPIN attach", "SELFPIN pinned-same"}));
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(TakeLog(), Lines{});
  EXPECT_EQ(GetModuleHandleW(u"KTRVTEST_SELFPIN.DLL"), h);

  // Acting as process exit, UnloadAllModules ignores the pin: detach runs with the exit variant
  // and the module is gone.
  platform::UnloadAllModules();
  EXPECT_EQ(TakeLog(), Lines{"SELFPIN detach-exit"});
  EXPECT_EQ(GetModuleHandleW(u"KTRVTEST_SELFPIN.DLL"), nullptr);
  EXPECT_EQ(Loaded(), 0);
}

TEST_F(Loader, RefusedAttachIsDetachedAndFails) {
  InstallFile(FixtureModule("KTRVTEST_FAILINIT.DLL"), u"C:\\Drivers\\KTRVTEST_FAILINIT.DLL");
  // The fixture's attach refuses, so the load fails with ERROR_DLL_INIT_FAILED and no handle is
  // returned.
  EXPECT_EQ(LoadLibraryW(u"C:\\Drivers\\KTRVTEST_FAILINIT.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  // A detach still follows the refused attach before the file is unmapped, and nothing is left
  // counted.
  EXPECT_EQ(TakeLog(), (Lines{"FAILINIT attach", "FAILINIT detach"}));
  EXPECT_EQ(Loaded(), 0);
  EXPECT_FALSE(IsMapped(u"C:\\Drivers\\KTRVTEST_FAILINIT.DLL"));
}

TEST_F(Loader, DllMainMayLoadAndFreeOtherModules) {
  // Here COUNTER exists only in System32, so NESTED's own load of it has to come from that
  // directory.
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), u"C:\\Windows\\System32\\KTRVTEST_COUNTER.DLL");
  InstallFile(FixtureModule("KTRVTEST_NESTED.DLL"), u"C:\\Drivers\\KTRVTEST_NESTED.DLL");
  HMODULE h = LoadLibraryW(u"C:\\Drivers\\KTRVTEST_NESTED.DLL");
  ASSERT_NE(h, nullptr);
  // COUNTER attaches after NESTED logs its attach, so it is loaded from inside NESTED's attach
  // callback.
  EXPECT_EQ(TakeLog(), (Lines{"NESTED attach", "COUNTER attach"}));
  EXPECT_EQ(Loaded(), 2);
  EXPECT_EQ(Proc<int (*)()>(h, "NestedCounterNext")(), 1);
  // A lowercase bare name with no extension finds the nested module, and its file name shows it
  // came from System32.
  EXPECT_EQ(FileNameOf(GetModuleHandleW(u"ktrvtest_counter")), u"C:\\Windows\\System32\\KTRVTEST_COUNTER.DLL");

  EXPECT_TRUE(FreeLibrary(h));
  // Freeing NESTED runs its detach, which frees COUNTER, so both detach and the count falls back
  // to 0.
  EXPECT_EQ(TakeLog(), (Lines{"NESTED detach", "COUNTER detach"}));
  EXPECT_EQ(Loaded(), 0);
}

TEST_F(Loader, ProcessExitDetachesInReverseLoadOrder) {
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  InstallFile(FixtureModule("KTRVTEST_RES.DLL"), kResource);
  HMODULE counter = LoadLibraryW(kCounter);
  HMODULE resource = LoadLibraryW(kResource);
  ASSERT_NE(counter, nullptr);
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(LoadLibraryW(kCounter), counter);  // counts are ignored at exit
  // A data-file handle to RES, which the exit unload must invalidate as well.
  HMODULE data = LoadLibraryExW(kResource, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  // Discards the attach lines so that only the exit lines are compared.
  TakeLog();

  platform::UnloadAllModules();
  // RES was loaded last, so it detaches first; COUNTER detaches once even though its count was 2.
  EXPECT_EQ(TakeLog(), (Lines{"RES detach-exit", "COUNTER detach-exit"}));
  EXPECT_EQ(Loaded(), 0);
  EXPECT_FALSE(IsMapped(kCounter));
  // The data-file handle is dead after the exit unload, so a resource lookup through it fails with
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(FindResourceW(data, MAKEINTRESOURCEW(IDD_SAMPLE), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Loader, LoadFailures) {
  std::string module = ktrvtest::ReadLinuxFile(FixtureModule("KTRVTEST_COUNTER.DLL"));
  ASSERT_GT(module.size(), sizeof(Elf64_Ehdr));
  WriteWinFile(u"C:\\Drivers\\TEXT.DLL", "MZ this is not a module");
  WriteWinFile(u"C:\\Drivers\\EMPTY.DLL", "");
  // HEADER.DLL holds only the ELF header of a real module, so its fields look sound but point past
  // the end of the file.
  WriteWinFile(u"C:\\Drivers\\HEADER.DLL", module.substr(0, sizeof(Elf64_Ehdr)));
  // A directory with a module-like name fails with ERROR_ACCESS_DENIED rather than
  // ERROR_MOD_NOT_FOUND.
  SHCreateDirectoryExW(nullptr, u"C:\\Drivers\\FOLDER.DLL", nullptr);
  struct Case {
    const char16_t* name;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {u"C:\\Drivers\\MISSING.DLL", 0, ERROR_MOD_NOT_FOUND},
      {u"C:\\Missing\\MISSING.DLL", 0, ERROR_MOD_NOT_FOUND},
      {u"MISSING.DLL", 0, ERROR_MOD_NOT_FOUND},
      {u"MISSING.DLL", LOAD_LIBRARY_AS_DATAFILE, ERROR_MOD_NOT_FOUND},
      {u"C:\\Drivers\\TEXT.DLL", 0, ERROR_BAD_EXE_FORMAT},
      {u"C:\\Drivers\\TEXT.DLL", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {u"C:\\Drivers\\EMPTY.DLL", 0, ERROR_BAD_EXE_FORMAT},
      // A sound header whose section table lies past the end of the file.
      {u"C:\\Drivers\\HEADER.DLL", 0, ERROR_BAD_EXE_FORMAT},
      {u"C:\\Drivers\\HEADER.DLL", LOAD_LIBRARY_AS_IMAGE_RESOURCE, ERROR_BAD_EXE_FORMAT},
      {u"C:\\Drivers\\FOLDER.DLL", 0, ERROR_ACCESS_DENIED},
      {u"", 0, ERROR_INVALID_PARAMETER},
      {u"C:\\Drivers\\TEXT.DLL", DONT_RESOLVE_DLL_REFERENCES, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.name) + " flags " + std::to_string(c.flags));
    // Clearing the error first means a value left over from an earlier case cannot pass the check.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(c.name, nullptr, c.flags), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A null name fails as well.
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  // None of the failed loads leaves a module counted.
  EXPECT_EQ(Loaded(), 0);
}

TEST_F(Loader, GetProcAddressFindsOnlyTheModulesOwnExports) {
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  HMODULE h = LoadLibraryW(kCounter);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(GetProcAddress(h, "CounterNext"), nullptr);
  // DllMain is in the export list, so it can be looked up like any other export.
  EXPECT_NE(GetProcAddress(h, "DllMain"), nullptr);
  struct Case {
    const char* name;
    const char* why;
  } missing[] = {
      {"CounterHidden", "defined and visible, but not in the export list"},
      {"malloc", "libc, a dependency of the module"},
      {"GetLastError", "the platform"},
      {"counternext", "names are case-sensitive"},
      {"NoSuchExport", "nowhere"},
  };
  for (const Case& c : missing) {
    SCOPED_TRACE(c.why);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, c.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  SetLastError(0);
  // An integer in place of a name is not read as a string; the lookup simply fails with
  // ERROR_PROC_NOT_FOUND.
  EXPECT_EQ(GetProcAddress(h, reinterpret_cast<LPCSTR>(1)), nullptr);  // ordinal
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  // Both a null handle and the address of a local array, which is no module, give
  // ERROR_INVALID_HANDLE rather than a search.
  for (HMODULE bad : {static_cast<HMODULE>(nullptr), reinterpret_cast<HMODULE>(&missing)}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(bad, "CounterNext"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // A data-file handle has no exports, even for a file that does have them when loaded as code.
  HMODULE data = LoadLibraryExW(kCounter, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GetProcAddress(data, "CounterNext"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST_F(Loader, ModuleFileNameIsTheNormalisedWindowsPath) {
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  // The stored name is normalised: upper-case drive letter, backslashes, and no "." component.
  HMODULE h = LoadLibraryW(u"c:/Drivers/./KTRVTEST_COUNTER.DLL");
  ASSERT_NE(h, nullptr);
  const std::u16string want = u"C:\\Drivers\\KTRVTEST_COUNTER.DLL";
  EXPECT_EQ(FileNameOf(h), want);
  // The first spelling stays.
  ASSERT_EQ(LoadLibraryW(u"C:\\DRIVERS\\ktrvtest_counter.dll"), h);
  EXPECT_EQ(FileNameOf(h), want);

  // Here len is 31. Sizes 33 and 32 fit the name and its terminator; 31, 30 and 1 are truncated.
  // For example, cch 31 gets 30 units and a terminator, returns 31 and sets
  // ERROR_INSUFFICIENT_BUFFER, while cch 1 gets an empty string.
  const DWORD len = static_cast<DWORD>(want.size());
  for (DWORD cch : {len + 2, len + 1, len, len - 1, DWORD{1}}) {
    SCOPED_TRACE(cch);
    // The buffer is filled with '#' and made 4 units longer than the name, so the sentinel at
    // buf[cch] is always inside it, even for cch = len + 2.
    std::vector<WCHAR> buf(len + 4, u'#');
    SetLastError(0);
    DWORD got = GetModuleFileNameW(h, buf.data(), cch);
    if (cch > len) {
      EXPECT_EQ(got, len);
      EXPECT_EQ(std::u16string(buf.data()), want);
      EXPECT_EQ(GetLastError(), 0u);
    } else {
      // Truncated: cch - 1 units and the terminator; the result is cch.
      EXPECT_EQ(got, cch);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      EXPECT_EQ(std::u16string(buf.data()), want.substr(0, cch - 1));
    }
    EXPECT_EQ(buf[cch], u'#');  // nothing written past the buffer
  }
  // A zero-size buffer gets nothing written to it and returns 0.
  WCHAR none = u'#';
  EXPECT_EQ(GetModuleFileNameW(h, &none, 0), 0u);
  EXPECT_EQ(none, u'#');
}

TEST_F(Loader, ProcessImage) {
  // By default the process image is reported as spoolsv.exe in System32.
  EXPECT_EQ(FileNameOf(nullptr), u"C:\\Windows\\System32\\spoolsv.exe");
  // The image path is normalised the same way as module paths.
  platform::SetProcessImagePath(u"c:/Program Files/Host/host.exe");
  EXPECT_EQ(FileNameOf(nullptr), u"C:\\Program Files\\Host\\host.exe");
  HMODULE image = GetModuleHandleW(nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(FileNameOf(image), u"C:\\Program Files\\Host\\host.exe");
  // The default is restored so later tests see the same image path.
  platform::SetProcessImagePath(u"C:\\Windows\\System32\\spoolsv.exe");
  // No resources and no exports.
  for (HMODULE m : {static_cast<HMODULE>(nullptr), image}) {
    EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    // The text starts non-empty, which shows that a failed LoadStringW still writes a terminator
    // at text[0].
    WCHAR text[8] = u"x";
    EXPECT_EQ(LoadStringW(m, 1, text, 8), 0);
    EXPECT_EQ(text[0], 0);
  }
  // The process image exports nothing, not even "main".
  EXPECT_EQ(GetProcAddress(image, "main"), nullptr);
}

TEST_F(Loader, BareNamesFindLoadedModulesThenSystem32) {
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), u"C:\\Windows\\System32\\KTRVTEST_COUNTER.DLL");
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  // A loaded module of that file name comes first, wherever it lives.
  HMODULE drivers = LoadLibraryW(kCounter);
  ASSERT_NE(drivers, nullptr);
  // A bare name matches the module already loaded from C:\Drivers before any System32 search; with
  // the bare name without ".dll" below, the count reaches 3.
  EXPECT_EQ(LoadLibraryW(u"ktrvtest_counter.dll"), drivers);
  EXPECT_EQ(LoadLibraryW(u"KTRVTEST_COUNTER"), drivers);  // ".dll" is implied
  // Three frees balance the three loads, so nothing is left loaded before the System32 search.
  FreeLibrary(drivers);
  FreeLibrary(drivers);
  FreeLibrary(drivers);
  EXPECT_EQ(Loaded(), 0);

  HMODULE system = LoadLibraryW(u"ktrvtest_counter.dll");
  ASSERT_NE(system, nullptr);
  // With nothing loaded, the bare name resolves to System32, and the file part keeps the caller's
  // spelling.
  EXPECT_EQ(FileNameOf(system), u"C:\\Windows\\System32\\ktrvtest_counter.dll");
  // A second copy of the module elsewhere is another module.
  HMODULE other = LoadLibraryW(kCounter);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, system);
  EXPECT_EQ(Loaded(), 2);
  EXPECT_EQ(GetModuleHandleW(kCounter), other);
  // A full path is matched without regard to case.
  EXPECT_EQ(GetModuleHandleW(u"C:\\WINDOWS\\system32\\KTRVTEST_COUNTER.DLL"), system);
  EXPECT_EQ(GetModuleHandleW(u"KTRVTEST_COUNTER.DLL"), system);  // the first loaded
  EXPECT_EQ(GetModuleHandleW(u"KTRVTEST_COUNTER."), nullptr);    // no extension at all
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // In order: attach of the Drivers module, its detach, then attaches of the System32 and Drivers
  // copies.
  EXPECT_EQ(TakeLog(), (Lines{"COUNTER attach", "COUNTER detach", "COUNTER attach", "COUNTER attach"}));
}

// A path already resolved stays bound to its file only while it still leads
// there: a link turned to another copy, or a file replaced after the last
// free, is loaded as what the path now names.
TEST_F(Loader, PathsFollowTheirFileAfterAChange) {
  constexpr const char16_t* kSystemCopy = u"C:\\Windows\\System32\\KTRVTEST_COUNTER.DLL";
  constexpr const char16_t* kLink = u"C:\\Drivers\\KTRVTEST_LINK.DLL";
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kSystemCopy);
  // The link is made in the host file system beside the mapped C:\Drivers directory and first
  // points at the Drivers copy.
  const std::string link = platform::MapPath(u"C:\\Drivers") + "/KTRVTEST_LINK.DLL";
  ASSERT_EQ(::symlink(platform::MapPath(kCounter).c_str(), link.c_str()), 0);

  HMODULE drivers = LoadLibraryW(kCounter);
  ASSERT_NE(drivers, nullptr);
  // The link resolves to the file already loaded, so the same module comes back; its count is now
  // 3.
  EXPECT_EQ(LoadLibraryW(kLink), drivers);
  EXPECT_EQ(LoadLibraryW(kLink), drivers);
  HMODULE system = LoadLibraryW(kSystemCopy);
  ASSERT_NE(system, nullptr);
  ASSERT_NE(system, drivers);
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(platform::MapPath(kSystemCopy).c_str(), link.c_str()), 0);
  // After the link is retargeted, the same path returns the System32 module and not the one it
  // returned before.
  EXPECT_EQ(LoadLibraryW(kLink), system);
  // Drivers was loaded three times and System32 twice, so these frees bring both counts to 0, each
  // with one detach.
  for (int i = 0; i < 3; ++i) FreeLibrary(drivers);
  for (int i = 0; i < 2; ++i) FreeLibrary(system);
  EXPECT_EQ(Loaded(), 0);
  EXPECT_EQ(TakeLog(), (Lines{"COUNTER attach", "COUNTER attach", "COUNTER detach", "COUNTER detach"}));

  // Replaced after its last free: the new file is loaded and attached.
  HMODULE first = LoadLibraryW(kCounter);
  ASSERT_NE(first, nullptr);
  FreeLibrary(first);
  // The file is deleted and installed again at the same path after its last free, so the next load
  // is a new mapping.
  ASSERT_EQ(::unlink(platform::MapPath(kCounter).c_str()), 0);
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  HMODULE again = LoadLibraryW(kCounter);
  ASSERT_NE(again, nullptr);
  auto next = Proc<int (*)()>(again, "CounterNext");
  ASSERT_NE(next, nullptr);
  // The counter starts at 1, so the statics are fresh rather than kept from the earlier load.
  EXPECT_EQ(next(), 1);
  FreeLibrary(again);
  EXPECT_EQ(TakeLog(), (Lines{"COUNTER attach", "COUNTER detach", "COUNTER attach", "COUNTER detach"}));
  ::unlink(link.c_str());
}

TEST_F(Loader, DataFileLoadsRunNoCodeAndReadResources) {
  InstallFile(FixtureModule("KTRVTEST_RES.DLL"), kResource);
  for (DWORD flags : {LOAD_LIBRARY_AS_DATAFILE, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE, LOAD_LIBRARY_AS_IMAGE_RESOURCE}) {
    SCOPED_TRACE(flags);
    HMODULE data = LoadLibraryExW(kResource, nullptr, flags);
    ASSERT_NE(data, nullptr);
    HMODULE again = LoadLibraryExW(kResource, nullptr, flags);
    EXPECT_NE(again, data);  // every data-file load is a handle of its own
    // No module is counted and the dynamic linker has not mapped the file, so no code from it has
    // run.
    EXPECT_EQ(Loaded(), 0);
    EXPECT_FALSE(IsMapped(kResource));
    WCHAR text[16];
    // 5 is the length of "Hello" without its terminator.
    EXPECT_EQ(LoadStringW(data, IDS_HELLO, text, 16), 5);
    EXPECT_EQ(std::u16string(text), u"Hello");
    // A data-file load cannot be found by module name.
    EXPECT_EQ(GetModuleHandleW(u"KTRVTEST_RES.DLL"), nullptr);
    EXPECT_EQ(FileNameOf(data), u"");  // data-file handles have no module file name
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_TRUE(FreeLibrary(again));
    // A second free of the same data handle fails, because each handle is freed once.
    EXPECT_FALSE(FreeLibrary(again));
  }
  // Across all three flags, nothing attached or detached.
  EXPECT_EQ(TakeLog(), Lines{});

  // A code load of the same file is a separate module; a data-file load
  // by bare name finds the file through it.
  HMODULE code = LoadLibraryW(kResource);
  ASSERT_NE(code, nullptr);
  // The bare name finds the file through the loaded code module, yet the result is a separate data
  // handle.
  HMODULE data = LoadLibraryExW(u"KTRVTEST_RES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data, code);
  EXPECT_EQ(Loaded(), 1);
  // Freeing the data handle leaves the code module loaded and findable.
  EXPECT_TRUE(FreeLibrary(data));
  EXPECT_EQ(GetModuleHandleW(u"KTRVTEST_RES.DLL"), code);
}

TEST_F(Loader, ResourcesAreIndexedBeforeDllMainRuns) {
  InstallFile(FixtureModule("KTRVTEST_RES.DLL"), kResource);
  ASSERT_NE(LoadLibraryW(kResource), nullptr);
  // RES logs a string read from its own resources while attaching, so lookups already work by the
  // time attach runs.
  EXPECT_EQ(TakeLog(), Lines{"RES attach Hello"});
}

TEST_F(Loader, ResourceOnlyModules) {
  InstallFile(FixtureModule("KTRVTEST_RESONLY.DLL"), u"C:\\Drivers\\KTRVTEST_RESONLY.DLL");
  for (DWORD flags : {DWORD{0}, DWORD{LOAD_LIBRARY_AS_DATAFILE}}) {
    SCOPED_TRACE(flags);
    HMODULE h = LoadLibraryExW(u"C:\\Drivers\\KTRVTEST_RESONLY.DLL", nullptr, flags);
    ASSERT_NE(h, nullptr);
    WCHAR text[32];
    // 13 is the length of "Resource only".
    EXPECT_EQ(LoadStringW(h, 1, text, 32), 13);
    EXPECT_EQ(std::u16string(text), u"Resource only");
    // No DllMain is exported, and a code load still succeeds.
    EXPECT_EQ(GetProcAddress(h, "DllMain"), nullptr);
    EXPECT_TRUE(FreeLibrary(h));
  }
  // A module without a .rsrc section has no resources.
  InstallFile(FixtureModule("KTRVTEST_COUNTER.DLL"), kCounter);
  HMODULE counter = LoadLibraryExW(kCounter, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(counter, nullptr);
  // The counter fixture has no .rsrc section, so the lookup fails with
  // ERROR_RESOURCE_DATA_NOT_FOUND.
  EXPECT_EQ(FindResourceW(counter, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

// ---- Damaged module files --------------------------------------------------------------

struct ElfView {
  // The whole file, changed in place by Put; header is a copy of the ELF header taken once from
  // the intact bytes, so it does not follow later Put calls to header fields.
  std::string bytes;
  Elf64_Ehdr header;
  // The section header table starts at e_shoff and has fixed 64-byte entries, so index 3 is at
  // e_shoff + 192.
  std::size_t ShdrOffset(std::size_t index) const { return header.e_shoff + index * sizeof(Elf64_Shdr); }
  Elf64_Shdr Section(std::size_t index) const {
    Elf64_Shdr s;
    // Copied out with memcpy because the offset inside the string need not be aligned for
    // Elf64_Shdr.
    std::memcpy(&s, bytes.data() + ShdrOffset(index), sizeof s);
    return s;
  }
  std::size_t FindSection(const char* name) const {
    // Names are offsets into the section-name string table, found through e_shstrndx.
    const Elf64_Shdr names = Section(header.e_shstrndx);
    for (std::size_t i = 0; i < header.e_shnum; ++i)
      if (std::strcmp(bytes.data() + names.sh_offset + Section(i).sh_name, name) == 0) return i;
    // 0 means not found; index 0 is the ELF null section, so it is never a real match, and the
    // caller asserts a nonzero result.
    return 0;
  }
  template <class T>
  void Put(std::size_t offset, T value) {
    // Writes the raw bytes of value in host byte order, which for the little-endian fixture is the
    // file's own order.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }
};

TEST_F(Loader, DamagedModuleFiles) {
  ElfView base;
  base.bytes = ktrvtest::ReadLinuxFile(FixtureModule("KTRVTEST_RES.DLL"));
  ASSERT_GT(base.bytes.size(), sizeof(Elf64_Ehdr));
  // The header is copied once here, before any damage, and every per-case copy of base inherits
  // it.
  std::memcpy(&base.header, base.bytes.data(), sizeof base.header);
  // Later cases that damage .rsrc need its index and the intact file size, so these are worked out
  // once here.
  const std::size_t rsrcIndex = base.FindSection(".rsrc");
  ASSERT_NE(rsrcIndex, 0u);
  const Elf64_Shdr rsrc = base.Section(rsrcIndex);
  const std::size_t size = base.bytes.size();
  // The first record after the 32-byte signature record.
  const std::size_t firstRecord = rsrc.sh_offset + 32;

  struct Case {
    const char* what;
    std::function<void(ElfView&)> damage;
    bool loads;         // still a module (as a data file and as code)
    bool hasResources;  // its .res image is sound
  } cases[] = {
      {"intact", [](ElfView&) {}, true, true},
      {"32-bit class", [](ElfView& e) { e.bytes[EI_CLASS] = ELFCLASS32; }, false, false},
      {"big-endian", [](ElfView& e) { e.bytes[EI_DATA] = ELFDATA2MSB; }, false, false},
      {"section table past the end",
       [size](ElfView& e) { e.Put<Elf64_Off>(offsetof(Elf64_Ehdr, e_shoff), size - 8); }, false, false},
      {"section count past the end",
       [](ElfView& e) { e.Put<Elf64_Half>(offsetof(Elf64_Ehdr, e_shnum), 0xFF00); }, false, false},
      {"name table index out of range",
       [](ElfView& e) { e.Put<Elf64_Half>(offsetof(Elf64_Ehdr, e_shstrndx), e.header.e_shnum); }, false, false},
      {".rsrc past the end",
       [rsrcIndex, size](ElfView& e) { e.Put<Elf64_Xword>(e.ShdrOffset(rsrcIndex) + offsetof(Elf64_Shdr, sh_size), size); },
       false, false},
      {".rsrc offset wraps",
       [rsrcIndex](ElfView& e) {
         // Puts sh_offset 4 below the largest Elf64_Off value, so adding the section size to it
         // wraps around.
         e.Put<Elf64_Off>(e.ShdrOffset(rsrcIndex) + offsetof(Elf64_Shdr, sh_offset), ~Elf64_Off{0} - 4);
       },
       false, false},
      {"no section named .rsrc",
       [rsrcIndex](ElfView& e) {
         const Elf64_Shdr names = e.Section(e.header.e_shstrndx);
         // Character 4 of ".rsrc" is the final 'c'; setting it to 'x' gives ".rsrx", so the file
         // stays a module but has no resource section.
         e.bytes[names.sh_offset + e.Section(rsrcIndex).sh_name + 4] = 'x';
       },
       true, false},
      {"record data past the end",
       [firstRecord](ElfView& e) { e.Put<std::uint32_t>(firstRecord, 0xFFFFFF00u); }, true, false},
      {"record header too short", [firstRecord](ElfView& e) { e.Put<std::uint32_t>(firstRecord + 4, 8); }, true,
       false},
      {"record header past the end",
       [firstRecord](ElfView& e) { e.Put<std::uint32_t>(firstRecord + 4, 0x7FFFFFF0u); }, true, false},
  };
  // Gives each case its own file name: KTRVTEST_RES0.DLL, KTRVTEST_RES1.DLL and so on.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy of base, so damage never builds up from one case to the
    // next.
    ElfView e = base;
    c.damage(e);
    std::u16string path = u"C:\\Damaged\\KTRVTEST_RES" + platform::Utf8ToUtf16(std::to_string(n++)) + u".DLL";
    WriteWinFile(path, e.bytes);

    HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HMODULE code = LoadLibraryW(path.c_str());
    if (!c.loads) {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(code, nullptr);
      // This error is the one left by the code load, which ran last.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
      EXPECT_EQ(TakeLog(), Lines{});
      continue;
    }
    ASSERT_NE(data, nullptr);
    ASSERT_NE(code, nullptr);
    // DllMain runs either way; its string comes only from a sound image.
    EXPECT_EQ(TakeLog(), Lines{c.hasResources ? "RES attach Hello" : "RES attach "});
    for (HMODULE h : {data, code}) {
      HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(IDD_SAMPLE), RT_DIALOG);
      EXPECT_EQ(r != nullptr, c.hasResources);
      if (!c.hasResources) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
      }
    }
    FreeLibrary(data);
    FreeLibrary(code);
    // Only the code module detaches; the data handle never attached.
    EXPECT_EQ(TakeLog(), Lines{"RES detach"});
  }
}

TEST_F(Loader, DataFilesMayBeOtherElfFiles) {
  // Resources are read from any 64-bit ELF file; code only from a shared
  // object of this machine.
  ElfView base;
  base.bytes = ktrvtest::ReadLinuxFile(FixtureModule("KTRVTEST_RES.DLL"));
  std::memcpy(&base.header, base.bytes.data(), sizeof base.header);
  struct Case {
    const char* what;
    Elf64_Half type;
    Elf64_Half machine;
  } cases[] = {{"executable", ET_EXEC, base.header.e_machine}, {"other machine", ET_DYN, EM_386}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElfView e = base;
    // The type and machine fields are changed while every other byte stays as in the RES fixture,
    // so only these fields can decide the outcome.
    e.Put<Elf64_Half>(offsetof(Elf64_Ehdr, e_type), c.type);
    e.Put<Elf64_Half>(offsetof(Elf64_Ehdr, e_machine), c.machine);
    std::u16string path = u"C:\\Other\\FILE" + platform::Utf8ToUtf16(std::to_string(n++)) + u".EXE";
    WriteWinFile(path, e.bytes);
    // As code, an ET_EXEC file or an EM_386 shared object is rejected with ERROR_BAD_EXE_FORMAT.
    EXPECT_EQ(LoadLibraryW(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    // As an image resource, the same file loads and its strings can be read.
    HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(data, nullptr);
    WCHAR text[8];
    EXPECT_EQ(LoadStringW(data, IDS_HELLO, text, 8), 5);
    FreeLibrary(data);
  }
  EXPECT_EQ(TakeLog(), Lines{});
}

// ---- Activation contexts -----------------------------------------------------------------

TEST(ActivationContexts, TokensNestAndCountReferences) {
  ACTCTXW request{};
  request.cbSize = sizeof request;
  // hModule is left zero by the value-initialisation, and resource 2 is named.
  request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpResourceName = MAKEINTRESOURCEW(2);
  HANDLE a = CreateActCtxW(&request);
  HANDLE b = CreateActCtxW(&request);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  // Each create returns its own handle, even for the same request.
  EXPECT_NE(a, b);

  ULONG_PTR ca = 0, cb = 0;
  ASSERT_TRUE(ActivateActCtx(a, &ca));
  ASSERT_TRUE(ActivateActCtx(b, &cb));
  EXPECT_NE(ca, cb);
  HANDLE current = nullptr;
  // Reports the innermost activation, b, with a reference the caller must release.
  ASSERT_TRUE(GetCurrentActCtx(&current));
  EXPECT_EQ(current, b);
  ReleaseActCtx(current);

  // Only the innermost ends, unless forced.
  EXPECT_FALSE(DeactivateActCtx(0, ca));
  // ca is not the innermost cookie, so without the force flag it is refused with
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DeactivateActCtx(0, cb));
  // A cookie that has already ended cannot be ended again.
  EXPECT_FALSE(DeactivateActCtx(0, cb));
  ASSERT_TRUE(ActivateActCtx(b, &cb));
  // The force flag ends ca together with the b activation nested inside it, leaving nothing
  // active.
  EXPECT_TRUE(DeactivateActCtx(DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION, ca));
  ASSERT_TRUE(GetCurrentActCtx(&current));
  EXPECT_EQ(current, nullptr);

  // An activation holds a reference past the release of its creator's.
  ASSERT_TRUE(ActivateActCtx(a, &ca));
  ReleaseActCtx(a);
  ULONG_PTR inner = 0;
  // After ReleaseActCtx(a), a still works because its outer activation holds a reference.
  EXPECT_TRUE(ActivateActCtx(a, &inner));
  EXPECT_TRUE(DeactivateActCtx(0, inner));
  EXPECT_TRUE(DeactivateActCtx(0, ca));
  // Once the last activation has ended, that reference is gone and the handle is invalid.
  EXPECT_FALSE(ActivateActCtx(a, &ca));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ReleaseActCtx(b);
  // b has no activation holding it, so the release makes it invalid at once.
  EXPECT_FALSE(ActivateActCtx(b, &cb));

  EXPECT_EQ(CreateActCtxW(nullptr), INVALID_HANDLE_VALUE);
  request.cbSize = 4;
  // A cbSize smaller than the structure is refused.
  EXPECT_EQ(CreateActCtxW(&request), INVALID_HANDLE_VALUE);
}

// ---- System stand-ins ------------------------------------------------------------------------

class SystemModules : public Loader {};

TEST_F(SystemModules, UxThemeExportsAllSixOrTheVariantLacksOne) {
  const char* six[] = {"OpenThemeData",   "CloseThemeData", "DrawThemeBackground", "GetThemeBackgroundContentRect",
                       "DrawThemeText", "DrawThemeEdge"};
  InstallFile(SystemModule("UxTheme.dll"), u"C:\\Windows\\System32\\UxTheme.dll");
  HMODULE full = LoadLibraryW(u"UxTheme.dll");
  ASSERT_NE(full, nullptr);
  for (const char* name : six) {
    EXPECT_NE(GetProcAddress(full, name), nullptr) << name;
  }
  FreeLibrary(full);

  // Overwrites the installed file; full was freed, so the load below maps the new file.
  InstallFile(SystemModule("UxThemePartial.dll"), u"C:\\Windows\\System32\\UxTheme.dll");
  HMODULE partial = LoadLibraryW(u"uxtheme.dll");
  ASSERT_NE(partial, nullptr);
  for (const char* name : six) {
    // Every export is present except DrawThemeEdge.
    EXPECT_EQ(GetProcAddress(partial, name) != nullptr, std::strcmp(name, "DrawThemeEdge") != 0) << name;
  }
  FreeLibrary(partial);
}

TEST_F(SystemModules, UxThemeAnswers) {
  InstallFile(SystemModule("UxTheme.dll"), u"C:\\Windows\\System32\\UxTheme.dll");
  HMODULE ux = LoadLibraryW(u"UxTheme.dll");
  ASSERT_NE(ux, nullptr);
  auto open = Proc<PFN_OpenThemeData>(ux, "OpenThemeData");
  auto close = Proc<PFN_CloseThemeData>(ux, "CloseThemeData");
  auto background = Proc<PFN_DrawThemeBackground>(ux, "DrawThemeBackground");
  auto content = Proc<PFN_GetThemeBackgroundContentRect>(ux, "GetThemeBackgroundContentRect");
  auto text = Proc<PFN_DrawThemeText>(ux, "DrawThemeText");
  auto edge = Proc<PFN_DrawThemeEdge>(ux, "DrawThemeEdge");

  // A null or empty class list gives no theme.
  EXPECT_EQ(open(nullptr, nullptr), nullptr);
  EXPECT_EQ(open(nullptr, u""), nullptr);
  HTHEME theme = open(nullptr, u"BUTTON");
  ASSERT_NE(theme, nullptr);
  HTHEME other = open(nullptr, u"BUTTON");
  // Each open returns a new handle, even for the same class.
  EXPECT_NE(other, theme);

  const RECT r{10, 20, 110, 40};
  EXPECT_EQ(background(theme, nullptr, 1, 1, &r, nullptr), S_OK);
  // A null rectangle is refused with E_POINTER.
  EXPECT_EQ(background(theme, nullptr, 1, 1, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(text(theme, nullptr, 1, 1, u"OK", -1, 0, 0, &r), S_OK);
  RECT inner{};
  // The content rectangle is inset by 2 on each side: {10,20,110,40} becomes {12,22,108,38}.
  EXPECT_EQ(content(theme, nullptr, 1, 1, &r, &inner), S_OK);
  EXPECT_EQ(inner.left, 12);
  EXPECT_EQ(inner.top, 22);
  EXPECT_EQ(inner.right, 108);
  EXPECT_EQ(inner.bottom, 38);
  const RECT thin{0, 0, 3, 1};
  // A 3 by 1 rectangle is too small for a 2-unit inset on each side; the result must still not be
  // inverted.
  EXPECT_EQ(content(theme, nullptr, 1, 1, &thin, &inner), S_OK);
  EXPECT_LE(inner.left, inner.right);
  EXPECT_LE(inner.top, inner.bottom);

  struct EdgeCase {
    UINT edge, flags;
    RECT want;
  } edges[] = {
      {EDGE_SUNKEN, BF_RECT | BF_ADJUST, {12, 22, 108, 38}},
      {BDR_RAISEDOUTER, BF_RECT | BF_ADJUST, {11, 21, 109, 39}},
      {EDGE_ETCHED, BF_LEFT | BF_TOP | BF_ADJUST, {12, 22, 110, 40}},
      {EDGE_SUNKEN, BF_RECT, {-1, -1, -1, -1}},  // no BF_ADJUST: left alone
  };
  // With BF_ADJUST, each requested side moves in by the edge width: 2 for EDGE_SUNKEN and
  // EDGE_ETCHED, 1 for BDR_RAISEDOUTER; BF_LEFT | BF_TOP moves only those two sides.
  for (const EdgeCase& c : edges) {
    SCOPED_TRACE(c.flags);
    RECT out{-1, -1, -1, -1};
    EXPECT_EQ(edge(theme, nullptr, 1, 1, &r, c.edge, c.flags, &out), S_OK);
    EXPECT_EQ(out.left, c.want.left);
    EXPECT_EQ(out.top, c.want.top);
    EXPECT_EQ(out.right, c.want.right);
    EXPECT_EQ(out.bottom, c.want.bottom);
  }

  EXPECT_EQ(close(theme), S_OK);
  // A closed theme is refused with E_HANDLE by close and by the drawing calls.
  EXPECT_EQ(close(theme), E_HANDLE);
  EXPECT_EQ(background(theme, nullptr, 1, 1, &r, nullptr), E_HANDLE);
  EXPECT_EQ(content(theme, nullptr, 1, 1, &r, &inner), E_HANDLE);
  EXPECT_EQ(close(other), S_OK);
}

TEST_F(SystemModules, TrackMouseEventRemembersTheRequest) {
  InstallFile(SystemModule("user32.dll"), u"C:\\Windows\\System32\\user32.dll");
  HMODULE user = LoadLibraryW(u"USER32.DLL");
  ASSERT_NE(user, nullptr);
  auto track = Proc<PFN_TrackMouseEvent>(user, "TrackMouseEvent");
  ASSERT_NE(track, nullptr);
  // Any non-null handle is taken as the window to track; no window is created.
  HWND window = reinterpret_cast<HWND>(0x1234);

  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, window, HOVER_DEFAULT};
  EXPECT_TRUE(track(&t));
  TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
  // The query fills in the current request: flags TME_LEAVE and the tracked window.
  EXPECT_TRUE(track(&q));
  EXPECT_EQ(q.dwFlags, static_cast<DWORD>(TME_LEAVE));
  EXPECT_EQ(q.hwndTrack, window);

  // The answer is a request that would set up the current tracking: it no
  // longer carries TME_QUERY.
  TRACKMOUSEEVENT cancel{sizeof cancel, TME_CANCEL | TME_LEAVE, window, 0};
  EXPECT_TRUE(track(&cancel));
  q.dwFlags = TME_QUERY;
  EXPECT_TRUE(track(&q));
  // After the cancel, a query reports flags 0.
  EXPECT_EQ(q.dwFlags, 0u);

  TRACKMOUSEEVENT bad{sizeof bad - 1, TME_LEAVE, window, 0};
  // A cbSize one short of the structure is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(track(&bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  TRACKMOUSEEVENT noWindow{sizeof noWindow, TME_LEAVE, nullptr, 0};
  // TME_LEAVE without a window fails with ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_FALSE(track(&noWindow));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // A null request pointer also fails.
  EXPECT_FALSE(track(nullptr));
}

}  // namespace
