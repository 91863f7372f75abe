/*
 * Checks the platform's locale emulation: GetLocaleInfoW answers for a fixed table of LCIDs, the
 * errors for locales and types outside it, the buffer-size rules, LOCALE_RETURN_NUMBER, the
 * default-locale getters and the per-thread locale. The user default is process-wide state changed
 * through platform::SetUserDefaultLCID, so the Locale fixture saves it before each test and
 * restores it, together with the thread locale, afterwards. The LocaleTable suite runs its Answers
 * test once per Row, naming each instance by its LCID in hex.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/WinBase.h"
#include "platform/WinNls.h"
#include "platform/WinString.h"

namespace {

// Puts the thread locale and the user default back after each test.
class Locale : public ::testing::Test {
 protected:
  // Saved before the test body runs, so TearDown can restore it whatever the test set.
  void SetUp() override { m_userDefault = GetUserDefaultLCID(); }
  void TearDown() override {
    // Resetting to LOCALE_USER_DEFAULT makes the thread locale follow the default again, as
    // ThreadLocaleIsPerThread shows it then does.
    SetThreadLocale(LOCALE_USER_DEFAULT);
    platform::SetUserDefaultLCID(m_userDefault);
  }

 private:
  LCID m_userDefault = 0;
};

// Returns the answer, or "<error N>" with the error code, so a failed lookup shows why in the
// EXPECT_EQ message instead of comparing an unfilled buffer.
std::u16string Info(LCID locale, LCTYPE type) {
  WCHAR buf[64];
  int n = GetLocaleInfoW(locale, type, buf, 64);
  if (n == 0) return u"<error " + platform::Utf8ToUtf16(std::to_string(GetLastError())) + u">";
  // The returned count includes the terminator: "ENU" gives 4.
  EXPECT_EQ(static_cast<std::size_t>(n), std::u16string(buf).size() + 1);
  return buf;
}

// The platform's published answers.
struct Row {
  // Every other field is the expected string for one LCTYPE that Answers asks about, in the order
  // of its checks.
  LCID lcid;
  const char16_t* abbreviation;
  const char16_t* country;
  const char16_t* measure;
  const char16_t* language;
  const char16_t* iso639;
};

class LocaleTable : public ::testing::TestWithParam<Row> {};

TEST_P(LocaleTable, Answers) {
  const Row& r = GetParam();
  EXPECT_EQ(Info(r.lcid, LOCALE_SABBREVLANGNAME), r.abbreviation);
  EXPECT_EQ(Info(r.lcid, LOCALE_ICOUNTRY), r.country);
  EXPECT_EQ(Info(r.lcid, LOCALE_IMEASURE), r.measure);
  EXPECT_EQ(Info(r.lcid, LOCALE_SENGLANGUAGE), r.language);
  EXPECT_EQ(Info(r.lcid, LOCALE_SISO639LANGNAME), r.iso639);
  // LOCALE_NOUSEROVERRIDE must not change the answer.
  EXPECT_EQ(Info(r.lcid, LOCALE_SABBREVLANGNAME | LOCALE_NOUSEROVERRIDE), r.abbreviation);
}

INSTANTIATE_TEST_SUITE_P(
    KnownLocales, LocaleTable,
    ::testing::Values(Row{0x0409, u"ENU", u"1", u"1", u"English", u"en"},
                      Row{0x0411, u"JPN", u"81", u"0", u"Japanese", u"ja"},
                      Row{0x0406, u"DAN", u"45", u"0", u"Danish", u"da"},
                      Row{0x0413, u"NLD", u"31", u"0", u"Dutch", u"nl"},
                      Row{0x0809, u"ENG", u"44", u"0", u"English", u"en"},
                      Row{0x040B, u"FIN", u"358", u"0", u"Finnish", u"fi"},
                      Row{0x040C, u"FRA", u"33", u"0", u"French", u"fr"},
                      Row{0x0407, u"DEU", u"49", u"0", u"German", u"de"},
                      Row{0x0408, u"ELL", u"30", u"0", u"Greek", u"el"},
                      Row{0x040D, u"HEB", u"972", u"0", u"Hebrew", u"he"},
                      Row{0x0410, u"ITA", u"39", u"0", u"Italian", u"it"},
                      Row{0x0414, u"NOR", u"47", u"0", u"Norwegian (Bokmal)", u"nb"},
                      Row{0x0816, u"PTG", u"351", u"0", u"Portuguese", u"pt"},
                      Row{0x040A, u"ESP", u"34", u"0", u"Spanish", u"es"},
                      Row{0x041D, u"SVE", u"46", u"0", u"Swedish", u"sv"},
                      Row{0x041F, u"TRK", u"90", u"0", u"Turkish", u"tr"},
                      Row{0x0402, u"BUL", u"359", u"0", u"Bulgarian", u"bg"},
                      Row{0x0405, u"CSY", u"420", u"0", u"Czech", u"cs"},
                      Row{0x040E, u"HUN", u"36", u"0", u"Hungarian", u"hu"},
                      Row{0x0415, u"PLK", u"48", u"0", u"Polish", u"pl"},
                      Row{0x0419, u"RUS", u"7", u"0", u"Russian", u"ru"},
                      Row{0x0422, u"UKR", u"380", u"0", u"Ukrainian", u"uk"},
                      Row{0x0804, u"CHS", u"86", u"0", u"Chinese", u"zh"},
                      Row{0x0404, u"CHT", u"886", u"0", u"Chinese", u"zh"},
                      Row{0x0412, u"KOR", u"82", u"0", u"Korean", u"ko"},
                      Row{0x0C0C, u"FRC", u"2", u"0", u"French", u"fr"},
                      Row{0x1009, u"ENC", u"2", u"0", u"English", u"en"},
                      Row{0x0C0A, u"ESN", u"34", u"0", u"Spanish", u"es"},
                      Row{0x0416, u"PTB", u"55", u"0", u"Portuguese", u"pt"},
                      Row{0x0807, u"DES", u"41", u"0", u"German", u"de"},
                      Row{0x080C, u"FRB", u"32", u"0", u"French", u"fr"},
                      Row{0x0813, u"NLB", u"32", u"0", u"Dutch", u"nl"}),
    [](const ::testing::TestParamInfo<Row>& info) {
      // "lcid_" plus four hex digits plus the terminator is 10 bytes, e.g. 0x0C0C gives
      // "lcid_0C0C"; instance names must be unique, which holds as each LCID appears once in the
      // table.
      char name[16];
      std::snprintf(name, sizeof name, "lcid_%04X", static_cast<unsigned>(info.param.lcid));
      return std::string(name);
    });

TEST_F(Locale, UnknownLocalesAndTypes) {
  // Neutral forms, sort ids, languages outside the table.
  for (LCID lcid : {LCID{0x0009}, LCID{0x0011}, LCID{0x10411}, LCID{0x0401}, LCID{0x0C09}, LCID{0xFFFF}}) {
    // Prints the failing LCID along with any failed expectation in the loop.
    SCOPED_TRACE(lcid);
    WCHAR buf[8] = u"x";
    // Cleared so the error checked next can only come from this call.
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoW(lcid, LOCALE_SABBREVLANGNAME, buf, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // SetThreadLocale refuses the same locales, with the same error.
    EXPECT_FALSE(SetThreadLocale(lcid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  WCHAR buf[8];
  // A locale in the table with an unsupported type fails with ERROR_INVALID_FLAGS, not the
  // invalid-parameter error of an unknown locale.
  EXPECT_EQ(GetLocaleInfoW(0x0409, 0x0002 /* LOCALE_SLANGUAGE: not provided */, buf, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(Locale, BufferSizes) {
  // A null buffer with size 0 asks for the needed size in WCHARs with the terminator: "JPN" is 3
  // plus 1.
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SABBREVLANGNAME, nullptr, 0), 4);
  EXPECT_EQ(GetLocaleInfoW(0x040B, LOCALE_ICOUNTRY, nullptr, 0), 4);  // "358"

  WCHAR buf[8];
  // Fills with '#' so any write past the size passed in shows up.
  std::fill(std::begin(buf), std::end(buf), u'#');
  SetLastError(0);
  // Size 3 is one short for "JPN": the call returns 0 and leaves buf[3] untouched.
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SABBREVLANGNAME, buf, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buf[3], u'#');
  // Size 4 fits exactly; buf[4] is still '#', so nothing is written beyond the size given.
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SABBREVLANGNAME, buf, 4), 4);
  EXPECT_EQ(std::u16string(buf), u"JPN");
  EXPECT_EQ(buf[4], u'#');

  // A null buffer with a nonzero size is refused; so is a negative size.
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SABBREVLANGNAME, nullptr, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_SABBREVLANGNAME, buf, -1), 0);
}

