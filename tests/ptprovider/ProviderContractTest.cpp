// The COM contract of the installed interface DLL's PrintTicket provider:
// the exports, the class factory and the provider's reference counts and
// HRESULTs, each step followed by DllCanUnloadNow.
#include <functional>

#include "ProviderTestSupport.h"
#include "platform/Control.h"

namespace pttest {
namespace {

// A class id other than CLSID_PTProvider, used only to see the class object request refused with
// CLASS_E_CLASSNOTAVAILABLE.
constexpr CLSID kOtherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Adds nothing to ProviderTest; it gives these tests their own fixture name.
class ProviderContract : public ProviderTest {};

// The steps run in order and share the four pointers below, so each step relies on what earlier
// steps left alive. Reordering or removing one shifts every later reference count and
// DllCanUnloadNow answer, which should be S_FALSE while a factory, provider or server lock lives
// and S_OK once all are gone.
TEST_F(ProviderContract, ReferenceCountsAndResultsStepByStep) {
  IClassFactory* factory = nullptr;
  IUnknown* unknown = nullptr;
  // Reference count trace for the provider: 1 from CreateInstance, 2 after AddRef, 3 after
  // QueryInterface for IUnknown, then Release returns 2, 1 and 0.
  IPrintTicketProvider* provider = nullptr;
  // Before the other-class request, out is pointed at itself, so the next step can tell that the
  // DLL cleared it on failure rather than leaving it untouched.
  void* out = nullptr;
  // Checks that are not COM calls map a pass to S_OK and a miss to E_FAIL, so one expected HRESULT
  // covers both kinds of step.
  struct Step {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
    HRESULT canUnload;  // DllCanUnloadNow afterwards
  } const steps[] = {
      {"nothing alive yet", [&] { return S_OK; }, S_OK, S_OK},
      {"another class", [&] { out = &out; return m_getClassObject(kOtherClass, IID_IClassFactory, &out); },
       CLASS_E_CLASSNOTAVAILABLE, S_OK},
      {"the out pointer of another class is null", [&] { return out ? E_FAIL : S_OK; }, S_OK, S_OK},
      {"the factory as IUnknown", [&] { return m_getClassObject(CLSID_PTProvider, IID_IUnknown, reinterpret_cast<void**>(&unknown)); },
       S_OK, S_FALSE},
      {"the factory as IClassFactory",
       [&] { return unknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)); }, S_OK, S_FALSE},
      {"the factory is no provider", [&] { return factory->QueryInterface(IID_IPrintTicketProvider, &out); },
       E_NOINTERFACE, S_FALSE},
      {"release the IUnknown", [&] { unknown->Release(); return S_OK; }, S_OK, S_FALSE},
      {"aggregation refused", [&] { return factory->CreateInstance(unknown, IID_IPrintTicketProvider, &out); },
       CLASS_E_NOAGGREGATION, S_FALSE},
      {"an interface the provider lacks",
       [&] { return factory->CreateInstance(nullptr, IID_IClassFactory, &out); }, E_NOINTERFACE, S_FALSE},
      {"release the factory: the refused object left nothing", [&] { factory->Release(); return S_OK; }, S_OK, S_OK},
      {"factory again", [&] { return m_getClassObject(CLSID_PTProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)); },
       S_OK, S_FALSE},
      {"a provider", [&] { return factory->CreateInstance(nullptr, IID_IPrintTicketProvider, reinterpret_cast<void**>(&provider)); },
       S_OK, S_FALSE},
      {"release the factory, the provider lives", [&] { factory->Release(); return S_OK; }, S_OK, S_FALSE},
      {"AddRef counts up", [&] { return provider->AddRef() == 2 ? S_OK : E_FAIL; }, S_OK, S_FALSE},
      {"the provider as IUnknown", [&] { return provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)); },
       S_OK, S_FALSE},
      {"three references", [&] { return unknown->Release() == 2 ? S_OK : E_FAIL; }, S_OK, S_FALSE},
      {"two", [&] { return provider->Release() == 1 ? S_OK : E_FAIL; }, S_OK, S_FALSE},
      {"the last one frees it", [&] { return provider->Release() == 0 ? S_OK : E_FAIL; }, S_OK, S_OK},
      {"a lock", [&] { m_getClassObject(CLSID_PTProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)); return factory->LockServer(TRUE); },
       S_OK, S_FALSE},
      {"factory released, still locked", [&] { factory->Release(); return S_OK; }, S_OK, S_FALSE},
      {"unlocked", [&] { m_getClassObject(CLSID_PTProvider, IID_IClassFactory, reinterpret_cast<void**>(&factory)); return factory->LockServer(FALSE); },
       S_OK, S_FALSE},
      {"out of memory", [&] {
         // Makes the platform heap fail allocation number 1, so the provider CreateInstance would
         // build cannot be allocated.
         platform::HeapFailNthAllocation(1);
         const HRESULT hr = factory->CreateInstance(nullptr, IID_IPrintTicketProvider, &out);
         // Disarmed before returning, so the later steps and tests allocate normally.
         platform::HeapFailNthAllocation(0);
         // A non-null out would mean an object was handed out despite the failure, so that case
         // becomes E_FAIL instead of the call's result.
         return out ? E_FAIL : hr;
       },
       E_OUTOFMEMORY, S_FALSE},
      {"all released", [&] { factory->Release(); return S_OK; }, S_OK, S_OK},
      {"null out pointer", [&] { return m_getClassObject(CLSID_PTProvider, IID_IClassFactory, nullptr); }, E_POINTER, S_OK},
  };
  // Each step's own result is checked, then DllCanUnloadNow, so a leaked or over-released
  // reference shows at the step that caused it. In the lock steps, the factory fetched for
  // LockServer(FALSE) stays alive for the out-of-memory step and is released only in "all
  // released".
  for (const Step& s : steps) {
    // Failure messages carry the step's name.
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.call(), s.result);
    EXPECT_EQ(m_canUnloadNow(), s.canUnload);
  }
}

