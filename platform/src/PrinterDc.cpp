// Printer DCs: a table from HDC to the host that plays GDI for it.
#include <map>
#include <mutex>

#include "CallFailure.h"
#include "platform/PrinterDcHost.h"
#include "platform/WinBase.h"
#include "platform/WinPrintDc.h"

namespace {

std::mutex g_lock;
std::map<ULONG_PTR, platform::PrinterDcOwner*> g_dcs;
// Apart from kernel handles and printer handles; never reused.
ULONG_PTR g_nextDc = 0x5D000000;

platform::PrinterDcOwner* OwnerOf(HDC dc) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_dcs.find(reinterpret_cast<ULONG_PTR>(dc));
  if (it != g_dcs.end()) return it->second;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace

namespace platform {

HDC RegisterPrinterDc(PrinterDcOwner* owner) {
  std::lock_guard<std::mutex> g(g_lock);
  const ULONG_PTR value = g_nextDc;
  g_nextDc += 8;
  g_dcs.emplace(value, owner);
  return reinterpret_cast<HDC>(value);
}

void UnregisterPrinterDc(HDC dc) {
  std::lock_guard<std::mutex> g(g_lock);
  g_dcs.erase(reinterpret_cast<ULONG_PTR>(dc));
}

}  // namespace platform

int ExtEscape(HDC dc, int escape, int inBytes, LPCSTR in, int outBytes, LPSTR out) try {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  if (!owner) return -1;
  if (inBytes < 0 || outBytes < 0 || (inBytes > 0 && !in) || (outBytes > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return owner->ExtEscape(escape, inBytes, in, outBytes, out);
} catch (...) {
  return platform::FailedCall(int(-1));
}

HDC ResetDCW(HDC dc, const DEVMODEW* devmode) try {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  if (!owner) return nullptr;
  return owner->ResetDC(devmode) ? dc : nullptr;
} catch (...) {
  return platform::FailedCall(HDC{});
}

int AbortDoc(HDC dc) try {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  if (!owner) return SP_ERROR;
  return owner->AbortDoc() ? 1 : SP_ERROR;
} catch (...) {
  return platform::FailedCall(int(-1));
}

namespace {

std::mutex g_makerLock;
platform::PrinterDcMaker g_maker;

int Refused() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

}  // namespace

namespace platform {

bool PrinterDcOwner::StartDoc(std::u16string_view, std::u16string_view) { return Refused(); }
DWORD PrinterDcOwner::JobId() const { return 0; }
bool PrinterDcOwner::StartPage() { return Refused(); }
bool PrinterDcOwner::EndPage() { return Refused(); }
bool PrinterDcOwner::EndDoc() { return Refused(); }
bool PrinterDcOwner::DeleteDC() { return Refused(); }

PrinterDcMaker SetPrinterDcMaker(PrinterDcMaker maker) {
  std::lock_guard<std::mutex> g(g_makerLock);
  std::swap(g_maker, maker);
  return maker;
}

bool DeletePrinterDc(HDC dc, BOOL* result) {
  PrinterDcOwner* owner = nullptr;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_dcs.find(reinterpret_cast<ULONG_PTR>(dc));
    if (it == g_dcs.end()) return false;
    owner = it->second;
  }
  *result = owner->DeleteDC() ? TRUE : FALSE;
  return true;
}

}  // namespace platform

HDC CreateDCW(LPCWSTR, LPCWSTR device, LPCWSTR, const DEVMODEW* devmode) try {
  if (!device || !*device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  platform::PrinterDcMaker maker;
  {
    std::lock_guard<std::mutex> g(g_makerLock);
    maker = g_maker;
  }
  if (!maker) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return maker(device, devmode);
} catch (...) {
  return platform::FailedCall(HDC{});
}

int StartDocW(HDC dc, const DOCINFOW* info) try {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  if (!owner) return SP_ERROR;
  if (!info || info->cbSize < static_cast<int>(sizeof(DOCINFOW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  const std::u16string_view name = info->lpszDocName ? info->lpszDocName : u"";
  const std::u16string_view output = info->lpszOutput ? info->lpszOutput : u"";
  if (!owner->StartDoc(name, output)) return SP_ERROR;
  const DWORD job = owner->JobId();
  return job > 0 && job <= 0x7FFFFFFF ? static_cast<int>(job) : 1;
} catch (...) {
  return platform::FailedCall(int(-1));
}

int StartPage(HDC dc) try {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  return owner && owner->StartPage() ? 1 : SP_ERROR;
} catch (...) {
  return platform::FailedCall(int(-1));
}

int EndPage(HDC dc) try {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  return owner && owner->EndPage() ? 1 : SP_ERROR;
} catch (...) {
  return platform::FailedCall(int(-1));
}

int EndDoc(HDC dc) try {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  return owner && owner->EndDoc() ? 1 : SP_ERROR;
} catch (...) {
  return platform::FailedCall(int(-1));
}
