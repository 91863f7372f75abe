// The interface DLL's in-process server exports: the print system asks
// DllGetClassObject for the PrintTicket provider's class factory and
// DllCanUnloadNow whether the DLL is still in use.
#include "PrintTicketProvider.h"
#include "PrintTicketProviderClass.h"

KTRV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_PTProvider) return CLASS_E_CLASSNOTAVAILABLE;
  return ProviderCall([&] { return PrintTicketProviderFactory()->QueryInterface(iid, object); });
}

KTRV_EXPORT HRESULT DllCanUnloadNow() {
  return ProviderCall([] { return ProviderLockCount() == 0 && ProviderObjectCount() == 0 ? S_OK : S_FALSE; });
}
