#include "DriverModule.h"

CRITICAL_SECTION DriverLock;
OSVERSIONINFOW DriverOsVersion;

namespace {
HMODULE g_module = nullptr;
}

void SetDriverModule(HMODULE module) { g_module = module; }
HMODULE DriverModule() { return g_module; }
