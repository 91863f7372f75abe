#include "PrintJob.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "ColorTransformBlock.h"
#include "DriverModule.h"
#include "Escapes.h"
#include "IndexFile.h"
#include "DriverDevmode.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "SettingsIni.h"
#include "platform/Control.h"
#include "platform/DeviceCapabilities.h"
#include "platform/Win32.h"

namespace ktrvprint {

namespace {


constexpr int kPagesPerSheet[] = {1, 2, 4, 6, 8, 9, 16};  // index = UDmultipage

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string WindowsError(DWORD code) {
  if (code == ERROR_CALL_NOT_IMPLEMENTED) return " (the graphics DLL does not do this yet)";
  return code ? " (error " + std::to_string(code) + ")" : "";
}

class Printer {
 public:
  ~Printer() {
    if (m_module) FreeLibrary(m_module);
    if (m_handle) ClosePrinter(m_handle);
  }
  bool Open(const std::u16string& name, std::string& error) {
    m_name = name;
    if (!OpenPrinterW(name.c_str(), &m_handle, nullptr)) {
      m_handle = nullptr;
      error = "no printer named \"" + U8(name) + "\"";
      return false;
    }
    DWORD needed = 0;
    GetPrinterDriverW(m_handle, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    if (!GetPrinterDriverW(m_handle, nullptr, 2, info.data(), needed, &needed)) {
      error = "the printer \"" + U8(name) + "\" has no driver information" + WindowsError(GetLastError());
      return false;
    }
    const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    m_model = di->pName ? di->pName : u"";
    if (di->pConfigFile) m_module = LoadLibraryW(di->pConfigFile);
    if (m_module)
      m_capabilities = reinterpret_cast<PFN_DrvDeviceCapabilities>(
          reinterpret_cast<void*>(GetProcAddress(m_module, "DrvDeviceCapabilities")));
    if (!m_capabilities) {
      error = "the interface DLL of \"" + U8(name) + "\" cannot be asked what the printer offers" +
              WindowsError(GetLastError());
      return false;
    }
    return true;
  }
  HANDLE Handle() const { return m_handle; }
  HMODULE Module() const { return m_module; }
  const std::u16string& Model() const { return m_model; }

  DWORD Ask(WORD index, const std::vector<BYTE>& devmode, void* output = nullptr) {
    auto* dm = reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(devmode.data()));
    return m_capabilities(m_handle, m_name.data(), index, output, dm);
  }
  // A list query: sized by the count query first, as applications do.
  template <typename T>
  std::vector<T> AskList(WORD index, std::size_t entrySize, const std::vector<BYTE>& devmode) {
    DWORD count = Ask(index, devmode);
    if (count == GDI_ERROR || count == 0 || count > 4096) return {};
    std::vector<T> out(count * entrySize / sizeof(T) + 1);
    DWORD got = Ask(index, devmode, out.data());
    if (got == GDI_ERROR || got > count) return {};
    out.resize(got * entrySize / sizeof(T));
    return out;
  }

