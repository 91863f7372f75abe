// File version information: the version resource of the system stand-in
// USER.EXE read by path and by bare name, its fixed part, translation and
// texts; files without one; short buffers and damaged blocks never read past.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/FixtureModules.h"
#include "platform/WinBase.h"
#include "platform/WinString.h"
#include "platform/WinVersion.h"

namespace {

constexpr const char16_t* kUserExe = u"C:\\Windows\\System32\\USER.EXE";

class VersionInfo : public ktrvtest::SandboxTest {
 protected:
  static std::vector<BYTE> Block(LPCWSTR file) {
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(file, handle, size, block.data())) block.clear();
    return block;
  }
  static DWORD Translation(const std::vector<BYTE>& block) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length != 4) return 0;
    DWORD pair;
    std::memcpy(&pair, value, sizeof pair);
    return pair;
  }
  // Where a node's key starts, as UTF-16 bytes.
  static std::size_t KeyAt(const std::vector<BYTE>& block, std::u16string_view key) {
    const auto* bytes = reinterpret_cast<const BYTE*>(key.data());
    auto at = std::search(block.begin(), block.end(), bytes, bytes + key.size() * sizeof(char16_t));
    return static_cast<std::size_t>(at - block.begin());
  }
};

TEST_F(VersionInfo, FixedPartTranslationAndTexts) {
  ktrvtest::InstallUserExe(false);
  for (LPCWSTR name : {kUserExe, u"user.exe"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    const std::vector<BYTE> block = Block(name);
    ASSERT_FALSE(block.empty());
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    EXPECT_EQ(fixed.dwFileVersionMS, 0x000A0000u);
    EXPECT_EQ(fixed.dwFileVersionLS, (19041u << 16) | 1);
    EXPECT_EQ(Translation(block), 0x04E40409u);  // 0x0409 with code page 1252
    // Keys compare without case; a text's length counts its terminator.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\stringfileinfo\\040904e4\\OriginalFilename", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"USER.EXE");
    EXPECT_EQ(length, 9u);
    SetLastError(0);
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\041103A4\\OriginalFilename", &value, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  }
  // A Japanese system's USER.EXE in its place.
  ktrvtest::InstallUserExe(true);
  EXPECT_EQ(Translation(Block(kUserExe)), 0x03A40411u);
}

TEST_F(VersionInfo, FilesWithoutVersionInformation) {
  ktrvtest::InstallFile(ktrvtest::FixtureModule("KTRVTEST_RESONLY.DLL"), u"C:\\Data\\STRINGS.DLL");
  ktrvtest::InstallFile(ktrvtest::FixtureModule("KTRVTEST_COUNTER.DLL"), u"C:\\Data\\CODE.DLL");
  WriteWinFile(u"C:\\Data\\notes.txt", "not a module\n");
  struct Case {
    const char16_t* file;
    DWORD error;
  } cases[] = {
      {u"C:\\Windows\\System32\\USER.EXE", ERROR_FILE_NOT_FOUND},  // not installed here
      {u"C:\\Data\\notes.txt", ERROR_BAD_EXE_FORMAT},
      {u"C:\\Data\\CODE.DLL", ERROR_RESOURCE_DATA_NOT_FOUND},      // no resources at all
      {u"C:\\Data\\STRINGS.DLL", ERROR_RESOURCE_TYPE_NOT_FOUND},   // resources, none of them a version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.file));
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(c.file, nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
    BYTE block[64];
    SetLastError(0);
    EXPECT_FALSE(GetFileVersionInfoW(c.file, 0, sizeof block, block));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(VersionInfo, ShortBuffersAndDamagedBlocksAreNeverReadPast) {
  ktrvtest::InstallUserExe(false);
  const std::vector<BYTE> whole = Block(kUserExe);
  ASSERT_GT(whole.size(), 100u);
  LPVOID value = nullptr;
  UINT length = 0;
  // A buffer shorter than the block gets its start, the rest untouched, and
  // the root cut to it: nothing past it is found.
  for (std::size_t cut : {std::size_t{6}, std::size_t{60}, whole.size() / 2, whole.size() - 4}) {
    SCOPED_TRACE(cut);
    std::vector<BYTE> part(cut + 8, 0xAA);
    ASSERT_TRUE(GetFileVersionInfoW(kUserExe, 0, static_cast<DWORD>(cut), part.data()));
    WORD root = 0;
    std::memcpy(&root, part.data(), sizeof root);
    EXPECT_EQ(root, cut);
    EXPECT_TRUE(std::equal(part.begin() + 2, part.begin() + static_cast<std::ptrdiff_t>(cut), whole.begin() + 2));
    EXPECT_TRUE(std::all_of(part.begin() + static_cast<std::ptrdiff_t>(cut), part.end(), [](BYTE b) { return b == 0xAA; }));
    EXPECT_FALSE(VerQueryValueW(part.data(), u"\\VarFileInfo\\Translation", &value, &length));
  }
  SetLastError(0);
  BYTE tiny[5];
  EXPECT_FALSE(GetFileVersionInfoW(kUserExe, 0, sizeof tiny, tiny));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  struct Damage {
    const char* what;
    std::u16string_view key;  // of the node damaged
    std::size_t offset;       // from the node's start
    WORD word;
  } damages[] = {
      {"a child longer than its parent", u"VarFileInfo", 0, 0xFFF0},
      {"a value longer than its node", u"Translation", 2, 0x0400},
      {"a node shorter than its header", u"VarFileInfo", 0, 4},
      {"a root of another name", u"VS_VERSION_INFO", 6 + 2 * 14, u'X'},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<BYTE> block = whole;
    const std::size_t node = KeyAt(block, d.key) - 6;
    ASSERT_LT(node + d.offset + 2, block.size());
    std::memcpy(block.data() + node + d.offset, &d.word, sizeof d.word);
    SetLastError(0);
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
}

}  // namespace
