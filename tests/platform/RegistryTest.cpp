#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PlatformState.h"
#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinReg.h"
#include "platform/WinString.h"

namespace {

using ktrvtest::SandboxTest;

// Drops this process's registry image (with the rest of its per-process
// state), so the next call reads the hive file again.
void ReadHiveAgain() { platform::ShutdownProcess(); }

constexpr const char16_t* kVendorKey = u"SOFTWARE\\Pelmark\\Test";

std::vector<BYTE> Bytes(const void* p, std::size_t n) {
  auto b = static_cast<const BYTE*>(p);
  return std::vector<BYTE>(b, b + n);
}

std::vector<BYTE> TextBytes(std::u16string_view s) {
  std::u16string t(s);
  return Bytes(t.c_str(), (t.size() + 1) * sizeof(char16_t));
}

class Registry : public SandboxTest {
 protected:
  void TearDown() override {
    for (HKEY k : m_open) RegCloseKey(k);
    SandboxTest::TearDown();
  }

  HKEY Create(std::u16string_view path, HKEY root = HKEY_LOCAL_MACHINE, REGSAM access = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    std::u16string p(path);
    EXPECT_EQ(RegCreateKeyExW(root, p.c_str(), 0, nullptr, 0, access, nullptr, &k, nullptr), ERROR_SUCCESS);
    m_open.push_back(k);
    return k;
  }
  LSTATUS Open(std::u16string_view path, REGSAM access, HKEY& k, HKEY root = HKEY_LOCAL_MACHINE) {
    std::u16string p(path);
    LSTATUS s = RegOpenKeyExW(root, p.c_str(), 0, access, &k);
    if (s == ERROR_SUCCESS) m_open.push_back(k);
    return s;
  }
  static LSTATUS Set(HKEY k, LPCWSTR name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExW(k, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  }
  // Reads a value through the size probe; fails the test on any error.
  static std::vector<BYTE> Get(HKEY k, LPCWSTR name, DWORD* type = nullptr) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(k, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExW(k, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, data.size());
    return data;
  }
  std::string HivePath() const { return Root() + "/.platform/registry.hive"; }

  std::vector<HKEY> m_open;
};

TEST_F(Registry, EveryTypeSurvivesAReadBackFromTheHive) {
  DWORD dword = 0x12345678;
  ULONGLONG qword = 0x0102030405060708ull;
  const BYTE binary[] = {0x00, 0x0A, 0x0D, '%', '"', ']', 0xFF, 0x80, 0x00};
  const char16_t multi[] = u"first\0second\0\0";
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {u"Text", REG_SZ, TextBytes(u"C:\\Program Files\\Pelmark \u00e9\u4e2d")},
      {u"Expand", REG_EXPAND_SZ, TextBytes(u"%SystemRoot%\\System32")},
      {u"Binary", REG_BINARY, Bytes(binary, sizeof binary)},
      {u"Dword", REG_DWORD, Bytes(&dword, sizeof dword)},
      {u"Multi", REG_MULTI_SZ, Bytes(multi, sizeof multi - sizeof(char16_t))},
      {u"Qword", REG_QWORD, Bytes(&qword, sizeof qword)},
      {u"Empty", REG_BINARY, {}},
      {u"Odd type", 0x7FFFFFFF, {1, 2, 3}},
  };
  HKEY k = Create(kVendorKey);
  for (auto& c : cases) ASSERT_EQ(Set(k, c.name, c.type, c.data), ERROR_SUCCESS);
  for (int pass = 0; pass < 2; ++pass) {
    for (auto& c : cases) {
      SCOPED_TRACE(platform::Utf16ToUtf8(c.name) + (pass ? " after reload" : ""));
      DWORD type = 0;
      EXPECT_EQ(Get(k, c.name, &type), c.data);
      EXPECT_EQ(type, c.type);
    }
    ReadHiveAgain();  // the second pass reads the file
  }
  struct stat st;
  EXPECT_EQ(::stat(HivePath().c_str(), &st), 0);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  HKEY k = Create(u"\\Software\\Pelmark\\Test\\");  // stray backslashes are tolerated
  ASSERT_EQ(Set(k, u"Install", REG_SZ, TextBytes(u"one")), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"INSTALL", REG_SZ, TextBytes(u"two")), ERROR_SUCCESS);
  HKEY again = nullptr;
  ASSERT_EQ(Open(u"SOFTWARE\\PELMARK\\test", KEY_READ, again), ERROR_SUCCESS);
  EXPECT_EQ(Get(again, u"install"), TextBytes(u"two"));

