// Printer DCs: a table from HDC to the host that plays GDI for it.
#include <map>
#include <mutex>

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

int ExtEscape(HDC dc, int escape, int inBytes, LPCSTR in, int outBytes, LPSTR out) {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  if (!owner) return -1;
  if (inBytes < 0 || outBytes < 0 || (inBytes > 0 && !in) || (outBytes > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return owner->ExtEscape(escape, inBytes, in, outBytes, out);
}

HDC ResetDCW(HDC dc, const DEVMODEW* devmode) {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  if (!owner) return nullptr;
  return owner->ResetDC(devmode) ? dc : nullptr;
}

int AbortDoc(HDC dc) {
  platform::PrinterDcOwner* owner = OwnerOf(dc);
  if (!owner) return SP_ERROR;
  return owner->AbortDoc() ? 1 : SP_ERROR;
}
