// The job set-up and its colour step.
#include "JobSetup.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "Boundary.h"
#include "CapabilityFile.h"
#include "ColourEngine.h"
#include "DebugLine.h"
#include "DriverModule.h"
#include "DriverEscapes.h"
#include "IndexFile.h"
#include "JobInfoModuleContract.h"
#include "JobStart.h"
#include "ModelTable.h"
#include "PrinterDriverInfo.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "TextRoutines.h"
#include "platform/WinDialog.h"

namespace {

constexpr const char16_t* kDefaultColorEngine = u"KTRVCMSC.DLL";
constexpr const char16_t* kDefaultSecondColorEngine = u"KTRVACSC.DLL";
constexpr const char16_t* kDefaultCalibrationModule = u"KTRVLDCS.DLL";
constexpr const char16_t* kDefaultCacheBase = u"KTRVCMS";
// GetUserNameW of this account switches the job information off.
constexpr const char16_t* kNoJobInformationUser = u"DTKTLUAdminUser";
constexpr const char16_t* kKeyCommandEnable = u"KeyCommandEnable";
constexpr int kOverlayBitmapId = 420;
constexpr UINT kOverlayXStringId = 11500;
constexpr UINT kOverlayYStringId = 11501;
constexpr UINT kKeyCommandStringId = 11502;
constexpr int kMediaTypeFirstTable = 7;  // the medium that takes table mode 1
constexpr int kVariantB0 = -1;
constexpr int kVariantB1 = -2;
constexpr DWORD kTransformFlags = 3;
constexpr INT kPrecompute = 1;
// The message box's Try Again answer.
constexpr int kAnswerTryAgain = 10;
// The longest cache-file suffix ("0.BIN") and its terminator.
constexpr std::size_t kCacheSuffixRoom = 6;

std::u16string ModelNameOf(const DriverDevmode& devmode) {
  std::u16string_view name(devmode.Private.ModelName, kModelNameChars);
  return std::u16string(name.substr(0, name.find(u'\0')));
}

// Whether memory ran out in this thread's set-up steps since it was last asked.
thread_local bool t_setupOutOfMemory = false;

void NoteFailure(DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) t_setupOutOfMemory = true;
}

int Escape(HDC hdc, ULONG code, std::size_t inBytes, const void* in, int outBytes, void* out) {
  SetLastError(0);
  const int answer = ExtEscape(hdc, static_cast<int>(code), static_cast<int>(inBytes), static_cast<LPCSTR>(in),
                               outBytes, static_cast<LPSTR>(out));
  if (answer <= 0) NoteFailure(GetLastError());
  return answer;
}

}  // namespace

std::u16string InDriverDirectory(const std::u16string& file) {
  WCHAR directory[MAX_PATH];
  if (!GetDriverModuleDirectory(directory, MAX_PATH)) return {};
  std::u16string path = std::u16string(directory) + file;
  return path.size() < MAX_PATH ? path : std::u16string();
}

std::u16string ComponentPath(int id, LPCWSTR modelName, LPCWSTR fallback) {
  WCHAR file[MAX_PATH];
  if (GetComponentFileName(id, modelName, file, MAX_PATH) == 0) platform::CopyText(file, MAX_PATH, fallback);
  return InDriverDirectory(file);
}

namespace {

// Wide text to the ANSI code page, terminated, in `bytes` bytes.
void ToAnsi(std::u16string_view text, char* out, int bytes) {
  std::memset(out, 0, static_cast<std::size_t>(bytes));
  if (text.empty()) return;
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out, bytes - 1, nullptr,
                                    nullptr);
  if (n <= 0) out[0] = 0;
}

