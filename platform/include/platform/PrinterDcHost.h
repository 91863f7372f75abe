// The host side of printer DCs: the program that plays GDI for a printer
// device context registers it, gets its HDC, and answers the GDI client
// calls an interface DLL makes on it (WinPrintDc.h).
#pragma once

#include "platform/DevMode.h"
#include "platform/WinTypes.h"

namespace platform {

class PrinterDcOwner {
 public:
  virtual int ExtEscape(int escape, int inBytes, const void* in, int outBytes, void* out) = 0;
  virtual bool ResetDC(const DEVMODEW* devmode) = 0;
  virtual bool AbortDoc() = 0;

 protected:
  ~PrinterDcOwner() = default;
};

// A new HDC (never 0, never handed out twice in a process) that routes the
// calls to `owner` until UnregisterPrinterDc. Calls reach the owner on the
// caller's thread with no platform lock held, so an owner may be called
// again from inside its own answer.
HDC RegisterPrinterDc(PrinterDcOwner* owner);
void UnregisterPrinterDc(HDC dc);

}  // namespace platform
