// The host side of printer DCs: the program that plays GDI for a printer
// device context registers it, gets its HDC, and answers the GDI client
// calls an interface DLL or an application makes on it (WinPrintDc.h).
#pragma once

#include <functional>
#include <string_view>

#include "platform/DevMode.h"
#include "platform/WinTypes.h"

namespace platform {

class PrinterDcOwner {
 public:
  virtual int ExtEscape(int escape, int inBytes, const void* in, int outBytes, void* out) = 0;
  virtual bool ResetDC(const DEVMODEW* devmode) = 0;
  virtual bool AbortDoc() = 0;
  // The document and page calls of a DC made by CreateDCW. An owner that
  // answers only the calls above refuses them with ERROR_NOT_SUPPORTED.
  virtual bool StartDoc(std::u16string_view docName, std::u16string_view outputFile);
  virtual DWORD JobId() const;  // the spooler's job of the open document
  virtual bool StartPage();
  virtual bool EndPage();
  virtual bool EndDoc();
  // Ends the DC: the owner unregisters its HDC (and may be gone on return).
  virtual bool DeleteDC();

 protected:
  ~PrinterDcOwner() = default;
};

// A new HDC (never 0, never handed out twice in a process) that routes the
// calls to `owner` until UnregisterPrinterDc. Calls reach the owner on the
// caller's thread with no platform lock held, so an owner may be called
// again from inside its own answer.
HDC RegisterPrinterDc(PrinterDcOwner* owner);
void UnregisterPrinterDc(HDC dc);

// CreateDCW of a printer reaches the program that plays GDI through its
// maker: the printer's name and the DEVMODE in, the registered HDC out (or
// null with the last error set). Without a maker CreateDCW fails with
// ERROR_NOT_SUPPORTED. Returns the maker it replaces.
using PrinterDcMaker = std::function<HDC(std::u16string_view printer, const DEVMODEW* devmode)>;
PrinterDcMaker SetPrinterDcMaker(PrinterDcMaker maker);

// DeleteDC of a registered printer DC: true when `dc` is one (its owner
// then answered into `result`).
bool DeletePrinterDc(HDC dc, BOOL* result);

}  // namespace platform
