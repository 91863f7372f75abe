// Installed options of the sample colour printer: the printer data, the
// settings INI section that takes precedence from version 6 on, and what a
// read writes back (only model defaults, only for values truly absent).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "InstalledOptions.h"
#include "ModelDataTestSupport.h"
#include "platform/Control.h"

namespace {

// The order of the four values. The fault tests map a value's index here to the GetPrinterDataW
// call that fails, and the order matches the struct fields.
constexpr const char16_t* kValueNames[] = {u"DeviceOption", u"SourceOption", u"EnvDocContents",
                                           u"EnvWarningDisplay"};

// The C2610's defaults: a duplex unit, no option trays, the warning on.
constexpr InstalledOptionWords kC2610Defaults{kDeviceOptionDuplexUnit, 0, 0, 1};
// What an application's DEVMODE might say: none of it may reach the store.
constexpr InstalledOptionWords kCallersWords{kDeviceOptionFinisher | kDeviceOptionHardDisk, 0x105, 7, 9};

class InstalledOptions : public InstalledModelData {
 protected:
  void SetUp() override {
    InstalledModelData::SetUp();
    // Both the printer's own model and the model named in the callers' DEVMODE are loaded, so a
    // read that picked the wrong one would still find data.
    ASSERT_EQ(LoadModelData(kModel, nullptr, FALSE), 0);
    ASSERT_EQ(LoadModelData(kA3Model, nullptr, FALSE), 0);
    ASSERT_TRUE(OpenPrinterW(kPrinter, &m_printer, nullptr));
  }
  void TearDown() override {
    // Faults are cleared here as well, so one left behind by a failed assertion cannot reach the
    // next test.
    platform::ClearFaults();
    if (m_printer) ClosePrinter(m_printer);
    InstalledModelData::TearDown();
  }

  // A DEVMODE as an application might pass it, naming another model.
  static DriverDevmode CallersDevmode() {
    // Names the other loaded model and carries kCallersWords; the tests check that neither reaches
    // the store.
    DriverDevmode dm{};
    platform::CopyText(reinterpret_cast<LPWSTR>(dm.Private.ModelName), kModelNameChars, kA3Model);
    SetWords(dm, kCallersWords);
    return dm;
  }
  static void SetWords(DriverDevmode& dm, const InstalledOptionWords& w) {
    dm.Private.DeviceOption = w.DeviceOption;
    dm.Private.SourceOption = w.SourceOption;
    dm.Private.EnvDocContents = w.EnvDocContents;
    dm.Private.EnvWarningDisplay = w.EnvWarningDisplay;
  }
  static void ExpectWords(const DriverDevmode& dm, const InstalledOptionWords& w) {
    EXPECT_EQ(dm.Private.DeviceOption, w.DeviceOption);
    EXPECT_EQ(dm.Private.SourceOption, w.SourceOption);
    EXPECT_EQ(dm.Private.EnvDocContents, w.EnvDocContents);
    EXPECT_EQ(dm.Private.EnvWarningDisplay, w.EnvWarningDisplay);
  }

