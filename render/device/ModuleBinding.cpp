#include "ModuleBinding.h"

#include "DebugLine.h"
#include "PrinterData.h"

namespace {

// GetProcAddress into a typed entry pointer; false when the module lacks it.
template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& entry) {
  FARPROC proc = GetProcAddress(module, name);
  entry = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
  return proc != nullptr;
}

// Resolves a module's entry points in order until one is missing, which
// `missing` then names (the rest stay unresolved).
struct EntryResolver {
  HMODULE module;
  const char* missing = nullptr;
  template <typename Fn>
  void operator()(const char* name, Fn& entry) {
    if (!missing && !Resolve(module, name, entry)) missing = name;
  }
};

// A plain file name: no folder part, no drive, no parent reference.
bool IsPlainModuleName(LPCWSTR name) {
  if (!name || !name[0]) return false;
  for (LPCWSTR p = name; *p; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == u':') return false;
    if (p[0] == u'.' && p[1] == u'.') return false;
  }
  return true;
}

// A module the job needs that cannot be loaded or bound: the job fails with
// the loader's cause, and the debug output names the module.
void ReportModuleFailure(const char16_t* what, LPCWSTR name, const char* entry, DWORD error) {
  ktrv::DebugLine line;
  line << u"KTRV_UM: the " << what << u" " << (name && name[0] ? name : u"(none named)");
  if (entry)
    line << " lacks the entry point " << entry;
  else
    line << " cannot be loaded (error " << static_cast<unsigned long>(error) << ")";
  line.Output();
}

// A module that could not be loaded. A name that could not be read from the
// printer's data is that failure, and no module is to blame.
void ReportLoadFailure(const PDEV* pdev, const char16_t* what, LPCWSTR name) {
  if (name[0] || !pdev->printerDataError) {
    ReportModuleFailure(what, name, nullptr, GetLastError());
    return;
  }
  SetLastError(pdev->printerDataError);
  ktrv::DebugLine line;
  line << u"KTRV_UM: the " << what << u"'s name cannot be read from the printer's data (error "
       << static_cast<unsigned long>(pdev->printerDataError) << ")";
  line.Output();
}

void ClearVuzedIvoriConverters(VuzedIvoriBinding* binding) {
  binding->TranslateRGBBitmapToBinarySC = nullptr;
  binding->TranslateRGBBitmapBitsSC = nullptr;
  binding->TranslateStretchRGBBitmapToBinarySC = nullptr;
}

void FreeModule(HMODULE& module) {
  if (module) FreeLibrary(module);
  module = nullptr;
}

// The VuzedIvori part of a colour binding; never a reason to fail it.
void BindVuzedIvori(PDEV* pdev) {
  ColorModuleBinding& colour = pdev->colorModule;
  VuzedIvoriBinding& vi = pdev->vuzedIvori;
  const PrivateDevmode& p = pdev->devmode.Private;
  if (!IsColourJob(pdev) || p.UDVuzedIvori != 1) {
    FreeModule(vi.module);
    ClearVuzedIvoriConverters(&vi);
    return;
  }
  FreeModule(vi.module);
  vi.module = LoadCompanionModule(pdev->vuzedIvoriModuleName);
  const bool found = Resolve(colour.module, "TranslateRGBBitmapBitsSC", vi.TranslateRGBBitmapBitsSC) &
                     Resolve(colour.module, "TranslateRGBBitmapToBinarySC", vi.TranslateRGBBitmapToBinarySC) &
                     Resolve(colour.module, "TranslateStretchRGBBitmapToBinarySC",
                             vi.TranslateStretchRGBBitmapToBinarySC);
  // Without every SC converter the plain ones serve: the VuzedIvori handle
  // is what makes the converters choose the SC form.
  if (!found) FreeModule(vi.module);
}

}  // namespace

