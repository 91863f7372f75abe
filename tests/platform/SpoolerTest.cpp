/*
 * Exercises the platform's print spooler through its Win32-style calls: installing drivers,
 * adding, opening and deleting printers, reading and setting printer and driver records at several
 * levels, printer data and per-handle job data, injected call and registry failures, refused
 * handles, damaged stored DEVMODEs and hive lines, and change notifications. The Spooler fixture
 * gives every test a sandbox with driver kDriver installed and printer kPrinter open as m_printer,
 * holding an A4 DEVMODE with 24 private bytes. Variable-sized answers go through Probe, which
 * checks the size-probe contract and fills slack bytes with kSentinel to catch writes past the
 * reported size. State lives in the registry hive, so ReadHiveAgain and ShutdownProcess make later
 * calls read it from the file again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinReg.h"
#include "platform/WinSpool.h"
#include "platform/WinSync.h"
#include "platform/WinString.h"

namespace {

using ktrvtest::SandboxTest;

// Drops this process's registry image (with the rest of its per-process
// state), so the next call reads the hive file again.
void ReadHiveAgain() { platform::ShutdownProcess(); }

// Driver and printer names shared by the fixture and the tests; lookups by name ignore case, but
// answers give back these spellings.
constexpr const char16_t* kDriver = u"ZEV STRATAFAX C2610";
constexpr const char16_t* kPrinter = u"Office Colour";
// The driver folder; driver records report each stored file name joined to this path.
constexpr const char16_t* kFolder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
// Key under HKEY_LOCAL_MACHINE that holds kPrinter's values; tests open it to check what the
// spooler stored.
constexpr const char16_t* kPrinterKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office Colour";
// Fill byte for buffer bytes that a call must not write.
constexpr BYTE kSentinel = 0xAA;

// Joins with one backslash, so InFolder(u"KTRV.DAT") is kFolder followed by "\KTRV.DAT".
std::u16string InFolder(std::u16string_view file) { return std::u16string(kFolder) + u"\\" + std::u16string(file); }

// A DEVMODE with a private part of `extra` bytes, each field recognisable.
std::vector<BYTE> MakeDevMode(short paper, WORD extra) {
  // Total length is sizeof(DEVMODEW) + extra, so dmSize + dmDriverExtra matches the vector's
  // length, which the tests compare against stored and returned sizes.
  std::vector<BYTE> bytes(sizeof(DEVMODEW) + extra);
  // Value-initialised, so every field not set below is zero; it is built apart and copied in
  // because the vector is longer than the struct.
  DEVMODEW dm{};
  platform::CopyText(dm.dmDeviceName, CCHDEVICENAME, kPrinter);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = extra;
  dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
  dm.dmPaperSize = paper;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  std::memcpy(bytes.data(), &dm, sizeof dm);
  // Private bytes count up from 0x30, so with extra = 24 they run 0x30 to 0x47, and a shifted or
  // cut private part fails a memcmp.
  for (WORD i = 0; i < extra; ++i) bytes[sizeof dm + i] = static_cast<BYTE>(0x30 + i);
  return bytes;
}

// Views the vector's bytes in place; the pointer stays valid only while the vector is neither
// resized nor destroyed, and the caller keeps ownership.
LPDEVMODEW AsDevMode(std::vector<BYTE>& bytes) { return reinterpret_cast<LPDEVMODEW>(bytes.data()); }

// A buffer filled through the size probe: a null buffer and one a byte too
// small must both fail and report the same size; the bytes past that size
// must keep the sentinel.
struct Probed {
  // Its byte length, storage.size() * 8, is larger than size; the bytes between them keep the
  // sentinel.
  std::vector<std::uint64_t> storage;  // 8-byte aligned
  // Bytes the call reported it needs: the part of the buffer it filled.
  DWORD size = 0;
  // Byte view of the same storage that Holds and the sentinel checks compare against.
  BYTE* Data() { return reinterpret_cast<BYTE*>(storage.data()); }
  template <class T>
  T& As() {
    // Reads the buffer's start as the record a level returns; the storage's 8-byte alignment makes
    // this fit records holding pointers.
    return *reinterpret_cast<T*>(Data());
  }
  // True when [p, p + bytes) lies inside the filled part of the buffer.
  bool Holds(const void* p, std::size_t bytes) {
    auto b = static_cast<const BYTE*>(p);
    // Both ends must fall in the filled part: with size 100, 12 bytes at Data() + 90 fail, since
    // 102 is past 100.
    return b >= Data() && b + bytes <= Data() + size;
  }
  // A null pointer fails; the length counts the terminator, so u"RAW" needs 8 bytes.
  bool HoldsText(LPCWSTR s) { return s && Holds(s, (std::u16string_view(s).size() + 1) * sizeof(WCHAR)); }
};

using Getter = std::function<BOOL(LPBYTE, DWORD, LPDWORD)>;

// Three calls: with no buffer, with one byte too few, and with the whole buffer; the first two
// must fail with ERROR_INSUFFICIENT_BUFFER.
Probed Probe(const Getter& get) {
  Probed out;
  DWORD needed = 0;
  EXPECT_FALSE(get(nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A size of zero would leave nothing to check and make the short call below meaningless.
  EXPECT_GT(needed, 0u);
  // floor(needed / 8) + 4 words leave 25 to 32 slack bytes: needed = 300 gives 41 words, 328
  // bytes, 28 of slack.
  out.storage.assign(needed / 8 + 4, 0);
  // Sentinel fill before the short call, so whatever it writes can be told apart.
  std::memset(out.Data(), kSentinel, out.storage.size() * 8);
  DWORD again = 0;
  // One byte short must still fail and report the same size, which shows the reported size is
  // exact and not a rough upper bound.
  EXPECT_FALSE(get(out.Data(), needed - 1, &again));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(again, needed);
  // Refilled so the check after the last call sees only what that call wrote.
  std::memset(out.Data(), kSentinel, out.storage.size() * 8);
  // The whole storage is offered, not just needed bytes, so a call writing past its reported size
  // is caught below.
  EXPECT_TRUE(get(out.Data(), static_cast<DWORD>(out.storage.size() * 8), &again));
  EXPECT_EQ(again, needed);
  out.size = needed;
  // Every byte from needed to the end must still be the sentinel; the index is printed on failure.
  for (std::size_t i = needed; i < out.storage.size() * 8; ++i) EXPECT_EQ(out.Data()[i], kSentinel) << i;
  return out;
}

// Walks a list of strings ended by an empty one: "A\0B\0\0" gives {"A", "B"}; a null pointer or an
// empty first string gives an empty list.
std::vector<std::u16string> SplitMulti(LPCWSTR s) {
  std::vector<std::u16string> list;
  for (; s && *s; s += std::u16string_view(s).size() + 1) list.emplace_back(s);
  return list;
}

// Fixture holding the sandbox, the installed driver and the open printer that every test in this
// file starts from.
class Spooler : public SandboxTest {
 protected:
  // The sandbox comes first; the driver is installed before the printer because AddPrinter with an
  // unknown driver fails with ERROR_UNKNOWN_PRINTER_DRIVER.
  void SetUp() override {
    SandboxTest::SetUp();
    InstallDriver(kDriver);
    // Kept as the expected bytes of the stored global DEVMODE, compared against in several tests.
    m_devMode = MakeDevMode(DMPAPER_A4, 24);
    m_printer = AddPrinter(kPrinter, kDriver, &m_devMode);
    ASSERT_NE(m_printer, nullptr);
  }
  // Tests that close m_printer themselves set it to null, so it is closed only if still open;
  // faults are cleared so none reach the next test.
  void TearDown() override {
    if (m_printer) ClosePrinter(m_printer);
    platform::ClearFaults();
    SandboxTest::TearDown();
  }

  // Adds a level-3 driver record; the registry keeps only bare file names (the stage folders are
  // dropped) and driver records report them inside kFolder.
  static void InstallDriver(std::u16string name) {
    // The literal's own terminator follows the written one, so the list ends in two.
    const char16_t files[] = u"C:\\stage\\KTRVRES.DLL\0KTRV.INI\0";  // ends in two terminators
    // Building dependent with std::size(files) keeps the embedded and trailing nulls that a plain
    // C-string constructor would cut off at the first one.
    std::u16string env = u"Windows x64", driver = u"C:\\stage\\KTRV_GR.DLL", data = u"KTRV.DAT",
                   config = InFolder(u"KTRV_UI.DLL"), help = u"D:\\help\\KTRV.HLP", dependent(files, std::size(files)),
                   type = u"RAW";
    // Every pointer points into the local strings above, which live until the call returns;
    // cVersion 3 puts the driver under the Version-3 key.
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = env.data();
    info.pDriverPath = driver.data();
    info.pDataFile = data.data();
    info.pConfigFile = config.data();
    info.pHelpFile = help.data();
    info.pDependentFiles = dependent.data();
    info.pDefaultDataType = type.data();
    // On failure the last error is streamed into the message.
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  }

  // Adds a local printer on port USB001 with the winprint processor and RAW data; a null devMode
  // stores no default DEVMODE. Returns the handle, or null with the last error set.
  static HANDLE AddPrinter(std::u16string name, std::u16string driver, std::vector<BYTE>* devMode) {
    std::u16string port = u"USB001", processor = u"winprint", type = u"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = type.data();
    info.pDevMode = devMode ? AsDevMode(*devMode) : nullptr;
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    // Strings are taken by value so data() gives the writable LPWSTR fields need, valid during
    // this call.
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }

  Probed GetPrinter(DWORD level) {
    // The lambda captures level by reference, which holds because Probe calls it only before
    // returning.
    return Probe([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(m_printer, level, b, n, need); });
  }
  Probed GetDriver(DWORD level) {
    // A null environment asks for the driver of the default environment.
    return Probe(
        [&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverW(m_printer, nullptr, level, b, n, need); });
  }

  // Handle opened by SetUp; null after a test closes it itself.
  HANDLE m_printer = nullptr;
  // The DEVMODE given to AddPrinter, byte for byte.
  std::vector<BYTE> m_devMode;
};

TEST_F(Spooler, Level2RecordIsPackedIntoTheCallersBuffer) {
  // Level 2 packs the record first and its strings and DEVMODE after it in the caller's buffer.
  Probed got = GetPrinter(2);
  auto& info = got.As<PRINTER_INFO_2W>();
  // A local printer has no server name: null, not an empty string.
  EXPECT_EQ(info.pServerName, nullptr);
  // Fields never set come back as empty strings, not null, so callers can read each one.
  struct Text {
    const char* field;
    LPWSTR value;
    const char16_t* want;
  } texts[] = {
      {"pPrinterName", info.pPrinterName, kPrinter},
      {"pShareName", info.pShareName, u""},
      {"pPortName", info.pPortName, u"USB001"},
      {"pDriverName", info.pDriverName, kDriver},
      {"pComment", info.pComment, u""},
      {"pLocation", info.pLocation, u""},
      {"pSepFile", info.pSepFile, u""},
      {"pPrintProcessor", info.pPrintProcessor, u"winprint"},
      {"pDatatype", info.pDatatype, u"RAW"},
      {"pParameters", info.pParameters, u""},
  };
  for (auto& t : texts) {
    SCOPED_TRACE(t.field);
    // ASSERT, so a pointer outside the buffer stops before it is read.
    ASSERT_TRUE(got.HoldsText(t.value));
    EXPECT_EQ(std::u16string(t.value), t.want);
  }
  EXPECT_EQ(info.Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));
  EXPECT_EQ(info.Status, 0u);
  EXPECT_EQ(info.cJobs, 0u);
  ASSERT_NE(info.pDevMode, nullptr);
  // The DEVMODE is placed on an 8-byte boundary inside the buffer.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.pDevMode) % 8, 0u);
  ASSERT_TRUE(got.Holds(info.pDevMode, m_devMode.size()));
  // All of it, the 24 private bytes included, must match what AddPrinter stored.
  EXPECT_EQ(std::memcmp(info.pDevMode, m_devMode.data(), m_devMode.size()), 0);
  // Strings and DEVMODE do not overlap the record or each other: the DEVMODE
  // is intact after all strings were written, and the record comes first.
  for (auto& t : texts) EXPECT_GE(reinterpret_cast<BYTE*>(t.value), got.Data() + sizeof(PRINTER_INFO_2W));
}

TEST_F(Spooler, PrintersLiveInThePlatformsRegistryPlaces) {
  HKEY key = nullptr;
  // The key is named after the printer, under Control\Print\Printers.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrinterKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  WCHAR text[64];
  // Byte size of the buffer: RegQueryValueExW takes bytes, not characters.
  DWORD bytes = sizeof text;
  ASSERT_EQ(RegQueryValueExW(key, u"Printer Driver", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), kDriver);
  DWORD type = 0;
  // Without a buffer the query gives only the type and size; the size is the whole DEVMODE with
  // its private part.
  ASSERT_EQ(RegQueryValueExW(key, u"Default DevMode", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(bytes, m_devMode.size());
  RegCloseKey(key);

  // Drivers are kept per environment and version, then under their name.
  std::u16string driverKey =
      u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\" +
      std::u16string(kDriver);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, driverKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  struct Stored {
    const char16_t* value;
    const char16_t* want;
  } stored[] = {{u"Driver", u"KTRV_GR.DLL"}, {u"Data File", u"KTRV.DAT"}, {u"Configuration File", u"KTRV_UI.DLL"},
                {u"Help File", u"KTRV.HLP"}, {u"Datatype", u"RAW"},       {u"Monitor", u""}};
  for (auto& s : stored) {
    // Reset on every pass, since each query overwrites bytes with the size of the value it read.
    bytes = sizeof text;
    ASSERT_EQ(RegQueryValueExW(key, s.value, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &bytes), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), s.want) << platform::Utf16ToUtf8(s.value);
  }
  bytes = sizeof text;
  ASSERT_EQ(RegQueryValueExW(key, u"Dependent Files", nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // The dependent files come back as a multi-string of bare names, in the order given.
  EXPECT_EQ(SplitMulti(text), (std::vector<std::u16string>{u"KTRVRES.DLL", u"KTRV.INI"}));
  RegCloseKey(key);

  // The state is in the hive, not in this process: a fresh image finds it.
  ReadHiveAgain();
  HANDLE again = nullptr;
  // A fresh image finds the printer through a name in another case.
  ASSERT_TRUE(OpenPrinterW(u"OFFICE COLOUR", &again, nullptr));
  Probed got = Probe([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(again, 2, b, n, need); });
  EXPECT_EQ(std::u16string(got.As<PRINTER_INFO_2W>().pPrinterName), kPrinter);  // the stored spelling
  ClosePrinter(again);
}

TEST_F(Spooler, Levels1And8AndThePerUserLevel9) {
  Probed one = GetPrinter(1);
  auto& info1 = one.As<PRINTER_INFO_1W>();
  ASSERT_TRUE(one.HoldsText(info1.pName) && one.HoldsText(info1.pDescription) && one.HoldsText(info1.pComment));
  EXPECT_EQ(std::u16string(info1.pName), kPrinter);
  // The description is the printer name, the driver name and an empty third part, joined by
  // commas.
  EXPECT_EQ(std::u16string(info1.pDescription), std::u16string(kPrinter) + u"," + kDriver + u",");

  Probed eight = GetPrinter(8);
  // Level 8 hands the global DEVMODE, the one stored with the printer.
  LPDEVMODEW global = eight.As<PRINTER_INFO_8W>().pDevMode;
  ASSERT_TRUE(eight.Holds(global, m_devMode.size()));
  EXPECT_EQ(std::memcmp(global, m_devMode.data(), m_devMode.size()), 0);

  Probed nine = GetPrinter(9);
  // No per-user DEVMODE is reported until one is set.
  EXPECT_EQ(nine.As<PRINTER_INFO_9W>().pDevMode, nullptr);

  // With 5 private bytes the stored length must come back exactly, with no rounding.
  std::vector<BYTE> mine = MakeDevMode(DMPAPER_LETTER, 5);  // odd length
  PRINTER_INFO_9W set9{AsDevMode(mine)};
  // SetPrinterW with command 0 stores the record at the given level.
  ASSERT_TRUE(SetPrinterW(m_printer, 9, reinterpret_cast<LPBYTE>(&set9), 0));
  nine = GetPrinter(9);
  LPDEVMODEW user = nine.As<PRINTER_INFO_9W>().pDevMode;
  ASSERT_TRUE(nine.Holds(user, mine.size()));
  EXPECT_EQ(std::memcmp(user, mine.data(), mine.size()), 0);
  eight = GetPrinter(8);
  EXPECT_EQ(eight.As<PRINTER_INFO_8W>().pDevMode->dmPaperSize, DMPAPER_A4);  // the global one is untouched

  HKEY perUser = nullptr;
  // The per-user copy is a value named after the printer under
  // HKEY_CURRENT_USER\Printers\DevModePerUser.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, KEY_READ, &perUser), ERROR_SUCCESS);
  DWORD bytes = 0;
  // Only the size is asked for; it must be the whole DEVMODE with its 5 private bytes.
  EXPECT_EQ(RegQueryValueExW(perUser, kPrinter, nullptr, nullptr, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, mine.size());
  RegCloseKey(perUser);

  // Setting level 9 with a null DEVMODE clears the user's own copy.
  set9.pDevMode = nullptr;
  ASSERT_TRUE(SetPrinterW(m_printer, 9, reinterpret_cast<LPBYTE>(&set9), 0));
  EXPECT_EQ(GetPrinter(9).As<PRINTER_INFO_9W>().pDevMode, nullptr);

  // Level 8 replaces the global DEVMODE, which level 2 then reports.
  PRINTER_INFO_8W set8{AsDevMode(mine)};
  ASSERT_TRUE(SetPrinterW(m_printer, 8, reinterpret_cast<LPBYTE>(&set8), 0));
  EXPECT_EQ(GetPrinter(2).As<PRINTER_INFO_2W>().pDevMode->dmPaperSize, DMPAPER_LETTER);
}

TEST_F(Spooler, SetPrinterLevel2UpdatesTheRecord) {
  // A second installed driver gives the changed driver name below a valid target.
  InstallDriver(u"Other Driver");
  Probed got = GetPrinter(2);
  auto& info = got.As<PRINTER_INFO_2W>();
  // The record just read is edited in place and handed back; the new fields point into these local
  // strings.
  std::u16string port = u"LPT1:", driver = u"Other Driver", comment = u"2nd floor", renamed = u"Renamed";
  info.pPortName = port.data();
  info.pDriverName = driver.data();
  info.pComment = comment.data();
  info.pPrinterName = renamed.data();  // the name is not changed this way
  info.Attributes |= PRINTER_ATTRIBUTE_SHARED;
  info.pDevMode = nullptr;  // keeps the stored DEVMODE
  // The whole record buffer is passed, its other pointers still pointing into the same buffer.
  ASSERT_TRUE(SetPrinterW(m_printer, 2, got.Data(), 0));

  Probed now = GetPrinter(2);
  auto& after = now.As<PRINTER_INFO_2W>();
  // Other fields take the new values; the name keeps the stored one.
  EXPECT_EQ(std::u16string(after.pPrinterName), kPrinter);
  EXPECT_EQ(std::u16string(after.pPortName), port);
  EXPECT_EQ(std::u16string(after.pDriverName), driver);
  EXPECT_EQ(std::u16string(after.pComment), comment);
  EXPECT_EQ(after.Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED));
  ASSERT_NE(after.pDevMode, nullptr);
  EXPECT_EQ(std::memcmp(after.pDevMode, m_devMode.data(), m_devMode.size()), 0);

  // A driver that was never installed is refused and the record is given back unchanged for the
  // next calls.
  std::u16string unknown = u"No Such Driver";
  after.pDriverName = unknown.data();
  EXPECT_FALSE(SetPrinterW(m_printer, 2, now.Data(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  // Level 2 with a nonzero command is refused with ERROR_INVALID_PRINTER_COMMAND.
  EXPECT_FALSE(SetPrinterW(m_printer, 2, now.Data(), 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_COMMAND));
  // Level 5 is not one SetPrinterW takes.
  EXPECT_FALSE(SetPrinterW(m_printer, 5, now.Data(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(Spooler, DriverLevelsGiveFullPathsInTheDriverFolder) {
  Probed one = GetDriver(1);
  // Level 1 carries only the driver name.
  EXPECT_EQ(std::u16string(one.As<DRIVER_INFO_1W>().pName), kDriver);

  // Levels 2 and 3 share the leading fields checked below.
  for (DWORD level : {2u, 3u}) {
    SCOPED_TRACE(level);
    Probed got = GetDriver(level);
    auto& info = got.As<DRIVER_INFO_3W>();  // level 2 is the start of level 3
    EXPECT_EQ(info.cVersion, 3u);
    struct Text {
      const char* field;
      LPWSTR value;
      std::u16string want;
    } texts[] = {
        {"pName", info.pName, kDriver},
        {"pEnvironment", info.pEnvironment, u"Windows x64"},
        {"pDriverPath", info.pDriverPath, InFolder(u"KTRV_GR.DLL")},
        {"pDataFile", info.pDataFile, InFolder(u"KTRV.DAT")},
        {"pConfigFile", info.pConfigFile, InFolder(u"KTRV_UI.DLL")},
    };
    for (auto& t : texts) {
      SCOPED_TRACE(t.field);
      ASSERT_TRUE(got.HoldsText(t.value));
      EXPECT_EQ(std::u16string(t.value), t.want);
    }
    // Level 2 is exactly the record plus each string with its terminator and no padding: u"Windows
    // x64" alone takes (11 + 1) * 2 = 24 bytes.
    if (level == 2) {
      EXPECT_EQ(
          got.size, sizeof(DRIVER_INFO_2W) + [&] {
            std::size_t n = 0;
            for (auto& t : texts) n += (t.want.size() + 1) * sizeof(WCHAR);
            return n;
          }());
      // Level 2 has none of the level-3 fields checked below.
      continue;
    }
    // The help file is reported in the driver folder like the others, though it was given on
    // another drive.
    ASSERT_TRUE(got.HoldsText(info.pHelpFile));
    EXPECT_EQ(std::u16string(info.pHelpFile), InFolder(u"KTRV.HLP"));
    // No monitor was given: an empty string, which must not be null since it is read here.
    EXPECT_EQ(std::u16string(info.pMonitorName), u"");
    EXPECT_EQ(std::u16string(info.pDefaultDataType), u"RAW");
    std::vector<std::u16string> dependent = SplitMulti(info.pDependentFiles);
    EXPECT_EQ(dependent, (std::vector<std::u16string>{InFolder(u"KTRVRES.DLL"), InFolder(u"KTRV.INI")}));
    // Starts at 1 for the list's closing terminator: two paths of a and b units need a + 1 + b + 1
    // + 1 units.
    std::size_t units = 1;
    for (auto& d : dependent) units += d.size() + 1;
    EXPECT_TRUE(got.Holds(info.pDependentFiles, units * sizeof(WCHAR)));  // the final terminator too
  }

  // The driver folder is read through the same size probe as the records.
  Probed folder = Probe(
      [](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, n, need); });
  EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(folder.Data())), kFolder);
  // The folder exists in the sandbox, not just as a name.
  EXPECT_TRUE(WinFileExists(kFolder));
  DWORD needed = 0;
  // An environment other than the installed one is refused.
  EXPECT_FALSE(GetPrinterDriverW(m_printer, u"Windows NT x86", 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
  // Level 4 is not a driver level this call takes.
  EXPECT_FALSE(GetPrinterDriverW(m_printer, nullptr, 4, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
}

TEST_F(Spooler, PrinterDataRoundTrip) {
  // The data calls return their error code directly rather than through GetLastError.
  DWORD number = 0x2B;
  const char16_t text[] = u"KTRVS%s.DLL";
  // The literal adds its own terminator after these; the size below drops one char16_t, so the
  // stored value ends "Letter\0\0".
  const char16_t multi[] = u"A4\0Letter\0\0";
  const BYTE binary[] = {0, 1, 2, 0xFF, 0};
  struct Case {
    const char16_t* name;
    DWORD type;
    const void* data;
    DWORD bytes;
  } cases[] = {
      {u"DeviceOption", REG_DWORD, &number, sizeof number},
      {u"StringResDLL", REG_SZ, text, sizeof text},
      {u"Forms", REG_MULTI_SZ, multi, sizeof multi - sizeof(char16_t)},
      {u"Blob", REG_BINARY, binary, sizeof binary},
  };
  // All values are written first, then each is read back with the same probe pattern.
  for (auto& c : cases)
    ASSERT_EQ(SetPrinterDataW(m_printer, c.name, c.type, static_cast<LPBYTE>(const_cast<void*>(c.data)), c.bytes),
              static_cast<DWORD>(ERROR_SUCCESS));
  for (auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.name));
    DWORD type = 0, needed = 0;
    // With no buffer the call gives ERROR_MORE_DATA and the exact size.
    EXPECT_EQ(GetPrinterDataW(m_printer, c.name, &type, nullptr, 0, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(needed, c.bytes);
    // Four bytes more than the value, all sentinel, so a write past it shows at buf[c.bytes].
    std::vector<BYTE> buf(c.bytes + 4, kSentinel);
    needed = 0;
    // One byte short must also give ERROR_MORE_DATA and the same size.
    EXPECT_EQ(GetPrinterDataW(m_printer, c.name, &type, buf.data(), c.bytes - 1, &needed),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(needed, c.bytes);
    EXPECT_EQ(GetPrinterDataW(m_printer, c.name, &type, buf.data(), static_cast<DWORD>(buf.size()), &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(needed, c.bytes);
    // Type, size and bytes come back as written.
    EXPECT_EQ(std::memcmp(buf.data(), c.data, c.bytes), 0);
    EXPECT_EQ(buf[c.bytes], kSentinel);
  }
  // Names ignore case; a missing value is not the same as a small buffer.
  DWORD type = 0, needed = 0;
  BYTE four[4];
  // Found through a name in lower case.
  EXPECT_EQ(GetPrinterDataW(m_printer, u"deviceoption", &type, four, 4, &needed), static_cast<DWORD>(ERROR_SUCCESS));
  // A missing value gives ERROR_FILE_NOT_FOUND whether or not a buffer is given.
  EXPECT_EQ(GetPrinterDataW(m_printer, u"Nothing", &type, four, 4, &needed), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrinterDataW(m_printer, u"Nothing", &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The values sit under the printer's key, where tools can see them.
  HKEY key = nullptr;
  // The values live in the PrinterDriverData subkey of the printer's key.
  std::u16string dataKey = std::u16string(kPrinterKey) + u"\\PrinterDriverData";
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, dataKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD stored = 0, bytes = sizeof stored;
  EXPECT_EQ(RegQueryValueExW(key, u"DeviceOption", nullptr, nullptr, reinterpret_cast<LPBYTE>(&stored), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(stored, number);
  RegCloseKey(key);

  // Deletion ignores case too; a second delete finds nothing.
  EXPECT_EQ(DeletePrinterDataW(m_printer, u"DEVICEOPTION"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(DeletePrinterDataW(m_printer, u"DeviceOption"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A deleted value reads as missing.
  EXPECT_EQ(GetPrinterDataW(m_printer, u"DeviceOption", &type, four, 4, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A job's own value on one handle: read through that handle in place of the
// stored one (names ignoring case, the size probe as for stored values),
// never written to the printer, unseen by other handles, gone with its handle.
TEST_F(Spooler, JobPrinterDataStaysWithItsHandle) {
  // The printer stores 1; the job's own value is 0, so the two can be told apart.
  DWORD stored = 1, own = 0;
  ASSERT_EQ(SetPrinterDataW(m_printer, u"DrvComp", REG_DWORD, reinterpret_cast<LPBYTE>(&stored), sizeof stored),
            static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE job = nullptr;
  std::u16string name(kPrinter);
  // A second handle to the same printer, used as the job's handle.
  ASSERT_TRUE(OpenPrinterW(name.data(), &job, nullptr));
  // Names a value already stored on the printer, in another case, so it stands in place of the
  // stored one on this handle.
  ASSERT_EQ(platform::SetJobPrinterData(job, u"drvcomp", REG_DWORD, &own, sizeof own),
            static_cast<DWORD>(ERROR_SUCCESS));
  const char16_t text[] = u"KTRVTEST.DLL";
  ASSERT_EQ(platform::SetJobPrinterData(job, u"OnlyForTheJob", REG_SZ, text, sizeof text),
            static_cast<DWORD>(ERROR_SUCCESS));

  // Probes for the size and then reads into a vector of exactly that size; any error other than
  // ERROR_MORE_DATA from the probe is returned as it is.
  auto read = [](HANDLE h, LPCWSTR value, DWORD* type, std::vector<BYTE>* data) {
    DWORD needed = 0;
    DWORD e = GetPrinterDataW(h, value, type, nullptr, 0, &needed);
    if (e != ERROR_MORE_DATA) return e;
    data->assign(needed, kSentinel);
    return GetPrinterDataW(h, value, type, data->data(), needed, &needed);
  };
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(read(job, u"DrvComp", &type, &data), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  ASSERT_EQ(data.size(), sizeof own);
  EXPECT_EQ(std::memcmp(data.data(), &own, sizeof own), 0);
  // A value that exists only on the job's handle is found there.
  ASSERT_EQ(read(job, u"OnlyForTheJob", &type, &data), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::memcmp(data.data(), text, sizeof text), 0);

  // The printer and its other handles keep the stored values.
  ASSERT_EQ(read(m_printer, u"DrvComp", &type, &data), static_cast<DWORD>(ERROR_SUCCESS));
  // The printer's own handle still reads the stored 1.
  EXPECT_EQ(std::memcmp(data.data(), &stored, sizeof stored), 0);
  // The job-only value is not seen on another handle.
  EXPECT_EQ(read(m_printer, u"OnlyForTheJob", &type, &data), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // After reloading the hive the stored value is still 1, so the job's value never reached it.
  ReadHiveAgain();
  HANDLE later = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &later, nullptr));
  ASSERT_EQ(read(later, u"DrvComp", &type, &data), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::memcmp(data.data(), &stored, sizeof stored), 0);
  ClosePrinter(later);

  // Gone with the handle; a handle that is not open is refused.
  ASSERT_TRUE(ClosePrinter(job));
  // Once the handle is closed its job data cannot be set: ERROR_INVALID_HANDLE.
  EXPECT_EQ(platform::SetJobPrinterData(job, u"DrvComp", REG_DWORD, &own, sizeof own),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Null data with a nonzero size is refused before anything is stored.
  EXPECT_EQ(platform::SetJobPrinterData(m_printer, u"DrvComp", REG_DWORD, nullptr, 4),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Each call named in the fault table fails once, after `skip` good calls,
// with the chosen error, and then works again.
TEST_F(Spooler, InjectedFaultsFailTheNamedCall) {
  DWORD value = 1;
  // Stores V so the data calls below have a value to read and overwrite.
  SetPrinterDataW(m_printer, u"V", REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4);
  // Puts a data call's returned code in the last error, so every case reports its error the same
  // way.
  auto dataResult = [](DWORD r) {
    SetLastError(r);
    return r == ERROR_SUCCESS;
  };
  struct Case {
    const char* api;
    DWORD error;
    std::function<bool()> call;  // true on success; the error in GetLastError
  } cases[] = {
      {"GetPrinterDataW", ERROR_ACCESS_DENIED,
       [&] {
         DWORD type, needed;
         BYTE b[4];
         // A four-byte buffer holds the stored DWORD.
         return dataResult(GetPrinterDataW(m_printer, u"V", &type, b, 4, &needed));
       }},
      {"SetPrinterDataW", ERROR_NOT_ENOUGH_MEMORY,
       [&] { return dataResult(SetPrinterDataW(m_printer, u"V", REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4)); }},
      {"GetPrinterW", ERROR_OUTOFMEMORY,
       [&] {
         BYTE b[4096];
         DWORD needed;
         // 4096 bytes is room enough for the level-2 record on a good call.
         return GetPrinterW(m_printer, 2, b, sizeof b, &needed) != FALSE;
       }},
      {"GetPrinterDriverW", ERROR_READ_FAULT,
       [&] {
         BYTE b[4096];
         DWORD needed;
         return GetPrinterDriverW(m_printer, nullptr, 3, b, sizeof b, &needed) != FALSE;
       }},
      {"OpenPrinterW", ERROR_ACCESS_DENIED,
       [&] {
         // OpenPrinterW's error is saved because ClosePrinter on success may change the last
         // error.
         HANDLE h = nullptr;
         BOOL ok = OpenPrinterW(kPrinter, &h, nullptr);
         DWORD e = GetLastError();
         if (ok) ClosePrinter(h);
         SetLastError(e);
         return ok != FALSE;
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.api);
    // Three calls per case: a good one, the injected failure with its error, and a good one after.
    platform::InjectFault(c.api, c.error, 1, 1);
    EXPECT_TRUE(c.call());
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(c.call());
  }
}

// A registry that denies a key, or cannot read a value or list a key's
// subkeys, fails the spooler's call with that cause: never an answer of a
// printer or driver that is not there, nor a shorter list.
TEST_F(Spooler, RegistryFailuresFailTheCallWithTheirCause) {
  DWORD value = 1;
  ASSERT_EQ(SetPrinterDataW(m_printer, u"V", REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4), ERROR_SUCCESS);
  // An 8-byte-aligned buffer of 8192 bytes shared by every call.
  std::vector<std::uint64_t> storage(1024);
  auto* buffer = reinterpret_cast<BYTE*>(storage.data());
  const DWORD size = static_cast<DWORD>(storage.size() * 8);
  // Each call is true only for its whole answer; false with its last error.
  struct Call {
    const char* name;
    std::function<bool()> run;
  } calls[] = {
      {"OpenPrinterW",
       [&] {
         HANDLE h = nullptr;
         // Succeeds only if the printer opens; the handle is closed at once.
         if (!OpenPrinterW(kPrinter, &h, nullptr)) return false;
         ClosePrinter(h);
         return true;
       }},
      {"GetPrinterW",
       [&] {
         DWORD needed = 0;
         // Success alone is not enough: the record must also name the installed driver.
         return GetPrinterW(m_printer, 2, buffer, size, &needed) &&
                std::u16string_view(reinterpret_cast<PRINTER_INFO_2W*>(buffer)->pDriverName) == kDriver;
       }},
      {"GetPrinterDriverW",
       [&] {
         DWORD needed = 0;
         return GetPrinterDriverW(m_printer, nullptr, 3, buffer, size, &needed) &&
                std::u16string_view(reinterpret_cast<DRIVER_INFO_3W*>(buffer)->pName) == kDriver;
       }},
      {"GetPrinterDataW",
       [&] {
         DWORD type = 0, needed = 0, got = 0;
         const DWORD e = GetPrinterDataW(m_printer, u"V", &type, reinterpret_cast<LPBYTE>(&got), 4, &needed);
         // The data call's returned code is moved to the last error so the check below reads it
         // the same way as the others.
         SetLastError(e);
         return e == ERROR_SUCCESS && got == 1;
       }},
      {"EnumPrintersW",
       [&] {
         DWORD needed = 0, returned = 0;
         // The enumeration must return exactly the one printer; fewer counts as not whole.
         return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer, size, &needed, &returned) && returned == 1;
       }},
  };
  // One failing registry call per pass, each with its own cause.
  const std::pair<const char*, DWORD> faults[] = {
      {"RegOpenKeyExW", ERROR_ACCESS_DENIED}, {"RegQueryValueExW", ERROR_CANTREAD}, {"RegEnumKeyExW", ERROR_CANTREAD}};
  for (const auto& [api, error] : faults) {
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(call.name) + " with " + api + " failing");
      // The fault is armed for this run only; ClearFaults below removes it before the second run.
      platform::InjectFault(api, error, 0, -1);
      // Cleared so a stale error cannot pass for the injected cause.
      SetLastError(0);
      const bool whole = call.run();
      const DWORD cause = GetLastError();
      platform::ClearFaults();
      // A whole answer is allowed under the fault; only a false result must carry the injected
      // error.
      if (!whole) {
        EXPECT_EQ(cause, error);
      }
      // Without the fault the same call must give its whole answer.
      EXPECT_TRUE(call.run()) << "and without the fault";
    }
  }
}

TEST_F(Spooler, UnknownPrintersAndDriversAndDuplicates) {
  // Preset to a non-null value so the test can see that a failed open sets it to null.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(OpenPrinterW(u"Nobody", &h, nullptr));
  // An unknown name gives ERROR_INVALID_PRINTER_NAME.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(h, nullptr);
  // A backslash would reach another registry key.
  EXPECT_FALSE(OpenPrinterW(u"Office Colour\\PrinterDriverData", &h, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // A name with relative path parts is refused when adding as well.
  EXPECT_EQ(AddPrinter(u"..\\..\\Evil", kDriver, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));

  // Adding with a driver never installed is refused.
  EXPECT_EQ(AddPrinter(u"Second", u"No Such Driver", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  // The same name in another case counts as the existing printer.
  EXPECT_EQ(AddPrinter(u"office colour", kDriver, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));

  // A printer without a DEVMODE reports none.
  HANDLE plain = AddPrinter(u"Plain", kDriver, nullptr);
  ASSERT_NE(plain, nullptr);
  Probed got = Probe([&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(plain, 2, b, n, need); });
  // No DEVMODE was given, so level 2 reports null.
  EXPECT_EQ(got.As<PRINTER_INFO_2W>().pDevMode, nullptr);
  // The handle outlives the deletion: reading through it fails with ERROR_INVALID_PRINTER_NAME,
  // closing it still succeeds.
  EXPECT_TRUE(DeletePrinter(plain));
  // got.size is passed as both the buffer size and the output size.
  EXPECT_FALSE(GetPrinterW(plain, 2, got.Data(), got.size, &got.size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_TRUE(ClosePrinter(plain));
  EXPECT_FALSE(OpenPrinterW(u"Plain", &h, nullptr));
  HKEY key = nullptr;
  // The printer's key is gone from the registry.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Plain", 0,
                          KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Spooler, ClosedAndBogusHandlesAreRefused) {
  HANDLE closed = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &closed, nullptr));
  ASSERT_TRUE(ClosePrinter(closed));
  // A kernel file handle from the same platform, not a printer handle.
  HANDLE file = CreateFileW(u"C:\\x.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A closed printer handle, a file handle, null and a made-up value; each must be refused by
  // every printer call.
  for (HANDLE h : {closed, file, static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x5C000004)}) {
    BYTE b[256];
    DWORD needed = 0, type = 0;
    // A valid level-8 record, so only the handle can be the reason SetPrinterW fails.
    PRINTER_INFO_8W eight{AsDevMode(m_devMode)};
    // Cleared so each failure must set ERROR_INVALID_HANDLE itself.
    SetLastError(0);
    EXPECT_FALSE(GetPrinterW(h, 2, b, sizeof b, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&eight), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, b, sizeof b, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetPrinterDataW(h, u"V", &type, b, sizeof b, &needed), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetPrinterDataW(h, u"V", REG_BINARY, b, 1), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(DeletePrinterDataW(h, u"V"), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeletePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Closing is refused too, not counted as already done.
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // The printer calls left the file handle open, so it still closes.
  EXPECT_TRUE(CloseHandle(file));  // the kernel handle was not touched
}

// A stored DEVMODE whose sizes disagree with its length (or that is no
// binary value) is handed as its public part alone: callers would read past
// a copy of what is stored, and where its driver's part ends is not known.
// The public part is zero-filled to its size, and to the least DEVMODE; a
// value too short to hold the sizes is none. The user's own is read so too.
TEST_F(Spooler, AStoredDevModeWithWrongSizesIsHandedAsItsPublicPart) {
  HKEY key = nullptr, perUser = nullptr;
  // Write access, to overwrite the printer's Default DevMode.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrinterKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Created if missing, since this test has not set a per-user DEVMODE.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &perUser, nullptr),
            ERROR_SUCCESS);
  // Size of the whole public DEVMODE.
  constexpr WORD kPublic = sizeof(DEVMODEW);
  // The least DEVMODE handed: through dmFields.
  constexpr WORD kLeast = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
  struct Case {
    const char* what;
    std::size_t cut;  // bytes dropped from the end
    WORD extraDelta;  // added to dmDriverExtra
    WORD size;        // dmSize, 0: as made
    DWORD type;
    WORD handedSize;  // 0: none handed
  } cases[] = {
      {"truncated", 10, 0, 0, REG_BINARY, kPublic},
      {"extra too large", 0, 100, 0, REG_BINARY, kPublic},
      {"extra too small", 0, static_cast<WORD>(-1), 0, REG_BINARY, kPublic},
      {"public size past what is stored", 0, 0, 4000, REG_BINARY, 4000},
      {"public size below the least", 0, 0, 12, REG_BINARY, kLeast},
      {"not binary", 0, 0, 0, REG_SZ, kPublic},
      {"shorter than the sizes", m_devMode.size() - 40, 0, 0, REG_BINARY, 0},
      {"whole", 0, 0, 0, REG_BINARY, kPublic},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> bad = m_devMode;
    // The cast keeps the sum in a WORD, which gives the wraparound above.
    AsDevMode(bad)->dmDriverExtra = static_cast<WORD>(AsDevMode(bad)->dmDriverExtra + c.extraDelta);
    if (c.size) AsDevMode(bad)->dmSize = c.size;
    // Cut after the header edits so they survive; cases with no cut keep the full length.
    bad.resize(bad.size() - c.cut);
    const bool whole = std::string(c.what) == "whole";
    // The same bytes go to the global copy (level 8, the printer's key) and to the user's own
    // (level 9, the per-user key).
    for (const DWORD level : {8u, 9u}) {
      SCOPED_TRACE(level);
      ASSERT_EQ(RegSetValueExW(level == 8 ? key : perUser, level == 8 ? u"Default DevMode" : kPrinter, 0, c.type,
                               bad.data(), static_cast<DWORD>(bad.size())),
                ERROR_SUCCESS);
      Probed got = GetPrinter(level);
      LPDEVMODEW dm = level == 8 ? got.As<PRINTER_INFO_8W>().pDevMode : got.As<PRINTER_INFO_9W>().pDevMode;
      if (!c.handedSize) {
        EXPECT_EQ(dm, nullptr);
        continue;
      }
      ASSERT_NE(dm, nullptr);
      EXPECT_EQ(dm->dmSize, c.handedSize);
      // Only the whole value keeps its private part; every other case is handed with dmDriverExtra
      // 0.
      EXPECT_EQ(dm->dmDriverExtra, whole ? m_devMode.size() - kPublic : 0u);
      ASSERT_TRUE(got.Holds(dm, std::size_t{dm->dmSize} + dm->dmDriverExtra));
      // What was stored, as far as it goes; zeros past it.
      const auto* bytes = reinterpret_cast<const BYTE*>(dm);
      // Stored bytes reach only this far: for dmSize 4000 it is the stored length, for the
      // truncated case kPublic.
      const std::size_t kept = std::min<std::size_t>(bad.size(), c.handedSize);
      // Bytes before dmSize match; dmSize and dmDriverExtra are rewritten, so the comparison
      // resumes at dmFields.
      EXPECT_EQ(std::memcmp(bytes, bad.data(), offsetof(DEVMODEW, dmSize)), 0);
      EXPECT_EQ(std::memcmp(bytes + offsetof(DEVMODEW, dmFields), bad.data() + offsetof(DEVMODEW, dmFields),
                            kept - offsetof(DEVMODEW, dmFields)),
                0);
      // Everything from kept to the handed size is zero.
      for (std::size_t i = kept; i < c.handedSize; ++i) EXPECT_EQ(bytes[i], 0) << i;
      // With the full public part the paper size comes from the stored bytes.
      if (c.handedSize >= kPublic) {
        EXPECT_EQ(dm->dmPaperSize, DMPAPER_A4);
      }
    }
  }
  RegCloseKey(perUser);
  RegCloseKey(key);
}

// String values of no bytes at all (a hive may hold them) read as empty
// texts; the reader copied from no data before (found by fuzzing the hive).
// The spooler makes a printer's data key with the printer and the users'
// settings key with its parent: one renamed by a damaged line (the line still
// reads as a key in its place) is damage. The printer cannot be opened, no
// call writes over the hive, the other printers still read, and the cause
// names what is missing and what stands there instead.
TEST_F(Spooler, AKeyTheSpoolerMakesRenamedIsDamage) {
  const std::u16string other = u"Other Printer";
  // A second printer, to show that printers whose lines are intact still read.
  HANDLE second = AddPrinter(other, kDriver, nullptr);
  ASSERT_NE(second, nullptr);
  DWORD value = 7;
  // Creates the data key and the per-user key whose lines are renamed below.
  ASSERT_EQ(SetPrinterDataW(m_printer, u"DeviceOption", REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4), 0u);
  std::vector<BYTE> mine = MakeDevMode(DMPAPER_LEGAL, 3);
  PRINTER_INFO_9W set9{AsDevMode(mine)};
  ASSERT_TRUE(SetPrinterW(m_printer, 9, reinterpret_cast<LPBYTE>(&set9), 0));
  // Closed before the hive is edited; null so TearDown does not close it again.
  ClosePrinter(m_printer);
  m_printer = nullptr;
  // The hive file on the host, under the sandbox root.
  const std::string hive = Root() + "/.platform/registry.hive";
  // Kept whole to restore after the cases.
  const std::string whole = ktrvtest::ReadHostFile(hive);
  const struct {
    const char* line;
    const char* renamed;
    const char* cause;
  } cases[] = {
      {"\\PrinterDriverData]", "\\PrinterDriverDatb]",
       "\\Printers\\Office Colour\\PrinterDriverData, which the spooler makes with every printer (a damaged line "
       "renamed it: the key holds PrinterDriverDatb instead)"},
      {"[HKEY_CURRENT_USER\\Printers\\DevModePerUser]", "[HKEY_CURRENT_USER\\Printers\\DevModePerUsez]",
       "has no key HKEY_CURRENT_USER\\Printers\\DevModePerUser, which the spooler makes with it"},
  };
  // Each case edits one line of the saved text, reloads the hive and checks the outcome.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renamed);
    std::string text = whole;
    const std::size_t at = text.find(c.line);  // the first printer's
    ASSERT_NE(at, std::string::npos);
    // Replaces just that line's text, changing one character of the key name.
    text.replace(at, std::strlen(c.line), c.renamed);
    ktrvtest::WriteHostFile(hive, text);
    // Drops the image so the next call parses the edited text.
    platform::ShutdownProcess();
    HANDLE printer = nullptr;
    // Opening may succeed while the per-user key is damaged; then reading level 9 must fail
    // instead.
    BOOL opened = OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr);
    if (opened) {  // the users' key is read with their settings
      DWORD needed = 0;
      EXPECT_FALSE(GetPrinterW(printer, 9, nullptr, 0, &needed));
      ClosePrinter(printer);
    }
    // Either way the cause is ERROR_BADDB.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BADDB));
    // The hive problem text names the missing key and what stands in its place.
    EXPECT_NE(platform::RegistryHiveProblem().find(c.cause), std::string::npos) << platform::RegistryHiveProblem();
    // Another printer reads, but nothing writes over the hive.
    HANDLE two = nullptr;
    // The other printer still opens.
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(other.c_str()), &two, nullptr));
    // A write is refused with ERROR_BADDB rather than written over the damaged hive.
    EXPECT_EQ(SetPrinterDataW(two, u"DeviceOption", REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4),
              static_cast<DWORD>(ERROR_BADDB));
    ClosePrinter(two);
    // The hive file is byte for byte the damaged text.
    EXPECT_TRUE(ktrvtest::ReadHostFile(hive) == text);
  }
  // Restores the hive and reloads it, so the second printer's handle is closed against an intact
  // registry.
  ktrvtest::WriteHostFile(hive, whole);
  platform::ShutdownProcess();
  ClosePrinter(second);
}

TEST_F(Spooler, StringValuesWithoutDataReadAsEmpty) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrinterKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // REG_SZ values with null data and a length of zero.
  for (const char16_t* value : {u"Description", u"Location", u"Port"})
    ASSERT_EQ(RegSetValueExW(key, value, 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
  RegCloseKey(key);
  Probed got = GetPrinter(2);
  auto& info = got.As<PRINTER_INFO_2W>();
  // Description, Location and Port feed pComment, pLocation and pPortName, each read as an empty
  // string.
  EXPECT_EQ(std::u16string(info.pComment), u"");
  EXPECT_EQ(std::u16string(info.pLocation), u"");
  EXPECT_EQ(std::u16string(info.pPortName), u"");
}

TEST_F(Spooler, ADriverAddedAgainIsReplaced) {
  // env stays empty here; the record starts with a null environment.
  std::u16string name = kDriver, env, driver = u"NEW_GR.DLL", data = u"NEW.DAT", config = u"NEW_UI.DLL";
  // Fields in order: version, name, environment, driver path, data file, configuration file.
  DRIVER_INFO_2W info{3, name.data(), nullptr, driver.data(), data.data(), config.data()};
  // Adding the same name again replaces the record, not adding a second one.
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
  Probed got = GetDriver(3);
  auto& d = got.As<DRIVER_INFO_3W>();
  EXPECT_EQ(std::u16string(d.pDriverPath), InFolder(u"NEW_GR.DLL"));
  // The level-2 record carries no help or dependent files, so the replaced driver has none.
  EXPECT_EQ(std::u16string(d.pHelpFile), u"");
  EXPECT_TRUE(SplitMulti(d.pDependentFiles).empty());

  // A null configuration file is refused with ERROR_INVALID_PARAMETER.
  info.pConfigFile = nullptr;
  EXPECT_FALSE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Level 6 is refused as a level while the record is still invalid, so the level is checked
  // first.
  EXPECT_FALSE(AddPrinterDriverW(nullptr, 6, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  // An environment the platform does not support is refused.
  env = u"Windows IA64";
  info.pConfigFile = config.data();
  info.pEnvironment = env.data();
  EXPECT_FALSE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));
}

// A change notification is signalled by a change of its own printer that
// its filter covers, hands the changes out once, and waits, with events and
// threads, through WaitForSingleObject.
TEST_F(Spooler, PrinterChangeNotificationsAndWaits) {
  // Watches only m_printer for changes to the printer record.
  HANDLE change = FindFirstPrinterChangeNotification(m_printer, PRINTER_CHANGE_PRINTER, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  // A second notification on the same printer, watching only deletion.
  HANDLE deletions = FindFirstPrinterChangeNotification(m_printer, PRINTER_CHANGE_DELETE_PRINTER, 0, nullptr);
  ASSERT_NE(deletions, INVALID_HANDLE_VALUE);
  // Not signalled before any change.
  EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  InstallDriver(u"Other Driver");
  // Another printer, on its own driver, to change without touching m_printer.
  ASSERT_NE(AddPrinter(u"Other", u"Other Driver", nullptr), nullptr);
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Other"), &other, nullptr));
  // Level 7 with DSPRINT_UPDATE is a printer change on that printer.
  PRINTER_INFO_7W publish{nullptr, DSPRINT_UPDATE};
  ASSERT_TRUE(SetPrinterW(other, 7, reinterpret_cast<LPBYTE>(&publish), 0));
  EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // another printer

  // Signalled from another thread while this one waits without limit.
  struct Work {
    // Handed to the thread through its void pointer; lives on this stack until the thread has been
    // waited for.
    HANDLE printer;
    HANDLE started;
  } work{m_printer, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // A captureless lambda converts to the thread routine pointer; its return value is SetPrinterW's
  // result.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* w = static_cast<Work*>(p);
        // Set before the change, so after the waits below it shows the thread did run.
        SetEvent(w->started);
        PRINTER_INFO_7W update{nullptr, DSPRINT_UPDATE};
        return SetPrinterW(w->printer, 7, reinterpret_cast<LPBYTE>(&update), 0);
      },
      &work, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Blocks with no time limit until the other thread's change signals it.
  EXPECT_EQ(WaitForSingleObject(change, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  // The thread has ended before its Work is read and destroyed.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(work.started, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // manual reset: stays set
  DWORD seen = 0;
  // Hands out the changes collected since the last call.
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &seen, nullptr, nullptr));
  EXPECT_EQ(seen, static_cast<DWORD>(PRINTER_CHANGE_SET_PRINTER));
  EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // handed out once
  // The deletion filter ignores the set-printer change.
  EXPECT_EQ(WaitForSingleObject(deletions, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Deleting another printer does not signal a notification on m_printer.
  ASSERT_TRUE(DeletePrinter(other));
  ClosePrinter(other);
  EXPECT_EQ(WaitForSingleObject(deletions, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // m_printer stays open after deletion, so TearDown still closes it.
  ASSERT_TRUE(DeletePrinter(m_printer));
  EXPECT_EQ(WaitForSingleObject(deletions, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(FindNextPrinterChangeNotification(deletions, &seen, nullptr, nullptr));
  EXPECT_EQ(seen, static_cast<DWORD>(PRINTER_CHANGE_DELETE_PRINTER));

  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  EXPECT_TRUE(FindClosePrinterChangeNotification(deletions));
  // A second close of the same notification fails.
  EXPECT_FALSE(FindClosePrinterChangeNotification(change));
  // A closed notification cannot be waited on.
  EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_FAILED));
  // A filter of zero is refused.
  EXPECT_EQ(FindFirstPrinterChangeNotification(m_printer, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  // A value that is no printer handle is refused.
  EXPECT_EQ(FindFirstPrinterChangeNotification(reinterpret_cast<HANDLE>(0x1234), PRINTER_CHANGE_PRINTER, 0, nullptr),
            INVALID_HANDLE_VALUE);
  CloseHandle(thread);
  CloseHandle(work.started);
}

}  // namespace
