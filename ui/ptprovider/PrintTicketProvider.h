// The PrintTicket provider object and its class factory, and the document
// work behind its methods: PrintCapabilities (PrintCapabilities.cpp),
// DEVMODE to PrintTicket (DevmodeToTicket.cpp) and PrintTicket to DEVMODE
// (TicketToDevmode.cpp).
//
// One provider serves one printer at a time: BindPrinter ties it to the
// printer's model (the model data of its driver) and makes BoundDevmode, the
// printer's defaults merged with the user's own DEVMODE, through the same
// per-printer settings the printer's document events make a DC's DEVMODE
// with (PrinterSettings.h), installed options included. Every method works
// on whatever the binding left; without model data the documents carry the
// defaults only. A loaded model whose default cannot be made fails
// BindPrinter with the cause (E_OUTOFMEMORY, or the Win32 error as an
// HRESULT).
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "Boundary.h"
#include "CustomSizeLimits.h"
#include "DriverDevmode.h"
#include "PrintSchemaDom.h"
#include "PrinterInfo.h"
#include "platform/PrintTicketProvider.h"
#include "platform/Win32.h"

// The copies and scale the provider offers (PrintCapabilities) and holds a
// ticket's numbers to.
inline constexpr int kLeastCopies = 1, kMostCopies = 999;
inline constexpr int kLeastScale = 25, kMostScale = 400;

// The media size the last base ticket asked for, in 0.1 mm as oriented.
struct BaseTicketMediaSize {
  int16_t paperId;
  int16_t orientation;  // 1 portrait, 2 landscape
  int16_t width;
  int16_t length;
};

class PrintTicketProvider final : public IPrintTicketProvider {
 public:
  // A new object with one reference (null when memory is short); raises
  // ObjectCount.
  static PrintTicketProvider* Create();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetSupportedVersions(HANDLE printer, INT** versions, INT* count) override;
  HRESULT BindPrinter(HANDLE printer, INT version, SHIMOPTS* options, DWORD* devmodeFlags, INT* namespaceCount,
                      BSTR** namespaces) override;
  HRESULT QueryDeviceNamespace(BSTR* defaultNamespace) override;
  HRESULT ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG devmodeInBytes, DEVMODEW* devmodeIn,
                                      ULONG* devmodeOutBytes, DEVMODEW** devmodeOut) override;
  HRESULT ConvertDevModeToPrintTicket(ULONG devmodeBytes, DEVMODEW* devmode, IXMLDOMDocument2* ticket) override;
  HRESULT GetPrintCapabilities(IXMLDOMDocument2* baseTicket, IXMLDOMDocument2** capabilities) override;
  HRESULT ValidatePrintTicket(IXMLDOMDocument2* baseTicket) override;

  // Reads the installed-option words of the bound printer as the printer's
  // document events read them (InstalledOptions.h): on systems of major
  // version 6 and up from its section of the settings INI, else (or when
  // the INI has none) from its printer data; a printer without them gets
  // its model's. A value that cannot be read at all leaves that word and
  // the ones after it unchanged.
  void ReadProviderOptionWords();
  // Completes a binding that found no model: loads the model data of the
  // printer's driver, looks the model up and reads the option words.
  void EnsureProviderModel();

  HANDLE printer = nullptr;
  PrinterInfo* model = nullptr;  // borrowed from the model table
  uint16_t deviceOption = 0;     // DeviceOption & 0x2B
  uint16_t sourceOption = 0;     // low 16 bits of SourceOption
  DriverDevmode boundDevmode{};
  BaseTicketMediaSize baseMediaSize{};

 private:
  PrintTicketProvider() = default;
  ~PrintTicketProvider() = default;
  // The two option words from a record whose installed options were read.
  void TakeOptionWords(const DriverDevmode& settings);
  HRESULT Bind(HANDLE printer, INT version, SHIMOPTS* options, DWORD* devmodeFlags, INT* namespaceCount,
               BSTR** namespaces);

  LONG m_refs = 1;
};

// The static class factory and the module's counts.
IClassFactory* PrintTicketProviderFactory();
LONG ProviderObjectCount();
LONG ProviderLockCount();

// ---- Document work (HRESULT of the last step run) ----------------------------------

HRESULT BuildPrintCapabilities(PrintTicketProvider* provider, IXMLDOMDocument2* document);
HRESULT ReadBaseTicketMediaSize(PrintTicketProvider* provider, IXMLDOMDocument2* baseTicket,
                                IXMLDOMDocument2* document);
HRESULT ConvertDevmodeToTicket(PrintTicketProvider* provider, ULONG size, const DEVMODEW* devmode,
                               IXMLDOMDocument2* ticket);
HRESULT ConvertTicketToDevmode(PrintTicketProvider* provider, IXMLDOMDocument2* ticket, ULONG inBytes,
                               const DEVMODEW* in, ULONG* outBytes, DEVMODEW** out);

// The custom-size range the capabilities offer (0.1 mm; only the four
// sizes in millimetres are set): the model's custom-size limits, or without
// model information the wide range the capabilities state then.
CustomSizeLimits OfferedSizeLimits(const PrinterInfo* model);

// Readers shared by the base-ticket step of PrintCapabilities: each changes
// the DEVMODE only when the ticket holds its feature.
void ReadPageMediaSize(PrintSchemaDom* dom, DEVMODEW* dm);
void ReadPageOrientation(PrintSchemaDom* dom, DEVMODEW* dm);

// Runs a method body behind the module boundary: memory running out inside
// it is reported as E_OUTOFMEMORY, any other exception as E_FAIL, so none
// leaves the module.
template <class Body>
HRESULT ProviderCall(Body&& body) noexcept {
  return ktrv::AtComBoundary(std::forward<Body>(body));
}
