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
#define LOCALE_SENGLISHLANGUAGENAME LOCALE_SENGLANGUAGE
#define LOCALE_SISO639LANGNAME 0x00000059
// Flags combined with the type.
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_RETURN_NUMBER 0x20000000

// The calling thread's locale; the user default until the thread sets one.
LCID GetThreadLocale();
// Also selects the language FindResourceW and LoadStringW prefer on this
// thread. Known locales only, otherwise FALSE with ERROR_INVALID_PARAMETER;
// 0, LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT make the thread follow
// the user default again.
BOOL SetThreadLocale(LCID locale);
LCID GetUserDefaultLCID();
LANGID GetUserDefaultLangID();
LANGID GetUserDefaultUILanguage();
LCID GetSystemDefaultLCID();
LANGID GetSystemDefaultLangID();
// Known locales: the 25 languages of the driver's language table and a few
// regional forms (0x0C0C fr-CA, 0x1009 en-CA, 0x0C0A es-ES, 0x0416 pt-BR,
// 0x0807 de-CH, 0x080C fr-BE, 0x0813 nl-BE); together they hold the
// default-sublanguage form (primary | 0x0400) of every primary language
// among them. Language-neutral ids (sublanguage 0) and ids with a sort id
// are unknown. 0, LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT stand for
// the default locale.
// Types: LOCALE_SABBREVLANGNAME (the platform's three-letter names, e.g.
// "CHS" for 0x0804), LOCALE_ICOUNTRY, LOCALE_IMEASURE, LOCALE_SENGLANGUAGE,
// LOCALE_SISO639LANGNAME; LOCALE_RETURN_NUMBER gives the two numeric ones
// as a DWORD (2 units).
// Returns the units written including the terminator; with cch 0 the units
// needed. Errors: ERROR_INVALID_PARAMETER (unknown locale),
// ERROR_INVALID_FLAGS (unknown type), ERROR_INSUFFICIENT_BUFFER (too small;
// nothing useful is written).
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR out, int cch);

namespace platform {
// User and system default locale (one value; initially from the environment
// variable KTRV_LCID, "0x0411" or "1041", default 0x0409). Any value is
// taken, so a test can make the default an unknown locale. Threads that
// never called SetThreadLocale follow it.
void SetUserDefaultLCID(LCID locale);
}  // namespace platform
