// COM basics of the stand-in: class creation for the classes it serves,
// task memory, BSTR and VARIANT. Memory comes from the counted heap, so a
// leaked BSTR or task block shows in the live-block count.
#include <cstring>

#include "CallFailure.h"
#include "XmlDom.h"
#include "platform/Control.h"
#include "platform/ObjBase.h"
#include "platform/WinBase.h"

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) try {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  const bool document = clsid == CLSID_DOMDocument60, manager = clsid == CLSID_MXNamespaceManager60;
  if (!document && !manager) return REGDB_E_CLASSNOTREG;
  if (platform::TakeFault("CoCreateInstance")) return E_OUTOFMEMORY;
  return document ? platform::CreateXmlDocument(iid, object) : platform::CreateNamespaceManager(iid, object);
} catch (...) {
  return platform::FailedCall(E_OUTOFMEMORY);
}

LPVOID CoTaskMemAlloc(SIZE_T bytes) { return LocalAlloc(LMEM_FIXED, bytes); }

void CoTaskMemFree(LPVOID block) try {
  if (block) LocalFree(block);
} catch (...) {
  platform::FailedCall();
}

// ---- BSTR: [UINT32 byte count][characters][terminator] ----------------------------

namespace {

constexpr SIZE_T kBstrHeader = sizeof(uint32_t);

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) try {
  // The byte count must fit its 32-bit field.
  if (length > (0xFFFFFFFFu - kBstrHeader - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
  const SIZE_T bytes = SIZE_T{length} * sizeof(OLECHAR);
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, kBstrHeader + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto count = static_cast<uint32_t>(bytes);
  std::memcpy(block, &count, sizeof count);
  auto* chars = reinterpret_cast<OLECHAR*>(block + kBstrHeader);
  if (text) std::memcpy(chars, text, bytes);
  chars[length] = 0;
  return chars;
} catch (...) {
  return platform::FailedCall(BSTR{});
}

BSTR SysAllocString(const OLECHAR* text) try {
  if (!text) return nullptr;
  UINT n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
} catch (...) {
  return platform::FailedCall(BSTR{});
}

void SysFreeString(BSTR text) try {
  if (text) LocalFree(reinterpret_cast<BYTE*>(text) - kBstrHeader);
} catch (...) {
  platform::FailedCall();
}

UINT SysStringLen(BSTR text) try {
  if (!text) return 0;
  uint32_t count;
  std::memcpy(&count, reinterpret_cast<const BYTE*>(text) - kBstrHeader, sizeof count);
  return count / sizeof(OLECHAR);
} catch (...) {
  return platform::FailedCall(UINT{});
}

// ---- VARIANT ----------------------------------------------------------------------

void VariantInit(VARIANT* v) try {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
} catch (...) {
  platform::FailedCall();
}

HRESULT VariantClear(VARIANT* v) try {
  if (!v) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  if (v->vt == VT_UNKNOWN && v->punkVal) v->punkVal->Release();
  VariantInit(v);
  return S_OK;
} catch (...) {
  return platform::FailedCall(E_OUTOFMEMORY);
}
