// Entry points of the colour data module. They hand out pointers into the
// module's read-only tables and take no locks: the colour engine calls them one
// request at a time, bracketed by getinst and delinst. Each runs behind the
// module boundary: no exception reaches the engine.
#include <type_traits>

#include "Boundary.h"
#include "TableManager.h"
#include "platform/WinModule.h"

static_assert(std::is_same_v<decltype(&getinst), getinstFn>);
static_assert(std::is_same_v<decltype(&delinst), delinstFn>);
static_assert(std::is_same_v<decltype(&stGetOTHERTBL), stGetOTHERTBLFn>);
static_assert(std::is_same_v<decltype(&stGetBKTBL), stGetBKTBLFn>);
static_assert(std::is_same_v<decltype(&stGetCCMPARAM), stGetCCMPARAMFn>);
static_assert(std::is_same_v<decltype(&stGetCCMLUT), stGetCCMLUTFn>);
static_assert(std::is_same_v<decltype(&stGetFILTERCONF), stGetFILTERCONFFn>);
static_assert(std::is_same_v<decltype(&stGetDATARF_C), stGetDATARF_CFn>);
static_assert(std::is_same_v<decltype(&stGetCONVERT), stGetCONVERTFn>);
static_assert(std::is_same_v<decltype(&stGetGRADATDENSITY), stGetGRADATDENSITYFn>);
static_assert(std::is_same_v<decltype(&stGetTARGETDENSITY), stGetTARGETDENSITYFn>);

namespace {

// A table of the directory, behind the boundary; null for a null instance.
template <typename T, typename Get>
const T* Table(CMS_TableManager* instance, Get get) {
  return ktrv::AtBoundary(static_cast<const T*>(nullptr), [&] { return instance ? get(*instance) : nullptr; });
}

}  // namespace

KTRV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // A directory that a caller left behind goes with the module on FreeLibrary,
  // so that the next load starts without one.
  if (reason == DLL_PROCESS_DETACH && !reserved) ktrv::AtBoundaryVoid([] { CMS_TableManager::DestroyInstance(); });
  return TRUE;
}

KTRV_EXPORT CMS_TableManager* getinst() {
  return ktrv::AtBoundary(static_cast<CMS_TableManager*>(nullptr), [] { return CMS_TableManager::Instance(); });
}

KTRV_EXPORT void delinst(CMS_TableManager* instance) {
  ktrv::AtBoundaryVoid([&] { delete instance; });
}

KTRV_EXPORT const OtherTable* stGetOTHERTBL(CMS_TableManager* instance) {
  return Table<OtherTable>(instance, [&](CMS_TableManager& m) { return m.Other(); });
}

KTRV_EXPORT const BlackTable* stGetBKTBL(CMS_TableManager* instance, int index) {
  return Table<BlackTable>(instance, [&](CMS_TableManager& m) { return m.Black(index); });
}

KTRV_EXPORT const CcmParamTable* stGetCCMPARAM(CMS_TableManager* instance, int selector) {
  return Table<CcmParamTable>(instance, [&](CMS_TableManager& m) { return m.CcmParam(selector); });
}

KTRV_EXPORT const CcmLutTable* stGetCCMLUT(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                           int variantFlag, int inkSet, int type) {
  return Table<CcmLutTable>(
      instance, [&](CMS_TableManager& m) { return m.CcmLut(mode, resolutionCode, kind, variantFlag, inkSet, type); });
}

KTRV_EXPORT const FilterConfTable* stGetFILTERCONF(CMS_TableManager* instance, int index) {
  return Table<FilterConfTable>(instance, [&](CMS_TableManager& m) { return m.FilterConf(index); });
}

KTRV_EXPORT const DatarfCTable* stGetDATARF_C(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                              int type) {
  return Table<DatarfCTable>(instance,
                             [&](CMS_TableManager& m) { return m.DatarfC(mode, resolutionCode, kind, type); });
}

KTRV_EXPORT const ConvertTable* stGetCONVERT(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                             int type) {
  return Table<ConvertTable>(instance,
                             [&](CMS_TableManager& m) { return m.Convert(mode, resolutionCode, kind, type); });
}

KTRV_EXPORT const GradatDensityTable* stGetGRADATDENSITY(CMS_TableManager* instance, int mode, int resolutionCode,
                                                         int kind, int type) {
  return Table<GradatDensityTable>(
      instance, [&](CMS_TableManager& m) { return m.GradatDensity(mode, resolutionCode, kind, type); });
}

KTRV_EXPORT const TargetDensityTable* stGetTARGETDENSITY(CMS_TableManager* instance, int mode, int resolutionCode,
                                                         int kind, int type) {
  return Table<TargetDensityTable>(
      instance, [&](CMS_TableManager& m) { return m.TargetDensity(mode, resolutionCode, kind, type); });
}
