// The provider object, its class factory and the binding to a printer.
#include "PrintTicketProvider.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "DefaultDevmode.h"
#include "DriverModule.h"
#include "InstalledOptions.h"
#include "PrinterQueries.h"
#include "PrinterSettings.h"

namespace {

LONG g_objects = 0;  // live providers, plus the factory's own references
LONG g_locks = 0;    // LockServer balance

// The PrintCapabilities document a provider fills: an empty root that
// declares the five namespaces.
std::u16string CapabilitiesSkeleton() {
  return std::u16string(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psf:PrintCapabilities xmlns:psf=\"") +
         kPsfUri + u"\" xmlns:xsi=\"" + kXsiUri + u"\" xmlns:xsd=\"" + kXsdUri + u"\" version=\"1\" xmlns:ns0000=\"" +
         PrivateNamespaceUri + u"\" xmlns:psk=\"" + kPskUri + u"\">\n</psf:PrintCapabilities>\n";
}

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  // The factory is static: its references count as live objects.
  ULONG AddRef() override {
    InterlockedIncrement(&g_objects);
    return 1;
  }
  ULONG Release() override { return static_cast<ULONG>(InterlockedDecrement(&g_objects)); }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return ProviderCall([&]() -> HRESULT {
      PrintTicketProvider* provider = PrintTicketProvider::Create();
      if (!provider) return E_OUTOFMEMORY;
      const HRESULT hr = provider->QueryInterface(iid, object);
      provider->Release();  // an interface it lacks frees it again
      return hr;
    });
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&g_locks);
    else
      InterlockedDecrement(&g_locks);
    return S_OK;
  }
};

Factory g_factory;

// A PRINTER_INFO_9's DEVMODE copied into a zero-filled whole record: at most
// the bytes it claims (dmSize + dmDriverExtra) and never beyond the block the
// spooler filled. Returns the bytes taken (0: none).
std::size_t CopyUserDevmode(const BYTE* block, DriverDevmode* copy) {
  std::memset(copy, 0, sizeof *copy);
  const auto* info = reinterpret_cast<const PRINTER_INFO_9W*>(block);
  const auto* dm = reinterpret_cast<const BYTE*>(info->pDevMode);
  if (!dm) return 0;
  const SIZE_T blockBytes = GlobalSize(const_cast<BYTE*>(block));
  if (dm < block || dm >= block + blockBytes) return 0;
  const std::size_t available = static_cast<std::size_t>(block + blockBytes - dm);
  if (available < offsetof(DEVMODEW, dmFields)) return 0;
  const std::size_t claimed = DeclaredDevmodeBytes(info->pDevMode);
  const std::size_t bytes = std::min({claimed, available, sizeof(DriverDevmode)});
  std::memcpy(copy, dm, bytes);
  return bytes;
}

// The result of a binding the printer's settings could not be made for.
HRESULT BindFailure(DWORD cause) {
  if (cause == ERROR_SUCCESS) cause = ERROR_INVALID_DATA;
  if (cause == ERROR_NOT_ENOUGH_MEMORY || cause == ERROR_OUTOFMEMORY) return E_OUTOFMEMORY;
  return static_cast<HRESULT>((cause & 0xFFFFu) | 0x80070000u);  // FACILITY_WIN32
}

}  // namespace

IClassFactory* PrintTicketProviderFactory() { return &g_factory; }
LONG ProviderObjectCount() { return g_objects; }
LONG ProviderLockCount() { return g_locks; }

PrintTicketProvider* PrintTicketProvider::Create() {
  void* block = GlobalAlloc(GPTR, sizeof(PrintTicketProvider));
  if (!block) return nullptr;
  auto* provider = new (block) PrintTicketProvider();
  InterlockedIncrement(&g_objects);
  return provider;
}

HRESULT PrintTicketProvider::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IPrintTicketProvider) return E_NOINTERFACE;
  *object = static_cast<IPrintTicketProvider*>(this);
  AddRef();
  return S_OK;
}

ULONG PrintTicketProvider::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

ULONG PrintTicketProvider::Release() {
  const LONG left = InterlockedDecrement(&m_refs);
  if (left == 0) {
    this->~PrintTicketProvider();
    GlobalFree(this);
    InterlockedDecrement(&g_objects);
  }
  return static_cast<ULONG>(left);
}

HRESULT PrintTicketProvider::GetSupportedVersions(HANDLE, INT** versions, INT* count) {
  if (!versions || !count) return E_INVALIDARG;
  auto* list = static_cast<INT*>(CoTaskMemAlloc(sizeof(INT)));
  if (!list) {
    *versions = nullptr;
    *count = 0;
    return E_OUTOFMEMORY;
  }
  list[0] = 1;
  *versions = list;
  *count = 1;
  return S_OK;
}

HRESULT PrintTicketProvider::BindPrinter(HANDLE printerHandle, INT version, SHIMOPTS* options, DWORD* devmodeFlags,
                                         INT* namespaceCount, BSTR** namespaces) {
  return ProviderCall([&] { return Bind(printerHandle, version, options, devmodeFlags, namespaceCount, namespaces); });
}

