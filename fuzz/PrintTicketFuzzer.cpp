// libFuzzer target: PrintTickets as any application may hand them to the
// PrintTicket provider. The input is either a whole ticket (XML) or the
// base64 text of a DEVMODE snapshot put into a fixed ticket; the provider,
// bound to a sample printer, converts it to a DEVMODE on the printer's
// default (a caller DEVMODE of the whole record or of the shortest private
// part the driver takes)
// and may take it as the base ticket of PrintCapabilities. A byte read or
// written past a block is an AddressSanitizer report; a result that is not
// one whole DEVMODE of this driver aborts.
//
// Input: byte 0 chooses the printer (bits 0-1), snapshot text instead of a
// ticket (bit 2), PrintCapabilities with the ticket as base (bit 3) and a
// short caller DEVMODE (bit 4); the rest is the text (UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DefaultDevmode.h"
#include "FuzzSandbox.h"
#include "PrintTicketProvider.h"
#include "platform/ComPtr.h"

namespace {

using fuzzsandbox::kModels;

PrintTicketProvider* g_providers[fuzzsandbox::kModelCount];
DriverDevmode g_defaults[fuzzsandbox::kModelCount];

void Fail(const char* what) { fuzzsandbox::Fail("print_ticket", what); }

void SetUp() {
  fuzzsandbox::SetUpDriverSandbox("print_ticket", KTRV_PACKAGE_DATA_DIR);
  for (int i = 0; i < fuzzsandbox::kModelCount; ++i) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(kModels[i].printer, &printer, nullptr)) Fail("no printer");
    g_providers[i] = PrintTicketProvider::Create();
    SHIMOPTS options = PTSHIM_DEFAULT;
    DWORD flags = 0;
    INT count = 0;
    BSTR* namespaces = nullptr;
    if (g_providers[i]->BindPrinter(printer, 1, &options, &flags, &count, &namespaces) != S_OK) Fail("no binding");
    for (INT n = 0; n < count; ++n) SysFreeString(namespaces[n]);
    CoTaskMemFree(namespaces);
    if (!g_providers[i]->model) Fail("no model bound");
    g_defaults[i] = g_providers[i]->boundDevmode;
  }
}

std::u16string Widen(const uint8_t* data, std::size_t size) {
  std::u16string text = platform::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
  // A NUL ends the text a BSTR carries.
  const std::size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::u16string SnapshotTicket(const std::u16string& base64) {
  return std::u16string(u"<psf:PrintTicket xmlns:psf=\"") + kPsfUri + u"\" xmlns:psk=\"" + kPskUri +
         u"\" xmlns:ns0000=\"" + PrivateNamespaceUri + u"\" xmlns:xsi=\"" + kXsiUri + u"\" xmlns:xsd=\"" + kXsdUri +
         u"\" version=\"1\"><psf:ParameterInit name=\"ns0000:PageDevmodeSnapshot\"><psf:Value xsi:type=\"xsd:string\">" +
         base64 + u"</psf:Value></psf:ParameterInit></psf:PrintTicket>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool ready = (SetUp(), true);
  (void)ready;
  if (size < 1) return 0;
  const int index = (data[0] & 3) % fuzzsandbox::kModelCount;
  const bool snapshot = data[0] & 0x4, capabilities = data[0] & 0x8, shortCaller = data[0] & 0x10;
  PrintTicketProvider* provider = g_providers[index];

  std::u16string text = Widen(data + 1, size - 1);
  if (snapshot) text = SnapshotTicket(text);
  ComPtr<IXMLDOMDocument2> ticket;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                              ticket.PutVoid())))
    Fail("no document");
  BstrPtr xml(text.c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (!xml || FAILED(ticket->loadXML(xml.Get(), &loaded)) || loaded != VARIANT_TRUE) return 0;

  // The caller's DEVMODE in a block of exactly its size.
  const std::size_t callerBytes =
      shortCaller ? g_defaults[index].Public.dmSize + kMinDriverExtra : sizeof(DriverDevmode);
  std::vector<uint8_t> caller(reinterpret_cast<const uint8_t*>(&g_defaults[index]),
                              reinterpret_cast<const uint8_t*>(&g_defaults[index]) + callerBytes);
  if (shortCaller) reinterpret_cast<DEVMODEW*>(caller.data())->dmDriverExtra = kMinDriverExtra;
  ULONG outBytes = 0;
  DEVMODEW* out = nullptr;
  const HRESULT hr = provider->ConvertPrintTicketToDevMode(ticket.Get(), static_cast<ULONG>(caller.size()),
                                                           reinterpret_cast<DEVMODEW*>(caller.data()), &outBytes, &out);
  if (SUCCEEDED(hr)) {
    if (!out || outBytes != sizeof(DriverDevmode)) Fail("no whole DEVMODE");
    if (!IsDriverDevmode(out, outBytes, provider->model->ModelName)) Fail("not the driver's DEVMODE");
  }
  if (out) GlobalFree(out);

  if (capabilities) {
    ComPtr<IXMLDOMDocument2> caps;
    if (FAILED(provider->GetPrintCapabilities(ticket.Get(), caps.Put()))) Fail("no capabilities");
  }
  return 0;
}
