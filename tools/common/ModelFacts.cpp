// ReadModelFacts, built against either build of the settings model
// (tools/CMakeLists.txt): the graphics DLL's reads the model caches only.
#include <algorithm>

#include "Boundary.h"
#include "Cli.h"
#include "DataFileCheck.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "ModelTable.h"
#include "Printer.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "SettingsIni.h"

namespace ktrvcli {

namespace {

std::string ResolutionNameOf(int dpi, int flags) {
  std::string name = std::to_string(dpi);
  if (flags == 0 || flags == 0x10) return name;  // 0x10: 300 dpi drawn on the 600 grid
  if (flags == 0x1) return name + "x" + std::to_string(2 * dpi);
  if (flags == 0x2) return name + "-2bit";
  char buf[16];
  std::snprintf(buf, sizeof buf, "-mode%X", static_cast<unsigned>(flags));
  return name + buf;
}

// The settings model set up as the interface DLL sets it up (its module
// located, its lock), for one reading. What the reading took goes back on
// every way out, a throw included; the last error of the reading stays.
class ModelReading {
 public:
  explicit ModelReading(HMODULE interfaceDll) {
    InitializeCriticalSection(&DriverLock);
    SetDriverModule(interfaceDll);
    if (!SettingsIniPath[0]) BuildSettingsIniPath();
  }
  ~ModelReading() {
    const DWORD error = GetLastError();
    FreeModelTable();
    SetDriverModule(nullptr);
    DeleteCriticalSection(&DriverLock);
    SetLastError(error);
  }
  ModelReading(const ModelReading&) = delete;
  ModelReading& operator=(const ModelReading&) = delete;
};

}  // namespace

std::string DescribeDataFileProblem(const DataFileProblem& problem) {
  const std::string path = platform::Utf16ToUtf8(problem.path);
  switch (problem.fault) {
    case DataFileFault::kNone: return {};
    case DataFileFault::kFolder: return path + " is a folder, not a file";
    case DataFileFault::kNotAFile: return path + " is not a regular file (a FIFO or device)";
    case DataFileFault::kEmpty: return path + " is empty";
    case DataFileFault::kNoSection: return path + " is no INI file (it holds no section)";
    case DataFileFault::kNoPrinterInfo: return path + " has no [PRINTERINFO] section";
    case DataFileFault::kUnreadable: break;
  }
  if (problem.error == ERROR_FILE_NOT_FOUND || problem.error == ERROR_PATH_NOT_FOUND) return path + " is missing";
  return path + " cannot be read" + Because(problem.error);
}

std::string DataFileProblemOf(HMODULE interfaceDll, const std::u16string& modelName) {
  ModelReading reading(interfaceDll);
  DataFileProblem problem;
  FindDataFileProblem(modelName.c_str(), &problem);
  return DescribeDataFileProblem(problem);
}

ModelFacts ReadModelFacts(HMODULE interfaceDll, const std::u16string& modelName) {
  ModelFacts facts;
  ModelReading reading(interfaceDll);
#if KTRV_GRAPHICS_DLL
  LoadModelData(modelName.c_str());
#else
  DataFileVersions stamp{};
  LoadModelData(modelName.c_str(), &stamp, FALSE);
#endif
  const DWORD loadError = GetLastError();
  WCHAR file[MAX_PATH];
  if (GetComponentFileName(kCompColorModuleUserModeFile, modelName.c_str(), file, MAX_PATH) > 0) facts.colourModule = file;
  if (GetComponentFileName(kCompJbigW2k, modelName.c_str(), file, MAX_PATH) > 0) facts.compressModule = file;
  if (const ModelRecord* record = FindModelRecord(modelName.c_str())) {
    const PrinterInfo& info = record->Info;
    facts.found = true;
    facts.colour = (info.Capabilities & kCapMonochrome) == 0;
    for (int q = -4; q <= -1; ++q) facts.dpiOfQuality[static_cast<std::size_t>(q + 4)] = GetResolutionDpi(&info, q);
    if (GetDefaultPrintQuality(&info) < 0) {
      // A model that names its qualities by index lists them in its data;
      // one whose qualities are dpi values answers DC_ENUMRESOLUTIONS.
      for (int q = -1; q >= -4; --q) {
        if (info.QualityType[q + 4] < 0) continue;
        const std::string name = ResolutionNameOf(GetResolutionDpi(&info, q), GetResolutionModeFlags(&info, q, 0, q));
        if (std::none_of(facts.qualities.begin(), facts.qualities.end(),
                         [&](const ResolutionOffer& r) { return r.name == name; }))
          facts.qualities.push_back({name, q});
      }
    }
    // Media names from the model's text module.
    WCHAR directory[MAX_PATH], textModule[MAX_PATH];
    HMODULE texts = nullptr;
    if (GetDriverModuleDirectory(directory, MAX_PATH) &&
        GetComponentFileName(kCompStringResDll, modelName.c_str(), textModule, MAX_PATH) > 0)
      texts = LoadResourceModule((std::u16string(directory) + textModule).c_str());
    ktrv::ScopeExit freeTexts([texts] {
      if (texts) FreeResourceModule(texts);
    });
    for (int i = 0; i < info.MediaTypeCount; ++i) {
      const int row = info.MediaTypeList[i];
      if (row < 0 || row >= kMaxModelMediaTypes) continue;
      const MediaTypeEntry& media = record->MediaTypes[row];
      WCHAR text[128];
      const int n = texts ? LoadResourceString(texts, static_cast<UINT>(media.NameStringId), text, 128) : 0;
      facts.media.push_back({GetMediaTypeIdAt(&info, i),
                             n > 0 ? platform::Utf16ToUtf8(std::u16string_view(text, static_cast<std::size_t>(n)))
                                   : "media " + std::to_string(media.Id)});
    }
  } else {
    SetLastError(loadError);
  }
  return facts;
}

}  // namespace ktrvcli
