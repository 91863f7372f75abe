// Locales and language ids of the platform stand-in.
#pragma once

#include "platform/WinTypes.h"

#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid)&0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define SORT_DEFAULT 0x0
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_JAPANESE 0x11
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800

typedef DWORD LCTYPE;
#define LOCALE_SABBREVLANGNAME 0x00000003
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SISO639LANGNAME 0x00000059

LCID GetThreadLocale();
// Also selects the language FindResourceW and LoadStringW prefer on this thread.
BOOL SetThreadLocale(LCID locale);
LCID GetUserDefaultLCID();
LANGID GetUserDefaultLangID();
LANGID GetUserDefaultUILanguage();
LCID GetSystemDefaultLCID();
LANGID GetSystemDefaultLangID();
// Known locales: the 25 languages of the driver's language table, their
// primary-language forms and a few regional forms (e.g. 0x0C0C fr-CA);
// an unknown locale fails with ERROR_INVALID_PARAMETER.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR out, int cch);

namespace platform {
// User and system default locale (environment KTRV_LCID, default 0x0409).
// Threads that never called SetThreadLocale use the user default.
void SetUserDefaultLCID(LCID locale);
}  // namespace platform