HRESULT PrintTicketProvider::Bind(HANDLE printerHandle, INT version, SHIMOPTS* options, DWORD* devmodeFlags,
                                  INT* namespaceCount, BSTR** namespaces) {
  if (!printerHandle || !options || !namespaceCount || !namespaces) return E_INVALIDARG;
  *namespaces = nullptr;
  *namespaceCount = 0;
  if (devmodeFlags) *devmodeFlags = 0;
  if (version != 1) return E_VERSION_NOT_SUPPORTED;

  // A new binding starts from nothing: no model, option or setting of
  // another printer is kept.
  printer = printerHandle;
  model = nullptr;
  deviceOption = sourceOption = 0;
  std::memset(&boundDevmode, 0, sizeof boundDevmode);

  // The printer's settings as its document events make them: the model
  // loaded before it is looked up (so that a fresh process binds with the
  // model and its installed options at once), the user's own DEVMODE merged
  // into the printer's default and the installed options read in.
  if (PRINTER_INFO_2W* info = ReadPrinterAndModel(printer)) {
    // The user's DEVMODE is worked on as a whole-record copy: any
    // application can store one, of any size. One that cannot be read fails
    // the binding with the cause: the printer's defaults are not published
    // in its place.
    DriverDevmode user;
    std::size_t userBytes = 0;
    SetLastError(ERROR_SUCCESS);
    LPBYTE info9 = GetPrinterLevel(printer, 9);
    if (!info9) {
      const DWORD cause = GetLastError();
      GlobalFree(info);
      return BindFailure(cause);
    }
    userBytes = CopyUserDevmode(info9, &user);
    GlobalFree(info9);
    DriverDevmode bound;
    SetLastError(ERROR_SUCCESS);
    const bool merged = PrinterSettingsFor(printer, info, userBytes ? &user.Public : nullptr, userBytes, &bound);
    const DWORD cause = GetLastError();
    // A model that is loaded but gives no default (its driver information
    // unreadable, no memory, no paper) fails the binding with the cause:
    // no settings are published that the printer's DCs would not get. A
    // printer without a name, or whose model is not loaded, binds without.
    if (!merged && info->pPrinterName && info->pPrinterName[0] && PrinterModel(info)) {
      GlobalFree(info);
      return BindFailure(cause);
    }
    {
      DriverLockGuard lock;
      model = PrinterModel(info);
      boundDevmode = bound;
      if (model && merged) TakeOptionWords(bound);
    }
    // A printer without a name has no merged settings; its options are
    // still read.
    if (model && !merged) ReadProviderOptionWords();
    GlobalFree(info);
  }

  *options = PTSHIM_DEFAULT;
  if (auto* list = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR)))) {
    list[0] = SysAllocString(PrivateNamespaceUri);
    if (list[0]) {
      *namespaces = list;
      *namespaceCount = 1;
    } else {
      CoTaskMemFree(list);
    }
  }
  return S_OK;
}

void PrintTicketProvider::TakeOptionWords(const DriverDevmode& settings) {
  deviceOption = static_cast<uint16_t>(settings.Private.DeviceOption & kDeviceOptionLegal);
  sourceOption = settings.Private.SourceOption;
}

void PrintTicketProvider::ReadProviderOptionWords() {
  // Read as every DEVMODE of the printer gets them; a word that cannot be
  // read keeps its value.
  DriverDevmode settings{};
  settings.Private.DeviceOption = deviceOption;
  settings.Private.SourceOption = sourceOption;
  ReadInstalledOptions(printer, &settings);
  TakeOptionWords(settings);
}

void PrintTicketProvider::EnsureProviderModel() {
  if (model || !printer) return;
  PRINTER_INFO_2W* info = ReadPrinterAndModel(printer);
  if (!info) return;
  model = PrinterModel(info);
  GlobalFree(info);
  if (model) ReadProviderOptionWords();
}

HRESULT PrintTicketProvider::QueryDeviceNamespace(BSTR* defaultNamespace) {
  if (!defaultNamespace) return E_INVALIDARG;
  *defaultNamespace = SysAllocString(PrivateNamespaceUri);
  return *defaultNamespace ? S_OK : E_OUTOFMEMORY;
}

HRESULT PrintTicketProvider::ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG devmodeInBytes,
                                                         DEVMODEW* devmodeIn, ULONG* devmodeOutBytes,
                                                         DEVMODEW** devmodeOut) {
  if (!devmodeInBytes || !devmodeIn || !ticket) return E_INVALIDARG;
  return ProviderCall([&] {
    const HRESULT hr = ConvertTicketToDevmode(this, ticket, devmodeInBytes, devmodeIn, devmodeOutBytes, devmodeOut);
    return hr == S_FALSE ? S_OK : hr;
  });
}

HRESULT PrintTicketProvider::ConvertDevModeToPrintTicket(ULONG devmodeBytes, DEVMODEW* devmode,
                                                         IXMLDOMDocument2* ticket) {
  if (!devmodeBytes || !devmode || !ticket) return E_INVALIDARG;
  return ProviderCall([&] {
    const HRESULT hr = ConvertDevmodeToTicket(this, devmodeBytes, devmode, ticket);
    return hr == S_FALSE ? S_OK : hr;
  });
}

HRESULT PrintTicketProvider::GetPrintCapabilities(IXMLDOMDocument2* baseTicket, IXMLDOMDocument2** capabilities) {
  if (!capabilities) return E_INVALIDARG;
  *capabilities = nullptr;
  return ProviderCall([&]() -> HRESULT {
    IXMLDOMDocument2* document = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                   reinterpret_cast<void**>(&document)))) {
      BstrPtr skeleton(CapabilitiesSkeleton().c_str());
      VARIANT_BOOL loaded = VARIANT_FALSE;
      if (skeleton) document->loadXML(skeleton.Get(), &loaded);
    }
    // The caller owns the document whatever the result.
    *capabilities = document;
    if (baseTicket) return ReadBaseTicketMediaSize(this, baseTicket, document);
    return BuildPrintCapabilities(this, document);
  });
}

HRESULT PrintTicketProvider::ValidatePrintTicket(IXMLDOMDocument2* baseTicket) {
  // By design the ticket is not read: every ticket is reported free of
  // conflicts.
  return baseTicket ? S_PT_NO_CONFLICT : E_INVALIDARG;
}
