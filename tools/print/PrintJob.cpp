#include "PrintJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Cli.h"
#include "Sandbox.h"
#include "ColorTransformBlock.h"
#include "CalibrationModuleContract.h"
#include "ColourEngine.h"
#include "Boundary.h"
#include "CommandFailure.h"
#include "DriverDevmode.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "SettingsIni.h"
#include "Escapes.h"
#include "platform/Control.h"
#include "platform/Win32.h"
#include "platform/WinString.h"

namespace ktrvprint {

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::string WindowsError(DWORD code) {
  if (code == ERROR_CALL_NOT_IMPLEMENTED) return " (the graphics DLL does not do this yet)";
  // The driver's and the spooler's causes by name as well.
  return ktrvtools::WithCause(code);
}

// The cause of a failure while the job is written: a full disk names the
// job file it could not write.
std::string JobError(DWORD code, const std::u16string& jobFile) {
  if ((code == ERROR_DISK_FULL || code == 39 /* ERROR_HANDLE_DISK_FULL */) && !jobFile.empty())
    return ": disk full writing " + U8(jobFile) + " (" + platform::ErrorName(code) + ")";
  return WindowsError(code);
}

// TEMPORARY (job set-up's colour step): the colour engine, calibration
// module and transform cache names from the driver index file, and the
// job's resolution, read from the model data as the interface DLL reads them.
struct ColourFacts {
  std::u16string colourEngine, calibrationModule, colourCacheBase;
  int dpi = 600;
  int resolutionFlags = 0;
};

// False with the platform's cause (0: none given) when the model data
// cannot be read.
bool ReadColourFacts(HMODULE interfaceDll, const std::u16string& model, int quality, int uiQuality,
                     ColourFacts& facts, DWORD& failure) {
  InitializeCriticalSection(&DriverLock);
  SetDriverModule(interfaceDll);
  ktrv::ScopeExit release([] {
    FreeModelTable();
    SetDriverModule(nullptr);
    DeleteCriticalSection(&DriverLock);
  });
  if (!SettingsIniPath[0]) BuildSettingsIniPath();
  DataFileVersions stamp{};
  SetLastError(0);
  const bool loaded = LoadModelData(model.c_str(), &stamp, FALSE) && FindModelRecord(model.c_str());
  failure = loaded ? 0 : GetLastError();
  if (!loaded) return false;
  WCHAR name[MAX_PATH];
  facts.colourEngine =
      GetComponentFileName(kCompColorModuleCommonFile, model.c_str(), name, MAX_PATH) > 0 ? name : u"KTRVCMSC.DLL";
  facts.calibrationModule =
      GetComponentFileName(kCompDcsLoadFile, model.c_str(), name, MAX_PATH) > 0 ? name : u"KTRVLDCS.DLL";
  facts.colourCacheBase =
      GetComponentFileName(kCompColorModuleCacheFile, model.c_str(), name, MAX_PATH) > 0 ? name : u"KTRVCMS";
  if (const ModelRecord* record = FindModelRecord(model.c_str())) {
    facts.dpi = GetResolutionDpi(&record->Info, quality);
    facts.resolutionFlags = GetResolutionModeFlags(&record->Info, quality, 0, uiQuality);
  }
  return true;
}

}  // namespace

bool PrepareJob(const PrintRequest& request, const ktrvcli::Printer& printer, PreparedJob& job,
                std::string& error) {
  std::vector<BYTE> devmode;
  if (!printer.Settings(devmode, error)) return false;
  if (!ktrvcli::ApplySettings(request.settings, printer, devmode, error)) return false;
  if (!printer.Merge(devmode, error)) return false;
  const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode.data());
  job.printer = printer.Name();
  job.model = printer.Model();
  job.colour = printer.Colour() && dm->dmColor == DMCOLOR_COLOR;
  job.devmode = std::move(devmode);
  job.compression = request.compression;
  const auto* driverDevmode = reinterpret_cast<const DriverDevmode*>(job.devmode.data());
  ColourFacts facts;
  DWORD failure = 0;
  if (!ReadColourFacts(printer.Interface(), printer.Model(), driverDevmode->Public.dmPrintQuality,
                       driverDevmode->Private.UDUiQuality, facts, failure)) {
    error = failure ? "the model data of " + printer.Describe() + " cannot be read" + ktrvcli::Because(failure)
                    : "no model data for " + printer.Describe();
    return false;
  }
  job.colourEngine = facts.colourEngine;
  job.calibrationModule = facts.calibrationModule;
  job.colourCacheBase = facts.colourCacheBase;
  job.dpi = facts.dpi;
  job.resolutionFlags = facts.resolutionFlags;
  WCHAR uiPath[MAX_PATH];
  const DWORD length = GetModuleFileNameW(printer.Interface(), uiPath, MAX_PATH);
  const std::u16string ui(uiPath, length < MAX_PATH ? length : 0);
  job.driverFolder = ui.substr(0, ui.find_last_of(u'\\') + 1);
  return true;
}

