// The print system's PrintTicket provider contract, written from its public
// documentation: the interface a printer driver's in-process server hands
// out, its interface id and result codes. The class id is the driver's own.
#pragma once

#include "platform/DevMode.h"
#include "platform/MsXml.h"
#include "platform/ObjBase.h"

// ValidatePrintTicket: the ticket holds no conflict.
#define S_PT_NO_CONFLICT ((HRESULT)0x00040001L)
// BindPrinter: a Print Schema version the provider does not serve.
#define E_VERSION_NOT_SUPPORTED ((HRESULT)0x80040001L)

enum SHIMOPTS {
  PTSHIM_DEFAULT = 0,
  PTSHIM_NOSNAPSHOT = 1,
};

struct IPrintTicketProvider : IUnknown {
  // The Print Schema versions served, in a task-memory array the caller frees.
  virtual HRESULT GetSupportedVersions(HANDLE printer, INT** versions, INT* count) = 0;
  // Binds the provider to a printer; the private namespaces come in a
  // task-memory array of BSTRs that the caller frees (each BSTR, then the array).
  virtual HRESULT BindPrinter(HANDLE printer, INT version, SHIMOPTS* options, DWORD* devmodeFlags,
                              INT* namespaceCount, BSTR** namespaces) = 0;
  virtual HRESULT QueryDeviceNamespace(BSTR* defaultNamespace) = 0;
  // The DEVMODE made from the ticket and `devmodeIn`, in a global-memory
  // block the caller frees.
  virtual HRESULT ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG devmodeInBytes, DEVMODEW* devmodeIn,
                                              ULONG* devmodeOutBytes, DEVMODEW** devmodeOut) = 0;
  virtual HRESULT ConvertDevModeToPrintTicket(ULONG devmodeBytes, DEVMODEW* devmode, IXMLDOMDocument2* ticket) = 0;
  // The printer's capabilities for an optional base ticket; the caller owns
  // the document handed out.
  virtual HRESULT GetPrintCapabilities(IXMLDOMDocument2* baseTicket, IXMLDOMDocument2** capabilities) = 0;
  virtual HRESULT ValidatePrintTicket(IXMLDOMDocument2* baseTicket) = 0;

 protected:
  ~IPrintTicketProvider() = default;
};

inline constexpr IID IID_IPrintTicketProvider = {
    0xbb5116db, 0x0a23, 0x4c3a, {0xa6, 0xb6, 0x89, 0xe5, 0x55, 0x8d, 0xfb, 0x5d}};