  WCHAR name[64];
  DWORD chars = 64;
  ASSERT_EQ(RegEnumValueW(again, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"Install");
  EXPECT_EQ(RegEnumValueW(again, 1, name, &(chars = 64), nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  HKEY software = nullptr;
  ASSERT_EQ(Open(u"software", KEY_READ, software), ERROR_SUCCESS);
  ASSERT_EQ(RegEnumKeyExW(software, 0, name, &(chars = 64), nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"Pelmark");
}

TEST_F(Registry, AwkwardNamesSurviveTheHiveFile) {
  const char16_t* keyNames[] = {u"Key [1] %41 \"q\"", u"\u00dcn\u00efc\u00f8d\u00e9 \u4e2d", u"tab\there", u"=;#"};
  const char16_t* valueNames[] = {u"a\\b", u"line\nbreak", u"\"quoted\"=1:00", u"%0041", u"[x]", u""};
  for (auto* kn : keyNames) {
    HKEY k = Create(std::u16string(kVendorKey) + u"\\" + kn);
    for (auto* vn : valueNames) ASSERT_EQ(Set(k, vn, REG_SZ, TextBytes(vn)), ERROR_SUCCESS);
  }
  ReadHiveAgain();
  for (auto* kn : keyNames) {
    SCOPED_TRACE(platform::Utf16ToUtf8(kn));
    HKEY k = nullptr;
    ASSERT_EQ(Open(std::u16string(kVendorKey) + u"\\" + kn, KEY_READ, k), ERROR_SUCCESS);
    for (auto* vn : valueNames) EXPECT_EQ(Get(k, vn), TextBytes(vn)) << platform::Utf16ToUtf8(vn);
  }
}

TEST_F(Registry, SizeProbeMoreDataAndTheDefaultValue) {
  HKEY k = Create(kVendorKey);
  std::vector<BYTE> text = TextBytes(u"twelve chars");
  ASSERT_EQ(Set(k, u"Name", REG_SZ, text), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, text.size());
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  std::vector<BYTE> small(text.size() - 1, 0xAA);
  size = static_cast<DWORD>(small.size());
  EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, nullptr, small.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, text.size());
  EXPECT_EQ(RegQueryValueExW(k, u"Name", nullptr, nullptr, small.data(), nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

  // The default value answers to a null name and to "".
  EXPECT_EQ(RegQueryValueExW(k, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Set(k, nullptr, REG_SZ, TextBytes(u"default")), ERROR_SUCCESS);
  EXPECT_EQ(Get(k, u""), TextBytes(u"default"));
  ASSERT_EQ(RegDeleteValueW(k, u""), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(k, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(k, u"Missing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, HandlesKeepTheAccessTheyWereOpenedWith) {
  HKEY full = Create(kVendorKey);
  ASSERT_EQ(Set(full, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  Create(std::u16string(kVendorKey) + u"\\Sub");
  struct Case {
    REGSAM access;
    bool query, set, enumKeys;
  } cases[] = {
      {KEY_READ, true, false, true},       {KEY_QUERY_VALUE, true, false, false}, {KEY_SET_VALUE, false, true, false},
      {KEY_WRITE, false, true, false},     {KEY_ALL_ACCESS, true, true, true},    {GENERIC_READ, true, false, true},
      {GENERIC_WRITE, false, true, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE("access " + std::to_string(c.access));
    HKEY k = nullptr;
    ASSERT_EQ(Open(kVendorKey, c.access, k), ERROR_SUCCESS);
    DWORD size = 0;
    auto expect = [](bool allowed) { return allowed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED; };
    EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, nullptr, &size), expect(c.query));
    WCHAR name[16];
    DWORD chars = 16;
    EXPECT_EQ(RegEnumValueW(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), expect(c.query));
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &(chars = 16), nullptr, nullptr, nullptr, nullptr), expect(c.enumKeys));
    EXPECT_EQ(Set(k, u"V", REG_DWORD, {2, 0, 0, 0}), expect(c.set));
    EXPECT_EQ(RegDeleteValueW(k, u"Other"), c.set ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  }
}

TEST_F(Registry, KeysWithSubkeysCannotBeDeleted) {
  HKEY leaf = Create(std::u16string(kVendorKey) + u"\\A\\B");
  HKEY parent = nullptr;
  ASSERT_EQ(Open(std::u16string(kVendorKey) + u"\\A", KEY_READ, parent), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::u16string(kVendorKey) + u"\\A").c_str()), ERROR_ACCESS_DENIED);
  // The leaf's handle has read its key before it goes.
  ASSERT_EQ(Set(leaf, u"x", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(leaf, u"x", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(parent, u"b"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(parent, u"B"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(leaf, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(Set(leaf, u"x", REG_DWORD, {0, 0, 0, 0}), ERROR_KEY_DELETED);
  // Made again, the key is the handle's again, without the old value.
  Create(std::u16string(kVendorKey) + u"\\A\\B");
  EXPECT_EQ(RegQueryValueExW(leaf, u"x", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(parent, u"B"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(parent, u""), ERROR_SUCCESS);  // the handle's own key
  HKEY gone = nullptr;
  EXPECT_EQ(Open(std::u16string(kVendorKey) + u"\\A", KEY_READ, gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, CreateReportsItsDispositionAndMakesIntermediateKeys) {
  HKEY k = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
            ERROR_SUCCESS);
  m_open.push_back(k);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"a\\b\\c", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
            ERROR_SUCCESS);
  m_open.push_back(k);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  HKEY mid = nullptr;
  EXPECT_EQ(Open(u"A\\B", KEY_READ, mid, HKEY_CURRENT_USER), ERROR_SUCCESS);
  // The roots are separate trees.
  EXPECT_EQ(Open(u"A", KEY_READ, mid, HKEY_LOCAL_MACHINE), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(u"A", KEY_READ, mid, HKEY_USERS), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, EnumerationFollowsCreationOrder) {
  HKEY k = Create(kVendorKey);
  const char16_t* keys[] = {u"Zeta", u"alpha", u"Mid"};
  for (auto* n : keys) Create(std::u16string(kVendorKey) + u"\\" + n);
  for (auto* n : keys) ASSERT_EQ(Set(k, n, REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"Zeta", REG_BINARY, {1}), ERROR_SUCCESS);  // a rewrite keeps its place
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    WCHAR name[8];
    DWORD chars = 0;
    for (DWORD i = 0; i < 3; ++i) {
      ASSERT_EQ(RegEnumKeyExW(k, i, name, &(chars = 8), nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
      EXPECT_EQ(std::u16string(name, chars), keys[i]);
      ASSERT_EQ(RegEnumValueW(k, i, name, &(chars = 8), nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
      EXPECT_EQ(std::u16string(name, chars), keys[i]);
    }
    EXPECT_EQ(RegEnumKeyExW(k, 3, name, &(chars = 8), nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValueW(k, 3, name, &(chars = 8), nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    ReadHiveAgain();
  }
  // A name buffer without room for the terminator, and the value-data probe.
  WCHAR name[8];
  DWORD chars = 4, type = 0, bytes = 0;
  EXPECT_EQ(RegEnumKeyExW(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(RegEnumValueW(k, 1, name, &(chars = 8), nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  BYTE one[1];
  bytes = 1;
  EXPECT_EQ(RegEnumValueW(k, 1, name, &(chars = 8), nullptr, &type, one, &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 4u);
  // Deleting the middle key moves the last one up.
  ASSERT_EQ(RegDeleteKeyW(k, u"alpha"), ERROR_SUCCESS);
  ASSERT_EQ(RegEnumKeyExW(k, 1, name, &(chars = 8), nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"Mid");
}

TEST_F(Registry, BogusAndClosedHandlesAreRefused) {
  HKEY k = Create(kVendorKey);
  m_open.pop_back();
  ASSERT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7777));
  for (HKEY h : {k, bogus, static_cast<HKEY>(nullptr)}) {
    DWORD size = 0;
    HKEY out = nullptr;
    WCHAR name[8];
    DWORD chars = 8;
    EXPECT_EQ(RegQueryValueExW(h, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Set(h, u"x", REG_DWORD, {0, 0, 0, 0}), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(h, u"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExW(h, u"x", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyW(h, u"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(h, u"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyExW(h, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueW(h, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // predefined keys stay usable
  HKEY again = nullptr;
  EXPECT_EQ(Open(kVendorKey, KEY_READ, again), ERROR_SUCCESS);
}

TEST_F(Registry, InjectedFaultsFailTheNamedCall) {
  HKEY k = Create(kVendorKey);
  ASSERT_EQ(Set(k, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  platform::InjectFault("RegQueryValueExW", ERROR_CANTREAD, 1, 1);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, nullptr, &size), ERROR_CANTREAD);
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  platform::InjectFault("RegSetValueExW", ERROR_CANTWRITE);
  EXPECT_EQ(Set(k, u"V", REG_DWORD, {2, 0, 0, 0}), ERROR_CANTWRITE);
  EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{1, 0, 0, 0}));
}

TEST_F(Registry, AHiveThatCannotBeWrittenLeavesNoChangeBehind) {
  HKEY k = Create(kVendorKey);
  ASSERT_EQ(Set(k, u"Kept", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  // A folder in the place of this process's temporary file makes the write fail.
  std::string temp = HivePath() + "." + std::to_string(::getpid()) + ".tmp";
  std::filesystem::create_directory(temp);
  EXPECT_EQ(Set(k, u"Lost", REG_DWORD, {2, 0, 0, 0}), ERROR_CANTWRITE);
  std::filesystem::remove(temp);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"Lost", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Get(k, u"Kept"), (std::vector<BYTE>{1, 0, 0, 0}));
}

// A line that cannot be read makes the hive not whole: no change writes
// over it, the keys the line may have held fail every call with the cause,
// named with the line, and the rest is still read. So does a key line that
// the writer, which writes keys in tree order, each once after its parent,
// never writes.
TEST_F(Registry, ALineThatCannotBeReadKeepsTheHiveAsItIs) {
  const struct {
    const char* line;
    const char* why;  // why a key line is no line of the writer's
  } damaged[] = {
      // Bad key lines: the values after them must not land in the key before.
      {"[HKEY_NOWHERE\\X]\n\"Lost\"=4:01"},              // unknown root
      {"[HKEY_LOCAL_MACHINE\\A\\\\B]\n\"Lost\"=4:01"},   // empty key name
      {"[HKEY_LOCAL_MACHINE\\Bad%zz]\n\"Lost\"=4:01"},   // bad escape
      {"[HKEY_LOCAL_MACHINE\\Unclosed\n\"Lost\"=4:01"},  // no closing bracket
      {"\"Odd\"=3:abc"},                                 // odd hex
      {"\"NotHex\"=3:zz"},                               // not hex
      {"\"Huge\"=99999999999:00"},                       // type beyond 32 bits
      {"\"NoType\"=:00"},                                // no type
      {"\"Unterminated=3:00"},                           // no closing quote
      {"\"Bad%1\"=3:00"},                                // short escape
      {"\"Raw\x01\"=3:00"},                              // unescaped control character
      {"; a comment"},                                   // no line of a hive
      // Readable key lines out of tree order: a damaged name passes as
      // another key's.
      {"[HKEY_LOCAL_MACHINE\\Missing\\Child]\n\"Lost\"=4:01", "its parent key is missing"},
      {"[HKEY_LOCAL_MACHINE\\Other\\Late]\n\"Lost\"=4:01", "its key line is out of place"},  // Other is done
      {"[HKEY_LOCAL_MACHINE\\Other]\n\"Lost\"=4:01", "its key line is out of place"},        // named twice
  };
  for (const auto& [line, why] : damaged) {
    SCOPED_TRACE(line);
    ReadHiveAgain();
    std::filesystem::create_directories(Root() + "/.platform");
    const std::string text = std::string("KTRV registry hive 1\n") + "[HKEY_LOCAL_MACHINE\\Other]\n" +
                             "\"Kept\"=4:03000000\n" + "[HKEY_LOCAL_MACHINE\\Good]\n" + "\"Before\"=4:01000000\n" +
                             line + "\n" + "[HKEY_LOCAL_MACHINE\\Good\\After]\n" + "\"After\"=4:02000000\n";
    std::ofstream(HivePath(), std::ios::trunc | std::ios::binary) << text;
    HKEY other = nullptr, good = nullptr;
    ASSERT_EQ(Open(u"Other", KEY_ALL_ACCESS, other), ERROR_SUCCESS);
    EXPECT_EQ(Get(other, u"Kept"), (std::vector<BYTE>{3, 0, 0, 0}));
    EXPECT_EQ(Open(u"Good", KEY_READ, good), ERROR_BADDB);
    EXPECT_EQ(Open(u"Good\\Lost", KEY_READ, good), ERROR_BADDB);
    std::string shown = std::string(line).substr(0, std::string(line).find('\n'));
    if (shown.find('\x01') != std::string::npos) shown.replace(shown.find('\x01'), 1, "\\x01");
    EXPECT_EQ(platform::RegistryHiveProblem(),
              "cannot be read at line 6" + (why ? std::string(" (") + why + ")" : "") + ": \"" + shown + "\"");
    EXPECT_EQ(Set(other, u"Kept", REG_DWORD, {4, 0, 0, 0}), ERROR_BADDB);
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_BADDB);
    std::ifstream in(HivePath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text);
  }
}

// One damaged byte of each kind of line, in a hive the registry wrote: only
// the keys the line may have held fail (for a key line, those the key lines
// around it and its own readable names leave possible; for a value line,
// its key); a damaged first line fails every key. A letter changed in a key
// line leaves a readable line, but one out of the tree order the writer
// keeps (a key without its parent, or named twice): damage just the same,
// named with the line that shows it. The file is kept byte for byte, and a
// whole hive put back is read again.
TEST_F(Registry, OneDamagedByteFailsOnlyTheKeysItMayHaveHeld) {
  for (const char16_t* printer : {u"P\\A", u"P\\B", u"P\\C"}) {
    HKEY k = Create(std::u16string(printer) + u"\\Data");
    ASSERT_EQ(Set(k, u"V", REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(Set(Create(printer), u"Name", REG_DWORD, {8, 0, 0, 0}), ERROR_SUCCESS);
  }
  for (HKEY k : m_open) RegCloseKey(k);
  m_open.clear();
  std::ifstream in(HivePath(), std::ios::binary);
  const std::string whole(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  const struct {
    const char* title;
    std::string from, to;  // the first `from` in the hive becomes `to`
    std::vector<const char16_t*> failing;
    // The line the cause names when it is not the damaged one, and why.
    std::string named = {}, why = {};
  } cases[] = {
      {"a key line's closing bracket", "P\\B\\Data]", "P\\B\\Data}", {u"P\\B", u"P\\B\\Data"}},
      {"a key line's opening bracket", "[HKEY_LOCAL_MACHINE\\P\\B\\Data]", "{HKEY_LOCAL_MACHINE\\P\\B\\Data]",
       {u"P\\B", u"P\\B\\Data"}},
      // The key before and the one after have only P in common.
      {"a key line's name", "P\\B]", "P\\B\x7f]",
       {u"P", u"P\\A", u"P\\A\\Data", u"P\\B", u"P\\B\\Data", u"P\\C", u"P\\C\\Data"}},
      {"a value line's data", "\"V\"=4:07000000\n[HKEY_LOCAL_MACHINE\\P\\C]",
       "\"V\"=4:0700000g\n[HKEY_LOCAL_MACHINE\\P\\C]", {u"P\\B\\Data"}},
      {"a value line's quote", "\"Name\"=4:08000000\n[HKEY_LOCAL_MACHINE\\P\\B\\",
       "\"Name=4:08000000\n[HKEY_LOCAL_MACHINE\\P\\B\\", {u"P\\B", u"P\\B\\Data"}},
      {"the first line", "KTRV registry hive 1", "KTRV registry hive 2",
       {u"P", u"P\\A", u"P\\A\\Data", u"P\\B", u"P\\B\\Data", u"P\\C", u"P\\C\\Data"}},
      // One letter changed: a readable line whose key the writer never
      // wrote there. P\B's name: its subkey's line has no parent.
      {"a key's name, letter changed", "P\\B]", "P\\X]",
       {u"P", u"P\\A", u"P\\A\\Data", u"P\\B", u"P\\B\\Data", u"P\\C", u"P\\C\\Data"},
       "[HKEY_LOCAL_MACHINE\\P\\B\\Data]", "its parent key is missing"},
      {"an ancestor's name in a key line", "P\\B\\Data]", "P\\X\\Data]",
       {u"P", u"P\\A", u"P\\A\\Data", u"P\\B", u"P\\B\\Data", u"P\\C", u"P\\C\\Data"}, "",
       "its parent key is missing"},
      {"a key's name turned into another's", "P\\C]", "P\\A]",
       {u"P", u"P\\A", u"P\\A\\Data", u"P\\B", u"P\\B\\Data", u"P\\C", u"P\\C\\Data"}, "",
       "its key line is out of place"},
  };
  const char16_t* keys[] = {u"P", u"P\\A", u"P\\A\\Data", u"P\\B", u"P\\B\\Data", u"P\\C", u"P\\C\\Data"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_NE(whole.find(c.from), std::string::npos) << whole;
    std::string text = whole;
    text.replace(text.find(c.from), c.from.size(), c.to);
    std::ofstream(HivePath(), std::ios::trunc | std::ios::binary) << text;
    ReadHiveAgain();
    for (const char16_t* key : keys) {
      SCOPED_TRACE(platform::Utf16ToUtf8(key));
      const bool fails =
          std::find_if(c.failing.begin(), c.failing.end(), [key](const char16_t* f) {
            return std::u16string_view(f) == key;
          }) != c.failing.end();
      HKEY k = nullptr;
      const LSTATUS opened = Open(key, KEY_ALL_ACCESS, k);
      EXPECT_EQ(opened, fails ? ERROR_BADDB : ERROR_SUCCESS);
      if (opened != ERROR_SUCCESS) continue;
      DWORD size = 0;
      EXPECT_EQ(RegQueryValueExW(k, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(Set(k, u"New", REG_DWORD, {1, 0, 0, 0}), ERROR_BADDB);
    }
    const std::string problem = platform::RegistryHiveProblem();
    const auto at = c.named.empty() ? text.rfind('\n', whole.find(c.from)) + 1 : text.find(c.named);
    const std::string damagedLine = text.substr(at, text.find('\n', at) - at);
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    if (line == 1)
      EXPECT_EQ(problem, "does not begin with the line \"KTRV registry hive 1\"");
    else
      EXPECT_EQ(problem, "cannot be read at line " + std::to_string(line) + (c.why.empty() ? "" : " (" + c.why + ")") +
                             ": \"" +
                             (c.title == std::string("a key line's name") ? "[HKEY_LOCAL_MACHINE\\P\\B\\x7f]"
                                                                          : damagedLine) +
                             "\"");
    std::ifstream after(HivePath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>{}), text);
  }
  std::ofstream(HivePath(), std::ios::trunc | std::ios::binary) << whole;
  HKEY k = nullptr;
  ASSERT_EQ(Open(u"P\\B\\Data", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
  EXPECT_EQ(Set(k, u"V", REG_DWORD, {9, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(platform::RegistryHiveProblem(), "");
}

// Damaged value lines each fail their own key, up to 64 damaged places;
// past that every key fails, the whole ones too. The cause names the first
// damaged line and counts the others.
TEST_F(Registry, PastSixtyFourDamagedPlacesEveryKeyFails) {
  for (int i = 0; i <= 64; ++i)
    ASSERT_EQ(Set(Create(u"K" + platform::Utf8ToUtf16(std::to_string(i))), u"V", REG_DWORD, {7, 0, 0, 0}),
              ERROR_SUCCESS);
  ASSERT_EQ(Set(Create(u"Whole"), u"W", REG_DWORD, {8, 0, 0, 0}), ERROR_SUCCESS);
  for (HKEY k : m_open) RegCloseKey(k);
  m_open.clear();
  std::ifstream in(HivePath(), std::ios::binary);
  const std::string whole(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  for (const int damaged : {2, 64, 65}) {
    SCOPED_TRACE(std::to_string(damaged) + " damaged value lines");
    // The value lines of K0, K1, ... in turn.
    std::string text = whole;
    std::size_t first = 0;
    for (int i = 0, at = 0; i < damaged; ++i) {
      at = static_cast<int>(text.find("\"V\"=4:", static_cast<std::size_t>(at)));
      ASSERT_NE(static_cast<std::size_t>(at), std::string::npos);
      if (i == 0) first = static_cast<std::size_t>(at);
      text[static_cast<std::size_t>(at) + 3] = '~';
    }
    std::ofstream(HivePath(), std::ios::trunc | std::ios::binary) << text;
    ReadHiveAgain();
    const bool all = damaged > 64;
    const struct {
      const char16_t* key;
      bool fails;
    } keys[] = {{u"K0", true}, {u"K1", true}, {u"K2", damaged > 2}, {u"K64", all}, {u"Whole", all}};
    for (const auto& k : keys) {
      SCOPED_TRACE(platform::Utf16ToUtf8(k.key));
      HKEY h = nullptr;
      EXPECT_EQ(Open(k.key, KEY_READ, h), k.fails ? ERROR_BADDB : ERROR_SUCCESS);
    }
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(first), '\n');
    EXPECT_EQ(platform::RegistryHiveProblem(), "cannot be read at line " + std::to_string(line) +
                                                   ": \"\"V\"~4:07000000\" (and " + std::to_string(damaged - 1) +
                                                   (damaged == 2 ? " other line)" : " other lines)"));
  }
}

// A damaged line before the first key line, or between the keys of two
// roots, or a root's own line damaged: nothing bounds the keys it may have
// held, so every key fails, those of the other root too.
TEST_F(Registry, DamageBeforeAnyKeyOrBetweenRootsFailsEveryKey) {
  ASSERT_EQ(Set(Create(u"A", HKEY_CURRENT_USER), u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(Set(Create(u"B\\C"), u"V", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
  for (HKEY k : m_open) RegCloseKey(k);
  m_open.clear();
  std::ifstream in(HivePath(), std::ios::binary);
  const std::string whole(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  const std::string header = "KTRV registry hive 1\n", secondRoot = "[HKEY_LOCAL_MACHINE]\n";
  ASSERT_EQ(whole.find(header), 0u);
  ASSERT_NE(whole.find(secondRoot), std::string::npos) << whole;
  const struct {
    const char* title;
    std::size_t at;
    std::string from, to;
  } cases[] = {
      {"a line before the first key line", header.size(), "", "?\n"},
      {"a line between the roots", whole.find(secondRoot), "", "?\n"},
      {"the second root's line", whole.find(secondRoot), secondRoot, "[HKEY_LOCAL_MACHINX]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string text = whole;
    text.replace(c.at, c.from.size(), c.to);
    std::ofstream(HivePath(), std::ios::trunc | std::ios::binary) << text;
    ReadHiveAgain();
    for (const auto& [root, key] : {std::pair{HKEY_CURRENT_USER, u"A"}, std::pair{HKEY_LOCAL_MACHINE, u"B"},
                                    std::pair{HKEY_LOCAL_MACHINE, u"B\\C"}}) {
      SCOPED_TRACE(platform::Utf16ToUtf8(key));
      HKEY h = nullptr;
      EXPECT_EQ(Open(key, KEY_READ, h, root), ERROR_BADDB);
    }
  }
  std::ofstream(HivePath(), std::ios::trunc | std::ios::binary) << whole;
  HKEY h = nullptr;
  EXPECT_EQ(Open(u"B\\C", KEY_READ, h), ERROR_SUCCESS);
}

// A file that is not a whole hive is damaged: every call fails with the
// platform's cause for a corrupt registry, names why, and no change writes
// over it, so that what it holds is still there to be saved. A whole hive
// put in its place is read again.
TEST_F(Registry, AHiveThatIsNotWholeIsKeptAsItIs) {
  HKEY before = Create(u"Good");
  ASSERT_EQ(Set(before, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  const struct {
    const char* title;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"empty", "", "is empty"},
      {"without its first line", "[HKEY_LOCAL_MACHINE\\Good]\n\"V\"=4:02000000\n",
       "does not begin with the line \"KTRV registry hive 1\""},
      {"cut short", "KTRV registry hive 1\n[HKEY_LOCAL_MACHINE\\Good]\n\"V\"=4:0200", "ends inside a line (cut short)"},
      {"cut short after its first line", "KTRV registry hive 1", "ends inside a line (cut short)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ReadHiveAgain();
    std::ofstream(HivePath(), std::ios::trunc | std::ios::binary) << c.bytes;
    HKEY good = nullptr;
    EXPECT_EQ(Open(u"Good", KEY_READ, good), ERROR_BADDB);
    EXPECT_EQ(platform::RegistryHiveProblem(), c.problem);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(before, u"V", nullptr, nullptr, nullptr, &size), ERROR_BADDB);
    EXPECT_EQ(RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    WCHAR name[32];
    DWORD chars = 32;
    EXPECT_EQ(RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_BADDB);
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(Set(before, u"V", REG_DWORD, {3, 0, 0, 0}), ERROR_BADDB);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Good"), ERROR_BADDB);
    std::ifstream in(HivePath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), c.bytes);
  }
  std::ofstream(HivePath(), std::ios::trunc) << "KTRV registry hive 1\n[HKEY_LOCAL_MACHINE\\Good]\n\"V\"=4:04000000\n";
  EXPECT_EQ(Get(before, u"V"), (std::vector<BYTE>{4, 0, 0, 0}));
  EXPECT_EQ(platform::RegistryHiveProblem(), "");
}

// A hive that cannot be read fails the call with its cause and leaves the
// image as it was; the next call reads the file again, and a change is made
// only on a hive read whole.
TEST_F(Registry, AHiveThatCannotBeReadFailsTheCall) {
  HKEY k = Create(kVendorKey);
  ASSERT_EQ(Set(k, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, u"W", REG_DWORD, {5, 0, 0, 0}), ERROR_SUCCESS);
  // Another writer's hive, with V changed.
  std::ifstream in(HivePath(), std::ios::binary);
  std::string hive(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  hive.replace(hive.find("01000000"), 8, "02000000");
  std::ofstream(HivePath() + ".new", std::ios::binary) << hive;
  std::filesystem::rename(HivePath() + ".new", HivePath());

  platform::InjectFault("registry hive read", ERROR_REGISTRY_IO_FAILED);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, nullptr, &size), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{2, 0, 0, 0}));

  ReadHiveAgain();
  platform::InjectFault("registry hive read", ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(Set(k, u"V", REG_DWORD, {3, 0, 0, 0}), ERROR_REGISTRY_IO_FAILED);
  std::ifstream again(HivePath(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>{}), hive);
  EXPECT_EQ(Get(k, u"W"), (std::vector<BYTE>{5, 0, 0, 0}));
}

// A writer that died leaves its temporary file beside the hive; the next
// change removes it, and keeps those of live writers and other files.
TEST_F(Registry, TheTemporaryFilesOfDeadWritersGoAtTheNextChange) {
  HKEY k = Create(kVendorKey);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = HivePath() + "." + std::to_string(child) + ".tmp";
  const std::string deadSerial = HivePath() + "." + std::to_string(child) + "-2.tmp";
  const std::string live = HivePath() + ".1.tmp";  // init lives as long as the machine
  const std::string other = Root() + "/.platform/notes." + std::to_string(child) + ".tmp";
  for (const std::string& f : {dead, deadSerial, live, other}) std::ofstream(f) << "x";
  ASSERT_EQ(Set(k, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_FALSE(std::filesystem::exists(deadSerial));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
  std::filesystem::remove(live);
}

TEST_F(Registry, AReplacedHiveIsReadAgain) {
  HKEY k = Create(kVendorKey);
  ASSERT_EQ(Set(k, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  std::filesystem::copy_file(HivePath(), HivePath() + ".old");
  ASSERT_EQ(Set(k, u"V", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{2, 0, 0, 0}));
  // Another writer puts back the older hive (same size): this image must notice.
  std::filesystem::rename(HivePath() + ".old", HivePath());
  EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{1, 0, 0, 0}));
}

// A second process changes the hive: this process sees the change without
// being told, and concurrent writers lose none of each other's values.
TEST_F(Registry, AnotherProcessSharesTheHive) {
  HKEY k = Create(kVendorKey);
  ASSERT_EQ(Set(k, u"Parent", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  constexpr int kEach = 40;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      std::u16string name = platform::FormatW(u"Child%d", i);
      BYTE v[4] = {static_cast<BYTE>(i), 0, 0, 0};
      if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, v, 4) != ERROR_SUCCESS) ++failures;
    }
    ::_exit(failures == 0 ? 0 : 1);
  }
  for (int i = 0; i < kEach; ++i) {
    std::u16string name = platform::FormatW(u"Mine%d", i);
    ASSERT_EQ(Set(k, name.c_str(), REG_DWORD, {static_cast<BYTE>(i), 0, 0, 0}), ERROR_SUCCESS);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(Get(k, platform::FormatW(u"Child%d", i).c_str()), (std::vector<BYTE>{static_cast<BYTE>(i), 0, 0, 0}));
    EXPECT_EQ(Get(k, platform::FormatW(u"Mine%d", i).c_str()), (std::vector<BYTE>{static_cast<BYTE>(i), 0, 0, 0}));
  }
}

// Sets "V" of `key` from a child process, as another program would.
bool SetFromAnotherProcess(HKEY key, BYTE value) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const BYTE data[4] = {value, 0, 0, 0};
    ::_exit(RegSetValueExW(key, u"V", 0, REG_DWORD, data, 4) == ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Values read within one FileCheckScope (a spooler call reading a printer's
// values) share one look at the hive; another process's change shows at the
// next call, with or without a scope, and a change made within a scope
// looks again first.
TEST_F(Registry, AnotherProcessesChangeShowsAtTheNextCall) {
  HKEY k = Create(kVendorKey);
  ASSERT_EQ(Set(k, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  {
    platform::FileCheckScope call;
    EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{1, 0, 0, 0}));
    ASSERT_TRUE(SetFromAnotherProcess(k, 2));
    EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{1, 0, 0, 0}));
  }
  EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{2, 0, 0, 0}));
  ASSERT_TRUE(SetFromAnotherProcess(k, 3));
  EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{3, 0, 0, 0}));
  {
    platform::FileCheckScope call;
    EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{3, 0, 0, 0}));
    ASSERT_TRUE(SetFromAnotherProcess(k, 4));
    ASSERT_EQ(Set(k, u"W", REG_DWORD, {9, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{4, 0, 0, 0}));
  }
  {
    // A later scope looks again.
    platform::FileCheckScope call;
    ASSERT_TRUE(SetFromAnotherProcess(k, 5));
    platform::FileCheckScope nested;
    EXPECT_EQ(Get(k, u"V"), (std::vector<BYTE>{5, 0, 0, 0}));
  }
}

TEST_F(Registry, ThreadsWritingAtOnceLoseNothing) {
  HKEY k = Create(kVendorKey);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([k, t] {
      for (int i = 0; i < 25; ++i) {
        std::u16string name = platform::FormatW(u"T%dV%d", t, i);
        BYTE v[4] = {static_cast<BYTE>(t), static_cast<BYTE>(i), 0, 0};
        EXPECT_EQ(RegSetValueExW(k, name.c_str(), 0, REG_DWORD, v, 4), ERROR_SUCCESS);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(k, name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
      }
    });
  }
  for (auto& t : threads) t.join();
  ReadHiveAgain();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(Get(k, platform::FormatW(u"T%dV%d", t, i).c_str()),
                (std::vector<BYTE>{static_cast<BYTE>(t), static_cast<BYTE>(i), 0, 0}));
}

TEST(RegistryWithoutSandbox, LivesInMemoryUntilReset) {
  platform::SetSandboxRoot("");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Volatile", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  BYTE v[4] = {9, 0, 0, 0};
  ASSERT_EQ(RegSetValueExW(k, u"V", 0, REG_DWORD, v, 4), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  ReadHiveAgain();
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  RegCloseKey(k);
}

}  // namespace