 private:
  std::u16string m_name;
  std::u16string m_model;
  HANDLE m_handle = nullptr;
  HMODULE m_module = nullptr;
  PFN_DrvDeviceCapabilities m_capabilities = nullptr;
};

struct ResolutionChoice {
  std::string name;
  short quality = 0;
};

std::string ResolutionName(int dpi, int flags) {
  std::string name = std::to_string(dpi);
  if (flags == 0 || flags == 0x10) return name;  // 0x10: 300 dpi drawn on the 600 grid
  if (flags == 0x1) return name + "x" + std::to_string(2 * dpi);
  if (flags == 0x2) return name + "-2bit";
  char buf[16];
  std::snprintf(buf, sizeof buf, "-mode%X", static_cast<unsigned>(flags));
  return name + buf;
}

// What the settings checks need from the model data, read as the interface
// DLL reads it (its module located, its lock held while the table loads).
struct ModelFacts {
  bool found = false;
  bool monochrome = false;
  std::vector<ResolutionChoice> qualities;  // by index -1..-4 when the model names them so
  std::u16string colorModule, compressModule;  // the companions the driver index file names
};

ModelFacts ReadModelFacts(const Printer& printer) {
  ModelFacts facts;
  InitializeCriticalSection(&DriverLock);
  SetDriverModule(printer.Module());
  if (!SettingsIniPath[0]) BuildSettingsIniPath();
  DataFileVersions stamp{};
  LoadModelData(printer.Model().c_str(), &stamp, FALSE);
  WCHAR name[MAX_PATH];
  if (GetComponentFileName(kCompColorModuleUserModeFile, printer.Model().c_str(), name, MAX_PATH) > 0)
    facts.colorModule = name;
  if (GetComponentFileName(kCompJbigW2k, printer.Model().c_str(), name, MAX_PATH) > 0) facts.compressModule = name;
  if (const ModelRecord* record = FindModelRecord(printer.Model().c_str())) {
    const PrinterInfo& info = record->Info;
    facts.found = true;
    facts.monochrome = (info.Capabilities & kCapMonochrome) != 0;
    if (GetDefaultPrintQuality(&info) < 0) {
      for (int q = -1; q >= -4; --q) {
        if (info.QualityType[q + 4] < 0) continue;
        std::string name = ResolutionName(GetResolutionDpi(&info, q), GetResolutionModeFlags(&info, q, 0, q));
        bool known = false;
        for (const auto& c : facts.qualities) known = known || c.name == name;
        if (!known) facts.qualities.push_back({name, static_cast<short>(q)});
      }
    }
  }
  FreeModelTable();
  SetDriverModule(nullptr);
  DeleteCriticalSection(&DriverLock);
  return facts;
}

// A model that names its qualities by index lists them in its model data;
// one whose qualities are dpi values answers DC_ENUMRESOLUTIONS.
std::vector<ResolutionChoice> Resolutions(Printer& printer, const ModelFacts& facts,
                                          const std::vector<BYTE>& devmode) {
  if (!facts.qualities.empty()) return facts.qualities;
  std::vector<ResolutionChoice> out;
  std::vector<LONG> pairs = printer.AskList<LONG>(DC_ENUMRESOLUTIONS, 2 * sizeof(LONG), devmode);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
    out.push_back({pairs[i] == pairs[i + 1] ? std::to_string(pairs[i])
                                            : std::to_string(pairs[i]) + "x" + std::to_string(pairs[i + 1]),
                   static_cast<short>(pairs[i])});
  return out;
}

std::string Slot(const WCHAR* slot, int chars) {
  int n = 0;
  while (n < chars && slot[n]) ++n;
  return U8(std::u16string_view(slot, static_cast<std::size_t>(n)));
}

bool ChoosePaper(Printer& printer, const std::vector<BYTE>& devmode, const std::string& wanted, short& paper,
                 std::string& error) {
  std::vector<WORD> ids = printer.AskList<WORD>(DC_PAPERS, sizeof(WORD), devmode);
  std::vector<WCHAR> slots = printer.AskList<WCHAR>(DC_PAPERNAMES, kDcPaperNameChars * sizeof(WCHAR), devmode);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::string name = (i + 1) * kDcPaperNameChars <= slots.size()
                           ? Slot(&slots[i * kDcPaperNameChars], kDcPaperNameChars)
                           : std::to_string(ids[i]);
    names.push_back(name);
    if (Lower(name) == Lower(wanted) || std::to_string(ids[i]) == wanted) {
      paper = static_cast<short>(ids[i]);
      return true;
    }
  }
  error = "\"" + U8(printer.Model()) + "\" has no paper \"" + wanted + "\" (papers: " + Join(names) + ")";
  return false;
}

// TEMPORARY, until the interface DLL's printer set-up is played: it leaves
// the companion module names for the graphics DLL in the printer data. Only
// missing values are written, as the set-up would leave them.
bool WriteCompanionPrinterData(HANDLE printer, const PreparedJob& job) {
  const struct {
    const char16_t* value;
    const std::u16string& module;
  } kValues[] = {{u"ColorModule3", job.colorModule}, {u"CompressModule3", job.compressModule}};
  for (const auto& v : kValues) {
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, v.value, &type, nullptr, 0, &needed) == ERROR_MORE_DATA && needed > 0) continue;
    if (v.module.empty()) return false;
    std::u16string text = v.module;
    if (SetPrinterDataW(printer, v.value, REG_SZ, reinterpret_cast<LPBYTE>(text.data()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS)
      return false;
  }
  return true;
}

}  // namespace