HMODULE LoadCompanionModule(LPCWSTR name) {
  if (!IsPlainModuleName(name)) {
    SetLastError(name && name[0] ? ERROR_INVALID_NAME : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  WCHAR driverPath[MAX_PATH];
  CopyDriverPath(driverPath);
  int folderLength = 0;
  for (int i = 0; driverPath[i]; ++i)
    if (driverPath[i] == u'\\') folderLength = i + 1;
  const int nameLength = lstrlenW(name);
  if (folderLength == 0 || folderLength + nameLength >= MAX_PATH) {
    SetLastError(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  WCHAR path[MAX_PATH];
  lstrcpynW(path, driverPath, folderLength + 1);
  lstrcpynW(path + folderLength, name, nameLength + 1);
  // The module's own dependencies are looked for beside it first.
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

BOOL BindColorModule(PDEV* pdev) {
  if (!pdev) return FALSE;
  ColorModuleBinding& b = pdev->colorModule;
  if (b.module) return TRUE;
  const HMODULE module = LoadCompanionModule(pdev->colorModuleName);
  if (!module) {
    ReportLoadFailure(pdev, u"colour module", pdev->colorModuleName);
    return FALSE;
  }
  b.module = module;
  EntryResolver need{module};
  need("CopyColorTransformMToH", b.CopyColorTransformMToH);
  need("FreeColorTransform", b.FreeColorTransform);
  need("TranslateColors", b.TranslateColors);
  need("TranslateRGBBitmapBits", b.TranslateRGBBitmapBits);
  need("TranslateRGBBitmapToBinary", b.TranslateRGBBitmapToBinary);
  need("TranslateStretchRGBBitmapToBinary", b.TranslateStretchRGBBitmapToBinary);
  need("TranslateStretchRGBBitmapToGrayBinary", b.TranslateStretchRGBBitmapToGrayBinary);
  if (need.missing) {
    const DWORD error = GetLastError();  // the entry point that is missing
    ReportModuleFailure(u"colour module", pdev->colorModuleName, need.missing, error);
    FreeLibrary(module);
    b = ColorModuleBinding{};
    SetLastError(error);
    return FALSE;
  }
  Resolve(module, "TranslateRGBBitmapBitsToCMYK", pdev->vuzedIvori.TranslateRGBBitmapBitsToCMYK);
  BindVuzedIvori(pdev);
  return TRUE;
}

BOOL BindCompressionModule(PDEV* pdev) {
  if (!pdev) return FALSE;
  CompressModuleBinding& b = pdev->compressModule;
  if (b.module) return TRUE;
  const HMODULE module = LoadCompanionModule(pdev->compressModuleName);
  if (!module) {
    ReportLoadFailure(pdev, u"compression module", pdev->compressModuleName);
    return FALSE;
  }
  b.module = module;
  EntryResolver need{module};
  need("JBIGlibInitEncode", b.JBIGlibInitEncode);
  need("JBIGlibDoEncode", b.JBIGlibDoEncode);
  need("JBIGlibEndEncode", b.JBIGlibEndEncode);
  if (need.missing) {
    const DWORD error = GetLastError();
    ReportModuleFailure(u"compression module", pdev->compressModuleName, need.missing, error);
    FreeLibrary(module);
    b = CompressModuleBinding{};
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

void UnbindColorModules(PDEV* pdev) {
  if (!pdev) return;
  ColorModuleBinding& b = pdev->colorModule;
  // Handles first: a block must outlive every handle made from it.
  for (ColorTransformHandle& handle : b.transforms) {
    if (handle && b.FreeColorTransform) handle = b.FreeColorTransform(handle);
  }
  FreeTransformBlocks(&pdev->transformSlots);
  FreeModule(b.module);
  // Whatever the module did not release died with it.
  b = ColorModuleBinding{};
  FreeModule(pdev->vuzedIvori.module);
  pdev->vuzedIvori = VuzedIvoriBinding{};
}

BOOL MakeTransformHandle(PDEV* pdev, int handle, BYTE* block) {
  ColorModuleBinding& b = pdev->colorModule;
  ColorTransformHandle& slot = b.transforms[handle];
  if (slot && b.FreeColorTransform) slot = b.FreeColorTransform(slot);
  slot = b.CopyColorTransformMToH ? b.CopyColorTransformMToH(block) : nullptr;
  if (slot) return TRUE;
  const DWORD error = GetLastError();
  FailJob(pdev, error ? error : ERROR_INVALID_DATA);
  ReportJobFailure(pdev);
  return FALSE;
}

void UnloadCompressionModule(PDEV* pdev) {
  if (!pdev) return;
  FreeModule(pdev->compressModule.module);
  pdev->compressModule = CompressModuleBinding{};
}

BOOL BindJobModules(PDEV* pdev) {
  if (!pdev) return FALSE;
  if (BindCompressionModule(pdev) && BindColorModule(pdev)) return TRUE;
  const DWORD error = GetLastError();
  UnloadCompressionModule(pdev);
  UnbindColorModules(pdev);
  SetLastError(error);
  return FALSE;
}