template <class Fn>
Fn Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct ColourEngine {
  HMODULE module = nullptr;
  CreateColorTransformCCMCacheFn create = nullptr;
  DeleteColorTransformFn destroy = nullptr;
  CopyColorTransformHToMFn copy = nullptr;
  DCS_GetGammaResource2Fn gamma = nullptr;

  // The first entry point Bind did not find; null when all were found.
  const char* MissingEntry(bool withGamma) const {
    if (!create) return "CreateColorTransformCCMCache";
    if (!destroy) return "DeleteColorTransform";
    if (!copy) return "CopyColorTransformHToM";
    return withGamma && !gamma ? "DCS_GetGammaResource2" : nullptr;
  }
  void Bind(bool withGamma) {
    create = ::Bind<CreateColorTransformCCMCacheFn>(module, "CreateColorTransformCCMCache");
    destroy = ::Bind<DeleteColorTransformFn>(module, "DeleteColorTransform");
    copy = ::Bind<CopyColorTransformHToMFn>(module, "CopyColorTransformHToM");
    if (withGamma) gamma = ::Bind<DCS_GetGammaResource2Fn>(module, "DCS_GetGammaResource2");
  }
  void Release() {
    if (module) FreeLibrary(module);
    *this = ColourEngine{};
  }
};

bool LackOfMemory(DWORD error) { return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY; }

// The colour engine the job needs cannot be had: the debug output names it
// (the job's cause alone would not), and `error` is the step's cause.
DWORD EngineFailure(const std::u16string& path, const char* entry, DWORD error) {
  ktrv::DebugLine line;
  line << u"KTRV_UI: the colour engine " << (path.empty() ? u"(no path)" : path.c_str());
  if (entry)
    line << " lacks the entry point " << entry;
  else
    line << " cannot be loaded (error " << static_cast<unsigned long>(error) << ")";
  line.Output();
  return error;
}

// One transform of an engine, copied out under the engine lock and sent by
// its escape after it. False when memory ran out on the way, or the engine
// could not load or bind its colour data (`moduleError` then the loader's
// cause): the job would print with a transform missing. A transform the
// engine refuses for another reason is left out.
bool SendTransform(HDC hdc, const ColourEngine& engine, ColourRequest* request, const char* cacheFile, ULONG code,
                   DWORD& moduleError) {
  void* block = nullptr;
  DWORD size = 0;
  bool complete = true;
  {
    std::lock_guard<std::mutex> lock(ColourEngineLock());
    SetLastError(0);
    HGLOBAL transform = engine.create(&request->params, &request->tone, kTransformFlags, kPrecompute, cacheFile);
    if (!transform) {
      const DWORD error = GetLastError();
      if (IsModuleFailure(error) && moduleError == 0) moduleError = error;
      return !LackOfMemory(error) && !IsModuleFailure(error);
    }
    if (engine.copy(transform, nullptr, &size) && size > 0) {
      block = GlobalAlloc(GPTR, size);
      DWORD room = size;
      if (!block || !engine.copy(transform, block, &room)) {
        complete = !LackOfMemory(block ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY);
        if (block) GlobalFree(block);
        block = nullptr;
      }
    } else {
      complete = !LackOfMemory(GetLastError());
    }
    engine.destroy(transform);
  }
  if (!block) return complete;
  DWORD answer = 0;
  SetLastError(0);
  if (Escape(hdc, code, size, block, sizeof answer, &answer) <= 0 && LackOfMemory(GetLastError())) complete = false;
  GlobalFree(block);
  return complete;
}

int ClampedAddition(int value, int addition) {
  // Toner save lightens up to 50; a value already lighter stays as it is.
  return std::max(value, std::min(value + addition, 50));
}

// Reads a DWORD printer value; false when it cannot be read as one.
bool ReadPrinterDword(HANDLE printer, LPCWSTR name, DWORD* value) {
  DWORD type = 0, needed = 0;
  return GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(value), sizeof *value, &needed) ==
             ERROR_SUCCESS &&
         needed == sizeof *value;
}

}  // namespace