bool PrepareJob(const PrintRequest& request, PreparedJob& job, std::string& error) {
  ktrvcli::Printer printer;
  return printer.Open(request.printer, error) && PrepareJob(request, printer, job, error);
}

namespace {

// TEMPORARY: the interface DLL's colour step for this job, until its
// document events are played. The request records as that step fills them
// for the short sequence (no cover page) without the second engine.
struct ColourStep {
  CcmTransformParams params{};
  ToneAdjust tone{};
  DcsGammaParams gamma{};
  struct Kind {
    ULONG escape;
    const char* name;
    const char16_t* suffix;
    int paramSet, variantFlag;
    bool made;
  };
  std::vector<Kind> kinds;

  explicit ColourStep(const PreparedJob& job) {
    const auto* d = reinterpret_cast<const DriverDevmode*>(job.devmode.data());
    const PrivateDevmode& p = d->Private;
    const bool matching = p.ColorAdjustMode == 1;
    // A monochrome job asks for the identity block (black tables only): the
    // colour data have no grey-output tables, so the second table of a pair
    // is a colour one whose K of a grey is only its black generation, and
    // the driver's grey brushes (darkness, contrast or toner save set) take
    // their K level from it.
    params.enable = (matching && p.UDcoloradjust == 2) || !job.colour ? 0 : 1;
    params.lutMode = gamma.MediaMode = p.MediaTypeId == 7 ? 1 : 0;
    if (job.dpi == 300) {
      params.xResolution = params.yResolution = 300;
      gamma.XDpi = gamma.YDpi = 600;
    } else {
      params.xResolution = 600;
      const bool twoBit = (job.resolutionFlags & 0x2) != 0;
      params.yResolution = twoBit ? 600 : ((job.resolutionFlags & 0x1) != 0 ? 1200 : 600);
      params.lutType = gamma.ScreenType = twoBit ? 2 : 0;
      gamma.XDpi = 600;
      gamma.YDpi = WORD(params.yResolution);
    }
    params.lutKind = 1;
    params.inkSet = 3;
    gamma.CalibrationKind = 1;
    gamma.CurveSet = 1;
    if (!job.colour) {
      tone.brightness = p.UDDarkness - 128;
      tone.contrast = p.UDContrast - 128;
    } else if (matching) {
      tone.brightness = p.UDColorDarkness;
      tone.contrast = p.UDColorContrast;
    }
    const uint16_t finish = p.BlackFinishFlags;
    params.keepBlackFlag = (finish & kBlackFinishMatte) != 0 ? 1 : 0;
    const int b0 = !matching ? 0 : ((finish & 0x4) != 0 ? 1 : 0);
    const int b1 = !matching ? 1 : ((finish & 0x2) == 0 ? 1 : 0);
    const bool g = (finish & kBlackFinishBlackCmyk) != 0 && (!matching || (finish & 0x1) != 0);
    kinds = {{ESC_SETCOLORTRANSFORM0, "ESC_SETCOLORTRANSFORM0", u"0.BIN", 0, b0, true},
             {ESC_SETCOLORTRANSFORM1, "ESC_SETCOLORTRANSFORM1", u"1.BIN", 1, b1, true},
             {ESC_SETCOLORTRANSFORM2, "ESC_SETCOLORTRANSFORM2", u"2.BIN", 1, 0, g}};
    for (Kind& k : kinds) {
      if (!job.colour) k.variantFlag = 1;
    }
  }
};

template <class F>
F Entry(HMODULE module, const char* name) {
  return module != nullptr ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

bool SendEscape(ktrvhost::GdiHost& host, ULONG code, const char* name, const void* data, std::size_t bytes,
                std::string& error) {
  SetLastError(0);
  if (host.ExtEscape(static_cast<int>(code), static_cast<int>(bytes), data, 0, nullptr) > 0) return true;
  error = std::string("the graphics DLL refused ") + name + WindowsError(GetLastError());
  return false;
}

}  // namespace

bool SendJobSetupEscapes(ktrvhost::GdiHost& host, const PreparedJob& job, std::string& error) {
  // TEMPORARY: the interface DLL's job set-up is not played yet; this is its
  // colour step for the job's settings.
  ColourStep step(job);
  HMODULE engine = LoadLibraryW((job.driverFolder + job.colourEngine).c_str());
  auto create = Entry<CreateColorTransformCCMCacheFn>(engine, "CreateColorTransformCCMCache");
  auto copy = Entry<CopyColorTransformHToMFn>(engine, "CopyColorTransformHToM");
  auto remove = Entry<DeleteColorTransformFn>(engine, "DeleteColorTransform");
  auto curves = Entry<DCS_GetGammaResource2Fn>(engine, "DCS_GetGammaResource2");
  bool ok = true;
  if (create != nullptr && copy != nullptr && remove != nullptr && curves != nullptr) {
    WCHAR folder[MAX_PATH];
    GetUserDataFolder(folder);
    const std::u16string cacheBase = std::u16string(folder) + u"\\" + job.colourCacheBase;
    for (const ColourStep::Kind& kind : step.kinds) {
      if (!kind.made || !ok) continue;
      // For tests: every slot gets the image transform.
      const ColourStep::Kind& request = job.imageTransformInEverySlot ? step.kinds[0] : kind;
      step.params.paramSet = request.paramSet;
      step.params.variantFlag = request.variantFlag;
      std::memset(&step.params.paramBlock, 0, sizeof step.params.paramBlock);
      const std::string cacheFile = platform::Utf16ToUtf8(cacheBase + request.suffix);
      HGLOBAL transform = create(&step.params, &step.tone, 3, 1, cacheFile.c_str());
      if (transform == nullptr) continue;  // the set-up goes on with the others
      DWORD size = 0;
      std::vector<BYTE> block;
      if (copy(transform, nullptr, &size) && size > 0) {
        block.resize(size);
        if (copy(transform, block.data(), &size)) ok = SendEscape(host, kind.escape, kind.name, block.data(), size, error);
      }
      remove(transform);
    }
    // One query of the calibration module; its problems are not asked about.
    std::vector<char> densities(DCS_DENSITY_TEXT_BYTES, 0);
    const char* text = nullptr;
    const auto* d = reinterpret_cast<const DriverDevmode*>(job.devmode.data());
    if (d->Private.UDIgnoreDCS == 0) {
      HMODULE calibration = LoadLibraryW((job.driverFolder + job.calibrationModule).c_str());
      auto sensor = Entry<DCS_GetSensorDensityWFn>(calibration, "DCS_GetSensorDensityW");
      if (sensor != nullptr) {
        // No flags with a cause set: the module failed, rather than measured nothing.
        SetLastError(0);
        const DWORD flags = sensor(job.printer.c_str(), densities.data(), 0) & 0xFFFF;
        if ((flags & (DCS_SENSOR_USABLE | DCS_SENSOR_TEXT_ANYWAY)) != 0) text = densities.data();
        if (flags == 0 && GetLastError() != 0) {
          error = "the calibration module " + U8(job.calibrationModule) + " failed" + WindowsError(GetLastError());
          ok = false;
        }
      }
      if (calibration != nullptr) FreeLibrary(calibration);
    }
    std::vector<BYTE> toneCurves(kToneCurvesBytes);
    curves(&step.gamma, text, toneCurves.data());
    ok = ok && SendEscape(host, ESC_SETTONECURVES, "ESC_SETTONECURVES", toneCurves.data(), toneCurves.size(), error);
  }
  if (engine != nullptr) FreeLibrary(engine);
  return ok;
}

bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, std::string& error) {
  return PrintImagePage(host, image, Placement{}, 0, 0, error);
}

bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, const Placement& placement,
                    double dpiX, double dpiY, std::string& error) {
  const GDIINFO& gi = host.GdiInfo();
  const long long pageWidth = gi.ulHorzRes, pageHeight = gi.ulVertRes;
  const long long w = image->Width(), h = image->Height();
  if (pageWidth <= 0 || pageHeight <= 0 || w <= 0 || h <= 0) {
    error = "the page has no printable area";
    return false;
  }
  long long targetWidth = pageWidth, targetHeight = pageHeight;
  if (placement.mode == Placement::kFit) {
    // The side that runs out first sets the scale.
    if (w * pageHeight > h * pageWidth)
      targetHeight = std::max<long long>(1, h * pageWidth / w);
    else
      targetWidth = std::max<long long>(1, w * pageHeight / h);
  } else {
    // The image's own resolution against the page's; one image pixel per
    // page pixel when the image states none.
    const double scaleX = (dpiX > 0 ? gi.ulLogPixelsX / dpiX : 1.0) * placement.percent / 100.0;
    const double scaleY = (dpiY > 0 ? gi.ulLogPixelsY / dpiY : 1.0) * placement.percent / 100.0;
    targetWidth = std::clamp<long long>(std::llround(static_cast<double>(w) * scaleX), 1, 1LL << 24);
    targetHeight = std::clamp<long long>(std::llround(static_cast<double>(h) * scaleY), 1, 1LL << 24);
  }
  const long long left = (pageWidth - targetWidth) / 2, top = (pageHeight - targetHeight) / 2;
  // What lies beyond the page is cut off: the part of the target on the
  // page, and the part of the image that lands there.
  const long long x0 = std::max(left, 0LL), y0 = std::max(top, 0LL);
  const long long x1 = std::min(left + targetWidth, pageWidth), y1 = std::min(top + targetHeight, pageHeight);
  const RECTL target{static_cast<LONG>(x0), static_cast<LONG>(y0), static_cast<LONG>(x1), static_cast<LONG>(y1)};
  const RECTL source{static_cast<LONG>((x0 - left) * w / targetWidth), static_cast<LONG>((y0 - top) * h / targetHeight),
                     static_cast<LONG>(((x1 - left) * w + targetWidth - 1) / targetWidth),
                     static_cast<LONG>(((y1 - top) * h + targetHeight - 1) / targetHeight)};
  const bool oneToOne = x1 - x0 == source.right - source.left && y1 - y0 == source.bottom - source.top;
  const bool ok = oneToOne ? host.BitBlt(target, image, POINTL{source.left, source.top})
                           : host.StretchBlt(target, image, source);
  if (!ok) error = host.LastError() + WindowsError(host.LastErrorCode());
  return ok;
}

