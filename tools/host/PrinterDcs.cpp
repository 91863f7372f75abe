/*
 * Installs a maker for the platform's printer DCs: each request gets its own ServedDc host, which
 * yields its HDC on success; on failure it stores the host's message for this thread and sets the
 * Win32 last error.
 */
#include "PrinterDcs.h"

namespace ktrvhost {

namespace {

thread_local std::string t_lastError;

// A host that ends itself with its DC.
class ServedDc final : public GdiHost {
 public:
  using GdiHost::GdiHost;
  bool DeleteDC() override {
    const bool done = GdiHost::DeleteDC();
    delete this;
    return done;
  }
};

}  // namespace

void ServePrinterDcs(HostOptions options) {
  platform::SetPrinterDcMaker([options](std::u16string_view printer, const DEVMODEW* devmode) -> HDC {
    auto* host = new ServedDc(options);
    if (host->CreateDC(printer, devmode)) {
      t_lastError.clear();
      return host->Hdc();
    }
    t_lastError = host->LastError();
    const DWORD code = host->LastErrorCode();
    delete host;
    // A host that failed without a code still reports ERROR_INVALID_PRINTER_NAME, so the caller
    // never sees a zero error.
    SetLastError(code ? code : ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  });
}

void StopServingPrinterDcs() { platform::SetPrinterDcMaker(nullptr); }

const std::string& LastPrinterDcError() { return t_lastError; }

}  // namespace ktrvhost