bool IsModuleFailure(DWORD error) {
  switch (error) {
    case ERROR_MOD_NOT_FOUND:
    case ERROR_PROC_NOT_FOUND:
    case ERROR_DLL_INIT_FAILED:
    case ERROR_BAD_EXE_FORMAT:
    // A module that is there but cannot be opened: a folder, a FIFO, no
    // access, a name the loader refuses.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return true;
    default: return false;
  }
}

bool TakeSetupLackOfMemory() {
  const bool ran = t_setupOutOfMemory;
  t_setupOutOfMemory = false;
  return ran;
}

std::mutex& ColourEngineLock() {
  static std::mutex lock;
  return lock;
}

// ---- Transform kinds ------------------------------------------------------------------------

const TransformKind kTransformKinds[12] = {
    {TransformEngine::kMain, "0.BIN", ESC_SETCOLORTRANSFORM0, 0, kVariantB0, true, KindCondition::kAlways, 1},
    {TransformEngine::kSecond, "6.BIN", ESC_SETALTCOLORTRANSFORM0, 0, 0, false, KindCondition::kAlways, 2},
    {TransformEngine::kMain, "1.BIN", ESC_SETCOLORTRANSFORM1, 1, kVariantB1, true, KindCondition::kAlways, 2},
    {TransformEngine::kSecond, "7.BIN", ESC_SETALTCOLORTRANSFORM1, 1, 0, false, KindCondition::kAlways, 2},
    {TransformEngine::kMain, "2.BIN", ESC_SETCOLORTRANSFORM2, 1, 0, true, KindCondition::kGraphicsBlack, 2},
    {TransformEngine::kSecond, "8.BIN", ESC_SETALTCOLORTRANSFORM2, 1, 0, false, KindCondition::kGraphicsBlack, 2},
    {TransformEngine::kMain, "3.BIN", ESC_SETFIRSTPAGETRANSFORM0, 0, kVariantB0, true, KindCondition::kAlways, 1},
    // The second engine's first-page kind 0 carries the condition, although
    // its regular kind 0 and the main engine's first-page kind 0 do not.
    {TransformEngine::kSecond, "9.BIN", ESC_SETALTFIRSTPAGETRANSFORM0, 0, 0, false, KindCondition::kGraphicsBlack, 2},
    {TransformEngine::kMain, "4.BIN", ESC_SETFIRSTPAGETRANSFORM1, 1, kVariantB1, true, KindCondition::kAlways, 2},
    {TransformEngine::kSecond, "A.BIN", ESC_SETALTFIRSTPAGETRANSFORM1, 1, 0, false, KindCondition::kAlways, 2},
    {TransformEngine::kMain, ".BIN", ESC_SETFIRSTPAGETRANSFORM2, 1, 0, true, KindCondition::kGraphicsBlack, 2},
    {TransformEngine::kSecond, "B.BIN", ESC_SETALTFIRSTPAGETRANSFORM2, 1, 0, false, KindCondition::kGraphicsBlack, 2},
};