// Invalid arguments come first, then the successful calls whose outputs are checked. A failed call
// must also clear its outputs.
TEST_F(ProviderContract, MethodArgumentsAndResults) {
  ComPtr<IPrintTicketProvider> p = NewProvider();
  HANDLE printer = OpenPrinter(kPrinter);
  ComPtr<IXMLDOMDocument2> ticket = LoadDocument(Ticket(u""));
  std::vector<BYTE> dm = DriverDefault();
  auto* devmode = reinterpret_cast<DEVMODEW*>(dm.data());
  // versions and count feed GetSupportedVersions. The bind calls reuse count as the namespace
  // count.
  INT* versions = nullptr;
  // count starts at -1, and namespaces points at count rather than being null. After the version 2
  // bind, count 0 and a null namespaces then prove the provider reset both.
  INT count = -1;
  // options and flags start at values other than PTSHIM_DEFAULT and 0, so the final bind check
  // shows BindPrinter wrote them.
  SHIMOPTS options = PTSHIM_NOSNAPSHOT;
  DWORD flags = 0xFFFF;
  BSTR* namespaces = reinterpret_cast<BSTR*>(&count);
  ULONG outBytes = 0;
  DEVMODEW* outDevmode = nullptr;
  ComPtr<IXMLDOMDocument2> caps;
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
  } const cases[] = {
      {"versions: null array", [&] { return p->GetSupportedVersions(printer, nullptr, &count); }, E_INVALIDARG},
      {"versions: null count", [&] { return p->GetSupportedVersions(printer, &versions, nullptr); }, E_INVALIDARG},
      {"bind: null printer", [&] { return p->BindPrinter(nullptr, 1, &options, &flags, &count, &namespaces); },
       E_INVALIDARG},
      {"bind: null options", [&] { return p->BindPrinter(printer, 1, nullptr, &flags, &count, &namespaces); },
       E_INVALIDARG},
      {"bind: version 2", [&] { return p->BindPrinter(printer, 2, &options, &flags, &count, &namespaces); },
       E_VERSION_NOT_SUPPORTED},
      {"bind: version 2 hands out no namespaces", [&] { return count == 0 && !namespaces ? S_OK : E_FAIL; }, S_OK},
      {"namespace: null", [&] { return p->QueryDeviceNamespace(nullptr); }, E_INVALIDARG},
      {"ticket to DEVMODE: size 0",
       [&] { return p->ConvertPrintTicketToDevMode(ticket.Get(), 0, devmode, &outBytes, &outDevmode); }, E_INVALIDARG},
      {"ticket to DEVMODE: no DEVMODE",
       [&] { return p->ConvertPrintTicketToDevMode(ticket.Get(), 1864, nullptr, &outBytes, &outDevmode); },
       E_INVALIDARG},
      {"ticket to DEVMODE: no ticket",
       [&] { return p->ConvertPrintTicketToDevMode(nullptr, 1864, devmode, &outBytes, &outDevmode); }, E_INVALIDARG},
      {"ticket to DEVMODE: no out pointer",
       [&] { return p->ConvertPrintTicketToDevMode(ticket.Get(), 1864, devmode, nullptr, &outDevmode); },
       E_INVALIDARG},
      {"DEVMODE to ticket: size 0", [&] { return p->ConvertDevModeToPrintTicket(0, devmode, ticket.Get()); },
       E_INVALIDARG},
      {"DEVMODE to ticket: no ticket", [&] { return p->ConvertDevModeToPrintTicket(1864, devmode, nullptr); },
       E_INVALIDARG},
      {"capabilities: no out pointer", [&] { return p->GetPrintCapabilities(nullptr, nullptr); }, E_INVALIDARG},
      {"validate: no ticket", [&] { return p->ValidatePrintTicket(nullptr); }, E_INVALIDARG},
      {"validate: any ticket has no conflict", [&] { return p->ValidatePrintTicket(ticket.Get()); },
       S_PT_NO_CONFLICT},
      {"versions", [&] { return p->GetSupportedVersions(printer, &versions, &count); }, S_OK},
      {"exactly one version, 1", [&] { return count == 1 && versions && versions[0] == 1 ? S_OK : E_FAIL; }, S_OK},
      {"bind", [&] { CoTaskMemFree(versions); return p->BindPrinter(printer, 1, &options, &flags, &count, &namespaces); },
       S_OK},
      {"bind: no shim options, DEVMODE flags 0, one namespace",
       [&] { return options == PTSHIM_DEFAULT && flags == 0 && count == 1 ? S_OK : E_FAIL; }, S_OK},
  };
  // The cases run in declaration order, so the "bind" case frees the versions array returned by
  // the case before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
  }
  // namespaces is indexed next, so a null here stops the test instead of crashing it.
  ASSERT_NE(namespaces, nullptr);
  // The namespace from BindPrinter, the exported PrivateNamespaceUri and QueryDeviceNamespace's
  // result must all equal kPrivateUri.
  EXPECT_EQ(Utf8(namespaces[0]), kPrivateUri);
  EXPECT_EQ(Utf8(PrivateNamespaceUri), kPrivateUri);
  // The caller owns the bound namespaces: each BSTR goes back through SysFreeString and the array
  // through CoTaskMemFree.
  SysFreeString(namespaces[0]);
  CoTaskMemFree(namespaces);
  // ns owns the returned BSTR; Put hands the provider its out pointer.
  BstrPtr ns;
  EXPECT_EQ(p->QueryDeviceNamespace(ns.Put()), S_OK);
  EXPECT_EQ(Utf8(ns.Text()), kPrivateUri);

  // Versions out of memory: nothing handed out.
  platform::HeapFailNthAllocation(1);
  // versions still holds the freed array and count still holds 1, so afterwards only a null and a
  // 0 show that the failed allocation cleared both outputs.
  EXPECT_EQ(p->GetSupportedVersions(printer, &versions, &count), E_OUTOFMEMORY);
  platform::HeapFailNthAllocation(0);
  EXPECT_EQ(versions, nullptr);
  EXPECT_EQ(count, 0);
}

