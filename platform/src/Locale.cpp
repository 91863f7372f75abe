// Locales: the user default, the per-thread locale and the locale table.
//
// The table knows the languages the driver localises into, in the form the
// platform reports them (its three-letter names, e.g. "CHS" for 0x0804),
// plus a few regional forms. A locale outside it is unknown, as an invalid
// LCID is to the platform.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CallFailure.h"
#include "platform/WinBase.h"
#include "platform/WinNls.h"
#include "platform/WinString.h"

namespace {

struct LocaleInfo {
  LCID lcid;
  const char16_t* abbreviation;  // LOCALE_SABBREVLANGNAME
  DWORD country;                 // LOCALE_ICOUNTRY
  DWORD measure;                 // LOCALE_IMEASURE: 0 metric, 1 U.S.
  const char16_t* language;      // LOCALE_SENGLANGUAGE
  const char16_t* iso639;        // LOCALE_SISO639LANGNAME
};

constexpr LocaleInfo kLocales[] = {
    {0x0409, u"ENU", 1, 1, u"English", u"en"},
    {0x0411, u"JPN", 81, 0, u"Japanese", u"ja"},
    {0x0406, u"DAN", 45, 0, u"Danish", u"da"},
    {0x0413, u"NLD", 31, 0, u"Dutch", u"nl"},
    {0x0809, u"ENG", 44, 0, u"English", u"en"},
    {0x040B, u"FIN", 358, 0, u"Finnish", u"fi"},
    {0x040C, u"FRA", 33, 0, u"French", u"fr"},
    {0x0407, u"DEU", 49, 0, u"German", u"de"},
    {0x0408, u"ELL", 30, 0, u"Greek", u"el"},
    {0x040D, u"HEB", 972, 0, u"Hebrew", u"he"},
    {0x0410, u"ITA", 39, 0, u"Italian", u"it"},
    {0x0414, u"NOR", 47, 0, u"Norwegian (Bokmal)", u"nb"},
    {0x0816, u"PTG", 351, 0, u"Portuguese", u"pt"},
    {0x040A, u"ESP", 34, 0, u"Spanish", u"es"},
    {0x041D, u"SVE", 46, 0, u"Swedish", u"sv"},
    {0x041F, u"TRK", 90, 0, u"Turkish", u"tr"},
    {0x0402, u"BUL", 359, 0, u"Bulgarian", u"bg"},
    {0x0405, u"CSY", 420, 0, u"Czech", u"cs"},
    {0x040E, u"HUN", 36, 0, u"Hungarian", u"hu"},
    {0x0415, u"PLK", 48, 0, u"Polish", u"pl"},
    {0x0419, u"RUS", 7, 0, u"Russian", u"ru"},
    {0x0422, u"UKR", 380, 0, u"Ukrainian", u"uk"},
    {0x0804, u"CHS", 86, 0, u"Chinese", u"zh"},
    {0x0404, u"CHT", 886, 0, u"Chinese", u"zh"},
    {0x0412, u"KOR", 82, 0, u"Korean", u"ko"},
    // Regional forms.
    {0x0C0C, u"FRC", 2, 0, u"French", u"fr"},
    {0x1009, u"ENC", 2, 0, u"English", u"en"},
    {0x0C0A, u"ESN", 34, 0, u"Spanish", u"es"},
    {0x0416, u"PTB", 55, 0, u"Portuguese", u"pt"},
    {0x0807, u"DES", 41, 0, u"German", u"de"},
    {0x080C, u"FRB", 32, 0, u"French", u"fr"},
    {0x0813, u"NLB", 32, 0, u"Dutch", u"nl"},
};

const LocaleInfo* FindLocale(LCID lcid) {
  for (const auto& l : kLocales)
    if (l.lcid == lcid) return &l;
  return nullptr;
}

constexpr LCID kFallbackLcid = 0x0409;

LCID InitialUserLcid() {
  const char* v = std::getenv("KTRV_LCID");
  if (!v || !*v) return kFallbackLcid;
  char* end = nullptr;
  unsigned long value = std::strtoul(v, &end, 0);  // "0x0411" or "1041"
  if (*end != 0 || value == 0 || value > 0xFFFFFFFFul) return kFallbackLcid;
  return static_cast<LCID>(value);
}

std::atomic<LCID>& UserLcid() {
  static std::atomic<LCID> lcid{InitialUserLcid()};
  return lcid;
}

// 0: the thread follows the user default.
thread_local LCID t_threadLocale = 0;

bool IsDefaultAlias(LCID lcid) { return lcid == 0 || lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT; }

// The locale a caller's LCID stands for.
LCID Resolve(LCID lcid) { return IsDefaultAlias(lcid) ? UserLcid().load() : lcid; }

}  // namespace

namespace platform {
void SetUserDefaultLCID(LCID locale) { UserLcid().store(locale); }
}  // namespace platform

LCID GetThreadLocale() { return t_threadLocale ? t_threadLocale : UserLcid().load(); }

BOOL SetThreadLocale(LCID locale) try {
  if (IsDefaultAlias(locale)) {
    // The thread follows the user default again.
    t_threadLocale = 0;
    return TRUE;
  }
  if (!FindLocale(locale)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_threadLocale = locale;
  return TRUE;
} catch (...) {
  return platform::FailedCall(FALSE);
}

LCID GetUserDefaultLCID() { return UserLcid().load(); }
LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(GetUserDefaultLCID()); }
LANGID GetUserDefaultUILanguage() { return GetUserDefaultLangID(); }
LCID GetSystemDefaultLCID() { return UserLcid().load(); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(GetSystemDefaultLCID()); }

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR out, int cch) try {
  if (cch < 0 || (cch > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LocaleInfo* info = FindLocale(Resolve(locale));
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool asNumber = (type & LOCALE_RETURN_NUMBER) != 0;
  std::u16string text;
  DWORD number = 0;
  bool numeric = false;
  switch (type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_RETURN_NUMBER)) {
    case LOCALE_SABBREVLANGNAME:
      text = info->abbreviation;
      break;
    case LOCALE_ICOUNTRY:
      number = info->country;
      numeric = true;
      break;
    case LOCALE_IMEASURE:
      number = info->measure;
      numeric = true;
      break;
    case LOCALE_SENGLANGUAGE:
      text = info->language;
      break;
    case LOCALE_SISO639LANGNAME:
      text = info->iso639;
      break;
    default:
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
  }
  if (asNumber) {
    if (!numeric) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // The number fills a DWORD, counted in WCHARs.
    constexpr int kUnits = sizeof(DWORD) / sizeof(WCHAR);
    if (cch == 0) return kUnits;
    if (cch < kUnits) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(out, &number, sizeof number);
    return kUnits;
  }
  if (numeric) text = platform::Utf8ToUtf16(std::to_string(number));
  const int needed = static_cast<int>(text.size()) + 1;
  if (cch == 0) return needed;
  if (cch < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  platform::CopyText(out, static_cast<std::size_t>(cch), text);
  return needed;
} catch (...) {
  return platform::FailedCall(int{});
}