ColourRequest MakeColourRequest(const DriverDevmode& devmode, const PrinterInfo* info) {
  const DEVMODEW& dm = devmode.Public;
  const PrivateDevmode& p = devmode.Private;
  ColourRequest r;

  // Resolution: a page longer than the model's largest custom length prints
  // at the model's plain resolution unless it is fitted to the page.
  int dpi = GetResolutionDpi(info, dm.dmPrintQuality);
  int flags = GetResolutionModeFlags(info, dm.dmPrintQuality, 0, p.UDUiQuality);
  if (flags != 0 && !(p.FitToPageFlags & kFitToPage) && info) {
    const ModelRecord* record = FindModelRecord(info->ModelName);
    if (record && dm.dmPaperLength > record->SizeLimits[0].maxLength) {
      const int standard = GetStandardResolution(info);
      dpi = GetResolutionDpi(info, standard);
      flags = GetResolutionModeFlags(info, standard, 0, standard);
    }
  }

  r.count = (p.UDCoverPrint != 0 && p.UDCoverPrintThick != p.MediaTypeId) ? 4 : 2;
  r.coverOnLutMedium = p.UDCoverPrintThick == kMediaTypeFirstTable;
  const bool matching = p.ColorAdjustMode == 1;
  CcmTransformParams& c = r.params;
  DcsGammaParams& g = r.gamma;
  // A monochrome job's transforms come from the monochrome model's own
  // colour data (grey-output tables, named by its index section) and carry
  // its darkness and contrast.
  r.monochrome = p.ColorFlag != 1;
  c.enable = (matching && p.UDcoloradjust == 2) ? 0 : 1;
  c.lutMode = g.MediaMode = p.MediaTypeId == kMediaTypeFirstTable ? 1 : 0;
  if (dpi == 300) {
    c.xResolution = c.yResolution = 300;
    g.XDpi = g.YDpi = 600;
  } else {
    c.xResolution = 600;
    g.XDpi = 600;
    int y = 600;
    if (flags & 0x2) {
      c.lutType = g.ScreenType = 2;
    } else if (flags & 0x1) {
      y = 1200;
    }
    c.yResolution = y;
    g.YDpi = static_cast<WORD>(y);
  }
  c.lutKind = 1;
  c.inkSet = 3;
  c.inkLimitClass = 0;
  g.CalibrationKind = 1;
  g.TopFlag = 0;
  g.CurveSet = 1;

  // Brightness and contrast.
  int brightness = 0, contrast = 0;
  if (r.monochrome) {
    brightness = p.UDDarkness - 128;
    contrast = p.UDContrast - 128;
  } else if (matching) {
    brightness = p.UDColorDarkness;
    contrast = p.UDColorContrast;
  }
  if (info && (info->Capabilities & kCapOfficeDocument)) {
    const bool density = p.UDColorDensity != 0 && p.ColorModeCode == 3;
    if (p.UDTonerSave != 0)
      brightness = ClampedAddition(brightness, density ? 45 : 30);
    else if (density)
      brightness = ClampedAddition(brightness, 20);
  } else if (p.UDTonerSave != 0) {
    brightness = ClampedAddition(brightness, 25);
  }
  r.tone.brightness = brightness;
  r.tone.contrast = contrast;

  const uint16_t black = p.BlackFinishFlags;
  r.matte = (black & kBlackFinishMatte) ? 1 : 0;
  r.b0 = !matching ? 0 : (black & 0x4) ? 1 : 0;
  r.b1 = !matching ? 1 : (black & 0x2) ? 0 : 1;
  r.graphicsBlack = (black & kBlackFinishBlackCmyk) && (!matching || (black & 0x1));
  return r;
}

void SetTransformKind(ColourRequest* request, const DriverDevmode& devmode, int index) {
  const TransformKind& kind = kTransformKinds[index];
  const PrivateDevmode& p = devmode.Private;
  CcmTransformParams& c = request->params;
  c.paramSet = kind.paramSet;
  c.variantFlag = kind.variantFlag == kVariantB0 ? request->b0 : kind.variantFlag == kVariantB1 ? request->b1 : 0;
  if (request->monochrome) c.variantFlag = 1;
  c.keepBlackFlag = kind.keepBlack ? request->matte : 0;
  if (index >= 6) c.lutMode = request->coverOnLutMedium ? 1 : 0;
  // The engine turns the block's words in place: every request refills it.
  std::memset(&c.paramBlock, 0, sizeof c.paramBlock);
  if (p.ColorAdjustMode == 1 && (p.UDcoloradjust == 1 || p.UDcoloradjust == 3)) {
    const uint8_t* record = kind.commandRecord == 1 ? p.PrimaryColorCommands : p.SecondaryColorCommands;
    const int length = kind.commandRecord == 1 ? p.PrimaryColorCommandsLength : p.SecondaryColorCommandsLength;
    const std::size_t bytes = static_cast<std::size_t>(std::clamp<int>(length, 0, sizeof c.paramBlock));
    std::memcpy(&c.paramBlock, record, bytes);
  }
}

// ---- Steps ------------------------------------------------------------------------------------