TEST_F(Locale, NumbersAsDwords) {
  // Two WCHARs hold exactly one DWORD, and with LOCALE_RETURN_NUMBER the count returned is 2
  // WCHARs.
  WCHAR buf[2];
  DWORD value = 0;
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, buf, 2), 2);
  // memcpy reads the DWORD out of the WCHAR buffer without type-punning through a cast.
  std::memcpy(&value, buf, sizeof value);
  EXPECT_EQ(value, 81u);
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_IMEASURE | LOCALE_RETURN_NUMBER, buf, 2), 2);
  std::memcpy(&value, buf, sizeof value);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_IMEASURE | LOCALE_RETURN_NUMBER, nullptr, 0), 2);
  // One WCHAR is too small for the DWORD.
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_IMEASURE | LOCALE_RETURN_NUMBER, buf, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A string-only type cannot be returned as a number, so the flag is refused.
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SABBREVLANGNAME | LOCALE_RETURN_NUMBER, buf, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(Locale, DefaultsFollowTheUserLocale) {
  // One setter drives the user, UI-language and system defaults alike.
  platform::SetUserDefaultLCID(0x0C0C);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0C0Cu);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0C0C);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0C0C);
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0C0Cu);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0C0C);
  // 0, LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT all resolve to the user default.
  for (LCID alias : {LCID{0}, LCID{LOCALE_USER_DEFAULT}, LCID{LOCALE_SYSTEM_DEFAULT}}) {
    EXPECT_EQ(Info(alias, LOCALE_SABBREVLANGNAME), u"FRC") << alias;
  }
  // The thread locale follows the new default because TearDown last reset it to
  // LOCALE_USER_DEFAULT.
  EXPECT_EQ(GetThreadLocale(), 0x0C0Cu);

  // A default outside the table is taken, but has no answers.
  platform::SetUserDefaultLCID(0x0401);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0401);
  // The size query fails because the default resolves to an LCID outside the table.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, nullptr, 0), 0);
}