namespace {

class ImageFile : public JobDocument {
 public:
  ImageFile(const PageFile& file, const Placement& placement) : m_file(file), m_placement(placement) {}
  bool Prepare(ktrvhost::GdiHost&, int& pages, std::string&) override {
    pages = 1;
    return true;
  }
  // The page's picture, decoded now into the form the host draws and let go
  // once it has been drawn.
  bool DrawPage(ktrvhost::GdiHost& host, int, std::string& error) override {
    std::shared_ptr<ktrvhost::Image> image = ktrvhost::Image::CreateRgb(m_file.header.width, m_file.header.height);
    if (!image) {
      error = "no memory for an image of " + std::to_string(m_file.header.width) + " x " +
              std::to_string(m_file.header.height) + " pixels";
      return false;
    }
    std::string readError;
    if (!DecodePngInto(m_file.path, m_file.header.width, m_file.header.height, image->Row(0),
                       static_cast<std::size_t>(image->Stride()), readError)) {
      error = "cannot read image '" + m_file.path + "': " + readError;
      return false;
    }
    return PrintImagePage(host, image, m_placement, m_file.header.dpiX, m_file.header.dpiY, error);
  }
  const std::string& Path() const override { return m_file.path; }

 private:
  PageFile m_file;
  Placement m_placement;
};

}  // namespace

