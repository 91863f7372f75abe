// What the interface DLL does with a model record, for the fuzz targets that
// feed it model data from outside (INI files, cache files): every query over
// every list entry, one DrvDeviceCapabilities answer in a buffer of exactly
// the size its count asks for, and the model's default DEVMODE and
// DrvConvertDevMode's, which must keep every field rule once merged (or,
// for data that name no paper, must both be refused).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ConvertDevmode.h"
#include "DefaultDevmode.h"
#include "DevmodeInvariants.h"
#include "FuzzSandbox.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "platform/DeviceCapabilities.h"
#include "platform/Win32.h"

extern "C" BOOL DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, LONG* pcbNeeded, DWORD fMode);
extern "C" DWORD DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, PVOID pvOutput,
                                       PDEVMODEW pDevMode);

namespace modelexercise {

// The custom-size limits a merged record is held to: those of its model
// with the finisher the record says is installed.
inline CustomSizeLimits LimitsFor(const DriverDevmode& dm) {
  PrinterInfo info = *GetPrinterInfo(dm.Private.ModelName);
  if (dm.Private.DeviceOption & kDeviceOptionFinisher)
    info.wFinisherType |= kFinisherInstalled;
  else
    info.wFinisherType &= ~kFinisherInstalled;
  return GetCustomSizeLimits(&info);
}

inline void Queries(const PrinterInfo* info) {
  WCHAR name[80];
  for (int i = -1; i <= info->PaperCount; ++i) {
    POINT size{}, area{};
    GetPaperIdAt(info, i);
    GetPaperKindFlags(info, i);
    GetPaperSize(info, i, &size);
    GetPaperPrintableArea(info, i, 0, &area);
    GetPaperPrintableArea(info, i, 1, &area);
    GetPaperSourceTypeWord(info, i);
    GetPaperDisplayName(info, i, name, sizeof name, 2100, 2970, 0);
    ResolvePaperId(info, GetPaperIdAt(info, i));
  }
  for (int i = -1; i <= info->SourceCount; ++i) {
    GetSourceIdAt(info, i);
    GetSourceName(info, i, name, sizeof name);
  }
  for (int i = -1; i <= info->PaperTypeCount; ++i) {
    GetPaperTypeIdAt(info, i + 256);
    GetPaperTypeName(info, i, name, sizeof name);
    GetSourceName(info, i + 256, name, sizeof name);
  }
  for (int i = -1; i <= info->MediaTypeCount; ++i) {
    GetMediaTypeIdAt(info, i);
    GetMediaTypeWord(info, i);
    GetMediaTypeValue(info, i);
  }
  for (int q = -5; q <= 0; ++q) {
    GetResolutionDpi(info, q);
    GetResolutionModeFlags(info, q, 0, -3);
  }
  GetDefaultSourceId(info);
  GetDefaultPaperId(info);
  GetDefaultPaperIndex(info);
  GetDefaultPrintQuality(info);
  GetStandardResolution(info);
  GetCustomSizeLimits(info);
  for (int memoryClass = 0; memoryClass < 3; ++memoryClass) ComputeAvailableMemory(info, memoryClass, 600);
  std::vector<BYTE> table(4096);
  QueryUserPaperTable(info, 0, table.data(), table.size(), 0);
}

// One answer (each call reads the spooler, the printer data and the model
// afresh, so one per input keeps the target fast); a list answer in a block
// of exactly count x entry bytes.
inline void Capability(const char16_t* printer, WORD index) {
  HANDLE h = nullptr;
  std::u16string name = printer;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return;
  {
    std::size_t entry = 0;
    switch (index) {
      case DC_PAPERS:
      case DC_BINS: entry = sizeof(WORD); break;
      case DC_PAPERSIZE: entry = sizeof(POINT); break;
      case DC_PAPERNAMES:
      case DC_MEDIAREADY:
      case DC_MEDIATYPENAMES: entry = kDcPaperNameChars * sizeof(WCHAR); break;
      case DC_BINNAMES: entry = kDcBinNameChars * sizeof(WCHAR); break;
      case DC_FILEDEPENDENCIES: entry = kDcFileNameChars * sizeof(WCHAR); break;
      case DC_ENUMRESOLUTIONS: entry = 2 * sizeof(LONG); break;
      case DC_NUP:
      case DC_MEDIATYPES: entry = sizeof(DWORD); break;
      case DC_PERSONALITY: entry = 32 * sizeof(WCHAR); break;
      default: break;
    }
    const DWORD count = DrvDeviceCapabilities(h, name.data(), index, nullptr, nullptr);
    if (entry == 0 || count == 0 || count == static_cast<DWORD>(-1) || count > 4096) {
      // Single values: what some of them write fits in one POINT.
      POINT value{};
      DrvDeviceCapabilities(h, name.data(), index, entry ? nullptr : &value, nullptr);
    } else {
      void* out = std::malloc(count * entry);
      DrvDeviceCapabilities(h, name.data(), index, out, nullptr);
      std::free(out);
    }
  }
  ClosePrinter(h);
}

// The model's default DEVMODE and DrvConvertDevMode's, each merged as every
// caller's record is: both must keep every field rule.
inline void Defaults(const char* target, int model, WORD capability) {
  const fuzzsandbox::SampleModel& m = fuzzsandbox::kModels[model];
  PrinterInfo* info = GetPrinterInfo(m.model);
  if (!info) fuzzsandbox::Fail(target, "no printer information for a loaded model");
  Queries(info);
  DriverDevmode dm{};
  const bool built = BuildDefaultDevmode(&dm, info, m.printer, m.model) == 1;
  if (GetDefaultPaperId(info) == 0) {
    // Data that name no paper give no default, and no converted one.
    if (built) fuzzsandbox::Fail(target, "a default DEVMODE without a paper");
    std::u16string printer = m.printer;
    DriverDevmode out{};
    LONG bytes = sizeof out;
    if (DrvConvertDevMode(printer.data(), nullptr, &out.Public, &bytes, CDM_DRIVER_DEFAULT))
      fuzzsandbox::Fail(target, "a converted default without a paper");
    Capability(m.printer, static_cast<WORD>(1 + capability % DC_MEDIATYPES));
    return;
  }
  if (!built) fuzzsandbox::Fail(target, "no default DEVMODE");
  std::string why;
  DriverDevmode merged = dm;
  if (MergeDevmode(&merged, &dm.Public, sizeof dm) != 1) fuzzsandbox::Fail(target, "default does not merge");
  CustomSizeLimits limits = LimitsFor(merged);
  if (!DevmodeInvariantsHold(merged, &why, &limits)) fuzzsandbox::Fail(target, ("merged default: " + why).c_str());
  std::u16string printer = m.printer;
  LONG bytes = sizeof(DriverDevmode);
  auto* out = static_cast<DriverDevmode*>(std::malloc(sizeof(DriverDevmode)));
  if (DrvConvertDevMode(printer.data(), nullptr, &out->Public, &bytes, CDM_DRIVER_DEFAULT)) {
    DriverDevmode converted = dm;
    if (MergeDevmode(&converted, &out->Public, sizeof(DriverDevmode)) != 1 ||
        !DevmodeInvariantsHold(converted, &why, nullptr))
      fuzzsandbox::Fail(target, ("converted default: " + why).c_str());
  }
  std::free(out);
  Capability(m.printer, static_cast<WORD>(1 + capability % DC_MEDIATYPES));
}

}  // namespace modelexercise