TEST_F(Locale, ThreadLocaleIsPerThread) {
  platform::SetUserDefaultLCID(0x0409);
  ASSERT_TRUE(SetThreadLocale(0x0411));
  EXPECT_EQ(GetThreadLocale(), 0x0411u);
  // Setting an unknown locale leaves it as it was.
  EXPECT_FALSE(SetThreadLocale(0x0401));
  EXPECT_EQ(GetThreadLocale(), 0x0411u);

  LCID seen = 0, afterSet = 0;
  // A new thread starts on the user default 0x0409, not on this thread's 0x0411, and its own
  // change does not leak back.
  std::thread t([&] {
    seen = GetThreadLocale();
    SetThreadLocale(0x0407);
    afterSet = GetThreadLocale();
  });
  // Joined before seen and afterSet are read, so their writes are visible here.
  t.join();
  EXPECT_EQ(seen, 0x0409u);
  EXPECT_EQ(afterSet, 0x0407u);
  EXPECT_EQ(GetThreadLocale(), 0x0411u);

  // Back to following the user default, wherever it goes.
  ASSERT_TRUE(SetThreadLocale(LOCALE_USER_DEFAULT));
  // The default is changed only after the reset, and the thread locale still picks it up.
  platform::SetUserDefaultLCID(0x0816);
  EXPECT_EQ(GetThreadLocale(), 0x0816u);
}

}  // namespace