std::unique_ptr<JobDocument> ImageDocument(const PageFile& file, const Placement& placement) {
  return std::make_unique<ImageFile>(file, placement);
}

bool PrintImages(const PreparedJob& job, const std::vector<PageFile>& pages, const Placement& placement,
                 const std::u16string& documentName, const std::u16string& output, const PageProgress& progress,
                 std::u16string& jobFile, std::string& error) {
  std::vector<std::unique_ptr<JobDocument>> documents;
  for (const PageFile& page : pages) documents.push_back(ImageDocument(page, placement));
  DocumentProgress each;
  if (progress) each = [&](int page, int count, const std::string&) { progress(page, count); };
  return PrintDocuments(job, documents, documentName, output, each, jobFile, error);
}

bool PrintDocuments(const PreparedJob& job, const std::vector<std::unique_ptr<JobDocument>>& documents,
                    const std::u16string& documentName, const std::u16string& output,
                    const DocumentProgress& progress, std::u16string& jobFile, std::string& error) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(job.printer.c_str(), &printer, nullptr)) {
    error = ktrvcli::UnknownPrinter(job.printer);
    return false;
  }
  bool ok = false;
  // The file of a job that failed is removed: a partial job must not be
  // taken for a printed one.
  std::u16string startedFile;
  struct PartialJob {
    const std::u16string& file;
    const bool& ok;
    ~PartialJob() {
      if (!ok && !file.empty()) DeleteFileW(file.c_str());
    }
  } partial{startedFile, ok};
  {
    // The compression choice is the job's own DrvComp value, read by the
    // graphics DLL through this device context only.
    ktrvhost::HostOptions options;
    if (job.compression >= 0)
      options.jobPrinterData.push_back(ktrvhost::JobPrinterDword(u"DrvComp", static_cast<DWORD>(job.compression)));
    ktrvhost::GdiHost host(options);
    // The host's message with the cause the driver or the spooler gave.
    auto fail = [&](const std::string& what) {
      error = what + ": " + host.LastError() + JobError(host.LastErrorCode(), startedFile);
      return false;
    };
    ok = [&] {
      if (!host.CreateDC(job.printer, reinterpret_cast<const DEVMODEW*>(job.devmode.data())))
        return fail("the printer cannot be opened for drawing");
      // Each document's pages on the DC's page, before the job starts.
      std::vector<int> counts;
      int count = 0;
      for (const auto& document : documents) {
        int pages = 0;
        if (!document->Prepare(host, pages, error)) {
          error = document->Path() + ": " + error;
          return false;
        }
        counts.push_back(pages);
        count += pages;
      }
      const bool started = host.StartDoc(documentName, output);
      if (host.JobId() != 0) startedFile = platform::LastJobFile();
      if (!started) {
        if (host.LastErrorCode() == ERROR_PATH_NOT_FOUND && !output.empty()) {
          const std::u16string folder = output.substr(0, output.find_last_of(u"\\/"));
          error = "output folder " + U8(folder) + " does not exist";
          return false;
        }
        return fail("the job cannot start");
      }
      if (!SendJobSetupEscapes(host, job, error)) return false;
      int page = 0;
      for (std::size_t d = 0; d < documents.size(); ++d) {
        for (int index = 0; index < counts[d]; ++index) {
          ++page;
          if (progress) progress(page, count, documents[d]->Path());
          const std::string where = "page " + std::to_string(page);
          if (!host.StartPage()) return fail(where);
          std::string drawError;
          if (!documents[d]->DrawPage(host, index, drawError)) {
            error = where + ": " + drawError;
            return false;
          }
          if (!host.EndPage()) return fail(where);
          if (host.LastPageDrawFailures() > 0) {
            error = where + ": the graphics DLL failed to draw the page" +
                    JobError(host.LastPageDrawError(), startedFile);
            return false;
          }
        }
      }
      if (!host.EndDoc()) return fail("the job cannot end");
      jobFile = platform::LastJobFile();
      return true;
    }();
    if (!ok && host.InDocument()) host.AbortDoc();
    if (host.IsOpen()) host.DeleteDC();
  }
  ClosePrinter(printer);
  return ok;
}

}  // namespace ktrvprint
