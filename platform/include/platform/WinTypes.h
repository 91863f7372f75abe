// Base types of the Windows platform stand-in, written from the public
// Windows data-type documentation. Widths are the Windows (LLP64) widths:
// LONG and DWORD are 32-bit, WCHAR is a 16-bit UTF-16 unit.
#pragma once

// A record's size in the 64-bit build and in the 32-bit x86 build.
#define KTRV_BY_WIDTH(x64, x86) (sizeof(void*) == 8 ? (x64) : (x86))

#include <cstddef>
#include <cstdint>

// BOOL is a plain int, not bool, so any nonzero value counts as true; test it against FALSE rather
// than comparing with TRUE, which is only 1.
typedef int BOOL;
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::int16_t SHORT;
typedef std::uint16_t USHORT;
typedef std::int32_t INT;
typedef std::uint32_t UINT;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
// The _PTR types take the width of a pointer: 8 bytes in the 64-bit build and 4 in the 32-bit one,
// while LONG and DWORD stay 4 bytes in both.
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef std::size_t SIZE_T;
typedef char CHAR;
// char16_t keeps WCHAR text apart from wchar_t, which is 4 bytes on the host; wide literals for
// these APIs must be written as u"...".
typedef char16_t WCHAR;
typedef float FLOAT;
typedef void VOID;

typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef int* LPINT;
typedef BOOL* LPBOOL;
typedef void* LPVOID;
typedef void* PVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;

typedef WORD LANGID;
typedef DWORD LCID;
typedef DWORD COLORREF;
// A 32-bit signed HRESULT makes every code with the high bit set negative, which is what FAILED
// tests.
typedef LONG HRESULT;
typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef WORD ATOM;

// Opaque handle types: one distinct pointer type each.
#define KTRV_DECLARE_HANDLE(name) \
  struct name##__ {               \
    int unused;                   \
  };                              \
  typedef struct name##__* name

// HANDLE and its aliases are the same void* type, so the compiler does not tell a global-memory
// handle from a kernel one; only the handles declared by KTRV_DECLARE_HANDLE are distinct types.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
KTRV_DECLARE_HANDLE(HINSTANCE);
// HMODULE is the same type as HINSTANCE, so one value serves wherever either is asked for.
typedef HINSTANCE HMODULE;
KTRV_DECLARE_HANDLE(HRSRC);
KTRV_DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
KTRV_DECLARE_HANDLE(HWND);
KTRV_DECLARE_HANDLE(HDC);
KTRV_DECLARE_HANDLE(HICON);
KTRV_DECLARE_HANDLE(HBITMAP);
KTRV_DECLARE_HANDLE(HFONT);
KTRV_DECLARE_HANDLE(HMENU);
KTRV_DECLARE_HANDLE(HBRUSH);
KTRV_DECLARE_HANDLE(HPEN);
KTRV_DECLARE_HANDLE(HRGN);
KTRV_DECLARE_HANDLE(HPALETTE);
KTRV_DECLARE_HANDLE(HIMC);
// HCURSOR is HICON, so one handle fits both icon and cursor calls.
typedef HICON HCURSOR;
// Any GDI object; the typed handles convert to it.
typedef void* HGDIOBJ;
typedef HANDLE HTHEME;

// Marks a module's exported entry point (modules are built with hidden
// visibility and export only what their version script names).
#define KTRV_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
// All bits set, so it differs from a null handle; calls that fail with it must be tested against
// this value, not against null.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// Each half is masked to 16 bits before the high one is shifted: MAKELONG(0x1234, 0x5678) gives
// 0x56781234, and LOWORD and HIWORD of that give back 0x1234 and 0x5678.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// MAKEWORD(0x12, 0x34) gives 0x3412; bits above the low byte of either argument are dropped.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// The id is cut to 16 bits and carried as a pointer value, so MAKEINTRESOURCEW(0x10001) is the
// same as MAKEINTRESOURCEW(1).
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
// True when the pointer value is below 0x10000, which is how an id from MAKEINTRESOURCEW (such as
// IDC_ARROW, 32512) is told from a real string pointer.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
// RECT, POINT and SIZE are the same types as RECTL, POINTL and SIZEL, so either name can be passed
// where the other is declared.
typedef RECTL RECT;
typedef RECTL* PRECTL;
typedef RECTL* LPRECT;

struct POINTL {
  LONG x;
  LONG y;
};
typedef POINTL POINT;
typedef POINTL* PPOINTL;

struct SIZEL {
  LONG cx;
  LONG cy;
};
typedef SIZEL SIZE;

// The time is split into two 32-bit halves, so the struct has 4-byte alignment; join the halves
// into a 64-bit value instead of casting the record to ULONGLONG.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

static_assert(sizeof(WCHAR) == 2, "WCHAR is a UTF-16 unit");
static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4, "LLP64 widths");
// These sizes fix the layouts that records passed across module boundaries depend on.
static_assert(sizeof(RECTL) == 16 && sizeof(POINTL) == 8 && sizeof(SIZEL) == 8);

// Error codes (the subset the system uses), from the public error-code list.
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NOT_OWNER 288L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_INTERNAL_ERROR 1359L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_KEY_DELETED 1018L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#define ERROR_INVALID_PRINTER_NAME 1801L
#define ERROR_UNKNOWN_PRINTER_DRIVER 1797L
#define ERROR_INVALID_PRINTER_COMMAND 1803L
#define ERROR_INVALID_LEVEL 124L
#define ERROR_PRINTER_ALREADY_EXISTS 1802L
// An alias, so it compares equal to ERROR_UNKNOWN_PRINTER_DRIVER (1797).
#define ERROR_UNKNOWN_PRINTER_DRIVER_NAME ERROR_UNKNOWN_PRINTER_DRIVER
#define ERROR_PRINT_CANCELLED 63L
#define ERROR_CANCELLED 1223L
#define ERROR_TIMEOUT 1460L

#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
// Any non-negative code is success, so S_FALSE (1) passes SUCCEEDED; check for S_OK itself when
// the distinction matters.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
