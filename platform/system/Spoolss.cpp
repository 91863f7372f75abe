// Stand-in for the spooler's router library "spoolss.dll": the two calls a
// driver binds from it by name to run a step as the spooler and return to
// its client's identity. Identities are not modelled; the platform library
// keeps which one the calling thread has, for tests to see.
#include "platform/WinSpool.h"

extern "C" __attribute__((visibility("default"))) HANDLE RevertToPrinterSelf() {
  return platform::SwitchToSpoolerIdentity();
}

extern "C" __attribute__((visibility("default"))) BOOL ImpersonatePrinterClient(HANDLE token) {
  return platform::ReturnToClientIdentity(token);
}
