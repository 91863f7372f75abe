// Entry of the graphics DLL: the DLL entry point, the three exports and the
// hook table.
//
// Every hook reaches GDI through the table, so the table is where the
// boundary is drawn: each entry is the hook behind ktrv::Guarded (no
// exception leaves it; one becomes the hook's failure with the last error
// naming the cause). A hook that fails in a job whose output has failed
// reports the job's first cause again, as the clean-up on the way out may
// have changed the last error.
#include <type_traits>

#include "Boundary.h"
#include "DdiHooks.h"
#include "DriverModule.h"
#include "GraphicsDll.h"
#include "ModelTable.h"
#include "Pdev.h"
#if defined(KTRV_X86_VARIANTS)
#include "X86Banding.h"
#endif

namespace {

// The PDEV a hook's first argument names, if any.
PDEV* PdevOfArgument(SURFOBJ* pso) { return CheckedPdev(pso); }
PDEV* PdevOfArgument(DHPDEV dhpdev) { return CheckedPdev(dhpdev); }
template <typename T>
PDEV* PdevOfArgument(T) {
  return nullptr;
}

template <auto Fn>
struct DeviceHook;

template <typename R, typename First, typename... A, R (*Fn)(First, A...)>
struct DeviceHook<Fn> {
  static R Call(First first, A... args) noexcept {
    if constexpr (std::is_void_v<R>) {
      ktrv::Guarded<Fn>::Call(first, args...);
    } else {
      const R result = ktrv::Guarded<Fn>::Call(first, args...);
      if (result == R{}) ReportJobFailure(PdevOfArgument(first));
      return result;
    }
  }
};

template <auto Fn>
PFN Hook() {
  return reinterpret_cast<PFN>(&DeviceHook<Fn>::Call);
}

// The x86 build's band advance and drawing hooks stand in for the shared ones.
#if defined(KTRV_X86_VARIANTS)
namespace hooks = x86;
#else
namespace hooks {
using ::DrvBitBlt;
using ::DrvCopyBits;
using ::DrvNextBand;
using ::DrvPaint;
using ::DrvStretchBlt;
using ::DrvStretchBltROP;
using ::DrvStrokePath;
using ::DrvTextOut;
}  // namespace hooks
#endif

const DRVFN kHooks[kHookCount] = {
    {INDEX_DrvEnablePDEV, Hook<DrvEnablePDEV>()},
    {INDEX_DrvResetPDEV, Hook<DrvResetPDEV>()},
    {INDEX_DrvCompletePDEV, Hook<DrvCompletePDEV>()},
    {INDEX_DrvDisablePDEV, Hook<DrvDisablePDEV>()},
    {INDEX_DrvEnableSurface, Hook<DrvEnableSurface>()},
    {INDEX_DrvDisableSurface, Hook<DrvDisableSurface>()},
    {INDEX_DrvDitherColor, Hook<DrvDitherColor>()},
    {INDEX_DrvStartPage, Hook<DrvStartPage>()},
    {INDEX_DrvStartDoc, Hook<DrvStartDoc>()},
    {INDEX_DrvSendPage, Hook<DrvSendPage>()},
    {INDEX_DrvEndDoc, Hook<DrvEndDoc>()},
    {INDEX_DrvStartBanding, Hook<DrvStartBanding>()},
    {INDEX_DrvNextBand, Hook<hooks::DrvNextBand>()},
    {INDEX_DrvBitBlt, Hook<hooks::DrvBitBlt>()},
    {INDEX_DrvStretchBlt, Hook<hooks::DrvStretchBlt>()},
    {INDEX_DrvStretchBltROP, Hook<hooks::DrvStretchBltROP>()},
    {INDEX_DrvRealizeBrush, Hook<DrvRealizeBrush>()},
    {INDEX_DrvCopyBits, Hook<hooks::DrvCopyBits>()},
    {INDEX_DrvStrokePath, Hook<hooks::DrvStrokePath>()},
    {INDEX_DrvFillPath, Hook<DrvFillPath>()},
    {INDEX_DrvStrokeAndFillPath, Hook<DrvStrokeAndFillPath>()},
    {INDEX_DrvTextOut, Hook<hooks::DrvTextOut>()},
    {INDEX_DrvEscape, Hook<DrvEscape>()},
    {INDEX_DrvDrawEscape, Hook<DrvDrawEscape>()},
    {INDEX_DrvPaint, Hook<hooks::DrvPaint>()},
};

constexpr ULONG kDriverVersion = DDI_DRIVER_VERSION_NT4;

BOOL QueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
  if (dwMode != DRVQUERY_USERMODE || !pcbNeeded) return FALSE;
  *pcbNeeded = sizeof(DWORD);
  if (!pBuffer || cbBuf < sizeof(DWORD)) return FALSE;
  *static_cast<DWORD*>(pBuffer) = TRUE;
  return TRUE;
}

BOOL EnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  if (iEngineVersion < kDriverVersion || cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
  pded->iDriverVersion = kDriverVersion;
  pded->c = kHookCount;
  pded->pdrvfn = const_cast<DRVFN*>(kHooks);
  return TRUE;
}

}  // namespace

const DRVFN* HookTable() { return kHooks; }

KTRV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&DriverLock);
    // A refused attach is followed by the detach, which deletes the lock.
    return ktrv::AtBoundary(FALSE, [&] {
      SetDriverModule(module);
      return TRUE;
    });
  }
  if (reason == DLL_PROCESS_DETACH) {
    // Normally DrvDisableDriver has freed the table already.
    ktrv::AtBoundaryVoid([] { FreeModelTable(); });
    SetDriverModule(nullptr);
    DeleteCriticalSection(&DriverLock);
  }
  return TRUE;
}

KTRV_EXPORT BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
  return ktrv::Guarded<QueryDriverInfo>::Call(dwMode, pBuffer, cbBuf, pcbNeeded);
}

KTRV_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  return ktrv::Guarded<EnableDriver>::Call(iEngineVersion, cj, pded);
}

KTRV_EXPORT VOID DrvDisableDriver() {
  ktrv::AtBoundaryVoid([] { FreeModelTable(); });
}