// The provider's documents go to the caller: everything a call allocates is
// given back when the caller releases what it got.
TEST_F(ProviderContract, NothingIsLeftBehindAfterTheCallersRelease) {
  ComPtr<IPrintTicketProvider> p = Bound();
  std::vector<BYTE> dm = DriverDefault();
  Capabilities(p.Get());  // the language module and model are loaded once
  // Taken after the warm-up call, so one-time loads do not count as leaks.
  const std::size_t before = platform::HeapLiveBlocks();
  {
    // The inner scope releases caps and ticket at its closing brace, before the count is compared.
    ComPtr<IXMLDOMDocument2> caps;
    ASSERT_EQ(p->GetPrintCapabilities(nullptr, caps.Put()), S_OK);
    ComPtr<IXMLDOMDocument2> ticket = LoadDocument(Ticket(u""));
    ASSERT_EQ(p->ConvertDevModeToPrintTicket(1864, reinterpret_cast<DEVMODEW*>(dm.data()), ticket.Get()), S_OK);
    ULONG bytes = 0;
    DEVMODEW* out = nullptr;
    ASSERT_EQ(p->ConvertPrintTicketToDevMode(ticket.Get(), 1864, reinterpret_cast<DEVMODEW*>(dm.data()), &bytes, &out),
              S_OK);
    // The DEVMODE from ConvertPrintTicketToDevMode belongs to the caller and is returned with
    // GlobalFree.
    GlobalFree(out);
  }
  // An equal count means every block allocated inside the scope was given back.
  EXPECT_EQ(platform::HeapLiveBlocks(), before);
}

}  // namespace
}  // namespace pttest