bool PrepareJob(const PrintRequest& request, PreparedJob& job, std::string& error) {
  Printer printer;
  if (!printer.Open(request.printer, error)) return false;
  const std::string model = "\"" + U8(printer.Model()) + "\"";
  std::vector<BYTE> devmode = ktrvhost::GdiHost::DefaultDevmode(request.printer);
  if (devmode.size() < kDriverDevmodeSize ||
      reinterpret_cast<const DEVMODEW*>(devmode.data())->dmSize != kDevmodePublicSize ||
      reinterpret_cast<const DEVMODEW*>(devmode.data())->dmDriverExtra < kPrivateDevmodeSize) {
    error = "the printer \"" + U8(request.printer) + "\" has no DEVMODE of this driver system";
    return false;
  }
  auto* d = reinterpret_cast<DriverDevmode*>(devmode.data());
  DEVMODEW& dm = d->Public;
  PrivateDevmode& p = d->Private;

  if (!request.paper.empty()) {
    short paper = 0;
    if (!ChoosePaper(printer, devmode, request.paper, paper, error)) return false;
    dm.dmPaperSize = paper;
    dm.dmFields |= DM_PAPERSIZE;
  }
  const ModelFacts facts = ReadModelFacts(printer);
  if (!facts.found) {
    error = "no model data for " + model;
    return false;
  }
  const bool hasColour = !facts.monochrome;
  if (request.color == DMCOLOR_COLOR && !hasColour) {
    error = model + " prints in monochrome only";
    return false;
  }
  if (request.color) {
    dm.dmColor = static_cast<short>(request.color);
    dm.dmFields |= DM_COLOR;
  }
  job.colour = hasColour && dm.dmColor == DMCOLOR_COLOR;
  if (!request.resolution.empty()) {
    std::vector<ResolutionChoice> choices = Resolutions(printer, facts, devmode);
    auto it = std::find_if(choices.begin(), choices.end(),
                           [&](const ResolutionChoice& c) { return Lower(c.name) == Lower(request.resolution); });
    if (it == choices.end()) {
      std::vector<std::string> names;
      for (const auto& c : choices) names.push_back(c.name);
      error = model + " has no resolution \"" + request.resolution + "\" (resolutions: " + Join(names) + ")";
      return false;
    }
    dm.dmPrintQuality = it->quality;
    dm.dmFields |= DM_PRINTQUALITY;
    if (it->quality < 0) p.UDUiQuality = it->quality;
  }
  if (request.orientation) {
    dm.dmOrientation = static_cast<short>(request.orientation);
    dm.dmFields |= DM_ORIENTATION;
  }
  if (request.nup) {
    const int* at = std::find(std::begin(kPagesPerSheet), std::end(kPagesPerSheet), request.nup);
    if (at == std::end(kPagesPerSheet)) {
      error = "N-up of " + std::to_string(request.nup) + " pages per sheet is not offered (1, 2, 4, 6, 8, 9, 16)";
      return false;
    }
    p.UDdwFinishingMode = 0;
    p.UDmultipage = static_cast<int32_t>(at - std::begin(kPagesPerSheet));
  }
  if (request.duplex) {
    if (request.duplex != DMDUP_SIMPLEX && printer.Ask(DC_DUPLEX, devmode) != 1) {
      error = model + " has no duplex unit";
      return false;
    }
    dm.dmDuplex = static_cast<short>(request.duplex);
    dm.dmFields |= DM_DUPLEX;
  }
  if (request.copies) {
    DWORD most = printer.Ask(DC_COPIES, devmode);
    if (most != GDI_ERROR && static_cast<DWORD>(request.copies) > most) {
      error = model + " makes at most " + std::to_string(most) + " copies";
      return false;
    }
    dm.dmCopies = static_cast<short>(request.copies);
    dm.dmFields |= DM_COPIES;
  }
  if (request.banding)
    p.BlackFinishFlags |= kBlackFinishBanding;
  else
    p.BlackFinishFlags &= static_cast<uint16_t>(~kBlackFinishBanding);

  job.printer = request.printer;
  job.model = printer.Model();
  job.devmode = std::move(devmode);
  job.compression = request.compression;
  job.colorModule = facts.colorModule;
  job.compressModule = facts.compressModule;
  return true;
}

bool EnsureCompanionPrinterData(const PreparedJob& job, std::string& error) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(job.printer.c_str(), &printer, nullptr)) {
    error = "no printer named \"" + U8(job.printer) + "\"";
    return false;
  }
  const bool ok = WriteCompanionPrinterData(printer, job);
  ClosePrinter(printer);
  if (!ok) error = "the printer's companion modules cannot be named in its printer data";
  return ok;
}

