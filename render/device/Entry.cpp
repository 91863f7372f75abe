// Entry of the graphics DLL: the DLL entry point, the three exports and the
// hook table.
#include "DdiHooks.h"
#include "DriverModule.h"
#include "GraphicsDll.h"
#include "ModelTable.h"

namespace {

template <typename F>
PFN Hook(F f) {
  return reinterpret_cast<PFN>(f);
}

const DRVFN kHooks[kHookCount] = {
    {INDEX_DrvEnablePDEV, Hook(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Hook(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Hook(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Hook(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Hook(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Hook(DrvDisableSurface)},
    {INDEX_DrvDitherColor, Hook(DrvDitherColor)},
    {INDEX_DrvStartPage, Hook(DrvStartPage)},
    {INDEX_DrvStartDoc, Hook(DrvStartDoc)},
    {INDEX_DrvSendPage, Hook(DrvSendPage)},
    {INDEX_DrvEndDoc, Hook(DrvEndDoc)},
    {INDEX_DrvStartBanding, Hook(DrvStartBanding)},
    {INDEX_DrvNextBand, Hook(DrvNextBand)},
    {INDEX_DrvBitBlt, Hook(DrvBitBlt)},
    {INDEX_DrvStretchBlt, Hook(DrvStretchBlt)},
    {INDEX_DrvStretchBltROP, Hook(DrvStretchBltROP)},
    {INDEX_DrvRealizeBrush, Hook(DrvRealizeBrush)},
    {INDEX_DrvCopyBits, Hook(DrvCopyBits)},
    {INDEX_DrvStrokePath, Hook(DrvStrokePath)},
    {INDEX_DrvFillPath, Hook(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Hook(DrvStrokeAndFillPath)},
    {INDEX_DrvTextOut, Hook(DrvTextOut)},
    {INDEX_DrvEscape, Hook(DrvEscape)},
    {INDEX_DrvDrawEscape, Hook(DrvDrawEscape)},
    {INDEX_DrvPaint, Hook(DrvPaint)},
};

constexpr ULONG kDriverVersion = DDI_DRIVER_VERSION_NT4;

}  // namespace

const DRVFN* HookTable() { return kHooks; }

KTRV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&DriverLock);
    SetDriverModule(module);
  } else if (reason == DLL_PROCESS_DETACH) {
    // Normally DrvDisableDriver has freed the table already.
    FreeModelTable();
    SetDriverModule(nullptr);
    DeleteCriticalSection(&DriverLock);
  }
  return TRUE;
}

KTRV_EXPORT BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
  if (dwMode != DRVQUERY_USERMODE || !pcbNeeded) return FALSE;
  *pcbNeeded = sizeof(DWORD);
  if (!pBuffer || cbBuf < sizeof(DWORD)) return FALSE;
  *static_cast<DWORD*>(pBuffer) = TRUE;
  return TRUE;
}

KTRV_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  if (iEngineVersion < kDriverVersion || cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
  pded->iDriverVersion = kDriverVersion;
  pded->c = kHookCount;
  pded->pdrvfn = const_cast<DRVFN*>(kHooks);
  return TRUE;
}

KTRV_EXPORT VOID DrvDisableDriver() { FreeModelTable(); }
