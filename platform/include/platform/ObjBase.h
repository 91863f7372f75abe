// The small COM layer of the platform stand-in, written from the public COM
// documentation: GUIDs, IUnknown and IClassFactory, task memory, BSTR and
// VARIANT, and CoCreateInstance for the in-process classes the stand-in
// itself serves (the XML document and the namespace manager, MsXml.h).
//
// Interfaces are C++ classes of pure virtual methods, so an object's first
// member is its method table, slots in declaration order, as the platform's
// binary contract has it. Method results are HRESULTs; no exception ever
// leaves a method.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL 0x17

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects end through Release only
};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The two exports of an in-process server, as a caller binds them by name.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID clsid, REFIID iid, void** object);
typedef HRESULT (*LPFNCANUNLOADNOW)();

// Creates an object of a class the stand-in serves in process:
// CLSID_DOMDocument60 and CLSID_MXNamespaceManager60 (MsXml.h). Other
// classes give REGDB_E_CLASSNOTREG, an outer object CLASS_E_NOAGGREGATION,
// a context without CLSCTX_INPROC_SERVER REGDB_E_CLASSNOTREG; *object is
// null on every failure. The platform's fault injection can fail it
// (platform::InjectFault("CoCreateInstance", ...); the result is then
// E_OUTOFMEMORY).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Task memory, from the platform's counted heap (its allocation failures
// and live-block count apply). CoTaskMemFree(nullptr) does nothing.
LPVOID CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

// ---- BSTR ------------------------------------------------------------------------
// A length-prefixed, terminated UTF-16 text: a 32-bit byte count lies just
// before the first character. Allocated from the platform's counted heap.
typedef WCHAR OLECHAR;
typedef WCHAR* BSTR;

// Null for a null text (and on allocation failure).
BSTR SysAllocString(const OLECHAR* text);
// `length` characters copied from `text`, or left uninitialised when `text`
// is null; always terminated.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
// Characters (without the terminator); 0 for null.
UINT SysStringLen(BSTR text);

// ---- VARIANT -----------------------------------------------------------------------
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    SHORT iVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    void* reserved[2];
  };
};
static_assert(sizeof(VARIANT) == KTRV_BY_WIDTH(24, 16) && offsetof(VARIANT, lVal) == 8);

// VT_EMPTY.
void VariantInit(VARIANT* v);
// Frees a BSTR, releases an IUnknown, then VT_EMPTY. S_OK.
HRESULT VariantClear(VARIANT* v);