void SendOsVersion(HDC hdc) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  DWORD answer = 0;
  Escape(hdc, ESC_SETOSVERSION, sizeof version, &version, sizeof answer, &answer);
}

DWORD AskJobId(HDC hdc) {
  DWORD jobId = 0;
  return Escape(hdc, ESC_GETJOBID, 0, nullptr, sizeof jobId, &jobId) > 0 ? jobId : 0;
}

void SendJobInformation(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, const DriverDevmode& devmode,
                        DWORD jobId) {
  WCHAR user[64];
  DWORD userChars = 64;
  if (GetUserNameW(user, &userChars) && std::u16string_view(user) == kNoJobInformationUser) return;
  DWORD answered = 0;
  if (Escape(hdc, ESC_GETJOBID, 0, nullptr, sizeof answered, &answered) > 0) jobId = answered;

  char printerName[512], applicationName[512];
  ToAnsi(info->pPrinterName ? info->pPrinterName : u"", printerName, sizeof printerName);
  std::u16string_view app(devmode.Private.ApplicationName, std::size(devmode.Private.ApplicationName));
  ToAnsi(app.substr(0, app.find(u'\0')), applicationName, sizeof applicationName);

  auto* driver = reinterpret_cast<DRIVER_INFO_2W*>(GetPrinterDriverLevel(printer, 2));
  if (!driver) {
    NoteFailure(GetLastError());
    return;
  }
  WCHAR modulePath[MAX_PATH], capability[MAX_PATH] = {};
  bool named = false;
  {
    // The path's look-up may throw (memory): the driver block goes on every way out.
    ktrv::ScopeExit release([driver] { GlobalFree(driver); });
    named = driver->pName && GetJobInfoDllPath(printer, driver->pName, modulePath) > 0;
  }
  if (!named || !FindCapabilityFile(printer, capability)) return;
  HMODULE module = LoadLibraryW(modulePath);
  if (!module) {
    NoteFailure(GetLastError());
    return;
  }
  if (auto getCommand = Bind<GetJobInfoCmdFn>(module, "GetJobInfoCmd")) {
    char capabilityPath[MAX_PATH];
    ToAnsi(capability, capabilityPath, sizeof capabilityPath);
    const auto pages = static_cast<DWORD>(devmode.Private.PagesPerSheet);
    JobInfoRequestWithApplication withApplication{printerName, capabilityPath, jobId, pages, applicationName, 0};
    JobInfoRequest plain{printerName, capabilityPath, jobId, pages, 0};
    const bool hasApplication = applicationName[0] != 0;
    void* request = hasApplication ? static_cast<void*>(&withApplication) : static_cast<void*>(&plain);
    const int mode = hasApplication ? kJobInfoModeWithApplication : kJobInfoModePlain;
    DWORD length = 0;
    if (getCommand(mode, request, nullptr, &length) == 1 && length != 0 && length < 0x7FFFFFFF) {
      if (auto* buffer = static_cast<char*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(length) + 1))) {
        DWORD written = length;
        // The bytes sent are never more than the buffer holds.
        if (getCommand(mode, request, buffer, &written) == 0)
          Escape(hdc, ESC_SETJOBINFOCOMMAND, std::min(written, length), buffer, 0, nullptr);
        GlobalFree(buffer);
      } else {
        NoteFailure(ERROR_NOT_ENOUGH_MEMORY);
      }
    }
  }
  FreeLibrary(module);
}

bool GetColorCachePath(char (&out)[MAX_PATH], LPCWSTR modelName) {
  out[0] = 0;
  WCHAR base[MAX_PATH];
  if (GetComponentFileName(kCompColorModuleCacheFile, modelName, base, MAX_PATH) == 0)
    platform::CopyText(base, MAX_PATH, kDefaultCacheBase);
  WCHAR folder[MAX_PATH] = {};
  if (!GetUserFilesFolder(modelName, folder) || !folder[0]) return false;
  const std::u16string path = std::u16string(folder) + u"\\" + base;
  char ansi[2 * MAX_PATH];
  ToAnsi(path, ansi, sizeof ansi);
  // The cache file names add their suffix: a path that leaves no room for
  // it is not used at all.
  if (std::strlen(ansi) + kCacheSuffixRoom > MAX_PATH) return false;
  std::memcpy(out, ansi, std::strlen(ansi) + 1);
  return true;
}