  // Returns nullopt for any failed read, absence included; the 4-byte buffer means a larger value
  // also fails.
  std::optional<DWORD> Data(LPCWSTR name) {
    DWORD type = 0, needed = 0, value = 0;
    if (GetPrinterDataW(m_printer, name, &type, reinterpret_cast<LPBYTE>(&value), sizeof value, &needed) !=
        ERROR_SUCCESS)
      return std::nullopt;
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    return value;
  }
  void SetData(LPCWSTR name, DWORD value) {
    ASSERT_EQ(SetPrinterDataW(m_printer, name, REG_DWORD, reinterpret_cast<LPBYTE>(&value), sizeof value),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  void StoreAll(DWORD device, DWORD source, DWORD doc, DWORD warning) {
    SetData(kValueNames[0], device);
    SetData(kValueNames[1], source);
    SetData(kValueNames[2], doc);
    SetData(kValueNames[3], warning);
  }
  std::optional<std::u16string> Ini(LPCWSTR key) {
    WCHAR buf[64];
    DWORD n = GetPrivateProfileStringW(kSection, key, u"<none>", buf, 64, SettingsIniPath);
    std::u16string v(buf, n);
    if (v == u"<none>") return std::nullopt;
    return v;
  }
  void SetIni(LPCWSTR key, LPCWSTR value) {
    ASSERT_TRUE(WritePrivateProfileStringW(kSection, key, value, SettingsIniPath));
  }

  static constexpr const char16_t* kSection = u"Sample Colour Printer, Device Option";
  HANDLE m_printer = nullptr;
};

TEST_F(InstalledOptions, FirstReadStoresTheModelDefaultsNeverTheCallersWords) {
  DriverDevmode dm = CallersDevmode();
  ReadInstalledOptions(m_printer, &dm);
  // The printer's own model (C2610), not the model the DEVMODE names.
  ExpectWords(dm, kC2610Defaults);
  EXPECT_EQ(Data(u"DeviceOption"), DWORD{kDeviceOptionDuplexUnit});
  EXPECT_EQ(Data(u"SourceOption"), DWORD{0});
  EXPECT_EQ(Data(u"EnvDocContents"), DWORD{0});
  EXPECT_EQ(Data(u"EnvWarningDisplay"), DWORD{1});
  // The section holds decimal text, and only the two option words: EnvDocContents is never written
  // there.
  EXPECT_EQ(Ini(u"DeviceOption"), u"8");
  EXPECT_EQ(Ini(u"SourceOption"), u"0");
  EXPECT_EQ(Ini(u"EnvDocContents"), std::nullopt);
}

TEST_F(InstalledOptions, BelowVersion6TheIniIsNeitherWrittenNorRead) {
  // Below version 6 the section is neither written on the first read nor consulted once it is
  // filled in.
  platform::SetVersion(5, 1, 2600);
  DriverDevmode dm = CallersDevmode();
  ReadInstalledOptions(m_printer, &dm);
  ExpectWords(dm, kC2610Defaults);
  EXPECT_EQ(Data(u"DeviceOption"), DWORD{kDeviceOptionDuplexUnit});
  EXPECT_EQ(Ini(u"DeviceOption"), std::nullopt);

  SetIni(u"DeviceOption", u"1");
  SetIni(u"SourceOption", u"3");
  ReadInstalledOptions(m_printer, &dm);
  ExpectWords(dm, kC2610Defaults);
}

TEST_F(InstalledOptions, StoredValuesAreReadAndDeviceOptionIsMasked) {
  StoreAll(0xFFFF, 0x102, 1, 0xFFFFFFFF);
  DriverDevmode dm = CallersDevmode();
  ReadInstalledOptions(m_printer, &dm);
  // 0xFFFF stored for DeviceOption reads as kDeviceOptionLegal, and 0xFFFFFFFF for
  // EnvWarningDisplay arrives as the 16-bit -1.
  ExpectWords(dm, {kDeviceOptionLegal, 0x102, 1, -1});
  // Masking happens only in the DEVMODE; the stored value is left as it was.
  EXPECT_EQ(Data(u"DeviceOption"), DWORD{0xFFFF});  // nothing rewritten
  EXPECT_EQ(Ini(u"DeviceOption"), std::nullopt);
}

TEST_F(InstalledOptions, TheIniSectionOverridesPrinterDataForTheOptionWordsOnly) {
  StoreAll(kDeviceOptionDuplexUnit, 1, 1, 1);
  SetIni(u"DeviceOption", u"255");
  SetIni(u"SourceOption", u"3");
  SetIni(u"EnvDocContents", u"5");
  SetIni(u"EnvWarningDisplay", u"5");
  DriverDevmode dm = CallersDevmode();
  ReadInstalledOptions(m_printer, &dm);
  // The section's 255 and 3 win for the option words, while its 5s for the two Env words are
  // ignored in favour of printer data.
  ExpectWords(dm, {kDeviceOptionLegal, 3, 1, 1});

  // -1 in the section counts as absent.
  SetIni(u"DeviceOption", u"-1");
  ReadInstalledOptions(m_printer, &dm);
  EXPECT_EQ(dm.Private.DeviceOption, kDeviceOptionDuplexUnit);
  // DeviceOption falls back to printer data, while SourceOption keeps the section's 3.
  EXPECT_EQ(dm.Private.SourceOption, 3);
}

TEST_F(InstalledOptions, AnIniValueStandsInForAbsentPrinterData) {
  SetIni(u"DeviceOption", u"2");
  DriverDevmode dm = CallersDevmode();
  ReadInstalledOptions(m_printer, &dm);
  EXPECT_EQ(dm.Private.DeviceOption, kDeviceOptionHardDisk);
  // A DeviceOption found in the section is not treated as absent, so no default is written to
  // printer data for it; SourceOption was absent from both and gets the default.
  EXPECT_EQ(Data(u"DeviceOption"), std::nullopt);  // present in the INI: not absent
  EXPECT_EQ(Data(u"SourceOption"), DWORD{0});
  EXPECT_EQ(Ini(u"DeviceOption"), u"2");
}

TEST_F(InstalledOptions, OnlyTheAbsentValueIsWrittenBack) {
  for (int absent = 0; absent < 4; ++absent) {
    SCOPED_TRACE(platform::Utf16ToUtf8(kValueNames[absent]));
    StoreAll(kDeviceOptionJobSpool, 2, 1, 0);
    // A null key deletes the whole section, so each pass starts with an empty section.
    WritePrivateProfileStringW(kSection, nullptr, nullptr, SettingsIniPath);
    ASSERT_EQ(DeletePrinterDataW(m_printer, kValueNames[absent]), static_cast<DWORD>(ERROR_SUCCESS));
    DriverDevmode dm = CallersDevmode();
    ReadInstalledOptions(m_printer, &dm);

    DWORD stored[] = {kDeviceOptionJobSpool, 2, 1, 0};
    DWORD defaults[] = {kC2610Defaults.DeviceOption, kC2610Defaults.SourceOption,
                        static_cast<DWORD>(kC2610Defaults.EnvDocContents),
                        static_cast<DWORD>(kC2610Defaults.EnvWarningDisplay)};
    // The absent slot takes the model default; every other slot keeps what was stored.
    stored[absent] = defaults[absent];
    // Cast to the DEVMODE's word types: the option words are uint16_t and the Env words int16_t.
    ExpectWords(dm, {static_cast<uint16_t>(stored[0]), static_cast<uint16_t>(stored[1]),
                     static_cast<int16_t>(stored[2]), static_cast<int16_t>(stored[3])});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Data(kValueNames[i]), stored[i]) << i;
    // The section gets the absent option word alone.
    EXPECT_EQ(Ini(u"DeviceOption").has_value(), absent == 0);
    EXPECT_EQ(Ini(u"SourceOption").has_value(), absent == 1);
  }
}

TEST_F(InstalledOptions, WithoutTheModelLoadedNothingIsWritten) {
  FreeModelTable();
  DriverDevmode dm = CallersDevmode();
  ReadInstalledOptions(m_printer, &dm);
  // With no model table loaded the DEVMODE keeps the caller's words, and neither printer data nor
  // the section is written.
  ExpectWords(dm, kCallersWords);
  for (LPCWSTR name : kValueNames) EXPECT_EQ(Data(name), std::nullopt);
  EXPECT_EQ(Ini(u"DeviceOption"), std::nullopt);
}

// A read that fails for another reason than absence stops there: the values
// read so far are taken, the rest keep the DEVMODE's, and nothing is written,
// whether the store is full or empty.
struct ReadFailure {
  // The number of successful GetPrinterDataW calls let through before the injected failure.
  int index;  // of the value whose read fails
  DWORD error;
};

void PrintTo(const ReadFailure& f, std::ostream* os) { *os << "value " << f.index << ", error " << f.error; }

class InstalledOptionsReadFailure : public InstalledOptions, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(InstalledOptionsReadFailure, StopsReadingAndWritesNothing) {
  const ReadFailure f = GetParam();
  const InstalledOptionWords stored{kDeviceOptionHardDisk, 2, 1, 0};
  // Each failure runs once with all four values stored and once with none. Values read before the
  // failure come from the store; the rest keep the caller's words.
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "stored values" : "empty store");
    if (full) StoreAll(stored.DeviceOption, stored.SourceOption, 1, 0);
    DriverDevmode dm = CallersDevmode();
    platform::InjectFault("GetPrinterDataW", f.error, f.index, 1);
    ReadInstalledOptions(m_printer, &dm);
    platform::ClearFaults();