bool SendJobSetupEscapes(ktrvhost::GdiHost& host, std::string& error) {
  // TEMPORARY: the interface DLL's job set-up is not played yet. The block
  // is a bare transform header, which the colour module takes while its
  // separation is fixed; the real set-up sends the colour engine's block.
  static_assert(sizeof(ColorTransformBlock) >= kTransformBlockHeaderBytes);
  ColorTransformBlock block{};
  block.totalSize = sizeof block;
  std::vector<BYTE> curves(kToneCurvesBytes);
  for (std::size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<BYTE>(i % 256);
  const struct {
    ULONG code;
    const char* name;
    const void* data;
    std::size_t bytes;
  } kEscapes[] = {
      {ESC_SETCOLORTRANSFORM0, "ESC_SETCOLORTRANSFORM0", &block, sizeof block},
      {ESC_SETCOLORTRANSFORM1, "ESC_SETCOLORTRANSFORM1", &block, sizeof block},
      {ESC_SETCOLORTRANSFORM2, "ESC_SETCOLORTRANSFORM2", &block, sizeof block},
      {ESC_SETTONECURVES, "ESC_SETTONECURVES", curves.data(), curves.size()},
  };
  for (const auto& e : kEscapes) {
    SetLastError(0);
    int result = host.ExtEscape(static_cast<int>(e.code), static_cast<int>(e.bytes), e.data, 0, nullptr);
    if (result <= 0) {
      error = std::string("the graphics DLL refused ") + e.name + WindowsError(GetLastError());
      return false;
    }
  }
  return true;
}

bool PrintImagePage(ktrvhost::GdiHost& host, const ktrvhost::ImagePtr& image, std::string& error) {
  const GDIINFO& gi = host.GdiInfo();
  const LONG pageWidth = static_cast<LONG>(gi.ulHorzRes), pageHeight = static_cast<LONG>(gi.ulVertRes);
  const LONG w = image->Width(), h = image->Height();
  if (pageWidth <= 0 || pageHeight <= 0 || w <= 0 || h <= 0) {
    error = "the page has no printable area";
    return false;
  }
  // Fit: the side that runs out first sets the scale.
  LONG targetWidth = pageWidth, targetHeight = pageHeight;
  if (static_cast<long long>(w) * pageHeight > static_cast<long long>(h) * pageWidth)
    targetHeight = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(h) * pageWidth / w));
  else
    targetWidth = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(w) * pageHeight / h));
  const LONG left = (pageWidth - targetWidth) / 2, top = (pageHeight - targetHeight) / 2;
  const RECTL target{left, top, left + targetWidth, top + targetHeight};
  bool ok = targetWidth == w && targetHeight == h ? host.BitBlt(target, image, POINTL{0, 0})
                                                  : host.StretchBlt(target, image, RECTL{0, 0, w, h});
  if (!ok) error = host.LastError() + WindowsError(GetLastError());
  return ok;
}

bool PrintImages(const PreparedJob& job, const std::vector<ktrvhost::ImagePtr>& images,
                 const std::u16string& documentName, const std::u16string& output, const PageProgress& progress,
                 std::u16string& jobFile, std::string& error) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(job.printer.c_str(), &printer, nullptr)) {
    error = "no printer named \"" + U8(job.printer) + "\"";
    return false;
  }
  bool ok = false;
  {
    // The compression choice is the job's own DrvComp value, read by the
    // graphics DLL through this device context only.
    ktrvhost::HostOptions options;
    if (job.compression >= 0)
      options.jobPrinterData.push_back(ktrvhost::JobPrinterDword(u"DrvComp", static_cast<DWORD>(job.compression)));
    ktrvhost::GdiHost host(options);
    const int pages = static_cast<int>(images.size());
    auto fail = [&](const std::string& what) {
      // The host's message already carries a Windows error code.
      const DWORD code = GetLastError();
      error = what + ": " + host.LastError() + (code == ERROR_CALL_NOT_IMPLEMENTED ? WindowsError(code) : "");
      return false;
    };
    ok = [&] {
      if (!WriteCompanionPrinterData(printer, job)) {
        error = "the printer's companion modules cannot be named in its printer data";
        return false;
      }
      if (!host.CreateDC(job.printer, reinterpret_cast<const DEVMODEW*>(job.devmode.data())))
        return fail("the printer cannot be opened for drawing");
      if (!host.StartDoc(documentName, output)) return fail("the job cannot start");
      if (!SendJobSetupEscapes(host, error)) return false;
      for (int page = 1; page <= pages; ++page) {
        if (progress) progress(page, pages);
        if (!host.StartPage()) return fail("page " + std::to_string(page));
        std::string drawError;
        if (!PrintImagePage(host, images[static_cast<std::size_t>(page - 1)], drawError)) {
          error = "page " + std::to_string(page) + ": " + drawError;
          return false;
        }
        if (!host.EndPage()) return fail("page " + std::to_string(page));
        if (host.LastPageDrawFailures() > 0) {
          error = "page " + std::to_string(page) + ": the graphics DLL failed to draw the image" +
                  WindowsError(GetLastError());
          return false;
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
