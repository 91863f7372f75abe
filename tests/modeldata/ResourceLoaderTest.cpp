/*
 * Exercises the driver's resource loader in a sandbox where the driver is installed. It covers how
 * the loader builds the preferred-language list from the user locale and the language-selection
 * registry values, and how it maps languages to resource-id offsets. It also covers sorting
 * modules into per-language or offset kinds, reading strings and dialog templates through that
 * list, and resolving name patterns and registry overrides for module files. Each test starts from
 * a reset loader with the fixture DLLs installed and a user locale of 0x0409. Locale, activation
 * context and dialog script are put back afterwards, so cases may change registry values and
 * locales freely.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DriverModule.h"
#include "InstalledDriverTest.h"
#include "LanguageIds.h"
#include "ResourceLoader.h"
#include "fixtures/LanguageFixtureIds.h"
#include "platform/Control.h"
#include "platform/WinDialog.h"

namespace {

// The three fixture DLLs that SetUp copies into the driver folder; ModuleKinds shows which kind of
// module the loader takes each one for.
constexpr const char16_t* kPerLanguage = u"KTRVTEST_PERLANG.DLL";
constexpr const char16_t* kOffsets = u"KTRVTEST_OFFSET.DLL";
constexpr const char16_t* kStringsOnly = u"KTRVTEST_STRONLY.DLL";

// Stops at the end marker or after kLanguageListSize entries, whichever comes first, so a list
// filled to the last slot without a marker still converts.
std::vector<int> ListOf(const INT (&list)[kLanguageListSize]) {
  std::vector<int> out;
  for (int i = 0; i < kLanguageListSize && list[i] != kLanguageListEnd; ++i) out.push_back(list[i]);
  return out;
}

// A sandbox with the driver installed, the loader's fixture modules in the
// driver folder, the interface DLL as the driver module, and the user
// default and thread locale put back afterwards.
class ResourceLoader : public ktrvtest::InstalledDriverTest {
 protected:
  // The user default is saved before SetUser overwrites it, and the fixtures are copied before the
  // interface DLL is loaded and made the driver module.
  void SetUp() override {
    InstalledDriverTest::SetUp();
    InitializeCriticalSection(&DriverLock);
    ResetResourceLoader();
    m_userDefault = GetUserDefaultLCID();
    // Every test starts as an 0x0409 user, with the thread locale following the user default.
    SetUser(0x0409);
    for (const char16_t* name : {kPerLanguage, kOffsets, kStringsOnly}) InstallFixture(name, DriverFile(name));
    m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    // A failed ASSERT in SetUp stops the test before any test body runs.
    ASSERT_NE(m_ui, nullptr);
    SetDriverModule(m_ui);
  }
  // Undoes SetUp in roughly reverse order: the dialog script, activation context and loader are
  // reset while the driver module is still set, and the lock is deleted only after the loader
  // reset.
  void TearDown() override {
    platform::SetDialogScript({});
    SetResourceActivationContext(INVALID_HANDLE_VALUE);
    ResetResourceLoader();
    SetDriverModule(nullptr);
    SetThreadLocale(LOCALE_USER_DEFAULT);
    platform::SetUserDefaultLCID(m_userDefault);
    DeleteCriticalSection(&DriverLock);
    InstalledDriverTest::TearDown();
  }

  // The thread locale is pointed at LOCALE_USER_DEFAULT after the user default changes, so both
  // report the new locale.
  static void SetUser(LCID locale) {
    platform::SetUserDefaultLCID(locale);
    SetThreadLocale(LOCALE_USER_DEFAULT);
  }
  // Creates the Windows-side folder, which is everything before the last backslash, and then
  // copies the fixture from KTRV_TEST_MODULE_DIR. Because existing files are overwritten, one
  // fixture can be installed under several names or installed again.
  static void InstallFixture(const char16_t* name, std::u16string_view winPath) {
    std::u16string norm = platform::NormalizeWinPath(winPath);
    SHCreateDirectoryExW(nullptr, norm.substr(0, norm.find_last_of(u'\\')).c_str(), nullptr);
    std::filesystem::copy_file(std::string(KTRV_TEST_MODULE_DIR) + "/" + platform::Utf16ToUtf8(name),
                               platform::MapPath(norm), std::filesystem::copy_options::overwrite_existing);
  }

  // Registry values under the language-selection key (or one of its subkeys).
  static std::u16string SelectionKey(std::u16string_view subkey = u"") {
    // With no subkey the result is the selection key itself; SelectionKey(kOffsets) appends a
    // backslash and the module name, giving the per-module subkey that holds offset overrides.
    std::u16string key = LanguageSelectionKey;
    if (!subkey.empty()) key += u"\\" + std::u16string(subkey);
    return key;
  }
  static void SetValue(const std::u16string& key, LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
    HKEY k;
    // The key is created when missing. A failed ASSERT here leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  static void SetDword(const std::u16string& key, LPCWSTR name, DWORD value) {
    SetValue(key, name, REG_DWORD, &value, sizeof value);
  }
  static void SetString(const std::u16string& key, LPCWSTR name, std::u16string_view text) {
    std::u16string s(text);
    // The size is in bytes and includes the terminator: "300" is stored as (3 + 1) * 2 = 8 bytes.
    SetValue(key, name, REG_SZ, s.c_str(), static_cast<DWORD>((s.size() + 1) * sizeof(WCHAR)));
  }
  // A missing key is ignored, so a case can delete a value that was never set.
  static void DeleteValue(const std::u16string& key, LPCWSTR name) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
    RegDeleteValueW(k, name);
    RegCloseKey(k);
  }

  static HMODULE Load(const char16_t* name) { return LoadResourceModule(DriverFile(name).c_str()); }
  // The buffer starts as "junk". The check that the return value equals the written length fails
  // if a lookup returns 0 without writing an empty string: the 4 characters would not match 0.
  static std::u16string Text(HMODULE module, UINT id) {
    WCHAR text[128] = u"junk";
    int n = LoadResourceString(module, id, text, 128);
    EXPECT_EQ(static_cast<std::size_t>(n), std::u16string(text).size());
    return n > 0 ? std::u16string(text) : std::u16string();
  }
  // An empty result means GetModuleFileNameW failed or filled the whole buffer. Tests use it to
  // show that a handle no longer names a loaded module.
  static std::u16string FileNameOf(HMODULE module) {
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::u16string(path, n) : std::u16string();
  }
  // On a failed lookup the expectation fails and a zeroed entry is returned.
  static ResourceModuleEntry EntryOf(HMODULE module) {
    ResourceModuleEntry entry{};
    EXPECT_GE(FindResourceModuleEntry(module, &entry), 0);
    return entry;
  }

  // Handle of the interface DLL registered as the driver module. Dialog windows are expected to
  // carry it as their instance, and DialogTemplateIds uses it as a module with no loader entry.
  HMODULE m_ui = nullptr;

 private:
  // User default LCID found at SetUp, restored in TearDown.
  LCID m_userDefault = 0;
};

// The expected lists show the order: the administrator value, then the user locale, each followed
// by its primary-language form with the default sublanguage, then the fallback value, then 0x0409.
// Duplicates are kept, and ids the loader knows no name for are dropped. For example, user 0x0C0C
// gives 0x0C0C, then 0x040C, then 0x0409; in the last case 0x041A and 0x0436 both vanish. The
// return value is the list length.
TEST_F(ResourceLoader, PreferredLanguages) {
  struct Case {
    const char* title;
    LCID user;
    std::optional<DWORD> admin;
    std::optional<DWORD> fallback;
    std::vector<int> want;
  } cases[] = {
      {"user only, duplicates kept", 0x0409, {}, {}, {0x0409, 0x0409, 0x0409}},
      {"regional user language", 0x0C0C, {}, {}, {0x0C0C, 0x040C, 0x0409}},
      {"every source", 0x0411, 0x0407, 0x040C, {0x0407, 0x0407, 0x0411, 0x0411, 0x040C, 0x0409}},
      // Low 16 bits only; de-AT has no three-letter name here, its primary language has.
      {"unknown regional form", 0x0409, 0x10C07, {}, {0x0407, 0x0409, 0x0409, 0x0409}},
      {"nothing known but English", 0x041A, {}, 0x0436, {0x0409}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SetUser(c.user);
    // Each case sets or deletes both values, so an earlier case's setting never carries over.
    if (c.admin)
      SetDword(SelectionKey(), kLanguageIdValue, *c.admin);
    else
      DeleteValue(SelectionKey(), kLanguageIdValue);
    if (c.fallback)
      SetDword(SelectionKey(), kDefaultLanguageIdValue, *c.fallback);
    else
      DeleteValue(SelectionKey(), kDefaultLanguageIdValue);
    INT list[kLanguageListSize];
    EXPECT_EQ(GetPreferredLanguages(list), static_cast<int>(c.want.size()));
    EXPECT_EQ(ListOf(list), c.want);
  }
  // A value of another type or size is skipped.
  SetUser(0x0409);
  DeleteValue(SelectionKey(), kDefaultLanguageIdValue);
  // If this text value were read as the German id, the list would start with 0x0407; the expected
  // list has only the user's entries and English.
  SetString(SelectionKey(), kLanguageIdValue, u"1031");
  INT list[kLanguageListSize];
  GetPreferredLanguages(list);
  EXPECT_EQ(ListOf(list), (std::vector<int>{0x0409, 0x0409, 0x0409}));
}

// Built-in offsets are looked up by language, and a regional id without a row uses its primary
// language: 0x0C07 gets 7000 and 0x0C0C gets 6000. A module's subkey overrides the offset per
// decimal id, but only with REG_DWORD values. A null module uses the built-in table alone.
TEST_F(ResourceLoader, LanguageIdOffsets) {
  const std::u16string moduleKey = SelectionKey(kOffsets);
  SetDword(moduleKey, u"1041", 500);       // Japanese
  // The override is stored under the primary-language id, and the 0x0C0C case expects 0x123 from
  // it, so a regional id also finds its primary form's override.
  SetDword(moduleKey, u"1036", 0x10123);   // French: the low 16 bits count
  SetString(moduleKey, u"1031", u"300");   // German: not a number value
  struct Case {
    LANGID language;
    const char16_t* module;
    WORD want;
  } cases[] = {
      {0x0409, nullptr, 0},      {0x0411, nullptr, 1000},  {0x0C0C, nullptr, 6000},
      {0x040C, nullptr, 6000},   {0x0804, nullptr, 22000}, {0x0C07, nullptr, 7000},  // primary language
      {0x0436, nullptr, 0},                                                          // no row at all
      {0x0411, kOffsets, 500},   {0x0C0C, kOffsets, 0x123}, {0x0407, kOffsets, 7000},
      {0x0412, kOffsets, 24000},  // the subkey lacks it
      {0x0411, u"KTRVTEST_STRONLY.DLL", 1000},
      // A name with a folder never walks into another key.
      {0x0411, u"..\\KTRVTEST_OFFSET.DLL", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.language << " " << (c.module ? "with module" : "-"));
    EXPECT_EQ(GetLanguageIdOffset(c.language, c.module), c.want);
  }
}

// Loading records an entry for the module. perLanguageResources is 1 when the module keeps every
// language under one id. The languages list holds language ids for such modules and offsets for
// the others, in preferred order. For example, kOffsets for an 0x0C0C user stores 6000 and 6000
// for the regional and primary forms, then 0 for English.
TEST_F(ResourceLoader, ModuleKinds) {
  struct Case {
    const char16_t* module;
    LCID user;
    INT perLanguage;
    std::vector<int> languages;
  } cases[] = {
      {kPerLanguage, 0x0411, 1, {0x0411, 0x0411, 0x0409}},
      {kOffsets, 0x0C0C, 0, {6000, 6000, 0}},
      // Strings in two languages and nothing else: offsets.
      {kStringsOnly, 0x0411, 0, {1000, 1000, 0}},
      // The shipped modules keep every language under one id.
      {u"KTRVSLOC.DLL", 0x0409, 1, {0x0409, 0x0409, 0x0409}},
      {u"KTRVRLOC.DLL", 0x0409, 1, {0x0409, 0x0409, 0x0409}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.module));
    SetUser(c.user);
    HMODULE m = Load(c.module);
    ASSERT_NE(m, nullptr);
    ResourceModuleEntry entry = EntryOf(m);
    EXPECT_EQ(entry.module, m);
    EXPECT_EQ(entry.perLanguageResources, c.perLanguage);
    EXPECT_EQ(ListOf(entry.languages), c.languages);
    EXPECT_EQ(std::u16string(entry.fileName), DriverFile(c.module));
    EXPECT_TRUE(FreeResourceModule(m));
    // Freeing the only reference gives the entry back, so each case starts with an empty table.
    EXPECT_EQ(ResourceModuleEntriesInUse(), 0);
  }
}

// The language comes from the user locale, not the thread locale: a German thread of a Japanese
// user reads Japanese, and a Japanese thread of an English user reads English.
TEST_F(ResourceLoader, StringsOfPerLanguageModule) {
  SetUser(0x0411);
  HMODULE m = Load(kPerLanguage);
  ASSERT_NE(m, nullptr);
  // The thread's own locale is German; the lookup switches to Japanese and back.
  ASSERT_TRUE(SetThreadLocale(0x0407));
  EXPECT_EQ(Text(m, IDS_FIX_BOTH), u"用紙");
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  // Only the English table has this id, so it is found through the later 0x0409 entry of the list.
  EXPECT_EQ(Text(m, IDS_FIX_ENGLISH), u"English only");
  // An id in no language yields an empty string; Text checks that it was written as empty.
  EXPECT_EQ(Text(m, IDS_FIX_MISSING), u"");
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  FreeResourceModule(m);

  SetUser(0x0409);
  m = Load(kPerLanguage);
  ASSERT_TRUE(SetThreadLocale(0x0411));
  EXPECT_EQ(Text(m, IDS_FIX_BOTH), u"Paper");
  EXPECT_EQ(GetThreadLocale(), 0x0411u);
  FreeResourceModule(m);
}

// An offset module reads id plus each listed language's offset in turn. For a Japanese user,
// IDS_FIX_BOTH + 1000 is tried first; with 500 under 1041 in the module's subkey, IDS_FIX_BOTH +
// 500 is read instead, and it holds the override text.
TEST_F(ResourceLoader, StringsOfOffsetModule) {
  struct Case {
    const char* title;
    LCID user;
    std::optional<DWORD> japaneseOffset;  // registry override in the module's subkey
    UINT id;
    const char16_t* want;
  } cases[] = {
      {"English", 0x0409, {}, IDS_FIX_BOTH, u"Paper"},
      {"Japanese at +1000", 0x0411, {}, IDS_FIX_BOTH, u"用紙"},
      {"German at +7000", 0x0407, {}, IDS_FIX_BOTH, u"Papier"},
      {"French missing, English found", 0x0C0C, {}, IDS_FIX_BOTH, u"Paper"},
      {"Japanese missing, English found", 0x0411, {}, IDS_FIX_ENGLISH, u"English only"},
      {"in no language", 0x0411, {}, IDS_FIX_MISSING, u""},
      {"registry moves Japanese to +500", 0x0411, 500, IDS_FIX_BOTH, u"用紙 (override)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SetUser(c.user);
    // The override is set or deleted before Load because ModuleKinds shows the offsets being
    // recorded in the entry when the module loads.
    if (c.japaneseOffset)
      SetDword(SelectionKey(kOffsets), u"1041", *c.japaneseOffset);
    else
      DeleteValue(SelectionKey(kOffsets), u"1041");
    HMODULE m = Load(kOffsets);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Text(m, c.id), c.want);
    EXPECT_EQ(GetThreadLocale(), c.user);  // offsets never touch the thread locale
    FreeResourceModule(m);
  }
}

TEST_F(ResourceLoader, StringOnlyModuleUsesOffsetsNotTheThreadLocale) {
  // Its Japanese block is never chosen by a locale switch: Japanese asks for
  // id + 1000, which is missing, and English (offset 0) is read with the
  // thread's own locale.
  SetUser(0x0411);
  HMODULE m = Load(kStringsOnly);
  ASSERT_NE(m, nullptr);
  // The thread locale is set to English on purpose, so the expected text comes from the English
  // table that the thread's own locale selects.
  ASSERT_TRUE(SetThreadLocale(0x0409));
  EXPECT_EQ(Text(m, IDS_FIX_BOTH), u"Paper");
  FreeResourceModule(m);
}

// A name containing %s is a pattern. Here the loader loads the LOC form KTRVSLOC.DLL without
// taking a table entry, so FindResourceModuleEntry returns -1, yet strings still read.
TEST_F(ResourceLoader, PatternNamesLoadTheLocModuleWithoutEntry) {
  HMODULE m = LoadResourceModule(DriverFile(kDefaultStringResDll).c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FileNameOf(m), DriverFile(u"KTRVSLOC.DLL"));
  EXPECT_EQ(ResourceModuleEntriesInUse(), 0);
  EXPECT_EQ(FindResourceModuleEntry(m), -1);
  EXPECT_EQ(Text(m, 300), u"A4");
  EXPECT_TRUE(FreeResourceModule(m));
  // The empty name shows that the free unloaded the module even though it had no entry.
  EXPECT_EQ(FileNameOf(m), u"");

  // Only the first "%s" is replaced, textually; other '%' sequences stay.
  InstallFixture(kStringsOnly, DriverFile(u"KTRV%d%nLOC%s%x.DLL"));
  m = LoadResourceModule(DriverFile(u"KTRV%d%n%s%s%x.DLL").c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FileNameOf(m), DriverFile(u"KTRV%d%nLOC%s%x.DLL"));
  EXPECT_EQ(ResourceModuleEntriesInUse(), 0);
  FreeResourceModule(m);
  // Without "%s" the name is taken as it is.
  InstallFixture(kStringsOnly, DriverFile(u"KTRV%d.DLL"));
  m = LoadResourceModule(DriverFile(u"KTRV%d.DLL").c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FileNameOf(m), DriverFile(u"KTRV%d.DLL"));
  FreeResourceModule(m);
}

// A REG_SZ value named after the module under the selection key replaces its file name. A bare
// name resolves in the driver folder, a full path is used as given, and a pattern loads without an
// entry. Empty, oversized and non-string values are ignored.
TEST_F(ResourceLoader, RegistryReplacesTheModuleName) {
  InstallFixture(kStringsOnly, u"C:\\Other\\OTHER.DLL");
  struct Case {
    const char* title;
    std::optional<std::u16string> value;
    std::u16string wantFile;
    bool entry;
  } cases[] = {
      {"no value", {}, DriverFile(kOffsets), true},
      {"a file name: same folder", u"KTRVTEST_PERLANG.DLL", DriverFile(kPerLanguage), true},
      {"a path", u"C:\\Other\\OTHER.DLL", u"C:\\Other\\OTHER.DLL", true},
      {"a pattern", u"KTRVS%s.DLL", DriverFile(u"KTRVSLOC.DLL"), false},
      {"empty", u"", DriverFile(kOffsets), true},
      // 600 characters do not fit the 1,024-byte read: skipped, not cut.
      {"too long", std::u16string(600, u'A'), DriverFile(kOffsets), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // SetString writes (600 + 1) * 2 = 1,202 bytes for the long case, more than the 1,024 the
    // loader reads.
    if (c.value)
      SetString(SelectionKey(), kOffsets, *c.value);
    else
      DeleteValue(SelectionKey(), kOffsets);
    HMODULE m = Load(kOffsets);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(FileNameOf(m), c.wantFile);
    // Only the pattern case loads without an entry, so only there the count is 0.
    EXPECT_EQ(ResourceModuleEntriesInUse(), c.entry ? 1 : 0);
    FreeResourceModule(m);
  }
  // A number value is no name.
  SetDword(SelectionKey(), kOffsets, 7);
  HMODULE m = Load(kOffsets);
  EXPECT_EQ(FileNameOf(m), DriverFile(kOffsets));
  FreeResourceModule(m);
}

// Loading one module kResourceModuleCount times fills the table, since every load takes its own
// entry even for the same handle. The next load is refused with ERROR_TOO_MANY_OPEN_FILES before
// the DLL is even mapped.
TEST_F(ResourceLoader, TableHoldsEightModules) {
  std::vector<HMODULE> loaded;
  for (int i = 0; i < kResourceModuleCount; ++i) {
    loaded.push_back(Load(kPerLanguage));
    ASSERT_NE(loaded.back(), nullptr);
  }
  EXPECT_EQ(ResourceModuleEntriesInUse(), kResourceModuleCount);
  // Cleared so that the error checked below can only come from the refused load.
  SetLastError(0);
  EXPECT_EQ(Load(kOffsets), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
  EXPECT_EQ(GetModuleHandleW(kOffsets), nullptr);  // not even loaded
  // A pattern takes no entry and still loads.
  HMODULE pattern = LoadResourceModule(DriverFile(kDefaultDialogResDll).c_str());
  EXPECT_NE(pattern, nullptr);
  FreeResourceModule(pattern);

  // Freeing one reference gives back one entry, which the kOffsets load then takes.
  EXPECT_TRUE(FreeResourceModule(loaded.back()));
  loaded.pop_back();
  HMODULE offsets = Load(kOffsets);
  EXPECT_NE(offsets, nullptr);
  EXPECT_EQ(EntryOf(offsets).perLanguageResources, 0);
  FreeResourceModule(offsets);
  for (HMODULE m : loaded) EXPECT_TRUE(FreeResourceModule(m));
  EXPECT_EQ(ResourceModuleEntriesInUse(), 0);
  // Every element is the same handle, so after the last free the module is gone.
  EXPECT_EQ(FileNameOf(loaded.front()), u"");
}

// FreeLibrary bypasses the loader, so its entry still counts as in use until the loader notices
// that the handle is dead.
TEST_F(ResourceLoader, EntriesOfModulesUnloadedElsewhereAreReclaimed) {
  SetUser(0x0411);
  HMODULE gone = Load(kOffsets);
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(FreeLibrary(gone));  // not through the loader
  EXPECT_EQ(ResourceModuleEntriesInUse(), 1);
  // A lookup finds the entry stale and drops it: a plain load on a dead handle.
  EXPECT_EQ(Text(gone, IDS_FIX_BOTH), u"");
  EXPECT_EQ(ResourceModuleEntriesInUse(), 0);

  // A full table reclaims stale entries before it refuses a load.
  std::vector<HMODULE> loaded;
  for (int i = 0; i < kResourceModuleCount; ++i) loaded.push_back(Load(kStringsOnly));
  for (HMODULE m : loaded) FreeLibrary(m);
  // All eight entries are stale. The next load must reclaim them instead of refusing, leaving only
  // its own entry counted.
  EXPECT_EQ(ResourceModuleEntriesInUse(), kResourceModuleCount);
  HMODULE m = Load(kPerLanguage);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ResourceModuleEntriesInUse(), 1);
  EXPECT_EQ(Text(m, IDS_FIX_BOTH), u"用紙");
  FreeResourceModule(m);
}

// Two loads of one module give one handle, two references and two entries, and each free drops one
// of each. The current resource set keeps the handle until the last free, which clears its text
// and dialog modules but keeps the help file name. A further free, or a free of null, returns
// FALSE.
TEST_F(ResourceLoader, FreeResourceModule) {
  HMODULE m = Load(kPerLanguage);
  ASSERT_NE(m, nullptr);
  HMODULE again = Load(kPerLanguage);
  ASSERT_EQ(again, m);  // one module, two references, two entries
  SetCurrentResourceModules(m, m, u"C:\\Help\\KTRVENU.CHM");
  ResourceModuleSet current = CurrentResourceModules();
  EXPECT_EQ(current.textModule, m);
  EXPECT_EQ(current.dialogModule, m);
  EXPECT_EQ(std::u16string(current.helpFile), u"C:\\Help\\KTRVENU.CHM");

  EXPECT_TRUE(FreeResourceModule(m));
  EXPECT_EQ(ResourceModuleEntriesInUse(), 1);
  EXPECT_EQ(CurrentResourceModules().textModule, m);  // still loaded
  EXPECT_TRUE(FreeResourceModule(m));
  EXPECT_EQ(ResourceModuleEntriesInUse(), 0);
  EXPECT_EQ(FileNameOf(m), u"");
  current = CurrentResourceModules();
  EXPECT_EQ(current.textModule, nullptr);
  EXPECT_EQ(current.dialogModule, nullptr);
  EXPECT_EQ(std::u16string(current.helpFile), u"C:\\Help\\KTRVENU.CHM");

  EXPECT_FALSE(FreeResourceModule(m));
  EXPECT_FALSE(FreeResourceModule(nullptr));
}

// Four threads each load and free a different module 50 times. Each load must find an entry naming
// its own handle, and each free must succeed; failures are counted atomically because all threads
// add to the counter.
TEST_F(ResourceLoader, ConcurrentLoadsNeverShareAnEntry) {
  const char16_t* modules[] = {kPerLanguage, kOffsets, kStringsOnly, u"KTRVSLOC.DLL"};
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (const char16_t* name : modules) {
    threads.emplace_back([&failures, name] {
      for (int i = 0; i < 50; ++i) {
        HMODULE m = Load(name);
        ResourceModuleEntry entry{};
        // Counts a failure when the load fails, when no entry is found, or when the entry names
        // another handle.
        if (!m || FindResourceModuleEntry(m, &entry) < 0 || entry.module != m) ++failures;
        if (!FreeResourceModule(m)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ResourceModuleEntriesInUse(), 0);
}

// FindLocalizedFile rewrites path in place to the first existing file. Candidates replace %s with
// each preferred language's three-letter name and then with LOC, so the administrator's DEU beats
// the user's JPN, and ENU beats LOC. It returns 1 on a hit; otherwise it returns 0 and leaves path
// untouched. A path without %s is only checked for existence.
TEST_F(ResourceLoader, FindLocalizedFile) {
  struct Case {
    const char* title;
    std::vector<const char16_t*> files;
    LCID user;
    std::optional<DWORD> admin;
    const char16_t* path;
    DWORD capacity;  // 0: MAX_PATH
    int want;
    const char16_t* wantPath;
  } cases[] = {
      {"only the LOC form", {u"C:\\Help\\KTRVLOC.CHM"}, 0x0409, {}, u"C:\\Help\\KTRV%s.CHM", 0, 1,
       u"C:\\Help\\KTRVLOC.CHM"},
      {"user language first", {u"C:\\Help\\KTRVENU.CHM", u"C:\\Help\\KTRVLOC.CHM"}, 0x0409, {},
       u"C:\\Help\\KTRV%s.CHM", 0, 1, u"C:\\Help\\KTRVENU.CHM"},
      {"Japanese user", {u"C:\\Help\\KTRVJPN.CHM", u"C:\\Help\\KTRVENU.CHM"}, 0x0411, {}, u"C:\\Help\\KTRV%s.CHM",
       0, 1, u"C:\\Help\\KTRVJPN.CHM"},
      {"English after the user's", {u"C:\\Help\\KTRVENU.CHM"}, 0x0411, {}, u"C:\\Help\\KTRV%s.CHM", 0, 1,
       u"C:\\Help\\KTRVENU.CHM"},
      {"administrator's language", {u"C:\\Help\\KTRVDEU.CHM", u"C:\\Help\\KTRVJPN.CHM"}, 0x0411, 0x0407,
       u"C:\\Help\\KTRV%s.CHM", 0, 1, u"C:\\Help\\KTRVDEU.CHM"},
      {"none", {}, 0x0409, {}, u"C:\\Help\\KTRV%s.CHM", 0, 0, u"C:\\Help\\KTRV%s.CHM"},
      {"plain path present", {u"C:\\Help\\PLAIN.CHM"}, 0x0409, {}, u"C:\\Help\\PLAIN.CHM", 0, 1,
       u"C:\\Help\\PLAIN.CHM"},
      {"plain path missing", {}, 0x0409, {}, u"C:\\Help\\PLAIN.CHM", 0, 0, u"C:\\Help\\PLAIN.CHM"},
      {"other % sequences kept", {u"C:\\Help\\%dLOC%n.CHM"}, 0x0409, {}, u"C:\\Help\\%d%s%n.CHM", 0, 1,
       u"C:\\Help\\%dLOC%n.CHM"},
      // "LOC" is one unit longer than "%s": it must fit with its terminator.
      {"no room", {u"C:\\H\\KLOC.CHM"}, 0x0409, {}, u"C:\\H\\K%s.CHM", 13, 0, u"C:\\H\\K%s.CHM"},
      {"just room", {u"C:\\H\\KLOC.CHM"}, 0x0409, {}, u"C:\\H\\K%s.CHM", 14, 1, u"C:\\H\\KLOC.CHM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SetUser(c.user);
    if (c.admin)
      SetDword(SelectionKey(), kLanguageIdValue, *c.admin);
    else
      DeleteValue(SelectionKey(), kLanguageIdValue);
    // The files are written before the call and deleted after it, so each case sees only its own
    // files.
    for (const char16_t* f : c.files) WriteWinFile(f, "help");
    WCHAR path[MAX_PATH];
    lstrcpynW(path, c.path, MAX_PATH);
    // A capacity of 0 means MAX_PATH. C:\H\KLOC.CHM is 13 characters and needs 14 units with its
    // terminator, so capacity 13 fails and 14 succeeds.
    EXPECT_EQ(FindLocalizedFile(path, c.capacity ? c.capacity : MAX_PATH), c.want);
    EXPECT_EQ(std::u16string(path), c.wantPath);
    for (const char16_t* f : c.files) DeleteFileW(f);
  }
}

// What the dialog procedure of the dialog tests saw.
struct DialogLog {
  int initCount = 0;
  LPARAM initParam = 0;
  std::vector<WORD> commands;
};
// Global because the dialog procedure is a plain function; tests reset it before each dialog they
// run.
DialogLog g_dialog;

// Records the init count and parameter and each command id, then ends the dialog with that command
// id. Returning FALSE for other messages leaves them to default handling.
INT_PTR LoggingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      ++g_dialog.initCount;
      g_dialog.initParam = lParam;
      return TRUE;
    case WM_COMMAND:
      g_dialog.commands.push_back(LOWORD(wParam));
      EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

std::u16string WindowText(HWND window) {
  WCHAR text[128];
  GetWindowTextW(window, text, 128);
  return text;
}

// ResourceDialogBoxParam runs a modal dialog from the module's template with the caller's
// procedure and parameter, and returns the EndDialog value. While the dialog runs, the context set
// through SetResourceActivationContext is active, and the window's instance is the interface DLL
// rather than the resource module.
TEST_F(ResourceLoader, DialogRunsWithTheParameterAndReturnsTheEndDialogValue) {
  ACTCTXW record{};
  record.cbSize = sizeof record;
  HANDLE context = CreateActCtxW(&record);
  SetResourceActivationContext(context);

  HMODULE m = Load(u"KTRVRLOC.DLL");
  ASSERT_NE(m, nullptr);
  g_dialog = DialogLog{};
  std::u16string caption;
  HINSTANCE instance = nullptr;
  HANDLE active = nullptr;
  platform::SetDialogScript([&](HWND dialog) {
    caption = WindowText(dialog);
    instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    GetCurrentActCtx(&active);
    // GetCurrentActCtx adds a reference to the handle it returns, so the script releases it; the
    // handle is still compared below.
    ReleaseActCtx(active);
    EndDialog(dialog, 42);
  });
  EXPECT_EQ(ResourceDialogBoxParam(m, IDD_ABOUT, nullptr, LoggingDialogProc, 0x5A5A), 42);
  EXPECT_EQ(g_dialog.initCount, 1);
  EXPECT_EQ(g_dialog.initParam, 0x5A5A);
  EXPECT_EQ(caption, u"About");
  EXPECT_EQ(instance, m_ui);  // the interface DLL's own instance
  EXPECT_EQ(active, context);
  EXPECT_EQ(platform::WindowCount(), 0);

  // A standard template; the user presses Cancel.
  g_dialog = DialogLog{};
  std::u16string message;
  platform::SetDialogScript([&](HWND dialog) {
    WCHAR text[64];
    GetDlgItemTextW(dialog, IDC_CONFIRM_MESSAGE, text, 64);
    message = text;
    // Clicking Cancel sends WM_COMMAND with IDCANCEL to LoggingDialogProc, which ends the dialog
    // with that id.
    SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(ResourceDialogBoxParam(m, IDD_CONFIRM, nullptr, LoggingDialogProc, 7), IDCANCEL);
  EXPECT_EQ(message, u"Apply the changed settings?");
  EXPECT_EQ(g_dialog.commands, std::vector<WORD>{IDCANCEL});

  // No such template: nothing runs.
  g_dialog = DialogLog{};
  // A missing template returns 0, and WM_INITDIALOG never arrives.
  EXPECT_EQ(ResourceDialogBoxParam(m, 999, nullptr, LoggingDialogProc, 0), 0);
  EXPECT_EQ(g_dialog.initCount, 0);
  FreeResourceModule(m);

  // A module without an entry.
  m = LoadResourceModule(DriverFile(kDefaultDialogResDll).c_str());
  platform::SetDialogScript([](HWND dialog) { EndDialog(dialog, IDOK); });
  EXPECT_EQ(ResourceDialogBoxParam(m, IDD_ABOUT, nullptr, LoggingDialogProc, 0), IDOK);
  FreeResourceModule(m);
  ReleaseActCtx(context);
}

// Dialog templates follow the preferred list the way strings do. A per-language module picks the
// template in the user's language, and an offset module uses id plus offset, falling back to
// English when the id is missing. The thread locale 0x0809, which no case uses as its user locale,
// must be the same afterwards.
TEST_F(ResourceLoader, DialogTemplateFollowsTheLanguageList) {
  struct Case {
    const char16_t* module;
    LCID user;
    WORD id;
    const char16_t* caption;
  } cases[] = {
      {kPerLanguage, 0x0411, IDD_FIX_PAGE, u"日本語のページ"},
      {kPerLanguage, 0x0409, IDD_FIX_PAGE, u"English page"},
      {kOffsets, 0x0411, IDD_FIX_OFFSET, u"Offset page Japanese"},
      {kOffsets, 0x0409, IDD_FIX_OFFSET, u"Offset page English"},
      {kOffsets, 0x0407, IDD_FIX_OFFSET, u"Offset page English"},  // +7000 missing: English next
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.caption));
    SetUser(c.user);
    ASSERT_TRUE(SetThreadLocale(0x0809));
    HMODULE m = Load(c.module);
    ASSERT_NE(m, nullptr);
    std::u16string caption;
    platform::SetDialogScript([&](HWND dialog) {
      caption = WindowText(dialog);
      EndDialog(dialog, IDOK);
    });
    // A null dialog procedure is accepted; the script alone ends the dialog.
    EXPECT_EQ(ResourceDialogBoxParam(m, c.id, nullptr, nullptr, 0), IDOK);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(GetThreadLocale(), 0x0809u);
    FreeResourceModule(m);
  }
}

// GetDialogTemplateId reports the id the loader would use, or 0. For an offset module it tries
// only the first language: German's +7000 is missing and gives 0, while the dialog box itself
// falls back to English. A pattern module returns the id as passed, and the interface DLL returns
// 0 for IDD_ABOUT.
TEST_F(ResourceLoader, DialogTemplateIds) {
  struct Case {
    const char16_t* module;  // null: the interface DLL itself
    bool pattern;
    LCID user;
    WORD id;
    WORD want;
  } cases[] = {
      {kOffsets, false, 0x0411, IDD_FIX_OFFSET, IDD_FIX_OFFSET + FIX_OFFSET_JAPANESE},
      {kOffsets, false, 0x0409, IDD_FIX_OFFSET, IDD_FIX_OFFSET},
      {kOffsets, false, 0x0407, IDD_FIX_OFFSET, 0},  // the first language's id is missing
      {kPerLanguage, false, 0x0411, IDD_FIX_PAGE, IDD_FIX_PAGE},
      {kPerLanguage, false, 0x0411, 999, 0},
      {kDefaultDialogResDll, true, 0x0411, IDD_ABOUT, IDD_ABOUT},
      {nullptr, false, 0x0409, IDD_ABOUT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.module ? platform::Utf16ToUtf8(c.module) : "own") << " " << c.id);
    SetUser(c.user);
    HMODULE m = c.module ? LoadResourceModule(DriverFile(c.module).c_str()) : m_ui;
    ASSERT_NE(m, nullptr);
    // Only non-pattern modules loaded through the loader hold an entry.
    EXPECT_EQ(FindResourceModuleEntry(m) >= 0, c.module && !c.pattern);
    EXPECT_EQ(GetDialogTemplateId(m, c.id), c.want);
    if (c.module) FreeResourceModule(m);
  }
}

}  // namespace