    // The Env words are int16_t seen as uint16_t here, so one array compares all four.
    const uint16_t* words[] = {&dm.Private.DeviceOption, &dm.Private.SourceOption,
                               reinterpret_cast<const uint16_t*>(&dm.Private.EnvDocContents),
                               reinterpret_cast<const uint16_t*>(&dm.Private.EnvWarningDisplay)};
    const uint16_t fromStore[] = {stored.DeviceOption, stored.SourceOption, 1, 0};
    const uint16_t fromCaller[] = {kCallersWords.DeviceOption, kCallersWords.SourceOption,
                                   static_cast<uint16_t>(kCallersWords.EnvDocContents),
                                   static_cast<uint16_t>(kCallersWords.EnvWarningDisplay)};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(*words[i], (full && i < f.index) ? fromStore[i] : fromCaller[i]) << i;
    if (full) {
      EXPECT_EQ(Data(u"DeviceOption"), DWORD{stored.DeviceOption});
      EXPECT_EQ(Data(u"SourceOption"), DWORD{stored.SourceOption});
      EXPECT_EQ(Data(u"EnvDocContents"), DWORD{1});
      EXPECT_EQ(Data(u"EnvWarningDisplay"), DWORD{0});
      // Deleted so the empty-store pass starts with nothing stored.
      for (LPCWSTR name : kValueNames) ASSERT_EQ(DeletePrinterDataW(m_printer, name), DWORD{ERROR_SUCCESS});
    } else {
      for (LPCWSTR name : kValueNames) EXPECT_EQ(Data(name), std::nullopt);
    }
    EXPECT_EQ(Ini(u"DeviceOption"), std::nullopt);
    EXPECT_EQ(Ini(u"SourceOption"), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(EachValue, InstalledOptionsReadFailure,
                         ::testing::Values(ReadFailure{0, ERROR_ACCESS_DENIED}, ReadFailure{1, ERROR_ACCESS_DENIED},
                                           ReadFailure{2, ERROR_ACCESS_DENIED}, ReadFailure{3, ERROR_ACCESS_DENIED},
                                           ReadFailure{0, ERROR_MORE_DATA}, ReadFailure{3, ERROR_INVALID_HANDLE}),
                         [](const auto& info) {
                           // Yields names such as "DeviceOption_5" from the value name and the
                           // numeric error code.
                           return platform::Utf16ToUtf8(kValueNames[info.param.index]) + "_" +
                                  std::to_string(info.param.error);
                         });

TEST_F(InstalledOptions, AValueTooLargeForAWordIsAFailureNotAbsence) {
  // Eight bytes do not fit the 4-byte buffer, so the read fails with ERROR_MORE_DATA instead of
  // reporting absence. The DEVMODE keeps the caller's words, and nothing further is read or
  // written.
  BYTE big[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(SetPrinterDataW(m_printer, u"DeviceOption", REG_BINARY, big, sizeof big), DWORD{ERROR_SUCCESS});
  DriverDevmode dm = CallersDevmode();
  ReadInstalledOptions(m_printer, &dm);
  ExpectWords(dm, kCallersWords);
  EXPECT_EQ(Data(u"SourceOption"), std::nullopt);
}

TEST_F(InstalledOptions, WriteStoresAllFourAndTheSection) {
  DriverDevmode dm{};
  // kDeviceOptionFinisher | kDeviceOptionDuplexUnit is stored as 9, the int16_t -1 as 0xFFFFFFFF,
  // and the section gets 0x103 as the decimal text "259".
  SetWords(dm, {kDeviceOptionFinisher | kDeviceOptionDuplexUnit, 0x103, 1, -1});
  EXPECT_EQ(WriteInstalledOptions(m_printer, &dm), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(Data(u"DeviceOption"), DWORD{9});
  EXPECT_EQ(Data(u"SourceOption"), DWORD{0x103});
  EXPECT_EQ(Data(u"EnvDocContents"), DWORD{1});
  EXPECT_EQ(Data(u"EnvWarningDisplay"), DWORD{0xFFFFFFFF});
  EXPECT_EQ(Ini(u"DeviceOption"), u"9");
  EXPECT_EQ(Ini(u"SourceOption"), u"259");

  DriverDevmode back = CallersDevmode();
  ReadInstalledOptions(m_printer, &back);
  // Reading back yields the same four words, so the -1 survives its sign extension.
  ExpectWords(back, {9, 0x103, 1, -1});
}

TEST_F(InstalledOptions, WriteBelowVersion6LeavesTheIniAlone) {
  // Version 5.2 is below 6: printer data is written and the section is left alone.
  platform::SetVersion(5, 2, 3790);
  DriverDevmode dm{};
  SetWords(dm, {kDeviceOptionHardDisk, 1, 0, 0});
  EXPECT_EQ(WriteInstalledOptions(m_printer, &dm), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(Data(u"DeviceOption"), DWORD{kDeviceOptionHardDisk});
  EXPECT_EQ(Ini(u"DeviceOption"), std::nullopt);
}

// All of it or none: whichever store fails (a printer data value, the INI
// section, the INI's lock), the printer data and the INI keep what they
// held, a value that was absent stays absent, and the store's error is
// returned.
TEST_F(InstalledOptions, AWriteThatFailsPutsBackWhatItWrote) {
  const struct {
    const char* what;
    const char* call;
    // Calls of the named function that succeed before the injected one fails.
    int skip;
    DWORD error;
  } cases[] = {
      {"the first value", "SetPrinterDataW", 0, ERROR_DISK_FULL},
      {"the second value", "SetPrinterDataW", 1, ERROR_ACCESS_DENIED},
      {"the last value", "SetPrinterDataW", 3, ERROR_DISK_FULL},
      {"the INI section", "WritePrivateProfileSectionW", 0, ERROR_DISK_FULL},
      {"the INI's lock", "CreateMutexW", 0, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreAll(kDeviceOptionDuplexUnit, 2, 0, 1);
    // EnvDocContents is made absent so the rollback must delete it again instead of restoring a
    // value.
    ASSERT_EQ(DeletePrinterDataW(m_printer, kValueNames[2]), static_cast<DWORD>(ERROR_SUCCESS));
    SetIni(u"DeviceOption", u"8");
    SetIni(u"SourceOption", u"2");
    DriverDevmode dm{};
    SetWords(dm, {kDeviceOptionHardDisk, 1, 1, 0});
    platform::InjectFault(c.call, c.error, c.skip, 1);
    // The injected error is the one returned.
    EXPECT_EQ(WriteInstalledOptions(m_printer, &dm), c.error);
    platform::ClearFaults();
    EXPECT_EQ(Data(u"DeviceOption"), DWORD{kDeviceOptionDuplexUnit});
    EXPECT_EQ(Data(u"SourceOption"), DWORD{2});
    // Still absent after the rollback, not recreated with the value that was written.
    EXPECT_EQ(Data(u"EnvDocContents"), std::nullopt);
    EXPECT_EQ(Data(u"EnvWarningDisplay"), DWORD{1});
    EXPECT_EQ(Ini(u"DeviceOption"), u"8");
    EXPECT_EQ(Ini(u"SourceOption"), u"2");
  }
}

}  // namespace
