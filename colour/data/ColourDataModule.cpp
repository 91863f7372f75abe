// Entry points of the colour data module. They hand out pointers into the
// module's read-only tables and take no locks: the colour engine calls them one
// request at a time, bracketed by getinst and delinst.
#include <type_traits>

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

KTRV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // A directory that a caller left behind goes with the module on FreeLibrary,
  // so that the next load starts without one.
  if (reason == DLL_PROCESS_DETACH && !reserved) CMS_TableManager::DestroyInstance();
  return TRUE;
}

KTRV_EXPORT CMS_TableManager* getinst() { return CMS_TableManager::Instance(); }

KTRV_EXPORT void delinst(CMS_TableManager* instance) { delete instance; }

KTRV_EXPORT const OtherTable* stGetOTHERTBL(CMS_TableManager* instance) {
  return instance ? instance->Other() : nullptr;
}

KTRV_EXPORT const BlackTable* stGetBKTBL(CMS_TableManager* instance, int index) {
  return instance ? instance->Black(index) : nullptr;
}

KTRV_EXPORT const CcmParamTable* stGetCCMPARAM(CMS_TableManager* instance, int selector) {
  return instance ? instance->CcmParam(selector) : nullptr;
}

KTRV_EXPORT const CcmLutTable* stGetCCMLUT(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                           int variantFlag, int inkSet, int type) {
  return instance ? instance->CcmLut(mode, resolutionCode, kind, variantFlag, inkSet, type) : nullptr;
}

KTRV_EXPORT const FilterConfTable* stGetFILTERCONF(CMS_TableManager* instance, int index) {
  return instance ? instance->FilterConf(index) : nullptr;
}

KTRV_EXPORT const DatarfCTable* stGetDATARF_C(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                              int type) {
  return instance ? instance->DatarfC(mode, resolutionCode, kind, type) : nullptr;
}

KTRV_EXPORT const ConvertTable* stGetCONVERT(CMS_TableManager* instance, int mode, int resolutionCode, int kind,
                                             int type) {
  return instance ? instance->Convert(mode, resolutionCode, kind, type) : nullptr;
}

KTRV_EXPORT const GradatDensityTable* stGetGRADATDENSITY(CMS_TableManager* instance, int mode, int resolutionCode,
                                                         int kind, int type) {
  return instance ? instance->GradatDensity(mode, resolutionCode, kind, type) : nullptr;
}

KTRV_EXPORT const TargetDensityTable* stGetTARGETDENSITY(CMS_TableManager* instance, int mode, int resolutionCode,
                                                         int kind, int type) {
  return instance ? instance->TargetDensity(mode, resolutionCode, kind, type) : nullptr;
}
