// The two steps every driver DEVMODE is made in: BuildDefaultDevmode creates
// a complete record from the model's data, and MergeDevmode takes over what
// a caller's DEVMODE says, field by field, repairing or refusing every value
// the model cannot take. Together they define what a valid DEVMODE is; the
// graphics DLL builds the same two routines from these sources.
//
// Caller DEVMODEs come from applications, other drivers and stored files, so
// the merge is given the number of bytes the caller really holds and never
// reads beyond it: a record that claims more (dmSize + dmDriverExtra) is
// taken only as far as those bytes reach, and its private part is taken only
// when the whole claimed record is there (IsDriverDevmode).
#pragma once

#include <cstddef>

#include "DriverDevmode.h"
#include "PrinterInfo.h"
#include "platform/Win32.h"

// Fills all 1,864 bytes from the model's data (`info` as GetPrinterInfo
// returns it) and returns 1. The model must be loaded: without its
// PrinterInfo or DefaultSettings, or with no paper in its paper list, the
// output is zero-filled and 0 returned.
// The record carries the stamp of the model data it was built from.
int BuildDefaultDevmode(DriverDevmode* out, const PrinterInfo* info, LPCWSTR deviceName, LPCWSTR modelName);

// The default of the printer's model (its driver's DRIVER_INFO_2 pName,
// which must be loaded). Returns 0 and writes nothing when the driver
// information cannot be read; otherwise BuildDefaultDevmode's result.
int BuildPrinterDefaultDevmode(DriverDevmode* out, LPCWSTR deviceName, HANDLE printer);

// Merges `source` (any DEVMODEW, of any size and driver; not modified) into
// `target`, which must hold a record built for a loaded model. At most
// `sourceBytes` bytes of the source are read. Returns 1; 0 with the target
// unchanged only when the target's model is not loaded.
int MergeDevmode(DriverDevmode* target, const DEVMODEW* source, std::size_t sourceBytes);

// The size a DEVMODE claims for itself (dmSize + dmDriverExtra), for callers
// that hold only a pointer to a DEVMODE the platform has already checked
// against its block (the spooler's stored DEVMODEs, GDI's): they pass this
// as MergeDevmode's byte count. 0 for a null pointer.
// NOTE: a DEVMODE straight from an application, with no size from the
// platform, cannot be checked this way; such callers must not use it.
std::size_t DeclaredDevmodeBytes(const DEVMODEW* dm);

// The colour-matching members (last step of the merge): DM_ICMMETHOD and
// DM_ICMINTENT with the model's UDICMMethod and UDICMIntent while the record
// asks for the application's colour management (ColorFlag 1,
// ColorAdjustMode 1, UDcoloradjust 2) and the model names a method;
// otherwise both bits and both members are cleared. Nothing happens for a
// model without a record. `source` is not used.
void ApplyIcmDefaults(DriverDevmode* target, const DEVMODEW* source, const PrinterInfo* info);

// Sets DM_COLLATE; with a value, CollateFlag becomes 1 when it is 1 and 0
// otherwise; dmCollate takes CollateFlag.
void SetCollate(DEVMODEW* dm, PrivateDevmode* p, const int16_t* collate);

// The plain copy between whole records: the public part as far as the
// smaller dmSize, and, for a source with dmSize 220 and dmDriverExtra of at
// least 664, its private part as far as the smaller dmDriverExtra (both
// sizes as they stood before the copy, and never beyond a record).
void CopyDriverDevmode(DriverDevmode* target, const DriverDevmode* source);
