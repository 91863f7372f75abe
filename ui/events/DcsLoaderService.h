// The calibration loader service: the program that collects measured
// densities for the calibration module runs as a service on a print server
// with shared printers of the family. The drivers that installed it are
// recorded as values of one registry key; the service goes with the last of
// them.
#pragma once

#include "platform/Win32.h"

// Creates the service when it is missing, records the printer's driver and
// starts the service when it is not running. 1 when the service exists or
// was created, 0 when the service control manager cannot be opened or the
// service cannot be created.
int InstallDcsLoaderService(const PRINTER_INFO_2W* printer, int unused);
// Forgets the driver; removes the key and the service when no driver is
// left and none of the recorded drivers serves a shared printer. 1, or 0
// when the manager or the service cannot be opened or the deletion fails.
int RemoveDcsLoaderService(LPCWSTR driverName);
// Whether a value name of `key` names the driver of a shared printer.
bool IsDcsDriverShared(HKEY key);