DensityAnswer QuerySensorDensities(DCS_GetSensorDensityWFn query, LPCWSTR printerName, DWORD jobId, char* text,
                                   CalibrationPrompt prompt, HANDLE printer, LPCWSTR modelName) {
  DensityAnswer answer;
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD flags = query(printerName, text, jobId);
    answer.flags = static_cast<WORD>(flags & 0xFFFF);
    if (answer.flags & DCS_SENSOR_USABLE) return answer;
    // A call that failed for want of memory is no calibration problem to put
    // to the user.
    if (flags == 0 && LackOfMemory(GetLastError())) {
      answer.outOfMemory = true;
      return answer;
    }
    const int button = prompt(printer, modelName, jobId, answer.flags);
    if (button == IDCANCEL || button == IDABORT) {
      answer.cancelled = true;
      return answer;
    }
    if (button != IDRETRY && button != kAnswerTryAgain) return answer;
  }
}

int UploadColorTables(HANDLE printer, HDC hdc, const PRINTER_INFO_2W* info, const DriverDevmode& devmode,
                      DWORD jobId) {
  const std::u16string model = ModelNameOf(devmode);
  const PrivateDevmode& p = devmode.Private;
  // The engines are loaded and bound before any lock is taken (the loader
  // takes its own), and called under the engine lock one call at a time.
  ColourEngine main, second;
  // Without its transforms the job would print blank pages: an engine that
  // cannot be loaded for lack of memory fails the step, and so does the main
  // engine missing, or either engine there but failing to start or lacking
  // an entry point (with the loader's cause, the debug output naming it).
  // A second engine that is not there leaves the job to go on without it.
  bool memory = true;
  DWORD moduleError = 0;
  auto load = [&](ColourEngine& engine, int component, LPCWSTR fallback, bool isMain) {
    const std::u16string path = ComponentPath(component, model.c_str(), fallback);
    engine.module = path.empty() ? nullptr : LoadLibraryW(path.c_str());
    if (!engine.module) {
      const DWORD error = path.empty() || GetLastError() == 0 ? ERROR_MOD_NOT_FOUND : GetLastError();
      if (LackOfMemory(error))
        memory = false;
      else if (isMain || error != ERROR_MOD_NOT_FOUND)
        moduleError = EngineFailure(path, nullptr, error);
      return;
    }
    engine.Bind(isMain);
    if (const char* entry = engine.MissingEntry(isMain)) moduleError = EngineFailure(path, entry, ERROR_PROC_NOT_FOUND);
  };
  load(main, kCompColorModuleCommonFile, kDefaultColorEngine, true);
  if (memory && !moduleError && p.UDbDotpen != 0)
    load(second, kCompSecondColorModuleCommonFile, kDefaultSecondColorEngine, false);
  if (!memory || moduleError) {
    main.Release();
    second.Release();
    SetLastError(memory ? moduleError : ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // An escape the graphics DLL refused for lack of memory.
  auto sent = [&memory](int answer) {
    if (answer <= 0 && LackOfMemory(GetLastError())) memory = false;
  };

  ColourRequest request = MakeColourRequest(devmode, GetPrinterInfo(model.c_str()));
  DWORD firstPageMode = request.count == 4 ? 1 : 0;
  SetLastError(0);
  sent(Escape(hdc, ESC_SETFIRSTPAGEMODE, sizeof firstPageMode, &firstPageMode, 0, nullptr));
  char cachePath[MAX_PATH];
  const bool cached = GetColorCachePath(cachePath, model.c_str());
  const int step = second.module ? 1 : 2;
  for (int index = 0; index < 3 * request.count; index += step) {
    const TransformKind& kind = kTransformKinds[index];
    SetTransformKind(&request, devmode, index);
    if (kind.condition == KindCondition::kGraphicsBlack && !request.graphicsBlack) continue;
    std::string file;
    if (cached) file = std::string(cachePath) + kind.cacheSuffix;
    const ColourEngine& engine = kind.engine == TransformEngine::kMain ? main : second;
    if (!SendTransform(hdc, engine, &request, cached ? file.c_str() : nullptr, kind.escape, moduleError) &&
        !moduleError)
      memory = false;
    if (moduleError) break;
  }
  // An engine without its colour data makes no transform of the job at all.
  if (moduleError) {
    main.Release();
    second.Release();
    SetLastError(moduleError);
    return 0;
  }

  // The calibration densities; the job's owner may be asked, so no lock is
  // held meanwhile.
  int result = 1;
  char densities[DCS_DENSITY_TEXT_BYTES] = {};
  WORD lastFlags = 0;
  if (p.UDIgnoreDCS == 0) {
    const std::u16string path = ComponentPath(kCompDcsLoadFile, model.c_str(), kDefaultCalibrationModule);
    if (HMODULE calibration = path.empty() ? nullptr : LoadLibraryW(path.c_str())) {
      if (auto query = Bind<DCS_GetSensorDensityWFn>(calibration, "DCS_GetSensorDensityW")) {
        const DensityAnswer answer = QuerySensorDensities(query, info->pPrinterName, jobId, densities,
                                                          ShowCalibrationMessage, printer, model.c_str());
        lastFlags = answer.flags;
        if (answer.cancelled) result = 0;
        if (answer.outOfMemory) memory = false;
      }
      FreeLibrary(calibration);
    } else if (!path.empty() && LackOfMemory(GetLastError())) {
      memory = false;  // the curves would be built without the densities there are
    }
  }
  densities[DCS_DENSITY_TEXT_BYTES - 1] = 0;

  // The tone curves, also after a cancel.
  const char* text = (lastFlags & (DCS_SENSOR_USABLE | DCS_SENSOR_TEXT_ANYWAY)) ? densities : nullptr;
  for (int j = 0; j < request.count; ++j) {
    if (j == 1) request.gamma.MediaMode = request.coverOnLutMedium ? 1 : 0;
    unsigned char curves[GAMMA_RESOURCE_BYTES] = {};
    {
      std::lock_guard<std::mutex> lock(ColourEngineLock());
      SetLastError(0);
      if (main.gamma(&request.gamma, text, curves) == DCS_RESULT_FAILED) {
        if (LackOfMemory(GetLastError())) memory = false;
        if (IsModuleFailure(GetLastError()) && !moduleError) moduleError = GetLastError();
      }
    }
    SetLastError(0);
    sent(Escape(hdc, j == 1 ? ESC_SETFIRSTPAGETONECURVES : ESC_SETTONECURVES, sizeof curves, curves, 0, nullptr));
  }

  main.Release();
  second.Release();
  if (!memory || moduleError) {
    SetLastError(memory ? moduleError : ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The owner's cancel is the cause, whatever the escapes after it left.
  if (result == 0) SetLastError(ERROR_CANCELLED);
  return result;
}

// ---- Permanent overlay -------------------------------------------------------------------

DWORD PackedDibBytes(const BYTE* data, DWORD available) {
  constexpr DWORD kInfoHeader = 40;
  if (available < kInfoHeader) return 0;
  auto u32 = [&](int at) {
    uint32_t v;
    std::memcpy(&v, data + at, sizeof v);
    return v;
  };
  auto u16 = [&](int at) {
    uint16_t v;
    std::memcpy(&v, data + at, sizeof v);
    return v;
  };
  const uint32_t headerBytes = u32(0);
  const int64_t width = static_cast<int32_t>(u32(4));
  const int64_t height = static_cast<int32_t>(u32(8));
  const uint32_t bits = u16(14), compression = u32(16), imageBytes = u32(20), colours = u32(32);
  if (headerBytes < kInfoHeader || headerBytes > available) return 0;
  uint64_t total = headerBytes;
  if (bits <= 8 && bits > 0)
    total += 4ull * (colours != 0 ? std::min<uint32_t>(colours, 1u << bits) : (1u << bits));
  else
    total += 4ull * std::min<uint32_t>(colours, 1u << 16);
  if (compression == BI_BITFIELDS && headerBytes == kInfoHeader) total += 12;
  if (compression == BI_RGB || compression == BI_BITFIELDS) {
    const uint64_t stride = (static_cast<uint64_t>(std::max<int64_t>(width, 0)) * bits + 31) / 32 * 4;
    total += stride * static_cast<uint64_t>(height < 0 ? -height : height);
  } else {
    total += imageBytes;
  }
  return static_cast<DWORD>(std::min<uint64_t>(total, available));
}


void SendPermanentOverlay(HANDLE printer, HDC hdc, const DriverDevmode& devmode) {
  const std::u16string model = ModelNameOf(devmode);
  const PrinterInfo* info = GetPrinterInfo(model.c_str());
  if (!info || !(info->Capabilities & kCapPermanentOverlay)) return;
  DWORD value = 0;
  if (!ReadPrinterDword(printer, u"VeloxRPermanentOverlay", &value) || value != 0) {
    SendPermanentOverlayBitmap(hdc, model.c_str());
    SendPermanentOverlayPosition(hdc, model.c_str());
  }
  if (!ReadPrinterDword(printer, u"VeloxRKeyCommand", &value) || value != 0) SendKeyCommandSwitch(hdc, model.c_str());
}

int SendPermanentOverlayBitmap(HDC hdc, LPCWSTR modelName) {
  const std::u16string path = ComponentPath(kCompDialogResDll, modelName, kDefaultDialogResDll);
  HMODULE module = path.empty() ? nullptr : LoadResourceModule(path.c_str());
  if (!module) {
    NoteFailure(GetLastError());
    return 0;
  }
  int result = 0;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kOverlayBitmapId), RT_BITMAP)) {
    const DWORD available = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const auto* dib = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD bytes = dib ? PackedDibBytes(dib, available) : 0;
    if (bytes > 0) result = Escape(hdc, ESC_SETOVERLAYBITMAP, bytes, dib, 0, nullptr);
  }
  FreeResourceModule(module);
  return result;
}

int SendPermanentOverlayPosition(HDC hdc, LPCWSTR modelName) {
  const std::u16string path = ComponentPath(kCompStringResDll, modelName, kDefaultStringResDll);
  HMODULE module = path.empty() ? nullptr : LoadResourceModule(path.c_str());
  if (!module) return 0;
  WCHAR x[16] = {}, y[16] = {};
  LoadResourceString(module, kOverlayXStringId, x, 16);
  LoadResourceString(module, kOverlayYStringId, y, 16);
  const int32_t position[2] = {ParseDecimal(x), ParseDecimal(y)};
  FreeResourceModule(module);
  return Escape(hdc, ESC_SETOVERLAYPOSITION, sizeof position, position, 0, nullptr);
}

int SendKeyCommandSwitch(HDC hdc, LPCWSTR modelName) {
  const std::u16string path = ComponentPath(kCompStringResDll, modelName, kDefaultStringResDll);
  HMODULE module = path.empty() ? nullptr : LoadResourceModule(path.c_str());
  if (!module) return 0;
  WCHAR text[64] = {};
  LoadResourceString(module, kKeyCommandStringId, text, 64);
  FreeResourceModule(module);
  DWORD enable = std::u16string_view(text) == kKeyCommandEnable ? 1 : 0;
  return Escape(hdc, ESC_SETKEYCOMMAND, sizeof enable, &enable, 0, nullptr);
}
