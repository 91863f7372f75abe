/*
 * Tests the platform's resource layer against a fixture module loaded as a data file, and its .res
 * parser against hand-built images. The Resources fixture pins the user default and thread locale,
 * loads the module once per test and restores both locales afterwards; its helpers Find, Data and
 * String turn lookups into plain strings that can be compared. The tests cover string lookup by
 * thread locale, the language fallback order, exact-language lookups and error codes, the miss
 * record, enumeration order and early stop. ResWriter writes .res bytes that the ResImage tests
 * parse, corrupt or extend.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ResourceImage.h"
#include "fixtures/FixtureIds.h"
#include "fixtures/FixtureModules.h"
#include "platform/Control.h"
#include "platform/UiHost.h"
#include "platform/WinDialog.h"
#include "platform/WinBase.h"
#include "platform/WinModule.h"
#include "platform/WinNls.h"
#include "platform/WinString.h"

namespace {

using ktrvtest::FixtureModule;
using ktrvtest::InstallFile;
using ktrvtest::SandboxTest;

// SetUp installs the fixture module at this path; ExactLanguagesAndErrors loads the same path a
// second time to get a separate module handle.
constexpr const char16_t* kResource = u"C:\\Drivers\\KTRVTEST_RES.DLL";

// The fixture module's resources, loaded as a data file; the thread locale
// and the user default are put back after each test.
class Resources : public SandboxTest {
 protected:
  // The user default is saved before it is overwritten so TearDown can put it back. The thread
  // locale is then set to LOCALE_USER_DEFAULT so it follows the 0x0409 just set. The ASSERT ends
  // the test early if the module cannot be loaded, so no test body runs with a null module.
  void SetUp() override {
    SandboxTest::SetUp();
    m_userDefault = GetUserDefaultLCID();
    platform::SetUserDefaultLCID(0x0409);
    SetThreadLocale(LOCALE_USER_DEFAULT);
    InstallFile(FixtureModule("KTRVTEST_RES.DLL"), kResource);
    m_module = LoadLibraryExW(kResource, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m_module, nullptr);
  }
  // The thread locale is reset before the user default is restored, because tests such as
  // LanguageChoice change both of them.
  void TearDown() override {
    SetThreadLocale(LOCALE_USER_DEFAULT);
    platform::SetUserDefaultLCID(m_userDefault);
    SandboxTest::TearDown();
  }

  // The bytes are copied into a std::string sized by SizeofResource, so embedded zeros and
  // unterminated data compare exactly. A failed load returns marker text, so a failing EXPECT
  // shows the cause rather than an empty string.
  std::string Data(HRSRC r) {
    HGLOBAL h = LoadResource(m_module, r);
    if (!h) return "<not loaded>";
    return std::string(static_cast<const char*>(LockResource(h)), SizeofResource(m_module, r));
  }
  // Returns the "<not found>" marker when the lookup fails; TemplatesBlobsAndNames compares
  // against this marker directly.
  std::string Find(LPCWSTR name, LPCWSTR type) {
    HRSRC r = FindResourceW(m_module, name, type);
    return r ? Data(r) : "<not found>";
  }
  // The EXPECT checks that the count LoadStringW returns equals the length up to the first
  // terminator, so the copied text has no embedded zero and ends where the count says. A missing
  // id gives an empty string and a count of 0.
  std::u16string String(UINT id) {
    WCHAR text[64];
    int n = LoadStringW(m_module, id, text, 64);
    EXPECT_EQ(std::u16string(text).size(), static_cast<std::size_t>(n));
    return text;
  }

  HMODULE m_module = nullptr;

 private:
  // The user default LCID saved by SetUp and restored by TearDown.
  LCID m_userDefault = 0;
};

// Strings are looked up in blocks of sixteen ids. The language is chosen for the whole block
// first, and the string is then taken from that block. A block chosen in one language never falls
// back to another language for a slot it lacks, which is why IDS_WORLD gives an empty string under
// 0x0411.
TEST_F(Resources, StringsFollowTheThreadLocale) {
  struct Case {
    LCID locale;
    UINT id;
    const char16_t* want;
  } cases[] = {
      {0x0409, IDS_HELLO, u"Hello"},
      {0x0411, IDS_HELLO, u"こんにちは"},
      {0x0809, IDS_HELLO, u"Hello"},  // en-GB falls to en-US
      {0x0407, IDS_HELLO, u"Hello"},  // the user default
      // Block 1 exists in English only.
      {0x0411, IDS_ONE, u"One"},
      // The Japanese block 2 is chosen, and it has no string 18.
      {0x0411, IDS_WORLD, u""},
      {0x0409, IDS_WORLD, u"World"},
      // Block 3 exists in Japanese only: the first language present.
      {0x0409, IDS_ONLY_JA, u"日本語だけ"},
      {0x0409, IDS_EMPTY_SLOT, u""},
      {0x0409, IDS_MISSING, u""},
  };
  // Both traces are needed because the same id appears under several locales. The ASSERT stops the
  // loop if a locale is refused, since every later check would then test the wrong language.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(SetThreadLocale(c.locale));
    EXPECT_EQ(String(c.id), c.want);
  }
}

// The cch argument counts the terminator. At most cch-1 units are copied, then a zero, and the
// copied count is returned. With cch 3 this gives "He" and returns 2, and buf[3] is left
// untouched. With cch 6 all of "Hello" fits and 5 is returned. With cch 1 only the terminator fits
// and 0 is returned.
TEST_F(Resources, LoadStringBuffers) {
  WCHAR buf[8];
  // The buffer is refilled with '#' before each call, so any unit written past the expected
  // terminator shows up.
  auto fill = [&] { std::fill(std::begin(buf), std::end(buf), u'#'); };

  fill();
  EXPECT_EQ(LoadStringW(m_module, IDS_HELLO, buf, 3), 2);
  EXPECT_EQ(std::u16string(buf), u"He");
  EXPECT_EQ(buf[3], u'#');

  fill();
  EXPECT_EQ(LoadStringW(m_module, IDS_HELLO, buf, 6), 5);
  EXPECT_EQ(std::u16string(buf), u"Hello");
  EXPECT_EQ(buf[6], u'#');

  fill();
  EXPECT_EQ(LoadStringW(m_module, IDS_HELLO, buf, 1), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], u'#');

  fill();
  // A missing id still writes the terminator into a buffer that has room.
  EXPECT_EQ(LoadStringW(m_module, IDS_MISSING, buf, 8), 0);
  EXPECT_EQ(buf[0], 0);

  // cch 0: a pointer to the read-only text, which is not terminated.
  const WCHAR* text = nullptr;
  // With cch 0 the buffer argument receives a pointer into the resource data, and the call returns
  // the length. The text must be read by that length, never up to a terminator.
  EXPECT_EQ(LoadStringW(m_module, IDS_HELLO, reinterpret_cast<LPWSTR>(&text), 0), 5);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, 5), u"Hello");
  EXPECT_NE(text[5], 0);  // "World" follows in the block

  // A null buffer with a nonzero cch fails with ERROR_INVALID_PARAMETER instead of being treated
  // as the cch 0 form.
  EXPECT_EQ(LoadStringW(m_module, IDS_HELLO, nullptr, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The thread locale is per thread. The new thread starts at the user default, switches itself to
// Japanese and gets the Japanese text, while the main thread keeps 0x0409. The results are
// captured by reference and read only after join, so the thread's writes are visible.
TEST_F(Resources, LoadStringUsesTheCallingThreadsLocale) {
  ASSERT_TRUE(SetThreadLocale(0x0409));
  std::u16string other;
  LCID otherLocale = 0;
  std::thread t([&] {
    otherLocale = GetThreadLocale();
    SetThreadLocale(0x0411);
    other = String(IDS_HELLO);
  });
  t.join();
  EXPECT_EQ(otherLocale, 0x0409u);  // a new thread starts at the user default
  EXPECT_EQ(other, u"こんにちは");
  EXPECT_EQ(String(IDS_HELLO), u"Hello");
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
}

// The why text names the fallback step that decides each case. The thread and user locales are
// chosen so that every earlier step finds no resource in that language: thread language, primary
// language with SUBLANG_NEUTRAL, primary with SUBLANG_DEFAULT, LANG_NEUTRAL, user default, US
// English, and finally the lowest language present.
TEST_F(Resources, LanguageChoice) {
  struct Case {
    LCID thread;
    LCID user;
    WORD name;
    const char* want;
    const char* why;
  } cases[] = {
      {0x0809, 0x0409, IDR_CHOICE_A, "en-GB", "the thread's language"},
      {0x1009, 0x0409, IDR_CHOICE_A, "en-US", "primary with SUBLANG_DEFAULT"},
      {0x0C0C, 0x0409, IDR_CHOICE_B, "fr", "primary with SUBLANG_NEUTRAL comes first"},
      {0x040C, 0x0409, IDR_CHOICE_B, "fr-FR", "the thread's language"},
      {0x0407, 0x0409, IDR_CHOICE_B, "neutral", "LANG_NEUTRAL"},
      {0x0407, 0x0411, IDR_CHOICE_A, "ja-JP", "the user default"},
      {0x0407, 0x0407, IDR_CHOICE_A, "en-US", "US English"},
      {0x0407, 0x0407, IDR_CHOICE_C, "ja-JP", "the lowest language present"},
  };
  // The user default is set before the thread locale on each case. Every iteration overwrites
  // both, and TearDown restores them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    platform::SetUserDefaultLCID(c.user);
    ASSERT_TRUE(SetThreadLocale(c.thread));
    // FindResourceW takes no language, so it must reach the same entry as FindResourceExW with
    // language 0.
    EXPECT_EQ(Find(MAKEINTRESOURCEW(c.name), RT_RCDATA), c.want);
    // Language 0 in FindResourceExW makes the same choice.
    HRSRC r = FindResourceExW(m_module, RT_RCDATA, MAKEINTRESOURCEW(c.name), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Data(r), c.want);
  }
}

// An explicit language returns exactly that entry, here ja-JP, even though the thread locale would
// choose en-US.
TEST_F(Resources, ExactLanguagesAndErrors) {
  HRSRC r = FindResourceExW(m_module, RT_RCDATA, MAKEINTRESOURCEW(IDR_CHOICE_A), 0x0411);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Data(r), "ja-JP");

  // The error names the first level of the type, name and language tree that fails. An unknown
  // type, numeric or string, gives TYPE_NOT_FOUND before any name is examined. A missing explicit
  // language gives LANG_NOT_FOUND, with no fallback. A null name behaves like a name that is not
  // there.
  struct Case {
    LPCWSTR type;
    LPCWSTR name;
    WORD language;
    DWORD error;
  } cases[] = {
      {RT_RCDATA, MAKEINTRESOURCEW(IDR_CHOICE_A), 0x0412, ERROR_RESOURCE_LANG_NOT_FOUND},
      {RT_RCDATA, MAKEINTRESOURCEW(999), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {RT_BITMAP, MAKEINTRESOURCEW(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"NOTYPE", MAKEINTRESOURCEW(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {u"KTRVDATA", u"MISSING", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {u"KTRVDATA", nullptr, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(FindResourceExW(m_module, c.type, c.name, c.language), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }

  // The address of a local int is not a module handle. The lookup refuses it with
  // ERROR_INVALID_HANDLE instead of reading through it.
  int notModule = 0;
  HMODULE bogus = reinterpret_cast<HMODULE>(&notModule);
  EXPECT_EQ(FindResourceW(bogus, MAKEINTRESOURCEW(IDD_SAMPLE), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A resource handle belongs to its module.
  HMODULE second = LoadLibraryExW(kResource, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(second, nullptr);
  // r came from m_module. Even though both modules map the same file, the handle is refused for
  // the second module, and SizeofResource reports 0.
  EXPECT_EQ(LoadResource(second, r), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SizeofResource(second, r), 0u);
  // A pointer one byte past a real resource handle is refused too, so only the exact handle is
  // accepted.
  EXPECT_EQ(LoadResource(m_module, reinterpret_cast<HRSRC>(reinterpret_cast<char*>(r) + 1)), nullptr);
  FreeLibrary(second);
}

// The miss record: only while on, for every lookup that finds nothing (a
// name, a language asked for, a module without resources, a dialog item,
// each id of a radio range) and every handle that names nothing live; each
// failing call fails as the platform's does.
TEST_F(Resources, MissesAreRecordedWhileAskedFor) {
  // Any misses left from earlier are taken first. A miss made while recording is off must then
  // leave the record empty.
  platform::TakeResourceMisses();
  WCHAR text[16];
  LoadStringW(m_module, IDS_MISSING, text, 16);
  EXPECT_TRUE(platform::TakeResourceMisses().empty());

  // Expected mirrors the ResourceMiss fields and is filled in the same order as the calls, so the
  // comparison also checks that the record keeps call order. The module is the bare file name,
  // with no directory.
  struct Expected {
    const char* kind;
    const char16_t* module;  // null: a handle that names nothing live
    unsigned templateId, id;
    WORD language;
  };
  std::vector<Expected> expected;
  // Checks both the failure result and the last error, so recording a miss cannot change what the
  // failing call reports.
  const auto fails = [](bool failed, DWORD error) {
    EXPECT_TRUE(failed);
    EXPECT_EQ(GetLastError(), error);
  };
  platform::RecordResourceMisses(true);
  // Successful lookups made while recording, here and at IDD_SAMPLE and control 1000, add nothing
  // to the record.
  LoadStringW(m_module, IDS_HELLO, text, 16);
  fails(LoadStringW(m_module, IDS_MISSING, text, 16) == 0, ERROR_RESOURCE_NAME_NOT_FOUND);
  expected.push_back({"string", u"KTRVTEST_RES.DLL", 0, IDS_MISSING, 0});
  fails(!FindResourceExW(m_module, RT_RCDATA, MAKEINTRESOURCEW(IDR_CHOICE_A), 0x0412), ERROR_RESOURCE_LANG_NOT_FOUND);
  // The language is recorded only for a lookup that asked for one. Every other entry keeps 0.
  expected.push_back({"resource", u"KTRVTEST_RES.DLL", 0, IDR_CHOICE_A, 0x0412});
  // The module has no bitmaps at all.
  fails(!FindResourceW(m_module, MAKEINTRESOURCEW(999), RT_BITMAP), ERROR_RESOURCE_TYPE_NOT_FOUND);
  // The kind follows the resource type that was asked for: string, resource, bitmap, cursor,
  // dialog.
  expected.push_back({"bitmap", u"KTRVTEST_RES.DLL", 0, 999, 0});
  FindResourceW(m_module, MAKEINTRESOURCEW(IDD_SAMPLE), RT_DIALOG);
  fails(!LoadCursorW(m_module, MAKEINTRESOURCEW(5)), ERROR_RESOURCE_NAME_NOT_FOUND);
  expected.push_back({"cursor", u"KTRVTEST_RES.DLL", 0, 5, 0});
  // The process image has no resources.
  fails(!FindResourceExW(GetModuleHandleW(nullptr), RT_DIALOG, MAKEINTRESOURCEW(7), 0x0409),
        ERROR_RESOURCE_DATA_NOT_FOUND);
  // The record keeps language 0 here even though 0x0409 was passed. The module name comes from the
  // process image.
  expected.push_back({"dialog", u"spoolsv.exe", 0, 7, 0});
  int notModule = 0;
  const auto bogus = reinterpret_cast<HMODULE>(&notModule);
  // Misses through a handle that names nothing live set deadHandle and leave the module string
  // empty.
  fails(!FindResourceW(bogus, MAKEINTRESOURCEW(998), RT_BITMAP), ERROR_INVALID_HANDLE);
  expected.push_back({"bitmap", nullptr, 0, 998, 0});
  fails(LoadStringW(bogus, IDS_HELLO, text, 16) == 0, ERROR_INVALID_HANDLE);
  expected.push_back({"string", nullptr, 0, IDS_HELLO, 0});
  fails(!FreeLibrary(bogus), ERROR_INVALID_HANDLE);
  expected.push_back({"module", nullptr, 0, 0, 0});
  fails(!GetProcAddress(bogus, "Anything"), ERROR_INVALID_HANDLE);
  // GetProcAddress on a dead handle records a "procedure" miss that also keeps the asked-for name,
  // which the check at the end reads from index 8.
  expected.push_back({"procedure", nullptr, 0, 0, 0});

  // The dialog procedure returns FALSE for every message, so the dialog manager's default handling
  // runs.
  HWND dialog = CreateDialogParamW(m_module, MAKEINTRESOURCEW(IDD_SAMPLE), nullptr,
                                   [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(GetDlgItem(dialog, 1000), nullptr);
  // Control misses carry the dialog's template id and an empty module string, but they are not
  // dead-handle misses.
  fails(!SetDlgItemTextW(dialog, 1001, u"x"), ERROR_CONTROL_ID_NOT_FOUND);
  expected.push_back({"control", u"", IDD_SAMPLE, 1001, 0});
  // Each id of the range 1000..1002 is looked up; the dialog has only 1000.
  fails(!CheckRadioButton(dialog, 1000, 1002, 1001), ERROR_CONTROL_ID_NOT_FOUND);
  expected.push_back({"control", u"", IDD_SAMPLE, 1001, 0});
  expected.push_back({"control", u"", IDD_SAMPLE, 1002, 0});
  // Escape looks for a Cancel button the dialog lacks: the dialog manager's
  // own lookup, no miss.
  SetFocus(GetDlgItem(dialog, IDOK));
  platform::PressKey(VK_ESCAPE);
  // Once the dialog is destroyed, its HWND names nothing live. Lookups then fail with
  // ERROR_INVALID_WINDOW_HANDLE and are recorded as dead-handle control misses with no template
  // id.
  DestroyWindow(dialog);
  fails(!GetDlgItem(dialog, 1000), ERROR_INVALID_WINDOW_HANDLE);
  expected.push_back({"control", nullptr, 0, 1000, 0});
  fails(!CheckRadioButton(dialog, 1000, 1000, 1000), ERROR_INVALID_WINDOW_HANDLE);
  expected.push_back({"control", nullptr, 0, 1000, 0});
  // With recording off, the next miss must not appear in the record, which shows the switch takes
  // effect.
  platform::RecordResourceMisses(false);
  LoadStringW(m_module, IDS_MISSING, text, 16);

  const std::vector<platform::ResourceMiss> misses = platform::TakeResourceMisses();
  // The size is asserted first, so the indexed loop and misses[8] stay in range.
  ASSERT_EQ(misses.size(), expected.size());
  for (std::size_t i = 0; i < misses.size(); ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    EXPECT_EQ(misses[i].kind, e.kind);
    EXPECT_EQ(misses[i].deadHandle, e.module == nullptr);
    EXPECT_EQ(misses[i].module, e.module ? e.module : u"");
    EXPECT_EQ(misses[i].templateId, e.templateId);
    EXPECT_EQ(misses[i].id, e.id);
    EXPECT_EQ(misses[i].language, e.language);
  }
  // Index 8 is the GetProcAddress entry. Counting from 0, it follows string, resource, bitmap,
  // cursor, dialog, two dead-handle lookups and FreeLibrary.
  EXPECT_EQ(misses[8].name, u"Anything");
}

TEST_F(Resources, TemplatesBlobsAndNames) {
  // DIALOGEX: dlgVer 1, signature 0xFFFF.
  std::string dialog = Find(MAKEINTRESOURCEW(IDD_SAMPLE), RT_DIALOG);
  // The size is asserted before substr, so a short template fails cleanly.
  ASSERT_GE(dialog.size(), 4u);
  EXPECT_EQ(dialog.substr(0, 4), std::string("\x01\x00\xff\xff", 4));

  // The fixture file's size is pinned so a change to it is noticed. The resource must equal the
  // file byte for byte, including its odd length of 37.
  std::string blob = ktrvtest::ReadLinuxFile(std::string(KTRV_SOURCE_DIR) + "/tests/platform/fixtures/Blob.bin");
  ASSERT_EQ(blob.size(), 37u);
  EXPECT_EQ(Find(MAKEINTRESOURCEW(IDR_BLOB), MAKEINTRESOURCEW(RT_FIXTURE_BLOB)), blob);
  // The "#" decimal string form of an id finds the same resource as the numeric form on the line
  // above.
  EXPECT_EQ(Find(u"#7", u"#263"), blob);

  // Names and types written in any case, ids also in "#" form.
  EXPECT_EQ(Find(u"sample", u"ktrvdata"), "sample");
  EXPECT_EQ(Find(u"SAMPLE", u"KtrvData"), "sample");
  EXPECT_EQ(Find(MAKEINTRESOURCEW(3), u"KTRVDATA"), "three");
  EXPECT_EQ(Find(u"#3", u"KTRVDATA"), "three");
  // Neither "#" with no digits nor "#70000", which is beyond a 16-bit id, finds a resource.
  EXPECT_EQ(Find(u"#", u"KTRVDATA"), "<not found>");
  EXPECT_EQ(Find(u"#70000", u"KTRVDATA"), "<not found>");
}

// A loaded resource points into the module image and is not a heap block. LockResource returns the
// handle itself, and a second load returns the same handle. FreeResource touches no heap: the
// live-block and bad-handle counts stay unchanged.
TEST_F(Resources, LoadedResourcesAreNoHeapBlocks) {
  const std::size_t blocks = platform::HeapLiveBlocks();
  const std::size_t bad = platform::HeapBadHandleCount();
  HRSRC r = FindResourceW(m_module, MAKEINTRESOURCEW(IDD_SAMPLE), RT_DIALOG);
  ASSERT_NE(r, nullptr);
  HGLOBAL h = LoadResource(m_module, r);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(LockResource(h), h);
  EXPECT_EQ(LoadResource(m_module, r), h);
  EXPECT_FALSE(FreeResource(h));  // FALSE is this call's success
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(platform::HeapLiveBlocks(), blocks);
  EXPECT_EQ(platform::HeapBadHandleCount(), bad);
}

// ---- Enumeration ------------------------------------------------------------------------

std::string Describe(LPCWSTR id) {
  // Integer ids are printed in decimal, and string names are converted to UTF-8 as the enumeration
  // returns them.
  return IS_INTRESOURCE(id) ? std::to_string(LOWORD(id)) : platform::Utf16ToUtf8(id);
}

// Add keeps every item, then returns FALSE once stopAfter items are held. With stopAfter 2, the
// second call stores its item and asks the enumeration to stop.
struct Collected {
  std::vector<std::string> items;
  std::size_t stopAfter = 1000;
  BOOL Add(std::string item) {
    items.push_back(std::move(item));
    return items.size() < stopAfter;
  }
};

// The Collected object reaches each callback through the LONG_PTR parameter and is cast back here.
BOOL OnType(HMODULE, LPWSTR type, LONG_PTR param) { return reinterpret_cast<Collected*>(param)->Add(Describe(type)); }
BOOL OnName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  return reinterpret_cast<Collected*>(param)->Add(Describe(name));
}
BOOL OnLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  return reinterpret_cast<Collected*>(param)->Add(std::to_string(language));
}

// Numeric ids come first in ascending order, then string names in ascending order, in their
// upper-case form. Languages come in ascending numeric order.
TEST_F(Resources, EnumerationOrder) {
  using Items = std::vector<std::string>;
  Collected types;
  EXPECT_TRUE(EnumResourceTypesW(m_module, OnType, reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_EQ(types.items, (Items{"5", "6", "10", "263", "ALPHA", "KTRVDATA", "ZETA"}));

  Collected names;
  // The type is written in lower case and still matches KTRVDATA.
  EXPECT_TRUE(EnumResourceNamesW(m_module, u"ktrvdata", OnName, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names.items, (Items{"3", "5", "BETA", "SAMPLE"}));

  Collected strings;
  EXPECT_TRUE(EnumResourceNamesW(m_module, RT_STRING, OnName, reinterpret_cast<LONG_PTR>(&strings)));
  // The string table's names are its block numbers, so three blocks give three names.
  EXPECT_EQ(strings.items, (Items{"1", "2", "3"}));

  struct Case {
    WORD name;
    Items want;
  } cases[] = {{IDR_CHOICE_A, {"1033", "1041", "2057"}}, {IDR_CHOICE_B, {"0", "12", "1036"}}};
  for (const Case& c : cases) {
    Collected languages;
    EXPECT_TRUE(EnumResourceLanguagesW(m_module, RT_RCDATA, MAKEINTRESOURCEW(c.name), OnLanguage,
                                       reinterpret_cast<LONG_PTR>(&languages)));
    EXPECT_EQ(languages.items, c.want);
  }

  // Each failure reports the level that is missing: no bitmap type, no name 1, or, for the null
  // module, no resource data at all. The callback is never called, so none stays empty.
  Collected none;
  EXPECT_FALSE(EnumResourceNamesW(m_module, RT_BITMAP, OnName, reinterpret_cast<LONG_PTR>(&none)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_FALSE(EnumResourceLanguagesW(m_module, RT_RCDATA, MAKEINTRESOURCEW(1), OnLanguage,
                                      reinterpret_cast<LONG_PTR>(&none)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_FALSE(EnumResourceTypesW(nullptr, OnType, reinterpret_cast<LONG_PTR>(&none)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_TRUE(none.items.empty());
}

// When the callback returns FALSE, the enumeration ends, returns FALSE and sets
// ERROR_RESOURCE_ENUM_USER_STOP. The last error is cleared first, so the enumeration itself must
// set it.
TEST_F(Resources, EnumerationStopsWhenTheCallbackSaysSo) {
  Collected types{{}, 2};
  SetLastError(0);
  EXPECT_FALSE(EnumResourceTypesW(m_module, OnType, reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_ENUM_USER_STOP));
  EXPECT_EQ(types.items.size(), 2u);

  Collected names{{}, 1};
  EXPECT_FALSE(EnumResourceNamesW(m_module, u"KTRVDATA", OnName, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_ENUM_USER_STOP));
  EXPECT_EQ(names.items.size(), 1u);

  Collected languages{{}, 2};
  EXPECT_FALSE(EnumResourceLanguagesW(m_module, RT_RCDATA, MAKEINTRESOURCEW(IDR_CHOICE_A), OnLanguage,
                                      reinterpret_cast<LONG_PTR>(&languages)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_ENUM_USER_STOP));
  EXPECT_EQ(languages.items.size(), 2u);
}

// ---- The .res parser on hand-made images --------------------------------------------------

// Writes .res records as windres does: header and data DWORD aligned.
class ResWriter {
 public:
  // Writes the empty signature record first, with type and name id 0, language 0 and no data.
  ResWriter() { Record(Id(0), Id(0), 0, ""); }  // the signature record
  // Id writes the ordinal form: the 0xFFFF marker followed by the number. Name writes text with
  // its terminator.
  static std::u16string Id(WORD id) { return std::u16string{char16_t(0xFFFF), char16_t(id)}; }
  static std::u16string Name(std::u16string_view name) { return std::u16string(name) + u'\0'; }

  // A record is two 32-bit size fields, then the type, the name, padding to a DWORD, and the fixed
  // header fields. For the signature record, type and name take 8 bytes and the fixed fields 16,
  // so the header size is 8+8+16=32.
  void Record(const std::u16string& type, const std::u16string& name, WORD language, std::string_view data) {
    std::string header;
    Append16s(header, type);
    Append16s(header, name);
    while ((8 + header.size()) % 4) header.push_back(0);
    Put32(header, 0);  // DataVersion
    Put16(header, 0x1030);
    Put16(header, language);
    Put32(header, 0);
    Put32(header, 0);
    Put32(bytes, static_cast<std::uint32_t>(data.size()));
    Put32(bytes, static_cast<std::uint32_t>(8 + header.size()));
    bytes += header;
    bytes += data;
    while (bytes.size() % 4) bytes.push_back(0);
  }
  std::vector<BYTE> Image() const { return std::vector<BYTE>(bytes.begin(), bytes.end()); }

  // bytes is public so tests can corrupt it or append to it directly.
  std::string bytes;

 private:
  // Writes values in little-endian order, low byte first.
  static void Put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  static void Put32(std::string& s, std::uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
  }
  static void Append16s(std::string& s, const std::u16string& units) {
    for (char16_t c : units) Put16(s, c);
  }
};

// Types and names are sorted numeric ids first, then string names, which are stored upper-cased.
// Within a name, languages are ascending, so 0x0009 comes before 0x0411 although it was written
// later. Of two identical type, name and language records, only the first is kept.
TEST(ResImage, ParsesRecordsIntoASortedIndex) {
  ResWriter w;
  w.Record(ResWriter::Name(u"zeta"), ResWriter::Id(2), 0x0411, "z-ja");
  w.Record(ResWriter::Id(10), ResWriter::Name(u"Beta"), 0x0409, "beta");
  w.Record(ResWriter::Id(10), ResWriter::Id(7), 0x0409, "seven");
  w.Record(ResWriter::Id(10), ResWriter::Id(7), 0x0409, "duplicate");  // the first one wins
  w.Record(ResWriter::Name(u"zeta"), ResWriter::Id(2), 0x0009, "z-en");
  w.Record(ResWriter::Id(3), ResWriter::Id(1), 0, "odd");  // 3 bytes: padded
  platform::ResourceImage image;
  ASSERT_TRUE(image.Parse(w.Image()));

  ASSERT_EQ(image.Types().size(), 3u);
  EXPECT_EQ(image.Types()[0].id.id, 3);
  EXPECT_EQ(image.Types()[1].id.id, 10);
  EXPECT_EQ(image.Types()[2].id.name, u"ZETA");
  const platform::ResType& rcdata = image.Types()[1];
  ASSERT_EQ(rcdata.names.size(), 2u);
  EXPECT_EQ(rcdata.names[0].id.id, 7);
  EXPECT_EQ(rcdata.names[1].id.name, u"BETA");
  const platform::ResEntry& seven = image.Entry(rcdata.names[0].entries.at(0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.Data(seven)), seven.size), "seven");
  EXPECT_EQ(rcdata.names[0].entries.size(), 1u);
  // ResIdFromArgument turns "#2" into the numeric id 2, so it matches the record written with
  // Id(2).
  const platform::ResName* z = platform::ResourceImage::FindName(image.Types()[2], platform::ResIdFromArgument(u"#2"));
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(z->entries.size(), 2u);
  EXPECT_EQ(image.Entry(z->entries[0]).language, 0x0009);
  EXPECT_EQ(image.Entry(z->entries[1]).language, 0x0411);

  // Trailing zero padding is allowed; an empty image is sound but empty.
  std::vector<BYTE> padded = w.Image();
  // Twelve trailing zero bytes are accepted, and the index stays populated.
  padded.insert(padded.end(), 12, 0);
  EXPECT_TRUE(image.Parse(padded));
  EXPECT_FALSE(image.Empty());
  // The same image object is parsed again. An image holding only the signature parses, and Empty
  // becomes true, so each Parse replaces the previous index.
  EXPECT_TRUE(image.Parse(ResWriter().Image()));
  EXPECT_TRUE(image.Empty());
}

// Each case damages one part of an otherwise good image. Parse must fail and leave the image
// empty.
TEST(ResImage, RefusesMalformedImages) {
  ResWriter w;
  w.Record(ResWriter::Id(10), ResWriter::Id(1), 0x0409, "data");
  const std::string good = w.bytes;
  // The signature record is 32 bytes long, so the record under test starts there: its data size
  // sits at rec and its header size at rec+4.
  const std::size_t rec = 32;  // the record after the signature
  // with32 overwrites one little-endian DWORD of a copy of the good image.
  auto with32 = [&](std::size_t at, std::uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  // Two hand-written size fields are followed by name units that have no terminator before the
  // image ends.
  ResWriter unterminated;
  unterminated.bytes += std::string("\x04\x00\x00\x00\x20\x00\x00\x00", 8);
  for (int i = 0; i < 12; ++i) unterminated.bytes += std::string("A\0", 2);  // name runs to the end
  // Name(u"") is just a terminator, a zero-length name, which the parser refuses.
  ResWriter emptyName;
  emptyName.Record(ResWriter::Name(u""), ResWriter::Id(1), 0, "x");

  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated size fields", good.substr(0, rec + 6)},
      {"truncated header", good.substr(0, rec + 20)},
      {"truncated data", good.substr(0, good.size() - 2)},
      {"header size below the minimum", with32(rec + 4, 16)},
      {"header size past the end", with32(rec + 4, 0x1000)},
      {"header size wraps", with32(rec + 4, 0xFFFFFFF8u)},
      {"data size past the end", with32(rec, 5)},
      {"data size wraps", with32(rec, 0xFFFFFFFFu)},
      {"name without terminator", unterminated.bytes},
      {"empty name", emptyName.bytes},
      {"trailing bytes", good + "\x01\x02\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ResourceImage image;
    EXPECT_FALSE(image.Parse(std::vector<BYTE>(c.bytes.begin(), c.bytes.end())));
    EXPECT_TRUE(image.Empty());
  }
}

TEST(ResImage, StringBlocks) {
  // Entries: "", "ab", "", "c", then nothing more.
  const BYTE block[] = {0, 0, 2, 0, 'a', 0, 'b', 0, 0, 0, 1, 0, 'c', 0};
  // The bytes are copied into a buffer aligned for char16_t, because StringInBlock reads whole
  // UTF-16 units.
  alignas(char16_t) BYTE aligned[sizeof block];
  std::memcpy(aligned, block, sizeof block);
  // An empty slot gives an empty view rather than nullopt, so an empty slot stays distinct from a
  // missing one.
  EXPECT_EQ(platform::StringInBlock(aligned, sizeof aligned, 0), std::u16string_view());
  EXPECT_EQ(platform::StringInBlock(aligned, sizeof aligned, 1), std::u16string_view(u"ab"));
  EXPECT_EQ(platform::StringInBlock(aligned, sizeof aligned, 3), std::u16string_view(u"c"));
  EXPECT_EQ(platform::StringInBlock(aligned, sizeof aligned, 4), std::nullopt);   // past the block
  EXPECT_EQ(platform::StringInBlock(aligned, sizeof aligned, 16), std::nullopt);  // no such index
  // With 12 bytes, the length prefix for "c" is present but its unit lies past the end.
  EXPECT_EQ(platform::StringInBlock(aligned, 12, 3), std::nullopt);               // length past the end
  // A single byte cannot hold even the first length prefix.
  EXPECT_EQ(platform::StringInBlock(aligned, 1, 0), std::nullopt);
}

}  // namespace
